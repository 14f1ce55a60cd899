/*
 * Checks the block-wise item list and the field and index description lists through their public
 * results. An item list keeps two orders: the storage order of the items ever taken, and the
 * visible order that counting, sorting and filtering work on. Deleting or filtering changes an
 * item's status and takes it out of the visible order, while its storage stays in place until
 * Clear. Most list tests therefore change the list, compare the visible values, and then look at
 * the taken items or call NaturalOrder, which rebuilds the visible order from storage. The
 * description tests cover lookups without regard to case and the rules for defaults, bound fields
 * and index columns.
 */
#include "dataaccess/datasets/item_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataaccess/datasets/sql_descriptions.h"
#include "platform/exceptions.h"
#include "platform/field.h"

namespace dv {
namespace {

struct Body {
  int Value = 0;
};

// A list of small bodies with helpers that read both orders as plain vectors, so that one
// comparison checks the count, the values and their order.
class IntList : public TZItemList<Body> {
 public:
  // The size passed on is 17, yet ItemSize reports 18 in the first test, so the two must not be
  // taken for the same number.
  IntList() : TZItemList(17) {}
  using TZItemList::AppendVisible;

  // Returns the body inside the list's storage, not a copy, so tests can compare addresses and use
  // it for lookups.
  Body* AddValue(int value) {
    Body* body = Add();
    body->Value = value;
    return body;
  }
  std::vector<int> Visible() const {
    std::vector<int> out;
    for (std::int32_t i = 0; i < Count(); ++i) out.push_back(ItemAt(i)->Value);
    return out;
  }
  // Walks the storage order, so deleted and filtered items appear here although Visible leaves
  // them out.
  std::vector<int> TakenValues() const {
    std::vector<int> out;
    for (std::int32_t i = 0; i < Taken(); ++i) out.push_back(TakenItem(i)->Data.Value);
    return out;
  }
};

// The message of the EListError an operation raises.
template <typename F>
std::string ListErrorOf(F&& operation) {
  // Another exception type passes through and fails the test. The fixed text for no error lets a
  // missing exception show up as a plain mismatch of messages.
  try {
    operation();
  } catch (const EListError& e) {
    return e.what();
  }
  return "(no error)";
}

// --- Storage -------------------------------------------------------------------------------

TEST(ItemList, FirstAddAllocatesOneBlock) {
  IntList list;
  EXPECT_EQ(list.ItemSize(), 18);
  EXPECT_EQ(list.Capacity(), 0);
  list.Add();
  EXPECT_EQ(list.Capacity(), 1024);
  EXPECT_EQ(list.BlockCount(), 1);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Taken(), 1);
  EXPECT_EQ(list.StatusAt(0), zsVisible);
  // The 1025th item takes a second block.
  for (int i = 1; i < 1025; ++i) list.Add();
  // One item was there already and the loop added 1024, which makes 1025, one more than a block
  // holds.
  EXPECT_EQ(list.BlockCount(), 2);
  EXPECT_EQ(list.Capacity(), 2048);
}

TEST(ItemList, CapacityRoundsUpAndIsRangeChecked) {
  IntList list;
  // 1500 items need two blocks of 1024, hence 2048.
  list.SetCapacity(1500);
  EXPECT_EQ(list.Capacity(), 2048);
  list.SetCapacity(100);  // never shrinks
  EXPECT_EQ(list.Capacity(), 2048);
  EXPECT_EQ(ListErrorOf([&] { list.SetCapacity(134'217'728); }),
            "List Capacity Error at 134217728");
  list.AddValue(1);
  list.AddValue(2);
  // A request below the capacity is ignored, as with 100 above, but one below the two items held
  // is an error. The capacity stays as it was after either.
  EXPECT_EQ(ListErrorOf([&] { list.SetCapacity(1); }), "List Capacity Error at 1");
  EXPECT_EQ(list.Capacity(), 2048);
}

TEST(ItemList, CountOnlyGrowsAndIsRangeChecked) {
  IntList list;
  // The new count must be greater than the present one, so 0 fails even on an empty list, and 3
  // fails when the count is already 3.
  EXPECT_EQ(ListErrorOf([&] { list.SetCount(0); }), "List Count Error at 0");
  list.SetCount(3);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(ListErrorOf([&] { list.SetCount(3); }), "List Count Error at 3");
  EXPECT_EQ(ListErrorOf([&] { list.SetCount(2); }), "List Count Error at 2");
  EXPECT_EQ(ListErrorOf([&] { list.SetCount(134'217'728); }), "List Count Error at 134217728");
  EXPECT_EQ(list.Count(), 3);
}

// Callers hold pointers to bodies, so growth must add blocks without moving the old ones. The 5001
// items here need five blocks; the value 42 takes position 0, which puts the loop's last value,
// 4999, at position 5000.
TEST(ItemList, BodiesKeepTheirAddressesWhileTheStorageGrows) {
  IntList list;
  Body* first = list.AddValue(42);
  for (int i = 0; i < 5000; ++i) list.AddValue(i);
  EXPECT_EQ(list.ItemAt(0), first);
  EXPECT_EQ(first->Value, 42);
  EXPECT_EQ(list.ItemAt(5000)->Value, 4999);
}

TEST(ItemList, DeleteOnlyMarksAndNeverHandsOutAgain) {
  IntList list;
  list.AddValue(1);
  Body* second = list.AddValue(2);
  list.AddValue(3);
  EXPECT_EQ(list.Delete(1), second);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Taken(), 3);
  EXPECT_EQ(list.TakenItem(1)->Status, zsDeleted);
  // The rebuild from storage must skip the deleted item, or the value 2 would come back.
  list.NaturalOrder();
  EXPECT_EQ(list.Visible(), (std::vector<int>{1, 3}));
  // A new item comes from fresh storage, not from the deleted one.
  Body* fourth = list.AddValue(4);
  EXPECT_NE(fourth, second);
  EXPECT_EQ(list.Taken(), 4);
  EXPECT_EQ(list.Visible(), (std::vector<int>{1, 3, 4}));
}

