/*
 * Converts cell formats between the in-memory model, a front end's font record and the keys of an
 * INI section, and tests them for equality and defaults by value. Colours tie these forms
 * together: one table, indexed by the colour's ordinal, gives palette index and RGB, and colour
 * texts pass through XlsColorToText and ColorToXlsColor, which swap red and blue on the way.
 * Loading works on an existing object and overwrites just the stored values, so a caller who wants
 * defaults elsewhere resets the format first. A field format runs the base class's step first,
 * then handles its own values.
 */
#include "export/xls_formats.h"

#include <array>
#include <charconv>
#include <cstdio>

#include "platform/mem_ini_file.h"
#include "platform/text_conv.h"

namespace dv {

namespace {

// One workbook colour. Its position in kColors is its TxlsColor ordinal, so moving a row gives an
// enumerator another colour: ordinal 1, clrBrown, is palette index 60 with RGB 0x993300.
struct ColorEntry {
  std::uint8_t palette_index;
  // Red is in the high byte, the reverse of ColorName::bgr, so the two are compared only after
  // SwapRedBlue.
  std::uint32_t rgb;
};

// In TxlsColor order.
constexpr std::array<ColorEntry, kXlsColorCount> kColors = {{
    {8, 0x000000},  {60, 0x993300}, {59, 0x333300}, {58, 0x003300}, {56, 0x003366}, {18, 0x000080},
    {62, 0x333399}, {63, 0x333333}, {16, 0x800000}, {53, 0xFF6600}, {19, 0x808000}, {17, 0x008000},
    {21, 0x008080}, {12, 0x0000FF}, {54, 0x666699}, {23, 0x808080}, {10, 0xFF0000}, {52, 0xFF9900},
    {50, 0x99CC00}, {57, 0x339966}, {49, 0x33CCCC}, {48, 0x3366FF}, {20, 0x800080}, {55, 0x969696},
    {14, 0xFF00FF}, {51, 0xFFCC00}, {13, 0xFFFF00}, {11, 0x00FF00}, {15, 0x00FFFF}, {40, 0x00CCFF},
    {61, 0x993366}, {22, 0xC0C0C0}, {45, 0xFF99CC}, {47, 0xFFCC99}, {43, 0xFFFF99}, {42, 0xCCFFCC},
    {41, 0xCCFFFF}, {44, 0x99CCFF}, {46, 0xCC99FF}, {9, 0xFFFFFF},  {24, 0x9999FF}, {25, 0x993366},
    {26, 0xFFFFCC}, {27, 0xCCFFFF}, {28, 0x660066}, {29, 0xFF8080}, {30, 0x0066CC}, {31, 0xCCCCFF},
    {32, 0x000080}, {33, 0xFF00FF}, {34, 0xFFFF00}, {35, 0x00FFFF}, {36, 0x800080}, {37, 0x800000},
    {38, 0x008080}, {39, 0x0000FF},
}};

// Colour texts of the standard colours, values as 0x00BBGGRR; the first name of a value is the
// one written.
struct ColorName {
  const char* name;
  std::uint32_t bgr;
};
// Both lookups stop at their first match. clSilver stands before clLtGray and clGray before
// clDkGray, so 0xC0C0C0 is written as clSilver although either name can be read.
constexpr ColorName kColorNames[] = {
    {"clBlack", 0x000000},      {"clMaroon", 0x000080},  {"clGreen", 0x008000},
    {"clOlive", 0x008080},      {"clNavy", 0x800000},    {"clPurple", 0x800080},
    {"clTeal", 0x808000},       {"clGray", 0x808080},    {"clSilver", 0xC0C0C0},
    {"clRed", 0x0000FF},        {"clLime", 0x00FF00},    {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},       {"clFuchsia", 0xFF00FF}, {"clAqua", 0xFFFF00},
    {"clLtGray", 0xC0C0C0},     {"clDkGray", 0x808080},  {"clWhite", 0xFFFFFF},
    {"clMoneyGreen", 0xC0DCC0}, {"clSkyBlue", 0xF0CAA6}, {"clCream", 0xF0FBFF},
    {"clMedGray", 0xA4A0A0},
};

// Its own inverse for 24-bit values, so one function serves both directions; a byte above the low
// 24 bits is dropped. 0x993300 becomes 0x003399.
std::uint32_t SwapRedBlue(std::uint32_t value) {
  return ((value & 0xFF) << 16) | (value & 0xFF00) | ((value >> 16) & 0xFF);
}

// Decimal, $hex or 0xhex, optionally signed; false for anything else.
bool ParseColorNumber(std::string_view text, std::int64_t& value) {
  // The sign comes before the base prefix, so "-$10" gives -16, while "$-10" fails because
  // from_chars takes no minus for an unsigned type.
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (!text.empty() && text[0] == '$') {
    base = 16;
    text.remove_prefix(1);
  } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // Catches an empty text, a lone sign and a lone "$". A bare "0x" is too short for the prefix
  // test and fails below as decimal, with the x left over.
  if (text.empty()) return false;
  std::uint64_t magnitude = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  // The whole text must be consumed, and the magnitude is held to 32 bits so that negating it
  // cannot overflow the 64-bit result.
  if (error != std::errc() || end != text.data() + text.size() || magnitude > 0xFFFFFFFFull) {
    return false;
  }
  value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  return true;
}

// The range is checked on the integer before the cast, so no value without an enumerator gets into
// the model. member_count must equal the enumeration's size: with 14 border styles, 13 is accepted
// and 14 gives default_value. Adding an enumerator means raising the count at the call.
template <class E>
E ReadOrdinal(const TMemIniFile& ini, std::string_view section, std::string_view key,
              E default_value, int member_count) {
  const std::int64_t value = ini.ReadInteger(section, key, static_cast<int>(default_value));
  if (value < 0 || value >= member_count) return default_value;
  return static_cast<E>(value);
}

// The default travels as text through the same parser as a stored value. It therefore applies when
// the key is missing; a stored text that cannot be understood gives clrBlack, whatever
// default_value is.
TxlsColor ReadColor(const TMemIniFile& ini, std::string_view section, std::string_view key,
                    TxlsColor default_value) {
  return ColorToXlsColor(ini.ReadString(section, key, XlsColorToText(default_value)));
}

void WriteColor(TMemIniFile& ini, std::string_view section, std::string_view key, TxlsColor color) {
  ini.WriteString(section, key, XlsColorToText(color));
}

int Ordinal(auto value) {
  return static_cast<int>(value);
}

}  // namespace

// TxlsColor's underlying byte can hold values past the last enumerator; such a value falls back to
// the first entry, black at index 8, instead of reading beyond the table.
std::uint8_t XlsColorPaletteIndex(TxlsColor color) {
  const auto ordinal = static_cast<std::size_t>(color);
  return ordinal < kColors.size() ? kColors[ordinal].palette_index : kColors[0].palette_index;
}

std::uint32_t XlsColorRgb(TxlsColor color) {
  const auto ordinal = static_cast<std::size_t>(color);
  return ordinal < kColors.size() ? kColors[ordinal].rgb : kColors[0].rgb;
}

// Distinct colours of equal RGB give the same text, so the text does not always lead back to the
// same enumerator: clrPlum and clrColor2 are both 0x993366, written "$00663399", and
// ColorToXlsColor returns clrPlum for it.
std::string XlsColorToText(TxlsColor color) {
  const std::uint32_t bgr = SwapRedBlue(XlsColorRgb(color));
  for (const ColorName& entry : kColorNames) {
    if (entry.bgr == bgr) return entry.name;
  }
  char text[16];
  std::snprintf(text, sizeof text, "$%08X", static_cast<unsigned>(bgr));
  return text;
}

// Names are tried before numbers, and both end as one blue-high value that is swapped and looked
// up in kColors. "clRed" is 0x0000FF, becomes 0xFF0000 and gives clrRed. "clMoneyGreen" is a known
// name, but no entry has its RGB, so it gives clrBlack.
TxlsColor ColorToXlsColor(std::string_view text) {
  const std::string trimmed = Trim(text);
  std::int64_t value = -1;
  bool found = false;
  for (const ColorName& entry : kColorNames) {
    if (SameText(trimmed, entry.name)) {
      value = entry.bgr;
      found = true;
      break;
    }
  }
  if (!found && !ParseColorNumber(trimmed, value)) return TxlsColor::clrBlack;
  if (value < 0 || value > 0xFFFFFF) return TxlsColor::clrBlack;  // system colours, none
  const std::uint32_t rgb = SwapRedBlue(static_cast<std::uint32_t>(value));
  // Searches in ordinal order, so where one of clrColor1 to clrColor16 repeats an earlier RGB, the
  // earlier colour wins.
  for (std::size_t i = 0; i < kColors.size(); ++i) {
    if (kColors[i].rgb == rgb) return static_cast<TxlsColor>(i);
  }
  return TxlsColor::clrBlack;
}

// ---- Fonts, borders, formats ------------------------------------------------------------------

void TxlsFont::Assign(const TxlsFont& source) {
  // FontIndex belongs to the target's own place in the font list, so it is kept across the
  // whole-object copy.
  const std::uint16_t index = FontIndex;
  *this = source;
  FontIndex = index;
}

void TxlsFont::Assign(const TFont& source) {
  // The standard font colours and the workbook colours they become.
  struct TFontColor {
    std::uint32_t Rgb;
    TxlsColor Color;
  };
  static constexpr TFontColor kFontColors[] = {
      {0xFFFFFF, TxlsColor::clrWhite},         {0xFF0000, TxlsColor::clrRed},
      {0x00FF00, TxlsColor::clrBrightGreen},   {0x0000FF, TxlsColor::clrBlue},
      {0xFFFF00, TxlsColor::clrYellow},        {0xFF00FF, TxlsColor::clrPink},
      {0x00FFFF, TxlsColor::clrTurquoise},     {0x800000, TxlsColor::clrDarkRed},
      {0x008000, TxlsColor::clrGreen},         {0x000080, TxlsColor::clrDarkBlue},
      {0x808000, TxlsColor::clrDarkYellow},    {0x800080, TxlsColor::clrViolet},
      {0x008080, TxlsColor::clrTeal},          {0x808080, TxlsColor::clrGray50Percent},
      {0xC0C0C0, TxlsColor::clrGray25Percent},
  };
  Size = source.Size;
  Style = {};
  if (source.Bold) Style.Include(TxlsFontStyle::xfsBold);
  if (source.Italic) Style.Include(TxlsFontStyle::xfsItalic);
  if (source.StrikeOut) Style.Include(TxlsFontStyle::xfsStrikeOut);
  Underline = source.Underline ? TxlsFontUnderline::fulSingle : TxlsFontUnderline::fulNone;
  Script = TxlsFontScript::fscNone;
  Charset = source.Charset;
  Name = source.Name;
  // Black is set first and stays when the loop finds no match.
  Color = TxlsColor::clrBlack;
  for (const TFontColor& entry : kFontColors) {
    // The mask ignores the high byte, so only the red, green and blue parts take part in the
    // match.
    if (entry.Rgb == (source.Color & 0xFFFFFF)) {
      Color = entry.Color;
      break;
    }
  }
}

// Converting there and back loses detail: any underline becomes a plain flag and returns as
// fulSingle, Script is not passed on, and a colour outside the 15 standard ones, such as clrOrange
// (0xFF6600), returns as clrBlack.
void TxlsFont::AssignTo(TFont& target) const {
  target.Size = Size;
  target.Bold = Style.Contains(TxlsFontStyle::xfsBold);
  target.Italic = Style.Contains(TxlsFontStyle::xfsItalic);
  target.StrikeOut = Style.Contains(TxlsFontStyle::xfsStrikeOut);
  target.Underline = Underline != TxlsFontUnderline::fulNone;
  target.Color = XlsColorRgb(Color);
  target.Charset = Charset;
  target.Name = Name;
}

// FontIndex is left out so that a registered font still equals an unregistered one. Names are
// compared with letter case, so "Arial" and "arial" are different fonts and "Arial" is not the
// default.
bool TxlsFont::IsEqual(const TxlsFont& other) const {
  return Size == other.Size && Style == other.Style && Color == other.Color &&
         Script == other.Script && Underline == other.Underline && Charset == other.Charset &&
         Name == other.Name;
}

bool TxlsFont::IsDefault() const {
  return IsEqual(TxlsFont());
}

bool TxlsBorders::IsEqual(const TxlsBorders& other) const {
  return Left.IsEqual(other.Left) && Right.IsEqual(other.Right) && Top.IsEqual(other.Top) &&
         Bottom.IsEqual(other.Bottom) && DiagDown.IsEqual(other.DiagDown) &&
         DiagUp.IsEqual(other.DiagUp);
}

// Looks at styles alone: a border with a colour but bstNone does not count, although IsEqual does
// tell such borders apart.
bool TxlsBorders::HasStyle() const {
  for (const TxlsBorder* border : {&Left, &Right, &Top, &Bottom, &DiagDown, &DiagUp}) {
    if (border->Style != TxlsBorderStyle::bstNone) return true;
  }
  return false;
}

// FieldName is left as it is here; the override in TxlsFieldFormat clears it.
void TxlsFormat::ResetToDefault() {
  Font.ResetToDefault();
  Borders.ResetToDefault();
  Fill.ResetToDefault();
  Alignment.ResetToDefault();
  Wrap = false;
  Rotation = 0;
}

// Borders are tested with HasStyle, so a colour left on an edge without a line does not stop the
// format from being default.
bool TxlsFormat::IsDefault() const {
  return Font.IsDefault() && !Borders.HasStyle() && Fill.IsDefault() && Alignment.IsDefault() &&
         !Wrap;
}

// The key names must stay the same as those in LoadFromIni, which builds the border colour keys
// from the border keys.
void TxlsFormat::SaveToIni(TMemIniFile& ini, std::string_view section) const {
  ini.WriteString(section, "FontName", Utf16ToUtf8(Font.Name));
  ini.WriteInteger(section, "FontSize", Font.Size);
  WriteColor(ini, section, "FontColor", Font.Color);
  ini.WriteBool(section, "FontBold", Font.Style.Contains(TxlsFontStyle::xfsBold));
  ini.WriteBool(section, "FontItalic", Font.Style.Contains(TxlsFontStyle::xfsItalic));
  ini.WriteBool(section, "FontStrikeOut", Font.Style.Contains(TxlsFontStyle::xfsStrikeOut));
  ini.WriteInteger(section, "FontUnderline", Ordinal(Font.Underline));
  ini.WriteInteger(section, "HorAlignment", Ordinal(Alignment.Horizontal));
  ini.WriteInteger(section, "VertAlignment", Ordinal(Alignment.Vertical));
  ini.WriteInteger(section, "BorderTop", Ordinal(Borders.Top.Style));
  WriteColor(ini, section, "BorderTopColor", Borders.Top.Color);
  ini.WriteInteger(section, "BorderBottom", Ordinal(Borders.Bottom.Style));
  WriteColor(ini, section, "BorderBottomColor", Borders.Bottom.Color);
  ini.WriteInteger(section, "BorderLeft", Ordinal(Borders.Left.Style));
  WriteColor(ini, section, "BorderLeftColor", Borders.Left.Color);
  ini.WriteInteger(section, "BorderRight", Ordinal(Borders.Right.Style));
  WriteColor(ini, section, "BorderRightColor", Borders.Right.Color);
  ini.WriteInteger(section, "FillPattern", Ordinal(Fill.Pattern));
  WriteColor(ini, section, "FillBackground", Fill.Background);
  WriteColor(ini, section, "FillForeground", Fill.Foreground);
}

// Script, Charset, the diagonal borders, Wrap, Rotation and FieldName are not assigned, so they
// keep whatever the object held before the call.
void TxlsFormat::LoadFromIni(const TMemIniFile& ini, std::string_view section) {
  Font.Name = Utf8ToUtf16(ini.ReadString(section, "FontName", "arial"));
  const std::int64_t size = ini.ReadInteger(section, "FontSize", 10);
  // The range is tested on the 64-bit value, before narrowing to int: 409 is kept, while 0 and 410
  // both give 10.
  Font.Size = size >= 1 && size <= 409 ? static_cast<int>(size) : 10;
  Font.Color = ReadColor(ini, section, "FontColor", TxlsColor::clrBlack);
  const std::pair<const char*, TxlsFontStyle> flags[] = {
      {"FontBold", TxlsFontStyle::xfsBold},
      {"FontItalic", TxlsFontStyle::xfsItalic},
      {"FontStrikeOut", TxlsFontStyle::xfsStrikeOut},
  };
  for (const auto& [key, style] : flags) {
    if (ini.ReadBool(section, key, false)) {
      Font.Style.Include(style);
    } else {
      // A cleared flag must be removed explicitly, since the object may still hold the style from
      // before loading.
      Font.Style.Exclude(style);
    }
  }
  Font.Underline = ReadOrdinal(ini, section, "FontUnderline", TxlsFontUnderline::fulNone, 5);
  Alignment.Horizontal =
      ReadOrdinal(ini, section, "HorAlignment", TxlsHorizontalAlignment::halGeneral, 5);
  Alignment.Vertical =
      ReadOrdinal(ini, section, "VertAlignment", TxlsVerticalAlignment::valBottom, 4);
  const std::pair<const char*, TxlsBorder*> borders[] = {
      {"BorderTop", &Borders.Top},
      {"BorderBottom", &Borders.Bottom},
      {"BorderLeft", &Borders.Left},
      {"BorderRight", &Borders.Right},
  };
  for (const auto& [key, border] : borders) {
    border->Style = ReadOrdinal(ini, section, key, TxlsBorderStyle::bstNone, 14);
    // "BorderTop" becomes "BorderTopColor", matching the key SaveToIni writes.
    border->Color = ReadColor(ini, section, std::string(key) + "Color", TxlsColor::clrBlack);
  }
  Fill.Pattern = ReadOrdinal(ini, section, "FillPattern", TxlsPattern::ptNone, 19);
  Fill.Background = ReadColor(ini, section, "FillBackground", TxlsColor::clrWhite);
  Fill.Foreground = ReadColor(ini, section, "FillForeground", TxlsColor::clrBlack);
}

void TxlsFieldFormat::ResetToDefault() {
  TxlsFormat::ResetToDefault();
  Width = 0;
  Aggregate = TxlsAggregate::aggNone;
  FieldName.clear();
}

void TxlsFieldFormat::SaveToIni(TMemIniFile& ini, std::string_view section) const {
  TxlsFormat::SaveToIni(ini, section);
  ini.WriteInteger(section, "Aggregate", Ordinal(Aggregate));
}

// Width and FieldName have no keys and keep their earlier values.
void TxlsFieldFormat::LoadFromIni(const TMemIniFile& ini, std::string_view section) {
  TxlsFormat::LoadFromIni(ini, section);
  Aggregate = ReadOrdinal(ini, section, "Aggregate", TxlsAggregate::aggNone, 5);
}

}  // namespace dv
