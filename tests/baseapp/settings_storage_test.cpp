// Storing objects by their published properties in the registry store and in INI files.
#include "baseapp/settings_storage.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "baseapp/storing_component.h"
#include "platform/collection.h"
#include "platform/component.h"
#include "platform/mem_ini_file.h"
#include "platform/reg_store.h"
#include "platform/string_list.h"
#include "tests/support/temp_dir.h"

namespace dv {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

enum class TColor { clRed, clGreen, clBlue };
// The names stand in the order of the enumerators, because a stored number is taken as a position:
// 2 loads as clBlue.
const TEnumInfo kColorInfo{"TColor", {"clRed", "clGreen", "clBlue"}, 0};
// A set keeps one bit for each member, at the enumerator's number: clRed is 1, clGreen 2, clBlue
// 4. Red and blue together give 5, the number the INI file holds.
constexpr std::uint32_t Bit(TColor c) {
  return 1u << static_cast<int>(c);
}

class TInner : public TPersistent {
 public:
  static const TClassInfo& StaticClassInfo() {
    // Built once, on the first call. The order of the builder calls matters: the INI engine writes
    // the keys in this order, and the golden file test compares it.
    static const TClassInfo info =
        TClassInfoBuilder<TInner>("TInner", &TPersistent::StaticClassInfo())
            .Integer("Size", &TInner::Size)
            .String("Caption", &TInner::Caption)
            .Build();
    return info;
  }
  // The storages are handed a plain TPersistent, so this override is what leads from the instance
  // to the properties of its real class.
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  int Size = 0;
  std::string Caption;
};

class TItem : public TCollectionItem {
 public:
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info =
        TClassInfoBuilder<TItem>("TItem", &TPersistent::StaticClassInfo())
            .String("Name", &TItem::Name)
            .Integer("Value", &TItem::Value)
            .Build();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  std::string Name;
  int Value = 0;
};

class TItems : public TOwnedCollection<TItem> {};

// One property of every stored kind.
class TSample : public TPersistent {
 public:
  static const TClassInfo& StaticClassInfo() {
    // Flag is declared after the objects on purpose of no special rule: in the INI file it still
    // stands in the section of the sample, since Inner and Tables go to sections of their own.
    // List is an object too, but is stored as one comma text value.
    static const TClassInfo info =
        TClassInfoBuilder<TSample>("TSample", &TPersistent::StaticClassInfo())
            .Integer("Count", &TSample::Count)
            .Char("Letter", &TSample::Letter)
            .WideChar("WideLetter", &TSample::WideLetter)
            .Enum("Color", &TSample::Color, kColorInfo)
            .Set("Colors", &TSample::Colors, kColorInfo)
            .Float("Ratio", &TSample::Ratio)
            .String("Text", &TSample::Text)
            .WideString("WideText", &TSample::WideText)
            .Object("List", &TSample::List)
            .Object("Inner", &TSample::Inner)
            .Object("Tables", &TSample::Tables)
            .Boolean("Flag", &TSample::Flag)
            .Build();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  int Count = 0;
  char Letter = 'a';
  char16_t WideLetter = u'a';
  TColor Color = TColor::clRed;
  std::uint32_t Colors = 0;
  double Ratio = 0;
  std::string Text;
  std::u16string WideText;
  TStringList List;
  TInner Inner;
  TItems Tables;
  bool Flag = false;
};

// Apart from the Value 0 of the first item, what is set here differs from what a new TSample or
// TItem holds, so a property lost on saving or loading shows up in ExpectSame.
void Fill(TSample& s) {
  s.Count = -42;
  s.Letter = 'Q';
  // The code 0x0416 is 1046, too large for a plain char; the golden INI file expects that number.
  s.WideLetter = u'\u0416';
  s.Color = TColor::clBlue;
  s.Colors = Bit(TColor::clRed) | Bit(TColor::clBlue);
  // The sum is not the double nearest to 0.3, and ExpectSame compares exactly, so a storage that
  // rounds to a few digits fails the round trip.
  s.Ratio = 0.1 + 0.2;
  s.Text = "host name, \"quoted\"";
  s.WideText = u"\u041f\u0440\u0438\u0432\u0435\u0442 \U0001F600";  // outside any code page
  // The quotes keep the blank inside one entry: the list has three entries, alpha, b c and d.
  s.List.SetCommaText("alpha,\"b c\",d");
  s.Inner.Size = 7;
  s.Inner.Caption = "inner";
  for (int i = 0; i < 3; ++i) {
    TItem* item = s.Tables.Add();
    item->Name = "table" + std::to_string(i);
    item->Value = i * 10;
  }
  s.Flag = true;
}

void ExpectSame(const TSample& a, const TSample& b) {
  EXPECT_EQ(a.Count, b.Count);
  EXPECT_EQ(a.Letter, b.Letter);
  EXPECT_EQ(a.WideLetter, b.WideLetter);
  EXPECT_EQ(a.Color, b.Color);
  EXPECT_EQ(a.Colors, b.Colors);
  EXPECT_EQ(a.Ratio, b.Ratio);
  EXPECT_EQ(a.Text, b.Text);
  EXPECT_EQ(a.WideText, b.WideText);
  EXPECT_EQ(a.List.CommaText(), b.List.CommaText());
  EXPECT_EQ(a.Inner.Size, b.Inner.Size);
  EXPECT_EQ(a.Inner.Caption, b.Inner.Caption);
  // The loop below indexes both collections by the count of the first, so the counts must agree.
  // The ASSERT leaves this helper only: Flag is then not compared, and the calling test goes on.
  ASSERT_EQ(a.Tables.Count(), b.Tables.Count());
  for (int i = 0; i < a.Tables.Count(); ++i) {
    EXPECT_EQ(a.Tables.Items(i)->Name, b.Tables.Items(i)->Name);
    EXPECT_EQ(a.Tables.Items(i)->Value, b.Tables.Items(i)->Value);
  }
  EXPECT_EQ(a.Flag, b.Flag);
}

class RegistryStorageTest : public ::testing::Test {
 protected:
  // Save and Load each set up a storage of their own, so nothing but the shared store carries
  // values from one to the other. The path has no leading backslash here, while Reg is given one;
  // both lead to the same key.
  void Save(TPersistent& obj, const std::string& path = "Software\\Test") {
    TRegistryStorage storage;
    storage.Store = store;
    storage.Path = path;
    storage.Instance = &obj;
    storage.Save();
  }
  void Load(TPersistent& obj, const std::string& path = "Software\\Test") {
    TRegistryStorage storage;
    storage.Store = store;
    storage.Path = path;
    storage.Instance = &obj;
    storage.Load();
  }
  TRegistry Reg(const std::string& key) {
    TRegistry reg(store);
    // The false means that a missing key is not created, so looking cannot change what a test
    // examines. An ASSERT is not possible in a function that returns a value, so after a failure
    // here the test continues.
    EXPECT_TRUE(reg.OpenKey(key, false)) << key;
    return reg;
  }

