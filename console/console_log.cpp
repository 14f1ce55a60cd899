#include "console/console_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/exceptions.h"

namespace dv {

namespace {

constexpr char kStateSubfolder[] = "MyDelvora";

std::string ConsoleLogFolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file name with its extension (after the last dot of the name part) replaced by ".log".
std::string LogNameOf(const std::string& program_path) {
  std::string name = NameOf(program_path);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name + ".log";
}

bool IsWritableFolder(const std::string& folder) {
  struct stat info {};
  return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
         ::access(folder.c_str(), W_OK | X_OK) == 0;
}

// Makes the folder and its missing parents; the last one private to the user.
bool MakeFolders(const std::string& folder) {
  if (IsWritableFolder(folder)) return true;
  for (std::size_t slash = folder.find('/', 1); slash != std::string::npos;
       slash = folder.find('/', slash + 1)) {
    const std::string part = folder.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return IsWritableFolder(folder);
}

std::string StateFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  // The variable counts only as an absolute path.
  if (state && state[0] == '/') return std::string(state) + "/" + kStateSubfolder;
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') return {};
  return std::string(home) + "/.local/state/" + kStateSubfolder;
}

}  // namespace

std::string MainLogFileName(const std::string& program_path) {
  const std::string name = LogNameOf(program_path);
  const std::string beside = ConsoleLogFolderOf(program_path);
  if (IsWritableFolder(beside)) return (beside == "/" ? "" : beside) + "/" + name;
  const std::string state = StateFolder();
  if (state.empty())
    throw EFileError("Cannot create a log folder for " + name +
                     ": neither XDG_STATE_HOME nor HOME names an absolute folder");
  errno = 0;
  if (!MakeFolders(state))
    throw EFileError("Cannot create the log folder '" + state + "' for " + name + ": " +
                     std::strerror(errno != 0 ? errno : EACCES));
  return state + "/" + name;
}

std::string DanglingLinkProblem(const std::string& file_name) {
  struct stat entry {};
  if (::lstat(file_name.c_str(), &entry) != 0 || !S_ISLNK(entry.st_mode)) return {};
  std::string leads_to(PATH_MAX, '\0');
  const ssize_t size = ::readlink(file_name.c_str(), leads_to.data(), leads_to.size());
  if (size < 0) return {};
  leads_to.resize(static_cast<std::size_t>(size));
  return "it is a symbolic link to '" + leads_to +
         "', which does not exist (or a link on the way to it leads nowhere)";
}

std::vector<std::string> LogLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = start;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    lines.emplace_back(text.substr(start, end - start));
    if (end < text.size() && text[end] == '\r') ++end;
    if (end < text.size() && text[end] == '\n') ++end;
    start = end;
  }
  return lines;
}

TLogFile::TLogFile(std::string file_name) : file_name_(std::move(file_name)) {
  const auto cannot = [&](const std::string& why) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    throw EFileError("Cannot open log file '" + file_name_ + "': " + why);
  };
  // Without blocking: a FIFO nobody reads would hold the run before its first line. A file
  // that is not there yet is made new (O_EXCL follows no link), so that a link leading
  // nowhere never makes its target.
  constexpr int kFlags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  fd_ = ::open(file_name_.c_str(), kFlags);
  for (int attempt = 0; fd_ < 0 && errno == ENOENT && attempt < 2; ++attempt) {
    if (const std::string problem = DanglingLinkProblem(file_name_); !problem.empty())
      cannot(problem);
    fd_ = ::open(file_name_.c_str(), kFlags | O_CREAT | O_EXCL, 0600);
    // Made by someone else meanwhile: opened as it is.
    if (fd_ < 0 && errno == EEXIST) fd_ = ::open(file_name_.c_str(), kFlags);
  }
  if (fd_ < 0) cannot(errno == ENXIO ? "not a regular file" : std::strerror(errno));
  struct stat info {};
  if (::fstat(fd_, &info) != 0) cannot(std::strerror(errno));
  // A FIFO, a terminal or a device is no log: it keeps nothing, or blocks the run.
  if (!S_ISREG(info.st_mode)) cannot("not a regular file");
  was_empty_ = info.st_size == 0;
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) cannot(std::strerror(errno));
}

TLogFile::~TLogFile() {
  if (fd_ >= 0) ::close(fd_);
}

void TLogFile::Append(const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = ::write(fd_, text.data() + done, text.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      throw EFileError("Cannot write log file '" + file_name_ + "': " + std::strerror(errno));
    }
    done += static_cast<std::size_t>(written);
  }
}

}  // namespace dv
