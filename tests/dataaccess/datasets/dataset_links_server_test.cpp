// Master-detail links and the parameter source of the SQL dataset against the suite's private
// MariaDB server: two real tables, a master query and a detail query following it by filtering
// its buffered rows or by running its statement again with the link condition; the cascades of
// master deletes and link-value changes; a parameter query following a source's current row.
// Statements the detail runs are counted through the statement monitor.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dataaccess/client/mysql_client_api.h"
#include "dataaccess/client/statement_monitor.h"
#include "dataaccess/datasets/mysql_dataset.h"
#include "dataaccess/sql/mysql_literals.h"
#include "platform/data_source.h"
#include "platform/exceptions.h"
#include "platform/text_conv.h"
#include "tests/dataaccess/server_session.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/support/test_server.h"

namespace dv {
namespace {

using test::Q;
using test::Tables;
using test::Transport;

// The statements this process sends that begin with a prefix.
class StatementLog {
 public:
  explicit StatementLog(std::string prefix) : prefix_(std::move(prefix)) {
    monitor_.OnMonitorEvent = [this](TZMonitor*, const std::u16string& statement,
                                     const std::string&) {
      const std::string text = Utf16ToUtf8(statement);
      if (text.compare(0, prefix_.size(), prefix_) == 0) statements_.push_back(text);
    };
    MonitorList().AddMonitor(&monitor_);
  }
  ~StatementLog() { MonitorList().DeleteMonitor(&monitor_); }
  StatementLog(const StatementLog&) = delete;
  StatementLog& operator=(const StatementLog&) = delete;

  const std::vector<std::string>& Statements() const { return statements_; }
  std::size_t Count() const { return statements_.size(); }
  std::string Last() const { return statements_.empty() ? std::string() : statements_.back(); }

 private:
  std::string prefix_;
  TZMonitor monitor_;
  std::vector<std::string> statements_;
};

// How a master change reaches the detail rows: the master's changes sent at once or cached,
// the detail filtering its rows or running its statement again.
struct CascadeCase {
  bool cached_master;
  bool requery;
};

const CascadeCase kCascadeCases[] = {{false, false}, {false, true}, {true, false}, {true, true}};

std::string CascadeTrace(const CascadeCase& c) {
  return std::string(c.cached_master ? "cached master" : "master sent at once") +
         (c.requery ? ", requery" : ", filter");
}

// Master rows (id, code, grp):      Detail rows (id, master_id, grp, name):
//   1  a  10                          101  1     10    x
//   2  b  20                          102  1     10    y
//   3  c  NULL                        201  2     20    z
//   4  d  10                          301  NULL  NULL  n
//                                     401  4     10    w
class DatasetLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    master_table_ = tables_.Create(
        "lm", "id INT NOT NULL PRIMARY KEY, code VARCHAR(10) NOT NULL, grp INT NULL");
    detail_table_ = tables_.Create("ld",
                                   "id INT NOT NULL PRIMARY KEY, master_id INT NULL, grp INT NULL,"
                                   " name VARCHAR(10) NULL");
    tables_.session.Exec("INSERT INTO " + Q(master_table_) +
                         " VALUES (1,'a',10),(2,'b',20),(3,'c',NULL),(4,'d',10)");
    tables_.session.Exec("INSERT INTO " + Q(detail_table_) +
                         " VALUES (101,1,10,'x'),(102,1,10,'y'),(201,2,20,'z'),(301,NULL,NULL,'n'),"
                         "(401,4,10,'w')");
    test::ConfigureTestDatabase(database_, Transport::kDirect);
    transact_.SetDatabase(&database_);
    master_.SetDatabase(&database_);
    detail_.SetDatabase(&database_);
    master_.SetSqlText(
        Utf8ToUtf16("SELECT id, code, grp FROM " + Q(master_table_) + " ORDER BY id"));
    detail_.SetSqlText(Utf8ToUtf16(DetailSql()));
    source_.SetDataSet(&master_);
  }

  // The tables stay until the end of the test (SetUp may run again and make new ones).
  void TearDown() override {
    detail_.Close();
    master_.Close();
  }

  std::string DetailSql() const {
    return "SELECT id, master_id, grp, name FROM " + Q(detail_table_);
  }

