// The results page of the wizard window.
#include "gui/wizard/results_page.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <string>

#include "baseapp/lang_strings.h"
#include "compare/engine/compare_table.h"
#include "compare/engine/data_compare.h"
#include "gui/blobviewer/blob_collection.h"
#include "gui/blobviewer/view_blob_form.h"
#include "gui/controls/collapse_splitter.h"
#include "gui/dialogs/message_dialogs.h"
#include "gui/progress/progress_dialog.h"
#include "gui/qt_text.h"
#include "gui/wizard/excel_export_dialog.h"
#include "gui/wizard/result_export.h"
#include "gui/wizard/result_page_reader.h"
#include "gui/wizard/wizard_host.h"
#include "platform/exceptions.h"
#include "platform/update_guard.h"

namespace dv {

namespace {

// Sets the Qt object name and hands back the same pointer with its own type, so a control can be
// created, named and stored in a member in one expression.
template <typename T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

// The button takes its icon from the parent's style, so it follows the look of the application.
// Its focus policy is Tab only: a mouse click on it leaves the keyboard focus where it was, for
// example in a grid.
QPushButton* PageButton(QWidget* parent, const char* name, QStyle::StandardPixmap icon,
                        const char* hint) {
  auto* button = Named(new QPushButton(parent), name);
  button->setIcon(parent->style()->standardIcon(icon));
  button->setToolTip(QString::fromLatin1(hint));
  button->setFixedSize(26, 22);
  button->setFocusPolicy(Qt::TabFocus);
  return button;
}

// Both grids are built here with the same settings, because LinkViews repeats raw scroll positions
// and row numbers from one to the other. Sorting stays off since a row number is also the index
// into the model's Rows(), which BlobButtonClick relies on.
QTableView* ResultView(QWidget* parent, const char* name) {
  auto* view = Named(new QTableView(parent), name);
  view->setSortingEnabled(false);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  // Columns stay in model order in both grids, so that a column stands at the same place on either
  // side.
  view->horizontalHeader()->setSectionsMovable(false);
  view->horizontalHeader()->setHighlightSections(false);
  // Equal row heights in both grids keep the two halves of a record level with each other while
  // scrolling.
  view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 4);
  view->verticalHeader()->setVisible(false);
  view->setWordWrap(false);
  // Column widths follow the contents of the first rows of a page, not all of them.
  view->horizontalHeader()->setResizeContentsPrecision(100);
  view->verticalHeader()->setResizeContentsPrecision(100);
  return view;
}

// Draws a small button at the right end of every BLOB cell that holds a value ("<BLOB>") and
// reports a click on it.
class TBlobButtonDelegate : public QStyledItemDelegate {
 public:
  using TClick = std::function<void(const QModelIndex& index)>;
  // The model is kept by reference and asked at each paint, size hint and mouse event, so it has
  // to exist for as long as the view uses this delegate. The click callback receives the index of
  // the clicked cell in that same model.
  TBlobButtonDelegate(const TResultGridModel& model, TClick click, QObject* parent)
      : QStyledItemDelegate(parent), model_(model), click_(std::move(click)) {}

  static constexpr int kButtonWidth = 18;

  // The strip at the right end of a cell, used both for painting and for testing clicks, so the
  // two agree. QRect::right() is the last pixel inside the rectangle, hence the + 1: a cell from x
  // 100 with width 80 ends at 179, and the button covers 162 to 179. A cell narrower than 18
  // pixels is filled by the button.
  static QRect ButtonRect(const QRect& cell) {
    const int width = std::min(kButtonWidth, cell.width());
    return QRect(cell.right() - width + 1, cell.top() + 1, width, cell.height() - 2);
  }

