// The read-only combo box whose drop-down is a tree list: the user opens it, moves to a node and
// chooses it (Enter, or a click on the focused node); the box then shows a text made from the
// path of the chosen node and keeps that path in its properties. An event decides which nodes
// may be chosen.
//
//   TcxTreeListComboBox              the editor (a QComboBox showing one text)
//   TcxTreeListComboBoxProperties    its settings and events; SelectedPath chooses a node
//   TcxTreeListComboBoxPopupWindow   the drop-down window
//   TcxPopupTreeList                 the tree list inside it, filled by the owner
//
// GUI thread only.
#pragma once

#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QPersistentModelIndex>
#include <QPoint>
#include <QStringList>
#include <QTreeWidget>
#include <functional>

class QSizeGrip;

namespace dv {

class TcxTreeListComboBox;
class TcxTreeListComboBoxProperties;

// Sender, Node, Allow (true on entry).
using TcxCanSelectNodeEvent =
    std::function<void(TcxTreeListComboBoxProperties* sender, QTreeWidgetItem* node, bool& allow)>;
// Sender, Path, Text (empty on entry).
using TcxGetDisplayTextEvent = std::function<void(TcxTreeListComboBoxProperties* sender,
                                                  const QStringList& path, QString& text)>;
// Sender, Text.
using TcxSetDisplayTextEvent =
    std::function<void(TcxTreeListComboBoxProperties* sender, const QString& text)>;

// The tree list of the drop-down: no editing, no header row, the columns fill the width, typing
// searches the nodes.
class TcxPopupTreeList : public QTreeWidget {
  Q_OBJECT

 public:
  explicit TcxPopupTreeList(QWidget* parent = nullptr);

  QModelIndex IndexOfNode(QTreeWidgetItem* node) const { return indexFromItem(node); }
  QTreeWidgetItem* NodeAt(const QModelIndex& index) const { return itemFromIndex(index); }
};

// The drop-down window: a frame around the tree list; with the sizeable flag it has a size grip.
class TcxTreeListComboBoxPopupWindow : public QFrame {
  Q_OBJECT

 public:
  explicit TcxTreeListComboBoxPopupWindow(TcxTreeListComboBox* editor);

  TcxPopupTreeList* TreeList() const { return tree_list_; }
  void SetSizeable(bool value);
  bool Sizeable() const { return sizeable_; }
  // The frame's width on each side of the tree list.
  int FrameMargin() const { return frameWidth(); }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  TcxTreeListComboBox* editor_;
  TcxPopupTreeList* tree_list_;
  QSizeGrip* grip_;
  bool sizeable_ = false;
};

// The settings and events. Owned by an editor (whose tree list they address), or standalone as
// the source of an assignment.
class TcxTreeListComboBoxProperties {
 public:
  explicit TcxTreeListComboBoxProperties(TcxTreeListComboBox* editor = nullptr);

  TcxTreeListComboBox* Editor() const { return editor_; }
  // The tree list of the drop-down, for the owner to fill (nullptr without an editor).
  TcxPopupTreeList* TreeList() const;

  bool DropDownSizeable() const { return drop_down_sizeable_; }
  void SetDropDownSizeable(bool value) { drop_down_sizeable_ = value; }
  // Width of the drop-down and of its tree list; 0 gives 250.
  int DropDownWidth() const { return drop_down_width_; }
  void SetDropDownWidth(int value);
  // Rows the tree list shows: with h the tree list's font height in pixels, its height is
  // (h * 15) / 10 per row plus (h * 19) / 10; 0 gives 10.
  int DropDownRows() const { return drop_down_rows_; }
  void SetDropDownRows(int value);
  // Font of the tree list.
  QFont Font() const { return font_; }
  void SetFont(const QFont& value);

  // The first-column texts from the chosen node's top-level ancestor down to the node.
  // Assigning a path chooses the node it names (at each level the last node with that text);
  // a path that names no node (or an empty one) chooses nothing and keeps the previous choice.
  const QStringList& SelectedPath() const { return selected_path_; }
  void SetSelectedPath(const QStringList& value);

  // Copies Font, DropDownWidth, both selection events and SelectedPath (which chooses a node).
  void Assign(const TcxTreeListComboBoxProperties& source);

  TcxCanSelectNodeEvent OnCanSelectNode;
  TcxGetDisplayTextEvent OnGetDisplayText;
  TcxSetDisplayTextEvent OnSetDisplayText;

 private:
  friend class TcxTreeListComboBox;
  void ApplyDropDownRows();

  TcxTreeListComboBox* editor_;
  bool drop_down_sizeable_ = false;
  int drop_down_width_ = 250;
  int drop_down_rows_ = 10;
  QFont font_;
  QStringList selected_path_;
};

// The editor. Its value is the display text of the chosen node; the user cannot type or delete.
class TcxTreeListComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit TcxTreeListComboBox(QWidget* parent = nullptr);
  ~TcxTreeListComboBox() override;

  TcxTreeListComboBoxProperties& Properties() { return properties_; }
  const TcxTreeListComboBoxProperties& Properties() const { return properties_; }
  TcxPopupTreeList* TreeList() const { return popup_->TreeList(); }
  TcxTreeListComboBoxPopupWindow* PopupWindow() const { return popup_; }

  // Focuses and chooses node when it belongs to this editor's tree list.
  void SelectNode(QTreeWidgetItem* node);
  // The chosen node; nullptr when none was chosen or it was removed from the tree.
  QTreeWidgetItem* SelectedNode() const;
  // The shown text (the edit value).
  QString EditValue() const { return currentText(); }
  bool DroppedDown() const;

  // The node the path names (at each level the last node whose first-column text matches);
  // nullptr when an element does not match or the path is empty.
  QTreeWidgetItem* FindNodeByPath(const QStringList& path) const;

  void showPopup() override;
  void hidePopup() override;

 signals:
  void EditValueChanged();
  void InitPopup();
  void Popup();
  void CloseUp();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class TcxTreeListComboBoxPopupWindow;
  friend class TcxTreeListComboBoxProperties;
  bool CanSelectNode(QTreeWidgetItem* node);
  void ChooseNode(QTreeWidgetItem* node);
  void PopupClosed();

  TcxTreeListComboBoxProperties properties_;
  TcxTreeListComboBoxPopupWindow* popup_;
  QPersistentModelIndex selected_;
  bool first_popup_ = true;
  QPoint mouse_down_pos_;
  bool mouse_down_on_cell_ = false;
};

}  // namespace dv
