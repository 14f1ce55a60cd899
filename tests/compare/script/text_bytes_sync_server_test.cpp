// Texts are compared and written as the exact bytes of their columns: every character set the
// server lists, with every byte value it stores, as values and as keys, must come through a
// synchronization byte for byte (no conversion on the way may turn an sjis 0x5C into 0x815F or a
// dec8 0xA4 into '?'), directly and through the HTTP tunnel (whose reads go in key batches);
// case folding works in the column's own set; and where a key is not unique, a statement finds
// its row by its bytes, never a twin that only the collation holds equal ('' and ' ', 'a' and
// 'A').
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "compare/engine/data_compare.h"
#include "tests/compare/sync_fixture.h"

namespace dv {
namespace {

using test::SyncDatabases;

constexpr TcmpTypes kTextBytesSyncAll =
    CmpTypeBit(cmptDifferent) | CmpTypeBit(cmptMissing) | CmpTypeBit(cmptAdditional);

std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

// The byte strings tried in a set, in hexadecimal: every single byte; for a multi-byte set also
// two-byte sequences over every lead byte and a few of each set's longer characters.
std::vector<std::string> Candidates(bool multi_byte) {
  std::vector<std::string> candidates;
  for (unsigned b = 0; b < 256; ++b) candidates.push_back(Hex(b, 2));
  if (!multi_byte) return candidates;
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (const unsigned trail : {0x40u, 0x5Cu, 0x7Eu, 0xA1u, 0xFEu})
      candidates.push_back(Hex(lead, 2) + Hex(trail, 2));
  }
  for (const char* more : {"8EA1", "8FA1A1", "8FFEFE", "81308130", "8431A439",  // ujis, gb18030
                           "C3A4", "E282AC", "F09F9880",                        // UTF-8
                           "0041", "005C", "00E4", "20AC", "D83DDE00",          // UTF-16
                           "0001F600", "0000005C"})                             // UTF-32
    candidates.push_back(more);
  return candidates;
}

struct TSet {
  std::string name;
  bool multi_byte = false;
  bool has_bin = false;  // a <set>_bin collation for the key table
};

std::vector<TSet> ServerSets(test::PlainSession& session) {
  std::vector<TSet> sets;
  const std::vector<std::string> rows = session.Column(
      "SELECT CONCAT(c.CHARACTER_SET_NAME, ':', c.MAXLEN, ':', "
      "(SELECT COUNT(*) FROM information_schema.COLLATIONS l "
      "WHERE l.COLLATION_NAME = CONCAT(c.CHARACTER_SET_NAME, '_bin'))) "
      "FROM information_schema.CHARACTER_SETS c WHERE c.CHARACTER_SET_NAME <> 'binary' "
      "ORDER BY 1");
  for (const std::string& row : rows) {
    const std::size_t first = row.find(':');
    const std::size_t second = row.find(':', first + 1);
    sets.push_back({row.substr(0, first), row.substr(first + 1, second - first - 1) != "1",
                    row.substr(second + 1) != "0"});
  }
  return sets;
}

// The text the server makes of bytes in a set: what it cannot take as a character of the set
// becomes '?' (an introducer would refuse the whole statement).
std::string Stored(const std::string& hex, const std::string& set) {
  return "CONVERT(X'" + hex + "' USING " + set + ")";
}

// Makes, on both sides, for each set a value table v_<set> (id INT PRIMARY KEY and the value in
// a VARCHAR, a CHAR and a TEXT column, read by the merge method) and a key table k_<set> (the
// value as the primary key under <set>_bin, read by the hash method and fetched by key). What
// the server does not store as given it stores as it can: those bytes are then what must come
// through. The sides differ so that every row kind is written: rows
// i % 3 == 0 differ, 1 exist only in the source, 2 only in the target.
void MakeTables(SyncDatabases& db, const std::vector<TSet>& sets) {
  db.Session().Exec("SET SESSION sql_mode = ''");
  for (const TSet& set : sets) {
    const std::string cs = " CHARACTER SET " + set.name;
    db.ExecBoth("CREATE TABLE v_" + set.name + " (id INT PRIMARY KEY, v VARCHAR(8)" + cs +
                ", c CHAR(4)" + cs + ", t TEXT" + cs + ")");
    if (set.has_bin) {
      db.ExecBoth("CREATE TABLE k_" + set.name + " (k VARCHAR(8)" + cs + " COLLATE " + set.name +
                  "_bin PRIMARY KEY, i INT, n INT)");
    }
    const std::vector<std::string> candidates = Candidates(set.multi_byte);
    for (const bool is_source : {true, false}) {
      std::string values;
      std::string keys;
      for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (i % 3 == (is_source ? 2u : 1u)) continue;
        // A differing row holds the next candidate on the target.
        const std::string& value =
            candidates[!is_source && i % 3 == 0 ? (i + 1) % candidates.size() : i];
        const std::string literal = Stored(value, set.name);
        values += (values.empty() ? "" : ",") +
                  ("(" + std::to_string(i) + "," + literal + "," + literal + "," + literal + ")");
        keys += (keys.empty() ? "" : ",") +
                ("(" + Stored(candidates[i], set.name) + "," + std::to_string(i) + "," +
                 (!is_source && i % 3 == 0 ? "2" : "1") + ")");
      }
      db.Exec(is_source, "INSERT INTO v_" + set.name + " VALUES " + values);
      if (set.has_bin) db.Exec(is_source, "INSERT IGNORE INTO k_" + set.name + " VALUES " + keys);
    }
  }
}

