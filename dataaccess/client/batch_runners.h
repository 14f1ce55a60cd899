// The runners behind TZTransact::BatchExecSql (batch_sql.h), one a way of running a script:
// TBlockRunner sends the statements up to each COMMIT in one exchange (TBatchBlocks);
// TStatementRunner runs one statement an exchange; TGroupRunner, a statement runner, sends
// consecutive row statements together (TBatchGroups). Each runs a block again after a failure
// that undid it (TBatchRollbacks): the block runner by the block's answer, the others by
// reading the script again from the block's start. Their base, TBatchRunner, reads the script
// and reports each statement through the transaction's events; the transaction keeps what the
// run tells (BatchCurPos, BatchErrorCount, BatchBlockCommitted, ...).
//
// Used by batch_sql.cpp only: BatchExecSql picks the runner, runs it and drops it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dataaccess/client/batch_policy.h"
#include "dataaccess/client/database_components.h"

namespace dv {

// Reads a script stream of UTF-16LE bytes in pieces. When the stream can tell its size, it is
// read to that size: a stream that ends before it raises EReadError, and after each piece
// CheckUnchanged is done; otherwise it is read to its end.
class TScriptStreamReader {
 public:
  explicit TScriptStreamReader(std::istream* stream);

  // Where the size is known: EReadError when the stream now ends before that size,
  // EStreamChangedError when it ends after it or the check set answers false.
  void CheckUnchanged();
  // The check CheckUnchanged asks first (may be empty): whether the stream is as it was, its
  // size included; the stream itself is measured only when it answers false.
  void SetUnchangedCheck(std::function<bool()> unchanged) { unchanged_ = std::move(unchanged); }

  // Whether the script can be read again from any of its places: no stream, or one whose size
  // (and so whose start) is known.
  bool CanSeek() const { return !stream_ || size_known_; }
  // Makes the next piece begin at the stream's UTF-16 unit of that index (the byte-order mark at
  // its start not counted). Only where CanSeek.
  void SeekUnit(std::uint64_t unit);
  bool More() const;
  // Appends the next piece to text as UTF-16 code units. A last odd byte is dropped.
  void ReadPiece(std::u16string& text);

 private:
  std::istream* stream_;
  bool size_known_ = false;
  std::istream::pos_type start_ = 0;
  std::uint64_t size_ = 0;
  std::uint64_t remaining_ = 0;
  std::uint64_t mark_bytes_ = 0;  // 2 when the stream begins with the byte-order mark
  bool ended_ = false;
  bool first_unit_ = true;
  std::optional<unsigned char> odd_byte_;
  std::vector<char> buffer_;
  std::function<bool()> unchanged_;
};

// A statement of the script as read, with its place.
struct TScriptStatement {
  std::u16string Statement;
  std::int64_t Position = 0, Length = 0, Line = 0;
  bool Commit = false;
  std::u16string Delimiter;  // the scanner's delimiter where the statement begins
};

// Reads the script (the text, then the stream in pieces) statement by statement and reports
// each statement's outcome through the transaction's events; what a runner does with a
// statement is its own.
class TBatchRunner {
 public:
  TBatchRunner(TZTransact& transact, const std::u16string& text, std::istream* stream);
  virtual ~TBatchRunner() = default;
  TBatchRunner(const TBatchRunner&) = delete;
  TBatchRunner& operator=(const TBatchRunner&) = delete;

  // Runs the script; answers the row count of the last statement reported run (0 when none).
  std::int64_t Run();
  // The stream is checked with unchanged (TBatchPolicy::StreamUnchanged) first; before Run.
  void SetStreamCheck(std::function<bool()> unchanged) {
    reader_.SetUnchangedCheck(std::move(unchanged));
  }

 protected:
  // The script's next statement (blank statements and client commands passed over); false at
  // its end.
  virtual bool Next(TScriptStatement& statement) { return ReadNext(statement); }
  // Runs, or keeps for later, the next statement, its place already set.
  virtual void Take(TScriptStatement statement) = 0;
  // The script has ended.
  virtual void Finish() {}
  // The script read again from a place it passed: the scanner starts at that statement with
  // the delimiter it had there. Only where CanReadAgain.
  virtual void ReadAgainFrom(const TScriptStatement& at);
  bool CanReadAgain() const { return reader_.CanSeek(); }

