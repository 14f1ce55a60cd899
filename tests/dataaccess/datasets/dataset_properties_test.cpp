// The published properties of the query, the update component and the connection, transaction
// and batch components, stored and loaded through the settings engines: parameters as
// "ParamData", statement lines as string lists, field definitions and constraints as
// collections, events by their handlers' names, and the components one of them works with as
// references (their names).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "baseapp/settings_storage.h"
#include "dataaccess/client/batch_sql.h"
#include "dataaccess/client/database_components.h"
#include "dataaccess/datasets/mysql_dataset.h"
#include "dataaccess/datasets/update_sql.h"
#include "platform/data_source.h"
#include "platform/mem_ini_file.h"
#include "platform/reg_store.h"
#include "platform/string_list.h"
#include "platform/text_conv.h"
#include "tests/support/registry_dump.h"
#include "tests/support/temp_dir.h"

namespace dv {
namespace {

using test::TempDir;

// Saves components' published properties through a registry and an ini engine, loads them into
// fresh objects, and checks both the values that come back and the text in the store. Each entry
// of kWays hides one engine behind the same two callbacks, so a test can loop over the engines. A
// save and its load share nothing but a TempDir, so the save has to come first and both must use
// the same directory. TModule supplies named components under one owner, in which stored
// references and handler names are looked up, and kStoredComponents describes for each component
// what to fill in and what to check.
std::vector<std::string> PublishedNames(const TPersistent& object) {
  std::vector<std::string> names;
  for (const TPropInfo* prop : GetPropList(object)) names.push_back(prop->name);
  return names;
}

// Whether the names appear in the list in this order (others may come between).
bool InOrder(const std::vector<std::string>& list, const std::vector<std::string>& names) {
  // Each search starts where the previous name was found, which is what enforces the order: a name
  // that occurs only earlier in the list runs to the end and gives false. An empty list of names
  // gives true.
  auto it = list.begin();
  for (const std::string& name : names) {
    it = std::find(it, list.end(), name);
    if (it == list.end()) return false;
  }
  return true;
}

TEST(DatasetPublishedProperties, ListsFollowTheComponentsTables) {
  TZMySqlQuery query;
  const std::vector<std::string> names = PublishedNames(query);
  // The names are checked in two separate runs, so nothing is claimed about how the entries of
  // this list lie relative to those of the next one.
  EXPECT_TRUE(InOrder(names, {"Database", "Transaction", "UpdateObject", "Version", "CachedUpdates",
                              "ShowRecordTypes", "Options", "LinkFields", "LinkOptions",
                              "MasterSource", "IndexDefs", "IndexName", "IndexFieldNames",
                              "OnApplyUpdateError", "OnUpdateRecord", "OnProgress", "SortFields"}));
  EXPECT_TRUE(InOrder(names, {"MacroChar", "Macros", "MacroCheck", "Params", "ParamCheck",
                              "DataSource", "Sql", "RequestLive", "Active"}));
  for (const char* event : {"BeforeOpen", "AfterScroll", "OnCalcFields", "OnPostError",
                            "OnFilterRecord", "OnNewRecord"}) {
    const TPropInfo* prop = GetPropInfo(query, event);
    ASSERT_NE(prop, nullptr) << event;
    EXPECT_EQ(prop->kind, TTypeKind::tkMethod) << event;
  }
  // The parameters are published, but stored only as "ParamData".
  EXPECT_FALSE(GetPropInfo(query, "Params")->stored);
  // "ParamData" is a name found in the store alone; looked up as a property of the query it gives
  // nothing.
  EXPECT_EQ(GetPropInfo(query, "ParamData"), nullptr);

  TZSqlUpdate update;
  // Unlike the query's lists, this one is compared whole, so a property added to, removed from or
  // moved within the update component fails the test.
  EXPECT_EQ(PublishedNames(update),
            (std::vector<std::string>{"Name", "Tag", "DeleteSql", "InsertSql", "ModifySql",
                                      "ParamCheck", "Params"}));
  EXPECT_FALSE(GetPropInfo(update, "Params")->stored);
}

// Both engines over a private store; values of parameters are stored as variants. stored gives
// everything the store holds, as text.
struct EngineWay {
  // Shown in failure traces, and also compared with "ini" by StoredValue to choose the form of a
  // stored line.
  const char* name;
  // Every call builds a new storage object, so a load can see only what an earlier save with the
  // same TempDir left behind. The kinds decide which sorts of property take part.
  std::function<void(TempDir&, TPersistent&, bool, TTypeKinds)> run;  // save (true) or load
  // Reads the store afresh from the TempDir, so it is to be called after a save there.
  std::function<std::string(TempDir&)> stored;
};

// Starts from the default kinds and adds variants, since these tests compare the values of
// parameters after a load and not just their names. Save and load are given the same set.
TTypeKinds WithVariants() {
  TTypeKinds kinds = DefaultStorageTypeKinds();
  kinds.Include(TTypeKind::tkVariant);
  return kinds;
}

// The order matters: ParametersAreStoredAsParamDataOnly takes the ini engine as kWays[1] and then
// opens query.ini itself.
const EngineWay kWays[] = {
    {"registry",
     [](TempDir& dir, TPersistent& obj, bool save, TTypeKinds kinds) {
       TRegistryStorage storage;
       storage.Store = std::make_shared<RegStore>(dir.File("registry"));
       storage.Path = "Software\\Query";
       storage.Instance = &obj;
       storage.TypeKinds = kinds;
       save ? storage.Save() : storage.Load();
     },
     [](TempDir& dir) {
       // A second RegStore on the same path, so the dump shows what the save left there and not
       // the state of the storage object that wrote it.
       RegStore store(dir.File("registry"));
       return test::DumpRegistry(store, "Software\\Query");
     }},
    {"ini",
     [](TempDir& dir, TPersistent& obj, bool save, TTypeKinds kinds) {
       TIniStorage storage;
       storage.FileName = dir.File("query.ini");
       // The section is the root of the stored object; nested objects get sections below it, such
       // as "Query\ParamData\Item0".
       storage.Section = "Query";
       storage.Instance = &obj;
       storage.TypeKinds = kinds;
       save ? storage.Save() : storage.Load();
     },
     [](TempDir& dir) { return test::ReadFileBytes(dir.File("query.ini")); }},
};

// name:type:value of every parameter.
std::string ParamsText(const TParams& params) {
  std::string text;
  for (int i = 0; i < params.Count(); ++i) {
    const TParam* p = params.Items(i);
    // The type is written by its name, and a parameter without a value leaves the last part empty:
    // an unset OLD_P2 reads "OLD_P2:ftUnknown:;".
    text += Utf16ToUtf8(p->Name()) + ":" + FieldTypeInfo().NameOf(p->DataType()) + ":" +
            p->AsString() + ";";
  }
  return text;
}

TEST(DatasetStoredProperties, AQueryRoundTripsThroughBothEngines) {
  for (const EngineWay& way : kWays) {
    SCOPED_TRACE(way.name);
    TempDir dir;
    TZMySqlQuery saved;
    // The text has to be set before the values: its :id and :name make the parameters, and its
    // %order the macro, that the next lines look up by name.
    saved.SetSqlText(u"SELECT * FROM t\r\nWHERE id = :id AND name = :name\r\nORDER BY %order");
    saved.Params().ParamByName(u"id").SetAsInteger(7);
    saved.Params().ParamByName(u"name").SetAsWideString(u"Zoë");
    saved.Macros().ParamByName(u"order").SetAsString("name");
    saved.SetCachedUpdates(true);
    saved.SetLinkFields(u"id=master_id");
    saved.SetLinkOptions(TZLinkOptions{loLinkRequery, loCascadeDelete});
    saved.SetIndexFieldNames(u"name");
    // The sort fields are a list of name=direction lines, handed over as a whole; with a single
    // entry their comma text is that entry, "name=DESC".
    TStringList sort;
    sort.Add("name=DESC");
    saved.SetSortFields(sort);
    saved.SetRequestLive(true);
    way.run(dir, saved, true, WithVariants());

    TZMySqlQuery loaded;
    way.run(dir, loaded, false, WithVariants());
    EXPECT_EQ(loaded.SqlText(), saved.SqlText());
    // The text has two CRLF breaks, so it must come back as three lines and not as one long
    // string.
    EXPECT_EQ(loaded.Sql().Count(), 3);
    // Checks name, type and value together: a number that came back as text would show as another
    // type even if its digits were the same.
    EXPECT_EQ(ParamsText(loaded.Params()), "id:ftInteger:7;name:ftWideString:Zoë;");
    EXPECT_EQ(ParamsText(loaded.Macros()), "order:ftString:name;");
    EXPECT_TRUE(loaded.CachedUpdates());
    EXPECT_EQ(loaded.LinkFields(), u"id=master_id");
    EXPECT_EQ(loaded.LinkOptions(), (TZLinkOptions{loLinkRequery, loCascadeDelete}));
    EXPECT_EQ(loaded.IndexFieldNames(), u"name");
    EXPECT_EQ(loaded.SortFields().CommaText(), "name=DESC");
    EXPECT_TRUE(loaded.RequestLive());

    // An index chosen by name survives the empty IndexFieldNames stored beside it.
    TZMySqlQuery by_name;
    by_name.SetIndexName(u"PRIMARY");
    // This save goes into the directory the first query was stored in, under the same root, so it
    // replaces those values, among them the IndexFieldNames "name".
    way.run(dir, by_name, true, WithVariants());
    TZMySqlQuery by_name_loaded;
    way.run(dir, by_name_loaded, false, WithVariants());
    EXPECT_EQ(by_name_loaded.IndexName(), u"PRIMARY");
  }
}

TEST(DatasetStoredProperties, ParametersAreStoredAsParamDataOnly) {
  TempDir dir;
  TZMySqlQuery query;
  query.SetSqlText(u"SELECT * FROM t WHERE id = :id");
  // One engine is enough here, because the test looks at the layout of the ini file itself.
  kWays[1].run(dir, query, true, WithVariants());
  TMemIniFile ini(dir.File("query.ini"));
  EXPECT_TRUE(ini.SectionExists("Query\\ParamData"));
  // A collection's section lists its items by the path of their own sections: Item0 holds
  // "Query\ParamData\Item0", and that section holds the parameter's Name, "id".
  EXPECT_EQ(ini.ReadString("Query\\ParamData", "Item0", ""), "Query\\ParamData\\Item0");
  EXPECT_EQ(ini.ReadString("Query\\ParamData\\Item0", "Name", ""), "id");
  EXPECT_FALSE(ini.SectionExists("Query\\Params"));
  // A string list is stored as one comma-separated value. The statement is a single line
  // containing spaces, so it stands in quotes as one item.
  EXPECT_EQ(ini.ReadString("Query", "Sql", ""), "\"SELECT * FROM t WHERE id = :id\"");

  // Without parameters there is no ParamData, and none of an earlier save stays behind.
  query.SetSqlText(u"SELECT * FROM t");
  // Makes sure the new text really dropped the parameter; otherwise the missing section checked
  // below would prove nothing.
  ASSERT_EQ(query.Params().Count(), 0);
  kWays[1].run(dir, query, true, WithVariants());
  // The file is opened again because the first object was filled before the second save.
  TMemIniFile again(dir.File("query.ini"));
  EXPECT_FALSE(again.SectionExists("Query\\ParamData"));
}

TEST(DatasetStoredProperties, AnUpdateObjectRoundTripsThroughBothEngines) {
  for (const EngineWay& way : kWays) {
    SCOPED_TRACE(way.name);
    TempDir dir;
    TZSqlUpdate saved;
    // Parameter checking is switched on before the statements are set, so that the parameters are
    // gathered from them.
    saved.SetParamCheck(true);
    saved.SetModifySqlText(u"UPDATE t SET a = :P1\r\nWHERE a = :OLD_P2");
    saved.SetInsertSqlText(u"INSERT INTO t (a) VALUES (:P1)");
    saved.SetDeleteSqlText(u"DELETE FROM t WHERE a = :OLD_P2");
    // The three statements share one parameter list in which a name counts once: P1 occurs in the
    // UPDATE and the INSERT, OLD_P2 in the UPDATE and the DELETE, which makes two and not four.
    ASSERT_EQ(saved.Params().Count(), 2);
    saved.Params().ParamByName(u"P1").SetAsLargeInt(-12);
    way.run(dir, saved, true, WithVariants());

    TZSqlUpdate loaded;
    way.run(dir, loaded, false, WithVariants());
    EXPECT_TRUE(loaded.ParamCheck());
    EXPECT_EQ(loaded.ModifySql().Text(), saved.ModifySql().Text());
    EXPECT_EQ(loaded.InsertSql().Text(), saved.InsertSql().Text());
    EXPECT_EQ(loaded.DeleteSql().Text(), saved.DeleteSql().Text());
    // Only P1 was given a value, so OLD_P2 must come back still untyped and empty, while P1 keeps
    // its large integer type and its sign.
    EXPECT_EQ(ParamsText(loaded.Params()), "OLD_P2:ftUnknown:;P1:ftLargeint:-12;");
  }
}

// A batch script is stored line by line as a string list: scripts of many lines, with quotes,
// commas, blank and indented lines and text beyond ASCII, come back as they were.
TEST(DatasetStoredProperties, ABatchScriptRoundTripsLineByLine) {
  const struct {
    const char* name;
    std::u16string script;
  } cases[] = {
      {"one line", u"SELECT 1;"},
      {"many lines with blank ones",
       u"DELETE FROM t WHERE id = 1;\r\n\r\nINSERT INTO t VALUES (2, 'b');\r\n\r\n\r\nCOMMIT;"},
      {"quotes and commas",
       u"INSERT INTO t (a, b) VALUES ('it''s', \"say \"\"hi\"\"\");\r\n"
       u"UPDATE `odd``name` SET c = 'x,y' WHERE d = \"1, 2\";"},
      {"indented and non-ASCII",
       u"DELIMITER $$\r\nCREATE PROCEDURE p()\r\nBEGIN\r\n  SELECT 'Zoë €5 \u65e5\u672c';\r\n"
       u"\tSELECT  2 ;\r\nEND$$\r\nDELIMITER ;"},
      {"blank first and last lines", u"\r\n  SELECT 3;  \r\n \r\n"},
  };
  for (const EngineWay& way : kWays) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(way.name) + ": " + c.name);
      TempDir dir;
      TZBatchSql saved;
      saved.SetSqlText(c.script);
      // The lines as the batch itself split them are the yardstick, taken before the save so that
      // saving cannot influence them.
      const std::vector<std::u16string> lines = saved.Sql();
      way.run(dir, saved, true, WithVariants());
      TZBatchSql loaded;
      // The target starts with another script, so the comparison also shows that loading replaces
      // the lines instead of adding to them.
      loaded.SetSqlText(u"older text");
      way.run(dir, loaded, false, WithVariants());
      EXPECT_EQ(loaded.Sql(), lines);
      EXPECT_EQ(Utf16ToUtf8(loaded.SqlText()), Utf16ToUtf8(saved.SqlText()));
    }
  }
  // The published property is the list of lines; changing the list changes the script.
  TZBatchSql batch;
  const TPropInfo* sql = GetPropInfo(batch, "Sql");
  ASSERT_NE(sql, nullptr);
  EXPECT_EQ(sql->kind, TTypeKind::tkClass);
  // The property hands out a list tied to the batch: lines added to it reach the script without
  // setting the property again.
  auto* list = dynamic_cast<TStringList*>(sql->get_object(batch));
  ASSERT_NE(list, nullptr);
  list->Add("SELECT 1;");
  list->Add("SELECT 2;");
  // Lines are joined by CRLF with none after the last one.
  EXPECT_EQ(batch.SqlText(), u"SELECT 1;\r\nSELECT 2;");
}

