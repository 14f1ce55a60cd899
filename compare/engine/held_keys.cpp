// The destination server's word on keys of another type: the rows of a pair whose key columns
// differ in type, size or collation are paired, or refused, by what the destination's server
// makes of the origin's keys, never by the comparison's own model of its conversions alone.
// Where the destination is reached directly, the server decides from the start
// (CompareHeldKeys, at the end of this file: every origin key into a temporary table, read back
// in the destination's key order and merged with its rows). Otherwise the hash method matches
// the rows by that model, and the server is asked about the rows left unpaired
// (ConfirmUnpairedKeys):
//
// The origin's unpaired keys go to the server in batches, each a question of its own that needs
// nothing of another (through the HTTP tunnel one request's connection holds it): a temporary
// table whose key columns copy the destination's, an INSERT of the batch's keys (no larger than
// the server's max_allowed_packet), the server's warnings on it, and a read of the batch's rows
// joined to the destination's table. What the comparison keeps per row meanwhile is small and
// fixed: the unpaired destination rows by the hash of their exact keys, the pairs found, and,
// where the destination's key is unique, a hash of each origin key as the destination holds it
// (its value, or the sort key of its collation), by which keys of different batches that the
// server holds as one are found.
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "baseapp/lang_strings.h"
#include "compare/core/compare_core.h"
#include "compare/core/key_spool.h"
#include "compare/core/row_hash_spill.h"
#include "compare/core/row_hashing.h"
#include "compare/engine/data_compare.h"
#include "compare/engine/mysql_table_pair.h"
#include "compare/engine/row_reader.h"
#include "compare/engine/sync_literals.h"
#include "dataaccess/client/mysql_client_api.h"
#include "dataaccess/sql/mysql_literals.h"
#include "platform/exceptions.h"
#include "platform/text_conv.h"
#include "platform/update_guard.h"

namespace dv {

namespace {

// The statement text of one INSERT of origin keys at most: directly, and through the HTTP tunnel
// (where each request carries it again), whatever larger packets the server takes.
constexpr std::size_t kHeldKeysDirectBytes = 1024 * 1024;
constexpr std::size_t kHeldKeysTunnelBytes = 256 * 1024;
// Room in a packet for the INSERT's head and the protocol's own bytes.
constexpr std::size_t kHeldKeysPacketRoom = 4096;

// An unpaired destination row by the hash of its exact key (the key hash its result carries);
// Row -1 once paired here.
struct THeldDestinationRow {
  std::uint64_t KeyHash = 0;
  std::int64_t Row = 0;
};

// An origin key as the destination holds it (the hash of its held values) and its row.
struct THeldOriginKey {
  THash128 Held;
  std::int64_t Row = 0;
};

// A name no table of a user's schema has: the temporary table hides none, and none hides it.
std::string HeldTableName() {
  std::random_device device;
  std::uint64_t bits = (static_cast<std::uint64_t>(device()) << 32) ^ device();
  static const char kDigits[] = "0123456789abcdef";
  std::string name = "dv_held_keys_";
  for (int i = 0; i < 16; ++i, bits >>= 4) name += kDigits[bits & 15];
  return name;
}

std::string HeldColumnName(std::size_t k) {
  return "dv_k" + std::to_string(k);
}

// Replaces every occurrence of from in text by to.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// The row number of " at row N" in a server's message (1-based; 0: none), and the message
// without it.
std::int64_t TakeRowNumber(std::string& message) {
  static const std::string kAtRow = " at row ";
  const std::size_t at = message.rfind(kAtRow);
  if (at == std::string::npos) return 0;
  std::size_t end = at + kAtRow.size();
  std::int64_t row = 0;
  while (end < message.size() && message[end] >= '0' && message[end] <= '9' && row < (1LL << 40))
    row = row * 10 + (message[end++] - '0');
  if (end == at + kAtRow.size()) return 0;
  message.erase(at, end - at);
  return row;
}

// A statement's failure in the server's words: without the mark of the HTTP tunnel's
// transport, which passes the server's message on after it.
std::string ServerWords(const Exception& error) {
  std::string message = error.what();
  if (message.rfind("http: ", 0) == 0) message.erase(0, 6);
  return message;
}

// Whether a failure of CREATE TEMPORARY TABLE is the missing privilege (the server's "Access
// denied ... to database", which the tunnel passes on as text alone).
bool LacksTemporaryTables(const Exception& error) {
  const auto* database = dynamic_cast<const EDatabaseError*>(&error);
  if (database && (database->ErrorCode() == 1044 || database->ErrorCode() == 1142)) return true;
  return std::string_view(error.what()).find("Access denied") != std::string_view::npos;
}

// A session that is gone (the server went away, or the connection to it) fails the pair's
// comparison as a lost read of its rows does: the run ends naming this pair, not a pair after it
// that finds the server gone.
void RethrowLostSession(const Exception& e) {
  if (const auto* lost = dynamic_cast<const EDatabaseError*>(&e);
      lost && lost->ErrorCode() > 0 &&
      IsConnectionLostError(static_cast<unsigned int>(lost->ErrorCode())))
    throw;
}

// The largest INSERT of keys a question sends: within the server's packets, and small where
// every request carries it (through the HTTP tunnel). Raises what the server's answer raises.
std::size_t QuestionStatementBytes(TMyDatabase& database, bool tunnelled) {
  std::size_t statement_bytes = tunnelled ? kHeldKeysTunnelBytes : kHeldKeysDirectBytes;
  TMyRowReader packet;
  packet.Open(database, u"SELECT @@max_allowed_packet");
  if (!packet.AtEnd() && !packet.Value(0).IsNull()) {
    const std::string text(packet.Value(0).View());
    std::uint64_t limit = 0;
    for (const char digit : text) {
      if (digit < '0' || digit > '9' || limit > (1ULL << 40)) break;
      limit = limit * 10 + static_cast<std::uint64_t>(digit - '0');
    }
    if (limit > 2 * kHeldKeysPacketRoom)
      statement_bytes = std::min<std::uint64_t>(statement_bytes, limit - kHeldKeysPacketRoom);
    else if (limit > 0)
      statement_bytes = kHeldKeysPacketRoom;
  }
  packet.Close();
  return statement_bytes;
}

// The first warning or error the server noted on the last statement ("Warning 1366: ..."), in
// its words; empty when there is none (notes do not count).
std::string FirstWarning(TMyDatabase& database) {
  TMyRowReader reader;
  reader.Open(database, u"SHOW WARNINGS");
  for (; !reader.AtEnd(); reader.Next()) {
    const std::string_view level = reader.Value(0).View();
    if (level != "Warning" && level != "Error") continue;
    std::string message = std::string(level) + " " + std::string(reader.Value(1).View()) + ": " +
                          std::string(reader.Value(2).View());
    reader.Close();
    return message;
  }
  reader.Close();
  return {};
}

}  // namespace

bool TMyCompareTable::DestinationKeyInUniqueIndex() {
  const bool destination = !OriginIsSource();
  return KeyIsUnique(destination) || KeyCoveredByUniqueIndex(destination, true);
}

std::string TMyCompareTable::HeldFormExpression(const TCompareField& field,
                                                const std::string& column) {
  const bool destination = !OriginIsSource();
  const TMyFieldType type = static_cast<const TMyCompareField&>(field).SideType(destination);
  if (type == myftEnum || type == myftSet) return column + " + 0";  // its member number(s)
  if (IsTextColumn(field, destination)) return "WEIGHT_STRING(" + column + ")";
  switch (type) {
    case myftFloat:
      return column + " + 0e0";
    case myftBit:
      return column + " + 0";
    default:
      return column;
  }
}

void TMyCompareTable::ConfirmUnpairedKeys() {
  const bool origin = OriginIsSource();
  const bool destination = !origin;
  const TcmpType origin_only = origin ? cmptAdditional : cmptMissing;
  const TcmpType destination_only = origin ? cmptMissing : cmptAdditional;
  TCompareResultList& results = Results();
  // Nothing the script would insert: nothing to ask.
  if (results.CountKind(origin_only) == 0) return;
  TKeySpool* origin_keys = Rows(origin).Keys.get();
  TKeySpool* destination_keys = Rows(destination).Keys.get();
  if (!origin_keys || !destination_keys) return;
  std::vector<int> key_columns;
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    if (columns_[c].IsKey) key_columns.push_back(static_cast<int>(c));
  }
  // The unpaired destination rows by the hash of their exact keys.
  std::vector<THeldDestinationRow> destination_rows;
  destination_rows.reserve(static_cast<std::size_t>(results.CountKind(destination_only)));
  for (std::int64_t i = 0; i < results.Count(); ++i) {
    const TCompareResult result = results.GetItem(i);
    if (result.ResultType != destination_only) continue;
    const std::int64_t row = destination ? result.SourceRecNo : result.TargetRecNo;
    if (destination_keys->Contains(row)) destination_rows.push_back({result.KeyHash, row});
  }
  std::sort(destination_rows.begin(), destination_rows.end(),
            [](const THeldDestinationRow& a, const THeldDestinationRow& b) {
              return a.KeyHash != b.KeyHash ? a.KeyHash < b.KeyHash : a.Row < b.Row;
            });

