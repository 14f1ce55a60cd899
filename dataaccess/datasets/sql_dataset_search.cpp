// Filters, sorting, Locate and Lookup of the SQL dataset.
//
// Both filtering and sorting work either in memory over the fetched rows or, with doSqlFilter
// and doSqlSort, by running the statement again with the condition or the order worked into
// its text (the statement analysis builds that text; here it is only taken and run).
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dataaccess/datasets/sql_dataset.h"
#include "dataaccess/sql/sql_text_utils.h"
#include "dataaccess/sql/sql_tokens.h"
#include "platform/exceptions.h"
#include "platform/format.h"
#include "platform/text_conv.h"

namespace dv {
namespace {

// A code above U+FFFF becomes two UTF-16 units. U+1F600 less 0x10000 is 0xF600: its upper bits
// (0x3D) give 0xD83D and its lower ten (0x200) give 0xDE00.
void AppendCodePoint(std::u16string& out, char32_t code) {
  if (code >= 0x10000 && code <= 0x10FFFF) {
    code -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(code));
  }
}

// Every letter in its one-letter capital; unpaired surrogates stay as they are.
std::u16string UpperText(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t code = text[i];
    // A pair is joined before the case mapping because UnicodeUpper works on whole code points.
    // The test on i + 1 keeps a high surrogate at the very end of the text from reading past it.
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      out.push_back(static_cast<char16_t>(code));
      continue;
    }
    code = UnicodeUpper(code);
    AppendCodePoint(out, code);
  }
  return out;
}

// A filter result other than a Boolean: its text read as a number with "," or "." as the
// decimal point; an empty text is 0 and a text that is no number -1.
double FilterResultNumber(const TVariant& value) {
  std::string text = Trim(value.AsString());
  // RowPassesFilter accepts a row for whatever is not 0. An empty text therefore rejects the row,
  // while a text that is no number gives -1 and accepts it; "0,0" becomes "0.0" and rejects.
  if (text.empty()) return 0;
  std::replace(text.begin(), text.end(), ',', '.');
  double number = 0;
  return TryTextToFloat(text, number) ? number : -1;
}

// The column positions of a field list: names (aliases, any case, quotes or brackets removed)
// or 0-based column numbers separated by "," or ";". EDatabaseError "Unknown field %s" for a
// token that names no column.
std::vector<std::int32_t> ParseColumnList(const TSqlFields& fields, std::u16string_view text) {
  std::vector<std::int32_t> columns;
  std::u16string rest(text), token, name;
  while (!rest.empty()) {
    StrTokEx(rest, u",;", token);
    token = Trim(token);
    for (char16_t& c : token)
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    // A leading digit decides for a column number, so an alias such as 2nd must be written in
    // quotes to reach the name search below.
    if (!token.empty() && token.front() >= u'0' && token.front() <= u'9') {
      std::int64_t number = 0;
      // The numbers start at 0: with three columns 2 is the last valid one and 3 raises.
      if (!TryTextToInt64(Utf16ToUtf8(token), number) || number < 0 || number >= fields.Count())
        throw EDatabaseError(Format("Unknown field %s", {token}));
      columns.push_back(static_cast<std::int32_t>(number));
      continue;
    }
    std::u16string unquoted = token;
    DeleteQuotesEx(unquoted, name);
    std::int32_t column = -1;
    // The loop ends at the first match, so of two columns with the same alias the earlier one is
    // taken.
    for (std::int32_t i = 0; i < fields.Count() && column < 0; ++i)
      if (SameTextAscii(fields.Items(i)->Alias, name)) column = i;
    if (column < 0) throw EDatabaseError(Format("Unknown field %s", {token}));
    columns.push_back(column);
  }
  return columns;
}

