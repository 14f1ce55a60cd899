// The columns an export writes, the row object that holds one record's values, and the
// operations on the five kinds of export source.
//
// Calling order: an export component (or an XLS sheet definition) owns a TZanvoColumns whose
// owner is itself; Fill() reads the owner's published properties by name ("ExportedFields",
// "ExportSource", "DataSet", "CustomSource", "ListView", "DBGrid", "StringGrid",
// "OnlyVisibleFields", "Formats", "AutoCalcStrType", "CaptionRow", "UserFormats",
// "ColumnsWidth", "Captions", "SkipRecCount", "ExportRecCount"; a property the owner does not
// publish leaves its setting empty) and builds one column per exported field. The owner then
// builds its row: Clear, AddCol per column, SortIndex. Per record the export moves the source
// with the ZanvoSource* operations and stores each column's text in the row with SetValue,
// as read: values are never trimmed, so that whitespace differences show in the output.
//
// Sources: a TDataSet, a TzvCustomSource, or one of the three controls of the front end. The
// controls are reached through interfaces (IExportListView, IExportDBGrid, IExportStringGrid)
// that the front end's adapter components implement; the source references hold them as
// TComponent so that a destroyed control clears the reference. A reference whose object does
// not implement the interface counts as not assigned.
//
// Fields of the platform's datasets have no visibility, display label or display width of
// their own: every field counts as visible, its caption is its name and its width the usual
// display width of its type (string fields: their size).
//
// Everything runs in the thread of the export; the columns and the row do not own the sources.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "export/zv_custom_source.h"
#include "export/zv_value_formats.h"
#include "platform/collection.h"
#include "platform/dataset.h"
#include "platform/persistent.h"

namespace dv {

class TStringList;

// The kind of source an export reads. A plain enumeration: members may be named alone or
// through the type.
enum TZanvoSource : std::uint8_t { esDataSet, esListView, esDBGrid, esStringGrid, esCustom };

// ---- The front end's controls -----------------------------------------------------------------

// A list view: columns with captions and pixel widths, items with a caption (column 0) and
// sub-items (columns 1 onward).
class IExportListView {
 public:
  virtual ~IExportListView() = default;
  virtual int ColumnCount() const = 0;
  virtual std::string ColumnCaption(int column) const = 0;
  virtual int ColumnWidth(int column) const = 0;  // pixels
  virtual int ItemCount() const = 0;
  virtual std::string ItemCaption(int item) const = 0;
  // Empty when the item has fewer sub-items.
  virtual std::string ItemSubItem(int item, int sub_item) const = 0;
  // -1 when no item is selected.
  virtual int SelectedIndex() const = 0;
  virtual void SelectItem(int item) = 0;
  virtual void BeginUpdate() = 0;
  virtual void EndUpdate() = 0;
  // The width in pixels of text on the control's canvas; 0 when it has none (a character then
  // counts 8 pixels).
  virtual int TextWidth(std::string_view text) const = 0;
};

// A grid over a dataset: columns that show fields.
class IExportDBGrid {
 public:
  virtual ~IExportDBGrid() = default;
  // Its data source's dataset; nullptr when it has no data source or that has no dataset.
  virtual TDataSet* DataSet() const = 0;
  virtual int ColumnCount() const = 0;
  // nullptr when the column shows no field.
  virtual TDataSetField* ColumnField(int column) const = 0;
  virtual bool ColumnVisible(int column) const = 0;
  virtual std::string ColumnTitleCaption(int column) const = 0;
  virtual int ColumnWidth(int column) const = 0;  // pixels
  virtual int TextWidth(std::string_view text) const = 0;
};

// A grid of texts with fixed rows on top and a current row.
class IExportStringGrid {
 public:
  virtual ~IExportStringGrid() = default;
  virtual int ColCount() const = 0;
  virtual int RowCount() const = 0;
  virtual int FixedRows() const = 0;
  virtual int Row() const = 0;
  virtual void SetRow(int row) = 0;
  virtual std::string Cells(int column, int row) const = 0;
  virtual int ColWidth(int column) const = 0;  // pixels
  virtual int TextWidth(std::string_view text) const = 0;
};

// ---- Source operations --------------------------------------------------------------------------

// The five source references of an exporter or a sheet definition, and which one is read.
struct TZanvoSourceRefs {
  TZanvoSource Kind = esDataSet;
  TDataSet* DataSet = nullptr;
  TzvCustomSource* CustomSource = nullptr;
  TComponent* ListView = nullptr;
  TComponent* DBGrid = nullptr;
  TComponent* StringGrid = nullptr;
};

// The five source references of an exporter or of a sheet definition. Setting one has the
// watching component (the exporter) told when the referenced component goes, so that it can
// clear the reference (RemoveSource).
class TZanvoSourceReferences {
 public:
  TDataSet* DataSet() const { return refs_.DataSet; }
  void SetDataSet(TDataSet* value) { Watch(refs_.DataSet, value); }
  TzvCustomSource* CustomSource() const { return refs_.CustomSource; }
  void SetCustomSource(TzvCustomSource* value) { Watch(refs_.CustomSource, value); }
  TComponent* ListView() const { return refs_.ListView; }
  void SetListView(TComponent* value) { Watch(refs_.ListView, value); }
  TComponent* DBGrid() const { return refs_.DBGrid; }
  void SetDBGrid(TComponent* value) { Watch(refs_.DBGrid, value); }
  TComponent* StringGrid() const { return refs_.StringGrid; }
  void SetStringGrid(TComponent* value) { Watch(refs_.StringGrid, value); }
  // Clears every reference to component.
  void RemoveSource(const TComponent* component);

