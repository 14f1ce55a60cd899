/*
 * Checks a string list with an upper bound on its entries: an addition to a full list pushes out
 * the entry at index 0, and a text already present in any letter case is refused. The tests build
 * a list through Filled, change it, and compare its whole content through Items, so a wrong order
 * fails as well as a wrong entry. The insertion tests also fix the order of the checks: the
 * duplicate first, then the sorted state or the index, and the removal that makes room after
 * those.
 */
#include "baseapp/limited_strings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/exceptions.h"

namespace dv {
namespace {

std::vector<std::string> Items(const TStringList& list) {
  std::vector<std::string> items;
  for (int i = 0; i < list.Count(); ++i) items.push_back(list[i]);
  return items;
}

// Goes through Add, so the limit and the duplicate check already apply while filling: a caller
// that wants more entries than a later limit allows passes 0 here.
TMyLimitedStrings Filled(int max_count, const std::vector<std::string>& items) {
  TMyLimitedStrings list(max_count);
  for (const auto& s : items) list.Add(s);
  return list;
}

TEST(LimitedStringsTest, AddDropsTheOldestEntry) {
  TMyLimitedStrings list = Filled(3, {"a", "b", "c"});
  // The index returned is the one after the drop: a leaves, b and c move to 0 and 1, and d lands
  // at 2.
  EXPECT_EQ(list.Add("d"), 2);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"b", "c", "d"}));
  TObject object;
  EXPECT_EQ(list.AddObject("e", &object), 2);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"c", "d", "e"}));
  EXPECT_EQ(list.Objects(2), &object);
}

TEST(LimitedStringsTest, RefusesDuplicatesWithoutRegardToCase) {
  TMyLimitedStrings list = Filled(3, {"a", "b", "c"});
  // The list is full here, so making room before the duplicate check would lose a.
  EXPECT_EQ(list.Add("B"), -1);
  EXPECT_EQ(list.AddObject("C", nullptr), -1);
  list.Insert(0, "A");
  list.InsertObject(1, "b", nullptr);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"a", "b", "c"}));
}

// A duplicate is refused before any other step: a full list keeps its oldest entry, an
// index out of range raises nothing, and a sorted list is not asked.
TEST(LimitedStringsTest, DuplicateInsertIsIgnoredBeforeAnythingElse) {
  struct Case {
    const char* name;
    bool sorted;
    int index;
    const char* duplicate;
  };
  const Case cases[] = {
      {"full list, index 0", false, 0, "C"}, {"full list, index Count", false, 3, "a"},
      {"full list, index 1", false, 1, "b"}, {"index beyond the list", false, 7, "b"},
      {"negative index", false, -1, "A"},    {"sorted list", true, 0, "c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMyLimitedStrings list = Filled(3, {"a", "b", "c"});
    list.SetSorted(c.sorted);
    TObject object;
    EXPECT_NO_THROW(list.Insert(c.index, c.duplicate));
    EXPECT_NO_THROW(list.InsertObject(c.index, c.duplicate, &object));
    EXPECT_EQ(Items(list), (std::vector<std::string>{"a", "b", "c"}));
    // A refused InsertObject must not hang its object on the entry that is already there.
    for (int i = 0; i < list.Count(); ++i) EXPECT_EQ(list.Objects(i), nullptr);
  }
}

TEST(LimitedStringsTest, ZeroOrNegativeMeansNoLimit) {
  for (int max_count : {0, -5}) {
    TMyLimitedStrings list(max_count);
    EXPECT_EQ(list.MaxCount(), 0);
    // With nothing dropped, the index returned keeps step with the number of additions.
    for (int i = 0; i < 100; ++i) EXPECT_EQ(list.Add("item" + std::to_string(i)), i);
    EXPECT_EQ(list.Count(), 100);
  }
}

TEST(LimitedStringsTest, OverfullListLosesOneEntryPerAddition) {
  TMyLimitedStrings list = Filled(0, {"a", "b", "c", "d", "e"});
  // Lowering the limit trims nothing by itself: the five entries stay, and the next Add removes a
  // and appends f, which leaves five again.
  list.SetMaxCount(2);
  list.Add("f");
  EXPECT_EQ(Items(list), (std::vector<std::string>{"b", "c", "d", "e", "f"}));
  // Index 4 is the place of f among five entries. Once b is gone f stands at 3, and the index goes
  // down to 3 with it.
  list.Insert(4, "g");  // after dropping b, in front of f
  EXPECT_EQ(Items(list), (std::vector<std::string>{"c", "d", "e", "g", "f"}));
}

TEST(LimitedStringsTest, AddStringsKeepsTheLimit) {
  TMyLimitedStrings list(2);
  TStringList other;
  // The last text matters: if C were not refused as a repeat of c, it would push b out.
  for (const char* s : {"a", "b", "c", "C"}) other.Add(s);
  list.AddStrings(other);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"b", "c"}));
}

struct InsertCase {
  std::vector<std::string> before;
  int index;
  std::vector<std::string> after;
};

class LimitedStringsInsertTest : public ::testing::TestWithParam<InsertCase> {};

// On a full list the oldest entry goes first; an index above 0 moves down with the entries,
// so the new entry lands in front of the entry that stood at index (last for index Count).
TEST_P(LimitedStringsInsertTest, InsertsAtTheSamePlaceAfterMakingRoom) {
  const auto& c = GetParam();
  TMyLimitedStrings list = Filled(3, c.before);
  TObject object;
  list.InsertObject(c.index, "x", &object);
  EXPECT_EQ(Items(list), c.after);
  EXPECT_EQ(list.Objects(list.IndexOf("x")), &object);
}

// On a full list, index 0 and index 1 give the same result: 1 becomes 0 when a leaves, and 0
// cannot go lower. The lists of two have room, so their index is used as given.
INSTANTIATE_TEST_SUITE_P(Cases, LimitedStringsInsertTest,
                         ::testing::Values(InsertCase{{"a", "b", "c"}, 0, {"x", "b", "c"}},
                                           InsertCase{{"a", "b", "c"}, 1, {"x", "b", "c"}},
                                           InsertCase{{"a", "b", "c"}, 2, {"b", "x", "c"}},
                                           InsertCase{{"a", "b", "c"}, 3, {"b", "c", "x"}},
                                           InsertCase{{"a", "b"}, 1, {"a", "x", "b"}},
                                           InsertCase{{"a", "b"}, 2, {"a", "b", "x"}},
                                           InsertCase{{}, 0, {"x"}}));

TEST(LimitedStringsTest, InsertWithABadIndexChangesNothing) {
  TMyLimitedStrings list = Filled(3, {"a", "b", "c"});
  // With three entries, index 3 would still be valid and append; 4 is the first one too high.
  for (int index : {4, -1}) {
    try {
      list.Insert(index, "x");
      ADD_FAILURE() << "no error for " << index;
    } catch (const EListError& e) {
      EXPECT_EQ(std::string(e.what()), "List index out of bounds (" + std::to_string(index) + ")");
    }
    EXPECT_EQ(Items(list), (std::vector<std::string>{"a", "b", "c"}));
  }
}

TEST(LimitedStringsTest, InsertIntoASortedListChangesNothing) {
  // The list is full, so dropping a before the sorted check would show in the comparison below.
  TMyLimitedStrings list = Filled(2, {"a", "b"});
  list.SetSorted(true);
  EXPECT_THROW(list.Insert(0, "c"), EListError);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace dv
