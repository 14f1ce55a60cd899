// The class factory's table and field checks: FieldsOf hands out the field list of a table of
// the factory's table class only, and CheckFieldClass accepts the factory's field class (and its
// descendants) only; anything else fails with the assertion naming what it is not.
#include "compare/options/compare_factory.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "metadata/mysql/my_database.h"
#include "metadata/mysql/my_fields.h"
#include "metadata/mysql/my_table.h"
#include "metadata/mysql/my_views.h"
#include "platform/exceptions.h"

namespace dv {
namespace {

// The assertion's text, or "" when the call passed.
std::string AssertionOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const EAssertionFailed& error) {
    return error.Message();
  }
  return {};
}

TEST(ClassFactoryChecks, FieldsOfAndCheckFieldClassAcceptOnlyTheFactorysClasses) {
  TMyDatabase database;
  TMyTable* table = database.MyTables().AddItem();
  table->SetName("t");
  TMyField* field = table->Fields().AddItem();
  field->SetName("c");
  TMyView* view = database.Views().AddItem();
  view->SetName("v");
  const TBaseClasses& classes = ClassFactory();

  EXPECT_EQ(classes.FieldsOf(table), &table->Fields());
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* assertion;
  };
  const std::vector<Case> cases = {
      {"a table's fields", [&] { classes.FieldsOf(table); }, ""},
      {"a field as a table", [&] { classes.FieldsOf(field); }, "Item is not table class"},
      {"a view as a table", [&] { classes.FieldsOf(view); }, "Item is not table class"},
      {"no table", [&] { classes.FieldsOf(nullptr); }, "Item is not table class"},
      {"a field", [&] { classes.CheckFieldClass(field); }, ""},
      {"a table as a field", [&] { classes.CheckFieldClass(table); }, "Item is not field class"},
      {"no field", [&] { classes.CheckFieldClass(nullptr); }, "Item is not field class"},
      {"a table", [&] { classes.CheckTableClass(table); }, ""},
      {"a field as a table, checked", [&] { classes.CheckTableClass(field); },
       "Item is not table class"},
  };
  for (const Case& c : cases) EXPECT_EQ(AssertionOf(c.call), c.assertion) << c.name;
}

}  // namespace
}  // namespace dv
