// The desktop program's job options: TWizardOptions keeps no copy of the job options. Each
// option accessor reads or writes a control of the wizard window through
// IWizardOptionControls, so that loading a template or the preferences sets the window's check
// boxes, spin edits and radio buttons directly and saving reads them back.
//
// Controls behind the options (objectName in the window; bound through TOptionCheck,
// TOptionSpin and TOptionText):
//   AbortExecuteOnError cbAbortOnError      Blobs            cbBLOBs
//   BothConnect         cbBothConnect       CommitAlter      seCommitAfter (spin edit)
//   CreateComputed      cbCreateComputed    DeleteAddRecs    cbDelAddRecs
//   DetailErrors        cbDetailErrors      DisableTriggers  cbDisableTriggers
//   DropIndexes         cbDropIndexes       IgnoreCase       cbCase
//   InsertMissRecs      cbInsMissRecs       LoadToScriptEditor cbLoadScript
//   SyncToNewTable      cbSyncInNewTable    TablePostfix     edTablePostFix (text edit)
//   TargetToSource      radios cbSyncTS / cbSyncST
//   ThreadsCount        seThreadCount (1 to 5)
//   UpdateDiffRecs      cbDifferent         UseOnlyCompareKey cbUseOnlyCompareKey
//   ViewIdentical       cbViewIdentical     ViewRecordsCount seViewCount (1 to 5000)
//   LockTables (MySQL family options)       cbLockTables
//
// The options also own the desktop program's visual schemes (TAppearanceOptions) and language
// list (TAppLocalization): both are loaded from the registry store when the options are made
// (LoadAppearance: the current scheme becomes the program's, the stored language is activated)
// and saved by SaveAppearance (when the wizard window closes and when the preferences dialog is
// left with OK).
//
// Owner and order: the wizard window makes its controls, then the options (with itself as the
// controls), and frees the options before its controls. TdvOptions::Create<TWizardOptions>(
// controls) makes the object and runs AfterConstruction (ThreadsCount 3, ViewIdentical True,
// the family options). GUI thread only.
#pragma once

#include <QVariant>
#include <cstdint>
#include <string>

#include "compare/options/job_options.h"
#include "gui/localization/language_list.h"
#include "gui/schemes/appearance_options.h"

namespace dv {

// The controls of the wizard window behind the options, one enumeration per kind of control:
// an option reaches its control through these values only, never through a control's name, so
// that a control renamed or left out of the window's binding is a compile-time error rather
// than a setting silently lost (the window binds each value to its control in a switch the
// compiler checks for completeness).
enum class TOptionCheck : std::uint8_t {
  AbortExecuteOnError,  // cbAbortOnError
  Blobs,                // cbBLOBs
  BothConnect,          // cbBothConnect
  CreateComputed,       // cbCreateComputed
  DeleteAddRecs,        // cbDelAddRecs
  DetailErrors,         // cbDetailErrors
  DisableTriggers,      // cbDisableTriggers
  DropIndexes,          // cbDropIndexes
  IgnoreCase,           // cbCase
  InsertMissRecs,       // cbInsMissRecs
  LoadToScriptEditor,   // cbLoadScript
  SyncToNewTable,       // cbSyncInNewTable
  SyncTargetToSource,   // cbSyncTS (radio)
  SyncSourceToTarget,   // cbSyncST (radio)
  UpdateDiffRecs,       // cbDifferent
  UseOnlyCompareKey,    // cbUseOnlyCompareKey
  ViewIdentical,        // cbViewIdentical
  LockTables,           // cbLockTables
};
enum class TOptionSpin : std::uint8_t {
  CommitAlter,       // seCommitAfter
  ThreadsCount,      // seThreadCount
  ViewRecordsCount,  // seViewCount
};
enum class TOptionText : std::uint8_t {
  TablePostfix,  // edTablePostFix
};

// The wizard window's side of the options: the controls whose state the options read and
// write. The window implements it over its widgets; the notifications let the window update
// what depends on a value written from outside (a template, the registry).
class IWizardOptionControls {
 public:
  virtual ~IWizardOptionControls() = default;

  // Check boxes and radio buttons.
  virtual bool IsChecked(TOptionCheck control) const = 0;
  virtual void SetChecked(TOptionCheck control, bool value) = 0;
  // Spin edits: the value as the control holds it (it may be empty or not a number).
  virtual QVariant SpinValue(TOptionSpin control) const = 0;
  virtual void SetSpinValue(TOptionSpin control, std::int32_t value) = 0;
  // Text edits (UTF-8).
  virtual std::string Text(TOptionText control) const = 0;
  virtual void SetText(TOptionText control, const std::string& value) = 0;

  // SyncToNewTable was written: enable the controls that depend on cbSyncInNewTable.
  virtual void NewTableOptionChanged() = 0;
  // TargetToSource was written: relabel the record-kind check boxes for the direction.
  virtual void SyncDirectionChanged() = 0;
};

// The MySQL family options of the wizard: LockTables lives in the window's cbLockTables. A read
// copies the check box into the stored value first, so it always reflects the box at the moment
// of reading; a write sets the box, then stores the value.
class TMyWizardSpecOptions : public TMySpecOptions {
 public:
  explicit TMyWizardSpecOptions(IWizardOptionControls& controls) : controls_(controls) {}

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  bool GetLockTables() const override;
  void SetLockTables(bool value) override;

