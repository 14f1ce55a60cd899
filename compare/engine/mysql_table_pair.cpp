/*
 * Reads both sides of a MySQL table pair for a data comparison and can read chosen rows again
 * later. OpenDataSets connects the pair to each server on its own, settles the columns and starts
 * the reads in key order; NextRow then steps a side forward and notes keys and anchors as it goes.
 * AfterCompare drops those connections but leaves the keys and anchors, from which ReadRowsAt,
 * FetchRows and SeekRow find rows by number over separate re-read connections. UseRow makes one
 * row current for SideValue. State of a side sits in Rows(is_source), and key matching follows the
 * direction of the synchronization, from origin to destination.
 */
#include "compare/engine/mysql_table_pair.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <optional>
#include <thread>
#include <utility>

#include "baseapp/lang_strings.h"
#include "compare/core/key_types_alike.h"
#include "compare/engine/data_compare.h"
#include "compare/engine/sync_literals.h"
#include "dataaccess/client/direct_access.h"
#include "dataaccess/datasets/mysql_dataset.h"
#include "dataaccess/sql/mysql_literals.h"
#include "platform/text_conv.h"
#include "platform/update_guard.h"

namespace dv {

// The pair has a repository of its own, so the connections it registers there stay apart from the
// engine's databases and from those of other pairs.
TMyCompareTable::TMyCompareTable(TDataCompare& engine)
    : TCompareTable(engine), repository_(std::make_unique<TMyRepository>(nullptr)) {}

TMyCompareTable::~TMyCompareTable() {
  // The readers and datasets may use the private connections: they go first.
  source_reader_.Close();
  target_reader_.Close();
  FreeDataSets();
  // These pointers refer to databases registered in repository_, so they are cleared before the
  // repository itself goes.
  private_source_db_ = nullptr;
  private_target_db_ = nullptr;
  repository_.reset();
}

const TClassInfo& TMyCompareTable::StaticClassInfo() {
  static const TClassInfo info{"TMyCompareTable", &TCompareTable::StaticClassInfo(), {}};
  return info;
}

// The cast is unchecked: a pair of this class must belong to a TMyDataCompare, although the
// constructor accepts the base type.
TMyDataCompare& TMyCompareTable::MyDataCompare() const {
  return static_cast<TMyDataCompare&>(DataCompare());
}

// Looks the table up by index on each call and keeps no pointer. Null means no database or an
// index outside the list, such as -1; callers have to test for it.
TMyTable* TMyCompareTable::SourceObject() const {
  TMyDatabase* db = MyDataCompare().SourceDB;
  if (!db || SourceIndex < 0 || SourceIndex >= db->MyTables().Count()) return nullptr;
  return db->MyTables().GetItem(SourceIndex);
}

TMyTable* TMyCompareTable::TargetObject() const {
  TMyDatabase* db = MyDataCompare().TargetDB;
  if (!db || TargetIndex < 0 || TargetIndex >= db->MyTables().Count()) return nullptr;
  return db->MyTables().GetItem(TargetIndex);
}

// The unchecked cast holds because CreateDataSets puts only TZMySqlQuery objects in these slots.
// Anything else stored there would break this method and AttachDataSet.
TZMySqlQuery* TMyCompareTable::MySourceDataSet() const {
  return static_cast<TZMySqlQuery*>(SourceDataSet());
}

TZMySqlQuery* TMyCompareTable::MyTargetDataSet() const {
  return static_cast<TZMySqlQuery*>(TargetDataSet());
}

// Replaces the datasets of an earlier call. The pair's index makes the names distinct: pair 3 gets
// SD3 and TD3.
void TMyCompareTable::CreateDataSets() {
  FreeDataSets();
  const std::string number = std::to_string(Index());
  for (const bool is_source : {true, false}) {
    auto query = std::make_unique<TZMySqlQuery>();
    query->SetName((is_source ? "SD" : "TD") + number);
    TZDatasetOptions options = query->Options();
    options.Exclude(doHourGlass);
    query->SetOptions(options);
    (is_source ? source_data_set_ : target_data_set_) = std::move(query);
  }
}

namespace {

// Moves a dataset to another connection, or detaches it when database is null. An active query is
// closed first, because its open result belongs to the connection it is about to leave.
void AttachDataSet(TDataSet* data_set, TMyDatabase* database) {
  auto* query = static_cast<TZMySqlQuery*>(data_set);
  if (!query) return;
  if (query->Active()) query->Close();
  query->SetDatabase(database ? &database->Connection() : nullptr);
  query->SetTransaction(database ? &database->Transaction() : nullptr);
}

// Gives myctUnknown when the connection object is of another class than TDirMySqlConnect;
// TextToUtf8 then passes text through unconverted.
TMyCharsetType ConnectionCharset(TMyDatabase& database) {
  const auto* connect =
      dynamic_cast<const TDirMySqlConnect*>(database.Connection().ConnectObject());
  return connect ? connect->Charset() : myctUnknown;
}

// A registration of the pair's repository with the settings of one of the engine's databases,
// connected.
TMyDatabase* AddConnectedCopy(TMyRepository& repository, TMyDatabase& model) {
  TMyDatabase* copy = repository.Databases().Add();
  copy->Transaction().SetOptions(0);
  copy->AssignConnection(model);
  if (!copy->Connect() || !copy->GetConnected())
    throw EDatabaseError("Cannot connect to the database \"" + model.GetName() + "\"");
  // Done once per connection, here, so that private, question and re-read connections alike run
  // their statements in a prepared session.
  TMyRowReader::PrepareSession(*copy);
  return copy;
}

}  // namespace

// The order matters. The count runs over the same private connections as the readers, so it has to
// finish before a streamed result occupies them, and PrepareColumns has to come before OpenReader,
// which takes the key columns from columns_. SourceDB and TargetDB of the engine must be set.
void TMyCompareTable::OpenDataSets() {
  FreePrivateDatabases();
  TMyDataCompare& engine = MyDataCompare();
  private_source_db_ = AddConnectedCopy(*repository_, *engine.SourceDB);
  private_target_db_ = AddConnectedCopy(*repository_, *engine.TargetDB);
  AttachDataSet(SourceDataSet(), private_source_db_);
  AttachDataSet(TargetDataSet(), private_target_db_);
  CountRows();
  PrepareColumns(TColumnsUse::Compare);
  for (const bool is_source : {true, false}) {
    TSideRows& rows = Rows(is_source);
    rows.Fetched.clear();
    rows.Asked.clear();
    rows.PinnedRecNo = -1;
    // Three states: -1 is not asked yet, 0 is no, 1 is yes. KeyIsUnique fills it in on first use,
    // so a new comparison looks at the indexes again.
    rows.KeyUnique = -1;
    // The old spool goes before the new one is made; assigning alone would have both of them alive
    // for a moment.
    rows.Keys.reset();
    rows.Keys = std::make_unique<TKeySpool>(DataCompare().NewTempFileName("dv_keys_"));
    // Anchors hold row numbers in the order of one particular read, so those of an earlier read
    // mean nothing for the next one.
    rows.Anchors.clear();
    rows.AnchorKeys.clear();
    rows.AnchorBefore.clear();
    rows.AnchorPending = false;
    rows.Charset = ConnectionCharset(*(is_source ? private_source_db_ : private_target_db_));
  }
  // The comparison fails with either side's read: a failure of one ends the other at once.
  source_reader_.TieTo(&target_reader_);
  target_reader_.TieTo(&source_reader_);
  // On the road of the destination's word the destination is read only after the origin (its
  // statement would wait on the server meanwhile), and a connection of its own asks the server.
  held_road_ = HeldKeyRoad();
  if (held_road_) {
    const bool origin = OriginIsSource();
    // With the source as origin this connects to the engine's TargetDB, and the source's reader is
    // the only one opened here; the destination's stays closed when the method returns.
    private_question_db_ =
        AddConnectedCopy(*repository_, origin ? *engine.TargetDB : *engine.SourceDB);
    OpenReader(origin, origin ? *private_source_db_ : *private_target_db_);
    return;
  }
  OpenReader(true, *private_source_db_);
  OpenReader(false, *private_target_db_);
}

// Starts a side's read either as one SELECT over the whole table or, through a tunnel, as a series
// of statements that each go on from a key. The series needs a key that is unique and that the
// server compares with literals in the order of ORDER BY; otherwise rows could be lost or repeated
// where two statements meet, so the single SELECT is used.
void TMyCompareTable::OpenReader(bool is_source, TMyDatabase& database, TColumnsUse use) {
  TMyRowReader& reader = is_source ? source_reader_ : target_reader_;
  if (!TMyRowReader::Tunnelled(database) || !KeyReadsInBatches(is_source)) {
    reader.Open(database, BuildSelect(is_source, -1, use));
    return;
  }
  TMyRowReader::TKeyBatches batches;
  // Only the beginning of each statement: condition, order and limit are left to the reader, which
  // gets the key names and the literal function for them.
  batches.Head =
      "SELECT " + SelectList(is_source, use) + " FROM " + QuoteMySqlName(BareName(is_source));
  std::vector<TLiteralFacts> facts;
  const TMyCharsetType charset = ConnectionCharset(database);
  // The key columns in the order of BuildSelect's ORDER BY (field pair order).
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    if (!columns_[c].IsKey) continue;
    // KeyColumns, KeyNames and facts grow together, so entry k of each describes the same key
    // column. KeyColumns holds the column's position in the result, which equals its position in
    // columns_.
    batches.KeyColumns.push_back(static_cast<int>(c));
    batches.KeyNames.push_back(KeyColumnName(static_cast<int>(c), is_source));
    facts.push_back(LiteralFacts(is_source, static_cast<int>(c), charset));
  }
  // The function is called after this method has returned, so it takes the facts with it instead
  // of referring to the local vector.
  batches.Literal = [facts = std::move(facts)](std::size_t key, TRawValue value) {
    return key < facts.size() ? FactsLiteral(facts[key], value) : std::string("NULL");
  };
  const std::int32_t rows = MyDataCompare().RecordsPerFetch;
  // At least one row per statement: with 0 a batch could never move on, and a negative number
  // would turn into a huge one in the conversion to size_t.
  batches.RowsPerStatement = rows < 1 ? 1 : static_cast<std::size_t>(rows);
  reader.OpenInKeyBatches(database, std::move(batches));
}

