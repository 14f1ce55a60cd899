// Editing through the MySQL dataset against the suite's private MariaDB server: Edit, Insert,
// Append, Post, Cancel and Delete sent at once and with CachedUpdates, the OnUpdateRecord and
// OnApplyUpdateError actions, reading rows back, constraints, defaults of new rows, BLOB
// streams in edit state, and what is left when a change fails. What reached the server is read
// back with a plain client connection and from the statements this process sent.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dataaccess/client/mysql_client_api.h"
#include "dataaccess/client/statement_monitor.h"
#include "dataaccess/datasets/mysql_dataset.h"
#include "dataaccess/datasets/update_sql.h"
#include "dataaccess/sql/mysql_literals.h"
#include "platform/exceptions.h"
#include "platform/text_conv.h"
#include "tests/dataaccess/all_type_columns.h"
#include "tests/dataaccess/server_session.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/support/test_server.h"

namespace dv {
namespace {

using test::Q;
using test::Tables;
using test::Transport;
using test::TypeColumn;

// The INSERT, UPDATE and DELETE statements this process sends while it lives.
class ChangeLog {
 public:
  // The handler captures this, and the monitor list is given the address of monitor_, so the
  // object must stay where it was built from the AddMonitor call until the destructor runs.
  // Statements sent before construction are not seen, which is why the tests create a log only
  // after their set-up.
  ChangeLog() {
    monitor_.OnMonitorEvent = [this](TZMonitor*, const std::u16string& statement,
                                     const std::string& result) {
      const std::string text = Utf16ToUtf8(statement);
      std::string word;
      // Takes the first word of the statement in upper case: leading blanks are skipped, and the
      // first blank after a letter ends the word. "  update `t` SET" gives "UPDATE". Only a to z
      // are changed, so bytes of multi-byte characters pass through as they are.
      for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
          if (word.empty()) continue;
          break;
        }
        word += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
      }
      if (word == "INSERT" || word == "UPDATE" || word == "DELETE") {
        // Both lists grow together, so Results()[i] belongs to Statements()[i]. Clear() must
        // therefore empty them together.
        statements_.push_back(text);
        results_.push_back(result);
      }
      all_.push_back(text);
    };
    MonitorList().AddMonitor(&monitor_);
  }
  // The list holds a pointer to monitor_, so it has to be taken out before the member is
  // destroyed; otherwise the next statement would call into a dead object.
  ~ChangeLog() { MonitorList().DeleteMonitor(&monitor_); }

  const std::vector<std::string>& Statements() const { return statements_; }
  const std::vector<std::string>& Results() const { return results_; }
  // Every statement, also SELECTs.
  const std::vector<std::string>& All() const { return all_; }
  void Clear() {
    statements_.clear();
    results_.clear();
    all_.clear();
  }

 private:
  TZMonitor monitor_;
  std::vector<std::string> statements_;
  std::vector<std::string> results_;
  std::vector<std::string> all_;
};

// The query with the dataset framework's state at hand (for reading dsOldValue).
class EditQuery : public TZMySqlQuery {
 public:
  using TDataSet::SetState;
  using TZCustomMySqlDataset::IsDefaultUsable;
  using TZMySqlQuery::TZMySqlQuery;
};

// An editable query on the test database.
class Live {
 public:
  // Leaves the query closed. Cached updates, options, calculated fields and similar settings can
  // then be made before the test calls Open() itself.
  explicit Live(const std::string& sql, bool request_live = true,
                Transport transport = Transport::kDirect) {
    test::ConfigureTestDatabase(database, transport);
    transact.SetDatabase(&database);
    query.SetDatabase(&database);
    query.SetRequestLive(request_live);
    query.SetSqlText(Utf8ToUtf16(sql));
  }
  // The option set is read, extended and assigned back as a whole, so options that were already
  // set stay set.
  void AddOption(TZDatasetOption option) {
    TZDatasetOptions options = query.Options();
    options.Include(option);
    query.SetOptions(options);
  }
  TDataSetField& F(const std::string& name) { return query.FieldByName(name); }
  // The first field of every row, in order.
  std::vector<std::int64_t> Ids() {
    // Walks with the dataset's own cursor and does not put it back. A test that needs a certain
    // current row must check it before this call or use GoTo afterwards.
    std::vector<std::int64_t> ids;
    for (query.First(); !query.Eof(); query.Next()) ids.push_back(query.Fields(0)->AsLargeInt());
    return ids;
  }
  // Moves to the row whose first field holds the value.
  void GoTo(std::int64_t id) {
    // On success the cursor stays on the row found. FAIL() records a fatal failure but returns
    // from this function only, so the calling test carries on with whatever row is current then.
    for (query.First(); !query.Eof(); query.Next())
      if (query.Fields(0)->AsLargeInt() == id) return;
    FAIL() << "no row " << id;
  }

  // Members are destroyed in reverse order: the query goes first, then the transaction, then the
  // database that both of them point to. Keep this order when adding members.
  TZMySqlDatabase database;
  TZMySqlTransact transact;
  EditQuery query;
};

// The message of the EDatabaseError the call raises ("" when none, "other" for another kind).
std::string DatabaseErrorOf(const std::function<void()>& call) {
  // Classes derived from EDatabaseError are caught by the first handler too. Any other exception
  // becomes "other", so a comparison with the expected message fails in the test instead of the
  // exception leaving it.
  try {
    call();
  } catch (const EDatabaseError& error) {
    return error.Message();
  } catch (...) {
    return "other";
  }
  return "";
}

// ---- Every column type --------------------------------------------------------------------

// The ids of the rows of target that differ from the row of source with the id mapped, in any
// column (NULL-safe, exact: the server compares its own values).
std::vector<std::string> DifferingRows(test::ServerSession& session,
                                       const std::vector<TypeColumn>& columns,
                                       const std::string& source, const std::string& target,
                                       const std::string& id_map) {
  // Builds "s.a <=> t.a AND s.b <=> t.b ...". The operator <=> gives 1 for two NULLs and 0 for one
  // NULL, never NULL, so NOT (condition) is true for exactly the rows that differ. A plain = would
  // give NULL and hide them.
  std::string condition;
  for (const TypeColumn& c : columns) {
    if (!condition.empty()) condition += " AND ";
    condition += "s." + c.name + " <=> t." + c.name;
  }
  std::vector<std::string> ids;
  // The join starts from target. A target row without a partner meets NULL in every s column and
  // is reported as soon as it holds a value, but a row missing from target is not reported at all.
  // Callers therefore check the row count as well.
  for (const auto& row :
       session.Rows("SELECT t.id FROM " + Q(target) + " t LEFT JOIN " + Q(source) +
                    " s ON s.id = " + id_map + " WHERE NOT (" + condition + ") ORDER BY t.id"))
    ids.push_back(row[0].value_or("NULL"));
  return ids;
}

// One way of running the round trip: whether changes are cached until ApplyUpdates, and which
// transport the connections of the queries use.
struct RoundTripWay {
  bool cached;
  Transport transport;
};

class DatasetEditingAllTypes : public ::testing::TestWithParam<RoundTripWay> {};

INSTANTIATE_TEST_SUITE_P(Ways, DatasetEditingAllTypes,
                         ::testing::Values(RoundTripWay{false, Transport::kDirect},
                                           RoundTripWay{true, Transport::kDirect},
                                           RoundTripWay{false, Transport::kTunnel},
                                           RoundTripWay{true, Transport::kTunnel}),
                         [](const ::testing::TestParamInfo<RoundTripWay>& info) {
                           // Gives names such as "AtOnceDirect" or "CachedTunnel". Google Test
                           // accepts only letters, digits and underscores here, and each name must
                           // be unique within the suite.
                           return std::string(info.param.cached ? "Cached" : "AtOnce") +
                                  (info.param.transport == Transport::kDirect ? "Direct"
                                                                              : "Tunnel");
                         });

