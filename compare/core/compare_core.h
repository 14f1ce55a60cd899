// The comparison of one table pair's rows, apart from where the rows come from: the merge of
// the two sides read in compare-key order, the hash method (both sides hashed, source rows
// matched to target rows by key hash whatever order each side has), what makes two rows
// identical or different, and the row numbers each result carries. The rows are reached
// through a TRowSource (row_source.h); TCompareTable drives the core for its pair and fires
// the engine's events, tests drive it over a TMemoryRowSource.
//
// Results (both methods): every row of each side is reported once. A row of both sides is
// cmptIdentical or cmptDifferent, a row only in the source cmptAdditional, a row only in the
// target cmptMissing. A result names the row of each side by its 0-based position in that
// side's key order; the side without the row names its next row not yet reported and, once it
// is used up, its row count (merge) or its last position (hash).
//
// Ownership: the row source, the column facts and the flags given to the constructor belong to
// the caller and outlive the core; the core owns its hash records and scratch space.
// Threads: one comparison at a time, in the calling thread; the hash method reads the target
// side in a second thread (TRowSource::StartSideThread) while the calling thread reads the
// source side. Errors: what the row source throws goes through; a stop raises EAbort.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "compare/core/compare_result.h"
#include "compare/core/destination_form.h"
#include "compare/core/result_kinds.h"
#include "compare/core/row_hashing.h"
#include "compare/core/row_source.h"
#include "compare/core/row_values.h"
#include "platform/exceptions.h"

namespace dv {

class TCompareField;

// How the values of a compare-key column are ordered and matched: as numbers (any integer,
// decimal or floating-point text), as bytes (binary strings), or as the server's sort keys of
// texts (WEIGHT_STRING), which hold texts equal under the column's collation equal.
enum class TKeyOrder : std::uint8_t { Number, Bytes, SortKey };

// The facts of one column the core reads (columns numbered as the row source numbers them).
struct TCompareColumn {
  const TCompareField* Field = nullptr;  // the field pair; the core does not use it
  bool IsKey = false;
  bool Compared = false;  // among the pair's compared field pairs
  bool Numeric = false;
  bool SourceText = false;  // character text on that side (IgnoreCase applies to it)
  bool TargetText = false;
  bool SourceTrim = false;  // CHAR on that side: trailing blanks removed (as the server does)
  bool TargetTrim = false;
  bool ReadOnly = false;  // generated on a side: does not decide whether two rows differ
  // A date, date-time, time stamp or TIME on both sides: compared by the instant or duration
  // its text stands for, whatever digits of fraction each side writes (CanonicalTemporalText).
  bool Temporal = false;
  // Texts read as their exact bytes in this set on both sides (compared by those bytes,
  // written as hexadecimal literals with its introducer); empty: converted.
  std::string ExactCharset;
  // Key columns of a comparison: how they order and match, and where their order value is
  // (a column of the row after the compared ones; -1: the value itself).
  TKeyOrder Order = TKeyOrder::Bytes;
  int OrderColumn = -1;
  // SortKey: the space weight the server's order pads with (a padding collation, or CHAR
  // columns, which the server orders padded to their length in any collation); empty: none.
  std::string Pad;
  // Where the destination's column holds the origin's values otherwise than the origin reads
  // them (another type, size, scale or fraction of seconds): the origin's values are compared
  // as the destination will hold them (destination_form.h); Kind None: as they are read.
  TDestinationForm Form;
  // A key column whose two sides differ in type, size or collation: where the comparison leaves
  // rows of both sides unpaired, the destination server says which keys it holds as one
  // (TCompareTable::ConfirmUnpairedKeys); the comparison's own rules are only the fast path.
  bool KeyHeldOtherwise = false;
  // Such a key column where a side's column does not hold character text: the destination
  // holds a paired row's key as it is, so that the key neither makes the row different nor is
  // written by an UPDATE.
  bool KeyEqualWhenPaired = false;
};

// Raised by TCompareCore::Merge when a side's rows do not come in the order the merge compares
// keys by (the server orders them otherwise than the key facts say): the merge's results
// cannot be trusted, and the pair is to be compared by the hash method instead.
class EKeyOrderMismatch : public Exception {
 public:
  explicit EKeyOrderMismatch(bool is_source)
      : Exception(is_source ? "The source rows do not come in compare-key order"
                            : "The target rows do not come in compare-key order") {}
};

class TCompareCore {
 public:
  // ignore_case: whether texts are compared upper-cased (read at each comparison of values);
  // stopped: the pair's stop flag, polled at every row and set when a side's read fails.
  TCompareCore(TRowSource& rows, const std::vector<TCompareColumn>& columns,
               const bool& ignore_case, std::atomic<bool>& stopped);
  ~TCompareCore();
  TCompareCore(const TCompareCore&) = delete;
  TCompareCore& operator=(const TCompareCore&) = delete;

  // Called with the position (rows of both sides dealt with) when the comparison moved on by
  // a visible step, and at its end; may stop the pair.
  std::function<void(std::int64_t position)> OnProgress;
  // Called while the hash records are built, in the calling thread: rows hashed (both sides)
  // and the total given to BuildHashStreams.
  std::function<void(std::int64_t hashed, std::int64_t total)> OnHashing;

