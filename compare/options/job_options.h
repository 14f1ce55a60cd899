// The options of one comparison job and the user preferences that travel with them, shared by
// three stores: the template file (an INI file, extension ".vkt"), the preferences in the
// registry store, and the comparison engine, whose synchronization options get the job options
// before a script is made.
//
// TdvOptions reaches most job options through abstract accessors: each front end keeps them
// where it likes (the desktop program in its controls, the console in plain fields), so loading
// a template sets the front end's values directly and saving reads them.
//
// A template is written in this order: the options (TdvOptions::SaveToFile), the table sections
// (TDataCompare::SaveToFile), then each side's tunnel settings into its connection section;
// TdvOptions::SaveTemplate does all three into a temporary file that then replaces the template,
// so that a failed save leaves the old file as it was. Reading takes the same pieces back: the
// options (LoadFromFile), the table sections once both databases are connected
// (LoadTemplateTables or TDataCompare::LoadFromIni) and the tunnel settings.
//
// Broken templates are read as far as they make sense: what cannot be used (a missing section,
// a value that is not a number, a line without a value, a table or field that exists on one side
// only) is skipped or takes its default, and a warning says so; the caller may print the
// warnings. Only a file of another product is refused as a whole (ETemplateError, nothing
// changed).
//
// Threads: the front end's thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "compare/engine/data_compare.h"
#include "compare/options/connection_prefs.h"
#include "compare/options/template_tables.h"
#include "metadata/model/meta_repository.h"
#include "metadata/model/meta_server_objects.h"
#include "platform/component.h"
#include "platform/mem_ini_file.h"
#include "platform/string_list.h"

namespace dv {

class TRegistry;
class TTunnelOptions;

// ---- What happens to the script ---------------------------------------------------------------

// Whether the finished script is copied to ScriptFileName; stored as its ordinal (0, 1).
enum class TSaveAction : std::uint8_t { saSaveToFile, saDontSaveToFile };
using enum TSaveAction;
const TEnumInfo& SaveActionTypeInfo();
// The action of a stored ordinal; false (action unchanged) for a value that names none.
bool SaveActionFromOrdinal(std::int64_t ordinal, TSaveAction& action);

// ---- One side's connection --------------------------------------------------------------------

// The connection parameters of one side: the settings (the class factory's connection-settings
// class), a private repository of registered databases (the factory's repository class) and one
// database registration in it. All three are owned.
class TdvDBParam : public TComponent {
 public:
  explicit TdvDBParam(TComponent* owner = nullptr);
  ~TdvDBParam() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TConnectionPrefs& Prefs() const { return *prefs_; }
  TMetaRepository& Repository() const { return *repository_; }
  // The registration added to Repository's list; freed with the repository.
  TMetaDatabase* Database() const { return database_; }

 private:
  std::unique_ptr<TConnectionPrefs> prefs_;
  std::unique_ptr<TMetaRepository> repository_;
  TMetaDatabase* database_ = nullptr;
};

// ---- Options of one database family -----------------------------------------------------------

// Stored by their published properties (registry: one value per property below the preferences
// key; template: the section "#SpecOptions#", Booleans as 1 and 0).
class TBaseSpecOptions : public TPersistent {
 public:
  ~TBaseSpecOptions() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

// MySQL: LockTables, lock the compared tables for reading while comparing. The accessors are
// virtual so that the desktop program can keep the value in its control.
class TMySpecOptions : public TBaseSpecOptions {
 public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  virtual bool GetLockTables() const { return lock_tables_; }
  virtual void SetLockTables(bool value) { lock_tables_ = value; }

 private:
  bool lock_tables_ = false;
};

// SQL Server: FastComparison (False when made); nothing in this system reads it.
class TMsSpecOptions : public TBaseSpecOptions {
 public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  virtual bool GetFastComparison() const { return fast_comparison_; }
  virtual void SetFastComparison(bool value) { fast_comparison_ = value; }

