#include "console/termination_note.h"

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

namespace dv {

namespace {

constexpr std::size_t kMaxFiles = 2;
constexpr std::size_t kMaxPrefix = 128;
constexpr std::size_t kMaxLead = 4;
// How long the handler waits for a console that has no room for the line.
constexpr int kConsoleWaitMilliseconds = 100;

// Filled while Armed is false; the handler reads the rest only after it saw Armed true.
struct TArmedNote {
  std::atomic<bool> Armed{false};
  std::atomic<bool> Ending{false};  // a handler began to write the line
  std::atomic<int> Writers{0};  // handlers inside Write
  std::atomic<std::int64_t> Kept{0};
  std::atomic<std::int64_t> Done{0};
  std::atomic<std::int64_t> SentAhead{0};
  int Files[kMaxFiles] = {-1, -1};
  char Prefix[kMaxPrefix] = {};
  std::size_t PrefixSize = 0;
  int Console = -1;
  char Lead[kMaxLead] = {};
  std::size_t LeadSize = 0;
};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
              std::atomic<std::int64_t>::is_always_lock_free);

// Constant-initialized: the handler never meets a guard of a static being made.
constinit TArmedNote note;

// A line of fixed room that texts are appended to, cut at its end.
struct TLine {
  char Text[512];
  std::size_t Size = 0;
  void Add(const char* text, std::size_t size) noexcept {
    for (std::size_t i = 0; i < size && Size < sizeof Text - 1; ++i) Text[Size++] = text[i];
  }
  void Add(const char* text) noexcept {
    std::size_t size = 0;
    while (text[size] != '\0') ++size;
    Add(text, size);
  }
  void AddNumber(std::int64_t value) noexcept {
    char digits[24];
    std::size_t count = 0;
    // Negative numbers are not counts; written as they are, all the same.
    const bool negative = value < 0;
    std::uint64_t rest = negative ? 0 - static_cast<std::uint64_t>(value)
                                  : static_cast<std::uint64_t>(value);
    do {
      digits[count++] = static_cast<char>('0' + rest % 10);
      rest /= 10;
    } while (rest != 0);
    if (negative) Add("-", 1);
    while (count > 0) Add(&digits[--count], 1);
  }
};

void WriteWhole(int fd, const char* text, std::size_t size) noexcept {
  while (size > 0) {
    const ssize_t written = ::write(fd, text, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // nothing more can be done for this file
    }
    text += written;
    size -= static_cast<std::size_t>(written);
  }
}

// Writes the text to the console in one write when it takes it without waiting (up to
// kConsoleWaitMilliseconds for room); nothing otherwise.
void WriteToConsole(int fd, const char* text, std::size_t size) noexcept {
  pollfd ready{fd, POLLOUT, 0};
  int polled;
  do {
    polled = ::poll(&ready, 1, kConsoleWaitMilliseconds);
  } while (polled < 0 && errno == EINTR);
  if (polled != 1 || (ready.revents & POLLOUT) == 0) return;
  ssize_t written;
  do {
    written = ::write(fd, text, size);
  } while (written < 0 && errno == EINTR);
}

}  // namespace

TTerminationNote::TTerminationNote(const std::vector<int>& descriptors, const std::string& prefix,
                                   int console, const std::string& console_lead) {
  note.Armed.store(false, std::memory_order_seq_cst);
  while (note.Writers.load(std::memory_order_seq_cst) > 0) ::sched_yield();
  std::size_t files = 0;
  for (const int fd : descriptors)
    if (fd >= 0 && files < kMaxFiles) note.Files[files++] = fd;
  while (files < kMaxFiles) note.Files[files++] = -1;
  note.PrefixSize = prefix.size() < kMaxPrefix ? prefix.size() : kMaxPrefix;
  for (std::size_t i = 0; i < note.PrefixSize; ++i) note.Prefix[i] = prefix[i];
  note.Console = console;
  note.LeadSize = console_lead.size() < kMaxLead ? console_lead.size() : kMaxLead;
  for (std::size_t i = 0; i < note.LeadSize; ++i) note.Lead[i] = console_lead[i];
  note.Kept.store(0);
  note.Done.store(0);
  note.SentAhead.store(0);
  note.Armed.store(true, std::memory_order_seq_cst);
}

TTerminationNote::~TTerminationNote() {
  note.Armed.store(false, std::memory_order_seq_cst);
  // A handler that saw the note armed writes to the files still: they stay open until it ends.
  while (note.Writers.load(std::memory_order_seq_cst) > 0) ::sched_yield();
}

void TTerminationNote::SetKept(std::int64_t count) noexcept {
  note.Kept.store(count, std::memory_order_relaxed);
}

void TTerminationNote::SetDone(std::int64_t count) noexcept {
  note.Done.store(count, std::memory_order_relaxed);
}

void TTerminationNote::SetSentAhead(std::int64_t count) noexcept {
  note.SentAhead.store(count, std::memory_order_relaxed);
}

bool TTerminationNote::Ending() noexcept {
  return note.Ending.load(std::memory_order_seq_cst);
}

void TTerminationNote::Write(int signal_number) noexcept {
  const int saved_errno = errno;
  if (note.Armed.load(std::memory_order_seq_cst))
    note.Ending.store(true, std::memory_order_seq_cst);
  note.Writers.fetch_add(1, std::memory_order_seq_cst);
  if (note.Armed.load(std::memory_order_seq_cst)) {
    TLine line;
    line.Add(note.Prefix, note.PrefixSize);
    line.Add(note.PrefixSize > 0 ? " The run was ended by " : "The run was ended by ");
    if (signal_number == SIGTERM) {
      line.Add("SIGTERM");
    } else if (signal_number == SIGINT) {
      line.Add("SIGINT");
    } else {
      line.Add("signal ");
      line.AddNumber(signal_number);
    }
    const std::int64_t kept = note.Kept.load(std::memory_order_relaxed);
    line.Add("; ");
    line.AddNumber(kept);
    line.Add(kept == 1 ? " statement was kept (committed) so far"
                       : " statements were kept (committed) so far");
    const std::int64_t done = note.Done.load(std::memory_order_relaxed);
    const std::int64_t sent_ahead = note.SentAhead.load(std::memory_order_relaxed);
    const std::int64_t not_known =
        (done > kept ? done - kept : 0) + (sent_ahead > 0 ? sent_ahead : 0);
    if (not_known > 0) {
      line.Add("; whether the ");
      line.AddNumber(not_known);
      line.Add(not_known == 1 ? " statement done after them was kept"
                              : " statements done after them were kept");
      line.Add(" is not known: their COMMIT may have reached the server");
    }
    line.Add(".\n");
    for (const int fd : note.Files)
      if (fd >= 0) WriteWhole(fd, line.Text, line.Size);
    if (note.Console >= 0) {
      TLine shown;
      shown.Add(note.Lead, note.LeadSize);
      shown.Add(line.Text, line.Size);
      WriteToConsole(note.Console, shown.Text, shown.Size);
    }
  }
  note.Writers.fetch_sub(1, std::memory_order_seq_cst);
  errno = saved_errno;
}

}  // namespace dv
