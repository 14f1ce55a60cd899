// The job options: template round trip and reading (versions, broken files, encodings, atomic
// private writes), registry preferences, the copy onto the engine, and the localized message
// formatting the options' warnings go through.
#include "compare/options/job_options.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "baseapp/common_functions.h"
#include "baseapp/lang_strings.h"
#include "baseapp/language_source.h"
#include "platform/reg_store.h"
#include "platform/text_conv.h"
#include "tests/compare/test_job_options.h"
#include "tests/support/registry_dump.h"
#include "tests/support/temp_dir.h"

namespace dv {
namespace {

using test::DescribeJob;
using test::LockTablesOf;
using test::MakeOptions;
using test::PrivateSettings;
using test::ReadFileBytes;
using test::TTestOptions;
using test::WriteFileBytes;

// Every job option away from its default (first set) or at the other extreme (second set).
void FillOptions(TTestOptions& o, bool first) {
  TConnectionPrefs& src = o.Src().Prefs();
  TConnectionPrefs& trg = o.Trg().Prefs();
  if (first) {
    src.Host = "db.example.org";
    src.Port = "3307";
    src.Remote = true;
    src.DBName = "shop";
    src.Login = "alice";
    // The value mixes a semicolon, an equals sign, a two-byte UTF-8 character, a space and a hash
    // sign, so the scrambled form has to bring back each byte. The escape \xB6 ends at the r,
    // which is not a hex digit.
    src.Password = "pa;ss=w\xC3\xB6rd #1";
    src.CharSet = "utf8mb4";
    src.FontCharset = "RUSSIAN_CHARSET";
    trg.Host = "10.0.0.2";
    trg.Port = "3308";
    trg.Remote = true;
    trg.DBName = "shop_copy";
    trg.Login = "bob";
    trg.Password = "";
    trg.CharSet = "latin1";
    trg.FontCharset = "ANSI_CHARSET";
  } else {
    // Not remote: the template holds the default host, which reads back as not remote.
    src.Host = "localhost";
    src.Remote = false;
    // Port, Login and the character sets are not assigned in this branch, so the second set is
    // complete only on options fresh from MakeOptions().
    src.DBName = "a";
    src.Password = "x";
    trg.Host = "localhost";
    trg.Remote = false;
    trg.DBName = "b";
  }
  // The database name is held twice, here and in the connection preferences. Loading a template
  // fills both copies, so they are kept equal.
  o.SourceDBName = src.DBName;
  o.TargetDBName = trg.DBName;
  // Each set mixes true and false flags, so a key stored for the wrong flag can show up as a
  // difference after loading.
  o.SetBlobs(first);
  o.SetIgnoreCase(first);
  o.SetViewIdentical(!first);
  o.SetThreadsCount(first ? 7 : 1);
  o.SetViewRecordsCount(first ? 250 : 0);
  o.SetTargetToSource(first);
  o.SetTablePostfix(first ? "_new" : "");
  // The file name is filled in just where the action does not save to a file, so the name has to
  // be stored whatever the action is.
  o.ScriptFileIndex = first ? saDontSaveToFile : saSaveToFile;
  o.ScriptFileName = first ? "/tmp/sync script.sql" : "";
  o.SetDisableTriggers(!first);
  o.SetDeleteAddRecs(!first);
  o.SetInsertMissRecs(first);
  o.SetUpdateDiffRecs(!first);
  o.SetSyncToNewTable(!first);
  o.SetCreateComputed(!first);
  o.SetUseOnlyCompareKey(first);
  o.SetCommitAlter(first ? 17 : 1);
  o.SetAbortExecuteOnError(!first);
  o.ExecuteScript = first;
  o.SetDropIndexes(first);
  // Clearing first lets the function run on options that already have comment lines; without it
  // the new lines would be added to the old ones.
  o.Comment().Clear();
  if (first) {
    o.Comment().Add("first line");
    // An empty line must keep its place. If the reader skipped it, every later line would move up
    // by one.
    o.Comment().Add("");
    o.Comment().Add("  third = with an equals sign");
    // Lines the reader would trim or unquote are written so that they read back as they are.
    o.Comment().Add("\"quoted\"");
    o.Comment().Add("'single' ");
    o.Comment().Add("\t\"");
  }
  // The cast to a reference throws std::bad_cast unless the spec options are the MySQL ones, so
  // the server type must be MySQL when the options are made.
  dynamic_cast<TMySpecOptions&>(o.SpecOptions()).SetLockTables(first);
}

// The test framework builds a new fixture object for each test, so version_ and settings_ start
// afresh and no test depends on the order in which the tests run.
class JobOptionsTest : public ::testing::Test {
 protected:
  std::string File(const std::string& name) const { return settings_.Dir().File(name); }

  // Loads a template into fresh options; the version goes to version_.
  std::unique_ptr<TTestOptions> Load(const std::string& file_name, bool check_product = false) {
    // The options start from the defaults, so whatever a test finds different afterwards came from
    // the template. An exception from the load passes through to the test.
    auto options = MakeOptions();
    options->LoadFromFile(file_name, version_, check_product);
    return options;
  }

  // A template written from the first option set, as text.
  std::string FirstSetTemplate() {
    auto options = MakeOptions();
    FillOptions(*options, true);
    options->SaveToFile(File("first.vkt"));
    return ReadFileBytes(File("first.vkt"));
  }

