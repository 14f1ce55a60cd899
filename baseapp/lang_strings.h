// The comparison engine's lookup of user-visible texts in the active language: the section
// "Additional" of the program's language source, by identifier. The desktop program sets the
// language source at start and installs GetLangString as the text hook of the common functions
// (InitOrvCommonFunx), so that GetResString gives the active language's texts.
#pragma once

#include <string>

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

}  // namespace dv
