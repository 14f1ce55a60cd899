// Visual schemes on Qt widgets: style controllers, the walk over a form, the hook for new forms.
#include "gui/schemes/scheme_applier.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QGroupBox>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleFactory>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeView>
#include <typeinfo>

namespace dv {

namespace {

// Turns a scheme's settings into styles, frames, palette colours, shadows, style sheets and
// dynamic properties on Qt widgets. Apply loads the two controllers and keeps a copy of the
// scheme; the event filter or ApplySchemeToAllForms then hands a form to Walk, which sends each
// control it recognises to the matching Style function. Edit controls and check boxes are linked
// to a controller where one is set, so a later SetStyle reaches them without another walk. A
// generation number stamped on each form keeps a repeated Show from walking it again under the
// same scheme. Shown forms are noticed only after Install.
constexpr const char* kControllerProperty = "dvStyleController";
// Holds the generation_ value a form was last walked with. A form without it reads as 0, which
// differs from the 1 that the first SetCurrent produces, so it counts as not yet styled.
constexpr const char* kGenerationProperty = "dvSchemeGeneration";
// A record of the setting only; the visible effect comes from the palette colours set in
// StyleTreeList.
constexpr const char* kHideSelectionProperty = "dvHideSelection";
constexpr const char* kMultilineProperty = "dvMultiline";
// The border style sheet the scheme gave a control, and the mark its selector matches.
constexpr const char* kSchemeBorderSheetProperty = "dvBorderSheet";
constexpr const char* kSchemeBorderOwnerProperty = "dvSchemeBorder";

// QWidget::setStyle repolishes the widget, so an unchanged style is not set again. The widget does
// not take ownership of the style, which therefore has to outlive it.
void SetWidgetStyle(QWidget* widget, QStyle* style) {
  if (widget->style() != style) widget->setStyle(style);
}

// A drop shadow behind the control, or none; another graphics effect a form set stays.
void SetShadow(QWidget* widget, bool shadow) {
  auto* current = qobject_cast<QGraphicsDropShadowEffect*>(widget->graphicsEffect());
  if (shadow && current == nullptr && widget->graphicsEffect() == nullptr) {
    auto* effect = new QGraphicsDropShadowEffect(widget);
    effect->setOffset(2, 2);
    effect->setBlurRadius(4);
    effect->setColor(QColor(0, 0, 0, 110));
    widget->setGraphicsEffect(effect);
  } else if (!shadow && current != nullptr) {
    // Passing nullptr makes the widget delete the effect it holds, so nothing else has to free it.
    widget->setGraphicsEffect(nullptr);
  }
}

void SetHotTrack(QWidget* widget, bool hot_track) {
  widget->setAttribute(Qt::WA_Hover, hot_track);
  widget->setProperty(kSchemeHotTrackProperty, hot_track);
}

// The style does the drawing; the two properties record which settings led to it, because
// different kinds can share one style.
void SetLook(QWidget* widget, TcxLookAndFeelKind kind, bool native) {
  SetWidgetStyle(widget, SchemeStyle(kind, native));
  widget->setProperty(kSchemeKindProperty, static_cast<int>(kind));
  widget->setProperty(kSchemeNativeProperty, native);
}

// A value outside the listed ones leaves the frame as it was. The WinPanel shape brings its own
// width of 2 pixels, which is why ebs3D sets no line width.
void ApplyFrameBorder(QFrame* frame, TcxEditBorderStyle border) {
  switch (border) {
    case ebsNone:
      frame->setFrameStyle(QFrame::NoFrame);
      break;
    case ebsSingle:
      frame->setFrameStyle(QFrame::Box | QFrame::Plain);
      frame->setLineWidth(1);
      break;
    case ebsThick:
      frame->setFrameStyle(QFrame::Box | QFrame::Plain);
      frame->setLineWidth(2);
      break;
    case ebsFlat:
      frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
      frame->setLineWidth(1);
      break;
    case ebs3D:
      frame->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
      break;
    case ebsUltraFlat:
    case ebsOffice11:
      frame->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
      frame->setLineWidth(1);
      break;
  }
}

void ApplyPopupBorder(QFrame* popup, TcxEditPopupBorderStyle border) {
  switch (border) {
    case epbsSingle:
      popup->setFrameStyle(QFrame::Box | QFrame::Plain);
      popup->setLineWidth(1);
      break;
    case epbsFrame3D:
      popup->setFrameStyle(QFrame::WinPanel | QFrame::Raised);
      break;
    case epbsDefault:
    case epbsFlat:
      popup->setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
      break;
  }
}

// The colour a scheme's colour stands for: 0x00BBGGRR as it is; a system colour (high bit) in
// the palette's text colour, the colour of window frames.
QColor SchemeColor(TSchemeColor color, const QPalette& palette) {
  if (color < 0) return palette.color(QPalette::WindowText);
  // Red is in the lowest byte: 0x00FF8000 gives red 0x00, green 0x80 and blue 0xFF.
  return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

// The border of an edit control drawn side by side by a style sheet of the control's own
// (property selector, so that inner widgets keep theirs): the Edges sides only; ebsSingle one
// line and ebsThick two in BorderColor (the only styles that have a border colour), ebs3D a
// two-pixel sunken bevel, the flat styles one line in the palette's frame shade; for ebsNone
// an empty line of the background when TransparentBorder is set. Native style keeps the
// platform's frame (all four sides), and so does a border on all four sides that needs no
// colour of its own (the window-frame colour is the one the style draws its frames in). A style
// sheet a form gave the control itself stays; the scheme then draws nothing on it.
void ApplyBorderSheet(QWidget* control, const TAppearanceEditCtrlOptions& style) {
  // The sheet from the previous call tells the scheme's work from the form's: a non-empty sheet
  // that differs from it was set by someone else. Without this record the scheme would take its
  // own earlier sheet for a foreign one and never update it.
  const QString own = control->property(kSchemeBorderSheetProperty).toString();
  if (!control->styleSheet().isEmpty() && control->styleSheet() != own) return;
  const bool coloured = style.BorderStyle == ebsSingle || style.BorderStyle == ebsThick;
  // True when the frame drawn by the style is enough. For example, ebsSingle on all four edges in
  // kclWindowFrame needs no sheet, while the same border without its top edge, or in another
  // colour, does.
  const bool own_frame = style.Edges.Mask() == kAllBorders.Mask() &&
                         (!coloured || style.BorderColor == kclWindowFrame) &&
                         !(style.BorderStyle == ebsNone && style.TransparentBorder);
  QString sheet;
  // When this is skipped the sheet stays empty, and the end of the function then removes a border
  // that an earlier scheme had put on the control.
  if (!style.NativeStyle && !own_frame) {
    int width = 1;
    QString line = "solid";
    QString colour = control->palette().color(QPalette::Mid).name();
    switch (style.BorderStyle) {
      case ebsNone:
        // A transparent line still takes up its pixel, so the content keeps the same inset as with
        // a visible one-pixel border; width 0 gives that space up.
        if (style.TransparentBorder)
          colour = "transparent";
        else
          width = 0;
        break;
      case ebsSingle:
        colour = SchemeColor(style.BorderColor, control->palette()).name();
        break;
      case ebsThick:
        width = 2;
        colour = SchemeColor(style.BorderColor, control->palette()).name();
        break;
      case ebs3D:
        width = 2;
        line = "inset";
        break;
      // The flat styles keep the starting values: one solid pixel in the palette's Mid colour.
      default:
        break;
    }
    // An edge that is not chosen gets width 0 rather than being left out, so the sheet states all
    // four sides. With ebsThick and only bLeft and bBottom chosen, the widths are 2px left, 0px
    // top, 0px right and 2px bottom.
    const auto side = [&](TcxBorder border) {
      return QString::number(style.Edges.Contains(border) ? width : 0) + "px";
    };
    sheet = QString(
                "*[%1=\"true\"] { border-style: %2; border-color: %3; "
                "border-left-width: %4; border-top-width: %5; border-right-width: %6; "
                "border-bottom-width: %7; }")
                .arg(QString::fromLatin1(kSchemeBorderOwnerProperty), line, colour, side(bLeft),
                     side(bTop), side(bRight), side(bBottom));
  }
  // The mark has to be set before the sheet, since the selector is matched when the sheet is
  // applied and a later property change alone does not make Qt match it again.
  control->setProperty(kSchemeBorderOwnerProperty, !sheet.isEmpty());
  control->setProperty(kSchemeBorderSheetProperty, sheet);
  // Setting a style sheet repolishes the control, so an unchanged one is skipped.
  if (control->styleSheet() != sheet) control->setStyleSheet(sheet);
}

// These properties only record the settings shared by edit controls and check boxes; the drawing
// is done by the callers.
void SetCtrlProperties(QWidget* control, const TAppearanceCtrlOptions& style) {
  control->setProperty(kSchemeBorderProperty, static_cast<int>(style.BorderStyle));
  control->setProperty(kSchemeShadowProperty, style.Shadow);
  control->setProperty(kSchemeTransparentBorderProperty, style.TransparentBorder);
}

bool IsEditor(const QWidget* widget) {
  return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
         qobject_cast<const QComboBox*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
         qobject_cast<const QPlainTextEdit*>(widget);
}

// A top-level widget that is a form (not a popup, tool tip or the like).
bool IsForm(const QWidget* widget) {
  if (!widget->isWindow()) return false;
  const Qt::WindowType type = widget->windowType();
  return type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet || type == Qt::Tool;
}

// Exactly the class named, not a class derived from it: a form's delegate derived from the plain
// one carries editors and painting of its own and must not be exchanged.
template <typename T>
bool IsExactly(const QAbstractItemDelegate* delegate) {
  // The dereference makes typeid report the dynamic type of the object. A qobject_cast would also
  // accept derived delegates.
  return delegate != nullptr && typeid(*delegate) == typeid(T);
}

}  // namespace

// ---- Item delegate ----------------------------------------------------------------------------

void TSchemeItemDelegate::initStyleOption(QStyleOptionViewItem* option,
                                          const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  // The flag is cleared only in the option used for painting, so the view's current cell and
  // keyboard focus are not affected. An option without a widget keeps its flag.
  if (option->widget && option->widget->property(kSchemeHideFocusProperty).toBool())
    option->state &= ~QStyle::State_HasFocus;
}

// ---- Single controls --------------------------------------------------------------------------

TcxLookAndFeelKind KindOfBorderStyle(TcxEditBorderStyle border) {
  // The flat border styles without a return of their own, and any unlisted value, end at
  // lfUltraFlat.
  switch (border) {
    case ebsNone:
    case ebs3D:
      return lfStandard;
    case ebsSingle:
    case ebsThick:
    case ebsFlat:
      return lfFlat;
    case ebsUltraFlat:
    case ebsOffice11:
      break;
  }
  return lfUltraFlat;
}

QStyle* SchemeStyle(TcxLookAndFeelKind kind, bool native) {
  return TSchemeApplier::Instance().StyleFor(kind, native);
}

// Sets the look first and the border sheet last, and records each setting as a property on the
// way. It can be called again on a control with other settings: every step either sets or takes
// back its part, as with the shadow and the sheet.
void StyleEditControl(QWidget* control, const TAppearanceEditCtrlOptions& style) {
  const bool framed = style.BorderStyle != ebsNone;
  SetLook(control, KindOfBorderStyle(style.BorderStyle), style.NativeStyle);
  SetHotTrack(control, style.HotTrack);
  SetShadow(control, style.Shadow);
  SetCtrlProperties(control, style);
  control->setProperty(kSchemeButtonStyleProperty, static_cast<int>(style.ButtonStyle));
  control->setProperty(kSchemeButtonTransparencyProperty,
                       static_cast<int>(style.ButtonTransparency));
  control->setProperty(kSchemeEdgesProperty, static_cast<int>(style.Edges.Mask()));
  control->setProperty(kSchemePopupBorderProperty, static_cast<int>(style.PopupBorderStyle));

  if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    edit->setFrame(framed);
    // Auto-raise is the opposite of a permanent bevel: btsDefault with ebtNone gives raised
    // buttons, while btsDefault with any other transparency leaves them flat until the mouse is
    // over them.
    const bool raised = (style.ButtonStyle == btsDefault || style.ButtonStyle == bts3D ||
                         style.ButtonStyle == btsOffice11) &&
                        style.ButtonTransparency == ebtNone;
    // Only direct children are the edit's own buttons. They need the style set explicitly, because
    // a widget's style does not pass to its children.
    for (QToolButton* button : edit->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)) {
      button->setAutoRaise(!raised);
      SetWidgetStyle(button, control->style());
    }
  } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
    combo->setFrame(framed);
    if (combo->view()) ApplyPopupBorder(combo->view(), style.PopupBorderStyle);
  } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(control)) {
    spin->setFrame(framed);
  } else if (auto* frame = qobject_cast<QFrame*>(control)) {
    // List views and both kinds of text edit arrive here, as they are QFrames without a setFrame
    // switch.
    ApplyFrameBorder(frame, style.BorderStyle);
  }
  ApplyBorderSheet(control, style);
}

