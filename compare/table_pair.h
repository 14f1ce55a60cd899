// The pairs a comparison job is made of: table pairs (TCompareTable) in the engine's table list
// (TCompareTables), each with its field pairs (TCompareField in TCompareFields), some of which
// form the compare key, its two datasets, its row counts and, after comparing, one result per
// row. TMyCompareTable and TMyCompareField are the MySQL pairs the MySQL engine makes.
//
// Ownership: the engine owns its table list; the list owns its pairs; a table pair owns its
// field pairs, its results, its two datasets, its counters and (MySQL) its private repository
// with the two private connections of a comparison. Pairs refer to metadata objects only by
// their index in the database's collections; the metadata objects belong to the engine's
// source and target databases.
//
// Threads: everything runs in the calling thread except a pair's comparison, which runs in the
// pair's worker (Compare, compare_threads.h). While its worker runs, the pair, its datasets,
// private connections, row counts, hash records and results belong to that worker; the calling
// thread touches only Stop and ThreadIndex, and reads the rest after the worker has ended.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "compare/compare_result.h"
#include "compare/compare_types.h"
#include "metadata/my_fields.h"
#include "metadata/my_indices.h"
#include "metadata/my_repository.h"
#include "metadata/my_table.h"
#include "platform/collection.h"
#include "platform/dataset.h"
#include "platform/variant.h"

namespace dv {

class TDataCompare;
class TMyDataCompare;
class TCompareTable;
class TCompareTables;
class TCompareField;
class TCompareFields;
class TZMySqlQuery;

// The item classes and the list class an engine hands out (its virtual class queries).
using TCompareTableClass = std::function<std::unique_ptr<TCompareTable>(TDataCompare& engine)>;
using TCompareFieldClass = std::function<std::unique_ptr<TCompareField>()>;
using TCompareTablesClass = std::function<std::unique_ptr<TCompareTables>(TDataCompare& engine)>;

// The hash of a text: 0 for the empty text; otherwise 1, then for each byte: * 13 + the byte's
// value (0 to 255), modulo 2^64.
std::uint64_t TextHash(std::string_view text);

// ---- Pairs in general -------------------------------------------------------------------------

// One pair of objects of the source and the target database, by each object's index in its
// collection; -1 means that the pair has no object on that side.
class TCompareItem : public TCollectionItem {
 public:
  TCompareItem();
  ~TCompareItem() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  int SourceIndex = -1;
  int TargetIndex = -1;

  // The metadata object of each side; nullptr when the index is -1 or out of range.
  virtual TMetaObject* SourceObject() const = 0;
  virtual TMetaObject* TargetObject() const = 0;
  // The object's name as the pair shows it.
  virtual std::string GetSourceName() const;
  virtual std::string GetTargetName() const;
  // The bare name of the object of one side (empty when there is none). Every lookup by name
  // and every statement uses it.
  std::string BareName(bool is_source) const;

  // Both indices from a TCompareItem; otherwise the library's default.
  void Assign(const TPersistent& source) override;
};

// A list of pairs. An index may be paired once per side.
class TCompareItems : public TCollection {
 public:
  explicit TCompareItems(ItemFactory factory);
  ~TCompareItems() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TCompareItem* GetItem(int index) const { return static_cast<TCompareItem*>(Items(index)); }
  // The item whose SourceIndex (is_source) or TargetIndex equals index; the last of several;
  // nullptr when none.
  TCompareItem* FindByIndex(int index, bool is_source) const;
  // FindByIndex with the object's index in its collection.
  TCompareItem* FindByObject(const TMetaNamedItem* object, bool is_source) const;
  // True when an item already has that source index or (tested second) that target index;
  // name then holds the bare name of that item's source object (or of its target object in the
  // second case).
  virtual bool IsDuplicate(int source_index, int target_index, std::string& name) const;
  // Adds an item with the two indices. EDataCompare "Cannot add item '%s'. Dublicate items"
  // naming the already paired object when IsDuplicate; the list is then unchanged.
  TCompareItem* AddItem(int source_index, int target_index);
};

// ---- Field pairs ------------------------------------------------------------------------------

// A pair of columns of a table pair; IsKey marks the compare-key columns.
class TCompareField : public TCompareItem {
 public:
  TCompareField();
  ~TCompareField() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  bool IsKey() const { return is_key_; }
  // Takes effect only when the engine's CanBeKey accepts the pair; otherwise the flag keeps
  // its value.
  void SetIsKey(bool value);

