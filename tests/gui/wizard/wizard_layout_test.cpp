// The wizard window and its small dialogs show their texts whole: at the window's default size
// and with the desktop's text set 25 % larger, no caption of any page is cut off, the dialogs
// are wide enough for their titles and check boxes, and the logo stays at the left while a
// template replays.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <memory>
#include <string>

#include "compare/options/connection_prefs.h"
#include "gui/connection/select_databases_dialog.h"
#include "gui/connection/tunneling_frame.h"
#include "gui/dialogs/form_utilities.h"
#include "gui/dialogs/message_dialogs.h"
#include "gui/preferences/preferences_dialog.h"
#include "gui/progress/progress_dialog.h"
#include "gui/wizard/connection_page.h"
#include "gui/wizard/excel_export_dialog.h"
#include "gui/wizard/script_page.h"
#include "gui/wizard/wizard_form.h"
#include "metadata/product/tunnel_options.h"
#include "tests/compare/test_job_options.h"
#include "tests/gui/support/gui_test_kit.h"

namespace dv::test {
namespace {

// The application's text made percent of its size while it lives.
class TextScale {
 public:
  explicit TextScale(int percent) : saved_(QApplication::font()) {
    QFont font = saved_;
    font.setPointSizeF(saved_.pointSizeF() * percent / 100.0);
    QApplication::setFont(font);
  }
  ~TextScale() { QApplication::setFont(saved_); }

