#include "platform/output_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string_view>

namespace dv {

namespace {

constexpr std::string_view kUniqueMark = "XXXXXX";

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

}  // namespace dv
