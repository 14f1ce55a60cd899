// Table and field pairs of the comparison engine against the private server: pairing by equal
// names, the compare key, the refusal of repeated objects, the lookups by name and index, and the
// read locks on the compared tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compare/engine/data_compare.h"
#include "dataaccess/datasets/mysql_dataset.h"
#include "dataaccess/sql/mysql_literals.h"
#include "metadata/mysql/my_database.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/metadata/my_test_database.h"

namespace dv {
namespace {

using test::ConfigureMyDatabase;
using test::MyTransport;
using test::PlainSession;
using test::UniqueName;

// ---- Pairs of two databases on the server -----------------------------------------------------

// A source and a target database of their own with:
//   a: id INT key, name VARCHAR, note TEXT, one column only on each side, one of another type
//   b: a key of two columns (CHAR and DATE)
//   c: same name on both sides, but its only column has another type in the target
//   kinds (made by some tests): one column of each type group
//   only_source / only_target: no partner
class TablePairs : public ::testing::Test {
 protected:
  void SetUp() override {
    source_name_ = UniqueName("pairs_s");
    target_name_ = UniqueName("pairs_t");
    session_.Exec("CREATE DATABASE " + QuoteMySqlName(source_name_));
    session_.Exec("CREATE DATABASE " + QuoteMySqlName(target_name_));
    Both("CREATE TABLE a (id INT PRIMARY KEY, name VARCHAR(20), note TEXT, size INT)");
    Source("ALTER TABLE a ADD only_s INT");
    Target("ALTER TABLE a ADD only_t INT, MODIFY size BIGINT");
    Both("CREATE TABLE b (code CHAR(4), day DATE, amount DECIMAL(10,2), PRIMARY KEY (code, day))");
    Source("CREATE TABLE c (v INT)");
    Target("CREATE TABLE c (v VARCHAR(10))");
    Source("CREATE TABLE only_source (id INT PRIMARY KEY)");
    Target("CREATE TABLE only_target (id INT PRIMARY KEY)");
    ConfigureMyDatabase(source_, MyTransport::kDirect, source_name_);
    ConfigureMyDatabase(target_, MyTransport::kDirect, target_name_);
    ASSERT_TRUE(source_.Connect());
    ASSERT_TRUE(target_.Connect());
    RefreshTableLists();
    engine_ = std::make_unique<TMyDataCompare>(nullptr, &source_, &target_);
  }

  void TearDown() override {
    engine_.reset();
    source_.Disconnect();
    target_.Disconnect();
    session_.Exec("DROP DATABASE IF EXISTS " + QuoteMySqlName(source_name_));
    session_.Exec("DROP DATABASE IF EXISTS " + QuoteMySqlName(target_name_));
  }

  void Source(const std::string& sql) { InDatabase(source_name_, sql); }
  void Target(const std::string& sql) { InDatabase(target_name_, sql); }
  void InDatabase(const std::string& database, const std::string& sql) {
    session_.Exec("USE " + QuoteMySqlName(database));
    session_.Exec(sql);
  }
  void Both(const std::string& sql) {
    Source(sql);
    Target(sql);
  }
  void RefreshTableLists() {
    source_.MyTables().RefreshFull();
    target_.MyTables().RefreshFull();
  }

  int SourceIndex(const std::string& table) {
    TMyTable* found = source_.MyTables().FindByName(table);
    return found ? found->Index() : -1;
  }
  int TargetIndex(const std::string& table) {
    TMyTable* found = target_.MyTables().FindByName(table);
    return found ? found->Index() : -1;
  }

  // "column:key" for each field pair, e.g. {"id:1", "name:0"}.
  static std::vector<std::string> FieldPairs(const TCompareTable& pair) {
    std::vector<std::string> result;
    for (int i = 0; i < pair.Fields().Count(); ++i) {
      const TCompareField* field = pair.Fields().GetItem(i);
      EXPECT_EQ(field->BareName(true), field->BareName(false));
      result.push_back(field->BareName(true) + ":" + (field->IsKey() ? "1" : "0"));
    }
    return result;
  }

