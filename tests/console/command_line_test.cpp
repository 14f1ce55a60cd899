// The console program's command line without a database: argument splitting, percentages, the
// banner, usage and early errors, the logs as the run writes them, progress output and the
// execution counters, the quiet switch and the language switch.
#include "console/command_line.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "baseapp/file_version.h"
#include "baseapp/lang_strings.h"
#include "baseapp/language_source.h"
#include "console/console_log.h"
#include "console/console_options.h"
#include "platform/reg_store.h"
#include "platform/string_list.h"
#include "tests/console/console_fixture.h"
#include "tests/support/file_checks.h"
#include "tests/support/temp_dir.h"

namespace dv {
namespace {

using test::FileMode;

using test::ConsoleFolder;
using test::LastRunOfLog;
using test::ReadFileBytes;
using test::RunConsole;
using test::ScopedEnv;
using test::TempDir;
using test::WriteFileBytes;

// A new log starts with this line, and a log that already holds lines gets no second one. The
// tests below check that by comparing find with rfind: equal positions rule out a second header.
constexpr char kHeader[] = "--- Log of execution of ORV Delvora 2007 for MySQL ---";

// Copies the list into a vector so that one EXPECT_EQ compares order, count and content, and
// prints both sides on a failure.
std::vector<std::string> Items(const TStringList& list) {
  std::vector<std::string> items;
  for (int i = 0; i < list.Count(); ++i) items.push_back(list[i]);
  return items;
}

// ---- SplitQuoted, ExtractQuotedValue, Percent -------------------------------------------------

struct SplitCase {
  std::string text;
  // What the split is to append, in order; its size is also the return value expected of
  // SplitQuoted.
  std::vector<std::string> items;
};

class SplitQuotedTest : public ::testing::TestWithParam<SplitCase> {};

// The list holds an item before the call, so the test sees that SplitQuoted appends instead of
// clearing, and that its result counts the added items only: "a , ,b ," leaves three items in the
// list but returns 2.
TEST_P(SplitQuotedTest, SplitsAtSeparatorsOutsideQuotes) {
  TStringList list;
  list.Add("kept");
  const int added = SplitQuoted(list, GetParam().text, ',');
  std::vector<std::string> expected = {"kept"};
  expected.insert(expected.end(), GetParam().items.begin(), GetParam().items.end());
  EXPECT_EQ(Items(list), expected);
  EXPECT_EQ(added, static_cast<int>(GetParam().items.size()));
}

// Blanks around an item are trimmed and empty items dropped, even a quoted one: '"",x' yields only
// x. Inside quotes a comma does not separate and a doubled quote stands for one. A quote that is
// not closed makes the whole rest one item, with its quote kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitQuotedTest,
    ::testing::Values(SplitCase{"Deutsch=de.lng,English=en.lng",
                                {"Deutsch=de.lng", "English=en.lng"}},
                      SplitCase{" a , ,b ,", {"a", "b"}}, SplitCase{"", {}}, SplitCase{",,", {}},
                      SplitCase{R"("Fr=fr, neu.lng",De=de.lng)", {"Fr=fr, neu.lng", "De=de.lng"}},
                      SplitCase{R"("say ""hi, there""",w)", {R"(say "hi, there")", "w"}},
                      // Only an item that begins with a quote is quoted.
                      SplitCase{R"(a"b,c",d)", {R"(a"b)", R"(c")", "d"}},
                      SplitCase{R"("open,rest)", {R"("open,rest)"}}, SplitCase{R"("",x)", {"x"}}));

// Outer blanks go in either case, but quotes only if the trimmed text both begins and ends with
// one. Doubled quotes inside then shrink to one: of four quotes the outer two are removed and the
// inner pair becomes a single quote.
TEST(ExtractQuotedValueTest, UnquotesOnlyWholeQuotedTexts) {
  EXPECT_EQ(ExtractQuotedValue(R"(  "a""b"  )"), R"(a"b)");
  // A lone quote cannot be the opening and the closing one at once, so the text stays as it is.
  EXPECT_EQ(ExtractQuotedValue(R"(")"), R"(")");
  EXPECT_EQ(ExtractQuotedValue(R"("")"), "");
  EXPECT_EQ(ExtractQuotedValue(R"("""")"), R"(")");
  EXPECT_EQ(ExtractQuotedValue(R"( plain "x" )"), R"(plain "x")");
}

// One call of Percent and its result. The position may lie beyond the total or below zero, and the
// total may be zero or negative.
struct PercentCase {
  std::int64_t position;
  std::int64_t total;
  int percent;
};

class PercentTest : public ::testing::TestWithParam<PercentCase> {};

// The fraction is cut, not rounded: 2 of 3 is 66 and 1 of 200 is 0. A total of zero or less counts
// as done (100), and a position past the total is capped at 100. There is no cap at the lower end:
// -5 of 10 gives -50.
TEST_P(PercentTest, TruncatesAndCaps) {
  EXPECT_EQ(Percent(GetParam().position, GetParam().total), GetParam().percent);
}

// The largest total shows up careless arithmetic. Multiplying kMax - 1 by 100 would overflow 64
// bits, and as doubles kMax - 1 and kMax are the same number, which would give 100 where 99 is
// expected.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
INSTANTIATE_TEST_SUITE_P(
    Cases, PercentTest,
    ::testing::Values(PercentCase{5, 0, 100}, PercentCase{1, 3, 33}, PercentCase{2, 3, 66},
                      PercentCase{3, 3, 100}, PercentCase{0, 10, 0}, PercentCase{1, 200, 0},
                      PercentCase{7, -4, 100}, PercentCase{9, 8, 100}, PercentCase{kMax, kMax, 100},
                      PercentCase{kMax - 1, kMax, 99}, PercentCase{-5, 10, -50}));

// ---- Log lines and files ----------------------------------------------------------------------

TEST(LogLinesTest, TakesTextLikeAStringListText) {
  using Lines = std::vector<std::string>;
  // An empty text has no line at all, while a single line break is one empty line: a break ends a
  // line and does not open another. So a text with and without a final break gives the same lines.
  EXPECT_EQ(LogLines(""), Lines{});
  EXPECT_EQ(LogLines("\r\n"), Lines{""});
  EXPECT_EQ(LogLines("a"), Lines{"a"});
  EXPECT_EQ(LogLines("a\r\n"), Lines{"a"});
  // CR LF counts as one break, and a bare LF or a bare CR as one each, so the three breaks here
  // make four lines.
  EXPECT_EQ(LogLines("a\r\nb\nc\rd"), (Lines{"a", "b", "c", "d"}));
  EXPECT_EQ(LogLines("\n\n"), (Lines{"", ""}));
  EXPECT_EQ(LogLines("x\r\n\r\ny"), (Lines{"x", "", "y"}));
}

// The place of the log follows from the program's path alone: its extension, if it has one, is
// replaced by ".log", and only a folder that cannot be written moves the file elsewhere.
TEST(MainLogTest, LiesNextToAWritableProgramFolderElseInTheStateFolder) {
  TempDir dir;
  EXPECT_EQ(MainLogFileName(dir.File("MyDelvoraC")), dir.File("MyDelvoraC.log"));
  EXPECT_EQ(MainLogFileName(dir.File("prog.bin")), dir.File("prog.log"));

  // A folder that cannot be written (one that does not exist stands for it, also for root).
  ScopedEnv state("XDG_STATE_HOME", dir.File("state/deeper").c_str());
  const std::string log = MainLogFileName(dir.File("missing/MyDelvoraC"));
  EXPECT_EQ(log, dir.File("state/deeper/MyDelvora/MyDelvoraC.log"));
  // Asking for the name already makes the missing folders of the path, and the last one is open to
  // its owner only.
  EXPECT_EQ(FileMode(dir.File("state/deeper/MyDelvora")), 0700);

  // A relative state folder does not count: the home folder's.
  ScopedEnv relative("XDG_STATE_HOME", "relative/state");
  // HOME points into the temporary folder too, so that the fallback does not make folders in the
  // real home of whoever runs the tests.
  ScopedEnv home("HOME", dir.File("home").c_str());
  EXPECT_EQ(MainLogFileName(dir.File("missing/MyDelvoraC")),
            dir.File("home/.local/state/MyDelvora/MyDelvoraC.log"));
}

// The same fallback through a whole run: the program's folder does not exist, yet the run's error
// must still reach a log, here below the "state" folder of the fixture.
TEST(MainLogTest, RunOfAProgramInAnUnwritableFolderLogsIntoTheStateFolder) {
  ConsoleFolder folder;
  const auto run = RunConsole({}, folder.File("not-there/MyDelvoraC"));
  const std::string log = ReadFileBytes(folder.File("state/MyDelvora/MyDelvoraC.log"));
  EXPECT_NE(log.find(kHeader), std::string::npos) << log;
  EXPECT_NE(log.find("ERROR: File is not specified"), std::string::npos) << log;
}

TEST(CommandLineLogTest, LinesReachTheFileAsTheRunGoes) {
  ConsoleFolder folder;
  std::ostringstream out;
  {
    // Constructing the object is enough to make the log and write its header; the checks below run
    // before any line is written.
    TMyCommandLine line({}, folder.Program(), out);
    EXPECT_EQ(line.LogFileName(), folder.MainLog());
    EXPECT_EQ(ReadFileBytes(folder.MainLog()), std::string(kHeader) + "\n");
    // The log is readable and writable by its owner only.
    EXPECT_EQ(FileMode(folder.MainLog()), 0600);

    // The second argument of WriteLine sends the line to the log as well, the third marks it as an
    // error and puts the "ERROR: " prefix before it. Without them a line goes to the console
    // alone.
    line.WriteLine("printed and logged", true);
    line.WriteLine("printed only");
    // Progress is printed without a line break and, without a second argument, not logged. The
    // error after it therefore has to end the progress line first, which is the extra line break
    // in the console text expected below.
    line.WriteProgress("\rprogress only");
    line.WriteLine("went wrong", true, true);
    // Texts are taken apart as LogLines does it: the empty text adds nothing, the single line
    // break after it adds one empty line, and the last text adds two lines. That is why the
    // expected log has exactly one blank line before "two".
    line.AppendToLog("");
    line.AppendToLog("\r\n");
    line.AppendToLog("two\r\nlines");
    // Written already while the object lives (a killed run leaves this much).
    EXPECT_EQ(ReadFileBytes(folder.MainLog()), std::string(kHeader) +
                                                   "\nprinted and logged\nERROR: went wrong\n"
                                                   "\ntwo\nlines\n");
  }
  EXPECT_EQ(out.str(), "printed and logged\nprinted only\n\rprogress only\nERROR: went wrong\n");

  // The next run appends to the same file, without a second header.
  RunConsole({}, folder.Program());
  const std::string log = ReadFileBytes(folder.MainLog());
  EXPECT_EQ(log.find(kHeader), log.rfind(kHeader));
  EXPECT_NE(log.find("lines\nERROR: File is not specified\n"), std::string::npos) << log;
}

TEST(CommandLineLogTest, ExtraLogKeepsOldContentOrStartsWithTheHeader) {
  ConsoleFolder folder;
  const std::string old_extra = folder.File("old.log");
  WriteFileBytes(old_extra, "an old line\n");
  // The switch is recognized in any case of its letters, and the file name follows it without a
  // blank. The next run uses the lower-case form on the same file.
  RunConsole({"/?", "-LOG" + old_extra}, folder.Program());
  EXPECT_EQ(ReadFileBytes(old_extra), "an old line\n");  // the usage is not logged
  RunConsole({"missing.vkt", "-log" + old_extra}, folder.Program());
  const std::string extra = ReadFileBytes(old_extra);
  // rfind with position 0 can only match at the very start, so this means "begins with". The old
  // content must still stand before what the run appended.
  EXPECT_EQ(extra.rfind("an old line\n", 0), 0u) << extra;
  EXPECT_NE(extra.find("ERROR: File '" + folder.File("missing.vkt") + "' is not found"),
            std::string::npos)
      << extra;
  // The extra log held a line before the run, so it is not new and gets no header.
  EXPECT_EQ(extra.find(kHeader), std::string::npos);

  // A new extra log starts with the header, and a new main log holds it once; of two "-log"
  // switches only the last one is written.
  const std::string first = folder.File("first.log");
  const std::string second = folder.File("second.log");
  // A second folder gives a main log that does not exist yet, so the run has two new logs to begin
  // and each must get its own header once.
  ConsoleFolder fresh;
  RunConsole({"missing.vkt", "-log" + first, "-log" + second}, fresh.Program());
  EXPECT_EQ(ReadFileBytes(second).rfind(std::string(kHeader) + "\n", 0), 0u);
  EXPECT_NE(ReadFileBytes(second).find("is not found"), std::string::npos);
  // FileMode gives -1 for a file that does not exist: the log named by the earlier switch is not
  // even created.
  EXPECT_EQ(FileMode(first), -1);
  const std::string main_log = ReadFileBytes(fresh.MainLog());
  EXPECT_EQ(main_log.rfind(std::string(kHeader) + "\n", 0), 0u) << main_log;
  EXPECT_EQ(main_log.find(kHeader), main_log.rfind(kHeader)) << main_log;
  // A main log that holds lines already gets no header for the new extra log.
  const std::string third = folder.File("third.log");
  RunConsole({"missing.vkt", "-log" + third}, fresh.Program());
  // Whether a header is due is decided for each log by itself: the third log is new and gets one,
  // the main log has content and does not.
  EXPECT_EQ(ReadFileBytes(third).rfind(std::string(kHeader) + "\n", 0), 0u);
  const std::string longer = ReadFileBytes(fresh.MainLog());
  EXPECT_EQ(longer.find(kHeader), longer.rfind(kHeader)) << longer;
}

// The template exists and is readable, so the log switch is the only reason to fail: once it has
// no file name, once its file lies in a folder that does not exist.
TEST(CommandLineLogTest, ExtraLogThatCannotBeOpenedStopsTheRunBeforeAnything) {
  ConsoleFolder folder;
  WriteFileBytes(folder.File("job.vkt"), "[#General#]\nVersion=2\n");
  for (const std::string& log_switch :
       {std::string("-log"), "-log" + folder.File("no/such/folder/x.log")}) {
    const auto run = RunConsole({folder.File("job.vkt"), log_switch}, folder.Program());
    EXPECT_EQ(run.exit_code, 1) << log_switch;
    EXPECT_NE(run.out.find("ERROR: "), std::string::npos) << run.out;
    // The message must be about the log; a missing template would be told with these words.
    EXPECT_EQ(run.out.find("is not found"), std::string::npos) << run.out;
    const std::string log = ReadFileBytes(folder.MainLog());
    EXPECT_EQ(log.find("Start comparing"), std::string::npos) << log;
    // The main log is open by then, so the error about the extra log can still be read there.
    EXPECT_NE(log.find("ERROR: "), std::string::npos) << log;
  }
}

// ---- Banner, usage and early stops ------------------------------------------------------------

std::string Banner() {
  std::string version;
  // The version is asked of the program at run time, so the expected banner stays right when the
  // version changes.
  GetAppFileVersion(version);
  return "\nORV Delvora 2007 for MySQL\nVersion: " + version + "\n\n";
}

// The whole output is compared, not a part of it, so any added line or changed blank line in the
// banner fails here.
TEST(CommandLineRunTest, WithoutArgumentsPrintsTheErrorAndFails) {
  ConsoleFolder folder;
  const auto run = RunConsole({}, folder.Program());
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, Banner() + "\nERROR: File is not specified\n");
}

