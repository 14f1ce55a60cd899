#include "baseapp/lang_strings.h"

#include <atomic>

#include "baseapp/language_source.h"
#include "platform/text_conv.h"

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

std::string FormatLangString(const std::string& ident, const std::string& default_value,
                             std::span<const TVarRec> args) {
  std::string text;
  GetLangString(ident, default_value, text);
  if (text != default_value) {
    try {
      return Format(text, args);
    } catch (const EConvertError&) {
      // A translation that does not fit the arguments: the built-in text below.
    }
  }
  return Format(default_value, args);
}

std::u16string FormatLangStringW(std::u16string_view ident, std::u16string_view default_value,
                                 std::span<const TVarRec> args) {
  const std::string default_text = Utf16ToUtf8(default_value);
  std::string text;
  GetLangString(Utf16ToUtf8(ident), default_text, text);
  if (text != default_text) {
    try {
      return FormatW(Utf8ToUtf16(text), args);
    } catch (const EConvertError&) {
      // A translation that does not fit the arguments: the built-in text below.
    }
  }
  return FormatW(default_value, args);
}

}  // namespace dv
