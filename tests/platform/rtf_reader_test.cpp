// The RTF reader on small documents, one feature each, on LibreOffice's export of a formatted
// document, and on documents that are cut short or malformed.
#include "platform/rtf_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "platform/text_conv.h"
#include "tests/support/rtf_samples.h"

namespace dv {
namespace {

// Gives the colour as six lower-case hex digits, so 255, 0, 7 becomes "ff0007". The buffer has
// room for those six characters and the terminator as long as each channel is a byte.
std::string Hex(const TRtfColor& color) {
  char text[8];
  std::snprintf(text, sizeof text, "%02x%02x%02x", color.red, color.green, color.blue);
  return text;
}

// A run as "<attributes>text": the attributes that differ from plain 12 pt text in no named
// font (b i u s, f:Name, fs:half points, fg:rrggbb, bg:rrggbb); a line break as "<br>", a tab as
// "<tab>". Runs are joined by "|", paragraphs by a line end.
std::string Describe(const TRtfText& text) {
  std::string out;
  for (std::size_t p = 0; p < text.paragraphs.size(); ++p) {
    // The separator goes between paragraphs, so an empty last paragraph shows as a trailing line
    // end. No paragraphs and one empty paragraph both give an empty string.
    if (p > 0) out += "\n";
    const auto& runs = text.paragraphs[p].runs;
    for (std::size_t r = 0; r < runs.size(); ++r) {
      // Neighbouring runs are not merged here even if their formats match, so the expected strings
      // also pin where the reader splits its runs.
      if (r > 0) out += "|";
      const TRtfCharFormat& f = runs[r].format;
      std::string attributes;
      // The order of the calls below fixes the order of attributes in every expected string: "b i
      // u s", then font, size and colours.
      const auto add = [&](const std::string& attribute) {
        attributes += (attributes.empty() ? "" : " ") + attribute;
      };
      if (f.bold) add("b");
      if (f.italic) add("i");
      if (f.underline) add("u");
      if (f.strike) add("s");
      if (!f.font_name.empty()) add("f:" + Utf16ToUtf8(f.font_name));
      // Sizes are in half points, so 24 is 12 pt. Text set to that size explicitly looks the same
      // as text with no size set.
      if (f.half_points != 24) add("fs:" + std::to_string(f.half_points));
      if (f.foreground) add("fg:" + Hex(*f.foreground));
      if (f.background) add("bg:" + Hex(*f.background));
      if (!attributes.empty()) out += "<" + attributes + ">";
      // Text is gathered in UTF-16 and converted a run at a time, because converting single units
      // would tear surrogate pairs such as the one in the emoji case.
      std::u16string shown;
      for (const char16_t unit : runs[r].text) {
        if (unit == kRtfLineBreak) {
          shown += u"<br>";
        } else if (unit == u'\t') {
          shown += u"<tab>";
        } else {
          shown += unit;
        }
      }
      out += Utf16ToUtf8(shown);
    }
  }
  return out;
}

struct TRtfCase {
  const char* name;
  std::string rtf;
  std::string expected;  // as Describe gives it
  // Last and defaulted, so that only cases whose document ends early need to spell it out.
  bool complete = true;
};

void ExpectAll(const std::vector<TRtfCase>& cases) {
  for (const TRtfCase& c : cases) {
    // Every case shares the two checks below, so a failure reports the same source line whichever
    // case it is. The name streamed into the message tells them apart, and EXPECT rather than
    // ASSERT lets later cases run.
    const TRtfText text = ReadRtf(c.rtf);
    EXPECT_EQ(Describe(text), c.expected) << c.name;
    EXPECT_EQ(text.complete, c.complete) << c.name;
  }
}

TEST(RtfReader, GroupsParagraphsAndCharacterFormats) {
  // The space that ends a control word is not text. In the hidden text case "\v0  too" has two
  // spaces: the first is the delimiter, the second is kept, which gives "shown too".
  ExpectAll({
      {"groups keep their formats to themselves", R"({\rtf1 a{\b b{\i c}}d\b e\b0 f})",
       "a|<b>b|<b i>c|d|<b>e|f"},
      {"paragraphs, line breaks, tabs; the last paragraph mark opens no paragraph",
       R"({\rtf1 one\par two\line three\tab x\par\par})", "one\ntwo<br>three<tab>x\n"},
      {"a backslash before a line end ends a paragraph; line ends themselves are no text",
       "{\\rtf1 one\\\ntwo\r\nthree}", "one\ntwothree"},
      {"underline kinds, \\ulnone, \\ul0; \\ulc is a colour, not an underline",
       R"({\rtf1 \ul u\ulnone n\uldb d\ul0 x\ulw w\ulc0 c\ulwave0 o})", "<u>u|n|<u>d|x|<u>wc|o"},
      {"struck, double struck, and off again",
       R"({\rtf1 \strike s\strike0 n\striked1 d\striked0 e})", "<s>s|n|<s>d|e"},
      {"\\plain drops every character format", R"({\rtf1 \b\i\ul\strike\fs40 x\plain y})",
       "<b i u s fs:40>x|y"},
      {"section, page and table row ends are paragraph ends, cells tabs",
       R"({\rtf1 a\sect b\page c\cell d\row e})", "a\nb\nc<tab>d\ne"},
      {"hidden text is left out", R"({\rtf1 shown\v  hidden\v0  too})", "shown too"},
  });
}

TEST(RtfReader, FontAndColourTables) {
  // \plain goes back to the document's default font, not to no font: with \deff1 that is Courier
  // New again. A number missing from the table, such as \f7 or \cf9, leaves the attribute unset.
  // Colour channels are clamped, so 300, -5 and 7 come out as ff0007.
  ExpectAll({
      {"fonts by number, the default font, sizes in half points",
       R"({\rtf1\deff1{\fonttbl{\f0\fswiss Arial;}{\f1\fmodern\fcharset0 Courier New;}}def \f0\fs20 arial\plain plain})",
       "<f:Courier New>def |<f:Arial fs:20>arial|<f:Courier New>plain"},
      {"a font table without entry groups, and entries with alternative names",
       R"({\rtf1{\fonttbl\f0\fswiss Helvetica;\f1\froman{\*\panose 02020603050405020304} Times{\*\falt Roman};}\f1 t\f0 h\f7 n})",
       "<f:Times>t|<f:Helvetica>h|n"},
      {"a font name in Unicode escapes and in its own character set",
       R"({\rtf1{\fonttbl{\f0 \u1040?rial;}{\f1\fcharset204 \'c0\'f0\'e8\'e0\'eb;}}\f0 a\f1 b})",
       "<f:Аrial>a|<f:Ариал>b"},
      {"colour table: automatic entry 0, text and background colours, highlight, \\chcbpat",
       R"({\rtf1{\colortbl;\red255\green0\blue0;\red0\green0\blue255;}\cf1 red \cb2 on blue\cf0  auto\cb0\highlight1  hl\chcbpat2  p\cf9  none})",
       "<fg:ff0000>red |<fg:ff0000 bg:0000ff>on blue|<bg:0000ff> auto|<bg:ff0000> hl|<bg:0000ff> "
       "p none"},
      {"colour values beyond a byte are kept in range",
       R"({\rtf1{\colortbl\red300\green-5\blue7;}\cf0 x})", "<fg:ff0007>x"},
  });
}

TEST(RtfReader, CodePagesAndUnicode) {
  ExpectAll({
      {"\\'hh in the ANSI code page", R"({\rtf1\ansi \'e4\'80\'df})", "ä€ß"},
      {"\\ansicpg picks the code page of \\'hh", R"({\rtf1\ansi\ansicpg1251 \'cf\'f0\'e8})", "При"},
      {"and of bytes written as they are", "{\\rtf1\\ansi\\ansicpg1253 \xe1\xe2}", "αβ"},
      {"a double-byte code page joins lead and trail bytes",
       R"({\rtf1\ansi\ansicpg932 \'82\'a0\'82\'a2})", "あい"},
      {"the font's character set wins over the document's",
       R"({\rtf1\ansi{\fonttbl{\f0 Arial;}{\f1\fcharset204 Arial Cyr;}}\f1\'cf\f0\'cf})",
       "<f:Arial Cyr>П|<f:Arial>Ï"},
      {"\\mac", R"({\rtf1\mac \'8a})", "ä"},
      {"\\uN and its fallback character", R"({\rtf1 \u8364?x\u-4064?})", "€x\uf020"},
      {"\\uc sets the fallback count, per group",
       R"({\rtf1\uc2\u8364\'80\'80y{\uc0\u915 z}\u916??w})", "€yΓzΔw"},
      {"a control word counts as one fallback character", R"({\rtf1 \u8220\ldblquote x})", "“x"},
      {"a group ends the fallback", R"({\rtf1{\uc3\u915}x})", "Γx"},
      {"surrogate pairs", R"({\rtf1 \u-10179?\u-8704?})", "😀"},
      {"symbols and their words",
       R"({\rtf1 a\~b\_c\-d\\\{\}\lquote\rquote\ldblquote\rdblquote\bullet\endash\emdash})",
       "a\u00a0b\u2011cd\\{}‘’“”•–—"},
  });
}

TEST(RtfReader, DestinationsThatShowNoTextAreSkipped) {
  // In the \bin4 case the four skipped bytes are a backslash, "}", "{" and "}". The "b" after them
  // still belongs to the picture, the next brace closes it, and so "c" is the first text shown
  // again.
  ExpectAll({
      {"unknown \\* destinations, style sheet, information, pictures, headers",
       R"({\rtf1{\*\unknown hidden}{\stylesheet{\s0 Normal;}}{\info{\title T}}{\pict\pngblip 89504e47}{\header head}{\footnote note}shown})",
       "shown"},
      {"a field shows its result, not its instruction",
       R"({\rtf1 see {\field{\*\fldinst HYPERLINK "http://x/"}{\fldrslt {\ul link}}}!})",
       "see |<u>link|!"},
      {"\\bin skips its bytes, braces and backslashes among them",
       "{\\rtf1 a{\\pict\\bin4 \\}{}b}c}", "ac"},
      {"a control word's parameter ends at a non-digit, its delimiter space is dropped",
       R"({\rtf1 \fs20x\fs30 y\fs-5 z})", "<fs:20>x|<fs:30>y|z"},
  });
}

TEST(RtfReader, ADocumentCutShortOrMalformedIsReadAsFarAsItGoes) {
  // The "x" lies too deep to be kept, but its braces must still be counted. The "y" behind them
  // appears only if the reader finds its way back to the outer group.
  const std::string deep = std::string(100000, '{') + "x" + std::string(100000, '}');
  ExpectAll({
      {"cut short in the text", R"({\rtf1{\fonttbl{\f0 Arial;}}\b bold text)",
       "<b f:Arial>bold text", false},
      {"cut short in a control word", R"({\rtf1 abc\pa)", "abc", false},
      {"cut short in a hex byte", R"({\rtf1 x\'4)", "x", false},
      {"cut short after \\u", R"({\rtf1 x\u196)", "xÄ", false},
      {"cut short in the font table", R"({\rtf1{\fonttbl{\f0 Ari)", "", false},
      {"closing braces too many", R"({\rtf1 a}}}b)", "a"},
      {"text after the document", R"({\rtf1 a} trailing {\b b})", "a"},
      {"nesting deeper than the reader follows", "{\\rtf1 " + deep + "y}", "y"},
      {"a huge \\bin", R"({\rtf1 a\bin999999999999 xyz})", "a", false},
      {"a huge parameter",
       R"({\rtf1 \fs99999999999999 big\u99999999999 x\cf-99 y\uc99999 \u65?ab})", "<fs:3276>bigyA"},
      {"a broken hex byte", R"({\rtf1 a\'zzb})", "azzb"},
      {"no document at all", "", "", false},
  });
}

TEST(RtfReader, ReadsLibreOfficesExport) {
  const TRtfText text = ReadRtf(test::kLibreOfficeFormatsRtf);
  EXPECT_TRUE(text.complete);
  // The adjacent literals join into one string, and the "\n" inside them marks the paragraphs. A
  // change of font or size starts a new run, which is why the tab after "Mono 16" stands alone.
  EXPECT_EQ(Describe(text),
            "<f:Liberation Serif>Plain |<b f:Liberation Serif>bold|<f:Liberation Serif> |"
            "<i f:Liberation Serif>italic|<f:Liberation Serif> |<u f:Liberation Serif>underlined|"
            "<f:Liberation Serif> |<s f:Liberation Serif>struck\n"
            "<f:DejaVu Sans Mono fs:32>Mono 16|<f:Liberation Serif><tab>|"
            "<f:Liberation Serif fg:c00000 bg:ffff00>red on yellow\n"
            "<f:Liberation Serif>Ärger über Öl € – Привет Γειά 漢字<br>second line |"
            "<u f:Liberation Serif fg:000080>a link");
}

TEST(RtfReader, EveryPrefixAndMutationOfADocumentReadsWithoutFault) {
  const std::string whole = test::kLibreOfficeFormatsRtf;
  // The full length is left out because every prefix here must be reported as incomplete. That
  // holds only while no tested length reaches past the sample's final closing brace. The step of
  // 11 keeps the number of reads down.
  for (std::size_t length = 0; length < whole.size(); length += 11) {
    const TRtfText text = ReadRtf(std::string_view(whole).substr(0, length));
    EXPECT_FALSE(text.complete) << length;
  }
  // The fixed seed and plain remainders, rather than a library distribution, make the mutations
  // repeatable, so a failing round can be run again.
  std::mt19937 random(20261217);
  // Mostly characters with a meaning in RTF syntax, plus two bytes beyond ASCII, so that mutations
  // tend to disturb groups, control words and parameters rather than plain text.
  const std::string alphabet = "{}\\'*;0123456789-abfuclpr \x80\xff";
  for (int round = 0; round < 100; ++round) {
    // Each round starts from the intact sample, so damage does not build up. At most 20 bytes
    // differ, since a position may be hit twice or receive the byte it already had.
    std::string mutated = whole;
    for (int change = 0; change < 20; ++change)
      mutated[random() % mutated.size()] = alphabet[random() % alphabet.size()];
    // The result is ignored because a mutated document has no known right answer. The round fails
    // only if the read crashes, throws or trips a checker built into the test.
    ReadRtf(mutated);
  }
  EXPECT_TRUE(LooksLikeRtf(whole));
}

TEST(RtfReader, TellsRtfFromOtherText) {
  struct TCase {
    std::string bytes;
    bool rtf;
  };
  // A byte order mark and white space may come before the opening brace, but other text may not,
  // as the HTML case shows. "{\rtf" is enough without a version digit, while "{\rt" is not.
  for (const TCase& c : std::vector<TCase>{{R"({\rtf1 x})", true},
                                           {"\xEF\xBB\xBF \r\n{\\rtf1\\ansi}", true},
                                           {R"({\rtf)", true},
                                           {"<html><body>{\\rtf1}</body></html>", false},
                                           {"plain text", false},
                                           {R"({\rt)", false},
                                           {"", false}})
    EXPECT_EQ(LooksLikeRtf(c.bytes), c.rtf) << c.bytes;
}

}  // namespace
}  // namespace dv
