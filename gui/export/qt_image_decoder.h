// The desktop program's picture decoder for the Excel export (TxlsImageDecoder, installed at
// start-up by TDesktopProgramSetup): it reads every format Qt's image readers know, found from
// the bytes themselves (a file's extension may lie). A PNG or JPEG file is stored as it is; any
// other picture (BMP, GIF, ICO, ...) is converted to PNG, the first frame of an animation or the
// first image of an icon file. A background becomes 24-bit pixels, transparent parts drawn on
// white. Bytes Qt cannot read give nothing (the exporter then names the picture in its error).
//
// Keeps no state: may be called from any thread.
#pragma once

#include <optional>
#include <string_view>

#include "export/xls_drawings.h"

namespace dv {

class TQtImageDecoder : public TxlsImageDecoder {
 public:
  std::optional<TxlsDecodedPicture> DecodePicture(std::string_view bytes, int kind) override;
  std::optional<TxlsDecodedBitmap> DecodeBitmap(std::string_view bytes, int kind) override;
};

}  // namespace dv
