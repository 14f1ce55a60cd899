// A statement on a MySQL host's own session (its connection and transaction), read row by row
// with the columns taken by name (case-insensitive) or by position. The server objects and the
// account model read and change the server through it. Not thread-safe; one statement at a
// time.
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "dataaccess/client/direct_access.h"

namespace dv {

class TMyHost;

class TMyHostQuery {
 public:
  explicit TMyHostQuery(TMyHost& host);
  ~TMyHostQuery();
  TMyHostQuery(const TMyHostQuery&) = delete;
  TMyHostQuery& operator=(const TMyHostQuery&) = delete;

  // Opens sql on its first row; a failure raises EDatabaseError with the server's text and
  // error number (a listing that failed must not look like an empty one).
  void Open(const std::string& sql);
  // As Open, but false, with nothing read, when the server refused the statement for want of
  // rights (by error number).
  bool OpenUnlessDenied(const std::string& sql);
  // Runs a statement without rows; a failure raises the server's text with every occurrence of
  // each hidden text replaced by "***" (a password must not travel in an error).
  void Exec(const std::string& sql, std::initializer_list<std::string> hidden = {});

  bool Eof() { return query_.GetEof(); }
  void Next() { query_.Next(); }
  void Close() { query_.Close(); }
  // The names of the result's columns, as the server gives them.
  std::vector<std::string> ColumnNames();
  // The column's value as UTF-8 text; "" for NULL or a column the result does not have.
  std::string Column(const std::string& name);
  std::string Column(int index);

 private:
  // Opens sql; false (with the error text and number) when the server refused it.
  bool TryOpen(const std::string& sql, std::string& error, int& code);

  TDirMySqlQuery query_;
  std::map<std::string, int> columns_;
};

}  // namespace dv
