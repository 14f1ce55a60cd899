// The threads of a comparison: one worker (TCompareThread) per table pair, kept in a worker
// record (TCompareThreadContainer) of the list Compare makes for one run; and the short-lived
// thread (TdvCountThread) with which a worker counts the rows of its two tables.
//
// Compare runs a polling loop in the calling thread: it starts up to ThreadsCount workers, and
// whenever a worker has marked itself terminated it fires OnAlterCompare, takes the worker's
// outcome and starts the next waiting pair in the freed slot. The loop never spins: between
// passes it runs the engine's ProcessMessages hook and waits on the run's TCompareSignal, which
// every worker notifies when it ends. Freeing a record stops its worker and waits for it,
// running ProcessMessages meanwhile, because a worker's progress handler may be waiting for the
// calling thread (the desktop program sends its progress synchronously to the GUI thread).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "compare/engine/compare_types.h"
#include "dataaccess/client/mysql_client_api.h"
#include "platform/collection.h"

namespace dv {

class TCompareTable;
class TDataSet;

// Raises a new error of one class with the given message: the class of an error caught in a
// worker, raised again in the calling thread with the wrapped message.
using TErrorClass = std::function<void(const std::string& message)>;
// The class of an error: EAbort, EDataCompare, EExecutingAbort, EDatabaseError (its error code
// kept), the other classes of platform/exceptions.h, else Exception.
TErrorClass ErrorClassOf(const std::exception& error);

// Wakes a waiting thread when another thread has something for it.
class TCompareSignal {
 public:
  void Notify();
  // Waits until Notify was called since the last wait, or the timeout passed.
  void WaitFor(std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable condition_;
  bool signalled_ = false;
};

// The outcome of a worker.
enum TCompareOutcome : std::uint8_t {
  coFinished = 0,
  coStopped = 1,  // ended by the silent abort
  coFailed = 2,
};

// The worker of one table pair: fires OnBeforeCalculate, opens the pair (OpenDataSets) and runs
// its comparison method; records the outcome; finally sets the pair's Stopped and marks itself
// terminated. Created suspended; touches only its own pair.
class TCompareThread : public TObject {
 public:
  // signal: notified when the worker has marked itself terminated; may be null.
  TCompareThread(TCompareTable& table, TCompareSignal* signal);
  // Stops and waits for a started worker (Terminate, WaitFor without a message pump).
  ~TCompareThread() override;
  TCompareThread(const TCompareThread&) = delete;
  TCompareThread& operator=(const TCompareThread&) = delete;

  TCompareTable& Table() const { return *table_; }

  // Starts the suspended worker; nothing when already started.
  void Resume();
  bool Started() const { return thread_.joinable(); }
  // Asks the worker to stop: sets the pair's Stopped (polled at every progress check).
  void Terminate();
  // The worker has marked itself terminated (its outcome may be read).
  bool Terminated() const { return terminated_.load(); }
  // Waits until a started worker has ended, running process_messages between short waits.
  void WaitFor(const TProcessMessagesHook& process_messages);

  // Valid once Terminated.
  TCompareOutcome Outcome() const { return outcome_; }
  const std::string& ErrorMessage() const { return error_message_; }
  const TErrorClass& ErrorClass() const { return error_class_; }

 private:
  void Execute();

  TCompareTable* table_;
  TCompareSignal* signal_;
  std::thread thread_;
  std::atomic<bool> terminated_{false};
  TCompareOutcome outcome_ = coFinished;
  std::string error_message_;
  TErrorClass error_class_;
};

// One worker record of a Compare run.
class TCompareThreadContainer : public TCollectionItem {
 public:
  enum TState : std::uint8_t { tsWaiting = 0, tsRunning = 1, tsDone = 2 };

  TCompareThreadContainer();
  // Frees the worker: asks it to stop, waits for a started one (running the list's message
  // pump), sets the pair's ThreadIndex to -1. A worker never started is discarded unrun.
  ~TCompareThreadContainer() override;

  TState State() const { return state_; }
  // tsDone also sets the pair's ThreadIndex to -1.
  void SetState(TState value);
  TCompareThread* Thread() const { return thread_.get(); }
  TCompareTable* Table() const { return table_; }
  // Starts the record in a slot: the pair's ThreadIndex := slot, state running, worker resumed.
  void Start(int slot);

 private:
  friend class TCompareThreadContainers;
  TState state_ = tsWaiting;
  std::unique_ptr<TCompareThread> thread_;
  TCompareTable* table_ = nullptr;
};

// The worker records of one Compare run, made and freed by it.
class TCompareThreadContainers : public TOwnedCollection<TCompareThreadContainer> {
 public:
  explicit TCompareThreadContainers(TProcessMessagesHook process_messages);
  // Frees the records (see TCompareThreadContainer).
  ~TCompareThreadContainers() override;

  // Adds a record for a pair with its suspended worker.
  TCompareThreadContainer* AddTable(TCompareTable& table);
  // The running record whose pair's ThreadIndex equals slot; nullptr when none.
  TCompareThreadContainer* FindRunning(int slot) const;
  // The first waiting record; nullptr when none.
  TCompareThreadContainer* FirstWaiting() const;
  // Every record done.
  bool AllDone() const;

  TCompareSignal& Signal() { return signal_; }
  const TProcessMessagesHook& ProcessMessages() const { return process_messages_; }

 private:
  TProcessMessagesHook process_messages_;
  TCompareSignal signal_;
};

// Counts the rows of a pair's two tables with the count statements already set on the two
// datasets: target first, then source (the first field of the first row). Any error's message
// goes to ErrorText. Created suspended; marks itself terminated at the end.
class TdvCountThread : public TObject {
 public:
  TdvCountThread(TDataSet* source_data_set, TDataSet* target_data_set);
  ~TdvCountThread() override;  // waits for a started thread
  TdvCountThread(const TdvCountThread&) = delete;
  TdvCountThread& operator=(const TdvCountThread&) = delete;

  void Resume();
  bool Terminated() const { return terminated_.load(); }
  // Waits until the thread has ended (the worker that waits has no messages to serve).
  void WaitFor();

  TDataSet* SourceDataSet = nullptr;
  TDataSet* TargetDataSet = nullptr;
  // Valid once Terminated.
  std::int64_t TargetCount = 0;
  std::int64_t SourceCount = 0;
  std::string ErrorText;

 private:
  void Execute();

  std::thread thread_;
  std::atomic<bool> terminated_{false};
  // The calling thread's abort group (its reads can be ended with the worker's).
  myapi::TCallAbortGroup* call_abort_group_;
};

}  // namespace dv