  // Painting goes in three layers: the cell without text, the text in a shortened rectangle, then
  // the button. Cells without a button are left entirely to the base class.
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    if (!HasButton(index)) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // The cell's background across the whole cell, its text left of the button.
    QStyleOptionViewItem background = option;
    // initStyleOption fills in the text along with colours and selection state, so the text can be
    // cleared only after it. What is left paints the row's background under the button too.
    initStyleOption(&background, index);
    background.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);
    QStyleOptionButton button;
    button.rect = ButtonRect(option.rect);
    QStyleOptionViewItem text = option;
    // The text ends one pixel before the button. With a button from 162 the text may reach 161,
    // and the style shortens it there instead of letting it run under the button.
    text.rect.setRight(button.rect.left() - 1);
    QStyledItemDelegate::paint(painter, text, index);
    button.text = QStringLiteral("...");
    button.state = QStyle::State_Enabled | QStyle::State_Raised;
    style->drawControl(QStyle::CE_PushButton, &button, painter, widget);
  }

  // The extra width goes to every cell of a BLOB column, with or without a value. FitColumnWidths
  // measures columns through this hint, so the button does not take its space from the "<BLOB>"
  // text.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    if (IsBlobColumn(index)) size.rwidth() += kButtonWidth;
    return size;
  }

  // Only the release of the left button over the drawn button counts as a click. It is reported as
  // handled by returning true; everything else goes to the base class.
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
    if (event->type() == QEvent::MouseButtonRelease && HasButton(index)) {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::LeftButton &&
          ButtonRect(option.rect).contains(mouse->position().toPoint())) {
        click_(index);
        return true;
      }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
  }

  // The view's column is translated to a grid column, which the two sides share, before the column
  // description is looked up. The range check comes first because the result is used as an index
  // into Columns().
  bool IsBlobColumn(const QModelIndex& index) const {
    if (!index.isValid()) return false;
    const int column = model_.GridColumn(index.column());
    if (column < 0 || column >= model_.GridColumnCount()) return false;
    return model_.Columns()[static_cast<std::size_t>(column)].IsBlob;
  }
  // The column type is tested as well as the text, so an ordinary text value that happens to read
  // "<BLOB>" gets no button.
  bool HasButton(const QModelIndex& index) const {
    return IsBlobColumn(index) && index.data().toString() == QLatin1String("<BLOB>");
  }

 private:
  const TResultGridModel& model_;
  TClick click_;
};

// The count fills the %d of the language string: a count of 12 with the default text gives
// "Identical records (12)".
QString CountText(const char* ident, const char* default_value, std::int64_t count) {
  return ToQ(FormatLangString(ident, default_value, {static_cast<long long>(count)}));
}

}  // namespace

TResultsPage::TResultsPage(IWizardHost& host, QWidget* parent)
    : QWidget(parent), host_(host), model_(this) {
  setObjectName(QStringLiteral("tsResultCompare"));
  BuildControls();
}

// Defined here and not in the header, because destroying reader_ needs the complete
// TResultPageReader, which the header only declares.
TResultsPage::~TResultsPage() = default;

