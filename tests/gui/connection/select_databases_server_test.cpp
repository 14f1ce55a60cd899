// The database picker against the private test server: directly and through the side's HTTP
// tunnel, and the connection frame's database button in same-server mode.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTreeWidget>
#include <algorithm>
#include <string>
#include <vector>

#include "baseapp/ssh_forwarding.h"
#include "compare/options/connection_prefs.h"
#include "gui/connection/connection_frames.h"
#include "gui/connection/select_databases_dialog.h"
#include "gui/connection/tunneling_frame.h"
#include "metadata/product/product_constants.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/gui/support/gui_test_kit.h"
#include "tests/gui/support/server_prefs.h"
#include "tests/metadata/my_test_database.h"
#include "tests/ssh/ssh_test_support.h"
#include "tests/support/test_server.h"

namespace dv::test {
namespace {

std::vector<std::string> Listed(const QTreeWidget& list) {
  std::vector<std::string> names;
  for (int i = 0; i < list.topLevelItemCount(); ++i)
    names.push_back(list.topLevelItem(i)->text(0).toStdString());
  return names;
}

// A database of the test's own: the listing must hold it, whatever other tests running at the
// same time create and drop meanwhile.
class OwnDatabase {
 public:
  OwnDatabase() : name_(UniqueName("pick")) { session_.Exec("CREATE DATABASE `" + name_ + "`"); }
  ~OwnDatabase() { session_.Exec("DROP DATABASE IF EXISTS `" + name_ + "`"); }
  const std::string& Name() const { return name_; }

 private:
  PlainSession session_;
  std::string name_;
};

// The listing holds the own database, the test server's database and the catalogue.
void ExpectServerListing(const std::vector<std::string>& listed, const OwnDatabase& own) {
  for (const std::string& name : {own.Name(), GetTestServer().database,
                                  std::string("information_schema"), std::string("mysql")})
    EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end()) << name;
}

TEST(SelectDatabases, ListsTheServersDatabasesDirectly) {
  const OwnDatabase own;
  TdvMyConPrefs prefs;
  ServerPrefs(prefs);
  prefs.DBName = "this_name_is_not_used";
  TfmMySelectDatabases picker(nullptr, prefs);
  picker.LoadDatabases();
  ExpectServerListing(Listed(*picker.tlDatabaseList), own);
}

TEST(SelectDatabases, ConnectsThroughTheSidesHttpTunnel) {
  const OwnDatabase own;
  TdvMyConPrefs prefs;
  ServerPrefs(prefs);
  TTunnelingFrame tunnel(nullptr, &MyOrvAppConsts());
  tunnel.TunnelOptions().SetTunnelType(ttHTTP);
  tunnel.TunnelOptions().SetHTTPUrl(GetTunnelUrl());
  TfmMySelectDatabases picker(nullptr, prefs, &tunnel.TunnelOptions());
  picker.LoadDatabases();
  ExpectServerListing(Listed(*picker.tlDatabaseList), own);

  // The tunnel is really taken: a tunnel address nobody serves fails instead of connecting
  // directly.
  tunnel.TunnelOptions().SetHTTPUrl("http://127.0.0.1:9/orvproxy.php");
  TfmMySelectDatabases unreachable(nullptr, prefs, &tunnel.TunnelOptions());
  EXPECT_ANY_THROW(unreachable.LoadDatabases());
}

TEST(SelectDatabases, ConnectsThroughTheSidesSshTunnel) {
  TrustingKeyFolder folder;
  SetSSHEngineLibrary(OwnSSHEngine());
  SSHInitEngine(folder.Path());
  ASSERT_TRUE(LoadSSHEngine());
  const SshServer& ssh = GetSshServer();
  TdvMyConPrefs prefs;
  ServerPrefs(prefs);
  // The server as the sshd sees it: taken directly, "localhost" would mean the local socket.
  prefs.Host = "localhost";
  TTunnelingFrame tunnel(nullptr, &MyOrvAppConsts());
  TTunnelOptions& options = tunnel.TunnelOptions();
  options.SetTunnelType(ttSSH);
  options.SetSSHHostName(ssh.host);
  options.SetSSHPort(ssh.port);
  options.SetSSHUserName(ssh.user);
  options.SetSSHUseKeyFile(true);
  options.SetSSHKeyFile(ssh.key);
  const OwnDatabase own;
  TfmMySelectDatabases picker(nullptr, prefs, &options);
  picker.LoadDatabases();
  ExpectServerListing(Listed(*picker.tlDatabaseList), own);
}

TEST(SelectDatabases, OkWithoutAFocusedNameKeepsTheDialogOpen) {
  TdvMyConPrefs prefs;
  ServerPrefs(prefs);
  TfmMySelectDatabases picker(nullptr, prefs);
  picker.LoadDatabases();
  picker.tlDatabaseList->setCurrentItem(nullptr);
  picker.show();
  picker.accept();
  EXPECT_TRUE(picker.isVisible());
  EXPECT_EQ(picker.result(), 0);
  picker.reject();
}

// Same-server mode: the picker lists the source server's databases, and only the chosen name
// reaches the target settings; Cancel changes nothing.
TEST(SelectDatabases, SameServerModePicksOnACopyOfTheSourceServer) {
  TdvMyConPrefs source;
  ServerPrefs(source);
  source.DBName = "source_db_name";
  TdvMyConPrefs target;
  target.Remote = true;
  target.Host = "target.invalid";
  target.Login = "target_user";
  target.DBName = "kept";
  TMyConnectionFrame frame(nullptr, &target);
  frame.LoadFromPrefs();
  frame.LinkedPrefs = &source;

  AnswerModal([](QWidget* dialog) { ClickButton(dialog, "Cancel"); });
  frame.DatabaseButtonClick();
  EXPECT_TRUE(ModalAnswered());
  EXPECT_EQ(target.DBName, "kept");
  EXPECT_EQ(target.Host, "target.invalid");
  EXPECT_EQ(frame.beDatabase->text(), "kept");

  const std::string wanted = GetTestServer().database;
  AnswerModal([&](QWidget* dialog) {
    auto* list = dialog->findChild<QTreeWidget*>("tlDatabaseList");
    auto found = list->findItems(QString::fromStdString(wanted), Qt::MatchExactly);
    if (!found.isEmpty()) list->setCurrentItem(found.first());
    ClickButton(dialog, "OK");
  });
  frame.DatabaseButtonClick();
  EXPECT_TRUE(ModalAnswered());
  EXPECT_EQ(target.DBName, wanted);
  EXPECT_EQ(target.Host, "target.invalid");
  EXPECT_EQ(target.Login, "target_user");
  EXPECT_EQ(source.DBName, "source_db_name");
}

}  // namespace
}  // namespace dv::test
