/*
 * Writes compound files with TCompoundFileWriter and has two independent readers, olefile under
 * Python and libgsf's gsf tool, take them apart again. A test feeds a writer streams, commits, and
 * hands the file with the expected names and bytes to ExpectReadersSee, which runs both tools as
 * shell commands through Run and compares their answers with what went in. The failure tests make
 * the source, the file size limit, the target folder or the stream's name and size unacceptable,
 * then check the error text and what is left on disk. Without the two tools the tests that read
 * files back fail; they are not skipped.
 */
#include "platform/compound_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "platform/text_conv.h"
#include "tests/support/file_checks.h"
#include "tests/support/temp_dir.h"

namespace dv {
namespace {

using test::FileMode;
using test::FileSizeLimit;
using test::FolderEntries;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// Ends the messages of the checks for the two outside tools, so that a failure caused by the
// machine's setup is told apart from a badly written file.
constexpr const char* kInstallHint = "; run scripts/install-deps.sh";

struct CommandResult {
  int status = -1;  // the exit code; -1 when the command did not end normally
  std::string output;
};

// Runs a shell command, its standard output (and error, when asked) read into memory.
CommandResult Run(const std::string& command) {
  // Starts with status -1, which no exit code can equal, so a pipe that cannot be opened fails a
  // caller's comparison with 0.
  CommandResult result;
  // Only standard output reaches the pipe. A caller that wants the error text too adds 2>&1 to its
  // command.
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  // pclose waits for the command and returns a wait status, not the exit code: exit code 1 arrives
  // as 256 on Linux. It comes after reading to the end, since closing earlier could break the pipe
  // under a command still writing. A shell ended by a signal leaves status at -1.
  const int status = ::pclose(pipe);
  if (status != -1 && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

// Makes the text one shell word. Nothing is special inside single quotes except the quote itself,
// so that one closes the word, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Bytes that differ from stream to stream and from sector to sector, so that a sector in the
// wrong place or of the wrong stream shows.
std::string Pattern(std::size_t size, int seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    // The factor 131 alone repeats after 256 bytes, which would make all 512-byte sectors equal;
    // the shifted terms add 7 per 64-byte mini sector and 3 more per sector. With seed 1, byte 0
    // is 17, byte 64 is 216 (192 + 7 + 17) and byte 512 is 76 (56 + 3 + 17). A sector thus starts
    // 59 higher than the one before, modulo 256, and sectors repeat only after 256 of them, 128
    // KB.
    bytes[i] = static_cast<char>((i * 131 + (i >> 6) * 7 + (i >> 9) * 3 + seed * 17) & 0xFF);
  }
  return bytes;
}

// Reads the file with olefile at its strictest (every defect it knows raises), lists the
// streams as "name<TAB>size" lines, writes each stream's bytes to OUT/<line number>, and checks
// what olefile lets pass: the root's tree is sorted the compound file's way and a valid
// red-black tree holding every stream; the header's fixed fields; every sector of the file has
// one owner (a stream's or the mini stream's chain of the right length, the directory, the mini
// FAT, or the FAT and DIFAT sectors, marked as such in the FAT), every mini sector belongs to
// one small stream, and the entries past the end are free.
constexpr const char* kOlefileCheck = R"PY(
import os, sys, olefile
path, out = sys.argv[1], sys.argv[2]
ole = olefile.OleFileIO(path, raise_defects=olefile.DEFECT_POTENTIAL)
for i, entry in enumerate(ole.listdir(streams=True, storages=True)):
    data = ole.openstream(entry).read()
    if len(data) != ole.get_size(entry):
        sys.exit('read %d bytes of %s, its size is %d' % (len(data), entry, ole.get_size(entry)))
    with open(os.path.join(out, str(i)), 'wb') as f:
        f.write(data)
    sys.stdout.buffer.write(('/'.join(entry) + '\t' + str(ole.get_size(entry)) + '\n').encode())
def key(name):
    units = name.encode('utf-16-le')
    result = []
    for i in range(0, len(units), 2):
        unit = units[i] | units[i + 1] << 8
        upper = chr(unit).upper() if not 0xD800 <= unit <= 0xDFFF else chr(unit)
        result.append(ord(upper) if len(upper) == 1 and ord(upper) <= 0xFFFF else unit)
    return (len(result), tuple(result))
names, black_heights = [], set()
def walk(sid, parent_red, blacks):
    if sid == olefile.NOSTREAM:
        black_heights.add(blacks)
        return
    e = ole.direntries[sid]
    red = e.color == 0
    if red and parent_red:
        sys.exit('red entry %r below a red one' % e.name)
    walk(e.sid_left, red, blacks + (0 if red else 1))
    names.append(e.name)
    walk(e.sid_right, red, blacks + (0 if red else 1))
top = ole.root.sid_child
if top != olefile.NOSTREAM and ole.direntries[top].color == 0:
    sys.exit('the top of the tree is red')
walk(top, True, 0)
if len(black_heights) > 1:
    sys.exit('paths with different numbers of black entries: %s' % sorted(black_heights))
if [key(n) for n in names] != sorted(key(n) for n in names) or len(set(map(key, names))) != len(names):
    sys.exit('tree out of order: %s' % names)
if len(names) != len(ole.listdir()):
    sys.exit('the tree holds %d of %d streams' % (len(names), len(ole.listdir())))

import struct
END, FREE, FATSECT, DIFSECT = 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFD, 0xFFFFFFFC
raw = open(path, 'rb').read()
if len(raw) % 512:
    sys.exit('the file size %d is no multiple of 512' % len(raw))
n = len(raw) // 512 - 1
fixed = struct.unpack_from('<HHHHH', raw, 0x18)
if fixed != (0x3E, 3, 0xFFFE, 9, 6):
    sys.exit('header: minor, major, byte order, sector shifts are %r' % (fixed,))
ndir, nfat, dir1, _, cutoff, minifat1, nminifat, difat1, ndifat = struct.unpack_from('<9I', raw, 0x28)
if ndir != 0 or cutoff != 4096:
    sys.exit('header: %d directory sectors, cutoff %d' % (ndir, cutoff))
def entries(i):
    if i >= n:
        sys.exit('sector %d beyond the end (%d sectors)' % (i, n))
    return struct.unpack_from('<128I', raw, (i + 1) * 512)
difat = list(struct.unpack_from('<109I', raw, 0x4C))
difat_sectors = []
d = difat1
while d != END:
    if d in difat_sectors or len(difat_sectors) > n:
        sys.exit('the DIFAT chain loops')
    difat_sectors.append(d)
    difat += entries(d)[:127]
    d = entries(d)[127]
if len(difat_sectors) != ndifat or any(x != FREE for x in difat[nfat:]):
    sys.exit('DIFAT: %d sectors, header says %d; entries past the FAT not free' % (len(difat_sectors), ndifat))
fat_sectors = difat[:nfat]
fat = [x for i in fat_sectors for x in entries(i)]
owner = [None] * n
def claim(i, what):
    if i >= n:
        sys.exit('%s: sector %d beyond the end' % (what, i))
    if owner[i] is not None:
        sys.exit('sector %d belongs to %s and %s' % (i, owner[i], what))
    owner[i] = what
for i in fat_sectors:
    claim(i, 'the FAT')
    if fat[i] != FATSECT:
        sys.exit('FAT sector %d is marked %x' % (i, fat[i]))
for i in difat_sectors:
    claim(i, 'the DIFAT')
    if fat[i] != DIFSECT:
        sys.exit('DIFAT sector %d is marked %x' % (i, fat[i]))
def chain(table, start, what, take):
    result, i = [], start
    while i != END:
        take(i, what)
        result.append(i)
        i = table[i]
    return result
def sectors(size, unit):
    return (size + unit - 1) // unit
chain(fat, dir1, 'the directory', claim)
if len(chain(fat, minifat1, 'the mini FAT', claim)) != nminifat:
    sys.exit('the mini FAT chain is not %d sectors long' % nminifat)
if len(chain(fat, ole.root.isectStart, 'the mini stream', claim)) != sectors(ole.root.size, 512):
    sys.exit('the mini stream chain does not hold %d bytes' % ole.root.size)
streams = [e for e in ole.direntries if e is not None and e.entry_type == olefile.STGTY_STREAM]
for e in streams:
    if e.size >= 4096 and len(chain(fat, e.isectStart, e.name, claim)) != sectors(e.size, 512):
        sys.exit('the chain of %s does not hold %d bytes' % (e.name, e.size))
if None in owner:
    sys.exit('sector %d belongs to nothing' % owner.index(None))
if any(x != FREE for x in fat[n:]):
    sys.exit('FAT entries past the end of the file are not free')
minifat = [x for i in chain(fat, minifat1, '', lambda i, w: None) for x in entries(i)]
mini_owner = [None] * (ole.root.size // 64)
def claim_mini(i, what):
    if i >= len(mini_owner) or mini_owner[i] is not None:
        sys.exit('mini sector %d of %s is beyond the mini stream or taken' % (i, what))
    mini_owner[i] = what
for e in streams:
    if e.size < 4096 and len(chain(minifat, e.isectStart, e.name, claim_mini)) != sectors(e.size, 64):
        sys.exit('the mini chain of %s does not hold %d bytes' % (e.name, e.size))
if None in mini_owner or any(x != FREE for x in minifat[len(mini_owner):]):
    sys.exit('mini sectors that belong to nothing, or mini FAT entries past them not free')
)PY";

// The interpreter with olefile: the distribution's, which the python3-olefile package serves,
// or the first python3 on the path.
std::optional<std::string> PythonWithOlefile() {
  // An interpreter counts only when the import exits with 0. A missing program and a missing
  // module both give another status, so either moves the search to the next candidate.
  for (const std::string python : {"/usr/bin/python3", "python3"}) {
    if (Run(python + " -c 'import olefile' 2>/dev/null").status == 0) return python;
  }
  return std::nullopt;
}

// Judges by the exit status alone. The output is thrown away, and a shell that cannot find gsf
// returns a non-zero status.
bool HaveGsf() {
  return Run("gsf --version >/dev/null 2>&1").status == 0;
}

// A stream as it was handed to the writer, kept so that the readers' output can be compared byte
// for byte.
struct ExpectedStream {
  std::u16string name;
  std::string bytes;
};

// Checks the file through olefile and through libgsf's gsf tool: the same streams by name,
// each with exactly the bytes written.
void ExpectReadersSee(const std::string& file, const std::vector<ExpectedStream>& streams,
                      const TempDir& dir) {
  // Keyed by UTF-8 because the check script prints names in that encoding and the gsf output is
  // searched for them in it. Names must differ within one call, or the map would hold fewer
  // streams than the file.
  std::map<std::string, std::string> expected;
  for (const auto& s : streams) expected[Utf16ToUtf8(s.name)] = s.bytes;

  const auto python = PythonWithOlefile();
  // A failed ASSERT returns from this helper only, which is also why it returns void. A caller
  // that loops over cases goes on with its next one.
  ASSERT_TRUE(python.has_value()) << "python3 with olefile is missing" << kInstallHint;
  const std::string script = dir.File("check.py");
  WriteFileBytes(script, kOlefileCheck);
  const std::string out = dir.File("olefile-out");
  // The script names its output files by line number, so files left by an earlier call with the
  // same folder could be mistaken for this run's.
  std::filesystem::remove_all(out);
  std::filesystem::create_directory(out);
  // The script reports a defect through sys.exit with a text, which goes to standard error and
  // gives status 1. Merging the two outputs brings that text into the failure message below.
  const auto olefile = Run(*python + " " + ShellQuoted(script) + " " + ShellQuoted(file) + " " +
                           ShellQuoted(out) + " 2>&1");
  ASSERT_EQ(olefile.status, 0) << "olefile refused the file: " << olefile.output;
  std::map<std::string, std::string> seen;
  std::istringstream lines(olefile.output);
  std::string line;
  // The counter must stay in step with the script's enumerate: line i describes the stream whose
  // bytes are in the file named i.
  for (int i = 0; std::getline(lines, line); ++i) {
    const std::size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    const std::string name = line.substr(0, tab);
    const std::string bytes = ReadFileBytes(out + "/" + std::to_string(i));
    EXPECT_EQ(std::stoull(line.substr(tab + 1)), bytes.size()) << name;
    seen[name] = bytes;
  }
  // Catches streams that nobody wrote. The loop after it catches missing and altered ones, so
  // together they require the same set.
  EXPECT_EQ(seen.size(), expected.size());
  for (const auto& [name, bytes] : expected) {
    const auto it = seen.find(name);
    ASSERT_NE(it, seen.end()) << "olefile does not list " << name;
    // Compares inside EXPECT_TRUE so that a mismatch does not print both contents, which reach
    // about 15 MB in the largest case.
    EXPECT_TRUE(it->second == bytes) << "olefile reads other bytes in " << name;
  }

  ASSERT_TRUE(HaveGsf()) << "gsf (libgsf-bin) is missing" << kInstallHint;
  const auto list = Run("gsf list " + ShellQuoted(file) + " 2>&1");
  ASSERT_EQ(list.status, 0) << "gsf list refused the file: " << list.output;
  int listed = 0;
  std::istringstream list_lines(list.output);
  // "f  <size> <name>" for a stream; the root is "*root*" (shown as a file when it is empty).
  while (std::getline(list_lines, line)) {
    // Leaves the root out of the count, since the empty storage shows it as a file and would
    // otherwise count 1 stream instead of 0.
    if (!line.empty() && line[0] == 'f' && !line.ends_with(" *root*")) ++listed;
  }
  EXPECT_EQ(listed, static_cast<int>(expected.size())) << list.output;
  for (const auto& [name, bytes] : expected) {
    // The space before and the line break after make the whole name match: looking for "b" does
    // not succeed on the line of "ab".
    EXPECT_NE(list.output.find(" " + name + "\n"), std::string::npos)
        << "gsf does not list " << name << ":\n"
        << list.output;
    // Standard error is not merged here, unlike in the list command, because a warning would mix
    // with the stream's bytes and spoil the comparison.
    const auto cat = Run("gsf cat " + ShellQuoted(file) + " " + ShellQuoted(name));
    EXPECT_EQ(cat.status, 0) << "gsf cat " << name;
    EXPECT_TRUE(cat.output == bytes) << "gsf reads " << cat.output.size() << " other bytes in "
                                     << name << " of " << bytes.size();
  }
}

// Describes a stream by size alone; the test makes its bytes with Pattern when it writes them.
struct StreamContent {
  std::u16string name;
  std::size_t size;
};

// Each case is a layout a writer could get wrong; sizes are chosen at the edges where the mini
// stream, the FAT or the DIFAT change shape.
TEST(CompoundFileWriterTest, RealReadersReadBackEveryStream) {
  constexpr std::size_t kMB = 1024 * 1024;
  // A sector has 512 bytes and a FAT sector 128 entries, which must also cover the directory, the
  // FAT and the DIFAT. So 126 data sectors + 1 directory + 1 FAT fill 128 entries, and a 127th
  // needs a second FAT sector. The header lists 109 FAT sectors: 13842 + 1 + 109 = 13952 = 109 *
  // 128. A DIFAT sector lists 127 more, 236 in all: 29970 + 1 + 236 + 1 = 30208 = 236 * 128.
  // Changing a size by one sector loses the edge it tests.
  const struct Case {
    std::string name;
    // Streams below 4096 bytes go to 64-byte mini sectors. In the mixed case 4095 bytes take 64 of
    // them, 700 take 11 and 64 take 1, so the five small streams with data need 64 * 3 + 11 + 1 =
    // 204, more than the 128 entries of one mini FAT sector.
    std::vector<StreamContent> streams;
  } cases[] = {
      {"an empty storage", {}},
      {"one byte in the mini stream", {{u"Workbook", 1}}},
      {"4095 bytes, the largest stream in the mini stream", {{u"Workbook", 4095}}},
      {"4096 bytes, the smallest stream in regular sectors", {{u"Workbook", 4096}}},
      {"an empty stream beside a small one", {{u"Empty", 0}, {u"Small", 10}}},
      {"mini streams around regular ones: the mini stream's sectors apart, two mini FAT sectors, "
       "two directory sectors",
       {{u"a", 4095},
        {u"Workbook", 5000},
        {u"b", 700},
        {u"C", 4095},
        {u"dd", 4095},
        {u"Big", 70000},
        {u"e", 0},
        {u"Ff", 64}}},
      {"one FAT sector, full up to its own entry", {{u"Workbook", 126 * 512}}},
      {"the FAT's own entry makes it take a second sector", {{u"Workbook", 127 * 512}}},
      {"109 FAT sectors, all listed in the header", {{u"Workbook", 13842 * 512}}},
      {"a 110th FAT sector, listed in a DIFAT sector", {{u"Workbook", 13843 * 512}}},
      {"10 MB: one DIFAT sector", {{u"Workbook", 10 * kMB}}},
      {"236 FAT sectors: the DIFAT sector full", {{u"Workbook", 29970 * 512}}},
      {"a 237th FAT sector: a second DIFAT sector chained", {{u"Workbook", 29971 * 512}}},
      {"names of different lengths and case, sorted in the tree",
       {{u"Workbook", 20},
        {u"b", 1},
        {u"A", 2},
        {u"ab", 3},
        {u"AC", 4},
        {u"Zeta", 5},
        {u"\u00c4rger", 6},
        {u"abcde", 7},
        {u"\U0001F600x", 8},
        {u"\u0005SummaryInformation", 9},
        {u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcde", 10}}},
  };
  // A new file gets the mode the umask allows, as any program's.
  const test::ScopedUmask umask(027);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each case, so that the folder listing below shows only what this writer
    // left.
    TempDir dir;
    const std::string file = dir.File("book.xls");
    std::vector<ExpectedStream> expected;
    {
      TCompoundFileWriter writer(file);
      int seed = 0;
      for (const StreamContent& stream : c.streams) {
        // The seed rises before use, giving the streams of a case 1, 2, 3 and so on, so bytes
        // swapped between two streams show up.
        expected.push_back({stream.name, Pattern(stream.size, ++seed)});
        std::istringstream data(expected.back().bytes);
        writer.AddStream(stream.name, data, stream.size);
      }
      writer.Commit();
    }
    // Has to come before ExpectReadersSee, which puts its script and output folder into the same
    // directory. The writer is already destroyed here, so a temporary file that outlived it would
    // be listed.
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"book.xls"});
    // The umask 027 takes group write and all rights of others from 0666, which leaves 0640. A
    // temporary file's private mode carried over to the result would fail here.
    EXPECT_EQ(FileMode(file), 0640);
    ExpectReadersSee(file, expected, dir);
  }
}

// A stream buffer that gives some bytes and then fails as a broken source would.
class FailingBuffer : public std::streambuf {
 public:
  // The get area covers all of bytes_, so the good bytes are read without a virtual call for more;
  // underflow runs when they are used up.
  explicit FailingBuffer(std::size_t good) : bytes_(good, 'x') {
    setg(bytes_.data(), bytes_.data(), bytes_.data() + bytes_.size());
  }

 protected:
  // The stream's read functions catch this exception and set badbit instead of passing it on. The
  // writer therefore meets a broken stream, not the plain end of data that a short istringstream
  // gives.
  int_type underflow() override { throw std::runtime_error("device error"); }

 private:
  std::string bytes_;
};

// Whatever fails on the way, an existing file keeps its content and no temporary file stays.
TEST(CompoundFileWriterTest, AFailedWriteLeavesTheExistingFileAndNoTemporaryFile) {
  const struct Case {
    std::string name;
    // Runs the whole life of a writer and is expected to leave by an EFileError, whether from
    // AddStream or from Commit.
    std::function<void(const std::string& file)> write;
    std::string message;  // a part of the error's text
  } cases[] = {
      {"the data of a small stream end early",
       [](const std::string& file) {
         TCompoundFileWriter writer(file);
         // Holds 100 bytes where 1000 are announced. The size is below 4096, so this is the
         // small-stream path; the next case takes the large one.
         std::istringstream data(std::string(100, 'x'));
         writer.AddStream(u"Workbook", data, 1000);
         writer.Commit();
       },
       "the data of the stream 'Workbook' ended after 100 of 1000 bytes"},
      {"the source of a large stream fails mid-way",
       [](const std::string& file) {
         TCompoundFileWriter writer(file);
         FailingBuffer buffer(200000);
         std::istream data(&buffer);
         writer.AddStream(u"Workbook", data, 300000);
         writer.Commit();
       },
       "the data of the stream 'Workbook' could not be read"},
      {"the disk takes no more data while a stream is copied",
       [](const std::string& file) {
         TCompoundFileWriter writer(file);
         std::istringstream data(Pattern(100000, 1));
         // Declared after the writer and so destroyed before it: while the exception unwinds, the
         // limit is gone by the time the writer's destructor runs. The expected text is the
         // system's message for EFBIG.
         FileSizeLimit limit(50000);
         writer.AddStream(u"Workbook", data, 100000);
       },
       "File too large"},
      {"the disk takes no more data while the directory and the FAT are written",
       [](const std::string& file) {
         TCompoundFileWriter writer(file);
         std::istringstream data(Pattern(100000, 1));
         writer.AddStream(u"Workbook", data, 100000);
         // Set only after AddStream has taken the data, so the failure belongs to Commit. The
         // 512-byte header and the 100000 data bytes already exceed the limit, and whatever is
         // written behind them lies beyond it.
         FileSizeLimit limit(100000);
         writer.Commit();
       },
       "File too large"},
      {"a commit after a failed write",
       [](const std::string& file) {
         TCompoundFileWriter writer(file);
         std::istringstream data(Pattern(100000, 1));
         {
           // The inner block lifts the limit again before Commit. There is room to write by then,
           // so Commit can refuse only because the writer remembers the earlier failure.
           FileSizeLimit limit(50000);
           EXPECT_THROW(writer.AddStream(u"Workbook", data, 100000), EFileError);
         }
         writer.Commit();
       },
       "an earlier write to it failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string file = dir.File("book.xls");
    WriteFileBytes(file, "the previous workbook");
    // Stays empty when nothing is thrown, and an empty text contains neither the path nor the
    // message, so a write that wrongly succeeds fails the checks below.
    std::string error;
    try {
      // The writer lives inside the call, so its destructor has run before the folder is examined.
      // That is what makes the check for leftover files cover its cleanup.
      c.write(file);
    } catch (const EFileError& e) {
      error = e.Message();
    }
    EXPECT_NE(error.find(file), std::string::npos) << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_EQ(ReadFileBytes(file), "the previous workbook");
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"book.xls"});
  }
}

TEST(CompoundFileWriterTest, AFolderThatCannotTakeTheFileIsReported) {
  TempDir dir;
  const std::string missing = dir.File("missing/book.xls");
  try {
    // The constructor alone has to throw here, before any stream is added: with no folder there is
    // nowhere to write.
    TCompoundFileWriter writer(missing);
    FAIL() << "no error for a missing folder";
  } catch (const EFileError& e) {
    EXPECT_NE(e.Message().find(missing), std::string::npos) << e.Message();
    EXPECT_NE(e.Message().find("No such file or directory"), std::string::npos) << e.Message();
  }

  // A folder in the file's place: the rename fails, the folder and its content stay.
  const std::string folder = dir.File("book.xls");
  std::filesystem::create_directory(folder);
  // The file inside makes the folder non-empty, so the last check can tell a folder left alone
  // from one removed and made again.
  WriteFileBytes(folder + "/inside", "kept");
  try {
    TCompoundFileWriter writer(folder);
    // An empty storage is enough, because the obstacle is the target's name and not the data. The
    // test accepts the error from the constructor or from Commit.
    writer.Commit();
    FAIL() << "no error for a folder in the file's place";
  } catch (const EFileError& e) {
    EXPECT_NE(e.Message().find(folder), std::string::npos) << e.Message();
  }
  // The path itself remains as a folder, and a temporary file left beside it would add a second
  // entry.
  EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"book.xls"});
  EXPECT_EQ(ReadFileBytes(folder + "/inside"), "kept");
}

