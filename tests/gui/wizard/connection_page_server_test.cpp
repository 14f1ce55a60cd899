// Next on the connection page against real failures: a closed port, an unknown host, a wrong
// password, an unknown database, a server stopped after a first connect, and the same through
// the SSH tunnel (sshd of the suite) and the HTTP tunnel (tunnel script of the suite). The error
// box names the side, the server and the way there, says what to check, and keeps the
// library's own text below. While Next waits for a server that does not answer, the window
// keeps serving its events: it repaints, shows a busy cursor and what it waits for, and the
// page's controls are disabled; a pass-phrase question asked on the way still reaches the user.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "baseapp/ssh_forwarding.h"
#include "compare/options/connection_prefs.h"
#include "compare/options/job_options.h"
#include "gui/connection/connection_frames.h"
#include "gui/connection/tunneling_frame.h"
#include "gui/controls/elided_label.h"
#include "gui/wizard/connection_page.h"
#include "gui/wizard/wizard_form.h"
#include "metadata/model/meta_server_objects.h"
#include "metadata/product/tunnel_options.h"
#include "tests/compare/test_job_options.h"
#include "tests/gui/support/gui_test_kit.h"
#include "tests/gui/support/server_prefs.h"
#include "tests/ssh/ssh_test_support.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/private_server.h"
#include "tests/support/silent_listener.h"
#include "tests/support/test_server.h"

namespace dv::test {
namespace {

// A loopback port nothing listens on: taken from the system, then let go.
int ClosedPort() {
  int port = 0;
  const int fd = ListenOnLoopback(port);
  ::close(fd);
  return port;
}

std::string Text(int number) {
  return std::to_string(number);
}

// A loopback listener that takes every connection and ends it before a word is said, with a
// reset (as a device on the way to an unreachable host may do) or a plain close: the client
// never hears a server's greeting. A reset comes a second after the connection was taken: one
// that came at once could reach the client before its connect completed (the system completes
// it at once, but the client may look later), which is another failure. Stops with the object.
class GreetingLessListener {
 public:
  explicit GreetingLessListener(bool reset) : reset_(reset) {
    fd_ = ListenOnLoopback(port_);
    if (fd_ < 0) throw std::runtime_error("cannot listen on 127.0.0.1");
    thread_ = std::thread([this] { Serve(); });
  }
  ~GreetingLessListener() {
    stop_.store(true);
    thread_.join();
    ::close(fd_);
  }
  GreetingLessListener(const GreetingLessListener&) = delete;
  GreetingLessListener& operator=(const GreetingLessListener&) = delete;

  int Port() const { return port_; }

 private:
  void Serve() {
    while (!stop_.load()) {
      pollfd waiting{fd_, POLLIN, 0};
      if (::poll(&waiting, 1, 50) <= 0) continue;
      const int connection = ::accept(fd_, nullptr, nullptr);
      if (connection < 0) continue;
      if (reset_) {
        pollfd said{connection, POLLIN, 0};
        ::poll(&said, 1, 1000);  // the client says nothing before the greeting
        const linger abort_at_close{1, 0};
        ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &abort_at_close, sizeof abort_at_close);
      }
      ::close(connection);
    }
  }

  bool reset_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Each part in message, in this order.
void ExpectInOrder(const std::string& message, const std::vector<std::string>& parts) {
  std::size_t at = 0;
  for (const std::string& part : parts) {
    const std::size_t found = message.find(part, at);
    EXPECT_NE(found, std::string::npos) << "missing \"" << part << "\" (in this order) in:\n"
                                        << message;
    if (found != std::string::npos) at = found + part.size();
  }
}

class ConnectionPageOnServer : public ::testing::Test {
 protected:
  ConnectionPageOnServer() {
    form_->Options().ConfirmExit = false;
    form_->show();
    // The SSH tunnels trust the suite's sshd.
    SetSSHEngineLibrary(OwnSSHEngine());
    SSHInitEngine(keys_.Path());
  }
  ~ConnectionPageOnServer() override { form_->close(); }

