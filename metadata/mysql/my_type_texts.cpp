/*
 * Translates between MySQL's words and the enums and values of the metadata classes, and writes
 * clause texts for column types, table options and privileges. The functions work on their
 * arguments and constant tables alone. A column type can be taken apart by GetMyFieldType,
 * ParseMySizeScale and GetMyEnumValues and put together again by GetMyFieldTypeText. Version 0
 * stands for no known server, which the column type checks let pass but the option texts do not.
 * An unknown word gives a default in some readers and an exception in those for triggers and
 * intervals.
 */
#include "metadata/mysql/my_type_texts.h"

#include <array>
#include <charconv>
#include <cstddef>
#include <string_view>
#include <utility>

#include "dataaccess/sql/sql_quoted_text.h"

namespace dv {

namespace {

char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Changes ASCII letters only, one byte for one, so the length stays the same and a position found
// in the result is valid in the original; ParseMyTableOption depends on that. The bytes of UTF-8
// names are left alone.
std::string Upper(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = AsciiUpper(c);
  return result;
}

std::string Lower(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = AsciiLower(c);
  return result;
}

bool SameTypeText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The cast to unsigned matters: where char is signed, bytes from 0x80 up are negative and would be
// trimmed as if they were blanks.
std::string_view TrimTypeText(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

// True when the version test passes: no server known, or one at least this new.
bool VersionAtLeast(int version, int minimum) {
  return version == 0 || version >= minimum;
}

bool IsIntegerType(TMyFieldType type) {
  switch (type) {
    case myftTinyInt:
    case myftSmallInt:
    case myftMediumInt:
    case myftInteger:
    case myftBigInt:
      return true;
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------------------------
// ENUM/SET value lists

bool MyTypeTextsIsQuote(char c) {
  return c == '\'' || c == '"';
}

// One item of a value list as written, with what it means.
struct ValueItem {
  std::string value;         // the unquoted value
  bool well_formed = false;  // exactly one complete quoted literal
};

// Splits a value list (without enclosing parentheses) at the commas outside quotes. Inside a
// quoted literal a doubled quote and a backslash escape do not end it.
std::vector<ValueItem> ScanValueList(std::string_view text) {
  // The result has at least one item. The list 'a,b', 'c''d' gives a,b and c'd, both well formed;
  // an empty text gives one empty item, and a comma at the end adds one.
  std::vector<ValueItem> items;
  std::size_t pos = 0;
  const std::size_t n = text.size();
  while (true) {
    ValueItem item;
    while (pos < n && IsBlank(text[pos])) ++pos;
    if (pos < n && MyTypeTextsIsQuote(text[pos])) {
      const TQuotedRun run = ReadQuotedText(text, pos, true, TQuotedValue::kDecoded, item.value);
      pos = run.end;
      while (pos < n && IsBlank(text[pos])) ++pos;
      // Judged before the stray text is added: 'a'x yields the value ax, but not a well-formed
      // item.
      item.well_formed = run.closed && (pos == n || text[pos] == ',');
      // Anything between the closing quote and the next comma belongs to the value.
      while (pos < n && text[pos] != ',') item.value += text[pos++];
    } else {
      const std::size_t start = pos;
      while (pos < n && text[pos] != ',') ++pos;
      item.value = std::string(TrimTypeText(text.substr(start, pos - start)));
    }
    items.push_back(std::move(item));
    if (pos >= n) break;
    ++pos;  // the comma
  }
  return items;
}

// The list without one enclosing pair of parentheses, trimmed.
std::string_view StripListParentheses(std::string_view text) {
  text = TrimTypeText(text);
  if (text.size() >= 2 && text.front() == '(' && text.back() == ')') {
    text = TrimTypeText(text.substr(1, text.size() - 2));
  }
  return text;
}

// A value list that can be printed inside NAME( ... ): the text itself when every item is
// one complete quoted literal, else the values re-quoted.
std::string SafeValueList(std::string_view text) {
  // One bad item is enough to have the list written anew: a,'b' becomes 'a','b'. Without this an
  // unclosed quote or a loose word would run on into the statement that follows the list. A list
  // in good form keeps its own spelling and blanks.
  std::vector<ValueItem> items = ScanValueList(text);
  bool well_formed = true;
  for (const ValueItem& item : items) well_formed = well_formed && item.well_formed;
  if (well_formed) return std::string(text);
  std::string result;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) result += ',';
    result += QuoteMyEnumValue(items[i].value);
  }
  return result;
}

// The position of the closing parenthesis matching the opening one at `open` (quotes
// respected); npos when there is none.
std::size_t MatchingParenthesis(std::string_view text, std::size_t open) {
  // The scan starts on the opening parenthesis itself, which raises depth to 1; the first return
  // to 0 is its partner. Parentheses inside quotes do not count.
  int depth = 0;
  for (std::size_t i = open; i < text.size(); ++i) {
    const char c = text[i];
    if (MyTypeTextsIsQuote(c)) {
      i = SkipQuotedText(text, i, true).end - 1;  // the loop steps past the closing quote
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth == 0) return i;
    }
  }
  return std::string_view::npos;
}

std::int32_t ToInt32(const std::string& digits) {
  std::int32_t value = 0;
  const char* first = digits.data();
  const char* last = first + digits.size();
  auto [ptr, ec] = std::from_chars(first, last, value);
  // An empty text, a number beyond the 32-bit range and a text with other characters all give 0,
  // so 4294967295 looks the same to the caller as a missing size.
  if (ec != std::errc() || ptr != last) return 0;
  return value;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Storage engines

TMyTableType GetMyTableType(const std::string& name) {
  static const std::array<std::pair<std::string_view, TMyTableType>, 15> kEngines = {{
      {"ISAM", myttISAM},
      {"HEAP", myttHeap},
      {"MEMORY", myttHeap},
      {"MRG_MYISAM", myttMerge},
      {"BDB", myttBDB},
      {"BERKELEYDB", myttBDB},
      {"INNODB", myttInnoDB},
      {"INNOBASE", myttInnoDB},
      {"GEMINI", myttGemini},
      {"EXAMPLE", myttExample},
      {"FEDERATED", myttFederated},
      {"ARCHIVE", myttArchive},
      {"CSV", myttCSV},
      {"NDBCLUSTER", myttNDBCluster},
      {"BLACKHOLE", myttBlackHole},
  }};
  // The whole name must match, in any letter case. Names that share an engine meet in one value,
  // so MEMORY comes back from GetMyTableTypeName as HEAP. MyISAM itself is not in the list because
  // it is the fallback, which an unknown or empty name gets too.
  const std::string upper = Upper(name);
  for (const auto& [word, type] : kEngines) {
    if (upper == word) return type;
  }
  return myttMyISAM;
}

std::string GetMyTableTypeName(TMyTableType type) {
  static const std::array<const char*, 13> kNames = {
      "MyISAM",  "ISAM",      "HEAP",    "MRG_MyISAM", "InnoDB",     "BerkeleyDB", "Gemini",
      "EXAMPLE", "FEDERATED", "ARCHIVE", "CSV",        "NDBCluster", "BLACKHOLE"};
  if (type < 0 || static_cast<std::size_t>(type) >= kNames.size()) return kNames[0];
  return kNames[type];
}

// ---------------------------------------------------------------------------------------------
// Column types

TMyFieldType GetMyFieldType(const std::string& text) {
  // Longer words come before their prefixes.
  static const std::array<std::pair<std::string_view, TMyFieldType>, 31> kWords = {{
      {"enum", myftEnum},           {"set", myftSet},
      {"tinyint", myftTinyInt},     {"smallint", myftSmallInt},
      {"mediumint", myftMediumInt}, {"bigint", myftBigInt},
      {"int", myftInteger},         {"float", myftFloat},
      {"double", myftDouble},       {"decimal", myftDecimal},
      {"numeric", myftDecimal},     {"datetime", myftDateTime},
      {"date", myftDate},           {"timestamp", myftTimestamp},
      {"time", myftTime},           {"year", myftYear},
      {"varchar", myftVarChar},     {"char", myftChar},
      {"tinyblob", myftTinyBlob},   {"mediumblob", myftMediumBlob},
      {"longblob", myftLongBlob},   {"blob", myftBlob},
      {"tinytext", myftTinyText},   {"mediumtext", myftMediumText},
      {"longtext", myftLongText},   {"text", myftText},
      {"geometry", myftGeometry},   {"varbinary", myftVarBinary},
      {"binary", myftBinary},       {"bit", myftBit},
      {"bool", myftBoolean},
  }};
  // Compares only the start, so that sizes and attributes may follow: int(11) unsigned and integer
  // are both found by int. The first match wins, and with date before datetime a DATETIME column
  // would come out as DATE. A leading blank prevents any match.
  const std::string lower = Lower(text);
  for (const auto& [word, type] : kWords) {
    if (std::string_view(lower).starts_with(word)) return type;
  }
  return myftUnknown;
}

std::string GetMyFieldTypeName(TMyFieldType type) {
  // Indexed by the enum's value, so the order has to follow it. The spelling is not kept: a column
  // read as int is written INTEGER and one read as numeric is written DECIMAL.
  static const std::array<const char*, 30> kNames = {
      "TINYINT",  "SMALLINT", "MEDIUMINT", "INTEGER",    "BIGINT",    "FLOAT",
      "DOUBLE",   "DECIMAL",  "DATE",      "DATETIME",   "TIMESTAMP", "TIME",
      "YEAR",     "CHAR",     "VARCHAR",   "TINYBLOB",   "BLOB",      "MEDIUMBLOB",
      "LONGBLOB", "TINYTEXT", "TEXT",      "MEDIUMTEXT", "LONGTEXT",  "ENUM",
      "SET",      "GEOMETRY", "BINARY",    "VARBINARY",  "BIT",       "BOOLEAN"};
  if (type < 0 || static_cast<std::size_t>(type) >= kNames.size()) return "UNKNOWN";
  return kNames[type];
}

std::string GetMyFieldTypeText(int version, TMyFieldType type, std::int32_t size,
                               const std::string& values, std::int32_t scale) {
  // DECIMAL with size 10 and scale 2 gives DECIMAL(10,2). With size 0 the parentheses are left out
  // and the scale is dropped with them. An ENUM without values comes out as the bare word.
  const std::string name = GetMyFieldTypeName(type);
  if (MyTypeHasScale(type) && size != 0) {
    return name + "(" + std::to_string(size) + "," + std::to_string(scale) + ")";
  }
  if (MyTypeHasLength(type, version) && size != 0) {
    return name + "(" + std::to_string(size) + ")";
  }
  if (MyTypeHasValues(type)) {
    const std::string_view list = StripListParentheses(values);
    if (!list.empty()) return name + "(" + SafeValueList(list) + ")";
  }
  return name;
}

std::string GetMyEnumValues(const std::string& text) {
  // The lowered copy serves the test only; the list is cut from the original, so the values keep
  // their letter case. The result includes the parentheses, which ParseMyEnumValueList takes off:
  // enum('A','b') gives ('A','b'). Without a closing one, everything from the opening one on is
  // returned.
  const std::string lower = Lower(text);
  if (!lower.starts_with("enum") && !lower.starts_with("set")) return {};
  const std::size_t open = text.find('(');
  if (open == std::string::npos) return {};
  const std::size_t close = MatchingParenthesis(text, open);
  if (close == std::string_view::npos) return text.substr(open);
  return text.substr(open, close - open + 1);
}

TMySizeScale ParseMySizeScale(const std::string& text) {
  TMySizeScale result;
  const std::size_t open = text.find('(');
  result.has_parenthesis = open != std::string::npos;
  std::string size_digits;
  std::string scale_digits;
  bool in_scale = false;
  // Without a parenthesis the scan starts at the first character, so a bare 10,2 is read as size
  // 10 and scale 2. In decimal(10, 2) unsigned the closing parenthesis ends it; in varchar the
  // first letter does, which leaves both at 0.
  for (std::size_t i = result.has_parenthesis ? open + 1 : 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      (in_scale ? scale_digits : size_digits) += c;
    } else if (c == ',' && !in_scale) {
      in_scale = true;
    } else if (c == ' ' || c == '\t') {
      continue;
    } else {
      break;
    }
  }
  result.size = ToInt32(size_digits);
  result.scale = ToInt32(scale_digits);
  return result;
}

std::vector<std::string> ParseMyEnumValueList(const std::string& text) {
  std::vector<std::string> values;
  const std::string_view list = StripListParentheses(text);
  // Needed because ScanValueList would make one empty value out of an empty list.
  if (list.empty()) return values;
  for (ValueItem& item : ScanValueList(list)) values.push_back(std::move(item.value));
  return values;
}

std::string QuoteMyEnumValue(const std::string& value) {
  // The server's own form (SHOW CREATE TABLE), so that definitions compare as texts: only the
  // quote and the backslash are escaped, by doubling. It reads back as the same value as
  // QuoteSQLString's literal under backslash escapes.
  std::string result = "'";
  for (char c : value) {
    // The value it's becomes 'it''s', and a\b becomes 'a\\b'.
    if (c == '\'' || c == '\\') result += c;
    result += c;
  }
  result += '\'';
  return result;
}

std::string MyEnumValueListText(const std::vector<std::string>& values) {
  std::string result;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) result += ',';
    result += QuoteMyEnumValue(values[i]);
  }
  return result;
}

