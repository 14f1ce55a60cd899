// MyDelvoraC: runs one saved comparison template without a window (see command_line.h).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "baseapp/common_functions.h"
#include "baseapp/lang_strings.h"
#include "baseapp/language_source.h"
#include "compare/options/compare_factory.h"
#include "console/command_line.h"
#include "console/termination_killer.h"
#include "console/termination_note.h"
#include "platform/temp_file_registry.h"

namespace {

// The running program's file; the name it was started by when the system cannot tell.
std::string ProgramPath(const char* argv0) {
  char buffer[PATH_MAX];
  const ssize_t size = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (size > 0) return std::string(buffer, static_cast<std::size_t>(size));
  char resolved[PATH_MAX];
  if (argv0 && ::realpath(argv0, resolved)) return resolved;
  return argv0 ? argv0 : "MyDelvoraC";
}

// Descriptors 0, 1 and 2 that are closed get /dev/null, so that files opened later (the log)
// never take their place and receive what is meant for the console.
void OccupyStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", O_RDWR);
    // The lowest free number is taken: the closed one, as the lower ones are open.
    if (opened < 0) std::_Exit(1);
    if (opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

// What a SIGTERM or SIGINT does before the program ends: the last line of the run, then the
// statements the run waits for are ended on their servers.
void OnTermination(int signal_number) noexcept {
  dv::TTerminationNote::Write(signal_number);
  dv::TTerminationKiller::Run(signal_number);
}

}  // namespace

int main(int argc, char** argv) {
  OccupyStandardDescriptors();
  // A closed output pipe or a dropped connection shows as a failed write, not as a kill.
  std::signal(SIGPIPE, SIG_IGN);
  // A file that reaches the file-size limit (ulimit -f) fails its write with EFBIG, which is
  // reported, instead of ending the program without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  // SIGTERM and SIGINT remove the run's temporary files (script, key files) before the program
  // ends by the signal; a run that is working leaves a last line in its logs and on the console
  // first, and has the statements it waits for ended on their servers.
  dv::SetTerminationHook(&OnTermination);
  dv::RemoveTempFilesOnTermination();
  // Dates and times of the log in the user's formats.
  std::setlocale(LC_TIME, "");
  dv::SetServerType(dv::kServerTypeMySQL);
  // The texts of the active language (none until "-L" loads the desktop program's choice).
  dv::TZanvoLanguageSource languages;
  dv::SetLangSource(&languages);
  dv::InitOrvCommonFunx(&dv::GetLangString);

  int exit_code = 1;
  try {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    dv::TMyCommandLine command_line(std::move(args), ProgramPath(argc > 0 ? argv[0] : nullptr),
                                    std::cout, ::isatty(STDOUT_FILENO) == 0);
    exit_code = command_line.Run();
  } catch (const std::exception& error) {
    std::string prefix;
    dv::GetLangString("sError", "ERROR:", prefix);
    std::cout << prefix << " " << error.what() << std::endl;
    exit_code = 1;
  } catch (...) {
    std::cout << "ERROR: unknown failure" << std::endl;
    exit_code = 1;
  }
  std::cout.flush();
  dv::InitOrvCommonFunx(nullptr);
  dv::SetLangSource(nullptr);
  return exit_code;
}
