#include "platform/temp_file_registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "tests/support/file_checks.h"
#include "tests/support/temp_dir.h"

namespace dv {
namespace {

using test::FolderEntries;
using test::TempDir;
using test::WriteFileBytes;

// A marked file is removed by RemoveMarkedTempFiles; a released mark, or one whose slot a later
// (shorter or longer) path took, leaves only that later path to remove.
TEST(TempFileRegistryTest, RemovesWhatIsMarkedAndNothingElse) {
  TempDir dir;
  for (const char* name : {"kept", "released", "marked", "reused", "a-much-longer-name-than-before"})
    WriteFileBytes(dir.File(name), "x");
  {
    TTempFileMark released(dir.File("released"));
    released.Release();
    TTempFileMark marked(dir.File("marked"));
    {
      TTempFileMark gone(dir.File("kept"));
    }
    TTempFileMark reused(dir.File("reused"));
    TTempFileMark longer(dir.File("a-much-longer-name-than-before"));
    RemoveMarkedTempFiles();
    EXPECT_EQ(FolderEntries(dir.Path()), (std::vector<std::string>{"kept", "released"}));
    // The marks stay after a removal: their owners drop them.
    WriteFileBytes(dir.File("marked"), "x");
  }
  RemoveMarkedTempFiles();
  EXPECT_EQ(FolderEntries(dir.Path()), (std::vector<std::string>{"kept", "marked", "released"}));
}

// What the termination hook of the forked program saw: written into a pipe from the handler.
int hook_pipe = -1;
const char* hook_file = nullptr;

void ReportToPipe(int signal_number) noexcept {
  // The signal, and whether the marked file was there still when the hook ran.
  const char report[2] = {static_cast<char>(signal_number),
                          static_cast<char>(::access(hook_file, F_OK) == 0 ? 'y' : 'n')};
  (void)!::write(hook_pipe, report, sizeof report);
}

// A program that installs the handlers and is ended by SIGTERM or SIGINT calls its termination
// hook with the signal first, then removes its marked files and ends by that signal.
TEST(TempFileRegistryTest, TerminationRemovesMarkedFilesAndEndsByTheSignal) {
  for (const bool with_hook : {false, true}) {
    for (const int signal_number : {SIGTERM, SIGINT}) {
      SCOPED_TRACE(std::to_string(signal_number) + (with_hook ? " with a hook" : ""));
      TempDir dir;
      const std::string file = dir.File("script.tmp");
      WriteFileBytes(file, "x");
      int pipe_ends[2];
      ASSERT_EQ(::pipe(pipe_ends), 0);
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        ::close(pipe_ends[0]);
        hook_pipe = pipe_ends[1];
        hook_file = file.c_str();
        if (with_hook) SetTerminationHook(ReportToPipe);
        RemoveTempFilesOnTermination();
        TTempFileMark mark(file);
        ::raise(signal_number);
        ::_exit(0);  // not reached
      }
      ::close(pipe_ends[1]);
      char report[3] = {};
      std::size_t got = 0;
      for (ssize_t n = 0; got < sizeof report && (n = ::read(pipe_ends[0], report + got,
                                                              sizeof report - got)) > 0;)
        got += static_cast<std::size_t>(n);
      ::close(pipe_ends[0]);
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_EQ(WTERMSIG(status), signal_number);
      EXPECT_TRUE(FolderEntries(dir.Path()).empty());
      if (with_hook) {
        ASSERT_EQ(got, 2u);
        EXPECT_EQ(report[0], static_cast<char>(signal_number));
        EXPECT_EQ(report[1], 'y');  // the files are removed after the hook
      } else {
        EXPECT_EQ(got, 0u);
      }
    }
  }
}

}  // namespace
}  // namespace dv
