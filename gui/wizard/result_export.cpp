// The Excel export of a table pair's result.
#include "gui/wizard/result_export.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QLocale>
#include <QUrl>
#include <algorithm>
#include <string_view>

#include "baseapp/lang_strings.h"
#include "compare/compare_field.h"
#include "compare/compare_result.h"
#include "compare/compare_table.h"
#include "compare/data_compare.h"
#include "export/zanvo_export.h"
#include "export/zv_custom_source.h"
#include "gui/qt_text.h"
#include "gui/wizard/result_page_reader.h"
#include "platform/exceptions.h"
#include "platform/text_conv.h"

namespace dv {

namespace {

TxlsColor KindColor(TcmpType kind) {
  switch (kind) {
    case cmptDifferent:
      return TxlsColor::clrLime;
    case cmptMissing:
      return TxlsColor::clrRose;
    case cmptAdditional:
      return TxlsColor::clrLightBlue;
    default:
      return TxlsColor::clrWhite;
  }
}

class TDesktopFileService : public TZanvoFileService {
 public:
  void PerformFileVerb(const std::string& verb, const std::string& file_name) override {
    if (verb == "open") QDesktopServices::openUrl(QUrl::fromLocalFile(ToQ(file_name)));
  }
};

bool IsBlank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

void EnsureExportFileService() {
  static TDesktopFileService service;
  if (!ZanvoFileService()) InstallZanvoFileService(&service);
}

TResultExport::TResultExport(TCompareTable& pair, std::int64_t records_per_fetch)
    : pair_(pair), records_per_fetch_(records_per_fetch) {}

int TResultExport::SheetCount() const {
  const std::int64_t rows = std::clamp(RowsPerSheet, 1, kSheetRows - kHeadRows);
  const std::int64_t results = pair_.Results().Count();
  return static_cast<int>(std::max<std::int64_t>(1, (results + rows - 1) / rows));
}

std::string TResultExport::HeaderLine() const {
  return "Result of the comparing of the tables: " + pair_.BareName(true) + " and " +
         pair_.BareName(false);
}

void TResultExport::Load(std::int64_t index) {
  if (record_.Index == index) return;
  const TCompareResult result = pair_.Results().GetItem(index);
  const TCompareFields& fields = pair_.Fields();
  record_ = {};
  record_.Index = index;
  record_.Kind = result.ResultType;
  bool found[2] = {false, false};
  for (const bool is_source : {true, false}) {
    if (!ResultHasSide(result.ResultType, is_source)) continue;
    // A row that is gone since the comparison leaves that side empty.
    if (!pair_.SeekRow(is_source, is_source ? result.SourceRecNo : result.TargetRecNo)) continue;
    found[is_source ? 0 : 1] = true;
    std::vector<std::string>& texts = is_source ? record_.Source : record_.Target;
    for (int k = 0; k < fields.Count(); ++k)
      texts.push_back(
          ToStd(TResultPageReader::DisplayText(pair_, *fields.GetItem(k), k, is_source)));
  }
  if (result.ResultType != cmptDifferent || !found[0] || !found[1]) return;
  std::string source_buffer;
  std::string target_buffer;
  for (int k = 0; k < fields.Count(); ++k) {
    const TCompareField& field = *fields.GetItem(k);
    bool differs = false;
    if (!field.IsKey() && !field.IsBlob()) {
      const TRawValue source =
          pair_.ComparableValue(pair_.SideValue(true, k), k, true, source_buffer);
      const TRawValue target =
          pair_.ComparableValue(pair_.SideValue(false, k), k, false, target_buffer);
      differs = source.IsNull() != target.IsNull() || source.View() != target.View();
    }
    record_.Differs.push_back(differs);
  }
}

void TResultExport::Execute(const std::string& file_name, bool show_file) {
  if (IsBlank(file_name)) {
    std::string text;
    GetLangString("sExportNoFileName", "Enter the name of the file to export to.", text);
    throw Exception(text);
  }
  const TCompareFields& fields = pair_.Fields();
  const int pairs = fields.Count();
  if (2 * pairs > kSheetColumns)
    throw Exception(FormatLangString(
        "sExportTooManyColumns",
        "The result has %d columns, more than the %d columns of an Excel worksheet.",
        {2 * pairs, kSheetColumns}));

  const TCompareResultList& results = pair_.Results();
  const std::int64_t count = results.Count();
  const int rows_per_sheet = std::clamp(RowsPerSheet, 1, kSheetRows - kHeadRows);
  TRecordsPerFetchGuard fetch(pair_.DataCompare(), records_per_fetch_);
  record_ = {};

  TzvCustomSource source;
  // The source columns of every field pair, then the target columns; column c belongs to field
  // pair c mod pairs. Equal names of the two sides leave the target column its default name
  // (names are unique in the source) but its caption is the field's name.
  for (const bool is_source : {true, false}) {
    for (int k = 0; k < pairs; ++k) {
      TzvCustomColumn* column = source.Columns().Add();
      const std::string name = fields.GetItem(k)->BareName(is_source);
      column->SetColumnName(name);
      column->SetCaption(name);
    }
  }
  source.OnGetColumnValue = [&](TObject*, int rec_no, TzvCustomColumn* column, TVariant& value) {
    const std::int64_t index = static_cast<std::int64_t>(rec_no) - 1;
    if (index < 0 || index >= count || pairs == 0) return;
    Load(index);
    const int c = column->Index();
    const bool is_source = c < pairs;
    const auto k = static_cast<std::size_t>(is_source ? c : c - pairs);
    const std::vector<std::string>& texts = is_source ? record_.Source : record_.Target;
    value = k < texts.size() ? texts[k] : std::string();
  };
  source.OnGetNextRecord = [&](TObject*, int rec_no, bool& eof) {
    eof = static_cast<std::int64_t>(rec_no) - 1 >= count - 1;
  };
  source.Eof = count == 0;

  TZanvo3XLS xls;
  xls.ExportSource = TZanvoSource::esCustom;
  xls.SetCustomSource(&source);
  const std::string date_line =
      "Date: " + ToStd(QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat));
  const int sheets = SheetCount();
  for (int s = 0; s < sheets; ++s) {
    TxlsSheet* sheet = xls.Sheets.Add();
    sheet->Title = u"Sheet " + Utf8ToUtf16(std::to_string(s + 1));
    sheet->ExportSource = TZanvoSource::esCustom;
    sheet->SetCustomSource(&source);
    sheet->Header.Add(HeaderLine());
    sheet->Header.Add(date_line);
    sheet->Options.HeaderFormat.Font.Style.Include(TxlsFontStyle::xfsBold);
    sheet->Options.CaptionsFormat.Font.Style.Include(TxlsFontStyle::xfsBold);
    sheet->Options.CaptionsFormat.Borders.Bottom.Style = TxlsBorderStyle::bstMedium;
    // Each sheet goes on from the record the previous one stopped before.
    sheet->GoToFirstRecord = s == 0;
    sheet->ExportRecCount = rows_per_sheet;
  }
  xls.OnGetDataParams = [&](TObject*, int, int col, int, TxlsFormat& format, std::string&) {
    // The row being written is the record whose values were just read.
    if (record_.Index < 0 || record_.Index >= count) return;
    const auto kind = static_cast<TcmpType>(record_.Kind);
    if (kind == cmptDifferent && pairs > 0 && col >= 0) {
      const auto k = static_cast<std::size_t>(col % pairs);
      if (k < record_.Differs.size() && record_.Differs[k])
        format.Font.Style.Include(TxlsFontStyle::xfsBold);
    }
    format.Fill.Background = KindColor(kind);
    format.Fill.Pattern = TxlsPattern::ptSolid;
    for (TxlsBorder* border :
         {&format.Borders.Left, &format.Borders.Right, &format.Borders.Top, &format.Borders.Bottom})
      border->Style = TxlsBorderStyle::bstMedium;
  };
  xls.FileName = file_name;
  xls.ShowFile = show_file;
  xls.Execute();
}

}  // namespace dv
