// The table sections of a template ("Table0", "Table1", ...): the engine's table and field pairs
// as the template holds them, checked before they are written and rebuilt, as far as both
// databases allow, when they are read.
#pragma once

#include <string>
#include <vector>

#include "compare/engine/data_compare.h"
#include "compare/options/template_reading.h"
#include "platform/mem_ini_file.h"
#include "platform/string_list.h"

namespace dv {

// The field and table names of the engine's pairs that a template cannot hold faithfully: a
// field whose key line collides with another key of its section ("Synchronize", the
// "#...#" keys, "x_CompareKey" beside a field "x"), a name the reader skips (beginning or ending
// with "#"), and names an INI line cannot carry (empty, with "=", starting with ";" or "[",
// with line breaks or outer blanks). One text per problem; empty when the pairs can be saved.
std::vector<std::string> TemplateTableProblems(TDataCompare& engine);
// The text TemplateTableProblems gives for a table name an INI line cannot carry (a line break,
// a blank or control character at its end), the name shown with its control characters
// escaped ("\n", "\r", "\xNN"); empty for a name a template holds as it is.
std::string TemplateTableNameProblem(const std::string& table_name);

// The table sections of the engine's pairs, "Table0", "Table1", ... (what TDataCompare::SaveToIni
// does): "#SourceTable#", "#TargetTable#", "Synchronize", the engine's SaveTableExtras, then per
// field pair the source field's line (value: the target field) and its "_CompareKey" line. Raises
// ETemplateError listing TemplateTableProblems, before anything is written, when there are any.
// The file is changed in memory only.
void SaveTemplateTables(TDataCompare& engine, TMemIniFile& ini);

// Rebuilds the engine's pairs from the table sections (what TDataCompare::LoadFromIni does):
// every section whose name does not begin or end with mark, in file order. A section whose
// tables exist on both sides becomes a pair (its tables refreshed when never refreshed); one
// whose table is missing on a side, or that repeats a pair, is skipped as a whole. A field line
// becomes a field pair when its field exists on both sides; otherwise it is skipped. Each skip
// (and a value that is not a number, a line without value, a compare key the field's type
// cannot be) adds a line to warnings (may be null). When an error ends the reading (a refresh
// that fails), the pairs held before are restored and the error passes on.
void LoadTemplateTables(TDataCompare& engine, const TMemIniFile& ini, const std::string& mark,
                        TStringList* warnings);

}  // namespace dv
