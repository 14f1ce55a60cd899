// The comparison engine's text lookup in the section "Additional" of the language source, and
// the same texts through the common functions' hook.
#include "baseapp/lang_strings.h"

#include <gtest/gtest.h>

#include "baseapp/common_functions.h"
#include "baseapp/language_source.h"
#include "tests/support/temp_dir.h"

namespace dv {
namespace {

using test::TempDir;
using test::WriteFileBytes;

// The source lists one German file but starts with no active language, and nothing is installed
// globally until a test calls SetLangSource or InitOrvCommonFunx.
class LangStringsTest : public ::testing::Test {
 protected:
  LangStringsTest() {
    // sVersion stands in two sections with different values, so a lookup that followed the wrong
    // section would show up as "Falsch".
    WriteFileBytes(dir_.File("de.lng"),
                   "[General Settings]\n"
                   "LanguageName=\"Deutsch\"\n"
                   "[Additional]\n"
                   "sVersion=\"Fassung %s\"\n"
                   "sEmpty=\"\"\n"
                   "[Form1]\n"
                   "sVersion=\"Falsch\"\n");
    source_.Languages().Add("Deutsch=" + dir_.File("de.lng"));
  }
  // The destructor body runs before the members are destroyed, so the global hook and source
  // pointer are cleared while source_ still exists.
  ~LangStringsTest() override {
    InitOrvCommonFunx(nullptr);
    SetLangSource(nullptr);
  }

  std::string Lookup(const std::string& ident, const std::string& default_value) {
    // The result starts with a foreign text so that a lookup that leaves it untouched is noticed.
    std::string result = "garbage";
    GetLangString(ident, default_value, result);
    return result;
  }

  TempDir dir_;
  TZanvoLanguageSource source_;
};

TEST_F(LangStringsTest, ReadsTheAdditionalSectionOfTheActiveLanguage) {
  SetLangSource(&source_);
  EXPECT_EQ(GetLangSource(), &source_);
  // No language active: the built-in texts.
  EXPECT_EQ(Lookup("sVersion", "Version %s"), "Version %s");

  source_.SetActiveLanguage(0);
  source_.SetSection("Form1");
  EXPECT_EQ(Lookup("sVersion", "Version %s"), "Fassung %s");
  EXPECT_EQ(Lookup("sMissing", "Missing"), "Missing");
  EXPECT_EQ(Lookup("sEmpty", "Empty"), "");
  // The section the localizers work in stays theirs.
  EXPECT_EQ(source_.GetSection(), "Form1");
}

TEST_F(LangStringsTest, WithoutSourceGivesTheDefault) {
  // A language is active here, but the source was never installed with SetLangSource, so the
  // lookup cannot reach it.
  source_.SetActiveLanguage(0);
  EXPECT_EQ(Lookup("sVersion", "Version %s"), "Version %s");
}

TEST_F(LangStringsTest, InstalledAsTheTextHook) {
  SetLangSource(&source_);
  source_.SetActiveLanguage(0);
  InitOrvCommonFunx(&GetLangString);
  std::string result;
  // The pattern is looked up first and filled in afterwards: "Fassung %s" with "3.0" gives
  // "Fassung 3.0".
  GetResStringFmt("sVersion", "Version %s", {"3.0"}, result);
  EXPECT_EQ(result, "Fassung 3.0");
  GetResString("sMissing", "Missing", result);
  EXPECT_EQ(result, "Missing");
}

}  // namespace
}  // namespace dv
