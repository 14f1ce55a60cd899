/*
 * Serves the running program's version texts from a block in memory, a map from upper-case paths
 * to values. AppVersionBlock fills it once from the build's macros; GetVersionValue builds a path
 * from the block's key and the wanted name and queries it. Storing and querying must build and
 * fold paths alike, or values are not found.
 */
#include "baseapp/file_version.h"

#include <cstdio>

#include "platform/text_conv.h"

// The build passes the project's version and name (baseapp/CMakeLists.txt).
#ifndef DV_APP_FILE_VERSION
#define DV_APP_FILE_VERSION ""
#endif
#ifndef DV_APP_PRODUCT_NAME
#define DV_APP_PRODUCT_NAME ""
#endif

namespace dv {

namespace {

constexpr char kStringFileInfo[] = "\\StringFileInfo\\";
// The longest path the lookup takes (the platform's buffer of 256 with its terminator).
constexpr std::size_t kMaxPathLength = 255;

std::string PathOf(const std::string& key, const std::string& name) {
  return kStringFileInfo + key + "\\" + name;
}

}  // namespace

void TVersionBlock::AddTranslation(std::uint16_t language, std::uint16_t code_page) {
  translations_.emplace_back(language, code_page);
}

void TVersionBlock::SetString(const std::string& translation_key, const std::string& name,
                              const std::string& value) {
  // Setting the same path again, in any letter case, replaces the value.
  strings_[AsciiUpper(PathOf(translation_key, name))] = value;
}

std::string TVersionBlock::TranslationKey() const {
  if (translations_.empty()) return {};
  // Eight digits and the terminator: a 16-bit number never needs more than four hexadecimal
  // digits, so nothing is cut off.
  char key[9];
  std::snprintf(key, sizeof key, "%04X%04X", static_cast<unsigned>(translations_.front().first),
                static_cast<unsigned>(translations_.front().second));
  return key;
}

bool TVersionBlock::QueryValue(const std::string& path, std::string& value) const {
  const auto found = strings_.find(AsciiUpper(path));
  if (found == strings_.end()) return false;
  value = found->second;
  return true;
}

const TVersionBlock& AppVersionBlock() {
  static const TVersionBlock block = [] {
    TVersionBlock b;
    b.AddTranslation(0x0409, 0x04B0);
    // Taken after AddTranslation: before it the key is empty, and the values would be stored under
    // paths no lookup builds.
    const std::string key = b.TranslationKey();
    b.SetString(key, "FileVersion", DV_APP_FILE_VERSION);
    b.SetString(key, "ProductVersion", DV_APP_FILE_VERSION);
    b.SetString(key, "ProductName", DV_APP_PRODUCT_NAME);
    return b;
  }();
  return block;
}

void GetVersionValue(const TVersionBlock& block, const std::string& name, std::string& text) {
  // Cleared first, so that each early return leaves an empty text.
  text.clear();
  const std::string key = block.TranslationKey();
  if (key.empty()) return;  // no block, or no translation to look under
  std::string path = PathOf(key, name);
  // The prefix takes 16 characters, the key 8 and the backslash 1, which leaves 230 for the name.
  // A longer name is looked up in its shortened form.
  if (path.size() > kMaxPathLength) path.resize(kMaxPathLength);
  // A name with a zero in it ends there, as the platform reads the path.
  path.resize(path.find('\0') == std::string::npos ? path.size() : path.find('\0'));
  std::string value;
  if (!block.QueryValue(path, value)) return;
  // A value holding "1.2", a zero and more text gives "1.2".
  const std::size_t zero = value.find('\0');
  text = zero == std::string::npos ? value : value.substr(0, zero);
}

void GetVersionValue(const std::string& name, std::string& text) {
  GetVersionValue(AppVersionBlock(), name, text);
}

void GetAppFileVersion(std::string& text) {
  GetVersionValue("FileVersion", text);
}

void GetAppProductName(std::string& text) {
  GetVersionValue("ProductName", text);
}

}  // namespace dv
