/*
 * Collects the distinct cell formats, fonts and number formats of a workbook and writes them as
 * the BIFF records of an XLS file. RegisterCellFormat turns a format into a byte-string key and
 * returns the XF index already held for that key, or stores a new entry after AddFont and
 * AddTextFormat have numbered its parts. Two further maps remember XF indexes per sheet, by field
 * name and by number. SaveRecords writes the tables in storage order, which has to agree with the
 * indexes handed out, so a format registered after it runs is missing from that output.
 */
#include "export/xls_format_tables.h"

#include <string>

#include "export/biff_records.h"
#include "platform/exceptions.h"
#include "platform/text_conv.h"

namespace dv {

namespace {

constexpr std::size_t kMaxNumberFormatLength = 255;
// FontData stores the name length in one byte, so 256 units would wrap to 0; RegisterCellFormat
// rejects longer names before they get there.
constexpr std::size_t kMaxFontNameLength = 255;
constexpr std::size_t kXfSize = 20;

// Used-attribute flags of the word at offset 8.
constexpr std::uint16_t kXfFontUsed = 0x0800;
constexpr std::uint16_t kXfAlignmentUsed = 0x1000;
constexpr std::uint16_t kXfBorderUsed = 0x2000;
constexpr std::uint16_t kXfFillUsed = 0x4000;

// Copies the raw bytes of the value in host byte order. That is enough because the keys serve only
// for lookups in memory and are not written to the file.
void AppendKey(std::string& key, std::uint32_t value) {
  key.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// The length goes in front of the text so that variable-length parts cannot run into what follows
// and make two different formats share a key.
void AppendKey(std::string& key, std::u16string_view text) {
  AppendKey(key, static_cast<std::uint32_t>(text.size()));
  key.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t));
}

// FontIndex is left out on purpose: the key has to be the same before and after AddFont assigns
// the number.
std::string FontKey(const TxlsFont& font) {
  std::string key;
  AppendKey(key, static_cast<std::uint32_t>(font.Size));
  AppendKey(key, font.Style.Mask());
  AppendKey(key, static_cast<std::uint32_t>(font.Color));
  AppendKey(key, static_cast<std::uint32_t>(font.Script));
  AppendKey(key, static_cast<std::uint32_t>(font.Underline));
  AppendKey(key, font.Charset);
  AppendKey(key, font.Name);
  return key;
}

// Every value IsEqual compares, so that equal keys mean equal cell formats.
std::string XFormatKey(const TxlsXFormat& format) {
  std::string key;
  // The 1 or 0 records whether the optional part is present, which keeps a missing font distinct
  // from one whose bytes happen to match the next fields.
  AppendKey(key, format.Font ? 1u : 0u);
  if (format.Font) key += FontKey(*format.Font);
  AppendKey(key, format.TextFormat ? 1u : 0u);
  if (format.TextFormat) AppendKey(key, format.TextFormat->Text);
  const TxlsBorders& b = format.Borders;
  for (const TxlsBorder* border : {&b.Left, &b.Right, &b.Top, &b.Bottom, &b.DiagDown, &b.DiagUp}) {
    // Style and colour share one word, so the colour value has to stay below 256 or it would spill
    // into the style bits.
    AppendKey(key, static_cast<std::uint32_t>(border->Style) << 8 |
                       static_cast<std::uint32_t>(border->Color));
  }
  AppendKey(key, static_cast<std::uint32_t>(format.Fill.Background) << 16 |
                     static_cast<std::uint32_t>(format.Fill.Pattern) << 8 |
                     static_cast<std::uint32_t>(format.Fill.Foreground));
  AppendKey(key, static_cast<std::uint32_t>(format.Alignment.Horizontal) << 8 |
                     static_cast<std::uint32_t>(format.Alignment.Vertical));
  AppendKey(key, static_cast<std::uint32_t>(format.Wrap) << 8 | format.Rotation);
  return key;
}

std::u16string UpperName(const std::u16string& name) {
  std::u16string upper = name;
  for (char16_t& unit : upper) {
    // Surrogate halves are copied unchanged, since half of a pair is not a character that can be
    // upper-cased. Letters outside the basic plane therefore stay case-sensitive.
    if (unit < 0xD800 || unit > 0xDFFF) unit = static_cast<char16_t>(UnicodeUpper(unit));
  }
  return upper;
}

std::vector<std::uint8_t> FontData(const TxlsFont& font) {
  std::vector<std::uint8_t> data;
  data.reserve(16 + 2 * font.Name.size());
  // Heights outside what a FONT record can say are brought to 1..409 points.
  const int points = font.Size < 1 ? 1 : font.Size > 409 ? 409 : font.Size;
  // The record holds the height in twentieths of a point: size 10 is written as 200, and the upper
  // limit of 409 as 8180, which still fits 16 bits.
  AppendBiffU16(data, static_cast<std::uint16_t>(points * 20));
  std::uint16_t options = 0;
  if (font.Style.Contains(TxlsFontStyle::xfsItalic)) options |= 0x0002;
  if (font.Style.Contains(TxlsFontStyle::xfsStrikeOut)) options |= 0x0008;
  AppendBiffU16(data, options);
  AppendBiffU16(data, XlsColorPaletteIndex(font.Color));
  AppendBiffU16(data, font.Style.Contains(TxlsFontStyle::xfsBold) ? 700 : 400);
  AppendBiffU16(data, static_cast<std::uint16_t>(font.Script));
  static constexpr std::uint8_t kUnderline[] = {0x00, 0x01, 0x02, 0x21, 0x22};
  // The remainder keeps the index inside the five-entry table whatever value the enum holds.
  AppendBiffU8(data, kUnderline[static_cast<std::size_t>(font.Underline) % 5]);
  AppendBiffU8(data, 0);  // family
  AppendBiffU8(data, font.Charset);
  AppendBiffU8(data, 0);  // reserved
  AppendBiffU8(data, static_cast<std::uint8_t>(font.Name.size()));
  AppendBiffU8(data, 1);  // UTF-16
  AppendBiffUtf16(data, font.Name);
  return data;
}

std::vector<std::uint8_t> FormatData(const TxlsTextFormat& format) {
  std::vector<std::uint8_t> data;
  AppendBiffU16(data, format.FormatId);
  AppendBiffString(data, format.Text, TbiffCountWidth::Word);
  return data;
}

// The 16 template XFs: font, type and protection, used-attribute byte (offset 9); all have the
// alignment byte 0x20 and the colour word 0x20C0.
std::vector<std::uint8_t> TemplateXfData(int index) {
  std::vector<std::uint8_t> data(kXfSize, 0);
  std::uint16_t font = 0;
  if (index == 1 || index == 2 || index == 15) font = 1;
  if (index == 3 || index == 4) font = 2;
  PutBiffU16(data.data(), font);
  // Template 15 is the only one marked as a cell XF; 0xFFF5 marks the others as style XFs, which
  // have no parent.
  PutBiffU16(data.data() + 4, index == 15 ? 0x0001 : 0xFFF5);
  data[6] = 0x20;
  data[9] = index == 0 || index == 15 ? 0x00 : 0xF4;
  PutBiffU16(data.data() + 18, 0x20C0);
  return data;
}

std::uint32_t Palette(TxlsColor color) {
  return XlsColorPaletteIndex(color);
}

// Each border style has four bits in the XF, so the mask stops a larger value from changing the
// neighbouring side.
std::uint32_t Style(TxlsBorderStyle style) {
  return static_cast<std::uint32_t>(style) & 0x0F;
}

// Starts from the default template and overwrites only what the format sets, so a format without a
// font or number format keeps the template's entries. FontIndex and FormatId must already be
// assigned, as RegisterCellFormat does before storing the entry.
std::vector<std::uint8_t> CellXfData(const TxlsXFormat& format) {
  TbiffXF xf(TemplateXfData(kXlsDefaultXf));
  std::uint16_t used = xf.Word(8);
  std::uint16_t colors = xf.Word(18);
  std::uint32_t borders2 = 0;

  used |= kXfFillUsed;
  // Bits 0 to 6 take the Background index and bits 7 to 13 the Foreground index, replacing both
  // template values. Indexes 9 and 10 give 9 + 10 * 128 = 1289, or 0x0509.
  colors = static_cast<std::uint16_t>((colors & ~0x007Fu) | Palette(format.Fill.Background));
  // The pattern sits in bits 26 to 31. The border code below clears only bits 0 to 24, so the
  // pattern survives it.
  borders2 = static_cast<std::uint32_t>(format.Fill.Pattern) << 26;
  colors =
      static_cast<std::uint16_t>((colors & ~(0x7Fu << 7)) | Palette(format.Fill.Foreground) << 7);

  if (format.Font) {
    used |= kXfFontUsed;
    xf.SetFontIndex(format.Font->FontIndex);
  }
  if (format.TextFormat) xf.SetFormatId(format.TextFormat->FormatId);

  const TxlsBorders& b = format.Borders;
  if (b.HasStyle()) {
    used |= kXfBorderUsed;
    // Four bits per side, in the order left, right, top, bottom from the low end: style 1 on the
    // left and 2 at the bottom give 0x2001.
    std::uint32_t lines = 0;
    std::uint32_t borders1 = xf.Word(12);
    lines |= Style(b.Left.Style);
    borders1 = (borders1 & ~0x7Fu) | Palette(b.Left.Color);
    lines |= Style(b.Right.Style) << 4;
    borders1 = (borders1 & ~(0x7Fu << 7)) | Palette(b.Right.Color) << 7;
    lines |= Style(b.Top.Style) << 8;
    borders2 = (borders2 & ~0x7Fu) | Palette(b.Top.Color);
    lines |= Style(b.Bottom.Style) << 12;
    borders2 = (borders2 & ~(0x7Fu << 7)) | Palette(b.Bottom.Color) << 7;
    if (b.DiagDown.Style != TxlsBorderStyle::bstNone) borders1 |= 1u << 14;
    if (b.DiagUp.Style != TxlsBorderStyle::bstNone) borders1 |= 1u << 15;
    // Both diagonals have their own on/off bit but share one style and one colour. When both are
    // set, DiagDown decides and the style and colour of DiagUp are dropped.
    const TxlsBorder& diagonal =
        b.DiagDown.Style != TxlsBorderStyle::bstNone ? b.DiagDown : b.DiagUp;
    borders2 = (borders2 & ~(0x7Fu << 14) & ~(0x0Fu << 21)) | Palette(diagonal.Color) << 14 |
               Style(diagonal.Style) << 21;
    xf.SetWord(10, static_cast<std::uint16_t>(lines));
    xf.SetWord(12, static_cast<std::uint16_t>(borders1));
  }

  used |= kXfAlignmentUsed;
  // Horizontal takes bits 0 to 2, wrap bit 3, vertical bits 4 to 6 and rotation the high byte.
  // Horizontal 2 with wrap, vertical 1 and rotation 90 give 0x5A1A.
  std::uint16_t alignment = static_cast<std::uint16_t>(
      (static_cast<unsigned>(format.Alignment.Horizontal) & 0x07) | (format.Wrap ? 0x08 : 0x00) |
      (static_cast<unsigned>(format.Alignment.Vertical) & 0x07) << 4 |
      static_cast<unsigned>(format.Rotation) << 8);
  xf.SetWord(6, alignment);
  xf.SetWord(8, used);
  xf.SetLong(14, borders2);
  xf.SetWord(18, colors);
  return std::vector<std::uint8_t>(xf.Data(), xf.Data() + kXfSize);
}

}  // namespace

