// The progress dialog as the wizard drives it: its size and frames, Cancel and the refused
// close, 64-bit gauges, and progress posted from several worker threads while the GUI thread
// keeps processing events (per-frame order, exact final values, coalesced positions).
#include "gui/progress/progress_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "baseapp/lang_strings.h"
#include "baseapp/language_source.h"
#include "gui/progress/lock_wait_note.h"
#include "gui/progress/thread_progress_frame.h"
#include "platform/exceptions.h"
#include "tests/gui/support/gui_test_kit.h"
#include "tests/support/temp_dir.h"

namespace dv {
namespace {

TEST(ProgressDialog, HeightFollowsTheFrameCountAndFramesRunFromTopToBottom) {
  for (int count : {1, 3}) {
    SCOPED_TRACE(count);
    QWidget owner;
    TfmMultiThreadDialog dialog(&owner, count);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.height(), 47 * count + 31 + 27);
    EXPECT_EQ(dialog.width(), 328);
    EXPECT_EQ(dialog.windowTitle(), "Processing...");
    ASSERT_EQ(dialog.FrameCount(), count);
    int previous_bottom = 0;
    for (int i = 0; i < count; ++i) {
      TThreadProgressFrame* frame = dialog.Frames(i);
      EXPECT_EQ(frame->objectName(), QString("Frame%1").arg(i));
      EXPECT_EQ(frame->Index(), i);
      EXPECT_EQ(frame->height(), 47);
      EXPECT_GE(frame->y(), previous_bottom);
      previous_bottom = frame->geometry().bottom() + 1;
      EXPECT_EQ(frame->Action(), "");
      EXPECT_EQ(frame->Gauge->width(), 313);
    }
    EXPECT_LE(previous_bottom, dialog.paButtons->y());
    EXPECT_EQ(dialog.paButtons->geometry().bottom() + 1, dialog.height());
    dialog.CloseDialog();
  }
}

TEST(ProgressDialog, CancelIsRecordedOnceAndTheDialogSaysItIsAborting) {
  TfmMultiThreadDialog dialog(nullptr, 2);
  dialog.show();
  EXPECT_FALSE(dialog.Cancelled());
  QTest::mouseClick(dialog.buCancel, Qt::LeftButton);
  EXPECT_TRUE(dialog.Cancelled());
  EXPECT_FALSE(dialog.buCancel->isEnabled());
  EXPECT_EQ(dialog.windowTitle(), "Aborting...");
  // Cancel neither closes the dialog nor stops anything by itself.
  EXPECT_TRUE(dialog.isVisible());
  QTest::mouseClick(dialog.buCancel, Qt::LeftButton);
  EXPECT_TRUE(dialog.Cancelled());
  dialog.CloseDialog();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_TRUE(dialog.Cancelled());
}

TEST(ProgressDialog, OnlyTheProgramClosesTheDialog) {
  QWidget owner;
  owner.show();
  TfmMultiThreadDialog dialog(&owner, 1);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_FALSE(dialog.close());  // the close button, Alt+F4, the system
  EXPECT_TRUE(dialog.isVisible());
  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_TRUE(dialog.isVisible());
  dialog.reject();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_FALSE(dialog.CanClose());
  dialog.CloseDialog();
  EXPECT_TRUE(dialog.CanClose());
  EXPECT_FALSE(dialog.isVisible());
}

// A dialog frame with the title and no button in its title bar: the dialog can be neither
// minimized nor maximized, and only the program closes it.
TEST(ProgressDialog, HasADialogFrameWithoutTitleBarButtons) {
  QWidget owner;
  owner.show();
  TfmMultiThreadDialog dialog(&owner, 1);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  const Qt::WindowFlags flags = dialog.windowHandle()->flags();
  EXPECT_EQ(dialog.windowHandle()->type(), Qt::Dialog);
  EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
  EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
  for (const Qt::WindowType button :
       {Qt::WindowSystemMenuHint, Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint,
        Qt::WindowCloseButtonHint, Qt::WindowContextHelpButtonHint,
        Qt::WindowFullscreenButtonHint}) {
    SCOPED_TRACE(static_cast<unsigned>(button));
    EXPECT_FALSE(flags.testFlag(button));
  }
  dialog.CloseDialog();
}

// The wizard shows the dialog over its window, where a field has the keyboard. The dialog takes
// the keyboard, so that Escape, pressed where the keyboard goes, presses Cancel as in any dialog
// with a Cancel button. Without its Cancel (paging through results) Escape does nothing. Escape
// never closes the dialog.
TEST(ProgressDialog, EscapePressesCancelOfTheDialogAsShown) {
  for (const bool cancel_shown : {true, false}) {
    SCOPED_TRACE(cancel_shown ? "with Cancel" : "without Cancel");
    QWidget owner;
    owner.setWindowTitle("Wizard");
    owner.resize(400, 300);
    auto* field = new QLineEdit(&owner);
    owner.show();
    owner.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&owner));
    field->setFocus();
    ASSERT_TRUE(field->hasFocus());

