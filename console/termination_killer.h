// Ends on the server what a run waits for when SIGTERM or SIGINT ends the program. A signal
// ends the program at once (platform/temp_file_registry.h); the server would go on with the
// statement the run was waiting for: a direct connection's long SELECT runs to its end, and
// through the HTTP tunnel the script's request waits on for a lock (up to its read timeout),
// holding a worker of the web server. So, before the program ends, the statements the run's
// calls wait for are ended on their servers (myapi::TCallAbortGroup::EndStatementsOnServer:
// KILL QUERY, or the tunnel script's end of the request), as a Cancel ends them.
//
// That takes a connection or an HTTP exchange, which a signal handler cannot make: the killer
// has a thread of its own, which never receives SIGTERM or SIGINT. The handler (Run, called
// from the program's termination hook) wakes the thread and waits for it at most kWait, then
// the program ends as before.
//
// Threads: one killer is armed at a time in a process. The constructor and the destructor
// belong to one thread, and the group must outlive the killer. Run: any thread, inside a signal
// handler (async-signal-safe).
#pragma once

#include <chrono>
#include <thread>

namespace dv {

namespace myapi {
class TCallAbortGroup;
}

class TTerminationKiller {
 public:
  // The longest the handler waits for the statements to be ended.
  static constexpr std::chrono::milliseconds kWait{4000};

  explicit TTerminationKiller(myapi::TCallAbortGroup& group);
  ~TTerminationKiller();
  TTerminationKiller(const TTerminationKiller&) = delete;
  TTerminationKiller& operator=(const TTerminationKiller&) = delete;

  // Ends the statements the armed killer's group waits for, waiting at most kWait; nothing
  // when no killer is armed. Async-signal-safe.
  static void Run(int signal_number) noexcept;

 private:
  void Serve();

  myapi::TCallAbortGroup& group_;
  int wake_[2] = {-1, -1};  // the handler writes, the thread reads ("k": end them, "q": quit)
  int done_[2] = {-1, -1};  // the thread writes when it has ended them
  std::thread thread_;
};

}  // namespace dv
