// The published properties of the query and the update component, stored and loaded through
// the settings engines: parameters as "ParamData", statement lines as string lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "baseapp/settings_storage.h"
#include "dataaccess/datasets/mysql_dataset.h"
#include "dataaccess/datasets/update_sql.h"
#include "platform/mem_ini_file.h"
#include "platform/reg_store.h"
#include "platform/text_conv.h"
#include "tests/support/temp_dir.h"

namespace dv {
namespace {

using test::TempDir;

std::vector<std::string> PublishedNames(const TPersistent& object) {
  std::vector<std::string> names;
  for (const TPropInfo* prop : GetPropList(object)) names.push_back(prop->name);
  return names;
}

// Whether the names appear in the list in this order (others may come between).
bool InOrder(const std::vector<std::string>& list, const std::vector<std::string>& names) {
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
  EXPECT_EQ(GetPropInfo(query, "ParamData"), nullptr);

  TZSqlUpdate update;
  EXPECT_EQ(PublishedNames(update),
            (std::vector<std::string>{"Name", "Tag", "DeleteSql", "InsertSql", "ModifySql",
                                      "ParamCheck", "Params"}));
  EXPECT_FALSE(GetPropInfo(update, "Params")->stored);
}

// Both engines over a private store; values of parameters are stored as variants.
struct EngineWay {
  const char* name;
  std::function<void(TempDir&, TPersistent&, bool)> run;  // save (true) or load
};

TTypeKinds WithVariants() {
  TTypeKinds kinds = DefaultStorageTypeKinds();
  kinds.Include(TTypeKind::tkVariant);
  return kinds;
}

const EngineWay kWays[] = {
    {"registry",
     [](TempDir& dir, TPersistent& obj, bool save) {
       TRegistryStorage storage;
       storage.Store = std::make_shared<RegStore>(dir.File("registry"));
       storage.Path = "Software\\Query";
       storage.Instance = &obj;
       storage.TypeKinds = WithVariants();
       save ? storage.Save() : storage.Load();
     }},
    {"ini",
     [](TempDir& dir, TPersistent& obj, bool save) {
       TIniStorage storage;
       storage.FileName = dir.File("query.ini");
       storage.Section = "Query";
       storage.Instance = &obj;
       storage.TypeKinds = WithVariants();
       save ? storage.Save() : storage.Load();
     }},
};

// name:type:value of every parameter.
std::string ParamsText(const TParams& params) {
  std::string text;
  for (int i = 0; i < params.Count(); ++i) {
    const TParam* p = params.Items(i);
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
    saved.SetSqlText(u"SELECT * FROM t\r\nWHERE id = :id AND name = :name\r\nORDER BY %order");
    saved.Params().ParamByName(u"id").SetAsInteger(7);
    saved.Params().ParamByName(u"name").SetAsWideString(u"Zoë");
    saved.Macros().ParamByName(u"order").SetAsString("name");
    saved.SetCachedUpdates(true);
    saved.SetLinkFields(u"id=master_id");
    saved.SetLinkOptions(TZLinkOptions{loLinkRequery, loCascadeDelete});
    saved.SetIndexFieldNames(u"name");
    TStringList sort;
    sort.Add("name=DESC");
    saved.SetSortFields(sort);
    saved.SetRequestLive(true);
    way.run(dir, saved, true);

    TZMySqlQuery loaded;
    way.run(dir, loaded, false);
    EXPECT_EQ(loaded.SqlText(), saved.SqlText());
    EXPECT_EQ(loaded.Sql().Count(), 3);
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
    way.run(dir, by_name, true);
    TZMySqlQuery by_name_loaded;
    way.run(dir, by_name_loaded, false);
    EXPECT_EQ(by_name_loaded.IndexName(), u"PRIMARY");
  }
}

TEST(DatasetStoredProperties, ParametersAreStoredAsParamDataOnly) {
  TempDir dir;
  TZMySqlQuery query;
  query.SetSqlText(u"SELECT * FROM t WHERE id = :id");
  kWays[1].run(dir, query, true);
  TMemIniFile ini(dir.File("query.ini"));
  EXPECT_TRUE(ini.SectionExists("Query\\ParamData"));
  EXPECT_EQ(ini.ReadString("Query\\ParamData", "Item0", ""), "Query\\ParamData\\Item0");
  EXPECT_EQ(ini.ReadString("Query\\ParamData\\Item0", "Name", ""), "id");
  EXPECT_FALSE(ini.SectionExists("Query\\Params"));
  EXPECT_EQ(ini.ReadString("Query", "Sql", ""), "\"SELECT * FROM t WHERE id = :id\"");

  // Without parameters there is no ParamData, and none of an earlier save stays behind.
  query.SetSqlText(u"SELECT * FROM t");
  ASSERT_EQ(query.Params().Count(), 0);
  kWays[1].run(dir, query, true);
  TMemIniFile again(dir.File("query.ini"));
  EXPECT_FALSE(again.SectionExists("Query\\ParamData"));
}

TEST(DatasetStoredProperties, AnUpdateObjectRoundTripsThroughBothEngines) {
  for (const EngineWay& way : kWays) {
    SCOPED_TRACE(way.name);
    TempDir dir;
    TZSqlUpdate saved;
    saved.SetParamCheck(true);
    saved.SetModifySqlText(u"UPDATE t SET a = :P1\r\nWHERE a = :OLD_P2");
    saved.SetInsertSqlText(u"INSERT INTO t (a) VALUES (:P1)");
    saved.SetDeleteSqlText(u"DELETE FROM t WHERE a = :OLD_P2");
    ASSERT_EQ(saved.Params().Count(), 2);
    saved.Params().ParamByName(u"P1").SetAsLargeInt(-12);
    way.run(dir, saved, true);

    TZSqlUpdate loaded;
    way.run(dir, loaded, false);
    EXPECT_TRUE(loaded.ParamCheck());
    EXPECT_EQ(loaded.ModifySql().Text(), saved.ModifySql().Text());
    EXPECT_EQ(loaded.InsertSql().Text(), saved.InsertSql().Text());
    EXPECT_EQ(loaded.DeleteSql().Text(), saved.DeleteSql().Text());
    EXPECT_EQ(ParamsText(loaded.Params()), "OLD_P2:ftUnknown:;P1:ftLargeint:-12;");
  }
}

}  // namespace
}  // namespace dv