// Rows copied field by field into an empty table, edited to hold other rows' values and
// deleted: the server holds exactly the values the fields had, NULLs and bytes included.
TEST_P(DatasetEditingAllTypes, InsertEditDeleteRoundTripEveryColumnType) {
  const bool cached = GetParam().cached;
  const Transport transport = GetParam().transport;
  std::vector<TypeColumn> columns = test::AllTypeColumns();
  // Tunnelled results carry no character set: UUID and INET values arrive as the bytes of
  // their text, which the server does not take back as such.
  if (transport == Transport::kTunnel)
    std::erase_if(columns, [](const TypeColumn& c) {
      return c.name == "uu" || c.name == "i4" || c.name == "i6";
    });
  Tables tables;
  // Both tables get the same definition, so field i of one query is field i of the other. The
  // copying loops below rely on that and address fields by index only.
  const std::string definition = test::AllTypesDefinition(columns);
  const std::string source = tables.Create("edit_src", definition, "CHARACTER SET utf8mb4");
  const std::string target = tables.Create("edit_dst", definition, "CHARACTER SET utf8mb4");
  test::InsertAllTypeRows(tables.session, source, columns);

  Live from("SELECT * FROM " + Q(source) + " ORDER BY id", false, transport);
  from.query.Open();
  Live to("SELECT * FROM " + Q(target) + " ORDER BY id", true, transport);
  to.query.SetCachedUpdates(cached);
  to.query.Open();
  ASSERT_EQ(to.query.FieldCount(), from.query.FieldCount());
  // Started after both queries are open, so the counts below cover only what the edits send.
  ChangeLog log;

  // Insert: every row copied value by value.
  for (from.query.First(); !from.query.Eof(); from.query.Next()) {
    to.query.Append();
    // Copies the id as well. Target rows thus carry the ids of their source rows, which the
    // comparison with the map "t.id" needs.
    for (int i = 0; i < from.query.FieldCount(); ++i)
      to.query.Fields(i)->SetValue(from.query.Fields(i)->Value());
    to.query.Post();
    // The new row is current.
    EXPECT_EQ(to.query.Fields(0)->AsLargeInt(), from.query.Fields(0)->AsLargeInt());
  }
  // Sent at once, each Post makes one INSERT, four for the four rows. Cached, nothing may have
  // left yet, and the empty table on the server confirms it.
  EXPECT_EQ(log.Statements().size(), cached ? 0u : 4u);
  if (cached) {
    EXPECT_EQ(tables.session.Value("SELECT COUNT(*) FROM " + Q(target)), "0");
    // ApplyUpdates sends the cached changes and CommitUpdates then drops them from the cache. From
    // here on both ways must have the same result, so the checks that follow are shared.
    to.query.ApplyUpdates();
    to.query.CommitUpdates();
  }
  EXPECT_EQ(log.Statements().size(), 4u);
  EXPECT_EQ(tables.session.Value("SELECT COUNT(*) FROM " + Q(target)), "4");
  EXPECT_EQ(DifferingRows(tables.session, columns, source, target, "t.id"),
            std::vector<std::string>());

  // A fresh query reads back what the fields held.
  {
    // Read through a new connection and query, so the values come from the server and not from the
    // row buffer of the query that wrote them.
    Live back("SELECT * FROM " + Q(target) + " ORDER BY id", false, transport);
    back.query.Open();
    // The source query still stands at its end after the copying loop and must be rewound. Both
    // queries are ordered by id and hold the same ids, so stepping them together compares matching
    // rows.
    from.query.First();
    for (back.query.First(); !back.query.Eof(); back.query.Next(), from.query.Next()) {
      for (int i = 0; i < back.query.FieldCount(); ++i) {
        SCOPED_TRACE(back.query.Fields(i)->FieldName());
        EXPECT_EQ(back.query.Fields(i)->IsNull(), from.query.Fields(i)->IsNull());
        EXPECT_EQ(TVariant::Compare(back.query.Fields(i)->Value(), from.query.Fields(i)->Value()),
                  0);
      }
    }
  }

  // Edit: row n takes the values of source row n % 4 + 1 (the NULL row gets values, a row
  // with values gets NULLs).
  log.Clear();
  // The mapping is 1 to 2, 2 to 3, 3 to 4 and 4 to 1. No row keeps its own values, and each source
  // row is used once.
  for (std::int64_t id = 1; id <= 4; ++id) {
    from.GoTo(id % 4 + 1);
    to.GoTo(id);
    to.query.Edit();
    // Starts at 1 to leave the id alone: it is the primary key, and taking over the source id
    // would collide with another target row.
    for (int i = 1; i < from.query.FieldCount(); ++i)
      to.query.Fields(i)->SetValue(from.query.Fields(i)->Value());
    to.query.Post();
    EXPECT_EQ(to.query.Fields(0)->AsLargeInt(), id);
  }
  if (cached) {
    EXPECT_EQ(log.Statements().size(), 0u);
    to.query.ApplyUpdates();
    to.query.CommitUpdates();
  }
  EXPECT_EQ(log.Statements().size(), 4u);
  // The server computes the same mapping as the loop above, so target row 4, for example, is
  // compared with source row 1.
  EXPECT_EQ(DifferingRows(tables.session, columns, source, target, "t.id % 4 + 1"),
            std::vector<std::string>());

  // Delete two rows.
  log.Clear();
  // Each deletion starts with GoTo because a delete changes which row is current.
  to.GoTo(2);
  to.query.Delete();
  to.GoTo(4);
  to.query.Delete();
  if (cached) {
    EXPECT_EQ(log.Statements().size(), 0u);
    // A cached delete takes the row out of the dataset only; the server keeps all four until
    // ApplyUpdates.
    EXPECT_EQ(tables.session.Value("SELECT COUNT(*) FROM " + Q(target)), "4");
    to.query.ApplyUpdates();
    to.query.CommitUpdates();
  }
  EXPECT_EQ(log.Statements().size(), 2u);
  EXPECT_EQ(tables.session.Lines("SELECT id FROM " + Q(target) + " ORDER BY id"),
            (std::vector<std::string>{"1", "3"}));
  EXPECT_EQ(to.query.RecordCount(), 2);
  EXPECT_EQ(to.query.ChangeCache().Count(), 0);
}

// ---- Cached changes -----------------------------------------------------------------------

// A table t (id primary key, name, n) with rows 1..3 and an editable query on it.
class Simple {
 public:
  // The text in extra_columns is put straight behind the last column, so it must begin with a
  // comma. The query is left closed for tests that still have to set options or add calculated
  // fields.
  explicit Simple(bool cached, const std::string& extra_columns = "") {
    table = tables.Create(
        "edit", "id INT PRIMARY KEY, name VARCHAR(20), n INT NOT NULL DEFAULT 0" + extra_columns);
    tables.session.Exec("INSERT INTO " + Q(table) +
                        " (id, name, n) VALUES (1, 'one', 10), (2, 'two', 20), (3, 'three', 30)");
    live = std::make_unique<Live>("SELECT * FROM " + Q(table) + " ORDER BY id");
    live->query.SetCachedUpdates(cached);
  }
  std::vector<std::string> ServerRows() {
    // Each row comes back as its values joined by "|", such as "1|one|10". The order is by id, so
    // a row whose key was changed moves: row 1 renamed to 20 is listed last.
    return tables.session.Lines("SELECT id, name, n FROM " + Q(table) + " ORDER BY id");
  }
  EditQuery& Query() { return live->query; }
  // Edits row 2 to have the id 22 and posts it.
  void ChangeKeyOfRow2To22() {
    // The row stays current after the Post, and the tests go on to edit or delete it without
    // looking it up again.
    live->GoTo(2);
    Query().Edit();
    live->F("id").SetValue(TVariant(std::int64_t{22}));
    Query().Post();
  }

  // Declared before live, so the query and its connection are destroyed before the object that
  // manages the tables.
  Tables tables;
  std::string table;
  std::unique_ptr<Live> live;
};

const std::vector<std::string> kInitialRows{"1|one|10", "2|two|20", "3|three|30"};

