/*
 * Runs an export from a data source into a text stream or into an Excel workbook. Both Execute
 * methods check the target folder and walk the source record by record: skip, read into a row,
 * offer the row to the events, write it. The text path fills a temporary file and renames it over
 * the result; the workbook path drives TxlsWorkbookWriter sheet by sheet and either commits or
 * abandons it. An abort flag, cleared when a run begins, is tested between the steps. File
 * service, text measurer and image decoder are process-wide pointers that the exporters share.
 */
#include "export/zanvo_export.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/output_file.h"
#include "platform/text_conv.h"

namespace dv {

namespace {

const TEnumInfo& ZanvoSourceInfo() {
  static const TEnumInfo info{
      "TZanvoSource", {"esDataSet", "esListView", "esDBGrid", "esStringGrid", "esCustom"}, 0};
  return info;
}

// These three are borrowed: nothing here deletes them, so an installed object must outlive the
// exports that use it, and installing another one replaces it for the whole process. With no file
// service, results are neither opened nor printed; with no measurer, TEstimateMeasurer steps in; a
// null decoder is handed on to the drawing group as it is.
TZanvoFileService* g_file_service = nullptr;
TxlsTextMeasurer* g_measurer = nullptr;
TxlsImageDecoder* g_image_decoder = nullptr;

// Without an installed measurer: 7 pixels a character at 10 points.
class TEstimateMeasurer : public TxlsTextMeasurer {
 public:
  int TextWidth(const TxlsFont& font, std::u16string_view text) override {
    // Multiplies before dividing so that the integer division loses less than one pixel: 10
    // characters at 12 points give 10 * 7 * 12 / 10 = 84.
    return static_cast<int>(text.size()) * 7 * font.Size / 10;
  }
  TxlsFontMetrics FontMetrics(const TxlsFont& font) override {
    TxlsFontMetrics m;
    // Points to pixels at 96 dots per inch, rounded down. A size of 10 gives a height of 13, and
    // 13 / 5 = 2 for both the leading and the descent.
    m.Height = font.Size * 4 / 3;
    m.InternalLeading = m.Height / 5;
    m.Descent = m.Height / 5;
    return m;
  }
};

// Fills the %s of a table text with the arguments in order.
std::string FillText(const std::string& text, const std::string& arg1, const std::string& arg2) {
  std::string out;
  int used = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only the table text is scanned, so a %s inside an argument is copied as it is. A % at the
    // very end is kept too, because the test needs a following character. A third %s becomes
    // empty.
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 's') {
      out += used == 0 ? arg1 : used == 1 ? arg2 : std::string();
      ++used;
      // Steps over the "s"; the loop's own increment then moves past the pair.
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// For a list view: skip_rec_count at most its number of items, and export_rec_count, when it
// is set, too. Other sources keep both.
void ClampToListItems(const TZanvoSourceRefs& refs, int& skip_rec_count, int& export_rec_count) {
  if (refs.Kind != esListView) return;
  const auto* list = dynamic_cast<const IExportListView*>(refs.ListView);
  if (!list) return;
  // With 10 items, a skip of 25 and a limit of 50 both become 10. The limit is cut to the item
  // count alone, without taking off the skipped items.
  const int items = list->ItemCount();
  skip_rec_count = std::min(skip_rec_count, items);
  // Zero means "no limit" to the export loops, so it is left alone here.
  if (export_rec_count > 0) export_rec_count = std::min(export_rec_count, items);
}

std::string ProgramFolder() {
  std::error_code ec;
  // On Linux this link names the running executable. When it cannot be read, the current directory
  // "." is returned instead of raising an error.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : exe.parent_path().string();
}

}  // namespace

// The result goes into the %s of the source messages. A value outside the listed cases gives an
// empty name.
std::string SourceName(TZanvoSource source) {
  switch (source) {
    case TZanvoSource::esDataSet:
      return "DataSet";
    case TZanvoSource::esListView:
      return "ListView";
    case TZanvoSource::esDBGrid:
      return "DBGrid";
    case TZanvoSource::esStringGrid:
      return "StringGrid";
    case TZanvoSource::esCustom:
      return "CustomSource";
  }
  return {};
}

// ---- Strings and services
// ------------------------------------------------------------------------

TZanvoLocale& TZanvoLocale::Instance() {
  // Created on first use and shared by the whole process, so an OnLocalize handler set on it
  // changes the messages of all exporters.
  static TZanvoLocale locale;
  return locale;
}

std::string TZanvoLocale::LoadStr(int ident) const {
  // The handler is asked first; leaving the text empty selects the built-in English one. FillText
  // fills placeholders by position, so a translation has to keep each %s in the same order: in the
  // sheet error the first is the sheet title, the second the cause.
  if (OnLocalize) {
    std::string text;
    OnLocalize(ident, text);
    if (!text.empty()) return text;
  }
  switch (ident) {
    case sSourceNotAssigned:
      return "Export source (%s) is not assigned";
    case sSheetDefinitionError:
      return "Sheet %s define with error: %s";
    case sSourceClosed:
      return "Export source (%s) is closed";
    case sSourceEmpty:
      return "Export source (%s) is empty";
    case sFileNameMissing:
      return "Result file name not present";
    case sDirectoryNotCreated:
      return "Directory \"%s\" not found and cannot be created";
  }
  return {};
}

// The ident travels with the text, so a catcher can tell the errors apart whatever language the
// message is in.
void RaiseZanvoError(int ident, const std::string& arg1, const std::string& arg2) {
  throw EZanvoError(ident, FillText(TZanvoLocale::Instance().LoadStr(ident), arg1, arg2));
}

void InstallZanvoFileService(TZanvoFileService* service) {
  g_file_service = service;
}
TZanvoFileService* ZanvoFileService() {
  return g_file_service;
}
void InstallZanvoImageDecoder(TxlsImageDecoder* decoder) {
  g_image_decoder = decoder;
}

void InstallZanvoTextMeasurer(TxlsTextMeasurer* measurer) {
  g_measurer = measurer;
}

std::string TZanvoWriter::AlignmentName(int alignment) {
  switch (alignment) {
    case 0:
      return "Left alignment";
    case 1:
      return "Center alignment";
    case 2:
      return "Right alignment";
  }
  return "Unknown alignment";
}

// ---- TZanvo3
// --------------------------------------------------------------------------------------

TZanvo3::TZanvo3(TComponent* owner)
    : TComponent(owner),
      formats_(std::make_unique<TZanvoFormats>(LocaleSettings)),
      columns_(std::make_unique<TZanvoColumns>(this)) {
  // The columns and the row call back into this exporter through the captured pointer, and the row
  // borrows both the columns and the formats. These ties hold only while the exporter stays at its
  // address and columns_ and formats_ keep the same objects.
  columns_->TranslateText = [this](const std::string& s) { return TranslateText(s); };
  row_.Columns = columns_.get();
  row_.Formats = formats_.get();
  row_.DataHook = [this](const TZanvoCol& col) { return GetColData(col); };
}

TZanvo3::~TZanvo3() = default;

const TClassInfo& TZanvo3::StaticClassInfo() {
  // Built once, on the first call. Each descendant passes its parent's StaticClassInfo() to its
  // own builder, so the parent's table exists first and a descendant adds just its own properties.
  static const TClassInfo info =
      PublishSourceReferences(TClassInfoBuilder<TZanvo3>("TZanvo3", &TComponent::StaticClassInfo())
                                  .Enum("ExportSource", &TZanvo3::ExportSource, ZanvoSourceInfo()))
          .Object("ExportedFields", &TZanvo3::ExportedFields, "TStrings")
          .Boolean("CurrentRecordOnly", &TZanvo3::CurrentRecordOnly)
          .Boolean("GoToFirstRecord", &TZanvo3::GoToFirstRecord)
          .Integer("ExportRecCount", &TZanvo3::ExportRecCount)
          .Integer("SkipRecCount", &TZanvo3::SkipRecCount)
          .Boolean("OnlyVisibleFields", &TZanvo3::OnlyVisibleFields)
          .Boolean("AutoCalcStrType", &TZanvo3::AutoCalcStrType)
          .Integer("CaptionRow", &TZanvo3::CaptionRow)
          .Boolean("ExportEmpty", &TZanvo3::ExportEmpty)
          .String("About", &TZanvo3::About)
          .String("_Version", &TZanvo3::_Version)
          .Build();
  return info;
}

void TZanvo3::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  // Lets go of a source that is being removed, so that a later export does not reach for it.
  if (operation == TOperation::opRemove) RemoveSource(component);
}

// The order matters: the columns must be filled before the row can take one entry per column, and
// the index is sorted once all entries are in. OnBeginExport comes last, so its handler sees
// finished columns, and an abort it asks for is not wiped by the reset of aborted_.
void TZanvo3::BeginExport() {
  columns_->Fill();
  row_.Clear();
  for (int c = 0; c < columns_->Count(); ++c) row_.AddCol(columns_->Items(c)->Name, c);
  row_.SortIndex();
  aborted_ = false;
  // The run works on copies, so clamping to a list view's items leaves the published SkipRecCount
  // and ExportRecCount as the user set them.
  skip_rec_count_ = SkipRecCount;
  export_rec_count_ = ExportRecCount;
  ClampToListItems(SourceRefs(), skip_rec_count_, export_rec_count_);
  if (OnBeginExport) OnBeginExport(this);
}

void TZanvo3::EndExport() {
  if (OnEndExport) OnEndExport(this);
}

bool TZanvo3::EndOfSource() {
  // Uses the working counts that BeginExport sets, so it gives a meaningful answer only after that
  // call.
  return ZanvoSourceEof(SourceRefs(), skip_rec_count_, export_rec_count_, record_counter_);
}

std::string TZanvo3::GetCaptionRowText() {
  std::string text;
  // The captions are joined with nothing between them, in column order.
  for (int c = 0; c < columns_->Count(); ++c) text += GetColCaption(c);
  return text;
}

void TZanvo3::FillRow() {
  const TZanvoSourceRefs refs = SourceRefs();
  for (int c = 0; c < columns_->Count(); ++c) {
    const TZanvoColumn* column = columns_->Items(c);
    // The source is asked by the column's own ColumnIndex, while the event below gets the position
    // c in the column list; the two can differ.
    const std::string read = ZanvoSourceText(refs, column->ColumnIndex, skip_rec_count_,
                                             record_counter_, formats_.get());
    std::u16string text = Utf8ToUtf16(read);
    const std::u16string before = text;
    if (OnGetExportText) OnGetExportText(this, c, text);
    // The last argument is true when the handler left the text unchanged, or when there is no
    // handler. It tells the row whether the value is still the source's own text.
    row_.SetValue(column->Name, Utf16ToUtf8(text), text == before);
  }
}

std::string TZanvo3::GetDataRowText(bool formatted) {
  std::string text;
  for (int i = 0; i < row_.Count(); ++i) text += row_.GetExportedValue(row_.Items(i), formatted);
  return text;
}

std::string TZanvo3::GetColCaption(int col_no) {
  return TranslateText(columns_->Items(col_no)->Caption);
}

bool TZanvo3::CanContinue() {
  // The handler gets the current state as its proposal and has the last word both ways: it can
  // stop a running export, or set the value to true and so clear an abort already asked for.
  bool can_continue = !aborted_;
  if (OnStopExport) OnStopExport(this, can_continue);
  aborted_ = !can_continue;
  return can_continue;
}

void TZanvo3::CheckSource(const TZanvoSourceRefs& refs) const {
  // From the basic question to the detailed one: a source must be assigned before it can be
  // active, and active before it is asked for records. ExportEmpty drops only the last test.
  if (!ZanvoSourceAssigned(refs))
    RaiseZanvoError(TZanvoLocale::sSourceNotAssigned, SourceName(refs.Kind));
  if (!ZanvoSourceActive(refs)) RaiseZanvoError(TZanvoLocale::sSourceClosed, SourceName(refs.Kind));
  if (!ExportEmpty && ZanvoSourceEmpty(refs))
    RaiseZanvoError(TZanvoLocale::sSourceEmpty, SourceName(refs.Kind));
}

// ---- TZanvo3Text and its descendants
// ----------------------------------------------------------------

const TClassInfo& TZanvo3Text::StaticClassInfo() {
  static const TClassInfo info =
      TClassInfoBuilder<TZanvo3Text>("TZanvo3Text", &TZanvo3::StaticClassInfo())
          .String("FileName", &TZanvo3Text::FileName)
          .Boolean("ShowFile", &TZanvo3Text::ShowFile)
          .Boolean("PrintFile", &TZanvo3Text::PrintFile)
          .Build();
  return info;
}

void TZanvo3Text::CheckFolder() const {
  std::string folder = std::filesystem::path(FileName).parent_path().string();
  if (folder.empty()) folder = ProgramFolder();
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    std::filesystem::create_directories(folder, ec);
    // The folder is tested again instead of trusting the result of create_directories, so a folder
    // that another process made in the meantime counts as success.
    if (!std::filesystem::is_directory(folder, ec))
      RaiseZanvoError(TZanvoLocale::sDirectoryNotCreated, folder);
  }
}

