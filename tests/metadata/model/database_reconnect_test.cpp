// Reconnecting a database object: the order of the steps, the SSH key pass phrase asked again,
// and errors passed on.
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

// A database that records its steps; it offers ISSHSettings only when asked to.
class TRecordingDatabase : public TMetaDatabase, public ISSHSettings {
 public:
  explicit TRecordingDatabase(bool offers_ssh) : offers_ssh_(offers_ssh) {}

  // Records the pass phrase as it stands at this moment, so the step list shows whether it was
  // cleared before the connect. The step is pushed ahead of the throw, so a failed attempt is
  // recorded too.
  bool DoConnect() override {
    steps.push_back("connect (passphrase '" + passphrase + "')");
    if (fail_connect) throw EDatabaseError("Access denied", 1045);
    return connect_result;
  }
  bool DoDisconnect() override {
    steps.push_back("disconnect");
    return true;
  }

  std::string GetSSHLogin() override { return {}; }
  void SetSSHLogin(const std::string&) override {}
  std::string GetSSHPassword() override { return {}; }
  void SetSSHPassword(const std::string&) override {}
  std::string GetSSHHost() override { return {}; }
  void SetSSHHost(const std::string&) override {}
  std::int32_t GetSSHPort() override { return 22; }
  void SetSSHPort(std::int32_t) override {}
  std::string GetSSHKeyFile() override { return {}; }
  void SetSSHKeyFile(const std::string&) override {}
  std::string GetKeyPassphrase() override { return passphrase; }
  // Logs the same step whatever the value is. That the new value is empty shows in the next
  // connect step, which then ends in ''.
  void SetKeyPassphrase(const std::string& value) override {
    steps.push_back("clear passphrase");
    passphrase = value;
  }
  std::int32_t GetTunnelPort() override { return 0; }
  void SetTunnelPort(std::int32_t) override {}
  bool GetUseSSHTunnel() override { return use_ssh; }
  void SetUseSSHTunnel(bool value) override { use_ssh = value; }
  bool GetSSHUseKeyFile() override { return true; }
  void SetSSHUseKeyFile(bool) override {}

  std::vector<std::string> steps;
  std::string passphrase = "secret";
  bool use_ssh = false;
  bool fail_connect = false;
  bool connect_result = true;

 protected:
  // Deriving from ISSHSettings is not enough to offer it: callers ask by type id, and offers_ssh_
  // decides the answer. The cast matters because the ISSHSettings part lies at another address
  // than the start of the object, and a void pointer cannot adjust for that.
  bool GetInterface(const std::type_info& iid, void** object) override {
    if (offers_ssh_ && iid == typeid(ISSHSettings)) {
      *object = static_cast<ISSHSettings*>(this);
      return true;
    }
    return TMetaDatabase::GetInterface(iid, object);
  }

 private:
  bool offers_ssh_;
};

// The pass phrase is cleared only if the object offers ISSHSettings and also uses the tunnel. In
// the last case use_ssh is true but the interface is not offered, so 'secret' must still be there
// at the connect.
TEST(ReconnectDatabase, Steps) {
  struct Case {
    const char* name;
    bool offers_ssh, use_ssh, disconnect;
    std::vector<std::string> steps;
  };
  const std::vector<Case> cases = {
      {"ssh tunnel, disconnect first",
       true,
       true,
       true,
       {"disconnect", "clear passphrase", "connect (passphrase '')"}},
      {"ssh tunnel, no disconnect",
       true,
       true,
       false,
       {"clear passphrase", "connect (passphrase '')"}},
      {"ssh settings but direct",
       true,
       false,
       true,
       {"disconnect", "connect (passphrase 'secret')"}},
      {"no ssh settings", false, true, true, {"disconnect", "connect (passphrase 'secret')"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRecordingDatabase db(c.offers_ssh);
    db.use_ssh = c.use_ssh;
    EXPECT_TRUE(ReconnectDatabase(db, c.disconnect));
    EXPECT_EQ(db.steps, c.steps);
  }
  // A connect that fails without raising must come back as false.
  TRecordingDatabase refused(false);
  refused.connect_result = false;
  EXPECT_FALSE(ReconnectDatabase(refused, false));
}

TEST(ReconnectDatabase, ConnectErrorsReachTheCallerUnchanged) {
  TRecordingDatabase db(true);
  db.use_ssh = true;
  db.fail_connect = true;
  // Caught by hand because EXPECT_THROW would check the type but not the message and the code.
  try {
    ReconnectDatabase(db, true);
    ADD_FAILURE() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Access denied");
    EXPECT_EQ(e.ErrorCode(), 1045);
  }
  // The connecting state has to be left on the error path as well.
  EXPECT_FALSE(db.Connecting());
}

}  // namespace
}  // namespace dv