// Compares content only; the assigned XfIndex and FormatId play no part. Presence is compared
// before each optional is dereferenced, so two missing values count as equal. A field added here
// must also go into XFormatKey, which does the actual lookup.
bool TxlsXFormat::IsEqual(const TxlsXFormat& other) const {
  if (TextFormat.has_value() != other.TextFormat.has_value()) return false;
  if (TextFormat && TextFormat->Text != other.TextFormat->Text) return false;
  if (Font.has_value() != other.Font.has_value()) return false;
  if (Font && !Font->IsEqual(*other.Font)) return false;
  return Borders.IsEqual(other.Borders) && Fill.IsEqual(other.Fill) &&
         Alignment.IsEqual(other.Alignment) && Wrap == other.Wrap && Rotation == other.Rotation;
}

TxlsFormatTables::TxlsFormatTables() {
  for (int i = 0; i < 16; ++i) {
    custom_colors_[i] =
        XlsColorRgb(static_cast<TxlsColor>(static_cast<int>(TxlsColor::clrColor1) + i));
  }
}

std::uint16_t TxlsFormatTables::RegisterCellFormat(const TxlsFormat& format,
                                                   const std::u16string& number_format) {
  return RegisterCellFormat(&format, number_format);
}

std::uint16_t TxlsFormatTables::RegisterCellFormat(const TxlsFormat* format,
                                                   const std::u16string& number_format) {
  // The default XF is already among the templates, so no entry is needed.
  if (number_format == u"General" && format == nullptr) return kXlsDefaultXf;
  const std::u16string text = number_format.empty() ? u"General" : number_format;
  if (text.size() > kMaxNumberFormatLength) {
    throw EConvertError(
        "Number format longer than 255 characters: " + Utf16ToUtf8(text.substr(0, 40)) + "...");
  }

  TxlsXFormat candidate;
  if (text != u"General") {
    candidate.TextFormat.emplace();
    candidate.TextFormat->Text = text;
  }
  if (format != nullptr) {
    // A font equal to sheet_data_font_ is left unset, so the XF keeps the template's font index
    // and no FONT record is added for it.
    if (!format->Font.IsEqual(sheet_data_font_)) {
      if (format->Font.Name.size() > kMaxFontNameLength) {
        throw EConvertError("Font name longer than 255 characters: " +
                            Utf16ToUtf8(format->Font.Name.substr(0, 40)) + "...");
      }
      candidate.Font = format->Font;
    }
    candidate.Borders = format->Borders;
    candidate.Fill = format->Fill;
    candidate.Alignment = format->Alignment;
    candidate.Wrap = format->Wrap;
    candidate.Rotation = format->Rotation;
  }

  // Built while the candidate still has no indexes, so an equal format registered later produces
  // the same key.
  const std::string key = XFormatKey(candidate);
  if (auto found = xformat_index_.find(key); found != xformat_index_.end()) {
    return xformats_[found->second].XfIndex;
  }

  // Checked before the font and number format are added, so a full XF table leaves the other
  // tables unchanged. Without it the 16-bit counter would wrap to 0 and hand out a template's
  // index.
  if (last_xf_index_ == 0xFFFF) throw EListError("Too many cell formats for one workbook");
  if (candidate.Font) candidate.Font->FontIndex = AddFont(*candidate.Font);
  if (candidate.TextFormat)
    candidate.TextFormat->FormatId = AddTextFormat(candidate.TextFormat->Text);
  candidate.XfIndex = ++last_xf_index_;
  // The map holds a position in xformats_, taken as the size just before the push_back, so these
  // two lines must keep their order.
  xformat_index_.emplace(key, xformats_.size());
  xformats_.push_back(std::move(candidate));
  return xformats_.back().XfIndex;
}

