// Writes compound documents (OLE2 structured storage): the container of Excel 97-2003 workbooks
// and other old Office files, a small FAT file system inside one file. Only what a writer of
// such files needs: streams in the root storage, written once, in one go.
//
// Calling order: construct with the target path (a new file is created beside it at once, with
// the mode the file it becomes gets: platform/output_file.h), AddStream for every stream, then
// Commit. Commit renames the temporary file over the
// target; without Commit (or when Commit fails) the destructor removes the temporary file and an
// existing file at the target path is untouched. Not thread-safe; one writer per file.
// Ownership: AddStream copies the stream's bytes into the temporary file before it returns, so
// the caller's istream may go away afterwards; memory does not grow with stream sizes (data go
// through a fixed buffer), only by a few words per stream.
//
// Format written: version 3 (major 3, minor 0x3E), little-endian, 512-byte sectors, 64-byte mini
// sectors, mini stream cutoff 4096. Sector n lies at file offset (n + 1) * 512, after the header.
//   - A stream of 4096 bytes or more takes consecutive regular sectors (its last one padded).
//   - A smaller stream goes into the mini stream: consecutive 64-byte mini sectors, chained in
//     the mini FAT. The mini stream itself is a chain of regular sectors, taken as it fills, so
//     its sectors may lie between those of large streams; the root entry holds its first sector
//     and its size (mini sectors used * 64).
//   - Commit then appends, after all data sectors: the mini FAT, the directory, the FAT and, in
//     files above about 7 MB, the DIFAT sectors. The FAT marks its own sectors FATSECT and the
//     DIFAT's DIFSECT; the header lists the first 109 FAT sectors, further ones go into DIFAT
//     sectors of 127 entries and a link to the next.
//   - Directory: entry 0 is "Root Entry", then the streams in the order they were added. The
//     streams form one red-black tree below the root, sorted the compound file's way (a shorter
//     name first, names of one length by their upper-cased UTF-16 code units): a balanced tree
//     whose nodes are black except those of an incomplete lowest level, which are red.
// Limits checked: names of 1..31 UTF-16 code units without '/', '\', ':', '!' or U+0000, unique
// under the comparison above; the whole file at most 2 GB. A refused stream, or one whose data
// end early or cannot be read, is not added and the writer stays usable; after a failed write
// to the temporary file every further call raises.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace dv {

class TCompoundFileWriter {
 public:
  // Writes a compound document (version 3, 512-byte sectors) to `path` atomically: the data go to a
  // new file beside it (the umask's mode for a new name, the old file's mode for a replaced one),
  // renamed over `path` by Commit; destroyed without Commit (or a
  // failed Commit) the temporary file is removed and an existing file at `path` is untouched.
  // Raises EFileError when the temporary file cannot be created.
  explicit TCompoundFileWriter(std::string path);
  ~TCompoundFileWriter();
  TCompoundFileWriter(const TCompoundFileWriter&) = delete;
  TCompoundFileWriter& operator=(const TCompoundFileWriter&) = delete;

  // Adds a stream in the root storage; its bytes are read from `data` (size bytes from the current
  // position). Names are UTF-16, at most 31 characters.
  void AddStream(const std::u16string& name, std::istream& data, std::uint64_t size);
  void Commit();  // raises dv::EFileError (platform/exceptions.h) with a clear message on failure

 private:
  struct Stream {
    std::u16string name;
    std::uint64_t size = 0;
    std::uint32_t start = 0;  // first regular sector, or first mini sector in the mini stream
    bool in_mini_stream = false;
  };
  // Consecutive regular sectors of the mini stream.
  struct SectorRun {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
  };

  void CheckUsable() const;
  void CheckName(const std::u16string& name) const;
  void ReadData(std::istream& data, const std::u16string& name, char* buffer, std::size_t count,
                std::uint64_t done, std::uint64_t size) const;
  void AppendToMiniStream(const char* bytes, std::size_t count);
  void FlushMiniTail();
  void WriteSectors(std::uint32_t first, const char* bytes, std::size_t count);
  void WriteAt(std::uint64_t offset, const char* bytes, std::size_t count);
  [[noreturn]] void RaiseWriteError(int error);
  void WriteLayout();
  void RemoveTemporaryFile();

  std::string path_;
  std::string temp_path_;
  int fd_ = -1;
  bool committed_ = false;
  bool broken_ = false;  // a write to the temporary file failed
  std::vector<Stream> streams_;
  std::unordered_map<std::u16string, std::size_t> stream_by_upper_name_;  // -> index in streams_
  std::vector<SectorRun> mini_stream_runs_;
  std::uint32_t data_sectors_ = 0;  // regular sectors written so far (streams and mini stream)
  std::uint32_t mini_sectors_ = 0;  // mini sectors used so far
  // The mini stream's last regular sector while it fills (not yet written).
  std::unique_ptr<char[]> mini_tail_;
  std::size_t mini_tail_used_ = 0;
  std::unique_ptr<char[]> buffer_;  // the fixed copy buffer
};

}  // namespace dv