  TConnectionPage& Page() { return form_->ConnectionPage(); }
  TConnectionPrefs& Side(bool is_target) {
    return is_target ? form_->Options().Trg().Prefs() : form_->Options().Src().Prefs();
  }
  TTunnelOptions& Tunnel(bool is_target) {
    return (is_target ? Page().TrgTunnelFrame : Page().SrcTunnelFrame)->TunnelOptions();
  }

  // Both sides on the suite's server, as typed on the connection page.
  void EnterConnections(const TestServer& server = GetTestServer()) {
    ServerPrefs(Side(false), server.database, server);
    ServerPrefs(Side(true), server.database, server);
    ShowSettings();
    form_->SetPageIndex(TWizardForm::kConnectPage);
    form_->CheckConnectionInput();
  }
  void ShowSettings() {
    Page().SrcConnectFrame->LoadFromPrefs();
    Page().TrgConnectFrame->LoadFromPrefs();
  }
  void UseSsh(bool is_target, int ssh_port = GetSshServer().port) {
    TTunnelOptions& tunnel = Tunnel(is_target);
    tunnel.SetTunnelType(ttSSH);
    tunnel.SetSSHHostName(GetSshServer().host);
    tunnel.SetSSHPort(ssh_port);
    tunnel.SetSSHUserName(GetSshServer().user);
    tunnel.SetSSHUseKeyFile(true);
    tunnel.SetSSHKeyFile(GetSshServer().key);
  }
  void UseHttp(bool is_target, const std::string& url = GetTunnelUrl()) {
    Tunnel(is_target).SetTunnelType(ttHTTP);
    Tunnel(is_target).SetHTTPUrl(url);
  }

  // Presses Next; the text of the error box it opens ("" when none opened).
  std::string NextsError(int timeout_ms = 5000) {
    QString shown;
    AnswerModal(
        [&shown](QWidget* box) {
          if (auto* label = box->findChild<QLabel*>("ALabel")) shown = label->text();
          ClickButton(box, "OK");
        },
        timeout_ms);
    QTest::mouseClick(form_->buNext, Qt::LeftButton);
    return shown.toStdString();
  }

