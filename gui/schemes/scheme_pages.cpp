// The scheme pages of the preferences dialog: page layouts, the copying between a scheme and
// the controls, the samples, the scheme list with "Save As..." and "Delete", the close check.
#include "gui/schemes/scheme_pages.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "baseapp/lang_strings.h"
#include "gui/dialogs/message_dialogs.h"
#include "gui/lang_text.h"
#include "gui/schemes/scheme_applier.h"

namespace dv {

namespace {

// ---- Questions --------------------------------------------------------------------------------
// The program's own dialogs; the pages are their parents only by being active.

bool AskYesNo(QWidget*, const QString& text) {
  // The parent argument is accepted so that callers can name one, but it is not passed on. A false
  // answer ends or skips the step that asked.
  return ConfirmMessage(text);
}

// value works in both directions: it holds the text offered at the start and receives what was
// typed. SaveSchemeAs takes false as a cancel and leaves the scheme list as it is.
bool AskText(QWidget*, const QString& caption, const QString& prompt, QString& value) {
  return InputQueryEx(caption, prompt, value);
}

void WarningMessage(QWidget*, const QString& text) {
  MessageDlgEx(text, TMsgDlgType::mtWarning, TMsgDlgButtons{TMsgDlgBtn::mbOK}, 0);
}

// ---- Texts ------------------------------------------------------------------------------------

QString LangFormat(const char* ident, const char* default_value, const std::string& argument) {
  // One argument is enough for the questions here, which each put a single scheme name in place of
  // %s.
  return QString::fromStdString(FormatLangString(ident, default_value, {argument}));
}

// ---- Building the pages -----------------------------------------------------------------------

const QStringList kBorderItems = {"None", "Single", "Thick", "Flat", "3D", "Ultraflat"};
// The order is fixed by KindFromIndex and IndexFromKind, which work on the positions 0, 1 and 2. A
// new or moved item needs both of them changed.
const QStringList kKindItems = {"Standard", "Flat", "Ultraflat"};

// Filling an empty combo box makes its first item current, so a page starts with index 0 and not
// -1. Nothing listens yet at that time, because ConnectControls runs only after the pages are
// built.
QComboBox* MakeCombo(QWidget* parent, const char* name, const QStringList& items) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(name);
  combo->addItems(items);
  combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  return combo;
}

QCheckBox* MakeCheck(QWidget* parent, const char* name, const QString& text) {
  auto* check = new QCheckBox(text, parent);
  check->setObjectName(name);
  return check;
}

// The buddy has to exist already, so the pages create a combo box before its label.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, QWidget* buddy) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  // Without a buddy the "&" letter in the text would be shown as a shortcut but would not move the
  // focus to the combo box.
  label->setBuddy(buddy);
  // A mnemonic splits the text where it is drawn, which loses a kerning pair ("Ta" of
  // "&Tab style"): a little room beyond the measured width keeps the last letter visible.
  label->setMinimumWidth(label->sizeHint().width() + label->fontMetrics().averageCharWidth());
  return label;
}

// The panel below a page's settings that holds its samples.
QWidget* MakeSamplePanel(QWidget* page, const char* name) {
  // The panel comes without a layout. Each page puts its own on it, with zero margins, so that the
  // samples line up with the settings above.
  auto* panel = new QWidget(page);
  panel->setObjectName(name);
  return panel;
}

// The object name is the key that TSchemePages::Page looks for, so it must differ from page to
// page. The caption travels as the window title.
void InitPage(QWidget* page, const char* name, const QString& caption) {
  page->setObjectName(name);
  page->setWindowTitle(caption);
}

// The grid of a page: labels in column 0 keep their full width next to their combo boxes.
QGridLayout* MakePageGrid(QWidget* page) {
  auto* layout = new QGridLayout(page);
  layout->setHorizontalSpacing(10);
  return layout;
}

// Draws three dots in the lower part of a 16 by 16 transparent pixmap, so the button edit sample
// needs no image resource.
QIcon EllipsisIcon() {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  // With no pen, drawRect fills exactly 2 by 2 pixels. An outline would make each dot larger and
  // close the gaps between them.
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(40, 40, 40));
  for (int x : {3, 7, 11}) painter.drawRect(x, 10, 2, 2);
  return QIcon(pixmap);
}

// ---- Mappings between combo boxes and settings ------------------------------------------------

// Look-and-feel combo boxes with Standard, Flat, Ultraflat.
TcxLookAndFeelKind KindFromIndex(int index) {
  // An index other than 0 and 1 gives Ultraflat, which covers item 2 as well as -1 for a combo box
  // with nothing selected.
  return index == 0 ? lfStandard : index == 1 ? lfFlat : lfUltraFlat;
}
// Reverse of KindFromIndex. These combo boxes have no item for lfOffice11, so that kind is shown
// as Ultraflat (2), and storing the controls afterwards writes lfUltraFlat.
int IndexFromKind(TcxLookAndFeelKind kind) {
  return kind == lfFlat ? 1 : kind == lfStandard ? 0 : 2;
}
// Border combo boxes as the samples read them: 0 to 4 the ordinal, anything else Ultraflat.
TcxEditBorderStyle SampleBorderFromIndex(int index) {
  return index >= 0 && index <= 4 ? static_cast<TcxEditBorderStyle>(index) : ebsUltraFlat;
}
// The items start with "3D" while the ordinals start one lower, hence the shift: index 0 gives
// ordinal 1 and index 4 gives ordinal 5. Without a selection the result is btsDefault.
TcxEditButtonStyle ButtonStyleFromIndex(int index) {
  return index >= 0 && index <= 4 ? static_cast<TcxEditButtonStyle>(index + 1) : btsDefault;
}
// Undoes the shift of ButtonStyleFromIndex, so ordinal 1 returns to index 0. A style outside the
// range from bts3D to btsUltraFlat, which has no item of its own, lands on 4, the Ultraflat item.
int IndexFromButtonStyle(TcxEditButtonStyle style) {
  return style >= bts3D && style <= btsUltraFlat ? style - 1 : 4;
}
// Item 0 and a missing selection (-1) both give ebtNone; items 1 to 4 are cast straight to the
// ordinal.
TcxEditButtonTransparency SampleTransparencyFromIndex(int index) {
  return index >= 1 && index <= 4 ? static_cast<TcxEditButtonTransparency>(index) : ebtNone;
}
// Unlike KindFromIndex this has a place for Office11. The default branch takes index 3 and also
// -1.
TcxLookAndFeelKind GroupKindFromIndex(int index) {
  switch (index) {
    case 0:
      return lfStandard;
    case 1:
      return lfFlat;
    case 2:
      return lfUltraFlat;
    default:
      return lfOffice11;
  }
}
// Each of the four kinds has its own index here, so a kind passes through the controls and back
// unchanged. The return after the switch gives 3 for lfOffice11.
int IndexFromGroupKind(TcxLookAndFeelKind kind) {
  switch (kind) {
    case lfStandard:
      return 0;
    case lfFlat:
      return 1;
    case lfUltraFlat:
      return 2;
    case lfOffice11:
      break;
  }
  return 3;
}
// Borders up to ebs3D sit at their own ordinal in kBorderItems. Whatever comes after it is shown
// as item 5, Ultraflat, which SampleBorderFromIndex turns into ebsUltraFlat, so a group border
// always has a selected item.
int IndexFromGroupBorder(TcxEditBorderStyle border) {
  return border <= ebs3D ? border : 5;
}

}  // namespace

// ---- Pages ------------------------------------------------------------------------------------

