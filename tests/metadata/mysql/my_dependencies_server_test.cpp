// The dependency scan of MySQL items on a corpus of views, routines and triggers created on the
// private server, whose CREATE texts (as the server shows them) are parsed and scanned.
#include "metadata/mysql/my_dependencies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "dataaccess/sql/mysql_literals.h"
#include "metadata/mysql/my_database.h"
#include "metadata/grammar/my_lexer.h"
#include "metadata/mysql/my_meta_common.h"
#include "metadata/grammar/my_parser.h"
#include "metadata/mysql/my_table.h"
#include "metadata/mysql/my_triggers.h"
#include "metadata/mysql/my_views.h"
#include "platform/dataset.h"
#include "platform/string_list.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/metadata/my_dep_records.h"
#include "tests/metadata/my_test_database.h"

namespace dv {
namespace {

using test::ConfigureMyDatabase;
using test::MyTransport;
using test::PlainSession;
using test::UniqueName;

using test::Dep;
using test::DepList;

using test::TextItem;

void AddNamed(TMetaCollection& collection, const std::string& name) {
  collection.AddItem()->SetName(name);
}

// ---- the corpus on the server -------------------------------------------------------------------

// A reference as the parse gives it.
using Ref = std::tuple<std::string, std::string, int>;  // name, qualifier, kind

// {db} and {other} stand for the two databases' names.
std::string ExpandNames(std::string text, const std::string& db, const std::string& other) {
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"{db}", db},
                                   std::pair<std::string, std::string>{"{other}", other}}) {
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
      text.replace(at, key.size(), value);
      at += value.size();
    }
  }
  return text;
}

struct CorpusObject {
  const char* type;  // VIEW, PROCEDURE, FUNCTION, TRIGGER
  const char* name;
  const char* create;
  std::vector<Ref> references;  // the parse's, without the object's own name
  std::vector<Dep> used;        // the scan's records, in the parse's name order
  const char* table = "";       // a trigger's table
  const char* sql_mode = "";    // created under this sql_mode instead of the server's
};

// Tables of the database; each statement is run in it.
const char* const kCorpusTables[] = {
    "CREATE TABLE {other}.t9 (id INT PRIMARY KEY, c VARCHAR(50))",
    "CREATE FUNCTION {other}.ofn(p INT) RETURNS INT DETERMINISTIC RETURN p + 1",
    "CREATE PROCEDURE {other}.p_remote() SELECT 1",
    "CREATE TABLE customers (id INT PRIMARY KEY, name VARCHAR(50), region VARCHAR(100))",
    "CREATE TABLE orders (id INT PRIMARY KEY, customer_id INT, amount DECIMAL(10,2), "
    "status INT)",
    "CREATE TABLE archive_orders (id INT PRIMARY KEY, customer_id INT, amount DECIMAL(10,2), "
    "status INT)",
    "CREATE TABLE order_items (order_id INT, product_id INT, qty INT)",
    "CREATE TABLE shipments (order_id INT, shipped DATE)",
    "CREATE TABLE products (id INT PRIMARY KEY, name VARCHAR(50), price DECIMAL(10,2))",
    "CREATE TABLE audit_log (id INT AUTO_INCREMENT PRIMARY KEY, msg VARCHAR(200))",
    "CREATE TABLE `odd``name` (id INT PRIMARY KEY)",
    "CREATE TABLE `gr\xC3\xB6\xC3\x9F"
    "e` (id INT PRIMARY KEY, wert INT)",
    "CREATE SEQUENCE order_seq",
};

constexpr int kT = myRefTable, kR = myRefRoutine, kP = myRefProcedure, kF = myRefFunction;
const std::string kGroesse =
    "gr\xC3\xB6\xC3\x9F"
    "e";

