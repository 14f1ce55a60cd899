// The export components: TZanvo3 (source, choice of fields and records, the record loop and its
// events), TZanvo3Text (output file, opening or printing it when done), TZanvo3AdvancedText
// (header and footer lines), TZanvo3FormatText (captions and value formats) and TZanvo3XLS, the
// Excel exporter, which writes one worksheet per sheet definition (xls_sheets.h) into a BIFF8
// workbook through TxlsWorkbookWriter.
//
// Calling order: set ExportSource and its source reference (a custom source: define its
// columns and clear its end flag), the fields, the record range, the text lists and formats;
// for TZanvo3XLS the Options, FieldFormats, StripStyles, Sheets and the cell events; FileName,
// ShowFile, PrintFile; then Execute. Abort may be called from any event handler. For a list
// view the record range in force is clamped to its number of items; SkipRecCount and
// ExportRecCount keep what was set.
//
// The stream-based export (TZanvo3Text::Execute) is for descendants that write text: the
// writer is made from their GetWriterClass over the output stream and is Writer() while the
// export runs; their WriteCaptionRow and WriteDataRow write GetCaptionRowText and
// GetDataRowText through it, and GetSpecialCharacters names the 8-bit characters their format
// replaces. Before the captions, AutoCalcColWidth measures every column's Width over the
// records to be written.
//
// Errors are EZanvoError with a text of the exporter's string table (TZanvoLocale). An export
// that fails (an error from the source, an event handler or the writer) or is stopped before
// its workbook is finished writes nothing at FileName: an existing file there is left as it
// was, and the error (EAbort for a stop) reaches the caller of Execute. An abort that only ends
// one sheet's record loop lets the workbook be finished and written.
//
// Number and date conversions use LocaleSettings (never the process's locale). Opening or
// printing the finished file goes through the installed TZanvoFileService (the front end
// installs one; without one nothing is opened). Column widths are measured with the installed
// TxlsTextMeasurer (a fixed estimate without one). Pictures and background files are read by the
// installed TxlsImageDecoder; a picture that cannot be written fails the export (xls_drawings.h).
//
// Everything runs in the thread that calls Execute; events are called synchronously.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "export/xls_sheets.h"
#include "export/zv_columns.h"
#include "platform/component.h"
#include "platform/exceptions.h"
#include "platform/mem_ini_file.h"
#include "platform/string_list.h"

namespace dv {

// The name of a source kind in messages; the empty text for any other value.
std::string SourceName(TZanvoSource source);

// An error of the exporter; Ident is its identifier in the string table.
class EZanvoError : public Exception {
 public:
  EZanvoError(int ident, const std::string& message) : Exception(message), ident_(ident) {}
  int Ident() const { return ident_; }

 private:
  int ident_;
};

// The exporter's string table, one for the program. A localize hook that fills a non-empty text
// replaces the built-in text.
class TZanvoLocale {
 public:
  static constexpr int sSourceNotAssigned = 34014;
  static constexpr int sSheetDefinitionError = 34015;
  static constexpr int sSourceClosed = 34016;
  static constexpr int sSourceEmpty = 34017;
  static constexpr int sFileNameMissing = 34023;
  static constexpr int sDirectoryNotCreated = 34025;

