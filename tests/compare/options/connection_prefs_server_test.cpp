// Connection settings assigned into a MySQL database object that then connects to the private
// server with them.
#include "compare/options/connection_prefs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compare/options/compare_factory.h"
#include "platform/charset_encoding.h"
#include "metadata/mysql/my_database.h"
#include "platform/exceptions.h"
#include "platform/mem_ini_file.h"
#include "platform/reg_store.h"
#include "platform/string_list.h"
#include "tests/support/registry_dump.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"

namespace dv {
namespace {

// ---- Classes, defaults -------------------------------------------------------------------------

// Settings for the local test server reach it through the assignment.
TEST(ConnectionPrefsAssignOnServer, LocalSettingsConnect) {
  const test::TestServer& server = test::GetTestServer();
  ASSERT_EQ(server.host, "127.0.0.1");
  TdvMyConPrefs p;
  p.Remote = false;
  p.Host = "some.other.host";
  p.Port = std::to_string(server.port);
  p.Login = server.user;
  p.Password = server.password;
  p.CharSet = "utf8mb4";
  ASSERT_TRUE(p.IsValid());
  TMyDatabase db;
  ClassFactory().AssignPrefsClass().AssignToDatabase(db, p, server.database);
  ASSERT_TRUE(db.Connect());
  EXPECT_EQ(db.GetHost(), "127.0.0.1");
  EXPECT_TRUE(db.Disconnect());
}

}  // namespace
}  // namespace dv
