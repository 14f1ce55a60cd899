#include "console/termination_killer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "dataaccess/client/mysql_client_api.h"
#include "platform/exceptions.h"

namespace dv {

namespace {

// The armed killer's pipe ends, read by the handler: where it wakes the thread, and where it
// waits for the answer. Constant-initialized, so the handler never meets a static being made.
constinit std::atomic<int> armed_wake{-1};
constinit std::atomic<int> armed_done{-1};
static_assert(std::atomic<int>::is_always_lock_free);

void WriteByte(int fd, char byte) noexcept {
  while (::write(fd, &byte, 1) < 0 && errno == EINTR) {
  }
}

void MakePipe(int (&ends)[2]) {
  if (::pipe2(ends, O_CLOEXEC) != 0) throw Exception("Cannot create a pipe");
}

void ClosePipe(int (&ends)[2]) {
  for (int& fd : ends) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

}  // namespace

TTerminationKiller::TTerminationKiller(myapi::TCallAbortGroup& group) : group_(group) {
  MakePipe(wake_);
  try {
    MakePipe(done_);
  } catch (...) {
    ClosePipe(wake_);
    throw;
  }
  // The thread never takes the signals: a handler that waited for it on its own thread would
  // wait in vain.
  sigset_t blocked, previous;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigaddset(&blocked, SIGINT);
  ::pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  try {
    thread_ = std::thread([this] { Serve(); });
  } catch (...) {
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ClosePipe(wake_);
    ClosePipe(done_);
    throw;
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  armed_done.store(done_[0]);
  armed_wake.store(wake_[1]);
}

TTerminationKiller::~TTerminationKiller() {
  armed_wake.store(-1);
  armed_done.store(-1);
  WriteByte(wake_[1], 'q');
  thread_.join();
  ClosePipe(wake_);
  ClosePipe(done_);
}

void TTerminationKiller::Serve() {
  for (;;) {
    char byte = 0;
    const ssize_t got = ::read(wake_[0], &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || byte == 'q') return;
    try {
      group_.EndStatementsOnServer();
    } catch (...) {
      // The program ends all the same.
    }
    WriteByte(done_[1], 'd');
  }
}

void TTerminationKiller::Run(int) noexcept {
  const int saved_errno = errno;
  const int wake = armed_wake.load();
  const int done = armed_done.load();
  if (wake >= 0 && done >= 0) {
    WriteByte(wake, 'k');
    pollfd answer{done, POLLIN, 0};
    while (::poll(&answer, 1, static_cast<int>(kWait.count())) < 0 && errno == EINTR) {
    }
  }
  errno = saved_errno;
}

}  // namespace dv
