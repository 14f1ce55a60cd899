// The progress dialog of the wizard's long operations.
#include "gui/progress/progress_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "baseapp/lang_strings.h"
#include "gui/dialogs/form_utilities.h"
#include "gui/lang_text.h"
#include "gui/localization/form_localizer.h"
#include "gui/progress/thread_progress_frame.h"
#include "platform/exceptions.h"

namespace dv {

TfmMultiThreadDialog::TfmMultiThreadDialog(QWidget* owner, int frame_count) : QDialog(owner) {
  setObjectName("fmMultiThreadDialog");
  // A dialog frame with its title and no buttons in the title bar: neither minimize nor maximize,
  // and nothing to close it with.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setModal(false);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  frame_count = std::max(frame_count, 0);
  frames_.reserve(static_cast<std::size_t>(frame_count));
  for (int i = 0; i < frame_count; ++i) {
    auto* frame = new TThreadProgressFrame(i, this);
    frames_.push_back(frame);
    layout->addWidget(frame);
  }
  posted_.resize(frames_.size());
  layout->addStretch();

  laWaitNote = new QLabel(this);
  laWaitNote->setObjectName("laWaitNote");
  laWaitNote->setWordWrap(true);
  laWaitNote->setContentsMargins(8, 0, 8, 0);
  laWaitNote->setFixedHeight(kWaitNoteHeight);
  laWaitNote->setTextFormat(Qt::PlainText);
  laWaitNote->hide();
  layout->addWidget(laWaitNote);

  paButtons = new QWidget(this);
  paButtons->setObjectName("paButtons");
  paButtons->setFixedHeight(kButtonPanelHeight);
  buCancel = new QPushButton("Cancel", paButtons);
  buCancel->setObjectName("buCancel");
  buCancel->setAutoDefault(false);
  buCancel->setFixedSize(75, 25);
  auto* buttons = new QHBoxLayout(paButtons);
  buttons->setContentsMargins(0, 0, 0, 4);
  buttons->addStretch();
  buttons->addWidget(buCancel);
  buttons->addStretch();
  layout->addWidget(paButtons);
  connect(buCancel, &QPushButton::clicked, this, [this] { buCancelClick(); });

  FitHeight();

  FormLocalizer = AttachFormLocalizer(this);
  FormLocalizer->setObjectName("FormLocalizer");
  // Set after the localizer: the caption set in code wins over the form's section.
  SetPlainWindowTitle(this, LangText("sProcessing", "Processing..."));
}

TfmMultiThreadDialog::~TfmMultiThreadDialog() {
  // Back to the wizard window (a hidden one stays hidden: the program may run without one).
  if (QWidget* owner = parentWidget(); owner && owner->isVisible()) {
    if (owner->isMinimized()) owner->showNormal();
    owner->raise();
    owner->activateWindow();
  }
}

TThreadProgressFrame* TfmMultiThreadDialog::Frames(int index) const {
  CheckIndex(index);
  return frames_[static_cast<std::size_t>(index)];
}

void TfmMultiThreadDialog::CheckIndex(int index) const {
  if (index < 0 || index >= FrameCount())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

void TfmMultiThreadDialog::SetAction(int index, const QString& text) {
  CheckIndex(index);
  ApplyPostedUpdates();
  TThreadProgressFrame* frame = Frames(index);
  frame->SetAction(text);
  frame->laAction->repaint();
  QCoreApplication::processEvents();
}

QString TfmMultiThreadDialog::GetAction(int index) const {
  return Frames(index)->Action();
}

void TfmMultiThreadDialog::SetMax(int index, std::int64_t value) {
  CheckIndex(index);
  ApplyPostedUpdates();
  Frames(index)->SetMax(value);
}

std::int64_t TfmMultiThreadDialog::GetMax(int index) const {
  return Frames(index)->GetMax();
}

void TfmMultiThreadDialog::SetPosition(int index, std::int64_t value) {
  CheckIndex(index);
  ApplyPostedUpdates();
  Frames(index)->SetPosition(value);
}

std::int64_t TfmMultiThreadDialog::GetPosition(int index) const {
  return Frames(index)->GetPosition();
}

void TfmMultiThreadDialog::CloseDialog() {
  can_close_ = true;
  close();
}

void TfmMultiThreadDialog::PostAction(int index, const QString& text) {
  Post(index, {TUpdateKind::Action, text, 0});
}

void TfmMultiThreadDialog::PostMax(int index, std::int64_t value) {
  Post(index, {TUpdateKind::Max, QString(), value});
}

void TfmMultiThreadDialog::PostPosition(int index, std::int64_t value) {
  Post(index, {TUpdateKind::Position, QString(), value});
}

void TfmMultiThreadDialog::PostWaitNote(const QString& text) {
  {
    std::lock_guard lock(posted_mutex_);
    posted_note_ = text;
    if (apply_scheduled_) return;
    apply_scheduled_ = true;
  }
  QMetaObject::invokeMethod(
      this, [this] { ApplyPostedUpdates(); }, Qt::QueuedConnection);
}

QString TfmMultiThreadDialog::WaitNote() const {
  return laWaitNote->text();
}

void TfmMultiThreadDialog::KeepRoomForWaitNote() {
  if (note_room_) return;
  note_room_ = true;
  // The layout keeps the hidden note's place.
  QSizePolicy policy = laWaitNote->sizePolicy();
  policy.setRetainSizeWhenHidden(true);
  laWaitNote->setSizePolicy(policy);
  FitHeight();
}

void TfmMultiThreadDialog::SetWaitNote(const QString& text) {
  if (text == laWaitNote->text()) return;
  laWaitNote->setText(text);
  laWaitNote->setVisible(!text.isEmpty());
  FitHeight();
}

void TfmMultiThreadDialog::FitHeight() {
  const bool note = note_room_ || !laWaitNote->text().isEmpty();
  setFixedSize(kDialogWidth, TThreadProgressFrame::kDesignHeight * FrameCount() +
                                 kButtonPanelHeight + kExtraHeight + (note ? kWaitNoteHeight : 0));
}

void TfmMultiThreadDialog::Post(int index, TPostedUpdate update) {
  CheckIndex(index);
  {
    std::lock_guard lock(posted_mutex_);
    std::vector<TPostedUpdate>& waiting = posted_[static_cast<std::size_t>(index)];
    if (update.kind == TUpdateKind::Position && !waiting.empty() &&
        waiting.back().kind == TUpdateKind::Position)
      waiting.back().value = update.value;
    else
      waiting.push_back(std::move(update));
    if (apply_scheduled_) return;
    apply_scheduled_ = true;
  }
  QMetaObject::invokeMethod(
      this, [this] { ApplyPostedUpdates(); }, Qt::QueuedConnection);
}

void TfmMultiThreadDialog::ApplyPostedUpdates() {
  std::vector<std::vector<TPostedUpdate>> taken(frames_.size());
  std::optional<QString> note;
  {
    std::lock_guard lock(posted_mutex_);
    taken.swap(posted_);
    note.swap(posted_note_);
    apply_scheduled_ = false;
  }
  if (note) SetWaitNote(*note);
  for (std::size_t i = 0; i < taken.size(); ++i) {
    TThreadProgressFrame* frame = frames_[i];
    for (const TPostedUpdate& update : taken[i]) {
      switch (update.kind) {
        case TUpdateKind::Action:
          frame->SetAction(update.text);
          break;
        case TUpdateKind::Max:
          frame->SetMax(update.value);
          break;
        case TUpdateKind::Position:
          frame->SetPosition(update.value);
          break;
      }
    }
  }
}

void TfmMultiThreadDialog::buCancelClick() {
  cancelled_.store(true, std::memory_order_release);
  buCancel->setEnabled(false);
  SetPlainWindowTitle(this, LangText("sAborting", "Aborting..."));
}

void TfmMultiThreadDialog::reject() {
  if (can_close_) QDialog::reject();
}

void TfmMultiThreadDialog::closeEvent(QCloseEvent* event) {
  if (!can_close_) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void TfmMultiThreadDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The keyboard goes where the user's only control is (the owner window takes no input while
  // the work runs).
  if (buCancel->isHidden()) return;
  activateWindow();
  if (buCancel->isEnabled()) buCancel->setFocus(Qt::ActiveWindowFocusReason);
}

void TfmMultiThreadDialog::keyPressEvent(QKeyEvent* event) {
  // Enter presses the button that has the focus, which is Cancel; not while the key is held
  // down from the Enter that started the work (its repeats come here once the dialog is up).
  const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
  const bool enter = (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
                     modifiers == Qt::NoModifier;
  if ((event->matches(QKeySequence::Cancel) || enter) && !can_close_) {
    if (!(enter && event->isAutoRepeat()) && !buCancel->isHidden() && buCancel->isEnabled())
      buCancel->click();
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

bool TfmMultiThreadDialog::event(QEvent* event) {
  if (event->type() == QEvent::WindowDeactivate && isVisible() && !can_close_) {
    // The newly active window is known only after this event: look once it is settled.
    QTimer::singleShot(0, this, [this] { ReactivateOverOwner(); });
  }
  return QDialog::event(event);
}

void TfmMultiThreadDialog::ReactivateOverOwner() {
  // Only when the user went to the wizard window itself: another window of the program (a
  // message shown during the work) or of another program keeps the activation.
  QWidget* owner = parentWidget();
  if (!isVisible() || can_close_ || owner == nullptr) return;
  if (QApplication::activeWindow() != owner->window()) return;
  raise();
  activateWindow();
}

}  // namespace dv
