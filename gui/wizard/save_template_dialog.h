// The dialog that asks where a job is saved as a template: the template's file name and its
// comment (TfmSaveTemplateDlg), and in the wizard's form (TfmdvSaveTemplateDlg) also what the
// console program does with the script when it runs the template.
//
// Calling order (the wizard's SaveTemplate): construct with the job options, apply the visual
// scheme, SetHelpContext, exec(); on OK the wizard copies the console options and the comment
// back with StoreConsoleOptions and writes the template to GetFileName(). The dialog reads the
// options only in its constructor and changes nothing outside itself; the caller owns it.
//
// File names: the template's default extension comes from the product's template constants
// (ITemplateConsts, ".vkt"). Save refuses an empty name (error "sEmptyFileName", the dialog stays
// open) and puts a name without a folder into the user's files folder (gui/dialogs/
// user_folders.h: the program's folder while it can be written); the dialog closes with OK only
// with a name that has an extension. The script file name starts as the options'
// ScriptFileName, or "sync.sql" in the template's folder (for a name without one, the user's
// files folder) when that is empty; Save refuses a script file to be saved that is the template
// file itself (error "sScriptIsTemplate", the dialog stays open).
//
// Texts: the form localizer takes the captions from the form's section of the language source
// given to the constructor; run-time texts come from its section "Additional"; without a source
// the built-in English texts stay. Help: the Help button and F1 show the topic HelpContext of the
// application's help file.
//
// GUI thread only.
#pragma once

#include <QDialog>
#include <QString>
#include <string>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace dv {

class IInterface;
class TZanvoCustomLanguageSource;
class TZanvoFormLocalizer;
class TcxFilenameEdit;
class TdvOptions;

class TfmSaveTemplateDlg : public QDialog {
  Q_OBJECT

 public:
  // owner: the window the dialog is centred on (may be nullptr). lang_source: the language
  // source of the form's texts (not owned, may be nullptr). consts: the product's constants
  // (not owned, may be nullptr); when they offer ITemplateConsts, the file name edit takes the
  // template filter and the template extension from them.
  TfmSaveTemplateDlg(QWidget* owner, TZanvoCustomLanguageSource* lang_source, IInterface* consts);

  // The text of feFilename with the default extension appended when it has no extension.
  std::string GetFileName() const;
  // The template's default extension with its dot (".vkt"); empty without template constants.
  QString DefaultExt() const { return default_ext_; }

  int HelpContext() const { return help_context_; }
  void SetHelpContext(int value) { help_context_ = value; }

  TZanvoFormLocalizer* Localizer() const { return localizer_; }

  // Save: an empty name shows the error "Empty file name" and keeps the dialog open; otherwise
  // a name without a folder is put into the program's folder and the dialog closes with OK.
  void buSaveClick();
  // The help topic HelpContext (F1 does the same).
  void buHelpClick();

  // Closing with OK appends the default extension to a name that has none.
  void done(int result) override;

  QLabel* laFileName;
  TcxFilenameEdit* feFilename;
  QLabel* laComment;
  QPlainTextEdit* meComment;
  QPushButton* buSave;
  QPushButton* buCancel;
  QPushButton* buHelp;

 protected:
  // For a descendant that adds controls: the localizer is connected by the descendant's own
  // constructor (ConnectLocalizer) once every control exists.
  struct TDeferLocalizer {};
  TfmSaveTemplateDlg(QWidget* owner, TZanvoCustomLanguageSource* lang_source, IInterface* consts,
                     TDeferLocalizer);

  // Places a widget between the comment and the buttons.
  void AddContent(QWidget* widget);
  // Save's last check, with the template's name complete (its folder given): false keeps the
  // dialog open (the descendant has told the user why). True here.
  virtual bool NamesAccepted() { return true; }
  // Creates the form's localizer and connects it to the language source.
  void ConnectLocalizer();
  // A run-time text from the section "Additional" of the language source, else default_value.
  QString LangText(const char* ident, const char* default_value) const;

 private:
  void BuildForm(IInterface* consts);

  TZanvoCustomLanguageSource* lang_source_;
  TZanvoFormLocalizer* localizer_ = nullptr;
  QVBoxLayout* content_ = nullptr;
  QString default_ext_;
  int help_context_ = 0;
};

// The wizard's save dialog: the template plus the console program's handling of the script.
class TfmdvSaveTemplateDlg : public TfmSaveTemplateDlg {
  Q_OBJECT

 public:
  // options: the job options the console options start from (read only here).
  TfmdvSaveTemplateDlg(QWidget* owner, TZanvoCustomLanguageSource* lang_source, IInterface* consts,
                       const TdvOptions& options);

  // cbExecuteScript, feScripFName and laScriptFileName are enabled exactly while cbSaveToFile
  // is checked; without it cbExecuteScript is checked (a script that is not saved is run).
  void UpdateConsoleOptions();

  // Copies the dialog's choices into options: ExecuteScript, Comment (the lines of meComment),
  // ScriptFileName and ScriptFileIndex.
  void StoreConsoleOptions(TdvOptions& options) const;

  QGroupBox* gbConsoleOptions;
  QCheckBox* cbSaveToFile;
  QLabel* laScriptFileName;
  TcxFilenameEdit* feScripFName;
  QCheckBox* cbExecuteScript;

 private:
  void cbSaveToFileClick();
  // feScripFName := "sync.sql" in the folder the template is saved in.
  void ProposeScriptFileName();
  // A script file to be saved that is the template file itself (however the two names spell
  // it) is refused with an error that names both: the console program would overwrite the
  // template with the script.
  bool NamesAccepted() override;

  QString proposed_script_;  // the name proposed last; empty when the options named one
};

}  // namespace dv