  TMyDatabase* database = origin ? private_target_db_ : private_source_db_;
  if (!database || !database->Connection().Connected()) {
    RefuseUnconfirmedKeys("no connection");
    return;
  }
  const bool tunnelled = TMyRowReader::Tunnelled(*database);
  const std::string table = QuoteMySqlName(BareName(destination));
  const std::string held_name = HeldTableName();
  const std::string held_table = QuoteMySqlName(held_name);
  std::string copied;             // the destination's key columns, named dv_k0 ..
  std::string held;               // dv_k0, ..
  std::string to_rows;            // the join conditions to the destination's table
  std::string read_back;          // the destination's keys as the comparison read them
  std::string held_form;          // each key as the destination holds it, for keys held as one
  std::vector<std::string> pads;  // of each held form: the sort key's space weight to trim
  for (std::size_t k = 0; k < key_columns.size(); ++k) {
    const TCompareField& field = *columns_[static_cast<std::size_t>(key_columns[k])].Field;
    const std::string name = QuoteMySqlName(field.BareName(destination));
    const std::string column = QuoteMySqlName(HeldColumnName(k));
    const std::string separator = k == 0 ? "" : ", ";
    copied += separator + name + " AS " + column;
    held += separator + column;
    to_rows += (k == 0 ? "" : " AND ") + std::string("h.") + column + " <=> d." + name;
    read_back += ", " + ColumnSelectExpression(field, destination, "d.");
    held_form += ", " + HeldFormExpression(field, "h." + column);
    std::string pad;
    const auto& pair = static_cast<const TMyCompareField&>(field);
    const TMyField* held_column = pair.SideObject(destination);
    const TMyFieldType type = pair.SideType(destination);
    if (IsTextColumn(field, destination) && type != myftEnum && type != myftSet && held_column &&
        !held_column->Collation().empty()) {
      const TCollationFacts& facts = CollationFactsOf(destination, held_column->Collation());
      // A CHAR is held without trailing blanks and compared padded in any collation.
      if (facts.Pads || type == myftChar) pad = facts.Space;
    }
    pads.push_back(std::move(pad));
  }
  const std::size_t keys = key_columns.size();
  // The refusal of a key the destination's server does not take as it is: its message names the
  // table's column, not the question's own.
  const auto in_table_words = [&](std::string message) {
    for (std::size_t k = keys; k-- > 0;) {
      const TCompareField& field = *columns_[static_cast<std::size_t>(key_columns[k])].Field;
      const std::string name = field.BareName(destination);
      ReplaceAll(message, "`" + held_name + "`.`" + HeldColumnName(k) + "`",
                 "`" + BareName(destination) + "`.`" + name + "`");
      ReplaceAll(message, "'" + HeldColumnName(k) + "'", "'" + name + "'");
    }
    ReplaceAll(message, held_name, BareName(destination));
    return message;
  };
  std::vector<std::int64_t> batch;  // the origin rows of the batch, in order
  const auto refuse_key = [&](std::string message) {
    const std::int64_t row = TakeRowNumber(message);
    RefuseOriginKey(in_table_words(message),
                    row < 1 || row > static_cast<std::int64_t>(batch.size())
                        ? -1
                        : batch[static_cast<std::size_t>(row - 1)],
                    key_columns);
  };

