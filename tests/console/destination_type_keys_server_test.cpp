// Whole console runs on key columns whose destination column is of another type or size than
// the origin's, so that the server holds an origin key otherwise than the origin reads it (a
// DATE as a DATETIME at midnight, fractions of seconds cut, bytes padded to a BINARY's length,
// a DECIMAL rounded to fewer digits, a DOUBLE as a FLOAT, a text as an INET6 address or an
// integer, a number as a YEAR, a VARCHAR without its trailing blanks in a CHAR). Each target
// table has a child table whose foreign key cascades deletes, so that a row deleted and inserted
// again loses its children. A key the destination holds equal pairs with its row: only the other
// columns are updated, a second run has nothing to do. Two origin keys the destination holds as
// one are refused by name before anything runs; the target and its children stay as they were,
// while the plain pair beside it is synchronized. Directly and through the HTTP tunnel.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dataaccess/sql/mysql_literals.h"
#include "tests/console/console_fixture.h"
#include "tests/console/console_template.h"
#include "tests/console/run_databases.h"
#include "tests/metadata/my_test_database.h"
#include "tests/support/exchange_counting_relay.h"
#include "tests/support/private_server.h"
#include "tests/support/private_tunnel_server.h"

namespace dv {
namespace {

using test::ConsoleFolder;
using test::ConsoleTemplate;
using test::PlainSession;
using test::RunConsole;

struct TypedKeyCase {
  const char* name;
  std::string source_columns;  // of table p: key column k (after a with two keys) and c
  std::string target_columns;
  std::string keys;  // "k" or "a, k"
  std::string source_rows;
  std::string target_rows;
  // The target's rows after the run (VALUES of its own columns); empty: as they were (refused).
  std::string expected_rows;
  long long statements = 0;  // run on p
  std::string refusal;       // the error the run ends with; empty: it synchronizes p
  bool ignore_case = false;  // the template's IgnoreCase
  // The child's foreign key follows updates of the key too (ON UPDATE CASCADE): a key whose
  // spelling the script writes keeps its children, which then hold the new spelling.
  bool children_follow_key = false;
  // Keys of one type: the pair is merged, never hashed (the console shows no hashing of p).
  bool merged = false;
  // The pair's table (on both sides); "{t}" in the refusal stands for the target's database,
  // "{u}" for the run's user.
  std::string table = "p";
  // Global settings of the server the case runs on ("sql_mode = '...'"): a server of the suite's
  // own, with a tunnel script of its own; empty: the suite's shared server. Rows given as
  // "SELECT ..." instead of a list of values are the rows that statement reads.
  std::string server_settings;
  // The run's user may not create temporary tables (a user of its own, with the privileges of
  // reading the source and writing the target only).
  bool without_temporary_tables = false;
  // Each target row has a child whose foreign key cascades deletes.
  bool children = true;
};

void PrintTo(const TypedKeyCase& c, std::ostream* out) {
  *out << c.name;
}

const std::vector<TypedKeyCase>& TypedKeyCases() {
  static const std::vector<TypedKeyCase> cases = {
      // Keys the destination holds equal: one UPDATE of the other column, nothing else.
      {"DateIntoDateTime", "k DATE PRIMARY KEY, c INT", "k DATETIME PRIMARY KEY, c INT", "k",
       "('2024-01-01',1),('2024-01-02',5)", "('2024-01-01 00:00:00',1),('2024-01-02',2)",
       "('2024-01-01',1),('2024-01-02',5)", 1, ""},
      {"FractionCut", "k DATETIME(6) PRIMARY KEY, c INT", "k DATETIME PRIMARY KEY, c INT", "k",
       "('2024-01-01 10:00:00.4',1),('2024-01-01 11:00:00.9',5)",
       "('2024-01-01 10:00:00',1),('2024-01-01 11:00:00',2)",
       "('2024-01-01 10:00:00',1),('2024-01-01 11:00:00',5)", 1, ""},
      {"BytesIntoBinary", "k VARBINARY(8) PRIMARY KEY, c INT", "k BINARY(8) PRIMARY KEY, c INT",
       "k", "('ab',1),('cd',5)", "('ab',1),('cd',2)", "('ab',1),('cd',5)", 1, ""},
      {"DecimalOfLessScale", "k DECIMAL(10,4) PRIMARY KEY, c INT",
       "k DECIMAL(10,2) PRIMARY KEY, c INT", "k", "(1.2345,1),(2.5,5)", "(1.23,1),(2.5,2)",
       "(1.23,1),(2.5,5)", 1, ""},
      {"DoubleIntoFloat", "k DOUBLE PRIMARY KEY, c INT", "k FLOAT PRIMARY KEY, c INT", "k",
       "(0.1,1),(2.5,5)", "(0.1,1),(2.5,2)", "(0.1,1),(2.5,5)", 1, ""},
      {"TextIntoInet6", "k VARCHAR(40) PRIMARY KEY, c INT", "k INET6 PRIMARY KEY, c INT", "k",
       "('0:0:0:0:0:0:0:1',1),('2001:db8::5',5)", "('::1',1),('2001:db8::5',2)",
       "('::1',1),('2001:db8::5',5)", 1, ""},
      {"IntIntoYear", "k INT PRIMARY KEY, c INT", "k YEAR PRIMARY KEY, c INT", "k",
       "(24,1),(1999,5)", "(2024,1),(1999,2)", "(2024,1),(1999,5)", 1, ""},
      {"TextIntoInt", "k VARCHAR(5) PRIMARY KEY, c INT", "k INT PRIMARY KEY, c INT", "k",
       "('01',1),('2',5)", "(1,1),(2,2)", "(1,1),(2,5)", 1, ""},
      {"VarcharIntoChar", "k VARCHAR(10) PRIMARY KEY, c INT", "k CHAR(10) PRIMARY KEY, c INT", "k",
       "('b ',1),('c',5)", "('b',1),('c',2)", "('b',1),('c',5)", 1, ""},
      {"CompositeDateIntoDateTime", "a INT, k DATE, c INT, PRIMARY KEY (a, k)",
       "a INT, k DATETIME, c INT, PRIMARY KEY (a, k)", "a, k",
       "(1,'2024-01-01',1),(2,'2024-01-01',5)", "(1,'2024-01-01',1),(2,'2024-01-01',2)",
       "(1,'2024-01-01',1),(2,'2024-01-01',5)", 1, ""},
      // Keys only the destination's server can pair: spellings the comparison's own rules do
      // not read, the destination's own keys as they are, a number the server writes otherwise.
      {"DoublesWrittenWholeIntoFloat", "k DOUBLE PRIMARY KEY, c INT", "k FLOAT PRIMARY KEY, c INT",
       "k", "(100000,1),(2.5,2),(1000000,3),(10000000,4),(1e10,5)",
       "(100000,1),(2.5,9),(1000000,3),(10000000,4),(1e10,5)",
       "(100000,1),(2.5,2),(1000000,3),(10000000,4),(1e10,5)", 1, ""},
      {"IntegersIntoFloat", "k INT PRIMARY KEY, c INT", "k FLOAT PRIMARY KEY, c INT", "k",
       "(100000,1),(1000000,5)", "(100000,1),(1000000,2)", "(100000,1),(1000000,5)", 1, ""},
      {"TextsIntoUuid", "k CHAR(36) PRIMARY KEY, c INT", "k UUID PRIMARY KEY, c INT", "k",
       "('A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11',1),('a0eebc999c0b4ef8bb6d6bb9bd380a12',5)",
       "('a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11',1),('a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a12',2)",
       "('a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11',1),('a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a12',5)", 1,
       ""},
      {"TextsIntoEnum", "k VARCHAR(5) PRIMARY KEY, c INT",
       "k ENUM('a','b','c') PRIMARY KEY, c INT", "k", "('A',1),('c ',5)", "('a',1),('c',2)",
       "('a',1),('c',5)", 1, ""},
      {"TextsIntoSet", "k VARCHAR(10) PRIMARY KEY, c INT", "k SET('a','b') PRIMARY KEY, c INT",
       "k", "('b,a',1),('B',5)", "('a,b',1),('b',2)", "('a,b',1),('b',5)", 1, ""},
      {"CompactTextsIntoDate", "k VARCHAR(12) PRIMARY KEY, c INT", "k DATE PRIMARY KEY, c INT", "k",
       "('20240101',1),('2024/01/02',5),('24-1-3',6),('240105',7),('2024.01.06',8)",
       "('2024-01-01',1),('2024-01-02',2),('2024-01-03',6),('2024-01-05',7),('2024-01-06',8)",
       "('2024-01-01',1),('2024-01-02',5),('2024-01-03',6),('2024-01-05',7),('2024-01-06',8)", 1,
       ""},
      {"CompactTextsIntoDateTime", "k VARCHAR(20) PRIMARY KEY, c INT",
       "k DATETIME PRIMARY KEY, c INT", "k", "('20240102100000',1),('24-01-06 1:2:3',5)",
       "('2024-01-02 10:00:00',1),('2024-01-06 01:02:03',2)",
       "('2024-01-02 10:00:00',1),('2024-01-06 01:02:03',5)", 1, ""},
      {"TextsIntoTime", "k VARCHAR(10) PRIMARY KEY, c INT", "k TIME PRIMARY KEY, c INT", "k",
       "('1 10:00',1),('10',2),('1000',5)", "('34:00:00',1),('00:00:10',2),('00:10:00',3)",
       "('34:00:00',1),('00:00:10',2),('00:10:00',5)", 1, ""},
      {"PaddedTextsIntoNumbers", "k VARCHAR(5) PRIMARY KEY, c INT", "k INT PRIMARY KEY, c INT", "k",
       "(' 7',1),('8',5)", "(7,1),(8,2)", "(7,1),(8,5)", 1, ""},
      {"TextIntoBit", "k VARCHAR(5) PRIMARY KEY, c INT", "k BIT(8) PRIMARY KEY, c INT", "k",
       "('5',1),('6',5)", "(b'00110101',1),(b'00110110',2)", "(b'00110101',1),(b'00110110',5)", 1,
       ""},
      {"TheTargetsOwnTextKeys", "k INT PRIMARY KEY, c INT",
       "k VARCHAR(20) COLLATE utf8mb4_bin PRIMARY KEY, c INT", "k", "(7,1),(8,5)",
       "('7',1),('07',2),('7.0',3),('+7',4),('8',6)", "('7',1),('8',5)", 4, ""},
      {"DecimalIntoText", "k DECIMAL(5,2) PRIMARY KEY, c INT",
       "k VARCHAR(20) COLLATE utf8mb4_bin PRIMARY KEY, c INT", "k", "(1.50,1)", "('1.5',1)",
       "('1.50',1)", 2, ""},
      {"LargeIntegersIntoDouble", "k BIGINT UNSIGNED PRIMARY KEY, c INT",
       "k DOUBLE PRIMARY KEY, c INT", "k", "(18446744073709551615,1),(9007199254740993,2)",
       "(18446744073709551615,1),(9007199254740993,2)",
       "(18446744073709551615,1),(9007199254740993,2)", 0, ""},
      {"YearOfZeroIntoInteger", "k YEAR PRIMARY KEY, c INT", "k INT PRIMARY KEY, c INT", "k",
       "(0000,1),(2024,5)", "(0,1),(2024,2)", "(0,1),(2024,5)", 1, ""},
      {"AddressIntoTextIgnoringCase", "k INET6 PRIMARY KEY, c INT",
       "k VARCHAR(40) PRIMARY KEY, c INT", "k", "('2001:db8::a16f:6bac',1),('::5',5)",
       "('2001:db8::a16f:6bac',1),('::5',2)", "('2001:db8::a16f:6bac',1),('::5',5)", 1, "", true},
      // Types of other texts that hold every origin key as the same value: keys of one type,
      // merged.
      {"IntIntoBigintMerged", "k INT PRIMARY KEY, c INT", "k BIGINT PRIMARY KEY, c INT", "k",
       "(-3,1),(1,1),(2,5)", "(1,1),(2,2),(4,4)", "(-3,1),(1,1),(2,5)", 3, "", false, false, true},
      {"UnsignedIntIntoBigintMerged", "k INT UNSIGNED PRIMARY KEY, c INT",
       "k BIGINT PRIMARY KEY, c INT", "k", "(2,5),(4294967295,1)", "(2,2),(4294967295,1)",
       "(2,5),(4294967295,1)", 1, "", false, false, true},
      {"DecimalOfMoreDigitsMerged", "k DECIMAL(10,2) PRIMARY KEY, c INT",
       "k DECIMAL(14,2) PRIMARY KEY, c INT", "k", "(1.25,1),(99999999.99,5)",
       "(1.25,1),(99999999.99,2)", "(1.25,1),(99999999.99,5)", 1, "", false, false, true},
      {"LongerVarcharMerged", "k VARCHAR(10) COLLATE utf8mb4_general_ci PRIMARY KEY, c INT",
       "k VARCHAR(20) COLLATE utf8mb4_general_ci PRIMARY KEY, c INT", "k", "('a',1),('B',5)",
       "('a',1),('B',2)", "('a',1),('B',5)", 1, "", false, false, true},
      {"LongerCharMerged", "k CHAR(5) COLLATE utf8mb4_nopad_bin PRIMARY KEY, c INT",
       "k CHAR(10) COLLATE utf8mb4_nopad_bin PRIMARY KEY, c INT", "k", "('a',1),('a\t',2),('b',5)",
       "('a',1),('a\t',2),('b',2)", "('a',1),('a\t',2),('b',5)", 1, "", false, false, true},
      // A double is held as the server converts a double: half to even (2.5 into 2), not as
      // the decimal 2.5 (3).
      {"DoubleOfAHalfIntoUnsignedBigint", "k DOUBLE PRIMARY KEY, c INT",
       "k BIGINT UNSIGNED PRIMARY KEY, c INT", "k", "(2.5,5),(7,1)", "(2,1),(7,1)", "(2,5),(7,1)",
       1, ""},
      {"DoublesOfHalvesIntoInt", "k DOUBLE PRIMARY KEY, c INT", "k INT PRIMARY KEY, c INT", "k",
       "(0.5,1),(3.5,5),(-2.5,6)", "(0,1),(4,2),(-2,6)", "(0,1),(4,5),(-2,6)", 1, ""},
      {"DoublesOneInteger", "k DOUBLE PRIMARY KEY, c INT", "k BIGINT UNSIGNED PRIMARY KEY, c INT",
       "k", "(2.25,1),(2.5,2)", "(2,1),(9,3)", "", 0,
       "table `p`: keys 2.25 and 2.5 of the source are one key in the target's column type "
       "bigint(20) unsigned"},
      // A key spelling a text destination can store is a difference, written by an UPDATE.
      {"EnumSpellingIntoText", "k ENUM('A','B') PRIMARY KEY, c INT",
       "k VARCHAR(10) COLLATE utf8mb4_general_ci PRIMARY KEY, c INT", "k", "('A',1),('B',5)",
       "('a',1),('B',2)", "('A',1),('B',5)", 2, "", false, true},
      {"UuidSpellingIntoText", "k UUID PRIMARY KEY, c INT",
       "k CHAR(36) COLLATE utf8mb4_general_ci PRIMARY KEY, c INT", "k",
       "('a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11',1)", "('A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11',1)",
       "('a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11',1)", 1, "", false, true},
      {"IntegerSpellingIntoText", "k INT PRIMARY KEY, c INT",
       "k VARCHAR(10) COLLATE utf8mb4_general_ci PRIMARY KEY, c INT", "k", "(7,1),(8,5)",
       "('7 ',1),('8',2)", "('7',1),('8',5)", 2, "", false, true},
      // With IgnoreCase, keys apart but for their case are one for every destination type, and
      // the refusal says why.
      {"CaseIgnoredKeysIntoBit", "k VARCHAR(2) COLLATE utf8mb4_bin PRIMARY KEY, c INT",
       "k BIT(16) PRIMARY KEY, c INT", "k", "('A',1),('a',2)", "('A',1),('a',2)", "", 0,
       "table `p`: keys 'A' and 'a' of the source are one key only because case is ignored "
       "(IgnoreCase)",
       true},
      {"CaseIgnoredKeysIntoVarbinary", "k VARCHAR(2) COLLATE utf8mb4_bin PRIMARY KEY, c INT",
       "k VARBINARY(4) PRIMARY KEY, c INT", "k", "('A',1),('a',2)", "('A',1),('a',2)", "", 0,
       "table `p`: keys 'A' and 'a' of the source are one key only because case is ignored "
       "(IgnoreCase)",
       true},
      {"CaseIgnoredKeysIntoChar", "k VARCHAR(2) COLLATE utf8mb4_bin PRIMARY KEY, c INT",
       "k CHAR(5) COLLATE utf8mb4_bin PRIMARY KEY, c INT", "k", "('A',1),('a',2)",
       "('A',1),('a',2)", "", 0,
       "table `p`: keys 'A' and 'a' of the source are one key only because case is ignored "
       "(IgnoreCase)",
       true},
      // Two origin keys the destination holds as one: refused by name.
      {"FractionsCutToOne", "k DATETIME(6) PRIMARY KEY, c INT", "k DATETIME PRIMARY KEY, c INT",
       "k", "('2024-01-01 10:00:00.1',1),('2024-01-01 10:00:00.2',2)",
       "('2024-01-01 10:00:00',1),('2024-01-01 12:00:00',3)", "", 0,
       "table `p`: keys '2024-01-01 10:00:00.100000' and '2024-01-01 10:00:00.200000' of the "
       "source are one key in the target's column type datetime"},
      {"BytesPaddedToOne", "k VARBINARY(8) PRIMARY KEY, c INT", "k BINARY(8) PRIMARY KEY, c INT",
       "k", "('ab',1),(X'616200',2)", "('ab',1),('zz',3)", "", 0,
       "table `p`: keys X'6162' and X'616200' of the source are one key in the target's column "
       "type binary(8)"},
      {"DecimalsRoundedToOne", "k DECIMAL(10,4) PRIMARY KEY, c INT",
       "k DECIMAL(10,2) PRIMARY KEY, c INT", "k", "(1.2345,1),(1.2349,2)", "(1.23,1),(9,3)", "", 0,
       "table `p`: keys 1.2345 and 1.2349 of the source are one key in the target's column type "
       "decimal(10,2)"},
      {"DoublesOneFloat", "k DOUBLE PRIMARY KEY, c INT", "k FLOAT PRIMARY KEY, c INT", "k",
       "(0.1,1),(0.100000001,2)", "(0.1,1),(9,3)", "", 0,
       "table `p`: keys 0.1 and 0.100000001 of the source are one key in the target's column type "
       "float"},
      {"TextsOneInteger", "k VARCHAR(5) PRIMARY KEY, c INT", "k INT PRIMARY KEY, c INT", "k",
       "('01',1),('001',2)", "(1,1),(9,3)", "", 0,
       "table `p`: keys '001' and '01' of the source are one key in the target's column type "
       "int(11)"},
      {"TextsOneDateTime", "k VARCHAR(20) PRIMARY KEY, c INT", "k DATETIME PRIMARY KEY, c INT", "k",
       "('2024-1-2 10:00',1),('2024-01-02 10:00',2)", "('2024-01-02 10:00:00',1)", "", 0,
       "table `p`: keys '2024-01-02 10:00' and '2024-1-2 10:00' of the source are one key in the "
       "target's column type datetime"},
      {"TextsOneInet6", "k VARCHAR(40) PRIMARY KEY, c INT", "k INET6 PRIMARY KEY, c INT", "k",
       "('0::1',1),('0:0:0:0:0:0:0:1',2)", "('::1',1),('::2',3)", "", 0,
       "table `p`: keys '0:0:0:0:0:0:0:1' and '0::1' of the source are one key in the target's "
       "column type inet6"},
      {"CompositeFractionsCutToOne", "a INT, k DATETIME(6), c INT, PRIMARY KEY (a, k)",
       "a INT, k DATETIME, c INT, PRIMARY KEY (a, k)", "a, k",
       "(1,'2024-01-01 10:00:00.1',1),(1,'2024-01-01 10:00:00.2',2),(2,'2024-01-01 10:00:00',5)",
       "(1,'2024-01-01 10:00:00',1),(2,'2024-01-01 10:00:00',3)", "", 0,
       "table `p`: keys (1, '2024-01-01 10:00:00.100000') and (1, '2024-01-01 10:00:00.200000') "
       "of the source are one key in the target's column type datetime"},
      {"TextsOneEnumMember", "k VARCHAR(5) COLLATE utf8mb4_bin PRIMARY KEY, c INT",
       "k ENUM('a','b') PRIMARY KEY, c INT", "k", "('A',1),('a',2)", "('b',3)", "", 0,
       "table `p`: keys 'A' and 'a' of the source are one key in the target's column type "
       "enum('a','b')"},
      {"TextsOneSet", "k VARCHAR(10) PRIMARY KEY, c INT", "k SET('a','b') PRIMARY KEY, c INT", "k",
       "('a,b',1),('b,a',2)", "('a',3)", "", 0,
       "table `p`: keys 'a,b' and 'b,a' of the source are one key in the target's column type "
       "set('a','b')"},
      {"TextsOneTime", "k VARCHAR(10) PRIMARY KEY, c INT", "k TIME PRIMARY KEY, c INT", "k",
       "('00:00:10',1),('10',2)", "('00:00:11',3)", "", 0,
       "table `p`: keys '00:00:10' and '10' of the source are one key in the target's column type "
       "time"},
      {"BytesOneChar", "k VARBINARY(10) PRIMARY KEY, c INT", "k CHAR(10) PRIMARY KEY, c INT", "k",
       "('b',1),('b ',2)", "('c',3)", "", 0,
       "table `p`: keys X'62' and X'6220' of the source are one key in the target's column type "
       "char(10)"},
      {"TextsOneDateOneOfThemPaired", "k VARCHAR(12) PRIMARY KEY, c INT",
       "k DATE PRIMARY KEY, c INT", "k", "('2024-01-02',1),('2024/01/02',2)", "('2024-01-02',3)",
       "", 0,
       "table `p`: keys '2024-01-02' and '2024/01/02' of the source are one key in the target's "
       "column type date"},
      // A target whose key is not unique: the source's row pairs with one of its rows, the
      // other row of that key is deleted.
      {.name = "OneTargetRowOfAKeyThatIsNotUnique",
       .source_columns = "k VARCHAR(10) PRIMARY KEY, c INT",
       .target_columns = "k INT, c INT, KEY (k)",
       .keys = "k",
       .source_rows = "(' 7',1),('8',2)",
       .target_rows = "(7,1),(7,1),(8,2)",
       .expected_rows = "(7,1),(8,2)",
       .statements = 1,
       .children = false},
      // Two source keys one in a UNIQUE key of nullable columns (NULLs are no key).
      {.name = "TextsOneDateInANullableUniqueKey",
       .source_columns = "a INT, k VARCHAR(12) UNIQUE, c INT",
       .target_columns = "a INT, k DATE UNIQUE, c INT",
       .keys = "k",
       .source_rows = "(1,'2024/01/02',1),(2,'2024-01-02',1),(3,NULL,1)",
       .target_rows = "(1,'2024-01-02',1),(3,NULL,1)",
       .refusal = "table `p`: keys '2024-01-02' and '2024/01/02' of the source are one key in the "
                  "target's column type date"},
      {.name = "TextsOneInANullableUniqueKeysCollation",
       .source_columns = "a INT, k VARCHAR(12) COLLATE utf8mb4_bin UNIQUE, c INT",
       .target_columns = "a INT, k VARCHAR(12) COLLATE utf8mb4_general_ci UNIQUE, c INT",
       .keys = "k",
       .source_rows = "(1,'A',1),(2,'a',1),(3,NULL,1)",
       .target_rows = "(1,'a',1),(3,NULL,1)",
       .refusal = "table `p`: keys 'A' and 'a' of the source are one key in the target's "
                  "collation utf8mb4_general_ci"},
      // A key the target's server does not take as it is: refused by name in its words about
      // the table's column, strict or not.
      {.name = "ImpossibleDateRefusedByAStrictTarget",
       .source_columns = "k VARCHAR(12) PRIMARY KEY, c INT",
       .target_columns = "k DATE PRIMARY KEY, c INT",
       .keys = "k",
       .source_rows = "('2024-01-01',1),('2024-02-30',2)",
       .target_rows = "('2024-01-01',1)",
       .refusal = "table `p`: the target's server does not take the source's key '2024-02-30' as "
                  "it is: Incorrect date value: '2024-02-30' for column `{t}`.`p`.`k`"},
      {.name = "TextIntoIntegerOfALenientTarget",
       .source_columns = "k VARCHAR(10) PRIMARY KEY, c INT",
       .target_columns = "k INT PRIMARY KEY, c INT",
       .keys = "k",
       .source_rows = "('abc',5),('1',1)",
       .target_rows = "(0,9),(1,1)",
       .refusal = "table `p`: the target's server does not take the source's key 'abc' as it "
                  "is: Warning 1366: Incorrect integer value: 'abc' for column `{t}`.`p`.`k`",
       .server_settings = "sql_mode = 'NO_ENGINE_SUBSTITUTION'"},
      {.name = "DoubleBeyondFloatOfALenientTarget",
       .source_columns = "k DOUBLE PRIMARY KEY, c INT",
       .target_columns = "k FLOAT PRIMARY KEY, c INT",
       .keys = "k",
       .source_rows = "(2e40,5),(1,1)",
       .target_rows = "(3.40282e38,9),(1,1)",
       .refusal = "table `p`: the target's server does not take the source's key 2e40 as it is: "
                  "Warning 1264: Out of range value for column 'k'",
       .server_settings = "sql_mode = 'NO_ENGINE_SUBSTITUTION'"},
      {.name = "LongTextIntoShortOfALenientTarget",
       .source_columns = "k VARCHAR(300) PRIMARY KEY, c INT",
       .target_columns = "k VARCHAR(10) PRIMARY KEY, c INT",
       .keys = "k",
       .source_rows = "(REPEAT('x', 300),5),('a',1)",
       .target_rows = "('xxxxxxxxxx',9),('a',1)",
       .refusal = "table `p`: the target's server does not take the source's key '" +
                  std::string(199, 'x') + "... as it is: Warning 1265: Data truncated for "
                  "column 'k'",
       .server_settings = "sql_mode = 'NO_ENGINE_SUBSTITUTION'"},
      // A table, and a key column, named as the question's own would be.
      {.name = "TableNamedLikeTheQuestionsOwn",
       .source_columns = "k VARCHAR(12) PRIMARY KEY, c INT",
       .target_columns = "k DATE PRIMARY KEY, c INT",
       .keys = "k",
       .source_rows = "('2024/01/09',1),('2024/01/03',3),('2024-01-02',5)",
       .target_rows = "('2024-01-09',1),('2024-01-02',2)",
       .expected_rows = "('2024-01-09',1),('2024-01-03',3),('2024-01-02',5)",
       .statements = 2,
       .table = "dv_held_keys"},
      {.name = "KeyColumnNamedLikeTheQuestionsOwn",
       .source_columns = "dv_k0 VARCHAR(12) PRIMARY KEY, c INT",
       .target_columns = "dv_k0 DATE PRIMARY KEY, c INT",
       .keys = "dv_k0",
       .source_rows = "('2024/01/09',1),('2024/01/03',3),('2024-01-02',5)",
       .target_rows = "('2024-01-09',1),('2024-01-02',2)",
       .expected_rows = "('2024-01-09',1),('2024-01-03',3),('2024-01-02',5)",
       .statements = 2,
       .table = "dv_held_keys"},
      // More keys than one packet of a server of small packets holds: asked in batches.
      {.name = "KeysOfManyPacketsOfASmallPacketServer",
       .source_columns = "k VARCHAR(12) PRIMARY KEY, c INT",
       .target_columns = "k DATE PRIMARY KEY, c INT",
       .keys = "k",
       .source_rows = "SELECT DATE_FORMAT('2000-01-01' + INTERVAL seq DAY, '%Y/%m/%d'), seq "
                      "FROM seq_0_to_8999",
       .target_rows = "SELECT '2000-01-01' + INTERVAL seq DAY, IF(seq % 1000 = 0, -1, seq) "
                      "FROM seq_0_to_8999",
       .expected_rows = "SELECT '2000-01-01' + INTERVAL seq DAY, seq FROM seq_0_to_8999",
       .statements = 9,
       .server_settings = "max_allowed_packet = 131072"},
      // A user who may not create temporary tables: told which privilege, and what to do.
      {.name = "UserWithoutTemporaryTables",
       .source_columns = "k VARCHAR(12) PRIMARY KEY, c INT",
       .target_columns = "k DATE PRIMARY KEY, c INT",
       .keys = "k",
       .source_rows = "('2024/01/09',1)",
       .target_rows = "('2024-01-09',1)",
       .refusal = "table `p`: the target's server can tell how its column types hold the "
                  "source's keys only in a temporary table, and the target's user may not make "
                  "one (Access denied for user '{u}'@'%' to database '{t}'): grant it the "
                  "privilege CREATE TEMPORARY TABLES on the target's database, or pair the key "
                  "with a column of the same type",
       .without_temporary_tables = true},
  };
  return cases;
}

// The key columns of a case ("a, k": a and k).
std::vector<std::string> KeyColumnsOf(const TypedKeyCase& c) {
  std::vector<std::string> columns;
  std::size_t at = 0;
  while (at <= c.keys.size()) {
    const std::size_t comma = c.keys.find(',', at);
    std::string column = c.keys.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    column.erase(0, column.find_first_not_of(' '));
    columns.push_back(column);
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return columns;
}

// A server of the suite's own whose global settings a case chooses, with a tunnel script of its
// own: made for the first case that needs it, stopped with the suite.
struct SettingsServer {
  test::PrivateServer server;
  test::PrivateTunnelServer web{server.FactsFile()};
};

class TypedKeyRun : public ::testing::TestWithParam<TypedKeyCase>, protected test::RunDatabases {
 protected:
  TypedKeyRun() : RunDatabases("tk") {}
  ~TypedKeyRun() override {
    try {
      if (on_private_server_) {
        for (const std::string* db : {&source_, &target_, &scratch_})
          Session().Exec("DROP DATABASE IF EXISTS " + QuoteMySqlName(*db));
      }
      if (!user_.empty()) session_.Exec("DROP USER IF EXISTS '" + user_ + "'@'%'");
    } catch (const std::exception&) {
    }
  }
  static void TearDownTestSuite() { settings_server_.reset(); }

  // The server of the case: the suite's, or the one of its settings (its databases made there
  // too).
  void UseServerOf(const TypedKeyCase& c) {
    if (c.server_settings.empty() || on_private_server_) return;
    if (!settings_server_) settings_server_ = std::make_unique<SettingsServer>();
    {
      PlainSession settings(settings_server_->server.Facts());
      settings.Exec("SET GLOBAL sql_mode = DEFAULT, max_allowed_packet = DEFAULT");
      settings.Exec("SET GLOBAL " + c.server_settings);
    }
    private_session_ = std::make_unique<PlainSession>(settings_server_->server.Facts());
    on_private_server_ = true;
    for (const std::string* db : {&source_, &target_, &scratch_})
      Session().Exec("CREATE DATABASE " + QuoteMySqlName(*db) + " CHARACTER SET utf8mb4");
  }
  PlainSession& Session() { return on_private_server_ ? *private_session_ : session_; }
  // A user of the run's own who reads the source and writes the target, without the privilege
  // of temporary tables.
  void MakeUserWithoutTemporaryTables() {
    if (!user_.empty()) return;
    user_ = test::UniqueName("tk_u");
    session_.Exec("CREATE USER '" + user_ + "'@'%' IDENTIFIED BY 'tk-secret'");
    session_.Exec("GRANT SELECT ON " + QuoteMySqlName(source_) + ".* TO '" + user_ + "'@'%'");
    session_.Exec("GRANT SELECT, INSERT, UPDATE, DELETE ON " + QuoteMySqlName(target_) +
                  ".* TO '" + user_ + "'@'%'");
  }

  // A template for both databases with the pair "other" and, added by hand (the template
  // writer pairs only columns of one type), the pair of the case's table with its key columns.
  std::string WriteJob(const TypedKeyCase& c, bool tunnelled) {
    for (const std::string* db : {&source_, &target_})
      Session().Exec("CREATE TABLE " + Table(*db, "other") + " (k INT PRIMARY KEY, c INT)");
    ConsoleTemplate job =
        on_private_server_ ? test::TemplateOnServer(settings_server_->server.Facts(), source_, target_)
                 : test::TemplateOnTestServer(source_, target_);
    job.tunnel = tunnelled ? ttHTTP : ttNotUse;
    job.http_url = !tunnelled ? std::string()
                   : on_private_server_ ? settings_server_->web.Url()
                              : test::GetTunnelUrl();
    job.ignore_case = c.ignore_case;
    if (!user_.empty()) {
      job.user = user_;
      job.password = "tk-secret";
    }
    const std::string file = folder_.File("job.vkt");
    test::WriteConsoleTemplate(job, file);
    std::string section = "\n[Table9]\n#SourceTable#=" + c.table + "\n#TargetTable#=" + c.table + "\n";
    for (const std::string& key : KeyColumnsOf(c))
      section += key + "=" + key + "\n" + key + "_CompareKey=1\n";
    section += "c=c\n";
    test::WriteFileBytes(file, test::ReadFileBytes(file) + section);
    return file;
  }
  // Both sides' tables with the case's rows; the target's with a child row per row.
  void CreateTables(const TypedKeyCase& c) {
    PlainSession& session = Session();
    session.Exec("CREATE TABLE " + Table(source_, c.table) + " (" + c.source_columns + ")");
    session.Exec("CREATE TABLE " + Table(target_, c.table) + " (" + c.target_columns + ")");
    session.Exec("INSERT INTO " + Table(source_, c.table) + RowsOf(c.source_rows));
    session.Exec("INSERT INTO " + Table(target_, c.table) + RowsOf(c.target_rows));
    session.Exec("CREATE TABLE " + Table(target_, "ch") + " ENGINE=InnoDB SELECT " + c.keys +
                 " FROM " + Table(target_, c.table) + (c.children ? "" : " LIMIT 0"));
    session.Exec("ALTER TABLE " + Table(target_, "ch") + " ADD FOREIGN KEY (" + c.keys +
                 ") REFERENCES " + c.table + " (" + c.keys + ") ON DELETE CASCADE" +
                 (c.children_follow_key ? " ON UPDATE CASCADE" : ""));
    session.Exec("INSERT INTO " + Table(source_, "other") + " VALUES (1,1),(2,2)");
    session.Exec("INSERT INTO " + Table(target_, "other") + " VALUES (1,9),(3,3)");
    // What the target is to hold: its rows before, or the case's rows in a table like it.
    session.Exec("CREATE TABLE " + Table(scratch_, c.table) + " LIKE " + Table(target_, c.table));
    if (c.expected_rows.empty()) {
      session.Exec("INSERT INTO " + Table(scratch_, c.table) + " SELECT * FROM " +
                   Table(target_, c.table));
    } else {
      session.Exec("INSERT INTO " + Table(scratch_, c.table) + RowsOf(c.expected_rows));
    }
  }
  static std::string RowsOf(const std::string& rows) {
    return rows.rfind("SELECT", 0) == 0 ? " " + rows : " VALUES " + rows;
  }
  // Every row as hexadecimal texts, in one order.
  std::vector<std::string> Dump(const std::string& table, const std::vector<std::string>& keys) {
    std::string columns;
    std::vector<std::string> all = keys;
    all.push_back("c");
    for (const std::string& column : all) {
      columns += (columns.empty() ? "" : ", ':', ") + std::string("IFNULL(HEX(") + column +
                 "), 'NULL')";
    }
    return Session().Column("SELECT CONCAT(" + columns + ") FROM " + table + " ORDER BY 1");
  }
  std::vector<std::string> Children(const TypedKeyCase& c) {
    return Session().Column("SELECT IFNULL(HEX(" + KeyColumnsOf(c).back() + "), 'NULL') FROM " +
                            Table(target_, "ch") + " ORDER BY 1");
  }
  // The children whose parent the target is to keep: those of a key among the rows it is to
  // hold (as its server holds them equal).
  std::vector<std::string> KeptChildren(const TypedKeyCase& c) {
    std::string on;
    for (const std::string& key : KeyColumnsOf(c))
      on += std::string(on.empty() ? "" : " AND ") + "h." + key + " <=> e." + key;
    // Children that follow their key's update hold it as the target is to hold it.
    return Session().Column("SELECT IFNULL(HEX(" + std::string(c.children_follow_key ? "e." : "h.") +
                            KeyColumnsOf(c).back() + "), 'NULL') FROM " + Table(target_, "ch") +
                            " h JOIN " + Table(scratch_, c.table) + " e ON " + on +
                            " ORDER BY 1");
  }
  // The run's log counts the statements it executed.
  std::string Counted(long long statements) {
    return std::to_string(statements) + " of " + std::to_string(statements) +
           " statements executed successfully";
  }
  // The case's refusal with its database and user.
  std::string Refusal(const TypedKeyCase& c) {
    std::string text = c.refusal;
    for (const auto& [mark, value] : {std::pair<std::string, std::string>{"{t}", target_},
                                      std::pair<std::string, std::string>{"{u}", user_}}) {
      for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at))
        text.replace(at, mark.size(), value);
    }
    return text;
  }

