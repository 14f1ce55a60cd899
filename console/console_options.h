// The job options of the console program: every option the template gives is kept in a plain
// field of its own (there are no controls to keep them in). The console makes one object per
// run, loads the template into it and never reads or writes the registry preferences.
#pragma once

#include <cstdint>
#include <string>

#include "compare/options/job_options.h"

namespace dv {

// Fields start False, 0 or empty; the base's AfterConstruction sets ViewIdentical True and
// ThreadsCount 3 (TdvOptions::Create<TConsoleOptions>() does both steps). DropIndexes,
// ThreadsCount, LoadToScriptEditor (always False) and AbortExecuteOnError are the base's.
class TConsoleOptions : public TdvOptions {
 public:
  explicit TConsoleOptions(TComponent* owner = nullptr);
  ~TConsoleOptions() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  std::int32_t GetCommitAlter() const override { return commit_alter_; }
  void SetCommitAlter(std::int32_t value) override { commit_alter_ = value; }
  bool GetUseOnlyCompareKey() const override { return use_only_compare_key_; }
  void SetUseOnlyCompareKey(bool value) override { use_only_compare_key_ = value; }
  bool GetBothConnect() const override { return both_connect_; }
  void SetBothConnect(bool value) override { both_connect_ = value; }
  bool GetTargetToSource() const override { return target_to_source_; }
  void SetTargetToSource(bool value) override { target_to_source_ = value; }
  bool GetSyncToNewTable() const override { return sync_to_new_table_; }
  void SetSyncToNewTable(bool value) override { sync_to_new_table_ = value; }
  bool GetBlobs() const override { return blobs_; }
  void SetBlobs(bool value) override { blobs_ = value; }
  bool GetIgnoreCase() const override { return ignore_case_; }
  void SetIgnoreCase(bool value) override { ignore_case_ = value; }
  std::string GetTablePostfix() const override { return table_postfix_; }
  void SetTablePostfix(const std::string& value) override { table_postfix_ = value; }
  bool GetDeleteAddRecs() const override { return delete_add_recs_; }
  bool GetInsertMissRecs() const override { return insert_miss_recs_; }
  void SetDeleteAddRecs(bool value) override { delete_add_recs_ = value; }
  void SetInsertMissRecs(bool value) override { insert_miss_recs_ = value; }
  bool GetDisableTriggers() const override { return disable_triggers_; }
  void SetDisableTriggers(bool value) override { disable_triggers_ = value; }
  bool GetUpdateDiffRecs() const override { return update_diff_recs_; }
  void SetUpdateDiffRecs(bool value) override { update_diff_recs_ = value; }
  bool GetViewIdentical() const override { return view_identical_; }
  void SetViewIdentical(bool value) override { view_identical_ = value; }
  std::int32_t GetViewRecordsCount() const override { return view_records_count_; }
  void SetViewRecordsCount(std::int32_t value) override { view_records_count_ = value; }
  bool GetCreateComputed() const override { return create_computed_; }
  void SetCreateComputed(bool value) override { create_computed_ = value; }

 private:
  std::int32_t commit_alter_ = 0;
  std::int32_t view_records_count_ = 0;
  std::string table_postfix_;
  bool use_only_compare_key_ = false;
  bool both_connect_ = false;
  bool target_to_source_ = false;
  bool sync_to_new_table_ = false;
  bool blobs_ = false;
  bool ignore_case_ = false;
  bool delete_add_recs_ = false;
  bool insert_miss_recs_ = false;
  bool disable_triggers_ = false;
  bool update_diff_recs_ = false;
  bool view_identical_ = false;
  bool create_computed_ = false;
};

}  // namespace dv
