// Export options saved into an INI file and loaded back: every stored setting round-trips, the
// numbered sections hold no stale keys after a shorter list is saved, and loading keeps what the
// file does not name.
#include "export/export_ini_options.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "export/zanvo_export.h"
#include "platform/mem_ini_file.h"
#include "platform/string_list.h"
#include "tests/support/temp_dir.h"

namespace dv {
namespace {

// One row of the round-trip table. Both callbacks take a non-const exporter, and each is handed a
// fresh object, so the rows can't influence one another.
struct Setting {
  const char* name;
  std::function<void(TZanvo3XLS&)> set;  // changes the setting from its default
  // Renders the setting as text, so that flags, counts, strings and lists all go through the same
  // two comparisons.
  std::function<std::string(TZanvo3XLS&)> get;
};

// Joins the items into one string with a line break after each, so order, blank lines and
// indentation count when two lists are compared.
std::string Lines(const TStringList& list) {
  return list.Text();
}

TEST(ExportIniOptions, EverySettingRoundTripsThroughTheFile) {
  // Several values are picked to strain the file format: 70000 needs more than 16 bits, the header
  // holds a tab, an empty line and leading blanks, and the caption's value itself contains an
  // equals sign. A new row needs a value other than the default and a name that is unique, because
  // the name also becomes the file name.
  const Setting settings[] = {
      {"GoToFirstRecord", [](auto& x) { x.GoToFirstRecord = false; },
       [](auto& x) { return std::to_string(x.GoToFirstRecord); }},
      {"ExportEmpty", [](auto& x) { x.ExportEmpty = false; },
       [](auto& x) { return std::to_string(x.ExportEmpty); }},
      {"CurrentRecordOnly", [](auto& x) { x.CurrentRecordOnly = true; },
       [](auto& x) { return std::to_string(x.CurrentRecordOnly); }},
      {"ExportRecCount", [](auto& x) { x.ExportRecCount = 70000; },
       [](auto& x) { return std::to_string(x.ExportRecCount); }},
      {"SkipRecCount", [](auto& x) { x.SkipRecCount = 3; },
       [](auto& x) { return std::to_string(x.SkipRecCount); }},
      {"OnlyVisibleFields", [](auto& x) { x.OnlyVisibleFields = true; },
       [](auto& x) { return std::to_string(x.OnlyVisibleFields); }},
      {"AutoCalcStrType", [](auto& x) { x.AutoCalcStrType = true; },
       [](auto& x) { return std::to_string(x.AutoCalcStrType); }},
      {"CaptionRow", [](auto& x) { x.CaptionRow = 2; },
       [](auto& x) { return std::to_string(x.CaptionRow); }},
      {"ExportedFields", [](auto& x) { x.ExportedFields.SetText("ID\nNAME\n"); },
       [](auto& x) { return Lines(x.ExportedFields); }},
      {"FileName", [](auto& x) { x.FileName = "/tmp/out put/r\xC3\xA9sult.xls"; },
       [](auto& x) { return x.FileName; }},
      {"ShowFile", [](auto& x) { x.ShowFile = true; },
       [](auto& x) { return std::to_string(x.ShowFile); }},
      {"PrintFile", [](auto& x) { x.PrintFile = true; },
       [](auto& x) { return std::to_string(x.PrintFile); }},
      {"Header", [](auto& x) { x.Header().SetText("Result\tx\n\n  indented\n"); },
       [](auto& x) { return Lines(x.Header()); }},
      {"Footer", [](auto& x) { x.Footer().SetText("end\n"); },
       [](auto& x) { return Lines(x.Footer()); }},
      {"AllowCaptions", [](auto& x) { x.SetAllowCaptions(false); },
       [](auto& x) { return std::to_string(x.AllowCaptions()); }},
      {"Captions with an equals sign", [](auto& x) { x.Captions().SetText("ID=a = b\n"); },
       [](auto& x) { return Lines(x.Captions()); }},
      {"IntegerFormat", [](auto& x) { x.Formats().SetIntegerFormat("0"); },
       [](auto& x) { return x.Formats().IntegerFormat(); }},
      {"FloatFormat emptied", [](auto& x) { x.Formats().SetFloatFormat(""); },
       [](auto& x) { return x.Formats().FloatFormat(); }},
      {"DateFormat", [](auto& x) { x.Formats().SetDateFormat("dd.mm.yyyy"); },
       [](auto& x) { return x.Formats().DateFormat(); }},
      {"TimeFormat", [](auto& x) { x.Formats().SetTimeFormat("hh:nn:ss"); },
       [](auto& x) { return x.Formats().TimeFormat(); }},
      {"DateTimeFormat", [](auto& x) { x.Formats().SetDateTimeFormat("yyyy hh"); },
       [](auto& x) { return x.Formats().DateTimeFormat(); }},
      {"CurrencyFormat", [](auto& x) { x.Formats().SetCurrencyFormat("0.00 EUR"); },
       [](auto& x) { return x.Formats().CurrencyFormat(); }},
      {"BooleanTrue", [](auto& x) { x.Formats().SetBooleanTrue("yes"); },
       [](auto& x) { return x.Formats().BooleanTrue(); }},
      {"BooleanFalse", [](auto& x) { x.Formats().SetBooleanFalse("no"); },
       [](auto& x) { return x.Formats().BooleanFalse(); }},
      {"NullString", [](auto& x) { x.Formats().SetNullString("(null)"); },
       [](auto& x) { return x.Formats().NullString(); }},
      {"UserFormats", [](auto& x) { x.UserFormats().SetText("AMOUNT=0.000\nID=0\n"); },
       [](auto& x) { return Lines(x.UserFormats()); }},
  };
  test::TempDir dir;
  for (const Setting& s : settings) {
    SCOPED_TRACE(s.name);
    TZanvo3XLS saved;
    s.set(saved);
    const std::string file = dir.File(std::string(s.name) + ".ini");
    {
      // The inner scope ends this object before the file is opened again for loading.
      TMemIniFile ini(file);
      saved.SaveToIni(ini);
      // SaveToIni fills only the object in memory; this call puts it on disk, where the loader
      // looks.
      ini.UpdateFile();
    }
    TZanvo3XLS loaded;
    // Read before loading, so it holds the default. If loading did nothing, this value would
    // remain and both expectations would fail.
    const std::string before = s.get(loaded);
    loaded.LoadFromIni(TMemIniFile(file));
    EXPECT_EQ(s.get(loaded), s.get(saved));
    // Without this check, a row that sets the default would pass even if the setting were never
    // saved.
    EXPECT_NE(s.get(loaded), before) << "the setting did not change from its default";
  }
}

TEST(ExportIniOptions, FileLayoutAndShorterListsLeaveNoStaleKeys) {
  test::TempDir dir;
  // Both saves go to this one object and are read back from memory, so the second save meets the
  // keys left by the first.
  TMemIniFile ini(dir.File("options.ini"));
  TZanvo3XLS xls;
  xls.ExportedFields.SetText("ID\nNAME\nAMOUNT\n");
  xls.Header().SetText("a\nb\n");
  xls.SaveToIni(ini);
  // Keys count from 0, so three fields fill field0 to field2 and the third name stands under
  // field2.
  EXPECT_EQ(ini.ReadString("FIELDS", "field2", ""), "AMOUNT");
  EXPECT_EQ(ini.ReadString("HEADER", "line1", ""), "b");
  EXPECT_EQ(ini.ReadString("GENERAL", "AutocalcStrType", ""), "0");
  EXPECT_EQ(ini.ReadString("FORMATS", "Integer", ""), "#,###,##0");

  // Now two fields replace three and no header line replaces two. Merely overwriting keys would
  // leave field2, line0 and line1 behind.
  xls.ExportedFields.SetText("ID\nNAME\n");
  xls.Header().Clear();
  xls.SaveToIni(ini);
  TStringList keys;
  ini.ReadSection("FIELDS", keys);
  EXPECT_EQ(keys.Text(), "field0\nfield1\n");
  // The list still holds field0 and field1 here, so a count of 0 also requires ReadSection to
  // replace its contents.
  ini.ReadSection("HEADER", keys);
  EXPECT_EQ(keys.Count(), 0);
  TZanvo3XLS loaded;
  loaded.LoadFromIni(ini);
  EXPECT_EQ(loaded.ExportedFields.Text(), "ID\nNAME\n");
}

TEST(ExportIniOptions, LoadingKeepsWhatTheFileDoesNotName) {
  TMemIniFile ini("");
  // The text has no FIELDS section and no date format key, and it gives one count as a word and
  // the other beyond 2147483647.
  ini.SetText(
      "[GENERAL]\nExportRecCount=many\nSkipRecCount=99999999999\n[FORMATS]\nInteger=\n"
      "NullString=  nil  \n");
  TZanvo3XLS xls;
  // Counts set beforehand show that a bad value is skipped: cut to 32 bits, 99999999999 would
  // arrive as 1215752191 instead of leaving 2.
  xls.ExportRecCount = 5;
  xls.SkipRecCount = 2;
  xls.ExportedFields.Add("stale");
  // Differs from the default, so ignoring the empty entry would leave "0" and fail the check
  // below.
  xls.Formats().SetIntegerFormat("0");
  xls.Formats().SetDateFormat("dd/mm");
  xls.LoadFromIni(ini);
  EXPECT_EQ(xls.ExportRecCount, 5);                       // not a number
  EXPECT_EQ(xls.SkipRecCount, 2);                         // beyond an Integer
  EXPECT_EQ(xls.ExportedFields.Count(), 0);               // a missing section empties the list
  EXPECT_EQ(xls.Formats().IntegerFormat(), "#,###,##0");  // the empty text restores the default
  EXPECT_EQ(xls.Formats().DateFormat(), "dd/mm");
  // The blanks around the value in the file are dropped.
  EXPECT_EQ(xls.Formats().NullString(), "nil");
}

}  // namespace
}  // namespace dv