    TfmMultiThreadDialog dialog(&owner, 1);
    if (!cancel_shown) dialog.buCancel->hide();
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    if (cancel_shown) {
      ASSERT_TRUE(test::WaitFor([&] {
        QWidget* focused = QApplication::focusWidget();
        return QApplication::activeWindow() == &dialog && focused && dialog.isAncestorOf(focused);
      })) << "the keyboard stayed on the owner window";
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    } else {
      QTest::keyClick(&dialog, Qt::Key_Escape);
    }
    EXPECT_EQ(dialog.Cancelled(), cancel_shown);
    EXPECT_EQ(dialog.windowTitle(), cancel_shown ? "Aborting..." : "Processing...");
    EXPECT_TRUE(dialog.isVisible());
    dialog.CloseDialog();
  }
}

// While the work waits for another session's lock the dialog says so under the frames. It has
// room for that note from the start (the wizard attaches the note before it shows the dialog),
// so that neither its size nor the place of Cancel changes when the note comes or goes: a click
// aimed at Cancel meanwhile still lands on it.
TEST(ProgressDialog, TheLockWaitNoteComesAndGoesWithoutMovingCancel) {
  QWidget owner;
  owner.resize(400, 300);
  owner.show();
  TfmMultiThreadDialog dialog(&owner, 2);
  const TLockWaitNote note(&dialog);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  const QPoint cancel_at = dialog.buCancel->mapToGlobal(QPoint(0, 0));
  const QSize size = dialog.size();
  const QString waiting = "Waiting for the lock of session 12 (app@localhost) on `shop`.`orders`";
  for (const QString& text : {waiting, QString(), waiting}) {
    SCOPED_TRACE(text.toStdString());
    dialog.PostWaitNote(text);
    ASSERT_TRUE(test::WaitFor([&] {
      return dialog.WaitNote() == text && dialog.laWaitNote->isVisible() == !text.isEmpty();
    }));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(dialog.size(), size);
    EXPECT_EQ(dialog.buCancel->mapToGlobal(QPoint(0, 0)), cancel_at);
    if (!text.isEmpty()) {
      const QRect note_area = dialog.laWaitNote->geometry();
      EXPECT_TRUE(dialog.rect().contains(note_area));
      EXPECT_LE(note_area.bottom(), dialog.paButtons->y());
      EXPECT_GE(note_area.top(), dialog.Frames(1)->geometry().bottom());
    }
  }
  dialog.CloseDialog();
}

TEST(ProgressDialog, StaysInFrontOfItsOwnerButLetsOtherWindowsBe) {
  QWidget owner;
  owner.setWindowTitle("Wizard");
  owner.resize(400, 300);
  owner.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&owner));
  {
    TfmMultiThreadDialog dialog(&owner, 1);
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    // The user clicks the wizard: the dialog takes the front again.
    owner.activateWindow();
    EXPECT_TRUE(test::WaitFor([&] { return QApplication::activeWindow() == &dialog; }));
    // Another window of the program (a message shown during the work) keeps the activation.
    QWidget other;
    other.setWindowTitle("Message");
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), &other);
    dialog.CloseDialog();
    other.close();
  }
  // Deleting the dialog brings the wizard to the front.
  EXPECT_TRUE(test::WaitFor([&] { return QApplication::activeWindow() == &owner; }));
}