bool MyTypeHasScale(TMyFieldType type) {
  return type == myftFloat || type == myftDouble || type == myftDecimal;
}

// BIT takes a length only from 5.0.3 on, where it became a type of its own; before, the server
// read it as TINYINT(1). Types with a scale are not listed here, as GetMyFieldTypeText handles
// them earlier.
bool MyTypeHasLength(TMyFieldType type, int version) {
  if (IsIntegerType(type)) return true;
  switch (type) {
    case myftTimestamp:
    case myftYear:
    case myftChar:
    case myftVarChar:
    case myftBinary:
    case myftVarBinary:
      return true;
    case myftBit:
      return VersionAtLeast(version, 50003);
    default:
      return false;
  }
}

bool MyTypeHasValues(TMyFieldType type) {
  return type == myftEnum || type == myftSet;
}

bool MyTypeCanBeUnsigned(TMyFieldType type, int version) {
  if (IsIntegerType(type)) return true;
  return MyTypeHasScale(type) && (version == 0 || version > 40001);
}

bool MyTypeIsNumeric(TMyFieldType type) {
  return IsIntegerType(type) || MyTypeHasScale(type);
}

// Differs from MyTypeHasLength: FLOAT, DOUBLE and DECIMAL are included, while the character and
// binary types and YEAR are not.
bool MyTypeHasOptionalSize(TMyFieldType type, int version) {
  if (MyTypeIsNumeric(type) || type == myftTimestamp) return true;
  return type == myftBit && VersionAtLeast(version, 50003);
}

