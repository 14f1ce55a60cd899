/*
 * Feeds INI text to TMemIniFile through SetText, SetStrings or a file and compares what comes back
 * from lookups, listings and ToText. Parsing rules are a table of texts run by one parameterised
 * test; writing, typed values, encodings, refused names and failed saves have tests of their own.
 * In the tests with files a change stays in memory until UpdateFile, and the result is then
 * compared as bytes or read through a second object. Section and key names are often asked for in
 * another case than they were written in, since lookups ignore case throughout.
 */
#include "platform/mem_ini_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/exceptions.h"
#include "platform/string_list.h"
#include "tests/support/file_checks.h"
#include "tests/support/temp_dir.h"

namespace dv {
namespace {

using test::FileMode;
using test::FileSizeLimit;
using test::FolderEntries;

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

using Lines = std::vector<std::string>;

// Copies in index order, so one comparison covers the number of items, their order and their
// spelling, and a mismatch prints both lists.
Lines ToVector(const TStringList& list) {
  Lines result;
  for (int i = 0; i < list.Count(); ++i) result.push_back(list.Strings(i));
  return result;
}

// One input text and what must be read from it. The section list is compared as a whole, so a case
// has to name its sections completely and in file order; the lookups are a sample and need not
// cover each key.
struct ParseCase {
  const char* what;
  std::string text;
  Lines sections;  // ReadSections
  // Lookups: section, key, expected value (nullopt: missing).
  std::vector<std::tuple<std::string, std::string, std::optional<std::string>>> lookups;
};

class MemIniParseTest : public ::testing::TestWithParam<ParseCase> {};

// A lookup is checked twice, by ValueExists and by the text ReadString returns. That tells a value
// that is present but empty from one that is absent: for "empty=" the first is true and the text
// is empty, for the line "just a name" the first is false and the default comes back.
TEST_P(MemIniParseTest, ReadsAsTheClassLibraryDoes) {
  const ParseCase& c = GetParam();
  TMemIniFile ini("");
  ini.SetText(c.text);
  TStringList sections;
  ini.ReadSections(sections);
  EXPECT_EQ(ToVector(sections), c.sections);
  for (const auto& [section, key, expected] : c.lookups) {
    SCOPED_TRACE(section + " / " + key);
    EXPECT_EQ(ini.ValueExists(section, key), expected.has_value());
    // The default is a text that no case stores, so a lookup that wrongly falls back to it cannot
    // pass for a value that was found.
    EXPECT_EQ(ini.ReadString(section, key, "<default>"), expected.value_or("<default>"));
  }
}

// In the merge case the header [a] leads back to [A]: z=3 joins that section, and x=4 lands behind
// x=1, so x still reads as 1. Of "[[x]]" just the outer brackets are taken off, which leaves
// "[x]". The line "  key one  = a=b=c \t" splits at its first '=' into "key one" and "a=b=c",
// while the two blanks inside "a  b" stay. In "y=2\rz=3" the lone CR ends a line, so z is a key
// and not part of y's value.
INSTANTIATE_TEST_SUITE_P(
    Cases, MemIniParseTest,
    ::testing::Values(
        ParseCase{"comments and blank lines",
                  "; head comment\n\n[A]\n  ; indented comment\nk=v\n\n\n;x=y\n",
                  {"A"},
                  {{"A", "k", "v"}, {"A", ";x", std::nullopt}, {"A", "x", std::nullopt}}},
        ParseCase{"lines before the first section are ignored",
                  "orphan=1\n[S]\nk=2\n",
                  {"S"},
                  {{"S", "orphan", std::nullopt}, {"S", "k", "2"}, {"", "orphan", std::nullopt}}},
        ParseCase{"a repeated section merges into the first",
                  "[A]\nx=1\n[B]\ny=2\n[a]\nz=3\nx=4\n",
                  {"A", "B"},
                  {{"A", "x", "1"}, {"A", "z", "3"}, {"a", "Z", "3"}, {"B", "y", "2"}}},
        ParseCase{"sections and keys match without regard to case",
                  "[Connection]\nHostName=db\n",
                  {"Connection"},
                  {{"CONNECTION", "hostname", "db"}, {"connection", "HOSTNAME", "db"}}},
        ParseCase{
            "section names with backslashes and blanks",
            "[S\\Tables\\Item0]\nName=t1\n[  Spaced Out  ]\nk=v\n[[x]]\nq=1\n",
            {"S\\Tables\\Item0", "Spaced Out", "[x]"},
            {{"s\\tables\\ITEM0", "Name", "t1"}, {"Spaced Out", "k", "v"}, {"[x]", "q", "1"}}},
        ParseCase{"the first '=' splits; blanks around the key and the value are not part of them",
                  "[A]\n  key one  = a=b=c \t\nempty=\nurl=http://x/?a=1\n=nokey\n"
                  "Login = rel\nPassword=\t secret\t\nblank = \t \ninner=a  b\n",
                  {"A"},
                  {{"A", "key one", "a=b=c"},
                   {"A", "empty", ""},
                   {"A", "url", "http://x/?a=1"},
                   {"A", "", "nokey"},
                   {"A", "Login", "rel"},
                   {"A", "Password", "secret"},
                   {"A", "blank", ""},
                   {"A", "inner", "a  b"}}},
        ParseCase{"CR LF, lone CR and LF line ends",
                  "[A]\r\nx=1\r\ny=2\rz=3\n[B]\rw=4",
                  {"A", "B"},
                  {{"A", "x", "1"}, {"A", "y", "2"}, {"A", "z", "3"}, {"B", "w", "4"}}},
        ParseCase{"a line without '=' is a name without a value",
                  "[A]\njust a name\nk=v\n[unclosed\n",
                  {"A"},
                  {{"A", "just a name", std::nullopt},
                   {"A", "[unclosed", std::nullopt},
                   {"A", "k", "v"}}},
        ParseCase{"duplicate keys: the first one counts",
                  "[A]\nk=first\nK=second\n",
                  {"A"},
                  {{"A", "k", "first"}}},
        ParseCase{"empty text", "", {}, {{"A", "k", std::nullopt}}}),
    [](const ::testing::TestParamInfo<ParseCase>& info) {
      // gtest accepts just letters, digits and underscores in these names, and the labels of the
      // cases hold blanks and punctuation, so the index is used.
      return "Case" + std::to_string(info.index);
    });

TEST(MemIniFileTest, ListsSectionsKeysAndLinesInFileOrder) {
  TMemIniFile ini("");
  ini.SetText("[Z]\nb=2\nbare\na=1\n[Y]\n[X]\nk=v\n");
  TStringList list;
  // The listing has to replace what the list holds; if it appended, this item would stand before
  // "Z".
  list.Add("stale");
  ini.ReadSections(list);
  EXPECT_EQ(ToVector(list), (Lines{"Z", "Y", "X"}));
  // ReadSection gives names, so the line without '=' is listed beside the keys. ReadSectionValues
  // below gives the whole lines instead, "b=2" where this gives "b".
  ini.ReadSection("z", list);
  EXPECT_EQ(ToVector(list), (Lines{"b", "bare", "a"}));
  ini.ReadSectionValues("Z", list);
  EXPECT_EQ(ToVector(list), (Lines{"b=2", "bare", "a=1"}));
  // For a missing section the list is emptied too. Otherwise a caller would take the lines of the
  // section read before for this one's.
  ini.ReadSection("missing", list);
  EXPECT_TRUE(ToVector(list).empty());
  EXPECT_TRUE(ini.SectionExists("y"));  // present though empty
  EXPECT_FALSE(ini.SectionExists("W"));
}

TEST(MemIniFileTest, WritesAppendAndReplaceInPlace) {
  TMemIniFile ini("");
  ini.SetText("[First]\nA=1\nbare\n[Second]\nB=2\n");
  // The new key goes behind "bare", the last line of its section, and not to the end of the file,
  // where it would belong to [Second].
  ini.WriteString("first", "NEW", "n");      // new key: end of its section
  ini.WriteString("FIRST", "a", "one");      // existing key: replaced, name keeps its case
  ini.WriteString("First", "BARE", "now");   // a bare name gets its value in place
  ini.WriteString("Third\\Sub", "k", "=v");  // new section: end of the file
  ini.WriteString("Second", "empty", "");
  // The blank lines are not in the input: ToText puts one between two sections and none after the
  // last. The line "k==v" is the key k, the separator and the value "=v"; it reads back correctly
  // because a line is split at its first '='.
  EXPECT_EQ(ini.ToText(),
            "[First]\n"
            "A=one\n"
            "bare=now\n"
            "NEW=n\n"
            "\n"
            "[Second]\n"
            "B=2\n"
            "empty=\n"
            "\n"
            "[Third\\Sub]\n"
            "k==v\n");
  // GetStrings gives the same lines as ToText without their line ends, the blank separators
  // included, which makes the list fit as input for SetStrings.
  TStringList lines;
  ini.GetStrings(lines);
  EXPECT_EQ(ToVector(lines), (Lines{"[First]", "A=one", "bare=now", "NEW=n", "", "[Second]", "B=2",
                                    "empty=", "", "[Third\\Sub]", "k==v"}));

  // Parsing what was written gives the same content.
  TMemIniFile copy("");
  copy.SetStrings(lines);
  EXPECT_EQ(copy.ToText(), ini.ToText());
  EXPECT_EQ(copy.ReadString("third\\sub", "K", ""), "=v");
}

TEST(MemIniFileTest, EraseSectionDeleteKeyAndClear) {
  TMemIniFile ini("");
  ini.SetText("[A]\nk=1\nK=2\nother=3\n[B]\nx=1\n");
  // The lines k=1 and K=2 carry one name. If just the first were removed, the second would come to
  // light and ValueExists would still be true.
  ini.DeleteKey("a", "K");  // every line of that name
  EXPECT_FALSE(ini.ValueExists("A", "k"));
  EXPECT_EQ(ini.ReadString("A", "other", ""), "3");
  // Deleting from a section that is not there neither raises nor creates it: no [missing] header
  // appears in the text compared below.
  ini.DeleteKey("missing", "k");
  ini.EraseSection("b");
  EXPECT_EQ(ini.ToText(), "[A]\nother=3\n");
  ini.Clear();
  EXPECT_EQ(ini.ToText(), "");
}

TEST(MemIniFileTest, TypedReadsAndWrites) {
  TMemIniFile ini("");
  ini.SetText(
      "[N]\ndec=42\nneg=-7\nspaced= 12 \ndollar=$1F\nhex=0x1f\ntext=abc\nempty=\n"
      "big=9223372036854775807\n"
      "f1=1.5\nf2=1,25\nf3=-2e3\nfx=1.2.3\nzero=0\n");
  struct IntCase {
    const char* key;
    std::int64_t expected;
  };
  // The default -99 stands in none of the texts, so it marks a read that fell back. "$1F" and
  // "0x1f" are two spellings of one hexadecimal number, 1 * 16 + 15 = 31. "big" is the largest
  // signed 64-bit number and would change on a way through a double or a narrower integer. "1.5"
  // is no integer and gives the default; it is not cut to 1.
  for (const IntCase& c : std::vector<IntCase>{{"dec", 42},
                                               {"neg", -7},
                                               {"spaced", 12},
                                               {"dollar", 31},
                                               {"hex", 31},
                                               {"big", 9223372036854775807LL},
                                               {"text", -99},
                                               {"empty", -99},
                                               {"missing", -99},
                                               {"f1", -99}}) {
    EXPECT_EQ(ini.ReadInteger("N", c.key, -99), c.expected) << c.key;
  }
  // A number other than 1 counts as true as well, here 42.
  EXPECT_TRUE(ini.ReadBool("N", "dec", false));
  EXPECT_FALSE(ini.ReadBool("N", "zero", true));
  // Text that is no number gives the default. It is asked for with both defaults, since one call
  // alone would also pass if the text were simply taken as true or as false.
  EXPECT_TRUE(ini.ReadBool("N", "text", true));
  EXPECT_FALSE(ini.ReadBool("N", "text", false));

  struct FloatCase {
    const char* key;
    double expected;
  };
  // Both '.' and ',' are taken as the decimal sign, so "1,25" is 1.25. "1.2.3" gives the default
  // 7.5; a parser that stopped at the first character it cannot use would give 1.2. The expected
  // numbers are exact in binary, which is why plain equality is enough.
  for (const FloatCase& c : std::vector<FloatCase>{
           {"f1", 1.5}, {"f2", 1.25}, {"f3", -2000}, {"fx", 7.5}, {"text", 7.5}, {"dec", 42}}) {
    EXPECT_EQ(ini.ReadFloat("N", c.key, 7.5), c.expected) << c.key;
  }

  TMemIniFile out("");
  // The smallest 64-bit number is written as a difference because 9223372036854775808 alone does
  // not fit a signed literal, and the minus sign is applied only after the literal.
  out.WriteInteger("W", "i", -9223372036854775807LL - 1);
  out.WriteBool("W", "t", true);
  out.WriteBool("W", "f", false);
  out.WriteFloat("W", "d", 0.1);
  out.WriteFloat("W", "tiny", -1e-300);
  out.WriteFloat("W", "whole", 3);
  EXPECT_EQ(out.ReadString("W", "i", ""), "-9223372036854775808");
  EXPECT_EQ(out.ReadString("W", "t", ""), "1");
  EXPECT_EQ(out.ReadString("W", "f", ""), "0");
  // The text has to be short as well as exact: 17 significant digits would also read back, but
  // would show as 0.10000000000000001 in the file.
  EXPECT_EQ(out.ReadString("W", "d", ""), "0.1");
  EXPECT_EQ(out.ReadFloat("W", "tiny", 0), -1e-300);
  EXPECT_EQ(out.ReadFloat("W", "whole", 0), 3.0);
  EXPECT_EQ(out.ReadInteger("W", "i", 0), -9223372036854775807LL - 1);
}

// Each of these would come back as something else if it were written. The key "a=b" with the value
// "v" would become the line "a=b=v", which reads as key "a" with value "b=v"; ";comment" would
// turn into a comment, " padded" would lose its blank, and "[S ]" would be read as the section
// "S". So WriteString raises, and names the offending key or section in the message.
TEST(MemIniFileTest, RefusesWhatCouldNotBeReadBack) {
  struct Case {
    const char* section;
    const char* key;
    const char* value;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"S", "k", "two\nlines", "Value for 'k' contains a line break"},
      {"S", "k", "cr\r", "Value for 'k' contains a line break"},
      {"S", "a=b", "v", "Key name 'a=b' cannot be stored in an INI file"},
      {"S", ";comment", "v", "Key name ';comment' cannot be stored in an INI file"},
      {"S", "[x]", "v", "Key name '[x]' cannot be stored in an INI file"},
      {"S", " padded", "v", "Key name ' padded' cannot be stored in an INI file"},
      {"S", "line\nbreak", "v", "Key name 'line\nbreak' cannot be stored in an INI file"},
      {"Two\nLines", "k", "v", "Section name 'Two\nLines' cannot be stored in an INI file"},
      {"S ", "k", "v", "Section name 'S ' cannot be stored in an INI file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    TMemIniFile ini("");
    // The text already holds the section and key that several cases aim at, so a refused write has
    // an old value that it could damage.
    ini.SetText("[S]\nk=old\n");
    try {
      ini.WriteString(c.section, c.key, c.value);
      ADD_FAILURE() << "no exception";
    } catch (const EFileError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    // The refusal has to come before the first change: the old value is still there, and no empty
    // section has been left behind for a refused name.
    EXPECT_EQ(ini.ToText(), "[S]\nk=old\n");
  }
}

TEST(MemIniFileTest, FileEncodings) {
  TempDir dir;
  struct Case {
    const char* what;
    std::string bytes;
    const char* expected;
  };
  // Whatever the file holds, the value is expected as UTF-8. In the Windows-1252 case the bytes FC
  // DF 80 are not valid UTF-8, which is what tells the two apart without a mark. In the UTF-16LE
  // case the units D83D DE00 give 0x10000 + 0x3D * 0x400 + 0x200 = U+1F600, in UTF-8 F0 9F 98 80.
  // The UTF-16 texts need their length spelled out, as a string made from a pointer ends at the
  // first NUL; the 27 bytes of the last one are 13 whole units and one byte left over.
  const std::vector<Case> cases = {
      {"UTF-8", "[S]\nName=Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC\n", "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC"},
      {"UTF-8 with BOM", "\xEF\xBB\xBF[S]\r\nName=\xC3\xA9t\xC3\xA9\r\n", "\xC3\xA9t\xC3\xA9"},
      {"Windows-1252", "[S]\r\nName=Gr\xFC\xDF \x80\r\n", "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC"},
      // "Unicode" text as Windows programs save it; a character beyond the BMP is a surrogate
      // pair, and a lone last byte (a cut file) is no character of the value.
      {"UTF-16LE with BOM",
       std::string("\xFF\xFE[\0S\0]\0\r\0\n\0N\0a\0m\0e\0=\0\xFC\0\xAC\x20=\xD8\0\xDE\r\0\n\0", 34),
       "\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"UTF-16BE with BOM",
       std::string("\xFE\xFF\0[\0S\0]\0\n\0N\0a\0m\0e\0=\0\xFC\x20\xAC\0\n\0", 27),
       "\xC3\xBC\xE2\x82\xAC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(dir.File("x.ini"), c.bytes);
    TMemIniFile ini(dir.File("x.ini"));
    EXPECT_EQ(ini.ReadString("S", "Name", ""), c.expected);
    TStringList sections;
    ini.ReadSections(sections);
    EXPECT_EQ(ToVector(sections), Lines{"S"});  // the mark is not part of the first line
  }
}

TEST(MemIniFileTest, MissingFileIsEmptyAndUnreadableFileRaises) {
  TempDir dir;
  // Neither the file nor its folder exists, and that counts as empty content. A path that exists
  // but cannot be read as a file raises instead, so unreadable settings are not mistaken for none.
  TMemIniFile missing(dir.File("none/x.ini"));
  EXPECT_EQ(missing.ToText(), "");
  EXPECT_THROW(TMemIniFile{dir.Path()}, EFileError);  // a folder
}

// Only a regular file of bounded size is read: a FIFO nobody writes would wait for ever and a
// device like /dev/zero would fill the memory. Each refusal names the file and the reason.
TEST(MemIniFileTest, ReadsOnlyRegularFilesOfBoundedSize) {
  TempDir dir;
  const std::string fifo = dir.File("fifo.ini");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string large = dir.File("large.ini");
  WriteFileBytes(large, "[S]\nk=v\n");
  // One byte over the limit, while the file below has exactly the limit. Together they fix the
  // comparison as "larger than" and would catch a limit that is off by one.
  ASSERT_EQ(::truncate(large.c_str(), TMemIniFile::kMaxIniFileBytes + 1), 0);  // sparse
  const std::string at_bound = dir.File("bound.ini");
  WriteFileBytes(at_bound, "[S]\nk=v\n");
  ASSERT_EQ(::truncate(at_bound.c_str(), TMemIniFile::kMaxIniFileBytes), 0);
  const std::string loop = dir.File("loop.ini");
  // The link points at itself, so following it never ends at a file and the system gives up with
  // an error.
  ASSERT_EQ(::symlink(loop.c_str(), loop.c_str()), 0);
  const struct {
    std::string file;
    std::string reason;
  } cases[] = {
      {fifo, "not a regular file"},
      {"/dev/zero", "not a regular file"},
      {large, "larger than 64 MB"},
      {loop, "Too many levels of symbolic links"},
      {dir.Path(), "Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    try {
      TMemIniFile ini(c.file);
      ADD_FAILURE() << "read";
    } catch (const EFileError& e) {
      // Searching backwards from position 0 can match at the very start and nowhere else, so this
      // asks whether the message begins with the text. More may follow the reason.
      EXPECT_EQ(e.Message().rfind("Cannot read file '" + c.file + "': " + c.reason, 0), 0u)
          << e.Message();
    }
  }
  TMemIniFile bound(at_bound);  // the bound itself is read
  EXPECT_EQ(bound.ReadString("S", "k", ""), "v");
}

TEST(MemIniFileTest, UpdateFileWritesAPrivateFileThatReadsBack) {
  TempDir dir;
  const std::string file = dir.File("t.ini");
  // The old file is made readable by others before the update, so the mode 0600 checked below must
  // come from UpdateFile and cannot be left over from the file it replaces.
  WriteFileBytes(file, "[Old]\nk=v\n");
  ::chmod(file.c_str(), 0644);
  TMemIniFile ini(file);
  ini.WriteString("New", "\xC3\xA4", "\xE2\x82\xAC");
  ini.UpdateFile();
  // The text is written as UTF-8 without a byte order mark: the first byte of the file is the '['
  // of the first header.
  EXPECT_EQ(ReadFileBytes(file), "[Old]\nk=v\n\n[New]\n\xC3\xA4=\xE2\x82\xAC\n");
  EXPECT_EQ(FileMode(file), 0600);
  // No temporary file may stay beside the finished one.
  EXPECT_EQ(FolderEntries(dir.Path()), Lines{"t.ini"});

  TMemIniFile again(file);
  EXPECT_EQ(again.ToText(), ini.ToText());

  // Rename without reload keeps the content for another file; with reload reads that file.
  again.Rename(dir.File("copy.ini"), false);
  again.UpdateFile();
  EXPECT_EQ(ReadFileBytes(dir.File("copy.ini")), ReadFileBytes(file));
  WriteFileBytes(dir.File("other.ini"), "[Other]\na=b\n");
  again.Rename(dir.File("other.ini"), true);
  // Reading another file replaces the content. Nothing of [Old] or [New] is merged into it.
  EXPECT_EQ(again.ToText(), "[Other]\na=b\n");
  EXPECT_EQ(again.FileName(), dir.File("other.ini"));
}

TEST(MemIniFileTest, FailedUpdateRaisesAndLosesNothing) {
  TempDir dir;
  // A folder that does not exist, or that is a file.
  WriteFileBytes(dir.File("plain"), "x");
  for (const std::string& file : {dir.File("none/t.ini"), dir.File("plain/t.ini")}) {
    TMemIniFile ini(file);
    ini.WriteString("S", "k", "v");
    try {
      ini.UpdateFile();
      ADD_FAILURE() << "no exception for " << file;
    } catch (const EFileError& e) {
      EXPECT_NE(e.Message().find("'" + file + "'"), std::string::npos) << e.Message();
    }
    EXPECT_EQ(ini.ReadString("S", "k", ""), "v");  // the content in memory stays
  }
  // UpdateFile does not create the missing folder "none" either; nothing but the plain file is
  // there.
  EXPECT_EQ(FolderEntries(dir.Path()), Lines{"plain"});

  // The disk fills up while the new version is written: the old file stays as it was and the
  // temporary file goes.
  const std::string file = dir.File("t.ini");
  const std::string old_text = "[S]\nk=old\n";
  WriteFileBytes(file, old_text);
  TMemIniFile ini(file);
  ini.WriteString("S", "big", std::string(5000, 'x'));
  std::optional<std::string> error;
  {
    // The old text has 10 bytes and the new one more than 5000, so the new version cannot be
    // written in full. The limit ends with this block, before the results are looked at and before
    // the second UpdateFile.
    FileSizeLimit limit(old_text.size());
    try {
      ini.UpdateFile();
    } catch (const EFileError& e) {
      error = e.Message();
    }
  }
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find("'" + file + "'"), std::string::npos) << *error;
  EXPECT_EQ(ReadFileBytes(file), old_text);
  EXPECT_EQ(FolderEntries(dir.Path()), (Lines{"plain", "t.ini"}));
  // The failed save left the change in memory, so calling UpdateFile again is enough; nothing has
  // to be set a second time.
  ini.UpdateFile();  // and works once there is room
  EXPECT_EQ(TMemIniFile(file).ReadString("S", "big", "").size(), 5000u);
}

// A header cut short ends the section above it: the lines below it belong to no section that
// can be read, it is listed with the section above it, and the file is written back as read.
TEST(MemIniFileTest, UnclosedHeaderStartsASectionNoNameFinds) {
  TMemIniFile ini("");
  // The text is laid out as ToText writes it, with a blank line before each further header,
  // damaged ones included. That is what allows comparing it as a whole below.
  const std::string text =
      "[Table0]\nid=id\n\n[Table1\n#SourceTable#=items\nqty=qty\n\n[Table2]\nx=y\n\n[\nz=1\n";
  ini.SetText(text);
  TStringList sections;
  ini.ReadSections(sections);
  EXPECT_EQ(ToVector(sections), (Lines{"Table0", "Table2"}));
  // If the damaged header were passed over as an ordinary line, the lines below it would be read
  // as keys of [Table0], and one table would silently take over the settings of another.
  EXPECT_FALSE(ini.ValueExists("Table0", "qty"));
  EXPECT_FALSE(ini.ValueExists("Table0", "#SourceTable#"));
  EXPECT_FALSE(ini.SectionExists("Table1"));
  EXPECT_FALSE(ini.ValueExists("Table2", "z"));
  // A damaged header is reported with its line as read and with the nearest section above it that
  // has a name, so that a message can say where to look.
  const auto headers = ini.DamagedHeaders();
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers[0].line, "[Table1");
  EXPECT_EQ(headers[0].after_section, "Table0");
  EXPECT_EQ(headers[1].line, "[");
  EXPECT_EQ(headers[1].after_section, "Table2");
  EXPECT_EQ(ini.ToText(), text);

  // A section of that name written later is a section of its own; erasing it leaves the
  // damaged lines alone.
  ini.WriteString("Table1", "k", "v");
  EXPECT_EQ(ini.ReadString("table1", "K", ""), "v");
  ini.EraseSection("Table1");
  EXPECT_EQ(ini.ToText(), text);
}

// Lookups stay right after every kind of change (the name indexes follow the content), and a
// file of many sections is read and searched in time that grows with its size only: 100,000
// sections take well under a second, where a search from the start for every header took
// minutes.
TEST(MemIniFileTest, LookupsFollowChangesInLargeFiles) {
  constexpr int kSections = 100000;
  std::string text;
  for (int i = 0; i < kSections; ++i) {
    const std::string n = std::to_string(i);
    // Each section gets a name without a value and a key that occurs twice, so the changes below
    // meet both special cases in a large file too.
    text += "[Table" + n + "]\nbare\n#SourceTable#=t" + n + "\nk=first\nK=second\n";
  }
  TMemIniFile ini("");
  ini.SetText(text);
  TStringList sections;
  ini.ReadSections(sections);
  ASSERT_EQ(sections.Count(), kSections);
  // Steps of 997 pick 101 sections spread from the first to number 99700, which checks positions
  // along the whole file without asking for each one.
  for (int i = 0; i < kSections; i += 997) {
    const std::string section = "TABLE" + std::to_string(i);
    ASSERT_EQ(ini.ReadString(section, "#sourcetable#", ""), "t" + std::to_string(i)) << i;
    ASSERT_EQ(ini.ReadString(section, "k", ""), "first") << i;
  }
  // The last section is the one that a search from the start would reach latest, and its position
  // changes when a section before it is erased.
  const std::string last = "Table" + std::to_string(kSections - 1);

  ini.WriteString(last, "BARE", "now");  // a name without value gets one
  EXPECT_EQ(ini.ReadString(last, "bare", ""), "now");
  ini.DeleteKey(last, "k");  // both lines of the name go
  EXPECT_FALSE(ini.ValueExists(last, "K"));
  EXPECT_EQ(ini.ReadString(last, "#SourceTable#", ""), "t" + std::to_string(kSections - 1));
  ini.WriteString(last, "k", "again");
  EXPECT_EQ(ini.ReadString(last, "K", ""), "again");
  // Erasing the first section moves all the others up. The lookups in the last section and in
  // Table1 below would go wrong if an index still held the old positions.
  ini.EraseSection("Table0");
  EXPECT_FALSE(ini.SectionExists("table0"));
  EXPECT_EQ(ini.ReadString(last, "k", ""), "again");
  EXPECT_EQ(ini.ReadString("Table1", "k", ""), "first");
  ini.WriteString("Table0", "new", "1");  // made again, at the end
  ini.ReadSections(sections);
  // The new section must not return to the place of the erased one, and its name has to be found
  // at the new place.
  EXPECT_EQ(sections[sections.Count() - 1], "Table0");
  EXPECT_EQ(ini.ReadString("table0", "NEW", ""), "1");
  ini.Clear();
  EXPECT_FALSE(ini.SectionExists("Table1"));
}

}  // namespace
}  // namespace dv
