// The language list and the Localization page: the registry round trip, the page's rows kept
// in step with the language source, the folder scan and the add-language dialog.
#include "gui/localization/localization_page.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <utility>
#include <vector>

#include "baseapp/lang_strings.h"
#include "baseapp/language_source.h"
#include "compare/options/compare_factory.h"
#include "gui/localization/add_language_dialog.h"
#include "gui/localization/form_localizer.h"
#include "gui/localization/language_list.h"
#include "platform/reg_store.h"
#include "tests/gui/support/gui_test_kit.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace dv {
namespace {

// A form that shows which language is active.
class ProbeForm : public QDialog {
 public:
  // The object names are what the language files address: the form's fmProbe matches the section
  // [fmProbe] and the label's laHello matches the key laHello.Caption that WriteAt puts there.
  // "Hello" is the built-in text that must come back when no language is active.
  ProbeForm() {
    setObjectName("fmProbe");
    label = new QLabel("Hello", this);
    label->setObjectName("laHello");
    // Attached last, when the label exists and has its name, because tests build a probe while a
    // language is already active and read the translated text straight after construction.
    AttachFormLocalizer(this);
  }
  QLabel* label;
};

// Gives each test its own temporary folder, registry store and language source, with three
// language files ready in the lang subfolder. Settings are written by StoreThree and read back by
// Load, so a test can play several program starts against one store.
class LocalizationPageTest : public ::testing::Test {
 protected:
  // Members are initialised in the order they are declared, so dir_ exists before the data folder
  // and the registry path are derived from it. XDG_DATA_HOME is therefore redirected before any
  // test body creates settings.
  LocalizationPageTest()
      : data_home_("XDG_DATA_HOME", dir_.File("data").c_str()),
        store_(std::make_shared<RegStore>(dir_.File("registry"))) {
    SetServerType(kServerTypeMySQL);
    std::filesystem::create_directory(dir_.File("lang"));
    Write("de.lng", "Deutsch", "Hallo");
    Write("fr.lng", "Francais", "Bonjour");
    Write("it.lng", "Italiano", "Ciao");
    // The source is registered globally by address while the fixture keeps ownership. Probes
    // follow whichever source is registered, so a test that swaps in another one has to put this
    // one back.
    SetLangSource(&source_);
  }
  // The destructor body runs before the members are destroyed, so the global pointer is cleared
  // while source_ is still alive.
  ~LocalizationPageTest() override { SetLangSource(nullptr); }

  void Write(const std::string& file, const std::string& name, const std::string& hello) {
    WriteAt(dir_.File("lang/" + file), name, hello);
  }
  // For "Deutsch" and "Hallo" the file names itself through LanguageName and translates just the
  // probe's label. The values go between the quotes unescaped, so neither text may contain a quote
  // itself.
  static void WriteAt(const std::string& path, const std::string& name, const std::string& hello) {
    test::WriteFileBytes(path, "[General Settings]\nLanguageName=\"" + name + "\"\n[fmProbe]\n" +
                                   "laHello.Caption=\"" + hello + "\"\n");
  }
  // Only builds the path; the file need not exist, which tests use for missing or differently
  // spelled names.
  std::string Lang(const std::string& file) const { return dir_.File("lang/" + file); }

  // Settings with the three languages stored from the page (built-in entry first).
  void StoreThree(int active) {
    // The resulting indexes are 0 Original, 1 Deutsch, 2 Francais and 3 Italiano; active uses this
    // numbering, with -1 for no language chosen. Tests rely on these numbers when they pick rows
    // and combo entries.
    TAppLocalization stored(&source_);
    stored.SetDefaultDir(dir_.File("lang"));
    stored.Languages().Add({"Original", "(none)"});
    stored.Languages().Add({"Deutsch", Lang("de.lng")});
    stored.Languages().Add({"Francais", Lang("fr.lng")});
    stored.Languages().Add({"Italiano", Lang("it.lng")});
    stored.SetActiveLanguage(active);
    stored.SetAutoScanLangs(true);
    TRegistry registry(store_);
    stored.SaveToRegistry(registry);
  }

