// Windows metafiles (WMF, EMF) as pictures of the BLOB viewer. Qt reads neither: a WMF is
// played record by record onto a QPainter (wmf_player.h), with its own colours, clipping and
// text; an EMF is turned into SVG by libemf2svg and the SVG drawn by Qt SVG. Both at the
// metafile's own size (96 pixels an inch, export/xls_metafile.h), at most 4096 pixels a side
// (larger pictures are scaled down, keeping their proportions).
//
// A value is recognised by its bytes (a placeable or plain WMF head, an EMF header record),
// never by a name. The value is outside input: the WMF player refers to nothing outside the
// file, and the SVG of an EMF is drawn only when it refers to nothing outside itself (every href
// a data: URL), so a metafile can never make the viewer load a file or a URL.
//
// GUI thread only (fonts and Qt SVG are drawn on the GUI thread).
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