void StyleCheckControl(QWidget* control, const TAppearanceCtrlOptions& style) {
  const TcxLookAndFeelKind kind = KindOfBorderStyle(style.BorderStyle);
  SetCtrlProperties(control, style);
  if (control->property(kRadioGroupProperty).toBool()) {
    // A radio group: its items take the check-box look; its frame is the group box's matter.
    SetHotTrack(control, style.HotTrack);
    // The search is recursive, so radio buttons inside nested containers of the group are styled
    // as well.
    for (QRadioButton* item : control->findChildren<QRadioButton*>()) {
      SetLook(item, kind, style.NativeStyle);
      SetHotTrack(item, style.HotTrack);
      SetShadow(item, style.Shadow);
    }
    // Returning here leaves the group box's own style and shadow alone. Walk sets its look from
    // the group box options, and a later SetStyle of the linked controller does not overwrite
    // that.
    return;
  }
  SetLook(control, kind, style.NativeStyle);
  SetHotTrack(control, style.HotTrack);
  SetShadow(control, style.Shadow);
}

void StyleRadioButton(QAbstractButton* button, TcxLookAndFeelKind kind, bool native) {
  SetLook(button, kind, native);
}

void StyleTreeList(QTreeView* tree, const TAppearanceTreeListOptions& options) {
  SetLook(tree, options.Kind, options.NativeStyle);
  // The viewport is a separate child widget and does not inherit the style set on the tree.
  SetWidgetStyle(tree->viewport(), tree->style());
  QPalette palette = tree->palette();
  // The application's palette for this widget supplies the original colours, which the tree's own
  // palette no longer holds once HideSelection has replaced them.
  const QPalette defaults = QApplication::palette(tree);
  // Only the Inactive group changes, so the selection is still visible while the tree's window is
  // active. A selected cell then has the Base background and normal Text colour, like an
  // unselected one.
  if (options.HideSelection) {
    palette.setColor(QPalette::Inactive, QPalette::Highlight,
                     palette.color(QPalette::Inactive, QPalette::Base));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Inactive, QPalette::Text));
  } else {
    palette.setColor(QPalette::Inactive, QPalette::Highlight,
                     defaults.color(QPalette::Inactive, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     defaults.color(QPalette::Inactive, QPalette::HighlightedText));
  }
  tree->setPalette(palette);
  // Only the plain delegate and the scheme's own are exchanged; a form's own delegate stays
  // (one derived from TSchemeItemDelegate follows the property set below).
  tree->setProperty(kSchemeHideFocusProperty, options.HideFocus);
  QAbstractItemDelegate* delegate = tree->itemDelegate();
  if (options.HideFocus && IsExactly<QStyledItemDelegate>(delegate)) {
    // The view does not own its delegate, so the new one gets the tree as its parent. The old one
    // is deleted only when the tree is its parent too, since another owner may share it between
    // views; deleteLater puts this off until control is back in the event loop.
    tree->setItemDelegate(new TSchemeItemDelegate(tree));
    if (delegate->parent() == tree) delegate->deleteLater();
  } else if (!options.HideFocus && IsExactly<TSchemeItemDelegate>(delegate)) {
    tree->setItemDelegate(new QStyledItemDelegate(tree));
    if (delegate->parent() == tree) delegate->deleteLater();
  }
  tree->setTabKeyNavigation(false);
  tree->setProperty(kHideSelectionProperty, options.HideSelection);
  // Changing a dynamic property does not repaint anything, so a new HideFocus value needs this to
  // show at once.
  tree->viewport()->update();
}