 private:
  IWizardOptionControls& controls_;
};

// The SQL Server family options of the wizard: FastComparison has no control; the stored value
// alone counts.
class TMsWizardSpecOptions : public TMsSpecOptions {
 public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

class TWizardOptions : public TdvOptions {
 public:
  // Ranges of the spin edits; a value outside them (from a template or the registry) takes the
  // default instead.
  static constexpr std::int32_t kMinThreadsCount = 1;
  static constexpr std::int32_t kMaxThreadsCount = 5;
  static constexpr std::int32_t kDefaultThreadsCount = 3;
  static constexpr std::int32_t kMinViewRecordsCount = 1;
  static constexpr std::int32_t kMaxViewRecordsCount = 5000;
  static constexpr std::int32_t kDefaultViewRecordsCount = 1000;
  static constexpr std::int32_t kDefaultCommitAlter = 100;

  // Controls must outlive the options.
  explicit TWizardOptions(IWizardOptionControls& controls, TComponent* owner = nullptr);
  ~TWizardOptions() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  IWizardOptionControls& Controls() const { return controls_; }

  // ---- Preferences of the desktop program ----
  bool GetDetailErrors() const;
  void SetDetailErrors(bool value);
  // Whether the "comparison complete" message is shown; True when made.
  bool ViewCompleteMessage = true;

  // ---- Visual schemes and languages ----
  TAppearanceOptions& Appearance() { return appearance_; }
  TAppLocalization& Localization() { return localization_; }
  // The visual schemes' current scheme (for dialogs that style themselves); never nullptr.
  TAppearanceScheme* GetCurrentScheme() { return appearance_.GetCurrentScheme(); }
  // The schemes from "<preferences key>\Appearance" (the built-in ones when nothing usable is
  // stored) with the current one applied, then the language list from "\Localization" with its
  // language activated. Stored values never make it fail.
  void LoadAppearance();
  // Both keys written anew; raises ERegistryException when the store cannot be written.
  void SaveAppearance();

  // The passwords of both sides stored below the preferences key are removed (the values
  // themselves, not just emptied). Done when the user does not want passwords remembered.
  static void ForgetStoredPasswords();

  // ---- TdvOptions ----
  std::unique_ptr<TBaseSpecOptions> CreateSpecOptions() override;
  // "DetailErrors" and "ViewCompleteMessage", each only when present; a value of another type
  // or other than 0 and 1 gives the setting's default (True).
  void LoadExtraPreferences(TRegistry& registry) override;
  // Writes both as 0 or 1; without StorePassword the stored passwords are removed as well.
  void SaveExtraPreferences(TRegistry& registry) override;

  bool GetDropIndexes() const override;
  void SetDropIndexes(bool value) override;
  std::int32_t GetThreadsCount() const override;
  void SetThreadsCount(std::int32_t value) override;
  bool GetLoadToScriptEditor() const override;
  void SetLoadToScriptEditor(bool value) override;
  bool GetAbortExecuteOnError() const override;
  void SetAbortExecuteOnError(bool value) override;
  std::int32_t GetCommitAlter() const override;
  void SetCommitAlter(std::int32_t value) override;
  bool GetUseOnlyCompareKey() const override;
  void SetUseOnlyCompareKey(bool value) override;
  bool GetBothConnect() const override;
  void SetBothConnect(bool value) override;
  bool GetTargetToSource() const override;
  void SetTargetToSource(bool value) override;
  bool GetSyncToNewTable() const override;
  void SetSyncToNewTable(bool value) override;
  bool GetBlobs() const override;
  void SetBlobs(bool value) override;
  bool GetIgnoreCase() const override;
  void SetIgnoreCase(bool value) override;
  std::string GetTablePostfix() const override;
  void SetTablePostfix(const std::string& value) override;
  bool GetDeleteAddRecs() const override;
  bool GetInsertMissRecs() const override;
  void SetDeleteAddRecs(bool value) override;
  void SetInsertMissRecs(bool value) override;
  bool GetDisableTriggers() const override;
  void SetDisableTriggers(bool value) override;
  bool GetUpdateDiffRecs() const override;
  void SetUpdateDiffRecs(bool value) override;
  bool GetViewIdentical() const override;
  void SetViewIdentical(bool value) override;
  std::int32_t GetViewRecordsCount() const override;
  void SetViewRecordsCount(std::int32_t value) override;
  bool GetCreateComputed() const override;
  void SetCreateComputed(bool value) override;

 private:
  // The spin edit's value as an integer; default_value when it is empty or not a number.
  std::int32_t SpinInteger(TOptionSpin control, std::int32_t default_value) const;

  IWizardOptionControls& controls_;
  TAppearanceOptions appearance_;
  TAppLocalization localization_;
};

}  // namespace dv
