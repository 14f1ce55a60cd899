// What the desktop program's widget tests share: the application object for the whole test
// program (offscreen unless a display is asked for), and a driver that answers the modal
// dialog a test is about to open, or fails the test instead of hanging it.
//
// Calling order in a test: arm the answer first, then do what opens the dialog:
//
//   test::AnswerModal([](QWidget* dialog) { test::ClickButton(dialog, "OK"); });
//   QTest::mouseClick(button, Qt::LeftButton);  // opens the dialog and returns after it
//   EXPECT_TRUE(test::ModalAnswered());
//
// Only the GUI thread uses these.
#pragma once

#include <QString>
#include <functional>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QWidget;

namespace dv::test {

// Arms an answer for the next modal widget that becomes active within timeout_ms: the answer
// runs with the dialog as soon as it is shown. When none appears in time, the test fails
// (ModalAnswered stays false); when the answer leaves the dialog open, it is rejected after
// timeout_ms so that the test goes on.
void AnswerModal(std::function<void(QWidget* dialog)> answer, int timeout_ms = 5000);
// Whether the last armed answer ran.
bool ModalAnswered();
// When a modal dialog is active: its text (the message box's label, else the dialog's object
// name) goes to the end of texts and the dialog is rejected; true then. For tests that read and
// close every box a run shows, from a timer.
bool CloseActiveModal(std::vector<QString>& texts);

// The first button below widget whose text, without its & marker, equals text; nullptr when
// there is none.
QAbstractButton* FindButton(QWidget* widget, const QString& text);
// Clicks that button; fails the test when there is none.
void ClickButton(QWidget* widget, const QString& text);
// A click on a check box's indicator, as the user does (a check box stretched across its group
// takes clicks only on its indicator and text).
void ClickCheckBox(QCheckBox* box);

// Runs the event loop until done() holds or timeout_ms have passed; returns done(). The default
// limit is generous, for a machine whose cores other work keeps busy: a wait ends as soon as
// done() holds.
bool WaitFor(const std::function<bool()>& done, int timeout_ms = 30000);

}  // namespace dv::test
