// The connection page's registered-database buttons: a registration chosen in the chooser
// becomes the side's connection and tunnel settings, shown by its frames; a host choice and
// Cancel change nothing; in same-server mode the target keeps following the source.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <functional>
#include <memory>
#include <string>

#include "compare/options/connection_prefs.h"
#include "compare/options/job_options.h"
#include "gui/connection/connection_frames.h"
#include "gui/connection/registered_database_chooser.h"
#include "gui/connection/tunneling_frame.h"
#include "gui/preferences/wizard_options.h"
#include "gui/wizard/connection_page.h"
#include "gui/wizard/wizard_form.h"
#include "metadata/mysql/my_database.h"
#include "metadata/mysql/my_repository.h"
#include "metadata/product/product_constants.h"
#include "metadata/product/tunnel_options.h"
#include "tests/compare/test_job_options.h"
#include "tests/gui/support/gui_test_kit.h"

namespace dv::test {
namespace {

class RegisteredDatabaseChoice : public ::testing::Test {
 protected:
  // The registrations are saved before the window is created, so they are already stored when a
  // test opens the chooser. settings_ is a member and therefore in place before this body runs.
  RegisteredDatabaseChoice() {
    // The administration tool's registrations: one through an SSH tunnel, one direct.
    std::unique_ptr<TMetaRepository> repository = MyOrvAppConsts().CreateRepository();
    auto* tool = dynamic_cast<TMyRepository*>(repository.get());
    // An ASSERT macro cannot be used in a constructor, since it returns from the function on
    // failure.
    EXPECT_NE(tool, nullptr);
    TMyDatabase* prod = tool->Databases().Add();
    prod->SetAlias("prod");
    prod->SetHost("db.example");
    prod->SetPort("3307");
    prod->SetLogin("ann");
    prod->SetPassword("s3cret");
    prod->SetName("sales");
    prod->SSHHost = "gate.example";
    prod->SSHPort = 2222;
    prod->SSHLogin = "tunneller";
    prod->DBConnectionType = dbctSSH;
    // No SSH field and no connection type is set here, so this registration keeps the defaults;
    // the tests expect that to come out as ttNotUse.
    TMyDatabase* plain = tool->Databases().Add();
    plain->SetAlias("plain");
    plain->SetHost("other.example");
    plain->SetPort("3306");
    plain->SetLogin("bob");
    plain->SetName("stock");
    // The path is the repository key that Save() then writes under, so it has to be set first.
    tool->SetPath(MyOrvAppConsts().GetRepositoryKey());
    EXPECT_TRUE(tool->Save()) << tool->LastError();
    form_ = TWizardForm::Create<TMyWizardForm>();
    form_->show();
  }

  TConnectionPage& Page() { return form_->ConnectionPage(); }

  // Clicks the side's button and answers the chooser: the node with the text, then the button.
  void Choose(bool target, const QString& node, const QString& button) {
    // The answer is set up before the click because the chooser is modal: the code after click()
    // continues only once the dialog has closed. The lambda holds copies of the node text and the
    // button name.
    AnswerModal([node, button](QWidget* dialog) {
      auto* tree = dialog->findChild<QTreeWidget*>();
      ASSERT_NE(tree, nullptr);
      // Without MatchRecursive, findItems looks at top-level items only and would miss
      // registrations nested below another node. Exactly one hit is required, so the aliases and
      // host texts must stay distinct.
      const QList<QTreeWidgetItem*> found =
          tree->findItems(node, Qt::MatchExactly | Qt::MatchRecursive);
      ASSERT_EQ(found.size(), 1) << node.toStdString();
      tree->setCurrentItem(found.front());
      ClickButton(dialog, button);
    });
    (target ? Page().buTrgRefDB : Page().buSrcRefDB)->click();
    EXPECT_TRUE(ModalAnswered());
  }

