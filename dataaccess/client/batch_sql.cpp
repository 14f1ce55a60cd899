#include "dataaccess/client/batch_sql.h"

#include <algorithm>
#include <deque>
#include <optional>

#include "dataaccess/sql/statement_kind.h"
#include "platform/text_conv.h"

namespace dv {
namespace {

bool IsBlankStatement(const std::u16string& statement) {
  return std::all_of(statement.begin(), statement.end(), [](char16_t c) { return c <= u' '; });
}

// A statement that may share an exchange with others: a row statement that is one statement
// whatever the session's escapes.
bool MayShareExchange(std::u16string_view statement) {
  return IsRowStatement(StatementKind(statement)) && IsOneStatement(statement);
}

// The statement's size in UTF-8, the widest form a connection sends it in.
std::size_t Utf8Size(std::u16string_view statement) {
  std::size_t size = 0;
  for (const char16_t c : statement)
    size += c < 0x80 ? 1 : c < 0x800 ? 2 : (c >= 0xD800 && c <= 0xDFFF) ? 2 : 3;
  return size;
}

// The failures of a block whose last run failed with a failure that undid the transaction.
EDatabaseError UndoneStatementError(const EDatabaseError& reason) {
  return EDatabaseError(
      "The statement was undone with the statements since the last COMMIT: " + reason.Message(),
      reason.ErrorCode());
}
EDatabaseError NotRunStatementError(const EDatabaseError& reason) {
  return EDatabaseError(
      "The statement was not run: the statements since the last COMMIT were undone: " +
          reason.Message(),
      reason.ErrorCode());
}

// Reads a script stream of UTF-16LE bytes in pieces. When the stream can tell its size, a
// stream that ends before it raises EReadError; otherwise it is read to its end.
class TScriptStreamReader {
 public:
  explicit TScriptStreamReader(std::istream* stream) : stream_(stream) {
    if (!stream_) return;
    const std::istream::pos_type start = stream_->tellg();
    if (start != std::istream::pos_type(-1)) {
      stream_->seekg(0, std::ios::end);
      const std::istream::pos_type end = stream_->tellg();
      stream_->clear();
      stream_->seekg(start);
      if (end != std::istream::pos_type(-1) && end >= start) {
        size_known_ = true;
        start_ = start;
        size_ = static_cast<std::uint64_t>(end - start);
        remaining_ = size_;
      }
    }
    stream_->clear();
  }

  // Whether the script can be read again from any of its places: no stream, or one whose size
  // (and so whose start) is known.
  bool CanSeek() const { return !stream_ || size_known_; }
  // Makes the next piece begin at the stream's UTF-16 unit of that index (the byte-order mark at
  // its start not counted). Only where CanSeek.
  void SeekUnit(std::uint64_t unit) {
    if (!stream_) return;
    const std::uint64_t offset = unit == 0 ? 0 : mark_bytes_ + unit * 2;
    stream_->clear();
    stream_->seekg(start_ + static_cast<std::streamoff>(offset));
    remaining_ = offset < size_ ? size_ - offset : 0;
    ended_ = false;
    first_unit_ = unit == 0;
    odd_byte_.reset();
  }

  bool More() const {
    if (!stream_) return false;
    return size_known_ ? remaining_ > 0 : !ended_;
  }

  // Appends the next piece to text as UTF-16 code units. A last odd byte is dropped.
  void ReadPiece(std::u16string& text) {
    if (!More()) return;
    std::size_t wanted = kBatchStreamPieceBytes;
    if (size_known_) wanted = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, wanted));
    buffer_.resize(wanted);
    stream_->read(buffer_.data(), static_cast<std::streamsize>(wanted));
    const std::size_t got =
        static_cast<std::size_t>(std::max<std::streamsize>(stream_->gcount(), 0));
    if (size_known_) {
      if (got < wanted) throw EReadError();
      remaining_ -= got;
    } else if (got < wanted) {
      ended_ = true;
    }
    std::size_t i = 0;
    // A byte left over from the previous piece pairs with the first byte of this one.
    if (odd_byte_ && got > 0) {
      text += static_cast<char16_t>(*odd_byte_ | (static_cast<unsigned char>(buffer_[0]) << 8));
      odd_byte_.reset();
      i = 1;
    }
    text.reserve(text.size() + (got - i) / 2);
    for (; i + 1 < got; i += 2) {
      const auto low = static_cast<unsigned char>(buffer_[i]);
      const auto high = static_cast<unsigned char>(buffer_[i + 1]);
      const auto unit = static_cast<char16_t>(low | (high << 8));
      // The byte-order mark at the very start of the stream is not part of the script.
      if (first_unit_) {
        first_unit_ = false;
        if (unit == 0xFEFF) {
          mark_bytes_ = 2;
          continue;
        }
      }
      text += unit;
    }
    if (i < got) odd_byte_ = static_cast<unsigned char>(buffer_[i]);
  }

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
};

}  // namespace

