// Puts a visual scheme (appearance_options.h) onto Qt widgets: the two program-wide style
// controllers for edit controls and check boxes, the walk over a form's controls, and the
// application-wide hook that gives every newly shown form the current scheme.
//
// Calling order: the program calls TSchemeApplier::Install() once after the QApplication exists
// (and Uninstall when its set-up ends);
// the wizard options call TAppearanceScheme::Apply() for the loaded current scheme; from then on
// every top-level window (a QDialog, a QMainWindow, any widget that is a window, except popups
// and tool tips) gets the current scheme the first time it is shown after the scheme changed,
// so no form needs code for it. The preferences dialog calls UpdateStyleControllers when it
// stores a scheme and ApplySchemeToAllForms for the forms on the screen. GUI thread only.
//
// A style controller carries one look for many controls: a control linked to it (Link) is
// restyled whenever the controller's settings change. Controls linked to a controller of their
// own (the preferences dialog's sample controls) stay linked to it; the walk links the others
// to the program-wide controllers.
//
// How the settings map onto Qt:
// - Look-and-feel kind and native style pick the widget's QStyle: native style is the
//   application's own style (the platform's look); otherwise lfStandard is the classic 3D
//   "Windows" style where QStyleFactory has it, and lfFlat, lfUltraFlat and lfOffice11 are
//   "Fusion" (flat bevels). Check boxes and edit controls take their kind from their border
//   style: ebsNone and ebs3D are standard, ebsSingle, ebsThick and ebsFlat flat, ebsUltraFlat
//   and ebsOffice11 ultra-flat. Palettes stay the application's (only the tree lists'
//   inactive selection colours change, below); fonts are not part of a scheme and stay the
//   application's.
// - Border style of list boxes, memos and tree lists (QFrame-based): ebsNone no frame,
//   ebsSingle a 1-pixel plain box, ebsThick a 2-pixel plain box, ebsFlat a 1-pixel sunken
//   panel, ebs3D a sunken 2-pixel window panel, ebsUltraFlat and ebsOffice11 the style's own
//   thin panel. Line edits, combo boxes and spin boxes have only a frame or none (ebsNone).
//   Group boxes: ebsNone draws the flat group box (a title line only), every other border the
//   full frame.
// - HotTrack: Qt::WA_Hover (the style highlights the control under the mouse). Shadow: a drop
//   shadow effect behind the control. Multiline page controls: tabs without scroll buttons, so
//   that every tab stays visible. Page-control kinds: lfStandard classic tabs, lfFlat and
//   lfUltraFlat document-mode tabs. Button styles of edit controls: the edit's buttons
//   (QToolButton children, e.g. the trailing action of a QLineEdit) are raised only when
//   btsDefault, bts3D or btsOffice11 and no button transparency is chosen; ebtAlways hides nothing
//   but draws them without a frame, like the other transparent settings.
// - Popup border style of combo boxes: the drop-down list's frame (epbsSingle a plain box,
//   epbsFrame3D a raised window panel, epbsFlat and epbsDefault the style's panel).
// - Tree lists: HideSelection hides the selection while the tree has no focus (inactive
//   highlight colours set to the base colours), HideFocus drops the focus rectangle of the
//   current cell, and Tab moves to the next control, not the next cell. The focus rectangle is
//   the item delegate's matter: a tree whose delegate is exactly the plain QStyledItemDelegate
//   gets a TSchemeItemDelegate in its place; any other delegate is the form's own (its editors,
//   its painting) and stays, and a form keeps the scheme's look by deriving its delegates from
//   TSchemeItemDelegate.
// - Edit controls that are not in native style get their border from a style sheet of their
//   own, side by side, unless it is the style's own frame (all four sides, and for ebsSingle and
//   ebsThick the window-frame colour): only the Edges sides; ebsSingle one pixel and ebsThick
//   two in BorderColor (a system colour in the palette's text colour), ebs3D a two-pixel sunken
//   bevel, the flat styles one pixel in the palette's mid shade; with ebsNone no line, or with
//   TransparentBorder an empty pixel of the background on those sides. A control with a style
//   sheet of the form's own keeps it.
//   Every setting is also kept as a dynamic property on the styled control ("dvBorderStyle",
//   "dvEdges", ... see kScheme* below) so that frames and tests can read what it was given.
//
// Forms and frames: the walk descends into plain containers, frames (dvFrame), group boxes,
// page controls and scroll areas; it does not descend into the inner widgets of composite
// controls (editors, item views, buttons).
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStyledItemDelegate>
#include <memory>
#include <vector>

#include "gui/schemes/appearance_options.h"

class QStyle;
class QWidget;
class QTreeView;
class QGroupBox;
class QTabWidget;
class QAbstractButton;

