// Value literals against the suite's private MariaDB server: for a value of every column type,
// read through the client interface into a field, the literal FieldToSqlValue writes must find
// exactly that row again and, written into a column of the same type, give the identical value
// back, with the session running with and without NO_BACKSLASH_ESCAPES; and every writer of
// text literals gives the awkward texts back from SELECT in the modes it writes for.
#include <gtest/gtest.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dataaccess/client/mysql_client_api.h"
#include "dataaccess/sql/mysql_literals.h"
#include "dataaccess/sql/sql_scanner.h"
#include "dataaccess/sql/sql_string_literal.h"
#include "dataaccess/sql/sql_value_texts.h"
#include "platform/field.h"
#include "platform/text_conv.h"
#include "platform/variant.h"
#include "tests/dataaccess/awkward_texts.h"
#include "tests/support/test_server.h"

namespace dv {
namespace {

using namespace myapi;

// The character set number MySQL reports for columns without a text character set. BLOB and TEXT,
// BINARY and CHAR share their type codes, so this number is what tells bytes from text. Numeric
// and temporal columns can carry it too, which is why MakeField consults it for text and blob
// types alone.
constexpr unsigned int kBinaryCharset = 63;

// ---- Reading rows into fields ---------------------------------------------------------------

template <typename T>
T ParseNumber(std::string_view text) {
  // Starts at zero because from_chars leaves the value untouched when it finds no number, so a
  // failed parse gives a reported failure and 0 rather than an undefined value.
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Comparing end with the end of the text also rejects trailing characters: "12x" parses as 12
  // but stops early. This is an EXPECT because the ASSERT macros need a function returning void.
  EXPECT_TRUE(error == std::errc() && end == text.data() + text.size()) << text;
  return value;
}

// A field for one column value as the datasets hold it: integers as 32/64-bit (BIGINT UNSIGNED
// and BIT as unsigned 64-bit), DOUBLE as read, FLOAT widened from single precision, DECIMAL and
// temporal values as the server's text, binary strings as bytes, texts as UTF-16 (the
// connection sends UTF-8).
TField MakeField(const MYSQL_FIELD& column, const std::optional<std::string>& data) {
  // Needed for BIGINT alone. The 32-bit value holds the smaller types even when unsigned
  // (MEDIUMINT UNSIGNED ends at 16777215), and INT is parsed as 64-bit, which covers 4294967295.
  const bool is_unsigned = (column.flags & UNSIGNED_FLAG) != 0;
  const bool binary = column.charsetnr == kBinaryCharset;
  TFieldType type = ftString;
  // The field type is chosen before the value is looked at, so that a NULL also arrives in a field
  // of its column's type.
  switch (column.type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_YEAR:
      type = ftInteger;
      break;
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_BIT:
      type = ftLargeint;
      break;
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
      type = ftFloat;
      break;
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
      type = ftBCD;
      break;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
      type = ftDate;
      break;
    case MYSQL_TYPE_TIME:
      type = ftTime;
      break;
    case MYSQL_TYPE_DATETIME:
      type = ftDateTime;
      break;
    case MYSQL_TYPE_TIMESTAMP:
      type = ftTimeStamp;
      break;
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_JSON:
      type = binary ? ftBlob : ftMemo;
      break;
    default:  // CHAR, VARCHAR, BINARY, VARBINARY, ENUM, SET
      type = binary ? ftVarBytes : ftWideString;
  }
  TField field(column.name, type);
  if (!data) {
    field.SetValue(TVariant::Null());
    return field;
  }
  // From here on the value is present; the second switch must parse it into something that suits
  // the field type chosen by the first.
  const std::string& text = *data;
  switch (column.type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_YEAR:
      field.SetValue(ParseNumber<std::int32_t>(text));
      break;
    case MYSQL_TYPE_LONG:
      field.SetValue(ParseNumber<std::int64_t>(text));
      break;
    case MYSQL_TYPE_LONGLONG:
      if (is_unsigned)
        field.SetValue(ParseNumber<std::uint64_t>(text));
      else
        field.SetValue(ParseNumber<std::int64_t>(text));
      break;
    case MYSQL_TYPE_BIT: {  // big-endian bytes
      std::uint64_t value = 0;
      // Shifts in one byte at a time: the bytes 01 02 give (1 << 8) | 2 = 258. The cast to
      // unsigned char matters, because a negative char such as 0xFF would be sign-extended and set
      // all the higher bits.
      for (const char c : text) value = (value << 8) | static_cast<unsigned char>(c);
      field.SetValue(value);
      break;
    }
    case MYSQL_TYPE_FLOAT:
      // Parsing as float first gives the value a FLOAT column holds: "0.1" becomes
      // 0.10000000149011612 once widened. Parsing straight to double would give a 0.1 that the
      // column does not contain.
      field.SetValue(static_cast<double>(ParseNumber<float>(text)));
      break;
    case MYSQL_TYPE_DOUBLE:
      field.SetValue(ParseNumber<double>(text));
      break;
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
    case MYSQL_TYPE_TIME:
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP:
      // Kept as text because a double can't hold the 65 digits of the DECIMAL cases, and values
      // such as '0000-00-00' or '2020-05-00' are no calendar dates.
      field.SetValue(text);
      break;
    default:
      if (binary)
        field.SetValue(TVariant::FromBytes(text));
      else
        field.SetValue(Utf8ToUtf16(text));
  }
  return field;
}

// ---- Writing test values independently of the session's escaping -----------------------------

std::string LiteralHex(std::string_view bytes) {
  std::string hex;
  // The cast keeps bytes from 128 up in the range 0 to 255 where char is signed.
  for (const char c : bytes) hex += ByteToHex(static_cast<std::uint8_t>(c));
  return hex;
}
// Bytes, as a hexadecimal string literal.
std::string Bytes(std::string_view bytes) {
  // Between the quotes stand hexadecimal digits and nothing else, so the literal means the same
  // with and without NO_BACKSLASH_ESCAPES. That lets the tests store a value without relying on
  // the escaping they examine. Empty input gives X'', the empty string.
  return "X'" + LiteralHex(bytes) + "'";
}
// UTF-8 text, converted to the column's character set on assignment.
std::string Text(std::string_view utf8) {
  // A hexadecimal literal is a binary string. Assigned directly to a latin1 column, the two UTF-8
  // bytes of é would be stored as two characters; naming the character set first makes the server
  // convert them to one.
  return "CONVERT(" + Bytes(utf8) + " USING utf8mb4)";
}

// The bytes 0 to 255 in order, repeated: 4 rounds give 1024 bytes, 64 give 16384. NUL, both quotes
// and the backslash are thus in each round.
std::string AllBytes(int repeat = 1) {
  std::string bytes;
  for (int r = 0; r < repeat; ++r)
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  return bytes;
}

// Three letters, the 32 characters below the space and DEL make 36 characters, which still fit the
// CHAR(40) columns.
std::string ControlCharacters() {
  std::string text = "ctl";
  for (int i = 0; i < 32; ++i) text.push_back(static_cast<char>(i));
  text.push_back(127);
  return text;
}

// Texts every character set can hold; no two equal under a case-insensitive collation.
std::vector<std::string> CommonTexts() {
  // Texts with a NUL pass their length explicitly, since a std::string built from the bare literal
  // would end at the NUL. None ends in a space, which a CHAR column would strip on reading. The
  // last entry is the SQL word NULL, not a text, so it bypasses Text().
  return {Text("plain"),
          Text("it's"),
          Text("quote\"d"),
          Text("back\\slash"),
          Text("ends with \\"),
          Text("\\'"),
          Text("'\\"),
          Text("\\\\'' \"\""),
          Text("%_\\%\\_"),
          Text(std::string("nul\0inside", 10)),
          Text(std::string("nul at end\0", 11)),
          Text("line\r\nfeed\n\r"),
          Text("tab\tbs\bsub\x1A"),
          Text(ControlCharacters()),
          Text("\xC3\xA9t\xC3\xA9 \xC3\xBC"),  // été ü
          Text(""),
          "NULL"};
}

// Adds texts that latin1 columns can't hold, so it is applied to the utf8mb4 cases alone. The
// parameter is a copy; the caller's list stays as it is.
std::vector<std::string> WithUnicode(std::vector<std::string> values) {
  values.push_back(Text("a \xF0\x9F\x98\x80 4-byte"));             // U+1F600
  values.push_back(Text("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"));  // 日本語
  values.push_back(Text("\xE2\x82\xAC \xE2\x9C\x93"));             // € ✓
  return values;
}

// One column type to test. The name goes into the table name, so it must consist of characters
// allowed in an unquoted identifier.
struct TypeCase {
  std::string name;
  std::string column;  // the column definition
  // SQL expressions, pasted unchanged into the INSERT: dates bring their own quotes, and "0.1e0 +
  // 0.2e0" is computed by the server. Within one type no two may compare equal, and NULL may occur
  // once, because each row's literal has to find exactly one row.
  std::vector<std::string> values;
  // How a column's value is read ("@" stands for the column); FLOAT through DOUBLE, since the
  // text protocol sends FLOAT with six significant digits only.
  std::string read = "@";
};

// A new entry must be stored without a warning under both sql_modes, and its values must obey the
// rule for TypeCase's values. The test loop needs no change for it.
std::vector<TypeCase> TypeCases() {
  // Some cases depend on details. TIMESTAMP is declared NULL DEFAULT NULL, since otherwise the
  // server may turn NULL into the current time and update the column by itself. BINARY(8) pads
  // shorter values with NUL bytes, so they come back eight bytes long. "A" and "a" can share a
  // column only under utf8mb4_bin; a case-insensitive collation would match both with either
  // literal.
  std::vector<TypeCase> cases = {
      {"tinyint", "TINYINT", {"-128", "0", "127", "NULL"}},
      {"tinyint_unsigned", "TINYINT UNSIGNED", {"0", "255"}},
      {"smallint", "SMALLINT", {"-32768", "32767"}},
      {"smallint_unsigned", "SMALLINT UNSIGNED", {"65535"}},
      {"mediumint", "MEDIUMINT", {"-8388608", "8388607"}},
      {"mediumint_unsigned", "MEDIUMINT UNSIGNED", {"16777215"}},
      {"int", "INT", {"-2147483648", "2147483647", "NULL"}},
      {"int_unsigned", "INT UNSIGNED", {"0", "4294967295"}},
      {"bigint", "BIGINT", {"-9223372036854775808", "9223372036854775807", "-1"}},
      {"bigint_unsigned",
       "BIGINT UNSIGNED",
       {"0", "9223372036854775808", "18446744073709551615", "NULL"}},
      {"decimal",
       "DECIMAL(65,30)",
       {"-12345678901234567890123456789012345.123456789012345678901234567890",
        "99999999999999999999999999999999999.999999999999999999999999999999",
        "0.000000000000000000000000000001", "0", "-0.5", "NULL"}},
      {"decimal_integer", "DECIMAL(20,0)", {"99999999999999999999", "-1"}},
      {"float",
       "FLOAT",
       {"0.1", "-3.25", "3.4028234663852886e38", "-1.17549435e-38", "1.4e-45", "16777216",
        "3.14159274", "0.3", "NULL"},
       "CAST(@ AS DOUBLE)"},
      {"double",
       "DOUBLE",
       {"0.1e0 + 0.2e0", "1e308", "-1.7976931348623157e308", "5e-324", "2.2250738585072014e-308",
        "-0e0", "0.1", "123456789012345680000e0", "1e-7", "9007199254740993", "NULL"}},
      {"bit1", "BIT(1)", {"b'0'", "b'1'", "NULL"}},
      {"bit64", "BIT(64)", {"0", "5", "9223372036854775808", "18446744073709551615"}},
      {"date",
       "DATE",
       {"'0000-00-00'", "'2020-05-00'", "'2020-00-00'", "'1000-01-01'", "'9999-12-31'",
        "'2024-02-29'", "NULL"}},
      {"datetime",
       "DATETIME(6)",
       {"'0000-00-00 00:00:00'", "'2020-01-02 03:04:05.123456'", "'9999-12-31 23:59:59.999999'",
        "'1000-01-01 00:00:00.000001'", "'2020-05-00 12:00:00'", "'2020-01-02 00:00:00'", "NULL"}},
      {"timestamp",
       "TIMESTAMP(6) NULL DEFAULT NULL",
       {"'0000-00-00 00:00:00'", "'1970-01-01 00:00:01'", "'2038-01-19 03:14:07.999999'",
        "'2020-02-29 12:34:56.5'", "NULL"}},
      {"time",
       "TIME(6)",
       {"'838:59:59'", "'-838:59:59'", "'-12:30:00.5'", "'00:00:00'", "'23:59:59.999999'",
        "'-00:00:00.000001'", "'100:00:00'", "NULL"}},
      {"year", "YEAR", {"0", "1901", "2000", "2155", "NULL"}},
      {"char_latin1", "CHAR(40) CHARACTER SET latin1", CommonTexts()},
      {"varchar_latin1", "VARCHAR(100) CHARACTER SET latin1", CommonTexts()},
      {"text_latin1", "TEXT CHARACTER SET latin1", CommonTexts()},
      {"char_utf8mb4", "CHAR(40) CHARACTER SET utf8mb4", WithUnicode(CommonTexts())},
      {"varchar_utf8mb4", "VARCHAR(100) CHARACTER SET utf8mb4", WithUnicode(CommonTexts())},
      {"text_utf8mb4", "LONGTEXT CHARACTER SET utf8mb4", WithUnicode(CommonTexts())},
      {"varchar_utf8mb4_bin",
       "VARCHAR(100) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin",
       {Text("\xF0\x9F\x98\x80"), Text("\xF0\x9D\x84\x9E"), Text("A"), Text("a")}},
      {"binary",
       "BINARY(8)",
       {Bytes(std::string("\x00\x01\x02\x7F\x80\xFF\x5C\x27", 8)), Bytes(std::string(1, '\0')),
        Bytes("\\"), Bytes("'"), Bytes("\""), "NULL"}},
      {"varbinary",
       "VARBINARY(300)",
       {Bytes(AllBytes()), "''", Bytes(std::string(1, '\0')), Bytes("'"), Bytes("\\"), Bytes("\""),
        Bytes("\r\n\x1A"), Bytes("a "), Bytes("a"), "NULL"}},
      {"blob",
       "BLOB",
       {Bytes(AllBytes(4)), "''", Bytes("\\'\\"), Bytes(std::string("\0\0", 2)), "NULL"}},
      {"longblob", "LONGBLOB", {Bytes(AllBytes(64)), Bytes("\xFF")}},
      {"enum",
       "ENUM('a','b c','it''s','x\"y','\xC3\xBC','\xF0\x9F\x98\x80') CHARACTER SET utf8mb4",
       {Text("a"), Text("b c"), Text("it's"), Text("x\"y"), Text("\xC3\xBC"),
        Text("\xF0\x9F\x98\x80"), "NULL"}},
      {"set",
       "SET('x','y','z''q','w\"v') CHARACTER SET utf8mb4",
       {Text("x,y"), Text(""), Text("z'q,x"), Text("w\"v"), Text("x,y,z'q,w\"v"), "NULL"}},
      {"json",
       "JSON",
       {Text("{\"a\": \"b\\\"c\", \"n\": [1, 2.5, null]}"), Text("[]"), Text("\"\\u00e9 \\\\ x\""),
        Text("{\"k\": \"\xF0\x9F\x98\x80\\n\"}"), "NULL"}},
  };
  return cases;
}

std::string Replace(std::string text, std::string_view placeholder, std::string_view by) {
  // The search resumes behind the inserted text, so a replacement that contains the placeholder is
  // not replaced again. The placeholder must not be empty. "CAST(@ AS DOUBLE)" with "c_copy"
  // becomes "CAST(c_copy AS DOUBLE)".
  for (std::size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + by.size()))
    text.replace(at, placeholder.size(), by);
  return text;
}

// ---- The server session -----------------------------------------------------------------------

class Session {
 public:
  explicit Session(const std::string& sql_mode) {
    const test::TestServer& server = test::GetTestServer();
    if (!mysql_init(&handle_)) throw std::runtime_error("mysql_init failed");
    // Has to come before the connect call, which is when the option takes effect. With utf8mb4 the
    // server reads the literals as UTF-8 and returns texts as UTF-8, as MakeField expects.
    mysql_options(&handle_, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    if (!mysql_real_connect(&handle_, server.host.c_str(), server.user.c_str(),
                            server.password.c_str(), server.database.c_str(), server.port, nullptr,
                            0))
      throw std::runtime_error(std::string("connect: ") + mysql_error(&handle_));
    // Replaces whatever mode the server starts sessions with, so that no strict or zero-date
    // setting applies. The name is pasted between quotes without escaping, so it must not contain
    // one.
    Exec("SET SESSION sql_mode = '" + sql_mode + "'");
    // TIMESTAMP is limited in UTC. In a zone east of it '1970-01-01 00:00:01' would lie before the
    // range, in a zone west of it '2038-01-19 03:14:07.999999' would lie after it.
    Exec("SET SESSION time_zone = '+00:00'");
  }

  // Runs a statement (sent with its length: it may hold NUL); false with a test failure when
  // the server refuses it.
  bool Exec(const std::string& statement) {
    // Does not fetch a result set. A statement that returns rows must be followed by
    // mysql_store_result, as Select does, before the connection can take the next one.
    const bool ok = mysql_real_query(&handle_, statement.data(), statement.size()) == 0;
    EXPECT_TRUE(ok) << Printable(statement) << ": " << mysql_error(&handle_);
    return ok;
  }
  // The first value of a query's only row; nullopt (without a test failure) when the server
  // refuses the query.
  std::optional<std::string> TryScalar(const std::string& statement) {
    // Unlike Exec this records no failure, so a test can accept a refusal as an outcome. A NULL
    // value or an empty result also gives nullopt.
    if (mysql_real_query(&handle_, statement.data(), statement.size()) != 0) return std::nullopt;
    TMySqlResultHandle* result = mysql_store_result(&handle_);
    if (!result) return std::nullopt;
    std::optional<std::string> value;
    // Copies up to the first NUL, which suits the COUNT(*) and HEX() queries it is used for. The
    // copy must be made before the result is freed, because row points into it.
    if (MYSQL_ROW row = mysql_fetch_row(result); row && row[0]) value = row[0];
    mysql_free_result(result);
    return value;
  }
  // Runs a statement and ignores the answer (clean-up).
  void Quiet(const std::string& statement) {
    // For statements without a result set only, as nothing is fetched here.
    mysql_real_query(&handle_, statement.data(), statement.size());
  }
  // Refers to the statement sent last, so it must be read before WarningCount, which sends a
  // SELECT of its own. For an UPDATE it counts rows that were changed, not rows that matched.
  my_ulonglong AffectedRows() { return mysql_affected_rows(&handle_); }

  // The columns' name pointers lead into the strings of the same Result. Moving a Result keeps
  // them valid, since the vector's storage moves along; a copy would still point into the
  // original.
  struct Result {
    std::vector<MYSQL_FIELD> columns;  // names point into names
    std::vector<std::string> names;
    std::vector<std::vector<std::optional<std::string>>> rows;
  };
  Result Select(const std::string& statement) {
    Result out;
    // A refused query gives an empty Result; Exec has already recorded the failure. Callers notice
    // it by checking the number of rows.
    if (!Exec(statement)) return out;
    TMySqlResultHandle* result = mysql_store_result(&handle_);
    EXPECT_NE(result, nullptr) << mysql_error(&handle_);
    if (!result) return out;
    const unsigned int count = mysql_num_fields(result);
    MYSQL_FIELD* fields = mysql_fetch_fields(result);
    out.names.reserve(count);
    for (unsigned int i = 0; i < count; ++i) {
      // Copies the structure but not the texts it points to, which belong to the result and go
      // with it below.
      out.columns.push_back(fields[i]);
      out.names.push_back(fields[i].name);
    }
    // Done after the names are complete, so that no later growth of the vector can move a string
    // away from under its pointer. Of the copied pointers only name is redirected; the others must
    // not be followed once the result is freed.
    for (unsigned int i = 0; i < count; ++i) out.columns[i].name = out.names[i].data();
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
      // Lengths belong to the row fetched last and must be asked for anew for each row. They are
      // needed because values may contain NUL bytes.
      const unsigned long* lengths = mysql_fetch_lengths(result);
      std::vector<std::optional<std::string>> values;
      for (unsigned int i = 0; i < count; ++i)
        values.push_back(row[i] ? std::optional<std::string>(std::string(row[i], lengths[i]))
                                : std::nullopt);
      out.rows.push_back(std::move(values));
    }
    mysql_free_result(result);
    return out;
  }
  std::string Scalar(const std::string& statement) {
    const Result result = Select(statement);
    // "NULL" stands for a NULL value, for a refused query and for any number of rows other than
    // one. An empty string comes back as "", which the check of an empty sql_mode relies on.
    if (result.rows.size() != 1 || result.rows[0].empty() || !result.rows[0][0]) return "NULL";
    return *result.rows[0][0];
  }
  // Gives the count for the statement sent just before, so it has to be called before another
  // statement goes out.
  int WarningCount() { return std::stoi(Scalar("SELECT @@warning_count")); }

