/*
 * Reads the server's collations with SHOW COLLATION into TMyCollation items. TMyCollations::Read
 * rebuilds the whole list, while TMyCollation::DoRefresh asks for its own row by name; both pass
 * their rows to ReadCollationRow. Both need a connected TMyDatabase and send no query to a server
 * below kCollationsFrom.
 */
#include "metadata/mysql/my_collations.h"

#include "metadata/mysql/my_database.h"
#include "metadata/mysql/my_meta_common.h"
#include "metadata/mysql/my_meta_item.h"
#include "platform/dataset.h"
#include "platform/format.h"

namespace dv {

namespace {

constexpr std::int32_t kCollationsFrom = 40101;

// A missing field, a null or a text that is no number gives 0: "33" becomes 33, "x" becomes 0.
std::int32_t IntegerOr0(const TDataSetField* field) {
  if (!field || field->IsNull()) return 0;
  std::int64_t value = 0;
  return TryStrToInt64(field->AsString(), value) ? static_cast<std::int32_t>(value) : 0;
}

std::string TextOf(const TDataSetField* field) {
  return field && !field->IsNull() ? field->AsString() : std::string();
}

void ReadCollationRow(TMyCollation& collation, TDataSet& row, bool all_values) {
  collation.SetName(TextOf(row.FindField("Collation")));
  // Without all_values just the name is set; the other fields keep what they hold.
  if (!all_values) return;
  collation.Charset = TextOf(row.FindField("Charset"));
  collation.CollationId = IntegerOr0(row.FindField("Id"));
  collation.DefaultForCharset = TextOf(row.FindField("Default")) == "Yes";
  collation.Compiled = TextOf(row.FindField("Compiled")) == "Yes";
  collation.SortLen = IntegerOr0(row.FindField("Sortlen"));
}

// Null stands both for a database of another kind and for one that is not connected, so callers
// need one test.
TMyDatabase* ConnectedMyDatabase(TMetaDatabase* database) {
  auto* my = dynamic_cast<TMyDatabase*>(database);
  return my && my->GetConnected() ? my : nullptr;
}

}  // namespace

const TClassInfo& TMyCollation::StaticClassInfo() {
  static const TClassInfo info =
      TClassInfoBuilder<TMyCollation>("TMyCollation", &TMetaItem::StaticClassInfo())
          .String("Charset", &TMyCollation::Charset)
          .Boolean("DefaultForCharset", &TMyCollation::DefaultForCharset)
          .Boolean("Compiled", &TMyCollation::Compiled)
          .Integer("CollationId", &TMyCollation::CollationId)
          .Integer("SortLen", &TMyCollation::SortLen)
          .Build();
  return info;
}

void TMyCollation::Assign(const TPersistent& source) {
  // Another class or the item itself skips the copy; the base class still gets its turn below.
  if (const auto* other = dynamic_cast<const TMyCollation*>(&source); other && other != this) {
    Charset = other->Charset;
    DefaultForCharset = other->DefaultForCharset;
    Compiled = other->Compiled;
    CollationId = other->CollationId;
    SortLen = other->SortLen;
  }
  TMetaItem::Assign(source);
}

void TMyCollation::DoRefresh() {
  TMyDatabase* database = ConnectedMyDatabase(GetDatabase());
  if (!database || database->ServerVersion < kCollationsFrom) return;
  // The collation's own row, by its exact name.
  const std::string sql = "show collation where Collation = " + database->SqlLiteral(Name());
  const std::int32_t rows = ExecForEachRow(database, sql, 0, [this](TDataSet& row, std::int32_t) {
    ReadCollationRow(*this, row, true);
  });
  // No row means the server has no collation of this name; the fields keep their old values.
  if (rows == 0) throw EMySQLMetaRefreshFail(Name(), database->GetName());
}

void TMyCollations::Read(bool all_values) {
  TMyDatabase* database = ConnectedMyDatabase(GetDatabase());
  if (!database) return;
  // Cleared between the two tests: offline the old list stays, on an older server it ends up
  // empty.
  Clear();
  if (database->ServerVersion < kCollationsFrom) return;
  ExecForEachRow(database, "show collation", 0, [this, all_values](TDataSet& row, std::int32_t) {
    ReadCollationRow(*AddItem(), row, all_values);
  });
}

}  // namespace dv
