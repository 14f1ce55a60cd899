// TBlobCollection: the in-memory BLOB values of one side of one result row.
#include "gui/blobviewer/blob_collection.h"

namespace dv {

TBlobItem* TBlobCollection::AddBlob(int id, const QByteArray& bytes, const QString& name) {
  items_.push_back(std::make_unique<TBlobItem>(id, bytes, name));
  return items_.back().get();
}

TBlobItem* TBlobCollection::FindById(int id) const {
  for (const auto& item : items_)
    if (item->Id == id) return item.get();
  return nullptr;
}

}  // namespace dv