void StyleGroupBox(QGroupBox* group, TcxLookAndFeelKind kind, bool native,
                   TcxEditBorderStyle border, bool shadow) {
  SetLook(group, kind, native);
  // The border is reduced to two cases here, flat or full frame; the exact value is kept only in
  // the property below.
  group->setFlat(border == ebsNone);
  SetShadow(group, shadow);
  group->setProperty(kSchemeBorderProperty, static_cast<int>(border));
  group->setProperty(kSchemeShadowProperty, shadow);
}

void StylePageControl(QTabWidget* pages, const TAppearanceTabCtrlOptions& options) {
  SetLook(pages, options.Kind, options.NativeStyle);
  // The tab bar is a child widget, so it needs the style separately to match the page control.
  SetWidgetStyle(pages->tabBar(), pages->style());
  pages->setDocumentMode(options.Kind != lfStandard);
  pages->tabBar()->setUsesScrollButtons(!options.Multiline);
  pages->tabBar()->setElideMode(Qt::ElideNone);
  // Hovering happens on the tab bar, so it gets the attribute. The page control itself only gets
  // the property, for reading back.
  SetHotTrack(pages->tabBar(), options.HotTrack);
  pages->setProperty(kSchemeHotTrackProperty, options.HotTrack);
  pages->setProperty(kMultilineProperty, options.Multiline);
}