TEST(CommandLineRunTest, UsageIsPrintedAndSucceeds) {
  ConsoleFolder folder;
  const std::string p = folder.Program();
  const auto run = RunConsole({"/?", "-L"}, p);
  EXPECT_EQ(run.exit_code, 0);
  // The usage shows the program's path as it was passed in, both in the template line and in the
  // examples. The text has to match to the last character, line breaks included.
  EXPECT_EQ(run.out, Banner() + "\nTemplate: \n    " + p +
                         " TemplatePath [-L] [-B]\n"
                         "[-L] - Apply current localization set in Wizard Application\n"
                         "[-B] - Run application in the background mode\n"
                         "For Example: \n    " +
                         p + " ~/YourTemplate.vkt\nor\n    " + p +
                         " ~/YourTemplate.vkt -L\n\n"
                         "Returned error codes:\n"
                         "0 - Comparing completed successfully\n"
                         "1 - Comparing error\n");
  // The log is begun as for any run, but the usage text stays out of it: only the header is there.
  EXPECT_EQ(ReadFileBytes(folder.MainLog()), std::string(kHeader) + "\n");
}

// None of the templates exists, so the error names the path that was looked up, and this is how
// the test sees how each argument was resolved. The second case also shows that an unknown switch
// does not change the result.
TEST(CommandLineRunTest, TemplatePathsAndSwitches) {
  ConsoleFolder folder;
  struct Case {
    std::vector<std::string> args;
    // The path the error must name, after the program's folder was put before a bare name.
    std::string looked_up;
  };
  const Case cases[] = {
      // A bare name lies next to the program; a path with a folder part is used unchanged.
      {{"job.vkt"}, folder.File("job.vkt")},
      {{"sub/job.vkt", "-B", "unknown"}, "sub/job.vkt"},
      // A switch in the first place is the template's name.
      {{"-L", "-L"}, folder.File("-L")},
      {{"-B"}, folder.File("-B")},
  };
  for (const Case& c : cases) {
    const auto run = RunConsole(c.args, folder.Program());
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.out.find("ERROR: File '" + c.looked_up + "' is not found\n"), std::string::npos)
        << run.out;
  }
  std::ostringstream out;
  // The object is made without running it, which shows the switches as parsed. They are given in
  // other letter cases than in the usage text, and none of them is in the first place, where it
  // would be taken for the template.
  TMyCommandLine line({"x.vkt", "-b", "-l", "-Log" + folder.File("extra.txt")}, folder.Program(),
                      out);
  EXPECT_TRUE(line.QuietSwitch());
  EXPECT_TRUE(line.LocalizationSwitch());
  EXPECT_EQ(line.ExtraLogFileName(), folder.File("extra.txt"));
}

