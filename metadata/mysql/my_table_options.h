// The options of a MySQL table (engine-independent CREATE TABLE options and status values)
// with their change flags and texts.
#pragma once

#include <cstdint>
#include <string>

#include "metadata/mysql/my_type_texts.h"
#include "platform/persistent.h"

namespace dv {

class TDataSet;
class TMyTable;

// Names of the row formats for the property lists.
const TEnumInfo& MyRowFormatInfo();

class TMyTableOptions : public TPersistent {
 public:
  explicit TMyTableOptions(TMyTable* table) : table_(table) {}

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TMyTable* Table() const { return table_; }

  bool CheckSum() const { return values_.CheckSum; }
  bool DelayKeyWrite() const { return values_.DelayKeyWrite; }
  bool PackKeys() const { return values_.PackKeys; }
  std::int32_t AutoIncrement() const { return values_.AutoIncrement; }
  std::int32_t AvgRowLength() const { return values_.AvgRowLength; }
  std::int32_t MinRows() const { return values_.MinRows; }
  std::int32_t MaxRows() const { return values_.MaxRows; }
  const std::string& Union() const { return values_.Union; }
  const std::string& Password() const { return values_.Password; }
  TMyRowFormat RowFormat() const { return values_.RowFormat; }
  const std::string& Collation() const { return values_.Collation; }
  // The values as the option texts take them.
  const TMyTableOptionValues& Values() const { return values_; }

  // Each stores a different value and then marks the option changed, unless the table is
  // being read from the server.
  void SetCheckSum(bool value);
  void SetDelayKeyWrite(bool value);
  void SetPackKeys(bool value);
  void SetAutoIncrement(std::int32_t value);
  void SetAvgRowLength(std::int32_t value);
  void SetMinRows(std::int32_t value);
  void SetMaxRows(std::int32_t value);
  void SetUnion(const std::string& value);
  void SetPassword(const std::string& value);
  void SetRowFormat(TMyRowFormat value);
  void SetCollation(const std::string& value);

  // Bit n set: option n (TMyTableOptionKind) changed since the last read or ClearChanges.
  std::uint16_t ChangeBits() const { return change_bits_; }
  bool IsChanged(TMyTableOptionKind kind) const;
  bool GetModified() const { return change_bits_ != 0; }
  // Keep false: forgets the changes.
  void ClearChanges(bool keep);

  // Every clause the owner database's server admits, joined by blanks (CREATE TABLE); empty
  // without a MySQL owner database.
  std::string GetOptionsText() const;
  // As GetOptionsText, with only the options the table's definition declared (or that were
  // changed since): what re-creates a table with the original's options and the server's
  // defaults for the rest.
  std::string GetDeclaredOptionsText() const;
  // The clauses of the changed options, one per line (CR LF between them) (ALTER TABLE).
  std::string GetChangedOptionsText() const;

  // Reads the status values "Row_format", "Auto_increment", "Avg_row_length", "Collation" and
  // the words of "Create_options" from a SHOW TABLE STATUS row.
  void ReadStatusRow(const TDataSet& row);
  // Reads the words of a "Create_options" text (CHECKSUM, MAX_ROWS, MIN_ROWS, PACK_KEYS,
  // DELAY_KEY_WRITE, ROW_FORMAT, UNION).
  void ReadCreateOptions(const std::string& text);

  // From other options: every value and the change bits.
  void Assign(const TPersistent& source) override;

 private:
  void MarkChanged(TMyTableOptionKind kind);
  std::string OptionsText(bool declared_only) const;

  TMyTable* table_;
  TMyTableOptionValues values_;
  std::uint16_t change_bits_ = 0;
  // Bit n set: option n was declared in the table's definition (its Create_options) as last
  // read; the full options text writes only declared or changed options, so a re-created table
  // gets exactly the options of the original and the server's defaults for the rest.
  std::uint16_t declared_bits_ = 0;
};

}  // namespace dv
