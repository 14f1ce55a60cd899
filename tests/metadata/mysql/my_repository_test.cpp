// The repository of MySQL registrations: its word lists, its registration list and the
// registry layout of a saved registration.
#include "metadata/mysql/my_repository.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "baseapp/settings_storage.h"
#include "metadata/mysql/my_database.h"
#include "platform/mem_ini_file.h"
#include "platform/reg_store.h"
#include "platform/string_list.h"
#include "tests/support/registry_dump.h"
#include "tests/support/temp_dir.h"

namespace dv {
namespace {

using test::TempDir;

// The fixture's repositories use this path under HKEY_CURRENT_USER. The tests also append
// "\\Databases" and "\\Item0" to it to reach the stored list and its first registration, so a
// change here moves the expected texts along with it.
constexpr const char* kRepositoryKey = "Software\\Maker\\Tool\\Repository";

TEST(MyRepositoryWords, KeywordsAndFunctionsAsListed) {
  TMyRepository repository;
  const TStringList& keywords = repository.Keywords();
  // Indices 0 to 421 are the 422 statement words and 422 to 447 the 26 type names, 448 together.
  // The count is asserted, not just expected, because the fixed indices below would run past the
  // end of a shorter list.
  ASSERT_EQ(keywords.Count(), 448);
  EXPECT_EQ(keywords[0], "ACTION");
  EXPECT_EQ(keywords[1], "ADD");
  EXPECT_EQ(keywords[421], "ZEROFILL");  // the statement words end here, the type names follow
  EXPECT_EQ(keywords[422], "TINYINT");
  EXPECT_EQ(keywords[446], "ENUM");
  EXPECT_EQ(keywords[447], "SET");
  const TStringList& functions = repository.Functions();
  // The same guard as for the keywords: index 223 is read below, so the test has to stop if there
  // are fewer than 224 entries.
  ASSERT_EQ(functions.Count(), 224);
  EXPECT_EQ(functions[0], "ABS");
  EXPECT_EQ(functions[1], "ACOS");
  EXPECT_EQ(functions[221], "X");
  EXPECT_EQ(functions[223], "YEARWEEK");

  // One word per entry, each once.
  for (const TStringList* list : {&keywords, &functions}) {
    // The set is made anew for each list, so a word may be both a keyword and a function name.
    // Only a repeat within one list fails.
    std::set<std::string> seen;
    for (int i = 0; i < list->Count(); ++i) {
      const std::string& word = (*list)[i];
      EXPECT_FALSE(word.empty()) << i;
      // The search gives npos when it finds no character outside the set. A lower-case letter, a
      // blank or two words run together in one entry would therefore fail here and print the word.
      EXPECT_EQ(word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_"), std::string::npos)
          << word;
      // insert() returns a pair whose second member is false when the word was already in the set,
      // which is how a duplicate is noticed.
      EXPECT_TRUE(seen.insert(word).second) << word;
    }
  }
}

// Each test gets a new directory and a new store in it, so nothing saved by one test is seen by
// another. Repositories made within one test share the store, which lets a second one load what
// the first one saved.
class MyRepositoryTest : public ::testing::Test {
 protected:
  // Gives a new repository with an empty list that is bound to the shared store. Handlers, root
  // key, path and store are all set before it is returned, so callers can call Load or Save at
  // once. A test that wants another place overrides the path afterwards.
  std::unique_ptr<TMyRepository> MakeRepository() {
    auto repository = std::make_unique<TMyRepository>();
    InstallRepositoryHandlers(*repository);
    repository->SetRootKey(HKEY_CURRENT_USER);
    repository->SetPath(kRepositoryKey);
    repository->Storage().Store = store_;
    return repository;
  }

  // Must stay declared before store_: members are initialised in declaration order and the
  // initialiser of store_ calls dir_.File(). Destruction runs the other way, so the fixture lets
  // go of its store before the directory object is destroyed.
  TempDir dir_;
  std::shared_ptr<RegStore> store_ = std::make_shared<RegStore>(dir_.File("registry"));
};

TEST_F(MyRepositoryTest, TheListHoldsMySqlRegistrations) {
  auto repository = MakeRepository();
  TMyDatabases& list = repository->Databases();
  // A new list starts out with Encrypted set. The tests below rely on this default when they check
  // that loading keeps it and that assigning a list overwrites it.
  EXPECT_TRUE(list.Encrypted);
  TMetaDatabase* added = repository->AddDatabase();
  // AddDatabase is used through the general TMetaDatabase pointer here, so the cast checks the
  // real type. The static_casts to TMyDatabase in later tests are valid only while this holds.
  ASSERT_NE(dynamic_cast<TMyDatabase*>(added), nullptr);
  EXPECT_EQ(list.GetItem(0), added);
  // Being added to the list does not count as a change to the registration.
  EXPECT_FALSE(added->GetModified());
  EXPECT_EQ(added->GetRepository(), repository.get());
}

TEST_F(MyRepositoryTest, AKeyWithoutDatabasesLoadsAnEmptyEncryptedList) {
  TRegValue value;
  value.type = TRegDataType::rdString;
  value.data = "x";
  // The repository key exists but holds just an unrelated value and no Databases subkey. Loading
  // must treat that as an empty list and not as an error.
  ASSERT_TRUE(store_->CreateKey(HKEY_CURRENT_USER, kRepositoryKey));
  ASSERT_TRUE(store_->SetValue(HKEY_CURRENT_USER, kRepositoryKey, "Other", value));
  auto repository = MakeRepository();
  ASSERT_TRUE(repository->Load()) << repository->LastError();
  EXPECT_EQ(repository->Databases().Count(), 0);
  EXPECT_TRUE(repository->Databases().Encrypted);

  // The second situation goes further: the repository's key itself was never created. It is loaded
  // through LoadWithFlag, which must also succeed and leave the list empty with its default.
  auto elsewhere = MakeRepository();
  elsewhere->SetPath("Software\\Maker\\Nothing");
  ASSERT_TRUE(elsewhere->LoadWithFlag()) << elsewhere->LastError();
  EXPECT_EQ(elsewhere->Databases().Count(), 0);
  EXPECT_TRUE(elsewhere->Databases().Encrypted);
}

TEST_F(MyRepositoryTest, AssigningAListReplacesTheRegistrationsByCopies) {
  auto repository = MakeRepository();
  // This registration must be gone after the assignment. If the new ones were merely appended, the
  // count checked below would be 3 instead of 2.
  repository->AddDatabase()->SetAlias("stale");
  // The address is taken before the assignment, so that the test can tell refilling the same list
  // object from replacing it. Code that holds a pointer to the list depends on the former.
  TMyDatabases* own = &repository->Databases();

  TMyDatabases source(nullptr);
  // The opposite of the default, so finding false in the repository's list afterwards proves that
  // the flag was copied along with the items.
  source.Encrypted = false;
  for (const char* alias : {"prod", "test"}) {
    TMyDatabase* db = source.Add();
    db->SetAlias(alias);
    db->SetHost(std::string(alias) + ".example");
    db->SetPort("3307");
    db->SSHHost = "jump";
    // A value in the nested options object, away from the default of 1000. It shows that the copy
    // goes into nested objects as well as plain fields.
    db->PerformanceOptions().LimitRecords = 77;
  }
  repository->SetDatabases(source);
  EXPECT_EQ(&repository->Databases(), own);
  ASSERT_EQ(own->Count(), 2);
  EXPECT_FALSE(own->Encrypted);
  for (int i = 0; i < 2; ++i) {
    TMyDatabase* copy = own->GetItem(i);
    EXPECT_NE(copy, source.GetItem(i));
    EXPECT_EQ(copy->Alias(), source.GetItem(i)->Alias());
    EXPECT_EQ(copy->GetHost(), source.GetItem(i)->GetHost());
    EXPECT_EQ(copy->GetPort(), "3307");
    EXPECT_EQ(copy->SSHHost, "jump");
    EXPECT_EQ(copy->PerformanceOptions().LimitRecords, 77);
    // The copies must belong to the list they were copied into and not to the source. Since the
    // source was built with nullptr, a link copied over from it could not lead to this repository,
    // which the next line checks.
    EXPECT_EQ(copy->GetCollection(), own);
    EXPECT_EQ(copy->GetRepository(), repository.get());
  }
  // A change to the source after the assignment must not show in the copy, so the two share no
  // state for the host.
  source.GetItem(0)->SetHost("changed");
  EXPECT_EQ(own->GetItem(0)->GetHost(), "prod.example");

  // An assignment that first cleared its own list and then copied from the argument would find
  // nothing left to copy here. Both registrations must still be there afterwards.
  repository->SetDatabases(repository->Databases());  // its own list: nothing happens
  ASSERT_EQ(own->Count(), 2);
  EXPECT_EQ(own->GetItem(1)->Alias(), "test");
}

TEST_F(MyRepositoryTest, SavedLayoutOfARegistration) {
  auto repository = MakeRepository();
  auto* db = static_cast<TMyDatabase*>(repository->AddDatabase());
  // The first registration gets values that mostly differ from the defaults, so that a property
  // that is not written, or is written under another name, shows up in the comparison. The few
  // left alone, such as Cached and Interactive, show their defaults.
  db->SetAlias("prod");
  db->SetHost("db.example");
  db->SetLogin("ann");
  db->SetPassword("s3cret");
  db->SetPort("3307");
  db->SetName("shop");
  db->SetSSL(true);
  db->SetCompress(true);
  db->HttpProxy = "https://example.com/tunnel.php";
  db->ClientEncoding = myctLatin2;
  db->DBConnectionType = dbctSSH;
  db->MetaDir = "/m";
  db->ExportDir = "/e";
  db->ImportDir = "/i";
  db->ExportLastDir = "/el";
  db->ImportLastDir = "/il";
  db->HTMLDir = "/h";
  db->BackupDir = "/b";
  db->MetaLog = true;
  db->MetaLogFile = "/m.log";
  db->MetaLogSuccessOnly = true;
  db->SQLLog = true;
  db->SQLLogFile = "/s.log";
  db->SetUseTransactions(false);
  db->AutoConnect = true;
  db->DBFontCharset = dfcGREEK_CHARSET;
  db->AutoCommit = true;
  db->UseQuotes = false;
  db->KeepAlive = false;
  // Comma text holds two entries here, t1 and "t 2". The second needs its quotes because of the
  // blank, and it is stored as one value in the same form.
  db->TreeHiddenObjs().SetCommaText("t1,\"t 2\"");
  db->SSHLogin = "tunnel";
  db->SSHPassword = "pw";
  db->SSHHost = "jump.example";
  db->SSHPort = 2222;
  db->SSHKeyFile = "/k/id";
  db->SSHUseKeyFile = true;
  // This and TunnelPort below are set but do not appear in the expected dump. After loading they
  // must be back at "" and 0, which marks them as belonging to the running session only.
  db->KeyPassphrase = "never stored";
  db->TunnelPort = 40000;
  TMyPerformanceOptions& options = db->PerformanceOptions();
  options.SelectAll = true;
  options.LimitRecords = 250;
  // Turned off because the default is on, as the second registration shows. Leaving it on would
  // not prove that the value is stored.
  options.LoadAllRowsMode = false;
  options.SQLSort = true;
  // Nothing is set on this one, so its block in the dump pins the default of each stored property.
  // A changed default changes what users find in their registry and fails here.
  repository->AddDatabase();  // a new registration as it is made
  ASSERT_TRUE(repository->Save()) << repository->LastError();

  // The opening bracket is included but the closing one is not, so the same text can be continued
  // into a subkey: base + "\\Item0]" gives the header of the first registration.
  const std::string base = std::string("[") + kRepositoryKey + "\\Databases";
  // The stored defaults from ExportDir onwards. The values sorted before it, Alias to
  // DBFontCharset, are written out in the Item1 block below, directly ahead of this text.
  const std::string defaults =
      "ExportDir=sz:\nExportLastDir=sz:\nHost=sz:localhost\nHTMLDir=sz:\nHttpProxy=sz:\n"
      "ImportDir=sz:\nImportLastDir=sz:\nInteractive=sz:False\nKeepAlive=sz:True\n"
      "Login=sz:root\nLoginPrompt=sz:False\nMetaDir=sz:\nMetaLog=sz:False\nMetaLogFile=sz:\n"
      "MetaLogSuccessOnly=sz:False\nName=sz:\nPassword=sz:\nPort=sz:3306\n"
      "RefreshOnConnect=sz:True\nSQLLog=sz:False\nSQLLogFile=sz:\nSSHHost=sz:\n"
      "SSHKeyFile=sz:\nSSHLogin=sz:\nSSHPassword=sz:\nSSHPort=dword:22\n"
      "SSHUseKeyFile=sz:False\nSSL=sz:False\nTreeHiddenObjs=sz:\nUseQuotes=sz:True\n"
      "UseTransactions=sz:True\n";
  EXPECT_EQ(test::DumpRegistry(*store_, kRepositoryKey),
            std::string("[") + kRepositoryKey + "]\n" + base + "]\nEncrypted=sz:True\n" + base +
                "\\Item0]\n" +
                "Alias=sz:prod\n"
                "AskedNotToRefreshOnConnect=sz:False\n"
                "AutoCommit=sz:True\n"
                "AutoConnect=sz:True\n"
                "BackupDir=sz:/b\n"
                "Cached=sz:False\n"
                "ClientEncoding=sz:myctLatin2\n"
                "Compress=sz:True\n"
                "DBConnectionType=sz:dbctSSH\n"
                "DBFontCharset=sz:dfcGREEK_CHARSET\n"
                "ExportDir=sz:/e\n"
                "ExportLastDir=sz:/el\n"
                "Host=sz:db.example\n"
                "HTMLDir=sz:/h\n"
                "HttpProxy=sz:https://example.com/tunnel.php\n"
                "ImportDir=sz:/i\n"
                "ImportLastDir=sz:/il\n"
                "Interactive=sz:False\n"
                "KeepAlive=sz:False\n"
                "Login=sz:ann\n"
                "LoginPrompt=sz:False\n"
                "MetaDir=sz:/m\n"
                "MetaLog=sz:True\n"
                "MetaLogFile=sz:/m.log\n"
                "MetaLogSuccessOnly=sz:True\n"
                "Name=sz:shop\n"
                "Password=sz:\\xD6\\x96\\xC6\\xD7\\xC0\\xD1\n"  // masked
                "Port=sz:3307\n"
                "RefreshOnConnect=sz:True\n"
                "SQLLog=sz:True\n"
                "SQLLogFile=sz:/s.log\n"
                "SSHHost=sz:jump.example\n"
                "SSHKeyFile=sz:/k/id\n"
                "SSHLogin=sz:tunnel\n"
                "SSHPassword=sz:\\xD5\\xD2\n"  // masked
                "SSHPort=dword:2222\n"
                "SSHUseKeyFile=sz:True\n"
                "SSL=sz:True\n"
                "TreeHiddenObjs=sz:t1,\"t 2\"\n"
                "UseQuotes=sz:False\n"
                "UseTransactions=sz:False\n" +
                base + "\\Item0\\PerformanceOptions]\n" +
                "LimitRecords=dword:250\n"
                "LoadAllRowsMode=sz:False\n"
                "SelectAll=sz:True\n"
                "SharedConnection=sz:False\n"
                "SQLFilter=sz:False\n"
                "SQLSort=sz:True\n" +
                base + "\\Item0\\ToDoItems]\n" + base + "\\Item1]\n" +
                "Alias=sz:\nAskedNotToRefreshOnConnect=sz:False\nAutoCommit=sz:False\n"
                "AutoConnect=sz:False\nBackupDir=sz:\nCached=sz:False\n"
                "ClientEncoding=sz:myctUnknown\nCompress=sz:False\n"
                "DBConnectionType=sz:dbctDirect\nDBFontCharset=sz:dfcDEFAULT_CHARSET\n" +
                defaults + base + "\\Item1\\PerformanceOptions]\n" +
                "LimitRecords=dword:1000\nLoadAllRowsMode=sz:True\nSelectAll=sz:False\n"
                "SharedConnection=sz:False\nSQLFilter=sz:False\nSQLSort=sz:False\n" +
                base + "\\Item1\\ToDoItems]\n");

  // And back.
  auto loaded = MakeRepository();
  // A new repository over the same store, so the values checked below can only come from what Save
  // wrote.
  ASSERT_TRUE(loaded->Load()) << loaded->LastError();
  ASSERT_EQ(loaded->Databases().Count(), 2);
  TMyDatabase* back = loaded->Databases().GetItem(0);
  EXPECT_EQ(back->Alias(), "prod");
  // The store holds the masked bytes, so getting the plain text back shows that loading reverses
  // what saving did. The same goes for the SSH password.
  EXPECT_EQ(back->GetPassword(), "s3cret");
  EXPECT_EQ(back->SSHPassword, "pw");
  EXPECT_EQ(back->GetName(), "shop");
  EXPECT_EQ(back->GetPort(), "3307");
  EXPECT_TRUE(back->GetSSL());
  EXPECT_TRUE(back->GetCompress());
  EXPECT_FALSE(back->GetInteractive());
  EXPECT_EQ(back->ClientEncoding, myctLatin2);
  EXPECT_EQ(back->DBConnectionType, dbctSSH);
  EXPECT_FALSE(back->UseTransactions());
  EXPECT_FALSE(back->UseQuotes);
  EXPECT_EQ(back->SSHPort, 2222);
  EXPECT_TRUE(back->SSHUseKeyFile);
  EXPECT_EQ(back->KeyPassphrase, "");
  EXPECT_EQ(back->TunnelPort, 0);
  EXPECT_TRUE(back->PerformanceOptions().SelectAll);
  EXPECT_EQ(back->PerformanceOptions().LimitRecords, 250);
  EXPECT_FALSE(back->PerformanceOptions().LoadAllRowsMode);
  EXPECT_TRUE(back->PerformanceOptions().SQLSort);
  // Loading fills in many properties, yet the registration must count as unmodified afterwards.
  EXPECT_FALSE(back->GetModified());
  // The first registration stored False here and the second True, so this also shows that each
  // item reads its own subkey.
  EXPECT_TRUE(loaded->Databases().GetItem(1)->PerformanceOptions().LoadAllRowsMode);
}

// ---- events, with method kinds switched on ------------------------------------------------------

// The repository and its registrations through both engines with handler names stored: none
// is stored as the empty name and loads as none; a handler (which has no name) is refused by
// the property's name, whether it is the repository's own or a registration's. A registration's
// event may name a handler the repository offers: stored by that name, it loads back as that
// handler; one named from a table the registration cannot reach is refused when stored, since
// it could not be loaded back.
TEST_F(MyRepositoryTest, EventsAreStoredByHandlerNameThroughBothEngines) {
  TMyRepository published;
  std::vector<std::string> names;
  for (const TPropInfo* prop : GetPropList(published)) names.push_back(prop->name);
  // The six events must come last and in this order. That puts Databases ahead of them in the
  // property list, and the refusal expected for the string handlers below names the first of them
  // that is set, OnLoadString.
  const std::vector<std::string> tail(names.end() - 6, names.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"OnBeforeCommit", "OnAfterCommit", "OnLoadString",
                                            "OnSaveString", "OnLoadProperty", "OnSaveProperty"}));
  EXPECT_NE(std::find(names.begin(), names.end(), "Databases"), names.end());
  // Method properties are not among the kinds stored by default, so the test works on its own set
  // with tkMethod added and hands it to both engines.
  TTypeKinds kinds = DefaultStorageTypeKinds();
  kinds.Include(TTypeKind::tkMethod);
  // One way of storing a repository. The two functions let the loop below run the same cases
  // against the registry and an ini file: run saves or loads, and stored looks at the raw text
  // without going through the loading code.
  struct Engine {
    const char* name;
    std::function<void(TMyRepository&, bool save)> run;
    // The stored text of a registration's value ("(none)" when it is not stored).
    std::function<std::string(const std::string& value)> stored;
  };
  const std::string ini_file = dir_.File("repository.ini");
  const Engine engines[] = {
      {"registry",
       [&](TMyRepository& r, bool save) {
         r.Storage().TypeKinds = kinds;
         r.Storage().Store = store_;
         r.SetPath(kRepositoryKey);
         // Calls the storage directly and not the repository's own Save and Load, because the test
         // needs to catch the EPropertyStoreError that the storage throws.
         save ? r.Storage().Save() : r.Storage().Load();
       },
       [&](const std::string& value) -> std::string {
         TRegistry reg(store_);
         // The leading backslash makes the path count from the root key. The false means that a
         // missing key is not created, so looking at the store cannot change it.
         if (!reg.OpenKey(std::string("\\") + kRepositoryKey + "\\Databases\\Item0", false) ||
             !reg.ValueExists(value))
           return "(none)";
         return reg.ReadString(value);
       }},
      {"ini",
       [&](TMyRepository& r, bool save) {
         // The storage object lives for this one call only. Between saving and loading nothing but
         // the file carries the data over.
         TIniStorage storage;
         storage.FileName = ini_file;
         storage.Section = "Repository";
         storage.Instance = &r;
         storage.TypeKinds = kinds;
         save ? storage.Save() : storage.Load();
       },
       [&](const std::string& value) -> std::string {
         TMemIniFile ini(ini_file);
         const char* section = "Repository\\Databases\\Item0";
         // The path of nested objects becomes the section name, so the first registration is found
         // under Repository\Databases\Item0. A missing value gives "(none)", which keeps it apart
         // from a value stored as the empty text.
         return ini.ValueExists(section, value) ? ini.ReadString(section, value, "") : "(none)";
       }},
  };
  // The handler the repository offers to what it holds; a table of handlers nothing reaches.
  std::vector<TObject*> connected;
  // Has to be called for the repository that saves and for the one that loads: the first needs the
  // handler to find its name, the second needs the name to find the handler. The handler notes its
  // sender in connected, which is declared outside the loop and outlives both repositories.
  const auto offer = [&connected](TMyRepository& r) {
    r.Methods().Add<void(TObject*)>("RepositoryConnected",
                                    [&connected](TObject* sender) { connected.push_back(sender); });
  };
  TMethodTable unreachable;
  unreachable.Add<void(TObject*)>("Elsewhere", [](TObject*) {});
  struct Case {
    const char* situation;
    std::function<void(TMyRepository&, TMyDatabase&)> assign;
    // Matched as a part of the message, so the wording around the property's name may change
    // without breaking the test.
    const char* refused;  // the property named, "" when the save goes through
    const char* after_connect = "";  // the registration's OnAfterConnect as stored
  };
  // The first two cases save and are loaded back. The other four must be refused. A lambda
  // assigned directly has no name to store, while the one from the unreachable table has a name
  // that the registration cannot look up.
  const Case cases[] = {
      {"no handler", [](TMyRepository&, TMyDatabase&) {}, ""},
      {"a registration's handler the repository offers",
       [](TMyRepository& r, TMyDatabase& db) {
         db.OnAfterConnect = *r.Methods().Find<void(TObject*)>("RepositoryConnected");
       },
       "", "RepositoryConnected"},
      {"a registration's handler from a table it cannot reach",
       [&unreachable](TMyRepository&, TMyDatabase& db) {
         db.OnBeforeConnect = *unreachable.Find<void(TObject*)>("Elsewhere");
       },
       "TMyDatabase.OnBeforeConnect"},
      {"the repository's string handlers",
       [](TMyRepository& r, TMyDatabase&) { InstallRepositoryHandlers(r); },
       "TMyRepository.OnLoadString"},
      {"a commit handler",
       [](TMyRepository& r, TMyDatabase&) { r.OnAfterCommit = [](TObject*) {}; },
       "TMyRepository.OnAfterCommit"},
      {"a registration's connect handler",
       [](TMyRepository&, TMyDatabase& db) { db.OnBeforeDisconnect = [](TObject*) {}; },
       "TMyDatabase.OnBeforeDisconnect"},
  };
  for (const Engine& engine : engines) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(engine.name) + ", " + c.situation);
      // Built anew for each case so that no handler is carried over. The store and the ini file
      // are shared by the cases, which does no harm because each case that is read back has just
      // completed its own save.
      TMyRepository saved;
      offer(saved);
      auto* db = static_cast<TMyDatabase*>(saved.AddDatabase());
      db->SetAlias("prod");
      c.assign(saved, *db);
      std::string refusal;
      try {
        engine.run(saved, true);
      } catch (const EPropertyStoreError& error) {
        refusal = error.Message();
      }
      // If no error was thrown, refusal is still empty and the search fails, so a save that
      // wrongly goes through is reported. Loading is skipped because there is no completed save to
      // read.
      if (*c.refused) {
        EXPECT_NE(refusal.find(c.refused), std::string::npos) << refusal;
        continue;
      }
      EXPECT_EQ(refusal, "");
      // An event without a handler must be stored as an empty text. Were it left out, stored would
      // give "(none)" and this would fail for the first case.
      EXPECT_EQ(engine.stored("OnAfterConnect"), c.after_connect);
      for (const char* event : {"OnBeforeConnect", "OnBeforeDisconnect"})
        EXPECT_EQ(engine.stored(event), "") << event;
      TMyRepository loaded;
      offer(loaded);
      engine.run(loaded, false);
      ASSERT_EQ(loaded.Databases().Count(), 1);
      TMetaDatabase* loaded_db = loaded.Databases().GetItem(0);
      EXPECT_EQ(loaded_db->Alias(), "prod");
      EXPECT_FALSE(loaded_db->OnBeforeDisconnect);
      // The handler must be set exactly when a name was stored: "RepositoryConnected" starts with
      // a nonzero character, the empty text does not.
      EXPECT_EQ(static_cast<bool>(loaded_db->OnAfterConnect), *c.after_connect != 0);
      if (loaded_db->OnAfterConnect) {
        // Entries from the other engine's run would still be in the vector, and the comparison
        // below expects exactly one.
        connected.clear();
        loaded_db->OnAfterConnect(loaded_db);
        // Calling the loaded event proves that it is the offered handler and not just something
        // callable. One entry equal to loaded_db means it ran once and got the right sender.
        EXPECT_EQ(connected, std::vector<TObject*>{loaded_db});
      }
    }
  }
}

}  // namespace
}  // namespace dv