TEST(ProgressDialog, TakesItsTextsFromTheActiveLanguage) {
  test::TempDir dir;
  test::WriteFileBytes(dir.File("de.lng"),
                       "[General Settings]\nLanguageName=\"Deutsch\"\n"
                       "[Additional]\n"
                       "sProcessing=\"Verarbeitung...\"\n"
                       "sAborting=\"Abbruch...\"\n"
                       "[fmMultiThreadDialog]\n"
                       "Caption=\"Formular\"\n"
                       "buCancel.Caption=\"Abbrechen\"\n");
  TZanvoLanguageSource source;
  source.Languages().Add("Deutsch=" + dir.File("de.lng"));
  SetLangSource(&source);
  source.SetActiveLanguage(0);
  {
    TfmMultiThreadDialog dialog(nullptr, 1);
    EXPECT_EQ(dialog.buCancel->text(), "Abbrechen");
    // The caption set in code wins over the form's section.
    EXPECT_EQ(dialog.windowTitle(), "Verarbeitung...");
    dialog.buCancel->click();
    EXPECT_EQ(dialog.windowTitle(), "Abbruch...");
  }
  source.SetActiveLanguage(-1);
  SetLangSource(nullptr);
}

TEST(ProgressDialog, GaugesKeepSixtyFourBitValuesAndDrawThemInTheBarsRange) {
  const std::int64_t big = std::int64_t{1} << 40;
  const struct {
    const char* what;
    std::int64_t max;
    std::int64_t position;
    int shown_percent;  // how full the bar is drawn
  } cases[] = {
      {"small", 200, 50, 25},
      {"at the int limit", 2147483647, 2147483647, 100},
      {"beyond int", big, big / 2, 50},
      {"beyond int, near the end", 3 * big, 3 * big - 1, 99},
      {"position above the maximum", 10, 25, 100},
      {"negative position", 10, -5, 0},
      {"empty table", 0, 0, 0},
      {"negative maximum", -4, 2, 0},
  };
  TfmMultiThreadDialog dialog(nullptr, 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dialog.SetMax(0, c.max);
    dialog.SetPosition(0, c.position);
    EXPECT_EQ(dialog.GetMax(0), c.max);
    EXPECT_EQ(dialog.GetPosition(0), c.position);
    const QProgressBar* bar = dialog.Frames(0)->Gauge;
    ASSERT_GT(bar->maximum(), bar->minimum());  // never the busy indicator
    EXPECT_EQ(std::int64_t{bar->value() - bar->minimum()} * 100 / (bar->maximum() - bar->minimum()),
              c.shown_percent);
  }
}

TEST(ProgressDialog, FrameIndexesOutsideTheDialogAreRefused) {
  TfmMultiThreadDialog dialog(nullptr, 2);
  EXPECT_THROW(dialog.SetAction(2, "x"), EListError);
  EXPECT_THROW(dialog.SetMax(-1, 1), EListError);
  EXPECT_THROW(dialog.GetPosition(2), EListError);
  EXPECT_THROW(dialog.PostPosition(2, 1), EListError);
  EXPECT_THROW(dialog.PostAction(-1, "x"), EListError);
  TfmMultiThreadDialog none(nullptr, 0);
  EXPECT_EQ(none.FrameCount(), 0);
  EXPECT_EQ(none.height(), 31 + 27);
}

TEST(ProgressDialog, SetActionShowsTheTextAtOnce) {
  TfmMultiThreadDialog dialog(nullptr, 2);
  dialog.show();
  dialog.SetAction(1, "Comparing tables \"orders\" and \"orders\"");
  EXPECT_EQ(dialog.GetAction(1), "Comparing tables \"orders\" and \"orders\"");
  EXPECT_EQ(dialog.Frames(1)->laAction->text(), "Comparing tables \"orders\" and \"orders\"");
  EXPECT_EQ(dialog.GetAction(0), "");
  dialog.CloseDialog();
}

TEST(ProgressDialog, UpdatesPostedBeforeASetCallAreAppliedBeforeIt) {
  TfmMultiThreadDialog dialog(nullptr, 1);
  dialog.PostMax(0, 500);
  dialog.PostPosition(0, 400);
  dialog.SetPosition(0, 10);  // later than the posted ones: it wins
  EXPECT_EQ(dialog.GetMax(0), 500);
  EXPECT_EQ(dialog.GetPosition(0), 10);
  QCoreApplication::processEvents();
  EXPECT_EQ(dialog.GetPosition(0), 10);
}

// Each worker runs through phases; phase k posts its action text, then the maximum k * kStep,
// then the positions (k - 1) * kStep + 1 .. k * kStep. Applied in posted order, every position
// the GUI thread shows belongs to the phase of the shown text and the shown maximum.
constexpr int kPhases = 4;
constexpr std::int64_t kStep = 20000;

QString PhaseText(int frame, int phase) {
  return QString("Frame %1 phase %2").arg(frame).arg(phase);
}