  // After a failed Next: still on the page, nothing left busy.
  void ExpectBackOnThePage() {
    EXPECT_EQ(form_->PageIndex(), TWizardForm::kConnectPage);
    EXPECT_FALSE(form_->Busy());
    EXPECT_TRUE(form_->buNext->isEnabled());
    EXPECT_TRUE(Page().pcSourceConnect->isEnabled());
    EXPECT_TRUE(Page().pcTargetConnect->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(Page().laConnecting->isVisible());
  }

  PrivateSettings settings_;
  TrustingKeyFolder keys_;
  std::unique_ptr<TMyWizardForm> form_ = TWizardForm::Create<TMyWizardForm>();
};

TEST_F(ConnectionPageOnServer, FailedConnectNamesSideServerAndWhatToCheck) {
  const TestServer& server = GetTestServer();
  const std::string port = Text(server.port);
  const std::string ssh = GetSshServer().host + ":" + Text(GetSshServer().port);
  const int closed = ClosedPort();
  const std::string url = GetTunnelUrl();
  const std::string missing_script = url.substr(0, url.rfind('/')) + "/no_such_script.php";
  const std::string closed_url = "http://127.0.0.1:" + Text(closed) + "/orvproxy.php";
  struct Case {
    const char* name;
    bool is_target;
    std::function<void(TConnectionPrefs&)> setup;
    std::vector<std::string> expected;  // in this order
  };
  const GreetingLessListener resetting(true);
  const GreetingLessListener closing(false);
  const std::vector<Case> cases = {
      {"connection reset before the server's first word",
       false,
       [&](TConnectionPrefs& prefs) { prefs.Port = Text(resetting.Port()); },
       {"Source database: cannot connect to 127.0.0.1:" + Text(resetting.Port()) + ".",
        "The host of 127.0.0.1:" + Text(resetting.Port()) +
            " could not be reached: the connection ended before the server ever answered.",
        "Error 2013: "}},
      {"connection closed before the server's first word",
       true,
       [&](TConnectionPrefs& prefs) { prefs.Port = Text(closing.Port()); },
       {"Target database: cannot connect to 127.0.0.1:" + Text(closing.Port()) + ".",
        "The host of 127.0.0.1:" + Text(closing.Port()) + " could not be reached",
        "Error 2013: "}},
      {"port closed",
       false,
       [&](TConnectionPrefs& prefs) { prefs.Port = Text(closed); },
       {"Source database: cannot connect to 127.0.0.1:" + Text(closed) + ".",
        "No server accepts connections at 127.0.0.1:" + Text(closed) +
            ": check that the MySQL server is running",
        "Error 2002: Can't connect to server on '127.0.0.1'"}},
      {"host unknown",
       true,
       [&](TConnectionPrefs& prefs) { prefs.Host = "no-such-host.invalid"; },
       {"Target database: cannot connect to no-such-host.invalid:" + port + ".",
        "The host name \"no-such-host.invalid\" is not known",
        "Error 2005: Unknown server host 'no-such-host.invalid'"}},
      {"wrong password",
       true,
       [&](TConnectionPrefs& prefs) { prefs.Password = "not the password"; },
       {"Target database: cannot connect to 127.0.0.1:" + port + ".",
        "refused the login \"" + server.user + "\": check the login and the password",
        "Error 1045: Access denied for user"}},
      {"unknown database",
       false,
       [&](TConnectionPrefs& prefs) { prefs.DBName = "no_such_database_here"; },
       {"Source database: cannot connect to 127.0.0.1:" + port + ".",
        "has no database \"no_such_database_here\": check the database name",
        "Error 1049: Unknown database 'no_such_database_here'"}},
      {"SSH server port closed",
       false,
       [&](TConnectionPrefs& prefs) {
         prefs.Host = "localhost";
         UseSsh(false, closed);
       },
       {"Source database: cannot connect to localhost:" + port + " through the SSH server " +
            GetSshServer().host + ":" + Text(closed) + ".",
        "No SSH server accepts connections at " + GetSshServer().host + ":" + Text(closed),
        "Connection refused"}},
      {"MySQL port closed behind the SSH server",
       true,
       [&](TConnectionPrefs& prefs) {
         prefs.Host = "localhost";
         prefs.Port = Text(closed);
         UseSsh(true);
       },
       {"Target database: cannot connect to localhost:" + Text(closed) +
            " through the SSH server " + ssh + ".",
        "The SSH server " + ssh + " could not reach the MySQL server at localhost:" + Text(closed),
        "Error 2013: Lost connection"}},
      {"SSH login refused",
       false,
       [&](TConnectionPrefs& prefs) {
         prefs.Host = "localhost";
         UseSsh(false);
         Tunnel(false).SetSSHUserName("no_such_ssh_user");
       },
       {"through the SSH server " + ssh + ".",
        "The SSH server " + ssh + " refused the login \"no_such_ssh_user\"",
        "refused the private key"}},
      {"web server port closed",
       true,
       [&](TConnectionPrefs&) { UseHttp(true, closed_url); },
       {"Target database: cannot connect to 127.0.0.1:" + port + " through the HTTP tunnel " +
            closed_url + ".",
        "No web server accepts connections for the tunnel URL " + closed_url,
        "http: Failed to connect to 127.0.0.1 port " + Text(closed)}},
      {"no tunnel script at the URL",
       false,
       [&](TConnectionPrefs&) { UseHttp(false, missing_script); },
       {"The web server has no tunnel script at " + missing_script, "http: 404"}},
      {"server not allowed by the tunnel script",
       false,
       [&](TConnectionPrefs& prefs) {
         prefs.Port = Text(closed);
         UseHttp(false);
       },
       {"The tunnel script at " + url + " refused the request",
        "lists the server 127.0.0.1:" + Text(closed) + " in ORV_ALLOWED_SERVERS",
        "http: not allowed"}},
      {"wrong password behind the tunnel script",
       true,
       [&](TConnectionPrefs& prefs) {
         prefs.Password = "not the password";
         UseHttp(true);
       },
       {"Target database: cannot connect to 127.0.0.1:" + port + " through the HTTP tunnel",
        "refused the login \"" + server.user + "\"", "from the web server's machine",
        "http: Access denied for user"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EnterConnections();
    for (const bool is_target : {false, true}) Tunnel(is_target).SetTunnelType(ttNotUse);
    c.setup(Side(c.is_target));
    ShowSettings();
    const std::string message = NextsError(15000);
    EXPECT_TRUE(ModalAnswered());
    ExpectInOrder(message, c.expected);
    ExpectBackOnThePage();
  }
}

// The database button of a side whose server cannot be reached says so the same way, and the
// window takes input again afterwards.
TEST_F(ConnectionPageOnServer, DatabaseButtonOfAnUnreachableServerSaysWhatToCheck) {
  const int closed = ClosedPort();
  EnterConnections();
  Side(true).Port = Text(closed);
  ShowSettings();
  QString shown;
  AnswerModal([&shown](QWidget* box) {
    if (auto* label = box->findChild<QLabel*>("ALabel")) shown = label->text();
    ClickButton(box, "OK");
  });
  QTest::mouseClick(Page().TrgConnectFrame->beDatabaseButton, Qt::LeftButton);
  EXPECT_TRUE(ModalAnswered());
  ExpectInOrder(shown.toStdString(),
                {"Target database: cannot connect to 127.0.0.1:" + Text(closed) + ".",
                 "No server accepts connections at 127.0.0.1:" + Text(closed), "Error 2002: "});
  EXPECT_TRUE(form_->isEnabled());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// A server that was connected, then stopped: Next again says that no server answers there.
TEST_F(ConnectionPageOnServer, ServerStoppedAfterAConnectIsToldOnTheNextConnect) {
  PrivateServer server;
  EnterConnections(server.Facts());
  QTest::mouseClick(form_->buNext, Qt::LeftButton);
  ASSERT_EQ(form_->PageIndex(), TWizardForm::kSetEqualPage);
  QTest::mouseClick(form_->buBack, Qt::LeftButton);
  ASSERT_EQ(form_->PageIndex(), TWizardForm::kConnectPage);
  server.Shut();
  const std::string where = "127.0.0.1:" + Text(server.Facts().port);
  const std::string message = NextsError(15000);
  ExpectInOrder(message, {"Source database: cannot connect to " + where + ".",
                          "No server accepts connections at " + where, "Error 2002: "});
  ExpectBackOnThePage();
}

// The source server takes the connection and never answers. While Next waits for it (the
// connect timeout, 3 s), a timer of the window keeps firing and the window repaints; the cursor
// is busy, the page says what it waits for, and neither Next nor the page's controls take
// input. Then the failure is told and everything is as before.
TEST_F(ConnectionPageOnServer, NextWaitingForASilentServerKeepsTheWindowAliveAndShowsWhy) {
  SilentListener silent;
  EnterConnections();
  Side(false).Port = Text(silent.Port());
  Side(false).ConnTimeout = 3;
  ShowSettings();

  struct Seen {
    int ticks = 0;
    int paints = 0;
    bool busy_cursor = true;
    bool input_taken = false;
    QString status;
  } seen;
  // Paints of the window while the status shows.
  struct PaintCounter : QObject {
    std::function<void()> on_paint;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) on_paint();
      return false;
    }
  } counter;
  TConnectionPage& page = Page();
  counter.on_paint = [&] {
    if (page.laConnecting->isVisible()) ++seen.paints;
  };
  page.laConnecting->installEventFilter(&counter);
  QTimer timer;
  timer.setInterval(50);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (!page.laConnecting->isVisible() || QApplication::activeModalWidget()) return;
    ++seen.ticks;
    const QCursor* cursor = QApplication::overrideCursor();
    seen.busy_cursor = seen.busy_cursor && cursor && cursor->shape() == Qt::WaitCursor;
    seen.input_taken = seen.input_taken || form_->buNext->isEnabled() ||
                       page.pcSourceConnect->isEnabled() || page.cbBothConnect->isEnabled();
    seen.status = page.laConnecting->text();
    page.laConnecting->update();
  });
  timer.start();
  const std::string message = NextsError(20000);
  timer.stop();
  page.laConnecting->removeEventFilter(&counter);

