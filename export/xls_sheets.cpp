/*
 * Writes one worksheet's rows into the workbook and holds the settings that shape them. Prepare
 * must run first: it stores the exporter and writer the writing methods use, rebuilds the columns,
 * registers formats and resets the row position. Header, caption, data, aggregate and footer rows
 * are then written at current_row_, each method leaving it below what it wrote. A record travels
 * from ReadRecord into row_, and WriteDataRow passes each value through the export events,
 * DataCellFormat and WriteDataCell. first_data_row_ remembers where the data began, for the
 * aggregate formulas. The remaining classes hold options, formats and links, with their copying
 * and published properties.
 */
#include "export/xls_sheets.h"

#include <cctype>

#include "export/xls_workbook_writer.h"
#include "export/zanvo_export.h"
#include "platform/text_conv.h"

namespace dv {

namespace {

// A workbook time format whose hours count on past a day ("hh:mm" -> "[hh]:mm"), for a duration
// of a day or more: the first run of hour letters outside quotes is bracketed, unless hours are
// bracketed already. A format without hours gives "[h]:mm:ss".
std::u16string ElapsedHoursFormat(std::u16string_view format) {
  std::u16string out;
  // Set once hours are bracketed, by the format itself or by this loop; later hour letters are
  // then copied unchanged. Still false at the end, it means that no hours were found.
  bool elapsed = false;
  for (std::size_t i = 0; i < format.size();) {
    const char16_t c = format[i];
    if (c == u'"' || c == u'[') {
      const std::size_t end = format.find(c == u'"' ? u'"' : u']', i + 1);
      // Quoted text and bracketed sections are copied whole, so an h inside quotes is not taken
      // for hours. One that is never closed runs to the end of the format.
      const std::size_t next = end == std::u16string_view::npos ? format.size() : end + 1;
      const std::u16string_view piece = format.substr(i, next - i);
      if (c == u'[' && (piece.find(u'h') != piece.npos || piece.find(u'H') != piece.npos))
        elapsed = true;
      out += piece;
      i = next;
    } else if (c == u'\\' && i + 1 < format.size()) {
      // A backslash makes the next character literal, so both are copied together and an escaped h
      // is not bracketed.
      out += format.substr(i, 2);
      i += 2;
    } else if (!elapsed && (c == u'h' || c == u'H')) {
      // The run ends where the letter or its case changes, and its length is kept: "hh:mm" gives
      // "[hh]:mm" and "h:mm" gives "[h]:mm".
      std::size_t end = i;
      while (end < format.size() && format[end] == c) ++end;
      out += u'[';
      out += format.substr(i, end - i);
      out += u']';
      elapsed = true;
      i = end;
    } else {
      out += c;
      ++i;
    }
  }
  // Without hours the whole format is replaced, not extended: "mm:ss" comes back as "[h]:mm:ss",
  // and any literal text in it is dropped.
  return elapsed ? out : u"[h]:mm:ss";
}

const TEnumInfo& SheetsZanvoSourceInfo() {
  // A function-local static is built on first use, so the property table below can ask for it at
  // any point of program start-up.
  static const TEnumInfo info{
      "TZanvoSource", {"esDataSet", "esListView", "esDBGrid", "esStringGrid", "esCustom"}, 0};
  return info;
}

}  // namespace

// ---- TxlsHyperlinks -------------------------------------------------------------------------

TxlsHyperlink& TxlsHyperlinks::Add() {
  TxlsHyperlink& link = items_.emplace_back();
  // The owner's format is applied at the moment of adding. Without an owner format the link keeps
  // the one it was constructed with.
  if (owner_format_) link.Format = *owner_format_;
  return link;
}

// ---- TXLSOptions ------------------------------------------------------------------------------

TxlsFormat TXLSOptions::BoldFormat() {
  TxlsFormat format;
  format.Font.Style.Include(TxlsFontStyle::xfsBold);
  return format;
}

TxlsFormat TXLSOptions::LinkFormat() {
  TxlsFormat format;
  format.Font.Color = TxlsColor::clrBlue;
  format.Font.Underline = TxlsFontUnderline::fulSingle;
  return format;
}

// SheetTitle is published through its getter and setter, so a value set through the property table
// takes the same path as a direct SetSheetTitle call.
const TClassInfo& TXLSOptions::StaticClassInfo() {
  static const TClassInfo info =
      TClassInfoBuilder<TXLSOptions>("TXLSOptions", &TPersistent::StaticClassInfo())
          .WideString("PageHeader", &TXLSOptions::PageHeader)
          .WideString("PageFooter", &TXLSOptions::PageFooter)
          .StringAccessor(
              "SheetTitle", [](TXLSOptions& o) { return o.SheetTitle(); },
              [](TXLSOptions& o, const std::string& v) { o.SetSheetTitle(v); })
          .Build();
  return info;
}

// Copies member by member, so a new option needs its own line here. A source of another type is
// left to TPersistent::Assign.
void TXLSOptions::Assign(const TPersistent& source) {
  auto* other = dynamic_cast<const TXLSOptions*>(&source);
  if (!other) return TPersistent::Assign(source);
  PageHeader = other->PageHeader;
  PageFooter = other->PageFooter;
  sheet_title_ = other->sheet_title_;
  HeaderFormat = other->HeaderFormat;
  CaptionsFormat = other->CaptionsFormat;
  DataFormat = other->DataFormat;
  AggregateFormat = other->AggregateFormat;
  FooterFormat = other->FooterFormat;
  HyperlinkFormat = other->HyperlinkFormat;
  NoteFormat = other->NoteFormat;
}

// ---- Format collections -----------------------------------------------------------------------

void TxlsFieldFormats::Assign(const TPersistent& source) {
  // A string list is accepted as a list of field names: each line becomes a format with default
  // settings and that FieldName, in the same order, blank and repeated lines included. The list is
  // built aside and then replaces all earlier formats.
  if (auto* names = dynamic_cast<const TStringList*>(&source)) {
    std::vector<TxlsFieldFormat> formats(static_cast<std::size_t>(names->Count()));
    for (int i = 0; i < names->Count(); ++i) formats[i].FieldName = Utf8ToUtf16(names->Strings(i));
    items_ = std::move(formats);
    return;
  }
  auto* other = dynamic_cast<const TxlsFieldFormats*>(&source);
  if (!other) return TPersistent::Assign(source);
  items_ = other->items_;
}

// Linear search with SameText; where a field is listed twice the first entry wins. Returns -1 when
// the field has no format, which Prepare takes as a cue to use the column's number format alone.
int TxlsFieldFormats::IndexOfField(std::u16string_view name) const {
  for (int i = 0; i < Count(); ++i)
    if (SameText(items_[i].FieldName, name)) return i;
  return -1;
}

void TxlsFormats::Assign(const TPersistent& source) {
  auto* other = dynamic_cast<const TxlsFormats*>(&source);
  if (!other) return TPersistent::Assign(source);
  items_ = other->items_;
}

// ---- TxlsSheet ----------------------------------------------------------------------------------

TxlsSheet::TxlsSheet() = default;
TxlsSheet::~TxlsSheet() = default;

// PublishSourceReferences receives the builder after ExportSource and returns it for the rest of
// the chain, so what it adds falls between ExportSource and ExportedFields.
const TClassInfo& TxlsSheet::StaticClassInfo() {
  static const TClassInfo info =
      PublishSourceReferences(
          TClassInfoBuilder<TxlsSheet>("TxlsSheet", &TPersistent::StaticClassInfo())
              .WideString("Title", &TxlsSheet::Title)
              .Boolean("Exported", &TxlsSheet::Exported)
              .Integer("Tag", &TxlsSheet::Tag)
              .Enum("ExportSource", &TxlsSheet::ExportSource, SheetsZanvoSourceInfo()))
          .Object("ExportedFields", &TxlsSheet::ExportedFields, "TStrings")
          .Object("Header", &TxlsSheet::Header, "TStrings")
          .Object("Captions", &TxlsSheet::Captions, "TStrings")
          .Object("Footer", &TxlsSheet::Footer, "TStrings")
          .Object("Formats", &TxlsSheet::Formats, "TZanvoFormats")
          .Object("UserFormats", &TxlsSheet::UserFormats, "TStrings")
          .Object("ColumnsWidth", &TxlsSheet::ColumnsWidth, "TStrings")
          .Boolean("AllowCaptions", &TxlsSheet::AllowCaptions)
          .Boolean("GoToFirstRecord", &TxlsSheet::GoToFirstRecord)
          .Integer("ExportRecCount", &TxlsSheet::ExportRecCount)
          .Integer("SkipRecCount", &TxlsSheet::SkipRecCount)
          .Boolean("CurrentRecordOnly", &TxlsSheet::CurrentRecordOnly)
          .Boolean("OnlyVisibleFields", &TxlsSheet::OnlyVisibleFields)
          .Boolean("AutoCalcStrType", &TxlsSheet::AutoCalcStrType)
          .Integer("CaptionRow", &TxlsSheet::CaptionRow)
          .Integer("HeaderRows", &TxlsSheet::HeaderRows)
          .Integer("FooterRows", &TxlsSheet::FooterRows)
          .Integer("StartDataCol", &TxlsSheet::StartDataCol)
          .Boolean("AutoCalcColWidth", &TxlsSheet::AutoCalcColWidth)
          .Float("DefRowHeight", &TxlsSheet::DefRowHeight)
          .Integer("DefColWidth", &TxlsSheet::DefColWidth)
          .Object("Options", &TxlsSheet::Options, "TXLSOptions")
          .Build();
  return info;
}

// Copies settings only, one by one, so a setting added to the class is not carried over until it
// has a line here. The state of a run (exporter, writer, row position, columns) stays the target's
// own until its next Prepare.
void TxlsSheet::Assign(const TPersistent& source) {
  auto* o = dynamic_cast<const TxlsSheet*>(&source);
  if (!o) return TPersistent::Assign(source);
  AutoCalcColWidth = o->AutoCalcColWidth;
  Title = o->Title;
  Options.Assign(o->Options);
  FieldFormats.Assign(o->FieldFormats);
  StripStyles.Assign(o->StripStyles);
  StripType = o->StripType;
  Hyperlinks = o->Hyperlinks;
  Cells = o->Cells;
  MergedCells = o->MergedCells;
  ExportSource = o->ExportSource;
  // The sources go through their setters instead of plain assignment, so whatever a setter does on
  // a change of source happens for a copied sheet too.
  SetDataSet(o->DataSet());
  SetCustomSource(o->CustomSource());
  SetListView(o->ListView());
  SetDBGrid(o->DBGrid());
  SetStringGrid(o->StringGrid());
  ExportedFields.Assign(o->ExportedFields);
  HeaderRows = o->HeaderRows;
  StartDataCol = o->StartDataCol;
  FooterRows = o->FooterRows;
  Header.Assign(o->Header);
  Captions.Assign(o->Captions);
  Footer.Assign(o->Footer);
  Formats.Assign(o->Formats);
  UserFormats.Assign(o->UserFormats);
  ColumnsWidth.Assign(o->ColumnsWidth);
  AllowCaptions = o->AllowCaptions;
  GoToFirstRecord = o->GoToFirstRecord;
  ExportRecCount = o->ExportRecCount;
  SkipRecCount = o->SkipRecCount;
  CurrentRecordOnly = o->CurrentRecordOnly;
  OnlyVisibleFields = o->OnlyVisibleFields;
  AutoCalcStrType = o->AutoCalcStrType;
  CaptionRow = o->CaptionRow;
}

// The component that owns the sheet's collection, or null for a sheet that is not in a TxlsSheets
// collection.
TComponent* TxlsSheet::SourceWatcher() const {
  auto* sheets = dynamic_cast<TxlsSheets*>(Collection());
  return sheets ? sheets->Owner() : nullptr;
}

// Starts a run of this sheet. The exporter and writer are kept as plain pointers, not owned, so
// both must outlive the writing calls. Calling it again begins afresh at row 0 with newly filled
// columns. The writer's drawing group must already hold its pictures, as has_images_ is decided
// here.
void TxlsSheet::Prepare(TZanvo3XLS& exporter, TxlsWorkbookWriter& writer, int sheet_index) {
  exporter_ = &exporter;
  writer_ = &writer;
  sheet_index_ = sheet_index;
  current_row_ = 0;
  first_data_row_ = 0;
  RecordCounter = 0;
  ColumnEnd = 0;
  columns_.Fill();
  row_.Clear();
  // row_ gets its entries in column order. WriteDataRow depends on this: it uses one index for
  // both the value in row_ and the column in columns_.
  for (int c = 0; c < columns_.Count(); ++c) row_.AddCol(columns_.Items(c)->Name, c);
  row_.SortIndex();

  TxlsFormatTables& tables = writer.FormatTables();
  auto number_format = [](const TZanvoColumn* column) {
    return column->Format.empty() ? std::u16string(u"General") : Utf8ToUtf16(column->Format);
  };
  const int styles = StripStyles.Count();
  // Column strips repeat across the sheet: with 3 styles, column 4 takes style 4 % 3 = 1. The
  // number format still comes from the column, so every column is registered separately, even
  // where styles repeat.
  if (styles > 0 && StripType == TxlsStripType::ssCol) {
    for (int c = 0; c < columns_.Count(); ++c)
      tables.AddColRowFormat(sheet_index, c,
                             writer.RegisterCellFormat(StripStyles.Items(c % styles),
                                                       number_format(columns_.Items(c))));
  } else if (styles > 0 && StripType == TxlsStripType::ssRow) {
    // Row strips need one format per style and column, since each column has its own number
    // format. Both are packed into one key, s * 1000 + c: style 2, column 5 is 2005.
    // DataCellFormat builds the same key, so the two must change together, and column indexes must
    // stay below 1000 for keys to be unique.
    for (int s = 0; s < styles; ++s)
      for (int c = 0; c < columns_.Count(); ++c)
        tables.AddColRowFormat(
            sheet_index, s * 1000 + c,
            writer.RegisterCellFormat(StripStyles.Items(s), number_format(columns_.Items(c))));
  }
  // Field formats are registered only when no strips are in use. A strip type without any styles
  // counts as no strips.
  if (StripType == TxlsStripType::ssNone || styles == 0) {
    for (int c = 0; c < columns_.Count(); ++c) {
      const TZanvoColumn* column = columns_.Items(c);
      const std::u16string name = Utf8ToUtf16(column->Name);
      const int k = FieldFormats.IndexOfField(name);
      const std::uint16_t xf =
          k >= 0 ? writer.RegisterCellFormat(FieldFormats.Items(k), number_format(column))
                 : tables.RegisterCellFormat(nullptr, number_format(column));
      // The default XF is not recorded, because DataCellFormat reads that value as "no field
      // format".
      if (xf != kXlsDefaultXf) tables.AddFieldFormat(sheet_index, name, xf);
    }
  }
  // An image counts only if the drawing group holds its picture; a sheet whose images all name
  // absent pictures is treated as having none.
  has_images_ =
      std::any_of(Images.Items().begin(), Images.Items().end(), [&writer](const TxlsImage& image) {
        return writer.DrawingGroup().HasPicture(image.PictureName);
      });
}

// Needs Prepare to have run: the sheet index, the column widths and the image flag are all set
// there. Widths are listed from the first exported column, with StartDataCol passed separately.
TxlsSheetHead TxlsSheet::Head() const {
  TxlsSheetHead head;
  head.Index = sheet_index_;
  head.Title = Title;
  head.DefColWidth = static_cast<std::uint16_t>(DefColWidth);
  head.DefRowHeight = DefRowHeight;
  head.PageHeader = Options.PageHeader;
  head.PageFooter = Options.PageFooter;
  for (int c = 0; c < columns_.Count(); ++c) head.ColumnWidths.push_back(columns_.Items(c)->Width);
  head.StartDataCol = StartDataCol;
  head.AutoCalcColWidth = AutoCalcColWidth;
  head.HasImages = has_images_;
  head.Background = Background;
  return head;
}

// Gathers what comes from the sheet's settings rather than from its records; nothing in it depends
// on Prepare.
TxlsSheetTail TxlsSheet::Tail() const {
  TxlsSheetTail tail;
  tail.Cells = Cells;
  tail.MergedCells = MergedCells;
  tail.Hyperlinks = Hyperlinks.Items();
  tail.Notes = Notes.Items();
  tail.Images = Images.Items();
  tail.Charts = Charts;
  return tail;
}

// Row heights are reported only for sheets with images. Call it before current_row_ moves on, or
// the height goes to the wrong row.
void TxlsSheet::UpdateHeight(std::uint16_t xf) {
  if (has_images_) writer_->UpdateRowHeight(xf, current_row_);
}

// Writes lines as rows, with tabs dividing the cells. A positive row_count fixes the number of
// rows: surplus lines are dropped, and rows without a line are still offered to the event, which
// can fill them. format is the caller's own object, here the one in Options, so a change an event
// makes to it carries on to the following cells.
void TxlsSheet::WriteTextRows(const TStringList& lines, int row_count, TxlsFormat& format,
                              bool header) {
  const int rows = row_count > 0 ? row_count : lines.Count();
  const auto& event = header ? exporter_->OnGetHeaderParams : exporter_->OnGetFooterParams;
  for (int r = 0; r < rows; ++r) {
    const bool has_line = r < lines.Count();
    std::u16string line = has_line ? Utf8ToUtf16(lines.Strings(r)) : std::u16string();
    // The closing tab lets every search below succeed. "a\tb" becomes "a\tb\t" and yields "a" and
    // "b"; without it the search for the last cell would fail, and tab + 1 would wrap to 0 and
    // start the line again.
    if (!line.empty() && line.back() != u'\t') line += u'\t';
    std::size_t start = 0;
    // 256 is the number of columns in a BIFF8 sheet. The event is raised for all of them, also
    // past the end of the line, so it can add cells there; a cell still empty afterwards is not
    // written.
    for (int col = 0; col < 256; ++col) {
      std::u16string text;
      if (has_line && start < line.size()) {
        const std::size_t tab = line.find(u'\t', start);
        text = line.substr(start, tab - start);
        start = tab + 1;
      }
      if (event) event(this, sheet_index_, col, current_row_, format, text);
      if (!text.empty()) {
        const std::uint16_t xf = writer_->RegisterCellFormat(format, u"General");
        writer_->WriteLabelSST(current_row_, col, text, xf);
        UpdateHeight(xf);
      }
    }
    ++current_row_;
  }
}

void TxlsSheet::WriteHeaderRows() {
  WriteTextRows(Header, HeaderRows, Options.HeaderFormat, true);
  // The data starts here unless a caption row follows, in which case WriteCaptionRow moves the
  // mark below itself.
  first_data_row_ = current_row_;
}

void TxlsSheet::WriteFooterRows() {
  WriteTextRows(Footer, FooterRows, Options.FooterFormat, false);
}

// Fills the cells left of the data, columns 0 to StartDataCol - 1, with whatever the event
// supplies. Caption and data rows both call it before they advance current_row_. Each cell starts
// from a new copy of the data format, so changes do not carry over.
void TxlsSheet::WriteBeforeData() {
  if (!exporter_->OnGetBeforeDataParams) return;
  for (int c = 0; c < StartDataCol; ++c) {
    TxlsFormat format = Options.DataFormat;
    std::u16string text;
    exporter_->OnGetBeforeDataParams(this, sheet_index_, c, current_row_, format, text);
    if (!text.empty())
      writer_->WriteLabelSST(current_row_, c, text,
                             writer_->RegisterCellFormat(format, u"General"));
  }
}

void TxlsSheet::WriteCaptionRow() {
  WriteBeforeData();
  for (int i = 0; i < columns_.Count(); ++i) {
    TxlsFormat format = Options.CaptionsFormat;
    std::string caption = columns_.Items(i)->Caption;
    if (exporter_->OnGetCaptionParams)
      exporter_->OnGetCaptionParams(this, sheet_index_, StartDataCol + i, format, caption);
    if (caption.empty()) continue;
    const std::uint16_t xf =
        format.IsDefault() ? kXlsDefaultXf : writer_->RegisterCellFormat(format, u"General");
    const std::u16string text = Utf8ToUtf16(caption);
    writer_->WriteLabelSST(current_row_, StartDataCol + i, text, xf);
    // Widths are measured by exported column i, not by sheet column StartDataCol + i.
    if (AutoCalcColWidth) writer_->MeasureColumnWidth(xf, text, i);
  }
  ++current_row_;
  // The aggregate range starts below the caption row.
  first_data_row_ = current_row_;
}

// Loads the record at RecordCounter into row_ without writing anything, so it must come before
// WriteDataRow. RecordCounter is not advanced here; DataCellFormat also uses it to choose the row
// strip.
void TxlsSheet::ReadRecord() {
  const TZanvoSourceRefs refs = SourceRefs();
  for (int c = 0; c < columns_.Count(); ++c) {
    const TZanvoColumn* column = columns_.Items(c);
    row_.SetValue(column->Name,
                  ZanvoSourceText(refs, column->ColumnIndex, SkipRecCount, RecordCounter), true);
  }
}

// Picks the XF of data cell i: the field format first, then the strip style, and last the event,
// which may change either. as_text can become true only through the event, when the number format
// ends up as "@".
std::uint16_t TxlsSheet::DataCellFormat(int i, bool& as_text) {
  as_text = false;
  TxlsFormatTables& tables = writer_->FormatTables();
  const TZanvoColumn* column = columns_.Items(i);
  std::uint16_t xf = tables.FieldFormatXf(sheet_index_, Utf8ToUtf16(column->Name));
  const int styles = StripStyles.Count();
  if (xf == kXlsDefaultXf && styles > 0) {
    if (StripType == TxlsStripType::ssCol)
      xf = tables.ColRowFormatXf(sheet_index_, i);
    else if (StripType == TxlsStripType::ssRow)
      xf = tables.ColRowFormatXf(sheet_index_, i + (RecordCounter % styles) * 1000);
  }
  if (!exporter_->OnGetDataParams) return xf;
  std::string format_text;
  // The event works on format settings, not on an XF number, so the XF is turned back into a
  // format and the result registered again.
  TxlsFormat format = FormatOfXf(xf, format_text);
  exporter_->OnGetDataParams(this, sheet_index_, StartDataCol + i, current_row_, format,
                             format_text);
  if (format_text.empty()) format_text = column->Format;
  as_text = format_text == "@";
  return writer_->RegisterCellFormat(format, Utf8ToUtf16(format_text));
}

// Rebuilds the format behind an XF. The default XF, or one the tables do not know, gives the
// sheet's data format with "General"; a registered one without a font or number format keeps the
// default font or "General".
TxlsFormat TxlsSheet::FormatOfXf(std::uint16_t xf, std::string& format_text) {
  format_text = "General";
  const TxlsXFormat* registered =
      xf == kXlsDefaultXf ? nullptr : writer_->FormatTables().FindXFormat(xf);
  if (!registered) return Options.DataFormat;
  TxlsFormat format;
  if (registered->Font) format.Font = *registered->Font;
  format.Borders = registered->Borders;
  format.Fill = registered->Fill;
  format.Alignment = registered->Alignment;
  format.Wrap = registered->Wrap;
  format.Rotation = registered->Rotation;
  if (registered->TextFormat) format_text = Utf16ToUtf8(registered->TextFormat->Text);
  return format;
}

// Chooses the cell type from the column type and the text. Text that does not convert falls
// through to the label at the end, so no value is lost. s may be rewritten for dates, and
// WriteDataRow then measures the new text.
void TxlsSheet::WriteDataCell(int i, std::u16string& s, std::uint16_t xf, bool as_text) {
  const int col = StartDataCol + i;
  const TZanvoColumn* column = columns_.Items(i);
  // An empty value still gets a blank cell, so that its format shows. The return also guards the
  // front and back calls below, which need a non-empty string.
  if (s.empty()) {
    writer_->WriteBlank(current_row_, col, xf);
    return;
  }
  const std::string text = Utf16ToUtf8(s);
  const TZanvoLocaleSettings& locale = exporter_->LocaleSettings;
  // A value with blanks or control characters around it is not read as a number, date or
  // boolean: it is written as text, so that whitespace differences stay visible.
  const bool padded = s.front() < 33 || s.back() < 33;
  if (as_text || padded || text == Formats.NullString()) {
    writer_->WriteLabelSST(current_row_, col, s, xf);
    return;
  }
  switch (column->ColType) {
    case TZanvoColType::ectInteger:
    case TZanvoColType::ectBigint:
    case TZanvoColType::ectFloat:
    case TZanvoColType::ectCurrency: {
      double value = 0;
      if (ZanvoTextToFloat(text, locale, value))
        return writer_->WriteNumber(current_row_, col, value, xf);
      break;
    }
    case TZanvoColType::ectDate:
    case TZanvoColType::ectTime:
    case TZanvoColType::ectDateTime: {
      TDateTime d;
      if (!ZanvoTextToDateTime(text, locale, d)) break;
      // A time of a day or more is a duration: its days as they are (the missing leap day of
      // the 1900 date system shifts dates, not durations), with hours that count on past a day.
      if (column->ColType == TZanvoColType::ectTime && d.Value >= 1) {
        std::string unused;
        // For the default XF a plain format is used, since FormatOfXf would bring in the sheet's
        // data format, which the cell did not have.
        const TxlsFormat format = xf == kXlsDefaultXf ? TxlsFormat() : FormatOfXf(xf, unused);
        const std::uint16_t duration_xf = writer_->RegisterCellFormat(
            format, ElapsedHoursFormat(XlsDateTimeFormat(column->Format, locale)));
        // 1.5 days under "hh:mm" is registered as "[hh]:mm" and shows 36:00; unbracketed hours
        // would show 12:00.
        return writer_->WriteNumber(current_row_, col, d.Value, duration_xf);
      }
      if (d.Value > 60) return writer_->WriteNumber(current_row_, col, d.Value, xf);
      // Compensates for the leap day that the 1900 date system counts but the calendar lacks: day
      // 61 is stored as 61, day 60 as 59 and day 2 as 1.
      if (d.Value > 1) return writer_->WriteNumber(current_row_, col, d.Value - 1, xf);
      // What remains is 1 or less, times under a day included. It is written as text in the
      // column's format.
      s = Utf8ToUtf16(ZanvoFormatDateTime(column->Format, d, locale));
      break;
    }
    case TZanvoColType::ectBoolean: {
      TVariant v(text);
      bool value = false;
      try {
        // The conversion only tests whether the text reads as a boolean; the value written comes
        // from comparing the text with Formats.BooleanTrue. Text that fails the test becomes a
        // label.
        value = v.AsBoolean();
      } catch (const EConvertError&) {
        break;
      }
      (void)value;
      return writer_->WriteBoolErr(current_row_, col,
                                   SameText(s, Utf8ToUtf16(Formats.BooleanTrue())), xf);
    }
    default:
      break;
  }
  writer_->WriteLabelSST(current_row_, col, s, xf);
}

// Writes the record that ReadRecord loaded. The order within a cell matters: the events may
// replace the text, WriteDataCell may reformat it, and only then is the width measured. The text
// is a copy, so row_ keeps the source value.
void TxlsSheet::WriteDataRow() {
  WriteBeforeData();
  for (int i = 0; i < row_.Count(); ++i) {
    std::u16string s = Utf8ToUtf16(row_.Items(i).Value);
    // Charts find the cells of a column by its name.
    writer_->ColumnRanges().Widen(Utf8ToUtf16(row_.Items(i).Name), current_row_, StartDataCol + i);
    if (exporter_->OnGetExportText) exporter_->OnGetExportText(this, i, s);
    // Raised second, so it sees the text as OnGetExportText left it.
    if (exporter_->OnAdvancedGetExportText)
      exporter_->OnAdvancedGetExportText(this, sheet_index_, i, s);
    bool as_text = false;
    const std::uint16_t xf = DataCellFormat(i, as_text);
    WriteDataCell(i, s, xf, as_text);
    if (AutoCalcColWidth) writer_->MeasureColumnWidth(xf, s, i);
    UpdateHeight(xf);
  }
  ++current_row_;
}

// Adds one row of formulas below the data. Without a field format that has an aggregate and
// matches an exported column, it returns before raising any event and no row is added.
void TxlsSheet::WriteAggregateRow() {
  columns_.ClearAggregates();
  bool marked = false;
  for (int k = 0; k < FieldFormats.Count(); ++k) {
    const TxlsFieldFormat& ff = FieldFormats.Items(k);
    if (ff.Aggregate == TxlsAggregate::aggNone) continue;
    const int c = columns_.IndexOfName(Utf16ToUtf8(ff.FieldName));
    if (c < 0) continue;
    // Stored one higher than the position, as 0 or less means no aggregate: format 0 is kept as 1
    // and read back as Items(1 - 1). If two formats name the same column, the later one wins.
    columns_.Items(c)->AggregateIndex = k + 1;
    marked = true;
  }
  if (!marked) return;
  bool written = false;
  const auto& event = exporter_->OnGetAggregateParams;
  for (int i = 0; i < columns_.Count(); ++i) {
    const TZanvoColumn* column = columns_.Items(i);
    TxlsFormat format = Options.AggregateFormat;
    std::string value;
    if (column->AggregateIndex > 0) {
      std::string format_text = column->Format.empty() ? "General" : column->Format;
      if (event) event(this, sheet_index_, i, format, format_text, value);
      if (format_text.empty()) format_text = "General";
      const std::uint16_t xf = format_text == "General" && format.IsDefault()
                                   ? kXlsDefaultXf
                                   : writer_->RegisterCellFormat(format, Utf8ToUtf16(format_text));
      // The range covers the data rows only, never the header or caption rows above them.
      const int last = current_row_ - 1;
      // With 2 header rows and a caption row the data starts at row 3; after 10 records
      // current_row_ is 13 and the formula covers rows 3 to 12. Without records last is 2, below
      // the start, and a blank cell takes the formula's place.
      if (last >= first_data_row_)
        writer_->WriteFormula(current_row_, StartDataCol + i, xf,
                              FieldFormats.Items(column->AggregateIndex - 1).Aggregate,
                              first_data_row_, last);
      else
        writer_->WriteBlank(current_row_, StartDataCol + i, xf);
      UpdateHeight(xf);
      written = true;
    } else if (event) {
      std::string format_text = "General";
      event(this, sheet_index_, i, format, format_text, value);
      if (value.empty()) continue;
      const std::uint16_t xf = writer_->RegisterCellFormat(format, u"General");
      const std::u16string text = Utf8ToUtf16(value);
      writer_->WriteLabelSST(current_row_, StartDataCol + i, text, xf);
      if (AutoCalcColWidth) writer_->MeasureColumnWidth(xf, text, i);
      UpdateHeight(xf);
      written = true;
    }
  }
  if (written) ++current_row_;
}

// ---- TxlsSheets ---------------------------------------------------------------------------------

TxlsSheet* TxlsSheets::Add() {
  // The sheet is already in the collection when Count is read, so the first one is titled "Sheet
  // 1".
  TxlsSheet* sheet = TOwnedCollection<TxlsSheet>::Add();
  sheet->Title = u"Sheet " + Utf8ToUtf16(std::to_string(Count()));
  return sheet;
}

}  // namespace dv
