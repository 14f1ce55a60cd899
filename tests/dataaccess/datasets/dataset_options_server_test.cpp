// Dataset options and the transaction's OnApplyUpdates against the suite's private MariaDB
// server: doReadOnlyPartialQuery keeps a query that does not show a whole table row (or reads
// several tables) from being edited; doInsertExcludeNullIfNeed finds nothing to leave out of an
// INSERT where the catalogue calls every column nullable, and leaves out a column a catalogue
// describes as NOT NULL without a default; OnApplyUpdates follows every
// successful send of changes, never a failed one.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "dataaccess/client/statement_monitor.h"
#include "dataaccess/datasets/mysql_dataset.h"
#include "dataaccess/sql/mysql_literals.h"
#include "platform/exceptions.h"
#include "platform/text_conv.h"
#include "platform/variant.h"
#include "tests/dataaccess/server_session.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/support/test_server.h"

namespace dv {
namespace {

using test::Q;
using test::Tables;

// A query (of class Query) on the test database, live, with the options given.
template <class Query>
class BasicOptionQuery {
 public:
  BasicOptionQuery(const std::string& sql, TZDatasetOptions options) {
    test::ConfigureTestDatabase(database, test::Transport::kDirect);
    transact.SetDatabase(&database);
    query.SetDatabase(&database);
    query.SetRequestLive(true);
    query.SetOptions(options);
    query.SetSqlText(Utf8ToUtf16(sql));
  }
  TZMySqlDatabase database;
  TZMySqlTransact transact;
  Query query;
};
using OptionQuery = BasicOptionQuery<TZMySqlQuery>;

// The INSERT statements sent while post runs.
std::vector<std::string> InsertsSentBy(const std::function<void()>& post) {
  std::vector<std::string> inserts;
  TZMonitor monitor;
  monitor.OnMonitorEvent = [&inserts](TZMonitor*, const std::u16string& statement,
                                      const std::string&) {
    const std::string text = Utf16ToUtf8(statement);
    if (text.rfind("INSERT", 0) == 0) inserts.push_back(text);
  };
  MonitorList().AddMonitor(&monitor);
  try {
    post();
  } catch (...) {
    MonitorList().DeleteMonitor(&monitor);
    throw;
  }
  MonitorList().DeleteMonitor(&monitor);
  return inserts;
}

TZDatasetOptions With(TZDatasetOptions options, TZDatasetOption option, bool on) {
  if (on) options.Include(option);
  return options;
}

TEST(DatasetOptionsOnServer, PartialQueriesAreReadOnlyOnlyWithTheOption) {
  Tables tables;
  const std::string t = tables.Create("partial", "id INT PRIMARY KEY, code INT NOT NULL, "
                                                 "name VARCHAR(10), UNIQUE (code)");
  const std::string u = tables.Create("other", "id INT PRIMARY KEY, v INT");
  tables.session.Exec("INSERT INTO " + Q(t) + " VALUES (1, 10, 'a'), (2, 20, 'b')");
  tables.session.Exec("INSERT INTO " + Q(u) + " VALUES (1, 5)");
  const struct {
    const char* name;
    std::string sql;
    bool editable_with_option;
  } cases[] = {
      {"every column", "SELECT * FROM " + Q(t), true},
      {"the primary key and a column", "SELECT id, name FROM " + Q(t), true},
      {"a unique key instead of the primary one", "SELECT code, name FROM " + Q(t), true},
      {"no whole key", "SELECT name FROM " + Q(t), false},
      {"two tables", "SELECT a.id, a.name, b.v FROM " + Q(t) + " a JOIN " + Q(u) +
                         " b ON b.id = a.id",
       false},
  };
  for (const auto& c : cases) {
    for (const bool option : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (option ? " with the option" : " without it"));
      OptionQuery q(c.sql, With(TZDatasetOptions{}, doReadOnlyPartialQuery, option));
      q.query.Open();
      const bool editable = !option || c.editable_with_option;
      EXPECT_EQ(q.query.CanModify(), editable);
      if (!editable) {
        EXPECT_THROW(q.query.Edit(), EDatabaseError);
      }
    }
  }
}

// The catalogue (SHOW COLUMNS) gives every column as nullable, NOT NULL ones too, so a MySQL
// query has no column the option could leave out: with and without it a new row's INSERT names
// the column left NULL, and the server (a trigger here) fills it.
TEST(DatasetOptionsOnServer, InsertExcludeNullFindsNoColumnToLeaveOutOnMySql) {
  Tables tables;
  const std::string t = tables.Create(
      "exclude", "id INT AUTO_INCREMENT PRIMARY KEY, code VARCHAR(10) NOT NULL, "
                 "note VARCHAR(10) NOT NULL DEFAULT 'n', extra VARCHAR(10)");
  tables.session.Exec("CREATE TRIGGER " + Q(t + "_fill") + " BEFORE INSERT ON " + Q(t) +
                      " FOR EACH ROW SET NEW.code = IFNULL(NEW.code, 'filled')");
  for (const bool option : {false, true}) {
    SCOPED_TRACE(option ? "with the option" : "without it");
    tables.session.Exec("DELETE FROM " + Q(t));
    OptionQuery q("SELECT * FROM " + Q(t), With(TZDatasetOptions{}, doInsertExcludeNullIfNeed,
                                                 option));
    q.query.Open();
    EXPECT_FALSE(q.query.FieldByName("code").Required());
    q.query.Append();
    q.query.FieldByName("extra").SetValue(TVariant("x"));
    const std::vector<std::string> inserts = InsertsSentBy([&q] { q.query.Post(); });
    ASSERT_EQ(inserts.size(), 1u);
    EXPECT_NE(inserts[0].find("`code`"), std::string::npos) << inserts[0];
    EXPECT_EQ(tables.session.Lines("SELECT code, note, extra FROM " + Q(t)),
              std::vector<std::string>{"filled|n|x"});
  }
}

// A query whose catalogue describes the columns named as NOT NULL without a default, as another
// database's catalogue would (MySQL's SHOW COLUMNS reads as nullable throughout).
class NotNullCatalogueQuery : public TZMySqlQuery {
 public:
  std::vector<std::u16string> not_null;

