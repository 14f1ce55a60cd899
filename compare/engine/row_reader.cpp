#include "compare/engine/row_reader.h"

#include <chrono>
#include <optional>

#include "dataaccess/client/database_components.h"
#include "dataaccess/client/direct_access.h"
#include "dataaccess/client/http_tunnel.h"
#include "dataaccess/client/statement_monitor.h"
#include "metadata/mysql/my_database.h"
#include "platform/exceptions.h"
#include "platform/text_conv.h"

namespace dv {

TMyRowReader::~TMyRowReader() {
  Close();
}

namespace {

constexpr std::size_t kRowsPerBatch = 512;
constexpr std::size_t kBatchesAhead = 4;

void ReportStatement(std::string_view statement, myapi::TMySqlHandle* handle, bool failed) {
  const std::string error = failed ? std::string(myapi::mysql_error(handle)) : std::string();
  MonitorList().Notify(Utf8ToUtf16(statement), failed ? error : kMonitorOk, failed);
}

}  // namespace

std::string AfterKeyCondition(const std::vector<std::string>& names,
                              const std::vector<std::optional<std::string>>& literals) {
  const auto after = [&](std::size_t k) {
    return literals[k] ? names[k] + " > " + *literals[k] : names[k] + " IS NOT NULL";
  };
  const auto equal = [&](std::size_t k) {
    return literals[k] ? names[k] + " = " + *literals[k] : names[k] + " IS NULL";
  };
  std::size_t k = names.size() - 1;
  std::string condition = after(k);
  while (k-- > 0) condition = after(k) + " OR (" + equal(k) + " AND (" + condition + "))";
  if (names.size() == 1) return condition;
  if (!literals[0]) return "(" + condition + ")";
  return names[0] + " >= " + *literals[0] + " AND (" + condition + ")";
}

void TMyRowReader::Attach(TMyDatabase& database) {
  auto* session = dynamic_cast<TDirMySqlTransact*>(database.Transaction().Session());
  if (!session || !session->Active()) throw EDatabaseError("The database is not connected");
  const auto* connect =
      dynamic_cast<const TDirMySqlConnect*>(database.Connection().ConnectObject());
  charset_ = connect ? connect->Charset() : myctUnknown;
  handle_ = session->Handle();
}

void TMyRowReader::Open(TMyDatabase& database, const std::u16string& statement) {
  Close();
  Attach(database);
  in_key_batches_ = false;
  const std::string bytes = CharsetToServer(statement, charset_);
  const bool failed = myapi::mysql_real_query_streamed(
                          handle_, bytes.data(), static_cast<unsigned long>(bytes.size())) != 0;
  ReportStatement(Utf16ToUtf8(statement), handle_, failed);
  if (failed) RaiseError();
  result_ = myapi::mysql_use_result(handle_);
  if (!result_) RaiseError();
  columns_ = static_cast<int>(myapi::mysql_num_fields(result_));
  StartFetching();
}

void TMyRowReader::OpenInKeyBatches(TMyDatabase& database, TKeyBatches batches) {
  std::string order;
  for (const std::string& name : batches.KeyNames)
    order += (order.empty() ? " ORDER BY " : ", ") + name;
  if (!Tunnelled(database) || batches.KeyColumns.empty() ||
      batches.KeyColumns.size() != batches.KeyNames.size() || !batches.Literal) {
    Open(database, Utf8ToUtf16(batches.Head + order));
    return;
  }
  Close();
  Attach(database);
  if (batches.RowsPerStatement < 1) batches.RowsPerStatement = 1;
  key_batches_ = std::move(batches);
  in_key_batches_ = true;
  columns_ = 0;  // known with the first statement's result
  StartFetching();
}

bool TMyRowReader::Tunnelled(const TMyDatabase& database) {
  const auto* connect =
      dynamic_cast<const TDirMySqlConnect*>(database.Connection().ConnectObject());
  return connect && !connect->EffectiveTunnelUrl().empty();
}

void TMyRowReader::StartFetching() {
  open_ = true;
  row_no_ = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ready_.clear();
    finished_ = false;
    stop_ = false;
    fetch_error_.clear();
    fetch_error_code_ = 0;
    fetching_ = true;
    fetcher_done_ = false;
    failed_by_tied_ = false;
  }
  current_.reset();
  current_row_ = 0;
  // The fetcher's reads can be ended with the opening thread's (a Cancel of the comparison).
  fetcher_ = std::thread([this, group = myapi::TCallAbortScope::Current()] {
    myapi::TCallAbortScope scope(group);
    FetchAhead();
  });
  Advance();
}

