// The widget-test driver: modal answers armed before the dialog opens, button lookup, waiting.
#include "tests/gui/support/gui_test_kit.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <memory>

namespace dv::test {
namespace {

// One flag for the whole program: AnswerModal clears it and Poll sets it, so it speaks for the
// latest armed answer alone.
bool answered = false;

struct TArmed {
  std::function<void(QWidget*)> answer;
  QDeadlineTimer deadline;
  int timeout_ms = 0;
};

// Looks for a modal widget every 10 ms until the deadline. The timers also fire inside the
// dialog's own event loop, which is how the answer runs while the code that opened the dialog is
// still blocked.
void Poll(const std::shared_ptr<TArmed>& armed) {
  QWidget* modal = QApplication::activeModalWidget();
  if (modal == nullptr) {
    if (armed->deadline.hasExpired()) {
      ADD_FAILURE() << "no modal dialog appeared within " << armed->timeout_ms << " ms";
      return;
    }
    QTimer::singleShot(10, [armed] { Poll(armed); });
    return;
  }
  // Set before the answer runs, because the answer may arm the next one, which clears the flag
  // again. Setting it afterwards would report that next answer as done.
  answered = true;
  // The dialog may be deleted before the timer below fires; QPointer then turns null and the check
  // does nothing.
  QPointer<QWidget> dialog(modal);
  armed->answer(modal);
  // An answer that left the dialog open must not hang the test.
  QTimer::singleShot(armed->timeout_ms, [dialog] {
    if (dialog && dialog->isVisible() && QApplication::activeModalWidget() == dialog) {
      ADD_FAILURE() << "the answered dialog stayed open: rejected";
      if (auto* d = qobject_cast<QDialog*>(dialog.data()))
        d->reject();
      else
        dialog->close();
    }
  });
}

QString WithoutMnemonic(QString text) {
  // Drops each & not followed by another, so "Save && &Close" becomes "Save & Close".
  text.remove(QRegularExpression("&(?!&)"));
  return text.replace("&&", "&");
}

}  // namespace

void AnswerModal(std::function<void(QWidget* dialog)> answer, int timeout_ms) {
  answered = false;
  auto armed = std::make_shared<TArmed>();
  armed->answer = std::move(answer);
  armed->deadline = QDeadlineTimer(timeout_ms);
  armed->timeout_ms = timeout_ms;
  // The first look waits for the event loop, so the caller has time to open the dialog after
  // arming.
  QTimer::singleShot(0, [armed] { Poll(armed); });
}

bool ModalAnswered() {
  return answered;
}

bool CloseActiveModal(std::vector<QString>& texts) {
  auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
  if (!dialog) return false;
  const auto* label = dialog->findChild<QLabel*>("ALabel");
  texts.push_back(label ? label->text() : dialog->objectName());
  dialog->reject();
  return true;
}

QAbstractButton* FindButton(QWidget* widget, const QString& text) {
  if (widget == nullptr) return nullptr;
  for (QAbstractButton* button : widget->findChildren<QAbstractButton*>())
    if (WithoutMnemonic(button->text()) == text) return button;
  return nullptr;
}

void ClickButton(QWidget* widget, const QString& text) {
  QAbstractButton* button = FindButton(widget, text);
  if (button == nullptr) {
    ADD_FAILURE() << "no button \"" << text.toStdString() << "\"";
    return;
  }
  button->click();
}

void ClickCheckBox(QCheckBox* box) {
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
}

bool WaitFor(const std::function<bool()>& done, int timeout_ms) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < timeout_ms)
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  // Asks once more after the loop, so a condition met during the last round of events still
  // counts. done must therefore bear repeated calls.
  return done();
}

}  // namespace dv::test
