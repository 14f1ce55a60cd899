// The preferences dialog driven as the user drives it: categories switch pages, OK stores the
// general preferences and the data font into the options (SaveConfig into the registry at once),
// Cancel stores nothing, F1 and Help ask for the category's topic, and the preferences come back
// from the registry store as they were stored.
#include "gui/preferences/preferences_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFontComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "baseapp/lang_strings.h"
#include "baseapp/language_source.h"
#include "gui/dialogs/help_topics.h"
#include "gui/localization/language_list.h"
#include "gui/localization/localization_page.h"
#include "gui/preferences/wizard_options.h"
#include "gui/schemes/scheme_pages.h"
#include "metadata/product/product_constants.h"
#include "platform/reg_store.h"
#include "tests/compare/test_job_options.h"
#include "tests/gui/support/gui_test_kit.h"
#include "tests/gui/wizard/fake_wizard_controls.h"

namespace dv {
namespace {

// The fixture drives the dialog through its real widgets, found by object name, and then checks
// the options object, the registry store or both. Each test sets options_ first and builds a
// dialog with MakeDialog, since the dialog takes its state from the options at that moment.
// RunDialog then runs it modally, with a callback that clicks inside the open dialog and a button
// that closes it. After OK it also makes the StoreToOptions call that belongs to the dialog's
// caller. Tests about a later program start build a second options object that shares nothing with
// the first but the registry.
class PreferencesDialog : public testing::Test {
 protected:
  // T chooses the variant: TfmUnicodePreferences has the data font page, plain TfmPreferences does
  // not. Options changed after this call are not what the dialog loaded, so a test that changes
  // them builds a new dialog.
  template <class T = TfmUnicodePreferences>
  std::unique_ptr<T> MakeDialog() {
    auto dialog = TfmPreferences::Create<T>(*options_);
    dialog->LoadFromOptions();
    dialog->PrepareSchemes();
    return dialog;
  }
  // A wrong name is recorded as a failure that carries the name, but the test goes on and gets
  // null. The check can't be an ASSERT because gtest's fatal macros need a function that returns
  // void.
  template <class T = QCheckBox>
  static T* Control(QWidget* dialog, const char* name) {
    auto* control = dialog->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
  }
  static QTreeWidgetItem* Category(QWidget* dialog, const QString& text) {
    auto* tree = Control<QTreeWidget>(dialog, "tlCategories");
    // The iterator walks the whole tree and not just the roots, so a child such as "Edit controls"
    // below "Interface" is found by its text alone.
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
      if ((*it)->text(0) == text) return *it;
    ADD_FAILURE() << "no category " << text.toStdString();
    return nullptr;
  }
  // Clicks a check box on its box, as the user does (the widget reaches farther than its text).
  static void ClickBox(QWidget* dialog, const char* name) {
    QCheckBox* box = Control(dialog, name);
    ASSERT_NE(box, nullptr);
    // A box on a page that is not showing can't be clicked by a user. Boxes of the general page
    // work straight after opening, while others need their category selected first.
    ASSERT_TRUE(box->isVisible()) << name;
    // Six pixels from the left edge at half height lands on the square itself. The centre of a
    // wide check box could lie beyond its text, where a click does not toggle it.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
  }
  // Clicks a category in the tree as the user does.
  static void ClickCategory(QWidget* dialog, const QString& text) {
    auto* tree = Control<QTreeWidget>(dialog, "tlCategories");
    QTreeWidgetItem* item = Category(dialog, text);
    ASSERT_NE(item, nullptr);
    // The item has to be scrolled into view before its rectangle is taken, because the rectangle
    // is relative to what the viewport shows. The click goes to the viewport for the same reason:
    // it is the widget that receives an item view's mouse events.
    tree->scrollToItem(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
  }
  // Shows the dialog modally, lets answer change it, then presses the button; on OK the
  // caller's part follows (StoreToOptions).
  template <class T>
  int RunDialog(T& dialog, std::function<void(QWidget*)> answer, const char* button) {
    // The answer has to be set up before exec, which does not return until the dialog is closed.
    // It runs while the dialog is open, so the callback may look up and click the visible
    // controls.
    test::AnswerModal([&](QWidget* shown) {
      answer(shown);
      test::ClickButton(shown, QString::fromLatin1(button));
    });
    const int result = dialog.exec();
    EXPECT_TRUE(test::ModalAnswered());
    // A cancelled dialog must never reach this call. The tests that expect unchanged options after
    // Cancel depend on this condition as well as on the dialog itself.
    if (result == QDialog::Accepted) dialog.StoreToOptions();
    return result;
  }

  // The order of these three matters. Members are built from top to bottom and destroyed in
  // reverse, so the private settings are in place before the options are created, and the controls
  // the options work on outlive them.
  test::PrivateSettings settings_;
  test::FakeWizardControls controls_;
  std::unique_ptr<TWizardOptions> options_ = TdvOptions::Create<TWizardOptions>(controls_);
};

TEST_F(PreferencesDialog, CategoriesSwitchPages) {
  // The two variants differ in one root, "Data fonts", which stands third. Without it "Interface"
  // moves up from the fourth place to the third, and the comparison below checks the order as well
  // as the names.
  const struct {
    bool with_fonts;
    QStringList roots;
  } dialogs[] = {{true, {"General", "Localization", "Data fonts", "Interface"}},
                 {false, {"General", "Localization", "Interface"}}};
  const QStringList interface_children = {"Trees and lists", "Edit controls", "Check boxes",
                                          "Buttons", "Group boxes"};
  for (const auto& d : dialogs) {
    std::unique_ptr<TfmPreferences> dialog;
    if (d.with_fonts)
      dialog = MakeDialog<TfmUnicodePreferences>();
    else
      dialog = MakeDialog<TfmPreferences>();
    dialog->show();
    auto* tree = Control<QTreeWidget>(dialog.get(), "tlCategories");
    QStringList roots;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) roots << tree->topLevelItem(i)->text(0);
    EXPECT_EQ(roots, d.roots);
    QTreeWidgetItem* interface = Category(dialog.get(), "Interface");
    ASSERT_NE(interface, nullptr);
    QStringList children;
    for (int i = 0; i < interface->childCount(); ++i) {
      children << interface->child(i)->text(0);
      EXPECT_FALSE(interface->child(i)->isHidden());
    }
    EXPECT_EQ(children, interface_children);
    EXPECT_TRUE(interface->isExpanded());

    // The first category is selected when the dialog opens.
    EXPECT_EQ(dialog->ActivePage()->objectName(), "tsGeneralPrefs");
    auto* caption = Control<QLabel>(dialog.get(), "laSelectedCaption");
    EXPECT_EQ(caption->text(), "General");

    // The walk starts from the general page and comes back to it last, and no two neighbours are
    // the same. Every click therefore has to change the page, and one without effect would leave
    // the previous page's name and fail.
    const struct {
      const char* category;
      const char* page;
    } clicks[] = {{"Localization", "tsLocalization"}, {"Interface", "tsInterface"},
                  {"Trees and lists", "tsTreeLists"}, {"Edit controls", "tsEditControls"},
                  {"Check boxes", "tsCheckBoxes"},    {"Buttons", "tsButtons"},
                  {"Group boxes", "tsGroupBoxes"},    {"Data fonts", "tsFonts"},
                  {"General", "tsGeneralPrefs"}};
    for (const auto& c : clicks) {
      if (!d.with_fonts && QString(c.category) == "Data fonts") continue;
      ClickCategory(dialog.get(), c.category);
      EXPECT_EQ(dialog->ActivePage()->objectName(), c.page) << c.category;
      EXPECT_EQ(caption->text(), c.category);
      EXPECT_TRUE(dialog->ActivePage()->isVisible()) << c.page;
    }
    // The page control's own tabs are hidden, and no category leads to "Page controls".
    EXPECT_FALSE(Control<QTabWidget>(dialog.get(), "pcOptions")->tabBar()->isVisible());
    // The page exists in the page control although the tree has no entry for it, so SelectCategory
    // has to answer false for it while Page still finds it.
    EXPECT_NE(dialog->Page("tsPages"), nullptr);
    EXPECT_FALSE(dialog->SelectCategory("tsPages"));
    // The font page is absent from the plain dialog, not merely hidden: Page returns null for it
    // there.
    EXPECT_EQ(d.with_fonts, dialog->Page("tsFonts") != nullptr);
  }
}

TEST_F(PreferencesDialog, HelpAsksForTheTopicOfTheRootCategory) {
  // The topic follows the place of the root category among the roots in steps of ten. "Interface"
  // is fourth with the font page, which gives 2340, and third without it, which gives 2330. Child
  // pages such as tsEditControls ask for their root's topic. A 0 marks a category that the variant
  // does not have.
  const struct {
    const char* page;
    int with_fonts;
    int without_fonts;
  } cases[] = {{"tsGeneralPrefs", 2310, 2310}, {"tsLocalization", 2320, 2320},
               {"tsFonts", 2330, 0},           {"tsInterface", 2340, 2330},
               {"tsEditControls", 2340, 2330}, {"tsGroupBoxes", 2340, 2330}};
  for (bool with_fonts : {true, false}) {
    std::unique_ptr<TfmPreferences> dialog;
    if (with_fonts)
      dialog = MakeDialog<TfmUnicodePreferences>();
    else
      dialog = MakeDialog<TfmPreferences>();
    dialog->show();
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    // A request is observed in two places: the signal carries the topic number, and the help
    // service receives the finished address. Both have to agree with the expected number.
    QSignalSpy topics(dialog.get(), &TfmPreferences::HelpTopicRequested);
    // The topic opens through the help service.
    struct TRecordingHelp : IHelpService {
      QStringList addresses;
      void OpenTopic(const QString& address) override { addresses << address; }
    } help;
    SetHelpService(&help);
    for (const auto& c : cases) {
      const int expected = with_fonts ? c.with_fonts : c.without_fonts;
      if (expected == 0) continue;
      ASSERT_TRUE(dialog->SelectCategory(c.page)) << c.page;
      // F1 released anywhere on the form, here on the focused category tree...
      QTest::keyClick(Control<QTreeWidget>(dialog.get(), "tlCategories"), Qt::Key_F1);
      ASSERT_EQ(topics.count(), 1) << c.page;
      // takeFirst also empties the spy, so the next request is again expected to bring the count
      // to exactly 1. A topic requested twice for one key press would fail the count check above.
      EXPECT_EQ(topics.takeFirst().at(0).toInt(), expected) << c.page << " " << with_fonts;
      // ... and the Help button.
      test::ClickButton(dialog.get(), "Help");
      ASSERT_EQ(topics.count(), 1) << c.page;
      EXPECT_EQ(topics.takeFirst().at(0).toInt(), expected) << c.page;
      // One address comes from F1 and one from the button. Both are taken out below, so the list
      // is empty again for the next category.
      ASSERT_EQ(help.addresses.size(), 2);
      EXPECT_EQ(help.addresses.takeFirst(), HelpTopicAddress(ApplicationHelpFile(), expected));
      EXPECT_EQ(help.addresses.takeFirst(), HelpTopicAddress(ApplicationHelpFile(), expected));
    }
    SetHelpService(nullptr);
  }
}

TEST_F(PreferencesDialog, OkStoresTheGeneralPreferencesAndCancelDoesNot) {
  // The start values let one click on each box produce the opposite value. StorePassword has to be
  // on, because cbCrypt can't be clicked while passwords are not remembered.
  options_->ConfirmExit = true;
  options_->StorePassword = true;
  options_->CryptPassword = false;
  options_->ConfirmRecomparing = true;
  options_->ShowDefinitionHint = true;
  options_->ViewCompleteMessage = true;
  options_->SetSaveConfig(false);
  // Every box the user can click, and what OK makes of the options after clicking it.
  auto click_all = [](QWidget* dialog) {
    // chStorePassword is left out on purpose: clearing it would disable cbCrypt. StorePassword is
    // therefore expected to stay true after OK while the other six options flip.
    for (const char* name : {"cbConfirmRecompare", "cbCrypt", "chConfirmQuit", "cbSaveOptions",
                             "cbShowHint", "cbViewCompleteMessage"})
      ClickBox(dialog, name);
  };

  auto cancelled = MakeDialog();
  EXPECT_EQ(RunDialog(*cancelled, click_all, "Cancel"), QDialog::Rejected);
  EXPECT_TRUE(options_->ConfirmExit);
  EXPECT_FALSE(options_->CryptPassword);
  EXPECT_TRUE(options_->ConfirmRecomparing);
  EXPECT_TRUE(options_->ShowDefinitionHint);
  EXPECT_TRUE(options_->ViewCompleteMessage);
  EXPECT_FALSE(options_->GetSaveConfig());

  // The cancelled run changed nothing, so this dialog loads the same start values and the same
  // clicks lead to the opposite of each. ConfirmExit goes from true to false, and CryptPassword
  // from false to true.
  auto accepted = MakeDialog();
  EXPECT_EQ(RunDialog(*accepted, click_all, "OK"), QDialog::Accepted);
  EXPECT_FALSE(options_->ConfirmExit);
  EXPECT_TRUE(options_->StorePassword);
  EXPECT_TRUE(options_->CryptPassword);
  EXPECT_FALSE(options_->ConfirmRecomparing);
  EXPECT_FALSE(options_->ShowDefinitionHint);
  EXPECT_FALSE(options_->ViewCompleteMessage);
  // SaveConfig reaches the registry when OK is pressed, not when the program ends.
  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey(DVConsts().GetPreferencesKey(), false));
  EXPECT_TRUE(registry.ReadBool("SaveConfig"));
}

TEST_F(PreferencesDialog, EncryptingIsAChoiceOnlyWhilePasswordsAreRemembered) {
  options_->StorePassword = true;
  options_->CryptPassword = true;
  auto dialog = MakeDialog();
  // The pointer is taken before the dialog runs, and the callback uses it to look at the box right
  // after the click, while the dialog is still open.
  auto* crypt = Control(dialog.get(), "cbCrypt");
  EXPECT_TRUE(crypt->isEnabled());
  RunDialog(
      *dialog,
      [&](QWidget* shown) {
        ClickBox(shown, "chStorePassword");
        // Disabled at once, its state kept.
        EXPECT_FALSE(crypt->isEnabled());
        EXPECT_TRUE(crypt->isChecked());
      },
      "OK");
  // The two options are stored independently. Turning off remembering does not clear the choice to
  // encrypt, so it is still there when remembering is turned on again.
  EXPECT_FALSE(options_->StorePassword);
  EXPECT_TRUE(options_->CryptPassword);

  // Here the option is off before the dialog is built and nothing is clicked, so loading alone has
  // to disable the box and not just the click handler.
  options_->StorePassword = false;
  auto again = MakeDialog();
  EXPECT_FALSE(Control(again.get(), "cbCrypt")->isEnabled());
}

TEST_F(PreferencesDialog, NotRememberingPasswordsRemovesTheStoredOnes) {
  options_->SetSaveConfig(true);
  options_->StorePassword = true;
  // The passwords are planted through an ordinary save with remembering switched on, so that the
  // dialog has something to remove.
  options_->Src().Prefs().Password = "pw-source";
  options_->Trg().Prefs().Password = "pw-target";
  options_->SaveToRegistry();
  // False means that either the key or the value is missing. The lambda opens a new registry
  // object on each call and so sees the store as it is at that moment.
  auto password_stored = [](const std::string& side) {
    TRegistry registry;
    return registry.OpenKey(side + "\\Connect\\Last", false) && registry.ValueExists("Password");
  };
  // Without this check the expectations after OK would also hold if the save had never written a
  // password.
  ASSERT_TRUE(password_stored(DVConsts().GetSourceDBKey()));

  // Cancel keeps them.
  auto cancelled = MakeDialog();
  RunDialog(
      *cancelled, [](QWidget* shown) { ClickBox(shown, "chStorePassword"); }, "Cancel");
  EXPECT_TRUE(password_stored(DVConsts().GetSourceDBKey()));

  // The box loads as checked, so one click turns remembering off. No SaveToRegistry call follows,
  // which means the stored passwords of both sides have to disappear in the course of OK itself.
  auto dialog = MakeDialog();
  RunDialog(
      *dialog, [](QWidget* shown) { ClickBox(shown, "chStorePassword"); }, "OK");
  EXPECT_FALSE(password_stored(DVConsts().GetSourceDBKey()));
  EXPECT_FALSE(password_stored(DVConsts().GetTargetDBKey()));
}

TEST_F(PreferencesDialog, DataFontPageEditsFontNameAndCharset) {
  options_->FontName = "MS Sans Serif";
  // A number that names no identifier of the list shows, and is stored as, the default.
  const struct {
    // The three columns are the number in the options, the list entry shown for it, and the number
    // after OK without any change. A stored 163 shows DEFAULT_CHARSET and comes back as 1, so
    // merely confirming the dialog rewrites an unknown number, while 238 survives as it is.
    int stored;
    const char* shown;
    int after_ok;
  } charsets[] = {{1, "DEFAULT_CHARSET", 1},        {0, "ANSI_CHARSET", 0},
                  {238, "EASTEUROPE_CHARSET", 238}, {255, "OEM_CHARSET", 255},
                  {77, "MAC_CHARSET", 77},          {163, "DEFAULT_CHARSET", 1},
                  {-5, "DEFAULT_CHARSET", 1}};
  for (const auto& c : charsets) {
    options_->FontCharset = c.stored;
    // The list is filled from the options while loading, so each number needs a dialog of its own.
    auto dialog = MakeDialog();
    auto* charset = Control<QComboBox>(dialog.get(), "cbCharset");
    EXPECT_EQ(charset->currentText(), c.shown) << c.stored;
    // OK without a change keeps the font name, also one not installed here.
    RunDialog(
        *dialog, [](QWidget*) {}, "OK");
    EXPECT_EQ(options_->FontCharset, c.after_ok) << c.stored;
    EXPECT_EQ(options_->FontName, "MS Sans Serif");
  }
  // The list holds every identifier in the platform's order.
  auto dialog = MakeDialog();
  auto* charset = Control<QComboBox>(dialog.get(), "cbCharset");
  ASSERT_EQ(charset->count(), 18);
  EXPECT_EQ(charset->itemText(0), "ANSI_CHARSET");
  EXPECT_EQ(charset->itemText(17), "OEM_CHARSET");

  // The name is taken from the running system because no particular font can be relied on. The
  // test needs one that the font box can really select.
  const QString family = QFontComboBox().itemText(0);  // some installed font
  RunDialog(
      *dialog,
      [&](QWidget* shown) {
        Control<QComboBox>(shown, "cbCharset")->setCurrentText("RUSSIAN_CHARSET");
        Control<QFontComboBox>(shown, "cbFontName")->setCurrentFont(QFont(family));
      },
      "OK");
  // The number belongs to the identifier and is not its place in the list: RUSSIAN_CHARSET is 204,
  // while the list has only the indexes 0 to 17.
  EXPECT_EQ(options_->FontCharset, 204);
  EXPECT_EQ(options_->FontName, family.toStdString());
}

TEST_F(PreferencesDialog, PreferencesComeBackFromTheRegistryStore) {
  auto dialog = MakeDialog();
  RunDialog(
      *dialog,
      [](QWidget* shown) {
        // The order matters here. Fresh options do not remember passwords, so cbCrypt is disabled
        // until the click on chStorePassword enables it. With the two names swapped the click on
        // cbCrypt would have no effect.
        for (const char* name : {"chConfirmQuit", "chStorePassword", "cbCrypt", "cbSaveOptions",
                                 "cbShowHint", "cbViewCompleteMessage"})
          ClickBox(shown, name);
        Control<QComboBox>(shown, "cbCharset")->setCurrentText("GREEK_CHARSET");
      },
      "OK");
  // DetailErrors is not among the boxes clicked above, so it is changed through the options. It
  // shows that a preference kept in a wizard control makes the same round trip as those kept in
  // the options object.
  options_->SetDetailErrors(false);
  options_->SaveToRegistry();  // as the wizard window does when it closes

  // New controls and new options stand for the next program start. Only the registry connects them
  // with the first run, so every value below was really stored and read.
  test::FakeWizardControls next_controls;
  auto next_run = TdvOptions::Create<TWizardOptions>(next_controls);
  next_run->LoadFromRegistry();
  EXPECT_FALSE(next_run->ConfirmExit);
  EXPECT_TRUE(next_run->StorePassword);
  EXPECT_TRUE(next_run->CryptPassword);
  EXPECT_TRUE(next_run->GetSaveConfig());
  EXPECT_FALSE(next_run->ShowDefinitionHint);
  EXPECT_FALSE(next_run->ViewCompleteMessage);
  EXPECT_EQ(next_run->FontCharset, 161);
  EXPECT_FALSE(next_controls.checks.at(TOptionCheck::DetailErrors));

  auto shown_again = TfmPreferences::Create<TfmUnicodePreferences>(*next_run);
  // The last step closes the circle: the reloaded options have to appear in a dialog built on
  // them, with GREEK_CHARSET found again from the stored 161.
  shown_again->LoadFromOptions();
  EXPECT_FALSE(Control(shown_again.get(), "chConfirmQuit")->isChecked());
  EXPECT_TRUE(Control(shown_again.get(), "chStorePassword")->isChecked());
  EXPECT_TRUE(Control(shown_again.get(), "cbCrypt")->isChecked());
  EXPECT_TRUE(Control(shown_again.get(), "cbSaveOptions")->isChecked());
  EXPECT_FALSE(Control(shown_again.get(), "cbShowHint")->isChecked());
  EXPECT_FALSE(Control(shown_again.get(), "cbViewCompleteMessage")->isChecked());
  EXPECT_EQ(Control<QComboBox>(shown_again.get(), "cbCharset")->currentText(), "GREEK_CHARSET");
}

TEST_F(PreferencesDialog, OkSavesTheSchemeAndLanguageChoicesAndCancelDoesNot) {
  auto stored = [] {
    TRegistry registry;
    // The -100 stands for "nothing stored". It can't be confused with the scheme indexes 1 and 3
    // that this test writes, so a missing value fails the comparison.
    std::pair<std::int32_t, std::string> values{-100, ""};
    if (registry.OpenKey(AppearanceRegistryKey(), false) && registry.ValueExists("ActiveScheme"))
      values.first = registry.ReadInteger("ActiveScheme");
    if (registry.OpenKey(TAppLocalization::RegistryKey(), false))
      values.second = registry.ReadString("DefaultDir");
    return values;
  };
  options_->Appearance().ActiveScheme = 1;
  options_->Localization().SetDefaultDir("/opt/languages/");
  // This gives the store known contents, and the assertion below confirms them. The cancelled run
  // is later compared with this pair, not with an empty store.
  options_->SaveAppearance();
  const auto before = stored();
  ASSERT_EQ(before, std::make_pair(1, std::string("/opt/languages/")));

  // One callback serves both runs, so the button is the only difference between them. The cast
  // holds because both dialogs come from MakeDialog, whose types are TfmPreferences or derived
  // from it.
  auto choose = [&](QWidget* shown) {
    auto* dialog = static_cast<TfmPreferences*>(shown);
    ASSERT_TRUE(dialog->SelectCategory("tsInterface"));
    Control<QComboBox>(shown, "cbScheme")->setCurrentIndex(3);
    ASSERT_TRUE(dialog->SelectCategory("tsLocalization"));
    dialog->LocalizationPage()->SetLanguageFolder("/srv/other-languages/");
  };
  auto cancelled = MakeDialog();
  RunDialog(*cancelled, choose, "Cancel");
  EXPECT_EQ(options_->Appearance().ActiveScheme, 1);
  EXPECT_EQ(options_->Localization().DefaultDir(), "/opt/languages/");
  EXPECT_EQ(stored(), before);

  auto accepted = MakeDialog();
  RunDialog(*accepted, choose, "OK");
  EXPECT_EQ(options_->Appearance().ActiveScheme, 3);
  EXPECT_EQ(options_->Localization().DefaultDir(), "/srv/other-languages/");
  // In the store at once, not only when the wizard window closes.
  EXPECT_EQ(stored(), std::make_pair(3, std::string("/srv/other-languages/")));

  // The next options object starts with them.
  test::FakeWizardControls next_controls;
  // LoadFromRegistry is not called here: creating the options already brings in the scheme and the
  // language folder. The general preferences, by contrast, are loaded explicitly in the registry
  // test above.
  auto next_run = TdvOptions::Create<TWizardOptions>(next_controls);
  EXPECT_EQ(next_run->Appearance().ActiveScheme, 3);
  // The addresses are compared, so the current scheme has to be the entry in this object's own
  // list and not a copy with equal settings.
  EXPECT_EQ(next_run->GetCurrentScheme(), &next_run->Appearance().Schemes().Items(3));
  EXPECT_EQ(next_run->Localization().DefaultDir(), "/srv/other-languages/");
}

// A setting of a built-in scheme changed, then OK: the dialog asks for a name to save the
// settings under. Cancel in that question closes only the question; the dialog stays open with
// the changed setting, and its own Cancel then leaves the schemes as they were.
TEST_F(PreferencesDialog, CancelInTheSchemeNameQuestionClosesOnlyTheQuestion) {
  options_->Appearance().ActiveScheme = 1;
  const int schemes = options_->Appearance().Schemes().Count();
  auto dialog = MakeDialog();
  bool asked = false;
  bool open_after = false;
  bool still_checked = false;
  // The results are collected in flags and checked after exec, because the question and the dialog
  // are both gone by then and can't be asked any more.
  test::AnswerModal([&](QWidget* shown) {
    ClickCategory(shown, "Edit controls");
    ClickBox(shown, "chEditShadow");
    // The inner answer has to be ready before OK is clicked. That click opens the question and
    // returns only when it is closed, so the lines after it see the dialog as the question left
    // it.
    test::AnswerModal([&](QWidget* question) {
      asked = question->windowTitle() == "Input scheme name";
      test::ClickButton(question, "Cancel");
    });
    test::ClickButton(shown, "OK");
    open_after = shown->isVisible();
    still_checked = Control(shown, "chEditShadow")->isChecked();
    test::ClickButton(shown, "Cancel");
  });
  EXPECT_EQ(dialog->exec(), QDialog::Rejected);
  EXPECT_TRUE(asked);
  EXPECT_TRUE(open_after);
  EXPECT_TRUE(still_checked);
  EXPECT_EQ(options_->Appearance().ActiveScheme, 1);
  EXPECT_EQ(options_->Appearance().Schemes().Count(), schemes);
  // The box was checked in the dialog, yet the scheme in the options still has no shadow. The
  // dialog's change must not reach the options' own schemes before OK goes through.
  EXPECT_FALSE(options_->Appearance().Schemes().Items(1).EditCtrlOptions.Shadow);
}

TEST_F(PreferencesDialog, ALanguageChosenOnItsPageRenamesTheCategoriesAndCancelKeepsItsStore) {
  const std::string german = settings_.Dir().File("de.lng");
  // The bytes C3 A4 are the UTF-8 form of the umlaut. The literal is split after them because a
  // hex escape takes in every hex digit that follows, and the "c" of "che" would become part of
  // it.
  test::WriteFileBytes(german,
                       "[General Settings]\nLanguageName=\"Deutsch\"\n[fmPreferences]\n"
                       "tsGeneralPrefs.Caption=\"Allgemein\"\n"
                       "tsInterface.Caption=\"Oberfl\xC3\xA4"
                       "che\"\n"
                       "cbShowHint.Caption=\"Tabellenhinweise zeigen\"\n");
  TZanvoLanguageSource source;
  SetLangSource(&source);
  // The guard takes the language source away again on every way out, including a failed ASSERT. It
  // is declared after the source and so runs before the source is destroyed.
  struct Unset {
    ~Unset() { SetLangSource(nullptr); }
  } unset;
  {
    // This block writes the store as an earlier run would have left it: two languages known and
    // -1, no translation, as the active one.
    TAppLocalization stored(&source);
    stored.Languages().Add({"Original", "(none)"});
    stored.Languages().Add({"Deutsch", german});
    stored.SetActiveLanguage(-1);
    TRegistry registry;
    stored.SaveToRegistry(registry);
  }
  // The fixture's own options were created before the languages were stored, so they know nothing
  // of them. A second set is built here, after the store and the source are ready.
  test::FakeWizardControls controls;
  auto options = TdvOptions::Create<TWizardOptions>(controls);
  auto dialog = TfmPreferences::Create<TfmUnicodePreferences>(*options);
  dialog->LoadFromOptions();
  dialog->PrepareSchemes();
  RunDialog(
      *dialog,
      [&](QWidget* shown) {
        auto* chooser = Control<QComboBox>(shown, "cbActiveLanguage");
        ASSERT_EQ(chooser->count(), 2);
        chooser->setFocus();
        // The key moves the chooser from its first entry to the second, "Deutsch". The captions
        // below have to change at once, without OK.
        QTest::keyClick(chooser, Qt::Key_Down);
        auto* tree = Control<QTreeWidget>(shown, "tlCategories");
        EXPECT_EQ(tree->topLevelItem(0)->text(0), "Allgemein");
        // "Interface" is the fourth root in this variant, hence index 3.
        EXPECT_EQ(tree->topLevelItem(3)->text(0), "Oberfläche");
        EXPECT_EQ(Control(shown, "cbShowHint")->text(), "Tabellenhinweise zeigen");
        ASSERT_TRUE(static_cast<TfmPreferences*>(shown)->SelectCategory("tsGeneralPrefs"));
        EXPECT_EQ(Control<QLabel>(shown, "laSelectedCaption")->text(), "Allgemein");
      },
      "Cancel");
  // The language stays active; the store keeps the one from before the dialog.
  EXPECT_EQ(source.ActiveLanguage(), 1);
  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey(TAppLocalization::RegistryKey(), false));
  // The active language is 1 in memory and -1 in the store. The choice works immediately, but only
  // OK may write it.
  EXPECT_EQ(registry.ReadInteger("ActiveLanguage"), -1);
}

