// The scheme pages of the preferences dialog, driven as a user would: choosing a scheme,
// changing settings (the samples follow), "Save As...", "Delete" and leaving with OK.
#include "gui/schemes/scheme_pages.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGraphicsDropShadowEffect>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <functional>
#include <memory>
#include <vector>

#include "gui/dialogs/message_dialogs.h"
#include "gui/schemes/scheme_applier.h"
#include "platform/reg_store.h"
#include "tests/gui/support/gui_test_kit.h"
#include "tests/support/temp_dir.h"

namespace dv {
namespace {

using TAnswer = std::function<void(QWidget*)>;

// Answers the next modal dialogs in turn; each answer arms the next before it closes its own.
void AnswerInTurn(std::vector<TAnswer> answers) {
  // An empty list arms nothing, which ends the chain. Each re-arming clears the flag behind
  // ModalAnswered, so after a list of three answers ModalAnswered is true only when the third has
  // run.
  if (answers.empty()) return;
  TAnswer first = answers.front();
  answers.erase(answers.begin());
  test::AnswerModal([first, rest = std::move(answers)](QWidget* dialog) {
    // The rest must be armed before first runs: pressing a button in first lets the program go on
    // and open its next dialog, and nobody would be waiting for it.
    AnswerInTurn(rest);
    first(dialog);
  });
}

// The name question: checks what it proposes (when given), types name, presses OK or Cancel.
TAnswer Name(const QString& name, const QString& proposed = QString()) {
  return [name, proposed](QWidget* dialog) {
    auto* input = qobject_cast<TInputQueryForm*>(dialog);
    // ASSERT_NE returns from this lambda, not from the test. The wrong dialog then stays open
    // until AnswerModal's time limit rejects it, so the test goes on with a failure noted.
    ASSERT_NE(input, nullptr) << "expected the name question";
    // An empty proposed means the caller does not care what the question suggests, so the check is
    // left out.
    if (!proposed.isEmpty()) {
      EXPECT_EQ(input->Edit()->text(), proposed);
    }
    input->Edit()->setText(name);
    test::ClickButton(dialog, "OK");
  };
}
TAnswer CancelName(const QString& proposed = QString()) {
  return [proposed](QWidget* dialog) {
    auto* input = qobject_cast<TInputQueryForm*>(dialog);
    ASSERT_NE(input, nullptr) << "expected the name question";
    if (!proposed.isEmpty()) {
      EXPECT_EQ(input->Edit()->text(), proposed);
    }
    test::ClickButton(dialog, "Cancel");
  };
}
// A message box: checks its text, presses the button.
TAnswer Message(const QString& text, const QString& button) {
  return [text, button](QWidget* dialog) {
    auto* box = qobject_cast<TMessageForm*>(dialog);
    ASSERT_NE(box, nullptr) << "expected a message: " << text.toStdString();
    EXPECT_EQ(box->MessageLabel()->text(), text);
    test::ClickButton(dialog, button);
  };
}

// The fixture for every test here: fresh options and an open dialog on the scheme pages. Helpers
// that use ASSERT macros return from the helper alone, so a test carries on after a failure in
// Choose or Ok.
class SchemePages : public ::testing::Test {
 protected:
  void SetUp() override {
    options_.Reset();
    // As the program does at start: the stored current scheme is applied.
    options_.GetCurrentScheme()->Apply();
    Open();
  }
  // The dialog as the preferences dialog builds it: pages added, then prepared.
  void Open() {
    // The new dialog replaces and destroys the one of an earlier Open. Widget pointers taken from
    // the old pages must not be used after a second Open; fetch them again through pages_.
    dialog_ = std::make_unique<QDialog>();
    auto* stack = new QStackedWidget(dialog_.get());
    (new QVBoxLayout(dialog_.get()))->addWidget(stack);
    pages_ = new TSchemePages(options_, dialog_.get());
    for (QWidget* page : pages_->Pages()) stack->addWidget(page);
    dialog_->resize(440, 360);
    dialog_->show();
    // Prepare fills the pages from the options and may itself open questions, for instance about
    // unnamed settings. A test that expects one must arm its answers before it calls Open.
    pages_->Prepare();
  }
  // Leaves with OK: the close check, then storing.
  void Ok() {
    // When the close check refuses, the macro leaves Ok here and nothing is stored. A test that
    // expects a refusal calls CloseQuery itself.
    ASSERT_TRUE(pages_->CloseQuery());
    pages_->StoreToOptions();
  }
  QComboBox* List() const { return pages_->InterfacePage()->cbScheme; }
  QString Selected() const {
    // No selection reads as an empty string. That is the state a changed built-in scheme leaves,
    // because the settings then belong to no scheme of the list.
    return List()->currentIndex() < 0 ? QString() : List()->currentText();
  }
  void Choose(const QString& name) {
    const int index = List()->findText(name);
    ASSERT_GE(index, 0) << name.toStdString();
    // The combo box signals a change of index only when it differs from the current one, so
    // choosing the scheme already selected does not reload its settings.
    List()->setCurrentIndex(index);
  }
  // Gives the address of the entry in the options' list, not a copy, so a result can be compared
  // with GetCurrentScheme() and shows what is stored rather than what the pages hold. It is
  // nullptr for an unknown name.
  const TAppearanceScheme* Scheme(const char* name) const {
    const int index = options_.Schemes().IndexOfScheme(name);
    return index < 0 ? nullptr : &options_.Schemes().Items(index);
  }
  // A mouse click has no effect on a disabled button, so a test has to change a setting of a
  // built-in scheme first. The call returns after the dialogs it opened are closed.
  void ClickSaveAs() { QTest::mouseClick(pages_->InterfacePage()->buSave, Qt::LeftButton); }