  const std::string where = "127.0.0.1:" + Text(silent.Port());
  // 3 s of waiting at 50 ms: far more than 10 ticks even on a slow machine.
  EXPECT_GE(seen.ticks, 10);
  EXPECT_GE(seen.paints, 5);
  EXPECT_TRUE(seen.busy_cursor);
  EXPECT_FALSE(seen.input_taken);
  EXPECT_EQ(seen.status.toStdString(), "Source database: connecting to " + where + " ...");
  ExpectInOrder(message, {"Source database: cannot connect to " + where + ".",
                          "The server at " + where + " did not answer in time",
                          "The server did not answer within 3 s"});
  ExpectBackOnThePage();
}

// The source server takes the connection and never answers. Cancel beside the status ends the
// wait: no failure is told (the connect timeout is not waited out), the page is usable again,
// and the source is not connected; a second Next then connects once the port is right.
TEST_F(ConnectionPageOnServer, CancelEndsTheWaitForASilentServer) {
  SilentListener silent;
  EnterConnections();
  const std::string good_port = Side(false).Port;
  Side(false).Port = Text(silent.Port());
  Side(false).ConnTimeout = 5;
  ShowSettings();
  TConnectionPage& page = Page();
  EXPECT_FALSE(page.buCancelConnect->isVisible());

  // Presses Cancel once the connect waits; any box that opens meanwhile is told and closed.
  bool clicked = false;
  QString box;
  QTimer timer;
  timer.setInterval(50);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      if (auto* label = modal->findChild<QLabel*>("ALabel")) box += label->text();
      ClickButton(modal, "OK");
      return;
    }
    if (clicked || !page.laConnecting->isVisible() || !page.buCancelConnect->isVisible() ||
        !page.buCancelConnect->isEnabled())
      return;
    clicked = true;
    QTest::mouseClick(page.buCancelConnect, Qt::LeftButton);
    EXPECT_FALSE(page.buCancelConnect->isEnabled());
  });
  timer.start();
  QTest::mouseClick(form_->buNext, Qt::LeftButton);

  EXPECT_TRUE(clicked) << "no Cancel while the connect waited";
  EXPECT_EQ(box.toStdString(), "") << "the cancelled connect was told as a failure";
  ExpectBackOnThePage();
  EXPECT_FALSE(page.buCancelConnect->isVisible());
  TMetaDatabase* source = form_->Options().Src().Database();
  ASSERT_NE(source, nullptr);
  EXPECT_FALSE(source->GetConnected());

  // The page works as before: with the right port, Next connects.
  Side(false).Port = good_port;
  ShowSettings();
  form_->CheckConnectionInput();
  clicked = true;
  QTest::mouseClick(form_->buNext, Qt::LeftButton);
  timer.stop();
  EXPECT_EQ(box.toStdString(), "");
  EXPECT_EQ(form_->PageIndex(), TWizardForm::kSetEqualPage);
  EXPECT_TRUE(source->GetConnected());
}

