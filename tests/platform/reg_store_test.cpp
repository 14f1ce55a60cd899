/*
 * Checks RegStore, a tree of keys and typed values kept in a text file, and TRegistry, which works
 * on a store through a root and a current key. Many tests write through one store and read through
 * another on the same file, so that what they compare has really passed through the file. A change
 * is written at once unless a TRegistryUpdate is open, and a store sees what others have written
 * since its last read. Further tests cover malformed files, failed writes, file modes, threads and
 * processes. Those of the default store set environment variables, which EnvGuard puts back
 * afterwards.
 */
#include "platform/reg_store.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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

// Copies in list order, so that a comparison also covers the order in which names are listed.
std::vector<std::string> RegToVector(const TStringList& list) {
  std::vector<std::string> result;
  for (int i = 0; i < list.Count(); ++i) result.push_back(list.Strings(i));
  return result;
}

// Takes bytes as numbers, which avoids a trap of hexadecimal escapes in literals: these run on as
// long as hexadecimal digits follow, so "\xffe" would not be the byte ff and the letter e. A NUL
// among the numbers is kept like the others.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

// gtest builds a new fixture for each test, so each one has its own folder and begins without a
// registry file.
class RegStoreTest : public ::testing::Test {
 protected:
  std::string FileName() const { return dir_.File("registry"); }
  // A store made here knows nothing of what store_ holds in memory; it can learn of a value just
  // from the file they share.
  std::shared_ptr<RegStore> NewStore() const { return std::make_shared<RegStore>(FileName()); }

  TempDir dir_;
  // Has to stay below dir_: members are initialised in the order of their declaration, and
  // NewStore asks dir_ for the file name.
  std::shared_ptr<RegStore> store_ = NewStore();
};

// Every kind of value reads back the same through a second store that reads the file.
TEST_F(RegStoreTest, TypedValuesRoundTripThroughTheFile) {
  struct Case {
    std::string name;
    TRegDataType type;
    std::string data;
  };
  std::string all_bytes;
  // The counter is an int because one of a single byte could never reach 256 and the loop would
  // not end.
  for (int b = 0; b < 256; ++b) all_bytes += static_cast<char>(b);
  // "Controls" ends in the four plain characters \x41, which look like an escape of the file
  // format; they must come back as they are and not as "A". The data of "Dword" is in
  // little-endian order: ea 0c 00 00 is 0x0cea, or 3306. Data and names that hold a NUL are given
  // with their length, since a string made from a pointer would end there. The names are as
  // awkward as the data because both stand in quotes on one line of the file.
  const std::vector<Case> cases = {
      {"Plain", TRegDataType::rdString, "hello world"},
      {"Empty", TRegDataType::rdString, ""},
      {"Quotes", TRegDataType::rdString, "say \"hi\" 'there'"},
      {"Backslashes", TRegDataType::rdString, "C:\\Program Files\\x\\"},
      {"LineBreaks", TRegDataType::rdString, "one\ntwo\r\nthree\rfour\t5"},
      {"Nul", TRegDataType::rdString, std::string("a\0b\0", 4)},
      {"Controls", TRegDataType::rdString, Bytes({1, 0x1f, 0x7f, '%', '\\', 'x', '4', '1'})},
      {"Utf8", TRegDataType::rdString, "\xC3\xA4\xC3\xB6\xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"NotUtf8", TRegDataType::rdString, Bytes({'a', 0xff, 0xfe, 0xC3, 'b', 0x80})},
      {"AllBytesText", TRegDataType::rdString, all_bytes},
      {"Expand", TRegDataType::rdExpandString, "$HOME/\"x\""},
      {"Dword", TRegDataType::rdInteger, Bytes({0xea, 0x0c, 0, 0})},
      {"DwordHigh", TRegDataType::rdInteger, Bytes({0xff, 0xff, 0xff, 0x80})},
      {"Binary", TRegDataType::rdBinary, all_bytes},
      {"EmptyBinary", TRegDataType::rdBinary, ""},
      {"Unknown", TRegDataType::rdUnknown, Bytes({1, 2})},
      {"", TRegDataType::rdString, "the default value"},
      {"Name with \\ and \"quotes\"\nand a line break", TRegDataType::rdString, "v"},
      {std::string("nul\0name", 8), TRegDataType::rdBinary, "x"},
  };
  ASSERT_TRUE(store_->CreateKey(HKEY_CURRENT_USER, "Software\\Test"));
  for (const Case& c : cases) {
    TRegValue value;
    value.type = c.type;
    value.data = c.data;
    ASSERT_TRUE(store_->SetValue(HKEY_CURRENT_USER, "Software\\Test", c.name, value)) << c.name;
  }
  // Made after the last write, so the values below come from the finished file.
  auto reread = NewStore();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRegValue value;
    ASSERT_TRUE(reread->GetValue(HKEY_CURRENT_USER, "Software\\Test", c.name, value));
    EXPECT_EQ(value.type, c.type);
    EXPECT_EQ(value.data, c.data);
  }
  // The count shows that no name was lost, split at its line break or cut at its NUL.
  EXPECT_EQ(reread->ValueNames(HKEY_CURRENT_USER, "Software\\Test").size(), cases.size());
}

