// The MySQL dataset against the suite's private MariaDB server, directly and through our HTTP
// tunnel script: every column type read into fields exactly as the server holds it (checked
// against the server's own HEX() and CAST() read through the client interface), the table
// catalogue reads, lazy fetching with progress and cancel, BLOB streams and the life cycle.
#include "dataaccess/datasets/mysql_dataset.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dataaccess/client/mysql_client_api.h"
#include "dataaccess/client/statement_monitor.h"
#include "dataaccess/sql/mysql_literals.h"
#include "platform/exceptions.h"
#include "platform/text_conv.h"
#include "tests/dataaccess/all_type_columns.h"
#include "tests/dataaccess/server_session.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/support/test_server.h"

namespace dv {
namespace {

using test::Hex;
using test::SqlMode;
using test::Tables;
using test::Transport;

// A database, transaction and query on the test database.
class Connection {
 public:
  // Settings go into the database first, then both the transaction and the query are attached to
  // it. No transaction is assigned to the query here, yet the catalogue test sees the query's
  // statements through a monitor placed on transact.
  explicit Connection(Transport transport, TMyCharsetType charset = myctUtf8mb4) {
    test::ConfigureTestDatabase(database, transport, charset);
    transact.SetDatabase(&database);
    query.SetDatabase(&database);
  }

