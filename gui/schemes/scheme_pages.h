// The scheme pages of the preferences dialog: the Interface page (choose the active visual
// scheme, "Save As...", "Delete") and the style pages (Trees and lists, Edit controls, Check
// boxes, Buttons, Page controls, Group boxes) whose controls mirror the settings of a scheme and
// show them at once on sample controls.
//
// TSchemePages builds the seven pages and holds what they share: the scheme list being edited
// (a TAppearanceOptions that outlives it), the Loading flag, the two sample style controllers
// and the scheme index selected when the dialog was prepared. The preferences dialog:
//   1. constructs it (parent: the dialog) and adds every page of Pages() to its page control;
//      each page's objectName is its name (tsInterface ...) and its windowTitle its caption;
//   2. calls Prepare() once (the scheme part of PrepareSchemes): the current scheme goes into the
//      controls and onto every open form, the scheme list is filled and ActiveScheme selected;
//   3. when the user leaves with OK: CloseQuery() before anything is stored (it may ask for a
//      scheme name; false, when that question is cancelled or declined, keeps the dialog open
//      with the settings as they are), then StoreToOptions() (the controls into the
//      current scheme and the program-wide style controllers, the scheme onto every open form,
//      ActiveScheme from the list); saving the registry stays with the caller. On Cancel it
//      calls nothing: "Save As..." and "Delete" have already changed the list, the settings
//      changed on the style pages are dropped.
// Questions go through the program's confirmation and one-line input dialogs. GUI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <string>
#include <vector>

#include "gui/schemes/appearance_options.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTreeWidget;

namespace dv {

class TSchemeStyleController;

// "Interface": the scheme list.
class TInterfacePage : public QWidget {
  Q_OBJECT
 public:
  explicit TInterfacePage(QWidget* parent = nullptr);
  QLabel* laScheme;
  QComboBox* cbScheme;
  QPushButton* buSave;
  QPushButton* bdelete;
};

// "Trees and lists".
class TTreeListsPage : public QWidget {
  Q_OBJECT
 public:
  explicit TTreeListsPage(QWidget* parent = nullptr);
  QLabel* laTreeLookAndFeel;
  QComboBox* cbTreeLookAndFeel;
  QCheckBox* chHideSelection;
  QCheckBox* chHideFocus;
  QCheckBox* chTreeNativeStyle;
  QTreeWidget* tlSample1;
  QTreeWidget* tlSample2;
};

// "Edit controls".
class TEditControlsPage : public QWidget {
  Q_OBJECT
 public:
  explicit TEditControlsPage(QWidget* parent = nullptr);
  QLabel* laEditBorderStyle;
  QComboBox* cbEditBorderStyle;
  QLabel* laEditButtonStyle;
  QComboBox* cbEditButtonStyle;
  QLabel* laEditButtonTransparency;
  QComboBox* cbEditButtonTransparency;
  QCheckBox* chEditHotTrack;
  QCheckBox* chEditShadow;
  QCheckBox* chEditNative;
  QGroupBox* gbEditEdges;
  QCheckBox* chEditLeft;
  QCheckBox* chEditTop;
  QCheckBox* chEditRight;
  QCheckBox* chEditBottom;
  QLineEdit* edTextSample;
  QLineEdit* edButtonSample;
  QListWidget* lbSample;
  QPlainTextEdit* mmSample;
  QComboBox* cbSample;
};

// "Check boxes".
class TCheckBoxesPage : public QWidget {
  Q_OBJECT
 public:
  explicit TCheckBoxesPage(QWidget* parent = nullptr);
  QLabel* laCheckBorderStyle;
  QComboBox* cbCheckBorderStyle;
  QCheckBox* chCheckHotTrack;
  QCheckBox* chCheckShadow;
  QCheckBox* chCheckNative;
  QCheckBox* chSample;
  QGroupBox* rgSample;  // a radio group
  QRadioButton* raSample;
};

// "Buttons".
class TButtonsPage : public QWidget {
  Q_OBJECT
 public:
  explicit TButtonsPage(QWidget* parent = nullptr);
  QLabel* laButtonKind;
  QComboBox* cbButtonKind;
  QCheckBox* chButtonNative;
  QPushButton* buSample1;
  QPushButton* buSample2;
  QPushButton* buSample3;  // a drop-down button
};

// "Page controls" (no category of the dialog leads to it).
class TPageControlsPage : public QWidget {
  Q_OBJECT
 public:
  explicit TPageControlsPage(QWidget* parent = nullptr);
  QLabel* laTabStyle;
  QComboBox* cbTabStyle;
  QCheckBox* chTabHotTrack;
  QCheckBox* chMultilinePages;
  QCheckBox* chTabNative;
  QTabWidget* pcSample;
};

// "Group boxes".
class TGroupBoxesPage : public QWidget {
  Q_OBJECT
 public:
  explicit TGroupBoxesPage(QWidget* parent = nullptr);
  QLabel* laGroupLookAndFeel;  // hidden, like its combo box
  QComboBox* cbGroupLookAndFeel;
  QLabel* laGroupBorderStyle;
  QComboBox* cbGroupBorderStyle;
  QCheckBox* chGroupNative;
  QCheckBox* chGroupShadow;
  QGroupBox* gbSample;
  QCheckBox* chSample1;
  QCheckBox* chSample2;
  QCheckBox* chSample3;
};

class TSchemePages : public QObject {
  Q_OBJECT

