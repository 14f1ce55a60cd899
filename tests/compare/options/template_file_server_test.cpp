// The template file as a whole: the exact text written (options, table sections, tunnel keys),
// the round trip through the file with two databases on the test server, the table sections of
// broken templates, and field names a template cannot hold.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "compare/options/job_options.h"
#include "dataaccess/sql/mysql_literals.h"
#include "metadata/mysql/my_database.h"
#include "metadata/product/product_constants.h"
#include "metadata/product/tunnel_options.h"
#include "tests/compare/test_job_options.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/metadata/my_test_database.h"
#include "tests/support/temp_dir.h"

namespace dv {
namespace {

using test::DescribeJob;
using test::MakeOptions;
using test::PlainSession;
using test::PrivateSettings;
using test::ReadFileBytes;
using test::TTestOptions;
using test::WriteFileBytes;

// The pairs of an engine, one line per table pair: "src->trg[ nosync]: a=b* c=d" (* compare key).
std::string DescribePairs(TDataCompare& engine) {
  std::string text;
  TCompareTables& tables = engine.TableList();
  // Pairs and fields are listed in the order the engine holds them, so comparing two of these
  // texts also checks the order. An unsynchronized pair reads "items->items nosync: id=id*
  // qty=qty".
  for (int t = 0; t < tables.Count(); ++t) {
    TCompareTable* pair = tables.GetItem(t);
    text += pair->BareName(true) + "->" + pair->BareName(false) +
            (pair->Synchronize ? "" : " nosync") + ":";
    for (int f = 0; f < pair->Fields().Count(); ++f) {
      const TCompareField* field = pair->Fields().GetItem(f);
      text +=
          " " + field->BareName(true) + "=" + field->BareName(false) + (field->IsKey() ? "*" : "");
    }
    text += "\n";
  }
  return text;
}

// A source and a target database with tables that differ a little, each connected through its
// own database object.
class TemplateFileTest : public ::testing::Test {
 protected:
  // The databases and tables are made through session_ first, since source_ and target_ connect to
  // those databases by name and then read their table lists.
  TemplateFileTest()
      : source_name_(test::UniqueName("tpl_s")), target_name_(test::UniqueName("tpl_t")) {
    for (const std::string* name : {&source_name_, &target_name_})
      session_.Exec("CREATE DATABASE " + QuoteMySqlName(*name) + " CHARACTER SET utf8mb4");
    const std::string s = QuoteMySqlName(source_name_) + ".";
    const std::string t = QuoteMySqlName(target_name_) + ".";
    // The two orders tables differ in the last column alone, amount against total, so a pair of
    // differently named fields can be tested. note is TEXT, which is refused as a compare key,
    // while customer is a VARCHAR and may be one.
    session_.Exec("CREATE TABLE " + s +
                  "orders (id INT PRIMARY KEY, customer VARCHAR(20), note TEXT, "
                  "amount DECIMAL(10,2))");
    session_.Exec("CREATE TABLE " + t +
                  "orders (id INT PRIMARY KEY, customer VARCHAR(20), note TEXT, "
                  "total DECIMAL(10,2))");
    session_.Exec("CREATE TABLE " + s + "items (id INT PRIMARY KEY, qty INT)");
    session_.Exec("CREATE TABLE " + t + "items (id INT PRIMARY KEY, qty INT)");
    // Each of these tables exists on one side only, for template sections whose source or target
    // table is missing.
    session_.Exec("CREATE TABLE " + s + "only_src (id INT PRIMARY KEY)");
    session_.Exec("CREATE TABLE " + t + "only_trg (id INT PRIMARY KEY)");
    // Columns whose names collide with the template's own keys or cannot be INI keys.
    for (const std::string& db : {s, t})
      session_.Exec("CREATE TABLE " + db +
                    "odd (id INT PRIMARY KEY, `Synchronize` INT, x INT, `x_CompareKey` INT, "
                    "`#tag` INT, `a=b` INT, `;c` INT, `[d` INT)");
    test::ConfigureMyDatabase(source_, test::MyTransport::kDirect, source_name_);
    test::ConfigureMyDatabase(target_, test::MyTransport::kDirect, target_name_);
    if (!source_.Connect() || !target_.Connect()) throw Exception("cannot connect");
    // The table lists are read once here. A test that creates more tables has to call RefreshFull
    // again before an engine can find them.
    source_.MyTables().RefreshFull();
    target_.MyTables().RefreshFull();
  }
  ~TemplateFileTest() override {
    // Both objects let go of their databases before these are dropped through session_, which is
    // still alive while the destructor body runs.
    source_.Disconnect();
    target_.Disconnect();
    // A destructor must not let an exception out, or the whole test program would end, so a failed
    // DROP is passed over.
    try {
      for (const std::string* name : {&source_name_, &target_name_})
        session_.Exec("DROP DATABASE IF EXISTS " + QuoteMySqlName(*name));
    } catch (const std::exception&) {
    }
  }

