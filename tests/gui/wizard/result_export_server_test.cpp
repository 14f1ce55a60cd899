// The Excel export of a result and the BLOB buttons of the results grids, on two small tables of
// the private test server compared by the MySQL engine: the workbook read back by xlrd (values,
// captions, fill colours, bold and borders) and by LibreOffice (as CSV, and the sums its
// formulas compute over the columns), with BLOBs compared or not; results split over worksheets
// at the sheet size; more columns than a worksheet holds and an empty file name refused; the
// export dialog and the results page's export button; the workbook's mode (a new file's by the
// umask, a replaced file's its own); a BLOB cell's button opening the viewer on that record's
// values of both sides.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTreeWidgetItem>
#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "export/zanvo_export.h"
#include "gui/blobviewer/blob_collection.h"
#include "gui/blobviewer/view_blob_form.h"
#include "gui/controls/tree_list_combo_box.h"
#include "gui/dialogs/file_edit_boxes.h"
#include "gui/wizard/excel_export_dialog.h"
#include "gui/wizard/result_export.h"
#include "gui/wizard/result_grid_model.h"
#include "gui/wizard/results_page.h"
#include "gui/wizard/wizard_host.h"
#include "platform/exceptions.h"
#include "tests/compare/compare_fixture.h"
#include "tests/gui/support/gui_test_kit.h"
#include "tests/gui/support/test_wizard_host.h"
#include "tests/support/file_checks.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xls_readers.h"

namespace dv::test {
namespace {

// Records what the exporter hands to the desktop instead of opening it.
class RecordingFileService : public TZanvoFileService {
 public:
  void PerformFileVerb(const std::string& verb, const std::string& file_name) override {
    calls.push_back(verb + " " + file_name);
  }
  std::vector<std::string> calls;
};

// The standard Excel colours of the result kinds (palette RGB).
constexpr std::array<int, 3> kWhite = {255, 255, 255};
constexpr std::array<int, 3> kLime = {0x99, 0xCC, 0x00};
constexpr std::array<int, 3> kRose = {0xFF, 0x99, 0xCC};
constexpr std::array<int, 3> kLightBlue = {0x33, 0x66, 0xFF};

// One expected data row: the eight cells as LibreOffice shows them (source id, name, data,
// amount, then the target's), the same cells as xlrd reads them (numbers as Python's repr of
// the double), the fill colour and the columns shown bold.
struct ExpectedRow {
  std::vector<std::string> cells;
  std::vector<std::string> values;
  std::array<int, 3> colour;
  std::vector<int> bold;
};

// Columns id (key), name, data (a BLOB between the others), amount. In key order the results
// are 1 identical, 2 different (name), 3 only in the source (data NULL), 4 only in the target,
// 5 different (amount and data).
const std::vector<ExpectedRow>& ExpectedRows() {
  static const std::vector<ExpectedRow> rows = {
      {{"1", "one", "<BLOB>", "1.50", "1", "one", "<BLOB>", "1.50"},
       {"1.0", "one", "<BLOB>", "1.5", "1.0", "one", "<BLOB>", "1.5"},
       kWhite,
       {}},
      {{"2", "two", "<BLOB>", "2.00", "2", "zwei", "<BLOB>", "2.00"},
       {"2.0", "two", "<BLOB>", "2.0", "2.0", "zwei", "<BLOB>", "2.0"},
       kLime,
       {1, 5}},
      {{"3", "three", "<NULL>", "3.00", "", "", "", ""},
       {"3.0", "three", "<NULL>", "3.0", "", "", "", ""},
       kLightBlue,
       {}},
      {{"", "", "", "", "4", "four", "<BLOB>", "4.00"},
       {"", "", "", "", "4.0", "four", "<BLOB>", "4.0"},
       kRose,
       {}},
      {{"5", "five", "<BLOB>", "5.00", "5", "five", "<BLOB>", "5.50"},
       {"5.0", "five", "<BLOB>", "5.0", "5.0", "five", "<BLOB>", "5.5"},
       kLime,
       {3, 7}},
  };
  return rows;
}

// The captions tell the source half from the target half.
const std::vector<std::string> kCaptions = {"id (source)",     "name (source)",  "data (source)",
                                            "amount (source)", "id (target)",    "name (target)",
                                            "data (target)",   "amount (target)"};
// The cell type and number format of each column of a row that has that side: id and amount
// are numbers, name and data texts.
const std::vector<XlrdCellType> kTypes = {
    XlrdCellType::Number, XlrdCellType::Text, XlrdCellType::Text, XlrdCellType::Number,
    XlrdCellType::Number, XlrdCellType::Text, XlrdCellType::Text, XlrdCellType::Number};
const std::vector<std::string> kNumberFormats = {"0", "@", "@", "0.00", "0", "@", "@", "0.00"};

class ResultExportServerTest : public ::testing::Test {
 protected:
  void MakeTables() {
    db_.MakeTables("id INT PRIMARY KEY, name VARCHAR(20), data BLOB, amount DECIMAL(10,2)",
                   {"(1,'one',X'0102','1.50')", "(2,'two',X'AA','2.00')", "(3,'three',NULL,'3.00')",
                    "(5,'five',X'0102FF','5.00')"},
                   {"(1,'one',X'0102','1.50')", "(2,'zwei',X'AA','2.00')",
                    "(4,'four',X'BB','4.00')", "(5,'five',X'0304','5.50')"});
  }

