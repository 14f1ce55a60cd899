// The drawing records of written workbooks, read back from the stream: the drawing group with
// its id clusters and picture store, the sheet drawing whose container covers every MSODRAWING
// of the sheet, OBJ records with their sub-records' lengths, note texts over CONTINUE records,
// NOTE records with their author, ids unique across sheets, image anchors and the background.
#include "export/xls_drawings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "export/xls_workbook_writer.h"
#include "platform/text_conv.h"
#include "tests/export/biff_walker.h"
#include "tests/export/drawing_test_support.h"
#include "tests/export/fixed_width_measurer.h"
#include "tests/support/temp_dir.h"

namespace dv {
namespace {

using test::MsoRecord;
using test::MsoRecords;
using test::StreamRecord;
using test::U16;
using test::U32;

// Builds small workbooks from notes, images and backgrounds, writes them to a temporary file and
// checks the bytes at fixed offsets. WriteBook takes the writer through its order of calls and
// splits the stream into the globals' records and each sheet's. DrawingGroupOf and SheetDrawingOf
// join the payloads of the drawing records and parse them into one tree, while DrawingPart keeps
// the flat record order. The group and the sheet drawings must agree on shape counts, drawing ids
// and picture positions, so some tests read both. Anchor arithmetic is checked directly on
// TxlsDrawingGroup, without a file.
constexpr std::uint16_t kDrawingsEOF = 0x000A;
constexpr std::uint16_t kDrawingsBOF = 0x0809;

// Row and column count from 1 here, while the NOTE record stores them from 0: row 10, column 2 is
// written as 9 and 1.
TxlsNote DrawingsNote(std::uint16_t row, std::uint16_t col, std::vector<std::u16string> lines,
                      std::u16string author = u"Ann") {
  TxlsNote note;
  note.Row = row;
  note.Col = col;
  note.Lines = std::move(lines);
  note.Author = std::move(author);
  return note;
}

// The picture is named, not held. The drawing group looks the name up ignoring case, so u"RED"
// finds a picture called Red. The zoom is a percentage of the pixel size: 300 turns 40 x 20 into
// 120 x 60.
TxlsImage Image(std::uint16_t row, std::uint16_t col, std::u16string picture, int zoom = 100) {
  TxlsImage image;
  image.Row = row;
  image.Col = col;
  image.PictureName = std::move(picture);
  image.Title = u"Logo";
  image.Zoom = zoom;
  return image;
}

// One sheet's input, divided the way the writer takes it: WriteSheetHead gets the title and
// background, WriteSheetTail the notes and images.
struct SheetInput {
  TxlsSheetHead head;
  TxlsSheetTail tail;
};

// A written workbook's records: the globals' and each sheet's.
struct DrawingsWritten {
  std::vector<StreamRecord> globals;
  std::vector<std::vector<StreamRecord>> sheets;

