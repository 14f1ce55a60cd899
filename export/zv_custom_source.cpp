/*
 * Feeds an export with records that the program produces itself, one at a time. The export steps
 * through TzvCustomSource: Next lets an event decide whether RecNo moves on or Eof is set, and
 * ColumnText asks a second event for one cell of record RecNo and turns it into text. Columns are
 * found by name ignoring case, and the same comparison guards the names given to new and renamed
 * columns.
 */
#include "export/zv_custom_source.h"

#include "platform/text_conv.h"

namespace dv {

namespace {

// Without a collection no name counts as taken, so a free-standing column starts as "Column0" and
// can get any non-empty name. Items of another class are skipped by the cast.
bool NameTaken(const TCollection* collection, std::string_view name) {
  if (!collection) return false;
  for (int i = 0; i < collection->Count(); ++i) {
    const auto* column = dynamic_cast<const TzvCustomColumn*>(collection->Items(i));
    if (column && SameText(column->ColumnName(), name)) return true;
  }
  return false;
}

}  // namespace

// ---- TzvCustomColumn -----------------------------------------------------------------------

TzvCustomColumn::TzvCustomColumn(const TCollection* collection) {
  int number = 0;
  std::string name = "Column0";
  while (NameTaken(collection, name)) name = "Column" + std::to_string(++number);
  column_name_ = name;
  caption_ = name;
}

const TClassInfo& TzvCustomColumn::StaticClassInfo() {
  using C = TzvCustomColumn;
  // ColumnName goes through SetColumnName, so a name set by way of the class info is ignored when
  // it is empty or taken. The other properties are bound to their fields directly.
  static const TClassInfo info =
      TClassInfoBuilder<C>("TzvCustomColumn", &TPersistent::StaticClassInfo())
          .StringAccessor(
              "ColumnName", [](C& c) { return c.ColumnName(); },
              [](C& c, const std::string& v) { c.SetColumnName(v); })
          .Enum("ColumnType", &C::column_type_, ZanvoColTypeInfo())
          .String("Caption", &C::caption_)
          .Integer("Width", &C::width_)
          .Integer("Size", &C::size_)
          .Build();
  return info;
}

void TzvCustomColumn::Assign(const TPersistent& source) {
  const auto* other = dynamic_cast<const TzvCustomColumn*>(&source);
  if (!other) {
    TPersistent::Assign(source);
    return;
  }
  // Written past SetColumnName, which would ignore a name that a column of this collection already
  // has.
  column_name_ = other->column_name_;
  column_type_ = other->column_type_;
  caption_ = other->caption_;
  width_ = other->width_;
  size_ = other->size_;
}

void TzvCustomColumn::SetColumnName(const std::string& value) {
  if (value == column_name_ || value.empty() || NameTaken(Collection(), value)) return;
  column_name_ = value;
}

// ---- TzvCustomColumns ----------------------------------------------------------------------

TzvCustomColumns::TzvCustomColumns(TzvCustomSource* source)
    : TOwnedCollection<TzvCustomColumn>([this] { return std::make_unique<TzvCustomColumn>(this); }),
      source_(source) {}

int TzvCustomColumns::IndexOf(std::string_view name) const {
  for (int i = 0; i < Count(); ++i)
    if (SameText(Items(i)->ColumnName(), name)) return i;
  return -1;
}

// ---- TzvCustomSource -----------------------------------------------------------------------

TzvCustomSource::TzvCustomSource(TComponent* owner) : TComponent(owner), columns_(this) {}

const TClassInfo& TzvCustomSource::StaticClassInfo() {
  static const TClassInfo info =
      TClassInfoBuilder<TzvCustomSource>("TzvCustomSource", &TComponent::StaticClassInfo())
          .Object("Columns", &TzvCustomSource::columns_, "TzvCustomColumns")
          .Build();
  return info;
}

TzvCustomColumn* TzvCustomSource::FindColumn(std::string_view name) const {
  const int index = columns_.IndexOf(name);
  return index < 0 ? nullptr : columns_.Items(index);
}

void TzvCustomSource::Next() {
  if (Eof) return;
  bool end = false;
  // end starts as false, so a handler that leaves it alone reports another record. While the
  // handler runs, RecNo is still the record just finished.
  if (OnGetNextRecord) OnGetNextRecord(this, RecNo, end);
  if (end)
    Eof = true;
  else
    ++RecNo;
}

void TzvCustomSource::GotoBookmark(int bookmark) {
  RecNo = bookmark;
  Eof = false;
}

std::string TzvCustomSource::ColumnText(int index) {
  TzvCustomColumn* column = columns_.Items(index);
  TVariant value;
  if (OnGetColumnValue) OnGetColumnValue(this, RecNo, column, value);
  if (value.IsEmpty() || value.IsNull()) return {};
  return value.AsString();
}

}  // namespace dv
