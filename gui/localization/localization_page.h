// The Localization page of the preferences dialog: the folder of the language files, the
// language of the user interface and the list of available languages.
//
// Index space: row 0 of the list and item 0 of the combo box are the built-in texts (the
// source's OriginalName, file "(none)"); rows 1 and up are the language files. The page keeps
// the language source's list equal to its rows, so that row i is line i of the source: adding,
// editing or deleting a row changes the source's list at once, and the combo box always shows
// the active language (choosing an item activates it; the built-in item means -1).
//
// Use by the preferences dialog:
//   TLocalizationPage page(options.Localization(), dialog);  // child page of the dialog
//   page.LoadFromOptions();       // in LoadFromOptions / PrepareSchemes
//   ... on OK: page.StoreToOptions(); then save "\Localization" (TAppLocalization::SaveToRegistry)
//   connect LanguageSwitched to the refresh of the category texts.
// A language chosen on the page stays active when the dialog is cancelled; the stored list
// changes only through StoreToOptions.
//
// The page is no frame and has no localizer of its own: the dialog's localizer translates its
// controls (they are owned by the dialog). Threads: GUI thread only.
#pragma once

#include <QWidget>
#include <string>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace dv {

class TAppLanguages;
class TAppLocalization;
class TZanvoCustomLanguageSource;

class TLocalizationPage : public QWidget {
  Q_OBJECT

 public:
  // localization: the options' language settings (not owned, outlives the page); source: the
  // program's language source, nullptr for the one localization uses.
  explicit TLocalizationPage(TAppLocalization& localization, QWidget* parent = nullptr,
                             TZanvoCustomLanguageSource* source = nullptr);

  // The folder edit takes DefaultDir, the list the stored languages, the combo box the
  // active language of the source.
  void LoadFromOptions();
  // DefaultDir <- the folder edit; Languages <- the rows (the built-in row included);
  // ActiveLanguage <- the source's. Call it before the settings are saved.
  void StoreToOptions();
  // Rebuilds the rows from the stored languages (FillLanguages) and the source's list from them.
  void FillLanguages();

  void SetLanguageFolder(const QString& folder);
  QString LanguageFolder() const;
  // "Localization": the caption of the page in the dialog's category tree.
  static QString PageCaption();

  // The controls, named as the language files address them.
  QLabel* laLangDefault;
  QLineEdit* edLangDefDir;
  QToolButton* buLangDefDir;
  QLabel* laActiveLanguage;
  QComboBox* cbActiveLanguage;
  QFrame* paLanguages;
  QLabel* paAvailLangs;
  QTreeWidget* tlAvailLangs;
  QPushButton* buAdd;
  QPushButton* buDelete;
  QPushButton* buEdit;
  QPushButton* buAddDefaults;

 signals:
  // The page changed the active language or re-localized every form.
  void LanguageSwitched();

 private:
  void FillRows(const TAppLanguages& languages);
  void AddRow(const std::string& name, const std::string& file, bool built_in);
  // The source's list becomes the rows' lines, with active_row (-1 or 0: built-in texts) as
  // its active language; the combo box shows it.
  void SyncSource(int active_row);
  // The row of the source's active language among the rows, by its line; -1 when none.
  int ActiveRowByLine() const;
  int SourceActiveRow() const;
  void ChooseLanguage(int index);
  void RowFocusChanged();
  void AddClick();
  void EditClick();
  void DeleteClick();
  void AddDefaultsClick();
  void BrowseFolder();

  TAppLocalization& localization_;
  TZanvoCustomLanguageSource* source_;
};

}  // namespace dv
