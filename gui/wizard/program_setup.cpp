/*
 * Installs program-wide hooks on construction and clears them on destruction, except the server
 * type and the text measurer, which stay set.
 */
#include "gui/wizard/program_setup.h"

#include "baseapp/common_functions.h"
#include "baseapp/lang_strings.h"
#include "compare/options/compare_factory.h"
#include "export/zanvo_export.h"
#include "gui/export/qt_text_measurer.h"
#include "gui/schemes/scheme_applier.h"

namespace dv {

TDesktopProgramSetup::TDesktopProgramSetup() {
  InstallZanvoImageDecoder(&image_decoder_);
  SetServerType(kServerTypeMySQL);
  SetLangSource(&languages_);
  InitOrvCommonFunx(&GetLangString);
  TSchemeApplier::Install();
  InstallQtTextMeasurer();
}

TDesktopProgramSetup::~TDesktopProgramSetup() {
  TSchemeApplier::Uninstall();
  // Clears the pointers to image_decoder_ and languages_ while both members still exist.
  InstallZanvoImageDecoder(nullptr);
  InitOrvCommonFunx(nullptr);
  SetLangSource(nullptr);
}

}  // namespace dv
