// The registered database chooser filled from a repository kept in a private registry store:
// the tree of hosts and registrations, the answers of SelectFromRepository for each kind of
// choice, and the form's buttons.
#include "gui/connection/registered_database_chooser.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTreeWidget>
#include <memory>
#include <string>
#include <vector>

#include "gui/dialogs/help_topics.h"
#include "metadata/mysql/my_database.h"
#include "metadata/mysql/my_repository.h"
#include "platform/reg_store.h"
#include "tests/gui/support/gui_test_kit.h"
#include "tests/support/temp_dir.h"

namespace dv {
namespace {

// The fixture builds repositories over a registry store of its own. One repository object writes
// the registrations and a second one loads them, so the tree is filled from what the store kept
// and not from objects still in memory. The tests then either work on a form directly after
// FillTree or call SelectFromRepository, whose modal dialog is answered by a callback that has to
// be installed with AnswerModal beforehand. Nodes are addressed by position, so the expectations
// depend on the order of the registrations.
constexpr const char* kRepositoryKey = "Software\\Maker\\Tool\\Repository";

class RegisteredDatabaseChooserTest : public ::testing::Test {
 protected:
  // Repositories made here share store_, the root key and the path, which is what lets one
  // instance load what another has saved.
  std::unique_ptr<TMyRepository> MakeRepository() {
    auto repository = std::make_unique<TMyRepository>();
    InstallRepositoryHandlers(*repository);
    repository->SetRootKey(HKEY_CURRENT_USER);
    repository->SetPath(kRepositoryKey);
    repository->Storage().Store = store_;
    return repository;
  }

  // Registers the databases as the administration tool would, and reads them back into a
  // repository of the program's own.
  std::unique_ptr<TMyRepository> StoredRepository() {
    struct Registration {
      const char* alias;
      const char* host;
      const char* port;
    };
    // Five registrations give four hosts: prod and reports differ just in the letter case of the
    // host, while staging and archive share the host but not the port. Changing the order moves
    // the nodes that the tests look up by index.
    const Registration registrations[] = {
        {"prod", "db1", "3306"},   {"staging", "stage", "3307"}, {"reports", "DB1", "3306"},
        {"local6", "::1", "3310"}, {"archive", "stage", "3308"},
    };
    auto tool = MakeRepository();
    for (const Registration& r : registrations) {
      TMetaDatabase* database = tool->AddDatabase();
      database->SetAlias(r.alias);
      database->SetHost(r.host);
      database->SetPort(r.port);
    }
    // ASSERT macros cannot be used in a function that returns a value, so a failed save or load is
    // recorded and the caller still gets the repository.
    EXPECT_TRUE(tool->Save()) << tool->LastError();
    auto loaded = MakeRepository();
    EXPECT_TRUE(loaded->Load()) << loaded->LastError();
    EXPECT_EQ(loaded->Databases().Count(), 5);
    return loaded;
  }

  // Takes the first column of the direct children in tree order, so a comparison checks the order
  // of the aliases too.
  static QStringList Texts(QTreeWidgetItem* parent) {
    QStringList texts;
    for (int i = 0; i < parent->childCount(); ++i) texts << parent->child(i)->text(0);
    return texts;
  }

