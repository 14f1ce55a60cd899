// The all-types table the dataset tests read and write: a column of every type the server has,
// with four rows of values (minimums and zeros, maximums, awkward values, NULL).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tests/dataaccess/server_session.h"

namespace dv::test {

// Builds the SQL for a table that covers the column types, and fills it. The column list is plain
// data that two functions turn into text: one joins names and types into the body of a CREATE
// TABLE, the other writes one INSERT per row. The INSERTs name no columns, so the table must have
// been created from the same list in the same order. Creating the table is left to the caller, and
// has to come before the rows are inserted.
struct TypeColumn {
  // Goes into the definition unquoted, so it must be a plain identifier that is no reserved word,
  // and not id, which the key uses.
  std::string name;
  // Whatever follows the name in CREATE TABLE. The TIMESTAMP column spells out NULL because a
  // server may otherwise make such a column NOT NULL.
  std::string definition;
  // Raw SQL, with any quotes included, so expressions such as REPEAT(...) work too. Four entries
  // are required: they are read by index without a check.
  std::vector<std::string> values;  // one SQL value per row (rows 1 to 4)
};

// "@all_bytes" in a value stands for the 256 byte values in order.
inline std::vector<TypeColumn> AllTypeColumns() {
  // Non-ASCII characters are UTF-8 bytes even for the latin1 columns, where the server converts
  // them. Backslashes are escaped twice, for C++ and for SQL: '\\n' here reaches the server as \n
  // and is stored as a line feed.
  return {
      {"ti", "TINYINT", {"-128", "127", "0", "NULL"}},
      {"tiu", "TINYINT UNSIGNED", {"0", "255", "1", "NULL"}},
      {"si", "SMALLINT", {"-32768", "32767", "-1", "NULL"}},
      {"siu", "SMALLINT UNSIGNED", {"0", "65535", "7", "NULL"}},
      {"mi", "MEDIUMINT", {"-8388608", "8388607", "5", "NULL"}},
      {"miu", "MEDIUMINT UNSIGNED", {"0", "16777215", "9", "NULL"}},
      {"i", "INT", {"-2147483648", "2147483647", "-7", "NULL"}},
      {"iu", "INT UNSIGNED", {"0", "4294967295", "2147483648", "NULL"}},
      {"bi", "BIGINT", {"-9223372036854775808", "9223372036854775807", "-1", "NULL"}},
      {"biu", "BIGINT UNSIGNED", {"0", "18446744073709551615", "9223372036854775808", "NULL"}},
      {"dec65",
       "DECIMAL(65,30)",
       {"'-99999999999999999999999999999999999.999999999999999999999999999999'",
        "'99999999999999999999999999999999999.999999999999999999999999999999'",
        "'0.000000000000000000000000000001'", "NULL"}},
      {"dec0", "DECIMAL(20,0)", {"'-99999999999999999999'", "'99999999999999999999'", "0", "NULL"}},
      {"f", "FLOAT", {"-3.25", "3.40282e38", "0.1", "NULL"}},
      {"d",
       "DOUBLE",
       {"-1.7976931348623157e308", "1.7976931348623157e308", "0.1e0 + 0.2e0", "NULL"}},
      {"b1", "BIT(1)", {"b'0'", "b'1'", "b'1'", "NULL"}},
      {"b16", "BIT(16)", {"0", "x'0102'", "x'FFFF'", "NULL"}},
      {"b64", "BIT(64)", {"0", "18446744073709551615", "9223372036854775808", "NULL"}},
      {"dt", "DATE", {"'0000-00-00'", "'9999-12-31'", "'2020-05-00'", "NULL"}},
      {"dtb", "DATE", {"'1899-12-30'", "'1899-12-29'", "'2020-00-15'", "NULL"}},
      {"dtm",
       "DATETIME(6)",
       {"'0000-00-00 00:00:00'", "'9999-12-31 23:59:59.999999'", "'1899-12-30 00:00:00.000001'",
        "NULL"}},
      {"ts",
       "TIMESTAMP(6) NULL",
       {"'0000-00-00 00:00:00'", "'2037-12-31 23:59:59.999999'", "'2001-02-03 04:05:06.5'",
        "NULL"}},
      {"tm", "TIME(6)", {"'-838:59:59'", "'838:59:59'", "'-00:00:00.000001'", "NULL"}},
      {"tm0", "TIME", {"'00:00:00'", "'100:00:01'", "'-1:00:00'", "NULL"}},
      {"y", "YEAR", {"0", "2155", "1901", "NULL"}},
      {"cl",
       "CHAR(10) CHARACTER SET latin1",
       {"''", "'\xC3\xA9\xC3\xBF\xE2\x82\xAC xyz'", "'a'", "NULL"}},
      {"vl",
       "VARCHAR(20) CHARACTER SET latin1",
       {"''", "'caf\xC3\xA9 \xC2\xA3'", "' trailing  '", "NULL"}},
      {"tl",
       "TEXT CHARACTER SET latin1",
       {"''", "'\xC3\x9F\xC3\xA4\xC3\xB6\xC3\xBC'", "'x'", "NULL"}},
      {"cu",
       "CHAR(10) CHARACTER SET utf8mb4",
       {"''", "'\xF0\x9F\x98\x80\xE4\xB8\xAD'", "'z'", "NULL"}},
      {"vu",
       "VARCHAR(20) CHARACTER SET utf8mb4",
       {"''", "'\xF0\x9F\x92\xA9 \xCE\xA9 \\\\ '' \"'", "'tab\\there'", "NULL"}},
      {"tu",
       "MEDIUMTEXT CHARACTER SET utf8mb4",
       {"''", "REPEAT('\xF0\x9F\x98\x80\xC3\xA9', 5000)", "'line\\nbreak'", "NULL"}},
      {"bn", "BINARY(4)", {"x'00000000'", "x'FF00FE01'", "x'41'", "NULL"}},
      {"vb", "VARBINARY(300)", {"x''", "@all_bytes", "x'C3A9'", "NULL"}},
      {"bl", "BLOB", {"x''", "@all_bytes", "x'00'", "NULL"}},
      {"lb", "LONGBLOB", {"x''", "REPEAT(@all_bytes, 300)", "x'FF'", "NULL"}},
      {"en",
       "ENUM('a','b,c','\xC3\xBF\xC3\xA9 long member')",
       {"'a'", "'\xC3\xBF\xC3\xA9 long member'", "'b,c'", "NULL"}},
      {"st", "SET('x','yy','zzz')", {"''", "'x,yy,zzz'", "'zzz'", "NULL"}},
      {"js", "JSON", {"'[]'", "'{\"k\": \"\xF0\x9F\x98\x80\"}'", "'1'", "NULL"}},
      {"uu",
       "UUID",
       {"'00000000-0000-0000-0000-000000000000'", "'ffffffff-ffff-ffff-ffff-ffffffffffff'",
        "'123e4567-e89b-12d3-a456-426614174000'", "NULL"}},
      {"i4", "INET4", {"'0.0.0.0'", "'255.255.255.255'", "'10.1.2.3'", "NULL"}},
      {"i6",
       "INET6",
       {"'::'", "'ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff'", "'::ffff:1.2.3.4'", "NULL"}},
      {"pt", "POINT", {"POINT(0, 0)", "POINT(1.5, -2.25)", "POINT(1e300, -1e-300)", "NULL"}},
  };
}

// text with every occurrence of from replaced by to.
inline std::string Replace(std::string text, const std::string& from, const std::string& to) {
  // The search resumes behind the inserted text, so a replacement that contains the searched text
  // is not replaced again: "aa" with a to "ba" becomes "baa", then "baba", and ends. The searched
  // text must not be empty, as it would be found at every position without end.
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The definition of a table with an INT primary key id and the columns.
inline std::string AllTypesDefinition(const std::vector<TypeColumn>& columns) {
  // The key comes first because the INSERTs give the row number as their first value.
  std::string definition = "id INT PRIMARY KEY";
  for (const TypeColumn& c : columns) definition += ", " + c.name + " " + c.definition;
  return definition;
}

// Inserts the columns' four rows (ids 1 to 4) into the table. The session's sql_mode becomes ''
// first: the rows hold zero dates.
inline void InsertAllTypeRows(ServerSession& session, const std::string& table,
                              const std::vector<TypeColumn>& columns) {
  // A hex literal carries NUL, quotes and backslashes without any escaping.
  std::string all_bytes = "x'";
  // The counter is an int because an unsigned char would wrap at 255 and never reach 256.
  for (int b = 0; b < 256; ++b) all_bytes += Hex(std::string(1, static_cast<char>(b)));
  all_bytes += "'";
  // This outlasts the function. It also keeps backslash escapes working, and turns strict mode
  // off, so an out-of-range value would be adjusted with a warning instead of failing.
  session.Exec("SET SESSION sql_mode = ''");
  for (std::size_t row = 0; row < 4; ++row) {
    std::string insert = "INSERT INTO " + Q(table) + " VALUES (" + std::to_string(row + 1);
    // Left in place, the marker would be read by the server as an unset user variable, which is
    // NULL and no error. Inside REPEAT(@all_bytes, 300) it yields 76,800 bytes, more than a BLOB's
    // 65,535.
    for (const TypeColumn& c : columns)
      insert += ", " + Replace(c.values[row], "@all_bytes", all_bytes);
    session.Exec(insert + ")");
  }
}

}  // namespace dv::test
