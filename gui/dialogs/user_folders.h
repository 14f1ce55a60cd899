// Where the desktop program proposes the files a user saves from it (templates, synchronization
// scripts) when the user names no folder.
//
// The program's own folder while it can be written, so that the files of existing users stay
// where they were. An installed copy's folder cannot be written: then the user's folders by the
// XDG conventions, the templates folder (XDG_TEMPLATES_DIR of user-dirs.dirs, ~/Templates) when
// it is there, else the documents folder (XDG_DOCUMENTS_DIR, ~/Documents) when it is there,
// else the home folder. Nothing is made.
//
// Language files follow the same rule: the program's folder "Languages" while it can be written
// (or, not there yet, made), else the user's data folder by the XDG conventions.
#pragma once

#include <QString>

namespace dv {

// The folder for the running program (QCoreApplication::applicationDirPath()).
QString UserFilesFolder();
// The same for a program in program_folder.
QString UserFilesFolder(const QString& program_folder);

// The user's own language files: $XDG_DATA_HOME/MyDelvora/Languages
// (~/.local/share/MyDelvora/Languages). Nothing is made.
QString UserLanguagesFolder();
// The folder language files go into for a program in program_folder: its folder "Languages"
// while it can be written, or made when it is not there, else UserLanguagesFolder().
QString LanguagesFolder(const QString& program_folder);

}  // namespace dv
