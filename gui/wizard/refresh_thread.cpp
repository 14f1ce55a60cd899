#include "gui/wizard/refresh_thread.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>
#include <exception>

#include "metadata/model/meta_object_model.h"

namespace dv {

TRefreshThread::~TRefreshThread() {
  if (thread_.joinable()) thread_.join();
}

void TRefreshThread::Start() {
  terminated_ = false;
  thread_ = std::thread([this] { Execute(); });
}

void TRefreshThread::Execute() {
  ErrorText.clear();
  try {
    if (Target) {
      if (Full)
        Target->RefreshFull();
      else
        Target->Refresh();
    }
  } catch (const std::exception& error) {
    ErrorText = error.what();
    if (ErrorText.empty()) ErrorText = "Unknown error";
  } catch (...) {
    ErrorText = "Unknown error";
  }
  terminated_ = true;
}

void TRefreshThread::Wait() {
  if (!thread_.joinable()) return;
  // A local event loop keeps the window alive; a short timer looks at the flag, so no wake-up
  // call from the thread is needed and the thread never waits for the GUI.
  QEventLoop loop;
  QTimer poll;
  poll.setInterval(15);
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (terminated_.load()) loop.quit();
  });
  poll.start();
  if (!terminated_.load()) loop.exec();
  poll.stop();
  thread_.join();
}

}  // namespace dv
