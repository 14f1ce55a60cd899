// The desktop program's job options over the wizard window's controls.
#include "gui/preferences/wizard_options.h"

#include "compare/options/compare_factory.h"
#include "metadata/product/product_constants.h"
#include "platform/persistent.h"
#include "platform/reg_store.h"

namespace dv {

namespace {

// Loading and saving share these names; changing one would make values already stored under the
// old name look absent.
constexpr const char* kDetailErrorsValue = "DetailErrors";
constexpr const char* kViewCompleteMessageValue = "ViewCompleteMessage";
constexpr const char* kPasswordValue = "Password";

// A Boolean preference of the open key: nothing when absent; default_value when it is not a
// DWORD of 0 or 1 (a hand-edited or damaged store).
void ReadFlag(TRegistry& registry, const char* name, bool default_value, bool& target) {
  // An absent value leaves target as the caller set it, so the current state survives;
  // default_value is reserved for values that are present but unusable.
  if (!registry.ValueExists(name)) return;
  // The type is tested before reading, so ReadInteger is called only for an integer value. A
  // string "1" therefore gives default_value, not true.
  if (registry.GetDataType(name) != TRegDataType::rdInteger) {
    target = default_value;
    return;
  }
  const std::int32_t value = registry.ReadInteger(name);
  // 0 gives false, 1 gives true, and another number such as 2 gives default_value.
  target = value == 0 || value == 1 ? value == 1 : default_value;
}

// Both bounds are inclusive. A value outside them is replaced by the default, not moved to the
// nearer bound: with bounds 1 and 10 and default 5, a value of 12 gives 5 and a value of 10 stays
// 10.
std::int32_t InRangeOr(std::int32_t value, std::int32_t low, std::int32_t high,
                       std::int32_t default_value) {
  return value < low || value > high ? default_value : value;
}

}  // namespace

// ---- Family options ---------------------------------------------------------------------------

const TClassInfo& TMyWizardSpecOptions::StaticClassInfo() {
  // Created at the first call and kept for the life of the program, so the pointer to the parent's
  // description and references to this one stay usable.
  static const TClassInfo info{"TMyWizardSpecOptions", &TMySpecOptions::StaticClassInfo(), {}};
  return info;
}

bool TMyWizardSpecOptions::GetLockTables() const {
  // The stored value follows the check box at every read.
  const_cast<TMyWizardSpecOptions*>(this)->TMySpecOptions::SetLockTables(
      controls_.IsChecked(TOptionCheck::LockTables));
  // Reading has a side effect: the check box state has just been written into the base class,
  // which is why the const object is cast. The qualified call bypasses this class's own setter,
  // which would write to the check box again.
  return TMySpecOptions::GetLockTables();
}

// Sets both places, the check box and the stored value, so they agree even before the next read.
void TMyWizardSpecOptions::SetLockTables(bool value) {
  controls_.SetChecked(TOptionCheck::LockTables, value);
  TMySpecOptions::SetLockTables(value);
}

const TClassInfo& TMsWizardSpecOptions::StaticClassInfo() {
  static const TClassInfo info{"TMsWizardSpecOptions", &TMsSpecOptions::StaticClassInfo(), {}};
  return info;
}

// ---- TWizardOptions ---------------------------------------------------------------------------

TWizardOptions::TWizardOptions(IWizardOptionControls& controls, TComponent* owner)
    : TdvOptions(owner), controls_(controls) {
  // The appearance starts from its reset state, and LoadAppearance then reads the registry on top
  // of it. Constructing the options also applies the current scheme, if there is one.
  appearance_.Reset();
  LoadAppearance();
  // This start value remains when the registry holds no ViewCompleteMessage, since ReadFlag leaves
  // an absent value alone. DetailErrors needs no counterpart here because its state lives in a
  // check box.
  ViewCompleteMessage = true;
}

TWizardOptions::~TWizardOptions() = default;

const TClassInfo& TWizardOptions::StaticClassInfo() {
  using O = TWizardOptions;
  // DetailErrors goes through accessor functions because it has no field behind it, while
  // ViewCompleteMessage is bound directly to its member. When DetailErrors is set through this
  // description, a nonzero number counts as true.
  static const TClassInfo info =
      TClassInfoBuilder<O>("TWizardOptions", &TdvOptions::StaticClassInfo())
          .OrdinalAccessor(
              "DetailErrors", TTypeKind::tkEnumeration, "Boolean", &BooleanTypeInfo(),
              [](O& o) -> std::int64_t { return o.GetDetailErrors() ? 1 : 0; },
              [](O& o, std::int64_t v) { o.SetDetailErrors(v != 0); })
          .Boolean("ViewCompleteMessage", &O::ViewCompleteMessage)
          .Build();
  return info;
}

std::unique_ptr<TBaseSpecOptions> TWizardOptions::CreateSpecOptions() {
  // The server type is read at the time of the call, so an object created earlier does not follow
  // a later change of type. The MySQL options get the controls because their lock setting reads a
  // check box; other types fall back to the base class.
  switch (GetServerType()) {
    case kServerTypeMySQL:
      return std::make_unique<TMyWizardSpecOptions>(controls_);
    case kServerTypeMSSQL:
      return std::make_unique<TMsWizardSpecOptions>();
    default:
      return TdvOptions::CreateSpecOptions();
  }
}

void TWizardOptions::LoadAppearance() {
  TRegistry registry(HKEY_CURRENT_USER);
  appearance_.LoadFromRegistry(registry, AppearanceRegistryKey());
  // There may be no current scheme; then nothing is applied and loading goes on with the
  // languages.
  if (const TAppearanceScheme* scheme = appearance_.GetCurrentScheme()) scheme->Apply();
  localization_.LoadFromRegistry(registry);
}

void TWizardOptions::SaveAppearance() {
  // The schemes' key is deleted and written anew: one change of the store, so that a program
  // started meanwhile never finds it gone or half written.
  TRegistryUpdate update;
  TRegistry registry(HKEY_CURRENT_USER);
  // Schemes and languages are written inside the same update, so they take effect together with
  // the Commit below. If one of them throws, Commit is not reached.
  appearance_.SaveToRegistry(registry, AppearanceRegistryKey());
  localization_.SaveToRegistry(registry);
  update.Commit();
}

// Removes the remembered password of the source and the target connection. It is static and opens
// its own registry object, so callers need no options object and no open key.
void TWizardOptions::ForgetStoredPasswords() {
  TRegistry registry;
  for (const std::string& side : {DVConsts().GetSourceDBKey(), DVConsts().GetTargetDBKey()}) {
    // The argument false keeps a missing key from being created just to look into it, and the
    // value is asked for only when the key could be opened.
    if (registry.OpenKey(side + "\\Connect\\Last", false) && registry.ValueExists(kPasswordValue))
      registry.DeleteValue(kPasswordValue);
    // The key is closed before the next round, so the target's path is not opened while the
    // source's key is still open.
    registry.CloseKey();
  }
}

void TWizardOptions::LoadExtraPreferences(TRegistry& registry) {
  // The setting lives in a check box, so a local variable serves as the target for ReadFlag. It
  // starts with the present state, which is written back unchanged when the registry has no value.
  bool detail_errors = GetDetailErrors();
  ReadFlag(registry, kDetailErrorsValue, true, detail_errors);
  SetDetailErrors(detail_errors);
  ReadFlag(registry, kViewCompleteMessageValue, true, ViewCompleteMessage);
}

// Writes into the key the caller has opened. Both values are written as Booleans, the form
// ReadFlag expects when loading.
void TWizardOptions::SaveExtraPreferences(TRegistry& registry) {
  registry.WriteBool(kDetailErrorsValue, GetDetailErrors());
  registry.WriteBool(kViewCompleteMessageValue, ViewCompleteMessage);
  // Saving also enforces the password choice, so a password stored since the last confirmation of
  // the preferences is removed too. The separate registry object leaves the caller's open key
  // alone.
  if (!StorePassword) ForgetStoredPasswords();
}

// Converts what the spin control holds: the text "12" gives 12, while an empty or non-numeric text
// fails to convert and gives default_value. The range is not tested here.
std::int32_t TWizardOptions::SpinInteger(TOptionSpin control, std::int32_t default_value) const {
  const QVariant value = controls_.SpinValue(control);
  bool ok = false;
  const int number = value.toInt(&ok);
  return ok ? number : default_value;
}

// ---- Accessors over the controls --------------------------------------------------------------

bool TWizardOptions::GetDetailErrors() const {
  // The accessors from here on keep no copy: getters ask the wizard's controls at each call and
  // setters write to them, so an edit by the user is visible at the next read.
  return controls_.IsChecked(TOptionCheck::DetailErrors);
}
void TWizardOptions::SetDetailErrors(bool value) {
  controls_.SetChecked(TOptionCheck::DetailErrors, value);
}

bool TWizardOptions::GetDropIndexes() const {
  return controls_.IsChecked(TOptionCheck::DropIndexes);
}
void TWizardOptions::SetDropIndexes(bool value) {
  controls_.SetChecked(TOptionCheck::DropIndexes, value);
}

std::int32_t TWizardOptions::GetThreadsCount() const {
  return SpinInteger(TOptionSpin::ThreadsCount, kDefaultThreadsCount);
}
void TWizardOptions::SetThreadsCount(std::int32_t value) {
  // A count outside the limits puts the default into the control, not the nearest limit.
  controls_.SetSpinValue(
      TOptionSpin::ThreadsCount,
      InRangeOr(value, kMinThreadsCount, kMaxThreadsCount, kDefaultThreadsCount));
}

bool TWizardOptions::GetLoadToScriptEditor() const {
  return controls_.IsChecked(TOptionCheck::LoadToScriptEditor);
}
void TWizardOptions::SetLoadToScriptEditor(bool value) {
  controls_.SetChecked(TOptionCheck::LoadToScriptEditor, value);
}

bool TWizardOptions::GetAbortExecuteOnError() const {
  return controls_.IsChecked(TOptionCheck::AbortExecuteOnError);
}
void TWizardOptions::SetAbortExecuteOnError(bool value) {
  controls_.SetChecked(TOptionCheck::AbortExecuteOnError, value);
}

std::int32_t TWizardOptions::GetCommitAlter() const {
  return SpinInteger(TOptionSpin::CommitAlter, kDefaultCommitAlter);
}
void TWizardOptions::SetCommitAlter(std::int32_t value) {
  // The value goes to the control as given; kDefaultCommitAlter comes into play on reading, when
  // the control holds no integer.
  controls_.SetSpinValue(TOptionSpin::CommitAlter, value);
}

bool TWizardOptions::GetUseOnlyCompareKey() const {
  return controls_.IsChecked(TOptionCheck::UseOnlyCompareKey);
}
void TWizardOptions::SetUseOnlyCompareKey(bool value) {
  controls_.SetChecked(TOptionCheck::UseOnlyCompareKey, value);
}

bool TWizardOptions::GetBothConnect() const {
  return controls_.IsChecked(TOptionCheck::BothConnect);
}
void TWizardOptions::SetBothConnect(bool value) {
  controls_.SetChecked(TOptionCheck::BothConnect, value);
}

bool TWizardOptions::GetTargetToSource() const {
  return controls_.IsChecked(TOptionCheck::SyncTargetToSource);
}
void TWizardOptions::SetTargetToSource(bool value) {
  // The two directions are separate controls, so they are set as opposites: true checks
  // target-to-source and unchecks source-to-target. The getter looks at the first one alone.
  controls_.SetChecked(TOptionCheck::SyncTargetToSource, value);
  controls_.SetChecked(TOptionCheck::SyncSourceToTarget, !value);
  // The notification follows both changes, so its receiver sees a consistent pair and not two
  // checked or two unchecked directions.
  controls_.SyncDirectionChanged();
}

bool TWizardOptions::GetSyncToNewTable() const {
  return controls_.IsChecked(TOptionCheck::SyncToNewTable);
}
void TWizardOptions::SetSyncToNewTable(bool value) {
  controls_.SetChecked(TOptionCheck::SyncToNewTable, value);
  // Sent after the check box is set, so the receiver reads the new state. It goes out even when
  // the value is the same as before.
  controls_.NewTableOptionChanged();
}

bool TWizardOptions::GetBlobs() const {
  return controls_.IsChecked(TOptionCheck::Blobs);
}
void TWizardOptions::SetBlobs(bool value) {
  controls_.SetChecked(TOptionCheck::Blobs, value);
}

bool TWizardOptions::GetIgnoreCase() const {
  return controls_.IsChecked(TOptionCheck::IgnoreCase);
}
void TWizardOptions::SetIgnoreCase(bool value) {
  controls_.SetChecked(TOptionCheck::IgnoreCase, value);
}

std::string TWizardOptions::GetTablePostfix() const {
  return controls_.Text(TOptionText::TablePostfix);
}
void TWizardOptions::SetTablePostfix(const std::string& value) {
  // The text is passed on unchanged, without trimming or a check for an empty value.
  controls_.SetText(TOptionText::TablePostfix, value);
}

bool TWizardOptions::GetDeleteAddRecs() const {
  return controls_.IsChecked(TOptionCheck::DeleteAddRecs);
}
bool TWizardOptions::GetInsertMissRecs() const {
  return controls_.IsChecked(TOptionCheck::InsertMissRecs);
}
void TWizardOptions::SetDeleteAddRecs(bool value) {
  // Deleting, inserting and updating records are independent switches; setting one here leaves the
  // others as they are.
  controls_.SetChecked(TOptionCheck::DeleteAddRecs, value);
}
void TWizardOptions::SetInsertMissRecs(bool value) {
  controls_.SetChecked(TOptionCheck::InsertMissRecs, value);
}

bool TWizardOptions::GetDisableTriggers() const {
  return controls_.IsChecked(TOptionCheck::DisableTriggers);
}
void TWizardOptions::SetDisableTriggers(bool value) {
  controls_.SetChecked(TOptionCheck::DisableTriggers, value);
}

bool TWizardOptions::GetUpdateDiffRecs() const {
  return controls_.IsChecked(TOptionCheck::UpdateDiffRecs);
}
void TWizardOptions::SetUpdateDiffRecs(bool value) {
  controls_.SetChecked(TOptionCheck::UpdateDiffRecs, value);
}

bool TWizardOptions::GetViewIdentical() const {
  return controls_.IsChecked(TOptionCheck::ViewIdentical);
}
void TWizardOptions::SetViewIdentical(bool value) {
  controls_.SetChecked(TOptionCheck::ViewIdentical, value);
}

std::int32_t TWizardOptions::GetViewRecordsCount() const {
  // Text that is not an integer gives the default count, but a number is returned as the control
  // holds it.
  return SpinInteger(TOptionSpin::ViewRecordsCount, kDefaultViewRecordsCount);
}
void TWizardOptions::SetViewRecordsCount(std::int32_t value) {
  // Handled like the thread count: a number below the minimum or above the maximum becomes the
  // default, while the two limits themselves are accepted.
  controls_.SetSpinValue(
      TOptionSpin::ViewRecordsCount,
      InRangeOr(value, kMinViewRecordsCount, kMaxViewRecordsCount, kDefaultViewRecordsCount));
}

bool TWizardOptions::GetCreateComputed() const {
  return controls_.IsChecked(TOptionCheck::CreateComputed);
}
void TWizardOptions::SetCreateComputed(bool value) {
  controls_.SetChecked(TOptionCheck::CreateComputed, value);
}

}  // namespace dv
