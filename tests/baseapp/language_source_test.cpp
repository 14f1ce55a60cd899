/*
 * Exercises a language source that lists language files, makes one of them active by index and
 * serves its texts, with the built-in text as the default. A switch asks the registered localizers
 * and the source's own handler first, then localizes, then reports the change; a veto, a loading
 * phase or an unreadable file alters that path. Texts are read either with an explicit section or
 * through the section currently selected on the source. Further tests cover writing to disk,
 * published properties, the read-only base class with storage handlers, and reading from several
 * threads during switches.
 */
#include "baseapp/language_source.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <latch>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "baseapp/custom_localizer.h"
#include "baseapp/lang_strings.h"
#include "baseapp/settings_storage.h"
#include "platform/mem_ini_file.h"
#include "platform/string_list.h"
#include "tests/support/temp_dir.h"

namespace dv {
namespace {

using namespace std::string_literals;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// Mixes quoted and unquoted values, a value with line break codes and an empty one, so that one
// file covers the forms the reader has to decode.
constexpr const char* kGerman =
    "; German texts\n"
    "[General Settings]\n"
    "LanguageName=\"Deutsch\"\n"
    "BiDiMode=\"1\"\n"
    "FontCharSet=\"EASTEUROPE_CHARSET\"\n"
    "[Additional]\n"
    "sHello=\"Hallo\"\n"
    "sLines=\"Zeile 1\"#13#10\"Zeile 2\"\n"
    "sEmpty=\"\"\n"
    "sPlain=OK\n"
    "[Form1]\n"
    "Label1.Caption=\"Name\"\n";

// The mode is outside the accepted range and the character set is written in lower case. sLines is
// absent, so a test can see that no German text remains after a switch.
constexpr const char* kRussian =
    "[General Settings]\n"
    "LanguageName=\"Русский\"\n"
    "BiDiMode=7\n"
    "FontCharSet=russian_charset\n"
    "[Additional]\n"
    "sHello=\"Привет\"\n";

// Neither the mode nor the character set is usable here, and there is no section "Additional" at
// all.
constexpr const char* kArabic =
    "[General Settings]\n"
    "LanguageName=\"العربية\"\n"
    "BiDiMode=x\n"
    "FontCharSet=\"KLINGON_CHARSET\"\n";

// Languages are addressed by their position in the list, so the order of the AddLanguage calls
// fixes the indexes 0 to 2. A language that a test adds itself gets index 3.
class LanguageSourceTest : public ::testing::Test {
 protected:
  LanguageSourceTest() {
    WriteFileBytes(dir_.File("de.lng"), kGerman);
    WriteFileBytes(dir_.File("ru.lng"), kRussian);
    WriteFileBytes(dir_.File("ar.lng"), kArabic);
    AddLanguage("Deutsch", "de.lng");  // 0
    AddLanguage("Russian", "ru.lng");  // 1
    AddLanguage("Arabic", "ar.lng");   // 2
  }

  // An entry has the form name=path, and the returned list position is what SetActiveLanguage
  // takes.
  int AddLanguage(const std::string& name, const std::string& file) {
    return source_.Languages().Add(name + "=" + dir_.File(file));
  }

  // The default differs from the text in each file, so the result tells which language answered.
  std::string Hello() const { return source_.ReadText("Additional", "sHello", "Hello"); }

