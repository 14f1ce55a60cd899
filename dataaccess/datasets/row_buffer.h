// The row buffer of the datasets: every fetched row of a dataset kept in memory as a record,
// the visible order of the records (natural, sorted, reversed, filtered by record type and by
// a master link), and the column values in their exact forms.
//
// A record holds a small header (record id, record type, bookmark flag) and one cell per
// column of the buffer's field list: a null flag and the value. Values keep the form the
// server sent, so that they compare and turn into literals exactly:
//   ftString, ftFixedChar, ftGuid  8-bit (UTF-8) text or raw bytes, at most DataSize - 1
//                                  characters
//   ftWideString                   UTF-16 text
//   ftSmallint, ftInteger, ftWord  32-bit integer (in the type's range)
//   ftAutoInc, ftLargeint          64-bit signed or unsigned integer (BIGINT UNSIGNED)
//   ftBoolean                      Boolean
//   ftFloat, ftCurrency            double
//   ftBCD, ftFMTBcd                the decimal number's exact text ("-12.500", no exponent)
//   ftDate, ftTime, ftDateTime, ftTimeStamp
//                                  the server's text: "0000-00-00", "2020-05-00",
//                                  "-838:59:59.000000", "2001-02-03 04:05:06.123456"
//   ftBytes, ftVarBytes            raw bytes, at most DataSize
//   ftBlob, ftMemo, ftGraphic, ftFmtMemo (and ftBytes under database kind 1)
//                                  a BLOB cell: the value's bytes (memos UTF-8 text), or a
//                                  server handle for BLOB kind 1
//   any other type                 the value as written
// Nothing passes through a locale or a double unless the column is a double.
//
// Records live in a record list (item_list.h) and keep their addresses until the records are
// cleared; the dataset uses the record id as its bookmark. A buffer belongs to one dataset and
// one thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dataaccess/datasets/item_list.h"
#include "dataaccess/datasets/sql_descriptions.h"
#include "dataaccess/sql/sql_tokens.h"
#include "dataaccess/sql/sql_value_texts.h"
#include "platform/field.h"
#include "platform/variant.h"

namespace dv {

// The type of a buffered row (ordinals 0 to 3 are stored in the record header).
enum TZRecordType : std::uint8_t {
  ztModified = 0,
  ztInserted = 1,
  ztDeleted = 2,
  ztUnmodified = 3,
};

// A set of record types.
class TZUpdateRecordTypes {
 public:
  constexpr TZUpdateRecordTypes() = default;
  constexpr TZUpdateRecordTypes(std::initializer_list<TZRecordType> types) {
    for (TZRecordType t : types) Include(t);
  }
  constexpr bool Contains(TZRecordType type) const { return (bits_ & Bit(type)) != 0; }
  constexpr void Include(TZRecordType type) {
    bits_ = static_cast<std::uint8_t>(bits_ | Bit(type));
  }
  constexpr void Exclude(TZRecordType type) {
    bits_ = static_cast<std::uint8_t>(bits_ & ~Bit(type));
  }
  constexpr bool Empty() const { return bits_ == 0; }
  friend constexpr bool operator==(TZUpdateRecordTypes, TZUpdateRecordTypes) = default;

 private:
  static constexpr std::uint8_t Bit(TZRecordType type) {
    return static_cast<std::uint8_t>(1u << (static_cast<unsigned>(type) & 7u));
  }
  std::uint8_t bits_ = 0;
};

enum TZProgressStage : std::uint8_t { psStarting, psRunning, psEnding };
enum TZProgressProc : std::uint8_t { ppFetching, ppClosing };

// A BLOB value of a record: the bytes held in memory (kind 0), or a handle of a value kept on
// the server (kind 1).
struct TSqlBlobValue {
  std::uint8_t Kind = 0;
  std::uint32_t HandleLow = 0;
  std::uint32_t HandleHigh = 0;
  std::string Data;
};

// One column of a record.
struct TSqlCell {
  bool Null = true;
  TVariant Value;                       // every column but the BLOB ones
  std::unique_ptr<TSqlBlobValue> Blob;  // BLOB columns; none stands for an empty kind-0 value