TEST(DatasetEditingOnServer, EditingARowTwiceSendsOneUpdateKeyedByTheValuesRead) {
  Simple s(true);
  s.live->query.Open();
  ChangeLog log;
  s.live->GoTo(1);
  // The first edit turns id 1 into 10, the second turns 10 into 20. The server has seen neither,
  // so both must merge into one cached record that still remembers id 1.
  s.Query().Edit();
  s.live->F("id").SetValue(TVariant(std::int64_t{10}));
  s.live->F("name").SetValue(TVariant(u"first"));
  s.Query().Post();
  s.Query().Edit();
  s.live->F("id").SetValue(TVariant(std::int64_t{20}));
  s.Query().Post();
  EXPECT_EQ(s.Query().ChangeCache().Count(), 1);
  EXPECT_EQ(s.Query().UpdateStatus(), usModified);
  EXPECT_TRUE(log.Statements().empty());
  s.Query().ApplyUpdates();
  ASSERT_EQ(log.Statements().size(), 1u);
  // Had the key been taken from the first edit, the statement would say WHERE `id`=10, match no
  // row, and the change would be lost without an error.
  EXPECT_NE(log.Statements()[0].find("WHERE `id`=1"), std::string::npos) << log.Statements()[0];
  EXPECT_EQ(s.ServerRows(), (std::vector<std::string>{"2|two|20", "3|three|30", "20|first|10"}));
  // Sent: marked in the cache and in the row; committing forgets it.
  EXPECT_EQ(s.Query().ChangeCache().RecordAt(0)->RecordType, ztUnmodified);
  EXPECT_EQ(s.Query().UpdateStatus(), usUnmodified);
  s.Query().CommitUpdates();
  EXPECT_EQ(s.Query().ChangeCache().Count(), 0);
  // The cache is empty after the commit, so a further ApplyUpdates has nothing to send and the
  // count stays at one.
  s.Query().ApplyUpdates();
  EXPECT_EQ(log.Statements().size(), 1u);
}

TEST(DatasetEditingOnServer, AnEditAfterAnUncommittedSendIsSentOnItsOwn) {
  Simple s(true);
  s.Query().Open();
  ChangeLog log;
  s.ChangeKeyOfRow2To22();
  s.Query().ApplyUpdates();  // not committed
  // The record of the first send is still in the cache, already marked as sent. The new edit must
  // take the sent values as its starting point: the server now knows the row as 22, and WHERE
  // `id`=2 would find nothing.
  s.Query().Edit();
  s.live->F("name").SetValue(TVariant(u"again"));
  s.Query().Post();
  s.Query().ApplyUpdates();
  ASSERT_EQ(log.Statements().size(), 2u);
  EXPECT_NE(log.Statements()[1].find("WHERE `id`=22"), std::string::npos) << log.Statements()[1];
  EXPECT_EQ(s.ServerRows(), (std::vector<std::string>{"1|one|10", "3|three|30", "22|again|20"}));
  // And a delete after a sent edit uses the values the server holds now.
  s.Query().Delete();
  s.Query().ApplyUpdates();
  ASSERT_EQ(log.Statements().size(), 3u);
  EXPECT_NE(log.Statements()[2].find("WHERE `id`=22"), std::string::npos) << log.Statements()[2];
  EXPECT_EQ(s.ServerRows(), (std::vector<std::string>{"1|one|10", "3|three|30"}));
}

TEST(DatasetEditingOnServer, InsertingAndDeletingARowBeforeSendingSendsNothing) {
  Simple s(true);
  s.Query().Open();
  ChangeLog log;
  // The server never heard of this row, so deleting it only has to remove the insert from the
  // cache. Sending an INSERT followed by a DELETE, or a DELETE alone, would be wrong here.
  s.Query().Append();
  s.live->F("id").SetValue(TVariant(std::int64_t{9}));
  s.live->F("name").SetValue(TVariant(u"nine"));
  s.Query().Post();
  EXPECT_EQ(s.Query().UpdateStatus(), usInserted);
  EXPECT_EQ(s.Query().RecordCount(), 4);
  s.Query().Delete();
  EXPECT_EQ(s.Query().ChangeCache().Count(), 0);
  EXPECT_EQ(s.Query().RecordCount(), 3);
  s.Query().ApplyUpdates();
  s.Query().CommitUpdates();
  EXPECT_TRUE(log.Statements().empty());
  EXPECT_EQ(s.ServerRows(), kInitialRows);
}

TEST(DatasetEditingOnServer, DeletingAnEditedRowSendsOneDeleteWithTheValuesRead) {
  Simple s(true);
  s.Query().Open();
  ChangeLog log;
  s.ChangeKeyOfRow2To22();
  // The edit to id 22 was never sent, so the server still has the row under id 2. The cached edit
  // becomes a delete, keeps the old key, and the cache still counts one record.
  s.Query().Delete();
  EXPECT_EQ(s.live->Ids(), (std::vector<std::int64_t>{1, 3}));
  EXPECT_EQ(s.Query().ChangeCache().Count(), 1);
  s.Query().ApplyUpdates();
  ASSERT_EQ(log.Statements().size(), 1u);
  EXPECT_EQ(log.Statements()[0].rfind("DELETE", 0), 0u) << log.Statements()[0];
  EXPECT_NE(log.Statements()[0].find("`id`=2"), std::string::npos) << log.Statements()[0];
  EXPECT_EQ(s.ServerRows(), (std::vector<std::string>{"1|one|10", "3|three|30"}));
}

// Two cached edits (rows 1 and 3) sent with an OnUpdateRecord handler that answers the action
// for row 1 (row 3 is always applied).
TEST(DatasetEditingOnServer, OnUpdateRecordDecidesWhatIsSent) {
  struct Case {
    TUpdateAction action;
    std::string error;                // raised by ApplyUpdates
    std::vector<std::string> server;  // afterwards
    bool first_still_cached;
    int calls;  // of the handler for row 1
  };
  // uaSkip marks row 1 as done without sending it, and row 3 still goes. uaFail and uaAbort stop
  // before row 3, so the server keeps the initial rows and the change stays cached; they differ in
  // the error raised. uaRetry calls the handler once more for the same row.
  const std::vector<Case> cases{
      {uaApplied, "", {"1|ONE|10", "2|two|20", "3|THREE|30"}, false, 1},
      {uaSkip, "", {"1|one|10", "2|two|20", "3|THREE|30"}, false, 1},
      {uaFail, "Error while posting updates", kInitialRows, true, 1},
      {uaAbort, "Operation aborted", kInitialRows, true, 1},
      {uaRetry, "", {"1|ONE|10", "2|two|20", "3|THREE|30"}, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.action));
    Simple s(true);
    s.Query().Open();
    for (std::int64_t id : {1, 3}) {
      s.live->GoTo(id);
      s.Query().Edit();
      s.live->F("name").SetValue(TVariant(id == 1 ? u"ONE" : u"THREE"));
      s.Query().Post();
    }
    int calls = 0;
    s.Query().OnUpdateRecord = [&](TDataSet* dataset, TUpdateKind kind, TUpdateAction& action) {
      EXPECT_EQ(kind, ukModify);
      // The fields show the row being sent.
      if (dataset->FieldByName("id").AsLargeInt() != 1) return;
      // Only calls for row 1 are counted. For row 3 the handler returns without touching the
      // action, and the row is sent, so the action it is handed in stands for applying.
      ++calls;
      // The retry case answers uaRetry once and uaApplied on the second call. Answering uaRetry
      // each time would ask for the same row again and again.
      action = c.action == uaRetry && calls > 1 ? uaApplied : c.action;
    };
    EXPECT_EQ(DatabaseErrorOf([&] { s.Query().ApplyUpdates(); }), c.error);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(s.ServerRows(), c.server);
    // Record 0 is the change of row 1, because it was edited first. A skipped change counts as
    // dealt with and is ztUnmodified just like a sent one.
    EXPECT_EQ(s.Query().ChangeCache().RecordAt(0)->RecordType,
              c.first_still_cached ? ztModified : ztUnmodified);
    // The current row is back where it was.
    EXPECT_EQ(s.Query().Fields(0)->AsLargeInt(), 3);
  }
}

