// The last log line of a run that SIGTERM or SIGINT ends: "ERROR: The run was ended by SIGTERM;
// 1234 statements were kept (committed) so far." Without it the log of a killed run stops at
// whatever it said last, although the script may have committed thousands of statements.
// Statements done after the last COMMIT the run saw confirmed are told apart: the server drops
// them with the connection, unless their COMMIT was on its way when the signal came, which the
// program cannot know ("; whether the 98 statements done after them were kept is not known:
// their COMMIT may have reached the server"). So are statements sent ahead of their answers
// (a request of several blocks through an HTTP tunnel, which the web server runs to its end).
//
// The line is written inside the signal handler (Write is the program's termination hook, see
// platform/temp_file_registry.h), so everything it needs is prepared when a note is armed: the
// log files' descriptors and the text before the signal's name. The count is an atomic the run
// sets at each COMMIT it sees. Write uses nothing but atomics, poll(2) and write(2). The same
// line goes to the console too, so that whoever watches it learns why the program stopped;
// the console's reader may not read, so it gets the line only when it takes it without waiting
// (a pipe or terminal with room for it), never at the cost of a handler that blocks.
//
// Threads: one note is armed at a time in a process (a new one takes the place of the last).
// The constructor and the destructor belong to the thread that owns the log files: the
// destructor disarms the note and waits until a handler that is writing it has finished, so the
// descriptors may be closed afterwards. SetKept and Write: any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dv {

class TTerminationNote {
 public:
  // Descriptors: the open log files (at most two are taken; negative ones are left out).
  // Prefix: what begins the line (the localized "ERROR:"); a longer text than fits is cut.
  // Console: the console's descriptor (negative: none); console_lead goes before the line there
  // (a line end on a terminal, whose last line may be an unfinished progress line).
  TTerminationNote(const std::vector<int>& descriptors, const std::string& prefix,
                   int console = -1, const std::string& console_lead = {});
  ~TTerminationNote();
  TTerminationNote(const TTerminationNote&) = delete;
  TTerminationNote& operator=(const TTerminationNote&) = delete;

  // The statements the run has kept so far (done, and committed by a COMMIT whose answer came),
  // and those done so far (kept or not; a count below the kept one counts as the kept one).
  static void SetKept(std::int64_t count) noexcept;
  static void SetDone(std::int64_t count) noexcept;
  // The statements sent to the server ahead of their answers (through an HTTP tunnel, the blocks
  // of a request in flight): the server may run and commit them after the program ended, so
  // they are told as not known with the ones done after the last COMMIT.
  static void SetSentAhead(std::int64_t count) noexcept;
  // Appends the line to the armed note's files. Async-signal-safe.
  static void Write(int signal_number) noexcept;
  // Whether a handler has begun to write the line: the program is ending, and nothing more
  // goes to the console or the logs after it (what the run's threads meet meanwhile, a statement
  // ended on the server, say, is no failure to report).
  static bool Ending() noexcept;
};

}  // namespace dv
