// Long values kept on the server under a handle: the blob-object routines and the streams a
// dataset hands out for such values, over a blob object of the tests' own that keeps its values
// in memory and records every call.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dataaccess/client/direct_blob.h"
#include "dataaccess/datasets/blob_stream.h"
#include "dataaccess/datasets/sql_dataset.h"
#include "platform/data_source.h"
#include "platform/exceptions.h"
#include "platform/text_conv.h"

namespace dv {
namespace {

// A session that counts the transactions started and ended for it.
class CountingSession : public TDirTransact {
 public:
  explicit CountingSession(TDirConnect* connect) : TDirTransact(connect) {}
  // Sets the inherited members directly and runs no SQL, so the routines under test see an active
  // transaction without any database behind it.
  void StartTransaction() override {
    ++started;
    active_ = true;
    status_ = csOk;
  }
  // Leaves active_ as it is. Where a test expects Active() to be false after a routine, it is
  // therefore the routine that has to put the mark back, not this override.
  void EndTransaction() override {
    ++ended;
    status_ = csOk;
  }
  int started = 0;
  int ended = 0;
};

// The server side: values by handle, and the operations that fail.
struct BlobServer {
  // A handle that is present with an empty string is an existing empty value; a missing key means
  // that the server knows no such value.
  std::map<std::uint64_t, std::string> values;
  // Starts above the handles the tests enter by hand (5, 7, 9, 41, 42), so a created value cannot
  // land on one of those.
  std::uint64_t next_handle = 100;
  // MemoryBlob looks at these switches after it has recorded the call, so an operation that fails
  // still shows up in calls.
  bool open_fails = false;
  bool create_fails = false;
  bool drop_fails = false;
  std::vector<std::int64_t> read_requests;   // count asked for per ReadChunk
  std::vector<std::int64_t> written_chunks;  // count given per WriteChunk
  std::vector<std::string> calls;            // operation, and whether a transaction was active
  // Raised and lowered by MemoryBlob's constructor and destructor; 0 after a stream has gone shows
  // that its blob object went with it.
  int objects_alive = 0;
};

// Holds its server by reference, so the BlobServer has to outlive each object made over it.
// Several objects may work on one server: they share the values, but each has its own handle and
// read position.
class MemoryBlob : public TDirBlob {
 public:
  // A handle of 0 stands for "no value yet"; CreateBlob replaces it with a real one.
  MemoryBlob(BlobServer& server, TDirTransact* transact, std::uint64_t handle)
      : TDirBlob(transact, handle), server_(server) {
    ++server_.objects_alive;
  }
  ~MemoryBlob() override { --server_.objects_alive; }

  // Looks the handle up with count(), because indexing the map would insert an unknown handle and
  // make the open succeed. The position goes back to 0, so that one object can read its value
  // again from the start.
  void Open() override {
    Record("open");
    status_ = server_.open_fails || !server_.values.count(handle_) ? bsFail : bsOk;
    position_ = 0;
  }
  void Close() override {
    Record("close");
    status_ = bsOk;
  }
  // Gives the object a new handle. When creation is set to fail, it returns before handle_ or the
  // map is touched, so no half-made value is left behind.
  void CreateBlob() override {
    Record("create");
    if (server_.create_fails) {
      status_ = bsFail;
      return;
    }
    handle_ = server_.next_handle++;
    // Indexing alone inserts an empty string, so the handle exists before the first chunk arrives.
    server_.values[handle_];
    status_ = bsOk;
  }
  // A failing drop returns before the erase and keeps handle_, so the same object can try again
  // later. After a successful one the handle is 0, the state of an object without a value.
  void DropBlob() override {
    Record("drop");
    if (server_.drop_fails) {
      status_ = bsFail;
      return;
    }
    server_.values.erase(handle_);
    handle_ = 0;
    status_ = bsOk;
  }
  // Hands out at most what is left and moves the position by that much. A value of 2500 bytes read
  // in requests of 1024 gives 1024, 1024 and 452; a further request would give 0. A handle without
  // a value makes at() throw instead of passing for an empty value.
  std::int64_t ReadChunk(void* buffer, std::int64_t count) override {
    server_.read_requests.push_back(count);
    const std::string& value = server_.values.at(handle_);
    const std::size_t n =
        std::min<std::size_t>(static_cast<std::size_t>(count), value.size() - position_);
    value.copy(static_cast<char*>(buffer), n, position_);
    position_ += n;
    return static_cast<std::int64_t>(n);
  }
  // Appends and ignores position_, so the chunks have to come in order, after a CreateBlob that
  // supplied the empty value.
  void WriteChunk(const void* buffer, std::int64_t count) override {
    server_.written_chunks.push_back(count);
    server_.values[handle_].append(static_cast<const char*>(buffer),
                                   static_cast<std::size_t>(count));
  }