// Three cached changes, the second fails on the server (a duplicate key).
void MakeThreeChanges(Simple& s) {
  // The order matters: the tests read the cache by index, with the edit of row 1 as record 0, the
  // insert as record 1 and the edit of row 2 as record 2. The dataset accepts a second row with id
  // 3; only the server objects, when the insert is sent.
  s.live->GoTo(1);
  s.Query().Edit();
  s.live->F("name").SetValue(TVariant(u"ONE"));
  s.Query().Post();
  s.Query().Append();
  s.live->F("id").SetValue(TVariant(std::int64_t{3}));
  s.live->F("name").SetValue(TVariant(u"dup"));
  s.Query().Post();
  s.live->GoTo(2);
  s.Query().Edit();
  s.live->F("name").SetValue(TVariant(u"TWO"));
  s.Query().Post();
}

TEST(DatasetEditingOnServer, AFailingChangeWithoutHandlersStopsTheBatchAndStaysCached) {
  Simple s(true);
  s.Query().Open();
  MakeThreeChanges(s);
  ChangeLog log;
  const std::string error = DatabaseErrorOf([&] { s.Query().ApplyUpdates(); });
  EXPECT_NE(error.find("Duplicate entry"), std::string::npos) << error;
  // The refused INSERT is logged too, so the two statements are the UPDATE of row 1 and the
  // INSERT. The UPDATE of row 2 was not tried.
  EXPECT_EQ(log.Statements().size(), 2u);
  // The UPDATE sent before the failure stays in effect on the server. Its record is therefore
  // marked ztUnmodified, which keeps it from being sent a second time.
  EXPECT_EQ(s.ServerRows(), (std::vector<std::string>{"1|ONE|10", "2|two|20", "3|three|30"}));
  ASSERT_EQ(s.Query().ChangeCache().Count(), 3);
  EXPECT_EQ(s.Query().ChangeCache().RecordAt(0)->RecordType, ztUnmodified);
  EXPECT_EQ(s.Query().ChangeCache().RecordAt(1)->RecordType, ztInserted);
  EXPECT_EQ(s.Query().ChangeCache().RecordAt(2)->RecordType, ztModified);
  // Put right on the server, the rest goes with the next attempt.
  s.tables.session.Exec("UPDATE " + Q(s.table) + " SET id = 4 WHERE id = 3");
  // Id 3 is free now, so this call sends the insert and the edit of row 2. The new row gets n = 0
  // from the column default, as the test never set it.
  s.Query().ApplyUpdates();
  s.Query().CommitUpdates();
  EXPECT_EQ(s.ServerRows(),
            (std::vector<std::string>{"1|ONE|10", "2|TWO|20", "3|dup|0", "4|three|30"}));
}

TEST(DatasetEditingOnServer, OnApplyUpdateErrorDecidesHowAFailureEnds) {
  struct Case {
    TDataAction action;
    bool raises;
    std::vector<std::string> server;
    std::vector<TZRecordType> cache;
  };
  // daFail stops at the insert and leaves it and the later edit cached. daAbort also raises the
  // error, but gives up the insert, goes on to row 2 and marks all three records as done. daRetry
  // sends the insert again and raises nothing.
  const std::vector<Case> cases{
      {daFail,
       true,
       {"1|ONE|10", "2|two|20", "3|three|30"},
       {ztUnmodified, ztInserted, ztModified}},
      {daAbort,
       true,
       {"1|ONE|10", "2|TWO|20", "3|three|30"},
       {ztUnmodified, ztUnmodified, ztUnmodified}},
      {daRetry,
       false,
       {"1|ONE|10", "2|TWO|20", "3|dup|0", "4|three|30"},
       {ztUnmodified, ztUnmodified, ztUnmodified}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.action));
    Simple s(true);
    s.Query().Open();
    MakeThreeChanges(s);
    int calls = 0;
    s.Query().OnApplyUpdateError = [&](TDataSet*, const EDatabaseError& error,
                                       TDataAction& action) {
      ++calls;
      EXPECT_NE(error.Message().find("Duplicate entry"), std::string::npos);
      // Moving the blocking row from 3 to 4 before answering daRetry lets the second attempt
      // succeed. Without it the insert would be refused again and the handler called more than
      // once.
      if (c.action == daRetry)
        s.tables.session.Exec("UPDATE " + Q(s.table) + " SET id = 4 WHERE id = 3");
      action = c.action;
    };
    const std::string error = DatabaseErrorOf([&] { s.Query().ApplyUpdates(); });
    // One call in each case: for daRetry the repeated insert goes through, and for the others the
    // insert is not tried again.
    EXPECT_EQ(calls, 1);
    if (c.raises) {
      EXPECT_NE(error.find("Duplicate entry"), std::string::npos) << error;
    } else {
      EXPECT_EQ(error, "");
    }
    EXPECT_EQ(s.ServerRows(), c.server);
    ASSERT_EQ(s.Query().ChangeCache().Count(), 3);
    for (std::size_t i = 0; i < c.cache.size(); ++i)
      EXPECT_EQ(s.Query().ChangeCache().RecordAt(static_cast<std::int32_t>(i))->RecordType,
                c.cache[i])
          << i;
  }
}

// A post the server refuses goes to OnPostError: retried after the handler mended the row it
// reaches the server, aborted it leaves the server and the edit state as they were. A
// calculated field follows the rows and the edit buffer throughout.
TEST(DatasetEditingOnServer, OnPostErrorAndCalculatedFieldsOnTheServer) {
  Simple s(false);
  // Calculated fields have to be defined before Open, when the fields of the query are set up.
  s.Query().CalcFieldDefs().Add("double_n", ftLargeint, 0, false, 0);
  s.Query().OnCalcFields = [](TDataSet* dataset) {
    // A null n leaves double_n without a value, so it reads as null instead of as 0.
    const TVariant n = dataset->FieldByName("n").Value();
    if (!n.IsNull()) dataset->FieldByName("double_n").SetValue(TVariant(n.AsInt64() * 2));
  };
  s.Query().Open();
  // The reference is taken once and used to the end of the test: the field object stays, and its
  // value follows the current row or the edit buffer. Row 1 has n = 10, so 20 is expected.
  TDataSetField& double_n = s.live->F("double_n");
  EXPECT_EQ(double_n.AsLargeInt(), 20);
  s.Query().Next();
  EXPECT_EQ(double_n.AsLargeInt(), 40);
  s.Query().Last();
  EXPECT_EQ(double_n.AsLargeInt(), 60);

  std::vector<std::string> errors;
  s.Query().OnPostError = [&](TDataSet* dataset, const EDatabaseError& error, TDataAction& action) {
    errors.push_back(error.Message());
    // The first refusal is mended and tried again; the second one ends quietly.
    if (errors.size() == 1) {
      // Runs inside Post while the row is still in edit. Changing the id from 2 to 4 here changes
      // what the retried INSERT carries.
      dataset->FieldByName("id").SetValue(TVariant(std::int64_t{4}));
      action = daRetry;
    } else {
      action = daAbort;
    }
  };
  s.Query().Append();
  EXPECT_TRUE(double_n.IsNull());
  s.live->F("id").SetValue(TVariant(std::int64_t{2}));  // taken
  s.live->F("name").SetValue(TVariant(u"four"));
  s.live->F("n").SetValue(TVariant(std::int64_t{7}));
  // The calculated value follows the edit buffer as soon as n is set (7 * 2 = 14), before anything
  // is posted.
  EXPECT_EQ(double_n.AsLargeInt(), 14);
  // No exception leaves this Post: the first attempt is refused, the handler mends the id, and the
  // second attempt stores the row as 4.
  s.Query().Post();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("Duplicate entry"), std::string::npos) << errors[0];
  EXPECT_EQ(s.Query().State(), dsBrowse);
  EXPECT_EQ(s.ServerRows(),
            (std::vector<std::string>{"1|one|10", "2|two|20", "3|three|30", "4|four|7"}));
  EXPECT_EQ(s.live->F("id").AsInteger(), 4);
  EXPECT_EQ(double_n.AsLargeInt(), 14);

  s.live->GoTo(3);
  s.Query().Edit();
  s.live->F("id").SetValue(TVariant(std::int64_t{1}));  // taken
  s.live->F("n").SetValue(TVariant(std::int64_t{31}));
  EXPECT_EQ(double_n.AsLargeInt(), 62);
  // With daAbort the server's message reaches only the handler; the caller gets EAbort. The
  // dataset stays in dsEdit with the entered values, so the user could correct them or, as here,
  // cancel.
  EXPECT_THROW(s.Query().Post(), EAbort);
  EXPECT_EQ(errors.size(), 2u);
  EXPECT_EQ(s.Query().State(), dsEdit);
  s.Query().Cancel();
  // Cancel drops n = 31, and the calculated field goes back from 62 to 60.
  EXPECT_EQ(double_n.AsLargeInt(), 60);
  EXPECT_EQ(s.ServerRows(),
            (std::vector<std::string>{"1|one|10", "2|two|20", "3|three|30", "4|four|7"}));
  // The row buffer holds no row for the calculated field.
  EXPECT_EQ(s.Query().Rows().Fields().Count(), 3);
}

