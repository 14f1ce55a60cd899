// Another session on the test server that holds "LOCK TABLES <table> WRITE" from construction
// until Release or destruction, and at most for a time limit, so that a test of a program that
// never stops waiting for it fails instead of hanging. The session lives in a thread of its own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/exceptions.h"
#include "tests/metadata/my_test_database.h"

namespace dv::test {

class WriteLockHolder {
 public:
  // table: a qualified, quoted name. Returns once the lock is held; raises when it is not.
  explicit WriteLockHolder(std::string table,
                           std::chrono::seconds limit = std::chrono::seconds(30))
      : table_(std::move(table)) {
    thread_ = std::thread([this, limit] {
      try {
        PlainSession session;
        session.Exec("LOCK TABLES " + table_ + " WRITE");
        std::unique_lock<std::mutex> lock(mutex_);
        locked_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, limit, [this] { return release_; });
        lock.unlock();
        session.Exec("UNLOCK TABLES");
      } catch (const std::exception& error) {
        std::lock_guard<std::mutex> lock(mutex_);
        error_ = error.what();
      }
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
      changed_.notify_all();
    });
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return locked_ || done_; });
    if (!locked_) {
      lock.unlock();
      thread_.join();
      throw Exception("the write lock was not taken: " + error_);
    }
  }
  ~WriteLockHolder() { Release(); }
  WriteLockHolder(const WriteLockHolder&) = delete;
  WriteLockHolder& operator=(const WriteLockHolder&) = delete;

  // Lets go of the lock and ends the session.
  void Release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      release_ = true;
      changed_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::string table_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool locked_ = false;
  bool release_ = false;
  bool done_ = false;
  std::string error_;
};

}  // namespace dv::test