TInterfacePage::TInterfacePage(QWidget* parent) : QWidget(parent) {
  InitPage(this, "tsInterface", "Interface");
  // The list stays empty here, since the schemes are known only to TSchemePages, whose
  // FillSchemeList adds them. The two buttons are connected there too.
  cbScheme = new QComboBox(this);
  cbScheme->setObjectName("cbScheme");
  cbScheme->setMinimumWidth(200);
  laScheme = MakeLabel(this, "laScheme", "Scheme name", cbScheme);
  buSave = new QPushButton("Save As...", this);
  buSave->setObjectName("buSave");
  bdelete = new QPushButton("Delete", this);
  bdelete->setObjectName("bdelete");

  auto* layout = MakePageGrid(this);
  layout->addWidget(laScheme, 0, 0, 1, 3);
  layout->addWidget(cbScheme, 1, 0);
  layout->addWidget(buSave, 1, 1);
  layout->addWidget(bdelete, 1, 2);
  // The combo box takes the spare width, and the empty row 2 takes the spare height, which keeps
  // the controls at the top.
  layout->setColumnStretch(0, 1);
  layout->setRowStretch(2, 1);
}

TTreeListsPage::TTreeListsPage(QWidget* parent) : QWidget(parent) {
  InitPage(this, "tsTreeLists", "Trees and lists");
  cbTreeLookAndFeel = MakeCombo(this, "cbTreeLookAndFeel", kKindItems);
  // "&&" puts a literal ampersand on the label, while the single "&" before L marks the shortcut.
  laTreeLookAndFeel = MakeLabel(this, "laTreeLookAndFeel", "&Look && feel", cbTreeLookAndFeel);
  chHideSelection = MakeCheck(this, "chHideSelection", "&Hide selection");
  chHideFocus = MakeCheck(this, "chHideFocus", "H&ide focus rectangle");
  chTreeNativeStyle = MakeCheck(this, "chTreeNativeStyle", "&Native style");

  QWidget* panel = MakeSamplePanel(this, "paTreeListSample");
  tlSample1 = new QTreeWidget(panel);
  tlSample1->setObjectName("tlSample1");
  tlSample1->setHeaderLabels({"Column"});
  tlSample1->setHeaderHidden(true);
  tlSample2 = new QTreeWidget(panel);
  tlSample2->setObjectName("tlSample2");
  tlSample2->setHeaderLabels({"Column 1", "Column 2"});
  // Both trees are filled in one pass. For i = 2 the first gets "Item 2" with the children "Item
  // 2.1" and "Item 2.2", the second the row "Item 2", 20 with the child "Item 2.1", 21. Giving the
  // parent to the constructor inserts the item and hands it to the tree.
  for (int i = 1; i <= 3; ++i) {
    auto* node = new QTreeWidgetItem(tlSample1, {QString("Item %1").arg(i)});
    for (int j = 1; j <= 2; ++j) new QTreeWidgetItem(node, {QString("Item %1.%2").arg(i).arg(j)});
    auto* row =
        new QTreeWidgetItem(tlSample2, {QString("Item %1").arg(i), QString::number(i * 10)});
    new QTreeWidgetItem(row, {QString("Item %1.1").arg(i), QString::number(i * 10 + 1)});
  }
  tlSample1->expandAll();
  tlSample2->expandAll();
  // A current item gives the settings for hiding the selection and the focus rectangle something
  // to act on.
  tlSample1->setCurrentItem(tlSample1->topLevelItem(0));
  tlSample2->setCurrentItem(tlSample2->topLevelItem(1));
  auto* samples = new QHBoxLayout(panel);
  samples->setContentsMargins(0, 0, 0, 0);
  samples->addWidget(tlSample1);
  samples->addWidget(tlSample2);

  auto* layout = MakePageGrid(this);
  layout->addWidget(laTreeLookAndFeel, 0, 0);
  layout->addWidget(cbTreeLookAndFeel, 0, 1);
  layout->addWidget(chHideSelection, 1, 0, 1, 3);
  layout->addWidget(chHideFocus, 2, 0, 1, 3);
  layout->addWidget(chTreeNativeStyle, 3, 0, 1, 3);
  layout->addWidget(panel, 4, 0, 1, 3);
  layout->setColumnStretch(2, 1);
  // The panel itself is in the stretched row, so the trees grow with the page. The pages whose
  // samples keep their height stretch an empty row below the panel instead.
  layout->setRowStretch(4, 1);
}

TEditControlsPage::TEditControlsPage(QWidget* parent) : QWidget(parent) {
  InitPage(this, "tsEditControls", "Edit controls");
  cbEditBorderStyle = MakeCombo(this, "cbEditBorderStyle", kBorderItems);
  laEditBorderStyle = MakeLabel(this, "laEditBorderStyle", "&Border style", cbEditBorderStyle);
  // ButtonStyleFromIndex and IndexFromButtonStyle depend on this order, which follows the ordinals
  // from 1 on.
  cbEditButtonStyle =
      MakeCombo(this, "cbEditButtonStyle", {"3D", "Flat", "Simple", "Hotflat", "Ultraflat"});
  laEditButtonStyle = MakeLabel(this, "laEditButtonStyle", "Button &style", cbEditButtonStyle);
  // The item positions equal the ordinals of TcxEditButtonTransparency: SaveControlsToScheme casts
  // the index directly and LoadSchemeToControls uses the value as the index.
  cbEditButtonTransparency =
      MakeCombo(this, "cbEditButtonTransparency",
                {"None", "Inactive", "Always", "Hide inactive", "Hide unselected"});
  laEditButtonTransparency =
      MakeLabel(this, "laEditButtonTransparency", "Button &transparency", cbEditButtonTransparency);
  chEditHotTrack = MakeCheck(this, "chEditHotTrack", "&Hot track");
  chEditShadow = MakeCheck(this, "chEditShadow", "S&hadow");
  chEditNative = MakeCheck(this, "chEditNative", "&Native style");
  gbEditEdges = new QGroupBox(" Edges ", this);
  gbEditEdges->setObjectName("gbEditEdges");
  chEditLeft = MakeCheck(gbEditEdges, "chEditLeft", "&Left");
  chEditTop = MakeCheck(gbEditEdges, "chEditTop", "T&op");
  chEditRight = MakeCheck(gbEditEdges, "chEditRight", "&Right");
  chEditBottom = MakeCheck(gbEditEdges, "chEditBottom", "Botto&m");
  auto* edges = new QGridLayout(gbEditEdges);
  edges->addWidget(chEditLeft, 0, 0);
  edges->addWidget(chEditTop, 0, 1);
  edges->addWidget(chEditRight, 1, 0);
  edges->addWidget(chEditBottom, 1, 1);

  QWidget* panel = MakeSamplePanel(this, "paEditSample");
  edTextSample = new QLineEdit("Sample text edit", panel);
  edTextSample->setObjectName("edTextSample");
  edButtonSample = new QLineEdit("Sample button edit", panel);
  edButtonSample->setObjectName("edButtonSample");
  // QLineEdit has no button of its own; an action with an icon at the trailing end stands in for
  // it.
  edButtonSample->addAction(EllipsisIcon(), QLineEdit::TrailingPosition);
  cbSample = new QComboBox(panel);
  cbSample->setObjectName("cbSample");
  cbSample->setEditable(true);
  cbSample->addItems({"Sample combo box", "Item 1", "Item 2"});
  lbSample = new QListWidget(panel);
  lbSample->setObjectName("lbSample");
  lbSample->addItems({"Item 1", "Item 2", "Item 3"});
  mmSample = new QPlainTextEdit("Sample memo", panel);
  mmSample->setObjectName("mmSample");
  auto* samples = new QGridLayout(panel);
  samples->setContentsMargins(0, 0, 0, 0);
  samples->addWidget(edTextSample, 0, 0);
  samples->addWidget(edButtonSample, 1, 0);
  samples->addWidget(cbSample, 2, 0);
  // The list and the memo span all four rows beside the three edits. The stretch of the empty
  // fourth row below keeps the edits together at the top.
  samples->addWidget(lbSample, 0, 1, 4, 1);
  samples->addWidget(mmSample, 0, 2, 4, 1);
  samples->setRowStretch(3, 1);
  samples->setColumnStretch(0, 3);
  samples->setColumnStretch(1, 2);
  samples->setColumnStretch(2, 2);

  auto* layout = MakePageGrid(this);
  layout->addWidget(laEditBorderStyle, 0, 0);
  layout->addWidget(cbEditBorderStyle, 0, 1);
  layout->addWidget(laEditButtonStyle, 1, 0);
  layout->addWidget(cbEditButtonStyle, 1, 1);
  layout->addWidget(laEditButtonTransparency, 2, 0);
  layout->addWidget(cbEditButtonTransparency, 2, 1);
  layout->addWidget(chEditHotTrack, 3, 0);
  layout->addWidget(chEditShadow, 4, 0);
  layout->addWidget(chEditNative, 5, 0);
  // The group covers rows 3 to 5 of column 1, so it stands beside the three check boxes and not
  // below them.
  layout->addWidget(gbEditEdges, 3, 1, 3, 1);
  layout->addWidget(panel, 6, 0, 1, 3);
  layout->setColumnStretch(2, 1);
  layout->setRowStretch(6, 1);
}

