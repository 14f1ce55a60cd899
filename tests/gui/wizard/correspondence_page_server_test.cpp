// The correspondence page against the private test server: two small databases of the test's
// own, an engine made through the class factory, and a wizard host that records what the page
// asks of the window (no progress dialog: ShowProgress gives none).
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "compare/options/compare_factory.h"
#include "compare/engine/compare_field.h"
#include "compare/engine/compare_table.h"
#include "compare/engine/data_compare.h"
#include "dataaccess/sql/mysql_literals.h"
#include "gui/dialogs/message_dialogs.h"
#include "gui/preferences/wizard_options.h"
#include "gui/wizard/correspondence_page.h"
#include "gui/wizard/correspondence_pairs.h"
#include "gui/wizard/wizard_host.h"
#include "metadata/mysql/my_database.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/gui/support/gui_test_kit.h"
#include "tests/gui/support/test_wizard_host.h"
#include "tests/gui/wizard/fake_wizard_controls.h"
#include "tests/metadata/my_test_database.h"

namespace dv::test {
namespace {

// The wizard window as far as the page needs it, with job options of its own.
class TestWizardHost : public TTestWizardHost {
 public:
  TestWizardHost(TDataCompare& engine, TMyDatabase& source_db, TMyDatabase& target_db)
      : TTestWizardHost(engine), options_(TdvOptions::Create<TWizardOptions>(controls_)) {
    options = options_.get();
    source = &source_db;
    target = &target_db;
    compared = false;
  }

 private:
  FakeWizardControls controls_;
  std::unique_ptr<TWizardOptions> options_;
};

// Two databases made for one test: the source holds orders, items, nokey and solo; the target
// orders, items, nokey, other and items_copy. Connected database objects, the engine through the
// class factory, the host and the page.
class CorrespondencePageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    source_name_ = UniqueName("corr_s");
    target_name_ = UniqueName("corr_t");
    for (const std::string& name : {source_name_, target_name_})
      session_.Exec("CREATE DATABASE " + QuoteMySqlName(name) + " CHARACTER SET utf8mb4");
    const std::string s = QuoteMySqlName(source_name_) + ".";
    const std::string t = QuoteMySqlName(target_name_) + ".";
    const std::string orders =
        " (id INT PRIMARY KEY, name VARCHAR(20), amount DECIMAL(10,2), note TEXT)";
    session_.Exec("CREATE TABLE " + s + "orders" + orders);
    session_.Exec("CREATE TABLE " + t + "orders" + orders);
    session_.Exec("CREATE TABLE " + s + "items (id INT PRIMARY KEY, title VARCHAR(20))");
    session_.Exec("CREATE TABLE " + t + "items (id INT PRIMARY KEY, title VARCHAR(20))");
    session_.Exec("CREATE TABLE " + s + "nokey (a INT, b VARCHAR(10))");
    session_.Exec("CREATE TABLE " + t + "nokey (a INT, b VARCHAR(10))");
    session_.Exec("CREATE TABLE " + s + "solo (x INT PRIMARY KEY)");
    session_.Exec("CREATE TABLE " + t +
                  "other (id INT PRIMARY KEY, name VARCHAR(20), extra INT, label VARCHAR(20))");
    session_.Exec("CREATE TABLE " + t + "items_copy (id INT, title VARCHAR(20))");

    ConfigureMyDatabase(source_, MyTransport::kDirect, source_name_);
    ConfigureMyDatabase(target_, MyTransport::kDirect, target_name_);
    ASSERT_TRUE(source_.Connect());
    ASSERT_TRUE(target_.Connect());
    source_.MyTables().RefreshFull();
    target_.MyTables().RefreshFull();
    UseEngine(ClassFactory().DataCompareClass()(nullptr, &source_, &target_));
  }

  // The page anew on another engine over the same databases.
  void UseEngine(std::unique_ptr<TDataCompare> engine) {
    page_.reset();
    host_.reset();
    engine_ = std::move(engine);
    host_ = std::make_unique<TestWizardHost>(*engine_, source_, target_);
    page_ = std::make_unique<TCorrespondencePage>(*host_);
    page_->resize(800, 600);
    page_->FillTableLists();
  }

  void TearDown() override {
    page_.reset();
    host_.reset();
    engine_.reset();
    source_.Disconnect();
    target_.Disconnect();
    try {
      session_.Exec("DROP DATABASE IF EXISTS " + QuoteMySqlName(source_name_));
      session_.Exec("DROP DATABASE IF EXISTS " + QuoteMySqlName(target_name_));
    } catch (const std::exception&) {
    }
  }