// Every row of a table as hexadecimal bytes, in order.
std::vector<std::string> HexRows(SyncDatabases& db, bool is_source, const std::string& table) {
  const bool keys = table.rfind("k_", 0) == 0;
  return db.Session().Column(
      std::string(keys ? "SELECT CONCAT_WS('|', HEX(k), i, n)"
                       : "SELECT CONCAT_WS('|', id, HEX(v), HEX(c), HEX(t))") +
      " FROM " + db.Qualified(is_source, table) + (keys ? " ORDER BY HEX(k)" : " ORDER BY id"));
}

struct TransportCase {
  const char* name;
  test::MyTransport transport;
  // The sets tried (empty: every set the server lists).
  std::vector<std::string> only;
};

void PrintTo(const TransportCase& c, std::ostream* out) {
  *out << c.name;
}

class TextBytesSync : public testing::TestWithParam<TransportCase> {};

TEST_P(TextBytesSync, EveryByteOfEverySetComesThroughAsValueAndAsKey) {
  const TransportCase& c = GetParam();
  SyncDatabases db;
  db.SetTransport(c.transport);
  std::vector<TSet> sets;
  for (const TSet& set : ServerSets(db.Session())) {
    if (c.only.empty() || std::find(c.only.begin(), c.only.end(), set.name) != c.only.end())
      sets.push_back(set);
  }
  ASSERT_GE(sets.size(), c.only.empty() ? 30u : c.only.size());
  MakeTables(db, sets);

  TMyDataCompare& engine = db.Prepare();
  db.Compare();
  engine.SyncOptions().STypes = kTextBytesSyncAll;
  engine.SyncOptions().CommitAfter = 500;
  engine.CreateScript();
  const std::vector<std::string> errors = db.ExecuteScript();
  EXPECT_TRUE(errors.empty()) << testing::PrintToString(std::vector<std::string>(
      errors.begin(), errors.begin() + std::min<std::size_t>(errors.size(), 5)));

  for (const TSet& set : sets) {
    for (const std::string& table : {"v_" + set.name, "k_" + set.name}) {
      if (table[0] == 'k' && !set.has_bin) continue;
      SCOPED_TRACE(table);
      EXPECT_EQ(db.Checksum(false, table), db.Checksum(true, table));
      const std::vector<std::string> source = HexRows(db, true, table);
      const std::vector<std::string> target = HexRows(db, false, table);
      EXPECT_GT(source.size(), 100u);
      if (source != target) {
        // The first rows that differ, not thousands of lines.
        std::size_t at = 0;
        while (at < source.size() && at < target.size() && source[at] == target[at]) ++at;
        ADD_FAILURE() << "first difference at row " << at << ": source "
                      << (at < source.size() ? source[at] : "(none)") << ", target "
                      << (at < target.size() ? target[at] : "(none)");
      }
    }
  }
  // A second comparison finds nothing to do.
  for (const auto& [table, counts] : db.Compare()) {
    EXPECT_EQ(counts.different + counts.missing + counts.additional, 0)
        << table << " " << testing::PrintToString(counts);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Transports, TextBytesSync,
    testing::Values(TransportCase{"Direct", test::MyTransport::kDirect, {}},
                    // Key batches with literals of the key bytes.
                    TransportCase{"HttpTunnel",
                                  test::MyTransport::kTunnel,
                                  {"sjis", "cp932", "dec8", "greek", "big5", "ucs2", "latin1"}}),
    [](const testing::TestParamInfo<TransportCase>& info) { return info.param.name; });

// With IgnoreCase, texts are folded in their column's own set: capitals of the set's letters
// match, other bytes never do (sjis 0x5C and 0x815F read alike in Unicode but are two values).
TEST(TextBytesIgnoreCase, FoldsLettersInTheColumnsOwnSet) {
  struct Case {
    const char* set;
    const char* source;  // hexadecimal
    const char* target;
    bool identical;
  };
  const std::vector<Case> cases = {
      {"latin1", "E4", "C4", true},             // ä Ä
      {"latin1", "61", "41", true},             // a A
      {"latin1", "E4", "E5", false},            // ä å
      {"greek", "E1", "C1", true},              // α Α
      {"koi8r", "C1", "E1", true},              // а А
      {"dec8", "A4", "3F", false},              // a byte the set leaves undefined, and '?'
      {"sjis", "5C", "815F", false},            // \ and its wide form
      {"sjis", "61", "41", true},               // a A
      {"sjis", "8161", "8141", false},          // trail bytes are not letters
      {"ucs2", "00E4", "00C4", true},           // ä Ä
      {"utf16le", "E400", "C400", true},        // ä Ä
      {"utf32", "000003B1", "00000391", true},  // α Α
      {"utf8mb4", "C3A4", "C384", true},        // ä Ä
  };
  SyncDatabases db;
  db.ExecBoth("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(8) CHARACTER SET utf8mb4)");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string table = "t" + std::to_string(i);
    db.ExecBoth("CREATE TABLE " + table + " (id INT PRIMARY KEY, v VARCHAR(8) CHARACTER SET " +
                cases[i].set + ")");
    db.Exec(true, "INSERT INTO " + table + " VALUES (1, _" + cases[i].set + " X'" +
                      cases[i].source + "')");
    db.Exec(false, "INSERT INTO " + table + " VALUES (1, _" + cases[i].set + " X'" +
                       cases[i].target + "')");
  }
  db.Prepare().IgnoreCase = true;
  const auto counts = db.Compare();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const test::KindCounts& kinds = counts.at("t" + std::to_string(i));
    EXPECT_EQ(kinds.identical, cases[i].identical ? 1 : 0)
        << cases[i].set << " " << cases[i].source << " / " << cases[i].target;
    EXPECT_EQ(kinds.different, cases[i].identical ? 0 : 1)
        << cases[i].set << " " << cases[i].source << " / " << cases[i].target;
  }
}