// Only sets the statements; the base class does the rest. Both datasets must exist by now and be
// attached to a connection.
void TMyCompareTable::CountRows() {
  for (const bool is_source : {true, false}) {
    TZMySqlQuery* query = is_source ? MySourceDataSet() : MyTargetDataSet();
    query->SetSqlText(
        Utf8ToUtf16("select count(*) as Cnt from " + QuoteMySqlName(BareName(is_source))));
  }
  TCompareTable::CountRows();
}

void TMyCompareTable::AfterCompare() {
  // A pair that ends before its reads do (stopped, or failed on the other side or on a server
  // that stopped answering) does not wait for the rest of its tables to cross the network: its
  // private connections are dropped below anyway. A read at its end is simply closed.
  source_reader_.Abandon();
  target_reader_.Abandon();
  // The ties are cut once both reads have ended, so neither reader keeps a pointer to the other
  // into the next use.
  source_reader_.TieTo(nullptr);
  target_reader_.TieTo(nullptr);
  // The base version is called by name. This class's own CloseDataSets would also forget the
  // fetched rows and drop the re-read connections.
  TCompareTable::CloseDataSets();
  // The datasets stay detached: attaching them to the engine's own connections here would
  // change those connections' dataset lists from several workers at once. Rows are read again
  // through the re-read connections (SeekRow).
  FreePrivateDatabases();
}

void TMyCompareTable::BuildHashStreams(std::string& error_text) {
  // Which rows a script will need is known only after the matching: every row's key is kept.
  TFlagGuard keeping(keep_every_key_);
  TCompareTable::BuildHashStreams(error_text);
}

// Spools the key of the reader's current row under its number, so it must run before the reader
// moves on. The raw values are encoded in the order of columns_; FetchByKeys decodes them in that
// order and later recognises a row by exactly these bytes.
void TMyCompareTable::KeepRowKey(bool is_source, std::int64_t rec_no) {
  TKeySpool* keys = Rows(is_source).Keys.get();
  const TMyRowReader& reader = is_source ? source_reader_ : target_reader_;
  if (!keys || reader.AtEnd()) return;
  TValueHasher& raw = is_source ? source_raw_ : target_raw_;
  raw.Clear();
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    if (columns_[c].IsKey) raw.Add(reader.Value(static_cast<int>(c)));
  }
  keys->Append(rec_no, raw.Encoded());
}

// Notes places from which a later read can start without going through the table from row 0. An
// anchor is a row number plus two keys, that of the row before and its own: the first says where
// to start, the second lets ReadRunFrom check that it arrived at the right row.
void TMyCompareTable::KeepAnchor(bool is_source, std::int64_t rec_no) {
  TSideRows& rows = Rows(is_source);
  // Rows count from 0. If kAnchorRows were 100, row 99 would be due: its key is put by as
  // AnchorBefore, and row 100 becomes the anchor if its key differs. If rows 99 to 102 share one
  // key, the anchor falls on row 103.
  const bool due = (rec_no + 1) % kAnchorRows == 0;
  if (!due && !rows.AnchorPending) return;
  const TMyRowReader& reader = is_source ? source_reader_ : target_reader_;
  if (reader.AtEnd()) return;
  TValueHasher& raw = is_source ? source_raw_ : target_raw_;
  raw.Clear();
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    if (columns_[c].IsKey) raw.Add(reader.Value(static_cast<int>(c)));
  }
  const std::string_view key = raw.Encoded();
  if (rows.AnchorPending && key != rows.AnchorBefore) {
    // The offset is taken before the two keys are appended. No length is stored: an anchor's bytes
    // end where those of the next anchor begin, or at the end of AnchorKeys.
    rows.Anchors.push_back({rec_no, rows.AnchorKeys.size()});
    rows.AnchorKeys += rows.AnchorBefore;
    rows.AnchorKeys += key;
    rows.AnchorPending = false;
  }
  // Rows of one exact key never get an anchor between them: it waits for the next key.
  if (due || rows.AnchorPending) {
    // If the anchor is still waiting, the key equals AnchorBefore already and the bytes stay as
    // they are; if the row is due, a new wait starts with its key.
    rows.AnchorBefore.assign(key);
    rows.AnchorPending = true;
  }
}

// Key and anchor are taken from the row the reader stands on, under the counter's present value.
// Both steps must come before the counter and the reader advance, or keys would be filed under the
// wrong row.
void TMyCompareTable::NextRow(bool is_source, std::int64_t& counter) {
  if (keep_every_key_) KeepRowKey(is_source, counter);
  KeepAnchor(is_source, counter);
  ++counter;
  (is_source ? source_reader_ : target_reader_).Next();
}

// Makes row rec_no current by walking the side's streamed read. The reader only goes forward: from
// row 7, row 9 is two steps away, while row 3 means opening the read again and walking from row 0.
// Callers that go through rows in ascending order therefore get by with one read.
bool TMyCompareTable::SeekRow(bool is_source, std::int64_t rec_no) {
  // Any pinned row is let go first, since SideValue prefers it to the reader's row.
  Rows(is_source).PinnedRecNo = -1;
  if (rec_no < 0) return false;
  TMyRowReader& reader = is_source ? source_reader_ : target_reader_;
  if (!reader.Active() || reader.RowNo() > rec_no || columns_use_ != TColumnsUse::Rows) {
    if (columns_use_ != TColumnsUse::Rows || !columns_taken_) {
      // Other columns than the open readers read: both start over.
      source_reader_.Close();
      target_reader_.Close();
      PrepareColumns(TColumnsUse::Rows);
    }
    OpenReader(is_source, RereadDatabase(is_source), TColumnsUse::Rows);
  }
  const auto walk = [&reader, rec_no] {
    while (!reader.AtEnd() && reader.RowNo() < rec_no) reader.Next();
  };
  try {
    walk();
  } catch (const EDatabaseError&) {
    // Through the tunnel a read that waited longer than the web server keeps a reply going
    // (while the results page was left alone) is ended by the web server: it starts over once.
    if (!TMyRowReader::Tunnelled(RereadDatabase(is_source))) throw;
    OpenReader(is_source, RereadDatabase(is_source), TColumnsUse::Rows);
    walk();
  }
  // False when the read ends before rec_no, for instance because rows were deleted since the
  // comparison.
  return !reader.AtEnd() && reader.RowNo() == rec_no;
}

// Connects on first use and keeps the connection for the side. ReadRowsAt calls it for both sides
// before it starts a thread, because both register in the same repository_.
TMyDatabase& TMyCompareTable::RereadDatabase(bool is_source) {
  TMyDatabase*& database = is_source ? reread_source_db_ : reread_target_db_;
  if (!database) {
    TMyDataCompare& engine = MyDataCompare();
    database = AddConnectedCopy(*repository_, is_source ? *engine.SourceDB : *engine.TargetDB);
  }
  return *database;
}

namespace {

// May be null, so callers test the result before they use the column.
TMyField* SideField(const TCompareField& field, bool is_source) {
  return static_cast<const TMyCompareField&>(field).SideObject(is_source);
}

TMyFieldType SideType(const TCompareField& field, bool is_source) {
  return static_cast<const TMyCompareField&>(field).SideType(is_source);
}

}  // namespace

// The server pads CHAR values to the column's length, so trailing spaces say nothing there; in a
// VARCHAR they are part of the value.
bool TMyCompareTable::NeedsTrimRight(const TCompareField& field, bool is_source) const {
  return SideType(field, is_source) == myftChar;
}

namespace {

bool IsOneOf(TMyFieldType type, std::initializer_list<TMyFieldType> types) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

// Accepts names made of ASCII letters, digits and underscores only, which can stand in a statement
// without quotes. An empty name is refused.
bool IsPlainWord(const std::string& name) {
  return !name.empty() && name.find_first_not_of(
                              "abcdefghijklmnopqrstuvwxyz"
                              "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") == std::string::npos;
}

// The character set a collation belongs to (the name's first part), for statements: a name the
// catalogue gave that is not a plain word is refused.
std::string CollationCharset(const std::string& collation) {
  if (!IsPlainWord(collation))
    throw EDataCompare("Unknown collation \"" + WithoutControls(collation) + "\"");
  // utf8mb4_general_ci gives utf8mb4. A name without an underscore, such as binary, comes back
  // whole, since find then returns npos.
  return collation.substr(0, collation.find('_'));
}

// The character set of a column's collation, in lower case; empty when the catalogue gave none
// or a name that is not a plain word.
std::string ColumnCharset(const TMyField* column) {
  // Tests the name itself first, so that an odd collation yields an empty string here instead of
  // the exception CollationCharset would throw.
  if (!column || !IsPlainWord(column->Collation())) return {};
  return AsciiLower(CollationCharset(column->Collation()));
}

}  // namespace

