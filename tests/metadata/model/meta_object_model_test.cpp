// The schema tree's machinery: name lookup, refresh state and expiry, the change log.
#include "metadata/model/meta_object_model.h"

#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

#include "platform/string_list.h"

namespace dv {
namespace {

// ---------------------------------------------------------------------------------------------
// Test doubles: objects with a child list that reads its names from a fake server.

std::uint32_t g_now = 0;
// Reads g_now afresh at each call, so a test moves time by assigning to it.
std::uint32_t TestClock() {
  return g_now;
}

// The two classes need each other: the list returns TNode pointers and a node owns a TNodeList.
// That is why the list's methods that touch a TNode are defined below both classes.
class TNode;

// The two counters tell a read of names from a read with details, so a test can see which kind a
// lookup caused. They go up before fail is looked at, so a failed read counts as well.
struct FakeServer {
  std::vector<std::pair<std::string, std::string>> rows;  // qualifier, name
  int name_reads = 0;
  int detail_reads = 0;
  bool fail = false;
};

class TNodeList : public TMetaCollection {
 public:
  TNodeList(TObject* owner, bool no_auto_refresh = false);

  bool case_sensitive = true;
  bool uses_qualifier = false;
  std::string quote_format = "%s";
  FakeServer* server = nullptr;
  // Stays set during the nested call, so a Refresh that got through would recurse without end;
  // detail_reads shows that it did not.
  bool refresh_again_inside = false;

  bool IsCaseSensitive() const override { return case_sensitive; }
  bool UsesQualifier() const override { return uses_qualifier; }
  std::string GetQuoteFormat() const override { return quote_format; }
  // Without a server nothing is touched, so lists filled by hand keep their items through a
  // refresh.
  void DoRefreshListFull() override {
    if (!server) return;
    ++server->name_reads;
    Read();
  }
  void DoRefreshList() override {
    if (!server) return;
    ++server->detail_reads;
    if (refresh_again_inside) Refresh();  // must not start a second refresh
    Read();
  }

  TNode* Node(int index) const;
  TNode* AddNode(const std::string& name, const std::string& qualifier = {});

 private:
  void Read();
};

class TNode : public TMetaObject {
 public:
  explicit TNode(TMetaNamedItemCollection* collection = nullptr) : TMetaObject(collection) {}

  // The list is built at first use with this node as its owner. Through that link a child learns
  // that its owner is loading, and the owner receives the drop scripts of deleted children.
  TNodeList& Children() {
    if (!children_) children_ = std::make_unique<TNodeList>(this);
    return *children_;
  }
  // Gives text only when a drop is logged. A mere rename therefore yields an empty script, which
  // the tests of GetModifySQL rely on.
  std::string GetApplySQL() override {
    return ModifyList().HasKind(mkDropped) ? "DROP " + Name() : std::string();
  }
  std::string GetNameSuffix(bool quoted) const override { return quoted ? quoted_suffix : suffix; }
  bool GetSystem() const override { return system; }
  // Counts before it can fail, so refreshes holds attempts, not successes.
  void DoRefresh() override {
    ++refreshes;
    if (fail_refresh) throw Exception("refresh failed");
    TMetaObject::DoRefresh();
  }

  int refreshes = 0;
  bool fail_refresh = false;
  bool system = false;
  std::string suffix;
  std::string quoted_suffix;

