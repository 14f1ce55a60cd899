// The batch script executor against the suite's private MariaDB server, directly and through
// our HTTP tunnel script: scripts as text and as UTF-16LE streams read in pieces, DELIMITER
// routines, the per-statement events and what errors do to a run.
#include "dataaccess/client/batch_sql.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "dataaccess/client/statement_monitor.h"
#include "platform/text_conv.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/support/exchange_counting_relay.h"
#include "tests/support/test_server.h"

namespace dv {
namespace {

using test::GetTestServer;
using test::GetTunnelUrl;

using test::ConfigureTestDatabase;
using test::Transport;
using test::UniqueName;

const char* Name(Transport transport) {
  return transport == Transport::kDirect ? "Direct" : "Tunnel";
}

std::string TransportName(const ::testing::TestParamInfo<Transport>& info) {
  return Name(info.param);
}

// UTF-16LE bytes of a text, with the byte-order mark FF FE in front when asked.
std::string Utf16LeBytes(std::u16string_view text, bool byte_order_mark) {
  std::string bytes;
  bytes.reserve(text.size() * 2 + 2);
  if (byte_order_mark) bytes += "\xFF\xFE";
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

// A stream buffer that claims to hold more bytes than it gives: its end lies beyond its data.
class ShortStreamBuffer : public std::streambuf {
 public:
  ShortStreamBuffer(std::string data, std::size_t claimed_size)
      : data_(std::move(data)), claimed_size_(claimed_size) {
    setg(data_.data(), data_.data(), data_.data() + data_.size());
  }

 protected:
  pos_type seekoff(off_type offset, std::ios_base::seekdir dir, std::ios_base::openmode) override {
    off_type target = offset;
    if (dir == std::ios_base::cur) target += position_ >= 0 ? position_ : gptr() - eback();
    if (dir == std::ios_base::end) target += static_cast<off_type>(claimed_size_);
    if (target < 0 || target > static_cast<off_type>(claimed_size_)) return pos_type(off_type(-1));
    // A position past the data is remembered, as a file's would be.
    const off_type inside = std::min(target, static_cast<off_type>(data_.size()));
    setg(eback(), eback() + inside, egptr());
    position_ = target > inside ? target : -1;
    return pos_type(target);
  }
  pos_type seekpos(pos_type position, std::ios_base::openmode mode) override {
    return seekoff(off_type(position), std::ios_base::beg, mode);
  }

 private:
  std::string data_;
  std::size_t claimed_size_;
  off_type position_ = -1;  // a position past the data, -1 when inside it
};

class BatchSqlBase : public ::testing::Test {
 protected:
  virtual Transport GetTransport() const = 0;
  void SetUp() override {
    ConfigureTestDatabase(database_, GetTransport());
    transact_.SetDatabase(&database_);
    ConfigureTestDatabase(observer_database_, Transport::kDirect);
    observer_.SetDatabase(&observer_database_);
    observer_.Connect();
    table_ = UniqueName("bs");
    procedure_ = UniqueName("bsp");
  }
  void TearDown() override {
    observer_.ExecSql(Utf8ToUtf16("DROP TABLE IF EXISTS `" + table_ + "`"));
    observer_.ExecSql(Utf8ToUtf16("DROP PROCEDURE IF EXISTS `" + procedure_ + "`"));
  }
  std::string Select(const std::string& expression) {
    std::u16string value;
    observer_.SelectValue(Utf8ToUtf16(expression), value);
    return Utf16ToUtf8(value);
  }
  std::string CreateTable() const {
    return "CREATE TABLE `" + table_ + "` (id INT PRIMARY KEY, v LONGTEXT) ENGINE=InnoDB;\n";
  }

  // What the events saw of one statement.
  struct Seen {
    std::string sql;
    std::int64_t line, position, length;
  };
  void RecordStatements() {
    transact_.OnBeforeBatchExec = [this](TObject* sender, std::u16string& sql) {
      EXPECT_EQ(sender, &transact_);
      seen_.push_back({Utf16ToUtf8(sql), transact_.BatchCurrentLine(), transact_.BatchCurPos(),
                       transact_.BatchCurLen()});
    };
  }

  // Blocks the deadlock error undid run again (policy_), at most four runs in all; rolled_back_
  // gets, for each undone run, whether the block runs again.
  void RunAgainOnDeadlock() {
    TBatchRollbacks rollbacks;
    rollbacks.Attempts = 4;
    rollbacks.UndidTransaction = [](const EDatabaseError& error) {
      return error.ErrorCode() == 1213;
    };
    rollbacks.OnRolledBack = [this](TObject*, const Exception&, bool again) {
      rolled_back_.push_back(again);
    };
    policy_.Rollbacks = rollbacks;
  }

  TZMySqlDatabase database_;
  TZMySqlTransact transact_;
  TZMySqlDatabase observer_database_;
  TZMySqlTransact observer_;
  std::string table_, procedure_;
  std::vector<Seen> seen_;
  // How the tests that choose one run their scripts.
  TBatchPolicy policy_;
  std::vector<bool> rolled_back_;
};

class BatchSql : public BatchSqlBase, public ::testing::WithParamInterface<Transport> {
 protected:
  Transport GetTransport() const override { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Transports, BatchSql,
                         ::testing::Values(Transport::kDirect, Transport::kTunnel), TransportName);

// ---- A long streamed script -------------------------------------------------------------------

// (transport, whether the stream begins with the byte-order mark)
class BatchSqlLongScript : public BatchSqlBase,
                           public ::testing::WithParamInterface<std::tuple<Transport, bool>> {
 protected:
  Transport GetTransport() const override { return std::get<0>(GetParam()); }
  bool ByteOrderMark() const { return std::get<1>(GetParam()); }
};

TEST_P(BatchSqlLongScript, RunsEveryStatementOfAStreamedScript) {
  constexpr int kInserts = 10000;
  const std::string procedure_head = "CREATE PROCEDURE `" + procedure_ + "`()\n";
  const std::string count_line = "  SELECT COUNT(*) INTO n FROM `" + table_ + "`;\n";
  std::string script = CreateTable() + "DELIMITER $$\n" + procedure_head + "BEGIN\n" +
                       "  DECLARE n INT; -- a comment; with a semicolon\n" + count_line +
                       "  SELECT n AS total, 'a;b' AS text;\n" + "END$$\n" + "DELIMITER ;\n";
  const int first_insert_line = 10;
  for (int i = 1; i <= kInserts; ++i)
    script += "INSERT INTO `" + table_ + "` VALUES (" + std::to_string(i) + ", 'row " +
              std::to_string(i) + "; é😀');\n";
  script += "CALL `" + procedure_ + "`();\n";
  const std::u16string text = Utf8ToUtf16(script);
  std::istringstream stream(Utf16LeBytes(text, ByteOrderMark()), std::ios::binary);
  RecordStatements();
  std::vector<std::int64_t> results;
  transact_.OnAfterBatchExec = [&](TObject*, std::int64_t& result) { results.push_back(result); };
  transact_.Connect();
  const std::int64_t result = transact_.BatchExecSql(u"", &stream);

  EXPECT_EQ(result, 1);  // the CALL's first result: one row
  ASSERT_EQ(seen_.size(), static_cast<std::size_t>(kInserts + 3));
  // The first statement runs without the mark.
  EXPECT_EQ(seen_[0].sql, CreateTable().substr(0, CreateTable().size() - 2));
  EXPECT_EQ(seen_[0].line, 1);
  EXPECT_EQ(seen_[0].position, 1);
  EXPECT_EQ(seen_[1].line, 3);
  EXPECT_NE(seen_[1].sql.find("SELECT n AS total, 'a;b' AS text;\nEND"), std::string::npos)
      << seen_[1].sql;
  for (int i : {1, 2, 5000, kInserts}) {
    const Seen& insert = seen_[static_cast<std::size_t>(i + 1)];
    const std::string expected = "INSERT INTO `" + table_ + "` VALUES (" + std::to_string(i) +
                                 ", 'row " + std::to_string(i) + "; é😀')";
    EXPECT_EQ(insert.sql, expected);
    EXPECT_EQ(insert.line, first_insert_line + i - 1);
    // Positions count UTF-16 code units of the whole script, from 1.
    const std::size_t offset = text.find(Utf8ToUtf16(expected));
    EXPECT_EQ(insert.position, static_cast<std::int64_t>(offset) + 1);
    EXPECT_EQ(insert.length, static_cast<std::int64_t>(Utf8ToUtf16(expected).size()) + 1);
  }
  EXPECT_EQ(seen_.back().sql, "CALL `" + procedure_ + "`()");
  EXPECT_EQ(seen_.back().line, first_insert_line + kInserts);
  ASSERT_EQ(results.size(), seen_.size());
  EXPECT_EQ(results[2], 1);
  EXPECT_EQ(transact_.BatchCurrentLine(), first_insert_line + kInserts);
  EXPECT_EQ(Select("COUNT(*) FROM `" + table_ + "`"), std::to_string(kInserts));
  EXPECT_EQ(Select("v FROM `" + table_ + "` WHERE id = 7777"), "row 7777; é😀");
}

INSTANTIATE_TEST_SUITE_P(Transports, BatchSqlLongScript,
                         ::testing::Combine(::testing::Values(Transport::kDirect,
                                                              Transport::kTunnel),
                                            ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(Name(std::get<0>(info.param))) +
                                  (std::get<1>(info.param) ? "WithByteOrderMark"
                                                           : "WithoutByteOrderMark");
                         });

// ---- Errors -----------------------------------------------------------------------------------

enum class Handler { kNone, kLeavesStop, kClearsStop };

class BatchSqlErrors : public BatchSql {};

TEST_P(BatchSqlErrors, AFailingStatementStopsOrIsSkippedAsTheEventsDecide) {
  // Line 4 fails (a duplicate key).
  const std::string script = CreateTable() + "INSERT INTO `" + table_ +
                             "` VALUES (1, 'a');\n"
                             "INSERT INTO `" +
                             table_ +
                             "` VALUES (2, 'b');\n"
                             "INSERT INTO `" +
                             table_ +
                             "` VALUES (1, 'duplicate');\n"
                             "INSERT INTO `" +
                             table_ +
                             "` VALUES (3, 'c');\n"
                             "UPDATE `" +
                             table_ + "` SET v = CONCAT(v, '!');\n";
  const std::u16string text = Utf8ToUtf16(script);
  const std::u16string failing =
      Utf8ToUtf16("INSERT INTO `" + table_ + "` VALUES (1, 'duplicate')");
  const std::int64_t failing_position = static_cast<std::int64_t>(text.find(failing)) + 1;

  for (Handler handler : {Handler::kNone, Handler::kLeavesStop, Handler::kClearsStop}) {
    SCOPED_TRACE(static_cast<int>(handler));
    observer_.ExecSql(Utf8ToUtf16("DROP TABLE IF EXISTS `" + table_ + "`"));
    int errors = 0;
    transact_.OnBatchError = nullptr;
    if (handler != Handler::kNone) {
      transact_.OnBatchError = [&](TObject* sender, const Exception& error, bool& stop) {
        EXPECT_EQ(sender, &transact_);
        EXPECT_TRUE(stop);
        ++errors;
        EXPECT_NE(error.Message().find("Duplicate entry"), std::string::npos) << error.Message();
        // Where the failing statement stands, at the time of the error.
        EXPECT_EQ(transact_.BatchCurrentLine(), 4);
        EXPECT_EQ(transact_.BatchCurPos(), failing_position);
        EXPECT_EQ(transact_.BatchCurLen(), static_cast<std::int64_t>(failing.size()) + 1);
        if (handler == Handler::kClearsStop) stop = false;
      };
    }
    std::istringstream stream(Utf16LeBytes(text, true), std::ios::binary);
    transact_.Connect();
    if (handler == Handler::kClearsStop) {
      EXPECT_EQ(transact_.BatchExecSql(u"", &stream), 3);  // the UPDATE's rows
      EXPECT_EQ(errors, 1);
      EXPECT_EQ(transact_.BatchErrorCount(), 1);
      EXPECT_EQ(Select("GROUP_CONCAT(v ORDER BY id) FROM `" + table_ + "`"), "a!,b!,c!");
      EXPECT_EQ(transact_.BatchCurrentLine(), 6);
      continue;
    }
    try {
      transact_.BatchExecSql(u"", &stream);
      ADD_FAILURE() << "the run did not stop";
    } catch (const EBatchSqlError& e) {
      EXPECT_NE(e.Message().find("Duplicate entry"), std::string::npos);
      EXPECT_NE(e.Message().find("(line 4)"), std::string::npos) << e.Message();
      EXPECT_EQ(e.Line(), 4);
      EXPECT_EQ(e.Position(), failing_position);
      EXPECT_EQ(e.ErrorCode(), GetTransport() == Transport::kTunnel ? 2000 : 1062);
    }
    EXPECT_EQ(errors, handler == Handler::kLeavesStop ? 1 : 0);
    EXPECT_EQ(transact_.BatchCurrentLine(), 4);
    // Statements already run stay run; none after the failing one ran.
    EXPECT_EQ(Select("GROUP_CONCAT(v ORDER BY id) FROM `" + table_ + "`"), "a,b");
  }
}

TEST_P(BatchSqlErrors, AStreamThatEndsEarlyStopsTheRunEvenWithAnErrorHandler) {
  const std::string script = CreateTable() + "INSERT INTO `" + table_ + "` VALUES (1, 'a');\n";
  ShortStreamBuffer buffer(Utf16LeBytes(Utf8ToUtf16(script), true), 300000);
  std::istream stream(&buffer);
  bool handler_called = false;
  transact_.OnBatchError = [&](TObject*, const Exception&, bool&) { handler_called = true; };
  transact_.Connect();
  EXPECT_THROW(transact_.BatchExecSql(u"", &stream), EReadError);
  EXPECT_FALSE(handler_called);
}

TEST_P(BatchSqlErrors, TheComponentNeedsATransactionAndReportsOnlyFinishedRuns) {
  TZBatchSql batch;
  try {
    batch.ExecSql();
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Transaction component not defined");
  }

  int before = 0, after = 0;
  batch.OnBeforeExecute = [&](TObject*) { ++before; };
  batch.OnAfterExecute = [&](TObject*) { ++after; };
  batch.SetTransaction(&transact_);
  batch.SetSql({Utf8ToUtf16(CreateTable()), Utf8ToUtf16("INSERT INTO `" + table_ + "`"),
                u"VALUES (1, 'a'), (2, 'b');"});
  batch.ExecSql();  // connects the transaction
  EXPECT_TRUE(transact_.Connected());
  EXPECT_EQ(batch.RowsAffected(), 2);
  EXPECT_EQ(before, 1);
  EXPECT_EQ(after, 1);

  batch.SetSqlText(Utf8ToUtf16("INSERT INTO `" + table_ + "` VALUES (3, 'c');\r\nSELEC 1;\r\n"));
  EXPECT_EQ(batch.Sql().size(), 2u);
  EXPECT_THROW(batch.ExecSql(), EDatabaseError);
  EXPECT_EQ(before, 2);
  EXPECT_EQ(after, 1);  // a run that stopped on an error is no success
  EXPECT_EQ(batch.RowsAffected(), 0);
  EXPECT_EQ(Select("COUNT(*) FROM `" + table_ + "`"), "3");
}

INSTANTIATE_TEST_SUITE_P(Transports, BatchSqlErrors,
                         ::testing::Values(Transport::kDirect, Transport::kTunnel), TransportName);

// ---- Pieces of the stream ---------------------------------------------------------------------

TEST_P(BatchSql, AStatementLongerThanAPieceIsExtractedWhole) {
  // 150000 characters, with a character outside the basic plane split between two pieces.
  std::u16string value(150000, u'x');
  const std::u16string prefix = Utf8ToUtf16("INSERT INTO `" + table_ + "` VALUES (1, '");
  const std::size_t statement_start = Utf8ToUtf16(CreateTable()).size();
  const std::size_t split = kBatchStreamPieceBytes / 2 - 1 - statement_start - prefix.size();
  value[split] = 0xD83D;      // high surrogate: the last unit of the first piece
  value[split + 1] = 0xDE00;  // low surrogate: the first of the second
  value[120000] = u'\'';
  value.insert(120000, 1, u'\'');  // a doubled quote
  const std::u16string script = Utf8ToUtf16(CreateTable()) + prefix + value + u"');\nSELECT 1;";
  ASSERT_EQ(script[kBatchStreamPieceBytes / 2 - 1], 0xD83D);

  RecordStatements();
  std::istringstream stream(Utf16LeBytes(script, false), std::ios::binary);
  transact_.Connect();
  EXPECT_EQ(transact_.BatchExecSql(u"", &stream), 1);
  ASSERT_EQ(seen_.size(), 3u);
  EXPECT_EQ(seen_[1].length, static_cast<std::int64_t>(prefix.size() + value.size() + 3));
  EXPECT_EQ(Select("CHAR_LENGTH(v) FROM `" + table_ + "`"), "149999");
  std::u16string stored;
  observer_.SelectValue(Utf8ToUtf16("v FROM `" + table_ + "`"), stored);
  std::u16string expected = value;
  expected.erase(120000, 1);
  EXPECT_TRUE(stored == expected);
}

// A MySQL scanner that counts the characters of the tokens it reads (each offered to the
// statement-end rules once).
class CharacterCountingScanner : public TZMySqlScanner {
 public:
  explicit CharacterCountingScanner(std::uint64_t& characters) : characters_(characters) {}

 protected:
  bool IsStatementEnd(const std::u16string& statement, const std::u16string& token,
                      int kind) override {
    characters_ += token.size();
    return TZMySqlScanner::IsStatementEnd(statement, token, kind);
  }

 private:
  std::uint64_t& characters_;
};

// A transaction whose scripts are read by a CharacterCountingScanner set up as its own.
class CharacterCountingTransact : public TZMySqlTransact {
 public:
  std::unique_ptr<TZSqlScanner> CreateScanner() override {
    auto scanner = std::make_unique<CharacterCountingScanner>(characters_);
    const std::unique_ptr<TZSqlScanner> own = TZMySqlTransact::CreateScanner();
    scanner->SetKeepLineBreaks(own->KeepLineBreaks());
    scanner->SetMoveStartPastLineBreaks(own->MoveStartPastLineBreaks());
    return scanner;
  }
  std::uint64_t Characters() const { return characters_; }

 private:
  std::uint64_t characters_ = 0;
};

// A statement of many pieces of the stream (a row of a large value) is read again as the
// pieces come, but on text that at least doubles each time: the characters read stay a few
// times the script's, whatever the number of pieces, so that the time is linear in the size.
TEST_P(BatchSql, AStatementOfManyPiecesIsReadAFewTimesOverInAll) {
  // Some 30 pieces; a doubled quote in every 1,000 characters.
  std::u16string value;
  for (int i = 0; i < 1500; ++i) value += u"''" + std::u16string(998, u'x');
  const std::u16string script = Utf8ToUtf16(CreateTable() + "INSERT INTO `" + table_ +
                                            "` VALUES (1, '") +
                                value + u"');\r\nSELECT 1;\r\n";
  TZMySqlDatabase database;
  ConfigureTestDatabase(database, GetParam());
  CharacterCountingTransact transact;
  transact.SetDatabase(&database);
  std::istringstream stream(Utf16LeBytes(script, true), std::ios::binary);
  // The statement after the long one keeps its place (the text read for the long one is let go
  // before it runs).
  std::vector<Seen> seen;
  transact.OnBeforeBatchExec = [&](TObject*, std::u16string& sql) {
    seen.push_back({Utf16ToUtf8(sql.substr(0, 20)), transact.BatchCurrentLine(),
                    transact.BatchCurPos(), transact.BatchCurLen()});
  };
  transact.Connect();
  EXPECT_EQ(transact.BatchExecSql(u"", &stream), 1);
  EXPECT_EQ(Select("CHAR_LENGTH(v) FROM `" + table_ + "`"), std::to_string(1500 * 999));
  EXPECT_LT(transact.Characters(), 3 * script.size())
      << "characters read for a script of " << script.size();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2].sql, "SELECT 1");
  EXPECT_EQ(seen[2].line, 3);
  EXPECT_EQ(seen[2].position, static_cast<std::int64_t>(script.rfind(u"SELECT 1;")) + 1);
  EXPECT_EQ(seen[2].length, 9);
}

TEST_P(BatchSql, TextAndStreamRunAsOneScript) {
  const std::u16string text =
      Utf8ToUtf16(CreateTable() + "INSERT INTO `" + table_ +
                  "` VALUES (1, 'text');\r\nINSERT INTO `" + table_ + "` VALUES\r");
  const std::u16string rest =
      Utf8ToUtf16("\n (2, 'both');\r\nINSERT INTO `" + table_ + "` VALUES (3, 'stream');\r\n");
  std::istringstream stream(Utf16LeBytes(rest, true), std::ios::binary);
  RecordStatements();
  transact_.Connect();
  EXPECT_EQ(transact_.BatchExecSql(text, &stream), 1);
  ASSERT_EQ(seen_.size(), 4u);
  EXPECT_EQ(seen_[2].sql, "INSERT INTO `" + table_ + "` VALUES\n (2, 'both')");
  // The CR at the end of the text and the LF at the start of the stream are one line end.
  EXPECT_EQ(seen_[2].line, 3);
  EXPECT_EQ(seen_[3].line, 5);
  EXPECT_EQ(Select("GROUP_CONCAT(v ORDER BY id) FROM `" + table_ + "`"), "text,both,stream");
}

TEST_P(BatchSql, LinesAndPositionsStayRightAcrossPieces) {
  // A CR LF split between the first two pieces, right after a statement.
  const std::u16string head = Utf8ToUtf16(CreateTable());
  std::u16string script = head + u"SELECT '";
  script += std::u16string(kBatchStreamPieceBytes / 2 - 1 - script.size() - 2, u'y');
  script += u"';\r\n";
  ASSERT_EQ(script[kBatchStreamPieceBytes / 2 - 1], u'\r');
  const int statements = 2500;  // enough for two more pieces
  for (int i = 1; i <= statements; ++i)
    script += Utf8ToUtf16("INSERT INTO `" + table_ + "` VALUES (" + std::to_string(i) + ", '')" +
                          (i % 2 ? ";\r\n" : ";\n"));
  RecordStatements();
  std::istringstream stream(Utf16LeBytes(script, false), std::ios::binary);
  transact_.Connect();
  transact_.BatchExecSql(u"", &stream);
  ASSERT_EQ(seen_.size(), static_cast<std::size_t>(statements + 2));
  for (int i = 1; i <= statements; ++i) {
    const Seen& s = seen_[static_cast<std::size_t>(i + 1)];
    ASSERT_EQ(s.line, i + 2) << s.sql;
    ASSERT_EQ(s.position, static_cast<std::int64_t>(script.find(Utf8ToUtf16(s.sql))) + 1);
  }
}

TEST_P(BatchSql, EventsMayChangeStatementsAndResults) {
  const std::string script = CreateTable() + "INSERT INTO `" + table_ + "` VALUES (1, 'a');\n" +
                             "INSERT INTO `" + table_ + "` VALUES (2, 'b');\n";
  transact_.OnBeforeBatchExec = [](TObject*, std::u16string& sql) {
    const std::size_t quote = sql.find(u"'a'");
    if (quote != std::u16string::npos) sql.replace(quote, 3, u"'changed'");
  };
  transact_.OnAfterBatchExec = [](TObject*, std::int64_t& result) { result += 100; };
  transact_.Connect();
  EXPECT_EQ(transact_.BatchExecSql(Utf8ToUtf16(script), nullptr), 101);
  EXPECT_EQ(Select("GROUP_CONCAT(v ORDER BY id) FROM `" + table_ + "`"), "changed,b");
  // An empty script runs nothing.
  EXPECT_EQ(transact_.BatchExecSql(u"  \n-- only a comment\n", nullptr), 0);
}

// ---- Blocks through the tunnel ----------------------------------------------------------------

class BatchSqlBlocks : public BatchSqlBase {
 protected:
  Transport GetTransport() const override { return Transport::kTunnel; }
};

// Three blocks: two ending in a COMMIT of their own, one at the end of the script. The second
// one holds a duplicate key (line 6) and an UPDATE that must change a row and changes none
// (line 8).
TEST_F(BatchSqlBlocks, EachCommitBlockIsKeptWholeOrNotAtAllAndReportedStatementByStatement) {
  const std::string t = "`" + table_ + "`";
  const std::string script = CreateTable() +                          // 1
                             "INSERT INTO " + t + " VALUES (1, 'a');\n"  // 2
                             "COMMIT;\n"                                 // 3
                             "INSERT INTO " + t + " VALUES (2, 'b');\n"  // 4
                             "INSERT INTO " + t + " VALUES (3, 'c');\n"  // 5
                             "INSERT INTO " + t + " VALUES (1, 'x');\n"  // 6
                             "INSERT INTO " + t + " VALUES (4, 'd');\n"  // 7
                             "UPDATE " + t + " SET v = 'y' WHERE id = 9;\n"  // 8
                             "commit ;\n"                                // 9
                             "INSERT INTO " + t + " VALUES (5, 'e');\n"; // 10
  struct Case {
    const char* name;
    bool stop_at_error;
    bool must_change_rows;
    std::vector<std::int64_t> failed_lines;  // as OnBatchError saw them
    std::int64_t stopped_at;                 // line of the error that ends the run; 0: none
    std::string rows_after;
  };
  const std::vector<Case> cases = {
      {"stop at the duplicate: its block is rolled back, the rest never runs", true, false, {6}, 6,
       "a"},
      {"go on: the failure is reported, the others are kept", false, false, {6}, 0, "a,b,c,d,e"},
      {"go on, an UPDATE that changes nothing is no failure here", false, true, {6}, 0,
       "a,b,c,d,e"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    observer_.ExecSql(Utf8ToUtf16("DROP TABLE IF EXISTS " + t));
    seen_.clear();
    RecordStatements();
    std::vector<std::int64_t> failed_lines;
    std::vector<std::int64_t> rows_seen;
    transact_.OnAfterBatchExec = [&](TObject*, std::int64_t& rows) { rows_seen.push_back(rows); };
    transact_.OnBatchError = [&](TObject*, const Exception&, bool& stop) {
      failed_lines.push_back(transact_.BatchCurrentLine());
      stop = c.stop_at_error;
    };
    TBatchBlocks blocks;
    blocks.StopAtError = c.stop_at_error;
    if (c.must_change_rows)
      blocks.MustChangeRows = [](std::u16string_view sql) { return sql.starts_with(u"UPDATE"); };
    policy_.Blocks = blocks;
    transact_.Connect();
    ASSERT_TRUE(transact_.CanRunBlocks());
    std::int64_t stopped_at = 0;
    try {
      transact_.BatchExecSql(Utf8ToUtf16(script), nullptr, policy_);
    } catch (const EBatchSqlError& error) {
      stopped_at = error.Line();
      EXPECT_NE(error.Message().find("Duplicate entry"), std::string::npos) << error.Message();
    }
    EXPECT_EQ(stopped_at, c.stopped_at);
    EXPECT_EQ(failed_lines, c.failed_lines);
    EXPECT_EQ(Select("GROUP_CONCAT(v ORDER BY id) FROM " + t), c.rows_after);
    // Every statement reported in the order of the script, with its own line.
    std::vector<std::int64_t> lines;
    for (const Seen& s : seen_) lines.push_back(s.line);
    const std::vector<std::int64_t> all = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(lines, c.stopped_at ? std::vector<std::int64_t>(all.begin(), all.begin() + 6) : all);
    if (!c.stopped_at) {
      // The UPDATE changed nothing, the COMMITs count no rows.
      EXPECT_EQ(rows_seen, (std::vector<std::int64_t>{0, 1, 0, 1, 1, 1, 0, 0, 1}));
    }
    transact_.Disconnect();
  }
}

// An UPDATE that must change a row and changes none stops its block like a failure when the
// caller's events make it one.
TEST_F(BatchSqlBlocks, RowStatementThatChangesNothingRollsItsBlockBack) {
  const std::string t = "`" + table_ + "`";
  observer_.ExecSql(Utf8ToUtf16(CreateTable()));
  observer_.ExecSql(Utf8ToUtf16("INSERT INTO " + t + " VALUES (1, 'a')"));
  const std::string script = "UPDATE " + t + " SET v = 'b' WHERE id = 1;\n" + "UPDATE " + t +
                             " SET v = 'c' WHERE id = 2;\n" + "COMMIT;\n";
  transact_.OnAfterBatchExec = [](TObject*, std::int64_t& rows) {
    if (rows == 0) throw EDatabaseError("changed nothing");
  };
  TBatchBlocks blocks;
  blocks.MustChangeRows = [](std::u16string_view sql) { return sql.starts_with(u"UPDATE"); };
  policy_.Blocks = blocks;
  transact_.Connect();
  try {
    transact_.BatchExecSql(Utf8ToUtf16(script), nullptr, policy_);
    ADD_FAILURE() << "the run did not stop";
  } catch (const EBatchSqlError& error) {
    EXPECT_EQ(error.Line(), 2);
    EXPECT_FALSE(transact_.BatchBlockCommitted());
  }
  EXPECT_EQ(Select("v FROM " + t), "a");
}

// Many blocks go to the web server in few requests (counted by a relay in front of it), each
// block still its own transaction and each statement reported on its own, in order, once. A block
// that a failure undid (a procedure signals the deadlock error on its first run, counting its
// runs in a table no rollback touches) ends its request; it runs again, and the blocks after it
// follow in the next request.
TEST_F(BatchSqlBlocks, ManyBlocksGoInFewRequestsEachKeptOnItsOwn) {
  constexpr int kBlocks = 60;
  constexpr int kUndone = 30;  // the block whose first run is undone
  const std::string t = "`" + table_ + "`";
  const std::string runs = "`" + table_ + "_runs`";
  const std::string p = "`" + procedure_ + "`";
  observer_.ExecSql(Utf8ToUtf16(CreateTable()));
  observer_.ExecSql(Utf8ToUtf16("CREATE TABLE " + runs + " (n INT) ENGINE=MyISAM"));
  observer_.ExecSql(Utf8ToUtf16(
      "CREATE PROCEDURE " + p + "() BEGIN INSERT INTO " + runs + " VALUES (1); " +
      "IF (SELECT COUNT(*) FROM " + runs + ") = 1 THEN SIGNAL SQLSTATE '40001' SET " +
      "MYSQL_ERRNO = 1213, MESSAGE_TEXT = 'made deadlock'; END IF; END"));
  std::string script;
  std::vector<std::string> statements;  // statement n of the script stands on line n + 1
  for (int b = 1; b <= kBlocks; ++b) {
    statements.push_back("INSERT INTO " + t + " VALUES (" + std::to_string(2 * b) + ", 'x')");
    if (b == kUndone) statements.push_back("CALL " + p + "()");
    statements.push_back("INSERT INTO " + t + " VALUES (" + std::to_string(2 * b + 1) + ", 'y')");
    statements.push_back("COMMIT");
    // A COMMIT alone between two blocks: a block without statements.
    if (b == 10) statements.push_back("COMMIT");
  }
  for (const std::string& statement : statements) script += statement + ";\n";

  const std::string url = GetTunnelUrl();
  const std::size_t port_at = url.rfind(':') + 1;
  const std::size_t path_at = url.find('/', port_at);
  test::ExchangeCountingRelay web_relay(std::stoi(url.substr(port_at, path_at - port_at)));
  database_.SetTunnelUrl(url.substr(0, port_at) + std::to_string(web_relay.Port()) +
                         url.substr(path_at));
  RecordStatements();
  TBatchBlocks blocks;
  policy_.Blocks = blocks;
  RunAgainOnDeadlock();
  transact_.Connect();
  ASSERT_GE(web_relay.Exchanges(), 1);
  const int exchanges_before = web_relay.Exchanges();
  transact_.BatchExecSql(Utf8ToUtf16(script), nullptr, policy_);
  transact_.Disconnect();
  const int exchanges = web_relay.Exchanges() - exchanges_before;

  // Each statement once, in order: a block is reported when its last run has ended.
  std::vector<std::int64_t> expected_lines;
  for (std::size_t i = 0; i < statements.size(); ++i)
    expected_lines.push_back(static_cast<std::int64_t>(i) + 1);
  std::vector<std::string> announced;
  std::vector<std::int64_t> lines;
  for (const Seen& s : seen_) {
    announced.push_back(s.sql);
    lines.push_back(s.line);
  }
  EXPECT_EQ(announced, statements);
  EXPECT_EQ(lines, expected_lines);
  EXPECT_EQ(rolled_back_, std::vector<bool>{true});
  EXPECT_EQ(Select("COUNT(*) FROM " + t), std::to_string(2 * kBlocks));
  // Two requests for the blocks (the second from the undone block on), and the one that has
  // the script forget their records at the end; one a block would be more than 60.
  EXPECT_LE(exchanges, 4) << exchanges << " exchanges with the web server";
  observer_.ExecSql(Utf8ToUtf16("DROP TABLE IF EXISTS " + runs));
}

// ---- Groups on a direct connection ------------------------------------------------------------

class BatchSqlGroups : public BatchSqlBase {
 protected:
  Transport GetTransport() const override { return Transport::kDirect; }
};

// A session whose transaction the script's COMMITs end runs the row statements between them in
// groups: few exchanges with the server (counted by a relay in front of it), and each statement
// still reported on its own, in order, with its outcome. Line 5 fails (a duplicate key) in the
// middle of the first group: the statements before it ran, the ones after it in its group did
// not and run only when the run goes on. A semicolon and comment markers inside a literal do
// not keep a statement out of its group.
TEST_F(BatchSqlGroups, RowStatementsBetweenCommitsGoTogetherAndKeepTheirOwnOutcomes) {
  constexpr int kInserts = 40;
  const std::string t = "`" + table_ + "`";
  const std::string failing = "INSERT INTO " + t + " VALUES (1, 'duplicate')";
  // The script's statements, in order; statement n stands on line n.
  std::vector<std::string> all = {CreateTable().substr(0, CreateTable().size() - 2),
                                  "INSERT INTO " + t + " VALUES (1, 'a')",
                                  "INSERT INTO " + t + " VALUES (2, 'b; -- #')",
                                  "INSERT INTO " + t + " VALUES (3, 'c')",
                                  failing,
                                  "UPDATE " + t + " SET v = CONCAT(v, '!')",
                                  "COMMIT"};
  for (int i = 0; i < kInserts; ++i)
    all.push_back("INSERT INTO " + t + " VALUES (" + std::to_string(100 + i) + ", 'n')");
  all.push_back("DELETE FROM " + t + " WHERE id = 2");
  std::string script;
  for (const std::string& statement : all) script += statement + ";\n";

  test::ExchangeCountingRelay relay(GetTestServer().port);
  database_.SetPort(std::to_string(relay.Port()));
  struct Case {
    const char* name;
    bool goes_on;
    std::size_t ran;        // statements of the script that ran (up to the failing one on a stop)
    std::string seen;       // what the session sees afterwards
    std::string committed;  // what another session sees
  };
  std::string inserted;
  for (int i = 0; i < kInserts; ++i) inserted += ",n";
  const Case cases[] = {
      {"stops at the failure", false, 5, "a,b; -- #,c", ""},
      {"goes on after the failure", true, all.size(), "a!,c!" + inserted, "a!,b; -- #!,c!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    observer_.ExecSql(Utf8ToUtf16("DROP TABLE IF EXISTS " + t));
    transact_.Connect();
    transact_.SetAutoCommit(false);
    transact_.ExecSql(u"SET autocommit = 0");
    policy_.Groups.emplace();
    ASSERT_TRUE(transact_.CanRunGroups());
    seen_.clear();
    RecordStatements();
    std::vector<std::int64_t> rows;
    transact_.OnAfterBatchExec = [&](TObject*, std::int64_t& result) { rows.push_back(result); };
    std::vector<std::string> errors;
    transact_.OnBatchError = [&](TObject*, const Exception& error, bool& stop) {
      errors.push_back(error.Message());
      EXPECT_EQ(transact_.BatchCurrentLine(), 5);
      stop = !c.goes_on;
    };
    std::vector<std::pair<std::string, bool>> monitored;
    TZMonitor monitor;
    monitor.OnMonitorEvent = [&](TZMonitor*, const std::u16string& statement,
                                 const std::string& result) {
      if (Utf16ToUtf8(statement).find(table_) != std::string::npos || statement == u"COMMIT")
        monitored.emplace_back(Utf16ToUtf8(statement), result != kMonitorOk);
    };
    transact_.AddMonitor(&monitor);
    const int exchanges_before = relay.Exchanges();
    bool stopped = false;
    try {
      transact_.BatchExecSql(Utf8ToUtf16(script), nullptr, policy_);
    } catch (const EBatchSqlError& error) {
      stopped = true;
      EXPECT_EQ(error.Line(), 5);
      EXPECT_EQ(error.ErrorCode(), 1062);
      EXPECT_NE(error.Message().find("Duplicate entry"), std::string::npos) << error.Message();
    }
    const int exchanges = relay.Exchanges() - exchanges_before;
    transact_.DeleteMonitor(&monitor);
    EXPECT_EQ(stopped, !c.goes_on);

    // Each statement that ran announced, counted and reported once, in script order.
    std::vector<std::string> announced, expected_monitored;
    for (const Seen& s : seen_) announced.push_back(s.sql);
    EXPECT_EQ(announced, std::vector<std::string>(all.begin(), all.begin() + c.ran));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Duplicate entry"), std::string::npos) << errors[0];
    std::vector<std::int64_t> expected_rows = {0, 1, 1, 1};  // CREATE TABLE and three INSERTs
    if (c.goes_on) {
      expected_rows.insert(expected_rows.end(), {3, 0});  // UPDATE, COMMIT
      expected_rows.insert(expected_rows.end(), kInserts, 1);
      expected_rows.push_back(1);  // DELETE
    }
    EXPECT_EQ(rows, expected_rows);
    ASSERT_EQ(monitored.size(), c.ran) << "a statement reported twice, or one that never ran";
    for (std::size_t i = 0; i < c.ran; ++i) {
      EXPECT_EQ(monitored[i].first, all[i]);
      EXPECT_EQ(monitored[i].second, all[i] == failing) << all[i];
    }
    // The places the events saw are those of the statements (line n: statement n).
    for (std::size_t i = 0; i < seen_.size() && i < 7; ++i)
      EXPECT_EQ(seen_[i].line, static_cast<std::int64_t>(i + 1)) << seen_[i].sql;

    // CREATE TABLE, the group up to the failure, the rest of it, the COMMIT, the INSERTs after
    // it and the DELETE: one statement an exchange would be more than kInserts.
    if (c.goes_on) {
      EXPECT_LT(exchanges, 12) << exchanges << " exchanges";
    }
    // On a stop the statements after the failure in its group did not run: the UPDATE changed
    // nothing. What ran after the last COMMIT is the session's own until it commits.
    std::u16string value;
    transact_.SelectValue(Utf8ToUtf16("GROUP_CONCAT(v ORDER BY id) FROM " + t), value);
    EXPECT_EQ(Utf16ToUtf8(value), c.seen);
    EXPECT_EQ(Select("IFNULL(GROUP_CONCAT(v ORDER BY id), '') FROM " + t), c.committed);
    transact_.ExecSql(u"ROLLBACK");
    transact_.Disconnect();
  }
}

// ---- Blocks run again --------------------------------------------------------------------------

class BatchSqlRunsAgain : public BatchSqlBase, public ::testing::WithParamInterface<bool> {
 protected:
  Transport GetTransport() const override { return Transport::kDirect; }
  void TearDown() override {
    observer_.ExecSql(Utf8ToUtf16("DROP TABLE IF EXISTS `" + table_ + "_runs`"));
    BatchSqlBase::TearDown();
  }
};

// A failure that undoes the transaction (here a procedure that signals the deadlock error on its
// first runs, counting its runs in a table no rollback touches) runs the statements since the
// last COMMIT again, read again from the script: a stream of several pieces whose statements are
// longer than a piece, with a byte-order mark, a DELIMITER line inside the block, and a statement
// that failed otherwise and was let pass (it is not run again). Each run reports the same
// statements at the same lines; a block whose every run fails reports its statements undone,
// the failing one, and the rest not run; the rows end as the blocks that held them were kept.
TEST_P(BatchSqlRunsAgain, BlocksRunAgainFromTheScriptAtTheirPlaces) {
  const std::string t = "`" + table_ + "`";
  const std::string runs = "`" + table_ + "_runs`";
  const std::string p = "`" + procedure_ + "`";
  const std::string setup =
      CreateTable() + "CREATE TABLE " + runs + " (k INT PRIMARY KEY, n INT) ENGINE=MyISAM;\n" +
      "DELIMITER $$\nCREATE PROCEDURE " + p + "(IN pk INT, IN failing INT)\nBEGIN\n" +
      "  INSERT INTO " + runs + " VALUES (pk, 1) ON DUPLICATE KEY UPDATE n = n + 1;\n" +
      "  IF (SELECT n FROM " + runs + " WHERE k = pk) <= failing THEN\n" +
      "    SIGNAL SQLSTATE '40001' SET MYSQL_ERRNO = 1213, MESSAGE_TEXT = 'made deadlock';\n" +
      "  END IF;\nEND$$\nDELIMITER ;\n";
  const std::string wide(70000, 'w');  // 140,000 bytes a statement: longer than a piece
  const auto insert = [&](int id, const std::string& value) {
    return "INSERT INTO " + t + " VALUES (" + std::to_string(id) + ", '" + value + "')";
  };
  // The script after the setup: statement, delimiter it ends with.
  const std::vector<std::pair<std::string, std::string>> body = {
      {insert(1, wide), ";"},                                        // block A: runs 3 times
      {"INSERT INTO " + t + "_missing VALUES (1)", ";"},             // fails, let pass
      {"DELIMITER $$", ""},
      {insert(2, "two"), "$$"},
      {"DELIMITER ;", ""},
      {insert(3, wide), ";"},
      {"CALL " + p + "(1, 2)", ";"},
      {insert(4, "four"), ";"},
      {"COMMIT", ";"},
      {insert(5, wide), ";"},                                        // block B: fails every run
      {insert(6, "six"), ";"},
      {"CALL " + p + "(2, 9)", ";"},
      {insert(7, "seven"), ";"},
      {"COMMIT", ";"},
      {insert(8, "eight"), ";"},                                     // block C
      {"COMMIT", ";"},
  };
  std::string script = setup;
  const int first_line = static_cast<int>(std::count(setup.begin(), setup.end(), '\n')) + 1;
  std::vector<int> line_of;  // the line of each statement of the body
  for (const auto& [statement, end] : body) {
    line_of.push_back(first_line + static_cast<int>(line_of.size()));
    script += statement + end + "\n";
  }
  const auto statement_at = [&](std::size_t i) -> Seen {
    return {body[i].first, line_of[i], 0, 0};
  };
  // What the events see, in order: (index into the body, the outcome).
  enum Outcome { kOk, kError, kUndone, kNotRun };
  // The statement that undoes its block is announced and then run again with the block, without
  // a failure of its own, unless it was the last run.
  const std::vector<std::pair<std::size_t, Outcome>> expected = {
      {0, kOk}, {1, kError}, {3, kOk}, {5, kOk}, {6, kOk},          // A, run 1
      {0, kOk}, {3, kOk}, {5, kOk}, {6, kOk},                       // run 2
      {0, kOk}, {3, kOk}, {5, kOk}, {6, kOk}, {7, kOk}, {8, kOk},   // run 3, kept
      {9, kOk}, {10, kOk}, {11, kOk},                               // B, run 1
      {9, kOk}, {10, kOk}, {11, kOk},                               // run 2
      {9, kOk}, {10, kOk}, {11, kOk},                               // run 3
      {9, kOk}, {10, kOk}, {11, kOk},                               // run 4, the last
      {9, kUndone}, {10, kUndone}, {11, kError}, {12, kNotRun}, {13, kOk},
      {14, kOk}, {15, kOk},                                         // C
  };

  transact_.Connect();
  transact_.SetAutoCommit(false);
  // The setup runs first, on its own.
  {
    const std::u16string text = Utf8ToUtf16(setup);
    transact_.BatchExecSql(text, nullptr);
  }
  transact_.ExecSql(u"SET autocommit = 0");
  if (GetParam()) policy_.Groups.emplace();
  RunAgainOnDeadlock();
  struct Event {
    std::string sql;
    std::int64_t line;
    Outcome outcome;
  };
  std::vector<Event> events;
  transact_.OnBeforeBatchExec = [&](TObject*, std::u16string& sql) {
    events.push_back({Utf16ToUtf8(sql), transact_.BatchCurrentLine(), kOk});
  };
  transact_.OnBatchError = [&](TObject*, const Exception& error, bool& stop) {
    stop = false;
    const std::string& message = error.Message();
    events.back().outcome = message.find("was undone") != std::string::npos    ? kUndone
                            : message.find("was not run") != std::string::npos ? kNotRun
                                                                                : kError;
  };
  const std::string whole = script.substr(setup.size());
  std::istringstream stream(Utf16LeBytes(Utf8ToUtf16(whole), true), std::ios::binary);
  // The places count from the start of the text and stream together: the setup as text.
  transact_.BatchExecSql(u"", &stream, policy_);

  ASSERT_EQ(events.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("event " + std::to_string(i));
    const Seen want = statement_at(expected[i].first);
    EXPECT_EQ(events[i].sql.substr(0, 80), want.sql.substr(0, 80));
    EXPECT_EQ(events[i].sql.size(), want.sql.size());
    EXPECT_EQ(events[i].line, want.line - first_line + 1);
    EXPECT_EQ(events[i].outcome, expected[i].second);
  }
  EXPECT_EQ(rolled_back_, (std::vector<bool>{true, true, true, true, true, false}));
  EXPECT_EQ(Select("GROUP_CONCAT(id ORDER BY id) FROM " + t), "1,2,3,4,8");
  EXPECT_EQ(Select("LENGTH(v) FROM " + t + " WHERE id = 3"), std::to_string(wide.size()));
}

INSTANTIATE_TEST_SUITE_P(Exchanges, BatchSqlRunsAgain, ::testing::Bool(),
                         [](const auto& info) {
                           return std::string(info.param ? "InGroups" : "OneByOne");
                         });

// ---- Changes of data on every road -------------------------------------------------------------

// How the statements of a script reach the server: one by one, in groups on a direct
// connection, or in blocks through the tunnel.
struct Road {
  const char* name;
  Transport transport;
  bool groups;
  bool blocks;
};

class BatchSqlDataChanges : public BatchSqlBase, public ::testing::WithParamInterface<Road> {
 protected:
  Transport GetTransport() const override { return GetParam().transport; }
};

// Each INSERT, UPDATE and DELETE that runs is reported as a change of data once, whichever road
// it took and however its first word meets what follows (a backquoted name right after UPDATE);
// the REPLACE, the SET and the COMMIT are not.
TEST_P(BatchSqlDataChanges, EveryRowStatementIsReportedAsAChangeOfDataOnEveryRoad) {
  const Road& road = GetParam();
  const std::string t = "`" + table_ + "`";
  observer_.ExecSql(Utf8ToUtf16(CreateTable()));
  observer_.ExecSql(Utf8ToUtf16("INSERT INTO " + t + " VALUES (1, 'a'), (2, 'b')"));
  const std::string script = "UPDATE" + t + "SET v = 'c' WHERE id = 1;\n" +
                             "\tupdate " + t + " SET v = 'd' WHERE id = 2;\n" +
                             "INSERT INTO" + t + "VALUES (3, 'e');\n" +
                             "REPLACE INTO " + t + " VALUES (4, 'f');\n" +
                             "DELETE FROM`" + table_ + "`WHERE id = 3;\n" +
                             "SET @dv_changes = 1;\n" +
                             "COMMIT;\n";
  transact_.Connect();
  if (road.groups) {
    transact_.SetAutoCommit(false);
    transact_.ExecSql(u"SET autocommit = 0");
    policy_.Groups.emplace();
    ASSERT_TRUE(transact_.CanRunGroups());
  }
  if (road.blocks) {
    policy_.Blocks = TBatchBlocks();
    ASSERT_TRUE(transact_.CanRunBlocks());
  }
  int data_changes = 0;
  transact_.OnDataChange = [&](TObject* sender) {
    EXPECT_EQ(sender, &transact_);
    ++data_changes;
  };
  transact_.BatchExecSql(Utf8ToUtf16(script), nullptr, policy_);
  transact_.OnDataChange = nullptr;
  transact_.Disconnect();
  EXPECT_EQ(data_changes, 4);
  EXPECT_EQ(Select("GROUP_CONCAT(v ORDER BY id) FROM " + t), "c,d,f");
}

INSTANTIATE_TEST_SUITE_P(Roads, BatchSqlDataChanges,
                         ::testing::Values(Road{"DirectOneByOne", Transport::kDirect, false, false},
                                           Road{"DirectInGroups", Transport::kDirect, true, false},
                                           Road{"TunnelOneByOne", Transport::kTunnel, false, false},
                                           Road{"TunnelInBlocks", Transport::kTunnel, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

class BatchSqlWarnings : public BatchSqlBase,
                         public ::testing::WithParamInterface<std::tuple<Road, bool>> {
 protected:
  Transport GetTransport() const override { return std::get<0>(GetParam()).transport; }
};

// A statement the server ran with warnings (a value too long for its column, cut to fit) is
// told with its warnings before its report, on every road that runs a synchronization. A session
// whose sql_mode is not strict reads every statement's messages, also in a group; a strict one,
// where such warnings are rare (STRICT_TRANS_TABLES lets the second row of an INSERT into a
// table without transactions be cut), reads those of a group's last statement only (and of a
// statement run alone).
TEST_P(BatchSqlWarnings, StatementsWithWarningsAreToldWithThem) {
  const auto& [road, strict] = GetParam();
  const std::string t = "`" + table_ + "`";
  observer_.ExecSql(
      Utf8ToUtf16("CREATE TABLE " + t + " (id INT PRIMARY KEY, v VARCHAR(3)) ENGINE=MyISAM"));
  const std::string cut_1 = "INSERT INTO " + t + " VALUES (1, 'ab'), (101, 'abcdef')";
  const std::string cut_3 = "INSERT INTO " + t + " VALUES (3, 'ab'), (103, 'abcdef')";
  const std::string script =
      std::string("SET SESSION sql_mode = '") + (strict ? "STRICT_TRANS_TABLES" : "") + "';\n" +
      cut_1 + ";\nINSERT INTO " + t + " VALUES (2, 'ok');\n" + cut_3 + ";\nCOMMIT;\n";
  transact_.Connect();
  if (road.groups) {
    transact_.SetAutoCommit(false);
    transact_.ExecSql(u"SET autocommit = 0");
    policy_.Groups.emplace();
  }
  if (road.blocks) policy_.Blocks = TBatchBlocks();
  std::string statement;
  std::vector<std::string> told;
  transact_.OnBatchStatement = [&](TObject*, std::u16string_view sql) {
    statement = Utf16ToUtf8(sql);
  };
  transact_.OnBatchWarnings = [&](TObject* sender, const TStatementWarnings& warnings) {
    EXPECT_EQ(sender, &transact_);
    std::string text = statement + ": " + std::to_string(warnings.Count);
    for (const std::string& message : warnings.Messages) text += " | " + message;
    told.push_back(text);
  };
  transact_.BatchExecSql(Utf8ToUtf16(script), nullptr, policy_);
  transact_.Disconnect();
  // (A strict mode words it otherwise.)
  const std::string cut = strict ? ": 1 | Warning 1406: Data too long for column 'v' at row 2"
                                 : ": 1 | Warning 1265: Data truncated for column 'v' at row 2";
  // The three INSERTs go together in a group (directly) or in the script's group (in a block).
  if (strict && (road.groups || road.blocks))
    EXPECT_EQ(told, std::vector<std::string>{cut_3 + cut});
  else
    EXPECT_EQ(told, (std::vector<std::string>{cut_1 + cut, cut_3 + cut}));
  EXPECT_EQ(Select("COUNT(*) FROM " + t + " WHERE v = 'abc'"), "2");
}

INSTANTIATE_TEST_SUITE_P(
    Roads, BatchSqlWarnings,
    ::testing::Combine(::testing::Values(Road{"DirectOneByOne", Transport::kDirect, false, false},
                                         Road{"DirectInGroups", Transport::kDirect, true, false},
                                         Road{"TunnelInBlocks", Transport::kTunnel, false, true}),
                       ::testing::Bool()),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) ? "Strict" : "NotStrict");
    });

}  // namespace
}  // namespace dv
