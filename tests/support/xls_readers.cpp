/*
 * Reads spreadsheets, PDFs and compound files through independent programs, so that tests can
 * compare what others see in them. Each public reader builds a command line, lets RunProgram
 * capture its output under a time and size limit, and turns a missing program or a failed run into
 * an XlsReaderError. The output is then returned as bytes or parsed strictly: an unexpected line
 * throws instead of being skipped, except in LibreOffice's messages, where other lines are normal.
 * The Python helpers end their listings with an "E" line, which lets the parsers tell a complete
 * listing from one that was cut.
 */
#include "tests/support/xls_readers.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "tests/support/temp_dir.h"

extern char** environ;

namespace dv::test {
namespace {

namespace fs = std::filesystem;

// Counted from just after the start of the program until both of its output pipes are closed.
constexpr std::chrono::seconds kTimeLimit{120};
constexpr std::size_t kMaxOutput = 256u << 20;   // what a reader may print on standard output
// Bytes past this limit are still read and then dropped, so a program with many messages does not
// block on a full pipe.
constexpr std::size_t kMaxMessages = 64u << 10;  // what is kept of its standard error

const char* const kPython = "/usr/bin/python3";
const char* const kInstallHint = ": run scripts/install-deps.sh";

// What became of one run. When not_found is set nothing ran, and the other fields keep their
// defaults.
struct ProgramRun {
  bool not_found = false;  // the program is not installed
  bool timed_out = false;
  bool too_much_output = false;
  int exit_code = -1;  // -1 when it ended by a signal
  int signal = 0;
  std::string out;
  std::string err;
};

// An end that was never opened is -1 and is skipped, so this also works when only the first of two
// pipes could be made.
void ClosePipe(int fds[2]) {
  for (int i = 0; i < 2; ++i)
    if (fds[i] >= 0) ::close(fds[i]);
}

// Runs a program in its own process group with standard input from /dev/null; `env` entries
// (NAME=value) replace or add to this process's environment. Past the time limit, or when it
// prints more than kMaxOutput, the whole group is killed.
ProgramRun RunProgram(const std::vector<std::string>& args,
                      const std::vector<std::string>& env = {}) {
  ProgramRun run;
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    // The name keeps its '=', so that "HOME=" replaces HOME but leaves a variable such as HOMEPAGE
    // alone.
    const auto name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const auto& own : env)
      if (own.compare(0, name.size(), name) == 0) replaced = true;
    if (!replaced) env_strings.emplace_back(entry);
  }
  env_strings.insert(env_strings.end(), env.begin(), env.end());
  // The pointers refer to the characters inside env_strings, which must not change from here until
  // the program is started. The list ends with a null pointer, as exec requires; argv below is
  // built in the same way.
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> arg_strings(args);
  std::vector<char*> argv;
  for (auto& a : arg_strings) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
  // With O_CLOEXEC the program does not inherit these descriptors themselves, only the copies that
  // dup2 makes as 1 and 2. A stray copy of a write end would keep the pipe open and delay the end
  // of file that the read loop waits for.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    ClosePipe(out_pipe);
    ClosePipe(err_pipe);
    throw XlsReaderError("cannot create a pipe: " + std::string(std::strerror(errno)));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // Group 0 means a new group whose number is the program's own pid. That is why kill(-pid) below
  // reaches the program and the children that stay in its group.
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t no_signals, default_signals;
  // Blocked and ignored signals are inherited through exec. The program therefore starts with
  // nothing blocked and with the default SIGPIPE, whatever this process has set for itself.
  sigemptyset(&no_signals);
  posix_spawnattr_setsigmask(&attr, &no_signals);
  sigemptyset(&default_signals);
  sigaddset(&default_signals, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &default_signals);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // posix_spawnp returns the error number itself, so rc is tested and described here, not errno.
  // The write ends are closed by now in either case: while this process held them, the reads below
  // would never see an end of file.
  if (rc != 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    if (rc == ENOENT) {
      run.not_found = true;
      return run;
    }
    throw XlsReaderError("cannot start " + args[0] + ": " + std::strerror(rc));
  }