void StyleButton(QAbstractButton* button, TcxLookAndFeelKind kind, bool native) {
  SetLook(button, kind, native);
}

// ---- Style controllers ------------------------------------------------------------------------

TSchemeStyleController::TSchemeStyleController(TTarget target, QObject* parent)
    : QObject(parent), target_(target) {
  style_.Reset();
}

void TSchemeStyleController::SetStyle(const TAppearanceCtrlOptions& style) {
  style_.Assign(style);
  // Drops controls that were destroyed and those since linked to another controller. Link does not
  // tell the previous controller, so its list is cleaned here, before restyling; otherwise this
  // controller would overwrite the look of a control it no longer has.
  std::erase_if(linked_, [this](const QPointer<QWidget>& control) {
    return control.isNull() || ControllerOf(control) != this;
  });
  for (const QPointer<QWidget>& control : linked_) StyleControl(control);
}

// Linking a control that already belongs to this controller just restyles it, without a second
// list entry or connection.
void TSchemeStyleController::Link(QWidget* control) {
  if (control == nullptr) return;
  if (ControllerOf(control) != this) {
    // The link is stored on the control itself, as a QObject pointer that ControllerOf casts back.
    // The property decides which controller a control belongs to; linked_ only says whom to
    // restyle.
    control->setProperty(kControllerProperty, QVariant::fromValue(static_cast<QObject*>(this)));
    linked_.emplace_back(control);
    // A controller that goes away unlinks its controls, so that no control names a dead one.
    connect(this, &QObject::destroyed, control,
            [control] { control->setProperty(kControllerProperty, QVariant()); });
  }
  StyleControl(control);
}