  // Members are destroyed in reverse order, so the query goes first and the database last. Keep
  // the database declared first: the other two hold its address.
  TZMySqlDatabase database;
  TZMySqlTransact transact;
  TZMySqlQuery query;
};

// ---- Every column type --------------------------------------------------------------------

enum class Compare {
  kText,    // the field's text (UTF-8, or the bytes) equals the truth's bytes
  kHex,     // HEX of the field's bytes equals the truth
  kNumber,  // the field's integer, as decimal text, equals the truth
  kFloat,   // the server finds the column equal to the field's literal
};

// A column of the all-types table with how its values are checked.
struct ColumnCase : test::TypeColumn {
  Compare compare;
  // Test code replaces "@" with the column's name before sending it, so "HEX(@)" for column bn
  // becomes "HEX(bn)".
  std::string truth;  // the server's expression for the column's value ("@" is the column)
  TFieldType type;    // the field type the dataset gives the column
};

// Joins the checks below to the shared column list by name and keeps the order of that list. The
// join is strict both ways: a column without a check, a check without a column or a name listed
// twice throws, so a new column type cannot go untested unnoticed.
std::vector<ColumnCase> AllTypeCases() {
  struct Check {
    Compare compare;
    std::string truth;
    TFieldType type;
  };
  // BIT columns need the cast to UNSIGNED because as CHAR they would give their raw bytes and not
  // decimal digits.
  const std::string text = "CAST(@ AS CHAR)", hex = "HEX(@)", bits = "CAST(@ AS UNSIGNED)";
  // Each kind of check and the columns it serves.
  const std::vector<std::pair<Check, std::vector<std::string>>> kinds = {
      {{Compare::kNumber, text, ftInteger}, {"ti", "tiu", "si", "siu", "mi", "miu"}},
      {{Compare::kNumber, text, ftLargeint}, {"i", "iu", "bi", "biu"}},
      {{Compare::kText, text, ftBCD}, {"dec65", "dec0"}},
      {{Compare::kFloat, "@", ftFloat}, {"f", "d"}},
      {{Compare::kNumber, bits, ftLargeint}, {"b1", "b16", "b64"}},
      {{Compare::kText, text, ftDate}, {"dt", "dtb"}},
      {{Compare::kText, text, ftDateTime}, {"dtm", "ts"}},
      {{Compare::kText, text, ftTime}, {"tm", "tm0"}},
      {{Compare::kNumber, "@ + 0", ftInteger}, {"y"}},
      {{Compare::kText, text, ftWideString},
       {"cl", "vl", "cu", "vu", "en", "st", "uu", "i4", "i6"}},
      {{Compare::kText, text, ftMemo}, {"tl", "tu", "js"}},
      {{Compare::kHex, hex, ftBytes}, {"bn"}},
      {{Compare::kHex, hex, ftVarBytes}, {"vb"}},
      {{Compare::kHex, hex, ftBlob}, {"bl", "lb", "pt"}},
  };
  std::map<std::string, Check> checks;
  for (const auto& [check, names] : kinds) {
    for (const std::string& name : names) {
      // emplace leaves an existing entry alone and reports false, which is how a name listed under
      // two kinds is caught.
      if (!checks.emplace(name, check).second) throw Exception("two checks for column " + name);
    }
  }
  std::vector<ColumnCase> cases;
  for (test::TypeColumn& column : test::AllTypeColumns()) {
    const auto check = checks.find(column.name);
    if (check == checks.end()) throw Exception("no check for column " + column.name);
    const Check& c = check->second;
    // The move empties column, so the lookup and the error text above have to use its name before
    // this point.
    cases.push_back({std::move(column), c.compare, c.truth, c.type});
  }
  // Each column has found its check by now, so with distinct column names a difference in size can
  // only mean a check left over.
  if (cases.size() != checks.size()) throw Exception("a check names no column");
  return cases;
}

struct AllTypesParam {
  Transport transport;
  bool quick_open;  // true: the result's metadata alone; false: with the table's descriptions
};

// Holds no state of its own; it exists to run the test below once for each pairing of transport
// and opening mode.
class MySqlDatasetAllTypes : public ::testing::TestWithParam<AllTypesParam> {};

INSTANTIATE_TEST_SUITE_P(Ways, MySqlDatasetAllTypes,
                         ::testing::Values(AllTypesParam{Transport::kDirect, false},
                                           AllTypesParam{Transport::kDirect, true},
                                           AllTypesParam{Transport::kTunnel, false},
                                           AllTypesParam{Transport::kTunnel, true}),
                         [](const ::testing::TestParamInfo<AllTypesParam>& info) {
                           // Builds suffixes such as "DirectDescribed" or "TunnelMetadata".
                           // GoogleTest wants these unique and made of letters, digits and
                           // underscores.
                           return std::string(info.param.transport == Transport::kDirect
                                                  ? "Direct"
                                                  : "Tunnel") +
                                  (info.param.quick_open ? "Metadata" : "Described");
                         });

// Reads the same rows twice, once through the plain client session and once through the dataset,
// and compares them value by value. The expected values are computed by the server, so the test
// holds no copy of them.
TEST_P(MySqlDatasetAllTypes, EveryValueIsWhatTheServerHolds) {
  const std::vector<ColumnCase> columns = AllTypeCases();
  // Copying into the base type drops the check part of each case and keeps the order, so the
  // table's columns line up with the cases by index.
  const std::vector<test::TypeColumn> table_columns(columns.begin(), columns.end());
  Tables tables(SqlMode::kEmpty);
  const std::string table =
      tables.Create("all_types", test::AllTypesDefinition(table_columns), "CHARACTER SET utf8mb4");
  test::InsertAllTypeRows(tables.session, table, table_columns);
  // The server's own view of every value.
  std::string truth_sql = "SELECT id";
  // Adds two expressions per column after id, the value and its NULL flag. Column c is therefore
  // found at 1 + 2c and its flag at 2 + 2c.
  for (const ColumnCase& c : columns)
    truth_sql += ", " + test::Replace(c.truth, "@", c.name) + ", " + c.name + " IS NULL";
  const auto truth =
      tables.session.Rows(truth_sql + " FROM " + QuoteMySqlName(table) + " ORDER BY id");
  // Fatal on purpose: the loop further down indexes truth by row and relies on there being four.
  ASSERT_EQ(truth.size(), 4u);

  Connection connection(GetParam().transport);
  TZMySqlQuery& query = connection.query;
  TZDatasetOptions options = query.Options();
  if (GetParam().quick_open) options.Include(doQuickOpen);
  // The options were changed in a local copy, so they have to be handed back, and before Open,
  // which is where they take effect.
  query.SetOptions(options);
  query.SetSqlText(Utf8ToUtf16("SELECT * FROM " + QuoteMySqlName(table) + " ORDER BY id"));
  query.Open();
  // The id column accounts for the extra one. A wrong count ends the test here, before fields are
  // fetched by index.
  ASSERT_EQ(query.FieldCount(), static_cast<int>(columns.size()) + 1);
  EXPECT_EQ(query.RecordCount(), 4);
  // With descriptions read, they serve the columns (direct results name their origin).
  if (!GetParam().quick_open) {
    EXPECT_EQ(query.SqlAnalysis().Fields().Count(), static_cast<std::int32_t>(columns.size()) + 1);
  }

  for (std::size_t c = 0; c < columns.size(); ++c) {
    // Field 0 is id, so case c belongs to field c + 1.
    const TField* field = query.Fields(static_cast<int>(c) + 1);
    EXPECT_EQ(field->FieldName(), columns[c].name);
    TFieldType expected = columns[c].type;
    // Tunnelled results carry no character set, only the BINARY flag, which the server sets
    // for JSON (a binary collation) and for UUID and INET values: their bytes are kept as
    // bytes then (the same bytes).
    if (GetParam().transport == Transport::kTunnel) {
      // These exceptions depend on the transport alone and hold with and without descriptions. The
      // comparison of values below copes with both outcomes, since it looks at the variant's type
      // and not at the field's.
      if (columns[c].name == "js") expected = ftBlob;
      if (columns[c].name == "uu" || columns[c].name == "i4" || columns[c].name == "i6")
        expected = ftBytes;
    }
    EXPECT_EQ(field->DataType(), expected) << columns[c].name;
  }

  // Direct results name each column's origin, so the table's descriptions serve them (a
  // VARCHAR(20) has 20 characters); tunnelled results name none, and the result's metadata
  // decides (80 bytes of utf8mb4).
  const bool described = !GetParam().quick_open && GetParam().transport == Transport::kDirect;
  // Of the four parameter sets only "DirectDescribed" expects 20; the other three expect 80.
  EXPECT_EQ(query.FieldByName("vu").Size(), described ? 20 : 80);

  int row = 0;
  for (query.First(); !query.Eof(); query.Next(), ++row) {
    // Stops the test if the dataset yields more rows than the server holds, before truth is
    // indexed past its end. Too few rows are caught by the count after the loop.
    ASSERT_LT(row, 4);
    const auto& server = truth[static_cast<std::size_t>(row)];
    EXPECT_EQ(query.Fields(0)->AsLargeInt(), row + 1);
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const ColumnCase& column = columns[c];
      TField* field = query.Fields(static_cast<int>(c) + 1);
      // For c = 0 the value is server[1] and the flag server[2]; for c = 3 they are server[7] and
      // server[8]. Changing the SELECT list above means changing these indexes too.
      const std::optional<std::string>& value = server[1 + 2 * c];
      // IS NULL yields 0 or 1 and never NULL, so this optional can be dereferenced without a
      // check. The value itself cannot, which is why NULL rows are skipped before the switch.
      const bool server_null = *server[2 + 2 * c] == "1";
      SCOPED_TRACE(column.name + " row " + std::to_string(row + 1));
      ASSERT_EQ(field->IsNull(), server_null);
      if (server_null) continue;
      switch (column.compare) {
        case Compare::kText: {
          const TVariant v = field->Value();
          // Character fields arrive as UTF-16 and are turned back into UTF-8; other variants are
          // taken as bytes. That lets one check serve a JSON column both as a memo and, through
          // the tunnel, as a BLOB. Comparing in hex keeps a mismatch readable when the text is not
          // printable.
          const std::string text =
              v.VarType() == varUString ? Utf16ToUtf8(v.AsWideString()) : v.AsBytes();
          EXPECT_EQ(Hex(text), Hex(*value));
          break;
        }
        case Compare::kHex:
          // The server's HEX() result is compared as it stands, so Hex has to write upper-case
          // digits like the server does.
          EXPECT_EQ(Hex(field->AsBytes()), *value);
          break;
        case Compare::kNumber: {
          const TVariant v = field->Value();
          // The decimal text alone could also come from a string or a floating-point variant.
          // Requiring an integer type makes sure large BIGINT values were not passed through a
          // double.
          EXPECT_TRUE(v.VarType() == varInteger || v.VarType() == varInt64 ||
                      v.VarType() == varUInt64)
              << VarTypeName(v.VarType());
          EXPECT_EQ(v.AsString(), *value);
          break;
        }
        case Compare::kFloat: {
          // Decimal texts of floating-point values depend on rounding, so the server does the
          // comparing. The literal must carry the value exactly: a FLOAT column storing 0.1 is not
          // equal to the literal 0.1 in MySQL, because the column is widened to double first.
          const std::string literal = Utf16ToUtf8(FieldToSqlValue(*field));
          EXPECT_EQ(tables.session.Value("SELECT " + column.name + " = " + literal + " FROM " +
                                         QuoteMySqlName(table) +
                                         " WHERE id = " + std::to_string(row + 1)),
                    "1")
              << literal;
          break;
        }
      }
    }
  }
  EXPECT_EQ(row, 4);
}

// Texts arrive in the connection's character set and are converted once, whatever the
// column's own character set.
TEST(MySqlDatasetOnServer, TextsAreConvertedOnceFromTheConnectionCharacterSet) {
  Tables tables(SqlMode::kEmpty);
  // The same text is stored in latin1 and utf8mb4 columns, as VARCHAR and as TEXT, so the column's
  // character set and the kind of field vary independently.
  const std::string table = tables.Create(
      "charsets",
      "id INT PRIMARY KEY, l VARCHAR(20) CHARACTER SET latin1, u VARCHAR(20) CHARACTER SET "
      "utf8mb4, lt TEXT CHARACTER SET latin1, ut TEXT CHARACTER SET utf8mb4");
  // The three special characters take two, three and two bytes in UTF-8 but one each in latin1, so
  // a missing or repeated conversion changes the text. MySQL's latin1 is Windows-1252, which is
  // why it has the euro sign.
  const std::string value = "caf\xC3\xA9 \xE2\x82\xAC \xC3\xBF";  // café € ÿ: all in latin1
  tables.session.Exec("INSERT INTO " + QuoteMySqlName(table) + " VALUES (1, '" + value + "', '" +
                      value + "', '" + value + "', '" + value + "')");
  for (Transport transport : {Transport::kDirect, Transport::kTunnel}) {
    for (TMyCharsetType charset : {myctUtf8mb4, myctLatin1}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(transport)) + "/" + CharsetName(charset));
      Connection connection(transport, charset);
      connection.query.SetSqlText(Utf8ToUtf16("SELECT l, u, lt, ut FROM " + QuoteMySqlName(table)));
      connection.query.Open();
      // AsString is expected to give UTF-8 even over a latin1 connection, so one expected value
      // serves all four combinations.
      for (int i = 0; i < 4; ++i) EXPECT_EQ(connection.query.Fields(i)->AsString(), value) << i;
      EXPECT_EQ(connection.query.Fields(0)->AsWideString(), u"caf\u00e9 \u20ac \u00ff");
    }
  }
}