  // The field pairs this pair belongs to and their table pair (nullptr outside a list).
  TCompareFields* Fields() const;
  TCompareTable* Table() const;

  // The table pair's name, ".", the column name.
  std::string GetSourceName() const override;
  std::string GetTargetName() const override;
  // The pair's type group (MySQL: the group of the source column's type).
  virtual TTypeGroup TypeGroup() const = 0;
  // A BLOB pair (group 0, 1 or 9): read, compared and written only with CompareBlobs.
  bool IsBlob() const { return IsBlobTypeGroup(TypeGroup()); }

  // Indices, then IsKey (through SetIsKey) from a field pair.
  void Assign(const TPersistent& source) override;

 private:
  bool is_key_ = false;
};

// The field pairs of one table pair.
class TCompareFields : public TCompareItems {
 public:
  TCompareFields(TCompareTable* table, TCompareFieldClass field_class);
  ~TCompareFields() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TCompareTable* Table() const { return table_; }
  TCompareField* GetItem(int index) const { return static_cast<TCompareField*>(Items(index)); }
  // Adds a pair of the two column indices (duplicates refused as in AddItem).
  TCompareField* AddPair(int source_index, int target_index);
  // The last pair whose bare source (or target) column name equals name exactly, case
  // included; nullptr when none.
  TCompareField* FindByName(const std::string& name, bool is_source) const;
  // The number of pairs with IsKey.
  int KeyCount() const;

 private:
  TCompareTable* table_;
};

class TMyCompareField : public TCompareField {
 public:
  TMyCompareField();
  ~TMyCompareField() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // The columns, by index, of the owner pair's source and target tables.
  TMyField* SourceObject() const override;
  TMyField* TargetObject() const override;
  // TypeGroupOf the source column's type; kTypeGroupOther without a source column.
  TTypeGroup TypeGroup() const override;
};

// ---- Hash records -----------------------------------------------------------------------------

// The two hashes of one row (hash method): of the key values and of the other values.
struct THashRecord {
  std::uint64_t KeyHash = 0;
  std::uint64_t DataHash = 0;
};

// The hash records of one side in key order, one per row (16 bytes each; the values themselves
// are not kept), read back sequentially with a position.
class THashStream {
 public:
  void Append(const THashRecord& record) { records_.push_back(record); }
  // The record at the position, and the position moves on; false at the end (record unchanged).
  bool Read(THashRecord& record) {
    if (position_ >= records_.size()) return false;
    record = records_[position_++];
    return true;
  }
  // Positions at a record number (0 .. Size()).
  void Seek(std::int64_t index) { position_ = static_cast<std::size_t>(index < 0 ? 0 : index); }
  std::int64_t Position() const { return static_cast<std::int64_t>(position_); }
  std::int64_t Size() const { return static_cast<std::int64_t>(records_.size()); }
  bool AtEnd() const { return position_ >= records_.size(); }
  const THashRecord& At(std::int64_t index) const {
    return records_.at(static_cast<std::size_t>(index));
  }

 private:
  std::vector<THashRecord> records_;
  std::size_t position_ = 0;
};

// ---- Table pairs ------------------------------------------------------------------------------

// A pair of tables with its field pairs, its two datasets and, after a comparison, one result
// per row. The engine reaches it through its list; the pair reaches the engine the same way.
//
// Reading (every method, every caller): each side is read in compare-key order. Row numbers are
// 0-based positions in that order, counted while reading; they are what the results hold.
class TCompareTable : public TCompareItem {
 public:
  // Creates the field pairs with the engine's field-pair class, the results, the counters.
  // The datasets come later (CreateDataSets, called by TCompareTables::AddPair).
  explicit TCompareTable(TDataCompare& engine);
  ~TCompareTable() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TDataCompare& DataCompare() const { return *engine_; }

  TCompareFields& Fields() const { return *fields_; }
  TCompareResultList& Results() const { return *results_; }
  TdvExecuteInfo& ExecuteInfo() const { return *execute_info_; }

