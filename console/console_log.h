// The log files of the console program: where the main log lies, and a log file that takes
// lines as the run goes, so that a run that is killed still leaves its trace.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dv {

// The main log of a program: its own path with the extension replaced by ".log", next to the
// program when that folder is writable; otherwise the same name in the user's state folder
// ($XDG_STATE_HOME, else ~/.local/state, subfolder "MyDelvora"), which is made (private to the
// user) when missing. EFileError when neither can be used.
std::string MainLogFileName(const std::string& program_path);

// The lines of a text as a string list's text takes it: split at CR LF, LF or CR; a line
// break at the end adds no empty line, so "\r\n" alone is one empty line and "" is none.
std::vector<std::string> LogLines(std::string_view text);

// Why a name cannot be made a new file although nothing is there: it is a symbolic link that
// leads nowhere ("it is a symbolic link to '...', which does not exist ..."), which creating
// the file would follow. Empty when the name is no such link (errno then tells what lstat
// found: ENOENT when there is no entry at all).
std::string DanglingLinkProblem(const std::string& file_name);

// One log file, open for appending (created private to the user, 0600). Each append is one
// write at the file's end, lines ending with a line feed. Only a regular file (or a link to
// one) is a log: a FIFO or a device is refused when it is opened, without waiting for a reader,
// and a link that leads nowhere is refused rather than followed to a new file.
class TLogFile {
 public:
  // EFileError naming the file when it cannot be opened.
  explicit TLogFile(std::string file_name);
  ~TLogFile();
  TLogFile(const TLogFile&) = delete;
  TLogFile& operator=(const TLogFile&) = delete;

  const std::string& FileName() const { return file_name_; }
  // The open file's descriptor (for a signal handler's last line; see termination_note.h).
  int Descriptor() const { return fd_; }
  // True when the file was missing or empty when it was opened.
  bool WasEmpty() const { return was_empty_; }
  // EFileError naming the file when the write fails.
  void Append(const std::vector<std::string>& lines);

 private:
  std::string file_name_;
  int fd_ = -1;
  bool was_empty_ = true;
};

}  // namespace dv