  // Opens a new TRegistry on the shared store, so it sees whatever StoreThree or a test wrote
  // last.
  void Load(TAppLocalization& localization) {
    TRegistry registry(store_);
    localization.LoadFromRegistry(registry);
  }

  // Presses Add Defaults and answers the message box it shows; the box's text.
  static QString PressAddDefaults(TLocalizationPage& page) {
    QString shown;
    // The answer has to be arranged before the click, because the click does not return until the
    // modal box is closed. That also keeps the captured reference to shown valid while the box is
    // open.
    test::AnswerModal([&shown](QWidget* box) {
      if (auto* label = box->findChild<QLabel*>("ALabel")) shown = label->text();
      test::ClickButton(box, "OK");
    });
    QTest::mouseClick(page.buAddDefaults, Qt::LeftButton);
    // Fails if no box appeared. Presses that are expected to show none, such as on an existing
    // folder, click the button directly instead of using this helper.
    EXPECT_TRUE(test::ModalAnswered());
    return shown;
  }

  // Each pair holds the name column and the file column, in the order shown, so one comparison
  // checks names, paths, order and count together.
  static std::vector<std::pair<std::string, std::string>> Rows(const TLocalizationPage& page) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (int row = 0; row < page.tlAvailLangs->topLevelItemCount(); ++row)
      rows.emplace_back(page.tlAvailLangs->topLevelItem(row)->text(0).toStdString(),
                        page.tlAvailLangs->topLevelItem(row)->text(1).toStdString());
    return rows;
  }

  static void SelectRow(TLocalizationPage& page, int row) {
    page.tlAvailLangs->setCurrentItem(page.tlAvailLangs->topLevelItem(row));
  }

  // Chooses a language in the combo box as the user does: with the keyboard.
  static void Choose(TLocalizationPage& page, int index) {
    // Without this bound the first loop would never end, as Key_Down cannot move past the last
    // entry. A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_LT(index, page.cbActiveLanguage->count());
    page.cbActiveLanguage->setFocus();
    // Key presses make the combo box report a user's choice, which setCurrentIndex alone does not
    // do through the activated signal. Entries in between are passed one by one: going from 0 to 2
    // selects 1 on the way.
    while (page.cbActiveLanguage->currentIndex() < index)
      QTest::keyClick(page.cbActiveLanguage, Qt::Key_Down);
    while (page.cbActiveLanguage->currentIndex() > index)
      QTest::keyClick(page.cbActiveLanguage, Qt::Key_Up);
  }

  // Declared first so that it outlives the members whose paths lie inside it.
  test::TempDir dir_;
  // The user's data folder of every test is its own.
  test::ScopedEnv data_home_;
  // Shared by every TRegistry a test opens, which is how values written through one object are
  // found by the next.
  std::shared_ptr<RegStore> store_;
  TZanvoLanguageSource source_;
};

TEST_F(LocalizationPageTest, ThePagesChoicesRoundTripThroughTheRegistry) {
  // With -1 stored, the page shows combo entry 0, the built-in row, rather than an empty
  // selection.
  StoreThree(-1);
  TAppLocalization options(&source_);
  Load(options);
  ProbeForm probe;
  TLocalizationPage page(options, nullptr, &source_);
  page.LoadFromOptions();
  ASSERT_EQ(page.cbActiveLanguage->count(), 4);
  EXPECT_EQ(page.cbActiveLanguage->currentIndex(), 0);

  Choose(page, 2);
  // The choice reaches the source and the open form at once, before StoreToOptions is called.
  EXPECT_EQ(source_.ActiveLanguage(), 2);
  EXPECT_EQ(probe.label->text(), "Bonjour");
  // This folder is never created; only the stored path matters here. It comes back with a slash
  // appended.
  page.SetLanguageFolder(QString::fromStdString(dir_.File("other")));
  page.StoreToOptions();
  TRegistry registry(store_);
  options.SaveToRegistry(registry);

  // A fresh source and fresh settings stand for the next program start, so the language can only
  // come from the registry.
  TZanvoLanguageSource restarted;
  SetLangSource(&restarted);
  TAppLocalization loaded(&restarted);
  Load(loaded);
  EXPECT_EQ(loaded.Languages(), options.Languages());
  EXPECT_EQ(loaded.ActiveLanguage(), 2);
  EXPECT_EQ(loaded.DefaultDir(), dir_.File("other") + "/");
  EXPECT_EQ(restarted.ActiveLanguage(), 2);
  ProbeForm second;
  EXPECT_EQ(second.label->text(), "Bonjour");
  // Puts the fixture's source back, since the page and the first probe are used with it again and
  // restarted is destroyed at the end of the test.
  SetLangSource(&source_);

  Choose(page, 0);  // the built-in row means the built-in texts
  // Combo entry 0 maps to -1 in the source, while the other entries keep their number, as 2 did
  // above.
  EXPECT_EQ(source_.ActiveLanguage(), -1);
  EXPECT_EQ(probe.label->text(), "Hello");
}

