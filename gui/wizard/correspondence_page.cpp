// The wizard's correspondence page: the tables and fields trees over the engine's pairs, their
// combo columns, popup menu and definition hints, and the compare options.
#include "gui/wizard/correspondence_page.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <set>
#include <utility>

#include "baseapp/lang_strings.h"
#include "compare/engine/compare_field.h"
#include "compare/engine/compare_table.h"
#include "compare/engine/data_compare.h"
#include "compare/options/compare_factory.h"
#include "gui/controls/collapse_splitter.h"
#include "gui/dialogs/message_dialogs.h"
#include "gui/lang_text.h"
#include "gui/preferences/wizard_options.h"
#include "gui/progress/progress_dialog.h"
#include "gui/qt_text.h"
#include "gui/schemes/scheme_applier.h"
#include "gui/wizard/correspondence_pairs.h"
#include "gui/wizard/wizard_host.h"
#include "metadata/model/meta_items.h"
#include "metadata/mysql/my_fields.h"
#include "platform/exceptions.h"

namespace dv {
namespace {

// Shown by the two fills that report in a message box, the one for the selected tables and the one
// for the fields of the focused pair. The fill of the whole table list tells the host through
// SetCorrespondenceNotFound instead.
QString NotFoundText() {
  return LangText("sCorrespondenceNotFound",
                  "No correspondence found. Set the correspondence manually.");
}

// The icons come from the application's style, so the page needs no image resources of its own. A
// number outside the three cases gives a null icon, which nodes and combo entries show as no icon,
// so callers need not check the number first.
QIcon ImageIcon(int image) {
  QStyle* style = QApplication::style();
  switch (image) {
    case TCorrespondencePage::kImageTable:
      return style->standardIcon(QStyle::SP_FileDialogDetailedView);
    case TCorrespondencePage::kImageField:
      return style->standardIcon(QStyle::SP_FileIcon);
    case TCorrespondencePage::kImageKeyField:
      return style->standardIcon(QStyle::SP_DialogApplyButton);
    default:
      return {};
  }
}

// The number is kept in kImageRole beside the icon, because it cannot be read back from a QIcon.
void SetImage(QTreeWidgetItem* node, int image) {
  node->setData(0, TCorrespondencePage::kImageRole, image);
  node->setIcon(0, ImageIcon(image));
}

// Holds back the page's handlers while the page changes its trees itself.
class TUpdating {
 public:
  // A counter and not a flag, because the guards nest: tlManualTablesSelectionChanged holds one
  // while ShowFieldPair takes another. The count then runs 1, 2, 1, 0, and the handlers, which
  // test for zero, stay held back until the outermost guard ends.
  explicit TUpdating(int& counter) : counter_(counter) { ++counter_; }
  ~TUpdating() { --counter_; }
  TUpdating(const TUpdating&) = delete;
  TUpdating& operator=(const TUpdating&) = delete;

 private:
  // Refers to the page's own counter, so a guard must not outlive the page.
  int& counter_;
};

// Closes the progress dialog however the automatic pairing ends.
class TProgressGuard {
 public:
  // Does not show the dialog itself. It is made before ShowProgress is called, so that the dialog
  // is also closed when a later step throws.
  explicit TProgressGuard(IWizardHost& host) : host_(host) {}
  ~TProgressGuard() { host_.HideProgress(); }
  TProgressGuard(const TProgressGuard&) = delete;
  TProgressGuard& operator=(const TProgressGuard&) = delete;

 private:
  IWizardHost& host_;
};

// A combo column: the editor is a combo box of the column's choices, drawn with its drop-down
// button at all times; choosing an item (close-up) hands the item's value to the page. The other
// columns have no editor (source names are read-only; the key column is a check box). A class of
// its own, so that the visual scheme keeps it (and draws the focus as the scheme says).
class TChoiceColumnDelegate : public TSchemeItemDelegate {
 public:
  using TChoices = std::function<const std::vector<TCorrespondenceChoice>&()>;
  using TCloseUp = std::function<void(const QModelIndex& index, const QVariant& value)>;

  // The choices come as a function and not as a copied list: createEditor calls it each time, so
  // an editor lists what the page holds at that moment, even after the page has rebuilt its
  // vector.
  TChoiceColumnDelegate(int column, TChoices choices, TCloseUp close_up, QObject* parent)
      : TSchemeItemDelegate(parent),
        column_(column),
        choices_(std::move(choices)),
        close_up_(std::move(close_up)) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                        const QModelIndex& index) const override {
    // The nodes are flagged editable as whole rows, so the view asks for an editor in the other
    // columns too. A null editor is how the delegate declines.
    if (index.column() != column_) return nullptr;
    auto* combo = new QComboBox(parent);
    combo->setObjectName("ChoiceEditor");
    // The choice's value travels as the entry's data: setEditorData compares it with the cell's
    // value, and the handler below hands it to the page.
    for (const TCorrespondenceChoice& choice : choices_())
      combo->addItem(ImageIcon(choice.Image), choice.Text, choice.Value);
    // The list may stay open while the tree changes. A persistent index follows its row, or turns
    // invalid when the row goes, which is tested before the page is told.
    const QPersistentModelIndex persistent(index);
    // The activated signal comes from the user's choice and not from setCurrentIndex, so filling
    // the editor in setEditorData does not count as choosing. It also comes when the same entry is
    // chosen again.
    connect(combo, &QComboBox::activated, combo, [this, combo, persistent](int item) {
      // Read before the editor is closed, so that nothing needs the combo box afterwards.
      const QVariant value = combo->itemData(item);
      // createEditor is const and so is the captured pointer, but emitting closeEditor needs a
      // non-const delegate.
      auto* self = const_cast<TChoiceColumnDelegate*>(this);
      emit self->closeEditor(combo, QAbstractItemDelegate::NoHint);
      // Comes last because the page's handler may rebuild nodes and show message boxes; by then
      // the editor is already on its way out.
      if (persistent.isValid()) close_up_(persistent, value);
    });
    return combo;
  }

  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    auto* combo = qobject_cast<QComboBox*>(editor);
    if (!combo) return TSchemeItemDelegate::setEditorData(editor, index);
    const QVariant value = index.data(TCorrespondencePage::kValueRole);
    // Entry 0 is the empty choice in both lists, and it is what remains when the cell has no value
    // or a value that is not in the list. With the values none, 3 and 7 and a cell value of 7, the
    // loop from 1 ends with entry 2; a cell value of 9 leaves entry 0.
    int found = 0;
    for (int i = 1; i < combo->count(); ++i)
      if (value.isValid() && combo->itemData(i) == value) found = i;
    combo->setCurrentIndex(found);
  }

  // The open combo box covers the whole cell, as the cell draws it: placed beside the cell's
  // icon (the default), it showed the table's icon twice.
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override {
    if (index.column() != column_) return TSchemeItemDelegate::updateEditorGeometry(editor, option, index);
    editor->setGeometry(option.rect);
  }