  // The cells of a sheet row as texts ("" where there is none), columns 0..7.
  static std::vector<std::string> RowTexts(const XlrdSheet& sheet, int row) {
    std::vector<std::string> texts;
    for (int c = 0; c < 8; ++c) {
      const XlrdCell* cell = sheet.Cell(row, c);
      texts.push_back(cell ? cell->value : "");
    }
    return texts;
  }

  // Checks the data rows of a sheet (from row 3) against expected rows [first, first + count).
  static void CheckSheet(const XlrdBook& book, const XlrdSheet& sheet, std::size_t first,
                         std::size_t count) {
    EXPECT_EQ(sheet.nrows, static_cast<int>(TResultExport::kHeadRows + count));
    ASSERT_NE(sheet.Cell(0, 0), nullptr);
    EXPECT_EQ(sheet.Cell(0, 0)->value, "Result of the comparing of the tables: t and t");
    ASSERT_NE(sheet.Cell(1, 0), nullptr);
    EXPECT_EQ(sheet.Cell(1, 0)->value.rfind("Date: ", 0), 0u);
    EXPECT_GE(book.FormatOf(*sheet.Cell(0, 0)).font.weight, 700);
    EXPECT_EQ(RowTexts(sheet, 2), kCaptions);
    for (int c = 0; c < 8; ++c) {
      ASSERT_NE(sheet.Cell(2, c), nullptr);
      const XlrdCellFormat& caption = book.FormatOf(*sheet.Cell(2, c));
      EXPECT_GE(caption.font.weight, 700);
      EXPECT_EQ(caption.borders.bottom, 2);
    }
    for (std::size_t i = 0; i < count; ++i) {
      const ExpectedRow& expected = ExpectedRows()[first + i];
      const int row = TResultExport::kHeadRows + static_cast<int>(i);
      SCOPED_TRACE("result " + std::to_string(first + i + 1));
      EXPECT_EQ(RowTexts(sheet, row), expected.values);
      for (int c = 0; c < 8; ++c) {
        SCOPED_TRACE("column " + std::to_string(c));
        const XlrdCell* cell = sheet.Cell(row, c);
        ASSERT_NE(cell, nullptr) << "every data cell is written, empty ones blank";
        const XlrdCellFormat& format = book.FormatOf(*cell);
        if (expected.values[static_cast<std::size_t>(c)].empty()) {
          EXPECT_EQ(cell->type, XlrdCellType::Blank);
        } else {
          EXPECT_EQ(cell->type, kTypes[static_cast<std::size_t>(c)]);
          EXPECT_EQ(format.number_format, kNumberFormats[static_cast<std::size_t>(c)]);
        }
        EXPECT_EQ(format.fill_pattern, 1);
        ASSERT_EQ(book.palette.count(format.pattern_colour), 1u);
        EXPECT_EQ(book.palette.at(format.pattern_colour), expected.colour);
        const bool bold =
            std::find(expected.bold.begin(), expected.bold.end(), c) != expected.bold.end();
        EXPECT_EQ(format.font.weight >= 700, bold);
        EXPECT_EQ(format.borders.left, 2);
        EXPECT_EQ(format.borders.right, 2);
        EXPECT_EQ(format.borders.top, 2);
        EXPECT_EQ(format.borders.bottom, 2);
      }
    }
  }

  // The data lines (from the fourth) of a CSV file, split at commas (no value here has one).
  static std::vector<std::vector<std::string>> CsvDataRows(const std::string& path) {
    const std::string text = ReadFileBytes(path);
    std::vector<std::vector<std::string>> rows;
    std::size_t start = 0;
    for (int line = 0; start < text.size(); ++line) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string content = text.substr(start, end - start);
      if (!content.empty() && content.back() == '\r') content.pop_back();
      start = end + 1;
      if (line < TResultExport::kHeadRows) continue;
      std::vector<std::string> cells;
      std::size_t from = 0;
      while (true) {
        const std::size_t comma = content.find(',', from);
        cells.push_back(content.substr(from, comma - from));
        if (comma == std::string::npos) break;
        from = comma + 1;
      }
      rows.push_back(cells);
    }
    return rows;
  }

