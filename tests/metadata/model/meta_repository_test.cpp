// Database registrations, their tables, the server bases and the repository's registry layout.
#include "metadata/model/meta_repository.h"

#include <gtest/gtest.h>

#include <vector>

#include "metadata/model/meta_server_objects.h"
#include "platform/reg_store.h"
#include "platform/string_list.h"
#include "tests/support/registry_dump.h"
#include "tests/support/temp_dir.h"

namespace dv {
namespace {

using test::TempDir;

// ---------------------------------------------------------------------------------------------
// A registration class publishing its properties the way the MySQL class does (a subset, in
// that class's order), with the port and SSH settings of its own.

class TTestDatabase : public TManagerDatabase {
 public:
  using TManagerDatabase::TManagerDatabase;

  // The list is built once, on the first call, and is chained to TManagerDatabase's own class
  // info. Name goes through GetName and SetName, while Port, SSHPassword and SSHPort are bound
  // directly to the fields below. AskedNotToRefreshOnConnect and RefreshOnConnect turn up in the
  // saved layout without being added here.
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info =
        TClassInfoBuilder<TTestDatabase>("TTestDatabase", &TManagerDatabase::StaticClassInfo())
            .Add(DatabasePropInfo("Alias"))
            .Add(DatabasePropInfo("Cached"))
            .Add(DatabasePropInfo("Host"))
            .Add(DatabasePropInfo("LoginPrompt"))
            .Add(DatabasePropInfo("Login"))
            .Add(DatabasePropInfo("Password"))
            .String("Port", &TTestDatabase::port)
            .StringAccessor(
                "Name", [](TTestDatabase& d) { return d.GetName(); },
                [](TTestDatabase& d, const std::string& v) { d.SetName(v); })
            .Add(DatabasePropInfo("DBConnectionType"))
            .Add(DatabasePropInfo("MetaDir"))
            .Add(DatabasePropInfo("UseTransactions"))
            .Add(DatabasePropInfo("AutoConnect"))
            .Add(DatabasePropInfo("DBFontCharset"))
            .Add(DatabasePropInfo("ToDoItems"))
            .Add(DatabasePropInfo("TreeHiddenObjs"))
            .String("SSHPassword", &TTestDatabase::ssh_password)
            .Integer("SSHPort", &TTestDatabase::ssh_port)
            .Build();
    return info;
  }
  // Code holding only a base pointer reaches the list above through this override; without it the
  // parent's list would answer, and Port, SSHPassword and SSHPort would be missing from it.
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // TMetaDatabase raises EAbstractError for this and for GetPort, so a database that has to quote
  // a name needs an override. With this format the column id becomes `id`.
  std::string GetQuoteFormat() const override { return "`%s`"; }
  std::string GetPort() const override { return port; }
  void SetPort(const std::string& value) override { port = value; }

  // These initial values are stored like set ones: the untouched second registration is saved with
  // Port 3306 and SSHPort 22.
  std::string port = "3306";
  std::string ssh_password;
  int ssh_port = 22;
};

// Replaces the list factory so that the registrations are TTestDatabase objects. The unchecked
// casts in Db, List and Fill are valid only because of this override.
class TTestRepository : public TMetaRepository {
 public:
  using TMetaRepository::TMetaRepository;
  // The list receives the repository as its owner, which is how a database added to it can answer
  // GetRepository.
  std::unique_ptr<TMetaDatabases> CreateDatabases() override {
    return std::make_unique<TManagerDatabases>(MetaItemFactory<TTestDatabase>(), this);
  }
  // The index is zero-based and must exist; tests assert the count first where a wrong one would
  // make later lines meaningless.
  TTestDatabase* Db(int index) { return static_cast<TTestDatabase*>(Databases().GetItems(index)); }
  TManagerDatabases& List() { return static_cast<TManagerDatabases&>(Databases()); }
};

// The expected dump below spells this path out again in full, so the two have to change together.
constexpr const char* kRepositoryKey = "Software\\Maker\\Tool\\Repository";

// Each test gets its own directory and store, and the repositories it makes share that store. That
// is what lets one repository save and a second, fresh one load the result.
class RepositoryTest : public ::testing::Test {
 protected:
  // With handlers set to false, InstallRepositoryHandlers is skipped and the component's own
  // properties are written as well. Nothing is read here; a test has to call Load or LoadWithFlag
  // itself.
  std::unique_ptr<TTestRepository> MakeRepository(bool handlers = true) {
    auto repository = std::make_unique<TTestRepository>();
    if (handlers) InstallRepositoryHandlers(*repository);
    repository->SetRootKey(HKEY_CURRENT_USER);
    repository->SetPath(kRepositoryKey);
    // Storage is pointed at the fixture's store, so saves and loads go through it, and tests can
    // inspect the same object directly.
    repository->Storage().Store = store_;
    return repository;
  }