bool MyTypeIsString(TMyFieldType type) {
  return type == myftChar || type == myftVarChar;
}

bool MyTypeAllowsBinary(TMyFieldType type) {
  return type == myftChar || type == myftVarChar;
}

bool MyTypeHasCollation(TMyFieldType type) {
  return type == myftChar || type == myftVarChar || type == myftText;
}

bool MyTypeAllowsAscii(TMyFieldType type) {
  return type == myftChar;
}

bool MyTypeAllowsUnicode(TMyFieldType type) {
  return type == myftChar;
}

// Reads the bytes as a big-endian number: 0x01 0x02 gives 1 * 256 + 2 = 258. An empty text gives
// 0, and of more than eight bytes only the last eight count, as earlier ones are shifted out.
// Without the cast a byte from 0x80 up could be negative and its sign would fill the higher bits.
std::uint64_t MyBytesToInt64(const std::string& text) {
  std::uint64_t value = 0;
  for (char c : text) value = (value << 8) | static_cast<unsigned char>(c);
  return value;
}

// ---------------------------------------------------------------------------------------------
// Row formats and table options

std::string GetMyRowFormatName(TMyRowFormat format) {
  static const std::array<const char*, 6> kNames = {"DEFAULT",    "FIXED",     "DYNAMIC",
                                                    "COMPRESSED", "REDUNDANT", "COMPACT"};
  if (format < 0 || static_cast<std::size_t>(format) >= kNames.size()) return kNames[0];
  return kNames[format];
}

