/*
 * Exercises TSqlBuffer, which lays out records from its owner's fields, stores and converts
 * values, and finds, sorts and filters records. A Rows joins an Owner with a buffer already bound
 * to its fields; tests then add records, write values as variants, text or raw bytes, and read
 * them back through the column descriptions. Binding comes before adding records, because it
 * computes the record layout and gives id 0 to the link record. SetSort orders the records at
 * once, while changes to record types or link values are followed by ApplyFilter. The Owner counts
 * and logs the buffer's callbacks.
 */
#include "dataaccess/datasets/row_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/date_time.h"
#include "platform/exceptions.h"
#include "platform/field.h"
#include "platform/text_conv.h"

namespace dv {
namespace {

// A dataset stand-in: fields, a database kind, and a record of the calls the buffer makes.
class Owner : public TZRowBufferOwner {
 public:
  explicit Owner(TZDatabaseKind kind = dkMySql) : kind_(kind) {}

  // The owner keeps the field; the returned pointer is borrowed and stays valid as long as the
  // Owner lives. Fields must be added before BindFields, which is when the buffer turns them into
  // columns.
  TField* AddField(std::string name, TFieldType type, int size = 0) {
    fields_.push_back(std::make_unique<TField>(std::move(name), type, size));
    return fields_.back().get();
  }
  TZDatabaseKind DatabaseKind() const override { return kind_; }
  // The order in which fields were added is the column order, so Rows::Col(0) describes the first
  // field.
  std::vector<TField*> BufferFields() const override {
    std::vector<TField*> out;
    for (const auto& f : fields_) out.push_back(f.get());
    return out;
  }
  void AfterRowCopied(TSqlBuffer&, const TSqlRecord&, TSqlRecord&) override { ++copied; }
  void BeforeRowCleared(TSqlBuffer&, TSqlRecord&) override { ++cleared; }
  // Turns each call into one line of text, such as "running 1/3", so a test can compare the whole
  // sequence at once. The stage is used as an array index, which relies on the stages being
  // numbered 0 to 2 in the order starting, running, ending. The cancel flag is only read here, so
  // this owner does not ask the buffer to stop.
  void BufferProgress(TZProgressStage stage, TZProgressProc proc, std::int32_t position,
                      std::int32_t max, bool& cancel) override {
    const char* names[] = {"starting", "running", "ending"};
    progress.push_back(std::string(names[stage]) + " " + std::to_string(position) + "/" +
                       std::to_string(max) + (proc == ppClosing ? "" : " fetching") +
                       (cancel ? " cancel" : ""));
  }

  int copied = 0;
  int cleared = 0;
  std::vector<std::string> progress;

 private:
  TZDatabaseKind kind_;
  // Held through unique_ptr so that a TField keeps its address when the vector grows; descriptions
  // are looked up by that address in FindBoundTo.
  std::vector<std::unique_ptr<TField>> fields_;
};

struct Column {
  std::string Name;
  TFieldType Type;
  int Size = 0;
};

// A buffer laid out for the columns, each described by its field alone.
struct Rows {
  explicit Rows(std::vector<Column> columns, TZDatabaseKind kind = dkMySql) : owner(kind) {
    for (const Column& c : columns) owner.AddField(c.Name, c.Type, c.Size);
    // The fields have to be in the owner by now, since the layout is computed from them. The empty
    // source list means that no column finds a description of its own there.
    buffer = std::make_unique<TSqlBuffer>(&owner);
    buffer->BindFields(TSqlFields());
  }
  // The reference points into the buffer's own field list. ClearRecords(true) empties that list,
  // so a description must not be kept or fetched after it.
  const TSqlFieldDescription& Col(int i) const { return *buffer->Fields().Items(i); }
  TSqlRecord* Add() { return buffer->AddRecord(); }
  // The texts of one column over the visible records.
  std::vector<std::u16string> Texts(int column) const {
    // Walks the visible records in their current order, so the result shows the effect of sorting
    // and filtering. A null value appears as the text "NULL".
    std::vector<std::u16string> out;
    for (std::int32_t i = 0; i < buffer->Count(); ++i)
      out.push_back(buffer->ReadFieldText(Col(column), buffer->RecordAt(i)));
    return out;
  }
  // Ids are given out when a record is initialised and stay with it, so this list shows which
  // records are visible and where they have moved, whatever their values are.
  std::vector<std::int32_t> Ids() const {
    std::vector<std::int32_t> out;
    for (std::int32_t i = 0; i < buffer->Count(); ++i) out.push_back(buffer->RecordAt(i)->Id);
    return out;
  }

