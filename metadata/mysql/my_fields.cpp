/*
 * Reads the columns of MySQL and MariaDB tables and views into field objects and writes them back
 * as column definitions and ALTER TABLE statements. A SHOW FULL COLUMNS row is joined by exact
 * column name with what information_schema tells, and ReadColumnRow takes the merged row apart,
 * storing into the members directly so that a read logs no change. The setters do log, and
 * GetApplySQL turns that log into statements built around GetCreateSQL. Reading has a fixed order:
 * type, flags, Extra, then the default, which is understood by type and by NOT NULL. Stored
 * expressions are kept as the server printed them and pass through SessionExpression when they are
 * written.
 */
#include "metadata/mysql/my_fields.h"

#include <cstddef>
#include <exception>
#include <initializer_list>
#include <map>
#include <optional>
#include <utility>

#include "dataaccess/sql/sql_quoted_text.h"
#include "metadata/mysql/my_database.h"
#include "metadata/mysql/my_meta_common.h"
#include "metadata/mysql/my_meta_item.h"
#include "metadata/mysql/my_table.h"
#include "platform/dataset.h"
#include "platform/text_conv.h"

namespace dv {

namespace {

// Nine bits, as many as MyFieldFlagInfo has names. The Flags property masks with it, so an ordinal
// from outside cannot set a bit beyond the last flag.
constexpr TMyFieldFlags kAllFlags = 0x1FF;

// Server versions that change what is read or written.
constexpr std::int32_t kShowWhereFrom = 50003;               // SHOW ... WHERE
// Versions are packed as major * 10000 + minor * 100 + patch: 50706 is 5.7.6 and 100207 is 10.2.7.
constexpr std::int32_t kInformationSchemaFrom = 50000;       // information_schema.COLUMNS
constexpr std::int32_t kMariaDbFrom = 100000;                // every MariaDB is 10.0 or newer
constexpr std::int32_t kMariaDbGenerationFrom = 100205;      // GENERATION_EXPRESSION
constexpr std::int32_t kMySqlGenerationFrom = 50706;         // the same on MySQL
constexpr std::int32_t kMariaDbQuotedDefaultsFrom = 100207;  // COLUMN_DEFAULT quotes literals
constexpr std::int32_t kMariaDbCheckLevelFrom = 100510;      // CHECK_CONSTRAINTS.LEVEL

// Decides by the number alone, so the unknown version 0 counts as MySQL.
bool IsMariaDb(std::int32_t version) {
  return version >= kMariaDbFrom;
}

// Version 0 means unknown and passes as new enough. A direct comparison such as version >= minimum
// does the opposite and leaves the feature out for 0, so the choice between the two forms matters.
bool VersionPasses(std::int32_t version, std::int32_t minimum) {
  return version == 0 || version >= minimum;
}

// A range test over the enumeration's order (see MyFieldTypeInfo): TINYINT, SMALLINT, MEDIUMINT,
// INTEGER, BIGINT. The other range tests depend on that order too, so a type inserted in the
// middle of a range joins its group.
bool IsIntegerType(TMyFieldType type) {
  return type >= myftTinyInt && type <= myftBigInt;
}

// The types whose dimension is written with two numbers, size and precision.
bool IsScaledType(TMyFieldType type) {
  return type == myftFloat || type == myftDouble || type == myftDecimal;
}

// The range covers DATE, DATETIME, TIMESTAMP, TIME and YEAR.
bool IsTemporalType(TMyFieldType type) {
  return type >= myftDate && type <= myftYear;
}

// The four BLOB sizes are followed directly by the four TEXT sizes, so one range covers both.
bool IsBlobOrTextType(TMyFieldType type) {
  return type >= myftTinyBlob && type <= myftLongText;
}

// The TEXT half of that range; unlike the BLOB half, these types get a COLLATE clause.
bool IsTextType(TMyFieldType type) {
  return type >= myftTinyText && type <= myftLongText;
}

// ASCII only and independent of the locale: a byte of a multibyte character is no identifier
// character here.
bool IsIdentChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// substr shortens the count to what is there, so a text shorter than the prefix compares unequal
// instead of raising.
bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The leading word of a type text, lower-cased ("point" of "point", "uuid" of "uuid").
std::string TypeWord(std::string_view text) {
  // Stops at the first character that cannot be in a word: "vector(3)" gives "vector", and a text
  // that starts with a parenthesis gives an empty word.
  std::size_t end = 0;
  while (end < text.size() && IsIdentChar(text[end])) ++end;
  return AsciiLower(text.substr(0, end));
}

// Expects a lower-cased word, as TypeWord returns it; the comparison is exact.
bool IsSpatialWord(std::string_view word) {
  static constexpr std::string_view kWords[] = {
      "geometry",   "point",           "linestring",   "polygon",
      "multipoint", "multilinestring", "multipolygon", "geometrycollection",
  };
  for (std::string_view known : kWords)
    if (word == known) return true;
  return false;
}

// The type code of a type text; the spatial types all count as geometry.
TMyFieldType FieldTypeOfText(const std::string& text) {
  // The general lookup goes first; the spatial words are tried only for a text it does not know.
  const TMyFieldType type = GetMyFieldType(text);
  if (type == myftUnknown && IsSpatialWord(TypeWord(text))) return myftGeometry;
  return type;
}

// A type text that can stand in a statement as it is: words, numbers, blanks, parentheses
// and commas only.
bool IsPlainTypeText(std::string_view text) {
  // An empty text is refused, since it would leave a column definition without a type. Quotes are
  // not in the admitted set, so an ENUM or SET list does not pass either.
  if (text.empty()) return false;
  for (char c : text)
    if (!IsIdentChar(c) && c != ' ' && c != '(' && c != ')' && c != ',') return false;
  return true;
}

// Tested before a collation name is written without quotes. The empty text fails, which also
// leaves out the clause for a column without collation.
bool IsPlainIdentifier(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!IsIdentChar(c)) return false;
  return true;
}

// A number as the server prints a numeric default: -12, 1.50, 1e+20.
bool IsNumericLiteral(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  // Digits before and after the point are counted together, so "5." and ".5" pass while "." and
  // "-" do not.
  std::size_t digits = 0;
  while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    // An exponent mark needs digits of its own: "1e+20" passes, "1e" and "1e+" do not.
    std::size_t exponent_digits = 0;
    while (i < text.size() && IsDigit(text[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  // The whole text must be used up; "1.2.3" stops at the second point and "12 " at the blank, and
  // both are refused.
  return i == text.size();
}

// b'0101' as the server prints a BIT default: its value as decimal text.
std::optional<std::string> BitLiteralValue(std::string_view text) {
  // The length test keeps "b'" out, where one quote would serve as both the opening and the
  // closing one. The shortest text accepted is b'', with the value 0.
  if (text.size() < 3 || (text[0] != 'b' && text[0] != 'B') || text[1] != '\'' ||
      text.back() != '\'')
    return std::nullopt;
  std::uint64_t value = 0;
  for (std::size_t i = 2; i + 1 < text.size(); ++i) {
    if (text[i] != '0' && text[i] != '1') return std::nullopt;
    // Shifts in one bit per character: for b'0101' the value goes 0, 1, 2, 5 and the result is
    // "5". Sixty-four bits are enough for the widest BIT column.
    value = (value << 1) | static_cast<std::uint64_t>(text[i] - '0');
  }
  return std::to_string(value);
}

// The value of a text that is exactly one quoted literal, read as the server prints it (with
// backslash escapes).
std::optional<std::string> QuotedLiteralValue(std::string_view text) {
  if (text.empty() || (text[0] != '\'' && text[0] != '"')) return std::nullopt;
  std::string value;
  const TQuotedRun run = ReadQuotedText(text, 0, true, TQuotedValue::kDecoded, value);
  // The closing quote must be the last character. A text such as 'a' + 1 begins with a literal but
  // is an expression, so it gives nothing.
  if (!run.closed || run.end != text.size()) return std::nullopt;
  return value;
}

// The bytes of a text of hexadecimal digits.
std::optional<std::string> HexBytes(std::string_view hex) {
  // Gives -1 for a character that is no hexadecimal digit, which the caller's loop turns into an
  // empty optional.
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  // Two digits make a byte, so an odd count cannot be right. An empty text is valid and gives an
  // empty string, which is different from no result.
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = digit(hex[i]);
    const int low = digit(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // "4F" becomes 4 * 16 + 15 = 79.
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

// Writes two digits per byte, high half first. Empty input would give a bare "0x", which is why
// Literal sends empty values another way.
std::string HexLiteral(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string result = "0x";
  for (char c : bytes) {
    // char may be signed; without the cast a byte from 0x80 up would be negative and index before
    // the start of kDigits.
    const auto b = static_cast<unsigned char>(c);
    result += kDigits[b >> 4];
    result += kDigits[b & 15];
  }
  return result;
}

// A value as a string literal for the database's session; bytes that are no UTF-8 text as a
// hexadecimal literal, so that no conversion changes them.
std::string Literal(const TMyDatabase* db, const std::string& value) {
  // Applies with and without a database, because it is tested first.
  if (!value.empty() && !IsValidUtf8(value)) return HexLiteral(value);
  if (db) return db->SqlLiteral(value);
  // Without a database there is no session to ask about quoting, so the general conversion is
  // used.
  return MyValueToSql(value, ftString, true);
}

// An expression as the server prints it (default, generation expression, check clause),
// made fit for the session: its string literals are written again as literals of the session
// (the server prints them with backslash escapes whatever the SQL mode), quoted names stay as
// they are. Nothing when the text is no self-contained expression: an open quote, unbalanced
// parentheses, a statement end or a comment.
std::optional<std::string> SessionExpression(const TMyDatabase* db, std::string_view text) {
  std::string result;
  result.reserve(text.size() + 8);
  // Counts open parentheses outside quoted runs; quoted runs are consumed whole below, so a
  // parenthesis or semicolon within a string or name has no effect.
  int depth = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == '\'' || c == '"') {
      std::string value;
      const TQuotedRun run = ReadQuotedText(text, pos, true, TQuotedValue::kDecoded, value);
      if (!run.closed) return std::nullopt;
      // The value was decoded from the server's spelling and is encoded again for this session. A
      // literal in double quotes is taken as a string as well, not as a name.
      result += Literal(db, value);
      pos = run.end;
      continue;
    }
    if (c == '`') {
      const TQuotedRun run = SkipQuotedText(text, pos, true);
      if (!run.closed) return std::nullopt;
      // Copied with its backquotes, since the quoting of names does not depend on the backslash
      // mode.
      result.append(text.substr(pos, run.end - pos));
      pos = run.end;
      continue;
    }
    // Either character would end or cut off the statement the expression is put into: the
    // semicolon closes it, and # hides the rest of the line.
    if (c == ';' || c == '#') return std::nullopt;
    if (c == '/' && pos + 1 < text.size() && text[pos + 1] == '*') return std::nullopt;
    // MySQL takes two dashes as a comment only when a blank or control character follows. So
    // "5--1" goes through, while "5 -- 1" and a text ending in "--" are refused.
    if (c == '-' && pos + 1 < text.size() && text[pos + 1] == '-' &&
        (pos + 2 >= text.size() || static_cast<unsigned char>(text[pos + 2]) <= ' '))
      return std::nullopt;
    if (c == '(') ++depth;
    // Tested at every closing parenthesis, not just at the end: ") + (" has equal counts but would
    // close a parenthesis of the surrounding statement.
    if (c == ')' && --depth < 0) return std::nullopt;
    result += c;
    ++pos;
  }
  if (depth != 0) return std::nullopt;
  return result;
}

// A default the server computes when the column text alone tells (servers that do not mark
// expressions): CURRENT_TIMESTAMP and its synonyms.
bool IsCurrentTimestampText(std::string_view text) {
  // NOW is compared with its parenthesis so that a word merely beginning with those letters does
  // not match. The LOCALTIME prefix covers LOCALTIMESTAMP, and CURRENT_TIMESTAMP matches with or
  // without a precision such as (3).
  const std::string upper = AsciiUpper(text);
  return StartsWith(upper, "CURRENT_TIMESTAMP") || StartsWith(upper, "NOW(") ||
         StartsWith(upper, "LOCALTIME");
}

// The items of an Extra text ("on update current_timestamp(3), INVISIBLE"), trimmed.
std::vector<std::string> ExtraItems(std::string_view extra) {
  std::vector<std::string> items;
  // Commas inside parentheses do not split an item, so an argument list stays in one piece.
  int depth = 0;
  std::size_t start = 0;
  // Runs one step past the last character so that the final item is closed by the same branch as
  // the others. The end test stands first there and keeps extra[i] within range.
  for (std::size_t i = 0; i <= extra.size(); ++i) {
    if (i == extra.size() || (extra[i] == ',' && depth == 0)) {
      std::string item = Trim(extra.substr(start, i - start));
      if (!item.empty()) items.push_back(std::move(item));
      start = i + 1;
    } else if (extra[i] == '(') {
      ++depth;
    } else if (extra[i] == ')' && depth > 0) {
      // Reached only with an open parenthesis; a stray closing one is ignored, since a negative
      // depth would stop later commas from splitting.
      --depth;
    }
  }
  return items;
}

// A column missing from the result reads as empty text, so one row reader serves servers whose
// SHOW output differs.
std::string FieldText(TDataSet& dataset, std::string_view name) {
  TField* field = dataset.FindField(name);
  return field ? field->AsString() : std::string();
}

TMyColumnRow RowFromDataSet(TDataSet& dataset) {
  TMyColumnRow row;
  // The name is taken by position, the rest by column title.
  row.Field = dataset.Fields(0)->AsString();
  row.Type = FieldText(dataset, "Type");
  row.Collation = FieldText(dataset, "Collation");
  row.Null = FieldText(dataset, "Null");
  row.Key = FieldText(dataset, "Key");
  // Keeps an empty-string default apart from SQL NULL: both would read as empty text, and only the
  // flag tells them apart.
  if (TField* field = dataset.FindField("Default"); field && !field->IsNull()) {
    row.DefaultIsNull = false;
    row.Default = field->AsString();
  }
  row.Extra = FieldText(dataset, "Extra");
  row.Comment = FieldText(dataset, "Comment");
  return row;
}

// What the information schema tells about the columns of one table, by exact column name.
struct TColumnInfo {
  // SQL NULL in COLUMN_DEFAULT, which is not the same as the word NULL; ReadDefault gives the two
  // different meanings.
  bool DefaultIsNull = true;
  std::string Default;
  // Stays empty when the server has no such column, as NULL is then selected in its place.
  std::string GenerationExpression;
  std::string CheckClause;
};
using TColumnInfoMap = std::map<std::string, TColumnInfo>;

// Reads the information schema rows of the table's columns (of one column when column is
// given); nothing on servers without an information schema.
TColumnInfoMap ReadColumnInfo(TMyDatabase* db, const std::string& table,
                              const std::string* column) {
  TColumnInfoMap info;
  const std::int32_t version = db->ServerVersion;
  if (!VersionPasses(version, kInformationSchemaFrom)) return info;
  // The two server families got the column at different versions, and MariaDB's numbers are above
  // MySQL's, so the family must be decided first. An unknown version goes the MySQL way and asks
  // for the column.
  const bool has_generation = IsMariaDb(version) ? version >= kMariaDbGenerationFrom
                                                 : VersionPasses(version, kMySqlGenerationFrom);
  std::string sql = "SELECT COLUMN_NAME, COLUMN_DEFAULT, ";
  // The NULL placeholder keeps three columns in the result, so Fields(2) is valid on old servers
  // too.
  sql += has_generation ? "GENERATION_EXPRESSION" : "NULL";
  sql += " FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = " +
         db->SqlLiteral(table);
  // The filter reduces the read to one row for a single-field refresh.
  if (column) sql += " AND COLUMN_NAME = " + db->SqlLiteral(*column);
  ExecForEachRow(db, sql, 0, [&](TDataSet& dataset, std::int32_t) {
    TColumnInfo& entry = info[dataset.Fields(0)->AsString()];
    TField* default_field = dataset.Fields(1);
    entry.DefaultIsNull = default_field->IsNull();
    entry.Default = default_field->AsString();
    entry.GenerationExpression = dataset.Fields(2)->AsString();
  });
  // A plain comparison: the unknown version 0 skips this query, whose LEVEL column is specific to
  // newer MariaDB servers.
  if (version >= kMariaDbCheckLevelFrom) {
    // A column-level check is named after its column.
    sql =
        "SELECT CONSTRAINT_NAME, CHECK_CLAUSE FROM information_schema.CHECK_CONSTRAINTS WHERE "
        "CONSTRAINT_SCHEMA = DATABASE() AND TABLE_NAME = " +
        db->SqlLiteral(table) + " AND LEVEL = 'Column'";
    if (column) sql += " AND CONSTRAINT_NAME = " + db->SqlLiteral(*column);
    ExecForEachRow(db, sql, 0, [&](TDataSet& dataset, std::int32_t) {
      auto found = info.find(dataset.Fields(0)->AsString());
      // A constraint whose name matches no column read above is passed over, and the first clause
      // found for a column stays.
      if (found != info.end() && found->second.CheckClause.empty())
        found->second.CheckClause = dataset.Fields(1)->AsString();
    });
  }
  return info;
}

// Without a match HasInfo is not set, and ReadDefault then relies on the SHOW row alone.
void AddInfo(TMyColumnRow& row, const TColumnInfoMap& info) {
  auto found = info.find(row.Field);
  if (found == info.end()) return;
  row.HasInfo = true;
  row.InfoDefaultIsNull = found->second.DefaultIsNull;
  row.InfoDefault = found->second.Default;
  row.GenerationExpression = found->second.GenerationExpression;
  row.CheckClause = found->second.CheckClause;
}

// Runs body in one transaction of its own unless the caller holds one (so that the column
// rows and the information schema rows come from one read); the own transaction ends also
// when body raises, whose error then wins.
template <class Body>
void InCatalogBracket(TMyDatabase* db, Body&& body) {
  // All four conditions must hold. A caller's transaction is joined and left open, because ending
  // it here would commit or break off the caller's work.
  const bool own = db->GetConnected() && !db->InTransaction() && db->UseTransactions() &&
                   db->SupportsTransactions();
  if (own) db->SetInTransaction(true);
  try {
    body();
  } catch (...) {
    if (own) {
      // A failure while ending the transaction, often a result of the same lost connection, must
      // not replace the error being handled.
      try {
        db->SetInTransaction(false);
      } catch (const std::exception&) {
      }
    }
    throw;
  }
  // After a successful body, an error from ending the transaction does reach the caller.
  if (own) db->SetInTransaction(false);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Enumerations

const TEnumInfo& MyFieldTypeInfo() {
  // The names must stand in the order of TMyFieldType: the FieldType property exchanges ordinals,
  // so a name out of place would stand for another type.
  static const TEnumInfo info{
      "TMyFieldType",
      {"myftTinyInt",   "myftSmallInt",   "myftMediumInt",  "myftInteger",  "myftBigInt",
       "myftFloat",     "myftDouble",     "myftDecimal",    "myftDate",     "myftDateTime",
       "myftTimestamp", "myftTime",       "myftYear",       "myftChar",     "myftVarChar",
       "myftTinyBlob",  "myftBlob",       "myftMediumBlob", "myftLongBlob", "myftTinyText",
       "myftText",      "myftMediumText", "myftLongText",   "myftEnum",     "myftSet",
       "myftGeometry",  "myftBinary",     "myftVarBinary",  "myftBit",      "myftBoolean",
       "myftUnknown"},
      0};
  return info;
}

// Here too the order is the numbering of the flags. A new flag needs its name at the same position
// as in TMyFieldFlag and a wider kAllFlags.
const TEnumInfo& MyFieldFlagInfo() {
  static const TEnumInfo info{
      "TMyFieldFlag",
      {"myffAutoIncrement", "myffBinary", "myffNotNull", "myffUnsigned", "myffZeroFill",
       "myffPriKey", "myffUnique", "myffASCII", "myffUnicode"},
      0};
  return info;
}

// ---------------------------------------------------------------------------------------------
// TMyField

const TClassInfo& TMyField::StaticClassInfo() {
  using T = TMyField;
  // Property writes go through the setters, so they are logged like direct calls, and setters with
  // side effects act here too. SetFieldType recomputes use_dimension_, so UseDimension must be
  // assigned after FieldType to last. PureValues is derived from Values and ignores a write.
  static const TClassInfo info =
      TClassInfoBuilder<T>("TMyField", &TMetaField::StaticClassInfo())
          .OrdinalAccessor(
              "Flags", TTypeKind::tkSet, "Set of TMyFieldFlag", &MyFieldFlagInfo(),
              [](T& f) { return static_cast<std::int64_t>(f.flags_); },
              [](T& f, std::int64_t v) { f.SetFlags(static_cast<TMyFieldFlags>(v & kAllFlags)); })
          .OrdinalAccessor(
              "FieldType", TTypeKind::tkEnumeration, "TMyFieldType", &MyFieldTypeInfo(),
              [](T& f) { return static_cast<std::int64_t>(f.field_type_); },
              [](T& f, std::int64_t v) {
                // An ordinal outside the enumeration is ignored and the field keeps its type.
                if (MyFieldTypeInfo().InRange(v)) f.SetFieldType(static_cast<TMyFieldType>(v));
              })
          .StringAccessor(
              "DefaultValue", [](T& f) { return f.default_value_; },
              [](T& f, const std::string& v) { f.SetDefaultValue(v); })
          .OrdinalAccessor(
              "UseDimension", TTypeKind::tkEnumeration, "Boolean", &BooleanTypeInfo(),
              [](T& f) { return static_cast<std::int64_t>(f.use_dimension_); },
              [](T& f, std::int64_t v) { f.SetUseDimension(v != 0); })
          .StringAccessor(
              "Values", [](T& f) { return f.values_; },
              [](T& f, const std::string& v) { f.SetValues(v); })
          .StringAccessor(
              "PureValues", [](T& f) { return f.PureValues(); }, [](T&, const std::string&) {})
          .StringAccessor(
              "Name", [](T& f) { return f.GetName(); },
              [](T& f, const std::string& v) { f.SetName(v); })
          .OrdinalAccessor(
              "Size", TTypeKind::tkInteger, "Integer", nullptr, [](T& f) { return f.Size(); },
              [](T& f, std::int64_t v) { f.SetSize(static_cast<std::int32_t>(v)); })
          .OrdinalAccessor(
              "Precision", TTypeKind::tkInteger, "Integer", nullptr,
              [](T& f) { return f.Precision(); },
              [](T& f, std::int64_t v) { f.SetPrecision(static_cast<std::int32_t>(v)); })
          .StringAccessor(
              "Collation", [](T& f) { return f.collation_; },
              [](T& f, const std::string& v) { f.SetCollation(v); })
          .Build();
  return info;
}

// Null when the field has no database or one of another kind; callers test for it.
TMyDatabase* TMyField::MyDatabase() const {
  return dynamic_cast<TMyDatabase*>(GetDatabase());
}

// Gives 0 without a database, the value VersionPasses lets through, so a detached field is mostly
// written in the form for newer servers.
std::int32_t TMyField::Version() const {
  const TMyDatabase* db = MyDatabase();
  return db ? db->ServerVersion : 0;
}

// Parses the stored list text at each call, so there is no second copy to keep in step with
// values_.
std::vector<std::string> TMyField::ValueList() const {
  return ParseMyEnumValueList(values_);
}

// Joins the parsed values without their quotes: 'a',' b' gives a,b. A value that itself holds a
// comma cannot be told from two values in the result, so the list cannot be rebuilt from it.
std::string TMyField::PureValues() const {
  std::string result;
  const std::vector<std::string> values = ValueList();
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) result += ',';
    result += Trim(values[i]);
  }
  return result;
}

// default_value_ has three special states: empty for no default, two single quotes for the empty
// string, and kMyNullDefault for NULL. The same text as an expression is a different default (the
// word CURRENT_TIMESTAMP against the function), so the early return also looks at the expression
// flag.
void TMyField::SetDefaultValue(const std::string& value) {
  if (value == default_value_ && !default_is_expression_) return;
  default_value_ = value;
  default_is_expression_ = false;
  LogChange(mkChanged);
}

// The counterpart of SetDefaultValue: the text is to be computed by the server, and DefaultClause
// writes it through SessionExpression instead of quoting it.
void TMyField::SetDefaultExpression(const std::string& expression) {
  if (expression == default_value_ && default_is_expression_) return;
  default_value_ = expression;
  default_is_expression_ = true;
  LogChange(mkChanged);
}

// Takes the list in its quoted form, as ValueList parses it; TypeClause writes the values again
// from that.
void TMyField::SetValues(const std::string& value) {
  if (value == values_) return;
  values_ = value;
  LogChange(mkChanged);
}

void TMyField::SetCollation(const std::string& value) {
  if (value == collation_) return;
  collation_ = value;
  LogChange(mkChanged);
}

// type_text_ keeps the text last read. WritesOwnTypeText compares it with field_type_ and so stops
// using it once the type is a different one.
void TMyField::SetFieldType(TMyFieldType value) {
  if (value == field_type_) return;
  field_type_ = value;
  // The new type decides anew whether a dimension is written. Types not listed, such as DATETIME,
  // TIME and BINARY, start without one, and a caller who wants it sets UseDimension afterwards.
  use_dimension_ = (value >= myftTinyInt && value <= myftDecimal) || value == myftTimestamp ||
                   value == myftChar || value == myftVarChar || value == myftEnum ||
                   value == myftSet;
  LogChange(mkChanged);
}

void TMyField::SetFlags(TMyFieldFlags value) {
  if (value == flags_) return;
  flags_ = value;
  // A NOT NULL column cannot have a NULL default, so setting the flag removes it. Other defaults
  // stay.
  if (HasFlag(myffNotNull) && HasNullDefault()) {
    default_value_.clear();
    default_is_expression_ = false;
  }
  LogChange(mkChanged);
}

// Takes the text after the words ON UPDATE, without them; empty means no such clause.
void TMyField::SetOnUpdate(const std::string& value) {
  if (value == on_update_) return;
  on_update_ = value;
  LogChange(mkChanged);
}

// Kind and expression are set together so that one edit makes one log entry and the two are not
// left out of step.
void TMyField::SetGenerated(TMyGeneratedKind kind, const std::string& expression) {
  if (kind == generated_kind_ && expression == generation_expression_) return;
  generated_kind_ = kind;
  generation_expression_ = expression;
  LogChange(mkChanged);
}

void TMyField::SetInvisible(bool value) {
  if (value == invisible_) return;
  invisible_ = value;
  LogChange(mkChanged);
}

// Takes the condition without the word CHECK and without outer parentheses; GetCreateSQL adds
// both.
void TMyField::SetCheckClause(const std::string& value) {
  if (value == check_clause_) return;
  check_clause_ = value;
  LogChange(mkChanged);
}

// The comparison must come before the base call, which gets the new text.
void TMyField::SetDescription(const std::string& value) {
  if (value == description_) return;
  TMetaField::SetDescription(value);
  LogChange(mkChanged);
}

// Decides whether a flag that is set may be written for the current type. GetCreateSQL asks it for
// every flag it writes, so a flag left over from an earlier type stays in flags_ but does not
// reach the statement.
bool TMyField::IsFlagAdmitted(TMyFieldFlag flag) const {
  const auto in = [flag](std::initializer_list<TMyFieldFlag> flags) {
    for (TMyFieldFlag f : flags)
      if (f == flag) return true;
    return false;
  };
  if (IsIntegerType(field_type_))
    return in({myffNotNull, myffAutoIncrement, myffUnsigned, myffZeroFill, myffPriKey, myffUnique});
  if (IsScaledType(field_type_)) {
    if (in({myffNotNull, myffZeroFill, myffPriKey, myffUnique})) return true;
    // For these types AUTO_INCREMENT and UNSIGNED need a database and version 4.0.2 or an unknown
    // one. Without a database they are refused, although VersionPasses would accept version 0.
    const TMyDatabase* db = MyDatabase();
    return db && VersionPasses(db->ServerVersion, 40002) && in({myffAutoIncrement, myffUnsigned});
  }
  if (IsTemporalType(field_type_)) return in({myffNotNull, myffPriKey, myffUnique});
  if (field_type_ == myftChar || field_type_ == myftVarChar)
    return in({myffNotNull, myffBinary, myffPriKey, myffUnique});
  // Keys on binary strings, ENUM, SET, BIT and the newer types (uuid, inet6) are written too.
  if (field_type_ == myftBinary || field_type_ == myftVarBinary || field_type_ == myftEnum ||
      field_type_ == myftSet || field_type_ == myftBit || field_type_ == myftBoolean ||
      field_type_ == myftUnknown)
    return in({myffNotNull, myffPriKey, myffUnique});
  // What is left are the BLOB, TEXT and geometry types, which take NOT NULL alone.
  return flag == myffNotNull;
}

// ---- reading ----------------------------------------------------------------------------------

void TMyField::ReadColumnRow(const TMyColumnRow& row, std::int32_t version) {
  // 1. The type.
  type_text_ = Trim(row.Type);
  // Set before everything else because ReadDefault chooses its reading by the type.
  field_type_ = FieldTypeOfText(type_text_);
  values_ = GetMyEnumValues(type_text_);
  const TMySizeScale dimension = ParseMySizeScale(type_text_);
  size_ = dimension.size;
  precision_ = dimension.scale;
  // Remembers whether the server printed parentheses at all: decimal(10,2) is written back with
  // (10,2), a bare int without a dimension.
  use_dimension_ = dimension.has_parenthesis;

  // 2. Flags of the type text, looked for after an ENUM or SET value list (whose values may
  // hold the same words).
  flags_ = 0;
  std::string attributes = AsciiLower(type_text_);
  if (!values_.empty()) {
    // For enum('a unsigned','b') the search below begins after the list, so the word inside the
    // first value sets no flag.
    const std::size_t list = type_text_.find(values_);
    // If the list is not found in the text, no attribute is read, since a search through the whole
    // text could hit a value.
    attributes = list == std::string::npos ? std::string()
                                           : AsciiLower(type_text_.substr(list + values_.size()));
  }
  // The leading blank makes the word match as a separate attribute after the type.
  if (attributes.find(" unsigned") != std::string::npos) flags_ |= MyFieldFlagBit(myffUnsigned);
  if (attributes.find(" zerofill") != std::string::npos) flags_ |= MyFieldFlagBit(myffZeroFill);
  if (attributes.find(" binary") != std::string::npos) flags_ |= MyFieldFlagBit(myffBinary);

  // 3, 4. Null and key.
  if (!SameText(Trim(row.Null), "YES")) flags_ |= MyFieldFlagBit(myffNotNull);
  // PRI and UNI set a flag; MUL, the mark of a non-unique index, sets none.
  const std::string key = Trim(row.Key);
  if (SameText(key, "PRI")) flags_ |= MyFieldFlagBit(myffPriKey);
  if (SameText(key, "UNI")) flags_ |= MyFieldFlagBit(myffUnique);

  // 5. Extra: auto increment, ON UPDATE, generation, visibility.
  bool default_generated = false;
  // Must follow the reset of flags_, because it adds the auto increment flag, and must precede
  // step 6, which needs default_generated.
  ReadExtra(row, default_generated);

  // 6. The default.
  ReadDefault(row, version);
  // MySQL marks such a default with DEFAULT_GENERATED in Extra. ReadDefault has taken a text like
  // uuid() for a plain value, so the unchanged text of the row replaces it as an expression.
  if (default_generated && !row.DefaultIsNull && !default_is_expression_) {
    // A server that marks expression defaults but does not quote literals.
    default_is_expression_ = true;
    default_value_ = row.Default;
  }

  // 7. Collation and comment.
  if (VersionPasses(version, 40100)) {
    collation_ = Trim(row.Collation);
    description_ = Trim(row.Comment);
  } else {
    collation_.clear();
    description_.clear();
  }
  // Empty when the row got no information schema part, which removes a clause read earlier.
  check_clause_ = row.CheckClause;
}

void TMyField::ReadExtra(const TMyColumnRow& row, bool& default_generated) {
  // Everything this method may set is reset first, so a refresh drops what the server no longer
  // reports.
  on_update_.clear();
  generated_kind_ = mygkNone;
  generation_expression_.clear();
  invisible_ = false;
  // Looked for in the whole Extra text, not item by item, so its position among other words does
  // not matter.
  if (AsciiLower(row.Extra).find("auto_increment") != std::string::npos)
    flags_ |= MyFieldFlagBit(myffAutoIncrement);
  bool generated = false;
  bool stored = false;
  for (const std::string& item : ExtraItems(row.Extra)) {
    const std::string lower = AsciiLower(item);
    if (StartsWith(lower, "on update ")) {
      // 10 is the length of "on update ". The expression is cut from the item itself, not from the
      // lower-cased copy, and so keeps its spelling: current_timestamp(3).
      on_update_ = Trim(std::string_view(item).substr(10));
    } else if (lower == "virtual generated") {
      // MySQL and MariaDB share most of these words; PERSISTENT is MariaDB's older name for
      // STORED.
      generated = true;
    } else if (lower == "stored generated" || lower == "persistent generated") {
      generated = stored = true;
    } else if (lower == "invisible") {
      invisible_ = true;
    } else if (lower == "default_generated") {
      default_generated = true;
    }
  }
  // The expression is taken over only for a column that Extra calls generated; otherwise the kind
  // stays mygkNone.
  if (!generated) return;
  generation_expression_ = Trim(row.GenerationExpression);
  // MariaDB reports the period columns of a system-versioned table as generated with these words
  // as their expression. They are written without parentheses, so they need kinds of their own.
  if (SameText(generation_expression_, "ROW START"))
    generated_kind_ = mygkRowStart;
  else if (SameText(generation_expression_, "ROW END"))
    generated_kind_ = mygkRowEnd;
  else
    generated_kind_ = stored ? mygkStored : mygkVirtual;
}

// Sets default_value_ and default_is_expression_ from the merged row. Newer MariaDB servers are
// read through the information schema text, the rest through the SHOW row, where the column type
// has to decide what the text means.
void TMyField::ReadDefault(const TMyColumnRow& row, std::int32_t version) {
  default_is_expression_ = false;
  default_value_.clear();
  // A literal whose value reads as one of the marks is kept in its quoted form.
  const auto store_literal = [this](std::string value, const std::string& quoted) {
    // An empty string needs its own mark, because an empty default_value_ means no default. A
    // string that happens to equal one of the marks goes in as its quoted literal with the
    // expression flag, so it is written back as that string.
    if (value.empty()) {
      default_value_ = "''";
    } else if (value == "''" || value == kMyNullDefault) {
      default_is_expression_ = true;
      default_value_ = quoted;
    } else {
      default_value_ = std::move(value);
    }
  };

  // Both conditions are needed: before 10.2.7 the same column holds the bare value, and the quote
  // tests below would misread it.
  if (row.HasInfo && version >= kMariaDbQuotedDefaultsFrom) {
    // The information schema tells literal from expression, and a NULL default (the word
    // NULL, also the implicit default of a nullable column) from none at all (SQL NULL: a NOT
    // NULL column without DEFAULT clause).
    const std::string& info = row.InfoDefault;
    // Leaves default_value_ empty, the state for no default.
    if (row.InfoDefaultIsNull) return;
    // The bare word means NULL; a string default spelled NULL arrives in quotes and goes on to the
    // literal branch.
    if (info == "NULL") {
      default_value_ = kMyNullDefault;
      return;
    }
    if (!info.empty() && info.front() == '\'') {
      // The SHOW row has the value itself, bytes and all; BLOB and TEXT defaults are
      // expressions there too, so their value is read out of the literal.
      std::optional<std::string> value;
      if (!row.DefaultIsNull && !IsBlobOrTextType(field_type_)) value = row.Default;
      // Tried in this order: the value of the SHOW row, the literal of the information schema,
      // then the literal of the SHOW row. If none can be read, the text is kept as an expression
      // at the end.
      if (!value) value = QuotedLiteralValue(info);
      if (!value) value = QuotedLiteralValue(row.Default);
      if (value) {
        store_literal(std::move(*value), info);
        return;
      }
    }
    if (std::optional<std::string> bits = BitLiteralValue(info)) {
      // On a BIT column b'101' is stored as the number 5, the form DefaultClause writes for BIT.
      // On another type the literal is kept as it stands and treated as an expression.
      default_value_ = field_type_ == myftBit ? *bits : info;
      default_is_expression_ = field_type_ != myftBit;
      return;
    }
    // A number comes without quotes but is no expression: -12 or 1.50 is stored as a plain value.
    if (IsNumericLiteral(info)) {
      default_value_ = info;
      return;
    }
    // Whatever is neither NULL, string, bit literal nor number is computed by the server, for
    // example current_timestamp() or uuid().
    default_is_expression_ = true;
    default_value_ = info;
    return;
  }

  // The SHOW row prints NULL for a NULL default and for none alike; a NOT NULL column cannot
  // have a NULL default.
  if (row.DefaultIsNull) {
    // A nullable column gets the NULL mark; for a NOT NULL column the default stays empty, meaning
    // none. This is why the flags must be read before the default.
    if (!HasFlag(myffNotNull)) default_value_ = kMyNullDefault;
    return;
  }
  // The server may print the bit literal or send the raw bytes of the value; both end as a decimal
  // number.
  if (field_type_ == myftBit) {
    if (std::optional<std::string> bits = BitLiteralValue(row.Default))
      default_value_ = *bits;
    else
      default_value_ = std::to_string(MyBytesToInt64(row.Default));
    return;
  }
  // Limited to the two types that have long admitted this default. On a CHAR column the same
  // characters are an ordinary string.
  if ((field_type_ == myftTimestamp || field_type_ == myftDateTime) &&
      IsCurrentTimestampText(row.Default)) {
    default_is_expression_ = true;
    default_value_ = row.Default;
    return;
  }
  if (IsBlobOrTextType(field_type_)) {
    // A text that is not one complete literal falls through and is stored as it stands.
    if (std::optional<std::string> value = QuotedLiteralValue(row.Default)) {
      store_literal(std::move(*value), row.Default);
      return;
    }
  }
  // The mark for the empty string, as an empty default_value_ would read as no default.
  if (row.Default.empty()) {
    default_value_ = "''";
    return;
  }
  default_value_ = row.Default;
}

// A byte that cannot be converted to the connection's character set arrives as a question mark, so
// a binary default holding one may be damaged. A default with a genuine question mark passes the
// test too, which costs one more query and gives the same value.
bool TMyField::NeedsExactDefault() const {
  const bool binary = field_type_ == myftBinary || field_type_ == myftVarBinary ||
                      (field_type_ >= myftTinyBlob && field_type_ <= myftLongBlob);
  return binary && !default_is_expression_ && !default_value_.empty() && !HasNullDefault() &&
         default_value_.find('?') != std::string::npos;
}

void TMyField::ReadExactDefaults(TMyDatabase* db, const std::string& table,
                                 const std::vector<TMyField*>& fields) {
  // With no fields the SELECT list would be empty and the statement invalid.
  if (fields.empty()) return;
  // One row whatever the table holds: the table's columns joined to nothing.
  std::string sql = "SELECT ";
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) sql += ", ";
    // HEX turns the bytes into ASCII digits, which no character set conversion changes. The column
    // order is that of fields, so index i serves both the statement and its result.
    sql += "HEX(DEFAULT(t." + MyQuoteIdentifier(fields[i]->GetName(), db) + "))";
  }
  // ON FALSE matches no row of the table, and the LEFT JOIN still returns the single row of the
  // subselect, even for an empty table.
  sql += " FROM (SELECT 1) AS one LEFT JOIN " + MyQuoteIdentifier(table, db) + " AS t ON FALSE";
  ExecForEachRow(db, sql, 0, [&](TDataSet& dataset, std::int32_t) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      TField* field = dataset.Fields(static_cast<int>(i));
      // Without a default value from the server, the one already read stays.
      if (field->IsNull()) continue;
      if (std::optional<std::string> bytes = HexBytes(field->AsString())) {
        // Stored directly, without a log entry, since this completes a read. Empty bytes become
        // the mark for the empty string.
        fields[i]->default_value_ = bytes->empty() ? "''" : *bytes;
      }
    }
  });
}

