// The results page's two grids over one model: each grid shows its own side's columns with
// their captions, and records and widths stay in step.
#include "gui/wizard/results_page.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <stdexcept>

#include "gui/wizard/result_grid_model.h"
#include "gui/wizard/wizard_host.h"
#include "tests/gui/support/test_wizard_host.h"

namespace dv::test {
namespace {

TEST(ResultsPageTest, EachGridShowsItsSideAndFollowsTheOther) {
  TTestWizardHost host;
  TResultsPage page(host);
  page.resize(800, 400);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  TResultGridModel& model = page.Model();
  model.SetColumns({{"id", "key", true, false}, {"name", "title", false, false}});
  std::vector<TResultGridRow> rows;
  for (int i = 0; i < 200; ++i)
    rows.push_back({i, cmptDifferent, {QString::number(i), "a"}, {QString::number(i), "b"}, {}});
  model.SetRows(rows);
  QApplication::processEvents();

  for (QTableView* view : {page.grSource, page.grTarget}) {
    const bool is_source = view == page.grSource;
    SCOPED_TRACE(is_source ? "source grid" : "target grid");
    int shown = 0;
    for (int c = 0; c < model.columnCount(); ++c) {
      if (view->isColumnHidden(c)) continue;
      ++shown;
      EXPECT_EQ(model.IsSourceColumn(c), is_source);
      EXPECT_GT(view->columnWidth(c), 0);
    }
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(model.headerData(model.ModelColumn(is_source, 0), Qt::Horizontal).toString(),
              is_source ? "id" : "key");
  }
  EXPECT_TRUE(model.IsBold(0, 1));
  EXPECT_FALSE(model.IsBold(0, 0));  // a key column

  // Scrolling, a column's width and the current record follow the other grid.
  page.grSource->verticalScrollBar()->setValue(40);
  EXPECT_EQ(page.grTarget->verticalScrollBar()->value(), 40);
  page.grTarget->horizontalHeader()->resizeSection(model.ModelColumn(false, 1), 150);
  EXPECT_EQ(page.grSource->columnWidth(model.ModelColumn(true, 1)), 150);
  page.grTarget->setCurrentIndex(model.index(7, model.ModelColumn(false, 1)));
  EXPECT_EQ(page.grSource->currentIndex().row(), 7);
  EXPECT_EQ(page.grSource->currentIndex().column(), model.ModelColumn(true, 1));
}

}  // namespace
}  // namespace dv::test