std::string TMyCompareTable::ColumnCharsetName(const TCompareField& field, bool is_source) const {
  return ColumnCharset(SideField(field, is_source));
}

// Names the character set when both columns are text of the same one, else returns an empty
// string. With a name, ColumnSelectExpression reads the stored bytes and SideTextToUtf8 converts
// them here, past the connection's character set.
std::string TMyCompareTable::ExactTextCharset(const TCompareField& field) const {
  if (!IsTextColumn(field, true) || !IsTextColumn(field, false)) return {};
  const std::string charset = ColumnCharset(SideField(field, true));
  // Only the character sets have to agree: utf8mb4_bin against utf8mb4_general_ci still qualifies.
  if (charset.empty() || charset == "binary" || charset != ColumnCharset(SideField(field, false)))
    return {};
  return charset;
}

// Works out how the order in which the servers return a key column can be followed here: by
// number, by the collation's sort key, or by the plan's default. The expressions are extra columns
// to select where the value itself does not show its order. Alike says that both sides order the
// column the same way, which KeysOrderAlike requires of each key column. A plan returned early
// keeps its defaults and has no expressions.
TMyCompareTable::TKeyOrderPlan TMyCompareTable::KeyOrderPlan(const TCompareField& field) const {
  TKeyOrderPlan plan;
  const TMyField* source = SideField(field, true);
  const TMyField* target = SideField(field, false);
  if (!source || !target) return plan;
  // Values matched as the destination holds them: by the hash method, in that form.
  if (DestinationFormOf(field).Kind != TDestinationKind::None) return plan;
  const TMyFieldType st = SideType(field, true);
  const TMyFieldType tt = SideType(field, false);
  // The same expression around each side's column.
  const auto expressions = [&](const std::string& before, const std::string& after) {
    plan.SourceExpression = before + QuoteMySqlName(source->GetName()) + after;
    plan.TargetExpression = before + QuoteMySqlName(target->GetName()) + after;
  };
  // YEAR is named separately so that it pairs with the numeric types, in either direction.
  const bool source_number = TypeGroupOf(st) == kTypeGroupNumeric || st == myftYear;
  const bool target_number = TypeGroupOf(tt) == kTypeGroupNumeric || tt == myftYear;
  if (source_number && target_number) {
    plan.Order = TKeyOrder::Number;
    plan.Alike = true;
  } else if (st == tt && IsOneOf(st, {myftDate, myftDateTime, myftTime})) {
    plan.Order = TKeyOrder::Number;
    plan.Alike = true;
    // Adding 0 turns a date into a number with the same order: 2024-01-31 becomes 20240131. It
    // matters most for TIME, where -01:00:00 becomes -10000 and sorts below zero, which its text
    // would not show.
    expressions("", " + 0");
  } else if (st == tt && st == myftTimestamp) {
    // The stored instant: the text in the session's time zone may repeat an hour.
    plan.Order = TKeyOrder::Number;
    plan.Alike = true;
    expressions("UNIX_TIMESTAMP(", ")");
  } else if (st == tt && IsOneOf(st, {myftEnum, myftSet}) && source->Values() == target->Values()) {
    // The server orders them by their numbers.
    plan.Order = TKeyOrder::Number;
    plan.Alike = true;
    // The numbers are comparable only because the value lists are equal: with ('a','b') against
    // ('b','a'), number 1 would be a different member on each side.
    expressions("", " + 0");
  } else if (IsOneOf(st, {myftChar, myftVarChar}) && IsOneOf(tt, {myftChar, myftVarChar})) {
    plan.Order = TKeyOrder::SortKey;
    if (SameText(source->Collation(), target->Collation())) {
      plan.Alike = true;
      plan.Collation = source->Collation();
      // WEIGHT_STRING gives the bytes by which the collation sorts, so comparing them as bytes
      // reproduces the server's order without knowing the collation's rules here.
      expressions("WEIGHT_STRING(", ")");
    } else {
      // Matched as the destination compares them, in its collation on both sides.
      const bool target_to_source = DataCompare().SyncOptions().TargetToSource;
      // With a source in utf8mb4_bin and a target in utf8mb4_general_ci, synchronizing to the
      // target, both sides get sort keys of utf8mb4_general_ci, where 'A' and 'a' are one. Alike
      // stays false: each server's ORDER BY still follows its own column's collation.
      plan.Collation = target_to_source ? source->Collation() : target->Collation();
      // Without a collation name there is nothing to convert to, so each side gives the sort key
      // of its own column.
      if (plan.Collation.empty()) {
        expressions("WEIGHT_STRING(", ")");
        return plan;
      }
      expressions("WEIGHT_STRING(CONVERT(", " USING " + CollationCharset(plan.Collation) +
                                                ") COLLATE " + plan.Collation + ")");
    }
  } else if (IsOneOf(st, {myftBinary, myftVarBinary}) && IsOneOf(tt, {myftBinary, myftVarBinary})) {
    // Plain bytes sort as they are, so neither an order nor an expression is set. Pairs of types
    // that match no branch leave with Alike false.
    plan.Alike = true;
  }
  return plan;
}

bool TMyCompareTable::KeyHeldOtherwise(const TCompareField& field) const {
  const TMyField* source = SideField(field, true);
  const TMyField* target = SideField(field, false);
  if (!source || !target) return false;
  // Types whose texts differ but that hold every origin key as the same value (int and
  // int(11), INT into BIGINT, VARCHAR(10) into VARCHAR(20) of one collation) are keys of one
  // type.
  const bool origin = OriginIsSource();
  const auto column_type = [&](const TMyField* column, bool is_source) {
    return TKeyColumnType{column->TypeText(), IsTextColumn(field, is_source)
                                                  ? std::string_view(column->Collation())
                                                  : std::string_view()};
  };
  // The origin's type goes first and the destination's second. The question has a direction: an
  // INT key fits a BIGINT as the same value, which says nothing about the way back.
  return !DestinationHoldsKeysAlike(column_type(origin ? source : target, origin),
                                    column_type(origin ? target : source, !origin));
}

bool TMyCompareTable::IsNumericColumn(const TCompareField& field, bool is_source) const {
  return TypeGroupOf(SideType(field, is_source)) == kTypeGroupNumeric;
}

bool TMyCompareTable::KeyEqualWhenPaired(const TCompareField& field) const {
  // A destination of free text holds the origin's spelling ('A' where it has 'a', 7 where it
  // has '7 '): the key is compared and written. A number, a date, a member of an ENUM holds its
  // own form of the key, which no UPDATE could change.
  const bool destination = !OriginIsSource();
  // ENUM and SET count as text in IsTextColumn, so they are let in again here as types that hold
  // their own form of a key.
  return !IsTextColumn(field, destination) ||
         IsOneOf(SideType(field, destination), {myftEnum, myftSet});
}

