// TRefreshThread reloads one metadata collection (a database's table list) in a thread of its
// own while the GUI thread keeps serving its events, so the window repaints and stays usable
// during a long catalogue read.
//
// Calling order: construct (not started), set Target and Full, Start, then Wait from the GUI
// thread: it runs a local event loop until the thread has ended and joins it. ErrorText holds
// the message of an exception the reload raised (empty on success). The thread touches only
// Target; nothing else is shared, so nothing is locked.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace dv {

class TRefreshableMetaCollection;

class TRefreshThread {
 public:
  TRefreshThread() = default;
  virtual ~TRefreshThread();
  TRefreshThread(const TRefreshThread&) = delete;
  TRefreshThread& operator=(const TRefreshThread&) = delete;

  // The collection to reload (not owned).
  TRefreshableMetaCollection* Target = nullptr;
  // True: RefreshFull; false: Refresh.
  bool Full = true;
  // The reload's error message; empty when it succeeded. Read it after Wait.
  std::string ErrorText;

  void Start();
  // Serves the GUI thread's events until the thread has ended, then joins it.
  void Wait();
  bool Terminated() const { return terminated_.load(); }

 protected:
  virtual void Execute();

 private:
  std::thread thread_;
  std::atomic<bool> terminated_{false};
};

using TRefreshThreadClass = std::unique_ptr<TRefreshThread> (*)();

}  // namespace dv
