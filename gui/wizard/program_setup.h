// What the desktop program sets up before its wizard window exists and takes down after it is
// gone: the server type (MySQL), the language source with the text hook of the common
// functions, the visual schemes' hook on every new window, and the Excel export's services: the
// picture decoder (gui/export/qt_image_decoder.h) and the text measurer of column widths and
// row heights (QFontMetrics; it stays until the application object is gone). One object for the
// program's life, made after the application object.
#pragma once

#include "baseapp/language_source.h"
#include "gui/export/qt_image_decoder.h"

namespace dv {

class TDesktopProgramSetup {
 public:
  TDesktopProgramSetup();
  ~TDesktopProgramSetup();
  TDesktopProgramSetup(const TDesktopProgramSetup&) = delete;
  TDesktopProgramSetup& operator=(const TDesktopProgramSetup&) = delete;

 private:
  TZanvoLanguageSource languages_;
  TQtImageDecoder image_decoder_;
};

}  // namespace dv
