// Connection settings: what each class's capability mask lets through, defaults, copying, the
// registry and template forms with their password scramblings, the recently-used lists,
// validity, and the assignment into a MySQL database object and back.
#include "compare/options/connection_prefs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <functional>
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

namespace dv {
namespace {

using test::DumpRegistry;
using test::TempDir;

// Absolute form of the key for TRegistry: the leading backslash makes it start at the root,
// whatever key the caller has open. kKeyPath names the same key without it, for calls made
// straight on the RegStore and for the dumps, so the two must be changed together.
constexpr char kKey[] = "\\Software\\Test\\Preferences\\SourceDB\\Connect";
constexpr char kKeyPath[] = "Software\\Test\\Preferences\\SourceDB\\Connect";

// Every setting there is.
class TAllPrefs : public TConnectionPrefs {
 public:
  // Runs in this constructor because virtual calls made while the base is being constructed don't
  // reach the overrides below; defaults read through them there would be the base's.
  TAllPrefs() { InitDefaults(); }
  // The low fifteen bits. 0x8000, which TdvMyConPrefs has in its 0x9DBF, is off here, and the keys
  // this class is expected to write to a template include ConnTimeout but neither ReadTimeout nor
  // WriteTimeout.
  TConnCapabilities GetCapabilities() const override { return 0x7FFF; }
  // Host, login, port, character set and connection timeout differ both from the MySQL defaults
  // and from what Fill sets, so a test can tell a default taken from this class from a value that
  // was kept or stored. The client cursor is true in Fill as well and can't show that difference.
  std::string GetDefaultHost() const override { return "here"; }
  std::string GetDefaultLogin() const override { return "me"; }
  std::string GetDefaultPort() const override { return "1"; }
  std::string GetDefaultCharSet() const override { return "latin1"; }
  std::int32_t GetDefaultConnTimeout() const override { return 30; }
  bool GetDefaultClientCursor() const override { return true; }
};

// Copies the list in its own order into plain strings, so one EXPECT_EQ checks count, order and
// spelling. The comparison is case-sensitive even where the list itself treats "a" and "A" as the
// same item.
std::vector<std::string> Items(const TStringList& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list[i]);
  return out;
}

// Empties the list first, so a second call on the same object replaces its items rather than
// adding to them; the shorter-list check in ListsKeepTheirOrderAndCaps depends on that.
void FillList(TStringList& list, std::vector<std::string> items) {
  list.Clear();
  for (const auto& s : items) list.Add(s);
}

// Gives the settings values that mostly differ from the defaults, so one lost on the way shows up
// as a default. The three timeouts, 42, 77 and 88, differ from each other too, so a mix-up between
// them is seen. NTAuth stays false, as in the defaults; tests that follow it set it to true
// afterwards.
void Fill(TConnectionPrefs& p) {
  p.Host = "db.example";
  p.Port = "3307";
  p.Remote = true;
  p.DBName = "shop";
  p.Login = "ann";
  // The equals sign, semicolon, space and non-ASCII character would expose a store that splits,
  // trims or converts the text. Several tests search the stored form for "p@ss", so the password
  // must go on containing that run of letters.
  p.Password = "p@ss=w;rd \xC3\xA5";  // U+00E5: its second byte equals the mask byte
  p.NTAuth = false;
  p.CharSet = "utf8mb4";
  p.FontCharset = "RUSSIAN_CHARSET";
  p.ConnTimeout = 42;
  p.ReadTimeout = 77;
  p.WriteTimeout = 88;
  p.ClientCursor = true;
  p.StorePassword = true;
  FillList(p.Hosts, {"h1", "h2"});
  FillList(p.Ports, {"3306", "3307"});
  FillList(p.DBList, {"shop", "stock"});
  FillList(p.Protocols, {"tcp"});
}

// ---- Classes, defaults -------------------------------------------------------------------------

TEST(ConnectionPrefsTest, ClassesHaveTheirMasksAndDefaults) {
  TConnectionPrefs base;
  // An empty mask means no setting applies: the base class stores nothing but an empty password
  // value in the registry and adds nothing to the recently used lists.
  EXPECT_EQ(base.GetCapabilities(), 0);
  EXPECT_EQ(base.Host, "");
  EXPECT_EQ(base.Port, "");
  EXPECT_EQ(base.Login, "");
  // Port and login are both empty, and either one alone is enough to make the settings invalid.
  EXPECT_FALSE(base.IsValid());
  EXPECT_EQ(base.GetServerName(), "");
  EXPECT_EQ(base.GetDBNameKey(), "DBName");

  TMyConnectionPrefs my;
  // The two masks differ by 0x9008. The storage tests below show the effect: TdvMyConPrefs reads
  // and writes the database name and the timeouts, while TMyConnectionPrefs leaves its own values
  // of DBName and ConnTimeout untouched.
  EXPECT_EQ(my.GetCapabilities(), 0x0DB7);
  TdvMyConPrefs dv;
  EXPECT_EQ(dv.GetCapabilities(), 0x9DBF);
  // Both objects are checked through the base type because they share the MySQL defaults. The
  // casts give the braced list a single element type, without which the loop wouldn't compile.
  for (const TConnectionPrefs* p :
       {static_cast<const TConnectionPrefs*>(&my), static_cast<const TConnectionPrefs*>(&dv)}) {
    EXPECT_EQ(p->Host, "localhost");
    EXPECT_EQ(p->Port, "3306");
    EXPECT_EQ(p->Login, "root");
    EXPECT_EQ(p->Password, "");
    EXPECT_EQ(p->DBName, "");
    EXPECT_FALSE(p->Remote);
    EXPECT_FALSE(p->NTAuth);
    EXPECT_FALSE(p->StorePassword);
    EXPECT_EQ(p->Ports.MaxCount(), 5);
    EXPECT_EQ(p->Protocols.MaxCount(), 5);
    EXPECT_EQ(p->DBList.MaxCount(), 20);
    EXPECT_EQ(p->Hosts.MaxCount(), 10);
    EXPECT_EQ(p->Hosts.Count(), 0);
  }
  // The MySQL class has no timeouts; this product's starts with the defaults.
  EXPECT_EQ(my.ConnTimeout, 0);
  EXPECT_EQ(my.ReadTimeout, 0);
  EXPECT_EQ(my.WriteTimeout, 0);
  EXPECT_EQ(dv.ConnTimeout, 15);
  EXPECT_EQ(dv.ReadTimeout, 600);
  EXPECT_EQ(dv.WriteTimeout, 600);
  dv.Host = "db.example";
  EXPECT_EQ(dv.GetServerName(), "db.example");
}

// ConnPrefsClass() returns something callable, and the second pair of parentheses makes the
// object. The cast is checked with ASSERT so that a wrong class or a null pointer ends the test
// before prefs is used.
TEST(ConnectionPrefsTest, FactoryMakesThisProductsClass) {
  std::unique_ptr<TConnectionPrefs> prefs = ClassFactory().ConnPrefsClass()();
  ASSERT_NE(dynamic_cast<TdvMyConPrefs*>(prefs.get()), nullptr);
  EXPECT_EQ(prefs->ClassName(), "TdvMyConPrefs");
  EXPECT_EQ(prefs->Host, "localhost");
}

// ---- Assign -----------------------------------------------------------------------------------

TEST(ConnectionPrefsTest, AssignCopiesAllButProtocols) {
  TAllPrefs source;
  Fill(source);
  // Fill leaves this false, which is also the target's default, so without the change a missing
  // copy of NTAuth would go unnoticed.
  source.NTAuth = true;
  TdvMyConPrefs target;
  FillList(target.Protocols, {"pipe"});
  // Assign isn't filtered by the target's mask: NTAuth, ClientCursor and DBList arrive too,
  // although TdvMyConPrefs writes none of them to the registry. Protocols is the exception, which
  // is why the target starts with "pipe" and the source with "tcp".
  target.Assign(source);

  EXPECT_EQ(target.Host, "db.example");
  EXPECT_EQ(target.Port, "3307");
  EXPECT_TRUE(target.Remote);
  EXPECT_EQ(target.DBName, "shop");
  EXPECT_EQ(target.Login, "ann");
  EXPECT_EQ(target.Password, source.Password);
  EXPECT_TRUE(target.NTAuth);
  EXPECT_EQ(target.CharSet, "utf8mb4");
  EXPECT_EQ(target.FontCharset, "RUSSIAN_CHARSET");
  EXPECT_EQ(target.ConnTimeout, 42);
  EXPECT_TRUE(target.ClientCursor);
  EXPECT_TRUE(target.StorePassword);
  EXPECT_EQ(Items(target.Hosts), (std::vector<std::string>{"h1", "h2"}));
  EXPECT_EQ(Items(target.Ports), (std::vector<std::string>{"3306", "3307"}));
  EXPECT_EQ(Items(target.DBList), (std::vector<std::string>{"shop", "stock"}));
  EXPECT_EQ(Items(target.Protocols), (std::vector<std::string>{"pipe"}));
  // The lists keep their own caps.
  EXPECT_EQ(target.Hosts.MaxCount(), 10);
}

// A source that isn't connection settings raises EConvertError naming both classes, and the target
// keeps what it had. FAIL() returns from the test, so a missing exception is reported once and the
// last check is skipped.
TEST(ConnectionPrefsTest, AssignRefusesOtherSources) {
  TdvMyConPrefs target;
  TStringList list;
  try {
    target.Assign(list);
    FAIL() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Cannot assign a TStringList to a TdvMyConPrefs");
  }
  EXPECT_EQ(target.Host, "localhost");
}

// ---- Recently used lists, validity -----------------------------------------------------------

TEST(ConnectionPrefsTest, AddToMruFollowsTheListBits) {
  TdvMyConPrefs dv;  // Hosts and Ports, no DBList
  dv.Host = "a";
  dv.Port = "1";
  dv.DBName = "x";
  dv.AddToMRU();
  dv.AddToMRU();  // no duplicates
  dv.Host = "A";  // the same host in other letters
  dv.AddToMRU();
  // The first spelling stays: adding "A" after "a" neither appends an item nor rewrites the
  // existing one.
  EXPECT_EQ(Items(dv.Hosts), std::vector<std::string>{"a"});
  EXPECT_EQ(Items(dv.Ports), std::vector<std::string>{"1"});
  EXPECT_EQ(dv.DBList.Count(), 0);

  // This class has the DBList bit, so the same database name that TdvMyConPrefs ignored above is
  // now remembered.
  TAllPrefs all;
  all.DBName = "x";
  all.AddToMRU();
  EXPECT_EQ(Items(all.DBList), std::vector<std::string>{"x"});

  TConnectionPrefs none;
  none.Host = "a";
  none.AddToMRU();
  EXPECT_EQ(none.Hosts.Count(), 0);
}

// Items are kept oldest first and new ones go to the end. With the cap of 10, h0 to h9 fill Hosts;
// "new" then pushes out h0, which leaves h1 at index 0 and "new" at index 9.
TEST(ConnectionPrefsTest, FullListsDropTheOldest) {
  TdvMyConPrefs dv;
  for (int i = 0; i < 10; ++i) {
    dv.Host = "h" + std::to_string(i);
    dv.AddToMRU();
  }
  dv.Host = "new";
  dv.AddToMRU();
  ASSERT_EQ(dv.Hosts.Count(), 10);
  EXPECT_EQ(dv.Hosts[0], "h1");
  EXPECT_EQ(dv.Hosts[9], "new");
  // The host loop above has already put the default port 3306 into Ports. Adding 3300 to 3303
  // fills the five places, 3304 then pushes out 3306, and 3305 pushes out 3300, so 3301 to 3305
  // remain.
  for (int i = 0; i < 6; ++i) {
    dv.Port = std::to_string(3300 + i);
    dv.AddToMRU();
  }
  EXPECT_EQ(Items(dv.Ports), (std::vector<std::string>{"3301", "3302", "3303", "3304", "3305"}));
}

// Port and login are required in each case, the host just for a remote connection: a local one
// with an empty host is valid. Each invalid row but the last lacks a single value, so a failure
// points at one rule.
TEST(ConnectionPrefsTest, IsValidCases) {
  struct Case {
    const char* name;
    bool remote;
    const char* host;
    const char* port;
    const char* login;
    bool valid;
  };
  const Case cases[] = {
      {"local with host", false, "localhost", "3306", "root", true},
      {"local, empty host", false, "", "3306", "root", true},
      {"remote with host", true, "db.example", "3306", "root", true},
      {"remote, empty host", true, "", "3306", "root", false},
      {"empty port", false, "localhost", "", "root", false},
      {"empty login", false, "localhost", "3306", "", false},
      {"remote, nothing", true, "", "", "", false},
  };
  for (const Case& c : cases) {
    TdvMyConPrefs p;
    p.Remote = c.remote;
    p.Host = c.host;
    p.Port = c.port;
    p.Login = c.login;
    EXPECT_EQ(p.IsValid(), c.valid) << c.name;
  }
}

// ---- Registry ---------------------------------------------------------------------------------

class ConnectionPrefsRegistryTest : public ::testing::Test {
 protected:
  // Text of all keys and values below the test key. Comparing it whole also catches a value that
  // should not have been written.
  std::string Dump() { return DumpRegistry(*store_, kKeyPath); }
  // Reads from the store directly, not through TRegistry, so what was saved is checked
  // independently of the loading code. The result of GetValue is dropped: a missing value isn't
  // reported here, and callers have to check the type or the data.
  TRegValue Value(const std::string& subkey, const std::string& name) {
    TRegValue v;
    store_->GetValue(HKEY_CURRENT_USER, std::string(kKeyPath) + "\\" + subkey, name, v);
    return v;
  }
  // Creates the key before setting the value, so a test can lay out registry content by hand
  // without saving settings first. PutDword does the same for integers.
  void PutString(const std::string& subkey, const std::string& name, const std::string& data) {
    const std::string path = std::string(kKeyPath) + "\\" + subkey;
    store_->CreateKey(HKEY_CURRENT_USER, path);
    store_->SetValue(HKEY_CURRENT_USER, path, name, TRegValue{TRegDataType::rdString, data});
  }
  void PutDword(const std::string& subkey, const std::string& name, std::uint32_t n) {
    const std::string path = std::string(kKeyPath) + "\\" + subkey;
    store_->CreateKey(HKEY_CURRENT_USER, path);
    std::string data;
    // The store takes an integer as four raw bytes, lowest first: 5 becomes 05 00 00 00.
    for (int i = 0; i < 4; ++i) data += static_cast<char>((n >> (8 * i)) & 0xff);
    store_->SetValue(HKEY_CURRENT_USER, path, name, TRegValue{TRegDataType::rdInteger, data});
  }

