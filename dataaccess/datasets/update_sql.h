// The update SQL component: statements written by the user that a dataset runs instead of
// the INSERT, UPDATE and DELETE it would generate for a changed row.
//
//   TZSqlUpdate update;
//   update.SetModifySqlText(u"UPDATE t SET name = :name WHERE id = :OLD_id");
//   query.SetUpdateObject(&update);     // query.Post() now runs that text
//
// A ":" marker names a field of the dataset (its new value; OLD_ asks for the value before
// the change, NEW_ explicitly for the new one) or, failing that, a parameter of the component
// (with ParamCheck). Values are written as literals of the dataset's session. In a WHERE part,
// "name = :marker" with a null value becomes "name IS NULL". A text may hold several
// statements. The component belongs to its dataset's thread.
#pragma once

#include <string>
#include <string_view>

#include "dataaccess/datasets/sql_dataset.h"
#include "platform/component.h"
#include "platform/params.h"
#include "platform/string_list.h"

namespace dv {

inline constexpr const char* kDatasetNotDefined = "Dataset component not defined";
inline constexpr const char* kParametersNotDefined = "Parameters can not be defined";
inline constexpr const char* kUpdateSqlIsEmpty = "UpdateSql query is empty";

class TZSqlUpdate : public TComponent {
 public:
  explicit TZSqlUpdate(TComponent* owner = nullptr);
  ~TZSqlUpdate() override;

  // Published: DeleteSql, InsertSql, ModifySql, ParamCheck, Params; the parameters are stored
  // as "ParamData" while there are any.
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  void DefineProperties(std::vector<TDefinedProperty>& properties) override;

  // The statements per kind of change; setting one rebuilds the parameters (with ParamCheck).
  const TStringList& DeleteSql() const { return delete_sql_; }
  const TStringList& InsertSql() const { return insert_sql_; }
  const TStringList& ModifySql() const { return modify_sql_; }
  void SetDeleteSql(const TStringList& lines);
  void SetInsertSql(const TStringList& lines);
  void SetModifySql(const TStringList& lines);
  void SetDeleteSqlText(std::u16string_view text);
  void SetInsertSqlText(std::u16string_view text);
  void SetModifySqlText(std::u16string_view text);

  bool ParamCheck() const { return param_check_; }
  void SetParamCheck(bool value);
  TParams& Params() { return params_; }
  // Takes the values of the parameters of the same names.
  void SetParams(const TParams& value) { params_.AssignValues(value); }

  // The dataset the component serves (set by the dataset's SetUpdateObject); forgotten when
  // the dataset is destroyed.
  TZDataset* DataSet() const { return dataset_; }
  void SetDataSet(TZDataset* value);

  // PrepareUpdate, then ExecuteUpdate.
  void ApplyUpdate(TUpdateKind kind);
  // The text of the kind with its markers replaced by literals (the texts of the other kinds
  // are forgotten).
  void PrepareUpdate(TUpdateKind kind);
  // Runs the prepared text of the kind on the dataset's transaction.
  void ExecuteUpdate(TUpdateKind kind);
  const std::u16string& PreparedSql(TUpdateKind kind) const;
  // With ParamCheck: Params becomes the parameters the markers of the three texts name.
  void RebuildParams();

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  const TStringList& LinesOf(TUpdateKind kind) const;

  TStringList delete_sql_;
  TStringList insert_sql_;
  TStringList modify_sql_;
  std::u16string prepared_[3];
  TZDataset* dataset_ = nullptr;  // not owned
  bool param_check_ = false;
  TParams params_;
};

}  // namespace dv
