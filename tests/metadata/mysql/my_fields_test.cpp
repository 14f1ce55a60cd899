/*
 * Checks, without a server, how a column read from a server row is understood and how it is
 * written back as SQL. Rows built by hand go through ReadColumnRow into a TMyField, whose
 * attributes are compared, and GetCreateSQL then turns them into a column definition again. The
 * server version matters on both ways: it is passed in for reading and taken from the database
 * object for writing. Later tests change fields through their setters and follow the change log,
 * which decides what statement GetApplySQL produces.
 */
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

// Serves both as the version of the database object and as the default version for reading rows,
// so the two agree unless a test sets them apart.
constexpr std::int32_t kMariaDb1011 = 101119;

// The result is compared with Flags() as a whole, so a flag set by mistake fails a case just as a
// missing one does.
TMyFieldFlags FlagSet(std::initializer_list<TMyFieldFlag> flags) {
  TMyFieldFlags result = 0;
  for (TMyFieldFlag flag : flags) result |= MyFieldFlagBit(flag);
  return result;
}

// A server row as MariaDB 10.11 reports it; info_default is COLUMN_DEFAULT of the
// information schema (nullopt: SQL NULL).
TMyColumnRow MariaRow(const std::string& type, const std::string& null = "YES",
                      std::optional<std::string> show_default = std::nullopt,
                      std::optional<std::string> info_default = std::nullopt) {
  // Each default is split into a null mark and a text. That keeps an empty default (text "", not
  // null) apart from no value at all (text "", null), which the text alone could not do.
  TMyColumnRow row;
  row.Field = "c";
  row.Type = type;
  row.Null = null;
  row.DefaultIsNull = !show_default.has_value();
  // The SHOW form is the bare value, such as it's, while the information schema's form is an SQL
  // literal or expression, such as 'it''s'.
  row.Default = show_default.value_or("");
  row.HasInfo = true;
  row.InfoDefaultIsNull = !info_default.has_value();
  row.InfoDefault = info_default.value_or("");
  return row;
}

// A table "t x" of a database that is not connected: the column texts as a server of the
// given version gets them.
class MyFieldText : public ::testing::Test {
 protected:
  MyFieldText() {
    // The version stands in for a connection: texts are written for this server although none is
    // there.
    db_.ServerVersion = kMariaDb1011;
    table_ = db_.MyTables().AddItem();
    table_->SetName("t x");
  }

  // Each call adds one more column to the same table, and unless a test renames them they share
  // the name c. Tests therefore work with the returned pointer rather than looking the name up.
  TMyField* Column(const TMyColumnRow& row, std::int32_t version = kMariaDb1011) {
    // Stays in force after the call, since GetCreateSQL consults the database's version when it
    // writes.
    db_.ServerVersion = version;
    TMyField* field = table_->Fields().AddItem();
    field->SetName(row.Field);
    field->ReadColumnRow(row, version);
    // Naming and reading must not count as changes. With an empty log the column passes for one
    // that already exists on the server.
    field->ModifyList().Clear();
    return field;
  }

  TMyDatabase db_;
  TMyTable* table_ = nullptr;
};

// ---- the type text --------------------------------------------------------------------------

struct TypeCase {
  TMyColumnRow row;
  TMyFieldType type;
  // The first number in the brackets, and precision the second: decimal(10,2) gives 10 and 2,
  // int(11) gives 11 and 0, and a type without brackets 0 and 0.
  std::int32_t size;
  std::int32_t precision;
  // Tells a type with brackets from one without. A value list counts as well, so enum('a','b') has
  // size 0 and still uses its dimension.
  bool use_dimension;
  TMyFieldFlags flags;
  // Upper case even for types that have no field type of their own: uuid is read as myftUnknown
  // but is named UUID.
  std::string type_name;
  std::string definition;
};

TMyColumnRow With(TMyColumnRow row, const std::string& key, const std::string& extra,
                  const std::string& collation = {}, const std::string& generation = {},
                  const std::string& check = {}) {
  // All five fields are overwritten, so an argument left out empties its field. Type, nullability
  // and both defaults of the row pass through unchanged.
  row.Key = key;
  row.Extra = extra;
  row.Collation = collation;
  row.GenerationExpression = generation;
  row.CheckClause = check;
  return row;
}

