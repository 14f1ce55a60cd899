// The MySQL dataset: TZCustomMySqlDataset supplies what the generic SQL dataset (sql_dataset.h)
// leaves open for MySQL and MariaDB servers, reached directly or through the HTTP tunnel: how a
// result row is copied into the row buffer, the table catalogue (SHOW COLUMNS, SHOW INDEX),
// identifier quoting; TZMySqlQuery is the query component the rest of the system creates.
//
// Field types and value forms, by column type (whether a column is read with the table's
// description or with the result's metadata alone):
//   TINYINT, SMALLINT, MEDIUMINT, YEAR       ftInteger (32-bit)
//   INT, BIGINT (signed or unsigned)         ftLargeint (ftAutoInc for auto-increment): 64-bit
//                                            signed, unsigned above the signed range
//   BIT(n)                                   ftLargeint holding the bits' unsigned 64-bit number
//   DECIMAL                                  ftBCD holding the server's exact text
//   FLOAT                                    ftFloat: the single-precision value, widened
//   DOUBLE                                   ftFloat: the double (the server sends 17 digits)
//   DATE, DATETIME, TIMESTAMP, TIME          ftDate, ftDateTime, ftTime: the server's text
//   CHAR, VARCHAR, ENUM, SET, UUID, INET4/6  ftWideString (UTF-16, never cut)
//   TEXT, JSON                               ftMemo (UTF-8 text)
//   BINARY, VARBINARY                        ftBytes, ftVarBytes (raw bytes)
//   BLOB, spatial types                      ftBlob (raw bytes)
//   anything else                            ftWideString, or ftVarBytes when binary
// Texts are converted once, from the connection's character set. A column is binary when its
// character set is binary (63); tunnelled results carry no character set, and there the
// BINARY flag decides. A value that does not convert to its field's form raises
// EDatabaseError; it is never stored as NULL or 0.
//
// The text protocol sends FLOAT values with six significant digits: the widened value is the
// single-precision number nearest to that text, which may differ from the stored one in the
// last bits. A caller that needs the exact value selects it as text (CAST or a DOUBLE
// expression) instead.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dataaccess/client/direct_access.h"
#include "dataaccess/datasets/sql_dataset.h"
#include "platform/small_set.h"

namespace dv {

enum TZMySqlOption : std::uint8_t { moStoreResult, moUseGen };
const TEnumInfo& MySqlOptionInfo();

// A set of TZMySqlOption, one bit per option.
using TZMySqlOptions = TSmallSet<TZMySqlOption, std::uint8_t, 2>;

// The field type and size of a SHOW COLUMNS type text as this dataset reads it (see the table
// above); ftUnknown for a type text it does not know (the result's metadata decides then).
// decimals: the scale of a DECIMAL; sub_kind: kSubKindUnsignedBigInt for BIGINT UNSIGNED.
TFieldType MySqlColumnFieldType(std::u16string_view type_text, bool alternative_view, int& size,
                                int& decimals, int& sub_kind);

// The field type and size of a result column from its metadata: type number, flags, character
// set number (0 when unknown, as for tunnelled results), declared and longest length, decimals.
TFieldType MySqlResultFieldType(int type, unsigned int flags, unsigned int charset_number,
                                std::int64_t length, int decimals, int& size);

class TZCustomMySqlDataset : public TZDataset {
 public:
  explicit TZCustomMySqlDataset(TComponent* owner = nullptr);
  ~TZCustomMySqlDataset() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TZMySqlDatabase* Database() const {
    return dynamic_cast<TZMySqlDatabase*>(TZDataset::Database());
  }
  void SetDatabase(TZMySqlDatabase* value) { TZDataset::SetDatabase(value); }
  TZMySqlTransact* Transaction() const {
    return dynamic_cast<TZMySqlTransact*>(TZDataset::Transaction());
  }
  void SetTransaction(TZMySqlTransact* value) { TZDataset::SetTransaction(value); }