  // Index of a table of one side in the engine's list.
  int TableIndex(const std::string& name, bool is_source) {
    std::string owner;
    return engine_->FindTableIndex(name, is_source, owner);
  }
  QTreeWidgetItem* TableNode(const std::string& name) {
    for (int i = 0; i < page_->tlManualTables->topLevelItemCount(); ++i) {
      QTreeWidgetItem* node = page_->tlManualTables->topLevelItem(i);
      if (node->text(TCorrespondencePage::tlmtSource).toStdString() == name) return node;
    }
    ADD_FAILURE() << "no table node " << name;
    return nullptr;
  }
  QTreeWidgetItem* FieldNode(const std::string& name) {
    for (int i = 0; i < page_->tlManualFields->topLevelItemCount(); ++i) {
      QTreeWidgetItem* node = page_->tlManualFields->topLevelItem(i);
      if (node->text(TCorrespondencePage::tlmfSource).toStdString() == name) return node;
    }
    ADD_FAILURE() << "no field node " << name;
    return nullptr;
  }
  // Focuses the source table's node and chooses the target table through the handler.
  void ChooseTarget(const std::string& source, const std::string& target) {
    page_->tlManualTables->setCurrentItem(TableNode(source));
    page_->tlmtTargetPropertiesCloseUp(target.empty() ? QVariant()
                                                      : QVariant(TableIndex(target, false)));
  }
  void ChooseTargetField(const std::string& source, const std::string& target) {
    page_->tlManualFields->setCurrentItem(FieldNode(source));
    page_->tlmfTargetPropertiesCloseUp(target.empty() ? QVariant() : QVariant(target.c_str()));
  }
  TCompareTable* Pair(const std::string& source) {
    return engine_->TableList().FindByName(source, true);
  }
  // source table -> target table of every pair.
  std::map<std::string, std::string> Pairs() {
    std::map<std::string, std::string> pairs;
    for (int i = 0; i < engine_->TableList().Count(); ++i) {
      const TCompareTable* pair = engine_->TableList().GetItem(i);
      pairs[pair->BareName(true)] = pair->BareName(false);
    }
    return pairs;
  }
  // The source tables of the pairs in list order.
  std::vector<std::string> PairOrder() {
    std::vector<std::string> names;
    for (int i = 0; i < engine_->TableList().Count(); ++i)
      names.push_back(engine_->TableList().GetItem(i)->BareName(true));
    return names;
  }
  // source field -> (target field, key) of a pair.
  struct FieldPair {
    std::string target;
    bool key;
    friend bool operator==(const FieldPair&, const FieldPair&) = default;
  };
  static std::map<std::string, FieldPair> FieldPairs(const TCompareTable& pair) {
    std::map<std::string, FieldPair> fields;
    for (int i = 0; i < pair.Fields().Count(); ++i) {
      const TCompareField* field = pair.Fields().GetItem(i);
      fields[field->BareName(true)] = {field->BareName(false), field->IsKey()};
    }
    return fields;
  }
  // What the fields tree shows: source field -> (target field, key box).
  std::map<std::string, FieldPair> ShownFields() {
    std::map<std::string, FieldPair> shown;
    for (int i = 0; i < page_->tlManualFields->topLevelItemCount(); ++i) {
      QTreeWidgetItem* node = page_->tlManualFields->topLevelItem(i);
      shown[node->text(TCorrespondencePage::tlmfSource).toStdString()] = {
          node->data(TCorrespondencePage::tlmfTarget, TCorrespondencePage::kValueRole)
              .toString()
              .toStdString(),
          node->checkState(TCorrespondencePage::tlmfKey) == Qt::Checked};
    }
    return shown;
  }
  // Arms an answer that records the message of the next box and clicks OK.
  void ExpectMessage(QString* text) {
    AnswerModal([text](QWidget* dialog) {
      if (auto* form = qobject_cast<TMessageForm*>(dialog)) *text = form->MessageLabel()->text();
      ClickButton(dialog, "OK");
    });
  }

  PlainSession session_;
  std::string source_name_;
  std::string target_name_;
  TMyDatabase source_;
  TMyDatabase target_;
  std::unique_ptr<TDataCompare> engine_;
  std::unique_ptr<TestWizardHost> host_;
  std::unique_ptr<TCorrespondencePage> page_;
};

