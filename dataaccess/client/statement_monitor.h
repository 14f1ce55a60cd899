// The statement monitor list: every statement the data access layer sends (and every connect,
// disconnect and transaction step) is reported to the monitors registered here, with "OK." or
// the error text. A statement log registers a monitor; nothing else listens.
//
// One list serves the whole program (MonitorList()). Sessions of several threads report to it
// at once, so the list is guarded: reports are delivered one at a time, in registration order,
// and a monitor removed by DeleteMonitor is never called after that call returns (except from
// within a report on the same thread, which may add or remove monitors).
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace dv {

class TZMonitor {
 public:
  // (sender, statement, "OK." or the error text)
  std::function<void(TZMonitor* sender, const std::u16string& statement, const std::string& result)>
      OnMonitorEvent;
};

class TZMonitorList {
 public:
  // Adds a monitor once (a second AddMonitor of the same monitor changes nothing).
  void AddMonitor(TZMonitor* monitor);
  // Removes the monitor when present.
  void DeleteMonitor(TZMonitor* monitor);
  int Count() const;
  // Calls the event of every monitor that has one, in list order, with the statement (its
  // passwords hidden, see HideStatementSecrets) and the text when it is an error, else "OK.".
  void Notify(std::u16string_view statement, std::string_view text, bool is_error);

 private:
  mutable std::recursive_mutex mutex_;
  std::vector<TZMonitor*> monitors_;
};

// The statement as a monitor sees it: the text of a password literal (after IDENTIFIED BY, and
// the argument of PASSWORD(...)) is replaced by ***, so that no statement log holds a password.
// Backslashes count as escapes inside literals, so that a doubtful end hides more, never less.
std::u16string HideStatementSecrets(std::u16string_view statement);

// The program's monitor list; it lives until the program ends.
TZMonitorList& MonitorList();

// Text of a successful report.
inline constexpr const char* kMonitorOk = "OK.";

}  // namespace dv