TEST_F(LocalizationPageTest, AfterADeleteChoosingActivatesTheLanguageShown) {
  StoreThree(3);  // Italiano
  TAppLocalization options(&source_);
  Load(options);
  ProbeForm probe;
  ASSERT_EQ(probe.label->text(), "Ciao");
  TLocalizationPage page(options, nullptr, &source_);
  page.LoadFromOptions();
  EXPECT_EQ(page.cbActiveLanguage->currentText(), "Italiano");

  // Row 1 lies before the active row 3. Removing it moves Italiano to index 2, so the active index
  // has to shift with the language instead of staying a bare number.
  SelectRow(page, 1);
  ASSERT_TRUE(page.buDelete->isEnabled());
  QTest::mouseClick(page.buDelete, Qt::LeftButton);  // Deutsch goes
  EXPECT_EQ(page.cbActiveLanguage->currentText(), "Italiano");
  EXPECT_EQ(probe.label->text(), "Ciao");
  ASSERT_EQ(source_.Languages().Count(), 3);
  // The source keeps each language as name=path; looking it up through the active index proves
  // that the index and the list still agree.
  EXPECT_EQ(source_.Languages()[source_.ActiveLanguage()], "Italiano=" + Lang("it.lng"));

  // Index 1 was Deutsch before the delete and is Francais now, so a stale numbering would show one
  // language and activate another.
  Choose(page, 1);
  EXPECT_EQ(page.cbActiveLanguage->currentText(), "Francais");
  EXPECT_EQ(probe.label->text(), "Bonjour");

  // Deleting the active language's row shows and activates the built-in texts.
  SelectRow(page, 1);
  QTest::mouseClick(page.buDelete, Qt::LeftButton);
  EXPECT_EQ(page.cbActiveLanguage->currentIndex(), 0);
  EXPECT_EQ(source_.ActiveLanguage(), -1);
  EXPECT_EQ(probe.label->text(), "Hello");
  // With Francais gone too, Italiano has moved up to index 1.
  Choose(page, 1);
  EXPECT_EQ(probe.label->text(), "Ciao");
}

TEST_F(LocalizationPageTest, AnEditedLanguageIsWhatChoosingItActivates) {
  StoreThree(1);  // Deutsch
  TAppLocalization options(&source_);
  Load(options);
  ProbeForm probe;
  TLocalizationPage page(options, nullptr, &source_);
  page.LoadFromOptions();
  SelectRow(page, 1);
  ASSERT_TRUE(page.buEdit->isEnabled());
  const QString french = QString::fromStdString(Lang("fr.lng"));
  // Prepared before the click for the same reason as in PressAddDefaults. The dialog's OK is
  // enabled only with a name and an existing file, so both fields are filled before it is pressed.
  test::AnswerModal([&](QWidget* dialog) {
    auto* edit = dialog->findChild<QLineEdit*>("edLangFile");
    auto* name = dialog->findChild<QLineEdit*>("edLangName");
    name->setText("Neu");
    edit->setText(french);
    test::ClickButton(dialog, "OK");
  });
  QTest::mouseClick(page.buEdit, Qt::LeftButton);
  ASSERT_TRUE(test::ModalAnswered());
  EXPECT_EQ(page.tlAvailLangs->topLevelItem(1)->text(0), "Neu");
  EXPECT_EQ(page.cbActiveLanguage->itemText(1), "Neu");
  // The edit reaches the source directly, with the new name and path in the same row, while the
  // settings take it over at StoreToOptions further down.
  EXPECT_EQ(source_.Languages()[1], "Neu=" + Lang("fr.lng"));
  EXPECT_EQ(probe.label->text(), "Bonjour");  // the active row now names the French file
  page.StoreToOptions();
  EXPECT_EQ(options.Languages().Items(1), (TAppLanguage{"Neu", Lang("fr.lng")}));
  EXPECT_EQ(options.ActiveLanguage(), 1);
}

