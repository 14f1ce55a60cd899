// Saving the wizard's job as a template the way a user does: File > Save, the file name typed
// into the save dialog (and whatever else the test sets there), then Save.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <functional>
#include <string>

#include "gui/wizard/save_template_dialog.h"
#include "gui/wizard/wizard_form.h"
#include "tests/gui/support/gui_test_kit.h"

namespace dv::test {

inline void SaveTemplateFromTheMenu(TWizardForm& form, const std::string& file,
                                    const std::function<void(TfmdvSaveTemplateDlg&)>& adjust = {}) {
  AnswerModal([&file, &adjust](QWidget* dialog) {
    auto* save = dynamic_cast<TfmdvSaveTemplateDlg*>(dialog);
    ASSERT_NE(save, nullptr);
    save->feFilename->SetFileName(QString::fromStdString(file));
    if (adjust) adjust(*save);
    ClickButton(dialog, "Save");
  });
  form.miSave->trigger();
  ASSERT_TRUE(ModalAnswered());
}

}  // namespace dv::test
