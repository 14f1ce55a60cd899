// The MySQL table pair (TMyCompareTable, the table-pair class of the MySQL engine): how it
// reads its two tables on the server for a comparison and again by row number or by key, the
// statements it builds for that, and the row statements of a synchronization script
// (sync_statements.cpp).
//
// Ownership: the pair owns its two datasets, its readers, its private repository with the
// private and re-read connections, and the kept keys and anchors of the last comparison.
// Threads: as for every table pair (compare_table.h); ReadRowsAt of both sides reads each side
// in a thread of its own. Errors: EDatabaseError from the connections and statements,
// EDataCompare for what the catalogue refuses.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "compare/engine/compare_table.h"
#include "compare/core/key_spool.h"
#include "compare/core/row_hashing.h"
#include "compare/engine/row_reader.h"
#include "compare/core/row_values.h"
#include "metadata/mysql/my_fields.h"
#include "metadata/mysql/my_indices.h"
#include "metadata/mysql/my_repository.h"
#include "metadata/mysql/my_table.h"

namespace dv {

class TMyDataCompare;
class TZMySqlQuery;

// A MySQL table pair: its tables are those of the engine's SourceDB and TargetDB, its datasets
// are TZMySqlQuery objects named "SD<n>" and "TD<n>" (n: the pair's index), and it owns a
// private repository in which, while the pair is compared, two private registrations hold
// the worker's own connections (copies of SourceDB and TargetDB made with AssignConnection), so
// that pairs read in parallel without sharing a connection. After the comparison
// (AfterCompare) the private registrations are freed; rows are read again through re-read
// connections of the pair (see Reading), never through the engine's own connections.
//
// Reading. Each side is read ONCE per pass, in compare-key order, as one streamed result of the
// row statement without LIMIT (BuildSelect with offset -1) through a TMyRowReader: during the
// comparison on the worker's private connection of that side; when rows are read again by number
// (script creation, export) on a re-read connection of that side, made on first use with the
// settings of SourceDB or TargetDB and freed with CloseDataSets. SeekRow walks forward through
// that read, so re-reading rows in result order reads each side once. The results view and the
// BLOB viewer, which show rows while the user looks at them, read them by key instead
// (ReadRowsAt, on the same connection), so that no statement stays open there. Never one
// deep "LIMIT offset, n" per batch or per row: the server reads and drops every row before the
// offset each time, and with a key that is not unique separate LIMIT reads do not even agree on
// the order of ties. Row numbers are the 0-based positions in the side's key order, counted
// while reading.
//
// Through the HTTP tunnel a result is never streamed (the tunnel script holds it whole, and
// its reply, in memory): there a side whose key identifies every row is read in keyset batches
// of RecordsPerFetch rows instead (TMyRowReader::OpenInKeyBatches), both for the comparison and
// for reading rows again. A side whose key is not unique is still read with the one statement
// (batches by key would skip or repeat the rows of a tied key, and OFFSET paging does not even
// keep the order of ties between statements).
//
// The row statement reads FLOAT columns as DOUBLE (the text protocol would round them to six
// digits), BIT columns as their unsigned number, and texts whose character set both sides
// share as their exact bytes (CAST AS BINARY: a conversion to the connection's character set
// and back need not give the same bytes, e.g. sjis 0x5C); texts of different sets come
// converted to each connection's character set. A comparison's row statement adds, after the
// compared columns, what each key column is ordered and matched by: the server's sort key of a
// text (WEIGHT_STRING, in the destination's collation when the sides' collations differ), the
// number of a temporal, ENUM or SET value; the re-read rows carry every paired column (an
// INSERT needs every value).
class TMyCompareTable : public TCompareTable {
 public:
  // Creates the private repository.
  explicit TMyCompareTable(TDataCompare& engine);
  // Frees the datasets first (closed), then the private registrations and the repository.
  ~TMyCompareTable() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TMyDataCompare& MyDataCompare() const;

  // The tables, by index, of the engine's SourceDB and TargetDB.
  TMyTable* SourceObject() const override;
  TMyTable* TargetObject() const override;

