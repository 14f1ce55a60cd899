/*
 * Two hand-overs between threads, each bringing an exception back to the caller in an
 * exception_ptr. One starts a worker and serves events in a local loop until the worker posts
 * quit; the other posts a question to the application's thread and blocks for its end. The second
 * needs a loop running there, which the first provides.
 */
#include "gui/connection/connect_work.h"

#include <QApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>
#include <atomic>
#include <exception>
#include <thread>

#include "dataaccess/client/mysql_client_api.h"

namespace dv {

void RunConnectWork(const std::function<void()>& work, myapi::TCallAbortGroup* abort_group) {
  std::exception_ptr error;
  std::atomic<bool> done{false};
  QEventLoop loop;
  std::thread worker([&] {
    const myapi::TCallAbortScope abort_scope(abort_group);
    try {
      work();
    } catch (...) {
      error = std::current_exception();
    }
    done = true;
    // Posted to the loop's thread: it also ends a loop that has not started yet.
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  if (!done.load()) loop.exec();
  // Joining first completes the write of error and ends the worker's use of these locals.
  worker.join();
  if (error) std::rethrow_exception(error);
}

void AskOnGuiThread(const std::function<void()>& question) {
  auto ask = [&question] {
    const bool busy = QApplication::overrideCursor() != nullptr;
    if (busy) QApplication::setOverrideCursor(Qt::ArrowCursor);
    struct Restore {
      bool busy;
      ~Restore() {
        if (busy) QApplication::restoreOverrideCursor();
      }
    } restore{busy};
    question();
  };
  // A blocking queued call to the current thread would deadlock.
  if (QThread::currentThread() == qApp->thread()) {
    ask();
    return;
  }
  std::exception_ptr error;
  QMetaObject::invokeMethod(
      qApp,
      [&] {
        try {
          ask();
        } catch (...) {
          error = std::current_exception();
        }
      },
      Qt::BlockingQueuedConnection);
  if (error) std::rethrow_exception(error);
}

}  // namespace dv