  std::size_t statement_bytes = 0;
  EndStreamedRead(destination);
  try {
    statement_bytes = QuestionStatementBytes(*database, tunnelled);
  } catch (const EAbort&) {
    throw;
  } catch (const Exception& e) {
    RethrowLostSession(e);
    RefuseUnconfirmedKeys(e.what());
    return;
  }

  const bool check_twins = check_key_clash_;
  std::vector<THeldOriginKey> held_keys;  // where the destination's key is unique
  std::vector<std::pair<std::int64_t, std::int64_t>> pairs;  // (source row, target row)
  // The first origin key found equal to a destination row that is paired already (refused
  // once keys held as one are ruled out): the origin row and that row's exact key.
  std::int64_t held_by_paired = -1;
  std::string paired_key;

  const std::string head = "INSERT INTO " + held_table + " (`dv_row`, " + held + ") VALUES ";
  const std::string create = "CREATE TEMPORARY TABLE " + held_table +
                             " (`dv_row` BIGINT NOT NULL DEFAULT 0 PRIMARY KEY) SELECT " + copied +
                             " FROM " + table + " LIMIT 0";
  const std::string question = "SELECT h.`dv_row`" + (check_twins ? held_form : std::string()) +
                               read_back + " FROM " + held_table + " h LEFT JOIN " + table +
                               " d ON " + to_rows + " ORDER BY h.`dv_row`";
  const int read_at = 1 + (check_twins ? static_cast<int>(keys) : 0);
  std::string insert;
  std::vector<TRawValue> values;
  TValueHasher found_key;
  TValueHasher held_values;
  std::string sort_key;

  // Asks the server about the keys of the batch (the INSERT made of them); false when it refused
  // one, or could not be asked (KeyClash says so).
  const auto ask = [&]() -> bool {
    // The temporary table lives for the batch: through the HTTP tunnel its statements are sent
    // together with each request of the batch (the transaction the connection emulates, rolled
    // back), directly it is dropped at the batch's end.
    struct TEndBatch {
      TMyDatabase& Database;
      const bool Tunnelled;
      const std::string& Table;
      bool Created = false;
      ~TEndBatch() {
        try {
          if (Tunnelled) {
            Database.ExecSQL("ROLLBACK");
            Database.SetInTransaction(false);
          } else if (Created) {
            Database.ExecSQL("DROP TEMPORARY TABLE IF EXISTS " + Table);
          }
        } catch (const Exception&) {
          // The connection goes with the comparison's end anyway.
        }
      }
    } end_batch{*database, tunnelled, held_table};
    if (tunnelled) {
      database->SetInTransaction(true);
      database->ExecSQL("BEGIN");
    }
    if (!CreateQuestionTable(*database, create, in_table_words)) return false;
    end_batch.Created = true;
    if (const std::string refused = AskedKeysRefusal(*database, insert); !refused.empty()) {
      refuse_key(refused);
      return false;
    }
    TMyRowReader reader;
    reader.Open(*database, Utf8ToUtf16(question));
    std::int64_t last = -1;
    bool paired = false;
    for (; !reader.AtEnd(); reader.Next()) {
      const TRawValue number = reader.Value(0);
      const std::int64_t n = number.IsNull() ? -1 : std::stoll(std::string(number.View()));
      if (n < 0 || n >= static_cast<std::int64_t>(batch.size())) continue;
      const std::int64_t origin_row = batch[static_cast<std::size_t>(n)];
      if (n != last) {
        last = n;
        paired = false;
        if (check_twins) {
          // NULL in a unique key is no key: such keys are never one.
          bool null = false;
          held_values.Clear();
          for (std::size_t k = 0; k < keys; ++k) {
            const TRawValue value = reader.Value(static_cast<int>(1 + k));
            null = null || value.IsNull();
            held_values.Add(value.IsNull() || pads[k].empty()
                                ? value
                                : TRawValue::Of(TrimSortKeyPadding(value.View(), pads[k])));
          }
          if (!null) held_keys.push_back({held_values.Hash(), origin_row});
        }
      }
      // An origin row pairs with one destination row: the others of its key stay unpaired.
      if (paired) continue;
      found_key.Clear();
      bool found = false;
      for (std::size_t k = 0; k < keys; ++k) {
        const TRawValue value = reader.Value(read_at + static_cast<int>(k));
        found = found || !value.IsNull();
        found_key.Add(value);
      }
      if (!found) continue;
      const std::uint64_t hash = found_key.Hash().Low;
      auto at = std::lower_bound(
          destination_rows.begin(), destination_rows.end(), hash,
          [](const THeldDestinationRow& row, std::uint64_t value) { return row.KeyHash < value; });
      for (; at != destination_rows.end() && at->KeyHash == hash; ++at) {
        if (at->Row < 0 || destination_keys->Read(at->Row) != found_key.Encoded()) continue;
        pairs.emplace_back(origin ? origin_row : at->Row, origin ? at->Row : origin_row);
        at->Row = -1;
        paired = true;
        break;
      }
      if (!paired && check_twins && held_by_paired < 0) {
        held_by_paired = origin_row;
        paired_key.assign(found_key.Encoded());
      }
    }
    reader.Close();
    return true;
  };