// Controls stay disabled while it lives.
class ControlsDisabledScope {
 public:
  // Holding the pair of calls in an object makes EnableControls follow on early returns and
  // exceptions too, which the filter methods below rely on.
  explicit ControlsDisabledScope(TDataSet& dataset) : dataset_(dataset) {
    dataset_.DisableControls();
  }
  ~ControlsDisabledScope() {
    try {
      dataset_.EnableControls();
    } catch (...) {
      // A data link's failure must not escape a destructor.
    }
  }
  // A copy would call EnableControls twice for one DisableControls.
  ControlsDisabledScope(const ControlsDisabledScope&) = delete;
  ControlsDisabledScope& operator=(const ControlsDisabledScope&) = delete;

 private:
  TDataSet& dataset_;
};

}  // namespace

// --- Filters -----------------------------------------------------------------------------------

bool TZDataset::RowPassesFilter(std::int64_t position) {
  // Two tests run in turn and both must accept: OnFilterRecord, which counts only while Filtered
  // is on, then the Filter expression, which hangs on memory_filter_active_ instead. That
  // separation lets FindRecord apply the expression while Filtered is off.
  if (position < 0 || position >= rows_->Count()) return false;
  bool accept = true;
  if (Filtered() && OnFilterRecord) {
    // The handler reads the tested row through the fields.
    const TDataSetState saved_state = State();
    const std::int64_t saved_row = current_row_;
    SetState(dsNewValue);
    current_row_ = position;
    try {
      OnFilterRecord(this, accept);
    } catch (...) {
      // Without this a failing handler would leave the dataset in dsNewValue and standing on the
      // tested row.
      SetState(saved_state);
      current_row_ = saved_row;
      throw;
    }
    SetState(saved_state);
    current_row_ = saved_row;
  }
  if (!accept || !memory_filter_active_ || filter_evaluator_.Equation().empty()) return accept;

  const TSqlRecord* record = rows_->RecordAt(static_cast<std::int32_t>(position));
  // Both options are handed over for each row, so a change of FilterOptions needs no more than
  // testing the rows again.
  filter_evaluator_.SetCaseInsensitive(FilterOptions().Contains(foCaseInsensitive));
  filter_evaluator_.SetPartialCompare(!FilterOptions().Contains(foNoPartialCompare));
  // Variables are filled from the record by alias. A name that matches no column is not set here
  // and stays as the evaluator has it.
  for (int i = 0; i < filter_evaluator_.VariableCount(); ++i) {
    const std::u16string name = filter_evaluator_.VariableName(i);
    if (const TSqlFieldDescription* description = rows_->Fields().FindAlias(name))
      filter_evaluator_.SetVariable(name, rows_->ReadFieldValue(*description, record));
  }
  const TVariant result = filter_evaluator_.Evaluate();
  if (result.VarType() == varBoolean) return result.AsBoolean();
  // An expression without a definite value rejects the row.
  if (result.IsNull() || result.IsEmpty()) return false;
  return FilterResultNumber(result) != 0;
}

void TZDataset::SetFilteredValue(bool value) {
  if (value == Filtered()) return;
  ControlsDisabledScope controls(*this);
  const TBookmark bookmark = GetBookmark();
  // This is set before the rows are tested again, since RowPassesFilter reads it. With doSqlFilter
  // it stays false because the condition then goes into the statement.
  memory_filter_active_ = value && !options_.Contains(doSqlFilter);
  TDataSet::SetFilteredValue(value);
  if (Active() && memory_filter_active_) {
    ResyncAndNotify();
    First();
  } else if (options_.Contains(doSqlFilter) && !Filter().empty()) {
    // This runs for switching on and for switching off: the new Filtered value is already stored,
    // so the rebuilt text gains or loses the condition accordingly.
    RebuildSqlText();
  } else if (Active()) {
    if (!value && !bookmark.empty() && BookmarkValid(bookmark)) {
      // The filter went off: back to the row that was current.
      GotoBookmark(bookmark);
    } else {
      // OnFilterRecord alone came or went.
      ResyncAndNotify();
      if (value) First();
    }
  }
}

