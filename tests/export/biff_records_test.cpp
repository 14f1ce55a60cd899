/*
 * Checks how BIFF records become bytes: the id and length header, the cutting of long data into
 * Continue pieces, and the exact content of several small records and strings. Most framing tests
 * save a record to a memory stream, cut the bytes apart again with the splitter and compare ids,
 * piece sizes and the rejoined data. Others compare literal bytes, so they don't depend on the
 * splitter. Sizes beyond a limit must raise EAssertionFailed, and a failing stream must raise
 * EFileError.
 */
#include "export/biff_records.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "tests/export/biff_stream.h"

namespace dv {
namespace {

using test::Bytes;
using test::SplitBiffRecords;

// The i / 251 term keeps the data from repeating every 256 bytes, as i * 7 alone would. Bytes 8220
// apart differ as well, so a piece that is repeated or out of order shows up in the comparison.
std::vector<std::uint8_t> Pattern(std::size_t size) {
  std::vector<std::uint8_t> data(size);
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return data;
}

std::string Saved(const TbiffRecord& record) {
  std::ostringstream out;
  record.SaveToStream(out);
  return out.str();
}

// Empty data must still give one record, a bare header of length 0. The largest case is 7 * 8220 =
// 57540 bytes plus a last piece of 7995.
TEST(BiffRecordFraming, DataIsCutIntoContinuePiecesOf8220Bytes) {
  struct Case {
    const char* name;
    std::size_t size;
    std::vector<std::size_t> pieces;
  };
  const Case cases[] = {
      {"empty", 0, {0}},
      {"one byte", 1, {1}},
      {"exactly one piece", 8220, {8220}},
      {"one byte more", 8221, {8220, 1}},
      {"two whole pieces", 16440, {8220, 8220}},
      {"two pieces and one byte", 16441, {8220, 8220, 1}},
      {"the largest 16-bit size", 65535, {8220, 8220, 8220, 8220, 8220, 8220, 8220, 7995}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> data = Pattern(c.size);
    TbiffRecord record(kBiffXF, data);
    const std::string bytes = Saved(record);
    // TotalSize counts the header of each piece too: 8221 data bytes give 4 + 8220 + 4 + 1 = 8229.
    EXPECT_EQ(bytes.size(), record.TotalSize());
    const auto records = SplitBiffRecords(bytes);
    // Must stop the test on a mismatch, because the loop below indexes c.pieces by record number.
    ASSERT_EQ(records.size(), c.pieces.size());
    std::vector<std::uint8_t> joined;
    for (std::size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(records[i].id, i == 0 ? kBiffXF : kBiffContinue) << "piece " << i;
      EXPECT_EQ(records[i].data.size(), c.pieces[i]) << "piece " << i;
      joined.insert(joined.end(), records[i].data.begin(), records[i].data.end());
    }
    EXPECT_EQ(joined, data);
  }
}

TEST(BiffRecordFraming, HeadersOf8221BytesAreByteExact) {
  const std::string bytes = Saved(TbiffRecord(0x00FC, Pattern(8221)));
  ASSERT_EQ(bytes.size(), 4u + 8220u + 4u + 1u);
  // Length 0x201C is 8220, low byte first. The explicit 4 is needed because the literal holds a
  // zero byte, which would otherwise end the string early.
  EXPECT_EQ(bytes.substr(0, 4), std::string("\xFC\x00\x1C\x20", 4));
  // The second header starts at 4 + 8220 = 8224 and announces the single byte left over.
  EXPECT_EQ(bytes.substr(8224, 4), std::string("\x3C\x00\x01\x00", 4));
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[8228]), Pattern(8221)[8220]);
}

// The attached record keeps its own id and is cut on its own: 9000 bytes become 8220 under
// kBiffExternSheet and 780 under kBiffContinue.
TEST(BiffRecordFraming, ContinuationRecordIsSavedRightAfterAndCounted) {
  TbiffRecord record(kBiffSupbook, Bytes({1, 2}));
  record.SetContinuation(std::make_unique<TbiffRecord>(kBiffExternSheet, Pattern(9000)));
  const std::string bytes = Saved(record);
  EXPECT_EQ(bytes.size(), record.TotalSize());
  const auto records = SplitBiffRecords(bytes);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].id, kBiffSupbook);
  EXPECT_EQ(records[1].id, kBiffExternSheet);
  EXPECT_EQ(records[1].data.size(), 8220u);
  EXPECT_EQ(records[2].id, kBiffContinue);
  EXPECT_EQ(records[2].data.size(), 780u);
}

