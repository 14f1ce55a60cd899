/*
 * Checks the shared string table by saving it and reading the records back with a small reader of
 * its own, ReadSst. The layout test feeds TsstStrings texts picked around the 8,224-byte record
 * limit and compares the exact record sizes, the counts and the decoded texts. The other tests
 * check which entry AddString returns: equal texts share one, numbered in order of first use, and
 * a text that is too long is cut before it is looked up. ReadSst reports a broken layout rule in
 * an error text rather than failing by itself, so a test must check that the error is empty before
 * it relies on the strings.
 */
#include "export/xls_shared_strings.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "export/biff_records.h"
#include "tests/export/biff_stream.h"

namespace dv {
namespace {

using test::BiffRecord;
using test::SplitBiffRecords;

// What a reader gets back from an SST and its CONTINUE records, read by the BIFF8 rules: an
// entry starts with its character count and option byte (never divided), or at the start of the
// next record when the current one is used up; characters that go on in the next record follow
// that record's own option byte. Each piece is decoded on its own, as readers do, so a divided
// character or surrogate pair is an error. Some readers take the first entry from the SST record
// itself, so an SST record holding nothing after its counts is an error too.
struct SstContent {
  // How many times texts were added, repeats included; unique counts the entries stored.
  std::uint32_t total = 0;
  std::uint32_t unique = 0;
  std::vector<std::u16string> strings;
  // Data sizes without the record headers: the SST first, then each CONTINUE.
  std::vector<std::size_t> record_sizes;
  // Empty when the records kept the rules. Most problems end the reading at once, so strings then
  // holds just the entries before them.
  std::string error;
};

bool IsHigh(char16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLow(char16_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Walks the records with two positions: chunk, the current record, and pos, the next byte in it.
// Both move forward only, and each step to another record first checks that there is one.
SstContent ReadSst(const std::vector<BiffRecord>& records) {
  SstContent content;
  if (records.empty() || records[0].id != kBiffSST) {
    content.error = "no SST record first";
    return content;
  }
  // Pointers into records, not copies; they hold as long as the caller's vector does.
  std::vector<const std::vector<std::uint8_t>*> chunks;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i > 0 && records[i].id != kBiffContinue) {
      content.error = "a record other than CONTINUE after the SST";
      return content;
    }
    if (records[i].data.size() > kBiffMaxRecordData) {
      content.error = "record longer than 8224 bytes";
      return content;
    }
    chunks.push_back(&records[i].data);
    content.record_sizes.push_back(records[i].data.size());
  }
  std::size_t chunk = 0;
  std::size_t pos = 0;
  // Looks up the current record at each call, so it follows chunk as that moves on.
  auto data = [&]() -> const std::vector<std::uint8_t>& { return *chunks[chunk]; };
  // Little-endian: the bytes 0A 10 give 0x100A = 4106.
  auto u16 = [&](std::size_t at) {
    return static_cast<std::uint16_t>(data()[at] | data()[at + 1] << 8);
  };
  if (data().size() < 8) {
    content.error = "SST shorter than its counts";
    return content;
  }
  content.total = static_cast<std::uint32_t>(u16(0) | u16(2) << 16);
  content.unique = static_cast<std::uint32_t>(u16(4) | u16(6) << 16);
  pos = 8;
  if (content.unique > 0 && data().size() == 8) {
    content.error = "SST record holds no entry";
    return content;
  }
  for (std::uint32_t i = 0; i < content.unique; ++i) {
    // An entry that starts exactly at a record's end begins at byte 0 of the next one. That record
    // has no extra option byte in front, unlike one that goes on with divided characters.
    if (pos == data().size()) {
      if (++chunk == chunks.size()) {
        content.error = "entries missing";
        return content;
      }
      pos = 0;
    }
    if (data().size() - pos < 3) {
      content.error = "entry header divided";
      return content;
    }
    std::size_t remaining = u16(pos);
    std::uint8_t option = data()[pos + 2];
    pos += 3;
    // These two bits announce extra fields between header and characters, which this reader does
    // not parse; going on would take them for text.
    if ((option & 0x0C) != 0) {
      content.error = "rich text or phonetic entry";
      return content;
    }
    std::u16string text;
    bool first_piece = true;
    // The first_piece flag lets an empty text pass through once with a count of 0, so it is stored
    // as an empty string without touching the next record.
    while (remaining > 0 || first_piece) {
      if (!first_piece) {
        if (pos != data().size()) {
          content.error = "piece ends before its record";
          return content;
        }
        if (++chunk == chunks.size()) {
          content.error = "characters missing";
          return content;
        }
        // Each continued piece names its own character width, so one text may change between 8-bit
        // and 16-bit from record to record.
        option = data()[0];
        pos = 1;
      }
      first_piece = false;
      const std::size_t width = (option & 1) ? 2 : 1;
      // Takes the whole characters that fit. A first text of 4107 in an SST record of 8223 bytes:
      // (8223 - 11) / 2 = 4106 here, and 1 is left for the CONTINUE.
      const std::size_t count = std::min(remaining, (data().size() - pos) / width);
      std::u16string piece;
      for (std::size_t k = 0; k < count; ++k) {
        piece += width == 2 ? static_cast<char16_t>(u16(pos + 2 * k))
                            : static_cast<char16_t>(data()[pos + k]);
      }
      pos += count * width;
      remaining -= count;
      // With characters still to come, the piece must use its record up; an odd byte left over
      // would be half a character.
      if (remaining > 0 && pos != data().size()) {
        content.error = "character divided";
        return content;
      }
      // A pair is divided when this piece ends in a high surrogate with more to come, or starts
      // with a low one after earlier text. The empty check guards back() and front().
      if (!piece.empty() &&
          ((remaining > 0 && IsHigh(piece.back())) || (!text.empty() && IsLow(piece.front())))) {
        content.error = "surrogate pair divided";
        return content;
      }
      text += piece;
    }
    content.strings.push_back(std::move(text));
  }
  // The last entry must end exactly at the end of the last record.
  if (chunk + 1 != chunks.size() || pos != data().size()) content.error = "bytes after the entries";
  return content;
}

std::u16string Repeat(char16_t unit, std::size_t count) {
  return std::u16string(count, unit);
}

const std::u16string kEmoji = u"\U0001F600";

TEST(SharedStringTable, LayoutAndReadBack) {
  struct Case {
    const char* name;
    std::vector<std::u16string> texts;
    std::vector<std::size_t> record_sizes;
    std::vector<std::u16string> read_back;  // empty: the texts themselves
    std::uint32_t cut_count = 0;
  };
  std::vector<std::u16string> short_texts;
  for (int i = 0; i < 1000; ++i) {
    std::u16string number = u"000000";
    // Writes the digits from right to left, so 42 becomes 000042. Each text has 10 characters and
    // takes 3 + 20 = 23 bytes: 357 of them and the 8 count bytes make 8219, a CONTINUE holds 357
    // in 8211, and the last 286 take 6578.
    for (int k = 5, n = i; k >= 0; --k, n /= 10) number[k] = static_cast<char16_t>(u'0' + n % 10);
    short_texts.push_back(u"text" + number);
  }
  // After the 3-byte header a CONTINUE has room for 4110 characters, and the 4110th would be the
  // emoji's first half. The piece stops at 4109, 3 + 8218 = 8221 bytes, and the next takes 1 + 2 *
  // 102 = 205.
  const std::u16string emoji_in_continue = Repeat(u'a', 4109) + kEmoji + Repeat(u'b', 100);
  // The SST record has room for 4106 characters after counts and header, and the last would be
  // half an emoji, so it ends at 11 + 2 * 4105 = 8221 bytes.
  const std::u16string emoji_in_sst = Repeat(u'a', 4105) + kEmoji + Repeat(u'b', 10);
  // The emoji's first half is character 32,767, the last one allowed, so the cut must fall one
  // earlier.
  const std::u16string emoji_at_cut = Repeat(u'd', 32766) + kEmoji + Repeat(u'e', 100);
  // The SST record takes 4106 characters and six CONTINUE records 4111 each, 28,772 in all; the
  // last 3995 need 1 + 7990 = 7991 bytes.
  const std::vector<std::size_t> cut_sizes = {8223, 8223, 8223, 8223, 8223, 8223, 8223, 7991};
  const Case cases[] = {
      {"no strings: the counts only", {}, {8}, {}},
      {"short strings fill the SST, then CONTINUE records", short_texts, {8219, 8211, 6578}, {}},
      {"a first text of 4106 characters fits the SST record", {Repeat(u'a', 4106)}, {8223}, {}},
      {"a first text of 4107 characters starts in the SST record",
       {Repeat(u'a', 4107)},
       {8223, 3},
       {}},
      {"a first text of 5000 characters, then a short one",
       {Repeat(u'a', 5000), u"x"},
       {8223, 1789 + 5},
       {}},
      {"4110 characters after a short text go whole into a CONTINUE",
       {u"x", Repeat(u'a', 4110)},
       {13, 8223},
       {}},
      {"4111 characters after a short text are split",
       {u"x", Repeat(u'a', 4111)},
       {13, 8223, 3},
       {}},
      {"an emoji at the end of a CONTINUE piece moves to the next",
       {u"x", emoji_in_continue},
       {13, 8221, 205},
       {}},
      {"an emoji at the end of the SST piece moves to the next", {emoji_in_sst}, {8221, 25}, {}},
      {"a text of 40000 characters is cut to 32767",
       {Repeat(u'c', 40000)},
       cut_sizes,
       {Repeat(u'c', 32767)},
       1},
      {"a cut that would divide a surrogate pair leaves it out",
       {emoji_at_cut},
       {8223, 8223, 8223, 8223, 8223, 8223, 8223, 7989},
       {Repeat(u'd', 32766)},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TsstStrings sst;
    // The texts within a case all differ, so each add must return the next index.
    for (std::size_t i = 0; i < c.texts.size(); ++i) EXPECT_EQ(sst.AddString(c.texts[i]), i);
    EXPECT_EQ(sst.CutCount(), c.cut_count);
    std::ostringstream out;
    sst.SaveToStream(out);
    const SstContent content = ReadSst(SplitBiffRecords(out.str()));
    EXPECT_EQ(content.error, "");
    EXPECT_EQ(content.record_sizes, c.record_sizes);
    EXPECT_EQ(content.total, c.texts.size());
    EXPECT_EQ(content.unique, c.texts.size());
    EXPECT_TRUE(content.strings == (c.read_back.empty() ? c.texts : c.read_back));
  }
}

// Case counts ("Alpha" and "alpha" are two entries), and the empty text is an entry like the
// others.
TEST(SharedStringTable, EqualTextsShareAnEntryInOrderOfFirstUse) {
  TsstStrings sst;
  const std::vector<std::pair<std::u16string, std::uint32_t>> adds = {
      {u"beta", 0}, {u"Alpha", 1}, {u"beta", 0}, {u"alpha", 2}, {u"Alpha", 1},
      {u"", 3},     {u"beta", 0},  {kEmoji, 4},  {u"", 3},
  };
  for (const auto& [text, index] : adds) EXPECT_EQ(sst.AddString(text), index);
  EXPECT_EQ(sst.TotalCount(), adds.size());
  EXPECT_EQ(sst.UniqueCount(), 5u);
  std::ostringstream out;
  sst.SaveToStream(out);
  const SstContent content = ReadSst(SplitBiffRecords(out.str()));
  EXPECT_EQ(content.error, "");
  EXPECT_EQ(content.total, adds.size());
  EXPECT_TRUE(content.strings ==
              (std::vector<std::u16string>{u"beta", u"Alpha", u"alpha", u"", kEmoji}));
}

// The cut count goes up with each long text added, even when its cut form is already in the table:
// two cuts, one entry, three uses.
TEST(SharedStringTable, CutTextsShareTheEntryOfTheirCutForm) {
  TsstStrings sst;
  const std::u16string head = Repeat(u'h', TsstStrings::kMaxTextLength);
  EXPECT_EQ(sst.AddString(head + u"first tail"), 0u);
  EXPECT_EQ(sst.AddString(head + u"second tail"), 0u);
  // A text of exactly the maximum length is not cut but finds the same entry.
  EXPECT_EQ(sst.AddString(head), 0u);
  EXPECT_EQ(sst.CutCount(), 2u);
  EXPECT_EQ(sst.UniqueCount(), 1u);
  EXPECT_EQ(sst.TotalCount(), 3u);
}

}  // namespace
}  // namespace dv