TEST_F(CorrespondencePageTest, FillTableListsListsTheSourceTablesAndOffersTheTargetTables) {
  // Filling again drops the pairs the engine held.
  ASSERT_TRUE(engine_->AutoFillTables());
  page_->FillTableLists();
  EXPECT_EQ(engine_->TableList().Count(), 0);

  std::vector<std::string> expected_nodes;
  TMetaTables* source_tables = engine_->GetTables(false);
  for (int i = 0; i < source_tables->Count(); ++i)
    expected_nodes.push_back(source_tables->GetItem(i)->GetName());
  std::vector<std::string> nodes;
  for (int i = 0; i < page_->tlManualTables->topLevelItemCount(); ++i) {
    QTreeWidgetItem* node = page_->tlManualTables->topLevelItem(i);
    nodes.push_back(node->text(TCorrespondencePage::tlmtSource).toStdString());
    EXPECT_EQ(node->data(0, TCorrespondencePage::kSourceIndexRole).toInt(),
              TableIndex(nodes.back(), true));
    EXPECT_FALSE(
        node->data(TCorrespondencePage::tlmtTarget, TCorrespondencePage::kValueRole).isValid());
  }
  EXPECT_EQ(nodes, expected_nodes);
  std::vector<std::string> sorted = nodes;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{"items", "nokey", "orders", "solo"}));

  const auto& choices = page_->TargetTableChoices();
  ASSERT_EQ(choices.size(), 6u);
  EXPECT_TRUE(choices[0].Text.isEmpty());
  EXPECT_FALSE(choices[0].Value.isValid());
  for (std::size_t i = 1; i < choices.size(); ++i)
    EXPECT_EQ(choices[i].Value.toInt(), TableIndex(choices[i].Text.toStdString(), false));

  // The first node is focused and its fields are listed.
  EXPECT_EQ(page_->tlManualTables->currentItem(), page_->tlManualTables->topLevelItem(0));
  EXPECT_GT(page_->tlManualFields->topLevelItemCount(), 0);
}

TEST_F(CorrespondencePageTest, ChoosingATargetPairsTheFieldsByNameWithThePrimaryKeyAsKey) {
  host_->compared = true;
  ChooseTarget("orders", "orders");
  TCompareTable* pair = Pair("orders");
  ASSERT_NE(pair, nullptr);
  EXPECT_EQ(pair->BareName(false), "orders");
  const std::map<std::string, FieldPair> expected = {{"id", {"id", true}},
                                                     {"name", {"name", false}},
                                                     {"amount", {"amount", false}},
                                                     {"note", {"note", false}}};
  EXPECT_EQ(FieldPairs(*pair), expected);
  EXPECT_EQ(ShownFields(), expected);
  EXPECT_TRUE(host_->next_enabled);
  EXPECT_FALSE(host_->compared);

  QTreeWidgetItem* node = TableNode("orders");
  EXPECT_EQ(node->data(TCorrespondencePage::tlmtTarget, TCorrespondencePage::kValueRole).toInt(),
            TableIndex("orders", false));
  EXPECT_NE(node->foreground(0).color(), QColor(Qt::red));
  // Images: the primary-key field stands out.
  EXPECT_EQ(FieldNode("id")->data(0, TCorrespondencePage::kImageRole).toInt(),
            TCorrespondencePage::kImageKeyField);
  EXPECT_EQ(FieldNode("name")->data(0, TCorrespondencePage::kImageRole).toInt(),
            TCorrespondencePage::kImageField);
  // The target fields offered: the empty item, then name and type name of each.
  const auto& choices = page_->TargetFieldChoices();
  ASSERT_EQ(choices.size(), 5u);
  EXPECT_FALSE(choices[0].Value.isValid());
  TMetaTable* target_table = engine_->GetTables(true)->GetItem(TableIndex("orders", false));
  for (std::size_t i = 1; i < choices.size(); ++i) {
    TMetaField* field = target_table->FieldByName(choices[i].Value.toString().toStdString());
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(choices[i].Text.toStdString(), field->GetName() + " " + field->GetTypeName());
  }

  // Clearing the target drops the pair.
  ChooseTarget("orders", "");
  EXPECT_EQ(Pair("orders"), nullptr);
  EXPECT_FALSE(
      node->data(TCorrespondencePage::tlmtTarget, TCorrespondencePage::kValueRole).isValid());
  EXPECT_FALSE(host_->next_enabled);
}