 private:
  std::unique_ptr<TNodeList> children_;
};

// The factory makes each item of the list a TNode, which is what the downcasts in Node and AddNode
// depend on.
TNodeList::TNodeList(TObject* owner, bool no_auto_refresh)
    : TMetaCollection(MetaItemFactory<TNode>(), owner, no_auto_refresh) {}

TNode* TNodeList::Node(int index) const {
  return static_cast<TNode*>(GetItem(index));
}

// Makes an item that looks as if it had been read from the server. ClearChanges has to come last:
// it removes the mkCreated entry of a new item, and a name set after it would be logged as a
// rename.
TNode* TNodeList::AddNode(const std::string& name, const std::string& qualifier) {
  auto* node = static_cast<TNode*>(AddItem());
  node->SetName(name);
  node->SetQualifier(qualifier);
  node->ClearChanges(false);
  return node;
}

// Fails before Clear, so a broken read leaves the old items in place. Unlike AddNode it does not
// clear the logs: the list is refreshing at this point, so its items count as loading and log
// nothing.
void TNodeList::Read() {
  if (server->fail) throw Exception("server gone");
  Clear();
  for (const auto& [qualifier, name] : server->rows) {
    TMetaNamedItem* item = AddItem();
    item->SetName(name);
    item->SetQualifier(qualifier);
  }
}

// The qualifier shows up only in lists that use qualifiers: an item "t" of "x" reads "x.t" in one
// list and "t" in another.
std::vector<std::string> Names(const TMetaNamedItemCollection& list) {
  std::vector<std::string> names;
  for (int i = 0; i < list.Count(); ++i) names.push_back(list.GetItem(i)->GetFullName());
  return names;
}

std::vector<std::string> Lines(const TStringList& list) {
  std::vector<std::string> lines;
  for (int i = 0; i < list.Count(); ++i) lines.push_back(list[i]);
  return lines;
}

using Entries = std::vector<std::pair<int, std::string>>;

// Turns the log into plain pairs, so one comparison checks kinds, texts and order together.
Entries EntriesOf(const TModifyList& log) {
  Entries entries;
  for (int i = 0; i < log.Count(); ++i)
    entries.emplace_back(log.Items(i)->Kind(), log.Items(i)->Text());
  return entries;
}

// A clock the test controls.
class ClockTest : public ::testing::Test {
 protected:
  // Time starts well away from 0, because 0 is the stamp of a list that was not read yet.
  void SetUp() override {
    g_now = 100000;
    SetMetaTickCountSource(&TestClock);
  }
  // The clock source is shared by the whole process, so it is taken out again for the tests that
  // follow.
  void TearDown() override { SetMetaTickCountSource(nullptr); }
};

// ---------------------------------------------------------------------------------------------
// Name texts

struct SplitCase {
  std::string text, separator, after, before;
};

// The first separator counts, so "a.b.c" gives "a" and "b.c". There is no split when nothing
// follows the separator or when a parenthesis opens before it: "x(y).z" stays whole, while "a.(b)"
// is split. Without a split TextAfter returns the whole text and TextBefore an empty one.
TEST(MetaNameText, TextAfterAndBeforeSplitOnlyAtAUsableSeparator) {
  const SplitCase cases[] = {
      {"db.table", ".", "table", "db"},
      {"f(a.b)", ".", "f(a.b)", ""},
      {"db.", ".", "db.", ""},
      {"table", ".", "table", ""},
      {"a.b.c", ".", "b.c", "a"},
      {"x(y).z", ".", "x(y).z", ""},
      {"a.(b)", ".", "(b)", "a"},
      {"db::t", "::", "t", "db"},
      {"", ".", "", ""},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TextAfter(c.text, c.separator), c.after);
    EXPECT_EQ(TextBefore(c.text, c.separator), c.before);
  }
}

// The sign × must stay as it is, although it stands among the capital letters of its block: the
// offset of 0x20 that lowers Ä to ä would turn it into ÷. Bytes that are not valid UTF-8 come back
// unchanged.
TEST(MetaNameText, AnsiLowerCaseCoversNonAsciiLetters) {
  const std::pair<std::string, std::string> cases[] = {
      {"ABC xyz_1", "abc xyz_1"}, {"ÄÖÜ×", "äöü×"},         {"ŁÓDŹ", "łódź"}, {"ΑΒΓ", "αβγ"},
      {"ПРИВЕТ", "привет"},       {"\xff\xfe", "\xff\xfe"},
  };
  for (const auto& [text, lower] : cases) EXPECT_EQ(AnsiLowerCase(text), lower) << text;
  EXPECT_TRUE(AnsiSameText("Straße", "STRAßE"));
  EXPECT_FALSE(AnsiSameText("abc", "abd"));
}

// ---------------------------------------------------------------------------------------------
// Lookup

struct FindCase {
  const char* label;
  bool case_sensitive;
  bool uses_qualifier;
  std::vector<std::pair<std::string, std::string>> items;  // qualifier, name
  std::string name, qualifier;
  bool ignore_case;
  int expected;  // index, -1 for none
};

// Where case does not matter, an exact match still beats any other, and only without one does the
// last loose match win: "Abc" finds index 1 in abc, ABC, but "abc" finds index 0. An empty
// qualifier matches any, and a list that does not use qualifiers ignores the one given.
TEST(MetaNamedItemCollection, FindItemAppliesCaseRuleAndQualifier) {
  const FindCase cases[] = {
      {"last insensitive match", false, false, {{"", "abc"}, {"", "ABC"}}, "Abc", "", false, 1},
      {"exact match wins", false, false, {{"", "abc"}, {"", "ABC"}}, "abc", "", false, 0},
      {"exact match later", false, false, {{"", "abc"}, {"", "ABC"}}, "ABC", "", false, 1},
      {"sensitive misses", true, false, {{"", "abc"}, {"", "ABC"}}, "Abc", "", false, -1},
      {"ignore case asked", true, false, {{"", "abc"}, {"", "ABC"}}, "Abc", "", true, 1},
      {"sensitive exact", true, false, {{"", "abc"}, {"", "ABC"}}, "abc", "", false, 0},
      {"non-ascii letters", false, false, {{"", "Äpfel"}}, "äPFEL", "", false, 0},
      {"unknown", false, false, {{"", "abc"}}, "abd", "", false, -1},
      {"empty collection", true, false, {}, "abc", "", false, -1},
      {"qualifier picks", true, true, {{"db1", "t"}, {"db2", "t"}}, "t", "db2", false, 1},
      {"no qualifier: first", true, true, {{"db1", "t"}, {"db2", "t"}}, "t", "", false, 0},
      {"unknown qualifier", true, true, {{"db1", "t"}, {"db2", "t"}}, "t", "db3", false, -1},
      {"qualifier ignored", true, false, {{"db1", "t"}, {"db2", "t"}}, "t", "db2", false, 0},
      {"qualifier case", false, true, {{"db1", "t"}, {"db2", "t"}}, "T", "DB2", false, 1},
  };
  for (const FindCase& c : cases) {
    SCOPED_TRACE(c.label);
    TNodeList list(nullptr);
    list.case_sensitive = c.case_sensitive;
    list.uses_qualifier = c.uses_qualifier;
    // The pairs hold the qualifier first, AddNode takes the name first.
    for (const auto& [qualifier, name] : c.items) list.AddNode(name, qualifier);
    TMetaNamedItem* found = list.FindItem(c.name, c.qualifier, c.ignore_case);
    // The value -1 must not reach GetItem, which raises for it.
    if (c.expected < 0)
      EXPECT_EQ(found, nullptr);
    else
      EXPECT_EQ(found, list.GetItem(c.expected));
  }
}

// One split at the first dot is not enough. "a.b.c" fits item 1 as "a" and "b.c", but "x.y.z" has
// to find item 2, whose qualifier itself contains a dot. The bare "t" gives the first of the two
// items with that name, 0 and not 4.
TEST(MetaNamedItemCollection, FindByQualifiedNameSplitsAtTheSeparator) {
  TNodeList list(nullptr);
  list.uses_qualifier = true;
  list.AddNode("t", "db");     // 0
  list.AddNode("b.c", "a");    // 1
  list.AddNode("z", "x.y");    // 2
  list.AddNode("f(a.b)", "");  // 3
  list.AddNode("t", "other");  // 4
  const std::pair<std::string, int> cases[] = {
      {"db.t", 0},  {"t", 0},      {"other.t", 4}, {"a.b.c", 1},
      {"x.y.z", 2}, {"f(a.b)", 3}, {"no.t", -1},   {"missing", -1},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    TMetaNamedItem* found = list.FindByQualifiedName(text);
    EXPECT_EQ(found, expected < 0 ? nullptr : list.GetItem(expected));
    EXPECT_EQ(list.IndexOfName(text), expected);
  }

  // In a list without qualifiers a dot is just part of the name. Splitting "db.t" here would
  // wrongly lead to the second item, "t".
  TNodeList plain(nullptr);
  plain.AddNode("db.t");
  plain.AddNode("t");
  EXPECT_EQ(plain.FindByQualifiedName("db.t"), plain.GetItem(0));
}

// The caller has to pass a name already in lower case: "ABC" finds nothing, although "abc" is in
// the list. The item's own name is lowered for the comparison even though this list is case
// sensitive.
TEST(MetaNamedItemCollection, FindByLowerNameComparesTheLoweredNameExactly) {
  TNodeList list(nullptr);
  list.AddNode("ÄBC");
  list.AddNode("abc");
  EXPECT_EQ(list.FindByLowerName("äbc"), list.GetItem(0));
  EXPECT_EQ(list.FindByLowerName("abc"), list.GetItem(1));
  EXPECT_EQ(list.FindByLowerName("ABC"), nullptr);
}

// A bad index raises instead of giving a null pointer. With one item, 1 is the first index past
// the end.
TEST(MetaNamedItemCollection, GetItemOutOfRangeRaisesListError) {
  TNodeList list(nullptr);
  list.AddNode("a");
  EXPECT_THROW(list.GetItem(1), EListError);
  EXPECT_THROW(list.GetItem(-1), EListError);
}

struct FullNameCase {
  std::string format;
  bool uses_qualifier;
  std::string qualifier, name;
  bool quoted, with_suffix;
  std::string expected;
};

// A quote character inside a name is doubled, so a`b becomes `a``b`. The qualifier and its dot are
// left out when it is empty or the list does not use qualifiers. The suffix goes outside the
// quotes, and the two different suffixes show which variant was asked for.
TEST(MetaNamedItem, GetFullNameQuotesQualifierAndName) {
  const FullNameCase cases[] = {
      {"`%s`", true, "db", "t", true, false, "`db`.`t`"},
      {"`%s`", true, "db", "t", false, false, "db.t"},
      {"`%s`", false, "db", "t", true, false, "`t`"},
      {"`%s`", true, "", "t", true, false, "`t`"},
      {"`%s`", true, "", "a`b", true, false, "`a``b`"},
      {"\"%s\"", false, "", "a\"b", true, false, "\"a\"\"b\""},
      {"[%s]", false, "", "x", true, false, "[x]"},
      {"`%s`", false, "", "t", true, true, "`t` Q"},
      {"`%s`", false, "", "t", false, true, "t U"},
  };
  for (const FullNameCase& c : cases) {
    SCOPED_TRACE(c.expected);
    TNodeList list(nullptr);
    list.quote_format = c.format;
    list.uses_qualifier = c.uses_qualifier;
    TNode* node = list.AddNode(c.name, c.qualifier);
    node->suffix = " U";
    node->quoted_suffix = " Q";
    EXPECT_EQ(node->GetFullName(c.quoted, c.with_suffix), c.expected);
  }
  TNode alone;
  alone.SetName("t");
  alone.SetQualifier("db");
  EXPECT_EQ(alone.GetFullName(true, false), "t");  // no collection, no format
}

// Five items go in: a, b, a, A, c. Where case matters the second "a" is dropped, otherwise it is
// kept. The second list skips the system item b. With qualifier "x" the first list holds bare
// names, while the second still holds full ones such as "x.a".
TEST(MetaNamedItemCollection, GetNamesListsEachNameOnceWhereCaseMatters) {
  struct Case {
    const char* label;
    bool case_sensitive, uses_qualifier;
    std::string qualifier;
    std::vector<std::string> expected, non_system;
  };
  const Case cases[] = {
      {"sensitive", true, false, "", {"a", "b", "A", "c"}, {"a", "A", "c"}},
      {"insensitive keeps all", false, false, "", {"a", "b", "a", "A", "c"}, {"a", "a", "A", "c"}},
      {"full names", true, true, "", {"x.a", "y.b", "y.A", "x.c"}, {"x.a", "y.A", "x.c"}},
      {"one qualifier", true, true, "x", {"a", "c"}, {"x.a", "x.c"}},
      {"one qualifier, any case", false, true, "x", {"a", "a", "c"}, {"x.a", "x.a", "x.c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TNodeList list(nullptr);
    list.case_sensitive = c.case_sensitive;
    list.uses_qualifier = c.uses_qualifier;
    list.AddNode("a", "x");
    list.AddNode("b", "y")->system = true;
    list.AddNode("a", "x");
    list.AddNode("A", "y");
    list.AddNode("c", "x");
    TStringList names;
    // The old lines must be gone afterwards, which shows that the flag true empties both lists
    // before filling them.
    names.Add("old");
    TStringList non_system;
    non_system.Add("old");
    list.GetNames(&names, true, &non_system, c.qualifier);
    EXPECT_EQ(Lines(names), c.expected);
    EXPECT_EQ(Lines(non_system), c.non_system);
  }
  TNodeList list(nullptr);
  list.AddNode("a");
  TStringList names;
  names.Add("kept");
  // With false the new names are added behind what is there, and the list of non-system names may
  // be null.
  list.GetNames(&names, false, nullptr, "");
  EXPECT_EQ(Lines(names), (std::vector<std::string>{"kept", "a"}));
}

// The item only ever moves towards the front. In a, c, b the item at 2 goes before c; in c, a, b
// the item at 0 stays, although it is out of order. The order is by code, so "B" comes before "a",
// and equal names are ordered by qualifier.
TEST(MetaNamedItemCollection, SortItemMovesANewItemToItsPlace) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> items;  // qualifier, name
    int sorted;
    std::vector<std::string> expected;
    bool same_object;
  };
  const Case cases[] = {
      {{{"", "a"}, {"", "c"}, {"", "b"}}, 2, {"a", "b", "c"}, false},
      {{{"", "b"}, {"", "a"}}, 1, {"a", "b"}, false},
      {{{"", "a"}, {"", "b"}, {"", "c"}}, 2, {"a", "b", "c"}, true},
      {{{"", "b"}, {"", "c"}}, 0, {"b", "c"}, true},
      {{{"", "c"}, {"", "a"}, {"", "b"}}, 0, {"c", "a", "b"}, true},  // only places earlier
      {{{"", "a"}, {"", "B"}}, 1, {"B", "a"}, false},                 // ordinal: "B" < "a"
      {{{"y", "t"}, {"x", "t"}}, 1, {"x.t", "y.t"}, false},
  };
  for (const Case& c : cases) {
    TNodeList list(nullptr);
    list.uses_qualifier = true;
    for (const auto& [qualifier, name] : c.items) list.AddNode(name, qualifier);
    TNode* item = list.Node(c.sorted);
    // Copied before the call, because a moved item comes back as a different object. Callers must
    // go on with the returned pointer and not with the one they passed in.
    const std::string name = item->Name();
    TMetaNamedItem* placed = list.SortItem(item);
    EXPECT_EQ(Names(list), c.expected);
    EXPECT_EQ(placed == item, c.same_object);
    EXPECT_EQ(placed->Name(), name);
    // The replacement must not carry the mkCreated entry of a new item, or a mere move would look
    // like a change.
    EXPECT_FALSE(static_cast<TNode*>(placed)->GetModified());
  }
}

// ---------------------------------------------------------------------------------------------
// Change log

struct LogCase {
  const char* label;
  Entries before;
  int kind;
  std::string text;
  bool accepted;
  Entries after;
};

// A negative index means that nothing was added, not that the log is untouched: kinds 6, 7 and 8
// return one and still empty the log. A drop throws out all other entries, so {2, "t"}, {4, "a"}
// shrinks to {2, "t"} even though the repeated drop itself is refused.
TEST(ModifyList, AcceptanceRules) {
  const LogCase cases[] = {
      {"kind 0 never", {}, 0, "t", false, {}},
      {"kind 9 never", {}, 9, "t", false, {}},
      {"changed", {}, 4, "t", true, {{4, "t"}}},
      {"repeat refused", {{4, "t"}}, 4, "t", false, {{4, "t"}}},
      {"other text", {{4, "t"}}, 4, "u", true, {{4, "t"}, {4, "u"}}},
      {"empty text refused", {}, 4, "", false, {}},
      {"created with empty name", {}, 1, "", true, {{1, ""}}},
      {"description with empty name", {}, 12, "", true, {{12, ""}}},
      {"new object: no change", {{1, ""}}, 4, "t", false, {{1, ""}}},
      {"new object: no rename", {{1, ""}}, 3, "t", false, {{1, ""}}},
      {"new object: child drop", {{1, ""}}, 5, "DROP c", true, {{1, ""}, {5, "DROP c"}}},
      {"new object: description", {{1, ""}}, 12, "t", true, {{1, ""}, {12, "t"}}},
      {"new object: drop replaces", {{1, ""}}, 2, "t", true, {{2, "t"}}},
      {"drop replaces all", {{4, "t"}, {3, "s"}, {12, "t"}}, 2, "t", true, {{2, "t"}}},
      {"drop again keeps one", {{2, "t"}, {4, "a"}}, 2, "t", false, {{2, "t"}}},
      {"refresh empties", {{4, "t"}, {3, "s"}}, 6, "t", false, {}},
      {"apply empties", {{4, "t"}}, 7, "t", false, {}},
      {"cancel empties", {{4, "t"}}, 8, "t", false, {}},
      {"redefined once", {{10, "old"}}, 10, "newer", false, {{10, "old"}}},
      {"renamed once", {{3, "first"}}, 3, "second", false, {{3, "first"}}},
      {"undo statements", {{11, "a"}}, 11, "b", true, {{11, "a"}, {11, "b"}}},
  };
  for (const LogCase& c : cases) {
    SCOPED_TRACE(c.label);
    TModifyList log;
    for (const auto& [kind, text] : c.before)
      log.AddEntry(std::make_unique<TModifyItem>(kind, text));
    // AddEntry refuses duplicates, so this makes sure the starting log is really the one the case
    // describes.
    ASSERT_EQ(EntriesOf(log), c.before);
    const int index = log.AddChange(static_cast<std::uint8_t>(c.kind), c.text);
    EXPECT_EQ(index >= 0, c.accepted);
    EXPECT_EQ(EntriesOf(log), c.after);
  }
}

// An empty text acts as a wildcard and gives the first entry of the kind; any other text must
// match exactly, case included.
TEST(ModifyList, FindEntryWithEmptyTextMatchesTheKind) {
  TModifyList log;
  log.AddChange(mkChanged, "a");
  log.AddChange(mkChanged, "b");
  EXPECT_EQ(log.FindEntry(mkChanged, ""), log.Items(0));
  EXPECT_EQ(log.FindEntry(mkChanged, "b"), log.Items(1));
  EXPECT_EQ(log.FindEntry(mkChanged, "B"), nullptr);
  EXPECT_EQ(log.FindEntry(mkRenamed, ""), nullptr);
  EXPECT_EQ(log.IndexOfKind(mkChanged), 0);
  EXPECT_EQ(log.IndexOfKind(mkRenamed), -1);
  // A pair of kind and text that is already there is refused, and so is a null entry; both give
  // -1.
  EXPECT_EQ(log.AddEntry(std::make_unique<TModifyItem>(mkChanged, "a")), -1);
  EXPECT_EQ(log.AddEntry(nullptr), -1);
}

// The tests depend on where a node comes from. One from ReadObject has an empty log and records a
// rename; one from list_.AddItem starts with mkCreated and records none.
class MetaObjectLog : public ::testing::Test {
 protected:
  // An object read from the server: in a list, with an empty log.
  TNode* ReadObject(const std::string& name) {
    TNode* node = list_.AddNode(name);
    EXPECT_FALSE(node->GetModified());
    return node;
  }
  TNodeList list_{nullptr};
};

TEST_F(MetaObjectLog, NewObjectStartsWithCreatedAndLogsNoRename) {
  auto* node = static_cast<TNode*>(list_.AddItem());
  EXPECT_EQ(EntriesOf(node->ModifyList()), (Entries{{1, ""}}));
  EXPECT_EQ(node->LastChangeKind(), mkCreated);
  node->SetName("first");
  node->SetName("second");
  EXPECT_EQ(node->Name(), "second");
  EXPECT_EQ(EntriesOf(node->ModifyList()), (Entries{{1, ""}}));
  // A node outside any list counts as new too.
  TNode standalone;
  EXPECT_TRUE(standalone.ModifyList().HasKind(mkCreated));
}

// The entry keeps the name from before the first rename, "first". Logging "second" as well would
// lose the name to go back to, since a refused second entry is what keeps GetOldName right.
TEST_F(MetaObjectLog, RenamingTwiceKeepsTheFirstName) {
  TNode* node = ReadObject("first");
  node->SetName("second");
  node->SetName("third");
  EXPECT_EQ(EntriesOf(node->ModifyList()), (Entries{{3, "first"}}));
  EXPECT_EQ(node->GetOldName(), "first");
  EXPECT_EQ(node->LastChangeKind(), mkRenamed);
  node->SetName("third");  // unchanged: nothing
  EXPECT_EQ(node->ModifyList().Count(), 1);
}

// Only the ends are trimmed; the blank inside "b c" stays.
TEST_F(MetaObjectLog, SetNameTrimsBlanksAndControls) {
  TNode* node = ReadObject("a");
  node->SetName(" \tb c\r\n");
  EXPECT_EQ(node->Name(), "b c");
  EXPECT_EQ(node->GetOldName(), "a");
}

// Cancelling puts the name back and reads the object again, once. The last change must still be
// mkCancelled and not the refresh that happened on the way.
TEST_F(MetaObjectLog, CancelRestoresNameAndQualifierAndReadsAgain) {
  TNode* node = ReadObject("orig");
  node->SetQualifier("q1");
  node->SetQualifier("q2");
  node->SetName("renamed");
  node->CancelChanges();
  EXPECT_EQ(node->Name(), "orig");
  EXPECT_EQ(node->refreshes, 1);
  EXPECT_FALSE(node->GetModified());
  EXPECT_EQ(node->LastChangeKind(), mkCancelled);
  EXPECT_TRUE(node->IsRefreshed());
}

// After the refresh "a" is the value to go back to. The change to "b" remembers it, and the change
// to "c" must not overwrite it with "b".
TEST_F(MetaObjectLog, CancelRestoresTheOldQualifierAfterAChange) {
  TNode* node = ReadObject("n");
  node->SetQualifier("a");
  node->DoRefresh();  // forgets OldQualifier
  node->SetQualifier("b");
  node->SetQualifier("c");
  EXPECT_EQ(node->OldQualifier(), "a");
  node->LogChange(mkChanged);
  node->CancelChanges();
  EXPECT_EQ(node->Qualifier(), "a");
}

// A new object has no earlier state to read back, so no refresh may run.
TEST_F(MetaObjectLog, CancelOfANewObjectOnlyEmptiesTheLog) {
  auto* node = static_cast<TNode*>(list_.AddItem());
  node->CancelChanges();
  EXPECT_EQ(node->refreshes, 0);
  EXPECT_EQ(node->ModifyList().Count(), 0);
}

// Each of the three calls empties the log, so each gets a rename of its own first. GetModifySQL
// returns nothing because the node writes a script for drops only.
TEST_F(MetaObjectLog, ScriptsAndApplyEndWithAnEmptyLog) {
  TNode* node = ReadObject("t");
  node->SetName("u");
  EXPECT_EQ(node->GetDropSQL("u"), "DROP u");
  EXPECT_FALSE(node->GetModified());
  node->SetName("v");
  EXPECT_EQ(node->GetModifySQL(), "");
  EXPECT_FALSE(node->GetModified());
  node->SetName("w");
  node->Apply();
  EXPECT_FALSE(node->GetModified());
  EXPECT_EQ(node->LastChangeKind(), mkApplied);
}

// While an object is loading, SetName still sets the name but logs nothing, so values read from
// the server do not pass for edits. mkRefreshed is the exception and still becomes the last
// change.
TEST_F(MetaObjectLog, NothingButRefreshIsLoggedWhileLoading) {
  TNode* node = ReadObject("t");
  node->SetStateFlag(TMetaObject::kRefreshing, true);
  EXPECT_TRUE(node->IsLoading());
  node->SetName("u");
  node->LogChange(mkChanged);
  EXPECT_FALSE(node->GetModified());
  node->LogChange(mkRefreshed);
  EXPECT_EQ(node->LastChangeKind(), mkRefreshed);
  node->SetStateFlag(TMetaObject::kRefreshing, false);
  EXPECT_FALSE(node->IsLoading());

  // Below a loading owner, and in a list that is refreshing.
  TNode* child = node->Children().AddNode("c");
  node->SetStateFlag(TMetaObject::kRefreshing, true);
  EXPECT_TRUE(child->IsLoading());
  // Cleared before the list is refreshed, so that the empty log checked below comes from the
  // list's own refresh and not from a loading owner.
  node->SetStateFlag(TMetaObject::kRefreshing, false);
  FakeServer server;
  server.rows = {{"", "r"}};
  node->Children().server = &server;
  node->Children().Refresh();
  EXPECT_FALSE(node->Children().Node(0)->GetModified());  // read, not created
}

// Assign takes the name over like an ordinary rename, so the old name "dst" lands in the log. A
// source of an unrelated class raises.
TEST_F(MetaObjectLog, AssignLogsTheRenameUnlessLoading) {
  TNode* source = ReadObject("src");
  TNode* target = ReadObject("dst");
  target->Assign(*source);
  EXPECT_EQ(target->Name(), "src");
  EXPECT_EQ(EntriesOf(target->ModifyList()), (Entries{{3, "dst"}}));
  TStringList not_a_node;
  EXPECT_THROW(target->Assign(not_a_node), EConvertError);
}

// GetModified does not notice a new description, since the setter leaves the log alone.
TEST_F(MetaObjectLog, DescriptionChangesLogNothing) {
  TNode* node = ReadObject("t");
  node->SetDescription("text");
  EXPECT_EQ(node->GetDescription(), "text");
  EXPECT_FALSE(node->GetModified());
}

// With true the log is kept here. With kRestoreNames set, ClearChanges(false) goes back to the
// name before the rename, "a", before the log is emptied.
TEST_F(MetaObjectLog, ClearChangesRestoresNamesWhenAsked) {
  TNode* node = ReadObject("a");
  node->SetName("b");
  node->ClearChanges(true);
  EXPECT_TRUE(node->GetModified());
  node->SetStateFlag(TMetaObject::kRestoreNames, true);
  node->ClearChanges(false);
  EXPECT_EQ(node->Name(), "a");
  EXPECT_FALSE(node->GetModified());
}

// With true the child's drop script goes into the owner's log as an entry of kind 5; with false
// the child just disappears. After the first call c2 has moved up to index 0, which is why the
// second call uses 0 again.
TEST_F(MetaObjectLog, DeleteItemAsDropGivesTheOwnerTheChildScript) {
  TNode* owner = ReadObject("owner");
  TNodeList& children = owner->Children();
  children.AddNode("c1");
  children.AddNode("c2");
  children.DeleteItem(0, true);
  EXPECT_EQ(Names(children), (std::vector<std::string>{"c2"}));
  EXPECT_EQ(EntriesOf(owner->ModifyList()), (Entries{{5, "DROP c1"}}));

  children.DeleteItem(0, false);
  EXPECT_EQ(children.Count(), 0);
  EXPECT_EQ(owner->ModifyList().Count(), 1);

  children.AddNode("c3");
  // The index is checked before anything else happens: no item is lost, none is marked for
  // dropping and the owner's log does not grow.
  EXPECT_THROW(children.DeleteItem(1, true), EListError);
  EXPECT_THROW(children.DeleteItem(-1, true), EListError);
  EXPECT_EQ(children.Count(), 1);
  EXPECT_FALSE(children.Node(0)->DropOnDelete());
  EXPECT_EQ(owner->ModifyList().Count(), 1);
}

// A list is modified if one of its items is, or if its count differs from the count at the last
// refresh. "c" has an empty log of its own, so only the count of 3 against 2 gives it away.
// ClearChanges(false) takes 3 as the new base, ClearChanges(true) does not.
TEST_F(MetaObjectLog, CollectionModifiedByCountOrByItem) {
  FakeServer server;
  server.rows = {{"", "a"}, {"", "b"}};
  list_.server = &server;
  list_.Refresh();
  EXPECT_FALSE(list_.GetModified());
  list_.Node(0)->SetName("x");
  EXPECT_TRUE(list_.GetModified());
  list_.ClearChanges(false);
  EXPECT_FALSE(list_.GetModified());
  EXPECT_FALSE(list_.Node(0)->GetModified());
  list_.AddNode("c");
  EXPECT_TRUE(list_.GetModified());
  list_.ClearChanges(true);
  EXPECT_TRUE(list_.GetModified());
  list_.ClearChanges(false);
  EXPECT_EQ(list_.CountAtRefresh(), 3);
  EXPECT_FALSE(list_.GetModified());
}

TEST_F(MetaObjectLog, CollectionAssignCopiesItemsInOrder) {
  list_.AddNode("a", "q");
  list_.AddNode("b");
  TNodeList copy(nullptr);
  copy.AddNode("old");
  copy.Assign(list_);
  EXPECT_EQ(Names(copy), (std::vector<std::string>{"a", "b"}));
  // Checked separately, because the copy does not use qualifiers and Names shows only "a".
  EXPECT_EQ(copy.Node(0)->Qualifier(), "q");
  EXPECT_TRUE(copy.Node(0)->ModifyList().HasKind(mkCreated));  // new in this list
}

// ---------------------------------------------------------------------------------------------
// Refresh state and expiry

TEST_F(ClockTest, ObjectRefreshStampsAndKeepsTheStampOnFailure) {
  TNode node;
  EXPECT_FALSE(node.IsRefreshed());
  node.Refresh();
  EXPECT_EQ(node.LastRefresh(), 100000u);
  EXPECT_FALSE(node.StateFlags() & TMetaObject::kRefreshing);
  // The later time would show up in the stamp if the failed refresh set it. The flag must be
  // cleared on failure too, or the node would count as loading from then on and log no more
  // changes.
  g_now = 200000;
  node.fail_refresh = true;
  EXPECT_THROW(node.Refresh(), Exception);
  EXPECT_EQ(node.LastRefresh(), 100000u);
  EXPECT_FALSE(node.StateFlags() & TMetaObject::kRefreshing);
  node.SetRefreshed(false);
  EXPECT_FALSE(node.IsRefreshed());
}

struct ExpiryCase {
  const char* label;
  bool refreshed_before;
  std::uint32_t stamp, now;
  bool refreshes;
};

// Each case runs on an object and on a list, which have to follow the same rule. Only the
// difference in the counters is checked, since the refresh that sets the stamp counts as well.
TEST_F(ClockTest, ExpiryOfObjectsAndLists) {
  // The limit itself is still fresh: 50000000 passed is kept, 50000001 is not. A clock 1500 behind
  // the stamp is tolerated, one 2001 behind forces a refresh. After the wrap-around only 7096
  // ticks have passed, but the clock reads far below the stamp, so that refreshes too.
  const ExpiryCase cases[] = {
      {"never refreshed", false, 0, 5000, true},
      {"fresh", true, 1000, 1000 + 10, false},
      {"at the interval", true, 1000, 1000 + 50000000, false},
      {"past the interval", true, 1000, 1000 + 50000001, true},
      {"after the wrap-around", true, 0xFFFFF000u, 3000, true},
      {"clock slightly behind", true, 5000, 3500, false},
      {"clock far behind", true, 5000, 2999, true},
  };
  for (const ExpiryCase& c : cases) {
    SCOPED_TRACE(c.label);
    // An object.
    TNode node;
    if (c.refreshed_before) {
      g_now = c.stamp;
      node.Refresh();
    }
    g_now = c.now;
    const int before = node.refreshes;
    node.RefreshIfExpired();
    EXPECT_EQ(node.refreshes - before, c.refreshes ? 1 : 0);

    // A list.
    FakeServer server;
    TNodeList list(nullptr);
    list.server = &server;
    if (c.refreshed_before) {
      g_now = c.stamp;
      list.Refresh();
    }
    g_now = c.now;
    const int reads = server.detail_reads;
    list.RefreshIfExpired();
    EXPECT_EQ(server.detail_reads - reads, c.refreshes ? 1 : 0);
  }
}

// RefreshFull reads names and stamps only the list; Refresh reads details and stamps the list, the
// details and each item. So after the first call the list counts as refreshed while its details
// are not yet valid.
TEST_F(ClockTest, ListRefreshStampsListAndItems) {
  FakeServer server;
  server.rows = {{"", "a"}, {"", "b"}};
  TNodeList list(nullptr);
  list.server = &server;
  EXPECT_FALSE(list.IsListRefreshed());
  list.RefreshFull();
  EXPECT_EQ(list.ListStamp(), 100000u);
  EXPECT_EQ(list.DetailStamp(), 0u);
  EXPECT_TRUE(list.IsListRefreshed());
  EXPECT_FALSE(list.IsRefreshValid());
  EXPECT_EQ(list.CountAtRefresh(), 2);

  g_now = 200000;
  list.Refresh();
  EXPECT_EQ(list.DetailStamp(), 200000u);
  EXPECT_EQ(list.ListStamp(), 200000u);
  for (int i = 0; i < list.Count(); ++i) EXPECT_EQ(list.Node(i)->LastRefresh(), 200000u);
  EXPECT_FALSE(list.RefreshRunning());
  EXPECT_FALSE(list.ListRefreshRunning());

  list.SetRefreshed(false);
  EXPECT_FALSE(list.IsListRefreshed());
  EXPECT_TRUE(list.Node(0)->IsRefreshed());  // items are stamped in any case
}

// The nested Refresh inside DoRefreshList must be ignored, which leaves one read instead of two.
TEST_F(ClockTest, ListRefreshDoesNotReenterAndFailureKeepsState) {
  FakeServer server;
  server.rows = {{"", "a"}};
  TNodeList list(nullptr);
  list.server = &server;
  list.refresh_again_inside = true;
  list.Refresh();
  EXPECT_EQ(server.detail_reads, 1);

  g_now = 300000;
  server.rows.push_back({"", "b"});
  // The server now has two rows, but both reads fail, so the stamp and the count of 1 stay those
  // of the last good read. The running flags must be reset, or the guard against nesting would
  // block later refreshes.
  server.fail = true;
  EXPECT_THROW(list.Refresh(), Exception);
  EXPECT_THROW(list.RefreshFull(), Exception);
  EXPECT_EQ(list.DetailStamp(), 100000u);
  EXPECT_EQ(list.CountAtRefresh(), 1);
  EXPECT_FALSE(list.RefreshRunning());
  EXPECT_FALSE(list.ListRefreshRunning());
}

// Lookups that read the list first, and the cases where they must not.
class AutoRefresh : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.rows = {{"", "t1"}, {"", "t2"}};
    owner_in_list_ = parents_.AddNode("db");
    owner_in_list_->Children().server = &server_;
    standalone_.ClearChanges(false);  // as after its first refresh
    standalone_.Children().server = &server_;
  }
  // Declared first and so destroyed last, because the lists below hold plain pointers to it.
  FakeServer server_;
  TNodeList parents_{nullptr};
  TNode* owner_in_list_ = nullptr;
  TNode standalone_;
};

