// The workbook writer's format tables: the distinct fonts, number-format texts and cell formats
// met while the sheets are written, the identifiers they hand out, and the FONT, FORMAT, XF,
// STYLE and PALETTE records made of them when the globals tables are inserted.
//
// Identifiers: the first registered font gets index 5 (FONT records 0 to 3 are the default font
// and index 4 is never used, so the fifth FONT record has index 5), the first number format
// FORMAT identifier 50, the first cell format XF 16; each grows by one in registration order and
// the records are written in that order, so an identifier always names the record at its place.
// XF 15 is the default cell format: a cell whose format is default gets it without registering.
//
// Calling order: SetSheetDataFont at the start of every sheet (a format whose font equals that
// sheet's data font registers no font of its own); RegisterCellFormat for every cell whose format
// is not default; SaveRecords once, when the globals tables are built. One workbook only; not
// thread-safe.
//
// Records (all little-endian):
//   FONT 0x0031: height (points x 20), options (0x02 italic, 0x08 struck out), palette colour,
//     weight (700 bold, 400), script, underline (0, 1, 2, 0x21, 0x22), family 0, charset,
//     reserved 0, name length (u8), option 1, the name in UTF-16. Four default fonts first.
//   FORMAT 0x041E: identifier, character count (u16), option byte and the text: Latin-1 (option
//     0) when every character is below U+0100, else UTF-16 (option 1).
//   XF 0x00E0: 16 template XFs (0-14 style XFs, 15 the default cell XF), then one per cell
//     format, built from template 15 (fill, font, format, borders, alignment).
//   STYLE 0x0293 x 6: Comma (XF 16), Comma [0] (17), Currency (18), Currency [0] (19), Normal
//     (0), Percent (20), each built-in with level 0xFF.
//   PALETTE 0x0092: 56 colours for palette indexes 8 to 63 (red, green, blue, 0); indexes 24 to
//     27 take custom colours 1 to 4.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "export/xls_formats.h"

namespace dv {

inline constexpr std::uint16_t kXlsDefaultXf = 15;

// A number-format text and its FORMAT identifier.
class TxlsTextFormat {
 public:
  std::u16string Text = u"General";
  std::uint16_t FormatId = 0;
};

// One registered cell format: its XF index and owned copies of what it is made of (no font:
// the XF keeps the template's font; no text format: the template's "General").
class TxlsXFormat {
 public:
  std::uint16_t XfIndex = 0;
  std::optional<TxlsFont> Font;
  std::optional<TxlsTextFormat> TextFormat;
  TxlsBorders Borders;
  TxlsFill Fill;
  TxlsAlignment Alignment;
  bool Wrap = false;
  std::uint8_t Rotation = 0;

  // Text formats both absent or of equal texts, fonts both absent or equal, and equal borders,
  // fill, alignment, wrap and rotation.
  bool IsEqual(const TxlsXFormat& other) const;
};

class TxlsFormatTables {
 public:
  TxlsFormatTables();

  // The font of the current sheet's data format (default: the default font).
  void SetSheetDataFont(const TxlsFont& font) { sheet_data_font_ = font; }
  // The export's 16 custom colours as 0xRRGGBB (initially those of clrColor1 to clrColor16);
  // the first four become palette indexes 24 to 27.
  void SetCustomColors(const std::array<std::uint32_t, 16>& colors) { custom_colors_ = colors; }

  // The XF index of a cell with this format and number-format text; registers the font, the
  // text and the cell format when they are new. An empty text means "General".
  // Raises EConvertError for a number-format text longer than 255 characters or a font name
  // longer than 255 characters, EListError when the XF, font or FORMAT identifiers run out.
  std::uint16_t RegisterCellFormat(const TxlsFormat& format,
                                   const std::u16string& number_format = u"");
  // The same with no format (nullptr): "General" then gives XF 15 and registers nothing.
  std::uint16_t RegisterCellFormat(const TxlsFormat* format, const std::u16string& number_format);

  // The index of an equal font in the font list, the font added when there is none (a font used
  // by other records than cells, such as a note's text). EListError when the indexes run out.
  std::uint16_t RegisterFont(const TxlsFont& font) { return AddFont(font); }

  // The registered cell format of an XF index; nullptr for the templates (0 to 15) and unknown
  // indexes.
  const TxlsXFormat* FindXFormat(std::uint16_t xf_index) const;

  // Field and column formats recorded by the row writer: the XF index of (sheet, field name),
  // names compared ignoring case, and of (sheet, column or strip position); 15 when none was
  // recorded. A pair recorded twice keeps its first XF.
  void AddFieldFormat(int sheet_index, const std::u16string& field_name, std::uint16_t xf_index);
  std::uint16_t FieldFormatXf(int sheet_index, const std::u16string& field_name) const;
  void AddColRowFormat(int sheet_index, int number, std::uint16_t xf_index);
  std::uint16_t ColRowFormatXf(int sheet_index, int number) const;

  // FONT x 4 + fonts, FORMAT per text format, XF x 16 + cell formats, STYLE x 6, PALETTE.
  // Raises EFileError when the stream fails.
  void SaveRecords(std::ostream& out) const;

 private:
  std::uint16_t AddFont(TxlsFont font);
  std::uint16_t AddTextFormat(const std::u16string& text);

  TxlsFont sheet_data_font_;
  std::array<std::uint32_t, 16> custom_colors_;
  std::uint16_t last_font_index_ = 4;
  std::uint16_t last_format_id_ = 49;
  std::uint16_t last_xf_index_ = 15;
  std::vector<TxlsFont> fonts_;
  std::vector<TxlsTextFormat> text_formats_;
  std::vector<TxlsXFormat> xformats_;
  // Lookups by value: a key made of every compared value -> position in the list.
  std::unordered_map<std::string, std::size_t> font_index_;
  std::unordered_map<std::u16string, std::size_t> text_format_index_;
  std::unordered_map<std::string, std::size_t> xformat_index_;
  std::map<std::pair<int, std::u16string>, std::uint16_t> field_formats_;  // upper-cased names
  std::map<std::pair<int, int>, std::uint16_t> col_row_formats_;
};

}  // namespace dv
