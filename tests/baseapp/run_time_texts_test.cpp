// The texts a language file can translate by key, against the keys the programs look up: the
// catalogue docs/run-time-texts.lng (every key with its built-in English text, read here the
// way the programs read a language file) and the key literals of the code ("sName"; a literal
// followed by "+" begins a family of keys the code composes from it and a part of its own). A
// key the code looks up that the catalogue lacks cannot be translated; a key of the catalogue
// that no code looks up translates nothing.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "baseapp/lang_strings.h"
#include "baseapp/language_source.h"
#include "platform/string_list.h"
#include "tests/support/temp_dir.h"

namespace dv {
namespace {

namespace fs = std::filesystem;

std::string SourceDir() {
  const char* dir = std::getenv("DV_SOURCE_DIR");
  return dir ? dir : "";
}

// A string literal of the code and whether "+" follows it (it begins a composed text).
struct Literal {
  std::string body;
  bool composed = false;
  std::size_t begin = 0, end = 0;  // where it stands in the text: its quotes included
};

// The string literals of the code, as written (escapes not read), outside comments and
// character literals.
std::vector<Literal> StringLiterals(const std::string& text) {
  std::vector<Literal> literals;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text.compare(i, 2, "//") == 0) {
      i = text.find('\n', i);
      if (i == std::string::npos) break;
    } else if (text.compare(i, 2, "/*") == 0) {
      const std::size_t end = text.find("*/", i + 2);
      i = end == std::string::npos ? text.size() : end + 2;
    } else if (text.compare(i, 2, "R\"") == 0) {
      const std::size_t open = text.find('(', i);
      if (open == std::string::npos) break;
      const std::string close = ")" + text.substr(i + 2, open - i - 2) + "\"";
      const std::size_t end = text.find(close, open);
      i = end == std::string::npos ? text.size() : end + close.size();
    } else if (text[i] == '"' || text[i] == '\'') {
      const char quote = text[i];
      std::size_t j = i + 1;
      while (j < text.size() && text[j] != quote && text[j] != '\n') j += text[j] == '\\' ? 2 : 1;
      if (quote == '"') {
        const std::size_t next = text.find_first_not_of(" \t\r\n", j + 1);
        literals.push_back({text.substr(i + 1, j - i - 1),
                            next != std::string::npos && text[next] == '+', i, j + 1});
      }
      i = j + 1;
    } else {
      ++i;
    }
  }
  return literals;
}

bool IsKeyLiteral(const std::string& body) {
  if (body.size() < 2 || body[0] != 's' || body[1] < 'A' || body[1] > 'Z') return false;
  for (char c : body)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

struct CodeKeys {
  std::map<std::string, std::string> keys;      // key -> a file that looks it up
  std::map<std::string, std::string> prefixes;  // the beginnings of composed keys
};

CodeKeys KeysOfTheCode(const std::string& root) {
  CodeKeys found;
  for (const char* folder : {"baseapp", "dataaccess", "metadata", "compare", "console", "gui",
                             "export"}) {
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(root) / folder)) {
      const std::string ext = entry.path().extension().string();
      if (ext != ".cpp" && ext != ".h") continue;
      for (const Literal& literal : StringLiterals(test::ReadFileBytes(entry.path().string())))
        if (IsKeyLiteral(literal.body))
          (literal.composed ? found.prefixes : found.keys)[literal.body] = entry.path().string();
    }
  }
  return found;
}

// A literal's text with its escapes read (those the programs' texts use).
std::string Unescaped(const std::string& body) {
  std::string text;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] != '\\' || i + 1 == body.size()) {
      text += body[i];
      continue;
    }
    const char c = body[++i];
    text += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
  }
  return text;
}

// Whether the text between two positions holds blanks only (and, with comma, one comma).
bool OnlyBlanksBetween(const std::string& text, std::size_t from, std::size_t to, bool comma) {
  int commas = 0;
  for (std::size_t i = from; i < to; ++i) {
    if (text[i] == ',') {
      ++commas;
    } else if (!std::isspace(static_cast<unsigned char>(text[i]))) {
      return false;
    }
  }
  return commas == (comma ? 1 : 0);
}

// The built-in texts of the code: a key literal followed by a comma and a text (adjacent
// literals joined), as the lookups take them ("sKey", "its English text"), each with the files
// that give it.
std::map<std::string, std::map<std::string, std::string>> BuiltInTextsOfTheCode(
    const std::string& root) {
  std::map<std::string, std::map<std::string, std::string>> found;
  for (const char* folder : {"baseapp", "dataaccess", "metadata", "compare", "console", "gui",
                             "export"}) {
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(root) / folder)) {
      const std::string ext = entry.path().extension().string();
      if (ext != ".cpp" && ext != ".h") continue;
      const std::string text = test::ReadFileBytes(entry.path().string());
      const std::vector<Literal> literals = StringLiterals(text);
      for (std::size_t i = 0; i + 1 < literals.size(); ++i) {
        if (!IsKeyLiteral(literals[i].body) || literals[i].composed ||
            !OnlyBlanksBetween(text, literals[i].end, literals[i + 1].begin, true))
          continue;
        std::string builtin = literals[i + 1].body;
        for (std::size_t j = i + 2; j < literals.size() &&
                                    OnlyBlanksBetween(text, literals[j - 1].end,
                                                      literals[j].begin, false);
             ++j)
          builtin += literals[j].body;
        if (builtin.empty()) continue;  // a lookup without a text of its own
        found[literals[i].body][Unescaped(builtin)] = entry.path().string();
      }
    }
  }
  return found;
}