// ---- column definition -----------------------------------------------------------------------

bool TMyField::WritesOwnTypeText() const {
  // The server's own type text is used just for types the enumeration cannot express: the unknown
  // ones and the spatial ones, which share one code.
  if (field_type_ != myftUnknown && field_type_ != myftGeometry) return false;
  // False after SetFieldType chose another type than the text names, for example geometry for a
  // column read as uuid.
  if (FieldTypeOfText(type_text_) != field_type_) return false;
  return IsPlainTypeText(type_text_);
}

std::string TMyField::GetTypeName() const {
  if (WritesOwnTypeText()) {
    // Gives POINT for a point column, where the name of the type code would lose which spatial
    // type it is.
    const std::string word = TypeWord(type_text_);
    if (!word.empty()) return AsciiUpper(word);
  }
  return GetMyFieldTypeName(field_type_);
}

std::string TMyField::TypeClause() const {
  // A newer type (uuid, inet6, vector(3)) keeps its own text, dimension included.
  if (field_type_ == myftUnknown && WritesOwnTypeText()) return type_text_;
  // For VARCHAR with size 20 this gives VARCHAR(20). Spatial types come this way too and get no
  // dimension.
  return AsciiUpper(GetTypeName()) + DimensionClause();
}

std::string TMyField::DimensionClause() const {
  const std::int32_t version = Version();
  // BIT has a length from 5.0.3 on; below that no dimension is written for it.
  const bool bit_sized = field_type_ == myftBit && VersionPasses(version, 50003);
  // Types that are valid without a dimension and then follow use_dimension_. VARCHAR, VARBINARY,
  // ENUM and SET are not among them, since MySQL needs their length or list, so use_dimension_ has
  // no say there.
  const bool optional = (field_type_ >= myftTinyInt && field_type_ <= myftDecimal) ||
                        field_type_ == myftTimestamp || bit_sized || field_type_ == myftDateTime ||
                        field_type_ == myftTime || field_type_ == myftYear ||
                        field_type_ == myftChar || field_type_ == myftBinary;
  if (optional && !use_dimension_) return {};
  const auto one = [this] { return "(" + std::to_string(size_) + ")"; };
  if (IsScaledType(field_type_))
    return "(" + std::to_string(size_) + "," + std::to_string(precision_) + ")";
  if (IsIntegerType(field_type_) || bit_sized) return one();
  switch (field_type_) {
    case myftTimestamp:
    case myftYear:
    case myftChar:
    case myftVarChar:
    case myftBinary:
    case myftVarBinary:
    case myftDateTime:  // fractional seconds
    case myftTime:
      return one();
    case myftEnum:
    case myftSet: {
      // An empty pair of parentheses would be no valid list.
      if (values_.empty()) return {};
      // The values written again as literals of the session: the server's list uses
      // backslash escapes, which a session without them would read differently.
      const TMyDatabase* db = MyDatabase();
      std::string list = "(";
      const std::vector<std::string> values = ValueList();
      for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) list += ',';
        // Without a database the values are quoted by the general rule for enumeration lists.
        list += db ? db->SqlLiteral(values[i]) : QuoteMyEnumValue(values[i]);
      }
      return list + ")";
    }
    default:
      return {};
  }
}

