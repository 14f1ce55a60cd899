/*
 * Finds the columns an export should write, steps through its source record by record, and turns
 * field texts into the text shown in the output. TZanvoColumns::Fill copies the owner's settings
 * into settings_, and the other column methods read that copy, so Fill has to run before
 * MeasureWidths. The ZanvoSource functions hold no position of their own: the place lies in the
 * dataset, grid or custom source, or, for a list view, in the caller's counter. Record texts pass
 * from ZanvoSourceText through FormatValue. TZanvoRow finds its entries by binary search over a
 * name index, so SortIndex must follow the last AddCol and precede the first lookup.
 */
#include "export/zv_columns.h"

#include <algorithm>
#include <thread>

#include "platform/format.h"
#include "platform/string_list.h"
#include "platform/text_conv.h"

namespace dv {

namespace {

// The cast goes sideways from TComponent to an interface the object may also implement. It gives
// nullptr both for an unset reference and for an object without the interface, so callers need
// only one test.
IExportListView* ListViewOf(const TZanvoSourceRefs& refs) {
  return dynamic_cast<IExportListView*>(refs.ListView);
}
IExportDBGrid* DBGridOf(const TZanvoSourceRefs& refs) {
  return dynamic_cast<IExportDBGrid*>(refs.DBGrid);
}
IExportStringGrid* StringGridOf(const TZanvoSourceRefs& refs) {
  return dynamic_cast<IExportStringGrid*>(refs.StringGrid);
}
// The dataset a dataset or grid source reads; nullptr for the other kinds.
TDataSet* DataSetOf(const TZanvoSourceRefs& refs) {
  if (refs.Kind == esDataSet) return refs.DataSet;
  if (refs.Kind == esDBGrid) {
    IExportDBGrid* grid = DBGridOf(refs);
    return grid ? grid->DataSet() : nullptr;
  }
  return nullptr;
}

// The number of records a list view or string grid exports.
int ControlRecordCount(int rows, int skip_rec_count, int export_rec_count) {
  // With 10 rows, 3 skipped and a limit of 5, 7 rows remain and 5 are exported. With 12 skipped
  // the difference is -2, which the last line raises to 0. A limit below 1 means no limit.
  int n = rows - skip_rec_count;
  if (export_rec_count >= 1) n = std::min(n, export_rec_count);
  return std::max(n, 0);
}

// The number of characters of a UTF-8 text.
int TextLength(std::string_view text) {
  int length = 0;
  // UTF-8 continuation bytes have the top bits 10, so counting the other bytes counts code points:
  // a two-byte "é" adds 1, not 2.
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++length;
  return length;
}

// Characters from a width in pixels and the width of "X" (0: 8 pixels a character).
int CharacterWidth(int pixels, int x_width) {
  // The division rounds down: 100 pixels at 7 pixels per "X" give 14 characters, and with an
  // unknown width of 0 they give 100 / 8 = 12.
  return pixels / (x_width > 0 ? x_width : 8);
}

// The integer widths leave room for the sign: "-32768" takes 6 characters and "-2147483648" takes
// 11. This is only a starting width, which ColumnsWidth can replace and MeasureWidths can raise.
int DisplayWidth(const TDataSetField& field) {
  switch (field.DataType()) {
    case ftString:
    case ftWideString:
    case ftFixedChar:
    case ftGuid:
      return field.Size();
    case ftSmallint:
      return 6;
    case ftInteger:
    case ftAutoInc:
      return 11;
    case ftWord:
    case ftBoolean:
      return 5;
    case ftLargeint:
      return 15;
    case ftDateTime:
    case ftTimeStamp:
      return 18;
    default:
      return 10;
  }
}

std::string FieldText(const TDataSetField& field, const TZanvoFormats& formats) {
  // The boolean test comes before the null test, so that a null boolean gives BooleanFalse rather
  // than NullString.
  if (field.DataType() == ftBoolean)
    return !field.IsNull() && field.AsBoolean() ? formats.BooleanTrue() : formats.BooleanFalse();
  if (field.IsNull() || field.DataType() == ftBytes) return formats.NullString();
  return field.AsString();
}

// An owner's published property by name, when it has one of the kind asked for.
template <class T>
T* ObjectProperty(TPersistent& owner, std::string_view name) {
  // A property without an object getter counts as absent, and so does one whose object is of
  // another class than T. The setting then stays nullptr instead of pointing at the wrong type.
  const TPropInfo* info = GetPropInfo(owner, name);
  if (!info || !info->get_object) return nullptr;
  return dynamic_cast<T*>(info->get_object(owner));
}
// On false, value keeps what it held before, so callers must look at the result before they use
// it.
bool OrdinalProperty(TPersistent& owner, std::string_view name, std::int64_t& value) {
  const TPropInfo* info = GetPropInfo(owner, name);
  if (!info || !info->get_ordinal) return false;
  value = info->get_ordinal(owner);
  return true;
}

// Tests for the entry itself rather than for a non-empty value, so an entry "Name=" still
// overrides the source's own caption or format with an empty text.
bool HasName(const TStringList* list, const std::string& name) {
  return list && list->IndexOfName(name) >= 0;
}

}  // namespace

// ---- Source operations --------------------------------------------------------------------

bool ZanvoSourceAssigned(const TZanvoSourceRefs& refs) {
  switch (refs.Kind) {
    case esDataSet:
      return refs.DataSet != nullptr;
    case esListView:
      return ListViewOf(refs) != nullptr;
    case esDBGrid:
      return DataSetOf(refs) != nullptr;
    case esStringGrid:
      return StringGridOf(refs) != nullptr;
    case esCustom:
      return refs.CustomSource != nullptr;
  }
  return false;
}

bool ZanvoSourceActive(const TZanvoSourceRefs& refs) {
  if (refs.Kind != esDataSet && refs.Kind != esDBGrid) return true;
  TDataSet* dataset = DataSetOf(refs);
  return dataset && dataset->Active();
}

bool ZanvoSourceEmpty(const TZanvoSourceRefs& refs) {
  switch (refs.Kind) {
    case esDataSet:
    case esDBGrid: {
      TDataSet* dataset = DataSetOf(refs);
      return !dataset || dataset->IsEmpty();
    }
    case esListView: {
      IExportListView* list = ListViewOf(refs);
      return !list || list->ItemCount() == 0;
    }
    case esStringGrid: {
      IExportStringGrid* grid = StringGridOf(refs);
      return !grid || grid->RowCount() == grid->FixedRows();
    }
    case esCustom:
      return true;
  }
  return true;
}

// At most one of the two branches acts, because DataSetOf gives nullptr for a list view. String
// grids and custom sources have nothing to suspend. Follow each call with
// ZanvoSourceEnableControls on the same references, or the display stays suspended.
void ZanvoSourceDisableControls(const TZanvoSourceRefs& refs) {
  if (TDataSet* dataset = DataSetOf(refs)) dataset->DisableControls();
  if (refs.Kind == esListView)
    if (IExportListView* list = ListViewOf(refs)) list->BeginUpdate();
}

void ZanvoSourceEnableControls(const TZanvoSourceRefs& refs) {
  if (TDataSet* dataset = DataSetOf(refs)) dataset->EnableControls();
  if (refs.Kind == esListView)
    if (IExportListView* list = ListViewOf(refs)) list->EndUpdate();
}

void ZanvoSourceFirst(const TZanvoSourceRefs& refs) {
  switch (refs.Kind) {
    case esDataSet:
    case esDBGrid: {
      TDataSet* dataset = DataSetOf(refs);
      // A closed dataset is left alone, so this may be called before the source has been opened.
      if (dataset && dataset->Active()) dataset->First();
      break;
    }
    case esListView:
      if (IExportListView* list = ListViewOf(refs); list && list->ItemCount() > 0)
        list->SelectItem(0);
      break;
    case esStringGrid:
      // Rows count from 0 with the fixed ones on top, so FixedRows is also the index of the first
      // data row: with 1 fixed row the data starts at row 1.
      if (IExportStringGrid* grid = StringGridOf(refs)) grid->SetRow(grid->FixedRows());
      break;
    case esCustom:
      if (refs.CustomSource) refs.CustomSource->First();
      break;
  }
}

void ZanvoSourceNext(const TZanvoSourceRefs& refs, int& counter) {
  switch (refs.Kind) {
    case esDataSet:
    case esDBGrid:
      if (TDataSet* dataset = DataSetOf(refs)) dataset->Next();
      break;
    // A list view has no cursor to move here. The counter alone is its position, and
    // ZanvoSourceText works out the item from it.
    case esListView:
      break;
    case esStringGrid:
      // The grid stays on its last row once it gets there, while the counter goes on growing. The
      // end of a string grid is therefore judged by the counter and not by Row.
      if (IExportStringGrid* grid = StringGridOf(refs); grid && grid->Row() < grid->RowCount() - 1)
        grid->SetRow(grid->Row() + 1);
      break;
    case esCustom:
      if (refs.CustomSource) refs.CustomSource->Next();
      break;
  }
  ++counter;
}

void ZanvoSourceSkip(const TZanvoSourceRefs& refs, int skip_rec_count, int& counter,
                     const std::function<void(int counter)>& on_skipped) {
  // The counter has grown by skip_rec_count when this returns, and the caller must set it back to
  // 0 before reading records. ZanvoSourceText adds the skip itself, so with 2 skipped and a
  // counter left at 2 a list view would start at item 4 instead of 2.
  for (int i = 0; i < skip_rec_count; ++i) {
    ZanvoSourceNext(refs, counter);
    if (on_skipped) on_skipped(counter);
  }
}

// Datasets and custom sources look only at their own end and ignore skip_rec_count,
// export_rec_count and counter. A loop that must stop at a record limit has to test the limit
// itself, as MeasureWidths does.
bool ZanvoSourceEof(const TZanvoSourceRefs& refs, int skip_rec_count, int export_rec_count,
                    int counter) {
  switch (refs.Kind) {
    case esDataSet:
    case esDBGrid: {
      TDataSet* dataset = DataSetOf(refs);
      return !dataset || dataset->Eof();
    }
    case esListView: {
      IExportListView* list = ListViewOf(refs);
      return !list ||
             counter >= ControlRecordCount(list->ItemCount(), skip_rec_count, export_rec_count);
    }
    case esStringGrid: {
      IExportStringGrid* grid = StringGridOf(refs);
      return !grid || counter >= ControlRecordCount(grid->RowCount() - grid->FixedRows(),
                                                    skip_rec_count, export_rec_count);
    }
    case esCustom:
      return !refs.CustomSource || refs.CustomSource->AtEnd();
  }
  return true;
}

TZanvoSourceBookmark ZanvoSourceGetBookmark(const TZanvoSourceRefs& refs) {
  TZanvoSourceBookmark bookmark;
  switch (refs.Kind) {
    case esDataSet:
    case esDBGrid:
      if (TDataSet* dataset = DataSetOf(refs)) bookmark.DataSetBookmark = dataset->GetBookmark();
      break;
    case esListView:
      // A list view without a selection reports -1, which is stored as 0, so going back to the
      // bookmark selects the first item if there is one.
      if (IExportListView* list = ListViewOf(refs))
        bookmark.Position = std::max(list->SelectedIndex(), 0);
      break;
    case esStringGrid:
      if (IExportStringGrid* grid = StringGridOf(refs)) bookmark.Position = grid->Row();
      break;
    case esCustom:
      if (refs.CustomSource) bookmark.Position = refs.CustomSource->Bookmark();
      break;
  }
  return bookmark;
}

void ZanvoSourceGotoBookmark(const TZanvoSourceRefs& refs, const TZanvoSourceBookmark& bookmark) {
  switch (refs.Kind) {
    case esDataSet:
    case esDBGrid:
      // An empty bookmark, as left by a source that had no dataset when it was taken, leaves the
      // dataset where it stands.
      if (TDataSet* dataset = DataSetOf(refs); dataset && !bookmark.DataSetBookmark.empty())
        dataset->GotoBookmark(bookmark.DataSetBookmark);
      break;
    case esListView:
      // The list may have fewer items than when the bookmark was taken. A position past the end is
      // ignored and the selection stays as it is.
      if (IExportListView* list = ListViewOf(refs); list && bookmark.Position < list->ItemCount())
        list->SelectItem(bookmark.Position);
      break;
    case esStringGrid:
      if (IExportStringGrid* grid = StringGridOf(refs)) grid->SetRow(bookmark.Position);
      break;
    case esCustom:
      if (refs.CustomSource) refs.CustomSource->GotoBookmark(bookmark.Position);
      break;
  }
}

// Here column_index is the column's position in the source (TZanvoColumn::ColumnIndex), not its
// place in the columns collection. Only list views use skip_rec_count and counter; the other kinds
// read the record they currently stand on.
std::string ZanvoSourceText(const TZanvoSourceRefs& refs, int column_index, int skip_rec_count,
                            int counter, const TZanvoFormats* formats) {
  static const TZanvoFormats default_formats;
  const TZanvoFormats& f = formats ? *formats : default_formats;
  switch (refs.Kind) {
    case esDataSet:
      if (!refs.DataSet) return {};
      return FieldText(*refs.DataSet->Fields(column_index), f);
    case esListView: {
      IExportListView* list = ListViewOf(refs);
      if (!list) return {};
      // The counter starts at 0 after the skipped records, so with 2 skipped and a counter of 3
      // the item is 5. An item out of range gives the empty text.
      const int item = counter + skip_rec_count;
      if (item < 0 || item >= list->ItemCount()) return {};
      // Column 0 is the item's caption and the sub-items start at column 1, so column 3 reads
      // sub-item 2.
      return column_index == 0 ? list->ItemCaption(item)
                               : list->ItemSubItem(item, column_index - 1);
    }
    case esDBGrid: {
      IExportDBGrid* grid = DBGridOf(refs);
      TDataSetField* field = grid ? grid->ColumnField(column_index) : nullptr;
      // Grid fields do not go through FieldText: a null gives the empty text and a boolean gives
      // its AsString text, whatever formats holds. TZanvoRow::GetExportedValue later puts
      // NullString in place of a null grid field.
      return field && !field->IsNull() ? field->AsString() : std::string();
    }
    case esStringGrid: {
      IExportStringGrid* grid = StringGridOf(refs);
      return grid ? grid->Cells(column_index, grid->Row()) : std::string();
    }
    case esCustom:
      return refs.CustomSource ? refs.CustomSource->ColumnText(column_index) : std::string();
  }
  return {};
}

// ---- Types and formatting ------------------------------------------------------------------

TZanvoColType ZanvoFieldColType(TFieldType type) {
  // Field types not listed become ectUnknown. FormatValue passes their text through as it is, and
  // SetUpColumn gives them no default format.
  switch (type) {
    case ftString:
    case ftWideString:
    case ftBlob:
    case ftMemo:
    case ftGuid:
      return ectString;
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
      return ectInteger;
    case ftLargeint:
      return ectBigint;
    case ftBoolean:
      return ectBoolean;
    case ftFloat:
    case ftBCD:
    case ftFMTBcd:
      return ectFloat;
    case ftCurrency:
      return ectCurrency;
    case ftDate:
      return ectDate;
    case ftTime:
      return ectTime;
    case ftDateTime:
    case ftTimeStamp:
      return ectDateTime;
    default:
      return ectUnknown;
  }
}

namespace {

// Reads 64 bits in both cases and then checks the 32-bit range unless wide is set: "3000000000" is
// read when wide and refused otherwise. On failure value is left untouched.
bool ReadInteger(std::string_view text, bool wide, std::int64_t& value) {
  std::int64_t read = 0;
  if (!TryStrToInt64(text, read)) return false;
  if (!wide && (read < INT32_MIN || read > INT32_MAX)) return false;
  value = read;
  return true;
}

}  // namespace

TZanvoColType GuessColType(std::string_view text, const TZanvoFormats& formats) {
  if (text.empty()) return ectString;
  // The order of the tests decides ambiguous texts. If BooleanTrue is "1", then "1" is a boolean
  // and not an integer. Integers are tried before floats because a whole number would also read as
  // a float, and date-times come last.
  if (SameText(text, formats.BooleanTrue()) || SameText(text, formats.BooleanFalse()))
    return ectBoolean;
  const TZanvoLocaleSettings& settings = formats.LocaleSettings();
  std::int64_t integer = 0;
  // An integer outside 32 bits is not reported as ectBigint; it goes on to the float test.
  if (ReadInteger(text, false, integer)) return ectInteger;
  double number = 0;
  if (ZanvoTextToFloat(text, settings, number)) return ectFloat;
  TDateTime value;
  if (ZanvoTextToDateTime(text, settings, value)) {
    std::int64_t days = 0, msec = 0;
    if (!TrySplitDateTime(value, days, msec)) return ectString;
    // The time is tested before the day, so a value with both parts zero (midnight on 30 December
    // 1899) counts as a date. A sample of 06:00 without a day has days 0 and a non-zero msec, and
    // gives ectTime.
    if (msec == 0) return ectDate;
    if (days == 0) return ectTime;
    return ectDateTime;
  }
  return ectString;
}

std::string FormatValue(std::string_view text, std::string_view format, TZanvoColType type,
                        const TZanvoLocaleSettings& settings,
                        const std::function<std::string(const std::string&)>& translate) {
  std::string result;
  switch (type) {
    case ectInteger:
    case ectBigint: {
      std::int64_t value = 0;
      // An unreadable integer is still formatted, as 0, and still goes through translate. In an
      // ectInteger column this also applies to a number beyond 32 bits, such as "3000000000".
      if (!ReadInteger(text, type == ectBigint, value)) value = 0;
      result = ZanvoFormatFloat(format, TZanvoNumber::FromInt64(value), settings);
      break;
    }
    case ectFloat:
    case ectCurrency: {
      TZanvoNumber number;
      // Returning here bypasses translate, so the caller gets a truly empty text and not a
      // translation of one. The date-time case below does the same.
      if (!ZanvoTextToNumber(text, settings, number)) return {};
      result = ZanvoFormatFloat(format, number, settings);
      break;
    }
    case ectDate:
    case ectTime:
    case ectDateTime: {
      TDateTime value;
      if (!ZanvoTextToDateTime(text, settings, value)) return {};
      result = ZanvoFormatDateTime(format, value, settings);
      if (result.empty()) return {};
      break;
    }
    default:
      result = std::string(text);
      break;
  }
  return translate ? translate(result) : result;
}

// ---- Columns ------------------------------------------------------------------------------

const TZanvoLocaleSettings& TZanvoColumns::LocaleSettings() const {
  return settings_.Formats ? settings_.Formats->LocaleSettings() : DefaultLocaleSettings();
}

void TZanvoColumns::ReadOwnerSettings() {
  // Starting from defaults keeps values of an earlier Fill from surviving when the owner no longer
  // publishes a property. The pointers read below still belong to the owner or its sources and are
  // only borrowed, so they must stay valid for as long as the settings are used.
  settings_ = TZanvoColumnSettings{};
  if (!owner_) return;
  TPersistent& owner = *owner_;
  settings_.ExportedFields = ObjectProperty<TStringList>(owner, "ExportedFields");
  settings_.UserFormats = ObjectProperty<TStringList>(owner, "UserFormats");
  settings_.ColumnsWidth = ObjectProperty<TStringList>(owner, "ColumnsWidth");
  settings_.Captions = ObjectProperty<TStringList>(owner, "Captions");
  settings_.Formats = ObjectProperty<TZanvoFormats>(owner, "Formats");
  settings_.Sources.DataSet = ObjectProperty<TDataSet>(owner, "DataSet");
  settings_.Sources.CustomSource = ObjectProperty<TzvCustomSource>(owner, "CustomSource");
  settings_.Sources.ListView = ObjectProperty<TComponent>(owner, "ListView");
  settings_.Sources.DBGrid = ObjectProperty<TComponent>(owner, "DBGrid");
  settings_.Sources.StringGrid = ObjectProperty<TComponent>(owner, "StringGrid");
  std::int64_t value = 0;
  // The range is checked before the cast, so a number outside the enumeration leaves Kind at its
  // default, esDataSet.
  if (OrdinalProperty(owner, "ExportSource", value) && value >= esDataSet && value <= esCustom)
    settings_.Sources.Kind = static_cast<TZanvoSource>(value);
  if (OrdinalProperty(owner, "OnlyVisibleFields", value)) settings_.OnlyVisibleFields = value != 0;
  if (OrdinalProperty(owner, "AutoCalcStrType", value)) settings_.AutoCalcStrType = value != 0;
  if (OrdinalProperty(owner, "CaptionRow", value)) settings_.CaptionRow = static_cast<int>(value);
  if (OrdinalProperty(owner, "SkipRecCount", value))
    settings_.SkipRecCount = static_cast<int>(value);
  if (OrdinalProperty(owner, "ExportRecCount", value))
    settings_.ExportRecCount = static_cast<int>(value);
}

// Gives the range of candidate numbers that SourcePosition accepts. A candidate is an index into
// ExportedFields when that list has entries, and a source column otherwise. Both methods must make
// this choice by the same test, or the numbers would be read against the wrong list.
int TZanvoColumns::CandidateCount() const {
  if (settings_.ExportedFields && settings_.ExportedFields->Count() > 0)
    return settings_.ExportedFields->Count();
  const TZanvoSourceRefs& refs = settings_.Sources;
  switch (refs.Kind) {
    case esDataSet:
      return refs.DataSet ? refs.DataSet->FieldCount() : 0;
    case esListView:
      return ListViewOf(refs) ? ListViewOf(refs)->ColumnCount() : 0;
    case esDBGrid:
      return DBGridOf(refs) ? DBGridOf(refs)->ColumnCount() : 0;
    case esStringGrid:
      return StringGridOf(refs) ? StringGridOf(refs)->ColCount() : 0;
    case esCustom:
      return refs.CustomSource ? refs.CustomSource->ColumnCount() : 0;
  }
  return 0;
}

// Turns a candidate into a position in the source, or -1 when it is not to be exported. Fields
// named in ExportedFields are not tested for being blobs, so naming a blob field is the way to
// export it.
int TZanvoColumns::SourcePosition(int candidate) const {
  const TZanvoSourceRefs& refs = settings_.Sources;
  const bool visible_only = settings_.OnlyVisibleFields;
  if (settings_.ExportedFields && settings_.ExportedFields->Count() > 0) {
    const std::string& name = settings_.ExportedFields->Strings(candidate);
    switch (refs.Kind) {
      case esDataSet:
        // Every field of the platform's datasets is visible.
        return refs.DataSet ? refs.DataSet->FieldByName(name).Index() : -1;
      case esListView: {
        IExportListView* list = ListViewOf(refs);
        if (!list) return -1;
        // The search runs from the right, so among equal captions the last column wins: with "A",
        // "B", "A" the name "A" gives 2.
        for (int c = list->ColumnCount() - 1; c >= 0; --c)
          if (SameText(list->ColumnCaption(c), name)) return c;
        return -1;
      }
      case esDBGrid: {
        IExportDBGrid* grid = DBGridOf(refs);
        if (!grid) return -1;
        // Also searched from the right. Hidden columns are passed over when only visible ones
        // count, so a visible column further left that shows the same field can still be found.
        for (int c = grid->ColumnCount() - 1; c >= 0; --c) {
          TDataSetField* field = grid->ColumnField(c);
          if (field && SameText(field->FieldName(), name) &&
              (grid->ColumnVisible(c) || !visible_only))
            return c;
        }
        return -1;
      }
      case esStringGrid: {
        IExportStringGrid* grid = StringGridOf(refs);
        std::int64_t position = 0;
        // String-grid columns are named by their number, so the entry "2" means column 2.
        // SetUpColumn gives the column the same kind of name, which keeps Captions, ColumnsWidth
        // and UserFormats keyed alike.
        if (!grid || !TryTextToInt64(name, position)) return -1;
        return position >= 0 && position < grid->ColCount() ? static_cast<int>(position) : -1;
      }
      case esCustom:
        return refs.CustomSource ? refs.CustomSource->Columns().IndexOf(name) : -1;
    }
    return -1;
  }
  switch (refs.Kind) {
    case esDataSet: {
      // Without a field list, blob fields are left out.
      TDataSetField* field = refs.DataSet ? refs.DataSet->Fields(candidate) : nullptr;
      return field && !field->IsBlob() ? candidate : -1;
    }
    case esDBGrid: {
      IExportDBGrid* grid = DBGridOf(refs);
      TDataSetField* field = grid ? grid->ColumnField(candidate) : nullptr;
      if (!field || field->IsBlob() || (visible_only && !grid->ColumnVisible(candidate))) return -1;
      return candidate;
    }
    default:
      return candidate;
  }
}

// Uses the source objects without null tests. That holds because Fill calls it only for columns
// whose position came from SourcePosition, and an absent source yields no such position.
void TZanvoColumns::SetUpColumn(TZanvoColumn& column) {
  const TZanvoSourceRefs& refs = settings_.Sources;
  const int c = column.ColumnIndex;
  static const TZanvoFormats default_formats;
  const TZanvoFormats& formats = settings_.Formats ? *settings_.Formats : default_formats;
  std::string caption;
  int width = 0;
  switch (refs.Kind) {
    case esDataSet: {
      const TDataSetField& field = *refs.DataSet->Fields(c);
      column.Name = field.FieldName();
      column.ColType = ZanvoFieldColType(field.DataType());
      caption = field.FieldName();
      width = DisplayWidth(field);
      break;
    }
    case esListView: {
      IExportListView* list = ListViewOf(refs);
      column.Name = list->ColumnCaption(c);
      column.ColType = ectString;
      if (settings_.AutoCalcStrType) {
        column.ColType = ectInteger;  // kept when the list has no item to look at
        // The first item alone decides the type of the whole column. If later items do not fit the
        // guessed type, FormatValue turns them into 0 or the empty text.
        if (list->ItemCount() > 0)
          column.ColType =
              GuessColType(c == 0 ? list->ItemCaption(0) : list->ItemSubItem(0, c - 1), formats);
      }
      caption = list->ColumnCaption(c);
      width = CharacterWidth(list->ColumnWidth(c), list->TextWidth("X"));
      break;
    }
    case esDBGrid: {
      IExportDBGrid* grid = DBGridOf(refs);
      const TDataSetField* field = grid->ColumnField(c);
      column.Name = field ? field->FieldName() : std::string();
      column.ColType = field ? ZanvoFieldColType(field->DataType()) : ectUnknown;
      caption = grid->ColumnTitleCaption(c);
      width = CharacterWidth(grid->ColumnWidth(c), grid->TextWidth("X"));
      break;
    }
    case esStringGrid: {
      IExportStringGrid* grid = StringGridOf(refs);
      column.Name = std::to_string(c);
      // The sample is the grid's current row, so the guessed type depends on where the grid stands
      // when Fill runs.
      column.ColType = settings_.AutoCalcStrType
                           ? GuessColType(grid->Cells(c, grid->Row()), formats)
                           : ectString;
      // A negative CaptionRow means that no row holds captions, and column 2 is then called
      // "ColNo_2".
      caption = settings_.CaptionRow < 0 ? "ColNo_" + std::to_string(c)
                                         : grid->Cells(c, settings_.CaptionRow);
      width = CharacterWidth(grid->ColWidth(c), grid->TextWidth("X"));
      break;
    }
    case esCustom: {
      const TzvCustomColumn* custom = refs.CustomSource->Columns().Items(c);
      column.Name = custom->ColumnName();
      column.ColType = custom->ColumnType();
      caption = custom->Caption();
      width = custom->Width();
      break;
    }
  }
  column.Caption =
      HasName(settings_.Captions, column.Name) ? settings_.Captions->Values(column.Name) : caption;
  // An entry in ColumnsWidth replaces the source's width even when it is smaller. One that is not
  // a number, or does not fit an int, gives 0 and does not fall back to the source's width.
  if (HasName(settings_.ColumnsWidth, column.Name)) {
    std::int64_t value = 0;
    column.Width = TryTextToInt64(settings_.ColumnsWidth->Values(column.Name), value) &&
                           value >= INT32_MIN && value <= INT32_MAX
                       ? static_cast<int>(value)
                       : 0;
  } else {
    column.Width = width;
  }
  // Without Formats the format stays empty, as it does for strings, booleans and unknown types.
  column.Format.clear();
  if (settings_.Formats) {
    switch (column.ColType) {
      case ectInteger:
      case ectBigint:
        column.Format = settings_.Formats->IntegerFormat();
        break;
      case ectFloat:
        column.Format = settings_.Formats->FloatFormat();
        break;
      case ectCurrency:
        column.Format = settings_.Formats->CurrencyFormat();
        break;
      case ectDate:
        column.Format = settings_.Formats->DateFormat();
        break;
      case ectTime:
        column.Format = settings_.Formats->TimeFormat();
        break;
      case ectDateTime:
        column.Format = settings_.Formats->DateTimeFormat();
        break;
      default:
        break;
    }
  }
  // Comes last so that a format given for one column by name wins over the default of its type. It
  // is stored for other types too, but FormatValue uses it only for numbers and date-times.
  if (HasName(settings_.UserFormats, column.Name))
    column.Format = settings_.UserFormats->Values(column.Name);
}

void TZanvoColumns::Fill() {
  Clear();
  // The settings must be read before the next step, because CandidateCount and SourcePosition work
  // on settings_ and not on the owner.
  ReadOwnerSettings();
  const int candidates = CandidateCount();
  for (int i = 0; i < candidates; ++i) {
    const int position = SourcePosition(i);
    if (position == -1) continue;
    // Positions are added in candidate order, which sets the order of the output columns. A field
    // named twice in ExportedFields gets two columns.
    Add()->ColumnIndex = position;
  }
  for (int i = 0; i < Count(); ++i) SetUpColumn(*Items(i));
}

int TZanvoColumns::IndexOfName(std::string_view name) const {
  for (int i = 0; i < Count(); ++i)
    if (SameText(Items(i)->Name, name)) return i;
  return -1;
}

void TZanvoColumns::ClearAggregates() {
  for (int i = 0; i < Count(); ++i) Items(i)->AggregateIndex = 0;
}

void TZanvoColumns::MeasureWidths() {
  // Captions are measured first, so they count even when no source is assigned and the method
  // returns early.
  for (int i = 0; i < Count(); ++i)
    Items(i)->Width = std::max(Items(i)->Width, TextLength(Items(i)->Caption));
  const TZanvoSourceRefs& refs = settings_.Sources;
  if (!ZanvoSourceAssigned(refs)) return;
  // Measuring moves the source through its records, so its place is saved here and restored at the
  // end.
  const TZanvoSourceBookmark bookmark = ZanvoSourceGetBookmark(refs);
  ZanvoSourceFirst(refs);
  int counter = 0;
  ZanvoSourceSkip(refs, settings_.SkipRecCount, counter);
  // Counting restarts at the first exported record, as ZanvoSourceText and ZanvoSourceEof expect.
  counter = 0;
  const TZanvoLocaleSettings& locale = LocaleSettings();
  // The second test is needed because ZanvoSourceEof does not apply the limit to datasets and
  // custom sources. With a limit of 5 the loop ends when the counter reaches 5; a limit of 0 reads
  // to the end.
  while (!ZanvoSourceEof(refs, settings_.SkipRecCount, settings_.ExportRecCount, counter) &&
         !(settings_.ExportRecCount != 0 && counter >= settings_.ExportRecCount)) {
    for (int i = 0; i < Count(); ++i) {
      TZanvoColumn& column = *Items(i);
      // The formatted and translated text is measured, not the raw one, because a format can make
      // a value longer: 1234567 shown as "1,234,567" needs 9 characters instead of 7.
      const std::string text =
          FormatValue(ZanvoSourceText(refs, column.ColumnIndex, settings_.SkipRecCount, counter,
                                      settings_.Formats),
                      column.Format, column.ColType, locale, TranslateText);
      column.Width = std::max(column.Width, TextLength(text));
    }
    ZanvoSourceNext(refs, counter);
    std::this_thread::yield();
  }
  ZanvoSourceGotoBookmark(refs, bookmark);
}

// ---- Row ----------------------------------------------------------------------------------

void TZanvoRow::Clear() {
  // Both lists go together, since index_ holds positions in cols_ that would otherwise point at
  // entries no longer there.
  cols_.clear();
  index_.clear();
}

void TZanvoRow::AddCol(const std::string& name, int column_index) {
  auto col = std::make_unique<TZanvoCol>();
  col->Name = Trim(name);
  col->ColumnIndex = column_index;
  // Entries are allocated singly, so their addresses stay the same while cols_ grows.
  col->Row = this;
  // Count() is read before the entry is appended and so is the new entry's position. The name goes
  // at the end of index_, which leaves the index out of order until SortIndex runs.
  index_.emplace_back(col->Name, Count());
  cols_.push_back(std::move(col));
}

void TZanvoRow::SortIndex() {
  // A stable sort keeps entries with equal names in the order they were added, so IndexOfName
  // finds the one added first.
  std::stable_sort(index_.begin(), index_.end(),
                   [](const auto& a, const auto& b) { return CompareText(a.first, b.first) < 0; });
}

// The search uses the same CompareText order as SortIndex and trims the name as AddCol does. If
// either differed, existing names could be missed.
int TZanvoRow::IndexOfName(std::string_view name) const {
  const std::string key = Trim(name);
  auto it = std::lower_bound(
      index_.begin(), index_.end(), key,
      [](const auto& entry, const std::string& k) { return CompareText(entry.first, k) < 0; });
  // When the name is missing, the search stops at the next greater one: looking for "B" among "A"
  // and "C" lands on "C", which the second comparison rejects.
  if (it == index_.end() || CompareText(it->first, key) != 0) return -1;
  return it->second;
}

// With duplicate names only the entry added first receives the value.
void TZanvoRow::SetValue(std::string_view name, const std::string& text, bool unchanged) {
  const int index = IndexOfName(name);
  if (index < 0) return;
  cols_[static_cast<size_t>(index)]->Value = text;
  cols_[static_cast<size_t>(index)]->Unchanged = unchanged;
}

std::string TZanvoRow::GetExportedValue(const TZanvoCol& col, bool formatted) const {
  static const TZanvoFormats default_formats;
  // The row's own Formats come first, then those the columns read from their owner, then the
  // built-in defaults.
  const TZanvoFormats* formats = Formats;
  if (!formats && Columns) formats = Columns->Settings().Formats;
  if (!formats) formats = &default_formats;
  const TZanvoColumn* column = nullptr;
  // Two indexes meet here: col.ColumnIndex is a place in the columns collection, while
  // column->ColumnIndex, used below, is a position in the source.
  if (Columns && col.ColumnIndex >= 0 && col.ColumnIndex < Columns->Count())
    column = Columns->Items(col.ColumnIndex);

  std::string value = col.Value;
  bool null_field = false;
  if (column) {
    // Whether the field is null is asked of the source's current record and not of the stored
    // value, so this must be called before the source moves on. List views, string grids and
    // custom sources have no null here.
    const TZanvoSourceRefs& refs = Columns->Settings().Sources;
    const TDataSetField* field = nullptr;
    if (refs.Kind == esDataSet && refs.DataSet && column->ColumnIndex < refs.DataSet->FieldCount())
      field = refs.DataSet->Fields(column->ColumnIndex);
    else if (refs.Kind == esDBGrid && DBGridOf(refs))
      field = DBGridOf(refs)->ColumnField(column->ColumnIndex);
    null_field = field && field->IsNull();
  }
  // Null is handled first, so NullString replaces even a value that was changed after reading, and
  // also when formatted is false.
  if (null_field) {
    value = Columns->TranslateText ? Columns->TranslateText(formats->NullString())
                                   : formats->NullString();
  } else if (formatted && col.Unchanged && column) {
    value = FormatValue(value, column->Format, column->ColType, formats->LocaleSettings(),
                        Columns->TranslateText);
  }
  if (!DataHook) return value;
  // The hook receives a copy that holds the displayed text, so the stored entry keeps its raw
  // value and repeated calls start from the same text.
  TZanvoCol shown = col;
  shown.Value = std::move(value);
  return DataHook(shown);
}

void TZanvoSourceReferences::RemoveSource(const TComponent* component) {
  // The tests are independent rather than chained, because one component may be set in more than
  // one reference.
  if (refs_.DataSet == component) refs_.DataSet = nullptr;
  if (refs_.CustomSource == component) refs_.CustomSource = nullptr;
  if (refs_.ListView == component) refs_.ListView = nullptr;
  if (refs_.DBGrid == component) refs_.DBGrid = nullptr;
  if (refs_.StringGrid == component) refs_.StringGrid = nullptr;
}

}  // namespace dv