  // The page changes the model itself (in its close-up handler).
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override {
    if (!qobject_cast<QComboBox*>(editor)) TSchemeItemDelegate::setModelData(editor, model, index);
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    // The columns without a combo box are drawn by the base class, then get the same grid lines as
    // the combo cells.
    if (index.column() != column_) {
      TSchemeItemDelegate::paint(painter, option, index);
      PaintGrid(painter, option);
      return;
    }
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    QStyle* style = item.widget ? item.widget->style() : QApplication::style();
    // The item panel goes first as the background, so that the row's selection shows around and
    // behind the combo box.
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &item, painter, item.widget);
    QStyleOptionComboBox combo;
    // One pixel is left free on each side, so the combo box does not cover the grid lines at the
    // bottom and right edges: a cell of 100 by 24 gets a combo box of 98 by 22.
    combo.rect = option.rect.adjusted(1, 1, -1, -1);
    // Without the focus flag the drawn combo box gets no focus mark of its own inside the cell.
    combo.state = option.state & ~QStyle::State_HasFocus;
    combo.palette = item.palette;
    combo.currentText = index.data(Qt::DisplayRole).toString();
    combo.currentIcon = index.data(Qt::DecorationRole).value<QIcon>();
    combo.iconSize = option.decorationSize;
    combo.frame = false;
    style->drawComplexControl(QStyle::CC_ComboBox, &combo, painter, item.widget);
    const QBrush foreground = index.data(Qt::ForegroundRole).value<QBrush>();
    // The page's colour, red for a pair that cannot be compared, is set after the frame and button
    // are drawn, so it reaches the label alone. A cell without a colour gives a brush of style
    // NoBrush and keeps the palette; a selected row keeps its highlighted text.
    if (foreground.style() != Qt::NoBrush && !(option.state & QStyle::State_Selected))
      combo.palette.setBrush(QPalette::ButtonText, foreground);
    style->drawControl(QStyle::CE_ComboBoxLabel, &combo, painter, item.widget);
    PaintGrid(painter, option);
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = TSchemeItemDelegate::sizeHint(option, index);
    // Keeps the base width and raises the height to the font's height plus 8, room for the combo
    // frame. With a font height of 16, a base height of 20 becomes 24 and a base height of 30
    // stays 30.
    return size.expandedTo(QSize(size.width(), option.fontMetrics.height() + 8));
  }

  // A click on the drawn drop-down button opens the list at once: the cell becomes current, its
  // combo box is made and dropped down. The button's release is taken here: in a row already
  // selected the view would take it for a click on a selected cell and start an edit of its own
  // after the double-click time, which refuses the one the press asked for.
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
    if (index.column() == column_ && event->type() == QEvent::MouseButtonRelease) {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::LeftButton &&
          ArrowRect(option).contains(mouse->position().toPoint()))
        return true;
    }
    if (index.column() == column_ && event->type() == QEvent::MouseButtonPress) {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      // The style option carries the widget as const, but opening an editor changes the view.
      // Outside an item view the cast gives null and the press gets just the usual handling.
      auto* view = qobject_cast<QAbstractItemView*>(const_cast<QWidget*>(option.widget));
      if (mouse->button() == Qt::LeftButton && view &&
          ArrowRect(option).contains(mouse->position().toPoint())) {
        // The lambda runs on a later turn of the event loop, when the row may be gone; the
        // persistent index tells it so.
        const QPersistentModelIndex cell(index);
        // After the press is handled: the view then has made the cell current.
        QTimer::singleShot(0, view, [view, cell] {
          // SetTreesLocked may have disabled the tree between the press and this call; a locked
          // tree must not open an editor.
          if (!cell.isValid() || !view->isEnabled()) return;
          view->setCurrentIndex(cell);
          view->edit(cell);
          // After edit, indexWidget returns the editor that createEditor made. If the view refused
          // the edit it is null, the cast fails and nothing drops down.
          if (auto* combo = qobject_cast<QComboBox*>(view->indexWidget(cell))) combo->showPopup();
        });
      }
    }
    // The press itself still takes the normal path, as the delayed call relies on the view having
    // handled it.
    return TSchemeItemDelegate::editorEvent(event, model, option, index);
  }

  // Where paint draws the drop-down button of a combo cell.
  static QRect ArrowRect(const QStyleOptionViewItem& option) {
    // The rectangle and the frame setting repeat those in paint. Change both places together, or
    // clicks are tested against a button that is drawn elsewhere.
    QStyleOptionComboBox combo;
    combo.rect = option.rect.adjusted(1, 1, -1, -1);
    combo.frame = false;
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    return style->subControlRect(QStyle::CC_ComboBox, &combo, QStyle::SC_ComboBoxArrow,
                                 option.widget);
  }

  // Draws just the bottom and right edges, so that neighbouring cells share one line instead of
  // doubling it. The paint methods call it last, over the cell's contents, and it puts the
  // painter's pen back.
  static void PaintGrid(QPainter* painter, const QStyleOptionViewItem& option) {
    painter->save();
    painter->setPen(option.palette.color(QPalette::Mid));
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
    painter->restore();
  }

 private:
  int column_;
  TChoices choices_;
  TCloseUp close_up_;
};

// The source-field column: the field's name, a blank and its type name, 5 pixels from the left
// edge and 2 from the top.
class TSourceFieldDelegate : public TChoiceColumnDelegate {
 public:
  using TChoiceColumnDelegate::TChoiceColumnDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    // The other columns, and source cells without a name, take the combo delegate's drawing, which
    // is plain for a column that is not its combo column.
    if (index.column() != TCorrespondencePage::tlmfSource ||
        index.data(Qt::DisplayRole).toString().isEmpty()) {
      TChoiceColumnDelegate::paint(painter, option, index);
      return;
    }
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    const QString type_name = index.data(TCorrespondencePage::kTypeNameRole).toString();
    // The type name is joined on for drawing alone. The cell's own text stays the bare field name,
    // because the page looks up field pairs by that text.
    item.text = index.data(Qt::DisplayRole).toString() + " " + type_name;
    item.rect = option.rect.adjusted(5, 2, 0, 0);
    item.displayAlignment = Qt::AlignLeft | Qt::AlignTop;
    QStyle* style = item.widget ? item.widget->style() : QApplication::style();
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // The cell is drawn in two passes. This one has no text or icon and covers the full cell, so
    // selection and focus reach its edges; the second draws the contents in the shifted rectangle.
    background.text.clear();
    background.icon = {};
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, item.widget);
    // The shifted pass must not lay the cell's own brush over the background again, nor draw a
    // second focus frame 5 pixels off the first.
    item.backgroundBrush = Qt::NoBrush;
    item.state &= ~QStyle::State_HasFocus;
    painter->save();
    // The shifted contents are held to the cell, so that nothing the style draws beyond it reaches
    // the neighbours.
    painter->setClipRect(option.rect);
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);
    painter->restore();
    PaintGrid(painter, option);
  }

  // The size of the text drawn (name and type), measured as the style lays it out, and the
  // offsets it is drawn at.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QSize size = TChoiceColumnDelegate::sizeHint(option, index);
    if (index.column() != TCorrespondencePage::tlmfSource ||
        index.data(Qt::DisplayRole).toString().isEmpty())
      return size;
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    item.text = index.data(Qt::DisplayRole).toString() + " " +
                index.data(TCorrespondencePage::kTypeNameRole).toString();
    QStyle* style = item.widget ? item.widget->style() : QApplication::style();
    // The page fits the source column to its contents through this size; measured by the bare
    // name, the type would be cut off. Text laid out at 120 by 18 asks for 125 by 20, and with a
    // base size of 90 by 24 the result is 125 by 24, the larger of each dimension.
    const QSize drawn =
        style->sizeFromContents(QStyle::CT_ItemViewItem, &item, QSize(), item.widget) + QSize(5, 2);
    return size.expandedTo(drawn);
  }
};

QTreeWidget* MakeTree(QWidget* parent, const char* name, const QStringList& captions) {
  auto* tree = new QTreeWidget(parent);
  tree->setObjectName(name);
  tree->setColumnCount(static_cast<int>(captions.size()));
  tree->setHeaderLabels(captions);
  // Both trees are flat lists of top-level nodes, so there is nothing to expand. The close-up
  // handlers depend on this when they turn a model row into a node with topLevelItem.
  tree->setRootIsDecorated(false);
  tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
  tree->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::DoubleClicked |
                        QAbstractItemView::EditKeyPressed);
  // Makes the tree emit customContextMenuRequested, which the page connects to ShowTreeMenu,
  // instead of handling the right click itself.
  tree->setContextMenuPolicy(Qt::CustomContextMenu);
  tree->setUniformRowHeights(true);
  tree->header()->setStretchLastSection(true);
  // Every caption shows whole until the columns are fitted to their contents.
  for (int column = 0; column < tree->columnCount(); ++column)
    tree->header()->resizeSection(column, std::max(tree->header()->defaultSectionSize(),
                                                   tree->header()->sectionSizeHint(column)));
  return tree;
}

// A caption strip with its button at the right.
QFrame* MakeCaptionPanel(QWidget* parent, const char* name, const QString& caption,
                         QPushButton*& button, const char* button_name,
                         const QString& button_caption) {
  auto* panel = new QFrame(parent);
  panel->setObjectName(name);
  panel->setFrameShape(QFrame::StyledPanel);
  auto* layout = new QHBoxLayout(panel);
  layout->setContentsMargins(6, 2, 2, 2);
  auto* label = new QLabel(caption, panel);
  label->setObjectName(QString(name) + "Caption");
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  layout->addWidget(label, 1);
  // Handed back through the reference, so that the page can connect its click later; the panel, as
  // parent, owns the button.
  button = new QPushButton(button_caption, panel);
  button->setObjectName(button_name);
  layout->addWidget(button);
  return panel;
}

}  // namespace

