// What the results page leaves on the servers and what its pages show when they are read by key:
// after a page is shown no statement of the program runs on either server and another session
// can alter the compared tables at once; every page (first, next ones, last, back, read anew)
// shows the rows the comparison found, for keys of several fields, text keys whose collation
// orders otherwise than their bytes, and a key that is not unique (NULLs and rows of equal keys),
// directly and through the HTTP tunnel.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "compare/engine/compare_table.h"
#include "compare/options/connection_prefs.h"
#include "compare/engine/data_compare.h"
#include "compare/options/job_options.h"
#include "compare/engine/sync_literals.h"
#include "gui/connection/connection_frames.h"
#include "gui/wizard/connection_page.h"
#include "gui/wizard/correspondence_page.h"
#include "gui/wizard/result_grid_model.h"
#include "gui/wizard/result_page_reader.h"
#include "gui/wizard/results_page.h"
#include "gui/wizard/wizard_form.h"
#include "metadata/mysql/my_database.h"
#include "tests/compare/compare_fixture.h"
#include "tests/compare/test_job_options.h"
#include "tests/gui/support/gui_test_kit.h"
#include "tests/gui/support/connection_page_fill.h"
#include "tests/gui/support/server_prefs.h"
#include "tests/gui/support/test_wizard_host.h"
#include "tests/metadata/my_test_database.h"
#include "tests/support/test_server.h"

namespace dv::test {
namespace {

// The statements that run (anything but Sleep) on connections to these databases, other than
// the asking session's own, as "<command> <state> <statement>".
std::vector<std::string> RunningStatements(PlainSession& session,
                                           const std::vector<std::string>& databases) {
  std::string names;
  for (const std::string& database : databases)
    names += (names.empty() ? "" : ", ") + MyValueLiteral(TRawValue::Of(database), myftVarChar, {});
  return session.Column(
      "SELECT CONCAT_WS(' ', COMMAND, STATE, INFO) FROM information_schema.PROCESSLIST "
      "WHERE ID <> CONNECTION_ID() AND COMMAND <> 'Sleep' AND DB IN (" +
      names + ")");
}

// ---- Through the wizard -------------------------------------------------------------------------

// Two databases with a table of 50,000 rows each (every hundredth differs): far more than a
// read left open would have sent to the client before the server waits for it.
class ResultsPageOnServer : public ::testing::Test {
 protected:
  ResultsPageOnServer() : source_(UniqueName("rpsrc")), target_(UniqueName("rptrg")) {
    for (const std::string& db : {source_, target_}) {
      session_.Exec("CREATE DATABASE `" + db + "`");
      session_.Exec("CREATE TABLE `" + db +
                    "`.items (id INT PRIMARY KEY, name VARCHAR(40) NOT NULL) ENGINE=InnoDB");
      session_.Exec("INSERT INTO `" + db +
                    "`.items SELECT seq, CONCAT('name of row ', seq) FROM seq_1_to_50000");
    }
    session_.Exec("UPDATE `" + target_ + "`.items SET name = 'changed' WHERE id % 100 = 0");
    form_->Options().ConfirmExit = false;
    form_->show();
  }
  ~ResultsPageOnServer() override {
    form_->close();
    form_.reset();
    for (const std::string& db : {source_, target_})
      session_.Exec("DROP DATABASE IF EXISTS `" + db + "`");
  }

