// The MySQL schema model's words: storage engines, column types with their size, scale and
// value texts, row formats, table option clauses, referential actions, trigger timing and
// events, event intervals, the SQL data access of stored routines and privilege lists.
// The parsing direction reads what SHOW statements and the information schema return; the
// printing direction serves the DDL writers.
//
// Server versions are integers major * 10000 + minor * 100 + release (5.0.3 is 50003).
// Where a routine decides by the server's version, a version of 0 stands for "no server
// known" and the version test counts as passed unless the routine says otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/exceptions.h"

namespace dv {

// Storage engine.
enum TMyTableType : int {
  myttMyISAM,
  myttISAM,
  myttHeap,
  myttMerge,
  myttInnoDB,
  myttBDB,
  myttGemini,
  myttExample,
  myttFederated,
  myttArchive,
  myttCSV,
  myttNDBCluster,
  myttBlackHole,
};

// Column type.
enum TMyFieldType : int {
  myftTinyInt,
  myftSmallInt,
  myftMediumInt,
  myftInteger,
  myftBigInt,
  myftFloat,
  myftDouble,
  myftDecimal,
  myftDate,
  myftDateTime,
  myftTimestamp,
  myftTime,
  myftYear,
  myftChar,
  myftVarChar,
  myftTinyBlob,
  myftBlob,
  myftMediumBlob,
  myftLongBlob,
  myftTinyText,
  myftText,
  myftMediumText,
  myftLongText,
  myftEnum,
  myftSet,
  myftGeometry,
  myftBinary,
  myftVarBinary,
  myftBit,
  myftBoolean,
  myftUnknown,
};

enum TMyRowFormat : int {
  myrfDefault,
  myrfFixed,
  myrfDynamic,
  myrfCompressed,
  myrfRedundant,
  myrfCompact,
};

// The SQL data access characteristic of a stored routine.
enum TMyProcSQLDataAccess : int {
  mypsdaUnknown,
  mypsdaContainsSQL,
  mypsdaNoSQL,
  mypsdaReadsSQLData,
  mypsdaModifiesSQLData,
};

enum TMyTableOptionKind : int {
  mytokCheckSum,
  mytokDelayKeyWrite,
  mytokPackKeys,
  mytokAutoIncrement,
  mytokAvgRowLength,
  mytokMinRows,
  mytokMaxRows,
  mytokUnion,
  mytokPassword,
  mytokRowFormat,
  mytokRaidType,
  mytokCharsetCollation,
};

// Referential action of a foreign key.
enum TMyFKAction : int {
  myfkaRestrict,
  myfkaNoAction,
  myfkaCascade,
  myfkaSetNull,
  myfkaSetDefault,
};

// A set of referential actions: bit n for action n.
using TMyFKActions = std::uint8_t;
constexpr TMyFKActions MyFKActionBit(TMyFKAction action) {
  return static_cast<TMyFKActions>(1u << action);
}

// The foreign key rule a set of allowed actions is asked for.
constexpr int kMyFKRuleDelete = 0;
constexpr int kMyFKRuleUpdate = 1;

// Privilege set: bit 0 SELECT ... bit 26 EVENT, bit 27 TRIGGER (see GetMyPrivilegesText).
using TMyPrivileges = std::uint32_t;
constexpr TMyPrivileges kMyPrivGrantOption = 1u << 10;
constexpr TMyPrivileges kMyPrivExecute = 1u << 18;
constexpr TMyPrivileges kMyPrivAlterRoutine = 1u << 24;
constexpr TMyPrivileges kMyPrivTrigger = 1u << 27;
// From this version on a server knows privileges that a TMyPrivileges set cannot hold.
constexpr int kMyPrivilegesBeyondSetFrom = 50500;

// The option values of a table that the option clauses print.
struct TMyTableOptionValues {
  bool CheckSum = false;
  bool DelayKeyWrite = false;
  bool PackKeys = false;
  std::int32_t AutoIncrement = 0;
  std::int32_t AvgRowLength = 0;
  std::int32_t MinRows = 0;
  std::int32_t MaxRows = 0;
  std::string Union;
  std::string Password;
  TMyRowFormat RowFormat = myrfDefault;
  std::string Collation;
};

// ---------------------------------------------------------------------------------------------
// Storage engines

// Any name it does not know (MyISAM among them, and the empty text) gives myttMyISAM.
TMyTableType GetMyTableType(const std::string& name);
std::string GetMyTableTypeName(TMyTableType type);

// ---------------------------------------------------------------------------------------------
// Column types

// The type whose keyword the text begins with (case-insensitive); myftUnknown otherwise.
TMyFieldType GetMyFieldType(const std::string& text);
// The type keyword; "UNKNOWN" for values outside the enumeration's named types.
std::string GetMyFieldTypeName(TMyFieldType type);
// The full type text: NAME(size,scale), NAME(size), NAME(values) or NAME. `values` is the
// quoted item list of an ENUM or SET without its enclosing parentheses (a single enclosing
// pair is tolerated). A well-formed list is printed exactly as given; anything else is
// re-quoted item by item, so that no value can end its quote early.
std::string GetMyFieldTypeText(int version, TMyFieldType type, std::int32_t size,
                               const std::string& values, std::int32_t scale);
// For an ENUM or SET type text the value list from its opening parenthesis to the matching
// closing one (quotes respected; to the end when it has none); the empty text otherwise.
std::string GetMyEnumValues(const std::string& text);

struct TMySizeScale {
  std::int32_t size = 0;
  std::int32_t scale = 0;
  bool has_parenthesis = false;
};
// The size and scale in a type text: decimal(10, 2) unsigned gives 10 and 2.
TMySizeScale ParseMySizeScale(const std::string& text);

// The values of an ENUM or SET value list (with or without its enclosing parentheses),
// unquoted: doubled quotes and backslash escapes are resolved. Best effort on broken lists.
std::vector<std::string> ParseMyEnumValueList(const std::string& text);
// One value as an SQL string literal in the server's own form: quotes and backslashes doubled.
std::string QuoteMyEnumValue(const std::string& value);
// The values quoted and joined by commas, without enclosing parentheses.
std::string MyEnumValueListText(const std::vector<std::string>& values);

bool MyTypeHasScale(TMyFieldType type);
bool MyTypeHasLength(TMyFieldType type, int version);
bool MyTypeHasValues(TMyFieldType type);
bool MyTypeCanBeUnsigned(TMyFieldType type, int version);
bool MyTypeIsNumeric(TMyFieldType type);
bool MyTypeHasOptionalSize(TMyFieldType type, int version);
bool MyTypeIsString(TMyFieldType type);
bool MyTypeAllowsBinary(TMyFieldType type);
bool MyTypeHasCollation(TMyFieldType type);
bool MyTypeAllowsAscii(TMyFieldType type);
bool MyTypeAllowsUnicode(TMyFieldType type);

// The bytes of the text as one big-endian unsigned number (the last eight bytes count).
std::uint64_t MyBytesToInt64(const std::string& text);

// ---------------------------------------------------------------------------------------------
// Row formats and table options

std::string GetMyRowFormatName(TMyRowFormat format);
TMyRowFormat GetMyRowFormat(const std::string& text);

// The option's clause text; empty for kinds without a clause.
std::string GetMyTableOptionText(const TMyTableOptionValues& options, TMyTableOptionKind kind);
// The clause text when a server of this version knows the clause; empty without a server
// (version 0) and for clauses the server does not know.
std::string GetMyTableOptionTextIfSupported(const TMyTableOptionValues& options,
                                            TMyTableOptionKind kind, int version);
// One option value out of a server's option text (Create_options of SHOW TABLE STATUS or a
// CREATE TABLE text); empty when the option is not there.
std::string ParseMyTableOption(const std::string& text, TMyTableOptionKind kind);

// ---------------------------------------------------------------------------------------------
// Referential actions

std::string GetMyFKActionName(TMyFKAction action);
TMyFKAction GetMyFKAction(const std::string& text);
// The actions a server of this version offers for the rule (kMyFKRuleDelete/Update).
TMyFKActions GetMyFKAllowedActions(int rule, int version);

// ---------------------------------------------------------------------------------------------
// Triggers (timing 0 after, 1 before; event 0 insert, 1 update, 2 delete)

std::string GetTriggerTypeAsString(int type);
int GetTriggerTypeBySysValue(const std::string& text);
std::string GetTriggerEventAsString(int event);
int GetTriggerEventBySysValue(const std::string& text);

// ---------------------------------------------------------------------------------------------
// Event intervals: 1 YEAR to 15 MINUTE_SECOND, 0 none

std::string GetEventIntervalAsString(int interval);
int GetEventIntervalByString(const std::string& text);

// ---------------------------------------------------------------------------------------------
// Stored routines

std::string GetMySQLDataAccessName(TMyProcSQLDataAccess access);
// Reads the routine table's form with underscores (READS_SQL_DATA) and information_schema's
// with blanks (READS SQL DATA), in any letter case; anything else is mypsdaUnknown.
TMyProcSQLDataAccess GetMySQLDataAccess(const std::string& text);

// ---------------------------------------------------------------------------------------------
// Privileges

// Every privilege a server of this version knows, without GRANT OPTION (for servers from
// kMyPrivilegesBeyondSetFrom on: every one this set can hold).
TMyPrivileges MyFullPrivileges(int version);

// The privilege list of a GRANT or REVOKE statement: "USAGE", "ALL PRIVILEGES" or the
// keywords, each with the column list in parentheses where one is given and the privilege
// takes one. ALL PRIVILEGES only for the server's full set (never for a server that knows
// privileges outside the set); USAGE for an empty set, GRANT OPTION alone, or a set of which
// the server knows none. columns is put in as given: the caller quotes the names.
// Version 0 (no server) lists every keyword of the set and never writes ALL PRIVILEGES.
std::string GetMyPrivilegesText(TMyPrivileges privileges, int version, const std::string& columns);

}  // namespace dv