// The components a data module holds, by name: a stored reference names one of them and loads
// as the one of that name in the module it is loaded into.
struct TModule {
  // The member initialisers have already created every component when this body runs. Only the
  // transaction and the two data sources are linked here; the references of q and batch stay
  // unset, so a test sees them filled only if it sets or loads them.
  TModule() {
    db->SetName("db");
    tr->SetName("tr");
    batch->SetName("batch");
    master->SetName("master");
    master_source->SetName("master_source");
    param_source->SetName("param_source");
    update->SetName("update");
    q->SetName("q");
    tr->SetDatabase(db);
    master_source->SetDataSet(master);
    param_source->SetDataSet(master);
  }
  // Goes by the current name, so the component names in kStoredComponents must match the ones
  // given in the constructor.
  TComponent* Find(const std::string& name) { return owner.FindComponent(name); }

  // Declared first because members are initialised in order and each component below is created
  // with this one as its owner. The owner also destroys them, which is why the plain pointers are
  // never deleted here.
  TComponent owner;
  TZMySqlDatabase* db = new TZMySqlDatabase(&owner);
  TZMySqlTransact* tr = new TZMySqlTransact(&owner);
  TZBatchSql* batch = new TZBatchSql(&owner);
  TZMySqlQuery* master = new TZMySqlQuery(&owner);
  TDataSource* master_source = new TDataSource(&owner);
  TDataSource* param_source = new TDataSource(&owner);
  TZSqlUpdate* update = new TZSqlUpdate(&owner);
  TZMySqlQuery* q = new TZMySqlQuery(&owner);
};

