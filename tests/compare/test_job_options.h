// Job options for the tests: a front end that keeps every job option in a plain field, a text
// of every option (so that two option sets compare with a readable difference), a private
// registry store and the MySQL server type for one test.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "compare/options/compare_factory.h"
#include "compare/options/job_options.h"
#include "platform/reg_store.h"
#include "tests/support/temp_dir.h"

namespace dv::test {

// Gives tests a set of job options held in memory, a way to compare two sets, and settings kept
// apart from the user's own. A test creates PrivateSettings first, so that the registry store and
// server type are in place, then gets its options from MakeOptions and may pass them to code that
// loads or saves them. DescribeJob reads through the TdvOptions interface, so it can describe
// these options or those of another front end, and two equal texts mean that the listed options
// agree. PrivateSettings changes an environment variable and the server type for the whole
// process, so two tests must not use it at the same time in one process.
class TTestOptions : public TdvOptions {
 public:
  using TdvOptions::TdvOptions;

  // Each getter returns its field and each setter stores into it with no check or side effect, so
  // a test may use the field or the setter with the same result.
  std::int32_t GetCommitAlter() const override { return commit_alter; }
  void SetCommitAlter(std::int32_t v) override { commit_alter = v; }
  bool GetUseOnlyCompareKey() const override { return use_only_compare_key; }
  void SetUseOnlyCompareKey(bool v) override { use_only_compare_key = v; }
  bool GetBothConnect() const override { return both_connect; }
  void SetBothConnect(bool v) override { both_connect = v; }
  bool GetTargetToSource() const override { return target_to_source; }
  void SetTargetToSource(bool v) override { target_to_source = v; }
  bool GetSyncToNewTable() const override { return sync_to_new_table; }
  void SetSyncToNewTable(bool v) override { sync_to_new_table = v; }
  bool GetBlobs() const override { return blobs; }
  void SetBlobs(bool v) override { blobs = v; }
  bool GetIgnoreCase() const override { return ignore_case; }
  void SetIgnoreCase(bool v) override { ignore_case = v; }
  std::string GetTablePostfix() const override { return table_postfix; }
  void SetTablePostfix(const std::string& v) override { table_postfix = v; }
  bool GetDeleteAddRecs() const override { return delete_add_recs; }
  bool GetInsertMissRecs() const override { return insert_miss_recs; }
  void SetDeleteAddRecs(bool v) override { delete_add_recs = v; }
  void SetInsertMissRecs(bool v) override { insert_miss_recs = v; }
  bool GetDisableTriggers() const override { return disable_triggers; }
  void SetDisableTriggers(bool v) override { disable_triggers = v; }
  bool GetUpdateDiffRecs() const override { return update_diff_recs; }
  void SetUpdateDiffRecs(bool v) override { update_diff_recs = v; }
  bool GetViewIdentical() const override { return view_identical; }
  void SetViewIdentical(bool v) override { view_identical = v; }
  std::int32_t GetViewRecordsCount() const override { return view_records_count; }
  void SetViewRecordsCount(std::int32_t v) override { view_records_count = v; }
  bool GetCreateComputed() const override { return create_computed; }
  void SetCreateComputed(bool v) override { create_computed = v; }