 private:
  bool fast_comparison_ = false;
};

// ---- The job options --------------------------------------------------------------------------

class TdvOptions : public TComponent {
 public:
  // Makes Src and Trg (owned by the options), the Templates and Comment lists, sets ConfirmExit,
  // ConfirmRecomparing and ShowDefinitionHint True, FontName "MS Sans Serif", FontCharset 1 and
  // ThreadsCount 3. What needs a descendant's virtual operations (ViewIdentical True through
  // its accessor, the database-family options of CreateSpecOptions) is done by AfterConstruction,
  // which whoever creates the options calls once right after the constructor (Create does both).
  explicit TdvOptions(TComponent* owner = nullptr);
  ~TdvOptions() override;

  // Constructs T (a descendant) and calls AfterConstruction. With an owner, the owner frees the
  // options: release() the pointer then.
  template <class T, class... Args>
  static std::unique_ptr<T> Create(Args&&... args) {
    auto options = std::make_unique<T>(std::forward<Args>(args)...);
    options->AfterConstruction();
    return options;
  }
  // ViewIdentical := True (through the accessor), then the database-family options
  // (CreateSpecOptions).
  virtual void AfterConstruction();

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // ---- Virtual operations ----
  // By the server type (compare_factory.h): 2 gives TMsSpecOptions, 3 TMySpecOptions, any other
  // value TBaseSpecOptions.
  virtual std::unique_ptr<TBaseSpecOptions> CreateSpecOptions();
  // Called at the end of LoadFromRegistry / SaveToRegistry with the open registry object (the
  // preferences key); empty.
  virtual void LoadExtraPreferences(TRegistry& registry);
  virtual void SaveExtraPreferences(TRegistry& registry);

  // Accessors with a body: they read and write fields of the options.
  virtual bool GetDropIndexes() const { return drop_indexes_; }
  virtual void SetDropIndexes(bool value) { drop_indexes_ = value; }
  virtual std::int32_t GetThreadsCount() const { return threads_count_; }
  virtual void SetThreadsCount(std::int32_t value) { threads_count_ = value; }
  // The base reads False and ignores writes.
  virtual bool GetLoadToScriptEditor() const { return false; }
  virtual void SetLoadToScriptEditor(bool) {}
  virtual bool GetAbortExecuteOnError() const { return abort_execute_on_error_; }
  virtual void SetAbortExecuteOnError(bool value) { abort_execute_on_error_ = value; }

  // The front end's values.
  virtual std::int32_t GetCommitAlter() const = 0;  // statements between COMMITs
  virtual void SetCommitAlter(std::int32_t value) = 0;
  virtual bool GetUseOnlyCompareKey() const = 0;
  virtual void SetUseOnlyCompareKey(bool value) = 0;
  virtual bool GetBothConnect() const = 0;
  virtual void SetBothConnect(bool value) = 0;
  virtual bool GetTargetToSource() const = 0;
  virtual void SetTargetToSource(bool value) = 0;
  virtual bool GetSyncToNewTable() const = 0;  // template key "SyncInNewTable"
  virtual void SetSyncToNewTable(bool value) = 0;
  virtual bool GetBlobs() const = 0;
  virtual void SetBlobs(bool value) = 0;
  virtual bool GetIgnoreCase() const = 0;
  virtual void SetIgnoreCase(bool value) = 0;
  virtual std::string GetTablePostfix() const = 0;
  virtual void SetTablePostfix(const std::string& value) = 0;
  virtual bool GetDeleteAddRecs() const = 0;   // the script acts on rows of the source only
  virtual bool GetInsertMissRecs() const = 0;  // ... on rows of the target only
  virtual void SetDeleteAddRecs(bool value) = 0;
  virtual void SetInsertMissRecs(bool value) = 0;
  virtual bool GetDisableTriggers() const = 0;
  virtual void SetDisableTriggers(bool value) = 0;
  virtual bool GetUpdateDiffRecs() const = 0;  // ... on rows that differ
  virtual void SetUpdateDiffRecs(bool value) = 0;
  virtual bool GetViewIdentical() const = 0;  // template key "FillIdentical"
  virtual void SetViewIdentical(bool value) = 0;
  virtual std::int32_t GetViewRecordsCount() const = 0;
  virtual void SetViewRecordsCount(std::int32_t value) = 0;
  virtual bool GetCreateComputed() const = 0;
  virtual void SetCreateComputed(bool value) = 0;