  std::unique_ptr<TMyDataCompare> NewEngine() {
    // The engine is given plain pointers to the fixture's databases, so several engines can work
    // on the same two connections within one test, each with its own list of pairs.
    return std::make_unique<TMyDataCompare>(nullptr, &source_, &target_);
  }

  // Pairs two tables and the named fields ("source=target"), the keys marked.
  static TCompareTable& AddPair(TDataCompare& engine, const std::string& source_table,
                                const std::string& target_table,
                                const std::vector<std::string>& fields,
                                const std::vector<std::string>& keys) {
    std::string owner;
    const int s = engine.FindTableIndex(source_table, true, owner);
    const int t = engine.FindTableIndex(target_table, false, owner);
    // A negative index means the table was not found. The helper throws at once, so a mistake in a
    // test's setup is not taken for a result of the code under test.
    if (s < 0 || t < 0) throw Exception("fixture: no table " + source_table);
    TCompareTable* pair = engine.TableList().AddPair(s, t);
    // The fields are looked up by name below, so both tables need their columns loaded first. A
    // table that another engine has already refreshed is left as it is.
    for (const bool is_target : {false, true}) {
      TMetaTable* table = engine.GetTables(is_target)->GetItem(is_target ? t : s);
      if (!table->IsRefreshed()) table->Refresh();
    }
    for (const std::string& field : fields) {
      // "amount=total" splits at position 6 into the source field "amount" and the target field
      // "total". Without an '=' the position is npos, and npos + 1 wraps to 0, so a plain "id"
      // would pair the field with its namesake.
      const std::size_t eq = field.find('=');
      const std::string source_field = field.substr(0, eq);
      TTypeGroup group = 0;
      const int fs = engine.FindFieldIndex(s, source_field, group, true);
      const int ft = engine.FindFieldIndex(t, field.substr(eq + 1), group, false);
      if (fs < 0 || ft < 0) throw Exception("fixture: no field " + field);
      TCompareField* pair_field = pair->Fields().AddPair(fs, ft);
      // Keys are matched by the source field's name, so the pair "amount=total" would be marked
      // with "amount". A key that names none of the listed fields is ignored without an error.
      for (const std::string& key : keys)
        if (key == source_field) pair_field->SetIsKey(true);
    }
    // Handing back the pair lets the caller change it afterwards, as MakeJob does to switch off
    // Synchronize.
    return *pair;
  }

  // Saving the job is refused, naming what cannot be stored (text), before anything is written:
  // the old file stays. Returns the file's name.
  std::string ExpectSaveRefused(TTestOptions& options, TDataCompare& engine,
                                const std::string& text) {
    const std::string file = settings_.Dir().File("job.vkt");
    // Known bytes are put in place first, so that a writer which empties or partly fills the file
    // before it refuses is caught by the comparison at the end.
    WriteFileBytes(file, "old template\n");
    try {
      options.SaveTemplate(file, &engine, nullptr, nullptr);
      // This records a failure without leaving the function, so the file is still checked. An
      // exception of a type unrelated to ETemplateError is not caught here and fails the test as
      // well.
      ADD_FAILURE() << "saved";
    } catch (const ETemplateError& error) {
      EXPECT_NE(std::string(error.what()).find(text), std::string::npos) << error.what();
    }
    EXPECT_EQ(ReadFileBytes(file), "old template\n");
    return file;
  }