// ---- EBatchSqlError ---------------------------------------------------------------------------

EBatchSqlError::EBatchSqlError(const EDatabaseError& cause, std::int64_t line,
                               std::int64_t position, std::int64_t length)
    : EDatabaseError(cause.Message() + " (line " + std::to_string(line) + ")", cause.ErrorCode()),
      server_message_(cause.Message()),
      line_(line),
      position_(position),
      length_(length) {}

// ---- TZTransact::BatchExecSql -----------------------------------------------------------------

std::int64_t TZTransact::BatchExecSql(const std::u16string& text, std::istream* stream) {
  std::unique_ptr<TZSqlScanner> scanner = CreateScanner();
  scanner->SetShowLineBreaks(true);
  batch_cur_pos_ = 0;
  batch_cur_len_ = 0;
  batch_current_line_ = 1;
  batch_error_count_ = 0;
  batch_block_committed_ = false;
  batch_block_unknown_ = false;
  batch_block_lost_ = false;
  batch_lost_block_statements_ = 0;
  batch_kept_unreported_ = 0;
  std::int64_t result = 0;

  // A statement's outcome through the events: run (or reported from its block's answer), or
  // failed with a database error, which OnBatchError may let pass.
  const auto report = [&](std::u16string statement, const auto& run) {
    try {
      if (OnBeforeBatchExec) OnBeforeBatchExec(this, statement);
      std::int64_t rows = run(statement);
      if (OnAfterBatchExec) OnAfterBatchExec(this, rows);
      result = rows;
    } catch (const EDatabaseError& error) {
      EBatchSqlError located(error, batch_current_line_, batch_cur_pos_, batch_cur_len_);
      if (!OnBatchError) throw located;
      bool stop = true;
      OnBatchError(this, located, stop);
      if (stop) throw located;
      ++batch_error_count_;
    }
  };

  // Blocks: the statements read since the last COMMIT (that COMMIT included), with their places.
  struct TBlockEntry {
    std::u16string Statement;
    std::int64_t Position, Length, Line;
    bool Commit;
    std::u16string Delimiter;  // the scanner's delimiter where the statement begins
  };
  const bool blocks = BatchBlocks.has_value() && CanRunBlocks();
  // After the blocks, however the run ends, the session lets go of what it kept for them.
  struct TBlocksEnd {
    TZTransact& transact;
    bool ran = false;
    ~TBlocksEnd() {
      if (!ran) return;
      try {
        transact.EndBlocks();
      } catch (const std::exception&) {
        // Nothing of the run depends on it.
      }
    }
  } blocks_end{*this, blocks};
  const bool rollbacks = BatchRollbacks.has_value();
  std::vector<TBlockEntry> block;
  const auto place = [this](const TBlockEntry& entry) {
    batch_cur_pos_ = entry.Position;
    batch_cur_len_ = entry.Length;
    batch_current_line_ = entry.Line;
  };
  // What a block sends: its statements without its COMMIT, with their flags.
  struct TBlockRequest {
    std::vector<std::u16string> Statements;
    std::vector<bool> MustChange, MayShare;
  };
  const auto add_to_request = [&](const std::vector<TBlockEntry>& entries, TBlockRequest& request) {
    for (const TBlockEntry& entry : entries) {
      if (entry.Commit) continue;
      request.Statements.push_back(entry.Statement);
      request.MustChange.push_back(BatchBlocks->MustChangeRows &&
                                   BatchBlocks->MustChangeRows(entry.Statement));
      request.MayShare.push_back(MayShareExchange(entry.Statement));
    }
  };
  const auto statements_of = [](const std::vector<TBlockEntry>& entries) {
    return static_cast<std::size_t>(std::count_if(
        entries.begin(), entries.end(), [](const TBlockEntry& entry) { return !entry.Commit; }));
  };
  // A block's exchange failed: no statement's outcome of it is known, and the run stops at its
  // first statement. What became of it (and, of a request of several, of the ones after it) is
  // kept for the caller.
  const auto exchange_lost = [&](const EDatabaseError& error,
                              const std::vector<std::vector<TBlockEntry>*>& unanswered) {
    if (const auto* lost = dynamic_cast<const ETunnelBlockLost*>(&error)) {
      const std::size_t committed = lost->CommittedBlocks();
      batch_block_committed_ =
          committed > 0 || lost->Outcome() == TTunnelBlockOutcome::kCommitted;
      batch_block_unknown_ = lost->Outcome() == TTunnelBlockOutcome::kUnknown;
      batch_block_lost_ = true;
      // The statements whose outcome is not known: those of the block after the committed ones.
      batch_lost_block_statements_ =
          committed < unanswered.size()
              ? static_cast<std::int64_t>(statements_of(*unanswered[committed]))
              : 0;
      // Committed without their answers: kept, though not reported.
      for (std::size_t i = 0; i < committed && i < unanswered.size(); ++i)
        batch_kept_unreported_ += static_cast<std::int64_t>(statements_of(*unanswered[i]));
      if (committed == 0 && lost->Outcome() == TTunnelBlockOutcome::kCommitted)
        batch_kept_unreported_ += static_cast<std::int64_t>(statements_of(*unanswered.front()));
    }
    const TBlockEntry& first = unanswered.front()->front();
    place(first);
    EBatchSqlError located(error, batch_current_line_, batch_cur_pos_, batch_cur_len_);
    if (OnBeforeBatchExec) {
      std::u16string statement = first.Statement;
      OnBeforeBatchExec(this, statement);
    }
    if (OnBatchError) {
      bool stop = true;
      OnBatchError(this, located, stop);
    }
    throw located;
  };
  // The first answer whose failure undid the block's transaction (none: the answers' count), and
  // whether the block runs again after that (its run number given); tells OnRolledBack.
  const auto undone_in = [&](const TTunnelBlockReply& reply, int run) -> std::pair<std::size_t, bool> {
    std::size_t undone_at = reply.Statements.size();
    if (!rollbacks) return {undone_at, false};
    for (std::size_t i = 0; i < reply.Statements.size(); ++i) {
      const TTunnelBlockReply::TStatement& answer = reply.Statements[i];
      if (answer.Failed && BatchRollbacks->UndidTransaction &&
          BatchRollbacks->UndidTransaction(EDatabaseError(answer.Message, answer.ErrorNumber))) {
        undone_at = i;
        break;
      }
    }
    if (undone_at == reply.Statements.size()) return {undone_at, false};
    const TTunnelBlockReply::TStatement& answer = reply.Statements[undone_at];
    const EDatabaseError reason(answer.Message, answer.ErrorNumber);
    // The web server stopped at that failure and rolled the block back: it can run again. (A
    // tunnel script that ran on after it has kept what followed: that is told as it is.)
    const bool whole_block = reply.End != TTunnelBlockReply::TEnd::kCommitted &&
                             undone_at + 1 == reply.Statements.size();
    const bool again = whole_block && run < BatchRollbacks->Attempts;
    if (BatchRollbacks->OnRolledBack) BatchRollbacks->OnRolledBack(this, reason, again);
    return {undone_at, again};
  };
  // Reports each statement of a block by its answer.
  const auto report_block = [&](const std::vector<TBlockEntry>& entries,
                                const TTunnelBlockReply& reply, std::size_t undone_at) {
    batch_block_committed_ = reply.End == TTunnelBlockReply::TEnd::kCommitted;
    std::size_t answered = 0;
    for (const TBlockEntry& entry : entries) {
      place(entry);
      if (entry.Commit) {
        report(entry.Statement, [&](const std::u16string&) -> std::int64_t {
          if (reply.End == TTunnelBlockReply::TEnd::kCommitFailed)
            throw EDatabaseError(reply.CommitError);
          return 0;
        });
        continue;
      }
      const std::size_t index = answered++;
      if (undone_at < reply.Statements.size() && index > undone_at &&
          index >= reply.Statements.size()) {
        // After the failure that undid the block: not run.
        const TTunnelBlockReply::TStatement& cause = reply.Statements[undone_at];
        report(entry.Statement, [&](const std::u16string&) -> std::int64_t {
          throw NotRunStatementError(EDatabaseError(cause.Message, cause.ErrorNumber));
        });
        continue;
      }
      if (index >= reply.Statements.size())
        throw EBatchSqlError(EDatabaseError("The statement was not run: the server stopped the "
                                            "statements up to the next COMMIT before it"),
                             batch_current_line_, batch_cur_pos_, batch_cur_len_);
      const TTunnelBlockReply::TStatement& answer = reply.Statements[index];
      report(entry.Statement, [&](const std::u16string& statement) -> std::int64_t {
        if (index < undone_at && undone_at < reply.Statements.size()) {
          const TTunnelBlockReply::TStatement& cause = reply.Statements[undone_at];
          throw UndoneStatementError(EDatabaseError(cause.Message, cause.ErrorNumber));
        }
        if (answer.Failed) throw EDatabaseError(answer.Message, answer.ErrorNumber);
        if (IsDataChangeStatement(StatementKind(statement)) && OnDataChange) OnDataChange(this);
        return answer.Rows;
      });
    }
    // A block without a COMMIT of its own (the end of the script) whose commit failed.
    if (!entries.back().Commit && reply.End == TTunnelBlockReply::TEnd::kCommitFailed)
      report(u"COMMIT", [&](const std::u16string&) -> std::int64_t {
        throw EDatabaseError(reply.CommitError);
      });
    batch_block_committed_ = false;
  };

  // One block a request: the block read so far runs once its COMMIT is read (or the script
  // ends), again as long as a failure undid it and runs are left.
  const auto run_block = [&] {
    if (block.empty()) return;
    TBlockRequest request;
    add_to_request(block, request);
    TTunnelBlockReply reply;
    reply.End = TTunnelBlockReply::TEnd::kCommitted;
    batch_block_committed_ = false;
    std::size_t undone_at = 0;
    for (int run = 1; !request.Statements.empty(); ++run) {
      try {
        reply = ExecBlock(request.Statements, request.MustChange, request.MayShare,
                          BatchBlocks->StopAtError);
      } catch (const EDatabaseError& error) {
        exchange_lost(error, {&block});
      }
      bool again = false;
      std::tie(undone_at, again) = undone_in(reply, run);
      if (!again) break;
    }
    report_block(block, reply, undone_at);
    block.clear();
  };

  // Several blocks a request (BlocksRequestBytes): the blocks read and not yet reported, each
  // with its runs so far; the first in_flight of them went with the request whose answers are
  // awaited. While a request runs, the script is read on until the next request is full, so
  // that the next request is ready when the answers are in.
  struct TQueuedBlock {
    std::vector<TBlockEntry> Entries;
    int Runs = 1;
    std::size_t Bytes = 0;
  };
  const std::size_t request_bytes = blocks ? BlocksRequestBytes() : 0;
  std::deque<TQueuedBlock> queue;
  std::size_t in_flight = 0;
  // What the queue holds beyond the request in flight, and whether that makes a request.
  const auto next_request_full = [&] {
    std::size_t bytes = 0, count = 0;
    for (std::size_t i = in_flight; i < queue.size(); ++i) {
      bytes += queue[i].Bytes;
      ++count;
    }
    return count >= kTunnelBlocksPerRequest || bytes >= request_bytes;
  };
  const auto queue_block = [&] {
    if (block.empty()) return;
    TQueuedBlock queued;
    for (const TBlockEntry& entry : block) queued.Bytes += Utf8Size(entry.Statement) + 8;
    queued.Entries = std::move(block);
    block.clear();
    queue.push_back(std::move(queued));
  };
  const auto send_request = [&] {
    if (in_flight > 0 || queue.empty()) return;
    // A block of a COMMIT alone sends nothing: it is reported when it comes first, committed;
    // a request ends before one (the blocks of a request each hold statements).
    if (statements_of(queue.front().Entries) == 0) {
      TTunnelBlockReply committed;
      committed.End = TTunnelBlockReply::TEnd::kCommitted;
      report_block(queue.front().Entries, committed, 0);
      queue.pop_front();
      return;
    }
    TBlockRequest request;
    std::vector<std::size_t> ends;
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < queue.size() && i < kTunnelBlocksPerRequest; ++i) {
      if (i > 0 && (bytes + queue[i].Bytes > request_bytes || statements_of(queue[i].Entries) == 0))
        break;
      bytes += queue[i].Bytes;
      add_to_request(queue[i].Entries, request);
      ends.push_back(request.Statements.size());
    }
    try {
      in_flight = BeginBlocks(request.Statements, request.MustChange, request.MayShare, ends,
                              BatchBlocks->StopAtError);
    } catch (const EDatabaseError& error) {
      std::vector<std::vector<TBlockEntry>*> unanswered;
      for (std::size_t i = 0; i < ends.size(); ++i) unanswered.push_back(&queue[i].Entries);
      exchange_lost(error, unanswered);
    }
  };
  // Takes the answers of the request in flight, reporting each block as its answer comes. A
  // block that runs again, and those after it that did not run, stay at the queue's front.
  const auto take_answers = [&] {
    while (in_flight > 0) {
      TTunnelBlockReply reply;
      bool answered = false;
      try {
        answered = NextBlockReply(reply);
      } catch (const EDatabaseError& error) {
        std::vector<std::vector<TBlockEntry>*> unanswered;
        for (std::size_t i = 0; i < in_flight; ++i) unanswered.push_back(&queue[i].Entries);
        in_flight = 0;
        exchange_lost(error, unanswered);
      }
      if (!answered) break;  // the script ended the request before the rest: they go again
      TQueuedBlock& front = queue.front();
      const auto [undone_at, again] = undone_in(reply, front.Runs);
      --in_flight;
      if (again) {
        ++front.Runs;
        break;
      }
      try {
        report_block(front.Entries, reply, undone_at);
      } catch (...) {
        // The run stops here. After a block it did not commit the server ran nothing more;
        // otherwise the blocks sent after this one do not run, unless the server has committed
        // them already: those count as kept, though not reported.
        if (in_flight > 0 && reply.End != TTunnelBlockReply::TEnd::kCommitted) {
          try {
            TTunnelBlockReply rest;
            while (NextBlockReply(rest)) {
            }
          } catch (const std::exception&) {
            // Nothing ran after that block.
          }
        } else if (in_flight > 0) {
          std::int64_t kept = 0;
          const std::size_t committed = AbandonBlocks();
          for (std::size_t i = 1; i <= committed && i < queue.size(); ++i)
            kept += static_cast<std::int64_t>(statements_of(queue[i].Entries));
          batch_kept_unreported_ += kept;
        }
        in_flight = 0;
        throw;
      }
      queue.pop_front();
    }
    // Nothing more comes of that request.
    while (in_flight > 0) {
      TTunnelBlockReply rest;
      if (!NextBlockReply(rest)) break;
    }
    in_flight = 0;
  };
  // After a COMMIT is read: a request is sent once enough is read, and the answers of the one in
  // flight are taken once the next is ready.
  const auto run_blocks = [&](bool script_ended) {
    queue_block();
    for (;;) {
      if (in_flight > 0) {
        if (!script_ended && !next_request_full()) return;
        take_answers();
      }
      if (queue.empty() || (!script_ended && !next_request_full())) return;
      send_request();
    }
  };

  // The script as it is read: the stream in pieces after the text.
  TScriptStreamReader reader(stream);
  // Where the scanner's text begins in the whole script (characters and lines before it).
  std::int64_t position_base = 0;
  std::int64_t line_base = 0;
  // A CR at the end of the text read so far waits until what follows it is known, so that a
  // CR LF split between pieces counts as one line end.
  bool held_carriage_return = false;
  bool script_ended = false;

  {
    std::u16string first(text);
    if (reader.More() && !first.empty() && first.back() == u'\r') {
      first.pop_back();
      held_carriage_return = true;
    }
    scanner->SetText(std::move(first));
  }

  // The script's next statement to run, with its place (blank statements and client commands
  // are passed over); false at the end of the script.
  const auto read_next = [&](TBlockEntry& entry) -> bool {
    while (!script_ended) {
      int start = 0, length = 0, line = 0;
      std::u16string statement;
      scanner->ExtractStatement(start, length, statement, line);
      if (scanner->EndReached() && reader.More()) {
        // The statement may be cut off: drop what was run, add the next piece and extract the
        // statement again from its start.
        const std::size_t cut = std::min<std::size_t>(
            static_cast<std::size_t>(std::max(start, 1) - 1), scanner->Text().size());
        position_base += static_cast<std::int64_t>(cut);
        line_base += std::max(line, 1) - 1;
        std::u16string next = scanner->Text().substr(cut);
        if (held_carriage_return) next += u'\r';
        held_carriage_return = false;
        reader.ReadPiece(next);
        if (reader.More() && !next.empty() && next.back() == u'\r') {
          next.pop_back();
          held_carriage_return = true;
        }
        scanner->SetText(std::move(next));
        continue;
      }
      if (length == 0) {
        script_ended = true;
        break;
      }
      batch_cur_pos_ = position_base + start;
      batch_cur_len_ = length;
      batch_current_line_ = line_base + line;
      if (IsBlankStatement(statement) || scanner->IsCommandOnly(statement)) continue;
      const bool commit = StatementKind(statement) == TStatementKind::kCommit;
      entry = {std::move(statement), batch_cur_pos_, batch_cur_len_, batch_current_line_, commit,
               scanner->StatementDelimiter()};
      return true;
    }
    return false;
  };

  // With BatchRollbacks: the places of the statements of the block being run that failed and
  // were let pass; a run again of the block passes over them (nor do they join a group).
  std::vector<std::int64_t> block_passed;
  const auto passed_over = [&](const TBlockEntry& entry) {
    return std::find(block_passed.begin(), block_passed.end(), entry.Position) !=
           block_passed.end();
  };

  // Groups (see TBatchGroups): the statements read ahead of the one that runs, and the
  // outcomes of the statements a group sent ahead of their turn, in the order they run.
  const bool groups = !blocks && BatchGroups.has_value() && CanRunGroups();
  std::deque<TBlockEntry> read_ahead;
  struct TSentStatement {
    std::u16string Statement;
    TStatementOutcome Outcome;
  };
  std::deque<TSentStatement> sent_ahead;
  // After a group the session goes back to one statement at a time, however the run ends.
  struct TGroupsEnd {
    TZTransact& transact;
    bool sent = false;
    ~TGroupsEnd() {
      if (!sent) return;
      try {
        transact.EndGroups();
      } catch (const std::exception&) {
        // The connection is gone: so is what it took.
      }
    }
  } groups_end{*this};
  // Sends First together with the row statements that follow it (those read ahead, then the
  // script read on) as far as the group's bounds allow; a group of one is left to ExecSql.
  const auto send_group = [&](const std::u16string& first) {
    std::vector<std::u16string> group{first};
    std::size_t bytes = Utf8Size(first);
    const auto joins = [&](const TBlockEntry& next) {
      if (group.size() >= BatchGroups->MaxStatements || !MayShareExchange(next.Statement) ||
          passed_over(next))
        return false;
      const std::size_t size = Utf8Size(next.Statement) + 2;
      if (bytes + size > BatchGroups->MaxBytes) return false;
      group.push_back(next.Statement);
      bytes += size;
      return true;
    };
    // Reading ahead moves the place of the statement being run: it is put back.
    const std::int64_t pos = batch_cur_pos_, len = batch_cur_len_, line = batch_current_line_;
    bool open = true;
    for (std::size_t i = 0; open && i < read_ahead.size(); ++i) open = joins(read_ahead[i]);
    while (open) {
      TBlockEntry entry{};
      if (!read_next(entry)) break;
      read_ahead.push_back(std::move(entry));
      open = joins(read_ahead.back());
    }
    batch_cur_pos_ = pos;
    batch_cur_len_ = len;
    batch_current_line_ = line;
    if (group.size() < 2) return;
    groups_end.sent = true;
    std::vector<TStatementOutcome> outcomes = ExecGroup(group);
    for (std::size_t i = 0; i < outcomes.size() && i < group.size(); ++i)
      sent_ahead.push_back({std::move(group[i]), std::move(outcomes[i])});
  };

  // Runs a statement (Read as the script has it, Sql as the events left it): by the outcome its
  // group brought, as the first of a new group, or on its own.
  const auto exec = [&](const std::u16string& read, const std::u16string& sql) -> std::int64_t {
    if (groups && sent_ahead.empty() && MayShareExchange(read)) send_group(read);
    if (sent_ahead.empty()) return ExecSql(sql);
    TSentStatement sent = std::move(sent_ahead.front());
    sent_ahead.pop_front();
    if (sent.Statement != read)
      throw Exception("The statements sent together came back out of order");
    if (sent.Outcome.Failed) {
      DoBeforeStatementError();
      throw EDatabaseError(sent.Outcome.Message, sent.Outcome.ErrorNumber);
    }
    if (IsDataChangeStatement(StatementKind(read)) && OnDataChange) OnDataChange(this);
    return sent.Outcome.Rows;
  };

  // The script read again from a place it passed: what was read ahead goes, and the scanner
  // starts at that statement with the delimiter it had there.
  const auto read_again_from = [&](const TBlockEntry& at) {
    read_ahead.clear();
    sent_ahead.clear();
    const std::uint64_t index = static_cast<std::uint64_t>(std::max<std::int64_t>(at.Position, 1) - 1);
    std::u16string next;
    if (index < text.size()) {
      next.assign(text, static_cast<std::size_t>(index));
      reader.SeekUnit(0);
    } else {
      reader.SeekUnit(index - text.size());
    }
    held_carriage_return = false;
    if (reader.More() && !next.empty() && next.back() == u'\r') {
      next.pop_back();
      held_carriage_return = true;
    }
    position_base = static_cast<std::int64_t>(index);
    line_base = std::max<std::int64_t>(at.Line, 1) - 1;
    script_ended = false;
    scanner->SetText(std::move(next));
    scanner->SetStatementDelimiter(at.Delimiter);
  };

  // One statement at a time with BatchRollbacks. A block runs again by reading the script again
  // from its first statement, so nothing of it is kept but places: where the block begins, the
  // places of its statements that were let pass (block_passed, above), the runs of the block so
  // far, and the failure that made the last run of the block fail (its
  // later statements up to the next COMMIT are not run). After a last run that failed, the
  // block is read once more to report its statements up to the failing one as undone.
  std::optional<TBlockEntry> block_start;
  int block_runs = 1;
  std::optional<EDatabaseError> block_lost;
  struct TUndoneReport {
    std::int64_t FailedAt;  // the place of the statement that failed
    EDatabaseError Error;
  };
  std::optional<TUndoneReport> undone_report;
  const auto end_block = [&] {
    block_start.reset();
    block_passed.clear();
    block_runs = 1;
    block_lost.reset();
  };
  const auto fail = [&](std::u16string statement, const EDatabaseError& error) {
    report(std::move(statement), [&](const std::u16string&) -> std::int64_t { throw error; });
  };
  const auto run_statement = [&](TBlockEntry entry) {
    if (!rollbacks) {
      const std::u16string read = entry.Statement;
      report(std::move(entry.Statement), [&](const std::u16string& sql) { return exec(read, sql); });
      return;
    }
    const bool commit = entry.Commit;
    const bool passed = passed_over(entry);
    if (undone_report) {
      if (passed) return;
      if (entry.Position < undone_report->FailedAt) {
        fail(std::move(entry.Statement), UndoneStatementError(undone_report->Error));
        return;
      }
      const EDatabaseError error = std::move(undone_report->Error);
      undone_report.reset();
      if (commit) {
        end_block();
      } else {
        block_lost = error;
      }
      fail(std::move(entry.Statement), error);
      return;
    }
    if (block_lost && !commit) {
      fail(std::move(entry.Statement), NotRunStatementError(*block_lost));
      return;
    }
    if (passed) return;  // failed in an earlier run of the block, and let pass then
    if (!block_start)
      block_start = TBlockEntry{{}, entry.Position, entry.Length, entry.Line, entry.Commit,
                                entry.Delimiter};
    // A failure that undid the block leaves report without a report of its own.
    struct TBlockUndone {
      EDatabaseError Error;
    };
    const std::u16string read = entry.Statement;
    const std::int64_t errors_before = batch_error_count_;
    try {
      report(std::move(entry.Statement), [&](const std::u16string& sql) -> std::int64_t {
        try {
          return exec(read, sql);
        } catch (const EDatabaseError& error) {
          if (!BatchRollbacks->UndidTransaction || !BatchRollbacks->UndidTransaction(error)) throw;
          throw TBlockUndone{error};
        }
      });
    } catch (const TBlockUndone& undone) {
      // The server has undone the block; a ROLLBACK makes sure of it.
      ExecSql(u"ROLLBACK");
      // Only a script that can be read again runs a block again.
      const bool again = block_runs < BatchRollbacks->Attempts && reader.CanSeek();
      if (BatchRollbacks->OnRolledBack) BatchRollbacks->OnRolledBack(this, undone.Error, again);
      if (again) {
        // Run the block again from its first statement, then read on.
        ++block_runs;
        read_again_from(*block_start);
        return;
      }
      // Each statement of the block fails: those that ran, this one, those after it.
      if (block_start->Position < entry.Position && reader.CanSeek()) {
        undone_report = TUndoneReport{entry.Position, undone.Error};
        read_again_from(*block_start);
        return;
      }
      if (commit)
        end_block();
      else
        block_lost = undone.Error;
      fail(read, undone.Error);
      return;
    }
    if (commit)
      end_block();
    else if (batch_error_count_ != errors_before)
      block_passed.push_back(entry.Position);
  };

  for (;;) {
    TBlockEntry entry{};
    if (!read_ahead.empty()) {
      entry = std::move(read_ahead.front());
      read_ahead.pop_front();
    } else {
      bool more = false;
      try {
        more = read_next(entry);
      } catch (const std::exception&) {
        // The blocks sent before are reported first: the server runs them whatever happens here.
        if (in_flight > 0) take_answers();
        throw;
      }
      if (!more) break;
    }
    place(entry);
    if (blocks) {
      const bool commit = entry.Commit;
      block.push_back(std::move(entry));
      if (commit) {
        if (request_bytes > 0)
          run_blocks(false);
        else
          run_block();
      }
      continue;
    }
    run_statement(std::move(entry));
  }
  if (request_bytes > 0)
    run_blocks(true);
  else
    run_block();
  return result;
}

