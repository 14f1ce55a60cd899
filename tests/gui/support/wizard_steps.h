// Steps through the wizard window as the user clicks them, for the tests that need a page
// further on: each step asserts (fatally) that the page it leads to is reached.
#pragma once

#include <gtest/gtest.h>

#include <QTest>

#include "gui/wizard/correspondence_page.h"
#include "gui/wizard/wizard_form.h"

namespace dv::test {

// From the connection page (filled): Next connects, every table is paired by name, Next
// compares, and Next leads to the options.
inline void NextUpToTheOptions(TWizardForm& form) {
  QTest::mouseClick(form.buNext, Qt::LeftButton);
  ASSERT_EQ(form.PageIndex(), TWizardForm::kSetEqualPage);
  QTest::mouseClick(form.CorrespondencePage().buAutoFillTables, Qt::LeftButton);
  QTest::mouseClick(form.buNext, Qt::LeftButton);
  ASSERT_EQ(form.PageIndex(), TWizardForm::kResultPage);
  QTest::mouseClick(form.buNext, Qt::LeftButton);
  ASSERT_EQ(form.PageIndex(), TWizardForm::kPrepareSyncPage);
}

// On from the connection page to the options, where the script is asked to be shown, and Next
// makes it and shows it on the script page.
inline void NextUpToTheScriptPage(TWizardForm& form) {
  NextUpToTheOptions(form);
  if (::testing::Test::HasFatalFailure()) return;
  form.SetChecked(TOptionCheck::LoadToScriptEditor, true);
  QTest::mouseClick(form.buNext, Qt::LeftButton);
  ASSERT_EQ(form.PageIndex(), TWizardForm::kScriptPage);
}

}  // namespace dv::test