// An unset property yields a null pointer, which the cast passes on as nullptr, so an unlinked
// control needs no special case.
TSchemeStyleController* TSchemeStyleController::ControllerOf(const QWidget* control) {
  if (control == nullptr) return nullptr;
  return qobject_cast<TSchemeStyleController*>(
      control->property(kControllerProperty).value<QObject*>());
}

void TSchemeStyleController::StyleControl(QWidget* control) const {
  if (control == nullptr) return;
  if (target_ == TTarget::Edit)
    StyleEditControl(control, style_);
  else
    StyleCheckControl(control, style_);
}

// ---- The applier ------------------------------------------------------------------------------

TSchemeApplier::TSchemeApplier(QObject* parent)
    : QObject(parent),
      edit_controller_(new TSchemeStyleController(TSchemeStyleController::TTarget::Edit, this)),
      check_controller_(new TSchemeStyleController(TSchemeStyleController::TTarget::Check, this)) {
  edit_controller_->setObjectName("escGlobal4");
  check_controller_->setObjectName("cscGlobal4");
}

TSchemeApplier& TSchemeApplier::Instance() {
  // The applier is a child of the application and is destroyed with it. The QPointer then turns
  // null, so a QApplication made later in the same process gets a new applier instead of a
  // dangling pointer.
  static QPointer<TSchemeApplier> instance;
  if (instance.isNull()) instance = new TSchemeApplier(qApp);
  return *instance;
}

void TSchemeApplier::Install() {
  TSchemeApplier& applier = Instance();
  if (applier.installed_) return;
  applier.installed_ = true;
  qApp->installEventFilter(&applier);
}

