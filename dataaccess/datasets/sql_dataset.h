// The generic SQL dataset of the data access layer: one SELECT statement run through a
// statement object on a connection and a transaction component, its rows copied on demand into
// a row buffer (row_buffer.h), and served through the dataset framework (platform/dataset.h):
// Open, First/Next/Prior/Last, Eof, RecordCount, RecNo, Fields, FieldByName, bookmarks and BLOB
// streams.
//
//   TZMySqlQuery query;                  // the MySQL form (mysql_dataset.h)
//   query.SetDatabase(&database);  query.SetTransaction(&transact);
//   query.SetSqlText(u"SELECT id, name FROM t ORDER BY id LIMIT 1000");
//   query.Open();
//   for (; !query.Eof(); query.Next()) ... query.Fields(0)->Value() ...
//
// Rows are copied from the statement's result one at a time, when navigation needs them
// (doQueryAllRecords copies all of them on open); RecordCount answers the result's row count
// without copying. OnProgress reports the copying and may cancel it: the rows copied so far
// stay, FetchCancelled() tells that the result is incomplete.
//
// Field values keep the exact forms of platform/field.h: 64-bit signed and unsigned integers,
// DECIMAL as exact text (ftBCD), temporal values as the server's text, bytes as bytes, texts as
// UTF-16 (memos as UTF-8).
//
// Editing (RequestLive and an updatable statement): Edit/Insert/Append write an edit buffer;
// Post and Delete change the row buffer and keep a copy of the row as read in a change cache;
// the change is sent at once (generated INSERT, UPDATE or DELETE from the first table's key,
// or the statements of an update object), or, with CachedUpdates, later by ApplyUpdates.
//
// Calculated fields (CalcFieldDefs, OnCalcFields) are the dataset framework's: they take no
// place in the row buffer and no part in statements.
//
// Filtering (Filter, FilterOptions, OnFilterRecord, FindFirst...), sorting (IndexFieldNames,
// IndexName, SortFields), Locate and Lookup work in memory over the fetched rows, or, with
// doSqlFilter and doSqlSort, by running the statement again with the condition and order
// worked in.
//
// A dataset may follow a master (MasterSource, LinkFields, LinkOptions) or take its parameter
// values from a data source (DataSource).
//
// A dataset belongs to one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dataaccess/client/database_components.h"
#include "dataaccess/client/direct_access.h"
#include "dataaccess/datasets/blob_stream.h"
#include "dataaccess/datasets/filter_expression.h"
#include "dataaccess/datasets/row_buffer.h"
#include "dataaccess/datasets/sql_parser.h"
#include "platform/data_source.h"
#include "platform/dataset.h"
#include "platform/index_defs.h"
#include "platform/params.h"
#include "platform/small_set.h"
#include "platform/string_list.h"

