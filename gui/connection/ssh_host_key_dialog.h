// The question the desktop program asks when an SSH tunnel reaches a server whose host key is
// not known yet (the SSH forwarding engine's host-key hook, platform/ssh_forward_engine.h): the
// server, the key's type and SHA-256 fingerprint, and where a remembered key is kept, with the
// answers "Accept once" (this connection only, nothing is stored), "Accept and remember" (the
// engine stores the key in the known-hosts file) and "Cancel" (the connection fails; also
// Escape and the close box). Cancel is the default button, so that Enter alone never trusts a
// key.
//
// Calling order: InstallSshHostKeyQuestion once the application object exists (the wizard
// window does it when it is built) and RemoveSshHostKeyQuestion before that object goes.
//
// Threads: the dialog is a GUI-thread object. The hook may be called from any thread (the
// thread that opens the tunnel; the connects of Next run in one of their own): the question is
// asked on the GUI thread through AskOnGuiThread (gui/connection/connect_work.h) and the calling
// thread blocks until the user has answered; a question dropped before it ran (the application
// is going) is answered with Cancel. The asking thread holds the SSH session table's lock
// (baseapp/ssh_forwarding.h) while it waits, so the GUI thread must open and close no tunnel
// meanwhile: the window takes no input while a connect runs.
#pragma once

#include <QDialog>

#include "platform/ssh_forward_engine.h"

class QLabel;
class QPushButton;

namespace dv {

class TSshHostKeyDialog : public QDialog {
  Q_OBJECT

 public:
  TSshHostKeyDialog(QWidget* owner, const TSshHostKeyQuestion& question);

  // Cancel until a button chose otherwise.
  TSshHostKeyAnswer Answer() const { return answer_; }

  QLabel* laMessage;
  QLabel* laServer;
  QLabel* laKeyType;
  QLabel* laFingerprint;
  QLabel* laKnownHosts;
  QLabel* laNote;
  QPushButton* buAcceptOnce;
  QPushButton* buAcceptAndRemember;
  QPushButton* buCancel;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Choose(TSshHostKeyAnswer answer);

  TSshHostKeyAnswer answer_ = TSshHostKeyAnswer::Refuse;
};

// Shows the dialog modally over the active window and returns the answer. GUI thread only.
TSshHostKeyAnswer AskSshHostKey(const TSshHostKeyQuestion& question);

// The engine's host-key hook that asks the user (see the opening comment), and its removal.
void InstallSshHostKeyQuestion();
void RemoveSshHostKeyQuestion();

}  // namespace dv
