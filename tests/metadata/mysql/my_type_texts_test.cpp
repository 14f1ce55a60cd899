// The MySQL words of the schema model: parsing what the server returns and printing DDL texts.
#include "metadata/mysql/my_type_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dv {
namespace {

// ---------------------------------------------------------------------------------------------
// Storage engines

TEST(MyTypeTextsTest, TableTypeParsesEngineNames) {
  struct Case {
    const char* name;
    TMyTableType type;
  };
  // Matching ignores case and folds aliases together, so Memory and heap give one type. An empty
  // or unmatched name falls back to MyISAM, and since nothing is trimmed, "InnoDB " with its
  // trailing blank falls back too.
  const Case cases[] = {
      {"MyISAM", myttMyISAM},
      {"", myttMyISAM},
      {"Aria", myttMyISAM},
      {"ISAM", myttISAM},
      {"heap", myttHeap},
      {"Memory", myttHeap},
      {"MRG_MyISAM", myttMerge},
      {"BDB", myttBDB},
      {"BerkeleyDB", myttBDB},
      {"InnoDB", myttInnoDB},
      {"innobase", myttInnoDB},
      {"Gemini", myttGemini},
      {"EXAMPLE", myttExample},
      {"federated", myttFederated},
      {"ARCHIVE", myttArchive},
      {"csv", myttCSV},
      {"ndbcluster", myttNDBCluster},
      {"BLACKHOLE", myttBlackHole},
      {"InnoDB ", myttMyISAM},
  };
  for (const Case& c : cases) EXPECT_EQ(GetMyTableType(c.name), c.type) << c.name;
}

// Going from type to name and back holds because each type prints one fixed word. Aliases are lost
// on the way: Memory parses to the heap type, which prints as HEAP.
TEST(MyTypeTextsTest, TableTypeNamesRoundTrip) {
  const char* names[] = {"MyISAM",     "ISAM",       "HEAP",     "MRG_MyISAM", "InnoDB",
                         "BerkeleyDB", "Gemini",     "EXAMPLE",  "FEDERATED",  "ARCHIVE",
                         "CSV",        "NDBCluster", "BLACKHOLE"};
  // The type's number indexes the names, so the array must follow the enum order without gaps. An
  // engine inserted before BlackHole needs its name at the same place here; one appended after it
  // is not reached until the bound changes.
  for (int i = 0; i <= myttBlackHole; ++i) {
    const auto type = static_cast<TMyTableType>(i);
    EXPECT_EQ(GetMyTableTypeName(type), names[i]);
    EXPECT_EQ(GetMyTableType(GetMyTableTypeName(type)), type) << i;
  }
  // The thirteen names cover 0 to 12, so 13 is the first number past the end and -1 lies before
  // the start. Both must give the fallback name instead of reading outside a table.
  EXPECT_EQ(GetMyTableTypeName(static_cast<TMyTableType>(13)), "MyISAM");
  EXPECT_EQ(GetMyTableTypeName(static_cast<TMyTableType>(-1)), "MyISAM");
}

// ---------------------------------------------------------------------------------------------
// Column types

TEST(MyTypeTextsTest, FieldTypeParsesServerTypeTexts) {
  struct Case {
    const char* text;
    TMyFieldType type;
  };
  // The type is decided by the leading word; size, value list and attributes after it are ignored.
  // Words that share a beginning must stay apart: date and datetime, time and timestamp, or
  // tinyint and tinytext. The row of two high bytes matters because such bytes are negative where
  // char is signed.
  const Case cases[] = {
      {"int(11) unsigned", myftInteger},
      {"integer", myftInteger},
      {"INT", myftInteger},
      {"tinyint(1)", myftTinyInt},
      {"smallint(6)", myftSmallInt},
      {"mediumint(9)", myftMediumInt},
      {"bigint(20) unsigned zerofill", myftBigInt},
      {"float", myftFloat},
      {"double precision", myftDouble},
      {"decimal(10,2)", myftDecimal},
      {"numeric(5)", myftDecimal},
      {"datetime", myftDateTime},
      {"datetime(6)", myftDateTime},
      {"date", myftDate},
      {"timestamp(3)", myftTimestamp},
      {"time(6)", myftTime},
      {"time", myftTime},
      {"year(4)", myftYear},
      {"varchar(255)", myftVarChar},
      {"char(10)", myftChar},
      {"tinyblob", myftTinyBlob},
      {"mediumblob", myftMediumBlob},
      {"longblob", myftLongBlob},
      {"blob", myftBlob},
      {"tinytext", myftTinyText},
      {"mediumtext", myftMediumText},
      {"longtext", myftLongText},
      {"text", myftText},
      {"enum('a','b')", myftEnum},
      {"set('x')", myftSet},
      {"geometry", myftGeometry},
      {"varbinary(16)", myftVarBinary},
      {"binary(16)", myftBinary},
      {"bit(1)", myftBit},
      {"bool", myftBoolean},
      {"boolean", myftBoolean},
      // Types without a word of their own fall back safely.
      {"point", myftUnknown},
      {"json", myftUnknown},
      {"uuid", myftUnknown},
      {"inet4", myftUnknown},
      {"inet6", myftUnknown},
      {"", myftUnknown},
      {"(", myftUnknown},
      {"\xff\xfe", myftUnknown},
  };
  for (const Case& c : cases) EXPECT_EQ(GetMyFieldType(c.text), c.type) << c.text;
}

TEST(MyTypeTextsTest, FieldTypeNamesRoundTripThroughTheParser) {
  // The loop relies on myftUnknown being the last enumerator; a type added after it would not be
  // checked.
  for (int i = 0; i < myftUnknown; ++i) {
    const auto type = static_cast<TMyFieldType>(i);
    // This catches a printed word that the parser takes for a different type, for example DATETIME
    // being read as DATE.
    EXPECT_EQ(GetMyFieldType(GetMyFieldTypeName(type)), type) << GetMyFieldTypeName(type);
  }
  EXPECT_EQ(GetMyFieldTypeName(myftUnknown), "UNKNOWN");
  // Numbers outside the enum, above or below, print like the unknown type, so a bad cast still
  // gives a readable word.
  EXPECT_EQ(GetMyFieldTypeName(static_cast<TMyFieldType>(99)), "UNKNOWN");
  EXPECT_EQ(GetMyFieldTypeName(static_cast<TMyFieldType>(-1)), "UNKNOWN");
}

TEST(MyTypeTextsTest, SizeAndScaleOfTypeTexts) {
  struct Case {
    const char* text;
    int size;
    int scale;
    // Needed beside the numbers because size 0 is ambiguous: "char()" and "int" both give 0 and 0,
    // and this flag alone tells them apart.
    bool has_parenthesis;
  };
  // Blanks around the numbers are skipped and a third number is ignored, so decimal(10,2,3) gives
  // 10 and 2. Quoted digits are not a size: enum('1','2') gives 0. A number too large for an int
  // gives 0, not a wrapped value. Digits without a parenthesis still count as the size, as "12"
  // shows.
  const Case cases[] = {
      {"decimal(10, 2) unsigned", 10, 2, true},
      {"varchar(255)", 255, 0, true},
      {"enum('1','2')", 0, 0, true},
      {"int", 0, 0, false},
      {"datetime(6)", 6, 0, true},
      {"decimal(10,2,3)", 10, 2, true},
      {"decimal( 12 , 4 )", 12, 4, true},
      {"char()", 0, 0, true},
      {"varchar(99999999999)", 0, 0, true},  // beyond 32 bits
      {"12", 12, 0, false},
      {"", 0, 0, false},
      {"(", 0, 0, true},
  };
  for (const Case& c : cases) {
    const TMySizeScale result = ParseMySizeScale(c.text);
    EXPECT_EQ(result.size, c.size) << c.text;
    EXPECT_EQ(result.scale, c.scale) << c.text;
    EXPECT_EQ(result.has_parenthesis, c.has_parenthesis) << c.text;
  }
}

TEST(MyTypeTextsTest, FieldTypeTextPrintsSizeScaleAndValues) {
  struct Case {
    // Server versions are written as major * 10000 + minor * 100 + patch, so 50003 is 5.0.3. With
    // 0 the text is not held back by a version limit: BIT(8) is printed in full.
    int version;
    TMyFieldType type;
    int size;
    const char* values;
    int scale;
    const char* text;
  };
  // A type with a scale prints both numbers, even a zero scale, as in FLOAT(7,0), but size 0 drops
  // the whole parenthesis and the scale with it. BIT gets its size from 5.0.3 on. Value lists are
  // accepted with or without their outer parentheses, and an empty list leaves the bare word. The
  // unknown type ignores size, values and scale.
  const Case cases[] = {
      {0, myftDecimal, 10, "", 2, "DECIMAL(10,2)"},
      {0, myftDecimal, 0, "", 2, "DECIMAL"},
      {0, myftFloat, 7, "", 0, "FLOAT(7,0)"},
      {50002, myftBit, 1, "", 0, "BIT"},
      {50003, myftBit, 1, "", 0, "BIT(1)"},
      {0, myftBit, 8, "", 0, "BIT(8)"},
      {0, myftText, 100, "", 0, "TEXT"},
      {0, myftVarChar, 255, "", 0, "VARCHAR(255)"},
      {0, myftInteger, 0, "", 0, "INTEGER"},
      {0, myftDateTime, 6, "", 0, "DATETIME"},
      {0, myftEnum, 0, "'a','b'", 0, "ENUM('a','b')"},
      {0, myftSet, 0, "", 0, "SET"},
      {0, myftSet, 0, "('x','y')", 0, "SET('x','y')"},
      {0, myftUnknown, 5, "'a'", 2, "UNKNOWN"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetMyFieldTypeText(c.version, c.type, c.size, c.values, c.scale), c.text) << c.text;
  }
}

TEST(MyTypeTextsTest, TypePredicates) {
  // Scale, Length(0), Length(50002), Values, Unsigned(0), Unsigned(40001), Numeric,
  // OptionalSize(0), OptionalSize(50002), String, Binary, Collation, Ascii, Unicode.
  struct Case {
    TMyFieldType type;
    // One digit for each predicate call, in the order listed above. A new predicate needs a digit
    // in every row and a call at the same place in the string built below.
    const char* flags;
  };
  // Reading one row: BIT is 01000001000000, so it has a length at version 0 but not at 50002, and
  // its size is optional under the same condition. FLOAT and DECIMAL can be unsigned at version 0
  // but not at 40001.
  const Case cases[] = {
      {myftTinyInt, "01101111100000"},   {myftBigInt, "01101111100000"},
      {myftFloat, "10001011100000"},     {myftDecimal, "10001011100000"},
      {myftTimestamp, "01100001100000"}, {myftYear, "01100000000000"},
      {myftChar, "01100000011111"},      {myftVarChar, "01100000011100"},
      {myftText, "00000000000100"},      {myftBinary, "01100000000000"},
      {myftVarBinary, "01100000000000"}, {myftBit, "01000001000000"},
      {myftEnum, "00010000000000"},      {myftSet, "00010000000000"},
      {myftDate, "00000000000000"},      {myftUnknown, "00000000000000"},
  };
  for (const Case& c : cases) {
    // The braces make a string of single characters, so on a failure the position of the differing
    // digit names the predicate that disagrees.
    const std::string actual = {
        MyTypeHasScale(c.type) ? '1' : '0',
        MyTypeHasLength(c.type, 0) ? '1' : '0',
        MyTypeHasLength(c.type, 50002) ? '1' : '0',
        MyTypeHasValues(c.type) ? '1' : '0',
        MyTypeCanBeUnsigned(c.type, 0) ? '1' : '0',
        MyTypeCanBeUnsigned(c.type, 40001) ? '1' : '0',
        MyTypeIsNumeric(c.type) ? '1' : '0',
        MyTypeHasOptionalSize(c.type, 0) ? '1' : '0',
        MyTypeHasOptionalSize(c.type, 50002) ? '1' : '0',
        MyTypeIsString(c.type) ? '1' : '0',
        MyTypeAllowsBinary(c.type) ? '1' : '0',
        MyTypeHasCollation(c.type) ? '1' : '0',
        MyTypeAllowsAscii(c.type) ? '1' : '0',
        MyTypeAllowsUnicode(c.type) ? '1' : '0',
    };
    EXPECT_EQ(actual, c.flags) << GetMyFieldTypeName(c.type);
  }
  // These are the first versions on the other side of the limits in the table: 40002 against 40001
  // for unsigned fractional types, and 50003 against 50002 for the BIT size.
  EXPECT_TRUE(MyTypeCanBeUnsigned(myftDouble, 40002));
  EXPECT_TRUE(MyTypeHasLength(myftBit, 50003));
  EXPECT_TRUE(MyTypeHasOptionalSize(myftBit, 50003));
}

// ---------------------------------------------------------------------------------------------
// ENUM and SET value lists

TEST(MyTypeTextsTest, EnumValuesTextOfTypeTexts) {
  struct Case {
    const char* text;
    const char* values;
  };
  // The result runs from the opening parenthesis to the one that closes it outside quotes. In
  // enum('a)','b''(') both inner parentheses belong to values, and the doubled quote does not end
  // its value. A quote after a backslash does not end it either. Types other than ENUM and SET
  // give an empty text, even with a parenthesis.
  const Case cases[] = {
      {"enum('a','b')", "('a','b')"},
      {"ENUM('x')", "('x')"},
      {"set('a,b','c')", "('a,b','c')"},
      {"enum('a)','b''(')", "('a)','b''(')"},
      {"enum('a','b') NOT NULL", "('a','b')"},
      {"enum('it\\'s)')", "('it\\'s)')"},
      {"enum('a','b'", "('a','b'"},  // unclosed: to the end
      {"enum", ""},
      {"varchar(10)", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(GetMyEnumValues(c.text), c.values) << c.text;
}

TEST(MyTypeTextsTest, EnumValueListsParseAndPrintBackExactly) {
  struct Case {
    const char* list;  // as the server prints it, without parentheses
    std::vector<std::string> values;
  };
  // Inside a literal two quotes stand for one. In the row '','''''' the first literal is empty;
  // the second opens, holds two doubled quotes and closes, which gives a value of two quotes.
  // Commas split the list only outside quotes.
  const Case cases[] = {
      {"'a','b'", {"a", "b"}},     {"'it''s','x'", {"it's", "x"}},
      {"'a,b','c'", {"a,b", "c"}}, {"''''", {"'"}},
      {"'',''''''", {"", "''"}},   {"'a\\\\b'", {"a\\b"}},
      {"',',''','", {",", "',"}},  {"'say \"hi\"'", {"say \"hi\""}},
      {"'(x)'", {"(x)"}},          {"'caf\xc3\xa9'", {"caf\xc3\xa9"}},
  };
  for (const Case& c : cases) {
    const std::string type_text = std::string("enum(") + c.list + ")";
    // ASSERT leaves the test at the first row that is not read as an ENUM, since the checks after
    // it would have no value list to work on.
    ASSERT_EQ(GetMyFieldType(type_text), myftEnum);
    const std::string values = GetMyEnumValues(type_text);
    EXPECT_EQ(values, std::string("(") + c.list + ")");
    // The parser takes the list with its outer parentheses and, on the next line, without them.
    // The value (x) shows that parentheses inside quotes are kept.
    EXPECT_EQ(ParseMyEnumValueList(values), c.values) << c.list;
    EXPECT_EQ(ParseMyEnumValueList(c.list), c.values) << c.list;
    // Printed back from the list as read, and rebuilt from the values.
    EXPECT_EQ(GetMyFieldTypeText(0, myftEnum, 0, c.list, 0), std::string("ENUM(") + c.list + ")");
    EXPECT_EQ(GetMyFieldTypeText(0, myftSet, 0, values, 0), std::string("SET(") + c.list + ")");
    // Rebuilding joins the quoted values with a bare comma and doubles quotes and backslashes. The
    // rows must therefore be written in that form: a list with \' would parse well but come back
    // with '' and fail here.
    EXPECT_EQ(MyEnumValueListText(c.values), c.list) << c.list;
  }
}

TEST(MyTypeTextsTest, EnumListWithBackslashEscapesIsKeptAsWritten) {
  // A well-formed list is printed as the server wrote it, escapes included.
  EXPECT_EQ(GetMyFieldTypeText(0, myftEnum, 0, "'it\\'s','b'", 0), "ENUM('it\\'s','b')");
  // Reading decodes the escapes that printing leaves alone: \' becomes a plain quote and, in the
  // next check, \n becomes a line break.
  EXPECT_EQ(ParseMyEnumValueList("'it\\'s','b'"), (std::vector<std::string>{"it's", "b"}));
  EXPECT_EQ(ParseMyEnumValueList("'a\\nb'"), (std::vector<std::string>{"a\nb"}));
}

// Most readers would drop the backslash here, as happens for \' and \n. Dropping it would change
// the member: 50\% would become 50%, which no longer matches the value the server stores.
TEST(MyTypeTextsTest, EnumListReadsLikeEscapesWithTheirBackslashAsTheServerDoes) {
  // The server takes ENUM('50\%') as the member 50\% (it keeps the backslash of \% and \_ in
  // every string literal); a member written with a doubled backslash is the same member.
  EXPECT_EQ(ParseMyEnumValueList("'50\\%','a\\_b','c\\\\_d'"),
            (std::vector<std::string>{"50\\%", "a\\_b", "c\\_d"}));
}

TEST(MyTypeTextsTest, BrokenValueListsAreRequotedSoNoValueEndsItsQuote) {
  struct Case {
    const char* list;
    const char* text;
  };
  // A list that is not well formed is split into values and each is quoted afresh. In 'it's' the
  // quote after "it" closes the literal and the rest, s', is added as plain text; the value its'
  // then prints as 'its'''. Blanks around bare words are dropped, and a trailing comma yields one
  // more, empty value.
  const Case cases[] = {
      // A lone quote inside a value would end it early.
      {"'it's'", "ENUM('its''')"},
      {"'a'); DROP TABLE t; --", "ENUM('a); DROP TABLE t; --')"},
      // Unterminated literals.
      {"'a','b", "ENUM('a','b')"},
      {"'", "ENUM('')"},
      {"'x\\", "ENUM('x\\\\')"},
      // Bare words.
      {"a, b", "ENUM('a','b')"},
      {"a'b", "ENUM('a''b')"},
      {"back\\slash", "ENUM('back\\\\slash')"},
      {"'a',", "ENUM('a','')"},
  };
  for (const Case& c : cases) {
    const std::string text = GetMyFieldTypeText(0, myftEnum, 0, c.list, 0);
    EXPECT_EQ(text, c.text) << c.list;
    // The printed list reads back as a well-formed one: it prints unchanged.
    const std::string list = GetMyEnumValues(text).substr(1);
    // The substr calls strip the outer parentheses, so the bare list goes back in. Every row
    // prints at least ENUM(''); an empty value list would make substr(1) above throw.
    EXPECT_EQ(GetMyFieldTypeText(0, myftEnum, 0, list.substr(0, list.size() - 1), 0), text);
  }
}

TEST(MyTypeTextsTest, QuotingDoublesQuotesAndBackslashes) {
  EXPECT_EQ(QuoteMyEnumValue(""), "''");
  EXPECT_EQ(QuoteMyEnumValue("it's"), "'it''s'");
  // The value is a backslash and a quote. Each is doubled between the outer quotes, which gives
  // six characters in all.
  EXPECT_EQ(QuoteMyEnumValue("\\'"), "'\\\\'''");
  EXPECT_EQ(QuoteMyEnumValue("end\\"), "'end\\\\'");
  // The values hold what could mislead the parser: a lone backslash, a lone quote, a comma, and a
  // text that looks like the end of a list. They must come back unchanged and in the same number.
  const std::vector<std::string> values = {"\\", "'", "\\'", ",", "a\\'), 'b"};
  EXPECT_EQ(ParseMyEnumValueList(MyEnumValueListText(values)), values);
}

TEST(MyTypeTextsTest, BytesToInt64IsBigEndian) {
  EXPECT_EQ(MyBytesToInt64(""), 0u);
  EXPECT_EQ(MyBytesToInt64(std::string("\x01", 1)), 1u);
  // The length is passed because a string built from the literal alone would stop at the zero
  // byte. The first byte is the high one: 1 * 256 + 0 = 256.
  EXPECT_EQ(MyBytesToInt64(std::string("\x01\x00", 2)), 256u);
  // Bytes must be taken as unsigned: 255 * 256 + 254 = 0xFFFE. A sign-extended byte would fill the
  // upper bits with ones.
  EXPECT_EQ(MyBytesToInt64("\xff\xfe"), 0xFFFEu);
  EXPECT_EQ(MyBytesToInt64(std::string(8, '\xff')), 0xFFFFFFFFFFFFFFFFull);
  // Bytes beyond the eighth push the first ones out.
  EXPECT_EQ(MyBytesToInt64(std::string("\x12\x01\x02\x03\x04\x05\x06\x07\x08", 9)),
            0x0102030405060708ull);
}

// ---------------------------------------------------------------------------------------------
// Row formats and table options

TEST(MyTypeTextsTest, RowFormatsRoundTrip) {
  const char* names[] = {"DEFAULT", "FIXED", "DYNAMIC", "COMPRESSED", "REDUNDANT", "COMPACT"};
  for (int i = 0; i <= myrfCompact; ++i) {
    const auto format = static_cast<TMyRowFormat>(i);
    EXPECT_EQ(GetMyRowFormatName(format), names[i]);
    EXPECT_EQ(GetMyRowFormat(names[i]), format);
  }
  EXPECT_EQ(GetMyRowFormat("Dynamic"), myrfDynamic);
  EXPECT_EQ(GetMyRowFormat("compact"), myrfCompact);
  // A word that is not among the six names reads as DEFAULT, and so does an empty one. The number
  // 6, the first past COMPACT, prints as DEFAULT as well.
  EXPECT_EQ(GetMyRowFormat("PAGE"), myrfDefault);
  EXPECT_EQ(GetMyRowFormat(""), myrfDefault);
  EXPECT_EQ(GetMyRowFormatName(static_cast<TMyRowFormat>(6)), "DEFAULT");
}

TEST(MyTypeTextsTest, TableOptionClauses) {
  TMyTableOptionValues options;
  options.CheckSum = true;
  options.PackKeys = false;
  options.DelayKeyWrite = true;
  options.MinRows = 5;
  options.MaxRows = -1;
  options.Union = "`t1`,`t2`";
  options.RowFormat = myrfCompressed;
  options.Collation = "latin1_swedish_ci";
  // The auto-increment value and the password below are set on purpose: their clauses are expected
  // to be empty even when there is something to write.
  options.AutoIncrement = 10;
  options.Password = "secret";
  struct Case {
    TMyTableOptionKind kind;
    const char* text;
  };
  // The character set is taken from the collation name up to its first underscore, so
  // latin1_swedish_ci gives latin1. The two clauses are joined by a CR LF. A kind outside the enum
  // gives an empty text.
  const Case cases[] = {
      {mytokCheckSum, "CHECKSUM=1"},
      {mytokDelayKeyWrite, "DELAY_KEY_WRITE=1"},
      {mytokPackKeys, "PACK_KEYS=0"},
      {mytokAutoIncrement, ""},
      {mytokAvgRowLength, ""},
      {mytokMinRows, "MIN_ROWS=5"},
      {mytokMaxRows, "MAX_ROWS=-1"},
      {mytokUnion, "UNION=(`t1`,`t2`)"},
      {mytokPassword, ""},
      {mytokRowFormat, "ROW_FORMAT=COMPRESSED"},
      {mytokRaidType, ""},
      {mytokCharsetCollation, "CHARACTER SET 'latin1'\r\nCOLLATE 'latin1_swedish_ci'"},
      {static_cast<TMyTableOptionKind>(12), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(GetMyTableOptionText(options, c.kind), c.text) << c.kind;

  // With nothing set, the union and collation clauses vanish, while the row format still prints
  // its default.
  TMyTableOptionValues other;
  EXPECT_EQ(GetMyTableOptionText(other, mytokUnion), "");
  EXPECT_EQ(GetMyTableOptionText(other, mytokCharsetCollation), "");
  EXPECT_EQ(GetMyTableOptionText(other, mytokRowFormat), "ROW_FORMAT=DEFAULT");
  // A collation without an underscore is its own character set. In the case after it, the quote in
  // x'y_z is doubled in both clauses.
  other.Collation = "binary";
  EXPECT_EQ(GetMyTableOptionText(other, mytokCharsetCollation),
            "CHARACTER SET 'binary'\r\nCOLLATE 'binary'");
  other.Collation = "x'y_z";
  EXPECT_EQ(GetMyTableOptionText(other, mytokCharsetCollation),
            "CHARACTER SET 'x''y'\r\nCOLLATE 'x''y_z'");
}

TEST(MyTypeTextsTest, TableOptionClausesBySupportingVersion) {
  TMyTableOptionValues options;
  // Both fields must be filled, because their clauses are empty otherwise and the check that each
  // supported clause has a text would fail.
  options.Union = "t1";
  options.Collation = "utf8mb4_general_ci";
  struct Case {
    TMyTableOptionKind kind;
    // Each pair holds neighbouring versions, so a limit that is off by one fails on one side. For
    // example 32302 is 3.23.2, without DELAY_KEY_WRITE, and 32303 is 3.23.3, with it.
    int last_without;
    int first_with;
  };
  const Case cases[] = {
      {mytokCheckSum, 32299, 32300},      {mytokPackKeys, 32299, 32300},
      {mytokDelayKeyWrite, 32302, 32303}, {mytokMinRows, 32199, 32200},
      {mytokMaxRows, 32199, 32200},       {mytokUnion, 32324, 32325},
      {mytokRowFormat, 32305, 32306},     {mytokCharsetCollation, 40100, 40101},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetMyTableOptionTextIfSupported(options, c.kind, c.last_without), "") << c.kind;
    EXPECT_EQ(GetMyTableOptionTextIfSupported(options, c.kind, c.first_with),
              GetMyTableOptionText(options, c.kind))
        << c.kind;
    EXPECT_NE(GetMyTableOptionText(options, c.kind), "") << c.kind;
    // Without a server nothing is written.
    EXPECT_EQ(GetMyTableOptionTextIfSupported(options, c.kind, 0), "") << c.kind;
  }
  for (TMyTableOptionKind kind :
       {mytokAutoIncrement, mytokAvgRowLength, mytokPassword, mytokRaidType}) {
    // The version lies above every limit in the table, so the empty result comes from the kind and
    // not from an old server.
    EXPECT_EQ(GetMyTableOptionTextIfSupported(options, kind, 100000), "") << kind;
  }
}

TEST(MyTypeTextsTest, TableOptionsParseFromServerTexts) {
  struct Case {
    const char* text;
    TMyTableOptionKind kind;
    const char* value;
  };
  // The key is found in either case and must start a word, so the search goes on past
  // page_checksum=1 to checksum=0. The value runs to the next blank or line end and keeps its
  // case. UNION loses its parentheses only as a pair: "union=(" gives back the lone parenthesis.
  const Case cases[] = {
      {"max_rows=100 checksum=1", mytokMaxRows, "100"},
      {"max_rows=100 checksum=1", mytokCheckSum, "1"},
      {"pack_keys=1", mytokPackKeys, "1"},
      {"pack_keys=1", mytokCheckSum, ""},
      {"", mytokPackKeys, ""},
      {"row_format=COMPACT", mytokRowFormat, "COMPACT"},
      {"ENGINE=InnoDB ROW_FORMAT=Dynamic DEFAULT", mytokRowFormat, "Dynamic"},
      {"min_rows=3 delay_key_write=1", mytokDelayKeyWrite, "1"},
      {"min_rows=3 delay_key_write=1", mytokMinRows, "3"},
      {"UNION=(`a`,`b`) x=1", mytokUnion, "`a`,`b`"},
      {"union=(t)", mytokUnion, "t"},
      {"union=(", mytokUnion, "("},
      {"raid_type=striped", mytokRaidType, "striped"},
      {"checksum=1", mytokCharsetCollation, ""},
      // A key inside a longer option word is not the option.
      {"page_checksum=1", mytokCheckSum, ""},
      {"page_checksum=1 checksum=0", mytokCheckSum, "0"},
      {"checksum=", mytokCheckSum, ""},
      {"MAX_ROWS=7\n", mytokMaxRows, "7"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseMyTableOption(c.text, c.kind), c.value) << c.text << " / " << c.kind;
  }
}

// ---------------------------------------------------------------------------------------------
// Referential actions

TEST(MyTypeTextsTest, ForeignKeyActionsRoundTrip) {
  const char* names[] = {"RESTRICT", "NO ACTION", "CASCADE", "SET NULL", "SET DEFAULT"};
  for (int i = 0; i <= myfkaSetDefault; ++i) {
    const auto action = static_cast<TMyFKAction>(i);
    EXPECT_EQ(GetMyFKActionName(action), names[i]);
    EXPECT_EQ(GetMyFKAction(names[i]), action);
  }
  // Outer blanks and case do not matter, but the inner blank must be a single one. Any other text
  // reads as RESTRICT, whereas an action number out of range prints an empty text.
  EXPECT_EQ(GetMyFKAction("  set null "), myfkaSetNull);
  EXPECT_EQ(GetMyFKAction("cascade"), myfkaCascade);
  EXPECT_EQ(GetMyFKAction("SET  NULL"), myfkaRestrict);
  EXPECT_EQ(GetMyFKAction(""), myfkaRestrict);
  EXPECT_EQ(GetMyFKActionName(static_cast<TMyFKAction>(5)), "");
}

TEST(MyTypeTextsTest, ForeignKeyAllowedActionsByVersion) {
  const TMyFKActions offered = MyFKActionBit(myfkaRestrict) | MyFKActionBit(myfkaNoAction) |
                               MyFKActionBit(myfkaCascade) | MyFKActionBit(myfkaSetNull);
  struct Case {
    int rule;
    int version;
    TMyFKActions actions;
  };
  // Actions on delete are offered from 3.23.50 and on update from 4.0.8; just below its limit a
  // rule offers none. Version 0 offers them all the same, and a rule number other than these two
  // gives an empty set.
  const Case cases[] = {
      {kMyFKRuleDelete, 32349, 0},
      {kMyFKRuleDelete, 32350, offered},
      {kMyFKRuleUpdate, 40007, 0},
      {kMyFKRuleUpdate, 40008, offered},
      {kMyFKRuleUpdate, 0, offered},
      {kMyFKRuleDelete, 0, offered},
      {2, 50000, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetMyFKAllowedActions(c.rule, c.version), c.actions) << c.rule << " " << c.version;
  }
  EXPECT_EQ(offered & MyFKActionBit(myfkaSetDefault), 0);
}

// ---------------------------------------------------------------------------------------------
// Triggers and events

TEST(MyTypeTextsTest, TriggerTimingAndEventsRoundTrip) {
  EXPECT_EQ(GetTriggerTypeAsString(0), "AFTER");
  EXPECT_EQ(GetTriggerTypeAsString(1), "BEFORE");
  EXPECT_EQ(GetTriggerTypeBySysValue("before"), 1);
  EXPECT_EQ(GetTriggerTypeBySysValue("AFTER"), 0);
  const char* events[] = {"INSERT", "UPDATE", "DELETE"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(GetTriggerEventAsString(i), events[i]);
    EXPECT_EQ(GetTriggerEventBySysValue(events[i]), i);
  }
  EXPECT_EQ(GetTriggerEventBySysValue("Delete"), 2);
}

TEST(MyTypeTextsTest, TriggerTextsOutsideTheirRangeRaise) {
  // ADD_FAILURE records the missing exception without leaving the test, so the later calls still
  // run. An exception of another type is not caught here and fails the test through the framework.
  const auto expect_raise = [](auto&& call, const std::string& message) {
    try {
      call();
      ADD_FAILURE() << "no exception for " << message;
    } catch (const EAssertionFailed& e) {
      EXPECT_EQ(e.Message(), message);
    }
  };
  expect_raise([] { GetTriggerTypeAsString(2); }, "GetTriggerTypeAsString: unknown trigger type");
  expect_raise([] { GetTriggerTypeAsString(-1); }, "GetTriggerTypeAsString: unknown trigger type");
  expect_raise([] { GetTriggerEventAsString(3); },
               "GetTriggerEventAsString: unknown trigger event");
  expect_raise([] { GetTriggerTypeBySysValue("INSTEAD OF"); },
               "GetTriggerTypeBySysValue: unknown type INSTEAD OF");
  // The rejected text goes into the message as it stands; the percent signs must not be read as
  // format directives.
  expect_raise([] { GetTriggerEventBySysValue("%s%n"); },
               "GetTriggerEventBySysValue: unknown event %s%n");
  expect_raise([] { GetEventIntervalByString("FORTNIGHT"); },
               "GetEventIntervalByString: unknown interval FORTNIGHT");
  expect_raise([] { GetEventIntervalByString(""); }, "GetEventIntervalByString: unknown interval ");
}

TEST(MyTypeTextsTest, EventIntervalsRoundTrip) {
  const char* words[] = {"YEAR",       "QUARTER",    "MONTH",       "DAY",         "HOUR",
                         "MINUTE",     "WEEK",       "SECOND",      "YEAR_MONTH",  "DAY_HOUR",
                         "DAY_MINUTE", "DAY_SECOND", "HOUR_MINUTE", "HOUR_SECOND", "MINUTE_SECOND"};
  // Interval numbers start at 1, hence words[i - 1]; DAY_HOUR, at index 9, is number 10.
  for (int i = 1; i <= 15; ++i) {
    EXPECT_EQ(GetEventIntervalAsString(i), words[i - 1]);
    EXPECT_EQ(GetEventIntervalByString(words[i - 1]), i);
  }
  EXPECT_EQ(GetEventIntervalByString("day_hour"), 10);
  // The two directions treat bad input differently: a number out of range gives an empty text,
  // while an unknown word raises.
  EXPECT_EQ(GetEventIntervalAsString(0), "");
  EXPECT_EQ(GetEventIntervalAsString(16), "");
  EXPECT_EQ(GetEventIntervalAsString(-3), "");
}

// ---------------------------------------------------------------------------------------------
// Stored routines

TEST(MyTypeTextsTest, RoutineDataAccess) {
  struct Case {
    TMyProcSQLDataAccess access;
    const char* name;
    const char* catalogue;
  };
  // Case is ignored, and a blank and an underscore count as the same separator, even mixed in one
  // text as in "MODIFIES SQL_DATA".
  const Case cases[] = {
      {mypsdaContainsSQL, "CONTAINS SQL", "CONTAINS_SQL"},
      {mypsdaNoSQL, "NO SQL", "no_sql"},
      {mypsdaReadsSQLData, "READS SQL DATA", "READS_SQL_DATA"},
      {mypsdaModifiesSQLData, "MODIFIES SQL DATA", "Modifies_SQL_Data"},
      // information_schema writes the words with blanks.
      {mypsdaReadsSQLData, "READS SQL DATA", "READS SQL DATA"},
      {mypsdaContainsSQL, "CONTAINS SQL", "contains sql"},
      {mypsdaModifiesSQLData, "MODIFIES SQL DATA", "MODIFIES SQL_DATA"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetMySQLDataAccessName(c.access), c.name);
    EXPECT_EQ(GetMySQLDataAccess(c.catalogue), c.access) << c.catalogue;
  }
  // Exactly one separator is required between words and nothing is trimmed, so a doubled blank, a
  // leading blank or a missing separator gives the unknown value.
  for (const char* unknown : {"", "READS", "READSSQLDATA", "READS  SQL DATA", " NO SQL", "SQL"})
    EXPECT_EQ(GetMySQLDataAccess(unknown), mypsdaUnknown) << unknown;
  EXPECT_EQ(GetMySQLDataAccessName(static_cast<TMyProcSQLDataAccess>(5)), "");
}

// ---------------------------------------------------------------------------------------------
// Privileges

constexpr TMyPrivileges Bit(int n) {
  // The unsigned 1 keeps the shift well defined up to bit 31; the sets below go up to bit 27.
  return 1u << n;
}

TEST(MyTypeTextsTest, PrivilegeTexts) {
  struct Case {
    TMyPrivileges privileges;
    int version;
    const char* columns;
    const char* text;
  };
  // Privileges the server version does not know are dropped first: SHOW DATABASES, bit 14, is
  // printed at 40008 but not at 40007, where only SELECT remains. GRANT OPTION is bit 10 and is
  // not printed, so 0x3BFF and 0x3FFF give the same text, and alone it leaves USAGE. The column
  // list is repeated after each privilege that takes one.
  const Case cases[] = {
      {0, 50100, "", "USAGE"},
      {kMyPrivGrantOption, 50100, "", "USAGE"},
      {Bit(0) | Bit(1), 50100, "a,b", "SELECT (a,b), INSERT (a,b)"},
      {Bit(0) | Bit(1), 50100, "", "SELECT, INSERT"},
      {Bit(0) | kMyPrivGrantOption, 50100, "", "SELECT"},
      // The full set of each server generation, with and without GRANT OPTION.
      {0x3BFF, 40007, "", "ALL PRIVILEGES"},
      {0x3FFF, 40007, "", "ALL PRIVILEGES"},
      {0x1FFBFF, 40101, "", "ALL PRIVILEGES"},
      {0x7FFBFF, 50002, "", "ALL PRIVILEGES"},
      {0x3FFFBFF, 50105, "", "ALL PRIVILEGES"},
      {0xFFFFFFF, 50106, "", "ALL PRIVILEGES"},
      {0xFFFFBFF, 50499, "", "ALL PRIVILEGES"},
      // A set the server knows nothing of grants nothing: USAGE, never an empty list.
      {Bit(22), 40101, "", "USAGE"},
      {Bit(27) | kMyPrivGrantOption, 50105, "", "USAGE"},
      {Bit(27), 50106, "", "TRIGGER"},
      {Bit(22) | Bit(21), 50001, "c", "CREATE VIEW, SHOW VIEW"},
      // Later privileges never take the column list.
      {Bit(2) | Bit(23) | Bit(26), 50106, "x", "UPDATE (x), CREATE ROUTINE, EVENT"},
      {Bit(26), 50105, "", "USAGE"},
      {Bit(14) | Bit(20), 40008, "", "SHOW DATABASES, REPLICATION CLIENT"},
      {Bit(14) | Bit(0), 40007, "", "SELECT"},
      {Bit(13) | Bit(11) | Bit(12), 30000, "", "REFERENCES, INDEX, ALTER"},
      {Bit(24) | Bit(25), 50003, "", "ALTER ROUTINE, CREATE USER"},
      {Bit(16) | Bit(17) | Bit(18) | Bit(19), 50000, "",
       "CREATE TEMPORARY TABLES, LOCK TABLES, EXECUTE, REPLICATION SLAVE"},
  };
  for (const Case& c : cases) {
    // The set is shown in hex to match the table. The hex flag stays on the stream, so it is
    // switched back before the version is written.
    EXPECT_EQ(GetMyPrivilegesText(c.privileges, c.version, c.columns), c.text)
        << std::hex << c.privileges << std::dec << " " << c.version;
  }
}

// ALL PRIVILEGES would also grant what the set does not hold: only the server's full set earns
// it, and a server that knows privileges outside the set never gets it.
TEST(MyTypeTextsTest, AllPrivilegesOnlyForEveryPrivilegeTheServerKnows) {
  // Everything up to EVENT but not TRIGGER, on a server that knows TRIGGER.
  const std::string without_trigger = GetMyPrivilegesText(0x7FFFFFF, 50106, "");
  EXPECT_EQ(without_trigger.find("ALL"), std::string::npos) << without_trigger;
  EXPECT_EQ(without_trigger.find("TRIGGER"), std::string::npos) << without_trigger;
  // Searching backwards from position 0 can match only at the very start, so this checks that the
  // text begins with these words.
  EXPECT_EQ(without_trigger.rfind("SELECT, INSERT, ", 0), 0u) << without_trigger;
  EXPECT_NE(without_trigger.find(", EVENT"), std::string::npos) << without_trigger;

  // MySQL 5.5, 8.0 and MariaDB 10.11 know CREATE TABLESPACE and more.
  for (int version : {50500, 80036, 101119}) {
    const std::string text = GetMyPrivilegesText(0xFFFFFFF, version, "");
    // The same set earns ALL PRIVILEGES at 50499 in the table above, but from 50500 on it must be
    // spelled out, down to its last member TRIGGER.
    EXPECT_EQ(text.find("ALL"), std::string::npos) << version;
    EXPECT_NE(text.find(", EVENT, TRIGGER"), std::string::npos) << version << ": " << text;
  }
}

}  // namespace
}  // namespace dv
