// What kind of statement a text is: a row statement (INSERT, UPDATE, DELETE, REPLACE), a COMMIT
// or something else; the table it names; and whether the text holds one statement only. Every
// part of the system that asks one of these questions about a statement asks it here, so that
// the batch executor, the session and the script run never answer it differently.
//
// The text is read with the MySQL scanner's tokens (sql_scanner.h): blanks, line ends, control
// characters and comments before and between the words do not count, keywords match in any
// letter case, and a word ends where its token ends, so that a quoted name may follow a keyword
// directly (UPDATE`t` SET ... is an UPDATE of `t`). "/*!" and "/*M!" version comments are text
// the server runs, not comments: a statement that begins with one is of no kind here.
//
// Every function is pure, accepts any text (empty, unclosed quotes and comments) and may run in
// any thread. The UTF-8 entry points serve callers that hold the statement as UTF-8 and answer
// exactly as the UTF-16 ones do. Only the words at the front of a long statement are read for
// its kind and table; IsOneStatement reads the whole text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dv {

enum class TStatementKind : std::uint8_t {
  kOther,  // anything else, an empty text or one of comments only too
  kInsert,
  kUpdate,
  kDelete,
  kReplace,
  // The word COMMIT alone, semicolons after it aside. COMMIT WORK, COMMIT AND CHAIN and the like
  // are kOther: a script block ends only at a plain COMMIT.
  kCommit,
};

// The kind of the statement, by its first word (and, for COMMIT, what follows it).
TStatementKind StatementKind(std::u16string_view statement);
TStatementKind StatementKind(std::string_view statement);

// INSERT, UPDATE, DELETE and REPLACE.
bool IsRowStatement(TStatementKind kind);
// INSERT, UPDATE and DELETE: the statements a session reports as a change of data
// (OnDataChange) and that a synchronization script expects to change a row. REPLACE is not one
// of them: the synchronization scripts never write it, and a session has never reported it.
bool IsDataChangeStatement(TStatementKind kind);

// The table the statement names, as it writes it: backquoted, double-quoted or bare parts joined
// by dots, qualified or not, quotes kept ("`d`.`t`", "t", "`t``x`"). Read from INSERT [IGNORE]
// INTO, UPDATE, REPLACE [INTO], DELETE FROM, ALTER [IGNORE] TABLE, TRUNCATE [TABLE],
// CREATE/DROP TABLE [IF [NOT] EXISTS], and the ON of CREATE/DROP ... INDEX (before any bracket).
// Empty for any other statement, and where the name is missing, unclosed or has an empty part.
std::u16string StatementTable(std::u16string_view statement);
std::string StatementTable(std::string_view statement);

// Whether the text is one statement whatever the session's backslash escapes: read with them on
// and with them off (sql_mode NO_BACKSLASH_ESCAPES), every quote is closed and nothing outside
// the literals and quoted names could end the statement or swallow what follows it: no
// semicolon but those that end the text, no comment, nor the opening of one ("--" and "/*"
// count even where the server would read them otherwise). True for an empty text.
bool IsOneStatement(std::u16string_view text);
// The same, read in the caller's text itself rather than a copy (a statement may be of many
// megabytes); the text is left as it was.
bool IsOneStatementInPlace(std::u16string& text);

}  // namespace dv
