/*
 * Checks how the options of a MySQL table are read, changed, tracked and written back as SQL
 * clauses, without a server connection. Values come in through the setters or from a
 * create-options string. Each setter stores its value and marks a change, unless the value is the
 * same or the table is refreshing. Two texts come out: one with just the changed clauses, and a
 * full one whose clauses depend on the server version of the table's database. Further tests cover
 * storing to an ini file, copying with Assign and access through published properties.
 */
#include "metadata/mysql/my_table_options.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "baseapp/settings_storage.h"
#include "metadata/mysql/my_database.h"
#include "metadata/mysql/my_table.h"
#include "platform/mem_ini_file.h"
#include "tests/support/temp_dir.h"

namespace dv {
namespace {

// A table of a database that is not connected, with a server version of the test's choice.
class OptionsOfTable : public ::testing::Test {
 protected:
  // ServerVersion is set by hand because no server reports one. Naming the new table may count as
  // a change, so ClearChanges comes last and each test starts from a table with nothing marked.
  void SetUp() override {
    database_.ServerVersion = 101119;
    table_ = database_.MyTables().AddItem();
    table_->SetName("t");
    table_->ClearChanges(false);
  }

  TMyDatabase database_;
  TMyTable* table_ = nullptr;
};

// A table stored with its options: the options name their table (a reference) rather than
// holding it again, so that storing a table ends (the table's own properties hold the options).
TEST_F(OptionsOfTable, AStoredTableNamesItselfInItsOptions) {
  table_->Options().SetMaxRows(10);
  test::TempDir dir;
  TIniStorage storage;
  storage.FileName = dir.File("table.ini");
  storage.Section = "Table";
  storage.Instance = table_;
  storage.Save();
  // Reads the file back, so it must come after Save. The "?" passed to the reads below is the
  // value for a missing key, which tells a key that was never written from one stored empty.
  TMemIniFile ini(storage.FileName);
  EXPECT_EQ(ini.ReadString("Table\\Options", "Table", "?"), "t");
  EXPECT_EQ(ini.ReadString("Table\\Options", "MaxRows", "?"), "10");
  EXPECT_FALSE(ini.SectionExists("Table\\Options\\Table"));
}

// One options string and what must come of it. The field row_format_before is an input, set ahead
// of the reading; the fields after it are the expected values.
struct CreateOptionsCase {
  std::string create_options;
  TMyRowFormat row_format_before;
  bool check_sum;
  bool delay_key_write;
  bool pack_keys;
  std::int32_t min_rows;
  std::int32_t max_rows;
  TMyRowFormat row_format;
  std::string union_list;
};

class CreateOptionsWords : public ::testing::TestWithParam<CreateOptionsCase> {};

TEST_P(CreateOptionsWords, AreReadIntoTheOptions) {
  const CreateOptionsCase& c = GetParam();
  // Options can stand alone with a null table, which is enough for reading and comparing values.
  TMyTableOptions options(nullptr);
  // Has to come before the reading, to show whether the string replaces the format or keeps it:
  // myrfDynamic becomes myrfFixed with row_format=FIXED but stays with row_format=DEFAULT.
  options.SetRowFormat(c.row_format_before);
  options.ReadCreateOptions(c.create_options);
  EXPECT_EQ(options.CheckSum(), c.check_sum);
  EXPECT_EQ(options.DelayKeyWrite(), c.delay_key_write);
  EXPECT_EQ(options.PackKeys(), c.pack_keys);
  EXPECT_EQ(options.MinRows(), c.min_rows);
  EXPECT_EQ(options.MaxRows(), c.max_rows);
  EXPECT_EQ(options.RowFormat(), c.row_format);
  // The list is kept without its outer parentheses: UNION=(`a`,`b`) gives `a`,`b`. That case also
  // shows that keywords are read in upper case as well as in lower case.
  EXPECT_EQ(options.Union(), c.union_list);
}

// The limit for a number too large for the field: max_rows=99999999999 is read as 2147483647 and
// does not wrap round. Text that is no number, as in min_rows=abc, gives 0.
constexpr std::int32_t kMaxInt = std::numeric_limits<std::int32_t>::max();

INSTANTIATE_TEST_SUITE_P(
    Cases, CreateOptionsWords,
    ::testing::Values(CreateOptionsCase{"max_rows=100 pack_keys=1", myrfDefault, false, false, true,
                                        0, 100, myrfDefault, ""},
                      CreateOptionsCase{"checksum=1 delay_key_write=1 min_rows=5", myrfDefault,
                                        true, true, false, 5, 0, myrfDefault, ""},
                      // Only the integer 1 sets a flag; PAGE_CHECKSUM is another option.
                      CreateOptionsCase{"checksum=2 pack_keys=x page_checksum=1", myrfDefault,
                                        false, false, false, 0, 0, myrfDefault, ""},
                      CreateOptionsCase{"max_rows=99999999999 min_rows=abc", myrfDefault, false,
                                        false, false, 0, kMaxInt, myrfDefault, ""},
                      CreateOptionsCase{"row_format=COMPACT", myrfCompact, false, false, false, 0,
                                        0, myrfCompact, ""},
                      CreateOptionsCase{"row_format=FIXED", myrfDynamic, false, false, false, 0, 0,
                                        myrfFixed, ""},
                      // A default row format in the options leaves the status row's format.
                      CreateOptionsCase{"row_format=DEFAULT", myrfDynamic, false, false, false, 0,
                                        0, myrfDynamic, ""},
                      CreateOptionsCase{"UNION=(`a`,`b`) PACK_KEYS=1", myrfDefault, false, false,
                                        true, 0, 0, myrfDefault, "`a`,`b`"},
                      CreateOptionsCase{"", myrfFixed, false, false, false, 0, 0, myrfFixed, ""}));

TEST_F(OptionsOfTable, ValuesReadDuringARefreshMarkNothingChanged) {
  TMyTableOptions& options = table_->Options();
  // While this flag is on, the setters store values without marking a change, since they come from
  // the server and not from the user. It has to be switched off again, or later edits would go
  // unmarked too.
  table_->SetStateFlag(TMetaObject::kRefreshing, true);
  options.ReadCreateOptions("max_rows=100 pack_keys=1 checksum=1 row_format=FIXED");
  options.SetCollation("utf8mb4_bin");
  table_->SetStateFlag(TMetaObject::kRefreshing, false);
  EXPECT_EQ(options.MaxRows(), 100);
  EXPECT_FALSE(options.GetModified());
  EXPECT_EQ(options.GetChangedOptionsText(), "");
  EXPECT_FALSE(table_->GetModified());
}

// The clauses follow a fixed order, not the order of the calls: CheckSum is set last here, yet
// CHECKSUM=1 comes first. AutoIncrement is marked as changed but adds nothing to the text.
TEST_F(OptionsOfTable, OnlyChangedClausesAreWrittenInOptionOrder) {
  TMyTableOptions& options = table_->Options();
  options.SetAutoIncrement(500);  // no clause
  options.SetPackKeys(true);
  EXPECT_EQ(options.GetChangedOptionsText(), "PACK_KEYS=1");
  EXPECT_TRUE(options.IsChanged(mytokAutoIncrement));
  EXPECT_TRUE(table_->GetModified());

  options.SetMaxRows(7);
  options.SetCheckSum(true);
  // One collation gives two clauses. The character set is the part before the first underscore, so
  // latin1_swedish_ci yields latin1.
  options.SetCollation("latin1_swedish_ci");
  EXPECT_EQ(options.GetChangedOptionsText(),
            "CHECKSUM=1\r\nPACK_KEYS=1\r\nMAX_ROWS=7\r\n"
            "CHARACTER SET 'latin1'\r\nCOLLATE 'latin1_swedish_ci'");
  // Clearing the table's changes also clears the marks of its options, but their values stay:
  // MaxRows is still 7.
  table_->ClearChanges(false);
  EXPECT_FALSE(options.GetModified());
  EXPECT_EQ(options.MaxRows(), 7);
}

TEST_F(OptionsOfTable, SettingTheSameValueMarksNothing) {
  TMyTableOptions& options = table_->Options();
  options.SetPackKeys(false);
  options.SetUnion("");
  options.SetRowFormat(myrfDefault);
  EXPECT_FALSE(options.GetModified());
  options.SetPackKeys(true);
  // The bits are kept for comparison, because the second call with the same value must leave the
  // marks as they are, neither adding one nor taking the first away.
  const std::uint16_t bits = options.ChangeBits();
  options.SetPackKeys(true);
  EXPECT_EQ(options.ChangeBits(), bits);
  EXPECT_TRUE(options.PackKeys());
}

struct OptionsTextCase {
  std::int32_t version;
  std::string collation;
  std::string text;
};

// Takes the parameter through WithParamInterface because OptionsOfTable already derives from
// ::testing::Test; TestWithParam would bring in that base a second time.
class FullOptionsText : public OptionsOfTable,
                        public ::testing::WithParamInterface<OptionsTextCase> {};

TEST_P(FullOptionsText, HoldsTheClausesTheServerAdmits) {
  const OptionsTextCase& c = GetParam();
  database_.ServerVersion = c.version;
  table_->Options().SetCollation(c.collation);
  // Set in every case, so that a text without UNION, as for version 32300, is due to the version
  // and not to an empty list. By the cases, 32200 has only the two row limits, 40100 has UNION and
  // ROW_FORMAT, and 40101 adds the character set and collation.
  table_->Options().SetUnion("`x`");
  EXPECT_EQ(table_->Options().GetOptionsText(), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, FullOptionsText,
    ::testing::Values(
        OptionsTextCase{40101, "utf8_general_ci",
                        "CHECKSUM=0 DELAY_KEY_WRITE=0 PACK_KEYS=0 MIN_ROWS=0 MAX_ROWS=0 "
                        "UNION=(`x`) ROW_FORMAT=DEFAULT CHARACTER SET 'utf8'\r\n"
                        "COLLATE 'utf8_general_ci'"},
        OptionsTextCase{40100, "utf8_general_ci",
                        "CHECKSUM=0 DELAY_KEY_WRITE=0 PACK_KEYS=0 MIN_ROWS=0 MAX_ROWS=0 "
                        "UNION=(`x`) ROW_FORMAT=DEFAULT"},
        OptionsTextCase{32300, "", "CHECKSUM=0 PACK_KEYS=0 MIN_ROWS=0 MAX_ROWS=0"},
        OptionsTextCase{32200, "", "MIN_ROWS=0 MAX_ROWS=0"},
        // A collation without "_" names its character set in full.
        OptionsTextCase{101119, "binary",
                        "CHECKSUM=0 DELAY_KEY_WRITE=0 PACK_KEYS=0 MIN_ROWS=0 MAX_ROWS=0 "
                        "UNION=(`x`) ROW_FORMAT=DEFAULT CHARACTER SET 'binary'\r\n"
                        "COLLATE 'binary'"}));

// The full text needs the server version of a database, so a table without one gets an empty
// string. The text of the changes does not need it and still gives MAX_ROWS=3.
TEST(MyTableOptions, WithoutMySqlDatabaseTheFullTextIsEmpty) {
  TMyTable table;
  table.Options().SetMaxRows(3);
  EXPECT_EQ(table.Options().GetOptionsText(), "");
  EXPECT_EQ(table.Options().GetChangedOptionsText(), "MAX_ROWS=3");
}

TEST(MyTableOptions, AssignCopiesValuesAndChanges) {
  TMyTableOptions source(nullptr);
  source.SetMaxRows(9);
  source.SetRowFormat(myrfCompressed);
  source.SetCollation("utf8mb4_bin");
  source.SetPassword("pw");
  TMyTableOptions target(nullptr);
  target.Assign(source);
  EXPECT_EQ(target.MaxRows(), 9);
  EXPECT_EQ(target.RowFormat(), myrfCompressed);
  EXPECT_EQ(target.Collation(), "utf8mb4_bin");
  EXPECT_EQ(target.Password(), "pw");
  // The change marks are copied along with the values, so the target would write the same changed
  // clauses as the source.
  EXPECT_EQ(target.ChangeBits(), source.ChangeBits());
  EXPECT_TRUE(target.IsChanged(mytokMaxRows));
}

TEST(MyTableOptions, PublishedPropertiesGoThroughTheSetters) {
  TMyTableOptions options(nullptr);
  std::vector<std::string> names;
  for (const TPropInfo* prop : GetPropList(options)) names.push_back(prop->name);
  // The list is compared in order and in full, so a property that is added, removed or moved must
  // be changed here as well.
  const std::vector<std::string> expected = {
      "CheckSum", "DelayKeyWrite", "PackKeys", "AutoIncrement", "AvgRowLength", "MinRows",
      "MaxRows",  "Union",         "Password", "Table",         "RowFormat",    "Collation"};
  EXPECT_EQ(names, expected);
  const TPropInfo* row_format = GetPropInfo(options, "RowFormat");
  ASSERT_NE(row_format, nullptr);
  // Writing through the property must have the same effect as calling SetRowFormat, so the change
  // mark is checked along with the value.
  row_format->set_ordinal(options, myrfRedundant);
  EXPECT_EQ(options.RowFormat(), myrfRedundant);
  EXPECT_TRUE(options.IsChanged(mytokRowFormat));
  row_format->set_ordinal(options, 99);  // out of range: ignored
  EXPECT_EQ(options.RowFormat(), myrfRedundant);
}

}  // namespace
}  // namespace dv