// ---- Catalogue ----------------------------------------------------------------------------

class MySqlDatasetTransports : public ::testing::TestWithParam<Transport> {};

INSTANTIATE_TEST_SUITE_P(Transports, MySqlDatasetTransports,
                         ::testing::Values(Transport::kDirect, Transport::kTunnel),
                         [](const ::testing::TestParamInfo<Transport>& info) {
                           return std::string(info.param == Transport::kDirect ? "Direct"
                                                                               : "Tunnel");
                         });

// Names with backticks and commas would break careless quoting or splitting. The test checks both
// the catalogue statements sent and what is made of their answers.
TEST_P(MySqlDatasetTransports, CatalogueOfAnAwkwardlyNamedTableIsRead) {
  Tables tables(SqlMode::kEmpty);
  const std::string table = tables.Create(
      "we`ird,name",
      "`i``d` INT NOT NULL AUTO_INCREMENT, `a,b` VARCHAR(10) NOT NULL DEFAULT 'it''s', "
      "`c` INT, `d` INT, PRIMARY KEY (`i``d`), UNIQUE KEY `u1` (`a,b`, `c`), KEY `k2` (`d` DESC), "
      "FULLTEXT KEY `ft` (`a,b`)");
  // NULL for the AUTO_INCREMENT column makes the server assign the id.
  tables.session.Exec("INSERT INTO " + QuoteMySqlName(table) + " VALUES (NULL, 'x', 1, 2)");
  Connection connection(GetParam());
  std::vector<std::string> sent;
  TZMonitor monitor;
  monitor.OnMonitorEvent = [&](TZMonitor*, const std::u16string& statement, const std::string&) {
    sent.push_back(Utf16ToUtf8(statement));
  };
  // The monitor has to be in place before Open, because the catalogue statements are sent while
  // the query opens. It is removed again right after, since it is destroyed before the connection.
  connection.transact.AddMonitor(&monitor);
  connection.query.SetSqlText(Utf8ToUtf16("SELECT * FROM " + QuoteMySqlName(table)));
  connection.query.Open();
  connection.transact.DeleteMonitor(&monitor);

  const std::string quoted = QuoteMySqlName(table);
  // The whole statement must match, including the doubled backtick in the quoted name.
  EXPECT_NE(std::find(sent.begin(), sent.end(), "SHOW COLUMNS FROM " + quoted), sent.end());
  EXPECT_NE(std::find(sent.begin(), sent.end(), "SHOW INDEX FROM " + quoted), sent.end());

  const TSqlFields& fields = connection.query.SqlAnalysis().Fields();
  ASSERT_EQ(fields.Count(), 4);
  // The name comes back with a single backtick; the doubling belongs to quoted SQL only.
  EXPECT_EQ(fields.Items(0)->ColumnName, u"i`d");
  EXPECT_EQ(fields.Items(0)->AutoType, 1);
  EXPECT_EQ(fields.Items(1)->ColumnName, u"a,b");
  // The default is kept as an SQL literal, with its quotes and the inner quote doubled, not as the
  // plain text it's.
  EXPECT_EQ(fields.Items(1)->Default, "'it''s'");
  // Any Null text counts as nullable, "NO" included.
  EXPECT_TRUE(fields.Items(1)->Nullable);

  const TSqlIndices& indices = connection.query.SqlAnalysis().Indices();
  // SHOW INDEX returns one row per indexed column, five here because u1 covers two. They have to
  // be gathered by key name into four indexes.
  ASSERT_EQ(indices.Count(), 4);
  const TSqlIndexDescription* primary = indices.FindIndex(u"PRIMARY");
  ASSERT_NE(primary, nullptr);
  EXPECT_EQ(primary->KeyType, ktPrimaryKey);
  EXPECT_EQ(primary->Columns, std::vector<std::u16string>{u"i`d"});
  const TSqlIndexDescription* unique = indices.FindIndex(u"u1");
  ASSERT_NE(unique, nullptr);
  EXPECT_EQ(unique->KeyType, ktUniqueIndex);
  // Column order within the index matters, and the comma inside "a,b" must not split it into two
  // names.
  EXPECT_EQ(unique->Columns, (std::vector<std::u16string>{u"a,b", u"c"}));
  EXPECT_EQ(unique->SortType, stAscending);
  const TSqlIndexDescription* plain = indices.FindIndex(u"k2");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->KeyType, ktPlainIndex);
  EXPECT_EQ(plain->SortType, stDescending);
  // A full-text index has no collation: not ascending.
  const TSqlIndexDescription* full_text = indices.FindIndex(u"ft");
  ASSERT_NE(full_text, nullptr);
  EXPECT_EQ(full_text->SortType, stDescending);

  // The auto-increment column is an auto-increment field without doEnableAutoInc.
  EXPECT_EQ(connection.query.FieldByName("i`d").DataType(), ftAutoInc);
  EXPECT_EQ(connection.query.FieldByName("a,b").AsString(), "x");
  EXPECT_EQ(connection.query.IndexDefs().Count(), 4);
}