void TZanvo3Text::Execute() {
  CheckFolder();
  // Written beside the result and renamed over it when complete, so that a failed export leaves
  // a file already there as it was; a new file gets the mode the umask allows, a replaced one
  // keeps its own.
  std::string temp = FileName + ".XXXXXX";
  // Only the created file and its name are needed; the descriptor is closed at once and the stream
  // below reopens the file by name.
  const int fd = CreateOutputFileBeside(FileName, temp);
  if (fd < 0) throw EFileError("Cannot create a file beside " + FileName);
  close(fd);
  try {
    {
      // The inner block ends the stream's life, and so closes the file, before the rename.
      std::ofstream stream(temp, std::ios::binary | std::ios::trunc);
      if (!stream) throw EFileError("Cannot write " + temp);
      ExportToStream(stream);
      // Pushes buffered bytes out while an error can still be seen. Without it a full disk might
      // show up only in the stream's destructor, which reports nothing.
      stream.flush();
      if (!stream) throw EFileError("Cannot write " + temp);
    }
    std::error_code ec;
    std::filesystem::rename(temp, FileName, ec);
    if (ec) throw EFileError("Cannot write " + FileName + ": " + ec.message());
  } catch (...) {
    // Reached for errors of the export itself as well as of the file, so no partial temporary file
    // stays behind; the caller still gets the original exception.
    std::remove(temp.c_str());
    throw;
  }
  ShowResult();
}