  static TZanvoLocale& Instance();
  std::string LoadStr(int ident) const;
  std::function<void(int ident, std::string& text)> OnLocalize;
};

// Raises EZanvoError with the text of ident, its %s filled with the arguments (as texts, never
// as a format).
[[noreturn]] void RaiseZanvoError(int ident, const std::string& arg1 = {},
                                  const std::string& arg2 = {});

// The front end's service that hands a finished file to the desktop ("open", "print").
class TZanvoFileService {
 public:
  virtual ~TZanvoFileService() = default;
  virtual void PerformFileVerb(const std::string& verb, const std::string& file_name) = 0;
};
// Installs the service (nullptr removes it); the service must outlive its use.
void InstallZanvoFileService(TZanvoFileService* service);
TZanvoFileService* ZanvoFileService();

// Installs the text measurer exporters use for column widths (nullptr: a fixed estimate).
void InstallZanvoTextMeasurer(TxlsTextMeasurer* measurer);
// The front end's picture decoder (the desktop program installs one at start-up). Without one,
// an export that holds a picture, or a background given as a file, fails with EXlsError naming
// it and writes nothing.
void InstallZanvoImageDecoder(TxlsImageDecoder* decoder);

class TZanvo3;

// The base of output writers of the stream-based export.
class TZanvoWriter : public TObject {
 public:
  TZanvoWriter(TZanvo3& owner, std::ostream& stream) : owner_(owner), stream_(stream) {}
  TZanvo3& Owner() const { return owner_; }
  std::ostream& Stream() const { return stream_; }
  static std::string AlignmentName(int alignment);

 private:
  TZanvo3& owner_;
  std::ostream& stream_;
};
class TZanvoXLSWriter : public TZanvoWriter {
 public:
  using TZanvoWriter::TZanvoWriter;
};

// The writer class of a stream-based export: makes a writer of that class for an exporter and
// its output stream.
using TZanvoWriterClass = std::unique_ptr<TZanvoWriter> (*)(TZanvo3& owner, std::ostream& stream);
template <class Writer>
TZanvoWriterClass ZanvoWriterClass() {
  return [](TZanvo3& owner, std::ostream& stream) -> std::unique_ptr<TZanvoWriter> {
    return std::make_unique<Writer>(owner, stream);
  };
}

// A set of 8-bit characters, indexed by their code.
using TZanvoCharSet = std::bitset<256>;

using TNotifyEvent = std::function<void(TObject* sender)>;
using TExportedRecordEvent = std::function<void(TObject* sender, int rec_no)>;
using TZanvoStopEvent = std::function<void(TObject* sender, bool& can_continue)>;
using TGetExportTextEvent = std::function<void(TObject* sender, int col_no, std::u16string& text)>;
using TBeforeExportRowEvent = std::function<void(TObject* sender, TZanvoRow& row, bool& accept)>;

class TZanvo3 : public TComponent, public TZanvoSourceReferences {
 public:
  explicit TZanvo3(TComponent* owner = nullptr);
  ~TZanvo3() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TZanvoSource ExportSource = TZanvoSource::esDataSet;
  // The source references are TZanvoSourceReferences': the exporter is told when a referenced
  // component is destroyed and clears the reference (and those of its sheet definitions).
  TStringList ExportedFields;
  bool CurrentRecordOnly = false;
  bool GoToFirstRecord = true;
  int ExportRecCount = 0;
  int SkipRecCount = 0;
  bool OnlyVisibleFields = false;
  bool AutoCalcStrType = false;
  int CaptionRow = -1;
  bool ExportEmpty = true;
  std::string About = "(About ORV Zanvo)";
  std::string _Version = "3.45";

  TNotifyEvent OnBeginExport;
  TNotifyEvent OnEndExport;
  TExportedRecordEvent OnSkippedRecord;
  TExportedRecordEvent OnExportedRecord;
  TZanvoStopEvent OnStopExport;
  TGetExportTextEvent OnGetExportText;
  TBeforeExportRowEvent OnBeforeExportRow;

  // The number and date settings values are read and formats built with.
  TZanvoLocaleSettings LocaleSettings;

  TZanvoColumns& Columns() { return *columns_; }
  TZanvoRow& Row() { return row_; }
  bool Aborted() const { return aborted_; }
  TZanvoSourceRefs SourceRefs() const { return SourceRefsOf(ExportSource); }

