/*
 * Joins a SQL parser, a server statement and an in-memory row buffer to the TDataSet framework.
 * Opening pairs the database with a transaction, runs the prepared text, builds the field
 * definitions from table descriptions or result metadata, lays out the buffer and then fetches,
 * wholly or as navigation asks. The cursor is current_row_, a zero-based index into rows_, with -1
 * before the first row and the row count after the last. Field reads, field writes and blob
 * streams pick their record through ActiveRecord, which depends on the dataset state. The change
 * cache shares the main buffer's layout, so it is laid out after that buffer and cleared or
 * destroyed before it.
 */
#include "dataaccess/datasets/sql_dataset.h"

#include <algorithm>
#include <limits>

#include "dataaccess/datasets/update_sql.h"
#include "dataaccess/sql/sql_text_utils.h"
#include "platform/exceptions.h"
#include "platform/text_conv.h"
#include "platform/update_guard.h"

namespace dv {
namespace {

// Counts control characters, tabs and line breaks as blank along with the space. Empty text is
// blank too, because all_of holds for an empty range.
bool IsBlankText(std::u16string_view text) {
  return std::all_of(text.begin(), text.end(), [](char16_t c) { return c <= u' '; });
}

// A bookmark is the record id, four bytes little-endian.
TBookmark BookmarkOfId(std::int32_t id) {
  // Shifting the unsigned form keeps negative ids well defined. Id 258, which is 0x0102, gives the
  // bytes 02 01 00 00.
  const auto u = static_cast<std::uint32_t>(id);
  TBookmark bookmark(4, '\0');
  for (int i = 0; i < 4; ++i)
    bookmark[static_cast<std::size_t>(i)] = static_cast<char>(u >> (8 * i));
  return bookmark;
}

// A bookmark of another length, such as the empty one GetBookmarkData gives without a current row,
// returns false and leaves id unchanged.
bool IdOfBookmark(const TBookmark& bookmark, std::int32_t& id) {
  if (bookmark.size() != 4) return false;
  std::uint32_t u = 0;
  // Each byte passes through unsigned char first: where char is signed, 0xFF would otherwise widen
  // to 0xFFFFFFFF and spoil the higher bytes.
  for (int i = 0; i < 4; ++i)
    u |= static_cast<std::uint32_t>(
             static_cast<unsigned char>(bookmark[static_cast<std::size_t>(i)]))
         << (8 * i);
  id = static_cast<std::int32_t>(u);
  return true;
}

// The last part of a qualified table name ("db.t" gives "t").
std::u16string_view LastNamePart(std::u16string_view name) {
  // The result is a view into name, so the caller must keep that text alive while using it. A name
  // without a dot comes back whole.
  const std::size_t dot = name.rfind(u'.');
  return dot == std::u16string_view::npos ? name : name.substr(dot + 1);
}

}  // namespace

// ---- Enumerations -----------------------------------------------------------------------------

const TEnumInfo& DatasetOptionInfo() {
  // Built on the first call and kept until the program ends, so the pointer that StaticClassInfo
  // hands to the set properties stays valid. The two functions below work the same way.
  static const TEnumInfo info{
      "TZDatasetOption",
      {"doParamsAsIs", "doHourGlass", "doQueryAllRecords", "doAutoFillDefs", "doCalcDefault",
       "doQuickOpen", "doEnableAutoInc", "doUseRowId", "doCursorFetch", "doSqlFilter",
       "doRefreshAfterPost", "doRefreshBeforeEdit", "doInsertExcludeNullIfNeed",
       "doReadOnlyPartialQuery", "doSqlSort"},
      0};
  return info;
}

const TEnumInfo& LinkOptionInfo() {
  static const TEnumInfo info{
      "TZLinkOption", {"loLinkRequery", "loCascadeUpdate", "loCascadeDelete", "loAlwaysResync"}, 0};
  return info;
}

const TEnumInfo& RecordTypeInfo() {
  static const TEnumInfo info{
      "TZRecordType", {"ztModified", "ztInserted", "ztDeleted", "ztUnmodified"}, 0};
  return info;
}

// ---- Field classes ----------------------------------------------------------------------------

Currency TZBCDField::AsCurrency() const {
  // A null field reads as a default Currency instead of failing. Other values are converted from
  // the field's text, so text that does not parse raises an error quoting it.
  if (IsNull()) return Currency{};
  Currency value;
  if (!TryStrToCurr(AsString(), value))
    throw EConvertError("'" + AsString() + "' is not a valid currency value");
  return value;
}

// ---- Adapters ---------------------------------------------------------------------------------

class TZDataset::ParserHost : public ISqlParserHost {
 public:
  // Keeps a reference and no copies: each answer is read from the dataset at the time of the call,
  // so the parser sees changed options, filters or sort lines at once. Params and Macros hand out
  // the dataset's own collections, which the parser can therefore change.
  explicit ParserHost(TZDataset& dataset) : dataset_(dataset) {}

  std::uint8_t DatabaseKind() const override { return dataset_.database_kind_; }
  TZDatasetOptions Options() const override { return dataset_.options_; }
  TParams& Params() override { return dataset_.params_; }
  TParams& Macros() override { return dataset_.macros_; }
  bool ParamCheck() const override { return dataset_.param_check_; }
  bool MacroCheck() const override { return dataset_.macro_check_; }
  char16_t MacroChar() const override { return dataset_.macro_char_; }
  bool Filtered() const override { return dataset_.Filtered(); }
  std::u16string FilterText() const override { return dataset_.Filter(); }
  const TStringList& SortFields() const override { return dataset_.sort_fields_; }
  // Read-only is simply the opposite of request_live_, the same flag that DescribesTables tests.
  bool IsReadOnlyRequest() const override { return !dataset_.request_live_; }
  bool TableHasRowId(std::u16string_view table) override { return dataset_.TableHasRowId(table); }
  void ReadTableFields(std::u16string_view table, std::u16string_view quoted_table,
                       TSqlFields& fields) override {
    dataset_.ReadTableFields(table, quoted_table, fields);
  }
  void ReadTableIndices(std::u16string_view table, std::u16string_view quoted_table,
                        TSqlFields& fields, TSqlIndices& indices) override {
    dataset_.ReadTableIndices(table, quoted_table, fields, indices);
  }
  std::u16string QuoteName(std::u16string_view name) const override {
    return dataset_.QuoteName(name);
  }
  bool NoBackslashEscapes() const override { return dataset_.NoBackslashEscapes(); }
  void CloseDataset() override { dataset_.Close(); }
  void ClearDefinitions() override { dataset_.ClearDefinitions(); }

 private:
  TZDataset& dataset_;
};

// Tells the row buffer which fields need storage and forwards its progress reports to the
// dataset's OnProgress handler. Without a handler, cancel keeps the value the caller gave it.
class TZDataset::BufferOwner : public TZRowBufferOwner {
 public:
  explicit BufferOwner(TZDataset& dataset) : dataset_(dataset) {}

  TZDatabaseKind DatabaseKind() const override {
    return static_cast<TZDatabaseKind>(dataset_.database_kind_);
  }
  // The data fields: calculated ones keep their values in the dataset framework.
  std::vector<TField*> BufferFields() const override {
    std::vector<TField*> fields;
    // Fields are collected in dataset order. DescriptionOf counts on this when it first tries the
    // description at the field's own index.
    for (int i = 0; i < dataset_.FieldCount(); ++i)
      if (dataset_.Fields(i)->FieldKind() == fkData) fields.push_back(dataset_.Fields(i));
    return fields;
  }
  void BufferProgress(TZProgressStage stage, TZProgressProc proc, std::int32_t position,
                      std::int32_t max, bool& cancel) override {
    if (dataset_.OnProgress) dataset_.OnProgress(&dataset_, stage, proc, position, max, cancel);
  }