void TZanvo3Text::ExportToStream(std::ostream& stream) {
  const std::unique_ptr<TZanvoWriter> writer = GetWriterClass()(*this, stream);
  writer_ = writer.get();
  // writer_ is a borrowed pointer, valid only during DoExport. This guard is declared after the
  // owner, so it is destroyed first and clears the pointer before the writer is deleted, also when
  // an exception passes through.
  struct Forget {
    TZanvoWriter*& writer;
    ~Forget() { writer = nullptr; }
  } forget{writer_};
  DoExport(*writer);
}

void TZanvo3Text::DoExport(TZanvoWriter&) {
  // Values are read and formatted with the exporter's locale settings.
  formats_->SetLocaleSettings(LocaleSettings);
  record_counter_ = 0;
  const TZanvoSourceRefs refs = SourceRefs();
  CheckSource(refs);
  ZanvoSourceDisableControls(refs);
  // Switches the source's controls back on along every way out, including exceptions.
  struct Resume {
    const TZanvoSourceRefs& refs;
    ~Resume() { ZanvoSourceEnableControls(refs); }
  } resume{refs};
  BeginExport();
  if (aborted_) return;
  if (auto_calc_col_width_) {
    Columns().MeasureWidths();
    if (aborted_) return;
  }
  // From here on each exit calls EndExport; an abort in BeginExport or while measuring widths
  // returns before the guard exists, and then it is not called. Being declared after Resume, it
  // runs first, so OnEndExport is raised while the controls are still disabled.
  struct End {
    TZanvo3Text& self;
    ~End() { self.EndExport(); }
  } end{*this};
  if (allow_captions_) {
    WriteCaptionRow();
    if (aborted_) return;
  }
  // Without GoToFirstRecord the export starts at the record the source stands on, and the skipping
  // below counts from there.
  if (GoToFirstRecord) ZanvoSourceFirst(refs);
  BeforeExport();
  if (aborted_) return;
  // The loop has no increment of its own: ZanvoSourceNext moves the source and advances the
  // counter passed to it.
  for (int skipped = 0; skipped < skip_rec_count_;) {
    ZanvoSourceNext(refs, skipped);
    if (OnSkippedRecord) OnSkippedRecord(this, skipped);
  }
  if (aborted_) return;
  // Cleared after the skipping, so skipped records do not use up the limit. Records refused by
  // OnBeforeExportRow do: with a limit of 10 and 3 refusals, 7 rows are written.
  record_counter_ = 0;
  while (!EndOfSource() && !(export_rec_count_ != 0 && record_counter_ >= export_rec_count_)) {
    // OnStopExport is consulted here only once an abort has been asked for, and its handler may
    // still let the export go on.
    if (aborted_ && !CanContinue()) break;
    bool accept = true;
    FillRow();
    if (OnBeforeExportRow) OnBeforeExportRow(this, Row(), accept);
    if (accept) {
      WriteDataRow();
      // Raised before the counter moves on, so the first record is reported as 0.
      if (OnExportedRecord) OnExportedRecord(this, record_counter_);
    }
    // Leaves before ZanvoSourceNext, so the source stays on the exported record.
    if (CurrentRecordOnly) break;
    ZanvoSourceNext(refs, record_counter_);
    std::this_thread::sleep_for(std::chrono::seconds(0));
  }
  AfterExport();
}