// Next through the HTTP tunnel (the suite's tunnel script) at the window's default size and at
// a wider size the user gave it: the note of what Next waits for names the tunnel's whole
// address, and the window keeps its size while it connects and afterwards (the note takes the
// room it has, its tip holds its whole text); the next start brings back the user's size.
TEST_F(ConnectionPageOnServer, NextThroughTheHttpTunnelKeepsTheWindowsSize) {
  EnterConnections();
  UseHttp(false);
  UseHttp(true);
  // The widths the window had and the notes shown while Next worked.
  struct Watcher : QObject {
    QLabel* note = nullptr;
    int widest = 0;
    std::vector<std::string> notes;
    std::vector<std::string> tips;
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() == QEvent::Resize && watched != note)
        widest = std::max(widest, static_cast<QWidget*>(watched)->width());
      if (watched == note && (event->type() == QEvent::Show || event->type() == QEvent::Paint)) {
        notes.push_back(note->text().toStdString());
        tips.push_back(note->toolTip().toStdString());
      }
      return false;
    }
  };
  const std::string url = GetTunnelUrl();
  const auto text = [](QSize size) {
    return std::to_string(size.width()) + "x" + std::to_string(size.height());
  };
  struct Case {
    const char* name;
    QSize wider;
  };
  const Case cases[] = {{"default size", {0, 0}}, {"a wider size", {150, 40}}};
  const QSize default_size = form_->size();
  QSize user_size;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (form_->PageIndex() != TWizardForm::kConnectPage)
      QTest::mouseClick(form_->buBack, Qt::LeftButton);
    ASSERT_EQ(form_->PageIndex(), TWizardForm::kConnectPage);
    form_->resize(default_size + c.wider);
    QApplication::processEvents();
    user_size = form_->size();
    Watcher watcher;
    watcher.note = Page().laConnecting;
    watcher.widest = user_size.width();
    form_->installEventFilter(&watcher);
    Page().laConnecting->installEventFilter(&watcher);
    QTest::mouseClick(form_->buNext, Qt::LeftButton);
    QApplication::processEvents();
    form_->removeEventFilter(&watcher);
    Page().laConnecting->removeEventFilter(&watcher);

    EXPECT_EQ(form_->PageIndex(), TWizardForm::kSetEqualPage);
    EXPECT_EQ(text(form_->size()), text(user_size));
    EXPECT_EQ(watcher.widest, user_size.width());
    ASSERT_FALSE(watcher.notes.empty());
    EXPECT_NE(watcher.notes.front().find(url), std::string::npos) << watcher.notes.front();
    EXPECT_EQ(watcher.tips, watcher.notes);
  }

  // The user's size at the next start.
  form_->close();
  form_.reset();
  form_ = TWizardForm::Create<TMyWizardForm>();
  form_->Options().ConfirmExit = false;
  form_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
  EXPECT_EQ(text(form_->size()), text(user_size));
}