TMyRowFormat GetMyRowFormat(const std::string& text) {
  if (SameTypeText(text, "dynamic")) return myrfDynamic;
  if (SameTypeText(text, "fixed")) return myrfFixed;
  if (SameTypeText(text, "compressed")) return myrfCompressed;
  if (SameTypeText(text, "REDUNDANT")) return myrfRedundant;
  if (SameTypeText(text, "COMPACT")) return myrfCompact;
  return myrfDefault;
}

std::string GetMyTableOptionText(const TMyTableOptionValues& options, TMyTableOptionKind kind) {
  const auto flag = [](bool value) { return std::string(value ? "1" : "0"); };
  switch (kind) {
    case mytokCheckSum:
      return "CHECKSUM=" + flag(options.CheckSum);
    case mytokDelayKeyWrite:
      return "DELAY_KEY_WRITE=" + flag(options.DelayKeyWrite);
    case mytokPackKeys:
      return "PACK_KEYS=" + flag(options.PackKeys);
    case mytokMinRows:
      return "MIN_ROWS=" + std::to_string(options.MinRows);
    case mytokMaxRows:
      return "MAX_ROWS=" + std::to_string(options.MaxRows);
    case mytokUnion:
      return options.Union.empty() ? std::string() : "UNION=(" + options.Union + ")";
    case mytokRowFormat:
      return "ROW_FORMAT=" + GetMyRowFormatName(options.RowFormat);
    case mytokCharsetCollation: {
      if (options.Collation.empty()) return {};
      // A collation's name starts with its character set: utf8_general_ci gives utf8. For binary,
      // which has no underscore, find returns npos and the whole name is taken, which fits since
      // the set has the same name.
      const std::string charset = options.Collation.substr(0, options.Collation.find('_'));
      return "CHARACTER SET " + QuoteMyEnumValue(charset) + "\r\nCOLLATE " +
             QuoteMyEnumValue(options.Collation);
    }
    default:
      return {};
  }
}