  try {
    for (std::int64_t i = 0; i < results.Count();) {
      // The next batch of origin keys, written as the script's INSERT writes them.
      batch.clear();
      insert.clear();
      for (; i < results.Count(); ++i) {
        const TCompareResult result = results.GetItem(i);
        if (result.ResultType != origin_only) continue;
        const std::int64_t row = origin ? result.SourceRecNo : result.TargetRecNo;
        const std::string encoded =
            origin_keys->Contains(row) ? origin_keys->Read(row) : std::string();
        if (!DecodeValues(encoded, values) || values.size() != keys) {
          RefuseUnconfirmedKeys("a key of the comparison was not kept");
          return;
        }
        std::string literal = "(" + std::to_string(batch.size());
        for (std::size_t k = 0; k < keys; ++k)
          literal += ", " + ValueLiteral(origin, key_columns[k], values[k]);
        literal += ")";
        if (!batch.empty() && insert.size() + literal.size() + 2 > statement_bytes) break;
        insert += batch.empty() ? head + literal : ", " + literal;
        batch.push_back(row);
      }
      if (batch.empty()) break;
      if (!ask()) return;
    }
  } catch (const EAbort&) {
    throw;
  } catch (const Exception& e) {
    RethrowLostSession(e);
    RefuseUnconfirmedKeys(in_table_words(e.what()));
    return;
  }

  const auto origin_key_text = [&](std::int64_t row) {
    return origin_keys->Contains(row) ? OriginKeyText(origin_keys->Read(row), key_columns)
                                      : std::string("(?)");
  };
  // The two in the origin's key order, as every refusal names them.
  const auto refuse_twins = [&](std::int64_t a, std::int64_t b) {
    RefuseOriginTwins(origin_key_text(std::min(a, b)), origin_key_text(std::max(a, b)));
  };
  if (check_twins) {
    // Two unpaired origin keys the server holds as one: the first such of the origin's order.
    std::sort(held_keys.begin(), held_keys.end(),
              [](const THeldOriginKey& a, const THeldOriginKey& b) {
                return a.Held.Low != b.Held.Low     ? a.Held.Low < b.Held.Low
                       : a.Held.High != b.Held.High ? a.Held.High < b.Held.High
                                                    : a.Row < b.Row;
              });
    std::int64_t first = -1;
    std::int64_t second = -1;
    for (std::size_t run = 0; run < held_keys.size();) {
      std::size_t end = run + 1;
      while (end < held_keys.size() && held_keys[end].Held == held_keys[run].Held) ++end;
      if (end - run > 1 && (first < 0 || held_keys[run].Row < first)) {
        first = held_keys[run].Row;
        second = held_keys[end - 1].Row;
      }
      run = end;
    }
    std::vector<THeldOriginKey>().swap(held_keys);
    if (first >= 0) {
      refuse_twins(first, second);
      return;
    }
  }
  if (held_by_paired >= 0) {
    // The server holds the key equal to a destination row that is paired already: with the
    // origin key of that pair, it holds two origin keys as one.
    const THashStream* stream = destination ? SourceHashes() : TargetHashes();
    found_key.Clear();
    std::vector<TRawValue> exact;
    DecodeValues(paired_key, exact);
    for (const TRawValue& value : exact) found_key.Add(value);
    const std::uint64_t hash = found_key.Hash().Low;
    std::int64_t destination_row = -1;
    for (std::int64_t r = 0; stream && r < stream->Size() && destination_row < 0; ++r) {
      if (stream->At(r).ExactKeyHash == hash && destination_keys->Contains(r) &&
          destination_keys->Read(r) == paired_key)
        destination_row = r;
    }
    std::int64_t twin = -1;
    for (const auto& [source_row, target_row] : pairs) {
      if ((origin ? target_row : source_row) == destination_row && destination_row >= 0)
        twin = origin ? source_row : target_row;
    }
    for (std::int64_t i = 0; i < results.Count() && twin < 0 && destination_row >= 0; ++i) {
      const TCompareResult result = results.GetItem(i);
      if (result.ResultType != cmptIdentical && result.ResultType != cmptDifferent) continue;
      if ((destination ? result.SourceRecNo : result.TargetRecNo) != destination_row) continue;
      twin = origin ? result.SourceRecNo : result.TargetRecNo;
    }
    if (twin >= 0) {
      refuse_twins(twin, held_by_paired);
      return;
    }
    // A row the comparison did not read (written since): the pairing is not known.
    const std::string name = MessageTableName(BareName(true));
    const std::string key = origin_key_text(held_by_paired);
    KeyClash = origin ? FormatLangString("sSourceKeyInUnreadRow",
                                         "table `%s`: the target holds the source's key %s in a "
                                         "row the comparison did not read; compare again",
                                         {name, key})
                      : FormatLangString("sTargetKeyInUnreadRow",
                                         "table `%s`: the source holds the target's key %s in a "
                                         "row the comparison did not read; compare again",
                                         {name, key});
    return;
  }
  std::vector<THeldDestinationRow>().swap(destination_rows);
  PairRows(std::move(pairs));
}

