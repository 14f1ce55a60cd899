/*
 * Registers cell formats in TxlsFormatTables, writes the tables out with SaveRecords and checks
 * the resulting BIFF records, largely byte by byte. Save splits the stream and sorts the records
 * by kind; Word and Long then pull little-endian fields out of a record's data. Registration hands
 * out XF indexes from 16 up, after the 16 template XFs, and the tests match those indexes with the
 * positions of the written XF records. Registered fonts and number formats are numbered
 * separately, from 5 and from 50. The last two tests write nothing: they look at refused texts and
 * at the lookups by field and by column.
 */
#include "export/xls_format_tables.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "export/biff_records.h"
#include "platform/exceptions.h"
#include "tests/export/biff_stream.h"

namespace dv {
namespace {

using test::BiffRecord;
using test::Bytes;
using test::SplitBiffRecords;

// The result of one SaveRecords run, split by record kind. Each vector keeps the stream order, so
// a position in xfs is the XF index that registration answered.
struct SavedTables {
  std::vector<BiffRecord> fonts, formats, xfs, styles, palettes;
  std::vector<std::uint16_t> order;  // identifiers in stream order, runs collapsed
};

// The identifier goes into order before the switch moves the record away. A run of equal
// identifiers adds one entry, so four FONT records followed by sixteen XF records give two
// entries, while a kind that came back later in the stream would show up twice. An unexpected
// record marks the test as failed without ending it, so the remaining records are still collected.
SavedTables Save(const TxlsFormatTables& tables) {
  std::ostringstream out;
  tables.SaveRecords(out);
  SavedTables saved;
  for (BiffRecord& record : SplitBiffRecords(out.str())) {
    if (saved.order.empty() || saved.order.back() != record.id) saved.order.push_back(record.id);
    switch (record.id) {
      case kBiffFont:
        saved.fonts.push_back(std::move(record));
        break;
      case kBiffFormat:
        saved.formats.push_back(std::move(record));
        break;
      case kBiffXF:
        saved.xfs.push_back(std::move(record));
        break;
      case kBiffStyle:
        saved.styles.push_back(std::move(record));
        break;
      case kBiffPalette:
        saved.palettes.push_back(std::move(record));
        break;
      default:
        ADD_FAILURE() << "unexpected record " << record.id;
    }
  }
  return saved;
}

// Little-endian 16-bit field: the bytes 0x90, 0x01 give 0x0190, which is 400. The offset is not
// checked, so at + 1 must lie inside the data.
std::uint16_t Word(const BiffRecord& record, std::size_t at) {
  return static_cast<std::uint16_t>(record.data[at] | record.data[at + 1] << 8);
}

// The low word comes first, and four bytes must follow from the offset on: 8C 88 22 04 gives
// 0x0422888C.
std::uint32_t Long(const BiffRecord& record, std::size_t at) {
  return static_cast<std::uint32_t>(Word(record, at) | Word(record, at + 2) << 16);
}

// Only the fill differs from a default format. The font stays the default one, so registering the
// result adds no FONT record unless SetSheetDataFont has set another data font.
TxlsFormat Filled(TxlsColor background) {
  TxlsFormat format;
  format.Fill.Pattern = TxlsPattern::ptSolid;
  format.Fill.Background = background;
  return format;
}

TEST(XlsFormatTables, EmptyTablesWriteTheFixedRecords) {
  const SavedTables saved = Save(TxlsFormatTables());
  EXPECT_EQ(saved.order,
            (std::vector<std::uint16_t>{kBiffFont, kBiffXF, kBiffStyle, kBiffPalette}));
  ASSERT_EQ(saved.fonts.size(), 4u);
  for (const BiffRecord& font : saved.fonts) {
    // 0xC8 is 200, ten points in twentieths of a point, and 0x0190 is the normal weight 400. The
    // name is preceded by its length, 5, and by a 1 saying that each character takes two bytes.
    EXPECT_EQ(font.data, Bytes({0xC8, 0, 0, 0,   8, 0,   0x90, 0x01, 0, 0,   0, 0,   1,
                                0,    5, 1, 'a', 0, 'r', 0,    'i',  0, 'a', 0, 'l', 0}));
  }
  ASSERT_EQ(saved.xfs.size(), 16u);
  // Template XFs: font, type and protection, alignment byte, used-attribute byte, colour word.
  struct Template {
    int font;
    int type;
    int used;
  };
  // The row number is the XF index. The first fifteen rows are style XFs; the last, XF 15, is the
  // cell XF that RegisterCellFormat answers for no format and the text General.
  const Template templates[16] = {
      {0, 0xFFF5, 0x00}, {1, 0xFFF5, 0xF4}, {1, 0xFFF5, 0xF4}, {2, 0xFFF5, 0xF4},
      {2, 0xFFF5, 0xF4}, {0, 0xFFF5, 0xF4}, {0, 0xFFF5, 0xF4}, {0, 0xFFF5, 0xF4},
      {0, 0xFFF5, 0xF4}, {0, 0xFFF5, 0xF4}, {0, 0xFFF5, 0xF4}, {0, 0xFFF5, 0xF4},
      {0, 0xFFF5, 0xF4}, {0, 0xFFF5, 0xF4}, {0, 0xFFF5, 0xF4}, {1, 0x0001, 0x00},
  };
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    // Starting from zeros means that the bytes not set below are checked to be zero as well. The
    // type word is stored low byte first: 0xFFF5 becomes F5 FF.
    std::vector<std::uint8_t> expected(20, 0);
    expected[0] = static_cast<std::uint8_t>(templates[i].font);
    expected[4] = static_cast<std::uint8_t>(templates[i].type);
    expected[5] = static_cast<std::uint8_t>(templates[i].type >> 8);
    expected[6] = 0x20;
    expected[9] = static_cast<std::uint8_t>(templates[i].used);
    expected[18] = 0xC0;
    expected[19] = 0x20;
    EXPECT_EQ(saved.xfs[i].data, expected);
  }
  ASSERT_EQ(saved.styles.size(), 6u);
  // The first two bytes form a word with the XF index in its low bits and the built-in mark in bit
  // 15: 16, 0x80 reads as 0x8010. The number of the built-in style and the level byte 0xFF follow.
  const std::vector<std::vector<std::uint8_t>> styles = {
      Bytes({16, 0x80, 3, 0xFF}), Bytes({17, 0x80, 6, 0xFF}), Bytes({18, 0x80, 4, 0xFF}),
      Bytes({19, 0x80, 7, 0xFF}), Bytes({0, 0x80, 0, 0xFF}),  Bytes({20, 0x80, 5, 0xFF}),
  };
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(saved.styles[i].data, styles[i]) << i;
}

TEST(XlsFormatTables, PaletteHoldsTheColoursAndTheFirstFourCustomColours) {
  TxlsFormatTables tables;
  std::array<std::uint32_t, 16> custom{};
  // The custom colours differ in their last byte, so a palette entry shows which of them landed
  // there: 0x102030 + 3 turns up as 10 20 33 at index 27.
  for (int i = 0; i < 16; ++i) custom[i] = 0x102030u + static_cast<std::uint32_t>(i);
  tables.SetCustomColors(custom);
  const SavedTables saved = Save(tables);
  ASSERT_EQ(saved.palettes.size(), 1u);
  const BiffRecord& palette = saved.palettes[0];
  // A count word and 56 entries of four bytes make 2 + 56 * 4 = 226. Stopping here on another size
  // also keeps the iterators built by colour inside the data.
  ASSERT_EQ(palette.data.size(), 226u);
  EXPECT_EQ(Word(palette, 0), 56);
  // Palette indexes start at 8, so index 8 sits at offset 2 and index 24 at 2 + 4 * 16 = 66. An
  // entry is red, green, blue and a zero byte.
  auto colour = [&](int index) {
    const std::size_t at = 2 + 4 * static_cast<std::size_t>(index - 8);
    return std::vector<std::uint8_t>(palette.data.begin() + at, palette.data.begin() + at + 4);
  };
  EXPECT_EQ(colour(8), Bytes({0x00, 0x00, 0x00, 0}));   // clrBlack
  EXPECT_EQ(colour(10), Bytes({0xFF, 0x00, 0x00, 0}));  // clrRed
  EXPECT_EQ(colour(23), Bytes({0x80, 0x80, 0x80, 0}));  // clrGray50Percent
  EXPECT_EQ(colour(24), Bytes({0x10, 0x20, 0x30, 0}));  // custom colour 1
  EXPECT_EQ(colour(27), Bytes({0x10, 0x20, 0x33, 0}));  // custom colour 4
  EXPECT_EQ(colour(28), Bytes({0x66, 0x00, 0x66, 0}));  // clrColor5, not a custom colour
  EXPECT_EQ(colour(60), Bytes({0x99, 0x33, 0x00, 0}));  // clrBrown
  EXPECT_EQ(colour(63), Bytes({0x33, 0x33, 0x33, 0}));  // clrGray80Percent
}

// The steps share one table, so an expected index depends on the rows before it: a new combination
// inserted in the middle shifts the later ones, along with the font and format numbers checked
// after saving.
TEST(XlsFormatTables, IdentifiersFollowRegistrationOrder) {
  TxlsFormatTables tables;
  TxlsFormat bold_red = Filled(TxlsColor::clrRed);
  bold_red.Font.Style.Include(TxlsFontStyle::xfsBold);
  TxlsFormat bold_blue = Filled(TxlsColor::clrBlue);
  bold_blue.Font.Style.Include(TxlsFontStyle::xfsBold);
  TxlsFormat italic = Filled(TxlsColor::clrRed);
  italic.Font.Style.Include(TxlsFontStyle::xfsItalic);

  struct Step {
    const char* name;
    // A pointer, because null stands for a cell that has no format of its own.
    const TxlsFormat* format;
    std::u16string number_format;
    std::uint16_t xf;
  };
  // With a format, an empty text and General lead to the same XF, 16. Without one they differ:
  // General answers 15, while the empty text gets XF 24. Number format texts are compared with
  // case, so the two date rows get 21 and 22.
  const Step steps[] = {
      {"no format, General", nullptr, u"General", 15},
      {"bold red", &bold_red, u"", 16},
      {"bold blue shares the font", &bold_blue, u"", 17},
      {"bold red again", &bold_red, u"General", 16},
      {"italic is a second font", &italic, u"", 18},
      {"a number format", &bold_red, u"0.00", 19},
      {"the same number format on another cell format", &bold_blue, u"0.00", 20},
      {"number formats differing in case", &bold_red, u"DD/MM/YYYY", 21},
      {"number formats differing in case", &bold_red, u"dd/mm/yyyy", 22},
      {"a number format without a format", nullptr, u"0.00", 23},
      {"an empty text without a format still registers", nullptr, u"", 24},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    EXPECT_EQ(tables.RegisterCellFormat(step.format, step.number_format), step.xf);
  }
  // Registered copies do not follow later changes of the format.
  bold_red.Fill.Background = TxlsColor::clrGreen;
  ASSERT_NE(tables.FindXFormat(16), nullptr);
  EXPECT_EQ(tables.FindXFormat(16)->Fill.Background, TxlsColor::clrRed);
  // Null on both sides of the registered range: 15 is a template, and 25 is one past the last
  // index handed out.
  EXPECT_EQ(tables.FindXFormat(15), nullptr);
  EXPECT_EQ(tables.FindXFormat(25), nullptr);

  const SavedTables saved = Save(tables);
  EXPECT_EQ(saved.order, (std::vector<std::uint16_t>{kBiffFont, kBiffFormat, kBiffXF, kBiffStyle,
                                                     kBiffPalette}));
  // Fonts 0-3 default, then index 5 (bold) and 6 (italic): index 4 is never used.
  ASSERT_EQ(saved.fonts.size(), 6u);
  // Position 4 in the stream is font identifier 5. Offset 6 holds the weight, 700 for bold, and
  // offset 2 the option bits, where 0x0002 is italic.
  EXPECT_EQ(Word(saved.fonts[4], 6), 700);
  EXPECT_EQ(Word(saved.fonts[5], 2), 0x0002);
  ASSERT_EQ(saved.formats.size(), 3u);
  // Three steps use 0.00, yet it is stored once, as 50. The two spellings of the date follow as 51
  // and 52.
  EXPECT_EQ(Word(saved.formats[0], 0), 50);
  EXPECT_EQ(Word(saved.formats[1], 0), 51);
  EXPECT_EQ(Word(saved.formats[2], 0), 52);
  ASSERT_EQ(saved.xfs.size(), 16u + 9u);
  // Word 0 of an XF is its font and word 2 its number format, which is 0 where the text was empty
  // or General. XFs 23 and 24 came from steps without a format and take font 1, the font of
  // template XF 15.
  const struct {
    int xf, font, format;
  } xfs[] = {{16, 5, 0},  {17, 5, 0},  {18, 6, 0},  {19, 5, 50}, {20, 5, 50},
             {21, 5, 51}, {22, 5, 52}, {23, 1, 50}, {24, 1, 0}};
  for (const auto& x : xfs) {
    SCOPED_TRACE(x.xf);
    EXPECT_EQ(Word(saved.xfs[x.xf], 0), x.font);
    EXPECT_EQ(Word(saved.xfs[x.xf], 2), x.format);
  }
}

// A font equal to the sheet's data font adds no FONT record: its XF keeps font 1 and leaves the
// font flag 0x08 clear. The two formats differ only in their font, which is enough to give them
// separate XFs.
TEST(XlsFormatTables, FontOfTheSheetDataFormatIsNotRegistered) {
  TxlsFormatTables tables;
  TxlsFont data_font;
  data_font.Name = u"Verdana";
  tables.SetSheetDataFont(data_font);
  TxlsFormat format = Filled(TxlsColor::clrYellow);
  format.Font = data_font;
  EXPECT_EQ(tables.RegisterCellFormat(format), 16);
  // The default font is no longer the data font: it is registered.
  EXPECT_EQ(tables.RegisterCellFormat(Filled(TxlsColor::clrYellow)), 17);
  const SavedTables saved = Save(tables);
  ASSERT_EQ(saved.fonts.size(), 5u);
  EXPECT_EQ(Word(saved.xfs[16], 0), 1);        // the template's font
  EXPECT_EQ(saved.xfs[16].data[9] & 0x08, 0);  // no font-attribute flag
  EXPECT_EQ(Word(saved.xfs[17], 0), 5);
  EXPECT_EQ(saved.xfs[17].data[9] & 0x08, 0x08);
}

TEST(XlsFormatTables, RecordEncodings) {
  TxlsFormat full;
  full.Font.Name = u"Tahoma";
  full.Font.Size = 12;
  // Bold is written as the weight 0x02BC, 700, and not as an option bit; italic is option bit
  // 0x02. The size 12 becomes 12 * 20 = 240, 0xF0.
  full.Font.Style = {TxlsFontStyle::xfsBold, TxlsFontStyle::xfsItalic};
  full.Font.Color = TxlsColor::clrRed;
  full.Font.Script = TxlsFontScript::fscSuperscript;
  full.Font.Underline = TxlsFontUnderline::fulDoubleAccounting;
  full.Font.Charset = 0;
  // The list gives background, pattern and foreground. In the last word of the XF the background
  // takes the low seven bits and the foreground the next seven: 0x040D is 8 * 128 + 13, so
  // foreground 8 and background 13.
  full.Fill = {TxlsColor::clrYellow, TxlsPattern::ptSolid, TxlsColor::clrBlack};
  full.Borders.Left = {TxlsBorderStyle::bstThin, TxlsColor::clrBlack};
  full.Borders.Right = {TxlsBorderStyle::bstMedium, TxlsColor::clrRed};
  full.Borders.Top = {TxlsBorderStyle::bstDashed, TxlsColor::clrBlue};
  full.Borders.Bottom = {TxlsBorderStyle::bstDouble, TxlsColor::clrGreen};
  full.Borders.DiagUp = {TxlsBorderStyle::bstThin, TxlsColor::clrRed};
  full.Alignment = {TxlsHorizontalAlignment::halCenter, TxlsVerticalAlignment::valTop};
  full.Wrap = true;
  full.Rotation = 90;

  TxlsFormat both_diagonals;
  both_diagonals.Borders.DiagDown = {TxlsBorderStyle::bstThick, TxlsColor::clrBlue};
  both_diagonals.Borders.DiagUp = {TxlsBorderStyle::bstThin, TxlsColor::clrRed};

  TxlsFormat strike;
  strike.Font.Style = {TxlsFontStyle::xfsStrikeOut};
  strike.Font.Underline = TxlsFontUnderline::fulSingleAccounting;

  TxlsFormatTables tables;
  // These indexes must hold because the cases below pick their records by position. Only full and
  // strike bring fonts of their own, so fonts[5] belongs to strike although two other formats were
  // registered in between.
  ASSERT_EQ(tables.RegisterCellFormat(full, u"0.00"), 16);
  ASSERT_EQ(tables.RegisterCellFormat(Filled(TxlsColor::clrRed)), 17);
  ASSERT_EQ(tables.RegisterCellFormat(both_diagonals, u"\u00A3 #,##0"), 18);
  ASSERT_EQ(tables.RegisterCellFormat(strike, u"\u20AC #,##0"), 19);
  const SavedTables saved = Save(tables);

  struct Case {
    const char* name;
    const BiffRecord& record;
    std::vector<std::uint8_t> expected;
  };
  // In XF 16, 0x0A is centred (2) plus wrap (8), and 0x5A is the rotation 90. 0x21 holds left thin
  // 1 and right medium 2; 0x63 holds top dashed 3 and bottom double 6. The word 0x8508 has left
  // colour 8 in its low seven bits, right colour 10 in the next seven and the DiagUp flag in bit
  // 15. In FORMAT, the byte after the length is 0 while the characters fit one byte, as 0xA3 does;
  // the single 0x20AC switches the whole text to two bytes per character.
  const Case cases[] = {
      {"FONT bold italic red Tahoma 12", saved.fonts[4],
       Bytes({0xF0, 0x00, 0x02, 0x00, 10,  0, 0xBC, 0x02, 1,   0, 0x22, 0, 0,   0,
              6,    1,    'T',  0,    'a', 0, 'h',  0,    'o', 0, 'm',  0, 'a', 0})},
      {"FONT struck out", saved.fonts[5],
       Bytes({0xC8, 0x00, 0x08, 0x00, 8, 0,   0x90, 0x01, 0, 0,   0x21, 0,   1,
              0,    5,    1,    'a',  0, 'r', 0,    'i',  0, 'a', 0,    'l', 0})},
      {"FORMAT ASCII", saved.formats[0], Bytes({50, 0, 4, 0, 0, '0', '.', '0', '0'})},
      {"FORMAT Latin-1", saved.formats[1],
       Bytes({51, 0, 7, 0, 0, 0xA3, ' ', '#', ',', '#', '#', '0'})},
      {"FORMAT UTF-16", saved.formats[2],
       Bytes({52, 0, 7, 0, 1, 0xAC, 0x20, ' ', 0, '#', 0, ',', 0, '#', 0, '#', 0, '0', 0})},
      {"XF with everything", saved.xfs[16],
       Bytes({5,    0,    50,   0,    0x01, 0x00, 0x0A, 0x5A, 0x00, 0x78,
              0x21, 0x63, 0x08, 0x85, 0x8C, 0x88, 0x22, 0x04, 0x0D, 0x04})},
      {"XF with a fill only", saved.xfs[17],
       Bytes({1, 0, 0, 0, 0x01, 0x00, 0x20, 0x00, 0x00, 0x50,
              0, 0, 0, 0, 0,    0,    0,    0x04, 0x0A, 0x04})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.record.data, c.expected);
  }

  // Both diagonals: both flags, style and colour from DiagDown.
  const BiffRecord& diagonal = saved.xfs[18];
  EXPECT_EQ(Word(diagonal, 12) & 0xC000, 0xC000);
  // Bits 21 to 24 hold the diagonal's style and bits 14 to 20 its colour. There is room for one
  // line only; with DiagUp's values these would be 1 for thin and 10 for red.
  EXPECT_EQ(Long(diagonal, 14) >> 21 & 0x0F, 5u);   // bstThick
  EXPECT_EQ(Long(diagonal, 14) >> 14 & 0x7F, 12u);  // clrBlue
  EXPECT_EQ(Word(diagonal, 10), 0);                 // no outer line
  EXPECT_EQ(diagonal.data[9] & 0x20, 0x20);         // border flag
}

// Both texts may have up to 255 characters; the name length in FONT is a single byte and could not
// hold 256. The accepted call at the end still gets 16, so the refused ones used up no index.
TEST(XlsFormatTables, TooLongTextsAreRefused) {
  TxlsFormatTables tables;
  EXPECT_THROW(tables.RegisterCellFormat(TxlsFormat(), std::u16string(256, u'0')), EConvertError);
  TxlsFormat long_font;
  long_font.Font.Name = std::u16string(256, u'F');
  EXPECT_THROW(tables.RegisterCellFormat(long_font), EConvertError);
  EXPECT_EQ(tables.RegisterCellFormat(TxlsFormat(), std::u16string(255, u'0')), 16);
}

// The XF numbers passed in were never registered: the tables hand back what was added. Field names
// match without regard to case, but only under the same first number. A pair that was not added
// answers 15, the default cell XF.
TEST(XlsFormatTables, FieldAndColumnFormatsAnswerTheirXf) {
  TxlsFormatTables tables;
  tables.AddFieldFormat(0, u"Price", 16);
  tables.AddFieldFormat(0, u"PRICE", 17);  // the same pair: the first XF stays
  tables.AddFieldFormat(1, u"price", 18);
  tables.AddColRowFormat(0, 3, 19);
  EXPECT_EQ(tables.FieldFormatXf(0, u"price"), 16);
  EXPECT_EQ(tables.FieldFormatXf(1, u"Price"), 18);
  EXPECT_EQ(tables.FieldFormatXf(2, u"Price"), 15);
  EXPECT_EQ(tables.FieldFormatXf(0, u"Amount"), 15);
  EXPECT_EQ(tables.ColRowFormatXf(0, 3), 19);
  EXPECT_EQ(tables.ColRowFormatXf(0, 4), 15);
  EXPECT_EQ(tables.ColRowFormatXf(1, 3), 15);
}

}  // namespace
}  // namespace dv