// Each row is taken apart and put together again. Aliases are written out (int becomes INTEGER),
// whereas types unknown to the code keep the server's own spelling, as in `c` uuid.
TEST_F(MyFieldText, TypeTextGivesTypeDimensionFlagsAndDefinition) {
  // A nullable column gets DEFAULT NULL, but TEXT, BLOB and unknown types leave it out. Generated
  // columns have no DEFAULT, and the ROW START column also drops NOT NULL from its definition
  // although the flag is set. Keys come last, after AUTO_INCREMENT.
  const std::vector<TypeCase> cases = {
      {MariaRow("int(10) unsigned zerofill", "NO"), myftInteger, 10, 0, true,
       FlagSet({myffUnsigned, myffZeroFill, myffNotNull}), "INTEGER",
       "`c` INTEGER(10) UNSIGNED ZEROFILL NOT NULL"},
      {MariaRow("decimal(10,2)", "YES", std::nullopt, "NULL"), myftDecimal, 10, 2, true, 0,
       "DECIMAL", "`c` DECIMAL(10,2) DEFAULT NULL"},
      {MariaRow("decimal(10,2) unsigned"), myftDecimal, 10, 2, true, FlagSet({myffUnsigned}),
       "DECIMAL", "`c` DECIMAL(10,2) UNSIGNED DEFAULT NULL"},
      {MariaRow("float", "YES", "1.5", "1.5"), myftFloat, 0, 0, false, 0, "FLOAT",
       "`c` FLOAT DEFAULT '1.5'"},
      {MariaRow("double(10,2) unsigned zerofill"), myftDouble, 10, 2, true,
       FlagSet({myffUnsigned, myffZeroFill}), "DOUBLE",
       "`c` DOUBLE(10,2) UNSIGNED ZEROFILL DEFAULT NULL"},
      {MariaRow("tinyint(1)", "YES", "1", "1"), myftTinyInt, 1, 0, true, 0, "TINYINT",
       "`c` TINYINT(1) DEFAULT '1'"},
      {With(MariaRow("int(11)", "NO"), "PRI", "auto_increment"), myftInteger, 11, 0, true,
       FlagSet({myffNotNull, myffPriKey, myffAutoIncrement}), "INTEGER",
       "`c` INTEGER(11) NOT NULL AUTO_INCREMENT PRIMARY KEY"},
      {With(MariaRow("bigint(20) unsigned", "YES"), "UNI", ""), myftBigInt, 20, 0, true,
       FlagSet({myffUnsigned, myffUnique}), "BIGINT",
       "`c` BIGINT(20) UNSIGNED DEFAULT NULL UNIQUE"},
      {MariaRow("enum('a','b')"), myftEnum, 0, 0, true, 0, "ENUM",
       "`c` ENUM('a','b') DEFAULT NULL"},
      // Attribute words inside the values are values.
      {MariaRow("set('x unsigned','y zerofill',' binary')"), myftSet, 0, 0, true, 0, "SET",
       "`c` SET('x unsigned','y zerofill',' binary') DEFAULT NULL"},
      {MariaRow("enum('a''b','c,d','e\\\\f')"), myftEnum, 0, 0, true, 0, "ENUM",
       "`c` ENUM('a''b','c,d','e\\\\f') DEFAULT NULL"},
      {MariaRow("datetime(6)", "YES", "2020-01-02 03:04:05.123456", "'2020-01-02 03:04:05.123456'"),
       myftDateTime, 6, 0, true, 0, "DATETIME",
       "`c` DATETIME(6) DEFAULT '2020-01-02 03:04:05.123456'"},
      {MariaRow("datetime"), myftDateTime, 0, 0, false, 0, "DATETIME", "`c` DATETIME DEFAULT NULL"},
      {MariaRow("time(3)", "YES", "12:00:00.500", "'12:00:00.500'"), myftTime, 3, 0, true, 0,
       "TIME", "`c` TIME(3) DEFAULT '12:00:00.500'"},
      {With(MariaRow("timestamp(3)", "NO", "current_timestamp(3)", "current_timestamp(3)"), "",
            "on update current_timestamp(3)"),
       myftTimestamp, 3, 0, true, FlagSet({myffNotNull}), "TIMESTAMP",
       "`c` TIMESTAMP(3) NOT NULL DEFAULT current_timestamp(3) ON UPDATE current_timestamp(3)"},
      {MariaRow("year(4)", "YES", "2001", "2001"), myftYear, 4, 0, true, 0, "YEAR",
       "`c` YEAR(4) DEFAULT '2001'"},
      {MariaRow("bit(5)", "YES", "b'101'", "b'101'"), myftBit, 5, 0, true, 0, "BIT",
       "`c` BIT(5) DEFAULT 5"},
      {MariaRow("binary(4)"), myftBinary, 4, 0, true, 0, "BINARY", "`c` BINARY(4) DEFAULT NULL"},
      {MariaRow("varbinary(8)"), myftVarBinary, 8, 0, true, 0, "VARBINARY",
       "`c` VARBINARY(8) DEFAULT NULL"},
      {With(MariaRow("varchar(20)", "YES", "it's \\ x", "'it''s \\\\ x'"), "", "",
            "latin1_german1_ci"),
       myftVarChar, 20, 0, true, 0, "VARCHAR",
       "`c` VARCHAR(20) COLLATE latin1_german1_ci DEFAULT 'it''s \\\\ x'"},
      {With(MariaRow("text", "YES", std::nullopt, "NULL"), "", "", "utf8mb4_general_ci"), myftText,
       0, 0, false, 0, "TEXT", "`c` TEXT COLLATE utf8mb4_general_ci"},
      {With(MariaRow("mediumtext", "NO"), "", "", "latin1_swedish_ci"), myftMediumText, 0, 0, false,
       FlagSet({myffNotNull}), "MEDIUMTEXT", "`c` MEDIUMTEXT COLLATE latin1_swedish_ci NOT NULL"},
      {MariaRow("mediumblob"), myftMediumBlob, 0, 0, false, 0, "MEDIUMBLOB", "`c` MEDIUMBLOB"},
      // JSON: a long text with its validity check.
      {With(MariaRow("longtext", "YES", std::nullopt, "NULL"), "", "", "utf8mb4_bin", "",
            "json_valid(`c`)"),
       myftLongText, 0, 0, false, 0, "LONGTEXT",
       "`c` LONGTEXT COLLATE utf8mb4_bin CHECK (json_valid(`c`))"},
      {MariaRow("uuid", "YES", std::nullopt, "NULL"), myftUnknown, 0, 0, false, 0, "UUID",
       "`c` uuid"},
      {MariaRow("inet6", "NO", "::1", "'::1'"), myftUnknown, 0, 0, false, FlagSet({myffNotNull}),
       "INET6", "`c` inet6 NOT NULL DEFAULT '::1'"},
      {MariaRow("inet4"), myftUnknown, 0, 0, false, 0, "INET4", "`c` inet4"},
      {MariaRow("vector(3)"), myftUnknown, 3, 0, true, 0, "VECTOR", "`c` vector(3)"},
      {MariaRow("point"), myftGeometry, 0, 0, false, 0, "POINT", "`c` POINT DEFAULT NULL"},
      {MariaRow("multipolygon", "NO"), myftGeometry, 0, 0, false, FlagSet({myffNotNull}),
       "MULTIPOLYGON", "`c` MULTIPOLYGON NOT NULL"},
      {MariaRow("geometrycollection"), myftGeometry, 0, 0, false, 0, "GEOMETRYCOLLECTION",
       "`c` GEOMETRYCOLLECTION DEFAULT NULL"},
      {MariaRow("geometry"), myftGeometry, 0, 0, false, 0, "GEOMETRY", "`c` GEOMETRY DEFAULT NULL"},
      {With(MariaRow("int(11)"), "", "VIRTUAL GENERATED, INVISIBLE", "", "`a` + 2"), myftInteger,
       11, 0, true, 0, "INTEGER",
       "`c` INTEGER(11) GENERATED ALWAYS AS (`a` + 2) VIRTUAL INVISIBLE"},
      {With(MariaRow("varchar(30)"), "", "STORED GENERATED", "utf8mb4_general_ci",
            "concat(`a`,'x\\'y')"),
       myftVarChar, 30, 0, true, 0, "VARCHAR",
       "`c` VARCHAR(30) COLLATE utf8mb4_general_ci GENERATED ALWAYS AS (concat(`a`,'x''y')) "
       "STORED"},
      {With(MariaRow("timestamp(6)", "NO"), "", "STORED GENERATED", "", "ROW START"), myftTimestamp,
       6, 0, true, FlagSet({myffNotNull}), "TIMESTAMP",
       "`c` TIMESTAMP(6) GENERATED ALWAYS AS ROW START"},
      {With(MariaRow("int(11)", "YES", "3", "3"), "", "INVISIBLE"), myftInteger, 11, 0, true, 0,
       "INTEGER", "`c` INTEGER(11) DEFAULT '3' INVISIBLE"},
  };
  for (const TypeCase& c : cases) {
    // Names the type and extra text in a failure message, since all cases share the checks below.
    SCOPED_TRACE(c.row.Type + " / " + c.row.Extra);
    TMyField* field = Column(c.row);
    // The server's text is kept as it came, next to the attributes taken from it.
    EXPECT_EQ(field->TypeText(), c.row.Type);
    EXPECT_EQ(field->FieldType(), c.type);
    EXPECT_EQ(field->Size(), c.size);
    EXPECT_EQ(field->Precision(), c.precision);
    EXPECT_EQ(field->UseDimension(), c.use_dimension);
    EXPECT_EQ(field->Flags(), c.flags);
    // Geometry types share the field type myftGeometry, so only the name still tells a POINT from
    // a MULTIPOLYGON.
    EXPECT_EQ(field->GetTypeName(), c.type_name);
    EXPECT_EQ(field->GetCreateSQL(), c.definition);
  }
}

