// Reads the rows of one statement once, front to back, as the server streams them: the result is
// not stored on the client (one row in memory at a time), so a table of any size is read with
// bounded memory and without the server skipping rows for every batch. The comparison reads each
// side of a table pair this way, and re-reading rows by number walks forward through such a read.
//
// While a reader is open its session can run no other statement: readers run on connections of
// their own (the comparison's private connections, the re-read connections of a table pair).
#pragma once

#include <cstdint>
#include <string>

#include "compare/row_values.h"
#include "dataaccess/charset_encoding.h"
#include "dataaccess/mysql_client_api.h"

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
  // A value of the current row (NULL at the end or for a bad column).
  TRawValue Value(int column) const {
    if (!row_ || column < 0 || column >= columns_) return TRawValue::Null();
    const char* data = row_[column];
    return data ? TRawValue{data, lengths_ ? lengths_[column] : 0} : TRawValue::Null();
  }
  // The character set of the texts (the connection's).
  TMyCharsetType Charset() const { return charset_; }

 private:
  void Fetch();
  [[noreturn]] void RaiseError();

  myapi::TMySqlHandle* handle_ = nullptr;
  myapi::TMySqlResultHandle* result_ = nullptr;
  MYSQL_ROW row_ = nullptr;
  unsigned long* lengths_ = nullptr;
  int columns_ = 0;
  std::int64_t row_no_ = -1;
  TMyCharsetType charset_ = myctUnknown;
};

}  // namespace dv