std::string TMyField::DefaultClause() const {
  if (IsBlobOrTextType(field_type_) || field_type_ == myftUnknown) {
    // These take no DEFAULT NULL here; a default the server has is written all the same.
    if (default_value_.empty() || HasNullDefault()) return {};
  }
  // A nullable column gets its NULL default spelled out; for NOT NULL the clause is left out, as
  // the server would refuse DEFAULT NULL there.
  if (default_value_.empty() || HasNullDefault())
    return HasFlag(myffNotNull) ? std::string() : " DEFAULT NULL";
  const TMyDatabase* db = MyDatabase();
  if (default_is_expression_) {
    if (std::optional<std::string> expression = SessionExpression(db, default_value_)) {
      // Servers that mark expression defaults without printing their parentheses need them
      // for everything but the CURRENT_TIMESTAMP family.
      const std::int32_t version = Version();
      // On MySQL uuid() becomes DEFAULT (uuid()), while CURRENT_TIMESTAMP(3) and a text that
      // already begins with a parenthesis stay as they are. MariaDB and an unknown version get no
      // added parentheses.
      if (version != 0 && !IsMariaDb(version) && !IsCurrentTimestampText(*expression) &&
          !StartsWith(*expression, "("))
        return " DEFAULT (" + *expression + ")";
      return " DEFAULT " + *expression;
    }
    // A text that cannot stand as an expression is written as a string instead, so its characters
    // do not become part of the statement's syntax.
    return " DEFAULT " + Literal(db, default_value_);
  }
  // Must come before the general case, which would quote the two quote characters of the mark as a
  // value.
  if (default_value_ == "''") return " DEFAULT ''";
  if (field_type_ == myftBit) {
    bool digits = true;
    for (char c : default_value_) digits = digits && IsDigit(c);
    // BIT needs the bare number: for DEFAULT '5' MySQL would take the byte of the character, 53,
    // as the bits.
    if (digits) return " DEFAULT " + default_value_;
  }
  if (field_type_ == myftTimestamp) {
    const std::string upper = AsciiUpper(default_value_);
    // For a TIMESTAMP value set by a caller through SetDefaultValue, these words must go out
    // without quotes, or the server would try to read them as a date.
    const bool keyword =
        upper.find("TIMESTAMP") != std::string::npos || upper == "NULL" || default_value_ == "0";
    // Written bare only if it could stand as an expression and holds no quote of any kind;
    // otherwise the general case below quotes it.
    if (keyword && SessionExpression(db, default_value_) &&
        default_value_.find_first_of("'\"`") == std::string::npos)
      return " DEFAULT " + default_value_;
  }
  // Numbers are written as literals too; the server converts '12' to the column's type.
  return " DEFAULT " + Literal(db, default_value_);
}

