/*
 * Moves the settings of the export components to and from named INI keys, and their string lists
 * to and from numbered sections. Each class calls its parent's method first, so one call on the
 * most derived class covers the whole chain. The save and load methods form pairs that must use
 * the same section and key texts, because nothing else ties a stored value to its field. Loading
 * works on top of the component's present state: scalar settings fall back to their current
 * values, while lists are replaced.
 */
#include "export/export_ini_options.h"

#include <string>

#include "export/zanvo_export.h"
#include "platform/mem_ini_file.h"
#include "platform/string_list.h"

namespace dv {

// Keys are the prefix plus an unpadded number, such as field0 and field10. IniQuotedValue is
// undone by IniUnquotedValue in LoadIniLines, so the two calls have to change together.
void SaveIniLines(TMemIniFile& ini, std::string_view section, std::string_view prefix,
                  const TStringList& lines) {
  ini.EraseSection(section);
  for (int i = 0; i < lines.Count(); ++i)
    ini.WriteString(section, std::string(prefix) + std::to_string(i),
                    IniQuotedValue(lines.Strings(i)));
}

void LoadIniLines(const TMemIniFile& ini, std::string_view section, TStringList& lines) {
  TStringList values;
  // The section is read completely into a separate list before the target is cleared.
  ini.ReadSectionValues(section, values);
  lines.BeginUpdate();
  lines.Clear();
  for (int i = 0; i < values.Count(); ++i) {
    const std::string& line = values.Strings(i);
    // Only the first equals sign separates key and value, so a caption line stored as
    // line0=Name=Caption comes back as Name=Caption. The key itself is not looked at: the order in
    // the section decides, not the number. An entry without an equals sign becomes an empty line,
    // which keeps the later lines at their positions.
    const std::size_t eq = line.find('=');
    lines.Add(eq == std::string::npos ? std::string() : IniUnquotedValue(line.substr(eq + 1)));
  }
  lines.EndUpdate();
}

namespace {
// Reads in 64 bits and checks the range before narrowing. A stored 3000000000 does not fit an int,
// so the current value is kept instead of a wrapped one.
int ReadInt(const TMemIniFile& ini, std::string_view key, int current) {
  const std::int64_t v = ini.ReadInteger(kIniGeneral, key, current);
  return v < INT32_MIN || v > INT32_MAX ? current : static_cast<int>(v);
}
}  // namespace

void TZanvo3::SaveToIni(TMemIniFile& ini) {
  ini.WriteBool(kIniGeneral, "GoToFirstRecord", GoToFirstRecord);
  ini.WriteBool(kIniGeneral, "ExportEmpty", ExportEmpty);
  ini.WriteBool(kIniGeneral, "CurrentRecordOnly", CurrentRecordOnly);
  ini.WriteInteger(kIniGeneral, "ExportRecCount", ExportRecCount);
  ini.WriteInteger(kIniGeneral, "SkipRecCount", SkipRecCount);
  ini.WriteBool(kIniGeneral, "OnlyVisibleFields", OnlyVisibleFields);
  // The key is spelled with a small c, unlike the field, and LoadFromIni uses the same spelling.
  // Changing it would stop the value in existing files from being matched by its exact name.
  ini.WriteBool(kIniGeneral, "AutocalcStrType", AutoCalcStrType);
  ini.WriteInteger(kIniGeneral, "CaptionRow", CaptionRow);
  SaveIniLines(ini, kIniFields, "field", ExportedFields);
}

void TZanvo3::LoadFromIni(const TMemIniFile& ini) {
  GoToFirstRecord = ini.ReadBool(kIniGeneral, "GoToFirstRecord", GoToFirstRecord);
  ExportEmpty = ini.ReadBool(kIniGeneral, "ExportEmpty", ExportEmpty);
  CurrentRecordOnly = ini.ReadBool(kIniGeneral, "CurrentRecordOnly", CurrentRecordOnly);
  ExportRecCount = ReadInt(ini, "ExportRecCount", ExportRecCount);
  SkipRecCount = ReadInt(ini, "SkipRecCount", SkipRecCount);
  OnlyVisibleFields = ini.ReadBool(kIniGeneral, "OnlyVisibleFields", OnlyVisibleFields);
  AutoCalcStrType = ini.ReadBool(kIniGeneral, "AutocalcStrType", AutoCalcStrType);
  CaptionRow = ReadInt(ini, "CaptionRow", CaptionRow);
  // Unlike the scalar settings above, the list does not fall back to its present lines.
  LoadIniLines(ini, kIniFields, ExportedFields);
}

void TZanvo3Text::SaveToIni(TMemIniFile& ini) {
  TZanvo3::SaveToIni(ini);
  ini.WriteString(kIniGeneral, "FileName", FileName);
  ini.WriteBool(kIniGeneral, "ShowFile", ShowFile);
  ini.WriteBool(kIniGeneral, "PrintFile", PrintFile);
}

void TZanvo3Text::LoadFromIni(const TMemIniFile& ini) {
  TZanvo3::LoadFromIni(ini);
  FileName = ini.ReadString(kIniGeneral, "FileName", FileName);
  ShowFile = ini.ReadBool(kIniGeneral, "ShowFile", ShowFile);
  PrintFile = ini.ReadBool(kIniGeneral, "PrintFile", PrintFile);
}

void TZanvo3AdvancedText::SaveToIni(TMemIniFile& ini) {
  TZanvo3Text::SaveToIni(ini);
  // Header and footer can share the prefix "line" because each has a section of its own.
  SaveIniLines(ini, kIniHeader, "line", header_);
  SaveIniLines(ini, kIniFooter, "line", footer_);
}

void TZanvo3AdvancedText::LoadFromIni(const TMemIniFile& ini) {
  TZanvo3Text::LoadFromIni(ini);
  LoadIniLines(ini, kIniHeader, header_);
  LoadIniLines(ini, kIniFooter, footer_);
}

void TZanvo3FormatText::SaveToIni(TMemIniFile& ini) {
  TZanvo3AdvancedText::SaveToIni(ini);
  ini.WriteBool(kIniGeneral, "AllowCaptions", allow_captions_);
  SaveIniLines(ini, kIniCaptions, "line", captions_);
  // The formats live in an object behind formats_, which must exist before settings are saved or
  // loaded.
  const TZanvoFormats& f = *formats_;
  ini.WriteString(kIniFormats, "Integer", f.IntegerFormat());
  ini.WriteString(kIniFormats, "Float", f.FloatFormat());
  ini.WriteString(kIniFormats, "Date", f.DateFormat());
  ini.WriteString(kIniFormats, "Time", f.TimeFormat());
  ini.WriteString(kIniFormats, "DateTime", f.DateTimeFormat());
  ini.WriteString(kIniFormats, "Currency", f.CurrencyFormat());
  ini.WriteString(kIniFormats, "BooleanTrue", f.BooleanTrue());
  ini.WriteString(kIniFormats, "BooleanFalse", f.BooleanFalse());
  ini.WriteString(kIniFormats, "NullString", f.NullString());
  SaveIniLines(ini, kIniUserFormats, "line", user_formats_);
}

void TZanvo3FormatText::LoadFromIni(const TMemIniFile& ini) {
  TZanvo3AdvancedText::LoadFromIni(ini);
  allow_captions_ = ini.ReadBool(kIniGeneral, "AllowCaptions", allow_captions_);
  LoadIniLines(ini, kIniCaptions, captions_);
  TZanvoFormats& f = *formats_;
  // The getter runs before the setter and supplies the default, so a missing key sets the format
  // to the value it already has. The same holds for the texts that follow.
  f.SetIntegerFormat(ini.ReadString(kIniFormats, "Integer", f.IntegerFormat()));
  f.SetFloatFormat(ini.ReadString(kIniFormats, "Float", f.FloatFormat()));
  f.SetDateFormat(ini.ReadString(kIniFormats, "Date", f.DateFormat()));
  f.SetTimeFormat(ini.ReadString(kIniFormats, "Time", f.TimeFormat()));
  f.SetDateTimeFormat(ini.ReadString(kIniFormats, "DateTime", f.DateTimeFormat()));
  f.SetCurrencyFormat(ini.ReadString(kIniFormats, "Currency", f.CurrencyFormat()));
  f.SetBooleanTrue(ini.ReadString(kIniFormats, "BooleanTrue", f.BooleanTrue()));
  f.SetBooleanFalse(ini.ReadString(kIniFormats, "BooleanFalse", f.BooleanFalse()));
  f.SetNullString(ini.ReadString(kIniFormats, "NullString", f.NullString()));
  LoadIniLines(ini, kIniUserFormats, user_formats_);
}

}  // namespace dv
