// Editing of the SQL dataset: the edit buffer, posting, deleting, the change cache and sending
// the cached changes, new rows with their defaults, reading a row back and the constraints.
//
// Every change is made in Rows first; ChangeCache keeps, per changed row (same record id), a
// full copy of the row as the server holds it, with the kind of change to send as its record
// type. Without CachedUpdates each post and delete is sent at once; when that fails, Rows and
// ChangeCache are put back as they were, so nothing is left half done.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

#include "dataaccess/datasets/sql_dataset.h"
#include "dataaccess/datasets/update_sql.h"
#include "dataaccess/sql/mysql_literals.h"
#include "dataaccess/sql/sql_quoted_text.h"
#include "dataaccess/sql/sql_string_literal.h"
#include "dataaccess/sql/sql_text_utils.h"
#include "platform/exceptions.h"
#include "platform/format.h"
#include "platform/text_conv.h"

namespace dv {
namespace {

bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// The result is a view into the caller's text, so it is valid only as long as that text lives.
std::u16string_view TrimBlanks(std::u16string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// A number literal, signed only when allowed.
bool IsNumberText(std::u16string_view text, bool allow_sign) {
  // A sign is refused before the shared number test runs, so "-5" passes with allow_sign and fails
  // without it.
  if (!allow_sign && !text.empty() && (text[0] == u'-' || text[0] == u'+')) return false;
  return IsPlainNumberText(text);
}

// The value of a literal expression: one number or one quoted string, blanks around it.
bool LiteralValue(std::u16string_view text, bool backslash_escapes, std::u16string& value) {
  text = TrimBlanks(text);
  // Signs are not accepted here, so "-5" is not taken as a number, while " 42 " gives "42".
  if (IsNumberText(text, false)) {
    value.assign(text);
    return true;
  }
  return DecodeSQLString(text, backslash_escapes, value);
}

// A linear search by record id. Callers search again after a failed send instead of reusing an
// index taken before it.
std::int32_t IndexOfCachedId(const TSqlBuffer& cache, std::int32_t id) {
  for (std::int32_t i = 0; i < cache.Count(); ++i)
    if (cache.RecordAt(i)->Id == id) return i;
  return -1;
}

// Moves the visible row at "from" to "to" without touching the natural order.
void MoveVisible(TSqlBuffer& rows, std::int32_t from, std::int32_t to) {
  // Neighbours are swapped step by step so that the rows in between keep their order. Moving 3 to
  // 1 in A B C D gives A B D C, then A D B C; one direct swap would give A D C B.
  while (from > to) {
    rows.Exchange(from - 1, from);
    --from;
  }
  while (from < to) {
    rows.Exchange(from, from + 1);
    ++from;
  }
}

// Makes the row with the id visible again at a position (or at the end when the position is
// past the visible rows); its position, or -1 when the row is gone.
std::int32_t ShowRowAt(TSqlBuffer& rows, std::int32_t id, std::int64_t position) {
  std::int32_t at = rows.RevealId(id);
  if (at < 0) return -1;
  // The row has just been revealed, so Count() is at least 1 and the clamp range is valid. With 4
  // visible rows, position 9 becomes 3.
  const auto wanted =
      static_cast<std::int32_t>(std::clamp<std::int64_t>(position, 0, rows.Count() - 1));
  MoveVisible(rows, at, wanted);
  return wanted;
}

// MySQL column type numbers the read-back needs.
constexpr int kMySqlTypeFloat = 4;
constexpr int kMySqlTypeTimestamp = 7;
constexpr int kMySqlTypeBit = 16;

// Empty text does not count as digits, so an empty timestamp is not sent through the compact form
// conversion.
bool IsAllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Stores the value of a column of the statement's current row into the record, in the form the
// row buffer keeps for the description (as rows are fetched). False when the value does not
// convert (the cell is left as it was then).
bool StoreServerValue(TSqlBuffer& rows, const TSqlFieldDescription& description, TDirQuery& query,
                      int column, TSqlRecord* record) {
  const char* buffer = query.GetFieldBuffer(column);
  const std::int64_t size = query.GetFieldSize(column);
  std::string raw;
  // A null buffer or a size of zero leaves raw empty. Null columns should be handled by the caller
  // first, as RefreshRow does.
  if (buffer != nullptr && size > 0) raw.assign(buffer, static_cast<std::size_t>(size));
  const int type = query.GetFieldType(column);
  if (type == kMySqlTypeBit) {
    // Big-endian bytes of an unsigned number.
    if (raw.size() > 8) return false;
    // The bytes 01 02 give (1 << 8) | 2 = 258 and raw becomes "258". The cast to unsigned char
    // keeps bytes from 0x80 up from being sign extended and setting all the higher bits. More than
    // 8 bytes would not fit into the number.
    std::uint64_t number = 0;
    for (char c : raw) number = (number << 8) | static_cast<unsigned char>(c);
    raw = std::to_string(number);
  } else if (type == kMySqlTypeTimestamp && IsAllDigits(raw)) {
    raw = SeparateCompactTimestamp(raw);
  }
  TSqlCell& cell = record->Cells[static_cast<std::size_t>(description.FieldIndex)];
  // Kept because a write may leave the cell null when the value does not convert. The early
  // returns happen before any write, so they need no restoring.
  const TSqlCell before = cell;
  switch (description.FieldType) {
    case ftBytes:
    case ftVarBytes:
    case ftBlob:
    case ftGraphic:
      rows.WriteFieldValue(description, TVariant::FromBytes(raw), record);
      break;
    case ftMemo:
    case ftFmtMemo:
    case ftString:
    case ftFixedChar:
    case ftGuid:
      rows.WriteFieldValue(description, TVariant(Utf16ToUtf8(query.GetField(column))), record);
      break;
    case ftWideString:
      rows.WriteFieldValue(description, TVariant(query.GetField(column)), record);
      break;
    case ftBoolean: {
      const char c = raw.empty() ? '\0' : raw.front();
      // For a BIT column raw is already decimal text here, so each value other than "0" is true.
      // Other types are judged by their first character, and empty text is false.
      rows.WriteFieldValue(description,
                           TVariant(type == kMySqlTypeBit ? raw != "0"
                                                          : (c == 'T' || c == 't' || c == 'Y' ||
                                                             c == 'y' || c == '1')),
                           record);
      break;
    }
    case ftFloat:
    case ftCurrency: {
      const char* first = raw.data();
      const char* last = raw.data() + raw.size();
      // std::from_chars does not accept a leading plus sign, so it is skipped.
      if (first != last && *first == '+') ++first;
      double value = 0;
      // A FLOAT is parsed in single precision and then widened: "0.1" becomes about 0.10000000149,
      // not the double nearest to 0.1. Parsing it directly as a double would give another value,
      // and SameCellValue could then report a change where there is none.
      if (type == kMySqlTypeFloat) {
        float single = 0;
        const auto r = std::from_chars(first, last, single, std::chars_format::general);
        // The whole text must be used up, so a number followed by other characters is refused, as
        // is one out of range.
        if (r.ec != std::errc() || r.ptr != last) return false;
        value = single;
      } else {
        const auto r = std::from_chars(first, last, value, std::chars_format::general);
        if (r.ec != std::errc() || r.ptr != last) return false;
      }
      rows.WriteFieldValue(description, TVariant(value), record);
      break;
    }
    default:
      rows.WriteFieldText(description, Utf8ToUtf16(raw), record);
      break;
  }
  // Success is judged by the null flag after the write, so this function cannot be used to store a
  // null.
  if (cell.Null) {
    // The value did not convert: nothing changes.
    cell = before;
    return false;
  }
  return true;
}

// Whether two cells of a column hold the same value.
bool SameCellValue(const TSqlBuffer& rows, const TSqlFieldDescription& description,
                   const TSqlRecord* a, const TSqlRecord* b) {
  const bool null_a = rows.IsFieldNull(description, a);
  const bool null_b = rows.IsFieldNull(description, b);
  // Two nulls are equal, and a null differs from each value that is not null.
  if (null_a || null_b) return null_a == null_b;
  std::string bytes_a, bytes_b;
  switch (description.FieldType) {
    case ftBytes:
    case ftVarBytes:
    case ftBlob:
    case ftGraphic:
    case ftMemo:
    case ftFmtMemo:
    case ftString:
    case ftFixedChar:
    case ftGuid:
      // Binary and text columns are compared byte for byte, so a difference in case or in trailing
      // blanks counts as a change. The other types are compared by their text form.
      rows.ReadFieldBytes(description, a, bytes_a);
      rows.ReadFieldBytes(description, b, bytes_b);
      return bytes_a == bytes_b;
    default:
      return rows.ReadFieldText(description, a) == rows.ReadFieldText(description, b);
  }
}

// A result that is not a boolean counts as not true, so a constraint that evaluates to the number
// 1 fails.
bool IsTrue(const TVariant& value) {
  return value.VarType() == varBoolean && value.AsBoolean();
}

}  // namespace

// Accepts a number, signed or not, or a quoted string in which backslashes are not escapes. "-1"
// gives -1, while CURRENT_TIMESTAMP gives false, which tells InternalInitRecord to leave the
// column alone.
bool CatalogueDefaultValue(std::string_view stored, std::u16string& value) {
  const std::u16string text = Utf8ToUtf16(stored);
  if (IsNumberText(text, true)) {
    value = text;
    return true;
  }
  return DecodeSQLString(text, false, value);
}

// ---- Sending the cached changes -----------------------------------------------------------

void TZDataset::ApplyUpdates() {
  if (!GetCanModify() || change_cache_->Count() == 0) return;
  const std::int64_t saved_row = current_row_;
  applying_updates_ = true;
  // Field access goes back to the state's record also when an error ends the loop.
  struct Restore {
    TZDataset& dataset;
    std::int64_t row;
    bool armed = true;
    ~Restore() {
      if (!armed) return;
      dataset.current_row_ = row;
      dataset.applying_updates_ = false;
    }
  } restore{*this, saved_row};
  std::string error_text;

  bool stop = false;
  // Entries are marked as sent, not removed, so the index stays in step with the cache. When stop
  // is set, the entries after the failing one keep their kind and can be sent later.
  for (std::int32_t i = 0; i < change_cache_->Count() && !stop; ++i) {
    TSqlRecord* cached = change_cache_->RecordAt(i);
    bool again = true;
    while (again) {
      again = false;
      // Sent by an earlier call but not committed yet, so it must not be sent twice.
      if (cached->RecordType == ztUnmodified) break;
      // Has to be read before RevealId, which makes a filtered row visible and would hide the
      // difference.
      const bool was_shown = rows_->PositionOfId(cached->Id) >= 0;
      const std::int32_t position = rows_->RevealId(cached->Id);
      if (position < 0) break;
      current_row_ = position;
      TSqlRecord* row = rows_->RecordAt(position);
      // The cast relies on the record type and the update kind having matching numeric values.
      // Changing one enumeration means changing the other.
      const auto kind = static_cast<TUpdateKind>(cached->RecordType);

      try {
        // Without a handler, or with one that leaves the action alone, the change is sent.
        TUpdateAction action = uaApplied;
        if (OnUpdateRecord) OnUpdateRecord(this, kind, action);
        switch (action) {
          case uaFail:
            throw EDatabaseError(kErrorPostingUpdates);
          case uaAbort:
            throw EAbort();
          case uaRetry:
            again = true;
            error_text.clear();
            // Goes back to the while test with again set, so OnUpdateRecord is asked once more for
            // the same row.
            continue;
          // This leaves just the switch: a skipped row goes through the same closing steps below
          // as one that was sent.
          case uaSkip:
            break;
          case uaApplied:
            if (update_object_) {
              update_object_->ApplyUpdate(kind);
            } else {
              ApplyRowChange(cached, row);
            }
            break;
        }
      } catch (const Exception& error) {
        // The row is looked up by its id because its position may have changed while it was being
        // sent.
        current_row_ = rows_->PositionOfId(row->Id);
        // Without an error handler the first error ends the run. The break leaves the while loop
        // before the closing steps, so the entry keeps its kind, and the message is raised once
        // the dataset's state is restored.
        if (!OnApplyUpdateError) {
          error_text = error.Message();
          stop = true;
          break;
        }
        TDataAction action = daFail;
        // The handler takes database errors only; another exception leaves the action at daFail.
        if (const auto* database_error = dynamic_cast<const EDatabaseError*>(&error))
          OnApplyUpdateError(this, *database_error, action);
        current_row_ = saved_row;
        applying_updates_ = false;
        if (action == daRetry) {
          again = true;
          error_text.clear();
          continue;
        }
        if (action == daFail) {
          const std::int32_t at = rows_->PositionOfId(row->Id);
          // The row may have been revealed just for sending, so the filter judges it again before
          // the error goes out.
          if (at >= 0) rows_->RecheckItem(at);
          throw EDatabaseError(error.Message());
        }
        error_text = error.Message();  // daAbort: counts as sent
      }

      // The change is done.
      if (cached->RecordType == ztModified || cached->RecordType == ztInserted)
        AfterRowApplied(cached, row);
      // The entry stays in the cache with this mark until CommitUpdates. PostEdit and
      // InternalDelete recognise by it that the row in Rows is what the server now holds.
      cached->RecordType = ztUnmodified;
      const std::int32_t at = rows_->PositionOfId(row->Id);
      if (row->RecordType == ztDeleted) {
        // A deleted row stays in Rows until its delete has been dealt with, so that it can come
        // back if sending fails.
        if (at >= 0) rows_->DeleteRecord(at);
      } else {
        row->RecordType = ztUnmodified;
        // A row that only showed for being sent is judged by the filter again.
        if (!was_shown && at >= 0) rows_->RecheckItem(at);
      }
    }
  }

  current_row_ = saved_row;
  applying_updates_ = false;
  // Disarmed before Resync, so that the destructor does not undo a change Resync makes to
  // current_row_.
  restore.armed = false;
  // During a post the state is still edit or insert, so the resync is left out then.
  if (State() == dsBrowse) Resync();
  // Raised after the state is restored. OnApplyUpdates is therefore called only for a run that
  // ends without an error text.
  if (!error_text.empty()) throw EDatabaseError(error_text);
  if (transaction_ && transaction_->OnApplyUpdates) transaction_->OnApplyUpdates(this);
}

void TZDataset::CommitUpdates() {
  // Nothing is sent here: changes still waiting in the cache are dropped, and their rows count as
  // unmodified from now on.
  change_cache_->ClearRecords(false);
  // Runs backwards because deleting a row shifts the ones after it.
  for (std::int32_t i = rows_->Count() - 1; i >= 0; --i) {
    TSqlRecord* row = rows_->RecordAt(i);
    if (row->RecordType == ztDeleted) {
      rows_->DeleteRecord(i);
    } else {
      row->RecordType = ztUnmodified;
    }
  }
  // With no rows left this gives -1, which the other methods treat as no current row.
  current_row_ = std::min<std::int64_t>(current_row_, rows_->Count() - 1);
  if (State() == dsBrowse) Resync();
}

void TZDataset::ApplyAndCommit() {
  // When this throws, CommitUpdates does not run, so the cache entries are still there for
  // PostEdit, InternalAddRecord and InternalDelete to put back.
  ApplyUpdates();
  CommitUpdates();
}

void TZDataset::SetUpdateObject(TZSqlUpdate* value) {
  if (value == update_object_) return;
  if (update_object_) {
    // The link is held on both sides. The old object is released only if it still points here, so
    // a link it has since made to another dataset is not broken.
    if (update_object_->DataSet() == this) update_object_->SetDataSet(nullptr);
    RemoveFreeNotification(update_object_);
  }
  // An update object serves one dataset: its former dataset lets go of it.
  if (value && value->DataSet() && value->DataSet() != this)
    value->DataSet()->SetUpdateObject(nullptr);
  update_object_ = value;
  if (update_object_) {
    update_object_->SetDataSet(this);
    FreeNotification(update_object_);
  }
}

// ---- The edit buffer ----------------------------------------------------------------------

void TZDataset::InternalEdit() {
  if (current_row_ < 0 || current_row_ >= rows_->Count()) return;
  TSqlRecord* row = rows_->RecordAt(static_cast<std::int32_t>(current_row_));
  auto buffer = std::make_unique<TSqlRecord>();
  // The last argument true carries the record id over as well. PostEdit needs that id to find the
  // row the buffer belongs to.
  rows_->CopyRecord(row, buffer.get(), true);
  // Not done with cached updates, because the server's values would overwrite changes that have
  // not been sent. RefreshRow returns true only when a value differs, so the row is copied back
  // just when needed.
  if (!cached_updates_ && options_.Contains(doRefreshBeforeEdit) && RefreshRow(buffer.get())) {
    rows_->CopyRecord(buffer.get(), row, false);
    Resync();
  }
  edit_record_ = std::move(buffer);
}

void TZDataset::InternalInsert() {
  auto buffer = std::make_unique<TSqlRecord>();
  rows_->InitRecord(buffer.get());
  InternalInitRecord(buffer.get());
  edit_record_ = std::move(buffer);
}

void TZDataset::InternalPost() {
  // Checked before Rows or the cache is touched, so a failed constraint leaves both as they were.
  CheckConstraints();
  if (State() == dsEdit) {
    PostEdit();
  } else {
    InternalAddRecord(edit_record_.get(), Appending());
  }
  // Reached only when posting succeeds. After an exception the buffer is kept, so the user's input
  // is not lost.
  edit_record_.reset();
}

void TZDataset::InternalCancel() {
  edit_record_.reset();
}

void TZDataset::InternalInitRecord(TSqlRecord* record) {
  if (record == nullptr) return;
  rows_->FreeRecordValues(record, true);
  const TSqlFields& fields = rows_->Fields();
  for (std::int32_t i = 0; i < fields.Count(); ++i) {
    const TSqlFieldDescription& description = *fields.Items(i);
    const auto* field = dynamic_cast<const TDataSetField*>(description.BoundField);
    // Tested before the automatic and catalogue rules below, so the field's own expression wins
    // over both.
    if (field && !field->DefaultExpression().empty()) {
      // The user's own expression: evaluated when asked for, else taken as the value.
      const std::u16string& expression = field->DefaultExpression();
      rows_->WriteFieldText(
          description, options_.Contains(doCalcDefault) ? EvaluateValue(expression) : expression,
          record);
      continue;
    }
    // A column is filled when the catalogue has a default, or when it is NOT NULL, doAutoFillDefs
    // is on and doInsertExcludeNullIfNeed is off. In the second case value stays empty and the
    // empty text is written.
    const bool fill = !description.Default.empty() ||
                      (!description.Nullable && options_.Contains(doAutoFillDefs) &&
                       !options_.Contains(doInsertExcludeNullIfNeed));
    if (!fill || description.AutoType != 0 || !IsDefaultUsable(description)) continue;
    // A catalogue default is a value, never run as a statement; one the server computes
    // (CURRENT_TIMESTAMP, UUID(), ...) leaves the column to the server.
    std::u16string value;
    if (!description.Default.empty() && !CatalogueDefaultValue(description.Default, value))
      continue;
    rows_->WriteFieldText(description, value, record);
  }

  // A detail's new row takes the master's link values.
  if (master_link_->Active() && !link_fields_.empty()) {
    // A state of -1 means that no master values have been captured. They are captured on demand,
    // and if the state is still -1 afterwards the link columns keep their defaults. Link values
    // are written after the defaults and so replace them.
    if (master_row_state_ == -1) CaptureMasterValues();
    if (master_row_state_ != -1) {
      for (const std::u16string& name : detail_field_names_) {
        const std::int32_t column = MasterColumnIndex(*this, name);
        if (column < 0 || column >= fields.Count()) continue;
        const TSqlFieldDescription& description = *fields.Items(column);
        rows_->WriteFieldValue(description,
                               rows_->ReadFieldValue(description, &rows_->LinkRecord()), record);
      }
    }
  }

  // BLOB cells: an empty value held in the record.
  for (std::int32_t i = 0; i < fields.Count(); ++i) {
    const TSqlFieldDescription& description = *fields.Items(i);
    if (!IsBlobColumnType(description.FieldType, database_kind_)) continue;
    TSqlCell& cell = record->Cells[static_cast<std::size_t>(description.FieldIndex)];
    if (!cell.Blob) cell.Blob = std::make_unique<TSqlBlobValue>();
    cell.Blob->Kind = description.BlobKind;
    cell.Blob->HandleLow = 0;
    cell.Blob->HandleHigh = 0;
    // Swapping with an empty string also gives the memory back. A cell that got a default above is
    // not null and keeps its data.
    if (cell.Null) std::string().swap(cell.Blob->Data);
  }
}

std::u16string TZDataset::EvaluateValue(std::u16string_view text) {
  if (text.empty()) return {};
  try {
    std::u16string value;
    // A literal is decoded here without asking the server; other text is run as a SELECT. A
    // failure on either way gives an empty value, so a bad expression does not stop a new row from
    // being made.
    if (LiteralValue(text, !NoBackslashEscapes(), value)) return value;
    if (!transaction_) return {};
    transaction_->SelectValue(std::u16string(text), value);
    return value;
  } catch (...) {
    return {};
  }
}

// ---- Posting --------------------------------------------------------------------------------

void TZDataset::PostEdit() {
  TSqlRecord* edited = ActiveRecord();
  if (edited == nullptr) return;
  std::int32_t position = rows_->PositionOfId(edited->Id);
  if (position < 0) return;
  TSqlRecord* row = rows_->RecordAt(position);
  const std::int32_t id = row->Id;
  const std::int64_t old_current = current_row_;

  // What is needed to put everything back when sending fails.
  const std::vector<TSqlCell> saved_cells = row->Cells;
  const TZRecordType saved_type = row->RecordType;
  // An inserted row that has not been sent stays ztInserted, so it still goes out as an insert.
  // The type is set before the row is copied to the cache, because the copy's type tells what to
  // send.
  if (row->RecordType == ztUnmodified) row->RecordType = ztModified;

  std::int32_t cache_index = IndexOfCachedId(*change_cache_, id);
  const bool appended = cache_index < 0;
  std::unique_ptr<TSqlRecord> saved_cache;
  // An entry still waiting to be sent is left alone, because it holds the server's values. If the
  // server has 1 and the row is edited to 2 and then to 3, the cache keeps 1 and a single update
  // takes the server from 1 to 3.
  if (appended) {
    TSqlRecord* copy = change_cache_->AddRecord();
    change_cache_->CopyRecord(row, copy, true);
  } else if (change_cache_->RecordAt(cache_index)->RecordType == ztUnmodified) {
    // The earlier change was sent but not committed: the row as sent is what the server holds
    // now, and this change is sent on its own.
    TSqlRecord* copy = change_cache_->RecordAt(cache_index);
    saved_cache = std::make_unique<TSqlRecord>(*copy);
    change_cache_->CopyRecord(row, copy, true);
  }

  // Must come after the cache copy above, which needs the values from before this edit. The filter
  // then judges the new values and may hide the row, hence the clamp of current_row_.
  rows_->CopyRecord(edited, row, false);
  rows_->RecheckItem(position);
  current_row_ = std::min<std::int64_t>(current_row_, rows_->Count() - 1);

  if (!cached_updates_) {
    try {
      ApplyAndCommit();
    } catch (...) {
      row->Cells = saved_cells;
      row->RecordType = saved_type;
      cache_index = IndexOfCachedId(*change_cache_, id);
      // An entry made by this post is removed, and one overwritten by it gets its old content
      // back. An entry that was already waiting was not changed before sending.
      if (appended) {
        if (cache_index >= 0) change_cache_->DeleteRecord(cache_index);
      } else if (saved_cache && cache_index >= 0) {
        *change_cache_->RecordAt(cache_index) = std::move(*saved_cache);
      }
      const std::int32_t at = ShowRowAt(*rows_, id, position);
      current_row_ = at >= 0 ? at : old_current;
      throw;
    }
  }

  // The edit may have changed a sort column, so the row is found again by its id after sorting. If
  // the filter hides it, current_row_ stays where the clamp left it.
  if (rows_->SortColumnCount() > 0) rows_->ReapplySort();
  const std::int32_t at = rows_->PositionOfId(id);
  if (at >= 0) current_row_ = at;
}

void TZDataset::InternalAddRecord(TSqlRecord* buffer, bool append) {
  // Only the active record may be added, since constraints and field values have been worked out
  // on that buffer.
  if (buffer == nullptr || buffer != ActiveRecord())
    throw EDatabaseError(Format(kInternalErrorIn, {"InternalAddRecord"}));
  const std::int64_t old_current = current_row_;
  TSqlRecord* row = nullptr;
  // Without a valid current row an insert becomes an append, as there is no row to insert before.
  if (append || current_row_ < 0 || current_row_ >= rows_->Count()) {
    InternalLast();
    row = rows_->AddRecord();
    current_row_ = rows_->Count() - 1;
  } else {
    row = rows_->InsertRecord(static_cast<std::int32_t>(current_row_));
  }
  const std::int32_t id = row->Id;
  // Copied without the buffer's id: the new row keeps its own, by which it is found below.
  rows_->CopyRecord(buffer, row, false);
  row->RecordType = ztInserted;
  InitNewRow(row);
  // Comes after InitNewRow, so the cached copy includes what that call sets.
  change_cache_->CopyRecord(row, change_cache_->AddRecord(), true);

  const std::int32_t position = rows_->PositionOfId(id);
  if (position >= 0) rows_->RecheckItem(position);
  current_row_ = std::min<std::int64_t>(current_row_, rows_->Count() - 1);

  if (!cached_updates_) {
    try {
      ApplyAndCommit();
    } catch (...) {
      const std::int32_t cache_index = IndexOfCachedId(*change_cache_, id);
      if (cache_index >= 0) change_cache_->DeleteRecord(cache_index);
      // The filter may have hidden the new row, and DeleteRecord works on visible positions, so
      // the row is revealed first.
      const std::int32_t at = rows_->RevealId(id);
      if (at >= 0) rows_->DeleteRecord(at);
      current_row_ = std::min<std::int64_t>(old_current, rows_->Count() - 1);
      throw;
    }
  }

  if (rows_->SortColumnCount() > 0) rows_->ReapplySort();
  const std::int32_t at = rows_->PositionOfId(id);
  if (at >= 0) current_row_ = at;
}

void TZDataset::InternalDelete() {
  CheckCanModify();
  if (current_row_ < 0 || current_row_ >= rows_->Count() || ActiveRecord() == nullptr) return;
  const std::int64_t position = current_row_;
  TSqlRecord* row = rows_->RecordAt(static_cast<std::int32_t>(position));
  const std::int32_t id = row->Id;

  if (row->RecordType == ztInserted) {
    // Never sent: it simply goes.
    const std::int32_t cache_index = IndexOfCachedId(*change_cache_, id);
    if (cache_index >= 0) change_cache_->DeleteRecord(cache_index);
    rows_->DeleteRecord(static_cast<std::int32_t>(position));
    current_row_ = std::min<std::int64_t>(current_row_, rows_->Count() - 1);
    return;
  }

  const TZRecordType saved_type = row->RecordType;
  row->RecordType = ztDeleted;
  const std::int32_t cache_index = IndexOfCachedId(*change_cache_, id);
  const bool appended = cache_index < 0;
  std::unique_ptr<TSqlRecord> saved_cache;
  if (appended) {
    change_cache_->CopyRecord(row, change_cache_->AddRecord(), true);
  } else {
    TSqlRecord* cached = change_cache_->RecordAt(cache_index);
    // Saved in both cases, since even a waiting entry has its kind overwritten below.
    saved_cache = std::make_unique<TSqlRecord>(*cached);
    // A change sent but not committed left the row as the server holds it now.
    if (cached->RecordType == ztUnmodified) change_cache_->CopyRecord(row, cached, true);
    // For a waiting edit only the kind changes and the server's old values stay. If the server has
    // key 5 and an unsent edit made it 6, the cached copy still holds 5 for the delete.
    cached->RecordType = ztDeleted;
  }
  rows_->RecheckItem(static_cast<std::int32_t>(position));
  current_row_ = std::min<std::int64_t>(current_row_, rows_->Count() - 1);

  if (!cached_updates_) {
    try {
      ApplyAndCommit();
    } catch (...) {
      // The row is still on the server: it comes back as it was, with nothing left cached.
      const std::int32_t index = IndexOfCachedId(*change_cache_, id);
      if (appended) {
        if (index >= 0) change_cache_->DeleteRecord(index);
      } else if (index >= 0) {
        *change_cache_->RecordAt(index) = std::move(*saved_cache);
      }
      // The type goes back first, so that the row is no longer marked deleted when it is shown
      // again at its old position.
      row->RecordType = saved_type;
      const std::int32_t at = ShowRowAt(*rows_, id, position);
      if (at >= 0) current_row_ = at;
      throw;
    }
  }
}

void TZDataset::AfterRowApplied(TSqlRecord* cached, TSqlRecord* current) {
  (void)cached;
  // Reached for updates and inserts, not for deletes. It brings in values that the server changed
  // or filled in.
  if (options_.Contains(doRefreshAfterPost)) RefreshRow(current);
}

// ---- Reading a row back -------------------------------------------------------------------

bool TZDataset::RefreshRow(TSqlRecord* row) {
  if (row == nullptr || transaction_ == nullptr) return false;
  const std::vector<std::u16string>& tables = sql_analysis_->Tables();
  if (tables.empty()) return false;
  // Only the first table is read back. In a join, columns of the other tables are passed over by
  // the table name test below.
  const std::u16string& table = tables.front();
  const std::u16string condition(TrimBlanks(KeyWhereClause(table, row)));
  // Without a key condition the SELECT would read the whole table and take an arbitrary first row.
  if (condition.empty()) return false;

  TDirQuery* query = transaction_->Query();
  if (query == nullptr) return false;
  // The query belongs to the transaction and is used again, so it is closed before the new text is
  // set and on each way out, errors included.
  query->Close();
  query->SetSql(u"SELECT * FROM " + sql_analysis_->QuotedTableName(0) + u" " + condition);
  bool changed = false;
  try {
    query->Open();
    if (query->Active() && !query->GetEof()) {
      const TSqlFields& fields = rows_->Fields();
      // A scratch record to convert the server's values in.
      TSqlRecord scratch;
      scratch.Cells.resize(static_cast<std::size_t>(fields.Count()));
      for (std::int32_t i = 0; i < fields.Count(); ++i) {
        const TSqlFieldDescription& description = *fields.Items(i);
        const auto* field = dynamic_cast<const TDataSetField*>(description.BoundField);
        if (!field || field->FieldNo() <= 0 || !SameTextAscii(description.Table, table)) continue;
        const int column = query->FieldIndex(description.ColumnName);
        if (column < 0) continue;
        if (query->FieldIsNull(column)) {
          if (!rows_->IsFieldNull(description, row)) {
            rows_->SetFieldNull(description, true, row);
            changed = true;
          }
          continue;
        }
        // A BLOB that has a value on the server is not read back, but one that is null there has
        // been set to null just above.
        if (description.BlobKind != 0) continue;
        if (!StoreServerValue(*rows_, description, *query, column, &scratch)) continue;
        // Equal values are not counted, so the result tells the caller whether the row really
        // changed. A row no longer found on the server also gives false.
        if (SameCellValue(*rows_, description, row, &scratch)) continue;
        row->Cells[static_cast<std::size_t>(description.FieldIndex)] =
            std::move(scratch.Cells[static_cast<std::size_t>(description.FieldIndex)]);
        changed = true;
      }
    }
  } catch (...) {
    query->Close();
    throw;
  }
  query->Close();
  return changed;
}

// ---- Constraints ----------------------------------------------------------------------------

void TZDataset::CheckConstraints() {
  auto fail = [](const std::u16string& constraint) {
    throw EDatabaseError(Format(kConstraintFailed, {Utf16ToUtf8(constraint)}));
  };
  for (int i = 0; i < FieldCount(); ++i) {
    TDataSetField* field = Fields(i);
    if (field->ReadOnly() || field->CustomConstraint().empty()) continue;
    const TSqlFieldDescription* description = rows_->Fields().FindBoundTo(field);
    if (description == nullptr || description->ReadOnly) continue;
    constraint_evaluator_.SetEquation(field->CustomConstraint());
    const TVariant value = field->Value();
    // Each variable in a field's constraint gets the field's own value, whatever its name: with
    // the value 5, "x > 0 and x < 10" is tested with x = 5.
    for (int v = 0; v < constraint_evaluator_.VariableCount(); ++v)
      constraint_evaluator_.SetVariable(constraint_evaluator_.VariableName(v), value);
    if (!IsTrue(constraint_evaluator_.Evaluate())) fail(field->CustomConstraint());
  }
  for (int c = 0; c < Constraints().Count(); ++c) {
    const TCheckConstraint& constraint = *Constraints().Items(c);
    for (const std::u16string* text :
         {&constraint.ImportedConstraint, &constraint.CustomConstraint}) {
      if (TrimBlanks(*text).empty()) continue;
      constraint_evaluator_.SetEquation(*text);
      for (int v = 0; v < constraint_evaluator_.VariableCount(); ++v) {
        const std::u16string name = constraint_evaluator_.VariableName(v);
        // Here a variable name is a field name, so a constraint of this kind can compare several
        // fields of the row. The first one that fails ends the check and the post.
        constraint_evaluator_.SetVariable(name, FieldByName(name).Value());
      }
      if (!IsTrue(constraint_evaluator_.Evaluate())) fail(*text);
    }
  }
}

}  // namespace dv