bool TMyCompareTable::CreateQuestionTable(
    TMyDatabase& database, const std::string& create,
    const std::function<std::string(std::string)>& in_table_words) {
  try {
    database.ExecSQL(create);
    return true;
  } catch (const EAbort&) {
    throw;
  } catch (const Exception& e) {
    RethrowLostSession(e);
    if (!LacksTemporaryTables(e)) {
      RefuseUnconfirmedKeys(in_table_words(e.what()));
      return false;
    }
    const std::string name = MessageTableName(BareName(true));
    const std::string why = MessageValueText(ServerWords(e));
    KeyClash =
        OriginIsSource()
            ? FormatLangString("sTargetNoTemporaryTables",
                               "table `%s`: the target's server can tell how its column types hold "
                               "the source's keys only in a temporary table, and the target's user "
                               "may not make one (%s): grant it the privilege CREATE TEMPORARY "
                               "TABLES on the target's database, or pair the key with a column of "
                               "the same type",
                               {name, why})
            : FormatLangString("sSourceNoTemporaryTables",
                               "table `%s`: the source's server can tell how its column types hold "
                               "the target's keys only in a temporary table, and the source's user "
                               "may not make one (%s): grant it the privilege CREATE TEMPORARY "
                               "TABLES on the source's database, or pair the key with a column of "
                               "the same type",
                               {name, why});
    return false;
  }
}

std::string TMyCompareTable::AskedKeysRefusal(TMyDatabase& database, const std::string& insert) {
  try {
    database.ExecSQL(insert);
  } catch (const EAbort&) {
    throw;
  } catch (const Exception& e) {
    RethrowLostSession(e);
    return ServerWords(e);
  }
  // A key the server changed on the way in (a strict server refuses it): refused as such.
  return FirstWarning(database);
}

void TMyCompareTable::RefuseOriginKey(const std::string& message, std::int64_t origin_row,
                                      const std::vector<int>& key_columns) {
  TKeySpool* origin_keys = Rows(OriginIsSource()).Keys.get();
  if (origin_row < 0 || !origin_keys) {
    RefuseUnconfirmedKeys(message);
    return;
  }
  const std::string key = origin_keys->Contains(origin_row)
                              ? OriginKeyText(origin_keys->Read(origin_row), key_columns)
                              : std::string("(?)");
  const std::string name = MessageTableName(BareName(true));
  const std::string why = MessageValueText(message);
  KeyClash = OriginIsSource() ? FormatLangString("sTargetRefusesSourceKey",
                                                 "table `%s`: the target's server does not take "
                                                 "the source's key %s as it is: %s",
                                                 {name, key, why})
                              : FormatLangString("sSourceRefusesTargetKey",
                                                 "table `%s`: the source's server does not take "
                                                 "the target's key %s as it is: %s",
                                                 {name, key, why});
}

void TMyCompareTable::RefuseUnconfirmedKeys(const std::string& reason) {
  const std::string name = MessageTableName(BareName(true));
  const std::string why = MessageValueText(reason);
  KeyClash = OriginIsSource()
                 ? FormatLangString("sTargetNotAskedForKeys",
                                    "table `%s`: the target's server could not be asked how its "
                                    "column types hold the source's keys: %s",
                                    {name, why})
                 : FormatLangString("sSourceNotAskedForKeys",
                                    "table `%s`: the source's server could not be asked how its "
                                    "column types hold the target's keys: %s",
                                    {name, why});
}

}  // namespace dv

// ---- The road of the destination's word from the start ------------------------------------

namespace dv {

namespace {

// The origin row number the question's read gives (digits); -1 when it is none.
std::int64_t RowNumberOf(TRawValue value) {
  if (value.IsNull() || value.View().empty()) return -1;
  std::int64_t row = 0;
  for (const char digit : value.View()) {
    if (digit < '0' || digit > '9' || row > (1LL << 50)) return -1;
    row = row * 10 + (digit - '0');
  }
  return row;
}

// The order values of a key as a side's current row gives them, kept past its move.
struct TKeptKey {
  std::vector<std::string> Values;
  std::vector<char> Null;
  TRawValue At(std::size_t k) const {
    return Null[k] ? TRawValue::Null() : TRawValue::Of(Values[k]);
  }
};

// Runs the statements handed to it, one at a time, in a thread of its own, so that the caller
// makes the next one meanwhile: send runs one and answers the server's refusal of it (empty:
// none). Wait, Send and the answers are for the calling thread; a statement handed over when
// the sender goes is not run.
class TBatchSender {
 public:
  TBatchSender(std::function<std::string(const std::string&)> send,
               const std::function<std::thread(std::function<void()>)>& start)
      : send_(std::move(send)) {
    thread_ = start([this] { Run(); });
  }
  ~TBatchSender() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
    }
    work_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  TBatchSender(const TBatchSender&) = delete;
  TBatchSender& operator=(const TBatchSender&) = delete;