  // Declaration order matters: the store's file path comes from dir_, and reg_ is built on store_.
  // Members are destroyed in reverse, so the directory outlives the store that keeps its file
  // there.
  TempDir dir_;
  std::shared_ptr<RegStore> store_ = std::make_shared<RegStore>(dir_.File("registry"));
  TRegistry reg_{store_};
};

// The exact registry form for this class: lists in subkeys of their own with items numbered from
// 0, single settings under Last. Fill also sets DBList and ClientCursor, but the mask excludes
// them, so their appearance in the dump would fail the test. Changing a name or type here means
// that settings already saved would no longer be found.
TEST_F(ConnectionPrefsRegistryTest, ThisProductsLayout) {
  TdvMyConPrefs p;
  Fill(p);
  p.SaveToRegistry(reg_, kKey, true);
  const std::string scrambled = EncryptString(p.Password, kConnectionPasswordScramble);
  EXPECT_EQ(Dump(), std::string("[") + kKeyPath +
                        "]\n"
                        "[" +
                        kKeyPath +
                        "\\Hosts]\nItem_0=sz:h1\nItem_1=sz:h2\n"
                        "[" +
                        kKeyPath +
                        "\\Last]\n"
                        "CharSet=sz:utf8mb4\n"
                        "ConnTimeout=dword:42\n"
                        "DBName=sz:shop\n"
                        "FontCharset=sz:RUSSIAN_CHARSET\n"
                        "Host=sz:db.example\n"
                        "Login=sz:ann\n"
                        "Password=sz:" +
                        scrambled +
                        "\n"
                        "Port=sz:3307\n"
                        "ReadTimeout=dword:77\n"
                        "Remote=dword:1\n"
                        "WriteTimeout=dword:88\n"
                        "[" +
                        kKeyPath + "\\Ports]\nItem_0=sz:3306\nItem_1=sz:3307\n");
  EXPECT_FALSE(reg_.HasCurrentKey());  // the caller's (no) open key is kept
}

// Saves with the wide mask and loads with a narrower one from the same key. The values set in the
// reading object beforehand, "mine", 7 and "kept", differ from the stored ones, so it is visible
// that settings outside its mask are skipped rather than reset.
TEST_F(ConnectionPrefsRegistryTest, MaskDecidesWhatIsWrittenAndRead) {
  TAllPrefs all;
  Fill(all);
  all.NTAuth = true;
  all.SaveToRegistry(reg_, kKey, true);
  const std::string dump = Dump();
  for (const char* name : {"DBList]", "NTAuth=dword:1", "ConnTimeout=dword:42",
                           "ClientCursor=dword:1", "Item_1=sz:stock"})
    EXPECT_NE(dump.find(name), std::string::npos) << name;
  EXPECT_EQ(dump.find("Protocols"), std::string::npos);  // loaded only, never written

  // A class without those settings leaves them alone when reading.
  TMyConnectionPrefs my;
  my.DBName = "mine";
  my.ConnTimeout = 7;
  FillList(my.DBList, {"kept"});
  // Needed for the password check below: loading from the registry takes the stored password only
  // when the loading object has this flag, and otherwise empties it.
  my.StorePassword = true;
  my.LoadFromRegistry(reg_, kKey, true);
  EXPECT_EQ(my.Host, "db.example");
  EXPECT_EQ(my.Password, all.Password);
  EXPECT_EQ(my.DBName, "mine");
  EXPECT_EQ(my.ConnTimeout, 7);
  EXPECT_FALSE(my.NTAuth);
  EXPECT_EQ(Items(my.DBList), std::vector<std::string>{"kept"});

  // No settings at all: only the empty password value.
  TempDir other;
  // A separate store, since the key in the first one already holds everything TAllPrefs wrote and
  // would hide how little the base class writes.
  auto store = std::make_shared<RegStore>(other.File("registry"));
  TRegistry reg(store);
  TConnectionPrefs none;
  Fill(none);
  none.SaveToRegistry(reg, kKey, true);
  EXPECT_EQ(DumpRegistry(*store, kKeyPath),
            std::string("[") + kKeyPath + "]\n[" + kKeyPath + "\\Last]\nPassword=sz:\n");
}

// The last argument of saving and loading selects the scrambling: true for EncryptString, false
// for MaskPassword. All four combinations with StorePassword go through the same key, so each save
// must also replace the password left by the round before; with the flag off, that means writing
// an empty string over it.
TEST_F(ConnectionPrefsRegistryTest, RoundTripsWithEitherScramblingAndStoreChoice) {
  struct Case {
    bool crypt;
    bool store;
  };
  for (const Case c :
       {Case{true, true}, Case{false, true}, Case{true, false}, Case{false, false}}) {
    SCOPED_TRACE(::testing::Message() << "crypt " << c.crypt << " store " << c.store);
    TAllPrefs saved;
    Fill(saved);
    saved.StorePassword = c.store;
    saved.SaveToRegistry(reg_, kKey, c.crypt);

    const TRegValue stored = Value("Last", "Password");
    ASSERT_EQ(stored.type, TRegDataType::rdString);
    if (!c.store) {
      EXPECT_EQ(stored.data, "");
    } else {
      EXPECT_EQ(stored.data, c.crypt ? EncryptString(saved.Password, kConnectionPasswordScramble)
                                     : MaskPassword(saved.Password));
      EXPECT_EQ(stored.data.find("p@ss"), std::string::npos);  // never in the clear
    }

    TAllPrefs loaded;
    // A password already in the object must not survive when the store holds an empty one.
    // Starting from "stale" shows that loading overwrites it in the two rounds that store nothing.
    loaded.Password = "stale";
    loaded.StorePassword = true;
    loaded.LoadFromRegistry(reg_, kKey, c.crypt);
    EXPECT_EQ(loaded.Password, c.store ? saved.Password : "");
    EXPECT_EQ(loaded.Host, saved.Host);
    EXPECT_EQ(loaded.Port, saved.Port);
    EXPECT_EQ(loaded.Remote, saved.Remote);
    EXPECT_EQ(loaded.DBName, saved.DBName);
    EXPECT_EQ(loaded.Login, saved.Login);
    EXPECT_EQ(loaded.NTAuth, saved.NTAuth);
    EXPECT_EQ(loaded.CharSet, saved.CharSet);
    EXPECT_EQ(loaded.FontCharset, saved.FontCharset);
    EXPECT_EQ(loaded.ConnTimeout, saved.ConnTimeout);
    EXPECT_EQ(loaded.ClientCursor, saved.ClientCursor);
    EXPECT_EQ(Items(loaded.Hosts), Items(saved.Hosts));
    EXPECT_EQ(Items(loaded.Ports), Items(saved.Ports));
    EXPECT_EQ(Items(loaded.DBList), Items(saved.DBList));
  }
}

// The flag of the object that loads decides, not the one that saved: a password is in the registry
// here, yet the result is empty, and the typed one is gone as well. The other settings load as
// usual.
TEST_F(ConnectionPrefsRegistryTest, LoadingWithoutStoringPasswordEmptiesIt) {
  TdvMyConPrefs saved;
  Fill(saved);
  saved.SaveToRegistry(reg_, kKey, true);
  TdvMyConPrefs loaded;
  loaded.Password = "typed";
  loaded.StorePassword = false;
  loaded.LoadFromRegistry(reg_, kKey, true);
  EXPECT_EQ(loaded.Password, "");
  EXPECT_EQ(loaded.Host, "db.example");
}

// Saved masked but loaded as encrypted. The registry form tolerates this: the password becomes
// empty, nothing is raised and the rest is still read. A template with an unreadable password
// behaves differently and raises EConvertError, see BadScrambledPasswordChangesNothing.
TEST_F(ConnectionPrefsRegistryTest, PasswordOfTheOtherScramblingIsNotTaken) {
  TdvMyConPrefs saved;
  Fill(saved);
  saved.SaveToRegistry(reg_, kKey, false);  // masked bytes: not hexadecimal text
  TdvMyConPrefs loaded;
  loaded.StorePassword = true;
  loaded.LoadFromRegistry(reg_, kKey, true);
  EXPECT_EQ(loaded.Password, "");
  EXPECT_EQ(loaded.Login, "ann");
}

// With no key at all, loading splits the settings in two: host, port, login, the remote flag and
// the connection timeout go back to defaults, while the database name, character sets and password
// stay as they were. That differs from a key that exists but lacks values, where the missing
// strings are replaced too.
TEST_F(ConnectionPrefsRegistryTest, FreshInstallationGivesDefaults) {
  TdvMyConPrefs p;
  Fill(p);
  p.Remote = true;
  p.LoadFromRegistry(reg_, kKey, true);
  EXPECT_EQ(p.Host, "localhost");
  EXPECT_EQ(p.Port, "3306");
  EXPECT_EQ(p.Login, "root");
  EXPECT_FALSE(p.Remote);
  EXPECT_FALSE(p.NTAuth);
  EXPECT_EQ(p.ConnTimeout, 15);
  // Reset as well, although Fill had set it to true and this class stores no ClientCursor value:
  // the return to defaults isn't limited to what the class writes.
  EXPECT_FALSE(p.ClientCursor);
  // These keep their values.
  EXPECT_EQ(p.DBName, "shop");
  EXPECT_EQ(p.CharSet, "utf8mb4");
  EXPECT_EQ(p.FontCharset, "RUSSIAN_CHARSET");
  EXPECT_NE(p.Password, "");
  EXPECT_FALSE(store_->KeyExists(HKEY_CURRENT_USER, kKeyPath));  // nothing created
}

// Swaps the types: integers where strings are expected and strings where integers are. A value of
// the wrong type counts as missing and isn't converted, so the text "9" doesn't become a timeout
// of 9 but gives the default of 30. DBName has no default of its own and becomes empty.
TEST_F(ConnectionPrefsRegistryTest, MissingOrMistypedValuesGiveDefaults) {
  PutDword("Last", "Host", 5);
  PutDword("Last", "Port", 5);
  PutDword("Last", "Login", 5);
  PutDword("Last", "CharSet", 5);
  PutDword("Last", "DBName", 5);
  PutString("Last", "ConnTimeout", "9");
  PutString("Last", "ClientCursor", "1");
  TAllPrefs p;
  Fill(p);
  p.LoadFromRegistry(reg_, kKey, true);
  EXPECT_EQ(p.Host, "here");
  EXPECT_EQ(p.Port, "1");
  EXPECT_EQ(p.Login, "me");
  EXPECT_EQ(p.CharSet, "latin1");
  EXPECT_EQ(p.DBName, "");
  EXPECT_EQ(p.FontCharset, "");  // missing string
  EXPECT_EQ(p.ConnTimeout, 30);
  EXPECT_TRUE(p.ClientCursor);
  EXPECT_FALSE(p.NTAuth);  // login "me" is not empty
  EXPECT_FALSE(p.Remote);  // the default host
}

// When Remote isn't stored, it is derived from the stored host: true for a host that is neither
// empty nor localhost. So "db.example" gives true, while "localhost", an empty host and a missing
// one give false.
TEST_F(ConnectionPrefsRegistryTest, MissingRemoteFollowsTheHost) {
  struct Case {
    // Optional, because a host stored as empty text and a host with no value at all are separate
    // cases.
    std::optional<std::string> host;
    bool remote;
  };
  const Case cases[] = {{"db.example", true}, {"localhost", false}, {"", false}, {{}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host.value_or("<missing>"));
    // Removes what the previous round stored; otherwise its Host would still be there in the round
    // that needs it missing.
    store_->DeleteKey(HKEY_CURRENT_USER, kKeyPath);
    // Makes sure the Last key exists even in the round without a host, so that it tests a missing
    // value and not a missing installation.
    PutString("Last", "Login", "ann");
    if (c.host) PutString("Last", "Host", *c.host);
    TdvMyConPrefs p;
    // Starts from the opposite of the expected value, so a load that leaves the flag alone fails.
    p.Remote = !c.remote;
    p.LoadFromRegistry(reg_, kKey, true);
    EXPECT_EQ(p.Remote, c.remote);
  }
}

// Fills both lists exactly to their caps, 20 and 10. More than ten items are needed because
// sorting the names as text would put Item_10 right after Item_1 and change the order of the
// database names.
TEST_F(ConnectionPrefsRegistryTest, ListsKeepTheirOrderAndCaps) {
  TAllPrefs saved;
  for (int i = 0; i < 20; ++i) saved.DBList.Add("db" + std::to_string(i));
  for (int i = 0; i < 10; ++i) saved.Hosts.Add("host" + std::to_string(i));
  saved.SaveToRegistry(reg_, kKey, true);
  EXPECT_EQ(Value("DBList", "Item_19").data, "db19");

  TAllPrefs loaded;
  loaded.LoadFromRegistry(reg_, kKey, true);
  EXPECT_EQ(Items(loaded.DBList), Items(saved.DBList));  // Item_10 after Item_9
  EXPECT_EQ(Items(loaded.Hosts), Items(saved.Hosts));
  // A loaded list is still subject to its cap: ten hosts are in it, so adding one more drops host0
  // and moves host1 to the front.
  loaded.Host = "another";
  loaded.AddToMRU();
  EXPECT_EQ(loaded.Hosts[0], "host1");
  EXPECT_EQ(loaded.Hosts[9], "another");

  // A shorter list replaces the whole key: no stale items remain.
  FillList(saved.Hosts, {"only"});
  saved.SaveToRegistry(reg_, kKey, true);
  loaded.LoadFromRegistry(reg_, kKey, true);
  EXPECT_EQ(Items(loaded.Hosts), std::vector<std::string>{"only"});
}

// The names of the values need not be Item_n. The items come in the order of the names, not in the
// order they were written: "a" (pipe) comes before "b" (tcp). The duplicate and the integer are
// left out, and a key without values leaves the list as it was. The Last key doesn't exist here,
// so the lists are read without it.
TEST_F(ConnectionPrefsRegistryTest, ListsReadFromAnyValuesWhenPresent) {
  PutString("Protocols", "b", "tcp");
  PutString("Protocols", "a", "pipe");
  PutString("Protocols", "c", "TCP");  // a duplicate in other letters
  PutDword("Protocols", "d", 1);       // not text
  store_->CreateKey(HKEY_CURRENT_USER, std::string(kKeyPath) + "\\Hosts");  // no values
  TAllPrefs p;
  FillList(p.Hosts, {"kept"});
  p.LoadFromRegistry(reg_, kKey, true);
  EXPECT_EQ(Items(p.Protocols), (std::vector<std::string>{"pipe", "tcp"}));
  EXPECT_EQ(Items(p.Hosts), std::vector<std::string>{"kept"});

  // A family without the Protocols bit does not read them.
  TdvMyConPrefs dv;
  dv.LoadFromRegistry(reg_, kKey, true);
  EXPECT_EQ(dv.Protocols.Count(), 0);
}

// Without a leading backslash the key is taken below the one the caller has open, so this save
// ends up at the same place as kKey. Saving and loading must both leave the caller's key open,
// because the caller's next relative access depends on it.
TEST_F(ConnectionPrefsRegistryTest, RelativeKeyAndTheCallersOpenKey) {
  ASSERT_TRUE(reg_.OpenKey("\\Software\\Test", true));
  TdvMyConPrefs saved;
  Fill(saved);
  saved.SaveToRegistry(reg_, "Preferences\\SourceDB\\Connect", true);
  EXPECT_EQ(reg_.CurrentPath(), "Software\\Test");
  EXPECT_EQ(Value("Last", "Host").data, "db.example");

  TdvMyConPrefs loaded;
  loaded.LoadFromRegistry(reg_, "Preferences\\SourceDB\\Connect", true);
  EXPECT_EQ(loaded.Host, "db.example");
  EXPECT_EQ(reg_.CurrentPath(), "Software\\Test");
}

TEST_F(ConnectionPrefsRegistryTest, WrappersUseTheUsersStore) {
  const char* old = std::getenv("MYDELVORA_REGISTRY_FILE");
  // Copied into a string before setenv, since the pointer from getenv may no longer be valid once
  // the environment changes.
  const std::optional<std::string> old_value = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("MYDELVORA_REGISTRY_FILE", store_->FileName().c_str(), 1);
  // The default store is shared by the process, so it has to be dropped for the new file name to
  // take effect. It is dropped again after the variable is restored; otherwise later tests would
  // go on using this test's temporary file.
  RegStore::ResetDefault();

  TdvMyConPrefs saved;
  Fill(saved);
  saved.SaveToRegistry(kKey, false);
  TdvMyConPrefs loaded;
  loaded.StorePassword = true;
  loaded.LoadFromRegistry(kKey, false);

  if (old_value)
    ::setenv("MYDELVORA_REGISTRY_FILE", old_value->c_str(), 1);
  else
    ::unsetenv("MYDELVORA_REGISTRY_FILE");
  RegStore::ResetDefault();

  // The checks come after the environment is restored. The second one reads through store_, a
  // different object on the same file, which shows that the calls without a TRegistry wrote to the
  // file named by the variable.
  EXPECT_EQ(loaded.Password, saved.Password);
  EXPECT_EQ(Value("Last", "Password").data, MaskPassword(saved.Password));
}

// ---- INI sections -----------------------------------------------------------------------------

class ConnectionPrefsIniTest : public ::testing::Test {
 protected:
  // Declared before file_, whose initializer uses it. file_ is just a path in that directory; a
  // test that needs content there writes it itself.
  TempDir dir_;
  std::string file_ = dir_.File("job.vkt");
};

// Compares the whole text, which fixes the order of the keys as well: the password sits between
// the login and the character set rather than in alphabetical order. Whatever text an empty INI
// object produces is put in front, so the test doesn't depend on it.
TEST_F(ConnectionPrefsIniTest, ThisProductsSection) {
  TdvMyConPrefs p;
  Fill(p);
  TMemIniFile ini(file_);
  p.SaveToIni(ini, "#SourceDB#", TPasswordScrambling::psKeyed);
  EXPECT_EQ(ini.ToText(), TMemIniFile("").ToText() +
                              "[#SourceDB#]\n"
                              "Host=db.example\n"
                              "Port=3307\n"
                              "Remote=1\n"
                              "DBName=shop\n"
                              "Login=ann\n"
                              "Password=" +
                              EncryptString(p.Password, kConnectionPasswordScramble) +
                              "\n"
                              "CharSet=utf8mb4\n"
                              "FontCharset=RUSSIAN_CHARSET\n"
                              "ConnTimeout=42\n"
                              "ReadTimeout=77\n"
                              "WriteTimeout=88\n");
}

// The template counterpart of the registry test: the key list shows what the mask of TAllPrefs
// lets out, and TMyConnectionPrefs then reads the section and keeps its own database name and
// timeout. Unlike the registry, a template gives its password even though StorePassword is false
// in the reading object.
TEST_F(ConnectionPrefsIniTest, MaskDecidesWhatIsWrittenAndRead) {
  TAllPrefs all;
  Fill(all);
  TMemIniFile ini(file_);
  all.SaveToIni(ini, "S", TPasswordScrambling::psKeyed);
  TStringList keys;
  ini.ReadSection("S", keys);
  EXPECT_EQ(Items(keys), (std::vector<std::string>{"Host", "Port", "Remote", "DBName", "Login",
                                                   "Password", "NTAuth", "CharSet", "FontCharset",
                                                   "ConnTimeout", "ClientCursor"}));

  TMyConnectionPrefs my;
  my.DBName = "mine";
  my.ConnTimeout = 7;
  my.LoadFromIni(ini, "S", TPasswordScrambling::psKeyed);
  EXPECT_EQ(my.Host, "db.example");
  EXPECT_EQ(my.Password, all.Password);
  EXPECT_EQ(my.DBName, "mine");
  EXPECT_EQ(my.ConnTimeout, 7);

  TConnectionPrefs none;
  // Saving as plain text raises an exception for a class that has a password, see
  // PlainTextIsReadOnly. Here nothing is raised, and since the mask lets no key through, no
  // section appears either.
  none.SaveToIni(ini, "N", TPasswordScrambling::psPlainText);  // no password bit: nothing to hide
  EXPECT_FALSE(ini.SectionExists("N"));
}

TEST_F(ConnectionPrefsIniTest, RoundTripsWithEitherScrambling) {
  for (TPasswordScrambling s : {TPasswordScrambling::psKeyed, TPasswordScrambling::psMask}) {
    SCOPED_TRACE(static_cast<int>(s));
    TAllPrefs saved;
    Fill(saved);
    // With a login present, a missing NTAuth would load as false, so only true proves that the
    // value itself was stored and read.
    saved.NTAuth = true;
    saved.SaveToIni(file_, "#TargetDB#", s);

    const std::string text = test::ReadFileBytes(file_);
    EXPECT_EQ(text.find("p@ss"), std::string::npos);  // never in the clear
    TMemIniFile ini(file_);
    const std::string stored = ini.ReadString("#TargetDB#", "Password", "");
    // Unlike the masked bytes in the registry, the masked password in a template is hexadecimal
    // text, two digits for each byte: the 12 bytes of the password give 24 characters.
    EXPECT_EQ(stored, s == TPasswordScrambling::psKeyed
                          ? EncryptString(saved.Password, kConnectionPasswordScramble)
                          : "D5E5D6D698D29ED7C1856600");

    TAllPrefs loaded;
    loaded.LoadFromIni(ini, "#TargetDB#", s);
    EXPECT_EQ(loaded.Password, saved.Password);
    EXPECT_EQ(loaded.Host, saved.Host);
    EXPECT_EQ(loaded.Port, saved.Port);
    EXPECT_TRUE(loaded.Remote);
    EXPECT_EQ(loaded.DBName, saved.DBName);
    EXPECT_EQ(loaded.Login, saved.Login);
    EXPECT_TRUE(loaded.NTAuth);
    EXPECT_EQ(loaded.CharSet, saved.CharSet);
    EXPECT_EQ(loaded.FontCharset, saved.FontCharset);
    EXPECT_EQ(loaded.ConnTimeout, saved.ConnTimeout);
    EXPECT_EQ(loaded.ClientCursor, saved.ClientCursor);
  }
  // Template files carry a password that can be turned back into text, so saving by file name must
  // leave them readable and writable for the owner alone. The mask 0777 removes the file type bits
  // from st_mode before the comparison.
  struct stat st {};
  ASSERT_EQ(::stat(file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Saving by file name merges into the file that is there: other sections stay, and so does a key
// of the same section that these settings don't know. Rewriting the section from scratch would
// lose the tunnel settings.
TEST_F(ConnectionPrefsIniTest, SavingByFileNameKeepsOtherSections) {
  test::WriteFileBytes(file_, "[#General#]\nProduct=MyDelvora\n[#TargetDB#]\nTunnelType=ttSSH\n");
  TdvMyConPrefs p;
  Fill(p);
  p.SaveToIni(file_, "#TargetDB#", TPasswordScrambling::psKeyed);
  TMemIniFile ini(file_);
  EXPECT_EQ(ini.ReadString("#General#", "Product", ""), "MyDelvora");
  EXPECT_EQ(ini.ReadString("#TargetDB#", "TunnelType", ""), "ttSSH");
  EXPECT_EQ(ini.ReadString("#TargetDB#", "Host", ""), "db.example");
}

TEST_F(ConnectionPrefsIniTest, PlainTextIsReadOnly) {
  TdvMyConPrefs p;
  Fill(p);
  TMemIniFile ini(file_);
  // The refusal comes before anything is written, so the section doesn't exist afterwards and no
  // half-saved template can result.
  EXPECT_THROW(p.SaveToIni(ini, "S", TPasswordScrambling::psPlainText), Exception);
  EXPECT_FALSE(ini.SectionExists("S"));

  // First-version templates hold the password as typed.
  ini.SetText("[S]\nHost=db.example\nPassword=BEEF 12\n");
  TdvMyConPrefs loaded;
  loaded.LoadFromIni(ini, "S", TPasswordScrambling::psPlainText);
  EXPECT_EQ(loaded.Password, "BEEF 12");
}

// "secret!" isn't hexadecimal, so neither scrambling can read it. The message must name the key
// but not repeat the value, as it may be a real password typed by hand. Host and Login come before
// the password in the section and still keep their defaults, so the password has to be checked
// before any setting is assigned.
TEST_F(ConnectionPrefsIniTest, BadScrambledPasswordChangesNothing) {
  for (TPasswordScrambling s : {TPasswordScrambling::psKeyed, TPasswordScrambling::psMask}) {
    TMemIniFile ini(file_);
    ini.SetText("[S]\nHost=db.example\nLogin=ann\nPassword=secret!\n");
    TdvMyConPrefs p;
    p.Password = "old";
    try {
      p.LoadFromIni(ini, "S", s);
      FAIL() << "no error";
    } catch (const EConvertError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find("\"Password\""), std::string::npos) << message;
      EXPECT_EQ(message.find("secret"), std::string::npos) << message;
      // A template's refusal says how one written by hand gives the password.
      EXPECT_EQ(message.find("plain text when it has no Version key") != std::string::npos,
                s == TPasswordScrambling::psKeyed)
          << message;
    }
    EXPECT_EQ(p.Host, "localhost");
    EXPECT_EQ(p.Login, "root");
    EXPECT_EQ(p.Password, "old");
  }
}

// A port that is not a number from 1 to 65535 would connect to the default port: it is refused
// with the key, the section and the value, and nothing changes. An empty port keeps the
// default; a socket path is taken where the connection uses one (the local server by name).
TEST_F(ConnectionPrefsIniTest, PortMustBeAPortNumberOrASocketWhereOneIsUsed) {
  struct Case {
    const char* lines;  // below Host and Remote
    const char* host;
    bool remote;
    bool accepted;
  };
  // The limits are tested on both sides: 65535 is accepted and 65536 refused, 1 accepted and 0
  // refused. A space after the equals sign is allowed, but a sign, trailing letters, a second
  // number or a long run of leading zeros are not. A socket path needs Remote=1 together with a
  // host that is empty or localhost.
  const Case cases[] = {
      {"Port=abc", "db.example", true, false},
      {"Port=99999", "db.example", true, false},
      {"Port=65536", "db.example", true, false},
      {"Port=-1", "db.example", true, false},
      {"Port=0", "db.example", true, false},
      {"Port=20702x", "db.example", true, false},
      {"Port=+3306", "db.example", true, false},
      {"Port=3306 3307", "db.example", true, false},
      {"Port=00000000003306", "db.example", true, false},
      {"Port=1", "db.example", true, true},
      {"Port=65535", "db.example", true, true},
      {"Port= 3307", "db.example", true, true},
      {"Port=", "db.example", true, true},
      {"Port=/run/mysqld/mysqld.sock", "localhost", true, true},
      {"Port=/run/mysqld/mysqld.sock", "", true, true},
      // Not remote: the connection goes to 127.0.0.1 by TCP; another host: by TCP as well.
      {"Port=/run/mysqld/mysqld.sock", "localhost", false, false},
      {"Port=/run/mysqld/mysqld.sock", "db.example", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lines) + " host " + c.host + (c.remote ? " remote" : ""));
    TMemIniFile ini(file_);
    ini.SetText(std::string("[#SourceDB#]\nHost=") + c.host + "\nRemote=" + (c.remote ? "1" : "0") +
                "\n" + c.lines + "\nLogin=ann\n");
    TdvMyConPrefs p;
    // Neither value occurs in the templates, so after a refusal they show that nothing was
    // assigned, not even Login, which is valid and stands below the port.
    p.Port = "4000";
    p.Login = "old";
    if (c.accepted) {
      p.LoadFromIni(ini, "#SourceDB#", TPasswordScrambling::psKeyed);
      // The expected port is read back through the INI object, so the test follows its handling of
      // the space in "Port= 3307" instead of repeating it. The fallback "?" would show up if the
      // key were not found at all.
      EXPECT_EQ(p.Port, ini.ReadString("#SourceDB#", "Port", "?"));
      EXPECT_EQ(p.Login, "ann");
      continue;
    }
    try {
      p.LoadFromIni(ini, "#SourceDB#", TPasswordScrambling::psKeyed);
      ADD_FAILURE() << "accepted";
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), "Template value " + std::string(c.lines) +
                                           " in section [#SourceDB#] is not a port number from "
                                           "1 to 65535");
    }
    EXPECT_EQ(p.Port, "4000");
    EXPECT_EQ(p.Login, "old");
  }
  // A long or unprintable value is shown cut and with its control characters replaced.
  TMemIniFile ini(file_);
  // 300 digits exceed what the message shows: it holds the first 256 bytes, then an ellipsis and
  // the full length, so a huge value can't flood the error text.
  ini.SetText("[S]\nPort=" + std::string(300, '9') + "\n");
  TdvMyConPrefs p;
  try {
    p.LoadFromIni(ini, "S", TPasswordScrambling::psKeyed);
    ADD_FAILURE() << "accepted";
  } catch (const EConvertError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Template value Port=" + std::string(256, '9') +
                  "... (300 bytes) in section [S] is not a port number from 1 to 65535");
  }
}

