// The add-language dialog.
#include "gui/localization/add_language_dialog.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "baseapp/lang_strings.h"
#include "gui/dialogs/file_choosers.h"
#include "gui/localization/form_localizer.h"
#include "gui/localization/language_list.h"

namespace dv {

TfmAddLanguage::TfmAddLanguage(QWidget* parent) : QDialog(parent, Qt::Tool) {
  // The localizer finds the controls by these object names, so a renamed control no longer matches
  // its entry in the language files, such as laLangName.Caption.
  setObjectName("fmAddLanguage");
  setWindowTitle("Add Language");
  laLangName = new QLabel("Language name", this);
  laLangName->setObjectName("laLangName");
  edLangName = new QLineEdit(this);
  edLangName->setObjectName("edLangName");
  laLangFile = new QLabel("Language file", this);
  laLangFile->setObjectName("laLangFile");
  edLangFile = new QLineEdit(this);
  edLangFile->setObjectName("edLangFile");
  buLangFile = new QToolButton(this);
  buLangFile->setObjectName("buLangFile");
  buLangFile->setText("...");
  bOK = new QPushButton("OK", this);
  bOK->setObjectName("bOK");
  bOK->setDefault(true);
  bCancel = new QPushButton("Cancel", this);
  bCancel->setObjectName("bCancel");
  laLangName->setBuddy(edLangName);
  laLangFile->setBuddy(edLangFile);

  auto* grid = new QGridLayout(this);
  grid->addWidget(laLangName, 0, 0);
  grid->addWidget(edLangName, 0, 1, 1, 2);
  grid->addWidget(laLangFile, 1, 0);
  grid->addWidget(edLangFile, 1, 1);
  grid->addWidget(buLangFile, 1, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(bOK);
  buttons->addWidget(bCancel);
  grid->addLayout(buttons, 2, 0, 1, 3);
  grid->setColumnStretch(1, 1);
  resize(366, 92);

  // An edit of either field checks both again. The direct call after the connections sets the
  // button for the empty fields the dialog starts with.
  connect(edLangName, &QLineEdit::textChanged, this, [this] { UpdateOkButton(); });
  connect(edLangFile, &QLineEdit::textChanged, this, [this] { UpdateOkButton(); });
  connect(buLangFile, &QToolButton::clicked, this, [this] { BrowseFile(); });
  connect(bOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
  UpdateOkButton();

  // Created after the texts above, which are the built-in ones it has to work from. The dialog
  // owns it as its Qt parent.
  auto* localizer = new TZanvoFormLocalizer(this);
  localizer->setObjectName("ZanvoFormLocalizer1");
  // Replaces the default names Caption and Hint, so tool tips are left out.
  localizer->SetPropNames({"Caption"});
  localizer->SetExcluded({"ZanvoFormLocalizer1", "bOK", "edLangFile", "edLangName"});
  // Comes last, when the property names and the exclusions are in place.
  localizer->SetSource(GetLangSource());
}

void TfmAddLanguage::UpdateOkButton() {
  const QFileInfo file(edLangFile->text());
  // A folder passes exists() but not isFile(), so naming one leaves OK disabled.
  bOK->setEnabled(!edLangName->text().isEmpty() && !edLangFile->text().isEmpty() && file.exists() &&
                  file.isFile());
}

void TfmAddLanguage::BrowseFile() {
  TFileRequest request;
  request.parent = this;
  request.title = windowTitle();
  request.filter = "Language files|*.lng|All files|*";
  // An empty field starts the chooser in the caller's folder; a filled one hands over its own file
  // name instead.
  if (edLangFile->text().isEmpty())
    request.directory = initial_folder_;
  else
    request.file_name = edLangFile->text();
  const std::optional<QString> name = FileChooser().ChooseFile(request);
  // No choice, or an empty one, keeps the field as it was. A new text fires textChanged, which
  // updates bOK.
  if (name && !name->isEmpty()) edLangFile->setText(*name);
}

namespace {

bool RunLanguageDialog(TAppLanguage& language, const std::string& folder, QWidget* parent,
                       bool editing) {
  TfmAddLanguage dialog(parent);
  if (editing) {
    std::string caption;
    // Runs after the constructor's localizer, so this caption replaces the title for adding.
    GetLangString("sEditLang", "Edit Language", caption);
    dialog.setWindowTitle(QString::fromStdString(caption));
  }
  // Filling the fields fires textChanged, so a language with a name and an existing file opens
  // with OK enabled.
  dialog.edLangName->setText(QString::fromStdString(language.Name));
  dialog.edLangFile->setText(QString::fromStdString(language.FileName));
  dialog.SetInitialFolder(QString::fromStdString(folder));
  // A cancel returns before language is touched.
  if (dialog.exec() != QDialog::Accepted) return false;
  language.Name = dialog.edLangName->text().toStdString();
  language.FileName = dialog.edLangFile->text().toStdString();
  // The file may have gone since OK was enabled; language holds the new texts whatever this check
  // gives.
  return QFileInfo(dialog.edLangFile->text()).isFile();
}

}  // namespace

bool AddLanguageDialog(TAppLanguage& language, const std::string& folder, QWidget* parent) {
  return RunLanguageDialog(language, folder, parent, false);
}

bool EditLanguageDialog(TAppLanguage& language, const std::string& folder, QWidget* parent) {
  return RunLanguageDialog(language, folder, parent, true);
}

}  // namespace dv
