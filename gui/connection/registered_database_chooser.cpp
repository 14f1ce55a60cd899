// The registered database chooser.
#include "gui/connection/registered_database_chooser.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QVBoxLayout>
#include <memory>

#include "gui/dialogs/help_topics.h"
#include "gui/localization/form_localizer.h"
#include "metadata/mysql/my_database.h"
#include "metadata/mysql/my_meta_common.h"
#include "metadata/mysql/my_repository.h"
#include "platform/string_list.h"

namespace dv {

namespace {

// Comparing as QString folds the case of letters beyond ASCII too, which a comparison of the UTF-8
// bytes would not.
bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
  return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

}  // namespace

TfmSelectDatabase::TfmSelectDatabase(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
  setObjectName("fmSelectDatabase");
  setWindowTitle("Select Host or Database");
  setMinimumSize(369, 285);

  tlDatabases = new QTreeWidget(this);
  tlDatabases->setObjectName("tlDatabases");
  tlDatabases->setColumnCount(3);
  tlDatabases->setHeaderHidden(true);
  tlDatabases->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tlDatabases->setSelectionMode(QAbstractItemView::SingleSelection);
  // The hidden columns carry each host node's host and port. SelectFromRepository reads them back
  // after the dialog closes, so they are part of the result although the user never sees them.
  tlDatabases->setColumnHidden(tlDatabasesHost, true);
  tlDatabases->setColumnHidden(tlDatabasesPort, true);
  tlDatabases->header()->setStretchLastSection(false);
  tlDatabases->header()->setSectionResizeMode(tlDatabasesAlias, QHeaderView::Stretch);

  buOK = new QPushButton("&OK", this);
  buOK->setObjectName("buOK");
  buOK->setDefault(true);
  buCancel = new QPushButton("&Cancel", this);
  buCancel->setObjectName("buCancel");
  buHelp = new QPushButton("&Help", this);
  buHelp->setObjectName("buHelp");

  sbInfo = new QStatusBar(this);
  sbInfo->setObjectName("sbInfo");
  sbInfo->setSizeGripEnabled(false);
  sbInfoPanel = new QLabel(sbInfo);
  sbInfoPanel->setObjectName("sbInfoPanel");
  sbInfo->addWidget(sbInfoPanel, 1);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* body = new QVBoxLayout;
  body->setContentsMargins(8, 8, 8, 8);
  body->setSpacing(8);
  body->addWidget(tlDatabases, 1);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(6);
  buttons->addStretch();
  buttons->addWidget(buOK);
  buttons->addWidget(buCancel);
  buttons->addWidget(buHelp);
  body->addLayout(buttons);
  layout->addLayout(body, 1);
  layout->addWidget(sbInfo);
  resize(369, 285);

  connect(tlDatabases, &QTreeWidget::currentItemChanged, this,
          [this] { tlDatabasesFocusedNodeChanged(); });
  connect(tlDatabases, &QTreeWidget::itemDoubleClicked, this, [this] { tlDatabasesDblClick(); });
  connect(buOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(buCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(buHelp, &QPushButton::clicked, this, [this] { buHelpClick(); });
  // The tree is still empty, so this first call disables OK; it stays so until a node becomes
  // current.
  tlDatabasesFocusedNodeChanged();

  AttachFormLocalizer(this);
}

// Builds two levels: a node for each key of the host list and under it the registrations whose own
// key matches. The whole list of databases is scanned once per host, so 3 hosts and 10 databases
// take 30 comparisons.
void TfmSelectDatabase::FillTree(TMyRepository& repository) {
  const QIcon host_image = style()->standardIcon(QStyle::SP_ComputerIcon);
  const QIcon database_image = style()->standardIcon(QStyle::SP_DriveHDIcon);
  tlDatabases->clear();
  TMyDatabases& databases = repository.Databases();
  TStringList hosts;
  databases.GetHostList(&hosts);
  for (int h = 0; h < hosts.Count(); ++h) {
    const std::string key = hosts[h];
    auto* host_node = new QTreeWidgetItem(tlDatabases, kHostNode);
    host_node->setIcon(tlDatabasesAlias, host_image);
    host_node->setText(tlDatabasesAlias, QString::fromStdString(key));
    bool host_set = false;
    for (int i = 0; i < databases.Count(); ++i) {
      TMyDatabase* database = databases.GetItem(i);
      // This key has to be formed the way GetHostList forms its own; if the two differed, the host
      // node would get no children and its hidden columns would stay empty.
      const std::string own_key =
          MyHostDisplayText(database->GetHost(), database->GetPort(), false);
      if (!SameTextIgnoringCase(own_key, key)) continue;
      // Only the first match fills the host columns. Under the key "Alpha", registrations with the
      // keys "alpha" and "ALPHA" both become children, and the host is spelled as in whichever
      // comes first in the list.
      if (!host_set) {
        // Host and port come from the registration itself, not from splitting the key: an IPv6
        // address holds colons, and the key of the standard port has no port part.
        host_node->setText(tlDatabasesHost, QString::fromStdString(database->GetHost()));
        host_node->setText(tlDatabasesPort, QString::fromStdString(database->GetPort()));
        host_set = true;
      }
      auto* node = new QTreeWidgetItem(host_node, kDatabaseNode);
      node->setIcon(tlDatabasesAlias, database_image);
      node->setText(tlDatabasesAlias, QString::fromStdString(database->Alias()));
    }
    host_node->setExpanded(true);
  }
  // With no hosts the first item is null, nothing becomes current and OK stays disabled.
  if (QTreeWidgetItem* first = tlDatabases->topLevelItem(0)) {
    tlDatabases->setCurrentItem(first);
    first->setSelected(true);
  }
  // The explicit call brings OK and the status text up to date even when no change of the current
  // item was signalled, as with a tree that was empty and stays empty.
  tlDatabasesFocusedNodeChanged();
}

bool TfmSelectDatabase::CanSelect() const {
  return tlDatabases->currentItem() != nullptr;
}

void TfmSelectDatabase::tlDatabasesFocusedNodeChanged() {
  buOK->setEnabled(CanSelect());
  QTreeWidgetItem* node = tlDatabases->currentItem();
  sbInfoPanel->setText(node ? node->text(tlDatabasesAlias) : QString());
}

void TfmSelectDatabase::tlDatabasesDblClick() {
  // Host nodes are accepted as well as databases, so a double click on a host closes the dialog
  // with that host chosen.
  if (CanSelect()) accept();
}

void TfmSelectDatabase::buHelpClick() {
  ShowHelpTopic(help_context_);
}

bool SelectFromRepository(TMyRepository& repository, std::string& alias, std::string& host,
                          const TSelectDatabaseCallback& callback, void* callback_data,
                          std::string& port) {
  // The form has no parent, so the unique_ptr alone owns it. Its nodes go with it on return, which
  // is why their texts are copied out as strings first.
  auto form = std::make_unique<TfmSelectDatabase>();
  form->FillTree(repository);
  // The callback comes after the tree is filled and before the dialog opens, so it can work on the
  // finished nodes, for example to make another one current.
  if (callback) callback(callback_data, form.get());
  const bool ok = form->exec() == QDialog::Accepted;
  if (ok) {
    if (QTreeWidgetItem* node = form->tlDatabases->currentItem()) {
      // The node type given at creation decides which outputs are filled. A host node gives host
      // and port with an empty alias; a database node with the alias "shop" gives "shop" with host
      // and port empty. A caller can thus tell the cases apart by the alias, provided no
      // registration has an empty one. After Cancel all three strings keep their old values.
      if (node->type() == TfmSelectDatabase::kHostNode) {
        alias.clear();
        host = node->text(TfmSelectDatabase::tlDatabasesHost).toStdString();
        port = node->text(TfmSelectDatabase::tlDatabasesPort).toStdString();
      } else {
        alias = node->text(TfmSelectDatabase::tlDatabasesAlias).toStdString();
        host.clear();
        port.clear();
      }
    }
  }
  return ok;
}

}  // namespace dv
