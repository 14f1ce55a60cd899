// What kind of statement a text is, the table it names and whether it is one statement: awkward
// statements, and the awkward texts as names and literals, through both entry points.
#include "dataaccess/sql/statement_kind.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataaccess/sql/sql_quoted_text.h"
#include "dataaccess/sql/sql_string_literal.h"
#include "platform/text_conv.h"
#include "tests/dataaccess/awkward_texts.h"

namespace dv {
namespace {

using Kind = TStatementKind;

// Supplies the readable name for failure output, both through PrintTo and as the trace label in
// the last test. There is no default label, so a compiler that warns about unhandled enumerators
// can point here when a kind is added; kOther leaves the switch and shares the final return.
const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kInsert:
      return "INSERT";
    case Kind::kUpdate:
      return "UPDATE";
    case Kind::kDelete:
      return "DELETE";
    case Kind::kReplace:
      return "REPLACE";
    case Kind::kCommit:
      return "COMMIT";
    case Kind::kOther:
      break;
  }
  return "other";
}

}  // namespace

// Googletest finds PrintTo by argument-dependent lookup, which does not see into an unnamed
// namespace. That is why this overload stands in dv itself, between the two unnamed blocks. Moved
// into one of them, it would go unused and a failed comparison would no longer show the kind by
// name.
void PrintTo(TStatementKind kind, std::ostream* out) {
  *out << KindName(kind);
}