void TZanvo3Text::ShowResult() {
  // Both verbs may run for one export, opening first.
  if (aborted_ || !g_file_service) return;
  if (ShowFile) g_file_service->PerformFileVerb("open", GetShowedFileName());
  if (PrintFile) g_file_service->PerformFileVerb("print", GetPrintedFileName());
}

const TClassInfo& TZanvo3AdvancedText::StaticClassInfo() {
  static const TClassInfo info =
      TClassInfoBuilder<TZanvo3AdvancedText>("TZanvo3AdvancedText", &TZanvo3Text::StaticClassInfo())
          .ObjectAccessor(
              "Header", [](TZanvo3AdvancedText& o) { return &o.header_; }, "TStrings")
          .ObjectAccessor(
              "Footer", [](TZanvo3AdvancedText& o) { return &o.footer_; }, "TStrings")
          .Build();
  return info;
}

const TClassInfo& TZanvo3FormatText::StaticClassInfo() {
  static const TClassInfo info =
      TClassInfoBuilder<TZanvo3FormatText>("TZanvo3FormatText",
                                           &TZanvo3AdvancedText::StaticClassInfo())
          .Boolean("AllowCaptions", &TZanvo3FormatText::allow_captions_)
          .ObjectAccessor(
              "Captions", [](TZanvo3FormatText& o) { return &o.captions_; }, "TStrings")
          .ObjectAccessor(
              "Formats", [](TZanvo3FormatText& o) { return o.formats_.get(); }, "TZanvoFormats")
          .ObjectAccessor(
              "UserFormats", [](TZanvo3FormatText& o) { return &o.user_formats_; }, "TStrings")
          .Build();
  return info;
}

