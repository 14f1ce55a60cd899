// Columns of MySQL tables on the private server: definitions that recreate every column type,
// single-column refreshes, NULL defaults and changes applied to the server.
#include "metadata/mysql/my_fields.h"

#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "metadata/mysql/my_database.h"
#include "metadata/mysql/my_meta_common.h"
#include "metadata/mysql/my_meta_item.h"
#include "metadata/mysql/my_table.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/metadata/my_test_database.h"

namespace dv {
namespace {

// Comparing a column's whole flag value with this set also catches a flag that should not be
// there, which separate HasFlag checks would miss. An empty list gives 0.
TMyFieldFlags FlagSet(std::initializer_list<TMyFieldFlag> flags) {
  TMyFieldFlags result = 0;
  for (TMyFieldFlag flag : flags) result |= MyFieldFlagBit(flag);
  return result;
}

// ---- the real server ---------------------------------------------------------------------------

// Every column type of MariaDB 10.11 with defaults of every kind, comments, generated and
// invisible columns and names that need quoting.
const char* const kAllColumns[] = {
    "`id` int(10) unsigned zerofill NOT NULL AUTO_INCREMENT PRIMARY KEY",
    "`ti` tinyint(4) NOT NULL DEFAULT -5",
    "`tiu` tinyint(3) unsigned DEFAULT 7",
    "`si` smallint(6) zerofill",
    "`mi` mediumint(8) unsigned NOT NULL DEFAULT 0",
    "`bi` bigint(20) unsigned DEFAULT 18446744073709551615",
    "`bo` tinyint(1) DEFAULT 1",
    "`de` decimal(12,4) DEFAULT 1.5",
    "`deu` decimal(10,0) unsigned zerofill",
    "`fl` float DEFAULT 1.5",
    "`fl2` float(7,3) unsigned zerofill DEFAULT 1",
    "`dbl` double NOT NULL DEFAULT -1e10",
    "`dbl2` double(10,2)",
    "`bt` bit(5) DEFAULT b'101'",
    "`bt1` bit(1) NOT NULL DEFAULT b'0'",
    "`bt64` bit(64) DEFAULT b'1111111111111111111111111111111111111111111111111111111111111111'",
    "`da` date DEFAULT '2020-02-29'",
    "`tm` time(3) DEFAULT '-838:59:59.000'",
    "`dt` datetime(6) DEFAULT '2020-01-02 03:04:05.123456'",
    "`dt0` datetime DEFAULT current_timestamp()",
    "`ts` timestamp(3) NOT NULL DEFAULT current_timestamp(3) ON UPDATE current_timestamp(3)",
    "`ts0` timestamp NULL DEFAULT NULL",
    "`ts1` timestamp NOT NULL DEFAULT '2001-01-01 00:00:00'",
    "`yr` year(4) DEFAULT 2001",
    "`ch` char(10) CHARACTER SET latin1 COLLATE latin1_german1_ci NOT NULL DEFAULT ''",
    "`vc` varchar(40) CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci "
    "DEFAULT 'it''s a \\\\ \"test\"'",
    "`vc2` varchar(20) CHARACTER SET ascii COLLATE ascii_bin DEFAULT 'NULL'",
    "`vc3` varchar(30) DEFAULT 'current_timestamp()'",
    "`vc4` varchar(30) DEFAULT 'uuid()'",
    "`vc5` varchar(10) DEFAULT ''''''",
    "`vc6` varchar(10) DEFAULT 'a\\nb\\tc\\\\'",
    "`vcu` varchar(36) DEFAULT uuid()",
    "`vcx` varchar(20) DEFAULT concat('a','x''y\\\\')",
    "`bn` binary(4) DEFAULT 'ab'",
    "`vb` varbinary(8) DEFAULT 0xFF00",
    "`tt` tinytext",
    "`tx` text CHARACTER SET latin1 DEFAULT 'txt''q\\\\'",
    "`mt` mediumtext",
    "`lt` longtext COLLATE utf8mb4_bin",
    "`tb` tinyblob",
    "`bl` blob DEFAULT 'bl'",
    "`mb` mediumblob",
    "`lb` longblob",
    "`en` enum('a''b','c,d','e\\\\f','g\"h','x unsigned') CHARACTER SET latin1 DEFAULT 'c,d'",
    "`st` set('x','y''z','w') DEFAULT 'x,y''z'",
    "`js` json",
    "`uu` uuid DEFAULT 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'",
    "`i4` inet4 DEFAULT '127.0.0.1'",
    "`i6` inet6 NOT NULL DEFAULT '::1'",
    "`ge` geometry",
    "`pt` point NOT NULL",
    "`ls` linestring",
    "`pg` polygon",
    "`mpt` multipoint",
    "`mls` multilinestring",
    "`mpg` multipolygon",
    "`gc` geometrycollection",
    "`ex` int DEFAULT (1 + 1)",
    "`gv` int GENERATED ALWAYS AS (`ti` * 2) VIRTUAL",
    "`gs` varchar(40) AS (concat(`vc`, 'x''y\\\\z')) PERSISTENT COMMENT 'gen''d'",
    "`iv` int INVISIBLE DEFAULT 3",
    "`ivg` int AS (`ti` + 1) VIRTUAL INVISIBLE",
    "`a b` int COMMENT 'c''o\\\\mm \"x\" \xC3\xBCn\xC3\xAF'",
    "`it's` varchar(5) DEFAULT 'q'",
    "`back``tick` int",
    "`\xC3\xBCn\xC3\xAF` varchar(5) COLLATE utf8mb4_german2_ci",
    "`sl\\ash` int DEFAULT 4",
    "`uq` int UNIQUE",
    "`nn` varchar(5) NOT NULL",
    "`ck` int CHECK (`ck` > 0 AND `ck` <> 'x''y')",
};

// The texts go into CREATE TABLE in array order. ExpectRecreatedEqual counts the same array, so an
// added column type needs no other change unless it is NOT NULL without a default.
std::string AllColumnsSql() {
  std::string sql;
  for (const char* column : kAllColumns) {
    if (!sql.empty()) sql += ", ";
    sql += column;
  }
  return sql;
}

// The information schema's rows of a table's columns and column checks, one text per row.
std::vector<std::string> ColumnRows(test::PlainSession& session, const std::string& table) {
  // The table name is compared as a string literal here, not as an identifier, so its single
  // quotes are escaped. The tests use names such as "fld one's" on purpose.
  const std::string name = "'" + MyEscapeQuotes(table) + "'";
  // CONCAT_WS skips NULL arguments, so without the IFNULL calls a missing value would shift the
  // later ones to the left and different columns could print alike. The table name is left out of
  // the row, which lets two tables be compared directly.
  std::vector<std::string> rows = session.Column(
      "SELECT CONCAT_WS(' | ', COLUMN_NAME, COLUMN_TYPE, IFNULL(CHARACTER_SET_NAME, '-'), "
      "IFNULL(COLLATION_NAME, '-'), IS_NULLABLE, COLUMN_KEY, IFNULL(COLUMN_DEFAULT, '<none>'), "
      "EXTRA, COLUMN_COMMENT, IFNULL(GENERATION_EXPRESSION, '-'), IS_GENERATED) "
      "FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = " +
      name + " ORDER BY ORDINAL_POSITION");
  // Checks are sorted by name to give a fixed order. They include the json_valid check that the
  // server itself adds to a json column.
  for (const std::string& check : session.Column(
           "SELECT CONCAT_WS(' | ', CONSTRAINT_NAME, LEVEL, CHECK_CLAUSE) FROM "
           "information_schema.CHECK_CONSTRAINTS WHERE CONSTRAINT_SCHEMA = DATABASE() AND "
           "TABLE_NAME = " +
           name + " ORDER BY CONSTRAINT_NAME"))
    rows.push_back("check " + check);
  return rows;
}

// Works with two connections. db_ is the code under test, while session_ creates, inspects and
// drops the tables, so a wrong reading by db_ cannot hide itself in the expected values.
class MyFieldsServer : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ConfigureMyDatabase(db_, test::MyTransport::kDirect);
    ASSERT_TRUE(db_.Connect());
    // The expected texts are those of one server series, and a version such as 101119 divided by
    // 100 gives 1011. A fatal failure here skips the test body, but TearDown still runs.
    ASSERT_EQ(db_.ServerVersion / 100, 1011) << db_.ServerVersionText;
  }
  void TearDown() override {
    for (const std::string& table : created_) {
      // Each drop has its own try block, so one that fails does not keep the remaining tables from
      // being dropped.
      try {
        session_.Exec("DROP TABLE IF EXISTS " + QuoteName(table));
      } catch (const std::exception&) {
      }
    }
  }