  // ---- Values ----
  // A value of that side's column made comparable across the two sides: texts in UTF-8 (or,
  // read as exact bytes, in their column's character set), CHAR values trimmed, texts (and the
  // other side's values of a text) upper-cased with IgnoreCase, numbers, dates and times in
  // their canonical text; a value of the origin side of a column with a Form as the destination
  // will hold it (a key always, another column where the destination keeps the value whole:
  // DestinationKeepsValue), then made comparable as the destination's values are. buffer holds
  // the result when it is neither the value itself nor a part of it.
  TRawValue ComparableValue(TRawValue value, int column, bool is_source,
                            std::string& buffer) const {
    return ComparableValue(value, column, is_source, buffer, ignore_case_);
  }
  // The same with texts upper-cased (fold_case) or as they are, whatever IgnoreCase says.
  TRawValue ComparableValue(TRawValue value, int column, bool is_source, std::string& buffer,
                            bool fold_case) const;
  // Whether a source value equals a target value of that column (compared in their comparable
  // forms).
  bool ValuesEqual(TRawValue source_value, TRawValue target_value, int column);
  // The value a key column is ordered and matched by (its order column, or the value itself).
  TRawValue OrderValue(bool is_source, int column) const;
  // The order of the two current rows' keys (-1: the source row's key comes first, 0: the keys
  // match, 1: the target row's comes first; NULL first).
  int CompareKeys() const;
  // The order of two order values of a key column (as CompareKeys orders them).
  static int CompareOrderValues(const TCompareColumn& info, TRawValue a, TRawValue b);
  // The kind of two current rows whose keys match: cmptIdentical, or cmptDifferent when a
  // column that is not read-only differs (key columns count with their exact values).
  TcmpType CompareRow();
  // The hash record of the current row of one side: the key's order values into the key hash,
  // the comparable values of every column (keys included) into the data hash, the key values
  // as read into the exact key hash. The two sides may be hashed at the same time from two
  // threads.
  void CalcRowHash(bool is_source, THashRecord& record);
  // The low half of the hash of the exact key values (as read, not normalised: 'a' and 'A' are
  // two keys here whatever IgnoreCase says) of the current row of one side.
  std::uint64_t CurrentKeyHash(bool is_source);

  // ---- Comparing ----
  // Starts the progress over for a comparison of total rows (both sides).
  void ResetProgress(std::int64_t total);
  // Reports the position when it moved on by a visible step (or force), then raises EAbort
  // when the pair was stopped.
  void ProgressCheck(std::int64_t position, bool force = false);
  // The merge method: both sides in key order, appended to results. Each side's rows are
  // checked to come in the order the keys are compared by; EKeyOrderMismatch when one does not
  // (the results appended so far are then worthless).
  void Merge(TCompareResultList& results);
  // Reads both sides to their ends into hash records (the target side in a second thread); a
  // failure's message goes to error_text (empty on success) and stops; a stop ends the reading.
  void BuildHashStreams(std::int64_t total, std::string& error_text);
  // The hash method's matching of the records BuildHashStreams built, appended to results.
  void MatchHashes(TCompareResultList& results);
  // After BuildHashStreams: two rows of one side whose keys match (equal key hashes) although
  // their exact keys differ, i.e. two keys the key facts make one ('a' and 'A' matched in a
  // case-insensitive collation). Their row numbers, the lower first; false when there are none.
  bool FindMatchingKeys(bool is_source, std::int64_t& first, std::int64_t& second) const;
  // The hash records; nullptr outside a hash comparison.
  THashStream* SourceHashes() const { return source_hashes_.get(); }
  THashStream* TargetHashes() const { return target_hashes_.get(); }
  void FreeHashStreams();

 private:
  // Records a result of the merge method while both sides stand on its rows.
  void RecordResult(TCompareResultList& results, std::int64_t source_rec_no,
                    std::int64_t target_rec_no, TcmpType kind);
  bool Stopped() const { return stopped_.load(); }
  // The order values of the key columns of the row a side stood on before it moved on, and the
  // check that the side's new row does not come before them (Merge).
  void KeepLastKey(bool is_source);
  bool AfterLastKey(bool is_source) const;

  TRowSource& rows_;
  const std::vector<TCompareColumn>& columns_;
  const bool& ignore_case_;
  std::atomic<bool>& stopped_;
  std::unique_ptr<THashStream> source_hashes_;
  std::unique_ptr<THashStream> target_hashes_;
  // Progress: the position last reported and the step between two reports.
  std::int64_t reported_position_ = -1;
  std::int64_t report_step_ = 1;
  // Scratch space of CalcRowHash (one per side: the two sides are hashed in two threads) and
  // of ValuesEqual.
  struct THashScratch {
    TValueHasher Key;
    TValueHasher Data;
    TValueHasher Exact;  // the exact key values (results' key hashes)
    std::string Buffer;
  };
  THashScratch source_scratch_;
  THashScratch target_scratch_;
  // KeepLastKey of each side: per key column its order value and whether it was NULL.
  struct TLastKey {
    std::vector<std::string> Values;
    std::vector<bool> Null;
  };
  TLastKey source_last_;
  TLastKey target_last_;
  std::string scratch_b_;
  std::string scratch_c_;
};

}  // namespace dv