void TMyRowReader::PrepareSession(TMyDatabase& database) {
  // The server gives up on a client that stops reading a streamed result for longer than this;
  // a reader may pause while its caller works on the rows read so far.
  database.ExecSQL("SET SESSION net_write_timeout = 3600");
}

bool TMyRowReader::FillBatch(myapi::TMySqlResultHandle* result, TBatch& batch) {
  const auto columns = static_cast<std::size_t>(columns_);
  bool more = true;
  while (batch.Rows < kRowsPerBatch) {
    MYSQL_ROW row = myapi::mysql_fetch_row(result);
    if (!row) {
      more = false;
      const unsigned int error = myapi::mysql_errno(handle_);
      if (error != 0 && error != myapi::kNoErrorNumber) NoteFetchError();
      break;
    }
    const unsigned long* lengths = myapi::mysql_fetch_lengths(result);
    for (std::size_t c = 0; c < columns; ++c) {
      const bool null = row[c] == nullptr;
      const unsigned long size = null || !lengths ? 0 : lengths[c];
      batch.Offsets.push_back(null ? static_cast<std::size_t>(-1) : batch.Bytes.size());
      batch.Sizes.push_back(size);
      if (!null) batch.Bytes.append(row[c], size);
    }
    ++batch.Rows;
  }
  // The pointers are made once the batch's bytes no longer move.
  batch.Pointers.resize(batch.Offsets.size());
  for (std::size_t k = 0; k < batch.Offsets.size(); ++k) {
    batch.Pointers[k] = batch.Offsets[k] == static_cast<std::size_t>(-1)
                            ? nullptr
                            : batch.Bytes.data() + batch.Offsets[k];
  }
  return more;
}

bool TMyRowReader::Deliver(std::unique_ptr<TBatch> batch, bool last) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return stop_ || ready_.size() < kBatchesAhead; });
  if (stop_) return false;
  if (batch->Rows > 0) ready_.push_back(std::move(batch));
  if (last) finished_ = true;
  changed_.notify_all();
  return true;
}

void TMyRowReader::NoteFetchError() {
  std::string message = myapi::mysql_error(handle_);
  if (message.empty()) message = "The server ended the read of the rows";
  const unsigned int code = myapi::mysql_errno(handle_);
  NoteFailure(message, code == myapi::kNoErrorNumber ? 0 : code);
}

void TMyRowReader::NoteFailure(const std::string& message, unsigned int code) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!fetch_error_.empty() || fetch_error_code_ != 0) return;
  fetch_error_ = message;
  fetch_error_code_ = code;
}

void TMyRowReader::EndWithFailureOf(const std::string& message, unsigned int code) {
  TZMyHttpConnection* tunnel = nullptr;
  bool streamed = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!fetching_ || fetcher_done_) return;
    if (fetch_error_.empty() && fetch_error_code_ == 0) {
      fetch_error_ = message;
      fetch_error_code_ = code;
      failed_by_tied_ = true;
    }
    stop_ = true;
    finished_ = true;  // the rows fetched so far are read, then the failure
    changed_.notify_all();
    if (in_key_batches_) tunnel = myapi::TunnelConnection(handle_);
    streamed = !in_key_batches_ && result_ && handle_;
    ++tied_ending_;
  }
  // The read this reader's fetching waits for is ended: a batch through the tunnel is given up
  // (StopFetching ends one that begins meanwhile), a streamed result aborted. This runs on the
  // tied reader's thread while this reader's owner may be closing it: its StopFetching waits
  // until this is done, so that the session is not closed under the cancel.
  if (tunnel) tunnel->AbortExchange();
  if (streamed) myapi::mariadb_cancel(handle_);
  std::lock_guard<std::mutex> lock(mutex_);
  --tied_ending_;
  changed_.notify_all();
}