// Values read as their column's bytes are shown (results page, export) decoded with the
// column's own character set.
TEST(TextBytesShown, ValuesAreDecodedWithTheColumnsSet) {
  struct Case {
    const char* set;
    const char* hex;
    const char* shown;  // UTF-8
  };
  const std::vector<Case> cases = {
      {"latin1", "E480", "\xc3\xa4\xe2\x82\xac"},  // ä €
      {"greek", "E1", "\xce\xb1"},                 // α
      {"sjis", "5C82A0", "\\\xe3\x81\x82"},        // \ あ
      {"gbk", "C4E3", "\xe4\xbd\xa0"},             // 你
      {"ucs2", "00E4", "\xc3\xa4"},                // ä
      {"utf32", "0001F600", "\xf0\x9f\x98\x80"},   // 😀
      {"utf8mb4", "F09F9880", "\xf0\x9f\x98\x80"},
  };
  SyncDatabases db;
  std::string columns = "id INT PRIMARY KEY";
  std::string values = "1";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    columns += ", c" + std::to_string(i) + " VARCHAR(4) CHARACTER SET " + cases[i].set;
    values += std::string(", _") + cases[i].set + " X'" + cases[i].hex + "'";
  }
  db.ExecBoth("CREATE TABLE t (" + columns + ")");
  db.ExecBoth("INSERT INTO t VALUES (" + values + ")");
  db.Compare();
  TCompareTable* pair = db.Engine().TableList().FindByName("t", true);
  ASSERT_NE(pair, nullptr);
  for (const bool is_source : {true, false}) {
    ASSERT_TRUE(pair->SeekRow(is_source, 0));
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const int column = static_cast<int>(i) + 1;
      std::string buffer;
      const TRawValue shown =
          pair->SideTextToUtf8(is_source, column, pair->SideValue(is_source, column), buffer);
      EXPECT_EQ(std::string(shown.View()), cases[i].shown) << cases[i].set;
    }
  }
}