  // What LibreOffice computes for formulas over a workbook's first sheet ("Sheet 1"), as a user's
  // formulas in a sheet of their own: the workbook converted to a flat OpenDocument file, a
  // sheet with one row of formulas put before the others, that converted to CSV. The results as
  // shown, in the order of the formulas.
  std::vector<std::string> LibreOfficeResults(const std::string& xls,
                                              const std::vector<std::string>& formulas) {
    std::string document = ReadFileBytes(LibreOfficeConvert(xls, "fods", dir_.File("fods")));
    const std::size_t first_table = document.find("<table:table ");
    EXPECT_NE(first_table, std::string::npos);
    if (first_table == std::string::npos) return {};
    std::string sheet = "<table:table table:name=\"Formulas\"><table:table-row>";
    for (const std::string& formula : formulas)
      sheet += "<table:table-cell table:formula=\"of:=" + formula + "\"/>";
    sheet += "</table:table-row></table:table>";
    document.insert(first_table, sheet);
    const std::string with_formulas = dir_.File("formulas.fods");
    WriteFileBytes(with_formulas, document);
    std::string line =
        ReadFileBytes(LibreOfficeConvert(with_formulas, "csv", dir_.File("formulas")));
    line = line.substr(0, line.find_first_of("\r\n"));
    std::vector<std::string> results;
    for (std::size_t from = 0;;) {
      const std::size_t comma = line.find(',', from);
      results.push_back(line.substr(from, comma - from));
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
    return results;
  }

  // Exports the compared pair's result as the user does: the results page's Export button,
  // the dialog answered with file (the dialog adds ".xls") and "open after" off, the message
  // that says it is done closed. The workbook's name.
  std::string ExportThroughTheResultsPage(const std::string& file) {
    TTestWizardHost host(db_.Engine());
    TResultsPage page(host);
    page.resize(900, 500);
    page.show();
    page.RebuildTableChoice();
    page.ShowFirstPair();
    AnswerModal([&](QWidget* dialog) {
      auto* form = qobject_cast<TfmExcelExport*>(dialog);
      ASSERT_NE(form, nullptr);
      form->feFilename->SetFileName(QString::fromStdString(file));
      form->cbOpenAfter->setChecked(false);
      AnswerModal([](QWidget* message) { ClickButton(message, "OK"); });
      ClickButton(form, "Export");
    });
    QTest::mouseClick(page.bbExport, Qt::LeftButton);
    EXPECT_TRUE(ModalAnswered());
    return file + ".xls";
  }

  CompareDatabases db_;
  TempDir dir_;
};

TEST_F(ResultExportServerTest, WorkbookHoldsEveryResultWithItsColoursWhetherBlobsAreComparedOrNot) {
  MakeTables();
  for (const bool compare_blobs : {false, true}) {
    SCOPED_TRACE(compare_blobs ? "BLOBs compared" : "BLOBs not compared");
    db_.Compare({.keys = {"id"}, .compare_blobs = compare_blobs});
    ASSERT_EQ(db_.Pair().Results().Count(), 5);
    TResultExport exporter(db_.Pair(), 2);
    const std::string file = dir_.File(compare_blobs ? "with.xls" : "without.xls");
    exporter.Execute(file, false);

    const XlrdBook book = XlrdDump(file);
    EXPECT_TRUE(book.warnings.empty());
    ASSERT_EQ(book.sheets.size(), 1u);
    EXPECT_EQ(book.sheets[0].name, "Sheet 1");
    CheckSheet(book, book.sheets[0], 0, 5);

    const std::string csv =
        LibreOfficeConvert(file, "csv", dir_.File(compare_blobs ? "csv-with" : "csv-without"));
    std::vector<std::vector<std::string>> expected;
    for (const ExpectedRow& row : ExpectedRows()) expected.push_back(row.cells);
    EXPECT_EQ(CsvDataRows(csv), expected);
  }
}

TEST_F(ResultExportServerTest, ResultsBeyondTheSheetSizeGoOnInFurtherSheets) {
  MakeTables();
  db_.Compare({.keys = {"id"}});
  TResultExport exporter(db_.Pair(), 1000);
  exporter.RowsPerSheet = 2;
  EXPECT_EQ(exporter.SheetCount(), 3);
  const std::string file = dir_.File("split.xls");
  exporter.Execute(file, false);

  const XlrdBook book = XlrdDump(file);
  ASSERT_EQ(book.sheets.size(), 3u);
  const std::vector<std::size_t> counts = {2, 2, 1};
  for (std::size_t s = 0; s < 3; ++s) {
    SCOPED_TRACE("sheet " + std::to_string(s + 1));
    EXPECT_EQ(book.sheets[s].name, "Sheet " + std::to_string(s + 1));
    CheckSheet(book, book.sheets[s], 2 * s, counts[s]);
  }
  const std::vector<CsvSheetFile> csv = LibreOfficeCsvAllSheets(file, dir_.File("csv-split"));
  ASSERT_EQ(csv.size(), 3u);
  std::vector<std::vector<std::string>> rows;
  for (const CsvSheetFile& sheet : csv)
    for (auto& row : CsvDataRows(sheet.path)) rows.push_back(row);
  std::vector<std::vector<std::string>> expected;
  for (const ExpectedRow& row : ExpectedRows()) expected.push_back(row.cells);
  EXPECT_EQ(rows, expected) << "no result lost or repeated at a sheet's end";

  // The sheet size is the BIFF8 grid less the header and caption rows.
  TResultExport full(db_.Pair(), 1000);
  EXPECT_EQ(full.RowsPerSheet, 65536 - 3);
}

TEST_F(ResultExportServerTest, MoreColumnsThanASheetHoldsAreRefusedBeforeWriting) {
  struct Case {
    int pairs;
    bool written;
  };
  for (const Case c : {Case{128, true}, Case{129, false}}) {
    SCOPED_TRACE(std::to_string(c.pairs) + " field pairs");
    CompareDatabases db;
    std::string columns = "id INT PRIMARY KEY";
    std::string row = "(1";
    for (int i = 1; i < c.pairs; ++i) {
      columns += ", c" + std::to_string(i) + " INT";
      row += "," + std::to_string(i);
    }
    row += ")";
    db.MakeTables(columns, {row}, {row});
    db.Compare({.keys = {"id"}});
    TResultExport exporter(db.Pair(), 1000);
    const std::string file = dir_.File("wide" + std::to_string(c.pairs) + ".xls");
    if (!c.written) {
      try {
        exporter.Execute(file, false);
        ADD_FAILURE() << "no error";
      } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("258"), std::string::npos) << e.what();
      }
      EXPECT_FALSE(std::filesystem::exists(file));
      continue;
    }
    exporter.Execute(file, false);
    const XlrdBook book = XlrdDump(file);
    ASSERT_EQ(book.sheets.size(), 1u);
    EXPECT_EQ(book.sheets[0].ncols, 256);
    ASSERT_NE(book.sheets[0].Cell(2, 255), nullptr);
    EXPECT_EQ(book.sheets[0].Cell(2, 255)->value, "c127 (target)");
    ASSERT_NE(book.sheets[0].Cell(3, 127), nullptr);
    EXPECT_EQ(book.sheets[0].Cell(3, 127)->value, "127.0");
  }
}