  PrivateSettings settings_;
  // The templates here give version 1 or 2, so -1 still standing after a load shows that no
  // version was reported.
  int version_ = -1;
};

// An empty result means a load without warnings. Tests mostly search the text for a part of it, so
// further warnings and their order do not disturb them.
std::string Warnings(const TdvOptions& options) {
  return options.Warnings().Text();
}

// ---- Template ---------------------------------------------------------------------------------

TEST_F(JobOptionsTest, TemplateRoundTripKeepsEveryJobOption) {
  // Both directions are needed: a value that loading fails to set could go unnoticed if it were
  // compared in one direction only.
  for (bool first : {true, false}) {
    SCOPED_TRACE(first ? "first set" : "second set");
    auto saved = MakeOptions();
    FillOptions(*saved, first);
    saved->SaveToFile(File("job.vkt"));

    // Loaded into options that hold the other set, so that every value has to change.
    auto loaded = MakeOptions();
    FillOptions(*loaded, !first);
    loaded->LoadFromFile(File("job.vkt"), version_);
    // Saving writes version 2, whatever the options contain.
    EXPECT_EQ(version_, 2);
    EXPECT_EQ(DescribeJob(*loaded), DescribeJob(*saved));
    EXPECT_EQ(Warnings(*loaded), "");
  }
}

TEST_F(JobOptionsTest, TemplateIsWrittenPrivatelyAndAFailedSaveKeepsTheOldFile) {
  const std::string file = File("job.vkt");
  // Known bytes and mode 0644 are the starting point, so a damaged old file and a mode that was
  // not tightened can both be seen.
  WriteFileBytes(file, "old template\n");
  ::chmod(file.c_str(), 0644);

  auto options = MakeOptions();
  // A comment line becomes one key and value on one line of the template. A line break inside it
  // cannot be written that way, so both ways of saving must refuse it.
  options->Comment().Add("a line\nthat breaks");
  EXPECT_THROW(options->SaveToFile(file), EFileError);
  EXPECT_THROW(options->SaveTemplate(file, nullptr, nullptr, nullptr), EFileError);
  EXPECT_EQ(ReadFileBytes(file), "old template\n");
  // No temporary file stays behind.
  int files = 0;
  // rfind with position 0 tests whether the name starts with job.vkt. A leftover such as
  // job.vkt.tmp would count as well and raise the total to 2.
  for (const auto& entry : std::filesystem::directory_iterator(settings_.Dir().Path()))
    files += entry.path().filename().string().rfind("job.vkt", 0) == 0 ? 1 : 0;
  EXPECT_EQ(files, 1);

  // With the offending line gone, the same options can be saved by both methods over the same
  // file.
  options->Comment().Clear();
  for (const bool whole : {false, true}) {
    if (whole)
      options->SaveTemplate(file, nullptr, nullptr, nullptr);
    else
      options->SaveToFile(file);
    struct stat facts {};
    ASSERT_EQ(::stat(file.c_str(), &facts), 0);
    // The mask drops the file type bits of st_mode and leaves the permissions: read and write for
    // the owner, nothing for others.
    EXPECT_EQ(facts.st_mode & 0777, 0600u);
    EXPECT_NE(ReadFileBytes(file).find("[#General#]"), std::string::npos);
  }
}

TEST_F(JobOptionsTest, SaveStartsFromAnEmptyFile) {
  const std::string file = File("job.vkt");
  // One leftover is a whole section, the other a key inside a section that the save writes itself.
  // A save that merged into the existing file would keep at least one of them. The search is
  // case-sensitive, hence the two spellings below.
  WriteFileBytes(file, "[Table0]\n#SourceTable#=stale\n[#Options#]\nStale=1\n");
  MakeOptions()->SaveToFile(file);
  const std::string text = ReadFileBytes(file);
  EXPECT_EQ(text.find("stale"), std::string::npos) << text;
  EXPECT_EQ(text.find("Stale"), std::string::npos) << text;
}

// SaveScript and ExecuteScript by version: the first version gave SaveScript its own meaning.
TEST_F(JobOptionsTest, FirstVersionTemplatesRemapSaveScript) {
  struct Case {
    const char* general;  // the "#General#" lines
    const char* sync;     // the "#SyncOptions#" lines
    bool execute;
    TSaveAction action;
    bool warned;
  };
  // In version 1 SaveScript decides both results and ExecuteScript is ignored: 0 runs without
  // saving, 1 runs and saves, 2 saves without running. In version 2 SaveScript is the ordinal of
  // the action, 0 to save and 1 not to, and ExecuteScript is read on its own.
  const Case cases[] = {
      {"", "", false, saSaveToFile, false},  // no version: the first; SaveScript 2
      {"Version=1\n", "SaveScript=0\nExecuteScript=0\n", true, saDontSaveToFile, false},
      {"Version=1\n", "SaveScript=1\nExecuteScript=0\n", true, saSaveToFile, false},
      {"Version=1\n", "SaveScript=2\nExecuteScript=1\n", false, saSaveToFile, false},
      // Not a first-version number: the ordinary reading, which refuses the ordinal.
      {"Version=1\n", "SaveScript=7\nExecuteScript=1\n", true, saSaveToFile, true},
      {"Version=2\n", "SaveScript=1\nExecuteScript=0\n", false, saDontSaveToFile, false},
      {"Version=2\n", "SaveScript=0\nExecuteScript=1\n", true, saSaveToFile, false},
      {"Version=2\n", "SaveScript=7\n", false, saSaveToFile, true},
      {"Version=2\n", "SaveScript=-1\n", false, saSaveToFile, true},
      {"Version=2\n", "SaveScript=x\n", false, saSaveToFile, true},
      // The remapping needs the text "1" exactly.
      {"Version=01\n", "SaveScript=1\n", false, saDontSaveToFile, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.general) + c.sync);
    WriteFileBytes(File("v.vkt"),
                   std::string("[#General#]\n") + c.general + "[#SyncOptions#]\n" + c.sync);
    auto options = MakeOptions();
    // This is the opposite of the fallback action, so saSaveToFile after the load can only have
    // been set by the load.
    options->ScriptFileIndex = saDontSaveToFile;
    options->LoadFromFile(File("v.vkt"), version_);
    EXPECT_EQ(options->ExecuteScript, c.execute);
    EXPECT_EQ(options->ScriptFileIndex, c.action);
    // Only warnings that mention SaveScript count, because these short templates leave out whole
    // sections and may be warned about for that too.
    EXPECT_EQ(Warnings(*options).find("SaveScript") != std::string::npos, c.warned)
        << Warnings(*options);
  }
}

TEST_F(JobOptionsTest, FirstVersionTemplatesHoldPlainPasswordsAndGiveTheDatabaseNames) {
  // A version 1 file stores the password as it was typed, while version 2 stores it scrambled.
  // Unscrambling must therefore depend on the version and not on what the value looks like.
  WriteFileBytes(File("v1.vkt"),
                 "[#General#]\nVersion=1\n"
                 "[#SourceDB#]\nHost=src.example.org\nRemote=1\nLogin=alice\nPassword=secret\n"
                 "DBName=shop\n"
                 "[#TargetDB#]\nHost=trg.example.org\nPassword=4142\nDBName=copy\n");
  auto options = Load(File("v1.vkt"));
  EXPECT_EQ(version_, 1);
  EXPECT_EQ(options->Src().Prefs().Password, "secret");
  EXPECT_EQ(options->Trg().Prefs().Password, "4142");  // plain, although it looks scrambled
  EXPECT_EQ(options->SourceDBName, "shop");
  EXPECT_EQ(options->Src().Prefs().DBName, "shop");
  EXPECT_EQ(options->Trg().Prefs().DBName, "copy");
  EXPECT_EQ(options->Src().Prefs().Host, "src.example.org");
}

TEST_F(JobOptionsTest, CommentLinesAreCountedByTheKeysOfTheSection) {
  // The section has two keys, so two lines are read, Line0 and Line1. Line1 does not exist and
  // gives an empty line, and Line2 lies beyond the count and is not read.
  WriteFileBytes(File("c.vkt"), "[#General#]\nVersion=2\n[#Comment#]\nLine0=first\nLine2=third\n");
  auto options = Load(File("c.vkt"));
  ASSERT_EQ(options->Comment().Count(), 2);
  EXPECT_EQ(options->Comment()[0], "first");
  EXPECT_EQ(options->Comment()[1], "");
}

TEST_F(JobOptionsTest, OldTemplatesInWindows1252AreReadAsUtf8) {
  // The first string is not valid UTF-8 and must be converted from Windows-1252: E9 becomes C3 A9
  // and 80 becomes E2 82 AC. The second already is UTF-8 and must stay as it is, since converting
  // it again would garble it. Both end as the same text.
  for (const std::string& bytes :
       {std::string("Caf\xE9 \x80"), std::string("Caf\xC3\xA9 \xE2\x82\xAC")}) {
    // The lines end in CR LF, so the comparisons also fail if a carriage return stays attached to
    // a value.
    WriteFileBytes(File("enc.vkt"), "[#General#]\r\nVersion=2\r\n[#SyncOptions#]\r\nTablePostfix=" +
                                        bytes + "\r\n[#Comment#]\r\nLine0=" + bytes + "\r\n");
    auto options = Load(File("enc.vkt"));
    EXPECT_EQ(options->GetTablePostfix(), "Caf\xC3\xA9 \xE2\x82\xAC");
    ASSERT_EQ(options->Comment().Count(), 1);
    EXPECT_EQ(options->Comment()[0], "Caf\xC3\xA9 \xE2\x82\xAC");
  }
}

// A broken template: what can be read is read, each fault has its own warning (or, for a file
// that cannot be taken at all, an error) and nothing else changes.
TEST_F(JobOptionsTest, BrokenTemplatesAreReportedAndChangeNothingElse) {
  // Only the first occurrence is replaced. A text that is not found throws, because the case would
  // otherwise run on an undamaged template and test nothing.
  auto replace = [](std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    if (at == std::string::npos) throw Exception("fixture: '" + from + "' not in the template");
    return text.replace(at, from.size(), to);
  };
  // The marker itself is kept and everything behind it is dropped. Cutting after "TablePost"
  // leaves a last line that breaks off within its key and has no equals sign.
  auto cut_after = [](std::string text, const std::string& marker) {
    const std::size_t at = text.find(marker);
    if (at == std::string::npos) throw Exception("fixture: '" + marker + "' not in the template");
    return text.substr(0, at + marker.size());
  };
  auto drop_section = [](std::string text, const std::string& section) {
    const std::size_t at = text.find("[" + section + "]");
    if (at == std::string::npos) throw Exception("fixture: no section " + section);
    // A section reaches to the line break before the next "[", and that break is erased with it.
    // In "[A]\nx=1\n[B]\n" the search finds index 7, so 8 characters go and "[B]\n" remains. The
    // last section is erased to the end of the text.
    const std::size_t end = text.find("\n[", at + 1);
    return text.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
  };
  const std::string good = FirstSetTemplate();
  struct Case {
    const char* name;
    std::string text;
    // What differs from the first option set after loading.
    std::function<void(TTestOptions&)> expected_change;
    std::string warning;  // a warning the load must give ("" for an error)
    std::string error;    // the error message ("" when the file loads)
  };
  const Case cases[] = {
      {"missing options section", drop_section(good, "#Options#"),
       [](TTestOptions& o) {
         // A missing section resets its values to the defaults and does not keep the earlier ones:
         // the options held 1 thread and 0 records before the load and must hold 3 and 1000 after
         // it.
         o.SetBlobs(false);
         o.SetIgnoreCase(false);
         o.SetViewIdentical(true);
         o.SetThreadsCount(3);
         o.SetViewRecordsCount(1000);
       },
       "Template section [#Options#] is missing; its defaults are used", ""},
      {"missing target section", drop_section(good, "#TargetDB#"),
       [](TTestOptions& o) {
         // A missing connection section also resets the whole connection, and the copy of the
         // database name in the options is emptied with it.
         TConnectionPrefs& p = o.Trg().Prefs();
         p.Host = "localhost";
         p.Port = "3306";
         p.Remote = false;
         p.DBName = "";
         p.Login = "root";
         p.Password = "";
         p.CharSet = "";
         p.FontCharset = "";
         o.TargetDBName = "";
       },
       "Template section [#TargetDB#] is missing", ""},
      {"garbage thread count", replace(good, "ThreadCount=7", "ThreadCount=seven"),
       [](TTestOptions& o) { o.SetThreadsCount(3); },
       "Template value ThreadCount=seven in section [#Options#] is not a valid number; the "
       "default 3 is used",
       ""},
      {"number beyond an integer", replace(good, "CommitAlter=17", "CommitAlter=99999999999"),
       [](TTestOptions& o) { o.SetCommitAlter(100); }, "CommitAlter=99999999999", ""},
      // A garbled flag takes the value that compares more, not the default.
      {"garbage flag", replace(good, "Blobs=1", "Blobs=yes"), [](TTestOptions&) {},
       "Template value Blobs=yes in section [#Options#] is not a valid number; 1 is used", ""},
      {"truncated file", cut_after(good, "TablePost"),
       [](TTestOptions& o) {
         // Values whose lines were cut off take their defaults, not what the options held before.
         // CommitAlter goes from the second set's 1 to 100, and the flag for inserting missing
         // rows from false to true.
         o.SetTablePostfix("_sync");
         o.ScriptFileIndex = saSaveToFile;
         o.ScriptFileName = "";
         o.SetDisableTriggers(true);
         o.SetInsertMissRecs(true);
         o.SetDeleteAddRecs(true);
         o.SetUpdateDiffRecs(true);
         o.SetSyncToNewTable(true);
         o.SetCreateComputed(true);
         o.SetUseOnlyCompareKey(false);
         o.SetAbortExecuteOnError(true);
         o.ExecuteScript = false;
         o.SetDropIndexes(false);
         o.SetCommitAlter(100);
         o.Comment().Clear();
         // The database-family options keep the value they had before: the second set's.
         dynamic_cast<TMySpecOptions&>(o.SpecOptions()).SetLockTables(false);
       },
       "Template line 'TablePost' in section [#SyncOptions#] has no value; it is ignored", ""},
      {"another product", replace(good, "Product=MyDelvora", "Product=MyOtherTool"),
       [](TTestOptions&) {}, "", "It's not a template for ORV Delvora 2007 for MySQL"},
      {"password that does not unscramble",
       replace(good, "Login=alice\nPassword=", "Login=alice\nPassword=ZZ"), [](TTestOptions&) {},
       "", "Password"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same file is overwritten for each case, so a case sees only its own template.
    WriteFileBytes(File("broken.vkt"), c.text);
    // The options before: the second set, so that a change shows.
    auto options = MakeOptions();
    FillOptions(*options, false);
    // The description is taken before the load because a refused file must leave the options
    // exactly in this state.
    const std::string before = DescribeJob(*options);
    if (!c.error.empty()) {
      try {
        options->LoadFromFile(File("broken.vkt"), version_, /*check_product=*/true);
        // ADD_FAILURE records the failure without leaving the test, so the comparison of the
        // options below still runs.
        ADD_FAILURE() << "no error";
      } catch (const Exception& error) {
        EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << error.what();
      }
      // The password case passes the product check and fails later, so values read before the
      // fault must not have reached the options.
      EXPECT_EQ(DescribeJob(*options), before);
      continue;
    }
    options->LoadFromFile(File("broken.vkt"), version_, /*check_product=*/true);
    // The template was written from the first set, so the expected result is that set plus the
    // differences the case lists. A side effect on any other described value makes the comparison
    // fail.
    auto expected = MakeOptions();
    FillOptions(*expected, true);
    c.expected_change(*expected);
    EXPECT_EQ(DescribeJob(*options), DescribeJob(*expected));
    EXPECT_NE(Warnings(*options).find(c.warning), std::string::npos) << Warnings(*options);
  }
}

// A value that cannot be read takes the choice that does no more than the user may have asked
// for, and the warning names the key, the value used and the section.
TEST_F(JobOptionsTest, UnreadableValuesTakeTheSafeChoiceAndTheWarningNamesIt) {
  struct Case {
    const char* name;
    std::string text;
    std::function<bool(const TTestOptions&)> check;
    std::string warning;
  };
  const std::string v2 = "[#General#]\nVersion=2\n";
  // An unreadable value and an absent one are treated differently. "SyncInNewTable=yes" gives
  // false, but in the last case the key is not read at all and its default, true, applies. A
  // number with trailing text such as "1x" is refused as a whole and not read as 1.
  const Case cases[] = {
      {"copies into new tables", v2 + "[#SyncOptions#]\nSyncInNewTable=yes\n",
       [](const TTestOptions& o) { return !o.GetSyncToNewTable(); },
       "Template value SyncInNewTable=yes in section [#SyncOptions#] is not a valid number; 0 "
       "is used"},
      {"BLOB comparison", v2 + "[#Options#]\nBlobs=on\n",
       [](const TTestOptions& o) { return o.GetBlobs(); },
       "Template value Blobs=on in section [#Options#] is not a valid number; 1 is used"},
      {"deleting rows", v2 + "[#SyncOptions#]\nDeleteAddRecs=1x\n",
       [](const TTestOptions& o) { return !o.GetDeleteAddRecs(); },
       "Template value DeleteAddRecs=1x in section [#SyncOptions#] is not a valid number; 0 is "
       "used"},
      {"script action", v2 + "[#SyncOptions#]\nSaveScript=one\nExecuteScript=0\n",
       [](const TTestOptions& o) { return o.ScriptFileIndex == saSaveToFile && !o.ExecuteScript; },
       "Template value SaveScript=one in section [#SyncOptions#] is not a valid number; 0 (save "
       "the script to the file) is used"},
      {"first-version script action", "[#General#]\nVersion=1\n[#SyncOptions#]\nSaveScript=?\n",
       [](const TTestOptions& o) { return o.ScriptFileIndex == saSaveToFile && !o.ExecuteScript; },
       "Template value SaveScript=? in section [#SyncOptions#] is not a valid number; 2 (save "
       "the script only, do not run it) is used"},
      // The sync options below a header cut short are not read: their defaults, and a warning
      // that names the header.
      {"option section header cut short",
       v2 + "[#Options#]\nBlobs=1\n[#SyncOptions#\nSyncInNewTable=0\n",
       [](const TTestOptions& o) { return o.GetBlobs() && o.GetSyncToNewTable(); },
       "Template section header '[#SyncOptions#' below section [#Options#] is not closed by ']'; "
       "the lines below it up to the next section are ignored"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(File("damaged.vkt"), c.text);
    // Fresh options are enough here, since each case checks only the values its damaged line or
    // header concerns.
    auto options = Load(File("damaged.vkt"));
    EXPECT_TRUE(c.check(*options)) << DescribeJob(*options);
    EXPECT_NE(Warnings(*options).find(c.warning), std::string::npos) << Warnings(*options);
  }
}

// A line without "=" may be a password joined to its key by something else: the warning names
// the key only, never the rest of the line.
TEST_F(JobOptionsTest, LineWithoutValueIsNamedByItsKeyOnly) {
  // The key name in the warning ends at the first colon, blank, tab or hyphen, so all four lines
  // are reported as 'Password'.
  for (const char* line : {"Password:Pa55word", "Password Pa55word", "Password\tPa55word",
                           "Password-Pa55word"}) {
    SCOPED_TRACE(line);
    WriteFileBytes(File("pw.vkt"), std::string("[#General#]\nVersion=2\n[#SourceDB#]\n") +
                                       "Host=db.example.org\n" + line + "\n");
    auto options = Load(File("pw.vkt"));
    EXPECT_EQ(options->Src().Prefs().Password, "");
    EXPECT_NE(Warnings(*options).find(
                  "Template line 'Password' in section [#SourceDB#] has no value; it is ignored"),
              std::string::npos)
        << Warnings(*options);
    // The whole warning text is searched, not just the expected sentence, so the value must not
    // appear in any other warning either.
    EXPECT_EQ(Warnings(*options).find("Pa55word"), std::string::npos) << Warnings(*options);
  }
}

TEST_F(JobOptionsTest, TemplateWithoutProductKeyIsAccepted) {
  WriteFileBytes(File("p.vkt"), "[#General#]\nVersion=2\n[#Options#]\nBlobs=1\n");
  // With the product check on, a different product name is refused but an absent one passes. Blobs
  // is false by default, so finding it true shows that the file was really read.
  auto options = Load(File("p.vkt"), /*check_product=*/true);
  EXPECT_TRUE(options->GetBlobs());
}

TEST_F(JobOptionsTest, ScriptFileIndexPropertyRefusesOrdinalsThatNameNoAction) {
  auto options = MakeOptions();
  const TPropInfo* prop = GetPropInfo(*options, "ScriptFileIndex");
  // A fatal assertion is needed here because the next lines dereference the pointer.
  ASSERT_NE(prop, nullptr);
  // The property accepts only the ordinals of the two actions, 0 and 1. The 2 that a version 1
  // template may hold has to be remapped before it gets this far.
  EXPECT_THROW(prop->set_ordinal(*options, 2), EConvertError);
  EXPECT_THROW(prop->set_ordinal(*options, -1), EConvertError);
  // A refused ordinal must leave the field as it was, here at the default.
  EXPECT_EQ(options->ScriptFileIndex, saSaveToFile);
  const std::string assignments[] = {"ScriptFileIndex=saDontSaveToFile", "DropIndexes=True"};
  // Assignment by text goes through the properties too: the enumeration is given by the name of
  // its value and the flag as True.
  SetPropertiesFromStrings(options.get(), assignments);
  EXPECT_EQ(options->ScriptFileIndex, saDontSaveToFile);
  EXPECT_TRUE(options->GetDropIndexes());
}

TEST_F(JobOptionsTest, SpecOptionsFollowTheServerType) {
  struct Case {
    std::uint8_t server_type;
    const char* class_name;
  };
  for (const Case& c :
       {Case{kServerTypeMSSQL, "TMsSpecOptions"}, Case{kServerTypeMySQL, "TMySpecOptions"},
        Case{kServerTypeNotSet, "TBaseSpecOptions"}}) {
    // The server type is shared state outside the options and decides which spec options class new
    // options get, so it must be set before MakeOptions().
    SetServerType(c.server_type);
    auto options = MakeOptions();
    EXPECT_EQ(options->SpecOptions().ClassName(), c.class_name);
    if (auto* ms = dynamic_cast<TMsSpecOptions*>(&options->SpecOptions())) {
      EXPECT_FALSE(ms->GetFastComparison());
    }
  }
  // MySQL is set again for the defaults checked below and because FillOptions() casts the spec
  // options to the MySQL class.
  SetServerType(kServerTypeMySQL);
  auto options = MakeOptions();
  EXPECT_EQ(options->GetThreadsCount(), 3);
  EXPECT_TRUE(options->GetViewIdentical());
  EXPECT_EQ(options->FontName, "MS Sans Serif");
  EXPECT_EQ(options->FontCharset, 1);
}

// ---- Engine -----------------------------------------------------------------------------------

TEST_F(JobOptionsTest, AssignToDataCompareSetsTheSynchronizationOptions) {
  struct Case {
    bool delete_add, insert_miss, update_diff;
    TcmpTypes kinds;
  };
  // Each flag stands for one kind of row difference: deleting handles additional rows, inserting
  // missing ones and updating different ones. No flag gives an empty set, all three give the three
  // bits combined.
  const Case cases[] = {
      {false, false, false, 0},
      {true, false, false, CmpTypeBit(cmptAdditional)},
      {false, true, false, CmpTypeBit(cmptMissing)},
      {false, false, true, CmpTypeBit(cmptDifferent)},
      {true, true, true,
       static_cast<TcmpTypes>(CmpTypeBit(cmptAdditional) | CmpTypeBit(cmptMissing) |
                              CmpTypeBit(cmptDifferent))},
  };
  for (const Case& c : cases) {
    // Null arguments are enough because the test only writes and reads the engine's settings and
    // never runs a comparison.
    TMyDataCompare engine(nullptr, nullptr, nullptr);
    // Both values are set beforehand to see what the copy does to them: the identical bit must
    // disappear, because STypes is replaced and not added to, while AbortExecuteOnError must
    // survive.
    engine.SyncOptions().AbortExecuteOnError = true;
    engine.SyncOptions().STypes = CmpTypeBit(cmptIdentical);
    auto options = MakeOptions();
    FillOptions(*options, true);
    // These three calls override what the first set chose; the remaining expectations are the
    // first set's values and are the same for every case.
    options->SetDeleteAddRecs(c.delete_add);
    options->SetInsertMissRecs(c.insert_miss);
    options->SetUpdateDiffRecs(c.update_diff);
    options->AssignToDataCompare(engine);
    const TSyncOptions& sync = engine.SyncOptions();
    EXPECT_EQ(sync.STypes, c.kinds);
    EXPECT_TRUE(sync.CreateScript());  // the MySQL options always write a script
    EXPECT_TRUE(sync.TargetToSource);
    EXPECT_FALSE(sync.ToNewTable);
    EXPECT_EQ(sync.TablePostfix, "_new");
    EXPECT_FALSE(sync.DisableTriggers);
    EXPECT_FALSE(sync.CreateComputed);
    EXPECT_TRUE(sync.UseOnlyCompareKey);
    EXPECT_EQ(sync.CommitAfter, 17);
    // The flag named AbortExecuteOnError in the options arrives in the engine's AbortOnError. The
    // first set has it false, so the engine's own AbortExecuteOnError staying true shows that the
    // two are not mixed up.
    EXPECT_FALSE(sync.AbortOnError);
    EXPECT_TRUE(sync.AbortExecuteOnError);  // not the options' to change
    EXPECT_TRUE(sync.DropIndexes);
    EXPECT_TRUE(engine.LockTables);
  }
}

// ---- Registry preferences ---------------------------------------------------------------------

const char* const kPreferencesPath = "Software\\ORV\\MySQL Delvora\\Preferences";

TEST_F(JobOptionsTest, RegistryPreferencesRoundTrip) {
  for (const bool crypt : {true, false}) {
    SCOPED_TRACE(crypt ? "keyed scrambling" : "mask scrambling");
    auto saved = MakeOptions();
    FillOptions(*saved, true);
    // Without this flag the job options would not be written, and the comparison after loading
    // would fail.
    saved->SetSaveConfig(true);
    saved->StorePassword = true;
    saved->CryptPassword = crypt;
    saved->ConfirmExit = false;
    saved->ConfirmRecomparing = false;
    saved->ShowDefinitionHint = false;
    saved->FontName = "Courier New";
    saved->FontCharset = 204;
    saved->SetBothConnect(true);
    saved->Templates().Add("/home/u/a b.vkt");
    saved->Templates().Add("/home/u/c.vkt");
    saved->SaveToRegistry();

    auto loaded = MakeOptions();
    loaded->LoadFromRegistry();
    // ExecuteScript and the comment are never kept in the registry.
    EXPECT_FALSE(loaded->ExecuteScript);
    EXPECT_EQ(loaded->Comment().Count(), 0);
    // The saved options are reduced to what the registry can give back before the two are
    // compared; the first set has a script to execute and several comment lines.
    saved->ExecuteScript = false;
    saved->Comment().Clear();
    EXPECT_EQ(DescribeJob(*loaded), DescribeJob(*saved));
    EXPECT_TRUE(loaded->GetSaveConfig());
    EXPECT_TRUE(loaded->StorePassword);
    EXPECT_EQ(loaded->CryptPassword, crypt);
    EXPECT_FALSE(loaded->ConfirmExit);
    EXPECT_FALSE(loaded->ConfirmRecomparing);
    EXPECT_FALSE(loaded->ShowDefinitionHint);
    EXPECT_EQ(loaded->FontName, "Courier New");
    EXPECT_EQ(loaded->FontCharset, 204);
    EXPECT_TRUE(loaded->GetBothConnect());
    // The comma text quotes only the entry that contains a space, which shows that the two paths
    // came back as two entries.
    EXPECT_EQ(loaded->Templates().CommaText(), "\"/home/u/a b.vkt\",/home/u/c.vkt");
    EXPECT_EQ(Warnings(*loaded), "");
  }
  // Booleans and integers as DWORD values, strings as text, the database-family options by
  // property.
  const std::string dump = test::DumpRegistry(*RegStore::Default(), kPreferencesPath);
  // Most of these strings include the line break, so that "dword:7" cannot match a longer number
  // such as 70. SaveScript is 1 because the first set does not save to a file, and FillIdentical
  // holds the flag for viewing identical rows, which that set turns off.
  for (const char* line :
       {"Blobs=dword:1\n", "ThreadCount=dword:7\n", "SaveScript=dword:1\n",
        "TablePostfix=sz:_new\n", "FillIdentical=dword:0\n", "SaveConfig=dword:1\n", "LockTables="})
    EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
  EXPECT_EQ(dump.find("ExecuteScript"), std::string::npos);
  EXPECT_NE(dump.find("Preferences\\SourceDB\\Connect\\Last]"), std::string::npos) << dump;
}

TEST_F(JobOptionsTest, WithoutSaveConfigOnlyTheAlwaysKeptValuesAreStored) {
  {
    // Connection settings from an earlier run.
    TRegistry reg;
    // The key does not exist yet, so OpenKey is told to create it.
    ASSERT_TRUE(
        reg.OpenKey("\\" + std::string(kPreferencesPath) + "\\SourceDB\\Connect\\Last", true));
    reg.WriteString("Host", "earlier.example.org");
  }
  auto saved = MakeOptions();
  FillOptions(*saved, true);
  saved->SetSaveConfig(false);
  saved->SaveToRegistry();
  const std::string prefix = "[" + std::string(kPreferencesPath) + "]\n";
  // The complete dump is compared, so any additional value that gets stored fails the test. The
  // earlier host must be neither removed nor replaced by the host of the first set.
  EXPECT_EQ(test::DumpRegistry(*RegStore::Default(), kPreferencesPath),
            prefix +
                "ConfirmExit=dword:1\nCryptPassword=dword:0\nFontCharset=dword:1\n"
                "FontName=sz:MS Sans Serif\nSaveConfig=dword:0\nStorePassword=dword:0\n"
                "[" +
                kPreferencesPath +
                "\\SourceDB]\n"
                "[" +
                kPreferencesPath +
                "\\SourceDB\\Connect]\n"
                "[" +
                kPreferencesPath + "\\SourceDB\\Connect\\Last]\nHost=sz:earlier.example.org\n");

  // With SaveConfig stored as 0 the load must leave the job options alone, including the
  // connection, although a host from the earlier run is still in the registry.
  auto loaded = MakeOptions();
  FillOptions(*loaded, false);
  const std::string before = DescribeJob(*loaded);
  loaded->LoadFromRegistry();
  EXPECT_EQ(DescribeJob(*loaded), before);
}

TEST_F(JobOptionsTest, FontPreferences) {
  // The hook replaces the list of installed fonts. With a single family in it the default font is
  // that family, whatever the machine has installed.
  SetFontFamiliesHook([] { return std::vector<std::string>{"Courier New"}; });
  auto options = MakeOptions();
  options->FontCharset = 77;
  options->LoadFromRegistry();  // no FontName stored: the default font
  EXPECT_EQ(options->FontName, "Courier New");
  EXPECT_EQ(options->FontCharset, 77);
  // The hook is not tied to this fixture, so it is removed here or it would stay in force for
  // later tests.
  SetFontFamiliesHook(nullptr);

  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\" + std::string(kPreferencesPath), true));
  reg.WriteString("FontName", "Lucida Console");
  options->LoadFromRegistry();  // a name without character set keeps the character set
  EXPECT_EQ(options->FontName, "Lucida Console");
  EXPECT_EQ(options->FontCharset, 77);
  // Once both values are stored, the character set from the registry replaces the 77 that was kept
  // so far.
  reg.WriteInteger("FontCharset", 186);
  options->LoadFromRegistry();
  EXPECT_EQ(options->FontCharset, 186);
}

TEST_F(JobOptionsTest, RegistryValuesOfTheWrongTypeOrRangeAreRefused) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\" + std::string(kPreferencesPath), true));
  // SaveConfig must be stored as true, otherwise the load skips the job options and never looks at
  // SaveScript.
  reg.WriteBool("SaveConfig", true);
  reg.WriteInteger("SaveScript", 9);
  auto options = MakeOptions();
  // Starting from the other action shows that the refused 9 sets the fallback and does not just
  // leave the field unchanged.
  options->ScriptFileIndex = saDontSaveToFile;
  options->LoadFromRegistry();
  EXPECT_EQ(options->ScriptFileIndex, saSaveToFile);
  EXPECT_NE(Warnings(*options).find("SaveScript=9"), std::string::npos) << Warnings(*options);

  // A value of the wrong type is treated more strictly than one out of range: text where a DWORD
  // is expected makes the load throw, while the 9 above only gave a warning.
  reg.WriteString("Blobs", "1");
  EXPECT_THROW(options->LoadFromRegistry(), ERegistryException);
}

// ---- Localized messages -----------------------------------------------------------------------

class LangFormatTest : public ::testing::Test {
 protected:
  LangFormatTest() {
    // Only sRows and sIndexed can be formatted with the arguments the tests pass. The others ask
    // for a number where text is given, need a second argument, break off after the percent sign
    // or demand an excessive width.
    WriteFileBytes(dir_.File("de.lng"),
                   "[General Settings]\n"
                   "LanguageName=\"Deutsch\"\n"
                   "[Additional]\n"
                   "sRows=\"Zeilen: %d\"\n"
                   "sWrongKind=\"Tabelle %d\"\n"
                   "sExtra=\"Tabelle %s in %s\"\n"
                   "sBroken=\"Tabelle %\"\n"
                   "sIndexed=\"%1:s vor %0:s\"\n"
                   "sHuge=\"%100001s\"\n");
    // An entry pairs a language name with its file, and the index passed to SetActiveLanguage()
    // counts these entries. The source is made the global one only after it is set up.
    source_.Languages().Add("Deutsch=" + dir_.File("de.lng"));
    source_.SetActiveLanguage(0);
    SetLangSource(&source_);
  }
  // The destructor body runs before the members are destroyed, so the global pointer is cleared
  // while source_ still exists.
  ~LangFormatTest() override { SetLangSource(nullptr); }

  // Members are destroyed in reverse order, so the directory with the language file outlives the
  // source that refers to it.
  test::TempDir dir_;
  TZanvoLanguageSource source_;
};

TEST_F(LangFormatTest, TranslationsThatDoNotFitTheArgumentsFallBackToTheDefault) {
  struct Case {
    const char* ident;
    const char* default_text;
    std::vector<TVarRec> args;
    const char* expected;
  };
  // A translation is used only if it can be formatted with the given arguments; otherwise the
  // default text is formatted instead. Indexed placeholders may reorder: with "a" and "b", "%1:s
  // vor %0:s" takes argument 1 first and gives "b vor a".
  const Case cases[] = {
      {"sRows", "Rows: %d", {5}, "Zeilen: 5"},
      {"sWrongKind", "Table %s", {"t1"}, "Table t1"},
      {"sExtra", "Table %s", {"t1"}, "Table t1"},
      {"sBroken", "Table %s", {"t1"}, "Table t1"},
      {"sIndexed", "%0:s before %1:s", {"a", "b"}, "b vor a"},
      {"sHuge", "Table %s", {"t1"}, "Table t1"},
      {"sMissing", "Table %s of %d", {"t1", 3}, "Table t1 of 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ident);
    EXPECT_EQ(FormatLangString(c.ident, c.default_text, c.args), c.expected);
    // The UTF-16 variant must choose between translation and default in the same way.
    EXPECT_EQ(FormatLangStringW(Utf8ToUtf16(c.ident), Utf8ToUtf16(c.default_text), c.args),
              Utf8ToUtf16(c.expected));
  }
  // A default that does not fit is the caller's mistake.
  EXPECT_THROW(FormatLangString("sMissing", "Table %d", {"t1"}), EConvertError);
}

// Workers look texts up while the main thread switches the current section and the language.
TEST_F(LangFormatTest, LookupsFromWorkersConcurrentWithLanguageChanges) {
  // Workers only count mismatches in an atomic, and the main thread checks the total once they are
  // all joined.
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w)
    workers.emplace_back([&] {
      while (!stop.load()) {
        const std::string text = FormatLangString("sRows", "Rows: %d", {7});
        // Either language may be active at the moment of the lookup, so both complete texts are
        // right. Anything else, such as a mixture of the two, counts as wrong.
        if (text != "Zeilen: 7" && text != "Rows: 7") ++wrong;
        std::string raw;
        GetLangString("sExtra", "x", raw);
        if (raw != "Tabelle %s in %s" && raw != "x") ++wrong;
      }
    });
  for (int i = 0; i < 200; ++i) {
    // Neither section exists in the language file. The texts stand under [Additional], so a change
    // of section must not produce a third result.
    source_.SetSection(i % 2 ? "Form1" : "Form2");
    // Index -1 turns the translation off, which happens for i = 0, 3, 6 and so on; the other
    // rounds turn German back on.
    source_.SetActiveLanguage(i % 3 == 0 ? -1 : 0);
  }
  // The flag must be set before joining, because the workers loop until they see it and join()
  // would otherwise never return.
  stop.store(true);
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace dv
