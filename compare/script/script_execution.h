// Running the synchronization script on the database being changed: TMyDataCompare's
// ExecuteScript and its batch handlers (declared with the engine in data_compare.h), and what
// the front ends need of a run's failures.
#pragma once

#include <string>
#include <string_view>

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

}  // namespace dv