 private:
  // Notes the transaction state at the moment of the call, which lets a test check both the order
  // of the steps and that they ran inside a transaction. Chunk transfers are not listed here;
  // their sizes go into read_requests and written_chunks.
  void Record(const std::string& operation) {
    server_.calls.push_back(operation +
                            (transact_ && transact_->Active() ? " (in transaction)" : ""));
  }
  BlobServer& server_;
  std::size_t position_ = 0;
};

// Gives the text of the database error the call raised, or an empty string when it raised none, so
// a missing error fails the comparison with the expected text. Exceptions of other types pass
// through to the test.
std::string DatabaseErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const EDatabaseError& error) {
    return error.Message();
  }
  return "";
}

// A value of n bytes that shows where each byte sits.
std::string Pattern(std::size_t n) {
  std::string value(n, '\0');
  // The letters repeat every 26 bytes, and 1024 is no multiple of 26: byte 1024 is 'k' (1024 % 26
  // = 10), not 'a'. A chunk that is lost, repeated or swapped therefore changes the text.
  for (std::size_t i = 0; i < n; ++i) value[i] = static_cast<char>('a' + i % 26);
  return value;
}

// ---- The routines -----------------------------------------------------------------------------

struct BlobObjectRoutines : ::testing::Test {
  // Declared before session, which takes its address.
  TDirConnect connect;
  CountingSession session{&connect};
  BlobServer server;
};

