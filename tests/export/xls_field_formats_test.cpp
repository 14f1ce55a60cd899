// Per-field formats assigned from a list of field names: one default format per name, in order,
// replacing what was there, and found again by name ignoring case.
#include <gtest/gtest.h>

#include "export/xls_sheets.h"
#include "platform/exceptions.h"
#include "platform/string_list.h"

namespace dv {
namespace {

TEST(XlsFieldFormats, AssignedFromAListOfNames) {
  TxlsFieldFormats formats;
  TxlsFieldFormat& old = formats.Add();
  old.FieldName = u"old";
  old.Width = 12;
  TStringList names;
  names.Add("id");
  names.Add("Größe");
  names.Add("");
  formats.Assign(names);
  ASSERT_EQ(formats.Count(), 3);
  EXPECT_EQ(formats.Items(0).FieldName, u"id");
  EXPECT_EQ(formats.Items(1).FieldName, u"Größe");
  EXPECT_EQ(formats.Items(2).FieldName, u"");
  for (int i = 0; i < formats.Count(); ++i) {
    EXPECT_TRUE(formats.Items(i).IsDefault()) << i;
    EXPECT_EQ(formats.Items(i).Width, 0);
    EXPECT_EQ(formats.Items(i).Aggregate, TxlsAggregate::aggNone);
  }
  EXPECT_EQ(formats.IndexOfField(u"ID"), 0);
  EXPECT_EQ(formats.IndexOfField(u"old"), -1);

  formats.Assign(TStringList());
  EXPECT_EQ(formats.Count(), 0);
  // Another kind of object is refused, and nothing changes.
  formats.Assign(names);
  EXPECT_THROW(formats.Assign(TXLSOptions()), EConvertError);
  EXPECT_EQ(formats.Count(), 3);
}

}  // namespace
}  // namespace dv
