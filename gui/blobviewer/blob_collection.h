// The BLOB values of one side of one result row, kept in memory so that the BLOB viewer never
// reads the database: TBlobItem holds one value (a copy of its bytes), TBlobCollection the items
// of one side of one row.
//
// The results view makes one collection per record and side on the record's first BLOB value,
// adds one item per BLOB cell (AddBlob copies the bytes) and frees the collections when it clears
// its grids. The viewer only borrows the collections and their items while it is open.
//
// GUI thread only.
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

#include "compare/engine/compare_types.h"

namespace dv {

class TBlobItem {
 public:
  TBlobItem(int id, const QByteArray& bytes, const QString& name)
      : Id(id), Stream(bytes), Name(name) {}

  // The index of the value's field in the grid record (the data column index).
  int Id;
  // A copy of the value's bytes.
  QByteArray Stream;
  // The field's name.
  QString Name;
};

class TBlobCollection {
 public:
  explicit TBlobCollection(TcmpType kind) : Kind(kind) {}
  TBlobCollection(const TBlobCollection&) = delete;
  TBlobCollection& operator=(const TBlobCollection&) = delete;

  // The row's result kind.
  const TcmpType Kind;

  // Appends an item with that Id and Name holding a copy of bytes; returns the item, which the
  // collection owns and keeps at the same address until the collection goes.
  TBlobItem* AddBlob(int id, const QByteArray& bytes, const QString& name);
  // The first item with that Id; nullptr when there is none.
  TBlobItem* FindById(int id) const;

  int Count() const { return static_cast<int>(items_.size()); }
  // The item at index (0 <= index < Count()).
  TBlobItem* Items(int index) const { return items_.at(static_cast<std::size_t>(index)).get(); }

 private:
  std::vector<std::unique_ptr<TBlobItem>> items_;
};

}  // namespace dv