TEST_F(CorrespondencePageTest, APairWithoutKeyIsRedAndKeepsNextDisabledUntilAKeyIsSet) {
  ChooseTarget("nokey", "nokey");
  TCompareTable* pair = Pair("nokey");
  ASSERT_NE(pair, nullptr);
  EXPECT_EQ(pair->Fields().Count(), 2);
  EXPECT_EQ(pair->Fields().KeyCount(), 0);
  EXPECT_FALSE(engine_->CanCompare());
  EXPECT_FALSE(host_->next_enabled);
  QTreeWidgetItem* node = TableNode("nokey");
  EXPECT_EQ(node->foreground(TCorrespondencePage::tlmtSource).color(), QColor(Qt::red));
  EXPECT_EQ(node->foreground(TCorrespondencePage::tlmtTarget).color(), QColor(Qt::red));

  host_->compared = true;
  FieldNode("a")->setCheckState(TCorrespondencePage::tlmfKey, Qt::Checked);
  EXPECT_EQ(pair->Fields().KeyCount(), 1);
  EXPECT_TRUE(host_->next_enabled);
  EXPECT_FALSE(host_->compared);
  EXPECT_NE(node->foreground(TCorrespondencePage::tlmtSource).color(), QColor(Qt::red));

  // An unpaired node keeps the tree's colours.
  EXPECT_EQ(TableNode("solo")->foreground(0).style(), Qt::NoBrush);
}

struct KeyRefusalCase {
  const char* field;
  bool clear_target_first;
  const char* message;
};

TEST_F(CorrespondencePageTest, AKeyTheFieldCannotBeIsRefusedWithAMessage) {
  const std::vector<KeyRefusalCase> cases = {
      {"name", true, "Dependencies on fields are not installed"},
      {"note", false, "Can`t use this type as a comparison key"},
  };
  ChooseTarget("orders", "orders");
  for (const KeyRefusalCase& c : cases) {
    SCOPED_TRACE(c.field);
    if (c.clear_target_first) ChooseTargetField(c.field, "");
    const auto before = FieldPairs(*Pair("orders"));
    QString message;
    ExpectMessage(&message);
    FieldNode(c.field)->setCheckState(TCorrespondencePage::tlmfKey, Qt::Checked);
    EXPECT_TRUE(ModalAnswered());
    EXPECT_EQ(message.toStdString(), c.message);
    EXPECT_EQ(FieldNode(c.field)->checkState(TCorrespondencePage::tlmfKey), Qt::Unchecked);
    EXPECT_EQ(FieldPairs(*Pair("orders")), before);
  }
}

TEST_F(CorrespondencePageTest, SettingATargetFieldChecksTypesAndKeepsOtherPairs) {
  ChooseTarget("orders", "other");
  ASSERT_NE(Pair("orders"), nullptr);
  EXPECT_EQ(FieldPairs(*Pair("orders")),
            (std::map<std::string, FieldPair>{{"id", {"id", true}}, {"name", {"name", false}}}));

  // An incompatible type is refused and the field keeps its target.
  QString message;
  ExpectMessage(&message);
  ChooseTargetField("name", "extra");
  EXPECT_TRUE(ModalAnswered());
  EXPECT_EQ(message.toStdString(), "Different type data");
  EXPECT_EQ(ShownFields().at("name"), (FieldPair{"name", false}));
  EXPECT_EQ(FieldPairs(*Pair("orders")).at("name"), (FieldPair{"name", false}));

  // A compatible one replaces the field's pair.
  ChooseTargetField("name", "label");
  EXPECT_EQ(FieldPairs(*Pair("orders")).at("name"), (FieldPair{"label", false}));
  ChooseTargetField("id", "");
  EXPECT_EQ(FieldPairs(*Pair("orders")).count("id"), 0u);
  EXPECT_FALSE(host_->next_enabled);
  // A primary key mapped to a field that is no primary key is no key; to a primary key it is.
  ChooseTargetField("id", "extra");
  EXPECT_EQ(FieldPairs(*Pair("orders")).at("id"), (FieldPair{"extra", false}));
  EXPECT_FALSE(host_->next_enabled);
  ChooseTargetField("id", "id");
  EXPECT_EQ(FieldPairs(*Pair("orders")),
            (std::map<std::string, FieldPair>{{"id", {"id", true}}, {"name", {"label", false}}}));
  EXPECT_EQ(ShownFields().at("id"), (FieldPair{"id", true}));
  EXPECT_TRUE(host_->next_enabled);

  // A target field that is another source field's partner: the engine's refusal, nothing lost.
  const auto before = FieldPairs(*Pair("orders"));
  ExpectMessage(&message);
  ChooseTargetField("amount", "id");
  EXPECT_TRUE(ModalAnswered());
  EXPECT_NE(message.toStdString().find("'id'"), std::string::npos) << message.toStdString();
  EXPECT_EQ(FieldPairs(*Pair("orders")), before);
  EXPECT_EQ(ShownFields().at("amount"), (FieldPair{"", false}));
  EXPECT_TRUE(host_->next_enabled);
}