TEST_F(LocalizationPageTest, StoredValuesOfTheWrongTypeOrRangeFallBackToDefaults) {
  struct Case {
    const char* what;
    // Replaces one value on top of a valid set, so each case shows the effect of that value alone.
    std::function<void(TRegistry&)> write;
    int active;  // expected ActiveLanguage of the settings
    bool scan;   // expected AutoScanLangs
    int languages;
  };
  // The valid set has active language 1 and auto scan on, so a result of 0 or false must come from
  // the fallback and not from the stored value. A list of the wrong type loads as empty but leaves
  // the active number at 1.
  const Case cases[] = {
      {"active language as text", [](TRegistry& r) { r.WriteString("ActiveLanguage", "2"); }, 0,
       true, 4},
      {"active language below -1", [](TRegistry& r) { r.WriteInteger("ActiveLanguage", -7); }, 0,
       true, 4},
      {"active language beyond the list",
       [](TRegistry& r) { r.WriteInteger("ActiveLanguage", 99); }, 0, true, 4},
      {"list as a number", [](TRegistry& r) { r.WriteInteger("Languages", 3); }, 1, true, 0},
      {"auto scan as text", [](TRegistry& r) { r.WriteString("AutoScanLanguages", "yes"); }, 1,
       false, 4},
      {"folder as a number", [](TRegistry& r) { r.WriteInteger("DefaultDir", 1); }, 1, true, 4},
  };
  for (const auto& c : cases) {
    // Stores the valid set again on each pass, so the bad value of one case does not carry over
    // into the next.
    StoreThree(1);
    TRegistry registry(store_);
    ASSERT_TRUE(registry.OpenKey(TAppLocalization::RegistryKey(), false));
    c.write(registry);
    registry.CloseKey();
    // Empties the shared source, so that languages left from storing or from the previous case
    // cannot pass for loaded ones.
    source_.SetLanguages(TStringList());
    TAppLocalization loaded(&source_);
    // Read before loading, while it is still the untouched default that the folder case must end
    // up with.
    const std::string default_dir = loaded.DefaultDir();
    EXPECT_NO_THROW(Load(loaded)) << c.what;
    EXPECT_EQ(loaded.ActiveLanguage(), c.active) << c.what;
    EXPECT_EQ(loaded.AutoScanLangs(), c.scan) << c.what;
    EXPECT_EQ(loaded.Languages().Count(), c.languages) << c.what;
    if (std::string(c.what) == "folder as a number") {
      EXPECT_EQ(loaded.DefaultDir(), default_dir);
    }
    // The settings and the source may differ: active 0 means the built-in texts and gives -1, and
    // active 1 with an empty list also gives -1 because there is nothing to activate. Only the
    // auto scan and folder cases leave 1 in the source.
    const int expected_source = c.active == 1 && c.languages > 0 ? 1 : -1;
    EXPECT_EQ(source_.ActiveLanguage(), expected_source) << c.what;
  }
}

TEST_F(LocalizationPageTest, AStoredLanguageThatCannotBeOpenedLeavesTheBuiltInTexts) {
  // The length is given because the text holds a zero byte, at which a plain string literal would
  // end: 7 + 1 + 5 makes 13 bytes. The file exists but cannot be opened as a language.
  test::WriteFileBytes(Lang("de.lng"), std::string("garbage\0line\n", 13));
  StoreThree(1);
  TAppLocalization loaded(&source_);
  EXPECT_NO_THROW(Load(loaded));
  EXPECT_EQ(source_.ActiveLanguage(), -1);
  ProbeForm probe;
  EXPECT_EQ(probe.label->text(), "Hello");
}

