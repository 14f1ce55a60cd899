#include "console/command_line.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <istream>
#include <limits>
#include <ostream>

#include "baseapp/file_version.h"
#include "baseapp/lang_strings.h"
#include "baseapp/language_source.h"
#include "baseapp/ssh_forwarding.h"
#include "compare/options/compare_factory.h"
#include "compare/engine/data_compare.h"
#include "compare/options/job_options.h"
#include "compare/script/script_execution.h"
#include "console/console_log.h"
#include "console/console_options.h"
#include "console/termination_killer.h"
#include "console/termination_note.h"
#include "dataaccess/client/http_tunnel.h"
#include "metadata/model/database_reconnect.h"
#include "metadata/mysql/my_database.h"
#include "metadata/product/product_constants.h"
#include "metadata/product/tunnel_options.h"
#include "platform/mem_ini_file.h"
#include "platform/output_file.h"
#include "platform/reg_store.h"
#include "platform/string_list.h"
#include "platform/temp_file_registry.h"
#include "platform/text_conv.h"

namespace dv {

namespace {

constexpr char kHeaderFormat[] = "--- Log of execution of %s ---";
constexpr char kMask[] = "********";
// Passwords this short are not masked: masking would garble every message they occur in.
constexpr std::size_t kShortestMaskedSecret = 3;

std::string Lang(const std::string& ident, const std::string& default_value) {
  std::string text;
  GetLangString(ident, default_value, text);
  return text;
}

std::string ErrorPrefix() {
  return Lang("sError", "ERROR:");
}

// The date and the time of day in the user's formats, as the log lines carry them.
std::string NowText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char date[64] = "";
  char time[64] = "";
  std::strftime(date, sizeof date, "%x", &local);
  std::strftime(time, sizeof time, "%X", &local);
  return std::string(date) + " - " + time;
}

// Empty when the template is a regular file that can be looked at; else what is wrong, with the
// system's reason (a link loop is not "not found").
std::string TemplateFileProblem(const std::string& file_name) {
  struct stat info {};
  if (file_name.empty() || ::stat(file_name.c_str(), &info) != 0) {
    if (file_name.empty() || errno == ENOENT || errno == ENOTDIR)
      return FormatLangString("sFileNotFound", "File '%s' is not found", {file_name});
    return "Cannot read file '" + file_name + "': " + std::strerror(errno);
  }
  // A FIFO would never end, a device never stop.
  if (!S_ISREG(info.st_mode)) return "Cannot read file '" + file_name + "': not a regular file";
  return {};
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string LogSwitch() {
  const TBaseUtilityConsts* product = DVConsts().GetUtilityConsts();
  return product ? product->GetLogSwitch() : std::string("-log");
}

std::string LogHeader() {
  return Format(kHeaderFormat, {DVConsts().GetProductTitle()});
}

// Writes all of in to the file descriptor; false with errno set when a write fails.
bool WriteAll(int fd, std::istream& in) {
  char buffer[64 * 1024];
  while (in) {
    in.read(buffer, sizeof buffer);
    std::streamsize got = in.gcount();
    const char* p = buffer;
    while (got > 0) {
      const ssize_t written = ::write(fd, p, static_cast<std::size_t>(got));
      if (written < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      p += written;
      got -= written;
    }
  }
  if (in.bad()) {
    errno = EIO;
    return false;
  }
  return true;
}

// The file a script is copied into, as the save will need it: the regular file the name leads
// to (a link followed), which the user may write, or a new file of that name in a folder the
// user may write into (Exists false then, and Facts is left as it is). Throws EFileError with
// the reason otherwise: an empty name says that the template names no script file; a link that
// leads nowhere names no file (it is not made one), and the message names the missing file it
// leads to. Facts gets an existing file's status.
std::string ScriptDestination(const std::string& destination, struct stat& facts, bool& exists) {
  const auto cannot = [&](const std::string& why) {
    throw EFileError("Cannot write file '" + destination + "': " + why);
  };
  exists = true;
  char resolved_buffer[PATH_MAX];
  if (destination.empty())
    throw EFileError(Format(
        "No script file is named: the script is to be saved (SaveScript=0), but the key "
        "ScriptFileName in section [%s] of the template is empty",
        {std::string(kTplSyncSection)}));
  if (!::realpath(destination.c_str(), resolved_buffer)) {
    if (errno != ENOENT) cannot(std::strerror(errno));
    // A link (or any entry) by that name that leads nowhere is not made a file of.
    if (const std::string problem = DanglingLinkProblem(destination); !problem.empty())
      cannot(problem);
    struct stat entry {};
    if (::lstat(destination.c_str(), &entry) == 0)
      throw EFileError(FormatLangString("sFileNotFound", "File '%s' is not found", {destination}));
    // A new file: the name's folder must be there and take it.
    const std::size_t slash = destination.rfind('/');
    const std::string name =
        slash == std::string::npos ? destination : destination.substr(slash + 1);
    const std::string folder = slash == std::string::npos ? "." : FolderOf(destination);
    if (name.empty() || name == "." || name == "..") cannot("not a file name");
    if (!::realpath(folder.c_str(), resolved_buffer))
      cannot("its folder " + folder + ": " + std::strerror(errno));
    struct stat folder_facts {};
    if (::stat(resolved_buffer, &folder_facts) != 0) cannot(std::strerror(errno));
    if (!S_ISDIR(folder_facts.st_mode)) cannot("its folder " + folder + " is not a folder");
    if (::access(resolved_buffer, W_OK | X_OK) != 0)
      cannot("its folder " + folder + ": " + std::strerror(errno));
    exists = false;
    const std::string resolved_folder = resolved_buffer;
    return (resolved_folder == "/" ? std::string() : resolved_folder) + "/" + name;
  }
  const std::string target = resolved_buffer;
  if (::stat(target.c_str(), &facts) != 0) cannot(std::strerror(errno));
  if (!S_ISREG(facts.st_mode)) cannot("not a regular file");
  // A file the user may not write stays as it is, although its folder would take a new one.
  if (::access(target.c_str(), W_OK) != 0) cannot(std::strerror(errno));
  return target;
}

// Writes size bytes at offset 0 of the file; false with errno set when a write fails.
bool WriteAt(int fd, const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t written = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(written);
  }
  return true;
}

// Reads the whole regular file behind fd (size bytes); false with errno set when that fails.
bool ReadWhole(int fd, std::string& bytes, off_t size) {
  bytes.assign(static_cast<std::size_t>(size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::pread(fd, bytes.data() + done, bytes.size() - done,
                                static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0) errno = EIO;  // cut meanwhile
      return false;
    }
    done += static_cast<std::size_t>(got);
  }
  return true;
}

// Whether a file of size bytes stays within this process's file-size limit; errno EFBIG when
// it does not.
bool WithinFileSizeLimit(off_t size) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      static_cast<rlim_t>(size) > limit.rlim_cur) {
    errno = EFBIG;
    return false;
  }
  return true;
}

