// The rewriting of view and routine CREATE texts: parameter lists cut out and parsed, qualifiers
// and names replaced, identifiers unquoted, a SELECT laid out and a statement's end trimmed -
// with texts holding characters outside ASCII, which must come out as they went in.
#include "metadata/mysql/my_routine_texts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "metadata/mysql/my_database.h"
#include "metadata/mysql/my_meta_item.h"
#include "metadata/mysql/my_parameters.h"

namespace dv {
namespace {

// The extracted list is not the original spelling. Comments are dropped and each token is preceded
// by one blank, so "(x char(3))" becomes " x char ( 3 )", with the blank in front. The parser
// tested below has to accept this form.
TEST(MyRoutineTexts, ExtractCutsTheParameterListOutOfCreateTexts) {
  struct Case {
    const char* name;
    std::string text;
    std::string params;
  };
  // An empty result stands for several situations that cannot be told apart from it: no list, an
  // empty list, a list that is never closed, and a text that creates no routine. The definer's
  // quoted names and a CREATE inside a comment must not be mistaken for the routine.
  const Case cases[] = {
      {"qualified name", "CREATE PROCEDURE `db`.`p` (IN a INT, OUT b DECIMAL(10,2)) BEGIN END",
       " IN a INT , OUT b DECIMAL ( 10 , 2 )"},
      {"no list after the name", "CREATE PROCEDURE p BEGIN SELECT (1); END", ""},
      {"empty list", "CREATE PROCEDURE p() BEGIN END", ""},
      {"list never closed", "CREATE PROCEDURE p(IN a INT", ""},
      {"no routine", "CREATE TABLE t (a INT)", ""},
      {"no create", "DROP PROCEDURE p", ""},
      {"empty text", "", ""},
      {"definer and function, lower case",
       "create definer=`root`@`localhost` function `f`(x char(3)) returns int return 1",
       " x char ( 3 )"},
      {"comments left out",
       "/* CREATE FUNCTION g(z INT) */ CREATE PROCEDURE p(a INT /* id */, # note\r\nb INT)",
       " a INT , b INT"},
      {"names outside ASCII",
       "CREATE PROCEDURE `prüf✓`(IN `naïve` VARCHAR(10), IN `😀` ENUM('ä','✓')) BEGIN END",
       " IN `naïve` VARCHAR ( 10 ) , IN `😀` ENUM ( 'ä' , '✓' )"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExtractMyRoutineParams(c.text), c.params) << c.name;
}

// What one parsed parameter should hold. The tables below fill it by position, so the order of the
// fields must not change without changing the tables.
struct ExpectedParameter {
  std::string name;
  TMyParamType param_type;
  TMyFieldType data_type;
  std::int32_t size;
  std::int32_t prec;
  std::string values;
  TMyParamFlags flags;
};

// Joins the given flags into one mask by setting the bit of each. The order of the flags therefore
// does not matter, and cases without attributes simply write 0.
TMyParamFlags Flags(std::initializer_list<TMyParamFlag> flags) {
  TMyParamFlags result = 0;
  for (TMyParamFlag flag : flags) result |= MyParamFlagBit(flag);
  return result;
}

TEST(MyRoutineTexts, ParseReadsEachParameter) {
  struct Case {
    const char* name;
    std::string text;
    // Written as one number, major times 10000 plus minor times 100 plus patch: 50003 is 5.0.3 and
    // 50002 the release before it.
    std::int32_t version;  // 0: no database
    // False does not mean an empty list. The parameters read up to the failing one are expected as
    // well, including the failing one itself.
    bool result;
    std::vector<ExpectedParameter> parameters;
  };
  // A parameter without a direction counts as IN. In "a INT, d DATE(5), e INT" the size on DATE
  // ends the parsing: a and d are in the list, d with size 0, and e is never reached. "INT(x)" and
  // "INT()" on the other hand pass and give size 0. BIT(8) is accepted without a database or from
  // 5.0.3 on, and fails before that with the size left at 0.
  const Case cases[] = {
      {"size, attribute and value list",
       "IN a INT(11) UNSIGNED, b ENUM('x','y')",
       0,
       true,
       {{"a", myptIn, myftInteger, 11, 0, "", Flags({mypfUnsigned})},
        {"b", myptIn, myftEnum, 0, 0, "'x','y'", 0}}},
      {"as the extraction gives it",
       " OUT b DECIMAL ( 10 , 2 ) , INOUT c VARCHAR ( 20 ) CHARSET utf8mb4 BINARY",
       0,
       true,
       {{"b", myptOut, myftDecimal, 10, 2, "", 0},
        {"c", myptInOut, myftVarChar, 20, 0, "", Flags({mypfBinary})}}},
      {"quoted name, lower-case attributes",
       "inout `my param` char(1) ascii zerofill unicode",
       0,
       true,
       {{"my param", myptInOut, myftChar, 1, 0, "",
         Flags({mypfASCII, mypfZeroFill, mypfUnicode})}}},
      {"commas and quotes inside values",
       "s SET('a,b', 'c''d'), t TEXT",
       0,
       true,
       {{"s", myptIn, myftSet, 0, 0, "'a,b','c''d'", 0}, {"t", myptIn, myftText, 0, 0, "", 0}}},
      {"empty parentheses",
       "n INT(), m BIGINT",
       0,
       true,
       {{"n", myptIn, myftInteger, 0, 0, "", 0}, {"m", myptIn, myftBigInt, 0, 0, "", 0}}},
      {"a size no number", "n INT(x)", 0, true, {{"n", myptIn, myftInteger, 0, 0, "", 0}}},
      {"a type that takes no size",
       "a INT, d DATE(5), e INT",
       0,
       false,
       {{"a", myptIn, myftInteger, 0, 0, "", 0}, {"d", myptIn, myftDate, 0, 0, "", 0}}},
      {"BIT(8) without a server", "b BIT(8)", 0, true, {{"b", myptIn, myftBit, 8, 0, "", 0}}},
      {"BIT(8) on 5.0.3", "b BIT(8)", 50003, true, {{"b", myptIn, myftBit, 8, 0, "", 0}}},
      {"BIT(8) before 5.0.3", "b BIT(8)", 50002, false, {{"b", myptIn, myftBit, 0, 0, "", 0}}},
      {"names and values outside ASCII",
       "IN `naïve😀` ENUM('ä','✓'), OUT ñ VARCHAR(5)",
       0,
       true,
       {{"naïve😀", myptIn, myftEnum, 0, 0, "'ä','✓'", 0},
        {"ñ", myptOut, myftVarChar, 5, 0, "", 0}}},
      {"nothing", "", 0, true, {}},
  };
  for (const Case& c : cases) {
    TMyDatabase database;
    database.ServerVersion = c.version;
    TMyParameters parameters(nullptr);
    // Whatever the list held before is gone.
    parameters.Add()->SetName("old");
    // Version 0 passes no database at all, although one was made above. This tests the parser
    // without a server version to go by.
    EXPECT_EQ(ParseMyRoutineParams(c.text, parameters, c.version == 0 ? nullptr : &database),
              c.result)
        << c.name;
    // Asserted because the loop below uses the same index for both lists. It also proves that
    // "old" was removed, even in the case with an empty text, where no parameters may remain.
    ASSERT_EQ(parameters.Count(), static_cast<int>(c.parameters.size())) << c.name;
    for (int i = 0; i < parameters.Count(); ++i) {
      const TMyParameter* actual = parameters.GetItem(i);
      const ExpectedParameter& expected = c.parameters[static_cast<std::size_t>(i)];
      EXPECT_EQ(actual->Name(), expected.name) << c.name;
      EXPECT_EQ(actual->ParamType(), expected.param_type) << c.name << " " << expected.name;
      EXPECT_EQ(actual->DataType(), expected.data_type) << c.name << " " << expected.name;
      EXPECT_EQ(actual->DataSize(), expected.size) << c.name << " " << expected.name;
      EXPECT_EQ(actual->DataPrec(), expected.prec) << c.name << " " << expected.name;
      EXPECT_EQ(actual->DataEnum(), expected.values) << c.name << " " << expected.name;
      // The masks are compared whole, so an attribute set by mistake fails just like a missing
      // one.
      EXPECT_EQ(actual->Flags(), expected.flags) << c.name << " " << expected.name;
    }
  }
}

// Runs the way a routine's text takes through the code: cut out of the CREATE text, parsed into a
// list, printed again. It shows that the parser understands the spaced form the extraction gives.
TEST(MyRoutineTexts, ExtractedListParsesAndPrintsBack) {
  TMyDatabase database;
  database.ServerVersion = 101100;
  // The parameter list is built on an item of this database instead of nullptr as in the test
  // above. The item comes from the view list, though the text describes a procedure.
  TMyMetaItem* routine = database.Views().AddItem();
  TMyParameters parameters(routine);
  const std::string params = ExtractMyRoutineParams(
      "CREATE PROCEDURE `p`(IN `a` INT(11) UNSIGNED, OUT `b` DECIMAL(10,2), "
      "INOUT `c ✓` ENUM('x','é')) BEGIN END");
  ASSERT_TRUE(ParseMyRoutineParams(params, parameters, &database));
  // The printed form is normalised and not a copy of the input: INT(11) comes out as INTEGER(11),
  // IN is dropped as the default direction, the names are backquoted and the blanks around sizes
  // are gone.
  EXPECT_EQ(parameters.GetParamListText(),
            "`a` INTEGER(11) UNSIGNED, OUT `b` DECIMAL(10,2), INOUT `c ✓` ENUM('x','é')");
}

// ---------------------------------------------------------------------------------------------
// Qualifiers and names

TEST(MyRoutineTexts, ReplaceViewQualifier) {
  struct Case {
    const char* name;
    std::string text;
    std::string old_name;
    std::string new_name;
    // True replaces the qualifier wherever it stands, false just at its first place.
    bool all;
    std::string result;
  };
  // Holds the qualifier once in backquotes and once bare, so a single text shows that both
  // spellings are found, and which of them is the first.
  const std::string join = "CREATE VIEW v AS SELECT * FROM `db1`.`t` JOIN db1.t2 ON 1";
  // The old name may be given with or without backquotes and in any case, even outside ASCII:
  // "dätä" finds `DÄTÄ`. The new name goes in exactly as given, so the caller has to quote it
  // where needed. An empty new name takes the dot away too. Only a name in front of a dot that is
  // not itself qualified counts: db1.db1.a becomes db2.db1.a. Strings, aliases and texts that
  // create no view stay as they are.
  const Case cases[] = {
      {"all", join, "db1", "db2", true, "CREATE VIEW v AS SELECT * FROM db2.`t` JOIN db2.t2 ON 1"},
      {"first only", join, "db1", "db2", false,
       "CREATE VIEW v AS SELECT * FROM db2.`t` JOIN db1.t2 ON 1"},
      {"removed", join, "db1", "", true, "CREATE VIEW v AS SELECT * FROM `t` JOIN t2 ON 1"},
      {"first removed", join, "db1", "", false,
       "CREATE VIEW v AS SELECT * FROM `t` JOIN db1.t2 ON 1"},
      {"old name quoted, other case", join, "`DB1`", "`db 2`", true,
       "CREATE VIEW v AS SELECT * FROM `db 2`.`t` JOIN `db 2`.t2 ON 1"},
      {"no view keyword", "SELECT * FROM db1.t", "db1", "db2", true, "SELECT * FROM db1.t"},
      {"no qualifier", "CREATE VIEW v AS SELECT db1 FROM 'db1.t', `db1` AS x", "db1", "db2", true,
       "CREATE VIEW v AS SELECT db1 FROM 'db1.t', `db1` AS x"},
      {"a table named like its database", "CREATE VIEW v AS SELECT db1.db1.a FROM db1.db1", "db1",
       "db2", true, "CREATE VIEW v AS SELECT db2.db1.a FROM db2.db1"},
      {"string with non-ASCII before the qualifier",
       "CREATE VIEW v AS SELECT 'héllo ✓' AS x FROM db1.t", "db1", "db2", true,
       "CREATE VIEW v AS SELECT 'héllo ✓' AS x FROM db2.t"},
      {"emoji outside the BMP, removed",
       "CREATE VIEW `v😀` AS SELECT '😀😀', `ä😀`.c FROM `db1`.`😀` JOIN db1.t ON 1", "db1", "", true,
       "CREATE VIEW `v😀` AS SELECT '😀😀', `ä😀`.c FROM `😀` JOIN t ON 1"},
      {"qualifier outside ASCII in another case",
       "CREATE VIEW v AS SELECT '✓' FROM `DÄTÄ`.t JOIN dätä.u", "dätä", "`neu✓`", true,
       "CREATE VIEW v AS SELECT '✓' FROM `neu✓`.t JOIN `neu✓`.u"},
  };
  for (const Case& c : cases) {
    // The start value proves that the result is written in each case. A routine that returned
    // early without copying the text would leave "stale" behind.
    std::string result = "stale";
    ReplaceMyViewQualifier(c.text, c.old_name, c.new_name, result, c.all);
    EXPECT_EQ(result, c.result) << c.name;
  }
}

TEST(MyRoutineTexts, RenameObjectInText) {
  using TRename =
      void (*)(const std::string&, const std::string&, const std::string&, std::string&);
  struct Case {
    const char* name;
    // The view, procedure and function variants share one signature, so one table can drive all
    // three and also give a routine the wrong kind of text.
    TRename rename;
    std::string text;
    std::string old_name;
    std::string new_name;
    std::string result;
  };
  // Only the name being created is replaced, never a use of it further on: "SELECT v FROM v" keeps
  // both. In "p.p" the part after the dot is the name and the qualifier stays. A definer called
  // `f` is passed over. The old name matches without regard to case or backquotes, the new one is
  // inserted as given, and an empty one leaves nothing in its place. A text for another kind of
  // object comes back unchanged.
  const Case cases[] = {
      {"view, first name only", RenameMyViewInText, "CREATE VIEW `v` AS SELECT v FROM v", "v",
       "`w`", "CREATE VIEW `w` AS SELECT v FROM v"},
      {"procedure after its qualifier", RenameMyProcedureInText,
       "CREATE PROCEDURE `db`.`p`(a INT) BEGIN END", "P", "`q`",
       "CREATE PROCEDURE `db`.`q`(a INT) BEGIN END"},
      {"qualifier named like the procedure", RenameMyProcedureInText,
       "CREATE PROCEDURE p.p() SELECT 'p'", "`p`", "q", "CREATE PROCEDURE p.q() SELECT 'p'"},
      {"function with definer", RenameMyFunctionInText,
       "CREATE DEFINER=`f`@`%` FUNCTION `f`() RETURNS INT RETURN 1", "f", "`g_compile123`",
       "CREATE DEFINER=`f`@`%` FUNCTION `g_compile123`() RETURNS INT RETURN 1"},
      {"name removed", RenameMyFunctionInText, "CREATE FUNCTION `f`() RETURNS INT RETURN 1", "f",
       "", "CREATE FUNCTION () RETURNS INT RETURN 1"},
      {"other kind of routine", RenameMyFunctionInText, "CREATE PROCEDURE f() BEGIN END", "f", "g",
       "CREATE PROCEDURE f() BEGIN END"},
      {"name outside ASCII", RenameMyProcedureInText,
       "CREATE PROCEDURE `grüße😀`() SELECT 'grüße😀', `✓`", "grüße😀", "`hello`",
       "CREATE PROCEDURE `hello`() SELECT 'grüße😀', `✓`"},
      {"new name outside ASCII after non-ASCII text", RenameMyViewInText,
       "CREATE DEFINER=`jürgen`@`%` VIEW `v` AS SELECT '😀' AS `✓`", "v", "`vü😀`",
       "CREATE DEFINER=`jürgen`@`%` VIEW `vü😀` AS SELECT '😀' AS `✓`"},
  };
  for (const Case& c : cases) {
    std::string result = "stale";
    // The same kind of check as for the qualifiers: the result must be written even where nothing
    // is renamed.
    c.rename(c.text, c.old_name, c.new_name, result);
    EXPECT_EQ(result, c.result) << c.name;
  }
}

// ---------------------------------------------------------------------------------------------
// Identifiers, layout and statement ends

TEST(MyRoutineTexts, DequoteIdentifiers) {
  struct Case {
    const char* name;
    std::string text;
    std::string result;
  };
  // Backquotes inside single or double quotes belong to the string and stay. Within an identifier
  // a doubled backquote stands for one, so `a``b` becomes a`b.
  const Case cases[] = {
      {"identifiers, not strings", "SELECT `a`, 'b`c`', \"`d`\" FROM `db`.`t`",
       "SELECT a, 'b`c`', \"`d`\" FROM db.t"},
      {"doubled backquote", "SELECT `a``b` FROM t", "SELECT a`b FROM t"},
      {"nothing quoted", "SELECT a FROM t", "SELECT a FROM t"},
      {"outside ASCII", "SELECT `ä😀`, '✓`x`' FROM `t✓` WHERE `😀` = '😀'",
       "SELECT ä😀, '✓`x`' FROM t✓ WHERE 😀 = '😀'"},
  };
  for (const Case& c : cases) EXPECT_EQ(DequoteMyIdentifiers(c.text), c.result) << c.name;
}

TEST(MyRoutineTexts, FormatViewSelect) {
  struct Case {
    const char* name;
    std::string text;
    std::string result;
  };
  // Each clause keyword starts a line indented by two blanks and what follows it goes on the next
  // line, indented by four. The blanks of the source are kept, which is why most lines end in one;
  // WHERE at the end of the text has none after it and gets none. A comma breaks the line only
  // outside parentheses, so f(b, c) stays whole. Keywords keep their spelling, and a text without
  // any is returned as it is.
  const Case cases[] = {
      {"select list, FROM and WHERE", "SELECT a, f(b, c) FROM t WHERE x=1",
       "\r\n  SELECT \r\n    a, \r\n    f(b, c) \r\n  FROM \r\n    t \r\n  WHERE \r\n    x=1"},
      {"GROUP BY and ORDER BY stay together", "select a from t group by a having a>1 order by a",
       "\r\n  select \r\n    a \r\n  from \r\n    t \r\n  group by \r\n    a \r\n  having "
       "\r\n    a>1 \r\n  order by \r\n    a"},
      {"text before SELECT keeps its place", "CREATE VIEW `v` AS SELECT 1",
       "CREATE VIEW `v` AS \r\n  SELECT \r\n    1"},
      {"keyword at the end", "SELECT a FROM t WHERE",
       "\r\n  SELECT \r\n    a \r\n  FROM \r\n    t \r\n  WHERE\r\n    "},
      {"keywords and commas in quotes", "SELECT 'a,b' AS `from`, c FROM t",
       "\r\n  SELECT \r\n    'a,b' AS `from`, \r\n    c \r\n  FROM \r\n    t"},
      {"BY of a window stays", "SELECT rank() OVER (PARTITION BY a) AS r FROM t",
       "\r\n  SELECT \r\n    rank() OVER (PARTITION BY a) AS r \r\n  FROM \r\n    t"},
      {"outside ASCII", "SELECT 'héllo ✓' AS x, '😀' AS `ä😀` FROM `t😀`",
       "\r\n  SELECT \r\n    'héllo ✓' AS x, \r\n    '😀' AS `ä😀` \r\n  FROM \r\n    `t😀`"},
      {"no keyword", "x, y", "x, y"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatMyViewSelect(c.text), c.result) << c.name;
}

TEST(MyRoutineTexts, TrimStatementEnd) {
  struct Case {
    const char* name;
    std::string text;
    std::string result;
  };
  // Semicolons, blanks and control characters are cut from the end in any mixture, so ";; \t;\n"
  // leaves nothing. In the multi-byte cases the last bytes lie above 0x7F. Compared as signed char
  // they would be negative, look smaller than a blank and be cut as well, which would damage the
  // character.
  const Case cases[] = {
      {"semicolon, blank, line break", "BEGIN END; \r\n", "BEGIN END"},
      {"nothing to cut", "SELECT 1", "SELECT 1"},
      {"only ends", ";; \t;\n", ""},
      {"empty", "", ""},
      {"control characters", "END\x01;\x1f", "END"},
      {"multi-byte character at the end", "SELECT é;\n", "SELECT é"},
      {"emoji at the end", "SELECT 😀", "SELECT 😀"},
  };
  for (const Case& c : cases) EXPECT_EQ(TrimMyStatementEnd(c.text), c.result) << c.name;
}

TEST(MyRoutineTexts, UnchangedTextsComeBackByteForByte) {
  // Not UTF-8: a routine that finds nothing to change must not touch the bytes.
  const std::string text = "CREATE VIEW v AS SELECT 'caf\xe9' FROM db1.t";
  std::string result;
  // The text does have a qualifier, db1, but not the one asked for. The text is thus searched in
  // full before it comes back unchanged.
  ReplaceMyViewQualifier(text, "db9", "db2", result, true);
  EXPECT_EQ(result, text);
  // Here the view is called v and not w, so the header is recognised and still nothing may be
  // replaced.
  RenameMyViewInText(text, "w", "x", result);
  EXPECT_EQ(result, text);
  EXPECT_EQ(DequoteMyIdentifiers(text), text);
  // There is no clause keyword to lay out, so the invalid last byte has to survive this routine as
  // well.
  EXPECT_EQ(FormatMyViewSelect("caf\xe9"), "caf\xe9");
}

// Unlike the extraction above, the split gives the parts in their original spelling, with comments
// and line breaks, and without the outer parentheses.
TEST(MyRoutineTexts, SplitTakesTheServersLayoutApart) {
  struct Case {
    const char* name;
    std::string text;
    std::string params, returns, body;
  };
  // The first case puts closing parentheses where they must not end the list: in quoted names, in
  // a value, in a comment and in the characteristics' COMMENT, whose quote is escaped by a
  // backslash. Characteristics belong to no part. The return type ends at the line break, so its
  // CHARSET and COLLATE stay with it, and the body starts on the line after the characteristics.
  const Case cases[] = {
      {"procedure with characteristics",
       "CREATE DEFINER=`a``b`@`%` PROCEDURE `p(1)`(IN a INT, OUT `b)` DECIMAL(10,2), "
       "d ENUM('x)','y''z') /* ) */)\n    MODIFIES SQL DATA\n    SQL SECURITY INVOKER\n"
       "    COMMENT 'it\\'s )'\nBEGIN\n  SELECT '\xC3\xA4\xF0\x9F\x98\x80';\nEND",
       "IN a INT, OUT `b)` DECIMAL(10,2), d ENUM('x)','y''z') /* ) */", "",
       "BEGIN\n  SELECT '\xC3\xA4\xF0\x9F\x98\x80';\nEND"},
      {"function",
       "CREATE DEFINER=`r`@`h` FUNCTION `f`(x INT) RETURNS varchar(20) CHARSET "
       "utf8mb4 COLLATE utf8mb4_general_ci\n    DETERMINISTIC\nRETURN CONCAT('a', x)",
       "x INT", "varchar(20) CHARSET utf8mb4 COLLATE utf8mb4_general_ci", "RETURN CONCAT('a', x)"},
      {"no parameters, no characteristics", "CREATE PROCEDURE `db`.`p`()\nSELECT 1", "", "",
       "SELECT 1"},
      {"line breaks inside the list",
       "CREATE PROCEDURE p(\n  a INT,\r\n  b INT\n)\r\n    NO SQL\r\nDO 1",
       "\n  a INT,\r\n  b INT\n", "", "DO 1"},
  };
  for (const Case& c : cases) {
    TMyRoutineTextParts parts;
    // Asserted because the parts hold nothing worth comparing when the split fails. A failing case
    // therefore ends the test and the cases after it are not run.
    ASSERT_TRUE(SplitMyRoutineCreateText(c.text, parts)) << c.name;
    EXPECT_EQ(parts.Params, c.params) << c.name;
    EXPECT_EQ(parts.Returns, c.returns) << c.name;
    EXPECT_EQ(parts.Body, c.body) << c.name;
  }
  // These are refused: an empty text, a list that is not closed, no list at all, a body on the
  // same line as the list, a function without a body and a text that creates nothing. The fourth
  // differs from the accepted "`p`()\nSELECT 1" only in its name and in the missing line break.
  for (const char* text : {"", "CREATE PROCEDURE p(a INT", "CREATE PROCEDURE p SELECT 1",
                           "CREATE PROCEDURE p() SELECT 1",  // not the server's layout
                           "CREATE FUNCTION f() RETURNS INT", "SELECT 1"}) {
    // Filled beforehand to show that a refused text leaves the parameters and the body as they
    // were. A caller can therefore keep its earlier parts when the split returns false.
    TMyRoutineTextParts parts{"kept", "kept", "kept"};
    EXPECT_FALSE(SplitMyRoutineCreateText(text, parts)) << text;
    EXPECT_EQ(parts.Params, "kept");
    EXPECT_EQ(parts.Body, "kept");
  }
}

}  // namespace
}  // namespace dv