  // The writer class of the stream-based export; TZanvoWriter here.
  virtual TZanvoWriterClass GetWriterClass() { return ZanvoWriterClass<TZanvoWriter>(); }
  virtual void BeginExport();
  virtual void BeforeExport() {}
  virtual void AfterExport() {}
  virtual void EndExport();
  virtual bool EndOfSource();
  virtual std::string GetCaptionRowText();
  virtual void WriteCaptionRow() {}
  virtual void FillRow();
  // The exported values of the row's entries (TZanvoRow::GetExportedValue: NullString for null
  // fields and, when formatted, the values formatted with their columns' formats), each
  // through GetColData, concatenated.
  virtual std::string GetDataRowText(bool formatted);
  virtual void WriteDataRow() {}
  virtual std::string GetColCaption(int col_no);
  virtual std::string GetColData(const TZanvoCol& col) { return col.Value; }
  // The 8-bit characters the output format must replace; none here.
  virtual TZanvoCharSet GetSpecialCharacters() const { return {}; }
  virtual void SaveToIni(TMemIniFile& ini);
  virtual void LoadFromIni(const TMemIniFile& ini);
  virtual void Execute() {}
  virtual void Abort() { aborted_ = true; }
  virtual std::string TranslateText(const std::string& s) { return s; }

  // Asked when a loop finds Aborted set: OnStopExport may let the export go on.
  bool CanContinue();
  // The writer of the stream-based export that is running; nullptr at any other time.
  TZanvoWriter* Writer() const { return writer_; }

 protected:
  void Notification(TComponent* component, TOperation operation) override;
  // Raises error 34014 (missing reference), 34016 (closed) or 34017 (empty, ExportEmpty False).
  void CheckSource(const TZanvoSourceRefs& refs) const;
  // The lists the descendants publish, kept here as the record loop reads them.
  TStringList header_, footer_, captions_, user_formats_, columns_width_;
  std::unique_ptr<TZanvoFormats> formats_;
  bool allow_captions_ = true;
  bool auto_calc_col_width_ = false;
  bool aborted_ = false;
  int record_counter_ = 0;
  // The record range of the running export: SkipRecCount and ExportRecCount, for a list view
  // clamped to its number of items (the properties keep what was set).
  int skip_rec_count_ = 0;
  int export_rec_count_ = 0;
  TZanvoWriter* writer_ = nullptr;

 private:
  TComponent* SourceWatcher() const override { return const_cast<TZanvo3*>(this); }
  std::unique_ptr<TZanvoColumns> columns_;
  TZanvoRow row_;
};

class TZanvo3Text : public TZanvo3 {
 public:
  using TZanvo3::TZanvo3;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  std::string FileName;
  bool ShowFile = false;
  bool PrintFile = false;

  // The stream-based export into FileName.
  void Execute() override;
  void SaveToIni(TMemIniFile& ini) override;
  void LoadFromIni(const TMemIniFile& ini) override;
  virtual void ShowResult();
  virtual std::string GetShowedFileName() { return FileName; }
  virtual std::string GetPrintedFileName() { return FileName; }
  void ExportToStream(std::ostream& stream);

