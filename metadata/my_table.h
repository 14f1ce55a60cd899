// A MySQL table of a database (its definition, status, columns, indexes, foreign keys, options
// and triggers as the server reports them, and its DDL) and the database's table list.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "metadata/meta_bases.h"
#include "metadata/my_fields.h"
#include "metadata/my_foreign_keys.h"
#include "metadata/my_indices.h"
#include "metadata/my_table_options.h"
#include "metadata/my_triggers.h"
#include "metadata/my_type_texts.h"

namespace dv {

// A forward declaration is enough for the pointer below; the source file includes the full type
// for its cast.
class TMyDatabase;

// Owns its foreign keys, options and triggers directly, while columns and indexes are kept by
// TMetaTable and narrowed here to their MySQL types.
class TMyTable : public TMetaTable {
 public:
  explicit TMyTable(TMetaNamedItemCollection* collection = nullptr);
  ~TMyTable() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // The unchecked cast holds as long as CreateFields returns a TMyFields; an override in a derived
  // class must keep to that. Indices() depends on CreateIndices in the same way.
  TMyFields& Fields() const { return static_cast<TMyFields&>(TMetaTable::Fields()); }
  TMyIndices& Indices() const { return static_cast<TMyIndices&>(TMetaTable::Indices()); }
  // Valid from the end of the constructor until the destructor; callers borrow the list and must
  // not outlive the table.
  TMyForeignKeys& ForeignKeys() const { return *foreign_keys_; }
  TMyTriggers& Triggers() const { return *triggers_; }
  TMyTableOptions& Options() const { return *options_; }

  std::unique_ptr<TMetaFields> CreateFields() override;
  std::unique_ptr<TMetaIndices> CreateIndices() override;
  // The constructor calls this, so an override in a derived class is not used there.
  virtual std::unique_ptr<TMyForeignKeys> CreateForeignKeys();

  TMyField* FieldByName(const std::string& name) { return Fields().FindByName(name); }
  TMyDatabase* GetMyDatabase() const;

 private:
  std::unique_ptr<TMyForeignKeys> foreign_keys_;
  std::unique_ptr<TMyTableOptions> options_;
  std::unique_ptr<TMyTriggers> triggers_;
};

class TMyTables : public TMetaTables {
 public:
  // The factory makes TMyTable items, which the casts in GetItem and FindByName rely on.
  explicit TMyTables(TObject* owner, bool no_auto_refresh = false)
      : TMetaTables(MetaItemFactory<TMyTable>(), owner, no_auto_refresh) {}

  bool LowerCaseNames = false;

  TMyTable* GetItem(int index) const { return static_cast<TMyTable*>(TMetaTables::GetItem(index)); }
  TMyTable* FindByName(const std::string& name, const std::string& qualifier = {}) {
    return static_cast<TMyTable*>(TMetaTables::FindByName(name, qualifier));
  }
};

}  // namespace dv
