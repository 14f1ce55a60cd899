#include "dataaccess/client/batch_runners.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <tuple>

#include "dataaccess/client/batch_sql.h"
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
// The same, read in the statement itself (a statement the runner has: not copied).
bool MayShareExchange(std::u16string& statement) {
  return IsRowStatement(StatementKind(statement)) && IsOneStatementInPlace(statement);
}

// The statement's size in UTF-8, the widest form a connection sends it in.
std::size_t Utf8Size(std::u16string_view statement) {
  std::size_t size = 0;
  for (std::size_t i = 0; i < statement.size(); ++i) {
    // A run of ASCII (most of a long statement): a byte a unit.
    if (const std::size_t end = AsciiRunEnd(statement, i); end > i) {
      size += end - i;
      i = end - 1;
      continue;
    }
    const char16_t c = statement[i];
    size += c < 0x800 ? 2 : (c >= 0xD800 && c <= 0xDFFF) ? 2 : 3;
  }
  return size;
}

// At least the bytes a statement takes in a request ("&rN=" and the statement as the server's
// character set has it, form-encoded): a byte for each character.
std::uint64_t LeastRequestBytes(std::u16string_view statement) {
  std::uint64_t characters = 0;
  for (std::size_t i = 0; i < statement.size(); ++i) {
    if (const std::size_t end = AsciiRunEnd(statement, i); end > i) {
      characters += end - i;
      i = end - 1;
      continue;
    }
    const char16_t c = statement[i];
    if (c < 0xDC00 || c > 0xDFFF) ++characters;  // a surrogate pair is one character
  }
  return 4 + characters;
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

}  // namespace

// ---- TScriptStreamReader ----------------------------------------------------------------------