TEST_F(ResultExportServerTest, EmptyFileNameIsRefused) {
  MakeTables();
  db_.Compare({.keys = {"id"}});
  const std::filesystem::path before = std::filesystem::current_path();
  for (const std::string name : {"", "   "}) {
    TResultExport exporter(db_.Pair(), 1000);
    EXPECT_THROW(exporter.Execute(name, false), Exception) << "'" << name << "'";
  }
  EXPECT_FALSE(std::filesystem::exists(before / ".xls"));

  // The dialog keeps asking instead of closing with ".xls".
  TfmExcelExport dialog;
  dialog.show();
  AnswerModal([](QWidget* message) { ClickButton(message, "OK"); });
  QTest::mouseClick(dialog.buExport, Qt::LeftButton);
  EXPECT_TRUE(ModalAnswered());
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  dialog.feFilename->SetFileName(QString::fromStdString(dir_.File("book")));
  QTest::mouseClick(dialog.buExport, Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.FileName().toStdString(), dir_.File("book.xls"));
}

// Each value goes into the workbook by its column's type and precision: numbers (BIGINT and
// DECIMAL included) as numbers and dates as dates with number formats that show them as the
// server sent them (the column's scale and fraction digits), texts (TEXT included) as texts; an
// integer or DECIMAL value of more than 15 significant digits as its exact text, the column's
// other values numbers; every value of a date or time column with digits below a millisecond
// (DATETIME(6), TIME(6)) as exact text, microseconds or not; BLOB and NULL as their marks, and
// what is no worksheet date or duration at all (a zero date, before 1900, a negative TIME) as
// text. A TEXT value that differs is bold.
TEST_F(ResultExportServerTest, ValuesAreWrittenByTheirColumnsType) {
  const std::string columns =
      "id INT PRIMARY KEY, big BIGINT UNSIGNED, amount DECIMAL(30,10), f DOUBLE, d DATE, "
      "dt DATETIME(6), tx TEXT, bl BLOB, y YEAR, tm TIME, tm3 TIME(3), tm6 TIME(6), "
      "dt3 DATETIME(3), dt0 DATETIME, sbig BIGINT, small DECIMAL(20,4)";
  const std::vector<std::string> rows = {
      "(1,18446744073709551615,'12345678901234567890.1234567890',1234.5678,'2024-02-29',"
      "'2024-02-29 13:14:15.250000','long text \xC3\xA9',X'00FF',2024,'838:59:59','12:34:56.789',"
      "'00:00:00.500000','2024-02-29 13:14:15.250','2024-02-29 13:14:15',-9223372036854775808,"
      "'0.0001')",
      "(2,42,'-0.5000000000',1e300,'1899-12-31','2024-01-01 00:00:00.000001','x',NULL,1999,"
      "'-01:00:00','-00:00:01.500','01:02:03.000001','2024-01-01 00:00:00.000',"
      "'1899-12-31 00:00:00',999999999999999,'12345678901.2345')",
      "(3,7,'2.5000000000',0.5,'0000-00-00','0000-00-00 00:00:00','y',X'01',2000,'00:00:01',"
      "'00:00:00.000','00:00:00.000000','0000-00-00 00:00:00.000','2024-12-31 23:59:59',"
      "1000000000000000000,'1234567890123456.0000')"};
  std::vector<std::string> target_rows = rows;
  target_rows[0].replace(target_rows[0].find("long text \xC3\xA9"),
                         std::string("long text \xC3\xA9").size(), "other text");
  db_.MakeTables(columns, rows, target_rows);
  // TEXT values are compared with the BLOBs.
  db_.Compare({.keys = {"id"}, .compare_blobs = true});
  ASSERT_EQ(db_.Pair().Results().Count(), 3);
  const std::string file = ExportThroughTheResultsPage(dir_.File("types"));
  const XlrdBook book = XlrdDump(file);
  EXPECT_TRUE(book.warnings.empty());
  ASSERT_EQ(book.sheets.size(), 1u);
  const XlrdSheet& sheet = book.sheets[0];
  EXPECT_EQ(sheet.ncols, 32);

  struct Case {
    int row;  // the result, from 0
    int column;
    XlrdCellType type;
    std::string value;  // xlrd's; for a date the serial, compared to a microsecond
    std::string format;
    std::string shown;  // LibreOffice's CSV text
    bool bold;
  };
  using T = XlrdCellType;
  const std::vector<Case> cases = {
      {0, 0, T::Number, "1.0", "0", "1", false},
      // BIGINT values are numbers; one of more than 15 significant digits, which a double does
      // not keep, is the server's exact text.
      {0, 1, T::Text, "18446744073709551615", "@", "18446744073709551615", false},
      {1, 1, T::Number, "42.0", "0", "42", false},
      {2, 1, T::Number, "7.0", "0", "7", false},
      {0, 14, T::Text, "-9223372036854775808", "@", "-9223372036854775808", false},
      {1, 14, T::Number, "999999999999999.0", "0", "999999999999999", false},
      {2, 14, T::Number, "1e+18", "0", "1000000000000000000", false},
      // So are DECIMAL values, shown with the column's scale. The significant digits count (not
      // leading nor trailing zeros), not the column's precision.
      {0, 2, T::Text, "12345678901234567890.1234567890", "@", "12345678901234567890.1234567890",
       false},
      {1, 2, T::Number, "-0.5", "0.0000000000", "-0.5000000000", false},
      {2, 2, T::Number, "2.5", "0.0000000000", "2.5000000000", false},
      {0, 15, T::Number, "0.0001", "0.0000", "0.0001", false},
      {1, 15, T::Number, "12345678901.2345", "0.0000", "12345678901.2345", false},
      {2, 15, T::Text, "1234567890123456.0000", "@", "1234567890123456.0000", false},
      {0, 3, T::Number, "1234.5678", "General", "1234.5678", false},
      {1, 3, T::Number, "1e+300", "General", "1E+300", false},
      {0, 4, T::Date, "45351", "yyyy-mm-dd", "2024-02-29", false},
      // Before the worksheet's first date, a zero date: exact text.
      {1, 4, T::Text, "1899-12-31", "@", "1899-12-31", false},
      {2, 4, T::Text, "0000-00-00", "@", "0000-00-00", false},
      // DATETIME(6) is text throughout, whether a value has digits below a millisecond or not.
      {0, 5, T::Text, "2024-02-29 13:14:15.250000", "@", "2024-02-29 13:14:15.250000", false},
      {1, 5, T::Text, "2024-01-01 00:00:00.000001", "@", "2024-01-01 00:00:00.000001", false},
      {2, 5, T::Text, "0000-00-00", "@", "0000-00-00", false},
      {2, 21, T::Text, "0000-00-00", "@", "0000-00-00", false},
      {0, 6, T::Text, "long text \xC3\xA9", "@", "long text \xC3\xA9", true},
      {0, 22, T::Text, "other text", "@", "other text", true},
      {0, 7, T::Text, "<BLOB>", "@", "<BLOB>", false},
      {1, 7, T::Text, "<NULL>", "@", "<NULL>", false},
      {0, 8, T::Number, "2024.0", "0", "2024", false},
      // Durations are numbers of days (xlrd calls them dates by their format) with the
      // column's fraction digits; what a worksheet cannot show (negative) stays text.
      {0, 9, T::Date, "34.958321759259256", "[h]:mm:ss", "838:59:59", false},
      {1, 9, T::Text, "-01:00:00", "@", "-01:00:00", false},
      {2, 9, T::Date, "1.1574074074074073e-05", "[h]:mm:ss", "0:00:01", false},
      {0, 10, T::Date, "0.5242683912037037", "[h]:mm:ss.000", "12:34:56.789", false},
      {1, 10, T::Text, "-00:00:01.500", "@", "-00:00:01.500", false},
      {2, 10, T::Date, "0.0", "[h]:mm:ss.000", "0:00:00.000", false},
      {2, 26, T::Date, "0.0", "[h]:mm:ss.000", "0:00:00.000", false},
      // TIME(6) is text throughout.
      {0, 11, T::Text, "00:00:00.500000", "@", "00:00:00.500000", false},
      {1, 11, T::Text, "01:02:03.000001", "@", "01:02:03.000001", false},
      {2, 11, T::Text, "00:00:00.000000", "@", "00:00:00.000000", false},
      // DATETIME(3) and DATETIME are dates throughout, shown with the column's fraction digits.
      {0, 12, T::Date, "45351.55156539352", "yyyy-mm-dd hh:mm:ss.000", "2024-02-29 13:14:15.250",
       false},
      {1, 12, T::Date, "45292.0", "yyyy-mm-dd hh:mm:ss.000", "2024-01-01 00:00:00.000", false},
      {2, 12, T::Text, "0000-00-00", "@", "0000-00-00", false},
      {0, 13, T::Date, "45351.5515625", "yyyy-mm-dd hh:mm:ss", "2024-02-29 13:14:15", false},
      {1, 13, T::Text, "1899-12-31 00:00:00", "@", "1899-12-31 00:00:00", false},
      {2, 13, T::Date, "45657.99998842593", "yyyy-mm-dd hh:mm:ss", "2024-12-31 23:59:59", false},
  };
  const std::string csv = LibreOfficeConvert(file, "csv", dir_.File("csv-types"));
  const std::vector<std::vector<std::string>> shown = CsvDataRows(csv);
  ASSERT_EQ(shown.size(), 3u);
  for (const Case& c : cases) {
    SCOPED_TRACE("result " + std::to_string(c.row + 1) + ", column " + std::to_string(c.column));
    const XlrdCell* cell = sheet.Cell(TResultExport::kHeadRows + c.row, c.column);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->type, c.type);
    if (c.type == T::Date)
      EXPECT_NEAR(std::stod(cell->value), std::stod(c.value), 1e-6 / 86400);
    else
      EXPECT_EQ(cell->value, c.value);
    const XlrdCellFormat& format = book.FormatOf(*cell);
    EXPECT_EQ(format.number_format, c.format);
    EXPECT_EQ(format.font.weight >= 700, c.bold);
    const std::vector<std::string>& line = shown[static_cast<std::size_t>(c.row)];
    ASSERT_GT(line.size(), static_cast<std::size_t>(c.column));
    EXPECT_EQ(line[static_cast<std::size_t>(c.column)], c.shown);
  }
  // A spreadsheet counts the BIGINT and DECIMAL columns' numbers (a text counts as none).
  EXPECT_EQ(LibreOfficeResults(file, {"SUM([$'Sheet 1'.B4:.B6])", "MAX([$'Sheet 1'.B4:.B6])",
                                      "SUM([$'Sheet 1'.C4:.C6])", "COUNT([$'Sheet 1'.O4:.O6])",
                                      "COUNT([$'Sheet 1'.P4:.P6])"}),
            (std::vector<std::string>{"49", "42", "2", "2", "2"}));
  ASSERT_NE(sheet.Cell(2, 6), nullptr);
  EXPECT_EQ(sheet.Cell(2, 6)->value, "tx (source)");
  ASSERT_NE(sheet.Cell(2, 22), nullptr);
  EXPECT_EQ(sheet.Cell(2, 22)->value, "tx (target)");
}