namespace dv {

// Error texts of the dataset.
inline constexpr const char* kEmptyQuery = "Empty Query";
inline constexpr const char* kErrorActivateTransaction = "Error while activate transaction";
inline constexpr const char* kNoMoreRecords = "No more records";
inline constexpr const char* kBookmarkNotFound = "Bookmark not found";
inline constexpr const char* kFatalInternalError = "Fatal internal error";
inline constexpr const char* kErrorInDetailQuery = "Error in detail query";
inline constexpr const char* kErrorPostingUpdates = "Error while posting updates";
inline constexpr const char* kNoKeyToUpdate = "Dataset has no key to make updates.";
inline constexpr const char* kInternalErrorIn = "Internal error in function %s";
inline constexpr const char* kConstraintFailed = "Record or field constraint failed  : %s";
inline constexpr const char* kIncorrectArgumentsNumber = "Incorrect arguments number";
inline constexpr const char* kCyclicLink = "Cyclic link in Dataset";
inline constexpr const char* kIncorrectLinks = "Incorrect links was defined";

// How a cached change is sent (OnUpdateRecord) and what follows a failed one
// (OnApplyUpdateError).
enum TUpdateKind : std::uint8_t { ukModify, ukInsert, ukDelete };
enum TUpdateAction : std::uint8_t { uaFail, uaAbort, uaSkip, uaRetry, uaApplied };

// The options of a master link.
enum TZLinkOption : std::uint8_t {
  loLinkRequery,
  loCascadeUpdate,
  loCascadeDelete,
  loAlwaysResync
};
using TZLinkOptions = TSmallSet<TZLinkOption, std::uint8_t, 4>;

// The value of a column default as the table catalogue gave it: a quoted string (quotes
// doubled inside) or a number. Anything else is an expression the server computes when it
// fills the column (false).
bool CatalogueDefaultValue(std::string_view stored, std::u16string& value);

class TZDataset;
class TZSqlUpdate;
class TZQueryDataLink;

// The version the datasets publish.
inline constexpr std::int32_t kDatasetVersion = 50300;

// The default options: doHourGlass, doAutoFillDefs, doUseRowId (138).
inline constexpr TZDatasetOptions kDefaultDatasetOptions{doHourGlass, doAutoFillDefs, doUseRowId};

const TEnumInfo& DatasetOptionInfo();
const TEnumInfo& RecordTypeInfo();
const TEnumInfo& LinkOptionInfo();

// (Sender, Stage, Proc, Position, Max, Cancel): positions count rows from 1.
using TZProgressEvent =
    std::function<void(TObject* sender, TZProgressStage stage, TZProgressProc proc,
                       std::int64_t position, std::int64_t max, bool& cancel)>;

// The field classes of the dataset: ftBCD (exact decimal text), ftLargeint and ftAutoInc
// (64-bit signed or unsigned values).
class TZBCDField : public TDataSetField {
 public:
  using TDataSetField::TDataSetField;
  // The value rounded to four decimals; 0 when null. EConvertError outside the currency range.
  Currency AsCurrency() const;
};

class TZLargeintField : public TDataSetField {
 public:
  using TDataSetField::TDataSetField;
};

class TZAutoIncField : public TZLargeintField {
 public:
  using TZLargeintField::TZLargeintField;
};

// The link of a dataset to the data source of its parameter values: a new current row there
// (or the source opening) runs the dataset's statement again with the new values.
class TZQueryDataLink : public TDataLink {
 public:
  explicit TZQueryDataLink(TZDataset& dataset) : dataset_(dataset) {}

 protected:
  void ActiveChanged() override;
  void RecordChanged(TField* field) override;

 private:
  TZDataset& dataset_;
};

class TZDataset : public TDataSet, public TZDatasetLink {
 public:
  explicit TZDataset(TComponent* owner = nullptr);
  ~TZDataset() override;

  // Published: Database, Transaction, UpdateObject, Version, CachedUpdates, ShowRecordTypes,
  // Options, LinkFields, LinkOptions, MasterSource, IndexDefs, IndexName, IndexFieldNames, the
  // events, SortFields. The parameters are stored as "ParamData" while there are any.
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  void DefineProperties(std::vector<TDefinedProperty>& properties) override;

  // --- Connection ----------------------------------------------------------------------------
  TZDatabase* Database() const { return database_; }
  // Closes the dataset and joins the new database's list; a missing transaction, or one of
  // another database, becomes the new database's first one (none when it has none).
  void SetDatabase(TZDatabase* value);
  TZTransact* Transaction() const { return transaction_; }
  // Closes the dataset; a transaction of another database brings that database along.
  void SetTransaction(TZTransact* value);

  // --- Statement -----------------------------------------------------------------------------
  const TSqlLines& Sql() const { return sql_analysis_->Sql(); }
  // A text that differs from the current one closes the dataset and replaces the lines; an
  // equal text changes nothing.
  void SetSql(const TSqlLines& lines);
  void SetSqlText(std::u16string_view text);
  std::u16string SqlText() const { return sql_analysis_->Sql().Text(); }
  TParams& Params() { return params_; }
  // Takes the values of the parameters of the same names.
  void SetParams(const TParams& value) { params_.AssignValues(value); }
  TParams& Macros() { return macros_; }
  void SetMacros(const TParams& value) { macros_.AssignValues(value); }
  bool ParamCheck() const { return param_check_; }
  void SetParamCheck(bool value) { param_check_ = value; }
  bool MacroCheck() const { return macro_check_; }
  void SetMacroCheck(bool value) { macro_check_ = value; }
  char16_t MacroChar() const { return macro_char_; }
  void SetMacroChar(char16_t value) { macro_char_ = value; }
  bool RequestLive() const { return request_live_; }
  void SetRequestLive(bool value) { request_live_ = value; }
  TZDatasetOptions Options() const { return options_; }
  void SetOptions(TZDatasetOptions value);
  TZUpdateRecordTypes ShowRecordTypes() const { return rows_->ShowRecordTypes(); }
  // Shows those record types, keeping the current row when it is still shown.
  void SetShowRecordTypes(TZUpdateRecordTypes value);
  std::int32_t Version() const { return kDatasetVersion; }
  TIndexDefs& IndexDefs() { return index_defs_; }
  void SetIndexDefs(const TIndexDefs& value) { index_defs_.Assign(value); }
  const TStringList& SortFields() const { return sort_fields_; }