// The second lookup misses but does not read again, because the first one already stamped the
// list. Names are enough for a lookup, so no details are read.
TEST_F(AutoRefresh, LookupReadsTheNamesOnceForAnOwnerInAList) {
  TNodeList& tables = owner_in_list_->Children();
  EXPECT_NE(tables.FindByName("t2"), nullptr);
  EXPECT_EQ(tables.FindByName("missing"), nullptr);
  EXPECT_EQ(server_.name_reads, 1);
  EXPECT_EQ(server_.detail_reads, 0);
}

// An owner outside any list does not make FindByName read, but GetNames reads all the same. After
// that the lookup finds "t1" among the items already loaded.
TEST_F(AutoRefresh, LookupOnAStandaloneOwnerNeverReadsButGetNamesDoes) {
  TNodeList& tables = standalone_.Children();
  EXPECT_EQ(tables.FindByName("t1"), nullptr);
  EXPECT_EQ(server_.name_reads, 0);
  TStringList names;
  tables.GetNames(&names, true, nullptr, "");
  EXPECT_EQ(server_.name_reads, 1);
  EXPECT_EQ(Lines(names), (std::vector<std::string>{"t1", "t2"}));
  EXPECT_NE(tables.FindByName("t1"), nullptr);
}

// The owner still has mkCreated in its log, so it does not exist on the server yet and even
// GetNames must not ask for its children.
TEST_F(AutoRefresh, ANewOwnerHasNothingToRead) {
  auto* created = static_cast<TNode*>(parents_.AddItem());
  created->Children().server = &server_;
  EXPECT_EQ(created->Children().FindByName("t1"), nullptr);
  TStringList names;
  created->Children().GetNames(&names, true, nullptr, "");
  EXPECT_EQ(server_.name_reads, 0);
}

