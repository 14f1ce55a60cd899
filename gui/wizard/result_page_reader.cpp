// Reading the pages of a table pair's results for the results view.
#include "gui/wizard/result_page_reader.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "compare/engine/compare_field.h"
#include "compare/core/compare_result.h"
#include "compare/engine/compare_table.h"
#include "compare/engine/data_compare.h"
#include "gui/blobviewer/blob_collection.h"
#include "metadata/mysql/my_fields.h"

namespace dv {

namespace {

// "0000-00-00", "0000-00-00 00:00:00", "0000-00-00 00:00:00.000000".
bool IsZeroDate(std::string_view text) {
  if (text.substr(0, 10) != "0000-00-00") return false;
  // The rest may hold only zeros and separators: "0000-00-00 00:00:00.000" passes, while
  // "0000-00-00 10:00:00" fails at its "1" and keeps its full text.
  return text.find_first_not_of("0-: .") == std::string_view::npos;
}

// The row number of a side a result needs, when it has that side.
std::int64_t SideRecNo(const TCompareResult& result, bool is_source) {
  return is_source ? result.SourceRecNo : result.TargetRecNo;
}

}  // namespace

// columns_ and column_fields_ grow in step, so one grid column index serves both. With fields id,
// a BLOB and name and view_blobs off, column_fields_ is {0, 2}: grid column 1 is field pair 2.
TResultPageReader::TResultPageReader(TCompareTable& pair, bool view_blobs) : pair_(pair) {
  const TCompareFields& fields = pair.Fields();
  for (int i = 0; i < fields.Count(); ++i) {
    const TCompareField* field = fields.GetItem(i);
    if (field->IsBlob() && !view_blobs) continue;
    TResultGridColumn column;
    column.SourceCaption = QString::fromStdString(field->BareName(true));
    column.TargetCaption = QString::fromStdString(field->BareName(false));
    column.IsKey = field->IsKey();
    column.IsBlob = field->IsBlob();
    column.SourceInUtc = ShownInUtc(*field, true);
    column.TargetInUtc = ShownInUtc(*field, false);
    columns_.push_back(column);
    column_fields_.push_back(i);
  }
}

// A field of another engine fails the cast and gives false. The side's object is tested before its
// type is asked.
bool TResultPageReader::ShownInUtc(const TCompareField& field, bool is_source) {
  const auto* my_field = dynamic_cast<const TMyCompareField*>(&field);
  return my_field && my_field->SideObject(is_source) &&
         my_field->SideType(is_source) == myftTimestamp;
}

std::int64_t TResultPageReader::ShownCount(const TCompareResultList& results, bool view_identical) {
  return results.Count() - (view_identical ? 0 : results.CountKind(cmptIdentical));
}

std::int64_t TResultPageReader::GetLastPage(const TCompareResultList& results, bool view_identical,
                                            std::int64_t page_size) {
  const std::int64_t shown = ShownCount(results, view_identical);
  if (shown <= 0 || page_size < 1) return 0;
  // Subtracting 1 first keeps a full last page from adding an empty one: with a page size of 50,
  // 100 shown results give last page 1 and 101 give 2.
  return (shown - 1) / page_size;
}

// The loop starts at the page's first shown result and counts only the indexes it adds. With kinds
// different, identical, identical, missing and a page size of 2, page 0 without identical results
// is {0, 3}.
std::vector<std::int64_t> TResultPageReader::PageResults(const TCompareResultList& results,
                                                         bool view_identical, std::int64_t page,
                                                         std::int64_t page_size) {
  std::vector<std::int64_t> indexes;
  if (page < 0 || page_size < 1) return indexes;
  std::int64_t index = results.GetPageStartIndex(view_identical, page, page_size);
  if (index < 0) return indexes;
  for (; index < results.Count() && static_cast<std::int64_t>(indexes.size()) < page_size;
       ++index) {
    if (!view_identical && results.GetItem(index).ResultType == cmptIdentical) continue;
    indexes.push_back(index);
  }
  return indexes;
}

// The side must already stand on the wanted row (StandOnRow), as the value is taken from the
// current one. NULL is tested before BLOB, so a NULL BLOB reads "<NULL>".
QString TResultPageReader::DisplayText(TCompareTable& pair, const TCompareField& field,
                                       int field_index, bool is_source) {
  const TRawValue value = pair.SideValue(is_source, field_index);
  if (value.IsNull()) return QStringLiteral("<NULL>");
  if (field.IsBlob()) return QStringLiteral("<BLOB>");
  if (const auto* my_field = dynamic_cast<const TMyCompareField*>(&field)) {
    const TMyFieldType type = my_field->SideType(is_source);
    // A TIME value is left out of this test, and a zero date-time is shortened to its date part.
    if ((type == myftDate || type == myftDateTime || type == myftTimestamp) &&
        IsZeroDate(value.View()))
      return QStringLiteral("0000-00-00");
  }
  // The buffer lives until QString has made its own copy, so a converted text that points into it
  // stays valid.
  std::string buffer;
  const TRawValue text = pair.IsTextColumn(field, is_source)
                             ? pair.SideTextToUtf8(is_source, field_index, value, buffer)
                             : value;
  const std::string_view view = text.View();
  // The length is passed along, so a zero byte inside the text does not end it early.
  return QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size()));
}

