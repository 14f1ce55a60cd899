// Steps through the wizard window as the user clicks them, for the tests that need a page
// further on: each step asserts (fatally) that the page it leads to is reached.
#pragma once

#include <gtest/gtest.h>

#include <QTest>

#include "gui/wizard/correspondence_page.h"
#include "gui/wizard/wizard_form.h"

namespace dv::test {

// From the connection page (filled): Next connects, every table is paired by name, Next
// compares (with the tables' locks as the options say, or without them when unlocked: the
// tables then stay open to other sessions until the run), and Next leads to the options.
inline void NextUpToTheOptions(TWizardForm& form, bool unlocked = false) {
  QTest::mouseClick(form.buNext, Qt::LeftButton);
  ASSERT_EQ(form.PageIndex(), TWizardForm::kSetEqualPage);
  QTest::mouseClick(form.CorrespondencePage().buAutoFillTables, Qt::LeftButton);
  if (unlocked && form.CorrespondencePage().cbLockTables->isChecked())
    QTest::mouseClick(form.CorrespondencePage().cbLockTables, Qt::LeftButton);
  ASSERT_FALSE(unlocked && form.CorrespondencePage().cbLockTables->isChecked());
  QTest::mouseClick(form.buNext, Qt::LeftButton);
  ASSERT_EQ(form.PageIndex(), TWizardForm::kResultPage);
  QTest::mouseClick(form.buNext, Qt::LeftButton);
  ASSERT_EQ(form.PageIndex(), TWizardForm::kPrepareSyncPage);
}

// On from the connection page to the options, where the script is asked to be shown, and Next
// makes it and shows it on the script page.
inline void NextUpToTheScriptPage(TWizardForm& form, bool unlocked = false) {
  NextUpToTheOptions(form, unlocked);
  if (::testing::Test::HasFatalFailure()) return;
  form.SetChecked(TOptionCheck::LoadToScriptEditor, true);
  QTest::mouseClick(form.buNext, Qt::LeftButton);
  ASSERT_EQ(form.PageIndex(), TWizardForm::kScriptPage);
}

}  // namespace dv::test
