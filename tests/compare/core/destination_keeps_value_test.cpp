// Whether a destination column of another type holds an origin value whole: a column other than
// a key compares equal in the destination's form only then, so that a value rounded or cut on
// the way in stays a difference (and its UPDATE is reported with the server's note), while a
// value merely written otherwise ('01' for 1) is no difference at all.
#include <gtest/gtest.h>

#include <string>

#include "compare/core/destination_form.h"

namespace dv {
namespace {

struct KeepsCase {
  const char* name;
  TDestinationKind kind;
  int size;
  const char* value;  // as the origin reads it
  bool kept;
};

const KeepsCase kKeepsCases[] = {
    {"TextOfAnInteger", TDestinationKind::Integer, 0, "01", true},
    {"FractionRoundedToAnInteger", TDestinationKind::Integer, 0, "1.5", false},
    {"ScaleKept", TDestinationKind::Decimal, 2, "1.2300", true},
    {"ScaleRounded", TDestinationKind::Decimal, 2, "1.2345", false},
    {"WholeNumberAsFloat", TDestinationKind::Float, 0, "100000", true},
    {"TenthAsFloat", TDestinationKind::Float, 0, "0.1", false},
    {"YearOfTwoDigits", TDestinationKind::Year, 0, "24", true},
    {"YearWithAFraction", TDestinationKind::Year, 0, "2024.4", false},
    {"YearWithAZeroFraction", TDestinationKind::Year, 0, "2024.0", true},
    {"BytesPadded", TDestinationKind::Binary, 8, "ab", true},
    {"AddressWrittenOtherwise", TDestinationKind::Inet6, 0, "0:0:0:0:0:0:0:1", true},
    {"DateTimeOfFewerDigits", TDestinationKind::DateTime, 0, "2024-1-1 10:00", true},
    {"FractionCut", TDestinationKind::DateTime, 0, "2024-01-01 10:00:00.400000", false},
    {"SeventhDigitOfFractionCut", TDestinationKind::DateTime, 6, "2024-01-01 10:00:00.0000001",
     false},
    {"SeventhDigitZero", TDestinationKind::DateTime, 0, "2024-01-01 10:00:00.0000000", true},
    {"ZeroFractionDropped", TDestinationKind::DateTime, 0, "2024-01-01 10:00:00.000000", true},
    {"MidnightAsADate", TDestinationKind::Date, 0, "2024-01-01 00:00:00", true},
    {"TimeOfDayLostInADate", TDestinationKind::Date, 0, "2024-01-01 10:00:00", false},
    {"DateAsMidnight", TDestinationKind::DateTime, 0, "2024-01-01", true},
    {"TimeFractionCut", TDestinationKind::Time, 0, "10:00:00.6", false},
    {"TimeOfAText", TDestinationKind::Time, 0, "10:00", true},
    {"DateLostInATime", TDestinationKind::Time, 0, "2024-01-01 10:00:00", false},
    {"DateLostInATimeAtMidnight", TDestinationKind::Time, 0, "2024-01-01 00:00:00", false},
    {"ZeroTimeWithoutItsSign", TDestinationKind::Time, 0, "-00:00:00", true},
};

class DestinationKeepsValueCases : public ::testing::TestWithParam<KeepsCase> {};

TEST_P(DestinationKeepsValueCases, OnlyAValueHeldWithNothingLostIsKept) {
  const KeepsCase& c = GetParam();
  TDestinationForm form;
  form.Kind = c.kind;
  form.Size = c.size;
  std::string held;
  ASSERT_TRUE(DestinationFormText(c.value, form, held));
  EXPECT_EQ(DestinationKeepsValue(c.value, held, form), c.kept) << held;
  // Rounding instead of cutting loses as much.
  form.RoundFraction = true;
  ASSERT_TRUE(DestinationFormText(c.value, form, held));
  EXPECT_EQ(DestinationKeepsValue(c.value, held, form), c.kept) << held;
}

INSTANTIATE_TEST_SUITE_P(Cases, DestinationKeepsValueCases, ::testing::ValuesIn(kKeepsCases),
                         [](const ::testing::TestParamInfo<KeepsCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace dv
