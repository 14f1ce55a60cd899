// Every job option of the real wizard window against its control: the controls are set to states
// other than the window's design (all of them, then groups of them) and back again, the options
// read what the controls show, the window is closed (which stores the settings, kept between runs
// as the preferences allow) and a new window shows the same states.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <functional>
#include <memory>
#include <string>

#include "gui/connection/connection_frames.h"
#include "gui/wizard/connection_page.h"
#include "gui/wizard/correspondence_page.h"
#include "gui/wizard/results_page.h"
#include "gui/wizard/sync_log_page.h"
#include "gui/wizard/sync_options_page.h"
#include "gui/wizard/wizard_form.h"
#include "tests/compare/test_job_options.h"

namespace dv::test {
namespace {

using O = TWizardOptions;
using Form = TWizardForm;

// A check box and its option.
struct FlagCase {
  const char* option;
  std::function<QAbstractButton*(Form&)> control;
  std::function<bool(const O&)> get;
};

// The options' check boxes, each by the page member that holds it.
const FlagCase kFlags[] = {
    {"AbortExecuteOnError", [](Form& f) { return f.SyncLogPage().cbAbortOnError; },
     [](const O& o) { return o.GetAbortExecuteOnError(); }},
    {"DetailErrors", [](Form& f) { return f.SyncLogPage().cbDetailErrors; }, [](const O& o) { return o.GetDetailErrors(); }},
    {"Blobs", [](Form& f) { return f.CorrespondencePage().cbBLOBs; }, [](const O& o) { return o.GetBlobs(); }},
    {"IgnoreCase", [](Form& f) { return f.CorrespondencePage().cbCase; }, [](const O& o) { return o.GetIgnoreCase(); }},
    {"BothConnect", [](Form& f) { return f.ConnectionPage().cbBothConnect; }, [](const O& o) { return o.GetBothConnect(); }},
    {"CreateComputed", [](Form& f) { return f.SyncOptionsPage().cbCreateComputed; },
     [](const O& o) { return o.GetCreateComputed(); }},
    {"DeleteAddRecs", [](Form& f) { return f.SyncOptionsPage().cbDelAddRecs; },
     [](const O& o) { return o.GetDeleteAddRecs(); }},
    {"InsertMissRecs", [](Form& f) { return f.SyncOptionsPage().cbInsMissRecs; },
     [](const O& o) { return o.GetInsertMissRecs(); }},
    {"UpdateDiffRecs", [](Form& f) { return f.SyncOptionsPage().cbDifferent; },
     [](const O& o) { return o.GetUpdateDiffRecs(); }},
    {"DisableTriggers", [](Form& f) { return f.SyncOptionsPage().cbDisableTriggers; },
     [](const O& o) { return o.GetDisableTriggers(); }},
    {"DropIndexes", [](Form& f) { return f.SyncOptionsPage().cbDropIndexes; },
     [](const O& o) { return o.GetDropIndexes(); }},
    {"LoadToScriptEditor", [](Form& f) { return f.SyncOptionsPage().cbLoadScript; },
     [](const O& o) { return o.GetLoadToScriptEditor(); }},
    {"SyncToNewTable", [](Form& f) { return f.SyncOptionsPage().cbSyncInNewTable; },
     [](const O& o) { return o.GetSyncToNewTable(); }},
    {"UseOnlyCompareKey", [](Form& f) { return f.SyncOptionsPage().cbUseOnlyCompareKey; },
     [](const O& o) { return o.GetUseOnlyCompareKey(); }},
    {"ViewIdentical", [](Form& f) { return f.ResultsPage().cbViewIdentical; },
     [](const O& o) { return o.GetViewIdentical(); }},
};

struct NumberCase {
  const char* option;
  std::function<QSpinBox*(Form&)> control;
  std::function<std::int32_t(const O&)> get;
  std::int32_t other;  // a value other than the design's
};

const NumberCase kNumbers[] = {
    {"ThreadsCount", [](Form& f) { return f.CorrespondencePage().seThreadCount; },
     [](const O& o) { return o.GetThreadsCount(); }, 5},
    {"ViewRecordsCount", [](Form& f) { return f.ResultsPage().seViewCount; },
     [](const O& o) { return o.GetViewRecordsCount(); }, 4321},
    {"CommitAlter", [](Form& f) { return f.SyncOptionsPage().seCommitAfter; }, [](const O& o) { return o.GetCommitAlter(); },
     7},
};

// The state of every option control of a window.
struct ControlStates {
  std::vector<bool> flags;
  bool target_to_source = false;
  bool lock_tables = false;
  std::vector<int> numbers;
  QString postfix;