  TZMySqlQuery* MySourceDataSet() const;
  TZMySqlQuery* MyTargetDataSet() const;

  TMyRepository& Repository() const { return *repository_; }
  // The private registrations of the comparison; nullptr outside a comparison.
  TMyDatabase* PrivateSourceDB() const { return private_source_db_; }
  TMyDatabase* PrivateTargetDB() const { return private_target_db_; }

  // Two TZMySqlQuery datasets without owner, "SD<n>" and "TD<n>", doHourGlass removed from
  // their options.
  void CreateDataSets() override;
  // Frees a previous run's private registrations, adds two new ones (transaction options
  // cleared), copies SourceDB's and TargetDB's settings into them (AssignConnection), connects
  // both, attaches the datasets, counts the rows, opens both sides at their first row.
  void OpenDataSets() override;
  // "select count(*) as Cnt from `<table>`" on each side, then the count thread.
  void CountRows() override;
  // Both readers and datasets closed, the datasets detached, the private registrations freed.
  void AfterCompare() override;
  // Hashes each side in one pass (see Reading); a side whose read ends before its counted rows
  // (rows deleted meanwhile) ends there.
  void BuildHashStreams(std::string& error_text) override;
  void NextRow(bool is_source, std::int64_t& counter) override;
  bool SeekRow(bool is_source, std::int64_t rec_no) override;
  // True when that side's column is CHAR.
  bool NeedsTrimRight(const TCompareField& field, bool is_source) const override;

  bool SideAtEnd(bool is_source) const override;
  TRawValue SideValue(bool is_source, int column) const override;
  std::int64_t CurrentRowNo(bool is_source) const override;
  // CHAR, VARCHAR, the TEXT types, ENUM and SET of a character set other than binary.
  bool IsTextColumn(const TCompareField& field, bool is_source) const override;
  // DATE, DATETIME, TIMESTAMP and TIME.
  bool IsTemporalColumn(const TCompareField& field, bool is_source) const override;
  // Generated columns.
  bool IsReadOnlyColumn(const TCompareField& field, bool is_source) const override;
  // Decodes a column read as exact bytes with its character set; converts other texts from
  // the side's connection character set when that is not UTF-8.
  TRawValue SideTextToUtf8(bool is_source, int column, TRawValue value,
                           std::string& buffer) const override;
  // The columns' character set when both sides' columns are texts (CHAR, VARCHAR, the TEXT
  // types, ENUM, SET) of the same character set: they are then read as CAST(... AS BINARY),
  // so that no conversion on the way can change a value.
  std::string ExactTextCharset(const TCompareField& field) const override;
  // Closes both readers, forgets fetched rows and frees the re-read connections.
  void CloseDataSets() override;

  // ---- Rows by key (script creation) ----
  // The comparison keeps the raw key values of the rows a script may need (TKeySpool): those
  // of results other than identical with the merge method, every row with the hash method.
  // Where the key pairs cover a primary key or a unique key of NOT NULL columns of a side's
  // table, those rows are fetched by key ("... WHERE `k` IN (...)" for one key column,
  // "... WHERE (`a`=... AND `b`=...) OR ..." for several), a thousand per statement, instead of
  // reading the whole side again.
  bool KeyFetchable(bool is_source);
  // Fetches the rows of those numbers of one side by key; UseRow then stands on them. A row
  // that is no longer there is remembered as gone. A streamed read of the side left open with
  // rows to come (the results view's) is abandoned with its connection, never read to its end.
  void FetchRows(bool is_source, const std::vector<std::int64_t>& rec_nos);
  // Stands on the row of that number: a fetched row, else through SeekRow. False when the side
  // has no such row (or a fetched row is gone).
  bool UseRow(bool is_source, std::int64_t rec_no);