  // Must stay declared before store, whose initializer calls dir.File. Members are destroyed in
  // reverse order, so the fixture also lets go of the store before the directory.
  TempDir dir;
  std::shared_ptr<RegStore> store = std::make_shared<RegStore>(dir.File("registry"));
};

TEST_F(RegistryStorageTest, EveryKindRoundTrips) {
  TSample saved;
  Fill(saved);
  Save(saved);
  TSample loaded;
  Load(loaded);
  ExpectSame(saved, loaded);
}

TEST_F(RegistryStorageTest, LayoutUsesTheRegistryValueTypesSetSubkeysAndItemSubkeys) {
  TSample s;
  Fill(s);
  Save(s);
  TRegistry reg = Reg("\\Software\\Test");
  EXPECT_EQ(reg.GetDataType("Count"), TRegDataType::rdInteger);
  EXPECT_EQ(reg.ReadInteger("Count"), -42);
  EXPECT_EQ(reg.GetDataType("Letter"), TRegDataType::rdInteger);
  // Characters are stored by their code, here 81 for Q.
  EXPECT_EQ(reg.ReadInteger("Letter"), 'Q');
  EXPECT_EQ(reg.ReadString("Color"), "clBlue");
  EXPECT_EQ(reg.ReadString("Flag"), "True");
  EXPECT_EQ(reg.GetDataType("Ratio"), TRegDataType::rdBinary);
  // The eight bytes of the double itself, which is why no digits are lost in the registry.
  EXPECT_EQ(reg.GetDataSize("Ratio"), 8);
  EXPECT_EQ(reg.ReadString("List"), "alpha,\"b c\",d");
  // Wide text is stored as UTF-8: two bytes for each of the six Cyrillic letters, four for the
  // character that takes a surrogate pair in UTF-16.
  EXPECT_EQ(reg.ReadString("WideText"),
            "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xF0\x9F\x98\x80");
  EXPECT_FALSE(reg.ValueExists("Colors"));

  // A set is a subkey with one integer for each member of the enumeration. Members not in the set
  // are written as 0, not left out.
  TRegistry set = Reg("\\Software\\Test\\Colors");
  EXPECT_EQ(set.ReadInteger("clRed"), 1);
  EXPECT_EQ(set.ReadInteger("clGreen"), 0);
  EXPECT_EQ(set.ReadInteger("clBlue"), 1);

  TRegistry inner = Reg("\\Software\\Test\\Inner");
  EXPECT_EQ(inner.ReadInteger("Size"), 7);

  TRegistry tables = Reg("\\Software\\Test\\Tables");
  TStringList keys;
  tables.GetKeyNames(keys);
  EXPECT_EQ(keys.CommaText(), "Item0,Item1,Item2");
  // Item subkeys count from 0, so Item2 is the third item, filled with i = 2 and so with the value
  // 20.
  TRegistry item = Reg("\\Software\\Test\\Tables\\Item2");
  EXPECT_EQ(item.ReadString("Name"), "table2");
  EXPECT_EQ(item.ReadInteger("Value"), 20);
}

TEST_F(RegistryStorageTest, ItemSubkeysLoadInNumericOrderWhateverTheListingOrder) {
  TRegistry reg(store);
  ASSERT_TRUE(reg.OpenKey("\\Software\\Test\\Tables", true));
  // Listed as Item0, Item1, Item10, Item11, Item2 .. Item9, itemz, ItemX.
  for (int i = 0; i < 12; ++i) {
    // Opening with true creates the key and moves reg to it, so the Name written next belongs to
    // this item.
    ASSERT_TRUE(reg.OpenKey("\\Software\\Test\\Tables\\Item" + std::to_string(i), true));
    reg.WriteString("Name", "n" + std::to_string(i));
  }
  ASSERT_TRUE(reg.OpenKey("\\Software\\Test\\Tables\\item3x", true));  // wrong case: no item
  reg.WriteString("Name", "lower");
  ASSERT_TRUE(reg.OpenKey("\\Software\\Test\\Tables\\ItemX", true));  // not a number: appended
  reg.WriteString("Name", "x");

  TSample s;
  // Loading has to empty the collection before it reads the items; otherwise this entry would
  // stand in front of n0.
  s.Tables.Add()->Name = "stale";
  Load(s);
  std::vector<std::string> names;
  for (int i = 0; i < s.Tables.Count(); ++i) names.push_back(s.Tables.Items(i)->Name);
  // Sorting the key names as text would put n10 and n11 before n2. The key in the wrong case adds
  // nothing, so lower is absent, and ItemX comes last.
  const std::vector<std::string> expected = {"n0", "n1", "n2", "n3",  "n4",  "n5", "n6",
                                             "n7", "n8", "n9", "n10", "n11", "x"};
  EXPECT_EQ(names, expected);
}

TEST_F(RegistryStorageTest, ACollectionThatShrankLeavesOnlyItsCurrentItems) {
  TSample s;
  for (int i = 0; i < 5; ++i) s.Tables.Add()->Name = "t" + std::to_string(i);
  Save(s);
  // Deleting from the end keeps t0 and t1 at their places. The second save must then remove the
  // subkeys Item2 to Item4, or a later load would bring the deleted items back.
  s.Tables.Delete(4);
  s.Tables.Delete(3);
  s.Tables.Delete(2);
  Save(s);
  TRegistry reg = Reg("\\Software\\Test\\Tables");
  TStringList keys;
  reg.GetKeyNames(keys);
  EXPECT_EQ(keys.CommaText(), "Item0,Item1");

  // An existing key holding no items loads as an empty collection.
  s.Tables.Clear();
  Save(s);
  TSample loaded;
  // Without an item to begin with, a load that left the collection alone would pass as well.
  loaded.Tables.Add();
  Load(loaded);
  EXPECT_EQ(loaded.Tables.Count(), 0);
}

TEST_F(RegistryStorageTest, ValuesWrittenByOtherCodeLoadByTheirType) {
  TSample s;
  // This first save creates the key that Reg opens. The write functions below capture reg by
  // reference and use it again for each case.
  Save(s);
  TRegistry reg = Reg("\\Software\\Test");
  // A case damages or replaces a stored value after a good save, and check then looks at the
  // object loaded from it.
  struct Case {
    const char* what;
    std::function<void()> write;
    std::function<void(const TSample&)> check;
  };
  const std::vector<Case> cases = {
      {"Boolean DWORD 5 is True", [&] { reg.WriteInteger("Flag", 5); },
       [](const TSample& t) { EXPECT_TRUE(t.Flag); }},
      {"Boolean text in lower case", [&] { reg.WriteString("Flag", "true"); },
       [](const TSample& t) { EXPECT_TRUE(t.Flag); }},
      {"enumeration DWORD in range loads by number", [&] { reg.WriteInteger("Color", 2); },
       [](const TSample& t) { EXPECT_EQ(t.Color, TColor::clBlue); }},
      {"enumeration DWORD out of range keeps the value", [&] { reg.WriteInteger("Color", 9); },
       [](const TSample& t) { EXPECT_EQ(t.Color, TColor::clGreen); }},
      {"unknown member name keeps the value", [&] { reg.WriteString("Color", "clPink"); },
       [](const TSample& t) { EXPECT_EQ(t.Color, TColor::clGreen); }},
      {"integer stored as text is skipped, the rest loads",
       [&] {
         reg.WriteString("Count", "12");
         reg.WriteString("Text", "still read");
       },
       [](const TSample& t) {
         EXPECT_EQ(t.Count, 99);
         EXPECT_EQ(t.Text, "still read");
       }},
      {"float of the wrong size is skipped", [&] { reg.WriteBinaryData("Ratio", "abc"); },
       [](const TSample& t) { EXPECT_EQ(t.Ratio, 1.5); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Save(s);  // reset stored values
    c.write();
    TSample loaded;
    // These three differ from what s stores (clRed, 0 and 0), so a property that was skipped can
    // be told from one that was loaded. With Count stored as text, for example, 99 has to remain,
    // while Text after it is still read.
    loaded.Color = TColor::clGreen;
    loaded.Count = 99;
    loaded.Ratio = 1.5;
    Load(loaded);
    c.check(loaded);
  }
}

TEST_F(RegistryStorageTest, MissingValuesLeaveTheObjectAsItWas) {
  TRegistry reg(store);
  ASSERT_TRUE(reg.OpenKey("\\Software\\Test", true));
  reg.WriteInteger("Count", 5);
  TSample s;
  // A list without a stored value stays as it was. The INI engine differs: there a missing key
  // empties the list, as HandWrittenValuesLoadAsTheFormatSays shows.
  s.List.SetCommaText("keep,me");
  s.Text = "kept";
  Load(s);
  EXPECT_EQ(s.Count, 5);
  EXPECT_EQ(s.List.CommaText(), "keep,me");
  EXPECT_EQ(s.Text, "kept");

  // A missing key changes nothing and is not created.
  TSample other;
  other.Count = 3;
  Load(other, "Software\\Missing");
  EXPECT_EQ(other.Count, 3);
  // Looks through a new TRegistry on the same store, so a key that the load had created would be
  // found.
  EXPECT_FALSE(TRegistry(store).KeyExists("\\Software\\Missing"));
}

TEST_F(RegistryStorageTest, HooksTransformStringsAndVetoProperties) {
  TSample s;
  Fill(s);
  TRegistryStorage storage;
  storage.Store = store;
  storage.Path = "Software\\Test";
  storage.Instance = &s;
  // The hook changes the text on its way to the store and not the object: the check below still
  // takes s.Text as the plain text.
  storage.OnSaveString = [](TPersistent&, const std::string& name, std::string& value) {
    if (name == "Text") value = "scrambled:" + value;
  };
  // The hook sets accept for whichever property it is asked about, so Count alone is refused and
  // the rest are stored.
  storage.OnSaveProperty = [](TPersistent&, const std::string& name, bool& accept) {
    accept = name != "Count";
  };
  storage.Save();
  EXPECT_EQ(Reg("\\Software\\Test").ReadString("Text"), "scrambled:" + s.Text);
  EXPECT_FALSE(Reg("\\Software\\Test").ValueExists("Count"));

  TSample loaded;
  // The same storage now points at another object. The hooks for saving stay set, and the load is
  // governed by the two set below.
  storage.Instance = &loaded;
  storage.OnLoadString = [](TPersistent&, const std::string& name, std::string& value) {
    // Undoes the hook used for saving: the prefix "scrambled:" is ten characters long.
    if (name == "Text") value = value.substr(10);
  };
  storage.OnLoadProperty = [](TPersistent&, const std::string& name, bool& accept) {
    accept = name != "Flag";
  };
  storage.Load();
  EXPECT_EQ(loaded.Text, s.Text);
  // The store holds True for Flag, so the false here is the initial value, kept because the hook
  // refused the property.
  EXPECT_FALSE(loaded.Flag);
}

class TStoredRepository : public TRegStoringComponent {
 public:
  static const TClassInfo& StaticClassInfo() {
    // Naming the class info of the base class brings in the inherited properties, so Name and Tag
    // are stored beside Host.
    static const TClassInfo info =
        TClassInfoBuilder<TStoredRepository>("TStoredRepository",
                                             &TRegStoringComponent::StaticClassInfo())
            .String("Host", &TStoredRepository::Host)
            .Build();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  std::string Host;
};

TEST_F(RegistryStorageTest, StoringComponentReportsFailuresThroughLastError) {
  TStoredRepository repo;
  repo.Storage().Store = store;
  repo.SetPath("Software\\Repo");
  repo.SetName("Repository1");
  repo.Host = "db.example";
  ASSERT_TRUE(repo.Save());
  TRegistry reg = Reg("\\Software\\Repo");
  EXPECT_EQ(reg.ReadString("Host"), "db.example");
  EXPECT_EQ(reg.ReadString("Name"), "Repository1");  // components publish Name and Tag
  EXPECT_EQ(reg.ReadInteger("Tag"), 0);

  TStoredRepository fresh;
  // The same store object as above, so the saved values are there without another read of the file
  // being tested here.
  fresh.Storage().Store = store;
  fresh.SetPath("Software\\Repo");
  // The loading state must be over once the call returns, as the check of IsLoading below
  // confirms.
  EXPECT_TRUE(fresh.LoadWithFlag());
  EXPECT_EQ(fresh.Host, "db.example");
  EXPECT_FALSE(fresh.IsLoading());

  // Text that does not read as a registry file. The failure must come back as false from Load and
  // not as an exception, with a message that contains the word broken, the name of the file.
  WriteFileBytes(dir.File("broken"), "this is not a registry file\n[[[\n");
  TStoredRepository broken;
  broken.Storage().Store = std::make_shared<RegStore>(dir.File("broken"));
  broken.SetPath("Software\\Repo");
  EXPECT_FALSE(broken.Load());
  EXPECT_NE(broken.LastError().find("broken"), std::string::npos) << broken.LastError();
}

// ---------------------------------------------------------------------------------------------

class IniStorageTest : public ::testing::Test {
 protected:
  // The storage returned keeps a pointer to obj, not a copy, so the object has to live until Save
  // or Load is done.
  TIniStorage Storage(TPersistent& obj, const std::string& section = "S") {
    TIniStorage storage;
    storage.FileName = file;
    storage.Section = section;
    storage.Instance = &obj;
    return storage;
  }
  TempDir dir;
  std::string file = dir.File("job.vkt");
};

TEST_F(IniStorageTest, EveryKindRoundTrips) {
  TSample saved;
  // Here Ratio passes through text, unlike in the registry, so the sum set by Fill comes back
  // equal only if enough digits are written.
  Fill(saved);
  Storage(saved).Save();
  TSample loaded;
  Storage(loaded).Load();
  ExpectSame(saved, loaded);
}

TEST_F(IniStorageTest, GoldenFileFixesKeysOrderAndSubSections) {
  TSample s;
  Fill(s);
  // 2.5 is exact in binary, so the expected line does not depend on how many digits the engine
  // writes. The plain wide text below keeps the golden file readable.
  s.Ratio = 2.5;
  s.WideText = u"wide";
  Storage(s).Save();
  // Simple values come first, then one section for each object. The section of a collection lists
  // its items as keys holding their section names, and the items follow with their own values.
  // Letter=81 is the code of Q, and Colors=5 is red (1) plus blue (4).
  EXPECT_EQ(ReadFileBytes(file),
            "[S]\n"
            "Count=-42\n"
            "Letter=81\n"
            "WideLetter=1046\n"
            "Color=clBlue\n"
            "Colors=5\n"
            "Ratio=2.5\n"
            "Text=host name, \"quoted\"\n"
            "WideText=wide\n"
            "List=alpha,\"b c\",d\n"
            "Flag=True\n"
            "\n"
            "[S\\Inner]\n"
            "Size=7\n"
            "Caption=inner\n"
            "\n"
            "[S\\Tables]\n"
            "Item0=S\\Tables\\Item0\n"
            "Item1=S\\Tables\\Item1\n"
            "Item2=S\\Tables\\Item2\n"
            "\n"
            "[S\\Tables\\Item0]\n"
            "Name=table0\n"
            "Value=0\n"
            "\n"
            "[S\\Tables\\Item1]\n"
            "Name=table1\n"
            "Value=10\n"
            "\n"
            "[S\\Tables\\Item2]\n"
            "Name=table2\n"
            "Value=20\n");
}

// A list saved again after it shrank keeps only its current items, whether it is a property
// (its section is rewritten) or the object stored itself (its section keeps other keys): no
// item key or item section of the longer list stays, loading gives the current items, and an
// item saved again where an older one was takes none of that one's values.
TEST_F(IniStorageTest, ACollectionThatShrankLeavesOnlyItsCurrentItems) {
  for (const bool top : {false, true}) {
    SCOPED_TRACE(top ? "the collection stored itself" : "a collection property");
    // A section that belongs to neither object; both saves must leave it in the file.
    WriteFileBytes(file, "[Other]\nKept=1\n");
    TSample s;
    TItems& items = s.Tables;
    for (int i = 0; i < 5; ++i) {
      TItem* item = items.Add();
      item->Name = "t" + std::to_string(i);
      item->Value = i;
    }
    const auto storage = [&](TPersistent& obj) {
      TIniStorage result = Storage(obj, top ? "T" : "S");
      // With empty values left out, an old value that was not removed stays visible instead of
      // being overwritten by an empty one.
      result.WriteEmpty = false;
      return result;
    };
    // The two branches have unrelated types, so one is cast to their common base to give the
    // conditional a single type.
    TPersistent& stored = top ? static_cast<TPersistent&>(items) : s;
    storage(stored).Save();
    // Leaves t0 alone. The item added next takes index 1, the place where t1 was stored by the
    // first save.
    for (int i = 4; i >= 1; --i) items.Delete(i);
    items.Add()->Name = "";  // an empty name is not written with WriteEmpty off
    storage(stored).Save();

    const std::string text = ReadFileBytes(file);
    const std::string section = top ? "T" : "S\\Tables";
    EXPECT_EQ(text.find(section + "\\Item2"), std::string::npos) << text;
    EXPECT_EQ(text.find("Item2="), std::string::npos) << text;
    EXPECT_EQ(text.find("t3"), std::string::npos) << text;
    EXPECT_NE(text.find("[Other]\nKept=1\n"), std::string::npos) << text;

    TSample loaded_sample;
    TItems& loaded = loaded_sample.Tables;
    storage(top ? static_cast<TPersistent&>(loaded) : loaded_sample).Load();
    ASSERT_EQ(loaded.Count(), 2);
    EXPECT_EQ(loaded.Items(0)->Name, "t0");
    // A leftover section of the old second item would give t1 and 1 here.
    EXPECT_EQ(loaded.Items(1)->Name, "");
    EXPECT_EQ(loaded.Items(1)->Value, 0);
  }
}

TEST_F(IniStorageTest, EmptyValuesFollowWriteEmpty) {
  TSample s;
  s.Text = "old";
  s.List.SetCommaText("a");
  s.Colors = Bit(TColor::clGreen);
  Storage(s).Save();
  s.Text.clear();
  s.List.Clear();
  s.Colors = 0;
  TIniStorage storage = Storage(s);
  // The section of the object itself is not cleared on saving, so a value skipped for being empty
  // leaves the older one in the file.
  storage.WriteEmpty = false;
  storage.Save();
  TMemIniFile ini(file);
  EXPECT_EQ(ini.ReadString("S", "Text", ""), "old");  // the older value stays
  EXPECT_EQ(ini.ReadString("S", "List", ""), "a");
  // The older set was clGreen alone, bit 1, hence 2.
  EXPECT_EQ(ini.ReadString("S", "Colors", ""), "2");

  Storage(s).Save();  // WriteEmpty (the default) writes them empty
  TMemIniFile again(file);
  EXPECT_TRUE(again.ValueExists("S", "Text"));
  // The default x tells a key with an empty value from a missing key, which would give x.
  EXPECT_EQ(again.ReadString("S", "Text", "x"), "");
  EXPECT_EQ(again.ReadString("S", "Colors", ""), "0");
}

TEST_F(IniStorageTest, HandWrittenValuesLoadAsTheFormatSays) {
  struct Case {
    const char* what;
    const char* text;
    // Passed to BooleanAsInteger of the storage; it is set for the two cases that read Flag as a
    // number.
    bool boolean_as_integer;
    std::function<void(const TSample&)> check;
  };
  const std::vector<Case> cases = {
      {"a set integer sets members by bit", "[S]\nColors=5\n", false,
       [](const TSample& t) { EXPECT_EQ(t.Colors, Bit(TColor::clRed) | Bit(TColor::clBlue)); }},
      {"floats read with a comma", "[S]\nRatio=2,25\n", false,
       [](const TSample& t) { EXPECT_EQ(t.Ratio, 2.25); }},
      {"a bad float gives 0", "[S]\nRatio=abc\n", false,
       [](const TSample& t) { EXPECT_EQ(t.Ratio, 0); }},
      {"a bad integer gives 0", "[S]\nCount=12abc\n", false,
       [](const TSample& t) { EXPECT_EQ(t.Count, 0); }},
      {"member names in any case", "[S]\nColor=CLGREEN\nFlag=true\n", false,
       [](const TSample& t) {
         EXPECT_EQ(t.Color, TColor::clGreen);
         EXPECT_TRUE(t.Flag);
       }},
      {"a missing string-list key empties the list", "[S]\nCount=1\n", false,
       [](const TSample& t) { EXPECT_EQ(t.List.Count(), 0); }},
      {"BooleanAsInteger reads numbers", "[S]\nFlag=1\n", true,
       [](const TSample& t) { EXPECT_TRUE(t.Flag); }},
      {"BooleanAsInteger keeps the value for text", "[S]\nFlag=False\n", true,
       [](const TSample& t) { EXPECT_TRUE(t.Flag); }},
      {"a file holding only a sub-section still loads that object", "[S\\Inner]\nSize=9\n", false,
       [](const TSample& t) {
         // There is no section S in this file, yet the sub-section is found, and Count keeps its
         // starting value.
         EXPECT_EQ(t.Inner.Size, 9);
         EXPECT_EQ(t.Count, 77);
       }},
      {"keys of ITEM in any case are items",
       "[S\\Tables]\nITEM3=x\nitem7=y\nOther=z\n"
       "[S\\Tables\\ITEM3]\nName=three\n[S\\Tables\\item7]\nName=seven\n",
       false,
       [](const TSample& t) {
         // The numbers in the keys are not positions: ITEM3 and item7 become items 0 and 1, and
         // Other is no item. The values x and y name no section, so the section to read comes from
         // the key and not from its value.
         ASSERT_EQ(t.Tables.Count(), 2);
         EXPECT_EQ(t.Tables.Items(0)->Name, "three");
         EXPECT_EQ(t.Tables.Items(1)->Name, "seven");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(file, c.text);
    TSample s;
    // The starting values tell a kept value from one read as a default. A bad integer turns 77
    // into 0 and a bad float turns 1 into 0, where the registry engine skips a value of the wrong
    // type.
    s.Count = 77;
    s.Flag = true;
    s.Ratio = 1;
    // Two entries to begin with, so that emptying the list can be seen.
    s.List.SetCommaText("x,y");
    TIniStorage storage = Storage(s);
    storage.BooleanAsInteger = c.boolean_as_integer;
    storage.Load();
    c.check(s);
  }
}

TEST_F(IniStorageTest, SectionIsMatchedExactlyNotAsASubstring) {
  // Both section names begin with Table1. Matching by the beginning of the name would load 10 into
  // Count or 3 into Inner.Size.
  WriteFileBytes(file, "[Table10]\nCount=10\n[Table1x\\Inner]\nSize=3\n");
  TSample s;
  s.Count = 1;
  Storage(s, "Table1").Load();
  EXPECT_EQ(s.Count, 1);
  EXPECT_EQ(s.Inner.Size, 0);
}

TEST_F(IniStorageTest, BooleanAsIntegerWritesNumbersAndExcludedPropsAreSkipped) {
  TSample s;
  Fill(s);
  TIniStorage storage = Storage(s);
  storage.BooleanAsInteger = true;
  // Written in capitals to show that an excluded name is matched to the property Text without
  // regard to letter case.
  storage.ExcludedProps.Add("TEXT");
  storage.Save();
  TMemIniFile ini(file);
  EXPECT_EQ(ini.ReadString("S", "Flag", ""), "1");
  EXPECT_EQ(ini.ReadString("S", "Color", ""), "clBlue");  // only Booleans become numbers
  EXPECT_FALSE(ini.ValueExists("S", "Text"));
}

TEST_F(IniStorageTest, AFailedWriteRaisesAndRestoresSubPath) {
  TSample s;
  Fill(s);
  TIniStorage storage;
  // The folder does not exist, so the file cannot be written and Save must raise instead of losing
  // the data silently.
  storage.FileName = dir.File("missing-folder/job.vkt");
  storage.Section = "S";
  storage.Instance = &s;
  EXPECT_THROW(storage.Save(), Exception);
  // The storage object outlives the failed call. A part of a path left in SubPath would stay with
  // it into the next one.
  EXPECT_EQ(storage.SubPath, "");
}

// ---------------------------------------------------------------------------------------------
// Kinds and forms both engines share: events, properties stored in another form, and
// properties an object defines besides its published ones.

// An event, a collection published but not stored as itself, and that collection stored as
// the defined property ItemData while it has items.
class TWithEvents : public TPersistent {
 public:
  static const TClassInfo& StaticClassInfo() {
    // NotStored applies to the property just before it, Items. Count and OnChange keep being
    // stored in the usual way.
    static const TClassInfo info =
        TClassInfoBuilder<TWithEvents>("TWithEvents", &TPersistent::StaticClassInfo())
            .Integer("Count", &TWithEvents::Count)
            .Event("OnChange", &TWithEvents::OnChange, "TNotifyEvent")
            .Object("Items", &TWithEvents::Items)
            .NotStored()
            .Build();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  void DefineProperties(std::vector<TDefinedProperty>& properties) override {
    // The base class adds its entries first, so properties it defines are not lost.
    TPersistent::DefineProperties(properties);
    // An entry gives a name, a function that returns the object to store, and one that tells
    // whether it has data. Both functions capture this, so the list must not be used after the
    // object is gone.
    properties.push_back(
        {"ItemData", [this] { return &Items; }, [this] { return Items.Count() > 0; }});
  }
  // May return null, which means that the object has no handlers to name; loading a named event is
  // then refused.
  const TMethodTable* MethodTable() const override { return Handlers; }

  int Count = 0;
  std::function<void()> OnChange;
  TItems Items;
  // Not owned: the table must outlive the object. The tests declare it before the objects that
  // point to it.
  const TMethodTable* Handlers = nullptr;  // the handlers its events may name
};

// A component with an event, whose handlers are its owner's.
class TFiringComponent : public TComponent {
 public:
  using TComponent::TComponent;
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info =
        TClassInfoBuilder<TFiringComponent>("TFiringComponent", &TComponent::StaticClassInfo())
            .Event("OnFire", &TFiringComponent::OnFire, "TNotifyEvent")
            .Build();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  std::function<void(TObject*)> OnFire;
};

// One storage engine over a private store: save, load, and the stored text of a value of the
// top object ("(none)" when it is not stored).
struct Engine {
  const char* name;
  std::function<void(TempDir&, TPersistent&, TTypeKinds)> save;
  std::function<void(TempDir&, TPersistent&, TTypeKinds)> load;
  // The text "(none)" keeps a missing value apart from an empty one, which the event tests need
  // because an event without a handler is stored as an empty name.
  std::function<std::string(TempDir&, const std::string&)> stored;
  std::function<void(TempDir&, const std::string&, const std::string&)> write;
  // Whether the top object has a stored sub-object of that name: a subkey in the registry, a
  // section in the INI file.
  std::function<bool(TempDir&, const std::string&)> has_object;
};

// Makes a new store object on each call, over the same file in dir. What a save leaves for a later
// load therefore has to pass through the file, not through a store kept in memory.
std::shared_ptr<RegStore> StoreIn(TempDir& dir) {
  return std::make_shared<RegStore>(dir.File("registry"));
}

const Engine kEngines[] = {
    {"registry",
     [](TempDir& dir, TPersistent& obj, TTypeKinds kinds) {
       TRegistryStorage storage;
       storage.Store = StoreIn(dir);
       storage.Path = "Software\\Obj";
       storage.Instance = &obj;
       storage.TypeKinds = kinds;
       storage.Save();
     },
     [](TempDir& dir, TPersistent& obj, TTypeKinds kinds) {
       TRegistryStorage storage;
       storage.Store = StoreIn(dir);
       storage.Path = "Software\\Obj";
       storage.Instance = &obj;
       storage.TypeKinds = kinds;
       storage.Load();
     },
     [](TempDir& dir, const std::string& name) -> std::string {
       TRegistry reg(StoreIn(dir));
       if (!reg.OpenKey("\\Software\\Obj", false) || !reg.ValueExists(name)) return "(none)";
       return reg.ReadString(name);
     },
     [](TempDir& dir, const std::string& name, const std::string& value) {
       TRegistry reg(StoreIn(dir));
       // Creates the key if it is missing. A failed ASSERT leaves just this function, and the test
       // that called it goes on.
       ASSERT_TRUE(reg.OpenKey("\\Software\\Obj", true));
       reg.WriteString(name, value);
     },
     [](TempDir& dir, const std::string& name) {
       TRegistry reg(StoreIn(dir));
       return reg.KeyExists("\\Software\\Obj\\" + name);
     }},
    {"ini",
     [](TempDir& dir, TPersistent& obj, TTypeKinds kinds) {
       TIniStorage storage;
       storage.FileName = dir.File("obj.ini");
       storage.Section = "S";
       storage.Instance = &obj;
       storage.TypeKinds = kinds;
       storage.Save();
     },
     [](TempDir& dir, TPersistent& obj, TTypeKinds kinds) {
       TIniStorage storage;
       storage.FileName = dir.File("obj.ini");
       storage.Section = "S";
       storage.Instance = &obj;
       storage.TypeKinds = kinds;
       storage.Load();
     },
     [](TempDir& dir, const std::string& name) -> std::string {
       TMemIniFile ini(dir.File("obj.ini"));
       return ini.ValueExists("S", name) ? ini.ReadString("S", name, "") : "(none)";
     },
     [](TempDir& dir, const std::string& name, const std::string& value) {
       TMemIniFile ini(dir.File("obj.ini"));
       ini.WriteString("S", name, value);
       // WriteString changes the copy in memory; without this call the file, and so the next load,
       // would not see the value.
       ini.UpdateFile();
     },
     [](TempDir& dir, const std::string& name) {
       TMemIniFile ini(dir.File("obj.ini"));
       return ini.SectionExists("S\\" + name);
     }},
};

TTypeKinds WithMethods() {
  // Starts from the default kinds and adds methods, so the other properties are stored as before
  // and a test can vary the events alone.
  TTypeKinds kinds = DefaultStorageTypeKinds();
  kinds.Include(TTypeKind::tkMethod);
  return kinds;
}

// The message of the EPropertyStoreError the call raises ("" when none).
std::string RefusalOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const EPropertyStoreError& error) {
    return error.Message();
  }
  return "";
}

TEST(StorageEngineKinds, EventsAreStoredByHandlerNameOrRefusedByName) {
  for (const Engine& engine : kEngines) {
    SCOPED_TRACE(engine.name);
    TempDir dir;
    TWithEvents obj;
    obj.Count = 3;
    obj.OnChange = [] {};
    // Left out by default.
    engine.save(dir, obj, DefaultStorageTypeKinds());
    EXPECT_EQ(engine.stored(dir, "OnChange"), "(none)");

    // A handler without a name cannot be stored: the property is named, not passed over.
    const std::string refusal = RefusalOf([&] { engine.save(dir, obj, WithMethods()); });
    EXPECT_NE(refusal.find("TWithEvents.OnChange"), std::string::npos) << refusal;
    // The refused save must leave no value behind for the event.
    EXPECT_EQ(engine.stored(dir, "OnChange"), "(none)");

    // No handler is stored as the empty name, and loads as no handler.
    obj.OnChange = nullptr;
    // Stored as an empty text and not left out. Loading it has to clear the handler set on loaded
    // below.
    engine.save(dir, obj, WithMethods());
    EXPECT_EQ(engine.stored(dir, "OnChange"), "");
    TWithEvents loaded;
    loaded.OnChange = [] {};
    engine.load(dir, loaded, WithMethods());
    EXPECT_FALSE(loaded.OnChange);
    EXPECT_EQ(loaded.Count, 3);

    // A stored name that names no method of the object is refused by both names.
    engine.write(dir, "OnChange", "DoChange");
    const std::string missing = RefusalOf([&] { engine.load(dir, loaded, WithMethods()); });
    EXPECT_NE(missing.find("TWithEvents.OnChange"), std::string::npos) << missing;
    EXPECT_NE(missing.find("'DoChange'"), std::string::npos) << missing;
    // Without methods in the kinds the name is not even read.
    EXPECT_EQ(RefusalOf([&] { engine.load(dir, loaded, DefaultStorageTypeKinds()); }), "");
  }
}

// The name of the handler an event holds ("(nameless)" for a handler without one).
std::string HandlerName(const TPersistent& obj, const std::string& event) {
  // The getter takes an object that is not const, hence the cast; the callers pass objects that
  // are not const themselves. The property info is used without a check, so event must be the name
  // of a published event.
  const std::optional<std::string> name =
      GetPropInfo(obj, event)->get_method_name(const_cast<TPersistent&>(obj));
  return name ? *name : "(nameless)";
}

TEST(StorageEngineKinds, NamedHandlersAreStoredByNameAndLoadBackAsThemselves) {
  for (const Engine& engine : kEngines) {
    SCOPED_TRACE(engine.name);
    TempDir dir;
    int changes = 0;
    TMethodTable handlers;
    // The type given to Add is part of the lookup: an event of type void() finds DoChange, but not
    // DoCount, which takes an int.
    handlers.Add<void()>("DoChange", [&] { ++changes; });
    handlers.Add<void(int)>("DoCount", [](int) {});
    TWithEvents obj;
    obj.Handlers = &handlers;
    // Find gives a null result for an unknown name, so it may be dereferenced here just because
    // DoChange was added above. The event keeps the name along with the function, as the next
    // check shows.
    obj.OnChange = *handlers.Find<void()>("DoChange");
    EXPECT_EQ(HandlerName(obj, "OnChange"), "DoChange");
    engine.save(dir, obj, WithMethods());
    EXPECT_EQ(engine.stored(dir, "OnChange"), "DoChange");

    // Loaded, the event holds the handler of that name, under that name.
    TWithEvents loaded;
    loaded.Handlers = &handlers;
    engine.load(dir, loaded, WithMethods());
    ASSERT_TRUE(loaded.OnChange);
    // Calling the loaded event proves that it is the handler from the table, and not merely
    // something with its name.
    loaded.OnChange();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(HandlerName(loaded, "OnChange"), "DoChange");

    // A name is looked up without regard to letter case, but only among handlers of the
    // event's kind, and only where the object's handlers are.
    const struct {
      const char* stored;
      bool loads;
    } names[] = {{"dochange", true}, {"DoCount", false}, {"DoNothing", false}};
    for (const auto& n : names) {
      SCOPED_TRACE(n.stored);
      engine.write(dir, "OnChange", n.stored);
      // A new target for each name, so a handler left by the case before cannot hide a refusal.
      TWithEvents target;
      target.Handlers = &handlers;
      const std::string refusal = RefusalOf([&] { engine.load(dir, target, WithMethods()); });
      EXPECT_EQ(refusal.empty(), n.loads) << refusal;
      EXPECT_EQ(static_cast<bool>(target.OnChange), n.loads);
      if (!n.loads)
        EXPECT_NE(refusal.find("'" + std::string(n.stored) + "'"), std::string::npos) << refusal;
    }
    TWithEvents without_handlers;
    // The name itself is good, since the table above has it, but this object points to no table.
    engine.write(dir, "OnChange", "DoChange");
    EXPECT_NE(RefusalOf([&] { engine.load(dir, without_handlers, WithMethods()); }), "");
  }
}

TEST(StorageEngineKinds, AComponentsEventNamesAHandlerOfItsOwners) {
  for (const Engine& engine : kEngines) {
    SCOPED_TRACE(engine.name);
    TempDir dir;
    TObject* fired_by = nullptr;
    TComponent form;
    // The handler belongs to the form, two steps above the component: the panel between them has
    // none of that name, so the lookup must go on to the owner's owner.
    form.Methods().Add<void(TObject*)>("FormFire", [&](TObject* sender) { fired_by = sender; });
    TComponent panel(&form);
    // Handed to panel as its owner, so the test does not delete it. The owner chain is also what
    // the lookup of the handler follows.
    auto* saved = new TFiringComponent(&panel);
    saved->OnFire = *FindNamedHandler<void(TObject*)>(*saved, "FormFire");
    engine.save(dir, *saved, WithMethods());
    EXPECT_EQ(engine.stored(dir, "OnFire"), "FormFire");

    auto* loaded = new TFiringComponent(&panel);
    engine.load(dir, *loaded, WithMethods());
    ASSERT_TRUE(loaded->OnFire);
    // The component passes itself as the sender, so fired_by shows both that the form's handler
    // ran and that its argument arrived.
    loaded->OnFire(loaded);
    EXPECT_EQ(fired_by, loaded);

    // A component without owners has no handlers to name.
    TFiringComponent alone;
    // The stored name is still FormFire; it is refused because there is no owner to search.
    EXPECT_NE(RefusalOf([&] { engine.load(dir, alone, WithMethods()); }), "");
    EXPECT_FALSE(alone.OnFire);
  }
}

TEST(StorageEngineKinds, AHandlerTableRefusesNamelessOrEmptyHandlers) {
  TMethodTable table;
  EXPECT_THROW(table.Add<void()>("", [] {}), Exception);
  EXPECT_THROW(table.Add<void()>("Nothing", nullptr), Exception);
  table.Add<void()>("Twice", [] {});
  // The same name in another letter case replaces the first handler: the count stays 1, and the
  // name reads as it was last written.
  table.Add<void()>("TWICE", [] {});
  EXPECT_EQ(table.Count(), 1);
  EXPECT_EQ(table.Find<void()>("twice")->Name(), "TWICE");
  table.Remove("Twice");
  EXPECT_EQ(table.Find<void()>("Twice"), nullptr);
}

TEST(StorageEngineKinds, DefinedPropertiesAreStoredWhileTheyHaveData) {
  for (const Engine& engine : kEngines) {
    SCOPED_TRACE(engine.name);
    TempDir dir;
    TWithEvents obj;
    for (int i = 0; i < 2; ++i) {
      TItem* item = obj.Items.Add();
      item->Name = "p" + std::to_string(i);
      item->Value = i + 1;
    }
    // Items has two entries, so the condition of the defined property holds and ItemData is
    // written.
    engine.save(dir, obj, DefaultStorageTypeKinds());
    EXPECT_TRUE(engine.has_object(dir, "ItemData"));
    EXPECT_FALSE(engine.has_object(dir, "Items"));  // published, but stored as ItemData only
    TWithEvents loaded;
    // loaded.Items is still empty here, so its condition for having data is false, and the items
    // are loaded all the same. The condition governs saving; the object that ItemData returns is
    // Items itself, which is why they arrive there.
    engine.load(dir, loaded, DefaultStorageTypeKinds());
    ASSERT_EQ(loaded.Items.Count(), 2);
    EXPECT_EQ(loaded.Items.Items(1)->Name, "p1");
    EXPECT_EQ(loaded.Items.Items(1)->Value, 2);

    // Without data nothing is stored, and nothing of an older copy stays to be loaded.
    obj.Items.Clear();
    // The condition is now false, and the save must remove the stored ItemData as well as not
    // write it; skipping it alone would leave two items for the next load.
    engine.save(dir, obj, DefaultStorageTypeKinds());
    EXPECT_FALSE(engine.has_object(dir, "ItemData"));
    TWithEvents fresh;
    engine.load(dir, fresh, DefaultStorageTypeKinds());
    EXPECT_EQ(fresh.Items.Count(), 0);
  }
}

}  // namespace
}  // namespace dv