// Computed columns belong to no table, so there are no descriptions to find. Opening must still
// succeed, with names and types taken from the result itself.
TEST_P(MySqlDatasetTransports, TableWithoutCatalogueStillOpens) {
  Connection connection(GetParam());
  connection.query.SetSqlText(u"SELECT 1 AS one, 'x' AS letter FROM DUAL");
  connection.query.Open();
  EXPECT_EQ(connection.query.SqlAnalysis().Fields().Count(), 0);
  EXPECT_EQ(connection.query.FieldByName("one").AsInteger(), 1);
  EXPECT_EQ(connection.query.FieldByName("letter").AsString(), "x");
}

// ---- Reading ------------------------------------------------------------------------------

// A table of n rows: id 1..n, v = 'v' + id, b a BLOB of id bytes 'b'.
std::string NumbersTable(Tables& tables, int n) {
  const std::string table = tables.Create("numbers", "id INT PRIMARY KEY, v VARCHAR(20), b BLOB");
  // The seq_1_to_N tables come from MariaDB's Sequence engine and need no creation. Row 3, for
  // example, becomes (3, 'v3', 'bbb').
  tables.session.Exec("INSERT INTO " + QuoteMySqlName(table) +
                      " SELECT seq, CONCAT('v', seq), REPEAT('b', seq) FROM seq_1_to_" +
                      std::to_string(n));
  return table;
}