TEST_F(CorrespondencePageTest, ClearSelectedDependencesRemovesEverySelectedPair) {
  ChooseTarget("orders", "orders");
  ChooseTarget("items", "items");
  ChooseTarget("nokey", "nokey");
  host_->compared = true;

  page_->tlManualTables->clearSelection();
  TableNode("orders")->setSelected(true);
  TableNode("items")->setSelected(true);
  EXPECT_EQ(page_->tlManualFields->topLevelItemCount(), 0);

  page_->tlManualTablesMouseDown();
  EXPECT_EQ(page_->MenuTree(), TCorrespondencePage::kTablesTree);
  EXPECT_TRUE(page_->miCompAll->isEnabled());
  EXPECT_FALSE(page_->miSetKeyAll->isVisible());
  EXPECT_TRUE(page_->miCompThis->isEnabled());
  EXPECT_FALSE(page_->miFillCurrent->isEnabled());
  page_->miCompThisClick();
  EXPECT_EQ(Pairs(), (std::map<std::string, std::string>{{"nokey", "nokey"}}));
  EXPECT_FALSE(TableNode("orders")
                   ->data(TCorrespondencePage::tlmtTarget, TCorrespondencePage::kValueRole)
                   .isValid());
  // This command leaves Compared alone.
  EXPECT_TRUE(host_->compared);

  // "Clear all dependences" on the tables tree drops the rest.
  page_->miCompAllClick();
  EXPECT_EQ(engine_->TableList().Count(), 0);
  EXPECT_FALSE(host_->compared);
}

TEST_F(CorrespondencePageTest, KeyAndFieldCommandsOfTheFieldsTree) {
  ChooseTarget("orders", "orders");
  page_->tlManualFieldsMouseDown();
  EXPECT_EQ(page_->MenuTree(), TCorrespondencePage::kFieldsTree);
  EXPECT_FALSE(page_->miFillCurrent->isVisible());
  EXPECT_TRUE(page_->miSetKeyAll->isEnabled());

  // Every field a key, except the one whose type cannot be one.
  page_->miSetKeyAllClick();
  EXPECT_EQ(ShownFields(), (std::map<std::string, FieldPair>{{"id", {"id", true}},
                                                             {"name", {"name", true}},
                                                             {"amount", {"amount", true}},
                                                             {"note", {"note", false}}}));
  page_->miUnSetKeyAllClick();
  EXPECT_EQ(Pair("orders")->Fields().KeyCount(), 0);
  EXPECT_FALSE(host_->next_enabled);

  // Selected field pairs cleared, then all.
  page_->tlManualFields->clearSelection();
  FieldNode("name")->setSelected(true);
  FieldNode("note")->setSelected(true);
  page_->miCompThisClick();
  EXPECT_EQ(
      FieldPairs(*Pair("orders")),
      (std::map<std::string, FieldPair>{{"id", {"id", false}}, {"amount", {"amount", false}}}));
  page_->tlManualFieldsMouseDown();
  page_->miCompAllClick();
  ASSERT_NE(Pair("orders"), nullptr);
  EXPECT_EQ(Pair("orders")->Fields().Count(), 0);
  page_->tlManualFieldsMouseDown();
  EXPECT_FALSE(page_->miCompAll->isEnabled());

  // Autofill fields maps them again.
  page_->buAutoFillFiedsClick();
  EXPECT_EQ(Pair("orders")->Fields().Count(), 4);
  EXPECT_TRUE(host_->next_enabled);
}