  // Runs the statement without a result (pairing database and transaction first); the rows
  // affected go to RowsAffected. "Transaction component not defined" without a transaction.
  void ExecSql();
  std::int64_t RowsAffected() const { return rows_affected_; }

  // --- Reading -------------------------------------------------------------------------------
  // True when OnProgress cancelled the copying of rows since the last open or refresh: the
  // dataset holds only the rows copied until then (RecordCount counts those).
  bool FetchCancelled() const { return fetch_cancelled_; }
  // The visible position of the current row in Rows(); -1 before the first row.
  std::int64_t CurrentRow() const { return current_row_; }
  // Not Filtered.
  bool IsSequenced() const { return !Filtered(); }
  TUpdateStatus UpdateStatus();
  // A stream over a BLOB or memo field's value in the current row; nullptr for a field the
  // dataset does not describe. Without a current row the stream is empty. A value kept on the
  // server (BLOB kind 1) gets a TZBlobStream over the statement's blob object, or no stream
  // when the statement hands out none (MySQL); also during a resync, so that a calculated
  // field's handler reads the real value then too.
  std::unique_ptr<TZMemoStream> CreateBlobStream(TField& field, TBlobStreamMode mode);
  // True while Resync, or the handlers of a layout change, run (also when they raise).
  bool InResync() const { return in_resync_; }
  void Resync() override;
  void DataEvent(TDataEvent event, std::intptr_t info = 0) override;

  bool BookmarkValid(const TBookmark& bookmark) override;
  int CompareBookmarks(const TBookmark& a, const TBookmark& b) override;

  // --- Editing -------------------------------------------------------------------------------
  bool CachedUpdates() const { return cached_updates_; }
  void SetCachedUpdates(bool value) { cached_updates_ = value; }
  // Sends every cached change (see OnUpdateRecord, OnApplyUpdateError, UpdateObject); each one
  // sent is marked at once, so a failure leaves the rest cached for another attempt.
  virtual void ApplyUpdates();
  // Forgets the cached changes: deleted rows go, the others count as unmodified.
  void CommitUpdates();
  // ApplyUpdates, then CommitUpdates (run after every post and delete without CachedUpdates).
  void ApplyAndCommit();
  bool ApplyingUpdates() const { return applying_updates_; }
  // The statements written by the user that replace the generated ones; none by default.
  TZSqlUpdate* UpdateObject() const { return update_object_; }
  void SetUpdateObject(TZSqlUpdate* value);
  // A field's value in the row before its pending change (the row as read when it has none),
  // and in the row as it is now: the row at CurrentRow. Null without a row.
  TVariant OldFieldValue(const TDataSetField& field);
  TVariant NewFieldValue(const TDataSetField& field);

  // (DataSet, UpdateKind, var UpdateAction)
  std::function<void(TDataSet* dataset, TUpdateKind kind, TUpdateAction& action)> OnUpdateRecord;
  // (DataSet, E, var Action)
  TDataSetErrorEvent OnApplyUpdateError;

  // --- Generated statements ------------------------------------------------------------------
  // The key columns of a table of the result: the columns of its primary key when the result
  // shows all of them, else of a unique index shown whole, else every column of the table the
  // result shows (for database kinds above 1 without BLOB and memo columns). Positions in
  // Rows().Fields().
  std::vector<std::int32_t> FindKeyFields(std::u16string_view table) const;
  // " WHERE " and the row's key condition for the table; empty without key columns.
  std::u16string KeyWhereClause(std::u16string_view table, const TSqlRecord* row);
  // The literal of a parameter or macro value.
  std::u16string VariantToSql(const TVariant& value, TFieldType type) const;
  std::u16string ParamToSql(const TVariant& value) const { return VariantToSql(value, ftUnknown); }
  // A text escaped for a string literal of the session (quotes never left open).
  std::u16string EscapeText(std::u16string_view text) const;

