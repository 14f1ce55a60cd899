/*
 * Keeps a temporary file behind a buffered stream: Write appends through the buffer, ReadAt first
 * flushes it when dirty_ is set and then reads by descriptor, and the destructor removes the file.
 */
#include "compare/core/spool_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/exceptions.h"

namespace dv {

TSpoolFile::TSpoolFile(const std::string& file_name) : file_name_(file_name) {
  const int fd = ::open(file_name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                        S_IRUSR | S_IWUSR);
  if (fd < 0) throw EFileError("Cannot create file \"" + file_name + "\". " + std::strerror(errno));
  // Marked only once O_EXCL has created the file, so a file that already had this name is not
  // marked for removal.
  mark_.emplace(file_name);
  file_ = ::fdopen(fd, "w+b");
  if (!file_) {
    // Saved first, because close and unlink may overwrite errno.
    const int error = errno;
    ::close(fd);
    ::unlink(file_name.c_str());
    throw EFileError("Cannot open file \"" + file_name + "\". " + std::strerror(error));
  }
}

TSpoolFile::~TSpoolFile() {
  ::unlink(file_name_.c_str());
  if (file_) std::fclose(file_);
}

void TSpoolFile::RaiseError(const char* what, int error) const {
  throw EFileError(std::string(what) + " file \"" + file_name_ + "\"" +
                   (error != 0 ? std::string(". ") + std::strerror(error) : std::string()));
}

void TSpoolFile::Write(const void* data, std::size_t size) {
  if (size == 0) return;
  errno = 0;
  if (std::fwrite(data, 1, size, file_) != size) RaiseError("Error writing", errno);
  dirty_ = true;
}

void TSpoolFile::ReadAt(void* data, std::size_t size, std::uint64_t offset) {
  if (dirty_) {
    errno = 0;
    if (std::fflush(file_) != 0) RaiseError("Error writing", errno);
    dirty_ = false;
  }
  if (size == 0) return;
  errno = 0;
  // pread leaves the file position alone, so the next Write still lands at the end.
  const ssize_t got = ::pread(::fileno(file_), data, size, static_cast<off_t>(offset));
  // A short read (the file cut meanwhile) has no reason of the system's.
  if (got != static_cast<ssize_t>(size)) RaiseError("Error reading", got < 0 ? errno : 0);
}

}  // namespace dv