// ---- Reading rows back ----------------------------------------------------------------------

TEST(DatasetEditingOnServer, RefreshAfterPostBringsColumnsTheServerFilled) {
  Tables tables;
  const std::string table =
      tables.Create("filled",
                    "id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(20), tag VARCHAR(40), "
                    "created TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, n INT DEFAULT 7");
  // The triggers set tag on the server only, so the client can learn its value in no other way
  // than by reading the row again.
  tables.session.Exec("CREATE TRIGGER " + Q(table + "_bi") + " BEFORE INSERT ON " + Q(table) +
                      " FOR EACH ROW SET NEW.tag = CONCAT('trg-', NEW.name)");
  tables.session.Exec("CREATE TRIGGER " + Q(table + "_bu") + " BEFORE UPDATE ON " + Q(table) +
                      " FOR EACH ROW SET NEW.tag = CONCAT('upd-', NEW.name)");
  // Both passes use the same table. The second one appends another row with its own generated id,
  // and the checks read the current row, so the row left by the first pass does not disturb them.
  for (bool refresh : {false, true}) {
    SCOPED_TRACE(refresh);
    Live live("SELECT * FROM " + Q(table) + " ORDER BY id");
    if (refresh) live.AddOption(doRefreshAfterPost);
    live.query.Open();
    live.query.Append();
    EXPECT_TRUE(live.F("created").IsNull());  // the server fills it
    // The constant default 7 is filled in on the client when the row is created, whereas
    // CURRENT_TIMESTAMP has to be left to the server.
    EXPECT_EQ(live.F("n").AsLargeInt(), 7);
    live.F("name").SetValue(TVariant(u"x"));
    live.query.Post();
    EXPECT_FALSE(live.F("id").IsNull());  // LAST_INSERT_ID()
    EXPECT_EQ(live.F("tag").IsNull(), !refresh);
    EXPECT_EQ(live.F("created").IsNull(), !refresh);
    if (refresh) {
      EXPECT_EQ(live.F("tag").AsString(), "trg-x");
      EXPECT_EQ(live.F("created").AsString(),
                tables.session.Value("SELECT created FROM " + Q(table) +
                                     " WHERE id = " + live.F("id").AsString()));
    }
    live.query.Edit();
    live.F("name").SetValue(TVariant(u"y"));
    live.query.Post();
    // Without the refresh tag is still null in the row buffer, and a null field reads as an empty
    // string. The server holds "upd-y" in both passes.
    EXPECT_EQ(live.F("tag").AsString(), refresh ? "upd-y" : "");
  }
}

TEST(DatasetEditingOnServer, RefreshBeforeEditReadsTheRowFromTheServer) {
  for (bool refresh : {false, true}) {
    SCOPED_TRACE(refresh);
    Simple s(false);
    if (refresh) s.live->AddOption(doRefreshBeforeEdit);
    s.Query().Open();
    // Changes the row behind the dataset's back, after it was read. The next check shows that
    // moving to the row does not read it again; only Edit with the option does.
    s.tables.session.Exec("UPDATE " + Q(s.table) + " SET name = 'changed' WHERE id = 1");
    s.live->GoTo(1);
    EXPECT_EQ(s.live->F("name").AsString(), "one");
    s.Query().Edit();
    EXPECT_EQ(s.live->F("name").AsString(), refresh ? "changed" : "one");
    s.live->F("n").SetValue(TVariant(std::int64_t{11}));
    s.Query().Post();
    // Only the column the edit changed is written.
    EXPECT_EQ(s.ServerRows()[0], "1|changed|11");
    EXPECT_EQ(s.live->F("name").AsString(), refresh ? "changed" : "one");
  }
}

// ---- Constraints ----------------------------------------------------------------------------

TEST(DatasetEditingOnServer, ConstraintsAreCheckedBeforeAPost) {
  struct Case {
    std::u16string field_constraint;   // on field n
    std::u16string custom_constraint;  // a record constraint
    std::u16string imported_constraint;
    std::int64_t n;
    std::string error;
  };
  // With id 1 the rule n < id * 10 means n < 10, so 5 passes and 50 does not. A rule of blanks
  // only counts as none, which lets the imported rule beside it decide alone. An unknown name in a
  // rule is an error of its own, not a failed rule.
  const std::vector<Case> cases{
      {u"N > 0", u"", u"", 5, ""},
      {u"N > 0", u"", u"", -1, "Record or field constraint failed  : N > 0"},
      {u"", u"n < id * 10", u"", 5, ""},
      {u"", u"n < id * 10", u"", 50, "Record or field constraint failed  : n < id * 10"},
      {u"", u"", u"name <> 'one'", 5, "Record or field constraint failed  : name <> 'one'"},
      {u"", u"  ", u"name = 'one'", 5, ""},
      {u"", u"nope = 1", u"", 5, "Field 'NOPE' not found"},
      // A null value is not true.
      {u"N = 5", u"", u"", -99, "Record or field constraint failed  : N = 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.field_constraint + u"/" + c.custom_constraint + u"/" +
                             c.imported_constraint));
    Simple s(false);
    s.Query().Open();
    // Set after Open because it goes to the field of the open query. The record rule below is
    // added to the dataset instead and may name several fields.
    s.live->F("n").SetCustomConstraint(c.field_constraint);
    if (!c.custom_constraint.empty() || !c.imported_constraint.empty())
      s.Query().Constraints().AddConstraint(c.imported_constraint, c.custom_constraint, u"");
    s.live->GoTo(1);
    s.Query().Edit();
    // The value -99 is not posted; it marks the case that sets n to null.
    if (c.n == -99) {
      s.live->F("n").SetValue(TVariant::Null());
    } else {
      s.live->F("n").SetValue(TVariant(c.n));
    }
    EXPECT_EQ(DatabaseErrorOf([&] { s.Query().Post(); }), c.error);
    if (c.error.empty()) {
      EXPECT_EQ(s.ServerRows()[0], "1|one|" + std::to_string(c.n));
    } else {
      // A failed rule leaves the edit open and the server untouched. Cancel must come before the
      // last check, which expects n to be 10 again.
      EXPECT_EQ(s.Query().State(), dsEdit);
      s.Query().Cancel();
      EXPECT_EQ(s.ServerRows(), kInitialRows);
      EXPECT_EQ(s.live->F("n").AsLargeInt(), 10);
    }
  }
}

// ---- Cancel, read-only ----------------------------------------------------------------------

