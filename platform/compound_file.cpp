/*
 * Writes a compound document in two phases. Adding a stream checks its name, then copies its bytes
 * either straight into regular sectors or, when small, through a one-sector tail into the mini
 * stream. Only counters, start sectors and runs stay in memory. Commit turns these into the
 * allocation tables, directory and header, then syncs the temporary file and renames it over the
 * target. One fixed buffer serves both the copying and the building of tables, so no step may
 * expect its contents to outlive the next.
 */
#include "platform/compound_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/exceptions.h"
#include "platform/output_file.h"
#include "platform/text_conv.h"

namespace dv {
namespace {

constexpr std::size_t kSectorSize = 512;
constexpr std::size_t kMiniSectorSize = 64;
constexpr std::uint64_t kMiniStreamCutoff = 4096;
// 512 / 4 = 128 entries of four bytes each.
constexpr std::size_t kEntriesPerSector = kSectorSize / 4;  // FAT, mini FAT and DIFAT entries
constexpr std::size_t kHeaderDifatEntries = 109;
constexpr std::size_t kDirectoryEntrySize = 128;
constexpr std::size_t kDirectoryEntriesPerSector = kSectorSize / kDirectoryEntrySize;
constexpr std::size_t kMaxNameLength = 31;
// Files with 512-byte sectors stay within 2 GB (header included).
constexpr std::uint64_t kMaxFileSize = 0x80000000u;
// The header takes the room of one sector: 0x80000000 / 512 - 1 = 4194303.
constexpr std::uint64_t kMaxSectors = kMaxFileSize / kSectorSize - 1;
// 65536 bytes. A whole number of sectors, so only a stream's last piece can need padding, and
// larger than the mini stream cutoff, so a small stream fits in one read.
constexpr std::size_t kBufferSize = 128 * kSectorSize;

constexpr std::uint32_t kDifatSector = 0xFFFFFFFCu;
constexpr std::uint32_t kFatSector = 0xFFFFFFFDu;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFEu;
constexpr std::uint32_t kFreeSector = 0xFFFFFFFFu;
// Same value as kFreeSector but another meaning: a missing link in a directory entry, not an
// unused sector in a table.
constexpr std::uint32_t kNoStream = 0xFFFFFFFFu;

constexpr std::uint8_t kTypeStream = 2;
constexpr std::uint8_t kTypeRoot = 5;
constexpr std::uint8_t kRed = 0;
constexpr std::uint8_t kBlack = 1;

// Bytes are stored by shifting, lowest first, so the output does not depend on the byte order of
// the machine.
void Put16(char* at, std::uint16_t value) {
  at[0] = static_cast<char>(value & 0xFF);
  at[1] = static_cast<char>(value >> 8);
}

void Put32(char* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

void Put64(char* at, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Rounds up: 513 bytes in units of 512 need 2, and 0 bytes need 0.
std::uint64_t SectorsFor(std::uint64_t bytes, std::uint64_t unit) {
  return (bytes + unit - 1) / unit;
}

// The folder to sync after the rename: "a.xls" gives ".", "/a.xls" gives "/" and "/tmp/a.xls"
// gives "/tmp".
std::string FolderOf(const std::string& file_name) {
  const std::size_t slash = file_name.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return file_name.substr(0, slash);
}

// A name for messages: UTF-8, control characters as \u00XX.
std::string Quoted(const std::u16string& name) {
  std::string text = "'";
  std::u16string run;
  for (const char16_t c : name) {
    if (c >= 0x20) {
      run += c;
      continue;
    }
    static const char kHex[] = "0123456789ABCDEF";
    text += Utf16ToUtf8(run) + "\\u00" + kHex[c >> 4] + kHex[c & 15];
    run.clear();
  }
  return text + Utf16ToUtf8(run) + "'";
}

char16_t UpperUnit(char16_t unit) {
  // Half of a surrogate pair is no character of its own, so it is compared unchanged.
  if (unit >= 0xD800 && unit <= 0xDFFF) return unit;
  const char32_t upper = UnicodeUpper(unit);
  // A result that does not fit in one unit is dropped in favour of the original, which keeps the
  // length of a name constant.
  return upper > 0xFFFF ? unit : static_cast<char16_t>(upper);
}

// Two names give the same result exactly when CompareNames returns 0. The duplicate check and the
// tree order therefore agree; change both together.
std::u16string UpperName(const std::u16string& name) {
  std::u16string upper(name);
  for (char16_t& c : upper) c = UpperUnit(c);
  return upper;
}

// The order of names in a storage's tree: a shorter name first; names of one length by their
// upper-cased code units.
int CompareNames(const std::u16string& a, const std::u16string& b) {
  // Length decides before any letter is looked at, so "Z" comes before "AA".
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char16_t x = UpperUnit(a[i]), y = UpperUnit(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// Links of one directory entry in the tree of the root's children.
struct TreeNode {
  std::uint32_t left = kNoStream;
  std::uint32_t right = kNoStream;
  std::uint8_t color = kBlack;
  int depth = 0;
};

// Builds a balanced tree of sorted[first, last) (directory ids); returns its root's id.
std::uint32_t BuildTree(const std::vector<std::uint32_t>& sorted, std::size_t first,
                        std::size_t last, int depth, std::vector<TreeNode>& nodes) {
  if (first == last) return kNoStream;
  // The left half gets the extra id when the count is even: of four ids, index 2 becomes the top,
  // with two to its left and one to its right. Halves differing by at most one keep all levels but
  // the lowest full, which the colouring in WriteLayout relies on.
  const std::size_t middle = first + (last - first) / 2;
  const std::uint32_t id = sorted[middle];
  nodes[id].depth = depth;
  nodes[id].left = BuildTree(sorted, first, middle, depth + 1, nodes);
  nodes[id].right = BuildTree(sorted, middle + 1, last, depth + 1, nodes);
  return id;
}

void PutDirectoryEntry(char* at, const std::u16string& name, std::uint8_t type,
                       const TreeNode& node, std::uint32_t child, std::uint32_t start,
                       std::uint64_t size) {
  std::memset(at, 0, kDirectoryEntrySize);
  for (std::size_t i = 0; i < name.size(); ++i) Put16(at + 2 * i, name[i]);
  // The length is in bytes and includes the closing null, which the memset supplied: "Root Entry"
  // gives (10 + 1) * 2 = 22. The longest name, 31 units, fills the 64 bytes before this field
  // exactly.
  Put16(at + 0x40, static_cast<std::uint16_t>((name.size() + 1) * 2));
  at[0x42] = static_cast<char>(type);
  at[0x43] = static_cast<char>(node.color);
  Put32(at + 0x44, node.left);
  Put32(at + 0x48, node.right);
  Put32(at + 0x4C, child);
  Put32(at + 0x74, start);
  Put64(at + 0x78, size);
}

// An unused entry still needs its three links set to "none", because zero would be a valid
// directory id.
void PutFreeDirectoryEntry(char* at) {
  std::memset(at, 0, kDirectoryEntrySize);
  Put32(at + 0x44, kNoStream);
  Put32(at + 0x48, kNoStream);
  Put32(at + 0x4C, kNoStream);
}

}  // namespace

TCompoundFileWriter::TCompoundFileWriter(std::string path)
    : path_(std::move(path)), mini_tail_(new char[kSectorSize]()), buffer_(new char[kBufferSize]) {
  if (path_.empty()) throw EFileError("Cannot write a compound file without a file name");
  // Beside the target, so that the final rename stays within one file system.
  std::string temp = path_ + ".XXXXXX";
  fd_ = CreateOutputFileBeside(path_, temp);
  if (fd_ < 0) {
    throw EFileError("Cannot create a temporary file beside '" + path_ +
                     "': " + std::strerror(errno));
  }
  temp_path_ = std::move(temp);
}

TCompoundFileWriter::~TCompoundFileWriter() {
  RemoveTemporaryFile();
}

// Resets both members, so that the destructor can run it again after a failed Commit without
// closing or unlinking twice.
void TCompoundFileWriter::RemoveTemporaryFile() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_path_.empty()) {
    ::unlink(temp_path_.c_str());
    temp_path_.clear();
  }
}

void TCompoundFileWriter::CheckUsable() const {
  // Tested first because a successful Commit also leaves fd_ at -1, which the next test would
  // report as a failed write.
  if (committed_) {
    throw EFileError("The compound file '" + path_ + "' is already written");
  }
  if (broken_ || fd_ < 0) {
    throw EFileError("Cannot write file '" + path_ + "': an earlier write to it failed");
  }
}

void TCompoundFileWriter::CheckName(const std::u16string& name) const {
  const auto refuse = [&](const std::string& reason) {
    throw EFileError("Cannot add the stream " + Quoted(name) + " to '" + path_ + "': " + reason);
  };
  if (name.empty()) refuse("a stream name must not be empty");
  if (name.size() > kMaxNameLength) refuse("a stream name is at most 31 characters long");
  for (const char16_t c : name) {
    if (c == u'/' || c == u'\\' || c == u':' || c == u'!' || c == 0) {
      refuse("a stream name must not hold '/', '\\', ':', '!' or a null character");
    }
  }
  // Looked up by upper-cased name, while the message quotes the name as first added: "book" is
  // refused with a mention of 'Book'.
  const auto same = stream_by_upper_name_.find(UpperName(name));
  if (same != stream_by_upper_name_.end()) {
    refuse("the file already holds a stream " + Quoted(streams_[same->second].name) +
           " (names are compared without regard to case)");
  }
}

void TCompoundFileWriter::AddStream(const std::u16string& name, std::istream& data,
                                    std::uint64_t size) {
  CheckUsable();
  CheckName(name);
  // Counts data sectors only. The tables and the directory are not known yet, so WriteLayout
  // checks the full total again.
  const std::uint64_t sectors = SectorsFor(size, kSectorSize);
  // Sectors already taken, plus the mini stream's unwritten one, plus the new ones.
  if (data_sectors_ + 1 + sectors > kMaxSectors) {
    throw EFileError("Cannot add the stream " + Quoted(name) + " of " + std::to_string(size) +
                     " bytes to '" + path_ + "': a compound file is at most 2 GB");
  }
  Stream stream;
  stream.name = name;
  stream.size = size;
  if (size < kMiniStreamCutoff) {
    // Read whole before the mini stream takes it, so that data ending early leave no trace.
    ReadData(data, name, buffer_.get(), static_cast<std::size_t>(size), 0, size);
    stream.in_mini_stream = true;
    // Taken before AppendToMiniStream advances the counter. After a first stream of 100 bytes,
    // which uses two mini sectors, the next one starts at 2. An empty stream owns no sector.
    stream.start = size == 0 ? kEndOfChain : mini_sectors_;
    AppendToMiniStream(buffer_.get(), static_cast<std::size_t>(size));
  } else {
    // Straight into the sectors after the last one taken; they are taken only when all is read.
    stream.start = data_sectors_;
    std::uint64_t done = 0;
    // A local cursor: if a read fails midway, data_sectors_ has not moved and the next stream
    // overwrites the sectors already written.
    std::uint32_t sector = data_sectors_;
    while (done < size) {
      const std::size_t count =
          static_cast<std::size_t>(std::min<std::uint64_t>(kBufferSize, size - done));
      ReadData(data, name, buffer_.get(), count, done, size);
      const std::size_t padded =
          static_cast<std::size_t>(SectorsFor(count, kSectorSize)) * kSectorSize;
      // Clears bytes left from earlier use of the buffer. A 5000-byte stream is padded with 120
      // zeros to 5120, or 10 sectors; a full buffer needs none.
      std::memset(buffer_.get() + count, 0, padded - count);
      WriteSectors(sector, buffer_.get(), padded);
      sector += static_cast<std::uint32_t>(padded / kSectorSize);
      done += count;
    }
    data_sectors_ = sector;
  }
  // The size before push_back is the index the new stream is about to get.
  stream_by_upper_name_.emplace(UpperName(name), streams_.size());
  streams_.push_back(std::move(stream));
}

void TCompoundFileWriter::ReadData(std::istream& data, const std::u16string& name, char* buffer,
                                   std::size_t count, std::uint64_t done,
                                   std::uint64_t size) const {
  // An empty stream does not touch the input, so the input's state does not matter then.
  if (count == 0) return;
  try {
    data.read(buffer, static_cast<std::streamsize>(count));
  } catch (const std::exception& e) {  // a stream that raises on failure
    throw EFileError("Cannot write file '" + path_ + "': the data of the stream " + Quoted(name) +
                     " could not be read: " + e.what());
  }
  // The byte count decides, not the stream's flags. The parameters done and size serve only the
  // message. A failure here does not set broken_, so the writer can go on with other streams.
  const auto got = static_cast<std::uint64_t>(data.gcount());
  if (got == count) return;
  throw EFileError("Cannot write file '" + path_ + "': the data of the stream " + Quoted(name) +
                   (data.bad() ? " could not be read (a read failed after " : " ended after ") +
                   std::to_string(done + got) + " of " + std::to_string(size) + " bytes" +
                   (data.bad() ? ")" : ""));
}

void TCompoundFileWriter::AppendToMiniStream(const char* bytes, std::size_t count) {
  // 100 bytes become 128: two mini sectors, the second ending in 28 zeros. Since each addition is
  // a multiple of 64, the tail's fill level is too, and no mini sector straddles two regular ones.
  const std::size_t padded =
      static_cast<std::size_t>(SectorsFor(count, kMiniSectorSize)) * kMiniSectorSize;
  std::size_t done = 0;
  while (done < padded) {
    const std::size_t take = std::min(kSectorSize - mini_tail_used_, padded - done);
    const std::size_t real = done < count ? std::min(take, count - done) : 0;
    std::memcpy(mini_tail_.get() + mini_tail_used_, bytes + done, real);
    std::memset(mini_tail_.get() + mini_tail_used_ + real, 0, take - real);
    mini_tail_used_ += take;
    done += take;
    // Flushed as soon as it is full, so the next round has room and the loop makes progress.
    if (mini_tail_used_ == kSectorSize) FlushMiniTail();
  }
  mini_sectors_ += static_cast<std::uint32_t>(padded / kMiniSectorSize);
}

void TCompoundFileWriter::FlushMiniTail() {
  std::memset(mini_tail_.get() + mini_tail_used_, 0, kSectorSize - mini_tail_used_);
  WriteSectors(data_sectors_, mini_tail_.get(), kSectorSize);
  // Extends the last run if the new sector follows it directly; otherwise a large stream was
  // written in between and a new run begins. A flush to sector 0, a stream in sectors 1 to 10 and
  // another flush give the runs {0, 1} and {11, 1}.
  if (!mini_stream_runs_.empty() &&
      mini_stream_runs_.back().first + mini_stream_runs_.back().count == data_sectors_) {
    ++mini_stream_runs_.back().count;
  } else {
    mini_stream_runs_.push_back(SectorRun{data_sectors_, 1});
  }
  ++data_sectors_;
  mini_tail_used_ = 0;
}

void TCompoundFileWriter::WriteSectors(std::uint32_t first, const char* bytes, std::size_t count) {
  // Widened to 64 bits before the arithmetic, so that the byte offset is not cut to 32 bits.
  WriteAt((static_cast<std::uint64_t>(first) + 1) * kSectorSize, bytes, count);
}

void TCompoundFileWriter::WriteAt(std::uint64_t offset, const char* bytes, std::size_t count) {
  while (count > 0) {
    // Writes at an explicit offset, so the file position plays no part and the header can come
    // last. A short write continues with the rest.
    const ssize_t n = ::pwrite(fd_, bytes, count, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseWriteError(errno);
    }
    // No progress without an error would loop forever, so it is reported as an I/O error.
    if (n == 0) RaiseWriteError(EIO);
    bytes += n;
    offset += static_cast<std::uint64_t>(n);
    count -= static_cast<std::size_t>(n);
  }
}

void TCompoundFileWriter::RaiseWriteError(int error) {
  // Set before throwing, so that CheckUsable refuses later calls on a file in an unknown state.
  broken_ = true;
  throw EFileError("Cannot write file '" + path_ + "': " + std::strerror(error));
}

void TCompoundFileWriter::Commit() {
  CheckUsable();
  try {
    WriteLayout();
    int error = 0;
    // The contents are synced before the rename, so that after a crash the target name does not
    // refer to data that never reached the disk.
    if (::fsync(fd_) != 0) error = errno;
    if (::close(fd_) != 0 && error == 0) error = errno;
    // Cleared even when close failed, because the descriptor must not be closed a second time by
    // RemoveTemporaryFile.
    fd_ = -1;
    if (error == 0 && ::rename(temp_path_.c_str(), path_.c_str()) != 0) error = errno;
    if (error != 0) RaiseWriteError(error);
  } catch (...) {
    // Also covers errors that did not come from RaiseWriteError, such as the size limit in
    // WriteLayout.
    broken_ = true;
    RemoveTemporaryFile();
    throw;
  }
  // The temporary name no longer exists after the rename, so the destructor must have nothing to
  // unlink.
  temp_path_.clear();
  committed_ = true;
  // Syncing the folder makes the rename itself durable. Errors are ignored, since the new file is
  // already in place.
  const int dir = ::open(FolderOf(path_).c_str(), O_RDONLY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

void TCompoundFileWriter::WriteLayout() {
  char* const sector = buffer_.get();
  if (mini_tail_used_ > 0) FlushMiniTail();  // the mini stream's last, partly filled sector

  // Sectors after the data: mini FAT, directory, FAT, DIFAT.
  const std::uint64_t entries = streams_.size() + 1;
  const std::uint64_t mini_fat_sectors = SectorsFor(mini_sectors_, kEntriesPerSector);
  const std::uint64_t directory_sectors = SectorsFor(entries, kDirectoryEntriesPerSector);
  const std::uint64_t before_fat = data_sectors_ + mini_fat_sectors + directory_sectors;
  std::uint64_t fat_sectors = 0, difat_sectors = 0;
  // The FAT must also describe its own sectors and the DIFAT's, so the size is raised until it
  // suffices. With 128 sectors before it, the rounds need 1, then 2 for 129 sectors, then still 2
  // for 130, and the loop stops.
  for (;;) {
    // Each DIFAT sector lists 127 FAT sectors, as its last slot links to the next one.
    difat_sectors = fat_sectors > kHeaderDifatEntries
                        ? SectorsFor(fat_sectors - kHeaderDifatEntries, kEntriesPerSector - 1)
                        : 0;
    const std::uint64_t needed =
        SectorsFor(before_fat + fat_sectors + difat_sectors, kEntriesPerSector);
    if (needed <= fat_sectors) break;
    fat_sectors = needed;
  }
  const std::uint64_t total = before_fat + fat_sectors + difat_sectors;
  if (total > kMaxSectors) {
    throw EFileError("Cannot write file '" + path_ + "': a compound file is at most 2 GB");
  }
  // Without small streams this equals directory_first, so the header stores an end of chain
  // instead of this number.
  const auto mini_fat_first = static_cast<std::uint32_t>(data_sectors_);
  const auto directory_first = static_cast<std::uint32_t>(mini_fat_first + mini_fat_sectors);
  const auto fat_first = static_cast<std::uint32_t>(directory_first + directory_sectors);
  const auto difat_first = static_cast<std::uint32_t>(fat_first + fat_sectors);

  // Mini FAT: the streams in the mini stream hold consecutive mini sectors, in the order added.
  {
    std::uint32_t index = 0, sector_index = mini_fat_first;
    std::size_t slot = 0;
    // Collects entries and writes a sector whenever 128 are ready. A slot of 0 means nothing is
    // pending, which ends the padding loop below and writes no sector when there are no entries.
    const auto put = [&](std::uint32_t value) {
      Put32(sector + 4 * slot, value);
      if (++slot == kEntriesPerSector) {
        WriteSectors(sector_index++, sector, kSectorSize);
        slot = 0;
      }
    };
    for (const Stream& stream : streams_) {
      if (!stream.in_mini_stream || stream.size == 0) continue;
      const auto count = static_cast<std::uint32_t>(SectorsFor(stream.size, kMiniSectorSize));
      // Walking the streams in the order added makes index meet each stream's recorded start. A
      // 100-byte stream first in line gets the entries 1 and end of chain.
      for (std::uint32_t i = 1; i <= count; ++i, ++index) put(i == count ? kEndOfChain : index + 1);
    }
    while (slot > 0) put(kFreeSector);
  }

  // Directory: the root, the streams as added, free entries to the end of the last sector.
  {
    std::vector<std::uint32_t> sorted(streams_.size());
    // Directory ids are one more than the index in streams_, since id 0 is the root entry.
    for (std::size_t i = 0; i < sorted.size(); ++i) sorted[i] = static_cast<std::uint32_t>(i + 1);
    std::sort(sorted.begin(), sorted.end(), [&](std::uint32_t a, std::uint32_t b) {
      return CompareNames(streams_[a - 1].name, streams_[b - 1].name) < 0;
    });
    std::vector<TreeNode> nodes(entries);
    const std::uint32_t top = BuildTree(sorted, 0, sorted.size(), 0, nodes);
    // A balanced tree's leaves lie on its lowest two levels; red nodes on an incomplete lowest
    // level give every path from the top the same number of black nodes.
    int levels = 0;
    // Halving counts the levels: 5 streams go 5, 2, 1, so there are 3.
    for (std::size_t n = sorted.size(); n > 0; n /= 2) ++levels;
    // Tests whether the count is one less than a power of two. 7 gives 8 & 7 = 0, a full lowest
    // level; 5 gives 6 & 5 = 4, so its two nodes at depth 2 turn red.
    const bool complete = ((sorted.size() + 1) & sorted.size()) == 0;
    if (!complete) {
      for (std::size_t id = 1; id < entries; ++id) {
        if (nodes[id].depth == levels - 1) nodes[id].color = kRed;
      }
    }
    TreeNode root;
    std::uint32_t sector_index = directory_first;
    // Runs to the end of the last directory sector, reusing four entry places in the buffer and
    // writing after each fourth entry.
    for (std::uint64_t id = 0; id < directory_sectors * kDirectoryEntriesPerSector; ++id) {
      char* const at = sector + (id % kDirectoryEntriesPerSector) * kDirectoryEntrySize;
      if (id == 0) {
        PutDirectoryEntry(at, u"Root Entry", kTypeRoot, root, top,
                          mini_stream_runs_.empty() ? kEndOfChain : mini_stream_runs_[0].first,
                          static_cast<std::uint64_t>(mini_sectors_) * kMiniSectorSize);
      } else if (id < entries) {
        const Stream& stream = streams_[id - 1];
        PutDirectoryEntry(at, stream.name, kTypeStream, nodes[id], kNoStream, stream.start,
                          stream.size);
      } else {
        PutFreeDirectoryEntry(at);
      }
      if ((id + 1) % kDirectoryEntriesPerSector == 0) {
        WriteSectors(sector_index++, sector, kSectorSize);
      }
    }
  }

  // FAT: chains of consecutive sectors, sorted by their first sector, cover the data sectors.
  {
    struct Chain {
      std::uint32_t first, count, next;  // next: the sector after the last one, or end of chain
    };
    std::vector<Chain> chains;
    for (const Stream& stream : streams_) {
      // Empty streams are skipped here too, as they count as mini stream members and own no
      // sector.
      if (stream.in_mini_stream) continue;
      chains.push_back(Chain{stream.start,
                             static_cast<std::uint32_t>(SectorsFor(stream.size, kSectorSize)),
                             kEndOfChain});
    }
    // Links each run to the next. The runs {0, 1} and {11, 1} give sector 0 the entry 11 and
    // sector 11 the end of chain.
    for (std::size_t i = 0; i < mini_stream_runs_.size(); ++i) {
      chains.push_back(
          Chain{mini_stream_runs_[i].first, mini_stream_runs_[i].count,
                i + 1 < mini_stream_runs_.size() ? mini_stream_runs_[i + 1].first : kEndOfChain});
    }
    if (mini_fat_sectors > 0) {
      chains.push_back(
          Chain{mini_fat_first, static_cast<std::uint32_t>(mini_fat_sectors), kEndOfChain});
    }
    chains.push_back(
        Chain{directory_first, static_cast<std::uint32_t>(directory_sectors), kEndOfChain});
    // Sorted so that one forward pass over the sector numbers finds the chain of each.
    std::sort(chains.begin(), chains.end(),
              [](const Chain& a, const Chain& b) { return a.first < b.first; });
    std::size_t chain = 0;
    std::uint32_t sector_index = fat_first;
    for (std::uint64_t s = 0; s < fat_sectors * kEntriesPerSector; ++s) {
      while (chain < chains.size() && s >= chains[chain].first + chains[chain].count) ++chain;
      std::uint32_t value = kFreeSector;
      if (chain < chains.size() && s >= chains[chain].first) {
        // Inside a chain the entry names the following sector; the last one takes the chain's own
        // continuation.
        value = s + 1 < chains[chain].first + chains[chain].count
                    ? static_cast<std::uint32_t>(s + 1)
                    : chains[chain].next;
      } else if (s >= fat_first && s < difat_first) {
        value = kFatSector;
      } else if (s >= difat_first && s < total) {
        value = kDifatSector;
      } else if (s < total) {
        // The chains must cover everything before the FAT without a gap. Reaching this means the
        // sector counts disagree, and raising stops Commit before the target is replaced.
        throw EAssertionFailed("Compound file: sector " + std::to_string(s) +
                               " belongs to nothing");
      }
      Put32(sector + 4 * (s % kEntriesPerSector), value);
      if ((s + 1) % kEntriesPerSector == 0) WriteSectors(sector_index++, sector, kSectorSize);
    }
  }

  // DIFAT sectors: the FAT sectors after the header's 109, then the next DIFAT sector.
  for (std::uint64_t d = 0; d < difat_sectors; ++d) {
    for (std::size_t slot = 0; slot + 1 < kEntriesPerSector; ++slot) {
      // The first slot of DIFAT sector 0 is FAT sector 109, and that of sector 1 is 109 + 127 =
      // 236.
      const std::uint64_t fat = kHeaderDifatEntries + d * (kEntriesPerSector - 1) + slot;
      Put32(sector + 4 * slot,
            fat < fat_sectors ? static_cast<std::uint32_t>(fat_first + fat) : kFreeSector);
    }
    Put32(sector + kSectorSize - 4,
          d + 1 < difat_sectors ? static_cast<std::uint32_t>(difat_first + d + 1) : kEndOfChain);
    WriteSectors(static_cast<std::uint32_t>(difat_first + d), sector, kSectorSize);
  }

  // Header.
  std::memset(sector, 0, kSectorSize);
  static const unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::memcpy(sector, kSignature, sizeof kSignature);
  Put16(sector + 0x18, 0x003E);  // minor version
  Put16(sector + 0x1A, 0x0003);  // major version
  Put16(sector + 0x1C, 0xFFFE);  // little-endian
  // Sizes are stored as powers of two: 1 << 9 = 512 here and 1 << 6 = 64 below.
  Put16(sector + 0x1E, 9);       // 512-byte sectors
  Put16(sector + 0x20, 6);       // 64-byte mini sectors
  Put32(sector + 0x2C, static_cast<std::uint32_t>(fat_sectors));
  Put32(sector + 0x30, directory_first);
  Put32(sector + 0x38, static_cast<std::uint32_t>(kMiniStreamCutoff));
  Put32(sector + 0x3C, mini_fat_sectors > 0 ? mini_fat_first : kEndOfChain);
  Put32(sector + 0x40, static_cast<std::uint32_t>(mini_fat_sectors));
  Put32(sector + 0x44, difat_sectors > 0 ? difat_first : kEndOfChain);
  Put32(sector + 0x48, static_cast<std::uint32_t>(difat_sectors));
  // Slots beyond the last FAT sector are marked free, because zero would name sector 0.
  for (std::size_t i = 0; i < kHeaderDifatEntries; ++i) {
    Put32(sector + 0x4C + 4 * i,
          i < fat_sectors ? static_cast<std::uint32_t>(fat_first + i) : kFreeSector);
  }
  // Written directly at offset 0, which WriteSectors cannot reach because its sector 0 begins
  // after the header.
  WriteAt(0, sector, kSectorSize);
  // A stream whose data ended early may have left sectors beyond the end.
  if (::ftruncate(fd_, static_cast<off_t>((total + 1) * kSectorSize)) != 0) {
    RaiseWriteError(errno);
  }
}

}  // namespace dv
