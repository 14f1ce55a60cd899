// Character-set names and conversions. The single-byte tables are checked against the character
// set definitions of the installed MariaDB server, which the conversions must match exactly:
// a byte read differently from the server corrupts data.
//
// The cost constraints (one table lookup per character, the result allocated once) are not
// timed here; speed goals belong in benchmarks.
#include "platform/charset_encoding.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/exceptions.h"

namespace dv {
namespace {

constexpr char kServerCharsetDir[] = "/usr/share/mysql/charsets";

TMyCharsetType Index(unsigned value) {
  return static_cast<TMyCharsetType>(value);
}

std::string Hex(std::string_view bytes) {
  std::string out;
  char buffer[4];
  for (const char c : bytes) {
    std::snprintf(buffer, sizeof buffer, "%02X", static_cast<unsigned char>(c));
    if (!out.empty()) out += ' ';
    out += buffer;
  }
  return out;
}

std::string Hex(std::u16string_view text) {
  std::string out;
  char buffer[8];
  for (const char16_t c : text) {
    std::snprintf(buffer, sizeof buffer, "%04X", static_cast<unsigned>(c));
    if (!out.empty()) out += ' ';
    out += buffer;
  }
  return out;
}

// The <unicode><map> of <charset name="NAME"> in the server's NAME.xml: 256 code points.
// Returns an empty vector and sets error when the file is missing or malformed.
std::vector<char16_t> LoadServerTable(const std::string& name, std::string& error) {
  const std::string path = std::string(kServerCharsetDir) + "/" + name + ".xml";
  std::ifstream file(path);
  if (!file) {
    error = path + " is missing: install mariadb-server (scripts/install-deps.sh)";
    return {};
  }
  std::stringstream content;
  content << file.rdbuf();
  const std::string xml = content.str();
  const size_t charset = xml.find("<charset name=\"" + name + "\"");
  const size_t unicode = xml.find("<unicode>", charset == std::string::npos ? 0 : charset);
  const size_t map = xml.find("<map>", unicode == std::string::npos ? 0 : unicode);
  const size_t end = xml.find("</map>", map == std::string::npos ? 0 : map);
  if (charset == std::string::npos || unicode == std::string::npos || map == std::string::npos ||
      end == std::string::npos) {
    error = path + ": no <unicode><map> for " + name;
    return {};
  }
  std::istringstream tokens(xml.substr(map + 5, end - map - 5));
  std::vector<char16_t> table;
  std::string token;
  while (tokens >> token) {
    unsigned value = 0;
    const auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), value, 16);
    if (ec != std::errc() || ptr != token.data() + token.size() || value > 0xFFFF) {
      error = path + ": bad code point \"" + token + "\"";
      return {};
    }
    table.push_back(static_cast<char16_t>(value));
  }
  if (table.size() != 256) {
    error = path + ": " + std::to_string(table.size()) + " code points instead of 256";
    return {};
  }
  return table;
}

std::string AllBytes() {
  std::string bytes(256, '\0');
  for (int b = 0; b < 256; ++b) bytes[b] = static_cast<char>(b);
  return bytes;
}

// First in the file: with ctest every test runs in a fresh process, so the threads here race
// to build the reverse table of a set nobody has converted to yet.
TEST(CharsetEncoding, ParallelFirstConversionsAgree) {
  const std::u16string text = CharsetFromServer(AllBytes(), myctKoi8u);
  std::vector<std::string> results(8);
  std::vector<std::thread> threads;
  for (auto& result : results) {
    threads.emplace_back([&text, &result] { result = CharsetToServer(text, myctKoi8u); });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& result : results) EXPECT_EQ(result, AllBytes());
}

TEST(CharsetEncoding, CodeTablesMatchServerDefinitions) {
  for (unsigned i = myctLatin1; i <= myctSwe7; ++i) {
    const std::string name = CharsetName(Index(i));
    SCOPED_TRACE(name);
    std::string error;
    const std::vector<char16_t> server = LoadServerTable(name, error);
    ASSERT_TRUE(error.empty()) << error;
    const auto table = CharsetCodeTable(Index(i));
    const std::u16string decoded = CharsetFromServer(AllBytes(), Index(i));
    ASSERT_EQ(decoded.size(), 256u);
    std::string mismatches;
    for (int b = 0; b < 256; ++b) {
      if (table[b] != server[b] || decoded[b] != server[b]) {
        mismatches += " " + Hex(std::string(1, static_cast<char>(b))) + ":" +
                      Hex(std::u16string(1, decoded[b])) + "!=" + Hex(std::u16string(1, server[b]));
      }
    }
    EXPECT_TRUE(mismatches.empty()) << "byte:ours!=server" << mismatches;
  }
}

