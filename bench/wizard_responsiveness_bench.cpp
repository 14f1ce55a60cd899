// How responsive the wizard window stays while it compares a large table pair (offscreen): the
// window connects both sides, pairs the tables by name and compares them with Next, while a
// 10 ms timer measures the gaps between its ticks (what a user's click or a repaint waits for).
// After that comparison the script is created the user's way, Next on the results page and
// Next on the options page ("View synchronization script" ticked: the script is shown in the
// editor), timed until the script page is up. A second run presses Cancel in the progress
// dialog as soon as its gauge first moves and measures how long the comparison takes to stop.
//
//   wizard_responsiveness_bench FACTS SOURCE_DB TARGET_DB
//
// FACTS is the connection facts file scripts/test-server.sh writes (host, port, user,
// password). Run by bench/wizard_responsiveness_bench.sh, which makes the tables.
//
// Output: readable lines, then one line "result compare=<s> script=<s> script_chars=<n>
// ticks=<n> gap_max_ms=<ms> gap_p99_ms=<ms> cancel_to_stop_ms=<ms>".
#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "baseapp/common_functions.h"
#include "baseapp/lang_strings.h"
#include "bench/server_facts.h"
#include "compare/options/compare_factory.h"
#include "compare/options/connection_prefs.h"
#include "compare/options/job_options.h"
#include "gui/connection/connection_frames.h"
#include "gui/progress/progress_dialog.h"
#include "gui/wizard/connection_page.h"
#include "gui/wizard/correspondence_page.h"
#include "gui/wizard/script_page.h"
#include "gui/wizard/wizard_form.h"
#include "platform/exceptions.h"

namespace {

using dv::bench::ReadFacts;

// Counts the paintings of a widget.
struct ScreenPaints : QObject {
  explicit ScreenPaints(QWidget* widget) { widget->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++count;
    return false;
  }
  int count = 0;
};

struct TRun {
  double seconds = 0;
  double script_seconds = 0;  // Next on the results and options pages, up to the script page
                              // painted
  double script_work_seconds = 0;  // the same up to the return of the last Next
  long long script_chars = 0;
  std::vector<qint64> gaps;  // ms between timer ticks while the progress dialog was up
  qint64 cancel_to_stop_ms = -1;
  int page_after = -1;
};

// Connects, pairs and compares with Next; with cancel, presses Cancel once the gauge moved;
// without, goes on to create the script and show it.
TRun CompareOnce(const std::map<std::string, std::string>& facts, const std::string& source_db,
                 const std::string& target_db, bool cancel) {
  auto form = dv::TWizardForm::Create<dv::TMyWizardForm>();
  form->Options().ConfirmExit = false;
  form->Options().SetThreadsCount(1);
  for (auto [side, db] : {std::pair{&form->Options().Src(), source_db},
                          std::pair{&form->Options().Trg(), target_db}}) {
    dv::TConnectionPrefs& prefs = side->Prefs();
    prefs.Remote = true;
    prefs.Host = facts.at("host");
    prefs.Port = facts.at("port");
    prefs.Login = facts.at("user");
    prefs.Password = facts.at("password");
    prefs.DBName = db;
  }
  form->ConnectionPage().SrcConnectFrame->LoadFromPrefs();
  form->ConnectionPage().TrgConnectFrame->LoadFromPrefs();
  form->show();
  form->SetPageIndex(dv::TWizardForm::kConnectPage);
  form->buNextClick();
  if (form->PageIndex() != dv::TWizardForm::kSetEqualPage) throw dv::Exception("could not connect");
  form->CorrespondencePage().buAutoFillTablesClick();

  TRun run;
  QElapsedTimer clock;
  qint64 last_tick = -1;
  qint64 cancelled_at = -1;
  QTimer ticker;
  ticker.setInterval(10);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    dv::TfmMultiThreadDialog* dialog = form->ProgressDialog();
    if (!dialog) return;
    const qint64 now = clock.elapsed();
    if (last_tick >= 0) run.gaps.push_back(now - last_tick);
    last_tick = now;
    if (cancel && cancelled_at < 0 && dialog->GetPosition(0) > 0) {
      cancelled_at = clock.elapsed();
      dialog->buCancel->click();
    }
  });
  clock.start();
  ticker.start();
  form->buNextClick();
  ticker.stop();
  run.seconds = clock.elapsed() / 1000.0;
  if (cancelled_at >= 0) run.cancel_to_stop_ms = clock.elapsed() - cancelled_at;
  run.page_after = form->PageIndex();
  if (cancel) return run;
  if (run.page_after != dv::TWizardForm::kResultPage)
    throw dv::Exception("the comparison did not reach the results page");

  clock.restart();
  form->buNextClick();
  if (form->PageIndex() != dv::TWizardForm::kPrepareSyncPage)
    throw dv::Exception("the options page was not reached");
  form->SetChecked(dv::TOptionCheck::LoadToScriptEditor, true);
  // Up to the script page painted on the screen: what the user waits for also after Next's own
  // work (the editor's first painting of the script, the window manager's answers).
  ScreenPaints editor_paints(form->ScriptPage().meScript->viewport());
  form->buNextClick();
  if (form->PageIndex() != dv::TWizardForm::kScriptPage)
    throw dv::Exception("the script page was not reached");
  run.script_work_seconds = clock.elapsed() / 1000.0;
  QElapsedTimer limit;
  limit.start();
  while (editor_paints.count == 0 && limit.elapsed() < 60000)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  // Whatever the painting queued runs too.
  QCoreApplication::processEvents();
  run.script_seconds = clock.elapsed() / 1000.0;
  run.script_chars = form->ScriptPage().meScript->length();
  return run;
}

qint64 Percentile(std::vector<qint64> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(fraction * (values.size() - 1));
  return values[index];
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM",
          qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication application(argc, argv);
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s FACTS SOURCE_DB TARGET_DB\n", argv[0]);
    return 2;
  }
  dv::SetServerType(dv::kServerTypeMySQL);
  dv::InitOrvCommonFunx(&dv::GetLangString);
  try {
    const auto facts = ReadFacts(argv[1]);
    const TRun full = CompareOnce(facts, argv[2], argv[3], false);
    std::printf(
        "whole comparison: %.2f s, %zu ticks, longest gap %lld ms, 99th percentile %lld ms\n",
        full.seconds, full.gaps.size(), static_cast<long long>(Percentile(full.gaps, 1.0)),
        static_cast<long long>(Percentile(full.gaps, 0.99)));
    std::printf("script created and shown: %.2f s (%lld bytes in the editor), %.2f s of it in "
                "Next\n",
                full.script_seconds, full.script_chars, full.script_work_seconds);
    const TRun cancelled = CompareOnce(facts, argv[2], argv[3], true);
    std::printf("cancel once the gauge moved: stopped %lld ms after Cancel, wizard on page %d\n",
                static_cast<long long>(cancelled.cancel_to_stop_ms), cancelled.page_after);
    std::printf(
        "result compare=%.3f script=%.3f script_work=%.3f script_chars=%lld ticks=%zu "
        "gap_max_ms=%lld gap_p99_ms=%lld cancel_to_stop_ms=%lld\n",
        full.seconds, full.script_seconds, full.script_work_seconds, full.script_chars,
        full.gaps.size(),
        static_cast<long long>(Percentile(full.gaps, 1.0)),
        static_cast<long long>(Percentile(full.gaps, 0.99)),
        static_cast<long long>(cancelled.cancel_to_stop_ms));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "wizard_responsiveness_bench: %s\n", error.what());
    return 1;
  }
  return 0;
}