// Tells in which form the destination would store the origin's value, so that the two can be
// compared in that form. A form is given only for pairs of types where storing can change the
// value; other pairs return Kind None and are compared as they are. The direction counts: from and
// to swap when the target is the origin.
TDestinationForm TMyCompareTable::DestinationFormOf(const TCompareField& field) const {
  TDestinationForm form;
  // Keys are compared in this form; other columns only where the destination keeps the value
  // whole (DestinationKeepsValue), so that a value it cannot hold (a finer fraction, a larger
  // scale) is still found different, and its UPDATE reported with the server's notes.
  const bool origin = OriginIsSource();
  const TMyField* from = SideField(field, origin);
  const TMyField* to = SideField(field, !origin);
  if (!from || !to) return form;
  const TMyFieldType ft = SideType(field, origin);
  const TMyFieldType tt = SideType(field, !origin);
  // Members of ENUM and SET are not free text, so they get no conversion form as text.
  const bool text = IsTextColumn(field, origin) && !IsOneOf(ft, {myftEnum, myftSet});
  // The range test relies on the enumeration keeping the integer types side by side from
  // myftTinyInt to myftBigInt; KeyComparesWithLiterals relies on it too.
  const bool integer = ft >= myftTinyInt && ft <= myftBigInt;
  const bool date_time = IsOneOf(ft, {myftDateTime, myftTimestamp});
  // Digits of fraction of seconds (temporal types), bytes (BINARY), digits of scale (DECIMAL).
  const int from_size = from->Size();
  const int to_size = to->Size();
  TDestinationKind kind = TDestinationKind::None;
  int size = 0;
  switch (tt) {
    case myftDate:
      if (date_time || text) kind = TDestinationKind::Date;
      break;
    case myftDateTime:
    case myftTimestamp:
      // DATETIME(6) into DATETIME(3) loses digits and gets a form with size 3. The reverse, or
      // equal sizes, loses nothing and gets none.
      if (ft == myftDate || text || (date_time && from_size > to_size)) {
        kind = TDestinationKind::DateTime;
        size = to_size;
      }
      break;
    case myftTime:
      if (date_time || text || (ft == myftTime && from_size > to_size)) {
        kind = TDestinationKind::Time;
        size = to_size;
      }
      break;
    case myftBinary:
      // BINARY fills a short value with zero bytes: the two bytes of 'ab' become four in a
      // BINARY(4). A VARBINARY origin therefore needs the form at any length, a BINARY one only
      // when the lengths differ.
      if (IsOneOf(ft, {myftBinary, myftVarBinary}) && (ft != myftBinary || from_size != to_size)) {
        kind = TDestinationKind::Binary;
        size = to_size;
      }
      break;
    case myftDecimal:
      // Scales are compared, not total digits: DECIMAL(10,4) into DECIMAL(10,2) stores 1.2345 as
      // 1.23, so it needs the form with size 2.
      if (text || IsOneOf(ft, {myftFloat, myftDouble}) ||
          (ft == myftDecimal && from->Precision() > to->Precision())) {
        kind = TDestinationKind::Decimal;
        size = to->Precision();
      }
      break;
    case myftFloat:
      // Even integers need it, since single precision does not hold them all: 16777217 is stored
      // as 16777216.
      if (text || integer || IsOneOf(ft, {myftDouble, myftDecimal}))
        kind = TDestinationKind::Float;
      break;
    case myftTinyInt:
    case myftSmallInt:
    case myftMediumInt:
    case myftInteger:
    case myftBigInt:
      // An integer origin gets no form, whatever its width. The form is for values that may carry
      // a fraction, such as a DECIMAL 7.6 that is stored as 8.
      if (text || IsOneOf(ft, {myftFloat, myftDouble, myftDecimal}))
        kind = TDestinationKind::Integer;
      break;
    case myftYear:
      if (text || integer || ft == myftDecimal) kind = TDestinationKind::Year;
      break;
    case myftUnknown:
      // The type has no enumerator of its own here and arrives as myftUnknown, so it is told by
      // its type text.
      if (text && AsciiLower(to->TypeText()).starts_with("inet6")) kind = TDestinationKind::Inet6;
      break;
    default:
      break;
  }
  // A negative size cannot describe a form, so the pair is then treated as one that needs no
  // conversion.
  if (kind == TDestinationKind::None || size < 0) return form;
  form.Kind = kind;
  form.Size = size;
  // PrepareKeyClashCheck reads this flag from the destination's session. A form made before that
  // call carries the flag's earlier value.
  form.RoundFraction = destination_rounds_fraction_;
  form.OriginText = text;
  form.OriginApproximate = IsOneOf(ft, {myftFloat, myftDouble});
  form.OriginIsSource = origin;
  return form;
}

// True only if each key column is held and ordered the same on both sides, so one column can spoil
// the whole key: (id, name) fails if name has two collations. Without a key column it is false as
// well.
bool TMyCompareTable::KeysOrderAlike() const {
  bool any = false;
  for (int i = 0; i < Fields().Count(); ++i) {
    const TCompareField& field = *Fields().GetItem(i);
    if (!field.IsKey()) continue;
    if (KeyHeldOtherwise(field) || !KeyOrderPlan(field).Alike) return false;
    any = true;
  }
  return any;
}

// Asks the server once per side and collation and answers from the map afterwards. A std::map
// keeps its elements in place when others are added, so references already handed out stay valid.
const TMyCompareTable::TCollationFacts& TMyCompareTable::CollationFactsOf(
    bool is_source, const std::string& collation) {
  std::map<std::string, TCollationFacts>& known = Collations(is_source);
  if (const auto found = known.find(collation); found != known.end()) return found->second;
  TCollationFacts facts;
  // Without a private connection no question is asked, and the default facts are stored as the
  // answer until PrepareKeyOrder clears the maps.
  if (TMyDatabase* database = is_source ? private_source_db_ : private_target_db_) {
    // The collation's space weight, and whether it pads with spaces ('a' = 'a ').
    const auto text = [&collation](const std::string& value) {
      // COLLATE accepts only a collation of the text's own character set, so the literal is
      // converted first. For latin1_swedish_ci this gives CONVERT(_utf8mb4' ' USING latin1)
      // COLLATE latin1_swedish_ci.
      return "CONVERT(_utf8mb4'" + value + "' USING " + CollationCharset(collation) +
             ") COLLATE " + collation;
    };
    TMyRowReader reader;
    // This runs on the private connection that also carries the side's streamed rows, so a
    // collation has to be asked about before that read opens.
    reader.Open(*database, Utf8ToUtf16("SELECT WEIGHT_STRING(" + text(" ") + "), " + text("a") +
                                       " = " + text("a ")));
    if (!reader.AtEnd()) {
      facts.Space = std::string(reader.Value(0).View());
      facts.Pads = reader.Value(1).View() == "1";
    }
    reader.Close();
  }
  return known.emplace(collation, std::move(facts)).first->second;
}

// Gives each key column its order, the result column that holds its sort value and the padding for
// sort keys. The numbering must agree with SelectList, which appends the order expressions after
// the compared columns and leaves out the empty ones: with 5 columns and two keys of which only
// the second has an expression, that one is result column 5.
void TMyCompareTable::PrepareKeyOrder() {
  int next = static_cast<int>(columns_.size());
  for (const bool is_source : {true, false}) Collations(is_source).clear();
  for (TColumnInfo& info : columns_) {
    if (!info.IsKey) continue;
    const TKeyOrderPlan plan = KeyOrderPlan(*info.Field);
    info.Order = plan.Order;
    // -1 means that the column's own value shows its order. Asking the source's expression is
    // enough, because KeyOrderPlan sets both sides' together.
    info.OrderColumn = plan.SourceExpression.empty() ? -1 : next++;
    info.Pad.clear();
    if (plan.Order != TKeyOrder::SortKey || !private_source_db_ || !private_target_db_) continue;
    // Each side's own collation of a CHAR key (KeyComparesWithLiterals asks whether it pads).
    bool both_char = true;
    for (const bool is_source : {true, false}) {
      const TMyField* column = SideField(*info.Field, is_source);
      if (!column || SideType(*info.Field, is_source) != myftChar) {
        both_char = false;
      } else if (!column->Collation().empty()) {
        // Called for its effect on the map: KeyComparesWithLiterals only looks there and asks no
        // server.
        CollationFactsOf(is_source, column->Collation());
      }
    }
    if (plan.Collation.empty()) continue;
    // The sort keys are of the destination's collation where the sides' differ; its server
    // knows it.
    const bool collation_side = plan.Alike || DataCompare().SyncOptions().TargetToSource;
    const TCollationFacts& facts = CollationFactsOf(collation_side, plan.Collation);
    // The server orders CHAR values padded to their length with spaces, also in a collation
    // that does not pad otherwise: 'a\t' comes before 'a' there, as it does with padding.
    if (facts.Pads || both_char) info.Pad = facts.Space;
  }
}

// Must pass over empty expressions just as PrepareKeyOrder does, or each OrderColumn after the gap
// would point at the wrong result column.
std::vector<std::string> TMyCompareTable::KeyOrderExpressions(bool is_source) const {
  std::vector<std::string> expressions;
  for (const int index : ComparedPairs()) {
    const TCompareField& field = *Fields().GetItem(index);
    if (!field.IsKey()) continue;
    const TKeyOrderPlan plan = KeyOrderPlan(field);
    const std::string& expression = is_source ? plan.SourceExpression : plan.TargetExpression;
    if (!expression.empty()) expressions.push_back(expression);
  }
  return expressions;
}

std::string TMyCompareTable::ColumnSelectExpression(const TCompareField& field, bool is_source,
                                                    const std::string& qualifier) const {
  const std::string name = QuoteMySqlName(field.BareName(is_source));
  // The qualifier is put in front of the name as it stands, so it has to bring its own dot. For
  // FLOAT and BIT the alias takes the column's name, and ORDER BY then sorts by the number, which
  // is the column's own order.
  switch (SideType(field, is_source)) {
    case myftFloat:  // the text protocol would round it to six digits
      return qualifier + name + " + 0e0 AS " + name;
    case myftBit:  // the text protocol would send its bytes
      return qualifier + name + " + 0 AS " + name;
    default:
      // Without a name of its own, so that ORDER BY still names the column (its collation).
      if (!ExactTextCharset(field).empty()) return "CAST(" + qualifier + name + " AS BINARY)";
      return qualifier + name;
  }
}

std::string TMyCompareTable::SelectList(bool is_source, TColumnsUse use) const {
  std::string fields;
  for (const int index : PairsFor(use)) {
    if (!fields.empty()) fields += ", ";
    fields += ColumnSelectExpression(*Fields().GetItem(index), is_source, {});
  }
  // Order columns are wanted only while matching. Rows read again leave them out, so CopyRow gets
  // nothing but the chosen columns.
  if (use == TColumnsUse::Compare) {
    for (const std::string& expression : KeyOrderExpressions(is_source))
      fields += ", " + expression;
  }
  return fields;
}