  // --- Filters, sorting, searching -----------------------------------------------------------
  bool Locate(std::u16string_view key_fields, const std::vector<TVariant>& key_values,
              TLocateOptions options) override;
  using TDataSet::Locate;
  std::vector<TVariant> Lookup(std::u16string_view key_fields,
                               const std::vector<TVariant>& key_values,
                               std::u16string_view result_fields) override;
  std::u16string IndexName() const;
  void SetIndexName(std::u16string_view value);
  std::u16string IndexFieldNames() const;
  void SetIndexFieldNames(std::u16string_view value);
  // Lines field, field=ASC or field=DESC (a field may be its 1-based number).
  void SetSortFields(const TStringList& value);
  void SortAscending(std::u16string_view fields);
  void SortDescending(std::u16string_view fields);
  void ClearSort();
  // The key of the current row: field names joined with "," and one value per field; empty
  // without a current row.
  void CurrentRowKey(std::vector<TVariant>& values, std::u16string& field_names);

  // --- Master and parameter source -----------------------------------------------------------
  TDataSource* MasterSource() const;
  // EDatabaseError "Cyclic link in Dataset" when the source leads back to this dataset.
  void SetMasterSource(TDataSource* value);
  const std::u16string& LinkFields() const { return link_fields_; }
  void SetLinkFields(std::u16string_view value);
  TZLinkOptions LinkOptions() const { return link_options_; }
  void SetLinkOptions(TZLinkOptions value) { link_options_ = value; }
  // The source of parameter values (a parameter takes the value of the field of its name).
  TDataSource* DataSource() const;
  void SetDataSource(TDataSource* value);
  TDataSource* GetDataSource() const override;

  TSqlBuffer& Rows() const { return *rows_; }
  TSqlBuffer& ChangeCache() const { return *change_cache_; }
  TSqlParser& SqlAnalysis() const { return *sql_analysis_; }
  TDirQuery* Statement() const { return statement_.get(); }
  std::uint8_t DatabaseKind() const { return database_kind_; }

  TZProgressEvent OnProgress;

  // --- TZDatasetLink -------------------------------------------------------------------------
  void CloseDataset() override;
  void DatabaseRemoved() override;
  bool OpenPending() const override;
  void OpenDataset() override;

 protected:
  // --- Dataset framework ---------------------------------------------------------------------
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override;
  void InternalInitFieldDefs() override;
  void InternalFirst() override { current_row_ = -1; }
  void InternalLast() override;
  TGetResult GetRecord(TGetMode mode, bool do_check) override;
  void InternalRefresh() override;
  std::int64_t GetRecordCount() override;
  std::int64_t GetRecNo() override;
  void InternalSetRecNo(std::int64_t value) override;
  TBookmark GetBookmarkData() override;
  void InternalGotoBookmark(const TBookmark& bookmark) override;
  TVariant GetFieldValue(const TDataSetField& field) override;
  void SetFieldValue(TDataSetField& field, const TVariant& value) override;
  std::unique_ptr<TDataSetField> CreateField(const TFieldDef& def) override;
  void SetFilteredValue(bool value) override;
  // New options filter the rows again when the Filter expression works in memory.
  void SetFilterOptionsValue(TFilterOptions value) override;
  void SetFilterText(const std::u16string& text) override;
  bool FindRecord(bool restart, bool go_forward) override;
  // RequestLive and the updatability check made on open.
  bool GetCanModify() override { return request_live_ && updatable_; }
  void InternalEdit() override;
  void InternalInsert() override;
  void InternalPost() override;
  void InternalCancel() override;
  void InternalDelete() override;
  void Loaded() override;
  void Notification(TComponent* component, TOperation operation) override;
  // An order chosen while the dataset was closed applies from the first row on.
  void DoAfterOpen() override;

