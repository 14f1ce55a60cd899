// The tunnel script's reply payload as the tests build it: length-prefixed strings and values.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dv::test {

// One payload string in the wire's length-prefixed form.
inline std::string Str(std::string_view bytes) {
  std::string out;
  if (bytes.size() < 255) {
    out += static_cast<char>(bytes.size());
  } else {
    out += '\xFF';
    for (int i = 0; i < 4; ++i) out += static_cast<char>((bytes.size() >> (8 * i)) & 0xFF);
  }
  out += bytes;
  return out;
}

// A value string: "" for NULL, else a marker character and the bytes.
inline std::string Value(std::optional<std::string_view> value) {
  return value ? Str("=" + std::string(*value)) : Str("");
}

}  // namespace dv::test