// The script's bytes over the old content of the file behind fd (a regular file of old_size
// bytes), in place. The space is reserved first where the file system can (a full disk or a
// file-size limit then refuses the copy before anything is changed); a write that fails
// afterwards puts the old content back. Throws through cannot.
void OverwriteInPlace(int fd, std::istream& in, off_t old_size,
                      const std::function<void(const std::string&)>& cannot) {
  in.clear();
  in.seekg(0, std::ios::end);
  const std::streamoff new_size = in.tellg();
  in.seekg(0);
  if (new_size < 0 || !in) cannot("the script cannot be read back");
  std::string old_content;
  if (!ReadWhole(fd, old_content, old_size)) cannot(std::strerror(errno));
  if (new_size > old_size) {
    if (!WithinFileSizeLimit(static_cast<off_t>(new_size))) cannot(std::strerror(errno));
    // Blocks for the whole script, the file's size unchanged; a file system that cannot
    // reserve is written as it is, with the old content kept to put back.
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(new_size)) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL)
      cannot(std::strerror(errno));
  }
  std::string why;
  {
    char buffer[64 * 1024];
    off_t at = 0;
    while (why.empty() && in) {
      in.read(buffer, sizeof buffer);
      const std::streamsize got = in.gcount();
      std::size_t done = 0;
      while (why.empty() && done < static_cast<std::size_t>(got)) {
        const ssize_t written =
            ::pwrite(fd, buffer + done, static_cast<std::size_t>(got) - done, at);
        if (written < 0) {
          if (errno != EINTR) why = std::strerror(errno);
          continue;
        }
        done += static_cast<std::size_t>(written);
        at += written;
      }
    }
    if (why.empty() && in.bad()) why = std::strerror(EIO);
    if (why.empty() && (::ftruncate(fd, at) != 0 || ::fsync(fd) != 0)) why = std::strerror(errno);
  }
  if (why.empty()) return;
  // The old content back in its place: its blocks are there still.
  if (WriteAt(fd, old_content.data(), old_content.size()) && ::ftruncate(fd, old_size) == 0 &&
      ::fsync(fd) == 0)
    cannot(why + "; the file keeps its old content");
  cannot(why + "; its old content could not be put back either: " + std::strerror(errno));
}

// Writes the bytes of in into the file the user named: the regular file itself, or the regular
// file a link leads to, or a new file of that name. A new file beside that file takes the bytes,
// with the file's mode (and owner, where the system lets us; for a new name the mode the umask
// allows, as any program's new file) and then replaces it, so that a failed copy leaves the old
// file as it was (or no file); where that folder cannot take a new file, an existing file is
// overwritten in place without ever being left cut (see OverwriteInPlace). Anything but a regular
// file is refused (a FIFO would block, a device would be written to).
void WriteScriptInto(std::istream& in, const std::string& destination) {
  const std::function<void(const std::string&)> cannot = [&](const std::string& why) {
    throw EFileError("Cannot write file '" + destination + "': " + why);
  };
  struct stat facts {};
  bool exists = true;
  const std::string target = ScriptDestination(destination, facts, exists);

  std::string temp = FolderOf(target) + "/.dv_script_XXXXXX";
  int fd = CreateOutputFileBeside(target, temp);
  if (fd < 0 && !exists) cannot(std::strerror(errno));
  if (fd < 0) {
    if (errno != EACCES && errno != EPERM && errno != EROFS) cannot(std::strerror(errno));
    // In place: the resolved name holds no link; a file swapped for something else meanwhile
    // is refused before it is changed.
    fd = ::open(target.c_str(), O_RDWR | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) cannot(std::strerror(errno));
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
      ::close(fd);
      cannot("not a regular file");
    }
    try {
      OverwriteInPlace(fd, in, opened.st_size, cannot);
    } catch (...) {
      ::close(fd);
      throw;
    }
    if (::close(fd) != 0) cannot(std::strerror(errno));
    return;
  }
  // A SIGTERM or SIGINT meanwhile removes it.
  TTempFileMark mark(temp);
  const auto fail = [&](const std::string& why) {
    ::close(fd);
    ::unlink(temp.c_str());
    cannot(why);
  };
  if (!WriteAll(fd, in) || ::fsync(fd) != 0) fail(std::strerror(errno));
  if (::close(fd) != 0) {
    const std::string why = std::strerror(errno);
    ::unlink(temp.c_str());
    cannot(why);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    ::unlink(temp.c_str());
    cannot(why);
  }
}

// The text as console lines: CR LF, LF or a lone CR each end a line; a line after the first
// gets the indent.
std::string ConsoleLines(const std::string& text, const std::string& indent) {
  const std::vector<std::string> lines = LogLines(text);
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined += "\n" + indent;
    joined += lines[i];
  }
  return joined;
}

// The pass-phrase question of an SSH key, answered for a run nobody watches: the connect ends
// with the reason and what the user can do instead.
void RefuseKeyPassphrase(TObject* sender, std::string&) {
  auto* ssh = dynamic_cast<ISSHSettings*>(sender);
  const std::string key_file = ssh ? "\"" + ssh->GetSSHKeyFile() + "\"" : std::string("file");
  throw Exception("The private key " + key_file +
                  " of the SSH tunnel is protected by a pass phrase. The console program runs "
                  "unattended: it cannot ask for the pass phrase, it does not use an SSH agent, "
                  "and a template does not store pass phrases. Use a key without a pass phrase "
                  "for this template (\"ssh-keygen -p\" removes it from a copy of the key), or "
                  "log in to the SSH server with its password instead of a key file.");
}

}  // namespace

