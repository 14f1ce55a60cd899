// Visual schemes as data: the built-in schemes, the registry round trip and layout, and what
// loading does with stored settings that are missing, repeated, of the wrong type or out of
// range.
#include "gui/schemes/appearance_options.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/reg_store.h"
#include "tests/support/registry_dump.h"
#include "tests/support/temp_dir.h"

namespace dv {
namespace {

// Checks how a list of visual schemes is built, copied, written to a registry store and read back.
// The plain tests work in memory; the fixture's tests share one store in a temporary directory,
// fill it through SaveToRegistry or by writing single values, and read it back into a fresh
// options object. Two helpers carry the comparisons: one turns a scheme's settings into a string,
// the other moves settings off their defaults so that a value lost on the way shows up. Loading
// relies on an order: the options are reset to the built-in schemes first, then the stored list
// replaces them, or leaves them alone if its key is absent.
const std::string kKey = "\\Software\\Test\\Preferences\\Appearance";

// Members are initialised in the order they are declared, and each of the later two needs the one
// before it: the store takes its file name from the directory, and the registry object takes the
// store. Keep this order when adding members.
class AppearanceRegistry : public ::testing::Test {
 protected:
  test::TempDir dir_;
  std::shared_ptr<RegStore> store_ = std::make_shared<RegStore>(dir_.File("registry"));
  TRegistry reg_{store_};

