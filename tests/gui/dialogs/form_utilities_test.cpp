// Form helpers: caption translation by "sEc_" keys through the active language, the unscaled
// mark, and enabling every control inside a container.
#include "gui/dialogs/form_utilities.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "baseapp/common_functions.h"
#include "baseapp/lang_strings.h"
#include "baseapp/language_source.h"
#include "tests/support/temp_dir.h"

namespace dv {
namespace {

// Makes a named child that its parent owns. A group box takes the text as its title, and other
// types take it through setText if they have one; for a combo box or spin box the text is dropped.
template <class T>
T* Named(QWidget* parent, const char* name, const QString& text = {}) {
  auto* widget = new T(parent);
  widget->setObjectName(name);
  if constexpr (std::is_base_of_v<QGroupBox, T>)
    widget->setTitle(text);
  else if constexpr (requires { widget->setText(text); })
    widget->setText(text);
  return widget;
}

// A find dialog as the editor kit builds one.
std::unique_ptr<QDialog> FindDialog() {
  // Holds one control for each rule of the translation: plain captions, a radio group, a group box
  // with a named button, and the controls to be skipped.
  auto form = std::make_unique<QDialog>();
  form->setObjectName("fmFind");
  form->setWindowTitle("Find text");
  Named<QLabel>(form.get(), "laFind", "Text to find:");
  Named<QPushButton>(form.get(), "bOK", "OK");
  Named<QCheckBox>(form.get(), "cbCase", "Case sensitive");
  auto* direction = Named<QGroupBox>(form.get(), "rgDirection", "Direction");
  // These buttons get no object name, which is what makes rgDirection count as a radio group. The
  // button in gbOptions has one, so that box is treated as an ordinary container.
  new QRadioButton("Forward", direction);
  new QRadioButton("Backward", direction);
  auto* options = Named<QGroupBox>(form.get(), "gbOptions", "Options");
  Named<QRadioButton>(options, "rbWhole", "Whole words");
  auto* combo = Named<QComboBox>(form.get(), "cbText");
  combo->addItem("select");
  Named<QLabel>(form.get(), "fmFind", "Named as the form");
  new QLabel("Nameless", form.get());
  return form;
}

class FormCaptionsTest : public ::testing::Test {
 protected:
  // The order matters: the file must exist and be listed before language 0 can be made active, and
  // the source must be set before GetLangString is handed over for the lookups. The file also
  // holds keys for the title of rgDirection and for cbText, so their unchanged texts prove that
  // they are skipped and not merely untranslated.
  FormCaptionsTest() {
    test::WriteFileBytes(dir_.File("de.lng"),
                         "[General Settings]\n"
                         "LanguageName=\"Deutsch\"\n"
                         "[Additional]\n"
                         "sEc_fmFind=\"Text suchen\"\n"
                         "sEc_laFind=\"Gesuchter Text:\"\n"
                         "sEc_cbCase=\"Gross/klein\"\n"
                         "sEc_rgDirection0=\"Vorwaerts\"\n"
                         "sEc_rgDirection1=\"Rueckwaerts\"\n"
                         "sEc_rgDirection=\"Richtung\"\n"
                         "sEc_gbOptions=\"Optionen\"\n"
                         "sEc_rbWhole=\"Ganze Woerter\"\n"
                         "sEc_cbText=\"Kombination\"\n");
    source_.Languages().Add("Deutsch=" + dir_.File("de.lng"));
    SetLangSource(&source_);
    source_.SetActiveLanguage(0);
    InitOrvCommonFunx(GetLangString);
  }
  // Unhooks the lookup and then the source. The body runs before the members are destroyed, so no
  // global pointer to source_ outlives it.
  ~FormCaptionsTest() override {
    InitOrvCommonFunx(nullptr);
    SetLangSource(nullptr);
  }
  test::TempDir dir_;
  TZanvoLanguageSource source_;
};

TEST_F(FormCaptionsTest, CaptionsTakeTheirTranslationOrKeepTheirText) {
  auto form = FindDialog();
  std::vector<QString> reports;
  // The callback receives the original caption in quotes, even where the control already shows its
  // translation. It is also called for bOK, which has no translation.
  LocalizeFormCaptions(form.get(),
                       [&](const QString& form_name, const QString& key, const QString& quoted) {
                         reports.push_back(form_name + " " + key + "=" + quoted);
                       });
  EXPECT_EQ(form->windowTitle(), "Text suchen");
  EXPECT_EQ(form->findChild<QLabel*>("laFind")->text(), "Gesuchter Text:");
  EXPECT_EQ(form->findChild<QCheckBox*>("cbCase")->text(), "Gross/klein");
  // No translation: the text stays.
  EXPECT_EQ(form->findChild<QPushButton*>("bOK")->text(), "OK");
  // A radio group's items by number; its own title is not one of its texts.
  const auto items = form->findChild<QGroupBox*>("rgDirection")->findChildren<QRadioButton*>();
  // The key is the group's name followed by the button's position from 0, so Forward is looked up
  // as sEc_rgDirection0 and Backward as sEc_rgDirection1.
  EXPECT_EQ(items[0]->text(), "Vorwaerts");
  EXPECT_EQ(items[1]->text(), "Rueckwaerts");
  EXPECT_EQ(form->findChild<QGroupBox*>("rgDirection")->title(), "Direction");
  // A group box with named radio buttons is a plain group box.
  EXPECT_EQ(form->findChild<QGroupBox*>("gbOptions")->title(), "Optionen");
  EXPECT_EQ(form->findChild<QRadioButton*>("rbWhole")->text(), "Ganze Woerter");
  // Skipped: combo boxes, a control named as the form, nameless ones.
  EXPECT_EQ(form->findChild<QComboBox*>("cbText")->currentText(), "select");
  EXPECT_EQ(form->findChild<QLabel*>("fmFind")->text(), "Named as the form");

  // The form comes first and its controls follow in the order they were created, with a group's
  // contents in the group's place. Skipped controls leave no entry.
  EXPECT_EQ(reports, (std::vector<QString>{
                         "fmFind sEc_fmFind=\"Find text\"",
                         "fmFind sEc_laFind=\"Text to find:\"",
                         "fmFind sEc_bOK=\"OK\"",
                         "fmFind sEc_cbCase=\"Case sensitive\"",
                         "fmFind sEc_rgDirection0=\"Forward\"",
                         "fmFind sEc_rgDirection1=\"Backward\"",
                         "fmFind sEc_gbOptions=\"Options\"",
                         "fmFind sEc_rbWhole=\"Whole words\"",
                     }));
  LocalizeFormCaptions(nullptr);  // nothing for no form
}

TEST(FormUtilities, EnablingReachesEveryLevelButNotTheControl) {
  // In Qt a widget counts as enabled only if all its ancestors are, so the nested key checks the
  // whole chain from gbSSH through gbKey.
  QWidget frame;
  auto* group = Named<QGroupBox>(&frame, "gbSSH", "SSH");
  auto* host = Named<QLineEdit>(group, "edHost");
  auto* inner = Named<QGroupBox>(group, "gbKey", "Key");
  auto* key = Named<QCheckBox>(inner, "chUseKey", "Use key file");
  auto* port = Named<QSpinBox>(&frame, "sePort");
  frame.setEnabled(true);
  SetControlsEnabledRecursive(&frame, false);
  // The container passed in keeps its own state; only what lies inside it is switched.
  EXPECT_TRUE(frame.isEnabled());
  for (QWidget* w : std::vector<QWidget*>{group, host, inner, key, port})
    EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  SetControlsEnabledRecursive(&frame, true);
  for (QWidget* w : std::vector<QWidget*>{group, host, inner, key, port})
    EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
  // Disabling an inner level leaves the rest alone.
  SetControlsEnabledRecursive(inner, false);
  EXPECT_FALSE(key->isEnabled());
  EXPECT_TRUE(host->isEnabled());
  EXPECT_TRUE(inner->isEnabled());
  // No container means nothing to do, so callers need no check of their own.
  SetControlsEnabledRecursive(nullptr, false);
}

TEST(FormUtilities, ScalingIsSwitchedOffForTheApplicationObjectToCome) {
  const char* old = std::getenv("QT_ENABLE_HIGHDPI_SCALING");
  // Copied into a string because the pointer from getenv may no longer be valid once setenv or
  // unsetenv has changed the variable.
  const std::optional<std::string> kept = old ? std::optional<std::string>(old) : std::nullopt;
  // Runs once with the variable unset and once with "1", to show that an existing value is
  // overwritten and not respected.
  for (const char* before : {static_cast<const char*>(nullptr), "1"}) {
    SCOPED_TRACE(before ? before : "unset");
    if (before)
      ::setenv("QT_ENABLE_HIGHDPI_SCALING", before, 1);
    else
      ::unsetenv("QT_ENABLE_HIGHDPI_SCALING");
    DisableScalingBeforeApplication();
    const char* now = std::getenv("QT_ENABLE_HIGHDPI_SCALING");
    ASSERT_NE(now, nullptr);
    EXPECT_STREQ(now, "0");
  }
  // The environment belongs to the whole process, so the earlier state is put back for the tests
  // that follow, including the case where the variable was not set.
  if (kept)
    ::setenv("QT_ENABLE_HIGHDPI_SCALING", kept->c_str(), 1);
  else
    ::unsetenv("QT_ENABLE_HIGHDPI_SCALING");
}

TEST(FormUtilities, EveryFormIsMarkedUnscaled) {
  QDialog first;
  QWidget second;
  // Takes no argument, so it has to find both forms by itself, the plain QWidget as well as the
  // QDialog, though neither has been shown.
  DisableScalingOfAllForms();
  for (QWidget* form : std::vector<QWidget*>{&first, &second}) {
    // QWidget declares neither property, so both are dynamic ones stored on the object under these
    // names.
    EXPECT_EQ(form->property("Scaled"), QVariant(false));
    EXPECT_EQ(form->property("PrintScale"), QVariant("poNone"));
  }
}

}  // namespace
}  // namespace dv