// The host is kept by reference and must outlive the page. The trees are still empty after
// construction: FillTableLists puts the tables in.
TCorrespondencePage::TCorrespondencePage(IWizardHost& host, QWidget* parent)
    : QWidget(parent), host_(host) {
  setObjectName("tsSetEqual");
  BuildControls();
}

TCorrespondencePage::~TCorrespondencePage() = default;

// Gives the reason why a comparison cannot start, or an empty text when there is none. The tests
// go from the broadest cause to the narrowest and the first that fits is returned, so the user
// reads about missing tables before hearing of missing pairs or keys.
QString TCorrespondencePage::CompareBlockers() const {
  const TCompareTables& tables = host_.DataCompare().TableList();
  // Nothing to pair on one side: no choice in the trees helps, another database does.
  if (tables.Count() == 0 && tlManualTables->topLevelItemCount() == 0)
    return LangText("sNoSourceTables",
                    "The source database has no tables, so there is nothing to compare: go Back "
                    "and choose a source database that has tables.");
  // The first entry of the list is the empty choice, so a size of 1 means no target table, and 0
  // means that the lists have not been filled yet.
  if (tables.Count() == 0 && table_choices_.size() <= 1)
    return LangText("sNoTargetTables",
                    "The target database has no tables, so no source table can be paired: go "
                    "Back and choose a target database that has tables.");
  if (tables.Count() == 0)
    return LangText("sNoTablePairs",
                    "Next compares once a source table has a target table: choose one in the "
                    "Target Tables column, or autofill the tables and fields.");
  // The problems are gathered from the whole pair list, one line for each pair that has one, so
  // the user can see what is left to mend without going through the tables.
  QStringList problems;
  for (int i = 0; i < tables.Count(); ++i) {
    const std::string problem = tables.GetItem(i)->CompareKeyProblem();
    if (!problem.empty()) problems << ToQ(problem);
  }
  if (problems.isEmpty()) return {};
  return LangText("sPairsWithoutKey",
                  "Next compares once every table pair has a compare key: tick Key Field for "
                  "at least one field pair of these tables, or clear their target table.") +
         "\n" + problems.join('\n');
}

// The text is set before the area is fitted, because FitNextBlockedArea measures the label's
// present text. An empty note hides the label while the area around it keeps its height.
void TCorrespondencePage::UpdateCompareBlockers() {
  const QString blockers = CompareBlockers();
  laNextBlocked->setText(blockers);
  laNextBlocked->setVisible(!blockers.isEmpty());
  FitNextBlockedArea();
}

void TCorrespondencePage::FitNextBlockedArea() {
  // Whole lines: at least kNextBlockedLines (the place kept while the note is away, so that a
  // short note coming and going never moves the trees), as many as the note has up to
  // kNextBlockedMaxLines, then the rest scrolled a line at a time.
  const int line = laNextBlocked->fontMetrics().lineSpacing();
  // The label's margin above and below, and two pixels to spare.
  const int frame = 2 * laNextBlocked->margin() + 2;
  int lines = kNextBlockedLines;
  if (!laNextBlocked->text().isEmpty()) {
    const int width = paNextBlocked->viewport()->width();
    // The label is as wide as the viewport, so the wrapping is measured at that width.
    // heightForWidth includes the margins, which are taken off again so that text lines alone are
    // counted.
    const int needed = laNextBlocked->heightForWidth(width) - 2 * laNextBlocked->margin();
    // Rounds up to whole lines: at a line height of 16, a text of 48 pixels gives (48 + 15) / 16 =
    // 3 lines and one of 49 gives 4. The count is then held between the two limits.
    lines = std::clamp((needed + line - 1) / line, kNextBlockedLines, kNextBlockedMaxLines);
  }
  paNextBlocked->verticalScrollBar()->setSingleStep(line);
  paNextBlocked->setFixedHeight(lines * line + frame);
}

