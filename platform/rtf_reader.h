// A reader of Rich Text Format (RTF) documents, as word processors write them and as the rich
// edit control of a Windows program keeps them in a BLOB: the text, cut into paragraphs, and
// runs of text that share one character format. It reads what a text view shows and nothing
// else (no layout of paragraphs, tables, pictures or objects).
//
// Read:
//   - groups { } with their own formatting state; \plain, \b \i \strike \striked and the
//     underline words (\ul, \uld, \ulw, \ulwave, ... and \ulnone) with their 0 parameter;
//   - the font table (\fonttbl: \fN, the name up to ";", \fcharsetN and \cpgN for the bytes of
//     that font's text), \deffN, \fN and \fsN (half points; 24 when none is given);
//   - the colour table (\colortbl: \redN \greenN \blueN ";"; an entry without them is the
//     automatic colour), \cfN for the text's colour, \cbN \highlightN \chcbpatN for its
//     background;
//   - the document's code page (\ansi = 1252, \ansicpgN, \mac, \pc, \pca), which \'hh bytes
//     and bytes written as they are follow (double-byte code pages included), unless the
//     current font's \fcharset / \cpg names another;
//   - \uN (negative N for code units above 32767) followed by \ucN fallback characters that are
//     skipped (a \'hh, a character or a control word each counts as one; \uc is per group);
//   - \par, \sect, \page and \row end a paragraph, \line is a line break within one (U+2028 in
//     the text), \tab and \cell a tab (U+0009); \~ \_ \lquote \rquote \ldblquote \rdblquote
//     \bullet \endash \emdash \enspace \emspace \qmspace their characters; \- drops out;
//   - hidden text (\v) is left out;
//   - destinations marked \* and those that show no text (style sheet, document information,
//     pictures, headers and footers, footnotes, field instructions, object data, list tables and
//     the like) are skipped with everything inside them; a field shows its result (\fldrslt);
//     \binN skips its N bytes of binary data.
//
// A document that is cut short or malformed is read as far as it goes: an unknown control word
// is passed over, an unbalanced "}" is ignored, the text read until the end of the bytes is kept
// (Complete tells whether the outermost group was closed). Groups nested deeper than
// kRtfMaxDepth have their content skipped, so that no input makes the reader's memory grow beyond
// a small bound per byte. Reading never throws for any input.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dv {

inline constexpr int kRtfMaxDepth = 256;
inline constexpr char16_t kRtfLineBreak = u'\u2028';

struct TRtfColor {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  bool operator==(const TRtfColor&) const = default;
};

struct TRtfCharFormat {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike = false;
  // The name the font table gives the font; empty when the text names no font of the table.
  std::u16string font_name;
  int half_points = 24;
  // nullopt: the automatic colour (text) or none (background).
  std::optional<TRtfColor> foreground;
  std::optional<TRtfColor> background;
  bool operator==(const TRtfCharFormat&) const = default;
};

struct TRtfRun {
  std::u16string text;
  TRtfCharFormat format;
};

struct TRtfParagraph {
  // Neighbouring runs always differ in format; a paragraph without text has no runs.
  std::vector<TRtfRun> runs;
  // The runs' text one after the other.
  std::u16string Text() const;
};

struct TRtfText {
  std::vector<TRtfParagraph> paragraphs;
  // The outermost group was closed (the document was not cut short).
  bool complete = false;
};

// Whether bytes hold an RTF document: "{\rtf" at the start, after white space and a UTF-8
// byte-order mark.
bool LooksLikeRtf(std::string_view bytes);

// The paragraphs and formatted runs of the RTF document in bytes (see above). The last
// paragraph is kept only when it holds text: the paragraph mark that ends a document opens no
// empty paragraph after it.
TRtfText ReadRtf(std::string_view bytes);

}  // namespace dv