  // Declared before dialog_ so that it is destroyed after it: the pages in the dialog work on
  // these options.
  TAppearanceOptions options_;
  std::unique_ptr<QDialog> dialog_;
  TSchemePages* pages_ = nullptr;
};

TEST_F(SchemePages, PagesCarryTheirNamesAndCaptions) {
  const std::vector<std::pair<QString, QString>> expected = {{"tsInterface", "Interface"},
                                                             {"tsTreeLists", "Trees and lists"},
                                                             {"tsEditControls", "Edit controls"},
                                                             {"tsCheckBoxes", "Check boxes"},
                                                             {"tsButtons", "Buttons"},
                                                             {"tsPages", "Page controls"},
                                                             {"tsGroupBoxes", "Group boxes"}};
  const std::vector<QWidget*> pages = pages_->Pages();
  ASSERT_EQ(pages.size(), expected.size());
  for (std::size_t i = 0; i < pages.size(); ++i) {
    EXPECT_EQ(pages[i]->objectName(), expected[i].first);
    EXPECT_EQ(pages[i]->windowTitle(), expected[i].second);
  }
  EXPECT_NE(pages_->Page("tsEditControls")->findChild<QComboBox*>("cbEditButtonTransparency"),
            nullptr);
  EXPECT_FALSE(pages_->GroupBoxesPage()->cbGroupLookAndFeel->isVisibleTo(dialog_.get()));
  EXPECT_EQ(List()->count(), kBuiltInSchemeCount);
  EXPECT_EQ(Selected(), "Office11");
  // A built-in scheme without changes offers neither saving nor deleting; a change to any setting
  // used below turns both buttons on.
  EXPECT_FALSE(pages_->InterfacePage()->buSave->isEnabled());
  EXPECT_FALSE(pages_->InterfacePage()->bdelete->isEnabled());
}

TEST_F(SchemePages, ChoosingASchemeShowsItsSettings) {
  Choose("Office XP");
  auto* edits = pages_->EditControlsPage();
  EXPECT_EQ(edits->cbEditBorderStyle->currentText(), "Flat");
  EXPECT_EQ(edits->cbEditButtonStyle->currentText(), "Flat");
  EXPECT_EQ(pages_->TreeListsPage()->cbTreeLookAndFeel->currentText(), "Flat");
  EXPECT_EQ(pages_->PageControlsPage()->cbTabStyle->currentText(), "Flat");  // lfUltraFlat
  EXPECT_EQ(edits->lbSample->frameShape(), QFrame::Panel);
  Choose("Win XP");
  // The lists show the stored kind even while the native look is on: here the border reads 3D and
  // the native box is checked at the same time.
  EXPECT_EQ(edits->cbEditBorderStyle->currentText(), "3D");
  EXPECT_TRUE(edits->chEditNative->isChecked());
  EXPECT_EQ(pages_->ButtonsPage()->cbButtonKind->currentText(), "Standard");
  EXPECT_EQ(edits->lbSample->frameShape(), QFrame::WinPanel);
  // Choosing is no edit: the built-in scheme stays selected.
  EXPECT_EQ(Selected(), "Win XP");
}

// Runs one change after another on the same dialog and checks after each that the sample widgets
// show it. Styles are compared by address, so SchemeStyle has to return the same object for the
// same arguments.
TEST_F(SchemePages, SamplesFollowTheSettings) {
  auto* trees = pages_->TreeListsPage();
  auto* edits = pages_->EditControlsPage();
  auto* checks = pages_->CheckBoxesPage();
  auto* buttons = pages_->ButtonsPage();
  auto* tabs = pages_->PageControlsPage();
  auto* groups = pages_->GroupBoxesPage();
  QStyle* standard = SchemeStyle(lfStandard, false);
  QStyle* flat = SchemeStyle(lfFlat, false);
  // Made with lfStandard but also expected below where the kind is Flat, as in "tree native" after
  // "tree look Flat": with the native look on, the kind makes no difference to the style.
  QStyle* native = SchemeStyle(lfStandard, true);
  // If both kinds shared one style object, the checks for flat below would pass without any change
  // having reached the samples.
  ASSERT_NE(standard, flat);
  Choose("Classic");  // nothing native, so that a kind shows

  struct Case {
    const char* what;
    std::function<void()> change;
    std::function<bool()> shown;
  };
  // The order matters, since changes add up and nothing is reset between cases. "check border
  // Single" expects the flat style and so has to come before "check native", which replaces that
  // style on the same samples.
  const std::vector<Case> cases = {
      {"tree look Flat", [&] { trees->cbTreeLookAndFeel->setCurrentIndex(1); },
       [&] { return trees->tlSample1->style() == flat && trees->tlSample2->style() == flat; }},
      {"tree native", [&] { trees->chTreeNativeStyle->setChecked(true); },
       [&] { return trees->tlSample2->style() == native; }},
      {"hide selection", [&] { trees->chHideSelection->setChecked(true); },
       [&] {
         // A hidden selection is one painted in the background colour while the list lacks focus,
         // so the inactive highlight must equal the inactive base.
         const QPalette p = trees->tlSample1->palette();
         return p.color(QPalette::Inactive, QPalette::Highlight) ==
                p.color(QPalette::Inactive, QPalette::Base);
       }},
      {"edit border None", [&] { edits->cbEditBorderStyle->setCurrentIndex(0); },
       [&] {
         return !edits->edTextSample->hasFrame() && !edits->cbSample->hasFrame() &&
                edits->lbSample->frameShape() == QFrame::NoFrame &&
                edits->mmSample->frameShape() == QFrame::NoFrame;
       }},
      {"edit border Thick", [&] { edits->cbEditBorderStyle->setCurrentIndex(2); },
       [&] { return edits->lbSample->lineWidth() == 2 && edits->edTextSample->hasFrame(); }},
      {"edit shadow", [&] { edits->chEditShadow->setChecked(true); },
       [&] { return qobject_cast<QGraphicsDropShadowEffect*>(edits->mmSample->graphicsEffect()); }},
      {"edit hot track", [&] { edits->chEditHotTrack->setChecked(true); },
       [&] { return edits->edButtonSample->testAttribute(Qt::WA_Hover); }},
      {"edit button style Flat", [&] { edits->cbEditButtonStyle->setCurrentIndex(1); },
       [&] {
         // This local list hides the outer buttons pointer inside the lambda; it holds the tool
         // buttons within the edit sample.
         const auto buttons = edits->edButtonSample->findChildren<QToolButton*>();
         return !buttons.isEmpty() && buttons.first()->autoRaise() &&
                edits->edButtonSample->property(kSchemeButtonStyleProperty).toInt() == btsFlat;
       }},
      {"edit left edge off", [&] { edits->chEditLeft->setChecked(false); },
       [&] {
         // With the left edge off, the other three remain. The sample carries them as one bit mask
         // in a property, which is compared with the mask built from top, right and bottom.
         return edits->edTextSample->property(kSchemeEdgesProperty).toInt() ==
                TcxBorders{bTop, bRight, bBottom}.Mask();
       }},
      {"check border Single", [&] { checks->cbCheckBorderStyle->setCurrentIndex(1); },
       [&] {
         // The check box settings also reach chSample2 on the group boxes page, so a change on one
         // page has to restyle samples on another.
         return checks->chSample->style() == flat && checks->raSample->style() == flat &&
                groups->chSample2->style() == flat;
       }},
      {"check native", [&] { checks->chCheckNative->setChecked(true); },
       [&] {
         // The radio buttons are children the group creates itself, so they are looked up by type.
         // The size is tested before items[0] is read.
         const auto items = checks->rgSample->findChildren<QRadioButton*>();
         return checks->chSample->style() == native && checks->raSample->style() == native &&
                items.size() == 2 && items[0]->style() == native;
       }},
      {"button kind Flat", [&] { buttons->cbButtonKind->setCurrentIndex(1); },
       [&] { return buttons->buSample3->style() == flat; }},
      {"button native", [&] { buttons->chButtonNative->setChecked(true); },
       [&] { return buttons->buSample1->style() == native; }},
      {"tab style Buttons", [&] { tabs->cbTabStyle->setCurrentIndex(1); },
       [&] { return tabs->pcSample->documentMode(); }},
      {"multiline pages", [&] { tabs->chMultilinePages->setChecked(true); },
       [&] { return !tabs->pcSample->tabBar()->usesScrollButtons(); }},
      {"tab hot track", [&] { tabs->chTabHotTrack->setChecked(true); },
       [&] { return tabs->pcSample->tabBar()->testAttribute(Qt::WA_Hover); }},
      {"group border None", [&] { groups->cbGroupBorderStyle->setCurrentIndex(0); },
       [&] { return groups->gbSample->isFlat(); }},
      {"group shadow", [&] { groups->chGroupShadow->setChecked(true); },
       [&] { return groups->gbSample->graphicsEffect() != nullptr; }},
      {"group native", [&] { groups->chGroupNative->setChecked(true); },
       [&] { return groups->gbSample->style() == native; }},
  };
  for (const Case& c : cases) {
    c.change();
    // EXPECT rather than ASSERT lets the remaining cases run after a failure, and c.what tells
    // which one failed.
    EXPECT_TRUE(c.shown()) << c.what;
  }
  // The samples' own controllers kept them; the program's controllers were not touched.
  EXPECT_EQ(TSchemeStyleController::ControllerOf(edits->edTextSample),
            pages_->SampleEditController());
  EXPECT_EQ(TSchemeStyleController::ControllerOf(groups->chSample1),
            pages_->SampleCheckController());
}

TEST_F(SchemePages, ChangingABuiltInSchemeAsksForANameOnOk) {
  pages_->EditControlsPage()->chEditShadow->setChecked(true);
  // The changed settings no longer match Office11, so the selection is cleared instead of the
  // built-in scheme being altered.
  EXPECT_EQ(List()->currentIndex(), -1);
  EXPECT_TRUE(pages_->InterfacePage()->buSave->isEnabled());
  EXPECT_TRUE(pages_->InterfacePage()->bdelete->isEnabled());

  AnswerInTurn({Name("Visual Scheme 1", "Visual Scheme 1")});
  Ok();
  EXPECT_TRUE(test::ModalAnswered());
  ASSERT_EQ(options_.Schemes().Count(), kBuiltInSchemeCount + 1);
  const TAppearanceScheme* mine = Scheme("Visual Scheme 1");
  ASSERT_NE(mine, nullptr);
  EXPECT_TRUE(mine->EditCtrlOptions.Shadow);
  // Indexes count from zero, so the first scheme a user adds sits right behind the built-in ones,
  // at index kBuiltInSchemeCount, and OK makes it the active one.
  EXPECT_EQ(options_.ActiveScheme, kBuiltInSchemeCount);
  EXPECT_FALSE(Scheme("Office11")->EditCtrlOptions.Shadow);
  EXPECT_EQ(Selected(), "Visual Scheme 1");
  // The program-wide controller carries the stored scheme.
  EXPECT_TRUE(TSchemeApplier::Instance().EditStyleController()->Style().Shadow);

  // The next proposal takes the next free number.
  Choose("Classic");
  pages_->TreeListsPage()->chHideSelection->setChecked(true);
  AnswerInTurn({CancelName("Visual Scheme 2")});
  ClickSaveAs();
  EXPECT_TRUE(test::ModalAnswered());
}

// Settings kept under no name (an unnamed scheme of the options) are saved under a name, or
// dropped, before a scheme of the list is shown (as the pages open): the question, then the
// name question.
TEST_F(SchemePages, UnnamedSettingsAreSavedOrDroppedBeforeASchemeIsShown) {
  const QString question = "Do you want to save current visual scheme?";
  struct Case {
    const char* situation;
    std::vector<TAnswer> answers;
    const char* kept;  // the name the settings are kept under; nullptr: dropped
  };
  // Cancelling the name question here drops the settings, just as "No" does. In the close check,
  // tested next, the same Cancel keeps them and the dialog stays.
  const Case cases[] = {
      {"not saved", {Message(question, "No")}, nullptr},
      {"saved under a name", {Message(question, "Yes"), Name("Kept")}, "Kept"},
      {"the name question cancelled", {Message(question, "Yes"), CancelName()}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.situation);
    options_.Reset();
    // The new entry has an empty name until it is saved, which is why Scheme("") finding nothing
    // later proves that it was renamed or removed.
    TAppearanceScheme& loose = options_.Schemes().AddScheme();
    loose.EditCtrlOptions.Shadow = true;
    // Armed before Open because the questions come up while Open prepares the pages.
    AnswerInTurn(c.answers);
    Open();
    EXPECT_TRUE(test::ModalAnswered());
    EXPECT_EQ(Scheme(""), nullptr);
    if (c.kept) {
      ASSERT_NE(Scheme(c.kept), nullptr);
      EXPECT_TRUE(Scheme(c.kept)->EditCtrlOptions.Shadow);
      EXPECT_EQ(options_.Schemes().Count(), kBuiltInSchemeCount + 1);
    } else {
      EXPECT_EQ(options_.Schemes().Count(), kBuiltInSchemeCount);
    }
    // The scheme shown is one of the list, with its own settings.
    ASSERT_FALSE(Selected().isEmpty());
    // Compared with the stored scheme that is shown, not with a fixed value, since the shadow is
    // on for "Kept" and may differ for another scheme.
    EXPECT_EQ(pages_->EditControlsPage()->chEditShadow->isChecked(),
              Scheme(Selected().toStdString().c_str())->EditCtrlOptions.Shadow);
  }
}

// Cancel in the name question of the close check goes back to the dialog with the changed
// settings as they are: the dialog does not close, nothing is stored or saved.
TEST_F(SchemePages, CancellingTheNameQuestionKeepsTheDialogOpen) {
  // Index 1 is the second built-in scheme, Office XP. The dialog from SetUp still shows the
  // earlier one, so it is opened again to pick this up.
  options_.ActiveScheme = 1;
  Open();
  EXPECT_EQ(Selected(), "Office XP");
  pages_->EditControlsPage()->chEditShadow->setChecked(true);
  AnswerInTurn({CancelName()});
  EXPECT_FALSE(pages_->CloseQuery());
  EXPECT_TRUE(test::ModalAnswered());
  EXPECT_EQ(options_.ActiveScheme, 1);
  EXPECT_EQ(Selected(), "");
  EXPECT_TRUE(pages_->EditControlsPage()->chEditShadow->isChecked());
  EXPECT_EQ(options_.Schemes().Count(), kBuiltInSchemeCount);
  EXPECT_FALSE(Scheme("Office XP")->EditCtrlOptions.Shadow);
}

TEST_F(SchemePages, SavingUnderAnOwnSchemesNameAsksFirst) {
  // This counts as a change only because Office11 has another kind than index 0, Standard. With an
  // equal value there would be no signal, and "Save As..." would stay disabled.
  pages_->ButtonsPage()->cbButtonKind->setCurrentIndex(0);
  AnswerInTurn({Name("Mine")});
  ClickSaveAs();
  ASSERT_NE(Scheme("Mine"), nullptr);
  EXPECT_EQ(Scheme("Mine")->ButtonOptions.Kind, lfStandard);

  // No: nothing changes.
  Choose("Office11");
  pages_->ButtonsPage()->cbButtonKind->setCurrentIndex(1);
  // "No" ends the save without a second name question, so two answers are enough. The changed
  // settings stay on the pages, and the next click can save them without another edit.
  AnswerInTurn({Name("Mine"), Message("Mine already exists", "No")});
  ClickSaveAs();
  EXPECT_TRUE(test::ModalAnswered());
  EXPECT_EQ(Scheme("Mine")->ButtonOptions.Kind, lfStandard);
  EXPECT_EQ(options_.Schemes().Count(), kBuiltInSchemeCount + 1);
  // Yes: that scheme takes the settings.
  AnswerInTurn({Name("Mine"), Message("Mine already exists", "Yes")});
  ClickSaveAs();
  EXPECT_TRUE(test::ModalAnswered());
  EXPECT_EQ(Scheme("Mine")->ButtonOptions.Kind, lfFlat);
  // The count is the same as after the first save: "Yes" writes into the existing entry and adds
  // none.
  EXPECT_EQ(options_.Schemes().Count(), kBuiltInSchemeCount + 1);
  EXPECT_EQ(Selected(), "Mine");
}

// Typing a built-in scheme's name (in any letter case) must not overwrite it.
TEST_F(SchemePages, BuiltInSchemesCannotBeOverwrittenByName) {
  pages_->EditControlsPage()->cbEditBorderStyle->setCurrentIndex(0);
  for (const QString& name : {QString("Classic"), QString("office xp")}) {
    // The refusal names the scheme in its own spelling, not as typed: "office xp" is answered with
    // "Office XP is a built-in scheme and cannot be changed."
    const QString refused = (name == "Classic" ? "Classic" : "Office XP") +
                            QString(" is a built-in scheme and cannot be changed.");
    // After a refusal the name question comes back, so a third answer has to cancel it. The
    // unsaved change survives that, which lets the second round click "Save As..." again.
    AnswerInTurn({Name(name), Message(refused, "OK"), CancelName()});
    ClickSaveAs();
    EXPECT_TRUE(test::ModalAnswered()) << name.toStdString();
  }
  EXPECT_EQ(options_.Schemes().Count(), kBuiltInSchemeCount);
  EXPECT_EQ(Scheme("Classic")->EditCtrlOptions.BorderStyle, ebs3D);
  EXPECT_EQ(Scheme("Office XP")->EditCtrlOptions.BorderStyle, ebsFlat);
}

TEST_F(SchemePages, AnEmptyNameIsRefusedAndAskedAgain) {
  pages_->CheckBoxesPage()->chCheckShadow->setChecked(true);
  const QString refused = "A scheme name must not be empty and must not hold a backslash.";
  // Five dialogs in a row: three blanks count as empty and are refused, a\b is refused for its
  // backslash, and the third name is taken. ModalAnswered is true only if the chain got to the
  // last one.
  AnswerInTurn(
      {Name("   "), Message(refused, "OK"), Name("a\\b"), Message(refused, "OK"), Name("Named")});
  ClickSaveAs();
  EXPECT_TRUE(test::ModalAnswered());
  EXPECT_EQ(options_.Schemes().IndexOfScheme(""), -1);
  ASSERT_NE(Scheme("Named"), nullptr);
  EXPECT_TRUE(Scheme("Named")->CheckBoxOptions.Shadow);
  EXPECT_EQ(options_.Schemes().Count(), kBuiltInSchemeCount + 1);
}

TEST_F(SchemePages, ChangingAnOwnSchemeKeepsItSelectedAndOkStoresIntoIt) {
  // "Save As..." is open to a built-in scheme only after a change.
  pages_->ButtonsPage()->chButtonNative->toggle();
  ASSERT_TRUE(pages_->InterfacePage()->buSave->isEnabled());
  AnswerInTurn({Name("Mine")});
  ClickSaveAs();
  ASSERT_EQ(Selected(), "Mine");
  pages_->PageControlsPage()->chMultilinePages->setChecked(true);
  EXPECT_EQ(Selected(), "Mine");
  // The change lives on the pages until OK; the stored scheme still has the old value.
  EXPECT_FALSE(Scheme("Mine")->TabCtrlOptions.Multiline);
  // No answer is armed, because OK on a changed own scheme stores into it without asking for a
  // name.
  Ok();
  EXPECT_TRUE(Scheme("Mine")->TabCtrlOptions.Multiline);
  EXPECT_EQ(options_.GetCurrentScheme(), Scheme("Mine"));
  EXPECT_EQ(options_.Schemes().Count(), kBuiltInSchemeCount + 1);
}

TEST_F(SchemePages, ADeletedSchemeIsGoneAfterARestart) {
  test::TempDir dir;
  auto store = std::make_shared<RegStore>(dir.File("registry"));
  const std::string key = "\\Software\\Test\\Preferences\\Appearance";
  // Toggling makes a change whatever the current value is. Going back to Office11 after each save
  // gives both rounds the same starting point.
  for (const char* name : {"First", "Second"}) {
    pages_->TreeListsPage()->chHideSelection->toggle();
    AnswerInTurn({Name(name)});
    ClickSaveAs();
    Choose("Office11");
  }
  Choose("Second");
  Ok();
  // "First" takes the place right behind the built-in schemes, index 5, and "Second" index 6.
  // Deleting "First" later moves "Second" to 5, so the stored active index has to follow.
  ASSERT_EQ(options_.ActiveScheme, 6);
  {
    TRegistry reg(store);
    options_.SaveToRegistry(reg, key);
  }

  // Next start: delete "First" and cancel the dialog.
  options_.Reset();
  {
    TRegistry reg(store);
    options_.LoadFromRegistry(reg, key);
  }
  Open();
  ASSERT_EQ(Selected(), "Second");
  Choose("First");
  EXPECT_TRUE(pages_->InterfacePage()->bdelete->isEnabled());
  AnswerInTurn({Message("Delete First ?", "Yes")});
  // The deletion acts on options_ at once; OK is never pressed after it, and the scheme is gone
  // all the same.
  QTest::mouseClick(pages_->InterfacePage()->bdelete, Qt::LeftButton);
  EXPECT_TRUE(test::ModalAnswered());
  EXPECT_EQ(Selected(), "Office11");
  EXPECT_EQ(Scheme("First"), nullptr);
  // The active scheme is still "Second", though it moved up one place.
  EXPECT_EQ(options_.GetCurrentScheme(), Scheme("Second"));
  {
    TRegistry reg(store);
    // Saves over the same key, which still holds "First" from the earlier save. Its old entry must
    // disappear from the store, or the load below would bring it back.
    options_.SaveToRegistry(reg, key);
  }
  TAppearanceOptions restarted;
  restarted.Reset();
  TRegistry reg(store);
  restarted.LoadFromRegistry(reg, key);
  EXPECT_EQ(restarted.Schemes().IndexOfScheme("First"), -1);
  EXPECT_EQ(restarted.Schemes().Count(), kBuiltInSchemeCount + 1);
  EXPECT_EQ(restarted.GetCurrentScheme()->SchemeName, "Second");
}

TEST_F(SchemePages, OkAppliesTheSchemeToTheOpenForms) {
  QDialog other;
  auto* edit = new QLineEdit(&other);
  (new QVBoxLayout(&other))->addWidget(edit);
  other.show();
  Choose("Classic");
  pages_->EditControlsPage()->cbEditBorderStyle->setCurrentIndex(0);
  AnswerInTurn({Name("No Borders")});
  // Classic was changed, so the close check asks for a name before the scheme is stored and
  // applied.
  Ok();
  EXPECT_TRUE(test::ModalAnswered());
  // This edit belongs to an unrelated dialog that was open before OK, so the lost frame shows that
  // applying reaches existing windows, not just the samples.
  EXPECT_FALSE(edit->hasFrame());
  EXPECT_EQ(TSchemeApplier::Instance().CurrentScheme()->SchemeName, "No Borders");
}

}  // namespace
}  // namespace dv
