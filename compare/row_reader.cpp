/*
 * Streams the rows of one statement from the server through a small queue between two threads.
 * Opening sends the statement, starts the fetching thread and waits for the first row; that thread
 * copies rows into batches and queues them, and the caller's thread takes them off one row at a
 * time. One mutex and one condition variable guard the queue, its end and stop flags and the fetch
 * error, and signal both "a batch is ready" and "there is room". Closing joins the thread before
 * the result is freed.
 */
#include "compare/row_reader.h"

#include "dataaccess/client/database_components.h"
#include "dataaccess/client/direct_access.h"
#include "metadata/my_database.h"
#include "platform/exceptions.h"

namespace dv {

// Destroying a std::thread that is still joinable would end the program, so the join in Close has
// to happen here too.
TMyRowReader::~TMyRowReader() {
  Close();
}

namespace {
// At most 4 batches wait in the queue, one more is held by the fetching thread and one by the
// caller: 6 * 512 = 3072 rows. The bound is on rows, not bytes.
constexpr std::size_t kRowsPerBatch = 512;
constexpr std::size_t kBatchesAhead = 4;
}  // namespace

void TMyRowReader::Open(TMyDatabase& database, const std::u16string& statement) {
  Close();
  auto* session = dynamic_cast<TDirMySqlTransact*>(database.Transaction().Session());
  if (!session || !session->Active()) throw EDatabaseError("The database is not connected");
  const auto* connect =
      dynamic_cast<const TDirMySqlConnect*>(database.Connection().ConnectObject());
  charset_ = connect ? connect->Charset() : myctUnknown;
  handle_ = session->Handle();
  const std::string bytes = CharsetToServer(statement, charset_);
  if (myapi::mysql_real_query(handle_, bytes.data(), static_cast<unsigned long>(bytes.size())) != 0)
    RaiseError();
  result_ = myapi::mysql_use_result(handle_);
  if (!result_) RaiseError();
  columns_ = static_cast<int>(myapi::mysql_num_fields(result_));
  row_no_ = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ready_.clear();
    finished_ = false;
    stop_ = false;
    fetch_error_.clear();
    fetch_error_code_ = 0;
  }
  current_.reset();
  current_row_ = 0;
  fetcher_ = std::thread([this] { FetchAhead(); });
  Advance();
}

void TMyRowReader::PrepareSession(TMyDatabase& database) {
  // The server gives up on a client that stops reading a streamed result for longer than this;
  // a reader may pause while its caller works on the rows read so far.
  database.ExecSQL("SET SESSION net_write_timeout = 3600");
}

void TMyRowReader::FetchAhead() {
  const auto columns = static_cast<std::size_t>(columns_);
  bool done = false;
  while (!done) {
    auto batch = std::make_unique<TBatch>();
    while (batch->Rows < kRowsPerBatch) {
      MYSQL_ROW row = myapi::mysql_fetch_row(result_);
      if (!row) {
        done = true;
        // A null row means either the end of the result or a failure; only the error number tells
        // them apart.
        const unsigned int error = myapi::mysql_errno(handle_);
        if (error != 0 && error != myapi::kNoErrorNumber) {
          std::lock_guard<std::mutex> lock(mutex_);
          fetch_error_ = myapi::mysql_error(handle_);
          fetch_error_code_ = error;
        }
        break;
      }
      const unsigned long* lengths = myapi::mysql_fetch_lengths(result_);
      for (std::size_t c = 0; c < columns; ++c) {
        const bool null = row[c] == nullptr;
        const unsigned long size = null || !lengths ? 0 : lengths[c];
        // Offsets are kept because appending may move Bytes. The row ("ab", NULL, "") gives
        // offsets 0, -1, 2 and sizes 2, 0, 0, so NULL stays distinct from an empty text.
        batch->Offsets.push_back(null ? static_cast<std::size_t>(-1) : batch->Bytes.size());
        batch->Sizes.push_back(size);
        if (!null) batch->Bytes.append(row[c], size);
      }
      ++batch->Rows;
    }
    // The pointers are made once the batch's bytes no longer move.
    batch->Pointers.resize(batch->Offsets.size());
    for (std::size_t k = 0; k < batch->Offsets.size(); ++k) {
      batch->Pointers[k] = batch->Offsets[k] == static_cast<std::size_t>(-1)
                               ? nullptr
                               : batch->Bytes.data() + batch->Offsets[k];
    }
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return stop_ || ready_.size() < kBatchesAhead; });
    if (stop_) break;
    // Rows read before a failure are still delivered. An empty last batch is not queued, because
    // Advance takes the first row of a batch without checking.
    if (batch->Rows > 0) ready_.push_back(std::move(batch));
    if (done) finished_ = true;
    changed_.notify_all();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  finished_ = true;
  changed_.notify_all();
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
        // Close locks the same non-recursive mutex, so holding it here would deadlock.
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

// The thread looks at stop_ only between batches, so the join may wait until the current batch is
// filled.
void TMyRowReader::StopFetching() {
  if (!fetcher_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    changed_.notify_all();
  }
  fetcher_.join();
}

void TMyRowReader::Close() {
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
}

// After the last of 5 rows (number 4) the number becomes 5; further calls change nothing.
void TMyRowReader::Next() {
  if (!row_) return;
  ++row_no_;
  Advance();
}

void TMyRowReader::RaiseError() {
  // Code and message are taken before Close, which works on the same connection and could replace
  // them.
  const unsigned int code = handle_ ? myapi::mysql_errno(handle_) : 0;
  std::string message = handle_ ? myapi::mysql_error(handle_) : "";
  if (message.empty()) message = "The server ended the read of the rows";
  Close();
  throw EDatabaseError(message, static_cast<int>(code));
}

}  // namespace dv