// A stopped list does not count as refreshed, whatever its stamp. The four reads are RefreshFull,
// the two GetNames calls and FindByName.
TEST_F(AutoRefresh, AStoppedListIsReadAgainEveryTime) {
  TNodeList& tables = owner_in_list_->Children();
  tables.RefreshFull();
  tables.SetStopped(true);
  EXPECT_FALSE(tables.IsListRefreshed());
  TStringList names;
  tables.GetNames(&names, true, nullptr, "");
  tables.GetNames(&names, true, nullptr, "");
  tables.FindByName("t1");
  EXPECT_EQ(server_.name_reads, 4);
}

// The first list has the same owner as one that does read, so only the constructor flag holds it
// back. The second would read on its own, but its owner is loading.
TEST_F(AutoRefresh, NoAutoRefreshListsAndLoadingOwnersDoNotRead) {
  TNodeList manual(owner_in_list_, true);
  manual.server = &server_;
  EXPECT_EQ(manual.FindByName("t1"), nullptr);
  owner_in_list_->SetStateFlag(TMetaObject::kRefreshing, true);
  EXPECT_EQ(owner_in_list_->Children().FindByName("t1"), nullptr);
  EXPECT_EQ(server_.name_reads, 0);
}

// ---------------------------------------------------------------------------------------------
// Shared pieces

