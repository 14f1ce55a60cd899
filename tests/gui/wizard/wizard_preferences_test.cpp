// The preferences as the user sets them from the wizard window (Tools, Preferences, OK): they
// take effect in the running window at once (the data font on the result grids, the script
// editor's strings and the log) and come back when the window is made again, as at the next
// start of the program.
#include <Qsci/qscilexersql.h>
#include <Qsci/qsciscintilla.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontComboBox>
#include <QFontDatabase>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTextEdit>
#include <memory>
#include <optional>

#include "baseapp/lang_strings.h"
#include "baseapp/language_source.h"
#include "gui/editor/sql_editor_memo.h"
#include "gui/localization/add_language_dialog.h"
#include "gui/localization/language_list.h"
#include "gui/localization/localization_page.h"
#include "gui/preferences/preferences_dialog.h"
#include "gui/wizard/results_page.h"
#include "gui/wizard/script_page.h"
#include "gui/wizard/sync_log_page.h"
#include "gui/wizard/wizard_form.h"
#include "tests/compare/test_job_options.h"
#include "tests/gui/support/gui_test_kit.h"
#include "tests/gui/support/preferences_answer.h"

namespace dv::test {
namespace {

// A font family of this machine that is neither the window's nor the script editor's own, so
// that seeing it proves the data font arrived.
QString OtherFontFamily(const QWidget& window) {
  const QString fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
  QString found;
  for (const QString& family : QFontDatabase::families()) {
    if (family == window.font().family() || family == fixed || family.contains("Math") ||
        QFontDatabase::isPrivateFamily(family))
      continue;
    // A serif face where there is one: it differs from the usual sans-serif window font.
    if (found.isEmpty() || (family.contains("Serif") && !found.contains("Serif"))) found = family;
  }
  return found;
}

template <class T = QWidget>
T* Child(QWidget* parent, const char* name) {
  auto* child = parent->findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(child, nullptr) << name;
  return child;
}

// Clicks a check box on its box, as the user does.
void ClickBox(QWidget* dialog, const char* name) {
  auto* box = Child<QCheckBox>(dialog, name);
  ASSERT_NE(box, nullptr);
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

// The family the script editor shows the strings of a script in.
QString ScriptStringFamily(TWizardForm& form) {
  QsciScintilla* editor = form.ScriptPage().meScript;
  QsciLexer* lexer = editor->lexer();
  return lexer ? lexer->font(QsciLexerSQL::SingleQuotedString).family() : editor->font().family();
}

// The font family the synchronization log shows its text in.
QString LogFamily(TWizardForm& form) {
  QsciScintilla* log = form.SyncLogPage().reResult;
  QByteArray name(256, '\0');
  log->SendScintilla(QsciScintillaBase::SCI_STYLEGETFONT, 0UL, name.data());
  return QString::fromUtf8(name.constData());
}

class PreferencesFromTheWindow : public ::testing::Test {
 protected:
  PreferencesFromTheWindow() {
    source_.emplace();
    SetLangSource(&*source_);
  }
  ~PreferencesFromTheWindow() override {
    form_.reset();
    SetLangSource(nullptr);
  }

  // The window as the program makes it at its start.
  void Start() {
    form_.reset();
    // A new program run: a language source of its own, with nothing active yet.
    SetLangSource(nullptr);
    source_.emplace();
    SetLangSource(&*source_);
    form_ = TWizardForm::Create<TMyWizardForm>();
    form_->show();
  }

  void Preferences(const std::function<void(TfmPreferences&)>& answer) {
    ChangePreferences(*form_, answer);
  }

  PrivateSettings settings_;
  std::optional<TZanvoLanguageSource> source_;
  std::unique_ptr<TMyWizardForm> form_;
};

TEST_F(PreferencesFromTheWindow, OkKeepsThePreferencesAndTheDataFontShowsAtOnce) {
  const std::string german = settings_.Dir().File("deutsch.lng");
  WriteFileBytes(german,
                 "[General Settings]\nLanguageName=\"Deutsch\"\n[Additional]\n"
                 "sNextCaption=\"&Weiter >\"\n");
  Start();
  const QString family = OtherFontFamily(*form_);
  ASSERT_FALSE(family.isEmpty()) << "this machine has a single font";
  ASSERT_FALSE(form_->Options().StorePassword);
  ASSERT_FALSE(form_->Options().GetSaveConfig());

  Preferences([&](TfmPreferences& dialog) {
    ClickBox(&dialog, "cbSaveOptions");
    ClickBox(&dialog, "chStorePassword");
    ClickBox(&dialog, "chConfirmQuit");
    ASSERT_TRUE(dialog.SelectCategory("tsFonts"));
    Child<QFontComboBox>(&dialog, "cbFontName")->setCurrentFont(QFont(family));
    // A language added with its dialog, then chosen.
    ASSERT_TRUE(dialog.SelectCategory("tsLocalization"));
    TLocalizationPage* languages = dialog.LocalizationPage();
    AnswerModal([&](QWidget* add) {
      auto* edit = dynamic_cast<TfmAddLanguage*>(add);
      ASSERT_NE(edit, nullptr);
      QTest::keyClicks(edit->edLangName, "Deutsch");
      QTest::keyClicks(edit->edLangFile, QString::fromStdString(german));
      ClickButton(add, "OK");
    });
    QTest::mouseClick(languages->buAdd, Qt::LeftButton);
    ASSERT_TRUE(ModalAnswered());
    ASSERT_EQ(languages->cbActiveLanguage->count(), 2);
    languages->cbActiveLanguage->setFocus();
    QTest::keyClick(languages->cbActiveLanguage, Qt::Key_Down);
  });

  // The running window shows its data in the chosen font.
  EXPECT_EQ(form_->ResultsPage().grSource->font().family(), family);
  EXPECT_EQ(form_->ResultsPage().grTarget->font().family(), family);
  EXPECT_EQ(ScriptStringFamily(*form_), family);
  EXPECT_EQ(LogFamily(*form_), family);

  // The next start has every choice back.
  Start();
  TWizardOptions& options = form_->Options();
  EXPECT_TRUE(options.GetSaveConfig());
  EXPECT_TRUE(options.StorePassword);
  EXPECT_FALSE(options.ConfirmExit);
  EXPECT_EQ(options.FontName, family.toStdString());
  ASSERT_EQ(options.Localization().Languages().Count(), 2);
  EXPECT_EQ(source_->ActiveLanguage(), 1);
  EXPECT_EQ(form_->buNext->text(), "&Weiter >");
  EXPECT_EQ(form_->ResultsPage().grSource->font().family(), family);
  EXPECT_EQ(ScriptStringFamily(*form_), family);

  // The dialog shows them as kept.
  Preferences([&](TfmPreferences& dialog) {
    EXPECT_TRUE(Child<QCheckBox>(&dialog, "cbSaveOptions")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(&dialog, "chStorePassword")->isChecked());
    EXPECT_FALSE(Child<QCheckBox>(&dialog, "chConfirmQuit")->isChecked());
    EXPECT_EQ(Child<QFontComboBox>(&dialog, "cbFontName")->currentText(), family);
  });
}

// The data font is the script editor's font for all of its text, not only its strings: every
// style takes the family and keeps its size and weight; the window's own font brings the editor's
// fixed-pitch face back.
TEST_F(PreferencesFromTheWindow, TheDataFontShowsTheWholeScriptText) {
  Start();
  const QString family = OtherFontFamily(*form_);
  ASSERT_FALSE(family.isEmpty()) << "this machine has a single font";
  QsciScintilla* editor = form_->ScriptPage().meScript;
  QsciLexer* lexer = editor->lexer();
  ASSERT_NE(lexer, nullptr);
  const bool keyword_bold = lexer->font(QsciLexerSQL::Keyword).bold();
  const QString fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
  const struct {
    const char* what;
    QString chosen;  // in the font combo box
    QString shown;   // in every style of the editor
  } cases[] = {
      {"a data font", family, family},
      {"the window's own font again", "MS Sans Serif", fixed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Preferences([&](TfmPreferences& dialog) {
      ASSERT_TRUE(dialog.SelectCategory("tsFonts"));
      auto* fonts = Child<QFontComboBox>(&dialog, "cbFontName");
      fonts->setEditText(c.chosen);
    });
    for (int style : {static_cast<int>(QsciLexerSQL::Default),
                      static_cast<int>(QsciLexerSQL::Keyword),
                      static_cast<int>(QsciLexerSQL::Identifier),
                      static_cast<int>(QsciLexerSQL::Number),
                      static_cast<int>(QsciLexerSQL::Comment),
                      static_cast<int>(QsciLexerSQL::Operator),
                      static_cast<int>(QsciLexerSQL::QuotedIdentifier),
                      static_cast<int>(QsciLexerSQL::SingleQuotedString)}) {
      EXPECT_EQ(lexer->font(style).family(), c.shown) << "style " << style;
      // What the editor itself draws the style with.
      char face[256] = {};
      editor->SendScintilla(QsciScintillaBase::SCI_STYLEGETFONT, style, face);
      EXPECT_EQ(QString::fromUtf8(face), c.shown) << "style " << style;
    }
    EXPECT_EQ(lexer->font(QsciLexerSQL::Keyword).bold(), keyword_bold);
  }
}

}  // namespace
}  // namespace dv::test