// Events are included on top of the variants. Tests that pass WithVariants alone leave the
// handlers out of the store.
TTypeKinds WithEvents() {
  TTypeKinds kinds = WithVariants();
  kinds.Include(TTypeKind::tkMethod);
  return kinds;
}

struct StoredComponentCase {
  const char* component;               // its name in the module
  std::vector<std::string> published;  // published in this order (others may come between)
  std::vector<std::string> events;     // stored by handler name, "" for none
  std::vector<std::pair<std::string, std::string>> references;  // stored as the name
  // Runs on the module to be saved, before its component is stored; the loaded module never sees
  // it.
  std::function<void(TModule&)> fill;
  // Must set events.front(), because the test looks for that name in the error message.
  std::function<void(TModule&)> assign_handler;  // gives the first event a handler
  // Runs after the load. References are to be compared with the loaded module's own components,
  // since the saved module has different objects under the same names.
  std::function<void(TModule& saved, TModule& loaded)> check;
};

const StoredComponentCase kStoredComponents[] = {
    {"db",
     {"Version", "BeforeConnect", "AfterConnect", "BeforeDisconnect", "AfterDisconnect", "Host"},
     {"BeforeConnect", "AfterConnect", "BeforeDisconnect", "AfterDisconnect"},
     {},
     [](TModule& m) { m.db->SetHost("db.example"); },
     [](TModule& m) { m.db->BeforeConnect = [](TObject*) {}; },
     [](TModule&, TModule& loaded) { EXPECT_EQ(loaded.db->Host(), "db.example"); }},
    {"tr",
     {"BatchCurrentLine", "OnBeforeBatchExec", "OnAfterBatchExec", "OnBatchError", "Database",
      "TransactSafe"},
     {"OnBeforeBatchExec", "OnAfterBatchExec", "OnBatchError"},
     {{"Database", "db"}},
     [](TModule& m) { m.tr->SetAutoCommit(false); },
     [](TModule& m) { m.tr->OnBeforeBatchExec = [](TObject*, std::u16string&) {}; },
     [](TModule&, TModule& loaded) {
       EXPECT_EQ(loaded.tr->Database(), loaded.db);
       EXPECT_FALSE(loaded.tr->AutoCommit());
     }},
    {"batch",
     {"Transaction", "Sql", "SqlStream", "RowsAffected", "OnBeforeExecute", "OnAfterExecute"},
     {"OnBeforeExecute", "OnAfterExecute"},
     {{"Transaction", "tr"}},
     [](TModule& m) {
       // Static so that it outlives this call: the batch is given its address, and the save takes
       // place after fill has returned.
       static std::istringstream stream("not stored");
       m.batch->SetTransaction(m.tr);
       m.batch->SetSqlText(u"SELECT 1; SELECT 2;");
       m.batch->SetSqlStream(&stream);
     },
     [](TModule& m) { m.batch->OnBeforeExecute = [](TObject*) {}; },
     [](TModule&, TModule& loaded) {
       EXPECT_EQ(loaded.batch->Transaction(), loaded.tr);
       EXPECT_EQ(loaded.batch->SqlText(), u"SELECT 1; SELECT 2;");
       EXPECT_EQ(loaded.batch->SqlStream(), nullptr);  // a stream is not stored
     }},
    {"q",
     {"Database", "Transaction", "UpdateObject", "MasterSource", "FieldDefs", "Constraints",
      "IndexDefs"},
     {"OnProgress", "OnApplyUpdateError", "OnUpdateRecord"},
     {{"Database", "db"},
      {"Transaction", "tr"},
      {"UpdateObject", "update"},
      {"MasterSource", "master_source"},
      {"DataSource", "param_source"}},
     [](TModule& m) {
       m.q->SetDatabase(m.db);
       m.q->SetTransaction(m.tr);
       m.q->SetUpdateObject(m.update);
       m.q->SetMasterSource(m.master_source);
       m.q->SetDataSource(m.param_source);
       // The two definitions differ on purpose in type, size and flags: id is required and
       // read-only, price is not required and has size 2 and precision 12. Values lost or mixed up
       // between the items would show in the check.
       TFieldDef* id = m.q->FieldDefs().Add("id", ftLargeint, 0, true, 1);
       id->SetReadOnly(true);
       TFieldDef* price = m.q->FieldDefs().Add("price", ftBCD, 2, false, 2);
       price->SetPrecision(12);
       m.q->Constraints().AddConstraint(u"id > 0", u"price >= 0", u"Zoë's rule");
       m.q->Constraints().Items(0)->FromDictionary = false;
     },
     [](TModule& m) { m.q->OnProgress = [](TObject*, TZProgressStage, TZProgressProc, std::int64_t,
                                           std::int64_t, bool&) {}; },
     [](TModule&, TModule& loaded) {
       TZMySqlQuery& q = *loaded.q;
       EXPECT_EQ(q.Database(), loaded.db);
       EXPECT_EQ(q.Transaction(), loaded.tr);
       EXPECT_EQ(q.UpdateObject(), loaded.update);
       EXPECT_EQ(q.MasterSource(), loaded.master_source);
       EXPECT_EQ(q.DataSource(), loaded.param_source);
       // Guards the indexed access below. A failed ASSERT leaves only this lambda, and the calling
       // test goes on with its remaining checks.
       ASSERT_EQ(q.FieldDefs().Count(), 2);
       const TFieldDef& id = q.FieldDefs().Items(0);
       EXPECT_EQ(id.Name(), "id");
       EXPECT_EQ(id.DataType(), ftLargeint);
       EXPECT_TRUE(id.Required());
       EXPECT_TRUE(id.ReadOnly());
       const TFieldDef& price = q.FieldDefs().Items(1);
       EXPECT_EQ(price.Name(), "price");
       EXPECT_EQ(price.DataType(), ftBCD);
       EXPECT_EQ(price.Size(), 2);
       EXPECT_EQ(price.Precision(), 12);
       EXPECT_FALSE(price.Required());
       ASSERT_EQ(q.Constraints().Count(), 1);
       const TCheckConstraint& rule = *q.Constraints().Items(0);
       EXPECT_EQ(rule.ImportedConstraint, u"id > 0");
       EXPECT_EQ(rule.CustomConstraint, u"price >= 0");
       EXPECT_EQ(rule.ErrorMessage, u"Zoë's rule");
       EXPECT_FALSE(rule.FromDictionary);
     }},
};