TEST_F(LocalizationPageTest, ScanningNamesLanguagesFromTheirFilesAndSkipsKnownPaths) {
  // Neither this file nor the empty one below gives a LanguageName, so the name is made from the
  // file name with its first letter raised: German and Pt_br. The .txt file must not be listed at
  // all.
  test::WriteFileBytes(Lang("german.lng"), "[General Settings]\nBiDiMode=0\n");
  test::WriteFileBytes(Lang("pt_br.lng"), "");
  test::WriteFileBytes(Lang("notes.txt"), "");
  TAppLocalization localization(&source_);
  localization.SetDefaultDir(dir_.File("lang"));
  // The path is already known, so the scan adds no second entry for it and the user's name Mine is
  // not replaced by Deutsch.
  localization.Languages().Add({"Mine", Lang("de.lng")});
  localization.Languages().Add({"Upper", Lang("FR.lng")});  // another letter case: not the same
  localization.ScanLanguages(false);
  std::vector<TAppLanguage> found;
  for (int i = 0; i < localization.Languages().Count(); ++i)
    found.push_back(localization.Languages().Items(i));
  // Entries present before the scan keep their place; the new ones follow in file name order: fr,
  // german, it, pt_br.
  const std::vector<TAppLanguage> expected = {
      {"Mine", Lang("de.lng")},       {"Upper", Lang("FR.lng")},    {"Francais", Lang("fr.lng")},
      {"German", Lang("german.lng")}, {"Italiano", Lang("it.lng")}, {"Pt_br", Lang("pt_br.lng")}};
  EXPECT_EQ(found, expected);
}

TEST_F(LocalizationPageTest, AddDefaultsOfAnEmptyFolderLeavesTheBuiltInRowAndTheStoredList) {
  StoreThree(2);
  TAppLocalization options(&source_);
  Load(options);
  TLocalizationPage page(options, nullptr, &source_);
  page.LoadFromOptions();
  std::filesystem::create_directory(dir_.File("empty"));
  page.SetLanguageFolder(QString::fromStdString(dir_.File("empty")));
  // The folder exists, so no message box is expected and the button is clicked directly. The rows
  // are replaced by what the folder holds, which here leaves just the built-in one.
  QTest::mouseClick(page.buAddDefaults, Qt::LeftButton);
  EXPECT_EQ(page.tlAvailLangs->topLevelItemCount(), 1);
  EXPECT_EQ(page.cbActiveLanguage->count(), 1);
  // Francais was active and its row is gone, so the source falls back to the built-in texts.
  EXPECT_EQ(source_.ActiveLanguage(), -1);
  EXPECT_EQ(options.Languages().Count(), 4);  // only StoreToOptions changes it

  page.SetLanguageFolder(QString::fromStdString(dir_.File("lang")));
  QTest::mouseClick(page.buAddDefaults, Qt::LeftButton);
  // The built-in row plus the three files of the lang folder.
  EXPECT_EQ(page.cbActiveLanguage->count(), 4);
  EXPECT_EQ(source_.Languages().Count(), 4);
}

// Add Defaults with a languages folder that is not there makes it (private) and says so; one
// that cannot be made is named with the reason, and the rows stay.
TEST_F(LocalizationPageTest, AddDefaultsMakesAMissingFolderOrSaysWhyItCannot) {
  StoreThree(2);
  TAppLocalization options(&source_);
  Load(options);
  TLocalizationPage page(options, nullptr, &source_);
  page.LoadFromOptions();
  const auto press = [&page] { return PressAddDefaults(page); };

  // Both new and Languages are missing, so the parent folder has to be made as well.
  const std::string missing = dir_.File("new/Languages");
  page.SetLanguageFolder(QString::fromStdString(missing));
  QString shown = press();
  EXPECT_TRUE(shown.contains("has been created")) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QString::fromStdString(missing))) << shown.toStdString();
  ASSERT_TRUE(std::filesystem::is_directory(missing));
  // The mask keeps only the read, write and execute bits; they must be exactly the owner's, with
  // nothing for group or others.
  EXPECT_EQ(std::filesystem::status(missing).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  EXPECT_EQ(page.tlAvailLangs->topLevelItemCount(), 1);

  // Below a file no folder can be made.
  test::WriteFileBytes(dir_.File("plain"), "x");
  page.SetLanguageFolder(QString::fromStdString(dir_.File("plain/Languages")));
  shown = press();
  EXPECT_TRUE(shown.contains("cannot be created")) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QString::fromStdString(dir_.File("plain/Languages"))))
      << shown.toStdString();
  EXPECT_EQ(page.tlAvailLangs->topLevelItemCount(), 1);
}

