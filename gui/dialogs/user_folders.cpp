#include "gui/dialogs/user_folders.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <initializer_list>

namespace dv {

namespace {

bool IsWritableFolder(const QString& folder) {
  return !folder.isEmpty() && QFileInfo(folder).isDir() &&
         ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
}

}  // namespace

QString UserFilesFolder(const QString& program_folder) {
  if (IsWritableFolder(program_folder)) return program_folder;
  for (const QStandardPaths::StandardLocation location :
       {QStandardPaths::TemplatesLocation, QStandardPaths::DocumentsLocation}) {
    const QString folder = QStandardPaths::writableLocation(location);
    // The home folder itself is what the conventions name when a folder is not configured.
    if (IsWritableFolder(folder) && QDir(folder) != QDir::home()) return folder;
  }
  return QDir::homePath();
}

QString UserLanguagesFolder() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
      .filePath("MyDelvora/Languages");
}

QString LanguagesFolder(const QString& program_folder) {
  if (!program_folder.isEmpty()) {
    const QString own = QDir(program_folder).filePath("Languages");
    // A folder that is not there yet is made in the program's folder when that can be written.
    const bool usable = QFileInfo::exists(own) || QFileInfo(own).isSymLink()
                            ? IsWritableFolder(own)
                            : IsWritableFolder(program_folder);
    if (usable) return own;
  }
  return UserLanguagesFolder();
}

QString UserFilesFolder() {
  return UserFilesFolder(QCoreApplication::applicationDirPath());
}

}  // namespace dv