std::string TMyField::GetCreateSQL() {
  const TMyDatabase* db = MyDatabase();
  const std::int32_t version = Version();
  // Both tests are needed: the flag is set and the current type may have it.
  const auto admitted = [this](TMyFieldFlag flag) { return HasFlag(flag) && IsFlagAdmitted(flag); };

  std::string sql = MyQuoteIdentifier(GetName(), db) + " " + TypeClause();

  // The types that hold characters. An unknown type is included, since it may have a collation;
  // the collation is empty if the server reported none.
  const bool has_collation = field_type_ == myftChar || field_type_ == myftVarChar ||
                             IsTextType(field_type_) || field_type_ == myftEnum ||
                             field_type_ == myftSet || field_type_ == myftUnknown;
  // The name is written without quotes and therefore has to consist of identifier characters.
  if (has_collation && db && VersionPasses(version, 40100) && IsPlainIdentifier(collation_))
    sql += " COLLATE " + collation_;
  // The attribute is written for servers from 3.23 up to 4.x; an unknown version is 0 and gets
  // none.
  if (admitted(myffBinary) && version >= 32300 && version < 50000) sql += " BINARY";
  // UNSIGNED and ZEROFILL belong to the type in MySQL's grammar and must precede NOT NULL and
  // DEFAULT.
  if (admitted(myffUnsigned)) sql += " UNSIGNED";
  if (admitted(myffZeroFill)) sql += " ZEROFILL";

  // Stays unset for an ordinary column and for a computed one whose expression is blank or not
  // self-contained. Those take the second branch below, with NOT NULL, default and ON UPDATE.
  std::optional<std::string> generation;
  if (generated_kind_ == mygkRowStart) {
    generation = " GENERATED ALWAYS AS ROW START";
  } else if (generated_kind_ == mygkRowEnd) {
    generation = " GENERATED ALWAYS AS ROW END";
  } else if (IsGenerated()) {
    if (std::optional<std::string> expression = SessionExpression(db, generation_expression_);
        expression && !Trim(*expression).empty())
      generation = " GENERATED ALWAYS AS (" + *expression + ")" +
                   (generated_kind_ == mygkStored ? " STORED" : " VIRTUAL");
  }
  if (generation) {
    // No default for a computed column; MariaDB takes no NOT NULL there either.
    sql += *generation;
    // The period columns are left out here, as is an unknown server, where MariaDB cannot be ruled
    // out.
    if (admitted(myffNotNull) && version != 0 && !IsMariaDb(version) &&
        (generated_kind_ == mygkVirtual || generated_kind_ == mygkStored))
      sql += " NOT NULL";
  } else {
    if (admitted(myffNotNull)) sql += " NOT NULL";
    sql += DefaultClause();
    if (!on_update_.empty())
      if (std::optional<std::string> expression = SessionExpression(db, on_update_))
        sql += " ON UPDATE " + *expression;
  }

  if (admitted(myffAutoIncrement)) sql += " AUTO_INCREMENT";
  if (admitted(myffUnique)) sql += " UNIQUE";
  if (admitted(myffPriKey)) sql += " PRIMARY KEY";
  if (invisible_) sql += " INVISIBLE";
  // Needs a database, like the collation; on servers before 4.1 there are no column comments.
  if (db && VersionPasses(version, 40100) && !description_.empty())
    sql += " COMMENT " + Literal(db, description_);
  if (!check_clause_.empty())
    if (std::optional<std::string> clause = SessionExpression(db, check_clause_))
      sql += " CHECK (" + *clause + ")";
  return sql;
}