// Forms already styled keep their look, and the controllers keep their settings and links. Raising
// the generation makes the stamps on those forms out of date for the next scheme.
void TSchemeApplier::Uninstall() {
  TSchemeApplier& applier = Instance();
  if (applier.installed_) qApp->removeEventFilter(&applier);
  applier.installed_ = false;
  applier.current_.reset();
  ++applier.generation_;
}

// Creates each style on first use and keeps it for all widgets. The flat style is made even when
// the standard one is asked for, because it is the fallback where "Windows" does not exist.
QStyle* TSchemeApplier::StyleFor(TcxLookAndFeelKind kind, bool native) {
  if (native) return QApplication::style();
  if (flat_style_ == nullptr) {
    flat_style_ = QStyleFactory::create("Fusion");
    // The application's style used as a fallback belongs to the application, so only a style
    // created here is given this object as its parent.
    if (flat_style_ == nullptr)
      flat_style_ = QApplication::style();
    else
      flat_style_->setParent(this);
  }
  if (kind != lfStandard) return flat_style_;
  if (standard_style_ == nullptr) {
    standard_style_ = QStyleFactory::create("Windows");
    if (standard_style_ == nullptr)
      standard_style_ = flat_style_;
    else
      standard_style_->setParent(this);
  }
  return standard_style_;
}

void TSchemeApplier::SetCurrent(const TAppearanceScheme& scheme) {
  // Passing in the object that CurrentScheme returned changes nothing and leaves the generation
  // alone, so forms already stamped are not walked again when shown.
  if (current_.get() == &scheme) return;
  // The applier keeps its own object, so the scheme passed in need not outlive the call.
  auto copy = std::make_unique<TAppearanceScheme>();
  copy->SchemeName = scheme.SchemeName;
  copy->Assign(scheme);
  current_ = std::move(copy);
  ++generation_;
}

// Controls already linked to the two controllers change at once. Tree lists, group boxes, page
// controls and buttons have no controller and wait for the next walk of their form, which the
// raised generation brings about when it is next shown.
void TSchemeApplier::Apply(const TAppearanceScheme& scheme) {
  edit_controller_->SetStyle(scheme.EditCtrlOptions);
  check_controller_->SetStyle(scheme.CheckBoxOptions);
  edit_reference_ = edit_controller_;
  check_reference_ = check_controller_;
  SetCurrent(scheme);
}

// A reference whose controller was destroyed is null and is skipped. The current scheme and the
// generation stay as they are, so this alone does not cause forms to be walked.
void TSchemeApplier::UpdateStyleControllers(const TAppearanceScheme& scheme) {
  if (edit_reference_) edit_reference_->SetStyle(scheme.EditCtrlOptions);
  if (check_reference_) check_reference_->SetStyle(scheme.CheckBoxOptions);
}

// Neither makes the scheme current nor stamps the container, so a form styled this way can still
// get the current scheme on a later Show.
void TSchemeApplier::ApplySchemeToControls(QWidget* container, const TAppearanceScheme* scheme) {
  if (container == nullptr || scheme == nullptr) return;
  Walk(container, *scheme);
}

void TSchemeApplier::ApplySchemeToAllForms(const TAppearanceScheme* scheme) {
  if (scheme == nullptr) return;
  // Has to come before the loop, which uses both the new generation and the stored copy.
  SetCurrent(*scheme);
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    // Visibility is not tested, so hidden forms are styled too. Their stamp spares them a second
    // walk when they are shown.
    if (!IsForm(widget)) continue;
    widget->setProperty(kGenerationProperty, generation_);
    Walk(widget, *current_);
  }
}

