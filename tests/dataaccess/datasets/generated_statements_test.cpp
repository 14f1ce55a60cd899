// The literals the MySQL dataset writes into its INSERT, UPDATE and DELETE statements: value
// texts that cannot end a literal early, and variants that keep their whole value.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dataaccess/client/mysql_client_api.h"
#include "dataaccess/datasets/mysql_dataset.h"
#include "dataaccess/sql/mysql_literals.h"
#include "platform/exceptions.h"
#include "platform/text_conv.h"
#include "tests/dataaccess/all_type_columns.h"
#include "tests/dataaccess/server_session.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/support/test_server.h"

namespace dv {
namespace {


// The query with its statement-writing operations in reach.
class EditableQuery : public TZMySqlQuery {
 public:
  using TZCustomMySqlDataset::AfterRowApplied;
  using TZCustomMySqlDataset::NoBackslashEscapes;
  using TZCustomMySqlDataset::ValueToSql;
  using TZDataset::ApplyRowChange;
  using TZDataset::KeyCondition;
};

// ---- Literal rules ----------------------------------------------------------------------------

TSqlFieldDescription Description(TFieldType type, std::string type_name = {}, int sub_kind = 0) {
  // The members not set here keep the defaults of TSqlFieldDescription, so a case depends on these
  // three values alone.
  TSqlFieldDescription d;
  d.FieldType = type;
  d.TypeName = std::move(type_name);
  d.SubKind = sub_kind;
  return d;
}

// A number is written bare as long as its text is a number. Any other text in a numeric column is
// quoted like a string, so the semicolon in the int(11) case stays inside the literal.
TEST(GeneratedLiteralRules, ValueTextsBecomeLiteralsThatCannotEndEarly) {
  EditableQuery query;  // no session: backslash escapes
  struct Case {
    TSqlFieldDescription description;
    std::u16string text;
    std::u16string literal;
  };
  // The type name counts as well as the field type: the ftBoolean text Y becomes 1 for bit(1) but
  // stays a quoted 'Y' for the enum. Quotes are doubled, and with backslash escapes on a backslash
  // is doubled too. The datetime text 1899-12-29 is written as the zero date. The memo text passes
  // its length of 4, because the string would otherwise end at the NUL.
  const std::vector<Case> cases = {
      {Description(ftBoolean, "bit(1)"), u"Y", u"1"},
      {Description(ftBoolean, "bool"), u"N", u"0"},
      {Description(ftBoolean, "enum('N','Y')"), u"Y", u"'Y'"},
      {Description(ftLargeint, "bigint(20) unsigned", kSubKindUnsignedBigInt),
       u"18446744073709551615", u"18446744073709551615"},
      {Description(ftDateTime, "datetime"), u"1899-12-29", u"'0000-00-00'"},
      {Description(ftDateTime, "datetime"), u"2001-02-03 04:05:06.5", u"'2001-02-03 04:05:06.5'"},
      {Description(ftDate, "date"), u"2001-02-03' OR '1", u"'2001-02-03'' OR ''1'"},
      {Description(ftLargeint, "bigint(20)"), u"-9223372036854775808", u"-9223372036854775808"},
      {Description(ftBCD, "decimal(10,2)"), u"-12.50", u"-12.50"},
      {Description(ftFloat, "double"), u"1.5e-300", u"1.5e-300"},
      {Description(ftInteger, "int(11)"), u"1; DROP TABLE t", u"'1; DROP TABLE t'"},
      {Description(ftWideString, "varchar(10)"), u"it's a \\ test", u"'it''s a \\\\ test'"},
      {Description(ftMemo, "text"), std::u16string(u"a\0b\n", 4), u"'a\\0b\\n'"},
  };
  for (const Case& c : cases) {
    // Both sides are compared as UTF-8, which a failure prints as readable text.
    EXPECT_EQ(Utf16ToUtf8(query.ValueToSql(c.text, c.description)), Utf16ToUtf8(c.literal))
        << Utf16ToUtf8(c.text);
  }
}

TEST(GeneratedLiteralRules, VariantsKeepTheirWholeValue) {
  EditableQuery query;
  struct Case {
    TVariant value;
    TFieldType type;
    std::string literal;
  };
  // The smallest 64-bit value is written as a subtraction because its positive part does not fit
  // the signed type. The largest unsigned value must not turn into -1, even under ftLargeint, and
  // the long decimal stays a string because a double would lose its last digits. Bytes become
  // hexadecimal: NUL, FF and a quote give 0x00FF27, so they need no escaping.
  const std::vector<Case> cases = {
      {TVariant(std::int64_t{9000000000123}), ftUnknown, "9000000000123"},
      {TVariant(std::int64_t{-9223372036854775807 - 1}), ftLargeint, "-9223372036854775808"},
      {TVariant(std::uint64_t{18446744073709551615u}), ftUnknown, "18446744073709551615"},
      {TVariant(std::uint64_t{18446744073709551615u}), ftLargeint, "18446744073709551615"},
      {TVariant(0.1), ftFloat, "0.1"},
      {TVariant(std::string("12345678901234567890.123456789")), ftBCD,
       "12345678901234567890.123456789"},
      {TVariant(std::string("2001-02-03 04:05:06.123456")), ftDateTime,
       "'2001-02-03 04:05:06.123456'"},
      {TVariant::FromBytes(std::string("\0\xFF'", 3)), ftVarBytes, "0x00FF27"},
      {TVariant(u"a'b\\"), ftUnknown, "'a''b\\\\'"},
      {TVariant(u"not a number"), ftInteger, "'not a number'"},
      {TVariant::Null(), ftInteger, "NULL"},
      {TVariant(true), ftBoolean, "1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf16ToUtf8(query.VariantToSql(c.value, c.type)), c.literal) << c.literal;
  }
  // No field type is passed here, and the value lies below the 32-bit range, so a narrowing to int
  // would show.
  EXPECT_EQ(query.ParamToSql(TVariant(std::int64_t{-5000000000})), u"-5000000000");
}

}  // namespace
}  // namespace dv
