// MyDelvora, the desktop program: the comparison wizard.
//
// Usage: MyDelvora [template.vkt]
// A first argument that does not begin with "-" or "/" and names an existing file is loaded as
// a template when the window first shows (it connects, pairs, compares and creates the script).
// The automation switches ("-Automation", "/Automation", "-Embedding", "/Embedding") ask for an
// automation server, which this platform does not have: the program says so and ends at once
// instead of running without a window.
#include <QApplication>
#include <QStringList>
#include <cstdio>
#include <exception>

#include "gui/dialogs/form_utilities.h"
#include "gui/dialogs/message_dialogs.h"
#include "gui/qt_text.h"
#include "gui/wizard/program_setup.h"
#include "gui/wizard/wizard_form.h"

namespace {

bool IsAutomationSwitch(const QString& argument) {
  if (!argument.startsWith('-') && !argument.startsWith('/')) return false;
  const QString name = argument.mid(1);
  return name.compare("Automation", Qt::CaseInsensitive) == 0 ||
         name.compare("Embedding", Qt::CaseInsensitive) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Before the application object: Qt reads the scaling only while it is made.
  dv::DisableScalingBeforeApplication();
  QApplication app(argc, argv);
  QApplication::setApplicationName("MyDelvora");
  const QStringList arguments = QApplication::arguments();
  for (int i = 1; i < arguments.size(); ++i) {
    if (IsAutomationSwitch(arguments[i])) {
      std::fprintf(stderr,
                   "MyDelvora: %s asks for an automation server, which this platform does not "
                   "offer; nothing to serve.\n",
                   arguments[i].toLocal8Bit().constData());
      return 1;
    }
  }

  const dv::TDesktopProgramSetup setup;

  int exit_code = 1;
  try {
    auto form = dv::TWizardForm::Create<dv::TMyWizardForm>();
    if (arguments.size() > 1) form->SetStartTemplate(dv::ToStd(arguments[1]));
    form->show();
    exit_code = QApplication::exec();
  } catch (const std::exception& error) {
    dv::ErrorMessage(dv::ToQ(error.what()));
    exit_code = 1;
  }
  return exit_code;
}
