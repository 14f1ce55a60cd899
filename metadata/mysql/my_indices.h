// The indexes of a MySQL table and their parts, as SHOW INDEX reports them, and their texts:
// the key definition inside CREATE TABLE, the standalone CREATE INDEX statement and the ALTER
// TABLE statements that add or drop an index.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "metadata/model/meta_items.h"
#include "platform/collection.h"

namespace dv {

class TMyDatabase;
class TMyIndex;
class TMyTable;

// Whether the server keeps an index sorted ("A" in SHOW INDEX) or not.
enum TMyIndexCollation : std::uint8_t { icAscending = 0, icNotSorted = 1 };
const TEnumInfo& MyIndexCollationInfo();

// One indexed column of an index.
class TMyIndexPart : public TCollectionItem {
 public:
  // Change bits.
  static constexpr std::uint8_t kFieldNameChanged = 1;
  static constexpr std::uint8_t kCardinalityChanged = 2;
  static constexpr std::uint8_t kSubPartChanged = 4;
  static constexpr std::uint8_t kDescendingChanged = 8;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  const std::string& FieldName() const { return field_name_; }
  std::int32_t Cardinality() const { return cardinality_; }
  // The prefix length in characters; 0 when the whole column is indexed.
  std::int32_t SubPart() const { return sub_part_; }
  // The column is kept in descending order (written with DESC).
  bool Descending() const { return descending_; }
  std::uint8_t ChangeBits() const { return change_bits_; }
  void ClearChangeBits() { change_bits_ = 0; }

  // Each stores a different value and sets its change bit, unless the owning index is loading.
  void SetFieldName(const std::string& value);
  void SetCardinality(std::int32_t value);
  void SetSubPart(std::int32_t value);
  void SetDescending(bool value);

  // Whether the table's column of this name is NOT NULL (false without a MySQL database and a
  // table, or when the table has no such column).
  bool NotNull() const;
  // The index whose part list holds the part; nullptr when none.
  TMyIndex* OwnerIndex() const;

  // From a part: the column, cardinality, prefix length and order; change bits stay as they are.
  void Assign(const TPersistent& source) override;

 private:
  void MarkChanged(std::uint8_t bit);

  std::int32_t cardinality_ = 0;
  std::int32_t sub_part_ = 0;
  std::string field_name_;
  bool descending_ = false;
  std::uint8_t change_bits_ = 0;
};

// The part list of an index, in key order.
class TMyIndexParts : public TOwnedCollection<TMyIndexPart> {
 public:
  explicit TMyIndexParts(TMyIndex* index) : index_(index) {}

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TMyIndex* GetOwner() const { return index_; }
  TMyIndexPart* GetItem(int index) const { return Items(index); }
  // Whether both lists name the same columns with the same prefixes and order, in key order.
  bool SameParts(const TMyIndexParts& other) const;

 private:
  TMyIndex* index_;
};

class TMyIndex : public TMetaIndex {
 public:
  explicit TMyIndex(TMetaNamedItemCollection* collection = nullptr);
  ~TMyIndex() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  bool FullText() const { return full_text_; }
  TMyIndexCollation Collation() const { return collation_; }
  TMyIndexParts& Parts() const { return *parts_; }
  // A SPATIAL index.
  bool Spatial() const { return spatial_; }
  // The server's index type text ("BTREE", "HASH", "FULLTEXT", "SPATIAL" ...).
  const std::string& IndexType() const { return index_type_; }
  // A sorted key the server keeps as a hash of its columns (MariaDB's unique keys over long
  // columns, or a key declared USING HASH): its texts carry USING HASH, so that the server does
  // not choose another kind of key for it.
  bool UsingHash() const { return using_hash_; }
  // The optimizer ignores the index (IGNORED on MariaDB, INVISIBLE on MySQL).
  bool Ignored() const { return ignored_; }
  // The index comment is the item's Description.

  // Each stores a different value and logs "changed" (Collation logs nothing).
  void SetFullText(bool value);
  void SetCollation(TMyIndexCollation value) { collation_ = value; }
  void SetParts(const TMyIndexParts& value);
  void SetSpatial(bool value);
  void SetIndexType(const std::string& value);
  void SetUsingHash(bool value);
  void SetIgnored(bool value);
  void SetDescription(const std::string& value) override;

  // Whether the name, trimmed, is "PRIMARY" in any letter case.
  static bool IsPrimaryName(const std::string& name);
  bool IsPrimary() const { return IsPrimaryName(Name()); }

  // The table whose index list holds the index, and its MySQL database; nullptr when none.
  TMyTable* GetOwnerTable() const;
  TMyDatabase* GetMyDatabase() const;

  // "CREATE [UNIQUE|FULLTEXT|SPATIAL] INDEX name ON table (columns)[ options];" - for the
  // primary key, which CREATE INDEX cannot make, "ALTER TABLE table ADD PRIMARY KEY (...);".
  std::string GetCreateIndexSQL();
  // "ALTER TABLE table ADD ...;" and "ALTER TABLE table DROP ...;" (DROP PRIMARY KEY for the
  // primary key or the name PRIMARY, else DROP INDEX with the name given).
  std::string GetAddIndexSQL() const;
  std::string GetDropIndexSQL(const std::string& name) const;
  // The clauses of those statements.
  std::string GetAddClause() const;
  std::string GetDropClause(const std::string& name) const;

  // From an index: the parts, FullText, Collation and the index kind; then name, Unique and
  // Description.
  void Assign(const TPersistent& source) override;
  // The key definition inside CREATE TABLE: PRIMARY KEY (a), UNIQUE KEY name (a, b),
  // FULLTEXT KEY name (t), KEY name (a(10)), each with its options.
  std::string GetCreateSQL() override;
  // The logged changes, or a part changed.
  bool GetModified() const override;
  std::string GetApplySQL() override;
  // Reads the index's own rows of SHOW INDEX again.
  void DoRefresh() override;
  // A primary key first checks that every part's column is NOT NULL.
  void Apply() override;
  void ClearChanges(bool keep) override;
  // The quoted columns with their prefix lengths and order, joined by ", "; parts whose column
  // the table does not have are left out.
  std::string GetColumnList() const override;

 private:
  // The options after the column list: USING HASH, COMMENT, IGNORED.
  std::string GetOptionsText() const;
  std::string Quote(const std::string& name) const;
  std::string TableName() const;

  bool full_text_ = false;
  TMyIndexCollation collation_ = icAscending;
  std::unique_ptr<TMyIndexParts> parts_;
  bool spatial_ = false;
  std::string index_type_;
  bool using_hash_ = false;
  bool ignored_ = false;
};

class TMyIndices : public TMetaIndices {
 public:
  explicit TMyIndices(TObject* owner) : TMetaIndices(MetaItemFactory<TMyIndex>(), owner, false) {}

  bool IsCaseSensitive() const override { return false; }
  // Both read the table's SHOW INDEX rows: the full refresh with every index's details, the
  // names-only refresh with the details only where the database caches them.
  void DoRefreshList() override;
  void DoRefreshListFull() override;

  TMyIndex* Add() { return static_cast<TMyIndex*>(AddItem()); }
  TMyIndex* GetItem(int index) const {
    return static_cast<TMyIndex*>(TMetaIndices::GetItem(index));
  }
  TMyIndex* FindByName(const std::string& name, const std::string& qualifier = {}) {
    return static_cast<TMyIndex*>(TMetaIndices::FindByName(name, qualifier));
  }

 private:
  void ReadIndexes(bool details);
};

}  // namespace dv