  // ---- Rows by position, read by key (results view, BLOB viewer) ----
  // Reads the rows of those numbers of one side, every field pair, on the side's re-read
  // connection with statements that are read to their end and closed before it returns, so
  // that nothing stays open on the server afterwards (no statement running, no metadata lock);
  // UseRow then stands on them, and a row that is no longer there is remembered as gone.
  //
  // A row whose key the comparison kept is fetched by that key where the key is unique (as
  // FetchRows does). The others are read in runs: "... WHERE <after the key of the row before
  // an anchor> ORDER BY <keys> LIMIT <rows up to the last one wanted>", counting row numbers
  // from the anchor. Anchors are kept by the comparison while it reads each side: every
  // kAnchorRows rows, the first row whose exact key differs from the one before it, with both
  // keys. Where the key is not unique the rows after the anchor's previous key begin with the
  // anchor row only when the two keys also differ under the columns' collations: the first
  // row read is checked to be the anchor row, else the run starts from an earlier anchor (or
  // the side's first row). Rows of equal keys come in the order the server gives them, as they
  // did to the comparison. A key with a column that does not compare with literals of its
  // values as ORDER BY orders it (KeyComparesWithLiterals) is read from the side's first row up
  // to the last row wanted.
  void ReadRowsAt(bool is_source, std::vector<std::int64_t> rec_nos);
  // The same for both sides at once, each read in a thread of its own on its own connection; a
  // side given no numbers is left as it is. The first error of either side propagates.
  void ReadRowsAt(std::vector<std::int64_t> source_rec_nos,
                  std::vector<std::int64_t> target_rec_nos);
  static constexpr std::int64_t kAnchorRows = 512;

  // ---- Statement texts (UTF-16) ----
  // Names are written in backquotes with inner backquotes doubled, so that a name can never
  // close its quote.