TEST_F(CorrespondencePageTest, AutoFillPairsSameNamedTables) {
  page_->buAutoFillTablesClick();
  const std::map<std::string, std::string> same_named = {
      {"items", "items"}, {"nokey", "nokey"}, {"orders", "orders"}};
  EXPECT_EQ(Pairs(), same_named);
  EXPECT_EQ(host_->progress_shown, 1);
  EXPECT_EQ(host_->progress_frames, 1);
  EXPECT_EQ(host_->progress_hidden, 1);
  EXPECT_FALSE(host_->correspondence_not_found);
  for (const auto& [source, target] : same_named)
    EXPECT_EQ(TableNode(source)
                  ->data(TCorrespondencePage::tlmtTarget, TCorrespondencePage::kValueRole)
                  .toInt(),
              TableIndex(target, false))
        << source;
  EXPECT_FALSE(host_->next_enabled);  // nokey has no key

  // Nothing left to pair: the window is told to say so.
  page_->buAutoFillTablesClick();
  EXPECT_TRUE(host_->correspondence_not_found);
  EXPECT_EQ(host_->progress_hidden, 2);

  // Filling the selected node that has no partner says so at once.
  page_->tlManualTables->clearSelection();
  page_->tlManualTables->setCurrentItem(TableNode("solo"));
  page_->tlManualTablesMouseDown();
  EXPECT_TRUE(page_->miFillCurrent->isEnabled());
  EXPECT_FALSE(page_->miCompThis->isEnabled());
  QString message;
  ExpectMessage(&message);
  page_->miFillCurrentClick();
  EXPECT_TRUE(ModalAnswered());
  EXPECT_EQ(message.toStdString(), "No correspondence found. Set the correspondence manually.");

  // Filling a selected unpaired node with a partner pairs it and its fields.
  page_->tlManualTables->setCurrentItem(TableNode("items"));
  ChooseTarget("items", "");
  page_->tlManualTables->clearSelection();
  page_->tlManualTables->setCurrentItem(TableNode("items"));
  page_->miFillCurrentClick();
  ASSERT_NE(Pair("items"), nullptr);
  EXPECT_EQ(Pair("items")->BareName(false), "items");
  EXPECT_EQ(ShownFields(),
            (std::map<std::string, FieldPair>{{"id", {"id", true}}, {"title", {"title", false}}}));
}

TEST_F(CorrespondencePageTest, ChoosingAnotherTargetInTheComboReplacesThePair) {
  ChooseTarget("items", "items");
  Pair("items")->Fields().GetItem(0)->SetIsKey(false);

  // Through the combo box of the target column.
  page_->show();
  QTreeWidgetItem* node = TableNode("items");
  page_->tlManualTables->setCurrentItem(node);
  page_->tlManualTables->editItem(node, TCorrespondencePage::tlmtTarget);
  auto* combo = page_->tlManualTables->findChild<QComboBox*>("ChoiceEditor");
  ASSERT_NE(combo, nullptr);
  const int item = combo->findData(TableIndex("other", false));
  ASSERT_GT(item, 0);
  emit combo->activated(item);

  ASSERT_NE(Pair("items"), nullptr);
  EXPECT_EQ(Pair("items")->BareName(false), "other");
  EXPECT_EQ(engine_->TableList().Count(), 1);
  // The fields are mapped anew by name: only id has a partner there, a key again.
  EXPECT_EQ(FieldPairs(*Pair("items")), (std::map<std::string, FieldPair>{{"id", {"id", true}}}));
  EXPECT_EQ(ShownFields(),
            (std::map<std::string, FieldPair>{{"id", {"id", true}}, {"title", {"", false}}}));
  EXPECT_EQ(node->data(TCorrespondencePage::tlmtTarget, TCorrespondencePage::kValueRole).toInt(),
            TableIndex("other", false));
  EXPECT_TRUE(host_->next_enabled);

  // Another target once more: mapped by name again, the key following the source's primary key.
  ChooseTarget("items", "items_copy");
  EXPECT_EQ(FieldPairs(*Pair("items")),
            (std::map<std::string, FieldPair>{{"id", {"id", true}}, {"title", {"title", false}}}));
  EXPECT_EQ(Pair("items")->BareName(false), "items_copy");
}

