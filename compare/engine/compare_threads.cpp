#include "compare/engine/compare_threads.h"

#include <system_error>
#include <thread>
#include <utility>

#include "compare/engine/compare_table.h"
#include "compare/engine/data_compare.h"
#include "platform/dataset.h"

namespace dv {

namespace {

// How long the calling thread waits for a worker's signal between two passes: short while a
// front end's message pump must keep running, longer when nothing but the signal can wake it
// (the signal ends the wait at once anyway).
constexpr std::chrono::milliseconds kPumpInterval(10);
constexpr std::chrono::milliseconds kQuietInterval(200);

std::chrono::milliseconds PollInterval(const TProcessMessagesHook& process_messages) {
  return process_messages ? kPumpInterval : kQuietInterval;
}

// The text a worker's error is raised again with in the calling thread.
std::string WrapWorkerError(const TCompareTable& table, const std::string& message) {
  std::string source_name;
  std::string target_name;
  try {
    source_name = table.GetSourceName();
    target_name = table.GetTargetName();
  } catch (const std::exception&) {
    // The names only decorate the message; the error itself must come through.
  }
  return "The error comparing " + source_name + " and " + target_name + " tables:\r\n" + message;
}

template <class E>
TErrorClass PlainClass() {
  return [](const std::string& message) { throw E(message); };
}

}  // namespace

TErrorClass ErrorClassOf(const std::exception& error) {
  // Most derived first: EAbort and the engine's classes before their base.
  if (dynamic_cast<const EAbort*>(&error)) return PlainClass<EAbort>();
  if (dynamic_cast<const EDataCompare*>(&error)) return PlainClass<EDataCompare>();
  if (dynamic_cast<const EExecutingAbort*>(&error)) return PlainClass<EExecutingAbort>();
  if (const auto* database_error = dynamic_cast<const EDatabaseError*>(&error)) {
    const int code = database_error->ErrorCode();
    return [code](const std::string& message) { throw EDatabaseError(message, code); };
  }
  if (dynamic_cast<const EConvertError*>(&error)) return PlainClass<EConvertError>();
  if (dynamic_cast<const EFileError*>(&error)) return PlainClass<EFileError>();
  if (dynamic_cast<const EListError*>(&error)) return PlainClass<EListError>();
  if (dynamic_cast<const EAssertionFailed*>(&error)) return PlainClass<EAssertionFailed>();
  return PlainClass<Exception>();
}

// ---- TCompareSignal ---------------------------------------------------------------------------

void TCompareSignal::Notify() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = true;
  }
  condition_.notify_all();
}

void TCompareSignal::WaitFor(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  condition_.wait_for(lock, timeout, [this] { return signalled_; });
  signalled_ = false;
}

// ---- TCompareThread ---------------------------------------------------------------------------

TCompareThread::TCompareThread(TCompareTable& table, TCompareSignal* signal)
    : table_(&table), signal_(signal) {}

TCompareThread::~TCompareThread() {
  if (thread_.joinable()) {
    Terminate();
    thread_.join();
  }
}

void TCompareThread::Resume() {
  // A worker runs once: neither a running nor an ended one starts again.
  if (thread_.joinable() || terminated_.load()) return;
  thread_ = std::thread([this] { Execute(); });
}

void TCompareThread::Terminate() {
  table_->Stop();
}

void TCompareThread::WaitFor(const TProcessMessagesHook& process_messages) {
  if (!thread_.joinable()) return;
  while (!terminated_.load()) {
    if (process_messages) process_messages();
    if (terminated_.load()) break;
    if (signal_) {
      signal_->WaitFor(PollInterval(process_messages));
    } else {
      std::this_thread::sleep_for(kPumpInterval);
    }
  }
  // Marked terminated: only the end of the thread function is left.
  thread_.join();
}