void TZDataset::SetFilterOptionsValue(TFilterOptions value) {
  if (value == FilterOptions()) return;
  TDataSet::SetFilterOptionsValue(value);
  // The evaluator gets the options in RowPassesFilter, so all that is left to do here is to test
  // the rows anew, and only when the memory filter has an expression to apply.
  if (!memory_filter_active_ || !Active() || filter_evaluator_.Equation().empty()) return;
  ControlsDisabledScope controls(*this);
  ResyncAndNotify();
  First();
}

void TZDataset::SetFilterText(const std::u16string& text) {
  const std::u16string trimmed = Trim(text);
  TDataSet::SetFilterText(trimmed);
  // The comparison is with the evaluator's expression, so a text that differs only in outer blanks
  // causes no new filtering.
  if (trimmed == filter_evaluator_.Equation()) return;
  ControlsDisabledScope controls(*this);
  const TBookmark bookmark = GetBookmark();
  try {
    filter_evaluator_.SetEquation(trimmed);
  } catch (const Exception&) {
    // With doSqlFilter the text is only used as SQL.
    if (!options_.Contains(doSqlFilter)) throw;
  }
  if (memory_filter_active_ && Active()) {
    ResyncAndNotify();
    // A new condition starts at its first matching row; removing the condition returns to the row
    // that was current, provided it still exists.
    if (!trimmed.empty()) {
      First();
    } else if (!bookmark.empty() && BookmarkValid(bookmark)) {
      GotoBookmark(bookmark);
    }
  } else if (Filtered() && options_.Contains(doSqlFilter)) {
    RebuildSqlText();
  }
}

void TZDataset::RebuildSqlText() {
  if (!Active()) return;
  const std::u16string text = sql_analysis_->GetPreparedSql();
  // The statement runs again only if its text really changed. Setting Filtered or the sort lines
  // may leave it the same, for example while the dataset's text is not a SELECT.
  if (text == statement_->Sql()) return;
  statement_->SetSql(text);
  ReopenStatement();
  First();
  DataEvent(deDataSetChange);
}

bool TZDataset::FindRecord(bool restart, bool go_forward) {
  CheckBrowseMode();
  DoBeforeScroll();
  std::int64_t position = 0;
  // The start depends on both flags. A restart forward begins at 0, and a restart backward needs
  // all rows fetched to know the last one. Without a restart the search begins beside the current
  // row: from row 4 it is 5 forward and 3 backward.
  if (restart && !go_forward) {
    FetchRows(true);
    position = rows_->Count() - 1;
  } else if (!restart) {
    position = go_forward ? current_row_ + 1 : current_row_ - 1;
  }
  // The Filter expression counts even while Filtered is off.
  const bool saved_memory_filter = memory_filter_active_;
  memory_filter_active_ = true;
  bool found = false;
  try {
    for (;;) {
      // Going forward, rows are fetched as the search reaches them. Going backward needs no
      // fetching, because the earlier rows are already in memory.
      if (go_forward && position >= rows_->Count() && !StatementAtEnd()) {
        FetchMore();
        continue;
      }
      if (position < 0 || position >= rows_->Count()) break;
      if (RowPassesFilter(position)) {
        found = true;
        break;
      }
      position += go_forward ? 1 : -1;
    }
  } catch (...) {
    // The flag must be restored on failure too, or the expression would go on filtering with
    // Filtered off.
    memory_filter_active_ = saved_memory_filter;
    throw;
  }
  memory_filter_active_ = saved_memory_filter;
  // Found is set for both outcomes, but without a match the current row stays where it was and
  // DoAfterScroll is not called.
  SetFound(found);
  if (found) {
    current_row_ = position;
    Resync();
    DoAfterScroll();
  }
  return found;
}

// --- Ordering ----------------------------------------------------------------------------------

std::u16string TZDataset::IndexName() const {
  return sort_by_index_name_ ? sort_text_ : std::u16string();
}