// Recurses through the child widgets; the first matching branch decides. Controls that already
// have a controller are passed over, so new settings reach them only through SetStyle. Newly
// linked ones take the controller's settings, not those of the scheme argument, which is used for
// them only when no reference is set. Whoever walks with a new scheme therefore has to update the
// controllers as well.
void TSchemeApplier::Walk(QWidget* container, const TAppearanceScheme& scheme) {
  const auto& check = scheme.CheckBoxOptions;
  const auto& group = scheme.GroupBoxOptions;
  for (QObject* child : container->children()) {
    if (!child->isWidgetType()) continue;
    auto* w = static_cast<QWidget*>(child);
    if (w->isWindow()) continue;  // a form of its own gets the scheme when it is shown
    if (qobject_cast<QCheckBox*>(w)) {
      if (TSchemeStyleController::ControllerOf(w) == nullptr) {
        if (check_reference_)
          check_reference_->Link(w);
        else
          StyleCheckControl(w, check);
      }
    } else if (auto* radio = qobject_cast<QRadioButton*>(w)) {
      // Radio buttons have no controller: they follow the check box options at each walk.
      StyleRadioButton(radio, KindOfBorderStyle(check.BorderStyle), check.NativeStyle);
    } else if (w->property(kRadioGroupProperty).toBool()) {
      // This branch must come before the one for QGroupBox, which would also match and give the
      // group the plain group box treatment. It does not descend, as StyleCheckControl handles the
      // radio buttons inside.
      if (TSchemeStyleController::ControllerOf(w) == nullptr) {
        if (check_reference_)
          check_reference_->Link(w);
        else
          StyleCheckControl(w, check);
      }
      SetLook(w, group.Kind, group.NativeStyle);
    } else if (auto* tree = qobject_cast<QTreeView*>(w)) {
      // Trees, lists and text edits are scroll areas as well, so their branches must stay ahead of
      // the QAbstractScrollArea one, which would leave them unstyled.
      StyleTreeList(tree, scheme.TreeListOptions);
    } else if (qobject_cast<QListView*>(w) || IsEditor(w)) {
      if (TSchemeStyleController::ControllerOf(w) == nullptr) {
        if (edit_reference_)
          edit_reference_->Link(w);
        else
          StyleEditControl(w, scheme.EditCtrlOptions);
      }
    } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
      StyleGroupBox(box, group.Kind, group.NativeStyle, group.BorderStyle, group.Shadow);
      Walk(box, scheme);
    } else if (auto* pages = qobject_cast<QTabWidget*>(w)) {
      // A missing tag reads as 0 and allows styling. isVisibleTo asks whether the tabs would show
      // if the page control did, so the test also works on a form that is still hidden.
      if (pages->property(kTagProperty).toInt() == 0 && pages->tabBar()->isVisibleTo(pages) &&
          pages->objectName() != "pcWizard")
        StylePageControl(pages, scheme.TabCtrlOptions);
      // The pages are walked even when the tabs keep their look, so the controls on them still get
      // the scheme.
      Walk(pages, scheme);
    } else if (auto* button = qobject_cast<QPushButton*>(w)) {
      StyleButton(button, scheme.ButtonOptions.Kind, scheme.ButtonOptions.NativeStyle);
    } else if (qobject_cast<QAbstractButton*>(w)) {
      // Tool buttons and the like keep the form's look.
    } else if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) {
      // The content of a QScrollArea lies under its viewport. Other scroll areas keep the form's
      // look and are not entered.
      if (qobject_cast<QScrollArea*>(area)) Walk(area->viewport(), scheme);
    } else {
      Walk(w, scheme);
    }
  }
}

bool TSchemeApplier::eventFilter(QObject* watched, QEvent* event) {
  // The filter sees the events of every object in the application, so the cheap type test comes
  // first.
  if (event->type() == QEvent::Show && current_ && watched->isWidgetType()) {
    auto* widget = static_cast<QWidget*>(watched);
    if (IsForm(widget) && widget->property(kGenerationProperty).toInt() != generation_) {
      // Stamped before the walk, so that a further Show of the same form finds it already done.
      widget->setProperty(kGenerationProperty, generation_);
      Walk(widget, *current_);
    }
  }
  // The event is only observed: the base class returns false and the form receives its Show as
  // usual.
  return QObject::eventFilter(watched, event);
}

// Like the functions below, it creates the applier if there is none yet, so the QApplication must
// already exist to become its parent.
void ApplySchemeToControls(QWidget* container, const TAppearanceScheme* scheme) {
  TSchemeApplier::Instance().ApplySchemeToControls(container, scheme);
}

void ApplySchemeToAllForms(const TAppearanceScheme* scheme) {
  TSchemeApplier::Instance().ApplySchemeToAllForms(scheme);
}

void UpdateStyleControllers(const TAppearanceScheme& scheme) {
  TSchemeApplier::Instance().UpdateStyleControllers(scheme);
}

}  // namespace dv
