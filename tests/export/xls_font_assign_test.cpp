// A workbook font taken from and given to a front end's font: the style flags, the underline,
// the character set and name, and the 15 standard font colours that have a workbook colour of
// their own (every other colour is black).
#include <gtest/gtest.h>

#include <cstdint>

#include "export/xls_formats.h"
#include "platform/font.h"

namespace dv {
namespace {

// Converts fonts between TxlsFont and TFont with Assign and AssignTo, and copies one TxlsFont to
// another, with targets that first hold values the call must overwrite or leave alone. The two
// directions are not mirror images: many colours come in as black, and the underline kinds go out
// as a single flag. The round trip is therefore checked with fonts that lose nothing on the way.
// FontIndex stays out of both copying and comparison.
TEST(XlsFontAssign, StandardFontColoursMapToTheirWorkbookColoursOthersToBlack) {
  struct Case {
    std::uint32_t rgb;
    TxlsColor color;
  };
  // The colour must match exactly: 0x0000FE is one step away from blue and still becomes black, so
  // no nearest colour is looked for.
  const Case cases[] = {
      {0xFFFFFF, TxlsColor::clrWhite},
      {0xFF0000, TxlsColor::clrRed},
      {0x00FF00, TxlsColor::clrBrightGreen},
      {0x0000FF, TxlsColor::clrBlue},
      {0xFFFF00, TxlsColor::clrYellow},
      {0xFF00FF, TxlsColor::clrPink},
      {0x00FFFF, TxlsColor::clrTurquoise},
      {0x800000, TxlsColor::clrDarkRed},
      {0x008000, TxlsColor::clrGreen},
      {0x000080, TxlsColor::clrDarkBlue},
      {0x808000, TxlsColor::clrDarkYellow},
      {0x800080, TxlsColor::clrViolet},
      {0x008080, TxlsColor::clrTeal},
      {0x808080, TxlsColor::clrGray50Percent},
      {0xC0C0C0, TxlsColor::clrGray25Percent},
      // Workbook colours that are no standard font colour, and near misses: black.
      {0x993300, TxlsColor::clrBlack},
      {0x3366FF, TxlsColor::clrBlack},
      {0x0000FE, TxlsColor::clrBlack},
      {0x000000, TxlsColor::clrBlack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.rgb);
    TFont font;
    font.Color = c.rgb;
    TxlsFont xls;
    xls.Color = TxlsColor::clrLavender;  // replaced whatever the colour
    xls.Assign(font);
    EXPECT_EQ(xls.Color, c.color);
  }
}

TEST(XlsFontAssign, StylesUnderlineCharsetAndNameBothWays) {
  struct Case {
    const char* name;
    TFont font;
    TxlsFontStyles style;
    TxlsFontUnderline underline;
  };
  // The font's values stand in the order name, size, bold, italic, underline, strike-out, colour,
  // character set. Underline is a flag of its own there and becomes Underline, not a member of
  // Style.
  const Case cases[] = {
      {"plain",
       {u"Courier New", 9, false, false, false, false, 0, 0},
       {},
       TxlsFontUnderline::fulNone},
      {"bold",
       {u"Arial", 14, true, false, false, false, 0xFF0000, 204},
       {TxlsFontStyle::xfsBold},
       TxlsFontUnderline::fulNone},
      {"italic underlined",
       {u"Tahoma", 8, false, true, true, false, 0x0000FF, 1},
       {TxlsFontStyle::xfsItalic},
       TxlsFontUnderline::fulSingle},
      {"everything",
       {u"Verdana", 20, true, true, true, true, 0x008000, 238},
       {TxlsFontStyle::xfsBold, TxlsFontStyle::xfsItalic, TxlsFontStyle::xfsStrikeOut},
       TxlsFontUnderline::fulSingle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TxlsFont xls;
    xls.Script = TxlsFontScript::fscSuperscript;  // a front end's font has none
    xls.Underline = TxlsFontUnderline::fulDouble;
    // Old styles must be replaced, not added to: the bold case has to end with xfsBold alone.
    xls.Style = {TxlsFontStyle::xfsStrikeOut, TxlsFontStyle::xfsItalic};
    xls.FontIndex = 7;
    xls.Assign(c.font);
    EXPECT_EQ(xls.Size, c.font.Size);
    EXPECT_EQ(xls.Style, c.style);
    EXPECT_EQ(xls.Underline, c.underline);
    EXPECT_EQ(xls.Script, TxlsFontScript::fscNone);
    EXPECT_EQ(xls.Charset, c.font.Charset);
    EXPECT_EQ(xls.Name, c.font.Name);
    EXPECT_EQ(xls.FontIndex, 7) << "the registered index is no font property";

    // Back again: the same font (its colour is one of the standard ones).
    TFont back;
    back.Name = u"other";
    // Starts as the opposite of the expected flag, so AssignTo has to write it even when it is
    // false.
    back.Underline = !c.font.Underline;
    xls.AssignTo(back);
    EXPECT_EQ(back.Name, c.font.Name);
    EXPECT_EQ(back.Size, c.font.Size);
    EXPECT_EQ(back.Bold, c.font.Bold);
    EXPECT_EQ(back.Italic, c.font.Italic);
    EXPECT_EQ(back.Underline, c.font.Underline);
    EXPECT_EQ(back.StrikeOut, c.font.StrikeOut);
    EXPECT_EQ(back.Color, c.font.Color);
    EXPECT_EQ(back.Charset, c.font.Charset);
  }
}

// Every underline kind gives an underlined font; a colour goes out as its RGB value.
TEST(XlsFontAssign, AssignToUnderlinesEveryKindAndGivesTheColoursRgb) {
  struct Case {
    TxlsFontUnderline underline;
    bool underlined;
    TxlsColor color;
    std::uint32_t rgb;
  };
  // Brown and light blue go out with their own RGB values, although Assign turns these same values
  // into black. Such colours would not survive a round trip, so just the outward direction is
  // checked.
  const Case cases[] = {
      {TxlsFontUnderline::fulNone, false, TxlsColor::clrBrown, 0x993300},
      {TxlsFontUnderline::fulSingle, true, TxlsColor::clrLightBlue, 0x3366FF},
      {TxlsFontUnderline::fulDouble, true, TxlsColor::clrColor7, 0x0066CC},
      {TxlsFontUnderline::fulSingleAccounting, true, TxlsColor::clrWhite, 0xFFFFFF},
      {TxlsFontUnderline::fulDoubleAccounting, true, TxlsColor::clrBlack, 0x000000},
  };
  for (const Case& c : cases) {
    TxlsFont xls;
    xls.Underline = c.underline;
    xls.Color = c.color;
    TFont font;
    // A value that none of the cases expects, so even black's 0x000000 must have been written by
    // AssignTo.
    font.Color = 0x123456;
    xls.AssignTo(font);
    EXPECT_EQ(font.Underline, c.underlined) << static_cast<int>(c.underline);
    EXPECT_EQ(font.Color, c.rgb) << static_cast<int>(c.color);
  }
}

TEST(XlsFontAssign, AssignFromAnotherWorkbookFontCopiesAllButTheRegisteredIndex) {
  TxlsFont source;
  source.Size = 12;
  source.Style = {TxlsFontStyle::xfsBold};
  source.Color = TxlsColor::clrPlum;
  source.Script = TxlsFontScript::fscSubscript;
  source.Underline = TxlsFontUnderline::fulDoubleAccounting;
  source.Charset = 161;
  source.Name = u"Georgia";
  source.FontIndex = 9;
  TxlsFont target;
  target.FontIndex = 5;
  target.Assign(source);
  // True although the indices are 5 and 9: IsEqual does not compare FontIndex.
  EXPECT_TRUE(target.IsEqual(source));
  EXPECT_EQ(target.FontIndex, 5);
}

}  // namespace
}  // namespace dv
