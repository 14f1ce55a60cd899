/*
 * Checks the SQL text routines from the bottom up: skipping comments and cutting tokens, finding
 * clause positions, inserting conditions and orders there, splitting the select and FROM lists,
 * and replacing parameter and macro markers. The same steps are then driven through TSqlParser,
 * which takes its settings, parameters and table columns from a host; TestHost answers from memory
 * and records what it was asked. Setting a text fills the host's parameters, preparing merges and
 * substitutes, and describing fields comes after preparing. Table-driven cases carry the expected
 * text, and the last parser test feeds in cut-off statements.
 */
#include "dataaccess/datasets/sql_parser.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "platform/text_conv.h"

namespace dv {
namespace {

using u16 = std::u16string;

// The expectations compare UTF-8 so that a failure prints readable text instead of lists of UTF-16
// units.
std::string U8(std::u16string_view text) {
  return Utf16ToUtf8(text);
}

std::vector<std::string> U8(const std::vector<u16>& list) {
  std::vector<std::string> out;
  for (const u16& s : list) out.push_back(U8(s));
  return out;
}

// A dataset stand-in with canned table columns and indexes.
class TestHost : public ISqlParserHost {
 public:
  // One index of a table; columns names its columns in a single string, separated by commas or
  // semicolons.
  struct Index {
    u16 table, name, columns;
    TZIndexKeyType key;
    TZIndexSortType sort;
  };

  std::uint8_t kind = dkMySql;
  // The starting set of options. Tests add doSqlFilter, doSqlSort or doParamsAsIs to it with
  // Include(), so filter and sort do nothing until a test asks for them.
  TZDatasetOptions options = TZDatasetOptions::FromMask(138);
  // The parser writes into these through Params() and Macros(): setting a statement text creates
  // the entries, after which a test gives them values.
  TParams params, macros;
  bool param_check = true, macro_check = true;
  char16_t macro_char = u'%';
  bool filtered = false;
  u16 filter;
  TStringList sort_fields;
  // Row ids are added only when this is false and the kind is PostgreSQL, so tests of other
  // matters are not disturbed by it.
  bool read_only_request = true;
  bool no_backslash_escapes = false;
  // The MySQL column reader gives every description its column name as alias.
  bool reader_sets_alias = true;
  std::map<std::string, std::vector<u16>> columns;  // by lower-case table name
  std::vector<Index> indexes;
  // What was asked for, in order of the calls: the plain names and, side by side, the quoted ones.
  // The lists grow over several statements, as nothing here empties them.
  std::vector<std::string> read_tables, read_quoted;
  int closed = 0, definitions_cleared = 0;

  std::uint8_t DatabaseKind() const override { return kind; }
  TZDatasetOptions Options() const override { return options; }
  TParams& Params() override { return params; }
  TParams& Macros() override { return macros; }
  bool ParamCheck() const override { return param_check; }
  bool MacroCheck() const override { return macro_check; }
  char16_t MacroChar() const override { return macro_char; }
  bool Filtered() const override { return filtered; }
  std::u16string FilterText() const override { return filter; }
  const TStringList& SortFields() const override { return sort_fields; }
  bool IsReadOnlyRequest() const override { return read_only_request; }