TEST(DatasetEditingOnServer, CancelLeavesRowsAndServerAsTheyWere) {
  Simple s(false);
  s.Query().Open();
  ChangeLog log;
  s.live->GoTo(2);
  s.Query().Edit();
  s.live->F("name").SetValue(TVariant(u"changed"));
  EXPECT_EQ(s.live->F("name").AsString(), "changed");
  s.Query().Cancel();
  EXPECT_EQ(s.Query().State(), dsBrowse);
  EXPECT_EQ(s.live->F("name").AsString(), "two");

  // Insert is called while row 2 is current. Cancelling has to drop the new row and return to row
  // 2, not to a neighbour.
  s.Query().Insert();
  s.live->F("id").SetValue(TVariant(std::int64_t{5}));
  s.Query().Cancel();
  EXPECT_EQ(s.live->F("id").AsLargeInt(), 2);
  EXPECT_EQ(s.live->Ids(), (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_EQ(s.Query().ChangeCache().Count(), 0);
  // Neither of the two cancelled changes may have reached the server, not even as a statement
  // without effect.
  EXPECT_TRUE(log.Statements().empty());
  EXPECT_EQ(s.ServerRows(), kInitialRows);
}

TEST(DatasetEditingOnServer, WithoutRequestLiveNothingCanBeModified) {
  Simple s(false);
  // Undoes the setting made by Simple; it has to happen before Open.
  s.live->query.SetRequestLive(false);
  s.Query().Open();
  for (auto call : std::vector<std::function<void()>>{
           [&] { s.Query().Edit(); }, [&] { s.Query().Insert(); }, [&] { s.Query().Append(); },
           [&] { s.Query().Delete(); }}) {
    // The refusal comes from the call that would start the change, before any value could be
    // entered, so the state stays dsBrowse and no Cancel is needed.
    EXPECT_EQ(DatabaseErrorOf(call), "Cannot modify a read-only dataset");
    EXPECT_EQ(s.Query().State(), dsBrowse);
  }
  EXPECT_EQ(s.ServerRows(), kInitialRows);
}

// ---- Positions --------------------------------------------------------------------------------

TEST(DatasetEditingOnServer, InsertedAndPostedRowsAreCurrent) {
  Simple s(false);
  s.Query().Open();
  s.live->GoTo(2);
  // Insert puts the new row in front of the current one, which gives 1, 7, 2, 3. The rows are not
  // sorted again, although the query orders by id; that would take reopening it.
  s.Query().Insert();
  s.live->F("id").SetValue(TVariant(std::int64_t{7}));
  s.Query().Post();
  EXPECT_EQ(s.live->F("id").AsLargeInt(), 7);
  EXPECT_EQ(s.live->Ids(), (std::vector<std::int64_t>{1, 7, 2, 3}));
  s.Query().Append();
  s.live->F("id").SetValue(TVariant(std::int64_t{8}));
  s.Query().Post();
  EXPECT_EQ(s.live->F("id").AsLargeInt(), 8);
  // Record numbers count from 1, and the appended row is the last of five.
  EXPECT_EQ(s.Query().RecNo(), 5);
  s.live->GoTo(2);
  s.Query().Edit();
  s.live->F("n").SetValue(TVariant(std::int64_t{21}));
  s.Query().Post();
  EXPECT_EQ(s.live->F("id").AsLargeInt(), 2);
  EXPECT_EQ(s.live->F("n").AsLargeInt(), 21);
}

// ---- Defaults of a new row --------------------------------------------------------------------

TEST(DatasetEditingOnServer, ANewRowTakesCatalogueDefaultsAsValues) {
  Tables tables;
  const std::string table = tables.Create("defaults",
                                          "id INT AUTO_INCREMENT PRIMARY KEY, "
                                          "q VARCHAR(30) DEFAULT 'it''s \\\\ \"x\"', "
                                          "e VARCHAR(10) DEFAULT '', "
                                          "sel VARCHAR(20) DEFAULT 'SELECT 1', "
                                          "n INT DEFAULT -5, "
                                          "dc DECIMAL(6,2) DEFAULT -1.50, "
                                          "dt DATE DEFAULT '2001-02-03', "
                                          "dtm DATETIME DEFAULT '2001-02-03 04:05:06', "
                                          "dz DATETIME DEFAULT '0000-00-00 00:00:00', "
                                          "df DATETIME(6) DEFAULT '2001-02-03 04:05:06.5', "
                                          "tm TIME DEFAULT '12:34:56', "
                                          "en ENUM('x','y''s') DEFAULT 'y''s', "
                                          "bt BIT(3) DEFAULT b'101', "
                                          "tx TEXT DEFAULT 'te''xt \\\\ x', "
                                          "nul VARCHAR(10) DEFAULT NULL, "
                                          "none VARCHAR(10), "
                                          "ts TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, "
                                          "dn DATETIME NULL DEFAULT CURRENT_TIMESTAMP, "
                                          "uu CHAR(36) DEFAULT uuid(), "
                                          "ex INT DEFAULT (1 + 2), "
                                          "dnn DATETIME NOT NULL DEFAULT now()");
  Live live("SELECT * FROM " + Q(table) + " ORDER BY id");
  live.query.Open();
  // Created after Open, whose own SELECT would otherwise fail the check below that Append runs
  // none. The text default 'SELECT 1' must not be taken for a statement either.
  ChangeLog log;
  live.query.Append();
  // No default was run as a statement.
  for (const std::string& statement : log.All())
    EXPECT_EQ(statement.rfind("SELECT", 0), std::string::npos) << statement;
  struct Expect {
    std::string field;
    std::optional<std::string> value;
  };
  // The BIT default b'101' reads as 4 + 1 = 5, and the DATETIME(6) default gains digits up to six
  // decimals. An empty-string default is a value, unlike DEFAULT NULL or no default, which both
  // leave the field null.
  const std::vector<Expect> expected{
      {"id", std::nullopt},
      {"q", "it's \\ \"x\""},
      {"e", ""},
      {"sel", "SELECT 1"},
      {"n", "-5"},
      {"dc", "-1.50"},
      {"dt", "2001-02-03"},
      {"dtm", "2001-02-03 04:05:06"},
      {"dz", "0000-00-00 00:00:00"},
      {"df", "2001-02-03 04:05:06.500000"},
      {"tm", "12:34:56"},
      {"en", "y's"},
      {"bt", "5"},
      {"tx", "te'xt \\ x"},
      {"nul", std::nullopt},
      {"none", std::nullopt},
      // Computed by the server: left to it.
      {"ts", std::nullopt},
      {"dn", std::nullopt},
      {"uu", std::nullopt},
      {"ex", std::nullopt},
      {"dnn", std::nullopt},
  };
  for (const Expect& e : expected) {
    SCOPED_TRACE(e.field);
    TDataSetField& field = live.F(e.field);
    // Null and empty string both read as "" through AsString, so the null state is checked first
    // and on its own.
    ASSERT_EQ(field.IsNull(), !e.value.has_value());
    if (e.value) {
      EXPECT_EQ(field.AsString(), *e.value);
    }
  }
  // The row goes to the server as it is, and the server fills what it computes.
  live.query.Post();
  // Adding 0 turns the BIT column into a number, which arrives as readable text instead of a raw
  // byte. The last column joins three checks into one, 1 only if all of them hold, with ex = 3
  // coming from (1 + 2).
  const auto row = tables.session.Rows(
      "SELECT q, e, n, dc, dt, tx, en, bt + 0, ts IS NOT NULL, df, "
      "uu IS NOT NULL AND dnn IS NOT NULL AND ex = 3 FROM " +
      Q(table));
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(row[0][0].value_or("NULL"), "it's \\ \"x\"");
  EXPECT_EQ(row[0][1].value_or("NULL"), "");
  EXPECT_EQ(row[0][2].value_or("NULL"), "-5");
  EXPECT_EQ(row[0][3].value_or("NULL"), "-1.50");
  EXPECT_EQ(row[0][4].value_or("NULL"), "2001-02-03");
  EXPECT_EQ(row[0][5].value_or("NULL"), "te'xt \\ x");
  EXPECT_EQ(row[0][6].value_or("NULL"), "y's");
  EXPECT_EQ(row[0][7].value_or("NULL"), "5");
  EXPECT_EQ(row[0][8].value_or("NULL"), "1");
  EXPECT_EQ(row[0][9].value_or("NULL"), "2001-02-03 04:05:06.500000");
  // Columns left null whose default the server computes are filled by it.
  EXPECT_EQ(row[0][10].value_or("NULL"), "1");
}

TEST(DatasetEditingOnServer, DefaultExpressionsOfFields) {
  struct Case {
    std::u16string expression;
    bool calc;
    std::optional<std::string> value;
    bool asks_server;
  };
  // Plain literals are worked out on the client: quotes and outer blanks go away. Anything else is
  // sent to the server as a SELECT, and an expression the server refuses leaves the field empty
  // without raising an error. Without doCalcDefault the text itself is the default.
  const std::vector<Case> cases{
      {u"'lit''s'", true, "lit's", false},
      {u"  42  ", true, "42", false},
      {u"CONCAT('a', 'b')", true, "ab", true},
      {u"NO_SUCH_FUNCTION_X()", true, "", true},
      {u"CONCAT('a', 'b')", false, "CONCAT('a', 'b')", false},
  };
  Simple s(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.expression) + (c.calc ? " calc" : ""));
    // Each case closes the query first, so that the options apply from a new Open and the default
    // set by the previous case does not carry over.
    s.Query().Close();
    TZDatasetOptions options = s.Query().Options();
    if (c.calc) {
      options.Include(doCalcDefault);
    } else {
      options.Exclude(doCalcDefault);
    }
    s.Query().SetOptions(options);
    s.Query().Open();
    s.live->F("name").SetDefaultExpression(c.expression);
    // Started after Open, whose SELECT would otherwise be taken for the evaluation of the default.
    ChangeLog log;
    s.Query().Append();
    bool asked = false;
    for (const std::string& statement : log.All())
      if (statement.rfind("SELECT", 0) == 0) asked = true;
    EXPECT_EQ(asked, c.asks_server);
    EXPECT_EQ(s.live->F("name").AsString(), *c.value);
    // Nothing is posted in any case, so the table stays the same for the next one.
    s.Query().Cancel();
  }
}