// 70000 bytes make eight full pieces (65760 bytes) and a ninth of 4240, so the total may exceed 16
// bits while each piece's length still fits its header.
TEST(BiffRecordFraming, DrawingGroupKeepsDataBeyond65535Bytes) {
  const std::vector<std::uint8_t> data = Pattern(70000);
  TbiffMSODrawingGroup group(data);
  EXPECT_EQ(group.DataSize(), 70000u);
  const std::string bytes = Saved(group);
  EXPECT_EQ(bytes.size(), group.TotalSize());
  const auto records = SplitBiffRecords(bytes);
  ASSERT_EQ(records.size(), 9u);
  EXPECT_EQ(records[0].id, kBiffMSODrawingGroup);
  std::vector<std::uint8_t> joined;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i > 0) {
      EXPECT_EQ(records[i].id, kBiffContinue);
    }
    EXPECT_EQ(records[i].data.size(), i < 8 ? 8220u : 70000u - 8 * 8220u);
    joined.insert(joined.end(), records[i].data.begin(), records[i].data.end());
  }
  EXPECT_EQ(joined, data);

  // An ordinary record cannot say that size: it refuses the data instead of cutting it.
  EXPECT_THROW(TbiffRecord(kBiffXF, Pattern(65536)), EAssertionFailed);
}

TEST(BiffRecordFraming, DirectRecordsAreLimitedTo8224Bytes) {
  std::ostringstream out;
  const std::vector<std::uint8_t> data = Pattern(8225);
  WriteBiffRecord(out, 0x0203, data.data(), 8224);
  EXPECT_EQ(out.str().size(), 8228u);
  EXPECT_THROW(WriteBiffRecord(out, 0x0203, data.data(), 8225), EAssertionFailed);
  // The size is still 4 + 8224, which shows that the refused call wrote nothing, not even a
  // header.
  EXPECT_EQ(out.str().size(), 8228u);
}

TEST(BiffRecordFraming, FailedStreamWriteRaisesFileError) {
  std::ostringstream out;
  // A string stream doesn't throw on badbit by default, so the exception has to come from the
  // saving code noticing the stream's state.
  out.setstate(std::ios::badbit);
  try {
    TbiffCountry().SaveToStream(out);
    FAIL() << "no exception";
  } catch (const EFileError& error) {
    EXPECT_EQ(error.Message(), "Error writing output file");
  }
}

// The sheet name is stored as UTF-16 (flag 1) although all its characters are Latin-1, unlike the
// strings of AppendBiffString. EXTERNSHEET for 2 sheets has 2 count bytes and two 6-byte entries,
// 14 in all.
TEST(BiffRecordObjects, GlobalsRecordsHaveTheirExactBytes) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::uint8_t> expected;
  };
  TbiffBoundSheet sheet(u"Tab\u00E9");
  // Has to precede the table below, which saves the sheet while it is being built.
  sheet.SetBofPosition(0x00012345);
  const Case cases[] = {
      {"BOUNDSHEET", Saved(sheet), Bytes({0x85, 0x00, 16, 0x00, 0x45, 0x23, 0x01, 0x00, 0,   0, 4,
                                          1,    'T',  0,  'a',  0,    'b',  0,    0xE9, 0x00})},
      {"COUNTRY", Saved(TbiffCountry()), Bytes({0x8C, 0x00, 4, 0, 1, 0, 1, 0})},
      {"SUPBOOK", Saved(TbiffSupbookInternal(3)), Bytes({0xAE, 0x01, 4, 0, 3, 0, 0x01, 0x04})},
      {"EXTERNSHEET", Saved(TbiffExternSheet(2)),
       Bytes({0x17, 0x00, 14, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0})},
      {"STYLE", Saved(TbiffStyle(20, 5)), Bytes({0x93, 0x02, 4, 0, 20, 0x80, 5, 0xFF})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(std::vector<std::uint8_t>(c.bytes.begin(), c.bytes.end()), c.expected);
  }
  EXPECT_EQ(sheet.BofPosition(), 0x00012345u);
  // The name's length is held in one byte, so 256 characters are one too many.
  EXPECT_THROW(TbiffBoundSheet(std::u16string(256, u'x')), EAssertionFailed);
}

// The count is in characters, not bytes, and is followed by a flag: 0 for one byte per character,
// 1 for two. One character outside Latin-1 widens the whole text, so the '0' after the euro sign
// takes two bytes as well.
TEST(BiffStrings, LatinOneTextIsCompressedOtherTextIsUtf16) {
  struct Case {
    const char* name;
    std::u16string text;
    TbiffCountWidth width;
    std::vector<std::uint8_t> expected;
  };
  const Case cases[] = {
      {"ASCII, word count", u"0.00", TbiffCountWidth::Word, Bytes({4, 0, 0, '0', '.', '0', '0'})},
      {"Latin-1 pound sign", u"\u00A3 0", TbiffCountWidth::Word, Bytes({3, 0, 0, 0xA3, ' ', '0'})},
      {"euro sign needs UTF-16", u"\u20AC0", TbiffCountWidth::Word,
       Bytes({2, 0, 1, 0xAC, 0x20, '0', 0})},
      {"byte count", u"ab", TbiffCountWidth::Byte, Bytes({2, 0, 'a', 'b'})},
      {"empty", u"", TbiffCountWidth::Word, Bytes({0, 0, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> data;
    AppendBiffString(data, c.text, c.width);
    EXPECT_EQ(data, c.expected);
  }
  std::vector<std::uint8_t> data;
  EXPECT_THROW(AppendBiffString(data, std::u16string(256, u'x'), TbiffCountWidth::Byte),
               EAssertionFailed);
}

}  // namespace
}  // namespace dv