  // Two registrations: one with every kind of stored value, one with defaults.
  void Fill(TTestRepository& repository) {
    auto* db = static_cast<TTestDatabase*>(repository.AddDatabase());
    db->SetAlias("prod");
    db->SetHost("db.example");
    db->SetLogin("root");
    db->SetPassword("s3cret");
    db->SetName("shop");
    // The port and SSH values are plain fields, written here without a setter.
    db->port = "3307";
    db->ssh_password = "tunnel";
    db->ssh_port = 2222;
    db->DBConnectionType = dbctSSH;
    db->DBFontCharset = dfcGREEK_CHARSET;
    db->MetaDir = "/home/u/meta";
    db->SetAskedNotToRefreshOnConnect(true);
    TToDoItem* todo = db->ToDoItems().Add();
    todo->Priority = 2;
    todo->ObjectName = "orders";
    todo->Category = "index";
    todo->UserName = "ann";
    todo->Action = "add key";
    // The quotes keep "t 2" together as one entry despite its space; the same text must come back
    // after saving and loading.
    db->TreeHiddenObjs().SetCommaText("t1,\"t 2\"");
    // Only the alias is set, so the rest of this registration shows what is written for defaults
    // and for an empty to-do list.
    auto* second = static_cast<TTestDatabase*>(repository.AddDatabase());
    second->SetAlias("test");
  }

  // Must stay declared before store_: members are initialised in declaration order, and store_
  // takes its path from this directory. Destruction runs in reverse, so the fixture lets go of the
  // store before the directory goes.
  TempDir dir_;
  std::shared_ptr<RegStore> store_ = std::make_shared<RegStore>(dir_.File("registry"));
};

TEST_F(RepositoryTest, SavedLayoutOfTheRegistrations) {
  auto repository = MakeRepository();
  Fill(*repository);
  ASSERT_TRUE(repository->Save()) << repository->LastError();
  EXPECT_EQ(test::DumpRegistry(*store_, kRepositoryKey),
            "[Software\\Maker\\Tool\\Repository]\n"
            "[Software\\Maker\\Tool\\Repository\\Databases]\n"
            "Encrypted=sz:True\n"
            "[Software\\Maker\\Tool\\Repository\\Databases\\Item0]\n"
            "Alias=sz:prod\n"
            "AskedNotToRefreshOnConnect=sz:True\n"
            "AutoConnect=sz:False\n"
            "Cached=sz:False\n"
            "DBConnectionType=sz:dbctSSH\n"
            "DBFontCharset=sz:dfcGREEK_CHARSET\n"
            "Host=sz:db.example\n"
            "Login=sz:root\n"
            "LoginPrompt=sz:False\n"
            "MetaDir=sz:/home/u/meta\n"
            "Name=sz:shop\n"
            "Password=sz:\\xD6\\x96\\xC6\\xD7\\xC0\\xD1\n"
            "Port=sz:3307\n"
            "RefreshOnConnect=sz:True\n"
            "SSHPassword=sz:\\xD1\\xD0\\xCB\\xCB\\xC0\\xC9\n"
            "SSHPort=dword:2222\n"
            "TreeHiddenObjs=sz:t1,\"t 2\"\n"
            "UseTransactions=sz:True\n"
            "[Software\\Maker\\Tool\\Repository\\Databases\\Item0\\ToDoItems]\n"
            "[Software\\Maker\\Tool\\Repository\\Databases\\Item0\\ToDoItems\\Item0]\n"
            "Action=sz:add key\n"
            "Category=sz:index\n"
            "ObjectName=sz:orders\n"
            "Priority=dword:2\n"
            "UserName=sz:ann\n"
            "[Software\\Maker\\Tool\\Repository\\Databases\\Item1]\n"
            "Alias=sz:test\n"
            "AskedNotToRefreshOnConnect=sz:False\n"
            "AutoConnect=sz:False\n"
            "Cached=sz:False\n"
            "DBConnectionType=sz:dbctDirect\n"
            "DBFontCharset=sz:dfcDEFAULT_CHARSET\n"
            "Host=sz:\n"
            "Login=sz:\n"
            "LoginPrompt=sz:False\n"
            "MetaDir=sz:\n"
            "Name=sz:\n"
            "Password=sz:\n"
            "Port=sz:3306\n"
            "RefreshOnConnect=sz:True\n"
            "SSHPassword=sz:\n"
            "SSHPort=dword:22\n"
            "TreeHiddenObjs=sz:\n"
            "UseTransactions=sz:True\n"
            "[Software\\Maker\\Tool\\Repository\\Databases\\Item1\\ToDoItems]\n");
}

TEST_F(RepositoryTest, LoadRestoresEveryRegistrationWithoutLoggingChanges) {
  {
    // The inner block destroys the saving repository, so everything checked afterwards must have
    // come from the store.
    auto repository = MakeRepository();
    Fill(*repository);
    ASSERT_TRUE(repository->Save());
  }
  auto loaded = MakeRepository();
  loaded->AddDatabase()->SetAlias("stale");  // replaced by the load
  ASSERT_TRUE(loaded->LoadWithFlag()) << loaded->LastError();
  // Two, not three: the "stale" registration added before the load is gone instead of being kept
  // in front of the loaded ones.
  ASSERT_EQ(loaded->Databases().GetCount(), 2);
  TTestDatabase* db = loaded->Db(0);
  EXPECT_EQ(db->Alias(), "prod");
  EXPECT_EQ(db->GetHost(), "db.example");
  EXPECT_EQ(db->GetLogin(), "root");
  EXPECT_EQ(db->GetPassword(), "s3cret");
  EXPECT_EQ(db->GetName(), "shop");
  EXPECT_EQ(db->port, "3307");
  EXPECT_EQ(db->ssh_password, "tunnel");
  EXPECT_EQ(db->ssh_port, 2222);
  EXPECT_EQ(db->DBConnectionType, dbctSSH);
  EXPECT_EQ(db->DBFontCharset, dfcGREEK_CHARSET);
  EXPECT_EQ(db->MetaDir, "/home/u/meta");
  EXPECT_TRUE(db->AskedNotToRefreshOnConnect());
  ASSERT_EQ(db->ToDoItems().Count(), 1);
  EXPECT_EQ(db->ToDoItems().Items(0)->Priority, 2);
  EXPECT_EQ(db->ToDoItems().Items(0)->Action, "add key");
  EXPECT_EQ(db->TreeHiddenObjs().CommaText(), "t1,\"t 2\"");
  EXPECT_EQ(loaded->Db(1)->Alias(), "test");
  // Loading fills in properties that normally log a change when set, yet a loaded registration has
  // to look untouched, with neither a modified flag nor entries in its list.
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(loaded->Db(i)->GetModified()) << i;
    EXPECT_EQ(loaded->Db(i)->ModifyList().Count(), 0) << i;
  }
  // A plain Load is a load too.
  auto again = MakeRepository();
  ASSERT_TRUE(again->Load());
  EXPECT_FALSE(again->Db(0)->GetModified());
}

