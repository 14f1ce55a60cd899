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
//
// Through the HTTP tunnel the script streams the rows of Open's statement (script level
// kTunnelStreamLevel on): it writes them while it reads them unbuffered, and the fetching thread
// takes them as they come, so the web server waits while enough batches are held and memory on
// both ends stays bounded. An older script holds the whole result and its reply in memory, and
// the client receives the reply whole. A read by a unique key goes in keyset batches through
// the tunnel (OpenInKeyBatches): "SELECT ... ORDER BY k1, k2 LIMIT n", then "SELECT ... WHERE
// <after the last key read> ORDER BY k1, k2 LIMIT n" until a statement gives fewer than n rows;
// the fetching thread runs the statements one after another, and the row numbers go on across
// them. Memory on both ends is then bounded by one statement's rows, whatever the script.
// The statements a reader runs are reported to the statement monitors (statement_monitor.h).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "compare/core/row_values.h"
#include "platform/charset_encoding.h"
#include "dataaccess/client/mysql_client_api.h"

namespace dv {

class TMyDatabase;

// The condition that selects the rows after a key in the order of "ORDER BY names" (ascending,
// NULL first): "k > v" for one column; for several "k1 >= v1 AND (k1 > v1 OR (k1 = v1 AND
// (k2 > v2 OR ...)))", whose first part lets the server read a range of an index. names: quoted
// column names; literals: one per name, exact SQL literals, nullopt for NULL (after NULL: "k IS
// NOT NULL"; equal to it: "k IS NULL"). The columns themselves are compared, so the comparisons
// use their collations, as ORDER BY does.
std::string AfterKeyCondition(const std::vector<std::string>& names,
                              const std::vector<std::optional<std::string>>& literals);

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

  // A read in keyset batches. The key must identify every row (a primary key, or a unique key
  // of NOT NULL columns, covered by the key columns) and its columns must compare with literals
  // of their values as ORDER BY orders them (same columns, same collations); otherwise
  // batches would skip or repeat rows, and the single statement is the only exact read.
  struct TKeyBatches {
    std::string Head;  // "SELECT <list> FROM <table>", UTF-8
    // The key columns in ORDER BY order: their positions in the select list and their quoted
    // names.
    std::vector<int> KeyColumns;
    std::vector<std::string> KeyNames;
    // The literal of a value of a key column (index into KeyColumns; never NULL). Called on the
    // fetching thread: it must not touch what the caller changes while the reader is open.
    std::function<std::string(std::size_t key, TRawValue value)> Literal;
    std::size_t RowsPerStatement = 1000;  // n of "LIMIT n", at least 1
  };
  // Opens a read of those rows in key order, on the connected database's session: in keyset
  // batches when the session goes through the HTTP tunnel, else as the one statement
  // "<Head> ORDER BY <KeyNames>" (streamed, like Open). Errors as for Open; a failure of a
  // later batch statement is raised by Next.
  void OpenInKeyBatches(TMyDatabase& database, TKeyBatches batches);
  // Whether the database's connection goes through the HTTP tunnel.
  static bool Tunnelled(const TMyDatabase& database);
  // Prepares a connection for readers (once, before the first Open on it): a reader may pause
  // between rows for a long time without the server ending the read.
  static void PrepareSession(TMyDatabase& database);
  // Frees the result (the rest of an unfinished result is read off the connection).
  void Close();
  // Closes a read that is given up (a stopped or failed comparison) without reading the rest of
  // an unfinished streamed result: the connection is aborted first (mariadb_cancel), so the read
  // ends at once, and the session can then only be closed. A read at its end, or one the
  // library cannot abort, is closed as Close does.
  void Abandon();
  // Ties this reader's fetching to another's (the other side of one comparison; nullptr
  // unties): while tied, a failure of this one's fetching ends the other's with the same
  // failure (its caller gets the rows fetched so far, then Next raises it; a batch it waits for
  // through the tunnel is given up), since the comparison fails with it anyway. Tie both ways
  // before the reads open and untie after both closed; the other must outlive the tie.
  void TieTo(TMyRowReader* other) { tied_ = other; }
  bool Active() const { return open_; }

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

  // Reads rows on the database's session (which must be connected), in its character set.
  void Attach(TMyDatabase& database);
  // The fetching thread: the rows of result_, or the statements of the keyset batches.
  void FetchAhead();
  void FetchKeyBatches();
  // Copies up to one batch of rows of a result; false when the result has no more rows (a
  // failure of the read is noted for Advance).
  bool FillBatch(myapi::TMySqlResultHandle* result, TBatch& batch);
  // Hands a batch to the reader (waits while enough are held); false when the reader stops.
  bool Deliver(std::unique_ptr<TBatch> batch, bool last);
  // Notes the session's last error for Advance (a generic text when it has none), or that
  // failure; a failure noted before stays.
  void NoteFetchError();
  void NoteFailure(const std::string& message, unsigned int code);
  // The tied reader's fetching failed (see TieTo).
  void EndWithFailureOf(const std::string& message, unsigned int code);
  bool FetchFailed();
  // Starts the fetching thread and stands on the first row.
  void StartFetching();
  // Moves to the next row of the batches (waits for the fetching thread).
  void Advance();
  [[noreturn]] void RaiseError();
  void StopFetching();

  myapi::TMySqlHandle* handle_ = nullptr;
  myapi::TMySqlResultHandle* result_ = nullptr;  // the single statement's
  bool open_ = false;
  TKeyBatches key_batches_;  // read by the fetching thread only while it runs
  bool in_key_batches_ = false;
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
  bool fetching_ = false;                      // guarded by mutex_: a fetching thread runs
  bool fetcher_done_ = false;                  // guarded by mutex_: it has ended
  bool failed_by_tied_ = false;                // guarded by mutex_: the failure is the tied one's
  // Guarded by mutex_: the tied reader's thread is ending this reader's read (EndWithFailureOf);
  // StopFetching waits for it, so that the result and the session outlive its cancel.
  int tied_ending_ = 0;
  TMyRowReader* tied_ = nullptr;               // set while no fetching thread runs
};

}  // namespace dv