  // The pairs by source table name.
  std::vector<std::string> PairNames() const {
    std::vector<std::string> names;
    for (int i = 0; i < engine_->TableList().Count(); ++i) {
      const TCompareTable* pair = engine_->TableList().GetItem(i);
      names.push_back(pair->BareName(true) + "=" + pair->BareName(false));
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  PlainSession session_;
  std::string source_name_;
  std::string target_name_;
  TMyDatabase source_;
  TMyDatabase target_;
  std::unique_ptr<TMyDataCompare> engine_;
};

TEST_F(TablePairs, AutoFillPairsSameNamedTablesAndColumnsWithThePrimaryKey) {
  EXPECT_FALSE(engine_->CanCompare());
  ASSERT_TRUE(engine_->AutoFillTables());
  // c has no column of an equal type, only_source no partner: neither is paired.
  EXPECT_EQ(PairNames(), (std::vector<std::string>{"a=a", "b=b"}));

  TCompareTable* a = engine_->TableList().FindByName("a", true);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->SourceIndex, SourceIndex("a"));
  EXPECT_EQ(a->TargetIndex, TargetIndex("a"));
  // size (INT against BIGINT) and the one-sided columns stay out.
  EXPECT_EQ(FieldPairs(*a), (std::vector<std::string>{"id:1", "name:0", "note:0"}));
  EXPECT_EQ(a->Fields().GetItem(0)->GetSourceName(), "a.id");
  EXPECT_NE(a->SourceDataSet(), nullptr);
  EXPECT_NE(a->TargetDataSet(), nullptr);
  EXPECT_TRUE(a->Synchronize);

  TCompareTable* b = engine_->TableList().FindByName("b", false);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(FieldPairs(*b), (std::vector<std::string>{"code:1", "day:1", "amount:0"}));
  EXPECT_EQ(b->Fields().KeyCount(), 2);
  EXPECT_TRUE(engine_->CanCompare());

  // A second run adds nothing: every pairable table is paired already.
  EXPECT_FALSE(engine_->AutoFillTables());
  EXPECT_EQ(engine_->TableList().Count(), 2);
}

TEST_F(TablePairs, AutoFillLeavesSystemTablesAlone) {
  source_.MyTables().FindByName("a")->SetSystem(true);
  ASSERT_TRUE(engine_->AutoFillTables());
  EXPECT_EQ(PairNames(), (std::vector<std::string>{"b=b"}));
  // Asked for it alone, the table pairs.
  EXPECT_TRUE(engine_->AutoFillTable(source_.MyTables().FindByName("a")));
  EXPECT_EQ(PairNames(), (std::vector<std::string>{"a=a", "b=b"}));
}

struct DuplicateCase {
  const char* name;
  const char* source_table;
  const char* target_table;
  const char* message;
};

TEST_F(TablePairs, RepeatedTablesAreRefusedAndTheListStaysAsItWas) {
  ASSERT_TRUE(engine_->AutoFillTables());
  const std::vector<DuplicateCase> cases = {
      // The source index decides first, even with a target that is new.
      {"source repeated", "a", "only_target", "Cannot add item 'a'. Dublicate items"},
      {"both repeated", "b", "a", "Cannot add item 'b'. Dublicate items"},
      {"target repeated", "only_source", "b", "Cannot add item 'b'. Dublicate items"},
  };
  for (const DuplicateCase& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      engine_->TableList().AddPair(SourceIndex(c.source_table), TargetIndex(c.target_table));
      ADD_FAILURE() << "no error";
    } catch (const EDataCompare& error) {
      EXPECT_EQ(error.Message(), c.message);
    }
    EXPECT_EQ(PairNames(), (std::vector<std::string>{"a=a", "b=b"}));
  }