TCheckBoxesPage::TCheckBoxesPage(QWidget* parent) : QWidget(parent) {
  InitPage(this, "tsCheckBoxes", "Check boxes");
  cbCheckBorderStyle = MakeCombo(this, "cbCheckBorderStyle", kBorderItems);
  laCheckBorderStyle = MakeLabel(this, "laCheckBorderStyle", "&Border style", cbCheckBorderStyle);
  chCheckHotTrack = MakeCheck(this, "chCheckHotTrack", "&Hot track");
  chCheckShadow = MakeCheck(this, "chCheckShadow", "S&hadow");
  chCheckNative = MakeCheck(this, "chCheckNative", "&Native style");

  QWidget* panel = MakeSamplePanel(this, "paCheckSample");
  chSample = MakeCheck(panel, "chSample", "Sample check box");
  chSample->setChecked(true);
  // Radio buttons exclude each other among those with the same parent. This one belongs to the
  // panel and the two items to rgSample, so checking an item leaves raSample checked.
  raSample = new QRadioButton("Sample radio button", panel);
  raSample->setObjectName("raSample");
  raSample->setChecked(true);
  rgSample = new QGroupBox(" Sample radio group ", panel);
  rgSample->setObjectName("rgSample");
  // The mark is in place before the constructor of TSchemePages links the group box to the
  // controller of the check samples.
  rgSample->setProperty(kRadioGroupProperty, true);
  // Neither item is checked here; Prepare checks the first one each time it runs.
  auto* item1 = new QRadioButton("Sample radio item 1", rgSample);
  item1->setObjectName("rgSampleItem1");
  auto* item2 = new QRadioButton("Sample radio item 2", rgSample);
  item2->setObjectName("rgSampleItem2");
  auto* items = new QVBoxLayout(rgSample);
  items->addWidget(item1);
  items->addWidget(item2);
  auto* samples = new QGridLayout(panel);
  samples->setContentsMargins(0, 0, 0, 0);
  samples->addWidget(chSample, 0, 0);
  samples->addWidget(raSample, 1, 0);
  samples->addWidget(rgSample, 0, 1, 3, 1);
  samples->setRowStretch(2, 1);
  samples->setColumnStretch(1, 1);

  auto* layout = MakePageGrid(this);
  layout->addWidget(laCheckBorderStyle, 0, 0);
  layout->addWidget(cbCheckBorderStyle, 0, 1);
  layout->addWidget(chCheckHotTrack, 1, 0, 1, 3);
  layout->addWidget(chCheckShadow, 2, 0, 1, 3);
  layout->addWidget(chCheckNative, 3, 0, 1, 3);
  layout->addWidget(panel, 4, 0, 1, 3);
  layout->setColumnStretch(2, 1);
  // Row 5 is empty and takes the spare height, so the samples stay directly below the settings.
  layout->setRowStretch(5, 1);
}

TButtonsPage::TButtonsPage(QWidget* parent) : QWidget(parent) {
  InitPage(this, "tsButtons", "Buttons");
  cbButtonKind = MakeCombo(this, "cbButtonKind", kKindItems);
  laButtonKind = MakeLabel(this, "laButtonKind", "&Button kind", cbButtonKind);
  chButtonNative = MakeCheck(this, "chButtonNative", "&Native style");

  QWidget* panel = MakeSamplePanel(this, "paButtonSample");
  buSample1 = new QPushButton("Sample button 1", panel);
  buSample1->setObjectName("buSample1");
  buSample2 = new QPushButton("Sample button 2", panel);
  buSample2->setObjectName("buSample2");
  buSample3 = new QPushButton("Sample button 3", panel);
  buSample3->setObjectName("buSample3");
  // setMenu does not take ownership, so the menu gets the button as its parent and is deleted with
  // it.
  auto* menu = new QMenu(buSample3);
  menu->addAction("Item 1");
  menu->addAction("Item 2");
  buSample3->setMenu(menu);
  auto* samples = new QHBoxLayout(panel);
  samples->setContentsMargins(0, 0, 0, 0);
  samples->addWidget(buSample1);
  samples->addWidget(buSample2);
  samples->addWidget(buSample3);
  // The stretch at the end absorbs the spare width; without it the three buttons would spread over
  // the page.
  samples->addStretch(1);

  auto* layout = MakePageGrid(this);
  layout->addWidget(laButtonKind, 0, 0);
  layout->addWidget(cbButtonKind, 0, 1);
  layout->addWidget(chButtonNative, 1, 0, 1, 3);
  layout->addWidget(panel, 2, 0, 1, 3);
  layout->setColumnStretch(2, 1);
  layout->setRowStretch(3, 1);
}

TPageControlsPage::TPageControlsPage(QWidget* parent) : QWidget(parent) {
  InitPage(this, "tsPages", "Page controls");
  // The captions differ from kKindItems, but the same mapping is used: "Tabs" stands for
  // lfStandard, "Buttons" for lfFlat and "Flat" for lfUltraFlat. The order therefore has to stay
  // as it is.
  cbTabStyle = MakeCombo(this, "cbTabStyle", {"Tabs", "Buttons", "Flat"});
  laTabStyle = MakeLabel(this, "laTabStyle", "&Tab style", cbTabStyle);
  chTabHotTrack = MakeCheck(this, "chTabHotTrack", "&Hot track");
  chMultilinePages = MakeCheck(this, "chMultilinePages", "&Multiline pages");
  chTabNative = MakeCheck(this, "chTabNative", "&Native style");

  QWidget* panel = MakeSamplePanel(this, "paPagesSample");
  pcSample = new QTabWidget(panel);
  pcSample->setObjectName("pcSample");
  for (int i = 1; i <= 3; ++i) {
    // Created without a parent because addTab hands the widget over to the tab widget.
    auto* tab = new QWidget;
    tab->setObjectName(QString("tsSample%1").arg(i));
    pcSample->addTab(tab, QString("Tab %1").arg(i));
  }
  auto* samples = new QVBoxLayout(panel);
  samples->setContentsMargins(0, 0, 0, 0);
  samples->addWidget(pcSample);

  auto* layout = MakePageGrid(this);
  layout->addWidget(laTabStyle, 0, 0);
  layout->addWidget(cbTabStyle, 0, 1);
  layout->addWidget(chTabHotTrack, 1, 0, 1, 3);
  layout->addWidget(chMultilinePages, 2, 0, 1, 3);
  layout->addWidget(chTabNative, 3, 0, 1, 3);
  layout->addWidget(panel, 4, 0, 1, 3);
  layout->setColumnStretch(2, 1);
  layout->setRowStretch(5, 1);
  // The tabs have no content that would give them a height, so the sample gets a fixed one.
  pcSample->setFixedHeight(110);
}