namespace dv {

// Names of the dynamic properties the styling leaves on a control.
inline constexpr const char* kSchemeKindProperty = "dvLookAndFeelKind";
inline constexpr const char* kSchemeNativeProperty = "dvNativeStyle";
inline constexpr const char* kSchemeBorderProperty = "dvBorderStyle";
inline constexpr const char* kSchemeHotTrackProperty = "dvHotTrack";
inline constexpr const char* kSchemeShadowProperty = "dvShadow";
inline constexpr const char* kSchemeTransparentBorderProperty = "dvTransparentBorder";
inline constexpr const char* kSchemeButtonStyleProperty = "dvButtonStyle";
inline constexpr const char* kSchemeButtonTransparencyProperty = "dvButtonTransparency";
inline constexpr const char* kSchemeEdgesProperty = "dvEdges";
inline constexpr const char* kSchemePopupBorderProperty = "dvPopupBorderStyle";
// Set by a form on a QGroupBox that is a radio group (a group of radio buttons).
inline constexpr const char* kRadioGroupProperty = "dvRadioGroup";
// A page control with a non-zero tag keeps its look (the class library's Tag).
inline constexpr const char* kTagProperty = "dvTag";
// Left on a tree list: true when its scheme hides the focus rectangle of the current cell.
inline constexpr const char* kSchemeHideFocusProperty = "dvHideFocus";

// An item delegate that draws a tree list's cells as the tree's scheme says: without the focus
// rectangle when the tree's kSchemeHideFocusProperty is true (read at every paint, so that a
// scheme changed later applies at once). Forms derive their own delegates from it.
class TSchemeItemDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

// A look for edit controls or check boxes, shared by the controls linked to it.
class TSchemeStyleController : public QObject {
  Q_OBJECT

 public:
  enum class TTarget { Edit, Check };
  explicit TSchemeStyleController(TTarget target, QObject* parent = nullptr);

  TTarget Target() const { return target_; }
  // The settings; a check-box controller uses only those of TAppearanceCtrlOptions.
  const TAppearanceEditCtrlOptions& Style() const { return style_; }
  // Copies the settings (an edit group's extras only into an edit controller) and restyles
  // every linked control.
  void SetStyle(const TAppearanceCtrlOptions& style);

  // Links the control (replacing a link to another controller) and styles it now.
  void Link(QWidget* control);
  // The controller a control is linked to; nullptr when none.
  static TSchemeStyleController* ControllerOf(const QWidget* control);
  // Styles one control with this controller's settings without linking it.
  void StyleControl(QWidget* control) const;

 private:
  TTarget target_;
  TAppearanceEditCtrlOptions style_;
  std::vector<QPointer<QWidget>> linked_;
};

// The look-and-feel kind that a check box's border style stands for (the radio-button rule).
TcxLookAndFeelKind KindOfBorderStyle(TcxEditBorderStyle border);
// The style drawing a kind, owned by the applier; the application's style for native.
QStyle* SchemeStyle(TcxLookAndFeelKind kind, bool native);

// Single control styling, shared by the walk and the preferences dialog's samples.
void StyleEditControl(QWidget* control, const TAppearanceEditCtrlOptions& style);
void StyleCheckControl(QWidget* control, const TAppearanceCtrlOptions& style);
void StyleRadioButton(QAbstractButton* button, TcxLookAndFeelKind kind, bool native);
void StyleTreeList(QTreeView* tree, const TAppearanceTreeListOptions& options);
void StyleGroupBox(QGroupBox* group, TcxLookAndFeelKind kind, bool native,
                   TcxEditBorderStyle border, bool shadow);
void StylePageControl(QTabWidget* pages, const TAppearanceTabCtrlOptions& options);
void StyleButton(QAbstractButton* button, TcxLookAndFeelKind kind, bool native);

class TSchemeApplier : public QObject {
  Q_OBJECT

 public:
  // The program's applier, a child of the QApplication (made on first use).
  static TSchemeApplier& Instance();
  // Watches the application for forms being shown (once; later calls do nothing).
  static void Install();
  // Undoes Install: stops watching and forgets the current scheme, so that forms shown
  // afterwards keep their own look (the program's set-up undone, a test's state put back).
  static void Uninstall();

  // Puts the scheme into the applier's own two controllers, makes them the program-wide ones
  // and makes the scheme the one new forms get.
  void Apply(const TAppearanceScheme& scheme);
  // The same settings into the controllers that EditStyleController and CheckStyleController
  // name, without changing the references.
  void UpdateStyleControllers(const TAppearanceScheme& scheme);

  TSchemeStyleController* EditStyleController() const { return edit_reference_; }
  TSchemeStyleController* CheckStyleController() const { return check_reference_; }
  void SetEditStyleController(TSchemeStyleController* controller) { edit_reference_ = controller; }
  void SetCheckStyleController(TSchemeStyleController* controller) {
    check_reference_ = controller;
  }

  // The scheme new forms get; nullptr before the first Apply or ApplySchemeToAllForms.
  const TAppearanceScheme* CurrentScheme() const { return current_.get(); }
  // Styles the controls of a form or frame; nothing when scheme is nullptr.
  void ApplySchemeToControls(QWidget* container, const TAppearanceScheme* scheme);
  // Every form on the screen (top-level widgets) gets the scheme, which also becomes the
  // scheme of new forms.
  void ApplySchemeToAllForms(const TAppearanceScheme* scheme);

  QStyle* StyleFor(TcxLookAndFeelKind kind, bool native);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit TSchemeApplier(QObject* parent);
  void SetCurrent(const TAppearanceScheme& scheme);
  void Walk(QWidget* container, const TAppearanceScheme& scheme);

  TSchemeStyleController* edit_controller_;
  TSchemeStyleController* check_controller_;
  QPointer<TSchemeStyleController> edit_reference_;
  QPointer<TSchemeStyleController> check_reference_;
  std::unique_ptr<TAppearanceScheme> current_;
  int generation_ = 0;
  bool installed_ = false;
  QStyle* standard_style_ = nullptr;
  QStyle* flat_style_ = nullptr;
};

// The free-function forms the forms and the dialog call.
void ApplySchemeToControls(QWidget* container, const TAppearanceScheme* scheme);
void ApplySchemeToAllForms(const TAppearanceScheme* scheme);
void UpdateStyleControllers(const TAppearanceScheme& scheme);

}  // namespace dv