// A read goes on until a request returns fewer bytes than it asked for. When the size is a
// multiple of 1024, the last full chunk cannot show that the value has ended, so one more request
// follows and returns 0: two requests for 1024 bytes, three for 2048. Writing knows the size and
// needs no such extra step.
TEST_F(BlobObjectRoutines, ValuesMoveInChunksOf1024Bytes) {
  struct Case {
    std::size_t size;
    std::vector<std::int64_t> reads;   // ReadChunk requests until one comes back short
    std::vector<std::int64_t> writes;  // pieces written
  };
  const Case cases[] = {
      {1, {1024}, {1}},
      {1024, {1024, 1024}, {1024}},
      {2500, {1024, 1024, 1024}, {1024, 1024, 452}},
      {2048, {1024, 1024, 1024}, {1024, 1024}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    server.read_requests.clear();
    server.written_chunks.clear();
    const std::string value = Pattern(c.size);
    // Starts without a handle, so writing has to create the value first; the handle it gets is
    // what the reader below is built with.
    MemoryBlob writer(server, &session, 0);
    WriteBlobObject(writer, value);
    EXPECT_EQ(server.written_chunks, c.writes);
    ASSERT_NE(writer.Handle(), 0u);
    EXPECT_EQ(server.values[writer.Handle()], value);

    MemoryBlob reader(server, &session, writer.Handle());
    std::string read;
    ReadBlobObject(reader, read);
    EXPECT_EQ(server.read_requests, c.reads);
    EXPECT_EQ(read, value);
  }
}

TEST_F(BlobObjectRoutines, WorkRunsInATransactionOfItsOwnOnlyWhenNoneIsActive) {
  server.values[7] = "seven";
  MemoryBlob blob(server, &session, 7);
  std::string read;
  ReadBlobObject(blob, read);
  EXPECT_EQ(read, "seven");
  EXPECT_EQ(server.calls,
            (std::vector<std::string>{"open (in transaction)", "close (in transaction)"}));
  EXPECT_EQ(session.started, 1);
  EXPECT_EQ(session.ended, 1);
  EXPECT_FALSE(session.Active());  // the mark is back as it was

  // Replacing drops and writes inside one transaction.
  server.calls.clear();
  // The second transaction covers both halves: started goes from 1 to 2, not to 3. If the drop and
  // the create ran in separate transactions, a failure between them could lose the old value for
  // good.
  ReplaceBlobObject(blob, "eight");
  EXPECT_EQ(server.calls,
            (std::vector<std::string>{"drop (in transaction)", "close (in transaction)",
                                      "create (in transaction)", "close (in transaction)"}));
  EXPECT_EQ(session.started, 2);
  EXPECT_EQ(session.ended, 2);
  EXPECT_EQ(server.values.count(7), 0u);
  // The blob object itself carries the new handle after the replacement; a caller has to take it
  // from there, since handle 7 is gone.
  EXPECT_EQ(server.values[blob.Handle()], "eight");

  // A transaction the caller runs is used as it is.
  session.StartTransaction();
  // Taken after the test's own start, which has already raised the counter. The drop may neither
  // start another transaction nor end this one, so ended stays at 2 and the session stays active.
  const int started = session.started;
  DropBlobObject(blob);
  EXPECT_EQ(session.started, started);
  EXPECT_EQ(session.ended, 2);
  EXPECT_TRUE(session.Active());

  // A session without a connection object starts nothing.
  CountingSession bare(nullptr);
  server.values[9] = "nine";
  MemoryBlob unconnected(server, &bare, 9);
  ReadBlobObject(unconnected, read);
  EXPECT_EQ(read, "nine");
  EXPECT_EQ(bare.started, 0);
}

TEST_F(BlobObjectRoutines, FailuresRaiseTheirTextsAndEndTheTransaction) {
  server.values[5] = "five";
  struct Case {
    const char* name;
    // Names the switch that makes this case fail, so that the loop can set it before the run and
    // clear it afterwards.
    bool BlobServer::*fails;
    std::function<void(MemoryBlob&)> run;
    const char* error;
  };
  const Case cases[] = {
      {"read", &BlobServer::open_fails,
       [](MemoryBlob& b) {
         std::string data = "kept";
         ReadBlobObject(b, data);
       },
       "Can't read the blob"},
      {"write", &BlobServer::create_fails, [](MemoryBlob& b) { WriteBlobObject(b, "x"); },
       "Can't create the blob"},
      {"drop", &BlobServer::drop_fails, [](MemoryBlob& b) { DropBlobObject(b); },
       "Can't remove the blob"},
      {"replace", &BlobServer::drop_fails, [](MemoryBlob& b) { ReplaceBlobObject(b, "x"); },
       "Can't remove the blob"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.*c.fails = true;
    // Each run has to end exactly the one transaction it began, although an exception leaves the
    // routine; a transaction left open would carry over into the next case.
    const int ended = session.ended;
    MemoryBlob blob(server, &session, 5);
    EXPECT_EQ(DatabaseErrorOf([&] { c.run(blob); }), c.error);
    EXPECT_EQ(session.ended, ended + 1);
    EXPECT_FALSE(session.Active());
    server.*c.fails = false;
  }
  // The value survives all four cases: the write fails before it has a handle, and the drop, also
  // as the first half of a replacement, fails before anything is erased.
  EXPECT_EQ(server.values[5], "five");
}

// With handle 0 there is nothing to read or drop, and empty data creates no value. The empty call
// list shows that the routines return before they reach the blob object, and the read leaves the
// caller's string as it was.
TEST_F(BlobObjectRoutines, NothingHappensWithoutHandleOrData) {
  MemoryBlob blob(server, &session, 0);
  std::string data = "untouched";
  ReadBlobObject(blob, data);
  DropBlobObject(blob);
  WriteBlobObject(blob, "");
  ReplaceBlobObject(blob, "");
  EXPECT_EQ(data, "untouched");
  EXPECT_TRUE(server.calls.empty());
  EXPECT_TRUE(server.values.empty());
}

// ---- Streams handed out by a dataset ------------------------------------------------------------

using Row = std::vector<std::optional<std::string>>;

// A statement over rows in memory whose column "doc" holds handles of values on BlobServer.
class HandleQuery : public TDirQuery {
 public:
  HandleQuery(BlobServer& server, TDirTransact* session) : server_(server), session_(session) {}
  std::vector<Row> rows;

  void Open() override {
    TDirQuery::Close();
    // Set before the field index is built, because GetFieldCount answers 0 while the query is not
    // active.
    active_ = true;
    status_ = qsTuplesOk;
    BuildFieldIndex(*this);
    First();
  }
  int GetFieldCount() override { return active_ ? 3 : 0; }
  std::int64_t GetRecordCount() override {
    return active_ ? static_cast<std::int64_t>(rows.size()) : 0;
  }
  std::u16string GetFieldName(int field) override {
    static const char16_t* names[] = {u"id", u"doc", u"note"};
    // Expects a field from 0 to 2 and checks no range; the three names match the count
    // GetFieldCount gives.
    return names[field];
  }
  TFieldType GetFieldDataType(int field) override {
    return field == 0 ? ftLargeint : field == 1 ? ftBlob : ftWideString;
  }
  std::int64_t GetFieldDisplaySize(int) override { return 20; }
  // True for a null in the row and also when the cursor stands on no row, since Value gives a null
  // pointer for both.
  bool FieldIsNull(int field) override { return !Value(field); }
  std::u16string GetField(int field) override {
    const std::optional<std::string>* v = Value(field);
    return v ? Utf8ToUtf16(**v) : std::u16string();
  }
  // The caller owns the new object, which works on the shared server and session, so its calls and
  // transactions are counted with the rest.
  std::unique_ptr<TDirBlob> CreateBlobObject(std::uint64_t handle) override {
    return std::make_unique<MemoryBlob>(server_, session_, handle);
  }

 private:
  // Points into rows, so the result holds only until rows changes. The row number counts from 0,
  // and one outside the rows gives a null pointer instead of an access past the end.
  const std::optional<std::string>* Value(int field) const {
    if (!active_ || eof_ || rec_no_ < 0 || rec_no_ >= static_cast<std::int64_t>(rows.size()))
      return nullptr;
    const std::optional<std::string>& v = rows[static_cast<std::size_t>(rec_no_)][field];
    return v ? &v : nullptr;
  }
  BlobServer& server_;
  TDirTransact* session_;
};

// A dataset family whose table "t" keeps "doc" on the server: rows carry its handle only.
class HandleDataset : public TZDataset {
 public:
  HandleDataset(BlobServer& server, TDirTransact* session) {
    SetDatabaseKind(dkMySql);
    auto statement = std::make_unique<HandleQuery>(server, session);
    // Kept as a plain pointer before ownership moves to the dataset, so that the tests can still
    // fill its rows.
    query = statement.get();
    SetStatement(std::move(statement));
    SetRequestLive(true);
    SetCachedUpdates(true);
    SetSqlText(u"SELECT id, doc, note FROM t");
  }
  // Closes the cursor while this class's overrides can still be called; in a base class
  // destructor, virtual calls would no longer reach them.
  ~HandleDataset() override { CloseCursorQuietly(); }
  HandleQuery* query;

 protected:
  void PrepareConnection() override {}
  // Takes rows from the statement until the count of rows has grown or the statement is at its
  // end. A record that does not raise Count() does not stop the loop, so the next row is tried.
  void FetchRow() override {
    const std::int32_t shown = Rows().Count();
    while (!StatementAtEnd() && Rows().Count() == shown) {
      // Opening leaves the query on its first row. Moving on before any record has been taken
      // would skip that row.
      if (Rows().Taken() > 0) query->Next();
      if (StatementAtEnd()) break;
      TSqlRecord* record = Rows().AddRecord();
      for (std::int32_t i = 0; i < Rows().Fields().Count(); ++i) {
        const TSqlFieldDescription* d = Rows().Fields().Items(i);
        // Field numbers count from 1, the query's columns from 0.
        const int column = dynamic_cast<const TDataSetField*>(d->BoundField)->FieldNo() - 1;
        if (query->FieldIsNull(column)) continue;
        const std::u16string text = query->GetField(column);
        // For a BLOB column the text is a handle, not the value: "41" is stored as low half 41 and
        // high half 0. The cell is marked as not null although its data is still empty, because
        // the value exists and is loaded later.
        if (TSqlBlobValue* cell = Rows().BlobOf(*d, record)) {
          const std::uint64_t handle = std::stoull(Utf16ToUtf8(text));
          cell->HandleLow = static_cast<std::uint32_t>(handle);
          cell->HandleHigh = static_cast<std::uint32_t>(handle >> 32);
          Rows().SetFieldNull(*d, false, record);
        } else {
          Rows().WriteFieldText(*d, text, record);
        }
      }
    }
  }
  void ReadTableFields(std::u16string_view table, std::u16string_view,
                       TSqlFields& fields) override {
    fields.AddDescription(table, u"id", u"id", "bigint", ftLargeint, 0, 0, 0, false, "", false, 0,
                          0);
    fields.AddDescription(table, u"doc", u"doc", "blob", ftBlob, 0, 0, 0, true, "", false, 1, 0);
    fields.AddDescription(table, u"note", u"note", "varchar(20)", ftWideString, 20, 0, 0, true, "",
                          false, 0, 0);
  }
  void ReadTableIndices(std::u16string_view table, std::u16string_view, TSqlFields&,
                        TSqlIndices& indices) override {
    indices.AddIndexColumns(u"PRIMARY", table, stAscending, ktPrimaryKey, u"id");
  }
};

struct HandleBlobStreams : ::testing::Test {
  // The members declared below are already constructed when this body runs. The rows have to be in
  // place before Open, which fetches from them.
  HandleBlobStreams() {
    server.values[41] = Pattern(1500);
    server.values[42] = "second";
    dataset.query->rows = {{"1", "41", "one"}, {"2", "42", "two"}};
    dataset.Open();
  }
  // Reads from the start wherever the stream stands, and cuts the string to the bytes really
  // delivered, so a short read shows up as a shorter value.
  std::string Read(TZMemoStream& stream) {
    std::string out(static_cast<std::size_t>(stream.BlobSize()), '\0');
    stream.Seek(0, soBeginning);
    out.resize(static_cast<std::size_t>(stream.Read(out.data(), stream.BlobSize())));
    return out;
  }
  // The value the buffer's record holds for doc, without touching the server.
  std::string Held(TSqlBuffer& buffer, TSqlRecord* record) {
    const TSqlFieldDescription& d = *buffer.Fields().Items(1);
    return buffer.BlobOf(d, record)->Data;
  }
  // Joins the two 32-bit halves that the cell keeps; the high half has to be widened before it is
  // shifted.
  std::uint64_t HandleOf(TSqlBuffer& buffer, TSqlRecord* record) {
    const TSqlBlobValue* cell = buffer.BlobOf(*buffer.Fields().Items(1), record);
    return (static_cast<std::uint64_t>(cell->HandleHigh) << 32) | cell->HandleLow;
  }
  TDataSetField& Doc() { return dataset.FieldByName("doc"); }

  TDirConnect connect;
  CountingSession session{&connect};
  BlobServer server;
  // Declared last and so destroyed first, while the server and the session its query refers to
  // still exist.
  HandleDataset dataset{server, &session};
};

TEST_F(HandleBlobStreams, ALoadedValueIsKeptInTheRowAndItsCachedCopy) {
  // A pending change puts a copy of row 1 into the change cache, without its value.
  dataset.Edit();
  dataset.FieldByName("note").SetValue(TVariant(std::u16string(u"changed")));
  dataset.Post();
  ASSERT_EQ(dataset.ChangeCache().Count(), 1);
  TSqlRecord* row = dataset.Rows().RecordAt(0);
  TSqlRecord* cached = dataset.ChangeCache().RecordAt(0);
  ASSERT_EQ(cached->Id, row->Id);
  EXPECT_EQ(Held(dataset.ChangeCache(), cached), "");

  // Reading in an edit loads the value once: into the edit buffer, the row and the copy.
  dataset.Edit();
  {
    std::unique_ptr<TZMemoStream> stream = dataset.CreateBlobStream(Doc(), bmRead);
    ASSERT_NE(dynamic_cast<TZBlobStream*>(stream.get()), nullptr);
    EXPECT_EQ(Read(*stream), Pattern(1500));
  }
  // 1500 bytes take two requests: 1024 bytes, then 476, which is short and ends the read.
  EXPECT_EQ(server.read_requests, (std::vector<std::int64_t>{1024, 1024}));
  EXPECT_EQ(Held(dataset.Rows(), row), Pattern(1500));
  EXPECT_EQ(Held(dataset.ChangeCache(), cached), Pattern(1500));
  {
    std::unique_ptr<TZMemoStream> again = dataset.CreateBlobStream(Doc(), bmRead);
    EXPECT_EQ(Read(*again), Pattern(1500));
  }
  EXPECT_EQ(server.read_requests.size(), 2u);  // not read again
  dataset.Cancel();
  EXPECT_EQ(server.objects_alive, 0);

  // Row 2 has no cached copy: the row alone takes the value.
  dataset.Next();
  std::unique_ptr<TZMemoStream> second = dataset.CreateBlobStream(Doc(), bmRead);
  EXPECT_EQ(Read(*second), "second");
  EXPECT_EQ(Held(dataset.Rows(), dataset.Rows().RecordAt(1)), "second");
  // Loading row 2 must not write into the cached copy of row 1.
  EXPECT_EQ(Held(dataset.ChangeCache(), cached), Pattern(1500));
}

TEST_F(HandleBlobStreams, AChangedValueReplacesTheServerValueAndTakesItsHandle) {
  dataset.Edit();
  {
    std::unique_ptr<TZMemoStream> stream = dataset.CreateBlobStream(Doc(), bmWrite);
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(server.read_requests.empty());  // writing from nothing reads nothing
    stream->Write("new value", 9);
    auto& blob_stream = dynamic_cast<TZBlobStream&>(*stream);
    // Drops the value under 41 and stores the new one under a fresh handle, which the stream's
    // blob object carries from then on.
    blob_stream.Flush();
    EXPECT_EQ(server.values.count(41), 0u);
    EXPECT_EQ(server.values[blob_stream.BlobObject().Handle()], "new value");
    // A second change after a flush is written back when the stream ends.
    stream->Write("!", 1);
  }
  EXPECT_TRUE(Doc().Modified());
  dataset.Post();
  const std::uint64_t handle = HandleOf(dataset.Rows(), dataset.Rows().RecordAt(0));
  EXPECT_EQ(server.values.at(handle), "new value!");
  // Two values are left: 42, which belongs to the other row, and the last one written for this
  // row.
  EXPECT_EQ(server.values.size(), 2u);  // the intermediate value was dropped as well
  EXPECT_EQ(Held(dataset.Rows(), dataset.Rows().RecordAt(0)), "new value!");
}

TEST_F(HandleBlobStreams, AFailedWriteBackReachesTheCallerAndCanBeRetried) {
  dataset.Edit();
  std::unique_ptr<TZMemoStream> stream = dataset.CreateBlobStream(Doc(), bmReadWrite);
  auto& blob_stream = dynamic_cast<TZBlobStream&>(*stream);
  stream->Seek(0, soEnd);
  stream->Write("+", 1);
  server.drop_fails = true;
  EXPECT_EQ(DatabaseErrorOf([&] { blob_stream.Flush(); }), "Can't remove the blob");
  EXPECT_EQ(server.values[41], Pattern(1500));  // the server keeps its value
  server.drop_fails = false;
  // The failed attempt has to leave the stream marked as changed, or this second Flush would find
  // nothing to write.
  blob_stream.Flush();
  EXPECT_EQ(server.values[blob_stream.BlobObject().Handle()], Pattern(1500) + "+");
}

TEST_F(HandleBlobStreams, AValueThatCannotBeReadGivesNoStream) {
  server.open_fails = true;
  EXPECT_EQ(DatabaseErrorOf([&] { dataset.CreateBlobStream(Doc(), bmRead); }),
            "Can't read the blob");
  // The failed read has ended its transaction, and the blob object made for the stream is freed
  // although the caller never received a stream.
  EXPECT_EQ(session.ended, session.started);
  EXPECT_EQ(server.objects_alive, 0);
}

// Calculated fields are computed again when the dataset resynchronises (a changed choice of
// the record types shown, say): a handler that reads a value kept on the server gets the value
// itself then too, and can tell that a resync runs.
TEST(HandleBlobStreamsInResync, ACalculatedFieldReadsTheRealValueDuringAResync) {
  TDirConnect connect;
  CountingSession session{&connect};
  BlobServer server;
  server.values[41] = "the document";
  HandleDataset dataset{server, &session};
  dataset.query->rows = {{"1", "41", "one"}};
  dataset.CalcFieldDefs().Add("doc_text", ftWideString, 100, false, 0);
  struct Seen {
    bool in_resync;
    std::string doc;
  };
  std::vector<Seen> seen;
  dataset.OnCalcFields = [&](TDataSet*) {
    std::unique_ptr<TZMemoStream> stream =
        dataset.CreateBlobStream(dataset.FieldByName("doc"), bmRead);
    ASSERT_NE(stream, nullptr);
    std::string text(static_cast<std::size_t>(stream->BlobSize()), '\0');
    text.resize(static_cast<std::size_t>(stream->Read(text.data(), stream->BlobSize())));
    seen.push_back({dataset.InResync(), text});
    dataset.FieldByName("doc_text").SetValue(TVariant(Utf8ToUtf16(text)));
  };
  dataset.Open();
  ASSERT_FALSE(seen.empty());
  // Checks the last call, so the test does not depend on how often the handler runs.
  EXPECT_FALSE(seen.back().in_resync);
  EXPECT_EQ(seen.back().doc, "the document");

  seen.clear();
  // Sets the choice it already has; the resync and the new calculation follow even so.
  dataset.SetShowRecordTypes(dataset.ShowRecordTypes());
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(seen.back().in_resync);
  EXPECT_EQ(seen.back().doc, "the document");
  EXPECT_EQ(dataset.FieldByName("doc_text").AsString(), "the document");
  EXPECT_FALSE(dataset.InResync());

  // The handlers of a layout change run in a resync as well; a failing one leaves it ended.
  class LayoutLink : public TDataLink {
   public:
    explicit LayoutLink(HandleDataset& dataset) : dataset_(dataset) {}
    std::vector<bool> in_resync;
    bool fail = false;

   protected:
    void LayoutChanged() override {
      // Recorded before the throw, so the failing call is counted too.
      in_resync.push_back(dataset_.InResync());
      if (fail) throw EDatabaseError("layout");
    }

   private:
    HandleDataset& dataset_;
  };
  TDataSource source;
  source.SetDataSet(&dataset);
  LayoutLink link(dataset);
  link.SetDataSource(&source);
  dataset.DataEvent(deLayoutChange);
  dataset.DataEvent(deDataSetChange);  // any other event: no resync
  link.fail = true;
  EXPECT_THROW(dataset.DataEvent(deLayoutChange), EDatabaseError);
  // Two entries, from the plain and the failing layout change; the event between them added none.
  EXPECT_EQ(link.in_resync, (std::vector<bool>{true, true}));
  EXPECT_FALSE(dataset.InResync());
  link.SetDataSource(nullptr);
}

}  // namespace
}  // namespace dv