TGroupBoxesPage::TGroupBoxesPage(QWidget* parent) : QWidget(parent) {
  InitPage(this, "tsGroupBoxes", "Group boxes");
  cbGroupLookAndFeel =
      MakeCombo(this, "cbGroupLookAndFeel", {"Standard", "Flat", "Ultraflat", "Office11"});
  laGroupLookAndFeel = MakeLabel(this, "laGroupLookAndFeel", "&Look && feel", cbGroupLookAndFeel);
  // Hidden but still in use: the combo box carries the group's Kind from LoadSchemeToControls to
  // the sample and back in SaveControlsToScheme. If it were removed, those three places would need
  // another source for the value.
  cbGroupLookAndFeel->hide();
  laGroupLookAndFeel->hide();
  cbGroupBorderStyle = MakeCombo(this, "cbGroupBorderStyle", kBorderItems);
  laGroupBorderStyle = MakeLabel(this, "laGroupBorderStyle", "&Border style", cbGroupBorderStyle);
  chGroupNative = MakeCheck(this, "chGroupNative", "&Native style");
  chGroupShadow = MakeCheck(this, "chGroupShadow", "S&hadow");

  QWidget* panel = MakeSamplePanel(this, "paGroupSample");
  gbSample = new QGroupBox(" Sample group ", panel);
  gbSample->setObjectName("gbSample");
  chSample1 = MakeCheck(gbSample, "chSample1", "Sample check box 1");
  chSample2 = MakeCheck(gbSample, "chSample2", "Sample check box 2");
  chSample3 = MakeCheck(gbSample, "chSample3", "Sample check box 3");
  // One checked box among unchecked ones lets the sample show both states.
  chSample2->setChecked(true);
  auto* checks = new QVBoxLayout(gbSample);
  checks->addWidget(chSample1);
  checks->addWidget(chSample2);
  checks->addWidget(chSample3);
  auto* samples = new QHBoxLayout(panel);
  samples->setContentsMargins(0, 0, 0, 0);
  samples->addWidget(gbSample);
  samples->addStretch(1);

  auto* layout = MakePageGrid(this);
  layout->addWidget(laGroupLookAndFeel, 0, 0);
  layout->addWidget(cbGroupLookAndFeel, 0, 1);
  layout->addWidget(laGroupBorderStyle, 1, 0);
  layout->addWidget(cbGroupBorderStyle, 1, 1);
  layout->addWidget(chGroupNative, 2, 0, 1, 3);
  layout->addWidget(chGroupShadow, 3, 0, 1, 3);
  layout->addWidget(panel, 4, 0, 1, 3);
  layout->setColumnStretch(2, 1);
  layout->setRowStretch(5, 1);
}

// ---- TSchemePages -----------------------------------------------------------------------------

TSchemePages::TSchemePages(TAppearanceOptions& options, QObject* parent)
    : QObject(parent),
      options_(options),
      interface_(new TInterfacePage),
      trees_(new TTreeListsPage),
      edits_(new TEditControlsPage),
      checks_(new TCheckBoxesPage),
      buttons_(new TButtonsPage),
      tabs_(new TPageControlsPage),
      groups_(new TGroupBoxesPage),
      sc_sample_edit_(new TSchemeStyleController(TSchemeStyleController::TTarget::Edit, this)),
      sc_sample_check_(new TSchemeStyleController(TSchemeStyleController::TTarget::Check, this)) {
  // By now the pages exist without a parent, while the two controllers are children of this object
  // and go with it.
  sc_sample_edit_->setObjectName("scSampleEdit");
  sc_sample_check_->setObjectName("scSampleCheck");
  // pages_ keeps guarded pointers to the same widgets, because a dialog that takes a page over may
  // delete it first. The destructor relies on them.
  for (QWidget* page : std::initializer_list<QWidget*>{interface_, trees_, edits_, checks_,
                                                       buttons_, tabs_, groups_})
    pages_.emplace_back(page);
  // A linked control gets its look through the controller, so ApplyEditSamples sets one style
  // there and does not have to visit the five samples.
  for (QWidget* control :
       std::initializer_list<QWidget*>{edits_->edTextSample, edits_->edButtonSample,
                                       edits_->lbSample, edits_->mmSample, edits_->cbSample})
    sc_sample_edit_->Link(control);
  // The check boxes on the group box page are linked here too and therefore follow the settings of
  // the "Check boxes" page. raSample is left out; ApplyCheckSamples styles it directly.
  for (QWidget* control :
       std::initializer_list<QWidget*>{checks_->chSample, checks_->rgSample, groups_->chSample1,
                                       groups_->chSample2, groups_->chSample3})
    sc_sample_check_->Link(control);
  // Comes last so that the values set while the pages were built cause no handler calls.
  ConnectControls();
}

TSchemePages::~TSchemePages() {
  // Deletes just the pages that nobody took over. A page with a parent is deleted by that parent,
  // and one already deleted reads as null through its QPointer.
  for (const QPointer<QWidget>& page : pages_)
    if (page && page->parent() == nullptr) delete page.data();
}

// Returns the pages in a fixed order, "Interface" first. The pointers are the plain members, so
// the pages must still exist when this or Page is called.
std::vector<QWidget*> TSchemePages::Pages() const {
  return {interface_, trees_, edits_, checks_, buttons_, tabs_, groups_};
}

// Compares with the object names given by InitPage, case included: "tsButtons" finds the buttons
// page, an unknown name gives nullptr.
QWidget* TSchemePages::Page(const QString& name) const {
  for (QWidget* page : Pages())
    if (page->objectName() == name) return page;
  return nullptr;
}

QWidget* TSchemePages::DialogParent() const {
  // window() climbs to the top-level widget: the dialog once the page sits in one, before that the
  // page itself.
  return interface_->window();
}

