// Which key columns of another type text hold every origin key as the same value, compared and
// ordered alike (keys of one type), and which may hold one otherwise: each case both ways round.
#include "compare/core/key_types_alike.h"

#include <gtest/gtest.h>

#include <string>

namespace dv {
namespace {

// The relation has a direction, so a row carries an expected answer for each way round: int(11)
// into bigint(20) is true, while bigint(20) into int(11) is false because the larger values do not
// fit.
struct AlikeCase {
  const char* name;
  // Initialised from two texts, the column type as the server writes it and the collation name;
  // the second stays empty for types without a collation, such as numbers and binary strings.
  TKeyColumnType origin;
  TKeyColumnType destination;
  bool alike;            // origin into destination
  // Both flags are true only where the two columns differ in nothing that affects a value, such as
  // a display width or decimal against decimal(10,0).
  bool alike_backwards;  // destination into origin
};

// False covers more than values out of range. An unsigned int reaches 4294967295, which bigint
// holds but int, ending at 2147483647, does not. decimal(12,4) has the same 12 - 4 = 8 integer
// digits as decimal(10,2), yet the other scale alone makes the answer false, and so does int
// against decimal(20,0), although every int would fit. binary(8) into binary(16) is false because
// the server pads the value with zero bytes, which changes it, while varbinary(8) takes it
// unpadded.
const AlikeCase kAlikeCases[] = {
    {"DisplayWidthOnly", {"int", ""}, {"int(11)", ""}, true, true},
    {"DisplayWidthsOfAnUnsignedType", {"int(10) unsigned", ""}, {"INT UNSIGNED", ""}, true, true},
    {"IntIntoBigint", {"int(11)", ""}, {"bigint(20)", ""}, true, false},
    {"TinyintIntoMediumint", {"tinyint(4)", ""}, {"mediumint(9)", ""}, true, false},
    {"UnsignedIntoWiderSigned", {"int(10) unsigned", ""}, {"bigint(20)", ""}, true, false},
    {"UnsignedIntoSignedOfItsSize", {"int(10) unsigned", ""}, {"int(11)", ""}, false, false},
    {"UnsignedBigintIntoBigint", {"bigint(20) unsigned", ""}, {"bigint(20)", ""}, false, false},
    {"UnsignedIntoWiderUnsigned", {"smallint unsigned", ""}, {"int unsigned", ""}, true, false},
    {"SignedIntoWiderUnsigned", {"int(11)", ""}, {"bigint(20) unsigned", ""}, false, false},
    {"Zerofill", {"int(5) unsigned zerofill", ""}, {"int(10) unsigned", ""}, false, false},
    {"DecimalOfMoreIntegerDigits", {"decimal(10,2)", ""}, {"decimal(12,2)", ""}, true, false},
    {"DecimalOfAnotherScale", {"decimal(10,2)", ""}, {"decimal(12,4)", ""}, false, false},
    {"DecimalAloneIsTenDigits", {"decimal", ""}, {"decimal(10,0)", ""}, true, true},
    {"SignedDecimalIntoUnsigned",
     {"decimal(10,2)", ""},
     {"decimal(10,2) unsigned", ""},
     false,
     true},
    {"IntegerIntoDecimal", {"int(11)", ""}, {"decimal(20,0)", ""}, false, false},
    {"LongerVarchar",
     {"varchar(10)", "utf8mb4_general_ci"},
     {"varchar(20)", "utf8mb4_general_ci"},
     true,
     false},
    {"CollationNamedInOtherCase",
     {"varchar(10)", "utf8mb4_bin"},
     {"VARCHAR(20)", "UTF8MB4_BIN"},
     true,
     false},
    {"VarcharOfAnotherCollation",
     {"varchar(10)", "utf8mb4_bin"},
     {"varchar(20)", "utf8mb4_general_ci"},
     false,
     false},
    {"SameVarcharOfAnotherCollation",
     {"varchar(10)", "utf8mb4_bin"},
     {"varchar(10)", "utf8mb4_general_ci"},
     false,
     false},
    {"VarcharOfAnotherCharacterSet",
     {"varchar(10)", "latin1_swedish_ci"},
     {"varchar(20)", "utf8mb4_general_ci"},
     false,
     false},
    {"LongerChar", {"char(5)", "utf8mb4_bin"}, {"char(10)", "utf8mb4_bin"}, true, false},
    {"CharIntoVarchar", {"char(5)", "utf8mb4_bin"}, {"varchar(10)", "utf8mb4_bin"}, false, false},
    {"VarcharIntoChar",
     {"varchar(5)", "utf8mb4_nopad_bin"},
     {"char(10)", "utf8mb4_nopad_bin"},
     false,
     false},
    {"LongerVarbinary", {"varbinary(8)", ""}, {"varbinary(16)", ""}, true, false},
    {"BinaryIntoVarbinary", {"binary(8)", ""}, {"varbinary(8)", ""}, true, false},
    {"BinaryIntoLongerBinary", {"binary(8)", ""}, {"binary(16)", ""}, false, false},
    {"MoreDigitsOfFraction", {"datetime(3)", ""}, {"datetime(6)", ""}, true, false},
    {"TimeOfMoreDigits", {"time", ""}, {"time(2)", ""}, true, false},
    {"DateTimeIntoTimestamp", {"datetime", ""}, {"timestamp", ""}, false, false},
    {"FloatIntoDouble", {"float", ""}, {"double", ""}, false, false},
    {"OneType", {"double", ""}, {"double", ""}, true, true},
    {"OneEnum", {"enum('a','b')", "utf8mb4_bin"}, {"enum('a','b')", "utf8mb4_bin"}, true, true},
    {"EnumOfMoreMembers",
     {"enum('a','b')", "utf8mb4_bin"},
     {"enum('a','b','c')", "utf8mb4_bin"},
     false,
     false},
    {"TextOfOneSideOnly", {"varchar(10)", "utf8mb4_bin"}, {"varbinary(40)", ""}, false, false},
    {"UnknownWordAfterTheType", {"int(11) something", ""}, {"bigint(20)", ""}, false, false},
};

class KeyTypesAlikeCases : public ::testing::TestWithParam<AlikeCase> {};

// Runs once per table row; both checks are EXPECT, so a failure in one direction still lets the
// other be reported.
TEST_P(KeyTypesAlikeCases, HoldEveryKeyAsTheSameValueOrNot) {
  const AlikeCase& c = GetParam();
  EXPECT_EQ(DestinationHoldsKeysAlike(c.origin, c.destination), c.alike);
  // The same pair with the arguments swapped, which catches a rule that ignores which side is the
  // origin.
  EXPECT_EQ(DestinationHoldsKeysAlike(c.destination, c.origin), c.alike_backwards);
}

// GoogleTest builds each test's name from the row's name, so a new row needs a unique one made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, KeyTypesAlikeCases, ::testing::ValuesIn(kAlikeCases),
                         [](const ::testing::TestParamInfo<AlikeCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace dv
