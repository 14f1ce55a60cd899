// A stand-in for the wizard window's option controls: every control with the state the window's
// design gives it, and counts of the window updates the options ask for.
#pragma once

#include <gtest/gtest.h>

#include <QVariant>
#include <map>
#include <ostream>
#include <string>

#include "gui/preferences/wizard_options.h"

namespace dv {

// Test messages name a control by its number.
inline std::ostream& operator<<(std::ostream& out, TOptionCheck control) {
  return out << "check box " << static_cast<int>(control);
}
inline std::ostream& operator<<(std::ostream& out, TOptionSpin control) {
  return out << "spin edit " << static_cast<int>(control);
}

}  // namespace dv

namespace dv::test {

// The state sits in public maps and counters, so a test can preset a control or read the result
// directly. Every accessor goes through at(), so a control without an entry throws
// std::out_of_range instead of being created with an empty value.
class FakeWizardControls : public IWizardOptionControls {
 public:
  // Only the constructor adds entries to the maps. A control that the options start to read or
  // write needs its starting value here first, because even the setters throw for an unknown key.
  FakeWizardControls() {
    using C = TOptionCheck;
    for (C control : {C::AbortExecuteOnError, C::CreateComputed, C::DeleteAddRecs,
                      C::DetailErrors, C::DropIndexes, C::InsertMissRecs, C::UpdateDiffRecs,
                      C::SyncSourceToTarget, C::LockTables})
      checks[control] = true;
    for (C control : {C::Blobs, C::BothConnect, C::DisableTriggers, C::IgnoreCase,
                      C::LoadToScriptEditor, C::SyncToNewTable, C::SyncTargetToSource,
                      C::UseOnlyCompareKey, C::ViewIdentical})
      checks[control] = false;
    spins[TOptionSpin::CommitAlter] = 100;
    spins[TOptionSpin::ThreadsCount] = 1;
    spins[TOptionSpin::ViewRecordsCount] = 1000;
    texts[TOptionText::TablePostfix] = "_sync";
  }

  bool IsChecked(TOptionCheck control) const override { return checks.at(control); }
  void SetChecked(TOptionCheck control, bool value) override { checks.at(control) = value; }
  QVariant SpinValue(TOptionSpin control) const override { return spins.at(control); }
  void SetSpinValue(TOptionSpin control, std::int32_t value) override {
    spins.at(control) = value;
  }
  std::string Text(TOptionText control) const override { return texts.at(control); }
  void SetText(TOptionText control, const std::string& value) override {
    texts.at(control) = value;
  }
  void NewTableOptionChanged() override { ++new_table_updates; }
  // The direction is read from the check box at the moment of the call, so SyncTargetToSource has
  // to be set before the notification. Notified first, the fake would record the old direction.
  void SyncDirectionChanged() override {
    ++relabels;
    relabelled_for_target_to_source = checks.at(TOptionCheck::SyncTargetToSource);
  }

  std::map<TOptionCheck, bool> checks;
  std::map<TOptionSpin, QVariant> spins;
  std::map<TOptionText, std::string> texts;
  int new_table_updates = 0;
  int relabels = 0;
  // Holds the direction seen by the latest SyncDirectionChanged only; while relabels is 0 the
  // false here says nothing.
  bool relabelled_for_target_to_source = false;
};

}  // namespace dv::test