std::string GetMyTableOptionTextIfSupported(const TMyTableOptionValues& options,
                                            TMyTableOptionKind kind, int version) {
  // Unlike in the column type checks, no known server means no text here.
  if (version == 0) return {};
  // The limits with > name the last number before the option: 32299 makes 32300, which is 3.23.0,
  // the first version to get it. Only the collation limit names the first version itself, 4.1.1.
  bool supported = false;
  switch (kind) {
    case mytokCheckSum:
    case mytokPackKeys:
      supported = version > 32299;
      break;
    case mytokDelayKeyWrite:
      supported = version > 32302;
      break;
    case mytokMinRows:
    case mytokMaxRows:
      supported = version > 32199;
      break;
    case mytokUnion:
      supported = version > 32324;
      break;
    case mytokRowFormat:
      supported = version > 32305;
      break;
    case mytokCharsetCollation:
      supported = version >= 40101;
      break;
    default:
      break;
  }
  return supported ? GetMyTableOptionText(options, kind) : std::string();
}

std::string ParseMyTableOption(const std::string& text, TMyTableOptionKind kind) {
  std::string_view key;
  switch (kind) {
    case mytokCheckSum:
      key = "CHECKSUM=";
      break;
    case mytokDelayKeyWrite:
      key = "DELAY_KEY_WRITE=";
      break;
    case mytokPackKeys:
      key = "PACK_KEYS=";
      break;
    case mytokMinRows:
      key = "MIN_ROWS=";
      break;
    case mytokMaxRows:
      key = "MAX_ROWS=";
      break;
    case mytokUnion:
      key = "UNION=";
      break;
    case mytokRowFormat:
      key = "ROW_FORMAT=";
      break;
    case mytokRaidType:
      key = "RAID_TYPE=";
      break;
    default:
      return {};
  }
  // The key must start a word: CHECKSUM= must not be found inside PAGE_CHECKSUM=.
  const std::string upper = Upper(text);
  // The search runs on the upper-case copy, but the value is cut from text at the same positions
  // and keeps its letter case. In page_checksum=1 checksum=0 the first hit follows an underscore
  // and is passed over; the second follows a blank and gives 0.
  std::size_t p = upper.find(key);
  while (p != std::string::npos && p > 0) {
    const char before = upper[p - 1];
    const bool word_char = (before >= 'A' && before <= 'Z') || (before >= '0' && before <= '9') ||
                           before == '_' || static_cast<unsigned char>(before) >= 0x80;
    if (!word_char) break;
    p = upper.find(key, p + 1);
  }
  if (p == std::string::npos) return {};
  std::size_t end = p + key.size();
  while (end < text.size() && !IsBlank(text[end])) ++end;
  std::string value = text.substr(p + key.size(), end - p - key.size());
  // The parentheses are taken off because GetMyTableOptionText writes its own; kept, they would be
  // doubled in the next option text.
  if (kind == mytokUnion && value.size() > 1) {
    if (value.front() == '(') value.erase(0, 1);
    if (!value.empty() && value.back() == ')') value.pop_back();
  }
  return value;
}

