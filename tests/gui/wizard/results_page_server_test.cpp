// The results page on two small tables of the private test server compared by the MySQL engine:
// the records of both grids page by page with identical results shown and hidden, the colours
// and bold values the grids get from the model, paging through the page buttons, the legend
// counts, and the statements each page costs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBrush>
#include <QCheckBox>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "dataaccess/client/statement_monitor.h"
#include "gui/progress/progress_dialog.h"
#include "gui/wizard/result_grid_model.h"
#include "gui/wizard/results_page.h"
#include "gui/wizard/wizard_host.h"
#include "platform/text_conv.h"
#include "tests/compare/compare_fixture.h"
#include "tests/gui/support/gui_test_kit.h"
#include "tests/gui/support/test_wizard_host.h"

namespace dv::test {
namespace {

// Columns: id (key), at DATETIME(6), span TIME, name, amount. In key order the results are
// 1 identical, 2 different (only the sixth fraction digit of `at`), 3 identical, 4 only in the
// source, 5 different (`span` 100:00:00 against 99:59:59), 6 only in the target, 7 identical
// (name NULL), 8 different (`name`), 9 identical (a zero date).
class ResultsPageServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_.MakeTables(
        "id INT PRIMARY KEY, at DATETIME(6), span TIME, name VARCHAR(20), amount DECIMAL(10,2)",
        {"(1,'2024-01-01 00:00:00.000001','01:00:00','one',1.50)",
         "(2,'2024-01-02 03:04:05.123456','02:00:00','two',2.00)",
         "(3,'2024-01-03 00:00:00','03:00:00','three',3.00)",
         "(4,'2024-01-04 00:00:00','04:00:00','four',4.00)",
         "(5,'2024-01-05 00:00:00','100:00:00','five',5.00)",
         "(7,'2024-01-07 00:00:00','07:00:00',NULL,7.00)",
         "(8,'2024-01-08 00:00:00','08:00:00','abc',8.00)",
         "(9,'0000-00-00 00:00:00','09:00:00','nine',9.00)"},
        {"(1,'2024-01-01 00:00:00.000001','01:00:00','one',1.50)",
         "(2,'2024-01-02 03:04:05.123457','02:00:00','two',2.00)",
         "(3,'2024-01-03 00:00:00','03:00:00','three',3.00)",
         "(5,'2024-01-05 00:00:00','99:59:59','five',5.00)",
         "(6,'2024-01-06 00:00:00','06:00:00','six',6.00)",
         "(7,'2024-01-07 00:00:00','07:00:00',NULL,7.00)",
         "(8,'2024-01-08 00:00:00','08:00:00','abd',8.00)",
         "(9,'0000-00-00 00:00:00','09:00:00','nine',9.00)"});
    db_.Compare({.keys = {"id"}});
    host_ = std::make_unique<TTestWizardHost>(db_.Engine());
    page_ = std::make_unique<TResultsPage>(*host_);
    page_->resize(900, 500);
    page_->show();
    page_->RebuildTableChoice();
  }

  // Shows the first pair with the view options given.
  void Show(bool view_identical, int page_size) {
    page_->cbViewIdentical->setChecked(view_identical);
    page_->seViewCount->setValue(page_size);
    page_->ShowFirstPair();
  }

  // The records of both grids as "<kind> <source id>|<target id>" (empty where a side has no
  // row).
  std::vector<std::string> Records() const {
    const TResultGridModel& model = page_->Model();
    EXPECT_EQ(page_->grSource->model()->rowCount(), page_->grTarget->model()->rowCount());
    std::vector<std::string> records;
    for (int r = 0; r < model.rowCount(); ++r) {
      const auto kind =
          static_cast<TcmpType>(model.index(r, 0).data(TResultGridModel::KindRole).toInt());
      const std::string source =
          model.index(r, model.ModelColumn(true, 0)).data().toString().toStdString();
      const std::string target =
          model.index(r, model.ModelColumn(false, 0)).data().toString().toStdString();
      records.push_back(std::string(1, KindName(kind)[0]) + " " + source + "|" + target);
    }
    return records;
  }