 private:
  TZDataset& dataset_;
};

// Lets blob streams work on the same record as field reads, because ActiveRowBuffer goes through
// ActiveRecord: during an edit or insert that is the edit buffer, otherwise the row the state
// calls for.
class TZDataset::BlobSite : public TZBlobStreamSite {
 public:
  explicit BlobSite(TZDataset& dataset) : dataset_(dataset) {}

  TSqlBuffer& BlobRows() override { return *dataset_.rows_; }
  TSqlRecord* ActiveRowBuffer() override { return dataset_.ActiveRecord(); }
  bool IsEditing() const override {
    return dataset_.State() == dsEdit || dataset_.State() == dsInsert;
  }
  bool IsFieldModified(const TField& field) const override {
    const auto* data_field = dynamic_cast<const TDataSetField*>(&field);
    return data_field != nullptr && data_field->Modified();
  }
  // A BLOB written through a stream modifies the edit buffer as a field write does, and marks
  // the field itself.
  void MarkFieldModified(TField& field) override {
    if (auto* data_field = dynamic_cast<TDataSetField*>(&field)) data_field->SetModified(true);
    dataset_.SetModified(true);
  }
  void SignalFieldChange(TField& field) override {
    // The field's address travels in the integer argument of the event, so the receiver has to
    // cast it back to a pointer.
    dataset_.DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(&field));
  }
  TSqlBuffer* BlobCache() override { return dataset_.change_cache_.get(); }
  std::int64_t BlobRecNo() override { return dataset_.RecNo(); }

 private:
  TZDataset& dataset_;
};

// ---- TZDataset --------------------------------------------------------------------------------

TZDataset::TZDataset(TComponent* owner)
    : TDataSet(owner),
      parser_host_(std::make_unique<ParserHost>(*this)),
      buffer_owner_(std::make_unique<BufferOwner>(*this)),
      blob_site_(std::make_unique<BlobSite>(*this)),
      sql_analysis_(std::make_unique<TSqlParser>(*parser_host_)),
      rows_(std::make_unique<TSqlBuffer>(buffer_owner_.get())),
      change_cache_(TSqlBuffer::CreateShared(*rows_)),
      statement_(std::make_unique<TDirQuery>()),
      master_link_(std::make_unique<TMasterDataLink>(this)),
      param_link_(std::make_unique<TZQueryDataLink>(*this)) {
  // These callbacks capture this, so they must not outlive the dataset; the destructor clears both
  // link handlers before it takes anything apart.
  master_link_->OnMasterChange = [this] { MasterChanged(); };
  master_link_->OnMasterDisable = [this] { MasterDisabled(); };
  sql_strings_.OnChange = [this](TStringList&) { SqlStringsChanged(); };
}

TZDataset::~TZDataset() {
  // Cleared before the close below, so that no progress handler is called with a half-destroyed
  // dataset.
  OnProgress = nullptr;
  // The links go first: nothing may call back into a dataset being destroyed.
  master_link_->OnMasterChange = nullptr;
  master_link_->OnMasterDisable = nullptr;
  master_link_->SetDataSource(nullptr);
  param_link_->SetDataSource(nullptr);
  SetUpdateObject(nullptr);
  // An exception leaving a destructor would end the program, so an error while closing is dropped
  // and the teardown goes on.
  try {
    CloseCursorQuietly();
  } catch (...) {
  }
  if (transaction_) RemoveFreeNotification(transaction_);
  if (database_) {
    TZDatabase* database = database_;
    // The member is nulled before RemoveDataset is called, so anything that looks at the dataset
    // during that call finds it already detached. DetachDatabase keeps the same order.
    database_ = nullptr;
    database->RemoveDataset(this);
  }
  // The cache borrows the main buffer's lists: it goes first.
  change_cache_.reset();
  rows_.reset();
}

