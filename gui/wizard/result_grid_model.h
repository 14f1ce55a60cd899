// The rows of one page of a table pair's results as the results view shows them, and the table
// model both result grids show. The model's columns are the grid columns of the source side
// followed by those of the target side; the source grid hides the target columns and the target
// grid the source columns, so that record i of both grids is always the same shown result. The
// background of a cell (BackgroundRole) gives the result's kind, its font (FontRole) is bold
// where a different result's two values differ.
//
// GUI thread only. The rows are plain values: filling them needs no view (TResultPageReader).
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QString>
#include <cstdint>
#include <vector>

#include "compare/engine/compare_types.h"

namespace dv {

// One data column of both grids: a field pair of the table pair.
struct TResultGridColumn {
  QString SourceCaption;  // the field's name on the source side
  QString TargetCaption;
  bool IsKey = false;  // a compare-key column is never bold
  bool IsBlob = false;
  // The side's column is a TIMESTAMP, shown in UTC: its header's caption and tip say so.
  bool SourceInUtc = false;
  bool TargetInUtc = false;
};

// One shown result.
struct TResultGridRow {
  std::int64_t ResultIndex = -1;  // in the pair's results
  TcmpType Kind = cmptNone;
  // The display texts of the row of each side, one per grid column; empty when the result has
  // no row on that side (the grid keeps an empty record there).
  std::vector<QString> Source;
  std::vector<QString> Target;
  // Per grid column: the two values differ (filled for a different result; empty otherwise).
  std::vector<bool> Differs;

  friend bool operator==(const TResultGridRow&, const TResultGridRow&) = default;
};

// The cell background of a result kind (the legend swatches use the same colours).
QColor ResultKindColor(TcmpType kind);

class TResultGridModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // The kind of the record's result (an int of TcmpType) and its index in the pair's results.
  static constexpr int KindRole = Qt::UserRole + 1;
  static constexpr int ResultIndexRole = Qt::UserRole + 2;

  explicit TResultGridModel(QObject* parent = nullptr);

  // New columns (the rows are dropped).
  void SetColumns(std::vector<TResultGridColumn> columns);
  void SetRows(std::vector<TResultGridRow> rows);
  // No columns, no rows.
  void Clear();

  const std::vector<TResultGridColumn>& Columns() const { return columns_; }
  const std::vector<TResultGridRow>& Rows() const { return rows_; }
  int GridColumnCount() const { return static_cast<int>(columns_.size()); }
  // The model column of grid column column of one side; whether a model column is a source
  // one; the grid column of a model column.
  int ModelColumn(bool is_source, int column) const {
    return is_source ? column : GridColumnCount() + column;
  }
  bool IsSourceColumn(int model_column) const { return model_column < GridColumnCount(); }
  int GridColumn(int model_column) const {
    return IsSourceColumn(model_column) ? model_column : model_column - GridColumnCount();
  }
  // Whether the cell of a record and grid column is shown bold (on both sides alike).
  bool IsBold(int row, int column) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  std::vector<TResultGridColumn> columns_;
  std::vector<TResultGridRow> rows_;
};

}  // namespace dv