TEST_F(RepositoryTest, PasswordsArePlainWhenTheListIsNotEncrypted) {
  auto repository = MakeRepository();
  Fill(*repository);
  // The flag belongs to the list, not to a single registration, and starts out as True, as the
  // saved layout shows.
  repository->List().Encrypted = false;
  ASSERT_TRUE(repository->Save());
  TRegValue value;
  const std::string item = std::string(kRepositoryKey) + "\\Databases\\Item0";
  // Reads the raw stored value, since going through a repository would not reveal whether the text
  // had been masked.
  ASSERT_TRUE(store_->GetValue(HKEY_CURRENT_USER, item, "Password", value));
  EXPECT_EQ(value.data, "s3cret");
  ASSERT_TRUE(store_->GetValue(HKEY_CURRENT_USER, std::string(kRepositoryKey) + "\\Databases",
                               "Encrypted", value));
  EXPECT_EQ(value.data, "False");

  auto loaded = MakeRepository();
  ASSERT_TRUE(loaded->Load());
  // A fresh list starts with Encrypted set, so False here proves that the flag itself was loaded.
  // It has to be known for the passwords to be read back correctly.
  EXPECT_FALSE(loaded->List().Encrypted);
  EXPECT_EQ(loaded->Db(0)->GetPassword(), "s3cret");
}

TEST_F(RepositoryTest, APasswordHoldingTheMaskByteSurvives) {
  // Starting from a std::string makes each + a concatenation. The password is five bytes long: a,
  // the mask, b, and the two bytes of the UTF-8 character.
  const std::string password = std::string("a") + static_cast<char>(kRepositoryPasswordMask) +
                               "b\xC2\xA5";  // the mask itself and a UTF-8 character holding it
  auto repository = MakeRepository();
  repository->AddDatabase()->SetPassword(password);
  ASSERT_TRUE(repository->Save());
  TRegValue value;
  ASSERT_TRUE(store_->GetValue(
      HKEY_CURRENT_USER, std::string(kRepositoryKey) + "\\Databases\\Item0", "Password", value));
  // The byte equal to the mask is stored as zero. The stored text therefore has a zero in its
  // middle, and code that treated it as a C string would stop after the first character.
  EXPECT_EQ(value.data[1], '\0');
  auto loaded = MakeRepository();
  ASSERT_TRUE(loaded->Load());
  EXPECT_EQ(loaded->Db(0)->GetPassword(), password);
}