  ConsoleFolder folder_;
  static inline std::unique_ptr<SettingsServer> settings_server_;
  std::unique_ptr<PlainSession> private_session_;
  bool on_private_server_ = false;
  std::string user_;
};

TEST_P(TypedKeyRun, KeysPairAsTheTargetHoldsThemOrAreRefusedByName) {
  const TypedKeyCase& c = GetParam();
  UseServerOf(c);
  if (c.without_temporary_tables) MakeUserWithoutTemporaryTables();
  const std::vector<std::string> keys = KeyColumnsOf(c);
  for (const bool tunnelled : {false, true}) {
    SCOPED_TRACE(tunnelled ? "through HTTP" : "directly");
    for (const std::string* db : {&target_, &source_, &scratch_}) {
      for (const std::string& table : {std::string("ch"), c.table, std::string("other")})
        Session().Exec("DROP TABLE IF EXISTS " + Table(*db, table));
    }
    const std::string file = WriteJob(c, tunnelled);
    CreateTables(c);
    const std::vector<std::string> children = KeptChildren(c);
    const auto run = RunConsole({file}, folder_.Program());
    const std::string log = test::LastRunOfLog(test::ReadFileBytes(folder_.MainLog()));
    EXPECT_EQ(Dump(Table(target_, c.table), keys), Dump(Table(scratch_, c.table), keys))
        << run.out;
    EXPECT_EQ(Children(c), children) << run.out;
    // The plain pair is synchronized in every case: a DELETE, an INSERT and an UPDATE.
    EXPECT_EQ(Dump(Table(target_, "other"), {"k"}), Dump(Table(source_, "other"), {"k"}))
        << run.out;
    EXPECT_NE(log.find(Counted(c.statements + 3)), std::string::npos) << log;
    if (c.merged) EXPECT_EQ(run.out.find("Hashing of table \"p\""), std::string::npos) << run.out;
    // Directly the target's server decides from the start, merged in its own key order: no
    // hashing, whose memory grows with the rows; only where that order is not modelled here
    // (INET6, UUID keys), case is ignored or two texts differ in collation or length alone
    // are the rows hashed.
    const auto text = [](const std::string& columns) {
      return columns.find("k VARCHAR") != std::string::npos ||
             columns.find("k CHAR") != std::string::npos;
    };
    const bool order_modelled = c.target_columns.find("INET6") == std::string::npos &&
                                c.target_columns.find("UUID") == std::string::npos &&
                                !(text(c.source_columns) && text(c.target_columns));
    if (!tunnelled && !c.ignore_case && order_modelled)
      EXPECT_EQ(run.out.find("Hashing of table"), std::string::npos) << run.out;
    if (!c.refusal.empty()) {
      EXPECT_EQ(run.exit_code, 1) << run.out;
      EXPECT_NE(run.out.find("ERROR: " + Refusal(c) + "\n"), std::string::npos) << run.out;
      continue;
    }
    EXPECT_EQ(run.exit_code, 0) << run.out;
    // A second run finds nothing to do.
    const auto again = RunConsole({file}, folder_.Program());
    EXPECT_EQ(again.exit_code, 0) << again.out;
    const std::string second_log = test::LastRunOfLog(test::ReadFileBytes(folder_.MainLog()));
    EXPECT_NE(second_log.find(Counted(0)), std::string::npos) << second_log;
    EXPECT_EQ(Children(c), children) << again.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TypedKeyRun, ::testing::ValuesIn(TypedKeyCases()),
                         [](const ::testing::TestParamInfo<TypedKeyCase>& info) {
                           return std::string(info.param.name);
                         });

// Columns other than keys whose destination column is of another type: a value the destination
// holds exactly as the origin's value becomes, with nothing lost, is no difference ('01' in an
// INT, 24 in a YEAR, bytes padded in a BINARY, '2024-1-1 10:00' in a DATETIME); a value it can
// only hold rounded or cut stays one, and the log gives the server's note on it.
class NonKeyValuesOfAnotherType : public ::testing::Test, protected test::RunDatabases {
 protected:
  NonKeyValuesOfAnotherType() : RunDatabases("nk") {}
  test::ConsoleFolder folder_;
};

TEST_F(NonKeyValuesOfAnotherType, HeldWholeIsEqualRoundedIsADifferenceWithTheServersNote) {
  // The templates first: the pair q is added by hand (the template writer would pair only its
  // columns of one type).
  std::string files[2];
  for (const bool tunnelled : {false, true}) {
    for (const std::string* db : {&source_, &target_})
      session_.Exec("CREATE TABLE IF NOT EXISTS " + Table(*db, "other") + " (k INT PRIMARY KEY)");
    test::ConsoleTemplate job = test::TemplateOnTestServer(source_, target_);
    job.tunnel = tunnelled ? ttHTTP : ttNotUse;
    job.http_url = tunnelled ? test::GetTunnelUrl() : std::string();
    // A COMMIT after each statement: the server's notes of each are read (of statements sent
    // together in a strict session, only the last one's are).
    job.commit_after = 1;
    std::string& file = files[tunnelled ? 1 : 0];
    file = folder_.File(tunnelled ? "http.vkt" : "direct.vkt");
    test::WriteConsoleTemplate(job, file);
    std::string section = "\n[Table9]\n#SourceTable#=q\n#TargetTable#=q\nk=k\nk_CompareKey=1\n";
    for (const char* column : {"a", "b", "c", "d", "e", "f", "g", "h"})
      section += std::string(column) + "=" + column + "\n";
    test::WriteFileBytes(file, test::ReadFileBytes(file) + section);
  }
  session_.Exec("CREATE TABLE " + Table(source_, "q") +
                " (k INT PRIMARY KEY, a VARCHAR(5), b INT, c VARBINARY(8), d VARCHAR(30), "
                "e DATETIME(6), f DECIMAL(10,4), g DATETIME, h VARCHAR(10))");
  session_.Exec("CREATE TABLE " + Table(target_, "q") +
                " (k INT PRIMARY KEY, a INT, b YEAR, c BINARY(8), d DATETIME, e DATETIME, "
                "f DECIMAL(10,2), g TIME, h YEAR)");
  // Rows 3 to 5 hold what the target makes of a value it cannot hold whole: a date-time's time
  // of day in a TIME, a date-time text cut at its seventh digit of fraction, a year text rounded.
  session_.Exec("INSERT INTO " + Table(source_, "q") +
                " VALUES (1,'01',24,'ab','2024-1-1 10:00','2024-01-01 10:00:00',1.2300,NULL,"
                "'2024'),"
                "(2,'7',1999,'cd','2024-01-02 10:00:00','2024-01-01 10:00:00.4',1.2345,NULL,NULL),"
                "(3,'1',1,'','2024-01-01','2024-01-01',1,'2024-01-01 10:00:00',NULL),"
                "(4,'1',1,'','2024-01-01 10:00:00.0000001','2024-01-01',1,NULL,NULL),"
                "(5,'1',1,'','2024-01-01','2024-01-01',1,NULL,'2024.4')");
  session_.Exec("INSERT INTO " + Table(target_, "q") +
                " VALUES (1,1,2024,'ab','2024-01-01 10:00:00','2024-01-01 10:00:00',1.23,NULL,"
                "2024),"
                "(2,7,1999,'cd','2024-01-02 10:00:00','2024-01-01 10:00:00',1.23,NULL,NULL),"
                "(3,1,2001,'','2024-01-01','2024-01-01',1,'10:00:00',NULL),"
                "(4,1,2001,'','2024-01-01 10:00:00','2024-01-01',1,NULL,NULL),"
                "(5,1,2001,'','2024-01-01','2024-01-01',1,NULL,2024)");
  for (const bool tunnelled : {false, true}) {
    SCOPED_TRACE(tunnelled ? "through HTTP" : "directly");
    const std::string& file = files[tunnelled ? 1 : 0];
    // Row 1 is equal; rows 2 to 5 are updated on every run: what their values lose cannot be
    // held, which the server notes for the DECIMAL, the TIME and the DATETIME, not the YEAR.
    for (int run = 0; run < 2; ++run) {
      const auto result = RunConsole({file}, folder_.Program());
      const std::string log = test::LastRunOfLog(test::ReadFileBytes(folder_.MainLog()));
      EXPECT_EQ(result.exit_code, 0) << result.out;
      EXPECT_NE(log.find("4 of 4 statements executed successfully"), std::string::npos) << log;
      for (const char* column : {"f", "g", "d"}) {
        EXPECT_NE(result.out.find(std::string("Note 1265: Data truncated for column '") + column +
                                  "'"),
                  std::string::npos)
            << result.out;
      }
      EXPECT_NE(log.find("3 statements were changed by the server on the way in"),
                std::string::npos)
          << log;
    }
  }
}

// The server goes away while the target's server is asked about the source's keys (a relay in
// front of it goes down as a killed server does): the run fails naming the pair that was
// asked, not the pair that comes next and finds the server gone.
class KeyQuestionServerGone : public ::testing::Test, protected test::RunDatabases {
 protected:
  KeyQuestionServerGone() : RunDatabases("kg") {}
  test::ConsoleFolder folder_;
};

TEST_F(KeyQuestionServerGone, TheFailureNamesThePairAsked) {
  test::ExchangeCountingRelay relay(test::GetTestServer().port);
  // The template pairs "before" (the writer pairs tables of columns of one type); the pairs
  // "asked" and "after" follow it, added by hand.
  for (const std::string* db : {&source_, &target_})
    session_.Exec("CREATE TABLE " + Table(*db, "before") + " (k INT PRIMARY KEY, c INT)");
  test::ConsoleTemplate job = test::TemplateOnTestServer(source_, target_);
  job.port = std::to_string(relay.Port());
  job.threads = 1;  // the pairs one after the other
  const std::string file = folder_.File("job.vkt");
  test::WriteConsoleTemplate(job, file);
  test::WriteFileBytes(file, test::ReadFileBytes(file) +
                                 "\n[Table8]\n#SourceTable#=asked\n#TargetTable#=asked\nk=k\n"
                                 "k_CompareKey=1\nc=c\n"
                                 "\n[Table9]\n#SourceTable#=after\n#TargetTable#=after\nk=k\n"
                                 "k_CompareKey=1\nc=c\n");
  // Keys only the target's server pairs: it is asked about them.
  session_.Exec("CREATE TABLE " + Table(source_, "asked") + " (k VARCHAR(12) PRIMARY KEY, c INT)");
  session_.Exec("CREATE TABLE " + Table(target_, "asked") + " (k DATE PRIMARY KEY, c INT)");
  session_.Exec("INSERT INTO " + Table(source_, "asked") + " VALUES ('20240101',1)");
  session_.Exec("INSERT INTO " + Table(target_, "asked") + " VALUES ('2024-01-01',2)");
  for (const std::string* db : {&source_, &target_})
    session_.Exec("CREATE TABLE " + Table(*db, "after") + " (k INT PRIMARY KEY, c INT)");
  session_.Exec("INSERT INTO " + Table(source_, "after") + " VALUES (1,1)");
  relay.GoDownAt("dv_held_keys");
  const auto run = RunConsole({file}, folder_.Program());
  EXPECT_TRUE(relay.WentDown()) << run.out;
  EXPECT_EQ(run.exit_code, 1) << run.out;
  EXPECT_NE(run.out.find("The error comparing asked and asked tables:"), std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("The error comparing after and after tables"), std::string::npos)
      << run.out;
  // Nothing ran on the target.
  EXPECT_EQ(session_.Column("SELECT COUNT(*) FROM " + Table(target_, "after"))[0], "0");
}

// A refusal names its table as a quoted name is written (a backquote doubled) and its keys
// shortened as long values are, so that a long key makes no line of thousands of characters.
class RefusalTexts : public ::testing::Test, protected test::RunDatabases {
 protected:
  RefusalTexts() : RunDatabases("rt") {}
  test::ConsoleFolder folder_;
};

TEST_F(RefusalTexts, NameTheTableQuotedAndShortenLongKeys) {
  for (const std::string* db : {&source_, &target_})
    session_.Exec("CREATE TABLE " + Table(*db, "other") + " (k INT PRIMARY KEY, c INT)");
  const std::string file = folder_.File("job.vkt");
  test::WriteConsoleTemplate(test::TemplateOnTestServer(source_, target_), file);
  test::WriteFileBytes(file, test::ReadFileBytes(file) +
                                 "\n[Table9]\n#SourceTable#=d`t\n#TargetTable#=d`t\nk=k\n"
                                 "k_CompareKey=1\nc=c\n");
  const std::string zeros(2990, '0');
  session_.Exec("CREATE TABLE " + Table(source_, "`d``t`") +
                " (k VARCHAR(3000) CHARACTER SET latin1 PRIMARY KEY, c INT)");
  session_.Exec("CREATE TABLE " + Table(target_, "`d``t`") +
                " (k DECIMAL(10,2) PRIMARY KEY, c INT)");
  session_.Exec("INSERT INTO " + Table(source_, "`d``t`") + " VALUES ('1." + zeros + "1', 1), ('1." +
                zeros + "2', 2)");
  const auto run = RunConsole({file}, folder_.Program());
  EXPECT_EQ(run.exit_code, 1) << run.out;
  // The first 200 characters of each key's literal, then "...".
  const std::string key = "'1." + std::string(197, '0');
  EXPECT_NE(run.out.find("ERROR: table `d``t`: keys " + key + "... and " + key +
                         "... of the source are one key in the target's column type "
                         "decimal(10,2)\n"),
            std::string::npos)
      << run.out.substr(0, 2000);
}

}  // namespace
}  // namespace dv