  // The steady clock does not jump when the system time is changed.
  const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open_pipes = 2;
  char buffer[65536];
  // Both pipes are drained together. Reading one to its end first could deadlock with a program
  // that is blocked writing to the other.
  while (open_pipes > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The remainder is cut to whole milliseconds, so less than one millisecond left counts as
    // timed out. It also keeps a negative value, which means no limit, away from poll.
    if (left.count() <= 0) {
      run.timed_out = true;
      break;
    }
    const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, including a hang-up without data, because read is what reports
      // the end of file.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ::close(fds[i].fd);
        // poll ignores negative descriptors, and the clean-up after the loop skips them, so the
        // pipe is not closed a second time.
        fds[i].fd = -1;
        --open_pipes;
        continue;
      }
      std::string& sink = *sinks[i];
      if (i == 1) {  // messages: the first ones are kept
        // The inner min keeps the subtraction from going below zero. With 65000 bytes held and
        // 1000 read, 65536 - 65000 = 536 bytes are added and the rest is dropped.
        sink.append(buffer,
                    std::min<std::size_t>(static_cast<std::size_t>(n),
                                          kMaxMessages - std::min(kMaxMessages, sink.size())));
      } else if (sink.size() + static_cast<std::size_t>(n) > kMaxOutput) {
        // The chunk that would cross the limit is not stored, so run.out never grows beyond
        // kMaxOutput.
        run.too_much_output = true;
      } else {
        sink.append(buffer, static_cast<std::size_t>(n));
      }
    }
    if (run.too_much_output) break;
  }
  if (run.timed_out || run.too_much_output) ::kill(-pid, SIGKILL);  // its group, not yet reaped
  // The read ends are closed before the wait, so a program still writing gets an error or SIGPIPE
  // and cannot block on a full pipe while it is being waited for.
  for (auto& f : fds)
    if (f.fd >= 0) ::close(f.fd);
  int status = 0;
  // The wait is repeated when a signal interrupts it. It also reaps the program, so no zombie is
  // left behind.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return run;
}

// Puts the outcome of a run into words for an error message. The two limits are tested first
// because a run killed for them normally shows a signal as well, and the limit is the real cause.
std::string Describe(const ProgramRun& run) {
  std::string text;
  if (run.timed_out)
    text = "did not finish within " + std::to_string(kTimeLimit.count()) + " s (killed)";
  else if (run.too_much_output)
    text = "printed more than " + std::to_string(kMaxOutput >> 20) + " MiB (killed)";
  else if (run.signal != 0)
    text = "ended by signal " + std::to_string(run.signal);
  else
    text = "exit status " + std::to_string(run.exit_code);
  if (!run.err.empty()) text += "; standard error:\n" + run.err;
  if (!run.out.empty()) text += "\nstandard output (start):\n" + run.out.substr(0, 4096);
  return text;
}

std::string NotInstalled(const std::string& program, const std::string& package) {
  return program + " is not installed (Debian package " + package + ")" + kInstallHint;
}

// The Python helpers beside this file, run with the system interpreter in isolated mode (no
// PYTHONPATH, no user site packages).
ProgramRun RunPythonHelper(const std::string& script, const std::vector<std::string>& args,
                           const std::string& module, const std::string& package) {
  std::vector<std::string> argv = {kPython, "-I", std::string(DV_TEST_SUPPORT_DIR) + "/" + script};
  argv.insert(argv.end(), args.begin(), args.end());
  ProgramRun run = RunProgram(argv);
  if (run.not_found) throw XlsReaderError(NotInstalled(kPython, "python3"));
  // Exit status 3 is taken to mean that the Python module could not be found. Other failures are
  // left for the caller to judge.
  if (run.exit_code == 3)
    throw XlsReaderError(module + " is not installed for " + kPython + " (Debian package " +
                         package + ")" + kInstallHint);
  return run;
}