// ---- Old values -------------------------------------------------------------------------------

TEST(DatasetEditingOnServer, OldValueShowsTheRowBeforeItsPendingChange) {
  Simple s(true);
  s.Query().Open();
  s.live->GoTo(2);
  auto old_name = [&] {
    // In the state dsOldValue a field returns its value from before the pending change. The lambda
    // goes back to dsBrowse without looking at the state it found, so it may be called only while
    // browsing.
    s.Query().SetState(dsOldValue);
    const std::string value = s.live->F("name").AsString();
    s.Query().SetState(dsBrowse);
    return value;
  };
  EXPECT_EQ(old_name(), "two");
  s.Query().Edit();
  s.live->F("name").SetValue(TVariant(u"2a"));
  s.Query().Post();
  s.Query().Edit();
  s.live->F("name").SetValue(TVariant(u"2b"));
  s.Query().Post();
  EXPECT_EQ(s.live->F("name").AsString(), "2b");
  // Two edits were posted, yet the old value is the one read from the server, not the intermediate
  // "2a".
  EXPECT_EQ(old_name(), "two");
  EXPECT_EQ(s.Query().OldFieldValue(s.live->F("name")).AsString(), "two");
  EXPECT_EQ(s.Query().NewFieldValue(s.live->F("name")).AsString(), "2b");
  s.Query().ApplyUpdates();
  s.Query().CommitUpdates();
  // After the commit there is no pending change left, so the sent value is both the current and
  // the old one.
  EXPECT_EQ(old_name(), "2b");
}

// ---- BLOB streams -------------------------------------------------------------------------

TEST(DatasetEditingOnServer, WritingPastTheEndOfABlobFillsTheGapWithZeroBytes) {
  Tables tables;
  const std::string table = tables.Create("blobs", "id INT PRIMARY KEY, b BLOB, m TEXT");
  // Row 1 starts with two bytes in each column and row 2 with NULL, so the gap is tested behind
  // existing data and from nothing.
  tables.session.Exec("INSERT INTO " + Q(table) + " VALUES (1, x'4142', 'ab'), (2, NULL, NULL)");
  Live live("SELECT * FROM " + Q(table) + " ORDER BY id");
  live.query.Open();
  for (std::int64_t id : {1, 2}) {
    SCOPED_TRACE(id);
    live.GoTo(id);
    live.query.Edit();
    for (const char* name : {"b", "m"}) {
      std::unique_ptr<TZMemoStream> stream = live.query.CreateBlobStream(live.F(name), bmReadWrite);
      ASSERT_NE(stream, nullptr);
      // Seeking beyond the end is allowed and does not grow the value by itself; the write of one
      // byte at offset 6 does, to 7 bytes. In row 1 offsets 2 to 5 are filled with zeros, in row 2
      // offsets 0 to 5.
      EXPECT_EQ(stream->Seek(6, soBeginning), 6);
      EXPECT_EQ(stream->Write("Z", 1), 1);
      EXPECT_EQ(stream->BlobSize(), 7);
      // A write that would grow the value past what a column holds is refused whole.
      stream->Seek(std::int64_t{1} << 40, soBeginning);
      EXPECT_EQ(stream->Write("Y", 1), 0);
      EXPECT_EQ(stream->BlobSize(), 7);
    }
    // Row 2 has two more zero bytes where row 1 has "AB", so one formula fits both. The zeros are
    // built by count because a C string literal would end at the first one.
    const std::string start = id == 1 ? std::string("AB") : std::string(2, '\0');
    EXPECT_EQ(test::Hex(live.F("b").AsBytes()), test::Hex(start + std::string(4, '\0') + "Z"));
    // Stream writes modify the row: leaving edit state posts it.
    EXPECT_TRUE(live.query.Modified());
    // Posts the row because it is modified. Without this, the values would remain in the edit
    // buffer and the server check below would see the old ones.
    live.query.CheckBrowseMode();
  }
  EXPECT_EQ(
      tables.session.Lines("SELECT HEX(b), HEX(m) FROM " + Q(table) + " ORDER BY id"),
      (std::vector<std::string>{"4142000000005A|6162000000005A", "0000000000005A|0000000000005A"}));
}