void TCompareThread::Execute() {
  // Every read of the worker can be ended by a Cancel of the run (TDataCompare::Cancel).
  myapi::TCallAbortScope scope(&table_->DataCompare().CallAbortGroup());
  outcome_ = coFinished;
  error_message_.clear();
  error_class_ = nullptr;
  bool compared = false;
  try {
    TDataCompare& engine = table_->DataCompare();
    if (engine.OnBeforeCalculate) engine.OnBeforeCalculate(&engine, table_);
    if (table_->Stopped()) Abort();
    table_->OpenDataSets();
    // A stop asked for while the pair was opening is not lost to the comparison's start.
    if (table_->Stopped()) Abort();
    compared = true;
    if (table_->UseHashCompare()) {
      table_->CompareHashes();
    } else {
      table_->CompareMerge();
    }
  } catch (const EAbort&) {
    outcome_ = coStopped;
  } catch (const std::exception& error) {
    outcome_ = coFailed;
    error_message_ = WrapWorkerError(*table_, error.what());
    error_class_ = ErrorClassOf(error);
  } catch (...) {
    outcome_ = coFailed;
    error_message_ = WrapWorkerError(*table_, "Unknown error");
    error_class_ = ErrorClassOf(Exception(""));
  }
  if (!compared) {
    // The comparison methods end with AfterCompare; a pair that never got there gives back its
    // private connections here.
    try {
      table_->AfterCompare();
    } catch (...) {
      // The outcome above is what the caller learns; this is tidying only.
    }
  }
  table_->Stop();
  terminated_.store(true);
  if (signal_) signal_->Notify();
}

// ---- TCompareThreadContainer ------------------------------------------------------------------

TCompareThreadContainer::TCompareThreadContainer() = default;

TCompareThreadContainer::~TCompareThreadContainer() {
  if (thread_ && thread_->Started()) {
    thread_->Terminate();
    auto* list = static_cast<TCompareThreadContainers*>(Collection());
    thread_->WaitFor(list ? list->ProcessMessages() : TProcessMessagesHook());
  }
  thread_.reset();
  if (table_) table_->ThreadIndex = -1;
}

void TCompareThreadContainer::SetState(TState value) {
  state_ = value;
  if (value == tsDone && table_) table_->ThreadIndex = -1;
}

void TCompareThreadContainer::Start(int slot) {
  if (!table_ || !thread_) return;
  table_->ThreadIndex = slot;
  state_ = tsRunning;
  // The flag of an earlier run (a worker sets it when it ends) must not stop this one.
  table_->ClearStopped();
  thread_->Resume();
}

// ---- TCompareThreadContainers -----------------------------------------------------------------

TCompareThreadContainers::TCompareThreadContainers(TProcessMessagesHook process_messages)
    : TOwnedCollection<TCompareThreadContainer>(), process_messages_(std::move(process_messages)) {}

TCompareThreadContainers::~TCompareThreadContainers() {
  // Every running worker is asked to stop first, so that they all wind down together while the
  // records wait for them one by one.
  for (int i = 0; i < Count(); ++i) {
    TCompareThread* thread = Items(i)->Thread();
    if (thread && thread->Started()) thread->Terminate();
  }
  // The records wait for their workers with this list's message pump and signal: they go
  // while both still exist.
  Clear();
}

TCompareThreadContainer* TCompareThreadContainers::AddTable(TCompareTable& table) {
  TCompareThreadContainer* record = Add();
  record->table_ = &table;
  record->thread_ = std::make_unique<TCompareThread>(table, &signal_);
  return record;
}

TCompareThreadContainer* TCompareThreadContainers::FindRunning(int slot) const {
  for (int i = 0; i < Count(); ++i) {
    TCompareThreadContainer* record = Items(i);
    if (record->State() == TCompareThreadContainer::tsRunning && record->Table() &&
        record->Table()->ThreadIndex == slot)
      return record;
  }
  return nullptr;
}

TCompareThreadContainer* TCompareThreadContainers::FirstWaiting() const {
  for (int i = 0; i < Count(); ++i) {
    TCompareThreadContainer* record = Items(i);
    if (record->State() == TCompareThreadContainer::tsWaiting) return record;
  }
  return nullptr;
}

bool TCompareThreadContainers::AllDone() const {
  for (int i = 0; i < Count(); ++i)
    if (Items(i)->State() != TCompareThreadContainer::tsDone) return false;
  return true;
}

// ---- TdvCountThread ---------------------------------------------------------------------------

