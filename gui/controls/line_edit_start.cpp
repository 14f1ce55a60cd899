// One-line edit boxes that show the start of their text while they do not have the focus.
#include "gui/controls/line_edit_start.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPointer>
#include <QVariant>

namespace dv {

namespace {

// Where the last edit of a box left its cursor, until the cursor's move that came with it.
constexpr const char* kEditedCursorProperty = "dvEditedCursor";

bool IsWatchedKind(const QLineEdit& edit) {
  return !qobject_cast<const QAbstractSpinBox*>(edit.parentWidget());
}

}  // namespace

TLineEditStartKeeper::TLineEditStartKeeper(QObject* parent) : QObject(parent) {
  // The property that marks a box this watcher watches already.
  static int watchers = 0;
  kept_property_ = "dvStartKept" + QByteArray::number(++watchers);
  qApp->installEventFilter(this);
  // The boxes already on screen.
  for (QWidget* widget : QApplication::allWidgets())
    if (auto* edit = qobject_cast<QLineEdit*>(widget); edit && edit->isVisible()) Watch(*edit);
}

TLineEditStartKeeper::~TLineEditStartKeeper() {
  if (qApp) qApp->removeEventFilter(this);
}

bool TLineEditStartKeeper::HoldsFocus(const QLineEdit& edit) {
  const QWidget* focus = edit.window()->focusWidget();
  if (!focus) return false;
  // The focus may be held through a proxy (an editable combo box and its edit).
  const QWidget* proxied = &edit;
  while (proxied->focusProxy()) proxied = proxied->focusProxy();
  return focus == &edit || focus == proxied;
}

void TLineEditStartKeeper::ShowStart(QLineEdit& edit) {
  // A selection the program made stays (as the text it wants seen or replaced).
  if (!HoldsFocus(edit) && !edit.hasSelectedText() && edit.cursorPosition() != 0)
    edit.setCursorPosition(0);
}

void TLineEditStartKeeper::Watch(QLineEdit& edit) {
  if (!IsWatchedKind(edit)) return;
  if (!edit.property(kept_property_.constData()).toBool()) {
    edit.setProperty(kept_property_.constData(), true);
    // A text set by the program leaves the cursor at its end; so does a text the box's combo
    // box puts there. An edit (typed, pasted, inserted) leaves the cursor where it put it.
    QPointer<QLineEdit> guarded(&edit);
    connect(&edit, &QLineEdit::textEdited, this, [guarded] {
      if (guarded) guarded->setProperty(kEditedCursorProperty, guarded->cursorPosition());
    });
    connect(&edit, &QLineEdit::cursorPositionChanged, this, [guarded](int, int now) {
      if (!guarded) return;
      const QVariant edited = guarded->property(kEditedCursorProperty);
      if (edited.isValid()) {
        guarded->setProperty(kEditedCursorProperty, QVariant());
        if (edited.toInt() == now) return;
      }
      ShowStart(*guarded);
    });
  }
  ShowStart(edit);
}

bool TLineEditStartKeeper::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Polish:
    case QEvent::Show:
      if (auto* edit = qobject_cast<QLineEdit*>(watched)) Watch(*edit);
      break;
    case QEvent::FocusOut: {
      const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
      // Another window or a popup (a context menu, a completer's list): the user comes back to
      // the box as it was.
      if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) break;
      // An editable combo box takes the focus for its edit.
      QLineEdit* edit = qobject_cast<QLineEdit*>(watched);
      if (auto* combo = qobject_cast<QComboBox*>(watched)) edit = combo->lineEdit();
      // The box may still be its window's focus while it is told it loses it.
      if (edit && IsWatchedKind(*edit) && edit->cursorPosition() != 0) edit->setCursorPosition(0);
      break;
    }
    default:
      break;
  }
  return false;
}

}  // namespace dv