  // Reads the script's next statement and sets the place to it.
  bool ReadNext(TScriptStatement& statement);
  // Before each exchange: the script stream is still as it was when the run began
  // (TScriptStreamReader::CheckUnchanged), so that what was read of it still stands.
  void CheckStream() { reader_.CheckUnchanged(); }
  // The statement being run (its place in the script) is that one.
  void Place(const TScriptStatement& statement);
  // A statement's outcome through the events: run (Run(sql) answers its rows; sql as
  // OnBeforeBatchExec left it) or failed with a database error, which OnBatchError may let pass.
  template <typename TRun>
  void Report(const std::u16string& statement, const TRun& run);
  // Tells OnBeforeBatchExec (on a copy, kept in altered) and OnBatchStatement of the statement;
  // answers the statement to run.
  const std::u16string& Announce(const std::u16string& statement,
                                 std::optional<std::u16string>& altered);

  TZTransact& transact_;
  TZTransact::TBatchState& state_;
  // The warnings of the statement being reported: set by the run Report calls, told through
  // OnBatchWarnings once it has run.
  TStatementWarnings warnings_;

 private:
  // The scanner goes on with that text. While the stream has more, a CR at its end waits until
  // what follows it is known, so that a CR LF split between pieces counts as one line end.
  void SetScannerText(std::u16string text);
  // The scanner goes on with the text after the statement it extracted last alone (the text
  // before it is let go).
  void DropTextRead();

  const std::u16string& text_;
  std::unique_ptr<TZSqlScanner> scanner_;
  TScriptStreamReader reader_;
  // Where the scanner's text begins in the whole script (characters and lines before it).
  std::int64_t position_base_ = 0;
  std::int64_t line_base_ = 0;
  bool held_carriage_return_ = false;
  bool script_ended_ = false;
  std::int64_t result_ = 0;
};

// Tunnel blocks (TBatchBlocks): the statements up to each COMMIT go in one exchange, the
// events come once its answer is in. Where the session sends several blocks a request
// (BlocksRequestBytes), the script is read on while a request runs, so that the next request
// is ready when the answers are in.
class TBlockRunner : public TBatchRunner {
 public:
  // rollbacks: null without.
  TBlockRunner(TZTransact& transact, const std::u16string& text, std::istream* stream,
               const TBatchBlocks& blocks, const TBatchRollbacks* rollbacks);
  // The session lets go of what it kept for the blocks, however the run ended.
  ~TBlockRunner() override;

 protected:
  bool Next(TScriptStatement& statement) override;
  void Take(TScriptStatement statement) override;
  void Finish() override;

 private:
  using TBlock = std::vector<TScriptStatement>;
  // What a block sends: its statements without its COMMIT, with their flags. The statements
  // are the block's own, moved into the request for the exchange only (LendStatements): a
  // statement of many megabytes is not copied for it.
  struct TBlockRequest {
    std::vector<std::u16string> Statements;
    std::vector<std::u16string*> Sources;
    std::vector<bool> MustChange, MayShare;
  };
  // A block read and not yet reported, with its runs so far.
  struct TQueuedBlock {
    TBlock Entries;
    int Runs = 1;
    std::size_t Bytes = 0;
  };

  void AddToRequest(TBlock& block, TBlockRequest& request) const;
  // Runs the exchange with the request's statements moved in from the block, and moves them
  // back however it ends (before an exchange that failed is reported).
  template <typename TCall>
  auto LendStatements(TBlockRequest& request, const TCall& call);
  // The block read so far has taken its newest statement: it is refused (after the blocks read
  // before it are sent and reported) as soon as it can no longer fit a request. Its statements
  // up to its COMMIT are then read on and counted, not kept, so that the refusal and the run's
  // counts tell the whole block.
  void CheckBlockGrowth();
  // Tells OnBatchSentAhead the statements of the blocks in flight not yet reported.
  void TellSentAhead();
  // statements: how many the first block holds when that is more than it has read (a block
  // refused while it was read); 0: its own.
  [[noreturn]] void ExchangeLost(const EDatabaseError& error,
                                 const std::vector<TBlock*>& unanswered,
                                 std::size_t statements = 0);
  std::pair<std::size_t, bool> UndoneIn(const TTunnelBlockReply& reply, int run);
  void ReportBlock(const TBlock& block, const TTunnelBlockReply& reply, std::size_t undone_at);
  void ThrowIfCommitFailed(const TTunnelBlockReply& reply);
  void RunBlock();
  bool NextRequestFull() const;
  void QueueBlock();
  void SendRequest();
  void TakeAnswers();
  void RunBlocks(bool script_ended);

