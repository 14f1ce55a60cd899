// The common helpers: texts through the hook, properties from name=value texts, registry
// values in name order, the default font and the keyed password scrambler.
#include "baseapp/common_functions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "platform/persistent.h"
#include "platform/reg_store.h"
#include "platform/string_list.h"
#include "tests/support/temp_dir.h"

namespace dv {
namespace {

using namespace std::string_literals;
using test::TempDir;

// ---------------------------------------------------------------------------------------------
// Scrambler

TEST(ScramblerTest, FixedVectors) {
  // The texts are std::string because some rows contain a zero byte; the s suffix on their
  // literals keeps the full length.
  struct Case {
    std::string plain;
    std::uint32_t key;
    std::int32_t mult;
    std::int32_t add;
    std::string scrambled;
  };
  // Worked by hand: c = b xor bits 8..15 of k; k = (k + c) * mult + add, wrapping in 32 bits.
  const std::vector<Case> cases = {
      {"", 0x1234, 7, 9, ""},
      {"A", 0x1234, 1, 0, "53"},
      // k: 0x1234 -> 0x1287 -> 0x12D7; the key byte stays 0x12.
      {"ABC", 0x1234, 1, 0, "535051"},
      // k: 0xFFFFFFFF + 0xFF wraps to 0xFE; * 2 + 3 = 0x1FF, key byte 0x01.
      {"\x00\xFF"s, 0xFFFFFFFF, 2, 3, "FFFE"},
      // A negative multiplier: k = (0x100 + 0) * -1 + 0x100 = 0, key byte 0.
      {"\x01\x01"s, 0x0100, -1, 0x100, "0001"},
      // Output digits are upper case: 0xAB xor 0x00 = 0xAB.
      {"\xAB"s, 0x00FF, 3, 5, "AB"},
  };
  // Each row is checked three ways: encrypting, decrypting, and decrypting the lower-case form,
  // since hex digits of either case must be read. For "ABC" with key byte 0x12, the pairs are
  // 0x41, 0x42 and 0x43 xor 0x12, giving 53, 50 and 51.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scrambled);
    EXPECT_EQ(EncryptString(c.plain, c.key, c.mult, c.add), c.scrambled);
    EXPECT_EQ(DecryptString(c.scrambled, c.key, c.mult, c.add), c.plain);
    std::string lower = c.scrambled;
    // std::tolower is undefined for negative values, hence the cast to unsigned char first.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(DecryptString(lower, c.key, c.mult, c.add), c.plain);
  }
}

TEST(ScramblerTest, RoundTripsEveryByteValueWithTheProductConstants) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  // The first text holds all 256 byte values, zero included, so a routine that stopped at a zero
  // byte or mishandled the sign of a char would fail here.
  const std::vector<std::string> texts = {all, "p\xC3\xA4ssw\xC3\xB6rd", "x",
                                          std::string(500, 'a')};
  for (const std::string& text : texts) {
    const std::string scrambled = EncryptString(text, kTunnelPasswordScramble);
    // Each byte becomes exactly two hex digits, so the 256-byte text gives 512 characters.
    EXPECT_EQ(scrambled.size(), text.size() * 2);
    EXPECT_EQ(scrambled.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(DecryptString(scrambled, kTunnelPasswordScramble), text);
  }
  // A chained key: the same byte twice does not give the same pair twice.
  const std::string twice = EncryptString("aa", kTunnelPasswordScramble);
  EXPECT_NE(twice.substr(0, 2), twice.substr(2, 2));
}

TEST(ScramblerTest, DifferentConstantsGiveDifferentText) {
  const std::string a = EncryptString("secret", 1000, 3, 7);
  // The keys differ by 256, which changes the byte that is used for the first character: 1000 is
  // 0x3E8 with byte 3, and 1256 is 0x4E8 with byte 4. Keys differing only in their low eight bits
  // would start with the same pair.
  EXPECT_NE(a, EncryptString("secret", 1256, 3, 7));
  EXPECT_NE(DecryptString(a, 1256, 3, 7), "secret");
}

TEST(ScramblerTest, MalformedText) {
  const std::string good = EncryptString("AB", 0x1234, 1, 0);  // "5350"
  // An odd last digit is ignored.
  EXPECT_EQ(DecryptString(good + "7", 0x1234, 1, 0), "AB");
  std::string result = "unchanged";
  // The Try form is stricter than DecryptString: it refuses an odd length, and on failure it
  // leaves the result as it was.
  EXPECT_FALSE(TryDecryptString(good + "7", 0x1234, 1, 0, result));
  EXPECT_EQ(result, "unchanged");
  EXPECT_TRUE(TryDecryptString(good, 0x1234, 1, 0, result));
  EXPECT_EQ(result, "AB");
  // An empty text is valid and replaces the "AB" left from the call before.
  EXPECT_TRUE(TryDecryptString("", 0x1234, 1, 0, result));
  EXPECT_EQ(result, "");

  // These texts all have an even length, the last one through its zero byte, so they fail because
  // of a character that is no hex digit and not because of a stray last one. DecryptString must
  // raise for them too, although it lets an odd length pass.
  for (const std::string& bad : {"zz"s, "53G0"s, "53 0"s, "hunter2!"s, "5\x00"s}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(TryDecryptString(bad, 0x1234, 1, 0, result));
    try {
      DecryptString(bad, 0x1234, 1, 0);
      ADD_FAILURE() << "no error";
    } catch (const EConvertError& e) {
      // The stored text is never repeated in the message.
      EXPECT_EQ(std::string(e.what()).find(bad), std::string::npos) << e.what();
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Texts through the hook

class ResStringTest : public ::testing::Test {
 protected:
  // The hook outlives a single test, so it is removed after each one; the test without a hook
  // relies on that, whatever order they run in.
  ~ResStringTest() override { InitOrvCommonFunx(nullptr); }

  // The hook that the tests install. It translates two identifiers and hands back the built-in
  // text for others.
  static void Translate(const std::string& ident, const std::string& default_value,
                        std::string& result) {
    if (ident == "sVersion")
      result = "Fassung %s";
    else if (ident == "sBadFormat")
      result = "Zeilen: %d";  // the translation expects a number
    else
      result = default_value;
  }
};

// The call must raise before it touches the result, so the text stays "kept". The formatting
// variant has to fail the same way.
TEST_F(ResStringTest, WithoutHookIsAnAssertionFailure) {
  std::string result = "kept";
  try {
    GetResString("sVersion", "Version", result);
    ADD_FAILURE() << "no error";
  } catch (const EAssertionFailed& e) {
    EXPECT_STREQ(e.what(), "You need the InitOrvCommonFunx to be initialized!");
  }
  EXPECT_EQ(result, "kept");
  EXPECT_THROW(GetResStringFmt("sVersion", "Version %s", {"1"}, result), EAssertionFailed);
}

TEST_F(ResStringTest, HookGivesTheTextAndFormatFillsIt) {
  InitOrvCommonFunx(&Translate);
  std::string result;
  // The hook has no translation for this identifier, so the built-in text comes through unchanged.
  GetResString("sOther", "Other", result);
  EXPECT_EQ(result, "Other");
  GetResStringFmt("sVersion", "Version %s", {"2.1"}, result);
  EXPECT_EQ(result, "Fassung 2.1");
  // A translation that does not fit the arguments: the built-in text.
  GetResStringFmt("sBadFormat", "Rows: %s", {"many"}, result);
  EXPECT_EQ(result, "Rows: many");
  // The built-in text itself not fitting is the caller's error.
  EXPECT_THROW(GetResStringFmt("sOther", "%d rows", {"many"}, result), EConvertError);
}

// ---------------------------------------------------------------------------------------------
// Properties from texts

enum class TShade { shLight, shDark, shBlack };
// The names follow the order of the enumerators, so shLight is bit 0 of a set, shDark bit 1 and
// shBlack bit 2.
const TEnumInfo kShadeInfo{"TShade", {"shLight", "shDark", "shBlack"}, 0};

// Registers properties of many kinds, so that each text in the tests below goes through the
// conversion for the kind it names.
class TTarget : public TPersistent {
 public:
  // The description is a local static: it is built at the first call and shared by all instances.
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info =
        TClassInfoBuilder<TTarget>("TTarget", &TPersistent::StaticClassInfo())
            .String("Caption", &TTarget::Caption)
            .Integer("Count", &TTarget::Count)
            .Integer("Big", &TTarget::Big)
            .Enum("Shade", &TTarget::Shade, kShadeInfo)
            .Set("Shades", &TTarget::Shades, kShadeInfo)
            .Float("Ratio", &TTarget::Ratio)
            .Boolean("Flag", &TTarget::Flag)
            .Char("Letter", &TTarget::Letter)
            .WideString("WideText", &TTarget::WideText)
            .Object("List", &TTarget::List)
            .Build();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  std::string Caption;
  std::int32_t Count = 0;
  std::int64_t Big = 0;
  TShade Shade = TShade::shLight;
  // The set is kept as a bit mask, one bit for each TShade value.
  std::uint32_t Shades = 0;
  double Ratio = 0;
  bool Flag = false;
  char Letter = ' ';
  std::u16string WideText;
  TStringList List;
};

// Names are matched without regard to case, as "count" and "SHADE" show. A second call on the same
// object then checks that new values replace old ones.
TEST(SetPropertiesFromStringsTest, AssignsConvertedValues) {
  TTarget t;
  SetPropertiesFromStrings(
      &t, std::vector<std::string>{"Caption=a=b", "count=-17", "Big=9000000000", "SHADE=shBlack",
                                   "Shades=[shLight, shBlack]", "Ratio=2.5", "Flag=true",
                                   "Letter=5", "WideText=\xC3\xA4"});
  EXPECT_EQ(t.Caption, "a=b");  // split at the first "=" only
  EXPECT_EQ(t.Count, -17);
  EXPECT_EQ(t.Big, 9000000000);
  EXPECT_EQ(t.Shade, TShade::shBlack);
  // shLight is bit 0 and shBlack bit 2, which together give 0b101.
  EXPECT_EQ(t.Shades, 0b101u);
  EXPECT_EQ(t.Ratio, 2.5);
  EXPECT_TRUE(t.Flag);
  // A single character stands for itself, so "5" is the digit and not code 5; the longer "65"
  // further down is read as a character code and gives 'A'.
  EXPECT_EQ(t.Letter, '5');
  EXPECT_EQ(t.WideText, u"\u00e4");

  SetPropertiesFromStrings(
      &t, std::vector<std::string>{"Shades=shDark", "Caption=", "Count=$10", "Letter=65"});
  // The brackets around a set may be left out, and the new value replaces the earlier one: only
  // bit 1 remains.
  EXPECT_EQ(t.Shades, 0b010u);
  EXPECT_EQ(t.Caption, "");
  // A leading "$" marks a hexadecimal number, so "$10" is 16.
  EXPECT_EQ(t.Count, 16);
  EXPECT_EQ(t.Letter, 'A');
}

TEST(SetPropertiesFromStringsTest, SkipsTextsWithoutEqualsAndUnknownNames) {
  TTarget t;
  t.Caption = "before";
  // None of these may raise or change anything: no equals sign, an unknown name, an empty name,
  // and an empty text.
  SetPropertiesFromStrings(&t, std::vector<std::string>{"Caption", "Nothing=1", "=x", ""});
  EXPECT_EQ(t.Caption, "before");
  EXPECT_EQ(t.Count, 0);
  // A null object is accepted and nothing is done.
  SetPropertiesFromStrings(nullptr, std::vector<std::string>{"Caption=x"});
}

TEST(SetPropertiesFromStringsTest, ConversionErrorsReachTheCaller) {
  // Besides plain nonsense, the rows cover a number too large for 32 bits, an enumeration given by
  // its ordinal, a set with one unknown member, a character code above 255, a text for an object
  // property, and an exponent in an integer.
  const std::vector<std::string> bad = {
      "Count=abc", "Count=99999999999", "Shade=shPurple", "Shade=1",  "Shades=[shLight,shNone]",
      "Ratio=x",   "Flag=maybe",        "Letter=300",     "List=a,b", "Big=1e3",
  };
  for (const std::string& text : bad) {
    SCOPED_TRACE(text);
    // A fresh object for each text, so that no row depends on what an earlier one assigned.
    TTarget t;
    EXPECT_THROW(SetPropertiesFromStrings(&t, std::vector<std::string>{text}), EConvertError);
  }
}

// ---------------------------------------------------------------------------------------------
// Registry values

// Points the default registry store at a private file for one test.
class RegistryFileTest : public ::testing::Test {
 protected:
  RegistryFileTest() {
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may not survive that call.
    if (const char* v = std::getenv("MYDELVORA_REGISTRY_FILE")) old_ = v;
    ::setenv("MYDELVORA_REGISTRY_FILE", dir_.File("registry").c_str(), 1);
    // The reset follows the change of the variable, here and in the destructor, so that a store
    // set up for the earlier path is not used further.
    RegStore::ResetDefault();
  }
  ~RegistryFileTest() override {
    // An unset variable is restored by removing it and not by setting it to an empty text, which
    // would be a different state.
    if (old_)
      ::setenv("MYDELVORA_REGISTRY_FILE", old_->c_str(), 1);
    else
      ::unsetenv("MYDELVORA_REGISTRY_FILE");
    RegStore::ResetDefault();
  }

  // Destroyed after the destructor body, so the directory still exists while the store is being
  // reset.
  TempDir dir_;
  std::optional<std::string> old_;
};

TEST_F(RegistryFileTest, LoadRegistryValuesReadsInTextOrderOfTheNames) {
  {
    // The inner block destroys the writing object before the values are loaded.
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\ORV\\Brenlow\\MRU\\Files", true));
    reg.WriteString("Item_2", "two");
    reg.WriteString("Item_10", "ten");
    reg.WriteString("item_1", "one");
    reg.WriteString("Item_3", "");
  }
  TStringList list;
  list.Add("old");
  LoadRegistryValues(&list, "\\Software\\ORV\\Brenlow\\MRU\\Files");
  // The earlier entry "old" is gone, and the value with empty text still counts as an entry. An
  // assertion is used because the index accesses below need four items.
  ASSERT_EQ(list.Count(), 4);
  // "item_1" comes first although a lower-case "i" sorts after "I" by byte, so the names are
  // ordered without regard to case.
  EXPECT_EQ(list[0], "one");
  EXPECT_EQ(list[1], "ten");  // Item_10 before Item_2: text order
  EXPECT_EQ(list[2], "two");
  EXPECT_EQ(list[3], "");
}

TEST_F(RegistryFileTest, LoadRegistryValuesOfAMissingKeyClearsAndCreatesNothing) {
  TStringList list;
  list.Add("old");
  LoadRegistryValues(&list, "\\Software\\ORV\\Nothing");
  EXPECT_EQ(list.Count(), 0);
  EXPECT_FALSE(RegStore::Default()->KeyExists(HKEY_CURRENT_USER, "Software\\ORV\\Nothing"));

  // Without a list or a key nothing happens.
  list.Add("kept");
  // An empty key name returns before the list is cleared, unlike a missing key, which empties it.
  LoadRegistryValues(&list, "");
  EXPECT_EQ(list.Count(), 1);
  LoadRegistryValues(nullptr, "\\Software\\ORV\\Nothing");
}

TEST_F(RegistryFileTest, LoadRegistryValuesRaisesForDataThatIsNotText) {
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\MRU", true));
    reg.WriteString("A", "text");
    reg.WriteInteger("B", 5);
  }
  TStringList list;
  // The integer value "B" makes the whole call raise; it is neither skipped nor turned into text.
  EXPECT_THROW(LoadRegistryValues(&list, "\\Software\\MRU"), ERegistryException);
}

// ---------------------------------------------------------------------------------------------
// Default font

TEST(DefaultFontTest, FirstInstalledCandidate) {
  struct Case {
    std::optional<std::vector<std::string>> installed;  // nullopt: no hook
    std::string expected;
  };
  // The rows show that names match as a whole and without regard to case, since "Arial Black" does
  // not count as Arial. The result has the spelling of the candidate and not of the installed
  // font, and the order of the installed list does not decide. With no match, "MS Sans Serif" is
  // returned.
  const std::vector<Case> cases = {
      {std::nullopt, "MS Sans Serif"},
      {std::vector<std::string>{}, "MS Sans Serif"},
      {std::vector<std::string>{"Courier New", "Verdana"}, "Courier New"},
      {std::vector<std::string>{"Lucida Console", "TIMES NEW ROMAN"}, "Times New Roman"},
      {std::vector<std::string>{"DejaVu Sans", "arial"}, "Arial"},
      {std::vector<std::string>{"Arial Black", "Lucida Console"}, "Lucida Console"},
  };
  for (const Case& c : cases) {
    // The hook gets its own copy of the list, so it does not depend on the row it came from.
    if (c.installed)
      SetFontFamiliesHook([list = *c.installed] { return list; });
    else
      SetFontFamiliesHook(nullptr);
    EXPECT_EQ(GetDefaultFontName(), c.expected);
  }
  // Removes the last hook, so that later tests do not see its font list.
  SetFontFamiliesHook(nullptr);
}

}  // namespace
}  // namespace dv