// A key that is not unique on the destination: UPDATE and DELETE name every compared column,
// and under a case-insensitive collation that pads with blanks a twin row ('' for ' ', 'a' for
// 'A') matches the same equalities. The statements must change exactly the rows they were
// written for, in every character set road (read as exact bytes, and converted where the two
// sides' sets differ).
TEST(TextBytesTwinRows, StatementsOfAKeyThatIsNotUniqueChangeTheirOwnRow) {
  struct Case {
    const char* name;
    const char* source_column;
    const char* target_column;
  };
  const std::vector<Case> cases = {
      {"SameSet", "VARCHAR(5) COLLATE latin1_swedish_ci", "VARCHAR(5) COLLATE latin1_swedish_ci"},
      {"SetsDiffer", "VARCHAR(5) COLLATE utf8mb4_general_ci",
       "VARCHAR(5) COLLATE latin1_swedish_ci"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SyncDatabases db;
    // No index: the rows tied on k are read, and found by UPDATE and DELETE, in the order they
    // were inserted, so that a twin that comes first takes another row's statement.
    db.Exec(true, std::string("CREATE TABLE t (k INT, c0 ") + c.source_column + ", v INT)");
    db.Exec(false, std::string("CREATE TABLE t (k INT, c0 ") + c.target_column + ", v INT)");
    db.Exec(true,
            "INSERT INTO t VALUES (1,'',1),(1,'z',1),(2,'a',1),(2,'b',1),(3,'',1),"
            "(4,'a',1),(4,'A',2),(5,'x',1),(5,'x ',2)");
    db.Exec(false,
            "INSERT INTO t VALUES (1,'',1),(1,' ',1),(2,'a',1),(2,'A',1),(3,'',1),(3,' ',1),"
            "(4,'a',1),(4,'A',1),(5,'x',1),(5,'x ',1)");
    TMyDataCompare& engine = db.Prepare();
    TCompareTable* pair = engine.TableList().FindByName("t", true);
    ASSERT_NE(pair, nullptr);
    for (int i = 0; i < pair->Fields().Count(); ++i) {
      TCompareField* field = pair->Fields().GetItem(i);
      field->SetIsKey(field->BareName(true) == "k");
    }
    db.Compare();
    engine.SyncOptions().STypes = kTextBytesSyncAll;
    engine.SyncOptions().CommitAfter = 100;
    engine.CreateScript();
    const std::string script = db.ScriptText();
    const std::vector<std::string> errors = db.ExecuteScript();
    EXPECT_TRUE(errors.empty()) << testing::PrintToString(errors) << "\nscript:\n" << script;
    const auto rows = [&db](bool is_source) {
      return db.Session().Column(
          "SELECT CONCAT_WS('|', k, HEX(CONVERT(c0 USING utf8mb4)), v) FROM " +
          db.Qualified(is_source, "t") + " ORDER BY k, HEX(CONVERT(c0 USING utf8mb4)), v");
    };
    EXPECT_EQ(rows(false), rows(true)) << "script:\n" << script;
  }
}

}  // namespace
}  // namespace dv