  // Waits until the statement handed over last has run; false when the server refused it
  // (Refused, with its batch's First row and number of Rows); raises what running it raised.
  bool Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return !busy_; });
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
    return refused_.empty();
  }
  // Hands over the next statement (after Wait answered true) with the rows it holds.
  void Send(std::string statement, std::int64_t first, std::int64_t rows) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      statement_ = std::move(statement);
      first_ = first;
      rows_ = rows;
      busy_ = true;
    }
    work_.notify_one();
  }
  const std::string& Refused() const { return refused_; }
  std::int64_t First() const { return first_; }
  std::int64_t Rows() const { return rows_; }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      work_.wait(lock, [this] { return busy_ || closing_; });
      if (closing_) return;
      const std::string statement = std::move(statement_);
      lock.unlock();
      std::string refused;
      std::exception_ptr error;
      try {
        refused = send_(statement);
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      refused_ = std::move(refused);
      error_ = error;
      busy_ = false;
      idle_.notify_all();
    }
  }

  std::function<std::string(const std::string&)> send_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable idle_;
  std::string statement_;
  std::int64_t first_ = 0;
  std::int64_t rows_ = 0;
  bool busy_ = false;
  bool closing_ = false;
  std::string refused_;
  std::exception_ptr error_;
  std::thread thread_;
};

}  // namespace

bool TMyCompareTable::DestinationKeyOrder(const TCompareField& field, TCompareColumn& facts,
                                          std::string& before, std::string& after) {
  const bool destination = !OriginIsSource();
  const auto& pair = static_cast<const TMyCompareField&>(field);
  const TMyField* column = pair.SideObject(destination);
  facts = TCompareColumn();
  facts.IsKey = true;
  before.clear();
  after.clear();
  if (!column) return false;
  switch (static_cast<TMyFieldType>(static_cast<int>(pair.SideType(destination)) & 0x7F)) {
    case myftTinyInt:
    case myftSmallInt:
    case myftMediumInt:
    case myftInteger:
    case myftBigInt:
    case myftFloat:  // read as a double
    case myftDouble:
    case myftDecimal:
    case myftBit:  // read as its number
    case myftYear:
      facts.Order = TKeyOrder::Number;
      return true;
    case myftDate:
    case myftDateTime:
    case myftTime:
    case myftEnum:  // ordered by member numbers
    case myftSet:
      facts.Order = TKeyOrder::Number;
      after = " + 0";
      return true;
    case myftTimestamp:  // the stored instant
      facts.Order = TKeyOrder::Number;
      before = "UNIX_TIMESTAMP(";
      after = ")";
      return true;
    case myftBinary:
    case myftVarBinary:
      facts.Order = TKeyOrder::Bytes;
      return true;
    case myftChar:
    case myftVarChar: {
      if (column->Collation().empty()) return false;
      facts.Order = TKeyOrder::SortKey;
      before = "WEIGHT_STRING(";
      after = ")";
      const TCollationFacts& collation = CollationFactsOf(destination, column->Collation());
      // CHAR is ordered padded to its length in any collation.
      if (collation.Pads || pair.SideType(destination) == myftChar) facts.Pad = collation.Space;
      return true;
    }
    default:
      return false;
  }
}

bool TMyCompareTable::HeldKeyRoad() {
  if (KeysOutOfOrder() || DataCompare().IgnoreCase) return false;
  // Keys of two texts that differ in collation or length alone are matched by the server's
  // sort keys in the destination's collation on both sides already: the hash method.
  const auto text = [](const TCompareField& field, bool is_source) {
    const TMyFieldType type = static_cast<const TMyCompareField&>(field).SideType(is_source);
    return type == myftChar || type == myftVarChar;
  };
  if (std::none_of(columns_.begin(), columns_.end(), [&](const TColumnInfo& info) {
        return info.IsKey && info.KeyHeldOtherwise &&
               !(text(*info.Field, true) && text(*info.Field, false));
      }))
    return false;
  TMyDatabase* destination = OriginIsSource() ? private_target_db_ : private_source_db_;
  if (!destination || TMyRowReader::Tunnelled(*destination)) return false;
  TCompareColumn facts;
  std::string before;
  std::string after;
  for (const TColumnInfo& info : columns_) {
    if (info.IsKey && !DestinationKeyOrder(*info.Field, facts, before, after)) return false;
  }
  return true;
}