// ---- Helpers ----------------------------------------------------------------------------------

std::string ExtractQuotedValue(std::string_view text) {
  std::string value = Trim(text);
  if (value.size() > 1 && value.front() == '"' && value.back() == '"') {
    std::string inner;
    for (std::size_t i = 1; i + 1 < value.size(); ++i) {
      inner += value[i];
      if (value[i] == '"' && i + 2 < value.size() && value[i + 1] == '"') ++i;
    }
    value = inner;
  }
  return value;
}

int SplitQuoted(TStringList& list, std::string_view text, char separator) {
  int added = 0;
  std::string item;
  int quotes = 0;
  const auto finish = [&] {
    const bool quoted = !item.empty() && item.front() == '"';
    const std::string value = Trim(quoted ? ExtractQuotedValue(item) : item);
    if (!value.empty()) {
      list.Add(value);
      ++added;
    }
    item.clear();
    quotes = 0;
  };
  for (const char c : text) {
    const bool in_quotes = !item.empty() && item.front() == '"' && quotes % 2 == 1;
    if (c == separator && !in_quotes) {
      finish();
      continue;
    }
    if (c == '"') ++quotes;
    item += c;
  }
  finish();
  return added;
}

int Percent(std::int64_t position, std::int64_t total) {
  if (total <= 0) total = 1;
  // Exact: the quotient of the whole numbers, truncated towards zero (no rounding of a
  // floating-point quotient, which turns 29 / 100 into 28).
  const __int128 value = static_cast<__int128>(position) * 100 / total;
  if (value > 100) return 100;
  if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

// ---- TCommandLine -----------------------------------------------------------------------------

TCommandLine::TCommandLine(std::vector<std::string> args, std::string program_path,
                           std::ostream& out, bool progress_as_lines)
    : args_(std::move(args)),
      program_path_(std::move(program_path)),
      out_(out),
      progress_as_lines_(progress_as_lines) {
  if (GetServerType() == kServerTypeNotSet) throw Exception("Set the server type!!!!");
  load_localization_ = false;
  quiet_ = false;
  InitLog();
  // The tunnel's warnings (a URL that is not encrypted) are printed and logged like the
  // template's.
  SetTunnelWarningHook([this](const std::string& text) {
    WriteLine(Lang("sWarning", "WARNING:") + " " + text, true);
  });
}

TCommandLine::~TCommandLine() {
  SetTunnelWarningHook({});
  // The engine before the options that own its databases.
  engine_.reset();
  source_tunnel_.reset();
  target_tunnel_.reset();
  options_.reset();
}

void TCommandLine::InitLog() {
  try {
    log_ = std::make_unique<TLogFile>(MainLogFileName(program_path_));
    if (log_->WasEmpty()) log_->Append({LogHeader()});
  } catch (const std::exception& error) {
    log_.reset();
    log_error_ = error.what();
  }
  // Switches are read from the second argument on; of several "-log" only the last counts.
  const std::string log_switch = LogSwitch();
  const std::string* extra_name = nullptr;
  for (std::size_t i = 1; i < args_.size(); ++i) {
    const std::string& arg = args_[i];
    if (arg.size() >= log_switch.size() && SameText(arg.substr(0, log_switch.size()), log_switch))
      extra_name = &arg;
    else if (SameText(arg, "-L"))
      load_localization_ = true;
    else if (SameText(arg, "-B"))
      quiet_ = true;  // no window to hide: quiet output instead
  }
  if (extra_name) {
    const std::string file_name = extra_name->substr(log_switch.size());
    try {
      if (file_name.empty())
        throw EFileError("The extra log file is not named ('" + log_switch +
                         "' needs a file name)");
      extra_log_ = std::make_unique<TLogFile>(file_name);
      // Each log that begins starts with the header: the main log has its own already.
      if (extra_log_->WasEmpty()) extra_log_->Append({LogHeader()});
    } catch (const std::exception& error) {
      extra_log_.reset();
      if (log_error_.empty()) log_error_ = error.what();
    }
  }
}

std::string TCommandLine::LogFileName() const {
  return log_ ? log_->FileName() : std::string();
}

std::string TCommandLine::ExtraLogFileName() const {
  return extra_log_ ? extra_log_->FileName() : std::string();
}

// ---- Output -----------------------------------------------------------------------------------

std::string TCommandLine::Redact(std::string text) const {
  for (const std::string& secret : secrets_) {
    if (secret.size() < kShortestMaskedSecret) continue;
    for (std::size_t at = text.find(secret); at != std::string::npos;
         at = text.find(secret, at + sizeof kMask - 1))
      text.replace(at, secret.size(), kMask);
  }
  return text;
}

void TCommandLine::Print(const std::string& text) {
  // A signal is ending the program: its line is the last one.
  if (TTerminationNote::Ending()) return;
  out_ << text;
  out_.flush();
}

void TCommandLine::Log(const std::string& text) {
  if (TTerminationNote::Ending()) return;
  const std::vector<std::string> lines = LogLines(text);
  if (lines.empty()) return;
  for (TLogFile* file : {log_.get(), extra_log_.get()}) {
    if (!file) continue;
    try {
      file->Append(lines);
    } catch (const std::exception& error) {
      if (!log_write_failed_) {
        log_write_failed_ = true;
        if (progress_open_) Print("\n");
        Print(ErrorPrefix() + " " + error.what() + "\n");
        progress_open_ = false;
        last_progress_line_.clear();
      }
      SetFileFailed(FormatLangString("sLogNotWritten", "the log file '%s' could not be written",
                                     {file->FileName()}));
    }
  }
}

void TCommandLine::WriteLine(const std::string& text, bool log, bool is_error) {
  std::lock_guard lock(output_mutex_);
  // A message of several lines: one console line each, an error's further lines indented.
  const std::string line =
      Redact(is_error ? ErrorPrefix() + " " + ConsoleLines(text, "  ") : ConsoleLines(text, ""));
  if (is_error && progress_open_) Print("\n");
  if (progress_as_lines_) {
    // The empty lines that set progress apart on a terminal only stretch a log read from a
    // pipe: the lines are printed without them.
    std::string shown;
    std::size_t start = 0;
    while (start <= line.size()) {
      std::size_t end = line.find('\n', start);
      if (end == std::string::npos) end = line.size();
      const std::string piece = line.substr(start, end - start);
      if (piece.find_first_not_of(" \t\r") != std::string::npos) shown += piece + "\n";
      start = end + 1;
    }
    Print(shown);
  } else {
    Print(line + "\n");
  }
  progress_open_ = false;
  last_progress_line_.clear();
  if (log) Log(line);
}

void TCommandLine::WriteProgress(const std::string& text, bool log) {
  std::lock_guard lock(output_mutex_);
  progress_step_ = {};
  const std::string piece = Redact(text);
  if (!quiet_ && !piece.empty()) {
    if (progress_as_lines_) {
      PrintProgressLines(piece);
    } else {
      Print(piece);
      progress_open_ = piece.back() != '\n';
    }
  }
  if (log) Log(piece);
}

void TCommandLine::PrintProgressLines(const std::string& text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // The blanks that wipe out a longer text on a terminal.
    line.erase(line.find_last_not_of(' ') + 1);
    if (!line.empty() && line != last_progress_line_) {
      Print(line + "\n");
      last_progress_line_ = line;
    }
    start = end + 1;
  }
}

