// The small dialog that adds or edits one language of the language list: a name and a language
// file. OK is enabled only while the name is not empty and the file exists.
#pragma once

#include <QDialog>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace dv {

struct TAppLanguage;

class TfmAddLanguage : public QDialog {
  Q_OBJECT

 public:
  explicit TfmAddLanguage(QWidget* parent = nullptr);

  QLineEdit* edLangName;
  QLineEdit* edLangFile;
  QPushButton* bOK;
  QPushButton* bCancel;

  // The folder the file browser opens in.
  void SetInitialFolder(const QString& folder) { initial_folder_ = folder; }
  // bOK enabled exactly while the name is not empty and the file exists.
  void UpdateOkButton();

 private:
  void BrowseFile();

  QLabel* laLangName;
  QLabel* laLangFile;
  QToolButton* buLangFile;
  QString initial_folder_;
};

// Shows the dialog for language (modal); on OK the language takes the two texts. True when
// the user confirmed and the language's file exists. The edit variant has the caption
// "sEditLang" ("Edit Language").
bool AddLanguageDialog(TAppLanguage& language, const std::string& folder,
                       QWidget* parent = nullptr);
bool EditLanguageDialog(TAppLanguage& language, const std::string& folder,
                        QWidget* parent = nullptr);

}  // namespace dv