bool TMyCompareTable::CompareHeldKeys() {
  if (!held_road_) return false;
  TDataCompare& engine = DataCompare();
  const bool origin = OriginIsSource();
  const bool destination = !origin;
  const TcmpType origin_only = origin ? cmptAdditional : cmptMissing;
  const TcmpType destination_only = origin ? cmptMissing : cmptAdditional;
  TMyDatabase* question = private_question_db_;
  TMyDatabase* destination_db = origin ? private_target_db_ : private_source_db_;
  if (engine.OnBeforeCompare) engine.OnBeforeCompare(&engine, this);
  if (!question || !destination_db) {
    RefuseUnconfirmedKeys("no connection");
    return true;
  }
  TCompareResultList& results = Results();

  // The key columns with the destination's order of them.
  struct THeldKey {
    int Column = 0;
    TCompareColumn Facts;
    std::string Before;
    std::string After;
    int OrderIndex = -1;  // among the order expressions read after the values; -1: the value
  };
  std::vector<THeldKey> keys;
  std::vector<int> key_columns;
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    if (!columns_[c].IsKey) continue;
    THeldKey key;
    key.Column = static_cast<int>(c);
    if (!DestinationKeyOrder(*columns_[c].Field, key.Facts, key.Before, key.After))
      throw EKeyOrderMismatch(destination);
    keys.push_back(std::move(key));
    key_columns.push_back(static_cast<int>(c));
  }
  const std::string table = QuoteMySqlName(BareName(destination));
  const std::string held_name = HeldTableName();
  const std::string held_table = QuoteMySqlName(held_name);
  const std::string row_column = QuoteMySqlName(held_name + "_row");
  // The destination's key columns, as the question's table has them; the question's keys read
  // as the destination's row statement reads them, and their order expressions.
  std::string names;
  std::string held_values;
  std::string held_order;
  std::string held_order_by;
  std::string destination_order;  // the order expressions on the destination's table
  std::string destination_order_by;
  int order_expressions = 0;
  for (THeldKey& key : keys) {
    const TCompareField& field = *columns_[static_cast<std::size_t>(key.Column)].Field;
    const std::string name = QuoteMySqlName(field.BareName(destination));
    const std::string separator = names.empty() ? "" : ", ";
    names += separator + name;
    held_values += ", " + ColumnSelectExpression(field, destination, "h.");
    held_order_by += separator + "h." + name;
    destination_order_by += separator + name;
    if (key.Before.empty() && key.After.empty()) continue;
    key.OrderIndex = order_expressions++;
    held_order += ", " + key.Before + "h." + name + key.After;
    destination_order += ", " + key.Before + name + key.After;
  }
  const auto in_table_words = [&](std::string message) {
    ReplaceAll(message, held_name, BareName(destination));
    return message;
  };

  // The origin's rows, once, in their key order: their hashes into the file, their keys kept
  // (every row's: which the script needs is known only after the merge) and written into the
  // question's table.
  std::size_t statement_bytes = 0;
  try {
    statement_bytes = QuestionStatementBytes(*question, false);
  } catch (const EAbort&) {
    throw;
  } catch (const Exception& e) {
    RethrowLostSession(e);
    RefuseUnconfirmedKeys(e.what());
    return true;
  }
  // A table of an engine without transactions takes the keys fastest. The server is strict
  // with it on every row of a statement as it is with the script's statements of one row each
  // (STRICT_TRANS_TABLES forgives the second row on), on this connection of the question's own.
  const std::string create =
      "CREATE TEMPORARY TABLE " + held_table + " (" + row_column + " BIGINT NOT NULL DEFAULT 0)";
  const std::string copied = " SELECT " + names + " FROM " + table + " LIMIT 0";
  bool created = false;
  try {
    question->ExecSQL(
        "SET SESSION sql_mode = IF(FIND_IN_SET('STRICT_TRANS_TABLES', @@sql_mode) AND NOT "
        "FIND_IN_SET('STRICT_ALL_TABLES', @@sql_mode), CONCAT(@@sql_mode, ',STRICT_ALL_TABLES'), "
        "@@sql_mode)");
    question->ExecSQL(create + " ENGINE=MyISAM" + copied);
    created = true;
  } catch (const EAbort&) {
    throw;
  } catch (const Exception& e) {
    // No such engine here: the server's default (and its refusal, if it refuses that too).
    RethrowLostSession(e);
  }
  if (!created && !CreateQuestionTable(*question, create + copied, in_table_words)) return true;
  TRowHashSpill hashes(engine.NewTempFileName("dv_hashes_"));
  const std::string head =
      "INSERT INTO " + held_table + " (" + row_column + ", " + names + ") VALUES ";
  std::string insert;
  std::int64_t batch_first = 0;
  std::int64_t batch_rows = 0;
  // The batches go from a thread of their own while the next rows are read.
  TBatchSender sender(
      [this, question](const std::string& statement) {
        return AskedKeysRefusal(*question, statement);
      },
      [this](std::function<void()> body) { return StartSideThread(std::move(body)); });
  // Waits for the batch sent before and hands over the one made (if any); false when the
  // server did not take a key of the batch before as it is (KeyClash names it).
  const auto hand_over = [&]() -> bool {
    if (!sender.Wait()) {
      std::string refused = sender.Refused();
      const std::int64_t row = TakeRowNumber(refused);
      RefuseOriginKey(in_table_words(refused),
                      row >= 1 && row <= sender.Rows() ? sender.First() + row - 1 : -1,
                      key_columns);
      return false;
    }
    if (batch_rows > 0) sender.Send(std::move(insert), batch_first, batch_rows);
    insert.clear();
    batch_rows = 0;
    return true;
  };
  std::int64_t origin_rows = 0;
  {
    TFlagGuard keeping(keep_every_key_);
    THashRecord record;
    std::string literal;
    while (!SideAtEnd(origin)) {
      ProgressCheck(origin_rows);
      CalcRowHash(origin, record);
      hashes.Append(record);
      literal = "(" + std::to_string(origin_rows);
      for (const THeldKey& key : keys)
        literal += ", " + ValueLiteral(origin, key.Column, SideValue(origin, key.Column));
      literal += ")";
      if (batch_rows > 0 && insert.size() + literal.size() + 2 > statement_bytes && !hand_over())
        return true;
      if (batch_rows == 0) {
        insert = head;
        batch_first = origin_rows;
      } else {
        insert += ", ";
      }
      insert += literal;
      ++batch_rows;
      NextRow(origin, origin_rows);
    }
  }
  // The last batch, and the server's word on it.
  if (!hand_over() || !hand_over()) return true;

  // The origin's keys as the server holds them, in the destination's key order (ties in the
  // origin's), merged with the destination's rows in key order.
  TMyRowReader held;
  struct TEndRead {
    TMyRowReader& Reader;
    ~TEndRead() { Reader.Abandon(); }
  } end_read{held};
  held.Open(*question,
            Utf8ToUtf16("SELECT h." + row_column + held_values + held_order + " FROM " +
                        held_table + " h ORDER BY " + held_order_by + ", h." + row_column));
  TMyRowReader& reader = destination ? source_reader_ : target_reader_;
  const int destination_order_at =
      static_cast<int>(columns_.size() + KeyOrderExpressions(destination).size());
  reader.Open(
      *destination_db,
      Utf8ToUtf16("SELECT " + SelectList(destination, TColumnsUse::Compare) + destination_order +
                  " FROM " + table + " ORDER BY " + destination_order_by));
  const int held_order_at = 1 + static_cast<int>(keys.size());
  const auto held_value = [&](std::size_t k) {
    return keys[k].OrderIndex < 0 ? held.Value(1 + static_cast<int>(k))
                                  : held.Value(held_order_at + keys[k].OrderIndex);
  };
  const auto destination_value = [&](std::size_t k) {
    return keys[k].OrderIndex < 0 ? SideValue(destination, keys[k].Column)
                                  : reader.Value(destination_order_at + keys[k].OrderIndex);
  };
  const auto compare = [&](const auto& a, const auto& b) {
    for (std::size_t k = 0; k < keys.size(); ++k) {
      const int order = TCompareCore::CompareOrderValues(keys[k].Facts, a(k), b(k));
      if (order != 0) return order;
    }
    return 0;
  };
  const auto keep = [&](TKeptKey& kept, const auto& value) {
    kept.Values.resize(keys.size());
    kept.Null.resize(keys.size());
    for (std::size_t k = 0; k < keys.size(); ++k) {
      const TRawValue v = value(k);
      kept.Null[k] = v.IsNull();
      kept.Values[k].assign(v.View());
    }
  };
  const auto kept_value = [](const TKeptKey& kept) {
    return [&kept](std::size_t k) { return kept.At(k); };
  };
  const bool check_twins = check_key_clash_;
  // Where the destination's key is unique: origin keys it holds as one, the first such of the
  // origin's order (its lowest row, and the highest of its key).
  std::int64_t first_twin = -1;
  std::int64_t second_twin = -1;
  std::int64_t run_first = -1;  // the run of origin keys held equal the held read stands in
  std::int64_t run_last = -1;
  const auto end_run = [&] {
    if (run_last > run_first && (first_twin < 0 || run_first < first_twin)) {
      first_twin = run_first;
      second_twin = run_last;
    }
  };
  TKeptKey last_held;
  TKeptKey last_destination;
  std::int64_t t = 0;
  std::int64_t origin_row = held.AtEnd() ? origin_rows : RowNumberOf(held.Value(0));
  run_first = run_last = origin_row;
  const auto next_held = [&] {
    keep(last_held, held_value);
    held.Next();
    if (held.AtEnd()) {
      end_run();
      origin_row = origin_rows;
      return;
    }
    const int order = compare(kept_value(last_held), held_value);
    if (order > 0) throw EKeyOrderMismatch(origin);
    origin_row = RowNumberOf(held.Value(0));
    bool null = false;
    for (std::size_t k = 0; k < keys.size(); ++k) null = null || held_value(k).IsNull();
    if (order == 0 && check_twins && !null) {
      run_last = origin_row;
    } else {
      end_run();
      run_first = run_last = origin_row;
    }
  };
  const auto next_destination = [&] {
    keep(last_destination, destination_value);
    NextRow(destination, t);
    if (!SideAtEnd(destination) && compare(kept_value(last_destination), destination_value) > 0)
      throw EKeyOrderMismatch(destination);
  };
  while (true) {
    ProgressCheck(origin_rows + t);
    const bool held_end = held.AtEnd();
    const bool destination_end = SideAtEnd(destination);
    if (held_end && destination_end) break;
    if (!held_end && (origin_row < 0 || origin_row >= origin_rows))
      throw EDataCompare("The destination's server gave an unknown row of the question");
    const int order = held_end ? 1 : destination_end ? -1 : compare(held_value, destination_value);
    const std::int64_t source_rec_no = origin ? origin_row : t;
    const std::int64_t target_rec_no = origin ? t : origin_row;
    if (order == 0) {
      const THashRecord origin_hashes = hashes.Read(origin_row);
      THashRecord destination_hashes;
      CalcRowHash(destination, destination_hashes);
      if (origin_hashes.DataHash == destination_hashes.DataHash) {
        results.Add(source_rec_no, target_rec_no, cmptIdentical);
      } else {
        results.Add(source_rec_no, target_rec_no, cmptDifferent,
                    origin ? origin_hashes.ExactKeyHash : destination_hashes.ExactKeyHash,
                    origin ? destination_hashes.ExactKeyHash : origin_hashes.ExactKeyHash);
        KeepRowKey(destination, t);
      }
      next_held();
      next_destination();
    } else if (order < 0) {
      results.Add(source_rec_no, target_rec_no, origin_only, hashes.Read(origin_row).ExactKeyHash);
      next_held();
    } else {
      KeepRowKey(destination, t);
      results.Add(source_rec_no, target_rec_no, destination_only, CurrentKeyHash(destination));
      next_destination();
    }
  }
  ProgressCheck(origin_rows + t, true);
  held.Close();
  try {
    question->ExecSQL("DROP TEMPORARY TABLE IF EXISTS " + held_table);
  } catch (const Exception&) {
    // The connection goes with the comparison's end anyway.
  }
  if (first_twin >= 0) RefuseMatchedKeys(first_twin, second_twin);
  return true;
}

}  // namespace dv
