// The desktop program's file service for exporters (TZanvoFileService): "open" hands the
// finished file to the desktop's program for its kind (QDesktopServices), "print" sends it to
// the system's print spooler through the CUPS command `lp`, found on PATH when the file is
// printed.
//
// Printing waits for `lp` to take the file (it spools and returns; at most a minute). It raises
// Exception with a message naming the file when there is no print service (no `lp` on PATH),
// when `lp` cannot be started, does not finish in time or refuses the file (its own message is
// quoted, e.g. that there is no default printer). The file is passed by its absolute path, so a
// name that begins with "-" is never read as an option.
//
// GUI thread (the thread that runs the export).
#pragma once

#include <string>

#include "export/zanvo_export.h"

namespace dv {

class TDesktopFileService : public TZanvoFileService {
 public:
  void PerformFileVerb(const std::string& verb, const std::string& file_name) override;

  // Sends file_name to the default printer through `lp`; see the opening comment.
  static void PrintFile(const std::string& file_name);
};

}  // namespace dv
