// The wizard window without a server: closing with and without the exit question, help topics
// by page, the first argument, the pass-phrase questions of the connection page and the mark
// of its Tunneling tabs.
#include "gui/wizard/wizard_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "compare/options/job_options.h"
#include "gui/connection/tunneling_frame.h"
#include "gui/dialogs/file_choosers.h"
#include "gui/dialogs/help_topics.h"
#include "gui/wizard/connection_page.h"
#include "metadata/product/tunnel_options.h"
#include "tests/compare/test_job_options.h"
#include "tests/gui/support/file_answer.h"
#include "tests/gui/support/gui_test_kit.h"

namespace dv::test {
namespace {

class RecordingHelp : public IHelpService {
 public:
  void OpenTopic(const QString& address) override { addresses.push_back(address); }
  std::vector<QString> addresses;
};

class WizardWindow : public ::testing::Test {
 protected:
  PrivateSettings settings_;
  std::unique_ptr<TMyWizardForm> form_ = TWizardForm::Create<TMyWizardForm>();
};

TEST_F(WizardWindow, ClosingAsksWhenConfirmExitIsSetAndKeepsTheAnswer) {
  form_->Options().ConfirmExit = true;
  form_->show();
  // No: the window stays.
  AnswerModal([](QWidget* box) { ClickButton(box, "No"); });
  EXPECT_FALSE(form_->close());
  EXPECT_TRUE(ModalAnswered());
  EXPECT_TRUE(form_->isVisible());
  EXPECT_TRUE(form_->Options().ConfirmExit);

  // Yes with "Quit without questions": the window closes and the next run asks nothing.
  AnswerModal([](QWidget* box) {
    auto* check = box->findChild<QCheckBox*>("chBox");
    ASSERT_NE(check, nullptr);
    check->setChecked(true);
    ClickButton(box, "Yes");
  });
  EXPECT_TRUE(form_->close());
  EXPECT_TRUE(ModalAnswered());
  EXPECT_FALSE(form_->Options().ConfirmExit);
  form_.reset();
  auto again = TWizardForm::Create<TMyWizardForm>();
  EXPECT_FALSE(again->Options().ConfirmExit);
  again->show();
  EXPECT_TRUE(again->close());
}

// The topic of the page, in the product's help file next to the program (wherever the program
// was started from).
TEST_F(WizardWindow, HelpOpensTheTopicOfThePage) {
  RecordingHelp help;
  SetHelpService(&help);
  form_->show();
  const QString help_file = QDir(QCoreApplication::applicationDirPath()).filePath("MyDelvoh.chm");
  struct {
    int page;
    int topic;
  } const cases[] = {{TWizardForm::kWelcomePage, 2110},
                     {TWizardForm::kSetEqualPage, 2130},
                     {TWizardForm::kSynchronizePage, 2170}};
  for (const auto& c : cases) {
    form_->SetPageIndex(c.page);
    help.addresses.clear();
    QTest::keyClick(form_->buNext, Qt::Key_F1);
    ASSERT_EQ(help.addresses.size(), 1u) << c.page;
    EXPECT_EQ(help.addresses[0], help_file + QString("::/hs%1.htm").arg(c.topic)) << c.page;
  }
  SetHelpService(nullptr);
  form_->Options().ConfirmExit = false;
}

TEST_F(WizardWindow, FirstArgumentThatIsNoTemplateLeavesTheWelcomePage) {
  QTemporaryDir dir;
  for (const std::string& argument :
       std::vector<std::string>{"-L", "/Automation", dir.filePath("missing.vkt").toStdString()}) {
    auto form = TWizardForm::Create<TMyWizardForm>();
    form->Options().ConfirmExit = false;
    form->SetStartTemplate(argument);
    form->show();
    // The first show hands the argument on in a queued call, which the wait's first pass of the
    // event loop runs; the wait proves that nothing follows it, so it may stay short.
    QTest::qWait(50);
    EXPECT_EQ(form->PageIndex(), TWizardForm::kWelcomePage) << argument;
    EXPECT_TRUE(form->pcWizard->isVisible()) << argument;
  }
  form_->Options().ConfirmExit = false;
}

TEST_F(WizardWindow, TemplateOfAnotherProductNamedOnTheCommandLineIsReported) {
  QTemporaryDir dir;
  const std::string file = dir.filePath("other.vkt").toStdString();
  std::ofstream(file) << "[#General#]\nProduct=SomeOtherProduct\n";
  form_->Options().ConfirmExit = false;
  form_->SetStartTemplate(file);
  QString shown;
  AnswerModal([&shown](QWidget* box) {
    if (auto* label = box->findChild<QLabel*>("ALabel")) shown = label->text();
    ClickButton(box, "OK");
  });
  form_->show();
  EXPECT_TRUE(WaitFor([] { return ModalAnswered(); }));
  EXPECT_TRUE(shown.contains("It's not a template for")) << shown.toStdString();
  EXPECT_EQ(form_->PageIndex(), TWizardForm::kWelcomePage);
}

TEST_F(WizardWindow, PassPhraseIsAskedOncePerKeyFile) {
  form_->Options().ConfirmExit = false;
  TConnectionPage& page = form_->ConnectionPage();
  struct {
    const char* target_key;
    int questions;
  } const cases[] = {{"/keys/one", 1}, {"/KEYS/ONE", 1}, {"/keys/two", 2}};
  for (const auto& c : cases) {
    page.SrcTunnelFrame->TunnelOptions().SetSSHKeyFile("/keys/one");
    page.TrgTunnelFrame->TunnelOptions().SetSSHKeyFile(c.target_key);
    page.Connecting = true;
    int asked = 0;
    auto answer = [&asked](const char* text) {
      return [&asked, text](QWidget* box) {
        ++asked;
        box->findChild<QLineEdit*>("Edit")->setText(text);
        ClickButton(box, "OK");
      };
    };
    std::string source_phrase;
    std::string target_phrase;
    AnswerModal(answer("first"));
    page.AskKeyPassphrase(form_->Options().Src().Database(), source_phrase);
    if (c.questions == 2) AnswerModal(answer("second"));
    page.AskKeyPassphrase(form_->Options().Trg().Database(), target_phrase);
    EXPECT_EQ(asked, c.questions) << c.target_key;
    EXPECT_EQ(source_phrase, "first");
    EXPECT_EQ(target_phrase, c.questions == 2 ? "second" : "first") << c.target_key;

    // Connections made later (the comparison's own) get the stored phrases without a question.
    page.Connecting = false;
    std::string later;
    page.AskKeyPassphrase(form_->Options().Trg().Database(), later);
    EXPECT_EQ(later, target_phrase);
    EXPECT_EQ(asked, c.questions);
  }
}

// The "*" on a Tunneling tab marks a side that connects through a tunnel, and the tab's tip
// says which tunnel: the mark follows the tunnel the user clicks, and a template without
// tunnels, loaded through Tools > Load template, takes the marks away with the tunnels (its
// connect then fails: nothing answers on port 1).
TEST_F(WizardWindow, ATunnelingTabIsMarkedExactlyWhileItsSideUsesATunnel) {
  form_->Options().ConfirmExit = false;
  form_->show();
  QTest::mouseClick(form_->buNext, Qt::LeftButton);
  ASSERT_EQ(form_->PageIndex(), TWizardForm::kConnectPage);
  TConnectionPage& page = form_->ConnectionPage();
  struct Side {
    QTabWidget* tabs;
    TTunnelingFrame* frame;
  };
  const Side source{page.pcSourceConnect, page.SrcTunnelFrame};
  const Side target{page.pcTargetConnect, page.TrgTunnelFrame};
  const auto shown = [](const Side& side) {
    return side.tabs->tabText(1).toStdString() + " | " + side.tabs->tabToolTip(1).toStdString();
  };
  const std::string direct = "Tunneling | ";
  const std::string http =
      "Tunneling* | *: this database is reached through the HTTP tunnel script";
  const std::string ssh = "Tunneling* | *: this database is reached through an SSH tunnel";
  const struct {
    const Side& side;
    QRadioButton* TTunnelingFrame::*choice;
    std::string source_tab, target_tab;
  } clicks[] = {
      {source, &TTunnelingFrame::rbHTTPTunneling, http, direct},
      {target, &TTunnelingFrame::rbSSHTunneling, http, ssh},
      {source, &TTunnelingFrame::rbDirectConnection, direct, ssh},
      {source, &TTunnelingFrame::rbSSHTunneling, ssh, ssh},
      {target, &TTunnelingFrame::rbHTTPTunneling, ssh, http},
  };
  for (const auto& c : clicks) {
    c.side.tabs->setCurrentIndex(1);
    QRadioButton* button = c.side.frame->*c.choice;
    SCOPED_TRACE(button->text().toStdString());
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
    ASSERT_TRUE(button->isChecked());
    EXPECT_EQ(shown(source), c.source_tab);
    EXPECT_EQ(shown(target), c.target_tab);
  }

  QTemporaryDir dir;
  const QString file = dir.filePath("direct.vkt");
  std::ofstream(file.toStdString())
      << "[#General#]\nProduct=MyDelvora\nVersion=2\n"
         "[#SourceDB#]\nHost=127.0.0.1\nPort=1\nRemote=1\nDBName=a\nTunnelType=ttNotUse\n"
         "[#TargetDB#]\nHost=127.0.0.1\nPort=1\nRemote=1\nDBName=b\nTunnelType=ttNotUse\n";
  TFileAnswer chooser(file);
  std::vector<QString> boxes;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&boxes] { CloseActiveModal(boxes); });
  closer.start(20);
  form_->miLoad->trigger();
  closer.stop();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].startsWith("Source database: cannot connect to 127.0.0.1:1"))
      << boxes[0].toStdString();
  EXPECT_EQ(page.SrcTunnelFrame->TunnelOptions().GetTunnelType(), ttNotUse);
  EXPECT_EQ(page.TrgTunnelFrame->TunnelOptions().GetTunnelType(), ttNotUse);
  EXPECT_EQ(shown(source), direct);
  EXPECT_EQ(shown(target), direct);
}

}  // namespace
}  // namespace dv::test
