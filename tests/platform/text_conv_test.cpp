// The UTF-16 scans and conversions that read several units at a time: every placement of the
// unit they look for, at every offset from a word's start, against the plain one-unit reading.

#include "platform/text_conv.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/charset_encoding.h"

namespace dv {
namespace {

TEST(TextConvRuns, FindAndAsciiRunsAgreeWithAUnitByUnitReadingAtEveryPlace) {
  // Units that stand out: the ones looked for, their neighbours, the edges of ASCII, a
  // surrogate pair's halves.
  const char16_t specials[] = {u'\'', u'\\', u'&', u'[', 0x7F, 0x80, 0xFF, 0x100, 0x2027,
                               0xD834, 0xDD1E, 0xFFFF, 0x0000};
  for (std::size_t length = 0; length <= 19; ++length) {
    for (std::size_t at = 0; at <= length; ++at) {
      for (const char16_t special : specials) {
        std::u16string text(length, u'x');
        if (at < length) text[at] = special;
        for (std::size_t from = 0; from <= length; ++from) {
          std::size_t expected = from;
          while (expected < length && text[expected] != u'\'' && text[expected] != u'\\')
            ++expected;
          EXPECT_EQ(FindEitherUnit(text, from, u'\'', u'\\'), expected)
              << length << " " << at << " " << int(special) << " " << from;
          expected = from;
          while (expected < length && text[expected] < 0x80) ++expected;
          EXPECT_EQ(AsciiRunEnd(text, from), expected)
              << length << " " << at << " " << int(special) << " " << from;
        }
        // The conversions give what a character-by-character encoder gives.
        std::string utf8;
        for (std::size_t i = 0; i < text.size(); ++i) {
          char32_t code = text[i];
          if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
              text[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
          } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = 0xFFFD;
          }
          AppendUtf8(utf8, code);
        }
        EXPECT_EQ(Utf16ToUtf8(text), utf8) << length << " " << at << " " << int(special);
        if (special < 0xD800 || special > 0xDFFF)
          EXPECT_EQ(CharsetToServer(text, myctUtf8), utf8)
              << length << " " << at << " " << int(special);
      }
    }
  }
}

}  // namespace
}  // namespace dv