TEST(ResourceText, DefaultUnlessAHookReplacesIt) {
  EXPECT_EQ(GetLocalizedResString("SHello", "Hello"), "Hello");
  // The hook leaves text alone for names it does not know, and the default then stands, as for
  // "SOther".
  SetResourceTextHook([](const std::string& ident, const std::string& def, std::string& text) {
    if (ident == "SHello") text = "Hallo (" + def + ")";
  });
  EXPECT_EQ(GetLocalizedResString("SHello", "Hello"), "Hallo (Hello)");
  EXPECT_EQ(GetLocalizedResString("SOther", "Other"), "Other");
  // The hook applies to the whole process, so it is removed before other tests run.
  SetResourceTextHook(nullptr);
  EXPECT_EQ(GetLocalizedResString("SHello", "Hello"), "Hello");
}

class IOther {
 public:
  virtual int Answer() = 0;

 protected:
  // Protected and not virtual, so nobody can delete an object through this interface; a query
  // hands out a pointer without ownership.
  ~IOther() = default;
};

class TOffersOther : public TUnknownBase, public IOther {
 public:
  int Answer() override { return 42; }

 protected:
  // Answers for its own interface and passes other ids on, so that IInterface is still found by
  // the base class. The cast picks the IOther part, which is what the caller will read the pointer
  // as.
  bool GetInterface(const std::type_info& iid, void** object) override {
    if (iid == typeid(IOther)) {
      *object = static_cast<IOther*>(this);
      return true;
    }
    return TUnknownBase::GetInterface(iid, object);
  }
};

