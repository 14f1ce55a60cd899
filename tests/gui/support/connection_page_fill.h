// The wizard's connection page filled for the test server, as a user types it: both sides with
// the suite's login and the databases given, the page shown and its input checked, so that Next
// connects.
#pragma once

#include <string>

#include "gui/wizard/wizard_form.h"
#include "tests/gui/support/server_prefs.h"

namespace dv::test {

inline void FillConnectionPage(TWizardForm& form, const std::string& source,
                               const std::string& target) {
  ServerPrefs(form.Options().Src().Prefs(), source);
  ServerPrefs(form.Options().Trg().Prefs(), target);
  form.ConnectionPage().SrcConnectFrame->LoadFromPrefs();
  form.ConnectionPage().TrgConnectFrame->LoadFromPrefs();
  form.SetPageIndex(TWizardForm::kConnectPage);
  form.CheckConnectionInput();
}

}  // namespace dv::test
