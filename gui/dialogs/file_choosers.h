// What the file and folder edit boxes ask when their button is pressed: a file to open or save
// and a folder. The boxes put their request to the installed chooser; the default chooser
// answers with Qt's file dialog, a test installs its own to answer without a dialog.
//
// Filters come in the program's form "Description|*.ext;*.ext2|All files (*.*)|*.*" (what the
// product constants and the templates hold) and are turned into Qt's form by NameFilters.
//
// GUI thread only.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/small_set.h"

class QWidget;

namespace dv {

// The options of an open or save dialog. The Qt dialog honours ofOverwritePrompt (a save
// dialog asks before it overwrites only with it), ofFileMustExist and ofPathMustExist (an
// open dialog accepts only an existing file) and ofForceShowHidden; the others are kept for
// the settings that carry them.
enum class TOpenOption : std::uint8_t {
  ofReadOnly,
  ofOverwritePrompt,
  ofHideReadOnly,
  ofNoChangeDir,
  ofShowHelp,
  ofNoValidate,
  ofAllowMultiSelect,
  ofExtensionDifferent,
  ofPathMustExist,
  ofFileMustExist,
  ofCreatePrompt,
  ofShareAware,
  ofNoReadOnlyReturn,
  ofNoTestFileCreate,
  ofNoNetworkButton,
  ofNoLongNames,
  ofOldStyleDialog,
  ofNoDereferenceLinks,
  ofEnableIncludeNotify,
  ofEnableSizing,
  ofDontAddToRecent,
  ofForceShowHidden,
};
using TOpenOptions = TSmallSet<TOpenOption, std::uint32_t, 22>;

// Kind of a file dialog.
enum class TFileDialogKind : std::uint8_t { fdOpen, fdSave };

struct TFileRequest {
  TFileDialogKind kind = TFileDialogKind::fdOpen;
  QWidget* parent = nullptr;
  QString title;
  QString filter;       // "Description|patterns|..."
  QString directory;    // the folder the dialog starts in
  QString file_name;    // the name (or path) it starts with
  QString default_ext;  // without the dot
  TOpenOptions options;
};

struct TFolderRequest {
  QWidget* parent = nullptr;
  QString title;
  QString directory;  // the folder that starts selected
  // The folder browsing starts from (offered in the dialog's side bar, and where browsing
  // starts when directory does not exist); empty for the whole file system.
  QString root;
  // Called whenever the selection changes with its path; returns the text of the status line
  // ("" for none) and whether OK may be pressed.
  std::function<std::pair<QString, bool>(const QString& path)> selection_changed;
  // Called once the dialog is set up.
  std::function<void()> initialized;
};

class IFileChooser {
 public:
  virtual ~IFileChooser() = default;
  // The chosen file, nothing when the dialog was cancelled.
  virtual std::optional<QString> ChooseFile(const TFileRequest& request) = 0;
  // The chosen folder, nothing when browsing was cancelled.
  virtual std::optional<QString> ChooseFolder(const TFolderRequest& request) = 0;
};

// Qt's own (not the platform's) file dialog, so that the folder browser can show its status line.
class TFileDialogChooser : public IFileChooser {
 public:
  std::optional<QString> ChooseFile(const TFileRequest& request) override;
  std::optional<QString> ChooseFolder(const TFolderRequest& request) override;
};

// The chooser the edit boxes use (not owned); nullptr puts the file dialog back.
void SetFileChooser(IFileChooser* chooser);
IFileChooser& FileChooser();

// "Text files|*.txt|All files (*.*)|*.*" -> {"Text files (*.txt)", "All files (*.*)"}: a
// description that already ends with its patterns in brackets stays as it is; a last
// description without patterns gets "*".
QStringList NameFilters(const QString& filter);

}  // namespace dv
