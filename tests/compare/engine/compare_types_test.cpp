// The MySQL engine made on two databases that are not connected: its settings as constructed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "compare/engine/data_compare.h"
#include "compare/core/key_spool.h"
#include "metadata/mysql/my_database.h"
#include "platform/exceptions.h"
#include "tests/support/file_checks.h"
#include "tests/support/temp_dir.h"

namespace dv {
namespace {

// The databases are declared before the engine, so they outlive it: locals are destroyed in
// reverse order.
TEST(MyDataCompareTest, ConstructedEngineHoldsItsDefaults) {
  TMyDatabase source;
  TMyDatabase target;
  TMyDataCompare engine(nullptr, &source, &target);

  EXPECT_EQ(engine.SourceDB, &source);
  EXPECT_EQ(engine.TargetDB, &target);
  EXPECT_EQ(engine.ThreadsCount, 2);
  EXPECT_EQ(engine.RecordsPerFetch, 1000);
  EXPECT_FALSE(engine.IgnoreCase);
  EXPECT_FALSE(engine.CompareBlobs);
  EXPECT_FALSE(engine.LockTables);
  EXPECT_EQ(engine.Script(), nullptr);
  EXPECT_EQ(engine.TableList().Count(), 0);
  EXPECT_TRUE(engine.IsUnicodeScript());

  // TempFolder ends in a slash, so parent_path() only drops the empty last part:
  // "/tmp/ORV_Delvora/" becomes "/tmp/ORV_Delvora", whose filename() is the folder's own name.
  const std::filesystem::path folder(engine.TempFolder);
  EXPECT_EQ(folder.parent_path().filename(), "ORV_Delvora");
  EXPECT_TRUE(std::filesystem::is_directory(folder));
}

TEST(MyDataCompareTest, MySqlEngineAlwaysWritesAScript) {
  TMyDatabase source;
  TMyDatabase target;
  TMyDataCompare engine(nullptr, &source, &target);

  TSyncOptions& options = engine.SyncOptions();
  EXPECT_NE(dynamic_cast<TMySyncOptions*>(&options), nullptr);
  EXPECT_TRUE(options.CreateScript());
  // The setter accepts false without an error, but the option still reads true afterwards.
  options.SetCreateScript(false);
  EXPECT_TRUE(options.CreateScript());

  // Copying options that say "execute at once" leaves it on as well.
  TSyncOptions direct;
  direct.SetCreateScript(false);
  // A value to recognise the copy by: finding 7 in the engine shows that the options were taken
  // over, although CreateScript stayed on.
  direct.CommitAfter = 7;
  engine.SetSyncOptions(direct);
  EXPECT_TRUE(engine.SyncOptions().CreateScript());
  EXPECT_EQ(engine.SyncOptions().CommitAfter, 7);
}

// The engine's temporary folder below a system temporary folder (TMPDIR) prepared by each case:
// the shared "ORV_Delvora" and the user's own "ORV_Delvora-<uid>" as a folder of some mode and
// owner, a link, or absent.
class TempFolderTest : public ::testing::Test {
 protected:
  TempFolderTest() {
    // A writable array, since mkdtemp puts the generated name in place of the X's.
    char pattern[] = "/tmp/dv_tempfolder_XXXXXX";
    base_ = ::mkdtemp(pattern);
    // Copied before setenv below, which may invalidate the pointer that getenv returned.
    if (const char* old = std::getenv("TMPDIR")) saved_tmpdir_ = old;
    ::setenv("TMPDIR", base_.c_str(), 1);
  }
  ~TempFolderTest() override {
    // TMPDIR is put back for the tests that follow in this process, and removed again if it was
    // not set before.
    if (saved_tmpdir_) ::setenv("TMPDIR", saved_tmpdir_->c_str(), 1);
    else ::unsetenv("TMPDIR");
    std::error_code error;
    // The overload with an error code does not throw on a failed removal, as a destructor must
    // not.
    std::filesystem::remove_all(base_, error);
  }