const TClassInfo& TZDataset::StaticClassInfo() {
  static const TClassInfo info =
      TClassInfoBuilder<TZDataset>("TZDataset", &TDataSet::StaticClassInfo())
          // The components it works with are stored by their names (references), never with
          // their own settings: a stored dataset holds no password and connects nothing.
          .Reference<TZDatabase>(
              "Database", [](TZDataset& d) { return d.Database(); },
              [](TZDataset& d, TZDatabase* v) { d.SetDatabase(v); }, "TZDatabase")
          .Reference<TZTransact>(
              "Transaction", [](TZDataset& d) { return d.Transaction(); },
              [](TZDataset& d, TZTransact* v) { d.SetTransaction(v); }, "TZTransact")
          .Reference<TZSqlUpdate>(
              "UpdateObject", [](TZDataset& d) { return d.UpdateObject(); },
              [](TZDataset& d, TZSqlUpdate* v) { d.SetUpdateObject(v); }, "TZSqlUpdate")
          .OrdinalAccessor(
              "Version", TTypeKind::tkInteger, "Integer", nullptr,
              [](TZDataset& d) { return static_cast<std::int64_t>(d.Version()); },
              [](TZDataset&, std::int64_t) {})
          .OrdinalAccessor(
              "CachedUpdates", TTypeKind::tkEnumeration, "Boolean", &BooleanTypeInfo(),
              [](TZDataset& d) { return static_cast<std::int64_t>(d.CachedUpdates()); },
              [](TZDataset& d, std::int64_t v) { d.SetCachedUpdates(v != 0); })
          .OrdinalAccessor(
              "ShowRecordTypes", TTypeKind::tkSet, "Set of TZRecordType", &RecordTypeInfo(),
              [](TZDataset& d) {
                // One bit per record type, at the enumerator's ordinal: with ordinals 0 and 2 in
                // the set the mask is 1 + 4 = 5. The setter reads the bits back over the same
                // range and ignores others.
                std::int64_t mask = 0;
                for (int t = ztModified; t <= ztUnmodified; ++t)
                  if (d.ShowRecordTypes().Contains(static_cast<TZRecordType>(t))) mask |= 1 << t;
                return mask;
              },
              [](TZDataset& d, std::int64_t mask) {
                TZUpdateRecordTypes types;
                for (int t = ztModified; t <= ztUnmodified; ++t)
                  if (mask & (1 << t)) types.Include(static_cast<TZRecordType>(t));
                d.SetShowRecordTypes(types);
              })
          .OrdinalAccessor(
              "Options", TTypeKind::tkSet, "Set of TZDatasetOption", &DatasetOptionInfo(),
              [](TZDataset& d) { return static_cast<std::int64_t>(d.Options().Mask()); },
              [](TZDataset& d, std::int64_t mask) {
                // The mask is cut to 16 bits, which holds the fifteen names of DatasetOptionInfo.
                // LinkOptions below is cut to eight bits for its four names.
                d.SetOptions(TZDatasetOptions::FromMask(static_cast<std::uint16_t>(mask)));
              })
          .WideStringAccessor(
              "LinkFields", [](TZDataset& d) { return d.LinkFields(); },
              [](TZDataset& d, const std::u16string& v) { d.SetLinkFields(v); })
          .OrdinalAccessor(
              "LinkOptions", TTypeKind::tkSet, "Set of TZLinkOption", &LinkOptionInfo(),
              [](TZDataset& d) { return static_cast<std::int64_t>(d.LinkOptions().Mask()); },
              [](TZDataset& d, std::int64_t mask) {
                d.SetLinkOptions(TZLinkOptions::FromMask(static_cast<std::uint8_t>(mask)));
              })
          .Reference<TDataSource>(
              "MasterSource", [](TZDataset& d) { return d.MasterSource(); },
              [](TZDataset& d, TDataSource* v) { d.SetMasterSource(v); }, "TDataSource")
          .ObjectAccessor(
              "FieldDefs", [](TZDataset& d) -> TObject* { return &d.FieldDefs(); }, "TFieldDefs")
          .ObjectAccessor(
              "Constraints", [](TZDataset& d) -> TObject* { return &d.Constraints(); },
              "TCheckConstraints")
          .ObjectAccessor(
              "IndexDefs", [](TZDataset& d) -> TObject* { return &d.index_defs_; }, "TIndexDefs")
          .WideStringAccessor(
              "IndexName", [](TZDataset& d) { return d.IndexName(); },
              [](TZDataset& d, const std::u16string& v) { d.SetIndexName(v); })
          .WideStringAccessor(
              "IndexFieldNames", [](TZDataset& d) { return d.IndexFieldNames(); },
              [](TZDataset& d, const std::u16string& v) {
                // Of the two, the one not in effect is stored empty: an empty IndexFieldNames
                // read after an IndexName leaves that index in effect.
                if (v.empty() && !d.IndexName().empty()) return;
                d.SetIndexFieldNames(v);
              })
          .Event("OnApplyUpdateError", &TZDataset::OnApplyUpdateError, "TDataSetErrorEvent")
          .Event("OnUpdateRecord", &TZDataset::OnUpdateRecord, "TUpdateRecordEvent")
          .Event("OnProgress", &TZDataset::OnProgress, "TZProgressEvent")
          .ObjectAccessor(
              "SortFields", [](TZDataset& d) -> TObject* { return &d.sort_fields_; }, "TStrings")
          // The dataset framework's events.
          .Event<TDataSetNotifyEvent>("BeforeOpen", &TZDataset::BeforeOpen, "TDataSetNotifyEvent")
          .Event<TDataSetNotifyEvent>("AfterOpen", &TZDataset::AfterOpen, "TDataSetNotifyEvent")
          .Event<TDataSetNotifyEvent>("BeforeClose", &TZDataset::BeforeClose, "TDataSetNotifyEvent")
          .Event<TDataSetNotifyEvent>("AfterClose", &TZDataset::AfterClose, "TDataSetNotifyEvent")
          .Event<TDataSetNotifyEvent>("BeforeInsert", &TZDataset::BeforeInsert,
                                      "TDataSetNotifyEvent")
          .Event<TDataSetNotifyEvent>("AfterInsert", &TZDataset::AfterInsert, "TDataSetNotifyEvent")
          .Event<TDataSetNotifyEvent>("BeforeEdit", &TZDataset::BeforeEdit, "TDataSetNotifyEvent")
          .Event<TDataSetNotifyEvent>("AfterEdit", &TZDataset::AfterEdit, "TDataSetNotifyEvent")
          .Event<TDataSetNotifyEvent>("BeforePost", &TZDataset::BeforePost, "TDataSetNotifyEvent")
          .Event<TDataSetNotifyEvent>("AfterPost", &TZDataset::AfterPost, "TDataSetNotifyEvent")
          .Event<TDataSetNotifyEvent>("BeforeCancel", &TZDataset::BeforeCancel,
                                      "TDataSetNotifyEvent")
          .Event<TDataSetNotifyEvent>("AfterCancel", &TZDataset::AfterCancel, "TDataSetNotifyEvent")
          .Event<TDataSetNotifyEvent>("BeforeDelete", &TZDataset::BeforeDelete,
                                      "TDataSetNotifyEvent")
          .Event<TDataSetNotifyEvent>("AfterDelete", &TZDataset::AfterDelete, "TDataSetNotifyEvent")
          .Event<TDataSetNotifyEvent>("BeforeScroll", &TZDataset::BeforeScroll,
                                      "TDataSetNotifyEvent")
          .Event<TDataSetNotifyEvent>("AfterScroll", &TZDataset::AfterScroll, "TDataSetNotifyEvent")
          .Event<TDataSetNotifyEvent>("OnCalcFields", &TZDataset::OnCalcFields,
                                      "TDataSetNotifyEvent")
          .Event<TDataSetErrorEvent>("OnDeleteError", &TZDataset::OnDeleteError,
                                     "TDataSetErrorEvent")
          .Event<TDataSetErrorEvent>("OnEditError", &TZDataset::OnEditError, "TDataSetErrorEvent")
          .Event<TDataSetErrorEvent>("OnPostError", &TZDataset::OnPostError, "TDataSetErrorEvent")
          .Event<std::function<void(TDataSet*, bool&)>>(
              "OnFilterRecord", &TZDataset::OnFilterRecord, "TFilterRecordEvent")
          .Event<TDataSetNotifyEvent>("OnNewRecord", &TZDataset::OnNewRecord, "TDataSetNotifyEvent")
          .Build();
  return info;
}

void TZDataset::DefineProperties(std::vector<TDefinedProperty>& properties) {
  TDataSet::DefineProperties(properties);
  // The parameters, with their types (and values where variants are stored).
  properties.push_back(
      {"ParamData", [this] { return &params_; }, [this] { return params_.Count() > 0; }});
}

// Refills one shared list from the parser's text on each call, so a later call overwrites what an
// earlier reference shows. The flag keeps SqlStringsChanged from taking the refill for an edit;
// otherwise the Clear would set an empty statement and close the dataset.
TStringList& TZDataset::SqlStrings() {
  sql_strings_syncing_ = true;
  try {
    sql_strings_.Clear();
    for (const std::u16string& line : Sql().Lines()) sql_strings_.Add(Utf16ToUtf8(line));
  } catch (...) {
    // Must be reset on failure too, or later edits of the list would be ignored for good.
    sql_strings_syncing_ = false;
    throw;
  }
  sql_strings_syncing_ = false;
  return sql_strings_;
}

// Sends the whole list through SetSql after a change, converting it from UTF-8. If the text
// differs from the parser's, an open dataset is closed, even when only one line was added.
void TZDataset::SqlStringsChanged() {
  if (sql_strings_syncing_) return;
  std::vector<std::u16string> lines;
  for (int i = 0; i < sql_strings_.Count(); ++i) lines.push_back(Utf8ToUtf16(sql_strings_[i]));
  TSqlLines sql;
  sql.SetLines(std::move(lines));
  SetSql(sql);
}

// --- Connection ----------------------------------------------------------------------------

void TZDataset::BindStatement() {
  // The statement is given the sessions, not the components, so it does not notice when database_
  // or transaction_ is replaced. A method that changes either one has to call this afterwards, or
  // the statement stays on the old session.
  statement_->SetConnect(database_ ? database_->ConnectObject() : nullptr);
  statement_->SetTransact(transaction_ ? transaction_->Session() : nullptr);
}

void TZDataset::AttachDatabase(TZDatabase* value) {
  database_ = value;
  if (database_) database_->AddDataset(this);
}

void TZDataset::DetachDatabase() {
  if (!database_) return;
  TZDatabase* old = database_;
  database_ = nullptr;
  old->RemoveDataset(this);
}

