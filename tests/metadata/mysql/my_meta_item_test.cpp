/*
 * Checks how a schema item logs its changes, builds alter text from them, and behaves when loading
 * or refreshing fails. The change log links most of the tests: setters add to it, and its undo
 * entries become the alter text. Items are first named and then given an empty log, so that only
 * later changes count. The resource text hook is shared by the whole program, so the test that
 * sets it also resets it.
 */
#include "metadata/mysql/my_meta_item.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "metadata/model/meta_object_model.h"

namespace dv {
namespace {

class ThrowingItem : public TMyMetaItem {
 public:
  using TMyMetaItem::TMyMetaItem;
  bool seen_loading = false;
  void DoLoadDefinition() override {
    // Read during the load, because the flag is down again once LoadDefinition has passed the
    // exception on.
    seen_loading = LoadingDefinition();
    throw Exception("unreadable");
  }
};

// An item as a refresh leaves it: named, with an empty change log.
void MakeRefreshed(TMyMetaItem& item) {
  item.SetName("v");
  item.ModifyList().Clear();
}

TEST(MyMetaItem, AlterTextJoinsTheUndoStatementsInLogOrder) {
  TMyMetaItem item;
  MakeRefreshed(item);
  EXPECT_EQ(item.GetAlterSQL(), "");
  // An undo entry without text and an entry of another kind add nothing, not even a line end.
  item.ModifyList().AddChange(mkUndo, "");
  item.ModifyList().AddChange(mkChanged, "x");
  EXPECT_EQ(item.GetAlterSQL(), "");
  item.ModifyList().AddChange(mkUndo, "A");
  item.ModifyList().AddChange(mkUndo, "B");
  EXPECT_EQ(item.GetAlterSQL(), "A\r\nB\r\n");
}

TEST(MyMetaItem, SameDescriptionOrDefinerLogsNothing) {
  TMyMetaItem item;
  MakeRefreshed(item);
  item.SetDescription("");
  item.SetDefiner("");
  EXPECT_EQ(item.ModifyList().Count(), 0);
  item.SetDefiner("root@localhost");
  EXPECT_TRUE(item.ModifyList().HasKind(mkChanged));
  EXPECT_EQ(item.Definer(), "root@localhost");

  // The copy has no definer, so Assign must also overwrite root@localhost with an empty one.
  TMyMetaItem copy;
  copy.SetCreateDefinition("CREATE VIEW v AS SELECT 1");
  item.Assign(copy);
  EXPECT_EQ(item.CreateDefinition(), "CREATE VIEW v AS SELECT 1");
  EXPECT_EQ(item.Definer(), "");
}

TEST(MyMetaItem, LoadingFlagIsClearedWhenLoadingRaises) {
  ThrowingItem item;
  EXPECT_THROW(item.LoadDefinition(), Exception);
  EXPECT_TRUE(item.seen_loading);
  EXPECT_FALSE(item.LoadingDefinition());
}

TEST(MyMetaItem, RefreshFailureNamesObjectThenDatabase) {
  SetResourceTextHook({});
  EXPECT_EQ(EMySQLMetaRefreshFail("t.c", "shop").Message(),
            "Can't find object t.c in the shop database.");
  // A translation whose placeholders do not fit falls back to the built-in text.
  SetResourceTextHook([](const std::string& ident, const std::string&, std::string& text) {
    if (ident == "idsMetaRefreshFailFmt") text = "%d %d";
  });
  EXPECT_EQ(EMySQLMetaRefreshFail("t.c", "shop").Message(),
            "Can't find object t.c in the shop database.");
  SetResourceTextHook({});
}

TEST(MyMetaItem, WithoutMySqlDatabaseApplyAndCancelSendNothing) {
  TMyMetaItem item;
  item.SetStateFlag(TMetaObject::kUndoOnCancel, true);
  item.ModifyList().AddChange(mkUndo, "DROP TABLE nothing");
  EXPECT_EQ(item.GetMyDatabase(), nullptr);
  EXPECT_NO_THROW(item.CancelChanges());
  EXPECT_NO_THROW(item.Apply());
}

}  // namespace
}  // namespace dv