  // Gives the first record with this id, or null if there is none; the background test relies on
  // the null. The pointer leads into globals and holds only while that vector is unchanged.
  const StreamRecord* Global(std::uint16_t id) const {
    for (const StreamRecord& record : globals)
      if (record.id == id) return &record;
    return nullptr;
  }
};

// The globals are finished after the last sheet because the drawing group counts the shapes and
// picture references of the whole workbook, which are not known earlier.
DrawingsWritten WriteBook(const std::vector<SheetInput>& sheets,
                          const std::vector<TxlsPicture>& pictures = {}) {
  // These three are declared ahead of the writer and so are destroyed after it: the writer is
  // built on the measurer, its drawing group is given the decoder's address, and its file lies in
  // the directory.
  test::FixedWidthMeasurer measurer;
  test::PngTestDecoder decoder;
  test::TempDir dir;
  const std::string path = dir.File("book.xls");
  TxlsWorkbookWriter writer(measurer);
  writer.OpenWorkbookFile(path);
  writer.DrawingGroup().SetPictures(pictures, &decoder);
  writer.WriteGlobalsHead();
  for (const SheetInput& sheet : sheets) {
    writer.WriteSheetHead(sheet.head);
    writer.WriteSheetTail(sheet.tail);
  }
  writer.FinishGlobals();
  writer.CloseWorkbookFile(true);
  const std::string stream = test::WorkbookStream(test::ReadFileBytes(path));
  DrawingsWritten written;
  std::vector<StreamRecord>* into = &written.globals;
  for (const StreamRecord& record : test::StreamRecords(stream)) {
    // Each substream opens with a BOF. The first one arrives while globals is still empty and
    // stays there; a later one starts a sheet. The pointer must be set again after emplace_back,
    // since growing the vector may move the earlier sheets.
    if (record.id == kDrawingsBOF && !written.globals.empty()) {
      written.sheets.emplace_back();
      into = &written.sheets.back();
    }
    into->push_back(record);
  }
  return written;
}

SheetInput Sheet(std::u16string title) {
  SheetInput sheet;
  sheet.head.Title = std::move(title);
  return sheet;
}

// The records of a sheet after its last HLINK/SELECTION, up to the EOF: the drawing part.
std::vector<StreamRecord> DrawingPart(const std::vector<StreamRecord>& sheet) {
  std::vector<StreamRecord> part;
  bool in = false;
  for (const StreamRecord& record : sheet) {
    // The order of the three tests matters: EOF ends the loop before it can be added, and the push
    // comes before the flag is raised, so SELECTION itself is left out.
    if (record.id == kDrawingsEOF) break;
    if (in) part.push_back(record);
    if (record.id == 0x001D) in = true;  // SELECTION
  }
  return part;
}

// The drawing group, its MSODRAWINGGROUP and CONTINUE records joined.
MsoRecord DrawingGroupOf(const DrawingsWritten& written) {
  std::string bytes;
  bool in = false;
  // A CONTINUE extends the record before it, so it is taken only while the run begun by
  // MSODRAWINGGROUP is unbroken. Without the reset, the CONTINUEs of later records would end up in
  // the drawing group.
  for (const StreamRecord& record : written.globals) {
    if (record.id == kBiffMSODrawingGroup) {
      in = true;
      bytes += record.data;
    } else if (in && record.id == kBiffContinue) {
      bytes += record.data;
    } else {
      in = false;
    }
  }
  std::vector<MsoRecord> records = MsoRecords(bytes);
  EXPECT_EQ(records.size(), 1u);
  // After a failed expectation the caller still gets a record, an empty one, instead of an access
  // past the end of the vector.
  return records.empty() ? MsoRecord{} : records[0];
}

// A sheet's drawing: every MSODRAWING's data joined must be exactly one drawing container.
MsoRecord SheetDrawingOf(const std::vector<StreamRecord>& sheet) {
  // The container's header stands in the first MSODRAWING, but its length also counts the bytes of
  // the later ones, with OBJ and TXO records in between. Parsed alone, the first record would show
  // a container cut short.
  std::string bytes;
  for (const StreamRecord& record : sheet)
    if (record.id == kBiffMSODrawing) bytes += record.data;
  std::vector<MsoRecord> records = MsoRecords(bytes);
  EXPECT_EQ(records.size(), 1u) << "the drawing container does not cover its records";
  if (records.empty()) return {};
  EXPECT_TRUE(records[0].complete);
  // The length field leaves out the 8-byte header. A length not raised for a later shape would
  // show here as too small.
  EXPECT_EQ(records[0].length + 8, bytes.size());
  return records[0];
}

// An FSP record (0xF00A) begins with the shape id in four bytes. The group shape that heads a
// drawing has one too, so a single note gives two ids.
std::vector<std::uint32_t> ShapeIds(const MsoRecord& drawing) {
  std::vector<const MsoRecord*> shapes;
  drawing.FindAll(0xF00A, shapes);
  std::vector<std::uint32_t> ids;
  for (const MsoRecord* shape : shapes) ids.push_back(U32(shape->data, 0));
  return ids;
}

TEST(XlsDrawings, ANoteAloneMakesADrawingGroupAndASheetDrawingOfItsRecords) {
  SheetInput sheet = Sheet(u"Data");
  sheet.tail.Notes = {DrawingsNote(10, 2, {u"a", u"b\r"})};
  const DrawingsWritten written = WriteBook({sheet});

  const MsoRecord group = DrawingGroupOf(written);
  EXPECT_EQ(group.type, 0xF000);
  ASSERT_EQ(group.children.size(), 3u) << "FDGG, OPT, split menu colours; no picture store";
  const MsoRecord& dgg = group.children[0];
  EXPECT_EQ(dgg.type, 0xF006);
  // Sixteen fixed bytes and eight per cluster make 24. The cluster count is stored one higher than
  // the number of clusters, hence 2 for one cluster here and 4 for three in the test of unique
  // ids.
  EXPECT_EQ(dgg.data.size(), 24u);
  EXPECT_EQ(U32(dgg.data, 0), 1026u);  // largest shape id + 1
  EXPECT_EQ(U32(dgg.data, 4), 2u);     // one cluster
  EXPECT_EQ(U32(dgg.data, 8), 2u);     // shapes: group and note
  EXPECT_EQ(U32(dgg.data, 12), 1u);    // drawings
  EXPECT_EQ(U32(dgg.data, 16), 1u);    // the cluster's drawing
  EXPECT_EQ(U32(dgg.data, 20), 2u);    // and its shapes
  EXPECT_EQ(group.children[1].type, 0xF00B);
  EXPECT_EQ(group.children[2].type, 0xF11E);

  std::vector<StreamRecord> part = DrawingPart(written.sheets[0]);
  std::vector<std::uint16_t> ids;
  for (const StreamRecord& record : part) ids.push_back(record.id);
  // In order: drawing data, OBJ, drawing data for the text box, TXO, a CONTINUE with the text, one
  // with the formatting runs, and NOTE. The indices into part used below depend on this order.
  EXPECT_EQ(ids,
            (std::vector<std::uint16_t>{0x00EC, 0x005D, 0x00EC, 0x01B6, 0x003C, 0x003C, 0x001C}));

  const MsoRecord drawing = SheetDrawingOf(written.sheets[0]);
  EXPECT_EQ(drawing.type, 0xF002);
  const MsoRecord* dg = drawing.Find(0xF008);
  ASSERT_NE(dg, nullptr);
  EXPECT_EQ(dg->instance, 1);  // the drawing id
  EXPECT_EQ(U32(dg->data, 0), 2u);
  EXPECT_EQ(U32(dg->data, 4), 1025u);
  EXPECT_EQ(ShapeIds(drawing), (std::vector<std::uint32_t>{1024, 1025}));
  // For row 10, column 2 the box runs from column index 2, the one to the right of the cell, to 4,
  // and from row index 8 to 13.
  const MsoRecord* anchor = drawing.Find(0xF010);
  ASSERT_NE(anchor, nullptr);
  // Flags, then first column, offset, first row, offset, last column, ...
  EXPECT_EQ(U16(anchor->data, 2), 2);
  EXPECT_EQ(U16(anchor->data, 6), 8);
  EXPECT_EQ(U16(anchor->data, 10), 4);
  EXPECT_EQ(U16(anchor->data, 14), 13);
  EXPECT_NE(drawing.Find(0xF00D), nullptr) << "the text box";

  // OBJ: common part (18 bytes), note part (22 bytes), end; each with its own length.
  const std::vector<test::ObjSubRecord> subs = test::ObjSubRecords(part[1].data);
  ASSERT_EQ(subs.size(), 3u);
  EXPECT_EQ(subs[0].type, 0x0015);
  EXPECT_EQ(subs[0].data.size(), 18u);
  EXPECT_EQ(U16(subs[0].data, 0), 25);  // note
  EXPECT_EQ(U16(subs[0].data, 2), 1);   // object id
  EXPECT_EQ(subs[1].type, 0x000D);
  EXPECT_EQ(subs[1].data.size(), 22u);
  EXPECT_EQ(subs[2].type, 0x0000);
  // Each sub-record has a 4-byte header of type and length, so the record is 22 + 26 + 4 = 52
  // bytes long.
  EXPECT_EQ(part[1].data.size(), 4u + 18 + 4 + 22 + 4) << "nothing after the end sub-record";

  // TXO: left and top, 3 characters (carriage returns gone), 16 bytes of runs.
  EXPECT_EQ(U16(part[3].data, 0), 0x12);
  EXPECT_EQ(U16(part[3].data, 10), 3);
  EXPECT_EQ(U16(part[3].data, 12), 16);
  // The lines are joined by a line feed. The leading 1 marks two-byte characters, so 3 characters
  // take 1 + 6 = 7 bytes. The literal is split after \x01 because the hex escape would swallow the
  // a, and the length is given because the data contains zero bytes.
  EXPECT_EQ(part[4].data, std::string("\x01"
                                      "a\0\n\0b\0",
                                      7));
  // Two runs of eight bytes, each a character position followed by a font index. The first carries
  // the note's font; the second stands at position 3, the end of the text, and closes the list.
  EXPECT_EQ(part[5].data.size(), 16u);
  EXPECT_GE(U16(part[5].data, 2), 5) << "the note's font, registered";
  EXPECT_EQ(U16(part[5].data, 8), 3);
  EXPECT_EQ(U16(part[5].data, 10), 0);

  // NOTE: row, column, options, object id, author "Ann" in UTF-16, a padding byte.
  EXPECT_EQ(part[6].data, std::string("\x09\0\x01\0\0\0\x01\0\x03\0\x01"
                                      "A\0n\0n\0\0",
                                      18));
}

// The properties of a note's shape, as (id, value) pairs in order.
std::vector<std::pair<std::uint16_t, std::uint32_t>> NoteProperties(const TxlsNote& note,
                                                                    std::size_t notes_before = 0) {
  SheetInput sheet = Sheet(u"Data");
  // The fillers go in first, so the note under test comes last and is number notes_before + 1 on
  // its sheet.
  for (std::size_t i = 0; i < notes_before; ++i)
    sheet.tail.Notes.push_back(DrawingsNote(1, 1, {u"x"}));
  sheet.tail.Notes.push_back(note);
  // The written book is a temporary that ends with this statement; the drawing is returned by
  // value and outlasts it, which the pointers collected below need.
  const MsoRecord drawing = SheetDrawingOf(WriteBook({sheet}).sheets[0]);
  std::vector<const MsoRecord*> options;
  drawing.FindAll(0xF00B, options);
  // One property table per note: the group shape has none of its own.
  EXPECT_EQ(options.size(), notes_before + 1);
  std::vector<std::pair<std::uint16_t, std::uint32_t>> properties;
  if (options.size() != notes_before + 1) return properties;
  const MsoRecord& opt = *options.back();
  // The header's instance field holds the number of properties. An entry is two bytes of id and
  // four of value, so the third starts at byte 12. The size check after the loop shows that
  // nothing follows the table.
  for (std::size_t i = 0; i < opt.instance; ++i) {
    properties.emplace_back(U16(opt.data, 6 * i), U32(opt.data, 6 * i + 2));
  }
  EXPECT_EQ(opt.data.size(), 6u * opt.instance);
  return properties;
}

TEST(XlsDrawings, NoteShapesCarryTheirFillAsProperties) {
  using Properties = std::vector<std::pair<std::uint16_t, std::uint32_t>>;
  const Properties tail = {
      {0x01BF, 0x00110010}, {0x0201, 0}, {0x023F, 0x00030003}, {0x03BF, 0x000A0002}};
  auto with_tail = [&](Properties head) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  const Properties common = {{0x0080, 1}, {0x007D, 1}, {0x00BF, 0x00080008}, {0x0158, 0}};
  // Works on a copy of the common list, as with_tail does on its argument, so the cases do not
  // affect one another. The order of the entries is part of what is compared.
  auto after_common = [&](const Properties& fill) {
    Properties all = common;
    all.insert(all.end(), fill.begin(), fill.end());
    return with_tail(all);
  };
  struct Case {
    const char* name;
    std::function<void(TxlsNoteFormat&)> format;
    Properties expected;
  };
  // Angles, opacity and positions are 16.16 fixed-point numbers: 0xFFA60000 is -90 degrees,
  // 0xFFD30000 is -45, and 0x8000 is one half, the centre. A transparency of 50 % becomes an
  // opacity of 65537 - 32800 = 32737, just under half of 65536. Colours keep red in the lowest
  // byte, so the default 0x00E1FFFF is a pale yellow.
  const std::vector<Case> cases = {
      {"solid, default colour", [](TxlsNoteFormat&) {}, after_common({{0x0181, 0x00E1FFFF}})},
      {"solid, 50 % transparent",
       [](TxlsNoteFormat& f) {
         f.ForegroundColor = 0x00123456;
         f.Transparency = 50;
       },
       after_common({{0x0181, 0x00123456}, {0x0182, 65537 - 656 * 50}})},
      {"vertical gradient",
       [](TxlsNoteFormat& f) {
         f.FillType = TxlsNoteFillType::nftGradient;
         f.Gradient = TxlsNoteGradient::ngrVertical;
         f.BackgroundColor = 0x00FF0000;
       },
       after_common({{0x0180, 7},
                     {0x0181, 0x00E1FFFF},
                     {0x0183, 0x00FF0000},
                     {0x018B, 0xFFA60000},
                     {0x018C, 100},
                     {0x0196, 0x009D0000}})},
      {"gradient from the centre",
       [](TxlsNoteFormat& f) {
         // BackgroundColor is left alone here, so the second gradient colour comes out as the
         // default 0x00E1FFFF too.
         f.FillType = TxlsNoteFillType::nftGradient;
         f.Gradient = TxlsNoteGradient::ngrFromCenter;
       },
       after_common({{0x0180, 6},
                     {0x0181, 0x00E1FFFF},
                     {0x0183, 0x00E1FFFF},
                     {0x018B, 0xFFD30000},
                     {0x018C, 100},
                     {0x018D, 0x8000},
                     {0x018E, 0x8000},
                     {0x018F, 0x8000},
                     {0x0190, 0x8000},
                     {0x0196, 0x009D0000}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TxlsNote note = DrawingsNote(3, 3, {u"text"});
    c.format(note.Format);
    EXPECT_EQ(NoteProperties(note), c.expected);
  }
  // The 91st note of a sheet, and only that one, carries (0x0085, 1) after its text id.
  const Properties ninety_first = NoteProperties(DrawingsNote(3, 3, {u"text"}), 90);
  ASSERT_GE(ninety_first.size(), 2u);
  EXPECT_EQ(ninety_first[0], (std::pair<std::uint16_t, std::uint32_t>{0x0080, 91}));
  EXPECT_EQ(ninety_first[1], (std::pair<std::uint16_t, std::uint32_t>{0x0085, 1}));
  const Properties ninety_second = NoteProperties(DrawingsNote(3, 3, {u"text"}), 91);
  ASSERT_GE(ninety_second.size(), 2u);
  EXPECT_EQ(ninety_second[1], (std::pair<std::uint16_t, std::uint32_t>{0x007D, 1}));
}

TEST(XlsDrawings, NoteAnchorsSitRightOfTheCellFromTwoRowsAbove) {
  struct Case {
    std::uint16_t row, col;
    TmsoAnchor expected;
  };
  // The 1-based column, used as a 0-based index, is already the next column. The first row is the
  // row less 2, but not below 0. The box spans 2 columns and 5 rows: 10/5 gives columns 5 to 7 and
  // rows 8 to 13. At 65535/255 the far edges would be 257 and 65538 and are held at 255 and 65535.
  const Case cases[] = {
      {1, 1, {1, 0, 0, 0, 3, 0, 5, 0}},
      {2, 1, {1, 0, 0, 0, 3, 0, 5, 0}},
      {3, 1, {1, 0, 1, 0, 3, 0, 6, 0}},
      {10, 5, {5, 0, 8, 0, 7, 0, 13, 0}},
      {65535, 255, {255, 0, 65533, 0, 255, 0, 65535, 0}},  // kept inside the grid
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.row) + "/" + std::to_string(c.col));
    const TmsoAnchor a = TxlsDrawingGroup::NoteAnchor(DrawingsNote(c.row, c.col, {u"x"}));
    EXPECT_EQ(a.FirstCol, c.expected.FirstCol);
    EXPECT_EQ(a.FirstRow, c.expected.FirstRow);
    EXPECT_EQ(a.LastCol, c.expected.LastCol);
    EXPECT_EQ(a.LastRow, c.expected.LastRow);
  }
}

TEST(XlsDrawings, LongNoteTextsAreSplitOverContinueRecordsWithoutCuttingACharacter) {
  // 5000 'a', an emoji straddling the first record's end (4111 characters), more text.
  std::u16string text(4110, u'a');
  // A surrogate pair at indices 4110 and 4111. A record of 8224 bytes holds the marker byte and
  // 4111 characters, so a plain split would fall between the halves; the first record has to end
  // one character earlier.
  text += u"\U0001F600";
  // Brings the text to 10112 UTF-16 units, which needs at least three records.
  text += std::u16string(6000, u'b');
  SheetInput sheet = Sheet(u"Data");
  sheet.tail.Notes = {DrawingsNote(1, 1, {text})};
  const std::vector<StreamRecord> part = DrawingPart(WriteBook({sheet}).sheets[0]);

  std::size_t txo = 0;
  while (txo < part.size() && part[txo].id != kBiffTxo) ++txo;
  ASSERT_LT(txo, part.size());
  EXPECT_EQ(U16(part[txo].data, 10), text.size());
  std::u16string read;
  std::size_t i = txo + 1;
  // A text record is one marker byte plus two bytes per character, so its size is odd. A CONTINUE
  // of 16 bytes therefore cannot be text and must be the formatting runs.
  for (; i < part.size() && part[i].id == kBiffContinue && part[i].data.size() != 16; ++i) {
    const std::string& data = part[i].data;
    ASSERT_LE(data.size(), 8224u);
    ASSERT_EQ(data[0], 1);
    const std::u16string piece = test::Utf16At(data, 1, (data.size() - 1) / 2);
    EXPECT_FALSE(piece.back() >= 0xD800 && piece.back() <= 0xDBFF) << "a surrogate pair cut";
    read += piece;
  }
  EXPECT_EQ(read, text);
  ASSERT_LT(i, part.size());
  EXPECT_EQ(part[i].data.size(), 16u) << "the formatting runs follow the text";
}

TEST(XlsDrawings, ShapeAndDrawingIdsAreUniqueAcrossSheetsAndClusters) {
  std::vector<TxlsPicture> pictures(1);
  pictures[0].Name = u"Logo";
  pictures[0].Data = test::RedPng();

  std::vector<SheetInput> sheets = {Sheet(u"One"), Sheet(u"Two"), Sheet(u"Three")};
  sheets[0].tail.Notes = {DrawingsNote(1, 1, {u"x"}), DrawingsNote(2, 1, {u"y"})};
  sheets[0].tail.Images = {Image(5, 5, u"logo")};
  // Sheet two has none; sheet three more shapes than one cluster of 1024 ids holds.
  for (std::uint16_t row = 1; row <= 1100; ++row) {
    sheets[2].tail.Notes.push_back(DrawingsNote(row, 3, {u"n"}));
  }
  const DrawingsWritten written = WriteBook(sheets, pictures);
  ASSERT_EQ(written.sheets.size(), 3u);
  // A sheet without objects writes no drawing and uses up no drawing id, so sheet three gets
  // drawing 2.
  EXPECT_TRUE(DrawingPart(written.sheets[1]).empty());

  // Kept across both sheets, so an id repeated on another sheet is caught as well.
  std::set<std::uint32_t> all_ids;
  std::size_t total_shapes = 0;
  std::vector<std::uint16_t> drawing_ids;
  for (std::size_t s : {0u, 2u}) {
    SCOPED_TRACE(s);
    const MsoRecord drawing = SheetDrawingOf(written.sheets[s]);
    const MsoRecord* dg = drawing.Find(0xF008);
    ASSERT_NE(dg, nullptr);
    drawing_ids.push_back(dg->instance);
    const std::vector<std::uint32_t> ids = ShapeIds(drawing);
    EXPECT_EQ(U32(dg->data, 0), ids.size());
    EXPECT_EQ(U32(dg->data, 4), *std::max_element(ids.begin(), ids.end()));
    for (std::uint32_t id : ids) {
      EXPECT_TRUE(all_ids.insert(id).second) << "shape id " << id << " twice";
      // Three clusters cover the ids 1024 to 4095. The arithmetic is unsigned, so an id below 1024
      // wraps round to a huge value and fails too.
      EXPECT_EQ(id / 1024 - 1 < 3, true);
    }
    total_shapes += ids.size();

    // Object ids count from 1 per sheet; every NOTE names the OBJ of its note.
    std::vector<std::uint16_t> objects, note_objects;
    for (const StreamRecord& record : DrawingPart(written.sheets[s])) {
      if (record.id == kBiffObj) {
        // Offset 6 lies behind the sub-record's 4-byte header and the 2-byte object type. In NOTE
        // the same offset follows row, column and options.
        objects.push_back(U16(record.data, 6));
      }
      if (record.id == kBiffNote) note_objects.push_back(U16(record.data, 6));
    }
    for (std::size_t i = 0; i < objects.size(); ++i) EXPECT_EQ(objects[i], i + 1);
    // Holds because notes take their object ids before images: on sheet one the notes have 1 and 2
    // and the image has 3.
    for (std::size_t i = 0; i < note_objects.size(); ++i) EXPECT_EQ(note_objects[i], i + 1);
  }
  EXPECT_EQ(drawing_ids, (std::vector<std::uint16_t>{1, 2}));

  // The id clusters: sheet one's, then sheet three's two; they account for every shape.
  const MsoRecord group = DrawingGroupOf(written);
  const MsoRecord* dgg = group.Find(0xF006);
  ASSERT_NE(dgg, nullptr);
  EXPECT_EQ(U32(dgg->data, 0), *all_ids.rbegin() + 1);
  EXPECT_EQ(U32(dgg->data, 4), 4u);
  EXPECT_EQ(U32(dgg->data, 8), total_shapes);
  EXPECT_EQ(U32(dgg->data, 12), 2u);
  // Pairs of drawing id and shape count. Sheet one has its group shape, two notes and an image: 4.
  // Sheet three has 1100 notes and its group shape: 1024 fill one cluster and 77 go into the next.
  // A new drawing starts its own cluster instead of using up the last one.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> clusters = {
      {U32(dgg->data, 16), U32(dgg->data, 20)},
      {U32(dgg->data, 24), U32(dgg->data, 28)},
      {U32(dgg->data, 32), U32(dgg->data, 36)}};
  EXPECT_EQ(clusters, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                          {1, 4}, {2, 1024}, {2, 1101 - 1024}}));
}