struct ByteCase {
  TMyCharsetType set;
  std::string bytes;
  std::u16string text;
};

TEST(CharsetEncoding, ReadsBytesAsTheServerDoes) {
  const ByteCase cases[] = {
      {myctLatin1, "\x80", u"\u20AC"},  // the server's latin1 is Windows-1252 here
      {myctLatin1, "\x81\x8D\x8F\x90\x9D", u"\u0081\u008D\u008F\u0090\u009D"},
      {myctCp1251, "\x98", std::u16string(1, u'\0')},  // undefined in the server's cp1251
      {myctCp1251, "\x88", u"\u20AC"},
      {myctAscii, "\x7F", u"\u007F"},
      {myctAscii, "\x80\xFF", std::u16string(2, u'\0')},
      {myctCp866, "\xFC\xFD", u"\u207F\u00B2"},
      {myctKoi8u, "\x95", u"\u2022"},
      {myctHp8, "\xFF", std::u16string(1, u'\0')},
      {myctGreek, std::string("\xA1\xA2\xA4\xA5\xAA", 5), std::u16string(u"\u02BD\u02BC\0\0\0", 5)},
      {myctHebrew, "\xAF\xC0", std::u16string(u"\u203E\0", 2)},
      {myctSwe7, "[\x7F\x80", std::u16string(u"\u00C4\0\0", 3)},
      {myctUtf8, "\xE2\x82\xAC", u"\u20AC"},
      {myctUnknown, "\xC3\xA9", u"\u00E9"},
      {myctLatin1, "", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(CharsetName(c.set) + " " + Hex(c.bytes));
    EXPECT_EQ(Hex(CharsetFromServer(c.bytes, c.set)), Hex(c.text));
  }
}

TEST(CharsetEncoding, SendsTextAsTheServerReadsIt) {
  const ByteCase cases[] = {
      {myctLatin1, "\x80", u"\u20AC"},
      {myctLatin1, "?", u"\u0100"},
      {myctCp1251, std::string(1, '\0'), std::u16string(1, u'\0')},
      {myctCp1251, "\x88", u"\u20AC"},
      {myctAscii, "?\x7F", u"\u00E9\u007F"},
      {myctSwe7, "\x5B?", u"\u00C4["},  // '[' is not in the Swedish 7-bit set
      // armscii8 has second codes for six ASCII characters; like the server, send the ASCII
      // byte, or quotes, parentheses and commas of a statement would turn into letters.
      {myctArmscii8, "'(),-.", u"'(),-."},
      {myctCp866, "\xFC\xFD", u"\u207F\u00B2"},
      {myctUtf8, "\xE2\x82\xAC", u"\u20AC"},
      {myctUnknown, "\xC3\xA9", u"\u00E9"},
      {myctKoi8r, "", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(CharsetName(c.set) + " " + Hex(c.text));
    EXPECT_EQ(Hex(CharsetToServer(c.text, c.set)), Hex(c.bytes));
  }
}

TEST(CharsetEncoding, EveryCharacterOfASetSurvivesTheRoundTrip) {
  for (unsigned i = myctLatin1; i <= myctSwe7; ++i) {
    SCOPED_TRACE(CharsetName(Index(i)));
    const std::u16string text = CharsetFromServer(AllBytes(), Index(i));
    const std::string bytes = CharsetToServer(text, Index(i));
    EXPECT_EQ(Hex(CharsetFromServer(bytes, Index(i))), Hex(text));
    // Every byte is sent back as itself unless it is a second code of an ASCII character.
    for (int b = 0; b < 256; ++b) {
      if (text[b] == 0 && b != 0) continue;
      const int expected = (b >= 0x80 && text[b] < 0x80) ? text[b] : b;
      EXPECT_EQ(static_cast<unsigned char>(bytes[b]), expected) << "byte " << b;
    }
  }
}

TEST(CharsetEncoding, SingleByteSetsSendOneBytePerCodeUnit) {
  // Cyrillic, ASCII, a character cp866 lacks, a surrogate pair and two unpaired surrogates.
  const std::u16string text = u"\u0416a\u20AC\U0001F600\xDC00\xD800Z\u00B2.";
  ASSERT_EQ(text.size(), 10u);
  EXPECT_EQ(Hex(CharsetToServer(text, myctCp866)), Hex(std::string("\x86"
                                                                   "a?????Z\xFD.")));
  for (unsigned i = myctLatin1; i <= myctSwe7; ++i) {
    EXPECT_EQ(CharsetToServer(text, Index(i)).size(), 10u) << CharsetName(Index(i));
  }
}

TEST(CharsetEncoding, Utf8KeepsCharactersBeyondTheBasicPlane) {
  const std::u16string text = u"a\U0001F600\u00E9\U00010348";
  const std::string bytes = "a\xF0\x9F\x98\x80\xC3\xA9\xF0\x90\x8D\x88";
  for (const auto set : {myctUtf8mb4, myctUtf8, myctUnknown}) {
    SCOPED_TRACE(CharsetName(set));
    EXPECT_EQ(Hex(CharsetToServer(text, set)), Hex(bytes));
    EXPECT_EQ(Hex(CharsetFromServer(bytes, set)), Hex(text));
  }
}

TEST(CharsetEncoding, Utf8SendsUnpairedSurrogatesAsQuestionMarks) {
  const struct {
    std::u16string text;
    std::string bytes;
  } cases[] = {
      {u"\xD800x", "?x"},
      {u"x\xDC00", "x?"},
      {u"\xDC00\xD800", "??"},  // a pair in the wrong order
      {u"x\xD83D", "x?"},       // high surrogate at the very end
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Hex(CharsetToServer(c.text, myctUtf8mb4)), Hex(c.bytes)) << Hex(c.text);
  }
}

TEST(CharsetEncoding, MalformedUtf8DecodesToReplacementCharacters) {
  const struct {
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {"\xFF", u"\uFFFD"},
      {"a\xC3", u"a\uFFFD"},  // cut short at the end
      {"\x80z", u"\uFFFDz"},  // stray continuation byte
      {"\xE2\x82"
       "z",
       u"\uFFFD\uFFFDz"},                                 // cut short before another character
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong "/"
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Hex(CharsetFromServer(c.bytes, myctUtf8mb4)), Hex(c.text)) << Hex(c.bytes);
  }
}