void TSchemePages::ConnectControls() {
  // The sample is refreshed first, then ControlChanged decides whether the selected scheme still
  // applies. The member pointer lets one lambda serve all pages, each with its own Apply method.
  auto on_combo = [this](QComboBox* combo, void (TSchemePages::*apply)()) {
    connect(combo, &QComboBox::currentIndexChanged, this, [this, apply] {
      (this->*apply)();
      ControlChanged();
    });
  };
  // toggled also fires for setChecked from code, so loading a scheme runs the Apply methods as
  // well; ControlChanged is held back then by loading_.
  auto on_check = [this](QCheckBox* check, void (TSchemePages::*apply)()) {
    connect(check, &QCheckBox::toggled, this, [this, apply] {
      (this->*apply)();
      ControlChanged();
    });
  };
  on_combo(trees_->cbTreeLookAndFeel, &TSchemePages::ApplyTreeSamples);
  for (QCheckBox* c : {trees_->chHideSelection, trees_->chHideFocus, trees_->chTreeNativeStyle})
    on_check(c, &TSchemePages::ApplyTreeSamples);
  for (QComboBox* c :
       {edits_->cbEditBorderStyle, edits_->cbEditButtonStyle, edits_->cbEditButtonTransparency})
    on_combo(c, &TSchemePages::ApplyEditSamples);
  for (QCheckBox* c :
       {edits_->chEditHotTrack, edits_->chEditShadow, edits_->chEditNative, edits_->chEditLeft,
        edits_->chEditTop, edits_->chEditRight, edits_->chEditBottom})
    on_check(c, &TSchemePages::ApplyEditSamples);
  on_combo(checks_->cbCheckBorderStyle, &TSchemePages::ApplyCheckSamples);
  for (QCheckBox* c : {checks_->chCheckHotTrack, checks_->chCheckShadow, checks_->chCheckNative})
    on_check(c, &TSchemePages::ApplyCheckSamples);
  on_combo(buttons_->cbButtonKind, &TSchemePages::ApplyButtonSamples);
  on_check(buttons_->chButtonNative, &TSchemePages::ApplyButtonSamples);
  on_combo(tabs_->cbTabStyle, &TSchemePages::ApplyPageSamples);
  for (QCheckBox* c : {tabs_->chTabHotTrack, tabs_->chMultilinePages, tabs_->chTabNative})
    on_check(c, &TSchemePages::ApplyPageSamples);
  for (QComboBox* c : {groups_->cbGroupLookAndFeel, groups_->cbGroupBorderStyle})
    on_combo(c, &TSchemePages::ApplyGroupSamples);
  for (QCheckBox* c : {groups_->chGroupNative, groups_->chGroupShadow})
    on_check(c, &TSchemePages::ApplyGroupSamples);

  // The flag is tested at each signal, so code that clears it can refill the list or move the
  // selection without starting the questions and the loading in cbSchemePropertiesChange.
  connect(interface_->cbScheme, &QComboBox::currentIndexChanged, this, [this] {
    if (scheme_list_attached_) cbSchemePropertiesChange();
  });
  connect(interface_->buSave, &QPushButton::clicked, this, &TSchemePages::buSaveClick);
  connect(interface_->bdelete, &QPushButton::clicked, this, &TSchemePages::bdeleteClick);
}

// Runs after each change of a setting. With a built-in scheme selected, the controls no longer
// match it, so the selection is cleared, which marks the settings as having no name; CloseQuery
// then asks for one. A scheme of the user's own stays selected and receives the changes in
// StoreToOptions.
void TSchemePages::ControlChanged() {
  if (loading_) return;
  const int selected = interface_->cbScheme->currentIndex();
  // The test uses the position in the list, which relies on the built-in schemes coming first and
  // having names. With -1 already set the call changes nothing and sends no signal.
  if (selected < kBuiltInSchemeCount) interface_->cbScheme->setCurrentIndex(-1);
}

// ---- Samples ----------------------------------------------------------------------------------

void TSchemePages::ApplyTreeSamples() {
  // Starts from default options and fills them from the controls, not from a scheme, so the trees
  // show changes that are not stored yet.
  TAppearanceTreeListOptions options;
  options.Kind = KindFromIndex(trees_->cbTreeLookAndFeel->currentIndex());
  options.HideSelection = trees_->chHideSelection->isChecked();
  options.HideFocus = trees_->chHideFocus->isChecked();
  options.NativeStyle = trees_->chTreeNativeStyle->isChecked();
  StyleTreeList(trees_->tlSample1, options);
  StyleTreeList(trees_->tlSample2, options);
}

void TSchemePages::ApplyEditSamples() {
  TAppearanceEditCtrlOptions style;
  // The controller's present style is the starting point, so that whatever has no control on this
  // page is carried over.
  style.Assign(sc_sample_edit_->Style());
  style.BorderStyle = SampleBorderFromIndex(edits_->cbEditBorderStyle->currentIndex());
  style.ButtonStyle = ButtonStyleFromIndex(edits_->cbEditButtonStyle->currentIndex());
  style.ButtonTransparency =
      SampleTransparencyFromIndex(edits_->cbEditButtonTransparency->currentIndex());
  style.HotTrack = edits_->chEditHotTrack->isChecked();
  style.Shadow = edits_->chEditShadow->isChecked();
  style.NativeStyle = edits_->chEditNative->isChecked();
  // The set starts empty and gets the checked edges only; with Left and Top checked it holds bLeft
  // and bTop, and with none checked the samples have no edges.
  TcxBorders edges;
  if (edits_->chEditLeft->isChecked()) edges.Include(bLeft);
  if (edits_->chEditTop->isChecked()) edges.Include(bTop);
  if (edits_->chEditRight->isChecked()) edges.Include(bRight);
  if (edits_->chEditBottom->isChecked()) edges.Include(bBottom);
  style.Edges = edges;
  sc_sample_edit_->SetStyle(style);
}

void TSchemePages::ApplyCheckSamples() {
  TAppearanceCheckBoxOptions style;
  // As for the edits, the present style is taken over first and then overwritten field by field
  // from the controls.
  style.Assign(sc_sample_check_->Style());
  style.BorderStyle = SampleBorderFromIndex(checks_->cbCheckBorderStyle->currentIndex());
  style.HotTrack = checks_->chCheckHotTrack->isChecked();
  style.Shadow = checks_->chCheckShadow->isChecked();
  style.NativeStyle = checks_->chCheckNative->isChecked();
  sc_sample_check_->SetStyle(style);
  // The radio button is not linked to the controller and takes a look-and-feel kind, which is
  // derived from the border style chosen above.
  StyleRadioButton(checks_->raSample, KindOfBorderStyle(style.BorderStyle), style.NativeStyle);
}

void TSchemePages::ApplyPageSamples() {
  TAppearanceTabCtrlOptions options;
  // The tab style passes through the general kind mapping, so "Buttons" (1) reaches
  // StylePageControl as lfFlat.
  options.Kind = KindFromIndex(tabs_->cbTabStyle->currentIndex());
  options.HotTrack = tabs_->chTabHotTrack->isChecked();
  options.Multiline = tabs_->chMultilinePages->isChecked();
  options.NativeStyle = tabs_->chTabNative->isChecked();
  StylePageControl(tabs_->pcSample, options);
}

void TSchemePages::ApplyButtonSamples() {
  const TcxLookAndFeelKind kind = KindFromIndex(buttons_->cbButtonKind->currentIndex());
  const bool native = buttons_->chButtonNative->isChecked();
  for (QPushButton* button : {buttons_->buSample1, buttons_->buSample2, buttons_->buSample3})
    StyleButton(button, kind, native);
}

void TSchemePages::ApplyGroupSamples() {
  // The kind comes from the hidden combo box and so is the one of the scheme loaded last; the
  // other three values can be changed on the page.
  StyleGroupBox(groups_->gbSample, GroupKindFromIndex(groups_->cbGroupLookAndFeel->currentIndex()),
                groups_->chGroupNative->isChecked(),
                SampleBorderFromIndex(groups_->cbGroupBorderStyle->currentIndex()),
                groups_->chGroupShadow->isChecked());
}

// ---- Scheme <-> controls ----------------------------------------------------------------------