  // Doubles backticks, so a`b becomes `a``b`. The fixture quotes for itself here, which keeps its
  // own statements independent of MyQuoteIdentifier.
  static std::string QuoteName(const std::string& name) {
    std::string result = "`";
    for (char c : name) {
      result += c;
      if (c == '`') result += c;
    }
    return result + "`";
  }

  std::string CreateTable(const std::string& base, const std::string& columns) {
    const std::string name = test::UniqueName(base);
    // Recorded before the statement runs, so the name is known to TearDown whatever happens next.
    // If the table was never made, DROP TABLE IF EXISTS passes over it.
    created_.push_back(name);
    session_.Exec("CREATE TABLE " + QuoteName(name) + " (" + columns + ")");
    return name;
  }

  // Every call adds a new item, even for a name used before, so the caller starts with nothing
  // read from the server. The log is cleared to leave only the changes that the test makes
  // afterwards.
  TMyTable* Table(const std::string& name) {
    TMyTable* table = db_.MyTables().AddItem();
    table->SetName(name);
    table->ModifyList().Clear();
    return table;
  }

  // The definitions of every column of the table, joined for a CREATE TABLE statement.
  std::string Definitions(TMyTable& table) {
    // The definitions must come from what the server reports, not from the texts that created the
    // table, so the columns are read first.
    table.Fields().Refresh();
    std::string result;
    for (int i = 0; i < table.Fields().Count(); ++i) {
      if (!result.empty()) result += ", ";
      result += table.Fields().GetItem(i)->GetCreateSQL();
    }
    return result;
  }

