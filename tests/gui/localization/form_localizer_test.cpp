// The form localizer on real widgets: texts from a language file, the built-in texts back
// when the language goes, frames addressed through the form and on their own, and the rules
// for property names, empty texts, exclusions, dependencies and stale entries.
#include "gui/localization/form_localizer.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "baseapp/lang_strings.h"
#include "baseapp/language_source.h"
#include "platform/exceptions.h"
#include "tests/support/temp_dir.h"

namespace dv {
namespace {

// A frame as the desktop program makes them: dvFrame set, its controls named.
class TestFrame : public QWidget {
 public:
  // The localizer is attached last, when the labels already have their names and texts: if a
  // language is active at that moment, the frame is translated before the constructor returns.
  explicit TestFrame(QWidget* parent, bool own_localizer) : QWidget(parent) {
    setObjectName("frmSSH");
    setProperty("dvFrame", true);
    laHost = new QLabel("SSH host:", this);
    laHost->setObjectName("laHost");
    laPort = new QLabel("Port:", this);
    laPort->setObjectName("laPort");
    if (own_localizer) AttachFormLocalizer(this);
  }
  QLabel* laHost;
  QLabel* laPort;
};

// A form with one control for each kind of text the tests look at. The texts set in the
// constructor are the built-in ones, which must come back when the language goes, so changing one
// means changing the expected values in the tests too.
class TestForm : public QDialog {
 public:
  explicit TestForm(bool frame_localizer = false) {
    setObjectName("fmTest");
    setWindowTitle("Test form");
    auto* layout = new QVBoxLayout(this);
    gbOptions = new QGroupBox("Options", this);
    gbOptions->setObjectName("gbOptions");
    layout->addWidget(gbOptions);
    auto* inner = new QVBoxLayout(gbOptions);
    laHost = new QLabel("Host:", gbOptions);  // deep in the parent chain, owned by the form
    laHost->setObjectName("laHost");
    laHost->setToolTip("Server host");
    inner->addWidget(laHost);
    // It has no text although the German file holds one for it, which shows how empty texts are
    // treated with and without soSaveEmpty.
    laEmpty = new QLabel(gbOptions);
    laEmpty->setObjectName("laEmpty");
    bOK = new QPushButton("OK", this);
    bOK->setObjectName("bOK");
    // The hint equals the caption on purpose: a dependency between the two lets them share one
    // entry. The hint of laHost differs from its caption and serves as the opposite case.
    bOK->setToolTip("OK");
    pcPages = new QTabWidget(this);
    pcPages->setObjectName("pcPages");
    // Made without a parent because addTab takes the page over. Its caption is the tab's text,
    // held by the tab widget and not by the page.
    tsFirst = new QWidget;
    tsFirst->setObjectName("tsFirst");
    pcPages->addTab(tsFirst, "First");
    lbItems = new QListWidget(tsFirst);
    lbItems->setObjectName("lbItems");
    lbItems->addItems({"a", "b"});
    tlList = new QTreeWidget(tsFirst);
    tlList->setObjectName("tlList");
    tlList->setHeaderLabels({"Name", "File", "Size"});
    // One name per column, used as the object name in keys such as tlListName.Caption. The third
    // is empty, so that column has no key of its own and takes a text only through the list in
    // tlList.Columns.Caption.
    tlList->setProperty("dvColumnNames", QStringList{"tlListName", "tlListFile", ""});
    // With a localizer of its own the frame reads the section [frmSSH]; without one its labels are
    // reached through the form's section, under keys that begin with "frmSSH.".
    frame = new TestFrame(tsFirst, frame_localizer);
    localizer = AttachFormLocalizer(this);
  }
  QGroupBox* gbOptions;
  QLabel* laHost;
  QLabel* laEmpty;
  QPushButton* bOK;
  QTabWidget* pcPages;
  QWidget* tsFirst;
  QListWidget* lbItems;
  QTreeWidget* tlList;
  TestFrame* frame;
  TZanvoFormLocalizer* localizer;
};

// Gives each test two language files in a temporary folder and a language source installed for the
// whole program. Tests choose a language by its index in the list, and -1 switches back to the
// built-in texts.
class FormLocalizerTest : public ::testing::Test {
 protected:
  FormLocalizerTest() {
    // Some entries here take effect only after a test widens the property names or the save
    // options: the font name, the list items, the column captions and the text of laEmpty. A
    // doubled quote inside a value stands for one quote, so lbItems.Items reads eins,"zwei
    // Wörter",drei and makes three items. The order of the entries matters too, as the test of a
    // failing entry counts on it.
    test::WriteFileBytes(dir_.File("de.lng"),
                         "[General Settings]\nLanguageName=\"Deutsch\"\n"
                         "[fmTest]\n"
                         "Caption=\"Testformular\"\n"
                         "laHost.Caption=\"Rechner:\"\n"
                         "laHost.Hint=\"Der Server\"\n"
                         "bOK.Caption=\"Ja\"\n"
                         "gbOptions.Caption=\"Optionen\"\n"
                         "tsFirst.Caption=\"Erste\"\n"
                         "tlListName.Caption=\"Sprache\"\n"
                         "frmSSH.laHost.Caption=\"SSH-Rechner:\"\n"
                         "laEmpty.Caption=\"gefüllt\"\n"
                         "laHost.Font.Name=\"Courier\"\n"
                         "lbItems.Items=\"eins,\"\"zwei Wörter\"\",drei\"\n"
                         "tlList.Columns.Caption=\"N,D,G,Extra\"\n"
                         "[frmSSH]\n"
                         "laPort.Caption=\"Anschluss:\"\n");
    // Holds a single text and an empty frame section, so that a switch from German to French shows
    // what happens to texts the new language lacks.
    test::WriteFileBytes(dir_.File("fr.lng"), "[fmTest]\nlaHost.Caption=\"Hôte :\"\n[frmSSH]\n");
    // Each line is a name and its file. The order fixes the indexes the tests use: German is 1 and
    // French is 2.
    source_.Languages().Add("Original=(none)");
    source_.Languages().Add("Deutsch=" + dir_.File("de.lng"));
    source_.Languages().Add("Francais=" + dir_.File("fr.lng"));
    SetLangSource(&source_);
  }
  // The installed pointer is cleared before source_ is destroyed, since members go only after this
  // body has run. A form made in a later test would otherwise find a dead source.
  ~FormLocalizerTest() override { SetLangSource(nullptr); }