// Controls get their starting values before their signals are connected near the end, so ticking
// cbViewIdentical and setting seViewCount to 1000 do not try to show a page. A new control whose
// signal leads to ShowPage should keep to this order.
void TResultsPage::BuildControls() {
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(6, 6, 6, 6);
  root->setSpacing(4);

  auto* top = new QHBoxLayout;
  auto* la_table_name = Named(new QLabel(QStringLiteral("&Table name"), this), "laTableName");
  cbTables = Named(new QComboBox(this), "cbTables");
  cbTables->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  cbTables->setMinimumContentsLength(24);
  la_table_name->setBuddy(cbTables);
  cbSynchronize =
      Named(new QCheckBox(QStringLiteral("Synchronize the tables"), this), "cbSynchronize");
  top->addWidget(la_table_name);
  top->addWidget(cbTables, 1);
  top->addSpacing(12);
  top->addWidget(cbSynchronize);
  top->addStretch(1);
  dxResultDockControl = Named(new QToolBar(this), "dxResultDockControl");
  dxResultDockControl->setIconSize(QSize(16, 16));
  bbExport = Named(new QToolButton(dxResultDockControl), "bbExport");
  bbExport->setText(QStringLiteral("Export results of the comparing to MS Excel"));
  bbExport->setToolTip(bbExport->text());
  bbExport->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
  bbExport->setToolButtonStyle(Qt::ToolButtonIconOnly);
  dxResultDockControl->addWidget(bbExport);
  top->addWidget(dxResultDockControl);
  root->addLayout(top);
  // Why the selected pair gets no statements, when it gets none.
  laSyncProblem = Named(new QLabel(this), "laSyncProblem");
  laSyncProblem->setWordWrap(true);
  laSyncProblem->hide();
  root->addWidget(laSyncProblem);

  laInfo2 = Named(new QLabel(this), "laInfo2");
  laInfo2->setAlignment(Qt::AlignCenter);
  // Without this the label would not paint the Window colour that is set in its palette below.
  laInfo2->setAutoFillBackground(true);
  QPalette info_palette = laInfo2->palette();
  info_palette.setColor(QPalette::Window, palette().color(QPalette::Dark));
  info_palette.setColor(QPalette::WindowText, Qt::white);
  laInfo2->setPalette(info_palette);
  QFont info_font = laInfo2->font();
  info_font.setBold(true);
  laInfo2->setFont(info_font);
  laInfo2->setContentsMargins(0, 2, 0, 2);
  root->addWidget(laInfo2);

  // In place of the rows once the tables were synchronized.
  paResultsOutdated = Named(new QFrame(this), "paResultsOutdated");
  paResultsOutdated->setFrameShape(QFrame::StyledPanel);
  auto* outdated_layout = new QHBoxLayout(paResultsOutdated);
  outdated_layout->setContentsMargins(6, 4, 6, 4);
  laResultsOutdated = Named(
      new QLabel(QStringLiteral("These results are from before the synchronization: the tables "
                                "have changed since, so their rows are not shown. Compare again "
                                "to see the tables as they are now."),
                 paResultsOutdated),
      "laResultsOutdated");
  laResultsNotComparedAgain = Named(
      new QLabel(QStringLiteral("These results are from the last comparison: the tables may "
                                "have changed since, so their rows are not shown. Compare again "
                                "to see the tables as they are now."),
                 paResultsOutdated),
      "laResultsNotComparedAgain");
  QFont outdated_font = laResultsOutdated->font();
  outdated_font.setBold(true);
  // The two notes share one frame and look alike; SetResultsOutdated makes one of them visible at
  // a time.
  for (QLabel* note : {laResultsOutdated, laResultsNotComparedAgain}) {
    note->setWordWrap(true);
    note->setFont(outdated_font);
  }
  laResultsNotComparedAgain->hide();
  buCompareAgain =
      Named(new QPushButton(QStringLiteral("Compare &again"), paResultsOutdated), "buCompareAgain");
  outdated_layout->addWidget(laResultsOutdated, 1);
  outdated_layout->addWidget(laResultsNotComparedAgain, 1);
  outdated_layout->addWidget(buCompareAgain);
  paResultsOutdated->hide();
  root->addWidget(paResultsOutdated);
  // The handler is looked up at the click, so it can be set after the page is built. The test is
  // needed because calling an empty std::function throws.
  connect(buCompareAgain, &QPushButton::clicked, this, [this] {
    if (OnCompareAgain) OnCompareAgain();
  });

  auto* main_view = Named(new QWidget(this), "paMainView");
  auto* grids = new QHBoxLayout(main_view);
  grids->setContentsMargins(0, 0, 0, 0);
  grids->setSpacing(2);
  grSource = ResultView(main_view, "grSource");
  grTarget = ResultView(main_view, "grTarget");
  // The models have to be set before LinkViews is called: setModel creates the selection model
  // whose signal LinkViews connects to.
  grSource->setModel(&model_);
  grTarget->setModel(&model_);
  grids->addWidget(grSource, 1);
  grids->addWidget(grTarget, 1);
  root->addWidget(main_view, 1);
  // One call per direction, so either grid can lead.
  LinkViews(grSource, grTarget);
  LinkViews(grTarget, grSource);
  for (QTableView* view : {grSource, grTarget}) {
    // The view's column number is split into a side and a grid column here, the form
    // BlobButtonClick expects.
    view->setItemDelegate(new TBlobButtonDelegate(
        model_,
        [this](const QModelIndex& index) {
          BlobButtonClick(model_.IsSourceColumn(index.column()), index.row(),
                          model_.GridColumn(index.column()));
        },
        view));
  }

  auto* bottom = new QHBoxLayout;
  auto* pages = Named(new QFrame(this), "paPages");
  pages->setFrameShape(QFrame::StyledPanel);
  auto* pages_layout = new QHBoxLayout(pages);
  pages_layout->setContentsMargins(6, 2, 2, 2);
  pages_layout->setSpacing(2);
  laPageOf = Named(new QLabel(pages), "laPageOf");
  laPageOf->setMinimumWidth(
      laPageOf->fontMetrics().horizontalAdvance(QStringLiteral("Page 00000 of 00000")));
  buPageFirst = PageButton(pages, "buPageFirst", QStyle::SP_MediaSkipBackward, "First page");
  buForward = PageButton(pages, "buForward", QStyle::SP_MediaSeekBackward, "Previous page");
  buOnward = PageButton(pages, "buOnward", QStyle::SP_MediaSeekForward, "Next page");
  buPageEnd = PageButton(pages, "buPageEnd", QStyle::SP_MediaSkipForward, "Last page");
  buRefresh = PageButton(pages, "buRefresh", QStyle::SP_BrowserReload, "Refresh result list");
  buRefresh->setShortcut(QKeySequence(Qt::Key_F5));
  pages_layout->addWidget(laPageOf, 1);
  // The page buttons start disabled; SetResultTreeList enables those that lead somewhere once a
  // page is shown.
  for (QPushButton* button : {buPageFirst, buForward, buOnward, buPageEnd}) {
    button->setEnabled(false);
    pages_layout->addWidget(button);
  }
  pages_layout->addSpacing(6);
  pages_layout->addWidget(buRefresh);
  bottom->addWidget(pages);
  bottom->addStretch(1);

  auto* view_options = Named(new QFrame(this), "paViewOptions");
  paViewOptions = view_options;
  auto* options_layout = new QHBoxLayout(view_options);
  options_layout->setContentsMargins(6, 2, 6, 2);
  cbViewIdentical = Named(new QCheckBox(QStringLiteral("&View identical records"), view_options),
                          "cbViewIdentical");
  cbViewIdentical->setChecked(true);
  auto* la_rec_of_page =
      Named(new QLabel(QStringLiteral("Number of &records on page"), view_options), "laRecOfPage");
  seViewCount = Named(new QSpinBox(view_options), "seViewCount");
  // The lower bound of 1 means the page size used for counting and reading pages cannot be zero.
  seViewCount->setRange(1, 5000);
  seViewCount->setSingleStep(10);
  seViewCount->setValue(1000);
  // A typed number counts once it is complete (Enter, or the focus leaves the box), not at each
  // digit: every change of the value rereads the page.
  seViewCount->setKeyboardTracking(false);
  la_rec_of_page->setBuddy(seViewCount);
  // The filter lets Enter show the page even when the number was not changed; see eventFilter.
  seViewCount->installEventFilter(this);
  options_layout->addWidget(cbViewIdentical);
  options_layout->addSpacing(12);
  options_layout->addWidget(la_rec_of_page);
  options_layout->addWidget(seViewCount);
  root->addLayout(bottom);
  // The view options below the page bar (both in one row do not fit the page), under a bar that
  // closes and opens them.
  cxSplitter2 = Named(new TCollapseSplitter(view_options, view_options->sizeHint().height(), this),
                      "cxSplitter2");
  root->addWidget(cxSplitter2);
  auto* options_row = new QHBoxLayout;
  options_row->addWidget(view_options);
  options_row->addStretch(1);
  root->addLayout(options_row);

  auto* result_count = Named(new QFrame(this), "paResultCount");
  // Two rows of two: four captions with their counts do not fit one row of the page.
  auto* legend = new QGridLayout(result_count);
  legend->setContentsMargins(0, 0, 0, 0);
  legend->setHorizontalSpacing(6);
  int legend_cell = 0;
  // Adds one colour box with its caption and stores the caption label in the given member. Cells
  // are filled row by row, each taking two grid columns: the third call has legend_cell 2 and
  // lands in row 1, columns 0 and 1; the fourth lands in row 1, columns 2 and 3.
  const auto swatch = [&](const char* panel, const char* label, TcmpType kind, QLabel*& caption) {
    auto* box = Named(new QFrame(result_count), panel);
    box->setFrameShape(QFrame::Box);
    box->setFixedSize(24, 14);
    box->setAutoFillBackground(true);
    QPalette colours = box->palette();
    colours.setColor(QPalette::Window, ResultKindColor(kind));
    box->setPalette(colours);
    caption = Named(new QLabel(result_count), label);
    const int row = legend_cell / 2;
    const int column = (legend_cell % 2) * 2;
    legend->addWidget(box, row, column);
    legend->addWidget(caption, row, column + 1);
    ++legend_cell;
  };
  swatch("paIdentical", "laCollorIdentiacal", cmptIdentical, laCollorIdentiacal);
  swatch("paMissing", "laColorMissng", cmptMissing, laColorMissng);
  swatch("paAdditional", "laColorAdditional", cmptAdditional, laColorAdditional);
  swatch("paDifferent", "laColorDifferent", cmptDifferent, laColorDifferent);
  // Columns 1 and 3 hold the captions and share the spare width, so the boxes stay next to their
  // text.
  legend->setColumnStretch(1, 1);
  legend->setColumnStretch(3, 1);
  root->addWidget(result_count);

  laPageOf->setText(ToQ(FormatLangString("sPageOf", "Page %d of %d", {1, 1})));
  // Reads cbTables through SelectedPair and writes the four captions, so it can run only after all
  // of them exist. With no pair yet the counts are 0.
  UpdateResultCounts();

  connect(bbExport, &QToolButton::clicked, this, [this] { bbExportClick(); });
  connect(cbTables, &QComboBox::currentIndexChanged, this, [this] { TableChanged(); });
  // Connected to clicked, which only the user causes. UpdateSyncCheck also changes the tick, to
  // show a pair that cannot be synchronized as not ticked, and with toggled that would overwrite
  // the pair's own Synchronize setting.
  connect(cbSynchronize, &QCheckBox::clicked, this, [this](bool checked) {
    if (TCompareTable* pair = SelectedPair()) pair->Synchronize = checked;
    host_.SetScriptChanged(true);
  });
  connect(buPageFirst, &QPushButton::clicked, this, [this] { GoToPage(0); });
  connect(buForward, &QPushButton::clicked, this, [this] { GoToPage(page_ - 1); });
  connect(buOnward, &QPushButton::clicked, this, [this] { GoToPage(page_ + 1); });
  // The last page is worked out at the click from the current view options, since both the page
  // size and the hiding of identical records change it.
  connect(buPageEnd, &QPushButton::clicked, this, [this] {
    TCompareTable* pair = SelectedPair();
    if (!pair) return;
    GoToPage(TResultPageReader::GetLastPage(pair->Results(), ViewIdentical(), ViewRecordsCount()));
  });
  connect(buRefresh, &QPushButton::clicked, this, [this] {
    // Everything read anew from the servers: the pair's reads start over.
    reader_.reset();
    if (TCompareTable* pair = SelectedPair()) {
      try {
        pair->CloseDataSets();
      } catch (const std::exception& e) {
        ErrorMessage(QString::fromUtf8(e.what()));
        return;
      }
    }
    ShowPage();
  });
  // A changed view option shows the pair again at once, from the first page.
  connect(cbViewIdentical, &QCheckBox::toggled, this, [this] {
    // The first page is asked for with a flag, because SetResultTreeList may return early while a
    // page is being read or the results are outdated. The flag then stays set and takes effect the
    // next time a page is shown.
    reset_page_ = true;
    ShowPage();
  });
  connect(seViewCount, &QSpinBox::valueChanged, this, [this] {
    reset_page_ = true;
    ShowPage();
  });
  // One model holds the columns of both sides, and each grid hides those of the other side. A
  // reset can bring other columns, so the hiding is done anew each time.
  connect(&model_, &QAbstractItemModel::modelReset, this, [this] {
    // Hiding a column sets its width to 0: that width is not handed on to the other grid.
    TFlagGuard hiding(linking_);
    for (int c = 0; c < model_.columnCount(); ++c) {
      grSource->setColumnHidden(c, !model_.IsSourceColumn(c));
      grTarget->setColumnHidden(c, model_.IsSourceColumn(c));
    }
  });
}

