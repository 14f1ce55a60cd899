// The wizard's correspondence page: which source table is compared with which target table
// (tlManualTables), which source field with which target field and which field pairs form the
// compare key (tlManualFields, for the focused table), and the compare options (gbOptions).
//
// The trees are a view of the engine's table list (host.DataCompare().TableList()): every change
// the user makes goes to the engine at once and the trees are refreshed from it. Table nodes
// carry the index of their source table in the engine's source table list (kSourceIndexRole);
// the target column holds the chosen target table's index (kValueRole, invalid for none). Field
// nodes carry the source field's name; their target column holds the target field's name
// (kValueRole) and the key column a check box.
//
// Calling order: the wizard window makes the page with itself as host, calls FillTableLists
// after connecting, RefreshTablePairs after a template load and SetTreesLocked around a
// comparison; it decides Next from the engine's CanCompare when the page asks (UpdateButtons).
// The handlers keep the names of the controls' events and may be called directly. As a page of
// the wizard (TWizardPage), Next leaves it by comparing the pairs (OnCompare, the window's run).
//
// GUI thread only.
#pragma once

#include <QPoint>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gui/wizard/wizard_page.h"

class QAction;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;

namespace dv {

class TCollapseSplitter;

class IWizardHost;
class TCompareTable;
class TMetaField;
class TMetaTable;
class TObject;

// One choice of a combo column: its text, its value (invalid for the empty item) and its image
// (-1: none, else kImageTable, kImageField or kImageKeyField).
struct TCorrespondenceChoice {
  QString Text;
  QVariant Value;
  int Image = -1;
};

class TCorrespondencePage : public QWidget, public TWizardPage {
  Q_OBJECT

 public:
  // Item data roles of both trees.
  static constexpr int kSourceIndexRole = Qt::UserRole;   // table node, column 0
  static constexpr int kValueRole = Qt::UserRole + 1;     // target column
  static constexpr int kImageRole = Qt::UserRole + 2;     // column 0: the node's image
  static constexpr int kTypeNameRole = Qt::UserRole + 3;  // field node, column 0
  // Node images.
  static constexpr int kImageTable = 0;
  static constexpr int kImageField = 1;
  static constexpr int kImageKeyField = 2;
  // Columns.
  static constexpr int tlmtSource = 0;
  static constexpr int tlmtTarget = 1;
  static constexpr int tlmfSource = 0;
  static constexpr int tlmfTarget = 1;
  static constexpr int tlmfKey = 2;
  // The trees the popup menu can be opened on (its tag).
  static constexpr int kTablesTree = 0;
  static constexpr int kFieldsTree = 1;

  explicit TCorrespondencePage(IWizardHost& host, QWidget* parent = nullptr);
  ~TCorrespondencePage() override;

  // ---- Operations of the wizard window ----
  // Next: OnCompare, which raises to stay on the page (a declined warning, a cancel, a failure).
  void Leave(TPageMove move) override;
  // The window's comparison of the pairs, with the results page emptied before and refilled
  // after.
  std::function<void()> OnCompare;
  // Drops every pair of the engine and lists the source tables; rebuilds the target tables'
  // choices; focuses the first node.
  void FillTableLists();
  // Both trees disabled (true) or enabled while a comparison runs.
  void SetTreesLocked(bool locked);
  // The target column of every table node from the engine's pairs, then the fields tree.
  void RefreshTablePairs();
  // Why the engine cannot compare the pairs as they are (no pair, pairs without a compare key,
  // one line per such pair); empty when it can.
  QString CompareBlockers() const;
  // laNextBlocked shows CompareBlockers, or hides when there are none.
  void UpdateCompareBlockers();
  // The table's name, preceded by its owner and "." when it has one.
  static QString QualifiedTableName(const TMetaTable& table);

  // ---- Handlers ----
  void tlManualTablesSelectionChanged();
  // A target table chosen (its index) or cleared (invalid value) for the focused table node.
  void tlmtTargetPropertiesCloseUp(const QVariant& value);
  // A target field chosen (its name) or cleared (invalid or empty) for the focused field node.
  void tlmfTargetPropertiesCloseUp(const QVariant& value);
  // The key check box of a field node was toggled (its state is the new value).
  void tlmfKeyPropertiesEditValueChanged(QTreeWidgetItem* node);
  void tlManualFieldsFocusedNodeChanged();
  // Prepare the popup menu for the tree it is opened on.
  void tlManualTablesMouseDown();
  void tlManualFieldsMouseDown();
  // Definition hint of the table under the mouse (viewport coordinates).
  void tlManualTablesMouseMove(const QPoint& pos);
  // The text colour of a table node from its pair.
  void tlManualTablesCustomDrawCell(QTreeWidgetItem* node);
  void miCompAllClick();
  void miCompThisClick();
  void miFillCurrentClick();
  void miSetKeyAllClick();
  void miUnSetKeyAllClick();
  void buAutoFillTablesClick();
  void buAutoFillFiedsClick();
  void cbCaseClick();
  void cbBLOBsClick();
  // The engine's OnSetTableList while tables are paired automatically: progress and cancel.
  void DoSetTableList(TObject* sender, std::int64_t rec_no, std::int64_t record_count,
                      const std::string& action_process, bool& abort);