TEST_F(MyFieldText, ValueListsKeepTheirItemsWhole) {
  // The C++ literal holds e\\f with two backslashes, the escaped form of a single one. A comma and
  // a doubled quote inside the items would break a plain split at commas or quotes.
  TMyField* field = Column(MariaRow("enum('a''b','c,d','e\\\\f') unsigned"));
  // Keeps brackets, quotes and escapes as the server wrote them and ends at the closing bracket,
  // before the word unsigned.
  EXPECT_EQ(field->Values(), "('a''b','c,d','e\\\\f')");
  // Here the items are unescaped: a''b becomes a'b, and c,d stays one item.
  EXPECT_EQ(field->ValueList(), (std::vector<std::string>{"a'b", "c,d", "e\\f"}));
  // Joins the bare items with commas, so c,d can no longer be told from two items. Code that needs
  // the exact items has to use ValueList.
  EXPECT_EQ(field->PureValues(), "a'b,c,d,e\\f");
  EXPECT_TRUE(field->HasFlag(myffUnsigned));  // the word after the list counts

  field = Column(MariaRow("enum('a','b')"));
  EXPECT_EQ(field->PureValues(), "a,b");
}

TEST_F(MyFieldText, GeneratedAndInvisibleColumnsAreReadAsSuch) {
  // Extra carries two facts in one text, separated by a comma, and both have to be picked up.
  // Being read-only follows from being generated, not from being invisible.
  TMyField* virtual_column =
      Column(With(MariaRow("int(11)"), "", "VIRTUAL GENERATED, INVISIBLE", "", "`a` + 2"));
  EXPECT_TRUE(virtual_column->IsGenerated());
  EXPECT_TRUE(virtual_column->GetReadOnly());
  EXPECT_TRUE(virtual_column->Invisible());
  EXPECT_EQ(virtual_column->GeneratedKind(), mygkVirtual);
  EXPECT_EQ(virtual_column->GenerationExpression(), "`a` + 2");

  TMyField* stored = Column(With(MariaRow("int(11)"), "", "STORED GENERATED", "", "`a` + 1"));
  EXPECT_EQ(stored->GeneratedKind(), mygkStored);
  EXPECT_FALSE(stored->Invisible());

  // The Extra text is the same as for an ordinary stored column. Only the expression ROW END marks
  // it as the end of a system versioning period.
  TMyField* period_end =
      Column(With(MariaRow("timestamp(6)", "NO"), "", "STORED GENERATED", "", "ROW END"));
  EXPECT_EQ(period_end->GeneratedKind(), mygkRowEnd);
  EXPECT_TRUE(period_end->GetReadOnly());

  // INVISIBLE alone makes a column neither generated nor read-only: rows can still be given a
  // value for it.
  TMyField* plain = Column(With(MariaRow("int(11)", "YES", "3", "3"), "", "INVISIBLE"));
  EXPECT_FALSE(plain->IsGenerated());
  EXPECT_FALSE(plain->GetReadOnly());
  EXPECT_TRUE(plain->Invisible());
}