bool TMyRowReader::FetchFailed() {
  std::lock_guard<std::mutex> lock(mutex_);
  return !fetch_error_.empty() || fetch_error_code_ != 0;
}

void TMyRowReader::FetchAhead() {
  if (in_key_batches_) {
    try {
      FetchKeyBatches();
    } catch (const std::exception& error) {
      NoteFailure(*error.what() ? error.what() : "The read of the rows failed", 0);
    }
  } else {
    bool more = true;
    while (more) {
      auto batch = std::make_unique<TBatch>();
      more = FillBatch(result_, *batch);
      if (!Deliver(std::move(batch), !more)) break;
    }
  }
  std::string failure;
  unsigned int code = 0;
  bool own_failure = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    changed_.notify_all();
    // A failure of this fetching, not one the tied reader told nor one a stop caused.
    own_failure = !failed_by_tied_ && !stop_ && (!fetch_error_.empty() || fetch_error_code_ != 0);
    failure = fetch_error_;
    code = fetch_error_code_;
  }
  if (own_failure && tied_) tied_->EndWithFailureOf(failure, code);
  std::lock_guard<std::mutex> lock(mutex_);
  fetcher_done_ = true;
  changed_.notify_all();
}

void TMyRowReader::FetchKeyBatches() {
  const TKeyBatches& read = key_batches_;
  const std::string limit = " LIMIT " + std::to_string(read.RowsPerStatement);
  std::string order;
  for (const std::string& name : read.KeyNames)
    order += (order.empty() ? " ORDER BY " : ", ") + name;
  std::string after;  // empty for the first statement
  // The key values of the last row read (nullopt: NULL), and their literals.
  std::vector<std::optional<std::string>> last_key(read.KeyColumns.size());
  std::vector<std::optional<std::string>> last_literals(read.KeyColumns.size());
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) return;
    }
    const std::string statement =
        read.Head + (after.empty() ? "" : " WHERE " + after) + order + limit;
    const std::string bytes = CharsetToServer(Utf8ToUtf16(statement), charset_);
    const bool failed = myapi::mysql_real_query(handle_, bytes.data(),
                                                static_cast<unsigned long>(bytes.size())) != 0;
    ReportStatement(statement, handle_, failed);
    // Through the tunnel the result is the stored reply of this statement: at most n rows.
    myapi::TMySqlResultHandle* result = failed ? nullptr : myapi::mysql_use_result(handle_);
    if (!result) {
      NoteFetchError();
      return;
    }
    const int columns = static_cast<int>(myapi::mysql_num_fields(result));
    bool key_fits = true;
    for (const int column : read.KeyColumns) key_fits = key_fits && column >= 0 && column < columns;
    if (!key_fits || columns == 0 || (columns_ != 0 && columns != columns_)) {
      myapi::mysql_free_result(result);
      NoteFailure("The rows read in batches do not hold their key columns", 0);
      return;
    }
    // Set once, before the first batch is handed over: the reader's thread reads it only after.
    if (columns_ == 0) columns_ = columns;
    std::size_t rows = 0;
    bool more = true;
    bool stopped = false;
    while (more && !stopped) {
      auto batch = std::make_unique<TBatch>();
      more = FillBatch(result, *batch);
      if (batch->Rows > 0) {
        rows += batch->Rows;
        const std::size_t at = (batch->Rows - 1) * static_cast<std::size_t>(columns_);
        for (std::size_t k = 0; k < read.KeyColumns.size(); ++k) {
          const std::size_t cell = at + static_cast<std::size_t>(read.KeyColumns[k]);
          const char* data = batch->Pointers[cell];
          const unsigned long size = batch->Sizes[cell];
          if (data) {
            last_key[k].emplace(data, size);
          } else {
            last_key[k].reset();
          }
        }
      }
      const bool failed_read = !more && FetchFailed();
      const bool last = failed_read || (!more && rows < read.RowsPerStatement);
      stopped = !Deliver(std::move(batch), last);
      if (failed_read) stopped = true;
    }
    myapi::mysql_free_result(result);
    if (stopped || rows < read.RowsPerStatement) return;
    for (std::size_t k = 0; k < last_key.size(); ++k) {
      if (last_key[k]) {
        last_literals[k] = read.Literal(k, TRawValue::Of(*last_key[k]));
      } else {
        last_literals[k].reset();
      }
    }
    after = AfterKeyCondition(read.KeyNames, last_literals);
  }
}