// ---- TZanvo3XLS
// -------------------------------------------------------------------------------------

TZanvo3XLS::TZanvo3XLS(TComponent* owner) : TZanvo3FormatText(owner) {
  for (int i = 0; i < 16; ++i)
    UserColors[i] = XlsColorRgb(static_cast<TxlsColor>(static_cast<int>(TxlsColor::clrColor1) + i));
}
TZanvo3XLS::~TZanvo3XLS() = default;

const TClassInfo& TZanvo3XLS::StaticClassInfo() {
  static const TClassInfo info =
      TClassInfoBuilder<TZanvo3XLS>("TZanvo3XLS", &TZanvo3FormatText::StaticClassInfo())
          .ObjectAccessor(
              "ColumnsWidth", [](TZanvo3XLS& o) { return &o.columns_width_; }, "TStrings")
          .Boolean("AutoCalcColWidth", &TZanvo3XLS::auto_calc_col_width_)
          .Object("Options", &TZanvo3XLS::Options, "TXLSOptions")
          .Object("FieldFormats", &TZanvo3XLS::FieldFormats, "TxlsFieldFormats")
          .Object("StripStyles", &TZanvo3XLS::StripStyles, "TxlsFormats")
          .Object("Sheets", &TZanvo3XLS::Sheets, "TxlsSheets")
          .Integer("HeaderRows", &TZanvo3XLS::HeaderRows)
          .Integer("StartDataCol", &TZanvo3XLS::StartDataCol)
          .Integer("FooterRows", &TZanvo3XLS::FooterRows)
          .Build();
  return info;
}