  // Re-creates the table from the column definitions on the database's own session and
  // checks that the server holds the same columns.
  void ExpectRecreatedEqual(const std::string& original) {
    TMyTable* table = Table(original);
    const std::string definitions = Definitions(*table);
    // Guards against columns lost while reading: the copy is built from these definitions alone.
    // Being fatal, it leaves this helper before a useless copy is created, but the calling test
    // goes on.
    ASSERT_EQ(table->Fields().Count(), static_cast<int>(std::size(kAllColumns)));
    const std::string copy = test::UniqueName("fld_copy");
    created_.push_back(copy);
    // Runs on db_ and not on session_ because the literals are written for the SQL mode of that
    // session. Under another mode a backslash in them could be read differently.
    db_.ExecSQL("CREATE TABLE " + MyQuoteIdentifier(copy, &db_) + " (" + definitions + ")");
    const std::vector<std::string> expected = ColumnRows(session_, original);
    // Two empty lists would compare equal, so a query that finds no columns must not count as a
    // match.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(ColumnRows(session_, copy), expected) << definitions;

    // Defaults as the rows get them, bytes included.
    const std::string values =
        "SELECT CONCAT_WS('|', HEX(bn), HEX(vb), HEX(bt64), HEX(bt), HEX(vc), HEX(vc5), "
        "HEX(vc6), HEX(vcx), HEX(tx), HEX(bl), HEX(en), HEX(st), uu, i4, i6, yr, tm, dt, de, "
        "HEX(gs), iv, ivg, ex) FROM ";
    // pt and nn are the NOT NULL columns with neither a default nor AUTO_INCREMENT, so the insert
    // has to supply them. Everything else is left to the defaults, which are what is compared.
    const std::string insert = " (pt, nn) VALUES (POINT(1, 1), 'n')";
    session_.Exec("INSERT INTO " + QuoteName(original) + insert);
    session_.Exec("INSERT INTO " + QuoteName(copy) + insert);
    EXPECT_EQ(session_.Column(values + QuoteName(copy)),
              session_.Column(values + QuoteName(original)));
  }

  TMyDatabase db_;
  // Its SQL mode is its own: a SET SESSION sent through db_ does not reach it.
  test::PlainSession session_;
  // Names of the tables to drop, unquoted; TearDown quotes them.
  std::vector<std::string> created_;
};

