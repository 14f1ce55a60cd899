// Windows metafiles (WMF, EMF) as pictures of the BLOB viewer. Qt reads neither: a WMF is
// turned into SVG by libwmf, an EMF by libemf2svg, and the SVG is drawn by Qt SVG at the
// metafile's own size (96 pixels an inch, export/xls_metafile.h), at most 4096 pixels a side
// (larger pictures are scaled down, keeping their proportions).
//
// A value is recognised by its bytes (a placeable or plain WMF head, an EMF header record),
// never by a name. The value is outside input: what the converters write is drawn only when it
// refers to nothing outside itself (every href a data: URL), so a metafile can never make the
// viewer load a file or a URL.
//
// GUI thread only (libwmf keeps no state between calls, but Qt SVG draws on the GUI thread).
#pragma once

#include <QByteArray>
#include <QImage>

namespace dv {

// Whether bytes hold a WMF or EMF picture that has a size.
bool IsMetafilePicture(const QByteArray& bytes);

// The metafile in bytes drawn on a white background; a null image when bytes hold no metafile
// or it cannot be drawn.
QImage DrawMetafilePicture(const QByteArray& bytes);

}  // namespace dv