TEST(ProgressDialog, ProgressPostedFromWorkersArrivesInOrderWithExactFinalValues) {
  constexpr int kFrames = 3;
  QWidget owner;
  TfmMultiThreadDialog dialog(&owner, kFrames);
  dialog.show();

  struct TSeen {
    std::set<int> phases;
    std::int64_t last_position = 0;
    int faults = 0;
  };
  std::vector<TSeen> seen(kFrames);
  for (int i = 0; i < kFrames; ++i) {
    QObject::connect(dialog.Frames(i)->Gauge, &QProgressBar::valueChanged, &dialog, [&, i] {
      const std::int64_t position = dialog.GetPosition(i);
      const int phase = static_cast<int>((position + kStep - 1) / kStep);
      const bool ordered = dialog.GetAction(i) == PhaseText(i, phase) &&
                           dialog.GetMax(i) == phase * kStep && position >= seen[i].last_position;
      if (!ordered) ++seen[i].faults;
      seen[i].phases.insert(phase);
      seen[i].last_position = position;
    });
  }

  std::atomic<int> finished{0};
  std::vector<std::thread> workers;
  for (int i = 0; i < kFrames; ++i) {
    workers.emplace_back([&dialog, &finished, i] {
      for (int phase = 1; phase <= kPhases; ++phase) {
        dialog.PostAction(i, PhaseText(i, phase));
        dialog.PostMax(i, phase * kStep);
        for (std::int64_t p = (phase - 1) * kStep + 1; p <= phase * kStep; ++p)
          dialog.PostPosition(i, p);
      }
      dialog.PostAction(i, QString("Frame %1 done").arg(i));
      finished.fetch_add(1);
    });
  }
  // The GUI thread keeps processing events meanwhile, as it does while the engine compares.
  const bool arrived = test::WaitFor(
      [&] {
        if (finished.load() < kFrames) return false;
        for (int i = 0; i < kFrames; ++i)
          if (dialog.GetAction(i) != QString("Frame %1 done").arg(i)) return false;
        return true;
      },
      60000);
  for (std::thread& worker : workers) worker.join();
  ASSERT_TRUE(arrived);

  for (int i = 0; i < kFrames; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(dialog.GetPosition(i), kPhases * kStep);
    EXPECT_EQ(dialog.GetMax(i), kPhases * kStep);
    EXPECT_EQ(seen[i].faults, 0);
    // A phase's positions are never merged with the next phase's.
    EXPECT_EQ(seen[i].phases, (std::set<int>{1, 2, 3, 4}));
  }
  dialog.CloseDialog();
}

TEST(ProgressDialog, PositionsPostedFasterThanTheGuiTakesThemAreCoalesced) {
  TfmMultiThreadDialog dialog(nullptr, 2);
  int bar_changes = 0;
  QObject::connect(dialog.Frames(1)->Gauge, &QProgressBar::valueChanged, &dialog,
                   [&] { ++bar_changes; });
  std::thread worker([&dialog] {
    dialog.PostAction(1, "Hashing of table \"orders\"");
    dialog.PostMax(1, 200000);
    for (std::int64_t p = 1; p <= 200000; ++p) dialog.PostPosition(1, p);
  });
  worker.join();
  // Nothing reached the frame yet: the updates wait for the GUI thread.
  EXPECT_EQ(dialog.GetPosition(1), 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(dialog.GetAction(1), "Hashing of table \"orders\"");
  EXPECT_EQ(dialog.GetMax(1), 200000);
  EXPECT_EQ(dialog.GetPosition(1), 200000);
  EXPECT_EQ(bar_changes, 1);
  EXPECT_EQ(dialog.GetPosition(0), 0);
}

TEST(ProgressDialog, AWorkerSeesCancelAndStops) {
  TfmMultiThreadDialog dialog(nullptr, 1);
  dialog.show();
  std::atomic<bool> stopped{false};
  std::thread worker([&dialog, &stopped] {
    // Bounded, so that a fault ends the test instead of hanging it.
    for (std::int64_t p = 1; p <= 50'000'000 && !dialog.Cancelled(); ++p) dialog.PostPosition(0, p);
    stopped = dialog.Cancelled();
  });
  const bool running = test::WaitFor([&] { return dialog.GetPosition(0) > 0; });
  QTest::mouseClick(dialog.buCancel, Qt::LeftButton);
  worker.join();
  EXPECT_TRUE(running);
  EXPECT_TRUE(stopped);
  dialog.CloseDialog();
}

}  // namespace
}  // namespace dv