// ---- change scripts, refresh, apply ------------------------------------------------------------

std::string TMyField::GetApplySQL() {
  // The owner must be a table. A view's columns give an empty script, since they cannot be altered
  // on their own.
  auto* fields = dynamic_cast<TMyFields*>(GetCollection());
  TMyTable* table = fields ? fields->OwnerTable() : nullptr;
  TMyDatabase* db = MyDatabase();
  if (!table || !db) return {};
  const std::string alter = "ALTER TABLE " + MyQuoteIdentifier(table->GetName(), db) + " ";
  const auto statement = [&alter](const std::string& clause) { return alter + clause + ";"; };

  TModifyList& log = ModifyList();
  // With nothing logged the result is not empty but one MODIFY COLUMN with the full definition, so
  // the current state can be written at any time.
  if (log.Count() == 0) return statement("MODIFY COLUMN " + GetCreateSQL());

  std::string script;
  // Joins the statements with line breaks and skips empty texts, so no blank lines appear.
  const auto add = [&script](const std::string& text) {
    if (text.empty()) return;
    if (!script.empty()) script += "\r\n";
    script += text;
  };
  // Set once a CHANGE COLUMN was written; that statement already holds the whole current
  // definition, and a later MODIFY would repeat it.
  bool renamed = false;
  for (int i = 0; i < log.Count(); ++i) {
    const TModifyItem* entry = log.Items(i);
    switch (entry->Kind()) {
      case mkCreated: {
        std::string clause = "ADD COLUMN " + GetCreateSQL();
        // ADD COLUMN without a position appends, so the last column needs none. Of three columns,
        // index 0 gets FIRST, index 1 gets AFTER with the name of column 0, and index 2 nothing.
        const int count = fields->Count();
        const int index = Index();
        if (count > 1 && index == 0) {
          clause += " FIRST";
        } else if (count > 1 && index > 0 && index < count - 1) {
          clause += " AFTER " + MyQuoteIdentifier(fields->GetItem(index - 1)->GetName(), db);
        }
        add(statement(clause));
        break;
      }
      case mkDropped:
        add(statement("DROP COLUMN " + MyQuoteIdentifier(GetName(), db)));
        break;
      case mkRenamed:
        renamed = true;
        // The log entry holds the old name; GetCreateSQL starts with the new one, which makes the
        // pair that CHANGE COLUMN expects.
        add(statement("CHANGE COLUMN " + MyQuoteIdentifier(entry->Text(), db) + " " +
                      GetCreateSQL()));
        break;
      case mkChanged:
        if (!renamed) add(statement("MODIFY COLUMN " + GetCreateSQL()));
        break;
      case mkChildDropped:
        // The entry's text is already a complete statement and goes in unchanged.
        add(entry->Text());
        break;
      default:
        break;
    }
  }
  return script;
}