// ---------------------------------------------------------------------------------------------
// Referential actions

std::string GetMyFKActionName(TMyFKAction action) {
  static const std::array<const char*, 5> kNames = {"RESTRICT", "NO ACTION", "CASCADE", "SET NULL",
                                                    "SET DEFAULT"};
  if (action < 0 || static_cast<std::size_t>(action) >= kNames.size()) return {};
  return kNames[action];
}

TMyFKAction GetMyFKAction(const std::string& text) {
  // A missing or unknown action counts as RESTRICT, which is how InnoDB acts when the clause is
  // absent. The words of SET NULL must be parted by exactly one blank, since only the ends are
  // trimmed.
  const std::string_view trimmed = TrimTypeText(text);
  if (SameTypeText(trimmed, "CASCADE")) return myfkaCascade;
  if (SameTypeText(trimmed, "SET NULL")) return myfkaSetNull;
  if (SameTypeText(trimmed, "SET DEFAULT")) return myfkaSetDefault;
  if (SameTypeText(trimmed, "NO ACTION")) return myfkaNoAction;
  return myfkaRestrict;
}

TMyFKActions GetMyFKAllowedActions(int rule, int version) {
  // ON DELETE is admitted from 3.23.50 and ON UPDATE from 4.0.8, both also without a known server.
  // Any other rule gives the empty set. SET DEFAULT is not among the actions offered, though
  // GetMyFKAction can read it.
  const bool allowed = (rule == kMyFKRuleDelete && (version == 0 || version > 32349)) ||
                       (rule == kMyFKRuleUpdate && (version == 0 || version > 40007));
  if (!allowed) return 0;
  return MyFKActionBit(myfkaRestrict) | MyFKActionBit(myfkaNoAction) | MyFKActionBit(myfkaCascade) |
         MyFKActionBit(myfkaSetNull);
}

// ---------------------------------------------------------------------------------------------
// Triggers

