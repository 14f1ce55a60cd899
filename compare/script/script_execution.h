// Running the synchronization script on the database being changed: TMyDataCompare's
// ExecuteScript and its batch handlers (declared with the engine in data_compare.h), and what
// the front ends need of a run's failures.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dataaccess/client/statement_warnings.h"
#include "platform/exceptions.h"

namespace dv {

// The runs a script block gets when a deadlock undoes it.
inline constexpr int kScriptBlockRuns = 4;

// Whether a reported failure ends the script run whatever AbortOnError says: the connection to
// the server is lost (or timed out), so nothing more runs on it.
bool IsConnectionLostFailure(const Exception& error);

// How a failed script statement is named in its report: "table <name>, statement: <text>"
// (without a table for a statement that names none), the text cut after 200 characters, its
// line ends written as one blank and its other control characters as escapes, so that a report
// stays on one line.
std::string FailedStatementText(std::string_view statement);

// The count of a script run's statements the server changed on the way in
// (TDataCompare::ScriptChangedByServerCount), for a log: "1 statement was changed by the server
// on the way in", "N statements were ..."; "" for none. In the active language.
std::string ChangedByServerCount(std::int64_t statements);

// What ends the last line of such a run: "; " and the count, then " (warnings above)"; "" for
// none. In the active language.
std::string ChangedByServerNote(std::int64_t statements);

// The report of a script statement the server changed on the way in (OnScriptWarnings): the
// statement as named, then a line for each message kept, and how many more there were. In the
// active language (the server's messages as they came).
std::string ChangedByServerReport(const std::string& statement,
                                  const TStatementWarnings& warnings);

}  // namespace dv
