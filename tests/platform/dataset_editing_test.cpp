// The editing protocol of the dataset framework, on a small dataset over a vector of numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/data_source.h"
#include "platform/dataset.h"
#include "platform/exceptions.h"

namespace dv {
namespace {

// A dataset with one integer field, "v", over a vector. current_ is the cursor and buffer_ the one
// edit buffer: SetFieldValue writes to the buffer, and the dataset itself changes rows in
// InternalPost and InternalDelete alone. The editing steps write their names to log on entry,
// before they can fail, so a test sees failed attempts as well.
class VectorDataSet : public TDataSet {
 public:
  std::vector<int> rows;
  std::vector<std::string> log;
  // Stays in force until it is reset, so a repeated post fails again; post_failures counts down
  // instead and lets a later attempt through.
  bool fail_post = false;
  bool can_modify = true;
  // How many more times InternalEdit / InternalPost / InternalDelete fail with a database
  // error; other_error: they fail with an error that is no database error instead.
  int edit_failures = 0;
  int post_failures = 0;
  int delete_failures = 0;
  bool other_error = false;

  // The cursor is closed here and not left to the base destructor: once this destructor has ended,
  // virtual calls no longer reach the overrides of this class, InternalClose among them.
  ~VectorDataSet() override { CloseCursorQuietly(); }

  int Current() const { return current_; }

 protected:
  // The field definitions must be in place before CreateFields runs. open_ is set last, so an
  // exception on the way leaves the cursor reported as closed.
  void InternalOpen() override {
    InternalInitFieldDefs();
    CreateFields();
    open_ = true;
  }
  void InternalClose() override { open_ = false; }
  bool IsCursorOpen() const override { return open_; }
  void InternalInitFieldDefs() override {
    // Each opening comes through here; without the clearing, a second one would define "v" twice.
    FieldDefs().Clear();
    FieldDefs().Add("v", ftInteger, 0, false, 1);
  }
  // The cursor goes to -1, before the first row, so that the following gmNext lands on row 0.
  // InternalLast mirrors this with rows.size(), from where gmPrior lands on the last row.
  void InternalFirst() override { current_ = -1; }
  void InternalLast() override { current_ = static_cast<int>(rows.size()); }
  // Moves the cursor only when there is a row to land on. With three rows, gmNext takes current_
  // from 1 to 2 and answers grOK; a further gmNext answers grEOF and leaves it at 2. gmCurrent
  // moves nothing and fails when the cursor stands before the first or past the last row.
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
        // The minimum matters when the cursor lies further past the end than one row, as after
        // rows has been shortened: with two rows and current_ at 5 it lands on row 1, not on 4.
        current_ = std::min(current_ - 1, count - 1);
        return grOK;
    }
    return grError;
  }
  void InternalGotoBookmark(const TBookmark&) override {}
  TVariant GetFieldValue(const TDataSetField&) override {
    // During a calculation State() is dsCalcFields and hides whether a record is being edited, so
    // the state behind it is asked for. Without this, OnCalcFields would read the stored row and
    // not the edit buffer: with 10 changed to 7, "twice" would come out as 20 and not 14.
    const TDataSetState state = State() == dsCalcFields ? CalcSourceState() : State();
    if (state == dsEdit || state == dsInsert) return TVariant(buffer_);
    // Before the first row, past the last and on an empty dataset the value is Null; the
    // OnCalcFields handler further down checks for that before it multiplies.
    if (current_ < 0 || current_ >= static_cast<int>(rows.size())) return TVariant::Null();
    return TVariant(rows[static_cast<std::size_t>(current_)]);
  }
  void SetFieldValue(TDataSetField&, const TVariant& value) override {
    buffer_ = value.AsInteger();
  }
  bool GetCanModify() override { return can_modify; }
  void InternalEdit() override {
    log.push_back("InternalEdit");
    // Fails before the buffer is loaded, so a refused edit leaves buffer_ untouched.
    Fail(edit_failures);
    buffer_ = rows[static_cast<std::size_t>(current_)];
  }
  void InternalInsert() override {
    log.push_back(Appending() ? "InternalInsert append" : "InternalInsert");
    buffer_ = 0;
  }
  // An edit overwrites the current row. Appending, or having no row before which to insert, adds
  // at the end and moves the cursor there. A plain insert goes before the current row and leaves
  // current_ alone, which then names the new row: {10, 20}, cursor 1, buffer 15 gives {10, 15,
  // 20}, cursor still 1. Both ways to fail come before rows is touched.
  void InternalPost() override {
    log.push_back("InternalPost");
    if (fail_post) throw EDatabaseError("refused");
    Fail(post_failures);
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
  // Needs a current row. The cursor keeps its index and so stands on the row that followed; after
  // deleting the last row it steps back. From {10, 20, 30} with cursor 2 it goes to 1, on the 20,
  // and deleting the only row leaves -1.
  void InternalDelete() override {
    log.push_back("InternalDelete");
    Fail(delete_failures);
    rows.erase(rows.begin() + current_);
    if (current_ >= static_cast<int>(rows.size())) current_ = static_cast<int>(rows.size()) - 1;
  }

 private:
  // Takes the counter by reference and uses up one failure per call. With a count of 2 the first
  // two calls throw and the third passes, which is what lets a retried step succeed in the end.
  void Fail(int& failures) {
    if (failures == 0) return;
    --failures;
    if (other_error) throw Exception("no database error");
    throw EDatabaseError("refused");
  }

  bool open_ = false;
  // Runs from -1, before the first row, to rows.size(), past the last one, so it has to be checked
  // before it is used as an index.
  int current_ = -1;
  int buffer_ = 0;
};

// Writes down notifications as text, in the order they arrive, so that a test can compare the
// whole sequence and notice one that is missing, doubled or out of place. A record change without
// a field is logged as "record", one with a field by that field's name.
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

// The events write to the same log as the internal steps of the dataset, so one comparison covers
// how the two interleave. Opening logs nothing: each test starts with an empty log, in browse
// mode, on the row 10.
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
  // The move by Next leaves no trace here; the log holds the editing steps alone, with the store
  // between the two post events.
  EXPECT_EQ(dataset.log,
            (std::vector<std::string>{"InternalEdit", "BeforePost", "InternalPost", "AfterPost"}));
}