void TZanvo3XLS::Notification(TComponent* component, TOperation operation) {
  TZanvo3FormatText::Notification(component, operation);
  if (operation != TOperation::opRemove) return;
  // Each sheet holds source references of its own, apart from the exporter's, so they must be told
  // of the removal as well.
  for (int i = 0; i < Sheets.Count(); ++i) Sheets.Items(i)->RemoveSource(component);
}

void TZanvo3XLS::Execute() {
  if (FileName.empty()) RaiseZanvoError(TZanvoLocale::sFileNameMissing);
  CheckFolder();
  // Declared before the writer because the writer keeps a reference to its measurer and must be
  // destroyed first.
  TEstimateMeasurer estimate;
  TxlsWorkbookWriter writer(g_measurer ? *g_measurer : static_cast<TxlsTextMeasurer&>(estimate));
  writer.OpenWorkbookFile(FileName);
  // The format tables belong to the state that OpenWorkbookFile creates, so the colours can be set
  // only after it.
  writer.FormatTables().SetCustomColors(UserColors);
  bool finished = false;
  try {
    writer.DrawingGroup().SetPictures(Pictures.Items(), g_image_decoder);
    finished = ExportSheets(writer);
  } catch (...) {
    // Nothing reaches FileName: a file already there stays as it was.
    writer.CloseWorkbookFile(false);
    throw;
  }
  // ExportSheets returns false when one of its abort checks stops the run. The workbook is
  // abandoned, and the caller learns of it through EAbort.
  if (!finished) {
    writer.CloseWorkbookFile(false);
    throw EAbort("Export aborted");
  }
  // Stays outside the try block: CloseWorkbookFile frees the writer's state even when storing
  // fails, so a second close is not needed.
  writer.CloseWorkbookFile(true);
  ShowResult();
}