  TempDir dir_;
  TZanvoLanguageSource source_;
};

TEST_F(LanguageSourceTest, StartsWithoutLanguage) {
  // Index -1 stands for the built-in texts: no file is open and every lookup returns its default.
  EXPECT_EQ(source_.ActiveLanguage(), -1);
  EXPECT_EQ(source_.OriginalName(), "Original");
  EXPECT_EQ(source_.DefaultFileExt(), "lng");
  EXPECT_EQ(source_.ActiveSettings().GetLanguageName(), "Default");
  EXPECT_EQ(Hello(), "Hello");
  EXPECT_FALSE(source_.HasOpenFile());
}

TEST_F(LanguageSourceTest, SwitchesTheTextsOfAdditional) {
  source_.SetActiveLanguage(0);
  EXPECT_EQ(Hello(), "Hallo");
  EXPECT_EQ(source_.ReadText("Additional", "sLines", ""), "Zeile 1\r\nZeile 2");
  EXPECT_EQ(source_.ReadText("Additional", "sPlain", ""), "OK");
  EXPECT_EQ(source_.ReadText("Form1", "Label1.Caption", ""), "Name");
  // A missing text keeps its built-in default, even one that starts with a quote.
  EXPECT_EQ(source_.ReadText("Additional", "sMissing", "\"%s\" not found"), "\"%s\" not found");

  // ReadValue has no section argument and reads from the section selected here. An empty
  // identifier gives the default.
  source_.SetSection("Additional");
  std::string value;
  source_.ReadValue("sHello", "Hello", value);
  EXPECT_EQ(value, "Hallo");
  source_.ReadValue("", "Hello", value);
  EXPECT_EQ(value, "Hello");

  source_.SetActiveLanguage(1);
  EXPECT_EQ(Hello(), "Привет");
  // The German file has this text and the Russian one does not, so the default proves that nothing
  // is carried over from the previous language.
  EXPECT_EQ(source_.ReadText("Additional", "sLines", "Line 1"), "Line 1");
  // The section selected before the switch still applies to the newly opened file.
  source_.ReadValue("sHello", "Hello", value);
  EXPECT_EQ(value, "Привет");

  source_.SetActiveLanguage(-1);
  EXPECT_EQ(Hello(), "Hello");
  EXPECT_FALSE(source_.HasOpenFile());
}

// A file that does not exist is no error: the index becomes active and lookups give their
// defaults. The language name is empty then, whereas "Default" is reported only when no language
// is active.
TEST_F(LanguageSourceTest, MissingFileIsAnEmptyLanguage) {
  const int index = AddLanguage("Missing", "missing.lng");
  source_.SetActiveLanguage(index);
  EXPECT_EQ(source_.ActiveLanguage(), index);
  EXPECT_EQ(Hello(), "Hello");
  EXPECT_EQ(source_.ActiveSettings().GetLanguageName(), "");
}

struct SettingsCase {
  int language;
  std::string name;
  int bidi_mode;
  int charset;
};

// Combines the files and source of LanguageSourceTest with a test parameter, so every case starts
// from a fresh source without an active language.
class LanguageSettingsTest : public LanguageSourceTest,
                             public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(LanguageSettingsTest, ReadsGeneralSettings) {
  const auto& c = GetParam();
  source_.SetActiveLanguage(c.language);
  // Another section is selected on purpose, since the settings have to come from "General
  // Settings" whatever is selected.
  source_.SetSection("Form1");
  const auto& settings = source_.ActiveSettings();
  EXPECT_EQ(settings.GetLanguageName(), c.name);
  EXPECT_EQ(settings.GetBiDiMode(), c.bidi_mode);
  EXPECT_EQ(settings.GetFontCharSet(), c.charset);
  EXPECT_EQ(source_.GetSection(), "Form1");  // restored after each read
}

INSTANTIATE_TEST_SUITE_P(Languages, LanguageSettingsTest,
                         ::testing::Values(SettingsCase{-1, "Default", 0, 1},
                                           SettingsCase{0, "Deutsch", 1, 238},
                                           // Out-of-range mode; name in lower case.
                                           SettingsCase{1, "Русский", 0, 204},
                                           // Mode not a number; unknown character set.
                                           SettingsCase{2, "العربية", 0, 1}));

// Names are matched without regard to case. An empty name, or a number that has no name, falls
// back to the default set, number 1.
TEST(FontCharSetTest, MapsNamesBothWays) {
  EXPECT_EQ(FontCharSetFromName("ANSI_CHARSET"), 0);
  EXPECT_EQ(FontCharSetFromName("oem_charset"), 255);
  EXPECT_EQ(FontCharSetFromName("DEFAULT_CHARSET"), 1);
  EXPECT_EQ(FontCharSetFromName(""), 1);
  EXPECT_EQ(FontCharSetName(77), "MAC_CHARSET");
  EXPECT_EQ(FontCharSetName(1), "DEFAULT_CHARSET");
  EXPECT_EQ(FontCharSetName(5), "DEFAULT_CHARSET");
}

TEST_F(LanguageSourceTest, IndexOutOfBounds) {
  source_.SetActiveLanguage(0);
  // With three languages the valid indexes run from -1 to 2, so 3 and -2 are the nearest values
  // outside on either side.
  for (int bad : {3, -2, 100}) {
    try {
      source_.SetActiveLanguage(bad);
      ADD_FAILURE() << "no error for " << bad;
    } catch (const EZanvoLocalError& e) {
      EXPECT_EQ(std::string(e.what()), "Index out of bounds (" + std::to_string(bad) + ")");
    }
    // The index is refused before anything changes, so the previous language and its texts remain.
    EXPECT_EQ(source_.ActiveLanguage(), 0);
    EXPECT_EQ(Hello(), "Hallo");
  }
  EXPECT_THROW(source_.GetLanguageFileName(3), EZanvoLocalError);
  // Index -1 is valid here too and has no file, so it gives an empty name instead of an error.
  EXPECT_EQ(source_.GetLanguageFileName(-1), "");
  EXPECT_EQ(source_.GetLanguageFileName(1), dir_.File("ru.lng"));
}

TEST_F(LanguageSourceTest, FileNameHandlerMayChangeTheName) {
  // The name is passed by reference and the handler's change decides which file is opened: index 1
  // is listed with the Russian file but reads the German one.
  source_.OnLanguageFileName = [this](TObject*, int index, std::string& name) {
    if (index == 1) name = dir_.File("de.lng");
  };
  source_.SetActiveLanguage(1);
  EXPECT_EQ(Hello(), "Hallo");
}

TEST_F(LanguageSourceTest, VetoKeepsThePreviousLanguageAndItsFile) {
  std::vector<int> changing;
  int changed = 0;
  source_.OnLanguageChanging = [&](TObject* sender, int index, bool& allow) {
    EXPECT_EQ(sender, &source_);
    changing.push_back(index);
    // Refuses index 1 only, so the same handler covers a vetoed switch and an allowed one.
    allow = index != 1;
  };
  source_.OnLanguageChanged = [&](TObject*) { ++changed; };

  source_.SetActiveLanguage(0);  // the first setting localizes without the events
  EXPECT_TRUE(changing.empty());
  EXPECT_EQ(changed, 0);

  source_.SetActiveLanguage(1);
  EXPECT_EQ(changing, std::vector<int>{1});
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(source_.ActiveLanguage(), 0);
  // A veto must leave the open file alone too, or the index would still say 0 while the texts were
  // gone.
  EXPECT_TRUE(source_.HasOpenFile());
  EXPECT_EQ(Hello(), "Hallo");

  // This switch is allowed, so the handler has now been asked twice but the change was reported
  // once.
  source_.SetActiveLanguage(2);
  EXPECT_EQ(changing, (std::vector<int>{1, 2}));
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(source_.ActiveLanguage(), 2);
}

// Records what the source tells it into a shared log.
class RecordingLocalizer : public TZanvoCustomLocalizer {
 public:
  // The log is held by reference and shared, so that the order of calls across several localizers
  // can be compared. It has to outlive each localizer.
  RecordingLocalizer(TComponent* owner, std::string name, std::vector<std::string>& log)
      : TZanvoCustomLocalizer(owner), name_(std::move(name)), log_(log) {}

