// The table pairs of a comparison job (TCompareTable in the engine's TCompareTables), each with
// its field pairs (compare_field.h), some of which form the compare key, its two datasets, its
// row counts and, after comparing, one result per row; the engine's table list
// (TCompareTables). A pair runs the comparison core (compare_core.h) over its own rows: it is
// the core's row source, and a descendant says how the rows are read (TMyCompareTable, the
// MySQL table pair the MySQL engine makes: mysql_table_pair.h).
//
// Ownership: the engine owns its table list; the list owns its pairs; a table pair owns its
// field pairs, its results, its two datasets, its counters and its comparison core. Pairs refer to
// metadata objects only by their index in the database's collections; the metadata objects belong
// to the engine's source and target databases.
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
#include <thread>
#include <vector>

#include "compare/core/compare_core.h"
#include "compare/engine/compare_field.h"
#include "compare/core/compare_result.h"
#include "compare/engine/compare_types.h"
#include "compare/core/row_hashing.h"
#include "compare/core/row_source.h"
#include "compare/core/row_values.h"
#include "platform/collection.h"
#include "platform/dataset.h"
#include "platform/variant.h"

namespace dv {

class TDataCompare;
class TCompareTable;
class TCompareTables;

// The table-pair class and the list class an engine hands out (its virtual class queries).
using TCompareTableClass = std::function<std::unique_ptr<TCompareTable>(TDataCompare& engine)>;
using TCompareTablesClass = std::function<std::unique_ptr<TCompareTables>(TDataCompare& engine)>;

// ---- Table pairs ------------------------------------------------------------------------------

// The results of one pair: the core's list, which counts the rows a synchronization of the pair
// writes by its engine's SyncOptions (normal synchronization and the new-table variant).
class TCompareTableResults : public TCompareResultList {
 public:
  explicit TCompareTableResults(TCompareTable& table) : TCompareResultList(&table) {}
  std::int64_t SyncRecordCount() const override;
};

// What a pair's columns are read for: comparing (the compared field pairs and, after them, the
// order values of the key columns), or writing rows (every field pair, BLOBs included: an
// INSERT carries every value of the row).
enum class TColumnsUse : std::uint8_t { Compare, Rows };

// A pair of tables with its field pairs, its two datasets and, after a comparison, one result
// per row. The engine reaches it through its list; the pair reaches the engine the same way.
//
// Reading (every method, every caller): each side is read in compare-key order. Row numbers are
// 0-based positions in that order, counted while reading; they are what the results hold.
class TCompareTable : public TCompareItem, public TRowSource {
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
  THashStream* SourceHashes() const { return core_.SourceHashes(); }
  THashStream* TargetHashes() const { return core_.TargetHashes(); }

  // Why the pair cannot be compared, set when a column of its key was refused or has no
  // partner (the pair is then never compared with a narrower key, nor saved in a template);
  // empty when nothing was refused. AutoFillFields sets it anew; a front end clears it when
  // the user chooses the key columns himself.
  std::string KeyError;
  // KeyError, or a text naming the pair when it has no compare key at all; empty when the pair
  // can be compared.
  std::string CompareKeyProblem() const;
  // Why the last comparison left the pair out of the synchronization: two keys of the origin
  // side that are one key where the destination matches them (its collation makes 'a' and 'A'
  // one key, and its key is unique), so that a script could not give the destination both
  // rows. Set by the pair's worker (CheckMatchedKeys), cleared for every pair when a
  // comparison starts; empty when nothing was found.
  std::string KeyClash;
  // CompareKeyProblem, else KeyClash: why no statement is written for the pair; empty when it
  // can be synchronized.
  std::string SyncProblem() const;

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
  // ---- The rows being compared ----
  // The comparison reads each side's rows in key order through a reader of the descendant and
  // sees the current row of each side through the row source's operations (row_source.h:
  // SideAtEnd, SideValue, NextRow, SideTextToUtf8, KeepRowKey), which a descendant implements.
  // Columns are numbered by their position in the columns taken (PrepareColumns).