  // Field pairs likewise.
  TCompareFields& fields = engine_->TableList().FindByName("a", true)->Fields();
  try {
    fields.AddPair(0, 3);
    ADD_FAILURE() << "no error";
  } catch (const EDataCompare& error) {
    EXPECT_EQ(error.Message(), "Cannot add item 'id'. Dublicate items");
  }
  EXPECT_EQ(fields.Count(), 3);

  // A new pair of fresh tables is accepted.
  TCompareTable* added =
      engine_->TableList().AddPair(SourceIndex("only_source"), TargetIndex("only_target"));
  EXPECT_EQ(added->GetSourceName(), "only_source");
  EXPECT_EQ(added->GetTargetName(), "only_target");
  EXPECT_NE(added->SourceDataSet(), nullptr);
}

TEST_F(TablePairs, CancellingAutoFillRestoresThePairsHeldBefore) {
  // The pair held before: b with only its second key column, not synchronized.
  source_.MyTables().FindByName("b")->Refresh();
  target_.MyTables().FindByName("b")->Refresh();
  TCompareTable* held = engine_->TableList().AddPair(SourceIndex("b"), TargetIndex("b"));
  held->Synchronize = false;
  held->Fields().AddPair(1, 1)->SetIsKey(true);
  held->Fields().AddPair(2, 2);
  const std::string held_key_error = "table `b`: column `id` cannot be part of the compare key";
  held->KeyError = held_key_error;

  const int table_count = source_.MyTables().Count();
  std::vector<std::int64_t> seen;
  // Cancel at the last source table, after a has been paired.
  engine_->OnSetTableList = [&](TObject* sender, std::int64_t rec_no, std::int64_t record_count,
                                const std::string& action, bool& abort) {
    EXPECT_EQ(sender, engine_.get());
    EXPECT_EQ(record_count, table_count);
    EXPECT_TRUE(action.empty());
    seen.push_back(rec_no);
    if (rec_no == record_count - 1) {
      EXPECT_NE(engine_->TableList().FindByName("a", true), nullptr);
      abort = true;
    }
  };
  // a was paired before the cancel: that is the result so far.
  EXPECT_TRUE(engine_->AutoFillTables());
  std::vector<std::int64_t> expected(static_cast<std::size_t>(table_count));
  for (int i = 0; i < table_count; ++i) expected[static_cast<std::size_t>(i)] = i;
  EXPECT_EQ(seen, expected);

  ASSERT_EQ(engine_->TableList().Count(), 1);
  const TCompareTable* restored = engine_->TableList().GetItem(0);
  EXPECT_EQ(restored->SourceIndex, SourceIndex("b"));
  EXPECT_EQ(restored->TargetIndex, TargetIndex("b"));
  EXPECT_FALSE(restored->Synchronize);
  EXPECT_EQ(FieldPairs(*restored), (std::vector<std::string>{"day:1", "amount:0"}));
  // Still refused: a key narrowed to its second column would match the wrong rows.
  EXPECT_EQ(restored->CompareKeyProblem(), held_key_error);
  EXPECT_NE(restored->SourceDataSet(), nullptr);
  EXPECT_NE(restored->TargetDataSet(), nullptr);
  EXPECT_EQ(restored->SourceDataSet()->Name(), "SD0");

  // Cancelled before the first table: nothing made, nothing lost.
  engine_->OnSetTableList = [](TObject*, std::int64_t, std::int64_t, const std::string&,
                               bool& abort) { abort = true; };
  EXPECT_FALSE(engine_->AutoFillTables());
  EXPECT_EQ(engine_->TableList().Count(), 1);
}

struct TablePairsKeyCase {
  const char* column;
  TTypeGroup group;
  bool can_be_key;
};

TEST_F(TablePairs, OnlyColumnsOfKeyGroupsBecomeKeys) {
  // The primary key is the ENUM column: its members compare exactly, so it is the compare key.
  Both(
      "CREATE TABLE kinds (e ENUM('x','y') PRIMARY KEY, i INT, v VARCHAR(5), c CHAR(2), "
      "dt DATETIME, d DATE, t TIME, dc DECIMAL(5,1), txt TEXT, bl BLOB, vb VARBINARY(4), "
      "yr YEAR, st SET('p','q'))");
  RefreshTableLists();
  ASSERT_TRUE(engine_->AutoFillTable(source_.MyTables().FindByName("kinds")));
  TCompareTable* kinds = engine_->TableList().FindByName("kinds", true);
  ASSERT_NE(kinds, nullptr);
  EXPECT_EQ(kinds->Fields().KeyCount(), 1);
  EXPECT_TRUE(engine_->CanCompare());

  const std::vector<TablePairsKeyCase> cases = {
      {"e", kTypeGroupOther, true},     {"i", kTypeGroupNumeric, true},
      {"v", kTypeGroupChar, true},      {"c", kTypeGroupChar, true},
      {"dt", kTypeGroupDateTime, true}, {"d", kTypeGroupDate, true},
      {"t", kTypeGroupTime, true},      {"dc", kTypeGroupNumeric, true},
      {"txt", kTypeGroupText, false},   {"bl", kTypeGroupText, false},
      {"vb", kTypeGroupText, true},     {"yr", kTypeGroupOther, true},
      {"st", kTypeGroupOther, true},
  };
  ASSERT_EQ(kinds->Fields().Count(), static_cast<int>(cases.size()));
  for (const TablePairsKeyCase& c : cases) {
    SCOPED_TRACE(c.column);
    TCompareField* field = kinds->Fields().FindByName(c.column, true);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->TypeGroup(), c.group);
    field->SetIsKey(true);
    EXPECT_EQ(field->IsKey(), c.can_be_key);
    // The engine answers the same for the metadata columns.
    TTypeGroup group = 0;
    EXPECT_EQ(engine_->FindFieldIndex(kinds->SourceIndex, c.column, group, true),
              field->SourceIndex);
    EXPECT_EQ(group, c.group);
    field->SetIsKey(false);
    EXPECT_FALSE(field->IsKey());
  }

