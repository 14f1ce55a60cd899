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

}  // namespace
}  // namespace dv::test