// Dates and times of one instant or duration are equal whatever digits of fraction each side's
// column writes: in a row that differs otherwise they are not bold; a fraction the target does
// not hold is.
TEST_F(ResultExportServerTest, EqualTimesOfAnotherPrecisionAreNotBold) {
  db_.MakeTable(
      true, "id INT PRIMARY KEY, d DATETIME(6), t TIME(3), v VARCHAR(10)",
      {"(1,'2024-01-01 10:00:00','-01:00:00','a')", "(2,'0000-00-00 00:00:00','838:59:59','b')",
       "(3,'2024-01-03 10:00:00.4','03:00:00','c')"});
  db_.MakeTable(
      false, "id INT PRIMARY KEY, d DATETIME, t TIME, v VARCHAR(10)",
      {"(1,'2024-01-01 10:00:00','-01:00:00','x')", "(2,'0000-00-00 00:00:00','838:59:59','y')",
       "(3,'2024-01-03 10:00:00','03:00:00','z')"});
  db_.Compare({.keys = {"id"}});
  ASSERT_EQ(db_.Pair().Results().CountKind(cmptDifferent), 3);
  const XlrdBook book = XlrdDump(ExportThroughTheResultsPage(dir_.File("times")));
  ASSERT_EQ(book.sheets.size(), 1u);
  const XlrdSheet& sheet = book.sheets[0];
  // Per result, the bold cells of id, d, t, v of the source and then of the target.
  const std::vector<std::string> expected = {"00010001", "00010001", "01010101"};
  for (std::size_t r = 0; r < expected.size(); ++r) {
    std::string bold;
    for (int c = 0; c < 8; ++c) {
      const XlrdCell* cell = sheet.Cell(TResultExport::kHeadRows + static_cast<int>(r), c);
      bold += cell && book.FormatOf(*cell).font.weight >= 700 ? '1' : '0';
    }
    EXPECT_EQ(bold, expected[r]) << "result " << r + 1;
  }
}

