// Tunnel settings: their INI form in a template section, the scrambled password, copying, and
// the settings applied to a MySQL database object.
#include "metadata/product/tunnel_options.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "baseapp/common_functions.h"
#include "metadata/mysql/my_database.h"
#include "metadata/product/product_constants.h"
#include "platform/exceptions.h"
#include "platform/mem_ini_file.h"
#include "platform/string_list.h"
#include "tests/support/temp_dir.h"

namespace dv {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// MySQL constants offering the tunnel kinds a test chooses.
class TTunnelOptionsTunnelChoiceConsts : public TMyOrvAppConsts {
 public:
  TTunnelOptionsTunnelChoiceConsts(bool ssh, bool http) : ssh_(ssh), http_(http) {}
  bool GetSSHTunnelAllowed() const override { return ssh_; }
  bool GetHTTPTunnelAllowed() const override { return http_; }

 private:
  bool ssh_, http_;
};

// Sets the values of both tunnel kinds whatever the type is, so tests can see which of them are
// written or applied. It uses the setters only, which lets it fill derived classes that keep
// values elsewhere.
void Fill(TTunnelOptions& o, TTunnelType type = ttSSH) {
  o.SetTunnelType(type);
  o.SetSSHHostName("gw.example");
  o.SetSSHPort(2222);
  o.SetSSHUserName("ann");
  // The '=' and ';' are characters with a meaning in INI files; a reader that split or cut the
  // value there would break the round trip.
  o.SetSSHPassword("p@ss=w;rd");
  o.SetSSHKeyFile("/home/ann/.ssh/id_ed25519");
  o.SetSSHUseKeyFile(true);
  o.SetHTTPUrl("http://web.example/tunnel.php");
  o.SetHTTPSecret("s3cr=t;x");
  o.SetHTTPAcceptUntrustedCertificate(true);
}

// Compares the ten settings through their getters. The configuration and the scramble flag are not
// part of it, so tests that depend on those check them separately.
void ExpectSame(const TTunnelOptions& a, const TTunnelOptions& b) {
  EXPECT_EQ(a.GetTunnelType(), b.GetTunnelType());
  EXPECT_EQ(a.GetSSHHostName(), b.GetSSHHostName());
  EXPECT_EQ(a.GetSSHPort(), b.GetSSHPort());
  EXPECT_EQ(a.GetSSHUserName(), b.GetSSHUserName());
  EXPECT_EQ(a.GetSSHPassword(), b.GetSSHPassword());
  EXPECT_EQ(a.GetSSHKeyFile(), b.GetSSHKeyFile());
  EXPECT_EQ(a.GetSSHUseKeyFile(), b.GetSSHUseKeyFile());
  EXPECT_EQ(a.GetHTTPUrl(), b.GetHTTPUrl());
  EXPECT_EQ(a.GetHTTPSecret(), b.GetHTTPSecret());
  EXPECT_EQ(a.GetHTTPAcceptUntrustedCertificate(), b.GetHTTPAcceptUntrustedCertificate());
}

class TunnelOptionsIniTest : public ::testing::Test {
 protected:
  // Opens the file anew on each call, so it sees what was really written to disk. The keys keep
  // the order of the list, and comparing the vectors therefore checks the order too.
  std::vector<std::string> Keys(const std::string& section) const {
    TMemIniFile ini(file_);
    TStringList keys;
    ini.ReadSection(section, keys);
    std::vector<std::string> result;
    for (int i = 0; i < keys.Count(); ++i) result.push_back(keys[i]);
    return result;
  }
  // The default text tells a key that is absent from one stored with an empty value.
  std::string Read(const std::string& section, const std::string& key) const {
    return TMemIniFile(file_).ReadString(section, key, "<missing>");
  }

