// Every writer of MySQL string literals and quoted names, run over one table of awkward texts,
// and every MySQL reader of SQL text (the script scanner, the token cutter of the datasets and
// the statement lexer) reading the result back: each must see one token holding the original
// text, in both session modes where the writer and the reader know the mode. A failure names
// the writer, the text, the literal and the reader.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dataaccess/client/direct_access.h"
#include "dataaccess/sql/mysql_literals.h"
#include "dataaccess/sql/sql_quoted_text.h"
#include "dataaccess/sql/sql_scanner.h"
#include "dataaccess/sql/sql_string_literal.h"
#include "dataaccess/sql/sql_tokens.h"
#include "metadata/mysql/my_database.h"
#include "metadata/grammar/my_lexer.h"
#include "metadata/mysql/my_meta_common.h"
#include "metadata/mysql/my_type_texts.h"
#include "platform/field.h"
#include "platform/text_conv.h"
#include "tests/dataaccess/awkward_texts.h"

namespace dv {
namespace {

// A writer of string literals. no_backslash_escapes is asked only of writers that know the
// session mode (mode_aware); the others write for the default mode.
struct LiteralWriter {
  const char* name;
  bool mode_aware;
  std::function<std::u16string(const std::u16string&, bool)> write;
};

std::u16string ViaUtf8(const std::u16string& text, std::string (*write)(const std::string&)) {
  return Utf8ToUtf16(write(Utf16ToUtf8(text)));
}

const std::vector<LiteralWriter>& LiteralWriters() {
  static const std::vector<LiteralWriter> writers = {
      {"QuoteSQLString", true,
       [](const std::u16string& text, bool nbe) { return QuoteSQLString(text, true, nbe); }},
      {"FieldToSqlValue of a text field", true,
       [](const std::u16string& text, bool nbe) {
         TField field("c", ftWideString);
         field.SetValue(TVariant(text));
         return FieldToSqlValue(field, nbe);
       }},
      {"FieldToSqlValue of a memo", true,
       [](const std::u16string& text, bool nbe) {
         TField field("c", ftMemo);
         field.SetValue(TVariant(text));
         return FieldToSqlValue(field, nbe);
       }},
      {"script scanner WrapString", false,
       [](const std::u16string& text, bool) { return TZMySqlScanner().WrapString(text); }},
      {"dataset query StringToSql", false,
       [](const std::u16string& text, bool) {
         return u"'" + TDirMySqlQuery(nullptr).StringToSql(text) + u"'";
       }},
      {"MyValueToSql", false,
       [](const std::u16string& text, bool) {
         return ViaUtf8(
             text, [](const std::string& value) { return MyValueToSql(value, ftString, true); });
       }},
      {"QuoteMyEnumValue", false,
       [](const std::u16string& text, bool) { return ViaUtf8(text, QuoteMyEnumValue); }},
      {"unconnected database SqlLiteral", false,
       [](const std::u16string& text, bool) {
         TMyDatabase database;
         return Utf8ToUtf16(database.SqlLiteral(Utf16ToUtf8(text)));
       }},
  };
  return writers;
}

// What a reader found: the number of tokens the literal made and the value of the first.
struct ReadBack {
  int tokens = 0;
  std::u16string value;
};

// The script scanner: the tokens between SELECT and the closing ", 1".
ReadBack ReadWithScriptScanner(const std::u16string& literal) {
  TZMySqlScanner scanner;
  scanner.SetText(u"SELECT " + literal + u", 1");
  ReadBack read;
  int start = 0, line = 0;
  std::u16string token;
  scanner.ReadToken(start, line, token);  // SELECT
  for (;;) {
    const int kind = scanner.ReadToken(start, line, token);
    if (kind == tkEndOfText || token == u",") break;
    if (read.tokens++ == 0) read.value = kind == tkString ? scanner.UnwrapString(token) : token;
  }
  return read;
}

// The token cutter of the datasets, and the string decoder.
ReadBack ReadWithTokenCutter(const std::u16string& literal) {
  std::u16string text = u"SELECT " + literal + u", 1";
  std::u16string token;
  ExtractToken(text, token);  // SELECT
  ReadBack read;
  while (ExtractToken(text, token) != ekNothing && token != u",") {
    if (read.tokens++ == 0 && !DecodeSQLString(token, true, read.value))
      read.value = u"<not one string: " + token + u">";
  }
  return read;
}

// The statement lexer, in the session's mode.
ReadBack ReadWithLexer(const std::u16string& literal, bool no_backslash_escapes) {
  TMyLexer lexer;
  if (no_backslash_escapes) lexer.SetSqlMode("NO_BACKSLASH_ESCAPES");
  lexer.SetText(Utf16ToUtf8(u"SELECT " + literal + u", 1"));
  lexer.NextToken();  // SELECT
  ReadBack read;
  for (;;) {
    const int code = lexer.NextToken();
    if (code <= 0 || code == ',') break;
    if (read.tokens++ == 0) read.value = Utf8ToUtf16(lexer.TokenValue());
  }
  return read;
}

std::string Shown(const std::u16string& text) {
  std::string shown;
  for (const char16_t c : text) {
    if (c < 0x20 || c == 0x7f) {
      shown += "<" + std::to_string(static_cast<int>(c)) + ">";
    } else {
      shown += Utf16ToUtf8(std::u16string(1, c));
    }
  }
  return shown;
}

void ExpectOneToken(const char* reader, const ReadBack& read, const std::u16string& text,
                    const std::string& row) {
  EXPECT_EQ(read.tokens, 1) << row << ", read by " << reader;
  EXPECT_EQ(Shown(read.value), Shown(text)) << row << ", read by " << reader;
}

TEST(MySqlLiteralTable, EveryWriterGivesALiteralEveryReaderReadsBackAsTheText) {
  for (const LiteralWriter& writer : LiteralWriters()) {
    for (const bool no_backslash_escapes : {false, true}) {
      if (no_backslash_escapes && !writer.mode_aware) continue;
      for (const AwkwardText& awkward : AwkwardTexts()) {
        const std::u16string literal = writer.write(awkward.text, no_backslash_escapes);
        const std::string row = std::string(writer.name) + " of " + awkward.name +
                                (no_backslash_escapes ? " (NO_BACKSLASH_ESCAPES)" : "") + ": " +
                                Shown(literal);
        // The script scanner and the token cutter know backslash escapes only (the default
        // mode); the lexer follows the session's mode.
        if (!no_backslash_escapes) {
          ExpectOneToken("the script scanner", ReadWithScriptScanner(literal), awkward.text, row);
          ExpectOneToken("the token cutter", ReadWithTokenCutter(literal), awkward.text, row);
        }
        ExpectOneToken("the lexer", ReadWithLexer(literal, no_backslash_escapes), awkward.text,
                       row);
      }
    }
  }
}

// Writers of quoted names, and the readers reading them back as one quoted name.
TEST(MySqlLiteralTable, EveryNameQuoterGivesOneQuotedNameEveryReaderReadsBack) {
  TMyDatabase database;
  const std::vector<std::pair<const char*, std::function<std::string(const std::string&)>>>
      quoters = {
          {"QuoteMySqlName", [](const std::string& name) { return QuoteMySqlName(name); }},
          {"MyBackquoted", [](const std::string& name) { return MyBackquoted(name); }},
          {"MyQuoteIdentifier",
           [&database](const std::string& name) { return MyQuoteIdentifier(name, &database); }},
      };
  for (const auto& [quoter, quote] : quoters) {
    for (const AwkwardText& awkward : AwkwardTexts()) {
      if (awkward.text.empty()) continue;  // no name
      const std::u16string quoted = Utf8ToUtf16(quote(Utf16ToUtf8(awkward.text)));
      const std::string row = std::string(quoter) + " of " + awkward.name + ": " + Shown(quoted);

      TZMySqlScanner scanner;
      scanner.SetText(u"SELECT " + quoted + u", 1");
      int start = 0, line = 0;
      std::u16string token;
      scanner.ReadToken(start, line, token);
      ReadBack scanned;
      for (;;) {
        const int kind = scanner.ReadToken(start, line, token);
        if (kind == tkEndOfText || token == u",") break;
        if (scanned.tokens++ == 0)
          scanned.value = kind == tkQuotedIdentifier ? DequoteWideStr(token, u'`') : token;
      }
      ExpectOneToken("the script scanner", scanned, awkward.text, row);

      std::u16string text = u"SELECT " + quoted + u", 1";
      ExtractToken(text, token);
      ReadBack cut;
      while (ExtractToken(text, token) != ekNothing && token != u",")
        if (cut.tokens++ == 0) cut.value = DequoteWideStr(token, u'`');
      ExpectOneToken("the token cutter", cut, awkward.text, row);

      ExpectOneToken("the lexer", ReadWithLexer(quoted, false), awkward.text, row);
    }
  }
}

}  // namespace
}  // namespace dv
