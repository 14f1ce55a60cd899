/*
 * Checks the stream that reads and writes a BLOB value directly in a row buffer's record. Site
 * plays both the dataset the stream talks to and the owner of the buffer, with public switches for
 * its state and counters for the notifications it gets. A test sets a value and the switches,
 * works through a stream, and then compares the record's bytes and the counters. The signal for a
 * change is sent when the stream is destroyed, so many tests put the stream in a block of its own
 * and check after it.
 */
#include "dataaccess/datasets/blob_stream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dataaccess/datasets/row_buffer.h"
#include "platform/exceptions.h"
#include "platform/field.h"

namespace dv {
namespace {

// A dataset stand-in with one BLOB field, one integer field and a current record.
class Site : public TZBlobStreamSite, public TZRowBufferOwner {
 public:
  // The fields are declared before rows_, so they are already constructed when the buffer receives
  // its owner and can ask for them through BufferFields.
  Site() : blob_("data", ftBlob), number_("n", ftInteger), rows_(this) {
    rows_.BindFields(TSqlFields());
    record_ = rows_.AddRecord();
  }

  // The row buffer's owner side.
  TZDatabaseKind DatabaseKind() const override { return dkMySql; }
  // The order matters: BlobColumn takes column 0 as the BLOB.
  std::vector<TField*> BufferFields() const override {
    return {const_cast<TField*>(&blob_), const_cast<TField*>(&number_)};
  }

  // The stream's site side.
  TSqlBuffer& BlobRows() override { return rows_; }
  TSqlRecord* ActiveRowBuffer() override { return has_record ? record_ : nullptr; }
  bool IsEditing() const override { return editing; }
  bool IsFieldModified(const TField&) const override { return field_modified; }
  void MarkFieldModified(TField&) override {
    field_modified = true;
    ++marked;
  }
  void SignalFieldChange(TField&) override {
    // Counted before the throw, so a test can tell that a failing signal was sent.
    ++signalled;
    if (signal_throws) throw EDatabaseError("data link failed");
  }

  TField& Blob() { return blob_; }
  TField& Number() { return number_; }
  const TSqlFieldDescription& BlobColumn() const { return *rows_.Fields().Items(0); }
  // The value as the record holds it; "(null)" when null.
  std::string Value() const {
    std::string bytes;
    return rows_.ReadFieldBytes(BlobColumn(), record_, bytes) ? bytes : "(null)";
  }
  void SetValue(const std::string& bytes) {
    rows_.WriteFieldBytes(BlobColumn(), bytes.data(), bytes.size(), record_);
  }
  TSqlRecord* Record() { return record_; }

  bool editing = true;
  bool has_record = true;
  bool field_modified = false;
  bool signal_throws = false;
  int marked = 0;
  int signalled = 0;