  // ---- Values kept by the options ----
  TdvDBParam& Src() const { return *src_; }
  TdvDBParam& Trg() const { return *trg_; }
  TSaveAction ScriptFileIndex = saSaveToFile;
  std::string ScriptFileName;
  std::string SourceDBName;
  std::string TargetDBName;
  bool ConfirmExit = true;
  // Whether connection passwords are kept in the registry.
  bool StorePassword = false;
  // The desktop program's recently used template files.
  TStringList& Templates() const { return *templates_; }
  bool ConfirmRecomparing = true;
  std::string FontName = "MS Sans Serif";
  std::int32_t FontCharset = 1;
  TStringList& Comment() const { return *comment_; }
  // Whether the script is run once made.
  bool ExecuteScript = false;
  // The keyed scrambler (true) or the mask scrambling for passwords in the registry.
  bool CryptPassword = false;
  bool ShowDefinitionHint = true;
  // Made by AfterConstruction (on first use when it was not called).
  TBaseSpecOptions& SpecOptions();

  // The value "SaveConfig" below the preferences key (the key is created when missing; False
  // when the value is absent); setting it writes the value at once. It decides whether job
  // options and connection settings are kept in the registry between runs.
  bool GetSaveConfig() const;
  void SetSaveConfig(bool value);

  // ---- Template ----
  // Reads a template (a missing file reads as empty: every default). Version gets the
  // template's "Version" (0 when absent). With check_product, a file whose "#General#" names
  // another product in "Product" raises ETemplateError "It's not a template for %s" before
  // anything changes (a file without the key is accepted). Everything is read before anything
  // is set, so a failure (a password that does not unscramble) changes nothing. Warnings lists
  // what was skipped or defaulted.
  void LoadFromFile(const std::string& file_name, int& version, bool check_product = false);
  // Writes the general, connection, option, comment and family-option sections into a new
  // template (the old content of the file is dropped), atomically with mode 0600.
  void SaveToFile(const std::string& file_name);
  // The whole template: the options, the engine's table sections (engine may be null) and each
  // side's tunnel settings (either may be null), written into a temporary file beside
  // file_name that then replaces it. The table sections are checked first
  // (TemplateTableProblems): ETemplateError listing them, and nothing written.
  void SaveTemplate(const std::string& file_name, TDataCompare* engine,
                    TTunnelOptions* source_tunnel, TTunnelOptions* target_tunnel);
  // ETemplateError "It's not a template for %s" (the product title) when the file's
  // "#General#" holds a "Product" other than this product's template name.
  static void CheckTemplateProduct(const TMemIniFile& ini);

  // What the last LoadFromFile or LoadFromRegistry skipped or defaulted, one line each.
  const TStringList& Warnings() const { return warnings_; }

  // ---- Registry preferences (below the preferences key of the product constants) ----
  // Always: ConfirmExit, StorePassword, CryptPassword, FontName (FontCharset with it; the
  // default font when absent). Then, only while SaveConfig is set: both sides' connection
  // settings (side key + "\Connect"), the job option values present, LoadExtraPreferences and
  // the database-family options. A value of the wrong type raises ERegistryException.
  void LoadFromRegistry();
  void SaveToRegistry();

  // Copies the job options onto the engine's synchronization options (and LockTables onto a
  // MySQL engine).
  void AssignToDataCompare(TDataCompare& engine);

 private:
  struct TTemplateValues;
  void ReadTemplateValues(const TMemIniFile& ini, TTemplateValues& values);
  void ApplyTemplateValues(const TTemplateValues& values);
  void Warn(const std::string& text);

  std::unique_ptr<TdvDBParam> src_;
  std::unique_ptr<TdvDBParam> trg_;
  std::unique_ptr<TStringList> templates_;
  std::unique_ptr<TStringList> comment_;
  std::unique_ptr<TBaseSpecOptions> spec_options_;
  bool drop_indexes_ = false;
  std::int32_t threads_count_ = 3;
  bool abort_execute_on_error_ = false;
  TStringList warnings_;
};

}  // namespace dv
