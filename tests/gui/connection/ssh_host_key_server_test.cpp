// The wizard's SSH tunnel to an sshd whose host key the program does not know: Next asks with
// the key's type and fingerprint, and each answer does what it says (accept once: connected,
// nothing stored; accept and remember: stored, the next connect asks nothing; cancel: no
// connection, a message that says why); a key that differs from the stored one is refused
// naming both fingerprints; a question from another thread is answered on the GUI thread.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "baseapp/ssh_forwarding.h"
#include "gui/connection/connection_frames.h"
#include "gui/connection/ssh_host_key_dialog.h"
#include "gui/connection/tunneling_frame.h"
#include "gui/wizard/connection_page.h"
#include "gui/wizard/wizard_form.h"
#include "metadata/product/tunnel_options.h"
#include "tests/compare/test_job_options.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/gui/support/gui_test_kit.h"
#include "tests/gui/support/server_prefs.h"
#include "tests/metadata/my_test_database.h"
#include "tests/ssh/ssh_test_support.h"
#include "tests/support/file_checks.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"

namespace dv::test {
namespace {

// XDG_CONFIG_HOME for one test (the program keeps its known SSH hosts below it).
class ConfigFolder {
 public:
  ConfigFolder() {
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) old_ = old;
    ::setenv("XDG_CONFIG_HOME", dir_.Path().c_str(), 1);
  }
  ~ConfigFolder() {
    if (old_)
      ::setenv("XDG_CONFIG_HOME", old_->c_str(), 1);
    else
      ::unsetenv("XDG_CONFIG_HOME");
  }
  ConfigFolder(const ConfigFolder&) = delete;
  ConfigFolder& operator=(const ConfigFolder&) = delete;
  std::string KnownHosts() const { return dir_.File("MyDelvora/ssh/known_hosts"); }

 private:
  TempDir dir_;
  std::optional<std::string> old_;
};

// Watches the modal dialogs while it lives (the GUI thread's event loops drive it): a host-key
// question is noted and answered with the button Answer names; any other box is noted with
// its texts and closed.
class DialogWatch {
 public:
  explicit DialogWatch(QString answer) : answer_(std::move(answer)) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Look(); });
    timer_.start();
  }

  struct Question {
    QString server, key_type, fingerprint;
    bool on_gui_thread = false;
  };
  std::vector<Question> questions;
  std::vector<QString> messages;  // every label and memo text of each other box, joined

 private:
  void Look() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal == last_) return;
    last_ = modal;
    if (auto* dialog = qobject_cast<TSshHostKeyDialog*>(modal)) {
      questions.push_back({dialog->laServer->text(), dialog->laKeyType->text(),
                           dialog->laFingerprint->text(),
                           dialog->thread() == QApplication::instance()->thread()});
      ClickButton(dialog, answer_);
      return;
    }
    QString text;
    for (QLabel* label : modal->findChildren<QLabel*>()) text += label->text() + "\n";
    for (QPlainTextEdit* memo : modal->findChildren<QPlainTextEdit*>())
      text += memo->toPlainText() + "\n";
    for (QTextEdit* memo : modal->findChildren<QTextEdit*>()) text += memo->toPlainText() + "\n";
    messages.push_back(text);
    if (auto* dialog = qobject_cast<QDialog*>(modal))
      dialog->reject();
    else
      modal->close();
  }

  QString answer_;
  QTimer timer_;
  QPointer<QWidget> last_;
};

std::string KeygenFingerprint(const std::string& key) {
  const std::string command = "echo '" + key + "' | ssh-keygen -l -E sha256 -f - 2>&1";
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  char buffer[1024];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  ::pclose(pipe);
  std::istringstream fields(output);
  std::string bits, fingerprint;
  fields >> bits >> fingerprint;
  return fingerprint;
}

// The SSH settings of a connection that always takes its tunnel.
class TunnelSettings : public TSSHSettingsFields {
 public:
  bool GetUseSSHTunnel() override { return true; }
  void SetUseSSHTunnel(bool) override {}
};

class SshHostKeyOnServer : public ::testing::Test {
 protected:
  SshHostKeyOnServer() : database_(UniqueName("hostkey")) {
    session_.Exec("CREATE DATABASE `" + database_ + "`");
    session_.Exec("CREATE TABLE `" + database_ + "`.items (id INT PRIMARY KEY)");
    SetSSHEngineLibrary(OwnSSHEngine());
  }
  ~SshHostKeyOnServer() override {
    session_.Exec("DROP DATABASE IF EXISTS `" + database_ + "`");
  }

  // A new wizard window whose source side goes through the test sshd, on the connection page.
  std::unique_ptr<TMyWizardForm> NewWizard() {
    auto form = TWizardForm::Create<TMyWizardForm>();
    form->Options().ConfirmExit = false;
    form->show();
    ServerPrefs(form->Options().Src().Prefs(), database_);
    ServerPrefs(form->Options().Trg().Prefs(), database_);
    // The server as the sshd sees it: taken directly, "localhost" would mean the local socket,
    // so the source reaches it only through the tunnel.
    form->Options().Src().Prefs().Host = "localhost";
    TConnectionPage& page = form->ConnectionPage();
    page.SrcConnectFrame->LoadFromPrefs();
    page.TrgConnectFrame->LoadFromPrefs();
    const SshServer& ssh = GetSshServer();
    TTunnelOptions& tunnel = page.SrcTunnelFrame->TunnelOptions();
    tunnel.SetTunnelType(ttSSH);
    tunnel.SetSSHHostName(ssh.host);
    tunnel.SetSSHPort(ssh.port);
    tunnel.SetSSHUserName(ssh.user);
    tunnel.SetSSHUseKeyFile(true);
    tunnel.SetSSHKeyFile(ssh.key);
    form->SetPageIndex(TWizardForm::kConnectPage);
    form->CheckConnectionInput();
    return form;
  }

