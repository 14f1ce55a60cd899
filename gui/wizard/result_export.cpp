// The Excel export of a table pair's result.
#include "gui/wizard/result_export.h"

#include <QDateTime>
#include <QLocale>
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string_view>

#include "baseapp/lang_strings.h"
#include "compare/engine/compare_field.h"
#include "compare/core/compare_result.h"
#include "compare/engine/compare_table.h"
#include "compare/engine/data_compare.h"
#include "export/zanvo_export.h"
#include "export/zv_custom_source.h"
#include "gui/export/desktop_file_service.h"
#include "gui/qt_text.h"
#include "gui/wizard/result_page_reader.h"
#include "metadata/mysql/my_fields.h"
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

bool IsBlank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The number format of a cell written as text.
constexpr const char* kTextFormat = "@";

// The most significant digits a worksheet number (a double) keeps exactly.
constexpr std::size_t kExactDigits = 15;
// The most digits below the second a worksheet date or duration shows (milliseconds).
constexpr int kWorksheetFractionDigits = 3;

// How the values of one side of a field pair go into the workbook. ExactText: the values of a
// date or time column whose fractions of a second a worksheet date cannot hold (below a
// millisecond), as the server's text.
enum class TCellKind { Text, Blob, ExactText, Integer, Decimal, Float, Date, DateTime, Time };

// The kind of the cells of one column and the number format of its values; the same for every
// value of the column, so that a spreadsheet sorts and filters the column as one kind.
struct TColumnCells {
  TCellKind Kind = TCellKind::Text;
  std::string Format = "@";
};

// ".000" for three digits below the second; empty for none.
std::string FractionFormat(int digits) {
  return digits > 0 ? "." + std::string(static_cast<std::size_t>(digits), '0') : std::string();
}

TColumnCells ColumnCellsOf(const TCompareField& field, bool is_source) {
  const auto* my_field = dynamic_cast<const TMyCompareField*>(&field);
  const TMyField* column = my_field ? my_field->SideObject(is_source) : nullptr;
  if (!column) return {field.IsBlob() ? TCellKind::Blob : TCellKind::Text, kTextFormat};
  // The digits below the second of a temporal column (TIMESTAMP(14) of old servers is a display
  // width, not a fraction).
  const int fraction = column->Size() >= 0 && column->Size() <= 6 ? column->Size() : 0;
  switch (my_field->SideType(is_source)) {
    case myftTinyInt:
    case myftSmallInt:
    case myftMediumInt:
    case myftInteger:
    case myftBigInt:
    case myftYear:
      return {TCellKind::Integer, "0"};
    case myftDecimal:
      return {TCellKind::Decimal, "0" + FractionFormat(column->Precision())};
    case myftFloat:
    case myftDouble:
      return {TCellKind::Float, "General"};
    case myftDate:
      return {TCellKind::Date, "yyyy-mm-dd"};
    case myftDateTime:
    case myftTimestamp:
      if (fraction > kWorksheetFractionDigits) return {TCellKind::ExactText, kTextFormat};
      return {TCellKind::DateTime, "yyyy-mm-dd hh:mm:ss" + FractionFormat(fraction)};
    case myftTime:
      if (fraction > kWorksheetFractionDigits) return {TCellKind::ExactText, kTextFormat};
      return {TCellKind::Time, "[h]:mm:ss" + FractionFormat(fraction)};
    case myftTinyText:
    case myftText:
    case myftMediumText:
    case myftLongText:
      return {TCellKind::Text, kTextFormat};
    default:
      return {field.IsBlob() ? TCellKind::Blob : TCellKind::Text, kTextFormat};
  }
}

TZanvoColType ColumnTypeOf(TCellKind kind) {
  switch (kind) {
    case TCellKind::Integer:
      return ectBigint;
    case TCellKind::Decimal:
    case TCellKind::Float:
    // A duration goes to the exporter as its number of days (see TimeDays).
    case TCellKind::Time:
      return ectFloat;
    case TCellKind::Date:
      return ectDate;
    case TCellKind::DateTime:
      return ectDateTime;
    default:
      return ectString;
  }
}

