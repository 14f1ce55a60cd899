// The tree-list combo box.
#include "gui/controls/tree_list_combo_box.h"

#include <QApplication>
#include <QFontInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QSizeGrip>

namespace dv {

namespace {

// Shows one text in a combo box and lets the user pick it from a tree in a popup window of its
// own. showPopup lets the owner prepare the tree and then places the window; the editor's event
// filter turns keys and clicks in the tree into ChooseNode or hidePopup. ChooseNode stores a
// choice: a persistent index of the node, its path in the properties, and the text in the combo
// box's one entry. The properties reach the tree through their editor and without one just hold
// values.
constexpr int kDefaultDropDownWidth = 250;
constexpr int kDefaultDropDownRows = 10;

// The font's character height in pixels.
int FontPixelHeight(const QFont& font) {
  // pixelSize() is -1 for a font set in points; QFontInfo then gives the size in pixels of the
  // font really used.
  return font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TcxPopupTreeList

TcxPopupTreeList::TcxPopupTreeList(QWidget* parent) : QTreeWidget(parent) {
  setObjectName("PopupTreeList");
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHeaderHidden(true);
  header()->setStretchLastSection(true);
  header()->setSectionResizeMode(QHeaderView::Stretch);
  setHeaderLabel(QString());
  setSelectionMode(QAbstractItemView::SingleSelection);
  setFrameShape(QFrame::NoFrame);
}

// ---------------------------------------------------------------------------------------------
// TcxTreeListComboBoxPopupWindow

TcxTreeListComboBoxPopupWindow::TcxTreeListComboBoxPopupWindow(TcxTreeListComboBox* editor)
    : QFrame(editor, Qt::Popup), editor_(editor) {
  setObjectName("PopupWindow");
  setFrameStyle(QFrame::Box | QFrame::Plain);
  setLineWidth(1);
  setMinimumHeight(1);
  tree_list_ = new TcxPopupTreeList(this);
  grip_ = new QSizeGrip(this);
  // A child hidden explicitly stays hidden when its window is shown, so the grip waits for
  // SetSizeable(true).
  grip_->setVisible(false);
}

void TcxTreeListComboBoxPopupWindow::SetSizeable(bool value) {
  sizeable_ = value;
  grip_->setVisible(value);
}

void TcxTreeListComboBoxPopupWindow::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  // The tree list fills the frame; the size grip sits in the lower right corner over it.
  tree_list_->setGeometry(contentsRect());
  const QSize grip = grip_->sizeHint();
  grip_->setGeometry(width() - frameWidth() - grip.width(), height() - frameWidth() - grip.height(),
                     grip.width(), grip.height());
  grip_->raise();
}

void TcxTreeListComboBoxPopupWindow::mousePressEvent(QMouseEvent* event) {
  // A press outside closes the drop-down; a press on the editor itself must not open it again.
  if (!rect().contains(event->position().toPoint())) {
    // The popup receives presses outside it too, so the position is mapped to the editor through
    // global coordinates. Qt would otherwise replay the closing press to the widget below, and the
    // combo box would drop down again.
    const QPoint at = editor_->mapFromGlobal(event->globalPosition().toPoint());
    if (editor_->rect().contains(at)) setAttribute(Qt::WA_NoMouseReplay);
  }
  QFrame::mousePressEvent(event);
}

void TcxTreeListComboBoxPopupWindow::hideEvent(QHideEvent* event) {
  QFrame::hideEvent(event);
  // Reached whether hidePopup or Qt itself closes the window, so CloseUp is emitted in both cases.
  editor_->PopupClosed();
}

// ---------------------------------------------------------------------------------------------
// TcxTreeListComboBoxProperties

TcxTreeListComboBoxProperties::TcxTreeListComboBoxProperties(TcxTreeListComboBox* editor)
    : editor_(editor), font_(QApplication::font()) {}

TcxPopupTreeList* TcxTreeListComboBoxProperties::TreeList() const {
  return editor_ ? editor_->TreeList() : nullptr;
}

void TcxTreeListComboBoxProperties::SetDropDownWidth(int value) {
  // A negative width gives the default too. The window itself takes the new width at the next
  // showPopup.
  drop_down_width_ = value > 0 ? value : kDefaultDropDownWidth;
  if (TcxPopupTreeList* tree = TreeList()) tree->resize(drop_down_width_, tree->height());
}

void TcxTreeListComboBoxProperties::SetDropDownRows(int value) {
  drop_down_rows_ = value > 0 ? value : kDefaultDropDownRows;
  ApplyDropDownRows();
}

void TcxTreeListComboBoxProperties::ApplyDropDownRows() {
  TcxPopupTreeList* tree = TreeList();
  if (!tree) return;
  const int h = FontPixelHeight(tree->font());
  const int base = (h * 19) / 10;
  // The division comes before the multiplication by the rows. With h = 13 and 10 rows: base is 247
  // / 10 = 24, a row is 195 / 10 = 19, so the height is 190 + 24 = 214, and the window with its
  // frame of 1 is 216 high.
  const int height = (h * 15) / 10 * drop_down_rows_ + base;
  // A hidden window gets its resize event only when it is shown, so the tree is sized directly:
  // showPopup reads the height back from it.
  tree->resize(drop_down_width_, height);
  const int margin = editor_->PopupWindow()->FrameMargin();
  editor_->PopupWindow()->resize(drop_down_width_, height + 2 * margin);
}

void TcxTreeListComboBoxProperties::SetFont(const QFont& value) {
  font_ = value;
  if (TcxPopupTreeList* tree = TreeList()) {
    tree->setFont(value);
    ApplyDropDownRows();
  }
}

void TcxTreeListComboBoxProperties::SetSelectedPath(const QStringList& value) {
  if (!editor_) {
    // There is no tree to search, so the path is kept unchecked until Assign hands it to
    // properties that have an editor.
    selected_path_ = value;
    return;
  }
  if (QTreeWidgetItem* node = editor_->FindNodeByPath(value)) {
    editor_->TreeList()->setCurrentItem(node);
    editor_->ChooseNode(node);
  }
}

void TcxTreeListComboBoxProperties::Assign(const TcxTreeListComboBoxProperties& source) {
  if (&source == this) return;
  SetFont(source.font_);
  SetDropDownWidth(source.drop_down_width_);
  // The events must be in place before SetSelectedPath, because choosing the node calls
  // OnGetDisplayText to make the text.
  OnCanSelectNode = source.OnCanSelectNode;
  OnGetDisplayText = source.OnGetDisplayText;
  SetSelectedPath(source.selected_path_);
}

// ---------------------------------------------------------------------------------------------
// TcxTreeListComboBox

TcxTreeListComboBox::TcxTreeListComboBox(QWidget* parent) : QComboBox(parent), properties_(this) {
  setObjectName("cxTreeListComboBox");
  setEditable(false);
  // The single entry whose text ChooseNode replaces.
  addItem(QString());
  // TreeList() goes through popup_, so the font, the filters and the first sizing have to follow
  // this line.
  popup_ = new TcxTreeListComboBoxPopupWindow(this);
  TreeList()->setFont(properties_.Font());
  TreeList()->installEventFilter(this);
  // Keys arrive at the tree but mouse events at its viewport, so both are filtered.
  TreeList()->viewport()->installEventFilter(this);
  properties_.ApplyDropDownRows();
}

TcxTreeListComboBox::~TcxTreeListComboBox() {
  // The popup goes first, while the editor it reports to is still whole.
  TreeList()->removeEventFilter(this);
  TreeList()->viewport()->removeEventFilter(this);
  delete popup_;
}

bool TcxTreeListComboBox::DroppedDown() const {
  return popup_->isVisible();
}

QTreeWidgetItem* TcxTreeListComboBox::SelectedNode() const {
  // The index becomes invalid when its node is removed, so no dangling pointer is returned.
  return selected_.isValid() ? TreeList()->NodeAt(selected_) : nullptr;
}

QTreeWidgetItem* TcxTreeListComboBox::FindNodeByPath(const QStringList& path) const {
  QTreeWidgetItem* found = nullptr;
  for (const QString& text : path) {
    QTreeWidgetItem* match = nullptr;
    const int count = found ? found->childCount() : TreeList()->topLevelItemCount();
    for (int i = 0; i < count; ++i) {
      QTreeWidgetItem* node = found ? found->child(i) : TreeList()->topLevelItem(i);
      // The loop runs on after a match, so the last one wins, and there is no way back to an
      // earlier one. With two top-level nodes "A" of which only the first has a child "B", the
      // path A, B gives nullptr.
      if (node->text(0) == text) match = node;
    }
    if (!match) return nullptr;
    found = match;
  }
  return found;
}

void TcxTreeListComboBox::SelectNode(QTreeWidgetItem* node) {
  if (!node || node->treeWidget() != TreeList()) return;
  TreeList()->setCurrentItem(node);
  ChooseNode(node);
}

// Asked for Enter and clicks in the tree; SelectNode and SetSelectedPath choose without it. With
// no event set, any node but null is allowed.
bool TcxTreeListComboBox::CanSelectNode(QTreeWidgetItem* node) {
  if (!node) return false;
  bool allow = true;
  if (properties_.OnCanSelectNode) properties_.OnCanSelectNode(&properties_, node, allow);
  return allow;
}

void TcxTreeListComboBox::ChooseNode(QTreeWidgetItem* node) {
  // Closing first means CloseUp is emitted before EditValueChanged.
  hidePopup();
  selected_ = QPersistentModelIndex(TreeList()->IndexOfNode(node));
  QStringList path;
  // Walks up from the node and puts each text in front: "c" below "b" below "a" gives a, b, c.
  for (QTreeWidgetItem* level = node; level; level = level->parent()) path.prepend(level->text(0));
  properties_.selected_path_ = path;
  QString text;
  if (properties_.OnGetDisplayText) properties_.OnGetDisplayText(&properties_, path, text);
  if (text.isEmpty()) text = node->text(0);
  setItemText(0, text);
  setCurrentIndex(0);
  // The path and the shown text are already new here, so handlers can read both. The signal also
  // comes when the same node is chosen again.
  emit EditValueChanged();
  if (properties_.OnSetDisplayText) properties_.OnSetDisplayText(&properties_, text);
}

void TcxTreeListComboBox::showPopup() {
  if (DroppedDown()) return;
  // Emitted before the settings and the tree's height are read, so a handler can still fill the
  // tree or change them for this drop-down.
  emit InitPopup();
  popup_->SetSizeable(properties_.DropDownSizeable());
  popup_->setPalette(palette());
  if (first_popup_) {
    first_popup_ = false;
    // The node chosen before the first drop-down gets the focus.
    QTreeWidgetItem* node = SelectedNode();
    // The path helps when the chosen node was removed and the tree filled anew, as a handler of
    // InitPopup may do. The node found is made current, not chosen again.
    if (!node && !properties_.SelectedPath().isEmpty())
      node = FindNodeByPath(properties_.SelectedPath());
    if (node) TreeList()->setCurrentItem(node);
  }
  const QSize size(properties_.DropDownWidth(), TreeList()->height() + 2 * popup_->FrameMargin());
  QPoint at = mapToGlobal(QPoint(0, height()));
  // Keep the drop-down on the screen: above the editor when there is no room below.
  if (const QScreen* screen = this->screen()) {
    const QRect area = screen->availableGeometry();
    // With a screen area from 0 to 1079, an editor at y = 1000 that is 24 high and a drop-down of
    // 216: 1024 + 216 is past 1079 and 1000 - 216 = 784 fits, so it opens at 784. When neither
    // side has room it stays below.
    if (at.y() + size.height() > area.bottom() &&
        mapToGlobal(QPoint(0, 0)).y() - size.height() >= area.top())
      at.setY(mapToGlobal(QPoint(0, 0)).y() - size.height());
    // qMax keeps the left edge visible when the drop-down is wider than the screen.
    if (at.x() + size.width() > area.right())
      at.setX(qMax(area.left(), area.right() - size.width()));
  }
  popup_->setGeometry(QRect(at, size));
  popup_->show();
  TreeList()->setFocus(Qt::PopupFocusReason);
  if (QTreeWidgetItem* current = TreeList()->currentItem()) TreeList()->scrollToItem(current);
  emit Popup();
}

void TcxTreeListComboBox::hidePopup() {
  if (popup_->isVisible()) popup_->hide();
}

void TcxTreeListComboBox::PopupClosed() {
  // Forgets a press whose release has not come, so it cannot choose a node in the next drop-down.
  mouse_down_on_cell_ = false;
  emit CloseUp();
}

void TcxTreeListComboBox::keyPressEvent(QKeyEvent* event) {
  // The text cannot be deleted.
  if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
    event->accept();
    return;
  }
  // Moving through the one entry would only repeat the shown text.
  switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
      // Alt+Down must reach QComboBox, which opens the drop-down for it.
      if (!(event->modifiers() & Qt::AltModifier)) {
        event->accept();
        return;
      }
      break;
    default:
      break;
  }
  QComboBox::keyPressEvent(event);
}

