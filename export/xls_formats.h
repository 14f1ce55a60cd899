// The cell-format model of the XLS export: fonts, borders, fill and alignment of a cell
// (TxlsFormat), the per-field format (TxlsFieldFormat), the 56 workbook colours (TxlsColor) with
// their palette indexes and RGB values, the equality and default tests the writer relies on, and
// the storage of a format in an INI section.
//
// A font also converts from and to a front end's font record (platform/font.h): style flags,
// underline, size, name, character set, and the 15 standard font colours that have a workbook
// colour of their own (every other colour is black).
//
// These are plain values: copying one copies everything it holds. The writer's tables
// (xls_format_tables.h) keep their own copies, so a format changed after it was registered does
// not change what was written.
//
// INI storage (SaveToIni / LoadFromIni), keys in this order: FontName, FontSize, FontColor,
// FontBold, FontItalic, FontStrikeOut, FontUnderline, HorAlignment, VertAlignment, BorderTop,
// BorderTopColor, BorderBottom, BorderBottomColor, BorderLeft, BorderLeftColor, BorderRight,
// BorderRightColor, FillPattern, FillBackground, FillForeground (a field format adds Aggregate).
// Colours are stored as colour texts (XlsColorToText), Booleans as 1/0, everything else as
// integers (enumeration ordinals). Script, Charset, the diagonal borders, Wrap, Rotation,
// FieldName and Width are not stored. Loading bounds-checks what it reads: a missing key, an
// ordinal outside its enumeration or a font size outside 1..409 gives the default.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/font.h"
#include "platform/small_set.h"

namespace dv {

class TMemIniFile;

enum class TxlsColor : std::uint8_t {
  clrBlack,
  clrBrown,
  clrOliveGreen,
  clrDarkGreen,
  clrDarkTeal,
  clrDarkBlue,
  clrIndigo,
  clrGray80Percent,
  clrDarkRed,
  clrOrange,
  clrDarkYellow,
  clrGreen,
  clrTeal,
  clrBlue,
  clrBlueGray,
  clrGray50Percent,
  clrRed,
  clrLightOrange,
  clrLime,
  clrSeaGreen,
  clrAqua,
  clrLightBlue,
  clrViolet,
  clrGray40Percent,
  clrPink,
  clrGold,
  clrYellow,
  clrBrightGreen,
  clrTurquoise,
  clrSkyBlue,
  clrPlum,
  clrGray25Percent,
  clrRose,
  clrTan,
  clrLightYellow,
  clrLihtGreen,
  clrLightTurquoise,
  clrPaleBlue,
  clrLavender,
  clrWhite,
  clrColor1,
  clrColor2,
  clrColor3,
  clrColor4,
  clrColor5,
  clrColor6,
  clrColor7,
  clrColor8,
  clrColor9,
  clrColor10,
  clrColor11,
  clrColor12,
  clrColor13,
  clrColor14,
  clrColor15,
  clrColor16,
};
inline constexpr int kXlsColorCount = 56;

// The palette index written into FONT and XF records (8..63, each used by one colour).
std::uint8_t XlsColorPaletteIndex(TxlsColor color);
// The colour's RGB value as 0xRRGGBB.
std::uint32_t XlsColorRgb(TxlsColor color);
// The colour text of the colour's RGB value: the name of a standard colour ("clRed", "clNavy",
// ...), else "$00BBGGRR" (eight hexadecimal digits, blue in the high byte).
std::string XlsColorToText(TxlsColor color);
// The first colour whose RGB value is the colour the text names (a standard colour name, any
// letter case, or an integer: decimal, $hex or 0xhex, blue in the high byte); clrBlack when the
// text names no colour or none of the 56 has that value.
TxlsColor ColorToXlsColor(std::string_view text);

enum class TxlsFontStyle : std::uint8_t { xfsBold, xfsItalic, xfsStrikeOut };
using TxlsFontStyles = TSmallSet<TxlsFontStyle, std::uint8_t, 3>;
enum class TxlsFontScript : std::uint8_t { fscNone, fscSuperscript, fscSubscript };
enum class TxlsFontUnderline : std::uint8_t {
  fulNone,
  fulSingle,
  fulDouble,
  fulSingleAccounting,
  fulDoubleAccounting,
};
// The ordinal is the BIFF8 line style.
enum class TxlsBorderStyle : std::uint8_t {
  bstNone,
  bstThin,
  bstMedium,
  bstDashed,
  bstDotted,
  bstThick,
  bstDouble,
  bstHair,
  bstMediumDashed,
  bstDashDot,
  bstMediumDashDot,
  bstDashDotDot,
  bstMediumDashDotDot,
  bstSlantedDashDot,
};
// The ordinal is the BIFF8 fill pattern.
enum class TxlsPattern : std::uint8_t {
  ptNone,
  ptSolid,
  ptChess,
  ptWhiteSpots,
  ptBlackSpots,
  ptBoldHorizontal,
  ptBoldVertical,
  ptBoldDiagRight,
  ptBoldDiagLeft,
  ptBoldChess,
  ptRingMail,
  ptThinGorizontal,
  ptThinVertical,
  ptThinDiagLeft,
  ptThinDiagRight,
  ptCells,
  ptCrissCross,
  ptThinSpots,
  ptThinThinSpots,
};
enum class TxlsHorizontalAlignment : std::uint8_t {
  halGeneral,
  halLeft,
  halCenter,
  halRight,
  halFill
};
enum class TxlsVerticalAlignment : std::uint8_t { valTop, valCenter, valBottom, valJustify };
enum class TxlsAggregate : std::uint8_t { aggNone, aggSum, aggAvg, aggMin, aggMax };

class TxlsFont {
 public:
  int Size = 10;  // points
  TxlsFontStyles Style;
  TxlsColor Color = TxlsColor::clrBlack;
  TxlsFontScript Script = TxlsFontScript::fscNone;
  TxlsFontUnderline Underline = TxlsFontUnderline::fulNone;
  std::uint8_t Charset = 1;
  std::u16string Name = u"arial";
  // The index of the FONT record once the font is registered in the writer's font list; 0
  // before. Not part of equality.
  std::uint16_t FontIndex = 0;