// Whether a worksheet number holds a server's integer or DECIMAL text "[-]digits[.digits]"
// without losing a digit: at most 15 significant digits (from the first digit that is not zero
// to the last one), which a double keeps: 0.1 and 123456789012345000 are no doubles, but the
// nearest ones show as them again. False for anything else (exponents, blanks).
bool IsWorksheetExactNumber(std::string_view text) {
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  if (whole.empty() && fraction.empty()) return false;
  for (const std::string_view part : {whole, fraction})
    if (part.find_first_not_of("0123456789") != std::string_view::npos) return false;
  std::string digits(whole);
  digits.append(fraction);
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return true;
  return digits.find_last_not_of('0') - first + 1 <= kExactDigits;
}

// The date part "yyyy-mm-dd" of a server's date or date-time text in the worksheet's range
// (from 1900; zero dates and zero parts are not).
bool IsWorksheetDate(std::string_view text) {
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return false;
  for (const std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (text[i] < '0' || text[i] > '9') return false;
  const auto number = [&](std::size_t at, std::size_t length) {
    int value = 0;
    for (std::size_t i = at; i < at + length; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
  return year >= 1900 && month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// A TIME text "h...h:mm:ss[.fff]" as a worksheet duration: the number of days as a plain decimal
// text (the shortest that reads back as the same double). False for what a worksheet cannot
// show: a negative duration (the 1900 date system has none) and digits below a millisecond.
bool TimeDays(std::string_view text, std::string& days) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > 7) return false;
  if (text.size() < colon + 6 || text[colon + 3] != ':') return false;
  std::int64_t hours = 0;
  for (std::size_t i = 0; i < colon; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    hours = hours * 10 + (text[i] - '0');
  }
  const auto two_digits = [&](std::size_t at, int& value) {
    if (text[at] < '0' || text[at] > '9' || text[at + 1] < '0' || text[at + 1] > '9') return false;
    value = (text[at] - '0') * 10 + (text[at + 1] - '0');
    return value < 60;
  };
  int minutes = 0, seconds = 0;
  if (!two_digits(colon + 1, minutes) || !two_digits(colon + 4, seconds)) return false;
  std::string_view fraction = text.substr(colon + 6);
  if (!fraction.empty()) {
    if (fraction.front() != '.') return false;
    fraction.remove_prefix(1);
    if (fraction.empty() || fraction.find_first_not_of("0123456789") != std::string_view::npos)
      return false;
  }
  if (fraction.size() > 3 && fraction.substr(3).find_first_not_of('0') != std::string_view::npos)
    return false;
  int milliseconds = 0;
  for (std::size_t i = 0; i < 3; ++i)
    milliseconds = milliseconds * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
  const std::int64_t total =
      ((hours * 60 + minutes) * 60 + seconds) * 1000 + static_cast<std::int64_t>(milliseconds);
  const double value = static_cast<double>(total) / 86400000.0;
  char buffer[64];
  const auto written =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (written.ec != std::errc()) return false;
  days.assign(buffer, written.ptr);
  return true;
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

std::string TResultExport::ColumnCaption(const std::string& field_name, bool is_source,
                                         bool in_utc) {
  if (in_utc)
    return is_source
               ? FormatLangString("sExportSourceColumnUtc", "%s (source, UTC)", {field_name})
               : FormatLangString("sExportTargetColumnUtc", "%s (target, UTC)", {field_name});
  return is_source ? FormatLangString("sExportSourceColumn", "%s (source)", {field_name})
                   : FormatLangString("sExportTargetColumn", "%s (target)", {field_name});
}

std::string TResultExport::HeaderLine() const {
  return "Result of the comparing of the tables: " + pair_.BareName(true) + " and " +
         pair_.BareName(false);
}

TResultExport::TCell TResultExport::ReadCell(const TCompareField& field, int k, bool is_source) {
  const TRawValue value = pair_.SideValue(is_source, k);
  if (value.IsNull()) return {"<NULL>", kTextFormat};
  const TColumnCells column = ColumnCellsOf(field, is_source);
  if (column.Kind == TCellKind::Blob) return {"<BLOB>", kTextFormat};
  if (column.Kind == TCellKind::Text) {
    std::string buffer;
    const TRawValue text = pair_.IsTextColumn(field, is_source)
                               ? pair_.SideTextToUtf8(is_source, k, value, buffer)
                               : value;
    return {std::string(text.View()), kTextFormat};
  }
  TCell cell{ToStd(TResultPageReader::DisplayText(pair_, field, k, is_source)), kTextFormat};
  // The column decides the kind; a value that is no number, date or duration of a worksheet at
  // all (a zero date, a date before 1900, a negative TIME) stays text, as NULL's mark does, and
  // so does an integer or DECIMAL value of more digits than a worksheet number keeps.
  switch (column.Kind) {
    case TCellKind::Integer:
    case TCellKind::Decimal:
      if (IsWorksheetExactNumber(cell.Text)) cell.Format = column.Format;
      break;
    case TCellKind::Float:
      cell.Format = column.Format;
      break;
    case TCellKind::Date:
      if (cell.Text.size() == 10 && IsWorksheetDate(cell.Text)) cell.Format = column.Format;
      break;
    case TCellKind::DateTime:
      if (cell.Text.size() >= 19 && IsWorksheetDate(cell.Text)) cell.Format = column.Format;
      break;
    case TCellKind::Time: {
      std::string days;
      if (TimeDays(cell.Text, days)) cell = {days, column.Format};
      break;
    }
    default:
      break;
  }
  return cell;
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
    std::vector<TCell>& cells = is_source ? record_.Source : record_.Target;
    for (int k = 0; k < fields.Count(); ++k)
      cells.push_back(ReadCell(*fields.GetItem(k), k, is_source));
  }
  if (result.ResultType != cmptDifferent || !found[0] || !found[1]) return;
  std::string source_buffer;
  std::string target_buffer;
  for (int k = 0; k < fields.Count(); ++k) {
    const TCompareField& field = *fields.GetItem(k);
    bool differs = false;
    // Two binary values show alike ("<BLOB>"): never bold, as in the results view; texts are.
    if (!field.IsKey() && ColumnCellsOf(field, true).Kind != TCellKind::Blob &&
        ColumnCellsOf(field, false).Kind != TCellKind::Blob) {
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
      const TCompareField& field = *fields.GetItem(k);
      const std::string name = field.BareName(is_source);
      column->SetColumnName(name);
      column->SetCaption(
          ColumnCaption(name, is_source, TResultPageReader::ShownInUtc(field, is_source)));
      column->SetColumnType(ColumnTypeOf(ColumnCellsOf(field, is_source).Kind));
    }
  }
  source.OnGetColumnValue = [&](TObject*, int rec_no, TzvCustomColumn* column, TVariant& value) {
    const std::int64_t index = static_cast<std::int64_t>(rec_no) - 1;
    if (index < 0 || index >= count || pairs == 0) return;
    Load(index);
    const int c = column->Index();
    const bool is_source = c < pairs;
    const auto k = static_cast<std::size_t>(is_source ? c : c - pairs);
    const std::vector<TCell>& cells = is_source ? record_.Source : record_.Target;
    value = k < cells.size() ? cells[k].Text : std::string();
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
  xls.OnGetDataParams = [&](TObject*, int, int col, int, TxlsFormat& format,
                            std::string& format_text) {
    // The row being written is the record whose values were just read.
    if (record_.Index < 0 || record_.Index >= count) return;
    const auto kind = static_cast<TcmpType>(record_.Kind);
    if (pairs > 0 && col >= 0 && col < 2 * pairs) {
      const auto k = static_cast<std::size_t>(col % pairs);
      if (kind == cmptDifferent && k < record_.Differs.size() && record_.Differs[k])
        format.Font.Style.Include(TxlsFontStyle::xfsBold);
      const std::vector<TCell>& cells = col < pairs ? record_.Source : record_.Target;
      format_text = k < cells.size() ? cells[k].Format : std::string("General");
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