TEST(XlsDrawings, APictureIsStoredOnceAsPngWithItsReferenceCount) {
  test::TempDir dir;
  const std::string png = dir.File("red.png");
  test::WriteFileBytes(png, test::RedPng());
  std::vector<TxlsPicture> pictures(3);
  pictures[0].Name = u"Red";
  pictures[0].FileName = Utf8ToUtf16(png);
  pictures[1].Name = u"Unused";
  pictures[1].Data = test::RedPng();
  pictures[2].Name = u"Empty";  // neither file nor bytes: nothing to store

  std::vector<SheetInput> sheets = {Sheet(u"One"), Sheet(u"Two")};
  // Both spellings must reach the same store entry, and the name without a picture must not count
  // as a use.
  sheets[0].tail.Images = {Image(1, 1, u"RED"), Image(3, 3, u"Missing")};
  sheets[1].tail.Images = {Image(2, 2, u"red")};
  const DrawingsWritten written = WriteBook(sheets, pictures);

  const MsoRecord group = DrawingGroupOf(written);
  const MsoRecord* store = group.Find(0xF001);
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->instance, 2) << "the pictures given";
  ASSERT_EQ(store->children.size(), 2u);
  const MsoRecord& bse = store->children[0];
  EXPECT_EQ(bse.type, 0xF007);
  EXPECT_EQ(bse.instance, 6);  // PNG
  EXPECT_EQ(static_cast<std::uint8_t>(bse.data[0]), 6);
  EXPECT_EQ(static_cast<std::uint8_t>(bse.data[1]), 6);
  const std::string bytes = test::RedPng();
  // An 8-byte record header, 17 bytes ahead of the image data, then the PNG file. The BLIP itself
  // begins at byte 36 of the entry.
  EXPECT_EQ(U32(bse.data, 20), 8 + 17 + bytes.size());  // the BLIP's size
  EXPECT_EQ(U32(bse.data, 24), 2u) << "two images use it";
  const std::vector<MsoRecord> blip = MsoRecords(std::string_view(bse.data).substr(36));
  ASSERT_EQ(blip.size(), 1u);
  EXPECT_EQ(blip[0].type, 0xF018 + 6);
  EXPECT_EQ(blip[0].instance, 0x6E0);
  EXPECT_EQ(blip[0].data.substr(17), bytes) << "the PNG file as it is";
  // A picture that no image uses is still stored, with a count of 0. Images refer to pictures by
  // position, so leaving one out would shift those after it.
  EXPECT_EQ(U32(store->children[1].data, 24), 0u);

  // The images reach their picture by its place in the store; the one without a picture is
  // left out.
  for (std::size_t s = 0; s < 2; ++s) {
    const MsoRecord drawing = SheetDrawingOf(written.sheets[s]);
    std::vector<const MsoRecord*> options;
    drawing.FindAll(0xF00B, options);
    ASSERT_EQ(options.size(), 1u);
    // Entries are 6 bytes long, so the second has its id at 6 and its value at 8. 0x4104 is the
    // picture property with the flag that makes its value a place in the store, counted from 1.
    EXPECT_EQ(U16(options[0]->data, 6), 0x4104);
    EXPECT_EQ(U32(options[0]->data, 8), 1u);
    std::size_t objs = 0;
    for (const StreamRecord& record : DrawingPart(written.sheets[s])) {
      if (record.id != kBiffObj) continue;
      ++objs;
      const auto subs = test::ObjSubRecords(record.data);
      ASSERT_EQ(subs.size(), 4u);
      EXPECT_EQ(U16(subs[0].data, 0), 8);  // picture
      EXPECT_EQ(subs[1].type, 0x0007);
      EXPECT_EQ(subs[1].data.size(), 2u);
      EXPECT_EQ(subs[2].type, 0x0008);
      EXPECT_EQ(subs[2].data.size(), 2u);
      EXPECT_EQ(record.data.size(), 4u + 18 + 6 + 6 + 4);
    }
    EXPECT_EQ(objs, 1u);
  }
}