// ---- TZBatchSql -------------------------------------------------------------------------------

const TClassInfo& TZBatchSql::StaticClassInfo() {
  using B = TZBatchSql;
  static const TClassInfo info = [] {
    TClassInfoBuilder<B> b("TZBatchSql", &TComponent::StaticClassInfo());
    b.ObjectAccessor(
        "Transaction", [](B& s) -> TObject* { return s.Transaction(); }, "TZTransact");
    TPropInfo sql;
    sql.name = "Sql";
    sql.kind = TTypeKind::tkWString;
    sql.type_name = "WideString";
    sql.get_wide = [](TPersistent& o) { return static_cast<B&>(o).SqlText(); };
    sql.set_wide = [](TPersistent& o, const std::u16string& v) {
      static_cast<B&>(o).SetSqlText(v);
    };
    b.Add(std::move(sql));
    b.OrdinalAccessor(
        "RowsAffected", TTypeKind::tkInt64, "Int64", nullptr, [](B& s) { return s.RowsAffected(); },
        [](B&, std::int64_t) {});
    return b.Build();
  }();
  return info;
}

TZBatchSql::TZBatchSql(TComponent* owner) : TComponent(owner) {}

TZBatchSql::~TZBatchSql() {
  SetTransaction(nullptr);
}

void TZBatchSql::SetTransaction(TZTransact* value) {
  if (value == transaction_) return;
  if (transaction_) RemoveFreeNotification(transaction_);
  transaction_ = value;
  if (transaction_) FreeNotification(transaction_);
}

void TZBatchSql::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == TOperation::opRemove && component && component == transaction_)
    transaction_ = nullptr;
}

std::u16string TZBatchSql::SqlText() const {
  std::u16string text;
  for (std::size_t i = 0; i < sql_.size(); ++i) {
    if (i > 0) text += u"\r\n";
    text += sql_[i];
  }
  return text;
}

void TZBatchSql::SetSqlText(std::u16string_view text) {
  sql_.clear();
  if (text.empty()) return;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'\r' && text[i] != u'\n') continue;
    sql_.emplace_back(text.substr(begin, i - begin));
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    begin = i + 1;
  }
  if (begin < text.size()) sql_.emplace_back(text.substr(begin));
}

std::int64_t TZBatchSql::ErrorCount() const {
  return transaction_ ? transaction_->BatchErrorCount() : 0;
}

void TZBatchSql::ExecSql() {
  if (!transaction_) throw EDatabaseError(kTransactionNotDefined);
  if (OnBeforeExecute) OnBeforeExecute(this);
  rows_affected_ = 0;
  transaction_->SetConnected(true);
  rows_affected_ = transaction_->BatchExecSql(SqlText(), sql_stream_);
  if (OnAfterExecute) OnAfterExecute(this);
}

}  // namespace dv
