#include "dataaccess/client/batch_sql.h"

#include <algorithm>
#include <deque>
#include <optional>

#include "dataaccess/sql/sql_text_utils.h"
#include "platform/text_conv.h"

namespace dv {
namespace {

bool IsBlankStatement(const std::u16string& statement) {
  return std::all_of(statement.begin(), statement.end(), [](char16_t c) { return c <= u' '; });
}

// "COMMIT" in any letter case, with blanks around it: the end of a block.
bool IsCommitStatement(std::u16string_view statement) {
  while (!statement.empty() && statement.front() <= u' ') statement.remove_prefix(1);
  while (!statement.empty() && statement.back() <= u' ') statement.remove_suffix(1);
  if (statement.size() != 6) return false;
  for (std::size_t i = 0; i < 6; ++i) {
    char16_t c = statement[i];
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    if (c != u"COMMIT"[i]) return false;
  }
  return true;
}

bool IsRowStatement(std::u16string_view statement) {
  while (!statement.empty() && statement.front() <= u' ') statement.remove_prefix(1);
  std::u16string head(statement.substr(0, 6));
  for (char16_t& c : head)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return head == u"INSERT" || head == u"UPDATE" || head == u"DELETE";
}

// The first word of a statement, up to a blank, in capitals.
std::u16string FirstWordUpper(std::u16string_view statement) {
  const auto separator = [](char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
  };
  std::size_t begin = 0;
  while (begin < statement.size() && separator(statement[begin])) ++begin;
  std::size_t end = begin;
  while (end < statement.size() && !separator(statement[end])) ++end;
  std::u16string word(statement.substr(begin, end - begin));
  for (char16_t& c : word)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return word;
}

// A statement that ExecSql counts as a change of data (it fires OnDataChange).
bool IsDataChangeStatement(std::u16string_view statement) {
  const std::u16string word = FirstWordUpper(statement);
  return word == u"INSERT" || word == u"UPDATE" || word == u"DELETE";
}

// Whether the text holds nothing outside its literals and quoted names that could end it or
// swallow what follows it: no semicolon, no comment, every quote closed. Backslash escapes are
// read as the session's sql_mode may have them: on or off.
bool IsOneStatementText(std::u16string_view text, bool backslash_escapes) {
  char16_t quote = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    const char16_t next = i + 1 < text.size() ? text[i + 1] : u'\0';
    if (quote != 0) {
      if (backslash_escapes && c == u'\\' && quote != u'`') {
        ++i;
      } else if (c == quote) {
        if (next == quote)
          ++i;
        else
          quote = 0;
      }
      continue;
    }
    if (c == u'\'' || c == u'"' || c == u'`') {
      quote = c;
    } else if (c == u';' || c == u'#' || (c == u'-' && next == u'-') ||
               (c == u'/' && next == u'*')) {
      return false;
    }
  }
  return quote == 0;
}

// A statement that may share an exchange with others: a row statement that is one statement
// whatever the session's escapes.
bool IsGroupableStatement(std::u16string_view statement) {
  const std::u16string word = FirstWordUpper(statement);
  if (word != u"INSERT" && word != u"UPDATE" && word != u"DELETE" && word != u"REPLACE")
    return false;
  while (!statement.empty() && statement.back() <= u' ') statement.remove_suffix(1);
  const std::u16string text = StripTrailingSemicolons(statement);
  return IsOneStatementText(text, true) && IsOneStatementText(text, false);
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
  const auto run_block = [&] {
    if (block.empty()) return;
    std::vector<std::u16string> sent;
    std::vector<bool> must_change, may_share;
    for (const TBlockEntry& entry : block) {
      if (entry.Commit) continue;
      sent.push_back(entry.Statement);
      must_change.push_back(BatchBlocks->MustChangeRows &&
                            BatchBlocks->MustChangeRows(entry.Statement));
      may_share.push_back(IsGroupableStatement(entry.Statement));
    }
    TTunnelBlockReply reply;
    reply.End = TTunnelBlockReply::TEnd::kCommitted;
    batch_block_committed_ = false;
    // The first answer whose failure undid the block's transaction (none: the answers' count).
    std::size_t undone_at = 0;
    for (int run = 1; !sent.empty(); ++run) {
      try {
        reply = ExecBlock(sent, must_change, may_share, BatchBlocks->StopAtError);
      } catch (const EDatabaseError& error) {
        // No statement's outcome is known: the run stops at the block's first statement. What
        // the block as a whole did is kept for the caller.
        if (const auto* lost = dynamic_cast<const ETunnelBlockLost*>(&error)) {
          batch_block_committed_ = lost->Outcome() == TTunnelBlockOutcome::kCommitted;
          batch_block_unknown_ = lost->Outcome() == TTunnelBlockOutcome::kUnknown;
          batch_block_lost_ = true;
          batch_lost_block_statements_ = static_cast<std::int64_t>(sent.size());
        }
        place(block.front());
        EBatchSqlError located(error, batch_current_line_, batch_cur_pos_, batch_cur_len_);
        if (OnBeforeBatchExec) {
          std::u16string statement = block.front().Statement;
          OnBeforeBatchExec(this, statement);
        }
        if (OnBatchError) {
          bool stop = true;
          OnBatchError(this, located, stop);
        }
        throw located;
      }
      undone_at = reply.Statements.size();
      if (!rollbacks) break;
      for (std::size_t i = 0; i < reply.Statements.size(); ++i) {
        const TTunnelBlockReply::TStatement& answer = reply.Statements[i];
        if (answer.Failed && BatchRollbacks->UndidTransaction &&
            BatchRollbacks->UndidTransaction(EDatabaseError(answer.Message, answer.ErrorNumber))) {
          undone_at = i;
          break;
        }
      }
      if (undone_at == reply.Statements.size()) break;
      const TTunnelBlockReply::TStatement& answer = reply.Statements[undone_at];
      const EDatabaseError reason(answer.Message, answer.ErrorNumber);
      // The web server stopped at that failure and rolled the block back: it can run again. (A
      // tunnel script that ran on after it has kept what followed: that is told as it is.)
      const bool whole_block = reply.End != TTunnelBlockReply::TEnd::kCommitted &&
                               undone_at + 1 == reply.Statements.size();
      const bool again = whole_block && run < BatchRollbacks->Attempts;
      if (BatchRollbacks->OnRolledBack) BatchRollbacks->OnRolledBack(this, reason, again);
      if (!again) break;
    }
    batch_block_committed_ = reply.End == TTunnelBlockReply::TEnd::kCommitted;
    std::size_t answered = 0;
    for (std::size_t i = 0; i < block.size(); ++i) {
      const TBlockEntry& entry = block[i];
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
        if (IsRowStatement(statement) && OnDataChange) OnDataChange(this);
        return answer.Rows;
      });
    }
    // A block without a COMMIT of its own (the end of the script) whose commit failed.
    if (!block.back().Commit && reply.End == TTunnelBlockReply::TEnd::kCommitFailed)
      report(u"COMMIT", [&](const std::u16string&) -> std::int64_t {
        throw EDatabaseError(reply.CommitError);
      });
    block.clear();
    batch_block_committed_ = false;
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
      const bool commit = IsCommitStatement(statement);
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
      if (group.size() >= BatchGroups->MaxStatements || !IsGroupableStatement(next.Statement) ||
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
    if (groups && sent_ahead.empty() && IsGroupableStatement(read)) send_group(read);
    if (sent_ahead.empty()) return ExecSql(sql);
    TSentStatement sent = std::move(sent_ahead.front());
    sent_ahead.pop_front();
    if (sent.Statement != read)
      throw Exception("The statements sent together came back out of order");
    if (sent.Outcome.Failed) {
      DoBeforeStatementError();
      throw EDatabaseError(sent.Outcome.Message, sent.Outcome.ErrorNumber);
    }
    if (IsDataChangeStatement(read) && OnDataChange) OnDataChange(this);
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
    } else if (!read_next(entry)) {
      break;
    }
    place(entry);
    if (blocks) {
      const bool commit = entry.Commit;
      block.push_back(std::move(entry));
      if (commit) run_block();
      continue;
    }
    run_statement(std::move(entry));
  }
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