bool TcxTreeListComboBox::eventFilter(QObject* watched, QEvent* event) {
  TcxPopupTreeList* tree = TreeList();
  if (watched == tree && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      QTreeWidgetItem* node = tree->currentItem();
      // A refused node leaves the drop-down open; the key is consumed either way.
      if (node && CanSelectNode(node)) ChooseNode(node);
      return true;
    }
    if (key->key() == Qt::Key_Escape) {
      hidePopup();
      return true;
    }
    if (key->key() == Qt::Key_F4 || ((key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) &&
                                     (key->modifiers() & Qt::AltModifier))) {
      hidePopup();
      return true;
    }
  } else if (watched == tree->viewport()) {
    if (event->type() == QEvent::MouseButtonPress) {
      // Only a press on a node's cell counts, not one on its expand button or the empty area.
      auto* mouse = static_cast<QMouseEvent*>(event);
      mouse_down_pos_ = mouse->position().toPoint();
      const QModelIndex index = tree->indexAt(mouse_down_pos_);
      mouse_down_on_cell_ = index.isValid() && tree->visualRect(index).contains(mouse_down_pos_);
    } else if (event->type() == QEvent::MouseButtonRelease) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::LeftButton && mouse_down_on_cell_) {
        mouse_down_on_cell_ = false;
        QTreeWidgetItem* node = tree->itemAt(mouse_down_pos_);
        // The filter let the press through, so the tree has already made the pressed node current.
        // The release must fall on that same node: a press dragged to another one chooses nothing.
        if (node && node == tree->currentItem() &&
            node == tree->itemAt(mouse->position().toPoint()) && CanSelectNode(node)) {
          ChooseNode(node);
          return true;
        }
      }
    }
  }
  return QComboBox::eventFilter(watched, event);
}

}  // namespace dv
