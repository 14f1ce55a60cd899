// The temporary files a process holds open, listed where a signal handler can reach them: a
// program ended by SIGTERM or SIGINT removes them before it dies, so that no script or key file
// stays behind in the temporary folder.
//
// A TTempFileMark lists one path for as long as it lives (the owner removes the file first,
// then drops the mark). RemoveMarkedTempFiles unlinks every listed path; it neither allocates
// nor locks, so a signal handler may call it while other threads add or drop marks. Marks are
// made and dropped from any thread.
#pragma once

#include <string>

namespace dv {

class TTempFileMark {
 public:
  TTempFileMark() = default;
  explicit TTempFileMark(const std::string& path);
  ~TTempFileMark();
  TTempFileMark(const TTempFileMark&) = delete;
  TTempFileMark& operator=(const TTempFileMark&) = delete;

  // Drops the mark (the file itself is not touched).
  void Release();

  struct Node;  // a list entry (defined and used by the .cpp only)

 private:
  Node* node_ = nullptr;
};

// Unlinks every marked path. Async-signal-safe.
void RemoveMarkedTempFiles() noexcept;

// For programs: SIGTERM and SIGINT remove the marked files, then end the process by that same
// signal (its usual exit status: 143, 130). The handler first calls the termination hook, if
// one is set, on the thread the signal interrupted. Only the first signal does so: a later one
// (while the first one's handler works, on another thread) waits for it, and the process ends
// by the first.
void RemoveTempFilesOnTermination();

// What a program does first when SIGTERM or SIGINT ends it (a last line into its log, say).
// It runs inside the signal handler: it must be async-signal-safe (no allocation, no lock, no
// stdio), and it must not wait for anything that may not come. nullptr: none. Any thread.
using TTerminationHook = void (*)(int signal_number) noexcept;
void SetTerminationHook(TTerminationHook hook);

}  // namespace dv