  // Row counts of the two tables, set when the pair is opened for comparing.
  std::int64_t TargetRecordCount = 0;
  std::int64_t SourceRecordCount = 0;
  // The worker slot (0 .. ThreadsCount - 1) while the pair's worker runs, -1 otherwise. Set
  // by the calling thread; read by progress handlers in the worker.
  std::atomic<int> ThreadIndex{-1};
  // Whether the pair takes part in script creation (template key "Synchronize").
  bool Synchronize = true;

  // The datasets that read each side's rows; owned; nullptr before CreateDataSets.
  TDataSet* SourceDataSet() const { return source_data_set_.get(); }
  TDataSet* TargetDataSet() const { return target_data_set_.get(); }
  TDataSet* DataSet(bool is_source) const { return is_source ? SourceDataSet() : TargetDataSet(); }

  // The hash records of each side; present only during a hash comparison.
  THashStream* SourceHashes() const { return source_hashes_.get(); }
  THashStream* TargetHashes() const { return target_hashes_.get(); }

  // The stop flag polled by the comparison. Stop may be called from any thread (typically a
  // progress handler); the comparison clears the flag when it starts and sets it when its
  // worker ends.
  bool Stopped() const { return stopped_.load(); }
  void Stop() { stopped_.store(true); }
  void ClearStopped() { stopped_.store(false); }

  // Closes each dataset that is open.
  virtual void CloseDataSets();
  // Makes the two datasets. Base: EDataCompare "TCompareTable.CreateDataSets: Abstract error".
  virtual void CreateDataSets();
  // Called at the end of either comparison method, also after an error or a stop. Base: empty.
  virtual void AfterCompare();
  // The hash record of the current row of one side's dataset: the values of the field pairs
  // (BLOB pairs only with CompareBlobs) as 8-bit text, upper-cased with IgnoreCase when of a
  // string type, key pairs into the key text, others into the data text, no separators.
  virtual void CalcRowHash(TDataSet& data_set, bool is_source, THashRecord& record);
  // Builds both sides' hash records; a failure's message goes to error_text (empty on
  // success); a stop is swallowed (the next progress check stops).
  virtual void BuildHashStreams(std::string& error_text);
  // Adds 1 to counter and moves that side's reader to its next row (MySQL: continues the
  // streamed result, or fetches the next keyset batch when the current one is used up; the
  // side is exhausted when no row follows).
  virtual void NextRow(bool is_source, std::int64_t& counter);
  // Makes the pair ready to compare: private connections, datasets attached, rows counted,
  // both sides opened at their first row.
  virtual void OpenDataSets() = 0;
  // Sets SourceRecordCount and TargetRecordCount through a short-lived count thread;
  // EDataCompare with the count's error text (both counts 0 then).
  virtual void CountRows();
  // Whether the values of that side's column are compared with trailing blanks and control
  // characters removed (MySQL: the column is CHAR).
  virtual bool NeedsTrimRight(const TCompareField& field, bool is_source) const = 0;

  // Positions one side's dataset on the row of that number, walking forward from the row it
  // stands on; only a number behind the current row starts the side over from its first row.
  // Opens the side when it is closed. False when the side has no row of that number (the
  // dataset is then at its end). Script creation, the results view and the export re-read rows
  // with it, so that re-reading rows in result order reads each side once.
  virtual bool SeekRow(bool is_source, std::int64_t rec_no);
  // The row number of the row the side's dataset stands on; -1 when closed or at its end.
  std::int64_t CurrentRowNo(bool is_source) const {
    return is_source ? source_row_no_ : target_row_no_;
  }

  // False exactly when the pair has one compare-key field pair and its group is numeric (the
  // merge method is used then); true otherwise (the hash method).
  bool UseHashCompare() const;
  // The two comparison methods, run by the pair's worker; each rebuilds Results from empty,
  // fires the worker events, raises the silent abort on a stop, and calls AfterCompare in every
  // case.
  void CompareHashes();
  void CompareMerge();

  // Indices, then the field pairs and Synchronize from a table pair.
  void Assign(const TPersistent& source) override;

 protected:
  // Merge method: the kind of the two current rows (cmptIdentical, cmptDifferent, or cmptNone
  // for no match).
  TcmpType CompareRow();
  // Merge method: whether a source value equals a target value of that field pair (trimming,
  // IgnoreCase, variant equality).
  bool ValuesEqual(const TVariant& source_value, const TVariant& target_value,
                   const TCompareField& field) const;
  // Closes and frees both datasets (a descendant whose datasets are attached to connections it
  // owns calls this before those connections go).
  void FreeDataSets();

