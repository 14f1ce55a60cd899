// The destination server's word on keys of another type: the rows a comparison leaves unpaired
// on both sides of a pair whose key columns differ in type, size or collation are paired, or
// refused, by what the destination's server makes of the origin's keys, never by the
// comparison's own model of its conversions alone.
#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "baseapp/lang_strings.h"
#include "compare/core/key_spool.h"
#include "compare/engine/data_compare.h"
#include "compare/engine/mysql_table_pair.h"
#include "compare/engine/row_reader.h"
#include "compare/engine/sync_literals.h"
#include "dataaccess/client/mysql_client_api.h"
#include "dataaccess/sql/mysql_literals.h"
#include "platform/exceptions.h"
#include "platform/text_conv.h"

namespace dv {

namespace {

// The temporary tables of the question, on the destination's private connection.
constexpr const char* kHeldKeysTable = "`dv_held_keys`";
constexpr const char* kHeldTwinsTable = "`dv_held_twins`";
// The text of one INSERT of origin keys at most (several go when there are more).
constexpr std::size_t kHeldKeysStatementBytes = 256 * 1024;

std::string HeldColumn(std::size_t k) {
  return "`dv_k" + std::to_string(k) + "`";
}

}  // namespace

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
  // The unpaired rows of each side: the origin's in order, the destination's by exact key.
  std::vector<std::int64_t> origin_rows;
  std::unordered_map<std::string, std::vector<std::int64_t>> destination_rows;
  for (std::int64_t i = 0; i < results.Count(); ++i) {
    const TCompareResult result = results.GetItem(i);
    if (result.ResultType == origin_only) {
      origin_rows.push_back(origin ? result.SourceRecNo : result.TargetRecNo);
    } else if (result.ResultType == destination_only) {
      const std::int64_t row = destination ? result.SourceRecNo : result.TargetRecNo;
      if (destination_keys->Contains(row))
        destination_rows[destination_keys->Read(row)].push_back(row);
    }
  }
  // Without rows to pair with, only a destination whose key is unique can refuse keys it holds
  // as one.
  if (destination_rows.empty() && !check_key_clash_) return;

  TMyDatabase* database = origin ? private_target_db_ : private_source_db_;
  if (!database || !database->Connection().Connected()) {
    RefuseUnconfirmedKeys("no connection");
    return;
  }
  const std::string table = QuoteMySqlName(BareName(destination));
  // The origin's keys as the INSERT of the script writes them.
  std::vector<std::string> literals;
  std::vector<std::string> origin_encoded;
  literals.reserve(origin_rows.size());
  origin_encoded.reserve(origin_rows.size());
  for (std::size_t n = 0; n < origin_rows.size(); ++n) {
    std::string encoded =
        origin_keys->Contains(origin_rows[n]) ? origin_keys->Read(origin_rows[n]) : std::string();
    std::vector<TRawValue> values;
    if (!DecodeValues(encoded, values) || values.size() != key_columns.size()) {
      RefuseUnconfirmedKeys("a key of the comparison was not kept");
      return;
    }
    std::string row = "(" + std::to_string(n);
    for (std::size_t k = 0; k < values.size(); ++k)
      row += ", " + ValueLiteral(origin, key_columns[k], values[k]);
    literals.push_back(row + ")");
    origin_encoded.push_back(std::move(encoded));
  }
  std::string copied;     // the destination's key columns, named dv_k0 ..
  std::string held;       // dv_k0, ..
  std::string to_twins;   // the join conditions to the twins' table
  std::string to_rows;    // and to the destination's table
  std::string read_back;  // the destination's keys as the comparison read them
  for (std::size_t k = 0; k < key_columns.size(); ++k) {
    const TCompareField& field = *columns_[static_cast<std::size_t>(key_columns[k])].Field;
    const std::string name = QuoteMySqlName(field.BareName(destination));
    const std::string column = HeldColumn(k);
    const std::string separator = k == 0 ? "" : ", ";
    const std::string both = k == 0 ? "" : " AND ";
    copied += separator + name + " AS " + column;
    held += separator + column;
    to_twins += both + "h." + column + " <=> t." + column;
    to_rows += both + "h." + column + " <=> d." + name;
    read_back += ", " + ColumnSelectExpression(field, destination, "d.");
  }

