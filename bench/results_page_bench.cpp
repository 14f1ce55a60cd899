// Pages through the results of one compared table pair with the wizard's results page (offscreen)
// and prints how long each step took to show: the first page, each further page up to page 500
// (Next, one page at a time), the last page from page 500, the page before the last, and the
// last page again after a refresh (everything read anew from the servers).
//
//   results_page_bench FACTS SOURCE_DB TARGET_DB TABLE [PAGE_SIZE]
//
// FACTS is the connection facts file scripts/test-server.sh writes (host, port, user,
// password); PAGE_SIZE defaults to 1000, identical results are shown. Run by
// bench/results_page_bench.sh, which makes the tables.
//
// Output: readable lines, then one line "result first=<s> next_mean=<s> page500=<s>
// last=<s> previous=<s> refreshed_last=<s> pages=<n>" (seconds).
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QSpinBox>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

#include "bench/server_facts.h"
#include "compare/engine/compare_table.h"
#include "compare/engine/data_compare.h"
#include "gui/wizard/busy_scope.h"
#include "gui/wizard/result_page_reader.h"
#include "gui/wizard/results_page.h"
#include "gui/wizard/wizard_host.h"
#include "metadata/mysql/my_database.h"
#include "platform/exceptions.h"

namespace {

using dv::bench::Configure;
using dv::bench::ReadFacts;

using Clock = std::chrono::steady_clock;

// What the results page asks of the wizard window.
class BenchHost : public dv::IWizardHost {
 public:
  explicit BenchHost(dv::TDataCompare& engine) : engine_(engine) {}
  dv::TWizardOptions& Options() override { throw std::logic_error("no options"); }
  dv::TDataCompare& DataCompare() override { return engine_; }
  dv::TMyDatabase& SourceDatabase() override { throw std::logic_error("no database"); }
  dv::TMyDatabase& TargetDatabase() override { throw std::logic_error("no database"); }
  dv::TfmMultiThreadDialog* ShowProgress(int) override { return nullptr; }
  void HideProgress() override {}
  dv::TfmMultiThreadDialog* ProgressDialog() override { return nullptr; }
  dv::TBusyGuard& BusyGuard() override { return busy_; }
  void UpdateButtons() override {}
  bool Compared() const override { return true; }
  void SetCompared(bool) override {}
  bool ScriptChanged() const override { return false; }
  void SetScriptChanged(bool) override {}
  void SetCorrespondenceNotFound() override {}
  bool LoadingTemplate() const override { return false; }
  bool ClosingAfterWork() const override { return false; }

 private:
  dv::TDataCompare& engine_;
  dv::TBusyGuard busy_;
};

template <typename F>
double Seconds(F&& step) {
  const Clock::time_point start = Clock::now();
  step();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

int Run(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s FACTS SOURCE_DB TARGET_DB TABLE [PAGE_SIZE]\n", argv[0]);
    return 2;
  }
  const std::map<std::string, std::string> facts = ReadFacts(argv[1]);
  const std::string table_name = argv[4];
  const int page_size = argc > 5 ? std::atoi(argv[5]) : 1000;

  dv::TMyDatabase source;
  dv::TMyDatabase target;
  Configure(source, facts, argv[2]);
  Configure(target, facts, argv[3]);
  if (!source.Connect() || !target.Connect()) throw dv::Exception("cannot connect");
  source.Tables().Refresh();
  target.Tables().Refresh();
  dv::TMyDataCompare engine(nullptr, &source, &target);
  engine.ThreadsCount = 1;
  if (!engine.AutoFillTables()) throw dv::Exception("AutoFillTables made no pair");
  dv::TCompareTables& pairs = engine.TableList();
  for (int i = pairs.Count() - 1; i >= 0; --i) {
    if (pairs.GetItem(i)->BareName(true) != table_name) pairs.Delete(i);
  }
  if (pairs.Count() != 1) throw dv::Exception("no pair for table " + table_name);
  const double compare_seconds = Seconds([&] { engine.Compare(); });
  dv::TCompareTable& pair = *pairs.GetItem(0);
  const long long results = pair.Results().Count();
  const std::int64_t last = dv::TResultPageReader::GetLastPage(pair.Results(), true, page_size);
  std::printf("compared %lld results in %.3f s; %d rows a page, %lld pages\n", results,
              compare_seconds, page_size, static_cast<long long>(last + 1));

  BenchHost host(engine);
  dv::TResultsPage page(host);
  page.resize(1000, 700);
  page.cbViewIdentical->setChecked(true);
  page.seViewCount->setValue(page_size);
  page.RebuildTableChoice();

  const double first = Seconds([&] { page.ShowFirstPair(); });
  const std::int64_t target_page = std::min<std::int64_t>(499, last);
  double page500 = first;
  const double to_page500 = Seconds([&] {
    while (page.CurrentPage() < target_page) {
      if (page.CurrentPage() + 1 == target_page) {
        page500 = Seconds([&] { page.buOnward->click(); });
      } else {
        page.buOnward->click();
      }
    }
  });
  const double next_mean = target_page > 0 ? to_page500 / static_cast<double>(target_page) : 0;
  const double last_seconds = Seconds([&] { page.buPageEnd->click(); });
  const double previous = Seconds([&] { page.buForward->click(); });
  page.buOnward->click();
  const double refreshed = Seconds([&] { page.buRefresh->click(); });
  if (page.CurrentPage() != last) throw dv::Exception("the last page was not shown");

  std::printf("first page: %.4f s\n", first);
  std::printf("Next up to page %lld: %.3f s in all, %.4f s a page; page %lld itself %.4f s\n",
              static_cast<long long>(target_page + 1), to_page500, next_mean,
              static_cast<long long>(target_page + 1), page500);
  std::printf("last page from there: %.4f s\n", last_seconds);
  std::printf("page before the last: %.4f s\n", previous);
  std::printf("last page after a refresh (read anew): %.4f s\n", refreshed);
  std::printf(
      "result first=%.4f next_mean=%.4f page500=%.4f last=%.4f previous=%.4f "
      "refreshed_last=%.4f pages=%lld\n",
      first, next_mean, page500, last_seconds, previous, refreshed,
      static_cast<long long>(last + 1));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "results_page_bench: %s\n", e.what());
    return 1;
  }
}
