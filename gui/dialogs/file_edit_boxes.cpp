// The file and folder edit boxes and the folder browser behind the folder box.
#include "gui/dialogs/file_edit_boxes.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStyle>
#include <QToolButton>

namespace dv {
namespace {

// Either kind of separator counts as an end, so "/data/" and "/" come back unchanged and "/data"
// becomes "/data/". An empty path stays empty; with a separator added, "no folder" would turn into
// the root.
QString WithTrailingSeparator(const QString& path) {
  if (path.isEmpty() || path.endsWith('/') || path.endsWith(QDir::separator())) return path;
  return path + QDir::separator();
}

// Takes just the first location of Qt's list. An empty list gives an empty string, which Execute
// hands on as a root meaning the whole file system.
QString StandardFolder(QStandardPaths::StandardLocation location) {
  const QStringList folders = QStandardPaths::standardLocations(location);
  return folders.isEmpty() ? QString() : folders.first();
}

}  // namespace

// Empty means no particular root, so the default branch covers bfDesktopExpanded together with the
// places that have no case here. bfMyComputer differs: it names the root folder itself.
QString BrowseRootPath(TcxBrowseFolders root) {
  switch (root) {
    case TcxBrowseFolders::bfDesktop:
    case TcxBrowseFolders::bfDesktopDirectory:
      return StandardFolder(QStandardPaths::DesktopLocation);
    case TcxBrowseFolders::bfPersonal:
      return StandardFolder(QStandardPaths::DocumentsLocation);
    case TcxBrowseFolders::bfFonts:
      return StandardFolder(QStandardPaths::FontsLocation);
    case TcxBrowseFolders::bfPrograms:
    case TcxBrowseFolders::bfStartMenu:
      return StandardFolder(QStandardPaths::ApplicationsLocation);
    case TcxBrowseFolders::bfMyComputer:
      return QDir::rootPath();
    default:
      return {};
  }
}

// ---------------------------------------------------------------------------------------------
// TcxBrowseFolder

TcxBrowseFolder::TcxBrowseFolder(QObject* owner) : QObject(owner) {}

// Trims before counting, so outer blanks use up none of the 50 characters. A path of 50 characters
// is shown whole; one of 51 becomes 50 characters plus "...", 53 in all.
QString TcxBrowseFolder::StatusText(const QString& path) {
  const QString trimmed = path.trimmed();
  if (trimmed.size() <= 50) return trimmed;
  return trimmed.left(50) + "...";
}

// Directory is both input and result: it gives the starting folder and is overwritten only when a
// folder was chosen, so after a cancel it still holds what the caller put in.
bool TcxBrowseFolder::Execute() {
  TFolderRequest request;
  // Without a widget as owner the cast gives nullptr, and the active window becomes the parent.
  // That may be nullptr too, and the dialog then has no parent.
  auto* owner = qobject_cast<QWidget*>(parent());
  request.parent = owner != nullptr ? owner->window() : QApplication::activeWindow();
  request.title = Title;
  // The separators are taken off the request's copy, leaving Directory untouched. "/data//"
  // becomes "/data", while a lone "/" stays because the loop stops at one character.
  request.directory = Directory;
  // The browser selects the folder itself, without the trailing separator.
  while (request.directory.size() > 1 &&
         (request.directory.endsWith('/') || request.directory.endsWith(QDir::separator())))
    request.directory.chop(1);
  request.root = BrowseRootPath(RootFolder);
  // Both callbacks capture this browser, so a chooser may call them only while ChooseFolder runs:
  // the folder edit's browser is a local variable and is gone soon after.
  request.initialized = [this] {
    if (OnInitialized) OnInitialized(this);
  };
  // OnDirChanged runs before the status line is made, so a handler that changes PathInStatus
  // already affects this answer. The second value keeps OK disabled while no path is selected.
  request.selection_changed = [this](const QString& path) {
    if (OnDirChanged) OnDirChanged(this, path);
    return std::pair<QString, bool>(PathInStatus ? StatusText(path) : QString(), !path.isEmpty());
  };
  const std::optional<QString> chosen = FileChooser().ChooseFolder(request);
  if (!chosen) return false;
  Directory = WithTrailingSeparator(*chosen);
  return true;
}

// ---------------------------------------------------------------------------------------------
// TcxCustomFilenameEdit

TcxCustomFilenameEdit::TcxCustomFilenameEdit(QWidget* parent) : QLineEdit(parent) {
  // The line edit owns the action. It starts with an empty icon, and button_ must be set before
  // SetButtonKind, which uses it to put the picture in.
  button_ = addAction(QIcon(), QLineEdit::TrailingPosition);
  button_->setObjectName("Button");
  SetButtonKind(0);
  // ButtonClick is pure virtual here. Calling it from the lambda works because a click comes only
  // after the derived object is complete.
  connect(button_, &QAction::triggered, this, [this] { ButtonClick(); });
  // textChanged also fires for setText and clear, so OnChange runs for a folder or file taken from
  // a dialog as well as for typing.
  connect(this, &QLineEdit::textChanged, this, [this] {
    if (OnChange) OnChange(this);
  });
}

// Qt makes the tool button itself when the action is added, so it is found through its default
// action. Other buttons in the edit, such as Qt's clear button, do not match.
QToolButton* TcxCustomFilenameEdit::Button() const {
  for (QToolButton* button : findChildren<QToolButton*>())
    if (button->defaultAction() == button_) return button;
  return nullptr;
}

void TcxCustomFilenameEdit::SetButtonKind(int kind) {
  button_->setIcon(
      style()->standardIcon(kind == 1 ? QStyle::SP_DialogSaveButton : QStyle::SP_DirOpenIcon));
}

// The check is made once, at the first show. Text that equals the object name later on is the
// user's own and survives hiding and showing the box. Clearing runs OnChange if it is set.
void TcxCustomFilenameEdit::showEvent(QShowEvent* event) {
  if (!shown_) {
    shown_ = true;
    if (!objectName().isEmpty() && text() == objectName()) clear();
  }
  QLineEdit::showEvent(event);
}

// ---------------------------------------------------------------------------------------------
// TcxFilenameEdit

TcxFilenameEdit::TcxFilenameEdit(QWidget* parent) : TcxCustomFilenameEdit(parent) {}

void TcxFilenameEdit::SetKind(TFileDialogKind value) {
  kind_ = value;
  SetButtonKind(value == TFileDialogKind::fdSave ? 1 : 0);
}

// Goes through SetKind so that the button's picture follows the kind. The text and the event
// handlers of this box are left as they are.
void TcxFilenameEdit::Assign(const TcxFilenameEdit& source) {
  SetKind(source.kind_);
  Filter = source.Filter;
  InitialDir = source.InitialDir;
  DefaultExt = source.DefaultExt;
  Title = source.Title;
  Options = source.Options;
}

void TcxFilenameEdit::ButtonClick() {
  // The handler runs before the request is filled, so what it changes in Filter, InitialDir,
  // Options or the text counts for this very dialog.
  if (OnButtonClick) OnButtonClick(this, 0);
  TFileRequest request;
  request.kind = kind_;
  request.parent = window();
  request.title = Title;
  request.filter = Filter;
  request.default_ext = DefaultExt;
  request.options = Options;
  const QString current = text();
  if (InitialDir.isEmpty()) {
    // Start where the current file lies, with its bare name.
    const QFileInfo info(QDir::fromNativeSeparators(current));
    if (!current.isEmpty()) {
      // "/data/a.sql" gives the folder "/data" and the name "a.sql". For a bare "a.sql" QFileInfo
      // would report the folder ".", so the directory is left empty instead.
      if (QDir::fromNativeSeparators(current).contains('/'))
        request.directory = QDir::toNativeSeparators(info.path());
      request.file_name = info.fileName();
    }
  } else {
    // A set InitialDir wins over the folder in the text; the text is passed on whole, even when it
    // holds a path.
    request.directory = InitialDir;
    request.file_name = current;
  }
  if (const std::optional<QString> chosen = FileChooser().ChooseFile(request)) setText(*chosen);
}

// ---------------------------------------------------------------------------------------------
// TcxDirectoryEdit

TcxDirectoryEdit::TcxDirectoryEdit(QWidget* parent) : TcxCustomFilenameEdit(parent) {}

void TcxDirectoryEdit::ButtonClick() {
  // Owned by this edit, so Execute takes the edit's window as the dialog's parent.
  TcxBrowseFolder browser(this);
  browser.ViewFlags = ViewFlags;
  browser.RootFolder = RootFolder;
  browser.PathInStatus = PathInStatus;
  browser.Title = Title;
  QString start = text();
  if (start.isEmpty()) {
    start = QCoreApplication::applicationDirPath();
    if (start.isEmpty()) start = QDir::currentPath();
  }
  browser.Directory = WithTrailingSeparator(QDir::toNativeSeparators(start));
  // The starting folder is not written to the box on a cancel. After a choice, setText runs
  // OnChange first; OnButtonClick follows in both cases, so its handler cannot take the call as a
  // sign that a folder was chosen.
  if (browser.Execute()) setText(browser.Directory);
  if (OnButtonClick) OnButtonClick(this, 0);
}

}  // namespace dv