void TMyRowReader::Advance() {
  if (current_ && current_row_ + 1 < current_->Rows) {
    ++current_row_;
  } else {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !ready_.empty() || finished_; });
    if (ready_.empty()) {
      current_.reset();
      row_ = nullptr;
      lengths_ = nullptr;
      if (!fetch_error_.empty() || fetch_error_code_ != 0) {
        const std::string message =
            fetch_error_.empty() ? "The server ended the read of the rows" : fetch_error_;
        const unsigned int code = fetch_error_code_;
        lock.unlock();
        Close();
        throw EDatabaseError(message, static_cast<int>(code));
      }
      return;
    }
    current_ = std::move(ready_.front());
    ready_.pop_front();
    current_row_ = 0;
    changed_.notify_all();
  }
  const std::size_t at = current_row_ * static_cast<std::size_t>(columns_);
  row_ = current_->Pointers.data() + at;
  lengths_ = current_->Sizes.data() + at;
}

void TMyRowReader::StopFetching() {
  if (!fetcher_.joinable()) return;
  std::unique_lock<std::mutex> lock(mutex_);
  stop_ = true;
  changed_.notify_all();
  // Through the tunnel a batch the fetching thread waits for is given up on the client side,
  // so that a web server that stopped answering costs no wait for its read timeout (and one
  // it begins meanwhile as well).
  if (TZMyHttpConnection* tunnel =
          in_key_batches_ && handle_ ? myapi::TunnelConnection(handle_) : nullptr) {
    while (!fetcher_done_) {
      lock.unlock();
      tunnel->AbortExchange();
      lock.lock();
      changed_.wait_for(lock, std::chrono::milliseconds(100), [this] { return fetcher_done_; });
    }
  }
  lock.unlock();
  fetcher_.join();
  lock.lock();
  // The tied reader's thread may still be ending this read (EndWithFailureOf): once fetching_
  // is false none begins, and the one under way ends before the result and session go.
  changed_.wait(lock, [this] { return tied_ending_ == 0; });
  fetching_ = false;
}

void TMyRowReader::Abandon() {
  // The fetching thread may be waiting for the server's rows: the abort makes its read fail,
  // and what it notes then is never reported (Close follows).
  if (open_ && result_ && !in_key_batches_ && !AtEnd() && handle_) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    myapi::mariadb_cancel(handle_);
  }
  Close();
}

void TMyRowReader::Close() {
  {
    // What the fetching thread meets from here on is the stop's doing, not a failure to tell.
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  // A streamed read through the tunnel has a transfer of its own: it is ended rather than read
  // to its end, also under a fetching thread that waits for the web server.
  if (result_ && myapi::IsTunnelled(handle_)) myapi::mariadb_cancel(handle_);
  StopFetching();
  if (result_) myapi::mysql_free_result(result_);
  result_ = nullptr;
  row_ = nullptr;
  lengths_ = nullptr;
  current_.reset();
  current_row_ = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ready_.clear();
  }
  columns_ = 0;
  row_no_ = -1;
  open_ = false;
  in_key_batches_ = false;
  key_batches_ = TKeyBatches();
}

void TMyRowReader::Next() {
  if (!row_) return;
  ++row_no_;
  Advance();
}

void TMyRowReader::RaiseError() {
  const unsigned int code = handle_ ? myapi::mysql_errno(handle_) : 0;
  std::string message = handle_ ? myapi::mysql_error(handle_) : "";
  if (message.empty()) message = "The server ended the read of the rows";
  Close();
  throw EDatabaseError(message, static_cast<int>(code));
}

}  // namespace dv