TEST_F(RegStoreTest, TypedReadsAndWritesOfTRegistry) {
  TRegistry reg(store_);
  ASSERT_TRUE(reg.OpenKey("\\Software\\Typed", true));
  reg.WriteString("S", "text");
  reg.WriteInteger("I", -123456);
  // The lowest 32-bit number checks that the sign survives storage as a DWORD, whose four bytes
  // carry no sign of their own.
  reg.WriteInteger("Min", std::numeric_limits<std::int32_t>::min());
  reg.WriteBool("T", true);
  reg.WriteBool("F", false);
  reg.WriteFloat("D", 0.1);
  reg.WriteFloat("Neg", -2.5e-300);
  // The length is given because the data starts with a NUL; without it the string would be empty.
  reg.WriteBinaryData("B", std::string("\0\1\2", 3));

  TRegistry other(NewStore());
  // No key is open in this object yet, so the path without a leading backslash starts at the root
  // and leads to the key written above.
  ASSERT_TRUE(other.OpenKeyReadOnly("Software\\Typed"));
  EXPECT_EQ(other.ReadString("S"), "text");
  EXPECT_EQ(other.ReadInteger("I"), -123456);
  EXPECT_EQ(other.ReadInteger("Min"), std::numeric_limits<std::int32_t>::min());
  EXPECT_TRUE(other.ReadBool("T"));
  EXPECT_FALSE(other.ReadBool("F"));
  // Plain equality is right here: a float is stored as the bytes of the double and not as rounded
  // text.
  EXPECT_EQ(other.ReadFloat("D"), 0.1);
  EXPECT_EQ(other.ReadFloat("Neg"), -2.5e-300);
  EXPECT_EQ(other.ReadBinaryData("B"), std::string("\0\1\2", 3));

  // The stored types and sizes are those of the registry: a Boolean is a DWORD 0/1, a float
  // the 8 bytes of the double; a string's size is its byte count without a terminator.
  EXPECT_EQ(other.GetDataType("S"), TRegDataType::rdString);
  EXPECT_EQ(other.GetDataType("T"), TRegDataType::rdInteger);
  EXPECT_EQ(other.GetDataType("D"), TRegDataType::rdBinary);
  // This type alone does not prove that a value is missing, since rdUnknown can also be stored, as
  // the round trip test does. A size of -1, as below, cannot belong to a stored value.
  EXPECT_EQ(other.GetDataType("Missing"), TRegDataType::rdUnknown);
  EXPECT_EQ(other.GetDataSize("S"), 4);
  EXPECT_EQ(other.GetDataSize("T"), 4);
  EXPECT_EQ(other.GetDataSize("D"), 8);
  EXPECT_EQ(other.GetDataSize("B"), 3);
  EXPECT_EQ(other.GetDataSize("Missing"), -1);
  EXPECT_EQ(other.ReadInteger("T"), 1);
}