TEST(CommandLineRunTest, TemplateThatCannotBeReadIsAnErrorLine) {
  ConsoleFolder folder;
  const std::string job = folder.File("broken.vkt");
  // A scrambled password that is not hexadecimal text.
  WriteFileBytes(job,
                 "[#General#]\nVersion=2\n[#SourceDB#]\nHost=db.example\nPassword=ZZ-not-hex\n");
  const auto run = RunConsole({job}, folder.Program());
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.out.find("\nERROR: "), std::string::npos) << run.out;
  // The error may tell that the password cannot be read, but the value from the file must not be
  // shown with it.
  EXPECT_EQ(run.out.find("ZZ-not-hex"), std::string::npos) << run.out;
  const std::string log = ReadFileBytes(folder.MainLog());
  EXPECT_NE(log.find("ERROR: "), std::string::npos) << log;
  EXPECT_EQ(log.find("Start comparing"), std::string::npos) << log;
}

// A port that is no port number, or a tunnel setting that cannot be read, stops the run before
// anything is connected, with the key, the section and the value.
TEST(CommandLineRunTest, TemplateConnectionValuesThatCannotBeUsedStopBeforeConnecting) {
  ConsoleFolder folder;
  const std::string job = folder.File("port.vkt");
  // The lines put into the target's section, and the beginning of the error expected. "20702x"
  // starts with a valid number: the whole value has to be one. The last case keeps a valid port,
  // so that only the tunnel type can be at fault.
  const std::pair<std::string, std::string> cases[] = {
      {"Port=abc", "Template value Port=abc in section [#TargetDB#] is not a port number from 1 "
                   "to 65535"},
      {"Port=99999", "Template value Port=99999 in section [#TargetDB#] is not a port number"},
      {"Port=-1", "Template value Port=-1 in section [#TargetDB#] is not a port number"},
      {"Port=20702x", "Template value Port=20702x in section [#TargetDB#] is not a port number"},
      {"Port=3306\nTunnelType=ttSHH",
       "Template value TunnelType=ttSHH in section [#TargetDB#] names no tunnel type"},
  };
  for (const auto& [lines, error] : cases) {
    SCOPED_TRACE(lines);
    // The source's section is complete and valid, so the run can only stop at the target's values,
    // and the error has to name that section.
    WriteFileBytes(job, "[#General#]\nVersion=2\n[#SourceDB#]\nHost=127.0.0.1\nRemote=1\n"
                        "Port=3306\n[#TargetDB#]\nHost=127.0.0.1\nRemote=1\n" +
                            lines + "\n");
    const auto run = RunConsole({job}, folder.Program());
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.out.find("\nERROR: " + error), std::string::npos) << run.out;
    EXPECT_EQ(ReadFileBytes(folder.MainLog()).rfind("Start comparing"), std::string::npos);
  }
}