  // Must stay ahead of store_: members are initialised in declaration order, and store_ takes its
  // file path from this directory.
  test::TempDir dir_;
  std::shared_ptr<RegStore> store_ = std::make_shared<RegStore>(dir_.File("registry"));
};

TEST_F(RegisteredDatabaseChooserTest, TheTreeHoldsTheHostsWithTheirRegistrations) {
  auto repository = StoredRepository();
  TfmSelectDatabase form;
  form.FillTree(*repository);
  QTreeWidget* tree = form.tlDatabases;
  // Stops the test on a wrong count, because topLevelItem returns null for a missing index and the
  // loop below dereferences it.
  ASSERT_EQ(tree->topLevelItemCount(), 4);
  struct Host {
    QString key, host, port;
    QStringList aliases;
  };
  // Hosts stand in the order of their first registration. The key omits port 3306 and appends
  // another port after a colon, so stage becomes stage:3307 and ::1 becomes ::1:3310, without
  // brackets.
  const Host hosts[] = {
      {"db1", "db1", "3306", {"prod", "reports"}},  // the same host in another letter case
      {"stage:3307", "stage", "3307", {"staging"}},
      {"::1:3310", "::1", "3310", {"local6"}},
      {"stage:3308", "stage", "3308", {"archive"}},
  };
  for (int i = 0; i < 4; ++i) {
    QTreeWidgetItem* node = tree->topLevelItem(i);
    EXPECT_EQ(node->text(TfmSelectDatabase::tlDatabasesAlias), hosts[i].key);
    EXPECT_EQ(node->text(TfmSelectDatabase::tlDatabasesHost), hosts[i].host) << i;
    EXPECT_EQ(node->text(TfmSelectDatabase::tlDatabasesPort), hosts[i].port) << i;
    EXPECT_EQ(node->type(), TfmSelectDatabase::kHostNode);
    EXPECT_TRUE(node->isExpanded());
    EXPECT_EQ(Texts(node), hosts[i].aliases) << i;
    for (int c = 0; c < node->childCount(); ++c) {
      EXPECT_EQ(node->child(c)->type(), TfmSelectDatabase::kDatabaseNode);
      EXPECT_EQ(node->child(c)->childCount(), 0);
    }
  }
  EXPECT_TRUE(tree->isColumnHidden(TfmSelectDatabase::tlDatabasesHost));
  EXPECT_TRUE(tree->isColumnHidden(TfmSelectDatabase::tlDatabasesPort));
  EXPECT_TRUE(tree->isHeaderHidden());
  // Filling the tree also makes the first host current, so OK is enabled before the user has
  // clicked anything.
  EXPECT_EQ(tree->currentItem(), tree->topLevelItem(0));
  EXPECT_TRUE(tree->topLevelItem(0)->isSelected());
  EXPECT_TRUE(form.buOK->isEnabled());
  EXPECT_EQ(form.sbInfoPanel->text(), "db1");

  tree->setCurrentItem(tree->topLevelItem(1)->child(0));
  EXPECT_EQ(form.sbInfoPanel->text(), "staging");
  EXPECT_EQ(form.windowTitle(), "Select Host or Database");
  EXPECT_EQ(form.minimumSize(), QSize(369, 285));
}

TEST_F(RegisteredDatabaseChooserTest, AnEmptyRepositoryLeavesNothingToConfirm) {
  auto repository = MakeRepository();
  TfmSelectDatabase form;
  form.FillTree(*repository);
  EXPECT_EQ(form.tlDatabases->topLevelItemCount(), 0);
  EXPECT_FALSE(form.CanSelect());
  EXPECT_FALSE(form.buOK->isEnabled());
  EXPECT_EQ(form.sbInfoPanel->text(), "");
}

TEST_F(RegisteredDatabaseChooserTest, TheChoiceComesBackBySelectFromRepository) {
  auto repository = StoredRepository();
  struct Case {
    const char* name;
    int host;   // top-level node
    int child;  // -1: the host node itself
    const char* button;
    bool ok;
    const char *alias, *host_name, *port;
  };
  // A registration gives its alias and empties host and port; a host node does the reverse. Cancel
  // leaves the three strings as they were before the call.
  const Case cases[] = {
      {"registration", 1, 0, "OK", true, "staging", "", ""},
      {"host of the standard port", 0, -1, "OK", true, "", "db1", "3306"},
      {"IPv6 host", 2, -1, "OK", true, "", "::1", "3310"},
      {"cancelled", 0, 1, "Cancel", false, "was", "was.example", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No node has these values, so a string left untouched by a confirmed choice shows up in the
    // checks.
    std::string alias = "was", host = "was.example", port = "1";
    void* seen_data = nullptr;
    TfmSelectDatabase* seen_form = nullptr;
    int data = 0;
    // Installed first because SelectFromRepository does not return until its dialog has been
    // closed.
    test::AnswerModal([&](QWidget* dialog) {
      auto* form = qobject_cast<TfmSelectDatabase*>(dialog);
      ASSERT_NE(form, nullptr);
      QTreeWidgetItem* node = form->tlDatabases->topLevelItem(c.host);
      if (c.child >= 0) node = node->child(c.child);
      form->tlDatabases->setCurrentItem(node);
      test::ClickButton(form, c.button);
    });
    // The callback gets the data pointer unchanged, and the form before it is shown.
    const bool ok = SelectFromRepository(
        *repository, alias, host,
        [&](void* d, TfmSelectDatabase* form) {
          seen_data = d;
          seen_form = form;
          EXPECT_FALSE(form->isVisible());
        },
        &data, port);
    // A call that opened no dialog could otherwise pass for a cancelled one, judged by its result
    // and strings.
    EXPECT_TRUE(test::ModalAnswered());
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(alias, c.alias);
    EXPECT_EQ(host, c.host_name);
    EXPECT_EQ(port, c.port);
    EXPECT_EQ(seen_data, &data);
    EXPECT_NE(seen_form, nullptr);
  }
}

TEST_F(RegisteredDatabaseChooserTest, ADoubleClickOnANodeConfirmsIt) {
  auto repository = StoredRepository();
  std::string alias, host, port;
  test::AnswerModal([&](QWidget* dialog) {
    auto* form = qobject_cast<TfmSelectDatabase*>(dialog);
    ASSERT_NE(form, nullptr);
    QTreeWidgetItem* node = form->tlDatabases->topLevelItem(3)->child(0);
    // visualItemRect answers in viewport coordinates, so the mouse events go to the viewport and
    // not to the tree itself.
    const QPoint at = form->tlDatabases->visualItemRect(node).center();
    // A double click is a click followed by the second press.
    QTest::mouseClick(form->tlDatabases->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(form->tlDatabases->viewport(), Qt::LeftButton, {}, at);
  });
  EXPECT_TRUE(SelectFromRepository(*repository, alias, host, nullptr, nullptr, port));
  EXPECT_TRUE(test::ModalAnswered());
  EXPECT_EQ(alias, "archive");
}

// Keeps the requested addresses instead of opening anything, so the test can compare the exact
// text.
class TRecordingHelp : public IHelpService {
 public:
  void OpenTopic(const QString& address) override { addresses.push_back(address); }
  std::vector<QString> addresses;
};

TEST_F(RegisteredDatabaseChooserTest, HelpOpensTheFormsTopic) {
  TRecordingHelp help;
  // The service is a local object, so it is unregistered right after the click, ahead of the
  // ASSERT that may leave the test early.
  SetHelpService(&help);
  TfmSelectDatabase form;
  form.SetHelpContext(125);
  QTest::mouseClick(form.buHelp, Qt::LeftButton);
  SetHelpService(nullptr);
  ASSERT_EQ(help.addresses.size(), 1u);
  EXPECT_EQ(help.addresses[0], ApplicationHelpFile() + "::/hs125.htm");
}

}  // namespace
}  // namespace dv
