// What the server said of a statement that it ran with warnings: a value it changed on the way
// in (a text cut to its column's length, a number out of its column's range, an invalid date
// stored as zeros) where its sql_mode is not strict. The direct road reads them with the
// client library's warning count and SHOW WARNINGS right after the statement; the HTTP tunnel
// script does the same on its side and returns them with the statement's answer (see
// tunnel/README.md, block mode).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dv {

// The messages of a statement kept at most.
inline constexpr std::size_t kStatementWarningMessages = 3;

struct TStatementWarnings {
  // The statement's warnings of level Note, Warning or Error (a value rounded to its column is
  // a Note, 1265 "Data truncated"; where the messages could not be read:
  // the server's warning count, notes included). 0: the server took the statement as it was.
  std::uint32_t Count = 0;
  // The first kStatementWarningMessages of them, each "Level Code: Message" as the server
  // words it ("Warning 1265: Data truncated for column 'name' at row 1").
  std::vector<std::string> Messages;
};

// Takes one row of SHOW WARNINGS (level, code, message) into warnings: a row of level Note,
// Warning or Error is counted, and kept while fewer than kStatementWarningMessages are.
inline void AddWarningRow(TStatementWarnings& warnings, std::string_view level,
                          std::string_view code, std::string_view message) {
  if (level != "Warning" && level != "Error" && level != "Note") return;
  ++warnings.Count;
  if (warnings.Messages.size() >= kStatementWarningMessages) return;
  std::string text(level);
  text += ' ';
  text += code;
  text += ": ";
  text += message;
  warnings.Messages.push_back(std::move(text));
}

}  // namespace dv