  PrivateSettings settings_;
  PlainSession session_;
  std::string source_;
  std::string target_;
  std::unique_ptr<TMyWizardForm> form_ = TWizardForm::Create<TMyWizardForm>();
};

TEST_F(ResultsPageOnServer, NoStatementStaysOpenWhileAPageIsShownAndTheTablesCanBeAltered) {
  FillConnectionPage(*form_, source_, target_);
  QTest::mouseClick(form_->buNext, Qt::LeftButton);
  ASSERT_EQ(form_->PageIndex(), TWizardForm::kSetEqualPage);
  QTest::mouseClick(form_->CorrespondencePage().buAutoFillTables, Qt::LeftButton);
  // Locking the tables for reading until the synchronization is what that option is for: here
  // they are left unlocked.
  if (form_->CorrespondencePage().cbLockTables->isChecked())
    QTest::mouseClick(form_->CorrespondencePage().cbLockTables, Qt::LeftButton);
  ASSERT_FALSE(form_->CorrespondencePage().cbLockTables->isChecked());
  QTest::mouseClick(form_->buNext, Qt::LeftButton);
  ASSERT_EQ(form_->PageIndex(), TWizardForm::kResultPage);

  TResultsPage& page = form_->ResultsPage();
  // The first page, then a page further on and one back.
  QTest::mouseClick(page.buOnward, Qt::LeftButton);
  QTest::mouseClick(page.buOnward, Qt::LeftButton);
  QTest::mouseClick(page.buForward, Qt::LeftButton);
  ASSERT_EQ(page.CurrentPage(), 1);
  ASSERT_GT(page.Model().rowCount(), 0);
  EXPECT_EQ(page.Model().index(0, page.Model().ModelColumn(true, 0)).data().toString(),
            QString::number(page.Model().rowCount() + 1));

  EXPECT_EQ(RunningStatements(session_, {source_, target_}), std::vector<std::string>{});
  // Another session alters both tables while the page is shown: no metadata lock is held, so it
  // does not wait (the lock wait would end in an error after 5 s).
  session_.Exec("SET SESSION lock_wait_timeout = 5");
  for (const std::string& db : {source_, target_})
    EXPECT_NO_THROW(session_.Exec("ALTER TABLE `" + db + "`.items ADD COLUMN extra INT"));

  // The view goes on reading pages afterwards.
  QTest::mouseClick(page.buPageEnd, Qt::LeftButton);
  EXPECT_EQ(page.Model().index(page.Model().rowCount() - 1, page.Model().ModelColumn(false, 0))
                .data()
                .toString(),
            "50000");
  EXPECT_EQ(RunningStatements(session_, {source_, target_}), std::vector<std::string>{});
}

// ---- Pages against the comparison ----------------------------------------------------------------

// A pair of tables of 1,500 rows on each side, made from one statement per side over seq, with
// the key columns first. The key texts are compared in upper case where the key is not unique:
// rows of equal keys come in the server's order, and such rows agree in every shown column.
struct TableCase {
  const char* name;
  std::string columns;
  std::vector<std::string> keys;
  std::string source_select;  // the rows of the source: "SELECT ... FROM seq_1_to_1500 ..."
  std::string target_select;
  bool unique = true;
  MyTransport transport = MyTransport::kDirect;
};

const std::vector<TableCase>& TableCases() {
  // A text key whose collation orders 'a' before 'B' and 'é' with 'e' (bytes would not), with
  // rows changed, missing on either side and identical around them.
  static const std::string text_row =
      "CONCAT(ELT(seq % 4 + 1, 'a', 'B', 'é', 'Z'), LPAD(seq, 5, '0')), seq";
  static const std::vector<TableCase> cases = {
      {"two key fields, the second a text",
       "a INT NOT NULL, b VARCHAR(10) COLLATE utf8mb4_general_ci NOT NULL, v INT, "
       "PRIMARY KEY (a, b)",
       {"a", "b"},
       "SELECT seq DIV 10, CONCAT(IF(seq % 3 = 0, 'B', 'a'), seq % 10), seq FROM seq_1_to_1500 "
       "WHERE seq % 11 <> 0",
       "SELECT seq DIV 10, CONCAT(IF(seq % 3 = 0, 'B', 'a'), seq % 10), IF(seq % 7 = 0, -seq, seq) "
       "FROM seq_1_to_1500 WHERE seq % 13 <> 0"},
      {"text key of a collation",
       "k VARCHAR(20) COLLATE utf8mb4_unicode_ci PRIMARY KEY, v INT",
       {"k"},
       "SELECT " + text_row + " FROM seq_1_to_1500 WHERE seq % 11 <> 0",
       "SELECT CONCAT(ELT(seq % 4 + 1, 'a', 'B', 'é', 'Z'), LPAD(seq, 5, '0')), "
       "IF(seq % 7 = 0, -seq, seq) FROM seq_1_to_1500 WHERE seq % 13 <> 0"},
      {"text key of a collation, through the HTTP tunnel",
       "k VARCHAR(20) COLLATE utf8mb4_unicode_ci PRIMARY KEY, v INT",
       {"k"},
       "SELECT " + text_row + " FROM seq_1_to_1500 WHERE seq % 11 <> 0",
       "SELECT CONCAT(ELT(seq % 4 + 1, 'a', 'B', 'é', 'Z'), LPAD(seq, 5, '0')), "
       "IF(seq % 7 = 0, -seq, seq) FROM seq_1_to_1500 WHERE seq % 13 <> 0",
       true,
       MyTransport::kTunnel},
      // No key of the table: the compare key is a column of groups of three rows whose texts
      // differ only in case (equal under the collation), with NULLs first; whole groups differ
      // or are missing on one side.
      {"key that is not unique, with NULLs",
       "k VARCHAR(10) COLLATE utf8mb4_general_ci NULL, v INT",
       {"k"},
       "SELECT IF(seq % 97 = 0, NULL, CONCAT(IF(seq % 2, 'g', 'G'), LPAD(seq DIV 3, 4, '0'))), "
       "IF(seq % 97 = 0, -1, seq DIV 3) FROM seq_1_to_1500 WHERE (seq DIV 3) % 23 <> 0",
       "SELECT IF(seq % 97 = 0, NULL, CONCAT(IF(seq % 2, 'g', 'G'), LPAD(seq DIV 3, 4, '0'))), "
       "IF(seq % 97 = 0, -1, IF((seq DIV 3) % 17 = 0, 0, seq DIV 3)) FROM seq_1_to_1500 "
       "WHERE (seq DIV 3) % 29 <> 0",
       false},
  };
  return cases;
}

class ResultsPageReadsByKey : public ::testing::Test {
 protected:
  static constexpr int kPageSize = 100;