 public:
  // options: the scheme list being edited; it must outlive this object.
  TSchemePages(TAppearanceOptions& options, QObject* parent = nullptr);
  // Pages never added to a dialog are deleted here.
  ~TSchemePages() override;

  // tsInterface, tsTreeLists, tsEditControls, tsCheckBoxes, tsButtons, tsPages, tsGroupBoxes.
  std::vector<QWidget*> Pages() const;
  // A page by objectName; nullptr when none.
  QWidget* Page(const QString& name) const;
  TInterfacePage* InterfacePage() const { return interface_; }
  TTreeListsPage* TreeListsPage() const { return trees_; }
  TEditControlsPage* EditControlsPage() const { return edits_; }
  TCheckBoxesPage* CheckBoxesPage() const { return checks_; }
  TButtonsPage* ButtonsPage() const { return buttons_; }
  TPageControlsPage* PageControlsPage() const { return tabs_; }
  TGroupBoxesPage* GroupBoxesPage() const { return groups_; }
  // The sample controls' own style controllers (scSampleEdit, scSampleCheck).
  TSchemeStyleController* SampleEditController() const { return sc_sample_edit_; }
  TSchemeStyleController* SampleCheckController() const { return sc_sample_check_; }

  TAppearanceOptions& Options() const { return options_; }
  bool Loading() const { return loading_; }
  int SavedSchemeIndex() const { return saved_scheme_index_; }

  void Prepare();
  bool CloseQuery();
  void StoreToOptions();

  // The scheme's settings into the controls (the samples follow); nullptr refreshes only the
  // samples.
  void LoadSchemeToControls(const TAppearanceScheme* scheme);
  // The controls' settings into the scheme, then into the program-wide style controllers.
  void SaveControlsToScheme(TAppearanceScheme& scheme);
  void FillSchemeList();
  // Asks for a name (proposing name) and stores the controls under it: into target, or into the
  // scheme of that name, or a new one. False when the question was cancelled or declined.
  bool SaveSchemeAs(TAppearanceScheme* target, std::string& name);

  // The handlers of the Interface page. buSaveClick ("Save As..."): false when the name
  // question was cancelled or declined.
  void cbSchemePropertiesChange();
  bool buSaveClick();
  void bdeleteClick();

 private:
  void ConnectControls();
  // After a style control changed: the user's edit of a built-in scheme is no longer that scheme.
  void ControlChanged();
  void ApplyTreeSamples();
  void ApplyEditSamples();
  void ApplyCheckSamples();
  void ApplyPageSamples();
  void ApplyButtonSamples();
  void ApplyGroupSamples();
  // Position in the scheme list of the selected item; -1 when none.
  int SelectedScheme() const;
  void SelectScheme(int scheme_index);
  QWidget* DialogParent() const;

  TAppearanceOptions& options_;
  bool loading_ = false;
  bool scheme_list_attached_ = true;
  int saved_scheme_index_ = 0;
  TInterfacePage* interface_;
  TTreeListsPage* trees_;
  TEditControlsPage* edits_;
  TCheckBoxesPage* checks_;
  TButtonsPage* buttons_;
  TPageControlsPage* tabs_;
  TGroupBoxesPage* groups_;
  std::vector<QPointer<QWidget>> pages_;
  TSchemeStyleController* sc_sample_edit_;
  TSchemeStyleController* sc_sample_check_;
};

}  // namespace dv
