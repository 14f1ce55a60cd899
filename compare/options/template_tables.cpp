/*
 * Moves the engine's table pairs to and from template sections. Each pair has one section with
 * both table names, the Synchronize flag and two lines per field pair: the names, and whether it
 * is a key. Saving checks all pairs before the first write and throws if one cannot be stored.
 * Loading replaces the engine's list, skips with a warning what it cannot match, and puts the old
 * list back when an exception escapes. A key column that names a missing or reserved field, or
 * that cannot be made a key, sets the pair's KeyError, and a pair with a KeyError cannot be saved.
 */
#include "compare/options/template_tables.h"

#include <set>
#include <utility>

#include "platform/format.h"

namespace dv {

namespace {

constexpr const char* kSourceTableKey = "#SourceTable#";
constexpr const char* kTargetTableKey = "#TargetTable#";
// The owners are read when a section is loaded and narrow the table lookup; SaveTemplateTables
// itself writes no line for them.
constexpr const char* kSourceOwnerKey = "#SourceOwner#";
constexpr const char* kTargetOwnerKey = "#TargetOwner#";
constexpr const char* kSynchronizeKey = "Synchronize";
// Added to the source field's name to form its flag line: the pair "Id" and "CustomerId" is stored
// as "Id=CustomerId" plus a line "Id_CompareKey".
constexpr std::string_view kCompareKeySuffix = "_CompareKey";

// The index is the pair's position in the list, so the first section is "Table0". Loading does not
// depend on this form: it takes any section without the mark for a table section.
std::string TableSectionName(int index) {
  return Format("Table%d", {index});
}

}  // namespace

// Returns an empty text when the name can be stored. Table names are values in the template, not
// keys, so "=" inside or ";" in front is allowed here, while a source field name may have neither.
std::string TemplateTableNameProblem(const std::string& table_name) {
  if (IsStorableValue(table_name)) return {};
  return FormatLangString("sTplBadTableName", "The table name '%s' cannot be stored in a template",
                          {VisibleName(table_name)});
}

// Collects the problems of all pairs instead of stopping at the first, so that one message can
// list them together. An empty result is what SaveTemplateTables needs before it writes.
std::vector<std::string> TemplateTableProblems(TDataCompare& engine) {
  std::vector<std::string> problems;
  TCompareTables& tables = engine.TableList();
  for (int t = 0; t < tables.Count(); ++t) {
    TCompareTable* pair = tables.GetItem(t);
    const std::string source_table = pair->BareName(true);
    const std::string target_table = pair->BareName(false);
    for (const std::string& name : {source_table, target_table})
      if (std::string problem = TemplateTableNameProblem(name); !problem.empty())
        problems.push_back(std::move(problem));
    // A template would hold the narrower key the pair was refused for.
    if (!pair->KeyError.empty()) problems.push_back(pair->KeyError);

    // Every key line of the section with the field that owns it (empty for the fixed keys).
    std::vector<std::pair<std::string, std::string>> lines = {
        {kSourceTableKey, ""}, {kTargetTableKey, ""}, {kSynchronizeKey, ""}};
    TCompareFields& fields = pair->Fields();
    for (int f = 0; f < fields.Count(); ++f) {
      const std::string source = fields.GetItem(f)->BareName(true);
      const std::string target = fields.GetItem(f)->BareName(false);
      // The source name becomes the key of the line and the target name its value, so the source
      // has to pass the stricter test. The message shows the target only when the source itself is
      // fine.
      if (!IsStorableKey(source) || !IsStorableValue(target)) {
        problems.push_back(FormatLangString(
            "sTplBadFieldName", "Table '%s': the field name '%s' cannot be stored in a template",
            {VisibleName(source_table), VisibleName(IsStorableKey(source) ? target : source)}));
        continue;
      }
      // LoadFieldLines skips lines with such names, so the field would be lost on the next load;
      // it is refused here instead.
      if (StartsOrEndsWith(source, "#")) {
        problems.push_back(
            FormatLangString("sTplReservedFieldName",
                             "Table '%s': the field name '%s' begins or ends with '#', which "
                             "templates reserve for their own keys",
                             {source_table, source}));
        continue;
      }
      // Each field claims two lines, and the second can clash with another field's name: "Id"
      // claims "Id" and "Id_CompareKey", so a field really called "Id_CompareKey" is found as a
      // collision below.
      lines.emplace_back(source, source);
      lines.emplace_back(source + std::string(kCompareKeySuffix), source);
    }
    // Two lines of one name: the second would overwrite the first.
    for (std::size_t i = 0; i < lines.size(); ++i)
      for (std::size_t j = i + 1; j < lines.size(); ++j) {
        // Compared without case, since "Id" and "ID" count as the same line when the section is
        // read.
        if (!SameText(lines[i].first, lines[j].first)) continue;
        // An empty owner marks a fixed key. Those come first in the list and differ from one
        // another, so testing the earlier line is enough and the later one is a field, for example
        // one named "synchronize".
        if (lines[i].second.empty())
          problems.push_back(FormatLangString(
              "sTplFieldIsKey", "Table '%s': the field '%s' collides with the template key '%s'",
              {source_table, lines[j].second, lines[i].first}));
        else
          problems.push_back(
              FormatLangString("sTplFieldsCollide",
                               "Table '%s': the fields '%s' and '%s' both need the template "
                               "line '%s'",
                               {source_table, lines[i].second, lines[j].second, lines[j].first}));
      }
  }
  return problems;
}

// Throws ETemplateError with one problem per line before anything is written, so ini is unchanged
// when the tables are refused.
void SaveTemplateTables(TDataCompare& engine, TMemIniFile& ini) {
  const std::vector<std::string> problems = TemplateTableProblems(engine);
  if (!problems.empty()) {
    std::string list;
    for (const std::string& problem : problems) list += "\r\n" + problem;
    throw ETemplateError(
        FormatLangString("sTplCannotSave", "The template cannot hold these tables:%s", {list}));
  }
  TCompareTables& tables = engine.TableList();
  for (int t = 0; t < tables.Count(); ++t) {
    TCompareTable* pair = tables.GetItem(t);
    const std::string section = TableSectionName(t);
    ini.WriteString(section, kSourceTableKey, pair->BareName(true));
    ini.WriteString(section, kTargetTableKey, pair->BareName(false));
    ini.WriteBool(section, kSynchronizeKey, pair->Synchronize);
    engine.SaveTableExtras(ini, *pair, section);
    TCompareFields& fields = pair->Fields();
    for (int f = 0; f < fields.Count(); ++f) {
      const TCompareField* field = fields.GetItem(f);
      const std::string source = field->BareName(true);
      ini.WriteString(section, source, field->BareName(false));
      // Written for fields that are not keys as well, which matches the two lines per field that
      // TemplateTableProblems checks for collisions.
      ini.WriteBool(section, source + std::string(kCompareKeySuffix), field->IsKey());
    }
  }
}

namespace {

// The keys of a table section that are the template's own, not field lines.
bool IsTemplateKey(const std::string& key) {
  // Synchronize has no '#', so the test for reserved names would not catch it; without this list
  // it would be looked up as a field.
  for (const char* own :
       {kSourceTableKey, kTargetTableKey, kSourceOwnerKey, kTargetOwnerKey, kSynchronizeKey})
    if (SameText(key, own)) return true;
  return false;
}

// Whether key is the compare-key line of another line of the section.
bool IsCompareKeyLine(const std::string& key, const TStringList& keys) {
  if (!EndsWithText(key, kCompareKeySuffix)) return false;
  // The suffix alone does not decide. "Id_CompareKey" without its 11-character suffix is "Id": if
  // the section has a line "Id", this is its flag, otherwise it is an ordinary field line.
  return keys.IndexOf(key.substr(0, key.size() - kCompareKeySuffix.size())) >= 0;
}

// The field lines of a table section into field pairs of the new pair.
void LoadFieldLines(TDataCompare& engine, const TTemplateReader& read, const std::string& section,
                    TCompareTable& pair, const std::string& source_table,
                    const std::string& target_table) {
  TStringList* warnings = read.Warnings();
  const TMemIniFile& ini = read.Ini();
  read.CheckLines(section);
  TStringList keys;
  ini.ReadSection(section, keys);
  std::set<std::string> seen;  // upper-cased key names
  for (int i = 0; i < keys.Count(); ++i) {
    const std::string& key = keys[i];
    // Has to come before the test for '#' below, which would otherwise warn about the template's
    // own table and owner keys.
    if (IsTemplateKey(key)) continue;
    if (!ini.ValueExists(section, key)) continue;  // reported by CheckLines
    // Names that differ only in the case of ASCII letters count as repeats: after "Id", a line
    // "ID" is reported and not paired again.
    if (!seen.insert(AsciiUpper(key)).second) {
      AddWarning(warnings, FormatLangString("sTplRepeatedLine",
                                            "Template line '%s' appears more than once in "
                                            "section [%s]; the first one is used",
                                            {ShownText(key), ShownText(section)}));
      continue;
    }
    // The flag is not lost: it is read together with the field line it belongs to.
    if (IsCompareKeyLine(key, keys)) continue;
    // A field named like the template's own keys cannot be told from them: the line is not
    // used (a key column among them leaves the pair without a key to trust).
    if (StartsOrEndsWith(key, "#")) {
      AddWarning(warnings,
                 FormatLangString("sTplReservedFieldLine",
                                  "Template section [%s]: the line '%s' names a field beginning "
                                  "or ending with '#', which templates reserve for their own "
                                  "keys; the line is skipped",
                                  {ShownText(section), ShownText(key)}));
      // The first reason found stays in KeyError; later key columns of the same pair do not
      // replace it.
      if (pair.KeyError.empty() &&
          read.Boolean(section, key + std::string(kCompareKeySuffix), false))
        pair.KeyError = KeyColumnRefused(pair.BareName(true), key);
      continue;
    }
    const std::string target = ini.ReadString(section, key, "");
    TTypeGroup group = kTypeGroupOther;
    // Both sides are looked up before anything is reported, because the key check and the choice
    // of warning need both results. A negative index means that the field was not found.
    const int source_index = engine.FindFieldIndex(pair.SourceIndex, key, group, true);
    const int target_index = engine.FindFieldIndex(pair.TargetIndex, target, group, false);
    // A key column that cannot be paired leaves no key to trust: the pair is not compared.
    if ((source_index < 0 || target_index < 0) && pair.KeyError.empty() &&
        read.Boolean(section, key + std::string(kCompareKeySuffix), false))
      pair.KeyError = KeyColumnRefused(pair, key, target);
    if (source_index < 0 && target_index < 0) {
      AddWarning(warnings,
                 FormatLangString("sTplNoFieldsExist",
                                  "Template section [%s]: neither the source field "
                                  "'%s' nor the target field '%s' exists; the line is "
                                  "skipped",
                                  {ShownText(section), ShownText(key), ShownText(target)}));
      continue;
    }
    if (source_index < 0 || target_index < 0) {
      const bool source_missing = source_index < 0;
      AddWarning(warnings,
                 FormatLangString(
                     source_missing ? "sTplNoSourceField" : "sTplNoTargetField",
                     source_missing ? "Template section [%s]: the source table '%s' "
                                      "has no field '%s'; the line is skipped"
                                    : "Template section [%s]: the target table '%s' "
                                      "has no field '%s'; the line is skipped",
                     {ShownText(section), ShownText(source_missing ? source_table : target_table),
                      ShownText(source_missing ? key : target)}));
      continue;
    }
    TCompareField* field = nullptr;
    try {
      field = pair.Fields().AddPair(source_index, target_index);
    } catch (const EDataCompare& error) {
      AddWarning(warnings,
                 FormatLangString("sTplFieldRefused",
                                  "Template section [%s]: the line '%s' is skipped: %s",
                                  {ShownText(section), ShownText(key), std::string(error.what())}));
      continue;
    }
    if (read.Boolean(section, key + std::string(kCompareKeySuffix), false)) {
      // The setter returns nothing, so whether the field really became a key is seen only by
      // asking IsKey afterwards.
      field->SetIsKey(true);
      // A narrower key could match the wrong rows: the pair is not compared at all.
      if (!field->IsKey() && pair.KeyError.empty())
        pair.KeyError = KeyColumnRefused(pair, key, target);
    }
  }
}

// The table-name key of the section whose line is followed by a line without "=" that is not the
// section's last line (which is rather a file cut short): the name held a line break when it was
// written (an INI line cannot carry one), and what is read is only the part before it. Empty
// when there is none, or when the section does not name both tables.
std::string BrokenTableNameKey(const TMemIniFile& ini, const std::string& section) {
  if (!ini.ValueExists(section, kSourceTableKey) || !ini.ValueExists(section, kTargetTableKey))
    return {};
  TStringList lines;
  ini.ReadSectionValues(section, lines);
  // The bound leaves out a follower that is the last line. With "#SourceTable#=Ord", "ers",
  // "#TargetTable#=Orders", "Synchronize=1" there are four lines; at i = 0 the next line has no
  // "=", so "#SourceTable#" is returned. With only "#SourceTable#=A", "#TargetTable#=B", "Synchro"
  // the loop ends after i = 0 and finds nothing.
  for (int i = 0; i + 2 < lines.Count(); ++i) {
    for (const char* key : {kSourceTableKey, kTargetTableKey}) {
      const std::string prefix = std::string(key) + "=";
      if (lines[i].size() >= prefix.size() &&
          SameText(std::string_view(lines[i]).substr(0, prefix.size()), prefix) &&
          lines[i + 1].find('=') == std::string::npos)
        return key;
    }
  }
  return {};
}

// Reads one table section into a new pair; false (and a warning) when the section is skipped.
bool LoadTableSection(TDataCompare& engine, const TTemplateReader& read,
                      const std::string& section) {
  TStringList* warnings = read.Warnings();
  // A name cut at its line break would reach the server as another name.
  if (const std::string key = BrokenTableNameKey(read.Ini(), section); !key.empty()) {
    AddWarning(warnings,
               FormatLangString("sTplTableNameBreak",
                                "Template section [%s]: the table name '%s' of line '%s' goes on "
                                "in the next line; a table name with a line break cannot be read "
                                "from a template, the section is skipped",
                                {ShownText(section),
                                 ShownText(VisibleName(read.String(section, key, ""))), key}));
    return false;
  }
  std::string source_owner = read.String(section, kSourceOwnerKey, "");
  std::string target_owner = read.String(section, kTargetOwnerKey, "");
  const std::string source_name = read.String(section, kSourceTableKey, "");
  const std::string target_name = read.String(section, kTargetTableKey, "");
  // An empty name is not looked up but counts as not found, so the one test below covers both
  // unnamed and unknown tables.
  const int source_index =
      source_name.empty() ? -1 : engine.FindTableIndex(source_name, true, source_owner);
  const int target_index =
      target_name.empty() ? -1 : engine.FindTableIndex(target_name, false, target_owner);
  if (source_index < 0 || target_index < 0) {
    // The unnamed cases are tested first: their index is -1 too, and they would otherwise be
    // reported as a table '' that does not exist.
    if (source_name.empty() && target_name.empty())
      AddWarning(warnings, FormatLangString("sTplNoTables",
                                            "Template section [%s] names no tables; it is skipped",
                                            {ShownText(section)}));
    else if (source_name.empty() || target_name.empty())
      AddWarning(warnings,
                 FormatLangString("sTplOneTableNamed",
                                  "Template section [%s] names only one table ('%s'); it is "
                                  "skipped",
                                  {ShownText(section),
                                   ShownText(source_name.empty() ? target_name : source_name)}));
    else if (source_index < 0 && target_index < 0)
      AddWarning(
          warnings,
          FormatLangString("sTplNoTablesExist",
                           "Template section [%s]: neither the source table '%s' nor the "
                           "target table '%s' exists; the section is skipped",
                           {ShownText(section), ShownText(source_name), ShownText(target_name)}));
    else if (source_index < 0)
      AddWarning(warnings, FormatLangString("sTplNoSourceTable",
                                            "Template section [%s]: the source table '%s' does "
                                            "not exist; the section is skipped",
                                            {ShownText(section), ShownText(source_name)}));
    else
      AddWarning(warnings, FormatLangString("sTplNoTargetTable",
                                            "Template section [%s]: the target table '%s' does "
                                            "not exist; the section is skipped",
                                            {ShownText(section), ShownText(target_name)}));
    return false;
  }

  TCompareTables& tables = engine.TableList();
  TCompareTable* pair = nullptr;
  // A pair the engine refuses costs only this section. Exceptions of other types pass through to
  // LoadTemplateTables, which restores the old list.
  try {
    pair = tables.AddPair(source_index, target_index);
  } catch (const EDataCompare& error) {
    AddWarning(warnings,
               FormatLangString("sTplTableRefused", "Template section [%s] is skipped: %s",
                                {ShownText(section), std::string(error.what())}));
    return false;
  }
  // A section without this line counts as synchronized.
  pair->Synchronize = read.Boolean(section, kSynchronizeKey, true);
  // LoadFieldLines looks fields up by name, so the tables' metadata has to be there first; a table
  // already refreshed is not fetched again. GetTables takes true for the target side, hence the
  // negation.
  for (bool is_source : {true, false}) {
    TMetaTables* side = engine.GetTables(!is_source);
    const int index = is_source ? source_index : target_index;
    TMetaTable* table = side && index < side->Count() ? side->GetItem(index) : nullptr;
    if (table && !table->IsRefreshed()) table->Refresh();
  }
  LoadFieldLines(engine, read, section, *pair, source_name, target_name);
  return true;
}

}  // namespace

// Replaces the engine's pairs with those of the template. A section whose name begins or ends with
// mark is not a table section: with "#", "#Options#" is passed over and "Table0" is read. An empty
// mark matches nothing, so every section would be taken for a table section.
void LoadTemplateTables(TDataCompare& engine, const TMemIniFile& ini, const std::string& mark,
                        TStringList* warnings) {
  const TTemplateReader read(ini, warnings);
  // A header cut to "[#Options" still begins with the mark and is left out here; one cut to
  // "[Table1" is reported.
  read.CheckHeaders([&](const std::string& name) { return !StartsOrEndsWith(name, mark); });
  TCompareTables& tables = engine.TableList();
  // The pairs held now, restored when an error ends the reading. The copy holds no datasets:
  // the restore through TableList's Assign makes them.
  std::unique_ptr<TCompareTables> backup = engine.GetTableListClass()(engine);
  // The qualified call runs the base class's Assign, not the table list's own, which the restore
  // below uses.
  backup->TCollection::Assign(tables);
  // The old pairs go before the first section is read, so a template without a usable table
  // section leaves the list empty, and that is not an error.
  tables.Clear();
  try {
    TStringList sections;
    ini.ReadSections(sections);
    // Pairs are added in the order of the sections. The result of LoadTableSection is not needed,
    // because a skipped section has already added its warning.
    for (int i = 0; i < sections.Count(); ++i)
      if (!StartsOrEndsWith(sections[i], mark)) LoadTableSection(engine, read, sections[i]);
  } catch (...) {
    // The caller still gets the exception; warnings added up to that point stay in its list.
    tables.Assign(*backup);
    throw;
  }
}

// The engine's own template methods: the table sections above, nothing else.
void TDataCompare::SaveToIni(TMemIniFile& ini) {
  SaveTemplateTables(*this, ini);
}

void TDataCompare::SaveToFile(const std::string& file_name) {
  TMemIniFile ini(file_name);
  SaveToIni(ini);
  // Reached only when SaveToIni did not throw, so tables that cannot be stored never get as far as
  // the file.
  ini.UpdateFile();
}

void TDataCompare::LoadFromIni(TMemIniFile& ini, const std::string& mark) {
  // With no warnings list, skipped sections and lines go unreported here; a caller that wants to
  // show them calls LoadTemplateTables with a list of its own.
  LoadTemplateTables(*this, ini, mark, nullptr);
}

void TDataCompare::LoadFromFile(const std::string& file_name) {
  TMemIniFile ini(file_name);
  // The option sections of a template have '#' at both ends, so this mark leaves just the other
  // sections to be read as table pairs.
  LoadFromIni(ini, "#");
}

}  // namespace dv