TEST_F(RepositoryTest, SavingAShorterListLeavesNoOldItems) {
  auto repository = MakeRepository();
  Fill(*repository);
  ASSERT_TRUE(repository->Save());
  // Removes "prod", so "test" moves from position 1 to 0 and must now be saved as Item0.
  repository->Databases().DeleteItem(0, false);
  ASSERT_TRUE(repository->Save());
  // The second save has to remove the former Item1 key; if it stayed, the store would still
  // describe two registrations.
  EXPECT_EQ(store_->KeyNames(HKEY_CURRENT_USER, std::string(kRepositoryKey) + "\\Databases"),
            std::vector<std::string>{"Item0"});
  auto loaded = MakeRepository();
  ASSERT_TRUE(loaded->Load());
  ASSERT_EQ(loaded->Databases().GetCount(), 1);
  EXPECT_EQ(loaded->Db(0)->Alias(), "test");
}

TEST_F(RepositoryTest, WithoutTheFilterTheComponentsOwnPropertiesAreStored) {
  // Without the handlers, the repository key itself receives the values Functions, Keywords, Name
  // and Tag. In the saved layout above, made with handlers, that key holds no values.
  auto repository = MakeRepository(false);
  repository->Keywords().Add("SELECT");
  ASSERT_TRUE(repository->Save());
  const auto names = store_->ValueNames(HKEY_CURRENT_USER, kRepositoryKey);
  EXPECT_EQ(names, (std::vector<std::string>{"Functions", "Keywords", "Name", "Tag"}));
}

TEST_F(RepositoryTest, RegistrationsAddedByTheRepositoryLogNoCreation) {
  auto repository = MakeRepository();
  // AddDatabase leaves the new registration unmodified, and Adding is false again once it returns.
  // Calling Add on the list directly does log mkCreated, so the two ways of adding are not
  // interchangeable.
  EXPECT_FALSE(repository->AddDatabase()->GetModified());
  EXPECT_FALSE(repository->Adding());
  TMetaDatabase* direct = repository->Databases().Add();
  EXPECT_TRUE(direct->ModifyList().HasKind(mkCreated));
  EXPECT_EQ(direct->GetRepository(), repository.get());
}

TEST_F(RepositoryTest, CollectionRefreshesAreReported) {
  auto repository = MakeRepository();
  std::vector<std::string> events;
  repository->OnCollectionRefreshed = [&](TRefreshableMetaCollection* list, bool first,
                                          bool names_only) {
    // Turns each report into words that can be compared in order. Only a TMetaTables list is told
    // apart; the column list refreshed below shows up as "other".
    events.push_back(std::string(dynamic_cast<TMetaTables*>(list) ? "tables" : "other") +
                     (first ? " first" : " again") + (names_only ? " names" : " details"));
  };
  TMetaDatabase* db = repository->AddDatabase();
  db->Tables().RefreshFull();
  db->Tables().Refresh();
  db->Tables().AddItem()->SetName("t");
  db->Tables().GetItem(0)->ClearChanges(false);
  db->Tables().GetItem(0)->Fields().Refresh();
  // "First" is counted per collection: the column list reports its first refresh although the
  // table list has already reported twice.
  EXPECT_EQ(events, (std::vector<std::string>{"tables first names", "tables again details",
                                              "other first details"}));
}

// ---------------------------------------------------------------------------------------------
// Registrations

TEST(MetaDatabases, AliasesAreUniqueWithinAList) {
  TMetaDatabases list(MetaItemFactory<TMetaDatabase>(), nullptr);
  TMetaDatabase* a = list.Add();
  a->SetAlias("prod");
  TMetaDatabase* b = list.Add();
  b->SetAlias("test");
  try {
    // The clash is found before anything is assigned, so b keeps the alias "test" after the
    // exception.
    b->SetAlias("prod");
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Database with alias 'prod' already exists");
  }
  EXPECT_EQ(b->Alias(), "test");
  b->SetAlias("test");  // unchanged: no check
  EXPECT_EQ(list.IndexOfAlias("test"), 1);
  // Alias lookup is case-sensitive and gives -1 when there is no match, where FindByAlias gives
  // nullptr.
  EXPECT_EQ(list.IndexOfAlias("PROD"), -1);
  EXPECT_EQ(list.FindByAlias("prod"), a);
  EXPECT_EQ(list.FindByAlias("nope"), nullptr);

  // The hook can replace a message text by its identifier. This one asks for a second argument,
  // %d, that the alias error does not supply; the duplicate must still be refused with an
  // Exception, whatever its wording.
  SetResourceTextHook([](const std::string& ident, const std::string&, std::string& text) {
    if (ident == "SDatabaseAliasExists") text = "Alias %s vergeben %d";  // a broken translation
  });
  EXPECT_THROW(b->SetAlias("prod"), Exception);
  SetResourceTextHook([](const std::string& ident, const std::string&, std::string& text) {
    if (ident == "SDatabaseAliasExists") text = "Alias '%s' ist vergeben";
  });
  try {
    b->SetAlias("prod");
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Alias 'prod' ist vergeben");
  }
  // The hook outlives this test, so leaving it installed would change the message for tests that
  // run later in the same process.
  SetResourceTextHook(nullptr);

  // A database outside a list has no siblings to compare with, so "prod" is accepted although the
  // list above already uses it.
  TMetaDatabase alone;
  alone.SetAlias("prod");
  EXPECT_EQ(alone.Alias(), "prod");
}