  // The row statement of one side: "SELECT <fields> FROM <table> <ORDER BY keys> <LIMIT>",
  // the columns of the use (for a comparison followed by the key columns' order expressions:
  // WEIGHT_STRING of texts, numbers of temporal, ENUM and SET values); offset -1 gives no
  // LIMIT (the streamed read), another offset "LIMIT <offset>, <RecordsPerFetch>" (a page of
  // the results view; readers never page).
  std::u16string BuildSelect(bool is_source, std::int64_t offset,
                             TColumnsUse use = TColumnsUse::Compare) const;
  // Whether the compare key identifies at most one row of that side's table: the key pairs
  // cover its primary key, or a unique key of NOT NULL columns.
  bool KeyIsUnique(bool is_source);
  // Whether a primary or unique index of the side's table is made of key columns only; with
  // nullable_too, a unique index of nullable columns counts as well.
  bool KeyCoveredByUniqueIndex(bool is_source, bool nullable_too);
  // Whether that side is read in keyset batches when it goes through the HTTP tunnel: its key
  // is unique and every key column compares with literals of its values as ORDER BY orders it
  // (numbers, DATE, DATETIME, TIME, YEAR, CHAR, VARCHAR, BINARY, VARBINARY, BIT). Not ENUM and
  // SET (ordered by their numbers, compared as texts), TIMESTAMP (a text of the session's time
  // zone may repeat an hour), FLOAT and DOUBLE (inexact texts) or the newer types.
  bool KeyReadsInBatches(bool is_source);
  // Whether every key column of that side compares with literals of its values as ORDER BY
  // orders it (the types KeyReadsInBatches names), so that "after this key" conditions select
  // exactly the rows that follow in key order.
  bool KeyComparesWithLiterals(bool is_source) const;
  // Called before the workers start (on the engine's thread): loads what KeyReadsInBatches
  // needs of a tunnelled side's table (its indices), so that no worker reads the catalogue.
  void PrepareTunnelledReads();
  // Called before the workers start (on the engine's thread): whether the comparison is to
  // look for keys of the origin that are one key in the destination (CheckMatchedKeys). They
  // can only be there where texts of the key are matched in the destination's collation
  // because the sides' collations differ, or where a key column's values are matched as the
  // destination's column of another type holds them (DestinationFormOf), and they matter where
  // the destination has a primary or unique key of key columns, nullable ones too
  // (DestinationKeyInUniqueIndex; its catalogue is read here). Reads whether the destination's
  // session rounds fractions of seconds too.
  void PrepareKeyClashCheck();
  // The origin's values as the destination's column holds them, where that column is of another
  // type or size and the server changes a value written into it: a date into a date-time (or
  // back), fractions of seconds beyond the destination's, bytes into a longer BINARY, a DECIMAL
  // of more scale, a number into a FLOAT, texts or fractions into integers or YEAR, texts into
  // dates, times, numbers and INET6. Such key columns are matched by the hash method, in that
  // form. The destination's TIME_ROUND_FRACTIONAL is the one PrepareKeyClashCheck read.
  TDestinationForm DestinationFormOf(const TCompareField& field) const override;
  // A key column whose sides differ in type (the field types, or the type texts: size, scale,
  // fraction of seconds, members, signedness) or, for texts, in collation. The destination's
  // server decides such keys (held_keys.cpp): from the start where it is reached directly and
  // its key types are ordered here (CompareHeldKeys), else on what the hash method leaves
  // unpaired (ConfirmUnpairedKeys).
  bool KeyHeldOtherwise(const TCompareField& field) const override;
  bool IsNumericColumn(const TCompareField& field, bool is_source) const override;
  // The destination's column holds no free text (CHAR, VARCHAR, the TEXT types; not ENUM or
  // SET, which hold members).
  bool KeyEqualWhenPaired(const TCompareField& field) const override;
  // Merging needs key columns of the same kind on both sides: the same collation for texts,
  // the same members for ENUM and SET, the same type for temporal values; UUID and INET
  // values are matched but not ordered here.
  bool KeysOrderAlike() const override;
  // The row statements read the rows the readers stand on (SeekRow), with exact literals
  // (sync_literals.h); UPDATE and DELETE touch at most one row. The origin side is the source
  // unless TargetToSource.
  // INSERT of the origin row into the destination table with every paired value (BLOBs too:
  // CompareBlobs only decides what is compared; generated columns left to the server);
  // unpaired NOT NULL columns without a default get a neutral literal of their kind.
  std::u16string BuildInsertStatement() const;
  // DELETE of the destination row, LIMIT 1: by the key columns only with UseOnlyCompareKey
  // when the key is unique on the destination, otherwise by every compared column; where the
  // key is not unique, each text also by its exact bytes (`c`=<literal> AND CAST(`c` AS
  // BINARY)=X'..'), so that a twin row the collation holds equal ('' and ' ', 'a' and 'A') is
  // never taken for it.
  std::u16string BuildDeleteStatement();
  // UPDATE of the destination row from the origin row, LIMIT 1 (condition as for DELETE): the
  // compared columns other than keys, and key columns whose exact values differ (a key the
  // server holds equal, written otherwise); empty when there is nothing to assign.
  std::u16string BuildUpdateStatement();
  // CREATE TABLE of the new table (origin columns without primary key, unique constraint or
  // auto-increment).
  std::u16string BuildCreateTableStatement(const std::string& new_table_name) const;
  // INSERT of the current row of side is_source into the new table.
  std::u16string BuildNewTableInsertStatement(const std::string& new_table_name,
                                              bool is_source) const;
  // "DROP INDEX `<index>` ON `<destination table>`;".
  std::u16string BuildDropIndexStatement(const std::string& index_name) const;
  // The index's CREATE INDEX text (it names FULLTEXT and SPATIAL itself).
  std::u16string BuildCreateIndexStatement(TMyIndex& index) const;

 private:
  // Frees the private registrations (their datasets detached first).
  void FreePrivateDatabases();
  // How a key field pair orders and matches: the kind of its order values, the expressions
  // that give them on each side (empty: the value itself), the collation of sort keys, and
  // whether both sides order alike (so that they can be merged).
  struct TKeyOrderPlan {
    TKeyOrder Order = TKeyOrder::Bytes;
    bool Alike = false;
    std::string SourceExpression;
    std::string TargetExpression;
    std::string Collation;
  };
  TKeyOrderPlan KeyOrderPlan(const TCompareField& field) const;
  // Set while the hash records are built: every row's key is kept then.
  bool keep_every_key_ = false;
  // PrepareKeyClashCheck's answers, read by the worker.
  bool check_key_clash_ = false;
  bool destination_rounds_fraction_ = false;
  // What a comparison learnt of a collation on one side's server: whether it pads with spaces
  // ('a' = 'a ') and the weight of a space (WEIGHT_STRING), by collation name.
  struct TCollationFacts {
    bool Pads = false;
    std::string Space;
  };
  std::map<std::string, TCollationFacts> source_collations_;
  std::map<std::string, TCollationFacts> target_collations_;
  std::map<std::string, TCollationFacts>& Collations(bool is_source) {
    return is_source ? source_collations_ : target_collations_;
  }
  const std::map<std::string, TCollationFacts>& Collations(bool is_source) const {
    return is_source ? source_collations_ : target_collations_;
  }
  // The facts of a collation, asked of that side's private connection once per comparison
  // (none without one).
  const TCollationFacts& CollationFactsOf(bool is_source, const std::string& collation);