void TZDataset::SetDatabase(TZDatabase* value) {
  if (value == database_) return;
  // The open cursor belongs to the old connection, so it is closed while database_ and
  // transaction_ still point there.
  if (Active()) Close();
  DetachDatabase();
  AttachDatabase(value);
  // While a stored dataset is loading, its references may still be set one after the other, so
  // none is derived from the other here. PairDatabaseAndTransaction fills the gaps when the
  // dataset opens.
  if (!loading_ && !Loading()) {
    if (value) {
      // A transaction that already belongs to the new database is kept. One from another database
      // gives way to the new database's first transaction, or to none if it has no transactions,
      // and the free notification moves along with it.
      if (!transaction_ || transaction_->Database() != value) {
        TZTransact* first = value->TransactionCount() > 0 ? value->Transactions(0) : nullptr;
        if (transaction_) RemoveFreeNotification(transaction_);
        transaction_ = first;
        if (transaction_) FreeNotification(transaction_);
      }
    } else if (transaction_ && transaction_->Database()) {
      // Removing the database also drops a transaction tied to a database. A transaction without
      // one stays, and can be given a database later.
      RemoveFreeNotification(transaction_);
      transaction_ = nullptr;
    }
  }
  BindStatement();
}

void TZDataset::SetTransaction(TZTransact* value) {
  if (value == transaction_) return;
  if (Active()) Close();
  if (transaction_) RemoveFreeNotification(transaction_);
  transaction_ = value;
  if (transaction_) FreeNotification(transaction_);
  // A transaction with a database of its own moves the dataset to that database. A null
  // transaction, or one without a database, leaves database_ as it is.
  if (value && value->Database() && value->Database() != database_ && !loading_ && !Loading()) {
    DetachDatabase();
    AttachDatabase(value->Database());
  }
  BindStatement();
}

// Fills only what is missing: a transaction without a database gets the dataset's, a dataset
// without a database takes the transaction's, and a dataset without a transaction takes the
// database's first. Where both are set and disagree, neither is replaced.
void TZDataset::PairDatabaseAndTransaction() {
  if (transaction_ && !transaction_->Database() && database_) transaction_->SetDatabase(database_);
  if (!database_ && transaction_ && transaction_->Database())
    AttachDatabase(transaction_->Database());
  if (database_ && !transaction_ && database_->TransactionCount() > 0) {
    transaction_ = database_->Transactions(0);
    FreeNotification(transaction_);
  }
  BindStatement();
}

void TZDataset::PrepareConnection() {
  if (!database_) throw EDatabaseError(kDatabaseNotDefined);
  if (!transaction_) throw EDatabaseError(kTransactionNotDefined);
  transaction_->Connect();
  if (!transaction_->Connected()) throw EDatabaseError(kErrorActivateTransaction);
  // Binding comes after Connect so that the statement receives the session as it stands once
  // connected.
  BindStatement();
}

bool TZDataset::NoBackslashEscapes() const {
  // The cast gives null for a missing transaction as well as for one of another server family, so
  // both answer false.
  const auto* mysql = dynamic_cast<const TZMySqlTransact*>(transaction_);
  return mysql != nullptr && mysql->NoBackslashEscapes();
}

void TZDataset::CloseDataset() {
  Close();
}

void TZDataset::DatabaseRemoved() {
  try {
    Close();
  } catch (...) {
    // Going away regardless.
  }
  // Unlike DetachDatabase, this makes no RemoveDataset call back to the database. BindStatement
  // then takes the database's session away from the statement.
  database_ = nullptr;
  BindStatement();
}

// True once an open that InternalOpen put off during loading can go ahead, that is when both
// components have been set and the dataset is still closed.
bool TZDataset::OpenPending() const {
  return database_ && transaction_ && open_pending_ && !Active();
}

void TZDataset::OpenDataset() {
  // Cleared before the attempt, so an open that fails is not left pending. InternalOpen sets the
  // flag again if it has to put the open off once more.
  open_pending_ = false;
  Open();
}

void TZDataset::Loaded() {
  // Covers just the base call, where a stored dataset may be opened. InternalOpen then postpones
  // instead of failing, and the setters do not choose a partner component. Both ways out reset the
  // flag.
  loading_ = true;
  try {
    TDataSet::Loaded();
  } catch (...) {
    loading_ = false;
    throw;
  }
  loading_ = false;
}

void TZDataset::Notification(TComponent* component, TOperation operation) {
  TDataSet::Notification(component, operation);
  // During the dataset's own destruction the destructor releases these references itself, so
  // notifications are ignored then.
  if (Destroying() || operation != TOperation::opRemove || component == nullptr) return;
  if (component == update_object_) update_object_ = nullptr;
  if (component == transaction_) {
    // The transaction's session is gone already: the statement lets go of it first.
    transaction_ = nullptr;
    statement_->SetTransact(nullptr);
    try {
      Close();
    } catch (...) {
    }
    request_live_ = false;
  }
}

// --- Statement -----------------------------------------------------------------------------

void TZDataset::SetSql(const TSqlLines& lines) {
  // Setting the same text again keeps an open dataset open. Otherwise Close has to come before the
  // parser gets the new text, since the open rows are laid out by the descriptions of the old one.
  if (lines.Text() == sql_analysis_->Sql().Text()) return;
  Close();
  sql_analysis_->SetSql(lines);
}

void TZDataset::SetSqlText(std::u16string_view text) {
  TSqlLines lines;
  lines.SetText(text);
  SetSql(lines);
}

void TZDataset::SetOptions(TZDatasetOptions value) {
  const bool sql_changed = value.Contains(doSqlFilter) != options_.Contains(doSqlFilter) ||
                           value.Contains(doSqlSort) != options_.Contains(doSqlSort);
  options_ = value;
  // Rows are filtered in memory only while Filtered is on and doSqlFilter does not hand the work
  // to the server. GetRecordCount relies on this flag to know whether it must test the rows
  // itself.
  memory_filter_active_ = Filtered() && !options_.Contains(doSqlFilter);
  // The filter or the sort moved between memory and the statement.
  if (sql_changed && Active()) RebuildSqlText();
}

void TZDataset::SetShowRecordTypes(TZUpdateRecordTypes value) {
  // The current row is remembered by record id, because hiding or showing record types shifts
  // positions. With ids 7, 8, 9 and the cursor on 9 at index 2, hiding 8 moves the cursor to index
  // 1.
  std::int32_t id = -1;
  if (current_row_ >= 0 && current_row_ < rows_->Count())
    id = rows_->RecordAt(static_cast<std::int32_t>(current_row_))->Id;
  rows_->SetShowRecordTypes(value);
  rows_->ApplyFilter();
  if (rows_->Count() == 0) {
    current_row_ = -1;
  } else {
    // If the remembered row is itself hidden now, the cursor goes to the first visible row.
    const std::int32_t position = id >= 0 ? rows_->PositionOfId(id) : -1;
    current_row_ = position >= 0 ? position : 0;
  }
  if (Active()) Resync();
}

// Marks the field and index definitions as out of date. The index definitions are emptied as well,
// while the field definitions stay until InternalInitFieldDefs rebuilds them.
void TZDataset::ClearDefinitions() {
  index_defs_.Clear();
  index_defs_.SetUpdated(false);
  FieldDefs().SetUpdated(false);
}

void TZDataset::SetStatement(std::unique_ptr<TDirQuery> statement) {
  statement_ = std::move(statement);
  // The new statement has not yet been given this dataset's sessions, so it is bound before use.
  BindStatement();
}

void TZDataset::ExecSql() {
  PairDatabaseAndTransaction();
  if (!transaction_) throw EDatabaseError(kTransactionNotDefined);
  if (!transaction_->Connected()) transaction_->Connect();
  // Runs on the transaction, not on statement_, so an open cursor and the buffered rows are not
  // replaced by the call. Only the count of affected rows is kept.
  rows_affected_ = transaction_->ExecSql(sql_analysis_->GetPreparedSql());
}

// --- Opening and closing -------------------------------------------------------------------

bool TZDataset::DescribesTables() const {
  // A dataset that may modify needs the table descriptions; a read-only one reads them unless
  // doQuickOpen says not to.
  return request_live_ || !options_.Contains(doQuickOpen);
}

