#include "platform/temp_file_registry.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

namespace dv {

// One listed path. Nodes are never freed: a free node is taken again by a later mark whose
// path fits, so the list grows to the largest number of files held at once. Only state
// changes after a node is linked in; its path is written while the node is kWriting.
struct TTempFileMark::Node {
  enum : int { kFree, kWriting, kLive, kRemoving };
  std::atomic<int> state{kWriting};
  std::size_t capacity = 0;
  char* path = nullptr;
  Node* next = nullptr;
};

namespace {

std::atomic<TTempFileMark::Node*>& Head() {
  static std::atomic<TTempFileMark::Node*> head{nullptr};
  return head;
}

// A plain pointer: lock-free, so the handler may read it.
std::atomic<TTerminationHook> termination_hook{nullptr};
static_assert(std::atomic<TTerminationHook>::is_always_lock_free);

// The signal that is ending the process (0: none yet), and whether its handler has done its
// work and ends the process now.
std::atomic<int> ending_signal{0};
std::atomic<bool> ending_now{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

}  // namespace

TTempFileMark::TTempFileMark(const std::string& path) {
  const std::size_t needed = path.size() + 1;
  for (Node* node = Head().load(std::memory_order_acquire); node; node = node->next) {
    int expected = Node::kFree;
    if (node->capacity >= needed &&
        node->state.compare_exchange_strong(expected, Node::kWriting, std::memory_order_acquire)) {
      node_ = node;
      break;
    }
  }
  if (!node_) {
    node_ = new Node;
    node_->capacity = std::max<std::size_t>(needed, 256);
    node_->path = new char[node_->capacity];
    node_->next = Head().load(std::memory_order_relaxed);
    std::memcpy(node_->path, path.c_str(), needed);
    node_->state.store(Node::kLive, std::memory_order_release);
    while (!Head().compare_exchange_weak(node_->next, node_, std::memory_order_release,
                                         std::memory_order_relaxed)) {
    }
    return;
  }
  std::memcpy(node_->path, path.c_str(), needed);
  node_->state.store(Node::kLive, std::memory_order_release);
}

TTempFileMark::~TTempFileMark() {
  Release();
}

void TTempFileMark::Release() {
  if (!node_) return;
  for (;;) {
    int expected = Node::kLive;
    if (node_->state.compare_exchange_strong(expected, Node::kFree, std::memory_order_acq_rel))
      break;
    // Another thread's handler is removing the file right now: it ends the process.
    if (expected != Node::kRemoving) break;
    std::this_thread::yield();
  }
  node_ = nullptr;
}

void RemoveMarkedTempFiles() noexcept {
  for (TTempFileMark::Node* node = Head().load(std::memory_order_acquire); node;
       node = node->next) {
    int expected = TTempFileMark::Node::kLive;
    if (!node->state.compare_exchange_strong(expected, TTempFileMark::Node::kRemoving,
                                             std::memory_order_acquire))
      continue;
    ::unlink(node->path);
    node->state.store(TTempFileMark::Node::kLive, std::memory_order_release);
  }
}

namespace {

extern "C" void RemoveTempFilesAndDie(int signal_number) {
  int first = 0;
  if (ending_signal.compare_exchange_strong(first, signal_number)) {
    if (const TTerminationHook hook = termination_hook.load(std::memory_order_acquire))
      hook(signal_number);
    RemoveMarkedTempFiles();
    ending_now.store(true);
  } else {
    // A later signal (on another thread while the first one's handler works, or on this one
    // after it) changes nothing: the process ends by the first, once its handler is done.
    signal_number = first;
    while (!ending_now.load()) {
      const timespec pause{0, 10 * 1000 * 1000};
      ::nanosleep(&pause, nullptr);
    }
  }
  // The default action for the signal, which is still blocked inside its handler: raised
  // again, it ends the process as soon as the handler returns.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  ::sigemptyset(&action.sa_mask);
  ::sigaction(signal_number, &action, nullptr);
  ::raise(signal_number);
}

}  // namespace

void SetTerminationHook(TTerminationHook hook) {
  termination_hook.store(hook, std::memory_order_release);
}

void RemoveTempFilesOnTermination() {
  struct sigaction action {};
  action.sa_handler = RemoveTempFilesAndDie;
  ::sigemptyset(&action.sa_mask);
  // While one of them is handled the other waits: the files are removed once.
  ::sigaddset(&action.sa_mask, SIGTERM);
  ::sigaddset(&action.sa_mask, SIGINT);
  for (const int signal_number : {SIGTERM, SIGINT}) ::sigaction(signal_number, &action, nullptr);
}

}  // namespace dv