// In creation order (an object is created after what it uses).
std::vector<CorpusObject> CorpusObjects() {
  return {
      {"FUNCTION",
       "fn_total",
       "CREATE FUNCTION fn_total(p_id INT) RETURNS DECIMAL(10,2) READS SQL DATA "
       "RETURN (SELECT COALESCE(SUM(amount), 0) FROM orders WHERE customer_id = p_id)",
       {{"orders", "", kT}},
       {{"orders", "{db}", mokTable}}},
      // IF and CASE, a stored function called plainly, a built-in the lexer knows.
      {"FUNCTION",
       "fn_label",
       "CREATE FUNCTION fn_label(p_id INT) RETURNS VARCHAR(100) READS SQL DATA\n"
       "BEGIN\n"
       "  DECLARE v VARCHAR(100);\n"
       "  SELECT name INTO v FROM customers WHERE id = p_id;\n"
       "  IF v IS NULL THEN SET v = '?'; END IF;\n"
       "  RETURN CASE WHEN fn_total(p_id) > 100 THEN CONCAT(v, '*') ELSE v END;\n"
       "END",
       {{"customers", "", kT}, {"fn_total", "", kR}},
       {{"customers", "{db}", mokTable}, {"fn_total", "{db}", mokFunction}}},
      // A sequence is a table reference, but the table list holds no sequences.
      {"FUNCTION",
       "fn_next_order",
       "CREATE FUNCTION fn_next_order() RETURNS BIGINT MODIFIES SQL DATA "
       "RETURN NEXT VALUE FOR order_seq",
       {{"order_seq", "", kT}},
       {}},
      // SIGNAL with double-quoted strings (the server's sql_mode has no ANSI_QUOTES: read under
      // the default ANSI lexing the text would not parse), INSERT ... RETURNING, GET DIAGNOSTICS.
      {"PROCEDURE",
       "p_log",
       "CREATE PROCEDURE p_log(IN p_msg VARCHAR(100))\n"
       "BEGIN\n"
       "  DECLARE n INT;\n"
       "  IF p_msg IS NULL THEN SIGNAL SQLSTATE \"45000\" SET MESSAGE_TEXT = \"no message\"; "
       "END IF;\n"
       "  INSERT INTO audit_log (msg) VALUES (p_msg) RETURNING id;\n"
       "  GET DIAGNOSTICS n = ROW_COUNT;\n"
       "END",
       {{"audit_log", "", kT}},
       {{"audit_log", "{db}", mokTable}}},
      // INSERT ... SELECT, multi-table DELETE, REPLACE of a double-quoted name (created under
      // ANSI_QUOTES), CALL.
      {"PROCEDURE",
       "p_archive",
       "CREATE PROCEDURE p_archive(IN p_before INT)\n"
       "BEGIN\n"
       "  INSERT INTO archive_orders SELECT * FROM orders WHERE id < p_before;\n"
       "  DELETE orders, order_items FROM orders JOIN order_items "
       "ON order_items.order_id = orders.id WHERE orders.id < p_before;\n"
       "  REPLACE INTO \"audit_log\" (id, msg) VALUES (1, 'archived');\n"
       "  CALL p_log('archive');\n"
       "END",
       {{"archive_orders", "", kT},
        {"audit_log", "", kT},
        {"order_items", "", kT},
        {"orders", "", kT},
        {"p_log", "", kP}},
       {{"archive_orders", "{db}", mokTable},
        {"audit_log", "{db}", mokTable},
        {"order_items", "{db}", mokTable},
        {"orders", "{db}", mokTable},
        {"p_log", "{db}", mokProcedure}},
       "",
       "ANSI_QUOTES"},
      // A cursor loop with a NOT FOUND handler, multi-table UPDATE, WHILE, REPEAT, and a call of
      // itself.
      {"PROCEDURE",
       "p_walk",
       "CREATE PROCEDURE p_walk(IN depth INT)\n"
       "BEGIN\n"
       "  DECLARE done INT DEFAULT 0;\n"
       "  DECLARE v_id INT;\n"
       "  DECLARE i INT DEFAULT 0;\n"
       "  DECLARE cur CURSOR FOR SELECT id FROM products;\n"
       "  DECLARE CONTINUE HANDLER FOR NOT FOUND SET done = 1;\n"
       "  OPEN cur;\n"
       "  read_loop: LOOP\n"
       "    FETCH cur INTO v_id;\n"
       "    IF done THEN LEAVE read_loop; END IF;\n"
       "    UPDATE products p JOIN order_items oi ON oi.product_id = p.id "
       "SET p.price = p.price * 1.01 WHERE p.id = v_id;\n"
       "  END LOOP;\n"
       "  CLOSE cur;\n"
       "  WHILE i < 3 DO SET i = i + 1; END WHILE;\n"
       "  REPEAT SET i = i - 1; UNTIL i <= 0 END REPEAT;\n"
       "  IF depth > 0 THEN CALL p_walk(depth - 1); END IF;\n"
       "END",
       {{"order_items", "", kT}, {"products", "", kT}},
       {{"order_items", "{db}", mokTable}, {"products", "{db}", mokTable}}},
      // Into another database: a table, a procedure and a function there.
      {"PROCEDURE",
       "p_other",
       "CREATE PROCEDURE p_other()\n"
       "BEGIN\n"
       "  INSERT INTO `{other}`.t9 (id, c) SELECT id, name FROM customers;\n"
       "  CALL `{other}`.p_remote();\n"
       "  SELECT `{other}`.ofn(1);\n"
       "END",
       {{"customers", "", kT},
        {"ofn", "{other}", kF},
        {"p_remote", "{other}", kP},
        {"t9", "{other}", kT}},
       {{"customers", "{db}", mokTable},
        {"ofn", "{other}", mokFunction},
        {"p_remote", "{other}", mokProcedure},
        {"t9", "{other}", mokUnknown}}},
      // Inner and left joins, NATURAL JOIN and USING (the server rewrites them to ON).
      {"VIEW",
       "v_customer_orders",
       "CREATE VIEW v_customer_orders AS SELECT c.id, c.name, o.amount, i.qty, s.shipped "
       "FROM customers c INNER JOIN orders o ON o.customer_id = c.id "
       "LEFT JOIN (order_items i NATURAL JOIN shipments s) ON i.order_id = o.id",
       {{"customers", "", kT}, {"order_items", "", kT}, {"orders", "", kT}, {"shipments", "", kT}},
       {{"customers", "{db}", mokTable},
        {"order_items", "{db}", mokTable},
        {"orders", "{db}", mokTable},
        {"shipments", "{db}", mokTable}}},
      {"VIEW",
       "v_item_shipments",
       "CREATE VIEW v_item_shipments AS SELECT order_id, i.qty, s.shipped "
       "FROM order_items i LEFT JOIN shipments s USING (order_id)",
       {{"order_items", "", kT}, {"shipments", "", kT}},
       {{"order_items", "{db}", mokTable}, {"shipments", "{db}", mokTable}}},
      // Scalar, IN and EXISTS subqueries and a derived table.
      {"VIEW",
       "v_big_customers",
       "CREATE VIEW v_big_customers AS SELECT c.id, "
       "(SELECT MAX(o.amount) FROM orders o WHERE o.customer_id = c.id) AS top, d.total "
       "FROM customers c JOIN (SELECT customer_id, SUM(amount) AS total FROM orders "
       "GROUP BY customer_id) d ON d.customer_id = c.id "
       "WHERE c.id IN (SELECT customer_id FROM archive_orders) "
       "AND EXISTS (SELECT 1 FROM order_items oi WHERE oi.qty > 1)",
       {{"archive_orders", "", kT},
        {"customers", "", kT},
        {"order_items", "", kT},
        {"orders", "", kT}},
       {{"archive_orders", "{db}", mokTable},
        {"customers", "{db}", mokTable},
        {"order_items", "{db}", mokTable},
        {"orders", "{db}", mokTable}}},
      // UNION over tables and a view.
      {"VIEW",
       "v_all_orders",
       "CREATE VIEW v_all_orders AS SELECT id, amount FROM orders "
       "UNION ALL SELECT id, amount FROM archive_orders "
       "UNION SELECT id, amount FROM v_customer_orders",
       {{"archive_orders", "", kT}, {"orders", "", kT}, {"v_customer_orders", "", kT}},
       {{"archive_orders", "{db}", mokTable},
        {"orders", "{db}", mokTable},
        {"v_customer_orders", "{db}", mokView}}},
      // A CTE (its name is no table) and a window function.
      {"VIEW",
       "v_ranked",
       "CREATE VIEW v_ranked AS WITH totals AS (SELECT customer_id, SUM(amount) AS s "
       "FROM orders GROUP BY customer_id) SELECT customer_id, s, "
       "ROW_NUMBER() OVER (PARTITION BY customer_id ORDER BY s DESC) AS rn FROM totals",
       {{"orders", "", kT}},
       {{"orders", "{db}", mokTable}}},
      {"VIEW",
       "v_counting",
       "CREATE VIEW v_counting AS WITH RECURSIVE nums (n) AS (SELECT 1 UNION ALL "
       "SELECT n + 1 FROM nums WHERE n < 10) SELECT nums.n, p.name FROM nums "
       "JOIN products p ON p.id = nums.n",
       {{"products", "", kT}},
       {{"products", "{db}", mokTable}}},
      // Qualified and backquoted names, a doubled backquote, non-ASCII letters, another
      // database, stored functions called plainly and qualified.
      {"VIEW",
       "v_quoted",
       "CREATE VIEW v_quoted AS SELECT g.wert, x.id, `{db}`.fn_total(g.id) AS total, "
       "fn_label(x.id) AS label, o.c, `{other}`.`ofn`(g.id) AS other_value "
       "FROM `gr\xC3\xB6\xC3\x9F"
       "e` g JOIN `{db}`.`odd``name` x ON x.id = g.id "
       "JOIN `{other}`.`t9` o ON o.id = g.id",
       {{"fn_label", "", kR},
        {"fn_total", "{db}", kF},
        {kGroesse, "{db}", kT},
        {"odd`name", "{db}", kT},
        {"ofn", "{other}", kF},
        {"t9", "{other}", kT}},
       {{"fn_label", "{db}", mokFunction},
        {"fn_total", "{db}", mokFunction},
        {kGroesse, "{db}", mokTable},
        {"odd`name", "{db}", mokTable},
        {"ofn", "{other}", mokFunction},
        {"t9", "{other}", mokUnknown}}},
      {"VIEW",
       "v_setops",
       "CREATE VIEW v_setops AS SELECT id FROM customers EXCEPT SELECT customer_id FROM orders "
       "INTERSECT SELECT customer_id FROM archive_orders",
       {{"archive_orders", "", kT}, {"customers", "", kT}, {"orders", "", kT}},
       {{"archive_orders", "{db}", mokTable},
        {"customers", "{db}", mokTable},
        {"orders", "{db}", mokTable}}},
      // The trigger's own table is a reference of its text.
      {"TRIGGER",
       "trg_orders_ai",
       "CREATE TRIGGER trg_orders_ai AFTER INSERT ON orders FOR EACH ROW\n"
       "BEGIN\n"
       "  INSERT INTO audit_log (msg) VALUES (CONCAT('order ', NEW.id));\n"
       "  UPDATE customers SET region = fn_label(NEW.customer_id) WHERE id = NEW.customer_id;\n"
       "END",
       {{"audit_log", "", kT}, {"customers", "", kT}, {"fn_label", "", kR}, {"orders", "", kT}},
       {{"audit_log", "{db}", mokTable},
        {"customers", "{db}", mokTable},
        {"fn_label", "{db}", mokFunction},
        {"orders", "{db}", mokTable}},
       "orders"},
      {"TRIGGER",
       "trg_items_bd",
       "CREATE TRIGGER trg_items_bd BEFORE DELETE ON order_items FOR EACH ROW\n"
       "BEGIN\n"
       "  IF (SELECT COUNT(*) FROM shipments s WHERE s.order_id = OLD.order_id) > 0 THEN\n"
       "    SIGNAL SQLSTATE \"45000\" SET MESSAGE_TEXT = \"shipped\";\n"
       "  END IF;\n"
       "  CALL p_log('item removed');\n"
       "END",
       {{"order_items", "", kT}, {"p_log", "", kP}, {"shipments", "", kT}},
       {{"order_items", "{db}", mokTable},
        {"p_log", "{db}", mokProcedure},
        {"shipments", "{db}", mokTable}},
       "order_items"},
  };
}
// Built-in functions that the lexer does not know by name: the parse may report them as
// routine references (it cannot tell them from stored functions); the scan drops them.
const std::set<std::string> kUnnamedBuiltins = {"row_number"};