void TZDataset::InternalOpen() {
  // While loading, the request to open may come before the stored references are set. Instead of
  // failing, the open is cancelled and noted in open_pending_, and OpenDataset can carry it out
  // later.
  if (loading_ && (!database_ || !transaction_)) {
    open_pending_ = true;
    CancelOpen();
    return;
  }
  PairDatabaseAndTransaction();
  rows_affected_ = 0;
  current_row_ = -1;
  fetch_cancelled_ = false;
  open_pending_ = false;
  PrepareConnection();

  // An extra order left by an earlier opening must not get into the text prepared below.
  sql_analysis_->SetExtraOrder(u"");
  PrepareLinksForOpen();
  statement_->SetSql(sql_analysis_->GetPreparedSql());
  if (DescribesTables()) sql_analysis_->DescribeFields();
  // The check looks at the prepared text the statement holds, which is what would be sent, and not
  // at the text as it was entered.
  if (IsBlankText(statement_->Sql())) throw EDatabaseError(kEmptyQuery);

  if (!statement_->Active()) {
    statement_->Open();
    rows_affected_ = statement_->RowsAffected();
  }
  if (statement_->Active()) {
    // The order matters from here on. Fields are created from the definitions, the buffer binds to
    // those fields, the cache then shares the finished layout, and CheckUpdatable counts the
    // created fields. Rows come last, because they cannot be stored before the layout exists.
    InternalInitFieldDefs();
    CreateFields();
    sql_analysis_->FillIndexDefs(index_defs_);
    index_defs_.SetUpdated(true);
    rows_->BindFields(sql_analysis_->Fields());
    rows_->BindIndices(sql_analysis_->Indices());
    change_cache_->ShareLayout(*rows_);
    updatable_ = CheckUpdatable();
    // With false, all rows are read now only if doQueryAllRecords is set. Otherwise GetRecord
    // fetches them as the cursor reaches them.
    FetchRows(false);
    // A detail shows the rows of the master's current row from the start.
    if (MasterSource() != nullptr) ApplyMasterLink();
    return;
  }
  // Reached when the statement did not become active. Its message, if there is one, becomes the
  // exception, and a negative error code is raised to 0.
  const std::string error = statement_->GetErrorMsg();
  if (!error.empty()) throw EDatabaseError(error, std::max(statement_->GetErrorCode(), 0));
}

void TZDataset::DoAfterOpen() {
  // A kept sort text takes precedence over the sort field lines. Both paths end with First, since
  // sorting moves the rows under the cursor.
  if (!sort_text_.empty()) {
    SelectIndex(sort_text_, !sort_by_index_name_);
    First();
  } else if (sort_fields_.Count() > 0 && !options_.Contains(doSqlSort)) {
    // The lines were kept while closed: set them again so that they apply.
    TStringList lines;
    // The lines are copied before Clear empties the member, so that they can be passed back to
    // SetSortFields.
    lines.Assign(sort_fields_);
    sort_fields_.Clear();
    SetSortFields(lines);
    First();
  }
  // The base call comes last so that an AfterOpen handler finds the rows already sorted and the
  // cursor on the first.
  TDataSet::DoAfterOpen();
}

void TZDataset::InternalClose() {
  edit_record_.reset();
  master_row_state_ = -1;
  statement_->Close();
  // The cache is cleared before the buffer whose lists it shares. ClearRecords gets true here but
  // false in ReopenStatement and InternalRefresh, which go on fetching rows without binding the
  // fields again.
  change_cache_->ClearRecords(true);
  rows_->ClearRecords(true);
  sql_analysis_->ClearExtras();
  current_row_ = -1;
  updatable_ = false;
}

bool TZDataset::IsCursorOpen() const {
  // Wider than Active: an open statement or buffered rows count too, as in the middle of
  // InternalOpen, when the framework does not yet call the dataset active.
  return Active() || statement_->Active() || rows_->Count() > 0;
}

void TZDataset::ResultColumnType(int column, TFieldType& type, int& size) {
  type = statement_->GetFieldDataType(column);
  // For ftBCD the size carries the number of decimals, not a width. InternalInitFieldDefs follows
  // the same rule for described columns.
  if (type == ftBCD) {
    size = statement_->GetFieldDecimals(column);
  } else {
    // The wider of storage and display size is used and capped at the largest int, so a reported
    // 4294967295 becomes 2147483647 and not a negative number.
    const std::int64_t larger =
        std::max(statement_->GetFieldSize(column), statement_->GetFieldDisplaySize(column));
    size = static_cast<int>(std::min<std::int64_t>(larger, std::numeric_limits<int>::max()));
  }
}

void TZDataset::InternalInitFieldDefs() {
  FieldDefs().Clear();
  // InternalOpen calls this with the statement already active and keeps it open. Called on its
  // own, the method opens the statement just for its metadata and must close it again, on success
  // and on error alike.
  const bool opened_here = !statement_->Active();
  if (opened_here) {
    PrepareConnection();
    statement_->SetSql(sql_analysis_->GetPreparedSql());
    if (DescribesTables()) sql_analysis_->DescribeFields();
    statement_->Open();
  }
  try {
    const int count = statement_->GetFieldCount();
    int field_no = 0;
    for (int column = 0; column < count; ++column) {
      // A row id that the parser added itself is the first column and gets no field. It is skipped
      // before field_no is raised, so the first visible column is number 1 either way.
      if (column == 0 && sql_analysis_->RowIdAdded()) continue;
      ++field_no;
      const std::u16string alias = statement_->FieldAlias(column);
      const TSqlFieldDescription* description = sql_analysis_->Fields().FindAlias(alias);
      // An alias alone can lead to the wrong table's description. When the server names the
      // column's origin, the description is dropped if table or column differ. A description for
      // "db.t" still matches the origin "t", and without an origin the description is kept.
      if (description && database_kind_ == dkMySql) {
        std::u16string table_alias, origin_column, origin_table;
        if (GetColumnOrigin(column, table_alias, origin_column, origin_table) &&
            ((!SameTextAscii(description->Table, origin_table) &&
              !SameTextAscii(LastNamePart(description->Table), origin_table)) ||
             !SameTextAscii(description->ColumnName, origin_column)))
          description = nullptr;
      }
      std::string name;
      TFieldType type = ftUnknown;
      int size = 0;
      bool required = false;
      bool read_only = false;
      if (description && description->FieldType != ftUnknown) {
        name = Utf16ToUtf8(description->Alias);
        type = description->FieldType;
        if (database_kind_ == dkPostgreSql && type == ftBytes) type = ftBlob;
        if (database_kind_ == dkMySql && description->AutoType == 1 &&
            (type == ftSmallint || type == ftInteger || type == ftWord || type == ftLargeint))
          type = ftAutoInc;
        size = type == ftBCD ? description->Decimals : description->Size;
        required = !description->Nullable && description->AutoType == 0 &&
                   (!description->Default.empty() || !options_.Contains(doInsertExcludeNullIfNeed));
        read_only = description->ReadOnly;
      } else {
        // No usable description (or one of a type the catalogue mapping does not know): the
        // result's own metadata decides.
        name = Utf16ToUtf8(description ? description->Alias : alias);
        ResultColumnType(column, type, size);
        if (description) {
          required =
              !description->Nullable && description->AutoType == 0 &&
              (!description->Default.empty() || !options_.Contains(doInsertExcludeNullIfNeed));
          read_only = description->ReadOnly;
        }
      }
      // Applied after both branches, so described and undescribed columns go through the same size
      // rules.
      AdjustFieldDef(description, type, size);
      // Also catches the wide size that AdjustFieldDef gives a PostgreSQL string without a length:
      // 0 becomes 0x7FFFFFFF there and 8192 here. MySQL strings are exempt from this limit.
      if ((type == ftString || type == ftWideString) && size > 8192 && database_kind_ != dkMySql)
        size = 8192;
      TFieldDef* def = FieldDefs().Add(name, type, size, required, field_no);
      def->SetReadOnly(read_only);
    }
    // Set only after all columns have been added, so a failure halfway does not leave the
    // definitions marked as complete.
    FieldDefs().SetUpdated(true);
  } catch (...) {
    if (opened_here) statement_->Close();
    throw;
  }
  if (opened_here) statement_->Close();
}