// An installed copy whose folder the user cannot write (here the program's folder lies below a
// regular file, which stops root too): the user's data folder stands in for the program's. The
// page shows it, also for settings of an earlier version that named the program's folder; Add
// Defaults makes it and lists its files; a language chosen from it is what the next start
// activates. A stored language file elsewhere keeps working.
TEST_F(LocalizationPageTest, InAnInstalledCopyTheLanguagesGoIntoTheUsersDataFolder) {
  // A regular file where a folder would be needed makes every path below it impossible to create,
  // whatever rights the test runs with.
  test::WriteFileBytes(dir_.File("installed"), "x");
  const std::string program = dir_.File("installed/bin");
  const std::string user = dir_.File("data/MyDelvora/Languages");
  StoreThree(1);  // Deutsch
  {
    TRegistry registry(store_);
    ASSERT_TRUE(registry.OpenKey(TAppLocalization::RegistryKey(), false));
    // Overwrites only the folder that StoreThree stored; the language list still points to the
    // files in the lang folder, which is why Deutsch can be activated below.
    registry.WriteString("DefaultDir", program + "/Languages/");
  }
  TAppLocalization options(&source_, program);
  Load(options);
  ProbeForm probe;
  EXPECT_EQ(probe.label->text(), "Hallo");
  TLocalizationPage page(options, nullptr, &source_);
  page.LoadFromOptions();
  EXPECT_EQ(page.LanguageFolder().toStdString(), user + "/");

  // The first press creates the folder and reports it. The second press further down finds it in
  // place, so that one is a plain click.
  const QString shown = PressAddDefaults(page);
  EXPECT_TRUE(shown.contains("has been created")) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QString::fromStdString(user))) << shown.toStdString();
  ASSERT_TRUE(std::filesystem::is_directory(user));
  EXPECT_EQ(std::filesystem::status(user).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);

  WriteAt(user + "/es.lng", "Espanol", "Hola");
  QTest::mouseClick(page.buAddDefaults, Qt::LeftButton);
  // The three stored languages are gone from the rows, since their files lie outside the folder
  // that is scanned.
  const std::vector<std::pair<std::string, std::string>> expected = {{"Original", "(none)"},
                                                                     {"Espanol", user + "/es.lng"}};
  EXPECT_EQ(Rows(page), expected);
  Choose(page, 1);
  EXPECT_EQ(probe.label->text(), "Hola");
  page.StoreToOptions();
  TRegistry registry(store_);
  options.SaveToRegistry(registry);

  TZanvoLanguageSource restarted;
  SetLangSource(&restarted);
  // Given the same program folder as before, so the user's folder has to be arrived at again as on
  // a real restart.
  TAppLocalization loaded(&restarted, program);
  Load(loaded);
  EXPECT_EQ(loaded.DefaultDir(), user + "/");
  ProbeForm second;
  EXPECT_EQ(second.label->text(), "Hola");
  SetLangSource(&source_);
}

// A copy whose folder can be written keeps the language files there, as before; Add Defaults
// lists those and the user's data folder's, each file name once (the first folder's).
TEST_F(LocalizationPageTest, AddDefaultsListsTheProgramsAndTheUsersLanguageFiles) {
  const std::string program = dir_.File("prog");
  const std::string shipped = program + "/Languages";
  const std::string user = dir_.File("data/MyDelvora/Languages");
  std::filesystem::create_directories(shipped);
  std::filesystem::create_directories(user);
  WriteAt(shipped + "/de.lng", "Deutsch", "Hallo");
  WriteAt(shipped + "/it.lng", "Italiano", "Ciao");
  WriteAt(user + "/fr.lng", "Francais", "Bonjour");
  WriteAt(user + "/it.lng", "Mein Italiano", "Servus");
  // Nothing is loaded from the registry here, so the page shows the default folder, which is the
  // program's own because it can be written.
  TAppLocalization options(&source_, program);
  ProbeForm probe;
  TLocalizationPage page(options, nullptr, &source_);
  page.LoadFromOptions();
  EXPECT_EQ(page.LanguageFolder().toStdString(), shipped + "/");

  QTest::mouseClick(page.buAddDefaults, Qt::LeftButton);
  // The program's files come first, then the user's. Both folders have it.lng; the shipped
  // Italiano is kept and Mein Italiano is dropped, though its name and text differ.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Original", "(none)"},
      {"Deutsch", shipped + "/de.lng"},
      {"Italiano", shipped + "/it.lng"},
      {"Francais", user + "/fr.lng"}};
  EXPECT_EQ(Rows(page), expected);
  Choose(page, 3);
  EXPECT_EQ(probe.label->text(), "Bonjour");
}

