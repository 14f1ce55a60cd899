#include "baseapp/lang_strings.h"

#include <atomic>

#include "baseapp/language_source.h"

namespace dv {
namespace {

std::atomic<TZanvoCustomLanguageSource*> g_lang_source{nullptr};

}  // namespace

void SetLangSource(TZanvoCustomLanguageSource* source) {
  g_lang_source.store(source, std::memory_order_release);
}

TZanvoCustomLanguageSource* GetLangSource() {
  return g_lang_source.load(std::memory_order_acquire);
}

void GetLangString(const std::string& ident, const std::string& default_value,
                   std::string& result) {
  TZanvoCustomLanguageSource* source = GetLangSource();
  // ReadText reads the section by name instead of switching the source's current section,
  // which the main thread's localizers use at the same time.
  result = source ? source->ReadText(kLangAdditionalSection, ident, default_value) : default_value;
}

}  // namespace dv
