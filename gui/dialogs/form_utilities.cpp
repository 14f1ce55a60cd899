// Form helpers: caption translation by "sEc_" keys, unscaled windows, recursive enabling.
#include "gui/dialogs/form_utilities.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QRadioButton>
#include <QWidget>
#include <cstdlib>
#include <string>

#include "baseapp/common_functions.h"

namespace dv {
namespace {

// Converts to UTF-8 for the lookup and back again, with the current caption passed as the default.
QString ResText(const QString& key, const QString& default_value) {
  std::string text;
  GetResString(key.toStdString(), default_value.toStdString(), text);
  return QString::fromStdString(text);
}

// The items of a radio group: the unnamed radio buttons directly inside a group box.
QList<QRadioButton*> RadioGroupItems(QWidget* widget) {
  QList<QRadioButton*> items;
  if (qobject_cast<QGroupBox*>(widget) == nullptr) return items;
  // The position in this list becomes the number in the text key, so adding or reordering the
  // unnamed buttons of a group shifts the keys of those after them.
  for (QRadioButton* radio : widget->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly))
    if (radio->objectName().isEmpty()) items << radio;
  return items;
}

// Qt names inner parts of its compound widgets this way, for example "qt_spinbox_lineedit" inside
// a spin box.
bool IsQtInternal(const QWidget* widget) {
  return widget->objectName().startsWith("qt_");
}

}  // namespace

void LocalizeFormCaptions(QWidget* form, const TCaptionCollector& collector) {
  if (form == nullptr) return;
  const QString form_name = form->objectName();
  // The collector gets the text before it is replaced. Once a form has been translated, a second
  // run reports the translated texts as the current ones.
  auto translate = [&](const QString& key, const QString& current) {
    if (collector) collector(form_name, key, "\"" + current + "\"");
    return ResText(key, current);
  };
  form->setWindowTitle(translate("sEc_" + form_name, form->windowTitle()));
  for (QWidget* widget : form->findChildren<QWidget*>()) {
    const QString name = widget->objectName();
    if (name.isEmpty() || name == form_name || IsQtInternal(widget)) continue;
    if (qobject_cast<QComboBox*>(widget) != nullptr) continue;
    // A group box "Scope" with two unnamed radio buttons uses "sEc_Scope0" and "sEc_Scope1", and
    // its own title is not translated. The loop meets those buttons again as widgets, but skips
    // them for having no name. A group box without such items falls through to the title branch
    // below.
    const QList<QRadioButton*> items = RadioGroupItems(widget);
    if (!items.isEmpty()) {
      for (int i = 0; i < items.size(); ++i)
        items[i]->setText(translate("sEc_" + name + QString::number(i), items[i]->text()));
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
      label->setText(translate("sEc_" + name, label->text()));
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      button->setText(translate("sEc_" + name, button->text()));
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
      group->setTitle(translate("sEc_" + name, group->title()));
    }
  }
}

// The last argument of setenv makes it replace a value already set in the environment.
void DisableScalingBeforeApplication() {
  ::setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
}

// Reaches only the top-level widgets that exist at the time of the call.
void DisableScalingOfAllForms() {
  for (QWidget* form : QApplication::topLevelWidgets()) {
    form->setProperty("Scaled", false);
    form->setProperty("PrintScale", QStringLiteral("poNone"));
  }
}

namespace {
// Set by SetPlainWindowTitle and read when a window's title is measured. A window without the
// property reads as false, so the program's name is counted for it.
constexpr char kPlainTitle[] = "dvPlainTitle";
}  // namespace

int WindowTitleWidth(const QString& title, bool with_program) {
  // The desktop shows the program's name after a window's own title.
  QString shown = title;
  const QString program = QGuiApplication::applicationDisplayName();
  // The name is not added to an empty title or to one that already ends with it.
  if (with_program && !shown.isEmpty() && !program.isEmpty() && !shown.endsWith(program))
    shown += QString::fromUtf8(" \u2014 ") + program;
  // Title bars commonly use a bold face a little larger than the text of the windows.
  QFont font = QApplication::font();
  font.setBold(true);
  // A font sized in pixels reports a point size of -1 and keeps its size; one of 10 points is
  // measured at 11.
  if (font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() * 1.1);
  // The allowance grows with the font: a height of 20 pixels gives 4 * 20 + 48 = 128 pixels beside
  // the text.
  const int icon_and_buttons = 4 * QFontMetrics(font).height() + 48;
  return QFontMetrics(font).horizontalAdvance(shown) + icon_and_buttons;
}

int WindowTitleWidth(const QWidget& window) {
  return WindowTitleWidth(window.windowTitle(), !window.property(kPlainTitle).toBool());
}

void FitWindowTitle(QWidget* window) {
  if (window == nullptr) return;
  const int needed = WindowTitleWidth(*window);
  // The maximum is raised first because resize is held within the limits. A window fixed at 200
  // that needs 300 comes out fixed at 300. Raising the minimum also keeps the user from narrowing
  // the window below its title; a wider window keeps its width.
  if (window->maximumWidth() < needed) window->setMaximumWidth(needed);
  if (window->minimumWidth() < needed) window->setMinimumWidth(needed);
  if (window->width() < needed) window->resize(needed, window->height());
}

void SetPlainWindowTitle(QWidget* window, const QString& title) {
  if (window == nullptr) return;
  // Makes WindowTitleWidth and FitWindowTitle measure this title without the program's name.
  window->setProperty(kPlainTitle, true);
  // The desktop's title is made from the window's title and the program's display name when the
  // title is handed to it: without a name then, none follows the title.
  window->winId();
  // The display name belongs to the whole application, so it is emptied only around setWindowTitle
  // and put back at once. A title set in the usual way afterwards gets the name again.
  const QString program = QGuiApplication::applicationDisplayName();
  QGuiApplication::setApplicationDisplayName(QString());
  window->setWindowTitle(title);
  QGuiApplication::setApplicationDisplayName(program);
}

void SetControlsEnabledRecursive(QWidget* control, bool enabled) {
  if (control == nullptr) return;
  for (QWidget* child : control->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    // A dialog or other window that is merely parented to the control is left out together with
    // its contents.
    if (child->isWindow() || IsQtInternal(child)) continue;
    // Qt already disables children along with their parent, but enabling a parent does not enable
    // a child that was disabled by itself. Setting each level does. Individual states are not
    // remembered: disabling and then enabling a container leaves its visited controls all enabled.
    child->setEnabled(enabled);
    SetControlsEnabledRecursive(child, enabled);
  }
}

}  // namespace dv