  // One key column is enough.
  kinds->Fields().FindByName("v", false)->SetIsKey(true);
  EXPECT_TRUE(engine_->CanCompare());
  // A pair copied from a key pair keeps the key only where it may be one.
  TCompareField* blob = kinds->Fields().FindByName("bl", true);
  blob->Assign(*kinds->Fields().FindByName("v", true));
  EXPECT_TRUE(blob->IsKey());  // it now names the VARCHAR columns
  EXPECT_EQ(blob->TypeGroup(), kTypeGroupChar);
}

TEST_F(TablePairs, LookupsByNameAndIndex) {
  ASSERT_TRUE(engine_->AutoFillTables());
  std::string owner = "stale";
  EXPECT_EQ(engine_->FindTableIndex("b", true, owner), SourceIndex("b"));
  EXPECT_TRUE(owner.empty());
  EXPECT_EQ(engine_->FindTableIndex("only_target", false, owner), TargetIndex("only_target"));
  EXPECT_EQ(engine_->FindTableIndex("only_target", true, owner), -1);

  TTypeGroup group = 0;
  EXPECT_EQ(engine_->FindFieldIndex(TargetIndex("a"), "only_t", group, false), 4);
  EXPECT_EQ(group, kTypeGroupNumeric);
  EXPECT_EQ(engine_->FindFieldIndex(TargetIndex("a"), "only_s", group, false), -1);
  EXPECT_EQ(group, kTypeGroupOther);
  for (int bad_index : {-1, 1000}) {
    group = 0;
    EXPECT_EQ(engine_->FindFieldIndex(bad_index, "id", group, true), -1);
    EXPECT_EQ(group, kTypeGroupOther);
  }

  // Pairs by their objects; a table outside the list finds nothing.
  TCompareTables& list = engine_->TableList();
  EXPECT_EQ(list.FindByObject(source_.MyTables().FindByName("b"), true),
            list.FindByName("b", true));
  EXPECT_EQ(list.FindByObject(target_.MyTables().FindByName("only_target"), false), nullptr);
  EXPECT_EQ(list.FindByObject(nullptr, true), nullptr);
  // Not even a pair without a source table (its index is -1 like the loose table's).
  list.AddPair(-1, TargetIndex("only_target"));
  TMyTable loose;
  loose.SetName("a");
  EXPECT_EQ(list.FindByObject(&loose, true), nullptr);
  // Names match exactly, letter case included.
  EXPECT_EQ(list.FindByName("A", true), nullptr);
  EXPECT_EQ(list.FindByName("a", true)->Fields().FindByName("ID", true), nullptr);

  // Of several pairs with one index (made without the duplicate check) the last one counts.
  TCompareFields& fields = list.FindByName("a", true)->Fields();
  auto* first = static_cast<TCompareField*>(fields.Add());
  auto* second = static_cast<TCompareField*>(fields.Add());
  first->SourceIndex = second->SourceIndex = 3;
  EXPECT_EQ(fields.FindByIndex(3, true), second);
}

TEST_F(TablePairs, PairWithATableMissingOnOneSide) {
  // A pair built by hand (a template naming a table the target lacks) and one whose source table
  // went away after pairing.
  target_.MyTables().FindByName("a")->Refresh();
  TCompareTable* one_sided = engine_->TableList().AddPair(SourceIndex("only_source"), -1);
  TCompareTable* gone = engine_->TableList().AddPair(1000, TargetIndex("a"));
  // -1 on one side does not clash with another -1.
  EXPECT_NO_THROW(engine_->TableList().AddPair(SourceIndex("c"), -1));

  EXPECT_EQ(one_sided->TargetObject(), nullptr);
  EXPECT_EQ(one_sided->GetTargetName(), "");
  EXPECT_EQ(one_sided->BareName(false), "");
  EXPECT_EQ(gone->SourceObject(), nullptr);
  EXPECT_EQ(gone->GetSourceName(), "");
  EXPECT_FALSE(engine_->AutoFillFields(*one_sided));
  EXPECT_EQ(engine_->TableList().FindByObject(target_.MyTables().FindByName("a"), false), gone);

  // A field pair of such a pair, or with indices beyond the columns, has no columns.
  TCompareField* field = gone->Fields().AddPair(0, 0);
  TCompareField* beyond = one_sided->Fields().AddPair(50, 0);
  EXPECT_EQ(field->SourceObject(), nullptr);
  EXPECT_NE(field->TargetObject(), nullptr);
  EXPECT_EQ(beyond->SourceObject(), nullptr);
  EXPECT_EQ(beyond->TargetObject(), nullptr);
  EXPECT_EQ(field->TypeGroup(), kTypeGroupOther);
  EXPECT_EQ(field->GetTargetName(), "a.id");
  field->SetIsKey(true);
  EXPECT_FALSE(field->IsKey());
  EXPECT_FALSE(engine_->IsCompatibleType(nullptr, nullptr));
}

// ---- Read locks -------------------------------------------------------------------------------

long long ConnectionId(TMyDatabase& database) {
  auto query = database.CreateMyQuery("SELECT CONNECTION_ID()");
  query->Open();
  return query->Fields(0)->AsLargeInt();
}

class TableLocks : public TablePairs {
 protected:
  void SetUp() override {
    TablePairs::SetUp();
    if (HasFatalFailure()) return;
    test::EnableGeneralLog(session_);
    source_id_ = ConnectionId(source_);
    target_id_ = ConnectionId(target_);
  }