bool TCommandLine::ProgressShown() const {
  return progress_as_lines_ ? !last_progress_line_.empty() : progress_open_;
}

void TCommandLine::WriteProgressStep(const TProgressStep& step,
                                     const std::function<std::string()>& text,
                                     const std::function<std::string()>& phase) {
  if (quiet_) return;
  std::lock_guard lock(output_mutex_);
  if (progress_as_lines_) {
    // A line per table and phase, not per percent.
    if (!phase || (step.Kind == phase_step_.Kind && step.Table == phase_step_.Table)) return;
    phase_step_ = step;
    WriteProgress(phase());
    return;
  }
  if (ProgressShown() && step == progress_step_) return;
  WriteProgress(text());
  progress_step_ = step;
}

void TCommandLine::WriteExecutionProgress(std::int64_t rec_no, std::int64_t record_count) {
  // The OK count grows with every statement: a step is a new percentage or a new failure.
  const int percent = Percent(rec_no, record_count);
  execution_percent_ = percent;
  WriteProgressStep({'x', nullptr, percent, tally_.Failed()},
                    [&] { return "\r" + ExecutionProgressText(percent); });
}

void TCommandLine::AppendToLog(const std::string& text) {
  std::lock_guard lock(output_mutex_);
  Log(Redact(text));
}

std::string TCommandLine::ExecutionProgressText(int percent) const {
  const std::string head = Lang("sScriptExecuting", "Executing script...");
  if (options_ && options_->GetAbortExecuteOnError()) return head + Format(": %d%%", {percent});
  std::string text =
      head + Format(": %d%%, Error: %d, OK: %d", {percent, tally_.Failed(), tally_.Executed()});
  if (tally_.NotKnown() > 0) text += Format(", Not known: %d", {tally_.NotKnown()});
  return text;
}

// ---- Events -----------------------------------------------------------------------------------

std::string TCommandLine::ComparingText(const TCompareTable* table) const {
  return FormatLangString("sComparing", "Comparing tables \"%s\" and \"%s\"",
                          {table ? table->GetSourceName() : std::string(),
                           table ? table->GetTargetName() : std::string()});
}

void TCommandLine::DoBeforeTable(TObject*, TCompareTable*) {
  if (!quiet_) WriteLine("");
}

void TCommandLine::DoComparing(TObject*, std::int64_t rec_no, std::int64_t record_count,
                               TCompareTable* table) {
  if (quiet_) return;
  const int percent = Percent(rec_no, record_count);
  {
    std::lock_guard lock(output_mutex_);
    compared_table_ = table;
    compared_percent_ = percent;
  }
  WriteProgressStep(
      {'c', table, percent, 0},
      [&] { return "\r" + ComparingText(table) + ": " + std::to_string(percent) + "%   "; },
      [&] { return ComparingText(table); });
}

void TCommandLine::DoAlterCompare(TObject* sender, TCompareTable* table) {
  if (quiet_) return;
  // A worker that failed or was stopped ends where its last report stood.
  const auto* engine = dynamic_cast<const TDataCompare*>(sender);
  if (!engine) engine = engine_.get();
  int percent = 100;
  if (engine && !engine->PairFinished()) {
    std::lock_guard lock(output_mutex_);
    percent = table == compared_table_ ? compared_percent_ : 0;
  }
  // As lines, the start was the table's line: only a comparison that stopped short says where.
  if (progress_as_lines_ && percent == 100) return;
  WriteProgress("\r" + ComparingText(table) + ": " + std::to_string(percent) + "%");
}

void TCommandLine::DoHashing(TObject*, std::int64_t rec_no, std::int64_t record_count,
                             TCompareTable* table) {
  if (quiet_) return;
  std::lock_guard lock(output_mutex_);
  // The first report of a table starts a line of its own (reports come in steps, so the
  // first one may be past row 1).
  if (rec_no <= 1 || table != hashing_table_) WriteLine("");
  hashing_table_ = table;
  WriteTableProgress('h', table, Percent(rec_no, record_count), "sHashingProcess",
                     "Hashing of table \"%s\"");
}

void TCommandLine::DoScriptCreating(TObject*, std::int64_t rec_no, std::int64_t record_count,
                                    TCompareTable* table, bool&) {
  WriteTableProgress('s', table, Percent(rec_no, record_count), "sScriptCreating",
                     "Creating script for table %s ...");
}

