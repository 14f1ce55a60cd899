// Windows metafiles (WMF, EMF) for the workbook's picture store. Metafiles are not decoded: they
// are stored as the drawing format's own metafile pictures (a metafile BLIP: a 34-byte metafile
// head, then the metafile's records as a DEFLATE stream), which readers draw themselves. What
// the store needs of them is read here: their kind, their size and their bounds.
//
// Recognised by their bytes, never by a file name:
//   WMF with its placeable head (key 0x9AC6CDD7): bounds and units per inch from that head; the
//     head is left out of the stored records (the metafile head carries its bounds);
//   WMF without it (a memory metafile: type 1 or 2, head size 9 words, version 0x100 or
//     0x300): the first window extent (META_SETWINDOWEXT) in the default mapping, one unit a
//     pixel;
//   EMF (EMR_HEADER with the signature " EMF"): the frame (0.01 mm) for the size, the bounds
//     (device units) for the bounds.
// Sizes in pixels are at 96 pixels an inch.
//
// Outside input: every length and field is checked against the bytes; a metafile whose head is
// damaged or that has no size gives nothing (the caller then treats it as any other picture).
// Keeps no state; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dv {

enum class TxlsMetafileKind : std::uint8_t { EMF, WMF };

struct TxlsMetafile {
  TxlsMetafileKind Kind = TxlsMetafileKind::WMF;
  int Width = 0;  // pixels
  int Height = 0;
  // left, top, right, bottom: a WMF's in its logical units, an EMF's in device units.
  std::array<std::int32_t, 4> Bounds{};
  // The picture's size in English metric units (914400 an inch).
  std::int32_t WidthEmu = 0;
  std::int32_t HeightEmu = 0;
  // The records as they are stored (a WMF without its placeable head).
  std::string Records;
};

// The metafile in bytes; nothing when bytes hold no metafile this reader can size.
std::optional<TxlsMetafile> ReadMetafile(std::string_view bytes);

// The metafile BLIP's data after its identifier: the metafile head (uncompressed size, bounds,
// size in EMUs, stored size, compression 0 = DEFLATE, filter 0xFE) and the records as a zlib
// stream of stored blocks.
std::string MetafileBlipData(const TxlsMetafile& metafile);

}  // namespace dv