TScriptStreamReader::TScriptStreamReader(std::istream* stream) : stream_(stream) {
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

void TScriptStreamReader::SeekUnit(std::uint64_t unit) {
  if (!stream_) return;
  const std::uint64_t offset = unit == 0 ? 0 : mark_bytes_ + unit * 2;
  stream_->clear();
  stream_->seekg(start_ + static_cast<std::streamoff>(offset));
  remaining_ = offset < size_ ? size_ - offset : 0;
  ended_ = false;
  first_unit_ = unit == 0;
  odd_byte_.reset();
}

void TScriptStreamReader::CheckUnchanged() {
  if (!stream_ || !size_known_) return;
  // The caller's check, where set, covers the size too (it is asked before every exchange, so
  // it is the cheap one): the stream is measured only to tell how it changed.
  if (unchanged_ && unchanged_()) return;
  stream_->clear();
  const std::istream::pos_type at = stream_->tellg();
  stream_->seekg(0, std::ios::end);
  const std::istream::pos_type end = stream_->tellg();
  stream_->clear();
  stream_->seekg(at);
  if (at == std::istream::pos_type(-1) || end == std::istream::pos_type(-1) || !*stream_)
    throw EReadError();
  const std::streamoff size = end - start_;
  if (size < static_cast<std::streamoff>(size_)) throw EReadError();
  if (size > static_cast<std::streamoff>(size_) || unchanged_) throw EStreamChangedError();
}

bool TScriptStreamReader::More() const {
  if (!stream_) return false;
  return size_known_ ? remaining_ > 0 : !ended_;
}

void TScriptStreamReader::ReadPiece(std::u16string& text) {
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
    CheckUnchanged();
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
  // The byte-order mark at the very start of the stream is not part of the script.
  if (first_unit_ && i + 1 < got) {
    first_unit_ = false;
    const auto unit = static_cast<char16_t>(static_cast<unsigned char>(buffer_[i]) |
                                            (static_cast<unsigned char>(buffer_[i + 1]) << 8));
    if (unit == 0xFEFF) {
      mark_bytes_ = 2;
      i += 2;
    }
  }
  if constexpr (std::endian::native == std::endian::little) {
    // The bytes are the units as they lie in memory.
    const std::size_t units = (got - i) / 2;
    const std::size_t at = text.size();
    text.resize(at + units);
    if (units > 0) std::memcpy(text.data() + at, buffer_.data() + i, units * 2);
    i += units * 2;
  }
  for (; i + 1 < got; i += 2) {
    const auto low = static_cast<unsigned char>(buffer_[i]);
    const auto high = static_cast<unsigned char>(buffer_[i + 1]);
    text += static_cast<char16_t>(low | (high << 8));
  }
  if (i < got) odd_byte_ = static_cast<unsigned char>(buffer_[i]);
}

// ---- TBatchRunner -----------------------------------------------------------------------------

TBatchRunner::TBatchRunner(TZTransact& transact, const std::u16string& text,
                           std::istream* stream)
    : transact_(transact),
      state_(transact.batch_),
      text_(text),
      scanner_(transact.CreateScanner()),
      reader_(stream) {
  scanner_->SetShowLineBreaks(true);
  state_ = {};
  state_.CurrentLine = 1;
  SetScannerText(text_);
}

std::int64_t TBatchRunner::Run() {
  for (;;) {
    TScriptStatement statement{};
    if (!Next(statement)) break;
    Place(statement);
    Take(std::move(statement));
  }
  Finish();
  return result_;
}

void TBatchRunner::SetScannerText(std::u16string text) {
  held_carriage_return_ = false;
  if (reader_.More() && !text.empty() && text.back() == u'\r') {
    text.pop_back();
    held_carriage_return_ = true;
  }
  scanner_->SetText(std::move(text));
}

bool TBatchRunner::ReadNext(TScriptStatement& entry) {
  while (!script_ended_) {
    int start = 0, length = 0, line = 0;
    std::u16string statement;
    scanner_->ExtractStatement(start, length, statement, line);
    if (scanner_->EndReached() && reader_.More()) {
      // The statement may be cut off: drop what was run, add more of the stream and extract the
      // statement again from its start. At least as much is added as is kept, so that a
      // statement of many pieces is read again a few times over in all (each time on twice the
      // text), not once for every piece: the time stays linear in its size.
      const std::size_t cut = std::min<std::size_t>(
          static_cast<std::size_t>(std::max(start, 1) - 1), scanner_->Text().size());
      position_base_ += static_cast<std::int64_t>(cut);
      line_base_ += std::max(line, 1) - 1;
      std::u16string next = scanner_->TakeText();
      next.erase(0, cut);
      if (held_carriage_return_) next += u'\r';
      const std::size_t kept = next.size();
      // Room for what this round reads at once: the text is not grown (and copied) piece by
      // piece; room the stream does not fill is never touched.
      next.reserve(kept + std::max<std::size_t>(kept, 1) + kBatchStreamPieceBytes / 2 + 1);
      do {
        reader_.ReadPiece(next);
      } while (reader_.More() && next.size() - kept < kept);
      SetScannerText(std::move(next));
      continue;
    }
    // The text ends the script: as long as the stream still ends where it did when the run
    // began, a last statement without its delimiter is whole.
    if (scanner_->EndReached()) reader_.CheckUnchanged();
    if (length == 0) {
      script_ended_ = true;
      break;
    }
    state_.CurPos = position_base_ + start;
    state_.CurLen = length;
    state_.CurrentLine = line_base_ + line;
    // The text read for a long statement goes before the statement runs: the scanner goes on
    // with what follows it alone.
    if (static_cast<std::size_t>(length) > kBatchStreamPieceBytes) DropTextRead();
    if (IsBlankStatement(statement) || scanner_->IsCommandOnly(statement)) continue;
    const bool commit = StatementKind(statement) == TStatementKind::kCommit;
    entry = {std::move(statement), state_.CurPos, state_.CurLen, state_.CurrentLine, commit,
             scanner_->StatementDelimiter()};
    return true;
  }
  return false;
}

void TBatchRunner::DropTextRead() {
  const std::size_t consumed = std::min<std::size_t>(
      static_cast<std::size_t>(std::max(scanner_->Position(), 1) - 1), scanner_->Text().size());
  position_base_ += static_cast<std::int64_t>(consumed);
  line_base_ += std::max(scanner_->Line(), 1) - 1;
  std::u16string rest(scanner_->Text(), consumed);
  if (held_carriage_return_) rest += u'\r';
  SetScannerText(std::move(rest));
}

void TBatchRunner::ReadAgainFrom(const TScriptStatement& at) {
  const std::uint64_t index =
      static_cast<std::uint64_t>(std::max<std::int64_t>(at.Position, 1) - 1);
  std::u16string next;
  if (index < text_.size()) {
    next.assign(text_, static_cast<std::size_t>(index));
    reader_.SeekUnit(0);
  } else {
    reader_.SeekUnit(index - text_.size());
  }
  SetScannerText(std::move(next));
  position_base_ = static_cast<std::int64_t>(index);
  line_base_ = std::max<std::int64_t>(at.Line, 1) - 1;
  script_ended_ = false;
  scanner_->SetStatementDelimiter(at.Delimiter);
}

void TBatchRunner::Place(const TScriptStatement& statement) {
  state_.CurPos = statement.Position;
  state_.CurLen = statement.Length;
  state_.CurrentLine = statement.Line;
}

const std::u16string& TBatchRunner::Announce(const std::u16string& statement,
                                             std::optional<std::u16string>& altered) {
  const std::u16string* sql = &statement;
  if (transact_.OnBeforeBatchExec) {
    altered.emplace(statement);
    transact_.OnBeforeBatchExec(&transact_, *altered);
    sql = &*altered;
  }
  if (transact_.OnBatchStatement) transact_.OnBatchStatement(&transact_, *sql);
  return *sql;
}

template <typename TRun>
void TBatchRunner::Report(const std::u16string& statement, const TRun& run) {
  // The statement as OnBeforeBatchExec leaves it: kept to the end of the report, where the
  // events may still read it.
  std::optional<std::u16string> altered;
  warnings_ = {};
  try {
    std::int64_t rows = run(Announce(statement, altered));
    if (warnings_.Count > 0 && transact_.OnBatchWarnings)
      transact_.OnBatchWarnings(&transact_, warnings_);
    if (transact_.OnAfterBatchExec) transact_.OnAfterBatchExec(&transact_, rows);
    result_ = rows;
  } catch (const EDatabaseError& error) {
    EBatchSqlError located(error, state_.CurrentLine, state_.CurPos, state_.CurLen);
    if (!transact_.OnBatchError) throw located;
    bool stop = true;
    transact_.OnBatchError(&transact_, located, stop);
    if (stop) throw located;
    ++state_.ErrorCount;
  }
}

// ---- TBlockRunner -----------------------------------------------------------------------------

namespace {

std::size_t StatementsOf(const std::vector<TScriptStatement>& block) {
  return static_cast<std::size_t>(std::count_if(
      block.begin(), block.end(), [](const TScriptStatement& entry) { return !entry.Commit; }));
}

}  // namespace

TBlockRunner::TBlockRunner(TZTransact& transact, const std::u16string& text,
                           std::istream* stream, const TBatchBlocks& blocks,
                           const TBatchRollbacks* rollbacks)
    : TBatchRunner(transact, text, stream),
      blocks_(blocks),
      rollbacks_(rollbacks),
      request_bytes_(transact.BlocksRequestBytes()) {}

TBlockRunner::~TBlockRunner() {
  try {
    transact_.EndBlocks();
  } catch (const std::exception&) {
    // Nothing of the run depends on it.
  }
}

bool TBlockRunner::Next(TScriptStatement& statement) {
  try {
    return ReadNext(statement);
  } catch (const std::exception&) {
    // The blocks sent before are reported first: the server runs them whatever happens here.
    if (in_flight_ > 0) TakeAnswers();
    throw;
  }
}

void TBlockRunner::Take(TScriptStatement statement) {
  const bool commit = statement.Commit;
  block_.push_back(std::move(statement));
  if (!commit) {
    CheckBlockGrowth();
    return;
  }
  block_bytes_ = block_largest_ = block_statements_ = 0;
  if (request_bytes_ > 0)
    RunBlocks(false);
  else
    RunBlock();
}

void TBlockRunner::Finish() {
  block_bytes_ = block_largest_ = block_statements_ = 0;
  if (request_bytes_ > 0)
    RunBlocks(true);
  else
    RunBlock();
}

void TBlockRunner::CheckBlockGrowth() {
  const std::uint64_t bytes = LeastRequestBytes(block_.back().Statement);
  block_bytes_ += bytes;
  block_largest_ = std::max(block_largest_, bytes);
  try {
    transact_.CheckBlockFits(block_bytes_, ++block_statements_, block_largest_);
  } catch (const EDatabaseError& error) {
    // The blocks read before it run first, as they would have; the run stops at this one,
    // none of whose statements was sent.
    TBlock refused = std::move(block_);
    block_.clear();
    if (request_bytes_ > 0) RunBlocks(true);
    block_ = std::move(refused);
    // The rest of the block is read to its COMMIT (or the script's end) and counted, each
    // statement let go as soon as it is measured; the refusal then tells the whole block. A
    // script that cannot be read on is refused with what was read.
    std::size_t statements = block_statements_;
    std::uint64_t bytes = block_bytes_, largest = block_largest_;
    try {
      TScriptStatement next;
      while (ReadNext(next) && !next.Commit) {
        const std::uint64_t size = LeastRequestBytes(next.Statement);
        bytes += size;
        largest = std::max(largest, size);
        ++statements;
      }
    } catch (const std::exception&) {
    }
    if (statements > block_statements_) {
      try {
        transact_.CheckBlockFits(bytes, statements, largest);
      } catch (const EDatabaseError& whole) {
        ExchangeLost(whole, {&block_}, statements);
      }
    }
    ExchangeLost(error, {&block_}, statements);
  }
}

void TBlockRunner::TellSentAhead() {
  if (!transact_.OnBatchSentAhead) return;
  std::int64_t statements = 0;
  for (std::size_t i = 0; i < in_flight_ && i < queue_.size(); ++i)
    statements += static_cast<std::int64_t>(StatementsOf(queue_[i].Entries));
  transact_.OnBatchSentAhead(&transact_, statements);
}

void TBlockRunner::AddToRequest(TBlock& block, TBlockRequest& request) const {
  for (TScriptStatement& entry : block) {
    if (entry.Commit) continue;
    request.Statements.emplace_back();
    request.Sources.push_back(&entry.Statement);
    request.MustChange.push_back(blocks_.MustChangeRows && blocks_.MustChangeRows(entry.Statement));
    request.MayShare.push_back(MayShareExchange(entry.Statement));
  }
}

template <typename TCall>
auto TBlockRunner::LendStatements(TBlockRequest& request, const TCall& call) {
  struct TGiveBack {
    TBlockRequest& request;
    ~TGiveBack() {
      for (std::size_t i = 0; i < request.Sources.size(); ++i)
        *request.Sources[i] = std::move(request.Statements[i]);
    }
  };
  for (std::size_t i = 0; i < request.Sources.size(); ++i)
    request.Statements[i] = std::move(*request.Sources[i]);
  const TGiveBack give_back{request};
  return call();
}

// A block's exchange failed: no statement's outcome of it is known, and the run stops at its
// first statement. What became of it (and, of a request of several, of the ones after it) is
// kept for the caller.
void TBlockRunner::ExchangeLost(const EDatabaseError& error,
                                const std::vector<TBlock*>& unanswered, std::size_t statements) {
  state_.BlockExchangeFailed = true;
  state_.LostBlockStatements = static_cast<std::int64_t>(
      statements > 0 ? statements : StatementsOf(*unanswered.front()));
  if (const auto* lost = dynamic_cast<const ETunnelBlockLost*>(&error)) {
    const std::size_t committed = lost->CommittedBlocks();
    state_.BlockCommitted = committed > 0 || lost->Outcome() == TTunnelBlockOutcome::kCommitted;
    state_.BlockUnknown = lost->Outcome() == TTunnelBlockOutcome::kUnknown;
    state_.BlockLost = true;
    // The statements whose outcome is not known: those of the block after the committed ones.
    state_.LostBlockStatements =
        committed < unanswered.size()
            ? static_cast<std::int64_t>(StatementsOf(*unanswered[committed]))
            : 0;
    // Committed without their answers: kept, though not reported.
    for (std::size_t i = 0; i < committed && i < unanswered.size(); ++i)
      state_.KeptUnreported += static_cast<std::int64_t>(StatementsOf(*unanswered[i]));
    if (committed == 0 && lost->Outcome() == TTunnelBlockOutcome::kCommitted)
      state_.KeptUnreported += static_cast<std::int64_t>(StatementsOf(*unanswered.front()));
  }
  const TScriptStatement& first = unanswered.front()->front();
  Place(first);
  EBatchSqlError located(error, state_.CurrentLine, state_.CurPos, state_.CurLen);
  std::optional<std::u16string> altered;
  Announce(first.Statement, altered);
  if (transact_.OnBatchError) {
    bool stop = true;
    transact_.OnBatchError(&transact_, located, stop);
  }
  throw located;
}

// The first answer whose failure undid the block's transaction (none: the answers' count), and
// whether the block runs again after that (its run number given); tells OnRolledBack.
std::pair<std::size_t, bool> TBlockRunner::UndoneIn(const TTunnelBlockReply& reply, int run) {
  std::size_t undone_at = reply.Statements.size();
  if (!rollbacks_) return {undone_at, false};
  for (std::size_t i = 0; i < reply.Statements.size(); ++i) {
    const TTunnelBlockReply::TStatement& answer = reply.Statements[i];
    if (answer.Failed && rollbacks_->UndidTransaction &&
        rollbacks_->UndidTransaction(EDatabaseError(answer.Message, answer.ErrorNumber))) {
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
  const bool again = whole_block && run < rollbacks_->Attempts;
  if (rollbacks_->OnRolledBack) rollbacks_->OnRolledBack(&transact_, reason, again);
  return {undone_at, again};
}

// Reports each statement of a block by its answer.
void TBlockRunner::ReportBlock(const TBlock& block, const TTunnelBlockReply& reply,
                               std::size_t undone_at) {
  state_.BlockCommitted = reply.End == TTunnelBlockReply::TEnd::kCommitted;
  std::size_t answered = 0;
  for (const TScriptStatement& entry : block) {
    Place(entry);
    if (entry.Commit) {
      Report(entry.Statement, [&](const std::u16string&) -> std::int64_t {
        ThrowIfCommitFailed(reply);
        return 0;
      });
      continue;
    }
    const std::size_t index = answered++;
    if (undone_at < reply.Statements.size() && index > undone_at &&
        index >= reply.Statements.size()) {
      // After the failure that undid the block: not run.
      const TTunnelBlockReply::TStatement& cause = reply.Statements[undone_at];
      Report(entry.Statement, [&](const std::u16string&) -> std::int64_t {
        throw NotRunStatementError(EDatabaseError(cause.Message, cause.ErrorNumber));
      });
      continue;
    }
    if (index >= reply.Statements.size())
      throw EBatchSqlError(EDatabaseError("The statement was not run: the server stopped the "
                                          "statements up to the next COMMIT before it"),
                           state_.CurrentLine, state_.CurPos, state_.CurLen);
    const TTunnelBlockReply::TStatement& answer = reply.Statements[index];
    Report(entry.Statement, [&](const std::u16string& statement) -> std::int64_t {
      if (index < undone_at && undone_at < reply.Statements.size()) {
        const TTunnelBlockReply::TStatement& cause = reply.Statements[undone_at];
        throw UndoneStatementError(EDatabaseError(cause.Message, cause.ErrorNumber));
      }
      if (answer.Failed) throw EDatabaseError(answer.Message, answer.ErrorNumber);
      if (IsDataChangeStatement(StatementKind(statement)) && transact_.OnDataChange)
        transact_.OnDataChange(&transact_);
      warnings_ = answer.Warnings;
      return answer.Rows;
    });
  }
  // A block without a COMMIT of its own (the end of the script) whose commit failed.
  if (!block.back().Commit && (reply.End == TTunnelBlockReply::TEnd::kCommitFailed ||
                               reply.End == TTunnelBlockReply::TEnd::kCommitUnknown))
    Report(u"COMMIT", [&](const std::u16string&) -> std::int64_t {
      ThrowIfCommitFailed(reply);
      return 0;
    });
  state_.BlockCommitted = false;
}

// The failure of a block's COMMIT as its answer tells it. One whose connection to the server
// was lost on the way may have been carried out: the block's outcome is not known, as for a
// COMMIT whose answer a direct connection lost.
void TBlockRunner::ThrowIfCommitFailed(const TTunnelBlockReply& reply) {
  if (reply.End == TTunnelBlockReply::TEnd::kCommitFailed) throw EDatabaseError(reply.CommitError);
  if (reply.End != TTunnelBlockReply::TEnd::kCommitUnknown) return;
  state_.BlockUnknown = true;
  constexpr int kServerLost = 2013;  // CR_SERVER_LOST
  throw EDatabaseError(
      reply.CommitError.empty() ? std::string("the connection was lost") : reply.CommitError,
      kServerLost);
}

// One block a request: the block read so far runs once its COMMIT is read (or the script
// ends), again as long as a failure undid it and runs are left.
void TBlockRunner::RunBlock() {
  if (block_.empty()) return;
  TBlockRequest request;
  AddToRequest(block_, request);
  TTunnelBlockReply reply;
  reply.End = TTunnelBlockReply::TEnd::kCommitted;
  state_.BlockCommitted = false;
  std::size_t undone_at = 0;
  for (int run = 1; !request.Statements.empty(); ++run) {
    CheckStream();
    if (blocks_.BeforeRequest) blocks_.BeforeRequest();
    if (transact_.OnBatchSentAhead)
      transact_.OnBatchSentAhead(&transact_, static_cast<std::int64_t>(request.Statements.size()));
    try {
      reply = LendStatements(request, [&] {
        return transact_.ExecBlock(request.Statements, request.MustChange, request.MayShare,
                                   blocks_.StopAtError);
      });
    } catch (const EDatabaseError& error) {
      ExchangeLost(error, {&block_});
    }
    bool again = false;
    std::tie(undone_at, again) = UndoneIn(reply, run);
    if (!again) break;
  }
  ReportBlock(block_, reply, undone_at);
  block_.clear();
  if (transact_.OnBatchSentAhead) transact_.OnBatchSentAhead(&transact_, 0);
}

// What the queue holds beyond the request in flight, and whether that makes a request.
bool TBlockRunner::NextRequestFull() const {
  std::size_t bytes = 0, count = 0;
  for (std::size_t i = in_flight_; i < queue_.size(); ++i) {
    bytes += queue_[i].Bytes;
    ++count;
  }
  return count >= kTunnelBlocksPerRequest || bytes >= request_bytes_;
}

void TBlockRunner::QueueBlock() {
  if (block_.empty()) return;
  TQueuedBlock queued;
  for (const TScriptStatement& entry : block_) queued.Bytes += Utf8Size(entry.Statement) + 8;
  queued.Entries = std::move(block_);
  block_.clear();
  queue_.push_back(std::move(queued));
}

void TBlockRunner::SendRequest() {
  if (in_flight_ > 0 || queue_.empty()) return;
  // A block of a COMMIT alone sends nothing: it is reported when it comes first, committed;
  // a request ends before one (the blocks of a request each hold statements).
  if (StatementsOf(queue_.front().Entries) == 0) {
    TTunnelBlockReply committed;
    committed.End = TTunnelBlockReply::TEnd::kCommitted;
    ReportBlock(queue_.front().Entries, committed, 0);
    queue_.pop_front();
    return;
  }
  TBlockRequest request;
  std::vector<std::size_t> ends;
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < queue_.size() && i < kTunnelBlocksPerRequest; ++i) {
    if (i > 0 && (bytes + queue_[i].Bytes > request_bytes_ || StatementsOf(queue_[i].Entries) == 0))
      break;
    bytes += queue_[i].Bytes;
    AddToRequest(queue_[i].Entries, request);
    ends.push_back(request.Statements.size());
  }
  CheckStream();
  if (blocks_.BeforeRequest) blocks_.BeforeRequest();
  // From the moment the request goes the web server may run its blocks, before the answers
  // begin; afterwards the blocks it took are told.
  if (transact_.OnBatchSentAhead)
    transact_.OnBatchSentAhead(&transact_, static_cast<std::int64_t>(request.Statements.size()));
  try {
    in_flight_ = LendStatements(request, [&] {
      return transact_.BeginBlocks(request.Statements, request.MustChange, request.MayShare, ends,
                                   blocks_.StopAtError);
    });
    TellSentAhead();
  } catch (const EDatabaseError& error) {
    std::vector<TBlock*> unanswered;
    for (std::size_t i = 0; i < ends.size(); ++i) unanswered.push_back(&queue_[i].Entries);
    ExchangeLost(error, unanswered);
  }
}

// Takes the answers of the request in flight, reporting each block as its answer comes. A
// block that runs again, and those after it that did not run, stay at the queue's front.
void TBlockRunner::TakeAnswers() {
  while (in_flight_ > 0) {
    TTunnelBlockReply reply;
    bool answered = false;
    try {
      answered = transact_.NextBlockReply(reply);
    } catch (const EDatabaseError& error) {
      std::vector<TBlock*> unanswered;
      for (std::size_t i = 0; i < in_flight_; ++i) unanswered.push_back(&queue_[i].Entries);
      in_flight_ = 0;
      ExchangeLost(error, unanswered);
    }
    if (!answered) break;  // the script ended the request before the rest: they go again
    TQueuedBlock& front = queue_.front();
    const auto [undone_at, again] = UndoneIn(reply, front.Runs);
    --in_flight_;
    if (again) {
      ++front.Runs;
      break;
    }
    try {
      // The block counts as sent ahead until its statements are reported: a stop meanwhile
      // counts them once more rather than not at all.
      ReportBlock(front.Entries, reply, undone_at);
    } catch (...) {
      // The run stops here. After a block it did not commit the server ran nothing more;
      // otherwise the blocks sent after this one do not run, unless the server has committed
      // them already: those count as kept, though not reported.
      if (in_flight_ > 0 && reply.End != TTunnelBlockReply::TEnd::kCommitted) {
        try {
          TTunnelBlockReply rest;
          while (transact_.NextBlockReply(rest)) {
          }
        } catch (const std::exception&) {
          // Nothing ran after that block.
        }
      } else if (in_flight_ > 0) {
        std::int64_t kept = 0;
        const std::size_t committed = transact_.AbandonBlocks();
        for (std::size_t i = 1; i <= committed && i < queue_.size(); ++i)
          kept += static_cast<std::int64_t>(StatementsOf(queue_[i].Entries));
        state_.KeptUnreported += kept;
      }
      in_flight_ = 0;
      throw;
    }
    queue_.pop_front();
    TellSentAhead();
  }
  // Nothing more comes of that request.
  while (in_flight_ > 0) {
    TTunnelBlockReply rest;
    if (!transact_.NextBlockReply(rest)) break;
  }
  in_flight_ = 0;
  TellSentAhead();
}

// After a COMMIT is read: a request is sent once enough is read, and the answers of the one in
// flight are taken once the next is ready.
void TBlockRunner::RunBlocks(bool script_ended) {
  QueueBlock();
  for (;;) {
    if (in_flight_ > 0) {
      if (!script_ended && !NextRequestFull()) return;
      TakeAnswers();
    }
    if (queue_.empty() || (!script_ended && !NextRequestFull())) return;
    SendRequest();
  }
}

// ---- TStatementRunner -------------------------------------------------------------------------

TStatementRunner::TStatementRunner(TZTransact& transact, const std::u16string& text,
                                   std::istream* stream, const TBatchRollbacks* rollbacks)
    : TBatchRunner(transact, text, stream), rollbacks_(rollbacks) {}

std::int64_t TStatementRunner::Exec(const std::u16string&, const std::u16string& sql) {
  CheckStream();
  const std::int64_t rows = transact_.ExecSql(sql);
  if (transact_.OnBatchWarnings) warnings_ = transact_.LastWarnings();
  return rows;
}

bool TStatementRunner::PassedOver(const TScriptStatement& statement) const {
  return std::find(block_passed_.begin(), block_passed_.end(), statement.Position) !=
         block_passed_.end();
}

void TStatementRunner::EndBlock() {
  block_start_.reset();
  block_passed_.clear();
  block_runs_ = 1;
  block_lost_.reset();
}

void TStatementRunner::Fail(const std::u16string& statement, const EDatabaseError& error) {
  Report(statement, [&](const std::u16string&) -> std::int64_t { throw error; });
}

void TStatementRunner::Take(TScriptStatement entry) {
  if (!rollbacks_) {
    Report(entry.Statement, [&](const std::u16string& sql) { return Exec(entry.Statement, sql); });
    return;
  }
  const bool commit = entry.Commit;
  const bool passed = PassedOver(entry);
  if (undone_report_) {
    if (passed) return;
    if (entry.Position < undone_report_->FailedAt) {
      Fail(entry.Statement, UndoneStatementError(undone_report_->Error));
      return;
    }
    const EDatabaseError error = std::move(undone_report_->Error);
    undone_report_.reset();
    if (commit) {
      EndBlock();
    } else {
      block_lost_ = error;
    }
    Fail(entry.Statement, error);
    return;
  }
  if (block_lost_ && !commit) {
    Fail(entry.Statement, NotRunStatementError(*block_lost_));
    return;
  }
  if (passed) return;  // failed in an earlier run of the block, and let pass then
  if (!block_start_)
    block_start_ = TScriptStatement{{}, entry.Position, entry.Length, entry.Line, entry.Commit,
                                    entry.Delimiter};
  // A failure that undid the block leaves Report without a report of its own.
  struct TBlockUndone {
    EDatabaseError Error;
  };
  const std::u16string& read = entry.Statement;
  const std::int64_t errors_before = state_.ErrorCount;
  try {
    Report(read, [&](const std::u16string& sql) -> std::int64_t {
      try {
        return Exec(read, sql);
      } catch (const EDatabaseError& error) {
        if (!rollbacks_->UndidTransaction || !rollbacks_->UndidTransaction(error)) throw;
        throw TBlockUndone{error};
      }
    });
  } catch (const TBlockUndone& undone) {
    // The server has undone the block; a ROLLBACK makes sure of it.
    transact_.ExecSql(u"ROLLBACK");
    // Only a script that can be read again runs a block again.
    const bool again = block_runs_ < rollbacks_->Attempts && CanReadAgain();
    if (rollbacks_->OnRolledBack) rollbacks_->OnRolledBack(&transact_, undone.Error, again);
    if (again) {
      // Run the block again from its first statement, then read on.
      ++block_runs_;
      ReadAgainFrom(*block_start_);
      return;
    }
    // Each statement of the block fails: those that ran, this one, those after it.
    if (block_start_->Position < entry.Position && CanReadAgain()) {
      undone_report_ = TUndoneReport{entry.Position, undone.Error};
      ReadAgainFrom(*block_start_);
      return;
    }
    if (commit)
      EndBlock();
    else
      block_lost_ = undone.Error;
    Fail(read, undone.Error);
    return;
  }
  if (commit)
    EndBlock();
  else if (state_.ErrorCount != errors_before)
    block_passed_.push_back(entry.Position);
}

// ---- TGroupRunner -----------------------------------------------------------------------------

TGroupRunner::TGroupRunner(TZTransact& transact, const std::u16string& text,
                           std::istream* stream, const TBatchGroups& groups,
                           const TBatchRollbacks* rollbacks)
    : TStatementRunner(transact, text, stream, rollbacks), groups_(groups) {}

TGroupRunner::~TGroupRunner() {
  if (!sent_) return;
  try {
    transact_.EndGroups();
  } catch (const std::exception&) {
    // The connection is gone: so is what it took.
  }
}

bool TGroupRunner::Next(TScriptStatement& statement) {
  if (read_ahead_.empty()) return ReadNext(statement);
  statement = std::move(read_ahead_.front());
  read_ahead_.pop_front();
  return true;
}

// Sends First together with the row statements that follow it (those read ahead, then the
// script read on) as far as the group's bounds allow; a group of one is left to ExecSql.
void TGroupRunner::SendGroup(const std::u16string& first) {
  std::vector<std::u16string> group{first};
  std::size_t bytes = Utf8Size(first);
  const auto joins = [&](const TScriptStatement& next) {
    if (group.size() >= groups_.MaxStatements || !MayShareExchange(next.Statement) ||
        PassedOver(next))
      return false;
    const std::size_t size = Utf8Size(next.Statement) + 2;
    if (bytes + size > groups_.MaxBytes) return false;
    group.push_back(next.Statement);
    bytes += size;
    return true;
  };
  // Reading ahead moves the place of the statement being run: it is put back.
  const std::int64_t pos = state_.CurPos, len = state_.CurLen, line = state_.CurrentLine;
  bool open = true;
  for (std::size_t i = 0; open && i < read_ahead_.size(); ++i) open = joins(read_ahead_[i]);
  while (open) {
    TScriptStatement entry{};
    if (!ReadNext(entry)) break;
    read_ahead_.push_back(std::move(entry));
    open = joins(read_ahead_.back());
  }
  state_.CurPos = pos;
  state_.CurLen = len;
  state_.CurrentLine = line;
  if (group.size() < 2) return;
  CheckStream();
  sent_ = true;
  std::vector<TStatementOutcome> outcomes = transact_.ExecGroup(group);
  for (std::size_t i = 0; i < outcomes.size() && i < group.size(); ++i)
    sent_ahead_.push_back({std::move(group[i]), std::move(outcomes[i])});
}

// By the outcome its group brought, as the first of a new group, or on its own.
std::int64_t TGroupRunner::Exec(const std::u16string& read, const std::u16string& sql) {
  // A statement of a group's size alone (each unit at least a byte) goes on its own, without
  // the walk through its text.
  if (sent_ahead_.empty() && read.size() < groups_.MaxBytes && MayShareExchange(read))
    SendGroup(read);
  if (sent_ahead_.empty()) return TStatementRunner::Exec(read, sql);
  TSentStatement sent = std::move(sent_ahead_.front());
  sent_ahead_.pop_front();
  if (sent.Statement != read)
    throw Exception("The statements sent together came back out of order");
  if (sent.Outcome.Failed) {
    transact_.DoBeforeStatementError();
    throw EDatabaseError(sent.Outcome.Message, sent.Outcome.ErrorNumber);
  }
  if (IsDataChangeStatement(StatementKind(read)) && transact_.OnDataChange)
    transact_.OnDataChange(&transact_);
  warnings_ = std::move(sent.Outcome.Warnings);
  return sent.Outcome.Rows;
}

// What was read ahead goes with what the group sent ahead.
void TGroupRunner::ReadAgainFrom(const TScriptStatement& at) {
  read_ahead_.clear();
  sent_ahead_.clear();
  TStatementRunner::ReadAgainFrom(at);
}

}  // namespace dv