// Makes one grid follow the other in scrolling, column width and current record. Scroll bars need
// no guard against echoes, since setValue signals only a real change. The other two links set
// linking_ while they act, so the follower's own signal is ignored.
void TResultsPage::LinkViews(QTableView* from, QTableView* to) {
  connect(from->verticalScrollBar(), &QScrollBar::valueChanged, to->verticalScrollBar(),
          &QScrollBar::setValue);
  connect(from->horizontalScrollBar(), &QScrollBar::valueChanged, to->horizontalScrollBar(),
          &QScrollBar::setValue);
  connect(from->horizontalHeader(), &QHeaderView::sectionResized, this,
          [this, from, to](int section, int, int size) {
            if (linking_ || from->isColumnHidden(section)) return;
            const int column = model_.GridColumn(section);
            const bool to_source = to == grSource;
            if (column >= model_.GridColumnCount()) return;
            TFlagGuard guard(linking_);
            // The same grid column has a different model column on each side, so the size is
            // applied to the follower's own one.
            to->horizontalHeader()->resizeSection(model_.ModelColumn(to_source, column), size);
          });
  // The current index is invalid when the model was emptied, and then there is nothing to follow.
  // The column is translated too, because the leading grid's column is hidden in the other.
  connect(from->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this, to](const QModelIndex& current) {
            if (linking_ || !current.isValid()) return;
            TFlagGuard guard(linking_);
            const bool to_source = to == grSource;
            const int column = model_.ModelColumn(to_source, model_.GridColumn(current.column()));
            to->setCurrentIndex(model_.index(current.row(), column));
          });
}

