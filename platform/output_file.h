// The files the user names as output (an exported workbook or text file, a saved script): each is
// written to a new file beside its name and renamed over it when complete, so that a failed write
// leaves what was there. That new file gets the mode any program gives a file it writes: for a
// name that is not there yet the mode the umask allows of 0666 (and what a default ACL of the
// folder allows), as open(2) gives it; for a file it replaces, that file's mode (and its owner
// and group where the system lets us).
//
// The files that hold secrets or private work are no output of this kind and stay private
// (0600): the settings store, templates (they may hold scrambled passwords and tunnel secrets),
// logs, and the temporary scripts and key files a run makes.
#pragma once

#include <string>

namespace dv {

// Creates the new file that takes the bytes of `target` before it is renamed over it.
// name_template is its path, ending in "XXXXXX", which is replaced by a unique run of letters and
// digits (as mkostemp does). The descriptor (read-write, close-on-exec), or -1 with errno set.
int CreateOutputFileBeside(const std::string& target, std::string& name_template);

// Whether two names name one file: where both are there, by the file they lead to (its device
// and inode, links followed, so that a link, a hard link, "./x" or another spelling of the path
// counts); otherwise by their absolute paths made normal (relative to the current folder, "."
// and ".." and repeated slashes taken out, the folder resolved where it is there). Empty names
// name no file.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace dv
