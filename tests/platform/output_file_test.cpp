#include "platform/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/support/temp_dir.h"

namespace dv {
namespace {

using test::TempDir;
using test::WriteFileBytes;

// Two names are one file by the file they lead to where both are there, by their normal
// absolute paths otherwise.
TEST(SameFileTest, NamesOfOneFileWhateverTheirSpelling) {
  TempDir dir;
  WriteFileBytes(dir.File("a.vkt"), "a");
  WriteFileBytes(dir.File("b.vkt"), "a");
  ASSERT_EQ(::mkdir(dir.File("sub").c_str(), 0700), 0);
  ASSERT_EQ(::symlink(dir.File("a.vkt").c_str(), dir.File("sub/link").c_str()), 0);
  ASSERT_EQ(::link(dir.File("a.vkt").c_str(), dir.File("hard").c_str()), 0);
  ASSERT_EQ(::symlink(dir.File("sub").c_str(), dir.File("folder-link").c_str()), 0);
  const struct {
    std::string a;
    std::string b;
    bool same;
  } cases[] = {
      {dir.File("a.vkt"), dir.File("a.vkt"), true},
      {dir.File("a.vkt"), dir.Path() + "//./sub/../a.vkt", true},
      {dir.File("a.vkt"), dir.File("sub/link"), true},
      {dir.File("hard"), dir.File("sub/link"), true},
      {dir.File("a.vkt"), dir.File("b.vkt"), false},  // the same content is no same file
      // Not there: the same place by another spelling, or through a link to its folder.
      {dir.File("new.sql"), dir.Path() + "/sub/..//./new.sql", true},
      {dir.File("sub/new.sql"), dir.File("folder-link/new.sql"), true},
      {dir.File("new.sql"), dir.File("sub/new.sql"), false},
      {dir.File("new.sql"), dir.File("a.vkt"), false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SameFile(c.a, c.b), c.same) << c.a << " | " << c.b;
    EXPECT_EQ(SameFile(c.b, c.a), c.same) << c.b << " | " << c.a;
  }
  // A relative name is taken from the current folder.
  char here[4096];
  ASSERT_NE(::getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
  const bool relative_same = SameFile("./a.vkt", dir.File("a.vkt"));
  const bool relative_new = SameFile("new.sql", dir.File("new.sql"));
  ASSERT_EQ(::chdir(here), 0);
  EXPECT_TRUE(relative_same);
  EXPECT_TRUE(relative_new);
}

}  // namespace
}  // namespace dv