// Equal fonts share one number, so formats that differ only in borders or fill lead to a single
// FONT record. New fonts are only appended, because a FONT record carries no number and is found
// by its position.
std::uint16_t TxlsFormatTables::AddFont(TxlsFont font) {
  std::string key = FontKey(font);
  if (auto found = font_index_.find(key); found != font_index_.end()) {
    return fonts_[found->second].FontIndex;
  }
  if (last_font_index_ == 0xFFFF) throw EListError("Too many fonts for one workbook");
  font.FontIndex = ++last_font_index_;
  font_index_.emplace(std::move(key), fonts_.size());
  fonts_.push_back(std::move(font));
  return fonts_.back().FontIndex;
}

// Works like AddFont with the text itself as the key, but FormatData writes the id into the
// record, so the link does not depend on position.
std::uint16_t TxlsFormatTables::AddTextFormat(const std::u16string& text) {
  if (auto found = text_format_index_.find(text); found != text_format_index_.end()) {
    return text_formats_[found->second].FormatId;
  }
  if (last_format_id_ == 0xFFFF) throw EListError("Too many number formats for one workbook");
  TxlsTextFormat format;
  format.Text = text;
  format.FormatId = ++last_format_id_;
  text_format_index_.emplace(text, text_formats_.size());
  text_formats_.push_back(std::move(format));
  return text_formats_.back().FormatId;
}

