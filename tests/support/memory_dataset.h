// A dataset held in memory for tests: declared fields over rows of values, read forwards and
// backwards, with bookmarks, editable (Edit, field values, Post), and able to name a data source
// it follows as a detail does its master.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "platform/dataset.h"
#include "platform/variant.h"

namespace dv::test {

// A field of a MemoryDataSet: name, type and size.
struct FieldDecl {
  const char* name;
  TFieldType type;
  int size;
};

// A dataset over rows of values, one per declared field (a null variant: a null field).
class MemoryDataSet : public TDataSet {
 public:
  using Row = std::vector<TVariant>;
  MemoryDataSet(std::vector<FieldDecl> fields, std::vector<Row> rows)
      : fields_(std::move(fields)), rows_(std::move(rows)) {}
  ~MemoryDataSet() override { CloseCursorQuietly(); }

  // The data source this dataset follows (none at first).
  TDataSource* GetDataSource() const override { return followed_; }
  void Follow(TDataSource* source) { followed_ = source; }

 protected:
  void InternalOpen() override {
    FieldDefs().Clear();
    int no = 1;
    for (const FieldDecl& f : fields_) FieldDefs().Add(f.name, f.type, f.size, false, no++);
    CreateFields();
    cursor_ = -1;
  }
  void InternalClose() override { cursor_ = -2; }
  bool IsCursorOpen() const override { return cursor_ >= -1; }
  void InternalInitFieldDefs() override {}
  void InternalFirst() override { cursor_ = -1; }
  void InternalLast() override { cursor_ = static_cast<int>(rows_.size()); }
  TGetResult GetRecord(TGetMode mode, bool) override {
    const int count = static_cast<int>(rows_.size());
    switch (mode) {
      case gmCurrent:
        return cursor_ >= 0 && cursor_ < count ? grOK : grError;
      case gmNext:
        if (cursor_ + 1 >= count) return grEOF;
        ++cursor_;
        return grOK;
      case gmPrior:
        if (cursor_ <= 0) return grBOF;
        --cursor_;
        return grOK;
    }
    return grError;
  }
  TBookmark GetBookmarkData() override { return std::to_string(cursor_); }
  void InternalGotoBookmark(const TBookmark& bookmark) override { cursor_ = std::stoi(bookmark); }
  TVariant GetFieldValue(const TDataSetField& field) override {
    const auto index = static_cast<std::size_t>(field.Index());
    if (State() == dsEdit) return edit_[index];
    if (cursor_ < 0 || cursor_ >= static_cast<int>(rows_.size())) return TVariant::Null();
    return rows_[static_cast<std::size_t>(cursor_)][index];
  }
  void SetFieldValue(TDataSetField& field, const TVariant& value) override {
    edit_[static_cast<std::size_t>(field.Index())] = value;
  }
  void InternalEdit() override { edit_ = rows_[static_cast<std::size_t>(cursor_)]; }
  void InternalPost() override { rows_[static_cast<std::size_t>(cursor_)] = edit_; }

 private:
  std::vector<FieldDecl> fields_;
  std::vector<Row> rows_;
  Row edit_;
  int cursor_ = -2;  // -2 closed, -1 before the first row
  TDataSource* followed_ = nullptr;
};

}  // namespace dv::test