  TSqlCell() = default;
  TSqlCell(const TSqlCell& other);
  TSqlCell& operator=(const TSqlCell& other);
  TSqlCell(TSqlCell&&) noexcept = default;
  TSqlCell& operator=(TSqlCell&&) noexcept = default;
};

// One row.
struct TSqlRecord {
  static constexpr std::uint8_t kSignature = 123;
  std::uint8_t Signature = 0;  // kSignature once initialised
  std::int32_t Id = 0;
  TZRecordType RecordType = ztUnmodified;
  std::uint8_t BookmarkFlag = 0;  // kept for the dataset's field framework
  std::vector<TSqlCell> Cells;    // one per column of the buffer's field list
};

class TSqlBuffer;

// What a row buffer needs from the dataset that owns it.
class TZRowBufferOwner {
 public:
  virtual ~TZRowBufferOwner() = default;
  // The dataset's SQL dialect family.
  virtual TZDatabaseKind DatabaseKind() const = 0;
  // The dataset's fields in their order (data, calculated and lookup fields).
  virtual std::vector<TField*> BufferFields() const = 0;
  // Hooks: after a record was copied, before a record's values are released.
  virtual void AfterRowCopied(TSqlBuffer& buffer, const TSqlRecord& source,
                              TSqlRecord& destination) {
    (void)buffer, (void)source, (void)destination;
  }
  virtual void BeforeRowCleared(TSqlBuffer& buffer, TSqlRecord& record) {
    (void)buffer, (void)record;
  }
  // The dataset's OnProgress report (the buffer passes ppClosing and ignores cancel).
  virtual void BufferProgress(TZProgressStage stage, TZProgressProc proc, std::int32_t position,
                              std::int32_t max, bool& cancel) {
    (void)stage, (void)proc, (void)position, (void)max, (void)cancel;
  }
};

// The sort directions of SetSort.
inline constexpr std::uint8_t kSortAscending = 1;
inline constexpr std::uint8_t kSortDescending = 2;
inline constexpr std::int32_t kMaxSortColumns = 255;
inline constexpr std::int32_t kMaxLinkColumns = 256;

// True for the columns that hold a BLOB cell: ftBlob, ftMemo, ftGraphic, ftFmtMemo, and ftBytes
// under database kind 1.
bool IsBlobColumnType(TFieldType type, std::uint8_t database_kind);

class TSqlBuffer : public TZItemList<TSqlRecord> {
 public:
  // A main buffer with its own, empty field and index lists; sorts with CompareForSort and
  // filters with PassesFilter. The owner may be none (database kind 6, no fields, no hooks).
  explicit TSqlBuffer(TZRowBufferOwner* owner);
  // A cache buffer: same owner, borrows the source's field and index lists, never sorts or
  // filters. The source must outlive it.
  static std::unique_ptr<TSqlBuffer> CreateShared(TSqlBuffer& source);
  ~TSqlBuffer() override;

  TZRowBufferOwner* Owner() const { return owner_; }
  TSqlFields& Fields() const { return *fields_; }
  TSqlIndices& Indices() const { return *indices_; }
  bool ListsBorrowed() const { return lists_borrowed_; }
  // The owner's database kind; dkNone without an owner.
  std::uint8_t OwnerDatabaseKind() const;

  // --- Layout --------------------------------------------------------------------------------
  // Rebuilds the field list from the owner's fields (each with its description from the source
  // found by alias, or one made from the field) and lays out the records. Runs before any row
  // is held: drops the storage. EDatabaseError "Fatal internal error" for a description
  // without a field.
  void BindFields(const TSqlFields& source);
  // Rebuilds the index list from the source, keeping the columns the field list holds; an
  // index that loses a column becomes a plain index, one that loses all is dropped.
  void BindIndices(const TSqlIndices& source);
  // For a cache buffer: takes the source's layout.
  void ShareLayout(const TSqlBuffer& source);
  std::int32_t RecordSize() const { return record_size_; }
  std::int32_t DataSize() const { return record_size_ > 0 ? record_size_ - 16 : 0; }
  std::int32_t BlobColumnCount() const { return blob_column_count_; }
  std::int32_t ColumnCount() const { return fields_->Count(); }

