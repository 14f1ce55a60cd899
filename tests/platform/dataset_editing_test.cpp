// The editing protocol of the dataset framework, on a small dataset over a vector of numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/data_source.h"
#include "platform/dataset.h"
#include "platform/exceptions.h"

namespace dv {
namespace {

class VectorDataSet : public TDataSet {
 public:
  std::vector<int> rows;
  std::vector<std::string> log;
  bool fail_post = false;
  bool can_modify = true;

  ~VectorDataSet() override { CloseCursorQuietly(); }

  int Current() const { return current_; }

 protected:
  void InternalOpen() override {
    InternalInitFieldDefs();
    CreateFields();
    open_ = true;
  }
  void InternalClose() override { open_ = false; }
  bool IsCursorOpen() const override { return open_; }
  void InternalInitFieldDefs() override {
    FieldDefs().Clear();
    FieldDefs().Add("v", ftInteger, 0, false, 1);
  }
  void InternalFirst() override { current_ = -1; }
  void InternalLast() override { current_ = static_cast<int>(rows.size()); }
  TGetResult GetRecord(TGetMode mode, bool) override {
    const int count = static_cast<int>(rows.size());
    switch (mode) {
      case gmCurrent:
        if (current_ >= 0 && current_ < count) return grOK;
        return grError;
      case gmNext:
        if (current_ + 1 >= count) return grEOF;
        ++current_;
        return grOK;
      case gmPrior:
        if (current_ - 1 < 0 || count == 0) return grBOF;
        current_ = std::min(current_ - 1, count - 1);
        return grOK;
    }
    return grError;
  }
  void InternalGotoBookmark(const TBookmark&) override {}
  TVariant GetFieldValue(const TDataSetField&) override {
    if (State() == dsEdit || State() == dsInsert) return TVariant(buffer_);
    if (current_ < 0 || current_ >= static_cast<int>(rows.size())) return TVariant::Null();
    return TVariant(rows[static_cast<std::size_t>(current_)]);
  }
  void SetFieldValue(TDataSetField&, const TVariant& value) override {
    buffer_ = value.AsInteger();
  }
  bool GetCanModify() override { return can_modify; }
  void InternalEdit() override {
    log.push_back("InternalEdit");
    buffer_ = rows[static_cast<std::size_t>(current_)];
  }
  void InternalInsert() override {
    log.push_back(Appending() ? "InternalInsert append" : "InternalInsert");
    buffer_ = 0;
  }
  void InternalPost() override {
    log.push_back("InternalPost");
    if (fail_post) throw EDatabaseError("refused");
    if (State() == dsEdit) {
      rows[static_cast<std::size_t>(current_)] = buffer_;
    } else if (Appending() || current_ < 0) {
      rows.push_back(buffer_);
      current_ = static_cast<int>(rows.size()) - 1;
    } else {
      rows.insert(rows.begin() + current_, buffer_);
    }
  }
  void InternalCancel() override { log.push_back("InternalCancel"); }
  void InternalDelete() override {
    log.push_back("InternalDelete");
    rows.erase(rows.begin() + current_);
    if (current_ >= static_cast<int>(rows.size())) current_ = static_cast<int>(rows.size()) - 1;
  }

 private:
  bool open_ = false;
  int current_ = -1;
  int buffer_ = 0;
};

class RecordingLink : public TDataLink {
 public:
  std::vector<std::string> events;

 protected:
  void ActiveChanged() override { events.push_back(Active() ? "active" : "inactive"); }
  void EditingChanged() override { events.push_back(Editing() ? "editing" : "browsing"); }
  void RecordChanged(TField* field) override {
    events.push_back(field ? "field " + field->FieldName() : "record");
  }
};

class DataSetEditing : public ::testing::Test {
 protected:
  void SetUp() override {
    dataset.rows = {10, 20, 30};
    dataset.BeforePost = [this](TDataSet*) { dataset.log.push_back("BeforePost"); };
    dataset.AfterPost = [this](TDataSet*) { dataset.log.push_back("AfterPost"); };
    dataset.BeforeCancel = [this](TDataSet*) { dataset.log.push_back("BeforeCancel"); };
    dataset.AfterCancel = [this](TDataSet*) { dataset.log.push_back("AfterCancel"); };
    dataset.OnNewRecord = [this](TDataSet*) { dataset.log.push_back("OnNewRecord"); };
    dataset.Open();
  }