// One click on the drop-down button drawn in a target cell opens the list, in a row that was not
// current and in one the user has just selected with a click on its name (the view would take
// the second click on a selected cell for the start of an edit of its own and refuse the list);
// choosing from it with the keys pairs as the close-up does.
TEST_F(CorrespondencePageTest, OneClickOnTheDropDownButtonOpensTheList) {
  ChooseTarget("orders", "orders");
  ChooseTarget("items", "items");
  page_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(page_.get()));
  const struct {
    const char* what;
    QTreeWidget* tree;
    std::function<QTreeWidgetItem*()> node;
    int column;
    bool select_row_first;  // a click on the row's name before the one on the button
    QVariant chosen;        // the value of the item chosen from the list
    std::function<bool()> done;
  } cases[] = {
      {"tables tree", page_->tlManualTables, [this] { return TableNode("orders"); },
       TCorrespondencePage::tlmtTarget, false, TableIndex("other", false),
       [this] { return Pair("orders") && Pair("orders")->BareName(false) == "other"; }},
      {"fields tree", page_->tlManualFields, [this] { return FieldNode("name"); },
       TCorrespondencePage::tlmfTarget, false, QVariant("label"),
       [this] {
         return FieldPairs(*Pair("orders")).count("name") &&
                FieldPairs(*Pair("orders")).at("name").target == "label";
       }},
      {"fields tree, row selected", page_->tlManualFields, [this] { return FieldNode("id"); },
       TCorrespondencePage::tlmfTarget, true, QVariant("extra"),
       [this] {
         return FieldPairs(*Pair("orders")).count("id") &&
                FieldPairs(*Pair("orders")).at("id").target == "extra";
       }},
      {"tables tree, row selected", page_->tlManualTables, [this] { return TableNode("items"); },
       TCorrespondencePage::tlmtTarget, true, TableIndex("items_copy", false),
       [this] { return Pair("items") && Pair("items")->BareName(false) == "items_copy"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Another row current, so the click lands on a row that is not.
    c.tree->setCurrentItem(c.tree->topLevelItem(0) == c.node() ? c.tree->topLevelItem(1)
                                                               : c.tree->topLevelItem(0));
    QTreeWidgetItem* node = c.node();
    ASSERT_NE(node, nullptr);
    const auto cell_of = [&](int column) {
      return c.tree->visualItemRect(node).intersected(
          QRect(c.tree->header()->sectionViewportPosition(column), 0,
                c.tree->header()->sectionSize(column), c.tree->viewport()->height()));
    };
    if (c.select_row_first) {
      QTest::mouseClick(c.tree->viewport(), Qt::LeftButton, {}, cell_of(0).center());
      ASSERT_TRUE(node->isSelected());
    }
    const QRect cell = cell_of(c.column);
    QTest::mouseClick(c.tree->viewport(), Qt::LeftButton, {},
                      QPoint(cell.right() - 6, cell.center().y()));
    QComboBox* combo = nullptr;
    ASSERT_TRUE(WaitFor([&] {
      combo = c.tree->findChild<QComboBox*>("ChoiceEditor");
      return combo && combo->view()->isVisible();
    })) << "one click did not open the list";
    const int item = combo->findData(c.chosen);
    ASSERT_GT(item, 0);
    combo->view()->setCurrentIndex(combo->model()->index(item, 0));
    QTest::keyClick(combo->view(), Qt::Key_Return);
    EXPECT_TRUE(WaitFor(c.done));
  }
}

TEST_F(CorrespondencePageTest, ATargetTableOfAnotherPairIsRefusedAndThePairsStay) {
  ChooseTarget("orders", "orders");
  ChooseTarget("items", "items");
  // A change the user made to the pair that the refused choice must not lose.
  Pair("items")->Fields().GetItem(1)->SetIsKey(true);
  const auto items_fields = FieldPairs(*Pair("items"));

  QString message;
  ExpectMessage(&message);
  ChooseTarget("items", "orders");
  EXPECT_TRUE(ModalAnswered());
  EXPECT_NE(message.toStdString().find("'orders'"), std::string::npos) << message.toStdString();
  EXPECT_EQ(Pairs(),
            (std::map<std::string, std::string>{{"items", "items"}, {"orders", "orders"}}));
  EXPECT_EQ(FieldPairs(*Pair("items")), items_fields);
  EXPECT_EQ(TableNode("items")
                ->data(TCorrespondencePage::tlmtTarget, TCorrespondencePage::kValueRole)
                .toInt(),
            TableIndex("items", false));

  // A choice that cannot be made at all leaves the pair as well.
  EXPECT_ANY_THROW(ReplaceTablePair(*engine_, TableIndex("items", true), 1000));
  EXPECT_EQ(FieldPairs(*Pair("items")), items_fields);
  EXPECT_EQ(engine_->TableList().Count(), 2);
}

TEST_F(CorrespondencePageTest, DefinitionHintsFollowTheOption) {
  ChooseTarget("orders", "other");
  page_->show();
  QTreeWidget* tree = page_->tlManualTables;
  QTreeWidgetItem* node = TableNode("orders");
  const QRect source_cell = tree->visualItemRect(node);
  const QPoint source_point(tree->columnViewportPosition(TCorrespondencePage::tlmtSource) + 5,
                            source_cell.center().y());
  const QPoint target_point(tree->columnViewportPosition(TCorrespondencePage::tlmtTarget) + 5,
                            source_cell.center().y());

  host_->Options().ShowDefinitionHint = false;
  page_->tlManualTablesMouseMove(source_point);
  EXPECT_TRUE(tree->toolTip().isEmpty());

  host_->Options().ShowDefinitionHint = true;
  page_->tlManualTablesMouseMove(source_point);
  EXPECT_TRUE(tree->toolTip().contains("amount")) << tree->toolTip().toStdString();
  page_->tlManualTablesMouseMove(target_point);
  EXPECT_TRUE(tree->toolTip().contains("label")) << tree->toolTip().toStdString();
  // An unpaired node's target column has no table.
  const QRect solo = tree->visualItemRect(TableNode("solo"));
  page_->tlManualTablesMouseMove(QPoint(target_point.x(), solo.center().y()));
  EXPECT_TRUE(tree->toolTip().isEmpty());
  // A table that must be read first and cannot be: "Unknown".
  session_.Exec("DROP TABLE " + QuoteMySqlName(source_name_) + ".solo");
  engine_->GetTables(false)->GetItem(TableIndex("solo", true))->SetRefreshed(false);
  page_->tlManualTablesMouseMove(QPoint(source_point.x(), solo.center().y()));
  EXPECT_EQ(tree->toolTip().toStdString(), "Unknown");
}

// The engine of the wizard with a pairing of fields that can be made to fail.
class FailingFillEngine : public TMyDataCompare {
 public:
  using TMyDataCompare::TMyDataCompare;
  bool AutoFillFields(TCompareTable& table) override {
    if (fail) throw EDataCompare("the fields could not be paired");
    return TMyDataCompare::AutoFillFields(table);
  }
  bool fail = false;
};

TEST_F(CorrespondencePageTest, AReplacementThatFailsKeepsTheOldPairAsItWas) {
  auto* engine = new FailingFillEngine(nullptr, &source_, &target_);
  UseEngine(std::unique_ptr<TDataCompare>(engine));
  ChooseTarget("items", "items");
  ChooseTarget("orders", "orders");
  ChooseTarget("nokey", "nokey");
  // The user's own keys on the pair about to be replaced.
  TCompareTable* orders = Pair("orders");
  orders->Fields().FindByName("id", true)->SetIsKey(false);
  orders->Fields().FindByName("name", true)->SetIsKey(true);
  orders->Synchronize = false;
  const auto orders_fields = FieldPairs(*orders);
  const std::vector<std::string> order = {"items", "orders", "nokey"};
  ASSERT_EQ(PairOrder(), order);

  engine->fail = true;
  host_->compared = true;
  for (const char* source : {"orders", "solo"}) {
    SCOPED_TRACE(source);
    QString message;
    ExpectMessage(&message);
    ChooseTarget(source, "other");
    EXPECT_TRUE(ModalAnswered());
    EXPECT_EQ(message.toStdString(), "the fields could not be paired");
    EXPECT_EQ(PairOrder(), order);
    EXPECT_EQ(Pairs(), (std::map<std::string, std::string>{
                           {"items", "items"}, {"orders", "orders"}, {"nokey", "nokey"}}));
    ASSERT_NE(Pair("orders"), nullptr);
    EXPECT_EQ(FieldPairs(*Pair("orders")), orders_fields);
    EXPECT_FALSE(Pair("orders")->Synchronize);
    EXPECT_TRUE(host_->compared);
  }
  page_->tlManualTables->setCurrentItem(TableNode("orders"));
  EXPECT_EQ(ShownFields(), orders_fields);
  EXPECT_EQ(TableNode("orders")
                ->data(TCorrespondencePage::tlmtTarget, TCorrespondencePage::kValueRole)
                .toInt(),
            TableIndex("orders", false));
  EXPECT_FALSE(TableNode("solo")
                   ->data(TCorrespondencePage::tlmtTarget, TCorrespondencePage::kValueRole)
                   .isValid());
}

TEST_F(CorrespondencePageTest, OptionsAndLocking) {
  EXPECT_TRUE(page_->cbLockTables->isChecked());
  EXPECT_EQ(page_->seThreadCount->minimum(), 1);
  EXPECT_EQ(page_->seThreadCount->maximum(), 5);
  host_->compared = true;
  page_->cbCase->click();
  EXPECT_FALSE(host_->compared);
  host_->compared = true;
  page_->cbBLOBs->click();
  EXPECT_FALSE(host_->compared);

  page_->SetTreesLocked(true);
  EXPECT_FALSE(page_->tlManualTables->isEnabled());
  EXPECT_FALSE(page_->tlManualFields->isEnabled());
  page_->SetTreesLocked(false);
  EXPECT_TRUE(page_->tlManualTables->isEnabled());

  // A template load changes the pairs behind the page's back; RefreshTablePairs shows them.
  ASSERT_TRUE(engine_->AutoFillTables());
  page_->RefreshTablePairs();
  EXPECT_EQ(TableNode("orders")
                ->data(TCorrespondencePage::tlmtTarget, TCorrespondencePage::kValueRole)
                .toInt(),
            TableIndex("orders", false));
}

}  // namespace
}  // namespace dv::test
