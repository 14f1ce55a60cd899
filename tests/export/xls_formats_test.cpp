/*
 * Checks the colour conversions, the default test of a cell format and the storage of field
 * formats in an ini section. A TxlsColor is turned into a palette index, an RGB value or a text,
 * and a text is turned back into the colour with that value. The ini tests share
 * SampleFieldFormat: one compares the text that SaveToIni produces, one loads it again, and one
 * loads bad values over it. Colours in the ini text have the form that the colour tests check for
 * XlsColorToText.
 */
#include "export/xls_formats.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "platform/mem_ini_file.h"

namespace dv {
namespace {

TEST(XlsColors, PaletteIndexesAreUsedOnceEach) {
  std::set<int> indexes;
  for (int i = 0; i < kXlsColorCount; ++i)
    indexes.insert(XlsColorPaletteIndex(static_cast<TxlsColor>(i)));
  // 56 distinct values with 8 and 63 as their ends leave no gap, since 63 - 8 + 1 = 56.
  EXPECT_EQ(indexes.size(), 56u);
  EXPECT_EQ(*indexes.begin(), 8);
  EXPECT_EQ(*indexes.rbegin(), 63);
  EXPECT_EQ(XlsColorPaletteIndex(TxlsColor::clrBlack), 8);
  EXPECT_EQ(XlsColorPaletteIndex(TxlsColor::clrWhite), 9);
  // The RGB value has red in its highest byte: brown is 0x99 red, 0x33 green and no blue.
  EXPECT_EQ(XlsColorRgb(TxlsColor::clrBrown), 0x993300u);
  EXPECT_EQ(XlsColorRgb(TxlsColor::clrColor16), 0x0000FFu);
}

TEST(XlsColors, ColourTexts) {
  struct Case {
    TxlsColor color;
    const char* text;
  };
  // A colour is written by its cl name where it has one, otherwise as eight hex digits with blue
  // above green above red: orange, 0xFF6600 as RGB, becomes $000066FF.
  const Case written[] = {
      {TxlsColor::clrRed, "clRed"},
      {TxlsColor::clrDarkBlue, "clNavy"},
      {TxlsColor::clrGray25Percent, "clSilver"},
      {TxlsColor::clrPink, "clFuchsia"},
      {TxlsColor::clrOrange, "$000066FF"},
      {TxlsColor::clrLavender, "$00FF99CC"},
  };
  for (const Case& c : written) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(XlsColorToText(c.color), c.text);
  }
  // Reading ignores case and surrounding spaces and takes decimal, $ and 0x numbers. Red is the
  // low byte, so 255 is pure red. A text that leads to no palette colour gives clrBlack instead of
  // an error.
  const Case read[] = {
      {TxlsColor::clrRed, "clRed"},
      {TxlsColor::clrRed, " CLRED "},
      {TxlsColor::clrRed, "255"},
      {TxlsColor::clrOrange, "$000066FF"},
      {TxlsColor::clrOrange, "0x0066ff"},
      {TxlsColor::clrDarkBlue, "$00800000"},  // also clrColor9's value: the first colour wins
      {TxlsColor::clrGray25Percent, "clLtGray"},
      {TxlsColor::clrBlack, "clMoneyGreen"},  // a colour none of the 56 has
      {TxlsColor::clrBlack, "$FF000005"},     // a system colour
      {TxlsColor::clrBlack, "-1"},
      {TxlsColor::clrBlack, "red"},
      {TxlsColor::clrBlack, "$"},
      {TxlsColor::clrBlack, ""},
  };
  for (const Case& c : read) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ColorToXlsColor(c.text), c.color);
  }
  // RGB values are compared, not the enum values, because two colours can share one: clrColor9 has
  // the value of clrDarkBlue and reads back as that colour.
  for (int i = 0; i < kXlsColorCount; ++i) {
    const auto color = static_cast<TxlsColor>(i);
    EXPECT_EQ(XlsColorRgb(ColorToXlsColor(XlsColorToText(color))), XlsColorRgb(color)) << i;
  }
}

TEST(XlsFormat, EveryStyledPartButRotationMakesAFormatNonDefault) {
  struct Case {
    const char* name;
    std::function<void(TxlsFormat&)> change;
    bool still_default;
  };
  // A border counts through its style, so a colour alone leaves the format default, as rotation
  // and field name do. The font name is compared with case: the default is spelled arial, so Arial
  // already differs.
  const Case cases[] = {
      {"nothing", [](TxlsFormat&) {}, true},
      {"rotation", [](TxlsFormat& f) { f.Rotation = 90; }, true},
      {"field name", [](TxlsFormat& f) { f.FieldName = u"Price"; }, true},
      {"font name case", [](TxlsFormat& f) { f.Font.Name = u"Arial"; }, false},
      {"font size", [](TxlsFormat& f) { f.Font.Size = 11; }, false},
      {"bold", [](TxlsFormat& f) { f.Font.Style.Include(TxlsFontStyle::xfsBold); }, false},
      {"charset", [](TxlsFormat& f) { f.Font.Charset = 0; }, false},
      {"script", [](TxlsFormat& f) { f.Font.Script = TxlsFontScript::fscSubscript; }, false},
      {"diagonal border", [](TxlsFormat& f) { f.Borders.DiagUp.Style = TxlsBorderStyle::bstHair; },
       false},
      {"border colour only", [](TxlsFormat& f) { f.Borders.Left.Color = TxlsColor::clrRed; }, true},
      {"fill background", [](TxlsFormat& f) { f.Fill.Background = TxlsColor::clrYellow; }, false},
      {"fill pattern", [](TxlsFormat& f) { f.Fill.Pattern = TxlsPattern::ptSolid; }, false},
      {"vertical alignment",
       [](TxlsFormat& f) { f.Alignment.Vertical = TxlsVerticalAlignment::valTop; }, false},
      {"wrap", [](TxlsFormat& f) { f.Wrap = true; }, false},
  };
  // A new format for each case keeps the changes from adding up, and ResetToDefault is tried from
  // each changed state.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TxlsFormat format;
    c.change(format);
    EXPECT_EQ(format.IsDefault(), c.still_default);
    format.ResetToDefault();
    EXPECT_TRUE(format.IsDefault());
  }
}