TEST_F(RegStoreTest, ReadsOfTheWrongKindOrOfMissingValuesRaise) {
  TRegistry reg(store_);
  ASSERT_TRUE(reg.OpenKey("Software\\Kinds", true));
  reg.WriteInteger("Port", 3306);
  reg.WriteString("Name", "x");
  // Four bytes are the size of a DWORD, yet ReadBool refuses them, because the type counts and not
  // just the size. ReadFloat goes by both: it wants binary data, and exactly eight bytes of it.
  reg.WriteBinaryData("Four", "abcd");
  reg.WriteBinaryData("Eight", "abcdefgh");

  struct Case {
    const char* what;
    std::function<void()> read;
    const char* message;
  };
  // The two messages separate a value of another type from one that is not there. The calls refer
  // to reg and run in the loop below, while it still exists.
  const std::vector<Case> cases = {
      {"string of a DWORD", [&] { reg.ReadString("Port"); }, "Invalid data type for 'Port'"},
      {"integer of a string", [&] { reg.ReadInteger("Name"); }, "Invalid data type for 'Name'"},
      {"bool of a binary", [&] { reg.ReadBool("Four"); }, "Invalid data type for 'Four'"},
      {"float of 4 bytes", [&] { reg.ReadFloat("Four"); }, "Invalid data type for 'Four'"},
      {"float of a DWORD", [&] { reg.ReadFloat("Port"); }, "Invalid data type for 'Port'"},
      {"binary of a string", [&] { reg.ReadBinaryData("Name"); }, "Invalid data type for 'Name'"},
      {"missing integer", [&] { reg.ReadInteger("Nope"); }, "Failed to get data for 'Nope'"},
      {"missing bool", [&] { reg.ReadBool("Nope"); }, "Failed to get data for 'Nope'"},
      {"missing float", [&] { reg.ReadFloat("Nope"); }, "Failed to get data for 'Nope'"},
      {"missing binary", [&] { reg.ReadBinaryData("Nope"); }, "Failed to get data for 'Nope'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.read();
      ADD_FAILURE() << "no exception";
    } catch (const ERegistryException& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  // ReadString differs from the other reads: a missing value gives empty text, and just a wrong
  // type raises.
  EXPECT_EQ(reg.ReadString("Nope"), "");
  // Eight bytes of binary data are taken as a double whatever they hold, so the check is on type
  // and size and not on where the bytes came from.
  EXPECT_NO_THROW(reg.ReadFloat("Eight"));
}

TEST_F(RegStoreTest, WritesNeedAWritableOpenKey) {
  ASSERT_TRUE(store_->CreateKey(HKEY_CURRENT_USER, "Software\\RO"));
  TRegistry reg(store_);
  // No key has been opened yet. The inner handler checks the message and throws the exception on,
  // because EXPECT_THROW has to see it as well.
  EXPECT_THROW(
      {
        try {
          reg.WriteString("Name", "x");
        } catch (const ERegistryException& e) {
          EXPECT_EQ(e.Message(), "Failed to set data for 'Name'");
          throw;
        }
      },
      ERegistryException);

  ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\RO"));
  EXPECT_THROW(reg.WriteInteger("Port", 1), ERegistryException);
  EXPECT_THROW(reg.WriteBool("B", true), ERegistryException);
  // CreateKey and DeleteValue report a refusal by returning false, whereas the Write methods
  // raise. A caller has to look at the result here.
  EXPECT_FALSE(reg.CreateKey("Sub"));
  EXPECT_FALSE(reg.DeleteValue("Port"));
  // The store is asked directly, past the TRegistry object, to show that the refused calls changed
  // nothing.
  EXPECT_FALSE(store_->KeyExists(HKEY_CURRENT_USER, "Software\\RO\\Sub"));
  EXPECT_TRUE(store_->ValueNames(HKEY_CURRENT_USER, "Software\\RO").empty());

  // Opening it normally allows writes again.
  ASSERT_TRUE(reg.OpenKey("\\Software\\RO", false));
  reg.WriteInteger("Port", 1);
  EXPECT_EQ(reg.ReadInteger("Port"), 1);
  reg.CloseKey();
  EXPECT_FALSE(reg.HasCurrentKey());
  // Closing the key takes away the right to write along with it; the object does not go on with
  // the key it had before.
  EXPECT_THROW(reg.WriteInteger("Port", 2), ERegistryException);
}

TEST_F(RegStoreTest, OpenKeyIsRelativeUnlessItStartsWithABackslash) {
  TRegistry reg(store_);
  EXPECT_FALSE(reg.OpenKey("Software\\Missing", false));
  EXPECT_FALSE(reg.HasCurrentKey());
  // A failed open without the create flag leaves nothing behind, not even the first part of the
  // path.
  EXPECT_FALSE(store_->KeyExists(HKEY_CURRENT_USER, "Software"));

  ASSERT_TRUE(reg.OpenKey("Software\\ORV", true));
  EXPECT_EQ(reg.CurrentPath(), "Software\\ORV");
  // With a key open, a name without a leading backslash is looked up below it: "Child" becomes
  // Software\ORV\Child.
  ASSERT_TRUE(reg.OpenKey("Child", true));
  EXPECT_EQ(reg.CurrentPath(), "Software\\ORV\\Child");
  EXPECT_TRUE(store_->KeyExists(HKEY_CURRENT_USER, "Software\\ORV\\Child"));

  // A failed open keeps the current key.
  EXPECT_FALSE(reg.OpenKey("Nope", false));
  EXPECT_EQ(reg.CurrentPath(), "Software\\ORV\\Child");

  EXPECT_TRUE(reg.KeyExists("\\Software\\ORV"));
  EXPECT_FALSE(reg.KeyExists("Software\\ORV"));  // would be below Child
  // The level "Deeper" does not exist yet and is made on the way to "Still".
  ASSERT_TRUE(reg.CreateKey("Deeper\\Still"));
  EXPECT_TRUE(store_->KeyExists(HKEY_CURRENT_USER, "Software\\ORV\\Child\\Deeper\\Still"));

  ASSERT_TRUE(reg.OpenKey("\\Software", false));
  EXPECT_EQ(reg.CurrentPath(), "Software");

  // Another root is another tree.
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  // Changing the root closes the current key. Its path belonged to the old tree and could name a
  // quite different key, or none, in the new one.
  EXPECT_FALSE(reg.HasCurrentKey());
  EXPECT_FALSE(reg.KeyExists("Software"));
}

TEST_F(RegStoreTest, NamesAreCaseInsensitiveAndKeepTheirCase) {
  TRegistry reg(store_);
  ASSERT_TRUE(reg.OpenKey("Software\\MyKey", true));
  reg.WriteString("Name", "first");
  ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\mykey", false));
  // "NAME" finds the value "Name" and replaces its data. The spelling of the first write stays, as
  // the listing below shows, and there is still one value.
  reg.WriteString("NAME", "second");
  // A parent spelled in another case must not become a second key beside "MyKey"; the listing of
  // "software" would then show two.
  ASSERT_TRUE(reg.OpenKey("\\software\\MYKEY\\Sub", true));  // an existing parent is reused

  TRegistry other(NewStore());
  ASSERT_TRUE(other.OpenKey("\\software", false));
  TStringList names;
  other.GetKeyNames(names);
  EXPECT_EQ(RegToVector(names), std::vector<std::string>{"MyKey"});
  ASSERT_TRUE(other.OpenKey("mYkEy", false));
  other.GetValueNames(names);
  EXPECT_EQ(RegToVector(names), std::vector<std::string>{"Name"});
  EXPECT_EQ(other.ReadString("name"), "second");
  other.GetKeyNames(names);
  EXPECT_EQ(RegToVector(names), std::vector<std::string>{"Sub"});
}

TEST_F(RegStoreTest, SubkeysAndValuesListInCaseInsensitiveNameOrder) {
  TRegistry reg(store_);
  ASSERT_TRUE(reg.OpenKey("Software\\Coll", true));
  // The names tell several orders apart. By bytes, "b" and "item10" would come behind all the
  // names with capitals; by number, Item2 would come before item10. Comparing character by
  // character without regard to case gives Item1, item10, Item11, Item2.
  for (const char* name : {"Item2", "Item11", "Item0", "item10", "Item1", "b", "A", "C_"}) {
    ASSERT_TRUE(reg.CreateKey(name));
    reg.WriteInteger(name, 0);
  }
  const std::vector<std::string> expected = {"A",     "b",      "C_",     "Item0",
                                             "Item1", "item10", "Item11", "Item2"};
  // The store that made the changes and one that read them from the file must list in the same
  // order, whatever the order of creation was.
  for (auto store : {store_, NewStore()}) {
    TRegistry r(store);
    ASSERT_TRUE(r.OpenKey("Software\\Coll", false));
    TStringList names;
    // GetKeyNames has to clear the list first; this item would otherwise show up in the
    // comparison.
    names.Add("stale");
    r.GetKeyNames(names);
    EXPECT_EQ(RegToVector(names), expected);
    r.GetValueNames(names);
    EXPECT_EQ(RegToVector(names), expected);
  }
}

TEST_F(RegStoreTest, DeleteKeyRemovesEverythingBelowIt) {
  TRegistry reg(store_);
  ASSERT_TRUE(reg.OpenKey("A\\B\\C", true));
  reg.WriteString("Deep", "x");
  ASSERT_TRUE(reg.OpenKey("\\A\\B2", true));
  // DeleteKey takes its name relative to the current key, so "A" is opened before "b" is deleted
  // below it.
  ASSERT_TRUE(reg.OpenKey("\\A", false));
  EXPECT_TRUE(reg.DeleteKey("b"));
  // The second call finds nothing and says so. It must not fall on "B2", whose name merely begins
  // the same way.
  EXPECT_FALSE(reg.DeleteKey("b"));

  auto reread = NewStore();
  EXPECT_FALSE(reread->KeyExists(HKEY_CURRENT_USER, "A\\B"));
  EXPECT_FALSE(reread->KeyExists(HKEY_CURRENT_USER, "A\\B\\C"));
  EXPECT_EQ(reread->KeyNames(HKEY_CURRENT_USER, "A"), std::vector<std::string>{"B2"});
  // Re-creating it gives an empty key, nothing of the old one.
  ASSERT_TRUE(reread->CreateKey(HKEY_CURRENT_USER, "A\\B\\C"));
  EXPECT_TRUE(reread->ValueNames(HKEY_CURRENT_USER, "A\\B\\C").empty());
  EXPECT_FALSE(reread->DeleteKey(HKEY_CURRENT_USER, ""));  // a root cannot go
}

TEST_F(RegStoreTest, EmptyKeysAndOddKeyNamesSurviveTheFile) {
  // Written as they are, some of these names would change the meaning of a line: '%' starts an
  // escape in key names and ']' closes the header. Others have blanks at their ends, which a
  // reader that trims would drop, or a byte that is not valid UTF-8.
  const std::vector<std::string> names = {"Empty",
                                          "with space ",
                                          " lead",
                                          "100%",
                                          "br]acket[",
                                          "tab\there",
                                          "\xC3\xA9t\xC3\xA9",
                                          std::string("bad\xff", 4),
                                          "\"q\""};
  for (const std::string& name : names) {
    ASSERT_TRUE(store_->CreateKey(HKEY_USERS, "Root\\" + name)) << name;
  }
  auto reread = NewStore();
  for (const std::string& name : names) {
    EXPECT_TRUE(reread->KeyExists(HKEY_USERS, "Root\\" + name)) << name;
    EXPECT_TRUE(reread->ValueNames(HKEY_USERS, "Root\\" + name).empty());
  }
  // The count catches names that were merged or split, which asking for the expected ones alone
  // would not show.
  EXPECT_EQ(reread->KeyNames(HKEY_USERS, "Root").size(), names.size());
}

TEST_F(RegStoreTest, FileFormatIsReadableText) {
  TRegistry reg(store_);
  ASSERT_TRUE(reg.OpenKey("Software\\ORV", true));
  reg.WriteInteger("Port", 3306);
  reg.WriteString("Name", "a\"b\\c\nd");
  reg.WriteBinaryData("Blob", "\x01\x02\xff");
  ASSERT_TRUE(reg.CreateKey("Empty%Key"));
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKey("", false));  // the root itself
  reg.WriteString("", "root default");

  // Values are sorted by name, so Blob comes first although Port was written first. The number
  // 3306 is 0xcea, padded to eight digits. In a key name '%' is written as %25, its own code,
  // while strings use backslash escapes. A key without values still gets a header; without one,
  // "Empty%Key" would be lost on the next read.
  EXPECT_EQ(ReadFileBytes(FileName()),
            "MyDelvora Registry 1\n"
            "\n"
            "[HKEY_CURRENT_USER\\Software]\n"
            "\n"
            "[HKEY_CURRENT_USER\\Software\\ORV]\n"
            "\"Blob\"=hex:01,02,ff\n"
            "\"Name\"=sz:\"a\\\"b\\\\c\\nd\"\n"
            "\"Port\"=dword:00000cea\n"
            "\n"
            "[HKEY_CURRENT_USER\\Software\\ORV\\Empty%25Key]\n"
            "\n"
            "[HKEY_LOCAL_MACHINE]\n"
            "\"\"=sz:\"root default\"\n");
}

TEST_F(RegStoreTest, HandEditedFileIsRead) {
  // What a person or another editor may leave in the file is accepted: a byte order mark, CR LF,
  // comments, blanks around lines and bytes, a root name in lower case, a short dword and a last
  // line without a line end. The second header differs just in case and adds its value to the same
  // key.
  WriteFileBytes(FileName(),
                 "\xEF\xBB\xBFMyDelvora Registry 1\r\n"
                 "; a comment\r\n"
                 "\r\n"
                 "  [hkey_current_user\\Software\\X]  \r\n"
                 "\t\"Port\"=dword:cea\r\n"
                 "\"Bytes\"=hex: 0A , ff\r\n"
                 "\"Text\"=expand_sz:\"%PATH%\\x41\"   \r\n"
                 "[HKEY_CURRENT_USER\\Software\\x]\r\n"
                 "\"More\"=sz:\"merged\"");
  TRegistry reg(store_);
  ASSERT_TRUE(reg.OpenKey("Software\\X", false));
  EXPECT_EQ(reg.ReadInteger("Port"), 3306);
  EXPECT_EQ(reg.ReadBinaryData("Bytes"), "\x0a\xff");
  // The escape \x41 is decoded to "A", but %PATH% stays as it is. The percent sign is an escape in
  // key names only, and ReadString does not expand variables.
  EXPECT_EQ(reg.ReadString("Text"), "%PATH%A");
  EXPECT_EQ(reg.GetDataType("Text"), TRegDataType::rdExpandString);
  EXPECT_EQ(reg.ReadString("More"), "merged");
  // The key keeps the spelling of its first header, and the second one has not made a key "x"
  // beside it.
  EXPECT_EQ(store_->KeyNames(HKEY_CURRENT_USER, "Software"), std::vector<std::string>{"X"});
}

TEST_F(RegStoreTest, MalformedFileRaisesNamingFileAndLine) {
  struct Case {
    std::string content;
    int line;
    const char* problem;
  };
  const std::vector<Case> cases = {
      {"REGEDIT4\n", 1, "not a registry file"},
      {"MyDelvora Registry 2\n", 1, "unsupported format version"},
      {"MyDelvora Registry 1\n\"A\"=sz:\"x\"\n", 2, "before the first key"},
      {"MyDelvora Registry 1\n[HKEY_NOWHERE\\A]\n", 2, "unknown root key"},
      {"MyDelvora Registry 1\n[HKEY_CURRENT_USER\\A\n", 2, "missing ']'"},
      {"MyDelvora Registry 1\n[HKEY_CURRENT_USER\\A\\\\B]\n", 2, "empty key name"},
      {"MyDelvora Registry 1\n[HKEY_CURRENT_USER\\A%4]\n", 2, "two hexadecimal digits"},
      {"MyDelvora Registry 1\n[HKEY_CURRENT_USER]\n\n\"A\"=sz:\"x\n", 4, "closing quote"},
      {"MyDelvora Registry 1\n[HKEY_CURRENT_USER]\n\"A\"=sz:\"\\q\"\n", 3, "unknown escape"},
      {"MyDelvora Registry 1\n[HKEY_CURRENT_USER]\n\"A\"=sz:\"\\x4\"\n", 3,
       "two hexadecimal digits"},
      {"MyDelvora Registry 1\n[HKEY_CURRENT_USER]\n\"A\"=sz:\"x\"y\n", 3, "after the string"},
      {"MyDelvora Registry 1\n[HKEY_CURRENT_USER]\n\"A\"=dword:123456789\n", 3, "dword"},
      {"MyDelvora Registry 1\n[HKEY_CURRENT_USER]\n\"A\"=dword:\n", 3, "dword"},
      {"MyDelvora Registry 1\n[HKEY_CURRENT_USER]\n\"A\"=dword:-1\n", 3, "dword"},
      {"MyDelvora Registry 1\n[HKEY_CURRENT_USER]\n\"A\"=hex:1,02\n", 3, "invalid byte"},
      {"MyDelvora Registry 1\n[HKEY_CURRENT_USER]\n\"A\"=hex:01,,02\n", 3, "invalid byte"},
      {"MyDelvora Registry 1\n[HKEY_CURRENT_USER]\n\"A\"=qword:1\n", 3, "unknown value type"},
      {"MyDelvora Registry 1\n[HKEY_CURRENT_USER]\n\"A\"sz:\"x\"\n", 3, "'='"},
      {"MyDelvora Registry 1\n[HKEY_CURRENT_USER]\n\"A\"=sz\n", 3, "type:"},
      {"MyDelvora Registry 1\n[HKEY_CURRENT_USER]\nA=sz:\"x\"\n", 3, "expected"},
      {"MyDelvora Registry 1\n[]\n", 2, "unknown root key"},
      {std::string("\x00\x01\x02\n", 4), 1, "not a registry file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    WriteFileBytes(FileName(), c.content);
    try {
      // The key asked for does not matter, since the file has to be read before there is an
      // answer. Reading raises here and does not return false, which would look like a missing
      // key.
      NewStore()->KeyExists(HKEY_CURRENT_USER, "A");
      ADD_FAILURE() << "no exception";
    } catch (const ERegistryException& e) {
      const std::string message = e.Message();
      EXPECT_NE(message.find("'" + FileName() + "'"), std::string::npos) << message;
      EXPECT_NE(message.find("line " + std::to_string(c.line) + ":"), std::string::npos) << message;
      // Only a part of the reason is compared, so its wording can change around these words; the
      // file name and the line number have to be exact.
      EXPECT_NE(message.find(c.problem), std::string::npos) << message;
    }
  }
}

TEST_F(RegStoreTest, MalformedFileIsNeverOverwritten) {
  const std::string bad = "MyDelvora Registry 1\n[HKEY_CURRENT_USER\\A]\n\"A\"=bogus\n";
  WriteFileBytes(FileName(), bad);
  // A change has to start from the present content of the file. If that cannot be read, nothing is
  // written, because the new file would lack what the old one held.
  EXPECT_THROW(store_->CreateKey(HKEY_CURRENT_USER, "B"), ERegistryException);
  TRegistry reg(store_);
  // OpenKey raises here as well. Its result false means that the key could not be opened or made,
  // not that the file is damaged.
  EXPECT_THROW(reg.OpenKey("B", true), ERegistryException);
  EXPECT_EQ(ReadFileBytes(FileName()), bad);
  // Once repaired, the file is read again.
  WriteFileBytes(FileName(), "MyDelvora Registry 1\n[HKEY_CURRENT_USER\\A]\n");
  // This is the same store that failed before, so a failed read must not be remembered as its
  // state.
  EXPECT_TRUE(store_->KeyExists(HKEY_CURRENT_USER, "A"));
}

TEST_F(RegStoreTest, MissingFileIsAnEmptyStoreAndReadingCreatesNothing) {
  RegStore store(dir_.File("sub/dir/registry"));
  EXPECT_FALSE(store.KeyExists(HKEY_CURRENT_USER, "Software"));
  EXPECT_TRUE(store.KeyNames(HKEY_CURRENT_USER, "").empty());
  TRegValue value;
  EXPECT_FALSE(store.GetValue(HKEY_CURRENT_USER, "", "x", value));
  // Just a write makes the folder, as the next test shows; asking a store whose file does not
  // exist leaves the disk as it was.
  EXPECT_EQ(FileMode(dir_.File("sub")), -1);
}

TEST_F(RegStoreTest, FileIsPrivateAndItsFolderIsCreated) {
  const std::string file = dir_.File("a/b/registry");
  RegStore store(file);
  ASSERT_TRUE(store.CreateKey(HKEY_CURRENT_USER, "Software"));
  // Each level of the path that had to be made gets the private mode, not just the innermost
  // folder.
  EXPECT_EQ(FileMode(dir_.File("a")), 0700);
  EXPECT_EQ(FileMode(dir_.File("a/b")), 0700);
  EXPECT_EQ(FileMode(file), 0600);
  // The lock file stays beside the registry after the write, so its mode has to be private too.
  EXPECT_EQ(FileMode(file + ".lock"), 0600);

  // Replacing a file that was readable by others makes it private.
  ::chmod(file.c_str(), 0644);
  TRegistry reg(std::make_shared<RegStore>(file));
  ASSERT_TRUE(reg.OpenKey("Software", false));
  reg.WriteString("x", "y");
  EXPECT_EQ(FileMode(file), 0600);
}

TEST_F(RegStoreTest, UnwritableStoreFailsWithoutDamage) {
  WriteFileBytes(dir_.File("plain"), "not a folder");
  // The path goes through a plain file, so the folder for the registry can be neither found nor
  // made.
  RegStore store(dir_.File("plain/registry"));
  // A place that cannot be written is reported by false. A folder standing where the file should
  // be raises instead, as checked below, and it does so for reading as well as for writing.
  EXPECT_FALSE(store.CreateKey(HKEY_CURRENT_USER, "Software"));
  TRegistry reg(std::make_shared<RegStore>(dir_.File("plain/registry")));
  EXPECT_FALSE(reg.OpenKey("Software", true));

  // A folder in the place of the file is reported, and left alone.
  ASSERT_EQ(::mkdir(FileName().c_str(), 0700), 0);
  // The file inside would be lost if the folder were removed or replaced to make room for the
  // registry.
  WriteFileBytes(FileName() + "/keep", "x");
  EXPECT_THROW(store_->KeyExists(HKEY_CURRENT_USER, "A"), ERegistryException);
  EXPECT_THROW(store_->CreateKey(HKEY_CURRENT_USER, "A"), ERegistryException);
  EXPECT_EQ(ReadFileBytes(FileName() + "/keep"), "x");
}

TEST_F(RegStoreTest, FailedWriteKeepsFileAndStateAndLeavesNoTemporaryFile) {
  TRegistry reg(store_);
  ASSERT_TRUE(reg.OpenKey("Software", true));
  reg.WriteString("Old", "value");
  const std::string before = ReadFileBytes(FileName());

  std::optional<std::string> error;
  {
    // Writing the new version has to fail part way: it holds the old content and a value of 1000
    // characters more. The limit ends with this block, so the checks and the last write run
    // without it.
    FileSizeLimit limit(before.size());  // the next version of the file is larger
    try {
      reg.WriteString("New", std::string(1000, 'x'));
    } catch (const ERegistryException& e) {
      error = e.Message();
    }
  }
  ASSERT_TRUE(error.has_value());
  // The caller gets the same message as for a write without an open key, naming the value and not
  // the cause.
  EXPECT_EQ(*error, "Failed to set data for 'New'");
  EXPECT_EQ(ReadFileBytes(FileName()), before);
  // The change has to be undone in memory too. Otherwise this store would show a value that is not
  // in the file and that no other store can see.
  EXPECT_FALSE(reg.ValueExists("New"));
  EXPECT_EQ(reg.ReadString("Old"), "value");
  // The lock file is meant to stay. A third entry would be a temporary file that was left behind.
  EXPECT_EQ(FolderEntries(dir_.Path()), (std::vector<std::string>{"registry", "registry.lock"}));

  // After the failure the same object can write again, and the value that was there before is
  // still written with the new one.
  reg.WriteString("New", "v");
  EXPECT_EQ(NewStore()->ValueNames(HKEY_CURRENT_USER, "Software"),
            (std::vector<std::string>{"New", "Old"}));
}

TEST_F(RegStoreTest, StoresOfOneFileSeeEachOthersChanges) {
  auto second = NewStore();
  TRegistry a(store_), b(second);
  ASSERT_TRUE(a.OpenKey("Shared", true));
  ASSERT_TRUE(b.OpenKey("Shared", false));
  // The two stores take turns quickly, so each has to notice a change made a moment ago. One that
  // relied on its copy in memory would raise for the value the other has just written.
  for (int i = 0; i < 20; ++i) {
    a.WriteInteger("A" + std::to_string(i), i);
    EXPECT_EQ(b.ReadInteger("A" + std::to_string(i)), i);
    b.WriteInteger("B" + std::to_string(i), i);
    EXPECT_EQ(a.ReadInteger("B" + std::to_string(i)), i);
  }
  TStringList names;
  a.GetValueNames(names);
  // Twenty values from each side. A store that wrote its own older copy back would have removed
  // some of the other's.
  EXPECT_EQ(names.Count(), 40);
  EXPECT_TRUE(b.DeleteValue("A0"));
  EXPECT_FALSE(a.ValueExists("A0"));
}

// Changes made in an update reach the file once, when the outermost update ends: until then the
// file is as it was (another program reads the old settings whole), afterwards it holds all of
// them; reads in the update see its own changes.
TEST_F(RegStoreTest, AnUpdateWritesItsChangesAsOne) {
  TRegistry seed(store_);
  ASSERT_TRUE(seed.OpenKey("Settings\\Schemes\\Old", true));
  seed.WriteInteger("kind", 1);
  // Taken before the update begins; the file has to match it, byte for byte, until the outer
  // Commit.
  const std::string before = ReadFileBytes(FileName());
  {
    // The update belongs to the store and not to one TRegistry, so it also covers the changes that
    // reg makes through the same store.
    TRegistryUpdate update(store_);
    TRegistry reg(store_);
    ASSERT_TRUE(reg.DeleteKey("Settings\\Schemes"));
    ASSERT_TRUE(reg.OpenKey("Settings\\Schemes\\New", true));
    reg.WriteInteger("kind", 2);
    {
      TRegistryUpdate nested(store_);
      reg.WriteString("name", "New");
      nested.Commit();
    }
    EXPECT_EQ(reg.ReadInteger("kind"), 2);
    // The open update already hides the deleted key from its own reads, though the file still
    // holds it.
    EXPECT_FALSE(reg.KeyExists("\\Settings\\Schemes\\Old"));
    // The nested Commit has run by now, yet nothing has been written: only the end of the
    // outermost update does that. Otherwise a reader could find the old scheme gone and the new
    // one incomplete.
    EXPECT_EQ(ReadFileBytes(FileName()), before);
    update.Commit();
  }
  auto other = NewStore();
  // Deleting the old scheme and making the new one have arrived together.
  EXPECT_EQ(other->KeyNames(HKEY_CURRENT_USER, "Settings\\Schemes"),
            std::vector<std::string>{"New"});
  EXPECT_EQ(other->ValueNames(HKEY_CURRENT_USER, "Settings\\Schemes\\New"),
            (std::vector<std::string>{"kind", "name"}));

  // An update left without Commit writes what it changed as well.
  {
    // No Commit follows, so it is the destructor at the end of the block that has to write.
    TRegistryUpdate update(store_);
    TRegistry reg(store_);
    ASSERT_TRUE(reg.OpenKey("Settings", false));
    reg.WriteInteger("later", 3);
  }
  EXPECT_EQ(NewStore()->ValueNames(HKEY_CURRENT_USER, "Settings"),
            std::vector<std::string>{"later"});
}

// Threads of one process share a store, or use stores of their own on the same file.
TEST_F(RegStoreTest, ConcurrentThreadsLoseNoUpdate) {
  auto second = NewStore();
  constexpr int kThreads = 4, kWrites = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The number t is captured by value because the loop goes on changing it while the thread
    // runs. The rest may be captured by reference, as the threads are joined before the test ends.
    threads.emplace_back([&, t] {
      // Even threads share one store and odd ones the other. So the test covers both threads
      // inside one store and two stores on one file. Each thread has its own TRegistry, as the
      // current key is part of that object.
      TRegistry reg(t % 2 == 0 ? store_ : second);
      // A thread that cannot open the key just stops; its 50 missing values then make the count
      // below fail.
      if (!reg.OpenKey("Threads", true)) return;
      for (int i = 0; i < kWrites; ++i) {
        reg.WriteInteger("T" + std::to_string(t) + "_" + std::to_string(i), i);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // No two writes use the same name, so the 4 * 50 = 200 names show each write that was lost to
  // another.
  EXPECT_EQ(NewStore()->ValueNames(HKEY_CURRENT_USER, "Threads").size(),
            static_cast<std::size_t>(kThreads * kWrites));
}

// Two processes write into the same key at the same time through stores of their own.
TEST_F(RegStoreTest, TwoProcessesWritingAlternatelyLoseNoUpdate) {
  constexpr int kWrites = 200;
  // The pipe is a starting gate: both children wait in read until the parent writes. Without it
  // the first could be done before the second exists, and the two would never meet.
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  std::vector<pid_t> children;
  for (int p = 0; p < 2; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(start[1]);
      char go;
      // Each child takes one byte. If the parent closes the pipe without writing, read returns 0,
      // and the child ends with code 3 and writes nothing.
      int code = ::read(start[0], &go, 1) == 1 ? 0 : 3;
      try {
        // Made after the fork, so the processes share no store object and can coordinate through
        // the file system alone.
        auto store = std::make_shared<RegStore>(FileName());
        for (int i = 0; code == 0 && i < kWrites; ++i) {
          TRegistry reg(store);
          if (!reg.OpenKey("Software\\Race", true)) code = 1;
          reg.WriteInteger("P" + std::to_string(p) + "_" + std::to_string(i), i * 2 + p);
        }
      } catch (...) {
        // An exception must not leave this branch, or the child would carry on as a second copy of
        // the test program. It then ends through _exit, which runs no destructors, so the folder
        // that the parent still needs is not removed.
        code = 2;
      }
      ::_exit(code);
    }
    children.push_back(pid);
  }
  ::close(start[0]);
  // Two bytes, one for each child.
  ASSERT_EQ(::write(start[1], "gg", 2), 2);
  ::close(start[1]);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child that was killed by a signal has no exit code, so this is checked before the code is
    // read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }

  TRegistry reg(NewStore());
  ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\Race"));
  TStringList names;
  reg.GetValueNames(names);
  // 200 names from each process, 400 in all; fewer would mean that one process wrote over what the
  // other had just added.
  EXPECT_EQ(names.Count(), 2 * kWrites);
  for (int p = 0; p < 2; ++p) {
    for (int i = 0; i < kWrites; ++i) {
      const std::string name = "P" + std::to_string(p) + "_" + std::to_string(i);
      ASSERT_TRUE(reg.ValueExists(name)) << name;
      // The numbers differ between the processes, even for one in the first and odd for the other,
      // so a value stored under the other's name would show: P1_3 has to hold 3 * 2 + 1 = 7.
      EXPECT_EQ(reg.ReadInteger(name), i * 2 + p);
    }
  }
  EXPECT_EQ(FileMode(FileName()), 0600);
}

// Remembers an environment variable when it is made and puts it back when it goes, also when an
// ASSERT ends the test early. The environment belongs to the whole process, so a value left behind
// would reach the tests that follow.
class EnvGuard {
 public:
  explicit EnvGuard(const char* name) : name_(name) {
    // The value is copied at once, because the pointer from getenv may no longer be valid after
    // the next setenv.
    if (const char* v = std::getenv(name)) old_ = v;
  }
  ~EnvGuard() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  // A null pointer removes the variable, which is not the same as setting it to empty text; the
  // table below needs both.
  void Set(const char* value) {
    if (value) {
      ::setenv(name_, value, 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Just the pointer is kept, so the name has to outlive the guard. String literals, as used here,
  // do.
  const char* name_;
  // Without a value if the variable was not set, so that the destructor removes it and does not
  // leave it there empty.
  std::optional<std::string> old_;
};

TEST(RegStoreDefaultTest, FileNameComesFromTheEnvironment) {
  // The variables are all guarded and set for each case, as a value from the user's own
  // environment would otherwise decide the result.
  EnvGuard file("MYDELVORA_REGISTRY_FILE"), config("XDG_CONFIG_HOME"), home("HOME");
  struct Case {
    const char* file;
    const char* config;
    const char* home;
    const char* expected;
  };
  // The first variable names the file itself and wins over the others. XDG_CONFIG_HOME names a
  // folder, to which MyDelvora/registry is added, and is passed over if it is a relative path;
  // then .config below HOME takes its place.
  const std::vector<Case> cases = {
      {"/x/reg", "/cfg", "/home/u", "/x/reg"},
      {nullptr, "/cfg", "/home/u", "/cfg/MyDelvora/registry"},
      {"", "/cfg", "/home/u", "/cfg/MyDelvora/registry"},
      {nullptr, nullptr, "/home/u", "/home/u/.config/MyDelvora/registry"},
      {nullptr, "", "/home/u", "/home/u/.config/MyDelvora/registry"},
      {nullptr, "relative", "/home/u", "/home/u/.config/MyDelvora/registry"},
  };
  for (const Case& c : cases) {
    file.Set(c.file);
    config.Set(c.config);
    home.Set(c.home);
    EXPECT_EQ(RegStore::DefaultFileName(), c.expected);
  }
}

TEST(RegStoreDefaultTest, DefaultIsSharedUntilReset) {
  EnvGuard file("MYDELVORA_REGISTRY_FILE");
  TempDir dir;
  file.Set(dir.File("one").c_str());
  // The variable has to be set before the reset: the next call of Default makes the store and
  // takes the file name at that moment.
  RegStore::ResetDefault();
  auto one = RegStore::Default();
  EXPECT_EQ(one, RegStore::Default());
  EXPECT_EQ(one->FileName(), dir.File("one"));
  TRegistry reg;  // uses the default store
  ASSERT_TRUE(reg.OpenKey("Software", true));
  EXPECT_TRUE(one->KeyExists(HKEY_CURRENT_USER, "Software"));

  file.Set(dir.File("two").c_str());
  // The new value has no effect yet. Changing the variable while the program runs must not split
  // its settings between two files.
  EXPECT_EQ(RegStore::Default(), one);
  RegStore::ResetDefault();
  EXPECT_EQ(RegStore::Default()->FileName(), dir.File("two"));
  // Drops the store whose file lies in the temporary folder, so that a later test does not go on
  // using it after the folder is gone.
  RegStore::ResetDefault();
}

}  // namespace
}  // namespace dv