  static ControlStates Of(Form& form) {
    ControlStates states;
    for (const FlagCase& c : kFlags) states.flags.push_back(c.control(form)->isChecked());
    states.target_to_source = form.SyncOptionsPage().cbSyncTS->isChecked();
    states.lock_tables = form.CorrespondencePage().cbLockTables->isChecked();
    for (const NumberCase& c : kNumbers) states.numbers.push_back(c.control(form)->value());
    states.postfix = form.SyncOptionsPage().edTablePostFix->text();
    return states;
  }
  // The check boxes whose index in kFlags the predicate picks turned over, the rest as here;
  // the direction, the lock and the numbers and text changed along with the first check box.
  ControlStates Flipped(const std::function<bool(std::size_t)>& pick) const {
    ControlStates states = *this;
    for (std::size_t i = 0; i < flags.size(); ++i)
      if (pick(i)) states.flags[i] = !flags[i];
    if (pick(0)) {
      states.target_to_source = !target_to_source;
      states.lock_tables = !lock_tables;
      for (std::size_t i = 0; i < numbers.size(); ++i) states.numbers[i] = kNumbers[i].other;
      states.postfix = QStringLiteral("_kopie ä");
    }
    return states;
  }
  // Into the window's controls, as the user sets them.
  void Into(Form& form) const {
    for (std::size_t i = 0; i < flags.size(); ++i) kFlags[i].control(form)->setChecked(flags[i]);
    (target_to_source ? form.SyncOptionsPage().cbSyncTS : form.SyncOptionsPage().cbSyncST)
        ->setChecked(true);
    form.CorrespondencePage().cbLockTables->setChecked(lock_tables);
    for (std::size_t i = 0; i < numbers.size(); ++i) kNumbers[i].control(form)->setValue(numbers[i]);
    form.SyncOptionsPage().edTablePostFix->setText(postfix);
  }
  // The options read exactly these states.
  void ExpectOptionsOf(Form& form, const std::string& when) const {
    O& options = form.Options();
    for (std::size_t i = 0; i < flags.size(); ++i)
      EXPECT_EQ(kFlags[i].get(options), flags[i]) << kFlags[i].option << " " << when;
    EXPECT_EQ(options.GetTargetToSource(), target_to_source) << when;
    EXPECT_EQ(dynamic_cast<TMySpecOptions&>(options.SpecOptions()).GetLockTables(), lock_tables) << when;
    for (std::size_t i = 0; i < numbers.size(); ++i)
      EXPECT_EQ(kNumbers[i].get(options), numbers[i]) << kNumbers[i].option << " " << when;
    EXPECT_EQ(options.GetTablePostfix(), postfix.toStdString()) << when;
  }
};

TEST(WizardOptionControls, EveryOptionFollowsItsControlAndComesBackInANewWindow) {
  PrivateSettings settings;
  auto form = TWizardForm::Create<TMyWizardForm>();
  // Job options are kept between runs only when the preferences say so.
  form->Options().SetSaveConfig(true);
  const ControlStates design = ControlStates::Of(*form);
  ASSERT_EQ(design.flags.size(), std::size(kFlags));
  // Every option turned over, then groups by the bits of their index (so that two controls
  // swapped in the binding differ in some round), then all back to the design.
  std::vector<std::pair<std::string, ControlStates>> rounds;
  rounds.emplace_back("all turned over", design.Flipped([](std::size_t) { return true; }));
  for (std::size_t bit = 1; bit < std::size(kFlags); bit <<= 1)
    rounds.emplace_back("turned over by bit " + std::to_string(bit),
                        design.Flipped([bit](std::size_t i) { return (i & bit) != 0; }));
  rounds.emplace_back("back to the design", design);
  for (const auto& [when, wanted] : rounds) {
    wanted.Into(*form);
    wanted.ExpectOptionsOf(*form, when);
    form->Options().ConfirmExit = false;
    form->show();
    ASSERT_TRUE(form->close());
    form.reset();

    form = TWizardForm::Create<TMyWizardForm>();
    const ControlStates restored = ControlStates::Of(*form);
    for (std::size_t i = 0; i < wanted.flags.size(); ++i)
      EXPECT_EQ(restored.flags[i], wanted.flags[i]) << kFlags[i].option << " " << when;
    EXPECT_EQ(restored.target_to_source, wanted.target_to_source) << when;
    EXPECT_EQ(restored.lock_tables, wanted.lock_tables) << when;
    EXPECT_EQ(restored.numbers, wanted.numbers) << when;
    EXPECT_EQ(restored.postfix, wanted.postfix) << when;
    wanted.ExpectOptionsOf(*form, "restored, " + when);
  }
}

}  // namespace
}  // namespace dv::test
