// The batch script executor: runs a script of many statements on a transaction component, with
// events before and after each statement and on each error, so that a caller can show
// progress, alter statements, count rows and decide whether an error stops the run. The script
// comes as text, as a stream of UTF-16LE text read in pieces, or both (the text first; a
// statement may begin in the text and end in the stream).
//
// TZTransact::BatchExecSql runs a script as the caller's TBatchPolicy (batch_policy.h) says, by
// one of the runners of batch_runners.h: one statement at a time through TZTransact::ExecSql,
// which commits as AutoCommit says (the default), or several in one exchange: the statements up
// to each COMMIT where the session runs blocks (TBatchBlocks), consecutive row statements where
// it runs groups (TBatchGroups); the events still come statement by statement. Statements are
// cut by the transaction's scanner (DELIMITER lines and routine bodies understood); the
// executor itself neither begins nor commits. The stream is read in pieces of
// kBatchStreamPieceBytes and the consumed text is dropped only when more is added; a statement
// cut off by the end of the text read is read again from its start once at least as much text
// again has been added, so that a statement of many pieces is read a few times over in all,
// not once a piece. A run is so linear in the script's size and holds at most about twice the
// longest statement plus one piece (and, with groups, the statements read ahead for one group). A block that runs again
// (TBatchRollbacks) is read again from the script at its place, so that what a run holds does
// not grow with the statements between two COMMITs; that needs a stream whose size can be told
// (one that can seek), else a block that failed runs only once. Such a stream is read to the
// size it had when the run began and no further: a stream that is shorter then raises
// EReadError, one that has grown (or that the policy's StreamUnchanged finds changed) raises
// EStreamChangedError. That is checked after each piece read, where the stream ends and before
// each exchange with the server, so that a last statement cut off by the old size never runs as
// it stands, and nothing runs once the script is not what it was.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <utility>
#include <vector>

#include "dataaccess/client/batch_policy.h"
#include "dataaccess/client/database_components.h"
#include "platform/component.h"
#include "platform/exceptions.h"
#include "platform/string_list.h"

namespace dv {

inline constexpr std::size_t kBatchStreamPieceBytes = 100000;

// A script stream ended before the size it announced.
class EReadError : public Exception {
 public:
  EReadError() : Exception("Stream read error") {}

 protected:
  explicit EReadError(const std::string& message) : Exception(message) {}
};

// A script stream changed while the run read it: it grew past the size it had when the run
// began, or the caller's check (TBatchPolicy::StreamUnchanged) found it changed.
class EStreamChangedError : public EReadError {
 public:
  EStreamChangedError() : EReadError("Stream changed while it was read") {}
};

// A statement of a batch run failed with a database error. The message is the server's,
// followed by " (line N)"; the statement's place in the script comes along.
class EBatchSqlError : public EDatabaseError {
 public:
  EBatchSqlError(const EDatabaseError& cause, std::int64_t line, std::int64_t position,
                 std::int64_t length);
  const std::string& ServerMessage() const { return server_message_; }
  std::int64_t Line() const { return line_; }
  std::int64_t Position() const { return position_; }
  std::int64_t Length() const { return length_; }

 private:
  std::string server_message_;
  std::int64_t line_;
  std::int64_t position_;
  std::int64_t length_;
};

class TZBatchSql : public TComponent {
 public:
  explicit TZBatchSql(TComponent* owner = nullptr);
  ~TZBatchSql() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Not owned; forgotten when that component is destroyed.
  TZTransact* Transaction() const { return transaction_; }
  void SetTransaction(TZTransact* value);
  // The script text as lines (copied on assignment).
  const std::vector<std::u16string>& Sql() const { return sql_; }
  void SetSql(std::vector<std::u16string> lines) { sql_ = std::move(lines); }
  // The lines as the published string list "Sql" (UTF-8, one item a line), which the settings
  // engines store line by line; a change of the list is a change of the lines.
  TStringList& SqlStrings();
  // The lines joined by CR LF; setting splits at CR LF, LF or CR.
  std::u16string SqlText() const;
  void SetSqlText(std::u16string_view text);
  // Further script text (UTF-16LE bytes, a byte-order mark FF FE at its start is dropped); not
  // owned; may be null.
  std::istream* SqlStream() const { return sql_stream_; }
  void SetSqlStream(std::istream* value) { sql_stream_ = value; }
  // How ExecSql runs the script (the default: one statement at a time).
  const TBatchPolicy& Policy() const { return policy_; }
  void SetPolicy(TBatchPolicy value) { policy_ = std::move(value); }
  // The row count of the last statement of the last run (0 after a run that failed).
  std::int64_t RowsAffected() const { return rows_affected_; }
  // Statements of the last run that failed and were skipped by the transaction's OnBatchError.
  std::int64_t ErrorCount() const;

  TNotifyEvent OnBeforeExecute, OnAfterExecute;

  // "Transaction component not defined" without a transaction. Connects the transaction and
  // runs the text and the stream as Policy says; OnAfterExecute only after a run that did not
  // stop on an error.
  void ExecSql();

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  TZTransact* transaction_ = nullptr;
  void SqlStringsChanged();

  std::vector<std::u16string> sql_;
  TStringList sql_strings_;
  bool sql_strings_syncing_ = false;
  std::istream* sql_stream_ = nullptr;
  TBatchPolicy policy_;
  std::int64_t rows_affected_ = 0;
};

}  // namespace dv
