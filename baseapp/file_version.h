// The version information of the running program: the file version shown after "Version:" in
// the console banner and on the welcome page, and the product name.
//
// The information is kept as a version block: a list of translations (pairs of a 16-bit
// language and a 16-bit code page) and, per translation, named string values reached by the
// path "\StringFileInfo\<key>\<name>", where the key is the first translation as eight
// upper-case hexadecimal digits, language first (040904B0: US English, Unicode). On Linux the
// program file carries no such resource: the block of the running program is made once, on
// first use, from the values the build gives (the project's version and name).
//
// Threads: the program's block is made once under the library's guard for function statics;
// every reader may run in any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace dv {

// One version block.
class TVersionBlock {
 public:
  // Appends a translation; the first one decides the key of every lookup.
  void AddTranslation(std::uint16_t language, std::uint16_t code_page);
  // Sets the string value Name of the string table of a translation key ("040904B0").
  void SetString(const std::string& translation_key, const std::string& name,
                 const std::string& value);

  // True when the block holds neither translations nor strings (a program without one).
  bool Empty() const { return translations_.empty() && strings_.empty(); }
  // The first translation as eight upper-case hexadecimal digits; "" without translations.
  std::string TranslationKey() const;
  // The string at a path of the form "\StringFileInfo\<key>\<name>" (key and name compared
  // without regard to ASCII letter case); false when the block has no value there.
  bool QueryValue(const std::string& path, std::string& value) const;

 private:
  std::vector<std::pair<std::uint16_t, std::uint16_t>> translations_;
  // Path (upper-case) -> value.
  std::map<std::string, std::string> strings_;
};

// The block of the running program: translation 0409/04B0 with "FileVersion", "ProductVersion"
// and "ProductName" from the build.
const TVersionBlock& AppVersionBlock();

// Text <- the string value Name of the block under its first translation, read up to a
// terminating zero. Text is empty when the block is empty, has no translation or no such
// value. The path is cut to 255 characters, as the platform's lookup takes it. Never raises.
void GetVersionValue(const TVersionBlock& block, const std::string& name, std::string& text);
// The same on the running program's block.
void GetVersionValue(const std::string& name, std::string& text);

// "FileVersion" and "ProductName" of the running program.
void GetAppFileVersion(std::string& text);
void GetAppProductName(std::string& text);

}  // namespace dv
