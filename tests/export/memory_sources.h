// Export sources held in memory for tests: a dataset over rows of values and a list view of
// texts, the front end's control as the export reaches it.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "export/zv_columns.h"
#include "platform/component.h"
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
    if (cursor_ < 0 || cursor_ >= static_cast<int>(rows_.size())) return TVariant::Null();
    return rows_[static_cast<size_t>(cursor_)][static_cast<size_t>(field.Index())];
  }
  void SetFieldValue(TDataSetField&, const TVariant&) override {}

 private:
  std::vector<FieldDecl> fields_;
  std::vector<Row> rows_;
  int cursor_ = -2;
};

// A list view of texts: items[i][0] is the caption, the rest its sub-items. 8 pixels a character.
class TextListView : public TComponent, public IExportListView {
 public:
  std::vector<std::string> columns;
  std::vector<int> widths;
  std::vector<std::vector<std::string>> items;
  int selected = -1;
  int updating = 0;

  int ColumnCount() const override { return static_cast<int>(columns.size()); }
  std::string ColumnCaption(int c) const override { return columns.at(static_cast<size_t>(c)); }
  int ColumnWidth(int c) const override { return widths.at(static_cast<size_t>(c)); }
  int ItemCount() const override { return static_cast<int>(items.size()); }
  std::string ItemCaption(int i) const override { return items.at(static_cast<size_t>(i)).at(0); }
  std::string ItemSubItem(int i, int s) const override {
    const auto& item = items.at(static_cast<size_t>(i));
    return static_cast<size_t>(s) + 1 < item.size() ? item[static_cast<size_t>(s) + 1] : "";
  }
  int SelectedIndex() const override { return selected; }
  void SelectItem(int i) override { selected = i; }
  void BeginUpdate() override { ++updating; }
  void EndUpdate() override { --updating; }
  int TextWidth(std::string_view) const override { return 0; }
};

}  // namespace dv::test