// With Remote off, the host that was set, db.example, is not what gets written: the section holds
// localhost and Remote=0, so the file names the server that is really used. The loading object
// starts with Remote true to show that the stored 0 is read.
TEST_F(ConnectionPrefsIniTest, LocalServerIsWrittenAsTheDefaultHost) {
  TdvMyConPrefs p;
  Fill(p);
  p.Remote = false;
  TMemIniFile ini(file_);
  p.SaveToIni(ini, "S", TPasswordScrambling::psKeyed);
  EXPECT_EQ(ini.ReadString("S", "Host", ""), "localhost");
  EXPECT_EQ(ini.ReadString("S", "Remote", ""), "0");
  TdvMyConPrefs loaded;
  loaded.Remote = true;
  loaded.LoadFromIni(ini, "S", TPasswordScrambling::psKeyed);
  EXPECT_FALSE(loaded.Remote);
  EXPECT_EQ(loaded.Host, "localhost");
}

// A key missing from a template resets its setting, even where a missing registry key would leave
// it alone: the database name, password and character sets from Fill all become empty. A missing
// or non-integer Remote follows the host, so "yes" with db.example gives true, while an explicit 0
// wins over the host.
TEST_F(ConnectionPrefsIniTest, MissingKeysGiveDefaults) {
  struct Case {
    const char* text;
    const char* host;
    bool remote;
  };
  const Case cases[] = {
      {"[S]\nHost=db.example\n", "db.example", true},
      {"[S]\nHost=localhost\n", "localhost", false},
      {"[S]\nHost=LOCALHOST\n", "LOCALHOST", true},  // compared case-sensitively
      {"[S]\nHost=db.example\nRemote=0\n", "db.example", false},
      {"[S]\nHost=db.example\nRemote=yes\n", "db.example", true},  // no integer: the default
      {"[S]\n", "localhost", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TMemIniFile ini(file_);
    ini.SetText(c.text);
    TdvMyConPrefs p;
    Fill(p);
    p.LoadFromIni(ini, "S", TPasswordScrambling::psKeyed);
    EXPECT_EQ(p.Host, c.host);
    EXPECT_EQ(p.Remote, c.remote);
    EXPECT_EQ(p.Port, "3306");
    EXPECT_EQ(p.Login, "root");
    EXPECT_EQ(p.DBName, "");
    EXPECT_EQ(p.Password, "");
    EXPECT_EQ(p.CharSet, "");
    EXPECT_EQ(p.FontCharset, "");
  }

  TMemIniFile ini(file_);
  // Each value is present but unusable: the timeout doesn't fit in 32 bits and the cursor flag
  // isn't a number, so both take the defaults of TAllPrefs. The empty login turns NTAuth on, as
  // there is no name to log in with.
  ini.SetText("[S]\nLogin=\nConnTimeout=99999999999\nClientCursor=x\n");
  TAllPrefs all;
  all.LoadFromIni(ini, "S", TPasswordScrambling::psKeyed);
  EXPECT_TRUE(all.NTAuth);  // no login
  EXPECT_EQ(all.ConnTimeout, 30);
  EXPECT_TRUE(all.ClientCursor);
  EXPECT_EQ(all.CharSet, "latin1");
}

// ---- Assignment into a database object --------------------------------------------------------

TEST(ConnectionPrefsAssignTest, IntoAMySqlDatabaseAndBack) {
  struct Case {
    bool remote;
    const char* char_set;
    const char* font;
    const char* host;
    TMyCharsetType encoding;
    TDatabaseFontCharset font_charset;
  };
  const Case cases[] = {
      {false, "utf8mb4", "RUSSIAN_CHARSET", "127.0.0.1", myctUtf8mb4, dfcRUSSIAN_CHARSET},
      {true, "", "", "db.example", myctUnknown, dfcDEFAULT_CHARSET},
      {true, "latin1", "NO_SUCH_CHARSET", "db.example", myctLatin1, dfcDEFAULT_CHARSET},
      {false, "DEFAULT", "greek_charset", "127.0.0.1", myctUnknown, dfcGREEK_CHARSET},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.char_set);
    TdvMyConPrefs p;
    Fill(p);
    p.Remote = c.remote;
    p.CharSet = c.char_set;
    p.FontCharset = c.font;
    TMyDatabase db;
    // The name passed as the third argument is the one the database gets; the "shop" that Fill put
    // into DBName isn't used.
    ClassFactory().AssignPrefsClass().AssignToDatabase(db, p, "stock");
    EXPECT_EQ(db.GetHost(), c.host);
    EXPECT_EQ(db.GetPort(), "3307");
    EXPECT_EQ(db.GetLogin(), "ann");
    EXPECT_EQ(db.GetPassword(), p.Password);
    EXPECT_EQ(db.GetName(), "stock");
    EXPECT_EQ(db.ClientEncoding, c.encoding);
    EXPECT_EQ(db.DBFontCharset, c.font_charset);

    TdvMyConPrefs back;
    ClassFactory().AssignPrefsClass().AssignFromDatabase(db, back);
    EXPECT_TRUE(back.Remote);
    EXPECT_EQ(back.Host, c.host);
    EXPECT_EQ(back.Port, "3307");
    EXPECT_EQ(back.Login, "ann");
    EXPECT_EQ(back.Password, p.Password);
    EXPECT_EQ(back.DBName, "stock");
    EXPECT_EQ(back.CharSet, CharsetName(c.encoding));
    EXPECT_EQ(back.FontCharset, CharsetToName(c.font_charset));
  }
}

