// Visual schemes on widgets: a form shown after a scheme was applied gets it without code of
// its own, the walk's rules for the kinds of controls, and the style controllers.
#include "gui/schemes/scheme_applier.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGraphicsDropShadowEffect>
#include <QGroupBox>
#include <QImage>
#include <QItemDelegate>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <memory>
#include <typeinfo>

#include "gui/schemes/appearance_options.h"
#include "tests/gui/support/gui_test_kit.h"

namespace dv {
namespace {

QString StyleName(const QWidget* widget) {
  return widget->style()->name().toLower();
}

// A form as a program would build one, with no scheme code of its own.
struct TSampleForm {
  std::unique_ptr<QDialog> dialog = std::make_unique<QDialog>();
  QLineEdit* edit = new QLineEdit("text", dialog.get());
  QCheckBox* check = new QCheckBox("check", dialog.get());
  QRadioButton* radio = new QRadioButton("radio", dialog.get());
  QPushButton* button = new QPushButton("OK", dialog.get());
  QTreeWidget* tree = new QTreeWidget(dialog.get());
  QListWidget* list = new QListWidget(dialog.get());
  QGroupBox* group = new QGroupBox("group", dialog.get());
  QLineEdit* edit_in_group = new QLineEdit(group);
  QTabWidget* pages = new QTabWidget(dialog.get());
  QCheckBox* check_on_page = new QCheckBox("on page");

