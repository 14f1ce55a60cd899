// The desktop program's export sources: Qt widgets given to an exporter as the list view, grid
// and string grid it reads (IExportListView, IExportDBGrid, IExportStringGrid). Each adapter is
// a component, so the exporter forgets it when it goes (TZanvo3::SetListView and the others
// take it), and it watches its widget: once the widget is destroyed the adapter shows an empty
// source.
//
//   TQtExportListView over any item view (QTreeView, QTreeWidget, QTableView, QListView): the
//     model's columns under the view's root with their header captions, its rows as the items
//     (column 0 the caption, columns 1 onward the sub-items, as their display texts), the
//     current row as the selected item; display updates are suspended while an export runs.
//   TQtExportDBGrid over a QTableView that shows a dataset's fields: column c shows the field
//     named by the model's horizontal header data of role kExportFieldNameRole (a column
//     without one shows no field); its title is the header's display text, it is visible unless
//     the view hides it. The records are the dataset's, read by the exporter.
//   TQtExportStringGrid over a QTableWidget: the horizontal header is the one fixed row (row 0,
//     so CaptionRow 0 takes the captions from it), the table's rows follow from row 1; the
//     current row is the table's current row.
// Widths are the views' column widths in pixels, texts measured with the view's font.
//
// GUI thread only; the widget belongs to the caller.
#pragma once

#include <QPointer>
#include <Qt>
#include <string>
#include <string_view>

#include "export/zv_columns.h"
#include "platform/component.h"

class QAbstractItemView;
class QTableView;
class QTableWidget;

namespace dv {

// The header role that names a grid column's field (TQtExportDBGrid).
inline constexpr int kExportFieldNameRole = Qt::UserRole + 0x2E0;

class TQtExportListView : public TComponent, public IExportListView {
 public:
  explicit TQtExportListView(QAbstractItemView* view, TComponent* owner = nullptr);

  int ColumnCount() const override;
  std::string ColumnCaption(int column) const override;
  int ColumnWidth(int column) const override;
  int ItemCount() const override;
  std::string ItemCaption(int item) const override;
  std::string ItemSubItem(int item, int sub_item) const override;
  int SelectedIndex() const override;
  void SelectItem(int item) override;
  void BeginUpdate() override;
  void EndUpdate() override;
  int TextWidth(std::string_view text) const override;

 private:
  std::string Text(int row, int column) const;
  QPointer<QAbstractItemView> view_;
  int updating_ = 0;
};

class TQtExportDBGrid : public TComponent, public IExportDBGrid {
 public:
  // dataset: the records the grid shows (not owned; nullptr: none).
  TQtExportDBGrid(QTableView* view, TDataSet* dataset, TComponent* owner = nullptr);

  TDataSet* DataSet() const override { return dataset_; }
  int ColumnCount() const override;
  TDataSetField* ColumnField(int column) const override;
  bool ColumnVisible(int column) const override;
  std::string ColumnTitleCaption(int column) const override;
  int ColumnWidth(int column) const override;
  int TextWidth(std::string_view text) const override;

 private:
  QPointer<QTableView> view_;
  TDataSet* dataset_;
};

class TQtExportStringGrid : public TComponent, public IExportStringGrid {
 public:
  explicit TQtExportStringGrid(QTableWidget* table, TComponent* owner = nullptr);

  int ColCount() const override;
  int RowCount() const override;
  int FixedRows() const override { return 1; }
  int Row() const override;
  void SetRow(int row) override;
  std::string Cells(int column, int row) const override;
  int ColWidth(int column) const override;
  int TextWidth(std::string_view text) const override;

 private:
  QPointer<QTableWidget> table_;
};

}  // namespace dv