// The two databases with the corpus, made once for the suite; a connected database object on
// the first, with its catalogue collections filled from the server.
class DependencyCorpus : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    db_name_ = new std::string(UniqueName("deps"));
    other_name_ = new std::string(UniqueName("deps_other"));
    PlainSession session;
    session.Exec("CREATE DATABASE " + QuoteMySqlName(*db_name_) + " CHARACTER SET utf8mb4");
    session.Exec("CREATE DATABASE " + QuoteMySqlName(*other_name_) + " CHARACTER SET utf8mb4");
    session.Exec("USE " + QuoteMySqlName(*db_name_));
    for (const char* statement : kCorpusTables) session.Exec(Expand(statement));
    for (const CorpusObject& object : CorpusObjects()) {
      if (*object.sql_mode)
        session.Exec("SET SESSION sql_mode = '" + std::string(object.sql_mode) + "'");
      session.Exec(Expand(object.create));
      if (*object.sql_mode) session.Exec("SET SESSION sql_mode = DEFAULT");
    }
  }

  static void TearDownTestSuite() {
    if (!db_name_) return;
    PlainSession session;
    session.Exec("DROP DATABASE IF EXISTS " + QuoteMySqlName(*db_name_));
    session.Exec("DROP DATABASE IF EXISTS " + QuoteMySqlName(*other_name_));
    delete db_name_;
    delete other_name_;
    db_name_ = other_name_ = nullptr;
  }

  void SetUp() override {
    ConfigureMyDatabase(db_, MyTransport::kDirect, *db_name_);
    ASSERT_TRUE(db_.Connect());
    ASSERT_EQ(db_.ServerOS, msoLinux);
    ASSERT_FALSE(db_.LowerCaseNames);
    db_.Tables().RefreshFull();
    PlainSession session;
    const std::string schema = db_.SqlLiteral(*db_name_);
    for (const std::string& name : session.Column(
             "SELECT table_name FROM information_schema.views WHERE table_schema = " + schema))
      AddNamed(db_.Views(), name);
    for (const std::string& name :
         session.Column("SELECT routine_name FROM information_schema.routines WHERE "
                        "routine_type = 'PROCEDURE' AND routine_schema = " +
                        schema))
      AddNamed(db_.Procedures(), name);
    for (const std::string& name :
         session.Column("SELECT routine_name FROM information_schema.routines WHERE "
                        "routine_type = 'FUNCTION' AND routine_schema = " +
                        schema))
      AddNamed(db_.Functions(), name);
  }

  static std::string Expand(const std::string& text) {
    return ExpandNames(text, *db_name_, *other_name_);
  }

  // The sql_mode (empty for a view, which has none of its own) and the CREATE text the server
  // shows for the object.
  std::pair<std::string, std::string> ShowCreate(const CorpusObject& object) {
    const bool view = std::string(object.type) == "VIEW";
    std::pair<std::string, std::string> result;
    ExecForEachRow(&db_,
                   std::string("SHOW CREATE ") + object.type + " " + QuoteMySqlName(*db_name_) +
                       "." + QuoteMySqlName(object.name),
                   0, [&](TDataSet& row, std::int32_t) {
                     if (view) {
                       result.second = row.Fields(1)->AsString();
                     } else {
                       result.first = row.Fields(1)->AsString();
                       result.second = row.Fields(2)->AsString();
                     }
                   });
    return result;
  }

  static std::string* db_name_;
  static std::string* other_name_;
  TMyDatabase db_;
};

