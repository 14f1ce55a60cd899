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
// Editing, posting, cached updates, filters, sorting, Locate and master-detail links are not
// part of this class yet: a dataset is read only (CanModify is RequestLive and the updatability
// check), the in-memory filter passes every row.
//
// A dataset belongs to one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dataaccess/blob_stream.h"
#include "dataaccess/database_components.h"
#include "dataaccess/direct_access.h"
#include "dataaccess/row_buffer.h"
#include "dataaccess/sql_parser.h"
#include "platform/dataset.h"
#include "platform/index_defs.h"
#include "platform/params.h"
#include "platform/string_list.h"

namespace dv {

// Error texts of the dataset.
inline constexpr const char* kEmptyQuery = "Empty Query";
inline constexpr const char* kErrorActivateTransaction = "Error while activate transaction";
inline constexpr const char* kNoMoreRecords = "No more records";
inline constexpr const char* kBookmarkNotFound = "Bookmark not found";
inline constexpr const char* kFatalInternalError = "Fatal internal error";
inline constexpr const char* kErrorInDetailQuery = "Error in detail query";

// The version the datasets publish.
inline constexpr std::int32_t kDatasetVersion = 50300;

// The default options: doHourGlass, doAutoFillDefs, doUseRowId (138).
inline constexpr TZDatasetOptions kDefaultDatasetOptions{doHourGlass, doAutoFillDefs, doUseRowId};

const TEnumInfo& DatasetOptionInfo();
const TEnumInfo& RecordTypeInfo();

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

class TZDataset : public TDataSet, public TZDatasetLink {
 public:
  explicit TZDataset(TComponent* owner = nullptr);
  ~TZDataset() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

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
  // RequestLive and the updatability check made on open.
  bool CanModify() const { return request_live_ && updatable_; }
  // Not Filtered.
  bool IsSequenced() const { return !Filtered(); }
  TUpdateStatus UpdateStatus();
  // A stream over a BLOB or memo field's value in the current row; nullptr for a field the
  // dataset does not describe. Without a current row the stream is empty.
  std::unique_ptr<TZMemoStream> CreateBlobStream(TField& field, TBlobStreamMode mode);

  bool BookmarkValid(const TBookmark& bookmark) override;
  int CompareBookmarks(const TBookmark& a, const TBookmark& b) override;

  TSqlBuffer& Rows() const { return *rows_; }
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
  void Loaded() override;
  void Notification(TComponent* component, TOperation operation) override;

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
  // Passes every row for now (the in-memory filter comes with filtering).
  virtual bool RowPassesFilter(std::int64_t position) {
    return position >= 0 && position < rows_->Count();
  }

 private:
  class ParserHost;
  class BufferOwner;
  class BlobSite;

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
  TParams params_;
  TParams macros_;
  TIndexDefs index_defs_;
  TStringList sort_fields_;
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
};

}  // namespace dv
