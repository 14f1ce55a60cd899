// Sheet definitions of the XLS exporter: the options of a worksheet (TXLSOptions), the per-field
// cell formats and strip styles, one worksheet's definition (TxlsSheet) with its own source,
// fields, record range, text lists and extras, and the collection of them (TxlsSheets) that
// TZanvo3XLS owns.
//
// A sheet definition also writes its worksheet's cells while TZanvo3XLS::Execute runs its sheet
// loop: Prepare (columns, row, strip and field cell formats), then the worksheet head from
// Head(), WriteHeaderRows, WriteCaptionRow (when AllowCaptions), per record ReadRecord and, for
// an accepted record, WriteDataRow; then WriteAggregateRow, WriteFooterRows and the worksheet
// tail from Tail(). The per-cell events are the exporter's and receive the sheet definition as
// Sender.
//
// Rows: header rows, caption row, data rows, aggregate row, footer rows, one after the other
// from row 0 (zero-based). Header and footer lines are split at tabs into the cells of columns
// 0 to 255; captions and data start at StartDataCol. Values are written as they came from the
// source (blanks around them kept); numbers and dates are read with the exporter's locale
// settings, and a value that does not read as its column's type is written as text; so is a
// value whose cell gets the text number format "@" (OnGetDataParams), whatever its column's
// type, as Excel keeps what is typed into such a cell.
//
// The aggregate formulas cover exactly the data rows written: from the row after the caption
// row (or the header when there are no captions) to the last data row. Without data rows the
// aggregate cells are blank.
//
// The extras (Cells, MergedCells, Hyperlinks) go to the writer's sheet tail as they are.
// Owned by the collection; not thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "export/xls_formats.h"
#include "export/xls_workbook_writer.h"
#include "export/zv_columns.h"
#include "platform/collection.h"
#include "platform/string_list.h"

namespace dv {

class TZanvo3XLS;

enum class TxlsStripType { ssNone, ssCol, ssRow };

// Page header and footer, sheet title and the seven cell formats of a worksheet.
class TXLSOptions : public TPersistent {
 public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  // Copies all properties of another TXLSOptions.
  void Assign(const TPersistent& source) override;

  const std::string& SheetTitle() const { return sheet_title_; }
  // The empty text gives "Sheet1".
  void SetSheetTitle(const std::string& title) { sheet_title_ = title.empty() ? "Sheet1" : title; }

  std::u16string PageHeader;
  std::u16string PageFooter = u"Page &P of &N";
  TxlsFormat HeaderFormat;
  TxlsFormat CaptionsFormat = BoldFormat();
  TxlsFormat DataFormat;
  TxlsFormat AggregateFormat;
  TxlsFormat FooterFormat;
  TxlsFormat HyperlinkFormat = LinkFormat();
  // What a new note's Format starts as.
  TxlsNoteFormat NoteFormat;

 private:
  static TxlsFormat BoldFormat();
  static TxlsFormat LinkFormat();
  std::string sheet_title_ = "Sheet 1";
};

// Per-field cell formats with their aggregates.
class TxlsFieldFormats : public TPersistent {
 public:
  // From another TxlsFieldFormats: a copy of its formats. From a TStringList: one default
  // format per line, in order, its FieldName the line (the formats held before are dropped).
  void Assign(const TPersistent& source) override;
  TxlsFieldFormat& Add() { return items_.emplace_back(); }
  int Count() const { return static_cast<int>(items_.size()); }
  TxlsFieldFormat& Items(int index) { return items_.at(index); }
  const TxlsFieldFormat& Items(int index) const { return items_.at(index); }
  void Clear() { items_.clear(); }
  // The position of the first format whose FieldName equals name ignoring case; -1 when none.
  int IndexOfField(std::u16string_view name) const;

 private:
  std::vector<TxlsFieldFormat> items_;
};

// The hyperlinks of a sheet definition or of the exporter. A new link starts with a copy of its
// owner's Options.HyperlinkFormat (blue, single underline unless changed). Assigning one
// collection to another copies the links and keeps the target's owner; a copy made by
// construction has no owner (its new links start with the default format).
class TxlsHyperlinks {
 public:
  explicit TxlsHyperlinks(const TxlsFormat* owner_format = nullptr) : owner_format_(owner_format) {}
  TxlsHyperlinks(const TxlsHyperlinks& other) : items_(other.items_) {}
  TxlsHyperlinks& operator=(const TxlsHyperlinks& other) {
    items_ = other.items_;
    return *this;
  }
  TxlsHyperlink& Add();
  const std::vector<TxlsHyperlink>& Items() const { return items_; }
  TxlsHyperlink& operator[](std::size_t index) { return items_.at(index); }
  std::size_t Count() const { return items_.size(); }
  void Clear() { items_.clear(); }

