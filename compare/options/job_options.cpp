/*
 * Keeps the options of a comparison job, publishes them as named properties, moves them between
 * memory, ini templates and the registry, and hands the synchronization part to the comparison
 * engine. Loading a template has two stages: the values are read into a plain struct, then applied
 * through the setters. Both kinds of load clear and refill one shared list of warnings, so it
 * describes the latest load. Options of one database family live in a separate object, chosen by
 * server type and stored last by a storage object that works on that instance. Saving a template
 * builds a temporary file step by step and renames it over the target.
 */
#include "compare/options/job_options.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <set>
#include <utility>

#include "baseapp/common_functions.h"
#include "baseapp/lang_strings.h"
#include "baseapp/settings_storage.h"
#include "compare/options/compare_factory.h"
#include "metadata/product/product_constants.h"
#include "metadata/product/tunnel_options.h"
#include "platform/format.h"
#include "platform/reg_store.h"
#include "platform/text_conv.h"

namespace dv {

namespace {

// ---- Keys -------------------------------------------------------------------------------------

constexpr const char* kProductKey = "Product";
constexpr const char* kVersionKey = "Version";
constexpr const char* kDBNameKey = "DBName";

// Defaults of the template reader.
constexpr std::int32_t kDefaultViewRecordsCount = 1000;
constexpr std::int32_t kDefaultThreadCount = 3;
constexpr std::int32_t kDefaultCommitAlter = 100;
constexpr const char* kDefaultTablePostfix = "_sync";
// "SaveScript" of a first-version template when the key is missing.
constexpr std::int64_t kFirstVersionSaveScript = 2;

// Reading and writing a template both take their keys from here, with indexes from 0, so a change
// of the format would cut existing templates off from their comment lines.
std::string CommentKey(int index) {
  return Format(DVConsts().GetLineKeyFormat(), {index});
}

// One text for two reactions to a bad number: the property setter throws it, while the template
// and registry loads record it as a warning and go on.
std::string SaveScriptRangeText(std::int64_t value) {
  return FormatLangString("sSaveScriptRange",
                          "SaveScript=%d names no script action; the script is saved to the file",
                          {static_cast<long long>(value)});
}

}  // namespace

// ---- TSaveAction ------------------------------------------------------------------------------

const TEnumInfo& SaveActionTypeInfo() {
  // The ordinals are what templates and the registry store, so reordering these names or the
  // enumeration would change the meaning of saved settings.
  static const TEnumInfo info{"TSaveAction", {"saSaveToFile", "saDontSaveToFile"}, 0};
  return info;
}

// On false the action is left untouched. The property setter relies on this by passing the option
// itself, so a refused number does not alter it; the loads put in a default of their own.
bool SaveActionFromOrdinal(std::int64_t ordinal, TSaveAction& action) {
  if (!SaveActionTypeInfo().InRange(ordinal)) return false;
  action = static_cast<TSaveAction>(ordinal);
  return true;
}

// ---- TdvDBParam -------------------------------------------------------------------------------

TdvDBParam::TdvDBParam(TComponent* owner)
    : TComponent(owner),
      prefs_(ClassFactory().ConnPrefsClass()()),
      repository_(ClassFactory().RepositoryClass()(nullptr)) {
  // Both the settings and the repository are made by creators from the class factory, so their
  // concrete classes are chosen there. The repository makes the registration, and the pointer kept
  // here does not own it.
  database_ = repository_->AddDatabase();
}

TdvDBParam::~TdvDBParam() {
  // The registration goes with its repository, after the settings.
  prefs_.reset();
  // Cleared rather than deleted, and before the repository goes, so that it never points at a
  // registration already released.
  database_ = nullptr;
  repository_.reset();
}

const TClassInfo& TdvDBParam::StaticClassInfo() {
  // Built on the first call, and the parent's information is built on the way, so the order in
  // which source files are initialized does not matter. The empty list means the class publishes
  // nothing of its own.
  static const TClassInfo info{"TdvDBParam", &TComponent::StaticClassInfo(), {}};
  return info;
}

// ---- Database-family options --------------------------------------------------------------------

TBaseSpecOptions::~TBaseSpecOptions() = default;

const TClassInfo& TBaseSpecOptions::StaticClassInfo() {
  // This base class is also used as it is, for server types without options of their own; it
  // publishes none, yet gives callers a real object to work on.
  static const TClassInfo info{"TBaseSpecOptions", &TPersistent::StaticClassInfo(), {}};
  return info;
}

const TClassInfo& TMySpecOptions::StaticClassInfo() {
  // No load or save here mentions LockTables by name. It is published for code that works through
  // the class information, so renaming the property would orphan values stored under the old name.
  // The setter takes any nonzero number as true.
  static const TClassInfo info =
      TClassInfoBuilder<TMySpecOptions>("TMySpecOptions", &TBaseSpecOptions::StaticClassInfo())
          .OrdinalAccessor(
              "LockTables", TTypeKind::tkEnumeration, "Boolean", &BooleanTypeInfo(),
              [](TMySpecOptions& o) -> std::int64_t { return o.GetLockTables() ? 1 : 0; },
              [](TMySpecOptions& o, std::int64_t v) { o.SetLockTables(v != 0); })
          .Build();
  return info;
}

const TClassInfo& TMsSpecOptions::StaticClassInfo() {
  // Published in the same way as the MySQL option: reading gives 0 or 1, and writing takes any
  // nonzero number as true.
  static const TClassInfo info =
      TClassInfoBuilder<TMsSpecOptions>("TMsSpecOptions", &TBaseSpecOptions::StaticClassInfo())
          .OrdinalAccessor(
              "FastComparison", TTypeKind::tkEnumeration, "Boolean", &BooleanTypeInfo(),
              [](TMsSpecOptions& o) -> std::int64_t { return o.GetFastComparison() ? 1 : 0; },
              [](TMsSpecOptions& o, std::int64_t v) { o.SetFastComparison(v != 0); })
          .Build();
  return info;
}

// ---- TdvOptions -------------------------------------------------------------------------------

TdvOptions::TdvOptions(TComponent* owner)
    : TComponent(owner),
      src_(std::make_unique<TdvDBParam>()),
      trg_(std::make_unique<TdvDBParam>()),
      templates_(std::make_unique<TStringList>()),
      comment_(std::make_unique<TStringList>()) {}

TdvOptions::~TdvOptions() = default;

void TdvOptions::AfterConstruction() {
  // Starting values go through the setters, not straight into the fields. Family options that an
  // earlier SpecOptions() call has already created are kept, not replaced.
  SetThreadsCount(3);
  SetViewIdentical(true);
  if (!spec_options_) spec_options_ = CreateSpecOptions();
}

namespace {
// Published Boolean, integer and string properties over the options' accessors.
template <auto Get, auto Set>
TPropInfo BoolProp(const char* name) {
  // The accessors are template arguments, so the lambdas below capture nothing and each option
  // gets an instantiation of its own. The casts to TdvOptions are unchecked: such a property may
  // be used only on an object of that class. Writing 5 sets the option to true, and reading it
  // back gives 1.
  TPropInfo p;
  p.name = name;
  p.kind = TTypeKind::tkEnumeration;
  p.type_name = "Boolean";
  p.enum_info = &BooleanTypeInfo();
  p.get_ordinal = [](TPersistent& o) -> std::int64_t {
    return (static_cast<TdvOptions&>(o).*Get)() ? 1 : 0;
  };
  p.set_ordinal = [](TPersistent& o, std::int64_t v) {
    (static_cast<TdvOptions&>(o).*Set)(v != 0);
  };
  return p;
}

template <auto Get, auto Set>
TPropInfo IntProp(const char* name) {
  // Same scheme as BoolProp, but the number itself passes through: widened to 64 bits on reading
  // and narrowed to 32 bits on writing. No enumeration is attached.
  TPropInfo p;
  p.name = name;
  p.kind = TTypeKind::tkInteger;
  p.type_name = "Integer";
  p.get_ordinal = [](TPersistent& o) -> std::int64_t {
    return (static_cast<TdvOptions&>(o).*Get)();
  };
  p.set_ordinal = [](TPersistent& o, std::int64_t v) {
    (static_cast<TdvOptions&>(o).*Set)(static_cast<std::int32_t>(v));
  };
  return p;
}
}  // namespace

const TClassInfo& TdvOptions::StaticClassInfo() {
  using O = TdvOptions;
  // Property names are separate from the stored keys, and some differ: ViewIdentical is stored as
  // FillIdentical, SyncToNewTable as SyncInNewTable, ThreadsCount as ThreadCount and
  // ScriptFileIndex as SaveScript. Renaming one side does not rename the other. SaveConfig is
  // special, since its accessors go to the registry on each use. The object accessors return the
  // address of an object that the options own, so a caller must not delete it.
  static const TClassInfo info =
      TClassInfoBuilder<O>("TdvOptions", &TComponent::StaticClassInfo())
          .Add(BoolProp<&O::GetSaveConfig, &O::SetSaveConfig>("SaveConfig"))
          .ObjectAccessor(
              "Src", [](O& o) -> TObject* { return &o.Src(); }, "TdvDBParam")
          .ObjectAccessor(
              "Trg", [](O& o) -> TObject* { return &o.Trg(); }, "TdvDBParam")
          .Add(BoolProp<&O::GetBlobs, &O::SetBlobs>("Blobs"))
          .Add(BoolProp<&O::GetIgnoreCase, &O::SetIgnoreCase>("IgnoreCase"))
          .StringAccessor(
              "TablePostfix", [](O& o) { return o.GetTablePostfix(); },
              [](O& o, const std::string& v) { o.SetTablePostfix(v); })
          .OrdinalAccessor(
              "ScriptFileIndex", TTypeKind::tkEnumeration, "TSaveAction", &SaveActionTypeInfo(),
              [](O& o) -> std::int64_t { return static_cast<std::int64_t>(o.ScriptFileIndex); },
              [](O& o, std::int64_t v) {
                // Stricter than the loads: a number without an action raises an error here and the
                // old choice stays, instead of being replaced by a default with a warning.
                if (!SaveActionFromOrdinal(v, o.ScriptFileIndex))
                  throw EConvertError(SaveScriptRangeText(v));
              })
          .String("ScriptFileName", &O::ScriptFileName)
          .Add(BoolProp<&O::GetDeleteAddRecs, &O::SetDeleteAddRecs>("DeleteAddRecs"))
          .Add(BoolProp<&O::GetInsertMissRecs, &O::SetInsertMissRecs>("InsertMissRecs"))
          .Add(BoolProp<&O::GetUpdateDiffRecs, &O::SetUpdateDiffRecs>("UpdateDiffRecs"))
          .String("SourceDBName", &O::SourceDBName)
          .String("TargetDBName", &O::TargetDBName)
          .Boolean("ConfirmExit", &O::ConfirmExit)
          .Boolean("StorePassword", &O::StorePassword)
          .ObjectAccessor(
              "Templates", [](O& o) -> TObject* { return &o.Templates(); }, "TStrings")
          .Add(BoolProp<&O::GetDisableTriggers, &O::SetDisableTriggers>("DisableTriggers"))
          .Add(BoolProp<&O::GetViewIdentical, &O::SetViewIdentical>("ViewIdentical"))
          .Add(BoolProp<&O::GetTargetToSource, &O::SetTargetToSource>("TargetToSource"))
          .Add(BoolProp<&O::GetSyncToNewTable, &O::SetSyncToNewTable>("SyncToNewTable"))
          .Add(IntProp<&O::GetViewRecordsCount, &O::SetViewRecordsCount>("ViewRecordsCount"))
          .Add(BoolProp<&O::GetBothConnect, &O::SetBothConnect>("BothConnect"))
          .Add(BoolProp<&O::GetCreateComputed, &O::SetCreateComputed>("CreateComputed"))
          .Add(BoolProp<&O::GetUseOnlyCompareKey, &O::SetUseOnlyCompareKey>("UseOnlyCompareKey"))
          .Add(IntProp<&O::GetCommitAlter, &O::SetCommitAlter>("CommitAlter"))
          .Boolean("ConfirmRecomparing", &O::ConfirmRecomparing)
          .Add(BoolProp<&O::GetAbortExecuteOnError, &O::SetAbortExecuteOnError>(
              "AbortExecuteOnError"))
          .String("FontName", &O::FontName)
          .Integer("FontCharset", &O::FontCharset)
          .ObjectAccessor(
              "Comment", [](O& o) -> TObject* { return &o.Comment(); }, "TStrings")
          .Add(BoolProp<&O::GetLoadToScriptEditor, &O::SetLoadToScriptEditor>("LoadToScriptEditor"))
          .Boolean("ExecuteScript", &O::ExecuteScript)
          .Add(BoolProp<&O::GetDropIndexes, &O::SetDropIndexes>("DropIndexes"))
          .Add(IntProp<&O::GetThreadsCount, &O::SetThreadsCount>("ThreadsCount"))
          .Boolean("CryptPassword", &O::CryptPassword)
          .Boolean("ShowDefinitionHint", &O::ShowDefinitionHint)
          .ObjectAccessor(
              "SpecOptions", [](O& o) -> TObject* { return &o.SpecOptions(); }, "TBaseSpecOptions")
          .Build();
  return info;
}

std::unique_ptr<TBaseSpecOptions> TdvOptions::CreateSpecOptions() {
  // The class is picked from the server type at the moment of the call. SpecOptions() keeps the
  // result, so a server type that changes later does not change the object. The default branch
  // makes sure there is always an object to return.
  switch (GetServerType()) {
    case kServerTypeMSSQL:
      return std::make_unique<TMsSpecOptions>();
    case kServerTypeMySQL:
      return std::make_unique<TMySpecOptions>();
    default:
      return std::make_unique<TBaseSpecOptions>();
  }
}

// Called near the end of LoadFromRegistry, before the family options, and only when SaveConfig is
// on. It adds nothing at this level.
void TdvOptions::LoadExtraPreferences(TRegistry&) {}

// Counterpart of LoadExtraPreferences, called at the same point of SaveToRegistry and under the
// same condition. What one writes the other has to read.
void TdvOptions::SaveExtraPreferences(TRegistry&) {}

TBaseSpecOptions& TdvOptions::SpecOptions() {
  // Created on first use, so the reference is valid even if AfterConstruction has not run yet.
  if (!spec_options_) spec_options_ = CreateSpecOptions();
  return *spec_options_;
}

void TdvOptions::Warn(const std::string& text) {
  // The template reader is given the address of the same list, so its messages and these end up
  // together in the order they arise.
  warnings_.Add(text);
}

// ---- SaveConfig -------------------------------------------------------------------------------

bool TdvOptions::GetSaveConfig() const {
  TRegistry registry;
  const std::string key = DVConsts().GetPreferencesKey();
  // The flag is read from the registry on every call and kept in no field. A key that opens in
  // neither mode, or a missing value, counts as off rather than as an error.
  if (!registry.OpenKey(key, true) && !registry.OpenKey(key, false)) return false;
  return registry.ValueExists("SaveConfig") && registry.ReadBool("SaveConfig");
}

void TdvOptions::SetSaveConfig(bool value) {
  TRegistry registry;
  const std::string key = DVConsts().GetPreferencesKey();
  // Takes effect at once, without SaveToRegistry. Since SaveToRegistry asks for this flag before
  // writing the job settings, it must be switched on first if they are to be stored. Unlike the
  // getter, a key that cannot be opened is an error here.
  if (!registry.OpenKey(key, true))
    throw ERegistryException(Format("Failed to set data for '%s'", {"SaveConfig"}));
  registry.WriteBool("SaveConfig", value);
}

// ---- Template ---------------------------------------------------------------------------------

// Everything a template gives, read before anything is set.
struct TdvOptions::TTemplateValues {
  // The initial values in this struct are replaced when a template is read; the defaults that
  // count for a missing key are those passed to the reader. The postfix, for example, starts empty
  // here but becomes "_sync" when its key is missing. A new field needs a line in both
  // ReadTemplateValues and ApplyTemplateValues.
  int version = 0;
  // Owned here, so a read that throws midway releases both copies by itself.
  std::unique_ptr<TConnectionPrefs> source_prefs;
  std::unique_ptr<TConnectionPrefs> target_prefs;
  std::string source_db_name;
  std::string target_db_name;
  bool blobs = false;
  bool ignore_case = false;
  bool fill_identical = true;
  std::int32_t thread_count = kDefaultThreadCount;
  std::int32_t view_records_count = kDefaultViewRecordsCount;
  bool target_to_source = false;
  std::string table_postfix;
  TSaveAction save_script = saSaveToFile;
  std::string script_file_name;
  bool disable_triggers = true;
  bool delete_add_recs = true;
  bool insert_miss_recs = true;
  bool update_diff_recs = true;
  bool sync_in_new_table = true;
  bool create_computed = true;
  bool use_only_compare_key = false;
  std::int32_t commit_alter = kDefaultCommitAlter;
  bool load_to_script_editor = false;
  bool abort_execute_on_error = true;
  bool execute_script = false;
  bool drop_indexes = false;
  std::vector<std::string> comment;
};

void TdvOptions::CheckTemplateProduct(const TMemIniFile& ini) {
  const std::string general = DVConsts().GetGeneralSection();
  // A template without a product key is accepted; only a key with another value is refused.
  if (!ini.ValueExists(general, kProductKey)) return;
  // Without product constants the expected name is empty, which is also what SaveToFile writes in
  // that case, so a template saved that way passes its own check.
  const TBaseUtilityConsts* product = DVConsts().GetUtilityConsts();
  const std::string expected = product ? product->GetTemplateProductName() : std::string();
  if (ini.ReadString(general, kProductKey, "") != expected)
    throw ETemplateError(FormatLangString("sErrorTemplateFormat", "It's not a template for %s",
                                          {DVConsts().GetProductTitle()}));
}

void TdvOptions::ReadTemplateValues(const TMemIniFile& ini, TTemplateValues& v) {
  TTemplateReader read(ini, &warnings_);
  const char* general = kTplGeneralSection;
  const char* options = kTplOptionsSection;
  const char* sync = kTplSyncSection;
  for (const char* section : {general, kTplSourceSection, kTplTargetSection, options, sync})
    if (read.Section(section)) read.CheckLines(section);
  read.CheckLines(kTplCommentSection);
  read.CheckLines(kTplSpecSection);
  // Headers of option sections; those of table sections are the table reader's.
  read.CheckHeaders([](const std::string& name) { return StartsOrEndsWith(name, "#"); });

  // A missing version reads as 0 here and as the text "1" further down. Both lead to the rules of
  // the first version: plain text passwords, database names from their own keys and the old
  // SaveScript numbers.
  const int version = static_cast<int>(read.Integer(general, kVersionKey, 0));
  v.version = version;

  // The connection settings into copies: a password that does not unscramble leaves both sides
  // as they were.
  const TPasswordScrambling scrambling =
      version > 1 ? TPasswordScrambling::psKeyed : TPasswordScrambling::psPlainText;
  // Has to come before the Assign calls, because the copies start from these current settings.
  Src().Prefs().StorePassword = true;
  Trg().Prefs().StorePassword = true;
  v.source_prefs = ClassFactory().ConnPrefsClass()();
  v.target_prefs = ClassFactory().ConnPrefsClass()();
  // Starting from the current settings means that whatever the ini load does not set keeps its
  // present value instead of falling back to that of a new object.
  v.source_prefs->Assign(Src().Prefs());
  v.target_prefs->Assign(Trg().Prefs());
  v.source_prefs->LoadFromIni(ini, kTplSourceSection, scrambling);
  v.target_prefs->LoadFromIni(ini, kTplTargetSection, scrambling);
  v.source_db_name = read.String(kTplSourceSection, kDBNameKey, "");
  v.target_db_name = read.String(kTplTargetSection, kDBNameKey, "");

  // A garbled flag never narrows the comparison nor widens what the script does: TEXT and BLOB
  // columns are compared, no copies into new tables are made, no rows are deleted.
  v.blobs = read.Boolean(options, "Blobs", false, true);
  v.ignore_case = read.Boolean(options, "IgnoreCase", false);
  v.fill_identical = read.Boolean(options, "FillIdentical", true);
  v.thread_count = static_cast<std::int32_t>(read.Integer(options, "ThreadCount", 3));
  v.view_records_count = static_cast<std::int32_t>(
      read.Integer(options, "ViewRecordsCount", kDefaultViewRecordsCount));

  v.target_to_source = read.Boolean(sync, "TargetToSource", false);
  v.table_postfix = read.String(sync, "TablePostfix", kDefaultTablePostfix);
  v.script_file_name = read.String(sync, "ScriptFileName", "");
  v.disable_triggers = read.Boolean(sync, "DisableTriggers", true);
  v.delete_add_recs = read.Boolean(sync, "DeleteAddRecs", true, false);
  v.insert_miss_recs = read.Boolean(sync, "InsertMissRecs", true);
  v.update_diff_recs = read.Boolean(sync, "UpdateDiffRecs", true);
  v.sync_in_new_table = read.Boolean(sync, "SyncInNewTable", true, false);
  v.create_computed = read.Boolean(sync, "CreateComputed", true);
  v.use_only_compare_key = read.Boolean(sync, "UseOnlyCompareKey", false);
  v.commit_alter =
      static_cast<std::int32_t>(read.Integer(sync, "CommitAlter", kDefaultCommitAlter));
  v.load_to_script_editor = read.Boolean(sync, "LoadToScriptEditor", false);
  v.abort_execute_on_error = read.Boolean(sync, "AbortExecuteOnError", true);
  // Provisional for a first-version template, where a SaveScript number from 0 to 2 overrides it
  // below.
  v.execute_script = read.Boolean(sync, "ExecuteScript", false);
  v.drop_indexes = read.Boolean(sync, "DropIndexes", false);

  // "SaveScript": the first version gave the numbers 0 to 2 meanings of their own (0 runs the
  // script without saving it, 1 runs and saves it, 2 only saves it). Otherwise the ordinal of
  // the action; a number that names none is never taken as one: the default, and a warning.
  // A value that is no number at all is read as the choice that does not run the script on its
  // account: the first version's 2 (saved only), otherwise 0 (saved to the file; ExecuteScript
  // decides on running it).
  const bool first_version = read.String(general, kVersionKey, "1") == "1";
  // This is the result when the key is missing. The first version's 2 then goes through the
  // mapping below and gives a script that is saved but not run; otherwise 0 is the ordinal for
  // saving to the file.
  std::int64_t save_script = first_version ? kFirstVersionSaveScript : 0;
  if (ini.ValueExists(sync, "SaveScript")) {
    const std::string text = ini.ReadString(sync, "SaveScript", "");
    if (!TryStrToInt64(Trim(text), save_script)) {
      // The parser had this variable as its output, so the default is set again whatever a failed
      // attempt left in it.
      save_script = first_version ? kFirstVersionSaveScript : 0;
      read.Unreadable(sync, "SaveScript", text,
                      first_version ? FormatLangString("sSaveScriptSaveOnly",
                                                       "2 (save the script only, do not run it)",
                                                       {})
                                    : FormatLangString("sSaveScriptToFile",
                                                       "0 (save the script to the file)", {}));
    }
  }
  // For the first version, 0 gives run and saDontSaveToFile, 1 gives run and saSaveToFile, and 2
  // gives no run and saSaveToFile. Any other number falls through to the ordinal check: 7 is out
  // of range, so the file is chosen, a warning is added and the ExecuteScript value read above
  // stays. In a later version 1 means saDontSaveToFile, and 2 is already out of range.
  if (first_version && save_script >= 0 && save_script <= 2) {
    v.execute_script = save_script != 2;
    v.save_script = save_script == 0 ? saDontSaveToFile : saSaveToFile;
  } else if (!SaveActionFromOrdinal(save_script, v.save_script)) {
    v.save_script = saSaveToFile;
    Warn(SaveScriptRangeText(save_script));
  }

  // Line i from the key "Line<i>" for i below the number of keys of the section.
  TStringList keys;
  // Only the number of keys is used, not their names: three keys lead to reading indexes 0, 1 and
  // 2. The lines therefore have to be numbered from 0 without gaps, as SaveToFile does. The
  // unquoting undoes the quoting applied there, so the two must change together.
  ini.ReadSection(kTplCommentSection, keys);
  for (int i = 0; i < keys.Count(); ++i)
    v.comment.push_back(IniUnquotedValue(ini.ReadString(kTplCommentSection, CommentKey(i), "")));

  // Templates before the second version keep the database names only here.
  if (version < 2) {
    v.source_prefs->DBName = v.source_db_name;
    v.target_prefs->DBName = v.target_db_name;
  }
}

void TdvOptions::ApplyTemplateValues(const TTemplateValues& v) {
  // Needs a struct that ReadTemplateValues has filled, since both settings pointers are
  // dereferenced without a check. Options that are not part of a template, such as the font,
  // BothConnect, the Templates list and the confirmations, keep their values.
  Src().Prefs().Assign(*v.source_prefs);
  Trg().Prefs().Assign(*v.target_prefs);
  SourceDBName = v.source_db_name;
  TargetDBName = v.target_db_name;
  SetBlobs(v.blobs);
  SetIgnoreCase(v.ignore_case);
  SetViewIdentical(v.fill_identical);
  SetThreadsCount(v.thread_count);
  SetViewRecordsCount(v.view_records_count);
  SetTargetToSource(v.target_to_source);
  SetTablePostfix(v.table_postfix);
  ScriptFileIndex = v.save_script;
  ScriptFileName = v.script_file_name;
  SetDisableTriggers(v.disable_triggers);
  SetDeleteAddRecs(v.delete_add_recs);
  SetInsertMissRecs(v.insert_miss_recs);
  SetUpdateDiffRecs(v.update_diff_recs);
  SetSyncToNewTable(v.sync_in_new_table);
  SetCreateComputed(v.create_computed);
  SetUseOnlyCompareKey(v.use_only_compare_key);
  SetCommitAlter(v.commit_alter);
  SetLoadToScriptEditor(v.load_to_script_editor);
  SetAbortExecuteOnError(v.abort_execute_on_error);
  ExecuteScript = v.execute_script;
  SetDropIndexes(v.drop_indexes);
  // The lines are replaced as a whole; without clearing, each load would append to the comment of
  // the template before.
  Comment().Clear();
  for (const std::string& line : v.comment) Comment().Add(line);
}

void TdvOptions::LoadFromFile(const std::string& file_name, int& version, bool check_product) {
  TMemIniFile ini(file_name);
  // The product check comes first, so a template of another product is refused before the warnings
  // of the previous load or any option have been touched.
  if (check_product) CheckTemplateProduct(ini);
  warnings_.Clear();
  TTemplateValues values;
  ReadTemplateValues(ini, values);
  ApplyTemplateValues(values);
  // Set only after the values have been applied; if reading throws, the caller's variable keeps
  // its old content.
  version = values.version;
  // The database-family options keep every value whose key is missing; a value that is not a number
  // is left alone as well.
  TIniStorage storage;
  // Unlike the values above, these go straight into the live object without an intermediate copy.
  // Which options are looked for depends on the class that SpecOptions() holds.
  storage.Instance = &SpecOptions();
  storage.Section = kTplSpecSection;
  // Must match the setting in SaveToFile, or the flags would be written in one form and read in
  // another.
  storage.BooleanAsInteger = true;
  storage.LoadFromIni(ini);
}

void TdvOptions::SaveToFile(const std::string& file_name) {
  TMemIniFile ini(file_name);
  ini.Clear();  // a template starts from an empty file
  const TBaseUtilityConsts* product = DVConsts().GetUtilityConsts();
  ini.WriteString(kTplGeneralSection, kProductKey,
                  product ? product->GetTemplateProductName() : std::string());
  // The number must stay above 1: the reader would otherwise take the keyed passwords below as
  // plain text and the SaveScript ordinal in its first-version meaning.
  ini.WriteInteger(kTplGeneralSection, kVersionKey, kTemplateVersion);
  // Templates ask for the passwords whatever the StorePassword option says. Loading or saving the
  // job settings in the registry sets both flags from that option again.
  Src().Prefs().StorePassword = true;
  Trg().Prefs().StorePassword = true;
  Src().Prefs().SaveToIni(ini, kTplSourceSection, TPasswordScrambling::psKeyed);
  Trg().Prefs().SaveToIni(ini, kTplTargetSection, TPasswordScrambling::psKeyed);

  const char* options = kTplOptionsSection;
  ini.WriteBool(options, "Blobs", GetBlobs());
  ini.WriteBool(options, "IgnoreCase", GetIgnoreCase());
  ini.WriteBool(options, "FillIdentical", GetViewIdentical());
  ini.WriteInteger(options, "ViewRecordsCount", GetViewRecordsCount());
  ini.WriteInteger(options, "ThreadCount", GetThreadsCount());

  const char* sync = kTplSyncSection;
  ini.WriteBool(sync, "TargetToSource", GetTargetToSource());
  ini.WriteString(sync, "TablePostfix", GetTablePostfix());
  // Stored as the bare ordinal, which the reader accepts only through SaveActionFromOrdinal.
  ini.WriteInteger(sync, "SaveScript", static_cast<std::int64_t>(ScriptFileIndex));
  ini.WriteBool(sync, "DisableTriggers", GetDisableTriggers());
  ini.WriteString(sync, "ScriptFileName", ScriptFileName);
  ini.WriteBool(sync, "InsertMissRecs", GetInsertMissRecs());
  ini.WriteBool(sync, "DeleteAddRecs", GetDeleteAddRecs());
  ini.WriteBool(sync, "UpdateDiffRecs", GetUpdateDiffRecs());
  ini.WriteBool(sync, "SyncInNewTable", GetSyncToNewTable());
  ini.WriteBool(sync, "CreateComputed", GetCreateComputed());
  ini.WriteBool(sync, "UseOnlyCompareKey", GetUseOnlyCompareKey());
  ini.WriteBool(sync, "LoadToScriptEditor", GetLoadToScriptEditor());
  ini.WriteBool(sync, "AbortExecuteOnError", GetAbortExecuteOnError());
  ini.WriteBool(sync, "ExecuteScript", ExecuteScript);
  ini.WriteBool(sync, "DropIndexes", GetDropIndexes());
  ini.WriteInteger(sync, "CommitAlter", GetCommitAlter());

  // Numbered from 0 without gaps, because the reader derives the indexes from the number of keys
  // alone.
  for (int i = 0; i < Comment().Count(); ++i)
    ini.WriteString(kTplCommentSection, CommentKey(i), IniQuotedValue(Comment()[i]));

  // The database-family options last: the storage writes the file (atomically, mode 0600).
  TIniStorage storage;
  storage.Instance = &SpecOptions();
  storage.Section = kTplSpecSection;
  storage.BooleanAsInteger = true;
  storage.SaveToIni(ini);
}

namespace {
// The folder part of a path: "/a/b" gives "/a", "/b" gives "/" and "b" gives ".", the current
// folder. The root needs its own case, as cutting at position 0 would leave an empty name.
std::string FolderOf(const std::string& file_name) {
  const std::size_t slash = file_name.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : file_name.substr(0, slash);
}
}  // namespace

void TdvOptions::SaveTemplate(const std::string& file_name, TDataCompare* engine,
                              TTunnelOptions* source_tunnel, TTunnelOptions* target_tunnel) {
  // Checked before any file is created, so a refusal leaves the disk as it was. The engine and
  // both tunnels are optional; a null one just adds nothing.
  if (engine) {
    const std::vector<std::string> problems = TemplateTableProblems(*engine);
    if (!problems.empty()) {
      std::string list;
      for (const std::string& problem : problems) list += "\r\n" + problem;
      throw ETemplateError(
          FormatLangString("sTplCannotSave", "The template cannot hold these tables:%s", {list}));
    }
  }
  // The temporary file is placed beside the target because rename cannot cross file systems. The
  // six X characters are required by mkostemp, which replaces them in this very string to make the
  // name unique.
  std::string temp = file_name + ".XXXXXX";
  // Only the creation of the file matters here. The descriptor is closed right away, since the
  // steps below open the file by its name. A failure at this point needs no cleanup, as it comes
  // before the try block.
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // private: mode 0600
  if (fd < 0) throw EFileError("Cannot write file '" + file_name + "': " + std::strerror(errno));
  ::close(fd);
  try {
    // Has to be the first writer because it starts from an empty file; after the others it would
    // wipe the tables and tunnel settings they had added.
    SaveToFile(temp);
    if (engine) engine->SaveToFile(temp);
    if (source_tunnel) source_tunnel->SaveToIni(temp, kTplSourceSection, true);
    if (target_tunnel) target_tunnel->SaveToIni(temp, kTplTargetSection, true);
    // Rename replaces the target in one step, and only after all writers have succeeded, so a
    // reader of the target sees either the old template or the complete new one.
    if (::rename(temp.c_str(), file_name.c_str()) != 0)
      throw EFileError("Cannot write file '" + file_name + "': " + std::strerror(errno));
  } catch (...) {
    ::unlink(temp.c_str());
    // A failed rename ends up here too. The temporary file is removed, the previous template stays
    // in place and the caller gets the original error.
    throw;
  }
  // Syncing the folder makes the rename itself survive a crash. The new template is already in
  // place by then, so a folder that cannot be opened is not treated as an error.
  const int dir = ::open(FolderOf(file_name).c_str(), O_RDONLY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

// ---- Registry preferences ---------------------------------------------------------------------

namespace {
// Loading and saving share this path, so both sides find their connection settings again: a side
// key "A" gives "A\Connect".
std::string ConnectKey(const std::string& side_key) {
  return side_key + "\\Connect";
}
}  // namespace

void TdvOptions::LoadFromRegistry() {
  warnings_.Clear();
  TRegistry reg;
  const std::string key = DVConsts().GetPreferencesKey();
  const bool opened = reg.OpenKey(key, true) || reg.OpenKey(key, false);
  // Guards each read below: with a closed key or a missing value nothing is read, and the option
  // keeps its current value. FontName is the exception and falls back to the default font.
  auto has = [&](const char* name) { return opened && reg.ValueExists(name); };

  if (has("ConfirmExit")) ConfirmExit = reg.ReadBool("ConfirmExit");
  if (has("StorePassword")) StorePassword = reg.ReadBool("StorePassword");
  if (has("CryptPassword")) CryptPassword = reg.ReadBool("CryptPassword");
  if (has("FontName")) {
    FontName = reg.ReadString("FontName");
    // A font name stored without its character set keeps the character set as it is.
    if (has("FontCharset")) FontCharset = reg.ReadInteger("FontCharset");
  } else {
    FontName = GetDefaultFontName();
  }
  // With SaveConfig off, only the general preferences above are loaded and the job settings stay
  // as they are in memory.
  if (!opened || !GetSaveConfig()) return;

  // Needs StorePassword from the general part above, and must be set before the connection
  // settings are loaded.
  Src().Prefs().StorePassword = StorePassword;
  Trg().Prefs().StorePassword = StorePassword;
  Src().Prefs().LoadFromRegistry(reg, ConnectKey(DVConsts().GetSourceDBKey()), CryptPassword);
  Trg().Prefs().LoadFromRegistry(reg, ConnectKey(DVConsts().GetTargetDBKey()), CryptPassword);

  // The setter comes in as a member pointer, so a stored value takes the same path as one set by a
  // caller, while a missing one calls no setter at all.
  auto read_bool = [&](const char* name, auto setter) {
    if (has(name)) (this->*setter)(reg.ReadBool(name));
  };
  auto read_int = [&](const char* name, auto setter) {
    if (has(name)) (this->*setter)(reg.ReadInteger(name));
  };
  if (has("SourceDBName")) SourceDBName = reg.ReadString("SourceDBName");
  if (has("TargetDBName")) TargetDBName = reg.ReadString("TargetDBName");
  read_bool("Blobs", &TdvOptions::SetBlobs);
  read_bool("IgnoreCase", &TdvOptions::SetIgnoreCase);
  read_bool("UpdateDiffRecs", &TdvOptions::SetUpdateDiffRecs);
  read_bool("TargetToSource", &TdvOptions::SetTargetToSource);
  if (has("TablePostfix")) SetTablePostfix(reg.ReadString("TablePostfix"));
  // The number is a plain ordinal here; the first-version meanings of templates do not apply. A
  // stored 1 gives saDontSaveToFile, while 2 gives saSaveToFile and a warning.
  if (has("SaveScript")) {
    const std::int32_t value = reg.ReadInteger("SaveScript");
    if (!SaveActionFromOrdinal(value, ScriptFileIndex)) {
      ScriptFileIndex = saSaveToFile;
      Warn(SaveScriptRangeText(value));
    }
  }
  if (has("ScriptFileName")) ScriptFileName = reg.ReadString("ScriptFileName");
  // The whole list is held in one registry string, the comma text that SaveToRegistry writes.
  if (has("Templates")) Templates().SetCommaText(reg.ReadString("Templates"));
  read_bool("FillIdentical", &TdvOptions::SetViewIdentical);
  read_bool("SyncInNewTable", &TdvOptions::SetSyncToNewTable);
  read_int("ViewRecordsCount", &TdvOptions::SetViewRecordsCount);
  read_int("ThreadCount", &TdvOptions::SetThreadsCount);
  read_bool("BothConnect", &TdvOptions::SetBothConnect);
  read_bool("DisableTriggers", &TdvOptions::SetDisableTriggers);
  read_bool("DeleteAddRecs", &TdvOptions::SetDeleteAddRecs);
  read_bool("InsertMissRecs", &TdvOptions::SetInsertMissRecs);
  read_bool("CreateComputed", &TdvOptions::SetCreateComputed);
  read_bool("UseOnlyCompareKey", &TdvOptions::SetUseOnlyCompareKey);
  read_int("CommitAlter", &TdvOptions::SetCommitAlter);
  if (has("ConfirmRecomparing")) ConfirmRecomparing = reg.ReadBool("ConfirmRecomparing");
  read_bool("LoadToScriptEditor", &TdvOptions::SetLoadToScriptEditor);
  read_bool("AbortExecuteOnError", &TdvOptions::SetAbortExecuteOnError);
  read_bool("DropIndexes", &TdvOptions::SetDropIndexes);
  if (has("ShowDefinitionHint")) ShowDefinitionHint = reg.ReadBool("ShowDefinitionHint");

  LoadExtraPreferences(reg);

  // Goes by root and path instead of the registry object opened above, and runs only when
  // SaveConfig is on.
  TRegistryStorage storage;
  storage.RootKey = HKEY_CURRENT_USER;
  storage.Path = key;
  storage.Instance = &SpecOptions();
  storage.Load();
}

void TdvOptions::SaveToRegistry() {
  TRegistry reg;
  const std::string key = DVConsts().GetPreferencesKey();
  // Fails before anything is written. The message names the first value that would have been
  // stored.
  if (!reg.OpenKey(key, true))
    throw ERegistryException(Format("Failed to set data for '%s'", {"ConfirmExit"}));
  reg.WriteBool("ConfirmExit", ConfirmExit);
  reg.WriteBool("StorePassword", StorePassword);
  reg.WriteBool("CryptPassword", CryptPassword);
  reg.WriteString("FontName", FontName);
  reg.WriteInteger("FontCharset", FontCharset);
  // The general preferences above are stored in any case. With SaveConfig off, job settings saved
  // earlier are not erased, but LoadFromRegistry skips them under the same flag.
  if (!GetSaveConfig()) return;

  // Applied before the save so that both sides follow the current option, even if saving a
  // template has just switched the flags on.
  Src().Prefs().StorePassword = StorePassword;
  Trg().Prefs().StorePassword = StorePassword;
  Src().Prefs().SaveToRegistry(reg, ConnectKey(DVConsts().GetSourceDBKey()), CryptPassword);
  Trg().Prefs().SaveToRegistry(reg, ConnectKey(DVConsts().GetTargetDBKey()), CryptPassword);

  // Each key here must match the one LoadFromRegistry reads. ExecuteScript and the comment lines
  // are not among them; those travel in templates only.
  reg.WriteBool("Blobs", GetBlobs());
  reg.WriteBool("IgnoreCase", GetIgnoreCase());
  reg.WriteBool("TargetToSource", GetTargetToSource());
  reg.WriteString("TablePostfix", GetTablePostfix());
  reg.WriteInteger("SaveScript", static_cast<std::int32_t>(ScriptFileIndex));
  reg.WriteString("ScriptFileName", ScriptFileName);
  reg.WriteString("SourceDBName", SourceDBName);
  reg.WriteString("TargetDBName", TargetDBName);
  reg.WriteBool("UpdateDiffRecs", GetUpdateDiffRecs());
  reg.WriteString("Templates", Templates().CommaText());
  reg.WriteBool("FillIdentical", GetViewIdentical());
  reg.WriteInteger("ViewRecordsCount", GetViewRecordsCount());
  reg.WriteBool("SyncInNewTable", GetSyncToNewTable());
  reg.WriteBool("BothConnect", GetBothConnect());
  reg.WriteBool("DisableTriggers", GetDisableTriggers());
  reg.WriteBool("DeleteAddRecs", GetDeleteAddRecs());
  reg.WriteBool("InsertMissRecs", GetInsertMissRecs());
  reg.WriteBool("CreateComputed", GetCreateComputed());
  reg.WriteBool("UseOnlyCompareKey", GetUseOnlyCompareKey());
  reg.WriteBool("ConfirmRecomparing", ConfirmRecomparing);
  reg.WriteBool("LoadToScriptEditor", GetLoadToScriptEditor());
  reg.WriteBool("AbortExecuteOnError", GetAbortExecuteOnError());
  reg.WriteInteger("CommitAlter", GetCommitAlter());
  reg.WriteBool("DropIndexes", GetDropIndexes());
  reg.WriteBool("ShowDefinitionHint", ShowDefinitionHint);
  reg.WriteInteger("ThreadCount", GetThreadsCount());

  SaveExtraPreferences(reg);

  TRegistryStorage storage;
  storage.RootKey = HKEY_CURRENT_USER;
  storage.Path = key;
  storage.Instance = &SpecOptions();
  // Writes the family options to the same path that LoadFromRegistry gives its storage.
  storage.Save();
}

// ---- Engine -----------------------------------------------------------------------------------

void TdvOptions::AssignToDataCompare(TDataCompare& engine) {
  TSyncOptions& sync = engine.SyncOptions();
  // Some names change on the way to the engine: LoadToScriptEditor becomes the create-script
  // setting, and CommitAlter becomes CommitAfter.
  sync.SetCreateScript(GetLoadToScriptEditor());
  sync.TargetToSource = GetTargetToSource();
  sync.ToNewTable = GetSyncToNewTable();
  sync.TablePostfix = GetTablePostfix();
  // Three flags are folded into one set of bits. With deleting and updating on and inserting off,
  // it holds the bits of cmptAdditional and cmptDifferent; with all three off it is 0. It is built
  // from scratch and then assigned, so kinds left from an earlier call do not remain.
  TcmpTypes kinds = 0;
  if (GetDeleteAddRecs()) kinds |= CmpTypeBit(cmptAdditional);
  if (GetInsertMissRecs()) kinds |= CmpTypeBit(cmptMissing);
  if (GetUpdateDiffRecs()) kinds |= CmpTypeBit(cmptDifferent);
  sync.STypes = kinds;
  sync.DisableTriggers = GetDisableTriggers();
  sync.CreateComputed = GetCreateComputed();
  sync.UseOnlyCompareKey = GetUseOnlyCompareKey();
  sync.CommitAfter = GetCommitAlter();
  sync.AbortOnError = GetAbortExecuteOnError();
  sync.DropIndexes = GetDropIndexes();
  // The engine and the options object are created independently, so both casts must succeed before
  // the lock setting is passed on. For any other pairing a cast gives null and the step is
  // skipped.
  auto* my_engine = dynamic_cast<TMyDataCompare*>(&engine);
  auto* my_spec = dynamic_cast<TMySpecOptions*>(&SpecOptions());
  if (my_engine && my_spec) my_engine->LockTables = my_spec->GetLockTables();
}

}  // namespace dv