// A password line without "=" is named by its key in the warning; the rest of the line reaches
// neither the output nor the log.
TEST(CommandLineRunTest, MalformedPasswordLineIsNotEchoed) {
  ConsoleFolder folder;
  const std::string job = folder.File("pw.vkt");
  // Port 1 on the loopback: nothing listens, the run fails at connecting.
  WriteFileBytes(job,
                 "[#General#]\nVersion=2\n[#SourceDB#]\nHost=127.0.0.1\nRemote=1\nPort=1\n"
                 "Password:Top5ecretA\n[#TargetDB#]\nHost=127.0.0.1\nRemote=1\nPort=1\n"
                 "Password Top5ecretB\n");
  const auto run = RunConsole({job}, folder.Program());
  EXPECT_EQ(run.exit_code, 1);
  const std::string log = ReadFileBytes(folder.MainLog());
  // One section has a colon and the other a blank where "=" belongs. Both must yield the same
  // warning, with the key cut off before the separator.
  for (const char* section : {"#SourceDB#", "#TargetDB#"}) {
    const std::string warning = std::string("WARNING: Template line 'Password' in section [") +
                                section + "] has no value; it is ignored\n";
    EXPECT_NE(run.out.find(warning), std::string::npos) << run.out;
    // The log is searched for the warning without its final line break, which belongs to the
    // console text.
    EXPECT_NE(log.find(warning.substr(0, warning.size() - 1)), std::string::npos) << log;
  }
  // Both values begin alike, so one search covers the two of them.
  EXPECT_EQ(run.out.find("Top5ecret"), std::string::npos) << run.out;
  EXPECT_EQ(log.find("Top5ecret"), std::string::npos) << log;
}