TEST(CharsetEncoding, NamesAndIndexes) {
  EXPECT_EQ(CharsetName(myctUnknown), "");
  EXPECT_EQ(CharsetName(myctLatin1), "latin1");
  EXPECT_EQ(CharsetName(myctSwe7), "swe7");
  EXPECT_EQ(CharsetName(myctUtf8), "utf8");
  EXPECT_EQ(CharsetName(myctUtf8mb4), "utf8mb4");
  for (unsigned i = myctLatin1; i <= kLastCharset; ++i) {
    EXPECT_EQ(CharsetByName(CharsetName(Index(i))), Index(i)) << i;
  }
  const struct {
    const char* name;
    TMyCharsetType index;
  } cases[] = {
      {"UTF8", myctUtf8},     {"Utf8MB4", myctUtf8mb4}, {"KOI8R", myctKoi8r},
      {"cp1251", myctCp1251}, {"latin", myctUnknown},   {"utf8 ", myctUnknown},
      {"", myctUnknown},      {"utf16", myctUnknown},
  };
  for (const auto& c : cases) EXPECT_EQ(CharsetByName(c.name), c.index) << c.name;
}

TEST(CharsetEncoding, IndexesBeyondTheLastAreRefused) {
  for (const unsigned value : {27u, 100u, 255u}) {
    const TMyCharsetType index = Index(value);
    SCOPED_TRACE(value);
    auto expect_unknown = [](auto&& call) {
      try {
        call();
        ADD_FAILURE() << "no exception";
      } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Unknown character set!");
      }
    };
    expect_unknown([&] { CharsetName(index); });
    expect_unknown([&] { CharsetToServer(u"x", index); });
    expect_unknown([&] { CharsetFromServer("x", index); });
  }
}

TEST(CharsetEncoding, OnlySingleByteSetsHaveCodeTables) {
  for (const unsigned value : {0u, 25u, 26u, 27u}) {
    try {
      CharsetCodeTable(Index(value));
      ADD_FAILURE() << value << ": no exception";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Code page is not defined") << value;
    }
  }
  EXPECT_EQ(CharsetCodeTable(myctLatin1)[0x80], u'\u20AC');
}

}  // namespace
}  // namespace dv
