// The MySQL server host without a server: process rows and the host's settings.
#include "metadata/mysql/my_host.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "baseapp/ssh_forwarding.h"
#include "dataaccess/client/direct_access.h"
#include "metadata/mysql/my_database.h"
#include "platform/exceptions.h"
#include "platform/string_list.h"

namespace dv {
namespace {

// ---- Direct connection ----------------------------------------------------------------------

TEST(MyProcessRowTest, ReadsColumnsByNameAndConvertsTheNumbers) {
  // Info holds a lone line feed, a CR LF pair and a double line feed. Progress is a column the
  // checks below do not look at.
  std::map<std::string, std::string> row = {{"Id", "42"},
                                            {"User", "app"},
                                            {"Host", "10.0.0.5:51000"},
                                            {"Db", "shop"},
                                            {"Command", "Query"},
                                            {"Time", "7"},
                                            {"State", "Sending"},
                                            {"Info", "SELECT 1\nFROM t\r\nWHERE\n\nx"},
                                            {"Progress", "0.000"}};
  // The reader holds the map by reference, so rows erased further down are gone for it too. A
  // missing column gives an empty text, which is how a NULL column looks to the code under test.
  const TMyColumnReader reader = [&row](const std::string& name) {
    auto it = row.find(name);
    return it == row.end() ? std::string() : it->second;
  };
  TMyProcess process;
  ReadMyProcessRow(process, reader);
  EXPECT_EQ(process.Id, 42);
  EXPECT_EQ(process.Time, 7);
  EXPECT_EQ(process.User, "app");
  EXPECT_EQ(process.Host, "10.0.0.5:51000");
  EXPECT_EQ(process.Db, "shop");
  EXPECT_EQ(process.Command, "Query");
  EXPECT_EQ(process.State, "Sending");
  // Each line feed turns into one blank and nothing is merged: CR LF leaves the carriage return
  // plus a blank, and the two line feeds before x leave two blanks.
  EXPECT_EQ(process.Info, "SELECT 1 FROM t\r WHERE  x");

  TMyProcess copy;
  copy.Assign(process);
  EXPECT_EQ(copy.Id, 42);
  EXPECT_EQ(copy.Time, 7);
  EXPECT_EQ(copy.Info, process.Info);
  EXPECT_EQ(copy.State, "Sending");

  // NULL columns (Db, State, Info of an idle session) read as empty texts.
  row.erase("Db");
  row.erase("State");
  row.erase("Info");
  // The same object is filled again, so Db must change from "shop" to empty. A read that skipped
  // empty columns would keep the old text and fail here.
  ReadMyProcessRow(process, reader);
  EXPECT_EQ(process.Db, "");
  EXPECT_EQ(process.State, "");
  EXPECT_EQ(process.Info, "");
}

TEST(MyProcessRowTest, AnIdOrTimeThatIsNoWholeNumberIsAConversionError) {
  // 4294967296 is 2 to the power of 32, which would become 0 if cut to 32 bits, so range has to be
  // checked as well as digits.
  const struct {
    const char* column;
    const char* value;
  } cases[] = {{"Id", ""},           {"Id", "12a"}, {"Id", "1.5"},
               {"Id", "4294967296"}, {"Time", "-"}, {"Time", "99999999999"}};
  for (const auto& c : cases) {
    // Both numbers start out valid and one is replaced, so an exception can come only from the
    // column named in the case.
    std::map<std::string, std::string> row = {{"Id", "1"}, {"Time", "0"}};
    row[c.column] = c.value;
    TMyProcess process;
    EXPECT_THROW(ReadMyProcessRow(process,
                                  [&row](const std::string& name) {
                                    auto it = row.find(name);
                                    return it == row.end() ? std::string() : it->second;
                                  }),
                 EConvertError)
        << c.column << "=" << c.value;
  }
}

TEST(MyHostSettingsTest, AnswersItsInterfacesAndKeepsTheTunnelKindsApart) {
  TMyHost host;
  void* object = nullptr;
  // The returned address is compared with the static_cast one because, with several bases, an
  // interface pointer may differ from the address of the host itself.
  ASSERT_EQ(host.QueryInterface(typeid(IHTTPSettings), &object), S_OK);
  EXPECT_EQ(object, static_cast<IHTTPSettings*>(&host));
  ASSERT_EQ(host.QueryInterface(typeid(ISSHSettings), &object), S_OK);
  EXPECT_EQ(object, static_cast<ISSHSettings*>(&host));
  ASSERT_EQ(host.QueryInterface(typeid(IInterface), &object), S_OK);
  EXPECT_EQ(object, static_cast<IInterface*>(&host));
  // The host's own class is not one of its interfaces. The refused query must also overwrite the
  // pointer left by the previous one with null.
  EXPECT_EQ(host.QueryInterface(typeid(TMyHost), &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);

  ISSHSettings& ssh = host;
  IHTTPSettings& http = host;
  // Switching a tunnel on replaces whatever type was set, but switching it off returns to
  // dbctDirect only if that tunnel was the active one: SSH off leaves dbctHTTP alone.
  const struct {
    TDBConnectionType start;
    bool ssh;  // which setter
    bool value;
    TDBConnectionType expected;
  } cases[] = {
      {dbctDirect, true, true, dbctSSH},    {dbctSSH, true, false, dbctDirect},
      {dbctHTTP, true, false, dbctHTTP},    {dbctDirect, false, true, dbctHTTP},
      {dbctHTTP, false, false, dbctDirect}, {dbctSSH, false, false, dbctSSH},
      {dbctHTTP, true, true, dbctSSH},
  };
  for (const auto& c : cases) {
    host.SetConnectionType(c.start);
    if (c.ssh) {
      ssh.SetUseSSHTunnel(c.value);
    } else {
      http.SetUseHttpTunnel(c.value);
    }
    EXPECT_EQ(host.ConnectionType(), c.expected)
        << static_cast<int>(c.start) << " " << c.ssh << " " << c.value;
    // The two getters are never both true, and for dbctDirect both are false.
    EXPECT_EQ(ssh.GetUseSSHTunnel(), c.expected == dbctSSH);
    EXPECT_EQ(http.GetUseHttpTunnel(), c.expected == dbctHTTP);
  }
}

}  // namespace
}  // namespace dv
