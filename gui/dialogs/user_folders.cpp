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

QString UserFilesFolder() {
  return UserFilesFolder(QCoreApplication::applicationDirPath());
}

}  // namespace dv
