// TBlobTempFile: the BLOB viewer's private temporary file.
#include "gui/blobviewer/blob_temp_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/exceptions.h"

namespace dv {

namespace {
constexpr const char* kBaseName = "blobview";
constexpr const char* kFirstExtension = ".tmp";

std::string Quoted(const std::string& name) {
  return "\"" + name + "\"";
}

// Throws unless folder is a real folder of this user closed to everyone else.
void CheckPrivateFolder(const std::string& folder) {
  if (folder.empty()) throw EFileError("No private folder for temporary files");
  struct stat facts {};
  if (::lstat(folder.c_str(), &facts) != 0)
    throw EFileError("Cannot use folder " + Quoted(folder) + ". " + std::strerror(errno));
  if (!S_ISDIR(facts.st_mode)) throw EFileError(Quoted(folder) + " is not a folder");
  if (facts.st_uid != ::geteuid())
    throw EFileError("The folder " + Quoted(folder) + " belongs to another user");
  if ((facts.st_mode & 077) != 0)
    throw EFileError("The folder " + Quoted(folder) + " is open to other users");
}
}  // namespace

TBlobTempFile::TBlobTempFile(std::string folder) : folder_(std::move(folder)) {
  if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
}

TBlobTempFile::~TBlobTempFile() {
  Delete();
}

void TBlobTempFile::Write(const char* data, std::size_t size) {
  Delete();
  // The folder without its separator: lstat of "name/" would follow a link.
  CheckPrivateFolder(folder_.empty() ? folder_ : folder_.substr(0, folder_.size() - 1));
  const std::string name = folder_ + kBaseName + kFirstExtension;
  struct stat facts {};
  if (::lstat(name.c_str(), &facts) == 0) {
    // A file an earlier run could not delete goes; whatever else holds the name is not ours to
    // remove or to write through.
    if (!S_ISREG(facts.st_mode) || facts.st_uid != ::geteuid())
      throw EFileError("Cannot create file " + Quoted(name) +
                       ". The name is taken by "
                       "something other than a file of this user");
    if (::unlink(name.c_str()) != 0 && errno != ENOENT)
      throw EFileError("Cannot delete file " + Quoted(name) + ". " + std::strerror(errno));
  }
  const int fd =
      ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) throw EFileError("Cannot create file " + Quoted(name) + ". " + std::strerror(errno));
  file_name_ = name;  // from here on the file is ours to delete
  bool written = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
  std::size_t done = 0;
  while (written && done < size) {
    const ssize_t count = ::write(fd, data + done, size - done);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      written = false;
      break;
    }
    done += static_cast<std::size_t>(count);
  }
  const int saved_errno = errno;
  if (::close(fd) != 0) written = false;
  if (!written) {
    Delete();
    throw EFileError("Error writing file " + Quoted(name) + ". " + std::strerror(saved_errno));
  }
}

bool TBlobTempFile::ChangeExtension(const std::string& extension) {
  if (file_name_.empty()) return false;
  const std::string name = folder_ + kBaseName + extension;
  if (name == file_name_) return true;
  // rename replaces a file or link of that name in the private folder, never writing through
  // it; when it fails the bytes stay under the name they have.
  if (::rename(file_name_.c_str(), name.c_str()) != 0) return false;
  file_name_ = name;
  return true;
}

void TBlobTempFile::Delete() {
  if (file_name_.empty()) return;
  ::unlink(file_name_.c_str());
  file_name_.clear();
}

}  // namespace dv
