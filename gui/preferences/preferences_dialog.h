// The preferences dialog of the desktop program: general preferences, the language of the user
// interface, the visual scheme of the controls and (TfmUnicodePreferences) the data font. It
// edits the wizard's options object (TWizardOptions) and the settings groups that object owns.
//
// Layout: the category tree tlCategories at the left, the selected category's caption
// laSelectedCaption above the pages, the page control pcOptions (tabs hidden, one page per
// category; the page's tab text is its caption), the buttons bOK, bCancel and bHelp at the
// bottom. Categories: "General", "Localization", the descendants' categories ("Data fonts"),
// "Interface" with "Trees and lists", "Edit controls", "Check boxes", "Buttons" and
// "Group boxes" below it. The page "Page controls" exists but no category leads to it.
//
// Calling order (the wizard window's ShowPreferences):
//   auto dialog = TfmPreferences::Create<TfmUnicodePreferences>(options);
//   dialog->LoadFromOptions(); dialog->PrepareSchemes();
//   if (dialog->exec() == QDialog::Accepted) dialog->StoreToOptions();
// Created and prepared without being shown, the dialog only applies the stored scheme.
// Cancel leaves the general preferences, the fonts, the active scheme index and the stored
// language settings untouched (a scheme saved or deleted, or a language chosen, on their pages
// takes effect at once).
//
// Help: F1 anywhere on the dialog or bHelp asks for topic 2300 + 10 x (index of the selected
// root category + 1), a child counting as its root; the topic opens through the help service
// (gui/dialogs/help_topics.h) and HelpTopicRequested carries its number.
//
// Preferences in the registry store (HKEY_CURRENT_USER, below the preferences key of the
// product constants; Booleans DWORD 0/1, integers DWORD, strings SZ):
//   (key itself)  ConfirmExit, StorePassword, CryptPassword, ConfirmRecomparing,
//                 ShowDefinitionHint: DWORD, initially 1, 0, 0, 1, 1      - TdvOptions
//   (key itself)  FontName SZ "MS Sans Serif", FontCharset DWORD 1        - TdvOptions
//   (key itself)  SaveConfig DWORD, absent = 0                            - TdvOptions
//   (key itself)  DetailErrors, ViewCompleteMessage DWORD (initially 1)   - TWizardOptions
//   SourceDB\Connect\Last, TargetDB\Connect\Last: Password SZ, scrambled; removed when
//                 passwords are not remembered                            - TWizardOptions
//   \Appearance   ActiveScheme DWORD 0, SchemeNames SZ (names + CR LF), one subkey per scheme
//                 with CheckBox, EditCtrl, TabCtrl, TreeList, Button, GroupBox - visual schemes
//   \Localization AutoScanLanguages DWORD 0, ActiveLanguage DWORD (-1 = built-in texts),
//                 DefaultDir SZ, Languages SZ (comma text of Name=FileName) - language list
// A value of the wrong type or out of range gives the setting's default.
//
// GUI thread only.
#pragma once

#include <QDialog>
#include <QString>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QFontComboBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace dv {

class TLocalizationPage;
class TSchemePages;
class TWizardOptions;
class TZanvoFormLocalizer;

class TfmPreferences : public QDialog {
  Q_OBJECT

 public:
  // Constructs T (TfmPreferences or a descendant) for options, which must outlive it, and
  // builds its category tree (FormCreate), which needs the descendant's AddCategories.
  template <class T>
  static std::unique_ptr<T> Create(TWizardOptions& options, QWidget* parent = nullptr) {
    auto dialog = std::make_unique<T>(options, parent);
    dialog->FormCreate();
    return dialog;
  }

  explicit TfmPreferences(TWizardOptions& options, QWidget* parent = nullptr);
  ~TfmPreferences() override;

  TWizardOptions& Options() const { return options_; }

  // The category tree: the root categories, each with its page; the focused category's page is
  // shown and its text is laSelectedCaption's. Then the form's localizer (section
  // "fmPreferences" for both dialog classes).
  void FormCreate();
  // General page := the options (SaveConfig as the registry holds it now); the language page.
  virtual void LoadFromOptions();
  // The options := the general page (SaveConfig written to the registry at once; remembered
  // passwords removed when they are not to be kept); the style pages into the current scheme,
  // applied to the open forms; ActiveScheme; the language page into the language list; then
  // the schemes and the language list are saved.
  virtual void StoreToOptions();
  // The scheme pages and the language page filled from the options; the current scheme applied
  // to the open forms; the scheme index selected now is remembered for the close check.
  virtual void PrepareSchemes();

