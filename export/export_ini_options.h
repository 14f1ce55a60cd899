// The export components' settings in an INI file (SaveToIni / LoadFromIni of TZanvo3 and its
// descendants; each class runs its parent's operation first, then adds its own keys):
//   [GENERAL]       GoToFirstRecord, ExportEmpty, CurrentRecordOnly, ExportRecCount, SkipRecCount,
//                   OnlyVisibleFields, AutocalcStrType, CaptionRow (TZanvo3); FileName, ShowFile,
//                   PrintFile (TZanvo3Text); AllowCaptions (TZanvo3FormatText)
//   [FIELDS]        field0, field1 ... one ExportedFields line each (TZanvo3)
//   [HEADER]        line0, line1 ... one Header line each; [FOOTER] likewise (TZanvo3AdvancedText)
//   [CAPTIONS]      line0 ... one Captions line each ("Name=Caption" as it stands)
//   [FORMATS]       Integer, Float, Date, Time, DateTime, Currency, BooleanTrue, BooleanFalse,
//                   NullString
//   [USER_FORMATS]  line0 ... one UserFormats line each (TZanvo3FormatText)
// Booleans 1/0, integers decimal. TZanvo3XLS adds nothing: its sheets, options, field formats
// and strip styles are not stored.
//
// Saving erases each numbered section before writing it, so a shorter list leaves no stale
// keys; FORMATS is written key by key. Loading reads every GENERAL and FORMATS key with the
// current value as its default (a missing key keeps it; FORMATS texts go through the setters), and
// refills each list from its section's values in file order (a missing section empties the
// list). The file is outside input: values are taken as plain texts and integers, never as
// formats. The caller writes the file (TMemIniFile::UpdateFile).
#pragma once

#include <string_view>

namespace dv {

class TMemIniFile;
class TStringList;

inline constexpr std::string_view kIniGeneral = "GENERAL";
inline constexpr std::string_view kIniFields = "FIELDS";
inline constexpr std::string_view kIniHeader = "HEADER";
inline constexpr std::string_view kIniFooter = "FOOTER";
inline constexpr std::string_view kIniCaptions = "CAPTIONS";
inline constexpr std::string_view kIniFormats = "FORMATS";
inline constexpr std::string_view kIniUserFormats = "USER_FORMATS";

// Erases section and writes one key per line: prefix and the line number from 0.
void SaveIniLines(TMemIniFile& ini, std::string_view section, std::string_view prefix,
                  const TStringList& lines);
// Clears lines and fills them with the section's values in file order (the keys dropped).
void LoadIniLines(const TMemIniFile& ini, std::string_view section, TStringList& lines);

}  // namespace dv
