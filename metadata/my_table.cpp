/*
 * Assembles a MySQL table from its parts, each given the table as owner, and supplies the MySQL
 * column and index lists through the base class's Create methods.
 */
#include "metadata/my_table.h"

#include "metadata/my_database.h"

namespace dv {

TMyTable::TMyTable(TMetaNamedItemCollection* collection)
    : TMetaTable(collection),
      foreign_keys_(nullptr),
      options_(std::make_unique<TMyTableOptions>(this)),
      triggers_(std::make_unique<TMyTriggers>(this)) {
  foreign_keys_ = CreateForeignKeys();
}

TMyTable::~TMyTable() {
  // Fixes the release order; the members' own destruction would release triggers first and foreign
  // keys last.
  foreign_keys_.reset();
  triggers_.reset();
  options_.reset();
}

const TClassInfo& TMyTable::StaticClassInfo() {
  static const TClassInfo info{"TMyTable", &TMetaTable::StaticClassInfo(), {}};
  return info;
}

std::unique_ptr<TMetaFields> TMyTable::CreateFields() {
  return std::make_unique<TMyFields>(this);
}

std::unique_ptr<TMetaIndices> TMyTable::CreateIndices() {
  return std::make_unique<TMyIndices>(this);
}

std::unique_ptr<TMyForeignKeys> TMyTable::CreateForeignKeys() {
  return std::make_unique<TMyForeignKeys>(this);
}

TMyDatabase* TMyTable::GetMyDatabase() const {
  // Null when the table's database is missing or of another kind.
  return dynamic_cast<TMyDatabase*>(GetDatabase());
}

}  // namespace dv