  void Prepare(const TableCase& c) {
    db_ = std::make_unique<CompareDatabases>();
    db_->SetTransport(c.transport);
    for (const bool is_source : {true, false}) {
      db_->MakeTable(is_source, c.columns, {});
      db_->Session().Exec("INSERT INTO " + db_->Table(is_source) + " " +
                          (is_source ? c.source_select : c.target_select));
    }
    db_->Compare({.keys = c.keys});
    host_ = std::make_unique<TTestWizardHost>(db_->Engine());
    page_ = std::make_unique<TResultsPage>(*host_);
    page_->resize(900, 500);
    page_->show();
    page_->RebuildTableChoice();
    // Each side's rows in key order as another session reads them: "<key fields>,<v>".
    for (const bool is_source : {true, false}) {
      std::string fields;
      std::string order;
      for (const std::string& key : c.keys) {
        fields += "COALESCE(" + key + ", '<NULL>'), ',', ";
        order += (order.empty() ? "" : ", ") + key;
      }
      (is_source ? source_rows_ : target_rows_) = db_->Session().Column(
          "SELECT CONCAT(" + fields + "v) FROM " + db_->Table(is_source) + " ORDER BY " + order);
    }
    key_fields_ = static_cast<int>(c.keys.size());
    unique_ = c.unique;
  }

  // The records of a page as the comparison found them: "<kind> <source row>|<target row>".
  std::vector<std::string> Expected(bool view_identical, std::int64_t page) const {
    const TCompareResultList& results = db_->Pair().Results();
    std::vector<std::string> records;
    std::int64_t shown = 0;
    for (std::int64_t i = 0; i < results.Count(); ++i) {
      const TCompareResult result = results.GetItem(i);
      if (!view_identical && result.ResultType == cmptIdentical) continue;
      if (shown++ / kPageSize != page) continue;
      const auto side = [&](bool is_source) -> std::string {
        if (!ResultHasSide(result.ResultType, is_source)) return "";
        const std::vector<std::string>& rows = is_source ? source_rows_ : target_rows_;
        const std::int64_t rec_no = is_source ? result.SourceRecNo : result.TargetRecNo;
        return Shown(rows.at(static_cast<std::size_t>(rec_no)));
      };
      records.push_back(std::string(1, KindName(result.ResultType)[0]) + " " + side(true) + "|" +
                        side(false));
    }
    return records;
  }