 protected:
  TZanvoSourceReferences() = default;
  TZanvoSourceReferences(const TZanvoSourceReferences&) = default;
  TZanvoSourceReferences& operator=(const TZanvoSourceReferences&) = default;
  virtual ~TZanvoSourceReferences() = default;
  // The component told about referenced components; nullptr: none.
  virtual TComponent* SourceWatcher() const = 0;
  // The references with the source kind.
  TZanvoSourceRefs SourceRefsOf(TZanvoSource kind) const {
    TZanvoSourceRefs refs = refs_;
    refs.Kind = kind;
    return refs;
  }

 private:
  template <class T>
  void Watch(T*& field, T* value) {
    field = value;
    if (value && SourceWatcher()) SourceWatcher()->FreeNotification(value);
  }
  TZanvoSourceRefs refs_;
};

// Publishes the five source references (DataSet, CustomSource, ListView, DBGrid, StringGrid) of
// a class that holds them on its class information.
template <class C>
TClassInfoBuilder<C>& PublishSourceReferences(TClassInfoBuilder<C>& builder) {
  return builder
      .ObjectAccessor(
          "DataSet", [](C& o) -> TObject* { return o.DataSet(); }, "TDataSet")
      .ObjectAccessor(
          "CustomSource", [](C& o) -> TObject* { return o.CustomSource(); }, "TzvCustomSource")
      .ObjectAccessor(
          "ListView", [](C& o) -> TObject* { return o.ListView(); }, "TListView")
      .ObjectAccessor(
          "DBGrid", [](C& o) -> TObject* { return o.DBGrid(); }, "TDBGrid")
      .ObjectAccessor(
          "StringGrid", [](C& o) -> TObject* { return o.StringGrid(); }, "TStringGrid");
}

// A position in a source to come back to.
struct TZanvoSourceBookmark {
  TBookmark DataSetBookmark;
  int Position = 0;
};

// The record counter passed in is the loop's: 0 at the first exported record.
//
// The reference for Kind is there (for a grid: the grid and its dataset).
bool ZanvoSourceAssigned(const TZanvoSourceRefs& refs);
// A dataset (also a grid's) is open; the other kinds always are.
bool ZanvoSourceActive(const TZanvoSourceRefs& refs);
// No record. A custom source cannot tell before its first record and answers true.
bool ZanvoSourceEmpty(const TZanvoSourceRefs& refs);
// Suspends and resumes the display updates of the source's controls.
void ZanvoSourceDisableControls(const TZanvoSourceRefs& refs);
void ZanvoSourceEnableControls(const TZanvoSourceRefs& refs);
// To the first record. An empty list view selects nothing.
void ZanvoSourceFirst(const TZanvoSourceRefs& refs);
// To the next record; counter grows by one for every kind.
void ZanvoSourceNext(const TZanvoSourceRefs& refs, int& counter);
// Passes over skip_rec_count records with ZanvoSourceNext, calling on_skipped with the counter
// after each.
void ZanvoSourceSkip(const TZanvoSourceRefs& refs, int skip_rec_count, int& counter,
                     const std::function<void(int counter)>& on_skipped = {});
// No further record: the dataset's end flag, the custom source's end test, or, for a list view
// and a string grid, counter reaching the number of records they export (their rows less
// skip_rec_count, at most export_rec_count when that is 1 or more, never below 0).
bool ZanvoSourceEof(const TZanvoSourceRefs& refs, int skip_rec_count, int export_rec_count,
                    int counter);
TZanvoSourceBookmark ZanvoSourceGetBookmark(const TZanvoSourceRefs& refs);
void ZanvoSourceGotoBookmark(const TZanvoSourceRefs& refs, const TZanvoSourceBookmark& bookmark);
// The text of the source's column column_index in the current record, unformatted and
// untrimmed. A dataset field gives its text, NullString of formats when it is null or holds
// bytes, and BooleanTrue or BooleanFalse when it is a boolean field (null: false); without
// formats their defaults apply.
std::string ZanvoSourceText(const TZanvoSourceRefs& refs, int column_index, int skip_rec_count,
                            int counter, const TZanvoFormats* formats = nullptr);

// The column type of a dataset field type.
TZanvoColType ZanvoFieldColType(TFieldType type);
// The type a sample text suggests (list views and string grids with AutoCalcStrType): empty:
// string; BooleanTrue or BooleanFalse ignoring case: boolean; a 32-bit integer; a number:
// float; a date-time: date (no time of day), time (on 30 December 1899) or date-time; else
// string.
TZanvoColType GuessColType(std::string_view text, const TZanvoFormats& formats);

// The text of a value as text output shows it: integers read as 32-bit (ectInteger) or 64-bit
// (ectBigint) integers (no integer: 0) and formatted with format, numbers (ectFloat,
// ectCurrency) and date-times read and formatted likewise; anything else as it is. Every
// result goes through translate (when set). A text that does not read as its number or
// date-time gives the empty text.
std::string FormatValue(std::string_view text, std::string_view format, TZanvoColType type,
                        const TZanvoLocaleSettings& settings,
                        const std::function<std::string(const std::string&)>& translate = {});

// ---- Columns ------------------------------------------------------------------------------------

class TZanvoColumn : public TCollectionItem {
 public:
  // The position of the field, list-view column, grid column, string-grid column or custom
  // column in the source.
  int ColumnIndex = 0;
  TZanvoColType ColType = ectUnknown;
  std::string Name;
  std::string Caption;
  int Width = 0;  // characters
  std::string Format;
  // Set by the sheet writer: 1 + the index of the column's aggregate field format; 0 for none.
  int AggregateIndex = 0;
};

// The owner's settings as Fill last read them.
struct TZanvoColumnSettings {
  const TStringList* ExportedFields = nullptr;
  TZanvoSourceRefs Sources;
  bool OnlyVisibleFields = false;
  const TZanvoFormats* Formats = nullptr;
  bool AutoCalcStrType = false;
  int CaptionRow = -1;
  const TStringList* UserFormats = nullptr;
  const TStringList* ColumnsWidth = nullptr;
  const TStringList* Captions = nullptr;
  int SkipRecCount = 0;
  int ExportRecCount = 0;
};

class TZanvoColumns : public TOwnedCollection<TZanvoColumn> {
 public:
  // owner: the object whose published properties configure the columns; not owned.
  explicit TZanvoColumns(TPersistent* owner) : owner_(owner) {}

