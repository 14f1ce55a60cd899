// Helpers shared by the front ends: user-visible texts by identifier through a hook the desktop
// program installs, assignment of published properties from name=value texts, the reader of a
// registry key's values, the choice of an installed default font and the keyed scrambler of
// stored passwords.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/format.h"

namespace dv {

class TPersistent;
class TStringList;

// ---------------------------------------------------------------------------------------------
// Texts by identifier

// Ident: the text's identifier ("sVersion"); Default: the built-in English text.
using TResStringHook = void (*)(const std::string& ident, const std::string& default_value,
                                std::string& result);

// Stores the text hook (the desktop program passes GetLangString of lang_strings.h); nullptr
// removes it.
void InitOrvCommonFunx(TResStringHook hook);

// Result <- the hook's text. Without a hook raises EAssertionFailed
// "You need the InitOrvCommonFunx to be initialized!" (a programming error).
void GetResString(const std::string& ident, const std::string& default_value, std::string& result);

// GetResString, then the text filled with Args (Format of platform/format.h). A translated text
// that does not fit the arguments falls back to the built-in one; EConvertError only when that
// does not fit either.
void GetResStringFmt(const std::string& ident, const std::string& default_value,
                     std::span<const TVarRec> args, std::string& result);
inline void GetResStringFmt(const std::string& ident, const std::string& default_value,
                            std::initializer_list<TVarRec> args, std::string& result) {
  GetResStringFmt(ident, default_value, std::span<const TVarRec>(args.begin(), args.size()),
                  result);
}

// ---------------------------------------------------------------------------------------------
// Properties from texts

// For every text holding "=": the part before the first "=" names a published property of
// Instance (any letter case), the rest is its value, converted to the property's type: numbers
// from their text, enumerations by member name, sets as "[a,b]" or "a,b", a character property
// from a one-character text (else its code). Texts without "=" and unknown names are skipped;
// nothing happens for a null Instance. A value that does not convert raises EConvertError
// (properties before it are assigned already).
void SetPropertiesFromStrings(TPersistent* instance, std::span<const std::string> strings);

// ---------------------------------------------------------------------------------------------
// Registry values

// When both are given: clears Strings, then appends the text of every value of Key (below
// HKEY_CURRENT_USER of the default registry store), the value names sorted as text without
// regard to letter case (Item_10 before Item_2). A missing key leaves Strings empty and is not
// created. A value that is not text raises ERegistryException.
void LoadRegistryValues(TStringList* strings, const std::string& key);

// ---------------------------------------------------------------------------------------------
// Default font

// The font families installed on the screen, as the desktop program knows them.
using TFontFamiliesHook = std::function<std::vector<std::string>()>;
void SetFontFamiliesHook(TFontFamiliesHook hook);

// The first of "Arial", "Courier New", "Times New Roman", "Arial Unicode MS",
// "Microsoft Sans Serif", "Lucida Console" that is installed (any letter case), else
// "MS Sans Serif". Without a font families hook nothing can be checked: "MS Sans Serif".
std::string GetDefaultFontName();

// ---------------------------------------------------------------------------------------------
// Keyed password scrambler

// The constants of one kind of stored password: start key, multiplier, addend. They are fixed
// for the product so that files written with them are read with the same ones; the scrambling
// only keeps passwords out of plain sight in those files, it protects nothing.
struct TScrambleKey {
  std::uint32_t key;
  std::int32_t mult;
  std::int32_t add;
};

// Every set of scrambler constants of the product.
// The SSH passwords of the tunnel settings in templates.
inline constexpr TScrambleKey kTunnelPasswordScramble{0x6B2D, 40503, 28411};

// The scrambled bytes of S as upper-case hexadecimal text, two digits per byte; "" for "".
std::string EncryptString(std::string_view s, std::uint32_t key, std::int32_t mult,
                          std::int32_t add);
// The inverse of EncryptString. An odd last digit is ignored; a character that is not a
// hexadecimal digit raises EConvertError (which does not quote the text).
std::string DecryptString(std::string_view s, std::uint32_t key, std::int32_t mult,
                          std::int32_t add);
// DecryptString that accepts only an even-length run of hexadecimal digits; false otherwise.
bool TryDecryptString(std::string_view s, std::uint32_t key, std::int32_t mult, std::int32_t add,
                      std::string& result);

inline std::string EncryptString(std::string_view s, const TScrambleKey& k) {
  return EncryptString(s, k.key, k.mult, k.add);
}
inline std::string DecryptString(std::string_view s, const TScrambleKey& k) {
  return DecryptString(s, k.key, k.mult, k.add);
}
inline bool TryDecryptString(std::string_view s, const TScrambleKey& k, std::string& result) {
  return TryDecryptString(s, k.key, k.mult, k.add, result);
}

// Told after the refusal of a template's password or secret that is not scrambled text: how a
// template written by hand gives it instead (one without a Version is read in plain text).
inline constexpr const char* kPlainTextTemplateHint =
    " (a template written by hand may give it in plain text when it has no Version key in "
    "[#General#])";

}  // namespace dv