std::string* DependencyCorpus::db_name_ = nullptr;
std::string* DependencyCorpus::other_name_ = nullptr;

TEST_F(DependencyCorpus, TheParseFindsTheReferencesOfEveryText) {
  const auto version = static_cast<std::uint32_t>(db_.ServerVersion);
  for (const CorpusObject& object : CorpusObjects()) {
    SCOPED_TRACE(object.name);
    const auto [sql_mode, text] = ShowCreate(object);
    ASSERT_FALSE(text.empty());
    const std::uint32_t mode =
        sql_mode.empty() ? kMyParserDefaultSqlMode : MySqlModeFromText(sql_mode);
    const std::unique_ptr<TSqlParserCtx> context = ParseMySQL(text, false, mode, version);
    ASSERT_NE(context, nullptr) << text;
    std::vector<Ref> found;
    for (const TMyObjectRef& ref : context->Names) {
      // The object's own name (the CREATE head) is no reference to compare here.
      if (ref.Name == object.name) continue;
      if (ref.Kind == myRefRoutine && kUnnamedBuiltins.count(ref.Name)) continue;
      found.emplace_back(ref.Name, ref.Qualifier, ref.Kind);
    }
    std::vector<Ref> expected;
    for (const auto& [name, qualifier, kind] : object.references)
      expected.emplace_back(name, Expand(qualifier), kind);
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected) << text;
  }
}

TEST_F(DependencyCorpus, TheScanRecordsTheCatalogueObjectsEachTextUses) {
  for (const CorpusObject& object : CorpusObjects()) {
    SCOPED_TRACE(object.name);
    std::vector<Dep> expected = object.used;
    for (Dep& dep : expected) dep.database = Expand(dep.database);
    DepList used;
    if (std::string(object.type) == "TRIGGER") {
      // The trigger as its table reads it: body, then its own sql_mode from the catalogue.
      TMyTable* table = db_.MyTables().FindByName(object.table);
      ASSERT_NE(table, nullptr);
      table->Triggers().Refresh();
      TMyTrigger* trigger = table->Triggers().FindByName(object.name);
      ASSERT_NE(trigger, nullptr);
      trigger->GetDependencies(nullptr, used.get(), false);
    } else {
      const auto [sql_mode, text] = ShowCreate(object);
      TextItem item;
      item.SetName(object.name);
      item.SetSqlMode(sql_mode);
      item.Text = text;
      ScanMyDependencies(used.get(), item, db_, mokAll);
    }
    EXPECT_EQ(used.Records(true), expected);
  }
}

}  // namespace
}  // namespace dv
