#include "dataaccess/client/statement_monitor.h"

#include <algorithm>

namespace dv {

void TZMonitorList::AddMonitor(TZMonitor* monitor) {
  if (!monitor) return;
  std::lock_guard lock(mutex_);
  if (std::find(monitors_.begin(), monitors_.end(), monitor) == monitors_.end())
    monitors_.push_back(monitor);
}

void TZMonitorList::DeleteMonitor(TZMonitor* monitor) {
  std::lock_guard lock(mutex_);
  monitors_.erase(std::remove(monitors_.begin(), monitors_.end(), monitor), monitors_.end());
}

int TZMonitorList::Count() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(monitors_.size());
}

void TZMonitorList::Notify(std::u16string_view statement, std::string_view text, bool is_error) {
  std::lock_guard lock(mutex_);
  if (monitors_.empty()) return;
  const std::u16string statement_text(statement);
  const std::string result = is_error ? std::string(text) : std::string(kMonitorOk);
  // A monitor may add or remove monitors from within its event: walk a copy, and skip the
  // ones removed meanwhile.
  const std::vector<TZMonitor*> snapshot = monitors_;
  for (TZMonitor* monitor : snapshot) {
    if (std::find(monitors_.begin(), monitors_.end(), monitor) == monitors_.end()) continue;
    if (monitor->OnMonitorEvent) monitor->OnMonitorEvent(monitor, statement_text, result);
  }
}

TZMonitorList& MonitorList() {
  // Never destroyed: sessions closed while the program ends may still report.
  static auto* list = new TZMonitorList;
  return *list;
}

}  // namespace dv
