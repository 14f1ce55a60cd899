/*
 * Checks the reader of quoted SQL text against the writer and against worked tables. Read16 and
 * Read8 take one quoted run through skipping, reading as written and reading decoded, and expect
 * the same end each time. ExpectSameInUtf8 repeats a UTF-16 reading on the UTF-8 bytes of the same
 * text and compares the two. The round trip and the table of odd runs go through these helpers,
 * while the last three tests call the skipping, literal decoding and enum list functions directly.
 */
#include "dataaccess/sql/sql_quoted_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "dataaccess/sql/sql_string_literal.h"
#include "platform/text_conv.h"
#include "tests/dataaccess/awkward_texts.h"

namespace dv {
namespace {

// What the reader finds for a run, in UTF-16 and, read again from the UTF-8 form of the same
// text, in UTF-8 (the ends then in bytes).
struct Reading {
  // The end is the index just past the closing quote, or the size of the text when the run stays
  // open: 'abc without a second quote ends at 4, not closed.
  TQuotedRun run;
  // Doubled quotes are already made one here, but backslashes stay in front of what they escape.
  std::u16string as_written;
  // Backslash escapes are resolved as well, provided the session has them and the run is not
  // backquoted.
  std::u16string decoded;
};

// Reads the run that opens at the given index three times and returns the skipped run with both
// values. A mismatch is reported but does not stop the caller's own checks.
Reading Read16(std::u16string_view text, std::size_t open, bool backslash_escapes) {
  Reading reading;
  reading.run = SkipQuotedText(text, open, backslash_escapes);
  const TQuotedRun written =
      ReadQuotedText(text, open, backslash_escapes, TQuotedValue::kAsWritten, reading.as_written);
  const TQuotedRun decoded =
      ReadQuotedText(text, open, backslash_escapes, TQuotedValue::kDecoded, reading.decoded);
  // Every entry point finds the same run.
  EXPECT_EQ(written.end, reading.run.end);
  EXPECT_EQ(written.closed, reading.run.closed);
  EXPECT_EQ(decoded.end, reading.run.end);
  EXPECT_EQ(decoded.closed, reading.run.closed);
  return reading;
}

// Only the end is compared between the calls here; the closed flag comes from the skip and is
// checked by ExpectSameInUtf8. The values go back to UTF-16 so that they can be compared with
// those of Read16, while the end stays in bytes.
Reading Read8(std::string_view text, std::size_t open, bool backslash_escapes) {
  Reading reading;
  reading.run = SkipQuotedText(text, open, backslash_escapes);
  std::string as_written;
  std::string decoded;
  EXPECT_EQ(ReadQuotedText(text, open, backslash_escapes, TQuotedValue::kAsWritten, as_written).end,
            reading.run.end);
  EXPECT_EQ(ReadQuotedText(text, open, backslash_escapes, TQuotedValue::kDecoded, decoded).end,
            reading.run.end);
  reading.as_written = Utf8ToUtf16(as_written);
  reading.decoded = Utf8ToUtf16(decoded);
  return reading;
}

// The UTF-8 reading of a UTF-16 text agrees with the UTF-16 one (its end counted in bytes).
void ExpectSameInUtf8(std::u16string_view text, std::size_t open, bool backslash_escapes,
                      const Reading& wide) {
  const std::string bytes = Utf16ToUtf8(text);
  // An index in UTF-16 becomes a byte offset by measuring the UTF-8 form of what stands before it:
  // with one é before the quote, index 1 becomes offset 2. This works because the cut falls at a
  // quote or at the end of the text, not inside a surrogate pair.
  const std::size_t open8 = Utf16ToUtf8(text.substr(0, open)).size();
  const Reading narrow = Read8(bytes, open8, backslash_escapes);
  EXPECT_EQ(narrow.run.end, Utf16ToUtf8(text.substr(0, wide.run.end)).size());
  EXPECT_EQ(narrow.run.closed, wide.run.closed);
  EXPECT_EQ(narrow.as_written, wide.as_written);
  EXPECT_EQ(narrow.decoded, wide.decoded);
}

// Each awkward text quoted by the writer, as a string literal for either kind of session and
// as a backquoted name, inside a statement: the reader finds the run's end just after the
// writer's closing quote and gives the text back.
TEST(QuotedTextReader, FindsTheEndOfEveryQuotedTextTheWriterWritesAndReadsItBack) {
  const std::u16string before = u"UPDATE t SET v = ";
  // The comma keeps the closing quote from being taken as half of a doubled one. The later quotes
  // are bait: a reader that ran past the right end would stop at one of them and report a wrong
  // end.
  const std::u16string after = u", w = 'other' -- '";
  for (const AwkwardText& awkward : AwkwardTexts()) {
    SCOPED_TRACE(awkward.name);
    for (const bool backslash_escapes : {true, false}) {
      SCOPED_TRACE(backslash_escapes ? "backslash escapes" : "no backslash escapes");
      // The writer takes the flag in the opposite sense, so the negation puts writer and reader in
      // the same kind of session.
      const std::u16string literal = QuoteSQLString(awkward.text, true, !backslash_escapes);
      const std::u16string statement = before + literal + after;
      const Reading reading = Read16(statement, before.size(), backslash_escapes);
      EXPECT_TRUE(reading.run.closed);
      EXPECT_EQ(reading.run.end, before.size() + literal.size());
      EXPECT_EQ(reading.decoded, awkward.text);
      // With escapes on, the written form may hold backslashes that the writer added, so it equals
      // the text for certain only without them.
      if (!backslash_escapes) {
        EXPECT_EQ(reading.as_written, awkward.text);
      }
      ExpectSameInUtf8(statement, before.size(), backslash_escapes, reading);
    }
    if (awkward.text.empty()) continue;  // the writer leaves an empty name unquoted
    const std::u16string name = Utf8ToUtf16(QuoteMySqlName(Utf16ToUtf8(awkward.text)));
    // The word SELECT and its blank take 7 characters, hence the 7 used below as the opening
    // index.
    const std::u16string statement = u"SELECT " + name + after;
    for (const bool backslash_escapes : {true, false}) {
      // Backquoted names take no backslash escapes in either kind of session.
      const Reading reading = Read16(statement, 7, backslash_escapes);
      EXPECT_TRUE(reading.run.closed);
      EXPECT_EQ(reading.run.end, 7 + name.size());
      EXPECT_EQ(reading.as_written, awkward.text);
      EXPECT_EQ(reading.decoded, awkward.text);
      ExpectSameInUtf8(statement, 7, backslash_escapes, reading);
    }
  }
}

// The texts the hand-written readers of statement and catalogue text used to read each in its
// own way; each row is what they all read now.
TEST(QuotedTextReader, BackslashesDoubledQuotesAndOpenRunsReadOneWay) {
  struct Case {
    const char* name;
    std::u16string text;  // the run opens at the first character
    bool backslash_escapes;
    // Exclusive and counted in UTF-16 units from the start of the text.
    std::size_t end;
    bool closed;
    std::u16string as_written;
    std::u16string decoded;
  };
  // In the first two rows the same seven characters are read both ways. With escapes the backslash
  // takes the quote at index 4, so the run goes on to 7 and stays open; without them that quote
  // closes it and the end is 5. In the row with server escapes the decoded text starts with a NUL,
  // so its length of 8 is given explicitly, as a plain literal would stop at once.
  const Case cases[] = {
      {"backslash before the closing quote", u"'ab\\' x", true, 7, false, u"ab\\' x", u"ab' x"},
      {"backslash before the closing quote, no escapes", u"'ab\\' x", false, 5, true, u"ab\\",
       u"ab\\"},
      {"escaped backslash before the closing quote", u"'ab\\\\' x", true, 6, true, u"ab\\\\",
       u"ab\\"},
      {"escaped quote inside", u"'it\\'s' x", true, 7, true, u"it\\'s", u"it's"},
      {"doubled quotes", u"'it''s' x", true, 7, true, u"it's", u"it's"},
      {"doubled quotes only", u"'''''' x", true, 6, true, u"''", u"''"},
      {"doubled double quotes", u"\"say \"\"hi\"\"\" x", true, 12, true, u"say \"hi\"",
       u"say \"hi\""},
      {"a quote of the other kind", u"'a\"b`c' x", true, 7, true, u"a\"b`c", u"a\"b`c"},
      {"escaped quote then doubled quote", u"'a\\''''", true, 7, true, u"a\\''", u"a''"},
      {"unterminated", u"'abc", true, 4, false, u"abc", u"abc"},
      {"unterminated after a doubled quote", u"'a''", true, 4, false, u"a'", u"a'"},
      {"opening quote alone", u"'", true, 1, false, u"", u""},
      {"lone backslash at the end", u"'x\\", true, 3, false, u"x\\", u"x\\"},
      {"backquote with a backslash", u"`a\\`b`", true, 4, true, u"a\\", u"a\\"},
      {"backquote with a doubled backquote", u"`a``b` x", true, 6, true, u"a`b", u"a`b"},
      {"backquote with a backslash before a doubled backquote", u"`a\\``b`", true, 7, true,
       u"a\\`b", u"a\\`b"},
      {"server escapes", u"'\\0\\b\\n\\r\\t\\Z\\x\\\"'", true, 18, true,
       u"\\0\\b\\n\\r\\t\\Z\\x\\\"",
       std::u16string(u"\0\b\n\r\t\x1a"
                      u"x\"",
                      8)},
      {"like characters keep their backslash", u"'50\\% a\\_b'", true, 11, true, u"50\\% a\\_b",
       u"50\\% a\\_b"},
      {"no escapes keeps every backslash", u"'\\n\\\\'", false, 6, true, u"\\n\\\\", u"\\n\\\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Reading reading = Read16(c.text, 0, c.backslash_escapes);
    EXPECT_EQ(reading.run.end, c.end);
    EXPECT_EQ(reading.run.closed, c.closed);
    EXPECT_EQ(reading.as_written, c.as_written);
    EXPECT_EQ(reading.decoded, c.decoded);
    ExpectSameInUtf8(c.text, 0, c.backslash_escapes, reading);
  }
}

// The caller's index picks the run, and its kind of quote comes from the character there. The
// single-quoted x covers 4 to 6 and ends at 7, and the backquoted n covers 12 to 14 and ends at
// 15.
TEST(QuotedTextReader, RunsOpenWhereverTheCallerPoints) {
  const std::u16string text = u"a = 'x' AND `n` = \"y\"";
  EXPECT_EQ(SkipQuotedText(text, 4, true).end, 7u);
  EXPECT_EQ(SkipQuotedText(text, 12, true).end, 15u);
  EXPECT_EQ(SkipQuotedText(text, 18, true).end, text.size());
  // An end equal to the text's size does not by itself mean an open run, so callers have to look
  // at the closed flag.
  EXPECT_TRUE(SkipQuotedText(text, 18, true).closed);
}

// Decoding succeeds only when one single-quoted or double-quoted run covers the whole text. A
// blank after it, a backquoted name or a run left open makes it return false.
TEST(QuotedTextReader, DecodesAWholeLiteralOnly) {
  struct Case {
    std::u16string text;
    bool backslash_escapes;
    bool decoded;
    std::u16string value;
  };
  const Case cases[] = {
      {u"'it''s'", true, true, u"it's"},
      {u"\"a\\nb\"", true, true, u"a\nb"},
      {u"'a\\nb'", false, true, u"a\\nb"},
      {u"'ab\\'", true, false, u""},
      {u"'ab\\'", false, true, u"ab\\"},
      {u"'a' ", true, false, u""},
      {u"`a`", true, false, u""},
      {u"'", true, false, u""},
      {u"", true, false, u""},
  };
  for (const Case& c : cases) {
    std::u16string value;
    EXPECT_EQ(DecodeSQLString(c.text, c.backslash_escapes, value), c.decoded)
        << Utf16ToUtf8(c.text);
    // What a failed call leaves in the value is not checked, so callers should not count on it.
    if (c.decoded) {
      EXPECT_EQ(value, c.value) << Utf16ToUtf8(c.text);
    }
  }
}

TEST(QuotedTextReader, EnumTypeMembersReadEachQuotedValueOfTheList) {
  // A comma or bracket inside the quotes neither splits a member nor ends the list, and a doubled
  // quote becomes one.
  EXPECT_EQ(EnumTypeMembers(u"enum('a','b,)''c','')"),
            (std::vector<std::u16string>{u"a", u"b,)'c", u""}));
  // As the server writes them: a backslash doubled.
  EXPECT_EQ(EnumTypeMembers(u"set('x\\\\y','\\'')"), (std::vector<std::u16string>{u"x\\y", u"'"}));
  // The closing bracket ends the list, so the quoted b after it is not a member.
  EXPECT_EQ(EnumTypeMembers(u"enum('a') 'b'"), (std::vector<std::u16string>{u"a"}));
  // A member cut off by the end of the text is still returned.
  EXPECT_EQ(EnumTypeMembers(u"enum('open"), (std::vector<std::u16string>{u"open"}));
  EXPECT_TRUE(EnumTypeMembers(u"int(11)").empty());
  EXPECT_TRUE(EnumTypeMembers(u"varchar").empty());
}

}  // namespace
}  // namespace dv