void TZDataset::SetIndexName(std::u16string_view value) {
  // IndexName and IndexFieldNames share sort_text_, and sort_by_index_name_ tells which of them it
  // belongs to. The same text set through the other property is therefore still a change.
  if (value != sort_text_ || !sort_by_index_name_) SelectIndex(value, false);
}

std::u16string TZDataset::IndexFieldNames() const {
  return sort_by_index_name_ ? std::u16string() : sort_text_;
}

void TZDataset::SetIndexFieldNames(std::u16string_view value) {
  if (value != sort_text_ || sort_by_index_name_) SelectIndex(value, true);
}

void TZDataset::SelectIndex(std::u16string_view text, bool by_field_names) {
  sort_text_ = text;
  sort_by_index_name_ = !by_field_names;
  std::u16string fields;
  std::uint8_t direction = kSortAscending;
  if (by_field_names) {
    fields = text;
  } else {
    try {
      if (const TIndexDef* index = index_defs_.FindIndex(text)) {
        fields = index->Fields();
        if (index->Options().Contains(ixDescending)) direction = kSortDescending;
      }
    } catch (const Exception&) {
      // A failed lookup ends like an index that was not found: empty fields and ascending, which
      // SortRows turns into storage order.
      fields.clear();
      direction = kSortAscending;
    }
  }
  SortRows(fields, direction);
}

void TZDataset::SortRows(std::u16string_view fields, std::uint8_t direction) {
  // A closed dataset has no columns to sort by: the text is only kept.
  if (!Active()) return;
  // All rows must be in memory first, as rows fetched later would not have taken part in the sort.
  FetchRows(true);
  // Sorting changes positions but not record ids, so the current row is remembered by its id and
  // looked up again afterwards; -1 means there was no current row.
  std::int32_t id = -1;
  if (current_row_ >= 0 && current_row_ < rows_->Count())
    id = rows_->RecordAt(static_cast<std::int32_t>(current_row_))->Id;
  // Empty fields have two meanings: ascending drops the sort, descending turns the present order
  // round.
  if (!fields.empty()) {
    rows_->SetSort(fields, direction);
  } else if (direction == kSortAscending) {
    rows_->SetSort(u"", kSortAscending);  // storage order, sort columns dropped
  } else {
    rows_->ReverseOrder();
  }
  if (id >= 0) {
    const std::int32_t position = rows_->PositionOfId(id);
    if (position >= 0) current_row_ = position;
  }
  ResyncAndNotify();
}

void TZDataset::SortAscending(std::u16string_view fields) {
  CheckBrowseMode();
  SortRows(fields, kSortAscending);
}

void TZDataset::SortDescending(std::u16string_view fields) {
  CheckBrowseMode();
  SortRows(fields, kSortDescending);
}

void TZDataset::ClearSort() {
  CheckBrowseMode();
  SortRows(u"", kSortAscending);
}

void TZDataset::SetSortFields(const TStringList& value) {
  if (value.Text() == sort_fields_.Text()) return;
  sort_fields_.Assign(value);
  // The lines are kept for a closed dataset; the order follows when they change while open.
  if (!Active()) return;
  ControlsDisabledScope controls(*this);
  // With doSqlSort the server orders the rows by all lines, so the single-line treatment below
  // does not apply.
  if (options_.Contains(doSqlSort)) {
    RebuildSqlText();
    return;
  }
  if (sort_fields_.Count() == 0) {
    ClearSort();
    return;
  }
  // Only the first line counts in memory.
  const std::string& line = sort_fields_.Strings(0);
  const std::size_t equals = line.find('=');
  // Without "=" the count is npos and substr yields the whole line.
  std::string field = Trim(line.substr(0, equals));
  bool descending = false;
  if (equals != std::string::npos)
    descending = SameTextAscii(Trim(std::string_view(line).substr(equals + 1)), "DESC");
  // A number from 1 to the field count stands for that field, unless a field has that name.
  std::int64_t number = 0;
  // For example, "2=DESC" sorts descending by Fields(1). A 0 or a number beyond the field count is
  // kept as a name.
  if (FindField(field) == nullptr && TryTextToInt64(field, number) && number >= 1 &&
      number <= FieldCount())
    field = Fields(static_cast<int>(number - 1))->FieldName();
  if (descending) {
    SortDescending(Utf8ToUtf16(field));
  } else {
    SortAscending(Utf8ToUtf16(field));
  }
}

