// Edit boxes of the wizard window and its dialogs whose text is longer than the box show the
// start of the text while they do not have the focus: the greyed address of the HTTP tunnel page
// (the sample address, not "s://<your web server>/orvproxy.php"), the Localization page's
// default folder, and an address the user typed and left with Tab. While the user types in a
// box, the cursor stays where the typing put it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <functional>
#include <memory>
#include <string>

#include "gui/connection/connect_http_frame.h"
#include "gui/connection/tunneling_frame.h"
#include "gui/preferences/preferences_dialog.h"
#include "gui/wizard/connection_page.h"
#include "gui/wizard/wizard_form.h"
#include "tests/compare/test_job_options.h"
#include "tests/gui/support/gui_test_kit.h"
#include "tests/gui/support/preferences_answer.h"

namespace dv::test {
namespace {

class EditBoxStart : public ::testing::Test {
 protected:
  EditBoxStart() {
    form_->Options().ConfirmExit = false;
    form_->show();
    form_->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(form_.get()));
  }

  // The source side's tunnelling sheet on the connection page, as the user opens it.
  TConnectHTTPFrame& ShowSourceTunnelSheet() {
    form_->SetPageIndex(TWizardForm::kConnectPage);
    TConnectionPage& page = form_->ConnectionPage();
    page.pcSourceConnect->setCurrentWidget(page.tsSrcTunnel);
    QApplication::processEvents();
    return *page.SrcTunnelFrame->frmHTTPTunneling;
  }

  PrivateSettings settings_;
  std::unique_ptr<TMyWizardForm> form_ = TWizardForm::Create<TMyWizardForm>();
};

TEST_F(EditBoxStart, BoxesSetByTheProgramShowTheStartOfTheirText) {
  struct Case {
    const char* name;
    // Shows the box as the user reaches it; its text and cursor as seen there.
    std::function<void(QString& text, int& cursor, bool& enabled)> open;
    bool enabled;
  };
  const Case cases[] = {
      {"the HTTP page's sample address, greyed while no tunnel is chosen",
       [this](QString& text, int& cursor, bool& enabled) {
         QLineEdit* url = ShowSourceTunnelSheet().cbURL->lineEdit();
         ASSERT_NE(url, nullptr);
         text = url->text();
         cursor = url->cursorPosition();
         enabled = url->isEnabled();
       },
       false},
      {"the Localization page's default directory",
       [this](QString& text, int& cursor, bool& enabled) {
         ChangePreferences(*form_, [&](TfmPreferences& dialog) {
           ASSERT_TRUE(dialog.SelectCategory("tsLocalization"));
           QApplication::processEvents();
           auto* folder = dialog.findChild<QLineEdit*>("edLangDefDir");
           ASSERT_NE(folder, nullptr);
           text = folder->text();
           cursor = folder->cursorPosition();
           enabled = folder->isEnabled();
         });
       },
       true},
  };
  for (const Case& c : cases) {
    QString text;
    int cursor = -1;
    bool enabled = !c.enabled;
    c.open(text, cursor, enabled);
    EXPECT_EQ(enabled, c.enabled) << c.name;
    EXPECT_FALSE(text.isEmpty()) << c.name;
    EXPECT_EQ(cursor, 0) << c.name << ": \"" << text.toStdString() << "\" is shown from "
                         << cursor;
  }
  EXPECT_EQ(ShowSourceTunnelSheet().cbURL->currentText().toStdString(),
            std::string(TConnectHTTPFrame::kSampleUrl));
}

TEST_F(EditBoxStart, AnAddressTypedAndLeftWithTabShowsItsStart) {
  TConnectHTTPFrame& http = ShowSourceTunnelSheet();
  TTunnelingFrame& tunnel = *form_->ConnectionPage().SrcTunnelFrame;
  QTest::mouseClick(tunnel.rbHTTPTunneling, Qt::LeftButton, {},
                    QPoint(6, tunnel.rbHTTPTunneling->height() / 2));
  QLineEdit* url = http.cbURL->lineEdit();
  ASSERT_TRUE(url->isEnabled());
  QTest::mouseClick(url, Qt::LeftButton);
  ASSERT_TRUE(url->hasFocus());
  const QString typed = "https://databases.example.org/tools/database-gateway/orvproxy.php";
  QTest::keyClick(url, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(url, typed);
  // While the user types, the cursor is where the typing left it.
  EXPECT_EQ(url->text().toStdString(), typed.toStdString());
  EXPECT_EQ(url->cursorPosition(), typed.size());

  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_TRUE(http.edHTTPSecret->hasFocus());
  EXPECT_EQ(url->cursorPosition(), 0);
  EXPECT_EQ(url->text().toStdString(), typed.toStdString());
}

}  // namespace
}  // namespace dv::test