// TIMESTAMP values are read in UTC (README "Time stamps"), DATETIME values as stored: the
// results page's header of a TIMESTAMP column says so in its caption, where the values are
// read, and in its tip, and the workbook's caption of it names UTC; a DATETIME column of either
// side says nothing of a zone.
TEST_F(ResultExportServerTest, TimestampColumnsAreLabelledUtcOnThePageAndInTheWorkbook) {
  db_.MakeTable(true, "id INT PRIMARY KEY, ts TIMESTAMP NULL, dt DATETIME",
                {"(1,'2024-01-01 10:00:00','2024-01-01 10:00:00')"});
  db_.MakeTable(false, "id INT PRIMARY KEY, ts DATETIME NULL, dt DATETIME",
                {"(1,'2024-01-01 11:00:00','2024-01-01 10:00:00')"});
  db_.Compare({.keys = {"id"}});
  ASSERT_EQ(db_.Pair().Results().Count(), 1);
  {
    TTestWizardHost host(db_.Engine());
    TResultsPage page(host);
    page.show();
    page.RebuildTableChoice();
    page.ShowFirstPair();
    const TResultGridModel& model = page.Model();
    ASSERT_EQ(model.columnCount(), 6);
    std::vector<std::string> shown;
    for (int c = 0; c < model.columnCount(); ++c) {
      const QString name = model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
      shown.push_back(name.toStdString());
      SCOPED_TRACE(name.toStdString() + (c < 3 ? " (source)" : " (target)"));
      const QString tip = model.headerData(c, Qt::Horizontal, Qt::ToolTipRole).toString();
      if (c == 2)
        EXPECT_TRUE(tip.contains("UTC")) << tip.toStdString();
      else
        EXPECT_TRUE(tip.isEmpty()) << tip.toStdString();
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"id", "dt", "ts (UTC)", "id", "dt", "ts"}));
  }
  const XlrdBook book = XlrdDump(ExportThroughTheResultsPage(dir_.File("zones")));
  ASSERT_EQ(book.sheets.size(), 1u);
  const XlrdSheet& sheet = book.sheets[0];
  std::vector<std::string> captions;
  for (int c = 0; c < 6; ++c)
    captions.push_back(sheet.Cell(2, c) ? sheet.Cell(2, c)->value : std::string());
  EXPECT_EQ(captions, (std::vector<std::string>{"id (source)", "dt (source)", "ts (source, UTC)",
                                                "id (target)", "dt (target)", "ts (target)"}));
}