// This reads from the servers even when the page is kept, and leaves the kept pages as they are.
// An index out of range gives two null collections.
TResultPageReader::TRowBlobs TResultPageReader::ReadRowBlobs(std::int64_t result_index) {
  TRowBlobs blobs;
  const TCompareResultList& results = pair_.Results();
  if (result_index < 0 || result_index >= results.Count()) return blobs;
  const TCompareResult result = results.GetItem(result_index);
  for (const bool is_source : {true, false}) {
    if (!ResultHasSide(result.ResultType, is_source)) continue;
    // The return value can be ignored: for a pair that is not TMyCompareTable nothing is read
    // here, and StandOnRow seeks the row itself.
    ReadRows(is_source, {SideRecNo(result, is_source)});
    if (!StandOnRow(is_source, SideRecNo(result, is_source))) continue;
    std::unique_ptr<TBlobCollection>& side = is_source ? blobs.Source : blobs.Target;
    for (std::size_t c = 0; c < columns_.size(); ++c) {
      if (!columns_[c].IsBlob) continue;
      const TRawValue value = pair_.SideValue(is_source, column_fields_[c]);
      if (value.IsNull()) continue;
      // The collection is made at the first value that is not NULL, so a side without one stays
      // nullptr.
      if (!side) side = std::make_unique<TBlobCollection>(result.ResultType);
      const std::string_view bytes = value.View();
      // This QByteArray constructor copies the bytes, so the collection does not depend on the
      // side staying on this row.
      side->AddBlob(static_cast<int>(c),
                    QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())),
                    is_source ? columns_[c].SourceCaption : columns_[c].TargetCaption);
    }
  }
  return blobs;
}

bool TResultPageReader::ReadRows(bool is_source, std::vector<std::int64_t> rec_nos) {
  auto* pair = dynamic_cast<TMyCompareTable*>(&pair_);
  if (!pair) return false;
  pair->ReadRowsAt(is_source, std::move(rec_nos));
  return true;
}

// For a TMyCompareTable the row must have been asked for in the last ReadRowsAt of that side, so
// ReadRows or the batch in ReadResults comes first.
bool TResultPageReader::StandOnRow(bool is_source, std::int64_t rec_no) {
  if (auto* pair = dynamic_cast<TMyCompareTable*>(&pair_)) return pair->UseRow(is_source, rec_no);
  return pair_.SeekRow(is_source, rec_no);
}