  // Next on the connection page of a new wizard (a DialogWatch answers what it asks); whether
  // the wizard went on to the next page. The window goes afterwards, which ends its tunnel.
  bool ConnectThroughNext() {
    auto form = NewWizard();
    EXPECT_TRUE(form->buNext->isEnabled());
    QTest::mouseClick(form->buNext, Qt::LeftButton);
    const bool connected = form->PageIndex() == TWizardForm::kSetEqualPage;
    form->close();
    return connected;
  }

  PrivateSettings settings_;
  ConfigFolder config_;
  PlainSession session_;
  std::string database_;
};

TEST_F(SshHostKeyOnServer, EachAnswerToAnUnknownKeyDoesWhatItSays) {
  const SshServer& ssh = GetSshServer();
  const QString server = QString::fromStdString(ssh.host) + ":" + QString::number(ssh.port);
  const QString key_type = QString::fromStdString(ssh.host_key.substr(0, ssh.host_key.find(' ')));
  struct Case {
    const char* name;
    QString button;
    bool connects;
    bool stored;
  };
  const std::vector<Case> cases = {
      {"cancel", "Cancel", false, false},
      {"accept once", "Accept once", true, false},
      {"accept and remember", "Accept and remember", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(config_.KnownHosts());
    auto watch = std::make_unique<DialogWatch>(c.button);
    EXPECT_EQ(ConnectThroughNext(), c.connects);
    ASSERT_EQ(watch->questions.size(), 1u);
    EXPECT_EQ(watch->questions[0].server, server);
    EXPECT_EQ(watch->questions[0].key_type, key_type);
    EXPECT_EQ(watch->questions[0].fingerprint, QString::fromStdString(ssh.host_key_fingerprint));
    if (c.connects) {
      EXPECT_TRUE(watch->messages.empty()) << watch->messages.front().toStdString();
    } else {
      ASSERT_EQ(watch->messages.size(), 1u);
      const std::string message = watch->messages[0].toStdString();
      EXPECT_NE(message.find("was cancelled"), std::string::npos) << message;
      EXPECT_NE(message.find(ssh.host + ":" + std::to_string(ssh.port)), std::string::npos)
          << message;
    }
    if (c.stored)
      EXPECT_EQ(ReadFileBytes(config_.KnownHosts()), KnownHostsLine(ssh.host_key));
    else
      EXPECT_FALSE(std::filesystem::exists(config_.KnownHosts()));

    // The next connect asks again, unless the key was remembered.
    watch.reset();
    DialogWatch next("Cancel");
    EXPECT_EQ(ConnectThroughNext(), c.stored);
    EXPECT_EQ(next.questions.size(), c.stored ? 0u : 1u);
  }
}

TEST_F(SshHostKeyOnServer, AChangedKeyIsRefusedNamingBothFingerprints) {
  const SshServer& ssh = GetSshServer();
  std::filesystem::create_directories(std::filesystem::path(config_.KnownHosts()).parent_path());
  WriteFileBytes(config_.KnownHosts(), KnownHostsLine(ssh.other_host_key));
  const std::string old_fingerprint = KeygenFingerprint(ssh.other_host_key);
  ASSERT_EQ(old_fingerprint.rfind("SHA256:", 0), 0u) << old_fingerprint;

  DialogWatch watch("Accept and remember");
  EXPECT_FALSE(ConnectThroughNext());
  EXPECT_TRUE(watch.questions.empty());
  ASSERT_EQ(watch.messages.size(), 1u);
  const std::string message = watch.messages[0].toStdString();
  EXPECT_NE(message.find("CHANGED"), std::string::npos) << message;
  EXPECT_NE(message.find(ssh.host_key_fingerprint), std::string::npos) << message;
  EXPECT_NE(message.find(old_fingerprint), std::string::npos) << message;
  EXPECT_EQ(ReadFileBytes(config_.KnownHosts()), KnownHostsLine(ssh.other_host_key));
}

// A tunnel opened from a worker thread: the question is shown on the GUI thread, which keeps
// serving its events, and the answer reaches the worker.
TEST_F(SshHostKeyOnServer, AQuestionFromAnotherThreadIsAnsweredOnTheGuiThread) {
  const SshServer& ssh = GetSshServer();
  auto form = NewWizard();  // installs the question, as the program does
  DialogWatch watch("Accept once");
  TunnelSettings settings;
  settings.SSHHost = ssh.host;
  settings.SSHPort = ssh.port;
  settings.SSHLogin = ssh.user;
  settings.SSHUseKeyFile = true;
  settings.SSHKeyFile = ssh.key;
  std::atomic<bool> done{false};
  std::string error;
  std::thread worker([&] {
    try {
      SSHConnect(settings, "localhost", std::to_string(GetTestServer().port));
    } catch (const std::exception& e) {
      error = e.what();
    }
    done = true;
  });
  const bool finished = WaitFor([&] { return done.load(); }, 60000);
  worker.join();
  ASSERT_TRUE(finished);
  EXPECT_EQ(error, "");
  ASSERT_EQ(watch.questions.size(), 1u);
  EXPECT_TRUE(watch.questions[0].on_gui_thread);
  EXPECT_GT(settings.TunnelPort, 0);
  Fd fd(ConnectTcp(settings.TunnelPort));
  ASSERT_GE(fd.Get(), 0);
  EXPECT_NE(ReadServerVersion(fd.Get()).find("MariaDB"), std::string::npos);
  SSHDisconnect(settings.TunnelPort);
  EXPECT_FALSE(std::filesystem::exists(config_.KnownHosts()));
  form->close();
}

}  // namespace
}  // namespace dv::test