  // Opens the master on its row with that id and the detail following it.
  void OpenLinked(std::u16string_view link_fields, TZLinkOptions options) {
    master_.Open();
    detail_.SetMasterSource(&source_);
    detail_.SetLinkFields(link_fields);
    detail_.SetLinkOptions(options);
    detail_.Open();
  }

  // Starts again from the rows above with the master and the detail live, the master's changes
  // cached as the case says, and the detail following the master's id with the cascade.
  void OpenCascade(const CascadeCase& c, TZLinkOption cascade) {
    TearDown();
    SetUp();
    master_.SetRequestLive(true);
    master_.SetCachedUpdates(c.cached_master);
    detail_.SetRequestLive(true);
    TZLinkOptions options{cascade};
    if (c.requery) options = TZLinkOptions{cascade, loLinkRequery};
    OpenLinked(u"id=master_id", options);
  }

  void MoveMasterTo(std::int64_t id) {
    for (master_.First(); !master_.Eof(); master_.Next())
      if (master_.FieldByName("id").AsLargeInt() == id) return;
    FAIL() << "no master row " << id;
  }

  // The ids of the rows the detail shows, in order.
  std::vector<std::int64_t> DetailIds() {
    std::vector<std::int64_t> ids;
    for (detail_.First(); !detail_.Eof(); detail_.Next())
      ids.push_back(detail_.FieldByName("id").AsLargeInt());
    return ids;
  }

  Tables tables_;
  std::string master_table_;
  std::string detail_table_;
  TZMySqlDatabase database_;
  TZMySqlTransact transact_;
  TZMySqlQuery master_;
  TZMySqlQuery detail_;
  TDataSource source_;
};

using Ids = std::vector<std::int64_t>;

// ---- LinkFields forms ---------------------------------------------------------------------

struct LinkFormCase {
  const char16_t* link_fields;
  Ids on_first;   // master row id 1 (grp 10)
  Ids on_fourth;  // master row id 4 (grp 10)
};

TEST_F(DatasetLinks, LinkFieldsFormsSelectTheSameRowsInBothModes) {
  const LinkFormCase cases[] = {
      // One field naming the same column on both sides.
      {u"grp", {101, 102, 401}, {101, 102, 401}},
      // Position numbers counted from 0: master id, detail master_id.
      {u"0=1", {101, 102}, {401}},
      // Two pairs, separated by ";" or ",", with blanks, brackets and case differences.
      {u"id=master_id;grp", {101, 102}, {401}},
      {u" ID = Master_Id , grp=grp ", {101, 102}, {401}},
      {u"[id]=[master_id]", {101, 102}, {401}},
      {u"id=master_id;", {101, 102}, {401}},
  };
  for (bool requery : {false, true}) {
    for (const LinkFormCase& c : cases) {
      SCOPED_TRACE((requery ? "requery " : "filter ") + Utf16ToUtf8(c.link_fields));
      OpenLinked(c.link_fields, requery ? TZLinkOptions{loLinkRequery, loAlwaysResync}
                                        : TZLinkOptions{loAlwaysResync});
      EXPECT_EQ(DetailIds(), c.on_first);
      MoveMasterTo(4);
      EXPECT_EQ(DetailIds(), c.on_fourth);
      MoveMasterTo(1);
      EXPECT_EQ(DetailIds(), c.on_first);
      detail_.Close();
      master_.Close();
    }
  }
}

TEST_F(DatasetLinks, NamesThatNameNoFieldAreRejectedOnOpen) {
  const char16_t* cases[] = {
      u"nosuch=master_id",  // unknown master field
      u"id=nosuch",         // unknown detail field
      u"7=1",               // a position past the master's fields
      u"0=9",               // a position past the detail's fields
      u"id=",               // no detail name after "="
  };
  for (const char16_t* link_fields : cases) {
    SCOPED_TRACE(Utf16ToUtf8(link_fields));
    try {
      OpenLinked(link_fields, TZLinkOptions{loAlwaysResync});
      ADD_FAILURE() << "opened";
    } catch (const EDatabaseError& e) {
      EXPECT_STREQ(e.what(), kIncorrectLinks);
    }
    EXPECT_FALSE(detail_.Active());
    master_.Close();
  }
  // With the link worked into the statement the master's names are read before it runs.
  try {
    OpenLinked(u"nosuch=master_id", TZLinkOptions{loLinkRequery});
    ADD_FAILURE() << "opened";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), kIncorrectLinks);
  }
  EXPECT_FALSE(detail_.Active());
}