  // moStoreResult (the default): the whole result is read into client memory on open, on the
  // shared session. Without it rows are read one by one on a private connection made with
  // the database's settings (tunnel and character set included).
  TZMySqlOptions ExtraOptions() const { return extra_options_; }
  void SetExtraOptions(TZMySqlOptions value) { extra_options_ = value; }
  bool AlternativeView() const { return alternative_view_; }
  void SetAlternativeView(bool value) { alternative_view_ = value; }

  TDirMySqlQuery* MySqlStatement() const { return static_cast<TDirMySqlQuery*>(Statement()); }

 protected:
  void InternalClose() override;
  void PrepareConnection() override;
  void FetchRow() override;
  void ResultColumnType(int column, TFieldType& type, int& size) override;
  // BIT values become the decimal text of their unsigned number; a TIMESTAMP of digits only
  // gets its separators.
  std::string ConvertFetchedValue(std::string_view text, int column) override;
  void ReadTableFields(std::u16string_view table, std::u16string_view quoted_table,
                       TSqlFields& fields) override;
  void ReadTableIndices(std::u16string_view table, std::u16string_view quoted_table,
                        TSqlFields& fields, TSqlIndices& indices) override;
  // In backquotes, inner backquotes doubled; the empty name stays empty.
  std::u16string QuoteName(std::u16string_view name) const override;
  // The exact MySQL literal of a buffered value's text.
  std::u16string ValueToSql(std::u16string_view value_text,
                            const TSqlFieldDescription& description) const override;
  // After an INSERT: an auto-increment column left NULL takes LAST_INSERT_ID().
  void AfterRowApplied(TSqlRecord* cached, TSqlRecord* current) override;
  // Date and time columns take only a default that is a plain date or date and time.
  bool IsDefaultUsable(const TSqlFieldDescription& description) override;

 private:
  enum class ReadKind : std::uint8_t {
    kInteger,   // 16/32-bit integer types
    kLargeInt,  // 64-bit signed or unsigned
    kBoolean,
    kFloat,  // double or widened single
    kDecimal,
    kTemporal,
    kWideText,
    kText,  // ftString and the like: UTF-8 text, cut to the column's size
    kBytes,
    kBlob,
    kMemo,
  };
  struct ColumnReader {
    const TSqlFieldDescription* description = nullptr;
    int column = -1;
    ReadKind kind = ReadKind::kWideText;
    bool convert = false;  // BIT or TIMESTAMP: ConvertFetchedValue first
    bool bit = false;      // a BIT column
    bool single = false;   // FLOAT
    std::int64_t low = 0;  // kInteger range
    std::int64_t high = 0;
  };

  void BuildReaders();
  void StoreValue(const ColumnReader& reader, TSqlRecord* record);
  [[noreturn]] void RaiseBadValue(const ColumnReader& reader) const;
  // The table's catalogue rows, read with the transaction's internal query.
  void ReadCatalogue(const std::u16string& statement,
                     const std::function<void(TDirQuery& query)>& each_row);

  TZMySqlOptions extra_options_{moStoreResult};
  bool alternative_view_ = false;
  std::unique_ptr<TDirMySqlConnect> private_connection_;
  std::unique_ptr<TDirMySqlTransact> private_session_;
  std::vector<ColumnReader> readers_;
  bool readers_ready_ = false;
  bool memo_as_utf8_ = true;
  TMyCharsetType charset_ = myctUnknown;
};

// Publishes, besides everything of its bases: MacroChar, Macros, MacroCheck, Params (stored as
// "ParamData"), ParamCheck, DataSource, Sql (stored as a string list), RequestLive, Active.
class TZMySqlQuery : public TZCustomMySqlDataset {
 public:
  explicit TZMySqlQuery(TComponent* owner = nullptr) : TZCustomMySqlDataset(owner) {}
  ~TZMySqlQuery() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

 protected:
  // False up to server version 4.1.0; otherwise true, with the column's table as the
  // statement names it, its column name and table before aliasing (empty when the result
  // carries none, as tunnelled results).
  bool GetColumnOrigin(int column, std::u16string& table_alias, std::u16string& column_name,
                       std::u16string& table) override;
};

}  // namespace dv
