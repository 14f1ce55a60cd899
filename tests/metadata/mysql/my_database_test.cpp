/*
 * Checks the settings side of TMyDatabase and the host list of TMyDatabases on objects that are
 * never connected, so no server is needed. A setter is called and the effect is read back through
 * a getter, the connection's client flags or the connection type. Several settings share one
 * place: the two tunnel switches show in DBConnectionType, while SSL and the database name both
 * show in the ClientFlag set. The tests therefore also look for one setter disturbing what another
 * has stored.
 */
#include "metadata/mysql/my_database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "baseapp/ssh_forwarding.h"
#include "dataaccess/datasets/mysql_dataset.h"
#include "dataaccess/sql/mysql_literals.h"
#include "metadata/mysql/my_meta_common.h"
#include "platform/dataset.h"
#include "platform/exceptions.h"
#include "platform/persistent.h"
#include "platform/ssh_forward_engine.h"
#include "platform/text_conv.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/metadata/my_test_database.h"
#include "tests/ssh/ssh_test_support.h"

namespace dv {
namespace {


// ---- the settings a registration publishes -----------------------------------------------------

TEST(MyDatabaseSettings, NewRegistrationDefaultsAndPublishedOrder) {
  TMyDatabase database;
  EXPECT_EQ(database.GetHost(), "localhost");
  EXPECT_EQ(database.GetPort(), "3306");
  EXPECT_EQ(database.GetLogin(), "root");
  EXPECT_EQ(database.SSHPort, 22);
  EXPECT_TRUE(database.UseQuotes);
  EXPECT_TRUE(database.KeepAlive);
  EXPECT_EQ(database.ServerVersionText, "?");
  EXPECT_TRUE(database.PerformanceOptions().LoadAllRowsMode);
  EXPECT_EQ(database.PerformanceOptions().LimitRecords, 1000);

  // The vectors are compared element by element, so the test fixes the order of the published
  // properties as well as their names. Adding, dropping or moving one in the registration fails
  // here until the list below is changed to match.
  std::vector<std::string> names;
  for (const TPropInfo* prop : GetPropList(database)) names.push_back(prop->name);
  const std::vector<std::string> expected = {"OnAfterConnect",
                                             "OnBeforeConnect",
                                             "OnBeforeDisconnect",
                                             "RefreshOnConnect",
                                             "AskedNotToRefreshOnConnect",
                                             "Alias",
                                             "Cached",
                                             "Host",
                                             "LoginPrompt",
                                             "Login",
                                             "Password",
                                             "Port",
                                             "Name",
                                             "SSL",
                                             "Compress",
                                             "Interactive",
                                             "HttpProxy",
                                             "ClientEncoding",
                                             "DBConnectionType",
                                             "MetaDir",
                                             "ExportDir",
                                             "ImportDir",
                                             "ExportLastDir",
                                             "ImportLastDir",
                                             "HTMLDir",
                                             "BackupDir",
                                             "MetaLog",
                                             "MetaLogFile",
                                             "MetaLogSuccessOnly",
                                             "SQLLog",
                                             "SQLLogFile",
                                             "UseTransactions",
                                             "AutoConnect",
                                             "DBFontCharset",
                                             "ToDoItems",
                                             "AutoCommit",
                                             "UseQuotes",
                                             "KeepAlive",
                                             "TreeHiddenObjs",
                                             "SSHLogin",
                                             "SSHPassword",
                                             "SSHHost",
                                             "SSHPort",
                                             "SSHKeyFile",
                                             "SSHUseKeyFile",
                                             "PerformanceOptions"};
  EXPECT_EQ(names, expected);
  // The pass phrase is never among them.
  EXPECT_EQ(GetPropInfo(database, "KeyPassphrase"), nullptr);
}

TEST(MyDatabaseSettings, ClearingOneTunnelKindLeavesTheOther) {
  TMyDatabase database;
  // Switching SSH off while HTTP is on must be a no-op: a setter that went back to a direct
  // connection on every false would lose the HTTP choice here.
  database.SetUseHttpTunnel(true);
  database.SetUseSSHTunnel(false);
  EXPECT_TRUE(database.GetUseHttpTunnel());
  database.SetUseSSHTunnel(true);
  // The same check with the roles exchanged: SSH is now the active kind, and switching HTTP off
  // must not touch it.
  database.SetUseHttpTunnel(false);
  EXPECT_TRUE(database.GetUseSSHTunnel());
  // This time the active kind itself is switched off, and only then does the type fall back to
  // dbctDirect.
  database.SetUseSSHTunnel(false);
  EXPECT_EQ(database.DBConnectionType, dbctDirect);
  // Both interfaces are offered even now, with a direct connection, so support for them does not
  // depend on the tunnel kind in use.
  EXPECT_NE(Supports<ISSHSettings>(&database), nullptr);
  EXPECT_NE(Supports<IHTTPSettings>(&database), nullptr);
}

TEST(MyDatabaseSettings, QuoteFormatAndFlags) {
  TMyDatabase database;
  // The format takes the name at %s. With quoting on, orders becomes `orders`; with it off, the
  // name comes out bare.
  EXPECT_EQ(database.GetQuoteFormat(), "`%s`");
  database.UseQuotes = false;
  EXPECT_EQ(database.GetQuoteFormat(), "%s");
  database.SetSSL(true);
  database.SetCompress(true);
  EXPECT_TRUE(database.GetSSL());
  EXPECT_TRUE(database.Connection().ClientFlag().Contains(cfSSL));
  // Compress was switched on together with SSL, so removing cfSSL must take out that one flag and
  // leave compression as it was.
  database.SetSSL(false);
  EXPECT_FALSE(database.Connection().ClientFlag().Contains(cfSSL));
  EXPECT_TRUE(database.GetCompress());
  // cfConnectWithDB is not set directly: it follows the name, appearing when a database is named
  // and going away when the name is cleared.
  database.SetName("shop");
  EXPECT_TRUE(database.Connection().ClientFlag().Contains(cfConnectWithDB));
  database.SetName("");
  EXPECT_FALSE(database.Connection().ClientFlag().Contains(cfConnectWithDB));
}

TEST(MyDatabaseSettings, HostListNamesEachHostOnceWithItsPort) {
  TMyDatabases list(nullptr);
  // The first and third entries share host and default port 3306, and the second differs by port
  // alone. Three registrations therefore give two hosts, and the third adds nothing.
  TMyDatabase* a = list.Add();
  a->SetHost("srv");
  TMyDatabase* b = list.Add();
  b->SetHost("srv");
  b->SetPort("3307");
  TMyDatabase* c = list.Add();
  c->SetHost("srv");
  TStringList hosts;
  list.GetHostList(&hosts, false);
  // An ASSERT rather than an EXPECT, since the lines below index entries 0 and 1 and must not run
  // on a shorter list.
  ASSERT_EQ(hosts.Count(), 2);
  // The default port is left out of the text, so 3306 gives plain "srv" while 3307 gives
  // "srv:3307".
  EXPECT_EQ(hosts.Strings(0), "srv");
  EXPECT_EQ(hosts.Strings(1), "srv:3307");
  // The object slot carries the port number itself cast to a pointer, including the default port
  // that the text omits. It is not an address and must not be dereferenced or freed.
  EXPECT_EQ(reinterpret_cast<std::intptr_t>(hosts.Objects(0)), 3306);
  EXPECT_EQ(reinterpret_cast<std::intptr_t>(hosts.Objects(1)), 3307);
}

}  // namespace
}  // namespace dv
