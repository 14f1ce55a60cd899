// The server's collations, read after every connect of a MySQL database.
#pragma once

#include <cstdint>
#include <string>

#include "metadata/model/meta_databases.h"

namespace dv {

class TMyDatabase;

class TMyCollation : public TMetaItem {
 public:
  using TMetaItem::TMetaItem;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  void Assign(const TPersistent& source) override;
  // Reads this collation's own row again; EMySQLMetaRefreshFail when the server has none.
  void DoRefresh() override;

  std::string Charset;
  bool DefaultForCharset = false;
  bool Compiled = false;
  std::int32_t CollationId = 0;
  std::int32_t SortLen = 0;
};

class TMyCollations : public TTypedMetaCollection<TMyCollation, TMetaItemsCollection> {
 public:
  TMyCollations(TObject* owner, bool no_auto_refresh = false)
      : TTypedMetaCollection(MetaItemFactory<TMyCollation>(), owner, no_auto_refresh) {}

  void DoRefreshList() override { Read(true); }
  void DoRefreshListFull() override { Read(false); }

 private:
  void Read(bool all_values);
};

}  // namespace dv