// InternalPost throws before it writes the row, so the 11 lives in the buffer only and Cancel
// brings the 10 back. fail_post is still set at that point: a Cancel that tried to post would
// throw.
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
  // The cursor was on the first row, yet the new one lands at the end, because Appending() held
  // during the post.
  EXPECT_EQ(dataset.rows, (std::vector<int>{10, 20, 30, 40}));
  EXPECT_FALSE(dataset.Appending());

  dataset.Insert();
  EXPECT_FALSE(dataset.Appending());
  // Delete in insert state cancels the new record.
  dataset.Delete();
  EXPECT_EQ(dataset.State(), dsBrowse);
  // The new record never reached rows, so there is nothing to remove: the log below shows a cancel
  // and no "InternalDelete".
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
  // The last log entry tells the two ways out of edit mode apart: a post would have ended in
  // "AfterPost".
  EXPECT_EQ(dataset.log.back(), "AfterCancel");

  dataset.Edit();
  dataset.Fields(0)->SetValue(TVariant(12));
  // Moving on posts the pending edit first, as Refresh, Insert and Append do.
  dataset.Append();
  // The 12 is stored although Post was not called here, and the Cancel that follows drops the
  // appended record alone.
  EXPECT_EQ(dataset.rows[0], 12);
  dataset.Cancel();
}

TEST_F(DataSetEditing, RefusalsLeaveEverythingAsItWas) {
  dataset.Fields(0)->SetReadOnly(true);
  dataset.Edit();
  EXPECT_THROW(dataset.Fields(0)->SetValue(TVariant(1)), EDatabaseError);
  dataset.Fields(0)->SetReadOnly(false);
  // Raising from OnValidate turns the value down before the record counts as modified, as the
  // check of Modified() below shows.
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

  // This dataset may be modified, so the refusal comes from having no record to delete.
  VectorDataSet empty;
  empty.Open();
  EXPECT_THROW(empty.Delete(), EDatabaseError);
}