  // --- Records -------------------------------------------------------------------------------
  TSqlRecord* RecordAt(std::int32_t position) const { return ItemAt(position); }
  TSqlRecord* AddRecord();
  // A new record at a position (0 .. Count()).
  TSqlRecord* InsertRecord(std::int32_t position);
  // Releases the record's values and deletes it from the visible list.
  TSqlRecord* DeleteRecord(std::int32_t position);
  // Releases every record (reporting ppClosing progress when columns own memory) and restarts
  // the ids at 0; with all also the link record, the layout, sort and link columns, and both
  // lists (a cache buffer empties the lists it borrows).
  void ClearRecords(bool all);
  // A new row of the current layout: every column null, the next id, record type
  // ztUnmodified. Nothing for nullptr. Records the dataset keeps outside the buffer are
  // initialised here too.
  void InitRecord(TSqlRecord* record);
  // Copies the columns (and, when whole, the header) with their own copies of every value.
  void CopyRecord(const TSqlRecord* source, TSqlRecord* destination, bool whole);
  // Releases BLOB bytes and wide strings; with mark_null every column becomes null.
  void FreeRecordValues(TSqlRecord* record, bool mark_null);
  // The visible position of the record with the id, -1 if none is visible.
  std::int32_t PositionOfId(std::int32_t id);
  // PositionOfId; a record filtered out is put back at the end of the visible list first.
  std::int32_t RevealId(std::int32_t id);

  // --- Values (the description is one of Fields(); nullptr records read as null) ------------
  // False when the column is null; otherwise the value (ReadFieldValue) when asked for.
  bool ReadFieldRaw(const TSqlFieldDescription& description, TVariant* destination,
                    const TSqlRecord* record) const;
  // The value in its exact form (see the header comment); Null when null or no record.
  TVariant ReadFieldValue(const TSqlFieldDescription& description, const TSqlRecord* record) const;
  // Stores a value converted to the column's form. Unassigned and Null make the column null;
  // a value that does not convert makes it null too (never an exception). A date-time of 0
  // written to ftDate or ftDateTime is stored but leaves the null flag as it was.
  void WriteFieldValue(const TSqlFieldDescription& description, const TVariant& value,
                       TSqlRecord* record);
  // The value as SQL-style text by the owner's database kind: exact texts for decimals, dates,
  // times and 64-bit integers, FieldValueToText for the rest; "NULL" when null, empty for no
  // record.
  std::u16string ReadFieldText(const TSqlFieldDescription& description,
                               const TSqlRecord* record) const;
  // Stores a text: decimals, dates, times, 64-bit integers, strings and BLOBs take it as it is;
  // 16/32-bit integers, Booleans and doubles through TextToFieldValue.
  void WriteFieldText(const TSqlFieldDescription& description, std::u16string_view text,
                      TSqlRecord* record);
  // Raw bytes: BLOB columns take all of them; ftString, ftBytes and ftVarBytes at most their
  // data size (strings one less); other columns read them as 8-bit text. No data: null.
  void WriteFieldBytes(const TSqlFieldDescription& description, const void* source,
                       std::size_t length, TSqlRecord* record);
  // The column's bytes: BLOB bytes, 8-bit text or bytes as stored, UTF-8 of wide strings, or
  // the value's text. False when null.
  bool ReadFieldBytes(const TSqlFieldDescription& description, const TSqlRecord* record,
                      std::string& bytes) const;
  bool IsFieldNull(const TSqlFieldDescription& description, const TSqlRecord* record) const;
  void SetFieldNull(const TSqlFieldDescription& description, bool null, TSqlRecord* record);
  // The column's cell; nullptr for no record or a column the record does not hold.
  const TSqlCell* CellOf(const TSqlFieldDescription& description, const TSqlRecord* record) const;
  // The BLOB value of a BLOB column (created empty when the cell has none); nullptr for no
  // record or a column that is not a BLOB column.
  TSqlBlobValue* BlobOf(const TSqlFieldDescription& description, TSqlRecord* record);

