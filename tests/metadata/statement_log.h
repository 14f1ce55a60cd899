// Collects the statements the data access layer reports (through its monitor list) while it
// lives, as UTF-8 texts.
#pragma once

#include <string>
#include <vector>

#include "dataaccess/client/statement_monitor.h"
#include "platform/text_conv.h"

namespace dv::test {

class StatementLog {
 public:
  StatementLog() {
    monitor_.OnMonitorEvent = [this](TZMonitor*, const std::u16string& statement,
                                     const std::string&) {
      statements.push_back(Utf16ToUtf8(statement));
    };
    MonitorList().AddMonitor(&monitor_);
  }
  ~StatementLog() { MonitorList().DeleteMonitor(&monitor_); }
  int CountOf(const std::string& statement) const {
    int n = 0;
    for (const std::string& s : statements)
      if (s == statement) ++n;
    return n;
  }
  std::vector<std::string> statements;

 private:
  TZMonitor monitor_;
};


}  // namespace dv::test