// The ORDER BY takes the key columns from ComparedPairs whatever the use, so a later read of other
// columns counts its rows in the same order as the comparison did. SeekRow depends on that.
std::u16string TMyCompareTable::BuildSelect(bool is_source, std::int64_t offset,
                                            TColumnsUse use) const {
  std::string order;
  for (const int index : ComparedPairs()) {
    const TCompareField* field = Fields().GetItem(index);
    if (field->IsKey())
      order += (order.empty() ? "ORDER BY " : ", ") + QuoteMySqlName(field->BareName(is_source));
  }
  std::string limit;
  // -1 reads the whole table. Otherwise one portion is read: offset 200 with 100 records per fetch
  // gives LIMIT 200, 100.
  if (offset != -1)
    limit =
        "LIMIT " + std::to_string(offset) + ", " + std::to_string(MyDataCompare().RecordsPerFetch);
  return Utf8ToUtf16("SELECT " + SelectList(is_source, use) + " FROM " +
                     QuoteMySqlName(BareName(is_source)) + " " + order + " " + limit);
}

// ---- Rows by key ------------------------------------------------------------------------------

bool TMyCompareTable::KeyFetchable(bool is_source) {
  const TSideRows& rows = Rows(is_source);
  // Fetching by key needs the spooled keys as well as a key that names one row.
  return rows.Keys && !columns_.empty() && KeyIsUnique(is_source);
}

bool TMyCompareTable::KeyIsUnique(bool is_source) {
  // The reference lets the answer be stored for the next call. ReadRowsAt asks once before its
  // threads start, so they find the answer ready and leave the catalogue alone.
  int& known = Rows(is_source).KeyUnique;
  if (known >= 0) return known == 1;
  known = KeyCoveredByUniqueIndex(is_source, false) ? 1 : 0;
  return known == 1;
}

// Looks for a primary or unique index whose columns all belong to the compared key. The key may
// have more columns but not fewer: an index on (a, b) covers the key (a, b, c), but not the key
// (a). With nullable_too, columns that admit NULL are accepted as well.
bool TMyCompareTable::KeyCoveredByUniqueIndex(bool is_source, bool nullable_too) {
  TMyTable* table = is_source ? SourceObject() : TargetObject();
  if (!table) return false;
  if (!table->IsRefreshed()) table->Refresh();
  std::vector<std::string> keys;
  for (int i = 0; i < Fields().Count(); ++i) {
    const TCompareField* field = Fields().GetItem(i);
    if (field->IsKey()) keys.push_back(field->BareName(is_source));
  }
  if (keys.empty()) return false;
  const auto is_key = [&keys](const std::string& name) {
    return std::any_of(keys.begin(), keys.end(),
                       [&name](const std::string& key) { return SameText(key, name); });
  };
  TMyIndices& indices = table->Indices();
  for (int i = 0; i < indices.Count(); ++i) {
    TMyIndex& index = *indices.GetItem(i);
    if (!index.IsPrimary() && !index.Unique()) continue;
    TMyIndexParts& parts = index.Parts();
    // An index without parts covers nothing; without this test the loop would not run and the
    // index would pass.
    bool covered = parts.Count() > 0;
    for (int p = 0; p < parts.Count() && covered; ++p) {
      const std::string& name = parts.Items(p)->FieldName();
      const TMyField* column = table->FieldByName(name);
      // A unique key admits several NULLs: only NOT NULL columns identify a row. Two keys it
      // holds as one still clash in nullable columns, unless NULL.
      covered = is_key(name) && column &&
                (nullable_too || index.IsPrimary() || column->HasFlag(myffNotNull));
    }
    if (covered) return true;
  }
  return false;
}

bool TMyCompareTable::KeyReadsInBatches(bool is_source) {
  return KeyIsUnique(is_source) && KeyComparesWithLiterals(is_source);
}

// Tells whether a condition with literals picks rows in the same order as ORDER BY, which reading
// on from a key depends on. Types left out fail this: a FLOAT seldom equals its decimal text, a
// TIMESTAMP literal is read in the session's time zone, and an ENUM sorts by number but compares
// with a string as text.
bool TMyCompareTable::KeyComparesWithLiterals(bool is_source) const {
  bool any = false;
  for (int i = 0; i < Fields().Count(); ++i) {
    const TCompareField& field = *Fields().GetItem(i);
    if (!field.IsKey()) continue;
    const TMyFieldType type = SideType(field, is_source);
    const bool number = type >= myftTinyInt && type <= myftBigInt;
    if (!number &&
        !IsOneOf(type, {myftDecimal, myftDate, myftDateTime, myftTime, myftYear, myftChar,
                        myftVarChar, myftBinary, myftVarBinary, myftBit, myftBoolean}))
      return false;
    if (type == myftChar) {
      // ORDER BY orders CHAR values padded with spaces, a comparison with a literal pads only
      // in a collation that pads: under one that does not, '' > X'0A' although ORDER BY puts
      // X'0A' first.
      const TMyField* column = SideField(field, is_source);
      const std::map<std::string, TCollationFacts>& known = Collations(is_source);
      const auto found = column ? known.find(column->Collation()) : known.end();
      // A collation that PrepareKeyOrder did not ask about is taken as one that does not pad, so
      // the slower but order-independent way is used.
      if (found == known.end() || !found->second.Pads) return false;
    }
    any = true;
  }
  return any;
}

// Decides whether origin keys must be checked for pairs that become one key in the destination.
// That can happen only where a key column is matched in the destination's form, type or collation,
// so the index is looked up only then.
void TMyCompareTable::PrepareKeyClashCheck() {
  check_key_clash_ = false;
  // The session the script runs in: whether it rounds fractions of seconds.
  TMyDatabase* destination = DestinationDB();
  const TDirMySqlTransact* session = destination && destination->Connection().Connected()
                                         ? destination->Transaction().MySqlSession()
                                         : nullptr;
  // Set before the loop, because DestinationFormOf copies the flag into the forms it returns.
  // Without a connected destination session it is false.
  destination_rounds_fraction_ = session && session->RoundsFractionalSeconds();
  bool matched_in_destination = false;
  for (int i = 0; i < Fields().Count(); ++i) {
    const TCompareField& field = *Fields().GetItem(i);
    if (!field.IsKey()) continue;
    const TKeyOrderPlan plan = KeyOrderPlan(field);
    if (plan.Order == TKeyOrder::SortKey && !plan.Alike) matched_in_destination = true;
    if (DestinationFormOf(field).Kind != TDestinationKind::None || KeyHeldOtherwise(field))
      matched_in_destination = true;
  }
  if (matched_in_destination) check_key_clash_ = DestinationKeyInUniqueIndex();
}

// Raises no exception: a clash is reported through KeyClash, which RefuseMatchedKeys fills with
// the message for the two origin rows found.
void TMyCompareTable::CheckMatchedKeys() {
  if (!check_key_clash_) return;
  const bool origin = OriginIsSource();
  std::int64_t first = 0;
  std::int64_t second = 0;
  TKeySpool* keys = Rows(origin).Keys.get();
  if (!keys || !FindMatchingKeys(origin, first, second)) return;
  RefuseMatchedKeys(first, second);
}

// Words the message for two origin rows that are one key in the destination. The cause decides
// which: case ignored by option, the destination's column type, or its collation. The collation is
// named only if no key column is converted to the destination's type.
void TMyCompareTable::RefuseMatchedKeys(std::int64_t first, std::int64_t second) {
  const bool origin = OriginIsSource();
  TKeySpool* keys = Rows(origin).Keys.get();
  if (!keys) return;
  std::vector<int> key_columns;
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    if (columns_[c].IsKey) key_columns.push_back(static_cast<int>(c));
  }
  // A key by its literal; a key of several columns as a list in brackets.
  const auto key_text = [&](std::int64_t rec_no) {
    // A key that was not spooled is shown by its row, counted from 1 for the reader of the
    // message: rec_no 4 becomes "(row 5)".
    if (!keys->Contains(rec_no)) return "(row " + std::to_string(rec_no + 1) + ")";
    return OriginKeyText(keys->Read(rec_no), key_columns);
  };
  std::string collations;
  bool converted = false;  // a key column is matched as the destination's type holds it
  for (const int column : key_columns) {
    const TCompareField& field = *columns_[static_cast<std::size_t>(column)].Field;
    if (columns_[static_cast<std::size_t>(column)].Form.Kind != TDestinationKind::None) {
      converted = true;
      continue;
    }
    const TKeyOrderPlan plan = KeyOrderPlan(field);
    if (plan.Order != TKeyOrder::SortKey || plan.Alike || plan.Collation.empty()) continue;
    const std::string name = WithoutControls(plan.Collation);
    if (collations.find(name) == std::string::npos)
      collations += (collations.empty() ? "" : ", ") + name;
  }
  const std::string first_key = key_text(first);
  const std::string second_key = key_text(second);
  if (converted || collations.empty()) {
    // Both keys must be in the spool, since the test whether case alone makes them one works on
    // their values.
    if (DataCompare().IgnoreCase && keys->Contains(first) && keys->Contains(second) &&
        KeysOneIgnoringCaseOnly(keys->Read(first), keys->Read(second), key_columns)) {
      const std::string table = MessageTableName(BareName(true));
      KeyClash = origin ? FormatLangString("sSourceKeysOneIgnoringCase",
                                           "table `%s`: keys %s and %s of the source are one key "
                                           "only because case is ignored (IgnoreCase)",
                                           {table, first_key, second_key})
                        : FormatLangString("sTargetKeysOneIgnoringCase",
                                           "table `%s`: keys %s and %s of the target are one key "
                                           "only because case is ignored (IgnoreCase)",
                                           {table, first_key, second_key});
      return;
    }
    RefuseOriginTwins(first_key, second_key);
    return;
  }
  const std::string table = MessageTableName(BareName(true));
  KeyClash = origin ? FormatLangString("sSourceKeysOneTargetKey",
                                       "table `%s`: keys %s and %s of the source are one key in "
                                       "the target's collation %s",
                                       {table, first_key, second_key, collations})
                    : FormatLangString("sTargetKeysOneSourceKey",
                                       "table `%s`: keys %s and %s of the target are one key in "
                                       "the source's collation %s",
                                       {table, first_key, second_key, collations});
}