TEST_F(MyFieldsServer, DefinitionsRecreateEveryColumnType) {
  // A space, a backtick and a single quote in the table name exercise both kinds of quoting, as an
  // identifier and inside a string literal.
  const std::string table = CreateTable("fld all` 'q", AllColumnsSql());
  ExpectRecreatedEqual(table);

  // The comparison above keeps its table object to itself, so the columns are read again into a
  // new one for the checks of single attributes.
  TMyTable* read = Table(table);
  read->Fields().Refresh();
  TMyFields& fields = read->Fields();
  // Also shows that the lookup ignores case, since the column was created as gv.
  EXPECT_TRUE(fields.FindByName("GV")->IsGenerated());
  // The column was declared PERSISTENT, which MariaDB treats as another word for STORED.
  EXPECT_EQ(fields.FindByName("gs")->GeneratedKind(), mygkStored);
  EXPECT_TRUE(fields.FindByName("ivg")->Invisible());
  EXPECT_TRUE(fields.FindByName("ivg")->IsGenerated());
  EXPECT_TRUE(fields.FindByName("iv")->Invisible());
  EXPECT_FALSE(fields.FindByName("iv")->IsGenerated());
  // MariaDB stores json as longtext and adds this check by itself, so the check is what still
  // tells a JSON column from other long texts.
  EXPECT_EQ(fields.FindByName("js")->CheckClause(), "json_valid(`js`)");
  EXPECT_EQ(fields.FindByName("uu")->GetTypeName(), "UUID");
  EXPECT_EQ(fields.FindByName("pt")->FieldType(), myftGeometry);
  // Bit defaults are held as decimal numbers: b'101' is 4 + 1 = 5.
  EXPECT_EQ(fields.FindByName("bt")->DefaultValue(), "5");
  // The doubled quote and the doubled backslash of the SQL literal each come back as one
  // character.
  EXPECT_EQ(fields.FindByName("vc")->DefaultValue(), "it's a \\ \"test\"");
  // vcu has the bare function call as its default, vc4 the quoted text 'uuid()'. Mixing them up
  // would turn a fixed text into a new value for each row, or the reverse.
  EXPECT_TRUE(fields.FindByName("vcu")->DefaultIsExpression());
  EXPECT_FALSE(fields.FindByName("vc4")->DefaultIsExpression());
  EXPECT_EQ(fields.FindByName("a b")->Description(), "c'o\\mm \"x\" \xC3\xBCn\xC3\xAF");
  EXPECT_EQ(fields.FindByName("en")->ValueList(),
            (std::vector<std::string>{"a'b", "c,d", "e\\f", "g\"h", "x unsigned"}));
  // One of the enum's values is the text 'x unsigned', and words inside a value must not be read
  // as attributes of the type.
  EXPECT_FALSE(fields.FindByName("en")->HasFlag(myffUnsigned));
  EXPECT_EQ(fields.FindByName("ch")->Collation(), "latin1_german1_ci");
  EXPECT_EQ(fields.FindByName("fl2")->Flags(), FlagSet({myffUnsigned, myffZeroFill}));
}

TEST_F(MyFieldsServer, DefinitionsFitASessionWithoutBackslashEscapes) {
  const std::string table = CreateTable("fld nbe", AllColumnsSql());
  // In this mode a backslash is an ordinary character. A literal that still doubled it would store
  // two backslashes in the copy where the original has one.
  db_.ExecSQL("SET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES')");
  // Makes sure that db_ has noticed the changed mode; otherwise the comparison would only repeat
  // the test above.
  ASSERT_TRUE(db_.Transaction().NoBackslashEscapes());
  ExpectRecreatedEqual(table);
}

