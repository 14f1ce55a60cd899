// Helpers for whole forms: translating the captions of a dialog that the program does not build
// itself (the editor's find and replace dialogs) by text keys "sEc_" + object name, marking every
// form as unscaled, and enabling or disabling all controls inside a container.
//
// GUI thread only.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace dv {

// Reports one text of a form: the form's name, the text's key and its current (default) text in
// double quotes, so that a language file can be written from the reports.
using TCaptionCollector =
    std::function<void(const QString& form_name, const QString& key, const QString& quoted)>;

// Translates the captions of form through the language texts (GetResString; a key without a
// translation keeps the current text):
//   - the form's title under "sEc_" + the form's object name;
//   - every named widget inside it, except combo boxes and widgets named as the form: a radio
//     group (a group box whose radio buttons have no object names: its items) gets item i under
//     "sEc_" + name + i; any other widget with a caption (label, button, check box, radio
//     button, group box title) under "sEc_" + name.
// With a collector every key is also reported to it. Nothing happens for no form.
void LocalizeFormCaptions(QWidget* form, const TCaptionCollector& collector = {});

// The program's windows are not scaled: switches off Qt's scaling by the screen's device pixel
// ratio for the process (QT_ENABLE_HIGHDPI_SCALING=0). Qt reads the variable only while the
// application object is made, so main calls this before that; a later call changes nothing on
// the screen.
void DisableScalingBeforeApplication();

// Marks every top-level widget "Scaled=False" and "PrintScale=poNone" (widget properties).
// Nothing reads the marks: the scaling itself is switched off before the application object
// exists (DisableScalingBeforeApplication), and controls are laid out from their fonts instead
// of from scaled design coordinates, so windows fit their texts at any text size through their
// layouts.
void DisableScalingOfAllForms();

// The width a window needs for the desktop's frame around it to show its whole title: the
// title (followed by the program's name, as the desktop shows it) in a bold title-bar font plus
// the frame's icon and buttons.
int WindowTitleWidth(const QString& title, bool with_program = true);
// WindowTitleWidth of window's title as the desktop shows it (without the program's name for a
// window whose title was set with SetPlainWindowTitle).
int WindowTitleWidth(const QWidget& window);
// Widens window (a top-level widget) to WindowTitleWidth of its title when it is narrower (of
// its title alone for a window whose title was set with SetPlainWindowTitle).
void FitWindowTitle(QWidget* window);
// Sets the title of window (a top-level widget) as the desktop shows it, without the program's
// name after it: for a small window whose title says what it does (the progress dialog), where
// the name would only crowd its title. The window is made on the desktop for it.
void SetPlainWindowTitle(QWidget* window, const QString& title);

// Sets the enabled state of every widget inside control, descending through all levels; the
// control itself keeps its state. Qt's own inner parts of compound widgets are left to their
// widget. Nothing happens for no control.
void SetControlsEnabledRecursive(QWidget* control, bool enabled);

}  // namespace dv