TEST_F(DatasetLinks, AtMost256PairsAreAccepted) {
  std::u16string pairs;
  for (int i = 0; i < 256; ++i) pairs += u"id=master_id;";
  OpenLinked(pairs, TZLinkOptions{loAlwaysResync});
  EXPECT_EQ(DetailIds(), (Ids{101, 102}));
  detail_.Close();

  detail_.SetLinkFields(pairs + u"id=master_id");
  try {
    detail_.Open();
    ADD_FAILURE() << "opened with 257 pairs";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), kIncorrectLinks);
  }
  EXPECT_FALSE(detail_.Active());
}

// ---- Following the master -----------------------------------------------------------------

TEST_F(DatasetLinks, FilterModeRunsTheStatementOnceAndShowsTheMatchingRows) {
  StatementLog log(DetailSql());
  OpenLinked(u"id=master_id", TZLinkOptions{loAlwaysResync});
  EXPECT_EQ(DetailIds(), (Ids{101, 102}));
  EXPECT_EQ(detail_.RecordCount(), 2);
  const struct {
    std::int64_t master_id;
    Ids detail;
  } moves[] = {{2, {201}}, {3, {}}, {4, {401}}, {1, {101, 102}}};
  for (const auto& move : moves) {
    SCOPED_TRACE(move.master_id);
    MoveMasterTo(move.master_id);
    EXPECT_EQ(DetailIds(), move.detail);
    EXPECT_EQ(detail_.RecordCount(), static_cast<std::int64_t>(move.detail.size()));
  }
  ASSERT_EQ(log.Count(), 1u);
  EXPECT_EQ(log.Last(), DetailSql());
}

TEST_F(DatasetLinks, RequeryModeRunsTheStatementWithTheLinkConditionOnEachNewValue) {
  StatementLog log(DetailSql());
  OpenLinked(u"grp", TZLinkOptions{loLinkRequery, loAlwaysResync});
  ASSERT_EQ(log.Count(), 1u);
  EXPECT_EQ(log.Last(), DetailSql() + " WHERE grp=10");
  EXPECT_EQ(DetailIds(), (Ids{101, 102, 401}));

  master_.Next();  // id 2
  ASSERT_EQ(log.Count(), 2u);
  EXPECT_EQ(log.Last(), DetailSql() + " WHERE grp=20");
  EXPECT_EQ(DetailIds(), (Ids{201}));

  // A NULL master value asks for IS NULL.
  master_.Next();  // id 3
  ASSERT_EQ(log.Count(), 3u);
  EXPECT_EQ(log.Last(), DetailSql() + " WHERE grp IS NULL");
  EXPECT_EQ(DetailIds(), (Ids{301}));

  master_.Next();  // id 4
  ASSERT_EQ(log.Count(), 4u);
  EXPECT_EQ(log.Last(), DetailSql() + " WHERE grp=10");

  // Rows 4 and 1 share their link value: moving between them runs nothing.
  master_.First();
  EXPECT_EQ(master_.FieldByName("id").AsLargeInt(), 1);
  EXPECT_EQ(log.Count(), 4u);
  EXPECT_EQ(DetailIds(), (Ids{101, 102, 401}));
}

TEST_F(DatasetLinks, TwoPairsJoinTheirConditionsWithAnd) {
  StatementLog log(DetailSql());
  OpenLinked(u"id=master_id;grp=grp", TZLinkOptions{loLinkRequery});
  EXPECT_EQ(log.Last(), DetailSql() + " WHERE master_id=1 AND grp=10");
  MoveMasterTo(3);
  EXPECT_EQ(log.Last(), DetailSql() + " WHERE master_id=3 AND grp IS NULL");
  EXPECT_EQ(DetailIds(), Ids{});
}