// True if the keys are equal in each column once case is folded and differ in at least one column
// without folding. ('A', 1) and ('a', 1) qualify; ('A', 1) and ('a', 2) do not, nor do two
// identical keys. Keys that cannot be decoded give false, which leaves the general message.
bool TMyCompareTable::KeysOneIgnoringCaseOnly(std::string_view first, std::string_view second,
                                              const std::vector<int>& key_columns) const {
  std::vector<TRawValue> a;
  std::vector<TRawValue> b;
  if (!DecodeValues(first, a) || !DecodeValues(second, b) || a.size() != key_columns.size() ||
      b.size() != key_columns.size())
    return false;
  const bool origin = OriginIsSource();
  bool case_apart = false;
  for (std::size_t k = 0; k < key_columns.size(); ++k) {
    std::string x;
    std::string y;
    const auto comparable = [&](TRawValue value, std::string& buffer, bool fold_case) {
      return ComparableValue(value, key_columns[k], origin, buffer, fold_case);
    };
    const TRawValue folded_a = comparable(a[k], x, true);
    const TRawValue folded_b = comparable(b[k], y, true);
    if (folded_a.IsNull() != folded_b.IsNull() || folded_a.View() != folded_b.View()) return false;
    // The buffers x and y are used again here, so the folded values must have been compared by
    // now: they may point into them.
    const TRawValue exact_a = comparable(a[k], x, false);
    const TRawValue exact_b = comparable(b[k], y, false);
    if (exact_a.IsNull() != exact_b.IsNull() || exact_a.View() != exact_b.View()) case_apart = true;
  }
  return case_apart;
}

// Writes a spooled key for a message: a single value as it is, several in brackets, such as (7,
// 'ab'). A key that does not decode to one value per key column becomes "(?)".
std::string TMyCompareTable::OriginKeyText(std::string_view encoded,
                                           const std::vector<int>& key_columns) const {
  std::vector<TRawValue> values;
  if (!DecodeValues(encoded, values) || values.size() != key_columns.size()) return "(?)";
  const bool origin = OriginIsSource();
  std::string text;
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (k > 0) text += ", ";
    const TCompareField& field = *columns_[static_cast<std::size_t>(key_columns[k])].Field;
    // A floating-point key is shown as the plain number that was read, not in the form
    // ValueLiteral would give it for a statement.
    if (IsOneOf(SideType(field, origin), {myftFloat, myftDouble}) && !values[k].IsNull() &&
        IsNumberLiteral(values[k].View())) {
      text += MessageValueText(values[k].View());
      continue;
    }
    text += MessageValueText(ValueLiteral(origin, key_columns[k], values[k]));
  }
  return values.size() == 1 ? text : "(" + text + ")";
}

void TMyCompareTable::RefuseOriginTwins(const std::string& first_key,
                                        const std::string& second_key) {
  // The destination's types of the key columns it holds otherwise than the origin.
  std::string types;
  const bool origin = OriginIsSource();
  for (const TColumnInfo& info : columns_) {
    // Only columns that can have made the two keys one are named: those compared in a destination
    // form or held otherwise by its type.
    if (!info.IsKey || (info.Form.Kind == TDestinationKind::None && !info.KeyHeldOtherwise))
      continue;
    const TMyField* held = SideField(*info.Field, !origin);
    const std::string type = held ? WithoutControls(held->TypeText()) : std::string();
    if (!type.empty() && types.find(type) == std::string::npos)
      types += (types.empty() ? "" : ", ") + type;
  }
  const std::string table = MessageTableName(BareName(true));
  KeyClash = origin ? FormatLangString("sSourceKeysOneTargetType",
                                       "table `%s`: keys %s and %s of the source are one key in "
                                       "the target's column type %s",
                                       {table, first_key, second_key, types})
                    : FormatLangString("sTargetKeysOneSourceType",
                                       "table `%s`: keys %s and %s of the target are one key in "
                                       "the source's column type %s",
                                       {table, first_key, second_key, types});
}

// Loads the table descriptions that OpenReader will need. Only tunnelled sides are taken, because
// only for them does OpenReader go on to ask about the key's uniqueness.
void TMyCompareTable::PrepareTunnelledReads() {
  TMyDataCompare& engine = MyDataCompare();
  for (const bool is_source : {true, false}) {
    TMyDatabase* database = is_source ? engine.SourceDB : engine.TargetDB;
    if (!database || !TMyRowReader::Tunnelled(*database)) continue;
    TMyTable* table = is_source ? SourceObject() : TargetObject();
    if (table && !table->IsRefreshed()) table->Refresh();
  }
}

std::string TMyCompareTable::KeyColumnName(int column, bool is_source) const {
  return QuoteMySqlName(columns_[static_cast<std::size_t>(column)].Field->BareName(is_source));
}

// Reads the given rows by their spooled keys. Asked and Fetched are kept apart so that UseRow can
// tell a row that was looked for and is gone from one never asked for. With an empty list or no
// spool nothing counts as asked, and UseRow falls back on SeekRow.
void TMyCompareTable::FetchRows(bool is_source, const std::vector<std::int64_t>& rec_nos) {
  TSideRows& rows = Rows(is_source);
  rows.Fetched.clear();
  rows.Asked.clear();
  rows.PinnedRecNo = -1;
  if (rec_nos.empty() || !rows.Keys) return;
  EndStreamedRead(is_source);  // the fetch runs on the side's re-read connection
  for (const std::int64_t rec_no : rec_nos) rows.Asked.insert(rec_no);
  FetchByKeys(is_source, rec_nos);
}

void TMyCompareTable::EndStreamedRead(bool is_source) {
  TMyRowReader& streamed = is_source ? source_reader_ : target_reader_;
  // A streamed read still open with rows to come (an export's) is not read to its end for
  // nothing: it is given up with its connection, and the next read gets a new one.
  if (streamed.Active() && !streamed.AtEnd()) {
    streamed.Abandon();
    FreeRereadDatabase(is_source);
  } else {
    streamed.Close();
  }
}

// Selects rows by their keys and files them under their row numbers. Numbers without a spooled or
// decodable key are passed over and stay out of Fetched.
void TMyCompareTable::FetchByKeys(bool is_source, const std::vector<std::int64_t>& rec_nos) {
  TSideRows& rows = Rows(is_source);
  if (rec_nos.empty() || !rows.Keys) return;
  std::vector<int> key_columns;
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    if (columns_[c].IsKey) key_columns.push_back(static_cast<int>(c));
  }
  const std::string select = "SELECT " + SelectList(is_source, TColumnsUse::Rows) + " FROM " +
                             QuoteMySqlName(BareName(is_source)) + " WHERE ";
  // Keeps a single statement from growing without bound: 2500 rows take three statements, of 1000,
  // 1000 and 500 keys.
  constexpr std::size_t kRowsPerStatement = 1000;
  std::vector<TRawValue> values;
  TValueHasher raw;
  TMyRowReader reader;
  for (std::size_t first = 0; first < rec_nos.size(); first += kRowsPerStatement) {
    const std::size_t end = std::min(rec_nos.size(), first + kRowsPerStatement);
    std::unordered_map<std::string, std::vector<std::int64_t>> wanted;
    // One key column (the usual primary key): "`k` IN (...)", which the server reads far
    // faster than a list of OR terms; several: "(`a`=... AND `b`=...) OR ...".
    const bool single = key_columns.size() == 1;
    std::string in_list;
    bool null_key = false;
    std::string condition;
    for (std::size_t k = first; k < end; ++k) {
      const std::int64_t rec_no = rec_nos[k];
      if (!rows.Keys->Contains(rec_no)) continue;
      std::string key = rows.Keys->Read(rec_no);
      if (!DecodeValues(key, values) || values.size() != key_columns.size()) continue;
      wanted[std::move(key)].push_back(rec_no);
      if (single) {
        // IN never matches NULL, so a NULL key is remembered and gets a term of its own.
        if (values[0].IsNull()) {
          null_key = true;
        } else {
          if (!in_list.empty()) in_list += ", ";
          in_list += ValueLiteral(is_source, key_columns[0], values[0]);
        }
        continue;
      }
      std::string row_condition;
      for (std::size_t v = 0; v < values.size(); ++v) {
        const int column = key_columns[v];
        const std::string name = KeyColumnName(column, is_source);
        if (!row_condition.empty()) row_condition += " AND ";
        row_condition += values[v].IsNull()
                             ? name + " IS NULL"
                             : name + "=" + ValueLiteral(is_source, column, values[v]);
      }
      if (!condition.empty()) condition += " OR ";
      condition += "(" + row_condition + ")";
    }
    if (single) {
      const std::string name = KeyColumnName(key_columns[0], is_source);
      if (!in_list.empty()) condition = name + " IN (" + in_list + ")";
      // Keys 3, 7 and NULL give `id` IN (3, 7) OR `id` IS NULL; a NULL key alone gives only the
      // second part.
      if (null_key) condition += (condition.empty() ? "" : " OR ") + name + " IS NULL";
    }
    // No usable key in this portion: the statement would end in a bare WHERE.
    if (condition.empty()) continue;
    reader.Open(RereadDatabase(is_source), Utf8ToUtf16(select + condition));
    for (; !reader.AtEnd(); reader.Next()) {
      raw.Clear();
      for (const int column : key_columns) raw.Add(reader.Value(column));
      // The server may return more than was meant, such as 'A' for 'a' under a collation that
      // ignores case. Only rows whose key has the very bytes of a spooled one are taken.
      const auto found = wanted.find(std::string(raw.Encoded()));
      if (found == wanted.end()) continue;
      const TFetchedRow row = CopyRow(reader);
      for (const std::int64_t rec_no : found->second) rows.Fetched[rec_no] = row;
    }
    reader.Close();
  }
}