  // The fields start as zero, false or empty, so another value shows that something set it. They
  // are initialized after the base constructor has run, and a virtual call made in that
  // constructor does not reach the setters above.
  std::int32_t commit_alter = 0;
  bool use_only_compare_key = false;
  bool both_connect = false;
  bool target_to_source = false;
  bool sync_to_new_table = false;
  bool blobs = false;
  bool ignore_case = false;
  std::string table_postfix;
  bool delete_add_recs = false;
  bool insert_miss_recs = false;
  bool disable_triggers = false;
  bool update_diff_recs = false;
  bool view_identical = false;
  std::int32_t view_records_count = 0;
  bool create_computed = false;
};

// The caller owns the result and has to keep it alive while other code holds a reference to it.
inline std::unique_ptr<TTestOptions> MakeOptions() {
  return TdvOptions::Create<TTestOptions>();
}

// The cast gives null when the specific options belong to another server type, and the answer is
// then false. False therefore means either that tables are not locked or that the option does not
// exist there.
inline bool LockTablesOf(TdvOptions& options) {
  auto* family = dynamic_cast<TMySpecOptions*>(&options.SpecOptions());
  return family && family->GetLockTables();
}

// Puts one side's connection on a single line, so a difference in a port or timeout shows up
// inside the Src or Trg line of DescribeJob.
inline std::string DescribePrefs(const TConnectionPrefs& p) {
  return "Host=" + p.Host + " Port=" + p.Port + " Remote=" + std::to_string(p.Remote) +
         " DBName=" + p.DBName + " Login=" + p.Login + " Password=" + p.Password +
         " CharSet=" + p.CharSet + " FontCharset=" + p.FontCharset +
         " ConnTimeout=" + std::to_string(p.ConnTimeout) +
         " ReadTimeout=" + std::to_string(p.ReadTimeout) +
         " WriteTimeout=" + std::to_string(p.WriteTimeout);
}

// The job options a template holds (the desktop preferences left out), one per line.
inline std::string DescribeJob(TdvOptions& o) {
  // The lines are appended in a fixed order, so two texts can be compared as plain strings. A job
  // option without a line here can differ unnoticed, so a new one needs its line.
  std::string text;
  auto line = [&](const std::string& name, const std::string& value) {
    text += name + "=" + value + "\n";
  };
  auto flag = [](bool v) { return std::string(v ? "1" : "0"); };
  line("Src", DescribePrefs(o.Src().Prefs()));
  line("Trg", DescribePrefs(o.Trg().Prefs()));
  line("SourceDBName", o.SourceDBName);
  line("TargetDBName", o.TargetDBName);
  line("Blobs", flag(o.GetBlobs()));
  line("IgnoreCase", flag(o.GetIgnoreCase()));
  line("ViewIdentical", flag(o.GetViewIdentical()));
  line("ThreadsCount", std::to_string(o.GetThreadsCount()));
  line("ViewRecordsCount", std::to_string(o.GetViewRecordsCount()));
  line("TargetToSource", flag(o.GetTargetToSource()));
  line("TablePostfix", o.GetTablePostfix());
  // Written as the number behind the value, so reordering its constants changes this text.
  line("ScriptFileIndex", std::to_string(static_cast<int>(o.ScriptFileIndex)));
  line("ScriptFileName", o.ScriptFileName);
  line("DisableTriggers", flag(o.GetDisableTriggers()));
  line("DeleteAddRecs", flag(o.GetDeleteAddRecs()));
  line("InsertMissRecs", flag(o.GetInsertMissRecs()));
  line("UpdateDiffRecs", flag(o.GetUpdateDiffRecs()));
  line("SyncToNewTable", flag(o.GetSyncToNewTable()));
  line("CreateComputed", flag(o.GetCreateComputed()));
  line("UseOnlyCompareKey", flag(o.GetUseOnlyCompareKey()));
  line("CommitAlter", std::to_string(o.GetCommitAlter()));
  line("LoadToScriptEditor", flag(o.GetLoadToScriptEditor()));
  line("AbortExecuteOnError", flag(o.GetAbortExecuteOnError()));
  line("ExecuteScript", flag(o.ExecuteScript));
  line("DropIndexes", flag(o.GetDropIndexes()));
  line("Comment", o.Comment().CommaText());
  line("LockTables", flag(LockTablesOf(o)));
  return text;
}

// The default registry store points at a private file, and the server type is MySQL, for the
// life of the object.
class PrivateSettings {
 public:
  // The current server type is saved in the initializer list, before the body replaces it.
  PrivateSettings() : server_type_(GetServerType()) {
    // Copies the text, because the pointer from getenv may no longer be valid once setenv has
    // changed the variable. If the variable is not set, old_file_ stays empty.
    if (const char* v = std::getenv("MYDELVORA_REGISTRY_FILE")) old_file_ = v;
    ::setenv("MYDELVORA_REGISTRY_FILE", dir_.File("registry").c_str(), 1);
    // Has to come after the variable is set, so that the default store is not tied to the earlier
    // path.
    RegStore::ResetDefault();
    SetServerType(kServerTypeMySQL);
  }
  ~PrivateSettings() {
    // A variable that was set to an empty text is set to that again, while one that was not set is
    // removed; the optional keeps these two cases apart.
    if (old_file_)
      ::setenv("MYDELVORA_REGISTRY_FILE", old_file_->c_str(), 1);
    else
      ::unsetenv("MYDELVORA_REGISTRY_FILE");
    // Runs while dir_ still exists, since members are destroyed only after the destructor's body;
    // the default store is reset before its directory object goes.
    RegStore::ResetDefault();
    SetServerType(server_type_);
  }
  // A copy would restore the old settings a second time, possibly while the first object is still
  // in use.
  PrivateSettings(const PrivateSettings&) = delete;
  PrivateSettings& operator=(const PrivateSettings&) = delete;

  const TempDir& Dir() const { return dir_; }

 private:
  TempDir dir_;
  std::optional<std::string> old_file_;
  std::uint8_t server_type_;
};

}  // namespace dv::test