 private:
  const TxlsFormat* owner_format_ = nullptr;
  std::vector<TxlsHyperlink> items_;
};

// Alternating cell formats (strip styles).
class TxlsFormats : public TPersistent {
 public:
  void Assign(const TPersistent& source) override;
  TxlsFormat& Add() { return items_.emplace_back(); }
  int Count() const { return static_cast<int>(items_.size()); }
  TxlsFormat& Items(int index) { return items_.at(index); }
  const TxlsFormat& Items(int index) const { return items_.at(index); }
  void Clear() { items_.clear(); }

 private:
  std::vector<TxlsFormat> items_;
};

class TxlsSheet : public TCollectionItem, public TZanvoSourceReferences {
 public:
  TxlsSheet();
  ~TxlsSheet() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  // Copies everything but Exported, Tag, DefRowHeight and DefColWidth.
  void Assign(const TPersistent& source) override;

  std::u16string Title;
  bool Exported = true;
  int Tag = 0;
  TZanvoSource ExportSource = TZanvoSource::esDataSet;
  TStringList ExportedFields, Header, Captions, Footer, UserFormats, ColumnsWidth;
  TZanvoFormats Formats;
  bool AllowCaptions = true;
  bool GoToFirstRecord = true;
  int ExportRecCount = 0;
  int SkipRecCount = 0;
  bool CurrentRecordOnly = false;
  bool OnlyVisibleFields = true;
  bool AutoCalcStrType = false;
  int CaptionRow = -1;
  std::uint16_t HeaderRows = 0;
  std::uint16_t FooterRows = 0;
  std::uint8_t StartDataCol = 0;
  bool AutoCalcColWidth = false;
  double DefRowHeight = 12.75;
  int DefColWidth = 8;
  TXLSOptions Options;
  TxlsFieldFormats FieldFormats;
  TxlsFormats StripStyles;
  TxlsStripType StripType = TxlsStripType::ssNone;
  TxlsHyperlinks Hyperlinks{&Options.HyperlinkFormat};
  std::vector<TxlsCell> Cells;
  std::vector<TxlsMergedCells> MergedCells;
  // The sheet's drawing: cell notes, images of the exporter's Pictures (by name), charts over
  // the exported columns, and the sheet background.
  TxlsNotes Notes{&Options.NoteFormat};
  std::vector<TxlsChart> Charts;
  TxlsImages Images;
  TxlsGraphic Background;

  TZanvoSourceRefs SourceRefs() const { return SourceRefsOf(ExportSource); }

  TZanvoColumns& Columns() { return columns_; }
  TZanvoRow& Row() { return row_; }
  int CurrentRow() const { return current_row_; }
  int RecordCounter = 0;
  int ColumnEnd = 0;

  // ---- Writing the worksheet (TZanvo3XLS's sheet loop)
  void Prepare(TZanvo3XLS& exporter, TxlsWorkbookWriter& writer, int sheet_index);
  TxlsSheetHead Head() const;
  TxlsSheetTail Tail() const;
  void WriteHeaderRows();
  void WriteCaptionRow();
  // Reads the current record of the source into the row, unformatted.
  void ReadRecord();
  void WriteDataRow();
  void WriteAggregateRow();
  void WriteFooterRows();

 private:
  // The exporter that owns the collection, when there is one: told about the sources.
  TComponent* SourceWatcher() const override;
  void WriteTextRows(const TStringList& lines, int row_count, TxlsFormat& format, bool header);
  void WriteBeforeData();
  // The cell format of data column i; as_text: its number format is the text format "@", so
  // the value is written as text whatever the column's type.
  std::uint16_t DataCellFormat(int i, bool& as_text);
  // The format and number-format text of a registered XF; Options.DataFormat and "General"
  // for the default XF.
  TxlsFormat FormatOfXf(std::uint16_t xf, std::string& format_text);
  void WriteDataCell(int i, std::u16string& s, std::uint16_t xf, bool as_text);
  void UpdateHeight(std::uint16_t xf);

  TZanvoColumns columns_{this};
  TZanvoRow row_;
  int current_row_ = 0;
  int first_data_row_ = 0;
  bool has_images_ = false;
  TZanvo3XLS* exporter_ = nullptr;
  TxlsWorkbookWriter* writer_ = nullptr;
  int sheet_index_ = 0;
};

class TxlsSheets : public TOwnedCollection<TxlsSheet> {
 public:
  explicit TxlsSheets(TComponent* owner) : owner_(owner) {}
  TComponent* Owner() const { return owner_; }
  // A new definition titled "Sheet %d" with the number of definitions once it is added.
  TxlsSheet* Add();

 private:
  TComponent* owner_;
};

}  // namespace dv
