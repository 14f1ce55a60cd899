// Explicit cells: the value of the cell's type read and written as a variant (a value that does
// not convert resets it to its default), the date-time format taken from the locale settings in
// the workbook's notation, and the current date and time as a new cell's date.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "export/zanvo_export.h"
#include "platform/text_conv.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xls_readers.h"

namespace dv {
namespace {

constexpr double kSecond = 1.0 / 86400;

TEST(XlsCellValue, WrittenValuesConvertToTheCellsTypeOrResetToTheDefault) {
  const TDateTime may31 = EncodeDate(2024, 5, 31) + EncodeTime(13, 45, 0, 0);
  struct Case {
    const char* name;
    TxlsCellType type;
    TVariant value;
    TVariant expected;  // Unassigned: the current date and time
  };
  const Case cases[] = {
      {"text to Boolean", TxlsCellType::ctBoolean, "true", true},
      {"number to Boolean", TxlsCellType::ctBoolean, 0, false},
      {"no Boolean text", TxlsCellType::ctBoolean, "maybe", false},
      {"Null to Boolean", TxlsCellType::ctBoolean, TVariant::Null(), false},
      {"ISO text to date", TxlsCellType::ctDateTime, "2024-05-31 13:45:00", may31},
      {"number to date", TxlsCellType::ctDateTime, may31.Value, may31},
      {"no date text", TxlsCellType::ctDateTime, "yesterday", TVariant()},
      {"number beyond 9999", TxlsCellType::ctDateTime, 1e9, TVariant()},
      {"Null to date", TxlsCellType::ctDateTime, TVariant::Null(), TVariant()},
      {"text to number", TxlsCellType::ctNumeric, "12.5", 12.5},
      {"integer to number", TxlsCellType::ctNumeric, 7, 7.0},
      {"date to number", TxlsCellType::ctNumeric, may31, may31.Value},
      {"no number text", TxlsCellType::ctNumeric, "12,5 kg", 0.0},
      {"Null to number", TxlsCellType::ctNumeric, TVariant::Null(), 0.0},
      {"UTF-8 text", TxlsCellType::ctString, "Grüße", std::u16string(u"Grüße")},
      {"number to text", TxlsCellType::ctString, 0.1, std::u16string(u"0.1")},
      {"Boolean to text", TxlsCellType::ctString, true, std::u16string(u"True")},
      {"Null to text", TxlsCellType::ctString, TVariant::Null(), std::u16string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TxlsCell cell;
    cell.CellType = c.type;
    // A value other than the default before, so that a reset shows.
    cell.BooleanValue = true;
    cell.DateTimeValue = EncodeDate(2001, 1, 1);
    cell.NumericValue = 99;
    cell.StringValue = u"old";
    const TDateTime before = XlsNow();
    cell.SetValue(c.value);
    const TDateTime after = XlsNow();
    const TVariant value = cell.Value();
    if (c.expected.IsEmpty()) {
      ASSERT_EQ(value.VarType(), varDate);
      EXPECT_GE(value.AsDouble(), before.Value - kSecond);
      EXPECT_LE(value.AsDouble(), after.Value + kSecond);
    } else {
      ASSERT_EQ(value.VarType(), c.expected.VarType());
      EXPECT_TRUE(value == c.expected) << value.AsString() << " vs " << c.expected.AsString();
    }
  }
}

TEST(XlsCellValue, NewCellHoldsTheCurrentDateAndTime) {
  const TDateTime before = XlsNow();
  const TxlsCell cell;
  const TDateTime after = XlsNow();
  EXPECT_GE(cell.DateTimeValue.Value, before.Value - kSecond);
  EXPECT_LE(cell.DateTimeValue.Value, after.Value + kSecond);
  // Not midnight of today: the time of day is there (unless the test runs at midnight).
  EXPECT_NEAR(cell.DateTimeValue.Value, after.Value, 2 * kSecond);
}

// The short date and the long time format of the settings, joined by a blank, as a workbook's
// number format; xlrd reads the cell as a date with that format.
TEST(XlsCellValue, DateTimeFormatComesFromTheLocaleSettings) {
  TZanvoLocaleSettings german;
  german.DateSeparator = ".";
  german.ShortDateFormat = "dd/mm/yyyy";
  german.LongTimeFormat = "hh:nn:ss";
  TZanvoLocaleSettings american;
  american.DateSeparator = "/";
  american.ShortDateFormat = "m/d/yyyy";
  american.LongTimeFormat = "h:nn:ss AM/PM";
  TZanvoLocaleSettings quoted;
  quoted.DateSeparator = " de ";
  quoted.TimeSeparator = "h";
  quoted.ShortDateFormat = "d/mmmm/yyyy";
  quoted.LongTimeFormat = "hh:nn:ss.zzz 'Uhr'";
  struct Case {
    const char* name;
    const TZanvoLocaleSettings* settings;
    const char* format;
  };
  const Case cases[] = {
      {"default settings", &DefaultLocaleSettings(), "yyyy-mm-dd hh:mm:ss"},
      {"day first, dots", &german, "dd.mm.yyyy hh:mm:ss"},
      {"month first, 12-hour clock", &american, "m/d/yyyy h:mm:ss AM/PM"},
      {"separators that need quotes", &quoted,
       "d\" de \"mmmm\" de \"yyyy hh\"h\"mm\"h\"ss.000 \"Uhr\""},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TxlsCell cell(*c.settings);
    EXPECT_EQ(Utf16ToUtf8(cell.DateTimeFormat), c.format);

    // Through the exporter's tail: the cell is a date under that number format.
    TzvCustomSource source;
    source.Columns().Add()->SetColumnName("x");
    source.OnGetNextRecord = [](TObject*, int, bool& eof) { eof = true; };
    TZanvo3XLS xls;
    xls.ExportSource = TZanvoSource::esCustom;
    xls.SetCustomSource(&source);
    xls.FileName = dir.File(std::string(c.name) + ".xls");
    cell.Row = 3;
    cell.Col = 2;
    cell.CellType = TxlsCellType::ctDateTime;
    cell.SetValue("2024-05-31 13:45:07");
    xls.Cells.push_back(cell);
    xls.Execute();
    const test::XlrdBook book = test::XlrdDump(xls.FileName);
    ASSERT_EQ(book.sheets.size(), 1u);
    const test::XlrdCell* read = book.sheets[0].Cell(2, 1);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->type, test::XlrdCellType::Date);
    EXPECT_EQ(book.FormatOf(*read).number_format, c.format);
  }
}

}  // namespace
}  // namespace dv