// Reverses the numbering: kXlsDefaultXf + 1 is position 0. The default, the templates below it and
// indexes not yet given out yield null. The pointer refers into a vector, so it may dangle once
// another format is registered.
const TxlsXFormat* TxlsFormatTables::FindXFormat(std::uint16_t xf_index) const {
  if (xf_index <= kXlsDefaultXf) return nullptr;
  const std::size_t position = xf_index - kXlsDefaultXf - 1u;
  return position < xformats_.size() ? &xformats_[position] : nullptr;
}

void TxlsFormatTables::AddFieldFormat(int sheet_index, const std::u16string& field_name,
                                      std::uint16_t xf_index) {
  // emplace keeps an existing entry, so the first format set for a field on a sheet wins. The
  // upper-cased name makes the lookup in FieldFormatXf ignore case.
  field_formats_.emplace(std::make_pair(sheet_index, UpperName(field_name)), xf_index);
}

std::uint16_t TxlsFormatTables::FieldFormatXf(int sheet_index,
                                              const std::u16string& field_name) const {
  auto found = field_formats_.find(std::make_pair(sheet_index, UpperName(field_name)));
  return found == field_formats_.end() ? kXlsDefaultXf : found->second;
}

void TxlsFormatTables::AddColRowFormat(int sheet_index, int number, std::uint16_t xf_index) {
  // As with fields, a second call for the same sheet and number changes nothing.
  col_row_formats_.emplace(std::make_pair(sheet_index, number), xf_index);
}