  static std::string Printable(std::string_view text) {
    std::string out;
    for (const char c : text) {
      const auto byte = static_cast<unsigned char>(c);
      // Makes control characters visible: "a\n" becomes "a<0A>". Bytes above 127 pass unchanged,
      // so UTF-8 text stays readable.
      if (byte < 32 || byte == 127)
        out += "<" + ByteToHex(byte) + ">";
      else
        out.push_back(c);
    }
    // Keeps failure messages short: the literal for the 16384-byte blob alone has more than 32000
    // characters.
    return out.size() > 400 ? out.substr(0, 400) + "..." : out;
  }

 private:
  TMySqlHandle handle_;
};

std::string UniqueTableName(const std::string& name, bool no_backslash_escapes) {
  // The process id keeps test programs running side by side apart, and the suffix separates the
  // two modes, as in "dv_lit_1234_bit1_nbe".
  return "dv_lit_" + std::to_string(getpid()) + "_" + name + (no_backslash_escapes ? "_nbe" : "");
}

// A test table, dropped when the scope ends, also after a failed assertion.
class ScopedTable {
 public:
  ScopedTable(Session& session, std::string name) : session_(session), name_(std::move(name)) {
    // Clears away a table of the same name left by a run that ended early. The table itself is
    // created by the test.
    session_.Quiet("DROP TABLE IF EXISTS " + name_);
  }
  ~ScopedTable() { session_.Quiet("DROP TABLE IF EXISTS " + name_); }
  const std::string& Name() const { return name_; }