// A registration that asks for its login passes the question on to the settings and from them
// to the database object that connects; settings loaded from a store or a template never ask,
// whatever they replaced, and neither form holds the question.
TEST(ConnectionPrefsAssignTest, TheLoginQuestionOfARegistrationReachesTheDatabaseOnly) {
  TMyDatabase registration;
  registration.SetHost("db.example");
  registration.SetLogin("ann");
  registration.SetLoginPrompt(true);
  TdvMyConPrefs chosen;
  ClassFactory().AssignPrefsClass().AssignFromDatabase(registration, chosen);
  EXPECT_TRUE(chosen.LoginPrompt);
  TdvMyConPrefs copy;
  copy.Assign(chosen);  // the target of two databases on one server
  EXPECT_TRUE(copy.LoginPrompt);
  TMyDatabase connecting;
  ClassFactory().AssignPrefsClass().AssignToDatabase(connecting, copy, "stock");
  EXPECT_TRUE(connecting.GetLoginPrompt());
  // Turning the question off must travel the same way as turning it on: both objects still hold
  // true from above, and the assignments have to overwrite it with false.
  registration.SetLoginPrompt(false);
  ClassFactory().AssignPrefsClass().AssignFromDatabase(registration, chosen);
  EXPECT_FALSE(chosen.LoginPrompt);
  ClassFactory().AssignPrefsClass().AssignToDatabase(connecting, chosen, "stock");
  EXPECT_FALSE(connecting.GetLoginPrompt());

  TempDir dir;
  auto store = std::make_shared<RegStore>(dir.File("registry"));
  TRegistry reg(store);
  TMemIniFile ini(dir.File("job.vkt"));
  // Saves copy, where LoginPrompt is still true. With false, the absence of the setting from both
  // stores would prove nothing.
  copy.SaveToRegistry(reg, kKey, true);
  copy.SaveToIni(ini, "#SourceDB#", TPasswordScrambling::psKeyed);
  const std::string stored = DumpRegistry(*store, kKeyPath);
  EXPECT_EQ(stored.find("Prompt"), std::string::npos) << stored;
  EXPECT_FALSE(ini.ValueExists("#SourceDB#", "LoginPrompt"));
  // Three ways to load: from the saved registry key, from the template section, and from a
  // registry key that doesn't exist. The last one matters because that path keeps some of the
  // object's earlier values, and LoginPrompt must not be among them.
  const std::function<void(TdvMyConPrefs&)> loads[] = {
      [&](TdvMyConPrefs& p) { p.LoadFromRegistry(reg, kKey, true); },
      [&](TdvMyConPrefs& p) { p.LoadFromIni(ini, "#SourceDB#", TPasswordScrambling::psKeyed); },
      [&](TdvMyConPrefs& p) { p.LoadFromRegistry(reg, "\\Software\\Nothing\\Here", true); },
  };
  for (const auto& load : loads) {
    TdvMyConPrefs loaded;
    loaded.Assign(chosen);
    // Set by hand because chosen has held false since the registration stopped asking; each load
    // has to clear a flag that is really on.
    loaded.LoginPrompt = true;
    load(loaded);
    EXPECT_FALSE(loaded.LoginPrompt);
  }
}