TEST_P(MySqlDatasetTransports, RowsAreCopiedOnDemandOrAllAtOnce) {
  Tables tables(SqlMode::kEmpty);
  const std::string table = NumbersTable(tables, 1000);
  Connection connection(GetParam());
  TZMySqlQuery& query = connection.query;
  query.SetSqlText(Utf8ToUtf16("SELECT id, v FROM " + QuoteMySqlName(table) + " ORDER BY id"));
  query.Open();
  // Open copies just the first row into the dataset. The count of 1000 is known anyway, and the
  // repeated check after RecordCount shows that asking for it copies nothing further.
  EXPECT_EQ(query.Rows().Count(), 1);
  EXPECT_EQ(query.RecordCount(), 1000);
  EXPECT_EQ(query.Rows().Count(), 1);
  std::int64_t sum = 0, rows = 0;
  for (; !query.Eof(); query.Next()) {
    sum += query.Fields(0)->AsLargeInt();
    ++rows;
    EXPECT_EQ(query.RecNo(), rows);
  }
  EXPECT_EQ(rows, 1000);
  // 1 + 2 + ... + 1000 = 1000 * 1001 / 2 = 500500, so no row was skipped or read twice.
  EXPECT_EQ(sum, 500500);
  EXPECT_FALSE(query.FetchCancelled());
  query.Close();

  TZDatasetOptions options = query.Options();
  options.Include(doQueryAllRecords);
  query.SetOptions(options);
  query.Open();
  // With doQueryAllRecords the rows are all copied by the time Open returns, and the cursor still
  // stands on the first one.
  EXPECT_EQ(query.Rows().Count(), 1000);
  EXPECT_EQ(query.FieldByName("v").AsString(), "v1");
}