  // Declared before the buffer so that it is destroyed after it: the buffer holds a pointer to
  // this owner. For the same reason a Rows must stay where it was built.
  Owner owner;
  std::unique_ptr<TSqlBuffer> buffer;
};

// Runs the operation and returns the message of the EDatabaseError it throws. Other exception
// types pass through and fail the test. If nothing is thrown, the fixed text differs from the
// expected messages, so the comparison fails and shows why.
std::string DatabaseErrorOf(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const EDatabaseError& e) {
    return e.what();
  }
  return "(no error)";
}

// --- Layout --------------------------------------------------------------------------------

TEST(RowBuffer, LayoutOfOneSmallintColumn) {
  // The column's data is 2 bytes, but the record reserves at least 4 for it, plus one byte, after
  // a 16-byte start. DataSize is the part after those 16 bytes, 21 - 16 = 5, and ItemSize is one
  // more than the record size.
  Rows rows({{"n", ftSmallint}});
  EXPECT_EQ(rows.buffer->RecordSize(), 21);  // 16 + max(2, 4) + 1
  EXPECT_EQ(rows.buffer->DataSize(), 5);
  EXPECT_EQ(rows.buffer->ItemSize(), 22);
  EXPECT_EQ(rows.Col(0).Offset, 0);
  EXPECT_EQ(rows.Col(0).DataSize, 2);
  EXPECT_EQ(rows.Col(0).FieldIndex, 0);
}

// Each column takes its data size plus one byte, and the next offset follows from that. In the
// first case memo takes 17 + 1 = 18, bytes 16 + 1 = 17, string 11 + 1 = 12 and integer 4 + 1 = 5,
// giving offsets 0, 18, 35 and 47 and a record of 16 + 52 = 68. Under PostgreSQL the 16-byte
// column is counted as a blob column and gets data size 17 instead.
TEST(RowBuffer, LayoutSizesBlobColumnsByDatabaseKind) {
  struct Case {
    TZDatabaseKind Kind;
    std::vector<Column> Columns;
    std::vector<int> DataSizes;
    std::vector<int> Offsets;
    int BlobColumns;
    int RecordSize;
  };
  const Case cases[] = {
      // A memo has data size 17 whatever its own size; bytes keep theirs outside kind 1.
      {dkMySql,
       {{"m", ftMemo, 1000}, {"b", ftBytes, 16}, {"s", ftString, 10}, {"i", ftInteger}},
       {17, 16, 11, 4},
       {0, 18, 35, 47},
       1,
       16 + 18 + 17 + 12 + 5},
      {dkPostgreSql, {{"b", ftBytes, 16}, {"g", ftGraphic}}, {17, 17}, {0, 18}, 2, 16 + 18 + 18},
  };
  for (const Case& c : cases) {
    Rows rows(c.Columns, c.Kind);
    for (std::size_t i = 0; i < c.Columns.size(); ++i) {
      EXPECT_EQ(rows.Col(static_cast<int>(i)).DataSize, c.DataSizes[i]) << i;
      EXPECT_EQ(rows.Col(static_cast<int>(i)).Offset, c.Offsets[i]) << i;
    }
    EXPECT_EQ(rows.buffer->BlobColumnCount(), c.BlobColumns);
    EXPECT_EQ(rows.buffer->RecordSize(), c.RecordSize);
  }
}

// The match between field name and alias ignores case: the field "ID" takes the description
// aliased "id". A field with no match still gets a description, built from its own name and with
// an empty table, so that every field has a column.
TEST(RowBuffer, BindFieldsTakesDescriptionsByAlias) {
  Owner owner;
  TField* id = owner.AddField("ID", ftInteger);
  TField* total = owner.AddField("Total", ftFloat);  // calculated: no description
  TSqlFields source;
  source.AddDescription(u"orders", u"id", u"id", "int(11)", ftLargeint, 11, 0, 1, false, "", false,
                        0, 0);
  TSqlBuffer buffer(&owner);
  buffer.BindFields(source);
  ASSERT_EQ(buffer.Fields().Count(), 2);
  const TSqlFieldDescription* d = buffer.Fields().FindBoundTo(id);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Table, u"orders");
  EXPECT_EQ(d->TypeName, "int(11)");
  EXPECT_EQ(d->FieldType, ftInteger);  // the field's type wins
  const TSqlFieldDescription* t = buffer.Fields().FindBoundTo(total);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Table, u"");
  EXPECT_EQ(t->Alias, u"Total");
  EXPECT_EQ(t->FieldIndex, 1);
  // Binding from the buffer's own list works too.
  buffer.BindFields(buffer.Fields());
  // The list passed in is also the one being rebuilt, so its descriptions must be read before they
  // are replaced. The description is looked up again here because the earlier pointer d belonged
  // to the list before the rebinding.
  EXPECT_EQ(buffer.Fields().FindBoundTo(id)->Table, u"orders");
}

// Indices are cut down to the columns that the bound fields provide. "PRIMARY" on a,b is kept
// whole. "partial" on a,c loses c and becomes a plain index, since uniqueness over a and c says
// nothing about a alone. "gone" has no column left and is dropped.
TEST(RowBuffer, BindIndicesKeepsWhatTheFieldsServe) {
  Owner owner;
  owner.AddField("a", ftInteger);
  owner.AddField("b", ftInteger);
  TSqlFields source;
  source.AddDescription(u"t", u"a", u"a", "", ftInteger, 0, 0, 0, false, "", false, 0, 0);
  source.AddDescription(u"t", u"b", u"b", "", ftInteger, 0, 0, 0, false, "", false, 0, 0);
  TSqlIndices indices;
  indices.AddIndexColumns(u"PRIMARY", u"t", stAscending, ktPrimaryKey, u"a,b");
  indices.AddIndexColumns(u"partial", u"t", stAscending, ktUniqueIndex, u"a,c");
  indices.AddIndexColumns(u"gone", u"t", stAscending, ktUniqueIndex, u"c");
  TSqlBuffer buffer(&owner);
  buffer.BindFields(source);
  buffer.BindIndices(indices);
  ASSERT_EQ(buffer.Indices().Count(), 2);
  EXPECT_EQ(buffer.Indices().Items(0)->KeyType, ktPrimaryKey);
  EXPECT_EQ(buffer.Indices().Items(0)->ColumnCount(), 2);
  const TSqlIndexDescription* partial = buffer.Indices().FindIndex(u"partial");
  ASSERT_NE(partial, nullptr);
  EXPECT_EQ(partial->KeyType, ktPlainIndex);
  EXPECT_EQ(partial->Columns, (std::vector<std::u16string>{u"a"}));
  EXPECT_EQ(buffer.Indices().FindIndex(u"gone"), nullptr);
}

// A buffer without an owner has no fields to bind, so a record is only its 16-byte start.
TEST(RowBuffer, WithoutAnOwnerTheKindIsNone) {
  TSqlBuffer buffer(nullptr);
  EXPECT_EQ(buffer.OwnerDatabaseKind(), 6);
  buffer.BindFields(TSqlFields());
  EXPECT_EQ(buffer.ColumnCount(), 0);
  EXPECT_EQ(buffer.RecordSize(), 16);
}

// --- Records -------------------------------------------------------------------------------

TEST(RowBuffer, NewRecordsAreNullWithConsecutiveIds) {
  Rows rows({{"a", ftInteger}, {"b", ftWideString, 10}, {"c", ftBlob}});
  // The link record took id 0 when the layout was computed.
  EXPECT_EQ(rows.buffer->LinkRecord().Id, 0);
  // Adding, inserting and initialising a record draw on the same counter, so ids stay unique
  // between records inside the buffer and those kept outside it.
  TSqlRecord* first = rows.Add();
  TSqlRecord* second = rows.Add();
  EXPECT_EQ(first->Id, 1);
  EXPECT_EQ(second->Id, 2);
  EXPECT_EQ(first->Signature, TSqlRecord::kSignature);
  EXPECT_EQ(first->RecordType, ztUnmodified);
  EXPECT_EQ(first->BookmarkFlag, 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(rows.buffer->IsFieldNull(rows.Col(i), first)) << i;
    EXPECT_TRUE(rows.buffer->ReadFieldValue(rows.Col(i), first).IsNull()) << i;
  }
  // A null value reads as the text "NULL", while a missing record reads as empty text. IsFieldNull
  // is true for both, so the text alone tells them apart.
  EXPECT_EQ(rows.buffer->ReadFieldText(rows.Col(0), first), u"NULL");
  EXPECT_EQ(rows.buffer->ReadFieldText(rows.Col(0), nullptr), u"");
  EXPECT_TRUE(rows.buffer->IsFieldNull(rows.Col(0), nullptr));
  // Records the dataset keeps outside the buffer take ids too.
  TSqlRecord outside;
  rows.buffer->InitRecord(&outside);
  EXPECT_EQ(outside.Id, 3);
  EXPECT_EQ(outside.Cells.size(), 3u);
  rows.buffer->InitRecord(nullptr);
}