void TSchemePages::LoadSchemeToControls(const TAppearanceScheme* scheme) {
  // The setters below fire the same signals as the user does. Without the flag, the first changed
  // value would make ControlChanged deselect the built-in scheme that is being loaded.
  loading_ = true;
  // Without a scheme the controls keep their values and just the samples are refreshed.
  if (scheme != nullptr) {
    const auto& tree = scheme->TreeListOptions;
    trees_->cbTreeLookAndFeel->setCurrentIndex(IndexFromKind(tree.Kind));
    trees_->chHideSelection->setChecked(tree.HideSelection);
    trees_->chHideFocus->setChecked(tree.HideFocus);
    trees_->chTreeNativeStyle->setChecked(tree.NativeStyle);

    const auto& edit = scheme->EditCtrlOptions;
    // A border style without an item clears the selection. SaveControlsToScheme skips the field at
    // -1, so the scheme keeps that value when its other settings are stored.
    edits_->cbEditBorderStyle->setCurrentIndex(
        edit.BorderStyle < edits_->cbEditBorderStyle->count() ? edit.BorderStyle : -1);
    // This mapping gives an index from 0 to 4 in each case, so btsDefault appears as Ultraflat and
    // the combo box is not left empty.
    edits_->cbEditButtonStyle->setCurrentIndex(IndexFromButtonStyle(edit.ButtonStyle));
    edits_->cbEditButtonTransparency->setCurrentIndex(edit.ButtonTransparency);
    edits_->chEditHotTrack->setChecked(edit.HotTrack);
    edits_->chEditShadow->setChecked(edit.Shadow);
    edits_->chEditNative->setChecked(edit.NativeStyle);
    edits_->chEditLeft->setChecked(edit.Edges.Contains(bLeft));
    edits_->chEditTop->setChecked(edit.Edges.Contains(bTop));
    edits_->chEditRight->setChecked(edit.Edges.Contains(bRight));
    edits_->chEditBottom->setChecked(edit.Edges.Contains(bBottom));

    const auto& check = scheme->CheckBoxOptions;
    // The same rule as for the edit border: a value beyond the list shows as no selection and
    // survives a later store.
    checks_->cbCheckBorderStyle->setCurrentIndex(
        check.BorderStyle < checks_->cbCheckBorderStyle->count() ? check.BorderStyle : -1);
    checks_->chCheckHotTrack->setChecked(check.HotTrack);
    checks_->chCheckShadow->setChecked(check.Shadow);
    checks_->chCheckNative->setChecked(check.NativeStyle);

    buttons_->cbButtonKind->setCurrentIndex(IndexFromKind(scheme->ButtonOptions.Kind));
    buttons_->chButtonNative->setChecked(scheme->ButtonOptions.NativeStyle);

    const auto& tab = scheme->TabCtrlOptions;
    tabs_->cbTabStyle->setCurrentIndex(IndexFromKind(tab.Kind));
    tabs_->chTabHotTrack->setChecked(tab.HotTrack);
    tabs_->chMultilinePages->setChecked(tab.Multiline);
    tabs_->chTabNative->setChecked(tab.NativeStyle);

    const auto& group = scheme->GroupBoxOptions;
    // The combo box is hidden, but it has to be set all the same, or storing would write the kind
    // of an earlier scheme.
    groups_->cbGroupLookAndFeel->setCurrentIndex(IndexFromGroupKind(group.Kind));
    groups_->cbGroupBorderStyle->setCurrentIndex(IndexFromGroupBorder(group.BorderStyle));
    groups_->chGroupNative->setChecked(group.NativeStyle);
    groups_->chGroupShadow->setChecked(group.Shadow);
  }
  // The samples show what the controls now hold (also where a value did not change, so that
  // no change event came).
  ApplyTreeSamples();
  ApplyEditSamples();
  ApplyCheckSamples();
  ApplyPageSamples();
  ApplyButtonSamples();
  ApplyGroupSamples();
  // Changes count as the user's again from here on. The flag must stay set until the last sample
  // is styled.
  loading_ = false;
}

// Copies the values of the controls into the scheme and leaves its name alone. Whether the scheme
// may be overwritten is for the caller to decide: SaveSchemeAs and StoreToOptions keep the
// built-in ones away from here.
void TSchemePages::SaveControlsToScheme(TAppearanceScheme& scheme) {
  auto& tree = scheme.TreeListOptions;
  tree.Kind = KindFromIndex(trees_->cbTreeLookAndFeel->currentIndex());
  tree.HideSelection = trees_->chHideSelection->isChecked();
  tree.HideFocus = trees_->chHideFocus->isChecked();
  tree.NativeStyle = trees_->chTreeNativeStyle->isChecked();

  auto& edit = scheme.EditCtrlOptions;
  // No selection means that the scheme holds a border style the list cannot show; the field is
  // then left as it is.
  if (const int index = edits_->cbEditBorderStyle->currentIndex(); index >= 0)
    edit.BorderStyle = static_cast<TcxEditBorderStyle>(index);
  edit.ButtonStyle = ButtonStyleFromIndex(edits_->cbEditButtonStyle->currentIndex());
  // Here too -1 leaves the stored value alone, whereas the sample shows ebtNone in that case.
  if (const int index = edits_->cbEditButtonTransparency->currentIndex(); index >= 0)
    edit.ButtonTransparency = static_cast<TcxEditButtonTransparency>(index);
  edit.HotTrack = edits_->chEditHotTrack->isChecked();
  edit.Shadow = edits_->chEditShadow->isChecked();
  edit.NativeStyle = edits_->chEditNative->isChecked();
  // Built anew from the four check boxes, so an edge that was unchecked disappears from the
  // scheme.
  TcxBorders edges;
  if (edits_->chEditLeft->isChecked()) edges.Include(bLeft);
  if (edits_->chEditTop->isChecked()) edges.Include(bTop);
  if (edits_->chEditRight->isChecked()) edges.Include(bRight);
  if (edits_->chEditBottom->isChecked()) edges.Include(bBottom);
  edit.Edges = edges;

  auto& check = scheme.CheckBoxOptions;
  // Follows the edit border: without a selected item the scheme's own value remains.
  if (const int index = checks_->cbCheckBorderStyle->currentIndex(); index >= 0)
    check.BorderStyle = static_cast<TcxEditBorderStyle>(index);
  check.HotTrack = checks_->chCheckHotTrack->isChecked();
  check.Shadow = checks_->chCheckShadow->isChecked();
  check.NativeStyle = checks_->chCheckNative->isChecked();

  scheme.ButtonOptions.Kind = KindFromIndex(buttons_->cbButtonKind->currentIndex());
  scheme.ButtonOptions.NativeStyle = buttons_->chButtonNative->isChecked();

  auto& tab = scheme.TabCtrlOptions;
  tab.Kind = KindFromIndex(tabs_->cbTabStyle->currentIndex());
  tab.HotTrack = tabs_->chTabHotTrack->isChecked();
  tab.Multiline = tabs_->chMultilinePages->isChecked();
  tab.NativeStyle = tabs_->chTabNative->isChecked();

  auto& group = scheme.GroupBoxOptions;
  group.Kind = GroupKindFromIndex(groups_->cbGroupLookAndFeel->currentIndex());
  // Unlike the two border styles above, this one is written in each case. IndexFromGroupBorder
  // always selects an item, so a border beyond the list has become ebsUltraFlat here.
  group.BorderStyle = SampleBorderFromIndex(groups_->cbGroupBorderStyle->currentIndex());
  group.NativeStyle = groups_->chGroupNative->isChecked();
  group.Shadow = groups_->chGroupShadow->isChecked();

  // The style controllers take over the new values as part of each store, so callers do not repeat
  // this step.
  UpdateStyleControllers(scheme);
}

// ---- The scheme list --------------------------------------------------------------------------

int TSchemePages::SelectedScheme() const {
  // A list position is not a scheme index, because FillSchemeList leaves out schemes without a
  // name. With the schemes "A", "" and "B", the list shows "B" at position 1 while its index is 2.
  // The text is therefore looked up; -1 means nothing is selected or the name is unknown.
  QComboBox* list = interface_->cbScheme;
  if (list->currentIndex() < 0) return -1;
  return options_.Schemes().IndexOfScheme(list->currentText().toStdString());
}