  // The field pairs read and compared, as indexes into Fields(), in order: BLOB pairs only with
  // CompareBlobs or when they are key pairs. Row statements of a comparison select these
  // columns in this order.
  std::vector<int> ComparedPairs() const;
  // The field pairs read for a use: ComparedPairs, or every pair for writing rows.
  std::vector<int> PairsFor(TColumnsUse use) const;
  // Whether that side's column holds character text (IgnoreCase applies to it).
  virtual bool IsTextColumn(const TCompareField& field, bool is_source) const = 0;
  // Whether that side's column holds dates, date-times, time stamps or TIME values; a pair of two
  // such columns compares by the instant or duration, whatever fraction of seconds each writes.
  virtual bool IsTemporalColumn(const TCompareField& field, bool is_source) const = 0;
  // Whether that side's column cannot be written (a generated column); such pairs do not decide
  // whether two rows differ in the merge method.
  virtual bool IsReadOnlyColumn(const TCompareField& field, bool is_source) const = 0;
  // How the destination's column holds the origin's values of the field pair where it holds
  // them otherwise than the origin reads them (destination_form.h: another type, size, scale or
  // fraction of seconds; the destination's session's sql_mode); Kind None where it holds them as
  // read, or where the conversion is not modelled (base: always).
  virtual TDestinationForm DestinationFormOf(const TCompareField& field) const;
  // Whether the two sides' columns of a key field pair differ in type, size or collation, so
  // that the destination's server may hold an origin key otherwise than the origin reads it
  // (base: never).
  virtual bool KeyHeldOtherwise(const TCompareField& field) const;
  // Whether such a key, in a row paired with the destination's, is held by the destination as
  // it is (its type decides the form: a number, a date, a member of an ENUM), so that the key
  // neither makes the row different nor is written by an UPDATE; false where the destination
  // holds free text, which can take the origin's exact spelling from an UPDATE (base: not both
  // sides text).
  virtual bool KeyEqualWhenPaired(const TCompareField& field) const;
  // Whether that side's column holds numbers (base: the pair's type group is numeric).
  virtual bool IsNumericColumn(const TCompareField& field, bool is_source) const;
  // The character set (the server's name) in which the texts of the column are read as their
  // exact bytes, the same on both sides; empty when they come converted to each connection's
  // character set (base: always).
  virtual std::string ExactTextCharset(const TCompareField& field) const;
  // A value of that side's column made comparable across the two sides: texts in UTF-8 (or,
  // read as exact bytes, in their column's character set), CHAR values trimmed
  // (NeedsTrimRight), texts upper-cased with IgnoreCase, numbers and the values of temporal pairs
  // (IsTemporalColumn on both sides) in their canonical text. buffer holds the result when it is
  // neither the value itself nor a part of it. Valid while a comparison or a re-read has
  // prepared the columns (TCompareCore::ComparableValue).
  TRawValue ComparableValue(TRawValue value, int column, bool is_source, std::string& buffer) {
    return core_.ComparableValue(value, column, is_source, buffer);
  }
  TRawValue ComparableValue(TRawValue value, int column, bool is_source, std::string& buffer,
                            bool fold_case) const {
    return core_.ComparableValue(value, column, is_source, buffer, fold_case);
  }

  // Takes the field pairs of a use and their column facts (the comparison and SeekRow do it;
  // statement builders rely on it).
  void PrepareColumns(TColumnsUse use);
  TColumnsUse ColumnsUse() const { return columns_use_; }
  // Whether the key columns order and match alike on both sides, so that the two sides' rows,
  // read in key order, can be merged (base: one numeric key column).
  virtual bool KeysOrderAlike() const;
  // The hash record of the current row of one side: the key's order values into the key hash,
  // the comparable values of every compared pair (keys included) into the data hash. The two
  // sides may be hashed at the same time from two threads (each side's reader, values and
  // scratch space are its own).
  void CalcRowHash(bool is_source, THashRecord& record) { core_.CalcRowHash(is_source, record); }
  // The low half of the hash of the exact key values of the current row of one side (what
  // results record, so that a row re-read by number can be checked to be the row the
  // comparison saw).
  std::uint64_t CurrentKeyHash(bool is_source);
  // Builds both sides' hash records, the target side in a second thread while the calling
  // worker hashes the source side and fires OnHashing; a failure's message goes to error_text
  // (empty on success); a stop is swallowed (the next progress check stops).
  virtual void BuildHashStreams(std::string& error_text);
  // Adds 1 to counter and moves that side's reader to its next row (MySQL: continues the
  // streamed result; the side is exhausted when no row follows). Base: adds 1.
  void NextRow(bool is_source, std::int64_t& counter) override;
  // The target side's reading thread joins the calling worker's group of client calls, so that
  // a stop aborts its calls too.
  std::thread StartSideThread(std::function<void()> body) override;
  // Makes the pair ready to compare: private connections, datasets attached, rows counted,
  // both sides opened at their first row.
  virtual void OpenDataSets() = 0;
  // Sets SourceRecordCount and TargetRecordCount through a short-lived count thread;
  // EDataCompare with the count's error text (both counts 0 then).
  virtual void CountRows();
  // Whether the values of that side's column are compared with trailing blanks removed, as
  // the server removes them (MySQL: the column is CHAR); other characters at the end count.
  virtual bool NeedsTrimRight(const TCompareField& field, bool is_source) const = 0;

  // Positions one side's reader on the row of that number, walking forward from the row it
  // stands on; only a number behind the current row starts the side over from its first row.
  // Opens the side when it is closed. False when the side has no row of that number (the side
  // is then at its end). Script creation and the export re-read rows with it, so that
  // re-reading rows in result order reads each side once (the MySQL results view reads by key,
  // TMyCompareTable::ReadRowsAt). The row is then seen through
  // SideValue.
  virtual bool SeekRow(bool is_source, std::int64_t rec_no);
  // The row number of the row the side stands on; -1 when closed or at its end.
  virtual std::int64_t CurrentRowNo(bool is_source) const = 0;

