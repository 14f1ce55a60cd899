// Reads the pages of one table pair's results for the results view: which results a page shows
// (the paging rule) and the rows of both sides for them, read again from the two databases
// by key through the pair (TMyCompareTable::ReadRowsAt) and turned into the grids' texts.
//
// Paging rule: a shown result is any result when identical ones are viewed, else any result that
// is not cmptIdentical. Page P (from 0) holds the shown results numbered P * page_size up to the
// page size. The last page of n shown results is (n - 1) div page_size, 0 when n is 0.
//
// Reading: the rows of a page are read by key, each side with statements that are read to
// their end and closed before the page is shown (TMyCompareTable::ReadRowsAt): rows whose key
// the comparison kept by that key, the others in runs from the nearest anchor the comparison
// kept before them ("after this key, ORDER BY the key, LIMIT the rows up to the last one the
// page needs"). Nothing stays open on the servers while a page is shown, so the tables are not
// held (no statement running, no metadata lock), and every page costs about its own rows
// wherever it lies. The reader keeps the last pages it read, so that going back a page reads
// nothing; a fresh reader (the view's Refresh) reads everything anew.
//
// Texts: "<NULL>" for NULL, "<BLOB>" for a BLOB value, "0000-00-00" for a zero date, date-time or
// time stamp; otherwise the exact text the server sent (fractions of seconds, TIME beyond 24
// hours and DECIMAL digits as they are; texts in UTF-8). Whether the two values of a different
// result differ is decided as the comparison decides it (TCompareTable::ComparableValue, byte
// for byte), never through floating point.
//
// GUI thread only (the pair must not be compared meanwhile).
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <vector>

#include "gui/wizard/result_grid_model.h"

namespace dv {

class TBlobCollection;
class TCompareField;
class TCompareResultList;
class TCompareTable;

class TDataCompare;
class TMyDataCompare;

// Whether a result of that kind has a row on that side (identical and different rows on both,
// an additional row on the source only, a missing row on the target only).
bool ResultHasSide(TcmpType kind, bool is_source);

// Sets the MySQL engine's rows per fetch (1 to 1,000,000) for the reads of a page or an export
// and restores the old value when it goes out of scope; does nothing for another engine.
class TRecordsPerFetchGuard {
 public:
  TRecordsPerFetchGuard(TDataCompare& engine, std::int64_t rows);
  ~TRecordsPerFetchGuard();
  TRecordsPerFetchGuard(const TRecordsPerFetchGuard&) = delete;
  TRecordsPerFetchGuard& operator=(const TRecordsPerFetchGuard&) = delete;

 private:
  TMyDataCompare* engine_;
  std::int32_t saved_ = 0;
};

class TResultPageReader {
 public:
  // view_blobs: BLOB field pairs get a grid column.
  TResultPageReader(TCompareTable& pair, bool view_blobs);

  TCompareTable& Pair() const { return pair_; }
  // One per grid column: the field pair's index in the pair's field pairs, and the column.
  const std::vector<TResultGridColumn>& Columns() const { return columns_; }
  const std::vector<int>& ColumnFields() const { return column_fields_; }

  // The number of shown results and the index of the last page (0 when there is none).
  static std::int64_t ShownCount(const TCompareResultList& results, bool view_identical);
  static std::int64_t GetLastPage(const TCompareResultList& results, bool view_identical,
                                  std::int64_t page_size);
  // The indexes of the results page shows, in order (empty beyond the last page).
  static std::vector<std::int64_t> PageResults(const TCompareResultList& results,
                                               bool view_identical, std::int64_t page,
                                               std::int64_t page_size);

  // Called after each shown result is read, with the number read so far.
  using TProgress = std::function<void(std::int64_t done)>;
  // The rows of a page. Errors of the read (a lost connection) propagate; a row that is no
  // longer there leaves that side's record empty.
  std::vector<TResultGridRow> ReadPage(bool view_identical, std::int64_t page,
                                       std::int64_t page_size, const TProgress& progress = {});
  // Whether ReadPage would show that page from the pages kept, without reading.
  bool IsPageKept(bool view_identical, std::int64_t page, std::int64_t page_size) const;

  // The BLOB values of the rows of one result, read again from the servers for the BLOB viewer
  // (the pages keep only their texts): one collection per side with an item per BLOB grid
  // column that is not NULL there (Id: the grid column, Name: that side's field name); nullptr
  // for a side the result lacks, whose row is gone, or without such a value. Errors of the
  // read propagate.
  struct TRowBlobs {
    std::unique_ptr<TBlobCollection> Source;
    std::unique_ptr<TBlobCollection> Target;
  };
  TRowBlobs ReadRowBlobs(std::int64_t result_index);

  // Whether the field's column of the side is a TIMESTAMP, whose values every session reads in
  // UTC (README "Time stamps"): its header and the export's caption say so.
  static bool ShownInUtc(const TCompareField& field, bool is_source);
  // The display text of a value of the current row of one side at a field pair's position.
  static QString DisplayText(TCompareTable& pair, const TCompareField& field, int field_index,
                             bool is_source);

 private:
  struct TCachedPage {
    bool ViewIdentical = false;
    std::int64_t Page = 0;
    std::int64_t PageSize = 0;
    std::vector<TResultGridRow> Rows;
  };
  static constexpr std::size_t kCachedPages = 8;

  // Reads the rows of these results from the servers.
  std::vector<TResultGridRow> ReadResults(const std::vector<std::int64_t>& indexes,
                                          const TProgress& progress);
  // Reads those rows of one side for StandOnRow (MySQL pairs; false for another pair, whose
  // rows StandOnRow walks to).
  bool ReadRows(bool is_source, std::vector<std::int64_t> rec_nos);
  // Stands the side on a row read by ReadRows (or walked to); false when it is gone.
  bool StandOnRow(bool is_source, std::int64_t rec_no);
  const TCachedPage* Cached(bool view_identical, std::int64_t page, std::int64_t page_size);
  void Keep(bool view_identical, std::int64_t page, std::int64_t page_size,
            std::vector<TResultGridRow> rows);

  TCompareTable& pair_;
  std::vector<TResultGridColumn> columns_;
  std::vector<int> column_fields_;
  std::list<TCachedPage> cache_;  // the most recently used first
};

}  // namespace dv
