/*
 * Checks the quoted notation in which language files store texts, and the dotted paths under which
 * component properties are stored. Encoding puts a text in quotes, doubles the quotes inside it
 * and writes control characters as decimal codes between quoted runs; decoding must give back
 * exactly the text that was encoded. Fixed tables pin the stored form, and a generated set of
 * short texts checks the round trip. Hand-written values show how the decoder treats input that
 * the encoder would not produce.
 */
#include "baseapp/language_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/component.h"
#include "platform/string_list.h"

namespace dv {
namespace {

using namespace std::string_literals;

struct EncodeCase {
  std::string text;
  std::string stored;
};

class LngEncodeTest : public ::testing::TestWithParam<EncodeCase> {};

// Both directions are compared with fixed values, because a round trip alone would also pass if
// encoder and decoder shared the same mistake.
TEST_P(LngEncodeTest, EncodesAndDecodesBack) {
  const auto& c = GetParam();
  EXPECT_EQ(EncodeLngString(c.text), c.stored);
  EXPECT_EQ(DecodeLngString(c.stored), c.text);
}

// A control character closes the quoted run and the text after it opens a new one: "ab\r\ncd"
// becomes "ab", #13, #10, "cd". A text that starts or ends with a control character gets an empty
// quoted run there, so a stored value starts with a quote, which the decoder needs to recognize
// the notation.
INSTANTIATE_TEST_SUITE_P(
    Values, LngEncodeTest,
    ::testing::Values(EncodeCase{"", R"("")"}, EncodeCase{R"(a"b)", R"("a""b")"},
                      EncodeCase{"ab\r\ncd", R"("ab"#13#10"cd")"},
                      EncodeCase{"\rab", R"(""#13"ab")"}, EncodeCase{"ab\n", R"("ab"#10"")"},
                      EncodeCase{"\x01", R"(""#1"")"}, EncodeCase{"\0"s, R"(""#0"")"},
                      EncodeCase{"a\tb", R"("a"#9"b")"},
                      // A quote followed by a sharp inside the text stays quoted.
                      EncodeCase{R"(a"#1)", R"("a""#1")"},
                      EncodeCase{R"(""#13")", R"("""""#13""")"}, EncodeCase{"Grüße", "\"Grüße\""}));

TEST(LngCodecTest, RoundTripsEveryText) {
  const std::vector<std::string> texts = {
      "",
      "\"",
      "\"\"",
      "\"#",
      "a\"#1",
      "\"#13\"",
      "#13",
      "\"\"#10\"\"",
      "\r",
      "\r\n",
      "\x1f\x01\x02",
      "\r\nmiddle\r\n",
      "a\x1f"
      "b\x01"
      "c",
      "ends with quote\"",
      "\"starts with quote",
      "  blanks  ",
      "tab\tin\tside",
      "\0x\0"s,
      "Привет, мир",
      "日本語\r\n🙂",
      "\xff\xfe not UTF-8",
      "100% \"done\" #1 \r\n#2",
  };
  // The trace prints the text with its control characters escaped, so a failing entry can be told
  // from the others.
  for (const auto& text : texts) {
    SCOPED_TRACE(::testing::PrintToString(text));
    EXPECT_EQ(DecodeLngString(EncodeLngString(text)), text);
  }
}

// Every text of up to four characters over an alphabet of the characters that matter.
TEST(LngCodecTest, RoundTripsAllShortTextsOverTheSpecialCharacters) {
  // The s suffix keeps the trailing zero character, giving 7 characters and 1 + 7 + 49 + 343 +
  // 2401 = 2801 texts.
  const std::string alphabet = "a\"#1 \r\0"s;
  std::vector<std::string> texts = {""};
  std::size_t from = 0;
  for (int length = 1; length <= 4; ++length) {
    const std::size_t to = texts.size();
    // Only the texts of the previous length, from up to to, are extended. The end is fixed before
    // the loop because push_back makes the list grow meanwhile.
    for (std::size_t i = from; i < to; ++i)
      for (char c : alphabet) texts.push_back(texts[i] + c);
    from = to;
  }
  int failures = 0;
  for (const auto& text : texts) {
    // Every failure is counted, but only the first four are printed.
    if (DecodeLngString(EncodeLngString(text)) != text && ++failures < 5)
      ADD_FAILURE() << "round trip failed for " << ::testing::PrintToString(text);
  }
  EXPECT_EQ(failures, 0);
}

TEST(LngCodecTest, OtherQuoteAndSharpCharacters) {
  // With other delimiters the apostrophe is the character that gets doubled, and the final line
  // feed is again followed by an empty quoted run.
  EXPECT_EQ(EncodeLngString("it's\n", '\'', '$'), "'it''s'$10''");
  EXPECT_EQ(DecodeLngString("'it''s'$10''", '\'', '$'), "it's\n");
}

struct DecodeCase {
  std::string stored;
  std::string text;
};

class LngDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(LngDecodeTest, DecodesHandWrittenAndMalformedValues) {
  EXPECT_EQ(DecodeLngString(GetParam().stored), GetParam().text);
}

// The decoder does not raise on malformed input but keeps what it can. A code without a character
// is dropped and the text around it stays: 1114112 is one past the last Unicode code point, and
// 55296 is the first surrogate.
INSTANTIATE_TEST_SUITE_P(
    Values, LngDecodeTest,
    ::testing::Values(
        // Without a leading quote a value is taken as it stands.
        DecodeCase{"OK", "OK"}, DecodeCase{R"(a"#13"b)", R"(a"#13"b)"}, DecodeCase{"#13", "#13"},
        DecodeCase{"", ""},
        // Blanks around the codes, as a translator may write them.
        DecodeCase{R"("a" #13 # 10 "b")", "a\r\nb"}, DecodeCase{R"("a"  )", "a"},
        // Codes beyond the control characters are characters (UTF-8).
        DecodeCase{R"("a"#233)", "aé"}, DecodeCase{R"("a"#8364"b")", "a€b"},
        DecodeCase{R"(""#128512)", "😀"},
        // Malformed: unterminated quote, sharp without number, codes with no character.
        DecodeCase{R"("abc)", "abc"}, DecodeCase{R"(")", ""}, DecodeCase{R"("ab"")", "ab\""},
        DecodeCase{R"("a"#)", "a"}, DecodeCase{R"("a"#x"b")", "axb"},
        DecodeCase{R"("a"##13)", "a\r"}, DecodeCase{R"("a"#99999999999999999999"b")", "ab"},
        DecodeCase{R"("a"#1114112"b")", "ab"}, DecodeCase{R"("a"#55296"b")", "ab"},
        DecodeCase{R"("a"b)", "ab"}, DecodeCase{R"("a"#13#)", "a\r"}));

TEST(LngCodecTest, Dequotes) {
  // Unlike decoding, dequoting stops at the closing quote and drops the rest, so "ab"cd gives ab.
  // A lone quote stays as it is, and a missing closing quote is tolerated.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"("ab")", "ab"}, {R"("a""b")", R"(a"b)"}, {R"("")", ""},       {R"(")", R"(")"},
      {"ab", "ab"},      {R"(ab")", R"(ab")"},    {R"("ab"cd)", "ab"}, {R"("ab)", "ab"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(DequoteLngString(in), out) << in;
}

// Builds the ownership tree Form1 > Frame1 > Label1 with Button1 beside the frame, and a second
// form that owns none of them. The pointers are not deleted here since their owners free them.
class ComponentPathTest : public ::testing::Test {
 protected:
  ComponentPathTest() {
    form_.SetName("Form1");
    frame_ = new TComponent(&form_);
    frame_->SetName("Frame1");
    label_ = new TComponent(frame_);
    label_->SetName("Label1");
    button_ = new TComponent(&form_);
    button_->SetName("Button1");
    other_form_.SetName("Form2");
  }

