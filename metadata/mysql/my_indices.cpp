// The indexes of a MySQL table (see the header).
#include "metadata/mysql/my_indices.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "dataaccess/datasets/mysql_dataset.h"
#include "metadata/mysql/my_database.h"
#include "metadata/mysql/my_fields.h"
#include "metadata/mysql/my_meta_common.h"
#include "metadata/mysql/my_table.h"
#include "platform/dataset.h"
#include "platform/format.h"
#include "platform/text_conv.h"
#include "platform/update_guard.h"

namespace dv {

namespace {

// Turns the rows of SHOW INDEX into index objects with ordered parts, and turns those objects back
// into key definitions, CREATE INDEX and ALTER TABLE statements. Reading passes through ReadRow,
// ApplyIndexValues and AppendPart, whether one index or the whole list is refreshed. Edits are
// recorded in two places: the index logs its changes in the modify log, while a part sets change
// bits on itself, and both feed GetModified and GetApplySQL. Apply runs the resulting script first
// and clears the part bits last, since the script is built from them. The column texts also need
// the table's field list for names and types.
constexpr std::string_view kCrLf = "\r\n";
// SHOW INDEX names FULLTEXT indexes in its Index_type column from this server on.
constexpr std::int32_t kIndexTypeFrom = 40002;

// A column of a SHOW INDEX row; empty when the server does not send the column or it is NULL.
std::string TextOf(TDataSet& row, std::string_view column) {
  const TDataSetField* field = row.FindField(column);
  return field && !field->IsNull() ? field->AsString() : std::string();
}

// A missing column and a NULL one count alike. ReadRow keeps this answer beside the collation
// text, since TextOf gives an empty string for NULL as well as for a value that is really empty.
bool IsNullOrMissing(TDataSet& row, std::string_view column) {
  const TDataSetField* field = row.FindField(column);
  return !field || field->IsNull();
}

// An integer column: 0 when empty or not a number; clamped to the 32-bit range.
std::int32_t IntegerOr0(const std::string& text) {
  std::int64_t value = 0;
  // Example: " 7 " gives 7 after Trim, and "3000000000" parses as a 64-bit number and is clamped
  // to 2147483647, where a plain cast would turn it negative.
  if (!TryStrToInt64(Trim(text), value)) return 0;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Only text is lowered, so part has to be given in lower case; a part written in capitals would
// not be found.
bool ContainsText(const std::string& text, std::string_view part) {
  return AsciiLower(text).find(part) != std::string::npos;
}

// What one SHOW INDEX row says about its index and its part.
struct IndexRow {
  // The text fields hold what the server sent, untrimmed and unparsed; the code that uses them
  // trims or converts as it needs.
  std::string key_name;
  std::string non_unique;
  std::string column_name;
  std::string collation;
  // True also when the server sends no such column. ApplyIndexValues needs it to tell a sorted
  // hash key from an unsorted one.
  bool collation_null = true;
  std::string cardinality;
  std::string sub_part;
  std::string index_type;
  std::string comment;
  std::string index_comment;
  bool ignored = false;
};

// Columns are fetched by name, so a server that lacks Index_comment or Visible still gives a full
// record, with empty text in those places.
IndexRow ReadRow(TDataSet& row) {
  IndexRow r;
  r.key_name = TextOf(row, "Key_name");
  r.non_unique = TextOf(row, "Non_unique");
  r.column_name = TextOf(row, "Column_name");
  r.collation = TextOf(row, "Collation");
  r.collation_null = IsNullOrMissing(row, "Collation");
  r.cardinality = TextOf(row, "Cardinality");
  r.sub_part = TextOf(row, "Sub_part");
  r.index_type = TextOf(row, "Index_type");
  r.comment = TextOf(row, "Comment");
  r.index_comment = TextOf(row, "Index_comment");
  // MariaDB reports ignored indexes in "Ignored", MySQL invisible ones in "Visible".
  r.ignored =
      SameText(Trim(TextOf(row, "Ignored")), "YES") || SameText(Trim(TextOf(row, "Visible")), "NO");
  return r;
}

// The index-wide values every row of an index repeats.
void ApplyIndexValues(TMyIndex& index, const IndexRow& r, std::int32_t server_version) {
  // A three-column index passes through here three times. The repeats log nothing for the type and
  // the flags set here, because those setters return early on an equal value.
  const std::string type = Trim(r.index_type);
  // Either source is enough: the comment is searched whatever the version is, the type text only
  // from 40002 on. With version 0 the comment alone decides.
  index.SetFullText(ContainsText(r.comment, "fulltext") ||
                    (server_version >= kIndexTypeFrom && ContainsText(type, "fulltext")));
  // A descending key ("D") also becomes icNotSorted; its order is kept on the part, where
  // AppendPart sets Descending. If the rows of an index differ, the last one read decides.
  index.SetCollation(r.collation == "A" ? icAscending : icNotSorted);
  index.SetIndexType(type);
  index.SetSpatial(SameText(type, "SPATIAL"));
  // A hash that keeps its key sorted is the server's long unique key (or a key declared USING
  // HASH on an engine whose keys are B-trees); the hash keys of MEMORY tables are unsorted and
  // need no clause.
  index.SetUsingHash(SameText(type, "HASH") && !r.collation_null);
  index.SetIgnored(r.ignored);
  index.SetDescription(r.index_comment);
}

// Parts are appended in the order the rows arrive, and that order becomes the key order. Add comes
// first so that the setters can find the owning index and ask whether it is loading. A NULL
// Sub_part becomes 0, which stands for the whole column.
void AppendPart(TMyIndex& index, const IndexRow& r) {
  TMyIndexPart* part = index.Parts().Add();
  part->SetFieldName(r.column_name);
  part->SetCardinality(IntegerOr0(r.cardinality));
  part->SetSubPart(IntegerOr0(r.sub_part));
  part->SetDescending(r.collation == "D");
}

bool IsBlobOrText(TMyFieldType type) {
  // Compares positions in the enumeration, so the BLOB and TEXT types have to stay together
  // between these two; a type inserted among them would count as one of them.
  return type >= myftTinyBlob && type <= myftLongText;
}

// Types whose key part may index a prefix of the value.
bool TakesPrefix(TMyFieldType type) {
  // For a type outside this list, GetColumnList drops a prefix length that the part may carry.
  return type == myftChar || type == myftVarChar || type == myftBinary || type == myftVarBinary ||
         IsBlobOrText(type);
}

// Runs body with the query of sql open on the database, closing it in every case.

}  // namespace

const TEnumInfo& MyIndexCollationInfo() {
  static const TEnumInfo info{"TMyIndexCollation", {"icAscending", "icNotSorted"}, 0};
  return info;
}

// ---------------------------------------------------------------------------------------------
// Parts

const TClassInfo& TMyIndexPart::StaticClassInfo() {
  using T = TMyIndexPart;
  // The ordinal setters cast the 64-bit value down to 32 bits. NotNull is derived from the table's
  // column, so writing it does nothing.
  static const TClassInfo info =
      TClassInfoBuilder<T>("TMyIndexPart", &TPersistent::StaticClassInfo())
          .StringAccessor(
              "FieldName", [](T& p) { return p.FieldName(); },
              [](T& p, const std::string& v) { p.SetFieldName(v); })
          .OrdinalAccessor(
              "Cardinality", TTypeKind::tkInteger, "Integer", nullptr,
              [](T& p) -> std::int64_t { return p.Cardinality(); },
              [](T& p, std::int64_t v) { p.SetCardinality(static_cast<std::int32_t>(v)); })
          .OrdinalAccessor(
              "SubPart", TTypeKind::tkInteger, "Integer", nullptr,
              [](T& p) -> std::int64_t { return p.SubPart(); },
              [](T& p, std::int64_t v) { p.SetSubPart(static_cast<std::int32_t>(v)); })
          .OrdinalAccessor(
              "NotNull", TTypeKind::tkEnumeration, "Boolean", &BooleanTypeInfo(),
              [](T& p) -> std::int64_t { return p.NotNull() ? 1 : 0; }, [](T&, std::int64_t) {})
          .Build();
  return info;
}

// Gives nullptr for a part that stands in no collection or in one of another type, so callers have
// to test the result.
TMyIndex* TMyIndexPart::OwnerIndex() const {
  const auto* parts = dynamic_cast<const TMyIndexParts*>(Collection());
  return parts ? parts->GetOwner() : nullptr;
}

// Values stored while the index loads are the server's state and not edits, so they set no bit;
// neither does a part without an owning index. Bits add up until ClearChangeBits.
void TMyIndexPart::MarkChanged(std::uint8_t bit) {
  const TMyIndex* index = OwnerIndex();
  if (index && !index->IsLoading()) change_bits_ |= bit;
}

// Storing the same name leaves the part unmodified; a needless bit would make GetModified report
// an edit. The comparison is exact, so a change of letter case counts. The other setters of the
// part work alike.
void TMyIndexPart::SetFieldName(const std::string& value) {
  if (value == field_name_) return;
  field_name_ = value;
  MarkChanged(kFieldNameChanged);
}

void TMyIndexPart::SetCardinality(std::int32_t value) {
  if (value == cardinality_) return;
  cardinality_ = value;
  MarkChanged(kCardinalityChanged);
}

void TMyIndexPart::SetSubPart(std::int32_t value) {
  if (value == sub_part_) return;
  sub_part_ = value;
  MarkChanged(kSubPartChanged);
}

void TMyIndexPart::SetDescending(bool value) {
  if (value == descending_) return;
  descending_ = value;
  MarkChanged(kDescendingChanged);
}

bool TMyIndexPart::NotNull() const {
  const TMyIndex* index = OwnerIndex();
  // False also stands for "unknown" here, so a caller cannot tell a nullable column from a missing
  // one.
  if (!index || !index->GetMyDatabase()) return false;
  const TMyTable* table = index->GetOwnerTable();
  if (!table) return false;
  // The columns as they are: no refresh.
  const TMyFields& fields = table->Fields();
  for (int i = 0; i < fields.Count(); ++i) {
    const TMyField* field = fields.GetItem(i);
    if (AnsiSameText(field->Name(), field_name_)) return field->HasFlag(myffNotNull);
  }
  return false;
}

// Writes the members directly and not through the setters, so copying marks nothing on the part;
// TMyIndex::SetParts logs the change on the index instead. A source of another type is left to
// TCollectionItem.
void TMyIndexPart::Assign(const TPersistent& source) {
  if (const auto* part = dynamic_cast<const TMyIndexPart*>(&source)) {
    if (part == this) return;
    field_name_ = part->field_name_;
    cardinality_ = part->cardinality_;
    sub_part_ = part->sub_part_;
    descending_ = part->descending_;
    return;
  }
  TCollectionItem::Assign(source);
}

const TClassInfo& TMyIndexParts::StaticClassInfo() {
  static const TClassInfo info{"TMyIndexParts", &TPersistent::StaticClassInfo(), {}};
  return info;
}

// Cardinality is left out, being a server statistic and not part of the definition. Order counts:
// (a, b) and (b, a) differ. Two empty lists are the same.
bool TMyIndexParts::SameParts(const TMyIndexParts& other) const {
  if (Count() != other.Count()) return false;
  for (int i = 0; i < Count(); ++i) {
    const TMyIndexPart* a = GetItem(i);
    const TMyIndexPart* b = other.GetItem(i);
    if (a->FieldName() != b->FieldName() || a->SubPart() != b->SubPart() ||
        a->Descending() != b->Descending())
      return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Indexes

TMyIndex::TMyIndex(TMetaNamedItemCollection* collection)
    : TMetaIndex(collection), parts_(std::make_unique<TMyIndexParts>(this)) {}

TMyIndex::~TMyIndex() = default;

const TClassInfo& TMyIndex::StaticClassInfo() {
  using T = TMyIndex;
  static const TClassInfo info =
      TClassInfoBuilder<T>("TMyIndex", &TMetaIndex::StaticClassInfo())
          .OrdinalAccessor(
              "Collation", TTypeKind::tkEnumeration, "TMyIndexCollation", &MyIndexCollationInfo(),
              [](T& i) -> std::int64_t { return i.Collation(); },
              [](T& i, std::int64_t v) {
                // A number outside the enumeration is dropped instead of cast, and Collation()
                // keeps its earlier value.
                if (MyIndexCollationInfo().InRange(v))
                  i.SetCollation(static_cast<TMyIndexCollation>(v));
              })
          .ObjectAccessor(
              "Parts", [](T& i) -> TObject* { return &i.Parts(); }, "TMyIndexParts")
          .OrdinalAccessor(
              "FullText", TTypeKind::tkEnumeration, "Boolean", &BooleanTypeInfo(),
              [](T& i) -> std::int64_t { return i.FullText() ? 1 : 0; },
              [](T& i, std::int64_t v) { i.SetFullText(v != 0); })
          .StringAccessor(
              "Name", [](T& i) { return i.Name(); },
              [](T& i, const std::string& v) { i.SetName(v); })
          .OrdinalAccessor(
              "Unique", TTypeKind::tkEnumeration, "Boolean", &BooleanTypeInfo(),
              [](T& i) -> std::int64_t { return i.Unique() ? 1 : 0; },
              [](T& i, std::int64_t v) { i.SetUnique(v != 0); })
          .Build();
  return info;
}

// An equal value returns before LogChange; a needless entry could make GetApplySQL drop and add
// the index again. The setters below follow the same pattern.
void TMyIndex::SetFullText(bool value) {
  if (value == full_text_) return;
  full_text_ = value;
  LogChange(mkChanged);
}

// SameParts ignores cardinality, so lists that differ in that figure alone are left as they are
// and nothing is logged.
void TMyIndex::SetParts(const TMyIndexParts& value) {
  if (&value == parts_.get() || parts_->SameParts(value)) return;
  parts_->Assign(value);
  LogChange(mkChanged);
}

void TMyIndex::SetSpatial(bool value) {
  if (value == spatial_) return;
  spatial_ = value;
  LogChange(mkChanged);
}

void TMyIndex::SetIndexType(const std::string& value) {
  if (value == index_type_) return;
  index_type_ = value;
  LogChange(mkChanged);
}

void TMyIndex::SetUsingHash(bool value) {
  if (value == using_hash_) return;
  using_hash_ = value;
  LogChange(mkChanged);
}

void TMyIndex::SetIgnored(bool value) {
  if (value == ignored_) return;
  ignored_ = value;
  LogChange(mkChanged);
}

void TMyIndex::SetDescription(const std::string& value) {
  if (value == Description()) return;
  TMetaIndex::SetDescription(value);
  LogChange(mkChanged);
}

// MySQL reserves the name PRIMARY for the primary key, so the name alone decides which form the
// statements take; there is no separate flag to keep in step.
bool TMyIndex::IsPrimaryName(const std::string& name) {
  return SameText(Trim(name), "PRIMARY");
}

TMyTable* TMyIndex::GetOwnerTable() const {
  return dynamic_cast<TMyTable*>(GetOwnerObject());
}

TMyDatabase* TMyIndex::GetMyDatabase() const {
  return dynamic_cast<TMyDatabase*>(GetDatabase());
}

std::string TMyIndex::Quote(const std::string& name) const {
  return MyQuoteIdentifier(name, GetDatabase());
}

// Empty without a table, which would leave a statement with no table name; GetApplySQL tests for
// the table before it builds anything.
std::string TMyIndex::TableName() const {
  const TMyTable* table = GetOwnerTable();
  return table ? Quote(table->Name()) : std::string();
}

void TMyIndex::Assign(const TPersistent& source) {
  // The setters are used so that each real difference is logged on the target, except for
  // Collation, which logs nothing. The base Assign below runs for any source, also one that is no
  // TMyIndex.
  if (const auto* index = dynamic_cast<const TMyIndex*>(&source); index && index != this) {
    SetParts(index->Parts());
    SetFullText(index->full_text_);
    SetCollation(index->collation_);
    SetSpatial(index->spatial_);
    SetIndexType(index->index_type_);
    SetUsingHash(index->using_hash_);
    SetIgnored(index->ignored_);
  }
  TMetaIndex::Assign(source);
}

// Each part is matched to a column of the table: the column gives the spelling of the name and the
// type that decides on a length. Without a table the list is empty.
std::string TMyIndex::GetColumnList() const {
  TMyTable* table = GetOwnerTable();
  if (!table) return {};
  TMyFields& fields = table->Fields();
  // A table that is not on the server yet has nothing to read its columns from.
  bool may_refresh = !table->ModifyList().HasKind(mkCreated);
  std::string result;
  for (int i = 0; i < parts_->Count(); ++i) {
    const TMyIndexPart* part = parts_->GetItem(i);
    const TMyField* field = fields.FindByName(part->FieldName());
    if (!field && may_refresh) {
      // Cleared before the refresh, so one call refreshes the fields at most once, however many
      // parts name unknown columns.
      may_refresh = false;
      fields.Refresh();
      field = fields.FindByName(part->FieldName());
    }
    if (!field) continue;
    std::string text = Quote(field->Name());
    const TMyFieldType type = field->FieldType();
    // Example: SubPart 10 on a VARCHAR column a gives `a`(10) when names are quoted. On an integer
    // column the length is dropped, because MySQL takes prefix lengths for string types only.
    if (part->SubPart() > 0 && TakesPrefix(type)) {
      text += "(" + std::to_string(part->SubPart()) + ")";
    } else if (part->SubPart() <= 0 && IsBlobOrText(type) && !full_text_ && !spatial_ &&
               !using_hash_) {
      // A key over a whole BLOB or TEXT column needs a length; a hash key indexes it whole.
      text += "(1)";
    }
    // DESC has to follow the length, as in `a`(10) DESC.
    if (part->Descending()) text += " DESC";
    if (!result.empty()) result += ", ";
    result += text;
  }
  return result;
}

std::string TMyIndex::GetOptionsText() const {
  std::string result;
  // FULLTEXT and SPATIAL indexes have structures of their own, so USING HASH is kept to the other
  // keys.
  if (using_hash_ && !full_text_ && !spatial_) result += " USING HASH";
  if (!Description().empty()) {
    const TMyDatabase* database = GetMyDatabase();
    result += " COMMENT " + (database ? database->SqlLiteral(Description())
                                      : MyValueToSql(Description(), ftString, true));
  }
  if (ignored_) {
    // MySQL calls an index the optimizer does not use invisible.
    const TMyDatabase* database = GetMyDatabase();
    // An empty or "?" version text counts as unknown and gives IGNORED. "8.0.36" gives INVISIBLE,
    // "10.6.12-MariaDB" gives IGNORED.
    const bool mysql = database && !database->ServerVersionText.empty() &&
                       database->ServerVersionText != "?" &&
                       !ContainsText(database->ServerVersionText, "mariadb");
    result += mysql ? " INVISIBLE" : " IGNORED";
  }
  return result;
}

// Unique is tested first, then full text, then spatial, so an index with several flags gets one
// kind word. GetCreateIndexSQL and GetAddClause test in the same order and have to stay in step,
// or one index would come out as different kinds.
std::string TMyIndex::GetCreateSQL() {
  std::string result;
  if (IsPrimary()) {
    result = "PRIMARY KEY";
  } else {
    if (Unique())
      result = "UNIQUE ";
    else if (full_text_)
      result = "FULLTEXT ";
    else if (spatial_)
      result = "SPATIAL ";
    result += "KEY " + Quote(Name());
  }
  return result + " (" + GetColumnList() + ")" + GetOptionsText();
}

std::string TMyIndex::GetCreateIndexSQL() {
  if (IsPrimary()) return GetAddIndexSQL();
  std::string kind;
  if (Unique())
    kind = "UNIQUE ";
  else if (full_text_)
    kind = "FULLTEXT ";
  else if (spatial_)
    kind = "SPATIAL ";
  return "CREATE " + kind + "INDEX " + Quote(Name()) + " ON " + TableName() + " (" +
         GetColumnList() + ")" + GetOptionsText() + ";";
}

// Carries neither the table name nor a semicolon; GetAddIndexSQL puts the clause into a whole
// statement.
std::string TMyIndex::GetAddClause() const {
  if (IsPrimary()) return "ADD PRIMARY KEY (" + GetColumnList() + ")" + GetOptionsText();
  std::string kind = "INDEX";
  if (Unique())
    kind = "UNIQUE";
  else if (full_text_)
    kind = "FULLTEXT";
  else if (spatial_)
    kind = "SPATIAL";
  return "ADD " + kind + " " + Quote(Name()) + " (" + GetColumnList() + ")" + GetOptionsText();
}

// The name is a parameter because the index on the server can still carry another name than
// Name(); GetApplySQL passes the text of the log entry.
std::string TMyIndex::GetDropClause(const std::string& name) const {
  if (IsPrimary() || IsPrimaryName(name)) return "DROP PRIMARY KEY";
  return "DROP INDEX " + Quote(name);
}

std::string TMyIndex::GetAddIndexSQL() const {
  return "ALTER TABLE " + TableName() + " " + GetAddClause() + ";";
}

std::string TMyIndex::GetDropIndexSQL(const std::string& name) const {
  return "ALTER TABLE " + TableName() + " " + GetDropClause(name) + ";";
}

// Part setters do not write to the index's log, so the log alone would miss an edited column or
// prefix length.
bool TMyIndex::GetModified() const {
  if (TMetaIndex::GetModified()) return true;
  for (int i = 0; i < parts_->Count(); ++i)
    if (parts_->GetItem(i)->ChangeBits() != 0) return true;
  return false;
}

// Builds the script from the modify log, one step per entry at most, in log order and joined by
// line breaks. Without a table or a MySQL database the text is empty. The method clears neither
// the log nor the change bits.
std::string TMyIndex::GetApplySQL() {
  if (!GetOwnerTable() || !GetMyDatabase()) return {};
  const TModifyList& log = ModifyList();
  std::string result;
  if (log.Count() == 0) {
    // With an empty log, edits made on the parts alone show by their bits. A part whose SubPart
    // went from 0 to 10 gives the DROP statement, a line break and the ADD statement with the new
    // length.
    bool parts_changed = false;
    for (int i = 0; i < parts_->Count(); ++i)
      if (parts_->GetItem(i)->ChangeBits() != 0) parts_changed = true;
    if (parts_changed) result = GetDropIndexSQL(Name());
    result += std::string(kCrLf) + GetAddIndexSQL();
    return result;
  }
  bool redefined = false;
  for (int i = 0; i < log.Count(); ++i) {
    const TModifyItem* entry = log.Items(i);
    std::string step;
    switch (entry->Kind()) {
      case mkCreated:
        step = GetAddIndexSQL();
        break;
      case mkDropped:
        step = GetDropIndexSQL(entry->Text());
        break;
      case mkRenamed:
      case mkChanged:
        // One DROP and ADD pair covers all renames and changes, because GetAddIndexSQL writes the
        // present state of the index. The first such entry names the index to drop; for later ones
        // step stays empty and is skipped below.
        if (redefined) break;
        redefined = true;
        step = GetDropIndexSQL(entry->Text()) + std::string(kCrLf) + GetAddIndexSQL();
        break;
      case mkChildDropped:
        // The entry's text is used as a finished statement.
        step = entry->Text();
        break;
      default:
        break;
    }
    if (step.empty()) continue;
    if (!result.empty()) result += kCrLf;
    result += step;
  }
  return result;
}

// SHOW INDEX is asked for the whole table, and only the rows named like this index are kept. The
// parts are cleared and rebuilt from them, so the list ends up empty if no row matches.
void TMyIndex::DoRefresh() {
  TMetaIndex::DoRefresh();
  TMyDatabase* database = GetMyDatabase();
  TMyTable* table = GetOwnerTable();
  if (!database || !table) return;
  const std::string sql = "SHOW INDEX FROM " + MyQuoteIdentifier(table->Name(), database) + ";";
  WithCatalogQuery(database, sql, [&](TDataSet& rows) {
    parts_->Clear();
    for (rows.First(); !rows.Eof(); rows.Next()) {
      const IndexRow r = ReadRow(rows);
      if (Trim(r.key_name) != Name()) continue;
      // An empty text reads as not unique, a text that is no number as unique.
      const std::string text = Trim(r.non_unique);
      std::int64_t non_unique = 0;
      // Non_unique "0" gives a unique index, "1" an ordinary one.
      SetUnique(!text.empty() && (!TryStrToInt64(text, non_unique) || non_unique == 0));
      ApplyIndexValues(*this, r, database->ServerVersion);
      AppendPart(*this, r);
    }
  });
}

// For a primary key the check comes before anything is sent, so a nullable column stops the whole
// change with an exception. The fields are refreshed first, because NotNull works on the list as
// it stands. A part whose column is missing is refused as well.
void TMyIndex::Apply() {
  if (IsPrimary()) {
    if (TMyTable* table = GetOwnerTable()) {
      table->Fields().Refresh();
      for (int i = 0; i < parts_->Count(); ++i) {
        if (!parts_->GetItem(i)->NotNull())
          throw Exception(
              "All parts of a PRIMARY KEY must be NOT NULL; If you need NULL in any key, use "
              "UNIQUE instead");
      }
    }
  }
  // Has to come before the bits are cleared. If the script raises, the base Apply and the clearing
  // below are not reached, and the part edits stay marked for another try.
  if (TMyDatabase* database = GetMyDatabase()) database->ExecScript(GetApplySQL());
  TMetaIndex::Apply();
  // What was applied is what the server has: the parts are no longer changed.
  for (int i = 0; i < parts_->Count(); ++i) parts_->GetItem(i)->ClearChangeBits();
}

// With keep set the part bits stay too, so GetModified goes on reporting edited parts.
void TMyIndex::ClearChanges(bool keep) {
  TMetaIndex::ClearChanges(keep);
  if (keep) return;
  for (int i = 0; i < parts_->Count(); ++i) parts_->GetItem(i)->ClearChangeBits();
}

// ---------------------------------------------------------------------------------------------
// Index lists

void TMyIndices::DoRefreshList() {
  // Asks for the details of every index: kind, flags, comment and parts.
  TMetaIndices::DoRefreshList();
  ReadIndexes(true);
}

// Passes false, so an index gets its details only where the test in ReadIndexes allows it.
void TMyIndices::DoRefreshListFull() {
  TMetaIndices::DoRefreshListFull();
  ReadIndexes(false);
}

// Rebuilds the list from the rows. An index over (a, b) sends two: the first adds the index and,
// when details are read, its part a; the second finds the index by name and appends b.
void TMyIndices::ReadIndexes(bool details) {
  auto* database = dynamic_cast<TMyDatabase*>(GetDatabase());
  auto* table = dynamic_cast<TMyTable*>(CollectionOwner());
  if (!database || !table) return;
  const std::string sql = "SHOW INDEX FROM " + MyQuoteIdentifier(table->Name(), database) + ";";
  WithCatalogQuery(database, sql, [&](TDataSet& rows) {
    {
      // Brackets the clearing and the refilling as one update of the list.
      TUpdateGuard update(*this);
      Clear();
      for (rows.First(); !rows.Eof(); rows.Next()) {
        const IndexRow r = ReadRow(rows);
        // The rows of an index follow each other; a name is looked up without a refresh.
        TMyIndex* index =
            static_cast<TMyIndex*>(TMetaNamedItemCollection::FindItem(r.key_name, {}, false));
        if (!index) {
          index = Add();
          index->SetName(r.key_name);
        }
        // With details false, the name is enough unless the database caches and the index has not
        // been refreshed yet. With Cached() false as well, each row stops here and the index has
        // no parts.
        if (!details && !(database->Cached() && !index->IsRefreshed())) continue;
        index->SetUnique(r.non_unique == "0");
        ApplyIndexValues(*index, r, database->ServerVersion);
        AppendPart(*index, r);
      }
    }
  });
}

}  // namespace dv
