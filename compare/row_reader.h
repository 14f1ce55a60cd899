// Reads the rows of one statement once, front to back, as the server streams them: the result is
// not stored on the client (one row in memory at a time), so a table of any size is read with
// bounded memory and without the server skipping rows for every batch. The comparison reads each
// side of a table pair this way, and re-reading rows by number walks forward through such a read.
//
// While a reader is open its session can run no other statement: readers run on connections of
// their own (the comparison's private connections, the re-read connections of a table pair).
//
// A second thread fetches the rows ahead, in batches of copied rows (a few batches at most are
// held), so that the server's sending, the client library's reading and the caller's work on
// the rows go on at the same time; the two sides of a comparison are thus read in parallel
// even where one thread walks both.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "compare/row_values.h"
#include "dataaccess/client/charset_encoding.h"
#include "dataaccess/client/mysql_client_api.h"

namespace dv {

class TMyDatabase;

class TMyRowReader {
 public:
  TMyRowReader() = default;
  ~TMyRowReader();
  TMyRowReader(const TMyRowReader&) = delete;
  TMyRowReader& operator=(const TMyRowReader&) = delete;

  // Runs the statement on the connected database's session and stands on its first row (row
  // number 0; AtEnd when there is none). EDatabaseError with the server's message and code when
  // the statement fails. An open reader is closed first.
  void Open(TMyDatabase& database, const std::u16string& statement);
  // Prepares a connection for readers (once, before the first Open on it): a reader may pause
  // between rows for a long time without the server ending the read.
  static void PrepareSession(TMyDatabase& database);
  // Frees the result (the rest of an unfinished result is read off the connection).
  void Close();
  bool Active() const { return result_ != nullptr; }

  // No current row: the read is over (or never opened).
  bool AtEnd() const { return row_ == nullptr; }
  // The number of the current row, from 0; at the end the number of rows read; -1 when closed.
  std::int64_t RowNo() const { return row_no_; }
  // Moves to the next row. A failure of the connection while reading raises EDatabaseError: a
  // read never ends early without saying so.
  void Next();

  int ColumnCount() const { return columns_; }
  // A value of the current row (NULL at the end or for a bad column); valid until Next.
  TRawValue Value(int column) const {
    if (!row_ || column < 0 || column >= columns_) return TRawValue::Null();
    const char* data = row_[column];
    return data ? TRawValue{data, lengths_[column]} : TRawValue::Null();
  }
  // The character set of the texts (the connection's).
  TMyCharsetType Charset() const { return charset_; }

 private:
  // Rows fetched ahead: their values one after another, and per row and column a pointer
  // (nullptr for NULL) and a size.
  struct TBatch {
    std::string Bytes;
    std::vector<std::size_t> Offsets;
    std::vector<const char*> Pointers;
    std::vector<unsigned long> Sizes;
    std::size_t Rows = 0;
  };

  // The fetching thread.
  void FetchAhead();
  // Moves to the next row of the batches (waits for the fetching thread).
  void Advance();
  [[noreturn]] void RaiseError();
  void StopFetching();

  myapi::TMySqlHandle* handle_ = nullptr;
  myapi::TMySqlResultHandle* result_ = nullptr;
  const char* const* row_ = nullptr;
  const unsigned long* lengths_ = nullptr;
  int columns_ = 0;
  std::int64_t row_no_ = -1;
  TMyCharsetType charset_ = myctUnknown;

  std::unique_ptr<TBatch> current_;
  std::size_t current_row_ = 0;
  std::thread fetcher_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<TBatch>> ready_;  // guarded by mutex_
  bool finished_ = false;                      // guarded by mutex_: no batch follows
  bool stop_ = false;                          // guarded by mutex_
  std::string fetch_error_;                    // guarded by mutex_
  unsigned int fetch_error_code_ = 0;          // guarded by mutex_
};

}  // namespace dv