// Enter in seViewCount shows the page. interpretText takes over the typed number, and if it
// changed, valueChanged already shows the first page; the call to ShowPage covers an unchanged
// number. Returning true stops the key here, so it does not act elsewhere in the window.
bool TResultsPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == seViewCount && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      seViewCount->interpretText();
      ShowPage();
      // Showing the page may have opened the progress dialog or an error box, so the focus is put
      // back for further typing.
      seViewCount->setFocus();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

bool TResultsPage::ViewIdentical() const {
  return cbViewIdentical->isChecked();
}

std::int64_t TResultsPage::ViewRecordsCount() const {
  return seViewCount->value();
}

// The entry's value is the pair's source table index, not its position in the list, so the pair is
// looked up by that index on each call. No current entry, or a value that is not a number, gives
// nullptr.
TCompareTable* TResultsPage::SelectedPair() const {
  if (cbTables->currentIndex() < 0) return nullptr;
  bool ok = false;
  const int source_index = cbTables->currentData().toInt(&ok);
  if (!ok) return nullptr;
  return host_.DataCompare().TableList().FindByIndex(source_index, true);
}

// The flag is what stops SetResultTreeList from reading rows. Ending the outdated state turns
// Refresh and Export on again but leaves the page buttons off: they depend on the page and are set
// when one is shown.
void TResultsPage::SetResultsOutdated(bool outdated, TOutdatedBy by) {
  outdated_ = outdated;
  laResultsOutdated->setVisible(by == TOutdatedBy::kSynchronization);
  laResultsNotComparedAgain->setVisible(by == TOutdatedBy::kNotComparedAgain);
  paResultsOutdated->setVisible(outdated);
  if (outdated) {
    ClearGrids();
    for (QPushButton* button : {buPageFirst, buForward, buOnward, buPageEnd})
      button->setEnabled(false);
  }
  buRefresh->setEnabled(!outdated);
  bbExport->setEnabled(!outdated);
}

