// Playing a Windows metafile (WMF) onto a QPainter, record by record: the mapping modes, window
// and viewport, saved states, the object table (pens, brushes with their hatches and DIB
// patterns, fonts, regions), clipping, lines, polygons and poly-polygons with their fill rule,
// rectangles, ellipses, arcs, pies and chords, text with its alignment, background and
// character spacing, and device-independent bitmaps. Colours are drawn as the records give them.
// Pens draw on the pixels the file's coordinates name (the outline of a box shape inside its
// box), a pen of one pixel or less unsmoothed, as the metafile's own drawing does.
//
// The picture's frame fills the painter's rectangle of size pixels: a placeable file's bounds,
// or for a file without that head the window in force at its first drawing record (one logical
// unit a pixel at 96 an inch). The file's window maps onto the frame in the (an)isotropic
// modes, which is where a placeable file starts; in the others a logical unit is the file's
// unit (a placeable file's units per inch, the metric and English units).
//
// The records are outside input: every record's length and every field is checked against
// the bytes, a damaged record ends the picture where it stands, and nothing refers outside the
// file. Palettes, raster operations other than plain copies and escapes are not played.
// Keeps no state between calls; the thread that owns the painter.
#pragma once

#include <QSize>
#include <array>
#include <cstdint>
#include <string_view>

class QPainter;

namespace dv {

struct TWmfFrame {
  bool Placeable = false;
  // A placeable file's bounds (left, top, right, bottom) in its logical units.
  std::array<std::int32_t, 4> Bounds{};
  std::uint16_t UnitsPerInch = 0;
};

// Plays records (the 18-byte head and the records after it, without a placeable head) into
// painter over the rectangle (0, 0) to size; false when the head is no WMF head.
bool PlayWmf(std::string_view records, const TWmfFrame& frame, QPainter& painter, QSize size);

}  // namespace dv