// The workbook the user names is written as any program's file: a new one gets the mode the
// umask allows, one written over keeps its own; nothing else is left in the folder.
TEST_F(ResultExportServerTest, WorkbookGetsTheModeOfAnyProgramsFile) {
  MakeTables();
  db_.Compare({.keys = {"id"}});
  struct Case {
    const char* name;
    mode_t umask;
    int old_mode;  // of the file written over; -1: none
    int mode;
  };
  const Case cases[] = {
      {"new, umask 027", 027, -1, 0640},
      {"written over a file of mode 0604", 077, 0604, 0604},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    const std::string file = folder.File("book.xls");
    if (c.old_mode >= 0) {
      WriteFileBytes(file, "old");
      ASSERT_EQ(::chmod(file.c_str(), static_cast<mode_t>(c.old_mode)), 0);
    }
    const ScopedUmask umask(c.umask);
    EXPECT_EQ(ExportThroughTheResultsPage(folder.File("book")), file);
    EXPECT_EQ(FileMode(file), c.mode);
    EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"book.xls"});
    EXPECT_NE(ReadFileBytes(file), "old");
  }
}

class ResultsPageExportServerTest : public ResultExportServerTest {
 protected:
  void SetUp() override {
    MakeTables();
    db_.Compare({.keys = {"id"}, .compare_blobs = true});
    host_ = std::make_unique<TTestWizardHost>(db_.Engine());
    page_ = std::make_unique<TResultsPage>(*host_);
    page_->resize(900, 500);
    page_->show();
    page_->RebuildTableChoice();
    page_->seViewCount->setValue(10);
    page_->ShowFirstPair();
    InstallZanvoFileService(&files_);
  }
  void TearDown() override { InstallZanvoFileService(nullptr); }