  std::unique_ptr<TDataSet> source_data_set_;
  std::unique_ptr<TDataSet> target_data_set_;
  std::unique_ptr<THashStream> source_hashes_;
  std::unique_ptr<THashStream> target_hashes_;
  // Rows hashed so far, both sides together (progress of OnHashing).
  std::int64_t hashed_rows_ = 0;
  // The row number of each dataset's current row; -1 when closed or at its end.
  std::int64_t source_row_no_ = -1;
  std::int64_t target_row_no_ = -1;

 private:
  TDataCompare* engine_;
  std::unique_ptr<TCompareFields> fields_;
  std::unique_ptr<TCompareResultList> results_;
  std::unique_ptr<TdvExecuteInfo> execute_info_;
  std::atomic<bool> stopped_{false};
};

// The engine's table list.
class TCompareTables : public TCompareItems {
 public:
  // Items are made with the engine's table-pair class.
  explicit TCompareTables(TDataCompare& engine);
  ~TCompareTables() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TDataCompare& DataCompare() const { return *engine_; }

  TCompareTable* GetItem(int index) const { return static_cast<TCompareTable*>(Items(index)); }
  // Adds a pair (duplicates refused as in AddItem), then the new pair's CreateDataSets: every
  // pair in the list owns its two datasets.
  TCompareTable* AddPair(int source_index, int target_index);
  TCompareTable* FindByIndex(int index, bool is_source) const;
  TCompareTable* FindByObject(const TMetaNamedItem* object, bool is_source) const;
  // The last pair whose bare table name on that side equals name exactly; nullptr when none.
  TCompareTable* FindByName(const std::string& name, bool is_source) const;

  // Copies the pairs of another list (each complete with field pairs, keys and Synchronize),
  // then makes the datasets of every new pair (AutoFillTables restores its backup with it).
  void Assign(const TPersistent& source) override;

 private:
  TDataCompare* engine_;
};

// ---- MySQL table pairs ------------------------------------------------------------------------

// A MySQL table pair: its tables are those of the engine's SourceDB and TargetDB, its datasets
// are TZMySqlQuery objects named "SD<n>" and "TD<n>" (n: the pair's index), and it owns a
// private repository in which, while the pair is compared, two private registrations hold
// the worker's own connections (copies of SourceDB and TargetDB made with AssignConnection), so
// that pairs read in parallel without sharing a connection. After the comparison
// (AfterCompare) the private registrations are freed and the datasets read through the engine's
// own connections.
//
// Reading. Each side is read ONCE per pass in compare-key order:
// - during the comparison, on the worker's private connection, either as one streamed
//   (unbuffered) result of the row statement without LIMIT (BuildSelect with offset -1), or in
//   keyset batches of RecordsPerFetch rows where that is exact: each batch continues after the
//   last key read, "WHERE (k1, k2) > (v1, v2) ORDER BY k1, k2 LIMIT n". Keyset batches are
//   exact only when the compare key identifies one row and holds no NULL (all columns of the
//   primary key, or of a unique key over NOT NULL columns, are key pairs) - otherwise the side
//   is streamed;
// - when rows are read again by number (script creation, results view, export), SeekRow walks
//   forward through the same kind of read on the engine's connection; script creation thus
//   reads each side in one pass.
// Never one deep "LIMIT offset, n" per batch or per row: the server reads and drops every row
// before the offset each time.
// Row numbers keep their meaning whichever way a side is read: the 0-based position in the
// side's key order, counted while reading.
// Memory: the dataset keeps every row it has fetched in its row buffer until it is closed, so
// a whole side must not be streamed through one open dataset; a streamed side reads through a
// TDirMySqlQuery with StoreResult false on the private session (or a forward-only dataset), a
// keyset-batched side through the dataset reopened per batch (holding one batch).
class TMyCompareTable : public TCompareTable {
 public:
  // Creates the private repository.
  explicit TMyCompareTable(TDataCompare& engine);
  // Frees the datasets first (closed), then the private registrations and the repository.
  ~TMyCompareTable() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TMyDataCompare& MyDataCompare() const;

  // The tables, by index, of the engine's SourceDB and TargetDB.
  TMyTable* SourceObject() const override;
  TMyTable* TargetObject() const override;