  // Declared before source_ and so destroyed after it: the language files exist for as long as the
  // source that names them.
  test::TempDir dir_;
  TZanvoLanguageSource source_;
};

// One visible text of the form. The function reads it from the widget at each call, so the same
// case can be checked before, during and after a language.
struct TextCase {
  const char* what;
  std::function<QString(TestForm&)> text;
  const char* built_in;
  const char* german;
};

std::vector<TextCase> FormTexts() {
  return {
      {"form caption", [](TestForm& f) { return f.windowTitle(); }, "Test form", "Testformular"},
      {"label in a group box", [](TestForm& f) { return f.laHost->text(); }, "Host:", "Rechner:"},
      {"hint", [](TestForm& f) { return f.laHost->toolTip(); }, "Server host", "Der Server"},
      {"button", [](TestForm& f) { return f.bOK->text(); }, "OK", "Ja"},
      {"group box", [](TestForm& f) { return f.gbOptions->title(); }, "Options", "Optionen"},
      {"tab page", [](TestForm& f) { return f.pcPages->tabText(0); }, "First", "Erste"},
      {"named column", [](TestForm& f) { return f.tlList->headerItem()->text(0); }, "Name",
       "Sprache"},
      {"frame's label through the form", [](TestForm& f) { return f.frame->laHost->text(); },
       "SSH host:", "SSH-Rechner:"},
  };
}

TEST_F(FormLocalizerTest, FormTakesItsTextsFromTheLanguageAndGetsItsOwnBack) {
  TestForm form;
  const auto cases = FormTexts();
  // Checks the starting point first; without it a text that was wrong from the beginning could
  // pass as restored.
  for (const auto& c : cases) EXPECT_EQ(c.text(form), c.built_in) << c.what;
  source_.SetActiveLanguage(1);
  for (const auto& c : cases) EXPECT_EQ(c.text(form), QString::fromUtf8(c.german)) << c.what;
  source_.SetActiveLanguage(-1);
  for (const auto& c : cases) EXPECT_EQ(c.text(form), c.built_in) << c.what;
  // The built-in texts are kept only while a language is active. Once they are back on the widgets
  // the store is empty, so the next language captures what the widgets show then.
  EXPECT_EQ(form.localizer->Originals().Count(), 0);
  // And again: the built-in texts are captured anew.
  source_.SetActiveLanguage(1);
  EXPECT_EQ(form.bOK->text(), "Ja");
  EXPECT_GT(form.localizer->Originals().Count(), 0);
  source_.SetActiveLanguage(-1);
  EXPECT_EQ(form.bOK->text(), "OK");
}

TEST_F(FormLocalizerTest, FormMadeWhileALanguageIsActiveIsTranslatedAndRestored) {
  // The language is active before the form exists, so there is no switch to react to: attaching
  // the localizers has to translate. The built-in texts must be captured before that, or the
  // switch to -1 could not bring back "OK" and "Port:".
  source_.SetActiveLanguage(1);
  TestForm form(true);
  EXPECT_EQ(form.bOK->text(), "Ja");
  EXPECT_EQ(form.frame->laPort->text(), QString::fromUtf8("Anschluss:"));  // the frame's section
  source_.SetActiveLanguage(-1);
  EXPECT_EQ(form.bOK->text(), "OK");
  EXPECT_EQ(form.frame->laPort->text(), "Port:");
}

TEST_F(FormLocalizerTest, TextsTheNewLanguageLacksFallBackToTheBuiltInTexts) {
  TestForm form(true);
  source_.SetActiveLanguage(1);
  ASSERT_EQ(form.bOK->text(), "Ja");
  // Goes straight from German to French without -1 in between. Texts missing in French must show
  // the built-in text and not the German one left on the widget: the button reads "OK" again, not
  // "Ja".
  source_.SetActiveLanguage(2);
  EXPECT_EQ(form.laHost->text(), QString::fromUtf8("Hôte :"));
  EXPECT_EQ(form.bOK->text(), "OK");
  EXPECT_EQ(form.windowTitle(), "Test form");
  EXPECT_EQ(form.laHost->toolTip(), "Server host");
  EXPECT_EQ(form.frame->laHost->text(), "SSH host:");
  EXPECT_EQ(form.frame->laPort->text(), "Port:");
  source_.SetActiveLanguage(-1);
  EXPECT_EQ(form.laHost->text(), "Host:");
}

TEST_F(FormLocalizerTest, OnlyListedPropertiesAndNonEmptyTextsAreLocalized) {
  TestForm form;
  // The family depends on the fonts of the machine, so it is remembered here instead of being
  // written into the test.
  const QString font = form.laHost->font().family();
  source_.SetActiveLanguage(1);
  EXPECT_EQ(form.laHost->font().family(), font);  // Font.Name is not among the names
  EXPECT_EQ(form.laEmpty->text(), "");            // empty at run time: left alone
  EXPECT_EQ(form.lbItems->count(), 2);            // Items is not among the names
  source_.SetActiveLanguage(-1);

  // Both settings are changed while no language is active, so the next switch captures and
  // translates under the new rules. Names with a dot reach into a part of the property, such as
  // the font's name.
  form.localizer->SetPropNames({"Caption", "Hint", "Font.Name", "Items", "Columns.Caption"});
  form.localizer->SetSaveOptions({soSaveEmpty});
  source_.SetActiveLanguage(1);
  EXPECT_EQ(form.laHost->font().family(), "Courier");
  EXPECT_EQ(form.laEmpty->text(), QString::fromUtf8("gefüllt"));
  // Stops the test if the count is wrong, because item(1) would be null in a shorter list and the
  // next line reads through it.
  ASSERT_EQ(form.lbItems->count(), 3);
  EXPECT_EQ(form.lbItems->item(1)->text(), QString::fromUtf8("zwei Wörter"));
  // Column by column: the surplus text is ignored.
  EXPECT_EQ(form.tlList->headerItem()->text(2), "G");
  source_.SetActiveLanguage(-1);
  EXPECT_EQ(form.laHost->font().family(), font);
  EXPECT_EQ(form.laEmpty->text(), "");
  // The translation had three items and the built-in list two: restoring replaces the whole list,
  // so the extra item has to go.
  EXPECT_EQ(form.lbItems->count(), 2);
  EXPECT_EQ(form.tlList->headerItem()->text(2), "Size");
}

TEST_F(FormLocalizerTest, ExcludedComponentsAndWhatTheyOwnAreLeftAlone) {
  TestForm form;
  // Excluding the frame covers the labels inside it. The form has a laHost of its own, which is
  // still translated, so the exclusion does not spread to a control of the same name elsewhere.
  form.localizer->SetExcluded({"bOK", "frmSSH"});
  source_.SetActiveLanguage(1);
  EXPECT_EQ(form.bOK->text(), "OK");
  EXPECT_EQ(form.frame->laHost->text(), "SSH host:");
  EXPECT_EQ(form.laHost->text(), "Rechner:");
}

TEST_F(FormLocalizerTest, SavingWritesTheFormsTextsAndALoopingDependencyKeepsItsOwnKey) {
  // Save writes to the active language, so one has to be chosen first. French is already on the
  // form when it is saved, which is why laHost.Caption is expected as "Hôte :".
  source_.SetActiveLanguage(2);
  TestForm form;
  // Puts the frame's texts into the form's section as well, under keys with the frame's name in
  // front, as in frmSSH.laPort.Caption.
  form.localizer->SetSaveOptions({soIncludeFrames});
  TStringList dependencies;
  // Each property points to the other. If both gave way there would be no entry left to hold the
  // text, so the cases below expect the texts under their own keys.
  dependencies.Add("Caption=Hint");
  dependencies.Add("Hint=Caption");
  form.localizer->SetDependencies(dependencies);
  // Changed after the localizer was attached: Save must take the text the button shows now, not
  // the one it was built with.
  form.bOK->setText("Fertig");
  form.localizer->Save();
  source_.SetSection("fmTest");
  std::string value;
  const struct {
    const char* key;
    const char* expected;
  } cases[] = {{"bOK.Caption", "Fertig"},          {"bOK.Hint", "OK"},
               {"Caption", "Test form"},           {"laHost.Caption", "Hôte :"},
               {"frmSSH.laPort.Caption", "Port:"}, {"tlListFile.Caption", "File"}};
  for (const auto& c : cases) {
    source_.ReadValue(c.key, "<none>", value);
    EXPECT_EQ(value, c.expected) << c.key;
  }
  source_.ReadValue("laEmpty.Caption", "<none>", value);
  EXPECT_EQ(value, "<none>");  // empty texts are not saved without soSaveEmpty
}

TEST_F(FormLocalizerTest, AFollowedPropertyWithTheSameTextTakesTheEntry) {
  source_.SetActiveLanguage(2);
  TestForm form;
  TStringList dependencies;
  // The property on the left gives up its entry when its text equals that of the property on the
  // right. For bOK both are "OK", so only Caption is written; for laHost they differ and Hint is
  // written too.
  dependencies.Add("Hint=Caption");
  form.localizer->SetDependencies(dependencies);
  source_.SetSection("fmTest");
  // Empties the section so that the values read below can only come from this Save.
  source_.EraseSection();
  form.localizer->Save();
  std::string value;
  source_.ReadValue("bOK.Hint", "<none>", value);
  EXPECT_EQ(value, "<none>");  // the hint equals the caption: one entry under Caption
  source_.ReadValue("bOK.Caption", "<none>", value);
  EXPECT_EQ(value, "OK");
  source_.ReadValue("laHost.Hint", "<none>", value);
  EXPECT_EQ(value, "Server host");  // different text: its own entry
}

TEST_F(FormLocalizerTest, StaleEntriesAreRemovedFromEveryLanguage) {
  // Replaces the fixture's French file before any language is made active. It adds an entry for a
  // control that does not exist and one for the button, which is excluded below.
  test::WriteFileBytes(dir_.File("fr.lng"),
                       "[fmTest]\nlaHost.Caption=\"Hôte :\"\nlaGone.Caption=\"x\"\n"
                       "Caption=\"Formulaire\"\nbOK.Caption=\"Oui\"\n");
  TestForm form;
  // An excluded control counts as stale: the button exists, but its entry is expected to be
  // removed like that of laGone.
  form.localizer->SetExcluded({"bOK"});
  // German stays active while the French file is cleaned as well. The cleaning must leave the
  // active language as it found it, which the check after it confirms.
  source_.SetActiveLanguage(1);
  form.localizer->RemoveStaleEntries(&form);
  EXPECT_EQ(source_.ActiveLanguage(), 1);
  source_.SetActiveLanguage(2);
  source_.SetSection("fmTest");
  TStringList lines;
  source_.ReadSection(&lines);
  EXPECT_EQ(lines.IndexOfName("laGone.Caption"), -1);
  EXPECT_EQ(lines.IndexOfName("bOK.Caption"), -1);
  EXPECT_GE(lines.IndexOfName("laHost.Caption"), 0);
  EXPECT_GE(lines.IndexOfName("Caption"), 0);
}

// The property events and the save options around them, one case each: what a handler changes
// or vetoes, what it is told, and the error an entry that fails raises.
TEST_F(FormLocalizerTest, PropertyEventsChangeVetoAndHearOfEachText) {
  // "object.path=value" of each event heard.
  using Heard = std::vector<std::string>;
  // The returned handler keeps a reference to the list, not a copy, so the list has to exist for
  // as long as the handler may be called.
  auto heard = [](Heard& list) {
    return [&list](TZanvoFormLocalizer*, QObject* obj, const std::string& path,
                   const std::string& value) {
      list.push_back(obj->objectName().toStdString() + "." + path + "=" + value);
    };
  };
  auto contains = [](const Heard& list, const std::string& entry) {
    return std::find(list.begin(), list.end(), entry) != list.end();
  };
  // Selects the form's section again on each call, so the result does not depend on the section
  // used last.
  auto saved = [this](const std::string& key) {
    source_.SetSection("fmTest");
    std::string value;
    source_.ReadValue(key, "<none>", value);
    return value;
  };
  struct Case {
    const char* name;
    std::function<void(TestForm&, Heard&)> run;
  };
  const Case cases[] = {
      {"localizing: a handler changes one text and vetoes another; the vetoed one is not told",
       [&](TestForm& form, Heard& told) {
         // The handler gets the value and the permission by reference. A changed value is applied
         // in place of the file's, so the button shows "Los" and not "Ja". A veto here holds for
         // one text only: the label keeps "Host:" but still gets its hint.
         form.localizer->OnPropertyLocalizing = [](TZanvoFormLocalizer*, QObject* obj,
                                                   const std::string& path, std::string& value,
                                                   bool& allow) {
           if (obj->objectName() == "bOK" && path == "Caption") value = "Los";
           if (obj->objectName() == "laHost" && path == "Caption") allow = false;
         };
         form.localizer->OnPropertyLocalized = heard(told);
         source_.SetActiveLanguage(1);
         EXPECT_EQ(form.bOK->text(), "Los");
         EXPECT_EQ(form.laHost->text(), "Host:");
         EXPECT_EQ(form.laHost->toolTip(), "Der Server");
         EXPECT_TRUE(contains(told, "bOK.Caption=Los"));
         EXPECT_TRUE(contains(told, "laHost.Hint=Der Server"));
         EXPECT_FALSE(contains(told, "laHost.Caption=Rechner:"));
       }},
      {"saving: a handler changes a text, and a veto skips the component's remaining texts",
       [&](TestForm& form, Heard& told) {
         source_.SetActiveLanguage(2);
         // When saving, a veto reaches further than when localizing: after Caption is refused for
         // laHost, its Hint is not written or reported either. Other components are not affected.
         form.localizer->OnPropertySaving = [](TZanvoFormLocalizer*, QObject* obj,
                                               const std::string& path, std::string& value,
                                               bool& allow) {
           if (obj->objectName() == "bOK" && path == "Caption") value = "Fertig!";
           if (obj->objectName() == "laHost" && path == "Caption") allow = false;
         };
         form.localizer->OnPropertySaved = heard(told);
         source_.SetSection("fmTest");
         source_.EraseSection();
         form.localizer->Save();
         EXPECT_EQ(saved("bOK.Caption"), "Fertig!");
         EXPECT_EQ(saved("bOK.Hint"), "OK");
         EXPECT_EQ(saved("laHost.Caption"), "<none>");
         EXPECT_EQ(saved("laHost.Hint"), "<none>");  // after the veto, in the same component
         EXPECT_EQ(saved("Caption"), "Test form");
         EXPECT_TRUE(contains(told, "bOK.Caption=Fertig!"));
         EXPECT_FALSE(contains(told, "laHost.Hint=Server host"));
       }},
      {"saving empty texts: a dependency on an empty text is used unless told to ignore it",
       [&](TestForm& form, Heard&) {
         source_.SetActiveLanguage(2);
         TStringList dependencies;
         dependencies.Add("Hint=Caption");
         form.localizer->SetDependencies(dependencies);
         // The section is erased in each round, or an entry written in the first could be taken
         // for a result of the second.
         for (const bool ignore : {false, true}) {
           SCOPED_TRACE(ignore ? "ignored" : "followed");
           form.localizer->SetSaveOptions(ignore ? TZanvoSaveOptions{soSaveEmpty,
                                                                     soIgnoreDependencyIfEmpty}
                                                 : TZanvoSaveOptions{soSaveEmpty});
           source_.SetSection("fmTest");
           source_.EraseSection();
           form.localizer->Save();
           // laEmpty has neither text nor hint: its hint follows its caption only when an empty
           // text may stand for another.
           EXPECT_EQ(saved("laEmpty.Caption"), "");
           EXPECT_EQ(saved("laEmpty.Hint"), ignore ? "" : "<none>");
           EXPECT_EQ(saved("laHost.Hint"), "Server host");  // texts differ: its own entry
         }
       }},
      {"a failing entry: named in the error, the entries before it applied, none after",
       [&](TestForm& form, Heard&) {
         source_.SetActiveLanguage(1);
         // The language has already been applied, so both texts are overwritten to make visible
         // which of them the call below sets again.
         form.setWindowTitle("changed");
         form.bOK->setText("changed");
         form.localizer->OnPropertyLocalizing = [](TZanvoFormLocalizer*, QObject* obj,
                                                   const std::string& path, std::string&,
                                                   bool&) {
           if (obj->objectName() == "laHost" && path == "Hint")
             throw Exception("no text for this hint");
         };
         try {
           // Goes through the entries in file order: Caption, laHost.Caption, then laHost.Hint,
           // where the handler throws. The entry for bOK comes later and is not reached, so the
           // button still reads "changed".
           form.localizer->LocalizeSection("fmTest");
           ADD_FAILURE() << "the failing entry raised nothing";
         } catch (const EZanvoLocalError& error) {
           // The handler's exception arrives as an EZanvoLocalError whose text starts with the key
           // of the entry, followed by the original message on a new line.
           EXPECT_STREQ(error.what(), "laHost.Hint:\r\nno text for this hint");
         }
         EXPECT_EQ(form.windowTitle(), "Testformular");  // "Caption" comes before it
         EXPECT_EQ(form.bOK->text(), "changed");         // "bOK.Caption" after it
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with no language, so the form is built with its own texts and the case
    // itself decides when to switch.
    source_.SetActiveLanguage(-1);
    TestForm form;
    Heard told;
    c.run(form, told);
    // The handlers that change, veto or throw are removed before the language is switched off, so
    // they have no say in what that switch does.
    form.localizer->OnPropertyLocalizing = nullptr;
    form.localizer->OnPropertySaving = nullptr;
    // Switched off while the list is still alive: told is declared after the form and destroyed
    // before it, and the handlers for localized and saved texts still refer to it.
    source_.SetActiveLanguage(-1);
  }
}

TEST_F(FormLocalizerTest, OneLocalizerPerFormAndNoneWithoutAForm) {
  QDialog form;
  form.setObjectName("fmX");
  EXPECT_THROW(TZanvoFormLocalizer(nullptr), EZanvoLocalError);
  // The pointer is not kept. This instance has to stay in place for the second attempt to be
  // refused.
  new TZanvoFormLocalizer(&form);
  try {
    // The constructor throws, so no second instance comes into being, and new gives the memory
    // back itself. The message names the form by its object name.
    new TZanvoFormLocalizer(&form);
    FAIL() << "a second localizer was made";
  } catch (const EZanvoLocalError& e) {
    EXPECT_STREQ(e.what(), "'fmX' already contains instance of TZanvoFormLocalizer class!");
  }
}

TEST(TreeNodesText, NodesTakeTheTextsInNodeOrderAsFarAsBothReach) {
  QTreeWidget tree;
  auto* a = new QTreeWidgetItem(&tree, {"a"});
  new QTreeWidgetItem(a, {"a 1"});
  new QTreeWidgetItem(&tree, {"b"});
  // Nodes are listed parent first, then children, then the next sibling. A text with a space is
  // put in quotes so that the list can be split again.
  EXPECT_EQ(GetTreeNodesText(&tree), "a,\"a 1\",b");
  // Two texts for three nodes: "a" and its child are renamed and "b" keeps its text.
  SetTreeNodesText(&tree, "x,\"y z\"");
  EXPECT_EQ(GetTreeNodesText(&tree), "x,\"y z\",b");
  // Five texts for three nodes: the last two are dropped and no nodes are added.
  SetTreeNodesText(&tree, "1,2,3,4,5");
  EXPECT_EQ(GetTreeNodesText(&tree), "1,2,3");
}

}  // namespace
}  // namespace dv
