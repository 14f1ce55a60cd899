// The folder the desktop program proposes for a template or script named without a folder: the
// program's own while it can be written, else the user's folders by the XDG conventions.
#include "gui/dialogs/user_folders.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QDir>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace dv::test {
namespace {

TEST(UserFilesFolder, TheProgramsFolderWhileItCanBeWrittenElseTheUsersFolders) {
  TempDir dir;
  const QString home = QString::fromStdString(dir.File("home"));
  const ScopedEnv home_value("HOME", home.toLocal8Bit().constData());
  const ScopedEnv config("XDG_CONFIG_HOME", dir.File("config").c_str());
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir.File("config"))));
  ASSERT_TRUE(QDir().mkpath(home));
  const QString program = QString::fromStdString(dir.File("bin"));
  ASSERT_TRUE(QDir().mkpath(program));
  // A folder that is not there stands for one that cannot be written (also for root).
  const QString installed = QString::fromStdString(dir.File("installed/bin"));

  struct Case {
    const char* what;
    const char* user_dirs;  // user-dirs.dirs, nullptr for none
    std::vector<const char*> made;
    QString program_folder;
    QString expected;
  };
  const std::vector<Case> cases = {
      {"a program folder that can be written", nullptr, {}, program, program},
      {"the templates folder as configured",
       "XDG_TEMPLATES_DIR=\"$HOME/Vorlagen\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n",
       {"Vorlagen", "Dokumente"},
       installed,
       home + "/Vorlagen"},
      {"the documents folder when the templates folder is not there",
       "XDG_TEMPLATES_DIR=\"$HOME/Vorlagen2\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n",
       {"Dokumente"},
       installed,
       home + "/Dokumente"},
      {"the usual templates folder without a configuration", nullptr, {"Templates"}, installed,
       home + "/Templates"},
      {"the home folder when neither is there",
       "XDG_TEMPLATES_DIR=\"$HOME/none1\"\nXDG_DOCUMENTS_DIR=\"$HOME/none2\"\n",
       {},
       installed,
       home},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QDir(home).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(home));
    ::unlink(dir.File("config/user-dirs.dirs").c_str());
    if (c.user_dirs) WriteFileBytes(dir.File("config/user-dirs.dirs"), c.user_dirs);
    for (const char* folder : c.made) ASSERT_TRUE(QDir(home).mkpath(folder));
    EXPECT_EQ(UserFilesFolder(c.program_folder), c.expected);
  }
}

// Language files: the program's folder "Languages" while it can be written or made there, else
// the user's data folder. A path below a regular file stands for a folder that cannot be
// written (also for root).
TEST(UserFilesFolder, LanguageFilesInTheProgramsFolderWhileItCanBeWrittenElseTheUsersData) {
  TempDir dir;
  const ScopedEnv data("XDG_DATA_HOME", dir.File("data").c_str());
  const QString user = QString::fromStdString(dir.File("data/MyDelvora/Languages"));
  EXPECT_EQ(UserLanguagesFolder(), user);
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir.File("bin/Languages"))));
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir.File("empty"))));
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir.File("blocked"))));
  WriteFileBytes(dir.File("blocked/Languages"), "x");
  WriteFileBytes(dir.File("plain"), "x");
  const struct {
    const char* what;
    std::string program_folder;
    QString expected;
  } cases[] = {
      {"its folder is there", dir.File("bin"), QString::fromStdString(dir.File("bin/Languages"))},
      {"its folder can be made", dir.File("empty"),
       QString::fromStdString(dir.File("empty/Languages"))},
      {"a file in the way", dir.File("blocked"), user},
      {"a program folder that cannot be written", dir.File("plain/bin"), user},
      {"no program folder", "", user},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LanguagesFolder(QString::fromStdString(c.program_folder)), c.expected) << c.what;
}

}  // namespace
}  // namespace dv::test