  VectorDataSet dataset;
};

TEST_F(DataSetEditing, EditPostStoresTheValueAndReturnsToBrowse) {
  dataset.Next();
  dataset.Edit();
  EXPECT_EQ(dataset.State(), dsEdit);
  EXPECT_FALSE(dataset.Modified());
  dataset.Fields(0)->SetValue(TVariant(25));
  EXPECT_TRUE(dataset.Modified());
  dataset.Post();
  EXPECT_EQ(dataset.State(), dsBrowse);
  EXPECT_EQ(dataset.rows, (std::vector<int>{10, 25, 30}));
  EXPECT_EQ(dataset.Fields(0)->AsInteger(), 25);
  EXPECT_EQ(dataset.log,
            (std::vector<std::string>{"InternalEdit", "BeforePost", "InternalPost", "AfterPost"}));
}

TEST_F(DataSetEditing, FailedPostKeepsTheEditStateAndTheBuffer) {
  dataset.Edit();
  dataset.Fields(0)->SetValue(TVariant(11));
  dataset.fail_post = true;
  EXPECT_THROW(dataset.Post(), EDatabaseError);
  EXPECT_EQ(dataset.State(), dsEdit);
  EXPECT_TRUE(dataset.Modified());
  EXPECT_EQ(dataset.Fields(0)->AsInteger(), 11);
  dataset.Cancel();
  EXPECT_EQ(dataset.State(), dsBrowse);
  EXPECT_EQ(dataset.Fields(0)->AsInteger(), 10);
}

TEST_F(DataSetEditing, InsertAppendAndCancel) {
  dataset.Append();
  EXPECT_EQ(dataset.State(), dsInsert);
  EXPECT_TRUE(dataset.Appending());
  dataset.Fields(0)->SetValue(TVariant(40));
  dataset.Post();
  EXPECT_EQ(dataset.rows, (std::vector<int>{10, 20, 30, 40}));
  EXPECT_FALSE(dataset.Appending());

  dataset.Insert();
  EXPECT_FALSE(dataset.Appending());
  // Delete in insert state cancels the new record.
  dataset.Delete();
  EXPECT_EQ(dataset.State(), dsBrowse);
  EXPECT_EQ(dataset.rows.size(), 4u);
  EXPECT_EQ(dataset.log,
            (std::vector<std::string>{"InternalInsert append", "OnNewRecord", "BeforePost",
                                      "InternalPost", "AfterPost", "InternalInsert", "OnNewRecord",
                                      "BeforeCancel", "InternalCancel", "AfterCancel"}));
}

TEST_F(DataSetEditing, CheckBrowseModePostsModifiedAndCancelsUntouchedBuffers) {
  dataset.Edit();
  dataset.CheckBrowseMode();
  EXPECT_EQ(dataset.State(), dsBrowse);
  EXPECT_EQ(dataset.log.back(), "AfterCancel");

  dataset.Edit();
  dataset.Fields(0)->SetValue(TVariant(12));
  // Moving on posts the pending edit first, as Refresh, Insert and Append do.
  dataset.Append();
  EXPECT_EQ(dataset.rows[0], 12);
  dataset.Cancel();
}

TEST_F(DataSetEditing, RefusalsLeaveEverythingAsItWas) {
  dataset.Fields(0)->SetReadOnly(true);
  dataset.Edit();
  EXPECT_THROW(dataset.Fields(0)->SetValue(TVariant(1)), EDatabaseError);
  dataset.Fields(0)->SetReadOnly(false);
  dataset.Fields(0)->OnValidate = [](TDataSetField& field) {
    (void)field;
    throw EDatabaseError("not allowed");
  };
  EXPECT_THROW(dataset.Fields(0)->SetValue(TVariant(1)), EDatabaseError);
  EXPECT_FALSE(dataset.Modified());
  dataset.Cancel();
  EXPECT_EQ(dataset.rows[0], 10);

  dataset.can_modify = false;
  EXPECT_THROW(dataset.Edit(), EDatabaseError);
  EXPECT_THROW(dataset.Insert(), EDatabaseError);
  EXPECT_EQ(dataset.State(), dsBrowse);

  VectorDataSet empty;
  empty.Open();
  EXPECT_THROW(empty.Delete(), EDatabaseError);
}

TEST_F(DataSetEditing, DeleteRemovesTheCurrentRecord) {
  dataset.Last();
  dataset.Delete();
  EXPECT_EQ(dataset.rows, (std::vector<int>{10, 20}));
  EXPECT_EQ(dataset.Fields(0)->AsInteger(), 20);
}

TEST_F(DataSetEditing, LinksHearStateRecordAndFieldChanges) {
  TDataSource source;
  RecordingLink link;
  link.SetDataSource(&source);
  source.SetDataSet(&dataset);
  EXPECT_EQ(link.events, (std::vector<std::string>{"active"}));

  link.events.clear();
  dataset.Next();
  dataset.Edit();
  dataset.Fields(0)->SetValue(TVariant(21));
  dataset.Post();
  EXPECT_EQ(link.events,
            (std::vector<std::string>{"record", "editing", "field v", "browsing", "record"}));

  // While controls are disabled nothing is told; enabling tells one change.
  link.events.clear();
  dataset.DisableControls();
  dataset.Next();
  dataset.Prior();
  EXPECT_TRUE(link.events.empty());
  dataset.EnableControls();
  EXPECT_EQ(link.events, (std::vector<std::string>{"record"}));

  link.events.clear();
  dataset.Close();
  EXPECT_EQ(link.events, (std::vector<std::string>{"inactive"}));
}

TEST(DataSetLinks, IsLinkedToFollowsTheSourcesBack) {
  VectorDataSet a, b;
  TDataSource source_a;
  source_a.SetDataSet(&a);
  EXPECT_TRUE(a.IsLinkedTo(&source_a));
  EXPECT_FALSE(b.IsLinkedTo(&source_a));
  EXPECT_FALSE(b.IsLinkedTo(nullptr));
}

}  // namespace
}  // namespace dv