// Undoes the escapes of the helpers' listings, where a tab separates fields and a newline ends a
// line, so both must be escaped inside a text. A backslash followed by t becomes a tab, and \x41
// becomes "A". Unknown or incomplete escapes throw.
std::string Unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (i + 1 >= text.size()) throw XlsReaderError("dump: a lone backslash ends a field");
    const char c = text[++i];
    if (c == '\\')
      out += '\\';
    else if (c == 't')
      out += '\t';
    else if (c == 'n')
      out += '\n';
    else if (c == 'r')
      out += '\r';
    else if (c == 'x' && i + 2 < text.size()) {
      unsigned value = 0;
      // Both hex digits must be consumed. In \x4g from_chars stops after the 4 without an error,
      // and only the comparison of the end pointer rejects it.
      const auto [end, ec] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
      if (ec != std::errc() || end != text.data() + i + 3)
        throw XlsReaderError("dump: a bad \\x escape");
      out += static_cast<char>(value);
      // Steps over the two digits; the loop's own increment steps over the x.
      i += 2;
    } else {
      throw XlsReaderError("dump: an unknown escape \\" + std::string(1, c));
    }
  }
  return out;
}

// Splits at every tab and keeps empty fields, so "a", two tabs and "b" give three fields, and an
// empty line gives one empty field. The result is never empty, which lets callers look at the
// first field at once. The views point into the caller's text.
std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (true) {
    const auto tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

// The whole field must be a decimal number. An empty field, a leading space or plus sign, trailing
// characters and a value too large for long long all throw.
long long Number(std::string_view field) {
  long long value = 0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (ec != std::errc() || end != field.data() + field.size())
    throw XlsReaderError("dump: not a number: " + std::string(field));
  return value;
}

int Int(std::string_view field) {
  return static_cast<int>(Number(field));
}

XlrdCellType CellType(std::string_view name) {
  static const std::pair<std::string_view, XlrdCellType> kTypes[] = {
      {"text", XlrdCellType::Text},   {"number", XlrdCellType::Number},
      {"date", XlrdCellType::Date},   {"boolean", XlrdCellType::Boolean},
      {"blank", XlrdCellType::Blank}, {"error", XlrdCellType::Error}};
  for (const auto& [text, type] : kTypes)
    if (text == name) return type;
  throw XlsReaderError("dump: an unknown cell type " + std::string(name));
}

// Builds a book from the helper's listing, one line at a time. The first field is a letter that
// names the kind of line, and the number of fields is checked before any of them is used. Lines
// about cells, columns, notes and merged ranges carry no sheet number: they belong to the latest
// "S" line, so the order of the lines matters.
XlrdBook ParseXlrdDump(std::string_view dump) {
  XlrdBook book;
  bool ended = false;
  std::size_t start = 0;
  while (start < dump.size()) {
    auto end = dump.find('\n', start);
    if (end == std::string_view::npos) end = dump.size();
    const auto line = dump.substr(start, end - start);
    // After a final newline start equals the size and the loop stops, so no empty last line is
    // parsed.
    start = end + 1;
    if (ended) throw XlsReaderError("dump: lines after the end");
    const auto f = SplitFields(line);
    // The count includes the letter itself, so an "M" line with its four numbers has five fields.
    const auto expect = [&](std::size_t count) {
      if (f.size() != count)
        throw XlsReaderError("dump: a line with " + std::to_string(f.size()) +
                             " fields: " + std::string(line.substr(0, 200)));
    };
    const auto sheet = [&]() -> XlrdSheet& {
      if (book.sheets.empty()) throw XlsReaderError("dump: a sheet line before any sheet");
      return book.sheets.back();
    };
    if (f[0] == "B") {
      expect(4);
      book.datemode = Int(f[1]);
      book.biff_version = Int(f[2]);
    } else if (f[0] == "W") {
      expect(2);
      book.warnings.push_back(Unescape(f[1]));
    } else if (f[0] == "P") {
      expect(5);
      book.palette[Int(f[1])] = {Int(f[2]), Int(f[3]), Int(f[4])};
    } else if (f[0] == "X") {
      expect(25);
      // Each record must carry the index it is about to get in the vector, because FormatOf later
      // uses a cell's XF index directly as a position.
      if (Int(f[1]) != static_cast<int>(book.cell_formats.size()))
        throw XlsReaderError("dump: XF records out of order");
      XlrdCellFormat x;
      x.number_format = Unescape(f[2]);
      x.font = {Unescape(f[3]), Int(f[4]), Int(f[5]) != 0, Int(f[6]),
                Int(f[7]) != 0, Int(f[8]), Int(f[9]) != 0, Int(f[10])};
      x.fill_pattern = Int(f[11]);
      x.pattern_colour = Int(f[12]);
      x.background_colour = Int(f[13]);
      x.borders = {Int(f[14]), Int(f[15]), Int(f[16]), Int(f[17]),
                   Int(f[18]), Int(f[19]), Int(f[20]), Int(f[21])};
      x.horizontal_alignment = Int(f[22]);
      x.vertical_alignment = Int(f[23]);
      x.wrapped = Int(f[24]) != 0;
      book.cell_formats.push_back(std::move(x));
    } else if (f[0] == "S") {
      expect(5);
      XlrdSheet s;
      s.name = Unescape(f[2]);
      s.nrows = Int(f[3]);
      s.ncols = Int(f[4]);
      book.sheets.push_back(std::move(s));
    } else if (f[0] == "K") {
      expect(4);
      sheet().columns[Int(f[1])] = {Int(f[2]), Int(f[3]) != 0};
    } else if (f[0] == "M") {
      expect(5);
      sheet().merged_ranges.push_back({Int(f[1]), Int(f[2]), Int(f[3]), Int(f[4])});
    } else if (f[0] == "N") {
      expect(5);
      sheet().notes[{Int(f[1]), Int(f[2])}] = {Unescape(f[3]), Unescape(f[4])};
    } else if (f[0] == "C") {
      expect(6);
      // The text is the last field of the line but is stored before the number in field 4. A
      // second line for the same row and column would replace the first.
      sheet().cells[{Int(f[1]), Int(f[2])}] = {CellType(f[3]), Unescape(f[5]), Int(f[4])};
    } else if (f[0] == "T") {
      expect(1);
      sheet().cells_cut = true;
    } else if (f[0] == "E") {
      expect(1);
      ended = true;
    } else {
      throw XlsReaderError("dump: an unknown line: " + std::string(line.substr(0, 200)));
    }
  }
  // Without the end line the helper stopped early, and a partly filled book could pass for a
  // smaller one.
  if (!ended) throw XlsReaderError("dump: cut off before its end");
  return book;
}

// The file:// URL of a local path, with everything but unreserved characters and '/' escaped.
std::string FileUrl(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  // The characters are taken as unsigned because isalnum must not get a negative value and the
  // shift below needs 0 to 15. A space becomes %20, and a two-byte UTF-8 letter becomes two
  // escapes, one for each byte.
  for (const unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

// The CSV filter: UTF-8 (76), comma (44), double quotes (34), cells as shown; the last token
// picks the sheet (1 the first, -1 every one, each to <name>-<sheet>.csv).
std::string CsvFilter(int sheet) {
  return "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false," +
         std::to_string(sheet);
}

// An absolute, normalised path without a trailing separator.
std::string AbsolutePath(const std::string& path) {
  fs::path p = fs::absolute(path).lexically_normal();
  // "/tmp/out/" has an empty file name and becomes "/tmp/out", so that adding "/" and a name later
  // gives exactly one separator. WrittenSheets relies on this when it compares paths as text.
  if (!p.has_filename() && p.has_parent_path()) p = p.parent_path();
  return p.string();
}

// One finished LibreOffice run together with the normalised paths it was given, which the later
// steps need to work out the names of the output files.
struct Conversion {
  std::string input;  // absolute
  std::string out_dir;
  ProgramRun run;
};

// Runs soffice --convert-to with a private profile and HOME.
Conversion RunLibreOffice(const std::string& file, const std::string& target,
                          const std::string& out_dir) {
  Conversion c;
  c.input = AbsolutePath(file);
  c.out_dir = AbsolutePath(out_dir);
  if (!fs::is_regular_file(c.input))
    throw XlsReaderError("LibreOffice: no file " + c.input + " to convert");
  fs::create_directories(c.out_dir);
  // The folder lasts until this function returns, which is after the program has ended, and the
  // profile goes with it. LibreOffice allows one running instance for a profile, so a profile of
  // its own keeps the run apart from others on the machine.
  const TempDir home;
  std::vector<std::string> args = {"soffice", "--headless", "--norestore", "--nologo",
                                   "-env:UserInstallation=" + FileUrl(home.File("profile"))};
  const auto extension = fs::path(c.input).extension();
  // The import filter is chosen by the extension, compared with case. For other extensions
  // LibreOffice detects the type itself.
  if (extension == ".xls") args.push_back("--infilter=MS Excel 97");
  if (extension == ".csv") args.push_back("--infilter=Text - txt - csv (StarCalc):44,34,76,1");
  args.insert(args.end(), {"--convert-to", target, "--outdir", c.out_dir, c.input});
  // The C locale keeps messages in untranslated English, which WrittenSheets needs to find its
  // lines, while UTF-8 keeps sheet names with other letters intact. The exit status is not judged
  // here but left to the callers.
  c.run = RunProgram(args, {"HOME=" + home.Path(), "LC_ALL=C.UTF-8"});
  if (c.run.not_found)
    throw XlsReaderError(NotInstalled("soffice (LibreOffice)", "libreoffice-calc-nogui"));
  return c;
}

// Being noreturn, it lets callers use it as a final statement of a branch without returning a
// value after it.
[[noreturn]] void ConversionFailed(const Conversion& c, const std::string& target,
                                   const std::string& what) {
  throw XlsReaderError("LibreOffice could not convert " + c.input + " to " + target + ": " + what +
                       "; " + Describe(c.run));
}

// The files a CSV conversion wrote, from its "Writing sheet <sheet> -> <path>" lines.
std::vector<CsvSheetFile> WrittenSheets(const Conversion& c, const std::string& target) {
  const std::string stem = fs::path(c.input).stem().string();
  const std::string_view prefix = "Writing sheet ", arrow = " -> ";
  std::vector<CsvSheetFile> files;
  std::size_t start = 0;
  while (start < c.run.out.size()) {
    auto end = c.run.out.find('\n', start);
    if (end == std::string::npos) end = c.run.out.size();
    const std::string_view line(c.run.out.data() + start, end - start);
    start = end + 1;
    // Other messages of the program are expected between the wanted lines and are passed over.
    if (line.substr(0, prefix.size()) != prefix) continue;
    const auto rest = line.substr(prefix.size());
    // The sheet name may itself hold the arrow: the split is the one whose path matches it.
    for (auto at = rest.find(arrow); at != std::string_view::npos; at = rest.find(arrow, at + 1)) {
      // For book.xls, a sheet named "a -> b" is reported as "a -> b -> /out/book-a -> b.csv".
      // Splitting at the first arrow would need the path /out/book-a.csv, which does not match the
      // rest; the second arrow gives sheet "a -> b" and its exact path.
      const std::string sheet(rest.substr(0, at));
      const std::string path = c.out_dir + "/" + stem + "-" + sheet + ".csv";
      if (rest.substr(at + arrow.size()) == path) {
        files.push_back({sheet, path});
        break;
      }
    }
  }
  if (files.empty()) ConversionFailed(c, target, "it named no sheet it wrote");
  // Being named in the output is not enough: each file must also exist.
  for (const auto& f : files)
    if (!fs::is_regular_file(f.path)) ConversionFailed(c, target, "no file " + f.path);
  return files;
}

}  // namespace

// Returns null for a position the dump had no cell line for. The pointer refers into the sheet's
// map and is valid only while that cell stays there.
const XlrdCell* XlrdSheet::Cell(int row, int col) const {
  const auto it = cells.find({row, col});
  return it == cells.end() ? nullptr : &it->second;
}

// Compares names exactly, with case, and returns the first match or null. The pointer refers into
// the sheets of this book, so adding sheets or destroying the book ends its use.
const XlrdSheet* XlrdBook::Sheet(std::string_view name) const {
  for (const auto& s : sheets)
    if (s.name == name) return &s;
  return nullptr;
}

const XlrdCellFormat& XlrdBook::FormatOf(const XlrdCell& cell) const {
  // The negative case is tested before the cast, which would otherwise turn -1 into a huge
  // unsigned number and give a confusing message.
  if (cell.xf_index < 0 || static_cast<std::size_t>(cell.xf_index) >= cell_formats.size())
    throw XlsReaderError("XF index " + std::to_string(cell.xf_index) + " outside the " +
                         std::to_string(cell_formats.size()) + " XF records");
  return cell_formats[static_cast<std::size_t>(cell.xf_index)];
}

XlrdBook XlrdDump(const std::string& path, std::size_t max_cells_per_sheet) {
  const auto run = RunPythonHelper("xlrd_dump.py", {path, std::to_string(max_cells_per_sheet)},
                                   "xlrd", "python3-xlrd");
  // The flags are tested beside the exit status because a program may already have exited with 0
  // while its remaining output was still being read. The same test follows the other runs below.
  if (run.exit_code != 0 || run.timed_out || run.too_much_output)
    throw XlsReaderError("xlrd could not read " + path + ": " + Describe(run));
  return ParseXlrdDump(run.out);
}

std::string LibreOfficeConvert(const std::string& file, const std::string& format,
                               const std::string& out_dir) {
  if (format == "csv") {
    // CSV takes its own way because the file name contains the sheet name, which is known only
    // from the program's messages. The filter asks for the first sheet alone, so more than one
    // file is an error.
    const auto c = RunLibreOffice(file, CsvFilter(1), out_dir);
    const auto files = WrittenSheets(c, format);
    if (files.size() != 1) ConversionFailed(c, format, "it wrote more than one sheet");
    return files.front().path;
  }
  // A format may name an export filter after a colon: "pdf:calc_pdf_Export" gives the extension
  // "pdf". Without a colon find returns npos and the whole text is the extension.
  const std::string extension = format.substr(0, format.find(':'));
  const std::string expected =
      AbsolutePath(out_dir) + "/" + fs::path(file).stem().string() + "." + extension;
  // This must come before the removal below, which would otherwise delete the input, for example
  // when an .xls file is converted to xls in its own folder.
  if (expected == AbsolutePath(file))
    throw XlsReaderError("LibreOffice: converting " + file + " to " + format +
                         " would write over it");
  std::error_code ec;
  // A file that does not exist is no error here, and a file left from an earlier run cannot be
  // mistaken for the new result.
  fs::remove(expected, ec);  // what is there after the run is what it wrote
  const auto c = RunLibreOffice(file, format, out_dir);
  if (c.run.exit_code != 0 || c.run.timed_out || !fs::is_regular_file(expected))
    ConversionFailed(c, format, "no file " + expected);
  return expected;
}

std::vector<CsvSheetFile> LibreOfficeCsvAllSheets(const std::string& file,
                                                  const std::string& out_dir) {
  return WrittenSheets(RunLibreOffice(file, CsvFilter(-1), out_dir), "csv (every sheet)");
}

std::string PdfText(const std::string& pdf) {
  // The final "-" sends the text to standard output, so no temporary file is needed, but
  // kMaxOutput applies to it.
  const auto run = RunProgram({"pdftotext", "-layout", "-enc", "UTF-8", pdf, "-"});
  if (run.not_found) throw XlsReaderError(NotInstalled("pdftotext", "poppler-utils"));
  if (run.exit_code != 0 || run.timed_out || run.too_much_output)
    throw XlsReaderError("pdftotext could not read " + pdf + ": " + Describe(run));
  return run.out;
}

std::string OdsContentXml(const std::string& ods) {
  // An ODS file is a zip archive. The script writes through sys.stdout.buffer, so the bytes of
  // content.xml arrive without being decoded and encoded again.
  const auto run =
      RunProgram({kPython, "-I", "-c",
                  "import sys, zipfile\n"
                  "sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read('content.xml'))\n",
                  ods});
  if (run.not_found) throw XlsReaderError(NotInstalled(kPython, "python3"));
  if (run.exit_code != 0 || run.timed_out || run.too_much_output)
    throw XlsReaderError("cannot read content.xml of " + ods + ": " + Describe(run));
  return run.out;
}

std::vector<PdfImage> PdfImages(const std::string& pdf) {
  const auto run = RunProgram({"pdfimages", "-list", pdf});
  if (run.not_found) throw XlsReaderError(NotInstalled("pdfimages", "poppler-utils"));
  if (run.exit_code != 0 || run.timed_out || run.too_much_output)
    throw XlsReaderError("pdfimages could not read " + pdf + ": " + Describe(run));
  // Two heading lines, then: page num type width height color comp bpc enc ...
  std::vector<PdfImage> images;
  std::size_t start = 0;
  // The line number is advanced in the loop header, so that it also counts the lines passed over
  // by continue.
  for (int line_number = 0; start < run.out.size(); ++line_number) {
    auto end = run.out.find('\n', start);
    if (end == std::string::npos) end = run.out.size();
    const std::string line = run.out.substr(start, end - start);
    start = end + 1;
    if (line_number < 2 || line.empty()) continue;
    std::vector<std::string> words;
    for (std::size_t at = 0; at < line.size();) {
      const auto word = line.find_first_not_of(' ', at);
      if (word == std::string::npos) break;
      // The last word has no space after it, so find returns npos and min turns that into the end
      // of the line.
      const auto space = std::min(line.find(' ', word), line.size());
      words.push_back(line.substr(word, space - word));
      at = space;
    }
    if (words.size() < 5) throw XlsReaderError("pdfimages -list: a bad line " + line);
    // The second word, the image number, is left out. A line starting "1 0 image 640 480" gives
    // page 1, type "image", width 640 and height 480.
    images.push_back({Int(words[0]), words[2], Int(words[3]), Int(words[4])});
  }
  return images;
}

int PdfRaster::Count(std::uint8_t red, std::uint8_t green, std::uint8_t blue) const {
  int count = 0;
  // Only whole pixels of three bytes are looked at, and an empty raster gives 0.
  for (std::size_t at = 0; at + 3 <= rgb.size(); at += 3) {
    // A plain char may be signed: without the casts a byte of 255 would read as -1 and never equal
    // the colour asked for.
    if (static_cast<std::uint8_t>(rgb[at]) == red &&
        static_cast<std::uint8_t>(rgb[at + 1]) == green &&
        static_cast<std::uint8_t>(rgb[at + 2]) == blue)
      ++count;
  }
  return count;
}

PdfRaster PdfFirstPage(const std::string& pdf, int dpi) {
  // Smoothing is off for text and for lines, so edges are not blended into in-between colours and
  // PdfRaster::Count can look for exact ones.
  const auto run = RunProgram({"pdftoppm", "-f", "1", "-l", "1", "-r", std::to_string(dpi), "-aa",
                               "no", "-aaVector", "no", pdf});
  if (run.not_found) throw XlsReaderError(NotInstalled("pdftoppm", "poppler-utils"));
  if (run.exit_code != 0 || run.timed_out || run.too_much_output)
    throw XlsReaderError("pdftoppm could not draw " + pdf + ": " + Describe(run));
  // P6, width, height, 255, one whitespace, the pixels.
  PdfRaster raster;
  std::istringstream head(run.out);
  std::string magic;
  int max_value = 0;
  head >> magic >> raster.width >> raster.height >> max_value;
  // After reading the last number the stream stands on the single whitespace that ends the header,
  // and the pixels start one byte later. For "P6", "100 50" and "255" on three lines tellg gives
  // 13, so the pixels start at 14 and take 100 * 50 * 3 = 15000 bytes.
  const auto start = static_cast<std::size_t>(head.tellg()) + 1;
  const std::size_t size = static_cast<std::size_t>(raster.width) * raster.height * 3;
  // A failed header makes tellg return -1, so start and size mean nothing until this check has
  // passed. More bytes than needed are accepted, fewer are not.
  if (magic != "P6" || max_value != 255 || !head || start + size > run.out.size())
    throw XlsReaderError("pdftoppm wrote no picture this reader knows for " + pdf);
  raster.rgb = run.out.substr(start, size);
  return raster;
}

// Lists the streams that the olefile module finds, in the order the helper prints them. Each line
// holds the size, a tab and the escaped name, and the "E" line must come last.
std::vector<CompoundStream> OleList(const std::string& path) {
  const auto run = RunPythonHelper("ole_dump.py", {"list", path}, "olefile", "python3-olefile");
  if (run.exit_code != 0 || run.timed_out || run.too_much_output)
    throw XlsReaderError("olefile could not read " + path + ": " + Describe(run));
  std::vector<CompoundStream> streams;
  bool ended = false;
  std::size_t start = 0;
  while (start < run.out.size()) {
    auto end = run.out.find('\n', start);
    if (end == std::string::npos) end = run.out.size();
    const std::string_view line(run.out.data() + start, end - start);
    start = end + 1;
    if (line == "E") {
      ended = true;
      continue;
    }
    const auto f = SplitFields(line);
    // Once the end line was seen, any further line is an error, except another "E".
    if (ended || f.size() != 2)
      throw XlsReaderError("olefile list: a bad line " + std::string(line));
    streams.push_back({Unescape(f[1]), static_cast<std::uint64_t>(Number(f[0]))});
  }
  if (!ended) throw XlsReaderError("olefile list: cut off before its end");
  return streams;
}

std::string OleStream(const std::string& path, const std::string& name) {
  auto run = RunPythonHelper("ole_dump.py", {"cat", path, name}, "olefile", "python3-olefile");
  if (run.exit_code != 0 || run.timed_out || run.too_much_output)
    throw XlsReaderError("olefile could not read stream " + name + " of " + path + ": " +
                         Describe(run));
  // The member of a local is not moved by a plain return, so std::move saves copying a stream that
  // may be large. This is also why run is not const here.
  return std::move(run.out);
}

std::vector<CompoundStream> GsfList(const std::string& path) {
  const auto run = RunProgram({"gsf", "list", path});
  if (run.not_found) throw XlsReaderError(NotInstalled("gsf", "libgsf-bin"));
  if (run.exit_code != 0 || run.timed_out || run.too_much_output)
    throw XlsReaderError("gsf could not list " + path + ": " + Describe(run));
  // "<path>:" then a line an entry: its kind (d or f), its size right-aligned, a space, its name.
  std::vector<CompoundStream> streams;
  bool root_storage = false;
  // Skips the first line, which only repeats the path. Output without a newline leaves nothing to
  // parse and ends in the error about the missing root.
  std::size_t start = run.out.find('\n');
  start = start == std::string::npos ? run.out.size() : start + 1;
  while (start < run.out.size()) {
    auto end = run.out.find('\n', start);
    if (end == std::string::npos) end = run.out.size();
    const std::string_view line(run.out.data() + start, end - start);
    start = end + 1;
    // Skips the padding before the right-aligned size. In "f    512 Workbook" digits stands at the
    // 5 and space after the 2; npos is passed on when there is no size, so the line is refused
    // below.
    const auto digits = line.find_first_not_of(' ', 1);
    const auto space = digits == std::string_view::npos ? digits : line.find(' ', digits);
    if (line.size() < 2 || (line[0] != 'd' && line[0] != 'f') || line[1] != ' ' ||
        space == std::string_view::npos)
      throw XlsReaderError("gsf list: a bad line " + std::string(line));
    // Everything after that one space is the name, which may itself contain spaces.
    const std::string name(line.substr(space + 1));
    if (line[0] == 'd') {
      // Directories are not returned, but the root entry has to be there: a listing without it is
      // refused at the end, even when it names files.
      if (name == "*root*") root_storage = true;
      continue;
    }
    streams.push_back(
        {name, static_cast<std::uint64_t>(Number(line.substr(digits, space - digits)))});
  }
  if (!root_storage) throw XlsReaderError("gsf does not read " + path + " as a compound file");
  return streams;
}

// Returns the bytes of one stream as gsf prints them, without any parsing.
std::string GsfCat(const std::string& path, const std::string& name) {
  auto run = RunProgram({"gsf", "cat", path, name});
  if (run.not_found) throw XlsReaderError(NotInstalled("gsf", "libgsf-bin"));
  if (run.exit_code != 0 || run.timed_out || run.too_much_output)
    throw XlsReaderError("gsf could not read stream " + name + " of " + path + ": " +
                         Describe(run));
  return std::move(run.out);
}

}  // namespace dv::test