  void ReadTableFields(std::u16string_view table, std::u16string_view quoted_table,
                       TSqlFields& fields) override {
    // The request is recorded before the lookup, so a table that turns out to be unknown is listed
    // too.
    read_tables.push_back(U8(table));
    read_quoted.push_back(U8(quoted_table));
    // The lookup uses the unquoted name in lower case, so `db`.`t1` needs the key "db.t1". An
    // unknown table raises, and that error is what the parser has to pass on.
    const auto it = columns.find(AsciiLower(U8(table)));
    if (it == columns.end()) throw EDatabaseError("Table '" + U8(table) + "' doesn't exist");
    for (const u16& column : it->second)
      fields.AddDescription(table, column, reader_sets_alias ? column : u"", "int(11)", ftInteger,
                            11, 0, 0, true, "", false, 0, 0);
  }
  void ReadTableIndices(std::u16string_view table, std::u16string_view, TSqlFields&,
                        TSqlIndices& indices) override {
    // Unlike the column reader this one raises nothing: a table without an entry simply has no
    // indexes.
    for (const Index& index : indexes)
      if (SameText(U8(index.table), U8(table)))
        indices.AddIndexColumns(index.name, table, index.sort, index.key, index.columns);
  }
  std::u16string QuoteName(std::u16string_view name) const override {
    // Backquotes are used whatever the kind is, and one inside the name is doubled: a`b becomes
    // `a``b`.
    u16 quoted = u"`";
    for (char16_t c : name) {
      quoted += c;
      if (c == u'`') quoted += c;
    }
    return quoted + u"`";
  }
  bool NoBackslashEscapes() const override { return no_backslash_escapes; }
  void CloseDataset() override { ++closed; }
  void ClearDefinitions() override { ++definitions_cleared; }
};

// --- Token scan -----------------------------------------------------------------------------

TEST(SqlParserScan, CommentsFollowTheDialect) {
  // Each text is cut in place and rest is what must remain. The same signs differ by dialect:
  // MySQL needs a blank after two dashes, so "--1" stays, while PostgreSQL takes it as a comment.
  // A comment that is never closed swallows the rest.
  struct Case {
    std::uint8_t kind;
    u16 text;
    u16 rest;
  } cases[] = {
      {dkMySql, u"  # note\r\nWHERE", u"WHERE"},
      {dkMySql, u"/* a */ /* b */x", u"x"},
      {dkMySql, u"-- note\nx", u"x"},
      {dkMySql, u"--1", u"--1"},  // a minus sign and a negative number
      {dkMySql, u"// x", u"// x"},
      {dkPostgreSql, u"--1\nx", u"x"},
      {dkPostgreSql, u"# x", u"# x"},
      {dkInterBase, u"// x\ny", u"y"},
      {dkMsSql, u"# x", u"# x"},
      {dkMySql, u"/* never closed WHERE x", u""},
      {dkMySql, u"# no line end", u""},
  };
  for (const Case& c : cases) {
    u16 text = c.text;
    SkipBlanksAndComments(text, c.kind);
    // The kind is cast to int because a std::uint8_t would be printed as a character.
    EXPECT_EQ(U8(text), U8(c.rest)) << U8(c.text) << " kind " << int(c.kind);
  }
}

// A line feed further on wins over an earlier carriage return: "# a\rb\nc" leaves "c". Only
// without a line feed does the carriage return end the comment, leaving "b". A block comment ends
// at its first closing mark, so comments do not nest.
TEST(SqlParserScan, LineCommentEndsAtLineFeedElseCarriageReturn) {
  u16 text = u"# a\rb\nc";
  SkipLineComment(text);
  EXPECT_EQ(U8(text), "c");
  text = u"# a\rb";
  SkipLineComment(text);
  EXPECT_EQ(U8(text), "b");
  text = u"/* a */ b */ c";
  SkipBlockComment(text, u"*/");
  EXPECT_EQ(U8(text), " b */ c");
}

// A bracket group comes back as one token with runs of blanks reduced and comments dropped; a
// bracket inside a comment or a quote does not count. A group never closed runs to the end of the
// text. A stop character gives an empty token and stays in the text, so a caller looping on tokens
// must test for it.
TEST(SqlParserScan, NextSqlTokenTakesBracketGroupsWhole) {
  struct Case {
    u16 text;
    u16 token;
    u16 rest;
  } cases[] = {
      {u"  abc def", u"abc", u" def"},
      {u"( a   +  b )x", u"( a + b )", u"x"},
      {u"(a, (b), [c d])y", u"(a, (b), [c d])", u"y"},
      {u"(a /* ) */ b) z", u"(a b)", u" z"},
      {u"(never closed", u"(never closed", u""},
      {u"; after", u"", u"; after"},
      {u"'a (' b", u"'a ('", u" b"},
      {u")x", u")", u"x"},
      {u"", u"", u""},
  };
  for (const Case& c : cases) {
    u16 text = c.text;
    EXPECT_EQ(U8(NextSqlToken(text, u";", dkMySql)), U8(c.token)) << U8(c.text);
    EXPECT_EQ(U8(text), U8(c.rest)) << U8(c.text);
  }
  // NextSignificantToken() also passes over the line breaks and the tab in front and goes on to
  // the first real word.
  u16 text = u"\r\n\t\nFROM";
  EXPECT_EQ(U8(NextSignificantToken(text, u";", dkMySql)), "FROM");
}

// UNION ends a clause for InterBase but not for MySQL, and LIMIT the other way round. Case does
// not matter, and a quoted `WHERE` is a name and never a keyword.
TEST(SqlParserScan, ClauseKeywordsDependOnTheDialect) {
  EXPECT_FALSE(IsClauseKeyword(dkMySql, u"UNION"));
  EXPECT_TRUE(IsClauseKeyword(dkInterBase, u"union"));
  EXPECT_TRUE(IsClauseKeyword(dkMySql, u"limit"));
  EXPECT_FALSE(IsClauseKeyword(dkInterBase, u"LIMIT"));
  EXPECT_TRUE(IsClauseKeyword(dkMySql, u"Procedure"));
  EXPECT_TRUE(IsClauseKeyword(dkMsSql, u"COMPUTE"));
  EXPECT_TRUE(IsClauseKeyword(dkOracle, u"START"));
  EXPECT_TRUE(IsClauseKeyword(dkNone, u"where"));
  EXPECT_FALSE(IsClauseKeyword(dkNone, u"LIMIT"));
  EXPECT_FALSE(IsClauseKeyword(dkMySql, u"`WHERE`"));
}

// A doubled quote inside the name becomes a single one. When the closing quote is absent only the
// opening one is removed, so a lone quote gives an empty name.
TEST(SqlParserScan, UnquoteName) {
  EXPECT_EQ(U8(UnquoteName(u"`a``b`")), "a`b");
  EXPECT_EQ(U8(UnquoteName(u"\"x y\"")), "x y");
  EXPECT_EQ(U8(UnquoteName(u"[x y]")), "x y");
  EXPECT_EQ(U8(UnquoteName(u"`open")), "open");
  EXPECT_EQ(U8(UnquoteName(u"plain")), "plain");
  EXPECT_EQ(U8(UnquoteName(u"`")), "");
}

// --- Clause positions -----------------------------------------------------------------------

// A position written as a place in the text: "" is 0, "$" the text's end (length + 1), "-x"
// and "+x" minus or plus the 1-based position of the first occurrence of x.
std::int64_t At(const u16& text, const u16& mark) {
  if (mark.empty()) return 0;
  // One past the last character, counted from 1: for the 15 characters of "SELECT a FROM t" it is
  // 16.
  if (mark == u"$") return static_cast<std::int64_t>(text.size()) + 1;
  const u16 what = mark.substr(1);
  const std::size_t found = text.find(what);
  // A mark that does not occur is a mistake in the table of cases. Throwing shows it; a quiet 0
  // would read as a valid position.
  if (found == u16::npos) throw std::logic_error("mark not in text: " + U8(what));
  // In "SELECT a FROM t" the mark "+ a" searches for a blank and an a, finds them at index 6 and
  // gives 7.
  const auto position = static_cast<std::int64_t>(found) + 1;
  return mark[0] == u'-' ? -position : position;
}

// One text with its expected positions in the notation of At(). The sign of condition and order
// carries meaning: positive is the end of a clause that exists, negative the place for a clause
// still to be inserted, and 0 stands for a new clause at the end of the text. condition_start is
// where an existing condition begins, and 0 if there is none.
struct PositionCase {
  const char* name;
  std::uint8_t kind;
  u16 text;
  bool select;
  u16 select_start, condition, order, condition_start;
};

// GoogleTest finds this overload by the argument's type and uses it to print the parameter;
// otherwise it would fall back to dumping the bytes of the struct.
void PrintTo(const PositionCase& c, std::ostream* os) {
  *os << c.name;
}

class ClausePositionCases : public ::testing::TestWithParam<PositionCase> {};

TEST_P(ClausePositionCases, FindsWhereClausesEndAndStart) {
  const PositionCase& c = GetParam();
  TSqlClausePositions positions;
  // A leftover value shows that the routine resets its output, also for a text that is not a
  // SELECT, where 0 is expected.
  positions.ConditionPosition = 77;
  EXPECT_EQ(FindClausePositions(c.text, c.kind, positions), c.select);
  EXPECT_EQ(positions.SelectListStart, At(c.text, c.select_start));
  EXPECT_EQ(positions.ConditionPosition, At(c.text, c.condition));
  EXPECT_EQ(positions.OrderPosition, At(c.text, c.order));
  EXPECT_EQ(positions.ConditionStart, At(c.text, c.condition_start));
}

// Take where_order_limit: the select list starts at 7, the condition at 23 and ends at ORDER, 27,
// and the order list ends at LIMIT, 38, all positive as both clauses exist. In limit_only both are
// negative and name LIMIT, the place for new clauses. Keywords in comments, quotes or brackets
// must not move a position. GoogleTest needs the case names to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    SqlParser, ClausePositionCases,
    ::testing::Values(
        PositionCase{"no_where", dkMySql, u"SELECT a FROM t", true, u"+ a", u"", u"", u""},
        PositionCase{"options_passed_over", dkMySql,
                     u"SELECT DISTINCT STRAIGHT_JOIN a FROM t WHERE x=1", true, u"+ a F", u"$", u"",
                     u"+x=1"},
        PositionCase{"mysql_option_not_elsewhere", dkInterBase, u"SELECT STRAIGHT_JOIN a FROM t",
                     true, u"+ STRAIGHT", u"", u"", u""},
        PositionCase{"where_order_limit", dkMySql, u"SELECT * FROM t WHERE x=1 ORDER BY y LIMIT 5",
                     true, u"+ *", u"+ ORDER", u"+ LIMIT", u"+x=1"},
        PositionCase{"group_and_limit", dkMySql, u"SELECT a FROM t GROUP BY a LIMIT 3", true,
                     u"+ a", u"- GROUP", u"- LIMIT", u""},
        PositionCase{"order_without_where", dkMySql, u"SELECT a FROM t ORDER BY b", true, u"+ a",
                     u"- ORDER", u"$", u""},
        PositionCase{"limit_only", dkMySql, u"SELECT a FROM t LIMIT 5", true, u"+ a", u"- LIMIT",
                     u"- LIMIT", u""},
        PositionCase{"for_update", dkMySql, u"SELECT a FROM t WHERE b=1 FOR UPDATE", true, u"+ a",
                     u"+ FOR", u"- FOR", u"+b=1"},
        PositionCase{"hash_comment_mysql", dkMySql, u"SELECT a FROM t # note\nWHERE b=1", true,
                     u"+ a", u"$", u"", u"+b=1"},
        PositionCase{"hash_hides_where_mysql", dkMySql, u"SELECT a FROM t # WHERE b=1", true,
                     u"+ a", u"- #", u"- #", u""},
        PositionCase{"hash_is_text_mssql", dkMsSql, u"SELECT a FROM t # WHERE b=1", true, u"+ a",
                     u"$", u"", u"+b=1"},
        PositionCase{"dash_comment_mysql", dkMySql, u"SELECT a FROM t -- WHERE b=1", true, u"+ a",
                     u"- --", u"- --", u""},
        PositionCase{"unterminated_block_comment", dkMySql,
                     u"SELECT a FROM t /* WHERE b=1 ORDER BY c", true, u"+ a", u"- /*", u"- /*",
                     u""},
        PositionCase{"comment_before_keyword", dkMySql,
                     u"SELECT a FROM t WHERE b=1 /* x */ ORDER BY c", true, u"+ a", u"+ /*", u"$",
                     u"+b=1"},
        PositionCase{"into_then_lower_case_from", dkMySql, u"select a into @v from t where x=1",
                     true, u"+ a", u"$", u"", u"+x=1"},
        PositionCase{"subquery_keywords_hidden", dkMySql,
                     u"SELECT a FROM t WHERE id IN (SELECT id FROM u WHERE z=1 ORDER BY id) "
                     u"ORDER BY a",
                     true, u"+ a", u"+ ORDER BY a", u"$", u"+id IN"},
        PositionCase{"union_mysql", dkMySql, u"SELECT a FROM t UNION SELECT b FROM u", true, u"+ a",
                     u"- FROM u", u"", u""},
        PositionCase{"union_interbase", dkInterBase, u"SELECT a FROM t UNION SELECT b FROM u", true,
                     u"+ a", u"- UNION", u"", u""},
        PositionCase{"trailing_semicolon", dkMySql, u"SELECT a FROM t;  ", true, u"+ a", u"", u"",
                     u""},
        PositionCase{"semicolon_then_comment", dkMySql, u"SELECT a FROM t; # x", true, u"+ a",
                     u"-;", u"-;", u""},
        PositionCase{"semicolon_then_statement", dkMySql, u"SELECT a FROM t WHERE b=1; SELECT 2",
                     true, u"+ a", u"+;", u"-;", u"+b=1"},
        PositionCase{"unclosed_bracket", dkMySql, u"SELECT a FROM t WHERE (x = 1", true, u"+ a",
                     u"$", u"", u"+(x"},
        PositionCase{"unclosed_quote", dkMySql, u"SELECT 'a FROM t WHERE x", true, u"+ 'a", u"",
                     u"", u""},
        PositionCase{"quotes_in_brackets", dkMySql,
                     u"SELECT a FROM t WHERE (a = ')' OR b = \"(\") ORDER BY c", true, u"+ a",
                     u"+ ORDER", u"$", u"+(a ="},
        PositionCase{"select_alone", dkMySql, u"SELECT", true, u"$", u"", u"", u""},
        PositionCase{"not_a_select", dkMySql, u"UPDATE t SET a=1 WHERE b=2", false, u"", u"", u"",
                     u""},
        PositionCase{"empty", dkMySql, u"", false, u"", u"", u"", u""}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Merging a condition and an order -------------------------------------------------------

struct MergeCase {
  const char* name;
  // condition and order are given without WHERE and ORDER BY; an empty one must leave its clause
  // as it is.
  u16 text, condition, order, expected;
};

void PrintTo(const MergeCase& c, std::ostream* os) {
  *os << c.name;
}

class MergeCases : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeCases, InsertsWhereAndOrderAtTheFoundPositions) {
  const MergeCase& c = GetParam();
  TSqlClausePositions p;
  // The positions have meaning only for a SELECT, so a text that is not recognised ends the test
  // before the merge.
  ASSERT_TRUE(FindClausePositions(c.text, dkMySql, p));
  EXPECT_EQ(U8(InsertWhereAndOrder(c.text, c.condition, c.order, p.OrderPosition,
                                   p.ConditionPosition, p.ConditionStart)),
            U8(c.expected));
}

// An existing condition goes into brackets before AND is added, so an OR inside it keeps its
// extent. In before_group_and_limit the positions are -17 at GROUP and -28 at LIMIT: WHERE goes in
// before the first and ORDER BY before the second. New text has to stay in front of a trailing
// comment, a closing semicolon or a second statement, where it would be lost or belong to
// something else.
INSTANTIATE_TEST_SUITE_P(
    SqlParser, MergeCases,
    ::testing::Values(
        MergeCase{"new_where_at_end", u"SELECT a FROM t", u"x=1", u"",
                  u"SELECT a FROM t WHERE x=1"},
        MergeCase{"existing_where_order_limit", u"SELECT * FROM t WHERE x=1 ORDER BY y LIMIT 5",
                  u"z=2", u"w", u"SELECT * FROM t WHERE (x=1) AND z=2 ORDER BY y, w LIMIT 5"},
        MergeCase{"before_group_and_limit", u"SELECT a FROM t GROUP BY a LIMIT 3", u"x=1", u"b",
                  u"SELECT a FROM t WHERE x=1 GROUP BY a ORDER BY b LIMIT 3"},
        MergeCase{"order_only_before_limit", u"SELECT a FROM t LIMIT 5", u"", u"b",
                  u"SELECT a FROM t ORDER BY b LIMIT 5"},
        MergeCase{"order_appended_to_list", u"SELECT a FROM t ORDER BY b", u"x=1", u"c",
                  u"SELECT a FROM t WHERE x=1 ORDER BY b, c"},
        MergeCase{"before_for_update", u"SELECT a FROM t FOR UPDATE", u"x=1", u"b",
                  u"SELECT a FROM t WHERE x=1 ORDER BY b FOR UPDATE"},
        MergeCase{"semicolon_kept_once_at_end", u"SELECT a FROM t;  \r\n", u"x=1", u"b",
                  u"SELECT a FROM t WHERE x=1 ORDER BY b;"},
        MergeCase{"not_into_trailing_comment", u"SELECT a FROM t # note", u"x=1", u"",
                  u"SELECT a FROM t WHERE x=1 # note"},
        MergeCase{"existing_where_then_comment", u"SELECT a FROM t WHERE b=1 -- note", u"x=1", u"c",
                  u"SELECT a FROM t WHERE (b=1) AND x=1 ORDER BY c -- note"},
        MergeCase{"not_behind_second_statement", u"SELECT a FROM t; SELECT 2", u"x=1", u"",
                  u"SELECT a FROM t WHERE x=1; SELECT 2"},
        MergeCase{"subquery_untouched", u"SELECT a FROM t WHERE x IN (SELECT y FROM u WHERE z=1)",
                  u"k=2", u"", u"SELECT a FROM t WHERE (x IN (SELECT y FROM u WHERE z=1)) AND k=2"},
        MergeCase{"nothing_to_merge", u"SELECT a FROM t", u"", u"", u"SELECT a FROM t"}),
    [](const auto& info) { return std::string(info.param.name); });

// The last three arguments are the order position, the condition position and the condition start.
// The sign still counts when the number is too large: 999 means an order list exists, so ", y" is
// appended, while -999 asks for a new WHERE. With zeros both clauses are new and go to the end,
// even of an empty text.
TEST(SqlParserMerge, PositionsOutsideTheTextAreTakenAsItsEnd) {
  EXPECT_EQ(U8(InsertWhereAndOrder(u"SELECT a", u"x=1", u"y", 999, -999, 500)),
            "SELECT a WHERE x=1, y");
  EXPECT_EQ(U8(InsertWhereAndOrder(u"", u"x=1", u"y", 0, 0, 0)), " WHERE x=1 ORDER BY y");
  EXPECT_EQ(U8(InsertWhereAndOrder(u";", u"", u"", 0, 0, 0)), ";");
}

// --- Select list, FROM list, tables ---------------------------------------------------------

TEST(SqlParserSplit, SplitsSelectListAndFromList) {
  // An INTO target belongs to neither list, and the blank before the next keyword stays on the end
  // of a list. Only the first statement counts.
  struct Case {
    u16 text;
    bool ok;
    u16 select_list, from_list;
  } cases[] = {
      {u"SELECT a, b AS x FROM t1, t2 WHERE c=1", true, u"a, b AS x ", u"t1, t2 "},
      {u"SELECT a INTO @v from t", true, u"a ", u"t"},
      {u"SELECT COUNT( * ) FROM t", true, u"COUNT( * ) ", u"t"},
      {u"SELECT a\r\nFROM `db`.`t` AS x\r\nORDER BY a", true, u"a ", u"`db`.`t` AS x "},
      {u"SELECT a GROUP BY a", true, u"a ", u""},
      {u"SELECT 1", true, u"1", u""},
      {u"SELECT a FROM t; SELECT b FROM u", true, u"a ", u"t"},
      {u"UPDATE t SET a = 1", false, u"", u""},
  };
  for (const Case& c : cases) {
    // Both outputs start with leftovers because the routine has to empty them even when it answers
    // false.
    u16 select_list = u"stale", from_list = u"stale";
    EXPECT_EQ(SplitSelect(c.text, dkMySql, select_list, from_list), c.ok) << U8(c.text);
    EXPECT_EQ(U8(select_list), U8(c.select_list)) << U8(c.text);
    EXPECT_EQ(U8(from_list), U8(c.from_list)) << U8(c.text);
  }
}

struct TablesCase {
  const char* name;
  u16 from_list;
  // The two lists run in parallel: aliases[i] belongs to tables[i], and a table without an alias
  // is listed under its own name.
  std::vector<std::string> tables, aliases;
};

void PrintTo(const TablesCase& c, std::ostream* os) {
  *os << c.name;
}

class ExtractTablesCases : public ::testing::TestWithParam<TablesCase> {};

TEST_P(ExtractTablesCases, ListsTablesAndAliases) {
  const TablesCase& c = GetParam();
  // The old entries must be gone afterwards; the routine replaces the lists and does not append to
  // them.
  std::vector<u16> tables{u"stale"}, aliases{u"stale"};
  ExtractTables(c.from_list, tables, aliases);
  EXPECT_EQ(U8(tables), c.tables);
  EXPECT_EQ(U8(aliases), c.aliases);
}

// JOIN, INNER, FORCE and the like must not be taken for an alias. A repeated pair of table and
// alias is dropped regardless of case, so "t1 a, T1 A, t1 b" gives two entries, a and b. A derived
// table is listed by the text between its brackets.
INSTANTIATE_TEST_SUITE_P(
    SqlParser, ExtractTablesCases,
    ::testing::Values(
        TablesCase{"as_plain_and_join",
                   u"db.t1 AS a, t2 b LEFT JOIN t3 ON t3.id = b.id",
                   {"db.t1", "t2", "t3"},
                   {"a", "b", "t3"}},
        TablesCase{
            "backquoted_parts", u"`db`.`t``x` AS `a b`, `t2`", {"db.t`x", "t2"}, {"a b", "t2"}},
        TablesCase{"double_quoted_parts", u"\"s\".\"t\" q", {"s.t"}, {"q"}},
        TablesCase{"join_is_no_alias", u"t1 JOIN t2 USING (id)", {"t1", "t2"}, {"t1", "t2"}},
        TablesCase{"inner_join", u"t1 INNER JOIN t2 ON t1.a = t2.a", {"t1", "t2"}, {"t1", "t2"}},
        TablesCase{"index_hint", u"t1 FORCE INDEX (i) , t2", {"t1", "t2"}, {"t1", "t2"}},
        TablesCase{"same_reference_once", u"t1 a, T1 A, t1 b", {"t1", "t1"}, {"a", "b"}},
        TablesCase{
            "derived_table", u"(SELECT x FROM u) AS d, t", {"SELECT x FROM u", "t"}, {"d", "t"}},
        TablesCase{"dangling_as", u"t1 AS", {"t1"}, {"t1"}},
        TablesCase{"dangling_dot", u"db.", {"db"}, {"db"}}, TablesCase{"empty", u"", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A dot inside a quoted name cannot be told from the separator once the parts are joined: "my
// db.t.1" could be split in two ways. The separate parts keep the border, so that each can be
// quoted by itself.
TEST(SqlParserSplit, ExtractTablesKeepsNamePartsForQuoting) {
  std::vector<u16> tables, aliases;
  std::vector<std::vector<u16>> parts;
  ExtractTables(u"`my db`.`t.1` x, (SELECT 1) d", tables, aliases, &parts);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(U8(parts[0]), (std::vector<std::string>{"my db", "t.1"}));
  EXPECT_TRUE(parts[1].empty());  // a derived table has no catalogue name
}

// --- Parameters and macros ------------------------------------------------------------------

struct MarkerCase {
  const char* name;
  u16 text;
  // With as_text the value goes in as it is, with no quotes or escapes, and a null becomes nothing
  // instead of NULL.
  bool as_text;
  // Stands for a server mode in which a backslash is an ordinary character, so only quotes may be
  // doubled.
  bool no_backslash_escapes;
  u16 expected;
};

void PrintTo(const MarkerCase& c, std::ostream* os) {
  *os << c.name;
}

class SubstituteMarkerCases : public ::testing::TestWithParam<MarkerCase> {};

// The same set of values serves all the cases, and marker names match them regardless of case, as
// with :ID and id.
TEST_P(SubstituteMarkerCases, ReplacesMarkersWithValues) {
  const MarkerCase& c = GetParam();
  TestHost host;
  host.no_backslash_escapes = c.no_backslash_escapes;
  TSqlParser parser(host);
  TParams values;
  values.CreateParam(ftUnknown, u"id", ptUnknown)->SetAsInteger(5);
  values.CreateParam(ftUnknown, u"Name", ptUnknown)->SetAsWideString(u"x' OR '1'='1");
  values.CreateParam(ftUnknown, u"evil", ptUnknown)->SetAsString("\\' OR 1=1 -- \n\r\x1A\"");
  // This number is one beyond 2 to the power of 53 in size, so a detour through double would
  // change its last digit.
  values.CreateParam(ftUnknown, u"my id", ptUnknown)->SetAsLargeInt(-9007199254740993LL);
  values.CreateParam(ftUnknown, u"none", ptUnknown)->SetValue(TVariant::Null());
  values.CreateParam(ftUnknown, u"flag", ptUnknown)->SetAsBoolean(true);
  // The length is passed because the data starts with a zero byte, at which a plain C string would
  // end. The bytes 00, FF and the quote, 27, give 0x00FF27.
  values.CreateParam(ftUnknown, u"bin", ptUnknown)->SetAsBlob(std::string("\x00\xff'", 3));
  parser.SetWorkingText(c.text);
  parser.SubstituteMarkers(values, u':', c.as_text);
  EXPECT_EQ(U8(parser.WorkingText()), U8(c.expected));
}

// A doubled marker gives one plain character, while := and anything in quotes or comments is left
// alone. Quotes are doubled in both backslash modes; backslashes and control characters are
// escaped only in the normal one. Runs of blanks shrink when a marker is replaced, but a text
// without a marker keeps its spacing.
INSTANTIATE_TEST_SUITE_P(
    SqlParser, SubstituteMarkerCases,
    ::testing::Values(
        MarkerCase{"quoted_text_is_one_token", u"WHERE x = :id AND y = '::'", false, false,
                   u"WHERE x = 5 AND y = '::'"},
        MarkerCase{"doubled_marker", u"SELECT a ::b, :id", false, false, u"SELECT a :b, 5"},
        MarkerCase{"assignment_untouched", u"SET @a := 1, x = :ID", false, false,
                   u"SET @a := 1, x = 5"},
        MarkerCase{"comments_untouched", u"SELECT /* at 10:30 */ a # b: c\nFROM t WHERE b = :id",
                   false, false, u"SELECT /* at 10:30 */ a # b: c\nFROM t WHERE b = 5"},
        MarkerCase{"string_escaped", u"WHERE n = :name", false, false,
                   u"WHERE n = 'x'' OR ''1''=''1'"},
        MarkerCase{"string_doubled_quotes", u"WHERE n = :name", false, true,
                   u"WHERE n = 'x'' OR ''1''=''1'"},
        MarkerCase{"control_characters_escaped", u"WHERE n = :evil", false, false,
                   u"WHERE n = '\\\\'' OR 1=1 -- \\n\\r\\Z\\\"'"},
        MarkerCase{"backslash_plain_without_escapes", u"WHERE n = :evil", false, true,
                   u"WHERE n = '\\'' OR 1=1 -- \n\r\x1A\"'"},
        MarkerCase{"quoted_and_bracketed_names", u"a = :\"my id\" OR b = :[my id]", false, false,
                   u"a = -9007199254740993 OR b = -9007199254740993"},
        MarkerCase{"null_boolean_bytes", u"VALUES (:none, :flag, :bin)", false, false,
                   u"VALUES (NULL, 1, 0x00FF27)"},
        MarkerCase{"as_text", u"SELECT :name, :none, :id", true, false,
                   u"SELECT x' OR '1'='1, , 5"},
        MarkerCase{"blank_runs_reduced", u"SELECT   a ,\t:id", false, false, u"SELECT a , 5"},
        MarkerCase{"no_marker_no_rewrite", u"SELECT   a  :=  1 ,  ':x'", false, false,
                   u"SELECT   a  :=  1 ,  ':x'"}),
    [](const auto& info) { return std::string(info.param.name); });

// A parameter that is not in the list is an error and not a NULL, and the message names the one
// that could not be found.
TEST(SqlParserMarkers, MissingValueRaisesParameterNotFound) {
  TestHost host;
  TSqlParser parser(host);
  TParams values;
  values.CreateParam(ftInteger, u"id", ptInput);
  parser.SetWorkingText(u"SELECT :id, :nope");
  try {
    parser.SubstituteMarkers(values, u':', false);
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Parameter 'nope' not found");
  }
}

TEST(SqlParserMarkers, PercentOnlyMarksAMacroBeforeAName) {
  TestHost host;
  TSqlParser parser(host);
  TParams macros;
  macros.CreateParam(ftUnknown, u"tab", ptUnknown)->SetAsString("t1");
  // Only %tab outside the quotes is a macro: a blank or a digit after the sign makes it the
  // remainder operator.
  parser.SetWorkingText(u"SELECT a % 3, b%2 FROM %tab WHERE c LIKE 'x%tab'");
  parser.SubstituteMarkers(macros, u'%', true);
  EXPECT_EQ(U8(parser.WorkingText()), "SELECT a % 3, b%2 FROM t1 WHERE c LIKE 'x%tab'");

  // Without macros a statement is never rewritten.
  TParams none;
  // Here %b would count as a macro name, but with an empty list the text is left alone and keeps
  // its two blanks.
  parser.SetWorkingText(u"SELECT a%b,  c");
  parser.SubstituteMarkers(none, u'%', true);
  EXPECT_EQ(U8(parser.WorkingText()), "SELECT a%b,  c");
}

TEST(SqlParserMarkers, CreateParamsFromTextNamesEachParameterOnce) {
  TestHost host;
  TSqlParser parser(host);
  TParams params;
  // The entry exists before the text is read, so :a must find it regardless of case and leave its
  // name A and type ftInteger alone.
  params.CreateParam(ftInteger, u"A", ptInput);
  parser.CreateParamsFromText(
      params, u"SELECT :a, :b, :B, '::x', `:c`, :: , @v := 1, :\"d e\" /* :f */ -- :g\n", u':');
  // Three entries remain: A, b and the quoted name d e. :B repeats :b, the bare :: has no name, :=
  // is an assignment, and markers in quotes or comments do not count.
  ASSERT_EQ(params.Count(), 3);
  EXPECT_EQ(U8(params.Items(0)->Name()), "A");
  EXPECT_EQ(params.Items(0)->DataType(), ftInteger);
  EXPECT_EQ(U8(params.Items(1)->Name()), "b");
  EXPECT_EQ(params.Items(1)->DataType(), ftUnknown);
  EXPECT_EQ(params.Items(1)->ParamType(), ptUnknown);
  EXPECT_EQ(U8(params.Items(2)->Name()), "d e");
}

TEST(SqlParserMarkers, LiteralsByKind) {
  // The field type and the server kind choose the form together: the same true is 't'::bool for
  // PostgreSQL and 't' for InterBase. Currency is scaled by 10000, so -125000 is -12.5; date
  // 36526.5 is day 36526, the first of January 2000, plus half a day. An empty blob is an empty
  // literal and not NULL, and bytes for PostgreSQL are written in octal, 047 for the quote.
  struct Case {
    TVariant value;
    TFieldType type;
    std::uint8_t kind;
    u16 expected;
  } cases[] = {
      {TVariant(), ftUnknown, dkMySql, u"NULL"},
      {TVariant(std::uint64_t{18446744073709551615ULL}), ftLargeint, dkMySql,
       u"18446744073709551615"},
      {TVariant(std::int64_t{-5000000000LL}), ftLargeint, dkMySql, u"-5000000000"},
      {TVariant(0.1), ftFloat, dkMySql, u"0.1"},
      {TVariant(Currency::FromScaled(-125000)), ftCurrency, dkMySql, u"-12.5"},
      {TVariant(false), ftBoolean, dkMySql, u"0"},
      {TVariant(true), ftBoolean, dkPostgreSql, u"'t'::bool"},
      {TVariant(true), ftBoolean, dkInterBase, u"'t'"},
      {TVariant(TDateTime(36526.5)), ftDateTime, dkMySql, u"'2000-01-01 12:00:00'"},
      {TVariant(TDateTime(36526.5)), ftDateTime, dkInterBase, u"'01/01/2000 12:00:00'"},
      {TVariant::FromBytes(""), ftBlob, dkMySql, u"''"},
      {TVariant("a\\b"), ftString, dkMySql, u"'a\\\\b'"},
      {TVariant("a'\\"), ftBlob, dkPostgreSql, u"'a\\\\047\\\\134'"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(U8(SqlLiteralOfValue(c.value, c.type, c.kind, false)), U8(c.expected))
        << U8(c.expected);
  // Infinity has no SQL number form, so it raises instead of putting a word into the statement.
  EXPECT_THROW(
      SqlLiteralOfValue(TVariant(std::numeric_limits<double>::infinity()), ftFloat, dkMySql, false),
      EConvertError);
}

// --- Preparing the statement ----------------------------------------------------------------

class SqlParserPrepare : public ::testing::Test {
 protected:
  // host has to stay declared before parser: members are built in the order of declaration, and
  // the parser is constructed over the host. Tests change the host later and expect the next
  // preparation to follow.
  TestHost host;
  TSqlParser parser{host};
};

// The conditions are joined in a fixed order, the statement's own, then the extra one, then the
// filter, each in brackets; without them the OR in the filter would loosen the other two. The sort
// field is appended after the statement's ORDER BY column.
TEST_F(SqlParserPrepare, MergesConditionFilterAndSortAndSubstitutesParameters) {
  host.options.Include(doSqlFilter);
  host.options.Include(doSqlSort);
  host.filtered = true;
  host.filter = u"a < 5 OR a > 9";
  host.sort_fields.Add("b=DESC");
  parser.SetSqlText(u"SELECT a, b\r\nFROM t\r\nWHERE a > :lo\r\nORDER BY a LIMIT 10");
  // Setting the text has already created lo; ParamByName() below would raise otherwise.
  ASSERT_EQ(host.params.Count(), 1);
  host.params.ParamByName(u"lo").SetAsInteger(3);
  parser.SetExtraCondition(u"b = 1");
  EXPECT_EQ(U8(parser.GetPreparedSql()),
            "SELECT a, b\r\nFROM t\r\nWHERE (a > 3) AND (b = 1) AND (a < 5 OR a > 9)\r\n"
            "ORDER BY a, `b` DESC LIMIT 10");
  EXPECT_TRUE(parser.IsSelect());
  // The lines themselves never change.
  EXPECT_EQ(U8(parser.Sql().Text()),
            "SELECT a, b\r\nFROM t\r\nWHERE a > :lo\r\nORDER BY a LIMIT 10");
}

// A single condition needs no brackets even with an OR in it; as soon as two meet, both get them.
TEST_F(SqlParserPrepare, ConditionsAreBracketedWhenTheyMeet) {
  parser.SetSqlText(u"SELECT a FROM t ORDER BY a");
  parser.SetExtraCondition(u"a = 1 OR a = 2");
  parser.SetExtraOrder(u"b");
  EXPECT_EQ(U8(parser.GetPreparedSql()), "SELECT a FROM t WHERE a = 1 OR a = 2 ORDER BY a, b");

  host.options.Include(doSqlFilter);
  host.filtered = true;
  host.filter = u"c = 3 OR c = 4";
  EXPECT_EQ(U8(parser.GetPreparedSql()),
            "SELECT a FROM t WHERE (a = 1 OR a = 2) AND (c = 3 OR c = 4) ORDER BY a, b");

  // A blank filter, or one not switched on, adds nothing.
  host.filter = u"   ";
  // An empty string takes the extra condition away again, while the extra order b stays in force
  // until it is cleared.
  parser.SetExtraCondition(u"");
  EXPECT_EQ(U8(parser.GetPreparedSql()), "SELECT a FROM t ORDER BY a, b");
  host.filter = u"c = 3";
  host.filtered = false;
  EXPECT_EQ(U8(parser.GetPreparedSql()), "SELECT a FROM t ORDER BY a, b");
}

TEST_F(SqlParserPrepare, MacrosThenParametersAsText) {
  // This option puts parameter values in as plain text, so the string "7" appears without quotes.
  // Macros are inserted as plain text anyway.
  host.options.Include(doParamsAsIs);
  parser.SetSqlText(u"SELECT * FROM %tab WHERE id = :id");
  host.macros.ParamByName(u"tab").SetAsString("t9");
  host.params.ParamByName(u"id").SetAsString("7");
  EXPECT_EQ(U8(parser.GetPreparedSql()), "SELECT * FROM t9 WHERE id = 7");
  // The checks are asked for at each preparation, so switching them off takes effect without
  // setting the text again, and the markers stay as written.
  host.param_check = false;
  host.macro_check = false;
  EXPECT_EQ(U8(parser.GetPreparedSql()), "SELECT * FROM %tab WHERE id = :id");
}

// For a statement that is not a SELECT the extra condition is ignored, not appended, while
// parameters are still replaced.
TEST_F(SqlParserPrepare, NonSelectIsOnlySubstituted) {
  parser.SetSqlText(u"UPDATE t SET a = :a");
  host.params.ParamByName(u"a").SetAsString("it's");
  parser.SetExtraCondition(u"x = 1");
  EXPECT_EQ(U8(parser.GetPreparedSql()), "UPDATE t SET a = 'it''s'");
  EXPECT_FALSE(parser.IsSelect());
}

// Each entry is a field with an optional direction, read regardless of case. A number is a column
// position and stays unquoted, a name already quoted is not quoted twice, and an entry with an
// unknown direction goes in as it is. Without doSqlSort the clause is empty.
TEST_F(SqlParserPrepare, SortClause) {
  host.sort_fields.Add("name=desc");
  host.sort_fields.Add("b=Asc");
  host.sort_fields.Add("c");
  host.sort_fields.Add("2=DESC");
  host.sort_fields.Add("we`ird=DESC");
  host.sort_fields.Add("`q`=DESC");
  host.sort_fields.Add("d=sideways");
  EXPECT_EQ(U8(parser.SortClause()), "");
  host.options.Include(doSqlSort);
  EXPECT_EQ(U8(parser.SortClause()),
            "`name` DESC, `b` ASC, `c`, 2 DESC, `we``ird` DESC, `q` DESC, d=sideways");
}

// The row id is written with the table's alias, q.oid, and has to follow DISTINCT, as the keyword
// must come first. The longer select list must not shift the place where the condition is merged.
TEST_F(SqlParserPrepare, PostgreSqlRowIdGoesFirstInTheSelectList) {
  host.kind = dkPostgreSql;
  host.read_only_request = false;
  parser.SetSqlText(u"SELECT DISTINCT a FROM t q WHERE b = 1");
  parser.SetExtraCondition(u"c = 2");
  EXPECT_EQ(U8(parser.GetPreparedSql()),
            "SELECT DISTINCT q.oid, a FROM t q WHERE (b = 1) AND (c = 2)");
  EXPECT_TRUE(parser.RowIdAdded());

  // RowIdAdded() describes the latest preparation only, so it must fall back to false when the
  // request becomes read-only or the kind changes.
  host.read_only_request = true;
  EXPECT_EQ(U8(parser.GetPreparedSql()), "SELECT DISTINCT a FROM t q WHERE (b = 1) AND (c = 2)");
  EXPECT_FALSE(parser.RowIdAdded());

  host.kind = dkMySql;
  host.read_only_request = false;
  parser.SetExtraCondition(u"");
  EXPECT_EQ(U8(parser.GetPreparedSql()), "SELECT DISTINCT a FROM t q WHERE b = 1");
  EXPECT_FALSE(parser.RowIdAdded());
}

// Parameters are matched by name regardless of case: a keeps its value 7 but takes the spelling A
// from the text, gone disappears, and b is new and has no value yet. Macros are rebuilt in the
// same way.
TEST_F(SqlParserPrepare, SqlChangedRebuildsParametersKeepingValues) {
  host.params.CreateParam(ftInteger, u"a", ptInput)->SetAsInteger(7);
  host.params.CreateParam(ftInteger, u"gone", ptInput)->SetAsInteger(8);
  host.macros.CreateParam(ftString, u"m", ptInput)->SetAsString("x");
  TSqlLines lines;
  lines.Add(u"SELECT * FROM t");
  lines.Add(u"WHERE a = :A AND b = :b AND c = %m AND d = %n");
  parser.SetSql(lines);
  EXPECT_EQ(host.closed, 1);
  EXPECT_EQ(host.definitions_cleared, 1);
  ASSERT_EQ(host.params.Count(), 2);
  EXPECT_EQ(U8(host.params.Items(0)->Name()), "A");
  EXPECT_EQ(host.params.Items(0)->AsInteger(), 7);
  EXPECT_EQ(U8(host.params.Items(1)->Name()), "b");
  EXPECT_FALSE(host.params.Items(1)->Bound());
  ASSERT_EQ(host.macros.Count(), 2);
  EXPECT_EQ(host.macros.Items(0)->AsString(), "x");

  // Each change of a line is a change of the statement.
  parser.Sql().Add(u"AND e = :e");
  EXPECT_EQ(host.closed, 2);
  EXPECT_EQ(host.params.Count(), 3);

  // With the check off a new text still closes the dataset, but the parameters stay as they were:
  // A, b and e remain and z is not added.
  host.param_check = false;
  parser.SetSqlText(u"SELECT :z");
  EXPECT_EQ(host.closed, 3);
  EXPECT_EQ(host.params.Count(), 3);
}

// --- Result columns -------------------------------------------------------------------------

class SqlParserDescribe : public ::testing::Test {
 protected:
  // The keys are unquoted lower-case names as the host looks them up; t1 and db.t1 are separate
  // entries.
  void SetUp() override {
    host.columns["t"] = {u"a", u"b"};
    host.columns["t1"] = {u"id", u"name"};
    host.columns["t2"] = {u"id", u"t1_id", u"v"};
    host.columns["db.t1"] = {u"id", u"name"};
  }
  // The order matters: fields are described from the prepared statement, so the text has to be set
  // and prepared first.
  void Describe(std::u16string_view text) {
    parser.SetSqlText(text);
    parser.PrepareSql();
    parser.DescribeFields();
  }
  // table is the name the columns were read under, not its alias in the statement. A column that
  // is not found throws, which ends the test with a message instead of following a null pointer.
  const TSqlFieldDescription& Column(std::u16string_view table, std::u16string_view column) {
    const TSqlFieldDescription* d = parser.Fields().FindColumn(table, column);
    if (d == nullptr) throw std::logic_error("no column " + U8(column));
    return *d;
  }

  TestHost host;
  TSqlParser parser{host};
};

// With the reader's aliases off, the aliases seen here come from the select list alone. b is not
// selected and stays without one, and a keeps the first name it was given.
TEST_F(SqlParserDescribe, FirstAliasWins) {
  host.reader_sets_alias = false;
  Describe(u"SELECT a, a AS a2 FROM t");
  EXPECT_EQ(U8(Column(u"t", u"a").Alias), "a");
  EXPECT_EQ(U8(Column(u"t", u"b").Alias), "");
  // The second name of the column gets a description of its own.
  ASSERT_NE(parser.Fields().FindAlias(u"a2"), nullptr);
  EXPECT_EQ(U8(parser.Fields().FindAlias(u"a2")->ColumnName), "a");

  Describe(u"SELECT b AS `x y`, a FROM t");
  EXPECT_EQ(U8(Column(u"t", u"b").Alias), "x y");
  EXPECT_EQ(U8(Column(u"t", u"a").Alias), "a");
}

TEST_F(SqlParserDescribe, SelectListNamesReplaceTheColumnReadersNames) {
  // The column reader names each description after its column; the select list renames it.
  Describe(u"SELECT a AS x, b FROM t");
  EXPECT_EQ(U8(Column(u"t", u"a").Alias), "x");
  EXPECT_EQ(U8(Column(u"t", u"b").Alias), "b");
  // Shown twice: under its own name first, then once more under another one.
  Describe(u"SELECT a, a AS x FROM t");
  EXPECT_EQ(U8(Column(u"t", u"a").Alias), "a");
  ASSERT_NE(parser.Fields().FindAlias(u"x"), nullptr);
  EXPECT_EQ(U8(parser.Fields().FindAlias(u"x")->ColumnName), "a");
  Describe(u"SELECT a AS x, a FROM t");
  EXPECT_EQ(U8(Column(u"t", u"a").Alias), "x");
  ASSERT_NE(parser.Fields().FindAlias(u"a"), nullptr);
  EXPECT_EQ(U8(parser.Fields().FindAlias(u"a")->ColumnName), "a");
}

// When the parser names the columns itself it has to keep the names apart: id is taken by t1, so
// the id of t2 becomes id_1. Names already set by the reader are left alone, even if they are
// equal.
TEST_F(SqlParserDescribe, StarGivesEveryColumnAFreeAlias) {
  host.reader_sets_alias = false;
  Describe(u"SELECT * FROM t1, t2");
  EXPECT_EQ(host.read_tables, (std::vector<std::string>{"t1", "t2"}));
  EXPECT_EQ(U8(Column(u"t1", u"id").Alias), "id");
  EXPECT_EQ(U8(Column(u"t2", u"id").Alias), "id_1");
  EXPECT_EQ(U8(Column(u"t2", u"v").TableAlias), "t2");

  host.reader_sets_alias = true;
  Describe(u"SELECT * FROM t1, t2");
  EXPECT_EQ(U8(Column(u"t1", u"id").Alias), "id");
  EXPECT_EQ(U8(Column(u"t2", u"id").Alias), "id");
}

// Columns are found through the table alias, and only plain columns count: COUNT(y.id) AS n must
// not name id of t2, whose alias stays empty. The item `y`.`t1_id` = ref does give its column the
// alias ref.
TEST_F(SqlParserDescribe, QualifiedItemsRecordTableAliases) {
  host.reader_sets_alias = false;
  Describe(
      u"SELECT DISTINCT x.id, y.v AS value, COUNT(y.id) AS n, `y`.`t1_id` = ref, "
      u"f(a, b) AS g, x.name\r\nFROM `db`.`t1` AS x JOIN t2 y ON x.id = y.t1_id");
  EXPECT_EQ(host.read_tables, (std::vector<std::string>{"db.t1", "t2"}));
  // Each part of a qualified name is quoted by itself, so the dot stays outside the quotes.
  EXPECT_EQ(host.read_quoted, (std::vector<std::string>{"`db`.`t1`", "`t2`"}));
  EXPECT_EQ(U8(Column(u"db.t1", u"id").Alias), "id");
  EXPECT_EQ(U8(Column(u"db.t1", u"id").TableAlias), "x");
  EXPECT_EQ(U8(Column(u"t2", u"v").Alias), "value");
  EXPECT_EQ(U8(Column(u"t2", u"v").TableAlias), "y");
  EXPECT_EQ(U8(Column(u"t2", u"t1_id").Alias), "ref");
  EXPECT_EQ(U8(Column(u"t2", u"id").Alias), "");
  EXPECT_EQ(U8(Column(u"db.t1", u"name").Alias), "name");
}

// The other table is still in the FROM list, but as the star belongs to q its columns get no
// alias.
TEST_F(SqlParserDescribe, QualifiedStarAliasesThatTableOnly) {
  host.reader_sets_alias = false;
  Describe(u"SELECT q.*, 1 FROM t1 q, t2");
  EXPECT_EQ(U8(Column(u"t1", u"id").Alias), "id");
  EXPECT_EQ(U8(Column(u"t1", u"name").Alias), "name");
  EXPECT_EQ(U8(Column(u"t2", u"id").Alias), "");
}

// A derived table keeps its place in Tables() with its text, but it has no columns in the
// catalogue, and asking the host for it would raise.
TEST_F(SqlParserDescribe, DerivedTablesAreNotRead) {
  Describe(u"SELECT d.x, a FROM (SELECT 1 AS x) d, t");
  EXPECT_EQ(host.read_tables, (std::vector<std::string>{"t"}));
  EXPECT_EQ(U8(parser.Tables()[0]), "SELECT 1 AS x");
}

// The steps are written out so that only DescribeFields() is under EXPECT_THROW: preparing must
// not read the table yet.
TEST_F(SqlParserDescribe, ReaderErrorsPropagate) {
  parser.SetSqlText(u"SELECT * FROM nowhere");
  parser.PrepareSql();
  EXPECT_THROW(parser.DescribeFields(), EDatabaseError);
}

TEST_F(SqlParserDescribe, NonSelectDescribesNothing) {
  Describe(u"SHOW TABLES");
  EXPECT_TRUE(host.read_tables.empty());
  EXPECT_TRUE(parser.Tables().empty());
  EXPECT_EQ(parser.Fields().Count(), 0);
}

// A WHERE clause cannot use a select-list alias, so the filter's x becomes the column behind it,
// `q`.`a`, quoted or not. It stays where it is something else: a string, a part of y.x or x.c, a
// call x(1), or part of the longer name xx.
TEST_F(SqlParserDescribe, QualifyAliasesNamesTheColumnWhereTheAliasStands) {
  host.reader_sets_alias = false;
  host.options.Include(doSqlFilter);
  host.filtered = true;
  Describe(u"SELECT a AS x, b FROM t AS q");
  host.filter = u"x > 1 AND 'x' = y.x AND x(1) AND xx = `x` AND x.c = 2";
  EXPECT_EQ(U8(parser.FilterCondition()),
            "`q`.`a` > 1 AND 'x' = y.x AND x(1) AND xx = `q`.`a` AND x.c = 2");

  // Without a table alias the full table name stands in front, quoted part by part because the
  // database name holds a blank.
  host.columns["my db.t"] = {u"a"};
  Describe(u"SELECT a AS x FROM `my db`.`t`");
  EXPECT_EQ(U8(parser.QualifyAliases(u"x = 1")), "`my db`.`t`.`a` = 1");
}

TEST_F(SqlParserDescribe, FillIndexDefsNamesFieldsByAlias) {
  // With the reader's aliases off, note, which the select list leaves out, has no alias. With them
  // on it would carry its own name like a selected column.
  host.reader_sets_alias = false;
  host.columns["t"] = {u"id", u"name", u"code", u"note"};
  host.indexes = {
      {u"t", u"PRIMARY", u"id", ktPrimaryKey, stAscending},
      {u"t", u"uname", u"name,code", ktUniqueIndex, stDescending},
      {u"t", u"partial", u"note;id", ktUniqueIndex, stAscending},
      {u"t", u"hidden", u"note", ktPlainIndex, stAscending},
  };
  Describe(u"SELECT id AS ident, name, code FROM t");
  TIndexDefs defs;
  // Old definitions have to be gone afterwards; the count of 3 below would be 4 otherwise.
  defs.AddIndexDef(u"stale", u"x", {});
  parser.FillIndexDefs(defs);
  // Four indexes go in and three come out, since hidden has no selected column at all. partial
  // keeps only ident and loses its uniqueness: the pair of note and id is unique, which says
  // nothing about the part that can still be seen.
  ASSERT_EQ(defs.Count(), 3);
  EXPECT_EQ(U8(defs.Items(0)->Name()), "PRIMARY");
  EXPECT_EQ(U8(defs.Items(0)->Fields()), "ident");
  EXPECT_EQ(defs.Items(0)->Options(), (TIndexOptions{ixPrimary, ixUnique}));
  EXPECT_EQ(U8(defs.Items(1)->Fields()), "name,code");
  EXPECT_EQ(defs.Items(1)->Options(), (TIndexOptions{ixUnique, ixDescending}));
  // A column the result does not show makes the index a plain one.
  EXPECT_EQ(U8(defs.Items(2)->Name()), "partial");
  EXPECT_EQ(U8(defs.Items(2)->Fields()), "ident");
  EXPECT_TRUE(defs.Items(2)->Options().Empty());
}

// The name tells only half: besides the extra condition and order, the tables and aliases found by
// the last description are emptied too.
TEST_F(SqlParserDescribe, ClearExtras) {
  Describe(u"SELECT a FROM t");
  parser.SetExtraCondition(u"a = 1");
  parser.SetExtraOrder(u"a");
  parser.ClearExtras();
  EXPECT_TRUE(parser.Tables().empty());
  EXPECT_TRUE(parser.TableAliases().empty());
  EXPECT_TRUE(parser.ExtraCondition().empty());
  EXPECT_TRUE(parser.ExtraOrder().empty());
}

// Unquoted names are folded to lower case for PostgreSQL and SQL Server, while a quoted PostgreSQL
// name keeps its case. MySQL names keep theirs, and the InterBase name comes back with its quotes.
TEST(SqlParserIdentifiers, UnquoteIdentifierByKind) {
  TestHost host;
  TSqlParser parser(host);
  EXPECT_EQ(U8(parser.UnquoteIdentifierByKind(u"`a``b`")), "a`b");
  EXPECT_EQ(U8(parser.UnquoteIdentifierByKind(u"AbC")), "AbC");
  host.kind = dkPostgreSql;
  EXPECT_EQ(U8(parser.UnquoteIdentifierByKind(u"\"AbC\"")), "AbC");
  EXPECT_EQ(U8(parser.UnquoteIdentifierByKind(u"AbC")), "abc");
  host.kind = dkMsSql;
  EXPECT_EQ(U8(parser.UnquoteIdentifierByKind(u"AbC")), "abc");
  host.kind = dkInterBase;
  EXPECT_EQ(U8(parser.UnquoteIdentifierByKind(u"\"AbC\"")), "\"AbC\"");
}

// --- Malformed texts ------------------------------------------------------------------------

// Every prefix of tricky statements goes through every routine: nothing may read outside the
// text (the sanitizers watch) or raise.
TEST(SqlParserRobustness, EveryPrefixOfMalformedTextsIsHandled) {
  const u16 texts[] = {
      u"SELECT DISTINCT `a``b`.`c d` AS \"x\", (SELECT MAX(v) FROM u WHERE u.k = t.k) m, "
      u"'it\\'s' FROM `db`.`t` AS t LEFT JOIN (SELECT 1 AS k) d ON d.k = t.k /* c */ "
      u"WHERE (a = ':x' OR b = \"#\") -- c\n GROUP BY a HAVING COUNT(*) > 1 "
      u"ORDER BY `a` DESC LIMIT 5 FOR UPDATE; # tail",
      u"SELECT a FROM t UNION SELECT b FROM u ORDER BY 1",
      u"SELECT )))) FROM ]]] WHERE [[[ ORDER BY ((",
      u"SELECT a INTO @v FROM t WHERE x := 1 % 2",
      u";;; SELECT",
  };
  for (const u16& full : texts) {
    for (std::uint8_t kind : {dkMySql, dkPostgreSql, dkInterBase, dkMsSql, dkNone}) {
      // n starts at 0 and includes the full length, so the empty text and the whole one are
      // covered too.
      for (std::size_t n = 0; n <= full.size(); ++n) {
        // The prefix is a string of its own, so the cut is its real end and a read beyond it does
        // not just meet the rest of the statement.
        const u16 text = full.substr(0, n);
        TSqlClausePositions p;
        FindClausePositions(text, kind, p);
        const u16 merged = InsertWhereAndOrder(text, u"z=1", u"w", p.OrderPosition,
                                               p.ConditionPosition, p.ConditionStart);
        // Whatever the cut leaves, even something that is no SELECT, the condition has to end up
        // somewhere in the result.
        EXPECT_NE(merged.find(u"z=1"), u16::npos);
        u16 select_list, from_list;
        SplitSelect(text, kind, select_list, from_list);
        std::vector<u16> tables, aliases;
        ExtractTables(from_list, tables, aliases);

        // A new host and parser for each prefix keep parameters and recorded tables of one turn
        // out of the next.
        TestHost host;
        host.kind = kind;
        host.read_only_request = false;
        host.columns["t"] = {u"a", u"b"};
        host.columns["u"] = {u"a", u"b"};
        host.columns["db.t"] = {u"a", u"b"};
        TSqlParser parser(host);
        parser.SetSqlText(text);
        // The cut also shortens marker names, so the parameters differ from prefix to prefix;
        // whichever were created get a value.
        for (int i = 0; i < host.params.Count(); ++i) host.params.Items(i)->SetAsInteger(1);
        parser.SetExtraCondition(u"k = 1");
        parser.GetPreparedSql();
        // Only the description may fail, and only with EDatabaseError, because a shortened table
        // name is unknown to the host. The preparation above is outside the try, so an error there
        // fails the test.
        try {
          parser.DescribeFields();
        } catch (const EDatabaseError&) {
          // a table the host does not know
        }
      }
    }
  }
}

// --- Platform stand-ins ---------------------------------------------------------------------

TEST(SqlParserParams, LookupIsCaseInsensitiveAndMissingNamesRaise) {
  TParams params;
  // Setting a value also settles the type: the parameter starts as ftUnknown and is ftLargeint
  // below.
  params.CreateParam(ftUnknown, u"Id", ptInput)->SetAsLargeInt(42);
  EXPECT_EQ(params.ParamByName(u"ID").AsLargeInt(), 42);
  EXPECT_EQ(params.ParamByName("id").DataType(), ftLargeint);
  EXPECT_EQ(params.FindParam(u"other"), nullptr);
  try {
    params.ParamByName(u"other");
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Parameter 'other' not found");
  }

  TParams copy;
  copy.Assign(params);
  EXPECT_TRUE(copy.IsEqual(params));
  // The copy owns its items: changing one leaves the original at 42, which is why the two lists
  // differ. AssignValues() then brings the 43 back.
  copy.Items(0)->SetAsLargeInt(43);
  EXPECT_FALSE(copy.IsEqual(params));
  params.AssignValues(copy);
  EXPECT_EQ(params.Items(0)->AsLargeInt(), 43);

  TParam& p = *params.Items(0);
  // Clearing removes the value but not the type, and a null read as text is empty and does not
  // raise.
  p.Clear();
  EXPECT_TRUE(p.IsNull());
  EXPECT_EQ(p.AsString(), "");
  EXPECT_EQ(p.DataType(), ftLargeint);
}

TEST(SqlParserLines, TextSplitsAtEveryLineBreakAndJoinsWithCrLf) {
  TSqlLines lines;
  int changes = 0;
  lines.OnChange = [&changes](TSqlLines&) { ++changes; };
  // A carriage return with a line feed is one break, each of them alone is one as well, and two
  // line feeds in a row give an empty line. The break at the very end adds no further line, so six
  // lines result and joining them ends without a break.
  lines.SetText(u"a\r\nb\nc\rd\n\ne\n");
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(U8(lines.Lines()), (std::vector<std::string>{"a", "b", "c", "d", "", "e"}));
  EXPECT_EQ(U8(lines.Text()), "a\r\nb\r\nc\r\nd\r\n\r\ne");
  // Both edits inside the bracket are reported once, by EndUpdate(), so the counter goes from 1 to
  // 2 and not to 3. In the parser each report closes the dataset and rebuilds the parameters.
  lines.BeginUpdate();
  lines.Add(u"f");
  lines.Delete(0);
  lines.EndUpdate();
  EXPECT_EQ(changes, 2);
  EXPECT_THROW(lines.Strings(99), EListError);
}

}  // namespace
}  // namespace dv