void TCommandLine::WriteTableProgress(char kind, const TCompareTable* table, int percent,
                                      const char* text_name, const char* text) {
  const auto named = [&] {
    return FormatLangString(text_name, text, {table ? table->GetSourceName() : std::string()});
  };
  WriteProgressStep(
      {kind, table, percent, 0},
      [&] { return "\r" + named() + ": " + std::to_string(percent) + "%" + std::string(24, ' '); },
      named);
}

void TCommandLine::DoBeforeScriptExecute(TObject*) {
  if (quiet_) return;
  WriteLine("");
  // As lines, the execution's line stands at its start; its counts come with the summary.
  if (progress_as_lines_) {
    std::lock_guard lock(output_mutex_);
    phase_step_ = {'x', nullptr, 0, 0};
    WriteProgress(Lang("sScriptExecuting", "Executing script..."));
  }
}

void TCommandLine::DoScriptExecuting(TObject*, std::int64_t rec_no, std::int64_t record_count,
                                     const std::string& action_process, bool&) {
  tally_.StatementDone(action_process);
  TTerminationNote::SetDone(tally_.Executed());
  TTerminationNote::SetKept(tally_.Kept());
  WriteExecutionProgress(rec_no, record_count);
}

void TCommandLine::DoExecuteError(TObject*, std::int64_t rec_no, std::int64_t record_count,
                                  const std::u16string& statement, const Exception& error) {
  tally_.StatementFailed(statement, error);
  WriteExecutionProgress(rec_no, record_count);
  if ((options_ && options_->GetAbortExecuteOnError()) ||
      IsConnectionLostFailure(error)) {
    // The report of the run's end: the run stops here, and MakeScript adds what the stop did.
    WriteLine(error.Message(), true, true);
    stop_reported_ = true;
    SetFailed();
  } else {
    // The run goes on; the log keeps what failed.
    AppendToLog(ErrorPrefix() + " " + error.Message());
  }
  any_failed_ = true;
}

void TCommandLine::DoScriptRolledBack(TObject*, std::int64_t undone, TScriptRollback what,
                                      const Exception& reason) {
  // The statements the server undid are no longer done; those whose COMMIT lost its answer
  // may be kept or not.
  tally_.RolledBack(undone, what);
  TTerminationNote::SetDone(tally_.Executed());
  // The counts again, corrected; a stopped run's note follows on a line of its own.
  if (undone > 0 && !quiet_ && options_ && !options_->GetAbortExecuteOnError())
    WriteProgress("\r" + ExecutionProgressText(execution_percent_) +
                  (RollbackEndsRun(what) ? "\n" : ""));
  if (what == TScriptRollback::kRunAgain) {
    AppendToLog(reason.Message() + "\r\n" + TDataCompare::BlockRunAgainNote());
  } else if (what == TScriptRollback::kBlockFailed) {
    // Each statement of the block follows as a failure of its own.
    WriteLine(reason.Message() + "\r\n" + TDataCompare::BlockFailedNote(), true, true);
    any_failed_ = true;
  }
}

void TCommandLine::DoScriptWarnings(TObject*, const std::string& statement,
                                    const TStatementWarnings& warnings) {
  // A line of its own, after the progress line; the progress follows on the next.
  {
    std::lock_guard lock(output_mutex_);
    if (progress_open_) Print("\n");
    progress_open_ = false;
  }
  WriteLine(ChangedByServerReport(statement, warnings), true);
}

// ---- Hooks ------------------------------------------------------------------------------------

void TCommandLine::HookBeforeCreateScript() {}
void TCommandLine::HookBeforeCompare() {}
void TCommandLine::HookBeforeConnect() {}
void TCommandLine::HookBeforeExecuteScript() {}

void TMyCommandLine::HookBeforeCompare() {
  TCommandLine::HookBeforeCompare();
  auto* engine = dynamic_cast<TMyDataCompare*>(Engine());
  auto* family = Options() ? dynamic_cast<TMySpecOptions*>(&Options()->SpecOptions()) : nullptr;
  if (engine && family) engine->LockTables = family->GetLockTables();
}

void TMyCommandLine::HookBeforeExecuteScript() {
  TCommandLine::HookBeforeExecuteScript();
}

// ---- Run objects ------------------------------------------------------------------------------

void TCommandLine::CreateRunObjects() {
  FreeRunObjects();
  options_ = TdvOptions::Create<TConsoleOptions>();
  source_tunnel_ = std::make_unique<TTunnelOptions>(&MyOrvAppConsts());
  target_tunnel_ = std::make_unique<TTunnelOptions>(&MyOrvAppConsts());
  engine_ = ClassFactory().DataCompareClass()(nullptr, options_->Src().Database(),
                                              options_->Trg().Database());
  TDataCompare& engine = *engine_;
  engine.OnComparing = [this](TObject* s, std::int64_t n, std::int64_t c, TCompareTable* t) {
    DoComparing(s, n, c, t);
  };
  engine.OnBeforeCompare = [this](TObject* s, TCompareTable* t) { DoBeforeTable(s, t); };
  engine.OnHashing = [this](TObject* s, std::int64_t n, std::int64_t c, TCompareTable* t) {
    DoHashing(s, n, c, t);
  };
  engine.OnScriptCreating = [this](TObject* s, std::int64_t n, std::int64_t c, TCompareTable* t,
                                   bool& abort) { DoScriptCreating(s, n, c, t, abort); };
  engine.OnScriptExecuting = [this](TObject* s, std::int64_t n, std::int64_t c,
                                    const std::string& action,
                                    bool& abort) { DoScriptExecuting(s, n, c, action, abort); };
  engine.OnBeforeScriptCreate = [this](TObject* s, TCompareTable* t) {
    script_table_ = t;
    DoBeforeTable(s, t);
  };
  engine.OnBeforeScriptExecute = [this](TObject* s) { DoBeforeScriptExecute(s); };
  engine.OnExecuteError = [this](TObject* s, std::int64_t n, std::int64_t c,
                                 const std::u16string& statement, const Exception& error) {
    DoExecuteError(s, n, c, statement, error);
  };
  engine.OnScriptRolledBack = [this](TObject* s, std::int64_t n, TScriptRollback what,
                                     const Exception& reason) {
    DoScriptRolledBack(s, n, what, reason);
  };
  engine.OnScriptWarnings = [this](TObject* s, const std::string& statement,
                                   const TStatementWarnings& warnings) {
    DoScriptWarnings(s, statement, warnings);
  };
  // Statements the server may still run and commit when a signal ends the program: not known.
  engine.OnScriptSentAhead = [](TObject*, std::int64_t n) { TTerminationNote::SetSentAhead(n); };
  engine.OnAlterCompare = [this](TObject* s, TCompareTable* t) { DoAlterCompare(s, t); };
  // A SIGTERM or SIGINT ends on the server what the run's calls wait for.
  termination_killer_ = std::make_unique<TTerminationKiller>(engine.CallAbortGroup());
}