  TZMySqlQuery* MySourceDataSet() const;
  TZMySqlQuery* MyTargetDataSet() const;

  TMyRepository& Repository() const { return *repository_; }
  // The private registrations of the comparison; nullptr outside a comparison.
  TMyDatabase* PrivateSourceDB() const { return private_source_db_; }
  TMyDatabase* PrivateTargetDB() const { return private_target_db_; }

  // Two TZMySqlQuery datasets without owner, "SD<n>" and "TD<n>", doHourGlass removed from
  // their options.
  void CreateDataSets() override;
  // Frees a previous run's private registrations, adds two new ones (transaction options
  // cleared), copies SourceDB's and TargetDB's settings into them (AssignConnection), connects
  // both, attaches the datasets, counts the rows, opens both sides at their first row.
  void OpenDataSets() override;
  // "select count(*) as Cnt from `<table>`" on each side, then the count thread.
  void CountRows() override;
  // Both datasets inactive, private registrations freed, datasets attached to SourceDB's and
  // TargetDB's connections and transactions.
  void AfterCompare() override;
  // Hashes each side in one pass (streamed or keyset batches, see Reading); a side whose read
  // ends before its counted rows (rows deleted meanwhile) ends there.
  void BuildHashStreams(std::string& error_text) override;
  void NextRow(bool is_source, std::int64_t& counter) override;
  bool SeekRow(bool is_source, std::int64_t rec_no) override;
  // True when that side's column is CHAR.
  bool NeedsTrimRight(const TCompareField& field, bool is_source) const override;

  // Whether keyset batches are exact for this pair (see Reading); decided from the tables'
  // keys and the key pairs.
  bool KeysetReadable() const;

  // ---- Statement texts (UTF-16) ----
  // Names are written in backquotes with inner backquotes doubled, so that a name can never
  // close its quote.

  // The row statement of one side: "SELECT <fields> FROM <table> <ORDER BY keys> <LIMIT>",
  // BLOB pairs only with CompareBlobs; offset -1 gives no LIMIT (the streamed read), another
  // offset "LIMIT <offset>, <RecordsPerFetch>" (kept for the exact text; readers do not page
  // with it).
  std::u16string BuildSelect(bool is_source, std::int64_t offset) const;
  // The row statement of a keyset batch of one side: the rows after the key values of the last
  // row read (none: from the first row), in key order, at most RecordsPerFetch.
  std::u16string BuildKeysetSelect(bool is_source) const;
  // INSERT of the origin dataset's current row into the destination table; unpaired columns
  // without a default get NULL or their group's default literal.
  std::u16string BuildInsertStatement() const;
  // DELETE of the destination dataset's current row (only the key columns with
  // UseOnlyCompareKey).
  std::u16string BuildDeleteStatement() const;
  // UPDATE of the destination dataset's current row from the origin dataset's current row.
  std::u16string BuildUpdateStatement() const;
  // CREATE TABLE of the new table (origin columns without primary key, unique constraint or
  // auto-increment).
  std::u16string BuildCreateTableStatement(const std::string& new_table_name) const;
  // INSERT of row_source's current row (a dataset of side is_source) into the new table.
  std::u16string BuildNewTableInsertStatement(const std::string& new_table_name,
                                              TDataSet& row_source, bool is_source) const;
  // "DROP INDEX `<index>` ON `<destination table>`;".
  std::u16string BuildDropIndexStatement(const std::string& index_name) const;
  // The index's CREATE INDEX text, with "FULLTEXT " before "INDEX" for a full-text index.
  std::u16string BuildCreateIndexStatement(TMyIndex& index) const;

 private:
  // Where one side's reading stands (see Reading).
  struct TSideCursor {
    bool Streamed = false;          // one unbuffered result, not keyset batches
    bool Exhausted = false;         // no row follows the current one
    std::int64_t BatchRows = 0;     // rows of the current keyset batch read so far
    std::vector<TVariant> LastKey;  // key values of the last row read (keyset batches)
  };

  // Frees the private registrations (their datasets detached first).
  void FreePrivateDatabases();

  std::unique_ptr<TMyRepository> repository_;
  TMyDatabase* private_source_db_ = nullptr;  // in repository_
  TMyDatabase* private_target_db_ = nullptr;  // in repository_
  TSideCursor source_cursor_;
  TSideCursor target_cursor_;
};

}  // namespace dv