  TempDir dir_;
  // Has to stay below dir_: members are initialized in the order of their declaration, and this
  // one uses the directory.
  std::string file_ = dir_.File("job.vkt");
  TMyOrvAppConsts app_;
};

// A new object must be distinguishable from a filled one: no tunnel, port 0, and passwords not
// scrambled until a save or load says so.
TEST_F(TunnelOptionsIniTest, StartsEmpty) {
  TTunnelOptions o(&app_);
  EXPECT_EQ(o.Config(), &app_);
  EXPECT_EQ(o.GetTunnelType(), ttNotUse);
  EXPECT_EQ(o.GetSSHPort(), 0);
  EXPECT_FALSE(o.GetSSHUseKeyFile());
  EXPECT_EQ(o.GetSSHHostName(), "");
  EXPECT_FALSE(o.ScramblePassword());
}

TEST_F(TunnelOptionsIniTest, KeysWrittenDependOnTheOfferedTunnelKinds) {
  struct Case {
    bool ssh, http;
    std::vector<std::string> keys;
  };
  const std::vector<std::string> all = {
      "TunnelType", "SSHHostName",   "SSHPort", "SSHUserName", "SSHPassword",
      "SSHKeyFile", "SSHUseKeyFile", "HTTPUrl", "HTTPSecret",  "HTTPAcceptUntrustedCertificate"};
  // Of the ten keys the last three belong to HTTP, so "end() - 3" leaves TunnelType and the six
  // SSH keys. TunnelType is written even when no kind is offered.
  const std::vector<Case> cases = {
      {true, true, all},
      {true, false, {all.begin(), all.end() - 3}},
      {false, true, {"TunnelType", "HTTPUrl", "HTTPSecret", "HTTPAcceptUntrustedCertificate"}},
      {false, false, {"TunnelType"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "ssh " << c.ssh << " http " << c.http);
    // Saving keeps what is already in the file, so without this removal the keys of the first case
    // would still be there in the later ones.
    std::remove(file_.c_str());
    TTunnelOptionsTunnelChoiceConsts config(c.ssh, c.http);
    TTunnelOptions o(&config);
    // The type is "not used" here, which shows that the keys follow the offered kinds and not the
    // selected one.
    Fill(o, ttNotUse);
    o.SaveToIni(file_, "#SourceDB#", false);
    EXPECT_EQ(Keys("#SourceDB#"), c.keys);
    EXPECT_EQ(Read("#SourceDB#", "TunnelType"), "ttNotUse");
  }
  // Without configuration nothing is offered.
  TTunnelOptions bare(nullptr);
  Fill(bare);
  // Another section than in the loop, so the keys left by its last case cannot affect the result.
  bare.SaveToIni(file_, "#TargetDB#", true);
  EXPECT_EQ(Keys("#TargetDB#"), std::vector<std::string>{"TunnelType"});
}

TEST_F(TunnelOptionsIniTest, ValuesOfTheSavedSection) {
  TTunnelOptions o(&app_);
  Fill(o);
  o.SetSSHPassword("");
  o.SetSSHKeyFile("");
  o.SaveToIni(file_, "#SourceDB#", true);
  // The scramble argument of a save stays behind in the object as its flag.
  EXPECT_TRUE(o.ScramblePassword());
  EXPECT_EQ(Read("#SourceDB#", "TunnelType"), "ttSSH");
  EXPECT_EQ(Read("#SourceDB#", "SSHPort"), "2222");
  EXPECT_EQ(Read("#SourceDB#", "SSHUseKeyFile"), "True");
  // Empty texts are written (an empty password scrambles to the empty text).
  EXPECT_EQ(Read("#SourceDB#", "SSHPassword"), "");
  EXPECT_EQ(Read("#SourceDB#", "SSHKeyFile"), "");
}

// Saves and loads with the same flag in each pass. The type is ttHTTP, yet the SSH password is
// written and read back as well, because both kinds are offered.
TEST_F(TunnelOptionsIniTest, RoundTripsWithAndWithoutScrambling) {
  for (const bool scramble : {true, false}) {
    SCOPED_TRACE(scramble);
    TTunnelOptions saved(&app_);
    Fill(saved, ttHTTP);
    saved.SaveToIni(file_, "#TargetDB#", scramble);
    const std::string stored = Read("#TargetDB#", "SSHPassword");
    const std::string stored_secret = Read("#TargetDB#", "HTTPSecret");
    if (scramble) {
      EXPECT_EQ(stored, EncryptString("p@ss=w;rd", kTunnelPasswordScramble));
      // Searches the raw bytes of the whole file, so a plain password would also be found under a
      // wrong key or in another section.
      EXPECT_EQ(ReadFileBytes(file_).find("p@ss"), std::string::npos);
      EXPECT_EQ(stored_secret, EncryptString("s3cr=t;x", kTunnelPasswordScramble));
      EXPECT_EQ(ReadFileBytes(file_).find("s3cr"), std::string::npos);
    } else {
      EXPECT_EQ(stored, "p@ss=w;rd");
      EXPECT_EQ(stored_secret, "s3cr=t;x");
    }
    EXPECT_EQ(Read("#TargetDB#", "HTTPAcceptUntrustedCertificate"), "True");
    TTunnelOptions loaded(&app_);
    loaded.LoadFromIni(file_, "#TargetDB#", scramble);
    EXPECT_EQ(loaded.ScramblePassword(), scramble);
    ExpectSame(saved, loaded);
  }
  // A scrambled password loaded without unscrambling stays as it is stored.
  TTunnelOptions saved(&app_);
  Fill(saved);
  saved.SaveToIni(file_, "#SourceDB#", true);
  TTunnelOptions raw(&app_);
  // The load does not recognize scrambled text by itself: the caller has to pass the flag the
  // section was saved with, or gets the stored form as the password.
  raw.LoadFromIni(file_, "#SourceDB#", false);
  EXPECT_EQ(raw.GetSSHPassword(), EncryptString("p@ss=w;rd", kTunnelPasswordScramble));
}

TEST_F(TunnelOptionsIniTest, SavingKeepsOtherSectionsAndWritesThePrivately) {
  WriteFileBytes(file_,
                 "[#General#]\nProduct=MyDelvora\nVersion=2\n[#SourceDB#]\nHost=srv\nPort=3307\n");
  ::chmod(file_.c_str(), 0644);
  TTunnelOptions o(&app_);
  Fill(o);
  o.SaveToIni(file_, "#SourceDB#", true);
  EXPECT_EQ(Read("#General#", "Product"), "MyDelvora");
  // Host and Port are not tunnel keys; a save replaces its own keys inside the section and leaves
  // its neighbours there.
  EXPECT_EQ(Read("#SourceDB#", "Host"), "srv");
  EXPECT_EQ(Read("#SourceDB#", "Port"), "3307");
  EXPECT_EQ(Read("#SourceDB#", "SSHHostName"), "gw.example");
  struct stat st {};
  ASSERT_EQ(::stat(file_.c_str(), &st), 0);
  // The file existed with mode 0644 before the save, so the save has to tighten an existing file
  // too and not just create new ones privately. The mask removes the file type bits.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(TunnelOptionsIniTest, KeysMissingFromTheSectionKeepTheirValues) {
  WriteFileBytes(file_,
                 "[#SourceDB#]\nHost=srv\n"
                 "[#TargetDB#]\nSSHHostName=other\nSSHUseKeyFile=False\n");
  // An untouched twin with the same values, used as the reference after each load.
  TTunnelOptions before(&app_);
  Fill(before);

  TTunnelOptions o(&app_);
  Fill(o);
  o.LoadFromIni(file_, "#SourceDB#", true);  // a section without tunnel keys
  ExpectSame(o, before);
  // A missing section and a missing file behave alike: no error, and no setting goes back to its
  // default.
  o.LoadFromIni(file_, "#Nothing#", true);
  ExpectSame(o, before);
  o.LoadFromIni(dir_.File("missing.vkt"), "#SourceDB#", true);
  ExpectSame(o, before);

  o.LoadFromIni(file_, "#TargetDB#", true);  // only the keys present
  EXPECT_EQ(o.GetSSHHostName(), "other");
  // A False that is present must replace the True set by Fill; only an absent key keeps the old
  // value.
  EXPECT_FALSE(o.GetSSHUseKeyFile());
  EXPECT_EQ(o.GetSSHPassword(), before.GetSSHPassword());
  EXPECT_EQ(o.GetTunnelType(), ttSSH);
}

TEST_F(TunnelOptionsIniTest, AScrambledPasswordThatIsNotHexadecimalIsReported) {
  // The bad values fail for different reasons: "ABC" has hexadecimal digits but an odd count, "12
  // 4" has an even length but a space, and "0G" has one wrong digit. "hunter2" looks like a
  // password typed in plain.
  for (const std::string key : {"SSHPassword", "HTTPSecret"})
    for (const std::string bad : {"hunter2", "ABC", "12 4", "0G"}) {
      SCOPED_TRACE(key + "=" + bad);
      // Good values stand before and after the bad one, and the type differs from the filled
      // ttSSH. If the load stored values as it read them, the comparison at the end would show it.
      WriteFileBytes(file_, "[#SourceDB#]\nTunnelType=ttHTTP\nSSHHostName=new\n" + key + "=" + bad +
                                "\nHTTPUrl=http://new/\n");
      TTunnelOptions o(&app_);
      Fill(o);
      TTunnelOptions before(&app_);
      Fill(before);
      try {
        o.LoadFromIni(file_, "#SourceDB#", true);
        ADD_FAILURE() << "no error";
      } catch (const EConvertError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("\"" + key + "\""), std::string::npos) << message;
        // The rejected text may be a real password typed in plain, so the message names the key
        // but must not repeat the value.
        EXPECT_EQ(message.find(bad), std::string::npos) << message;
        // It says how a template written by hand gives the value.
        EXPECT_NE(message.find("plain text when it has no Version key"), std::string::npos)
            << message;
      }
      // Nothing of the broken section was taken.
      ExpectSame(o, before);
    }
}

// A tunnel value that cannot be read would leave the setting as it was (no tunnel: a direct
// connection): it is refused with the key, the section and the value, and nothing is taken.
TEST_F(TunnelOptionsIniTest, TunnelValuesThatCannotBeReadAreRefused) {
  struct Case {
    const char* line;
    // Searched for as a part of the message, so a case may give just its beginning.
    const char* error;  // "" when the line is taken
  };
  // Type names match in any case and their numbers are taken too, but 3 is outside the range 0 to
  // 2, and "ssh" lacks the prefix. Flags take False or True in any case, or a number such as 1.
  // Ports run from 0 to 65535, so -22 and 70000 are refused.
  const Case cases[] = {
      {"TunnelType=ttSHH",
       "Template value TunnelType=ttSHH in section [#SourceDB#] names no "
       "tunnel type (ttNotUse, ttSSH, ttHTTP)"},
      {"TunnelType=3", "Template value TunnelType=3 in section [#SourceDB#] names no tunnel type"},
      {"TunnelType=ssh", "Template value TunnelType=ssh"},
      {"TunnelType=ttssh", ""},
      {"TunnelType=1", ""},
      {"TunnelType=", ""},
      {"SSHUseKeyFile=yes",
       "Template value SSHUseKeyFile=yes in section [#SourceDB#] is not "
       "False or True"},
      {"SSHUseKeyFile=1", ""},
      {"SSHUseKeyFile=true", ""},
      {"HTTPAcceptUntrustedCertificate=on",
       "Template value HTTPAcceptUntrustedCertificate=on in "
       "section [#SourceDB#] is not False or True"},
      {"HTTPAcceptUntrustedCertificate=True", ""},
      {"SSHPort=22x",
       "Template value SSHPort=22x in section [#SourceDB#] is not a port number "
       "from 0 to 65535"},
      {"SSHPort=-22", "Template value SSHPort=-22"},
      {"SSHPort=70000", "Template value SSHPort=70000"},
      {"SSHPort=2222", ""},
      {"SSHPort=0", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    WriteFileBytes(file_, std::string("[#SourceDB#]\nSSHHostName=new\n") + c.line + "\n");
    TTunnelOptions o(&app_);
    Fill(o);
    TTunnelOptions before(&app_);
    Fill(before);
    if (*c.error == '\0') {
      o.LoadFromIni(file_, "#SourceDB#", true);
      // Shows only that the section was accepted; what the line itself was turned into is not
      // compared here.
      EXPECT_EQ(o.GetSSHHostName(), "new");
      continue;
    }
    try {
      o.LoadFromIni(file_, "#SourceDB#", true);
      ADD_FAILURE() << "no error";
    } catch (const EConvertError& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
    // SSHHostName=new stands before the refused line, so equality with the twin proves that the
    // load checks all values before it stores one.
    ExpectSame(o, before);
  }
}

TEST(TunnelOptions, AssignCopiesEverySettingAndTheConfiguration) {
  TMyOrvAppConsts app;
  TTunnelOptions source(&app);
  Fill(source);
  // Starts without a configuration, so that the check of Config below can only pass if Assign
  // copied it.
  TTunnelOptions copy(nullptr);
  copy.Assign(source);
  ExpectSame(copy, source);
  EXPECT_EQ(copy.GetSSHKeyFile(), "/home/ann/.ssh/id_ed25519");
  EXPECT_TRUE(copy.GetSSHUseKeyFile());
  EXPECT_EQ(copy.Config(), &app);
  // Assigning an object to itself must leave its values as they were.
  copy.Assign(copy);
  ExpectSame(copy, source);

  TStringList other;
  // An object that is not a set of tunnel settings is refused with an error and not silently
  // ignored.
  EXPECT_THROW(copy.Assign(other), EConvertError);
}

// Tunnel settings kept outside their fields, the way a settings frame keeps them in controls.
class TKeptElsewhere : public TTunnelOptions {
 public:
  using TTunnelOptions::TTunnelOptions;
  std::string GetSSHHostName() const override { return Get("host"); }
  void SetSSHHostName(const std::string& v) override { values["host"] = v; }
  // The default "0" is needed because std::stoi throws on an empty text; a port that was never set
  // reads as 0, as in the base class.
  std::int32_t GetSSHPort() const override { return std::stoi(Get("port", "0")); }
  void SetSSHPort(std::int32_t v) override { values["port"] = std::to_string(v); }
  std::string GetSSHPassword() const override { return Get("password"); }
  void SetSSHPassword(const std::string& v) override { values["password"] = v; }

  // Public so that the test can look at the storage itself, without going through the getters it
  // is testing.
  std::map<std::string, std::string> values;

 private:
  std::string Get(const std::string& key, const std::string& def = "") const {
    // Uses find because operator[] would insert missing keys and is not available in a const
    // method.
    auto it = values.find(key);
    return it == values.end() ? def : it->second;
  }
};

// The overriding setters leave the base fields untouched. A save or load that used those fields
// directly would write empty values, or would leave this map empty.
TEST_F(TunnelOptionsIniTest, EveryPropertyGoesThroughTheAccessors) {
  TKeptElsewhere saved(&app_);
  Fill(saved);
  saved.SaveToIni(file_, "#SourceDB#", true);
  EXPECT_EQ(Read("#SourceDB#", "SSHHostName"), "gw.example");
  EXPECT_EQ(Read("#SourceDB#", "SSHPort"), "2222");
  TKeptElsewhere loaded(&app_);
  loaded.LoadFromIni(file_, "#SourceDB#", true);
  EXPECT_EQ(loaded.values["host"], "gw.example");
  EXPECT_EQ(loaded.values["port"], "2222");
  // The password reaches the setter already unscrambled.
  EXPECT_EQ(loaded.values["password"], "p@ss=w;rd");
}

// ---------------------------------------------------------------------------------------------
// Applying to a database object

TEST(TunnelOptionsApply, SSHSettingsGoIntoTheDatabase) {
  TMyOrvAppConsts app;
  TTunnelOptions o(&app);
  Fill(o, ttSSH);
  TMyDatabase db;
  // An old address is set first, so the check below shows that it is replaced even though the
  // selected type is SSH.
  db.HttpProxy = "http://old/";
  o.ApplyToDatabase(&db);
  EXPECT_EQ(db.SSHHost, "gw.example");
  EXPECT_EQ(db.SSHPort, 2222);
  EXPECT_EQ(db.SSHLogin, "ann");
  EXPECT_EQ(db.SSHPassword, "p@ss=w;rd");
  EXPECT_TRUE(db.SSHUseKeyFile);
  EXPECT_EQ(db.SSHKeyFile, "/home/ann/.ssh/id_ed25519");
  EXPECT_EQ(db.HttpProxy, "http://web.example/tunnel.php");
  EXPECT_EQ(db.HttpSecret, "s3cr=t;x");
  EXPECT_TRUE(db.HttpAcceptUntrustedCertificate);
  // The settings of both kinds are copied into the database; only the connection type decides
  // which tunnel is used.
  EXPECT_EQ(db.DBConnectionType, dbctSSH);
  EXPECT_TRUE(db.GetUseSSHTunnel());
  EXPECT_FALSE(db.GetUseHttpTunnel());

  // Without the key file its name is cleared in the database, though the settings keep it.
  o.SetSSHUseKeyFile(false);
  o.ApplyToDatabase(&db);
  EXPECT_FALSE(db.SSHUseKeyFile);
  EXPECT_EQ(db.SSHKeyFile, "");
  EXPECT_EQ(o.GetSSHKeyFile(), "/home/ann/.ssh/id_ed25519");
}

TEST(TunnelOptionsApply, TheConnectionTypeFollowsTheTunnelType) {
  struct Case {
    TDBConnectionType before;
    TTunnelType type;
    TDBConnectionType after;
  };
  // The pairs start from each connection type and include both switches back to direct: a tunnel
  // left over from earlier use must not survive ttNotUse.
  const std::vector<Case> cases = {
      {dbctDirect, ttSSH, dbctSSH},       {dbctDirect, ttHTTP, dbctHTTP},
      {dbctSSH, ttHTTP, dbctHTTP},        {dbctHTTP, ttSSH, dbctSSH},
      {dbctSSH, ttNotUse, dbctDirect},    {dbctHTTP, ttNotUse, dbctDirect},
      {dbctDirect, ttNotUse, dbctDirect},
  };
  TMyOrvAppConsts app;
  for (const Case& c : cases) {
    TMyDatabase db;
    db.DBConnectionType = c.before;
    TTunnelOptions o(&app);
    Fill(o, c.type);
    o.ApplyToDatabase(&db);
    EXPECT_EQ(db.DBConnectionType, c.after)
        << static_cast<int>(c.before) << " " << static_cast<int>(c.type);
  }
}

TEST(TunnelOptionsApply, OnlyOfferedKindsAreApplied) {
  TTunnelOptionsTunnelChoiceConsts http_only(false, true);
  TTunnelOptions o(&http_only);
  Fill(o, ttSSH);
  TMyDatabase db;
  o.ApplyToDatabase(&db);
  EXPECT_EQ(db.SSHHost, "");
  // 22 is the value of a database whose SSH port was not touched; a copied setting would show
  // 2222.
  EXPECT_EQ(db.SSHPort, 22);
  // Selecting a kind that is not offered does not switch the connection to it, while the settings
  // of the offered kind are still copied.
  EXPECT_EQ(db.DBConnectionType, dbctDirect);
  EXPECT_EQ(db.HttpProxy, "http://web.example/tunnel.php");

  TTunnelOptionsTunnelChoiceConsts ssh_only(true, false);
  TTunnelOptions s(&ssh_only);
  // The mirror case: HTTP is selected but only SSH is offered, so the SSH host arrives, the HTTP
  // values stay empty and the connection is direct.
  Fill(s, ttHTTP);
  TMyDatabase db2;
  s.ApplyToDatabase(&db2);
  EXPECT_EQ(db2.SSHHost, "gw.example");
  EXPECT_EQ(db2.HttpProxy, "");
  EXPECT_EQ(db2.HttpSecret, "");
  EXPECT_FALSE(db2.HttpAcceptUntrustedCertificate);
  EXPECT_EQ(db2.DBConnectionType, dbctDirect);

  // An object without the settings interfaces, and no object at all: nothing happens.
  TMetaDatabase plain;
  TTunnelOptions all(&MyOrvAppConsts());
  Fill(all);
  all.ApplyToDatabase(&plain);
  all.ApplyToDatabase(nullptr);
}

}  // namespace
}  // namespace dv