// If Insert changed the visible order alone, NaturalOrder would put the new item behind 1 and 2
// again.
TEST(ItemList, InsertPlacesTheItemInBothOrders) {
  IntList list;
  list.AddValue(1);
  list.AddValue(2);
  list.Insert(0)->Value = 0;
  EXPECT_EQ(list.Visible(), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(list.TakenValues(), (std::vector<int>{0, 1, 2}));
  list.NaturalOrder();
  EXPECT_EQ(list.Visible(), (std::vector<int>{0, 1, 2}));
  // At the count it appends; beyond it nothing is added.
  list.Insert(3)->Value = 3;
  EXPECT_EQ(list.Visible(), (std::vector<int>{0, 1, 2, 3}));
  // With four items, position 4 would still append; 5 is the first one refused. The counts below
  // show that a refused insert takes no storage.
  EXPECT_EQ(ListErrorOf([&] { list.Insert(5); }), "List Index Error at 5");
  EXPECT_EQ(ListErrorOf([&] { list.Insert(-1); }), "List Index Error at -1");
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(list.Taken(), 4);
}

TEST(ItemList, MoveItemMovesTheStorageOrderToo) {
  IntList list;
  for (int v : {0, 1, 2, 3}) list.AddValue(v);
  // A move onto its own position does nothing and says so with a null pointer.
  EXPECT_EQ(list.MoveItem(2, 2), nullptr);
  // The target is the position the item has afterwards: moving 0 from position 0 to 2 first closes
  // the gap and gives 1, 2, 0, 3.
  EXPECT_EQ(list.MoveItem(0, 2)->Value, 0);
  EXPECT_EQ(list.Visible(), (std::vector<int>{1, 2, 0, 3}));
  EXPECT_EQ(list.TakenValues(), (std::vector<int>{1, 2, 0, 3}));
  list.MoveItem(3, 0);
  EXPECT_EQ(list.Visible(), (std::vector<int>{3, 1, 2, 0}));
  list.NaturalOrder();
  EXPECT_EQ(list.Visible(), (std::vector<int>{3, 1, 2, 0}));
  // Both messages carry the second argument, the target: 4 for the first call and 1 for the
  // second.
  EXPECT_EQ(ListErrorOf([&] { list.MoveItem(0, 4); }), "List Index Error at 4");
  EXPECT_EQ(ListErrorOf([&] { list.MoveItem(9, 1); }), "List Index Error at 1");
}

TEST(ItemList, PositionsAreRangeChecked) {
  IntList list;
  list.AddValue(1);
  list.AddValue(2);
  EXPECT_EQ(ListErrorOf([&] { list.ItemAt(2); }), "List Index Error at 2");
  EXPECT_EQ(ListErrorOf([&] { list.Delete(-1); }), "List Index Error at -1");
  EXPECT_EQ(ListErrorOf([&] { list.Exchange(0, 5); }), "List Index Error at 5");
  // With both positions out of range, the first argument is the one reported.
  EXPECT_EQ(ListErrorOf([&] { list.Exchange(7, 5); }), "List Index Error at 7");
  EXPECT_EQ(ListErrorOf([&] { list.TakenItem(2); }), "List Index Error at 2");
  EXPECT_EQ(ListErrorOf([&] { list.RecheckItem(2); }), "List Index Error at 2");
  list.Exchange(0, 1);
  EXPECT_EQ(list.Visible(), (std::vector<int>{2, 1}));
}

// Bodies are looked up by address. Remove returns the position the item had and only ends its
// visibility, so IndexOfTaken still finds it at storage position 0.
TEST(ItemList, LookupsFindVisibleAndTakenBodies) {
  IntList list;
  Body* a = list.AddValue(1);
  Body* b = list.AddValue(2);
  Body stranger;
  EXPECT_EQ(list.IndexOf(b), 1);
  EXPECT_EQ(list.IndexOf(&stranger), -1);
  EXPECT_EQ(list.Remove(a), 0);
  EXPECT_EQ(list.Remove(a), -1);  // no longer visible
  EXPECT_EQ(list.IndexOfTaken(a), 0);
  EXPECT_EQ(list.IndexOfTaken(&stranger), -1);
  EXPECT_EQ(list.Visible(), (std::vector<int>{2}));
}

// --- Sorting and filtering -----------------------------------------------------------------

TEST(ItemList, SortUsesTheCallbackAndNaturalOrderRestores) {
  IntList list;
  for (int v : {3, 1, 2}) list.AddValue(v);
  list.Sort();  // no callback: order unchanged, but sorted
  EXPECT_EQ(list.Visible(), (std::vector<int>{3, 1, 2}));
  EXPECT_TRUE(list.Sorted());
  // The callback returns a negative, zero or positive number, as comparison functions do. Plain
  // subtraction is enough for these small values; values far apart could overflow.
  list.SetSortCallback([](const Body& a, const Body& b) { return a.Value - b.Value; });
  list.Sort();
  EXPECT_EQ(list.Visible(), (std::vector<int>{1, 2, 3}));
  // Sorting rearranged the visible order alone, so the order of adding, 3, 1, 2, is still there to
  // return to.
  list.NaturalOrder();
  EXPECT_FALSE(list.Sorted());
  EXPECT_EQ(list.Visible(), (std::vector<int>{3, 1, 2}));
}

TEST(ItemList, FilterHidesAndSortsAgainWhenSorted) {
  IntList list;
  for (int v : {5, 4, 3, 2, 1}) list.AddValue(v);
  list.Delete(0);  // 5: deleted, never offered again
  // The filter captures both variables by reference: a new threshold takes effect at the next
  // ApplyFilter without setting the callback again.
  int threshold = 3;
  int offered = 0;
  list.SetFilterCallback([&](const Body& b) {
    ++offered;
    return b.Value <= threshold;
  });
  list.SetSortCallback([](const Body& a, const Body& b) { return a.Value - b.Value; });
  list.Sort();
  list.ApplyFilter();
  // Five items were added and one was deleted, so the filter is asked four times.
  EXPECT_EQ(offered, 4);
  EXPECT_EQ(list.Visible(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(list.TakenItem(1)->Status, zsFiltered);  // 4
  EXPECT_EQ(list.TakenItem(0)->Status, zsDeleted);   // 5
  // Filtered-out items stay out of the natural order until filtered in again.
  list.NaturalOrder();
  EXPECT_EQ(list.Visible(), (std::vector<int>{3, 2, 1}));
  threshold = 10;
  list.ApplyFilter();
  // NaturalOrder ended the sorted state, so this pass leaves the items in storage order. The 4
  // returns because it was merely filtered; the 5 stays deleted.
  EXPECT_EQ(list.Visible(), (std::vector<int>{4, 3, 2, 1}));
  // Sorted survives Clear.
  list.Sort();
  list.Clear();
  EXPECT_TRUE(list.Sorted());
}

TEST(ItemList, RecheckItemAsksTheFilterAboutOneItem) {
  IntList list;
  for (int v : {1, 2, 3}) list.AddValue(v);
  EXPECT_TRUE(list.RecheckItem(1));  // no callback: true, nothing changes
  EXPECT_EQ(list.Count(), 3);
  list.SetFilterCallback([](const Body& b) { return b.Value != 2; });
  // With a callback, the result is the opposite of the callback's answer: 1 passes the filter and
  // gives false, while 2 fails it, gives true and is hidden. Since true also comes back without a
  // callback, it does not prove by itself that an item was hidden.
  EXPECT_FALSE(list.RecheckItem(0));
  EXPECT_TRUE(list.RecheckItem(1));
  EXPECT_EQ(list.Visible(), (std::vector<int>{1, 3}));
  EXPECT_EQ(list.TakenItem(1)->Status, zsFiltered);
}

TEST(ItemList, ClearReleasesTheStorageButKeepsCallbacks) {
  IntList list;
  list.SetSortCallback([](const Body& a, const Body& b) { return b.Value - a.Value; });
  for (int v : {1, 2, 3}) list.AddValue(v);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Taken(), 0);
  EXPECT_EQ(list.Capacity(), 0);
  EXPECT_EQ(list.BlockCount(), 0);
  list.AddValue(7);
  list.AddValue(8);
  // Storage starts again from nothing, so two items are taken, not five. The descending sort below
  // works without setting the callback anew.
  EXPECT_EQ(list.Taken(), 2);
  list.Sort();
  EXPECT_EQ(list.Visible(), (std::vector<int>{8, 7}));
}

// --- Field descriptions --------------------------------------------------------------------

TEST(SqlFields, AddDescriptionKeepsTheDefaultOnlyWithoutAutoIncrement) {
  TSqlFields fields;
  TSqlFieldDescription* id = fields.AddDescription(u"t", u"id", u"id", "int(11)", ftInteger, 11, 0,
                                                   1, false, "7", false, 0, 0);
  TSqlFieldDescription* n = fields.AddDescription(u"t", u"n", u"n", "bigint(20) unsigned", ftString,
                                                  20, 0, 0, true, "'x'", true, 0, 10);
  // The default "7" passed in is dropped because the column has an auto type of 1; the other
  // column has 0 and keeps its default.
  EXPECT_EQ(id->Default, "");
  EXPECT_EQ(id->AutoType, 1);
  EXPECT_EQ(n->Default, "'x'");
  EXPECT_EQ(n->SubKind, kSubKindUnsignedBigInt);
  EXPECT_TRUE(n->ReadOnly);
  EXPECT_EQ(n->BoundField, nullptr);
  EXPECT_EQ(fields.Items(1), n);
  EXPECT_EQ(ListErrorOf([&] { fields.Items(2); }), "List Index Error at 2");
}

TEST(SqlFields, LookupsCompareWithoutCase) {
  TSqlFields fields;
  fields.AddDescription(u"a", u"name", u"name", "", ftString, 10, 0, 0, true, "", false, 0, 0);
  TSqlFieldDescription* b_name = fields.AddDescription(u"B", u"Name", u"b_name", "", ftString, 10,
                                                       0, 0, true, "", false, 0, 0);
  // An empty table name matches any table, and the first match in list order wins, although both
  // columns are called name.
  EXPECT_EQ(fields.FindColumn(u"", u"NAME"), fields.Items(0));  // any table
  EXPECT_EQ(fields.FindColumn(u"b", u"name"), b_name);
  EXPECT_EQ(fields.FindColumn(u"c", u"name"), nullptr);
  EXPECT_EQ(fields.FindAlias(u"B_NAME"), b_name);
  EXPECT_EQ(fields.FindAlias(u"nothing"), nullptr);
  TField field("x", ftInteger);
  EXPECT_EQ(fields.FindBoundTo(&field), nullptr);
  b_name->BoundField = &field;
  EXPECT_EQ(fields.FindBoundTo(&field), b_name);
  // The first description has no bound field, yet looking for null must not return it.
  EXPECT_EQ(fields.FindBoundTo(nullptr), nullptr);
}

TEST(SqlFields, CopiesAndFieldDescriptions) {
  TSqlFields fields;
  TField bound("x", ftInteger);
  TSqlFieldDescription* source =
      fields.AddDescription(u"t", u"c", u"c", "int", ftInteger, 11, 0, 0, false, "", false, 0, 0);
  source->TableAlias = u"t1";
  source->BoundField = &bound;
  TSqlFieldDescription* copy = fields.AddCopy(*source);
  EXPECT_EQ(copy->TableAlias, u"t1");
  EXPECT_EQ(copy->Table, u"t");
  // The copy takes over the column's data but not the binding, so a lookup by field still leads to
  // the source alone.
  EXPECT_EQ(copy->BoundField, nullptr);

  TField calculated("Total", ftFloat, 0);
  calculated.SetRequired(true);
  calculated.SetReadOnly(true);
  // A calculated field has no table, so its field name serves as both column name and alias.
  // Nullable is the reverse of Required, and unlike a copy the new description is bound at once.
  TSqlFieldDescription* made = fields.AddForField(calculated);
  EXPECT_EQ(made->Table, u"");
  EXPECT_EQ(made->ColumnName, u"Total");
  EXPECT_EQ(made->Alias, u"Total");
  EXPECT_EQ(made->FieldType, ftFloat);
  EXPECT_FALSE(made->Nullable);
  EXPECT_TRUE(made->ReadOnly);
  EXPECT_EQ(made->BoundField, &calculated);
}

// --- Index descriptions --------------------------------------------------------------------

TEST(SqlIndices, AddIndexColumnsCollectsColumnsPerIndex) {
  TSqlIndices indices;
  indices.AddIndexColumns(u"PRIMARY", u"t", stAscending, ktPrimaryKey, u"a");
  indices.AddIndexColumns(u"primary", u"t", stAscending, ktPrimaryKey, u"b");
  // The list is split at commas and semicolons, blanks and the three kinds of quotes are removed,
  // and empty pieces are skipped, which leaves c, d and e. A call that repeats an index name, in
  // whatever case, adds to that index, as the two calls above do.
  indices.AddIndexColumns(u"ix", u"t", stDescending, ktPlainIndex, u" `c` ; \"d\",, 'e' ,");
  ASSERT_EQ(indices.Count(), 2);
  const TSqlIndexDescription* primary = indices.FindIndex(u"Primary");
  ASSERT_NE(primary, nullptr);
  EXPECT_EQ(primary->Columns, (std::vector<std::u16string>{u"a", u"b"}));
  EXPECT_EQ(primary->KeyType, ktPrimaryKey);
  const TSqlIndexDescription* ix = indices.Items(1);
  EXPECT_EQ(ix->Columns, (std::vector<std::u16string>{u"c", u"d", u"e"}));
  EXPECT_EQ(ix->SortType, stDescending);
  EXPECT_EQ(indices.FindIndex(u"none"), nullptr);
}

// The 26th column is dropped without an error, so a caller cannot tell from the call that an index
// is incomplete.
TEST(SqlIndices, ColumnsBeyondTwentyFiveAreDropped) {
  TSqlIndices indices;
  for (int i = 1; i <= 26; ++i) {
    const std::string name = "c" + std::to_string(i);
    indices.AddIndexColumns(u"wide", u"t", stAscending, ktUniqueIndex,
                            std::u16string(name.begin(), name.end()));
  }
  const TSqlIndexDescription* wide = indices.FindIndex(u"wide");
  ASSERT_EQ(wide->ColumnCount(), kMaxIndexColumns);
  EXPECT_EQ(wide->Columns.back(), u"c25");
}

}  // namespace
}  // namespace dv
