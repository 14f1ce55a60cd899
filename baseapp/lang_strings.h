// The comparison engine's lookup of user-visible texts in the active language: the section
// "Additional" of the program's language source, by identifier. The desktop program sets the
// language source at start and installs GetLangString as the text hook of the common functions
// (InitOrvCommonFunx), so that GetResString gives the active language's texts.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "platform/format.h"

namespace dv {

class TZanvoCustomLanguageSource;

// The section of a language file that holds the run-time texts.
inline constexpr const char* kLangAdditionalSection = "Additional";

// The language source the texts come from (not owned); nullptr for none, which gives every
// default. Set it before the hook is used and clear it before the source is freed.
void SetLangSource(TZanvoCustomLanguageSource* source);
TZanvoCustomLanguageSource* GetLangSource();

// Result <- the text of Ident in the section "Additional" of the language source, or Default
// when there is no source or it has no such text. Raises nothing of its own. Safe to call from
// any thread: the source's current section is left alone.
void GetLangString(const std::string& ident, const std::string& default_value, std::string& result);

// GetLangString, then the text filled with args through Format (platform/format.h). A text of
// the language file whose specifiers do not fit the arguments (a wrong, missing or extra one)
// gives the built-in default_value filled instead; EConvertError only when default_value does
// not fit either (a programming error). Safe to call from any thread.
std::string FormatLangString(const std::string& ident, const std::string& default_value,
                             std::span<const TVarRec> args);
inline std::string FormatLangString(const std::string& ident, const std::string& default_value,
                                    std::initializer_list<TVarRec> args) {
  return FormatLangString(ident, default_value,
                          std::span<const TVarRec>(args.begin(), args.size()));
}

// The same for UTF-16 texts: ident and default_value are looked up as UTF-8 and the text is
// filled as UTF-16 (FormatW).
std::u16string FormatLangStringW(std::u16string_view ident, std::u16string_view default_value,
                                 std::span<const TVarRec> args);
inline std::u16string FormatLangStringW(std::u16string_view ident,
                                        std::u16string_view default_value,
                                        std::initializer_list<TVarRec> args) {
  return FormatLangStringW(ident, default_value,
                           std::span<const TVarRec>(args.begin(), args.size()));
}

}  // namespace dv
