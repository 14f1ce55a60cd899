// The custom export source: data that no dataset holds, described by columns the program
// declares and read through two events, one telling whether another record follows and one
// giving a column's value in the current record.
//
//   source.Columns().Clear();
//   TzvCustomColumn* id = source.Columns().Add();   // "Column0", a string column
//   id->SetColumnName("id");
//   source.OnGetNextRecord = [&](TObject*, int rec_no, bool& eof) { eof = rec_no >= rows; };
//   source.OnGetColumnValue = [&](TObject*, int rec_no, TzvCustomColumn* column,
//                                 TVariant& value) { value = cell(rec_no, column->Index()); };
//   source.SetEof(false);                            // before every export
//
// An export runs First (RecNo 1), then per record: AtEnd, the column texts of RecNo, Next,
// which asks OnGetNextRecord whether a record follows the one numbered RecNo; once the handler
// says no, Eof stays set until the program clears it or the export returns to a bookmark.
// Without an OnGetNextRecord handler the source is at its end at once.
//
// The source owns its columns; a column belongs to its collection. Column names are unique in
// a collection ignoring case: a new column takes the first free "Column%d", and renaming a
// column to the empty text, to a name some column has (itself included, in any case) or to its
// own name is ignored. Everything runs in the thread of the export.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "export/zv_value_formats.h"
#include "platform/collection.h"
#include "platform/component.h"
#include "platform/variant.h"

namespace dv {

class TzvCustomColumn;
class TzvCustomSource;

using TGetNextRecordEvent = std::function<void(TObject* sender, int rec_no, bool& eof)>;
using TGetColumnValueEvent =
    std::function<void(TObject* sender, int rec_no, TzvCustomColumn* column, TVariant& value)>;

class TzvCustomColumn : public TCollectionItem {
 public:
  static constexpr int kDefaultWidth = 15;
  static constexpr int kDefaultSize = 15;

  // Named "Column%d" with the first number no column of collection has (ignoring case).
  explicit TzvCustomColumn(const TCollection* collection = nullptr);

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  // Copies the five settings of another column as they are.
  void Assign(const TPersistent& source) override;

  const std::string& ColumnName() const { return column_name_; }
  void SetColumnName(const std::string& value);
  TZanvoColType ColumnType() const { return column_type_; }
  void SetColumnType(TZanvoColType value) { column_type_ = value; }
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& value) { caption_ = value; }
  // Characters.
  int Width() const { return width_; }
  void SetWidth(int value) { width_ = value; }
  // A length for string columns; the workbook export does not use it.
  int Size() const { return size_; }
  void SetSize(int value) { size_ = value; }
  // The text a collection editor shows for the column.
  std::string DisplayName() const { return column_name_; }

 private:
  std::string column_name_;
  TZanvoColType column_type_ = ectString;
  std::string caption_;
  int width_ = kDefaultWidth;
  int size_ = kDefaultSize;
};

class TzvCustomColumns : public TOwnedCollection<TzvCustomColumn> {
 public:
  explicit TzvCustomColumns(TzvCustomSource* source);

  // The source the columns belong to, which is also their owner.
  TzvCustomSource* Source() const { return source_; }
  TzvCustomSource* Owner() const { return source_; }
  using TCollection::IndexOf;
  // The first column named name ignoring case; -1 when none.
  int IndexOf(std::string_view name) const;

 private:
  TzvCustomSource* source_;
};

class TzvCustomSource : public TComponent {
 public:
  explicit TzvCustomSource(TComponent* owner = nullptr);

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TzvCustomColumns& Columns() { return columns_; }
  const TzvCustomColumns& Columns() const { return columns_; }
  // Copies the columns of another collection.
  void SetColumns(const TzvCustomColumns& value) { columns_.Assign(value); }
  // The column named name ignoring case; nullptr when none.
  TzvCustomColumn* FindColumn(std::string_view name) const;

  // The number of the current record, from 1, and whether OnGetNextRecord reported the end;
  // the program may set both.
  int RecNo = 1;
  bool Eof = false;

  TGetNextRecordEvent OnGetNextRecord;
  TGetColumnValueEvent OnGetColumnValue;

  // What the export's source operations use.
  int ColumnCount() const { return columns_.Count(); }
  // RecNo 1; Eof stays.
  void First() { RecNo = 1; }
  // Nothing at the end; else asks OnGetNextRecord about RecNo: the end sets Eof, anything else
  // moves RecNo on by one.
  void Next();
  // Eof, or no OnGetNextRecord handler.
  bool AtEnd() const { return Eof || !OnGetNextRecord; }
  int Bookmark() const { return RecNo; }
  // RecNo := bookmark, Eof cleared.
  void GotoBookmark(int bookmark);
  // The text OnGetColumnValue gives for the column at index in the current record (the
  // variant's text; empty for an unassigned or null value or without a handler). Raises
  // EListError for an index out of range.
  std::string ColumnText(int index);

 private:
  TzvCustomColumns columns_;
};

}  // namespace dv