void TCommandLine::FreeRunObjects() {
  if (!options_ && !engine_) return;
  termination_killer_.reset();
  engine_.reset();
  source_tunnel_.reset();
  target_tunnel_.reset();
  options_.reset();
  AppendToLog(NowText() + ": Finish comparing...");
}

// ---- The run ----------------------------------------------------------------------------------

int TCommandLine::Run() {
  // Nobody can answer a question during the run; the hook is removed again at its end.
  SetKeyPassphraseHook(RefuseKeyPassphrase);
  struct PassphraseHookRemoval {
    ~PassphraseHookRemoval() { SetKeyPassphraseHook({}); }
  } passphrase_hook_removal;
  try {
    RunSteps();
  } catch (const std::exception& error) {
    WriteLine(error.what(), true, true);
    SetFailed();
  }
  try {
    FreeRunObjects();
  } catch (const std::exception& error) {
    WriteLine(error.what(), true, true);
    SetFailed();
  }
  if (!out_) {
    // Standard output failed on the way: the log says so, the exit code tells.
    AppendToLog(ErrorPrefix() + " Cannot write to the standard output");
    SetFailed();
  }
  termination_note_.reset();
  return ExitCode();
}

void TCommandLine::RunSteps() {
  if (load_localization_) LoadLocalization();
  PrintBanner();
  if (!log_error_.empty()) {
    WriteLine(log_error_, true, true);
    SetFailed();
    return;
  }
  if (args_.empty()) {
    WriteLine("");
    WriteLine(Lang("sEmptyFile", "File is not specified"), true, true);
    SetFailed();
    return;
  }
  if (args_[0] == "/?") {
    PrintUsage();
    return;
  }
  template_path_ = args_[0];
  const bool bare_name = template_path_.find('/') == std::string::npos;
  if (bare_name) template_path_ = FolderOf(program_path_) + "/" + template_path_;
  // Every line of the run would be appended to the template: the "-log" file is let go before
  // anything is written into it, and the run stops.
  if (const std::string extra_log = ExtraLogFileName(); SameFile(extra_log, template_path_)) {
    {
      std::lock_guard lock(output_mutex_);
      extra_log_.reset();
    }
    WriteLine(FormatLangString("sLogFileIsTemplate",
                               "Cannot write file '%s': it is the template '%s' itself, which "
                               "each run's log would be appended to; let the switch %s name "
                               "another file",
                               {extra_log, template_path_, LogSwitch()}),
              true, true);
    SetFailed();
    return;
  }
  AppendToLog("\r\n");
  {
    std::vector<int> logs;
    for (const TLogFile* file : {log_.get(), extra_log_.get()})
      if (file) logs.push_back(file->Descriptor());
    // The console too, when it is the process's standard output; on a terminal the line begins
    // a line of its own, as the last line of a run does.
    const int console = &out_ == &std::cout ? STDOUT_FILENO : -1;
    termination_note_ = std::make_unique<TTerminationNote>(logs, ErrorPrefix(), console,
                                                           progress_as_lines_ ? "" : "\n");
  }
  SSHInitEngine("");

  CreateRunObjects();
  if (std::string problem = TemplateFileProblem(template_path_); !problem.empty()) {
    // The user may have meant the file of that name in the current folder.
    struct stat here {};
    if (bare_name && !args_[0].empty() && ::stat(template_path_.c_str(), &here) != 0 &&
        errno == ENOENT && ::lstat(args_[0].c_str(), &here) == 0)
      problem += FormatLangString(
          "sBareTemplateName",
          ". A template name without a folder is looked up next to the program (%s); the "
          "current folder's file is named './%s'",
          {FolderOf(program_path_), args_[0]});
    WriteLine(problem, true, true);
    SetFailed();
    return;
  }
  LoadTemplate();
  AppendToLog(NowText() + ": Start comparing...");
  // The file the script is to be copied into is checked before anything is done that the
  // copy would finish.
  if (options_->ScriptFileIndex == saSaveToFile && !CheckScriptFile()) return;
  if (!ConnectDatabases()) return;
  if (!CompareTables()) return;
  MakeScript();
}

void TCommandLine::LoadLocalization() {
  TZanvoCustomLanguageSource* source = GetLangSource();
  if (!source) return;
  try {
    TRegistry registry(HKEY_CURRENT_USER);
    if (!registry.OpenKeyReadOnly(DVConsts().GetPreferencesKey() + "\\Localization")) return;
    if (registry.ValueExists("Languages")) {
      TStringList languages;
      if (SplitQuoted(languages, registry.ReadString("Languages"), ',') > 0) {
        source->SetLanguages(languages);
        if (registry.ValueExists("ActiveLanguage"))
          source->SetActiveLanguage(registry.ReadInteger("ActiveLanguage"));
      }
    }
  } catch (const std::exception& error) {
    // The built-in texts serve then.
    WriteLine(error.what(), true, true);
  }
}

void TCommandLine::PrintBanner() {
  std::string version;
  GetAppFileVersion(version);
  WriteLine("");
  WriteLine(DVConsts().GetProductTitle());
  WriteLine(Lang("sVersion", "Version:") + " " + version);
  WriteLine("");
}