  TComponent form_;
  TComponent other_form_;
  TComponent* frame_;
  TComponent* label_;
  TComponent* button_;
};

TEST_F(ComponentPathTest, NamesComponentsBelowRoot) {
  TStringList not_a_component;
  EXPECT_EQ(GetComponentPath(nullptr, &form_), "");
  EXPECT_EQ(GetComponentPath(&form_, &form_), "Form1");
  EXPECT_EQ(GetComponentPath(button_, &form_), "Button1");
  EXPECT_EQ(GetComponentPath(label_, &form_), "Frame1.Label1");
  EXPECT_EQ(GetComponentPath(label_, frame_), "Label1");
  // An object that is not a component is given the path of the root, and with no root there is
  // nothing to name.
  EXPECT_EQ(GetComponentPath(&not_a_component, &form_), "Form1");
  EXPECT_EQ(GetComponentPath(&not_a_component, nullptr), "");
  // Without root the path runs to the topmost owner.
  EXPECT_EQ(GetComponentPath(label_, nullptr), "Form1.Frame1.Label1");
  // A root that is not among the owners gives no usable path.
  EXPECT_EQ(GetComponentPath(label_, &other_form_), "");
}

TEST_F(ComponentPathTest, UnnamedComponentsHaveNoPath) {
  // One unnamed owner between the component and the root empties the whole path, although the
  // label itself still has its name.
  frame_->SetName("");
  EXPECT_EQ(GetComponentPath(label_, &form_), "");
  EXPECT_EQ(GetComponentPropPath(label_, &form_, "Caption"), "");
  button_->SetName("");
  EXPECT_EQ(GetComponentPath(button_, &form_), "");
}

TEST_F(ComponentPathTest, PropertyPaths) {
  EXPECT_EQ(GetComponentPropPath(label_, &form_, "Caption"), "Frame1.Label1.Caption");
  EXPECT_EQ(GetComponentPropPath(button_, &form_, "Hint"), "Button1.Hint");
  // The root's own name is left out of property paths, while GetComponentPath gives "Form1" for
  // the same pair.
  EXPECT_EQ(GetComponentPropPath(&form_, &form_, "Caption"), "Caption");
  EXPECT_EQ(GetComponentPropPath(label_, &form_, ""), "");
  EXPECT_EQ(GetComponentPropPath(label_, &form_, "  "), "");
  EXPECT_EQ(GetComponentPropPath(nullptr, &form_, "Caption"), "");
}

}  // namespace
}  // namespace dv