// Builds the controls from top to bottom and connects the signals at the end, when the widgets
// that the handlers use exist. The splitter's panes must stay in the order tables, fields,
// options, because the code that fits the options pane addresses them by position.
void TCorrespondencePage::BuildControls() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(4);

  laInfo1 = new QLabel(this);
  laInfo1->setObjectName("laInfo1");
  QFont info_font = laInfo1->font();
  info_font.setBold(true);
  laInfo1->setFont(info_font);
  layout->addWidget(laInfo1);

  spCorrespondence = new QSplitter(Qt::Vertical, this);
  spCorrespondence->setObjectName("spCorrespondence");
  spCorrespondence->setChildrenCollapsible(false);
  layout->addWidget(spCorrespondence, 1);

  // Why Next is not available, when it is not. Its place is kept whether it shows or not (a
  // few lines, the rest scrolled), so that ticking a key never moves the trees under the mouse.
  paNextBlocked = new QScrollArea(this);
  paNextBlocked->setObjectName("paNextBlocked");
  paNextBlocked->setFrameShape(QFrame::NoFrame);
  // The label follows the viewport's width, so a long note wraps and scrolls downwards instead of
  // sideways.
  paNextBlocked->setWidgetResizable(true);
  paNextBlocked->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  paNextBlocked->viewport()->setAutoFillBackground(false);
  laNextBlocked = new QLabel;
  laNextBlocked->setObjectName("laNextBlocked");
  laNextBlocked->setWordWrap(true);
  // The note contains problem texts from the engine; as plain text, a character such as < in them
  // is shown and not read as markup.
  laNextBlocked->setTextFormat(Qt::PlainText);
  laNextBlocked->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  laNextBlocked->setAutoFillBackground(false);
  QPalette blocked_palette = laNextBlocked->palette();
  blocked_palette.setColor(QPalette::WindowText, Qt::red);
  laNextBlocked->setPalette(blocked_palette);
  // Stays hidden until UpdateCompareBlockers has a reason to show.
  laNextBlocked->hide();
  paNextBlocked->setWidget(laNextBlocked);
  // The note's lines wrap anew at another width.
  paNextBlocked->installEventFilter(this);
  FitNextBlockedArea();
  layout->addWidget(paNextBlocked);

  // Tables.
  auto* tables_pane = new QWidget(spCorrespondence);
  auto* tables_layout = new QVBoxLayout(tables_pane);
  tables_layout->setContentsMargins(0, 0, 0, 0);
  tables_layout->setSpacing(2);
  paCapDepTables =
      MakeCaptionPanel(tables_pane, "paCapDepTables", "Set table correspondence", buAutoFillTables,
                       "buAutoFillTables", "Autofill &tables and fields");
  tables_layout->addWidget(paCapDepTables);
  tlManualTables = MakeTree(tables_pane, "tlManualTables", {"Source tables", "Target Tables "});
  tables_layout->addWidget(tlManualTables);
  tlManualTables->setItemDelegate(new TChoiceColumnDelegate(
      tlmtTarget, [this]() -> const std::vector<TCorrespondenceChoice>& { return table_choices_; },
      [this](const QModelIndex& index, const QVariant& value) {
        // The close-up handler works on the focused node, so the edited row is made current first.
        // The row number serves as the node's position because the tree is flat.
        tlManualTables->setCurrentItem(tlManualTables->topLevelItem(index.row()));
        tlmtTargetPropertiesCloseUp(value);
      },
      tlManualTables));
  // Without tracking, move events arrive just while a button is held, and the definition hint
  // could not follow a hovering mouse.
  tlManualTables->viewport()->setMouseTracking(true);
  // An item view receives its mouse and tooltip events on the viewport, so the filter goes there
  // and not on the tree.
  tlManualTables->viewport()->installEventFilter(this);
  spCorrespondence->addWidget(tables_pane);

  // Fields.
  auto* fields_pane = new QWidget(spCorrespondence);
  auto* fields_layout = new QVBoxLayout(fields_pane);
  fields_layout->setContentsMargins(0, 0, 0, 0);
  fields_layout->setSpacing(2);
  paCapDepFields = MakeCaptionPanel(fields_pane, "paCapDepFields", "Set field correspondence",
                                    buAutoFillFieds, "buAutoFillFieds", "Autofill &fields");
  fields_layout->addWidget(paCapDepFields);
  tlManualFields =
      MakeTree(fields_pane, "tlManualFields", {"Source Fields ", "Target Fields ", "Key Field "});
  fields_layout->addWidget(tlManualFields);
  tlManualFields->setItemDelegate(new TSourceFieldDelegate(
      tlmfTarget, [this]() -> const std::vector<TCorrespondenceChoice>& { return field_choices_; },
      [this](const QModelIndex& index, const QVariant& value) {
        // As in the tables tree, the edited row must be current before the handler runs, since it
        // reads the current item.
        tlManualFields->setCurrentItem(tlManualFields->topLevelItem(index.row()));
        tlmfTargetPropertiesCloseUp(value);
      },
      tlManualFields));
  spCorrespondence->addWidget(fields_pane);

  // Options, under a bar that closes and opens them.
  auto* options_pane = new QWidget(spCorrespondence);
  options_pane->setObjectName("paOptions");
  auto* options_pane_layout = new QVBoxLayout(options_pane);
  options_pane_layout->setContentsMargins(0, 0, 0, 0);
  options_pane_layout->setSpacing(0);
  gbOptions = new QGroupBox(" Options ", options_pane);
  gbOptions->setObjectName("gbOptions");
  auto* options_layout = new QGridLayout(gbOptions);
  cbCase = new QCheckBox("&Ignore case when comparing strings", gbOptions);
  cbCase->setObjectName("cbCase");
  cbBLOBs = new QCheckBox("Compare B&LOB values", gbOptions);
  cbBLOBs->setObjectName("cbBLOBs");
  laThreadCount = new QLabel("Number of comparison th&reads", gbOptions);
  laThreadCount->setObjectName("laThreadCount");
  seThreadCount = new QSpinBox(gbOptions);
  seThreadCount->setObjectName("seThreadCount");
  seThreadCount->setRange(TWizardOptions::kMinThreadsCount, TWizardOptions::kMaxThreadsCount);
  seThreadCount->setValue(TWizardOptions::kDefaultThreadsCount);
  laThreadCount->setBuddy(seThreadCount);
  cbLockTables = new QCheckBox(
      "Lock non-transactional tables.\nEnable this option when the comparable tables are "
      "modified by other users during synchronization.",
      gbOptions);
  cbLockTables->setObjectName("cbLockTables");
  cbLockTables->setChecked(true);
  options_layout->addWidget(cbCase, 0, 0);
  options_layout->addWidget(laThreadCount, 0, 1, Qt::AlignRight);
  options_layout->addWidget(seThreadCount, 0, 2);
  options_layout->addWidget(cbBLOBs, 1, 0, 1, 3);
  options_layout->addWidget(cbLockTables, 2, 0, 1, 3);
  options_layout->setColumnStretch(0, 1);
  // Made after the group box is filled, because the box's size hint is taken here as the height of
  // the open panel. It is added to the layout first and so lies above the box.
  cxSplitter3 = new TCollapseSplitter(gbOptions, gbOptions->sizeHint().height(), options_pane);
  cxSplitter3->setObjectName("cxSplitter3");
  options_pane_layout->addWidget(cxSplitter3);
  options_pane_layout->addWidget(gbOptions);
  // The pane is as high as the bar and the open panel: closed, the trees get the room.
  const auto fit_options_pane = [this, options_pane, options_pane_layout] {
    // Opening or closing the panel changes the layout's size hint; activating the layout brings it
    // up to date before it is read.
    options_pane_layout->activate();
    const int height = options_pane_layout->sizeHint().height();
    options_pane->setFixedHeight(height);
    // The splitter keeps the pane's old share until told: the two trees share the difference.
    QList<int> sizes = spCorrespondence->sizes();
    // Until the splitter has three panes with some height there is nothing to share out, and the
    // fixed height set above is enough.
    if (sizes.size() != 3 || sizes[0] + sizes[1] + sizes[2] == 0) return;
    // Positive when the panel closes and negative when it opens. With heights of 200, 200 and 101
    // and a new height of 20, 81 pixels are freed: the trees get 40 and 41 and the total stays
    // 501. Taking the second share as the remainder keeps the odd pixel from being lost.
    const int freed = sizes[2] - height;
    sizes[2] = height;
    sizes[0] += freed / 2;
    sizes[1] += freed - freed / 2;
    spCorrespondence->setSizes(sizes);
  };
  // The lambda is copied into the splitter and runs long after this method has returned; it holds
  // pointers by value, and the widgets and layout they point to belong to the page.
  cxSplitter3->OnChanged = [fit_options_pane](bool) { fit_options_pane(); };
  fit_options_pane();
  spCorrespondence->addWidget(options_pane);
  // When the window grows, the two trees share the new room and the options pane takes none.
  spCorrespondence->setStretchFactor(0, 1);
  spCorrespondence->setStretchFactor(1, 1);
  spCorrespondence->setStretchFactor(2, 0);

  // Popup menu of both trees.
  pmTreeLists = new QMenu(this);
  pmTreeLists->setObjectName("pmTreeLists");
  const auto add_item = [this](const char* name, const QString& caption) {
    QAction* action = pmTreeLists->addAction(caption);
    action->setObjectName(name);
    return action;
  };
  miCompAll = add_item("miCompAll", "Clear all dependences");
  miCompThis = add_item("miCompThis", "Clear selected dependences");
  miFillCurrent = add_item("miFillCurrent", "Fill dependence on selected objects");
  miSetKeyAll = add_item("miSetKeyAll", "Set all fields as key");
  miUnSetKeyAll = add_item("miUnSetKeyAll", "Unset all fields as key");

  connect(miCompAll, &QAction::triggered, this, [this] { miCompAllClick(); });
  connect(miCompThis, &QAction::triggered, this, [this] { miCompThisClick(); });
  connect(miFillCurrent, &QAction::triggered, this, [this] { miFillCurrentClick(); });
  connect(miSetKeyAll, &QAction::triggered, this, [this] { miSetKeyAllClick(); });
  connect(miUnSetKeyAll, &QAction::triggered, this, [this] { miUnSetKeyAllClick(); });
  connect(buAutoFillTables, &QPushButton::clicked, this, [this] { buAutoFillTablesClick(); });
  connect(buAutoFillFieds, &QPushButton::clicked, this, [this] { buAutoFillFiedsClick(); });
  // The clicked signal answers the user and not setChecked, so setting the box from code does not
  // discard a comparison.
  connect(cbCase, &QCheckBox::clicked, this, [this] { cbCaseClick(); });
  connect(cbBLOBs, &QCheckBox::clicked, this, [this] { cbBLOBsClick(); });
  // Selection and current node can change separately, for instance when Ctrl+click takes a node
  // out of the selection, so both signals lead to the same handler. One click may run it twice; it
  // rebuilds the fields from scratch, so the second run gives the same list.
  connect(tlManualTables, &QTreeWidget::itemSelectionChanged, this, [this] {
    if (!updating_) tlManualTablesSelectionChanged();
  });
  connect(tlManualTables, &QTreeWidget::currentItemChanged, this, [this] {
    if (!updating_) tlManualTablesSelectionChanged();
  });
  connect(tlManualFields, &QTreeWidget::currentItemChanged, this, [this] {
    if (!updating_) tlManualFieldsFocusedNodeChanged();
  });
  // This signal also comes when the page writes texts and check states itself. The counter keeps
  // those out, and the column test leaves just the user's ticks in the key column.
  connect(tlManualFields, &QTreeWidget::itemChanged, this,
          [this](QTreeWidgetItem* node, int column) {
            if (!updating_ && column == tlmfKey) tlmfKeyPropertiesEditValueChanged(node);
          });
  connect(tlManualTables, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { ShowTreeMenu(tlManualTables, pos); });
  connect(tlManualFields, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { ShowTreeMenu(tlManualFields, pos); });
}

// ---- What the MySQL window decides ------------------------------------------------------------

bool TCorrespondencePage::IsTableAvailable(const TMetaTable&) {
  return true;
}
// Accepts every field. Read-only fields are left out by a separate test, FieldReadOnly, made
// beside this one where the lists are filled.
bool TCorrespondencePage::IsFieldAvailable(const TMetaField&) {
  return true;
}