  const TBatchBlocks& blocks_;
  const TBatchRollbacks* rollbacks_;
  // The statements read since the last COMMIT (that COMMIT included); how many of them are not
  // the COMMIT, and at least how many bytes they take in a request, all of them and the largest.
  TBlock block_;
  std::size_t block_statements_ = 0;
  std::uint64_t block_bytes_ = 0;
  std::uint64_t block_largest_ = 0;
  // Several blocks a request: the blocks read and not yet reported; the first in_flight_ of
  // them went with the request whose answers are awaited.
  std::size_t request_bytes_;
  std::deque<TQueuedBlock> queue_;
  std::size_t in_flight_ = 0;
};

// One statement at a time, each in its own exchange (TGroupRunner: several). With rollbacks a
// block runs again by reading the script again from its first statement, so nothing of it is
// kept but places.
class TStatementRunner : public TBatchRunner {
 public:
  // rollbacks: null without.
  TStatementRunner(TZTransact& transact, const std::u16string& text, std::istream* stream,
                   const TBatchRollbacks* rollbacks);

 protected:
  void Take(TScriptStatement statement) override;
  // Runs a statement (read as the script has it, sql as the events left it); answers its rows.
  virtual std::int64_t Exec(const std::u16string& read, const std::u16string& sql);
  // A statement of the block being run that failed and was let pass: a run again of the block
  // passes over it.
  bool PassedOver(const TScriptStatement& statement) const;

 private:
  void EndBlock();
  // Reports the statement failed with that error.
  void Fail(const std::u16string& statement, const EDatabaseError& error);

  const TBatchRollbacks* rollbacks_;
  // With rollbacks: where the block begins, the places of its statements that were let pass,
  // the runs of the block so far, and the failure that made the last run of the block fail
  // (its later statements up to the next COMMIT are not run). After a last run that failed,
  // the block is read once more to report its statements up to the failing one as undone.
  std::optional<TScriptStatement> block_start_;
  std::vector<std::int64_t> block_passed_;
  int block_runs_ = 1;
  std::optional<EDatabaseError> block_lost_;
  struct TUndoneReport {
    std::int64_t FailedAt;  // the place of the statement that failed
    EDatabaseError Error;
  };
  std::optional<TUndoneReport> undone_report_;
};

// Direct groups (TBatchGroups): a row statement goes with the row statements that follow it,
// read ahead; each then is reported by the outcome its group brought.
class TGroupRunner : public TStatementRunner {
 public:
  TGroupRunner(TZTransact& transact, const std::u16string& text, std::istream* stream,
               const TBatchGroups& groups, const TBatchRollbacks* rollbacks);
  // After a group the session goes back to one statement at a time, however the run ended.
  ~TGroupRunner() override;

 protected:
  bool Next(TScriptStatement& statement) override;
  std::int64_t Exec(const std::u16string& read, const std::u16string& sql) override;
  void ReadAgainFrom(const TScriptStatement& at) override;

 private:
  void SendGroup(const std::u16string& first);

  const TBatchGroups& groups_;
  // The statements read ahead of the one that runs, and the outcomes of the statements a
  // group sent ahead of their turn, in the order they run.
  std::deque<TScriptStatement> read_ahead_;
  struct TSentStatement {
    std::u16string Statement;
    TStatementOutcome Outcome;
  };
  std::deque<TSentStatement> sent_ahead_;
  bool sent_ = false;
};

}  // namespace dv