  // Copies every value but FontIndex.
  void Assign(const TxlsFont& source);
  // From a front end's font: Size, the bold, italic and strike-out styles, Underline fulSingle
  // when it is underlined (else fulNone), Script fscNone, Charset and Name. Its colour maps to
  // the colour of the same RGB value among the 15 standard font colours (white, red, lime,
  // blue, yellow, fuchsia, aqua, maroon, green, navy, olive, purple, teal, gray, silver);
  // every other colour gives clrBlack.
  void Assign(const TFont& source);
  // Size, the four style flags (underlined when Underline is not fulNone), Color as the RGB
  // value of the TxlsColor, Charset and Name.
  void AssignTo(TFont& target) const;
  // Equal Size, Style, Color, Script, Underline, Charset and Name (exactly).
  bool IsEqual(const TxlsFont& other) const;
  // Every value as above (default "arial", 10 points, black, charset 1).
  bool IsDefault() const;
  void ResetToDefault() { *this = TxlsFont(); }
};

class TxlsBorder {
 public:
  TxlsBorderStyle Style = TxlsBorderStyle::bstNone;
  TxlsColor Color = TxlsColor::clrBlack;

  bool IsEqual(const TxlsBorder& other) const {
    return Style == other.Style && Color == other.Color;
  }
};

class TxlsBorders {
 public:
  TxlsBorder Left, Right, Top, Bottom, DiagDown, DiagUp;

  // All six equal in Style and Color.
  bool IsEqual(const TxlsBorders& other) const;
  // True when any of the six has a style.
  bool HasStyle() const;
  void ResetToDefault() { *this = TxlsBorders(); }
};

class TxlsFill {
 public:
  TxlsColor Background = TxlsColor::clrWhite;
  TxlsPattern Pattern = TxlsPattern::ptNone;
  TxlsColor Foreground = TxlsColor::clrBlack;

  bool IsEqual(const TxlsFill& other) const {
    return Background == other.Background && Pattern == other.Pattern &&
           Foreground == other.Foreground;
  }
  bool IsDefault() const { return IsEqual(TxlsFill()); }
  void ResetToDefault() { *this = TxlsFill(); }
};

class TxlsAlignment {
 public:
  TxlsHorizontalAlignment Horizontal = TxlsHorizontalAlignment::halGeneral;
  TxlsVerticalAlignment Vertical = TxlsVerticalAlignment::valBottom;

  bool IsEqual(const TxlsAlignment& other) const {
    return Horizontal == other.Horizontal && Vertical == other.Vertical;
  }
  bool IsDefault() const { return IsEqual(TxlsAlignment()); }
  void ResetToDefault() { *this = TxlsAlignment(); }
};

// The appearance of a cell.
class TxlsFormat {
 public:
  virtual ~TxlsFormat() = default;

  TxlsFont Font;
  TxlsBorders Borders;
  TxlsFill Fill;
  TxlsAlignment Alignment;
  bool Wrap = false;
  std::uint8_t Rotation = 0;
  std::u16string FieldName;

  virtual void ResetToDefault();
  // True when the font, borders, fill, alignment and Wrap have their defaults (Rotation is not
  // looked at). A cell whose format is default is written with XF 15 and registers nothing.
  bool IsDefault() const;

  virtual void SaveToIni(TMemIniFile& ini, std::string_view section) const;
  virtual void LoadFromIni(const TMemIniFile& ini, std::string_view section);
};

// The format of one field of an exported dataset.
class TxlsFieldFormat : public TxlsFormat {
 public:
  int Width = 0;
  TxlsAggregate Aggregate = TxlsAggregate::aggNone;

  // Also clears Width, Aggregate and FieldName.
  void ResetToDefault() override;
  // The format's keys, then Aggregate.
  void SaveToIni(TMemIniFile& ini, std::string_view section) const override;
  void LoadFromIni(const TMemIniFile& ini, std::string_view section) override;
};

}  // namespace dv
