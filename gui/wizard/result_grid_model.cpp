// The table model of the results view's two grids.
#include "gui/wizard/result_grid_model.h"

#include <QBrush>
#include <QFont>
#include <QGuiApplication>
#include <QPalette>

#include "gui/lang_text.h"

namespace dv {

// Three kinds have fixed colours. Any other kind, identical included, takes the palette's Base
// colour, so those rows look like an ordinary grid in the current theme.
QColor ResultKindColor(TcmpType kind) {
  switch (kind) {
    case cmptDifferent:
      return QColor(192, 220, 192);
    case cmptMissing:
      return QColor(239, 178, 200);
    case cmptAdditional:
      return QColor(166, 202, 240);
    default:
      return QGuiApplication::palette().color(QPalette::Base);
  }
}

TResultGridModel::TResultGridModel(QObject* parent) : QAbstractTableModel(parent) {}

// The old rows go because their texts are stored by grid column and would stand under the wrong
// captions. So the columns are set first, then the rows.
void TResultGridModel::SetColumns(std::vector<TResultGridColumn> columns) {
  beginResetModel();
  columns_ = std::move(columns);
  rows_.clear();
  endResetModel();
}

void TResultGridModel::SetRows(std::vector<TResultGridRow> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

void TResultGridModel::Clear() {
  beginResetModel();
  columns_.clear();
  rows_.clear();
  endResetModel();
}

// The column here is a grid column, not a model column: data converts it before the call, so one
// verdict serves both sides.
bool TResultGridModel::IsBold(int row, int column) const {
  if (row < 0 || row >= rowCount() || column < 0 || column >= GridColumnCount()) return false;
  const TResultGridRow& record = rows_[static_cast<std::size_t>(row)];
  const TResultGridColumn& info = columns_[static_cast<std::size_t>(column)];
  if (record.Kind != cmptDifferent || info.IsKey) return false;
  const auto c = static_cast<std::size_t>(column);
  if (c < record.Differs.size()) return record.Differs[c];
  // Rows made without the comparison's verdict: the texts as shown decide.
  const QString source = c < record.Source.size() ? record.Source[c] : QString();
  // A text beyond the end of its side counts as empty, so a side without a row differs from any
  // text that is not empty.
  const QString target = c < record.Target.size() ? record.Target[c] : QString();
  return source != target;
}

int TResultGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

// With 3 grid columns there are 6 model columns: 0 to 2 for the source and 3 to 5 for the target.
int TResultGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 2 * GridColumnCount();
}

QVariant TResultGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
  const TResultGridRow& record = rows_[static_cast<std::size_t>(index.row())];
  const bool is_source = IsSourceColumn(index.column());
  // With 3 grid columns, model column 4 is a target one and maps to grid column 4 - 3 = 1.
  const int column = GridColumn(index.column());
  switch (role) {
    case Qt::DisplayRole: {
      const std::vector<QString>& texts = is_source ? record.Source : record.Target;
      const auto c = static_cast<std::size_t>(column);
      // A side without a row has no texts, so this check gives a blank cell instead of reading
      // past the vector's end.
      return c < texts.size() ? texts[c] : QString();
    }
    case Qt::BackgroundRole:
      return QBrush(ResultKindColor(record.Kind));
    case Qt::ForegroundRole:
      return QBrush(QGuiApplication::palette().color(QPalette::Text));
    case Qt::FontRole: {
      // An empty variant leaves the view's own font in place.
      if (!IsBold(index.row(), column)) return {};
      QFont font;
      font.setBold(true);
      return font;
    }
    case KindRole:
      return static_cast<int>(record.Kind);
    case ResultIndexRole:
      // The cast picks QVariant's 64-bit integer constructor, whichever type std::int64_t is on
      // the platform.
      return static_cast<qlonglong>(record.ResultIndex);
    default:
      return {};
  }
}

QVariant TResultGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Row headers, other roles and sections out of range go to the base class, which numbers the
  // rows from 1.
  if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::ToolTipRole) ||
      section < 0 || section >= columnCount())
    return QAbstractTableModel::headerData(section, orientation, role);
  const TResultGridColumn& info = columns_[static_cast<std::size_t>(GridColumn(section))];
  const bool is_source = IsSourceColumn(section);
  const bool in_utc = is_source ? info.SourceInUtc : info.TargetInUtc;
  if (role == Qt::ToolTipRole) {
    if (!in_utc) return {};
    return LangText("sTimestampsInUtc", "TIMESTAMP values in UTC, not in the server's time zone");
  }
  const QString& caption = is_source ? info.SourceCaption : info.TargetCaption;
  // The zone is said where the values are read, not only in the tip.
  if (in_utc) return ToQ(FormatLangString("sColumnInUtc", "%s (UTC)", {ToStd(caption)}));
  return caption;
}

Qt::ItemFlags TResultGridModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

}  // namespace dv