// Copies a row out of the reader, which will move on. Sizes tell NULL (-1) from an empty value
// (0), and the bytes follow one another without separators: 'ab', NULL and '' give sizes 2, -1, 0
// and the bytes ab. UseRow cuts them apart again by these sizes.
TMyCompareTable::TFetchedRow TMyCompareTable::CopyRow(const TMyRowReader& reader) {
  TFetchedRow row;
  for (int c = 0; c < reader.ColumnCount(); ++c) {
    const TRawValue value = reader.Value(c);
    row.Sizes.push_back(value.IsNull() ? -1 : static_cast<std::int64_t>(value.Size));
    row.Bytes.append(value.View());
  }
  return row;
}

void TMyCompareTable::ReadRowsAt(bool is_source, std::vector<std::int64_t> rec_nos) {
  std::vector<std::int64_t> none;
  if (is_source) {
    ReadRowsAt(std::move(rec_nos), std::move(none));
  } else {
    ReadRowsAt(std::move(none), std::move(rec_nos));
  }
}

// Reads rows of both sides, at the same time if both are wanted. Whatever the threads share, such
// as columns_, the repository and the uniqueness answers, is settled first on the calling thread;
// after that each thread works on its own side's state and connection.
void TMyCompareTable::ReadRowsAt(std::vector<std::int64_t> source_rec_nos,
                                 std::vector<std::int64_t> target_rec_nos) {
  for (std::vector<std::int64_t>* rec_nos : {&source_rec_nos, &target_rec_nos}) {
    // {7, -1, 3, 7} becomes {3, 7}. ReadSideRows forms its runs from neighbours in the list, so it
    // needs ascending numbers without repeats.
    std::erase_if(*rec_nos, [](std::int64_t rec_no) { return rec_no < 0; });
    std::sort(rec_nos->begin(), rec_nos->end());
    rec_nos->erase(std::unique(rec_nos->begin(), rec_nos->end()), rec_nos->end());
  }
  if (source_rec_nos.empty() && target_rec_nos.empty()) return;
  if (columns_use_ != TColumnsUse::Rows || !columns_taken_) {
    // Other columns than the open readers read: both end.
    EndStreamedRead(true);
    EndStreamedRead(false);
    PrepareColumns(TColumnsUse::Rows);
  }
  // What the reads need of the connections and the catalogue, before the two sides are read at
  // the same time, each on its own connection.
  for (const bool is_source : {true, false}) {
    if ((is_source ? source_rec_nos : target_rec_nos).empty()) continue;
    // The statements run on the connection of the side's streamed reader: that read ends.
    EndStreamedRead(is_source);
    Rows(is_source).Charset = ConnectionCharset(RereadDatabase(is_source));
    // Called only so that the answer is stored before the threads start.
    KeyIsUnique(is_source);
  }
  if (source_rec_nos.empty() || target_rec_nos.empty()) {
    const bool is_source = !source_rec_nos.empty();
    // One side alone needs no thread. The rows fetched earlier for the other side stay usable.
    ReadSideRows(is_source, is_source ? source_rec_nos : target_rec_nos);
    return;
  }
  std::exception_ptr target_error;
  std::thread target_thread([&] {
    try {
      ReadSideRows(false, target_rec_nos);
    } catch (...) {
      // An exception that left the thread's function would end the program, so it is carried over
      // and thrown again after the join.
      target_error = std::current_exception();
    }
  });
  std::exception_ptr source_error;
  try {
    ReadSideRows(true, source_rec_nos);
  } catch (...) {
    // Caught so that the join below is reached; destroying a thread that was not joined would end
    // the program. If both sides fail, the source's error is the one reported.
    source_error = std::current_exception();
  }
  target_thread.join();
  if (source_error) std::rethrow_exception(source_error);
  if (target_error) std::rethrow_exception(target_error);
}

// Splits the ascending row numbers into runs and reads each in the cheaper way: by key where the
// keys are at hand, else as a range that starts at an anchor.
void TMyCompareTable::ReadSideRows(bool is_source, const std::vector<std::int64_t>& rec_nos) {
  TSideRows& rows = Rows(is_source);
  rows.Fetched.clear();
  rows.Asked.clear();
  rows.PinnedRecNo = -1;
  TMyDatabase& database = RereadDatabase(is_source);
  // A session with transactions keeps one open between statements, and with it the metadata
  // locks of the tables it read: it ends once the rows are read, however the reads end.
  struct TEndTransaction {
    TMyDatabase& Database;
    // Runs also while an exception is on its way up, when a second one leaving the destructor
    // would end the program; hence the catch.
    ~TEndTransaction() {
      try {
        if (Database.GetConnected()) Database.Transaction().Commit();
      } catch (const std::exception&) {
        // A lost connection holds nothing; the read's own error is the one to report.
      }
    }
  } end_transaction{database};
  for (const std::int64_t rec_no : rec_nos) rows.Asked.insert(rec_no);
  // Rows no more than an anchor's distance apart are read in one run, unless the key is unique
  // and the comparison kept the key of every row of the run: those are fetched by their keys.
  const bool by_kept_key =
      rows.Keys && KeyComparesWithLiterals(is_source) && KeyIsUnique(is_source);
  std::vector<std::int64_t> kept;
  for (std::size_t first = 0; first < rec_nos.size();) {
    std::size_t last = first;
    // One row without a spooled key sends the whole run to ReadRun.
    bool all_kept = by_kept_key && rows.Keys->Contains(rec_nos[first]);
    // Gaps are measured between neighbours, so a run may be longer than kAnchorRows. If that were
    // 100, rows 5, 60 and 400 would give two runs, 5 to 60 and 400 alone.
    while (last + 1 < rec_nos.size() && rec_nos[last + 1] - rec_nos[last] <= kAnchorRows) {
      ++last;
      all_kept = all_kept && rows.Keys->Contains(rec_nos[last]);
    }
    if (all_kept) {
      kept.insert(kept.end(), rec_nos.begin() + static_cast<std::ptrdiff_t>(first),
                  rec_nos.begin() + static_cast<std::ptrdiff_t>(last) + 1);
    } else {
      ReadRun(is_source, rec_nos[first], rec_nos[last]);
    }
    first = last + 1;
  }
  FetchByKeys(is_source, kept);
}

// Reads a stretch of rows in key order, starting as near to it as possible. If an anchor does not
// lead back to its row, the one before it is tried, and in the end the table is read from row 0,
// which needs no anchor.
void TMyCompareTable::ReadRun(bool is_source, std::int64_t first, std::int64_t last) {
  const TSideRows& rows = Rows(is_source);
  if (!rows.Anchors.empty() && KeyComparesWithLiterals(is_source)) {
    const std::size_t keys = static_cast<std::size_t>(std::count_if(
        columns_.begin(), columns_.end(), [](const TColumnInfo& info) { return info.IsKey; }));
    const bool unique = KeyIsUnique(is_source);
    std::vector<TRawValue> values;
    TValueHasher own;
    // The anchors at or before the first row, the nearest first.
    auto after = std::upper_bound(
        rows.Anchors.begin(), rows.Anchors.end(), first,
        [](std::int64_t row, const TSideRows::TAnchor& anchor) { return row < anchor.Row; });
    while (after != rows.Anchors.begin()) {
      const auto anchor = std::prev(after);
      // With anchors at offsets 0, 24 and 50, the second one's keys are bytes 24 to 49; the last
      // one's run to the end of AnchorKeys.
      const std::size_t end = after == rows.Anchors.end() ? rows.AnchorKeys.size() : after->Offset;
      after = anchor;
      const std::string_view encoded =
          std::string_view(rows.AnchorKeys).substr(anchor->Offset, end - anchor->Offset);
      // The bytes must decode to two whole keys, first the previous row's and then the anchor's
      // own; an anchor that does not is passed over.
      if (!DecodeValues(encoded, values) || values.size() != 2 * keys) continue;
      const std::vector<TRawValue> before(values.begin(),
                                          values.begin() + static_cast<std::ptrdiff_t>(keys));
      own.Clear();
      for (std::size_t k = keys; k < values.size(); ++k) own.Add(values[k]);
      const std::string start_key(own.Encoded());
      // A unique key has no rows that compare equal: the anchor row follows its previous key.
      if (ReadRunFrom(is_source, anchor->Row, &before, unique ? nullptr : &start_key, last)) return;
    }
  }
  // Without a starting key there is no condition, so the LIMIT of last + 1 rows covers everything
  // from the first row on.
  ReadRunFrom(is_source, 0, nullptr, nullptr, last);
}