// A refused stream is not added, and the writer goes on: the file holds the accepted ones.
TEST(CompoundFileWriterTest, RefusedStreamsAreReportedAndLeftOut) {
  const struct Case {
    std::u16string name;
    // Size 0x80000000 is 2147483648, exactly 2 GB, while the source holds one byte. The refusal
    // must come from the announced size; reading first would report data that ended early.
    std::uint64_t size;
    std::string message;
  } cases[] = {
      {u"", 1, "a stream name must not be empty"},
      {u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef", 1, "at most 31 characters"},
      {u"a/b", 1, "must not hold"},
      {u"a\\b", 1, "must not hold"},
      {u"a:b", 1, "must not hold"},
      {u"a!b", 1, "must not hold"},
      {std::u16string(u"a\0b", 3), 1, "the stream 'a\\u0000b'"},
      {u"WORKBOOK", 1, "already holds a stream 'Workbook'"},
      {u"\u00e4rger", 1, "already holds a stream '\u00c4rger'"},
      {u"Huge", 0x80000000u, "a compound file is at most 2 GB"},
  };
  TempDir dir;
  const std::string file = dir.File("book.xls");
  // One writer serves all the refusals, so a refused stream that left something behind would
  // disturb the later cases or the final file.
  TCompoundFileWriter writer(file);
  // Added before the refused ones, so that the duplicate names have something to clash with. One
  // is above 4096 bytes and one below, which puts both regular and mini sectors in the file.
  const std::vector<ExpectedStream> accepted = {{u"Workbook", Pattern(5000, 1)},
                                                {u"\u00c4rger", Pattern(300, 2)}};
  for (const auto& s : accepted) {
    std::istringstream data(s.bytes);
    writer.AddStream(s.name, data, s.bytes.size());
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.name));
    // One byte matches the announced size of 1, so a name that is wrongly let through is written
    // without error and reaches the ADD_FAILURE.
    std::istringstream data("x");
    try {
      writer.AddStream(c.name, data, c.size);
      ADD_FAILURE() << "accepted";
    } catch (const EFileError& e) {
      EXPECT_NE(e.Message().find(c.message), std::string::npos) << e.Message();
      EXPECT_NE(e.Message().find(file), std::string::npos) << e.Message();
    }
  }
  writer.Commit();
  // Requires exactly the two accepted streams with their own bytes, and the script's ownership
  // check would also find sectors that a refused stream had taken.
  ExpectReadersSee(file, accepted, dir);
}

}  // namespace
}  // namespace dv
