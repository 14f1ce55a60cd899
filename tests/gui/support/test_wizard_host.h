// A stand-in for the wizard window where a page is tested or drawn without it: it answers with
// the engine, options and databases it was given (and raises for one it was not given), shows no
// progress dialog, and records what the page reported (progress shown and hidden, button updates,
// the window-wide flags).
#pragma once

#include <stdexcept>

#include "compare/engine/data_compare.h"
#include "gui/wizard/busy_scope.h"
#include "gui/wizard/wizard_host.h"

namespace dv::test {

class TTestWizardHost : public IWizardHost {
 public:
  TTestWizardHost() = default;
  explicit TTestWizardHost(TDataCompare& engine) : engine(&engine) {}

  TWizardOptions* options = nullptr;
  TDataCompare* engine = nullptr;
  TMyDatabase* source = nullptr;
  TMyDatabase* target = nullptr;

  int progress_shown = 0;
  int progress_hidden = 0;
  int progress_frames = 0;
  int button_updates = 0;
  bool next_enabled = false;  // what the window's Next would show after the last update
  bool compared = true;
  bool script_changed = false;
  bool correspondence_not_found = false;
  bool loading_template = false;
  TBusyGuard busy;

  TWizardOptions& Options() override { return Given(options, "options"); }
  TDataCompare& DataCompare() override { return Given(engine, "engine"); }
  TMyDatabase& SourceDatabase() override { return Given(source, "source database"); }
  TMyDatabase& TargetDatabase() override { return Given(target, "target database"); }
  TfmMultiThreadDialog* ShowProgress(int frame_count) override {
    ++progress_shown;
    progress_frames = frame_count;
    return nullptr;
  }
  void HideProgress() override { ++progress_hidden; }
  TfmMultiThreadDialog* ProgressDialog() override { return nullptr; }
  TBusyGuard& BusyGuard() override { return busy; }
  void UpdateButtons() override {
    ++button_updates;
    next_enabled = engine && engine->CanCompare();
  }
  bool Compared() const override { return compared; }
  void SetCompared(bool value) override { compared = value; }
  bool ScriptChanged() const override { return script_changed; }
  void SetScriptChanged(bool value) override { script_changed = value; }
  void SetCorrespondenceNotFound() override { correspondence_not_found = true; }
  bool LoadingTemplate() const override { return loading_template; }
  bool ClosingAfterWork() const override { return false; }

 private:
  template <class T>
  static T& Given(T* value, const char* what) {
    if (!value) throw std::logic_error(std::string("the page asked for the ") + what);
    return *value;
  }
};

}  // namespace dv::test