// ---- defaults and comments ---------------------------------------------------------------------

struct DefaultCase {
  std::string type;
  // The same text for a literal and for an expression: uuid() here may be a function call or six
  // characters of text.
  std::optional<std::string> show_default;
  // Quotes settle the question: 'uuid()' is text, uuid() is a call. nullopt stands for SQL NULL,
  // the string NULL for a NULL default.
  std::optional<std::string> info_default;
  std::string value;  // DefaultValue
  // Numbers come without quotes too but are no expressions: 1.50 is a literal and is written back
  // as '1.50'.
  bool expression;
  std::string clause;  // the definition after "`c` TYPE"
};

TEST_F(MyFieldText, DefaultsAreLiteralsOrTheServersExpressions) {
  // An empty default has the value '', so a default of two real quote characters must keep its
  // quoted form to stay different from it. For varbinary the information schema shows a question
  // mark for the byte FF, so the value has to come from the SHOW row. The 64 one bits give
  // 18446744073709551615, which needs the full unsigned 64-bit range.
  const std::vector<DefaultCase> cases = {
      {"varchar(10)", "uuid()", "'uuid()'", "uuid()", false, " DEFAULT 'uuid()'"},
      {"char(36)", "uuid()", "uuid()", "uuid()", true, " DEFAULT uuid()"},
      {"int(11)", "(1 + 1)", "(1 + 1)", "(1 + 1)", true, " DEFAULT (1 + 1)"},
      {"varchar(30)", "current_timestamp()", "'current_timestamp()'", "current_timestamp()", false,
       " DEFAULT 'current_timestamp()'"},
      {"datetime", "current_timestamp()", "current_timestamp()", "current_timestamp()", true,
       " DEFAULT current_timestamp()"},
      {"varchar(10)", "NULL", "'NULL'", "NULL", false, " DEFAULT 'NULL'"},
      {"varchar(10)", std::nullopt, "NULL", std::string(kMyNullDefault), false, " DEFAULT NULL"},
      {"varchar(10)", "", "''", "''", false, " DEFAULT ''"},
      // The value '' itself keeps its quoted form; it is no empty default.
      {"varchar(10)", "''", "''''''", "''''''", true, " DEFAULT ''''''"},
      {"varchar(10)", "a\nb", "'a\\nb'", "a\nb", false, " DEFAULT 'a\\nb'"},
      {"varchar(10)", "concat('a','x\\'y')", "concat('a','x\\'y')", "concat('a','x\\'y')", true,
       " DEFAULT concat('a','x''y')"},
      // BLOB and TEXT defaults come quoted in the SHOW row as well.
      {"text", "'txt\\'q'", "'txt\\'q'", "txt'q", false, " DEFAULT 'txt''q'"},
      {"blob", "'bl'", "'bl'", "bl", false, " DEFAULT 'bl'"},
      {"decimal(10,2)", "1.50", "1.50", "1.50", false, " DEFAULT '1.50'"},
      {"double", "-10000000000", "-10000000000", "-10000000000", false, " DEFAULT '-10000000000'"},
      {"bit(64)", "b'1111111111111111111111111111111111111111111111111111111111111111'",
       "b'1111111111111111111111111111111111111111111111111111111111111111'",
       "18446744073709551615", false, " DEFAULT 18446744073709551615"},
      {"varbinary(4)", std::string("\xFF\0", 2), "'?\\0'", std::string("\xFF\0", 2), false,
       " DEFAULT 0xFF00"},
  };
  for (const DefaultCase& c : cases) {
    SCOPED_TRACE(c.type + " " + c.info_default.value_or("<null>"));
    TMyField* field = Column(MariaRow(c.type, "YES", c.show_default, c.info_default));
    EXPECT_EQ(field->DefaultValue(), c.value);
    EXPECT_EQ(field->DefaultIsExpression(), c.expression);
    const std::string definition = field->GetCreateSQL();
    // The type name without its dimension, so the same prefix fits varchar(10) and datetime alike.
    const std::string head = "`c` " + field->GetTypeName();
    ASSERT_EQ(definition.substr(0, head.size()), head) << definition;
    const std::size_t clause = definition.find(" DEFAULT");
    // These rows have no comment, key or other attribute after the default, so the clause runs to
    // the end of the definition. Without a clause the position is npos, and substr would throw,
    // hence the empty string.
    EXPECT_EQ(clause == std::string::npos ? std::string() : definition.substr(clause), c.clause);
  }
}