std::string GetTriggerTypeAsString(int type) {
  // The numbers are those of TMyTriggerType. An unknown one throws, since a default would silently
  // create a trigger that fires at another time.
  switch (type) {
    case 0:
      return "AFTER";
    case 1:
      return "BEFORE";
    default:
      throw EAssertionFailed("GetTriggerTypeAsString: unknown trigger type");
  }
}

int GetTriggerTypeBySysValue(const std::string& text) {
  if (SameTypeText(text, "BEFORE")) return 1;
  if (SameTypeText(text, "AFTER")) return 0;
  throw EAssertionFailed("GetTriggerTypeBySysValue: unknown type " + text);
}

std::string GetTriggerEventAsString(int event) {
  switch (event) {
    case 0:
      return "INSERT";
    case 1:
      return "UPDATE";
    case 2:
      return "DELETE";
    default:
      throw EAssertionFailed("GetTriggerEventAsString: unknown trigger event");
  }
}

// The counterpart of GetTriggerEventAsString; both must use the same numbers, or a trigger read
// from the server would be written back for another statement.
int GetTriggerEventBySysValue(const std::string& text) {
  if (SameTypeText(text, "INSERT")) return 0;
  if (SameTypeText(text, "UPDATE")) return 1;
  if (SameTypeText(text, "DELETE")) return 2;
  throw EAssertionFailed("GetTriggerEventBySysValue: unknown event " + text);
}

// ---------------------------------------------------------------------------------------------
// Event intervals

namespace {
// The place in the table is the interval's number. Place 0 is kept empty for no interval:
// GetEventIntervalAsString gives an empty text for it, and GetEventIntervalByString starts at 1,
// so an empty text throws instead of matching it.
constexpr std::array<const char*, 16> kIntervalNames = {
    "",           "YEAR",        "QUARTER",     "MONTH",        "DAY",      "HOUR",
    "MINUTE",     "WEEK",        "SECOND",      "YEAR_MONTH",   "DAY_HOUR", "DAY_MINUTE",
    "DAY_SECOND", "HOUR_MINUTE", "HOUR_SECOND", "MINUTE_SECOND"};
}  // namespace

std::string GetEventIntervalAsString(int interval) {
  if (interval < 1 || static_cast<std::size_t>(interval) >= kIntervalNames.size()) return {};
  return kIntervalNames[interval];
}

int GetEventIntervalByString(const std::string& text) {
  for (std::size_t i = 1; i < kIntervalNames.size(); ++i) {
    if (SameTypeText(text, kIntervalNames[i])) return static_cast<int>(i);
  }
  throw EAssertionFailed("GetEventIntervalByString: unknown interval " + text);
}

// ---------------------------------------------------------------------------------------------
// Stored routines

std::string GetMySQLDataAccessName(TMyProcSQLDataAccess access) {
  switch (access) {
    case mypsdaContainsSQL:
      return "CONTAINS SQL";
    case mypsdaNoSQL:
      return "NO SQL";
    case mypsdaReadsSQLData:
      return "READS SQL DATA";
    case mypsdaModifiesSQLData:
      return "MODIFIES SQL DATA";
    default:
      return {};
  }
}

TMyProcSQLDataAccess GetMySQLDataAccess(const std::string& text) {
  // The routine table writes the words joined by underscores, information_schema by blanks.
  std::string words = text;
  // With blanks turned into underscores both spellings meet in one: READS SQL DATA is compared as
  // READS_SQL_DATA. Anything else gives mypsdaUnknown, for which GetMySQLDataAccessName has no
  // text.
  for (char& c : words)
    if (c == ' ') c = '_';
  if (SameTypeText(words, "CONTAINS_SQL")) return mypsdaContainsSQL;
  if (SameTypeText(words, "READS_SQL_DATA")) return mypsdaReadsSQLData;
  if (SameTypeText(words, "NO_SQL")) return mypsdaNoSQL;
  if (SameTypeText(words, "MODIFIES_SQL_DATA")) return mypsdaModifiesSQLData;
  return mypsdaUnknown;
}