bool TCorrespondencePage::IsPrimaryKeyField(const TMetaField& field) {
  // A field of another class gives a null pointer here and counts as not being part of a primary
  // key.
  const auto* my_field = dynamic_cast<const TMyField*>(&field);
  return my_field && my_field->HasFlag(myffPriKey);
}

QString TCorrespondencePage::GetFieldTypeName(const TMetaField& field) {
  return ToQ(field.GetTypeName());
}

// Fields for which this is true appear neither in the fields tree nor among the target choices, so
// they cannot be paired by hand on this page.
bool TCorrespondencePage::FieldReadOnly(const TMetaField& field) {
  return field.GetReadOnly();
}

// With the qualifier shop, the table orders reads shop.orders; with an empty qualifier it is just
// orders. The text is for display in the target column; the pairs themselves go by table index.
QString TCorrespondencePage::QualifiedTableName(const TMetaTable& table) {
  const QString name = ToQ(table.GetName());
  return table.Qualifier().empty() ? name : ToQ(table.Qualifier()) + "." + name;
}

// ---- Lookups ----------------------------------------------------------------------------------

TMetaTable* TCorrespondencePage::SourceTable(int index) const {
  // The argument of GetTables picks the side: false for source, true for target. A missing list or
  // an index outside it, such as -1, gives null, so callers test the result and not the index.
  TMetaTables* tables = host_.DataCompare().GetTables(false);
  return tables && index >= 0 && index < tables->Count() ? tables->GetItem(index) : nullptr;
}

TMetaTable* TCorrespondencePage::TargetTable(int index) const {
  TMetaTables* tables = host_.DataCompare().GetTables(true);
  return tables && index >= 0 && index < tables->Count() ? tables->GetItem(index) : nullptr;
}

// The current item is not the same as the selection: several nodes may be selected while one is
// current. It is null while the tree has none.
QTreeWidgetItem* TCorrespondencePage::FocusedTableNode() const {
  return tlManualTables->currentItem();
}

// Looks the pair up afresh in the engine by the source table's index, so no pair pointer is kept
// in the tree that could outlive its pair. A null node gives null, which lets callers pass the
// current item as it is.
TCompareTable* TCorrespondencePage::PairOf(QTreeWidgetItem* node) const {
  if (!node) return nullptr;
  return host_.DataCompare().TableList().FindByIndex(node->data(0, kSourceIndexRole).toInt(), true);
}

TCompareTable* TCorrespondencePage::FocusedPair() const {
  return PairOf(FocusedTableNode());
}

// The closing step of an edit, after the trees show the new pairs. By default the host's compared
// mark is taken off, since an earlier comparison was made with other pairs; callers that pass true
// leave the mark alone. The buttons are updated in both cases.
void TCorrespondencePage::PairsChanged(bool keep_compared) {
  if (!keep_compared) host_.SetCompared(false);
  host_.UpdateButtons();
}

// ---- Operations of the window -----------------------------------------------------------------

void TCorrespondencePage::Leave(TPageMove move) {
  // Leaving by another move starts no comparison, and neither does leaving while no handler is
  // bound.
  if (move == TPageMove::kNext && OnCompare) OnCompare();
}

void TCorrespondencePage::FillTableLists() {
  TDataCompare& engine = host_.DataCompare();
  // The pairs are dropped before the nodes are made: PairOf goes by source index, so an old pair
  // would show up on whichever new node has the same index.
  engine.TableList().Clear();
  {
    const TUpdating updating(updating_);
    // The remembered node is about to be deleted by clear. Left in place, the pointer might later
    // equal a new node made at the same address, and that node's hint would not be built.
    hint_node_ = nullptr;
    hint_column_ = -1;
    tlManualFields->clear();
    tlManualTables->clear();
    if (TMetaTables* tables = engine.GetTables(false)) {
      for (int i = 0; i < tables->Count(); ++i) {
        TMetaTable* table = tables->GetItem(i);
        if (table->GetSystem() || !IsTableAvailable(*table)) continue;
        auto* node = new QTreeWidgetItem(tlManualTables);
        SetImage(node, kImageTable);
        node->setText(tlmtSource, ToQ(table->GetName()));
        // The position in the engine's list, not the row in the tree, as the two differ once a
        // table is skipped. With a system table at 0 and ordinary tables at 1 and 2, row 0 holds
        // index 1.
        node->setData(0, kSourceIndexRole, i);
        node->setFlags(node->flags() | Qt::ItemIsEditable);
      }
    }
    table_choices_.clear();
    // The empty choice must come first: setEditorData falls back on entry 0, and CompareBlockers
    // reads a size of 1 as no target tables.
    table_choices_.push_back({});
    if (TMetaTables* tables = engine.GetTables(true)) {
      for (int i = 0; i < tables->Count(); ++i) {
        TMetaTable* table = tables->GetItem(i);
        if (table->GetSystem() || !IsTableAvailable(*table)) continue;
        table_choices_.push_back({QualifiedTableName(*table), i, kImageTable});
      }
    }
    tlManualTables->resizeColumnToContents(tlmtSource);
  }
  // The guard has ended above, so making the first node current reaches the page's handlers in the
  // normal way and the fields of that table are listed.
  if (QTreeWidgetItem* first = tlManualTables->topLevelItem(0)) {
    tlManualTables->setCurrentItem(first);
  }
  tlManualTablesSelectionChanged();
}

// Disabling a tree also stops a drop-down still waiting to open, because the delegate's delayed
// call tests whether the view is enabled.
void TCorrespondencePage::SetTreesLocked(bool locked) {
  tlManualTables->setEnabled(!locked);
  tlManualFields->setEnabled(!locked);
}

// Brings the node's target cell in line with the engine, which holds the pairs; the tree just
// displays them. The node must not be null: PairOf accepts null, but the branch for no pair writes
// to the node.
void TCorrespondencePage::ShowTablePair(QTreeWidgetItem* node) {
  const TUpdating updating(updating_);
  TCompareTable* pair = PairOf(node);
  if (pair) {
    // The value role holds the target's index for a pair and an invalid value otherwise. The combo
    // box finds its entry by it, and AnyTarget tells by its validity whether there is something to
    // clear.
    node->setData(tlmtTarget, kValueRole, pair->TargetIndex);
    TMetaTable* target = TargetTable(pair->TargetIndex);
    node->setText(tlmtTarget, target ? QualifiedTableName(*target) : QString());
    node->setIcon(tlmtTarget, ImageIcon(kImageTable));
  } else {
    node->setData(tlmtTarget, kValueRole, QVariant());
    node->setText(tlmtTarget, {});
    node->setIcon(tlmtTarget, {});
  }
  // The colours depend on the pair and its key, so they are set anew with each refresh of the
  // node.
  tlManualTablesCustomDrawCell(node);
}

void TCorrespondencePage::RefreshTablesTree() {
  for (int i = 0; i < tlManualTables->topLevelItemCount(); ++i)
    ShowTablePair(tlManualTables->topLevelItem(i));
}

// For changes that may touch many pairs at once: the nodes are redrawn first, then the fields and
// target choices of the focused table are rebuilt.
void TCorrespondencePage::RefreshTablePairs() {
  RefreshTablesTree();
  tlManualTablesSelectionChanged();
}

void TCorrespondencePage::tlManualTablesCustomDrawCell(QTreeWidgetItem* node) {
  // A pair that cannot be compared (no key, or a key column refused) reads red; other pairs in
  // the window text colour (the selection keeps its highlighted text); unpaired nodes keep the
  // tree's colours.
  const TUpdating updating(updating_);
  const TCompareTable* pair = PairOf(node);
  // A default brush has the style NoBrush, which resets a colour set earlier and lets the view and
  // the delegate use their own.
  QBrush brush;
  if (pair) {
    brush =
        pair->CompareKeyProblem().empty() ? palette().brush(QPalette::WindowText) : QBrush(Qt::red);
  }
  for (int column = 0; column < tlManualTables->columnCount(); ++column)
    node->setForeground(column, brush);
  node->setToolTip(tlmtSource, pair ? ToQ(pair->CompareKeyProblem()) : QString());
}

// ---- Tables tree ------------------------------------------------------------------------------