  // --- Added operations ----------------------------------------------------------------------
  // "Database component not defined", "Transaction component not defined"; connects the
  // transaction; "Error while activate transaction" when it stays inactive.
  virtual void PrepareConnection();
  // Copies the next row of the statement's result that Rows shows.
  virtual void FetchRow() = 0;
  // The type and size of a result column without a usable table description.
  virtual void ResultColumnType(int column, TFieldType& type, int& size);
  // The size and type rules for a field definition (description may be null).
  virtual void AdjustFieldDef(const TSqlFieldDescription* description, TFieldType& type, int& size);
  // The text to store for a fetched value (8-bit, as the statement holds it).
  virtual std::string ConvertFetchedValue(std::string_view text, int column) {
    (void)column;
    return std::string(text);
  }
  // The table catalogue: columns and indexes of a table of the FROM list.
  virtual void ReadTableFields(std::u16string_view table, std::u16string_view quoted_table,
                               TSqlFields& fields) = 0;
  virtual void ReadTableIndices(std::u16string_view table, std::u16string_view quoted_table,
                                TSqlFields& fields, TSqlIndices& indices) = 0;
  virtual bool TableHasRowId(std::u16string_view table) {
    (void)table;
    return true;
  }
  // Base: the name as it is.
  virtual std::u16string QuoteName(std::u16string_view name) const { return std::u16string(name); }
  virtual bool NoBackslashEscapes() const;
  // Where a result column comes from: false when the statement cannot tell.
  virtual bool GetColumnOrigin(int column, std::u16string& table_alias, std::u16string& column_name,
                               std::u16string& table) {
    (void)column;
    table_alias.clear();
    column_name.clear();
    table.clear();
    return false;
  }

  // Copies rows until the statement is at its end: always with force, else only with
  // doQueryAllRecords.
  void FetchRows(bool force);
  // Copies one more row.
  void FetchMore();
  // Runs the statement again with its current text and starts over with its rows.
  void ReopenStatement();
  // The OnProgress report; the answer is ignored.
  void Progress(TZProgressStage stage, std::int64_t position);
  // Whether the statement has no further row.
  bool StatementAtEnd() const;
  void SetStatement(std::unique_ptr<TDirQuery> statement);
  void SetDatabaseKind(std::uint8_t kind) { database_kind_ = kind; }
  void SetFetchCancelled() { fetch_cancelled_ = true; }
  // The row the state selects for field access; nullptr when there is none.
  TSqlRecord* ActiveRecord();
  // The description bound to a field; EDatabaseError "Fatal internal error" when none.
  const TSqlFieldDescription& DescriptionOf(const TField& field) const;
  const TSqlFieldDescription& DescriptionOf(const TDataSetField& field) const;
  // OnFilterRecord (while Filtered) and the in-memory Filter expression; positions outside
  // Rows() never pass.
  virtual bool RowPassesFilter(std::int64_t position);

  // --- Editing -------------------------------------------------------------------------------
  // The edit buffer of dsEdit and dsInsert.
  TSqlRecord* EditRecord() { return edit_record_.get(); }
  // A new row in the record: every column null, defaults, the master's link values.
  void InternalInitRecord(TSqlRecord* record);
  virtual void InitNewRow(TSqlRecord* record) { (void)record; }
  // Whether a column's default value may fill a new row.
  virtual bool IsDefaultUsable(const TSqlFieldDescription& description) {
    (void)description;
    return true;
  }
  // The value of an expression for a new row: literals as they are, anything else through
  // the server; empty on any error.
  std::u16string EvaluateValue(std::u16string_view text);
  void PostEdit();
  void InternalAddRecord(TSqlRecord* buffer, bool append);
  // After a change of the row was sent (cached: the row as it was, with the change's kind).
  virtual void AfterRowApplied(TSqlRecord* cached, TSqlRecord* current);
  // Reads the row back from the server; whether any value changed.
  bool RefreshRow(TSqlRecord* row);
  // EDatabaseError "Record or field constraint failed  : %s" for a constraint that is not True.
  void CheckConstraints();

  // --- Generated statements ------------------------------------------------------------------
  // The quoted column name, "=" and the value's literal.
  virtual std::u16string KeyCondition(const TSqlFieldDescription& description,
                                      const TSqlRecord* row);
  // Builds and sends the statement of one cached change.
  virtual void ApplyRowChange(TSqlRecord* cached, TSqlRecord* current);
  // An UPDATE or DELETE that changes no row is an error.
  virtual bool RequiresAffectedRow() const { return true; }
  // The literal of a buffered value's text (ReadFieldText) for a column.
  virtual std::u16string ValueToSql(std::u16string_view value_text,
                                    const TSqlFieldDescription& description) const;
  virtual std::u16string RowIdToText() const { return u"0"; }