  // The job of the golden template: options, two table pairs, tunnels on both sides.
  void MakeJob(TTestOptions& options, TDataCompare& engine) {
    // All source settings get values of their own, while the target gets just Remote and DBName.
    // The golden text therefore also pins what is written for settings left alone, such as
    // Port=3306 and ConnTimeout=15.
    TConnectionPrefs& src = options.Src().Prefs();
    src.Host = "db.example.org";
    src.Port = "3307";
    src.Remote = true;
    src.DBName = "shop";
    src.Login = "alice";
    src.Password = "secret";
    src.CharSet = "utf8mb4";
    src.FontCharset = "DEFAULT_CHARSET";
    src.ConnTimeout = 5;
    src.ReadTimeout = 120;
    src.WriteTimeout = 90;
    TConnectionPrefs& trg = options.Trg().Prefs();
    trg.Remote = false;
    trg.DBName = "shop_copy";
    options.SourceDBName = "shop";
    options.TargetDBName = "shop_copy";
    options.SetBlobs(true);
    // Setter and template key do not always share a name: this one is expected as FillIdentical=0,
    // and the thread count set next as ThreadCount=4.
    options.SetViewIdentical(false);
    options.SetThreadsCount(4);
    options.SetViewRecordsCount(500);
    options.SetTablePostfix("_sync");
    options.ScriptFileIndex = saDontSaveToFile;
    options.ScriptFileName = "/tmp/sync.sql";
    options.SetDisableTriggers(true);
    options.SetDeleteAddRecs(false);
    options.SetInsertMissRecs(true);
    options.SetUpdateDiffRecs(true);
    options.SetCreateComputed(true);
    options.SetCommitAlter(100);
    options.SetAbortExecuteOnError(true);
    options.ExecuteScript = true;
    // Each comment line is stored under a numbered key, here Line0 and Line1, so the order of the
    // lines survives the file.
    options.Comment().Add("Nightly copy of the shop");
    options.Comment().Add("checked by hand");
    // The cast is to a reference, so it throws std::bad_cast if the job does not hold the MySQL
    // options, instead of going on with a null pointer.
    dynamic_cast<TMySpecOptions&>(options.SpecOptions()).SetLockTables(true);

    // Between them the four fields cover a two-column key, fields outside the key and a pair with
    // different names on the two sides.
    AddPair(engine, "orders", "orders", {"id=id", "customer=customer", "note=note", "amount=total"},
            {"id", "customer"});
    // The second pair is switched off, so that Synchronize=0 appears in the text and has to
    // survive the round trip.
    AddPair(engine, "items", "items", {"id=id", "qty=qty"}, {"id"}).Synchronize = false;

    // Each side uses a different tunnel type, so the SSH keys and the HTTP keys are both tested
    // with real values. The expected text has both groups in both sections, whatever the type.
    source_tunnel_.SetTunnelType(ttSSH);
    source_tunnel_.SetSSHHostName("ssh.example.org");
    source_tunnel_.SetSSHPort(22);
    source_tunnel_.SetSSHUserName("tunnel");
    source_tunnel_.SetSSHPassword("pw");
    target_tunnel_.SetTunnelType(ttHTTP);
    target_tunnel_.SetHTTPUrl("https://example.org/orvproxy.php");
    target_tunnel_.SetHTTPSecret("pw");
    target_tunnel_.SetHTTPAcceptUntrustedCertificate(true);
  }