// The three ini tests build on these values, and the first one spells them out in its expected
// text, so a change here has to be made there too.
TxlsFieldFormat SampleFieldFormat() {
  TxlsFieldFormat format;
  // U+00C4 lies outside ASCII and so shows the conversion to UTF-8: it appears as the bytes C3 84
  // in the ini text.
  format.Font.Name = u"Tahoma \u00C4";
  format.Font.Size = 12;
  format.Font.Color = TxlsColor::clrOrange;
  format.Font.Style = {TxlsFontStyle::xfsBold, TxlsFontStyle::xfsStrikeOut};
  format.Font.Underline = TxlsFontUnderline::fulDouble;
  format.Alignment.Horizontal = TxlsHorizontalAlignment::halRight;
  format.Alignment.Vertical = TxlsVerticalAlignment::valCenter;
  format.Borders.Top = {TxlsBorderStyle::bstThin, TxlsColor::clrRed};
  format.Borders.Bottom = {TxlsBorderStyle::bstDouble, TxlsColor::clrBlue};
  format.Borders.Left = {TxlsBorderStyle::bstHair, TxlsColor::clrBlack};
  format.Borders.Right = {TxlsBorderStyle::bstSlantedDashDot, TxlsColor::clrTeal};
  format.Fill = {TxlsColor::clrLightYellow, TxlsPattern::ptSolid, TxlsColor::clrGray50Percent};
  format.Aggregate = TxlsAggregate::aggAvg;
  return format;
}

TEST(XlsFormatIni, FieldFormatIsStoredUnderItsKeysInOrder) {
  TMemIniFile ini("/nonexistent/formats.ini");
  SampleFieldFormat().SaveToIni(ini, "Field1");
  // The whole text is compared, so the order of the keys and any surplus key matter. Enumerations
  // are stored as numbers, such as 13 for bstSlantedDashDot, and bold, italic and strikeout as 1
  // or 0 each, so the unset italic still has a line.
  EXPECT_EQ(ini.ToText(),
            "[Field1]\n"
            "FontName=Tahoma \xC3\x84\n"
            "FontSize=12\n"
            "FontColor=$000066FF\n"
            "FontBold=1\n"
            "FontItalic=0\n"
            "FontStrikeOut=1\n"
            "FontUnderline=2\n"
            "HorAlignment=3\n"
            "VertAlignment=1\n"
            "BorderTop=1\n"
            "BorderTopColor=clRed\n"
            "BorderBottom=6\n"
            "BorderBottomColor=clBlue\n"
            "BorderLeft=7\n"
            "BorderLeftColor=clBlack\n"
            "BorderRight=13\n"
            "BorderRightColor=clTeal\n"
            "FillPattern=1\n"
            "FillBackground=$0099FFFF\n"
            "FillForeground=clGray\n"
            "Aggregate=2\n");
}

TEST(XlsFormatIni, LoadingGivesBackWhatWasStored) {
  TMemIniFile ini("/nonexistent/formats.ini");
  const TxlsFieldFormat saved = SampleFieldFormat();
  saved.SaveToIni(ini, "Field1");
  TxlsFieldFormat loaded;
  loaded.Font.Style = {TxlsFontStyle::xfsItalic};  // a flag read as False is removed
  loaded.LoadFromIni(ini, "Field1");
  // The stored font is bold and struck out but not italic, so this fails if the italic set before
  // loading survives.
  EXPECT_TRUE(loaded.Font.IsEqual(saved.Font));
  EXPECT_TRUE(loaded.Borders.IsEqual(saved.Borders));
  EXPECT_TRUE(loaded.Fill.IsEqual(saved.Fill));
  EXPECT_TRUE(loaded.Alignment.IsEqual(saved.Alignment));
  EXPECT_EQ(loaded.Aggregate, TxlsAggregate::aggAvg);
}

TEST(XlsFormatIni, MissingAndOutOfRangeValuesLoadAsDefaults) {
  TMemIniFile ini("/nonexistent/formats.ini");
  // BorderTop=14 is just past bstSlantedDashDot, which is stored as 13, and HorAlignment=-1 lies
  // below the range. The two colour texts match no palette colour and read as clrBlack.
  ini.SetText(
      "[Bad]\n"
      "FontSize=0\n"
      "FontColor=no colour\n"
      "FontUnderline=5\n"
      "HorAlignment=-1\n"
      "BorderTop=14\n"
      "BorderTopColor=clMoneyGreen\n"
      "FillPattern=19\n"
      "Aggregate=99\n");
  // Loading over the sample instead of a new format shows that missing keys, such as FontName and
  // FontBold, are reset to their defaults and do not keep the earlier values.
  TxlsFieldFormat loaded = SampleFieldFormat();
  loaded.LoadFromIni(ini, "Bad");
  EXPECT_TRUE(loaded.Font.IsEqual(TxlsFont()));
  EXPECT_TRUE(loaded.Borders.IsEqual(TxlsBorders()));
  EXPECT_TRUE(loaded.Fill.IsDefault());
  EXPECT_TRUE(loaded.Alignment.IsDefault());  // VertAlignment missing: valBottom
  EXPECT_EQ(loaded.Aggregate, TxlsAggregate::aggNone);
}

}  // namespace
}  // namespace dv
