// A watch over the statements of the process that wait for another session's lock: while a
// direct call has waited for its server longer than the watch's delay, a thread of the watch
// asks that server, through a connection of its own opened with the waiting connection's
// settings, what the waiting session waits for, and reports it to the front end.
//
// What it looks up (information_schema, read with the waiting connection's user, who needs the
// PROCESS privilege to see other users' sessions):
//  - an InnoDB row lock: INNODB_LOCK_WAITS with INNODB_TRX and INNODB_LOCKS name the session
//    whose transaction holds the lock and the locked table; PROCESSLIST its user and host;
//  - a table lock (the waiting session's PROCESSLIST state says "Waiting for table ..."): the
//    metadata lock another session holds on a table the waiting statement names, from
//    METADATA_LOCK_INFO when the server has that plugin; without it, only the state is known.
//
// Calling order: construct with the event (the watch starts), let the work run, destroy (the
// watch stops; no event is raised after the destructor returns). One watch at a time in a
// process (it installs the client interface's wait-end hook).
//
// Threads: OnLockWait runs on the watch's thread when a wait is found or changes, and with a
// TLockWait whose Waiting is false on the thread whose call ended when a reported wait is over
// (or on the watch's thread when it no longer finds it). The event must not block on the thread
// that runs the work (the desktop program queues it to its progress dialog).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace dv {

// What a session waits for.
struct TLockWait {
  bool Waiting = false;           // false: the reported wait is over
  std::uint64_t WaitingId = 0;    // the waiting session's id
  std::uint64_t HolderId = 0;     // the session that holds the lock; 0 when not known
  std::string HolderUser;         // its user and host as PROCESSLIST shows them
  std::string HolderHost;
  std::string Table;              // `schema`.`table`; empty when not known
  std::string State;              // the waiting session's PROCESSLIST state
};

class TLockWaitWatch {
 public:
  using TLockWaitEvent = std::function<void(const TLockWait& wait)>;

  explicit TLockWaitWatch(TLockWaitEvent on_lock_wait,
                          std::chrono::milliseconds delay = std::chrono::seconds(1));
  ~TLockWaitWatch();
  TLockWaitWatch(const TLockWaitWatch&) = delete;
  TLockWaitWatch& operator=(const TLockWaitWatch&) = delete;

 private:
  void Run();
  // A recorded call ended (its thread).
  void WaitEnded(std::uint64_t record);

  TLockWaitEvent on_lock_wait_;
  std::chrono::milliseconds delay_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;                // guarded by mutex_
  std::uint64_t reported_record_ = 0;  // the call whose wait was reported; guarded by mutex_
  TLockWait reported_;                 // what was reported for it; guarded by mutex_
  std::thread thread_;
};

}  // namespace dv
