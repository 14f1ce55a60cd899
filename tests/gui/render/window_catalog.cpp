// The pictures of the desktop program's windows; a window joins the list when it is built.
#include "tests/gui/render/window_catalog.h"

#include "gui/wizard/wizard_info_panel.h"

namespace dv::test {

const std::vector<TRenderedWindow>& RenderedWindows() {
  static const std::vector<TRenderedWindow> windows = {
      {"wizard_info_panel",
       [] {
         auto* panel = new TWizardInfoPanel;
         panel->resize(640, 57);
         panel->SetCaption("Connection");
         panel->SetComments({"Welcome",
                             "Choose the source and the target database and how to "
                             "reach each server: directly, through the HTTP tunnel "
                             "script or through an SSH tunnel."});
         panel->SetPageIndex(1);
         return panel;
       }},
  };
  return windows;
}

}  // namespace dv::test