void TMyField::DoRefresh() {
  TMetaField::DoRefresh();
  auto* fields = dynamic_cast<TMyFields*>(GetCollection());
  TMetaObject* owner = fields ? fields->ColumnOwner() : nullptr;
  TMyDatabase* db = MyDatabase();
  // A view is a valid owner here, unlike in GetApplySQL. Without a connection the values stay as
  // they are and nothing is raised.
  if (!owner || !db || !db->GetConnected()) return;

  const std::string name = GetName();
  const std::string table = owner->GetName();
  std::string sql =
      "SHOW FULL COLUMNS FROM " + MyEscapePathSeparators(MyQuoteIdentifier(table, db), db);
  // The exact name, never a pattern; servers without WHERE here send every row.
  if (VersionPasses(db->ServerVersion, kShowWhereFrom))
    sql += " WHERE Field = " + db->SqlLiteral(name);
  sql += ";";

  // Carries the outcome out of the bracket, so that a missing column is reported after the
  // transaction has ended in the normal way.
  bool found = false;
  InCatalogBracket(db, [&] {
    // The callback only stores the matching row; the further queries wait until this result has
    // been read. The name is compared again because servers without WHERE send the whole table.
    std::optional<TMyColumnRow> row;
    ExecForEachRow(db, sql, 0, [&](TDataSet& dataset, std::int32_t) {
      if (row) return;
      TMyColumnRow candidate = RowFromDataSet(dataset);
      if (AnsiSameText(candidate.Field, name)) row = std::move(candidate);
    });
    // A column the server does not have keeps its values.
    if (!row) return;
    found = true;
    // Uses the server's spelling of the name, since the map is searched by exact name and the
    // field's own may differ from it in case.
    AddInfo(*row, ReadColumnInfo(db, table, &row->Field));
    ReadColumnRow(*row, db->ServerVersion);
    // Runs after ReadColumnRow, whose result it examines and corrects. A view has no column
    // defaults to ask for.
    if (NeedsExactDefault() && dynamic_cast<TMyTable*>(owner)) ReadExactDefaults(db, table, {this});
  });
  if (!found) throw EMySQLMetaRefreshFail(table + "." + name, db->GetName());
}