  std::unique_ptr<TTestWizardHost> host_;
  std::unique_ptr<TResultsPage> page_;
  RecordingFileService files_;
};

TEST_F(ResultsPageExportServerTest, ExportButtonWritesTheSelectedPairsResult) {
  struct Case {
    bool open_after;
    const char* name;
  };
  for (const Case c : {Case{false, "plain"}, Case{true, "opened"}}) {
    SCOPED_TRACE(c.name);
    files_.calls.clear();
    const std::string file = dir_.File(c.name);
    bool completed_message = false;
    AnswerModal([&](QWidget* dialog) {
      auto* form = qobject_cast<TfmExcelExport*>(dialog);
      ASSERT_NE(form, nullptr);
      form->feFilename->SetFileName(QString::fromStdString(file));
      form->cbOpenAfter->setChecked(c.open_after);
      if (!c.open_after)
        AnswerModal([&](QWidget* message) {
          completed_message = FindButton(message, "OK") != nullptr;
          ClickButton(message, "OK");
        });
      ClickButton(form, "Export");
    });
    QTest::mouseClick(page_->bbExport, Qt::LeftButton);
    EXPECT_EQ(completed_message, !c.open_after);
    const XlrdBook book = XlrdDump(file + ".xls");
    ASSERT_EQ(book.sheets.size(), 1u);
    CheckSheet(book, book.sheets[0], 0, 5);
    EXPECT_EQ(files_.calls, c.open_after ? std::vector<std::string>{"open " + file + ".xls"}
                                         : std::vector<std::string>{});
  }
}

TEST_F(ResultsPageExportServerTest, BlobButtonOpensTheViewerOnThatRecordsValues) {
  const TResultGridModel& model = page_->Model();
  ASSERT_EQ(model.rowCount(), 5);
  ASSERT_EQ(model.GridColumnCount(), 4);
  const int data = 2;
  struct Case {
    bool is_source;
    int record;
    QByteArray shown;
    const char* edit_value;
    QByteArray other;  // the other side's value of the record; empty: no such node
  };
  const std::vector<Case> cases = {
      {true, 4, QByteArray("\x01\x02\xFF", 3), "Source.data", QByteArray("\x03\x04", 2)},
      {false, 4, QByteArray("\x03\x04", 2), "Target.data", QByteArray("\x01\x02\xFF", 3)},
      {false, 3, QByteArray("\xBB", 1), "Target.data", QByteArray()},
      {true, 1, QByteArray("\xAA", 1), "Source.data", QByteArray("\xAA", 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.edit_value) + " of record " + std::to_string(c.record));
    QTableView* view = c.is_source ? page_->grSource : page_->grTarget;
    const QRect cell =
        view->visualRect(model.index(c.record, model.ModelColumn(c.is_source, data)));
    ASSERT_TRUE(cell.isValid());
    bool checked = false;
    AnswerModal([&](QWidget* dialog) {
      auto* viewer = qobject_cast<TViewBlobForm*>(dialog);
      ASSERT_NE(viewer, nullptr);
      ASSERT_NE(viewer->CurrentItem(), nullptr);
      EXPECT_EQ(viewer->CurrentItem()->Stream, c.shown);
      EXPECT_EQ(viewer->tlcbNames->EditValue().toStdString(), c.edit_value);
      const QString other_side = c.is_source ? "Target" : "Source";
      QTreeWidgetItem* other = viewer->tlcbNames->FindNodeByPath({other_side, "data"});
      EXPECT_EQ(other != nullptr, !c.other.isEmpty());
      if (other) {
        viewer->tlcbNames->SelectNode(other);
        ASSERT_NE(viewer->CurrentItem(), nullptr);
        EXPECT_EQ(viewer->CurrentItem()->Stream, c.other);
      }
      checked = true;
      viewer->reject();
    });
    // The button sits at the right end of the cell.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      QPoint(cell.right() - 5, cell.center().y()));
    EXPECT_TRUE(ModalAnswered());
    EXPECT_TRUE(checked);
  }

  // A NULL value has no button: a click there opens nothing.
  const QRect null_cell =
      page_->grSource->visualRect(model.index(2, model.ModelColumn(true, data)));
  EXPECT_EQ(model.index(2, model.ModelColumn(true, data)).data().toString(), "<NULL>");
  QTest::mouseClick(page_->grSource->viewport(), Qt::LeftButton, {},
                    QPoint(null_cell.right() - 5, null_cell.center().y()));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
}  // namespace dv::test