// Text that comes in through the setters has to end up inside one SQL literal, whatever quotes,
// backslashes or semicolons it contains.
TEST_F(MyFieldText, ValuesSetByHandNeverLeaveTheirLiteral) {
  TMyField* field = Column(MariaRow("varchar(40)"));
  field->SetDefaultValue("x' OR '1\\");
  EXPECT_EQ(field->GetCreateSQL(), "`c` VARCHAR(40) DEFAULT 'x'' OR ''1\\\\'");
  // An "expression" that would end the statement is written as a literal.
  field->SetDefaultExpression("1); DROP TABLE t; --");
  EXPECT_EQ(field->GetCreateSQL(), "`c` VARCHAR(40) DEFAULT '1); DROP TABLE t; --'");
  // A lone quote would leave a string open that swallows the rest of the statement, so this too is
  // written as a literal: the quote doubled, between two more.
  field->SetDefaultExpression("'a");
  EXPECT_EQ(field->GetCreateSQL(), "`c` VARCHAR(40) DEFAULT '''a'");
  // Setting a value takes the place of the expression set before it.
  field->SetDefaultValue("a");
  // In comments a single quote is doubled, while a backslash and a double quote get a backslash in
  // front. The UTF-8 bytes pass through unchanged.
  field->SetDescription("c'o\\mm \"x\" \xC3\xBCn");
  EXPECT_EQ(field->GetCreateSQL(),
            "`c` VARCHAR(40) DEFAULT 'a' COMMENT 'c''o\\\\mm \\\"x\\\" \xC3\xBCn'");
  // A timestamp default is written bare only when it is a plain keyword.
  TMyField* stamp = Column(MariaRow("timestamp", "NO"));
  stamp->SetDefaultValue("CURRENT_TIMESTAMP");
  EXPECT_EQ(stamp->GetCreateSQL(), "`c` TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP");
  stamp->SetDefaultValue("2020-01-01 00:00:00");
  EXPECT_EQ(stamp->GetCreateSQL(), "`c` TIMESTAMP NOT NULL DEFAULT '2020-01-01 00:00:00'");
  // Contains a keyword's name but is more than that, so the text as a whole has to be judged.
  // Looking only at its beginning would write the rest bare.
  stamp->SetDefaultValue("TIMESTAMP'; DROP TABLE t");
  EXPECT_EQ(stamp->GetCreateSQL(), "`c` TIMESTAMP NOT NULL DEFAULT 'TIMESTAMP''; DROP TABLE t'");
}

