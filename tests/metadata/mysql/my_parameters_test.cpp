// Routine parameters: their type definitions, the parameter list text of a routine, copying
// and the database they reach through their routine.
#include "metadata/mysql/my_parameters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "metadata/mysql/my_database.h"
#include "metadata/mysql/my_meta_item.h"

namespace dv {
namespace {

// Combines the flags into one bit set; an empty list gives 0.
TMyParamFlags Flags(std::initializer_list<TMyParamFlag> flags) {
  TMyParamFlags result = 0;
  for (TMyParamFlag flag : flags) result |= MyParamFlagBit(flag);
  return result;
}

TEST(MyParameters, TypeDefinitionWritesOnlyTheAttributesTheTypeTakes) {
  // With all five flags set, an attribute absent from the text was dropped because of the type or
  // the server version, not because nobody asked for it.
  const TMyParamFlags all = Flags({mypfUnsigned, mypfZeroFill, mypfBinary, mypfASCII, mypfUnicode});
  struct Case {
    TMyFieldType type;
    std::int32_t size;
    std::int32_t prec;
    std::string values;
    TMyParamFlags flags;
    std::int32_t version;
    std::string text;
  };
  // A size of 0 writes no brackets, as with BIGINT. Version 0 means not connected and is treated
  // as a modern server, so DECIMAL keeps UNSIGNED there and loses it at 40001.
  const Case cases[] = {
      {myftInteger, 11, 0, "", all, 0, "INTEGER(11) UNSIGNED ZEROFILL"},
      {myftDecimal, 10, 2, "", all, 0, "DECIMAL(10,2) UNSIGNED ZEROFILL"},
      // Servers before 4.0.2 had no unsigned DECIMAL.
      {myftDecimal, 10, 2, "", all, 40001, "DECIMAL(10,2) ZEROFILL"},
      {myftChar, 1, 0, "", all, 0, "CHAR(1) BINARY ASCII UNICODE"},
      {myftVarChar, 20, 0, "", all, 0, "VARCHAR(20) BINARY"},
      {myftEnum, 0, 0, "'x','y'", all, 0, "ENUM('x','y')"},
      {myftDate, 0, 0, "", all, 0, "DATE"},
      {myftBigInt, 0, 0, "", Flags({mypfUnsigned}), 0, "BIGINT UNSIGNED"},
  };
  for (const Case& c : cases) {
    TMyDatabase database;
    database.ServerVersion = c.version;
    // The list belongs to an item of this database, and that is how a parameter finds the server
    // version. The version is therefore set on the database and not passed to GetCreateSQL.
    TMyParameters parameters(database.Views().AddItem());
    TMyParameter* parameter = parameters.Add();
    parameter->SetDataType(c.type);
    parameter->SetDataSize(c.size);
    parameter->SetDataPrec(c.prec);
    parameter->SetDataEnum(c.values);
    parameter->SetFlags(c.flags);
    EXPECT_EQ(parameter->GetCreateSQL(), c.text) << c.text;
  }
}

// The input direction is the default and is not written, so the first parameter starts with its
// name. The third has no name and leaves just its direction and type, with no empty quotes or
// extra space. Entries are joined by a comma and a space.
TEST(MyParameters, ListTextGivesDirectionNameAndType) {
  TMyDatabase database;
  TMyMetaItem* routine = database.Views().AddItem();
  TMyParameters parameters(routine);
  EXPECT_EQ(parameters.GetParamListText(), "");

  TMyParameter* in = parameters.Add();
  in->SetName("a`b");
  in->SetDataType(myftInteger);
  TMyParameter* out = parameters.Add();
  out->SetName("b");
  out->SetParamType(myptOut);
  out->SetDataType(myftVarChar);
  out->SetDataSize(5);
  TMyParameter* in_out = parameters.Add();
  in_out->SetParamType(myptInOut);
  in_out->SetDataType(myftDate);

  EXPECT_EQ(in->GetDatabase(), &database);
  EXPECT_EQ(parameters.GetParamListText(), "`a``b` INTEGER, OUT `b` VARCHAR(5), INOUT DATE");
  // Without a routine in a MySQL database names are written as they are.
  TMyParameters loose(nullptr);
  // Just the name is set, so the text also shows the defaults of a new parameter: input direction
  // and TINYINT without a size.
  loose.Add()->SetName("c");
  EXPECT_EQ(loose.GetItem(0)->GetDatabase(), nullptr);
  EXPECT_EQ(loose.GetParamListText(), "c TINYINT");
}

// The direction, type and other values are set away from those of a new parameter where its
// defaults are known, so a field that Assign forgot would show. A new field of TMyParameter needs
// a line both here and in the checks below.
TEST(MyParameters, AssignCopiesEveryField) {
  TMyParameters parameters(nullptr);
  TMyParameter* source = parameters.Add();
  source->SetName("p✓");
  source->SetParamType(myptInOut);
  source->SetDataType(myftSet);
  source->SetDataSize(3);
  source->SetDataPrec(4);
  source->SetDataEnum("'a','b'");
  source->SetFlags(Flags({mypfBinary, mypfUnicode}));

  // The copy joins the same list as its source, which is why the list copied further down holds
  // two items.
  TMyParameter* copy = parameters.Add();
  copy->Assign(*source);
  EXPECT_EQ(copy->Name(), "p✓");
  EXPECT_EQ(copy->ParamType(), myptInOut);
  EXPECT_EQ(copy->DataType(), myftSet);
  EXPECT_EQ(copy->DataSize(), 3);
  EXPECT_EQ(copy->DataPrec(), 4);
  EXPECT_EQ(copy->DataEnum(), "'a','b'");
  EXPECT_EQ(copy->Flags(), Flags({mypfBinary, mypfUnicode}));

  // A whole list copies item by item.
  TMyParameters other(nullptr);
  other.Assign(parameters);
  ASSERT_EQ(other.Count(), 2);
  // Item 1 is itself a copy, so its values and flags have now passed through two assignments.
  EXPECT_EQ(other.GetItem(1)->DataEnum(), "'a','b'");
  EXPECT_EQ(other.GetItem(1)->Flags(), Flags({mypfBinary, mypfUnicode}));
}

}  // namespace
}  // namespace dv