void TZDataset::AdjustFieldDef(const TSqlFieldDescription* description, TFieldType& type,
                               int& size) {
  const std::uint8_t kind = database_kind_;
  if (kind == dkPostgreSql && description == nullptr && type == ftBlob) type = ftInteger;
  // ftBCD skips this block because its size means decimals. Types outside the cases below have no
  // variable width and get size 0.
  if (type != ftBCD) {
    switch (type) {
      case ftString:
      case ftBytes:
      case ftVarBytes:
      case ftWideString:
        if (kind > 1 && size > 8192) size = 8192;
        break;
      case ftArray:
        size = kind == dkPostgreSql ? 0x7FFFFFFF : 0;
        break;
      default:
        size = 0;
        break;
    }
    // A string needs some width, so a size of 0 becomes 50, or practically unlimited on
    // PostgreSQL. Byte fields get 50 likewise, except on PostgreSQL, where they keep 0.
    if ((type == ftString || type == ftWideString) && size == 0)
      size = kind == dkPostgreSql ? 0x7FFFFFFF : 50;
    if ((type == ftBytes || type == ftVarBytes) && size == 0 && kind != dkPostgreSql) size = 50;
  }
  // Runs after the size rules, so a field turned into ftAutoInc here keeps the size 0 it got as
  // ftInteger.
  if (options_.Contains(doEnableAutoInc) && description && type == ftInteger &&
      (description->AutoType == 1 || description->AutoType == 3))
    type = ftAutoInc;
}

bool TZDataset::CheckUpdatable() const {
  // Unless doReadOnlyPartialQuery is set, no check is made. With it, the result must come from
  // exactly one table and hold enough columns to identify a row.
  if (!options_.Contains(doReadOnlyPartialQuery)) return true;
  const std::vector<std::u16string>& tables = sql_analysis_->Tables();
  if (tables.size() != 1) return false;
  const std::u16string& table = tables.front();
  const TSqlFields& fields = sql_analysis_->Fields();
  const TSqlIndices& indices = sql_analysis_->Indices();
  int table_columns = 0;
  for (std::int32_t i = 0; i < fields.Count(); ++i)
    if (SameTextAscii(fields.Items(i)->Table, table)) ++table_columns;
  bool has_indices = false;
  for (std::int32_t i = 0; i < indices.Count(); ++i)
    if (SameTextAscii(indices.Items(i)->Table, table)) has_indices = true;
  // Calculated fields follow the data fields and count for nothing here.
  int data_fields = 0;
  while (data_fields < FieldCount() && Fields(data_fields)->FieldKind() == fkData) ++data_fields;
  // Without an index only the full set of columns can identify a row. If five columns of the table
  // are described, a result with three data fields is not updatable and one with five is.
  if (!has_indices) return data_fields >= table_columns;
  if (data_fields >= table_columns) return true;
  std::vector<std::u16string> columns;
  for (int i = 0; i < data_fields; ++i) {
    const TSqlFieldDescription* d = fields.FindAlias(Utf8ToUtf16(Fields(i)->FieldName()));
    // Collecting stops at the first field without a description or from another table, so only the
    // leading run of the table's own columns counts towards a key.
    if (d == nullptr || !SameTextAscii(d->Table, table)) break;
    columns.push_back(d->ColumnName);
  }
  // A partial result is still updatable if it holds every column of one unique or primary index.
  // For an index on a and b, the columns a and c are not enough, while a, b and c are.
  for (std::int32_t i = 0; i < indices.Count(); ++i) {
    const TSqlIndexDescription* index = indices.Items(i);
    if (!SameTextAscii(index->Table, table)) continue;
    if (index->KeyType != ktUniqueIndex && index->KeyType != ktPrimaryKey) continue;
    if (index->Columns.empty()) continue;
    const bool all =
        std::all_of(index->Columns.begin(), index->Columns.end(),
                    [&](const std::u16string& c) { return IndexOfTextCI(columns, c) >= 0; });
    if (all) return true;
  }
  return false;
}

std::unique_ptr<TDataSetField> TZDataset::CreateField(const TFieldDef& def) {
  switch (def.DataType()) {
    case ftBCD:
      return std::make_unique<TZBCDField>(*this, def);
    case ftAutoInc:
      return std::make_unique<TZAutoIncField>(*this, def);
    case ftLargeint:
      return std::make_unique<TZLargeintField>(*this, def);
    default:
      return TDataSet::CreateField(def);
  }
}

// --- Fetching ------------------------------------------------------------------------------

bool TZDataset::StatementAtEnd() const {
  // A closed statement counts as being at its end, which lets the fetch loops stop without a check
  // of their own.
  return !statement_->Active() || statement_->GetEof();
}

void TZDataset::Progress(TZProgressStage stage, std::int64_t position) {
  if (!OnProgress) return;
  bool cancel = false;
  // The larger of the two counts is used, so the position does not pass the maximum when the
  // statement reports fewer rows than are already buffered.
  const std::int64_t max = std::max<std::int64_t>(rows_->Count(), statement_->GetRecordCount());
  OnProgress(this, stage, ppFetching, position, max, cancel);
}

// With force, the rest of the result is read whatever the options say, as InternalLast and a
// filtered count need. Without it, only doQueryAllRecords causes a full read.
void TZDataset::FetchRows(bool force) {
  if (StatementAtEnd()) return;
  if (!force && !options_.Contains(doQueryAllRecords)) return;
  Progress(psStarting, rows_->Count());
  while (!StatementAtEnd()) FetchRow();
  Progress(psEnding, rows_->Count());
}

void TZDataset::FetchMore() {
  Progress(psStarting, rows_->Count());
  FetchRow();
  Progress(psEnding, rows_->Count());
}

// Runs the statement again over the existing fields and layout. Cached changes are cleared along
// with the rows, as they belong to the old result.
void TZDataset::ReopenStatement() {
  statement_->Close();
  change_cache_->ClearRecords(false);
  rows_->ClearRecords(false);
  fetch_cancelled_ = false;
  statement_->Open();
  if (!statement_->Active()) {
    const std::string error = statement_->GetErrorMsg();
    std::string message = kErrorInDetailQuery;
    if (!error.empty()) message += ":\r" + error;
    throw EDatabaseError(message);
  }
  current_row_ = -1;
  // During an opening the dataset is not active yet, and InternalOpen does the fetching itself.
  if (Active()) FetchRows(false);
}