// The file as the one language of the source, active.
void OpenAsLanguage(TZanvoLanguageSource& source, const std::string& file) {
  TStringList languages;
  languages.Add("English=" + file);
  source.SetLanguages(languages);
  source.SetActiveLanguage(0);
}

// Every key of the catalogue's sections with its text, read through a language source.
std::map<std::string, std::string> KeysOfTheCatalogue(const std::string& file) {
  TZanvoLanguageSource source;
  OpenAsLanguage(source, file);
  std::map<std::string, std::string> keys;
  for (const char* section : {"Additional", "Connection"}) {
    source.SetSection(section);
    TStringList lines;
    source.ReadSection(&lines);
    for (int i = 0; i < lines.Count(); ++i) keys[lines.Names(i)] = lines.ValueFromIndex(i);
  }
  return keys;
}

// The keys a section of the catalogue lists more than once ("[Section] key"), read from its
// lines: the language source keeps one text of a key, so a language file could translate only
// one of the two, and the other text would show the wrong sentence.
std::vector<std::string> KeysListedTwice(const std::string& file) {
  std::set<std::string> seen;
  std::vector<std::string> twice;
  std::string section;
  std::istringstream lines(test::ReadFileBytes(file));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      section = line;
      continue;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = section + " " + line.substr(0, equals);
    if (!seen.insert(key).second) twice.push_back(key);
  }
  return twice;
}

TEST(RunTimeTexts, EveryKeyTheCodeLooksUpIsInTheCatalogueAndNoOther) {
  const std::string root = SourceDir();
  ASSERT_FALSE(root.empty()) << "DV_SOURCE_DIR is not set";
  const std::string file = root + "/docs/run-time-texts.lng";
  ASSERT_TRUE(fs::exists(file)) << file;
  const CodeKeys code = KeysOfTheCode(root);
  const std::map<std::string, std::string> catalogue = KeysOfTheCatalogue(file);
  ASSERT_GT(catalogue.size(), 100u) << "the catalogue did not read as a language file";
  for (const std::string& key : KeysListedTwice(file)) ADD_FAILURE() << key << " is listed twice";

  for (const auto& [key, where] : code.keys)
    EXPECT_EQ(catalogue.count(key), 1u) << key << " (looked up in " << where << ")";
  for (const auto& [prefix, where] : code.prefixes) {
    bool any = false;
    for (const auto& [key, text] : catalogue) any = any || key.rfind(prefix, 0) == 0;
    EXPECT_TRUE(any) << "no key of the family " << prefix << " (composed in " << where << ")";
  }
  for (const auto& [key, text] : catalogue) {
    bool used = code.keys.count(key) > 0;
    for (const auto& [prefix, where] : code.prefixes)
      used = used || (key.size() > prefix.size() && key.rfind(prefix, 0) == 0);
    EXPECT_TRUE(used) << key << " is in the catalogue, but no code looks it up";
    EXPECT_FALSE(text.empty()) << key;
  }
}

// A language file made from the catalogue unchanged changes no text the programs show: each
// key's text in it, read as the programs read a language file, is the code's built-in text of
// that key, and a key has one built-in text wherever it is looked up.
TEST(RunTimeTexts, TheCataloguesTextsAreTheBuiltInTexts) {
  const std::string root = SourceDir();
  ASSERT_FALSE(root.empty()) << "DV_SOURCE_DIR is not set";
  TZanvoLanguageSource source;
  OpenAsLanguage(source, root + "/docs/run-time-texts.lng");
  const auto builtins = BuiltInTextsOfTheCode(root);
  ASSERT_GT(builtins.size(), 100u) << "the code's texts were not found";
  for (const auto& [key, texts] : builtins) {
    if (texts.size() > 1) {
      std::string listed;
      for (const auto& [text, where] : texts) listed += "\n  \"" + text + "\" in " + where;
      ADD_FAILURE() << key << " has several built-in texts:" << listed;
      continue;
    }
    const auto& [builtin, where] = *texts.begin();
    for (const char* section : {"Additional", "Connection"}) {
      source.SetSection(section);
      const std::string missing = "\x01";
      std::string text;
      source.ReadValue(key, missing, text);
      if (text != missing) EXPECT_EQ(text, builtin) << key << " (in " << where << ")";
    }
  }
}

// The catalogue is a language file the programs read as it is: a text of it comes back
// through the lookup of the run-time texts, its line breaks decoded.
TEST(RunTimeTexts, TheCatalogueServesTheProgramsLookups) {
  const std::string root = SourceDir();
  ASSERT_FALSE(root.empty()) << "DV_SOURCE_DIR is not set";
  TZanvoLanguageSource source;
  OpenAsLanguage(source, root + "/docs/run-time-texts.lng");
  SetLangSource(&source);
  std::string text;
  GetLangString("sErrorTemplateFormat", "", text);
  EXPECT_EQ(text, "It's not a template for %s");
  EXPECT_EQ(FormatLangString("sLogStatement", "", {"SELECT 1"}), "\r\nStatement: \r\nSELECT 1");
  SetLangSource(nullptr);
  EXPECT_EQ(source.ActiveSettings().GetLanguageName(), "English");
}

}  // namespace
}  // namespace dv