 private:
  // Used by the destructor, so the session must be declared before the table and outlive it.
  Session& session_;
  std::string name_;
};

// ---- Round trip ---------------------------------------------------------------------------------

// Param: whether the session runs with NO_BACKSLASH_ESCAPES (sql_mode '' otherwise; neither
// forbids zero dates).
class LiteralRoundTrip : public ::testing::TestWithParam<bool> {
 protected:
  bool NoBackslashEscapes() const { return GetParam(); }
  std::string SqlMode() const { return NoBackslashEscapes() ? "NO_BACKSLASH_ESCAPES" : ""; }
};

TEST_P(LiteralRoundTrip, EveryColumnTypeFindsItsRowAndStoresTheSameValue) {
  Session session(SqlMode());
  // Confirms that the server took the mode; otherwise the literals would be written for one mode
  // and read in another.
  ASSERT_EQ(session.Scalar("SELECT @@SESSION.sql_mode"), SqlMode());
  for (const TypeCase& type : TypeCases()) {
    SCOPED_TRACE(type.name + " " + type.column);
    const ScopedTable scoped(session, UniqueTableName(type.name, NoBackslashEscapes()));
    const std::string& table = scoped.Name();
    // marker counts how often a row was found by a literal, and c_copy receives the literal's
    // value. Both start out empty of results: marker at 0, c_copy at NULL.
    ASSERT_TRUE(session.Exec("CREATE TABLE " + table +
                             " (id INT PRIMARY KEY, marker INT NOT NULL DEFAULT 0, c " +
                             type.column + ", c_copy " + type.column + ") ENGINE=InnoDB"));
    for (std::size_t i = 0; i < type.values.size(); ++i) {
      // The id is the value's index in the list, so reading ordered by id gives the rows in the
      // order of the list.
      session.Exec("INSERT INTO " + table + " (id, c) VALUES (" + std::to_string(i) + ", " +
                   type.values[i] + ")");
      // Without strict mode the server adjusts a value that doesn't fit and merely warns. A
      // warning here means the test value itself was not stored as written.
      EXPECT_EQ(session.WarningCount(), 0) << type.values[i];
    }

    const std::string read_c = Replace(type.read, "@", "c");
    const std::string read_copy = Replace(type.read, "@", "c_copy");
    const Session::Result rows =
        session.Select("SELECT id, " + read_c + " AS c FROM " + table + " ORDER BY id");
    // Stops when rows are missing, before the loop relies on them. The ids are primary keys and so
    // never NULL, which permits *row[0].
    ASSERT_EQ(rows.rows.size(), type.values.size());
    for (const auto& row : rows.rows) {
      const std::string id = *row[0];
      const TField field = MakeField(rows.columns[1], row[1]);
      if (type.name == "float" && !field.IsNull()) {
        const double value = field.AsFloat();
        // Narrowing to float and widening again changes nothing if the value came from a FLOAT
        // column. If the server had sent six digits, 0.1 would arrive as the double 0.1 and fail
        // here.
        EXPECT_EQ(static_cast<double>(static_cast<float>(value)), value);  // a float32 value
      }
      const std::string literal = Utf16ToUtf8(FieldToSqlValue(field, NoBackslashEscapes()));
      SCOPED_TRACE("row " + id + " literal " + Session::Printable(literal));
      // In SQL "c = NULL" is never true, so a NULL row is found with <=> instead. A text that
      // reads NULL can't be mistaken for it, as its literal has quotes.
      const std::string compare = literal == "NULL" ? " <=> " : " = ";
      ASSERT_TRUE(
          session.Exec("UPDATE " + table + " SET marker = marker + 1 WHERE c" + compare + literal));
      // The UPDATE adds 1 to marker, so a matched row is always a changed one and the count equals
      // the number of matches.
      EXPECT_EQ(session.AffectedRows(), 1u);
      // A warning would show that the server had to convert or cut the literal in order to compare
      // it.
      EXPECT_EQ(session.WarningCount(), 0);
      ASSERT_TRUE(
          session.Exec("UPDATE " + table + " SET c_copy = " + literal + " WHERE id = " + id));
      EXPECT_EQ(session.WarningCount(), 0);
    }

    // Each row was found once, by its own literal, and the copy is the value itself.
    const Session::Result check =
        session.Select("SELECT id, marker, c <=> c_copy, " + read_c + ", " + read_copy + " FROM " +
                       table + " ORDER BY id");
    ASSERT_EQ(check.rows.size(), type.values.size());
    for (const auto& row : check.rows) {
      SCOPED_TRACE("row " + *row[0] + " value " + Session::Printable(row[3].value_or("NULL")));
      // 0 means the row's own literal missed it, 2 or more that another row's literal matched it
      // as well.
      EXPECT_EQ(row[1], std::optional<std::string>("1"));
      // <=> gives 1 for two NULLs, where = would give NULL.
      EXPECT_EQ(row[2], std::optional<std::string>("1"));
      // Stricter than the comparison above: a collation may treat different texts as equal, and -0
      // equals 0, but here the bytes the server sends must agree.
      EXPECT_EQ(row[3], row[4]);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(SqlModes, LiteralRoundTrip, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           // This text becomes part of the test's name, so it may hold letters and
                           // digits but no spaces or hyphens.
                           return info.param ? "NoBackslashEscapes" : "BackslashEscapes";
                         });

// The escaping must follow the session: a text literal written for the other mode reads as
// another value there (or not at all).
TEST(LiteralSessionMode, ALiteralForTheOtherModeMissesTheValue) {
  for (const bool no_backslash_escapes : {false, true}) {
    Session session(no_backslash_escapes ? "NO_BACKSLASH_ESCAPES" : "");
    const ScopedTable scoped(session, UniqueTableName("mode", no_backslash_escapes));
    const std::string& table = scoped.Name();
    ASSERT_TRUE(session.Exec("CREATE TABLE " + table + " (c VARCHAR(50) CHARACTER SET utf8mb4)"));
    // Each value contains a backslash, the character whose meaning depends on the mode. With
    // backslash escapes on, the literal for the other mode, 'a\b', reads as "a" and a backspace,
    // and 'n\nl' holds a line feed. 'x\' escapes its own closing quote and leaves the statement
    // incomplete. With them off, 'a\\b' contains two backslashes.
    for (const std::string value : {"a\\b", "x\\", "\\'", "n\\nl"}) {
      SCOPED_TRACE(value + (no_backslash_escapes ? " (NO_BACKSLASH_ESCAPES)" : ""));
      // Leaves one row at a time, so the counts below can only be 0 or 1.
      session.Exec("DELETE FROM " + table);
      session.Exec("INSERT INTO " + table + " VALUES (" + Text(value) + ")");
      TField field("c", ftWideString);
      field.SetValue(Utf8ToUtf16(value));
      const std::string right = Utf16ToUtf8(FieldToSqlValue(field, no_backslash_escapes));
      const std::string wrong = Utf16ToUtf8(FieldToSqlValue(field, !no_backslash_escapes));
      EXPECT_EQ(session.Scalar("SELECT COUNT(*) FROM " + table + " WHERE c = " + right), "1");
      const std::optional<std::string> missed =
          session.TryScalar("SELECT COUNT(*) FROM " + table + " WHERE c = " + wrong);
      // No value means the server refused the statement, which is as good a miss as a count of 0.
      if (missed) {
        EXPECT_EQ(*missed, "0") << Session::Printable(wrong);
      }
    }
  }
}

// What the server makes of each writer's literal of each awkward text: SELECT gives the text
// back byte for byte (compared in hexadecimal, so that NUL counts), in each mode the writer
// writes for.
TEST(LiteralAwkwardTexts, EveryWriterGivesTheTextBackFromTheServer) {
  // mode_aware tells whether write heeds its second argument. The writers without it escape with
  // backslashes in any case, so they are tried in the default mode alone.
  struct Writer {
    const char* name;
    bool mode_aware;
    std::u16string (*write)(const std::u16string&, bool);
  };
  // The lambdas capture nothing and thus convert to the plain function pointer in Writer, which
  // gives functions with different signatures one common form.
  const Writer writers[] = {
      {"QuoteSQLString", true,
       [](const std::u16string& text, bool nbe) { return QuoteSQLString(text, true, nbe); }},
      {"FieldToSqlValue", true,
       [](const std::u16string& text, bool nbe) {
         TField field("c", ftWideString);
         field.SetValue(TVariant(text));
         return FieldToSqlValue(field, nbe);
       }},
      {"script scanner WrapString", false,
       [](const std::u16string& text, bool) { return TZMySqlScanner().WrapString(text); }},
      {"EscapeMySqlText", false,
       [](const std::u16string& text, bool) { return u"'" + EscapeMySqlText(text) + u"'"; }},
  };
  auto hex = [](const std::string& bytes) {
    std::string text;
    for (const char c : bytes) text += ByteToHex(static_cast<std::uint8_t>(c));
    return text;
  };
  for (const bool no_backslash_escapes : {false, true}) {
    Session session(no_backslash_escapes ? "NO_BACKSLASH_ESCAPES" : "");
    for (const Writer& writer : writers) {
      if (no_backslash_escapes && !writer.mode_aware) continue;
      for (const AwkwardText& awkward : AwkwardTexts()) {
        const std::string literal = Utf16ToUtf8(writer.write(awkward.text, no_backslash_escapes));
        SCOPED_TRACE(std::string(writer.name) + " of " + awkward.name +
                     (no_backslash_escapes ? " (NO_BACKSLASH_ESCAPES): " : ": ") +
                     Session::Printable(literal));
        // No table is involved, so collation and column padding play no part. A refused statement
        // gives nullopt, which differs from any text and fails the test. For the empty text both
        // sides are empty strings.
        EXPECT_EQ(session.TryScalar("SELECT HEX(" + literal + ")"),
                  hex(Utf16ToUtf8(awkward.text)));
      }
    }
  }
}

}  // namespace
}  // namespace dv