  // The records of both grids in the same form.
  std::vector<std::string> Records() const {
    const TResultGridModel& model = page_->Model();
    std::vector<std::string> records;
    for (int r = 0; r < model.rowCount(); ++r) {
      const auto kind =
          static_cast<TcmpType>(model.index(r, 0).data(TResultGridModel::KindRole).toInt());
      const auto side = [&](bool is_source) {
        std::string text;
        for (int c = 0; c <= key_fields_; ++c) {
          const std::string value =
              model.index(r, model.ModelColumn(is_source, c)).data().toString().toStdString();
          if (value.empty()) return std::string();
          text += (c == 0 ? "" : ",") + value;
        }
        return Shown(text);
      };
      records.push_back(std::string(1, KindName(kind)[0]) + " " + side(true) + "|" + side(false));
    }
    return records;
  }

  // Where the key is not unique, texts that differ only in case are shown alike.
  std::string Shown(std::string text) const {
    if (!unique_)
      std::transform(text.begin(), text.end(), text.begin(),
                     [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
    return text;
  }

  std::unique_ptr<CompareDatabases> db_;
  std::unique_ptr<TTestWizardHost> host_;
  std::unique_ptr<TResultsPage> page_;
  std::vector<std::string> source_rows_;
  std::vector<std::string> target_rows_;
  int key_fields_ = 1;
  bool unique_ = true;
};

TEST_F(ResultsPageReadsByKey, EveryPageShowsTheRowsTheComparisonFound) {
  for (const TableCase& c : TableCases()) {
    SCOPED_TRACE(c.name);
    Prepare(c);
    const std::vector<std::string> databases = {db_->Engine().SourceDB->Name(),
                                                db_->Engine().TargetDB->Name()};
    for (const bool view_identical : {true, false}) {
      SCOPED_TRACE(view_identical ? "identical shown" : "identical hidden");
      page_->cbViewIdentical->setChecked(view_identical);
      page_->seViewCount->setValue(kPageSize);
      page_->ShowFirstPair();
      const std::int64_t last =
          TResultPageReader::GetLastPage(db_->Pair().Results(), view_identical, kPageSize);
      ASSERT_GE(last, 3);
      const auto check = [&](const char* step) {
        SCOPED_TRACE(std::string(step) + ", page " + std::to_string(page_->CurrentPage() + 1));
        EXPECT_EQ(Records(), Expected(view_identical, page_->CurrentPage()));
        // The web server may still be ending the tunnel's last request a moment after its reply.
        WaitFor([&] { return RunningStatements(db_->Session(), databases).empty(); });
        EXPECT_EQ(RunningStatements(db_->Session(), databases), std::vector<std::string>{});
      };
      check("first");
      // Past the anchors the comparison kept, one page at a time.
      while (page_->CurrentPage() < std::min<std::int64_t>(last - 1, 8)) {
        QTest::mouseClick(page_->buOnward, Qt::LeftButton);
        check("next");
      }
      QTest::mouseClick(page_->buPageEnd, Qt::LeftButton);
      ASSERT_EQ(page_->CurrentPage(), last);
      check("last");
      QTest::mouseClick(page_->buRefresh, Qt::LeftButton);
      check("last read anew");
      QTest::mouseClick(page_->buForward, Qt::LeftButton);
      check("back");
      QTest::mouseClick(page_->buForward, Qt::LeftButton);
      check("back again");
      QTest::mouseClick(page_->buPageFirst, Qt::LeftButton);
      check("first again");
    }
    page_.reset();
    host_.reset();
    db_.reset();
  }
}

}  // namespace
}  // namespace dv::test