  // False when the key columns order alike on both sides (KeysOrderAlike: the merge method)
  // and the pair's rows did not show otherwise in this comparison; true otherwise (the hash
  // method, which matches rows whatever order each side has).
  bool UseHashCompare() const;
  // The two comparison methods, run by the pair's worker; each rebuilds Results from empty,
  // fires the worker events, raises the silent abort on a stop, and calls AfterCompare in every
  // case. A merge that finds a side's rows out of the order its keys are compared by (the
  // server orders them otherwise) opens the pair again and compares it by the hash method.
  void CompareHashes();
  void CompareMerge();
  // What a comparison found and a front end reads afterwards (KeyClash, the method the rows
  // forced) forgotten; called for every pair before its workers start.
  void ClearComparisonFindings();

  // Indices, then the field pairs, Synchronize and KeyError from a table pair.
  void Assign(const TPersistent& source) override;

 protected:
  // Fills the order facts of the key columns of a comparison (after the compared columns are
  // taken). Base: numbers for numeric columns, bytes otherwise, the values themselves.
  virtual void PrepareKeyOrder();
  // Called by the hash method after matching, while the hash records exist: sets KeyClash when
  // the origin side holds keys the destination would hold as one. Base: nothing.
  virtual void CheckMatchedKeys() {}
  // Called by the hash method after CheckMatchedKeys found no clash, while the hash records
  // exist, where a key column is held otherwise (KeyHeldOtherwise): asks the destination's
  // server which of the rows left unpaired on both sides it holds as one key, pairs them
  // (PairRows), and sets KeyClash when it holds origin keys as one or cannot be asked. Base:
  // nothing.
  virtual void ConfirmUnpairedKeys() {}
  // Called by the hash method after the comparison began, before anything is read: a
  // descendant that compares the pair on another road (the destination's server converting
  // the origin's keys) does it here, appends to Results and answers true; EKeyOrderMismatch
  // sends the pair back to the hash method. Base: false.
  virtual bool CompareHeldKeys() { return false; }
  // Whether this comparison found a side's rows out of the order its keys compare by.
  bool KeysOutOfOrder() const { return keys_out_of_order_.load(); }
  // Reports the position (rows of both sides dealt with) when it moved on by a visible step;
  // EAbort when the pair was stopped.
  void ProgressCheck(std::int64_t position, bool force = false) {
    core_.ProgressCheck(position, force);
  }
  // Pairs rows the comparison left unpaired, (source row, target row) each: their two results
  // become one, identical or different by the rows' data hashes, at the place of the source
  // row's result. Only while the hash records exist. Holds the pairs and a few bytes per pair
  // besides, nothing per result.
  void PairRows(std::vector<std::pair<std::int64_t, std::int64_t>> rows);
  // Two rows of one side whose keys matched as one although their exact keys differ (see
  // TCompareCore::FindMatchingKeys); only while the hash records exist.
  bool FindMatchingKeys(bool is_source, std::int64_t& first, std::int64_t& second) const {
    return core_.FindMatchingKeys(is_source, first, second);
  }
  // Whether a source value equals a target value of the field pair of that column (compared in
  // their comparable forms).
  bool ValuesEqual(TRawValue source_value, TRawValue target_value, int column) {
    return core_.ValuesEqual(source_value, target_value, column);
  }
  // The start of either comparison method (results emptied, progress reset, columns taken) and
  // its end, however it ends (hash records freed, AfterCompare).
  void BeginComparison();
  void EndComparison();
  // After a comparison found a side's rows out of the order its keys compare by: ends it, opens
  // the pair again (what the opening got goes again when it fails) and compares it by the hash
  // method, which needs no order.
  void CompareAgainByHashes();
  // Closes and frees both datasets (a descendant whose datasets are attached to connections it
  // owns calls this before those connections go).
  void FreeDataSets();

  std::unique_ptr<TDataSet> source_data_set_;
  std::unique_ptr<TDataSet> target_data_set_;
  // The field pairs of the columns taken (PairsFor the use), with each column's flags.
  using TColumnInfo = TCompareColumn;
  std::vector<TColumnInfo> columns_;
  TColumnsUse columns_use_ = TColumnsUse::Compare;
  bool columns_taken_ = false;

 private:
  TDataCompare* engine_;
  std::unique_ptr<TCompareFields> fields_;
  std::unique_ptr<TCompareResultList> results_;
  std::unique_ptr<TdvExecuteInfo> execute_info_;
  std::atomic<bool> stopped_{false};
  // Set when a merge found a side out of key order: the pair is compared by the hash method.
  std::atomic<bool> keys_out_of_order_{false};
  // After columns_ and stopped_, which it refers to.
  TCompareCore core_;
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

}  // namespace dv
