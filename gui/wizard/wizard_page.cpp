#include "gui/wizard/wizard_page.h"

namespace dv {

TWizardPage::~TWizardPage() = default;

// A page without work of its own: the move goes on.
void TWizardPage::Enter(TPageMove) {}
void TWizardPage::Leave(TPageMove) {}

}  // namespace dv
