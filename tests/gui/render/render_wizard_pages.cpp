// Draws each page of the wizard window, working on a real job, to OUTDIR/wizard-<n>-<page>.png:
// the window loads TEMPLATE (which connects both sides, pairs the tables, compares them and
// creates the script), each page is shown and drawn in turn, then Next on the last page runs
// the synchronization and its log is drawn too. Messages that come up on the way are drawn as
// well (OUTDIR/wizard-message-<n>.png) and answered with their default button.
//
//   gui_render_wizard OUTDIR TEMPLATE
//
// scripts/demo-gui.sh runs it under Xvfb against its demo databases.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <string>

#include "gui/qt_text.h"
#include "gui/wizard/program_setup.h"
#include "gui/wizard/wizard_form.h"

namespace {

void Settle() {
  for (int i = 0; i < 20; ++i) {
    QApplication::processEvents();
    QTimer timer;
    timer.start(10);
    while (timer.isActive() && timer.remainingTime() > 0) QApplication::processEvents();
  }
}

bool Save(QWidget* widget, const QString& file) {
  if (widget->grab().save(file)) {
    std::printf("%s\n", qPrintable(file));
    return true;
  }
  std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUTDIR TEMPLATE\n", argv[0]);
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  if (!QDir().mkpath(out.path())) {
    std::fprintf(stderr, "cannot create %s\n", argv[1]);
    return 1;
  }
  const dv::TDesktopProgramSetup setup;

  int failures = 0;
  int messages = 0;
  // Messages on the way: drawn, then answered with their default button.
  QTimer answer;
  answer.setInterval(200);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return;
    Settle();
    if (!Save(modal, out.filePath(QString("wizard-message-%1.png").arg(++messages)))) ++failures;
    for (QPushButton* button : modal->findChildren<QPushButton*>())
      if (button->isDefault()) {
        button->click();
        return;
      }
    modal->close();
  });
  answer.start();

  {
    auto form = dv::TWizardForm::Create<dv::TMyWizardForm>();
    form->Options().ConfirmExit = false;
    form->show();
    Settle();
    try {
      form->LoadTemplate(argv[2]);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "the template did not load: %s\n", error.what());
      return 1;
    }
    static const char* const kNames[dv::TWizardForm::kPageCount] = {
        "welcome", "connection", "correspondence", "results", "options", "script", "log"};
    for (int page = 0; page < dv::TWizardForm::kPageCount; ++page) {
      if (page == dv::TWizardForm::kSynchronizePage) {
        form->SetPageIndex(dv::TWizardForm::kSynchronizePage);
        form->buNextClick();  // runs the synchronization
      } else {
        form->SetPageIndex(page);
      }
      Settle();
      if (!Save(form.get(), out.filePath(QString("wizard-%1-%2.png").arg(page).arg(kNames[page]))))
        ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}
