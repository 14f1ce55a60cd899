// A readable dump of a registry-store subtree, for tests that check a stored layout.
#pragma once

#include <cstdint>
#include <string>

#include "platform/reg_store.h"

namespace dv::test {

// Every key below Path with its values: "[key]" lines, then "name=type:data" lines, strings
// with bytes outside printable ASCII as \xHH.
inline std::string DumpRegistry(RegStore& store, const std::string& path) {
  std::string out = "[" + path + "]\n";
  for (const std::string& name : store.ValueNames(HKEY_CURRENT_USER, path)) {
    TRegValue value;
    store.GetValue(HKEY_CURRENT_USER, path, name, value);
    out += name + "=";
    if (value.type == TRegDataType::rdInteger) {
      std::uint32_t v = 0;
      for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(value.data[i]);
      out += "dword:" + std::to_string(v);
    } else {
      out += value.type == TRegDataType::rdString ? "sz:" : "other:";
      for (char c : value.data) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F) {
          out += c;
        } else {
          static const char* hex = "0123456789ABCDEF";
          out += "\\x";
          out += hex[b >> 4];
          out += hex[b & 15];
        }
      }
    }
    out += "\n";
  }
  for (const std::string& key : store.KeyNames(HKEY_CURRENT_USER, path))
    out += DumpRegistry(store, path + "\\" + key);
  return out;
}

}  // namespace dv::test