// The text a store shows for a value of the object it holds.
std::string StoredValue(const EngineWay& way, const std::string& name, const std::string& value) {
  // The line breaks on both sides make it match a whole line, so neither a longer property name
  // nor a longer value can pass. Database with the value db is sought as "Database=db" in the ini
  // file and "Database=sz:db" in the registry dump; an empty value asks for a line that ends right
  // after the prefix.
  return "\n" + name + (std::string(way.name) == "ini" ? "=" : "=sz:") + value + "\n";
}

TEST(StoredComponents, PublishedListsRoundTripThroughBothEngines) {
  for (const StoredComponentCase& c : kStoredComponents) {
    for (const EngineWay& way : kWays) {
      SCOPED_TRACE(std::string(c.component) + " through " + way.name);
      TempDir dir;
      TModule saved;
      // Marker values on the connection: if saving another component also wrote the database it
      // refers to, they would turn up in that component's store.
      saved.db->SetLogin("someone");
      saved.db->SetPassword("secret-pw");
      c.fill(saved);
      TPersistent& component = *saved.Find(c.component);
      const std::vector<std::string> names = PublishedNames(component);
      EXPECT_TRUE(InOrder(names, c.published)) << ::testing::PrintToString(names);
      for (const std::string& event : c.events) {
        const TPropInfo* prop = GetPropInfo(component, event);
        ASSERT_NE(prop, nullptr) << event;
        EXPECT_EQ(prop->kind, TTypeKind::tkMethod) << event;
      }

      way.run(dir, component, true, WithEvents());
      const std::string stored = way.stored(dir);
      // No handler has been assigned yet, so every event must be present with an empty name. This
      // is why assign_handler comes only after this save.
      for (const std::string& event : c.events)
        EXPECT_NE(stored.find(StoredValue(way, event, "")), std::string::npos) << event << stored;
      for (const auto& [property, name] : c.references)
        EXPECT_NE(stored.find(StoredValue(way, property, name)), std::string::npos)
            << property << stored;
      // A component it refers to is named, never stored with its own settings.
      if (std::string(c.component) != "db") {
        EXPECT_EQ(stored.find("secret-pw"), std::string::npos) << stored;
        EXPECT_EQ(stored.find("someone"), std::string::npos) << stored;
      }

      // A second module with the same component names but new objects, in which the stored names
      // have to find their counterparts.
      TModule loaded;
      TPersistent& target = *loaded.Find(c.component);
      way.run(dir, target, false, WithEvents());
      c.check(saved, loaded);
      // Loading settings must not open a connection, not even when the database component itself
      // is the target.
      EXPECT_FALSE(loaded.db->Connected());
      if (std::string(c.component) != "db") EXPECT_EQ(loaded.db->Login(), "");

      // An assigned handler has no name to be stored under: the property is named.
      c.assign_handler(saved);
      // The save expected to fail gets a directory of its own, apart from the one holding the good
      // store.
      TempDir refused;
      try {
        way.run(refused, component, true, WithEvents());
        ADD_FAILURE() << "a handler without a name was stored";
      } catch (const EPropertyStoreError& error) {
        // The message must contain the property after a dot, for example ".OnProgress" for q.
        EXPECT_NE(error.Message().find("." + c.events.front()), std::string::npos)
            << error.Message();
      }
    }
  }
}