  TSchemePages* Schemes() const { return schemes_; }
  TLocalizationPage* LocalizationPage() const { return localization_page_; }
  TZanvoFormLocalizer* Localizer() const { return localizer_; }

  // OK: the scheme pages' close check first (it may ask for a scheme name; a refusal keeps the
  // dialog open).
  void accept() override;

  // The page of a category by its objectName ("tsGeneralPrefs" ...); nullptr when none.
  QWidget* Page(const QString& name) const;
  QWidget* ActivePage() const;
  // Focuses the category that leads to page; false when none does.
  bool SelectCategory(const QString& page_name);
  // The help topic of the focused category.
  int HelpTopic() const;

 signals:
  void HelpTopicRequested(int topic);

 protected:
  // Descendants add their root categories (after General and Localization) with AddCategory.
  virtual void AddCategories() {}
  // The controls the form's localizer leaves alone; descendants add theirs.
  virtual void AddLocalizerExclusions(std::vector<std::string>& names) const;
  QTreeWidgetItem* AddCategory(QWidget* page, QTreeWidgetItem* parent = nullptr);
  // Adds a page to pcOptions; its caption is the tab text.
  void AddPage(QWidget* page, const QString& caption);
  QTabWidget* PageControl() const { return pcOptions_; }
  // The category texts from their pages' captions, laSelectedCaption from the focused one
  // (after a language change).
  void RefreshCategoryTexts();

 private:
  void BuildGeneralPage();
  void BuildHostedPages();
  void FocusedCategoryChanged();
  void ShowHelp();

  TWizardOptions& options_;
  QTreeWidget* tlCategories_ = nullptr;
  QLabel* laSelectedCaption_ = nullptr;
  QTabWidget* pcOptions_ = nullptr;
  QPushButton* bOK_ = nullptr;
  QPushButton* bCancel_ = nullptr;
  QPushButton* bHelp_ = nullptr;
  QCheckBox* cbConfirmRecompare_ = nullptr;
  QCheckBox* chStorePassword_ = nullptr;
  QCheckBox* cbCrypt_ = nullptr;
  QCheckBox* chConfirmQuit_ = nullptr;
  QCheckBox* cbSaveOptions_ = nullptr;
  QCheckBox* cbShowHint_ = nullptr;
  QCheckBox* cbViewCompleteMessage_ = nullptr;
  TLocalizationPage* localization_page_ = nullptr;
  TSchemePages* schemes_ = nullptr;
  TZanvoFormLocalizer* localizer_ = nullptr;
  bool categories_built_ = false;
};

// The preferences dialog of the MySQL wizard: adds the "Data fonts" page (tsFonts), the font and
// character set of the result grids, the script editor and the log.
class TfmUnicodePreferences : public TfmPreferences {
  Q_OBJECT

 public:
  explicit TfmUnicodePreferences(TWizardOptions& options, QWidget* parent = nullptr);
  ~TfmUnicodePreferences() override;

  void LoadFromOptions() override;
  // Then FontCharset from cbCharset when its text is a known identifier (else it stays) and
  // FontName from cbFontName (an empty name keeps the old one).
  void StoreToOptions() override;
  void PrepareSchemes() override;

  // The character-set identifiers of cbCharset, in its order, with their numbers.
  struct TCharsetIdent {
    const char* name;
    int value;
  };
  static const std::vector<TCharsetIdent>& CharsetIdents();
  // The identifier of a character-set number; "" when it names none.
  static std::string CharsetToIdent(int value);
  // The number of an identifier; false when it names none.
  static bool IdentToCharset(const std::string& ident, int& value);

 protected:
  void AddCategories() override;
  void AddLocalizerExclusions(std::vector<std::string>& names) const override;

 private:
  QWidget* tsFonts_ = nullptr;
  QFontComboBox* cbFontName_ = nullptr;
  QComboBox* cbCharset_ = nullptr;
};

}  // namespace dv