 private:
  TField blob_;
  TField number_;
  TSqlBuffer rows_;
  TSqlRecord* record_;
};

// The small chunk forces several reads: 7 bytes arrive as 3, 3 and 1, and the 0 after them ends
// the loop.
std::string ReadAll(TZMemoStream& stream) {
  std::string out;
  char chunk[3];
  for (std::int64_t n; (n = stream.Read(chunk, sizeof chunk)) > 0;) out.append(chunk, n);
  return out;
}

TEST(MemoStream, WritingOutsideEditingIsRefused) {
  Site site;
  site.SetValue("stored");
  site.editing = false;
  try {
    TZMemoStream stream(site, site.Blob(), bmWrite);
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Not in Insert or Edit mode");
  }
  EXPECT_THROW(TZMemoStream(site, site.Blob(), bmReadWrite), EDatabaseError);
  {
    TZMemoStream stream(site, site.Blob(), bmRead);
    EXPECT_EQ(ReadAll(stream), "stored");
  }
  // A field already modified may be written.
  site.field_modified = true;
  // Editing is still off here; the field's modified mark alone allows the write mode.
  TZMemoStream stream(site, site.Blob(), bmReadWrite);
  EXPECT_TRUE(stream.Opened());
}

TEST(MemoStream, FieldWithoutDescriptionIsAnInternalError) {
  Site site;
  // Not among the fields Site gives the buffer, so the buffer has no column for it.
  TField stranger("other", ftBlob);
  try {
    TZMemoStream stream(site, stranger, bmRead);
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Internal fatal error");
  }
}

TEST(MemoStream, WithoutARecordTheStreamStaysClosed) {
  Site site;
  site.has_record = false;
  site.editing = false;  // not even checked
  // The missing record is noticed before the edit state, so this gives a closed stream and no
  // exception, although editing is off and the mode is for writing.
  TZMemoStream stream(site, site.Blob(), bmWrite);
  EXPECT_FALSE(stream.Opened());
  char buffer[4] = {};
  EXPECT_EQ(stream.Write("ab", 2), 0);
  EXPECT_EQ(stream.Read(buffer, 4), 0);
  EXPECT_EQ(stream.BlobSize(), 0);
  stream.Truncate();
  EXPECT_FALSE(stream.Modified());
  // A column that holds no BLOB cannot be streamed either.
  site.has_record = true;
  TZMemoStream number(site, site.Number(), bmRead);
  EXPECT_FALSE(number.Opened());
}

TEST(MemoStream, ReadsInChunksKeepingZeroBytes) {
  Site site;
  // The length is given explicitly, because the string would otherwise end at its first zero byte,
  // which here is the very first one.
  const std::string bytes("\0a\0b\xff\0c", 7);
  site.SetValue(bytes);
  TZMemoStream stream(site, site.Blob(), bmRead);
  EXPECT_EQ(stream.BlobSize(), 7);
  EXPECT_EQ(ReadAll(stream), bytes);
  EXPECT_EQ(stream.Position(), 7);
  EXPECT_FALSE(stream.Modified());
}

// A seek beyond the end is allowed and changes nothing by itself. The write at 10 fills the gap
// after the 4 old bytes with 6 zero bytes and adds its 2, which makes 12.
TEST(MemoStream, WritingPastTheEndGrowsWithZeroBytes) {
  Site site;
  site.SetValue("abcd");
  {
    TZMemoStream stream(site, site.Blob(), bmReadWrite);
    EXPECT_EQ(stream.Seek(10, soBeginning), 10);
    char buffer[4];
    EXPECT_EQ(stream.Read(buffer, 4), 0);
    EXPECT_EQ(stream.Write("xy", 2), 2);
    EXPECT_EQ(stream.BlobSize(), 12);
    EXPECT_EQ(stream.Position(), 12);
    // The record holds the value from the first write on.
    EXPECT_EQ(site.Value(), std::string("abcd\0\0\0\0\0\0xy", 12));
    // Overwriting inside the value keeps its size.
    stream.Seek(-11, soEnd);
    stream.Write("B", 1);
    EXPECT_EQ(stream.Seek(0, soCurrent), 2);
  }
  EXPECT_EQ(site.Value(), std::string("aBcd\0\0\0\0\0\0xy", 12));
  // Two writes mark the field once, and the change is signalled once, when the stream closes.
  EXPECT_EQ(site.marked, 1);
  EXPECT_EQ(site.signalled, 1);
}

TEST(MemoStream, NegativePositionsReadAndWriteNothing) {
  Site site;
  site.SetValue("abcd");
  TZMemoStream stream(site, site.Blob(), bmReadWrite);
  // The negative position is kept and reported, but reads and writes there move 0 bytes.
  EXPECT_EQ(stream.Seek(-3, soBeginning), -3);
  char buffer[8];
  EXPECT_EQ(stream.Read(buffer, 8), 0);
  EXPECT_EQ(stream.Write("zz", 2), 0);
  EXPECT_EQ(site.Value(), "abcd");
  EXPECT_FALSE(stream.Modified());
}

TEST(MemoStream, NullValues) {
  Site site;
  // Writing nothing to a null value makes it an empty one.
  {
    TZMemoStream stream(site, site.Blob(), bmReadWrite);
    EXPECT_EQ(site.Value(), "(null)");
    stream.Truncate();  // on a null value: nothing, not a modification
    EXPECT_FALSE(stream.Modified());
    char buffer[2];
    EXPECT_EQ(stream.Read(buffer, 2), 0);
    // Even a write of no bytes counts as a change here, because the value turns from null into an
    // empty one.
    EXPECT_EQ(stream.Write("", 0), 0);
    EXPECT_EQ(site.Value(), "");
    EXPECT_TRUE(stream.Modified());
  }
  // A value made null keeps none of its old bytes for the next writer.
  site.SetValue("old bytes");
  site.BlobRows().SetFieldNull(site.BlobColumn(), true, site.Record());
  TZMemoStream stream(site, site.Blob(), bmReadWrite);
  // The write at 4 has to fill the gap with zero bytes; the first four of "old bytes" must not
  // show again.
  stream.Seek(4, soBeginning);
  stream.Write("x", 1);
  EXPECT_EQ(site.Value(), std::string("\0\0\0\0x", 5));
}

TEST(MemoStream, WriteModeEmptiesTheValueAtOnce) {
  Site site;
  site.SetValue("previous");
  {
    TZMemoStream stream(site, site.Blob(), bmWrite);
    // Opening for writing alone has already made the value null and counts as a change, before
    // anything is written.
    EXPECT_EQ(site.Value(), "(null)");
    EXPECT_TRUE(stream.Modified());
    stream.Write("new", 3);
  }
  EXPECT_EQ(site.Value(), "new");
  {
    TZMemoStream stream(site, site.Blob(), bmReadWrite);
    stream.Truncate();
    EXPECT_EQ(stream.Position(), 0);
    EXPECT_EQ(stream.BlobSize(), 0);
  }
  // Truncating leaves a null value, not an empty one.
  EXPECT_EQ(site.Value(), "(null)");
}

TEST(MemoStream, ClosingSignalsOnlyChangesAndSwallowsErrors) {
  Site site;
  site.SetValue("abc");
  { TZMemoStream reader(site, site.Blob(), bmReadWrite); }
  EXPECT_EQ(site.signalled, 0);
  EXPECT_EQ(site.marked, 0);
  // The signal is sent from the stream's destructor, and an exception leaving it would end the
  // program. The error is dropped there, while the written value and the mark stay.
  site.signal_throws = true;
  {
    TZMemoStream writer(site, site.Blob(), bmReadWrite);
    writer.Seek(0, soEnd);
    writer.Write("d", 1);
  }
  EXPECT_EQ(site.signalled, 1);
  EXPECT_EQ(site.marked, 1);
  EXPECT_EQ(site.Value(), "abcd");
}

}  // namespace
}  // namespace dv