 protected:
  // The folder of FileName (the program's folder when it has none), created when missing;
  // error 34025 when it cannot be.
  void CheckFolder() const;
  void DoExport(TZanvoWriter& writer);
};

class TZanvo3AdvancedText : public TZanvo3Text {
 public:
  using TZanvo3Text::TZanvo3Text;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TStringList& Header() { return header_; }
  TStringList& Footer() { return footer_; }
  void SaveToIni(TMemIniFile& ini) override;
  void LoadFromIni(const TMemIniFile& ini) override;
};

class TZanvo3FormatText : public TZanvo3AdvancedText {
 public:
  using TZanvo3AdvancedText::TZanvo3AdvancedText;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  bool AllowCaptions() const { return allow_captions_; }
  void SetAllowCaptions(bool value) { allow_captions_ = value; }
  TStringList& Captions() { return captions_; }
  TZanvoFormats& Formats() { return *formats_; }
  TStringList& UserFormats() { return user_formats_; }
  void SaveToIni(TMemIniFile& ini) override;
  void LoadFromIni(const TMemIniFile& ini) override;
};

using TxlsExportedRecordEvent = std::function<void(TObject* sender, int sheet, int rec_no)>;
using TxlsGetExportTextEvent =
    std::function<void(TObject* sender, int sheet, int col_no, std::u16string& text)>;
using TxlsBeforeExportRowEvent =
    std::function<void(TObject* sender, int sheet, TZanvoRow& row, bool& accept)>;
using TGetHeaderFooterParamsEvent = std::function<void(TObject* sender, int sheet, int col, int row,
                                                       TxlsFormat& format, std::u16string& s)>;
using TGetCaptionParamsEvent = std::function<void(TObject* sender, int sheet, int col,
                                                  TxlsFormat& format, std::string& caption)>;
using TGetDataParamsEvent = std::function<void(TObject* sender, int sheet, int col, int row,
                                               TxlsFormat& format, std::string& format_text)>;
using TGetAggregateParamsEvent =
    std::function<void(TObject* sender, int sheet, int col, TxlsFormat& format,
                       std::string& format_text, std::string& value)>;
using TxlsExportSheetEvent = std::function<void(TObject* sender, int sheet_index)>;

class TZanvo3XLS : public TZanvo3FormatText {
 public:
  explicit TZanvo3XLS(TComponent* owner = nullptr);
  ~TZanvo3XLS() override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TStringList& ColumnsWidth() { return columns_width_; }
  bool AutoCalcColWidth() const { return auto_calc_col_width_; }
  void SetAutoCalcColWidth(bool value) { auto_calc_col_width_ = value; }
  TXLSOptions Options;
  TxlsFieldFormats FieldFormats;
  TxlsFormats StripStyles;
  TxlsStripType StripType = TxlsStripType::ssNone;
  TxlsHyperlinks Hyperlinks{&Options.HyperlinkFormat};
  std::vector<TxlsCell> Cells;
  std::vector<TxlsMergedCells> MergedCells;
  TxlsNotes Notes{&Options.NoteFormat};
  std::vector<TxlsChart> Charts;
  TxlsImages Images;
  TxlsGraphic Background;
  // The workbook's pictures, placed on sheets by their Images (decoded by the installed
  // TxlsImageDecoder).
  TxlsPictures Pictures;
  TxlsSheets Sheets{this};
  std::uint16_t HeaderRows = 0;
  std::uint8_t StartDataCol = 0;
  std::uint16_t FooterRows = 0;
  // The 16 user colours of the palette (clrColor1 to clrColor16) as 0xRRGGBB, from the standard
  // palette at creation.
  std::array<std::uint32_t, 16> UserColors;

  TxlsExportedRecordEvent OnZanvoedRecord;
  TxlsGetExportTextEvent OnAdvancedGetExportText;
  TxlsBeforeExportRowEvent OnAdvancedBeforeExportRow;
  TGetHeaderFooterParamsEvent OnGetHeaderParams;
  TGetCaptionParamsEvent OnGetCaptionParams;
  TGetHeaderFooterParamsEvent OnGetBeforeDataParams;
  TGetDataParamsEvent OnGetDataParams;
  TGetAggregateParamsEvent OnGetAggregateParams;
  TGetHeaderFooterParamsEvent OnGetFooterParams;
  TxlsExportSheetEvent OnBeforeExportSheet;
  TxlsExportSheetEvent OnAfterExportSheet;

  // TZanvoXLSWriter, which is never made: Execute writes the workbook itself.
  TZanvoWriterClass GetWriterClass() override { return ZanvoWriterClass<TZanvoXLSWriter>(); }
  // Writes the workbook at FileName (see the file's opening comment).
  void Execute() override;

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  friend class TxlsSheet;
  // Writes the whole workbook; false when the export was stopped before the globals were
  // finished.
  bool ExportSheets(TxlsWorkbookWriter& writer);
  void LoadTemporarySheet(TxlsSheet& sheet);
  bool ExportSheet(TxlsWorkbookWriter& writer, TxlsSheet& sheet, int index, int& total);
};

}  // namespace dv