// Copies the exporter's own settings into a sheet, so that an export without sheet definitions
// runs through the same code as one with them. A setting added to both classes has to be copied
// here too, or such an export ignores it.
void TZanvo3XLS::LoadTemporarySheet(TxlsSheet& sheet) {
  sheet.AutoCalcColWidth = auto_calc_col_width_;
  sheet.Title = Utf8ToUtf16(Options.SheetTitle());
  sheet.Options.Assign(Options);
  sheet.FieldFormats.Assign(FieldFormats);
  sheet.StripType = StripType;
  sheet.StripStyles.Assign(StripStyles);
  sheet.Hyperlinks = Hyperlinks;
  sheet.Cells = Cells;
  sheet.MergedCells = MergedCells;
  sheet.Notes = Notes;
  sheet.Charts = Charts;
  sheet.Images = Images;
  sheet.Background = Background;
  sheet.ExportSource = ExportSource;
  sheet.SetDataSet(DataSet());
  sheet.SetCustomSource(CustomSource());
  sheet.SetListView(ListView());
  sheet.SetDBGrid(DBGrid());
  sheet.SetStringGrid(StringGrid());
  sheet.ExportedFields.Assign(ExportedFields);
  sheet.HeaderRows = HeaderRows;
  sheet.StartDataCol = StartDataCol;
  sheet.FooterRows = FooterRows;
  sheet.Header.Assign(header_);
  sheet.Captions.Assign(captions_);
  sheet.Footer.Assign(footer_);
  sheet.Formats.Assign(*formats_);
  sheet.UserFormats.Assign(user_formats_);
  sheet.ColumnsWidth.Assign(columns_width_);
  sheet.AllowCaptions = allow_captions_;
  sheet.GoToFirstRecord = GoToFirstRecord;
  sheet.ExportRecCount = ExportRecCount;
  sheet.SkipRecCount = SkipRecCount;
  sheet.CurrentRecordOnly = CurrentRecordOnly;
  sheet.OnlyVisibleFields = OnlyVisibleFields;
  sheet.AutoCalcStrType = AutoCalcStrType;
  sheet.CaptionRow = CaptionRow;
}

bool TZanvo3XLS::ExportSheets(TxlsWorkbookWriter& writer) {
  writer.WriteGlobalsHead();
  int exported = 0;
  // Counts the sheets marked for export, not those defined: with two sheets that are both switched
  // off, a temporary third is added at index 2.
  for (int i = 0; i < Sheets.Count(); ++i) exported += Sheets.Items(i)->Exported ? 1 : 0;
  bool temporary = false;
  if (exported == 0) {
    LoadTemporarySheet(*Sheets.Add());
    temporary = true;
  }
  struct FreeTemporary {
    TxlsSheets& sheets;
    bool temporary;
    ~FreeTemporary() {
      // Deletes by position, so the temporary sheet must still be the last one when this scope
      // ends; nothing may append to Sheets during the export.
      if (temporary) sheets.Delete(sheets.Count() - 1);
    }
  } free_temporary{Sheets, temporary};

  int total = 0;
  // All sources are checked before the first sheet is written, so a bad definition in the last
  // sheet is found without exporting the others.
  for (int i = 0; i < Sheets.Count(); ++i) {
    TxlsSheet& sheet = *Sheets.Items(i);
    if (!sheet.Exported) continue;
    const TZanvoSourceRefs refs = sheet.SourceRefs();
    if (!ZanvoSourceAssigned(refs)) {
      // Raised and caught on the spot to obtain the finished message, which is then wrapped with
      // the sheet's title, as in: Sheet Orders define with error: Export source (DataSet) is not
      // assigned.
      try {
        RaiseZanvoError(TZanvoLocale::sSourceNotAssigned, SourceName(refs.Kind));
      } catch (const EZanvoError& e) {
        RaiseZanvoError(TZanvoLocale::sSheetDefinitionError, Utf16ToUtf8(sheet.Title), e.Message());
      }
    }
    CheckSource(refs);
  }
  BeginExport();
  BeforeExport();
  if (aborted_) return false;
  for (int i = 0; i < Sheets.Count(); ++i) {
    TxlsSheet& sheet = *Sheets.Items(i);
    if (!sheet.Exported) continue;
    // A false result skips FinishGlobals, AfterExport and EndExport, so here, unlike in the text
    // export, OnEndExport is raised only for a completed run.
    if (!ExportSheet(writer, sheet, i, total)) return false;
  }
  writer.FinishGlobals();
  AfterExport();
  EndExport();
  return true;
}

