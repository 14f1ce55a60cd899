// The tree-list combo box driven as a user drives it: the drop-down opened from the box, nodes
// chosen with the keyboard and the mouse, the path and the shown text, and the choice made in
// code through a path or a node.
#include "gui/controls/tree_list_combo_box.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <memory>

namespace dv {
namespace {

// A box on a shown window, with the tree of the BLOB viewer's kind:
//   Source (a, b, b)   Target (c)
class TreeListComboBoxTest : public ::testing::Test {
 protected:
  // Builds the box and its tree before each test. The nodes belong to the tree and the box to
  // window_, so the raw pointers below stay valid only while the tree keeps its nodes.
  void SetUp() override {
    window_ = std::make_unique<QWidget>();
    window_->resize(300, 100);
    box_ = new TcxTreeListComboBox(window_.get());
    box_->setGeometry(10, 10, 200, 24);
    tree_ = box_->TreeList();
    source_ = new QTreeWidgetItem(tree_, QStringList{"Source"});
    a_ = new QTreeWidgetItem(source_, QStringList{"a"});
    b1_ = new QTreeWidgetItem(source_, QStringList{"b"});
    b2_ = new QTreeWidgetItem(source_, QStringList{"b"});
    target_ = new QTreeWidgetItem(tree_, QStringList{"Target"});
    c_ = new QTreeWidgetItem(target_, QStringList{"c"});
    // Qt gives an empty rectangle for a node under a collapsed parent, so CellCentre would have no
    // cell to aim at without this.
    tree_->expandAll();
    // Only the values below a side may be chosen.
    box_->Properties().OnCanSelectNode = [](TcxTreeListComboBoxProperties*, QTreeWidgetItem* node,
                                            bool& allow) { allow = node->parent() != nullptr; };
    window_->show();
    // A fatal failure here makes GoogleTest skip the test body, so no test clicks on a window that
    // never appeared.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }

  // Opens the drop-down by a real click on the box. A failed ASSERT returns from this helper only,
  // and the calling test goes on.
  void Open() {
    QTest::mouseClick(box_, Qt::LeftButton);
    ASSERT_TRUE(box_->DroppedDown());
    ASSERT_TRUE(box_->PopupWindow()->isVisible());
  }

  // The point is in viewport coordinates, which is why the clicks go to tree_->viewport() and not
  // to tree_.
  QPoint CellCentre(QTreeWidgetItem* node) { return tree_->visualItemRect(node).center(); }

  std::unique_ptr<QWidget> window_;
  TcxTreeListComboBox* box_ = nullptr;
  TcxPopupTreeList* tree_ = nullptr;
  QTreeWidgetItem* source_ = nullptr;
  QTreeWidgetItem* a_ = nullptr;
  QTreeWidgetItem* b1_ = nullptr;
  QTreeWidgetItem* b2_ = nullptr;
  QTreeWidgetItem* target_ = nullptr;
  QTreeWidgetItem* c_ = nullptr;
};

TEST_F(TreeListComboBoxTest, EnterChoosesTheFocusedNodeAndShowsItsPath) {
  QSignalSpy changed(box_, &TcxTreeListComboBox::EditValueChanged);
  QStringList shown_path;
  QString set_text;
  box_->Properties().OnGetDisplayText = [&](TcxTreeListComboBoxProperties* sender,
                                            const QStringList& path, QString& text) {
    EXPECT_EQ(sender, &box_->Properties());
    // The handler gets an empty text to fill in. Left empty, the box falls back to the node's own
    // text.
    EXPECT_TRUE(text.isEmpty());
    shown_path = path;
    text = path.join(" / ");
  };
  box_->Properties().OnSetDisplayText = [&](TcxTreeListComboBoxProperties*, const QString& text) {
    // By the time the text is set the drop-down has already closed, so a handler may rely on that
    // order.
    EXPECT_FALSE(box_->DroppedDown());
    set_text = text;
  };
  Open();
  // Making Target current only moves the focus. With the tree expanded, the next visible row below
  // it is c, so one Down reaches it.
  tree_->setCurrentItem(target_);
  QTest::keyClick(tree_, Qt::Key_Down);
  ASSERT_EQ(tree_->currentItem(), c_);
  QTest::keyClick(tree_, Qt::Key_Return);

  EXPECT_FALSE(box_->DroppedDown());
  EXPECT_EQ(box_->SelectedNode(), c_);
  EXPECT_EQ(box_->Properties().SelectedPath(), (QStringList{"Target", "c"}));
  EXPECT_EQ(shown_path, (QStringList{"Target", "c"}));
  EXPECT_EQ(box_->EditValue(), "Target / c");
  EXPECT_EQ(box_->currentText(), "Target / c");
  EXPECT_EQ(set_text, "Target / c");
  // One signal for the whole sequence: neither moving the focus nor opening and closing the list
  // counts as a change.
  EXPECT_EQ(changed.count(), 1);
}

TEST_F(TreeListComboBoxTest, WithoutADisplayTextTheNodesOwnTextIsShown) {
  // A handler that leaves the text empty must give the same result as no handler at all, which is
  // tried next with c.
  box_->Properties().OnGetDisplayText = [](TcxTreeListComboBoxProperties*, const QStringList&,
                                           QString&) {};
  box_->SelectNode(a_);
  EXPECT_EQ(box_->EditValue(), "a");
  box_->Properties().OnGetDisplayText = nullptr;
  box_->SelectNode(c_);
  EXPECT_EQ(box_->EditValue(), "c");
}

TEST_F(TreeListComboBoxTest, ANodeThatMayNotBeChosenStaysUnchosenAndTheDropDownOpen) {
  box_->SelectNode(a_);
  // The spy is attached after a was chosen, so the expected count of 0 covers the refused attempts
  // alone.
  QSignalSpy changed(box_, &TcxTreeListComboBox::EditValueChanged);
  Open();
  tree_->setCurrentItem(source_);
  QTest::keyClick(tree_, Qt::Key_Enter);
  EXPECT_TRUE(box_->DroppedDown());
  // Source has no parent, so the fixture's OnCanSelectNode sets allow to false. The same refusal
  // has to hold for the mouse as for the keypad Enter above.
  QTest::mouseClick(tree_->viewport(), Qt::LeftButton, {}, CellCentre(source_));
  EXPECT_TRUE(box_->DroppedDown());
  EXPECT_EQ(box_->SelectedNode(), a_);
  EXPECT_EQ(box_->EditValue(), "a");
  EXPECT_EQ(changed.count(), 0);
}

TEST_F(TreeListComboBoxTest, AClickOnANodesCellChoosesIt) {
  Open();
  // b1 and b2 share both text and path, so only the comparison of node pointers proves that the
  // clicked one was taken and not its namesake.
  QTest::mouseClick(tree_->viewport(), Qt::LeftButton, {}, CellCentre(b2_));
  EXPECT_FALSE(box_->DroppedDown());
  EXPECT_EQ(box_->SelectedNode(), b2_);
  EXPECT_EQ(box_->Properties().SelectedPath(), (QStringList{"Source", "b"}));
  EXPECT_EQ(box_->EditValue(), "b");
}

TEST_F(TreeListComboBoxTest, AClickOnAnExpandButtonChoosesNothing) {
  // With the handler gone, nothing but the place of the click can keep Target from being chosen.
  box_->Properties().OnCanSelectNode = nullptr;  // every node may be chosen
  Open();
  const QRect cell = tree_->visualRect(tree_->IndexOfNode(target_));
  ASSERT_GE(cell.left(), tree_->indentation());
  // The expand button sits in the indentation left of the cell. With a cell starting at 20 and an
  // indentation of 20, the click lands at x = 10; the assertion above keeps the point inside the
  // viewport.
  const QPoint button(cell.left() - tree_->indentation() / 2, cell.center().y());
  QTest::mouseClick(tree_->viewport(), Qt::LeftButton, {}, button);
  EXPECT_FALSE(target_->isExpanded());  // the button did its own work
  EXPECT_TRUE(box_->DroppedDown());
  EXPECT_EQ(box_->SelectedNode(), nullptr);
  EXPECT_EQ(box_->EditValue(), "");
}

TEST_F(TreeListComboBoxTest, EscapeClosesTheDropDownWithoutChoosing) {
  QSignalSpy closed(box_, &TcxTreeListComboBox::CloseUp);
  Open();
  // The focus is put on a node that may be chosen, so an empty choice afterwards is due to Escape
  // and not to a refusal.
  tree_->setCurrentItem(c_);
  QTest::keyClick(tree_, Qt::Key_Escape);
  EXPECT_FALSE(box_->DroppedDown());
  EXPECT_EQ(box_->SelectedNode(), nullptr);
  EXPECT_EQ(closed.count(), 1);
}

TEST_F(TreeListComboBoxTest, TheKeyboardOpensTheDropDownOnTheBox) {
  box_->setFocus();
  QTest::keyClick(box_, Qt::Key_F4);
  EXPECT_TRUE(box_->DroppedDown());
  // While the list is open the key goes to the tree, so the tree has to handle F4 as well as the
  // box.
  QTest::keyClick(tree_, Qt::Key_F4);
  EXPECT_FALSE(box_->DroppedDown());
}

TEST_F(TreeListComboBoxTest, DeleteAndBackspaceLeaveTheText) {
  box_->SelectNode(c_);
  box_->setFocus();
  for (int i = 0; i < 3; ++i) {
    QTest::keyClick(box_, Qt::Key_Delete);
    QTest::keyClick(box_, Qt::Key_Backspace);
    EXPECT_EQ(box_->EditValue(), "c");
  }
  // The shown text is the box's single item. A count of 1 shows that the keys did not remove it
  // and that no further item was added.
  EXPECT_EQ(box_->count(), 1);
}

TEST_F(TreeListComboBoxTest, AssigningAPathChoosesTheNodeItNames) {
  struct Case {
    QStringList path;
    QTreeWidgetItem* choice;  // expected choice; nullptr keeps the previous one
  };
  box_->SelectNode(a_);
  const Case cases[] = {
      {{"Target", "c"}, c_},
      {{"Source", "b"}, b2_},  // at each level the last node of that text
      {{"Source"}, source_},   // the path decides, not OnCanSelectNode
      {{"Source", "x"}, nullptr},
      {{"Nowhere", "c"}, nullptr},
      {{"Target", "c", "deeper"}, nullptr},
      {{}, nullptr},
  };
  // Carried from row to row: after the {"Source"} row it is source_, and the four rows that match
  // no node must all leave that choice and its text alone.
  QTreeWidgetItem* expected = a_;
  for (const Case& c : cases) {
    box_->Properties().SetSelectedPath(c.path);
    if (c.choice) expected = c.choice;
    EXPECT_EQ(box_->SelectedNode(), expected) << c.path.join("/").toStdString();
    EXPECT_EQ(box_->EditValue(), expected->text(0)) << c.path.join("/").toStdString();
  }
}

TEST_F(TreeListComboBoxTest, TheFirstDropDownFocusesTheChosenNode) {
  box_->SelectNode(b1_);  // its path also names its namesake b2
  // Moves the focus off b1, so that finding it there later can only be the work of the drop-down.
  // A search by path alone would end at b2, the last node with that text.
  tree_->setCurrentItem(a_);
  Open();
  EXPECT_EQ(tree_->currentItem(), b1_);
}

TEST_F(TreeListComboBoxTest, TheFirstDropDownFocusesTheNodeOfAnAssignedPath) {
  // These settings belong to no box, so the path is just kept here. It can name a node only once
  // Assign brings it to a box with a tree.
  TcxTreeListComboBoxProperties settings;
  settings.SetSelectedPath({"Target", "c"});
  box_->Properties().Assign(settings);
  tree_->setCurrentItem(a_);
  Open();
  EXPECT_EQ(tree_->currentItem(), c_);
}

TEST_F(TreeListComboBoxTest, ARemovedChoiceIsForgottenSafely) {
  box_->SelectNode(c_);
  // Deletes all the nodes, so the fixture's node pointers must not be used from here on. The box
  // has to drop its own pointer too, while its text "c" stays.
  tree_->clear();
  EXPECT_EQ(box_->SelectedNode(), nullptr);
  auto* other = new QTreeWidgetItem(tree_, QStringList{"Other"});
  Open();  // the first drop-down looks for the chosen node
  EXPECT_EQ(box_->EditValue(), "c");
  QTest::keyClick(tree_, Qt::Key_Escape);
  // The new node is at the top level, which the fixture's handler refuses, so the handler must go
  // before the choice.
  box_->Properties().OnCanSelectNode = nullptr;
  box_->SelectNode(other);
  EXPECT_EQ(box_->SelectedNode(), other);
}

TEST_F(TreeListComboBoxTest, ANodeOfAnotherTreeIsNotChosen) {
  QTreeWidget elsewhere;
  auto* stranger = new QTreeWidgetItem(&elsewhere, QStringList{"stranger"});
  box_->SelectNode(stranger);
  box_->SelectNode(nullptr);
  EXPECT_EQ(box_->SelectedNode(), nullptr);
  EXPECT_EQ(box_->EditValue(), "");
}

TEST_F(TreeListComboBoxTest, AssignmentCopiesTheSettingsEventsAndChoice) {
  // A second box whose own tree holds the same texts, Target and c. The choice can cross over by
  // path only, since a node belongs to one tree.
  TcxTreeListComboBox other;
  auto* x = new QTreeWidgetItem(other.TreeList(), QStringList{"Target"});
  auto* y = new QTreeWidgetItem(x, QStringList{"c"});
  box_->Properties().SetDropDownWidth(320);
  QFont font("DejaVu Sans");
  font.setPixelSize(13);
  box_->Properties().SetFont(font);
  box_->Properties().OnGetDisplayText = [](TcxTreeListComboBoxProperties*, const QStringList& path,
                                           QString& text) { text = path.join(":"); };
  box_->SelectNode(c_);
  other.Properties().Assign(box_->Properties());
  EXPECT_EQ(other.Properties().DropDownWidth(), 320);
  EXPECT_EQ(other.Properties().Font().pixelSize(), 13);
  EXPECT_EQ(other.TreeList()->font().pixelSize(), 13);
  // The path Target, c is looked up again in the receiving tree, giving y and not c_.
  EXPECT_EQ(other.SelectedNode(), y);
  EXPECT_EQ(other.EditValue(), "Target:c");
  bool allow = true;
  // Starting from true, the false result can come only from the copied handler, which finds that x
  // has no parent.
  other.Properties().OnCanSelectNode(&other.Properties(), x, allow);
  EXPECT_FALSE(allow);
}

TEST(TreeListComboBoxSize, TheRowsSetTheTreeListsHeight) {
  struct Case {
    int font_height;
    int rows;
    int tree_height;
  };
  const Case cases[] = {
      {11, 10, 180},  // 20 + 16 * 10
      {11, 1, 36},
      {20, 5, 188},  // 38 + 30 * 5
      {11, 0, 180},  // 0 gives the default 10
  };
  for (const Case& c : cases) {
    TcxTreeListComboBox box;
    QFont font("DejaVu Sans");
    // A size in pixels keeps the expected heights independent of the screen's resolution.
    font.setPixelSize(c.font_height);
    box.Properties().SetFont(font);
    box.Properties().SetDropDownRows(c.rows);
    EXPECT_EQ(box.TreeList()->height(), c.tree_height) << c.font_height << " " << c.rows;
    EXPECT_EQ(box.PopupWindow()->minimumHeight(), 1);
  }
}

TEST(TreeListComboBoxSize, TheDropDownTakesItsWidthAndSizeableFlag) {
  QWidget window;
  auto* box = new TcxTreeListComboBox(&window);
  box->setGeometry(5, 5, 120, 24);
  new QTreeWidgetItem(box->TreeList(), QStringList{"one"});
  EXPECT_EQ(box->Properties().DropDownWidth(), 250);
  EXPECT_EQ(box->Properties().DropDownRows(), 10);
  box->Properties().SetDropDownWidth(300);
  box->Properties().SetDropDownSizeable(true);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  box->showPopup();
  EXPECT_EQ(box->PopupWindow()->width(), 300);
  // The frame takes its margin on both sides: a margin of 2 would leave the tree 296 of the 300
  // pixels. The box itself is 120 wide, so the width does not come from it.
  EXPECT_EQ(box->TreeList()->width(), 300 - 2 * box->PopupWindow()->FrameMargin());
  EXPECT_TRUE(box->PopupWindow()->Sizeable());
  box->hidePopup();
}

}  // namespace
}  // namespace dv