TEST(XlsDrawings, ImageAnchorsSpanTheColumnsAndRowsThePictureCovers) {
  // Columns: (characters + 1) x 10 + 1 pixels (91 by default); rows 255 twips (12.75 points);
  // the picture 40 x 20 pixels.
  struct Case {
    const char* name;
    std::uint16_t row, col;
    int zoom;
    std::vector<int> widths;  // from column A
    // Twips by 0-based row, so key 1 is the height of row 2.
    std::map<std::int64_t, int> heights;
    TmsoAnchor expected;
  };
  // Offsets are 1024ths of a column and 256ths of a row, rounded. 40 of 91 pixels give 450; 20
  // pixels are 300 twips, 45 into the second row, giving 45. At 300 %, 120 pixels reach 29 into
  // the next column (326) and 900 twips reach 135 into the fourth row (136). A column of 2
  // characters is 31 pixels wide and leaves 9 (101). In a row of 600 twips, 300 give 128.
  const Case cases[] = {
      {"inside one cell width, two rows", 1, 1, 100, {}, {}, {0, 0, 0, 0, 0, 450, 1, 45}},
      {"zoomed", 1, 1, 300, {}, {}, {0, 0, 0, 0, 1, 326, 3, 136}},
      {"a narrow measured column", 1, 1, 100, {2}, {}, {0, 0, 0, 0, 1, 101, 1, 45}},
      {"a tall row", 2, 2, 100, {}, {{1, 600}}, {1, 0, 1, 0, 1, 450, 1, 128}},
      {"zoom 0", 4, 4, 0, {}, {}, {3, 0, 3, 0, 3, 0, 3, 0}},
  };
  std::vector<TxlsPicture> pictures(1);
  pictures[0].Name = u"P";
  pictures[0].Data = test::RedPng();
  test::PngTestDecoder decoder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TxlsDrawingGroup group;
    group.SetPictures(pictures, &decoder);
    // Sets the defaults for columns and rows missing from widths and heights: 8 characters, which
    // make (8 + 1) x 10 + 1 = 91 pixels, and 12.75 points.
    group.BeginSheet(8, 12.75, 0, 10);
    const auto a = group.ImageAnchor(Image(c.row, c.col, u"p", c.zoom), c.widths, c.heights);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->FirstCol, c.expected.FirstCol);
    EXPECT_EQ(a->FirstRow, c.expected.FirstRow);
    EXPECT_EQ(a->LastCol, c.expected.LastCol);
    EXPECT_EQ(a->LastColOffset, c.expected.LastColOffset);
    EXPECT_EQ(a->LastRow, c.expected.LastRow);
    EXPECT_EQ(a->LastRowOffset, c.expected.LastRowOffset);
  }
  TxlsDrawingGroup group;
  group.SetPictures(pictures, &decoder);
  // An unknown picture gives no anchor at all, unlike zoom 0, where the anchor exists but has no
  // extent.
  EXPECT_FALSE(group.ImageAnchor(Image(1, 1, u"other"), {}, {}).has_value());
}