void TResultsPage::RebuildTableChoice() {
  SetResultsOutdated(false);
  ClearGrids();
  {
    // Adding the first entry to an empty combo box selects it, which would run TableChanged and
    // read a page in the middle of the filling. The signals are blocked until the selection is
    // back at -1.
    const QSignalBlocker blocker(cbTables);
    cbTables->clear();
    TCompareTables& pairs = host_.DataCompare().TableList();
    for (int i = 0; i < pairs.Count(); ++i) {
      const TCompareTable* pair = pairs.GetItem(i);
      cbTables->addItem(ToQ(pair->BareName(true) + "/" + pair->BareName(false)), pair->SourceIndex);
    }
    cbTables->setCurrentIndex(-1);
  }
  page_ = 0;
  // With no entry selected this sets all four counts to 0 until a pair is chosen.
  UpdateResultCounts();
}

// Selecting entry 0 signals only if it was not already current. Going through -1 first makes it a
// change every time, so the first page is loaded even when the first pair was selected before. The
// step to -1 runs TableChanged too, which finds no pair and reads nothing.
void TResultsPage::ShowFirstPair() {
  cbTables->setCurrentIndex(-1);
  if (cbTables->count() > 0) cbTables->setCurrentIndex(0);
}

void TResultsPage::Enter(TPageMove move) {
  if (move == TPageMove::kNext) ShowFirstPair();
}

// Page number and reader belong to the previous pair, so both are reset before the new pair's page
// is shown.
void TResultsPage::TableChanged() {
  page_ = 0;
  reader_.reset();
  UpdateResultCounts();
  ShowPage();
}

// Only the lower end is limited here; a page beyond the last is turned away by SetResultTreeList.
void TResultsPage::GoToPage(std::int64_t page) {
  page_ = page < 0 ? 0 : page;
  ShowPage();
}

