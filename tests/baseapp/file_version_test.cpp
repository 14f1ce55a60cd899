#include "baseapp/file_version.h"

#include <gtest/gtest.h>

#include <string>

namespace dv {
namespace {

TEST(FileVersionTest, ValuesAreReadUnderTheFirstTranslation) {
  TVersionBlock block;
  block.AddTranslation(0x0407, 0x04B0);
  block.AddTranslation(0x0409, 0x04E4);
  EXPECT_EQ(block.TranslationKey(), "040704B0");
  block.SetString("040704B0", "FileVersion", "2.1.0.7");
  block.SetString("040904E4", "FileVersion", "9.9.9.9");
  block.SetString("040904E4", "ProductName", "only under the second translation");

  std::string text = "old";
  GetVersionValue(block, "FileVersion", text);
  EXPECT_EQ(text, "2.1.0.7");
  // A value of another translation is not seen, also right after a successful read.
  GetVersionValue(block, "ProductName", text);
  EXPECT_EQ(text, "");
}

TEST(FileVersionTest, MissingBlockTranslationOrValueGiveEmptyTexts) {
  std::string text = "old";
  GetVersionValue(TVersionBlock(), "FileVersion", text);
  EXPECT_EQ(text, "");

  // Strings without any translation: no key, so nothing is found.
  TVersionBlock untranslated;
  untranslated.SetString("", "FileVersion", "1.0");
  text = "old";
  GetVersionValue(untranslated, "FileVersion", text);
  EXPECT_EQ(text, "");

  TVersionBlock block;
  block.AddTranslation(0x0409, 0x04B0);
  block.SetString("040904B0", "FileVersion", "1.2");
  text = "old";
  GetVersionValue(block, "CompanyName", text);
  EXPECT_EQ(text, "");
  GetVersionValue(block, "fileversion", text);  // names as the platform matches them
  EXPECT_EQ(text, "1.2");
}

TEST(FileVersionTest, ValueEndsAtItsZeroAndLongNamesAreCut) {
  TVersionBlock block;
  block.AddTranslation(0x0409, 0x04B0);
  block.SetString("040904B0", "Comments", std::string("before\0after", 12));
  std::string text;
  GetVersionValue(block, "Comments", text);
  EXPECT_EQ(text, "before");

  // A name that makes the path longer than 255 characters is looked up cut; a value stored
  // under the full name is not found.
  const std::string long_name(300, 'n');
  block.SetString("040904B0", long_name, "full");
  GetVersionValue(block, long_name, text);
  EXPECT_EQ(text, "");
}

TEST(FileVersionTest, RunningProgramHasTheBuildsVersionAndName) {
  std::string version;
  GetAppFileVersion(version);
  EXPECT_FALSE(version.empty());
  EXPECT_NE(version.find('.'), std::string::npos) << version;
  std::string product;
  GetAppProductName(product);
  EXPECT_EQ(product, "MyDelvora");
  std::string same;
  GetVersionValue("FileVersion", same);
  EXPECT_EQ(same, version);
}

}  // namespace
}  // namespace dv