TEST(XlsDrawings, TheBackgroundIsABitmapRecordWithItsPixelsOverContinueRecords) {
  test::TempDir dir;
  struct Case {
    const char* name;
    int width, height;
    bool from_file;
  };
  // At 3 bytes a pixel, 100 x 60 makes 18000 bytes, more than the 8224 a record holds, so the
  // second case needs CONTINUE records and the first does not.
  const Case cases[] = {{"small, given as pixels", 3, 2, false},
                        {"larger than a record, from a BMP file", 100, 60, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pixels = test::BitmapPixels(c.width, c.height, 10, 20, 30);
    SheetInput sheet = Sheet(u"Data");
    if (c.from_file) {
      const std::string file = dir.File("back.bmp");
      test::WriteFileBytes(file, test::BmpFile(c.width, c.height, pixels));
      sheet.head.Background.FileName = Utf8ToUtf16(file);
    } else {
      sheet.head.Background = {u"", c.width, c.height, pixels};
    }
    const DrawingsWritten written = WriteBook({sheet});
    const std::vector<StreamRecord>& records = written.sheets[0];
    std::size_t at = 0;
    while (at < records.size() && records[at].id != kBiffBitmap) ++at;
    ASSERT_LT(at, records.size());
    const std::string& head = records[at].data;
    EXPECT_EQ(U16(head, 0), 9);
    EXPECT_EQ(U16(head, 2), 1);
    // The size counts the 12-byte bitmap header and the pixels but not the 8 bytes up to here, so
    // the pixels begin at byte 20.
    EXPECT_EQ(U32(head, 4), 12 + pixels.size());
    EXPECT_EQ(U32(head, 8), 12u);
    EXPECT_EQ(U16(head, 12), c.width);
    EXPECT_EQ(U16(head, 14), c.height);
    EXPECT_EQ(U16(head, 16), 1);
    EXPECT_EQ(U16(head, 18), 24);
    std::string read = head.substr(20);
    for (++at; at < records.size() && records[at].id == kBiffContinue; ++at) {
      read += records[at].data;
    }
    EXPECT_EQ(read, pixels);
    EXPECT_EQ(written.Global(kBiffMSODrawingGroup), nullptr) << "a background is no drawing";
  }
}

TEST(XlsDrawings, FurtherDrawingObjectsTakeTheirIdsFromTheSameDrawing) {
  // What a chart does: a shape of its own after the notes, its OBJ with the next object id.
  test::FixedWidthMeasurer measurer;
  test::TempDir dir;
  TxlsWorkbookWriter writer(measurer);
  writer.OpenWorkbookFile(dir.File("book.xls"));
  writer.WriteGlobalsHead();
  writer.WriteSheetHead(Sheet(u"Data").head);
  std::uint32_t chart_shape = 0;
  std::uint16_t chart_object = 0;
  TxlsSheetDrawingObject chart;
  // The shape must carry the id it is given, since the drawing has already counted it. Ownership
  // of the container passes to the caller. Both callbacks write to locals by reference, so they
  // must run while this test's scope is alive, as they do inside WriteSheetDrawing.
  chart.BuildShape = [&](std::uint32_t shape_id) {
    chart_shape = shape_id;
    auto shape = std::make_unique<TmsoContainer>(kmsoSpContainer);
    shape->Add(MsoSp(201, shape_id, 0x0A00));
    shape->Add(MsoClientAnchor(0, TmsoAnchor{}));
    shape->Add(MsoClientData());
    return shape;
  };
  chart.WriteObject = [&](TxlsWorkbookWriter& w, std::uint16_t object_id) {
    chart_object = object_id;
    WriteObjRecord(w, kObjChart, object_id);
  };
  writer.DrawingGroup().WriteSheetDrawing(writer, {DrawingsNote(1, 1, {u"x"})}, {}, {chart});
  // The group shape has 1024 and the note 1025. Object ids leave the group shape out, so the
  // chart's is 2, after the note's 1.
  EXPECT_EQ(chart_shape, 1026u);
  EXPECT_EQ(chart_object, 2);
  EXPECT_EQ(writer.DrawingGroup().Ids().TotalShapes(), 3u);
  writer.CloseWorkbookFile(false);
}

}  // namespace
}  // namespace dv