// It works in two passes: collect the record numbers of both sides and read them in one call, then
// stand on each row to make its texts and verdicts. The indexes must be valid ones, as PageResults
// gives them; they are not checked here.
std::vector<TResultGridRow> TResultPageReader::ReadResults(const std::vector<std::int64_t>& indexes,
                                                           const TProgress& progress) {
  const TCompareResultList& results = pair_.Results();
  const TCompareFields& fields = pair_.Fields();
  // Both sides' rows of these results, each side read and its statements closed before any
  // row is shown.
  if (auto* pair = dynamic_cast<TMyCompareTable*>(&pair_)) {
    // Slot 0 is the source and slot 1 the target, as in found below. A missing result adds a
    // number to slot 1 only, so the two lists can differ in length.
    std::vector<std::int64_t> rec_nos[2];
    for (const std::int64_t index : indexes) {
      const TCompareResult result = results.GetItem(index);
      for (const bool is_source : {true, false}) {
        if (ResultHasSide(result.ResultType, is_source))
          rec_nos[is_source ? 0 : 1].push_back(SideRecNo(result, is_source));
      }
    }
    pair->ReadRowsAt(std::move(rec_nos[0]), std::move(rec_nos[1]));
  }
  std::vector<TResultGridRow> rows;
  rows.reserve(indexes.size());
  // Each side has its own buffer because both comparable values are in use at once; with a shared
  // one the second conversion could overwrite the first.
  std::string source_buffer;
  std::string target_buffer;
  for (const std::int64_t index : indexes) {
    const TCompareResult result = results.GetItem(index);
    TResultGridRow row;
    row.ResultIndex = index;
    row.Kind = result.ResultType;
    bool found[2] = {false, false};
    for (const bool is_source : {true, false}) {
      if (!ResultHasSide(result.ResultType, is_source)) continue;
      // A row that is gone since the comparison leaves the record empty on that side.
      if (!StandOnRow(is_source, SideRecNo(result, is_source))) continue;
      found[is_source ? 0 : 1] = true;
      std::vector<QString>& texts = is_source ? row.Source : row.Target;
      texts.reserve(column_fields_.size());
      for (const int field_index : column_fields_)
        texts.push_back(DisplayText(pair_, *fields.GetItem(field_index), field_index, is_source));
    }
    // SideValue reads the current rows, so the verdict needs both sides to stand on this result.
    // If one row is gone, Differs stays empty and TResultGridModel::IsBold falls back to the shown
    // texts.
    if (result.ResultType == cmptDifferent && found[0] && found[1]) {
      row.Differs.reserve(column_fields_.size());
      for (std::size_t c = 0; c < column_fields_.size(); ++c) {
        const TResultGridColumn& column = columns_[c];
        const int field_index = column_fields_[c];
        bool differs = false;
        if (column.IsBlob) {
          // A value on one side only differs whether or not BLOB values are compared; two values
          // differ by their bytes.
          const TRawValue source = pair_.SideValue(true, field_index);
          const TRawValue target = pair_.SideValue(false, field_index);
          // NULL against an empty BLOB differs, two NULLs do not, and two values are compared by
          // length and bytes. The grid shows "<BLOB>" for both, so its texts could not tell.
          differs = source.IsNull() != target.IsNull() ||
                    (!source.IsNull() && source.View() != target.View());
        } else if (!column.IsKey) {
          const TRawValue source = pair_.ComparableValue(pair_.SideValue(true, field_index),
                                                         field_index, true, source_buffer);
          const TRawValue target = pair_.ComparableValue(pair_.SideValue(false, field_index),
                                                         field_index, false, target_buffer);
          // The NULL flags are compared as well as the bytes, which keeps NULL apart from an empty
          // text.
          differs = source.IsNull() != target.IsNull() || source.View() != target.View();
        }
        // Key columns get an entry too, left false, so that Differs stays parallel to the grid
        // columns.
        row.Differs.push_back(differs);
      }
    }
    rows.push_back(std::move(row));
    if (progress) progress(static_cast<std::int64_t>(rows.size()));
  }
  return rows;
}