TEST_F(MyFieldsServer, SingleColumnRefreshMatchesTheExactName) {
  // An underscore matches any one character in a LIKE pattern, so the unescaped name a_b would
  // also find a1b. That column is an int, so a mix-up would show in the type.
  const std::string table = CreateTable(
      "fld one's", "`a_b` varchar(7) DEFAULT 'x', `a1b` int, `it's` date NOT NULL, `x%` bit(3)");
  TMyTable* read = Table(table);
  // The item starts with nothing but a name, and its own Refresh then reads this one column
  // instead of the whole table.
  TMyField* a_b = read->Fields().AddItem();
  a_b->SetName("a_b");
  a_b->Refresh();
  EXPECT_EQ(a_b->FieldType(), myftVarChar);
  EXPECT_EQ(a_b->Size(), 7);
  EXPECT_EQ(a_b->DefaultValue(), "x");

  TMyField* quoted = read->Fields().AddItem();
  quoted->SetName("IT'S");  // column names match without regard to case
  quoted->Refresh();
  EXPECT_EQ(quoted->FieldType(), myftDate);
  EXPECT_TRUE(quoted->HasFlag(myffNotNull));

  TMyField* missing = read->Fields().AddItem();
  missing->SetName("a%b");  // as a pattern it would match both a_b and a1b
  // A value that a failed refresh has to leave alone; it is checked again at the end.
  missing->SetFieldType(myftText);
  try {
    missing->Refresh();
    ADD_FAILURE() << "a column the server does not have was refreshed";
  } catch (const EMySQLMetaRefreshFail& error) {
    // The message has to name the table, the column and the database, so that the user can tell
    // which column could not be found.
    EXPECT_NE(error.Message().find(table + ".a%b"), std::string::npos) << error.Message();
    EXPECT_NE(error.Message().find(db_.GetName()), std::string::npos) << error.Message();
  }
  EXPECT_EQ(missing->FieldType(), myftText);
}

// A NULL default (written or implied by a nullable column) against no default at all (a NOT
// NULL column without DEFAULT clause), which SHOW FULL COLUMNS prints alike.
struct DefaultPresenceCase {
  std::string column;
  std::string definition;
  // Also true for a NULL default, in which case null_default is set too. The cases use three
  // states: no default, a NULL default and a real value.
  bool has_default;
  bool null_default;
  // Three texts keep the states apart: empty for no default, kMyNullDefault for NULL, and two
  // quote characters for an empty string.
  std::string value;  // DefaultValue
};

// How the columns are read: the whole table or one column, with the information schema's
// defaults or (as on servers before it quoted them) with the SHOW row alone.
struct DefaultReadRoad {
  std::string name;
  // Written to db_.ServerVersion, which changes only how the client reads. The server that answers
  // stays the same.
  std::int32_t version;  // 0: the server's own
  bool one_column;
};

TEST_F(MyFieldsServer, NullDefaultIsToldApartFromNoDefault) {
  const std::string null_default(kMyNullDefault);
  // Nullable columns without a DEFAULT clause have an implied NULL default, while NOT NULL ones
  // have none. The word 'NULL' as a string is a real value and must not turn into a NULL default.
  const std::vector<DefaultPresenceCase> cases = {
      {"n_int", "int", true, true, null_default},
      {"n_text", "text", true, true, null_default},
      {"n_null", "varchar(10) DEFAULT NULL", true, true, null_default},
      {"n_date_null", "date NULL DEFAULT NULL", true, true, null_default},
      {"nn_id", "int NOT NULL AUTO_INCREMENT PRIMARY KEY", false, false, ""},
      {"nn_int", "int NOT NULL", false, false, ""},
      {"nn_varchar", "varchar(10) NOT NULL", false, false, ""},
      {"nn_date", "date NOT NULL", false, false, ""},
      {"nn_enum", "enum('a','b') NOT NULL", false, false, ""},
      {"nn_text", "text NOT NULL", false, false, ""},
      {"nn_json", "json NOT NULL", false, false, ""},
      {"nn_five", "int NOT NULL DEFAULT 5", true, false, "5"},
      {"n_empty", "varchar(10) DEFAULT ''", true, false, "''"},
      {"nn_empty", "varchar(10) NOT NULL DEFAULT ''", true, false, "''"},
      {"nn_word_null", "varchar(10) NOT NULL DEFAULT 'NULL'", true, false, "NULL"},
  };
  std::string columns;
  for (const DefaultPresenceCase& c : cases)
    columns += (columns.empty() ? "`" : ", `") + c.column + "` " + c.definition;
  const std::string table = CreateTable("fld dflt", columns);

  const std::vector<DefaultReadRoad> roads = {
      {"information schema, whole table", 0, false},
      {"information schema, one column", 0, true},
      {"SHOW row alone", 100206, false},
  };
  const std::int32_t own_version = db_.ServerVersion;
  for (const DefaultReadRoad& road : roads) {
    // Set before the columns are read, because the version decides where their defaults are taken
    // from.
    db_.ServerVersion = road.version == 0 ? own_version : road.version;
    TMyTable* read = Table(table);
    if (!road.one_column) read->Fields().Refresh();
    for (const DefaultPresenceCase& c : cases) {
      SCOPED_TRACE(road.name + ": " + c.definition);
      TMyField* field = nullptr;
      if (road.one_column) {
        field = read->Fields().AddItem();
        field->SetName(c.column);
        field->Refresh();
      } else {
        field = read->Fields().FindByName(c.column);
      }
      // Fatal, because the checks below dereference the pointer.
      ASSERT_NE(field, nullptr);
      EXPECT_EQ(field->HasDefault(), c.has_default);
      EXPECT_EQ(field->HasNullDefault(), c.null_default);
      EXPECT_EQ(field->DefaultValue(), c.value);
      EXPECT_FALSE(field->DefaultIsExpression());
    }
  }
  // The definitions below are to be read and written for the server that is really there, not for
  // the version of the last road.
  db_.ServerVersion = own_version;

  // The definitions make the same columns again.
  TMyTable* read = Table(table);
  read->Fields().Refresh();
  std::string definitions;
  for (int i = 0; i < read->Fields().Count(); ++i)
    definitions += (i == 0 ? "" : ", ") + read->Fields().GetItem(i)->GetCreateSQL();
  const std::string copy = test::UniqueName("fld_dflt_copy");
  created_.push_back(copy);
  db_.ExecSQL("CREATE TABLE " + MyQuoteIdentifier(copy, &db_) + " (" + definitions + ")");
  EXPECT_EQ(ColumnRows(session_, copy), ColumnRows(session_, table)) << definitions;
}