// Reads rows start to last with one statement and keeps those in Asked. With before_key the read
// begins after that key, and its first row is taken to be number start. start_key checks this:
// rows that compare equal to before_key are skipped by the condition and would shift the
// numbering. On a mismatch it returns false before any row has been stored.
bool TMyCompareTable::ReadRunFrom(bool is_source, std::int64_t start,
                                  const std::vector<TRawValue>* before_key,
                                  const std::string* start_key, std::int64_t last) {
  TSideRows& rows = Rows(is_source);
  std::vector<int> key_columns;
  std::vector<std::string> names;
  std::string order;
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    if (!columns_[c].IsKey) continue;
    key_columns.push_back(static_cast<int>(c));
    names.push_back(KeyColumnName(static_cast<int>(c), is_source));
    order += (order.empty() ? " ORDER BY " : ", ") + names.back();
  }
  std::string where;
  if (before_key && before_key->size() == key_columns.size()) {
    std::vector<std::optional<std::string>> literals;
    for (std::size_t k = 0; k < key_columns.size(); ++k) {
      // A NULL goes on as nullopt, since it cannot be compared by an ordinary literal.
      const TRawValue value = (*before_key)[k];
      literals.push_back(value.IsNull() ? std::nullopt
                                        : std::optional<std::string>(
                                              ValueLiteral(is_source, key_columns[k], value)));
    }
    where = " WHERE " + AfterKeyCondition(names, literals);
  }
  // Both ends count: rows 100 to 130 need LIMIT 31.
  const std::string statement = "SELECT " + SelectList(is_source, TColumnsUse::Rows) + " FROM " +
                                QuoteMySqlName(BareName(is_source)) + where + order + " LIMIT " +
                                std::to_string(last - start + 1);
  TMyRowReader reader;
  reader.Open(RereadDatabase(is_source), Utf8ToUtf16(statement));
  TValueHasher raw;
  for (std::int64_t rec_no = start; !reader.AtEnd(); reader.Next(), ++rec_no) {
    if (rec_no == start && start_key) {
      raw.Clear();
      for (const int column : key_columns) raw.Add(reader.Value(column));
      if (raw.Encoded() != *start_key) {
        reader.Close();
        return false;
      }
    }
    // The run also passes over rows that nobody asked for; they are counted but not copied.
    if (rows.Asked.contains(rec_no)) rows.Fetched[rec_no] = CopyRow(reader);
  }
  reader.Close();
  return true;
}

// Makes a row current for SideValue: a row asked for earlier comes from memory, any other through
// SeekRow. A row that was asked for but not found gives false without another search.
bool TMyCompareTable::UseRow(bool is_source, std::int64_t rec_no) {
  TSideRows& rows = Rows(is_source);
  if (!rows.Asked.contains(rec_no)) return SeekRow(is_source, rec_no);
  rows.PinnedRecNo = -1;
  const auto found = rows.Fetched.find(rec_no);
  if (found == rows.Fetched.end()) return false;
  const TFetchedRow& row = found->second;
  // The pinned values point into the stored row's bytes. Code that clears Fetched must therefore
  // also set PinnedRecNo to -1, as the other methods here do.
  rows.Pinned.clear();
  std::size_t offset = 0;
  for (const std::int64_t size : row.Sizes) {
    if (size < 0) {
      rows.Pinned.push_back(TRawValue::Null());
    } else {
      rows.Pinned.push_back(TRawValue::Of(std::string_view(row.Bytes).substr(offset, size)));
      offset += static_cast<std::size_t>(size);
    }
  }
  // Set last, after the values are complete, because SideValue turns to Pinned as soon as this is
  // not negative.
  rows.PinnedRecNo = rec_no;
  return true;
}

// Ends the connections of the comparison and sets the pointers to null, so a second call does
// nothing. The re-read connections are not touched.
void TMyCompareTable::FreePrivateDatabases() {
  for (TMyDatabase** database : {&private_source_db_, &private_target_db_, &private_question_db_}) {
    if (!*database) continue;
    for (TDataSet* data_set : {SourceDataSet(), TargetDataSet()}) {
      auto* query = static_cast<TZMySqlQuery*>(data_set);
      // Only a dataset still bound to this database is detached; otherwise it would keep pointers
      // to a connection that is about to be deleted.
      if (query && query->Transaction() == &(*database)->Transaction())
        AttachDataSet(query, nullptr);
    }
    (*database)->Disconnect();
    repository_->Databases().Delete((*database)->Index());
    *database = nullptr;
  }
}

bool TMyCompareTable::SideAtEnd(bool is_source) const {
  return (is_source ? source_reader_ : target_reader_).AtEnd();
}

// A pinned row takes precedence over the reader's. A column number beyond the pinned values reads
// as NULL.
TRawValue TMyCompareTable::SideValue(bool is_source, int column) const {
  const TSideRows& rows = Rows(is_source);
  if (rows.PinnedRecNo >= 0) {
    return column >= 0 && static_cast<std::size_t>(column) < rows.Pinned.size()
               ? rows.Pinned[static_cast<std::size_t>(column)]
               : TRawValue::Null();
  }
  return (is_source ? source_reader_ : target_reader_).Value(column);
}

// Gives the pinned row's number, else the reader's, and -1 when neither stands on a row.
std::int64_t TMyCompareTable::CurrentRowNo(bool is_source) const {
  if (Rows(is_source).PinnedRecNo >= 0) return Rows(is_source).PinnedRecNo;
  const TMyRowReader& reader = is_source ? source_reader_ : target_reader_;
  return reader.Active() && !reader.AtEnd() ? reader.RowNo() : -1;
}

// ENUM and SET count as text because their values arrive as words. Callers that mean free text
// have to exclude them, as DestinationFormOf does.
bool TMyCompareTable::IsTextColumn(const TCompareField& field, bool is_source) const {
  switch (SideType(field, is_source)) {
    case myftChar:
    case myftVarChar:
    case myftTinyText:
    case myftText:
    case myftMediumText:
    case myftLongText:
    case myftEnum:
    case myftSet:
      return true;
    default:
      return false;
  }
}

bool TMyCompareTable::IsTemporalColumn(const TCompareField& field, bool is_source) const {
  return IsOneOf(SideType(field, is_source), {myftDate, myftDateTime, myftTimestamp, myftTime});
}

// The server computes generated columns itself and accepts no value for them.
bool TMyCompareTable::IsReadOnlyColumn(const TCompareField& field, bool is_source) const {
  const TMyField* column = SideField(field, is_source);
  return column && column->IsGenerated();
}

// Columns read as stored bytes are converted from their own character set, others from the
// connection's. The result may point into buffer, which must live as long as the result is used.
TRawValue TMyCompareTable::SideTextToUtf8(bool is_source, int column, TRawValue value,
                                          std::string& buffer) const {
  if (column >= 0 && static_cast<std::size_t>(column) < columns_.size() &&
      !columns_[static_cast<std::size_t>(column)].ExactCharset.empty()) {
    if (value.IsNull()) return value;
    buffer =
        ServerCharsetToUtf8(value.View(), columns_[static_cast<std::size_t>(column)].ExactCharset);
    return TRawValue::Of(buffer);
  }
  const TMyRowReader& reader = is_source ? source_reader_ : target_reader_;
  // For rows kept in memory the reader may be closed already; the character set remembered in Rows
  // then stands in for it.
  return TextToUtf8(value, reader.Active() ? reader.Charset() : Rows(is_source).Charset, buffer);
}

TRawValue TMyCompareTable::TextToUtf8(TRawValue value, TMyCharsetType charset,
                                      std::string& buffer) {
  if (value.IsNull() || charset == myctUnknown || charset == myctUtf8 || charset == myctUtf8mb4)
    return value;
  // The way leads through UTF-16: the latin1 byte E9 becomes the two bytes C3 A9. Text that is
  // UTF-8 already, or of an unknown set, returns above without a copy.
  buffer = Utf16ToUtf8(CharsetFromServer(value.View(), charset));
  return TRawValue::Of(buffer);
}

// Lets go of open reads, fetched rows and re-read connections. The spooled keys and the anchors
// stay, so rows can still be read again, over new connections.
void TMyCompareTable::CloseDataSets() {
  source_reader_.Close();
  target_reader_.Close();
  source_reader_.TieTo(nullptr);
  target_reader_.TieTo(nullptr);
  for (const bool is_source : {true, false}) {
    TSideRows& rows = Rows(is_source);
    rows.Fetched.clear();
    rows.Asked.clear();
    rows.PinnedRecNo = -1;
  }
  TCompareTable::CloseDataSets();
  for (const bool is_source : {true, false}) FreeRereadDatabase(is_source);
}

// Clears the member itself through the reference, so that the next RereadDatabase connects anew. A
// reader using the connection must be closed or abandoned first.
void TMyCompareTable::FreeRereadDatabase(bool is_source) {
  TMyDatabase*& database = is_source ? reread_source_db_ : reread_target_db_;
  if (!database) return;
  database->Disconnect();
  repository_->Databases().Delete(database->Index());
  database = nullptr;
}

}  // namespace dv