void TMyField::Apply() {
  if (TMyDatabase* db = MyDatabase()) {
    const std::string script = GetApplySQL();
    // When the script raises, the base step below is not reached.
    if (!script.empty()) db->ExecScript(script);
  }
  TMetaField::Apply();
}

void TMyField::Assign(const TPersistent& source) {
  // The members are copied directly, so the copy logs no changes for them. Assignment from the
  // field itself or from another class skips this block but still reaches the base step.
  if (const auto* field = dynamic_cast<const TMyField*>(&source); field && field != this) {
    flags_ = field->flags_;
    field_type_ = field->field_type_;
    default_value_ = field->default_value_;
    default_is_expression_ = field->default_is_expression_;
    values_ = field->values_;
    type_text_ = field->GetTypeText();
    collation_ = field->collation_;
    on_update_ = field->on_update_;
    generated_kind_ = field->generated_kind_;
    generation_expression_ = field->generation_expression_;
    invisible_ = field->invisible_;
    check_clause_ = field->check_clause_;
  }
  TMetaField::Assign(source);
}

// ---------------------------------------------------------------------------------------------
// TMyFields

TMetaObject* TMyFields::ColumnOwner() const {
  // Both casts give null for another kind of owner, and DoRefresh and ReadColumns then do nothing.
  TObject* owner = CollectionOwner();
  if (auto* table = dynamic_cast<TMyTable*>(owner)) return table;
  // A view is an item kept as its CREATE statement.
  if (auto* view = dynamic_cast<TMyMetaItem*>(owner)) return view;
  return nullptr;
}

