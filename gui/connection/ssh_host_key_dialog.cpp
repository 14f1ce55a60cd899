/*
 * Puts the question about an unknown SSH host key to the user and carries the answer back to the
 * thread that is opening the tunnel. The installed hook hands the question to the GUI thread,
 * where a modal dialog is run; a button click stores the answer and ends the dialog, and the
 * answer is read once exec has returned. Refusal is the starting value in the dialog as well as in
 * the hook, so when no button is pressed or the question never runs, the key is refused.
 */
#include "gui/connection/ssh_host_key_dialog.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "gui/connection/connect_work.h"
#include "gui/dialogs/message_dialogs.h"
#include "gui/lang_text.h"
#include "gui/qt_text.h"

namespace dv {

TSshHostKeyDialog::TSshHostKeyDialog(QWidget* owner, const TSshHostKeyQuestion& question)
    : QDialog(owner) {
  setObjectName("fmSshHostKey");
  setWindowTitle(LangText("sSSHHostKeyCaption", "Unknown SSH server"));
  setModal(true);

  auto* icon = new QLabel(this);
  icon->setPixmap(QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
  icon->setAlignment(Qt::AlignTop);
  laMessage = new QLabel(LangText("sSSHHostKeyUnknown",
                                  "The host key of this SSH server is not known yet. The "
                                  "connection goes on only when you accept the key."),
                         this);
  laMessage->setWordWrap(true);

  const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // Makes a label whose text can be marked and copied, so the fingerprint can be compared outside
  // the dialog. The font is captured by reference, which holds because the lambda is used only
  // inside this constructor.
  auto selectable = [this, &fixed](const QString& text) {
    auto* label = new QLabel(text, this);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setFont(fixed);
    return label;
  };
  // Host gate and port 22 are shown as gate:22.
  laServer = selectable(ToQ(question.Host) + ":" + QString::number(question.Port));
  laKeyType = selectable(ToQ(question.KeyType));
  laFingerprint = selectable(ToQ(question.Fingerprint));
  laKnownHosts = new QLabel(ToQ(question.KnownHostsFile), this);
  laKnownHosts->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  auto* facts = new QFormLayout;
  facts->addRow(LangText("sSSHHostKeyServer", "Server:"), laServer);
  facts->addRow(LangText("sSSHHostKeyType", "Key type:"), laKeyType);
  facts->addRow(LangText("sSSHHostKeyFingerprint", "Fingerprint:"), laFingerprint);
  facts->addRow(LangText("sSSHHostKeyStore", "Remembered in:"), laKnownHosts);

  laNote = new QLabel(LangText("sSSHHostKeyNote",
                               "Compare the fingerprint with the one the server's administrator "
                               "gives you, and accept the key only when they are equal."),
                      this);
  laNote->setWordWrap(true);

  buAcceptOnce = new QPushButton(LangText("sSSHHostKeyAcceptOnce", "Accept &once"), this);
  buAcceptAndRemember =
      new QPushButton(LangText("sSSHHostKeyRemember", "Accept and &remember"), this);
  buCancel = new QPushButton(MessageButtonCaption(TMsgDlgBtn::mbCancel), this);
  buCancel->setDefault(true);
  connect(buAcceptOnce, &QPushButton::clicked, this,
          [this] { Choose(TSshHostKeyAnswer::AcceptOnce); });
  connect(buAcceptAndRemember, &QPushButton::clicked, this,
          [this] { Choose(TSshHostKeyAnswer::AcceptAndRemember); });
  // Escape and the close box do not pass through Choose; they rely on answer_ still holding
  // Refuse.
  connect(buCancel, &QPushButton::clicked, this, [this] { Choose(TSshHostKeyAnswer::Refuse); });

  auto* top = new QHBoxLayout;
  top->addWidget(icon);
  auto* text = new QVBoxLayout;
  text->addWidget(laMessage);
  text->addLayout(facts);
  text->addWidget(laNote);
  top->addLayout(text, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(buAcceptOnce);
  buttons->addWidget(buAcceptAndRemember);
  buttons->addWidget(buCancel);
  auto* root = new QVBoxLayout(this);
  root->addLayout(top);
  root->addSpacing(6);
  root->addLayout(buttons);
  // The window keeps the size its layout asks for and cannot be resized, so the minimum width set
  // below decides how wide it gets.
  root->setSizeConstraint(QLayout::SetFixedSize);
  // Wide enough for a fingerprint and a folder name on one line each.
  laMessage->setMinimumWidth(fontMetrics().horizontalAdvance(QString(60, QChar('n'))));
  // Buttons in a QDialog are auto-default: the focused one takes over Enter. The focus must
  // therefore start on Cancel as well.
  buCancel->setFocus();
}

// The answer is stored first because accept and reject end the exec loop, after which it is read.
void TSshHostKeyDialog::Choose(TSshHostKeyAnswer answer) {
  answer_ = answer;
  if (answer == TSshHostKeyAnswer::Refuse)
    reject();
  else
    accept();
}

void TSshHostKeyDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (const TDialogShowHandler& handler = DialogShowHandler()) handler(this);
}

// The result of exec is ignored: both accepting buttons end with the same code, and only Answer
// tells them apart.
TSshHostKeyAnswer AskSshHostKey(const TSshHostKeyQuestion& question) {
  TSshHostKeyDialog dialog(QApplication::activeWindow(), question);
  dialog.exec();
  return dialog.Answer();
}

namespace {

// The hook: asked on the GUI thread whichever thread opens the tunnel (the connects of Next run
// in a thread of their own); a question dropped unanswered (at shutdown) refuses the key.
TSshHostKeyAnswer AskFromAnyThread(const TSshHostKeyQuestion& question) {
  // Without an application object there is no GUI thread to ask, so the key is refused at once.
  if (QCoreApplication::instance() == nullptr) return TSshHostKeyAnswer::Refuse;
  TSshHostKeyAnswer answer = TSshHostKeyAnswer::Refuse;
  // The lambda writes into a local of the waiting thread, so this call must not return while the
  // question can still run.
  AskOnGuiThread([&] { answer = AskSshHostKey(question); });
  return answer;
}

}  // namespace

void InstallSshHostKeyQuestion() {
  SetSshHostKeyHook(&AskFromAnyThread);
}

// Sets an empty hook, so tunnels opened later no longer reach the dialog.
void RemoveSshHostKeyQuestion() {
  SetSshHostKeyHook({});
}

}  // namespace dv