// The key of the source's SSH tunnel needs a pass phrase: Next asks for it (the connect runs in
// a thread of its own, the question on the window's thread) and connects with the answer.
TEST_F(ConnectionPageOnServer, PassPhraseQuestionOfAConnectReachesTheUser) {
  EnterConnections();
  Side(false).Host = "localhost";
  UseSsh(false);
  Tunnel(false).SetSSHKeyFile(GetSshServer().key_pass);
  ShowSettings();
  QString prompt;
  AnswerModal([&prompt](QWidget* box) {
    if (auto* label = box->findChild<QLabel*>()) prompt = label->text();
    // The normal cursor while the question shows.
    const QCursor* cursor = QApplication::overrideCursor();
    EXPECT_TRUE(cursor && cursor->shape() == Qt::ArrowCursor);
    box->findChild<QLineEdit*>("Edit")->setText(QString::fromStdString(GetSshServer().passphrase));
    ClickButton(box, "OK");
  });
  QTest::mouseClick(form_->buNext, Qt::LeftButton);
  EXPECT_TRUE(ModalAnswered());
  EXPECT_TRUE(prompt.startsWith("Source database: ")) << prompt.toStdString();
  EXPECT_EQ(form_->PageIndex(), TWizardForm::kSetEqualPage);
  EXPECT_TRUE(form_->Options().Src().Database()->Connected());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
}  // namespace dv::test
