// A stand-in for the wizard window's option controls: the named controls with the states the
// window's design gives them, and counts of the window updates the options ask for. A name the
// window does not have fails the test.
#pragma once

#include <gtest/gtest.h>

#include <QVariant>
#include <map>
#include <string>
#include <string_view>

#include "gui/wizard/wizard_options.h"

namespace dv::test {

class FakeWizardControls : public IWizardOptionControls {
 public:
  FakeWizardControls() {
    for (const char* name :
         {"cbAbortOnError", "cbCreateComputed", "cbDelAddRecs", "cbDetailErrors", "cbDropIndexes",
          "cbInsMissRecs", "cbDifferent", "cbSyncST", "cbLockTables"})
      checks[name] = true;
    for (const char* name :
         {"cbBLOBs", "cbBothConnect", "cbDisableTriggers", "cbCase", "cbLoadScript",
          "cbSyncInNewTable", "cbSyncTS", "cbUseOnlyCompareKey", "cbViewIdentical"})
      checks[name] = false;
    spins["seCommitAfter"] = 100;
    spins["seThreadCount"] = 1;
    spins["seViewCount"] = 1000;
    texts["edTablePostFix"] = "_sync";
  }

  // The control's state; a name the window does not have fails the test.
  template <class Map>
  static typename Map::mapped_type& Find(Map& map, std::string_view control) {
    auto it = map.find(control);
    if (it == map.end()) {
      ADD_FAILURE() << "the wizard window has no control " << control;
      static typename Map::mapped_type nothing{};
      return nothing;
    }
    return it->second;
  }
  template <class Map>
  static const typename Map::mapped_type& Find(const Map& map, std::string_view control) {
    return Find(const_cast<Map&>(map), control);
  }

  bool IsChecked(std::string_view control) const override { return Find(checks, control); }
  void SetChecked(std::string_view control, bool value) override { Find(checks, control) = value; }
  QVariant SpinValue(std::string_view control) const override { return Find(spins, control); }
  void SetSpinValue(std::string_view control, std::int32_t value) override {
    Find(spins, control) = value;
  }
  std::string Text(std::string_view control) const override { return Find(texts, control); }
  void SetText(std::string_view control, const std::string& value) override {
    Find(texts, control) = value;
  }
  void NewTableOptionChanged() override { ++new_table_updates; }
  void SyncDirectionChanged() override {
    ++relabels;
    relabelled_for_target_to_source = checks.at("cbSyncTS");
  }

  std::map<std::string, bool, std::less<>> checks;
  std::map<std::string, QVariant, std::less<>> spins;
  std::map<std::string, std::string, std::less<>> texts;
  int new_table_updates = 0;
  int relabels = 0;
  bool relabelled_for_target_to_source = false;
};

}  // namespace dv::test
