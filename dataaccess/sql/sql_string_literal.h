// Building SQL text: a growable buffer of UTF-16 characters, the fixed SQL word lists, and the
// one place where MySQL string literals and quoted names are written: every writer of a MySQL
// literal or name (field values, catalogue lookups, definitions, the script scanner) goes
// through QuoteSQLString and QuoteMySqlName, so that one character table serves them all (ENUM
// values in definitions alone keep the server's own form, which reads back the same).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/persistent.h"

namespace dv {

// A buffer that collects UTF-16 pieces without reallocating the text at every append: it grows
// in steps of the capacity it was created with and always keeps at least two characters free
// (Length + 1 < Capacity). Raises Exception when the text would outgrow 32-bit lengths.
class TConcatStrings : public TObject {
 public:
  // A capacity below 1 is taken as 1, so that the buffer can always grow.
  explicit TConcatStrings(std::int32_t initial_capacity);

  void Add(std::u16string_view text);
  void GetText(std::u16string& text) const;
  std::u16string GetText() const;

  std::int32_t Capacity() const { return capacity_; }
  std::int32_t GrowBy() const { return grow_by_; }
  std::int32_t Length() const { return length_; }

 private:
  std::int32_t capacity_;
  std::int32_t grow_by_;
  std::int32_t length_ = 0;
  std::vector<char16_t> buffer_;
};

// The body of a MySQL string literal for text, enclosed in single quotes when add_quotes.
// A single quote is always doubled. With backslash escapes (the server's default) NUL,
// backspace, tab, line feed, carriage return, character 26, the double quote and the backslash
// are written as \0 \b \t \n \r \Z \" \\; when the session runs with NO_BACKSLASH_ESCAPES the
// backslash is an ordinary character there, so no_backslash_escapes writes every character
// other than the single quote as it is. Nothing else is touched (characters above 127, other
// control characters and unpaired surrogates included): the text is converted to the
// connection's character set afterwards, and the statement must be sent with its length, since
// it may hold NUL characters.
std::u16string QuoteSQLString(std::u16string_view text, bool add_quotes,
                              bool no_backslash_escapes = false);
// The same for UTF-8 text, byte by byte: every escaped character is ASCII, so the bytes of
// other characters (and bytes that are no valid UTF-8) are copied as they are.
std::string QuoteSQLString(std::string_view text, bool add_quotes,
                           bool no_backslash_escapes = false);

// The name enclosed in backquotes with every backquote inside doubled, whatever it holds: a
// name that already begins and ends with backquotes is a name with backquotes in it, and gets
// them doubled too (pass names unquoted). The empty name stays empty. Servers before 3.23.6,
// which read no backquotes, are not supported, so no server version is asked for.
std::string QuoteMySqlName(std::string_view name);

// The reverse: one quoted string ('...' or "...") that makes up the whole text gives its value,
// a doubled quote standing for one and, with backslash_escapes, the server's escapes decoded
// (\0 \b \n \r \t \Z; \% and \_ keep their backslash, as the server keeps them; any other
// character after a backslash stands for itself). False for any other text.
bool DecodeSQLString(std::u16string_view text, bool backslash_escapes, std::u16string& value);

// Fixed SQL words: the join kinds and the comparison operators.
inline constexpr std::array<std::string_view, 5> kSqlJoinKinds = {"INNER", "OUTER", "LEFT OUTER",
                                                                  "RIGHT OUTER", "CROSS"};
inline constexpr std::array<std::string_view, 3> kSqlComparisonOperators = {"=", "<>", "LIKE"};

}  // namespace dv