void TCommandLine::PrintUsage() {
  const std::string& program = program_path_;
  const TBaseUtilityConsts* product = DVConsts().GetUtilityConsts();
  const std::string ext = product ? product->GetTemplateExt() : std::string(".vkt");
  WriteLine("");
  WriteLine(Lang("sTemplate", "Template: "));
  WriteLine("    " + program + " TemplatePath [-L] [-B]");
  WriteLine(Lang("sLParam", "[-L] - Apply current localization set in Wizard Application"));
  WriteLine(Lang("sBParam", "[-B] - Run application in the background mode"));
  WriteLine(Lang("sForExample", "For Example: "));
  WriteLine("    " + program + " ~/YourTemplate" + ext);
  WriteLine(Lang("sOr", "or"));
  WriteLine("    " + program + " ~/YourTemplate" + ext + " -L\n\r");
  WriteLine(Lang("sReturningErrorCodes", "Returned error codes:"));
  WriteLine("0 - Comparing completed successfully");
  WriteLine("1 - Comparing error");
}

void TCommandLine::LoadTemplate() {
  int version = 0;
  options_->LoadFromFile(template_path_, version);
  for (int i = 0; i < options_->Warnings().Count(); ++i)
    WriteLine(Lang("sWarning", "WARNING:") + " " + options_->Warnings()[i], true);
  // A script that is not saved is always run.
  if (options_->ScriptFileIndex == saDontSaveToFile) options_->ExecuteScript = true;
  source_tunnel_->LoadFromIni(template_path_, kTplSourceSection, version > 1);
  target_tunnel_->LoadFromIni(template_path_, kTplTargetSection, version > 1);
  source_tunnel_->ApplyToDatabase(options_->Src().Database());
  target_tunnel_->ApplyToDatabase(options_->Trg().Database());
  std::lock_guard lock(output_mutex_);
  secrets_ = {options_->Src().Prefs().Password, options_->Trg().Prefs().Password,
              source_tunnel_->GetSSHPassword(), target_tunnel_->GetSSHPassword(),
              source_tunnel_->GetHTTPSecret(),  target_tunnel_->GetHTTPSecret()};
}

bool TCommandLine::ConnectDatabases() {
  try {
    HookBeforeConnect();
    const TBaseAssignPrefs& assign = ClassFactory().AssignPrefsClass();
    const struct {
      TdvDBParam& side;
      const std::string& db_name;
      const char* prefix_ident;
      const char* prefix;
    } sides[] = {{options_->Src(), options_->SourceDBName, "sSourceDatabase", "Source database: "},
                 {options_->Trg(), options_->TargetDBName, "sTargetDatabase", "Target database: "}};
    for (const auto& s : sides) {
      TMetaDatabase& database = *s.side.Database();
      assign.AssignToDatabase(database, s.side.Prefs(), s.db_name);
      bool connected = false;
      try {
        connected = ReconnectDatabase(database, true);
      } catch (const EAbort&) {
        throw;
      } catch (const std::exception& error) {
        // Which side, which server and what to check, with the library's own text below.
        throw Exception(DescribeConnectFailure(database, Lang(s.prefix_ident, s.prefix), error));
      }
      if (!connected)
        throw Exception(
            FormatLangString("sNotConnected", "Cannot connect to database '%s'", {s.db_name}));
    }
  } catch (const std::exception& error) {
    WriteLine(error.what(), true, true);
    SetFailed();
    return false;
  }
  return true;
}

bool TCommandLine::CompareTables() {
  try {
    for (TdvDBParam* side : {&options_->Src(), &options_->Trg()})
      if (TMetaTables* tables = ClassFactory().TablesOf(side->Database())) tables->RefreshFull();
    // The table sections, with what could not be used reported.
    const TMemIniFile ini(template_path_);
    TStringList warnings;
    LoadTemplateTables(*engine_, ini, "#", &warnings);
    for (int i = 0; i < warnings.Count(); ++i)
      WriteLine(Lang("sWarning", "WARNING:") + " " + warnings[i], true);
    engine_->IgnoreCase = options_->GetIgnoreCase();
    engine_->CompareBlobs = options_->GetBlobs();
    engine_->ThreadsCount = 1;
    // The direction decides whose collation matches the keys of differently collated sides.
    options_->AssignToDataCompare(*engine_);
    // A pair whose key cannot be trusted is reported and left alone; the others go on, and the
    // run ends with a failure.
    bool any_comparable = false;
    for (int i = 0; i < engine_->TableList().Count(); ++i) {
      const std::string problem = engine_->TableList().GetItem(i)->CompareKeyProblem();
      if (problem.empty()) {
        any_comparable = true;
      } else {
        WriteLine(problem, true, true);
        SetFailed();
      }
    }
    if (!any_comparable && engine_->TableList().Count() > 0) return false;
    HookBeforeCompare();
    engine_->Compare();
    // A pair whose keys would clash in the destination gets no statements: it is reported, the
    // others are synchronized, and the run ends with a failure.
    for (int i = 0; i < engine_->TableList().Count(); ++i) {
      const std::string& clash = engine_->TableList().GetItem(i)->KeyClash;
      if (clash.empty()) continue;
      WriteLine(clash, true, true);
      SetFailed();
    }
  } catch (const std::exception& error) {
    WriteLine(error.what(), true, true);
    SetFailed();
    return false;
  }
  return true;
}

