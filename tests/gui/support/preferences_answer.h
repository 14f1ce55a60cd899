// Tools, Preferences of the wizard window as a user goes through it: the armed answer changes
// the dialog, then OK is clicked.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <functional>

#include "gui/preferences/preferences_dialog.h"
#include "gui/wizard/wizard_form.h"
#include "tests/gui/support/gui_test_kit.h"

namespace dv::test {

inline void ChangePreferences(TWizardForm& form,
                              const std::function<void(TfmPreferences&)>& answer) {
  AnswerModal([&](QWidget* shown) {
    auto* dialog = dynamic_cast<TfmPreferences*>(shown);
    ASSERT_NE(dialog, nullptr);
    answer(*dialog);
    ClickButton(shown, "OK");
  });
  form.miPref->trigger();
  ASSERT_TRUE(ModalAnswered());
}

}  // namespace dv::test