  // The choices the combo columns offer now (the empty item first).
  const std::vector<TCorrespondenceChoice>& TargetTableChoices() const { return table_choices_; }
  const std::vector<TCorrespondenceChoice>& TargetFieldChoices() const { return field_choices_; }
  // The tree the popup menu was last prepared for (kTablesTree or kFieldsTree).
  int MenuTree() const { return menu_tree_; }

  // ---- Controls (objectName = member name) ----
  QLabel* laInfo1 = nullptr;
  // Under the trees while Next cannot compare: which pairs hold it back and why; in
  // paNextBlocked, which keeps its place whether the note shows or not and grows to show a
  // longer note's lines whole (up to kNextBlockedMaxLines, the rest scrolled).
  QLabel* laNextBlocked = nullptr;
  QScrollArea* paNextBlocked = nullptr;
  QFrame* paCapDepTables = nullptr;
  QPushButton* buAutoFillTables = nullptr;
  QTreeWidget* tlManualTables = nullptr;
  QSplitter* spCorrespondence = nullptr;
  QFrame* paCapDepFields = nullptr;
  QPushButton* buAutoFillFieds = nullptr;
  QTreeWidget* tlManualFields = nullptr;
  TCollapseSplitter* cxSplitter3 = nullptr;  // closes and opens gbOptions
  QGroupBox* gbOptions = nullptr;
  QCheckBox* cbCase = nullptr;
  QCheckBox* cbBLOBs = nullptr;
  QLabel* laThreadCount = nullptr;
  QSpinBox* seThreadCount = nullptr;
  QCheckBox* cbLockTables = nullptr;
  QMenu* pmTreeLists = nullptr;
  QAction* miCompAll = nullptr;
  QAction* miCompThis = nullptr;
  QAction* miFillCurrent = nullptr;
  QAction* miSetKeyAll = nullptr;
  QAction* miUnSetKeyAll = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  static constexpr int kNextBlockedLines = 3;
  static constexpr int kNextBlockedMaxLines = 8;
  // paNextBlocked's height for laNextBlocked's text at its width, in whole lines.
  void FitNextBlockedArea();
  // What the MySQL window decides about metadata objects.
  static bool IsTableAvailable(const TMetaTable& table);
  static bool IsFieldAvailable(const TMetaField& field);
  static bool IsPrimaryKeyField(const TMetaField& field);
  static QString GetFieldTypeName(const TMetaField& field);
  static bool FieldReadOnly(const TMetaField& field);

  // The table of one side by index in the engine's list; nullptr out of range.
  TMetaTable* SourceTable(int index) const;
  TMetaTable* TargetTable(int index) const;
  // The focused table node and its pair (nullptr when none).
  QTreeWidgetItem* FocusedTableNode() const;
  TCompareTable* FocusedPair() const;
  // The pair of a table node (by its source index).
  TCompareTable* PairOf(QTreeWidgetItem* node) const;
  // A field node's target column and key box from the focused pair's field pair.
  void ShowFieldPair(QTreeWidgetItem* node);
  // A table node's target column from its pair, and its colour.
  void ShowTablePair(QTreeWidgetItem* node);
  void RefreshTablesTree();
  // Clears Compared (unless keep_compared) and asks the window to re-evaluate Next.
  void PairsChanged(bool keep_compared = false);
  // The definition text of a table of one side for the hint; "Unknown" when it cannot be read.
  QString DefinitionHint(QTreeWidgetItem* node, int column);
  void ShowTreeMenu(QTreeWidget* tree, const QPoint& pos);
  void BuildControls();

  IWizardHost& host_;
  std::vector<TCorrespondenceChoice> table_choices_;
  std::vector<TCorrespondenceChoice> field_choices_;
  int menu_tree_ = kTablesTree;
  // Set while the page itself changes the trees (their change signals are then not handlers).
  int updating_ = 0;
  // The node and column the current hint belongs to.
  QTreeWidgetItem* hint_node_ = nullptr;
  int hint_column_ = -1;
};

}  // namespace dv