// Null for a view, which is how callers leave out what applies to tables alone: ALTER statements
// and the exact reading of defaults.
TMyTable* TMyFields::OwnerTable() const {
  return dynamic_cast<TMyTable*>(CollectionOwner());
}

void TMyFields::DoRefreshList() {
  TMetaFields::DoRefreshList();
  // Passing false makes the information schema part of each connected read.
  ReadColumns(false);
}

void TMyFields::DoRefreshListFull() {
  TMetaFields::DoRefreshListFull();
  // Passing true reads the information schema only when the database caches, as ReadColumns
  // decides below.
  ReadColumns(true);
}

void TMyFields::ReadColumns(bool only_unrefreshed) {
  auto* db = dynamic_cast<TMyDatabase*>(GetDatabase());
  TMetaObject* owner = ColumnOwner();
  // Without a MySQL database or a known kind of owner, no statement is built.
  if (!db || !owner) return;
  const std::string table = owner->GetName();
  const std::string sql =
      "SHOW FULL COLUMNS FROM " + MyEscapePathSeparators(MyQuoteIdentifier(table, db), db) + ";";
  InCatalogBracket(db, [&] {
    // The information schema is read only when some column is filled.
    TColumnInfoMap info;
    // Fields whose default needs the second reading are collected while the rows arrive, then
    // served by one query after the loop.
    std::vector<TMyField*> exact;
    // Must run before the rows are read, because the row callback merges from this map. When it is
    // skipped, the map stays empty and AddInfo leaves the rows as they are.
    if (db->GetConnected() && (!only_unrefreshed || db->Cached()))
      info = ReadColumnInfo(db, table, nullptr);
    RefreshMyCollection(db, *this, sql, only_unrefreshed, 0, {},
                        [&](TMetaNamedItem& item, TDataSet& dataset) {
                          // An item of another class is left alone.
                          auto* field = dynamic_cast<TMyField*>(&item);
                          if (!field) return;
                          TMyColumnRow row = RowFromDataSet(dataset);
                          AddInfo(row, info);
                          field->ReadColumnRow(row, db->ServerVersion);
                          if (field->NeedsExactDefault()) exact.push_back(field);
                        });
    // With no field collected the call returns at once without a query. It stays inside the
    // bracket so that these defaults belong to the same read.
    if (OwnerTable()) TMyField::ReadExactDefaults(db, table, exact);
  });
}

}  // namespace dv
