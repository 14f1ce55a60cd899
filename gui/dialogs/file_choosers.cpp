// The file and folder choosers: Qt's file dialog as the default, filters in Qt's form.
#include "gui/dialogs/file_choosers.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

namespace dv {
namespace {

// Turns a request for a file or folder into a modal QFileDialog and returns the chosen path with
// native separators, or nullopt when the user cancels. Callers get their chooser from FileChooser,
// which prefers the one installed here over the built-in dialog. The installed chooser is not
// owned: it must live until another is set, and setting nullptr brings the built-in one back.
IFileChooser* installed_chooser = nullptr;

}  // namespace

QStringList NameFilters(const QString& filter) {
  QStringList result;
  const QStringList parts = filter.split('|');
  // Parts come in pairs of description and patterns. "Text|*.txt;*.log|All|" gives "Text (*.txt
  // *.log)" and "All (*)".
  for (qsizetype i = 0; i < parts.size(); i += 2) {
    const QString description = parts[i].trimmed();
    QString patterns = i + 1 < parts.size() ? parts[i + 1].trimmed() : QString();
    // A '|' at the end of a complete pair leaves one empty part, which is skipped here.
    if (description.isEmpty() && patterns.isEmpty()) continue;
    if (patterns.isEmpty()) patterns = "*";
    patterns.replace(';', ' ');
    const QString bracketed = "(" + patterns + ")";
    // A description that already ends with its patterns, as in "Text (*.txt)|*.txt", is not given
    // them twice.
    result << (description.endsWith(bracketed) ? description
               : description.isEmpty()         ? bracketed
                                               : description + " " + bracketed);
  }
  return result;
}

std::optional<QString> TFileDialogChooser::ChooseFile(const TFileRequest& request) {
  QFileDialog dialog(request.parent, request.title, request.directory);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  const bool save = request.kind == TFileDialogKind::fdSave;
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  if (save) {
    dialog.setFileMode(QFileDialog::AnyFile);
    // The option is a negative one: it is switched off, so that Qt asks, when ofOverwritePrompt is
    // present.
    dialog.setOption(QFileDialog::DontConfirmOverwrite,
                     !request.options.Contains(TOpenOption::ofOverwritePrompt));
  } else {
    const bool must_exist = request.options.Contains(TOpenOption::ofFileMustExist) ||
                            request.options.Contains(TOpenOption::ofPathMustExist);
    dialog.setFileMode(must_exist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  }
  if (request.options.Contains(TOpenOption::ofForceShowHidden))
    dialog.setFilter(dialog.filter() | QDir::Hidden);
  const QStringList filters = NameFilters(request.filter);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  if (!request.default_ext.isEmpty()) dialog.setDefaultSuffix(request.default_ext);
  if (!request.file_name.isEmpty()) dialog.selectFile(request.file_name);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return QDir::toNativeSeparators(dialog.selectedFiles().first());
}

std::optional<QString> TFileDialogChooser::ChooseFolder(const TFolderRequest& request) {
  QFileDialog dialog(request.parent, request.title);
  // The layout and the button used below are widgets of Qt's own dialog; a native one would not
  // offer them.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  if (!request.root.isEmpty()) {
    QList<QUrl> places = dialog.sidebarUrls();
    places.prepend(QUrl::fromLocalFile(request.root));
    dialog.setSidebarUrls(places);
  }
  // A folder that is empty or does not exist falls back to the root; with no root either, the
  // dialog keeps its own start.
  const QString start = !request.directory.isEmpty() && QFileInfo(request.directory).isDir()
                            ? request.directory
                            : request.root;
  if (!start.isEmpty()) dialog.setDirectory(start);

  // The status line below the folder list.
  QLabel* status = nullptr;
  if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
    status = new QLabel(&dialog);
    status->setObjectName("laStatus");
    // rowCount() is the index just past the last row, so the label gets a new row across all
    // columns.
    grid->addWidget(status, grid->rowCount(), 0, 1, grid->columnCount());
  }
  QPushButton* ok = nullptr;
  if (auto* box = dialog.findChild<QDialogButtonBox*>()) ok = box->button(QDialogButtonBox::Open);
  auto selection_changed = [&](const QString& path) {
    if (!request.selection_changed) return;
    const auto [text, may_accept] = request.selection_changed(QDir::toNativeSeparators(path));
    if (status != nullptr) status->setText(text);
    // Only ever disables: a folder the callback accepts does not override the dialog's own
    // refusal.
    if (ok != nullptr && !may_accept) ok->setEnabled(false);
  };
  QObject::connect(&dialog, &QFileDialog::currentChanged, &dialog, selection_changed);
  QObject::connect(&dialog, &QFileDialog::directoryEntered, &dialog, selection_changed);
  if (request.initialized) request.initialized();
  // No signal has reported the start folder yet, so the first status is requested by hand, after
  // the caller's initialized has run.
  selection_changed(dialog.directory().absolutePath());
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return QDir::toNativeSeparators(dialog.selectedFiles().first());
}

void SetFileChooser(IFileChooser* chooser) {
  installed_chooser = chooser;
}

IFileChooser& FileChooser() {
  // Built at the first call and kept until the program ends, so the returned reference stays
  // valid.
  static TFileDialogChooser file_dialog;
  return installed_chooser != nullptr ? *installed_chooser : file_dialog;
}

}  // namespace dv