// ---- servers without the information schema's quoting -----------------------------------------

TEST_F(MyFieldText, OlderServersReadTheShowRowAlone) {
  // The SHOW row carries a bit default as raw bytes, here the single byte 5. The explicit length
  // lets such strings hold any byte, a zero included.
  TMyColumnRow row = MariaRow("bit(1)", "YES", std::string("\x05", 1));
  // No information schema row goes with it, so the SHOW text is the only source of the default.
  row.HasInfo = false;
  TMyField* bit = Column(row, 50002);
  EXPECT_EQ(bit->DefaultValue(), "5");
  EXPECT_EQ(bit->GetCreateSQL(), "`c` BIT DEFAULT 5");
  // Only the database's version changes, the field is not read again. From 50003 on the dimension
  // of BIT is written, which shows that the version is consulted at the time of writing.
  db_.ServerVersion = 50003;
  EXPECT_EQ(bit->GetCreateSQL(), "`c` BIT(1) DEFAULT 5");

  row = MariaRow("timestamp", "NO", "CURRENT_TIMESTAMP");
  row.HasInfo = false;
  TMyField* stamp = Column(row, 50100);
  // Without quotes to go by, the keyword in a timestamp column is taken as an expression. The date
  // in the next row is taken as a literal.
  EXPECT_TRUE(stamp->DefaultIsExpression());
  EXPECT_EQ(stamp->GetCreateSQL(), "`c` TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP");
  row.Default = "2001-01-01 00:00:00";
  stamp = Column(row, 50100);
  EXPECT_EQ(stamp->GetCreateSQL(), "`c` TIMESTAMP NOT NULL DEFAULT '2001-01-01 00:00:00'");

  // Attributes of 4.x type texts; before 4.1 neither collation nor comment.
  row = MariaRow("char(10) binary", "YES", "");
  row.HasInfo = false;
  row.Collation = "latin1_bin";
  row.Comment = "note";
  // Version 40020 lies before 4.1, so the collation and comment placed in the row are to be
  // ignored. The word binary after the type becomes a flag and is written back.
  TMyField* old = Column(row, 40020);
  EXPECT_TRUE(old->HasFlag(myffBinary));
  EXPECT_EQ(old->Collation(), "");
  EXPECT_EQ(old->Description(), "");
  EXPECT_EQ(old->GetCreateSQL(), "`c` CHAR(10) BINARY DEFAULT ''");

  // MySQL 8 marks expression defaults in Extra and wants them in parentheses.
  row = MariaRow("double", "YES", "rand()");
  row.HasInfo = false;
  row.Extra = "DEFAULT_GENERATED";
  TMyField* generated_default = Column(row, 80030);
  // The mark in Extra decides here, since the SHOW text rand() alone could also be a string.
  EXPECT_TRUE(generated_default->DefaultIsExpression());
  EXPECT_EQ(generated_default->GetCreateSQL(), "`c` DOUBLE DEFAULT (rand())");
  // Without a MySQL database float columns take neither UNSIGNED nor AUTO_INCREMENT.
  TMyField loose;
  // Belongs to no table, so there is no database whose version or quoting could apply; the name is
  // therefore written without backticks.
  loose.SetName("c");
  loose.ReadColumnRow(MariaRow("float unsigned", "NO"), 0);
  // The flag is kept as it was read but is not admitted, and the definition leaves it out. HasFlag
  // therefore does not tell whether a flag will be written.
  EXPECT_TRUE(loose.HasFlag(myffUnsigned));
  EXPECT_FALSE(loose.IsFlagAdmitted(myffUnsigned));
  EXPECT_EQ(loose.GetCreateSQL(), "c FLOAT NOT NULL");
}

