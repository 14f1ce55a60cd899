// The names of the object kinds: one per kind, in the kinds' numbering, none outside it.
#include "metadata/mysql/my_object_kinds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dv {
namespace {

TEST(MyObjectKindNames, EachKindHasItsName) {
  struct Case {
    std::uint8_t kind;
    const char* name;
  };
  const std::vector<Case> cases = {
      {mokTable, "Table"}, {mokTrigger, "Trigger"},
      {mokField, "Field"}, {mokProcedure, "Procedure"},
      {mokUDF, "UDF"},     {mokFunction, "Function"},
      {mokView, "View"},   {mokForeignKey, "Foreign Key"},
      {mokUnknown, "HZ"},  {mokAll, "All"},
  };
  ASSERT_EQ(cases.size(), static_cast<std::size_t>(kMyObjectKindCount));
  for (const Case& c : cases) EXPECT_EQ(MyObjectKindName(c.kind), c.name) << int(c.kind);
}

TEST(MyObjectKindNames, NumbersOutsideTheKindsHaveNoName) {
  for (const int kind : {10, 11, 127, 255}) EXPECT_EQ(MyObjectKindName(kind), "") << kind;
}

}  // namespace
}  // namespace dv