  // The answer: per origin key (in the order of origin_rows) the first and last origin key the
  // server holds as one with it (NULL: none) and the destination's rows that hold it.
  struct THeldRow {
    std::int64_t Number = -1;
    std::int64_t FirstTwin = -1;
    std::int64_t LastTwin = -1;
    bool Found = false;
    std::string DestinationKey;
  };
  std::vector<THeldRow> answer;
  EndStreamedRead(destination);
  try {
    // One transaction holds the question, rolled back at its end: through the HTTP tunnel its
    // statements are sent again with each request of it, the read's too.
    database->SetInTransaction(true);
    database->ExecSQL("BEGIN");
    struct TEndQuestion {
      TMyDatabase& Database;
      ~TEndQuestion() {
        try {
          Database.ExecSQL("ROLLBACK");
          Database.SetInTransaction(false);
        } catch (const Exception&) {
          // The connection goes with the comparison's end anyway.
        }
      }
    } end_question{*database};
    database->ExecSQL("CREATE TEMPORARY TABLE " + std::string(kHeldKeysTable) +
                      " (`dv_row` BIGINT NOT NULL DEFAULT 0) SELECT " + copied + " FROM " + table +
                      " LIMIT 0");
    std::string insert;
    const std::string head =
        "INSERT INTO " + std::string(kHeldKeysTable) + " (`dv_row`, " + held + ") VALUES ";
    for (const std::string& row : literals) {
      if (!insert.empty() && insert.size() + row.size() > kHeldKeysStatementBytes) {
        database->ExecSQL(insert);
        insert.clear();
      }
      insert += insert.empty() ? head + row : ", " + row;
    }
    if (!insert.empty()) database->ExecSQL(insert);
    database->ExecSQL("CREATE TEMPORARY TABLE " + std::string(kHeldTwinsTable) + " SELECT " +
                      held + ", MIN(`dv_row`) AS `dv_first`, MAX(`dv_row`) AS `dv_last` FROM " +
                      kHeldKeysTable + " GROUP BY " + held + " HAVING COUNT(*) > 1");
    TMyRowReader reader;
    reader.Open(*database,
                Utf8ToUtf16("SELECT h.`dv_row`, t.`dv_first`, t.`dv_last`" + read_back + " FROM " +
                            kHeldKeysTable + " h LEFT JOIN " + kHeldTwinsTable + " t ON " +
                            to_twins + " LEFT JOIN " + table + " d ON " + to_rows +
                            " ORDER BY h.`dv_row`"));
    TValueHasher key;
    const auto number = [&reader](int column) {
      const TRawValue value = reader.Value(column);
      return value.IsNull() ? std::int64_t{-1} : std::stoll(std::string(value.View()));
    };
    while (!reader.AtEnd()) {
      THeldRow row;
      row.Number = number(0);
      row.FirstTwin = number(1);
      row.LastTwin = number(2);
      key.Clear();
      for (std::size_t k = 0; k < key_columns.size(); ++k) {
        const TRawValue value = reader.Value(static_cast<int>(3 + k));
        if (!value.IsNull()) row.Found = true;
        key.Add(value);
      }
      row.DestinationKey.assign(key.Encoded());
      answer.push_back(std::move(row));
      reader.Next();
    }
    reader.Close();
  } catch (const EAbort&) {
    throw;
  } catch (const Exception& e) {
    // A session that is gone (the server went away, or the connection to it) fails the pair's
    // comparison as a lost read of its rows does: the run ends naming this pair, not a pair
    // after it that finds the server gone.
    if (const auto* lost = dynamic_cast<const EDatabaseError*>(&e);
        lost && lost->ErrorCode() > 0 &&
        IsConnectionLostError(static_cast<unsigned int>(lost->ErrorCode())))
      throw;
    RefuseUnconfirmedKeys(e.what());
    return;
  }

  const auto origin_key_text = [&](std::int64_t n) {
    return n >= 0 && static_cast<std::size_t>(n) < origin_encoded.size()
               ? OriginKeyText(origin_encoded[static_cast<std::size_t>(n)], key_columns)
               : std::string("(?)");
  };
  std::vector<std::pair<std::int64_t, std::int64_t>> pairs;  // (source row, target row)
  for (const THeldRow& row : answer) {
    if (row.Number < 0 || static_cast<std::size_t>(row.Number) >= origin_rows.size()) continue;
    // Two unpaired origin keys the server holds as one.
    if (row.FirstTwin >= 0 && check_key_clash_) {
      RefuseOriginTwins(origin_key_text(row.FirstTwin), origin_key_text(row.LastTwin));
      return;
    }
    if (!row.Found) continue;
    const auto found = destination_rows.find(row.DestinationKey);
    if (found != destination_rows.end() && !found->second.empty()) {
      const std::int64_t origin_row = origin_rows[static_cast<std::size_t>(row.Number)];
      const std::int64_t destination_row = found->second.back();
      found->second.pop_back();
      pairs.emplace_back(origin ? origin_row : destination_row,
                         origin ? destination_row : origin_row);
      continue;
    }
    if (!check_key_clash_) continue;
    // The server holds the key equal to a destination row that is paired already: with the
    // origin key of that pair, it holds two origin keys as one.
    std::int64_t paired_destination_row = -1;
    for (std::int64_t r = 0; r < destination_keys->Count() && paired_destination_row < 0; ++r) {
      if (destination_keys->Contains(r) && destination_keys->Read(r) == row.DestinationKey)
        paired_destination_row = r;
    }
    std::int64_t twin = -1;
    for (std::int64_t i = 0; i < results.Count() && paired_destination_row >= 0; ++i) {
      const TCompareResult result = results.GetItem(i);
      if (result.ResultType != cmptIdentical && result.ResultType != cmptDifferent) continue;
      if ((destination ? result.SourceRecNo : result.TargetRecNo) != paired_destination_row)
        continue;
      twin = origin ? result.SourceRecNo : result.TargetRecNo;
      break;
    }
    const std::string key = origin_key_text(row.Number);
    if (twin >= 0 && origin_keys->Contains(twin)) {
      // The two in the origin's key order, as every refusal names them.
      const std::string other = OriginKeyText(origin_keys->Read(twin), key_columns);
      if (twin < origin_rows[static_cast<std::size_t>(row.Number)])
        RefuseOriginTwins(other, key);
      else
        RefuseOriginTwins(key, other);
      return;
    }
    // A row the comparison did not read (written since): the pairing is not known.
    const std::string name = MessageTableName(BareName(true));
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
  PairRows(pairs);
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