// ---- setters and assignment --------------------------------------------------------------------

TEST_F(MyFieldText, SettersLogChangesAndKeepTheirRules) {
  TMyField* field = Column(MariaRow("varchar(10)", "YES", std::nullopt, "NULL"));
  ASSERT_TRUE(field->HasNullDefault());
  // NOT NULL and a NULL default exclude each other, so setting the flag removes the default. The
  // value becomes empty, meaning no default, instead of the NULL marker.
  field->SetFlags(FlagSet({myffNotNull}));
  EXPECT_EQ(field->DefaultValue(), "");
  EXPECT_TRUE(field->ModifyList().HasKind(mkChanged));

  field->ModifyList().Clear();
  // The collation is empty already, and setting an equal value must leave no entry; otherwise an
  // untouched column would seem changed.
  field->SetCollation("");
  EXPECT_EQ(field->ModifyList().Count(), 0);
  // Changing the type resets the use of the dimension. The 10 of varchar(10) must not turn into
  // datetime(10).
  field->SetFieldType(myftDateTime);
  EXPECT_FALSE(field->UseDimension());
  // An enum cannot be written without its list, so the dimension is switched on along with the
  // type.
  field->SetFieldType(myftEnum);
  EXPECT_TRUE(field->UseDimension());
  EXPECT_TRUE(field->ModifyList().HasKind(mkChanged));

  field->ModifyList().Clear();
  field->SetDescription("x");
  EXPECT_TRUE(field->ModifyList().HasKind(mkChanged));
}

