// Data sources, data links and the master data link over a small dataset held in memory: which
// notifications a link hears (moves, changed fields, posts, opening and closing), the field
// lookup of the master link, cycles of data sources, and links outliving their source or its
// dataset.
#include "platform/data_source.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "tests/support/memory_dataset.h"

namespace dv {
namespace {

using test::MemoryDataSet;

// Two integer fields, "id" and "other", and three rows of them.
std::vector<test::FieldDecl> IdAndOther() {
  return {{"id", ftLargeint, 0}, {"other", ftLargeint, 0}};
}
std::vector<MemoryDataSet::Row> ThreeRows() {
  return {{TVariant(1), TVariant(10)}, {TVariant(2), TVariant(20)}, {TVariant(3), TVariant(30)}};
}

// A master, its data source, an open detail and a master link counting what it hears.
class MasterLinkTest : public ::testing::Test {
 protected:
  MasterLinkTest()
      : master_(IdAndOther(), ThreeRows()), detail_(IdAndOther(), ThreeRows()), link_(&detail_) {
    link_.OnMasterChange = [this] {
      ++changes_;
      seen_ids_.push_back(master_.FieldByName("id").AsLargeInt());
    };
    link_.OnMasterDisable = [this] { ++disables_; };
    source_.SetDataSet(&master_);
    master_.Open();
    detail_.Open();
  }

  MemoryDataSet master_;
  MemoryDataSet detail_;
  TDataSource source_;
  TMasterDataLink link_;
  int changes_ = 0;
  int disables_ = 0;
  std::vector<std::int64_t> seen_ids_;
};

TEST_F(MasterLinkTest, HearsMovesAndChangesOfItsOwnFieldsOnly) {
  link_.SetDataSource(&source_);
  EXPECT_TRUE(link_.Active());
  link_.SetFieldNames(u"id");
  ASSERT_EQ(link_.Fields().size(), 1u);
  EXPECT_EQ(link_.Fields()[0], master_.FindField("id"));
  changes_ = disables_ = 0;
  seen_ids_.clear();

  master_.Next();
  master_.Last();
  EXPECT_EQ(seen_ids_, (std::vector<std::int64_t>{2, 3}));

  master_.Edit();
  EXPECT_TRUE(link_.Editing());
  const int before = changes_;
  master_.FieldByName("other").SetValue(TVariant(99));
  EXPECT_EQ(changes_, before);
  master_.FieldByName("id").SetValue(TVariant(7));
  EXPECT_EQ(changes_, before + 1);
  EXPECT_EQ(seen_ids_.back(), 7);
  // The post tells the link once more, with the master back in browse mode.
  master_.Post();
  EXPECT_FALSE(link_.Editing());
  EXPECT_EQ(changes_, before + 2);
  EXPECT_EQ(master_.State(), dsBrowse);

  EXPECT_EQ(disables_, 0);
  master_.Close();
  EXPECT_FALSE(link_.Active());
  EXPECT_EQ(disables_, 1);
  EXPECT_TRUE(link_.Fields().empty());
  master_.Open();
  EXPECT_TRUE(link_.Active());
  EXPECT_EQ(link_.Fields().size(), 1u);
}

TEST_F(MasterLinkTest, FieldNamesAreLookedUpInTheMaster) {
  link_.SetDataSource(&source_);
  link_.SetFieldNames(u" ID ; other");
  ASSERT_EQ(link_.Fields().size(), 2u);
  EXPECT_EQ(link_.Fields()[1], master_.FindField("other"));
  try {
    link_.SetFieldNames(u"id;nosuch");
    ADD_FAILURE() << "accepted";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Field 'nosuch' not found");
  }
  // Without field names the link asks to be disabled.
  disables_ = 0;
  link_.SetFieldNames(u"");
  EXPECT_TRUE(link_.Fields().empty());
  EXPECT_EQ(disables_, 1);
  changes_ = 0;
  master_.Next();
  EXPECT_EQ(changes_, 0);
}

TEST_F(MasterLinkTest, AClosedDetailHearsNothing) {
  link_.SetDataSource(&source_);
  link_.SetFieldNames(u"id");
  detail_.Close();
  changes_ = disables_ = 0;
  master_.Next();
  master_.Close();
  master_.Open();
  EXPECT_EQ(changes_, 0);
  EXPECT_EQ(disables_, 0);
}

TEST_F(MasterLinkTest, ADisabledSourceMakesItsLinksInactive) {
  link_.SetDataSource(&source_);
  link_.SetFieldNames(u"id");
  changes_ = disables_ = 0;
  source_.SetEnabled(false);
  EXPECT_FALSE(link_.Active());
  EXPECT_EQ(disables_, 1);
  master_.Next();
  EXPECT_EQ(changes_, 0);
  source_.SetEnabled(true);
  EXPECT_TRUE(link_.Active());
  EXPECT_EQ(changes_, 1);
}

TEST_F(MasterLinkTest, LinksOutliveTheirSourceAndItsDataset) {
  auto master = std::make_unique<MemoryDataSet>(IdAndOther(), ThreeRows());
  auto source = std::make_unique<TDataSource>();
  source->SetDataSet(master.get());
  master->Open();
  TMasterDataLink link(&detail_);
  int disables = 0;
  link.OnMasterDisable = [&] { ++disables; };
  link.SetDataSource(source.get());
  link.SetFieldNames(u"id");
  EXPECT_TRUE(link.Active());
  disables = 0;

  master.reset();
  EXPECT_FALSE(link.Active());
  EXPECT_EQ(link.DataSet(), nullptr);
  EXPECT_EQ(disables, 1);
  EXPECT_EQ(source->DataSet(), nullptr);

  source.reset();
  EXPECT_EQ(link.DataSource(), nullptr);
}

TEST(DataSourceChains, IsLinkedToFollowsTheChainOfDataSources) {
  MemoryDataSet a(IdAndOther(), ThreeRows()), b(IdAndOther(), ThreeRows()),
      c(IdAndOther(), ThreeRows());
  TDataSource source_a, source_b, source_c;
  source_a.SetDataSet(&a);
  source_b.SetDataSet(&b);
  source_c.SetDataSet(&c);
  // c follows b, b follows a.
  c.Follow(&source_b);
  b.Follow(&source_a);
  EXPECT_TRUE(a.IsLinkedTo(&source_a));
  EXPECT_TRUE(a.IsLinkedTo(&source_c));
  EXPECT_TRUE(b.IsLinkedTo(&source_c));
  EXPECT_FALSE(c.IsLinkedTo(&source_a));
  EXPECT_FALSE(a.IsLinkedTo(nullptr));
  // A cycle that does not pass the dataset asked about ends.
  a.Follow(&source_b);
  MemoryDataSet d(IdAndOther(), ThreeRows());
  EXPECT_FALSE(d.IsLinkedTo(&source_c));
}

}  // namespace
}  // namespace dv