// ---------------------------------------------------------------------------------------------
// Privileges

TMyPrivileges MyFullPrivileges(int version) {
  // Each mask sets the bits of the keywords in GetMyPrivilegesText that count for the version,
  // without bit 10, GRANT OPTION. So 0x3BFF is bits 0 to 13, 0x3FFF, less 0x400; the later masks
  // reach to bit 20, 22, 25 and 27.
  if (version < 40008) return 0x3BFF;
  if (version < 50001) return 0x1FFBFF;
  if (version < 50003) return 0x7FFBFF;
  if (version < 50106) return 0x3FFFBFF;
  return 0xFFFFBFF;
}

std::string GetMyPrivilegesText(TMyPrivileges privileges, int version, const std::string& columns) {
  // The index is the privilege's bit number, so a new word goes to the end. GRANT OPTION holds
  // place 10 only to keep the rest in step.
  static const std::array<const char*, 28> kKeywords = {"SELECT",
                                                        "INSERT",
                                                        "UPDATE",
                                                        "DELETE",
                                                        "CREATE",
                                                        "DROP",
                                                        "RELOAD",
                                                        "SHUTDOWN",
                                                        "PROCESS",
                                                        "FILE",
                                                        "GRANT OPTION",
                                                        "REFERENCES",
                                                        "INDEX",
                                                        "ALTER",
                                                        "SHOW DATABASES",
                                                        "SUPER",
                                                        "CREATE TEMPORARY TABLES",
                                                        "LOCK TABLES",
                                                        "EXECUTE",
                                                        "REPLICATION SLAVE",
                                                        "REPLICATION CLIENT",
                                                        "SHOW VIEW",
                                                        "CREATE VIEW",
                                                        "CREATE ROUTINE",
                                                        "ALTER ROUTINE",
                                                        "CREATE USER",
                                                        "EVENT",
                                                        "TRIGGER"};
  const auto has = [privileges](int bit) { return (privileges & (1u << bit)) != 0; };

  // The grant option is not written by this function: alone it leaves nothing but USAGE, the
  // comparison with the full set adds it on both sides to ignore it, and the loop skips its bit.
  if (privileges == 0 || privileges == kMyPrivGrantOption) return "USAGE";
  // Without a server every keyword counts, and ALL PRIVILEGES claims nothing it cannot know.
  if (version == 0) version = kMyPrivilegesBeyondSetFrom;

  // ALL PRIVILEGES stands for every privilege the server knows. Servers from 5.5 on know more
  // than this set can hold (CREATE TABLESPACE and later ones): for them the keywords are listed.
  if (version < kMyPrivilegesBeyondSetFrom &&
      (privileges | kMyPrivGrantOption) == (MyFullPrivileges(version) | kMyPrivGrantOption))
    return "ALL PRIVILEGES";

  // Ends in a comma and a blank in both forms, which the final cut relies on. With the column a, a
  // set of SELECT and INSERT gives SELECT (a), INSERT (a).
  const std::string separator = columns.empty() ? ", " : " (" + columns + "), ";
  std::string result;
  const int last_column_bit = version >= 40008 ? 20 : 13;
  for (int bit = 0; bit <= last_column_bit; ++bit) {
    if (bit == 10 || !has(bit)) continue;
    result += kKeywords[bit];
    result += separator;
  }
  const auto append_plain = [&](int bit) {
    if (!has(bit)) return;
    result += kKeywords[bit];
    result += ", ";
  };
  if (version >= 50001) {
    append_plain(22);
    append_plain(21);
  }
  if (version >= 50003) {
    append_plain(23);
    append_plain(24);
    append_plain(25);
  }
  if (version >= 50106) {
    append_plain(26);
    append_plain(27);
  }

  // Nothing this server knows: the statement must still name a privilege.
  if (result.empty()) return "USAGE";
  // Takes off the last comma and blank; the empty case has returned above, so there are at least
  // two characters.
  result.resize(result.size() - 2);
  return result;
}

}  // namespace dv