// A value of megabytes that cannot be used is shown in its warning by its start and its length:
// the console and the log get a line, not the value.
TEST(CommandLineRunTest, HugeTemplateValueIsShownByItsStartAndLength) {
  ConsoleFolder folder;
  const std::string job = folder.File("huge.vkt");
  // The leading "x" keeps the value from being a number whatever its length. With 1024 * 1024
  // digits after it the value has 1048577 bytes, the length the warnings must tell.
  const std::string huge = "x" + std::string(1024 * 1024, '7');
  const std::string shown = huge.substr(0, 256) + "... (1048577 bytes)";
  WriteFileBytes(job,
                 "[#General#]\nVersion=2\n[#SourceDB#]\nHost=127.0.0.1\nRemote=1\nPort=1\n"
                 "[#TargetDB#]\nHost=127.0.0.1\nRemote=1\nPort=1\n[#Options#]\nThreadCount=" +
                     huge + "\nBlobs=" + huge + "\n[#SyncOptions#]\nSaveScript=" + huge + "\n");
  const auto run = RunConsole({job}, folder.Program());
  EXPECT_EQ(run.exit_code, 1);  // nothing listens on port 1
  const std::string log = ReadFileBytes(folder.MainLog());
  // Each setting has its own replacement when its value cannot be used, and the warning must tell
  // which: 3 for the threads, 1 for Blobs, 0 for SaveScript. The run goes on with them and fails
  // only at connecting.
  const std::string warnings[] = {
      "WARNING: Template value ThreadCount=" + shown +
          " in section [#Options#] is not a valid number; the default 3 is used",
      "WARNING: Template value Blobs=" + shown +
          " in section [#Options#] is not a valid number; 1 is used instead",
      "WARNING: Template value SaveScript=" + shown +
          " in section [#SyncOptions#] is not a valid number; 0 (save the script to the file) "
          "is used instead",
  };
  for (const std::string& warning : warnings) {
    EXPECT_NE(run.out.find(warning + "\n"), std::string::npos) << warning;
    EXPECT_NE(log.find(warning), std::string::npos) << warning;
  }
  // The value has more than a million bytes, so these limits fail if it is shown whole even once.
  // Three warnings with 256 bytes of it each fit easily.
  EXPECT_LT(run.out.size(), 4096u);
  EXPECT_LT(log.size(), 16384u);
}

// A name a server may hold (64 characters of up to 4 bytes) is shown whole, a longer text by
// its first 256 bytes and its length; so is a section header without its "]".
TEST(CommandLineRunTest, TemplateTextsAreCutOnlyBeyondTheLongestName) {
  ConsoleFolder folder;
  const std::string job = folder.File("texts.vkt");
  std::string cjk;
  // The limit counts bytes, not characters: 64 characters of 3 bytes make 192, below 256, so this
  // value must appear whole.
  for (int i = 0; i < 64; ++i) cjk += "\xE8\xA1\xA8";  // 64 times U+8868, 192 bytes
  // Exactly at the limit: 256 bytes are still shown whole. So many digits exceed any integer type,
  // so the value is refused although it consists of digits only.
  const std::string longest(256, '8');
  // One byte beyond the limit. The other first digit shows that the start is kept: the warning has
  // the 9 and 255 of the eights, then the length 257.
  const std::string longer = "9" + longest;
  // With the "#" the header has 3 * 1024 * 1024 + 1 = 3145729 bytes. It is written without its
  // closing bracket below, and the opening one is not counted in the length.
  const std::string header = "#" + std::string(3 * 1024 * 1024, 'h');
  WriteFileBytes(job, "[#General#]\nVersion=2\n[#SourceDB#]\nHost=127.0.0.1\nRemote=1\nPort=1\n"
                      "[#TargetDB#]\nHost=127.0.0.1\nRemote=1\nPort=1\n[#Options#]\nThreadCount=" +
                          cjk + "\nBlobs=" + longest + "\n[#SyncOptions#]\nCommitAlter=" + longer +
                          "\n[" + header + "\nSaveScript=1\n");
  const auto run = RunConsole({job}, folder.Program());
  EXPECT_EQ(run.exit_code, 1);  // nothing listens on port 1
  const std::string log = ReadFileBytes(folder.MainLog());
  const std::string warnings[] = {
      "WARNING: Template value ThreadCount=" + cjk + " in section [#Options#] is not a valid",
      "WARNING: Template value Blobs=" + longest + " in section [#Options#] is not a valid",
      "WARNING: Template value CommitAlter=" + longer.substr(0, 256) +
          "... (257 bytes) in section [#SyncOptions#] is not a valid",
      "WARNING: Template section header '[" + header.substr(0, 256) +
          "... (3145729 bytes)' below section [#SyncOptions#] is not closed by ']'",
  };
  for (const std::string& warning : warnings) {
    // On a failure only the first 300 bytes of the expected text are printed, to keep the test's
    // own output readable.
    EXPECT_NE(run.out.find(warning), std::string::npos) << warning.substr(0, 300);
    EXPECT_NE(log.find(warning), std::string::npos) << warning.substr(0, 300);
  }
  EXPECT_LT(run.out.size(), 8192u);
}