void TZDataset::InternalRefresh() {
  // A refresh reads back only as many rows as were buffered before: if 200 of 10000 had been
  // fetched, it fetches up to 200 and leaves the rest to navigation.
  const std::int32_t fetched = rows_->Count();
  // The key of the current row, to come back to it.
  const std::vector<const TSqlFieldDescription*> key = KeyDescriptions();
  std::vector<TVariant> key_values;
  const TSqlRecord* current = current_row_ >= 0 && current_row_ < rows_->Count()
                                  ? rows_->RecordAt(static_cast<std::int32_t>(current_row_))
                                  : nullptr;
  // The key values are copied out now, because the record goes away with ClearRecords below. From
  // then on current may only be tested for null, never read through.
  if (current)
    for (const TSqlFieldDescription* d : key)
      key_values.push_back(rows_->ReadFieldValue(*d, current));
  const std::int64_t old_row = current_row_;

  statement_->Close();
  change_cache_->ClearRecords(false);
  rows_->ClearRecords(false);
  fetch_cancelled_ = false;
  if (IsBlankText(statement_->Sql())) throw EDatabaseError(kEmptyQuery);
  statement_->Open();
  if (!statement_->Active())
    throw EDatabaseError(statement_->GetErrorMsg(), std::max(statement_->GetErrorCode(), 0));

  rows_affected_ = 0;
  current_row_ = -1;
  Progress(psStarting, 0);
  while (!StatementAtEnd() && rows_->Count() < fetched) FetchRow();
  Progress(psEnding, rows_->Count());
  // The rows arrived in the server's order. The sort has to be restored before the search below,
  // or the index found would point to another row afterwards.
  rows_->ReapplySort();

  // The first row whose key values all match becomes current. If the old row no longer turns up
  // among the fetched rows, the cursor stays at -1.
  if (current && !key.empty()) {
    for (std::int32_t i = 0; i < rows_->Count(); ++i) {
      const TSqlRecord* record = rows_->RecordAt(i);
      bool equal = true;
      for (std::size_t k = 0; k < key.size() && equal; ++k)
        equal = TVariant::Compare(rows_->ReadFieldValue(*key[k], record), key_values[k]) == 0;
      if (equal) {
        current_row_ = i;
        break;
      }
    }
  } else if (current) {
    // Without a usable key the old position is the best guess, kept inside the new row count:
    // position 9 with five rows left becomes 4, and with no rows it becomes -1.
    current_row_ = std::min<std::int64_t>(old_row, rows_->Count() - 1);
  }
}

std::vector<const TSqlFieldDescription*> TZDataset::KeyDescriptions() const {
  const TSqlIndices& indices = rows_->Indices();
  const TSqlIndexDescription* best = nullptr;
  for (std::int32_t i = 0; i < indices.Count(); ++i) {
    const TSqlIndexDescription* index = indices.Items(i);
    // Key types are compared by their order: those below ktUniqueIndex are passed over and the
    // highest one wins. Between equals the first index found is kept.
    if (index->KeyType < ktUniqueIndex || index->Columns.empty()) continue;
    if (!best || index->KeyType > best->KeyType) best = index;
  }
  std::vector<const TSqlFieldDescription*> key;
  if (!best) return key;
  for (const std::u16string& column : best->Columns) {
    const TSqlFieldDescription* d = rows_->Fields().FindColumn(best->Table, column);
    // One column without a description voids the whole key, since part of a key could match the
    // wrong row. InternalRefresh then falls back to the position.
    if (!d) return {};
    key.push_back(d);
  }
  return key;
}

// --- Navigation ----------------------------------------------------------------------------

TGetResult TZDataset::GetRecord(TGetMode mode, bool do_check) {
  TGetResult result = grOK;
  switch (mode) {
    case gmCurrent: {
      // Starts at the current row, or at row 0 from before the first, and moves forward until a
      // row passes the filter. So a current row that the filter now rejects gives way to the next
      // one that fits.
      std::int64_t position = std::max<std::int64_t>(current_row_, 0);
      result = grError;
      for (;;) {
        if (position >= rows_->Count()) {
          if (StatementAtEnd()) break;
          FetchMore();
          // A fetch need not add a visible row, so a miss alone is not the end. The search stops
          // only when the statement has no more rows.
          if (position >= rows_->Count()) {
            if (StatementAtEnd()) break;
            continue;
          }
        }
        if (RowPassesFilter(position)) {
          current_row_ = position;
          result = grOK;
          break;
        }
        ++position;
      }
      break;
    }
    case gmNext: {
      // From -1 this starts at row 0. The cursor moves only when a row is found, so reaching the
      // end leaves it where it was.
      std::int64_t position = current_row_ + 1;
      result = grEOF;
      for (;;) {
        if (position >= rows_->Count()) {
          if (StatementAtEnd()) break;
          FetchMore();
          continue;
        }
        if (RowPassesFilter(position)) {
          current_row_ = position;
          result = grOK;
          break;
        }
        ++position;
      }
      break;
    }
    case gmPrior: {
      result = grBOF;
      if (current_row_ < 1) break;
      // After InternalLast the cursor stands one past the end: with ten rows it is 10, and the
      // search starts at index 9, the last row. Going back never fetches, as earlier rows are
      // already buffered.
      std::int64_t position = std::min<std::int64_t>(current_row_ - 1, rows_->Count() - 1);
      for (; position >= 0; --position) {
        if (RowPassesFilter(position)) {
          current_row_ = position;
          result = grOK;
          break;
        }
      }
      break;
    }
  }
  if (result == grOK) {
    rows_->RecordAt(static_cast<std::int32_t>(current_row_))->BookmarkFlag = bfCurrent;
  } else if (result == grError && do_check) {
    // Only a failed gmCurrent can raise this. Running into either end is reported through the
    // result, whatever do_check says.
    throw EDatabaseError(kNoMoreRecords);
  }
  return result;
}

void TZDataset::InternalLast() {
  FetchRows(true);
  // One past the last row, not on it, so that a following gmPrior begins with the last row and can
  // skip rows the filter rejects.
  current_row_ = rows_->Count();
}

std::int64_t TZDataset::GetRecordCount() {
  if (!memory_filter_active_) {
    // Once everything is fetched the buffer's own count is used; until then the statement's count
    // stands in for the rows not yet read.
    if (StatementAtEnd()) return rows_->Count();
    return statement_->GetRecordCount();
  }
  // Only testing each row tells how many pass an in-memory filter, so this count reads the rest of
  // the result first. That can be slow for a large one.
  FetchRows(true);
  std::int64_t count = 0;
  for (std::int32_t i = 0; i < rows_->Count(); ++i)
    if (RowPassesFilter(i)) ++count;
  return count;
}

std::int64_t TZDataset::GetRecNo() {
  // Record numbers start at 1. A cursor still before the first row reports 1 if there are rows,
  // and 0 if there are none.
  if (current_row_ == -1 && rows_->Count() > 0) return 1;
  return current_row_ + 1;
}

void TZDataset::InternalSetRecNo(std::int64_t value) {
  value = std::max<std::int64_t>(value, 1);
  Progress(psStarting, rows_->Count());
  while (rows_->Count() < value && !StatementAtEnd()) FetchRow();
  Progress(psEnding, rows_->Count());
  // A number past the end lands on the last row: asking for 50 with 20 rows gives index 19, and an
  // empty result gives -1. The filter is not consulted here.
  current_row_ = std::min<std::int64_t>(value - 1, rows_->Count() - 1);
}

TBookmark TZDataset::GetBookmarkData() {
  if (current_row_ < 0 || current_row_ >= rows_->Count()) return {};
  // The bookmark holds the record id and not the position, so it still finds its row after a sort
  // or filter has moved it.
  return BookmarkOfId(rows_->RecordAt(static_cast<std::int32_t>(current_row_))->Id);
}

void TZDataset::InternalGotoBookmark(const TBookmark& bookmark) {
  std::int32_t id = 0;
  // A bookmark that cannot be read and one whose row is not in the visible list end the same way,
  // with an exception. BookmarkValid answers the same question without raising one.
  const std::int32_t position = IdOfBookmark(bookmark, id) ? rows_->PositionOfId(id) : -1;
  if (position < 0) throw EDatabaseError(kBookmarkNotFound);
  current_row_ = position;
}