  // --- Filters and sorting -------------------------------------------------------------------
  // Takes the prepared text when it changed and runs the statement again.
  void RebuildSqlText();
  void SelectIndex(std::u16string_view text, bool by_field_names);
  void SortRows(std::u16string_view fields, std::uint8_t direction);
  // The visible position of the first row whose key fields hold the values; -1 when none.
  std::int64_t FindRow(std::u16string_view key_fields, const std::vector<TVariant>& key_values,
                       TLocateOptions options);
  void RowKeyValues(const TSqlRecord* row, std::vector<TVariant>& values,
                    std::u16string& field_names);

  // The statement lines as a string list for the storage engines: filled from Sql when asked
  // for; a change made to it replaces Sql.
  TStringList& SqlStrings();

  // --- Master and parameter source -----------------------------------------------------------
  void ParseLinkFields();
  // A field position of the dataset by name (its alias) or number; -1 when none.
  static std::int32_t MasterColumnIndex(TZDataset& dataset, std::u16string_view name);
  void CaptureMasterValues();
  bool MasterChangeApplies(TDataSet& master);
  void MasterChanged();
  void MasterDisabled();
  void ApplyMasterLink();
  void CascadeToDetails();
  void CopyParamValues();
  void ParamSourceChanged();
  // Before the statement runs on open: the master link's condition or the parameter values.
  void PrepareLinksForOpen();
  TMasterDataLink& MasterLink() const { return *master_link_; }
  std::int32_t MasterRowState() const { return master_row_state_; }

 private:
  class ParserHost;
  class BufferOwner;
  class BlobSite;

  void SqlStringsChanged();
  void PairDatabaseAndTransaction();
  void AttachDatabase(TZDatabase* value);
  void DetachDatabase();
  void BindStatement();
  bool DescribesTables() const;
  bool CheckUpdatable() const;
  void ClearDefinitions();
  // The key values of the current row (primary or unique index of the first table).
  std::vector<const TSqlFieldDescription*> KeyDescriptions() const;

  std::unique_ptr<ParserHost> parser_host_;
  std::unique_ptr<BufferOwner> buffer_owner_;
  std::unique_ptr<BlobSite> blob_site_;
  std::unique_ptr<TSqlParser> sql_analysis_;
  std::unique_ptr<TSqlBuffer> rows_;
  std::unique_ptr<TSqlBuffer> change_cache_;
  std::unique_ptr<TDirQuery> statement_;
  std::unique_ptr<TSqlRecord> edit_record_;
  TZParser filter_evaluator_;
  TZParser constraint_evaluator_;
  std::unique_ptr<TMasterDataLink> master_link_;
  std::unique_ptr<TZQueryDataLink> param_link_;
  TParams params_;
  TParams macros_;
  TIndexDefs index_defs_;
  TStringList sort_fields_;
  TStringList sql_strings_;
  bool sql_strings_syncing_ = false;
  TZDatabase* database_ = nullptr;     // not owned
  TZTransact* transaction_ = nullptr;  // not owned
  std::uint8_t database_kind_ = dkNone;
  std::int64_t current_row_ = -1;
  std::int64_t rows_affected_ = 0;
  bool updatable_ = false;
  bool loading_ = false;
  bool fetch_cancelled_ = false;
  bool memory_filter_active_ = false;
  bool open_pending_ = false;
  TZDatasetOptions options_ = kDefaultDatasetOptions;
  bool param_check_ = true;
  bool macro_check_ = true;
  char16_t macro_char_ = u'%';
  bool request_live_ = false;
  // Editing.
  bool cached_updates_ = false;
  bool applying_updates_ = false;
  bool in_resync_ = false;
  TZSqlUpdate* update_object_ = nullptr;  // not owned
  // Sorting: the last IndexName or IndexFieldNames text, and which of the two it was.
  std::u16string sort_text_;
  bool sort_by_index_name_ = false;
  // Master link.
  std::u16string link_fields_;
  TZLinkOptions link_options_{loAlwaysResync};
  std::vector<std::int32_t> master_field_indexes_;
  std::vector<std::u16string> detail_field_names_;
  std::int32_t master_row_state_ = -1;
  bool master_edit_seen_ = false;

  friend class TZQueryDataLink;
};

}  // namespace dv
