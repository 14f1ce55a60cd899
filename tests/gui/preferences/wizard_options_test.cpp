// The desktop program's job options: every option lives in its wizard control, templates and
// the registry reach the controls, the family option LockTables follows its check box, and the
// desktop's own preferences (DetailErrors, ViewCompleteMessage, remembered passwords) are kept
// in the registry as the user chose.
#include "gui/preferences/wizard_options.h"

#include <gtest/gtest.h>

#include "baseapp/settings_storage.h"
#include "metadata/product/product_constants.h"
#include "platform/reg_store.h"
#include "tests/compare/test_job_options.h"
#include "tests/gui/wizard/fake_wizard_controls.h"

namespace dv {
namespace {

using test::FakeWizardControls;

// The tests exercise the options object against fake controls, whose maps of check boxes, spin
// edits and texts stand in for the wizard window and whose counters record the updates asked of
// it. A test writes through a setter and looks at the control, then changes the control and reads
// through the getter, which shows that the options hold no copy of their own. For templates and
// the registry a second options object with other controls reads what the first one saved. The
// controls are declared before the options in each test, because the options refer to them for as
// long as they live.
std::unique_ptr<TWizardOptions> MakeWizardOptions(FakeWizardControls& controls) {
  return TdvOptions::Create<TWizardOptions>(controls);
}

TEST(WizardOptions, EveryFlagReadsAndWritesItsControl) {
  test::PrivateSettings settings;
  FakeWizardControls controls;
  auto options = MakeWizardOptions(controls);
  using O = TWizardOptions;
  // Each row ties one control to the getter and setter of its option, and the loop calls them
  // through member pointers. A new flag needs only a row here to get all the checks below.
  const struct {
    TOptionCheck control;
    bool (O::*get)() const;
    void (O::*set)(bool);
  } cases[] = {
      {TOptionCheck::AbortExecuteOnError, &O::GetAbortExecuteOnError, &O::SetAbortExecuteOnError},
      {TOptionCheck::Blobs, &O::GetBlobs, &O::SetBlobs},
      {TOptionCheck::BothConnect, &O::GetBothConnect, &O::SetBothConnect},
      {TOptionCheck::CreateComputed, &O::GetCreateComputed, &O::SetCreateComputed},
      {TOptionCheck::DeleteAddRecs, &O::GetDeleteAddRecs, &O::SetDeleteAddRecs},
      {TOptionCheck::DetailErrors, &O::GetDetailErrors, &O::SetDetailErrors},
      {TOptionCheck::DisableTriggers, &O::GetDisableTriggers, &O::SetDisableTriggers},
      {TOptionCheck::DropIndexes, &O::GetDropIndexes, &O::SetDropIndexes},
      {TOptionCheck::IgnoreCase, &O::GetIgnoreCase, &O::SetIgnoreCase},
      {TOptionCheck::InsertMissRecs, &O::GetInsertMissRecs, &O::SetInsertMissRecs},
      {TOptionCheck::LoadToScriptEditor, &O::GetLoadToScriptEditor, &O::SetLoadToScriptEditor},
      {TOptionCheck::SyncToNewTable, &O::GetSyncToNewTable, &O::SetSyncToNewTable},
      {TOptionCheck::SyncTargetToSource, &O::GetTargetToSource, &O::SetTargetToSource},
      {TOptionCheck::UpdateDiffRecs, &O::GetUpdateDiffRecs, &O::SetUpdateDiffRecs},
      {TOptionCheck::UseOnlyCompareKey, &O::GetUseOnlyCompareKey, &O::SetUseOnlyCompareKey},
      {TOptionCheck::ViewIdentical, &O::GetViewIdentical, &O::SetViewIdentical},
  };
  for (const auto& c : cases) {
    for (bool value : {true, false}) {
      ((*options).*c.set)(value);
      // This is the writing direction. With value true the setter has to leave the control
      // checked, and the next round clears it again.
      EXPECT_EQ(controls.checks.at(c.control), value) << c.control;
      // Another option's control keeps its state: each option has a control of its own.
      for (const auto& other : cases) {
        if (other.control != c.control) {
          EXPECT_EQ(((*options).*other.get)(), controls.checks.at(other.control)) << other.control;
        }
      }
      // Now the control is changed behind the options' back, as a user's click would do. After a
      // setter call with true the getter has to answer false, so a remembered value would be
      // noticed.
      controls.checks.at(c.control) = !value;
      EXPECT_EQ(((*options).*c.get)(), !value) << c.control;
    }
  }
}

TEST(WizardOptions, NumbersAndTextLiveInTheirControlsWithinTheirRanges) {
  test::PrivateSettings settings;
  FakeWizardControls controls;
  auto options = MakeWizardOptions(controls);
  // What construction gives on top of the window's design.
  EXPECT_EQ(controls.spins.at(TOptionSpin::ThreadsCount).toInt(), 3);
  EXPECT_TRUE(controls.checks.at(TOptionCheck::ViewIdentical));
  EXPECT_TRUE(options->ViewCompleteMessage);

  using O = TWizardOptions;
  // A value out of range is replaced by the option's default and not moved to the nearest limit.
  // Writing 6 threads gives 3, not 5, and 5001 records give 1000, while 5 and 5000 are kept as the
  // largest allowed values.
  const struct {
    TOptionSpin control;
    std::int32_t (O::*get)() const;
    void (O::*set)(std::int32_t);
    std::int32_t written;
    std::int32_t kept;  // what the control holds afterwards
  } cases[] = {
      {TOptionSpin::ThreadsCount, &O::GetThreadsCount, &O::SetThreadsCount, 5, 5},
      {TOptionSpin::ThreadsCount, &O::GetThreadsCount, &O::SetThreadsCount, 1, 1},
      {TOptionSpin::ThreadsCount, &O::GetThreadsCount, &O::SetThreadsCount, 0, 3},
      {TOptionSpin::ThreadsCount, &O::GetThreadsCount, &O::SetThreadsCount, 6, 3},
      {TOptionSpin::ViewRecordsCount, &O::GetViewRecordsCount, &O::SetViewRecordsCount, 5000, 5000},
      {TOptionSpin::ViewRecordsCount, &O::GetViewRecordsCount, &O::SetViewRecordsCount, 1, 1},
      {TOptionSpin::ViewRecordsCount, &O::GetViewRecordsCount, &O::SetViewRecordsCount, -7, 1000},
      {TOptionSpin::ViewRecordsCount, &O::GetViewRecordsCount, &O::SetViewRecordsCount, 5001, 1000},
      {TOptionSpin::CommitAlter, &O::GetCommitAlter, &O::SetCommitAlter, 250, 250},
  };
  for (const auto& c : cases) {
    ((*options).*c.set)(c.written);
    // The control is checked before the getter, so the replacement has to happen on writing. A
    // getter that merely corrected a bad number on reading would leave 6 in the control and fail.
    EXPECT_EQ(controls.spins.at(c.control), QVariant(c.kept)) << c.control << " " << c.written;
    EXPECT_EQ(((*options).*c.get)(), c.kept) << c.control;
  }
  // A spin edit left empty or holding no number reads as the option's default.
  const struct {
    TOptionSpin control;
    std::int32_t (O::*get)() const;
    std::int32_t default_value;
  } empty_cases[] = {{TOptionSpin::ThreadsCount, &O::GetThreadsCount, 3},
                     {TOptionSpin::ViewRecordsCount, &O::GetViewRecordsCount, 1000},
                     {TOptionSpin::CommitAlter, &O::GetCommitAlter, 100}};
  for (const auto& c : empty_cases) {
    // The bad contents go straight into the control, past the setter and its range check, so here
    // the getter has to supply the default itself.
    controls.spins.at(c.control) = QVariant();
    EXPECT_EQ(((*options).*c.get)(), c.default_value) << c.control;
    controls.spins.at(c.control) = QVariant(QStringLiteral("many"));
    EXPECT_EQ(((*options).*c.get)(), c.default_value) << c.control;
  }

  // The umlaut shows that the text keeps its non-ASCII characters on the way from the options'
  // byte string to the control.
  options->SetTablePostfix("_copy ä");
  EXPECT_EQ(controls.texts.at(TOptionText::TablePostfix), "_copy ä");
  controls.texts.at(TOptionText::TablePostfix) = "_new";
  EXPECT_EQ(options->GetTablePostfix(), "_new");
}

TEST(WizardOptions, WritingDirectionAndNewTableUpdatesTheWindow) {
  test::PrivateSettings settings;
  FakeWizardControls controls;
  auto options = MakeWizardOptions(controls);
  // Construction may already have relabelled the window, so the counter is compared with its value
  // at this point and not with zero.
  const int relabels = controls.relabels;
  options->SetTargetToSource(true);
  EXPECT_TRUE(controls.checks.at(TOptionCheck::SyncTargetToSource));
  // The direction is held by a pair of radio buttons, and the setter has to move both. If only one
  // changed, both or neither would be checked.
  EXPECT_FALSE(controls.checks.at(TOptionCheck::SyncSourceToTarget));
  EXPECT_EQ(controls.relabels, relabels + 1);
  EXPECT_TRUE(controls.relabelled_for_target_to_source);  // relabelled after the radios moved
  options->SetTargetToSource(false);
  EXPECT_FALSE(controls.checks.at(TOptionCheck::SyncTargetToSource));
  EXPECT_TRUE(controls.checks.at(TOptionCheck::SyncSourceToTarget));
  EXPECT_FALSE(controls.relabelled_for_target_to_source);

  const int updates = controls.new_table_updates;
  options->SetSyncToNewTable(true);
  // Writing this flag has to tell the window once, in addition to setting its check box.
  EXPECT_EQ(controls.new_table_updates, updates + 1);
}

TEST(WizardOptions, ATemplateSetsTheControlsAndIsWrittenFromThem) {
  test::PrivateSettings settings;
  // A template made by another front end, going target to source.
  auto source = test::MakeOptions();
  source->SetTargetToSource(true);
  source->SetBlobs(true);
  source->SetThreadsCount(4);
  source->SetViewRecordsCount(70);
  source->SetTablePostfix("_t");
  source->SetDeleteAddRecs(false);
  const std::string file = settings.Dir().File("job.vkt");
  source->SaveToFile(file);

  FakeWizardControls controls;
  auto options = MakeWizardOptions(controls);
  int version = 0;
  // The direction loaded from a file has to go the same way as one set by hand: both radios move
  // and the labels are renewed after them.
  options->LoadFromFile(file, version);
  EXPECT_TRUE(controls.checks.at(TOptionCheck::SyncTargetToSource));
  EXPECT_FALSE(controls.checks.at(TOptionCheck::SyncSourceToTarget));
  EXPECT_TRUE(controls.relabelled_for_target_to_source);
  EXPECT_TRUE(controls.checks.at(TOptionCheck::Blobs));
  EXPECT_FALSE(controls.checks.at(TOptionCheck::DeleteAddRecs));
  EXPECT_EQ(controls.spins.at(TOptionSpin::ThreadsCount).toInt(), 4);
  EXPECT_EQ(controls.spins.at(TOptionSpin::ViewRecordsCount).toInt(), 70);
  EXPECT_EQ(controls.texts.at(TOptionText::TablePostfix), "_t");

  // Saving reads the controls: the template written from them holds the same job.
  const std::string again = settings.Dir().File("again.vkt");
  options->SaveToFile(again);
  auto reread = test::MakeOptions();
  reread->LoadFromFile(again, version);
  // Comparing the full descriptions also covers options that are not checked one by one above,
  // such as those left at their defaults.
  EXPECT_EQ(test::DescribeJob(*reread), test::DescribeJob(*source));
}

TEST(WizardOptions, LockTablesFollowsItsCheckBox) {
  test::PrivateSettings settings;  // MySQL
  FakeWizardControls controls;
  auto options = MakeWizardOptions(controls);
  // The cast does two things: it confirms that the MySQL family object was created, and it gives
  // access to LockTables, which is reached through that type.
  auto* family = dynamic_cast<TMyWizardSpecOptions*>(&options->SpecOptions());
  ASSERT_NE(family, nullptr);
  controls.checks.at(TOptionCheck::LockTables) = false;
  EXPECT_FALSE(family->GetLockTables());
  controls.checks.at(TOptionCheck::LockTables) = true;
  EXPECT_TRUE(family->GetLockTables());
  family->SetLockTables(false);
  EXPECT_FALSE(controls.checks.at(TOptionCheck::LockTables));

  // The registry keeps the box's state at saving time and puts it back into the box.
  options->SetSaveConfig(true);
  // The box is set directly and not through the family option, so saving has to read the control.
  // It is cleared again after the save, so that only loading can bring back the check.
  controls.checks.at(TOptionCheck::LockTables) = true;
  options->SaveToRegistry();
  controls.checks.at(TOptionCheck::LockTables) = false;
  options->LoadFromRegistry();
  EXPECT_TRUE(controls.checks.at(TOptionCheck::LockTables));
}

TEST(WizardOptions, FamilyOptionsFollowTheServerType) {
  test::PrivateSettings settings;
  const struct {
    std::uint8_t server_type;
    const char* class_name;
  } cases[] = {{kServerTypeMySQL, "TMyWizardSpecOptions"},
               {kServerTypeMSSQL, "TMsWizardSpecOptions"},
               {0, "TBaseSpecOptions"}};
  for (const auto& c : cases) {
    // The server type has to be set before the options are built, because creating them picks the
    // family object. A type of 0 belongs to neither family and gets the base class.
    SetServerType(c.server_type);
    FakeWizardControls controls;
    auto options = MakeWizardOptions(controls);
    EXPECT_EQ(options->SpecOptions().ClassInfo().name, c.class_name);
  }
}

// The desktop's own preferences below the preferences key.
class WizardPreferences : public testing::Test {
 protected:
  // The key is opened with permission to create it, so a test can plant values before any options
  // object has saved. The caller gets the registry object with the key already open.
  TRegistry OpenPreferences() {
    TRegistry registry;
    EXPECT_TRUE(registry.OpenKey(DVConsts().GetPreferencesKey(), true));
    return registry;
  }
  test::PrivateSettings settings_;
};

TEST_F(WizardPreferences, DetailErrorsAndCompleteMessageAreKeptWhileSavingConfig) {
  {
    FakeWizardControls controls;
    auto options = MakeWizardOptions(controls);
    options->SetSaveConfig(true);
    options->SetDetailErrors(false);
    options->ViewCompleteMessage = false;
    options->SaveToRegistry();
  }
  TRegistry registry = OpenPreferences();
  EXPECT_EQ(registry.GetDataType("DetailErrors"), TRegDataType::rdInteger);
  // A cleared flag has to be written as 0 and not simply left out. A missing value would come back
  // as true on the next load.
  EXPECT_EQ(registry.ReadInteger("DetailErrors"), 0);
  EXPECT_EQ(registry.ReadInteger("ViewCompleteMessage"), 0);

  FakeWizardControls controls;
  auto options = MakeWizardOptions(controls);
  options->LoadFromRegistry();
  EXPECT_FALSE(controls.checks.at(TOptionCheck::DetailErrors));
  EXPECT_FALSE(options->ViewCompleteMessage);
}

TEST_F(WizardPreferences, WithoutSaveConfigAClearedDetailErrorsIsNotKept) {
  {
    FakeWizardControls controls;
    auto options = MakeWizardOptions(controls);
    // With SaveConfig off the cleared flag must not be stored, so the next object starts with
    // DetailErrors on. The last check shows that the value is absent, not stored as 1.
    options->SetSaveConfig(false);
    options->SetDetailErrors(false);
    options->SaveToRegistry();
  }
  FakeWizardControls controls;
  auto options = MakeWizardOptions(controls);
  options->LoadFromRegistry();
  EXPECT_TRUE(controls.checks.at(TOptionCheck::DetailErrors));
  TRegistry registry = OpenPreferences();
  EXPECT_FALSE(registry.ValueExists("DetailErrors"));
}

TEST_F(WizardPreferences, DamagedValuesTakeTheDefaults) {
  FakeWizardControls controls;
  auto options = MakeWizardOptions(controls);
  options->SetSaveConfig(true);
  // Only an integer 0 or 1 counts as a flag. Text "0" and four zero bytes look like false but have
  // the wrong type, and 7 and -1 have the right type but no meaning, so all four have to give the
  // default, true.
  const struct {
    const char* what;
    std::function<void(TRegistry&, const char*)> write;
  } cases[] = {
      {"text", [](TRegistry& r, const char* n) { r.WriteString(n, "0"); }},
      {"binary", [](TRegistry& r, const char* n) { r.WriteBinaryData(n, std::string(4, '\0')); }},
      {"out of range", [](TRegistry& r, const char* n) { r.WriteInteger(n, 7); }},
      {"negative", [](TRegistry& r, const char* n) { r.WriteInteger(n, -1); }},
  };
  for (const auto& c : cases) {
    TRegistry registry = OpenPreferences();
    c.write(registry, "DetailErrors");
    c.write(registry, "ViewCompleteMessage");
    // Both preferences are cleared first, so that a load which merely skipped the damaged value
    // would leave false behind. The default has to be put in actively.
    options->SetDetailErrors(false);
    options->ViewCompleteMessage = false;
    options->LoadFromRegistry();
    EXPECT_TRUE(options->GetDetailErrors()) << c.what;
    EXPECT_TRUE(options->ViewCompleteMessage) << c.what;
  }
}

TEST_F(WizardPreferences, RememberedPasswordsAreScrambledAndForgottenWhenNotWanted) {
  const std::string password = "s3cret-Pass";
  // A missing key or value gives nullopt, which keeps "not stored" apart from "stored but empty".
  // The checks below need both cases.
  auto stored_password = [&](const std::string& side) -> std::optional<std::string> {
    TRegistry registry;
    if (!registry.OpenKey(side + "\\Connect\\Last", false) || !registry.ValueExists("Password"))
      return std::nullopt;
    return registry.ReadString("Password");
  };
  const std::string sides[] = {DVConsts().GetSourceDBKey(), DVConsts().GetTargetDBKey()};

  FakeWizardControls controls;
  auto options = MakeWizardOptions(controls);
  options->SetSaveConfig(true);
  options->Src().Prefs().Password = password;
  options->Trg().Prefs().Password = password;
  options->StorePassword = true;
  // Even with CryptPassword off the stored text must not contain the password as typed. The option
  // changes how it is stored, not whether it is disguised.
  for (bool crypt : {false, true}) {
    options->CryptPassword = crypt;
    options->SaveToRegistry();
    for (const std::string& side : sides) {
      const auto stored = stored_password(side);
      ASSERT_TRUE(stored.has_value()) << side;
      EXPECT_FALSE(stored->empty());
      EXPECT_EQ(stored->find(password), std::string::npos) << "kept in plain text: " << *stored;
    }
    // And it comes back.
    FakeWizardControls other_controls;
    // A second object reads the password back, so the stored form has to be reversible in both
    // settings. It has its own controls and takes nothing from the object that saved.
    auto reread = MakeWizardOptions(other_controls);
    reread->LoadFromRegistry();
    EXPECT_EQ(reread->Src().Prefs().Password, password) << crypt;
  }

  // The password is still set in memory, and the store still holds it from the loop above. Saving
  // with remembering off therefore has to delete the old value on both sides, not just skip
  // writing a new one.
  options->StorePassword = false;
  options->SaveToRegistry();
  for (const std::string& side : sides) EXPECT_FALSE(stored_password(side).has_value()) << side;
  FakeWizardControls other_controls;
  auto reread = MakeWizardOptions(other_controls);
  reread->LoadFromRegistry();
  EXPECT_EQ(reread->Src().Prefs().Password, "");
}

}  // namespace
}  // namespace dv
