// Edit boxes for a file name and for a folder, each with one button at its right end: the file
// edit's button opens a file dialog (open or save, as its Kind says), the folder edit's button
// browses for a folder (TcxBrowseFolder). They stand on the template, language, tunnel (SSH key
// file), preferences and Excel export forms.
//
// The dialogs themselves come from the installed file chooser (file_choosers.h), so tests
// answer them without a real dialog. The edit's text is the file name or the folder; when the
// edit is first shown with its own object name as text (an unset box), the text is cleared.
//
// Events (sender first): OnButtonClick (sender, button index 0) runs before the file dialog of
// a file edit and after the browsing of a folder edit; OnChange runs when the text changes.
//
// GUI thread only.
#pragma once

#include <QLineEdit>
#include <QString>
#include <cstdint>
#include <functional>

#include "gui/dialogs/file_choosers.h"
#include "platform/small_set.h"

class QAction;
class QToolButton;

namespace dv {

// The places a folder browser can start from. Those without a counterpart on this platform
// give the whole file system, as bfDesktopExpanded does.
enum class TcxBrowseFolders : std::uint8_t {
  bfControlPanel,
  bfDesktop,
  bfDesktopExpanded,
  bfDesktopDirectory,
  bfFavorites,
  bfFonts,
  bfMyComputer,
  bfNetwork,
  bfNetworkNeighborhood,
  bfPersonal,
  bfPrograms,
  bfPrinters,
  bfRecent,
  bfRecycleBin,
  bfSendto,
  bfStartMenu,
  bfStartup,
  bfTemplates,
};
// The folder of a browse root here; empty for the whole file system.
QString BrowseRootPath(TcxBrowseFolders root);

// What the browser offers. Qt's folder dialog shows file-system folders only; the flags are
// kept so that boxes carry them as set.
enum class TcxBrowseViewFlag : std::uint8_t {
  bvBrowseForComputer,
  bvBrowseForPrinter,
  bvDontGoBelowDomain,
  bvFileSysAncestors,
  bvFileSysDirsOnly,
  bvStatusText,
};
using TcxBrowseViewFlags = TSmallSet<TcxBrowseViewFlag, std::uint8_t, 6>;

// A folder browser: Execute asks the file chooser for a folder, starting at Directory.
class TcxBrowseFolder : public QObject {
  Q_OBJECT

 public:
  // Owner: the dialog's parent window is the owner's window when the owner is a widget.
  explicit TcxBrowseFolder(QObject* owner = nullptr);

  // The chosen folder, with a trailing separator.
  QString Directory;
  QString Title;
  TcxBrowseViewFlags ViewFlags{TcxBrowseViewFlag::bvFileSysDirsOnly,
                               TcxBrowseViewFlag::bvStatusText};
  bool PathInStatus = true;
  TcxBrowseFolders RootFolder = TcxBrowseFolders::bfDesktopExpanded;

  // Once the dialog is set up.
  std::function<void(TcxBrowseFolder* sender)> OnInitialized;
  // Whenever the selection changes, with the selected folder.
  std::function<void(TcxBrowseFolder* sender, const QString& directory)> OnDirChanged;

  // True when a folder was chosen (it is then in Directory), false when browsing was cancelled.
  bool Execute();

  // The status line for a selected path: trimmed, cut after 50 characters with "..." added.
  static QString StatusText(const QString& path);
};

class TcxCustomFilenameEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit TcxCustomFilenameEdit(QWidget* parent = nullptr);

  std::function<void(TcxCustomFilenameEdit* sender, int button_index)> OnButtonClick;
  std::function<void(TcxCustomFilenameEdit* sender)> OnChange;

  // The button's action and the tool button that shows it.
  QAction* ButtonAction() const { return button_; }
  QToolButton* Button() const;

  // What pressing the button does.
  virtual void ButtonClick() = 0;

 protected:
  // Shows the button's picture: 0 open or folder, 1 save.
  void SetButtonKind(int kind);
  void showEvent(QShowEvent* event) override;

 private:
  QAction* button_ = nullptr;
  bool shown_ = false;
};

class TcxFilenameEdit : public TcxCustomFilenameEdit {
  Q_OBJECT

 public:
  explicit TcxFilenameEdit(QWidget* parent = nullptr);

  TFileDialogKind Kind() const { return kind_; }
  void SetKind(TFileDialogKind value);
  QString FileName() const { return text(); }
  void SetFileName(const QString& value) { setText(value); }

  QString Filter;
  QString InitialDir;
  QString DefaultExt;
  QString Title;
  TOpenOptions Options{TOpenOption::ofHideReadOnly, TOpenOption::ofEnableSizing};

  // Copies Kind, Filter, InitialDir, DefaultExt, Title and Options of source.
  void Assign(const TcxFilenameEdit& source);

  // OnButtonClick, then the open or save dialog; a confirmed choice becomes the text.
  void ButtonClick() override;

 private:
  TFileDialogKind kind_ = TFileDialogKind::fdOpen;
};

class TcxDirectoryEdit : public TcxCustomFilenameEdit {
  Q_OBJECT

 public:
  explicit TcxDirectoryEdit(QWidget* parent = nullptr);

  QString Directory() const { return text(); }
  void SetDirectory(const QString& value) { setText(value); }

  QString Title = "Browse";
  bool PathInStatus = true;
  TcxBrowseFolders RootFolder = TcxBrowseFolders::bfDesktopExpanded;
  TcxBrowseViewFlags ViewFlags{TcxBrowseViewFlag::bvFileSysDirsOnly,
                               TcxBrowseViewFlag::bvStatusText};

  // Browses from the edit's folder (the program's folder when empty); a confirmed choice
  // becomes the text; then OnButtonClick.
  void ButtonClick() override;
};

}  // namespace dv