  // --- Order and filter ----------------------------------------------------------------------
  // Sorts by the columns of the text (aliases or column numbers, separated by "," or ";") in
  // the direction (kSortAscending, kSortDescending); an empty text returns to natural order.
  // EDatabaseError "Unknown field %s" for a column it cannot find (the columns parsed before
  // stay).
  void SetSort(std::u16string_view columns, std::uint8_t direction);
  // Reverses the visible order and toggles the reversed flag.
  void ReverseOrder();
  // Sorts again by the sort columns and reverses again when reversed.
  void ReapplySort();
  std::int32_t SortColumnCount() const { return static_cast<std::int32_t>(sort_columns_.size()); }
  const std::vector<std::int32_t>& SortColumns() const { return sort_columns_; }
  std::uint8_t SortDirection() const { return sort_direction_; }
  bool Reversed() const { return reversed_; }

  // Which record types are visible (applied by ApplyFilter).
  TZUpdateRecordTypes ShowRecordTypes() const { return show_record_types_; }
  void SetShowRecordTypes(TZUpdateRecordTypes types) { show_record_types_ = types; }
  // The master link: column indexes (0 .. kMaxLinkColumns - 1) compared with the link record;
  // a count of 0 means no link filter. EListError for an index outside the array.
  std::int32_t LinkFieldIndexes(std::int32_t index) const;
  void SetLinkFieldIndexes(std::int32_t index, std::int32_t column);
  std::int32_t LinkFieldCount() const { return link_column_count_; }
  void SetLinkFieldCount(std::int32_t count);
  TSqlRecord& LinkRecord() { return link_record_; }
  const TSqlRecord& LinkRecord() const { return link_record_; }

  // Compares two records by columns: null first; numbers, decimals and temporal texts by value;
  // texts by code point; then negated for the descending direction.
  int CompareRecords(const TSqlRecord& a, const TSqlRecord& b, const std::int32_t* columns,
                     std::int32_t count) const;
  int CompareForSort(const TSqlRecord& a, const TSqlRecord& b) const;
  // Visible: record type shown, and equal to the link record in the link columns.
  bool PassesFilter(const TSqlRecord& record) const;

 private:
  struct SharedTag {};
  TSqlBuffer(SharedTag, TSqlBuffer& source);

  void ComputeLayout();
  bool IsBlobColumn(const TSqlFieldDescription& description) const;
  TSqlCell& WritableCell(const TSqlFieldDescription& description, TSqlRecord* record) const;
  void StoreValue(const TSqlFieldDescription& description, const TVariant& value,
                  TSqlCell& cell) const;
  int CompareCells(const TSqlFieldDescription& description, const TSqlCell& a,
                   const TSqlCell& b) const;
  void ParseFieldList(std::u16string_view text);

  TZRowBufferOwner* owner_;
  bool lists_borrowed_ = false;
  std::unique_ptr<TSqlFields> own_fields_;
  std::unique_ptr<TSqlIndices> own_indices_;
  TSqlFields* fields_;
  TSqlIndices* indices_;
  std::int32_t blob_column_count_ = 0;
  std::int32_t record_size_ = 0;
  std::int32_t id_counter_ = 0;
  std::vector<std::int32_t> sort_columns_;
  std::uint8_t sort_direction_ = kSortAscending;
  bool reversed_ = false;
  std::array<std::int32_t, kMaxLinkColumns> link_columns_{};
  std::int32_t link_column_count_ = 0;
  TZUpdateRecordTypes show_record_types_{ztModified, ztInserted, ztUnmodified};
  TSqlRecord link_record_;
  std::int32_t position_cache_ = 0;
};

// Exact comparisons of the text forms the buffer keeps (also for the dataset's Locate and
// filters). Decimal texts ([sign]digits[.digits]) by value; temporal texts field by field with
// fractions compared as fractions and a leading "-" for negative times.
int CompareDecimalText(std::string_view a, std::string_view b);
int CompareTemporalText(std::string_view a, std::string_view b);
// UTF-16 texts by code point.
int CompareUtf16(std::u16string_view a, std::u16string_view b);

}  // namespace dv
