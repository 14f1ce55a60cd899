// The rewriting of the CREATE texts of MySQL views and stored routines: the parameter list of a
// routine cut out of its CREATE text and parsed into parameter items, a database qualifier or an
// object name replaced or removed, backquoted identifiers unquoted, a view's SELECT laid out on
// several lines and a statement's end trimmed.
//
// Texts come and go as UTF-8. The routines walk them with the MySQL tokenizer, which reads
// UTF-16 and gives 1-based positions in UTF-16 code units; every edit is made on that UTF-16
// text and the result is converted back once, so that characters outside ASCII (emoji
// included) come out as they went in. A routine that changes nothing returns its text byte for
// byte. None of them raises for malformed SQL: a text without the keyword looked for comes back
// unchanged. The routines keep no state: any thread may call them, as long as no other thread
// touches the parameter list being filled.
#pragma once

#include <string>

namespace dv {

class TMyDatabase;
class TMyParameters;

// The parameter list of a CREATE PROCEDURE or CREATE FUNCTION text without its enclosing
// parentheses: the tokens after the routine's (possibly qualified) name up to the closing
// parenthesis, each preceded by one blank, comments left out ("CREATE PROCEDURE p(IN a INT)"
// gives " IN a INT"). Empty when the name is followed by no "(", the list is not closed or the
// text holds no CREATE ... PROCEDURE/FUNCTION.
std::string ExtractMyRoutineParams(const std::string& create_text);

// The pieces of a CREATE PROCEDURE or CREATE FUNCTION text laid out as the server shows it
// (SHOW CREATE): the parameter list exactly as written between its parentheses; for a function
// the return type, the rest of that line after "RETURNS"; and the body, which follows the
// characteristics the server writes on lines of their own, each indented by four blanks. False
// (Parts untouched) when the text has no closed parameter list or another layout.
struct TMyRoutineTextParts {
  std::string Params;
  std::string Returns;
  std::string Body;
};
bool SplitMyRoutineCreateText(const std::string& create_text, TMyRoutineTextParts& parts);

// Empties Parameters and adds one item per comma-separated parameter of ParamText
// ("IN a INT(11) UNSIGNED, b ENUM('x','y')"): direction, name (backquotes removed), type, size
// and scale, ENUM/SET value list, and the attributes UNSIGNED ZEROFILL BINARY ASCII UNICODE;
// other words (a CHARSET clause) are passed over. Database (may be nullptr) gives the server
// version the type tests ask for. False when a type carries a parenthesised part it takes none
// of (DATE(5)); the items read up to there stay.
bool ParseMyRoutineParams(const std::string& param_text, TMyParameters& parameters,
                          const TMyDatabase* database);

// After the keyword VIEW: replaces the qualifier OldName (compared without backquotes and
// without regard to case) of an OldName.name reference by NewName, taken as given, or removes it
// with its point when NewName is empty; the first such reference only, or every one when All.
void ReplaceMyViewQualifier(const std::string& text, const std::string& old_name,
                            const std::string& new_name, std::string& result, bool all);

// Replace the first name equal to OldName (compared as above) after the keyword VIEW, PROCEDURE
// or FUNCTION by NewName, taken as given, or remove it when NewName is empty. A qualifier (a
// name followed by a point) is never taken for the object's name.
void RenameMyViewInText(const std::string& text, const std::string& old_name,
                        const std::string& new_name, std::string& result);
void RenameMyProcedureInText(const std::string& text, const std::string& old_name,
                             const std::string& new_name, std::string& result);
void RenameMyFunctionInText(const std::string& text, const std::string& old_name,
                            const std::string& new_name, std::string& result);

// The text with every backquoted identifier written without its backquotes (doubled backquotes
// inside as one); string literals stay as they are.
std::string DequoteMyIdentifiers(const std::string& text);

// A view's SELECT laid out for reading, with CR LF line breaks: each clause keyword (SELECT,
// FROM, WHERE, GROUP BY, ORDER BY, HAVING) on its own line indented by two blanks, the clause's
// first item on the next line indented by four, and every top-level item of the select list on
// its own line indented by four. The blanks that stood before an inserted break stay.
std::string FormatMyViewSelect(const std::string& text);

// The text without the blanks, control characters (code 32 and below) and semicolons at its end.
std::string TrimMyStatementEnd(const std::string& text);

}  // namespace dv
