// The connection and transaction components without a server: the published settings and how
// a transaction follows its database.
#include "dataaccess/client/database_components.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "dataaccess/client/statement_monitor.h"
#include "platform/text_conv.h"
#include "tests/dataaccess/test_connection.h"

namespace dv {
namespace {

// ---- Settings and wiring (no server contact) --------------------------------------------------

TEST(MySqlDatabaseSettings, ClientFlagStoresTheFlagBits) {
  TZMySqlDatabase database;
  database.SetClientFlag({cfLongFlag, cfTransactions});
  // cfLongFlag stands for bit 2 and cfTransactions for bit 13 of the client flags, so the stored
  // number is 4 + 8192 = 8196.
  EXPECT_EQ(database.MySqlConnect()->ClientFlags(), 8196u);
  EXPECT_EQ(database.ClientFlag(), (TZMySqlClientFlag{cfLongFlag, cfTransactions}));
  EXPECT_TRUE(database.ClientFlag().Contains(cfLongFlag));
  EXPECT_FALSE(database.ClientFlag().Contains(cfFoundRows));
  const TPropInfo* prop = GetPropInfo(database, "ClientFlag");
  ASSERT_NE(prop, nullptr);
  EXPECT_EQ(prop->kind, TTypeKind::tkSet);
  // The published property hands out the set as an integer with the same bits, so it must agree
  // with the number the connection object holds.
  EXPECT_EQ(prop->get_ordinal(database), 8196);
  prop->set_ordinal(database, 2 | (1 << 20));  // bits beyond the last item are dropped
  EXPECT_EQ(database.MySqlConnect()->ClientFlags(), 2u);
}

TEST(MySqlDatabaseSettings, PublishesItsSettingsInOrder) {
  TZMySqlDatabase database;
  std::vector<std::string> names;
  for (const TPropInfo* prop : GetPropList(database)) names.push_back(prop->name);
  // The whole list is compared, order included, so a property added, removed or moved in the class
  // or one of its bases has to be changed here as well.
  EXPECT_EQ(names, (std::vector<std::string>{"Name", "Tag", "Version", "BeforeConnect",
                                             "AfterConnect", "BeforeDisconnect", "AfterDisconnect",
                                             "Host", "Port", "Database", "Encoding", "Login",
                                             "Password", "LoginPrompt", "Connected",
                                             "ClientFlag"}));
  // The port is text because it can also hold a socket path, as the Assign test uses it.
  EXPECT_EQ(database.Port(), "3306");
  EXPECT_EQ(GetPropInfo(database, "Version")->get_ordinal(database), 50300);
  GetPropInfo(database, "Version")->set_ordinal(database, 1);  // read-only: ignored
  EXPECT_EQ(database.Version(), 50300);
  // Sets through the property table and reads back through the class, so both must reach the same
  // stored value.
  GetPropInfo(database, "Host")->set_string(database, "db.example.com");
  EXPECT_EQ(database.Host(), "db.example.com");
  GetPropInfo(database, "Encoding")->set_ordinal(database, etCp1251);
  EXPECT_EQ(database.Encoding(), etCp1251);

  TZMySqlTransact transact;
  names.clear();
  for (const TPropInfo* prop : GetPropList(transact)) names.push_back(prop->name);
  EXPECT_EQ(names, (std::vector<std::string>{"Name", "Tag", "AutoCommit", "Options", "Version",
                                             "BatchCurPos", "BatchCurLen", "BatchCurrentLine",
                                             "OnBeforeBatchExec", "OnAfterBatchExec",
                                             "OnBatchError", "Database", "TransactSafe"}));
  EXPECT_TRUE(transact.AutoCommit());
  // Options is a set kept as bits, so one default option gives a number with only bit toHourGlass
  // set.
  EXPECT_EQ(transact.Options(), 1u << toHourGlass);
  EXPECT_FALSE(transact.TransactSafe());
  EXPECT_EQ(transact.DatabaseKind(), dkMySql);
}

// Each setting gets a value that the copy is then checked for, so one left out of Assign shows up
// as a mismatch.
TEST(MySqlDatabaseSettings, AssignCopiesTheSettings) {
  TZMySqlDatabase source;
  source.SetHost("h");
  source.SetPort("/tmp/s.sock");
  source.SetDatabase("d");
  source.SetLogin("l");
  source.SetPassword("p");
  source.SetClientFlag({cfCompress});
  source.SetTunnelUrl("https://example.com/t.php");
  source.SetUseTunnel(true);
  source.SetCharset(myctLatin1);
  TZMySqlDatabase copy;
  copy.Assign(source);
  EXPECT_EQ(copy.Host(), "h");
  EXPECT_EQ(copy.Port(), "/tmp/s.sock");
  EXPECT_EQ(copy.Database(), "d");
  EXPECT_EQ(copy.Login(), "l");
  EXPECT_EQ(copy.Password(), "p");
  EXPECT_EQ(copy.ClientFlag(), TZMySqlClientFlag{cfCompress});
  EXPECT_EQ(copy.TunnelUrl(), "https://example.com/t.php");
  EXPECT_TRUE(copy.UseTunnel());
  EXPECT_EQ(copy.GetCharset(), myctLatin1);
  // 200 is outside the character sets that SetCharset accepts; it raises an exception for such a
  // value.
  EXPECT_THROW(copy.SetCharset(static_cast<TMyCharsetType>(200)), Exception);
}

TEST(TransactWiring, NeedsADatabase) {
  TZMySqlTransact transact;
  try {
    transact.Connect();
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Database component not defined");
  }
}

TEST(TransactWiring, FollowsItsDatabaseAndForgetsItWhenItGoes) {
  // Held by pointer so that it can be destroyed while transact still lives, which is the case
  // tested at the end.
  auto database = std::make_unique<TZMySqlDatabase>();
  TZMySqlTransact transact;
  transact.SetDatabase(database.get());
  ASSERT_EQ(database->TransactionCount(), 1);
  EXPECT_EQ(transact.Session()->Connect(), database->ConnectObject());
  EXPECT_EQ(transact.Query()->Connect(), database->ConnectObject());
  // Setting the same database again must not register the transaction twice; the count stays at 1.
  transact.SetDatabase(database.get());
  EXPECT_EQ(database->TransactionCount(), 1);

  TZMySqlDatabase other;
  // Changing databases takes the transaction off the old one's count and adds it to the new one's:
  // 1 and 0 become 0 and 1.
  transact.SetDatabase(&other);
  EXPECT_EQ(database->TransactionCount(), 0);
  EXPECT_EQ(other.TransactionCount(), 1);
  transact.SetDatabase(database.get());
  // The dying database clears the link in its transaction, session included. Without that,
  // transact would keep a pointer to freed memory and could use it later.
  database.reset();
  EXPECT_EQ(transact.Database(), nullptr);
  EXPECT_EQ(transact.Session()->Connect(), nullptr);
  EXPECT_EQ(other.TransactionCount(), 0);
}

}  // namespace
}  // namespace dv