void TResultsPage::ShowPage() {
  try {
    // EAbort has its own handler, placed first, so an aborted read ends without an error box.
    SetResultTreeList();
  } catch (const EAbort&) {
  } catch (const std::exception& e) {
    ErrorMessage(QString::fromUtf8(e.what()));
  }
}

void TResultsPage::ClearGrids() {
  reader_.reset();
  model_.Clear();
}

void TResultsPage::UpdateSyncCheck(const TCompareTable& pair) {
  const std::string problem = pair.SyncProblem();
  // Only the display changes: the pair's own Synchronize value is left as it is, even when a
  // problem makes the box show no tick.
  cbSynchronize->setChecked(pair.Synchronize && problem.empty());
  cbSynchronize->setEnabled(problem.empty());
  const QString why =
      problem.empty()
          ? QString()
          : ToQ(FormatLangString("sPairNotSynchronized", "Not synchronized: %s", {problem}));
  cbSynchronize->setToolTip(why);
  laSyncProblem->setText(why);
  laSyncProblem->setVisible(!problem.empty());
}

void TResultsPage::SetInfoCaption(const QString& text) {
  laInfo2->setText(text);
}

void TResultsPage::CreateResultColumns(TCompareTable& pair) {
  // The reader is kept as long as the same pair is shown, so pages it has kept can be shown again
  // without a read. CompareBlobs is taken when the reader is made; a later change of it counts
  // only for the next reader.
  if (!reader_ || &reader_->Pair() != &pair)
    reader_ = std::make_unique<TResultPageReader>(pair, host_.DataCompare().CompareBlobs);
  model_.SetColumns(reader_->Columns());
}

