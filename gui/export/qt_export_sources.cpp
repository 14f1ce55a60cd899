// The export source adapters over Qt's item views and table widgets.
#include "gui/export/qt_export_sources.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>
#include <QTableWidget>
#include <QTreeView>

#include "gui/qt_text.h"
#include "platform/dataset.h"

namespace dv {

namespace {

// Takes the font metrics afresh from the widget's current font on each call, so a font changed
// between two calls is measured as it is now. The result is the advance width in pixels, and a
// missing widget gives 0.
int MeasureText(const QWidget* widget, std::string_view text) {
  if (!widget) return 0;
  return QFontMetrics(widget->font()).horizontalAdvance(ToQ(std::string(text)));
}

}  // namespace

// ---- TQtExportListView ---------------------------------------------------------------------

TQtExportListView::TQtExportListView(QAbstractItemView* view, TComponent* owner)
    : TComponent(owner), view_(view) {}

int TQtExportListView::ColumnCount() const {
  if (!view_ || !view_->model()) return 0;
  // Counts below the view's root index and not the model's, so a view opened on a subtree exports
  // that subtree alone.
  return view_->model()->columnCount(view_->rootIndex());
}

std::string TQtExportListView::ColumnCaption(int column) const {
  if (!view_ || !view_->model()) return {};
  return ToStd(view_->model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString());
}

int TQtExportListView::ColumnWidth(int column) const {
  if (!view_) return 0;
  // QAbstractItemView has no column width of its own, so the two view kinds that do are tried by
  // cast; QTreeWidget and QTableWidget match through their base classes.
  if (const auto* tree = qobject_cast<const QTreeView*>(view_.data()))
    return tree->columnWidth(column);
  if (const auto* table = qobject_cast<const QTableView*>(view_.data()))
    return table->columnWidth(column);
  // A list shows its one column across the view.
  return view_->viewport()->width();
}

int TQtExportListView::ItemCount() const {
  if (!view_ || !view_->model()) return 0;
  return view_->model()->rowCount(view_->rootIndex());
}

std::string TQtExportListView::Text(int row, int column) const {
  if (!view_ || !view_->model()) return {};
  const QModelIndex index = view_->model()->index(row, column, view_->rootIndex());
  // A row or column outside the model gives an invalid index, and so an empty text instead of an
  // error.
  if (!index.isValid()) return {};
  return ToStd(index.data(Qt::DisplayRole).toString());
}

std::string TQtExportListView::ItemCaption(int item) const {
  return Text(item, 0);
}

std::string TQtExportListView::ItemSubItem(int item, int sub_item) const {
  // Column 0 is the caption, so sub-item 0 reads column 1 and sub-item 2 reads column 3.
  return Text(item, sub_item + 1);
}

int TQtExportListView::SelectedIndex() const {
  if (!view_) return -1;
  const QModelIndex current = view_->currentIndex();
  // The row of an item nested deeper in a tree counts within its own parent. Only a direct child
  // of the root matches the item numbers used here; anything else gives -1.
  return current.isValid() && current.parent() == view_->rootIndex() ? current.row() : -1;
}

void TQtExportListView::SelectItem(int item) {
  if (!view_ || !view_->model()) return;
  const QModelIndex index = view_->model()->index(item, 0, view_->rootIndex());
  if (!index.isValid()) return;
  if (view_->selectionModel()) {
    // Rows widens the selection from column 0 to the whole row, and ClearAndSelect drops what was
    // selected before.
    view_->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  } else {
    view_->setCurrentIndex(index);
  }
}

void TQtExportListView::BeginUpdate() {
  // Calls may nest: the count goes from 0 to 1 to 2, and only the step from 0 switches the view's
  // painting off.
  if (updating_++ == 0 && view_) view_->setUpdatesEnabled(false);
}

void TQtExportListView::EndUpdate() {
  // Painting comes back when the count returns to 0. A call without its BeginUpdate finds the
  // count at 0 and changes nothing, so the count cannot go negative.
  if (updating_ > 0 && --updating_ == 0 && view_) view_->setUpdatesEnabled(true);
}

int TQtExportListView::TextWidth(std::string_view text) const {
  return MeasureText(view_.data(), text);
}

// ---- TQtExportDBGrid -----------------------------------------------------------------------

TQtExportDBGrid::TQtExportDBGrid(QTableView* view, TDataSet* dataset, TComponent* owner)
    : TComponent(owner), view_(view), dataset_(dataset) {}

int TQtExportDBGrid::ColumnCount() const {
  if (!view_ || !view_->model()) return 0;
  return view_->model()->columnCount(view_->rootIndex());
}

TDataSetField* TQtExportDBGrid::ColumnField(int column) const {
  if (!view_ || !view_->model() || !dataset_) return nullptr;
  // The field is found by name and not by position, so the grid's columns may stand in another
  // order than the dataset's fields.
  const QString name =
      view_->model()->headerData(column, Qt::Horizontal, kExportFieldNameRole).toString();
  if (name.isEmpty()) return nullptr;
  return dataset_->FindField(ToStd(name));
}

bool TQtExportDBGrid::ColumnVisible(int column) const {
  return view_ && !view_->isColumnHidden(column);
}

std::string TQtExportDBGrid::ColumnTitleCaption(int column) const {
  if (!view_ || !view_->model()) return {};
  return ToStd(view_->model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString());
}

int TQtExportDBGrid::ColumnWidth(int column) const {
  return view_ ? view_->columnWidth(column) : 0;
}

int TQtExportDBGrid::TextWidth(std::string_view text) const {
  return MeasureText(view_.data(), text);
}

// ---- TQtExportStringGrid -------------------------------------------------------------------

TQtExportStringGrid::TQtExportStringGrid(QTableWidget* table, TComponent* owner)
    : TComponent(owner), table_(table) {}

int TQtExportStringGrid::ColCount() const {
  return table_ ? table_->columnCount() : 0;
}

int TQtExportStringGrid::RowCount() const {
  // One more than the table's own rows, for the header: 5 table rows give 6. A destroyed table
  // still reports one row, in keeping with FixedRows.
  return table_ ? table_->rowCount() + 1 : 1;
}

int TQtExportStringGrid::Row() const {
  // Qt gives -1 when no cell is current. The first data row stands in for it, so the header is not
  // reported as the current row.
  if (!table_ || table_->currentRow() < 0) return 1;
  return table_->currentRow() + 1;
}

void TQtExportStringGrid::SetRow(int row) {
  // The header cannot become the current row. With 5 table rows, 1 to 5 are accepted and become
  // table rows 0 to 4.
  if (!table_ || row < 1 || row > table_->rowCount()) return;
  // Keeps the current column; when there is none Qt gives -1, and column 0 is taken.
  table_->setCurrentCell(row - 1, std::max(0, table_->currentColumn()));
}

std::string TQtExportStringGrid::Cells(int column, int row) const {
  if (!table_ || column < 0 || column >= table_->columnCount()) return {};
  if (row == 0) {
    return ToStd(table_->model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString());
  }
  // Qt keeps no item for a cell that was never filled. Such a cell, like a row outside the table,
  // gives null here and reads as empty.
  const QTableWidgetItem* item = table_->item(row - 1, column);
  return item ? ToStd(item->text()) : std::string();
}

int TQtExportStringGrid::ColWidth(int column) const {
  return table_ ? table_->columnWidth(column) : 0;
}

int TQtExportStringGrid::TextWidth(std::string_view text) const {
  return MeasureText(table_.data(), text);
}

}  // namespace dv
