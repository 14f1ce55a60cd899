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

// A program that installs the handlers and is ended by SIGTERM or SIGINT removes its marked
// files and ends by that signal.
TEST(TempFileRegistryTest, TerminationRemovesMarkedFilesAndEndsByTheSignal) {
  for (const int signal_number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal_number);
    TempDir dir;
    const std::string file = dir.File("script.tmp");
    WriteFileBytes(file, "x");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      RemoveTempFilesOnTermination();
      TTempFileMark mark(file);
      ::raise(signal_number);
      ::_exit(0);  // not reached
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), signal_number);
    EXPECT_TRUE(FolderEntries(dir.Path()).empty());
  }
}

}  // namespace
}  // namespace dv
