/*
 * Five independent groups of free functions. Text lookup and the default font choice each depend
 * on a process-wide hook that must be installed first; without it the text lookup throws, while
 * the font choice gives a fixed name. Property assignment splits a text at its first equals sign,
 * finds the property and converts the value by its kind before calling a setter. The registry
 * reader sorts the value names and then reads their texts. The scrambler runs one key sequence in
 * both directions, driven by the scrambled bytes.
 */
#include "baseapp/common_functions.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/exceptions.h"
#include "platform/persistent.h"
#include "platform/reg_store.h"
#include "platform/string_list.h"
#include "platform/text_conv.h"

namespace dv {

// ---------------------------------------------------------------------------------------------
// Texts by identifier

namespace {

// Readers take no lock: the release store in InitOrvCommonFunx pairs with the acquire load in
// GetResString.
std::atomic<TResStringHook> g_res_string_hook{nullptr};

}  // namespace

void InitOrvCommonFunx(TResStringHook hook) {
  g_res_string_hook.store(hook, std::memory_order_release);
}

void GetResString(const std::string& ident, const std::string& default_value, std::string& result) {
  const TResStringHook hook = g_res_string_hook.load(std::memory_order_acquire);
  if (!hook) throw EAssertionFailed("You need the InitOrvCommonFunx to be initialized!");
  hook(ident, default_value, result);
}

void GetResStringFmt(const std::string& ident, const std::string& default_value,
                     std::span<const TVarRec> args, std::string& result) {
  // Looked up into a local, so a Format that throws leaves result as it was.
  std::string text;
  GetResString(ident, default_value, text);
  try {
    result = Format(text, args);
  } catch (const EConvertError&) {
    // A translation whose specifiers do not fit the arguments: the built-in text.
    if (text == default_value) throw;
    result = Format(default_value, args);
  }
}

// ---------------------------------------------------------------------------------------------
// Properties from texts

namespace {

[[noreturn]] void RaiseNotInteger(const std::string& text) {
  throw EConvertError("'" + text + "' is not a valid integer value");
}

// Both bounds are inclusive. A number out of range raises the same message as a text that is no
// number, so "300" for a one-byte character fails like "abc".
std::int64_t IntegerFromText(const std::string& text, std::int64_t low, std::int64_t high) {
  std::int64_t v = 0;
  if (!TryStrToInt64(text, v) || v < low || v > high) RaiseNotInteger(text);
  return v;
}

[[noreturn]] void RaiseInvalidElement(std::string_view name) {
  throw EConvertError("Invalid property element: " + std::string(name));
}

std::int64_t EnumFromName(const TPropInfo& prop, const std::string& text) {
  const std::string name = Trim(text);
  // A property without enum_info gives -1 too, and so fails like an unknown name.
  const int v = prop.enum_info ? prop.enum_info->ValueOf(name) : -1;
  if (v == -1) RaiseInvalidElement(name);
  return v;
}

// "[a, b]" or "a,b": the members by name; "" and "[]" are the empty set.
std::int64_t SetFromNames(const TPropInfo& prop, const std::string& text) {
  std::string_view rest = text;
  while (!rest.empty() && static_cast<unsigned char>(rest.front()) <= ' ') rest.remove_prefix(1);
  while (!rest.empty() && static_cast<unsigned char>(rest.back()) <= ' ') rest.remove_suffix(1);
  // Each bracket is optional on its own: "[a,b" reads like "[a,b]".
  if (!rest.empty() && rest.front() == '[') rest.remove_prefix(1);
  if (!rest.empty() && rest.back() == ']') rest.remove_suffix(1);
  std::uint64_t mask = 0;
  // Stops once only blanks remain, so a trailing comma as in "a," is accepted. For "a, b" the
  // first pass takes "a" and leaves " b"; the second finds no comma, takes "b" and empties rest.
  while (!Trim(rest).empty()) {
    const std::size_t comma = rest.find(',');
    const std::string name = Trim(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    const int ord = prop.enum_info ? prop.enum_info->ValueOf(name) : -1;
    // The mask has 64 bits, and shifting by 64 or more is undefined in C++, so the range is
    // checked before the shift.
    if (ord < 0 || ord >= 64) RaiseInvalidElement(name);
    // Members with ordinals 0 and 3 give 1 + 8 = 9; naming a member twice changes nothing.
    mask |= std::uint64_t{1} << ord;
  }
  return static_cast<std::int64_t>(mask);
}

// A character property: the one character of the text, else the character's code.
std::int64_t CharFromText(const std::string& text, bool wide) {
  // The character wins over the number: "7" gives 55, the code of the digit, while "65" falls
  // through and gives 65.
  if (!wide && text.size() == 1) return static_cast<unsigned char>(text[0]);
  if (wide && !text.empty()) {
    std::size_t pos = 0;
    char32_t cp = 0;
    // The single code point must use up the whole text and fit one UTF-16 unit; anything else,
    // such as "65", is read as a number.
    if (DecodeUtf8At(text, pos, cp) && pos == text.size() && cp <= 0xFFFF) return cp;
  }
  return IntegerFromText(text, 0, wide ? 0xFFFF : 0xFF);
}

// The class library's property-value assignment of a text.
void SetPropFromText(TPersistent& instance, const TPropInfo& prop, const std::string& value) {
  using enum TTypeKind;
  // The ordinal kinds test the setter before converting, so a value for a property without one is
  // skipped unread.
  switch (prop.kind) {
    case tkInteger:
      if (prop.set_ordinal)
        prop.set_ordinal(instance, IntegerFromText(value, std::numeric_limits<std::int32_t>::min(),
                                                   std::numeric_limits<std::int32_t>::max()));
      return;
    case tkInt64:
      if (prop.set_ordinal)
        prop.set_ordinal(instance, IntegerFromText(value, std::numeric_limits<std::int64_t>::min(),
                                                   std::numeric_limits<std::int64_t>::max()));
      return;
    case tkChar:
    case tkWChar:
      if (prop.set_ordinal) prop.set_ordinal(instance, CharFromText(value, prop.kind == tkWChar));
      return;
    case tkEnumeration:
      if (prop.set_ordinal) prop.set_ordinal(instance, EnumFromName(prop, value));
      return;
    case tkSet:
      if (prop.set_ordinal) prop.set_ordinal(instance, SetFromNames(prop, value));
      return;
    case tkFloat: {
      double v = 0;
      // Converted before the setter is tested, so a bad number raises even when set_float is
      // empty.
      if (!TryStrToFloat(value, v))
        throw EConvertError("'" + value + "' is not a valid floating point value");
      if (prop.set_float) prop.set_float(instance, v);
      return;
    }
    case tkString:
    case tkLString:
    case tkVariant:
      if (prop.set_string) prop.set_string(instance, value);
      return;
    case tkWString:
      if (prop.set_wide) prop.set_wide(instance, Utf8ToUtf16(value));
      return;
    default:
      throw EConvertError("Invalid property type: " + prop.type_name);
  }
}

}  // namespace

void SetPropertiesFromStrings(TPersistent* instance, std::span<const std::string> strings) {
  if (!instance) return;
  // Texts are applied in order, so the last one for a property wins.
  for (const std::string& s : strings) {
    // Only the first "=" splits: "Name=a=b" assigns "a=b". Neither side is trimmed here.
    const std::size_t eq = s.find('=');
    if (eq == std::string::npos) continue;
    const TPropInfo* prop = GetPropInfo(*instance, std::string_view(s).substr(0, eq));
    if (!prop) continue;
    SetPropFromText(*instance, *prop, s.substr(eq + 1));
  }
}

// ---------------------------------------------------------------------------------------------
// Registry values

void LoadRegistryValues(TStringList* strings, const std::string& key) {
  // Returns before Clear, so an empty key leaves the list's old contents in place.
  if (!strings || key.empty()) return;
  strings->Clear();
  TRegistry reg(HKEY_CURRENT_USER);
  if (!reg.OpenKeyReadOnly(key)) return;  // never created here
  // ReadString can raise on a value that is not text; the destructor closes the key on that way
  // out too. Being declared after reg, it runs while reg still exists.
  struct CloseOnExit {
    TRegistry& reg;
    ~CloseOnExit() { reg.CloseKey(); }
  } close{reg};
  TStringList names;
  reg.GetValueNames(names);
  // Has to precede Sort, which would otherwise order the names with regard to letter case.
  names.SetCaseSensitive(false);
  names.Sort();
  for (int i = 0; i < names.Count(); ++i) strings->Add(reg.ReadString(names[i]));
}

// ---------------------------------------------------------------------------------------------
// Default font

namespace {

// Guards g_font_hook, since a std::function cannot be copied while another thread replaces it.
std::mutex g_font_hook_mutex;
TFontFamiliesHook g_font_hook;

// In order of preference; GetDefaultFontName takes the first match.
constexpr std::array<const char*, 6> kFontCandidates = {
    "Arial",         "Courier New", "Times New Roman", "Arial Unicode MS", "Microsoft Sans Serif",
    "Lucida Console"};
constexpr const char* kLastFallbackFont = "MS Sans Serif";

}  // namespace

void SetFontFamiliesHook(TFontFamiliesHook hook) {
  std::lock_guard lock(g_font_hook_mutex);
  g_font_hook = std::move(hook);
}

std::string GetDefaultFontName() {
  TFontFamiliesHook hook;
  {
    std::lock_guard lock(g_font_hook_mutex);
    // Copied under the lock and called after its release, so a slow hook blocks nobody and one
    // that calls SetFontFamiliesHook does not deadlock.
    hook = g_font_hook;
  }
  if (!hook) return kLastFallbackFont;
  const std::vector<std::string> installed = hook();
  // The candidates form the outer loop, so their order decides and not that of the installed list.
  // With "Lucida Console" and "arial" installed the result is "Arial", in the candidate's
  // spelling.
  for (const char* candidate : kFontCandidates) {
    const bool found = std::any_of(installed.begin(), installed.end(),
                                   [&](const std::string& f) { return SameText(f, candidate); });
    if (found) return candidate;
  }
  return kLastFallbackFont;
}

// ---------------------------------------------------------------------------------------------
// Keyed password scrambler

namespace {

// The key byte that scrambles the next byte: bits 8 to 15 of k.
inline unsigned char KeyByte(std::uint32_t k) {
  return static_cast<unsigned char>((k >> 8) & 0xFF);
}

// The key after scrambled byte c; wraps around in 32 bits.
inline std::uint32_t NextKey(std::uint32_t k, unsigned char c, std::int32_t mult,
                             std::int32_t add) {
  // Computed unsigned because signed overflow is undefined; a negative mult or add is converted
  // modulo 2^32 and still works. Any change here makes texts scrambled earlier unreadable.
  return (k + c) * static_cast<std::uint32_t>(mult) + static_cast<std::uint32_t>(add);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The bytes of the hexadecimal pairs of s (an odd last digit is ignored); nullopt when a
// character of a pair is no hexadecimal digit.
std::optional<std::string> HexToBytes(std::string_view s) {
  std::string bytes;
  bytes.reserve(s.size() / 2);
  // Written as i + 1 because size() - 1 would wrap around for an empty text, which gives empty
  // bytes and not nullopt.
  for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
    const int hi = HexDigit(s[i]), lo = HexDigit(s[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes.push_back(static_cast<char>(hi * 16 + lo));
  }
  return bytes;
}

std::string Unscramble(std::string_view bytes, std::uint32_t key, std::int32_t mult,
                       std::int32_t add) {
  std::string out;
  out.reserve(bytes.size());
  std::uint32_t k = key;
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    out.push_back(static_cast<char>(c ^ KeyByte(k)));
    // The key advances by the scrambled byte c, the same one EncryptString feeds in. Using the
    // plain byte would put every byte after the first at risk of a wrong key.
    k = NextKey(k, c, mult, add);
  }
  return out;
}

}  // namespace

std::string EncryptString(std::string_view s, std::uint32_t key, std::int32_t mult,
                          std::int32_t add) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size() * 2);
  std::uint32_t k = key;
  for (const char ch : s) {
    // With key 0x1234, mult 3 and add 5, "AA" starts with key byte 0x12, and 0x41 xor 0x12 is
    // 0x53. The next key is (0x1234 + 0x53) * 3 + 5 = 0x379A, so the second byte is 0x41 xor 0x37
    // = 0x76 and the result "5376".
    const auto c = static_cast<unsigned char>(static_cast<unsigned char>(ch) ^ KeyByte(k));
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 0x0F]);
    k = NextKey(k, c, mult, add);
  }
  return out;
}

std::string DecryptString(std::string_view s, std::uint32_t key, std::int32_t mult,
                          std::int32_t add) {
  const std::optional<std::string> bytes = HexToBytes(s);
  if (!bytes) throw EConvertError("Scrambled text is not hexadecimal");
  return Unscramble(*bytes, key, mult, add);
}

bool TryDecryptString(std::string_view s, std::uint32_t key, std::int32_t mult, std::int32_t add,
                      std::string& result) {
  // Tested here because HexToBytes drops an odd last digit without notice.
  if (s.size() % 2 != 0) return false;
  const std::optional<std::string> bytes = HexToBytes(s);
  if (!bytes) return false;
  // Written only on success. True tells that the text had the right form; constants other than
  // those it was scrambled with give different bytes, not false.
  result = Unscramble(*bytes, key, mult, add);
  return true;
}

}  // namespace dv