// --- Searching ---------------------------------------------------------------------------------

std::int64_t TZDataset::FindRow(std::u16string_view key_fields,
                                const std::vector<TVariant>& key_values, TLocateOptions options) {
  // The key values are written into a record of their own, so that a row and the key are compared
  // in the same stored form. The result is a row position, or -1 when nothing matches; the current
  // row is not moved. Rows not fetched yet are brought in while the search goes on.
  CheckBrowseMode();
  const TSqlFields& fields = rows_->Fields();
  const std::vector<std::int32_t> columns = ParseColumnList(fields, key_fields);
  if (columns.empty()) return -1;
  if (key_values.size() != columns.size()) throw EDatabaseError(kIncorrectArgumentsNumber);

  // The key values in the columns' own forms (every 64-bit value kept whole).
  TSqlRecord key;
  rows_->InitRecord(&key);
  const bool case_insensitive = options.Contains(loCaseInsensitive);
  const bool partial = options.Contains(loPartialKey);
  std::vector<std::u16string> key_texts(columns.size());
  for (std::size_t k = 0; k < columns.size(); ++k) {
    const TSqlFieldDescription& description = *fields.Items(columns[k]);
    const TVariant& value = key_values[k];
    rows_->WriteFieldValue(description, value, &key);
    // A value that was not null but reads as null after writing has two possible causes: the
    // column could not take it, which ends the search, or it is a zero date-time, whose null mark
    // is removed again.
    if (!value.IsNull() && !value.IsEmpty() && rows_->IsFieldNull(description, &key)) {
      const TSqlCell* cell = rows_->CellOf(description, &key);
      if (cell == nullptr || cell->Value.IsEmpty()) return -1;  // no row can hold that value
      rows_->SetFieldNull(description, false, &key);            // a date-time of 0 is a value here
    }
    // The key's text is prepared once here instead of for each row.
    key_texts[k] = rows_->ReadFieldText(description, &key);
    if (case_insensitive) key_texts[k] = UpperText(key_texts[k]);
  }

  const auto matches = [&](const TSqlRecord& row) {
    for (std::size_t k = 0; k < columns.size(); ++k) {
      const TSqlFieldDescription& description = *fields.Items(columns[k]);
      const bool row_null = rows_->IsFieldNull(description, &row);
      const bool key_null = rows_->IsFieldNull(description, &key);
      if (row_null || key_null) {
        // NULL matches NULL only, whatever the options.
        if (row_null != key_null) return false;
        continue;
      }
      // Without options the stored values are compared, BLOB columns byte by byte. Any option
      // switches to comparing texts, so with loPartialKey the key 12 also finds the number 123.
      if (options.Empty()) {
        if (IsBlobColumnType(description.FieldType, database_kind_)) {
          std::string a, b;
          rows_->ReadFieldBytes(description, &row, a);
          rows_->ReadFieldBytes(description, &key, b);
          if (a != b) return false;
        } else if (rows_->CompareRecords(row, key, &columns[k], 1) != 0) {
          return false;
        }
        continue;
      }
      std::u16string text = rows_->ReadFieldText(description, &row);
      if (case_insensitive) text = UpperText(text);
      const std::u16string& wanted = key_texts[k];
      if (partial ? !std::u16string_view(text).starts_with(wanted) : text != wanted) return false;
    }
    return true;
  };

  // Fetching happens only when the search has used up the rows in memory, so a match near the
  // front spares the rest. The second count test catches a statement that ended without delivering
  // another row.
  for (std::int64_t position = 0;; ++position) {
    if (position >= rows_->Count()) {
      if (StatementAtEnd()) return -1;
      Progress(psStarting, rows_->Count());
      while (position >= rows_->Count() && !StatementAtEnd()) FetchRow();
      Progress(psEnding, rows_->Count());
      if (position >= rows_->Count()) return -1;
    }
    // Rows hidden by the filter cannot be found, so a located row is one that can be shown.
    if (Filtered() && !RowPassesFilter(position)) continue;
    if (matches(*rows_->RecordAt(static_cast<std::int32_t>(position)))) return position;
  }
}