// A script file that is the template itself or a log of the run, by whatever name or link, is
// refused before anything is connected, naming both files; so is a "-log" file that is the
// template (each run would append its log to it). The template keeps its content.
TEST(CommandLineRunTest, ScriptFileThatIsTheTemplateOrALogIsRefusedBeforeConnecting) {
  ConsoleFolder folder;
  const std::string job = folder.File("job.vkt");
  const std::string extra = folder.File("extra.log");
  // The link is made while the template does not exist yet, which a symbolic link allows; the loop
  // writes the template before each run.
  ASSERT_EQ(::symlink(job.c_str(), folder.File("link.vkt").c_str()), 0);
  WriteFileBytes(extra, "old line\n");
  // A hard link needs its file to exist, hence the write before it. The two names share no path
  // that could be resolved to the other, so only the identity of the file itself tells that they
  // are one.
  ASSERT_EQ(::link(extra.c_str(), folder.File("hard.log").c_str()), 0);
  const std::string template_is = "it is the template '" + job + "' itself, which the script";
  const std::string main_log_is = "it is the log file '" + folder.MainLog() + "'";
  const std::string extra_is = "it is the log file '" + extra + "'";
  const std::string log_is_template =
      "it is the template '" + job + "' itself, which each run's log would be appended to";
  const std::string other = folder.File("other.sql");
  // One run each: a script file, a "-log" file, and which of the two is refused with which reason.
  // The last case is the control, where both files are distinct from the template and the logs.
  const struct {
    std::string script;
    std::string log;      // the file of "-log"
    std::string refused;  // the file the error names
    std::string error;    // empty: the run goes on to connecting
  } cases[] = {
      {job, extra, job, template_is},
      {folder.Path() + "/./sub/..//job.vkt", extra, folder.Path() + "/./sub/..//job.vkt",
       template_is},
      {folder.File("link.vkt"), extra, folder.File("link.vkt"), template_is},
      {folder.MainLog(), extra, folder.MainLog(), main_log_is},
      {extra, extra, extra, extra_is},
      {folder.File("hard.log"), extra, folder.File("hard.log"), extra_is},
      {other, job, job, log_is_template},
      {other, folder.File("link.vkt"), folder.File("link.vkt"), log_is_template},
      {other, folder.Path() + "/sub/../job.vkt", folder.Path() + "/sub/../job.vkt",
       log_is_template},
      {other, extra, "", ""},
  };
  // The paths with "sub/.." can be followed only if that folder exists.
  ASSERT_EQ(::mkdir(folder.File("sub").c_str(), 0700), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script + " -log" + c.log);
    const std::string text =
        "[#General#]\nVersion=2\n[#SourceDB#]\nHost=127.0.0.1\nRemote=1\nPort=1\n"
        "[#TargetDB#]\nHost=127.0.0.1\nRemote=1\nPort=1\n[#SyncOptions#]\nSaveScript=0\n"
        "ExecuteScript=1\nScriptFileName=" +
        c.script + "\n";
    // Written anew for each case because it names the script file. The text is kept to be compared
    // after the run: a single byte of script or log written to the template would change it.
    WriteFileBytes(job, text);
    const auto run = RunConsole({job, "-log" + c.log}, folder.Program());
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(ReadFileBytes(job), text);
    // The control must get past the file checks. It fails at connecting to port 1, which shows
    // that the refusals above come from the names and not from the rest of the template.
    if (c.error.empty()) {
      EXPECT_NE(run.out.find("cannot connect"), std::string::npos) << run.out;
      continue;
    }
    const std::string error = "ERROR: Cannot write file '" + c.refused + "': " + c.error;
    EXPECT_NE(run.out.find(error), std::string::npos) << run.out;
    // The run's log has the error: the "-log" file, or the main log in its place.
    const std::string log = c.log == extra ? LastRunOfLog(ReadFileBytes(extra))
                                           : ReadFileBytes(folder.MainLog());
    // The extra log grows from case to case, so only its last run is searched. The main log is
    // read whole, but the cases that use it each name a different refused file, so an earlier
    // error cannot pass for this one.
    EXPECT_NE(log.find(error), std::string::npos) << log;
    EXPECT_EQ(run.out.find("cannot connect"), std::string::npos) << run.out;
  }
}

TEST(CommandLineRunTest, RefusesToStartWithoutServerType) {
  ConsoleFolder folder;
  // The server type is a setting of the whole process. It has to be put back at the end of the
  // test, or later tests in the same process would fail to make their objects.
  SetServerType(kServerTypeNotSet);
  std::ostringstream out;
  try {
    TMyCommandLine line({}, folder.Program(), out);
    // This failure does not leave the test, unlike an assertion that returns, so the server type
    // is still restored below.
    ADD_FAILURE() << "made without a server type";
  } catch (const Exception& error) {
    EXPECT_STREQ(error.what(), "Set the server type!!!!");
  }
  SetServerType(kServerTypeMySQL);
}

// ---- Progress and execution counters ----------------------------------------------------------

TEST(CommandLineProgressTest, ErrorLineStartsOnItsOwnLineAndQuietModePrintsNoProgress) {
  ConsoleFolder folder;
  std::ostringstream out;
  {
    // The template is only named here; making the object does not open it, so no such file is
    // needed.
    TMyCommandLine line({"t.vkt"}, folder.Program(), out);
    line.WriteProgress("\rComparing: 50%");
    line.WriteLine("broken", true, true);
  }
  EXPECT_EQ(out.str(), "\rComparing: 50%\nERROR: broken\n");

  std::ostringstream quiet_out;
  {
    TMyCommandLine line({"t.vkt", "-B"}, folder.Program(), quiet_out);
    // The second argument logs the progress text. Quiet mode suppresses the printing only, so the
    // text is still expected in the log below.
    line.WriteProgress("\rComparing: 50%", true);
    line.DoBeforeTable(nullptr, nullptr);
    line.WriteLine("broken", false, true);
  }
  // Nothing was printed before the error, so no line break is put in front of it. In the first
  // half of the test the unfinished progress line needed one.
  EXPECT_EQ(quiet_out.str(), "ERROR: broken\n");
  // A carriage return breaks the line in the log as in a string list's text.
  EXPECT_NE(ReadFileBytes(folder.MainLog()).find("\n\nComparing: 50%\n"), std::string::npos);
}