  // The lock statements a connection sent so far.
  std::vector<std::string> LockStatements(long long id) {
    std::vector<std::string> result;
    for (const std::string& statement : test::LoggedStatements(session_, id))
      if (statement.find("LOCK TABLES") != std::string::npos) result.push_back(statement);
    return result;
  }

  // Whether some session holds a lock on (or waits for) the table (a name without quotes or
  // backslashes).
  bool IsLocked(const std::string& database, const std::string& table) {
    return !session_
                .Column("SHOW OPEN TABLES FROM " + QuoteMySqlName(database) + " WHERE `Table` = '" +
                        table + "' AND In_use > 0")
                .empty();
  }

  long long source_id_ = 0;
  long long target_id_ = 0;
};

TEST_F(TableLocks, CompareLocksThePairedTablesForReadingOnEachSide) {
  ASSERT_TRUE(engine_->AutoFillTables());  // a and b
  engine_->LockTables = true;
  engine_->BeforeCompare();

  const std::vector<std::string> expected = {"UNLOCK TABLES", "LOCK TABLES `a` READ,  `b` READ"};
  EXPECT_EQ(LockStatements(source_id_), expected);
  EXPECT_EQ(LockStatements(target_id_), expected);
  // The locks stay after the statement.
  for (const std::string* database : {&source_name_, &target_name_}) {
    EXPECT_TRUE(IsLocked(*database, "a"));
    EXPECT_TRUE(IsLocked(*database, "b"));
    EXPECT_FALSE(IsLocked(*database, "c"));
  }

  engine_->SetTablesLocked(false);
  for (const std::string* database : {&source_name_, &target_name_}) {
    EXPECT_FALSE(IsLocked(*database, "a"));
    EXPECT_FALSE(IsLocked(*database, "b"));
  }
}

// The before-disconnect handler the engine installed belongs to the databases: with the engine
// gone, disconnecting a database that still holds the locks sends "UNLOCK TABLES" on its
// session first, and nothing else but the ending of the session's transaction.
TEST_F(TableLocks, DisconnectAfterTheEngineIsGoneStillUnlocks) {
  ASSERT_TRUE(engine_->AutoFillTables());
  engine_->LockTables = true;
  engine_->BeforeCompare();
  ASSERT_TRUE(IsLocked(source_name_, "a"));
  engine_.reset();
  ASSERT_TRUE(IsLocked(source_name_, "a"));

  const std::size_t source_before = test::LoggedStatements(session_, source_id_).size();
  const std::size_t target_before = test::LoggedStatements(session_, target_id_).size();
  source_.Disconnect();
  target_.Disconnect();
  for (const auto& [id, before] :
       {std::pair{source_id_, source_before}, std::pair{target_id_, target_before}}) {
    const std::vector<std::string> sent = test::LoggedStatements(session_, id);
    ASSERT_GT(sent.size(), before);
    EXPECT_EQ(sent[before], "UNLOCK TABLES");
    for (std::size_t i = before + 1; i < sent.size(); ++i)
      EXPECT_TRUE(sent[i] == "COMMIT" || sent[i] == "BEGIN" || sent[i] == "ROLLBACK") << sent[i];
  }
}

TEST_F(TableLocks, NothingIsSentWithoutLockTables) {
  ASSERT_TRUE(engine_->AutoFillTables());
  engine_->BeforeCompare();
  engine_->SetTablesLocked(true);
  EXPECT_TRUE(LockStatements(source_id_).empty());
  EXPECT_TRUE(LockStatements(target_id_).empty());
}

TEST_F(TableLocks, ANameWithABackquoteIsQuotedSafely) {
  const std::string name = "q`t READ, mysql.user";
  Both("CREATE TABLE " + QuoteMySqlName(name) + " (id INT PRIMARY KEY)");
  RefreshTableLists();
  // Only the target side of a pair: the source side is missing.
  engine_->TableList().AddPair(-1, TargetIndex(name));
  engine_->LockTables = true;
  engine_->SetTablesLocked(true);

  EXPECT_TRUE(LockStatements(source_id_).empty());
  EXPECT_EQ(LockStatements(target_id_),
            (std::vector<std::string>{"LOCK TABLES `q``t READ, mysql.user` READ"}));
  EXPECT_TRUE(IsLocked(target_name_, name));
  engine_->SetTablesLocked(false);
  EXPECT_FALSE(IsLocked(target_name_, name));
}

}  // namespace
}  // namespace dv