  TPersistent* Owner() const { return owner_; }
  // Clears the columns, reads the owner's settings and adds the exported columns. A name in
  // ExportedFields that a dataset does not have raises the dataset's error.
  void Fill();
  // The first column named name ignoring case; -1 when none.
  int IndexOfName(std::string_view name) const;
  void ClearAggregates();
  const TZanvoColumnSettings& Settings() const { return settings_; }
  // The locale settings of the owner's Formats (the defaults without one).
  const TZanvoLocaleSettings& LocaleSettings() const;

  // Raises every column's Width to the length of its caption and of its formatted texts over
  // the records the export would write (from the first, after SkipRecCount, at most
  // ExportRecCount), then returns the source to where it stood.
  void MeasureWidths();

  // The owner component's text conversion (its TranslateText); none: texts as they are.
  std::function<std::string(const std::string&)> TranslateText;

 private:
  void ReadOwnerSettings();
  int CandidateCount() const;
  int SourcePosition(int candidate) const;
  void SetUpColumn(TZanvoColumn& column);

  TPersistent* owner_;
  TZanvoColumnSettings settings_;
};

// ---- Row
// ------------------------------------------------------------------------------------------

class TZanvoRow;

// One value of the row.
class TZanvoCol {
 public:
  std::string Name;  // the column's name, trimmed of characters below 33
  std::string Value;
  int ColumnIndex = 0;  // the position of its column in the collection
  // The value came from the source as read and may still be formatted.
  bool Unchanged = false;
  TZanvoRow* Row = nullptr;
};

// The entries point back at their row, so a row stays where it was made.
class TZanvoRow {
 public:
  TZanvoRow() = default;
  TZanvoRow(const TZanvoRow&) = delete;
  TZanvoRow& operator=(const TZanvoRow&) = delete;

  void Clear();
  void AddCol(const std::string& name, int column_index);
  // Sorts the name index; call once after the entries are added.
  void SortIndex();
  // Stores text (as it is) in the entry named name (ignoring case and surrounding characters
  // below 33); nothing when no entry has that name.
  void SetValue(std::string_view name, const std::string& text, bool unchanged);
  // The entry named name, as SetValue finds it; -1 when none.
  int IndexOfName(std::string_view name) const;
  int Count() const { return static_cast<int>(cols_.size()); }
  TZanvoCol& Items(int index) { return *cols_.at(static_cast<size_t>(index)); }
  const TZanvoCol& Items(int index) const { return *cols_.at(static_cast<size_t>(index)); }

  // The value the text output shows for an entry: a null dataset or grid field gives
  // NullString (through the columns' TranslateText); else, with formatted set and the entry
  // Unchanged, FormatValue of the value with its column's Format and ColType; else the value.
  // With a data hook, the hook gives the result for a copy of the entry holding that value.
  std::string GetExportedValue(const TZanvoCol& col, bool formatted) const;

  // The columns the entries belong to, the formats in force and the data hook (the export
  // component's GetColData); the owner sets them.
  const TZanvoColumns* Columns = nullptr;
  const TZanvoFormats* Formats = nullptr;
  std::function<std::string(const TZanvoCol&)> DataHook;

 private:
  std::vector<std::unique_ptr<TZanvoCol>> cols_;
  std::vector<std::pair<std::string, int>> index_;  // names and entry positions, sorted
};

}  // namespace dv