namespace {

// The name in backquotes, inner backquotes doubled.
std::u16string Backquoted(std::u16string_view name) {
  // The name t`x becomes `t``x`: one mark opens, the inner mark is written twice, one mark closes.
  // An empty name gives just the two outer marks.
  std::u16string quoted = u"`";
  for (const char16_t c : name) {
    quoted += c;
    if (c == u'`') quoted += c;
  }
  return quoted + u"`";
}

// One statement with its expected answers. The table is expected exactly as spelled in the
// statement, with quotes, doubled marks and dots kept, and is empty when none is to be found. The
// three answers are independent: a text can have a kind and a table and still not count as one
// statement.
struct StatementCase {
  const char* name;
  std::u16string text;
  Kind kind;
  std::u16string table;
  bool one_statement;
};

// Checks a case through the UTF-16 and the UTF-8 entry points.
void ExpectClassified(const StatementCase& c) {
  SCOPED_TRACE(c.name);
  EXPECT_EQ(StatementKind(c.text), c.kind);
  EXPECT_EQ(StatementTable(c.text), c.table);
  // Checked on the UTF-16 text only; the UTF-8 half below compares just kind and table.
  EXPECT_EQ(IsOneStatement(c.text), c.one_statement);
  const std::string utf8 = Utf16ToUtf8(c.text);
  EXPECT_EQ(StatementKind(utf8), c.kind);
  // The expected table is converted as well, so names beyond ASCII are compared byte for byte in
  // UTF-8.
  EXPECT_EQ(StatementTable(utf8), Utf16ToUtf8(c.table));
}

TEST(StatementKindTest, AwkwardStatementsAreClassifiedTheSameThroughBothEntryPoints) {
  const std::u16string long_name(300, u'n');
  std::u16string umlauts;  // two bytes each in UTF-8: the front read ends inside one
  // These 150 characters take 300 bytes in UTF-8. In the insert below, 13 ASCII bytes precede
  // them, so each one starts at an odd offset and a read of an even number of bytes that stops
  // within the name cuts one in half. The expected table is still the whole name.
  for (int i = 0; i < 150; ++i) umlauts += u'\u00e4';
  // Rules the one_statement column pins down: a comment anywhere makes it false, even around a
  // single statement, and so do the two dashes in 5--3; trailing semicolons and blanks do not. A
  // literal has to close both with and without backslash escapes. 'C:\' stays open when the
  // backslash escapes the quote, 'it\'s' leaves a quote open when it does not, while 'a\\b''c'
  // closes both ways. COMMIT has its own kind only when nothing but blanks and semicolons follow,
  // however many blanks there are. Statements of kind kOther may still name a table, as TRUNCATE t
  // does.
  const StatementCase cases[] = {
      {"insert", u"INSERT INTO `d`.`t` (`id`) VALUES (1)", Kind::kInsert, u"`d`.`t`", true},
      {"leading blanks, tabs and line ends", u" \t\r\n  INSERT INTO t VALUES (1)", Kind::kInsert,
       u"t", true},
      {"control characters before the keyword", u"\x0b\x0cINSERT INTO t VALUES (1)", Kind::kInsert,
       u"t", true},
      {"leading comments of every sort", u"/* note */ -- line\n# hash\nUPDATE `t` SET a = 1",
       Kind::kUpdate, u"`t`", false},
      {"lower case", u"delete from db.t where id = 1", Kind::kDelete, u"db.t", true},
      {"backquoted name right after UPDATE", u"UPDATE`t` SET v = 1", Kind::kUpdate, u"`t`", true},
      {"backquoted name right after INTO", u"INSERT INTO`d`.`t`(`a`)VALUES(1)", Kind::kInsert,
       u"`d`.`t`", true},
      {"comment between the words", u"DELETE/* x */FROM t", Kind::kDelete, u"t", false},
      {"insert ignore", u"insert ignore into t values (1)", Kind::kInsert, u"t", true},
      {"replace", u"REPLACE INTO `t` VALUES (1)", Kind::kReplace, u"`t`", true},
      {"replace without into", u"replace `d`.t SET a = 1", Kind::kReplace, u"`d`.t", true},
      {"multi-line insert", u"INSERT\r\nINTO\n  `t`\n  (`a`,\r   `b`)\nVALUES\n  (1,\n   'x;\ny')",
       Kind::kInsert, u"`t`", true},
      {"doubled backquote in a name over lines", u"\r\nUPDATE `t``x` \r\nSET `v`='a\tb'",
       Kind::kUpdate, u"`t``x`", true},
      {"double-quoted parts", u"DELETE FROM \"d\".\"t\" WHERE 1", Kind::kDelete, u"\"d\".\"t\"",
       true},
      {"bare parts beyond ASCII", u"INSERT INTO Gr\u00fc\u00dfe.t\u00e4 VALUES (1)", Kind::kInsert,
       u"Gr\u00fc\u00dfe.t\u00e4", true},
      {"semicolon in a backquoted name", u"INSERT INTO `a;b` VALUES (1)", Kind::kInsert, u"`a;b`",
       true},
      {"backslash ends no backquoted name", u"UPDATE `a\\` SET v = 1", Kind::kUpdate, u"`a\\`",
       true},
      {"semicolon in a literal", u"INSERT INTO t VALUES ('a;b')", Kind::kInsert, u"t", true},
      {"comment marks in literals", u"UPDATE t SET v = '-- # /* */' WHERE n = \"--;\"",
       Kind::kUpdate, u"t", true},
      {"trailing semicolons and blanks", u"DELETE FROM t WHERE id = 1 ;; \r\n", Kind::kDelete, u"t",
       true},
      {"a second statement", u"INSERT INTO t VALUES (1); DELETE FROM t", Kind::kInsert, u"t",
       false},
      {"a line comment at the end", u"DELETE FROM t -- why", Kind::kDelete, u"t", false},
      {"a hash comment at the end", u"DELETE FROM t # why", Kind::kDelete, u"t", false},
      {"a block comment in the middle", u"DELETE FROM t /* why */ WHERE 1", Kind::kDelete, u"t",
       false},
      {"two dashes without a blank", u"UPDATE t SET v = 5--3", Kind::kUpdate, u"t", false},
      {"a version comment", u"/*!40000 ALTER TABLE `t` DISABLE KEYS */", Kind::kOther, u"", false},
      {"unclosed literal", u"INSERT INTO t VALUES ('abc", Kind::kInsert, u"t", false},
      {"literal closed only without backslash escapes", u"INSERT INTO t VALUES ('C:\\')",
       Kind::kInsert, u"t", false},
      {"literal closed only with backslash escapes", u"INSERT INTO t VALUES ('it\\'s')",
       Kind::kInsert, u"t", false},
      {"literal of a backslash in both readings", u"INSERT INTO t VALUES ('a\\\\b''c')",
       Kind::kInsert, u"t", true},
      {"unclosed backquoted name", u"UPDATE `t SET v = 1", Kind::kUpdate, u"", false},
      {"name with an empty part", u"UPDATE db. SET v = 1", Kind::kUpdate, u"", true},
      {"quoted part then no dot", u"UPDATE `a`b SET v = 1", Kind::kUpdate, u"`a`", true},
      {"word that begins like a keyword", u"INSERTED INTO t VALUES (1)", Kind::kOther, u"", true},
      {"commit", u"COMMIT", Kind::kCommit, u"", true},
      {"commit in lower case with blanks and a semicolon", u" \r\n commit ;\r\n", Kind::kCommit,
       u"", true},
      {"commit work", u"COMMIT WORK", Kind::kOther, u"", true},
      {"commit and another statement", u"COMMIT; DELETE FROM t", Kind::kOther, u"", false},
      {"select", u"SELECT 1 FROM t", Kind::kOther, u"", true},
      {"empty", u"", Kind::kOther, u"", true},
      {"comments only", u"-- nothing\n/* here */", Kind::kOther, u"", false},
      {"alter table", u"ALTER IGNORE TABLE `t` ADD x INT", Kind::kOther, u"`t`", true},
      {"truncate", u"TRUNCATE t", Kind::kOther, u"t", true},
      {"create table if not exists", u"CREATE TABLE IF NOT EXISTS `d`.`t` (a INT)", Kind::kOther,
       u"`d`.`t`", true},
      {"drop index", u"DROP INDEX `i` ON `d`.`t`", Kind::kOther, u"`d`.`t`", true},
      {"create index", u"create unique index i on t(a)", Kind::kOther, u"t", true},
      {"no ON before the bracket", u"CREATE INDEX i (a) ON t", Kind::kOther, u"", true},
      {"long leading comment", u"/*" + long_name + u"*/ DELETE FROM t", Kind::kDelete, u"t", false},
      {"long name", u"INSERT INTO `" + long_name + u"` VALUES (1)", Kind::kInsert,
       u"`" + long_name + u"`", true},
      {"long name beyond ASCII", u"INSERT INTO `" + umlauts + u"` VALUES (1)", Kind::kInsert,
       u"`" + umlauts + u"`", true},
      {"commit and many blanks", u"COMMIT" + std::u16string(300, u' ') + u";", Kind::kCommit, u"",
       true},
      {"commit and a word after many blanks", u"COMMIT" + std::u16string(300, u' ') + u"WORK",
       Kind::kOther, u"", true},
  };
  for (const StatementCase& c : cases) ExpectClassified(c);
}

// The awkward texts as a table name and as a literal (written for a session with backslash
// escapes and for one without): the statement's kind and table never depend on them, and it is
// one statement exactly when the literal reads as one closed literal either way.
TEST(StatementKindTest, AwkwardTextsAsNamesAndLiteralsKeepTheStatementWhole) {
  for (const AwkwardText& awkward : AwkwardTexts()) {
    for (const bool no_backslash_escapes : {false, true}) {
      const std::u16string name = Backquoted(awkward.text);
      // The spelling depends on the session: a text ending in a backslash, such as C:\, may be
      // written 'C:\' without escapes, and that literal stays open for a reader that honours them.
      const std::u16string literal = QuoteSQLString(awkward.text, true, no_backslash_escapes);
      std::u16string value;
      // Both readings must succeed, since the classifier is given only the text and not the
      // session's mode. The decoded value is scratch and is not compared.
      const bool literal_closed =
          DecodeSQLString(literal, true, value) && DecodeSQLString(literal, false, value);
      // Written with escapes, a literal reads as one in both kinds of session.
      if (!no_backslash_escapes) {
        // Pins the computed flag to true here. The cases below take literal_closed as their
        // expected answer, so without this check a literal wrongly left open could pass unnoticed.
        EXPECT_TRUE(literal_closed) << awkward.name;
      }
      const std::string context =
          std::string(awkward.name) + (no_backslash_escapes ? ", no backslash escapes" : "");
      // The update case puts no blank on either side of the name, so the backquotes alone must
      // separate it from UPDATE and SET. It also ends in a semicolon, which must not count as the
      // start of a second statement.
      const StatementCase cases[] = {
          {"insert", u"INSERT INTO " + name + u" VALUES (" + literal + u")", Kind::kInsert, name,
           literal_closed},
          {"update", u"UPDATE" + name + u"SET v=" + literal + u";", Kind::kUpdate, name,
           literal_closed},
          {"delete", u"DELETE FROM " + name + u" WHERE v = " + literal, Kind::kDelete, name,
           literal_closed},
      };
      for (const StatementCase& c : cases) {
        // Adds the awkward text and the session mode to a failure; ExpectClassified nests the case
        // name inside it.
        SCOPED_TRACE(context);
        ExpectClassified(c);
      }
    }
  }
}

// REPLACE is what separates the two predicates: it counts as a row statement but not as a data
// change. COMMIT and kOther are neither.
TEST(StatementKindTest, RowStatementsAndDataChangesByKind) {
  // Lists the same kinds as KindName. A new kind needs a row here, because nothing in the loop
  // notices a missing one.
  const struct {
    Kind kind;
    bool row_statement, data_change;
  } cases[] = {
      {Kind::kInsert, true, true},   {Kind::kUpdate, true, true},   {Kind::kDelete, true, true},
      {Kind::kReplace, true, false}, {Kind::kCommit, false, false}, {Kind::kOther, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(KindName(c.kind));
    EXPECT_EQ(IsRowStatement(c.kind), c.row_statement);
    EXPECT_EQ(IsDataChangeStatement(c.kind), c.data_change);
  }
}

}  // namespace
}  // namespace dv