std::uint16_t TxlsFormatTables::ColRowFormatXf(int sheet_index, int number) const {
  auto found = col_row_formats_.find(std::make_pair(sheet_index, number));
  return found == col_row_formats_.end() ? kXlsDefaultXf : found->second;
}

void TxlsFormatTables::SaveRecords(std::ostream& out) const {
  const TxlsFont default_font;
  // The four default fonts occupy the first places in the file, so the numbering in AddFont has to
  // allow for them.
  for (int i = 0; i < 4; ++i) TbiffFont(FontData(default_font)).SaveToStream(out);
  for (const TxlsFont& font : fonts_) TbiffFont(FontData(font)).SaveToStream(out);

  for (const TxlsTextFormat& format : text_formats_)
    TbiffFormat(FormatData(format)).SaveToStream(out);

  // An XF is identified by its position too: the templates take 0 to 15 and registered formats
  // follow in the order in which they were stored.
  for (int i = 0; i < 16; ++i) TbiffXF(TemplateXfData(i)).SaveToStream(out);
  for (const TxlsXFormat& format : xformats_) TbiffXF(CellXfData(format)).SaveToStream(out);

  static constexpr std::pair<std::uint16_t, std::uint8_t> kStyles[] = {
      {16, 3}, {17, 6}, {18, 4}, {19, 7}, {0, 0}, {20, 5},
  };
  for (const auto& [xf_index, builtin_style] : kStyles) {
    TbiffStyle(xf_index, builtin_style).SaveToStream(out);
  }

  std::array<std::uint32_t, 64> palette{};
  for (int i = 0; i < kXlsColorCount; ++i) {
    const auto color = static_cast<TxlsColor>(i);
    palette[XlsColorPaletteIndex(color)] = XlsColorRgb(color);
  }
  // Runs after the stock colours are filled in, so the custom values replace whatever slots 24 to
  // 27 held.
  for (int i = 0; i < 4; ++i) palette[24 + i] = custom_colors_[i];
  std::vector<std::uint8_t> data;
  data.reserve(2 + 4 * kXlsColorCount);
  // The count has to equal the 56 entries, slots 8 to 63, that the loop below writes. A slot that
  // received no colour goes out as zero.
  AppendBiffU16(data, kXlsColorCount);
  for (int index = 8; index < 64; ++index) {
    // Each entry is three colour bytes, highest first, and a zero byte: 0x112233 becomes 11 22 33
    // 00.
    AppendBiffU8(data, static_cast<std::uint8_t>(palette[index] >> 16));
    AppendBiffU8(data, static_cast<std::uint8_t>(palette[index] >> 8));
    AppendBiffU8(data, static_cast<std::uint8_t>(palette[index]));
    AppendBiffU8(data, 0);
  }
  TbiffRecord(kBiffPalette, std::move(data)).SaveToStream(out);
}

}  // namespace dv
