// Texts that string literals and quoted names get wrong most easily: quotes of every kind,
// backslashes, NUL, Ctrl-Z, line ends, non-ASCII up to four-byte UTF-8, and nothing at all.
// Shared by the literal tests without a server and those against the private server.
#pragma once

#include <string>
#include <vector>

namespace dv {

struct AwkwardText {
  const char* name;
  std::u16string text;
};

inline const std::vector<AwkwardText>& AwkwardTexts() {
  static const std::vector<AwkwardText> texts = {
      {"empty", u""},
      {"single quote", u"O'Brien"},
      {"quote at the end", u"x'"},
      {"doubled quotes", u"''"},
      {"double quote", u"say \"hi\""},
      {"backquote", u"a`b"},
      {"backslash", u"C:\\temp\\"},
      {"backslash before quote", u"\\'"},
      {"lone backslash", u"\\"},
      {"like characters", u"50\\% a\\_b"},
      {"nul", std::u16string(u"a\0b", 3)},
      {"ctrl z", u"a\x1a"},
      {"line ends and tab", u"a\r\nb\tc\n"},
      {"backspace", u"a\bb"},
      {"latin and cjk", u"Gr\u00fc\u00dfe \u65e5\u672c"},
      {"four-byte utf-8", u"\U0001F600 \U00010348"},
      {"semicolon and comment marks", u"; -- # /* */"},
  };
  return texts;
}

}  // namespace dv
