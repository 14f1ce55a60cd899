// The database picker of the connection frame.
#include "gui/connection/select_databases_dialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <vector>

#include "baseapp/lang_strings.h"
#include "compare/options/compare_factory.h"
#include "compare/options/connection_prefs.h"
#include "gui/connection/connect_work.h"
#include "gui/dialogs/form_utilities.h"
#include "gui/lang_text.h"
#include "gui/schemes/scheme_applier.h"
#include "metadata/model/database_reconnect.h"
#include "metadata/mysql/my_database.h"
#include "metadata/mysql/my_meta_common.h"
#include "metadata/product/tunnel_options.h"
#include "platform/exceptions.h"

namespace dv {

// Builds an empty list: LoadDatabases is virtual and the derived part does not exist yet during
// this constructor, so the filling waits for Execute. The settings are held by reference and the
// tunnel by pointer, so both must outlive the dialog.
TfmSelectDatabases::TfmSelectDatabases(QWidget* owner, const TConnectionPrefs& prefs,
                                       const TTunnelOptions* tunnel)
    : QDialog(owner), prefs_(prefs), tunnel_(tunnel) {
  setObjectName("fmSelectDatabases");
  setWindowFlag(Qt::Tool);
  setWindowTitle(LangText("sSelectDatabase", "Select database"));
  tlDatabaseList = new QTreeWidget(this);
  tlDatabaseList->setObjectName("tlDatabaseList");
  tlDatabaseList->setColumnCount(1);
  tlDatabaseList->setHeaderHidden(true);
  tlDatabaseList->setRootIsDecorated(false);
  tlDatabaseList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  buOk = new QPushButton("OK", this);
  buOk->setObjectName("buOk");
  buOk->setDefault(true);
  buCancel = new QPushButton("Cancel", this);
  buCancel->setObjectName("buCancel");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(buOk);
  buttons->addWidget(buCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tlDatabaseList);
  layout->addLayout(buttons);
  connect(buOk, &QPushButton::clicked, this, &TfmSelectDatabases::accept);
  connect(buCancel, &QPushButton::clicked, this, &TfmSelectDatabases::reject);
  // A double click takes the same way as the OK button and so meets the same check in accept.
  connect(tlDatabaseList, &QTreeWidget::itemDoubleClicked, this, [this] { accept(); });
  resize(240, 300);
  FitWindowTitle(this);
  if (const TAppearanceScheme* scheme = TSchemeApplier::Instance().CurrentScheme())
    ApplySchemeToControls(this, scheme);
}

// With nothing focused, as in an empty list, OK does nothing and the window stays open until it is
// cancelled.
void TfmSelectDatabases::accept() {
  if (!tlDatabaseList->currentItem()) return;
  QDialog::accept();
}

// The name is cleared before the load, so it is empty for the caller even when LoadDatabases
// throws.
bool TfmSelectDatabases::Execute(std::string& name) {
  name.clear();
  // Loading comes before the window is shown: a failed connect leaves here by exception and no
  // empty dialog appears.
  LoadDatabases();
  if (QWidget* main = QApplication::activeWindow(); main && main != this)
    move(main->geometry().center() - rect().center());
  if (exec() != QDialog::Accepted || !tlDatabaseList->currentItem()) return false;
  name = tlDatabaseList->currentItem()->text(0).toStdString();
  // An entry with an empty text counts as no choice.
  return !name.empty();
}

void TfmMySelectDatabases::LoadDatabases() {
  tlDatabaseList->clear();
  TMyDatabase database;
  TMyAssignPrefs::Instance().AssignToDatabase(database, prefs_, std::string());
  // The side's tunnel: a server behind it may be out of reach, or answer someone else, when
  // connected directly.
  if (tunnel_) tunnel_->ApplyToDatabase(&database);
  // The work thread collects plain strings only; the tree items are made further down, back on the
  // GUI thread, because widgets may not be touched elsewhere.
  std::vector<std::string> names;
  {
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    // Remembered so that an owner that was already disabled is not enabled at the end.
    const bool owner_enabled = owner && owner->isEnabled();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (owner_enabled) owner->setEnabled(false);
    // The destructor also runs when an exception leaves the block, so the owner takes input again
    // and the cursor is back before the caller handles the error.
    struct Restore {
      QWidget* owner;
      ~Restore() {
        if (owner) owner->setEnabled(true);
        QApplication::restoreOverrideCursor();
      }
    } restore{owner_enabled ? owner : nullptr};
    try {
      RunConnectWork([&] {
        // A false result becomes an exception, so both ways of failing reach the handler that
        // words the message.
        if (!database.Connect()) throw Exception("Cannot connect to " + prefs_.GetServerName());
      });
    } catch (const EAbort&) {
      throw;
    } catch (const std::exception& error) {
      throw Exception(DescribeConnectFailure(database, SideText, error));
    }
    // The listing stands outside the try block, so its errors pass on unchanged and are not
    // described as connect failures.
    RunConnectWork([&] {
      WithCatalogQuery(&database, "show databases", [&](TDataSet& rows) {
        for (; !rows.Eof(); rows.Next()) names.push_back(rows.Fields(0)->AsString());
      });
    });
  }
  const QIcon icon = style()->standardIcon(QStyle::SP_DriveHDIcon);
  for (const std::string& name : names) {
    auto* node = new QTreeWidgetItem(tlDatabaseList);
    node->setText(0, QString::fromStdString(name));
    node->setIcon(0, icon);
  }
  // Focusing the first entry lets OK work at once.
  if (tlDatabaseList->topLevelItemCount() > 0)
    tlDatabaseList->setCurrentItem(tlDatabaseList->topLevelItem(0));
}

}  // namespace dv