 protected:
  void ReadTableFields(std::u16string_view table, std::u16string_view quoted_table,
                       TSqlFields& fields) override {
    TZMySqlQuery::ReadTableFields(table, quoted_table, fields);
    for (std::int32_t i = 0; i < fields.Count(); ++i) {
      TSqlFieldDescription& description = *fields.Items(i);
      if (std::find(not_null.begin(), not_null.end(), description.ColumnName) == not_null.end())
        continue;
      description.Nullable = false;
      description.Default.clear();
    }
  }
};

// A column described as NOT NULL without a default and left NULL in a new row: without the
// option its field is required and the INSERT names it with NULL, which the server refuses;
// with it the INSERT leaves the column out, and the server gives it its own default.
TEST(DatasetOptionsOnServer, InsertExcludeNullLeavesANotNullColumnWithoutDefaultOut) {
  Tables tables;
  const std::string t =
      tables.Create("left_out",
                    "id INT PRIMARY KEY, code VARCHAR(10) NOT NULL DEFAULT 'server', "
                    "extra VARCHAR(10)");
  for (const bool option : {false, true}) {
    SCOPED_TRACE(option ? "with the option" : "without it");
    tables.session.Exec("DELETE FROM " + Q(t));
    BasicOptionQuery<NotNullCatalogueQuery> q(
        "SELECT * FROM " + Q(t), With(TZDatasetOptions{}, doInsertExcludeNullIfNeed, option));
    q.query.not_null = {u"code"};
    TZMySqlQuery& query = q.query;
    query.Open();
    EXPECT_EQ(query.FieldByName("code").Required(), !option);
    query.Append();
    query.FieldByName("id").SetValue(TVariant(std::int64_t{1}));
    query.FieldByName("extra").SetValue(TVariant("x"));
    const std::vector<std::string> inserts = InsertsSentBy([&] {
      if (option) {
        query.Post();
      } else {
        EXPECT_THROW(query.Post(), EDatabaseError);
        query.Cancel();
      }
    });
    ASSERT_EQ(inserts.size(), 1u);
    EXPECT_EQ(inserts[0].find("`code`") == std::string::npos, option) << inserts[0];
    EXPECT_NE(inserts[0].find("`extra`"), std::string::npos) << inserts[0];
    EXPECT_EQ(tables.session.Lines("SELECT id, code, extra FROM " + Q(t)),
              option ? std::vector<std::string>{"1|server|x"} : std::vector<std::string>{});
  }
}

TEST(DatasetOptionsOnServer, OnApplyUpdatesFollowsEverySuccessfulSendOnly) {
  Tables tables;
  const std::string t = tables.Create("applied", "id INT PRIMARY KEY, v INT");
  tables.session.Exec("INSERT INTO " + Q(t) + " VALUES (1, 1), (2, 2)");
  for (const bool cached : {false, true}) {
    SCOPED_TRACE(cached ? "cached updates" : "sent at once");
    OptionQuery q("SELECT * FROM " + Q(t) + " ORDER BY id", TZDatasetOptions{});
    q.query.SetCachedUpdates(cached);
    std::vector<TObject*> senders;
    q.transact.OnApplyUpdates = [&senders](TObject* sender) { senders.push_back(sender); };
    q.query.Open();
    q.query.Edit();
    q.query.FieldByName("v").SetValue(TVariant(std::int64_t{10}));
    q.query.Post();
    q.query.Next();
    q.query.Edit();
    q.query.FieldByName("v").SetValue(TVariant(std::int64_t{20}));
    q.query.Post();
    if (cached) {
      EXPECT_TRUE(senders.empty());  // nothing sent yet
      q.query.ApplyUpdates();
      EXPECT_EQ(senders, std::vector<TObject*>{&q.query});
    } else {
      EXPECT_EQ(senders, (std::vector<TObject*>{&q.query, &q.query}));
    }
    // A change the server refuses (a duplicate key): no event.
    senders.clear();
    q.query.Edit();
    q.query.FieldByName("id").SetValue(TVariant(std::int64_t{1}));
    if (cached) {
      q.query.Post();
      EXPECT_THROW(q.query.ApplyUpdates(), EDatabaseError);
    } else {
      EXPECT_THROW(q.query.Post(), EDatabaseError);
      q.query.Cancel();
    }
    EXPECT_TRUE(senders.empty());
    q.query.Close();
    tables.session.Exec("UPDATE " + Q(t) + " SET v = id");
  }
}

}  // namespace
}  // namespace dv