// Goes from scheme index to list position by name, the reverse of SelectedScheme. An index out of
// range clears the selection. Unless the caller has cleared scheme_list_attached_, a changed
// selection also runs cbSchemePropertiesChange and so loads the scheme.
void TSchemePages::SelectScheme(int scheme_index) {
  QComboBox* list = interface_->cbScheme;
  if (scheme_index < 0 || scheme_index >= options_.Schemes().Count()) {
    list->setCurrentIndex(-1);
    return;
  }
  list->setCurrentIndex(
      list->findText(QString::fromStdString(options_.Schemes().Items(scheme_index).SchemeName),
                     Qt::MatchExactly | Qt::MatchCaseSensitive));
}

// Rebuilds the list from the schemes and then loads the selected one into the controls. Settings
// that are in the controls alone are lost by this, so they have to be stored before the call.
void TSchemePages::FillSchemeList() {
  QComboBox* list = interface_->cbScheme;
  // clear, addItem and setCurrentIndex each may report a new current index; with the flag down, no
  // half-filled list reaches the handler.
  scheme_list_attached_ = false;
  // The name is remembered and not the position, which may belong to another scheme after an
  // insertion or a deletion.
  const QString remembered = list->currentIndex() >= 0 ? list->currentText() : QString();
  list->clear();
  for (int i = 0; i < options_.Schemes().Count(); ++i) {
    const std::string& name = options_.Schemes().Items(i).SchemeName;
    if (!name.empty()) list->addItem(QString::fromStdString(name));
  }
  // A remembered name that is gone, or none at all, leads to the first scheme. The index stays -1
  // only for an empty list.
  int index = remembered.isEmpty()
                  ? -1
                  : list->findText(remembered, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (index < 0 && list->count() > 0) index = 0;
  list->setCurrentIndex(index);
  scheme_list_attached_ = true;
  // Called once by hand, since the signals were ignored above. It also runs when the selection is
  // the same as before, as the scheme's contents may have changed.
  cbSchemePropertiesChange();
}

// Brings the buttons and controls in line with the selection. It runs from the combo box signal
// and directly from FillSchemeList and bdeleteClick, and may come round again through
// SaveSchemeAs, which refills the list.
void TSchemePages::cbSchemePropertiesChange() {
  QComboBox* list = interface_->cbScheme;
  const int selected = list->currentIndex();
  const bool built_in = selected >= 0 && selected < kBuiltInSchemeCount;
  // Built-in schemes can be neither overwritten nor deleted, so both buttons are off for them.
  // With nothing selected (-1), built_in is false and the buttons are on, which lets changed
  // settings be saved.
  interface_->buSave->setEnabled(!built_in);
  interface_->bdelete->setEnabled(!built_in);

  TAppearanceSchemes& schemes = options_.Schemes();
  // A scheme with an empty name does not appear in the list, so it can be found only by this
  // lookup.
  const int unnamed = schemes.IndexOfScheme("");
  if (selected >= 0) {
    if (unnamed >= 0) {
      // Settings kept under no name: saved under a name or dropped before another is shown.
      const QString chosen = list->currentText();
      bool keep = false;
      if (AskYesNo(DialogParent(),
                   LangText("sSaveCurrentScheme", "Do you want to save current visual scheme?"))) {
        // Those settings are what is saved, not the ones the controls show now.
        LoadSchemeToControls(&schemes.Items(unnamed));
        // The name starts empty, so the question opens with an empty input field.
        std::string name;
        keep = SaveSchemeAs(&schemes.Items(unnamed), name);
      }
      if (!keep) {
        // Looked up once more because the save attempt may have changed the schemes, and the index
        // found earlier need not hold.
        const int index = schemes.IndexOfScheme("");
        if (index >= 0) schemes.Delete(index);
      }
      // Put back with the handler off; otherwise the restored selection would start this method
      // again from within itself.
      scheme_list_attached_ = false;
      list->setCurrentIndex(list->findText(chosen, Qt::MatchExactly | Qt::MatchCaseSensitive));
      scheme_list_attached_ = true;
    }
    // Asked for only now, as a deletion above may have moved the chosen scheme to a lower index.
    const int index = SelectedScheme();
    if (index >= 0) LoadSchemeToControls(&schemes.Items(index));
  } else if (unnamed >= 0) {
    // Nothing is selected, so the unnamed settings are shown. If there are none either, the
    // controls stay untouched; that is what preserves the user's change when ControlChanged has
    // just cleared the selection.
    LoadSchemeToControls(&schemes.Items(unnamed));
  }
}

// Asks for a name until it is usable or the user gives up, then stores the controls under it. A
// null target adds a scheme; otherwise target is overwritten and, if the name differs, renamed.
// name brings the first suggestion and returns the name used. False means that the question was
// cancelled or replacing a scheme was declined, and nothing was stored.
bool TSchemePages::SaveSchemeAs(TAppearanceScheme* target, std::string& name) {
  TAppearanceSchemes& schemes = options_.Schemes();
  QWidget* parent = DialogParent();
  for (;;) {
    // On a further round this is the entry just refused, trimmed, so that the user can correct it.
    QString value = QString::fromStdString(name);
    if (!AskText(parent, LangText("sInputSchemeName", "Input scheme name"),
                 LangText("sSchemeNamePrompt", "Scheme name"), value))
      return false;
    // Trimmed before the check, so "  Blue " is stored as "Blue" and an entry of blanks counts as
    // empty.
    name = value.trimmed().toStdString();
    if (!IsValidSchemeName(name)) {
      // An empty name, or one that cannot be stored: asked again.
      WarningMessage(parent, LangText("sInvalidSchemeName",
                                      "A scheme name must not be empty and must not hold a "
                                      "backslash."));
      continue;
    }
    // Found by address, since the name may be empty or about to change. A null target matches
    // nothing and gives -1.
    const int target_index = [&] {
      for (int i = 0; i < schemes.Count(); ++i)
        if (&schemes.Items(i) == target) return i;
      return -1;
    }();
    // Names that differ only in case count as the same: "blue" meets an existing "Blue". A hit on
    // the target itself is allowed, so a scheme can keep its name or change its spelling.
    const int existing = schemes.IndexOfSchemeIgnoreCase(name);
    if (existing >= 0 && existing != target_index) {
      if (existing < kBuiltInSchemeCount) {
        WarningMessage(
            parent, LangFormat("sBuiltInScheme", "%s is a built-in scheme and cannot be changed.",
                               schemes.Items(existing).SchemeName));
        continue;
      }
      // Declining ends the whole save and does not ask for another name. On agreement the found
      // scheme becomes the target, and the one passed in stays as it was.
      if (!AskYesNo(parent, LangFormat("sSchemeExists", "%s already exists", name))) return false;
      target = &schemes.Items(existing);
    } else if (target == nullptr) {
      // Added only after the name has passed all checks, so a cancelled question leaves no empty
      // scheme behind.
      target = &schemes.AddScheme();
    }
    break;
  }

  target->SchemeName = name;
  // Must come before FillSchemeList, which loads the selected scheme into the controls and would
  // overwrite the settings to be saved.
  SaveControlsToScheme(*target);
  QComboBox* list = interface_->cbScheme;
  // FillSchemeList looks for the old selection by name. After a rename that name is gone and the
  // first scheme would be selected, so the position is put back as well, without running the
  // handler.
  const int remembered = list->currentIndex();
  FillSchemeList();
  if (remembered >= 0 && remembered < list->count()) {
    scheme_list_attached_ = false;
    list->setCurrentIndex(remembered);
    scheme_list_attached_ = true;
  }
  // The index is searched by address after the refill, because the position of the target is not
  // known for a new scheme.
  for (int i = 0; i < schemes.Count(); ++i)
    if (&schemes.Items(i) == target) options_.ActiveScheme = i;
  // The refill has loaded the selected scheme, which need not be the target, so the controls and
  // samples are brought back to what was saved.
  LoadSchemeToControls(target);
  return true;
}

// Saves the controls and selects the result. CloseQuery uses the return value to keep the dialog
// open if nothing was saved.
bool TSchemePages::buSaveClick() {
  TAppearanceSchemes& schemes = options_.Schemes();
  QComboBox* list = interface_->cbScheme;
  std::string name = list->currentIndex() >= 0 ? list->currentText().toStdString() : "";
  if (name.empty()) {
    const std::string prefix = LangText("sVisualSchemePrefix", "Visual Scheme ").toStdString();
    // Takes the first free number, ignoring case: with "Visual Scheme 1" and "visual scheme 2"
    // present, "Visual Scheme 3" is suggested.
    for (int n = 1;; ++n) {
      name = prefix + std::to_string(n);
      if (schemes.IndexOfSchemeIgnoreCase(name) < 0) break;
    }
  }
  // Only a scheme of the user's own is overwritten in place; the built-in ones never are.
  const int position = list->currentIndex() >= 0 ? SelectedScheme() : -1;
  // For a built-in scheme, or with nothing selected (-1), the target is null and SaveSchemeAs adds
  // a scheme or replaces one that the user confirms.
  TAppearanceScheme* target = position >= kBuiltInSchemeCount ? &schemes.Items(position) : nullptr;
  if (!SaveSchemeAs(target, name)) return false;
  // SaveSchemeAs has loaded the scheme already, so it is selected with the handler off.
  scheme_list_attached_ = false;
  list->setCurrentIndex(
      list->findText(QString::fromStdString(name), Qt::MatchExactly | Qt::MatchCaseSensitive));
  scheme_list_attached_ = true;
  // The handler did not run, so the buttons are set here. They come on for a scheme of the user's
  // own.
  interface_->buSave->setEnabled(list->currentIndex() >= kBuiltInSchemeCount);
  interface_->bdelete->setEnabled(list->currentIndex() >= kBuiltInSchemeCount);
  return true;
}

// Asks first, then removes the scheme and returns to the first one. The indexes that point into
// the scheme list are moved along with the deletion.
void TSchemePages::bdeleteClick() {
  QComboBox* list = interface_->cbScheme;
  const std::string name = list->currentText().toStdString();
  if (!AskYesNo(DialogParent(), LangFormat("sDeleteScheme", "Delete %s ?", name))) return;
  TAppearanceSchemes& schemes = options_.Schemes();
  const int index = schemes.IndexOfScheme(name);
  // One comparison keeps out both the built-in schemes and -1 for a name that was not found.
  if (index >= kBuiltInSchemeCount) {
    // If scheme 5 is deleted, a kept index of 7 becomes 6, one of 5 falls back to 0 and one of 3
    // stays.
    schemes.Delete(index);
    // The active and the saved index keep naming the same schemes.
    if (options_.ActiveScheme == index)
      options_.ActiveScheme = 0;
    else if (options_.ActiveScheme > index)
      --options_.ActiveScheme;
    if (saved_scheme_index_ == index)
      saved_scheme_index_ = 0;
    else if (saved_scheme_index_ > index)
      --saved_scheme_index_;
  }
  FillSchemeList();
  // The first scheme is selected silently and the handler is then called once by hand, so its
  // settings are loaded even if it was selected already.
  scheme_list_attached_ = false;
  if (schemes.Count() > 0) SelectScheme(0);
  scheme_list_attached_ = true;
  cbSchemePropertiesChange();
}

// ---- The dialog's steps -----------------------------------------------------------------------

void TSchemePages::Prepare() {
  // From here to the end the dialog is brought to its starting state: samples, controls, forms,
  // list and the index to fall back on.
  loading_ = false;
  for (QTreeWidget* tree : {trees_->tlSample1, trees_->tlSample2})
    for (int column = 0; column < tree->columnCount(); ++column)
      tree->resizeColumnToContents(column);
  // The search returns children in order of creation, so the first is "Sample radio item 1".
  const auto items = checks_->rgSample->findChildren<QRadioButton*>();
  if (!items.isEmpty()) items.first()->setChecked(true);
  const TAppearanceScheme* current = options_.GetCurrentScheme();
  // The current scheme may be null, which LoadSchemeToControls answers by refreshing just the
  // samples.
  LoadSchemeToControls(current);
  ApplySchemeToAllForms(current);
  FillSchemeList();
  // Comes after the filling, which leaves the first scheme selected if none was before. The
  // handler is attached, so a change of selection loads the active scheme; an ActiveScheme out of
  // range counts as 0.
  SelectScheme(options_.ActiveScheme >= 0 && options_.ActiveScheme < options_.Schemes().Count()
                   ? options_.ActiveScheme
                   : 0);
  // Kept for CloseQuery as the scheme to return to. SelectedScheme may give -1, for instance with
  // an empty list, and 0 is stored then. bdeleteClick moves the index along with deletions.
  saved_scheme_index_ = std::max(0, SelectedScheme());
}

// Settles which scheme is active before the dialog closes. False keeps the dialog open; that
// happens only if settings without a name were not saved.
bool TSchemePages::CloseQuery() {
  // Changed settings of a built-in scheme are saved under a name of the user's own; a Cancel in
  // that question goes back to the dialog (Cancel there drops the settings).
  if (interface_->cbScheme->currentIndex() < 0 && !buSaveClick()) return false;
  // After a successful save this is the new scheme, because buSaveClick has selected it by name.
  const int selected = SelectedScheme();
  if (selected >= 0) {
    options_.ActiveScheme = selected;
  } else {
    // The selection does not lead to a scheme, so the one remembered by Prepare becomes active
    // again, or scheme 0 if that index is beyond the end. The handler is off meanwhile, and the
    // load below does its work once.
    scheme_list_attached_ = false;
    if (saved_scheme_index_ < options_.Schemes().Count()) {
      options_.ActiveScheme = saved_scheme_index_;
      SelectScheme(saved_scheme_index_);
    } else {
      options_.ActiveScheme = 0;
    }
    scheme_list_attached_ = true;
    LoadSchemeToControls(options_.GetCurrentScheme());
  }
  return true;
}

// Writes the controls into the active scheme and restyles the forms. It relies on ActiveScheme, so
// CloseQuery has to come first, as it sets that index and gets changed settings a name.
void TSchemePages::StoreToOptions() {
  TAppearanceScheme* current = options_.GetCurrentScheme();
  if (current == nullptr) return;
  // A built-in scheme is never changed: the close check has saved changed settings under a
  // name of the user's own.
  const int position =
      options_.ActiveScheme >= 0 && options_.ActiveScheme < options_.Schemes().Count()
          ? options_.ActiveScheme
          : 0;
  // Only a scheme of the user's own takes the values from the controls. SaveControlsToScheme
  // updates the style controllers itself, so the other branch has to do just that part.
  if (position >= kBuiltInSchemeCount)
    SaveControlsToScheme(*current);
  else
    UpdateStyleControllers(*current);
  // Follows the store, so the forms get the new values and not those from before the dialog.
  ApplySchemeToAllForms(current);
  // Without a valid selection the active index is kept as it was.
  if (const int selected = SelectedScheme(); selected >= 0) options_.ActiveScheme = selected;
}

}  // namespace dv