TEST_F(MyFieldsServer, ChangesAreAppliedToTheServer) {
  const std::string table = CreateTable("fld apply", "`a` int NOT NULL, `b` int, `c` text");
  TMyTable* read = Table(table);
  TMyFields& fields = read->Fields();
  fields.Refresh();
  ASSERT_EQ(fields.Count(), 3);

  TMyField* b = fields.FindByName("b");
  // Apply needs both names, the one on the server and the new one. Name, type, size, default and
  // comment are all changed first and go out with a single Apply.
  b->SetName("b 'two'");
  b->SetFieldType(myftVarChar);
  b->SetSize(12);
  b->SetDefaultValue("it's \\");
  b->SetDescription("note's");
  b->Apply();

  // Position 1 lies between a and b, and the server has to put the column there too, as the order
  // of the expected rows shows.
  TMyField* added = fields.InsertItem(1);
  added->SetName("n");
  added->SetFieldType(myftDateTime);
  added->SetSize(3);
  // Has to follow SetFieldType, which switches the dimension off for a datetime. Without it the
  // size of 3 would not reach the type text.
  added->SetUseDimension(true);
  added->Apply();

  // The index is looked up now because the insert above moved c from 2 to 3. Deleting with true
  // leaves a drop statement in the table's log, which the test runs itself.
  fields.DeleteItem(fields.FindByName("c")->Index(), true);
  const TModifyList& log = read->ModifyList();
  ASSERT_TRUE(log.HasKind(mkChildDropped));
  db_.ExecScript(log.Items(log.IndexOfKind(mkChildDropped))->Text());

  // The default of b appears as the server's literal, with quote and backslash doubled. As an int
  // b had no collation, so as a varchar it takes the table's default one.
  EXPECT_EQ(ColumnRows(session_, table),
            (std::vector<std::string>{
                "a | int(11) | - | - | NO |  | <none> |  |  | - | NEVER",
                "n | datetime(3) | - | - | YES |  | NULL |  |  | - | NEVER",
                "b 'two' | varchar(12) | utf8mb4 | utf8mb4_general_ci | YES |  | 'it''s \\\\' |  | "
                "note's | - | NEVER",
            }));

  // Reading again finds the server's state.
  fields.Refresh();
  // Refreshing replaces the list instead of adding to it, so the count stays at three.
  ASSERT_EQ(fields.Count(), 3);
  EXPECT_EQ(fields.GetItem(1)->TypeText(), "datetime(3)");
  EXPECT_EQ(fields.GetItem(2)->DefaultValue(), "it's \\");
  EXPECT_EQ(fields.GetItem(2)->Description(), "note's");
}

}  // namespace
}  // namespace dv