TdvCountThread::TdvCountThread(TDataSet* source_data_set, TDataSet* target_data_set)
    : SourceDataSet(source_data_set),
      TargetDataSet(target_data_set),
      call_abort_group_(myapi::TCallAbortScope::Current()) {}

TdvCountThread::~TdvCountThread() {
  if (thread_.joinable()) thread_.join();
}

void TdvCountThread::Resume() {
  if (thread_.joinable() || terminated_.load()) return;
  thread_ = std::thread([this] { Execute(); });
}

void TdvCountThread::WaitFor() {
  if (thread_.joinable()) thread_.join();
}

void TdvCountThread::Execute() {
  myapi::TCallAbortScope scope(call_abort_group_);
  ErrorText.clear();
  // Each side counts on its own connection: the two counts run at the same time.
  struct TSideCount {
    TDataSet* DataSet = nullptr;
    std::int64_t Value = 0;
    std::string Error;
    void Run() {
      try {
        DataSet->Close();
        DataSet->Open();
        Value = DataSet->Fields(0)->AsLargeInt();
        DataSet->Close();
      } catch (const std::exception& error) {
        Error = error.what();
        // An empty text would read as success.
        if (Error.empty()) Error = "Counting rows failed";
      } catch (...) {
        Error = "Unknown error";
      }
      if (!Error.empty()) {
        try {
          DataSet->Close();
        } catch (...) {
          // The count's own error is the one reported.
        }
      }
    }
  };
  if (SourceDataSet && TargetDataSet) {
    TSideCount target;
    target.DataSet = TargetDataSet;
    TSideCount source;
    source.DataSet = SourceDataSet;
    try {
      std::thread target_thread([&target, group = call_abort_group_] {
        myapi::TCallAbortScope scope(group);
        target.Run();
      });
      source.Run();
      target_thread.join();
    } catch (const std::system_error&) {  // the thread could not start: one after the other
      target.Run();
      source.Run();
    }
    ErrorText = !target.Error.empty() ? target.Error : source.Error;
    TargetCount = target.Value;
    SourceCount = source.Value;
  }
  terminated_.store(true);
}

// ---- The comparison run ----------------------------------------------------------------------

namespace {
// How often a requested Cancel ends the run's calls again while Compare waits (a call that
// began after the last round is caught by the next).
constexpr std::chrono::milliseconds kCancelRepeat(250);
}  // namespace

void TDataCompare::Cancel() {
  if (cancelled_.exchange(true)) return;
  if (!comparing_.load()) return;
  // The list does not change while Compare runs; Stop is safe from any thread.
  if (table_list_) {
    for (int i = 0; i < table_list_->Count(); ++i) table_list_->GetItem(i)->Stop();
  }
  call_abort_group_->AbortCalls();
}

void TDataCompare::PumpWhileComparing() {
  if (ProcessMessages) ProcessMessages();
  if (!cancelled_.load()) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - last_abort_ < kCancelRepeat) return;
  last_abort_ = now;
  if (table_list_) {
    for (int i = 0; i < table_list_->Count(); ++i) table_list_->GetItem(i)->Stop();
  }
  call_abort_group_->AbortCalls();
}

void TDataCompare::RunWhilePumping(const std::function<void()>& work) {
  std::exception_ptr error;
  std::atomic<bool> done{false};
  TCompareSignal signal;
  std::thread helper;
  try {
    helper = std::thread([&, group = call_abort_group_.get()] {
      myapi::TCallAbortScope scope(group);
      try {
        work();
      } catch (...) {
        error = std::current_exception();
      }
      done.store(true);
      signal.Notify();
    });
  } catch (const std::system_error&) {  // no thread to be had: the work waits in this one
    work();
    return;
  }
  while (!done.load()) {
    PumpWhileComparing();
    if (done.load()) break;
    signal.WaitFor(PollInterval(ProcessMessages));
  }
  helper.join();
  if (error) std::rethrow_exception(error);
}

