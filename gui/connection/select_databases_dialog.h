// The small dialog that lists the databases of a server for the connection frame's database
// box: TfmSelectDatabases is the window, TfmMySelectDatabases fills it from a MySQL server.
#pragma once

#include <QDialog>
#include <string>

class QPushButton;
class QTreeWidget;

namespace dv {

class TConnectionPrefs;
class TTunnelOptions;

class TfmSelectDatabases : public QDialog {
  Q_OBJECT

 public:
  // Prefs and Tunnel are kept, not owned; Tunnel may be nullptr (a direct connection).
  TfmSelectDatabases(QWidget* owner, const TConnectionPrefs& prefs,
                     const TTunnelOptions* tunnel = nullptr);

  const TConnectionPrefs& Prefs() const { return prefs_; }
  const TTunnelOptions* Tunnel() const { return tunnel_; }

  // Fills the list from the server (errors pass to the caller), shows the dialog and gives
  // the focused name after OK; false (Name empty) otherwise.
  bool Execute(std::string& name);
  // Fills the list from the server; errors pass to the caller.
  virtual void LoadDatabases() = 0;

  // The side's prefix of a connect failure's message ("Source database: "); empty: none.
  std::string SideText;

  QTreeWidget* tlDatabaseList;
  QPushButton* buOk;
  QPushButton* buCancel;

  void accept() override;  // only with a focused node

 protected:
  const TConnectionPrefs& prefs_;
  const TTunnelOptions* tunnel_;
};

class TfmMySelectDatabases : public TfmSelectDatabases {
  Q_OBJECT

 public:
  using TfmSelectDatabases::TfmSelectDatabases;
  // Connects an unattached MySQL database object with the settings (no database name) and the
  // side's tunnel, and lists what "show databases" returns. The connect and the listing run in
  // a thread of their own under a busy cursor; the owner's window takes no input meanwhile but
  // keeps painting. A failed connect says which server failed and what to check
  // (DescribeConnectFailure).
  void LoadDatabases() override;
};

}  // namespace dv