  std::string base_;
  // Empty when TMPDIR was unset, which differs from being set to an empty text.
  std::optional<std::string> saved_tmpdir_;
};

// An empty {} in the table means an absent folder. The mode and the owner count only for kFolder;
// a link's target is made with 0700 whatever the mode says.
struct FolderSetup {
  enum Kind { kAbsent, kFolder, kLinkToPrivateFolder } kind = kAbsent;
  mode_t mode = 0700;
  bool foreign_owner = false;  // owned by "nobody" (needs root)
};

// The engine picks its folder while being constructed, so each case first lays out the shared and
// the own folder and only then makes the engine. It must take the shared one if that is private or
// can be made so, else the user's own, else none.
TEST_F(TempFolderTest, OnlyAFolderNoOneElseCanWriteIsTaken) {
  const std::string own_name = "ORV_Delvora-" + std::to_string(::geteuid());
  const struct {
    const char* name;
    FolderSetup shared;
    FolderSetup own;
    const char* expected;  // the folder taken, "" for none
    const char* problem;   // part of the reason when none
  } cases[] = {
      {"both made when absent", {}, {}, "ORV_Delvora", ""},
      {"the user's own folder narrowed to the user", {FolderSetup::kFolder, 0755}, {}, "ORV_Delvora", ""},
      {"world-writable shared folder: the own one", {FolderSetup::kFolder, 0777}, {}, "own", ""},
      {"group-writable shared folder: the own one", {FolderSetup::kFolder, 0770}, {}, "own", ""},
      {"both world-writable",
       {FolderSetup::kFolder, 0777},
       {FolderSetup::kFolder, 0777},
       "",
       "may be written by other users"},
      {"group-writable and a link",
       {FolderSetup::kFolder, 0775},
       {FolderSetup::kLinkToPrivateFolder},
       "",
       "is not a folder"},
      {"another user's and world-writable",
       {FolderSetup::kFolder, 0700, true},
       {FolderSetup::kFolder, 0757},
       "",
       "belongs to another user"},
      {"another user's, then the own one", {FolderSetup::kFolder, 0755, true}, {}, "own", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Giving a folder to another user needs root, so these cases are passed over for ordinary
    // users.
    if ((c.shared.foreign_owner || c.own.foreign_owner) && ::geteuid() != 0) continue;
    std::error_code error;
    // The cases share one base folder, and a folder left by the previous case would make the mkdir
    // below fail.
    for (const auto& entry : std::filesystem::directory_iterator(base_))
      std::filesystem::remove_all(entry.path(), error);
    const auto prepare = [&](const FolderSetup& setup, const std::string& name) {
      const std::string path = base_ + "/" + name;
      if (setup.kind == FolderSetup::kFolder) {
        ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
        // mkdir's mode is cut by the umask (0777 becomes 0755 under 022), so the exact mode is set
        // separately.
        ASSERT_EQ(::chmod(path.c_str(), setup.mode), 0);
        if (setup.foreign_owner) {
          ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        }
      } else if (setup.kind == FolderSetup::kLinkToPrivateFolder) {
        // The target is a private folder of the user's own, so the link itself is the only ground
        // for refusing it.
        const std::string target = base_ + "/elsewhere";
        ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
        ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
      }
    };
    prepare(c.shared, "ORV_Delvora");
    prepare(c.own, own_name);

    TMyDatabase source;
    TMyDatabase target;
    TMyDataCompare engine(nullptr, &source, &target);
    // "own" stands for the name with the user's id, which is known only at run time.
    const std::string expected = std::string(c.expected) == "own" ? own_name : c.expected;
    if (!expected.empty()) {
      EXPECT_EQ(engine.TempFolder, base_ + "/" + expected + "/");
      EXPECT_TRUE(engine.TempFolderProblem().empty()) << engine.TempFolderProblem();
      struct stat facts {};
      // lstat does not follow links, so a link to a folder would fail the S_ISDIR check.
      ASSERT_EQ(::lstat((base_ + "/" + expected).c_str(), &facts), 0);
      EXPECT_TRUE(S_ISDIR(facts.st_mode));
      // The mask drops the file type and keeps all permission bits. A shared folder prepared with
      // 0755 must have been narrowed to 0700 by now.
      EXPECT_EQ(facts.st_mode & 07777, 0700u);
      EXPECT_EQ(facts.st_uid, ::geteuid());
      continue;
    }
    // Nothing is written anywhere: the script fails with the reason.
    EXPECT_EQ(engine.TempFolder, "");
    // The reason has to cover both candidates: the link case looks for the own folder's problem,
    // the case of another user's folder for the shared one's.
    EXPECT_NE(engine.TempFolderProblem().find(c.problem), std::string::npos)
        << engine.TempFolderProblem();
    engine.SyncOptions().CommitAfter = 1;
    try {
      engine.CreateScript();
      ADD_FAILURE() << "CreateScript did not fail";
    } catch (const EFileError& error) {
      EXPECT_NE(error.Message().find("No private folder for temporary files"), std::string::npos)
          << error.Message();
    }
    EXPECT_EQ(engine.Script(), nullptr);
    std::vector<std::string> files;
    // The prepared folders may remain, so only other entries count. is_directory() follows links,
    // so the prepared link to a folder is not counted either.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(base_))
      if (!entry.is_directory()) files.push_back(entry.path().string());
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(files.empty()) << files.front();
  }
}

// The temporary files of a run (key spool, script and spool streams) that cannot be written say
// why: the file and the system's reason (here a file-size limit; a full disk says "No space
// left on device" the same way).
TEST(TemporaryFileTest, FailedWritesNameTheFileAndTheSystemsReason) {
  test::TempDir dir;
  // 64 KiB a write against the 16 KiB limit set below, so a single write is already four times too
  // large.
  const std::string bytes(64 * 1024, 'k');
  const struct {
    const char* name;
    // The error may come out of any call in the function, since a buffered write can fail as late
    // as the flush or the read back.
    std::function<void(const std::string&)> write;
  } cases[] = {
      {"keys.tmp",
       [&](const std::string& file) {
         TKeySpool spool(file);
         spool.Append(1, bytes);
         spool.Append(2, bytes);
         spool.Read(1);
       }},
      {"script.tmp",
       [&](const std::string& file) {
         TdvFileStream stream(file);
         stream.Write(bytes.data(), bytes.size());
         stream.Write(bytes.data(), bytes.size());
         stream.Flush();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.File(c.name);
    // Made anew for each case and destroyed at the end of its pass through the loop, after the
    // error has been checked.
    test::FileSizeLimit limit(16 * 1024);
    try {
      c.write(file);
      ADD_FAILURE() << "written";
    } catch (const EFileError& error) {
      // The whole text is compared, with the full path and the system's wording for a file over
      // the size limit.
      EXPECT_EQ(std::string(error.what()), "Error writing file \"" + file + "\". File too large");
    }
  }
}

}  // namespace
}  // namespace dv