TEST_F(DatasetLinks, TextLinkValuesAreWrittenAsLiterals) {
  // A quote and a backslash in a master value stay inside the literal.
  tables_.session.Exec("UPDATE " + Q(master_table_) + " SET code = 'o''k\\\\' WHERE id = 2");
  tables_.session.Exec("UPDATE " + Q(detail_table_) + " SET name = 'o''k\\\\' WHERE id = 201");
  tables_.session.Exec("UPDATE " + Q(detail_table_) + " SET name = 'o' WHERE id = 401");
  OpenLinked(u"code=name", TZLinkOptions{loLinkRequery});
  EXPECT_EQ(DetailIds(), Ids{});
  master_.Next();
  EXPECT_EQ(master_.FieldByName("code").AsString(), "o'k\\");
  EXPECT_EQ(DetailIds(), (Ids{201}));
}

TEST_F(DatasetLinks, DoubleLinkValuesReadBackExactly) {
  // 0.1 + 0.2 is not 0.3: a link condition written with 15 digits would find no detail row.
  const std::string master = tables_.Create("lmd", "id INT NOT NULL PRIMARY KEY, v DOUBLE");
  const std::string detail = tables_.Create("ldd", "id INT NOT NULL PRIMARY KEY, v DOUBLE");
  tables_.session.Exec("INSERT INTO " + Q(master) + " VALUES (1, 0.1e0 + 0.2e0), (2, 1e-300)");
  tables_.session.Exec("INSERT INTO " + Q(detail) +
                       " VALUES (11, 0.1e0 + 0.2e0), (12, 0.3), (21, 1e-300)");
  master_.SetSqlText(Utf8ToUtf16("SELECT id, v FROM " + Q(master) + " ORDER BY id"));
  const std::string detail_sql = "SELECT id, v FROM " + Q(detail);
  detail_.SetSqlText(Utf8ToUtf16(detail_sql));
  StatementLog log(detail_sql);
  OpenLinked(u"v", TZLinkOptions{loLinkRequery});
  EXPECT_EQ(log.Last(), detail_sql + " WHERE v=0.30000000000000004");
  EXPECT_EQ(DetailIds(), Ids{11});
  master_.Next();
  EXPECT_EQ(DetailIds(), Ids{21});
}

TEST_F(DatasetLinks, TheDetailShowsEveryRowWhileTheMasterIsClosed) {
  for (bool requery : {false, true}) {
    SCOPED_TRACE(requery ? "requery" : "filter");
    OpenLinked(u"id=master_id", requery ? TZLinkOptions{loLinkRequery} : TZLinkOptions{});
    EXPECT_EQ(DetailIds(), (Ids{101, 102}));
    master_.Close();
    EXPECT_EQ(DetailIds(), (Ids{101, 102, 201, 301, 401}));
    master_.Open();
    EXPECT_EQ(DetailIds(), (Ids{101, 102}));
    detail_.Close();
    master_.Close();
  }
}

TEST_F(DatasetLinks, NewLinkFieldsTakeEffectAtTheNextMasterMove) {
  OpenLinked(u"id=master_id", TZLinkOptions{loAlwaysResync});
  EXPECT_EQ(DetailIds(), (Ids{101, 102}));
  detail_.SetLinkFields(u"grp");
  MoveMasterTo(4);
  EXPECT_EQ(DetailIds(), (Ids{101, 102, 401}));
}

TEST_F(DatasetLinks, TheDetailOutlivesItsMasterAndItsSource) {
  for (bool requery : {false, true}) {
    SCOPED_TRACE(requery ? "requery" : "filter");
    auto master = std::make_unique<TZMySqlQuery>();
    auto source = std::make_unique<TDataSource>();
    master->SetDatabase(&database_);
    master->SetSqlText(master_.SqlText());
    source->SetDataSet(master.get());
    master->Open();
    detail_.SetMasterSource(source.get());
    detail_.SetLinkFields(u"id=master_id");
    detail_.SetLinkOptions(requery ? TZLinkOptions{loLinkRequery} : TZLinkOptions{});
    detail_.Open();
    EXPECT_EQ(DetailIds(), (Ids{101, 102}));
    master.reset();
    EXPECT_EQ(DetailIds(), (Ids{101, 102, 201, 301, 401}));
    source.reset();
    EXPECT_EQ(detail_.MasterSource(), nullptr);
    EXPECT_EQ(DetailIds(), (Ids{101, 102, 201, 301, 401}));
    detail_.Close();
  }
}

