/*
 * Links the console's job options to their base's class information.
 */
#include "console/console_options.h"

namespace dv {

TConsoleOptions::TConsoleOptions(TComponent* owner) : TdvOptions(owner) {}

TConsoleOptions::~TConsoleOptions() = default;

const TClassInfo& TConsoleOptions::StaticClassInfo() {
  // Built once, on the first call, so returned references stay valid.
  static const TClassInfo info{"TConsoleOptions", &TdvOptions::StaticClassInfo(), {}};
  return info;
}

}  // namespace dv
