#include "compare/engine/compare_types.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace dv {

const TEnumInfo& StatamentTypeInfo() {
  static const TEnumInfo info{
      "TStatamentType",
      {"stInsert", "stUpdate", "stDelete", "stCommit", "stOther", "stCreateTable", "stNone"},
      0};
  return info;
}

TTypeGroup TypeGroupOf(TMyFieldType type) {
  switch (static_cast<TMyFieldType>(static_cast<int>(type) & 0x7F)) {
    case myftTinyBlob:
    case myftBlob:
    case myftMediumBlob:
    case myftLongBlob:
    case myftTinyText:
    case myftText:
    case myftMediumText:
    case myftLongText:
    case myftBinary:
    case myftVarBinary:
      return kTypeGroupText;
    case myftChar:
    case myftVarChar:
      return kTypeGroupChar;
    case myftDateTime:
    case myftTimestamp:
      return kTypeGroupDateTime;
    case myftTinyInt:
    case myftSmallInt:
    case myftMediumInt:
    case myftInteger:
    case myftBigInt:
    case myftFloat:
    case myftDouble:
    case myftDecimal:
    case myftBit:
      return kTypeGroupNumeric;
    case myftDate:
      return kTypeGroupDate;
    case myftTime:
      return kTypeGroupTime;
    default:
      return kTypeGroupOther;
  }
}

// ---- TdvFileStream ----------------------------------------------------------------------------

TdvFileStream::TdvFileStream(const std::string& file_name) : file_name_(file_name) {
  // A new file private to the user: never one that is already there (another process could
  // have prepared it), never reached through a link.
  fd_ = ::open(file_name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
               S_IRUSR | S_IWUSR);
  if (fd_ < 0) {
    throw EFileError("Cannot create file \"" + file_name + "\". " + std::strerror(errno));
  }
  mark_ = std::make_unique<TTempFileMark>(file_name);
  ::fchmod(fd_, S_IRUSR | S_IWUSR);
  // The stream reopens the file just made, through its descriptor: whatever the name has come
  // to point at meanwhile is not followed.
  stream_.open("/proc/self/fd/" + std::to_string(fd_),
               std::ios::in | std::ios::out | std::ios::binary);
  if (!stream_.is_open()) {
    // No /proc: the name, taken only while it still names that same file.
    stream_.open(file_name, std::ios::in | std::ios::out | std::ios::binary);
    struct stat opened {}, named {};
    if (stream_.is_open() &&
        (::fstat(fd_, &opened) != 0 || ::lstat(file_name.c_str(), &named) != 0 ||
         opened.st_dev != named.st_dev || opened.st_ino != named.st_ino))
      stream_.close();
  }
  if (!stream_.is_open()) {
    const int error = errno;
    ::close(fd_);
    fd_ = -1;
    ::unlink(file_name.c_str());
    throw EFileError("Cannot open file \"" + file_name + "\"" +
                     (error != 0 ? std::string(". ") + std::strerror(error) : std::string()));
  }
}

TdvFileStream::~TdvFileStream() {
  stream_.close();
  if (fd_ >= 0) ::close(fd_);
}

void TdvFileStream::RaiseWriteError(int error) const {
  throw EFileError("Error writing file \"" + file_name_ + "\"" +
                   (error != 0 ? std::string(". ") + std::strerror(error) : std::string()));
}

void TdvFileStream::Write(const void* data, std::size_t size) {
  stream_.clear();
  // The stream's own write fails with the system's reason in errno (a full disk, a file-size
  // limit).
  errno = 0;
  stream_.seekp(0, std::ios::end);
  stream_.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!stream_) RaiseWriteError(errno);
}

void TdvFileStream::Flush() {
  errno = 0;
  stream_.flush();
  if (!stream_) RaiseWriteError(errno);
}

std::int64_t TdvFileStream::Size() {
  Flush();
  struct stat facts {};
  return ::fstat(fd_, &facts) == 0 ? static_cast<std::int64_t>(facts.st_size) : 0;
}

TdvFileStream::TStamp TdvFileStream::Stamp() const {
  struct stat facts {};
  if (::fstat(fd_, &facts) != 0) return {-1, 0, 0, 0, 0};
  return {static_cast<std::int64_t>(facts.st_size), static_cast<std::int64_t>(facts.st_mtim.tv_sec),
          static_cast<std::int64_t>(facts.st_mtim.tv_nsec),
          static_cast<std::int64_t>(facts.st_ctim.tv_sec),
          static_cast<std::int64_t>(facts.st_ctim.tv_nsec)};
}

}  // namespace dv