TEST_F(MyFieldText, AssignCopiesEveryColumnAttribute) {
  // Each attribute checked below differs from that of a new field, so one that Assign forgets
  // shows up.
  TMyColumnRow row = With(MariaRow("varchar(30)"), "", "STORED GENERATED, INVISIBLE", "utf8mb4_bin",
                          "concat(`a`,'x')", "json_valid(`c`)");
  row.Comment = "note";
  TMyField* source = Column(row);
  TMyField copy;
  copy.Assign(*source);
  EXPECT_EQ(copy.GetName(), "c");
  EXPECT_EQ(copy.TypeText(), "varchar(30)");
  EXPECT_EQ(copy.FieldType(), myftVarChar);
  EXPECT_EQ(copy.Size(), 30);
  EXPECT_EQ(copy.Collation(), "utf8mb4_bin");
  EXPECT_EQ(copy.Description(), "note");
  EXPECT_EQ(copy.GeneratedKind(), mygkStored);
  EXPECT_EQ(copy.GenerationExpression(), "concat(`a`,'x')");
  EXPECT_TRUE(copy.Invisible());
  EXPECT_EQ(copy.CheckClause(), "json_valid(`c`)");

  // Assigned over the same copy, which was a generated column until now. Assign has to clear the
  // old state as well as bring in the new: the expression default arrives and the generated kind
  // goes.
  TMyField* expression = Column(MariaRow("datetime", "YES", "now()", "current_timestamp()"));
  copy.Assign(*expression);
  EXPECT_TRUE(copy.DefaultIsExpression());
  EXPECT_FALSE(copy.IsGenerated());
}

// ---- change scripts ----------------------------------------------------------------------------

TEST_F(MyFieldText, ChangeScriptsFollowTheLog) {
  TMyField* a = Column(MariaRow("int(11)", "NO"));
  a->SetName("a");
  TMyField* b = Column(MariaRow("int(11)", "NO"));
  b->SetName("b");
  // Forgets the renaming from c, so a and b count as the names on the server.
  a->ModifyList().Clear();
  b->ModifyList().Clear();
  // With an empty log the column is treated as existing and its full present definition is written
  // with MODIFY COLUMN.
  EXPECT_EQ(b->GetApplySQL(), "ALTER TABLE `t x` MODIFY COLUMN `b` INTEGER(11) NOT NULL;");

  b->SetName("b'2");
  b->SetFieldType(myftBigInt);
  // A new name needs CHANGE COLUMN, which takes the old name first. The size of 11 survives the
  // change of type.
  EXPECT_EQ(b->GetApplySQL(), "ALTER TABLE `t x` CHANGE COLUMN `b` `b'2` BIGINT(11) NOT NULL;");

  // New columns go to their place.
  TMyFields& fields = table_->Fields();
  // Unlike the logs of a and b, those of the three new columns are not cleared, and they produce
  // ADD COLUMN. After the inserts the order is f, a, m, b, l.
  TMyField* first = fields.InsertItem(0);
  first->SetName("f");
  first->SetFieldType(myftInteger);
  TMyField* middle = fields.InsertItem(2);
  middle->SetName("m");
  middle->SetFieldType(myftInteger);
  TMyField* last = fields.AddItem();
  last->SetName("l");
  last->SetFieldType(myftInteger);
  // INTEGER(0) comes from the size, which was never set.
  EXPECT_EQ(first->GetApplySQL(),
            "ALTER TABLE `t x` ADD COLUMN `f` INTEGER(0) DEFAULT NULL FIRST;");
  // The place is given by the column before it in the list, here a at index 1. A column at the
  // very end needs no place, since ADD COLUMN appends.
  EXPECT_EQ(middle->GetApplySQL(),
            "ALTER TABLE `t x` ADD COLUMN `m` INTEGER(0) DEFAULT NULL AFTER `a`;");
  EXPECT_EQ(last->GetApplySQL(), "ALTER TABLE `t x` ADD COLUMN `l` INTEGER(0) DEFAULT NULL;");

  // A drop gives the table the column's drop statement.
  table_->ModifyList().Clear();
  // The index is taken before the item goes, and a is not used again after this. The statement is
  // kept in the table's log because the column can no longer keep it.
  fields.DeleteItem(a->Index(), true);
  ASSERT_TRUE(table_->ModifyList().HasKind(mkChildDropped));
  EXPECT_EQ(table_->ModifyList().Items(table_->ModifyList().IndexOfKind(mkChildDropped))->Text(),
            "ALTER TABLE `t x` DROP COLUMN `a`;");

  // Without a table nothing is written.
  TMyField loose;
  loose.SetName("x");
  // ALTER TABLE needs a table name, so the result is an empty text rather than half a statement.
  EXPECT_EQ(loose.GetApplySQL(), "");
}

}  // namespace
}  // namespace dv