// A message of several lines (the engine's reasons for each table) is printed and logged as
// lines of their own, an error's further lines indented, whatever line breaks it came with.
TEST(CommandLineProgressTest, MessageOfSeveralLinesIsPrintedLineByLine) {
  // The cases cover all three kinds of line breaks. The two blanks of indentation go before the
  // further lines of an error only; a plain message keeps its lines flush.
  const struct {
    const char* text;
    bool is_error;
    const char* printed;
  } cases[] = {
      {"No table pair can be compared:\r\ntable `a`: why\r\ntable `b`: why", true,
       "ERROR: No table pair can be compared:\n  table `a`: why\n  table `b`: why\n"},
      {"first\nsecond", true, "ERROR: first\n  second\n"},
      {"first\rsecond", true, "ERROR: first\n  second\n"},
      {"first\r\nsecond", false, "first\nsecond\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A new folder for each case, so that the log searched below holds this message only and not
    // one from an earlier case.
    ConsoleFolder folder;
    std::ostringstream out;
    {
      TMyCommandLine line({"t.vkt"}, folder.Program(), out);
      line.WriteLine(c.text, true, c.is_error);
    }
    EXPECT_EQ(out.str(), c.printed);
    EXPECT_NE(ReadFileBytes(folder.MainLog()).find(c.printed), std::string::npos)
        << ReadFileBytes(folder.MainLog());
  }
}

class ExecutionProgressTest : public ::testing::TestWithParam<bool> {};

// The parameter is whether an error aborts the script. Seven statements succeed and the eighth of
// 16 fails, which is 8 * 100 / 16 = 50 percent. With aborting, the error is printed and the exit
// code is 1; without it, the error is only counted on the progress line and logged, and the exit
// code stays 0.
TEST_P(ExecutionProgressTest, CountsStatementsAndReportsFailures) {
  const bool abort_on_error = GetParam();
  ConsoleFolder folder;
  std::ostringstream out;
  // A value no run returns, so that a missing assignment in the block below cannot look like a
  // result.
  int exit_code = -1;
  {
    TMyCommandLine line({"t.vkt"}, folder.Program(), out);
    // The options used on the next line are there after this call. FreeRunObjects below is its
    // counterpart, called once the counters and the exit code have been read.
    line.CreateRunObjects();
    line.Options()->SetAbortExecuteOnError(abort_on_error);
    bool abort = false;
    for (int i = 1; i <= 7; ++i) line.DoScriptExecuting(nullptr, i, 16, "INSERT ...", abort);
    line.DoExecuteError(nullptr, 8, 16, u"INSERT ...", EDatabaseError("Duplicate entry:  "));
    // The flag is passed to each call by reference, and reporting progress must not raise it.
    EXPECT_FALSE(abort);
    EXPECT_EQ(line.ExecutedCount(), 7);
    EXPECT_EQ(line.FailedCount(), 1);
    EXPECT_TRUE(line.AnyFailed());
    // The counts are added to the text only when the run goes on after errors; a run that aborts
    // at the first one shows the percentage alone.
    EXPECT_EQ(line.ExecutionProgressText(50), abort_on_error
                                                  ? "Executing script...: 50%"
                                                  : "Executing script...: 50%, Error: 1, OK: 7");
    exit_code = line.ExitCode();
    line.FreeRunObjects();
  }
  const std::string log = ReadFileBytes(folder.MainLog());
  // The failure is logged in both modes, with the blanks at its end unchanged.
  EXPECT_NE(log.find("ERROR: Duplicate entry:  "), std::string::npos) << log;
  if (abort_on_error) {
    EXPECT_EQ(exit_code, 1);
    // The error starts a line of its own, without a carriage return of its own.
    EXPECT_NE(out.str().find("\rExecuting script...: 50%\nERROR: Duplicate entry:  \n"),
              std::string::npos)
        << out.str();
  } else {
    EXPECT_EQ(exit_code, 0);
    const std::string text = out.str();
    // Each progress text begins with a carriage return that overwrites the line before it, so what
    // follows the last one is what the user is left with.
    EXPECT_EQ(text.substr(text.rfind('\r')), "\rExecuting script...: 50%, Error: 1, OK: 7");
    EXPECT_EQ(text.find("ERROR"), std::string::npos) << text;
  }
  EXPECT_NE(log.find(": Finish comparing...\n"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(AbortExecuteOnError, ExecutionProgressTest, ::testing::Bool());

TEST(ConsoleOptionsTest, StartWithPlainDefaults) {
  SetServerType(kServerTypeMySQL);
  auto options = TdvOptions::Create<TConsoleOptions>();
  EXPECT_TRUE(options->GetViewIdentical());
  // The same default as the warning about an unusable ThreadCount announces.
  EXPECT_EQ(options->GetThreadsCount(), 3);
  EXPECT_EQ(options->GetCommitAlter(), 0);
  EXPECT_EQ(options->GetTablePostfix(), "");
  EXPECT_FALSE(options->GetDeleteAddRecs());
  EXPECT_FALSE(options->GetLoadToScriptEditor());
  options->SetLoadToScriptEditor(true);
  // The setter has no effect in these options: the value stays false. The setters below do keep
  // theirs, so this is particular to the script editor.
  EXPECT_FALSE(options->GetLoadToScriptEditor());
  options->SetDropIndexes(true);
  options->SetTablePostfix("_new");
  EXPECT_TRUE(options->GetDropIndexes());
  EXPECT_EQ(options->GetTablePostfix(), "_new");
  EXPECT_EQ(options->ClassInfo().name, "TConsoleOptions");
}

// ---- Language switch --------------------------------------------------------------------------

TEST(CommandLineLanguageTest, LanguageOfTheDesktopProgramWithL) {
  ConsoleFolder folder;
  // The translation of sFileNotFound has a "%d" that the built-in text does not supply, so it must
  // not be used for formatting. sError has no specifiers and is taken, which gives the mixed line
  // expected below.
  WriteFileBytes(folder.File("de.lng"),
                 "[General Settings]\nLanguageName=\"Deutsch\"\n[Additional]\n"
                 "sError=\"FEHLER:\"\nsEmptyFile=\"Keine Datei angegeben\"\n"
                 "sFileNotFound=\"Datei %s fehlt %d\"\n");
  {
    TRegistry registry;
    ASSERT_TRUE(
        registry.OpenKey("\\Software\\ORV\\MySQL Delvora\\Preferences\\Localization", true));
    // The list is separated by commas, and the item with the path is quoted as a whole, its name
    // included, as SplitQuoted reads it.
    registry.WriteString("Languages", "English=en.lng,\"Deutsch=" + folder.File("de.lng") + "\"");
    // The index counts from zero: English is 0 and Deutsch 1. The other language test lists one
    // language only and therefore uses 0.
    registry.WriteInteger("ActiveLanguage", 1);
  }
  TZanvoLanguageSource source;
  // The source is a local object behind a pointer shared by the whole process. It must be unset
  // before the test ends, or later code would use a destroyed object.
  SetLangSource(&source);
  const auto without_l = RunConsole({"missing.vkt"}, folder.Program());
  const auto with_l = RunConsole({"missing.vkt", "-L"}, folder.Program());
  SetLangSource(nullptr);
  // A translation whose specifiers do not fit falls back to the built-in text.
  EXPECT_NE(with_l.out.find("FEHLER: File '" + folder.File("missing.vkt") + "' is not found"),
            std::string::npos)
      << with_l.out;
  // The language is set up for both runs, but without the switch the built-in prefix has to
  // appear.
  EXPECT_NE(without_l.out.find("\nERROR: File '"), std::string::npos) << without_l.out;
  EXPECT_EQ(source.ActiveLanguage(), 1);
}

// The refusals of a file the run would write over the template or a log are the language's
// under -L, as the error prefix before them is.
TEST(CommandLineLanguageTest, RefusedFilesAreToldInTheLanguageWithL) {
  ConsoleFolder folder;
  // Each refusal takes three texts: the refused file, the file it coincides with, and where the
  // refused one was named. For the script that is the template's section, for the log the switch.
  // All three translations fit these, so none falls back to the built-in text.
  WriteFileBytes(folder.File("de.lng"),
                 "[General Settings]\nLanguageName=\"Deutsch\"\n[Additional]\n"
                 "sError=\"FEHLER:\"\n"
                 "sScriptFileIsTemplate=\"Datei '%s' ist die Vorlage '%s' (Skript, [%s])\"\n"
                 "sScriptFileIsLog=\"Datei '%s' ist das Protokoll '%s' (Skript, [%s])\"\n"
                 "sLogFileIsTemplate=\"Datei '%s' ist die Vorlage '%s' (Protokoll, %s)\"\n");
  {
    TRegistry registry;
    ASSERT_TRUE(
        registry.OpenKey("\\Software\\ORV\\MySQL Delvora\\Preferences\\Localization", true));
    registry.WriteString("Languages", "\"Deutsch=" + folder.File("de.lng") + "\"");
    registry.WriteInteger("ActiveLanguage", 0);
  }
  const std::string job = folder.File("job.vkt");
  const std::string extra = folder.File("extra.log");
  const struct {
    std::string script;
    std::string log;  // the file of "-log"
    // The complete line expected, prefix included. When the script file is given by the same path
    // as the template or the log, both places in the text show that path.
    std::string told;
  } cases[] = {
      {job, extra,
       "FEHLER: Datei '" + job + "' ist die Vorlage '" + job + "' (Skript, [#SyncOptions#])"},
      {extra, extra,
       "FEHLER: Datei '" + extra + "' ist das Protokoll '" + extra + "' (Skript, [#SyncOptions#])"},
      {folder.File("other.sql"), job,
       "FEHLER: Datei '" + job + "' ist die Vorlage '" + job + "' (Protokoll, -log)"},
  };
  TZanvoLanguageSource source;
  SetLangSource(&source);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.told);
    WriteFileBytes(job,
                   "[#General#]\nVersion=2\n[#SourceDB#]\nHost=127.0.0.1\nRemote=1\nPort=1\n"
                   "[#TargetDB#]\nHost=127.0.0.1\nRemote=1\nPort=1\n[#SyncOptions#]\n"
                   "SaveScript=0\nExecuteScript=1\nScriptFileName=" +
                       c.script + "\n");
    const auto run = RunConsole({job, "-log" + c.log, "-L"}, folder.Program());
    EXPECT_EQ(run.exit_code, 1);
    // The line break after the text makes sure that the translated message ends there, with
    // nothing of the built-in wording behind it.
    EXPECT_NE(run.out.find(c.told + "\n"), std::string::npos) << run.out;
  }
  SetLangSource(nullptr);
}

}  // namespace
}  // namespace dv