void TDataCompare::Compare() {
  DropScript();
  TCompareTables& tables = TableList();
  std::string problems;
  int comparable = 0;
  for (int i = 0; i < tables.Count(); ++i) {
    TCompareTable& pair = *tables.GetItem(i);
    pair.ClearComparisonFindings();
    const std::string problem = pair.CompareKeyProblem();
    if (problem.empty()) {
      ++comparable;
    } else {
      pair.Results().Clear();
      problems += "\r\n" + problem;
    }
  }
  // The engine's own text first; what stands in the way follows it.
  if (tables.Count() == 0)
    throw EDataCompare(std::string(kCannotCompare) + ": there is no table pair to compare");
  if (comparable == 0)
    throw EDataCompare(std::string(kCannotCompare) + ": no table pair can be compared:" + problems);
  // Made here, before any worker reads it (the direction decides whose collation matches keys).
  SyncOptions();
  cancelled_.store(false);
  comparing_.store(true);
  last_abort_ = {};
  struct EndComparing {
    std::atomic<bool>& flag;
    ~EndComparing() { flag.store(false); }
  } end_comparing{comparing_};
  try {
    CompareRun();
  } catch (...) {
    // A run that did not finish gives its results no span to be kept in: the tables are
    // unlocked again (a failed unlock changes nothing about what the caller learns).
    if (auto* engine = dynamic_cast<TMyDataCompare*>(this)) {
      try {
        engine->SetTablesLocked(false);
      } catch (...) {
      }
    }
    if (cancelled_.load()) Abort();
    throw;
  }
}

void TDataCompare::CompareRun() {
  TCompareTables& tables = TableList();
  // The calling thread's own calls (the front end's) are the run's while it waits.
  myapi::TCallAbortScope scope(call_abort_group_.get());
  // The lock statements may wait for other sessions: not in the calling thread, whose messages
  // (a Cancel among them) must keep flowing.
  RunWhilePumping([this] { BeforeCompare(); });
  if (cancelled_.load()) Abort();

  // At least one slot, or no pair would ever start.
  const std::int32_t saved_threads_count = ThreadsCount;
  const int slots = saved_threads_count < 1 ? 1 : saved_threads_count;
  // Declared first, so it goes last: the records are freed (their workers stopped and waited
  // for) after ThreadsCount is back.
  TCompareThreadContainers records([this] { PumpWhileComparing(); });
  struct RestoreThreadsCount {
    TDataCompare* engine;
    std::int32_t value;
    ~RestoreThreadsCount() { engine->ThreadsCount = value; }
  } restore{this, saved_threads_count};

  for (int i = 0; i < tables.Count(); ++i)
    if (tables.GetItem(i)->CompareKeyProblem().empty()) records.AddTable(*tables.GetItem(i));
  ThreadsCount = 0;
  for (int slot = 0; slot < slots && slot < records.Count(); ++slot) {
    records.Items(slot)->Start(slot);
    ++ThreadsCount;
  }

  while (!records.AllDone()) {
    PumpWhileComparing();
    bool any_ended = false;
    for (int slot = 0; slot < ThreadsCount; ++slot) {
      TCompareThreadContainer* record = records.FindRunning(slot);
      if (!record) continue;
      TCompareThread* thread = record->Thread();
      if (!thread->Terminated()) continue;
      any_ended = true;
      pair_finished_ = thread->Outcome() == coFinished;
      if (OnAlterCompare) OnAlterCompare(this, record->Table());
      pair_finished_ = false;
      // What a cancelled run's ended statements said is no error of the comparison.
      if (thread->Outcome() != coFinished && cancelled_.load()) Abort();
      switch (thread->Outcome()) {
        case coStopped:
          Abort();
        case coFailed:
          if (thread->ErrorClass()) thread->ErrorClass()(thread->ErrorMessage());
          throw Exception(thread->ErrorMessage());
        case coFinished:
          break;
      }
      record->SetState(TCompareThreadContainer::tsDone);
      // The worker has marked itself terminated: its thread is gone in a moment.
      thread->WaitFor([this] { PumpWhileComparing(); });
      if (TCompareThreadContainer* next = records.FirstWaiting()) next->Start(slot);
    }
    if (!any_ended && !records.AllDone()) records.Signal().WaitFor(PollInterval(ProcessMessages));
  }
}

}  // namespace dv