  // Starts from the built-in list, so a result of five schemes can mean that nothing usable was
  // stored. It reads through a TRegistry of its own on the shared store, so it does not depend on
  // which key reg_ has open.
  TAppearanceOptions Load() {
    TAppearanceOptions options;
    options.Reset();
    TRegistry reg(store_);
    options.LoadFromRegistry(reg, kKey);
    return options;
  }
  // The ASSERT makes a failed open end just this helper, not the calling test, and it compiles
  // only because the helper returns void.
  void Put(const std::string& key, const std::string& name, std::int32_t value) {
    ASSERT_TRUE(reg_.OpenKey(key, true));
    reg_.WriteInteger(name, value);
  }
  // Used both for real text values and to store text where loading expects a number.
  void PutText(const std::string& key, const std::string& name, const std::string& value) {
    ASSERT_TRUE(reg_.OpenKey(key, true));
    reg_.WriteString(name, value);
  }
};

// Every setting of a scheme, for comparing two schemes in one go.
std::string Settings(const TAppearanceScheme& s) {
  // Takes the base type that the edit and check box options share, so one lambda prints the common
  // part of both.
  auto ctrl = [](const TAppearanceCtrlOptions& c) {
    return std::to_string(c.BorderStyle) + "," + std::to_string(c.HotTrack) + "," +
           std::to_string(c.NativeStyle) + "," + std::to_string(c.Shadow) + "," +
           std::to_string(c.TransparentBorder) + "," + std::to_string(c.BorderColor);
  };
  const auto& e = s.EditCtrlOptions;
  // The scheme's name is left out on purpose of the comparison: two schemes with different names
  // but equal settings give the same string. A setting added to a scheme must be added here too,
  // or the tests that compare these strings will not notice it.
  return "tree " + std::to_string(s.TreeListOptions.Kind) + "," +
         std::to_string(s.TreeListOptions.NativeStyle) + "," +
         std::to_string(s.TreeListOptions.HideSelection) + "," +
         std::to_string(s.TreeListOptions.HideFocus) + " edit " + ctrl(e) + "," +
         std::to_string(e.ButtonStyle) + "," + std::to_string(e.ButtonTransparency) + "," +
         std::to_string(e.Edges.Mask()) + "," + std::to_string(e.PopupBorderStyle) + " check " +
         ctrl(s.CheckBoxOptions) + " tab " + std::to_string(s.TabCtrlOptions.Kind) + "," +
         std::to_string(s.TabCtrlOptions.Multiline) + "," +
         std::to_string(s.TabCtrlOptions.HotTrack) + "," +
         std::to_string(s.TabCtrlOptions.NativeStyle) + " button " +
         std::to_string(s.ButtonOptions.Kind) + "," + std::to_string(s.ButtonOptions.NativeStyle) +
         " group " + std::to_string(s.GroupBoxOptions.Kind) + "," +
         std::to_string(s.GroupBoxOptions.NativeStyle) + "," +
         std::to_string(s.GroupBoxOptions.Shadow) + "," +
         std::to_string(s.GroupBoxOptions.BorderStyle);
}

// A scheme where no setting has its default value.
void MakeUnusual(TAppearanceScheme& s) {
  // The round trip test depends on these values differing from the defaults: a setting that is not
  // saved or not loaded comes back as its default and the strings differ. BorderColor is not
  // touched here, and the stored layout expected further down has no value for it, so it compares
  // equal because both sides hold the default.
  s.TreeListOptions.Kind = lfOffice11;
  s.TreeListOptions.NativeStyle = true;
  s.TreeListOptions.HideSelection = true;
  s.TreeListOptions.HideFocus = false;
  auto& e = s.EditCtrlOptions;
  e.BorderStyle = ebsThick;
  e.HotTrack = false;
  e.NativeStyle = true;
  e.Shadow = true;
  e.TransparentBorder = false;
  e.ButtonStyle = btsHotFlat;
  e.ButtonTransparency = ebtHideUnselected;
  // One side of each opposite pair is set and the other is not, so mixing up left with right or
  // top with bottom while saving or loading would change the mask.
  e.Edges = TcxBorders{bLeft, bBottom};
  e.PopupBorderStyle = epbsSingle;
  auto& c = s.CheckBoxOptions;
  c.BorderStyle = ebsOffice11;
  c.HotTrack = false;
  c.NativeStyle = true;
  c.Shadow = true;
  c.TransparentBorder = false;
  s.TabCtrlOptions.Kind = lfFlat;
  s.TabCtrlOptions.Multiline = true;
  s.TabCtrlOptions.HotTrack = true;
  s.TabCtrlOptions.NativeStyle = true;
  s.ButtonOptions.Kind = lfStandard;
  s.ButtonOptions.NativeStyle = true;
  s.GroupBoxOptions.Kind = lfOffice11;
  s.GroupBoxOptions.NativeStyle = true;
  s.GroupBoxOptions.Shadow = true;
  s.GroupBoxOptions.BorderStyle = ebsNone;
}

TEST(AppearanceOptions, BuiltInSchemesHoldTheirLooks) {
  struct Case {
    const char* name;
    TcxLookAndFeelKind tab_kind, tree_kind, button_kind, group_kind;
    bool native, check_hot_track;
    // One expected border serves the check box, edit and group box options, which the built-in
    // schemes keep alike.
    TcxEditBorderStyle border;
    TcxEditButtonStyle button_style;
    TcxEditPopupBorderStyle popup;
  };
  // Rows are matched to the built-in schemes by index, so their order is checked as well. The
  // table needs a row for every built-in scheme, because the loop runs to kBuiltInSchemeCount and
  // would otherwise read past the array.
  const Case cases[] = {
      {"Office11", lfUltraFlat, lfUltraFlat, lfUltraFlat, lfUltraFlat, true, true, ebsUltraFlat,
       btsUltraFlat, epbsFlat},
      {"Office XP", lfUltraFlat, lfFlat, lfFlat, lfFlat, false, false, ebsFlat, btsFlat,
       epbsSingle},
      {"Office 2k", lfStandard, lfStandard, lfStandard, lfStandard, false, false, ebs3D, bts3D,
       epbsFrame3D},
      {"Win XP", lfStandard, lfStandard, lfStandard, lfStandard, true, false, ebs3D, bts3D,
       epbsFrame3D},
      {"Classic", lfStandard, lfStandard, lfStandard, lfStandard, false, false, ebs3D, bts3D,
       epbsFrame3D},
  };
  TAppearanceOptions options;
  options.Reset();
  // Fatal on purpose, since the loop below indexes the list up to this count.
  ASSERT_EQ(options.Schemes().Count(), kBuiltInSchemeCount);
  EXPECT_EQ(options.ActiveScheme, 0);
  for (int i = 0; i < kBuiltInSchemeCount; ++i) {
    const Case& c = cases[i];
    const TAppearanceScheme& s = options.Schemes().Items(i);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(s.SchemeName, c.name);
    EXPECT_EQ(s.TabCtrlOptions.Kind, c.tab_kind);
    EXPECT_EQ(s.TreeListOptions.Kind, c.tree_kind);
    EXPECT_EQ(s.ButtonOptions.Kind, c.button_kind);
    EXPECT_EQ(s.GroupBoxOptions.Kind, c.group_kind);
    // The native flag is stored separately in six option groups; a built-in scheme sets all six to
    // the same value.
    for (bool native : {s.TabCtrlOptions.NativeStyle, s.TreeListOptions.NativeStyle,
                        s.CheckBoxOptions.NativeStyle, s.EditCtrlOptions.NativeStyle,
                        s.ButtonOptions.NativeStyle, s.GroupBoxOptions.NativeStyle})
      EXPECT_EQ(native, c.native);
    EXPECT_EQ(s.CheckBoxOptions.HotTrack, c.check_hot_track);
    EXPECT_EQ(s.EditCtrlOptions.HotTrack, c.check_hot_track);
    EXPECT_EQ(s.CheckBoxOptions.BorderStyle, c.border);
    EXPECT_EQ(s.EditCtrlOptions.BorderStyle, c.border);
    EXPECT_EQ(s.GroupBoxOptions.BorderStyle, c.border);
    EXPECT_EQ(s.EditCtrlOptions.ButtonStyle, c.button_style);
    EXPECT_EQ(s.EditCtrlOptions.PopupBorderStyle, c.popup);
    // The settings every built-in scheme shares.
    EXPECT_EQ(s.EditCtrlOptions.Edges, kAllBorders);
    EXPECT_EQ(s.EditCtrlOptions.ButtonTransparency, ebtNone);
    EXPECT_FALSE(s.TabCtrlOptions.HotTrack);
    EXPECT_FALSE(s.TabCtrlOptions.Multiline);
    EXPECT_FALSE(s.TreeListOptions.HideSelection);
    EXPECT_TRUE(s.TreeListOptions.HideFocus);
    EXPECT_FALSE(s.CheckBoxOptions.Shadow || s.EditCtrlOptions.Shadow || s.GroupBoxOptions.Shadow);
    EXPECT_FALSE(s.CheckBoxOptions.TransparentBorder || s.EditCtrlOptions.TransparentBorder);
  }
  // Office 2k and Classic differ in name only. Win XP, at index 3, has the same row in the table
  // except for the native flag.
  EXPECT_EQ(Settings(options.Schemes().Items(2)), Settings(options.Schemes().Items(4)));
}

TEST(AppearanceOptions, CurrentSchemeFallsBackToTheFirstAndAssignCopiesAll) {
  TAppearanceOptions options;
  options.Reset();
  // The five built-in schemes take indexes 0 to 4, so the added one is at index 5.
  MakeUnusual(options.Schemes().AddScheme());
  options.Schemes().Items(5).SchemeName = "Mine";
  // ActiveScheme accepts any number; the range check happens when GetCurrentScheme reads it. With
  // six schemes the valid indexes are 0 to 5, so -1 and 6 are the nearest values outside and both
  // give the first scheme.
  for (int active : {-1, 6, 99}) {
    options.ActiveScheme = active;
    EXPECT_EQ(options.GetCurrentScheme(), &options.Schemes().Items(0)) << active;
  }
  options.ActiveScheme = 5;
  EXPECT_EQ(options.GetCurrentScheme()->SchemeName, "Mine");

  TAppearanceOptions copy;
  copy.Assign(options);
  ASSERT_EQ(copy.Schemes().Count(), 6);
  EXPECT_EQ(copy.ActiveScheme, 5);
  EXPECT_EQ(copy.Schemes().Items(5).SchemeName, "Mine");
  EXPECT_EQ(Settings(copy.Schemes().Items(5)), Settings(options.Schemes().Items(5)));
  // The copy owns separate scheme objects, so changing a scheme in it cannot change the source
  // list.
  EXPECT_NE(&copy.Schemes().Items(5), &options.Schemes().Items(5));
  // A scheme's copy takes the settings, not the name.
  TAppearanceScheme other;
  other.SchemeName = "Other";
  other.Assign(options.Schemes().Items(5));
  EXPECT_EQ(other.SchemeName, "Other");
  EXPECT_EQ(Settings(other), Settings(options.Schemes().Items(5)));
  // Another class is refused.
  TAppearanceButtonOptions button;
  EXPECT_THROW(button.Assign(options.Schemes().Items(0).TabCtrlOptions), EConvertError);
  // The plain search respects case and returns -1 when nothing matches. The other search is the
  // one that agrees with the registry, where key names differing only in case are the same key.
  EXPECT_EQ(options.Schemes().IndexOfScheme("mine"), -1);
  EXPECT_EQ(options.Schemes().IndexOfSchemeIgnoreCase("mine"), 5);
}

TEST_F(AppearanceRegistry, SavedListLoadsBackWithOrderActiveIndexAndEverySetting) {
  TAppearanceOptions options;
  options.Reset();
  // The names are in neither kind of alphabetical order. Sorting by case would give Mid Scheme,
  // Zeta, alpha, and sorting without case alpha, Mid Scheme, Zeta, so the order survives only if
  // it comes from the stored name list.
  for (const char* name : {"Zeta", "alpha", "Mid Scheme"}) {
    TAppearanceScheme& s = options.Schemes().AddScheme();
    s.SchemeName = name;
    MakeUnusual(s);
  }
  // Index 6 is alpha and 7 is Mid Scheme. These changes make the three added schemes differ from
  // one another, so settings read from the wrong scheme's key would show. An empty edge set also
  // checks that four stored zeros are taken as a value and not as missing.
  options.Schemes().Items(6).EditCtrlOptions.Edges = TcxBorders{};
  options.Schemes().Items(7).GroupBoxOptions.BorderStyle = ebsThick;
  options.ActiveScheme = 6;
  options.SaveToRegistry(reg_, kKey);

  const TAppearanceOptions loaded = Load();
  // Load begins with five built-in schemes, and the stored list holds five plus three. A count of
  // 8 shows that loading replaces the list; appending to it would give 13.
  ASSERT_EQ(loaded.Schemes().Count(), options.Schemes().Count());
  EXPECT_EQ(loaded.ActiveScheme, 6);
  for (int i = 0; i < options.Schemes().Count(); ++i) {
    EXPECT_EQ(loaded.Schemes().Items(i).SchemeName, options.Schemes().Items(i).SchemeName);
    EXPECT_EQ(Settings(loaded.Schemes().Items(i)), Settings(options.Schemes().Items(i)))
        << options.Schemes().Items(i).SchemeName;
  }

  // Saving again replaces everything: a scheme removed from the list leaves no key behind.
  options.Schemes().Delete(5);
  options.ActiveScheme = 0;
  options.SaveToRegistry(reg_, kKey);
  EXPECT_FALSE(store_->KeyExists(HKEY_CURRENT_USER, kKey + "\\Zeta"));
  EXPECT_EQ(Load().Schemes().Count(), 7);
}

TEST_F(AppearanceRegistry, StoredLayoutOfOneScheme) {
  TAppearanceOptions options;
  options.Reset();
  // The settings are copied out first because Clear removes the scheme they come from. The name is
  // set by hand here and again below, since Assign does not carry it.
  TAppearanceScheme office_xp;
  office_xp.SchemeName = "Office XP";
  office_xp.Assign(options.Schemes().Items(1));
  options.Schemes().Clear();
  auto& only = options.Schemes().AddScheme();
  only.SchemeName = office_xp.SchemeName;
  only.Assign(office_xp);
  options.SaveToRegistry(reg_, kKey);
  const std::string k = kKey.substr(1);
  // The exact text pins the stored format, which existing settings depend on. Enumerations are
  // stored by their number: border 3 is ebsFlat, kind 0 is lfFlat, the tab's kind 2 is
  // lfUltraFlat. Reordering an enumeration would therefore change the meaning of what users have
  // saved. Edges become four separate values, and each name in SchemeNames ends with a carriage
  // return and line feed.
  EXPECT_EQ(test::DumpRegistry(*store_, k), "[" + k +
                                                "]\n"
                                                "ActiveScheme=dword:0\n"
                                                "SchemeNames=sz:Office XP\\x0D\\x0A\n"
                                                "[" +
                                                k +
                                                "\\Office XP]\n"
                                                "[" +
                                                k +
                                                "\\Office XP\\Button]\n"
                                                "kind=dword:0\n"
                                                "native=dword:0\n"
                                                "[" +
                                                k +
                                                "\\Office XP\\CheckBox]\n"
                                                "border=dword:3\n"
                                                "HotTrack=dword:0\n"
                                                "native=dword:0\n"
                                                "shadow=dword:0\n"
                                                "TransparentBorder=dword:0\n"
                                                "[" +
                                                k +
                                                "\\Office XP\\EditCtrl]\n"
                                                "border=dword:3\n"
                                                "bottom=dword:1\n"
                                                "ButtonStyle=dword:2\n"
                                                "ButtonTransp=dword:0\n"
                                                "HotTrack=dword:0\n"
                                                "left=dword:1\n"
                                                "native=dword:0\n"
                                                "PopupBorder=dword:1\n"
                                                "right=dword:1\n"
                                                "shadow=dword:0\n"
                                                "top=dword:1\n"
                                                "TransparentBorder=dword:0\n"
                                                "[" +
                                                k +
                                                "\\Office XP\\GroupBox]\n"
                                                "border=dword:3\n"
                                                "kind=dword:0\n"
                                                "native=dword:0\n"
                                                "shadow=dword:0\n"
                                                "[" +
                                                k +
                                                "\\Office XP\\TabCtrl]\n"
                                                "HotTrack=dword:0\n"
                                                "kind=dword:2\n"
                                                "MultiLine=dword:0\n"
                                                "native=dword:0\n"
                                                "[" +
                                                k +
                                                "\\Office XP\\TreeList]\n"
                                                "HideFocus=dword:1\n"
                                                "HideSelection=dword:0\n"
                                                "kind=dword:0\n"
                                                "native=dword:0\n");
}

TEST_F(AppearanceRegistry, ListsThatLoadToTheBuiltInsOrToFewerSchemes) {
  // No key at all: the list stays as it was.
  {
    // Load() cannot be used here, because it resets the list first and an untouched list would
    // look the same as a reset one. The changed name and index tell the two apart.
    TAppearanceOptions options;
    options.Reset();
    options.Schemes().Items(0).SchemeName = "Untouched";
    options.ActiveScheme = 3;
    options.LoadFromRegistry(reg_, kKey);
    EXPECT_EQ(options.Schemes().Items(0).SchemeName, "Untouched");
    EXPECT_EQ(options.ActiveScheme, 3);
  }
  struct Case {
    const char* what;
    std::string names;
    std::vector<std::string> expected;
  };
  // An empty list counts as no list and gives the built-in schemes. Of repeated names the first
  // spelling is kept, so Mine followed by MINE gives Mine. A backslash separates keys in a path,
  // so a name containing one is skipped, while the valid name after it still loads.
  const std::vector<Case> cases = {
      {"empty list", "", {"Office11", "Office XP", "Office 2k", "Win XP", "Classic"}},
      {"a name twice", "Mine\r\nOther\r\nMine\r\n", {"Mine", "Other"}},
      {"names differing in case share one key", "Mine\r\nMINE\r\n", {"Mine"}},
      {"no line break at the end, bare LF", "A\nB", {"A", "B"}},
      {"empty lines and a backslash", "\r\n\r\nA\\B\r\nC\r\n", {"C"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes what the previous case stored, so that a case sees only its own values.
    store_->DeleteKey(HKEY_CURRENT_USER, kKey.substr(1));
    PutText(kKey, "SchemeNames", c.names);
    // Written in every case, even where Mine is not in the list. The case expecting A and B shows
    // that a scheme's key alone does not bring the scheme back; only SchemeNames decides which
    // ones load.
    Put(kKey + "\\Mine\\Button", "kind", lfStandard);
    const TAppearanceOptions loaded = Load();
    std::vector<std::string> names;
    for (int i = 0; i < loaded.Schemes().Count(); ++i)
      names.push_back(loaded.Schemes().Items(i).SchemeName);
    EXPECT_EQ(names, c.expected);
    if (!names.empty() && names[0] == "Mine") {
      // lfStandard is not the default kind for buttons, so finding it here shows that the group
      // was read from the scheme's key.
      EXPECT_EQ(loaded.Schemes().Items(0).ButtonOptions.Kind, lfStandard);
    }
  }
}

// Settings damaged in the store (by hand, another version, a broken disk) never stop the
// program: the damaged value is left at its default, the others load.
TEST_F(AppearanceRegistry, WrongTypeOrOutOfRangeValuesFallBackToDefaults) {
  struct Case {
    const char* group;
    const char* value;
    std::int32_t number;  // used when as_text is false
    bool as_text;
  };
  // The numbers lie outside their enumerations on either side; border, for example, has seven
  // styles numbered 0 to 6, so 7 is the first invalid one. The rows marked true store the text "1"
  // instead and ignore their number: text that looks like a valid number is still the wrong type.
  const Case cases[] = {
      {"EditCtrl", "border", 7, false},
      {"EditCtrl", "border", -1, false},
      {"EditCtrl", "ButtonStyle", 99, false},
      {"EditCtrl", "ButtonTransp", 5, false},
      {"EditCtrl", "PopupBorder", 4, false},
      {"CheckBox", "border", 0, true},
      {"TreeList", "kind", 4, false},
      {"TabCtrl", "kind", -2, false},
      {"Button", "kind", 0, true},
      {"GroupBox", "border", 1000, false},
      {"TreeList", "HideFocus", 0, true},
      {"EditCtrl", "left", 0, true},
  };
  // A damaged value falls back to what a newly constructed scheme holds, not to the settings of
  // the first built-in scheme.
  TAppearanceScheme defaults;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.group) + "\\" + c.value);
    store_->DeleteKey(HKEY_CURRENT_USER, kKey.substr(1));
    PutText(kKey, "SchemeNames", "Mine\r\n");
    // One good value beside the bad one proves the group was read.
    Put(kKey + "\\Mine\\" + c.group, "native", 1);
    if (c.as_text)
      PutText(kKey + "\\Mine\\" + c.group, c.value, "1");
    else
      Put(kKey + "\\Mine\\" + c.group, c.value, c.number);
    // The object is declared outside the macro because the block passed to EXPECT_NO_THROW has its
    // own scope, and the loaded schemes are examined after it.
    TAppearanceOptions loaded;
    loaded.Reset();
    EXPECT_NO_THROW({
      TRegistry reg(store_);
      loaded.LoadFromRegistry(reg, kKey);
    });
    // Without this check a load that gave up and kept the built-in list would go on to compare the
    // wrong scheme.
    ASSERT_EQ(loaded.Schemes().Count(), 1);
    TAppearanceScheme expected;
    expected.Assign(defaults);
    const std::string group = c.group;
    // The expected scheme is all defaults except the good native value in the group under test.
    // Comparing every setting also shows that the five groups with no stored key get their
    // defaults.
    if (group == "EditCtrl") expected.EditCtrlOptions.NativeStyle = true;
    if (group == "CheckBox") expected.CheckBoxOptions.NativeStyle = true;
    if (group == "TreeList") expected.TreeListOptions.NativeStyle = true;
    if (group == "TabCtrl") expected.TabCtrlOptions.NativeStyle = true;
    if (group == "Button") expected.ButtonOptions.NativeStyle = true;
    if (group == "GroupBox") expected.GroupBoxOptions.NativeStyle = true;
    EXPECT_EQ(Settings(loaded.Schemes().Items(0)), Settings(expected));
  }
}

// Goes through damage to the list's own values, then to the whole store file. The steps build on
// each other: each one overwrites a value left by the step before.
TEST_F(AppearanceRegistry, DamagedListValuesAndAnUnreadableStoreGiveUsableSchemes) {
  // The active index as text, or past the list: the first scheme.
  PutText(kKey, "SchemeNames", "A\r\nB\r\n");
  PutText(kKey, "ActiveScheme", "1");
  EXPECT_EQ(Load().ActiveScheme, 0);
  // Two schemes are stored, so 2 is the first index past the end.
  Put(kKey, "ActiveScheme", 2);
  EXPECT_EQ(Load().ActiveScheme, 0);
  Put(kKey, "ActiveScheme", 1);
  // A valid index is accepted, which shows that the zeros above came from the bad values and not
  // from the index being ignored.
  EXPECT_EQ(Load().ActiveScheme, 1);
  // The name list as a number: the built-in schemes.
  Put(kKey, "SchemeNames", 5);
  EXPECT_EQ(Load().Schemes().Count(), kBuiltInSchemeCount);
  // A store file that cannot be read.
  test::WriteFileBytes(store_->FileName(), "this is not a registry file\n[[[\n");
  TAppearanceOptions options;
  options.Reset();
  // The rename makes the two outcomes distinguishable. A missing key leaves the caller's list
  // alone, whereas an unreadable store puts the built-in schemes back, so the name must return to
  // Office11.
  options.Schemes().Items(0).SchemeName = "Changed";
  TRegistry reg(store_);
  EXPECT_NO_THROW(options.LoadFromRegistry(reg, kKey));
  ASSERT_EQ(options.Schemes().Count(), kBuiltInSchemeCount);
  EXPECT_EQ(options.Schemes().Items(0).SchemeName, "Office11");
}

// A scheme without a usable name would write its groups into the list's own key; such schemes
// are left out, and the active index still names the same scheme after loading.
TEST_F(AppearanceRegistry, UnstorableNamesAreLeftOutAndTheActiveSchemeKept) {
  TAppearanceOptions options;
  options.Reset();
  options.Schemes().AddScheme();  // unnamed
  // This reference is used again at the end of the test, after another AddScheme, so it relies on
  // the list not moving its schemes when it grows.
  TAppearanceScheme& mine = options.Schemes().AddScheme();
  mine.SchemeName = "Mine";
  MakeUnusual(mine);
  // Shares a registry key with Mine, since key names ignore case. If it were saved too, its
  // default settings would land on top of Mine's.
  options.Schemes().AddScheme().SchemeName = "MINE";
  // The list holds the built-in schemes at 0 to 4, the unnamed one at 5, Mine at 6 and MINE at 7.
  // Leaving out the unnamed scheme moves Mine to 5, so the stored index has to follow it.
  options.ActiveScheme = 6;
  options.SaveToRegistry(reg_, kKey);
  EXPECT_FALSE(store_->KeyExists(HKEY_CURRENT_USER, kKey.substr(1) + "\\CheckBox"));
  const TAppearanceOptions loaded = Load();
  // Five built-in schemes and Mine remain.
  ASSERT_EQ(loaded.Schemes().Count(), 6);
  ASSERT_NE(loaded.GetCurrentScheme(), nullptr);
  // Had the index stayed at 6 it would be past the end of the six loaded schemes, and the current
  // scheme would be the first one, Office11.
  EXPECT_EQ(loaded.GetCurrentScheme()->SchemeName, "Mine");
  EXPECT_EQ(Settings(*loaded.GetCurrentScheme()), Settings(mine));
}

}  // namespace
}  // namespace dv