bool TZanvo3XLS::ExportSheet(TxlsWorkbookWriter& writer, TxlsSheet& sheet, int i, int& total) {
  if (OnBeforeExportSheet) OnBeforeExportSheet(this, i);
  const TZanvoSourceRefs refs = sheet.SourceRefs();
  ZanvoSourceDisableControls(refs);
  struct Resume {
    const TZanvoSourceRefs& refs;
    ~Resume() { ZanvoSourceEnableControls(refs); }
  } resume{refs};
  sheet.Prepare(*this, writer, i);
  // Each sheet starts with a clear abort flag, so only requests made after Prepare count for it.
  aborted_ = false;
  // Local copies, so that clamping does not change the sheet's own settings.
  int skip_rec_count = sheet.SkipRecCount;
  int export_rec_count = sheet.ExportRecCount;
  ClampToListItems(refs, skip_rec_count, export_rec_count);
  // One past the last exported column, zero-based: 5 columns starting at column 2 give 7, and the
  // data fills columns 2 to 6.
  sheet.ColumnEnd = sheet.Columns().Count() + sheet.StartDataCol;
  writer.WriteSheetHead(sheet.Head());
  sheet.WriteHeaderRows();
  if (aborted_) return false;
  if (sheet.AllowCaptions) {
    sheet.WriteCaptionRow();
    if (aborted_) return false;
  }
  if (sheet.GoToFirstRecord) ZanvoSourceFirst(refs);
  for (int skipped = 0; skipped < skip_rec_count;) {
    ZanvoSourceNext(refs, skipped);
    if (OnSkippedRecord) OnSkippedRecord(this, skipped);
  }
  if (aborted_) return false;
  sheet.RecordCounter = 0;
  while (!ZanvoSourceEof(refs, skip_rec_count, export_rec_count, sheet.RecordCounter) &&
         !(export_rec_count != 0 && sheet.RecordCounter >= export_rec_count)) {
    if (aborted_ && !CanContinue()) break;
    sheet.ReadRecord();
    bool accept = true;
    if (OnBeforeExportRow) OnBeforeExportRow(this, sheet.Row(), accept);
    // The second event is asked only about rows the first one accepted, so it can refuse a row but
    // not bring one back.
    if (accept && OnAdvancedBeforeExportRow)
      OnAdvancedBeforeExportRow(this, i, sheet.Row(), accept);
    if (accept) sheet.WriteDataRow();
    // Leaves before the source moves, and also before the total and the two record events below.
    if (sheet.CurrentRecordOnly) break;
    ZanvoSourceNext(refs, sheet.RecordCounter);
    // Runs on across the sheets, while RecordCounter starts again in each: after a first sheet of
    // 3 records, the second sheet's first record is reported as 4 by OnExportedRecord. Refused
    // rows are counted as well.
    ++total;
    if (OnExportedRecord) OnExportedRecord(this, total);
    if (OnZanvoedRecord) OnZanvoedRecord(this, i, sheet.RecordCounter);
    std::this_thread::sleep_for(std::chrono::seconds(0));
  }
  sheet.WriteAggregateRow();
  // The width records were written with the sheet head, before any value was known, so they are
  // corrected once the data and aggregate rows are out. The footer rows follow the patch and
  // therefore have no influence on the widths.
  if (sheet.AutoCalcColWidth) writer.PatchColumnWidths();
  sheet.WriteFooterRows();
  writer.WriteSheetTail(sheet.Tail());
  if (OnAfterExportSheet) OnAfterExportSheet(this, i);
  return true;
}

}  // namespace dv