void TCommandLine::MakeScript() {
  options_->AssignToDataCompare(*engine_);
  engine_->SyncOptions().SetCreateScript(options_->ScriptFileIndex == saSaveToFile);
  script_table_ = nullptr;
  try {
    HookBeforeCreateScript();
    engine_->CreateScript();
  } catch (const std::exception& error) {
    // A script that could not be made whole is neither run nor saved. A reason that does not
    // name the table (a server that did not answer, say) is told which table it stopped.
    std::string message = error.what();
    if (script_table_) {
      const bool to_source = engine_->SyncOptions().TargetToSource;
      const std::string name =
          to_source ? script_table_->GetSourceName() : script_table_->GetTargetName();
      if (message.find("\"" + name + "\"") == std::string::npos &&
          message.find("`" + name + "`") == std::string::npos)
        message = "Creating the script for table \"" + name + "\" failed:\r\n" + message;
    }
    WriteLine(message, true, true);
    SetFailed();
    return;
  }
  tally_.Reset();
  TTerminationNote::SetDone(0);
  TTerminationNote::SetKept(0);
  TTerminationNote::SetSentAhead(0);
  execution_percent_ = 0;
  any_failed_ = false;
  stop_reported_ = false;
  if (options_->ExecuteScript) {
    try {
      HookBeforeExecuteScript();
      engine_->ExecuteScript();
    } catch (const std::exception& error) {
      // Where it stopped, which the counts reach.
      tally_.RunStopped(engine_->StoppedAtStatement(), engine_->StoppedAtLine());
      const std::string message = error.what();
      if (!stop_reported_) {
        WriteLine(message, true, true);
      } else {
        // The failing statement is reported already: its report gets what was kept.
        for (const std::string note : TDataCompare::StopNotes()) {
          if (message.size() >= note.size() &&
              message.compare(message.size() - note.size(), note.size(), note) == 0)
            WriteLine(note, true);
        }
      }
      SetFailed();
    }
    // Whatever came of the run, and of the copy that follows, the log keeps what it executed.
    std::string executed = tally_.ExecutedLine() + tally_.OutcomeLines("\r\n");
    // Into a pipe the execution printed its first line only: its counts follow it.
    if (progress_as_lines_ && !quiet_) WriteLine(executed);
    // The log, which unattended runs are read from, has the count of statements the server
    // changed as well; the console has it in the run's last line.
    if (const std::string changed = ChangedByServerCount(engine_->ScriptChangedByServerCount());
        !changed.empty())
      executed += "\r\n" + changed;
    AppendToLog(executed);
  }
  if (options_->ScriptFileIndex == saSaveToFile) SaveScript();
  // The last line says what the exit code says: a run that stopped on a failure or failed
  // elsewhere (the script could not be read or saved, a pair was refused for its key) never ends
  // as if all went well; one that failed only to write a file besides (a log, the script file
  // after the script ran) says that it completed and which file was not written. A failed run's
  // line goes into the log too, so that the log does not end on the counts either.
  std::string text;
  if (ExitCode() != 0 && !OnlyFilesFailed()) {
    text = options_->ExecuteScript
               ? Lang("sSynchronizeFailed", "Synchronization ended with errors: the run failed")
               : Lang("sSavingFailed", "Saving script ended with errors: the run failed");
  } else {
    text = options_->ExecuteScript ? Lang("sSynchronizeComplete", "Synchronization complete")
                                   : Lang("sSavingComplete", "Saving script complete");
    if (any_failed_) text += " " + Lang("sWithErrors", "with errors");
    text += UnwrittenFilesText();
  }
  if (options_->ExecuteScript) text += ChangedByServerNote(engine_->ScriptChangedByServerCount());
  std::lock_guard lock(output_mutex_);
  // On a terminal an empty line sets the last line apart; into a pipe it comes as it is.
  if (progress_as_lines_)
    Print(text + "\n");
  else
    Print((progress_open_ ? "\n\n" : "\n") + text + "\n");
  progress_open_ = false;
  if (ExitCode() != 0) Log(text);
}

bool TCommandLine::CheckScriptFile() {
  try {
    struct stat facts {};
    bool exists = true;
    const std::string& script = options_->ScriptFileName;
    ScriptDestination(script, facts, exists);
    // The copy would replace the template (its passwords with it) or a log of this run.
    if (SameFile(script, template_path_))
      throw EFileError(FormatLangString(
          "sScriptFileIsTemplate",
          "Cannot write file '%s': it is the template '%s' itself, which the script would "
          "replace; let the key ScriptFileName in section [%s] of the template name another file",
          {script, template_path_, kTplSyncSection}));
    for (const std::string& log : {LogFileName(), ExtraLogFileName()})
      if (SameFile(script, log))
        throw EFileError(FormatLangString(
            "sScriptFileIsLog",
            "Cannot write file '%s': it is the log file '%s', which the script would replace; "
            "let the key ScriptFileName in section [%s] of the template name another file",
            {script, log, kTplSyncSection}));
  } catch (const std::exception& error) {
    WriteLine(error.what(), true, true);
    SetFailed();
    return false;
  }
  return true;
}

bool TCommandLine::SaveScript() {
  const std::string& file_name = options_->ScriptFileName;
  try {
    TdvFileStream* script = engine_->Script();
    if (!script) throw EDataCompare("Cannot assigned script");
    // What another program wrote into the file while the run read it is no script of this
    // run's: nothing is saved, and a file of that name stays as it was.
    if (engine_->ScriptChangedSinceRun())
      throw EDataCompare(FormatLangString("sScriptNotSavedTo",
                                          "The script was not saved to file '%s': %s",
                                          {file_name, engine_->ScriptChangedText()}));
    // Read through the stream the engine made the file with, never by its name again.
    std::iostream& stream = script->Stream();
    stream.flush();
    stream.clear();
    stream.seekg(0);
    WriteScriptInto(stream, file_name);
    AppendToLog(FormatLangString("sLogScriptSaved", "Script saved to file '%s'", {file_name}));
  } catch (const std::exception& error) {
    WriteLine(error.what(), true, true);
    // After the script was run, the copy is a file of its own that failed; when the script is
    // only saved, the copy is the run.
    if (options_->ExecuteScript)
      SetFileFailed(FormatLangString("sScriptNotSaved",
                                     "the script could not be saved to file '%s'", {file_name}));
    else
      SetFailed();
    return false;
  }
  return true;
}

void TCommandLine::SetFileFailed(const std::string& what) {
  std::lock_guard lock(output_mutex_);
  if (std::find(unwritten_files_.begin(), unwritten_files_.end(), what) == unwritten_files_.end())
    unwritten_files_.push_back(what);
  exit_code_.store(1);
}

bool TCommandLine::OnlyFilesFailed() const {
  std::lock_guard lock(output_mutex_);
  return !run_failed_.load() && !unwritten_files_.empty();
}

std::string TCommandLine::UnwrittenFilesText() const {
  std::lock_guard lock(output_mutex_);
  std::string text;
  for (const std::string& what : unwritten_files_) text += (text.empty() ? ", but " : "; ") + what;
  return text;
}

}  // namespace dv
