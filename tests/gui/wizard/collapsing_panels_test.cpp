// The panels a bar closes and opens: the view options of the results page and the options of the
// correspondence page. Closed, the panel takes no height and its controls no focus, and the room
// goes to the grids or trees above; opened, it is as high as before. The button and a click on
// the bar itself both toggle it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/controls/collapse_splitter.h"
#include "gui/wizard/correspondence_page.h"
#include "gui/wizard/results_page.h"
#include "tests/gui/support/test_wizard_host.h"

namespace dv::test {
namespace {

struct PanelCase {
  const char* name;
  // Builds the page; gives its bar, the panel, a control on it and the view that gets the room.
  std::function<std::unique_ptr<QWidget>(TTestWizardHost& host, TCollapseSplitter*& bar,
                                         QWidget*& panel, QWidget*& control, QWidget*& grows)>
      make;
};

TEST(CollapsingPanelsTest, TheBarClosesAndOpensItsPanel) {
  const std::vector<PanelCase> cases = {
      {"results page view options",
       [](TTestWizardHost& host, TCollapseSplitter*& bar, QWidget*& panel, QWidget*& control,
          QWidget*& grows) -> std::unique_ptr<QWidget> {
         auto page = std::make_unique<TResultsPage>(host);
         bar = page->cxSplitter2;
         panel = page->paViewOptions;
         control = page->cbViewIdentical;
         grows = page->grSource;
         return page;
       }},
      {"correspondence page options",
       [](TTestWizardHost& host, TCollapseSplitter*& bar, QWidget*& panel, QWidget*& control,
          QWidget*& grows) -> std::unique_ptr<QWidget> {
         auto page = std::make_unique<TCorrespondencePage>(host);
         bar = page->cxSplitter3;
         panel = page->gbOptions;
         control = page->cbCase;
         grows = page->tlManualFields;
         return page;
       }},
  };
  for (const PanelCase& c : cases) {
    SCOPED_TRACE(c.name);
    TTestWizardHost host;
    TCollapseSplitter* bar = nullptr;
    QWidget* panel = nullptr;
    QWidget* control = nullptr;
    QWidget* grows = nullptr;
    std::unique_ptr<QWidget> page = c.make(host, bar, panel, control, grows);
    ASSERT_NE(bar, nullptr);
    page->resize(900, 600);
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    QApplication::processEvents();
    ASSERT_TRUE(bar->IsOpen());
    ASSERT_TRUE(panel->isVisible());
    const int open_height = panel->height();
    EXPECT_GE(open_height, panel->sizeHint().height()) << "the open panel fits its controls";
    const int room = grows->height();

    // The button closes, a click on the bar beside it opens, the button closes again.
    const QPoint beside_button(4, bar->height() / 2);
    struct Step {
      const char* how;
      bool open;
    };
    for (const Step step : {Step{"button", false}, Step{"bar", true}, Step{"button", false}}) {
      SCOPED_TRACE(step.how);
      if (std::string(step.how) == "button")
        QTest::mouseClick(bar->Button(), Qt::LeftButton);
      else
        QTest::mouseClick(bar, Qt::LeftButton, {}, beside_button);
      QApplication::processEvents();
      EXPECT_EQ(bar->IsOpen(), step.open);
      EXPECT_EQ(panel->isVisible(), step.open);
      EXPECT_EQ(control->isVisible(), step.open) << "a closed panel's controls take no focus";
      EXPECT_EQ(bar->Button()->arrowType(), step.open ? Qt::DownArrow : Qt::UpArrow);
      if (step.open) {
        EXPECT_EQ(panel->height(), open_height);
        EXPECT_EQ(grows->height(), room);
      } else {
        EXPECT_EQ(panel->maximumHeight(), 0);
        EXPECT_GT(grows->height(), room) << "the room of the panel goes to the view above";
      }
    }
  }
}

}  // namespace
}  // namespace dv::test
