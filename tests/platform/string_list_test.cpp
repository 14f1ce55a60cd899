/*
 * Checks TStringList by its visible results: text forms, name and value lines, sorting,
 * duplicates, index errors, copying and change notification, with QuotedStr at the end. A test
 * usually loads a list through Fill, calls an operation and compares the snapshot from ItemsOf, so
 * one comparison covers order, count and content. Table loops over texts build a new list per row,
 * while the loops over refused calls reuse one list and check at the end that it is unchanged. The
 * tests share no state.
 */
#include "platform/string_list.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/exceptions.h"

namespace dv {
namespace {

using Items = std::vector<std::string>;

Items ItemsOf(const TStringList& list) {
  Items items;
  for (int i = 0; i < list.Count(); ++i) items.push_back(list[i]);
  return items;
}

// Goes through Clear and Add, so the list's own settings shape the result: filling a sorted list
// with b, a gives a, b. Settings made before the call survive it, which the tests that set Sorted
// or a separator first depend on.
void Fill(TStringList& list, const Items& items) {
  list.Clear();
  for (const std::string& s : items) list.Add(s);
}

// --- CommaText / DelimitedText ---------------------------------------------------------------

struct JoinCase {
  Items items;
  std::string text;
};

TEST(StringListCommaText, GetQuotesWhatWouldNotReadBack) {
  // An item is quoted when reading it bare would change it: blanks, control characters, the
  // delimiter or the quote. An empty item stays bare beside others, since the delimiters mark its
  // place, but alone it needs the quotes, because a text without characters already means a list
  // without items.
  const JoinCase cases[] = {
      {{}, ""},
      {{""}, "\"\""},
      {{"a", "b", "c"}, "a,b,c"},
      {{"a b", "c"}, "\"a b\",c"},
      {{"a,b"}, "\"a,b\""},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
      {{"a", ""}, "a,"},
      {{"", "a"}, ",a"},
      {{"", ""}, ","},
      {{"a", "", "b"}, "a,,b"},
      {{"tab\there"}, "\"tab\there\""},
      {{"line\nbreak"}, "\"line\nbreak\""},
      {{" lead"}, "\" lead\""},
      {{"Grüße", "日本語"}, "Grüße,日本語"},
      {{"x=1", "y='2'"}, "x=1,y='2'"},
  };
  for (const JoinCase& c : cases) {
    TStringList list;
    Fill(list, c.items);
    EXPECT_EQ(list.CommaText(), c.text) << "items: " << c.items.size();
  }
}

struct SplitCase {
  std::string text;
  Items items;
};

TEST(StringListCommaText, SetSplitsAtDelimitersAndUnquotedBlanks) {
  // Outside quotes a run of blanks separates items and adds no empty ones, while two delimiters in
  // a row do. A closing quote also ends its item: "a"b,c gives a, b and c. The rows with a NUL
  // pass a length, because a literal alone would be cut there; bare, the NUL splits like a blank,
  // and within quotes it is kept.
  const SplitCase cases[] = {
      {"", {}},
      {"   ", {}},
      {"a,b,c", {"a", "b", "c"}},
      {"a b,c", {"a", "b", "c"}},
      {"\"a b\",c", {"a b", "c"}},
      {"a,,b", {"a", "", "b"}},
      {"a,", {"a", ""}},
      {"a, ", {"a"}},  // the delimiter is not the last char: no empty item
      {",", {"", ""}},
      {",a", {"", "a"}},
      {"\"\"", {""}},
      {"  a ,  b  ", {"a", "b"}},
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
      {"\"unterminated, rest", {"unterminated, rest"}},
      {"\"a\"b,c", {"a", "b", "c"}},
      {"\"a,b\",\"\",c", {"a,b", "", "c"}},
      {"Grüße,\"日 本\"", {"Grüße", "日 本"}},
      {"x\ty\nz", {"x", "y", "z"}},
      {std::string("a\0b", 3), {"a", "b"}},
      {std::string("\"a\0b\"", 5), {std::string("a\0b", 3)}},
  };
  for (const SplitCase& c : cases) {
    TStringList list;
    list.Add("old");
    list.SetCommaText(c.text);
    EXPECT_EQ(ItemsOf(list), c.items) << "text: " << c.text;
  }
}

TEST(StringListCommaText, EveryListReadsBackUnchanged) {
  const Items lists[] = {
      {""},
      {"", ""},
      {"a", ""},
      {"", "a"},
      {" ", "  x  "},
      {"\"", "\"\"", "a\"b"},
      {",", "a,b", ",,"},
      {"tab\t", "cr\r", "lf\n", std::string("nul\0", 4)},
      {"Grüße", "日 本", "€,€"},
      {"plain", "with space", "quote\"and,comma"},
  };
  for (const Items& items : lists) {
    TStringList source;
    Fill(source, items);
    TStringList copy;
    copy.SetCommaText(source.CommaText());
    EXPECT_EQ(ItemsOf(copy), items) << "text: " << source.CommaText();
  }
}

TEST(StringListCommaText, DelimitedTextUsesTheListsCharsCommaTextDoesNot) {
  TStringList list;
  list.SetDelimiter(';');
  list.SetQuoteChar('\'');
  list.SetDelimitedText("a;'b;c';'it''s';\"x,y\"");
  EXPECT_EQ(ItemsOf(list), (Items{"a", "b;c", "it's", "\"x,y\""}));
  EXPECT_EQ(list.DelimitedText(), "a;'b;c';'it''s';\"x,y\"");
  // The comma form uses its fixed characters: b;c needs no quotes now, while "x,y" does, with each
  // of its own quotes doubled, which gives three in a row at either end.
  EXPECT_EQ(list.CommaText(), "a,b;c,it's,\"\"\"x,y\"\"\"");

  list.SetCommaText("'p;q',r");
  EXPECT_EQ(ItemsOf(list), (Items{"'p;q'", "r"}));
}

TEST(StringListCommaText, SettingASortedListSortsAndDropsDuplicates) {
  TStringList list;
  list.SetSorted(true);
  list.SetCommaText("c,a,b,A");
  EXPECT_EQ(ItemsOf(list), (Items{"a", "b", "c"}));
}

TEST(StringListText, SplitsAtEveryKindOfLineBreak) {
  // CR LF counts as one break and CR CR as two, so the latter leaves an empty item between. A
  // break ends a line instead of starting another: a with a final LF is one item, and a lone LF is
  // one empty item.
  const SplitCase cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\r\rb", {"a", "", "b"}},
      {"\n", {""}},
      {" keep blanks ", {" keep blanks "}},
  };
  for (const SplitCase& c : cases) {
    TStringList list;
    list.SetText(c.text);
    EXPECT_EQ(ItemsOf(list), c.items) << "text: " << c.text;
  }
  TStringList list;
  Fill(list, {"a", "", "b"});
  EXPECT_EQ(list.Text(), "a\n\nb\n");
}

// --- Name=Value --------------------------------------------------------------------------------

TEST(StringListValues, NamesAndValuesSplitAtTheFirstSeparator) {
  TStringList list;
  Fill(list, {"Host=db1", "Expr=a=b", "NoSeparator", "=empty name", "Port="});
  EXPECT_EQ(list.Names(0), "Host");
  EXPECT_EQ(list.ValueFromIndex(0), "db1");
  EXPECT_EQ(list.Names(1), "Expr");
  EXPECT_EQ(list.ValueFromIndex(1), "a=b");
  EXPECT_EQ(list.Names(2), "");
  EXPECT_EQ(list.ValueFromIndex(2), "");
  EXPECT_EQ(list.Names(3), "");
  EXPECT_EQ(list.ValueFromIndex(3), "empty name");
  EXPECT_EQ(list.Values("host"), "db1");  // names compare without case
  EXPECT_EQ(list.Values("Expr"), "a=b");
  EXPECT_EQ(list.Values("NoSeparator"), "");  // a line without separator has no name
  EXPECT_EQ(list.IndexOfName("NoSeparator"), -1);
  EXPECT_EQ(list.IndexOfName("Port"), 4);
  EXPECT_EQ(list.Values("Missing"), "");
  // Names gives an empty string for items 2 and 3 alike, yet the search passes over item 2,
  // because a line without a separator does not count as having an empty name.
  EXPECT_EQ(list.IndexOfName(""), 3);
}

TEST(StringListValues, SetValueReplacesAppendsAndDeletes) {
  TStringList list;
  Fill(list, {"A=1", "B=2", "C=3"});
  // The whole line is rewritten with the name as passed, so B=2 turns into b=20 in the same place.
  list.SetValue("b", "20");
  EXPECT_EQ(ItemsOf(list), (Items{"A=1", "b=20", "C=3"}));
  list.SetValue("D", "4");
  EXPECT_EQ(ItemsOf(list), (Items{"A=1", "b=20", "C=3", "D=4"}));
  list.SetValue("A", "");
  EXPECT_EQ(ItemsOf(list), (Items{"b=20", "C=3", "D=4"}));
  list.SetValue("Missing", "");
  EXPECT_EQ(ItemsOf(list), (Items{"b=20", "C=3", "D=4"}));
}

TEST(StringListValues, CustomSeparatorAndCaseSensitiveNames) {
  TStringList list;
  list.SetNameValueSeparator(':');
  list.SetCaseSensitive(true);
  Fill(list, {"Key:v1", "key:v2", "a=b:c"});
  EXPECT_EQ(list.Values("key"), "v2");
  EXPECT_EQ(list.Values("Key"), "v1");
  EXPECT_EQ(list.Values("a=b"), "c");
  EXPECT_EQ(list.Values("KEY"), "");
}

TEST(StringListValues, SetValueOnASortedListKeepsTheOrder) {
  TStringList list;
  list.SetSorted(true);
  list.SetValue("m", "1");
  list.SetValue("b", "2");
  list.SetValue("z", "3");
  // SetString is refused on a sorted list, so replacing a value has to work another way and still
  // leave m between b and z.
  list.SetValue("m", "0");
  EXPECT_EQ(ItemsOf(list), (Items{"b=2", "m=0", "z=3"}));
  list.SetValue("B", "");
  EXPECT_EQ(ItemsOf(list), (Items{"m=0", "z=3"}));
}

// --- Sorting and duplicates --------------------------------------------------------------------

TEST(StringListSorted, AddKeepsOrderWithoutCase) {
  TStringList list;
  list.SetSorted(true);
  EXPECT_EQ(list.Add("delta"), 0);
  EXPECT_EQ(list.Add("Bravo"), 0);
  EXPECT_EQ(list.Add("charlie"), 1);
  EXPECT_EQ(list.Add("alpha"), 0);
  EXPECT_EQ(list.Add("Echo"), 4);
  EXPECT_EQ(ItemsOf(list), (Items{"alpha", "Bravo", "charlie", "delta", "Echo"}));
  int index = -1;
  EXPECT_TRUE(list.Find("CHARLIE", index));
  EXPECT_EQ(index, 2);
  // On a miss index still gets a value: coffee sorts after charlie and before delta, hence 3, and
  // zulu goes past the last item, hence 5, equal to Count.
  EXPECT_FALSE(list.Find("coffee", index));
  EXPECT_EQ(index, 3);  // insertion point
  EXPECT_FALSE(list.Find("zulu", index));
  EXPECT_EQ(index, 5);
  EXPECT_EQ(list.IndexOf("ECHO"), 4);
  EXPECT_EQ(list.IndexOf("foxtrot"), -1);
}

TEST(StringListSorted, DuplicatesRule) {
  TStringList list;
  list.SetSorted(true);
  Fill(list, {"b", "a", "c"});

  EXPECT_EQ(list.Add("B"), 1);  // dupIgnore: the existing index, nothing added
  EXPECT_EQ(list.Count(), 3);

  list.SetDuplicates(TDuplicates::dupError);
  try {
    list.Add("A");
    FAIL() << "no error for a duplicate";
  } catch (const EListError& e) {
    EXPECT_STREQ(e.what(), "String list does not allow duplicates");
  }
  EXPECT_EQ(list.Count(), 3);

  list.SetDuplicates(TDuplicates::dupAccept);
  EXPECT_EQ(list.Add("B"), 2);  // after the equal item already there
  EXPECT_EQ(ItemsOf(list), (Items{"a", "b", "B", "c"}));
  int index = -1;
  EXPECT_TRUE(list.Find("b", index));
  EXPECT_EQ(index, 1);  // the first of the equal items
}

TEST(StringListSorted, UnsortedListAcceptsDuplicatesWhateverTheRule) {
  TStringList list;
  list.SetDuplicates(TDuplicates::dupError);
  list.Add("x");
  // Duplicates matter only while the list is sorted, so dupError has no effect here and the second
  // x is appended at 1.
  EXPECT_EQ(list.Add("x"), 1);
  EXPECT_EQ(list.Count(), 2);
}

TEST(StringListSorted, OperationsThatWouldBreakTheOrderRaise) {
  TStringList list;
  list.SetSorted(true);
  Fill(list, {"a", "b", "c"});
  // Inserting z at 3 would keep the order, yet it is refused as well: the call itself is barred,
  // whatever its arguments. The shared list lets the final comparison catch a partial change.
  const std::function<void()> ops[] = {
      [&] { list.Insert(0, "z"); },    [&] { list.InsertObject(3, "z", nullptr); },
      [&] { list.SetString(0, "z"); }, [&] { list.Exchange(0, 2); },
      [&] { list.Move(0, 2); },
  };
  for (const auto& op : ops) {
    try {
      op();
      ADD_FAILURE() << "no error";
    } catch (const EListError& e) {
      EXPECT_STREQ(e.what(), "Operation not allowed on sorted list");
    }
  }
  EXPECT_EQ(ItemsOf(list), (Items{"a", "b", "c"}));
}

TEST(StringListSorted, SortingAndCaseRule) {
  TStringList list;
  Fill(list, {"b", "C", "a", "B"});
  list.Sort();
  EXPECT_EQ(ItemsOf(list), (Items{"a", "b", "B", "C"}));  // stable: b before B

  list.SetCaseSensitive(true);
  list.Sort();
  EXPECT_EQ(ItemsOf(list), (Items{"B", "C", "a", "b"}));

  TStringList sorted;
  // dupAccept has to be in force before Fill, or a would be dropped as a duplicate of A.
  sorted.SetDuplicates(TDuplicates::dupAccept);
  sorted.SetSorted(true);
  Fill(sorted, {"b", "A", "a", "C"});
  EXPECT_EQ(ItemsOf(sorted), (Items{"A", "a", "b", "C"}));
  sorted.SetCaseSensitive(true);  // a sorted list sorts again under the new rule
  EXPECT_EQ(ItemsOf(sorted), (Items{"A", "C", "a", "b"}));
  EXPECT_EQ(sorted.IndexOf("a"), 2);
  EXPECT_EQ(sorted.IndexOf("c"), -1);
}

TEST(StringListSorted, SetSortedSortsTheExistingItems) {
  TStringList list;
  Fill(list, {"c", "a", "b"});
  list.SetSorted(true);
  EXPECT_EQ(ItemsOf(list), (Items{"a", "b", "c"}));
  list.SetSorted(false);
  list.Add("0");
  EXPECT_EQ(ItemsOf(list), (Items{"a", "b", "c", "0"}));
}

TEST(StringListSorted, CustomSortWithAnyComparison) {
  TStringList list;
  Fill(list, {"ccc", "a", "bb", "dd"});
  // The comparison gets the list and two indexes, not strings. Sizes are cast before subtracting
  // because unsigned values would wrap: 1 - 3 must give -2. bb and dd tie and keep their earlier
  // order.
  list.CustomSort([](const TStringList& l, int a, int b) {
    return static_cast<int>(l[a].size()) - static_cast<int>(l[b].size());
  });
  EXPECT_EQ(ItemsOf(list), (Items{"a", "bb", "dd", "ccc"}));

  // A comparison that is no order must not break the list.
  Items many;
  for (int i = 0; i < 50; ++i) many.push_back(std::to_string(i));
  Fill(list, many);
  // 7a + 3b leaves the same remainder by 3 as a, so the answer depends on the first index alone: 0
  // gives -1, 1 gives 0, 2 gives 1. Item 0 thus ranks below itself, which breaks what std::sort
  // demands of a comparison.
  list.CustomSort([](const TStringList&, int a, int b) { return (a * 7 + b * 3) % 3 - 1; });
  EXPECT_EQ(list.Count(), 50);
  // The order after that call is not predictable, so both lists are sorted before comparing, which
  // proves that no string was lost, doubled or altered.
  list.Sort();
  TStringList expected;
  Fill(expected, many);
  expected.Sort();
  EXPECT_TRUE(list.Equals(expected));
}

// --- Indexes, objects, copying, notification --------------------------------------------------

TEST(StringListIndex, OutOfBoundsRaisesWithTheIndex) {
  TStringList list;
  Fill(list, {"a", "b"});
  // index is the bad one among the arguments, which the message must name: 7 for Exchange(0, 7), 4
  // for Move(4, 0). what only labels a failure.
  struct Case {
    const char* what;
    std::function<void()> op;
    int index;
  };
  const Case cases[] = {
      {"Strings", [&] { list.Strings(2); }, 2},
      {"Strings", [&] { list.Strings(-1); }, -1},
      {"SetString", [&] { list.SetString(5, "x"); }, 5},
      {"Objects", [&] { list.Objects(2); }, 2},
      {"SetObject", [&] { list.SetObject(-3, nullptr); }, -3},
      {"Insert", [&] { list.Insert(3, "x"); }, 3},
      {"Delete", [&] { list.Delete(2); }, 2},
      {"Exchange", [&] { list.Exchange(0, 7); }, 7},
      {"Move", [&] { list.Move(4, 0); }, 4},
      {"Names", [&] { list.Names(9); }, 9},
      {"ValueFromIndex", [&] { list.ValueFromIndex(-1); }, -1},
  };
  for (const Case& c : cases) {
    try {
      c.op();
      ADD_FAILURE() << c.what << ": no error";
    } catch (const EListError& e) {
      EXPECT_EQ(e.Message(), "List index out of bounds (" + std::to_string(c.index) + ")")
          << c.what;
    }
  }
  EXPECT_EQ(ItemsOf(list), (Items{"a", "b"}));
  list.Insert(2, "c");  // Count itself is a valid insertion point
  EXPECT_EQ(ItemsOf(list), (Items{"a", "b", "c"}));
}

TEST(StringListIndex, EditingKeepsStringsAndObjectsTogether) {
  // The list is given plain pointers to these locals. They are declared before it and so outlive
  // it, and the test depends on the list not deleting them.
  TObject one, two, three;
  TStringList list;
  list.AddObject("one", &one);
  list.AddObject("two", &two);
  list.InsertObject(0, "three", &three);
  EXPECT_EQ(list.IndexOfObject(&two), 2);
  list.Exchange(0, 2);
  EXPECT_EQ(ItemsOf(list), (Items{"two", "one", "three"}));
  EXPECT_EQ(list.Objects(0), &two);
  // Move takes the item out and shifts the others down, unlike Exchange: two, one, three becomes
  // one, three, two.
  list.Move(0, 2);
  EXPECT_EQ(ItemsOf(list), (Items{"one", "three", "two"}));
  EXPECT_EQ(list.Objects(2), &two);
  list.Delete(0);
  EXPECT_EQ(list.Objects(0), &three);
  EXPECT_EQ(list.IndexOfObject(&one), -1);
  list.SetString(0, "THREE");
  EXPECT_EQ(list.Objects(0), &three);
}

TEST(StringListCopy, AssignCopiesStringsAndObjectsButNotSettings) {
  TObject obj;
  TStringList source;
  // The first b carries the object and survives the duplicate check, so in the destination the
  // object ends up at 1, once a has sorted in before it.
  source.AddObject("b", &obj);
  source.Add("a");
  source.Add("b");
  TStringList dest;
  dest.SetSorted(true);  // dupIgnore: the second "b" is dropped
  dest.SetDelimiter(';');
  dest.Add("old");
  dest.Assign(source);
  EXPECT_EQ(ItemsOf(dest), (Items{"a", "b"}));
  EXPECT_EQ(dest.Objects(1), &obj);
  EXPECT_TRUE(dest.Sorted());
  EXPECT_EQ(dest.Delimiter(), ';');

  dest.Assign(dest);  // assigning itself keeps everything
  EXPECT_EQ(ItemsOf(dest), (Items{"a", "b"}));

  TPersistent other;
  EXPECT_THROW(dest.Assign(other), EConvertError);
  EXPECT_EQ(ItemsOf(dest), (Items{"a", "b"}));
}

TEST(StringListCopy, CopyIsIndependentAndCarriesSettings) {
  TStringList source;
  source.SetSorted(true);
  source.SetCaseSensitive(true);
  Fill(source, {"b", "a"});
  int calls = 0;
  // Set after Fill, so calls counts only what happens from here on, and copy.Add would raise it if
  // the handler had been copied too.
  source.OnChange = [&](TStringList&) { ++calls; };
  TStringList copy(source);
  copy.Add("c");
  EXPECT_EQ(source.Count(), 2);
  EXPECT_TRUE(copy.Sorted());
  EXPECT_TRUE(copy.CaseSensitive());
  EXPECT_FALSE(copy.OnChange);
  EXPECT_EQ(calls, 0);

  TStringList assigned;
  assigned = copy;
  EXPECT_TRUE(assigned.Equals(copy));
  EXPECT_FALSE(assigned.Equals(source));
}

TEST(StringListCopy, EqualsComparesStringsExactly) {
  TStringList a, b;
  Fill(a, {"x", "y"});
  Fill(b, {"x", "Y"});
  EXPECT_FALSE(a.Equals(b));  // even for a case-insensitive list
  b.SetString(1, "y");
  EXPECT_TRUE(a.Equals(b));
  b.Add("");
  EXPECT_FALSE(a.Equals(b));
}

TEST(StringListChange, OnChangeFiresPerChangeOrOncePerUpdate) {
  TStringList list;
  int calls = 0;
  list.OnChange = [&](TStringList& l) {
    ++calls;
    EXPECT_EQ(&l, &list);
  };
  list.Add("a");
  list.Add("b");
  EXPECT_EQ(calls, 2);

  list.SetCommaText("x,y,z");  // clears and adds three: one notification
  EXPECT_EQ(calls, 3);

  // Updates nest: the delete and the add are still held back at the inner EndUpdate and reported
  // once by the outer.
  list.BeginUpdate();
  list.BeginUpdate();
  list.Delete(0);
  list.Add("w");
  list.EndUpdate();
  EXPECT_EQ(calls, 3);
  list.EndUpdate();
  EXPECT_EQ(calls, 4);

  list.BeginUpdate();  // an update without changes says nothing
  list.EndUpdate();
  list.EndUpdate();  // unbalanced: ignored
  EXPECT_EQ(calls, 4);

  list.Clear();
  list.Clear();  // nothing left to clear
  EXPECT_EQ(calls, 5);
}

TEST(StringListClassInfo, RecognisableAsAStringList) {
  TStringList list;
  const TClassInfo& info = TStringList::StaticClassInfo();
  EXPECT_EQ(info.name, "TStringList");
  EXPECT_EQ(info.parent, &TPersistent::StaticClassInfo());
  EXPECT_TRUE(info.props.empty());
  EXPECT_EQ(&list.ClassInfo(), &info);
  EXPECT_EQ(list.ClassName(), "TStringList");
  TPersistent* p = &list;
  EXPECT_NE(dynamic_cast<TStringList*>(p), nullptr);
}

TEST(StringListQuotedStr, DoublesInnerQuotes) {
  EXPECT_EQ(QuotedStr("", '\''), "''");
  EXPECT_EQ(QuotedStr("it's", '\''), "'it''s'");
  // Each of the two quotes is doubled, making four, and the outer pair makes six.
  EXPECT_EQ(QuotedStr("''", '\''), "''''''");
  EXPECT_EQ(QuotedStr("a\"b", '"'), "\"a\"\"b\"");
}

}  // namespace
}  // namespace dv