bool TZDataset::BookmarkValid(const TBookmark& bookmark) {
  try {
    std::int32_t id = 0;
    return Active() && IdOfBookmark(bookmark, id) && rows_->PositionOfId(id) >= 0;
  } catch (...) {
    return false;
  }
}

int TZDataset::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  std::int32_t id_a = 0, id_b = 0;
  // A bookmark that cannot be read compares as equal to anything. Two readable ones are ordered by
  // their present positions, so the answer can change after a sort.
  if (!IdOfBookmark(a, id_a) || !IdOfBookmark(b, id_b) || id_a == id_b) return 0;
  const std::int32_t pa = rows_->PositionOfId(id_a);
  const std::int32_t pb = rows_->PositionOfId(id_b);
  if (pa < pb) return -1;
  if (pa > pb) return 1;
  return 0;
}

TUpdateStatus TZDataset::UpdateStatus() {
  const TSqlRecord* record = ActiveRecord();
  // Without an active record, as in an empty dataset, the status reads as unmodified.
  if (!record) return usUnmodified;
  switch (record->RecordType) {
    case ztModified:
      return usModified;
    case ztInserted:
      return usInserted;
    case ztDeleted:
      return usDeleted;
    default:
      return usUnmodified;
  }
}

// --- Field values --------------------------------------------------------------------------

TSqlRecord* TZDataset::ActiveRecord() {
  auto row_at_cursor = [this]() -> TSqlRecord* {
    if (current_row_ < 0 || current_row_ >= rows_->Count()) return nullptr;
    return rows_->RecordAt(static_cast<std::int32_t>(current_row_));
  };
  // While cached changes are sent, fields read the row being sent.
  if (applying_updates_) return row_at_cursor();
  // OnCalcFields reads the record being calculated: the edit buffer or the current row.
  const TDataSetState state = State() == dsCalcFields ? CalcSourceState() : State();
  // Edits and inserts use the separate edit record, so field writes do not touch the row in rows_.
  // In browse state the framework must also have a current record. States not listed give null,
  // which GetFieldValue turns into a null value.
  switch (state) {
    case dsBrowse:
      return HasCurrentRecord() ? row_at_cursor() : nullptr;
    case dsEdit:
    case dsInsert:
      return edit_record_.get();
    case dsNewValue:
    case dsCurValue:
      return row_at_cursor();
    case dsOldValue: {
      TSqlRecord* current = row_at_cursor();
      if (!current) return nullptr;
      // The old version of a changed row sits in the change cache under the same id. If there is
      // none, the row has no earlier version there and serves as its own old value.
      for (std::int32_t i = 0; i < change_cache_->Count(); ++i) {
        TSqlRecord* cached = change_cache_->RecordAt(i);
        if (cached->Id == current->Id) return cached;
      }
      return current;
    }
    default:
      return nullptr;
  }
}

const TSqlFieldDescription& TZDataset::DescriptionOf(const TDataSetField& field) const {
  // The buffer lays out one description per field, in field order.
  const TSqlFields& fields = rows_->Fields();
  if (field.Index() >= 0 && field.Index() < fields.Count()) {
    const TSqlFieldDescription* d = fields.Items(field.Index());
    // The description at the field's index is used only if it is bound to this very field.
    // Calculated fields are not in the buffer and can shift the indexes, so otherwise the bound
    // description is searched for.
    if (d->BoundField == &field) return *d;
  }
  const TSqlFieldDescription* d = fields.FindBoundTo(&field);
  if (!d) throw EDatabaseError(kFatalInternalError);
  return *d;
}

const TSqlFieldDescription& TZDataset::DescriptionOf(const TField& field) const {
  if (const auto* bound = dynamic_cast<const TDataSetField*>(&field)) return DescriptionOf(*bound);
  const TSqlFieldDescription* d = rows_->Fields().FindBoundTo(&field);
  if (!d) throw EDatabaseError(kFatalInternalError);
  return *d;
}

TVariant TZDataset::GetFieldValue(const TDataSetField& field) {
  const TSqlRecord* record = ActiveRecord();
  if (!record) return TVariant::Null();
  const TSqlFieldDescription& description = DescriptionOf(field);
  TVariant value = rows_->ReadFieldValue(description, record);
  // A fixed-width string filled with blanks up to the field's width reads without them.
  if (field.DataType() == ftString && !value.IsNull() &&
      (database_kind_ == dkMySql || database_kind_ == dkMsSql) && value.VarType() == varString) {
    std::string text = value.AsString();
    // Counts characters, not bytes, by leaving out UTF-8 continuation bytes of the form 10xxxxxx;
    // a two-byte letter counts once. The field size it is compared with is in characters.
    std::int64_t characters = 0;
    for (unsigned char c : text)
      if ((c & 0xC0) != 0x80) ++characters;
    // Only a value that fills the whole width is trimmed. In a field of size 5, "ab" with three
    // blanks reads as "ab", while "ab" with two blanks keeps them. A value made up entirely of
    // blanks becomes empty.
    if (characters == field.Size() && !text.empty() && text.back() == ' ') {
      while (!text.empty() && text.back() == ' ') text.pop_back();
      value = TVariant(std::move(text));
    }
  }
  return value;
}

void TZDataset::SetFieldValue(TDataSetField& field, const TVariant& value) {
  if (State() != dsEdit && State() != dsInsert && State() != dsCalcFields && State() != dsFilter &&
      State() != dsNewValue)
    throw EDatabaseError("Dataset not in edit or insert mode");
  TSqlRecord* record = ActiveRecord();
  if (!record) return;
  rows_->WriteFieldValue(DescriptionOf(field), value, record);
}

void TZDataset::Resync() {
  // Holds in_resync_ while the base class reloads its records, and the guard releases it even if
  // the base call throws.
  TNestedFlagGuard resync(in_resync_);
  TDataSet::Resync();
}

void TZDataset::DataEvent(TDataEvent event, std::intptr_t info) {
  // Only a layout change runs under the resync flag, as Resync does. Other events go straight to
  // the base class.
  if (event != deLayoutChange) {
    TDataSet::DataEvent(event, info);
    return;
  }
  TNestedFlagGuard resync(in_resync_);
  TDataSet::DataEvent(event, info);
}

std::unique_ptr<TZMemoStream> TZDataset::CreateBlobStream(TField& field, TBlobStreamMode mode) {
  const TSqlFieldDescription* description = rows_->Fields().FindBoundTo(&field);
  // A field the buffer does not store, such as a calculated one, has no description here and gets
  // no stream.
  if (description == nullptr) return nullptr;
  const TSqlBlobValue* cell = rows_->BlobOf(*description, ActiveRecord());
  // With no stored cell, or a cell of kind 0, the stream works on the value in memory and needs no
  // blob object from the server.
  if (cell == nullptr || cell->Kind == 0)
    return std::make_unique<TZMemoStream>(*blob_site_, field, mode);
  // A value kept on the server: the statement's blob object moves it (a family without blob
  // objects gives no stream). During a resync too: a calculated field computed then gets the
  // value itself, not a placeholder.
  const std::uint64_t handle =
      (static_cast<std::uint64_t>(cell->HandleHigh) << 32) | cell->HandleLow;
  // The handle joins two halves, the high one widened to 64 bits before the shift: high 1 and low
  // 2 give 4294967298.
  std::unique_ptr<TDirBlob> blob = statement_->CreateBlobObject(handle);
  if (!blob) return nullptr;
  // The stream takes over the blob object, so the object lives as long as the stream does.
  return std::make_unique<TZBlobStream>(*blob_site_, field, std::move(blob), mode);
}

}  // namespace dv
