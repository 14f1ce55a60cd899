// Reconnecting a database object: a real MySQL database reconnected to the test server.
#include "metadata/model/database_reconnect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "baseapp/ssh_forwarding.h"
#include "metadata/model/meta_server_objects.h"
#include "metadata/mysql/my_database.h"
#include "platform/exceptions.h"
#include "tests/metadata/my_test_database.h"

namespace dv {
namespace {

// Connects a TMyDatabase straight to the test server and has ReconnectDatabase drop and reopen
// that connection. The two ASSERTs stop the test if the first connect fails. The pass phrase must
// come through unchanged, since it is cleared only for a tunnel.
TEST(ReconnectDatabaseOnServer, AMySQLDatabaseIsConnectedAgain) {
  TMyDatabase db;
  test::ConfigureMyDatabase(db, test::MyTransport::kDirect);
  db.KeyPassphrase = "kept for a direct connection";
  ASSERT_TRUE(db.Connect());
  ASSERT_TRUE(db.GetConnected());
  EXPECT_TRUE(ReconnectDatabase(db, true));
  EXPECT_TRUE(db.GetConnected());
  EXPECT_EQ(db.KeyPassphrase, "kept for a direct connection");
  EXPECT_GT(db.ServerVersion, 0);
  db.Disconnect();
}

}  // namespace
}  // namespace dv