TEST(UnknownBase, QueryInterfaceWithoutReferenceCounting) {
  TUnknownBase plain;
  // Starts out not null, so the failed query below shows that it sets the pointer to null.
  void* found = &plain;
  EXPECT_EQ(plain.QueryInterface(typeid(IOther), &found), E_NOINTERFACE);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(plain.QueryInterface(typeid(IInterface), &found), S_OK);
  EXPECT_EQ(found, static_cast<IInterface*>(&plain));
  // The counts are only for show: the object lives on the stack and goes on being used after
  // Release has returned 0.
  EXPECT_EQ(plain.AddRef(), 1);
  EXPECT_EQ(plain.Release(), 0);
  // A null target is answered with an error code and not written to.
  EXPECT_EQ(plain.QueryInterface(typeid(IInterface), nullptr), E_NOINTERFACE);

  TOffersOther other;
  IOther* answer = Supports<IOther>(&other);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->Answer(), 42);
  EXPECT_EQ(Supports<IOther>(&plain), nullptr);
}

// Acquire also takes the lock, and the thread keeps it until Release. The nested reference would
// block this thread forever if the lock were not recursive.
TEST(SingletonRegister, OneInstanceWithARecursiveLockAndCountedReferences) {
  TSingletonRegister& first = TSingletonRegister::Acquire();
  const int count = first.RefCount();
  {
    TSingletonRegisterReference nested;  // the same thread enters again
    EXPECT_EQ(first.RefCount(), count + 1);
  }
  EXPECT_EQ(first.RefCount(), count);
  // Has to come before the worker starts: the worker would wait for the lock while this thread
  // waits in join.
  first.Release();

  // Another thread takes and drops its own reference once the lock is free.
  TSingletonRegister* seen = nullptr;
  std::thread worker([&seen] {
    TSingletonRegister& r = TSingletonRegister::Acquire();
    seen = &r;
    r.Release();
  });
  // After the join, seen can be read without a lock. The worker's own reference is gone by then,
  // so the count is one below the value taken while this test held its own.
  worker.join();
  EXPECT_EQ(seen, &first);
  EXPECT_EQ(first.RefCount(), count - 1);
}

}  // namespace
}  // namespace dv
