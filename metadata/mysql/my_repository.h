// The repository of registered MySQL databases: the registry-stored list of TMyDatabase
// registrations (layout as for every repository of registrations), and the keywords and
// built-in function names of MySQL's SQL.
#pragma once

#include <memory>

#include "metadata/model/meta_repository.h"
#include "metadata/mysql/my_database.h"

namespace dv {

class TMyRepository : public TMetaRepository {
 public:
  // Fills Functions and Keywords, in this order.
  explicit TMyRepository(TComponent* owner = nullptr);

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // The registrations (its Encrypted is true when made).
  TMyDatabases& Databases() const {
    return static_cast<TMyDatabases&>(TMetaRepository::Databases());
  }
  // Copies another list into the owned one; the owned list itself is left as it is.
  void SetDatabases(const TMyDatabases& value);

  std::unique_ptr<TMetaDatabases> CreateDatabases() override;
};

}  // namespace dv