  TSampleForm() {
    pages->addTab(check_on_page, "Page");
    auto* layout = new QVBoxLayout(dialog.get());
    for (QWidget* w :
         std::initializer_list<QWidget*>{edit, check, radio, button, tree, list, group, pages})
      layout->addWidget(w);
  }
};

const TAppearanceScheme& BuiltIn(const char* name) {
  static TAppearanceOptions options = [] {
    TAppearanceOptions o;
    o.Reset();
    return o;
  }();
  return options.Schemes().Items(options.Schemes().IndexOfScheme(name));
}

// Each test leaves the program without a scheme applier, as it found it: a scheme it applied
// would restyle the forms of the tests after it.
class SchemeApplier : public ::testing::Test {
 protected:
  void TearDown() override { TSchemeApplier::Uninstall(); }
};

TEST_F(SchemeApplier, AFormShownAfterApplyGetsTheCurrentScheme) {
  TSchemeApplier::Install();
  const QString native = QApplication::style()->name().toLower();
  const QString standard = SchemeStyle(lfStandard, false)->name().toLower();
  ASSERT_NE(native, "windows") << "the test needs a native style that differs from Windows";

  BuiltIn("Classic").Apply();
  {
    TSampleForm form;
    form.dialog->show();
    EXPECT_EQ(StyleName(form.edit), standard);
    EXPECT_EQ(StyleName(form.check), standard);
    EXPECT_EQ(StyleName(form.radio), standard);
    EXPECT_EQ(StyleName(form.button), standard);
    EXPECT_EQ(StyleName(form.tree), standard);
    EXPECT_EQ(StyleName(form.group), standard);
    EXPECT_EQ(StyleName(form.edit_in_group), standard);
    EXPECT_EQ(StyleName(form.check_on_page), standard);
    EXPECT_EQ(form.list->frameShape(), QFrame::WinPanel);  // ebs3D
    EXPECT_FALSE(form.pages->documentMode());              // lfStandard tabs
    EXPECT_EQ(TSchemeStyleController::ControllerOf(form.edit),
              TSchemeApplier::Instance().EditStyleController());
    EXPECT_EQ(TSchemeStyleController::ControllerOf(form.check),
              TSchemeApplier::Instance().CheckStyleController());
  }
  BuiltIn("Office11").Apply();
  {
    TSampleForm form;
    form.dialog->show();
    for (QWidget* w : std::initializer_list<QWidget*>{form.edit, form.check, form.radio,
                                                      form.button, form.tree, form.group})
      EXPECT_EQ(StyleName(w), native) << w->metaObject()->className();
    EXPECT_TRUE(form.edit->testAttribute(Qt::WA_Hover));  // HotTrack
    EXPECT_TRUE(form.pages->documentMode());              // lfUltraFlat tabs
  }
}

TEST_F(SchemeApplier, ChangedControllersRestyleTheFormsThatAreOpen) {
  TSchemeApplier::Install();
  BuiltIn("Office XP").Apply();
  TSampleForm form;
  form.dialog->show();
  EXPECT_TRUE(form.edit->hasFrame());
  EXPECT_EQ(form.list->frameShape(), QFrame::Panel);  // ebsFlat

  TAppearanceScheme changed;
  changed.Assign(BuiltIn("Office XP"));
  changed.EditCtrlOptions.BorderStyle = ebsNone;
  changed.EditCtrlOptions.Shadow = true;
  changed.CheckBoxOptions.HotTrack = true;
  UpdateStyleControllers(changed);
  EXPECT_FALSE(form.edit->hasFrame());
  EXPECT_FALSE(form.edit_in_group->hasFrame());
  EXPECT_EQ(form.list->frameShape(), QFrame::NoFrame);
  EXPECT_NE(qobject_cast<QGraphicsDropShadowEffect*>(form.edit->graphicsEffect()), nullptr);
  EXPECT_TRUE(form.check->testAttribute(Qt::WA_Hover));
}

TEST_F(SchemeApplier, WalkRulesKeepWhatIsNotTheSchemesToChange) {
  TAppearanceScheme scheme;
  scheme.Assign(BuiltIn("Office XP"));
  scheme.TabCtrlOptions.Multiline = true;
  scheme.TreeListOptions.HideSelection = true;
  scheme.TreeListOptions.HideFocus = true;
  QDialog dialog;
  auto* layout = new QVBoxLayout(&dialog);
  // Page controls that keep their look: a tag, hidden tabs, the wizard's own.
  auto make_pages = [&](const char* name) {
    auto* pages = new QTabWidget(&dialog);
    pages->setObjectName(name);
    pages->addTab(new QLineEdit, "One");
    layout->addWidget(pages);
    return pages;
  };
  QTabWidget* tagged = make_pages("pcTagged");
  tagged->setProperty(kTagProperty, 1);
  QTabWidget* hidden_tabs = make_pages("pcHidden");
  hidden_tabs->tabBar()->hide();
  QTabWidget* wizard = make_pages("pcWizard");
  QTabWidget* plain = make_pages("pcPlain");
  // An editor with a controller of its own stays with it.
  TSchemeStyleController own(TSchemeStyleController::TTarget::Edit);
  TAppearanceEditCtrlOptions own_style;
  own_style.Reset();
  own_style.BorderStyle = ebsNone;
  own.SetStyle(own_style);
  auto* own_edit = new QLineEdit(&dialog);
  own.Link(own_edit);
  auto* tree = new QTreeWidget(&dialog);
  layout->addWidget(own_edit);
  layout->addWidget(tree);

  TSchemeApplier::Instance().Apply(scheme);
  ApplySchemeToControls(&dialog, &scheme);

  for (QTabWidget* kept : {tagged, hidden_tabs, wizard}) {
    EXPECT_FALSE(kept->documentMode()) << kept->objectName().toStdString();
    EXPECT_TRUE(kept->tabBar()->usesScrollButtons()) << kept->objectName().toStdString();
    // Their pages' controls are styled all the same.
    EXPECT_EQ(TSchemeStyleController::ControllerOf(kept->widget(0)),
              TSchemeApplier::Instance().EditStyleController());
  }
  EXPECT_TRUE(plain->documentMode());
  EXPECT_FALSE(plain->tabBar()->usesScrollButtons());  // multiline: every tab shown

  EXPECT_EQ(TSchemeStyleController::ControllerOf(own_edit), &own);
  EXPECT_FALSE(own_edit->hasFrame());

  EXPECT_FALSE(tree->tabKeyNavigation());
  const QPalette palette = tree->palette();
  EXPECT_EQ(palette.color(QPalette::Inactive, QPalette::Highlight),
            palette.color(QPalette::Inactive, QPalette::Base));
  // The focus rectangle is dropped by a delegate of the scheme's own.
  EXPECT_NE(typeid(*tree->itemDelegate()), typeid(QStyledItemDelegate));
  // Showing the focus rectangle again brings the plain delegate back.
  scheme.TreeListOptions.HideFocus = false;
  scheme.TreeListOptions.HideSelection = false;
  ApplySchemeToControls(&dialog, &scheme);
  EXPECT_EQ(typeid(*tree->itemDelegate()), typeid(QStyledItemDelegate));
  // A delegate the form set itself is kept, also one derived from the plain delegate (its
  // editors are the form's), and one derived from the scheme's follows the scheme's focus rule.
  scheme.TreeListOptions.HideFocus = true;
  class TDerivedFromPlain : public QStyledItemDelegate {
    using QStyledItemDelegate::QStyledItemDelegate;
  };
  class TDerivedFromScheme : public TSchemeItemDelegate {
   public:
    using TSchemeItemDelegate::TSchemeItemDelegate;
    bool ShowsFocus(QTreeWidget* view) const {
      QStyleOptionViewItem option;
      option.widget = view;
      option.state = QStyle::State_HasFocus;
      initStyleOption(&option, view->model()->index(0, 0));
      return option.state.testFlag(QStyle::State_HasFocus);
    }
  };
  new QTreeWidgetItem(tree, {"row"});
  QAbstractItemDelegate* own_delegates[] = {new QItemDelegate(tree), new TDerivedFromPlain(tree),
                                            new TDerivedFromScheme(tree)};
  for (QAbstractItemDelegate* own_delegate : own_delegates) {
    tree->setItemDelegate(own_delegate);
    ApplySchemeToControls(&dialog, &scheme);
    EXPECT_EQ(tree->itemDelegate(), own_delegate) << typeid(*own_delegate).name();
  }
  auto* derived = static_cast<TDerivedFromScheme*>(own_delegates[2]);
  EXPECT_FALSE(derived->ShowsFocus(tree));
  scheme.TreeListOptions.HideFocus = false;
  ApplySchemeToControls(&dialog, &scheme);
  EXPECT_EQ(tree->itemDelegate(), derived);
  EXPECT_TRUE(derived->ShowsFocus(tree));
  EXPECT_NE(tree->palette().color(QPalette::Inactive, QPalette::Highlight),
            tree->palette().color(QPalette::Inactive, QPalette::Base));
  // Nothing happens without a scheme.
  EXPECT_NO_THROW(ApplySchemeToControls(&dialog, nullptr));
}

// What an edit control's border looks like on the screen: each side of a grabbed line edit,
// list box and combo box is the border's colour exactly when the scheme's Edges hold it.
TEST_F(SchemeApplier, EditBordersAreDrawnOnTheirEdgesInTheirColour) {
  enum TSide { kLine, kNoLine };
  constexpr TSchemeColor kRed = 0x0000FF;  // 0x00BBGGRR
  struct {
    const char* name;
    TcxEditBorderStyle border;
    TcxBorders edges;
    TSchemeColor colour;
    bool native;
    TSide left, top, right, bottom;
    bool in_border_colour;  // else in the palette's mid shade
  } const cases[] = {
      {"single, all sides", ebsSingle, kAllBorders, kRed, false, kLine, kLine, kLine, kLine, true},
      {"ultra-flat, bottom only", ebsUltraFlat, TcxBorders{bBottom}, kRed, false, kNoLine, kNoLine,
       kNoLine, kLine, false},
      {"thick, left and top", ebsThick, TcxBorders{bLeft, bTop}, kRed, false, kLine, kLine, kNoLine,
       kNoLine, true},
      {"flat, right only", ebsFlat, TcxBorders{bRight}, kRed, false, kNoLine, kNoLine, kLine,
       kNoLine, false},
      {"single, no sides", ebsSingle, TcxBorders{}, kRed, false, kNoLine, kNoLine, kNoLine, kNoLine,
       true},
      {"none", ebsNone, kAllBorders, kRed, false, kNoLine, kNoLine, kNoLine, kNoLine, true},
      {"native keeps the platform's frame", ebsSingle, TcxBorders{bBottom}, kRed, true, kNoLine,
       kNoLine, kNoLine, kNoLine, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TSchemeStyleController controller(TSchemeStyleController::TTarget::Edit);
    TAppearanceEditCtrlOptions style;
    style.Reset();
    style.BorderStyle = c.border;
    style.Edges = c.edges;
    style.BorderColor = c.colour;
    style.NativeStyle = c.native;
    style.TransparentBorder = false;
    style.HotTrack = false;
    controller.SetStyle(style);
    QDialog form;
    auto* edit = new QLineEdit(&form);
    auto* list = new QListWidget(&form);
    auto* combo = new QComboBox(&form);
    combo->addItem("item");
    auto* layout = new QVBoxLayout(&form);
    for (QWidget* w : std::initializer_list<QWidget*>{edit, list, combo}) {
      layout->addWidget(w);
      controller.Link(w);
    }
    form.show();
    for (QWidget* w : std::initializer_list<QWidget*>{edit, list, combo}) {
      SCOPED_TRACE(w->metaObject()->className());
      // As a pixel holds it (8 bits a channel).
      const QColor line = QColor::fromRgb(
          (c.in_border_colour ? QColor(255, 0, 0) : w->palette().color(QPalette::Mid)).rgb());
      const QImage image = w->grab().toImage();
      const int width = image.width(), height = image.height();
      ASSERT_GT(width, 10);
      ASSERT_GT(height, 10);
      const struct {
        const char* side;
        TSide expected;
        QPoint outer, inner;  // the outermost pixel and the one inside it
      } sides[] = {
          {"left", c.left, {0, height / 2}, {1, height / 2}},
          {"top", c.top, {width / 3, 0}, {width / 3, 1}},
          {"right", c.right, {width - 1, height / 2}, {width - 2, height / 2}},
          {"bottom", c.bottom, {width / 3, height - 1}, {width / 3, height - 2}},
      };
      for (const auto& side : sides) {
        SCOPED_TRACE(side.side);
        EXPECT_EQ(image.pixelColor(side.outer) == line, side.expected == kLine)
            << image.pixelColor(side.outer).name().toStdString();
        // A thick line is two pixels wide; a thin one only one.
        if (side.expected == kLine) {
          EXPECT_EQ(image.pixelColor(side.inner) == line, c.border == ebsThick);
        }
      }
    }
  }
}

// TransparentBorder with no border style: no line, but the line's space stays.
TEST_F(SchemeApplier, ATransparentBorderKeepsItsSpaceWithoutALine) {
  const auto edit_for = [](bool transparent) {
    TAppearanceEditCtrlOptions style;
    style.Reset();
    style.BorderStyle = ebsNone;
    style.BorderColor = 0x0000FF;
    style.TransparentBorder = transparent;
    auto edit = std::make_unique<QLineEdit>("text");
    StyleEditControl(edit.get(), style);
    edit->show();
    return edit;
  };
  const auto bare = edit_for(false);
  const auto transparent = edit_for(true);
  EXPECT_EQ(transparent->sizeHint().height(), bare->sizeHint().height() + 2);
  const QImage image = transparent->grab().toImage();
  EXPECT_NE(image.pixelColor(0, image.height() / 2), QColor(255, 0, 0));
  EXPECT_NE(image.pixelColor(image.width() / 3, 0), QColor(255, 0, 0));
}

// A border on all four sides in the window-frame colour is the style's own frame; another
// system colour is drawn in the palette's text colour.
TEST_F(SchemeApplier, TheWindowFrameColourIsTheStylesOwnFrame) {
  TAppearanceEditCtrlOptions style;
  style.Reset();
  ASSERT_EQ(style.BorderColor, kclWindowFrame);
  style.BorderStyle = ebsSingle;
  QLineEdit edit("text");
  StyleEditControl(&edit, style);
  EXPECT_TRUE(edit.styleSheet().isEmpty());

  style.Edges = TcxBorders{bLeft, bRight};
  QPalette palette = edit.palette();
  palette.setColor(QPalette::WindowText, QColor(0, 0, 200));
  edit.setPalette(palette);
  StyleEditControl(&edit, style);
  edit.show();
  const QImage image = edit.grab().toImage();
  EXPECT_EQ(image.pixelColor(0, image.height() / 2), QColor(0, 0, 200));
  EXPECT_NE(image.pixelColor(image.width() / 3, 0), QColor(0, 0, 200));

  // Back to the style's own frame: the scheme's sheet goes.
  style.Edges = kAllBorders;
  StyleEditControl(&edit, style);
  EXPECT_TRUE(edit.styleSheet().isEmpty());
}

TEST_F(SchemeApplier, CheckBoxBorderStylesGiveRadioButtonKinds) {
  const std::pair<TcxEditBorderStyle, TcxLookAndFeelKind> cases[] = {
      {ebsNone, lfStandard},     {ebsSingle, lfFlat}, {ebsThick, lfFlat},
      {ebsFlat, lfFlat},         {ebs3D, lfStandard}, {ebsUltraFlat, lfUltraFlat},
      {ebsOffice11, lfUltraFlat}};
  for (auto [border, kind] : cases) {
    EXPECT_EQ(KindOfBorderStyle(border), kind) << int(border);
    TAppearanceScheme scheme;
    scheme.CheckBoxOptions.BorderStyle = border;
    QWidget form;
    auto* radio = new QRadioButton(&form);
    ApplySchemeToControls(&form, &scheme);
    EXPECT_EQ(radio->property(kSchemeKindProperty).toInt(), kind) << int(border);
    EXPECT_EQ(radio->style(), SchemeStyle(kind, false));
  }
}

}  // namespace
}  // namespace dv
