// The product's constants: its row of values, the application constants of MySQL with their
// registry keys and the shared repository, the facade, and the template preview texts.
#include "metadata/product/product_constants.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "baseapp/common_functions.h"
#include "metadata/model/meta_repository.h"
#include "metadata/mysql/my_database.h"
#include "metadata/mysql/my_repository.h"
#include "metadata/product/tunnel_options.h"
#include "platform/reg_store.h"
#include "platform/string_list.h"
#include "tests/support/temp_dir.h"

namespace dv {
namespace {

using test::TempDir;
using test::WriteFileBytes;

// The row is reached twice, through the facade and through the application constants, and must be
// the same object. Its texts are then compared as pairs of actual and expected value.
TEST(ProductConstants, ThisProductsRow) {
  TBaseUtilityConsts* row = DVConsts().GetUtilityConsts();
  ASSERT_NE(row, nullptr);
  // Pointers are compared here, so a facade that handed out an equal copy of the row would fail.
  EXPECT_EQ(row, MyOrvAppConsts().Row(0));
  EXPECT_EQ(row->Owner(), &MyOrvAppConsts());
  // Building this list already calls all its getters through the row, which is why the null check
  // above has to end the test instead of just recording a failure.
  const std::vector<std::pair<std::string, std::string>> values = {
      {row->GetFullTitle(), "ORV Delvora 2007 for MySQL"},
      {row->FullTitle(), "ORV Delvora 2007 for MySQL"},
      {row->GetCodeName(), "MyDelvora"},
      {row->GetShortName(), "Delvora"},
      {row->GetRegistryName(), "MySQL Delvora"},
      {row->GetRegistryKey(), "\\Software\\ORV\\MySQL Delvora"},
      {row->GetHelpFileName(), "MyDelvoh.chm"},
      {row->GetSupportEmail(), ""},
      {row->GetDownloadPage(), ""},
      {row->GetAppearanceKey(), ""},
      {row->GetTemplateExt(), ".vkt"},
      {row->GetPreferencesName(), "Preferences"},
      {row->GetTemplatesName(), "Templates"},
      {row->GetTemplateProductName(), "MyDelvora"},
      {row->GetConsoleName(), "MyDelvoraC"},
      {row->GetLogSwitch(), "-log"},
      {row->GetLineKeyFormat(), "Line%d"},
      {row->GetCommentSectionName(), "#Comment#"},
      {row->GetGeneralSectionName(), "#General#"},
      {row->GetProductKeyName(), "Product"},
      {row->GetVersionKeyName(), "Version"},
      {row->GetTemplateFilter(),
       "ORV Delvora 2007 for MySQL templates (*.vkt)|*.vkt|All files (*.*)|*.*"},
  };
  for (const auto& [actual, expected] : values) EXPECT_EQ(actual, expected);
  EXPECT_TRUE(row->GetUsesTemplates());
  // Only the presence of a home page is checked, so a changed address does not break this test.
  EXPECT_FALSE(row->GetHomePage().empty());
}

// The row is held as a plain TToolConsts pointer, and the interfaces are asked for at run time. A
// row that lacks one must answer null, as row 7 does for the templates.
TEST(ProductConstants, TheRowOffersTheTemplateAndConsoleInterfaces) {
  TToolConsts* row = MyOrvAppConsts().Row(0);
  auto* templates = Supports<ITemplateConsts>(row);
  ASSERT_NE(templates, nullptr);
  EXPECT_EQ(templates->GetTemplateExt(), ".vkt");
  EXPECT_EQ(templates->GetTemplateFilter(),
            "ORV Delvora 2007 for MySQL templates (*.vkt)|*.vkt|All files (*.*)|*.*");
  auto* console = Supports<IConsoleConsts>(row);
  ASSERT_NE(console, nullptr);
  EXPECT_EQ(console->GetConsoleName(), "MyDelvoraC");
  EXPECT_NE(Supports<IInterface>(row), nullptr);
  // The administration tool saves no templates.
  EXPECT_EQ(Supports<ITemplateConsts>(MyOrvAppConsts().Row(7)), nullptr);
}

// The expected keys nest: the registry key, then "\Preferences" below it, then "\SourceDB" or
// "\TargetDB" below that. A changed product key therefore moves the preferences and both
// connection keys together.
TEST(ProductConstants, FacadeAndApplicationConstants) {
  const TBaseDVConsts& dv = DVConsts();
  EXPECT_EQ(dv.AppConsts, &MyOrvAppConsts());
  EXPECT_EQ(dv.GetProductTitle(), "ORV Delvora 2007 for MySQL");
  EXPECT_EQ(dv.GetRegistryKey(), "\\Software\\ORV\\MySQL Delvora");
  EXPECT_EQ(dv.GetPreferencesKey(), "\\Software\\ORV\\MySQL Delvora\\Preferences");
  EXPECT_EQ(dv.GetSourceDBKey(), "\\Software\\ORV\\MySQL Delvora\\Preferences\\SourceDB");
  EXPECT_EQ(dv.GetTargetDBKey(), "\\Software\\ORV\\MySQL Delvora\\Preferences\\TargetDB");
  EXPECT_EQ(dv.GetHelpFileName(), "MyDelvoh.chm");
  EXPECT_EQ(dv.GetGeneralSection(), "#General#");
  EXPECT_EQ(dv.GetCommentSectionName(), "#Comment#");
  EXPECT_EQ(dv.GetLineKeyFormat(), "Line%d");
  EXPECT_EQ(dv.GetProductKeyName(), "Product");
  EXPECT_EQ(dv.GetVersionKeyName(), "Version");
  EXPECT_EQ(dv.GetDBMSName(), "MySQL");
  // The created object is owned by a temporary smart pointer that lives until the end of this
  // statement, so the raw pointer may be compared here but not kept.
  EXPECT_NE(dynamic_cast<TMyOrvAppConsts*>(dv.CreateAppConsts().get()), nullptr);

  const TMyOrvAppConsts& app = MyOrvAppConsts();
  EXPECT_EQ(app.GetDefaultPort(), "3306");
  EXPECT_EQ(app.GetDBMSName(), "MySQL");
  EXPECT_TRUE(app.GetSSHTunnelAllowed());
  EXPECT_TRUE(app.GetHTTPTunnelAllowed());
  // The repository, SSH and MRU keys are built from the registry name of row 7, not from that of
  // this product's row 0, which is why they lie below "Brenlow" and not below "MySQL Delvora".
  EXPECT_EQ(app.Row(7)->GetRegistryName(), "Brenlow");
  EXPECT_EQ(app.GetRepositoryKey(), "\\Software\\ORV\\Brenlow\\Repository");
  EXPECT_EQ(app.GetSSHKey(), "\\Software\\ORV\\Brenlow\\SSH");
  EXPECT_EQ(app.GetMRUKey(), "\\Software\\ORV\\Brenlow\\MRU");
  for (int i = 0; i < TBaseOrvAppConsts::kRowCount; ++i) {
    ASSERT_NE(app.Row(i), nullptr) << i;
    // Each row must point back to the constants it came from; the template texts depend on that
    // link when they ask which tunnels are offered.
    EXPECT_EQ(app.Row(i)->Owner(), &app) << i;
  }
  // An index outside the table gives null and does not throw. The valid indexes are 0 to 10, so -1
  // and 11 are the nearest ones on either side.
  EXPECT_EQ(app.Row(-1), nullptr);
  EXPECT_EQ(app.Row(11), nullptr);
}

// Application constants that record the order of the row factories and leave row 7 out.
class TRecordingAppConsts : public TMyOrvAppConsts {
 public:
  // Records the index before deciding, so the row that is left out still appears in the order. All
  // other rows come from the inherited factory.
  std::unique_ptr<TToolConsts> CreateRow(int index) const override {
    order.push_back(index);
    if (index == kAdminToolRow) return nullptr;
    return TMyOrvAppConsts::CreateRow(index);
  }
  // Mutable because CreateRow is const and still has to append to it.
  mutable std::vector<int> order;
};

// One request for a single row builds the whole table in a fixed order, in which row 2 comes after
// row 8. Code that adds or moves a row has to keep this list in step.
TEST(ProductConstants, RowsAreMadeOnceInTheirOrderAndAMissingToolRowGivesNoKeys) {
  TRecordingAppConsts app;
  // The factories must run after construction: a virtual call from a base constructor would not
  // reach the recording override, and the order would stay empty.
  EXPECT_EQ(app.Row(2)->GetShortName(), "Tool 2");
  // A second request must not run any factory again; the list below would otherwise hold more than
  // its eleven entries.
  app.Row(0);
  EXPECT_EQ(app.order, (std::vector<int>{0, 1, 3, 4, 5, 6, 7, 8, 2, 9, 10}));
  EXPECT_EQ(app.Row(7), nullptr);
  // With row 7 missing there is no registry name to build on, so the three keys are empty texts
  // and not partial paths such as one ending in "\MRU".
  EXPECT_EQ(app.GetMRUKey(), "");
  EXPECT_EQ(app.GetRepositoryKey(), "");
  EXPECT_EQ(app.GetSSHKey(), "");
  // A facade on these constants still reads this product's row.
  TMyDVConsts facade(&app);
  EXPECT_EQ(facade.GetSourceDBKey(), "\\Software\\ORV\\MySQL Delvora\\Preferences\\SourceDB");
  // A facade without application constants is allowed: texts come back empty and the row is null.
  TMyDVConsts none(nullptr);
  EXPECT_EQ(none.GetProductTitle(), "");
  EXPECT_EQ(none.GetUtilityConsts(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// The repository of registered databases, in the registry store

// Points the default registry store at a private file for one test.
class RegistryLayoutTest : public ::testing::Test {
 protected:
  // The variable has to be set before the default store is reset, so that the store made
  // afterwards finds the private file. The directory member already exists when this body runs.
  RegistryLayoutTest() {
    // The value is copied into a string at once, because the pointer from getenv may become
    // invalid with the following setenv.
    if (const char* v = std::getenv("MYDELVORA_REGISTRY_FILE")) old_ = v;
    ::setenv("MYDELVORA_REGISTRY_FILE", dir_.File("registry").c_str(), 1);
    RegStore::ResetDefault();
  }
  // Restores the environment first and then resets the store, so later tests do not keep using the
  // private file. Members are destroyed after this body, so the directory still exists during the
  // reset.
  ~RegistryLayoutTest() override {
    if (old_)
      ::setenv("MYDELVORA_REGISTRY_FILE", old_->c_str(), 1);
    else
      ::unsetenv("MYDELVORA_REGISTRY_FILE");
    RegStore::ResetDefault();
  }

  // Uses EXPECT because an ASSERT cannot be used in a function that returns a value; a missing
  // value marks the test as failed and the test goes on.
  static std::string Value(const std::string& key, const std::string& name) {
    TRegValue value;
    EXPECT_TRUE(RegStore::Default()->GetValue(HKEY_CURRENT_USER, key, name, value))
        << key << " " << name;
    return value.data;
  }

  TempDir dir_;
  // Empty when the variable was not set at all, which is different from set to an empty text: the
  // first is undone by unsetenv, the second by setenv.
  std::optional<std::string> old_;
};

// Saves one registration, checks the raw values in the store, then loads a second repository and
// compares it. The raw checks matter because a round trip alone would also pass with a wrong key
// or unmasked passwords.
TEST_F(RegistryLayoutTest, TheRepositoryLiesBelowTheAdministrationToolsKey) {
  TMyOrvAppConsts app;
  {
    // The inner block destroys this repository before the loading part, so what is read later can
    // only come from the store.
    std::unique_ptr<TMetaRepository> repository = app.CreateRepository();
    auto* my = dynamic_cast<TMyRepository*>(repository.get());
    ASSERT_NE(my, nullptr);
    TMyDatabase* db = my->Databases().Add();
    db->SetAlias("prod");
    db->SetHost("db.example");
    db->SetPort("3307");
    db->SetLogin("ann");
    db->SetPassword("s3cret");
    db->SSHPassword = "tunnel";
    db->DBConnectionType = dbctSSH;
    // A name is given on purpose: its absence from the store below then shows that it was skipped,
    // not that it was empty.
    my->SetName("RepositoryComponent");
    // The path begins with a backslash while the keys read below do not; both forms have to lead
    // to the same key.
    my->SetPath(app.GetRepositoryKey());
    ASSERT_TRUE(my->Save()) << my->LastError();
  }
  const std::string item = "Software\\ORV\\Brenlow\\Repository\\Databases\\Item0";
  EXPECT_EQ(Value(item, "Alias"), "prod");
  EXPECT_EQ(Value(item, "Host"), "db.example");
  // Passwords are masked in an Encrypted list; the component's own Name is not stored.
  std::string masked = "s3cret";
  // Masking is an XOR of each character with one constant, so applying it a second time gives the
  // plain text back.
  for (char& c : masked) c = static_cast<char>(c ^ kRepositoryPasswordMask);
  EXPECT_EQ(Value(item, "Password"), masked);
  EXPECT_NE(Value(item, "SSHPassword"), "tunnel");
  TRegValue value;
  EXPECT_FALSE(RegStore::Default()->GetValue(HKEY_CURRENT_USER,
                                             "Software\\ORV\\Brenlow\\Repository", "Name", value));
  // The repository belongs to the current user; nothing may be written to the machine-wide branch.
  EXPECT_FALSE(
      RegStore::Default()->KeyExists(HKEY_LOCAL_MACHINE, "Software\\ORV\\Brenlow\\Repository"));

  std::unique_ptr<TMetaRepository> loaded;
  app.LoadRepository(loaded);
  ASSERT_NE(loaded, nullptr);
  // Checked before the count, so that a failed load is told apart from a repository that is simply
  // empty.
  EXPECT_EQ(loaded->LastError(), "");
  ASSERT_EQ(loaded->Databases().GetCount(), 1);
  auto* db = dynamic_cast<TMyDatabase*>(loaded->Databases().GetItems(0));
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db->Alias(), "prod");
  EXPECT_EQ(db->GetPort(), "3307");
  EXPECT_EQ(db->GetPassword(), "s3cret");
  EXPECT_EQ(db->SSHPassword, "tunnel");
  EXPECT_EQ(db->DBConnectionType, dbctSSH);
  // The host was stored as "db.example" and is asked for in capitals, so host names have to match
  // without regard to case.
  EXPECT_EQ(app.FindBestAlias(*loaded, "DB.EXAMPLE", "3307"), "prod");
  TBaseOrvAppConsts::FreeAndNilRepository(loaded);
  EXPECT_EQ(loaded, nullptr);
}

TEST_F(RegistryLayoutTest, AnEmptyStoreGivesAnEmptyRepositoryAndCreatesNoKey) {
  std::unique_ptr<TMetaRepository> repository;
  MyOrvAppConsts().LoadRepository(repository);
  ASSERT_NE(repository, nullptr);
  EXPECT_EQ(repository->Databases().GetCount(), 0);
  EXPECT_EQ(repository->LastError(), "");
  // The check is on the parent key, so it also catches a load that creates just a part of the
  // path.
  EXPECT_FALSE(RegStore::Default()->KeyExists(HKEY_CURRENT_USER, "Software\\ORV\\Brenlow"));
}

TEST_F(RegistryLayoutTest, RecentlyUsedListsLieBelowTheMRUKey) {
  {
    TRegistry reg;
    // The second argument lets the call create the key, which does not exist yet in this test's
    // fresh store.
    ASSERT_TRUE(reg.OpenKey(MyOrvAppConsts().GetMRUKey() + "\\Templates", true));
    reg.WriteString("Item_2", "/t/two.vkt");
    reg.WriteString("Item_10", "/t/ten.vkt");
  }
  EXPECT_TRUE(
      RegStore::Default()->KeyExists(HKEY_CURRENT_USER, "Software\\ORV\\Brenlow\\MRU\\Templates"));
  TStringList list;
  LoadRegistryValues(&list, MyOrvAppConsts().GetMRUKey() + "\\Templates");
  // The order agrees with names compared as text, not as numbers: "Item_10" precedes "Item_2"
  // because '1' sorts before '2', although it was written second.
  EXPECT_EQ(list.CommaText(), "/t/ten.vkt,/t/two.vkt");
}

// ---------------------------------------------------------------------------------------------
// FindBestAlias

struct Registration {
  // The cases fill these fields by position. Host and port are both texts, so exchanging them
  // would still compile.
  std::string alias, host, port;
  TDBConnectionType type;
  std::string login, password;
};

// By the numbers in the case names, an HTTP tunnel scores 100 and a password adds 40, so "Root"
// reaches 140. The login "root" gets no tunnel bonus and has 90 with a password, which leaves 50
// without one.
TEST(FindBestAlias, ScoresTheRegistrationsOfTheServer) {
  struct Case {
    const char* name;
    std::vector<Registration> registrations;
    std::string expected;
  };
  // In the cases that compare scores the winner is listed last. As a tie keeps the earlier entry,
  // equal scores would fail them. The entries with another host or port carry a tunnel and a
  // password, so they would win if they were not excluded first.
  const std::vector<Case> cases = {
      {"ssh over http over direct",
       {{"direct", "h", "3306", dbctDirect, "u", ""},
        {"http", "h", "3306", dbctHTTP, "u", ""},
        {"ssh", "H", "3306", dbctSSH, "u", ""}},
       "ssh"},
      {"other host or port never match",
       {{"port", "h", "3307", dbctSSH, "u", "p"},
        {"host", "h2", "3306", dbctSSH, "u", "p"},
        {"match", "h", "3306", dbctDirect, "u", ""}},
       "match"},
      {"root drops the tunnel bonus",
       {{"root-ssh", "h", "3306", dbctSSH, "root", ""}, {"http", "h", "3306", dbctHTTP, "u", ""}},
       "http"},
      {"root with password (90) below http (100)",
       {{"root", "h", "3306", dbctSSH, "root", "pw"}, {"http", "h", "3306", dbctHTTP, "u", ""}},
       "http"},
      {"the login is compared exactly: Root keeps the tunnel bonus (140 over 90)",
       {{"root", "h", "3306", dbctDirect, "root", "pw"},
        {"Root", "h", "3306", dbctHTTP, "Root", "pw"}},
       "Root"},
      {"a password adds 40",
       {{"plain", "h", "3306", dbctDirect, "u", ""}, {"pw", "h", "3306", dbctDirect, "u", "x"}},
       "pw"},
      {"ties keep the earlier",
       {{"first", "h", "3306", dbctHTTP, "u", ""}, {"second", "h", "3306", dbctHTTP, "v", ""}},
       "first"},
      {"none matches", {{"x", "other", "3306", dbctSSH, "u", ""}}, ""},
      {"empty repository", {}, ""},
  };
  TMyOrvAppConsts app;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new repository for each case, so that no registration carries over into the next one.
    TMyRepository repository;
    for (const Registration& r : c.registrations) {
      TMyDatabase* db = repository.Databases().Add();
      db->SetAlias(r.alias);
      db->SetHost(r.host);
      db->SetPort(r.port);
      db->DBConnectionType = r.type;
      db->SetLogin(r.login);
      db->SetPassword(r.password);
    }
    EXPECT_EQ(app.FindBestAlias(repository, "h", "3306"), c.expected);
  }
}

// ---------------------------------------------------------------------------------------------
// Template preview

// MySQL constants offering the tunnel kinds a test chooses.
class TTunnelChoiceConsts : public TMyOrvAppConsts {
 public:
  TTunnelChoiceConsts(bool ssh, bool http) : ssh_(ssh), http_(http) {}
  // The row made by these constants has them as its owner, so these two answers decide which
  // tunnel lines it writes.
  bool GetSSHTunnelAllowed() const override { return ssh_; }
  bool GetHTTPTunnelAllowed() const override { return http_; }

 private:
  bool ssh_, http_;
};

class TemplateDescriptionTest : public ::testing::Test {
 protected:
  // The file name is the same on each call, so a later call replaces the text behind a path
  // returned earlier.
  std::string Write(const std::string& text) {
    const std::string file = dir_.File("job.vkt");
    WriteFileBytes(file, text);
    return file;
  }
  TempDir dir_;
};

// The source has Remote=0, so its Host=srv gives way to localhost. The target has no Remote key
// and keeps its host, and without a Port key it gets no port line. The password that is not
// hexadecimal must not disturb the preview.
TEST_F(TemplateDescriptionTest, SourceAndTargetConnectionsWithTheirTunnels) {
  const std::string file = Write(
      "[#General#]\nProduct=MyDelvora\nVersion=2\n"
      "[#SourceDB#]\nRemote=0\nHost=srv\nPort=3307\nTunnelType=ttSSH\nSSHHostName=gw\n"
      "SSHPort=22\nSSHPassword=not hex\n"
      "[#TargetDB#]\nHost=tgt\nTunnelType=ttHTTP\nHTTPUrl=http://web/tunnel.php\n");
  const TBaseUtilityConsts* row = DVConsts().GetUtilityConsts();
  EXPECT_EQ(row->GetTemplateDescription(file),
            "Source connection: \r\n"
            "Host: localhost\r\n"
            "Port: 3307\r\n"
            "SSH Tunnel - gw:22\r\n"
            "\r\n"
            "Target connection: \r\n"
            "Host: tgt\r\n"
            "HTTP Tunnel - http://web/tunnel.php");
  EXPECT_EQ(Supports<ITemplateConsts>(MyOrvAppConsts().Row(0))->GetTemplateDescription(file),
            row->GetTemplateDescription(file));
}

TEST_F(TemplateDescriptionTest, ConnectionLines) {
  struct Case {
    std::string section;
    std::string expected;
  };
  // A missing Remote counts as remote, and a missing Host as localhost. Port shows the difference
  // between absent and empty: no key gives no line, while "Port=" gives a line with an empty
  // value.
  const std::vector<Case> cases = {
      {"", "Host: localhost"},
      {"Host=a", "Host: a"},
      {"Remote=1\nHost=a", "Host: a"},
      {"Remote=True\nHost=a", "Host: a"},
      {"Remote=False\nHost=a", "Host: localhost"},
      {"Remote=0\nHost=a", "Host: localhost"},
      {"Remote=1", "Host: localhost"},
      {"Port=", "Host: localhost\r\nPort: "},
      {"Host=a\nPort=3308\nDBFile=/d/x.fdb", "Host: a\r\nPort: 3308\r\nDatabase: /d/x.fdb"},
  };
  const TBaseUtilityConsts* row = DVConsts().GetUtilityConsts();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section);
    const std::string file = Write("[S]\n" + c.section + "\n");
    EXPECT_EQ(row->GetConnectionDescription(file, "S"), c.expected);
    // These sections have no TunnelType, and the tunnel text must then be empty, without even a
    // line break.
    EXPECT_EQ(row->GetTunnelDescription(file, "S"), "");
  }
  // A file that does not exist reads like an empty section; the preview does not throw.
  EXPECT_EQ(row->GetConnectionDescription(dir_.File("missing.vkt"), "S"), "Host: localhost");
  EXPECT_EQ(row->GetTemplateDescription(dir_.File("missing.vkt")),
            "Source connection: \r\nHost: localhost\r\n\r\nTarget connection: \r\nHost: localhost");
}

// Each tunnel line brings its own leading line break, so it can be appended directly to the
// connection lines. A kind that is not offered gives an empty text even when the template selects
// it.
TEST_F(TemplateDescriptionTest, TunnelLinesOnlyForOfferedKinds) {
  struct Case {
    bool ssh, http;
    std::string ssh_line, http_line;
  };
  const std::vector<Case> cases = {
      {true, true, "\r\nSSH Tunnel - gw:2222", "\r\nHTTP Tunnel - http://w/t.php"},
      {false, true, "", "\r\nHTTP Tunnel - http://w/t.php"},
      {true, false, "\r\nSSH Tunnel - gw:2222", ""},
      {false, false, "", ""},
  };
  for (const Case& c : cases) {
    TTunnelChoiceConsts app(c.ssh, c.http);
    const auto* row = dynamic_cast<const TBaseUtilityConsts*>(app.Row(0));
    ASSERT_NE(row, nullptr);
    const std::string ssh_file = Write("[S]\nTunnelType=ttSSH\nSSHHostName=gw\nSSHPort=2222\n");
    EXPECT_EQ(row->GetTunnelDescription(ssh_file, "S"), c.ssh_line);
    // This writes to the same path as ssh_file, so the SSH description has to be checked before
    // this point.
    const std::string http_file = Write("[S]\nTunnelType=ttHTTP\nHTTPUrl=http://w/t.php\n");
    EXPECT_EQ(row->GetTunnelDescription(http_file, "S"), c.http_line);
  }
}

}  // namespace
}  // namespace dv