  std::unique_ptr<TMyRepository> repository_;
  TMyDatabase* private_source_db_ = nullptr;  // in repository_
  TMyDatabase* private_target_db_ = nullptr;  // in repository_
  // CompareHeldKeys: whether the pair takes that road, and its question's connection to the
  // destination (in repository_; freed with the private registrations).
  bool held_road_ = false;
  TMyDatabase* private_question_db_ = nullptr;
  // The literal of a column of one side's current row, or of a value of that column.
  std::string ColumnLiteral(bool is_source, int column) const;
  std::string ValueLiteral(bool is_source, int column, TRawValue value) const;
  // What ValueLiteral needs of a column, apart from the pair: a copy makes literals on another
  // thread (a reader's fetching thread) while the pair goes on.
  struct TLiteralFacts {
    TMyFieldType Type = myftUnknown;
    bool Text = false;                     // texts are converted to UTF-8 from Charset
    TMyCharsetType Charset = myctUnknown;  // of the values read
    std::string Introducer;                // of texts written in hexadecimal
    std::string ExactCharset;              // texts read as exact bytes of this set
  };
  TLiteralFacts LiteralFacts(bool is_source, int column, TMyCharsetType charset) const;
  static std::string FactsLiteral(const TLiteralFacts& facts, TRawValue value);
  // A text value of a connection's character set in UTF-8 (buffer holds it where converted).
  static TRawValue TextToUtf8(TRawValue value, TMyCharsetType charset, std::string& buffer);
  // How the row statement of one side reads a field pair's column (qualifier: "alias." or
  // empty): a FLOAT as a double, a BIT as a number, texts read as exact bytes as binary.
  std::string ColumnSelectExpression(const TCompareField& field, bool is_source,
                                     const std::string& qualifier) const;
  // The select list of the row statement of one side for a use.
  std::string SelectList(bool is_source, TColumnsUse use) const;
  // The order expressions of the key columns of one side (empty for a column ordered by its
  // value), in key column order.
  std::vector<std::string> KeyOrderExpressions(bool is_source) const;
  // The quoted name of a column on one side.
  std::string KeyColumnName(int column, bool is_source) const;
  // The WHERE condition that finds one side's current row.
  std::string RowCondition(bool is_source);
  // The character set (the server's name, a plain word) of that side's column; empty when the
  // catalogue names none.
  std::string ColumnCharsetName(const TCompareField& field, bool is_source) const;
  void PrepareKeyOrder() override;
  // Sets KeyClash, naming two such keys (the first rows found) by their literals and the
  // destination's collation, or the destination's column types where key columns are matched
  // as those hold them, when PrepareKeyClashCheck asked for it and the origin has them.
  void CheckMatchedKeys() override;
  // Sets KeyClash naming the two origin rows (their keys) the destination holds as one key: in
  // its collation, its column types, or only because IgnoreCase folds their case.
  void RefuseMatchedKeys(std::int64_t first, std::int64_t second);
  // The origin keys of the rows left unpaired, written in batches into a temporary table whose
  // key columns copy the destination's (a name no user table has, dropped with the batch), on
  // the destination's private connection (its session's sql_mode and time zone, as the
  // script's): the server's own conversion. Read back joined to the destination's table, each
  // pairs with one unpaired destination row the server holds equal to it (other rows of that key
  // stay unpaired). A key the server changes with a warning (any sql_mode) or refuses is refused
  // by name in the server's words about the table's column; where the destination's key is
  // unique, origin keys it holds as one (found across batches by their held forms,
  // HeldFormExpression), or an origin key it holds equal to a row paired already, are refused by
  // name (KeyClash), and so is the pair when the server cannot be asked (no privilege for
  // temporary tables, a failure). Each INSERT fits the server's max_allowed_packet; memory
  // holds the batch and a small record per unpaired row; the cost follows the unpaired rows.
  // Through the HTTP tunnel a batch's statements go in the transaction the connection emulates,
  // so that each request of the batch runs them on its one connection.
  void ConfirmUnpairedKeys() override;
  // Whether the destination's table has a primary or unique key of key columns only (nullable
  // columns too): two origin keys its server holds as one would clash there. Reads the catalogue
  // (PrepareKeyClashCheck's thread).
  bool DestinationKeyInUniqueIndex();
  // The expression of a key column of the question's temporary table (column, qualified) that
  // tells keys the destination holds as one: the sort key of a text (its collation's), the
  // number of an ENUM or SET member, the value of any other type as the row statement reads it.
  std::string HeldFormExpression(const TCompareField& field, const std::string& column);
  // Sets KeyClash naming two origin keys (their texts) that the destination's column types hold
  // as one key.
  void RefuseOriginTwins(const std::string& first_key, const std::string& second_key);
  // The refusal of ConfirmUnpairedKeys when the destination's server could not be asked.
  void RefuseUnconfirmedKeys(const std::string& reason);
  // Where the destination is reached directly, the key columns held otherwise are of types
  // whose order this comparison models (DestinationKeyOrder) and IgnoreCase is off, the pair is
  // compared on the destination's server's word from the start, with memory that stays flat
  // whatever the rows: the origin's rows are read once in their key order, each row's hashes
  // kept in a temporary file (TRowHashSpill) and its key written into a temporary table of the
  // destination's key columns on a connection of its own, a batch at a time from a thread of
  // its own while the next rows are read (the server's own conversion, its
  // warnings refused by name as ConfirmUnpairedKeys refuses them); then the origin's keys as the
  // server holds them, in the destination's key order, are merged with the destination's rows
  // read in key order. A key the server holds equal pairs its rows (identical or different by
  // their data hashes); an origin row pairs with one destination row, other rows of its key stay
  // unpaired; where the destination's key is unique, origin keys it holds as one are refused by
  // name. A side that comes out of the modelled order sends the pair to the hash method.
  bool CompareHeldKeys() override;
  // Whether the pair is compared by CompareHeldKeys (decided when it is opened).
  bool HeldKeyRoad();
  // How the destination's server orders a key column of its own type: the kind of the order
  // values and the expression around the column that gives them (empty: the value as read),
  // with the pad of sort keys; false where this comparison does not model its order.
  bool DestinationKeyOrder(const TCompareField& field, TCompareColumn& facts,
                           std::string& before, std::string& after);
  // The question's temporary table made by CREATE (create); false, with KeyClash set, where
  // the server refused it (the missing privilege named as such; other errors in the words of
  // in_table_words).
  bool CreateQuestionTable(TMyDatabase& database, const std::string& create,
                           const std::function<std::string(std::string)>& in_table_words);
  // Runs an INSERT of origin keys into the question's table: the server's refusal, or the first
  // warning it noted, in its words (" at row N" naming the key); empty when it took every key
  // as it is.
  std::string AskedKeysRefusal(TMyDatabase& database, const std::string& insert);
  // Sets KeyClash: the destination's server does not take the origin key of that row as it is
  // (message: its words); the unconfirmed-keys refusal where no row is named (-1).
  void RefuseOriginKey(const std::string& message, std::int64_t origin_row,
                       const std::vector<int>& key_columns);
  // Whether two keys of the origin (encoded as the key spool keeps them) are one key only
  // because IgnoreCase upper-cases their texts: equal so, apart as they are.
  bool KeysOneIgnoringCaseOnly(std::string_view first, std::string_view second,
                               const std::vector<int>& key_columns) const;
  // The text naming an origin key in a refusal (its literal, an approximate number as it was
  // read; several columns in brackets).
  std::string OriginKeyText(std::string_view encoded, const std::vector<int>& key_columns) const;
  void KeepRowKey(bool is_source, std::int64_t rec_no) override;
  bool OriginIsSource() const;
  TMyDatabase* DestinationDB() const;
  // Opens that side's reader on the database at the first row, with the columns of the use:
  // the row statement without LIMIT, or through the HTTP tunnel keyset batches where
  // KeyReadsInBatches.
  void OpenReader(bool is_source, TMyDatabase& database, TColumnsUse use = TColumnsUse::Compare);
  // The re-read registration of a side, made and connected on first use.
  TMyDatabase& RereadDatabase(bool is_source);
  // Keeps an anchor of the side whose reader stands on row rec_no of a comparison when one is
  // due (see ReadRowsAt).
  void KeepAnchor(bool is_source, std::int64_t rec_no);
  // The rows of those numbers by their kept keys, into the fetched rows (rows asked already).
  void FetchByKeys(bool is_source, const std::vector<std::int64_t>& rec_nos);
  // ReadRowsAt of one side whose connection and key facts are prepared: touches only that
  // side's rows and connection (both sides run at once).
  void ReadSideRows(bool is_source, const std::vector<std::int64_t>& rec_nos);
  // ReadRowsAt's run of the rows first to last (rows not asked are passed over).
  void ReadRun(bool is_source, std::int64_t first, std::int64_t last);
  // One statement of a run: from row start (after the key of an anchor's row before; nullptr:
  // from the side's first row) to row last. False, with nothing kept, when start_key is given
  // and the first row read has another exact key.
  bool ReadRunFrom(bool is_source, std::int64_t start, const std::vector<TRawValue>* before_key,
                   const std::string* start_key, std::int64_t last);
  // Disconnects and frees it (the next use makes a new one).
  void FreeRereadDatabase(bool is_source);
  // Ends the side's streamed read before another statement runs on its connection.
  void EndStreamedRead(bool is_source);

