// The comparison run of the wizard: CompareData checks the thread count, asks whether to compare
// again, warns about BLOB field pairs left out and about compare keys that are not primary keys,
// then runs the engine's Compare under the progress dialog, one frame per worker slot, and names
// the pairs left out of the synchronization, each with its reason (keys that would clash in the
// destination, keys its server does not take, a question it could not be asked).
//
// The engine's worker events (OnBeforeCalculate, OnBeforeHashing, OnHashing, OnBeforeCompare,
// OnComparing) run in the workers: they only post to the progress dialog (queued to the GUI
// thread, in order) and read its Cancelled flag; a cancel stops the pair, and Compare ends with
// the silent abort once every worker is done. Compare itself runs on the GUI thread and serves
// the window's events while it waits (its lock statements wait in a thread of their own), so
// the window repaints; a Cancel also asks the engine to end every statement the run waits for
// (TDataCompare::Cancel), so that a run held up by another session's locks stops at once.
//
// Owned by the wizard window; GUI thread only (the handlers excepted, as said).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace dv {

class IWizardHost;
class TCompareTable;
class TMetaField;
class TObject;

// Whether a column is part of its table's primary key (a MySQL column's flag).
bool IsPrimaryKeyField(const TMetaField* field);

class TComparisonRun {
 public:
  explicit TComparisonRun(IWizardHost& host);

  // Locks or unlocks the correspondence trees while the comparison runs.
  std::function<void(bool locked)> SetTreesLocked;
  // Copies the database-family options onto the engine (MySQL: LockTables).
  std::function<void()> AssignSpecOptions;

  // Raises the silent abort when the user declines a warning or cancels; the thread-count
  // message when the count is out of range. After a comparison, a warning names the pairs
  // whose keys clash (ReportKeyClashes). The comparison is made in the direction (and with the
  // other options) the pages show now: which server decides the keys held otherwise, and which
  // side's trailing blanks and collation count, follow the direction. False when the user
  // answered No to comparing again: the results are the last comparison's, nothing ran.
  bool CompareData();

  // The compare keys that are not primary keys, "table.column" each, CR LF between them:
  // source side first, then target, in table and field order.
  std::string NonPrimaryKeyList() const;
  // Some field pair of some table pair holds BLOB values.
  bool HasBlobFieldPairs() const;
  // The pairs the last comparison left out of the synchronization because their keys would
  // clash in the destination (TCompareTable::KeyClash), one text each, CR LF between them.
  std::string KeyClashList() const;

  // Engine event handlers (workers).
  void DoBeforeCalculate(TObject* sender, TCompareTable* table);
  void DoBeforeHashing(TObject* sender, TCompareTable* table);
  void DoHashing(TObject* sender, std::int64_t rec_no, std::int64_t record_count,
                 TCompareTable* table);
  void DoBeforeCompare(TObject* sender, TCompareTable* table);
  void DoComparing(TObject* sender, std::int64_t rec_no, std::int64_t record_count,
                   TCompareTable* table);

 private:
  // A warning (OK only) with KeyClashList, when it is not empty (and the window does not close
  // after the work).
  void ReportKeyClashes() const;

  IWizardHost& host_;
};

}  // namespace dv