// The cursor stood on the removed last row and falls back to the one before it, so the field reads
// 20.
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
  // The dataset is already open, so attaching it tells the link "active" at once, and nothing
  // else.
  source.SetDataSet(&dataset);
  EXPECT_EQ(link.events, (std::vector<std::string>{"active"}));

  link.events.clear();
  dataset.Next();
  dataset.Edit();
  dataset.Fields(0)->SetValue(TVariant(21));
  dataset.Post();
  // Next gives "record", Edit "editing" and SetValue "field v"; Post gives the last two, the
  // change of state before the change of the record.
  EXPECT_EQ(link.events,
            (std::vector<std::string>{"record", "editing", "field v", "browsing", "record"}));

  // While controls are disabled nothing is told; enabling tells one change.
  link.events.clear();
  dataset.DisableControls();
  dataset.Next();
  dataset.Prior();
  EXPECT_TRUE(link.events.empty());
  // Next and Prior end on the row they began with, and the link is still told: the notice does not
  // depend on whether the position changed.
  dataset.EnableControls();
  EXPECT_EQ(link.events, (std::vector<std::string>{"record"}));

  link.events.clear();
  dataset.Close();
  EXPECT_EQ(link.events, (std::vector<std::string>{"inactive"}));
}

// The error events of Edit, Post and Delete: only the event of the failing step hears the
// error, and its action decides whether the error is raised, the step ends quietly or runs
// again.
TEST(DataSetErrorEvents, TheActionDecidesWhatFollowsAFailedStep) {
  // The values 0 to 2 also serve as indexes into calls below.
  enum Step { kEdit, kPost, kDelete };
  enum Outcome { kDone, kRaised, kAborted, kOther };
  // failures is how often the step fails before it would succeed. Under daRetry the event is heard
  // once per failure, so handler_calls equals failures. An error that is no database error reaches
  // no event at all.
  struct Case {
    const char* name;
    Step step;
    bool handler;
    TDataAction action;
    int failures;
    bool other_error;
    Outcome outcome;
    int handler_calls;
    TDataSetState state_after;
    std::vector<int> rows_after;
  };
  const std::vector<int> kRows{10, 20, 30};
  // In "post, retry" three attempts fail, the event is heard three times and the fourth attempt
  // stores the 11. A failed edit or delete ends in browse mode, a failed post stays in edit mode.
  const Case cases[] = {
      {"edit, no handler", kEdit, false, daFail, 1, false, kRaised, 0, dsBrowse, kRows},
      {"edit, fail", kEdit, true, daFail, 1, false, kRaised, 1, dsBrowse, kRows},
      {"edit, abort", kEdit, true, daAbort, 1, false, kAborted, 1, dsBrowse, kRows},
      {"edit, retry", kEdit, true, daRetry, 2, false, kDone, 2, dsEdit, kRows},
      {"post, no handler", kPost, false, daFail, 1, false, kRaised, 0, dsEdit, kRows},
      {"post, fail", kPost, true, daFail, 1, false, kRaised, 1, dsEdit, kRows},
      {"post, abort", kPost, true, daAbort, 1, false, kAborted, 1, dsEdit, kRows},
      {"post, retry", kPost, true, daRetry, 3, false, kDone, 3, dsBrowse, {11, 20, 30}},
      {"post, not a database error", kPost, true, daRetry, 1, true, kOther, 0, dsEdit, kRows},
      {"delete, no handler", kDelete, false, daFail, 1, false, kRaised, 0, dsBrowse, kRows},
      {"delete, fail", kDelete, true, daFail, 1, false, kRaised, 1, dsBrowse, kRows},
      {"delete, abort", kDelete, true, daAbort, 1, false, kAborted, 1, dsBrowse, kRows},
      {"delete, retry", kDelete, true, daRetry, 2, false, kDone, 2, dsBrowse, {20, 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VectorDataSet dataset;
    dataset.rows = kRows;
    dataset.Open();
    // Every event counts what it hears; only the failing step's may hear anything.
    int calls[3] = {0, 0, 0};
    auto handler_for = [&](Step step) {
      // step is captured by value because it is a parameter of handler_for and gone when the event
      // fires. The rest is captured by reference and lives until the end of the loop pass.
      return [&, step](TDataSet* sender, const EDatabaseError& error, TDataAction& action) {
        EXPECT_EQ(sender, &dataset);
        EXPECT_EQ(std::string(error.what()), "refused");
        // The action arrives as daFail on each call, on retries too, so a handler that leaves it
        // alone lets the error be raised.
        EXPECT_EQ(action, daFail);
        ++calls[step];
        action = c.action;
      };
    };
    if (c.handler) {
      dataset.OnEditError = handler_for(kEdit);
      dataset.OnPostError = handler_for(kPost);
      dataset.OnDeleteError = handler_for(kDelete);
    }
    // A post needs a changed record to work on. The failure counts are still zero here, so this
    // preparation cannot fail by itself.
    if (c.step == kPost) {
      dataset.Edit();
      dataset.Fields(0)->SetValue(TVariant(11));
    }
    (c.step == kEdit   ? dataset.edit_failures
     : c.step == kPost ? dataset.post_failures
                       : dataset.delete_failures) = c.failures;
    dataset.other_error = c.other_error;
    Outcome outcome = kDone;
    // The first matching clause wins, so Exception has to come last: kOther stands for an error
    // that is neither an abort nor a database error.
    try {
      if (c.step == kEdit) dataset.Edit();
      if (c.step == kPost) dataset.Post();
      if (c.step == kDelete) dataset.Delete();
    } catch (const EAbort&) {
      outcome = kAborted;
    } catch (const EDatabaseError&) {
      outcome = kRaised;
    } catch (const Exception&) {
      outcome = kOther;
    }
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(calls[c.step], c.handler_calls);
    // Together with the check above, this proves that the events of the other two steps heard
    // nothing.
    EXPECT_EQ(calls[0] + calls[1] + calls[2], c.handler_calls);
    EXPECT_EQ(dataset.State(), c.state_after);
    EXPECT_EQ(dataset.rows, c.rows_after);
    if (c.step == kPost && c.outcome != kDone) {
      // The edit buffer is kept for another attempt.
      EXPECT_EQ(dataset.Fields(0)->AsInteger(), 11);
      EXPECT_TRUE(dataset.Modified());
    }
  }
}

// A calculated field ("twice", twice the value) is computed when a record becomes current,
// when editing starts and, with AutoCalcFields, after each change of the edit buffer; each
// step of the table runs on the dataset as the steps before left it.
TEST(DataSetCalcFields, ComputedOnEveryRecordAndAfterEdits) {
  VectorDataSet dataset;
  dataset.rows = {10, 20, 30};
  // Defined before Open, since the fields are created while opening.
  dataset.CalcFieldDefs().Add("twice", ftInteger, 0, false, 0);
  int calculations = 0;
  dataset.OnCalcFields = [&](TDataSet* sender) {
    EXPECT_EQ(sender->State(), dsCalcFields);
    // Every calculated field starts Null.
    EXPECT_TRUE(sender->FieldByName("twice").IsNull());
    ++calculations;
    const TVariant v = sender->FieldByName("v").Value();
    if (!v.IsNull()) sender->FieldByName("twice").SetValue(TVariant(v.AsInteger() * 2));
  };
  EXPECT_TRUE(dataset.AutoCalcFields());
  dataset.Open();
  ASSERT_EQ(dataset.FieldCount(), 2);
  TDataSetField& twice = dataset.FieldByName("twice");
  EXPECT_EQ(twice.FieldKind(), fkCalculated);
  EXPECT_EQ(dataset.Fields(0)->FieldKind(), fkData);

  const TVariant kNull = TVariant::Null();
  struct Step {
    const char* name;
    std::function<void()> run;
    TVariant twice;
    bool calculated;  // whether OnCalcFields ran for the step
  };
  // The order matters. The first row is edited to 7, so "twice" is 14; the 99 written over it goes
  // with the post, which calculates anew. With AutoCalcFields off, the 8 leaves it at 14 and not
  // 16. The appended 3 gives 6, and deleting that record leaves the cursor on the 30, hence 60.
  // "opened" expects no calculation because counting starts after Open.
  const Step steps[] = {
      {"opened", [] {}, TVariant(20), false},
      {"Next", [&] { dataset.Next(); }, TVariant(40), true},
      {"Last", [&] { dataset.Last(); }, TVariant(60), true},
      {"Next at the end moves nowhere", [&] { dataset.Next(); }, TVariant(60), false},
      {"First", [&] { dataset.First(); }, TVariant(20), true},
      {"Edit", [&] { dataset.Edit(); }, TVariant(20), true},
      {"a data field changes", [&] { dataset.Fields(0)->SetValue(TVariant(7)); }, TVariant(14),
       true},
      {"a calculated field is written", [&] { twice.SetValue(TVariant(99)); }, TVariant(99), false},
      {"Post", [&] { dataset.Post(); }, TVariant(14), true},
      {"AutoCalcFields off, Edit",
       [&] {
         dataset.SetAutoCalcFields(false);
         dataset.Edit();
       },
       TVariant(14), true},
      {"AutoCalcFields off, a data field changes",
       [&] { dataset.Fields(0)->SetValue(TVariant(8)); }, TVariant(14), false},
      {"Cancel", [&] { dataset.Cancel(); }, TVariant(14), true},
      {"AutoCalcFields on, Append",
       [&] {
         dataset.SetAutoCalcFields(true);
         dataset.Append();
       },
       kNull, false},
      {"the new record gets a value", [&] { dataset.Fields(0)->SetValue(TVariant(3)); },
       TVariant(6), true},
      {"Post of the new record", [&] { dataset.Post(); }, TVariant(6), true},
      {"Delete", [&] { dataset.Delete(); }, TVariant(60), true},
      {"Close", [&] { dataset.Close(); }, kNull, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const int before = calculations;
    step.run();
    // After Close there are no values to compare, so the expectations of the last step are not
    // looked at.
    if (dataset.Active()) {
      EXPECT_EQ(dataset.FieldByName("twice").Value(), step.twice);
      // Asks whether the handler ran at all and not how often, so a step may calculate more than
      // once.
      EXPECT_EQ(calculations > before, step.calculated);
    }
  }
  // The 8 was cancelled and the appended 3 deleted, so the 7 is the one change left.
  EXPECT_EQ(dataset.rows, (std::vector<int>{7, 20, 30}));
}

TEST(DataSetCalcFields, CalculatedFieldsTakeValuesOnlyWhileCalculatingOrEditing) {
  VectorDataSet dataset;
  dataset.rows = {10};
  dataset.CalcFieldDefs().Add("note", ftInteger, 0, false, 0);
  dataset.Open();
  TDataSetField& note = dataset.FieldByName("note");
  // Without OnCalcFields the field stays Null.
  EXPECT_TRUE(note.IsNull());
  EXPECT_THROW(note.SetValue(TVariant(1)), EDatabaseError);
  dataset.Edit();
  note.SetValue(TVariant(1));
  // Writing it does not make the record modified: an untouched record is cancelled.
  EXPECT_FALSE(dataset.Modified());
  dataset.CheckBrowseMode();
  EXPECT_EQ(dataset.log.back(), "InternalCancel");
  // A failing OnCalcFields leaves the dataset's state as it was.
  dataset.OnCalcFields = [](TDataSet*) { throw EDatabaseError("no value"); };
  // Moving to the first record calculates, so the error surfaces from First. The state must then
  // be dsBrowse again and not be stuck at dsCalcFields.
  EXPECT_THROW(dataset.First(), EDatabaseError);
  EXPECT_EQ(dataset.State(), dsBrowse);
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