 private:
  QFont saved_;
};

// The captions shown narrower than their text (labels that do not wrap, buttons, check boxes,
// radio buttons), with the width they have and need.
QStringList CutCaptions(QWidget& window) {
  QStringList cut;
  for (QWidget* widget : window.findChildren<QWidget*>()) {
    if (!widget->isVisible() || widget->window() != &window) continue;
    int needed = 0;
    QString text;
    if (auto* label = qobject_cast<QLabel*>(widget);
        label && !label->wordWrap() && !label->text().isEmpty() && label->pixmap().isNull()) {
      needed = label->minimumSizeHint().width();
      text = label->text();
    } else if (qobject_cast<QCheckBox*>(widget) || qobject_cast<QRadioButton*>(widget) ||
               (qobject_cast<QPushButton*>(widget) &&
                !static_cast<QPushButton*>(widget)->text().isEmpty())) {
      needed = widget->sizeHint().width();
      text = static_cast<QAbstractButton*>(widget)->text();
    } else {
      continue;
    }
    if (widget->width() < needed)
      cut << QString("%1 \"%2\" %3 < %4")
                 .arg(widget->objectName(), text)
                 .arg(widget->width())
                 .arg(needed);
  }
  return cut;
}

class WizardLayout : public ::testing::TestWithParam<int> {
 protected:
  PrivateSettings settings_;
};

TEST_P(WizardLayout, EveryPageShowsItsCaptionsWholeAtTheDefaultSize) {
  const TextScale scale(GetParam());
  auto form = TWizardForm::Create<TMyWizardForm>();
  form->Options().ConfirmExit = false;
  TConnectionPage& connection = form->ConnectionPage();
  for (TTunnelingFrame* frame : {connection.SrcTunnelFrame, connection.TrgTunnelFrame})
    frame->TunnelOptions().SetTunnelType(ttSSH);
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  struct {
    int page;
    int connection_tab;
  } const cases[] = {{0, 0}, {1, 0}, {1, 1}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}};
  for (const auto& c : cases) {
    form->SetPageIndex(c.page);
    connection.pcSourceConnect->setCurrentIndex(c.connection_tab);
    connection.pcTargetConnect->setCurrentIndex(c.connection_tab);
    QApplication::processEvents();
    const QStringList cut = CutCaptions(*form);
    EXPECT_TRUE(cut.isEmpty()) << GetParam() << " %, page " << c.page << " tab "
                               << c.connection_tab << ": " << cut.join("; ").toStdString();
  }
}

TEST_P(WizardLayout, SmallDialogsFitTheirTitlesAndCheckBoxes) {
  const TextScale scale(GetParam());
  // The window first, as in the program: it names the program, which the desktop shows in
  // every title.
  auto form = TWizardForm::Create<TMyWizardForm>();
  form->Options().ConfirmExit = false;
  std::vector<std::unique_ptr<QWidget>> dialogs;
  dialogs.emplace_back(CreateMessageDialog("Different type data", TMsgDlgType::mtCustom,
                                           {TMsgDlgBtn::mbOK}));
  dialogs.emplace_back(CreateMessageDialog(
      "Do you want to re-compare the data?", TMsgDlgType::mtConfirmation,
      {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, "Re-compare do not ask confirmation in future"));
  TdvMyConPrefs prefs;
  dialogs.emplace_back(std::make_unique<TfmMySelectDatabases>(nullptr, prefs));
  auto preferences = TfmPreferences::Create<TfmUnicodePreferences>(form->Options());
  QWidget* const preferences_dialog = preferences.get();
  dialogs.emplace_back(std::move(preferences));
  for (const auto& dialog : dialogs) {
    dialog->show();
    QApplication::processEvents();
    if (dialog.get() == preferences_dialog) {
      // The page with the widest captions.
      static_cast<TfmPreferences*>(preferences_dialog)->SelectCategory("tsButtons");
      QApplication::processEvents();
    }
    const std::string title = dialog->windowTitle().toStdString();
    EXPECT_GE(dialog->width(), WindowTitleWidth(*dialog)) << GetParam() << " % " << title;
    const QStringList cut = CutCaptions(*dialog);
    EXPECT_TRUE(cut.isEmpty()) << GetParam() << " % " << title << ": " << cut.join("; ").toStdString();
    dialog->hide();
  }
}

// The dialogs the window opens from its buttons and menus show their whole titles (the desktop
// adds the program's name to each): the progress dialog, also once it reads "Aborting...", the
// find and replace dialogs of the script page, the save-template dialog and the Excel export.
TEST_P(WizardLayout, DialogsOfTheWindowShowTheirWholeTitles) {
  const TextScale scale(GetParam());
  auto form = TWizardForm::Create<TMyWizardForm>();
  form->Options().ConfirmExit = false;
  form->show();
  form->SetPageIndex(TWizardForm::kScriptPage);
  form->UpdateButtons();
  const auto check = [&](QWidget* dialog, const char* what) {
    ASSERT_NE(dialog, nullptr) << what;
    QApplication::processEvents();
    EXPECT_GE(dialog->width(), WindowTitleWidth(*dialog))
        << GetParam() << " % " << what << ": " << dialog->windowTitle().toStdString();
  };
  const struct {
    const char* what;
    QAction* opens;
  } modal[] = {
      {"find", form->ScriptPage().bbFind},
      {"replace", form->ScriptPage().bbReplace},
      {"save template", form->miSave},
  };
  for (const auto& c : modal) {
    ASSERT_TRUE(c.opens->isEnabled()) << c.what;
    AnswerModal([&](QWidget* dialog) {
      check(dialog, c.what);
      ClickButton(dialog, "Cancel");
    });
    c.opens->trigger();
    EXPECT_TRUE(ModalAnswered()) << c.what;
  }
  TfmExcelExport export_dialog(form.get());
  export_dialog.show();
  check(&export_dialog, "export");
  export_dialog.hide();

  TfmMultiThreadDialog* progress = form->ShowProgress(1);
  progress->show();
  check(progress, "progress");
  QTest::mouseClick(progress->buCancel, Qt::LeftButton);
  check(progress, "progress, cancelled");
  form->HideProgress();
}

INSTANTIATE_TEST_SUITE_P(TextScales, WizardLayout, ::testing::Values(100, 125));

TEST(WizardTemplateReplay, LogoStaysAtTheLeftWhileTheJobReplays) {
  PrivateSettings settings;
  auto form = TWizardForm::Create<TMyWizardForm>();
  form->Options().ConfirmExit = false;
  // A job whose servers do not answer: the replay stops with a message on the connection step.
  for (TConnectionPrefs* prefs : {&form->Options().Src().Prefs(), &form->Options().Trg().Prefs()}) {
    prefs->Remote = true;
    prefs->Host = "127.0.0.1";
    prefs->Port = "1";
    prefs->Login = "nobody";
    prefs->DBName = "shop";
  }
  const std::string file = settings.Dir().File("job.vkt");
  TConnectionPage& connection = form->ConnectionPage();
  form->Options().SaveTemplate(file, &form->DataCompare(),
                               &connection.SrcTunnelFrame->TunnelOptions(),
                               &connection.TrgTunnelFrame->TunnelOptions());
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  bool replaying = false;
  QRect logo;
  AnswerModal(
      [&](QWidget* box) {
        replaying = !form->pcWizard->isVisible();
        logo = form->paLeftSide->geometry();
        ClickButton(box, "OK");
      },
      30000);
  form->LoadTemplate(file);
  EXPECT_TRUE(ModalAnswered());
  EXPECT_TRUE(replaying);
  EXPECT_EQ(logo.x(), 0);
  EXPECT_EQ(logo.width(), 160);
  EXPECT_GT(form->imgLogo->height(), 200);
}


// The text grows while the window is open (the desktop's text size, a scheme's font): the window
// grows to show it whole, at the size the user gave it and wider; once the text is back to its
// size, so is the window, and the user's size is what the next start brings back.
TEST(WizardUserSize, AGrowthForLargerTextIsGivenBackWhenTheTextIsBack) {
  PrivateSettings settings;
  const auto text = [](QSize size) {
    return std::to_string(size.width()) + "x" + std::to_string(size.height());
  };
  QSize user_size;
  {
    auto form = TWizardForm::Create<TMyWizardForm>();
    form->Options().ConfirmExit = false;
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->resize(form->size() + QSize(30, 0));
    user_size = form->size();
    {
      const TextScale scale(150);
      ASSERT_TRUE(WaitFor([&] { return form->width() > user_size.width(); }))
          << "the larger text did not widen the window: " << text(form->size());
    }
    EXPECT_TRUE(WaitFor([&] { return form->size() == user_size; }))
        << text(form->size()) << " instead of " << text(user_size);
    form->close();
  }
  auto form = TWizardForm::Create<TMyWizardForm>();
  form->Options().ConfirmExit = false;
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  EXPECT_EQ(text(form->size()), text(user_size));
}

}  // namespace
}  // namespace dv::test