// An inserted record takes the next free id, not one that fits its position: after ids 1 and 2,
// inserting at position 1 gives the order 1, 3, 2. A position equal to the count or below zero
// throws EListError. Deleting a record reports exactly one cleared record to the owner.
TEST(RowBuffer, InsertAndDeleteRecords) {
  Rows rows({{"a", ftInteger}});
  rows.Add();
  rows.Add();
  TSqlRecord* inserted = rows.buffer->InsertRecord(1);
  EXPECT_EQ(rows.buffer->RecordAt(1), inserted);
  EXPECT_EQ(rows.Ids(), (std::vector<std::int32_t>{1, 3, 2}));
  EXPECT_THROW(rows.buffer->DeleteRecord(3), EListError);
  EXPECT_THROW(rows.buffer->RecordAt(-1), EListError);
  const int cleared = rows.owner.cleared;
  rows.buffer->DeleteRecord(0);
  EXPECT_EQ(rows.owner.cleared, cleared + 1);
  EXPECT_EQ(rows.Ids(), (std::vector<std::int32_t>{3, 2}));
}

// --- Values --------------------------------------------------------------------------------

struct ExactCase {
  const char* Name;
  TFieldType Type;
  int Size;
  TVariant Written;
  TVariant Expected;
  // Left empty for the binary types, where only the bytes are compared and the text round trip is
  // skipped.
  std::optional<std::u16string> Text;
};

TEST(RowBuffer, ValuesStayExact) {
  constexpr std::uint64_t kMaxUnsigned = std::numeric_limits<std::uint64_t>::max();
  constexpr std::int64_t kMinBig = std::numeric_limits<std::int64_t>::min();
  // 35 digits before the point and 30 after it, far beyond what a double can hold, so a pass
  // through floating point would show up as changed digits.
  const std::string decimal = "-12345678901234567890123456789012345.123456789012345678901234567890";
  // Dates such as 0000-00-00 or 2020-05-00 have no TDateTime equivalent, so they must survive as
  // text, with their fraction digits. Byte strings are built with an explicit length, because a
  // plain literal would end at its first zero byte. The four-byte string case has size 2 but needs
  // 6 bytes in UTF-8 and 3 units in UTF-16, so the size has to count characters.
  const ExactCase cases[] = {
      {"unsigned max", ftLargeint, 0, TVariant(kMaxUnsigned), TVariant(kMaxUnsigned),
       u"18446744073709551615"},
      {"unsigned max as text", ftLargeint, 0, TVariant(u"18446744073709551615"),
       TVariant(kMaxUnsigned), u"18446744073709551615"},
      {"bigint min", ftLargeint, 0, TVariant(kMinBig), TVariant(kMinBig), u"-9223372036854775808"},
      {"integer min", ftInteger, 0, TVariant(std::int32_t{-2147483647 - 1}),
       TVariant(std::int32_t{-2147483647 - 1}), u"-2147483648"},
      {"decimal(65,30)", ftBCD, 30, TVariant(decimal), TVariant(decimal), Utf8ToUtf16(decimal)},
      {"decimal trailing zeros", ftBCD, 30, TVariant(u"0.500000000000000000000000000000"),
       TVariant("0.500000000000000000000000000000"), u"0.500000000000000000000000000000"},
      {"zero date", ftDate, 0, TVariant(u"0000-00-00"), TVariant("0000-00-00"), u"0000-00-00"},
      {"zero date with day", ftDate, 0, TVariant("2020-05-00"), TVariant("2020-05-00"),
       u"2020-05-00"},
      {"zero datetime with fraction", ftDateTime, 0, TVariant("0000-00-00 00:00:00.000000"),
       TVariant("0000-00-00 00:00:00.000000"), u"0000-00-00 00:00:00.000000"},
      {"negative time", ftTime, 0, TVariant(u"-838:59:59.000000"), TVariant("-838:59:59.000000"),
       u"-838:59:59.000000"},
      {"microseconds", ftDateTime, 0, TVariant("2038-01-19 03:14:07.999999"),
       TVariant("2038-01-19 03:14:07.999999"), u"2038-01-19 03:14:07.999999"},
      {"wide four-byte", ftWideString, 10, TVariant(u"a\U0001D11E\u00e9"),
       TVariant(u"a\U0001D11E\u00e9"), u"a\U0001D11E\u00e9"},
      {"string four-byte", ftString, 2, TVariant(u"\U0001F600\u00e9"),
       TVariant(Utf16ToUtf8(u"\U0001F600\u00e9")), u"\U0001F600\u00e9"},
      {"double", ftFloat, 0, TVariant(0.1), TVariant(0.1), u"0.1"},
      {"boolean", ftBoolean, 0, TVariant(true), TVariant(true), u"Y"},
      {"bytes", ftBytes, 4, TVariant::FromBytes(std::string("\0\x01\xff\0", 4)),
       TVariant::FromBytes(std::string("\0\x01\xff\0", 4)), std::nullopt},
      {"blob with zero bytes", ftBlob, 0, TVariant::FromBytes(std::string("\0a\0\xff", 4)),
       TVariant::FromBytes(std::string("\0a\0\xff", 4)), std::nullopt},
      {"memo", ftMemo, 0, TVariant(u"x\U0001D11E"), TVariant(Utf16ToUtf8(u"x\U0001D11E")),
       u"x\U0001D11E"},
  };
  for (const ExactCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Rows rows({{"v", c.Type, c.Size}});
    TSqlRecord* record = rows.Add();
    rows.buffer->WriteFieldValue(rows.Col(0), c.Written, record);
    ASSERT_FALSE(rows.buffer->IsFieldNull(rows.Col(0), record));
    const TVariant read = rows.buffer->ReadFieldValue(rows.Col(0), record);
    // The type is checked apart from the bytes, since a number and its text form could otherwise
    // pass as equal.
    EXPECT_EQ(read.VarType(), c.Expected.VarType());
    EXPECT_EQ(read.AsBytes(), c.Expected.AsBytes());
    if (c.Text) {
      EXPECT_EQ(rows.buffer->ReadFieldText(rows.Col(0), record), *c.Text);
      // The text written back gives the same value.
      TSqlRecord* again = rows.Add();
      rows.buffer->WriteFieldText(rows.Col(0), *c.Text, again);
      EXPECT_EQ(rows.buffer->ReadFieldValue(rows.Col(0), again).AsBytes(), c.Expected.AsBytes());
    }
  }
}

