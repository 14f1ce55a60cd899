/*
 * Passes each reported statement and its outcome to the registered monitors, with password
 * literals masked first. Notify takes the text through HideStatementSecrets, which scans it once
 * from left to right, and then calls the monitors one after another on the reporting thread. One
 * mutex guards the list and stays held during those calls, so a slow monitor delays other threads
 * that report, add or remove.
 */
#include "dataaccess/client/statement_monitor.h"

#include <algorithm>

#include "dataaccess/sql/sql_quoted_text.h"

namespace dv {

namespace {

// Characters from 0x80 up count as part of a word, so a keyword directly followed by an accented
// letter is not matched.
bool IsWordChar(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
         c == u'_' || c == u'$' || c >= 0x80;
}

bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f' || c == u'\v';
}

// Whether the word stands at position (ASCII letters in any case, whole word).
bool WordAt(std::u16string_view text, std::size_t position, std::u16string_view word) {
  if (position + word.size() > text.size()) return false;
  if (position > 0 && IsWordChar(text[position - 1])) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    char16_t c = text[position + i];
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    // Only the text is folded to upper case, so callers must pass the word in capitals.
    if (c != word[i]) return false;
  }
  const std::size_t end = position + word.size();
  return end == text.size() || !IsWordChar(text[end]);
}

std::size_t SkipBlanks(std::u16string_view text, std::size_t position) {
  while (position < text.size() && IsBlank(text[position])) ++position;
  return position;
}

bool IsStringQuote(char16_t c) {
  return c == u'\'' || c == u'"';
}

}  // namespace

std::u16string HideStatementSecrets(std::u16string_view statement) {
  std::u16string result;
  std::size_t i = 0;
  while (i < statement.size()) {
    const char16_t c = statement[i];
    // Quoted text is copied whole, so a keyword inside a string or a backquoted name never starts
    // a match.
    if (IsStringQuote(c) || c == u'`') {
      const std::size_t end = SkipQuotedText(statement, i, true).end;
      result.append(statement.substr(i, end - i));
      i = end;
      continue;
    }
    // The literal a password keyword introduces, if one starts here.
    std::size_t literal = std::u16string_view::npos;
    std::size_t after = i;
    if (WordAt(statement, i, u"IDENTIFIED")) {
      const std::size_t by = SkipBlanks(statement, i + 10);
      if (WordAt(statement, by, u"BY")) {
        after = SkipBlanks(statement, by + 2);
        if (after < statement.size() && IsStringQuote(statement[after])) literal = after;
      }
    } else if (WordAt(statement, i, u"PASSWORD")) {
      const std::size_t open = SkipBlanks(statement, i + 8);
      if (open < statement.size() && statement[open] == u'(') {
        after = SkipBlanks(statement, open + 1);
        if (after < statement.size() && IsStringQuote(statement[after])) literal = after;
      }
    }
    if (literal == std::u16string_view::npos) {
      result += c;
      ++i;
      continue;
    }
    const std::size_t end = SkipQuotedText(statement, literal, true).end;
    // Keeps everything up to the literal as written: IDENTIFIED BY 'abc' becomes IDENTIFIED BY
    // '***'. The mask has a fixed length, so it does not reveal the password's.
    result.append(statement.substr(i, literal - i));
    result += statement[literal];
    result += u"***";
    // The length test keeps a lone opening quote at the end of the text from being taken for its
    // own closing quote.
    if (end > literal + 1 && statement[end - 1] == statement[literal]) result += statement[literal];
    i = end;
  }
  return result;
}

// The list holds the bare pointer and never deletes it, so a monitor must be removed before it is
// destroyed. Adding it twice still gives one event per statement.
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
  const std::u16string statement_text = HideStatementSecrets(statement);
  // On success the caller's text is dropped and monitors get kMonitorOk instead.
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