TEST_F(DatasetLinks, ADataSourceLeadingBackIsACyclicLink) {
  TDataSource detail_source;
  detail_source.SetDataSet(&detail_);
  detail_.SetMasterSource(&source_);
  // The master would follow its own detail.
  for (bool as_master : {true, false}) {
    try {
      if (as_master) {
        master_.SetMasterSource(&detail_source);
      } else {
        master_.SetDataSource(&detail_source);
      }
      ADD_FAILURE() << "accepted";
    } catch (const EDatabaseError& e) {
      EXPECT_STREQ(e.what(), kCyclicLink);
    }
  }
  EXPECT_EQ(master_.MasterSource(), nullptr);
  EXPECT_EQ(master_.DataSource(), nullptr);
  // A dataset following itself.
  EXPECT_THROW(detail_.SetMasterSource(&detail_source), EDatabaseError);
  EXPECT_THROW(detail_.SetDataSource(&detail_source), EDatabaseError);
  EXPECT_EQ(detail_.MasterSource(), &source_);
}

// ---- Editing master and detail ------------------------------------------------------------

TEST_F(DatasetLinks, AMasterInEditStateIsFollowedFromTheSecondNotificationOn) {
  master_.SetRequestLive(true);
  OpenLinked(u"id=master_id", TZLinkOptions{loAlwaysResync});
  EXPECT_EQ(DetailIds(), (Ids{101, 102}));
  master_.Edit();
  master_.FieldByName("id").SetValue(TVariant(2));
  EXPECT_EQ(DetailIds(), (Ids{101, 102}));
  master_.FieldByName("id").SetValue(TVariant(4));
  EXPECT_EQ(DetailIds(), (Ids{401}));
  master_.FieldByName("id").SetValue(TVariant(2));
  EXPECT_EQ(DetailIds(), (Ids{201}));
  // Back in browse mode the detail follows the row as it is.
  master_.Cancel();
  EXPECT_EQ(DetailIds(), (Ids{101, 102}));
}

TEST_F(DatasetLinks, ANewDetailRowTakesTheMasterLinkValues) {
  detail_.SetRequestLive(true);
  OpenLinked(u"id=master_id;grp", TZLinkOptions{loAlwaysResync});
  MoveMasterTo(4);
  detail_.Append();
  EXPECT_EQ(detail_.FieldByName("master_id").AsLargeInt(), 4);
  EXPECT_EQ(detail_.FieldByName("grp").AsLargeInt(), 10);
  detail_.FieldByName("id").SetValue(TVariant(402));
  detail_.FieldByName("name").SetValue(TVariant("new"));
  detail_.Post();
  EXPECT_EQ(tables_.session.Lines("SELECT master_id, grp, name FROM " + Q(detail_table_) +
                                  " WHERE id = 402"),
            (std::vector<std::string>{"4|10|new"}));
  EXPECT_EQ(DetailIds(), (Ids{401, 402}));
}

TEST_F(DatasetLinks, DeletingTheMasterRowDeletesItsDetailRows) {
  for (const CascadeCase& c : kCascadeCases) {
    SCOPED_TRACE(CascadeTrace(c));
    OpenCascade(c, loCascadeDelete);
    master_.Delete();
    EXPECT_EQ(master_.FieldByName("id").AsLargeInt(), 2);
    EXPECT_EQ(DetailIds(), (Ids{201}));
    if (c.cached_master) master_.ApplyUpdates();
    EXPECT_EQ(tables_.session.Lines("SELECT id FROM " + Q(detail_table_) + " ORDER BY id"),
              (std::vector<std::string>{"201", "301", "401"}));
    EXPECT_EQ(tables_.session.Lines("SELECT id FROM " + Q(master_table_) + " ORDER BY id"),
              (std::vector<std::string>{"2", "3", "4"}));
  }
}

