// Literals and names for MySQL statements: the UTF-16 text buffer, string literals in both
// escaping modes, value literals of fields, quoted names, dequoting and hexadecimal texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <locale>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "dataaccess/sql/concat_strings.h"
#include "dataaccess/sql/mysql_literals.h"
#include "dataaccess/sql/sql_quoted_text.h"
#include "dataaccess/sql/sql_string_literal.h"
#include "dataaccess/sql/sql_word_lists.h"
#include "platform/date_time.h"
#include "platform/exceptions.h"
#include "platform/field.h"
#include "platform/text_conv.h"
#include "platform/variant.h"

namespace dv {
namespace {

// Failure messages are written as bytes, so UTF-16 texts are converted to be readable there.
std::string U8(const std::u16string& text) {
  return Utf16ToUtf8(text);
}

// ---- TConcatStrings -----------------------------------------------------------------------------

TEST(ConcatStrings, GrowsInStepsOfTheInitialCapacityAndKeepsTwoCharactersFree) {
  struct Case {
    // Also the step by which the buffer grows, as the expected capacities show.
    std::int32_t initial;
    std::vector<std::u16string> pieces;
    std::int32_t capacity;
  };
  // The buffer grows until length + 1 is below the capacity. In the fourth case the pieces bring
  // the length to 4, 4, 8 and 9; 8 + 1 still fits into 10, but 9 + 1 does not, so the capacity
  // becomes 20. With an initial 0 the step is 1, and three characters need 5, since 3 + 1 must be
  // less than the capacity.
  const std::vector<Case> cases = {
      {10, {std::u16string(25, u'x')}, 30},
      {10, {std::u16string(8, u'x')}, 10},  // 8 + 1 < 10: fits
      {10, {std::u16string(9, u'x')}, 20},  // 9 + 1 = 10: must grow
      {10, {u"abcd", u"", u"efgh", u"i"}, 20},
      {10, {}, 10},
      {0, {u"ab", u"c"}, 5},  // a capacity below 1 still grows (by 1)
      {-7, {u"a"}, 3},
  };
  for (const Case& c : cases) {
    TConcatStrings buffer(c.initial);
    std::u16string expected;
    for (const std::u16string& piece : c.pieces) {
      buffer.Add(piece);
      expected += piece;
      // Holds after each Add, not just at the end, including the addition of an empty piece.
      EXPECT_LT(buffer.Length() + 1, buffer.Capacity());
    }
    EXPECT_EQ(buffer.Capacity(), c.capacity) << c.initial << " " << U8(expected);
    EXPECT_EQ(buffer.Length(), static_cast<std::int32_t>(expected.size()));
    // Starts with other content to show that GetText replaces the text rather than appending to
    // it.
    std::u16string text = u"old";
    buffer.GetText(text);
    EXPECT_EQ(text, expected);
    EXPECT_EQ(buffer.GetText(), expected);
  }
}

TEST(ConcatStrings, KeepsEveryCharacterAcrossManyGrowths) {
  TConcatStrings buffer(3);
  std::u16string expected;
  for (int i = 0; i < 1000; ++i) {
    // Zero to six letters, followed by a surrogate pair, make pieces of 2 to 8 units. With a step
    // of 3 the growth therefore falls at changing places, between the halves of a pair too, and
    // one piece can need several steps.
    std::u16string piece(static_cast<std::size_t>(i % 7), static_cast<char16_t>(u'a' + i % 26));
    piece += u"\U0001F600";
    buffer.Add(piece);
    expected += piece;
  }
  EXPECT_EQ(buffer.GetText(), expected);
  EXPECT_EQ(buffer.GrowBy(), 3);
  // Growth happens in whole steps, so the capacity stays a multiple of the initial one.
  EXPECT_EQ(buffer.Capacity() % 3, 0);
}

// ---- QuoteSQLString -----------------------------------------------------------------------------

TEST(QuoteSqlString, EscapesForEitherSessionMode) {
  // One text with its expected literal in both modes. In either mode an inner quote is doubled;
  // the backslash mode additionally escapes control characters, double quotes and the backslash
  // itself.
  struct Case {
    std::u16string text;
    bool add_quotes;
    std::u16string backslash_mode;
    std::u16string no_backslash_mode;
  };
  // Built from a list of characters, because a string literal converted to u16string would end at
  // the leading NUL.
  const std::u16string all_escaped{u'\0', 8, 9, 10, 13, 26, u'"', u'\'', u'\\'};
  // For the text \' the backslash mode writes '\\''': the backslash is doubled first, then the
  // quote. Written as '\''', the backslash would swallow one quote and the literal would not end
  // where it should. Without backslash escapes exactly that shorter form is right, as the
  // backslash is an ordinary character there.
  const std::vector<Case> cases = {
      {u"", true, u"''", u"''"},
      {u"", false, u"", u""},
      {u"it's \"x\"", true, u"'it''s \\\"x\\\"'", u"'it''s \"x\"'"},
      {u"it's \"x\"", false, u"it''s \\\"x\\\"", u"it''s \"x\""},
      {u"a\nb\rc", true, u"'a\\nb\\rc'", u"'a\nb\rc'"},
      {all_escaped, true, u"'\\0\\b\\t\\n\\r\\Z\\\"''\\\\'",
       std::u16string{u'\'', u'\0', 8, 9, 10, 13, 26, u'"', u'\'', u'\'', u'\\', u'\''}},
      // A backslash before a quote must not take the quote's doubling away.
      {u"\\'", true, u"'\\\\'''", u"'\\'''"},
      {u"x\\", true, u"'x\\\\'", u"'x\\'"},
      // Other control characters, characters above 127, surrogate pairs and unpaired
      // surrogates pass as they are; so do the escapes of LIKE patterns.
      {std::u16string{1, 27, 127, u'é', 0xD83D, 0xDE00, 0xDC00, u'%', u'_'}, false,
       std::u16string{1, 27, 127, u'é', 0xD83D, 0xDE00, 0xDC00, u'%', u'_'},
       std::u16string{1, 27, 127, u'é', 0xD83D, 0xDE00, 0xDC00, u'%', u'_'}},
  };
  for (const Case& c : cases) {
    // Leaving out the last argument selects backslash escapes.
    EXPECT_EQ(QuoteSQLString(c.text, c.add_quotes), c.backslash_mode) << U8(c.text);
    EXPECT_EQ(QuoteSQLString(c.text, c.add_quotes, true), c.no_backslash_mode) << U8(c.text);
  }
}

TEST(QuoteSqlString, QuotesTextsLongerThanOneBufferStepCompletely) {
  // One special character lies in the middle and one at the very end, so a lost or repeated part
  // of the text would shift or drop an escape.
  std::u16string text(250'001, u'a');
  text[100'000] = u'\'';
  text.back() = u'\n';
  const std::u16string quoted = QuoteSQLString(text, true);
  // Two characters for the enclosing quotes, one for the doubled quote and one because the line
  // feed becomes \n.
  ASSERT_EQ(quoted.size(), text.size() + 2 + 2);
  EXPECT_EQ(quoted.substr(0, 3), u"'aa");
  // The quote at index 100'000 moves one place to the right behind the opening quote.
  EXPECT_EQ(quoted.substr(100'001, 2), u"''");
  EXPECT_EQ(quoted.substr(quoted.size() - 3), u"\\n'");
}

TEST(SqlWordLists, HoldTheJoinKindsAndComparisonOperatorsInOrder) {
  // Checks by index, so inserting or reordering entries in the lists fails here even if all words
  // are still present.
  EXPECT_EQ(kSqlJoinKinds[0], "INNER");
  EXPECT_EQ(kSqlJoinKinds[2], "LEFT OUTER");
  EXPECT_EQ(kSqlJoinKinds[4], "CROSS");
  EXPECT_EQ(kSqlComparisonOperators[2], "LIKE");
}

// ---- FieldToSqlValue ----------------------------------------------------------------------------

TDateTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
             int millisecond = 0) {
  const auto days = static_cast<std::int64_t>(EncodeDate(year, month, day).Value);
  // The time of day in milliseconds: 13:05:09.007 is ((13 * 60 + 5) * 60 + 9) * 1000 + 7 =
  // 47109007. 60LL makes the whole computation 64-bit.
  return ComposeDateTime(days, ((hour * 60LL + minute) * 60 + second) * 1000 + millisecond);
}

struct LiteralCase {
  const char* name;
  TFieldType type;
  TVariant value;
  std::u16string expected;
  // Empty can serve as the mark for "the same" because no expected literal is itself empty: even
  // the empty string is written as ''.
  std::u16string expected_no_backslash = {};  // empty: the same as expected
};

// The field type decides the form. Numbers stand without quotes, texts and dates in quotes, bytes
// as 0x and digits. Both modes are checked for each case, though they differ only for texts with
// characters that backslash mode escapes.
TEST(FieldToSqlValue, WritesExactLiteralsForEveryKindOfField) {
  // Doubles get as many digits as are needed to read the same value back: 0.1 + 0.2 needs 17, 2.5
  // just two. Date values leave out what is zero: midnight gives the date alone, 0.25 has no day
  // and gives '06:00:00', and milliseconds appear when there are some. In a time field whole days
  // count as hours, so 1.5 is '36:00:00'. Empty bytes become '', since 0x without digits is no
  // literal. Bytes in a text field are written in hexadecimal as well.
  const std::vector<LiteralCase> cases = {
      {"null", ftString, TVariant::Null(), u"NULL"},
      {"unassigned", ftInteger, TVariant(), u"NULL"},
      {"null blob", ftBlob, TVariant::Null(), u"NULL"},
      {"integer", ftInteger, 42, u"42"},
      {"smallint", ftSmallint, -32768, u"-32768"},
      {"int64 min", ftLargeint, std::numeric_limits<std::int64_t>::min(), u"-9223372036854775808"},
      {"uint64 max", ftLargeint, std::numeric_limits<std::uint64_t>::max(),
       u"18446744073709551615"},
      {"autoinc", ftAutoInc, std::int64_t{1} << 40, u"1099511627776"},
      {"boolean true", ftBoolean, true, u"1"},
      {"boolean false", ftBoolean, false, u"0"},
      {"boolean text", ftBoolean, "True", u"1"},
      {"integer as text", ftLargeint, u" 123 ", u"123"},
      {"float 2.5", ftFloat, 2.5, u"2.5"},
      {"float 3.0", ftFloat, 3.0, u"3"},
      {"double 0.1+0.2", ftFloat, 0.1 + 0.2, u"0.30000000000000004"},
      {"double max", ftFloat, std::numeric_limits<double>::max(), u"1.7976931348623157e+308"},
      {"double 1e308", ftFloat, 1e308, u"1e+308"},
      {"double denormal", ftFloat, 5e-324, u"5e-324"},
      {"double small", ftFloat, -1e-7, u"-1e-07"},
      {"double large integer", ftFloat, 1e16, u"1e+16"},
      {"double beyond 15 digits", ftFloat, 123456789.12345679, u"123456789.12345679"},
      {"float32 0.1", ftFloat, static_cast<double>(0.1f), u"0.10000000149011612"},
      {"float32 max", ftFloat, static_cast<double>(std::numeric_limits<float>::max()),
       u"3.4028234663852886e+38"},
      {"negative zero", ftFloat, -0.0, u"-0"},
      {"float from integer", ftFloat, std::int64_t{9007199254740993}, u"9007199254740993"},
      {"currency", ftCurrency, Currency::FromScaled(-125000), u"-12.5"},
      {"bcd exact", ftBCD, "-12345678901234567890123456789012345.123456789012345678901234567890",
       u"-12345678901234567890123456789012345.123456789012345678901234567890"},
      {"fmtbcd exact", ftFMTBcd, u"0.000000000000000000000000000001",
       u"0.000000000000000000000000000001"},
      {"date text", ftDate, "2020-05-00", u"'2020-05-00'"},
      {"zero date text", ftDate, "0000-00-00", u"'0000-00-00'"},
      {"datetime text", ftDateTime, "0000-00-00 00:00:00.000001", u"'0000-00-00 00:00:00.000001'"},
      {"time text beyond a day", ftTime, "838:59:59.000000", u"'838:59:59.000000'"},
      {"negative time text", ftTime, u"-12:30:00.500000", u"'-12:30:00.500000'"},
      {"timestamp text", ftTimeStamp, "2038-01-19 03:14:07.999999",
       u"'2038-01-19 03:14:07.999999'"},
      {"zero date value", ftDateTime, TDateTime(-1), u"'0000-00-00'"},
      {"midnight", ftDateTime, At(2007, 5, 1), u"'2007-05-01'"},
      {"date and time", ftDateTime, At(2007, 5, 1, 13, 5), u"'2007-05-01 13:05:00'"},
      {"milliseconds", ftDateTime, At(2007, 5, 1, 13, 5, 9, 7), u"'2007-05-01 13:05:09.007'"},
      {"time value", ftTime, At(1899, 12, 30, 13, 5, 9), u"'13:05:09'"},
      {"time value beyond a day", ftTime, TDateTime(1.5), u"'36:00:00'"},
      {"time of day in datetime", ftDateTime, TDateTime(0.25), u"'06:00:00'"},
      {"date before 1899", ftDate, At(1800, 2, 3), u"'1800-02-03'"},
      {"date time before 1899", ftDateTime, At(1899, 12, 29, 6), u"'1899-12-29 06:00:00'"},
      {"blob bytes", ftBlob, TVariant::FromBytes(std::string("\x00\xFF", 2)), u"0x00FF"},
      {"empty blob", ftBlob, TVariant::FromBytes(""), u"''"},
      {"varbytes", ftVarBytes, TVariant::FromBytes("\x01'\\"), u"0x01275C"},
      {"bytes", ftBytes, TVariant::FromBytes(std::string(1, '\0')), u"0x00"},
      {"string", ftString, "O'Reilly \\ \"x\"", u"'O''Reilly \\\\ \\\"x\\\"'",
       u"'O''Reilly \\ \"x\"'"},
      {"wide string", ftWideString, u"\U0001F600é\r\n", u"'\U0001F600é\\r\\n'",
       u"'\U0001F600é\r\n'"},
      {"empty string", ftString, "", u"''"},
      {"string holding a number", ftString, 42, u"'42'"},
      {"memo text is a quoted literal", ftMemo, u"{\"a\": \"b\\\"c\"}",
       u"'{\\\"a\\\": \\\"b\\\\\\\"c\\\"}'", u"'{\"a\": \"b\\\"c\"}'"},
      {"fixed char", ftFixedChar, "a,b", u"'a,b'"},
      {"raw bytes in a text field", ftString, TVariant::FromBytes("\xE9"), u"0xE9"},
      {"variant integer", ftVariant, std::uint64_t{18446744073709551615u}, u"18446744073709551615"},
      {"variant double", ftVariant, 0.5, u"0.5"},
      {"variant text", ftVariant, "x'y", u"'x''y'"},
      {"variant date", ftVariant, At(2020, 1, 2, 3, 4, 5), u"'2020-01-02 03:04:05'"},
      {"variant bytes", ftVariant, TVariant::FromBytes("AB"), u"0x4142"},
  };
  for (const LiteralCase& c : cases) {
    TField field("c", c.type);
    field.SetValue(c.value);
    // The field is passed by reference here and by pointer below, so both overloads are covered.
    EXPECT_EQ(U8(FieldToSqlValue(field)), U8(c.expected)) << c.name;
    const std::u16string& no_backslash =
        c.expected_no_backslash.empty() ? c.expected : c.expected_no_backslash;
    EXPECT_EQ(U8(FieldToSqlValue(&field, true)), U8(no_backslash)) << c.name;
  }
  // No field gives an empty text, unlike a field that holds NULL, which gives the word NULL.
  EXPECT_EQ(FieldToSqlValue(nullptr), u"");
}

TEST(FieldToSqlValue, RefusesValuesThatAreNoNumberWhereANumberGoesUnquoted) {
  // Without quotes around it, the text of a number field becomes part of the statement itself: "1
  // OR 1=1" would change the condition it is put into. NaN and infinity have no SQL literal, and
  // 1e9 days lie millions of years beyond the last date MySQL can hold. The expected texts stay
  // empty because an exception is the only accepted outcome.
  const std::vector<LiteralCase> cases = {
      {"injection", ftInteger, "1 OR 1=1", {}},
      {"statement", ftBCD, "0; DROP TABLE t", {}},
      {"comment", ftFloat, "1-- ", {}},
      {"empty", ftLargeint, "", {}},
      {"sign only", ftBCD, "-", {}},
      {"exponent without digits", ftBCD, "1e", {}},
      {"comma", ftBCD, "1,5", {}},
      {"nan", ftFloat, std::numeric_limits<double>::quiet_NaN(), {}},
      {"infinity", ftFloat, -std::numeric_limits<double>::infinity(), {}},
      {"bad date", ftDateTime, TDateTime(1e9), {}},
  };
  for (const LiteralCase& c : cases) {
    TField field("c", c.type);
    field.SetValue(c.value);
    EXPECT_THROW(FieldToSqlValue(field), EConvertError) << c.name;
  }
}

TEST(FieldToSqlValue, NumbersIgnoreTheProgramsLocale) {
  // Under this locale a stream would write 1234567.25 as 1.234.567,25, which is not a number in
  // SQL. "\3" asks for groups of three digits.
  struct CommaDecimal : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
  };
  // The global locale applies to the whole program, so the previous one is kept for restoring. The
  // new locale object owns the facet and deletes it.
  const std::locale previous = std::locale::global(std::locale(std::locale(), new CommaDecimal));
  TField field("c", ftFloat);
  field.SetValue(1234567.25);
  const std::u16string literal = FieldToSqlValue(field);
  field.SetValue(std::int64_t{1234567});
  const std::u16string integer = FieldToSqlValue(field);
  // Restored before the checks, so that neither their messages nor later tests run under the
  // altered locale.
  std::locale::global(previous);
  EXPECT_EQ(literal, u"1234567.25");
  EXPECT_EQ(integer, u"1234567");
}

// ---- Names ----------------------------------------------------------------------------------

TEST(QuoteMySqlName, AlwaysQuotesAndDoublesInnerBackquotes) {
  struct Case {
    std::string name;
    std::string expected;
  };
  // An empty name stays empty instead of becoming a pair of backquotes. A single backquote gives
  // four: two for the doubled character and two around it.
  const std::vector<Case> cases = {
      {"", ""},
      {"a", "`a`"},
      {"order", "`order`"},
      {"my table", "`my table`"},
      {"a`b", "`a``b`"},
      {"`", "````"},
      // A name that looks quoted is still a name: its backquotes are doubled, so a name read
      // from a catalogue can never close the quote and go on with a statement.
      {"`a`", "```a```"},
      {"`a`; DROP TABLE t; -- `", "```a``; DROP TABLE t; -- ```"},
      {"x` ; DROP TABLE t; #", "`x`` ; DROP TABLE t; #`"},
      {"名前\U0001F600", "`名前\U0001F600`"},
  };
  for (const Case& c : cases) EXPECT_EQ(QuoteMySqlName(c.name), c.expected) << c.name;
}

TEST(DequoteWideStr, TakesTheQuotedPartWithDoubledQuotesAsOne) {
  struct Case {
    std::u16string text;
    char16_t quote;
    std::u16string expected;
  };
  // Within the quotes two quote characters stand for one, and a single one ends the text. In '''
  // the first opens and the other two give one quote; no closing quote follows, so the result is
  // '. A text of one character is returned as it is, even if it is the quote.
  const std::vector<Case> cases = {
      {u"\"a\"\"b\"", u'"', u"a\"b"},
      {u"`tab``le`", u'`', u"tab`le"},
      {u"'abc", u'\'', u"abc"},   // no closing quote: to the end
      {u"'ab'cd", u'\'', u"ab"},  // what follows the closing quote is dropped
      {u"''", u'\'', u""},
      {u"'", u'\'', u"'"},  // one character: unchanged
      {u"", u'\'', u""},
      {u"abc", u'\'', u"abc"},          // not quoted: unchanged
      {u"\"abc\"", u'\'', u"\"abc\""},  // quoted with another character: unchanged
      {u"'''", u'\'', u"'"},
      {u"'\U0001F600é'", u'\'', u"\U0001F600é"},
  };
  for (const Case& c : cases) EXPECT_EQ(DequoteWideStr(c.text, c.quote), c.expected) << U8(c.text);
}

// ---- Hexadecimal ----------------------------------------------------------------------------

TEST(ByteToHex, GivesTwoUpperCaseDigits) {
  // The leading zero matters: joined digits can be split into bytes again only if each byte takes
  // two places.
  EXPECT_EQ(ByteToHex(0), "00");
  EXPECT_EQ(ByteToHex(0x0A), "0A");
  EXPECT_EQ(ByteToHex(0xAB), "AB");
  EXPECT_EQ(ByteToHex(0xFF), "FF");
}

// A stream that can be read but not positioned.
class ForwardOnlyBuffer : public std::streambuf {
 public:
  // The read area points into data_, so the buffer holds its own copy of the text. Seeking is not
  // overridden, and the base class answers it with failure; at the end of the area the base class
  // reports the end of the stream.
  explicit ForwardOnlyBuffer(std::string data) : data_(std::move(data)) {
    setg(data_.data(), data_.data(), data_.data() + data_.size());
  }

 private:
  std::string data_;
};

TEST(StreamToHex, WritesEveryByteFromTheStartOrTheTooLongText) {
  std::string all_bytes;
  // 600 bytes run through all 256 values twice and part of a third time.
  for (int i = 0; i < 600; ++i) all_bytes.push_back(static_cast<char>(i & 0xFF));
  std::string all_hex;
  for (char c : all_bytes) all_hex += ByteToHex(static_cast<std::uint8_t>(c));

  std::istringstream stream(all_bytes);
  stream.ignore(100);  // read from the start, wherever the stream stands
  // The old content must be gone after the call, not stand before the new text.
  std::string text = "old";
  // The last argument is a limit the size must stay below: 600 bytes pass with 601 and are too
  // long with 600.
  StreamToHex(stream, "0x", "", text, 601);
  EXPECT_EQ(text, "0x" + all_hex);
  StreamToHex(stream, "X'", "'", text, 601);  // again: the stream is rewound
  EXPECT_EQ(text, "X'" + all_hex + "'");
  // The replacement text stands alone, without prefix, suffix or a part of the digits.
  StreamToHex(stream, "0x", "", text, 600);
  EXPECT_EQ(text, kBlobTooLongText);

  std::istringstream empty;
  // An empty stream still gets its prefix and suffix.
  StreamToHex(empty, "0x", ";", text, 1);
  EXPECT_EQ(text, "0x;");
  // With a limit of 0 even an empty stream counts as too long, as 0 is not below 0.
  StreamToHex(empty, "0x", ";", text, 0);
  EXPECT_EQ(text, kBlobTooLongText);

  {
    ForwardOnlyBuffer buffer(all_bytes);
    std::istream forward(&buffer);
    // Rewinding fails on this stream, so it must be read from where it stands, here the start. A
    // fresh buffer is needed for the next check because this one is used up afterwards.
    StreamToHex(forward, "", "", text, 601);
    EXPECT_EQ(text, all_hex);
  }
  {
    ForwardOnlyBuffer buffer(all_bytes);
    std::istream forward(&buffer);
    // The limit has to hold as well where the size can't be found by seeking to the end. The bytes
    // read before it is reached must not show up in the text.
    StreamToHex(forward, "", "", text, 300);
    EXPECT_EQ(text, kBlobTooLongText);
  }
}

}  // namespace
}  // namespace dv