// The length given by the caller decides how much is stored, so zero bytes at the start or in the
// middle do not cut the value short, and bytes that are not valid UTF-8 come back unchanged, even
// from the string and memo columns.
TEST(RowBuffer, RawBytesKeepZeroBytes) {
  Rows rows({{"b", ftBlob}, {"s", ftString, 16}, {"m", ftMemo}});
  TSqlRecord* record = rows.Add();
  const std::string bytes("\0\x01\0\xfe\xff", 5);
  for (int i = 0; i < 3; ++i) {
    rows.buffer->WriteFieldBytes(rows.Col(i), bytes.data(), bytes.size(), record);
    std::string back;
    ASSERT_TRUE(rows.buffer->ReadFieldBytes(rows.Col(i), record, back)) << i;
    EXPECT_EQ(back, bytes) << i;
    EXPECT_EQ(rows.buffer->ReadFieldValue(rows.Col(i), record).AsBytes(), bytes) << i;
  }
  // A null pointer with length 0 makes the column null rather than storing an empty value.
  // ReadFieldBytes reports this by returning false.
  rows.buffer->WriteFieldBytes(rows.Col(0), nullptr, 0, record);
  EXPECT_TRUE(rows.buffer->IsFieldNull(rows.Col(0), record));
  std::string none = "unchanged";
  EXPECT_FALSE(rows.buffer->ReadFieldBytes(rows.Col(0), record, none));
}