TEST_F(PreferencesDialog, FreshPreferencesAreStoredAsTheLayoutSays) {
  // SaveConfig is the one value set by hand, since a save without it does not store preferences
  // such as DetailErrors. The other values in the table are those of untouched options.
  options_->SetSaveConfig(true);
  options_->SaveToRegistry();
  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey(DVConsts().GetPreferencesKey(), false));
  const struct {
    const char* name;
    std::int32_t initial;
  } dwords[] = {{"ConfirmExit", 1},        {"StorePassword", 0},      {"CryptPassword", 0},
                {"ConfirmRecomparing", 1}, {"ShowDefinitionHint", 1}, {"FontCharset", 1},
                {"SaveConfig", 1},         {"DetailErrors", 1},       {"ViewCompleteMessage", 1}};
  for (const auto& v : dwords) {
    // The type is checked as well as the number: flags are stored as integers 0 or 1, and a flag
    // written as text would fail here even if it read back correctly.
    EXPECT_EQ(registry.GetDataType(v.name), TRegDataType::rdInteger) << v.name;
    EXPECT_EQ(registry.ReadInteger(v.name), v.initial) << v.name;
  }
  EXPECT_EQ(registry.GetDataType("FontName"), TRegDataType::rdString);
  EXPECT_EQ(registry.ReadString("FontName"), "MS Sans Serif");
}

}  // namespace
}  // namespace dv
