#include "platform/output_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace dv {

namespace {

constexpr std::string_view kUniqueMark = "XXXXXX";

// The absolute path of a name, made normal: relative to the current folder, without "." and
// ".." steps or repeated slashes, and its folder resolved (links followed) where it is there.
std::string NormalFilePath(const std::string& path) {
  std::string absolute = path;
  if (absolute.empty() || absolute.front() != '/') {
    char folder[PATH_MAX];
    if (::getcwd(folder, sizeof folder)) absolute = std::string(folder) + "/" + path;
  }
  std::vector<std::string_view> steps;
  const std::string_view text(absolute);
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('/', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view step = text.substr(start, end - start);
    if (step == "..") {
      if (!steps.empty()) steps.pop_back();
    } else if (!step.empty() && step != ".") {
      steps.push_back(step);
    }
    start = end + 1;
  }
  std::string folder;
  for (std::size_t i = 0; i + 1 < steps.size(); ++i) folder += "/" + std::string(steps[i]);
  const std::string name = steps.empty() ? std::string() : std::string(steps.back());
  char resolved[PATH_MAX];
  if (::realpath(folder.empty() ? "/" : folder.c_str(), resolved)) {
    const std::string resolved_folder = resolved;
    folder = resolved_folder == "/" ? std::string() : resolved_folder;
  }
  return folder + "/" + name;
}

// Fills the last six characters of name with letters and digits; false when no random bytes
// could be had.
bool FillUniqueRun(std::string& name) {
  static constexpr char kCharacters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[kUniqueMark.size()];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += static_cast<std::size_t>(n);
  }
  const std::size_t at = name.size() - kUniqueMark.size();
  for (std::size_t i = 0; i < sizeof bytes; ++i)
    name[at + i] = kCharacters[bytes[i] % (sizeof kCharacters - 1)];
  return true;
}

}  // namespace

int CreateOutputFileBeside(const std::string& target, std::string& name_template) {
  if (name_template.size() < kUniqueMark.size() ||
      std::string_view(name_template).substr(name_template.size() - kUniqueMark.size()) !=
          kUniqueMark) {
    errno = EINVAL;
    return -1;
  }
  struct stat replaced {};
  const bool replaces = ::stat(target.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode);
  // A new name: the kernel applies the umask (and a default ACL) to 0666, as for any program's
  // new file. A replaced file's mode is set below, on a file that is private until then.
  const mode_t creation_mode = replaces ? S_IRUSR | S_IWUSR : 0666;
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (!FillUniqueRun(name_template)) return -1;
    const int fd =
        ::open(name_template.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY,
               creation_mode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    if (replaces) {
      if (::fchmod(fd, replaced.st_mode & 07777) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(name_template.c_str());
        errno = error;
        return -1;
      }
      // Only a privileged user can give the file to the replaced file's owner; for others the
      // new file is theirs.
      if (replaced.st_uid != ::geteuid() || replaced.st_gid != ::getegid())
        (void)!::fchown(fd, replaced.st_uid, replaced.st_gid);
    }
    return fd;
  }
  errno = EEXIST;
  return -1;
}

bool SameFile(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  struct stat first {};
  struct stat second {};
  if (::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0)
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
  return NormalFilePath(a) == NormalFilePath(b);
}

}  // namespace dv