TEST(MetaDatabases, GetHostListListsEachHostOnceInOrder) {
  TMetaDatabases list(MetaItemFactory<TMetaDatabase>(), nullptr);
  for (const char* host : {"a", "b", "a"}) list.Add()->SetHost(host);
  TStringList hosts;
  hosts.Add("old");
  // The target is emptied before it is filled, so "old" disappears, and the second "a" is dropped:
  // a, b, a gives a,b.
  list.GetHostList(&hosts);
  EXPECT_EQ(hosts.CommaText(), "a,b");
  list.GetHostList(nullptr);
  EXPECT_EQ(list.GetCount(), 3);
  // Three items have the indices 0 to 2, so 3 is the first one out of range.
  EXPECT_THROW(list.GetItems(3), EListError);
}

TEST(DatabaseFontCharset, NamesAndLookup) {
  // Lookup ignores case and expects the name without the dfc prefix. Empty or unknown text falls
  // back to the default charset, which is why "dfcGREEK_CHARSET" does not yield Greek.
  const std::pair<std::string, TDatabaseFontCharset> cases[] = {
      {"greek_charset", dfcGREEK_CHARSET},
      {"GREEK_CHARSET", dfcGREEK_CHARSET},
      {"", dfcDEFAULT_CHARSET},
      {"dfcGREEK_CHARSET", dfcDEFAULT_CHARSET},
      {"OEM_CHARSET", dfcOEM_CHARSET},
      {"ansi_charset", dfcANSI_CHARSET},
      {"EastEurope_Charset", dfcEASTEUROPE_CHARSET},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(NameToCharset(text), value) << text;
  TStringList names;
  names.Add("old");
  GetCharsetNames(names);
  ASSERT_EQ(names.Count(), 19);
  EXPECT_EQ(names[0], "DEFAULT_CHARSET");
  EXPECT_EQ(names[8], "CHINESEBIG5_CHARSET");
  EXPECT_EQ(names[18], "OEM_CHARSET");
  // A name's position equals its enum value, so a list index can be cast straight to the charset.
  // Reordering either side alone would break this.
  for (int i = 0; i < 19; ++i)
    EXPECT_EQ(NameToCharset(names[i]), static_cast<TDatabaseFontCharset>(i));
  // 19 is one past the last value; it gives an empty name instead of an error.
  EXPECT_EQ(CharsetToName(static_cast<TDatabaseFontCharset>(19)), "");
}

TEST(MetaDatabase, ConnectRunsTheStepsAndClearsItsFlagInEveryCase) {
  TMetaDatabase db;
  std::vector<std::string> steps;
  db.OnBeforeConnect = [&](TObject* sender) {
    EXPECT_EQ(sender, &db);
    // Records whether the flag is already up while the handler runs: Connecting must be true
    // inside the event and false once Connect has returned.
    steps.push_back(db.Connecting() ? "before (connecting)" : "before");
  };
  db.OnAfterConnect = [&](TObject*) { steps.push_back("after"); };
  db.OnBeforeDisconnect = [&](TObject*) {
    steps.push_back(db.Disconnecting() ? "disconnect (disconnecting)" : "disconnect");
  };
  EXPECT_TRUE(db.Connect());
  EXPECT_FALSE(db.Connecting());
  EXPECT_TRUE(db.ConnectPending());
  EXPECT_TRUE(db.Disconnect());
  EXPECT_FALSE(db.Disconnecting());
  EXPECT_EQ(steps, (std::vector<std::string>{"before (connecting)", "after",
                                             "disconnect (disconnecting)"}));

  // The successful connect left ConnectPending true. Clearing it by hand lets the last check prove
  // that a failed connect does not set it.
  db.SetConnectPending(false);
  // An exception from the handler reaches the caller of Connect, but Connecting must still be
  // cleared on the way out, or the database would go on claiming to be connecting.
  db.OnBeforeConnect = [](TObject*) { throw Exception("refused"); };
  EXPECT_THROW(db.Connect(), Exception);
  EXPECT_FALSE(db.Connecting());
  EXPECT_FALSE(db.ConnectPending());
}

TEST(MetaDatabase, LoginPromptAsksTheInstalledDialog) {
  TMetaDatabase db;
  db.SetName("shop");
  db.ClearChanges(false);
  db.SetLoginPrompt(true);
  EXPECT_TRUE(db.Connect());  // no dialog in this program
  std::string asked_for;
  bool confirm = true;
  // The dialog gets login and password by reference and may edit both; its result tells whether
  // the user confirmed. Here it answers "ann" and "pw" each time, so only confirm decides what
  // happens.
  SetLoginDialogHook([&](const std::string& name, std::string& login, std::string& password) {
    asked_for = name + " as " + login;
    login = "ann";
    password = "pw";
    return confirm;
  });
  db.SetLogin("root");
  EXPECT_TRUE(db.Connect());
  EXPECT_EQ(asked_for, "shop as root");
  EXPECT_EQ(db.GetLogin(), "ann");
  EXPECT_EQ(db.GetPassword(), "pw");
  // Cancelling makes Connect return false. The hook has still written "ann" into its arguments,
  // but the database keeps "bob", so the edits are taken over only after a confirmation.
  confirm = false;
  db.SetLogin("bob");
  EXPECT_FALSE(db.Connect());
  EXPECT_EQ(db.GetLogin(), "bob");
  db.SetLoginPrompt(false);
  // Emptied first, so that a still empty text proves the dialog was not asked once the prompt is
  // off.
  asked_for.clear();
  EXPECT_TRUE(db.Connect());
  EXPECT_EQ(asked_for, "");
  // The hook holds references to locals of this test and must be removed before they go out of
  // scope.
  SetLoginDialogHook(nullptr);
}

TEST(MetaDatabase, AbstractOperationsRaise) {
  TMetaDatabase db;
  EXPECT_THROW(db.ExecSQL("SELECT 1"), EAbstractError);
  EXPECT_THROW(db.GetQuoteFormat(), EAbstractError);
  EXPECT_THROW(db.GetPort(), EAbstractError);
  TMetaTable table;
  EXPECT_THROW(table.CopyDataFrom(nullptr), EAbstractError);
  void* found = nullptr;
  EXPECT_EQ(db.QueryInterface(typeid(IInterface), &found), S_OK);
  // Both calls return -1, so no reference count is kept: the database lives on the stack, and
  // Release does not end it.
  EXPECT_EQ(db.AddRef(), -1);
  EXPECT_EQ(db.Release(), -1);
}

// A database on its own (as the comparison engine makes them) with two tables.
class DatabaseTables : public ::testing::Test {
 protected:
  void SetUp() override {
    db_.ClearChanges(false);
    for (const char* name : {"orders", "items"}) {
      TMetaTable* table = db_.Tables().AddItem();
      table->SetName(name);
      for (const char* column : {"id", "name"}) table->Fields().AddItem()->SetName(column);
    }
    // Adding and naming tables and columns logs changes. Clearing them gives each test an
    // unmodified database, which the tests on refreshing and on the modified state start from.
    db_.ClearChanges(false);
  }
  TTestDatabase db_;
};

TEST_F(DatabaseTables, LookupsByTableAndColumn) {
  TMetaTable* orders = db_.FindTable("orders", false);
  ASSERT_NE(orders, nullptr);
  EXPECT_EQ(orders->GetFieldList(), "id, name");
  EXPECT_EQ(orders->FieldByName("name"), orders->Fields().GetItem(1));
  EXPECT_EQ(orders->FieldByName("missing"), nullptr);
  EXPECT_EQ(db_.FindTableItem("items", "id", false),
            db_.FindTable("items", false)->Fields().GetItem(0));
  EXPECT_EQ(db_.FindTableFields("orders", false), &orders->Fields());
  // The item type selects the collection. Indices belong to a table, while TMetaUDF matches none
  // of its collections and gives nullptr.
  EXPECT_EQ(db_.FindTableCollection(typeid(TMetaIndex), "orders", false), &orders->Indices());
  EXPECT_EQ(db_.FindTableCollection(typeid(TMetaUDF), "orders", false), nullptr);
  // The column finds the quote format through its owning database, so this needs TTestDatabase;
  // the base format raises EAbstractError.
  EXPECT_EQ(orders->Fields().GetItem(0)->GetFullName(true), "`id`");
  EXPECT_EQ(orders->Fields().GetItem(0)->GetDatabase(), &db_);
  EXPECT_EQ(orders->GetDatabase(), &db_);
}

TEST_F(DatabaseTables, AMissingTableIsNotFoundAndNothingIsRead) {
  // The last argument allows a refresh, but a name that is not in the list must not set one off.
  // The loop confirms that the existing tables and their columns were left unread.
  EXPECT_EQ(db_.FindTableItem("missing", "id", true), nullptr);
  EXPECT_EQ(db_.FindTableFields("missing", true), nullptr);
  EXPECT_EQ(db_.FindTable("missing", true), nullptr);
  for (int i = 0; i < db_.Tables().Count(); ++i) {
    EXPECT_FALSE(db_.Tables().GetItem(i)->IsRefreshed());
    EXPECT_FALSE(db_.Tables().GetItem(i)->Fields().IsRefreshValid());
  }
  EXPECT_FALSE(db_.Tables().IsListRefreshed());
}

TEST_F(DatabaseTables, FindTableRefreshesAnExpiredTable) {
  // Passing true refreshes this table and its columns, while "items" stays unread; a lookup with
  // false returns the table as it is.
  TMetaTable* table = db_.FindTable("orders", true);
  ASSERT_NE(table, nullptr);
  EXPECT_TRUE(table->IsRefreshed());
  EXPECT_TRUE(table->Fields().IsRefreshValid());
  EXPECT_FALSE(db_.FindTable("items", false)->IsRefreshed());
}

TEST_F(DatabaseTables, DoRefreshReadsTheTablesOnlyWhenModified) {
  // The database is unmodified after SetUp, so this call leaves the table list unread. Adding a
  // table makes the database modified, and the next Refresh does read it.
  db_.Refresh();
  EXPECT_FALSE(db_.Tables().IsRefreshValid());
  db_.Tables().AddItem()->SetName("new");
  EXPECT_TRUE(db_.GetModified());
  db_.Refresh();
  EXPECT_TRUE(db_.Tables().IsRefreshValid());
}

TEST_F(DatabaseTables, ColumnChangesMakeTheTableModifiedUntilCleared) {
  TMetaTable* orders = db_.FindTable("orders", false);
  TMetaField* id = orders->Fields().GetItem(0);
  id->SetSize(11);
  // Setting the same size again logs nothing, hence a single entry. That one change marks the
  // column's table and the database as modified too.
  id->SetSize(11);
  EXPECT_EQ(id->ModifyList().Count(), 1);
  EXPECT_TRUE(orders->GetModified());
  EXPECT_TRUE(db_.GetModified());
  db_.ClearChanges(true);  // the tables are cleared whatever Keep says
  EXPECT_FALSE(orders->GetModified());
  orders->Indices().AddItem()->SetName("pk");
  // Drops what adding and naming the index logged, so that SetUnique alone accounts for the table
  // being modified.
  orders->Indices().GetItem(0)->ClearChanges(false);
  orders->Indices().GetItem(0)->SetUnique(true);
  EXPECT_TRUE(orders->GetModified());
  orders->ClearChanges(false);
  EXPECT_FALSE(orders->GetModified());
}

TEST_F(DatabaseTables, DisconnectEmptiesTheTablesAndTheirRefreshState) {
  // Makes the refresh state valid first; otherwise the checks after Disconnect would pass without
  // anything having been reset.
  db_.Tables().Refresh();
  db_.SetName("shop");
  db_.SetLogin("changed");
  ASSERT_TRUE(db_.GetModified());
  ASSERT_TRUE(db_.Tables().IsRefreshValid());
  EXPECT_TRUE(db_.Disconnect());
  EXPECT_EQ(db_.Tables().Count(), 0);
  EXPECT_FALSE(db_.Tables().IsListRefreshed());
  EXPECT_FALSE(db_.GetModified());
}

TEST_F(DatabaseTables, AssignCopiesTablesAndConnection) {
  db_.SetAlias("prod");
  db_.SetHost("h");
  db_.SetLogin("u");
  db_.SetPassword("p");
  db_.SetUseTransactions(false);
  db_.ToDoItems().Add()->ObjectName = "orders";
  TTestDatabase copy;
  // Assign carries over tables with their columns, the connection settings including the password,
  // and the to-do items.
  copy.Assign(db_);
  EXPECT_EQ(copy.Tables().Count(), 2);
  EXPECT_EQ(copy.FindTable("items", false)->GetFieldList(), "id, name");
  EXPECT_EQ(copy.Alias(), "prod");
  EXPECT_EQ(copy.GetPassword(), "p");
  EXPECT_FALSE(copy.UseTransactions());
  ASSERT_EQ(copy.ToDoItems().Count(), 1);
  EXPECT_EQ(copy.ToDoItems().Items(0)->ObjectName, "orders");

  // The connection copy bypasses the alias check of the target's list.
  TManagerDatabases list(MetaItemFactory<TTestDatabase>(), nullptr);
  list.Add()->SetAlias("prod");
  TMetaDatabase* other = list.Add();
  // SetAlias("prod") would raise here, because the first registration already has that alias.
  // Copying a connection can therefore leave two equal aliases in one list.
  other->AssignConnection(db_);
  EXPECT_EQ(other->Alias(), "prod");
  EXPECT_EQ(other->GetHost(), "h");
  EXPECT_EQ(other->ModifyList().Count(), 1);  // only its own "created" entry
}

TEST(MetaForeignKey, SettersLogOnlyRealChanges) {
  TMetaForeignKeys keys(MetaItemFactory<TMetaForeignKey>(), nullptr, false);
  TMetaForeignKey* key = keys.AddItem();
  key->SetName("fk");
  key->ClearChanges(false);
  TStringList columns;
  columns.SetCommaText("a,b");
  key->SetColumns(columns);
  EXPECT_EQ(key->Columns().CommaText(), "a,b");
  EXPECT_EQ(key->ModifyList().Count(), 1);
  key->ClearChanges(false);
  key->SetColumns(columns);
  // The argument is the key's own column list. A setter that emptied its list before copying would
  // lose the columns, so equal content has to be recognised first.
  key->SetColumns(key->Columns());
  // The referenced table is already empty, so this is no change either; only "parent" further down
  // is.
  key->SetReferencedTable("");
  EXPECT_FALSE(key->GetModified());
  key->SetReferencedTable("parent");
  EXPECT_TRUE(key->GetModified());
}

// ---------------------------------------------------------------------------------------------
// Hosts, users, grants

class TTestGrant : public TMetaGrant {
 public:
  // The text is simply the name, so a grant with an empty name stands for one that has no text.
  std::string GetGrantText() const override { return Name(); }
};

// A host with a simulated connection: it notes each connect as "host/login", which shows the
// settings in force at that moment.
class TTestHost : public THost {
 public:
  // Users are created through this factory, with the host as owner. On a plain THost, asking for
  // the users raises EAbstractError.
  std::unique_ptr<TMetaUsers> CreateUsers() override {
    return std::make_unique<TMetaUsers>(this, [] { return std::make_unique<TMetaUser>(); });
  }
  bool GetConnected() const override { return connected; }
  bool Connect() override {
    connects.push_back(GetHost() + "/" + GetLogin());
    connected = true;
    return true;
  }
  void Disconnect() override {
    connected = false;
    // The base call empties the user list; without it, users read under the old login would still
    // be there after reconnecting.
    THost::Disconnect();
  }
  bool connected = false;
  std::vector<std::string> connects;
};

TEST(MetaGrants, GrantsTextSeparatesNonEmptyTexts) {
  TMetaUser user;
  TMetaGrants grants(&user, [] { return std::make_unique<TTestGrant>(); });
  for (const char* name : {"a", "", "b"}) static_cast<TMetaGrant*>(grants.Add())->SetName(name);
  // The line break goes only between texts that exist, so the empty grant leaves no blank line.
  EXPECT_EQ(grants.GetGrantsText(), "a\r\nb");
  EXPECT_TRUE(grants.GetItem(0)->Modified());
  // While the owning user is loading, naming a grant does not mark it modified. The new grant has
  // index 3 because the empty one still counts as an item.
  user.SetStateBits(TMetaUser::kLoading);
  static_cast<TMetaGrant*>(grants.Add())->SetName("c");
  EXPECT_FALSE(grants.GetItem(3)->Modified());
  EXPECT_EQ(grants.GetGrantsText(), "a\r\nb\r\nc");
}

TEST(THostTest, SetupHostReconnectsWithTheDatabaseSettings) {
  TMetaDatabase db;
  db.SetHost("srv");
  db.SetLogin("ann");
  db.SetUseTransactions(false);
  TTestHost host;
  // Set directly, without Connect, so the list of connects holds only what SetupHost causes.
  host.connected = true;
  host.Users().Add();
  db.SetupHost(&host);
  EXPECT_EQ(host.connects, std::vector<std::string>{"srv/ann"});
  EXPECT_FALSE(host.UseTransactions());
  EXPECT_EQ(host.Users().Count(), 0);  // emptied by the disconnect
  db.SetupHost(nullptr);

  TTestHost idle;
  // A host that was not connected just takes the settings; SetupHost reconnects but never opens a
  // first connection here.
  db.SetupHost(&idle);
  EXPECT_TRUE(idle.connects.empty());
  EXPECT_EQ(idle.GetHost(), "srv");
}

TEST(THostTest, LoginPromptAsksTheHostHookFirst) {
  THost host;
  host.SetHost("srv");
  EXPECT_TRUE(host.Connect());
  host.SetLoginPrompt(true);
  EXPECT_TRUE(host.Connect());  // nothing installed: nothing to ask
  // This hook can veto the connect: it accepts only the host "other", so "srv" is refused.
  SetHostLoginHook([](THost& h) { return h.GetHost() == "other"; });
  EXPECT_FALSE(host.Connect());
  SetHostLoginHook(nullptr);
  // With the host hook removed, the general login dialog is asked. It is given the host name as
  // its title text, and the login it enters is kept by the host.
  SetLoginDialogHook([](const std::string& name, std::string& login, std::string&) {
    login = "from dialog for " + name;
    return true;
  });
  EXPECT_TRUE(host.Connect());
  EXPECT_EQ(host.GetLogin(), "from dialog for srv");
  SetLoginDialogHook(nullptr);
  host.Disconnect();  // users never made: nothing to empty
  EXPECT_THROW(host.Users(), EAbstractError);
}

}  // namespace
}  // namespace dv
