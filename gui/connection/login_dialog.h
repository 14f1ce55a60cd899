// The login question of a database registration that asks for its login when it connects
// (LoginPrompt, metadata/model/login_hooks.h): the database's name, the user name proposed by
// the registration and an empty password, with OK and Cancel. OK connects with what was typed;
// Cancel (also Escape and the close box) ends the connect quietly, without an error box. What
// is typed goes to the database object being connected and nowhere else: the connection
// settings keep the registration's own password (empty unless the registration stores it).
//
// Calling order: InstallLoginQuestion once the application object exists (the wizard window
// does it when it is built) and RemoveLoginQuestion before that object goes.
//
// Threads: the dialog is a GUI-thread object. The hook may be called from any thread (the
// connects of Next run in one of their own): the question is asked on the GUI thread through
// AskOnGuiThread (gui/connection/connect_work.h) while the calling thread waits; a question
// dropped before it ran (the application is going) is answered with Cancel.
#pragma once

#include <QDialog>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace dv {

class TLoginDialog : public QDialog {
  Q_OBJECT

 public:
  TLoginDialog(QWidget* owner, const std::string& database, const std::string& login);

  std::string Login() const;
  std::string Password() const;

  QLabel* laDatabase;
  QLabel* laDatabaseName;
  QLabel* laUserName;
  QLineEdit* edUserName;
  QLabel* laPassword;
  QLineEdit* edPassword;
  QPushButton* buOK;
  QPushButton* buCancel;

 protected:
  void showEvent(QShowEvent* event) override;
};

// Shows the dialog modally over the active window; true with the typed login and password
// on OK, false on Cancel (login and password then as they were). GUI thread only.
bool AskLogin(const std::string& database, std::string& login, std::string& password);

// The login dialog hook that asks the user (see the opening comment), and its removal.
void InstallLoginQuestion();
void RemoveLoginQuestion();

}  // namespace dv