TEST_P(MySqlDatasetTransports, CancelledFetchIsReportedAsIncomplete) {
  Tables tables(SqlMode::kEmpty);
  const std::string table = NumbersTable(tables, 10);
  Connection connection(GetParam());
  TZMySqlQuery& query = connection.query;
  std::vector<std::int64_t> positions;
  // The handler is called for other stages and activities as well, so it filters for running
  // fetches before recording a position.
  query.OnProgress = [&](TObject* sender, TZProgressStage stage, TZProgressProc proc,
                         std::int64_t position, std::int64_t max, bool& cancel) {
    EXPECT_EQ(sender, &query);
    if (stage != psRunning || proc != ppFetching) return;
    positions.push_back(position);
    EXPECT_EQ(max, 10);
    // Position 5 is reported before that row is kept, so cancelling there leaves rows 1 to 4.
    if (position == 5) cancel = true;
  };
  query.SetSqlText(Utf8ToUtf16("SELECT id FROM " + QuoteMySqlName(table) + " ORDER BY id"));
  query.Open();
  query.Last();
  EXPECT_TRUE(query.FetchCancelled());
  // Position 1 belongs to the row fetched by Open itself, so the handler must be set before
  // opening.
  EXPECT_EQ(positions, (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(query.Rows().Count(), 4);
  // After a cancel the record count falls back from the server's 10 to the 4 rows held, and Last
  // stops on the fourth.
  EXPECT_EQ(query.RecordCount(), 4);
  EXPECT_EQ(query.Fields(0)->AsInteger(), 4);
  // Opening again starts over.
  query.Close();
  // Without this the handler would cancel the second fetch at position 5 too.
  query.OnProgress = nullptr;
  query.Open();
  query.Last();
  EXPECT_FALSE(query.FetchCancelled());
  EXPECT_EQ(query.RecordCount(), 10);
}

TEST_P(MySqlDatasetTransports, BlobStreamsReadTheCurrentRowsBytes) {
  Tables tables(SqlMode::kEmpty);
  const std::string table = NumbersTable(tables, 3);
  tables.session.Exec("UPDATE " + QuoteMySqlName(table) + " SET b = NULL WHERE id = 2");
  Connection connection(GetParam());
  TZMySqlQuery& query = connection.query;
  query.SetSqlText(Utf8ToUtf16("SELECT id, b FROM " + QuoteMySqlName(table) + " ORDER BY id"));
  query.Open();
  // One field reference is used throughout; it follows the cursor, so a new stream is created for
  // each row.
  TField& blob = query.FieldByName("b");
  // The second entry stands for NULL, which reads as an empty stream. IsNull below is what tells
  // it from an empty BLOB.
  const std::vector<std::string> expected = {"b", "", "bbb"};
  for (int row = 0; row < 3; ++row, query.Next()) {
    std::unique_ptr<TZMemoStream> stream = query.CreateBlobStream(blob, bmRead);
    ASSERT_NE(stream, nullptr);
    const std::string& want = expected[static_cast<std::size_t>(row)];
    EXPECT_EQ(stream->BlobSize(), static_cast<std::int64_t>(want.size()));
    std::string read(16, '\0');
    // The buffer is larger than the longest value, so Read must report the bytes actually
    // delivered, and the string is cut to that count.
    read.resize(static_cast<std::size_t>(stream->Read(read.data(), 16)));
    EXPECT_EQ(read, want);
    EXPECT_EQ(blob.IsNull(), row == 1);
  }
  try {
    // The query is only browsing, so a stream for writing must be refused.
    query.CreateBlobStream(blob, bmWrite);
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Not in Insert or Edit mode");
  }
}

TEST_P(MySqlDatasetTransports, UnbufferedReadingUsesAPrivateConnectionWithTheSameSettings) {
  Tables tables(SqlMode::kEmpty);
  const std::string table = tables.Create("unbuffered", "id INT PRIMARY KEY, t VARCHAR(10)");
  tables.session.Exec("INSERT INTO " + QuoteMySqlName(table) +
                      " VALUES (1, '\xC3\xA9'), (2, '\xE2\x82\xAC'), (3, NULL)");
  Connection connection(GetParam(), myctLatin1);
  TZMySqlQuery& query = connection.query;
  // An empty set clears the extra options, whose initial ordinal the life cycle test finds to be
  // 1; this is what turns buffering off.
  query.SetExtraOptions(TZMySqlOptions{});
  query.SetSqlText(Utf8ToUtf16("SELECT id, t FROM " + QuoteMySqlName(table) + " ORDER BY id"));
  query.Open();
  std::vector<std::u16string> values;
  for (; !query.Eof(); query.Next()) values.push_back(query.Fields(1)->AsWideString());
  // The NULL in row 3 reads as an empty string through AsWideString.
  EXPECT_EQ(values, (std::vector<std::u16string>{u"\u00e9", u"\u20ac", u""}));
  query.Close();
  // The shared session stays usable.
  std::u16string value;
  // An unbuffered result keeps its connection busy until it is read to the end, so this statement
  // checks that the shared connection was left free.
  connection.transact.SelectValue(u"1 + 1", value);
  EXPECT_EQ(value, u"2");
}

TEST_P(MySqlDatasetTransports, LifeCycleAndErrors) {
  Tables tables(SqlMode::kEmpty);
  const std::string table = NumbersTable(tables, 3);
  Connection connection(GetParam());
  TZMySqlQuery& query = connection.query;

  // A statement without result opens without fields; the rows affected are kept.
  query.SetSqlText(Utf8ToUtf16("UPDATE " + QuoteMySqlName(table) + " SET v = 'w' WHERE id < 3"));
  query.Open();
  EXPECT_TRUE(query.Active());
  EXPECT_EQ(query.FieldCount(), 0);
  // Rows 1 and 2 match and both really change, from 'v1' and 'v2' to 'w'. MySQL by default counts
  // changed rows, not matched ones.
  EXPECT_EQ(query.RowsAffected(), 2);
  query.Close();

  query.SetSqlText(u"SELECT * FROM no_such_table_here");
  try {
    query.Open();
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(e.Message().find("doesn't exist"), std::string::npos) << e.Message();
  }
  // A failed Open must leave the dataset closed, so that the next text can be set and opened.
  EXPECT_FALSE(query.Active());

  // A text of blanks counts as empty and gives the dataset's own message.
  query.SetSqlText(u"  ");
  try {
    query.Open();
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Empty Query");
  }

  // ExecSql through the dataset.
  query.SetSqlText(Utf8ToUtf16("DELETE FROM " + QuoteMySqlName(table) + " WHERE id = 3"));
  query.ExecSql();
  EXPECT_EQ(query.RowsAffected(), 1);

  // The published properties.
  EXPECT_EQ(GetPropInfo(query, "Version")->get_ordinal(query), 50300);
  EXPECT_EQ(GetPropInfo(query, "Options")->get_ordinal(query), 138);
  EXPECT_EQ(GetPropInfo(query, "ExtraOptions")->get_ordinal(query), 1);
  EXPECT_EQ(GetPropInfo(query, "MacroChar")->get_ordinal(query), u'%');

  // Removing the transaction closes the dataset.
  query.SetSqlText(Utf8ToUtf16("SELECT id FROM " + QuoteMySqlName(table)));
  query.Open();
  {
    // The inner scope makes second die while the query is still open on it.
    TZMySqlTransact second;
    second.SetDatabase(&connection.database);
    query.SetTransaction(&second);
    // Switching to another transaction closes the query; it does not reopen by itself.
    EXPECT_FALSE(query.Active());
    query.Open();
    EXPECT_TRUE(query.Active());
  }
  EXPECT_FALSE(query.Active());
  // The destroyed transaction must also have cleared the query's pointer to it, or the query would
  // keep a dangling one.
  EXPECT_EQ(query.Transaction(), nullptr);
}

}  // namespace
}  // namespace dv