  void Localize() override {
    // Localize can also be called when the source is gone, which is logged as -1 just like a
    // source without an active language.
    const int language = Source() ? Source()->ActiveLanguage() : -1;
    log_.push_back(name_ + ".Localize(" + std::to_string(language) + ")");
  }
  void LanguageChanging(int index, bool& allow) override {
    log_.push_back(name_ + ".Changing(" + std::to_string(index) + ")");
    allow = false;  // not used by the source
    TZanvoCustomLocalizer::LanguageChanging(index, allow);
  }
  void LanguageChanged() override {
    log_.push_back(name_ + ".Changed");
    TZanvoCustomLocalizer::LanguageChanged();
  }

 private:
  std::string name_;
  std::vector<std::string>& log_;
};

TEST_F(LanguageSourceTest, TellsRegisteredLocalizersInOrder) {
  std::vector<std::string> log;
  // The form owns the localizers and is declared after the log, so it is destroyed first and frees
  // them while the log still exists.
  TComponent form;
  auto* a = new RecordingLocalizer(&form, "A", log);
  auto* b = new RecordingLocalizer(&form, "B", log);
  a->SetSource(&source_);
  b->SetSource(&source_);
  // Setting the same source again neither adds a second registration nor changes the order, as the
  // count and the logs below show.
  a->SetSource(&source_);  // registered once
  EXPECT_EQ(source_.LocalizerCount(), 2);
  EXPECT_TRUE(log.empty());  // no language active: nothing to localize yet
  source_.OnLanguageChanging = [&](TObject*, int index, bool&) {
    log.push_back("Source.Changing(" + std::to_string(index) + ")");
  };
  source_.OnLanguageChanged = [&](TObject*) { log.push_back("Source.Changed"); };

  // Going from no language to the first one only localizes; none of the changing or changed calls
  // is made.
  source_.SetActiveLanguage(0);
  EXPECT_EQ(log, (std::vector<std::string>{"A.Localize(0)", "B.Localize(0)"}));

  log.clear();
  // Each phase runs through all localizers before the next begins: all are asked, then the
  // source's handler, then all localize, then all are told of the change and the source's handler
  // comes last.
  source_.SetActiveLanguage(1);
  EXPECT_EQ(log, (std::vector<std::string>{"A.Changing(1)", "B.Changing(1)", "Source.Changing(1)",
                                           "A.Localize(1)", "B.Localize(1)", "A.Changed",
                                           "B.Changed", "Source.Changed"}));

  // A localizer that joins while a language is active localizes at once.
  log.clear();
  auto* c = new RecordingLocalizer(&form, "C", log);
  EXPECT_EQ(form.Components(form.ComponentCount() - 1), c);
  c->SetSource(&source_);
  // Only the joining localizer goes through the three steps. A, B and the source's own handlers
  // hear nothing, because the language itself did not change.
  EXPECT_EQ(log, (std::vector<std::string>{"C.Changing(1)", "C.Localize(1)", "C.Changed"}));

  // A destroyed localizer is no longer told.
  delete a;
  // Three were registered and one was deleted, which leaves B and C in their old order.
  EXPECT_EQ(source_.LocalizerCount(), 2);
  log.clear();
  source_.NotifyLocalizers();
  EXPECT_EQ(log, (std::vector<std::string>{"B.Localize(1)", "C.Localize(1)"}));
}

TEST_F(LanguageSourceTest, LocalizerHearsOfItsSourceGoingAway) {
  std::vector<std::string> log;
  TComponent form;
  auto* localizer = new RecordingLocalizer(&form, "A", log);
  {
    TZanvoLanguageSource source;
    source.Languages().Add("Deutsch=" + dir_.File("de.lng"));
    source.SetActiveLanguage(0);
    // A language is already active, so joining logs calls at once; the log is cleared afterwards
    // to leave only what the destruction of the source causes.
    localizer->SetSource(&source);
    EXPECT_EQ(localizer->Source(), &source);
    log.clear();
  }
  // The localizer outlives its source and must not keep the pointer. It is also asked to localize
  // once more, which puts the built-in texts back.
  EXPECT_EQ(localizer->Source(), nullptr);
  EXPECT_EQ(log, std::vector<std::string>{"A.Localize(-1)"});
}

TEST_F(LanguageSourceTest, LoadingAppliesTheStreamedLanguageWithoutEvents) {
  int events = 0;
  source_.OnLanguageChanging = [&](TObject*, int, bool&) { ++events; };
  source_.OnLanguageChanged = [&](TObject*) { ++events; };
  // Between BeginLoad and EndLoad a new index is only remembered, so ActiveLanguage still reports
  // -1. EndLoad applies it, and the counter shows that neither event is raised.
  source_.BeginLoad();
  source_.SetActiveLanguage(1);
  EXPECT_EQ(source_.ActiveLanguage(), -1);
  source_.EndLoad();
  EXPECT_EQ(source_.ActiveLanguage(), 1);
  EXPECT_EQ(Hello(), "Привет");
  EXPECT_EQ(events, 0);
}

TEST_F(LanguageSourceTest, ChangesBetweenBeginAndEndLoadingAreAppliedAtTheEnd) {
  std::vector<std::string> log;
  TComponent form;
  auto* localizer = new RecordingLocalizer(&form, "A", log);
  localizer->SetSource(&source_);
  source_.SetActiveLanguage(0);
  log.clear();

  // Two switches are requested but only the last takes effect: index 1 leaves no trace in the log.
  // In contrast to EndLoad, EndLoading goes through the usual asking and reporting.
  source_.BeginLoading();
  source_.SetActiveLanguage(1);
  source_.SetActiveLanguage(2);
  EXPECT_TRUE(log.empty());
  source_.EndLoading();
  EXPECT_EQ(log, (std::vector<std::string>{"A.Changing(2)", "A.Localize(2)", "A.Changed"}));
  EXPECT_EQ(source_.ActiveLanguage(), 2);

  // A veto at the end goes back to the applied language, file included.
  source_.OnLanguageChanging = [](TObject*, int, bool& allow) { allow = false; };
  source_.BeginLoading();
  source_.SetActiveLanguage(1);
  source_.EndLoading();
  EXPECT_EQ(source_.ActiveLanguage(), 2);
  // The name is read from the open file, so this shows that the file matches the restored index
  // and not just that the number was put back.
  EXPECT_EQ(source_.ActiveSettings().GetLanguageName(), "العربية");
}

TEST_F(LanguageSourceTest, WritesThroughTheFileToDisk) {
  source_.SetActiveLanguage(0);
  source_.SetSection("Additional");
  // The value is stored encoded: the inner quotes are doubled, the line break becomes #13#10, and
  // an empty quoted run ends it.
  source_.WriteValue("sNew", "say \"hi\"\r\n");
  // The file is read straight after the write, without closing the language, so the write has to
  // reach the disk at once.
  const std::string on_disk = ReadFileBytes(dir_.File("de.lng"));
  EXPECT_NE(on_disk.find("sNew=\"say \"\"hi\"\"\"#13#10\"\""), std::string::npos) << on_disk;
  EXPECT_EQ(TZanvoLanguageFile(dir_.File("de.lng")).ReadString("Additional", "sNew", ""),
            "say \"hi\"\r\n");

  // Settings are written to "General Settings" although Form1 is selected, and the selection has
  // to be the same afterwards.
  source_.SetSection("Form1");
  auto& settings = source_.ActiveSettings();
  settings.SetFontCharSet(204);
  settings.SetBiDiMode(2);
  settings.SetLanguageName("Deutsch (neu)");
  EXPECT_EQ(source_.GetSection(), "Form1");
  // A second, independent file object reads what is on disk, so values held only in the memory of
  // source_ would not pass.
  TZanvoLanguageFile reread(dir_.File("de.lng"));
  EXPECT_EQ(reread.ReadString("General Settings", "FontCharSet", ""), "RUSSIAN_CHARSET");
  EXPECT_EQ(reread.ReadString("General Settings", "BiDiMode", ""), "2");
  EXPECT_EQ(reread.ReadString("General Settings", "LanguageName", ""), "Deutsch (neu)");
  settings.SetFontCharSet(5);  // no name: stored as the default set
  EXPECT_EQ(
      TZanvoLanguageFile(dir_.File("de.lng")).ReadString("General Settings", "FontCharSet", ""),
      "DEFAULT_CHARSET");

  // EraseSection works on the selected section and removes it from the disk as well as from
  // memory, so the lookup falls back to its default.
  source_.EraseSection();  // Form1
  EXPECT_FALSE(TZanvoLanguageFile(dir_.File("de.lng")).SectionExists("Form1"));
  EXPECT_EQ(source_.ReadText("Form1", "Label1.Caption", "Name?"), "Name?");
}

TEST_F(LanguageSourceTest, WriteSectionSortsAndWritesEveryLine) {
  source_.SetActiveLanguage(1);
  // Sorting is done in the caller's list, which is why its first line is the "a" entry after the
  // call.
  source_.SetSortSections(true);
  source_.SetSection("Form2");
  TStringList lines;
  lines.Add("b.Caption=Bee");
  lines.Add("no separator");
  lines.Add("a.Caption=Ay");
  source_.WriteSection(&lines);
  EXPECT_EQ(lines[0], "a.Caption=Ay");
  TStringList read;
  // ReadSection replaces the contents of the list, so the old entry disappears. The line without a
  // separator is not among the entries read back.
  read.Add("stale");
  source_.ReadSection(&read);
  EXPECT_EQ(read.Text(), "a.Caption=Ay\nb.Caption=Bee\n");
  EXPECT_EQ(TZanvoLanguageFile(dir_.File("ru.lng")).ReadString("Form2", "b.Caption", ""), "Bee");
}

TEST_F(LanguageSourceTest, ReadSectionSkipsEmptyValues) {
  source_.SetActiveLanguage(0);
  source_.SetSection("Additional");
  TStringList list;
  source_.ReadSection(&list);
  // Entries come in file order with their values decoded. The line break inside sLines is part of
  // one entry, even though the joined text shows it on two lines.
  EXPECT_EQ(list.Text(), "sHello=Hallo\nsLines=Zeile 1\r\nZeile 2\nsPlain=OK\n");
  EXPECT_EQ(list.IndexOfName("sEmpty"), -1);
  source_.ReadSection(nullptr);  // no list: nothing happens
}

TEST_F(LanguageSourceTest, ClearEmptiesTheFileInMemoryOnly) {
  source_.SetActiveLanguage(0);
  const std::string before = ReadFileBytes(dir_.File("de.lng"));
  // Lookups fall back to their defaults at once, but the file on disk must stay the same byte for
  // byte.
  source_.Clear();
  EXPECT_EQ(Hello(), "Hello");
  EXPECT_EQ(ReadFileBytes(dir_.File("de.lng")), before);
}

TEST_F(LanguageSourceTest, PublishesItsProperties) {
  std::vector<std::string> names;
  for (const TPropInfo* p : GetPropList(source_)) names.push_back(p->name);
  // The list is compared as a whole, so adding, removing or reordering a published property means
  // changing this expectation too.
  EXPECT_EQ(names, (std::vector<std::string>{"Name", "Tag", "About", "ActiveLanguage",
                                             "ActiveSettings", "DefaultFileExt", "Languages",
                                             "OriginalName", "SortSections", "OnLanguageChanging",
                                             "OnLanguageChanged", "_Version"}));
  const TPropInfo* about = GetPropInfo(source_, "About");
  // Writing to "About" is accepted without an error and has no effect; it still reads as empty.
  about->set_string(source_, "anything");
  EXPECT_EQ(about->get_string(source_), "");
  // Setting the index through the property performs a real switch, just as SetActiveLanguage does.
  GetPropInfo(source_, "ActiveLanguage")->set_ordinal(source_, 1);
  EXPECT_EQ(Hello(), "Привет");
  EXPECT_EQ(GetPropInfo(source_, "ActiveSettings")->get_object(source_), &source_.ActiveSettings());

  std::vector<std::string> settings;
  for (const TPropInfo* p : GetPropList(source_.ActiveSettings())) settings.push_back(p->name);
  EXPECT_EQ(settings, (std::vector<std::string>{"LanguageName", "BiDiMode", "FontCharSet"}));
  // Language 1 is active by now, and its russian_charset is reported as 204.
  EXPECT_EQ(
      GetPropInfo(source_.ActiveSettings(), "FontCharSet")->get_ordinal(source_.ActiveSettings()),
      204);
}

TEST_F(LanguageSourceTest, AssignCopiesLanguagesAndTheActiveOne) {
  source_.SetActiveLanguage(1);
  source_.SetSortSections(true);
  source_.SetOriginalName("English");
  source_.SetSection("Additional");
  TZanvoLanguageSource copy;
  // The copy takes over the selected section too, and opens the language for itself so that it can
  // serve texts.
  copy.Assign(source_);
  EXPECT_TRUE(copy.Languages().Equals(source_.Languages()));
  EXPECT_EQ(copy.ActiveLanguage(), 1);
  EXPECT_TRUE(copy.SortSections());
  EXPECT_EQ(copy.OriginalName(), "English");
  EXPECT_EQ(copy.GetSection(), "Additional");
  EXPECT_EQ(copy.ReadText("Additional", "sHello", ""), "Привет");
}

TEST(LanguageSettingsCreateTest, NeedsASource) {
  try {
    // Settings have no storage of their own to fall back on, so construction without a source is
    // refused.
    TZanvoLanguageSettings settings(nullptr);
    FAIL();
  } catch (const EZanvoLocalError& e) {
    EXPECT_STREQ(e.what(), "Language source must be specified!");
  }
}

TEST(CustomLanguageSourceTest, IsReadOnly) {
  TZanvoCustomLanguageSource source;
  source.Languages().Add("X=x.lng");
  // Without storage handlers the base source can still activate an entry. It has no texts to
  // offer, so reading gives the default.
  source.SetActiveLanguage(0);
  std::string value;
  source.ReadValue("sHello", "Hello", value);
  EXPECT_EQ(value, "Hello");
  try {
    source.WriteValue("sHello", "Hi");
    FAIL();
  } catch (const EZanvoLocalError& e) {
    EXPECT_STREQ(e.what(), "Cannot write to source file (ReadOnly = True)!");
  }
  EXPECT_THROW(source.EraseSection(), EZanvoLocalError);
  EXPECT_THROW(source.Clear(), EZanvoLocalError);
  TStringList list;
  EXPECT_THROW(source.WriteSection(&list), EZanvoLocalError);
  // Settings of a read-only source are kept in the fields.
  source.ActiveSettings().SetBiDiMode(3);
  EXPECT_EQ(source.ActiveSettings().GetBiDiMode(), 0);  // reads still come from the source
}

// A source whose languages are kept somewhere else than in files serves them through the
// storage handlers of the base source: opening and closing a language, values, sections and the
// general settings. Writes stay refused (the base source is read-only) before any handler runs.
TEST(CustomLanguageSourceTest, StorageHandlersServeALanguageKeptElsewhere) {
  // Maps a section to its identifiers and values. It is declared before the source, as is the call
  // log, because the handlers hold references to both.
  std::map<std::string, std::map<std::string, std::string>> store = {
      {"General Settings", {{"LanguageName", "Memory"}, {"BiDiMode", "1"}}},
      {"Additional", {{"sHello", "Hallo"}}},
      {"Form1", {{"Label1.Caption", "Name"}, {"Label2.Caption", "Ort"}}},
  };
  std::vector<std::string> calls;
  TZanvoCustomLanguageSource source;
  source.OnOpen = [&](TObject*) { calls.push_back("open"); };
  source.OnClose = [&](TObject*) { calls.push_back("close"); };
  source.OnSectionChange = [&](TObject*, const std::string& section) {
    calls.push_back("section " + section);
  };
  source.OnReadValue = [&](TObject*, const std::string& section, std::string_view ident,
                           const std::string&, std::string& value) {
    // When the identifier is missing, the handler leaves value alone and the caller gets its
    // default, as the lookup of sMissing shows. Indexing the map creates an empty entry for an
    // unknown section, which does no harm here.
    const auto& values = store[section];
    if (auto it = values.find(std::string(ident)); it != values.end()) value = it->second;
  };
  // std::map iterates in key order, which fixes the order of the lines expected further down.
  source.OnReadSection = [&](TObject*, const std::string& section, TStringList& list) {
    for (const auto& [key, value] : store[section]) list.SetValue(key, value);
  };
  // Runs after the stored value has been read and may still change it: "Memory" becomes "Memory
  // (kept in memory)".
  source.OnReadSetting = [&](TObject*, const std::string& setting, std::string& value) {
    calls.push_back("setting " + setting);
    if (setting == "LanguageName") value += " (kept in memory)";
  };
  source.OnWriteValue = [&](TObject*, const std::string&, std::string_view, const std::string&) {
    calls.push_back("write");
  };
  // The entry names no file; OnOpen takes the place of opening one.
  source.Languages().Add("Memory=");
  source.SetActiveLanguage(0);
  EXPECT_EQ(calls, (std::vector<std::string>{"open"}));

  // The run-time texts come through the handler, as the programs look them up.
  SetLangSource(&source);
  std::string text;
  GetLangString("sHello", "Hello", text);
  EXPECT_EQ(text, "Hallo");
  GetLangString("sMissing", "Missing", text);
  EXPECT_EQ(text, "Missing");
  // No fixture clears the global pointer here, so it has to be reset before the local source is
  // destroyed.
  SetLangSource(nullptr);

  calls.clear();
  EXPECT_EQ(source.ActiveSettings().GetLanguageName(), "Memory (kept in memory)");
  EXPECT_EQ(source.ActiveSettings().GetBiDiMode(), 1);
  // Each read selects "General Settings", restores the previous section, which was still empty,
  // and only then calls the setting handler.
  EXPECT_EQ(calls, (std::vector<std::string>{"section General Settings", "section ",
                                             "setting LanguageName", "section General Settings",
                                             "section ", "setting BiDiMode"}));

  source.SetSection("Form1");
  TStringList lines;
  lines.Add("Stale=1");
  // The stale line is gone afterwards, so a section served by a handler replaces the list just as
  // one read from a file does.
  source.ReadSection(&lines);
  EXPECT_EQ(lines.Text(), "Label1.Caption=Name\nLabel2.Caption=Ort\n");

  calls.clear();
  EXPECT_THROW(source.WriteValue("sHello", "Hi"), EZanvoLocalError);
  EXPECT_TRUE(calls.empty());

  source.SetActiveLanguage(-1);
  EXPECT_EQ(calls, (std::vector<std::string>{"close"}));
  std::string value;
  source.ReadValue("sHello", "Hello", value);
  EXPECT_EQ(value, "Hello");  // no language: the built-in text
}

// The language source's events are stored by their handlers' names: none as an empty name, an
// assigned one (which has no name) refused by the property's name.
TEST(LanguageSourcePublished, EventsAreStoredByTheirHandlersNames) {
  TZanvoLanguageSource source;
  TTypeKinds kinds = DefaultStorageTypeKinds();
  // Events are method properties, and adding their kind explicitly keeps the test independent of
  // which kinds are stored by default.
  kinds.Include(TTypeKind::tkMethod);
  test::TempDir dir;
  TIniStorage storage;
  storage.FileName = dir.File("source.ini");
  storage.Section = "LanguageSource";
  storage.Instance = &source;
  storage.TypeKinds = kinds;
  storage.Save();
  TMemIniFile ini(storage.FileName);
  EXPECT_TRUE(ini.ValueExists("LanguageSource", "OnLanguageChanging"));
  // The default "?" tells a stored empty name from a missing entry.
  EXPECT_EQ(ini.ReadString("LanguageSource", "OnLanguageChanged", "?"), "");
  source.OnLanguageChanged = [](TObject*) {};
  try {
    storage.Save();
    ADD_FAILURE() << "a handler without a name was stored";
  } catch (const EPropertyStoreError& error) {
    EXPECT_NE(error.Message().find("TZanvoLanguageSource.OnLanguageChanged"), std::string::npos)
        << error.Message();
  }
}

// The label becomes the last part of the test's name, so it may hold only characters that are
// valid there.
struct BrokenCase {
  std::string label;
  std::string content;  // written as the file; "<dir>" makes a folder of that name
};

class BrokenLanguageFileTest : public LanguageSourceTest,
                               public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenLanguageFileTest, RaisesAndFallsBackToTheBuiltInTexts) {
  const auto& c = GetParam();
  const std::string path = dir_.File("broken.lng");
  if (c.content == "<dir>") {
    // The path exists but is a folder, which has to raise, unlike a path that does not exist at
    // all.
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
  } else {
    WriteFileBytes(path, c.content);
  }
  const int index = AddLanguage("Broken", "broken.lng");
  std::vector<std::string> log;
  TComponent form;
  (new RecordingLocalizer(&form, "A", log))->SetSource(&source_);
  // Starting from a working language shows where a failed switch ends: at the built-in texts, not
  // back at index 0 as after a veto.
  source_.SetActiveLanguage(0);
  log.clear();

  try {
    source_.SetActiveLanguage(index);
    FAIL() << "no error";
  } catch (const EZanvoLocalError& e) {
    const std::string prefix = "Cannot read language file '" + path + "': ";
    // Only the start of the message is compared. The reason after it differs from case to case and
    // just has to be present.
    EXPECT_EQ(std::string(e.what()).substr(0, prefix.size()), prefix) << e.what();
    EXPECT_GT(std::string(e.what()).size(), prefix.size());
  }
  EXPECT_EQ(source_.ActiveLanguage(), -1);
  EXPECT_FALSE(source_.HasOpenFile());
  EXPECT_EQ(Hello(), "Hello");
  EXPECT_EQ(source_.ActiveSettings().GetLanguageName(), "Default");
  // The localizers went back to the built-in texts.
  EXPECT_EQ(log, (std::vector<std::string>{"A.Changing(" + std::to_string(index) + ")",
                                           "A.Localize(-1)", "A.Changed"}));
  // A good language still opens afterwards.
  source_.SetActiveLanguage(1);
  EXPECT_EQ(Hello(), "Привет");
}

// The s suffix keeps the zero characters inside the contents; without it the strings would end at
// the first one.
INSTANTIATE_TEST_SUITE_P(
    Files, BrokenLanguageFileTest,
    ::testing::Values(BrokenCase{"Nul", "[Additional]\nsHello=\"Hi\0\"\n"s},
                      BrokenCase{"Utf16", "\xff\xfe[\0A\0]\0\n\0"s},
                      BrokenCase{"Prose", "This is a letter, not a language file.\n[Additional]\n"},
                      BrokenCase{"Folder", "<dir>"}),
    [](const auto& info) { return info.param.label; });

// A byte order mark, comments and a key ahead of the first section are all accepted. A line
// without a separator does no harm within a section, whereas the "Prose" case has one before any
// section and is refused.
TEST_F(LanguageSourceTest, AcceptsCommentsAndKeysBeforeTheFirstSection) {
  WriteFileBytes(dir_.File("ok.lng"),
                 "\xEF\xBB\xBF; comment\n# note\n\nstray=1\n[Additional]\n"
                 "sHello=\"Servus\"\nno separator here\n");
  source_.SetActiveLanguage(AddLanguage("Ok", "ok.lng"));
  EXPECT_EQ(Hello(), "Servus");
}

TEST_F(LanguageSourceTest, UnreadableFileRaises) {
  const std::string path = dir_.File("secret.lng");
  WriteFileBytes(path, kGerman);
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  // A process with full rights can read the file despite its mode, so the test would prove nothing
  // there and is skipped.
  if (::access(path.c_str(), R_OK) == 0) GTEST_SKIP() << "running with rights to read anything";
  EXPECT_THROW(source_.SetActiveLanguage(AddLanguage("Secret", "secret.lng")), EZanvoLocalError);
  EXPECT_EQ(source_.ActiveLanguage(), -1);
  EXPECT_EQ(Hello(), "Hello");
}

// Worker threads fetch texts while the main thread switches languages.
TEST_F(LanguageSourceTest, ReadTextFromOtherThreadsWhileSwitching) {
  std::atomic<bool> done{false};
  // The workers only count surprises and the main thread checks the total once they have finished.
  std::atomic<int> unexpected{0};
  std::atomic<long> reads{0};
  constexpr int kReaders = 4;
  // The switching starts only once every reader has read at least once, so that the reads
  // overlap the switches however the threads are scheduled.
  std::latch readers_started(kReaders);
  std::vector<std::thread> workers;
  for (int t = 0; t < kReaders; ++t) {
    workers.emplace_back([&] {
      // Each reader counts the latch down once only, because taking it below zero is undefined
      // behavior.
      bool first = true;
      do {
        const std::string text = Hello();
        // During a switch a reader may see any of the three complete texts, but never a mixture or
        // an empty one.
        if (text != "Hallo" && text != "Привет" && text != "Hello") ++unexpected;
        ++reads;
        if (first) {
          readers_started.count_down();
          first = false;
        }
      } while (!done.load());
    });
  }
  readers_started.wait();
  // The cycle passes through -1, so closing a file is covered as well as replacing one with
  // another. At the wrap from the last entry to the first, the active index is set again.
  const int cycle[] = {0, 1, -1, 1, 0};
  // At least 100 switches, and on until the readers have read while switching goes on (the
  // switches may otherwise all be over before a reader thread first runs).
  for (int i = 0; i < 100 || reads.load() < 100; ++i) source_.SetActiveLanguage(cycle[i % 5]);
  // The readers loop until this flag is set, so it has to come before the joins or they would
  // never return.
  done = true;
  for (auto& w : workers) w.join();
  EXPECT_EQ(unexpected.load(), 0);
  EXPECT_GT(reads.load(), 0);
}

}  // namespace
}  // namespace dv
