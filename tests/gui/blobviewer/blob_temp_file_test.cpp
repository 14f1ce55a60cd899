// The BLOB viewer's temporary file: private in a private folder, never written through a
// planted link, renamed for the pages without ever handing out another file's name.
#include "gui/blobviewer/blob_temp_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <string>

#include "platform/exceptions.h"

namespace dv {
namespace {

// An unreadable or missing file gives the marker text, not an empty array, so it can't pass for an
// empty value in a comparison.
QByteArray ReadFile(const QString& name) {
  QFile file(name);
  if (!file.open(QIODevice::ReadOnly)) return "<unreadable>";
  return file.readAll();
}

// ASSERT_TRUE needs a void function and leaves only this helper, so a test runs on after a failed
// open. The bytes reach the disk when the QFile is destroyed.
void WriteFile(const QString& name, const QByteArray& bytes) {
  QFile file(name);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// Uses lstat, which does not follow a link, so the S_ISLNK check sees the link itself. If it
// fails, the zeroed mode matches no file type.
mode_t ModeOf(const std::string& name) {
  struct stat facts {};
  EXPECT_EQ(::lstat(name.c_str(), &facts), 0) << name;
  return facts.st_mode;
}

// A private folder of the test's own (0700), as the engine makes it.
class BlobTempFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    ASSERT_EQ(::chmod(Folder().c_str(), 0700), 0);
  }
  std::string Folder() const { return dir_.path().toStdString(); }
  QString Path(const char* name) const { return dir_.filePath(name); }

  QTemporaryDir dir_;
};

TEST_F(BlobTempFileTest, WritesTheValueToAFileOnlyTheUserMayReadInTheUsersFolder) {
  TBlobTempFile file(Folder());
  // The length is given because the value starts with a zero byte: 1 + 1 + 5 letters + 1 = 8
  // bytes. Taken as a C string it would be empty.
  const QByteArray value("\x00\x01photo\xFF", 8);
  file.Write(value.constData(), static_cast<std::size_t>(value.size()));
  EXPECT_EQ(file.FileName(), Path("blobview.tmp").toStdString());
  EXPECT_EQ(ReadFile(Path("blobview.tmp")), value);
  EXPECT_TRUE(S_ISREG(ModeOf(file.FileName())));
  // The mask drops the file type bits but keeps the set-id and sticky bits, so those must be clear
  // too.
  EXPECT_EQ(ModeOf(file.FileName()) & 07777, 0600u);
  EXPECT_EQ(ModeOf(Folder()) & 07777, 0700u);
}

TEST_F(BlobTempFileTest, RefusesALinkPlantedAtItsNameAndLeavesItsTargetAlone) {
  QTemporaryDir elsewhere;
  const QString victim = elsewhere.filePath("settings.ini");
  WriteFile(victim, "keep me");
  ASSERT_EQ(::symlink(victim.toStdString().c_str(), Path("blobview.tmp").toStdString().c_str()), 0);

  TBlobTempFile file(Folder());
  EXPECT_THROW(file.Write("secret", 6), EFileError);
  EXPECT_EQ(ReadFile(victim), "keep me");
  EXPECT_TRUE(S_ISLNK(ModeOf(Path("blobview.tmp").toStdString())));
  EXPECT_TRUE(file.FileName().empty());
}

TEST_F(BlobTempFileTest, RefusesAFolderOthersMayEnterOrThatIsALink) {
  const struct {
    const char* name;
    // Changes the folder as the case needs and returns the path to hand to TBlobTempFile, which
    // may differ from the folder.
    std::function<std::string(const std::string& folder)> prepare;
  } cases[] = {
      {"group and others may write",
       [](const std::string& folder) {
         ::chmod(folder.c_str(), 0777);
         return folder;
       }},
      {"others may read",
       [](const std::string& folder) {
         ::chmod(folder.c_str(), 0755);
         return folder;
       }},
      {"a link to a private folder",
       [](const std::string& folder) {
         // The link stands beside the folder, so QTemporaryDir does not remove it; it is unlinked
         // before the case and after the loop. The folder is back at 0700 by then, leaving the
         // link as the only difference.
         const std::string link = folder + "-link";
         ::unlink(link.c_str());
         ::symlink(folder.c_str(), link.c_str());
         return link;
       }},
      {"no folder", [](const std::string&) { return std::string(); }},
  };
  for (const auto& c : cases) {
    ::chmod(Folder().c_str(), 0700);
    TBlobTempFile file(c.prepare(Folder()));
    EXPECT_THROW(file.Write("value", 5), EFileError) << c.name;
    // Looks in the real folder, so the link case also shows that nothing was written through the
    // link.
    EXPECT_FALSE(QFile::exists(Path("blobview.tmp"))) << c.name;
  }
  ::unlink((Folder() + "-link").c_str());
}

TEST_F(BlobTempFileTest, AFileLeftByAnEarlierRunIsReplaced) {
  // Longer than the new value (23 bytes against 9), so writing over it without truncating would
  // leave a tail.
  WriteFile(Path("blobview.tmp"), "value of an earlier run");
  TBlobTempFile file(Folder());
  file.Write("new value", 9);
  EXPECT_EQ(ReadFile(Path("blobview.tmp")), "new value");
  EXPECT_EQ(ModeOf(file.FileName()) & 07777, 0600u);
}

TEST_F(BlobTempFileTest, RenamingKeepsTheValueUnderTheNameItReports) {
  // A leftover file at the new name is replaced by the value; a name that cannot be taken (a
  // folder is there) leaves the value where it was, and FileName says so.
  WriteFile(Path("blobview.mpg"), "leftover clip");
  // The inner folder keeps blobview.html from being empty, so neither a rename nor an rmdir can
  // clear the name.
  ASSERT_TRUE(QDir(dir_.path()).mkpath("blobview.html/inside"));
  TBlobTempFile file(Folder());
  file.Write("value", 5);

  EXPECT_FALSE(file.ChangeExtension(".html"));
  EXPECT_EQ(file.FileName(), Path("blobview.tmp").toStdString());
  EXPECT_EQ(ReadFile(Path("blobview.tmp")), "value");

  EXPECT_TRUE(file.ChangeExtension(".mpg"));
  EXPECT_EQ(file.FileName(), Path("blobview.mpg").toStdString());
  EXPECT_EQ(ReadFile(Path("blobview.mpg")), "value");
  EXPECT_FALSE(QFile::exists(Path("blobview.tmp")));
  // Asking for the extension the file already has counts as success.
  EXPECT_TRUE(file.ChangeExtension(".mpg"));

  file.Delete();
  EXPECT_TRUE(file.FileName().empty());
  EXPECT_FALSE(QFile::exists(Path("blobview.mpg")));
  EXPECT_FALSE(file.ChangeExtension(".html"));
}

TEST_F(BlobTempFileTest, TheNextValueAndTheEndDeleteTheFile) {
  {
    TBlobTempFile file(Folder() + "/");
    file.Write("first", 5);
    ASSERT_TRUE(file.ChangeExtension(".html"));
    // No Delete comes first: Write itself removes the renamed file and starts again at
    // blobview.tmp.
    file.Write("second", 6);
    EXPECT_FALSE(QFile::exists(Path("blobview.html")));
    EXPECT_EQ(ReadFile(Path("blobview.tmp")), "second");
  }
  // Runs after the inner scope has destroyed the object; Hidden makes dot files count as leftovers
  // too.
  EXPECT_TRUE(QDir(dir_.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

}  // namespace
}  // namespace dv