// A folder the user types in place of the default is the only one Add Defaults scans: an empty
// one leaves only the built-in row, one with files lists just those (its de.lng, not the
// shipped one). Typing the default back lists the shipped and the user's files again.
TEST_F(LocalizationPageTest, AddDefaultsOnAFolderTheUserChoseListsThatFolderOnly) {
  const std::string program = dir_.File("prog");
  const std::string shipped = program + "/Languages";
  const std::string user = dir_.File("data/MyDelvora/Languages");
  const std::string empty = dir_.File("chosen/empty");
  const std::string own = dir_.File("chosen/own");
  for (const std::string& folder : {shipped, user, empty, own})
    std::filesystem::create_directories(folder);
  WriteAt(shipped + "/de.lng", "Deutsch", "Hallo");
  WriteAt(user + "/fr.lng", "Francais", "Bonjour");
  WriteAt(own + "/de.lng", "Mein Deutsch", "Servus");
  WriteAt(own + "/es.lng", "Espanol", "Hola");
  TAppLocalization options(&source_, program);
  TLocalizationPage page(options, nullptr, &source_);
  page.LoadFromOptions();
  // Shown so that the folder box can take the keyboard focus for the typing below.
  page.show();

  // The cases share one page and run in order: the default folder comes last to show that it works
  // again after other folders were chosen. It is typed without the final slash that the page shows
  // by default, and still counts as the default.
  const struct {
    const char* what;
    std::string folder;
    std::vector<std::pair<std::string, std::string>> rows;
  } cases[] = {
      {"an empty folder", empty, {{"Original", "(none)"}}},
      {"a folder with files of its own",
       own,
       {{"Original", "(none)"}, {"Mein Deutsch", own + "/de.lng"}, {"Espanol", own + "/es.lng"}}},
      {"the default folder",
       shipped,
       {{"Original", "(none)"}, {"Deutsch", shipped + "/de.lng"}, {"Francais", user + "/fr.lng"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Typed into the folder box as the user does.
    page.edLangDefDir->setFocus();
    // Selects the old path, so the first typed character replaces it instead of extending it.
    QTest::keyClick(page.edLangDefDir, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(page.edLangDefDir, QString::fromStdString(c.folder));
    ASSERT_EQ(page.LanguageFolder().toStdString(), c.folder);
    QTest::mouseClick(page.buAddDefaults, Qt::LeftButton);
    EXPECT_EQ(Rows(page), c.rows);
  }
}

TEST_F(LocalizationPageTest, TheAddDialogsOkNeedsANameAndAnExistingFile) {
  TfmAddLanguage dialog;
  // In order: no name, a file that does not exist, a folder in place of a file, and a valid pair.
  // The same dialog is used throughout, so the last case also shows that OK is enabled again after
  // it was refused.
  const struct {
    const char* name;
    std::string file;
    bool ok;
  } cases[] = {{"", Lang("de.lng"), false},
               {"Deutsch", Lang("missing.lng"), false},
               {"Deutsch", dir_.File("lang"), false},
               {"Deutsch", Lang("de.lng"), true}};
  for (const auto& c : cases) {
    dialog.edLangName->setText(c.name);
    dialog.edLangFile->setText(QString::fromStdString(c.file));
    // Checked right after the texts are set, so the button has to follow each change of the fields
    // without waiting for another action.
    EXPECT_EQ(dialog.bOK->isEnabled(), c.ok) << c.name << " " << c.file;
  }
}

}  // namespace
}  // namespace dv
