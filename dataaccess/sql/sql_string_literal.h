// The one place where MySQL string literals and quoted names are written: every writer of a MySQL
// literal or name (field values, catalogue lookups, definitions, the script scanner) goes
// through QuoteSQLString and QuoteMySqlName, so that one character table serves them all (ENUM
// values in definitions alone keep the server's own form, which reads back the same). Their
// reader is sql_quoted_text.h.
#pragma once

#include <string>
#include <string_view>

namespace dv {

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

}  // namespace dv