// For a database object that isn't a MySQL one, the assignment is limited to host, login and
// password in both directions. The port of 9 is neither the default nor the value from Fill, so it
// shows that the way back leaves the port alone.
TEST(ConnectionPrefsAssignTest, OtherDatabaseClassesGetTheCommonPart) {
  TdvMyConPrefs p;
  Fill(p);
  TMetaDatabase db;  // has no port: touching it would raise
  TMyAssignPrefs::Instance().AssignToDatabase(db, p, "");
  EXPECT_EQ(db.GetHost(), "db.example");
  EXPECT_EQ(db.GetLogin(), "ann");
  EXPECT_EQ(db.GetPassword(), p.Password);

  TdvMyConPrefs back;
  back.Port = "9";
  TMyAssignPrefs::Instance().AssignFromDatabase(db, back);
  EXPECT_EQ(back.Host, "db.example");
  EXPECT_EQ(back.Port, "9");  // no extras from another class
}

// The timeouts of a template section reach the database object that connects with them, and are
// written back as they were read; settings that give none leave the database's defaults.
TEST(ConnectionPrefsAssignTest, TimeoutsTravelFromTheTemplateIntoTheDatabase) {
  struct Case {
    const char* name;
    const char* section;
    // Held apart from the database's values because the two can differ: the settings keep a number
    // such as 0 or -3 as it was read, while the database object replaces it with its own default.
    std::int32_t conn, read, write;  // as read
    TMySqlTimeouts database;         // what the database object gets
  };
  // In the third row, 0 and -3 stay in the settings but reach the database as 15 and 600, and "x"
  // is already replaced by 600 on reading. In the last row, 99999999999 doesn't fit in 32 bits and
  // gives 600, whereas 1, the smallest positive value, goes through unchanged.
  const Case cases[] = {
      {"given",
       "[#SourceDB#]\nConnTimeout=5\nReadTimeout=120\nWriteTimeout=90\n",
       5,
       120,
       90,
       {5, 120, 90}},
      {"missing: the defaults", "[#SourceDB#]\nHost=db.example\n", 15, 600, 600, {15, 600, 600}},
      {"none given or no number",
       "[#SourceDB#]\nConnTimeout=0\nReadTimeout=-3\nWriteTimeout=x\n",
       0,
       -3,
       600,
       {15, 600, 600}},
      {"beyond 32 bits",
       "[#SourceDB#]\nReadTimeout=99999999999\nWriteTimeout=1\n",
       15,
       600,
       1,
       {15, 600, 1}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMemIniFile ini(dir.File("job.vkt"));
    ini.SetText(c.section);
    TdvMyConPrefs p;
    p.LoadFromIni(ini, "#SourceDB#", TPasswordScrambling::psKeyed);
    EXPECT_EQ(p.ConnTimeout, c.conn);
    EXPECT_EQ(p.ReadTimeout, c.read);
    EXPECT_EQ(p.WriteTimeout, c.write);

    // Written to another file and section and read again: 0 and -3 must come back as they are, so
    // saving may not swap in the defaults that the database would use.
    TMemIniFile written(dir.File("again.vkt"));
    p.SaveToIni(written, "#TargetDB#", TPasswordScrambling::psKeyed);
    TdvMyConPrefs again;
    again.LoadFromIni(written, "#TargetDB#", TPasswordScrambling::psKeyed);
    EXPECT_EQ(again.ConnTimeout, c.conn);
    EXPECT_EQ(again.ReadTimeout, c.read);
    EXPECT_EQ(again.WriteTimeout, c.write);

    TMyDatabase db;
    ClassFactory().AssignPrefsClass().AssignToDatabase(db, p, "shop");
    EXPECT_EQ(db.Timeouts.connect, c.database.connect);
    EXPECT_EQ(db.Timeouts.read, c.database.read);
    EXPECT_EQ(db.Timeouts.write, c.database.write);
  }
}

}  // namespace
}  // namespace dv