  // Declared before form_, so it is destroyed after it: the window still has the private settings
  // while it closes.
  PrivateSettings settings_;
  std::unique_ptr<TMyWizardForm> form_;
};

TEST_F(RegisteredDatabaseChoice, TheButtonsAreThereButHidden) {
  for (QPushButton* button : {Page().buSrcRefDB, Page().buTrgRefDB}) {
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isVisible());
  }
}

TEST_F(RegisteredDatabaseChoice, AChosenRegistrationBecomesTheSidesSettings) {
  // Both sides run in one window. When the target's turn comes, the source has already been
  // through "prod" and ended on "plain".
  for (const bool target : {false, true}) {
    SCOPED_TRACE(target ? "target" : "source");
    TConnectionPrefs& prefs =
        target ? form_->Options().Trg().Prefs() : form_->Options().Src().Prefs();
    TMyConnectionFrame* frame = target ? Page().TrgConnectFrame : Page().SrcConnectFrame;
    TTunnelingFrame* tunnel = target ? Page().TrgTunnelFrame : Page().SrcTunnelFrame;
    QTabWidget* tabs = target ? Page().pcTargetConnect : Page().pcSourceConnect;
    Choose(target, "prod", "OK");
    EXPECT_TRUE(prefs.Remote);
    EXPECT_EQ(prefs.Host, "db.example");
    EXPECT_EQ(prefs.Port, "3307");
    EXPECT_EQ(prefs.Login, "ann");
    EXPECT_EQ(prefs.Password, "s3cret");
    EXPECT_EQ(prefs.DBName, "sales");
    // The frames show what was taken over.
    EXPECT_TRUE(frame->rbRemote->isChecked());
    EXPECT_EQ(frame->cbConnectionHost->currentText(), "db.example");
    EXPECT_EQ(frame->edLogin->text(), "ann");
    EXPECT_EQ(frame->beDatabase->text(), "sales");
    EXPECT_EQ(tunnel->TunnelOptions().GetTunnelType(), ttSSH);
    EXPECT_EQ(tunnel->TunnelOptions().GetSSHHostName(), "gate.example");
    EXPECT_EQ(tunnel->TunnelOptions().GetSSHPort(), 2222);
    EXPECT_EQ(tunnel->TunnelOptions().GetSSHUserName(), "tunneller");
    // The asterisk on the second tab's caption goes with a chosen tunnel: "Tunneling*" with ttSSH
    // here, plain "Tunneling" once the type is ttNotUse again.
    EXPECT_EQ(tabs->tabText(1), "Tunneling*");

    // A registration without a tunnel takes the side back to a direct connection.
    Choose(target, "plain", "OK");
    EXPECT_EQ(prefs.Host, "other.example");
    EXPECT_EQ(prefs.DBName, "stock");
    EXPECT_EQ(frame->beDatabase->text(), "stock");
    EXPECT_EQ(tunnel->TunnelOptions().GetTunnelType(), ttNotUse);
    EXPECT_EQ(tabs->tabText(1), "Tunneling");
  }
}

TEST_F(RegisteredDatabaseChoice, AHostChoiceOrCancelChangesNothing) {
  struct {
    const char* name;
    // The text of the tree node to select. A host node's text joins host and port, so "db.example"
    // and "3307" from the "prod" registration give "db.example:3307".
    const char* node;
    const char* button;
  } const cases[] = {
      {"host node with OK", "db.example:3307", "OK"},
      {"registration with Cancel", "prod", "Cancel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TConnectionPrefs& prefs = form_->Options().Src().Prefs();
    prefs.Remote = true;
    prefs.Host = "kept.example";
    prefs.DBName = "kept";
    // Writing to the prefs does not go through the frame, so it is loaded from them here; the
    // check of beDatabase below relies on it showing "kept" before the chooser opens.
    Page().SrcConnectFrame->LoadFromPrefs();
    Choose(false, c.node, c.button);
    EXPECT_EQ(prefs.Host, "kept.example");
    EXPECT_EQ(prefs.DBName, "kept");
    EXPECT_EQ(Page().SrcConnectFrame->beDatabase->text(), "kept");
    EXPECT_EQ(Page().SrcTunnelFrame->TunnelOptions().GetTunnelType(), ttNotUse);
  }
}

TEST_F(RegisteredDatabaseChoice, InSameServerModeTheTargetStaysLockedAfterAChoice) {
  // click() toggles the box, so the mode is confirmed before anything is chosen; the later checks
  // mean nothing without it.
  Page().cbBothConnect->click();
  ASSERT_TRUE(Page().cbBothConnect->isChecked());
  // The target's choice comes first and the source's second, because either one could refresh the
  // target's frame and enable its login box again. The lock is checked after each.
  Choose(true, "prod", "OK");
  // Only the database name stays the target's own.
  EXPECT_FALSE(Page().TrgConnectFrame->edLogin->isEnabled());
  EXPECT_TRUE(Page().TrgConnectFrame->beDatabase->isEnabled());
  Choose(false, "prod", "OK");
  EXPECT_EQ(form_->Options().Src().Prefs().Host, "db.example");
  EXPECT_FALSE(Page().TrgConnectFrame->edLogin->isEnabled());
}

}  // namespace
}  // namespace dv::test