  // Members are destroyed in reverse order, so the database objects and session_ are gone before
  // settings_, whose directory holds the template files.
  PrivateSettings settings_;
  PlainSession session_;
  std::string source_name_;
  std::string target_name_;
  TMyDatabase source_;
  TMyDatabase target_;
  TTunnelOptions source_tunnel_{&MyOrvAppConsts()};
  TTunnelOptions target_tunnel_{&MyOrvAppConsts()};
};

// The file is compared with this text byte for byte, so a new key, a changed default or another
// order of keys has to be entered here too. Options write flags as 1 and 0, tunnel keys as True
// and False. The lines of a field pair are named after its source field: amount=total is followed
// by amount_CompareKey=0. The same input "pw" gives 1B9C both as SSHPassword and as HTTPSecret.
constexpr const char* kGoldenTemplate =
    "[#General#]\n"
    "Product=MyDelvora\n"
    "Version=2\n"
    "\n"
    "[#SourceDB#]\n"
    "Host=db.example.org\n"
    "Port=3307\n"
    "Remote=1\n"
    "DBName=shop\n"
    "Login=alice\n"
    "Password=18751DB3ADA0\n"
    "CharSet=utf8mb4\n"
    "FontCharset=DEFAULT_CHARSET\n"
    "ConnTimeout=5\n"
    "ReadTimeout=120\n"
    "WriteTimeout=90\n"
    "TunnelType=ttSSH\n"
    "SSHHostName=ssh.example.org\n"
    "SSHPort=22\n"
    "SSHUserName=tunnel\n"
    "SSHPassword=1B9C\n"
    "SSHKeyFile=\n"
    "SSHUseKeyFile=False\n"
    "HTTPUrl=\n"
    "HTTPSecret=\n"
    "HTTPAcceptUntrustedCertificate=False\n"
    "\n"
    "[#TargetDB#]\n"
    "Host=localhost\n"
    "Port=3306\n"
    "Remote=0\n"
    "DBName=shop_copy\n"
    "Login=root\n"
    "Password=\n"
    "CharSet=\n"
    "FontCharset=\n"
    "ConnTimeout=15\n"
    "ReadTimeout=600\n"
    "WriteTimeout=600\n"
    "TunnelType=ttHTTP\n"
    "SSHHostName=\n"
    "SSHPort=0\n"
    "SSHUserName=\n"
    "SSHPassword=\n"
    "SSHKeyFile=\n"
    "SSHUseKeyFile=False\n"
    "HTTPUrl=https://example.org/orvproxy.php\n"
    "HTTPSecret=1B9C\n"
    "HTTPAcceptUntrustedCertificate=True\n"
    "\n"
    "[#Options#]\n"
    "Blobs=1\n"
    "IgnoreCase=0\n"
    "FillIdentical=0\n"
    "ViewRecordsCount=500\n"
    "ThreadCount=4\n"
    "\n"
    "[#SyncOptions#]\n"
    "TargetToSource=0\n"
    "TablePostfix=_sync\n"
    "SaveScript=1\n"
    "DisableTriggers=1\n"
    "ScriptFileName=/tmp/sync.sql\n"
    "InsertMissRecs=1\n"
    "DeleteAddRecs=0\n"
    "UpdateDiffRecs=1\n"
    "SyncInNewTable=0\n"
    "CreateComputed=1\n"
    "UseOnlyCompareKey=0\n"
    "LoadToScriptEditor=0\n"
    "AbortExecuteOnError=1\n"
    "ExecuteScript=1\n"
    "DropIndexes=0\n"
    "CommitAlter=100\n"
    "\n"
    "[#Comment#]\n"
    "Line0=Nightly copy of the shop\n"
    "Line1=checked by hand\n"
    "\n"
    "[#SpecOptions#]\n"
    "LockTables=1\n"
    "\n"
    "[Table0]\n"
    "#SourceTable#=orders\n"
    "#TargetTable#=orders\n"
    "Synchronize=1\n"
    "id=id\n"
    "id_CompareKey=1\n"
    "customer=customer\n"
    "customer_CompareKey=1\n"
    "note=note\n"
    "note_CompareKey=0\n"
    "amount=total\n"
    "amount_CompareKey=0\n"
    "\n"
    "[Table1]\n"
    "#SourceTable#=items\n"
    "#TargetTable#=items\n"
    "Synchronize=0\n"
    "id=id\n"
    "id_CompareKey=1\n"
    "qty=qty\n"
    "qty_CompareKey=0\n";

TEST_F(TemplateFileTest, GoldenTemplateText) {
  auto options = MakeOptions();
  auto engine = NewEngine();
  MakeJob(*options, *engine);
  const std::string file = settings_.Dir().File("golden.vkt");
  options->SaveTemplate(file, engine.get(), &source_tunnel_, &target_tunnel_);

  // The passwords and the tunnel secret are scrambled with the product's fixed constants
  // ("secret" and "pw"): files written by one version are read by the next.
  EXPECT_EQ(ReadFileBytes(file), kGoldenTemplate);
}

TEST_F(TemplateFileTest, RoundTripGivesTheSameOptionsPairsKeysAndComment) {
  auto saved = MakeOptions();
  auto engine = NewEngine();
  MakeJob(*saved, *engine);
  const std::string file = settings_.Dir().File("job.vkt");
  saved->SaveTemplate(file, engine.get(), &source_tunnel_, &target_tunnel_);

  // The job is loaded into fresh options, so whatever differs from the defaults afterwards must
  // have come from the file.
  auto loaded = MakeOptions();
  int version = 0;
  // version starts at 0 and is filled in by the load from the Version line; the tunnel loads below
  // depend on it.
  loaded->LoadFromFile(file, version, /*check_product=*/true);
  EXPECT_EQ(version, 2);
  EXPECT_EQ(DescribeJob(*loaded), DescribeJob(*saved));
  EXPECT_EQ(loaded->Warnings().Text(), "");

  // The engine's own reader, and the one that reports.
  auto reread = NewEngine();
  AddPair(*reread, "odd", "odd", {"id=id"}, {"id"});  // replaced by the template's pairs
  reread->LoadFromFile(file);
  EXPECT_EQ(DescribePairs(*reread), DescribePairs(*engine));
  TMemIniFile ini(file);
  TStringList warnings;
  // The same engine is loaded a second time. The pairs must be replaced and not added to, or the
  // description would no longer match that of the saved engine.
  LoadTemplateTables(*reread, ini, "#", &warnings);
  EXPECT_EQ(DescribePairs(*reread), DescribePairs(*engine));
  EXPECT_EQ(warnings.Text(), "");

  TTunnelOptions tunnel(&MyOrvAppConsts());
  // The last argument is true for this file, since its version is 2. The expected password is the
  // plain "pw" and not the stored 1B9C, so the check covers unscrambling as well.
  tunnel.LoadFromIni(file, kTplSourceSection, version > 1);
  EXPECT_EQ(tunnel.GetTunnelType(), ttSSH);
  EXPECT_EQ(tunnel.GetSSHPassword(), "pw");
  TTunnelOptions http(&MyOrvAppConsts());
  http.LoadFromIni(file, kTplTargetSection, version > 1);
  EXPECT_EQ(http.GetTunnelType(), ttHTTP);
  EXPECT_EQ(http.GetHTTPSecret(), "pw");
  EXPECT_TRUE(http.GetHTTPAcceptUntrustedCertificate());

  // The engine's writer on its own gives the same table sections.
  const std::string tables_only = settings_.Dir().File("tables.vkt");
  engine->SaveToFile(tables_only);
  // A third engine starts without pairs, so its description can come from the tables-only file
  // alone.
  auto from_tables = NewEngine();
  from_tables->LoadFromFile(tables_only);
  EXPECT_EQ(DescribePairs(*from_tables), DescribePairs(*engine));
}

// Table sections that do not fit the databases: each is skipped or read in part, with its
// warning; the other sections are read as they are.
TEST_F(TemplateFileTest, BrokenTableSectionsAreSkippedAndReported) {
  // The text ends inside [Table0], so a line appended directly to it, such as "total=total", still
  // belongs to that section until the next header.
  const std::string good =
      "[Table0]\n#SourceTable#=orders\n#TargetTable#=orders\nSynchronize=1\n"
      "id=id\nid_CompareKey=1\ncustomer=customer\ncustomer_CompareKey=0\n";
  // This section usually follows the broken part, which shows that reading goes on after a
  // problem. Its number 9 leaves a gap after [Table0], so the numbers need not be consecutive.
  const std::string items =
      "[Table9]\n#SourceTable#=items\n#TargetTable#=items\nSynchronize=0\n"
      "id=id\nid_CompareKey=1\nqty=qty\nqty_CompareKey=0\n";
  const std::string good_pairs = "orders->orders: id=id* customer=customer\n";
  const std::string items_pair = "items->items nosync: id=id* qty=qty\n";
  struct Case {
    const char* name;
    std::string text;
    std::string pairs;
    // An empty text means that no warning at all may be given; any other text has to appear
    // somewhere in the warnings.
    std::string warning;
    // This is compared in full, and the empty default demands that the first pair has no key
    // problem.
    std::string key_problem = {};  // of the first pair
  };
  // In "garbage flag", Synchronize=maybe leaves the pair synchronized, while id_CompareKey=yes
  // leaves id out of the key; hence "orders->orders: id=id" and the missing-key message. In
  // "truncated file", items is cut five characters into "#TargetTable#", leaving "#Targ", so the
  // section names its source table only.
  const Case cases[] = {
      {"source table only",
       good + "[Table1]\n#SourceTable#=only_src\n#TargetTable#=only_src\nid=id\n" + items,
       good_pairs + items_pair,
       "Template section [Table1]: the target table 'only_src' does not exist; the section is "
       "skipped"},
      {"target table only",
       good + "[Table1]\n#SourceTable#=only_trg\n#TargetTable#=only_trg\nid=id\n" + items,
       good_pairs + items_pair, "the source table 'only_trg' does not exist"},
      {"neither table", good + "[Table1]\n#SourceTable#=gone\n#TargetTable#=gone2\n" + items,
       good_pairs + items_pair, "neither the source table 'gone' nor the target table 'gone2'"},
      {"no tables named", good + "[Junk]\nkey=value\n" + items, good_pairs + items_pair,
       "Template section [Junk] names no tables"},
      {"field in the source only", good + "amount=amount\namount_CompareKey=1\n" + items,
       good_pairs + items_pair,
       "Template section [Table0]: the target table 'orders' has no field 'amount'; the line "
       "is skipped",
       // The key without it might match the wrong rows.
       "table `orders`: column `amount` cannot be part of the compare key: the target table has "
       "no column of that name; choose its partner in the Target Fields column, tick Key Field "
       "for other fields that identify a row, or clear the table's target table to leave it "
       "out"},
      {"field in the target only", good + "total=total\n" + items, good_pairs + items_pair,
       "the source table 'orders' has no field 'total'"},
      {"target field taken twice", good + "note=customer\n" + items, good_pairs + items_pair,
       "the line 'note' is skipped: Cannot add item"},
      {"repeated line", good + "customer=note\n" + items, good_pairs + items_pair,
       "Template line 'customer' appears more than once in section [Table0]"},
      {"the same pair twice",
       good + items + "[Table2]\n#SourceTable#=orders\n#TargetTable#=orders\nnote=note\n",
       good_pairs + items_pair, "Template section [Table2] is skipped: Cannot add item 'orders'"},
      {"garbage flag",
       "[Table0]\n#SourceTable#=orders\n#TargetTable#=orders\nSynchronize=maybe\nid=id\n"
       "id_CompareKey=yes\n" +
           items,
       "orders->orders: id=id\n" + items_pair,
       "Template value id_CompareKey=yes in section [Table0] is not a valid number",
       "table `orders` has no compare key"},
      // A key narrowed to the columns that can be keys might match the wrong rows: the pair
      // is refused by name instead.
      {"text field as compare key", good + "note=note\nnote_CompareKey=1\n" + items,
       "orders->orders: id=id* customer=customer note=note\n" + items_pair, "",
       "table `orders`: column `note` cannot be part of the compare key: it is text in the "
       "source and text in the target, and the server orders TEXT, BLOB, JSON and geometry "
       "values by their first bytes only (max_sort_length), while the comparison reads both "
       "tables in the order of the key; untick Key Field for it and tick fields that identify "
       "a row instead (in a template: its _CompareKey lines), or give the column a type such as "
       "VARCHAR or VARBINARY in both databases"},
      {"option sections are not tables",
       "[#Options#]\nBlobs=1\n[Extra#]\n#SourceTable#=orders\n#TargetTable#=orders\n" + good +
           items,
       good_pairs + items_pair, ""},
      {"truncated file", good + items.substr(0, items.find("#TargetTable#") + 5), good_pairs,
       "Template section [Table9] names only one table ('items')"},
      {"truncated header", good + "[Tab", good_pairs,
       "Template section header '[Tab' below section [Table0] is not closed by ']'"},
      // The lines below a header cut short are not taken for lines of the section above it.
      {"header cut short before a section",
       good + "[Table1\n#SourceTable#=orders\n#TargetTable#=orders\nnote=note\n" + items,
       good_pairs + items_pair,
       "Template section header '[Table1' below section [Table0] is not closed by ']'; the "
       "lines below it up to the next section are ignored"},
      // A name written with a line break reads as the part before it: another table.
      {"table name with a line feed",
       good + "[Table1]\n#SourceTable#=items\nold\n#TargetTable#=items\nid=id\n" + items,
       good_pairs + items_pair,
       "Template section [Table1]: the table name 'items' of line '#SourceTable#' goes on in "
       "the next line; a table name with a line break cannot be read from a template, the "
       "section is skipped"},
      {"table name with a carriage return",
       good + "[Table1]\n#SourceTable#=items\n#TargetTable#=items\rold\nid=id\n" + items,
       good_pairs + items_pair, "the table name 'items' of line '#TargetTable#' goes on"},
  };
  for (const Case& c : cases) {
    // The case name is added to each failure message from this pass of the loop, since the checks
    // below are the same for every case.
    SCOPED_TRACE(c.name);
    WriteFileBytes(settings_.Dir().File("broken.vkt"), c.text);
    auto engine = NewEngine();
    AddPair(*engine, "odd", "odd", {"id=id"}, {"id"});  // pairs held before are replaced
    TMemIniFile ini(settings_.Dir().File("broken.vkt"));
    TStringList warnings;
    LoadTemplateTables(*engine, ini, "#", &warnings);
    EXPECT_EQ(DescribePairs(*engine), c.pairs);
    if (c.warning.empty()) {
      EXPECT_EQ(warnings.Text(), "");
    } else {
      // Searching for a part allows further warnings beside it: the "garbage flag" case has two
      // bad values, but only the one for id_CompareKey is looked for.
      EXPECT_NE(warnings.Text().find(c.warning), std::string::npos) << warnings.Text();
    }
    // The check on the pairs above does not stop the test when it fails, so an empty list is
    // possible here and GetItem(0) must not be reached then.
    if (engine->TableList().Count() > 0) {
      EXPECT_EQ(engine->TableList().GetItem(0)->CompareKeyProblem(), c.key_problem);
    }
  }
}

// An INI line cannot carry a line break: a table whose name holds one is refused by name, the
// break shown as "\n" or "\r", and nothing is written.
TEST_F(TemplateFileTest, TableNamesWithLineBreaksAreRefusedWhenSaving) {
  // The names bring their own backticks and hold a real line feed or carriage return, which MySQL
  // accepts inside a quoted name. Both tables are made in both databases.
  for (const std::string* db : {&source_name_, &target_name_})
    for (const char* name : {"`items\nold`", "`items\rold`"})
      session_.Exec("CREATE TABLE " + QuoteMySqlName(*db) + "." + name + " (id INT PRIMARY KEY)");
  // The constructor read the table lists before these tables existed, so without a new refresh the
  // lookups below would not find them.
  source_.MyTables().RefreshFull();
  target_.MyTables().RefreshFull();
  auto options = MakeOptions();
  auto engine = NewEngine();
  AddPair(*engine, "items", "items", {"id=id"}, {"id"});
  // Paired by hand: the pair is not read, only its names are.
  std::string owner;
  // The source table has the line feed and the target table the carriage return, so one pair gives
  // both messages. The list's own AddPair is used because the fixture's helper would also load the
  // columns.
  engine->TableList().AddPair(engine->FindTableIndex("items\nold", true, owner),
                              engine->FindTableIndex("items\rold", false, owner));
  // The doubled backslash stands for a visible backslash and letter in the message, not a real
  // break. The order counts too: the source name comes before the target name.
  EXPECT_EQ(
      TemplateTableProblems(*engine),
      (std::vector<std::string>{"The table name 'items\\nold' cannot be stored in a template",
                                "The table name 'items\\rold' cannot be stored in a template"}));
  // The valid items pair comes first in the list, yet the whole save is refused; a job is not
  // stored without its bad pairs.
  ExpectSaveRefused(*options, *engine, "'items\\nold'");
}

TEST_F(TemplateFileTest, FieldNamesThatCollideWithTemplateKeysAreReportedWhenSaving) {
  auto options = MakeOptions();
  auto engine = NewEngine();
  AddPair(*engine, "items", "items", {"id=id", "qty=qty"}, {"id"});
  // The reference is kept because the same pair is changed further down, first to take out the
  // colliding fields and then to set and clear its key error.
  TCompareTable& odd = AddPair(*engine, "odd", "odd", {"id=id"}, {"id"});
  // This adds the remaining columns of the odd table to the pair. Without them there would be no
  // collisions to report, so the test stops here if it fails.
  ASSERT_TRUE(engine->AutoFillFields(odd));
  const std::vector<std::string> problems = TemplateTableProblems(*engine);
  // The messages are joined into one text, so each expected part can be searched for without
  // relying on their order.
  std::string all;
  for (const std::string& problem : problems) all += problem + "\n";
  for (const char* expected :
       {"Table 'odd': the field 'Synchronize' collides with the template key 'Synchronize'",
        "Table 'odd': the fields 'x' and 'x_CompareKey' both need the template line "
        "'x_CompareKey'",
        "Table 'odd': the field name '#tag' begins or ends with '#'",
        "Table 'odd': the field name 'a=b' cannot be stored in a template",
        "Table 'odd': the field name ';c' cannot be stored in a template",
        "Table 'odd': the field name '[d' cannot be stored in a template"})
    EXPECT_NE(all.find(expected), std::string::npos) << expected << "\n" << all;
  // Of the eight columns, id is harmless, and x and x_CompareKey share one message, which leaves
  // six. The count catches extra messages that the search above would miss.
  EXPECT_EQ(problems.size(), 6u) << all;

  // Refused before anything is written.
  const std::string file = ExpectSaveRefused(*options, *engine, "x_CompareKey");
  // The engine's own writer has to refuse as the job's does, and the old file has to survive that
  // attempt too.
  EXPECT_THROW(engine->SaveToFile(file), ETemplateError);
  EXPECT_EQ(ReadFileBytes(file), "old template\n");

  // A pair refused for its key is not saved with a narrower one.
  odd.Fields().Clear();
  // Index 0 is the first column on both sides, id, so the pair now holds one harmless field,
  // marked as key.
  odd.Fields().AddPair(0, 0)->SetIsKey(true);
  // The key error is set by hand. The odd table has no column named body; only the message
  // matters, and it must block saving although the remaining key is usable.
  odd.KeyError = KeyColumnRefused("odd", "body");
  // Exactly one message is expected, which also shows that the name collisions went away with the
  // cleared fields.
  EXPECT_EQ(
      TemplateTableProblems(*engine),
      std::vector<std::string>{"table `odd`: column `body` cannot be part of the compare key"});

  // Without the colliding pairs the same job saves.
  odd.KeyError.clear();
  EXPECT_TRUE(TemplateTableProblems(*engine).empty());
  // This save goes to the file that the refused attempts left untouched, and now it must replace
  // the old content.
  options->SaveTemplate(file, engine.get(), nullptr, nullptr);
  // The odd pair was added after items, so it is written as [Table1].
  EXPECT_NE(ReadFileBytes(file).find("[Table1]\n#SourceTable#=odd\n"), std::string::npos);
}

}  // namespace
}  // namespace dv
