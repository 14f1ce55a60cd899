// The desktop program's job options over the wizard window's controls.
#include "gui/wizard/wizard_options.h"

#include "compare/compare_factory.h"
#include "metadata/product_constants.h"
#include "platform/persistent.h"
#include "platform/reg_store.h"

namespace dv {

namespace {

// Keys under which the accessors below address the controls. They are resolved at run time, so a
// misspelt one still compiles.
constexpr std::string_view kAbortOnError = "cbAbortOnError";
constexpr std::string_view kBlobs = "cbBLOBs";
constexpr std::string_view kBothConnect = "cbBothConnect";
constexpr std::string_view kCommitAfter = "seCommitAfter";
constexpr std::string_view kCreateComputed = "cbCreateComputed";
constexpr std::string_view kDeleteAddRecs = "cbDelAddRecs";
constexpr std::string_view kDetailErrors = "cbDetailErrors";
constexpr std::string_view kDisableTriggers = "cbDisableTriggers";
constexpr std::string_view kDropIndexes = "cbDropIndexes";
// Checked means that case is ignored: GetIgnoreCase returns the box's state without inverting it.
constexpr std::string_view kIgnoreCase = "cbCase";
constexpr std::string_view kInsertMissRecs = "cbInsMissRecs";
constexpr std::string_view kLoadScript = "cbLoadScript";
constexpr std::string_view kSyncInNewTable = "cbSyncInNewTable";
constexpr std::string_view kTablePostfix = "edTablePostFix";
// Two boxes for one setting: SetTargetToSource keeps them opposite, and GetTargetToSource reads
// the first alone.
constexpr std::string_view kSyncTargetToSource = "cbSyncTS";
constexpr std::string_view kSyncSourceToTarget = "cbSyncST";
constexpr std::string_view kThreadCount = "seThreadCount";
constexpr std::string_view kUpdateDiffRecs = "cbDifferent";
constexpr std::string_view kUseOnlyCompareKey = "cbUseOnlyCompareKey";
constexpr std::string_view kViewIdentical = "cbViewIdentical";
constexpr std::string_view kViewCount = "seViewCount";
constexpr std::string_view kLockTables = "cbLockTables";

// Names of stored registry values; with a changed name, preferences saved earlier are no longer
// found.
constexpr const char* kDetailErrorsValue = "DetailErrors";
constexpr const char* kViewCompleteMessageValue = "ViewCompleteMessage";
constexpr const char* kPasswordValue = "Password";

// A Boolean preference of the open key: nothing when absent; default_value when it is not a
// DWORD of 0 or 1 (a hand-edited or damaged store).
void ReadFlag(TRegistry& registry, const char* name, bool default_value, bool& target) {
  // The target keeps its value here, so the caller decides beforehand what an absent preference
  // means.
  if (!registry.ValueExists(name)) return;
  // The type is tested before ReadInteger, so a text value under this name does not reach the
  // integer read.
  if (registry.GetDataType(name) != TRegDataType::rdInteger) {
    target = default_value;
    return;
  }
  const std::int32_t value = registry.ReadInteger(name);
  // A stored 1 gives true and 0 false, while 2 or -1 gives default_value rather than counting as
  // true.
  target = value == 0 || value == 1 ? value == 1 : default_value;
}

// Both limits are allowed values. A value outside them becomes the default, not the nearest limit:
// 500 with limits 1 and 64 and default 4 gives 4.
std::int32_t InRangeOr(std::int32_t value, std::int32_t low, std::int32_t high,
                       std::int32_t default_value) {
  return value < low || value > high ? default_value : value;
}

}  // namespace

// ---- Family options ---------------------------------------------------------------------------

const TClassInfo& TMyWizardSpecOptions::StaticClassInfo() {
  // Built at the first call, and the parent's record is fetched by a call too, so the order in
  // which static objects are initialized does not matter.
  static const TClassInfo info{"TMyWizardSpecOptions", &TMySpecOptions::StaticClassInfo(), {}};
  return info;
}

// A const getter that writes: it copies the check box into the inherited field, so base class code
// that reads the field sees the user's latest choice. The cast is valid because CreateSpecOptions
// makes the object non-const. The base setter is named explicitly, since this class's own
// SetLockTables would write back to the check box during a read.
bool TMyWizardSpecOptions::GetLockTables() const {
  // The stored value follows the check box at every read.
  const_cast<TMyWizardSpecOptions*>(this)->TMySpecOptions::SetLockTables(
      controls_.IsChecked(kLockTables));
  return TMySpecOptions::GetLockTables();
}

// Updates the box and the inherited field together, so both agree even before the next
// GetLockTables.
void TMyWizardSpecOptions::SetLockTables(bool value) {
  controls_.SetChecked(kLockTables, value);
  TMySpecOptions::SetLockTables(value);
}

const TClassInfo& TMsWizardSpecOptions::StaticClassInfo() {
  static const TClassInfo info{"TMsWizardSpecOptions", &TMsSpecOptions::StaticClassInfo(), {}};
  return info;
}

// ---- TWizardOptions ---------------------------------------------------------------------------

TWizardOptions::TWizardOptions(IWizardOptionControls& controls, TComponent* owner)
    : TdvOptions(owner), controls_(controls) {
  // Reset has to come before LoadAppearance, otherwise it would act on the values just loaded. The
  // controls are held by reference and must outlive this object.
  appearance_.Reset();
  LoadAppearance();
  // Holds until LoadExtraPreferences finds a stored value.
  ViewCompleteMessage = true;
}

TWizardOptions::~TWizardOptions() = default;

const TClassInfo& TWizardOptions::StaticClassInfo() {
  using O = TWizardOptions;
  // DetailErrors is published through functions because its value lives in a check box, whereas
  // ViewCompleteMessage is an ordinary field. When DetailErrors is written through this record, a
  // nonzero number checks the box.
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

// The server type is read at the call, so an object made earlier does not follow a later change of
// it. The MySQL options get the controls because their table locking setting is a check box; the
// SQL Server ones need none, and other types fall back to the base class.
std::unique_ptr<TBaseSpecOptions> TWizardOptions::CreateSpecOptions() {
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
  // Without a current scheme nothing is applied and the look stays as it is.
  if (const TAppearanceScheme* scheme = appearance_.GetCurrentScheme()) scheme->Apply();
  localization_.LoadFromRegistry(registry);
}

// Writes under the same key and in the same order as LoadAppearance reads; a change to one needs
// the same change in the other.
void TWizardOptions::SaveAppearance() {
  TRegistry registry(HKEY_CURRENT_USER);
  appearance_.SaveToRegistry(registry, AppearanceRegistryKey());
  localization_.SaveToRegistry(registry);
}

void TWizardOptions::ForgetStoredPasswords() {
  TRegistry registry;
  for (const std::string& side : {DVConsts().GetSourceDBKey(), DVConsts().GetTargetDBKey()}) {
    // A side whose key does not open, or that holds no password, is passed over without an error.
    if (registry.OpenKey(side + "\\Connect\\Last", false) && registry.ValueExists(kPasswordValue))
      registry.DeleteValue(kPasswordValue);
    // Runs whether or not the key opened, so the next side does not start with this one's key
    // open.
    registry.CloseKey();
  }
}

// The caller must have opened the preferences key already; nothing here opens one.
void TWizardOptions::LoadExtraPreferences(TRegistry& registry) {
  // ReadFlag needs a bool to write to, and this setting lives in a check box. Starting from the
  // box's present state leaves it unchanged when the value is absent.
  bool detail_errors = GetDetailErrors();
  ReadFlag(registry, kDetailErrorsValue, true, detail_errors);
  SetDetailErrors(detail_errors);
  ReadFlag(registry, kViewCompleteMessageValue, true, ViewCompleteMessage);
}

void TWizardOptions::SaveExtraPreferences(TRegistry& registry) {
  registry.WriteBool(kDetailErrorsValue, GetDetailErrors());
  registry.WriteBool(kViewCompleteMessageValue, ViewCompleteMessage);
  // With password storing off, each save also removes passwords that earlier sessions left behind.
  // The helper uses a registry object of its own, so the key open in the one passed in stays as it
  // is.
  if (!StorePassword) ForgetStoredPasswords();
}

// The control hands over a QVariant; an empty or non-numeric one fails toInt and gives the
// default, so callers get a usable number in either case.
std::int32_t TWizardOptions::SpinInteger(std::string_view control,
                                         std::int32_t default_value) const {
  const QVariant value = controls_.SpinValue(control);
  bool ok = false;
  const int number = value.toInt(&ok);
  return ok ? number : default_value;
}

// ---- Accessors over the controls --------------------------------------------------------------

bool TWizardOptions::GetDetailErrors() const {
  return controls_.IsChecked(kDetailErrors);
}
void TWizardOptions::SetDetailErrors(bool value) {
  controls_.SetChecked(kDetailErrors, value);
}

bool TWizardOptions::GetDropIndexes() const {
  return controls_.IsChecked(kDropIndexes);
}
void TWizardOptions::SetDropIndexes(bool value) {
  controls_.SetChecked(kDropIndexes, value);
}

std::int32_t TWizardOptions::GetThreadsCount() const {
  // The fallback covers an unreadable control; a number is returned as it stands, since the range
  // is checked on setting.
  return SpinInteger(kThreadCount, kDefaultThreadsCount);
}
void TWizardOptions::SetThreadsCount(std::int32_t value) {
  // An out-of-range count, from a stored job for instance, becomes the default before the control
  // sees it.
  controls_.SetSpinValue(
      kThreadCount, InRangeOr(value, kMinThreadsCount, kMaxThreadsCount, kDefaultThreadsCount));
}

bool TWizardOptions::GetLoadToScriptEditor() const {
  return controls_.IsChecked(kLoadScript);
}
void TWizardOptions::SetLoadToScriptEditor(bool value) {
  controls_.SetChecked(kLoadScript, value);
}

bool TWizardOptions::GetAbortExecuteOnError() const {
  return controls_.IsChecked(kAbortOnError);
}
void TWizardOptions::SetAbortExecuteOnError(bool value) {
  controls_.SetChecked(kAbortOnError, value);
}

std::int32_t TWizardOptions::GetCommitAlter() const {
  return SpinInteger(kCommitAfter, kDefaultCommitAlter);
}
void TWizardOptions::SetCommitAlter(std::int32_t value) {
  // Passed on as given: unlike the thread and record counts, this number gets no range check here.
  controls_.SetSpinValue(kCommitAfter, value);
}

bool TWizardOptions::GetUseOnlyCompareKey() const {
  return controls_.IsChecked(kUseOnlyCompareKey);
}
void TWizardOptions::SetUseOnlyCompareKey(bool value) {
  controls_.SetChecked(kUseOnlyCompareKey, value);
}

bool TWizardOptions::GetBothConnect() const {
  return controls_.IsChecked(kBothConnect);
}
void TWizardOptions::SetBothConnect(bool value) {
  controls_.SetChecked(kBothConnect, value);
}

bool TWizardOptions::GetTargetToSource() const {
  return controls_.IsChecked(kSyncTargetToSource);
}
void TWizardOptions::SetTargetToSource(bool value) {
  // Both boxes are set before SyncDirectionChanged, so whatever reacts to the notice finds one of
  // them checked and the other not.
  controls_.SetChecked(kSyncTargetToSource, value);
  controls_.SetChecked(kSyncSourceToTarget, !value);
  controls_.SyncDirectionChanged();
}

bool TWizardOptions::GetSyncToNewTable() const {
  return controls_.IsChecked(kSyncInNewTable);
}
void TWizardOptions::SetSyncToNewTable(bool value) {
  controls_.SetChecked(kSyncInNewTable, value);
  // Sent after the box is set, because a handler that reads the option must see the new value.
  controls_.NewTableOptionChanged();
}

bool TWizardOptions::GetBlobs() const {
  return controls_.IsChecked(kBlobs);
}
void TWizardOptions::SetBlobs(bool value) {
  controls_.SetChecked(kBlobs, value);
}

bool TWizardOptions::GetIgnoreCase() const {
  return controls_.IsChecked(kIgnoreCase);
}
void TWizardOptions::SetIgnoreCase(bool value) {
  controls_.SetChecked(kIgnoreCase, value);
}

std::string TWizardOptions::GetTablePostfix() const {
  return controls_.Text(kTablePostfix);
}
void TWizardOptions::SetTablePostfix(const std::string& value) {
  controls_.SetText(kTablePostfix, value);
}

bool TWizardOptions::GetDeleteAddRecs() const {
  return controls_.IsChecked(kDeleteAddRecs);
}
bool TWizardOptions::GetInsertMissRecs() const {
  return controls_.IsChecked(kInsertMissRecs);
}
void TWizardOptions::SetDeleteAddRecs(bool value) {
  controls_.SetChecked(kDeleteAddRecs, value);
}
void TWizardOptions::SetInsertMissRecs(bool value) {
  controls_.SetChecked(kInsertMissRecs, value);
}

bool TWizardOptions::GetDisableTriggers() const {
  return controls_.IsChecked(kDisableTriggers);
}
void TWizardOptions::SetDisableTriggers(bool value) {
  controls_.SetChecked(kDisableTriggers, value);
}

bool TWizardOptions::GetUpdateDiffRecs() const {
  return controls_.IsChecked(kUpdateDiffRecs);
}
void TWizardOptions::SetUpdateDiffRecs(bool value) {
  controls_.SetChecked(kUpdateDiffRecs, value);
}

bool TWizardOptions::GetViewIdentical() const {
  return controls_.IsChecked(kViewIdentical);
}
void TWizardOptions::SetViewIdentical(bool value) {
  controls_.SetChecked(kViewIdentical, value);
}

std::int32_t TWizardOptions::GetViewRecordsCount() const {
  return SpinInteger(kViewCount, kDefaultViewRecordsCount);
}
void TWizardOptions::SetViewRecordsCount(std::int32_t value) {
  // Same rule as for the thread count: a value outside the limits turns into the default instead
  // of being cut to the nearest limit.
  controls_.SetSpinValue(kViewCount, InRangeOr(value, kMinViewRecordsCount, kMaxViewRecordsCount,
                                               kDefaultViewRecordsCount));
}

bool TWizardOptions::GetCreateComputed() const {
  return controls_.IsChecked(kCreateComputed);
}
void TWizardOptions::SetCreateComputed(bool value) {
  controls_.SetChecked(kCreateComputed, value);
}

}  // namespace dv