void TCorrespondencePage::tlManualTablesSelectionChanged() {
  const TUpdating updating(updating_);
  // With several tables selected there is no single pair to show, so the fields tree is left
  // empty.
  if (tlManualTables->selectedItems().size() > 1) {
    tlManualFields->clear();
    return;
  }
  QTreeWidgetItem* node = FocusedTableNode();
  if (!node) return;
  tlManualFields->clear();
  TCompareTable* pair = PairOf(node);
  // The starting state for the popup menu; opening it over a tree sets these commands again from
  // what that tree holds.
  miCompThis->setEnabled(pair != nullptr);
  miFillCurrent->setEnabled(pair == nullptr);

  const TBaseClasses& classes = ClassFactory();
  TMetaTable* source = SourceTable(node->data(0, kSourceIndexRole).toInt());
  if (TMetaFields* fields = source ? classes.FieldsOf(source) : nullptr) {
    for (int i = 0; i < fields->Count(); ++i) {
      TMetaField* field = fields->GetItem(i);
      classes.CheckFieldClass(field);
      if (FieldReadOnly(*field) || !IsFieldAvailable(*field)) continue;
      auto* field_node = new QTreeWidgetItem(tlManualFields);
      SetImage(field_node, IsPrimaryKeyField(*field) ? kImageKeyField : kImageField);
      field_node->setText(tlmfSource, ToQ(field->GetName()));
      field_node->setData(tlmfSource, kTypeNameRole, GetFieldTypeName(*field));
      // Editable lets the combo box open in the target column, and checkable lets the user tick
      // the key column. The flags hold for the whole row, so the delegate decides which column
      // gets an editor.
      field_node->setFlags(field_node->flags() | Qt::ItemIsEditable | Qt::ItemIsUserCheckable);
      // Also brings out the key check box, which a tree item shows once a check state has been
      // set. The lookup goes through the focused table, the one whose fields are being listed
      // here.
      ShowFieldPair(field_node);
    }
  }
  // Rebuilt even when the table has no pair: the combo box then offers just the empty choice, and
  // not the fields of the table shown before.
  field_choices_.clear();
  field_choices_.push_back({});
  if (pair) {
    TMetaTable* target = TargetTable(pair->TargetIndex);
    if (TMetaFields* fields = target ? classes.FieldsOf(target) : nullptr) {
      for (int i = 0; i < fields->Count(); ++i) {
        TMetaField* field = fields->GetItem(i);
        classes.CheckFieldClass(field);
        if (FieldReadOnly(*field) || !IsFieldAvailable(*field)) continue;
        const QString name = ToQ(field->GetName());
        // The list shows name and type, while the value is the bare name: a field id of type int
        // reads "id int" and has the value "id". The close-up handler looks the field up by that
        // value.
        field_choices_.push_back({name + " " + GetFieldTypeName(*field), name,
                                  IsPrimaryKeyField(*field) ? kImageKeyField : kImageField});
      }
    }
  }
  tlManualFields->resizeColumnToContents(tlmfSource);
  // The target column shows the widest choice with the combo box's button.
  int target_width = tlManualFields->header()->sectionSizeHint(tlmfTarget);
  const QFontMetrics metrics = tlManualFields->fontMetrics();
  for (const TCorrespondenceChoice& choice : field_choices_)
    target_width = std::max(target_width, metrics.horizontalAdvance(choice.Text) + 56);
  tlManualFields->setColumnWidth(tlmfTarget, target_width);
}

void TCorrespondencePage::tlmtTargetPropertiesCloseUp(const QVariant& value) {
  QTreeWidgetItem* node = FocusedTableNode();
  if (!node) return;
  TDataCompare& engine = host_.DataCompare();
  TCompareTables& list = engine.TableList();
  const int source_index = node->data(0, kSourceIndexRole).toInt();
  bool ok = false;
  const int target_index = value.isValid() ? value.toInt(&ok) : -1;
  // An invalid value leaves ok false, and a value that is not a number sets it false, so both mean
  // clearing the target, as does a negative index. A value of 3 passes with ok true and pairs the
  // source with target 3. Clearing a node without a pair changes nothing in the list.
  if (!ok || target_index < 0) {
    if (TCompareTable* pair = list.FindByIndex(source_index, true)) list.Delete(pair->Index());
  } else {
    try {
      QApplication::setOverrideCursor(Qt::WaitCursor);
      // Restores the cursor when the try block is left. With an exception this happens before the
      // handler runs, so the error box appears with the normal cursor.
      struct TRestoreCursor {
        ~TRestoreCursor() { QApplication::restoreOverrideCursor(); }
      } restore_cursor;
      ReplaceTablePair(engine, source_index, target_index);
    } catch (const std::exception& error) {
      // The pairs are as they were: the node shows them again.
      ShowTablePair(node);
      ErrorMessage(ToQ(error.what()));
      return;
    }
  }
  ShowTablePair(node);
  // Needed after the node itself is shown, because the listed fields and their target choices
  // depend on the new pair.
  tlManualTablesSelectionChanged();
  PairsChanged();
}

void TCorrespondencePage::tlManualTablesMouseMove(const QPoint& pos) {
  // With hints switched off the remembered cell is forgotten as well, so that after switching them
  // on again the next move builds the hint, even over the same cell.
  if (!host_.Options().ShowDefinitionHint) {
    hint_node_ = nullptr;
    hint_column_ = -1;
    tlManualTables->setToolTip({});
    return;
  }
  QTreeWidgetItem* node = tlManualTables->itemAt(pos);
  const int column = node ? tlManualTables->columnAt(pos.x()) : -1;
  // Moves within one cell end here. Building the hint can mean refreshing the table, which must
  // not be repeated for each mouse event.
  if (node == hint_node_ && column == hint_column_) return;
  hint_node_ = node;
  hint_column_ = column;
  QToolTip::hideText();
  // Kept as the tree's tooltip text; the event filter shows it when the tooltip event arrives.
  tlManualTables->setToolTip(node ? DefinitionHint(node, column) : QString());
}

// Gives the create statement of the table under the mouse, source or target by column. The target
// column of an unpaired node, and other columns, give an empty text and so no hint. The node must
// not be null.
QString TCorrespondencePage::DefinitionHint(QTreeWidgetItem* node, int column) {
  TMetaTable* table = nullptr;
  if (column == tlmtSource) {
    table = SourceTable(node->data(0, kSourceIndexRole).toInt());
  } else if (column == tlmtTarget) {
    if (const TCompareTable* pair = PairOf(node)) table = TargetTable(pair->TargetIndex);
  }
  if (!table) return {};
  try {
    // Just a table that is not refreshed yet costs the wait; a hint for one already refreshed is
    // read directly.
    if (!table->IsRefreshed()) {
      QApplication::setOverrideCursor(Qt::WaitCursor);
      struct TRestoreCursor {
        ~TRestoreCursor() { QApplication::restoreOverrideCursor(); }
      } restore_cursor;
      table->Refresh();
    }
    return ToQ(table->GetCreateSQL());
  } catch (const std::exception&) {
    // A failure ends as a word in the hint and not as an error box, since the user did no more
    // than move the mouse.
    return LangText("sUnknown", "Unknown");
  }
}