  std::string PageCaption() const { return page_->laPageOf->text().toStdString(); }
  // Which of first, previous, next and last are enabled, as "FPNL" with '-' for a disabled one.
  std::string Buttons() const {
    std::string state;
    state += page_->buPageFirst->isEnabled() ? 'F' : '-';
    state += page_->buForward->isEnabled() ? 'P' : '-';
    state += page_->buOnward->isEnabled() ? 'N' : '-';
    state += page_->buPageEnd->isEnabled() ? 'L' : '-';
    return state;
  }

  CompareDatabases db_;
  std::unique_ptr<TTestWizardHost> host_;
  std::unique_ptr<TResultsPage> page_;
};

TEST_F(ResultsPageServerTest, PagesShowTheResultsOfEachPageInBothGrids) {
  struct Case {
    const char* name;
    bool view_identical;
    int page_size;
    std::vector<std::vector<std::string>> pages;
  };
  const std::vector<Case> cases = {
      {"identical shown, 4 a page",
       true,
       4,
       {{"i 1|1", "d 2|2", "i 3|3", "a 4|"}, {"d 5|5", "m |6", "i 7|7", "d 8|8"}, {"i 9|9"}}},
      // The rows of the identical results between the shown ones are passed over on both
      // sides: each page still shows the rows of its own results.
      {"identical hidden, 2 a page", false, 2, {{"d 2|2", "a 4|"}, {"d 5|5", "m |6"}, {"d 8|8"}}},
      {"identical hidden, 4 a page", false, 4, {{"d 2|2", "a 4|", "d 5|5", "m |6"}, {"d 8|8"}}},
      {"identical hidden, one page", false, 20, {{"d 2|2", "a 4|", "d 5|5", "m |6", "d 8|8"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Show(c.view_identical, c.page_size);
    const int pages = static_cast<int>(c.pages.size());
    for (int p = 0; p < pages; ++p) {
      SCOPED_TRACE("page " + std::to_string(p + 1));
      if (p > 0) QTest::mouseClick(page_->buOnward, Qt::LeftButton);
      EXPECT_EQ(page_->CurrentPage(), p);
      EXPECT_EQ(Records(), c.pages[static_cast<std::size_t>(p)]);
      EXPECT_EQ(PageCaption(), "Page " + std::to_string(p + 1) + " of " + std::to_string(pages));
    }
    EXPECT_FALSE(page_->buOnward->isEnabled());
  }
  EXPECT_EQ(host_->progress_shown, host_->progress_hidden);
  EXPECT_GT(host_->progress_shown, 0);
  EXPECT_EQ(host_->progress_frames, 1);
}

TEST_F(ResultsPageServerTest, PageButtonsMoveForwardBackAndToTheEnds) {
  Show(false, 2);
  EXPECT_EQ(Buttons(), "--NL");
  struct Step {
    QPushButton* button;
    std::int64_t page;
    std::vector<std::string> records;
    const char* buttons;
  };
  const std::vector<Step> steps = {
      {page_->buPageEnd, 2, {"d 8|8"}, "FP--"},
      {page_->buForward, 1, {"d 5|5", "m |6"}, "FPNL"},
      {page_->buPageFirst, 0, {"d 2|2", "a 4|"}, "--NL"},
      {page_->buOnward, 1, {"d 5|5", "m |6"}, "FPNL"},
      {page_->buOnward, 2, {"d 8|8"}, "FP--"},
      // Read anew from the servers: the last page again, then back a page from there.
      {page_->buRefresh, 2, {"d 8|8"}, "FP--"},
      {page_->buForward, 1, {"d 5|5", "m |6"}, "FPNL"},
      {page_->buForward, 0, {"d 2|2", "a 4|"}, "--NL"},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i + 1));
    QTest::mouseClick(steps[i].button, Qt::LeftButton);
    EXPECT_EQ(page_->CurrentPage(), steps[i].page);
    EXPECT_EQ(Records(), steps[i].records);
    EXPECT_EQ(Buttons(), steps[i].buttons);
  }
}

// A view option takes effect as soon as it changes, from the first page: the check box, a step
// of the spin box, a number typed into it once the focus leaves it or on Enter; F5 still reads
// the page anew.
TEST_F(ResultsPageServerTest, ViewOptionsTakeEffectAtOnceFromTheFirstPage) {
  Show(true, 4);
  page_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(page_.get()));
  struct Step {
    const char* name;
    std::function<void()> act;
    std::vector<std::string> records;
    const char* caption;
  };
  const std::vector<Step> steps = {
      {"identical records unticked",
       [&] { QTest::mouseClick(page_->cbViewIdentical, Qt::LeftButton); },
       {"d 2|2", "a 4|", "d 5|5", "m |6"},
       "Page 1 of 2"},
      {"a step down the spin box (to its least value)",
       [&] {
         page_->seViewCount->setFocus();
         QTest::keyClick(page_->seViewCount, Qt::Key_Down);
       },
       {"d 2|2"},
       "Page 1 of 5"},
      {"a number typed, then the focus leaves",
       [&] {
         page_->seViewCount->setFocus();
         page_->seViewCount->selectAll();
         const std::vector<std::string> before = Records();
         QTest::keyClicks(page_->seViewCount, "3");
         EXPECT_EQ(Records(), before) << "not at each digit";
         QTest::keyClick(page_->seViewCount, Qt::Key_Tab);
       },
       {"d 2|2", "a 4|", "d 5|5"},
       "Page 1 of 2"},
      {"identical records ticked",
       [&] { QTest::mouseClick(page_->cbViewIdentical, Qt::LeftButton); },
       {"i 1|1", "d 2|2", "i 3|3"},
       "Page 1 of 3"},
      {"a number typed, then Enter",
       [&] {
         page_->seViewCount->setFocus();
         page_->seViewCount->selectAll();
         QTest::keyClicks(page_->seViewCount, "20");
         QTest::keyClick(page_->seViewCount, Qt::Key_Return);
       },
       {"i 1|1", "d 2|2", "i 3|3", "a 4|", "d 5|5", "m |6", "i 7|7", "d 8|8", "i 9|9"},
       "Page 1 of 1"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // Each change starts away from the first page (where there is a second).
    if (page_->buOnward->isEnabled()) {
      QTest::mouseClick(page_->buOnward, Qt::LeftButton);
      ASSERT_EQ(page_->CurrentPage(), 1);
    }
    step.act();
    EXPECT_EQ(page_->CurrentPage(), 0);
    EXPECT_EQ(Records(), step.records);
    EXPECT_EQ(PageCaption(), step.caption);
  }
  // F5 refreshes the page shown.
  page_->seViewCount->setValue(3);
  QTest::mouseClick(page_->buOnward, Qt::LeftButton);
  ASSERT_EQ(page_->CurrentPage(), 1);
  // The button's shortcut clicks it a moment later.
  const int shown = host_->progress_shown;
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
  EXPECT_TRUE(WaitFor([&] { return host_->progress_shown > shown; }));
  EXPECT_EQ(page_->CurrentPage(), 1);
  EXPECT_EQ(Records(), (std::vector<std::string>{"a 4|", "d 5|5", "m |6"}));
}

// While a page's rows are read, the window's progress dialog is shown with one frame, no Cancel
// button, a maximum of the page size and a step per record; a page kept from before is shown
// without it.
TEST_F(ResultsPageServerTest, ThePageReadShowsTheProgressDialog) {
  class ProgressHost : public TTestWizardHost {
   public:
    using TTestWizardHost::TTestWizardHost;
    struct Seen {
      bool visible;
      bool cancel_visible;
      std::int64_t max;
      std::int64_t position;
    };
    std::vector<Seen> seen;
    TfmMultiThreadDialog* ShowProgress(int frame_count) override {
      TTestWizardHost::ShowProgress(frame_count);
      dialog_ = std::make_unique<TfmMultiThreadDialog>(nullptr, frame_count);
      return dialog_.get();
    }
    void HideProgress() override {
      TTestWizardHost::HideProgress();
      if (!dialog_) return;
      seen.push_back({dialog_->isVisible(), dialog_->buCancel->isVisible(), dialog_->GetMax(0),
                      dialog_->GetPosition(0)});
      dialog_->CloseDialog();
      dialog_.reset();
    }
    TfmMultiThreadDialog* ProgressDialog() override { return dialog_.get(); }

   private:
    std::unique_ptr<TfmMultiThreadDialog> dialog_;
  };
  ProgressHost host(db_.Engine());
  TResultsPage page(host);
  page.resize(900, 500);
  page.show();
  page.RebuildTableChoice();
  page.seViewCount->setValue(4);
  page.ShowFirstPair();
  ASSERT_FALSE(host.seen.empty());
  const auto last = host.seen.back();
  EXPECT_TRUE(last.visible);
  EXPECT_FALSE(last.cancel_visible);
  EXPECT_EQ(last.max, 4);
  EXPECT_EQ(last.position, 4);
  // The last page holds one record; back to the first page, which is kept.
  QTest::mouseClick(page.buPageEnd, Qt::LeftButton);
  ASSERT_TRUE(host.seen.back().visible);
  EXPECT_EQ(host.seen.back().position, 1);
  QTest::mouseClick(page.buPageFirst, Qt::LeftButton);
  EXPECT_FALSE(host.seen.back().visible);
  EXPECT_EQ(host.progress_shown, host.progress_hidden);
}

TEST_F(ResultsPageServerTest, CellsAreColouredByKindAndDifferingValuesAreBold) {
  Show(true, 20);
  const TResultGridModel& model = page_->Model();
  ASSERT_EQ(model.rowCount(), 9);
  ASSERT_EQ(model.GridColumnCount(), 5);
  // Per record: its kind, then the bold grid columns (id, at, span, name, amount).
  struct Expected {
    TcmpType kind;
    std::string bold;  // "01000": `at` bold
  };
  const std::vector<Expected> expected = {
      {cmptIdentical, "00000"},  {cmptDifferent, "01000"}, {cmptIdentical, "00000"},
      {cmptAdditional, "00000"}, {cmptDifferent, "00100"}, {cmptMissing, "00000"},
      {cmptIdentical, "00000"},  {cmptDifferent, "00010"}, {cmptIdentical, "00000"}};
  for (int r = 0; r < model.rowCount(); ++r) {
    SCOPED_TRACE("record " + std::to_string(r));
    const Expected& e = expected[static_cast<std::size_t>(r)];
    for (const bool is_source : {true, false}) {
      std::string bold;
      for (int c = 0; c < model.GridColumnCount(); ++c) {
        const QModelIndex index = model.index(r, model.ModelColumn(is_source, c));
        EXPECT_EQ(index.data(Qt::BackgroundRole).value<QBrush>().color(), ResultKindColor(e.kind));
        const QVariant font = index.data(Qt::FontRole);
        bold += font.isValid() && font.value<QFont>().bold() ? '1' : '0';
      }
      EXPECT_EQ(bold, e.bold) << (is_source ? "source" : "target");
    }
  }
  EXPECT_EQ(ResultKindColor(cmptDifferent), QColor(192, 220, 192));
  EXPECT_EQ(ResultKindColor(cmptMissing), QColor(239, 178, 200));
  EXPECT_EQ(ResultKindColor(cmptAdditional), QColor(166, 202, 240));

  // The exact texts: fractions of seconds, TIME beyond 24 hours, NULL, zero dates, DECIMAL.
  const auto text = [&](int r, bool is_source, int c) {
    return model.index(r, model.ModelColumn(is_source, c)).data().toString().toStdString();
  };
  EXPECT_EQ(text(1, true, 1), "2024-01-02 03:04:05.123456");
  EXPECT_EQ(text(1, false, 1), "2024-01-02 03:04:05.123457");
  EXPECT_EQ(text(4, true, 2), "100:00:00");
  EXPECT_EQ(text(4, false, 2), "99:59:59");
  EXPECT_EQ(text(6, true, 3), "<NULL>");
  EXPECT_EQ(text(8, true, 1), "0000-00-00");
  EXPECT_EQ(text(0, false, 4), "1.50");
  // A result without a source row keeps an empty source record.
  EXPECT_EQ(text(5, true, 0), "");
  EXPECT_EQ(text(5, false, 3), "six");
  // Each grid shows its own side's columns only.
  for (int c = 0; c < model.columnCount(); ++c) {
    EXPECT_EQ(page_->grSource->isColumnHidden(c), !model.IsSourceColumn(c));
    EXPECT_EQ(page_->grTarget->isColumnHidden(c), model.IsSourceColumn(c));
  }
  EXPECT_EQ(model.headerData(model.ModelColumn(false, 2), Qt::Horizontal).toString(), "span");
}

// Shows the page with identical records too, at the first pair's first page.
void ShowEveryResult(TResultsPage& page) {
  page.resize(900, 500);
  page.show();
  page.RebuildTableChoice();
  page.cbViewIdentical->setChecked(true);
  page.ShowFirstPair();
}

// The grid columns of one side of a record, "1" where the cell is bold: "010".
std::string BoldColumns(const TResultGridModel& model, int row, bool is_source) {
  std::string bold;
  for (int c = 0; c < model.GridColumnCount(); ++c) {
    const QVariant font = model.index(row, model.ModelColumn(is_source, c)).data(Qt::FontRole);
    bold += font.isValid() && font.value<QFont>().bold() ? '1' : '0';
  }
  return bold;
}

// A BLOB cell that differs is bold like any other: a value against NULL, and two values of
// other bytes; equal values are not.
TEST(ResultsPageBlobCells, DifferingBlobValuesAreBold) {
  CompareDatabases db;
  db.MakeTables("id INT PRIMARY KEY, body BLOB, note VARCHAR(10)",
                {"(1,'abc','a')", "(2,'x','a')", "(3,'z','a')"},
                {"(1,NULL,'a')", "(2,'y','a')", "(3,'z','b')"});
  db.Compare({.keys = {"id"}, .compare_blobs = true});
  TTestWizardHost host(db.Engine());
  TResultsPage page(host);
  ShowEveryResult(page);
  const TResultGridModel& model = page.Model();
  ASSERT_EQ(model.rowCount(), 3);
  ASSERT_EQ(model.GridColumnCount(), 3);
  const auto text = [&](int r, bool is_source, int c) {
    return model.index(r, model.ModelColumn(is_source, c)).data().toString().toStdString();
  };
  ASSERT_EQ(text(0, true, 1), "<BLOB>");
  ASSERT_EQ(text(0, false, 1), "<NULL>");
  // Per record, the bold grid columns (id, body, note) on both sides.
  const char* expected[] = {"010", "010", "001"};
  for (int r = 0; r < model.rowCount(); ++r) {
    for (const bool is_source : {true, false}) {
      EXPECT_EQ(BoldColumns(model, r, is_source), expected[r])
          << "record " << r << (is_source ? " source" : " target");
    }
  }
}

// Dates, times and time stamps of one instant or duration are equal whatever digits of fraction
// each side's column writes: such rows are identical, and in a row that differs otherwise such
// values are not bold; a fraction the target does not hold stays a difference.
TEST(ResultsPageTemporalCells, EqualTimesOfAnotherPrecisionAreIdenticalAndNotBold) {
  CompareDatabases db;
  db.MakeTable(
      true, "id INT PRIMARY KEY, d DATETIME(6), t TIME(3), v VARCHAR(10)",
      {"(1,'2024-01-01 10:00:00','01:00:00','a')", "(2,'2024-01-02 00:00:00','-02:00:00','b')",
       "(3,'0000-00-00 00:00:00','838:59:59','c')", "(4,'2024-01-04 10:00:00.4','04:00:00','d')"});
  db.MakeTable(
      false, "id INT PRIMARY KEY, d DATETIME, t TIME, v VARCHAR(10)",
      {"(1,'2024-01-01 10:00:00','01:00:00','a')", "(2,'2024-01-02 00:00:00','-02:00:00','x')",
       "(3,'0000-00-00 00:00:00','838:59:59','c')", "(4,'2024-01-04 10:00:00','04:00:00','d')"});
  db.Compare({.keys = {"id"}});
  TTestWizardHost host(db.Engine());
  TResultsPage page(host);
  ShowEveryResult(page);
  const TResultGridModel& model = page.Model();
  ASSERT_EQ(model.rowCount(), 4);
  ASSERT_EQ(model.GridColumnCount(), 4);
  // Per record: its kind and the bold grid columns (id, d, t, v) on both sides.
  const std::vector<std::pair<TcmpType, std::string>> expected = {{cmptIdentical, "0000"},
                                                                  {cmptDifferent, "0001"},
                                                                  {cmptIdentical, "0000"},
                                                                  {cmptDifferent, "0100"}};
  for (int r = 0; r < model.rowCount(); ++r) {
    SCOPED_TRACE("record " + std::to_string(r));
    EXPECT_EQ(model.index(r, 0).data(TResultGridModel::KindRole).toInt(),
              static_cast<int>(expected[static_cast<std::size_t>(r)].first));
    for (const bool is_source : {true, false}) {
      EXPECT_EQ(BoldColumns(model, r, is_source), expected[static_cast<std::size_t>(r)].second)
          << (is_source ? "source" : "target");
    }
  }
  // Each side's text as its column writes it.
  EXPECT_EQ(model.index(1, model.ModelColumn(true, 1)).data().toString().toStdString(),
            "2024-01-02 00:00:00.000000");
  EXPECT_EQ(model.index(1, model.ModelColumn(false, 2)).data().toString().toStdString(),
            "-02:00:00");
}

// DATE columns against DATETIME columns (schema drift): the target holds the source's dates as
// those date-times at midnight, so that the equal row is identical and only the value that
// differs is bold; a DATE key (paired with the DATETIME key by the user on the fields page,
// which the automatic pairing leaves to them) pairs each row with its partner too.
TEST(ResultsPageTemporalCells, DatesTheTargetHoldsAsMidnightAreIdenticalAndNotBold) {
  struct Case {
    const char* name;
    const char* key_type;
    const char* key_1;  // the keys of the two rows on the source, then on the target
    const char* key_2;
    const char* target_key_1;
    const char* target_key_2;
    const char* bold;  // of the row that differs in v: the grid's columns in pairing order
  };
  const Case cases[] = {
      // k, v, then d, which the automatic pairing left to the fixture for its other type.
      {"INT key", "INT", "1", "2", "1", "2", "010"},
      // v, then k and d.
      {"DATE key", "DATE", "'2024-01-01'", "'2024-01-02'", "'2024-01-01 00:00:00'",
       "'2024-01-02 00:00:00'", "100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CompareDatabases db;
    const std::string target_key = std::string(c.key_type) == "DATE" ? "DATETIME" : c.key_type;
    db.MakeTable(true, std::string("k ") + c.key_type + " PRIMARY KEY, d DATE, v INT",
                 {std::string("(") + c.key_1 + ",'2024-02-01',1)",
                  std::string("(") + c.key_2 + ",'2024-02-02',2)"});
    db.MakeTable(false, "k " + target_key + " PRIMARY KEY, d DATETIME, v INT",
                 {std::string("(") + c.target_key_1 + ",'2024-02-01 00:00:00',1)",
                  std::string("(") + c.target_key_2 + ",'2024-02-02 00:00:00',3)"});
    db.Prepare({.keys = {"k"}});
    // What the fields page does once the user has paired the key columns.
    db.Pair().KeyError.clear();
    db.Compare({.keys = {"k"}});
    TTestWizardHost host(db.Engine());
    TResultsPage page(host);
    ShowEveryResult(page);
    const TResultGridModel& model = page.Model();
    ASSERT_EQ(model.rowCount(), 2);
    const std::vector<std::pair<TcmpType, std::string>> expected = {{cmptIdentical, "000"},
                                                                    {cmptDifferent, c.bold}};
    for (int r = 0; r < model.rowCount(); ++r) {
      SCOPED_TRACE("record " + std::to_string(r));
      EXPECT_EQ(model.index(r, 0).data(TResultGridModel::KindRole).toInt(),
                static_cast<int>(expected[static_cast<std::size_t>(r)].first));
      for (const bool is_source : {true, false}) {
        EXPECT_EQ(BoldColumns(model, r, is_source), expected[static_cast<std::size_t>(r)].second)
            << (is_source ? "source" : "target");
      }
    }
  }
}

TEST_F(ResultsPageServerTest, LegendCountsAndTheSynchronizeBox) {
  Show(false, 10);
  EXPECT_EQ(page_->laCollorIdentiacal->text(), "Identical records (4)");
  EXPECT_EQ(page_->laColorMissng->text(), "Missing records (1)");
  EXPECT_EQ(page_->laColorAdditional->text(), "Additional records (1)");
  EXPECT_EQ(page_->laColorDifferent->text(), "Different records (3)");
  TCompareTable& pair = db_.Pair();
  ASSERT_TRUE(pair.Synchronize);
  EXPECT_TRUE(page_->cbSynchronize->isChecked());
  QTest::mouseClick(page_->cbSynchronize, Qt::LeftButton);
  EXPECT_FALSE(pair.Synchronize);
  EXPECT_TRUE(host_->script_changed);
  page_->ClearGrids();
  EXPECT_EQ(page_->Model().rowCount(), 0);
  EXPECT_EQ(page_->Model().columnCount(), 0);
}

// Each page is read with one statement per side that has rows on it, read to its end; a page
// read before is shown again without reading; Refresh reads the page anew.
TEST_F(ResultsPageServerTest, EachPageReadsEachSideOnceAndAPageReadBeforeNothing) {
  struct Case {
    const char* name;
    std::vector<const char*> clicks;  // buOnward, buPageEnd, buForward, buRefresh
    std::int64_t page;
    int row_statements;
  };
  const std::vector<Case> cases = {
      {"next to the last page", {"buOnward", "buOnward", "buOnward", "buOnward"}, 4, 10},
      {"last page, then back a page", {"buPageEnd", "buForward"}, 3, 6},
      {"last page, then back to the first", {"buPageEnd", "buForward", "buPageFirst"}, 0, 6},
      {"refresh", {"buOnward", "buRefresh"}, 1, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from reads that are not open yet.
    db_.Pair().CloseDataSets();
    page_->RebuildTableChoice();
    int row_statements = 0;
    TZMonitor monitor;
    monitor.OnMonitorEvent = [&](TZMonitor*, const std::u16string& statement, const std::string&) {
      const std::string text = Utf16ToUtf8(statement);
      if (text.starts_with("SELECT") && text.find(" FROM `t`") != std::string::npos)
        ++row_statements;
    };
    MonitorList().AddMonitor(&monitor);
    Show(true, 2);
    for (const char* name : c.clicks)
      QTest::mouseClick(page_->findChild<QPushButton*>(name), Qt::LeftButton);
    MonitorList().DeleteMonitor(&monitor);
    EXPECT_EQ(page_->CurrentPage(), c.page);
    EXPECT_EQ(row_statements, c.row_statements);
  }
  Show(true, 2);
  QTest::mouseClick(page_->buPageEnd, Qt::LeftButton);
  EXPECT_EQ(Records(), std::vector<std::string>{"i 9|9"});
}

}  // namespace
}  // namespace dv::test
