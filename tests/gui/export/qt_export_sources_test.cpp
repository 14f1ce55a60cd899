// The desktop program's export sources on real widgets (offscreen): a tree widget as the list
// view, a table view over a dataset as the grid and a table widget as the string grid, each
// exported by TZanvo3XLS to a workbook that xlrd reads back.
#include "gui/export/qt_export_sources.h"

#include <gtest/gtest.h>

#include <QStandardItemModel>
#include <QTableView>
#include <QTableWidget>
#include <QTreeWidget>
#include <string>
#include <vector>

#include "export/zanvo_export.h"
#include "tests/export/memory_sources.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xls_readers.h"

namespace dv {
namespace {

// The cells of the first sheet, row by row, as xlrd gives their values.
std::vector<std::vector<std::string>> SheetCells(const std::string& file) {
  // at() throws when the workbook has no sheet, so an empty export fails the test here instead of
  // comparing as an empty table.
  const test::XlrdBook book = test::XlrdDump(file);
  const test::XlrdSheet& sheet = book.sheets.at(0);
  std::vector<std::vector<std::string>> rows;
  for (int r = 0; r < sheet.nrows; ++r) {
    std::vector<std::string> row;
    for (int c = 0; c < sheet.ncols; ++c) {
      // A position without a cell gives a null pointer and is read as "", so a blank that was
      // never written compares equal to an empty text.
      const test::XlrdCell* cell = sheet.Cell(r, c);
      row.push_back(cell ? cell->value : "");
    }
    rows.push_back(row);
  }
  return rows;
}

using Cells = std::vector<std::vector<std::string>>;

TEST(QtExportSources, ATreeWidgetIsExportedAsAListView) {
  QTreeWidget tree;
  tree.setHeaderLabels({"Fruit", "Count"});
  for (const auto& [fruit, count] :
       std::vector<std::pair<QString, QString>>{{"apple", "3"}, {"pear", "12"}, {"plum", "7"}})
    new QTreeWidgetItem(&tree, {fruit, count});
  // The last item is made current so that the check for the first item at the end can only pass if
  // the export moved the selection itself.
  tree.setCurrentItem(tree.topLevelItem(2));
  tree.show();

  TQtExportListView list(&tree);
  test::TempDir dir;
  TZanvo3XLS xls;
  xls.ExportSource = esListView;
  xls.SetListView(&list);
  // One record is passed over: of apple, pear and plum the sheet keeps pear and plum, while the
  // header row still comes first.
  xls.SkipRecCount = 1;
  xls.AutoCalcStrType = true;  // the counts become numbers
  xls.FileName = dir.File("tree.xls");
  xls.Execute();

  // xlrd gives numeric cells as floats, so "12.0" shows that the count was stored as a number; a
  // text cell would read "12".
  EXPECT_EQ(SheetCells(xls.FileName),
            (Cells{{"Fruit", "Count"}, {"pear", "12.0"}, {"plum", "7.0"}}));
  EXPECT_TRUE(tree.updatesEnabled()) << "display updates resume after the export";
  EXPECT_EQ(tree.currentItem(), tree.topLevelItem(0)) << "the export starts at the first item";
}

TEST(QtExportSources, ATableViewOverADatasetIsExportedAsAGrid) {
  test::MemoryDataSet dataset({{"ID", ftInteger, 0}, {"NAME", ftString, 20}, {"PIN", ftString, 8}},
                              {{1, "Ada", "1234"}, {2, "Linus", "9876"}});
  dataset.Open();
  // The model has columns but no rows, so the names and numbers expected below can only have come
  // from the dataset.
  QStandardItemModel model(0, 4);
  const char* titles[] = {"Number", "Name", "Pin", "Remark"};
  const char* fields[] = {"ID", "NAME", "PIN", nullptr};  // the last column shows no field
  for (int c = 0; c < 4; ++c) {
    model.setHeaderData(c, Qt::Horizontal, titles[c]);
    if (fields[c]) model.setHeaderData(c, Qt::Horizontal, fields[c], kExportFieldNameRole);
  }
  QTableView view;
  view.setModel(&model);
  view.setColumnHidden(2, true);
  view.show();

  TQtExportDBGrid grid(&view, &dataset);
  test::TempDir dir;
  TZanvo3XLS xls;
  xls.ExportSource = esDBGrid;
  xls.SetDBGrid(&grid);
  xls.OnlyVisibleFields = true;  // the hidden PIN column stays out
  xls.FileName = dir.File("grid.xls");
  xls.Execute();

  // Two of the four columns remain: PIN is hidden and Remark names no field. The captions are the
  // model's header titles, not the field names ID and NAME.
  EXPECT_EQ(SheetCells(xls.FileName),
            (Cells{{"Number", "Name"}, {"1.0", "Ada"}, {"2.0", "Linus"}}));
}

TEST(QtExportSources, ATableWidgetIsExportedAsAStringGridWithItsHeaderAsCaptions) {
  QTableWidget table(3, 3);
  table.setHorizontalHeaderLabels({"City", "Zip", "Note"});
  const char* cells[3][3] = {
      {"Oslo", "0150", "north"}, {"Rome", "00118", ""}, {"Lima", "15001", "west"}};
  // The empty text gets no item at all, so the adapter also meets a null item, in Rome's third
  // column, which must come out as an empty cell.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      if (*cells[r][c]) table.setItem(r, c, new QTableWidgetItem(cells[r][c]));
  // The current cell is in the last row, yet all three rows are expected, so the export may not
  // start from the selection.
  table.setCurrentCell(2, 1);
  table.show();

  TQtExportStringGrid grid(&table);
  test::TempDir dir;
  TZanvo3XLS xls;
  xls.ExportSource = esStringGrid;
  xls.SetStringGrid(&grid);
  // Row 0 is the header here: the labels become the captions, and the table's own first row, Oslo,
  // is still exported as data.
  xls.CaptionRow = 0;
  // Fields of a string grid are named by their column index as text. The order of adding is the
  // order in the sheet: "2" then "0" puts Note before City and leaves Zip out.
  xls.ExportedFields.Add("2");
  xls.ExportedFields.Add("0");
  xls.FileName = dir.File("table.xls");
  xls.Execute();

  EXPECT_EQ(SheetCells(xls.FileName),
            (Cells{{"Note", "City"}, {"north", "Oslo"}, {"", "Rome"}, {"west", "Lima"}}));
}

TEST(QtExportSources, AnAdapterWhoseWidgetIsGoneIsAnEmptySource) {
  auto* tree = new QTreeWidget;
  tree->setHeaderLabels({"Fruit"});
  new QTreeWidgetItem(tree, {"apple"});
  TQtExportListView list(tree);
  // Checked while the widget lives, so that the zeros below are known to come from its deletion.
  EXPECT_EQ(list.ItemCount(), 1);
  delete tree;
  EXPECT_EQ(list.ColumnCount(), 0);
  EXPECT_EQ(list.ItemCount(), 0);
  // Index 0 was valid before the deletion; asking for it now must give an empty text and not touch
  // the dead widget.
  EXPECT_EQ(list.ItemCaption(0), "");
}

}  // namespace
}  // namespace dv
