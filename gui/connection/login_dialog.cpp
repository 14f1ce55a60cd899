/*
 * Asks for a user name and password in a modal form and offers that question to connecting code as
 * a hook. A connect calls the hook on its own thread; the call crosses to the GUI thread, runs the
 * form there and copies the typed texts into the caller's strings only when the form was accepted.
 * The hook's result tells the connect whether to go on. The caller is blocked all the while, which
 * is why its strings can be passed by reference across the threads.
 */
#include "gui/connection/login_dialog.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/connection/connect_work.h"
#include "gui/dialogs/message_dialogs.h"
#include "gui/lang_text.h"
#include "gui/qt_text.h"
#include "metadata/model/login_hooks.h"

namespace dv {

TLoginDialog::TLoginDialog(QWidget* owner, const std::string& database, const std::string& login)
    : QDialog(owner) {
  setObjectName("fmLogin");
  setWindowTitle(LangText("sLoginCaption", "Database Login"));
  setModal(true);

  laDatabase = new QLabel(LangText("sLoginDatabase", "Database:"), this);
  laDatabaseName = new QLabel(ToQ(database), this);
  laDatabaseName->setObjectName("laDatabaseName");
  laDatabaseName->setTextInteractionFlags(Qt::TextSelectableByMouse);
  laUserName = new QLabel(LangText("sLoginUserName", "&User Name:"), this);
  edUserName = new QLineEdit(ToQ(login), this);
  edUserName->setObjectName("edUserName");
  laUserName->setBuddy(edUserName);
  laPassword = new QLabel(LangText("sLoginPassword", "&Password:"), this);
  edPassword = new QLineEdit(this);
  edPassword->setObjectName("edPassword");
  edPassword->setEchoMode(QLineEdit::Password);
  laPassword->setBuddy(edPassword);

  buOK = new QPushButton(MessageButtonCaption(TMsgDlgBtn::mbOK), this);
  buOK->setObjectName("buOK");
  buOK->setDefault(true);
  buCancel = new QPushButton(MessageButtonCaption(TMsgDlgBtn::mbCancel), this);
  buCancel->setObjectName("buCancel");
  connect(buOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(buCancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* facts = new QFormLayout;
  facts->addRow(laDatabase, laDatabaseName);
  facts->addRow(laUserName, edUserName);
  facts->addRow(laPassword, edPassword);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(buOK);
  buttons->addWidget(buCancel);
  auto* root = new QVBoxLayout(this);
  root->addLayout(facts);
  root->addSpacing(6);
  root->addLayout(buttons);
  // No fixed size: the window's title (the program's name follows it) may widen it.
  root->addStretch(1);
  // The box is at least as wide as thirty letters n in the dialog's font, so the width follows the
  // font size.
  edUserName->setMinimumWidth(fontMetrics().horizontalAdvance(QString(30, QChar('n'))));
  // With a user name proposed, the password is what is left to type.
  (login.empty() ? edUserName : edPassword)->setFocus();
}

std::string TLoginDialog::Login() const {
  return ToStd(edUserName->text());
}

std::string TLoginDialog::Password() const {
  return ToStd(edPassword->text());
}

void TLoginDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The handler runs after the base class has processed the event, and again on each later show.
  // An unset handler tests false and is skipped.
  if (const TDialogShowHandler& handler = DialogShowHandler()) handler(this);
}

bool AskLogin(const std::string& database, std::string& login, std::string& password) {
  TLoginDialog dialog(QApplication::activeWindow(), database, login);
  if (dialog.exec() != QDialog::Accepted) return false;
  login = dialog.Login();
  password = dialog.Password();
  return true;
}

namespace {

// The hook: asked on the GUI thread whichever thread connects; a question dropped unanswered
// (at shutdown) cancels the connect.
bool AskLoginFromAnyThread(const std::string& database, std::string& login,
                           std::string& password) {
  // AskOnGuiThread uses qApp without a check, so a missing application object has to be caught
  // here; the connect then gets the same answer as for Cancel.
  if (QCoreApplication::instance() == nullptr) return false;
  bool confirmed = false;
  // The lambda has ended when this call returns, so confirmed can be read without a lock.
  AskOnGuiThread([&] { confirmed = AskLogin(database, login, password); });
  return confirmed;
}

}  // namespace

void InstallLoginQuestion() {
  SetLoginDialogHook(&AskLoginFromAnyThread);
}

void RemoveLoginQuestion() {
  SetLoginDialogHook({});
}

}  // namespace dv
