#include "compare/core/key_spool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/exceptions.h"

namespace dv {

TKeySpool::TKeySpool(const std::string& file_name) : file_name_(file_name) {
  const int fd = ::open(file_name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                        S_IRUSR | S_IWUSR);
  if (fd < 0) throw EFileError("Cannot create file \"" + file_name + "\". " + std::strerror(errno));
  mark_.emplace(file_name);
  file_ = ::fdopen(fd, "w+b");
  if (!file_) {
    const int error = errno;
    ::close(fd);
    ::unlink(file_name.c_str());
    throw EFileError("Cannot open file \"" + file_name + "\". " + std::strerror(error));
  }
}

TKeySpool::~TKeySpool() {
  ::unlink(file_name_.c_str());
  if (file_) std::fclose(file_);
}

void TKeySpool::RaiseError(const char* what, int error) const {
  throw EFileError(std::string(what) + " file \"" + file_name_ + "\"" +
                   (error != 0 ? std::string(". ") + std::strerror(error) : std::string()));
}

void TKeySpool::Append(std::int64_t row, std::string_view encoded_key) {
  if (!rows_.empty() && row <= rows_.back().Row) return;
  rows_.push_back({row, size_});
  errno = 0;
  if (!encoded_key.empty() &&
      std::fwrite(encoded_key.data(), 1, encoded_key.size(), file_) != encoded_key.size())
    RaiseError("Error writing", errno);
  size_ += encoded_key.size();
  dirty_ = true;
}

std::size_t TKeySpool::Find(std::int64_t row) const {
  const auto found =
      std::lower_bound(rows_.begin(), rows_.end(), row,
                       [](const TKeptRow& kept, std::int64_t value) { return kept.Row < value; });
  return found != rows_.end() && found->Row == row ? static_cast<std::size_t>(found - rows_.begin())
                                                   : rows_.size();
}

bool TKeySpool::Contains(std::int64_t row) const {
  return Find(row) < rows_.size();
}

std::string TKeySpool::Read(std::int64_t row) {
  const std::size_t index = Find(row);
  if (index >= rows_.size())
    throw EListError("List index out of bounds (" + std::to_string(row) + ")");
  if (dirty_) {
    errno = 0;
    if (std::fflush(file_) != 0) RaiseError("Error writing", errno);
    dirty_ = false;
  }
  const std::uint64_t begin = rows_[index].Offset;
  const std::uint64_t end = index + 1 < rows_.size() ? rows_[index + 1].Offset : size_;
  std::string key(static_cast<std::size_t>(end - begin), '\0');
  if (key.empty()) return key;
  errno = 0;
  const ssize_t got = ::pread(::fileno(file_), key.data(), key.size(), static_cast<off_t>(begin));
  // A short read (the file cut meanwhile) has no reason of the system's.
  if (got != static_cast<ssize_t>(key.size())) RaiseError("Error reading", got < 0 ? errno : 0);
  return key;
}

bool DecodeValues(std::string_view encoded, std::vector<TRawValue>& values) {
  values.clear();
  std::size_t i = 0;
  while (i < encoded.size()) {
    if (encoded[i] == '\0') {
      values.push_back(TRawValue::Null());
      ++i;
      continue;
    }
    if (encoded[i] != '\1' || i + 9 > encoded.size()) return false;
    std::uint64_t size = 0;
    for (int b = 7; b >= 0; --b)
      size = (size << 8) | static_cast<unsigned char>(encoded[i + 1 + static_cast<std::size_t>(b)]);
    i += 9;
    if (size > encoded.size() - i) return false;
    values.push_back(TRawValue::Of(encoded.substr(i, static_cast<std::size_t>(size))));
    i += static_cast<std::size_t>(size);
  }
  return true;
}

}  // namespace dv