  // A row fetched by key: its values one after another, with each value's size (-1: NULL).
  struct TFetchedRow {
    std::string Bytes;
    std::vector<std::int64_t> Sizes;
  };
  // Rows by key of one side.
  struct TSideRows {
    std::unique_ptr<TKeySpool> Keys;  // of the last comparison
    TMyCharsetType Charset = myctUnknown;
    std::unordered_map<std::int64_t, TFetchedRow> Fetched;
    std::unordered_set<std::int64_t> Asked;
    std::vector<TRawValue> Pinned;  // the fetched row UseRow stands on
    std::int64_t PinnedRecNo = -1;  // -1: none (SideValue reads the reader)
    int KeyUnique = -1;             // KeyIsUnique: -1 not known yet, 0 no, 1 yes
    // Anchors of the last comparison (ReadRowsAt), in growing row numbers: the anchor row's
    // number and where its keys begin in AnchorKeys (the exact key of the row before it, then
    // its own, encoded as the key spool encodes them; they end where the next anchor's begin).
    struct TAnchor {
      std::int64_t Row = 0;
      std::size_t Offset = 0;
    };
    std::vector<TAnchor> Anchors;
    std::string AnchorKeys;
    std::string AnchorBefore;    // the key of the row before an anchor that is due
    bool AnchorPending = false;  // an anchor is due at the next row whose key differs
  };
  // The current row of a reader as a fetched row.
  static TFetchedRow CopyRow(const TMyRowReader& reader);
  TSideRows& Rows(bool is_source) { return is_source ? source_rows_ : target_rows_; }
  const TSideRows& Rows(bool is_source) const { return is_source ? source_rows_ : target_rows_; }

  TMyRowReader source_reader_;
  TMyRowReader target_reader_;
  TSideRows source_rows_;
  TSideRows target_rows_;
  TMyDatabase* reread_source_db_ = nullptr;  // in repository_
  TMyDatabase* reread_target_db_ = nullptr;  // in repository_
  // Scratch space of the raw key values of a side's current row (kept keys, anchors).
  TValueHasher source_raw_;
  TValueHasher target_raw_;
};

}  // namespace dv
