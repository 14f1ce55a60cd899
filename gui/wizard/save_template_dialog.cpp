// The save-template dialogs.
#include "gui/wizard/save_template_dialog.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "baseapp/lang_strings.h"
#include "baseapp/language_source.h"
#include "compare/options/job_options.h"
#include "gui/dialogs/file_edit_boxes.h"
#include "gui/dialogs/help_topics.h"
#include "gui/dialogs/message_dialogs.h"
#include "gui/dialogs/user_folders.h"
#include "gui/localization/form_localizer.h"
#include "gui/qt_text.h"
#include "metadata/model/meta_object_model.h"
#include "metadata/product/product_constants.h"
#include "platform/format.h"
#include "platform/output_file.h"

namespace dv {

namespace {

// The name part of a path (after the last separator).
QString FileNamePart(const QString& path) {
  // Both separator styles of the platform are brought to '/' first, so one search is enough.
  // Without a separator lastIndexOf gives -1, and mid(0) returns the whole name.
  const QString name = QDir::fromNativeSeparators(path);
  return name.mid(name.lastIndexOf('/') + 1);
}

// Looks at the name part alone, so a dot in a folder does not count: "/my.jobs/daily" has no
// extension, "/my.jobs/daily.vkt" has one.
bool HasExtension(const QString& path) {
  return FileNamePart(path).contains('.');
}

// A relative folder counts as well: "jobs/daily" is taken as having one, and buSaveClick then
// leaves the folder as typed.
bool HasFolder(const QString& path) {
  return QDir::fromNativeSeparators(path).contains('/');
}

// A file in the folder a name without a folder is saved in (user_folders.h).
QString InUserFilesFolder(const QString& name) {
  return QDir::toNativeSeparators(QDir(UserFilesFolder()).filePath(name));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TfmSaveTemplateDlg

TfmSaveTemplateDlg::TfmSaveTemplateDlg(QWidget* owner, TZanvoCustomLanguageSource* lang_source,
                                       IInterface* consts)
    : TfmSaveTemplateDlg(owner, lang_source, consts, TDeferLocalizer{}) {
  // The delegated constructor has already run BuildForm, so the controls and their built-in
  // captions exist when the localizer is attached.
  ConnectLocalizer();
}

TfmSaveTemplateDlg::TfmSaveTemplateDlg(QWidget* owner, TZanvoCustomLanguageSource* lang_source,
                                       IInterface* consts, TDeferLocalizer)
    : QDialog(owner, Qt::Tool), lang_source_(lang_source) {
  BuildForm(consts);
}

void TfmSaveTemplateDlg::BuildForm(IInterface* consts) {
  setObjectName("fmSaveTemplateDlg");
  setWindowTitle("Save template options");

  laFileName = new QLabel("&File name", this);
  laFileName->setObjectName("laFileName");
  feFilename = new TcxFilenameEdit(this);
  feFilename->setObjectName("feFilename");
  feFilename->SetKind(TFileDialogKind::fdSave);
  // Without template constants the filter and DefaultExt keep their initial values and
  // default_ext_ stays empty, so GetFileName then returns the text just as typed.
  if (auto* templates = Supports<ITemplateConsts>(consts)) {
    feFilename->Filter = ToQ(templates->GetTemplateFilter());
    QString ext = ToQ(templates->GetTemplateExt());
    if (ext.startsWith('.')) ext.remove(0, 1);
    // The edit box (like Qt's file dialog) takes its default extension without the dot.
    feFilename->DefaultExt = ext;
    // The dot removed above is put back here, so ".vkt" and "vkt" from the constants both end as
    // ".vkt". An empty extension must not become a lone ".", which would be appended to names.
    if (!ext.isEmpty()) default_ext_ = '.' + ext;
  }
  laFileName->setBuddy(feFilename);

  laComment = new QLabel("&Comment", this);
  laComment->setObjectName("laComment");
  meComment = new QPlainTextEdit(this);
  meComment->setObjectName("meComment");
  meComment->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Tab moves on to the next control instead of being typed into the comment; otherwise the
  // keyboard could not leave the memo with it.
  meComment->setTabChangesFocus(true);
  laComment->setBuddy(meComment);

  buSave = new QPushButton("Save", this);
  buSave->setObjectName("buSave");
  buSave->setDefault(true);
  buCancel = new QPushButton("Cancel", this);
  buCancel->setObjectName("buCancel");
  buHelp = new QPushButton("&Help", this);
  buHelp->setObjectName("buHelp");

  auto* form = new QVBoxLayout(this);
  form->setContentsMargins(8, 8, 8, 8);
  form->setSpacing(4);
  form->addWidget(laFileName);
  form->addWidget(feFilename);
  form->addSpacing(4);
  form->addWidget(laComment);
  // The stretch factor gives the comment the extra height when the dialog is enlarged.
  form->addWidget(meComment, 1);
  // An empty slot between the comment and the buttons. It has to be made here, because AddContent
  // fills it after BuildForm has returned.
  content_ = new QVBoxLayout;
  content_->setContentsMargins(0, 4, 0, 0);
  form->addLayout(content_);
  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(0, 6, 0, 0);
  buttons->setSpacing(6);
  buttons->addStretch();
  buttons->addWidget(buSave);
  buttons->addWidget(buCancel);
  buttons->addWidget(buHelp);
  form->addLayout(buttons);
  resize(400, 260);

  connect(buSave, &QPushButton::clicked, this, [this] { buSaveClick(); });
  // Cancel skips the checks of buSaveClick. It still passes through done(), which leaves the file
  // name alone for any result but Accepted.
  connect(buCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(buHelp, &QPushButton::clicked, this, [this] { buHelpClick(); });
  // F1 anywhere on the form.
  auto* help_key = new QShortcut(QKeySequence(Qt::Key_F1), this);
  help_key->setContext(Qt::WindowShortcut);
  connect(help_key, &QShortcut::activated, this, [this] { buHelpClick(); });
}

void TfmSaveTemplateDlg::AddContent(QWidget* widget) {
  content_->addWidget(widget);
}

void TfmSaveTemplateDlg::ConnectLocalizer() {
  // Each call makes another localizer, so a construction path calls this once: the public
  // constructor for the plain dialog, the descendant's constructor for its own.
  localizer_ = new TZanvoFormLocalizer(this);
  localizer_->SetSource(lang_source_);
}

QString TfmSaveTemplateDlg::LangText(const char* ident, const char* default_value) const {
  if (!lang_source_) return QString::fromUtf8(default_value);
  return ToQ(lang_source_->ReadText(kLangAdditionalSection, ident, default_value));
}

std::string TfmSaveTemplateDlg::GetFileName() const {
  QString name = feFilename->text();
  // Worked out anew from the edit on each call, so the result follows the changes buSaveClick and
  // done() make there. An empty edit yields the bare extension, ".vkt".
  if (!HasExtension(name)) name += default_ext_;
  return ToStd(name);
}

void TfmSaveTemplateDlg::buSaveClick() {
  const QString name = ToQ(GetFileName());
  // An empty edit shows up in two ways: as the bare default extension when there is one, and as an
  // empty string when there is none.
  if (name.isEmpty() || name == default_ext_) {
    ErrorMessage(LangText("sEmptyFileName", "Empty file name"));
    return;
  }
  // This comes before NamesAccepted, which reads the edit again through GetFileName and needs the
  // full path to compare. The name already carries its extension, so "daily" is put in the edit as
  // "daily.vkt" in the user's files folder, and it stays there if the check then refuses.
  if (!HasFolder(name)) feFilename->setText(InUserFilesFolder(name));
  if (!NamesAccepted()) return;
  accept();
}

void TfmSaveTemplateDlg::buHelpClick() {
  ShowHelpTopic(help_context_);
}

void TfmSaveTemplateDlg::done(int result) {
  // buSaveClick rewrites the edit only for a name without a folder. A name such as "/jobs/daily"
  // arrives here unchanged and becomes "/jobs/daily.vkt", so the edit shows the same name that
  // GetFileName returns.
  if (result == QDialog::Accepted && !HasExtension(feFilename->text()))
    feFilename->setText(feFilename->text() + default_ext_);
  QDialog::done(result);
}

// ---------------------------------------------------------------------------------------------
// TfmdvSaveTemplateDlg

TfmdvSaveTemplateDlg::TfmdvSaveTemplateDlg(QWidget* owner, TZanvoCustomLanguageSource* lang_source,
                                           IInterface* consts, const TdvOptions& options)
    : TfmSaveTemplateDlg(owner, lang_source, consts, TDeferLocalizer{}) {
  // Replaces the object name that BuildForm gave the form, before the localizer is connected at
  // the end.
  setObjectName("fmdvSaveTemplateDlg");

  gbConsoleOptions = new QGroupBox(" Console options ", this);
  gbConsoleOptions->setObjectName("gbConsoleOptions");
  cbSaveToFile = new QCheckBox("Save script to file", gbConsoleOptions);
  cbSaveToFile->setObjectName("cbSaveToFile");
  laScriptFileName = new QLabel("Script file n&ame", gbConsoleOptions);
  laScriptFileName->setObjectName("laScriptFileName");
  feScripFName = new TcxFilenameEdit(gbConsoleOptions);
  feScripFName->setObjectName("feScripFName");
  feScripFName->SetKind(TFileDialogKind::fdSave);
  feScripFName->DefaultExt = "sql";
  feScripFName->Filter = "SQL script (*.sql)|*.sql|All files (*.*)|*.*";
  laScriptFileName->setBuddy(feScripFName);
  cbExecuteScript = new QCheckBox("Execute script after create", gbConsoleOptions);
  cbExecuteScript->setObjectName("cbExecuteScript");

  auto* group = new QVBoxLayout(gbConsoleOptions);
  group->setContentsMargins(8, 6, 8, 8);
  group->setSpacing(4);
  group->addWidget(cbSaveToFile);
  group->addSpacing(2);
  group->addWidget(laScriptFileName);
  group->addWidget(feScripFName);
  group->addSpacing(2);
  group->addWidget(cbExecuteScript);
  AddContent(gbConsoleOptions);

  // The console options come between the comment and the buttons.
  setTabOrder(meComment, cbSaveToFile);
  // Each call places its second control right after its first, so the pairs have to stay chained:
  // every one starts where the previous one ended.
  setTabOrder(cbSaveToFile, feScripFName);
  setTabOrder(feScripFName, cbExecuteScript);
  setTabOrder(cbExecuteScript, buSave);
  setTabOrder(buSave, buCancel);
  setTabOrder(buCancel, buHelp);
  resize(420, 380);

  const QString script = ToQ(options.ScriptFileName);
  if (script.isEmpty()) {
    // No script file chosen yet: it is proposed beside the template, and follows the template's
    // name until the user changes it.
    ProposeScriptFileName();
    // An edit that still holds the last proposal counts as untouched. With the template at
    // "/a/x.vkt" the proposal is "/a/sync.sql"; changing the template to "/b/x.vkt" moves it to
    // "/b/sync.sql", while a name typed by the user stays.
    connect(feFilename, &QLineEdit::textChanged, this, [this] {
      if (feScripFName->text() == proposed_script_) ProposeScriptFileName();
    });
  } else {
    // No connection is made in this case, so a name from the options does not move with the
    // template.
    feScripFName->setText(script);
  }
  cbSaveToFile->setChecked(options.ScriptFileIndex == saSaveToFile);
  cbExecuteScript->setChecked(options.ExecuteScript);
  // setChecked does not emit clicked, so the dependent controls are brought into line by hand.
  // With saving off this also checks cbExecuteScript, whatever options.ExecuteScript was.
  UpdateConsoleOptions();
  connect(cbSaveToFile, &QCheckBox::clicked, this, [this] { cbSaveToFileClick(); });

  ConnectLocalizer();
}

void TfmdvSaveTemplateDlg::ProposeScriptFileName() {
  // A template name without a folder is saved in the user's files folder (buSaveClick).
  const QString template_name = QDir::fromNativeSeparators(feFilename->text().trimmed());
  // absolutePath resolves a relative folder against the current directory, so the proposal is a
  // full path even for "jobs/daily".
  const QString folder =
      HasFolder(template_name) ? QFileInfo(template_name).absolutePath() : UserFilesFolder();
  // Kept in exactly the form that goes into the edit, native separators included; the
  // constructor's handler compares the two strings to see whether the user changed the name.
  proposed_script_ = QDir::toNativeSeparators(QDir(folder).filePath("sync.sql"));
  feScripFName->setText(proposed_script_);
}

bool TfmdvSaveTemplateDlg::NamesAccepted() {
  // A script that is not saved cannot overwrite the template, so its name does not matter.
  if (!cbSaveToFile->isChecked()) return true;
  // Compared with the extension in place: template "/a/job" and script "/a/job.vkt" are recognized
  // as one file.
  const QString template_name = ToQ(GetFileName());
  const QString script = feScripFName->text().trimmed();
  if (!SameFile(ToStd(QDir::fromNativeSeparators(script)),
                ToStd(QDir::fromNativeSeparators(template_name))))
    return true;
  // The arguments fill the placeholders in order, script first and template second, so a
  // translated text has to keep that order.
  ErrorMessage(ToQ(Format(ToStd(LangText("sScriptIsTemplate",
                                         "The script file '%s' is the template file '%s': the "
                                         "console program would overwrite the template with "
                                         "the script. Choose another script file.")),
                          {ToStd(script), ToStd(template_name)})));
  return false;
}

void TfmdvSaveTemplateDlg::cbSaveToFileClick() {
  UpdateConsoleOptions();
}

void TfmdvSaveTemplateDlg::UpdateConsoleOptions() {
  const bool save = cbSaveToFile->isChecked();
  cbExecuteScript->setEnabled(save);
  feScripFName->setEnabled(save);
  laScriptFileName->setEnabled(save);
  // The earlier choice is not remembered: after saving is switched off and on again,
  // cbExecuteScript is enabled but still checked.
  if (!save) cbExecuteScript->setChecked(true);
}

void TfmdvSaveTemplateDlg::StoreConsoleOptions(TdvOptions& options) const {
  options.ExecuteScript = cbExecuteScript->isChecked();
  options.Comment().SetText(ToStd(meComment->toPlainText()));
  // Stored even when saving is off, so the name is not lost; ScriptFileIndex alone records whether
  // the script goes to a file.
  options.ScriptFileName = ToStd(feScripFName->text());
  options.ScriptFileIndex = cbSaveToFile->isChecked() ? saSaveToFile : saDontSaveToFile;
}

}  // namespace dv