void TResultsPage::SetResultTreeList() {
  // Rows read now would stand in the slots of rows from before the synchronization.
  if (refreshing_ || outdated_) return;
  // Showing the page processes events further down, and something in them could ask for a page
  // again. While this guard stands such a nested call returns at once.
  TFlagGuard running(refreshing_);
  TCompareTable* pair = SelectedPair();
  if (!pair) return;
  UpdateSyncCheck(*pair);
  const bool view_identical = ViewIdentical();
  const std::int64_t page_size = ViewRecordsCount();
  const std::int64_t last =
      TResultPageReader::GetLastPage(pair->Results(), view_identical, page_size);
  // The wish for the first page is used up only here, after the early returns, and before page_ is
  // compared with the last page. Otherwise a page number from a smaller page size could be refused
  // as too high.
  if (reset_page_) {
    page_ = 0;
    reset_page_ = false;
  }
  if (page_ > last) return;
  CreateResultColumns(*pair);

  // Pages count from 0 inside and from 1 on screen: page_ 0 with last 2 reads "Page 1 of 3".
  laPageOf->setText(
      ToQ(FormatLangString("sPageOf", "Page %d of %d",
                           {static_cast<long long>(page_ + 1), static_cast<long long>(last + 1)})));
  buOnward->setEnabled(last > page_);
  buPageEnd->setEnabled(last > page_);
  buForward->setEnabled(page_ != 0);
  buPageFirst->setEnabled(page_ != 0);
  // A pair without results still gets its columns, caption and button states, but no progress
  // dialog and no reading.
  if (pair->Results().Count() == 0) return;

  // The wizard window's progress dialog (a host may have none) is shown while the page's rows
  // are read from the servers, one step per record, without Cancel (nothing here can be
  // stopped), and closed in every case. A page kept from before is shown without it.
  struct TProgressGuard {
    IWizardHost& host;
    TfmMultiThreadDialog* dialog;
    explicit TProgressGuard(IWizardHost& h) : host(h), dialog(h.ShowProgress(1)) {}
    ~TProgressGuard() { host.HideProgress(); }
  } progress(host_);
  TfmMultiThreadDialog* dialog = progress.dialog;
  if (dialog) {
    dialog->SetAction(0, QString());
    // The maximum is a full page. A page with fewer records ends before the bar is full: 340
    // records of a page size of 1000 stop at 340.
    dialog->SetMax(0, page_size);
    dialog->SetPosition(0, 0);
    dialog->buCancel->hide();
    if (!reader_->IsPageKept(view_identical, page_, page_size)) {
      dialog->show();
      // Drawn before the reads hold the GUI thread; no input is taken meanwhile.
      QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
  }
  // The rows are read completely before the model gets them, so a failed read leaves the grids
  // with their columns and no half page. The callback tests the pointer because the host may have
  // no dialog.
  model_.SetRows(reader_->ReadPage(view_identical, page_, page_size, [dialog](std::int64_t done) {
    if (dialog) dialog->SetPosition(0, done);
  }));
  // Needs the new rows, since the widths are measured from the cells now shown.
  FitColumnWidths();
}

// The widest of the four hints, cells and header on each side, is used for both grids. Hints of 90
// and 140 for the cells and 60 for both headers give 140; a hint of 500 is cut to 320. linking_ is
// set meanwhile, so the width changes are not passed between the grids as well.
void TResultsPage::FitColumnWidths() {
  TFlagGuard fitting(linking_);
  const int widest = 320;
  // sizeHintForColumn is public only on the base view.
  const QAbstractItemView* source_view = grSource;
  const QAbstractItemView* target_view = grTarget;
  for (int c = 0; c < model_.GridColumnCount(); ++c) {
    const int source = model_.ModelColumn(true, c);
    const int target = model_.ModelColumn(false, c);
    const int width = std::min(
        widest,
        std::max({source_view->sizeHintForColumn(source), target_view->sizeHintForColumn(target),
                  grSource->horizontalHeader()->sectionSizeHint(source),
                  grTarget->horizontalHeader()->sectionSizeHint(target)}));
    grSource->setColumnWidth(source, width);
    grTarget->setColumnWidth(target, width);
  }
}

void TResultsPage::bbExportClick() {
  if (!SelectedPair() || outdated_) return;
  TfmExcelExport dialog(window());
  if (dialog.exec() != QDialog::Accepted) return;
  // The dialog runs its own event loop, so the pair is looked up again after it closes and not
  // carried over from before.
  TCompareTable* pair = SelectedPair();
  if (!pair) return;
  try {
    const bool show_file = dialog.cbOpenAfter->isChecked();
    // Done before the export starts, so if it throws, the error is shown and no export is begun.
    if (show_file) EnsureExportFileService();
    TResultExport exporter(*pair, ViewRecordsCount());
    exporter.Execute(ToStd(dialog.FileName()), show_file);
    if (!show_file) {
      std::string text;
      GetLangString("sExportComplete", "Export complete", text);
      InfoMessage(ToQ(text));
    }
  } catch (const EAbort&) {
  } catch (const std::exception& e) {
    ErrorMessage(QString::fromUtf8(e.what()));
  }
}

// record is a row of the page shown, while the reader counts within the pair's whole result; the
// row's ResultIndex leads from one to the other. A click without a reader, or with a row outside
// the page, does nothing.
void TResultsPage::BlobButtonClick(bool is_source, int record, int column) {
  if (!reader_ || record < 0 || record >= model_.rowCount()) return;
  const TResultGridRow& row = model_.Rows()[static_cast<std::size_t>(record)];
  try {
    // blobs owns the values of both sides, and side, item and the pointers given to the viewer all
    // point into it. It has to stay in scope until ShowBlobViewer returns.
    const TResultPageReader::TRowBlobs blobs = reader_->ReadRowBlobs(row.ResultIndex);
    const TBlobCollection* side = is_source ? blobs.Source.get() : blobs.Target.get();
    // A side may have no collection at all, which is treated like a cell without a value. The grid
    // column number serves as the BLOB's id.
    const TBlobItem* item = side ? side->FindById(column) : nullptr;
    if (!item) return;
    ShowBlobViewer(window(), blobs.Source.get(), blobs.Target.get(), item,
                   host_.DataCompare().TempFolder);
  } catch (const std::exception& e) {
    ErrorMessage(QString::fromUtf8(e.what()));
  }
}

// The counts come from the pair's whole result, so they stay the same whatever page is shown and
// whether or not identical records are viewed.
void TResultsPage::UpdateResultCounts() {
  const TCompareTable* pair = SelectedPair();
  const auto count = [pair](TcmpType kind) { return pair ? pair->Results().CountKind(kind) : 0; };
  laCollorIdentiacal->setText(
      CountText("sIdenticalCaption", "Identical records (%d)", count(cmptIdentical)));
  laColorMissng->setText(CountText("sMissingCaption", "Missing records (%d)", count(cmptMissing)));
  laColorAdditional->setText(
      CountText("sAdditionalCaption", "Additional records (%d)", count(cmptAdditional)));
  laColorDifferent->setText(
      CountText("sDifferentCaption", "Different records (%d)", count(cmptDifferent)));
}

}  // namespace dv
