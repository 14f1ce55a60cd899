// Texts set in code: the active language's text of a name (GetLangString, section
// "Additional"), or the built-in English default when the language has none.
#pragma once

#include <QString>
#include <string>

#include "baseapp/lang_strings.h"
#include "gui/qt_text.h"

namespace dv {

inline std::string LangStd(const std::string& ident, const std::string& default_value) {
  std::string text;
  GetLangString(ident, default_value, text);
  return text;
}

inline QString LangText(const std::string& ident, const std::string& default_value) {
  return ToQ(LangStd(ident, default_value));
}

}  // namespace dv