TEST_F(DatasetLinks, ChangingTheMasterLinkValueUpdatesItsDetailRows) {
  for (const CascadeCase& c : kCascadeCases) {
    SCOPED_TRACE(CascadeTrace(c));
    OpenCascade(c, loCascadeUpdate);
    StatementLog updates("UPDATE " + Q(detail_table_));
    master_.Edit();
    master_.FieldByName("id").SetValue(TVariant(7));
    // Nothing reaches the detail before the master posts.
    EXPECT_EQ(updates.Count(), 0u);
    EXPECT_EQ(DetailIds(), (Ids{101, 102}));
    master_.Post();
    if (c.cached_master) master_.ApplyUpdates();
    EXPECT_EQ(updates.Count(), 2u);
    EXPECT_EQ(DetailIds(), (Ids{101, 102}));
    EXPECT_EQ(detail_.FieldByName("master_id").AsLargeInt(), 7);
    EXPECT_EQ(
        tables_.session.Lines("SELECT id, master_id FROM " + Q(detail_table_) + " ORDER BY id"),
        (std::vector<std::string>{"101|7", "102|7", "201|2", "301|NULL", "401|4"}));
    EXPECT_EQ(tables_.session.Lines("SELECT id FROM " + Q(master_table_) + " ORDER BY id"),
              (std::vector<std::string>{"2", "3", "4", "7"}));
  }
}

TEST_F(DatasetLinks, PostsThatKeepTheLinkValuesAndMovesCascadeNothing) {
  master_.SetRequestLive(true);
  detail_.SetRequestLive(true);
  OpenLinked(u"id=master_id", TZLinkOptions{loCascadeUpdate, loCascadeDelete});
  StatementLog changes("UPDATE " + Q(detail_table_));
  StatementLog deletes("DELETE FROM " + Q(detail_table_));
  // Another field of the master changes.
  master_.Edit();
  master_.FieldByName("code").SetValue(TVariant("zz"));
  master_.Post();
  // A link field written back to its old value.
  master_.Edit();
  master_.FieldByName("id").SetValue(TVariant(9));
  master_.FieldByName("id").SetValue(TVariant(1));
  master_.Post();
  // A link field changed and cancelled.
  master_.Edit();
  master_.FieldByName("id").SetValue(TVariant(9));
  master_.Cancel();
  // Moving, and reading the rows again.
  master_.Next();
  master_.Refresh();
  master_.First();
  EXPECT_EQ(changes.Count(), 0u);
  EXPECT_EQ(deletes.Count(), 0u);
  EXPECT_EQ(DetailIds(), (Ids{101, 102}));
  EXPECT_EQ(tables_.session.Lines("SELECT id, master_id FROM " + Q(detail_table_) + " ORDER BY id"),
            (std::vector<std::string>{"101|1", "102|1", "201|2", "301|NULL", "401|4"}));
}

// ---- Parameter source ---------------------------------------------------------------------

TEST_F(DatasetLinks, AParameterQueryFollowsItsSourceRow) {
  TZMySqlQuery query;
  query.SetDatabase(&database_);
  const std::string sql = "SELECT id FROM " + Q(detail_table_) + " WHERE master_id = :id";
  query.SetSqlText(Utf8ToUtf16(sql));
  StatementLog log("SELECT id FROM " + Q(detail_table_));
  master_.Open();
  query.SetDataSource(&source_);
  EXPECT_EQ(query.GetDataSource(), &source_);
  query.Open();
  auto ids = [&] {
    Ids out;
    for (query.First(); !query.Eof(); query.Next()) out.push_back(query.Fields(0)->AsLargeInt());
    return out;
  };
  EXPECT_EQ(ids(), (Ids{101, 102}));
  ASSERT_FALSE(log.Statements().empty());
  EXPECT_EQ(log.Last(), "SELECT id FROM " + Q(detail_table_) + " WHERE master_id = 1");

  const std::size_t before = log.Count();
  master_.Next();
  EXPECT_EQ(ids(), (Ids{201}));
  EXPECT_EQ(log.Count(), before + 1);
  EXPECT_EQ(log.Last(), "SELECT id FROM " + Q(detail_table_) + " WHERE master_id = 2");
  master_.Last();
  EXPECT_EQ(ids(), (Ids{401}));
  query.Close();
}

}  // namespace
}  // namespace dv