// Text that does not fit the column is cut, but a value that cannot be converted makes the column
// null instead of throwing. For example, 40000 is above the smallint limit of 32767 and becomes
// null. Cutting counts characters: four two-byte letters in a column of size 3 leave three
// letters, or 6 bytes.
TEST(RowBuffer, WriteFieldValueConvertsToTheColumnForm) {
  struct Case {
    const char* Name;
    TFieldType Type;
    int Size;
    TVariant Written;
    std::optional<std::string> Stored;  // nullopt: the column becomes null
  };
  // Decimals are stored in plain digits, so 1.25e3 becomes 1250 and -5E-3 becomes -0.005. Currency
  // is scaled by 10000, so 125000 stands for 12.5, without trailing zeros. A time fraction is
  // written only when there is one: 789 ms gives .789, while 0 ms gives nothing.
  const Case cases[] = {
      {"string cut to data size - 1", ftString, 3, TVariant("abcdef"), "abc"},
      {"string cut by characters", ftString, 3, TVariant(u"\u00e9\u00e9\u00e9\u00e9"),
       Utf16ToUtf8(u"\u00e9\u00e9\u00e9")},
      {"smallint out of range", ftSmallint, 0, TVariant(40000), std::nullopt},
      {"integer from text", ftInteger, 0, TVariant("12"), "12"},
      {"integer from bad text", ftInteger, 0, TVariant("twelve"), std::nullopt},
      {"bigint from bad text", ftLargeint, 0, TVariant("1.5"), std::nullopt},
      {"decimal from bad text", ftBCD, 10, TVariant("abc"), std::nullopt},
      {"decimal from exponent", ftBCD, 10, TVariant("1.25e3"), "1250"},
      {"decimal from small exponent", ftBCD, 10, TVariant("-5E-3"), "-0.005"},
      {"decimal from double", ftBCD, 10, TVariant(1e20), "100000000000000000000"},
      {"decimal from currency", ftBCD, 4, TVariant(Currency::FromScaled(125000)), "12.5"},
      {"decimal from unsigned", ftBCD, 0, TVariant(std::numeric_limits<std::uint64_t>::max()),
       "18446744073709551615"},
      {"date from bad text", ftDate, 0, TVariant("yesterday"), std::nullopt},
      {"datetime from date-time", ftDateTime, 0,
       TVariant(TDateTime(EncodeDate(2001, 2, 3).Value + EncodeTime(4, 5, 6, 789).Value)),
       "2001-02-03 04:05:06.789"},
      {"date from date-time", ftDate, 0, TVariant(TDateTime(EncodeDate(2001, 2, 3).Value)),
       "2001-02-03"},
      {"time from date-time", ftTime, 0, TVariant(TDateTime(EncodeTime(23, 59, 58, 0).Value)),
       "23:59:58"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Rows rows({{"v", c.Type, c.Size}});
    TSqlRecord* record = rows.Add();
    // A fresh record is null already. Giving the column a value first means that a null found
    // afterwards was caused by the second write.
    rows.buffer->WriteFieldValue(rows.Col(0), TVariant(std::int32_t{1}), record);  // present
    rows.buffer->WriteFieldValue(rows.Col(0), c.Written, record);
    if (!c.Stored) {
      EXPECT_TRUE(rows.buffer->IsFieldNull(rows.Col(0), record));
      continue;
    }
    ASSERT_FALSE(rows.buffer->IsFieldNull(rows.Col(0), record));
    EXPECT_EQ(rows.buffer->ReadFieldValue(rows.Col(0), record).AsString(), *c.Stored);
  }
}

TEST(RowBuffer, NullAndZeroDateRules) {
  Rows rows({{"d", ftDate}, {"n", ftInteger}, {"m", ftMemo}});
  TSqlRecord* record = rows.Add();
  // A date-time of 0 does not make a null date present ...
  rows.buffer->WriteFieldValue(rows.Col(0), TVariant(0), record);
  EXPECT_TRUE(rows.buffer->IsFieldNull(rows.Col(0), record));
  // ... but is stored into a present one.
  rows.buffer->WriteFieldValue(rows.Col(0), TVariant("2001-01-01"), record);
  rows.buffer->WriteFieldValue(rows.Col(0), TVariant(TDateTime(0)), record);
  // Day 0 of a TDateTime is 1899-12-30, so a stored zero reads as that date and not as an empty or
  // zero one.
  EXPECT_EQ(rows.buffer->ReadFieldText(rows.Col(0), record), u"1899-12-30");
  // Null and Unassigned make a value null.
  rows.buffer->WriteFieldValue(rows.Col(1), TVariant(5), record);
  rows.buffer->WriteFieldValue(rows.Col(1), TVariant::Null(), record);
  EXPECT_TRUE(rows.buffer->IsFieldNull(rows.Col(1), record));
  rows.buffer->WriteFieldValue(rows.Col(1), TVariant(5), record);
  rows.buffer->WriteFieldValue(rows.Col(1), TVariant(), record);
  EXPECT_TRUE(rows.buffer->IsFieldNull(rows.Col(1), record));
  // A memo holds exactly the text written: no terminating zero byte is added.
  rows.buffer->WriteFieldValue(rows.Col(2), TVariant("abc"), record);
  EXPECT_EQ(rows.buffer->BlobOf(rows.Col(2), record)->Data, "abc");
  EXPECT_EQ(rows.buffer->ReadFieldValue(rows.Col(2), record).AsString(), "abc");
  // A BLOB value set to null does not come back when made present again.
  rows.buffer->WriteFieldValue(rows.Col(2), TVariant::Null(), record);
  // Clearing the null flag alone does not bring back "abc": setting the memo to null also dropped
  // its data, so the value is now present but empty.
  rows.buffer->SetFieldNull(rows.Col(2), false, record);
  EXPECT_EQ(rows.buffer->ReadFieldValue(rows.Col(2), record).AsString(), "");
}

// Boolean text is written in the form of the owner's database: a true value reads as "Y" for MySQL
// and as "t" for PostgreSQL. Input is more tolerant, so "yes" is accepted as true and a comma is
// accepted as the decimal sign, while output uses a point.
TEST(RowBuffer, TextsFollowTheDatabaseKind) {
  Rows mysql({{"b", ftBoolean}, {"f", ftFloat}});
  TSqlRecord* record = mysql.Add();
  mysql.buffer->WriteFieldText(mysql.Col(0), u"yes", record);
  mysql.buffer->WriteFieldText(mysql.Col(1), u"2,5", record);
  EXPECT_EQ(mysql.buffer->ReadFieldText(mysql.Col(0), record), u"Y");
  EXPECT_EQ(mysql.buffer->ReadFieldText(mysql.Col(1), record), u"2.5");
  Rows postgres({{"b", ftBoolean}}, dkPostgreSql);
  record = postgres.Add();
  postgres.buffer->WriteFieldText(postgres.Col(0), u"t", record);
  EXPECT_EQ(postgres.buffer->ReadFieldText(postgres.Col(0), record), u"t");
}

TEST(RowBuffer, HandleBlobsReadAsTheirHandleUnderKindOne) {
  Owner owner(dkPostgreSql);
  owner.AddField("b", ftBlob);
  TSqlFields source;
  source.AddDescription(u"t", u"b", u"b", "oid", ftBlob, 0, 0, 0, true, "", false, 1, 0);
  TSqlBuffer buffer(&owner);
  buffer.BindFields(source);
  const TSqlFieldDescription& b = *buffer.Fields().Items(0);
  TSqlRecord* record = buffer.AddRecord();
  // The record is new and its column null, yet BlobOf already gives a value object that can be
  // filled in directly.
  TSqlBlobValue* blob = buffer.BlobOf(b, record);
  ASSERT_NE(blob, nullptr);
  EXPECT_EQ(blob->Kind, 1);
  blob->HandleLow = 77;
  // Setting the handle directly does not touch the null flag, so the column must be marked present
  // before it is read. The read then yields the handle number as an integer, not the blob's
  // content.
  buffer.SetFieldNull(b, false, record);
  const TVariant v = buffer.ReadFieldValue(b, record);
  EXPECT_EQ(v.VarType(), varInteger);
  EXPECT_EQ(v.AsInteger(), 77);
}

// A copy must own its blob and wide text. If the two records shared them, releasing the source
// would empty or damage the destination too.
TEST(RowBuffer, CopiesOwnTheirValues) {
  Rows rows({{"b", ftBlob}, {"w", ftWideString, 10}, {"i", ftInteger}});
  TSqlRecord* source = rows.Add();
  source->RecordType = ztModified;
  const std::string ten("0123456789");
  rows.buffer->WriteFieldBytes(rows.Col(0), ten.data(), ten.size(), source);
  rows.buffer->WriteFieldValue(rows.Col(1), TVariant(u"wide"), source);
  rows.buffer->WriteFieldValue(rows.Col(2), TVariant(9), source);
  TSqlRecord* destination = rows.Add();
  const std::int32_t destination_id = destination->Id;
  // With false only the values are copied: the destination keeps its own id and stays ztUnmodified
  // although the source is ztModified. With true, as further down, the header goes along, so the
  // copy has the same id as its source.
  rows.buffer->CopyRecord(source, destination, false);
  EXPECT_EQ(destination->Id, destination_id);  // the header stays
  EXPECT_EQ(destination->RecordType, ztUnmodified);
  EXPECT_NE(rows.buffer->BlobOf(rows.Col(0), destination),
            rows.buffer->BlobOf(rows.Col(0), source));
  rows.buffer->FreeRecordValues(source, true);
  EXPECT_TRUE(rows.buffer->IsFieldNull(rows.Col(0), source));
  EXPECT_EQ(rows.buffer->ReadFieldValue(rows.Col(0), destination).AsBytes(), ten);
  EXPECT_EQ(rows.buffer->ReadFieldText(rows.Col(1), destination), u"wide");
  EXPECT_EQ(rows.buffer->ReadFieldText(rows.Col(2), destination), u"9");

  TSqlRecord whole;
  rows.buffer->CopyRecord(destination, &whole, true);
  EXPECT_EQ(whole.Id, destination_id);
  EXPECT_EQ(rows.buffer->ReadFieldValue(rows.Col(0), &whole).AsBytes(), ten);
  // Copying a record onto itself keeps its values.
  rows.buffer->CopyRecord(&whole, &whole, true);
  EXPECT_EQ(rows.buffer->ReadFieldValue(rows.Col(0), &whole).AsBytes(), ten);
  // One report for each CopyRecord call, including the copy of a record onto itself.
  EXPECT_EQ(rows.owner.copied, 3);
}

// Blob and wide text are held outside the record's fixed bytes, while the integer lies within
// them. With false, only the outside values are released: they read as empty but not as null, and
// the integer remains 3. With true, the columns are also set to null.
TEST(RowBuffer, FreeRecordValuesReleasesOwnedValues) {
  Rows rows({{"b", ftBlob}, {"w", ftWideString, 10}, {"i", ftInteger}});
  TSqlRecord* record = rows.Add();
  rows.buffer->WriteFieldValue(rows.Col(0), TVariant("blob"), record);
  rows.buffer->WriteFieldValue(rows.Col(1), TVariant(u"wide"), record);
  rows.buffer->WriteFieldValue(rows.Col(2), TVariant(3), record);
  rows.buffer->FreeRecordValues(record, false);
  EXPECT_EQ(rows.buffer->ReadFieldValue(rows.Col(0), record).AsBytes(), "");
  EXPECT_EQ(rows.buffer->ReadFieldText(rows.Col(1), record), u"");
  EXPECT_EQ(rows.buffer->ReadFieldText(rows.Col(2), record), u"3");
  rows.buffer->FreeRecordValues(record, true);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(rows.buffer->IsFieldNull(rows.Col(i), record));
}

// --- Ids -----------------------------------------------------------------------------------

TEST(RowBuffer, PositionOfIdFollowsAShiftedOrder) {
  Rows rows({{"a", ftInteger}});
  for (int i = 0; i < 5; ++i) rows.Add();  // ids 1 .. 5
  // From here ids and positions no longer run in step: ids 2 to 5 sit at positions 0 to 3, so a
  // position cannot be worked out from an id by a fixed rule and has to be searched for.
  rows.buffer->DeleteRecord(0);
  EXPECT_EQ(rows.buffer->PositionOfId(3), 1);  // window search
  EXPECT_EQ(rows.buffer->PositionOfId(4), 2);  // position cache
  EXPECT_EQ(rows.buffer->PositionOfId(5), 3);
  EXPECT_EQ(rows.buffer->PositionOfId(1), -1);
  EXPECT_EQ(rows.buffer->PositionOfId(99), -1);
  // Far from its id: the full search.
  for (int i = 0; i < 20; ++i) rows.Add();  // ids 6 .. 25
  // Moves the last record, id 25, from position 23 to the front. The others shift up by one, so id
  // 2 goes from position 0 to 1.
  rows.buffer->MoveItem(rows.buffer->Count() - 1, 0);
  EXPECT_EQ(rows.buffer->PositionOfId(25), 0);
  EXPECT_EQ(rows.buffer->PositionOfId(2), 1);
}

// A filtered record still exists and can be made visible again; a deleted one is gone. The
// revealed record is appended after the visible ones, here at position 1, and is marked zsFiltered
// to show that it does not pass the filter.
TEST(RowBuffer, RevealIdBringsBackFilteredRecordsOnly) {
  Rows rows({{"a", ftInteger}});
  TSqlRecord* hidden = rows.Add();
  rows.Add();
  TSqlRecord* deleted = rows.Add();
  // Taken before the deletion, because the record must not be read through its pointer afterwards.
  const std::int32_t deleted_id = deleted->Id;
  hidden->RecordType = ztDeleted;
  rows.buffer->ApplyFilter();
  rows.buffer->DeleteRecord(rows.buffer->IndexOf(deleted));
  ASSERT_EQ(rows.buffer->Count(), 1);
  EXPECT_EQ(rows.buffer->RevealId(hidden->Id), 1);
  EXPECT_EQ(rows.buffer->RecordAt(1), hidden);
  EXPECT_EQ(rows.buffer->StatusAt(1), zsFiltered);
  EXPECT_EQ(rows.buffer->RevealId(deleted_id), -1);
}

// --- Sorting -------------------------------------------------------------------------------

TEST(RowBuffer, SortsBySeveralColumnsWithNulls) {
  Rows rows({{"name", ftWideString, 10}, {"id", ftInteger}});
  struct Row {
    std::optional<std::u16string> Name;
    int Id;
  };
  for (const Row& r : {Row{std::nullopt, 3}, Row{u"b", 1}, Row{std::nullopt, 2}, Row{u"a", 4}}) {
    TSqlRecord* record = rows.Add();
    // Rows without a name are left unwritten, which keeps the column null.
    if (r.Name) rows.buffer->WriteFieldValue(rows.Col(0), TVariant(*r.Name), record);
    rows.buffer->WriteFieldValue(rows.Col(1), TVariant(r.Id), record);
  }
  // Nulls sort before values when ascending, and the second column settles ties: the two null
  // names come as ids 2 and 3, then "a" with 4 and "b" with 1. Descending gives the exact reverse,
  // nulls last. Names match whatever their case, and both comma and semicolon separate them.
  rows.buffer->SetSort(u"name, id", kSortAscending);
  EXPECT_EQ(rows.Texts(1), (std::vector<std::u16string>{u"2", u"3", u"4", u"1"}));
  rows.buffer->SetSort(u"NAME;ID", kSortDescending);
  EXPECT_EQ(rows.Texts(1), (std::vector<std::u16string>{u"1", u"4", u"3", u"2"}));
  // Column numbers and quoted names.
  rows.buffer->SetSort(u"1", kSortAscending);
  // Column numbers count from 0, so "1" means the id column.
  EXPECT_EQ(rows.Texts(1), (std::vector<std::u16string>{u"1", u"2", u"3", u"4"}));
  rows.buffer->SetSort(u"[name],`id`", kSortAscending);
  EXPECT_EQ(rows.Texts(1), (std::vector<std::u16string>{u"2", u"3", u"4", u"1"}));
  // No columns: natural order.
  rows.buffer->SetSort(u"", kSortAscending);
  EXPECT_FALSE(rows.buffer->Sorted());
  // Natural order is the order in which the records were added, so sorting does not lose it.
  EXPECT_EQ(rows.Texts(1), (std::vector<std::u16string>{u"3", u"1", u"2", u"4"}));
}

// The values are chosen so that a simpler comparison would fail. 9223372036854775808 unsigned and
// the lowest bigint have the same 64 bits, so the sign must be known. As text, "10.5" would come
// before "9.75" and "100:00:00" before "12:00:00.25". In UTF-16, U+1F600 begins with a surrogate
// below U+FFFD, so comparing unit by unit would swap those two.
TEST(RowBuffer, SortComparesExactly) {
  struct Case {
    const char* Name;
    TFieldType Type;
    std::vector<std::u16string> Ascending;  // after the null
  };
  const Case cases[] = {
      {"bigint unsigned",
       ftLargeint,
       {u"-9223372036854775808", u"0", u"9223372036854775807", u"9223372036854775808",
        u"18446744073709551615"}},
      {"decimal",
       ftBCD,
       {u"-12345678901234567890123456789012345.1", u"-1", u"-0.5", u"0.000",
        u"0.000000000000000000000000000001", u"9.75", u"10.5", u"100"}},
      {"time",
       ftTime,
       {u"-838:59:59.000000", u"-01:00:00", u"00:00:00", u"12:00:00.25", u"12:00:00.5",
        u"100:00:00", u"838:59:59.000000"}},
      {"datetime",
       ftDateTime,
       {u"0000-00-00 00:00:00", u"1999-12-31 23:59:59.999999", u"2000-01-01 00:00:00",
        u"2020-05-00 00:00:00"}},
      {"wide text by code point", ftWideString, {u"Z", u"a", u"\uFFFD", u"\U0001F600"}},
      {"text by code point", ftString, {u"Z", u"a", u"\u00e9", u"\U0001F600"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Rows rows({{"v", c.Type, 40}});
    std::vector<std::u16string> shuffled = c.Ascending;
    // Reversing and then moving the first element to the end gives an order that is neither
    // ascending nor descending, so a sort that does nothing or only reverses is noticed.
    std::reverse(shuffled.begin(), shuffled.end());
    std::rotate(shuffled.begin(), shuffled.begin() + 1, shuffled.end());
    for (const std::u16string& text : shuffled)
      rows.buffer->WriteFieldText(rows.Col(0), text, rows.Add());
    rows.Add();  // null
    rows.buffer->SetSort(u"v", kSortAscending);
    std::vector<std::u16string> expected{u"NULL"};
    expected.insert(expected.end(), c.Ascending.begin(), c.Ascending.end());
    EXPECT_EQ(rows.Texts(0), expected);
  }
}

TEST(RowBuffer, UnknownSortColumns) {
  Rows rows({{"name", ftString, 10}, {"id", ftInteger}, {"x", ftInteger}});
  rows.Add();
  // The message carries the name in upper case. "1x" is taken as a name, not as column 1, and 7 is
  // beyond the three columns. A trailing comma produces an empty name, which is unknown as well.
  const struct {
    const char16_t* Text;
    const char* Message;
  } cases[] = {
      {u"1x", "Unknown field 1X"},
      {u"7", "Unknown field 7"},
      {u"nope", "Unknown field NOPE"},
      {u"name,", "Unknown field "},  // the empty token after a trailing separator
  };
  for (const auto& c : cases)
    EXPECT_EQ(DatabaseErrorOf([&] { rows.buffer->SetSort(c.Text, kSortAscending); }), c.Message);
  // What was parsed before the error stays.
  EXPECT_THROW(rows.buffer->SetSort(u"id,nope", kSortAscending), EDatabaseError);
  // The list is filled while the text is parsed, so after "id,nope" it already holds column 1 when
  // the error is thrown. A caller that catches the error must not assume that the former sort
  // columns are still there.
  EXPECT_EQ(rows.buffer->SortColumns(), (std::vector<std::int32_t>{1}));
}

TEST(RowBuffer, ReverseOrderAndReapplySort) {
  Rows rows({{"id", ftInteger}});
  for (int i : {3, 1, 4, 2}) rows.buffer->WriteFieldValue(rows.Col(0), TVariant(i), rows.Add());
  rows.buffer->SetSort(u"id", kSortAscending);
  rows.buffer->ReverseOrder();
  EXPECT_EQ(rows.Texts(0), (std::vector<std::u16string>{u"4", u"3", u"2", u"1"}));
  EXPECT_TRUE(rows.buffer->Reversed());
  // New rows join the reversed sort.
  rows.buffer->WriteFieldValue(rows.Col(0), TVariant(0), rows.Add());
  rows.buffer->ReapplySort();
  // Reapplying sorts by the same column and keeps the reversed direction. A plain ascending sort
  // would have put the new 0 first.
  EXPECT_EQ(rows.Texts(0), (std::vector<std::u16string>{u"4", u"3", u"2", u"1", u"0"}));
  EXPECT_TRUE(rows.buffer->Reversed());

  Rows two({{"id", ftInteger}});
  for (int i : {1, 2}) two.buffer->WriteFieldValue(two.Col(0), TVariant(i), two.Add());
  // Reversal works without sort columns too, and a second call cancels the first.
  two.buffer->ReverseOrder();
  EXPECT_EQ(two.Texts(0), (std::vector<std::u16string>{u"2", u"1"}));
  two.buffer->ReverseOrder();
  EXPECT_FALSE(two.buffer->Reversed());
}

// --- Filtering -----------------------------------------------------------------------------

TEST(RowBuffer, ShownRecordTypesFilterRecords) {
  Rows rows({{"id", ftInteger}});
  TSqlRecord* kept = rows.Add();
  TSqlRecord* deleted = rows.Add();
  TSqlRecord* inserted = rows.Add();
  deleted->RecordType = ztDeleted;
  inserted->RecordType = ztInserted;
  rows.buffer->ApplyFilter();
  // Deleted records are hidden by default, while unmodified and inserted ones show.
  EXPECT_EQ(rows.Ids(), (std::vector<std::int32_t>{kept->Id, inserted->Id}));
  // This is a copy of the set, so the changes count only after SetShowRecordTypes. Filtering goes
  // through all records again, which is how the deleted one can reappear in its old place.
  TZUpdateRecordTypes types = rows.buffer->ShowRecordTypes();
  types.Include(ztDeleted);
  types.Exclude(ztUnmodified);
  rows.buffer->SetShowRecordTypes(types);
  rows.buffer->ApplyFilter();
  EXPECT_EQ(rows.Ids(), (std::vector<std::int32_t>{deleted->Id, inserted->Id}));
  // A record type outside the set's range is never shown.
  inserted->RecordType = static_cast<TZRecordType>(9);
  EXPECT_FALSE(rows.buffer->PassesFilter(*inserted));
}

// Master-detail filtering: a record shows only if it equals the link record in every link column.
// With group at its maximum and kind "a", rows 1 and 5 pass; row 2 has another group, row 3
// another kind, and row 4 a null group.
TEST(RowBuffer, LinkColumnsFilterByTheLinkRecord) {
  Rows rows({{"id", ftInteger}, {"grp", ftLargeint}, {"kind", ftString, 5}});
  struct Row {
    int Id;
    std::optional<std::uint64_t> Group;
    const char* Kind;
  };
  // Read as a signed number this would be -1, so the comparison has to keep the full unsigned
  // value.
  const std::uint64_t big = std::numeric_limits<std::uint64_t>::max();
  for (const Row& r : {Row{1, big, "a"}, Row{2, 7, "a"}, Row{3, big, "b"},
                       Row{4, std::nullopt, "a"}, Row{5, big, "a"}}) {
    TSqlRecord* record = rows.Add();
    rows.buffer->WriteFieldValue(rows.Col(0), TVariant(r.Id), record);
    if (r.Group) rows.buffer->WriteFieldValue(rows.Col(1), TVariant(*r.Group), record);
    rows.buffer->WriteFieldValue(rows.Col(2), TVariant(r.Kind), record);
  }
  // The first argument is the slot in the link list, the second the column number.
  // SetLinkFieldCount says how many slots are used. Setting the count to 0 later switches the
  // filter off but leaves the slots as they were, and a slot of 256 is out of range.
  rows.buffer->SetLinkFieldIndexes(0, 1);
  rows.buffer->SetLinkFieldIndexes(1, 2);
  rows.buffer->SetLinkFieldCount(2);
  TSqlRecord& link = rows.buffer->LinkRecord();
  rows.buffer->WriteFieldValue(rows.Col(1), TVariant(big), &link);
  rows.buffer->WriteFieldValue(rows.Col(2), TVariant("a"), &link);
  rows.buffer->ApplyFilter();
  EXPECT_EQ(rows.Texts(0), (std::vector<std::u16string>{u"1", u"5"}));
  // A null master value matches null details.
  rows.buffer->SetFieldNull(rows.Col(1), true, &link);
  rows.buffer->ApplyFilter();
  EXPECT_EQ(rows.Texts(0), (std::vector<std::u16string>{u"4"}));
  // No link columns: everything shows.
  rows.buffer->SetLinkFieldCount(0);
  rows.buffer->ApplyFilter();
  EXPECT_EQ(rows.buffer->Count(), 5);
  EXPECT_EQ(rows.buffer->LinkFieldIndexes(1), 2);
  EXPECT_THROW(rows.buffer->LinkFieldIndexes(256), EListError);
}

// --- Clearing and the cache buffer ---------------------------------------------------------

TEST(RowBuffer, ClearRecordsReportsWhileReleasingOwnedValues) {
  Rows rows({{"w", ftWideString, 10}, {"i", ftInteger}});
  for (int i = 0; i < 3; ++i)
    rows.buffer->WriteFieldValue(rows.Col(0), TVariant(u"text"), rows.Add());
  rows.buffer->SetSort(u"w", kSortDescending);
  // Only the difference is compared, so clearing reports made earlier do not matter.
  const int cleared = rows.owner.cleared;
  rows.buffer->ClearRecords(true);
  EXPECT_EQ(rows.owner.progress,
            (std::vector<std::string>{"starting 0/3", "running 1/3", "running 2/3", "running 3/3",
                                      "ending 3/3"}));
  EXPECT_EQ(rows.owner.cleared, cleared + 4);  // three records and the link record
  EXPECT_EQ(rows.buffer->Count(), 0);
  EXPECT_EQ(rows.buffer->Taken(), 0);
  EXPECT_EQ(rows.buffer->RecordSize(), 0);
  EXPECT_EQ(rows.buffer->SortColumnCount(), 0);
  // Passing true drops the layout, sort columns and fields along with the records. The buffer has
  // to be bound again before it can take new records.
  EXPECT_EQ(rows.buffer->Fields().Count(), 0);
}

TEST(RowBuffer, ClearRecordsKeepsTheLayoutAndRestartsIds) {
  Rows rows({{"i", ftInteger}});
  rows.Add();
  rows.Add();
  rows.buffer->ClearRecords(false);
  EXPECT_TRUE(rows.owner.progress.empty());  // nothing owns memory
  EXPECT_EQ(rows.buffer->RecordSize(), 21);
  TSqlRecord* record = rows.Add();
  // The counter restarts at 0. After binding, the first added record has id 1, because the link
  // record took 0; clearing without a new layout does not take that step again.
  EXPECT_EQ(record->Id, 0);
  rows.buffer->WriteFieldValue(rows.Col(0), TVariant(5), record);
  EXPECT_EQ(rows.buffer->ReadFieldText(rows.Col(0), record), u"5");
}

TEST(RowBuffer, CacheBufferSharesTheLayout) {
  Rows rows({{"b", ftBlob}, {"i", ftInteger}});
  // The cache buffer uses the field list of the main buffer itself, not a copy, which is why a
  // description from rows.Col also works on the cache. The main buffer must therefore outlive it.
  std::unique_ptr<TSqlBuffer> cache = TSqlBuffer::CreateShared(*rows.buffer);
  cache->ShareLayout(*rows.buffer);
  EXPECT_TRUE(cache->ListsBorrowed());
  EXPECT_EQ(&cache->Fields(), &rows.buffer->Fields());
  EXPECT_EQ(cache->RecordSize(), rows.buffer->RecordSize());
  EXPECT_EQ(cache->BlobColumnCount(), 1);
  EXPECT_EQ(cache->Owner(), &rows.owner);
  EXPECT_FALSE(cache->SortCallback());
  EXPECT_FALSE(cache->FilterCallback());

  TSqlRecord* row = rows.Add();
  rows.buffer->WriteFieldValue(rows.Col(0), TVariant("before"), row);
  TSqlRecord* saved = cache->AddRecord();
  // Copies the header as well, so the saved record has the id of the original row and PositionOfId
  // can find the saved version by it. Because the copy owns its blob, the later write of "after"
  // leaves "before" intact in the cache.
  cache->CopyRecord(row, saved, true);
  rows.buffer->WriteFieldValue(rows.Col(0), TVariant("after"), row);
  EXPECT_EQ(cache->ReadFieldValue(rows.Col(0), saved).AsBytes(), "before");
  EXPECT_EQ(cache->PositionOfId(row->Id), 0);
  // Passing false clears only the cache's records, so the borrowed field list keeps its two
  // entries.
  cache->ClearRecords(false);
  EXPECT_EQ(rows.buffer->Fields().Count(), 2);
  cache.reset();  // leaves the lists it borrowed alone
  EXPECT_EQ(rows.buffer->Fields().Count(), 2);
  EXPECT_EQ(rows.buffer->ReadFieldValue(rows.Col(0), row).AsBytes(), "after");

  // Clearing everything from the cache buffer empties the lists it borrows.
  std::unique_ptr<TSqlBuffer> other = TSqlBuffer::CreateShared(*rows.buffer);
  // Passing true reaches through to the shared lists, so the main buffer loses its fields as well.
  // Code that only wants to drop cached records must pass false.
  other->ClearRecords(true);
  EXPECT_EQ(rows.buffer->Fields().Count(), 0);
}

}  // namespace
}  // namespace dv