TEST(DatasetEditingOnServer, ABlobWrittenInAnEditMayBeWrittenAgainWhileCalculatingOnlyItself) {
  Tables tables;
  const std::string table = tables.Create("marks", "id INT PRIMARY KEY, b BLOB, c BLOB, n INT");
  tables.session.Exec("INSERT INTO " + Q(table) + " VALUES (1, 'b0', 'c0', 0)");
  Live live("SELECT * FROM " + Q(table));
  // The handler never gives this field a value; it is there so that the dataset has a calculated
  // field to compute.
  live.query.CalcFieldDefs().Add("probe", ftInteger, 0, false, 0);
  // While the calculated fields are computed (dsCalcFields) the handler tries to append to
  // both BLOB fields; the outcome of each try is kept.
  bool probing = false;
  std::vector<std::string> outcomes;
  live.query.OnCalcFields = [&](TDataSet*) {
    // Open and Edit can run the handler too. The flag limits the attempts to the one assignment
    // below, so the expected list has exactly two entries.
    if (!probing) return;
    for (const char* name : {"b", "c"}) {
      // The error is caught inside the handler, so the refusal of one field is recorded and the
      // assignment that caused the calculation still completes.
      try {
        std::unique_ptr<TZMemoStream> stream =
            live.query.CreateBlobStream(live.F(name), bmReadWrite);
        stream->Seek(0, soEnd);
        stream->Write("+", 1);
        outcomes.push_back(std::string(name) + " written");
      } catch (const EDatabaseError& error) {
        outcomes.push_back(std::string(name) + ": " + error.Message());
      }
    }
  };
  live.query.Open();
  live.query.Edit();
  EXPECT_FALSE(live.F("b").Modified());
  {
    // Writing through a stream is what marks b as modified in this edit. The inner block ends the
    // stream before the field is examined.
    std::unique_ptr<TZMemoStream> stream = live.query.CreateBlobStream(live.F("b"), bmWrite);
    stream->Write("b1", 2);
  }
  EXPECT_TRUE(live.F("b").Modified());
  EXPECT_FALSE(live.F("c").Modified());
  probing = true;
  live.F("n").SetValue(TVariant(std::int64_t{1}));  // the calculated fields follow
  probing = false;
  // Only b was written in this edit, so only b may be written during the calculation. For c the
  // state dsCalcFields counts as neither insert nor edit.
  EXPECT_EQ(outcomes, (std::vector<std::string>{"b written", "c: Not in Insert or Edit mode"}));
  live.query.Post();
  // The "+" added during the calculation is part of the posted value: "b1" became "b1+", while c
  // kept its old content.
  EXPECT_EQ(tables.session.Lines("SELECT b, c, n FROM " + Q(table)),
            (std::vector<std::string>{"b1+|c0|1"}));
  // The mark lasts for one edit only.
  EXPECT_FALSE(live.F("b").Modified());
  EXPECT_EQ(DatabaseErrorOf([&] { live.query.CreateBlobStream(live.F("b"), bmWrite); }),
            "Not in Insert or Edit mode");
  live.query.Edit();
  { live.query.CreateBlobStream(live.F("c"), bmWrite)->Write("c1", 2); }
  EXPECT_TRUE(live.F("c").Modified());
  // Cancelling clears the mark just as posting did for b above.
  live.query.Cancel();
  EXPECT_FALSE(live.F("c").Modified());
}

// ---- Columns shown under other names --------------------------------------------------------

TEST(DatasetEditingOnServer, ColumnsShownUnderOtherNamesAreWrittenBack) {
  Tables tables;
  const std::string table =
      tables.Create("aliases", "id INT PRIMARY KEY, name VARCHAR(20), note VARCHAR(20)");
  tables.session.Exec("INSERT INTO " + Q(table) + " VALUES (1, 'one', 'a'), (2, 'two', 'b')");
  {
    // The fields are called k and n, but the statements must name the table's columns id and name;
    // the server would reject an UPDATE or a WHERE that used the aliases.
    Live live("SELECT id AS k, name AS n, note FROM " + Q(table) + " ORDER BY id");
    live.query.Open();
    live.GoTo(2);
    live.query.Edit();
    live.F("n").SetValue(TVariant(u"zwei"));
    live.query.Post();
    live.query.Append();
    live.F("k").SetValue(TVariant(3));
    live.F("n").SetValue(TVariant(u"three"));
    live.query.Post();
    live.GoTo(1);
    live.query.Delete();
  }
  {
    // The same column twice: the key is the column's first name.
    Live live("SELECT id, name, id AS copy FROM " + Q(table) + " ORDER BY id");
    live.query.Open();
    // Row 3 exists because the first block added it. The field copy shows the same column as id,
    // and the key must still be found and used once.
    live.GoTo(3);
    live.query.Edit();
    live.F("name").SetValue(TVariant(u"drei"));
    live.query.Post();
  }
  // Row 1 was deleted, row 2 renamed, and row 3 inserted and then renamed. Its note was never set
  // and is NULL.
  EXPECT_EQ(tables.session.Lines("SELECT id, name, note FROM " + Q(table) + " ORDER BY id"),
            (std::vector<std::string>{"2|zwei|b", "3|drei|NULL"}));
}

// ---- Posting what looks unchanged -----------------------------------------------------------

TEST(DatasetEditingOnServer, AChangeOfTrailingBlanksIsPosted) {
  Simple s(false);
  s.Query().Open();
  s.live->GoTo(1);
  s.Query().Edit();
  // The values differ only in trailing blanks, which many MySQL collations ignore when comparing.
  // The check for changed fields must be exact, or Post would find nothing to send.
  s.live->F("name").SetValue(TVariant(u"one  "));
  s.Query().Post();
  // The brackets make trailing blanks visible in the result. The second half of the test takes the
  // blanks away again, so that both directions are covered.
  EXPECT_EQ(
      s.tables.session.Value("SELECT CONCAT('[', name, ']') FROM " + Q(s.table) + " WHERE id = 1"),
      "[one  ]");
  s.Query().Edit();
  s.live->F("name").SetValue(TVariant(u"one"));
  s.Query().Post();
  EXPECT_EQ(
      s.tables.session.Value("SELECT CONCAT('[', name, ']') FROM " + Q(s.table) + " WHERE id = 1"),
      "[one]");
}

// ---- Failures of an immediate send ----------------------------------------------------------

TEST(DatasetEditingOnServer, AFailedImmediateSendLeavesNothingBehind) {
  enum class Kind { kEdit, kInsert, kDelete };
  for (Kind kind : {Kind::kEdit, Kind::kInsert, Kind::kDelete}) {
    SCOPED_TRACE(static_cast<int>(kind));
    Simple s(false);
    // The foreign key makes the server refuse to delete row 2, which gives the delete case a
    // failure as real as the duplicate keys of the other two.
    const std::string child = s.tables.Create(
        "child",
        "id INT PRIMARY KEY, parent INT, FOREIGN KEY (parent) REFERENCES " + Q(s.table) + " (id)");
    s.tables.session.Exec("INSERT INTO " + Q(child) + " VALUES (1, 2)");
    s.Query().Open();
    s.live->GoTo(2);
    ChangeLog log;
    std::string error;
    switch (kind) {
      case Kind::kEdit:
        s.Query().Edit();
        s.live->F("id").SetValue(TVariant(std::int64_t{1}));  // a duplicate key
        s.live->F("name").SetValue(TVariant(u"changed"));
        error = DatabaseErrorOf([&] { s.Query().Post(); });
        EXPECT_EQ(s.Query().State(), dsEdit);
        EXPECT_EQ(s.live->F("name").AsString(), "changed");  // the edit buffer stays
        s.Query().Cancel();
        break;
      case Kind::kInsert:
        // Starts at row 2, so the Cancel after the refused Post has to lead back to it; the shared
        // checks below expect row 2 to be current.
        s.Query().Insert();
        s.live->F("id").SetValue(TVariant(std::int64_t{3}));  // a duplicate key
        error = DatabaseErrorOf([&] { s.Query().Post(); });
        EXPECT_EQ(s.Query().State(), dsInsert);
        s.Query().Cancel();
        break;
      case Kind::kDelete:
        // Unlike the other two cases there is no edit to cancel: a refused delete must leave the
        // dataset browsing with the row still in place.
        error = DatabaseErrorOf([&] { s.Query().Delete(); });  // the child refers to it
        break;
    }
    EXPECT_NE(error, "");
    EXPECT_EQ(s.Query().State(), dsBrowse);
    // Row 2 is current and unchanged, nothing is cached, the rows are the server's.
    EXPECT_EQ(s.live->F("id").AsLargeInt(), 2);
    EXPECT_EQ(s.live->F("name").AsString(), "two");
    EXPECT_EQ(s.Query().UpdateStatus(), usUnmodified);
    EXPECT_EQ(s.Query().ChangeCache().Count(), 0);
    EXPECT_EQ(s.live->Ids(), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(s.ServerRows(), kInitialRows);
    // Nothing is sent later on its behalf.
    log.Clear();
    // A change left in the cache would be sent by this call or together with the next Post. The
    // single statement counted below is the UPDATE of row 3, so nothing was left over.
    s.Query().ApplyUpdates();
    s.live->GoTo(3);
    s.Query().Edit();
    s.live->F("n").SetValue(TVariant(std::int64_t{33}));
    s.Query().Post();
    EXPECT_EQ(log.Statements().size(), 1u);
    EXPECT_EQ(s.ServerRows()[1], "2|two|20");
  }
}

}  // namespace
}  // namespace dv