bool TCorrespondencePage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == paNextBlocked && event->type() == QEvent::Resize) {
    const auto* resize = static_cast<QResizeEvent*>(event);
    // A change of height alone is ignored: FitNextBlockedArea sets the height itself, and
    // answering that would call it again for its own change. The wrapping depends on the width
    // alone.
    if (resize->size().width() != resize->oldSize().width()) FitNextBlockedArea();
    // The area still has to handle its own resize, so the event is passed on.
    return false;
  }
  if (watched == tlManualTables->viewport()) {
    if (event->type() == QEvent::MouseMove) {
      tlManualTablesMouseMove(static_cast<QMouseEvent*>(event)->position().toPoint());
    } else if (event->type() == QEvent::ToolTip) {
      const QString hint = tlManualTables->toolTip();
      if (hint.isEmpty())
        QToolTip::hideText();
      else
        QToolTip::showText(QCursor::pos(), hint, tlManualTables->viewport());
      // The tooltip event is taken here, so the view does not follow with a tooltip of its own.
      // Mouse moves are passed on, as the view needs them too.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// ---- Fields tree ------------------------------------------------------------------------------

namespace {

// Why a key column was refused stays the pair's note until the user's choices give it a compare
// key: a change that leaves it without one (a field row's target chosen again or cleared) keeps
// the reason and what to do in sight, rather than a bare "has no compare key".
void KeepKeyErrorUntilKeyed(TCompareTable& pair) {
  // Call this after the change to the fields, so that the new keys are counted, and before
  // ShowTablePair, which colours the node by the pair's key problem.
  if (pair.Fields().KeyCount() > 0) pair.KeyError.clear();
}

}  // namespace

void TCorrespondencePage::ShowFieldPair(QTreeWidgetItem* node) {
  const TUpdating updating(updating_);
  const TCompareTable* pair = FocusedPair();
  // Source names identify the field pairs, so the node's text must be the bare name. Without a
  // focused pair the row is shown as unpaired and unticked.
  const TCompareField* field =
      pair ? pair->Fields().FindByName(ToStd(node->text(tlmfSource)), true) : nullptr;
  if (field) {
    const QString target = ToQ(field->BareName(false));
    // Must equal the value of one of the field choices for the combo box to open on the present
    // target; otherwise it opens on the empty entry.
    node->setData(tlmfTarget, kValueRole, target);
    node->setText(tlmfTarget, target);
    node->setCheckState(tlmfKey, field->IsKey() ? Qt::Checked : Qt::Unchecked);
  } else {
    node->setData(tlmfTarget, kValueRole, QVariant());
    node->setText(tlmfTarget, {});
    node->setCheckState(tlmfKey, Qt::Unchecked);
  }
}

void TCorrespondencePage::tlmfTargetPropertiesCloseUp(const QVariant& value) {
  QTreeWidgetItem* node = tlManualFields->currentItem();
  TCompareTable* pair = FocusedPair();
  if (!node || !pair) return;
  TCompareFields& fields = pair->Fields();
  const std::string source_name = ToStd(node->text(tlmfSource));
  const QString target_name = value.isValid() ? value.toString() : QString();
  // The empty choice, like an invalid value, clears the row's pair. If the row has none, nothing
  // is deleted and the rest of the refresh still runs.
  if (target_name.isEmpty()) {
    if (TCompareField* field = fields.FindByName(source_name, true)) fields.Delete(field->Index());
    KeepKeyErrorUntilKeyed(*pair);
  } else {
    TMetaTable* source_table = SourceTable(pair->SourceIndex);
    TMetaTable* target_table = TargetTable(pair->TargetIndex);
    TMetaField* source_field = source_table ? source_table->FieldByName(source_name) : nullptr;
    TMetaField* target_field =
        target_table ? target_table->FieldByName(ToStd(target_name)) : nullptr;
    // Without both fields there is nothing to pair, and the existing pairs are left as they are.
    if (!source_field || !target_field) return;
    // Tested before the replacement, so that a refused choice leaves the old pair in place;
    // showing the node again puts its earlier target back.
    if (!host_.DataCompare().IsCompatibleType(source_field, target_field)) {
      ShowMessageEx(LangText("sDifferentTypesData", "Different type data"));
      ShowFieldPair(node);
      return;
    }
    try {
      // The last argument is true when both fields belong to their tables' primary keys: id with
      // id, both primary, gives true, while id with an ordinary column gives false.
      ReplaceFieldPair(*pair, source_field->Index(), target_field->Index(),
                       IsPrimaryKeyField(*source_field) && IsPrimaryKeyField(*target_field));
      KeepKeyErrorUntilKeyed(*pair);
    } catch (const std::exception& error) {
      // The target field is another source field's partner: the pairs stay as they were.
      ShowFieldPair(node);
      ErrorMessage(ToQ(error.what()));
      return;
    }
  }
  ShowFieldPair(node);
  // The table's node is refreshed too, because a change among the fields can give the pair its
  // compare key or take it away, and with it the node's colour.
  ShowTablePair(FocusedTableNode());
  PairsChanged();
}

void TCorrespondencePage::tlmfKeyPropertiesEditValueChanged(QTreeWidgetItem* node) {
  if (!node) return;
  const bool ticked = node->checkState(tlmfKey) == Qt::Checked;
  TCompareTable* pair = FocusedPair();
  TCompareField* field =
      pair ? pair->Fields().FindByName(ToStd(node->text(tlmfSource)), true) : nullptr;
  // A row without a target has no field pair to carry the key mark, so the tick is taken back with
  // a message. Unticking such a row passes silently.
  if (!field) {
    if (ticked) {
      {
        // Without the guard, setting the state would send itemChanged and run this method again
        // from within itself.
        const TUpdating updating(updating_);
        node->setCheckState(tlmfKey, Qt::Unchecked);
      }
      ShowMessageEx(LangText("sDependency", "Dependencies on fields are not installed"));
    }
    return;
  }
  if (ticked && !host_.DataCompare().CanBeKey(*field)) {
    {
      const TUpdating updating(updating_);
      node->setCheckState(tlmfKey, Qt::Unchecked);
    }
    ShowMessageEx(LangText("sNotBlobsKey", "Can`t use this type as a comparison key"));
  }
  // The box is read again and not taken from ticked, because a refused tick has just been undone:
  // ticked is then still true while the box is clear, and the field is stored as no key.
  field->SetIsKey(node->checkState(tlmfKey) == Qt::Checked);
  KeepKeyErrorUntilKeyed(*pair);
  ShowFieldPair(node);
  ShowTablePair(FocusedTableNode());
  PairsChanged();
}

// Moving between fields changes no pairs; the table's node and the new current field are simply
// read from the engine again.
void TCorrespondencePage::tlManualFieldsFocusedNodeChanged() {
  if (QTreeWidgetItem* table_node = FocusedTableNode()) ShowTablePair(table_node);
  if (QTreeWidgetItem* field_node = tlManualFields->currentItem()) ShowFieldPair(field_node);
}

// ---- Popup menu -------------------------------------------------------------------------------

namespace {

// Reads the nodes and not the engine, so it is right as long as ShowTablePair and ShowFieldPair
// keep the value role valid for paired rows and invalid for the others.
bool AnyTarget(const QTreeWidget& tree, int column) {
  for (int i = 0; i < tree.topLevelItemCount(); ++i)
    if (tree.topLevelItem(i)->data(column, TCorrespondencePage::kValueRole).isValid()) return true;
  return false;
}

}  // namespace

void TCorrespondencePage::tlManualTablesMouseDown() {
  // Both trees share one menu and the click arrives later as a signal, so the tree is noted here
  // for the click handlers to branch on.
  menu_tree_ = kTablesTree;
  miSetKeyAll->setVisible(false);
  miUnSetKeyAll->setVisible(false);
  miFillCurrent->setVisible(true);
  miCompAll->setEnabled(AnyTarget(*tlManualTables, tlmtTarget));
  // The two commands act on the selected nodes: each is offered when one of them can take it
  // (the fields tree's menu may have changed them since the last selection).
  bool paired = false;
  bool unpaired = false;
  for (QTreeWidgetItem* node : tlManualTables->selectedItems())
    (PairOf(node) ? paired : unpaired) = true;
  // With one paired and one unpaired node selected both commands are offered; the clear passes
  // over nodes without a pair.
  miCompThis->setEnabled(paired);
  miFillCurrent->setEnabled(unpaired);
}

void TCorrespondencePage::tlManualFieldsMouseDown() {
  menu_tree_ = kFieldsTree;
  miSetKeyAll->setVisible(true);
  miUnSetKeyAll->setVisible(true);
  miFillCurrent->setVisible(false);
  // Asks whether some row of the tree has a target, not whether a selected one has. Clearing a
  // selection without pairs is possible from here, and miCompThisClick simply finds nothing to
  // delete in it.
  const bool any = AnyTarget(*tlManualFields, tlmfTarget);
  miSetKeyAll->setEnabled(any);
  miUnSetKeyAll->setEnabled(any);
  miCompThis->setEnabled(any);
  miCompAll->setEnabled(any);
}

void TCorrespondencePage::ShowTreeMenu(QTreeWidget* tree, const QPoint& pos) {
  if (tree == tlManualTables)
    tlManualTablesMouseDown();
  else
    tlManualFieldsMouseDown();
  // The menu is set up before this call, which returns at once; the chosen command comes through
  // its triggered signal. The position is in the viewport's coordinates, so it is the viewport
  // that maps it to the screen.
  pmTreeLists->popup(tree->viewport()->mapToGlobal(pos));
}

// From the tables tree this removes the whole pair list. From the fields tree it empties the
// fields of the focused pair but keeps the table pair, which then has no key left.
void TCorrespondencePage::miCompAllClick() {
  if (menu_tree_ == kTablesTree) {
    host_.DataCompare().TableList().Clear();
    RefreshTablePairs();
  } else {
    QTreeWidgetItem* node = FocusedTableNode();
    if (!node) return;
    TCompareTable* pair =
        host_.DataCompare().TableList().FindByName(ToStd(node->text(tlmtSource)), true);
    if (pair) {
      pair->Fields().Clear();
      KeepKeyErrorUntilKeyed(*pair);
    }
    ShowTablePair(node);
    tlManualTablesSelectionChanged();
  }
  PairsChanged();
}

void TCorrespondencePage::miCompThisClick() {
  if (menu_tree_ == kTablesTree) {
    TCompareTables& list = host_.DataCompare().TableList();
    // The pairs' positions are asked for one at a time, right before each delete, because a delete
    // can move the pairs behind it. The nodes stay in the tree, so the selection can be walked
    // safely meanwhile.
    for (QTreeWidgetItem* node : tlManualTables->selectedItems())
      if (TCompareTable* pair = PairOf(node)) list.Delete(pair->Index());
    RefreshTablePairs();
  } else {
    TCompareTable* pair = FocusedPair();
    if (!pair) return;
    // Selected rows without a pair are passed over, and the table pair stays even when its last
    // field pair goes.
    for (QTreeWidgetItem* node : tlManualFields->selectedItems()) {
      if (TCompareField* field = pair->Fields().FindByName(ToStd(node->text(tlmfSource)), true))
        pair->Fields().Delete(field->Index());
    }
    KeepKeyErrorUntilKeyed(*pair);
    ShowTablePair(FocusedTableNode());
    tlManualTablesSelectionChanged();
  }
  PairsChanged(true);
}

void TCorrespondencePage::miFillCurrentClick() {
  if (menu_tree_ != kTablesTree) return;
  TDataCompare& engine = host_.DataCompare();
  const QList<QTreeWidgetItem*> selected = tlManualTables->selectedItems();
  bool found = false;
  std::string error_text;
  for (QTreeWidgetItem* node : selected) {
    TMetaTable* table = SourceTable(node->data(0, kSourceIndexRole).toInt());
    if (!table) continue;
    // Each table has its own try block, so one failure does not stop the rest. If the second of
    // three tables throws, the first and third are still filled, and the first error text met is
    // the one shown at the end.
    try {
      if (engine.AutoFillTable(table)) found = true;
    } catch (const std::exception& error) {
      if (error_text.empty()) error_text = error.what();
    }
  }
  RefreshTablesTree();
  // With one table selected its fields are listed again, as it may have just received a pair. With
  // several the fields tree is empty anyway and needs no refill.
  if (selected.size() == 1) {
    tlManualTables->setCurrentItem(selected.front());
    tlManualTablesSelectionChanged();
  }
  PairsChanged(true);
  // An error takes precedence: the message that nothing was found appears when no table was paired
  // and none failed.
  if (!error_text.empty())
    ErrorMessage(ToQ(error_text));
  else if (!found)
    InfoMessage(NotFoundText());
}

void TCorrespondencePage::miSetKeyAllClick() {
  // The focused node is tested first because its text is the key for the lookup; with no node or
  // no pair the command does nothing.
  TCompareTable* pair = FocusedTableNode() ? host_.DataCompare().TableList().FindByName(
                                                 ToStd(FocusedTableNode()->text(tlmtSource)), true)
                                           : nullptr;
  if (!pair) return;
  // Goes through the field pairs, so source fields without a target are not touched.
  for (int i = 0; i < pair->Fields().Count(); ++i) pair->Fields().GetItem(i)->SetIsKey(true);
  KeepKeyErrorUntilKeyed(*pair);
  ShowTablePair(FocusedTableNode());
  tlManualTablesSelectionChanged();
  PairsChanged();
}

void TCorrespondencePage::miUnSetKeyAllClick() {
  TCompareTable* pair = FocusedTableNode() ? host_.DataCompare().TableList().FindByName(
                                                 ToStd(FocusedTableNode()->text(tlmtSource)), true)
                                           : nullptr;
  if (!pair) return;
  for (int i = 0; i < pair->Fields().Count(); ++i) pair->Fields().GetItem(i)->SetIsKey(false);
  // No key is left at this point, so a noted reason for a refused key stays on the pair and the
  // table's node is coloured by what the pair then reports.
  KeepKeyErrorUntilKeyed(*pair);
  ShowTablePair(FocusedTableNode());
  tlManualTablesSelectionChanged();
  PairsChanged();
}

// ---- Buttons and options ----------------------------------------------------------------------

void TCorrespondencePage::DoSetTableList(TObject*, std::int64_t rec_no, std::int64_t record_count,
                                         const std::string&, bool& abort) {
  // Called by the engine while AutoFillTables runs. The dialog shows the progress, and its Cancel
  // state goes back through abort; without a dialog, abort keeps the value it came with.
  if (TfmMultiThreadDialog* dialog = host_.ProgressDialog()) {
    dialog->SetMax(0, record_count);
    dialog->SetPosition(0, rec_no);
    abort = dialog->Cancelled();
  }
  // The pairing runs inside a button click, so the event loop is not turning. Handling the waiting
  // events here lets the dialog repaint and take a click on Cancel.
  QApplication::processEvents();
}

void TCorrespondencePage::buAutoFillTablesClick() {
  TDataCompare& engine = host_.DataCompare();
  bool paired = false;
  std::string error_text;
  {
    // Made before the dialog is shown, and ended with this block, so the dialog is closed before
    // the trees are refreshed and a message appears.
    const TProgressGuard guard(host_);
    TfmMultiThreadDialog* dialog = host_.ShowProgress(1);
    if (dialog) dialog->show();
    // The pairing reports to this page for its duration, whatever the window bound.
    TProcessEvent saved = std::move(engine.OnSetTableList);
    engine.OnSetTableList = [this](TObject* sender, std::int64_t rec_no, std::int64_t count,
                                   const std::string& action, bool& abort) {
      DoSetTableList(sender, rec_no, count, action, abort);
    };
    // Puts the window's handler back when the block ends, also after an exception, so the engine
    // does not go on calling this page. It is declared after saved and so destroyed first, while
    // the saved handler still exists.
    struct TRestoreEvent {
      TDataCompare& engine;
      TProcessEvent& saved;
      ~TRestoreEvent() { engine.OnSetTableList = std::move(saved); }
    } restore_event{engine, saved};
    try {
      paired = engine.AutoFillTables();
    } catch (const std::exception& error) {
      error_text = error.what();
    }
  }
  // Done after a failure too, so that the trees show whatever pairs the list holds by then.
  RefreshTablePairs();
  PairsChanged();
  if (!error_text.empty())
    ErrorMessage(ToQ(error_text));
  else if (!paired)
    host_.SetCorrespondenceNotFound();
}

void TCorrespondencePage::buAutoFillFiedsClick() {
  // Fields are matched between two known tables, so the focused table must already have its
  // target; without one the button does nothing.
  TCompareTable* pair = FocusedPair();
  if (!pair) return;
  bool paired = false;
  try {
    paired = host_.DataCompare().AutoFillFields(*pair);
  } catch (const std::exception& error) {
    ErrorMessage(ToQ(error.what()));
  }
  if (!paired) InfoMessage(NotFoundText());
  ShowTablePair(FocusedTableNode());
  // Lists the fields again, so that each row shows the target and key mark the engine now has for
  // it.
  tlManualTablesSelectionChanged();
  PairsChanged();
}

// The option changes which strings count as equal, so a comparison made under the other setting no
// longer answers the question.
void TCorrespondencePage::cbCaseClick() {
  host_.SetCompared(false);
}

// Switching BLOB values in or out changes what is compared, so an earlier comparison no longer
// counts.
void TCorrespondencePage::cbBLOBsClick() {
  host_.SetCompared(false);
}

}  // namespace dv
