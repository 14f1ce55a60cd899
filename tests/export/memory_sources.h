// Export sources held in memory for tests: a dataset over rows of values (the one of
// tests/support/memory_dataset.h) and a list view of texts, the front end's control as the export
// reaches it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "export/zv_columns.h"
#include "export/zv_custom_source.h"
#include "platform/component.h"
#include "tests/support/memory_dataset.h"

namespace dv::test {

// A custom source of one integer column "ID" holding the rows 1 and 2.
inline void FillWithTwoIds(TzvCustomSource& source) {
  TzvCustomColumn* column = source.Columns().Add();
  column->SetColumnName("ID");
  column->SetColumnType(ectInteger);
  source.OnGetNextRecord = [](TObject*, int rec_no, bool& eof) { eof = rec_no > 2; };
  source.OnGetColumnValue = [](TObject*, int rec_no, TzvCustomColumn*, TVariant& value) {
    value = rec_no;
  };
  source.Eof = false;
}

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
