/*
 * Ties the lifetime of worker threads to the objects holding them and lets one thread wake another
 * through a latched flag. A stop request travels from a container through its thread object to the
 * compared table, and destructors join before the thread handle goes. The table's ThreadIndex is
 * shared state, set back to -1 when a container finishes or is destroyed.
 */
#include "compare/compare_threads.h"

#include "compare/table_pair.h"
#include "platform/dataset.h"

namespace dv {

namespace {
[[noreturn]] void NotBuilt() {
  throw Exception("not built yet");
}
}  // namespace

TErrorClass ErrorClassOf(const std::exception&) {
  NotBuilt();
}

// ---- TCompareSignal ---------------------------------------------------------------------------

void TCompareSignal::Notify() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex, so a waiter cannot miss it between testing the flag and going to sleep.
    signalled_ = true;
  }
  condition_.notify_all();
}

void TCompareSignal::WaitFor(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // A Notify that came before this call ends the wait at once; a timeout returns in the same way,
  // so callers cannot tell the two apart.
  condition_.wait_for(lock, timeout, [this] { return signalled_; });
  // Consumes the signal: two Notify calls before one wait count as one, and of several waiters
  // only the first to retake the lock sees it.
  signalled_ = false;
}

// ---- TCompareThread ---------------------------------------------------------------------------

TCompareThread::TCompareThread(TCompareTable& table, TCompareSignal* signal)
    : table_(&table), signal_(signal) {}

TCompareThread::~TCompareThread() {
  if (thread_.joinable()) {
    // The stop request goes first because join blocks until the worker returns, and destroying a
    // joinable std::thread would end the process.
    Terminate();
    thread_.join();
  }
}

void TCompareThread::Resume() {
  NotBuilt();
}

void TCompareThread::Terminate() {
  table_->Stop();
}

void TCompareThread::WaitFor(const TProcessMessagesHook&) {
  NotBuilt();
}

void TCompareThread::Execute() {
  NotBuilt();
}

// ---- TCompareThreadContainer ------------------------------------------------------------------

TCompareThreadContainer::TCompareThreadContainer() = default;

TCompareThreadContainer::~TCompareThreadContainer() {
  if (thread_ && thread_->Started()) {
    thread_->Terminate();
    auto* list = static_cast<TCompareThreadContainers*>(Collection());
    thread_->WaitFor(list ? list->ProcessMessages() : TProcessMessagesHook());
  }
  // The thread object goes before the table is released, as its destructor may still call Stop on
  // that table.
  thread_.reset();
  if (table_) table_->ThreadIndex = -1;
}

void TCompareThreadContainer::SetState(TState value) {
  state_ = value;
  if (value == tsDone && table_) table_->ThreadIndex = -1;
}

void TCompareThreadContainer::Start(int) {
  NotBuilt();
}

// ---- TCompareThreadContainers -----------------------------------------------------------------

TCompareThreadContainers::TCompareThreadContainers(TProcessMessagesHook process_messages)
    : process_messages_(std::move(process_messages)) {}

TCompareThreadContainers::~TCompareThreadContainers() {
  // The records wait for their workers with this list's message pump and signal: they go
  // while both still exist.
  Clear();
}

TCompareThreadContainer* TCompareThreadContainers::AddTable(TCompareTable&) {
  NotBuilt();
}

TCompareThreadContainer* TCompareThreadContainers::FindRunning(int) const {
  NotBuilt();
}

TCompareThreadContainer* TCompareThreadContainers::FirstWaiting() const {
  NotBuilt();
}

bool TCompareThreadContainers::AllDone() const {
  NotBuilt();
}

// ---- TdvCountThread ---------------------------------------------------------------------------

TdvCountThread::TdvCountThread(TDataSet* source_data_set, TDataSet* target_data_set)
    : SourceDataSet(source_data_set), TargetDataSet(target_data_set) {}

TdvCountThread::~TdvCountThread() {
  // No stop is requested here, so destruction blocks until the running count returns.
  if (thread_.joinable()) thread_.join();
}

void TdvCountThread::Resume() {
  NotBuilt();
}

void TdvCountThread::WaitFor() {
  NotBuilt();
}

void TdvCountThread::Execute() {
  NotBuilt();
}

}  // namespace dv