// An event is stored by the name of its handler among the module's handlers and loads as the
// handler of that name in the module it is loaded into; a data source names its dataset.
TEST(StoredComponents, EventsNameTheModulesHandlersAndADataSourceItsDataSet) {
  for (const EngineWay& way : kWays) {
    SCOPED_TRACE(way.name);
    TempDir dir;
    TModule saved;
    saved.owner.Methods().Add<void(TObject*)>("BatchStarting", [](TObject*) {});
    // The event takes the handler found in the module's table, the one registered under a name on
    // the line before. A lambda assigned directly, as in the previous test, has no such name and
    // is refused.
    saved.batch->OnBeforeExecute = *saved.owner.Methods().Find<void(TObject*)>("BatchStarting");
    way.run(dir, *saved.batch, true, WithEvents());
    std::string stored = way.stored(dir);
    EXPECT_NE(stored.find(StoredValue(way, "OnBeforeExecute", "BatchStarting")), std::string::npos)
        << stored;
    EXPECT_NE(stored.find(StoredValue(way, "OnAfterExecute", "")), std::string::npos) << stored;

    TModule loaded;
    TObject* started = nullptr;
    // Registered before the load, which has to find the name in this module. The handler has the
    // saved one's name but records its sender, so the call below shows which of the two was
    // connected.
    loaded.owner.Methods().Add<void(TObject*)>("BatchStarting",
                                               [&](TObject* sender) { started = sender; });
    way.run(dir, *loaded.batch, false, WithEvents());
    // Stops the test here if nothing was connected, since the next line calls the handler.
    ASSERT_TRUE(loaded.batch->OnBeforeExecute);
    loaded.batch->OnBeforeExecute(loaded.batch);
    EXPECT_EQ(started, loaded.batch);
    EXPECT_FALSE(loaded.batch->OnAfterExecute);

    // A module without a handler of that name refuses the name.
    TModule other;
    try {
      way.run(dir, *other.batch, false, WithEvents());
      ADD_FAILURE() << "a handler name that names nothing was loaded";
    } catch (const EPropertyStoreError& error) {
      EXPECT_NE(error.Message().find("'BatchStarting'"), std::string::npos) << error.Message();
    }

    // A separate directory, because the data source is stored under the same root name as the
    // batch and would otherwise share its store.
    TempDir source_dir;
    way.run(source_dir, *saved.master_source, true, WithEvents());
    stored = way.stored(source_dir);
    EXPECT_NE(stored.find(StoredValue(way, "DataSet", "master")), std::string::npos) << stored;
    EXPECT_EQ(stored.find("Sql"), std::string::npos) << stored;  // named, not stored itself
    // The constructor has already linked this source to master, so the link is cut first;
    // otherwise the check would pass even if the load did nothing.
    loaded.master_source->SetDataSet(nullptr);
    way.run(source_dir, *loaded.master_source, false, WithEvents());
    EXPECT_EQ(loaded.master_source->DataSet(), loaded.master);
  }
}

// A reference whose name names no component of the module it is loaded into leaves the
// reference as it was; an empty one clears it.
TEST(StoredComponents, AReferenceLoadsOnlyAsAComponentOfItsName) {
  for (const EngineWay& way : kWays) {
    SCOPED_TRACE(way.name);
    TempDir dir;
    TModule saved;
    saved.q->SetDatabase(saved.db);
    // Renamed after q was linked to it: the name is taken when q is saved, so the store holds
    // "other_db", which no component of the loading module bears.
    saved.db->SetName("other_db");
    way.run(dir, *saved.q, true, WithVariants());
    TModule loaded;
    loaded.q->SetDatabase(loaded.db);
    // The saved query has no update object, so an empty name is stored. Setting one here makes it
    // visible that loading the empty name clears the reference, whereas the unknown database name
    // leaves its reference alone.
    loaded.q->SetUpdateObject(loaded.update);
    way.run(dir, *loaded.q, false, WithVariants());
    EXPECT_EQ(loaded.q->Database(), loaded.db);    // there is no component "other_db"
    EXPECT_EQ(loaded.q->UpdateObject(), nullptr);  // stored as none
  }
}

}  // namespace
}  // namespace dv
