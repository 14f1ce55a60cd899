// The chooser of a host or a registered database from the repository of registered databases
// that the program shares with the administration tool: a tree of the repository's hosts, each
// with the registrations on it. SelectFromRepository shows it and hands back the choice.
#pragma once

#include <QDialog>
#include <QTreeWidget>
#include <functional>
#include <string>

class QLabel;
class QPushButton;
class QStatusBar;

namespace dv {

class TMyRepository;

class TfmSelectDatabase : public QDialog {
  Q_OBJECT

 public:
  // Columns of tlDatabases: the shown text (host key or alias), then host name and port of a
  // host node (hidden).
  enum { tlDatabasesAlias = 0, tlDatabasesHost = 1, tlDatabasesPort = 2 };
  // Node kinds, kept as the node's type.
  enum { kHostNode = QTreeWidgetItem::UserType + 1, kDatabaseNode };

  explicit TfmSelectDatabase(QWidget* parent = nullptr);

  // Fills the tree from the repository: one node per host (its key, host name and port), below
  // it the registrations on that host by alias; every host expanded, the first one focused.
  void FillTree(TMyRepository& repository);

  // Whether a node is focused.
  virtual bool CanSelect() const;

  // The help topic of the Help button.
  int HelpContext() const { return help_context_; }
  void SetHelpContext(int value) { help_context_ = value; }

  QTreeWidget* tlDatabases;
  QPushButton* buOK;
  QPushButton* buCancel;
  QPushButton* buHelp;
  QStatusBar* sbInfo;
  QLabel* sbInfoPanel;

 private:
  void tlDatabasesFocusedNodeChanged();
  void tlDatabasesDblClick();
  void buHelpClick();

  int help_context_ = 0;
};

// Called with the data and the form before it is shown (the wizard applies its scheme there).
using TSelectDatabaseCallback = std::function<void(void* data, TfmSelectDatabase* form)>;

// Shows the chooser for the repository (modal). On OK with a focused node: a host node gives
// Alias "" and its Host and Port; a registration gives its Alias and empty Host and Port.
// Returns whether the form ended with OK.
bool SelectFromRepository(TMyRepository& repository, std::string& alias, std::string& host,
                          const TSelectDatabaseCallback& callback, void* callback_data,
                          std::string& port);

}  // namespace dv