// A hit is moved to the front, which makes it the last to be dropped. The pointer stays valid
// until Keep pushes that page out of the list.
const TResultPageReader::TCachedPage* TResultPageReader::Cached(bool view_identical,
                                                                std::int64_t page,
                                                                std::int64_t page_size) {
  for (auto it = cache_.begin(); it != cache_.end(); ++it) {
    if (it->ViewIdentical != view_identical || it->Page != page || it->PageSize != page_size)
      continue;
    // splice relinks the node without copying its rows, and the iterator stays valid.
    cache_.splice(cache_.begin(), cache_, it);
    return &cache_.front();
  }
  return nullptr;
}

// Unlike Cached, this leaves the order of the kept pages alone, so asking does not change which
// page is dropped next.
bool TResultPageReader::IsPageKept(bool view_identical, std::int64_t page,
                                   std::int64_t page_size) const {
  for (const TCachedPage& kept : cache_)
    if (kept.ViewIdentical == view_identical && kept.Page == page && kept.PageSize == page_size)
      return true;
  return false;
}

// The new page goes to the front and the least recently used one drops off the back: a ninth page
// pushes out one of the eight. Duplicates are not looked for; ReadPage calls this only after
// Cached found nothing.
void TResultPageReader::Keep(bool view_identical, std::int64_t page, std::int64_t page_size,
                             std::vector<TResultGridRow> rows) {
  cache_.push_front({view_identical, page, page_size, std::move(rows)});
  while (cache_.size() > kCachedPages) cache_.pop_back();
}

std::vector<TResultGridRow> TResultPageReader::ReadPage(bool view_identical, std::int64_t page,
                                                        std::int64_t page_size,
                                                        const TProgress& progress) {
  if (const TCachedPage* cached = Cached(view_identical, page, page_size)) {
    // A kept page reports its progress in one step, with its full row count.
    if (progress) progress(static_cast<std::int64_t>(cached->Rows.size()));
    return cached->Rows;
  }
  const std::vector<std::int64_t> indexes =
      PageResults(pair_.Results(), view_identical, page, page_size);
  // A page without results is not kept and makes no progress call.
  if (indexes.empty()) return {};
  std::vector<TResultGridRow> rows = ReadResults(indexes, progress);
  // Keep comes after the read has succeeded, so an exception on the way leaves no partial page
  // behind. The rows are copied, since the caller gets its own set.
  Keep(view_identical, page, page_size, rows);
  return rows;
}

// ---- TRecordsPerFetchGuard
// -----------------------------------------------------------------------

TRecordsPerFetchGuard::TRecordsPerFetchGuard(TDataCompare& engine, std::int64_t rows)
    : engine_(dynamic_cast<TMyDataCompare*>(&engine)) {
  // Another engine leaves engine_ null, and the destructor then restores nothing.
  if (!engine_) return;
  saved_ = engine_->RecordsPerFetch;
  // The clamp works on 64 bits before the cast to 32, so a huge number becomes 1,000,000 instead
  // of wrapping round, and 0 becomes 1.
  engine_->RecordsPerFetch = static_cast<std::int32_t>(std::clamp<std::int64_t>(rows, 1, 1000000));
}

// This also runs when a read throws, so the old value comes back then too. The engine must outlive
// the guard.
TRecordsPerFetchGuard::~TRecordsPerFetchGuard() {
  if (engine_) engine_->RecordsPerFetch = saved_;
}

bool ResultHasSide(TcmpType kind, bool is_source) {
  switch (kind) {
    case cmptIdentical:
    case cmptDifferent:
      return true;
    case cmptAdditional:
      return is_source;
    case cmptMissing:
      return !is_source;
    // Any other kind, cmptNone included, has no row on either side, so the readers skip both and
    // leave the record's texts empty.
    default:
      return false;
  }
}

}  // namespace dv