bool TZDataset::Locate(std::u16string_view key_fields, const std::vector<TVariant>& key_values,
                       TLocateOptions options) {
  // The before-scroll step precedes the search and therefore runs even when nothing is found; the
  // after-scroll step needs a match.
  DoBeforeScroll();
  const std::int64_t position = FindRow(key_fields, key_values, options);
  const bool found = position >= 0;
  if (found) {
    current_row_ = position;
    Resync();
    DoAfterScroll();
  }
  SetFound(found);
  return found;
}

std::vector<TVariant> TZDataset::Lookup(std::u16string_view key_fields,
                                        const std::vector<TVariant>& key_values,
                                        std::u16string_view result_fields) {
  CheckActive();
  // Result names are resolved before the search, so an unknown one raises even if no row would
  // match.
  const std::vector<std::int32_t> result_columns = ParseColumnList(rows_->Fields(), result_fields);
  const std::int64_t position = FindRow(key_fields, key_values, TLocateOptions{});
  // A miss gives a single False instead of an empty list. On a match there is one value per result
  // field, in the order asked for, and the current row does not move.
  if (position < 0) return {TVariant(false)};
  const TSqlRecord* row = rows_->RecordAt(static_cast<std::int32_t>(position));
  std::vector<TVariant> values;
  values.reserve(result_columns.size());
  for (std::int32_t column : result_columns)
    values.push_back(rows_->ReadFieldValue(*rows_->Fields().Items(column), row));
  return values;
}

// --- Key of a row ------------------------------------------------------------------------------

void TZDataset::RowKeyValues(const TSqlRecord* row, std::vector<TVariant>& values,
                             std::u16string& field_names) {
  // Both results are emptied first, so a null row leaves no key behind. Otherwise the names and
  // the values run parallel: the n-th name in field_names belongs to values[n].
  values.clear();
  field_names.clear();
  if (row == nullptr) return;
  // Any number of key columns over all tables.
  std::vector<std::int32_t> columns;
  for (const std::u16string& table : sql_analysis_->Tables()) {
    const std::vector<std::int32_t> key = FindKeyFields(table);
    columns.insert(columns.end(), key.begin(), key.end());
  }
  const TSqlFields& fields = rows_->Fields();
  for (std::int32_t column : columns) {
    if (column < 0 || column >= fields.Count()) continue;
    const TSqlFieldDescription& description = *fields.Items(column);
    if (!field_names.empty()) field_names += u',';
    // An alias with a space is put in double quotes here, without asking QuoteName.
    if (description.Alias.find(u' ') != std::u16string::npos) {
      field_names += u'"' + description.Alias + u'"';
    } else {
      field_names += QuoteName(description.Alias);
    }
    values.push_back(rows_->ReadFieldValue(description, row));
  }
}

// With no current row, as in an empty result, a null row is passed on and both results come back
// empty.
void TZDataset::CurrentRowKey(std::vector<TVariant>& values, std::u16string& field_names) {
  const TSqlRecord* row = current_row_ >= 0 && current_row_ < rows_->Count()
                              ? rows_->RecordAt(static_cast<std::int32_t>(current_row_))
                              : nullptr;
  RowKeyValues(row, values, field_names);
}

}  // namespace dv
