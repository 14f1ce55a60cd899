// The message and input boxes: layout from the font's average character size, the button-width
// cache, the wrappers that run a box modally.
#include "gui/dialogs/message_dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QTextDocument>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "baseapp/lang_strings.h"
#include "gui/dialogs/form_utilities.h"
#include "gui/dialogs/help_topics.h"
#include "gui/lang_text.h"

namespace dv {
namespace {

// Shared by both kinds of form. Each Create function copies it into the form it builds, so a later
// change leaves forms already built with the handler they had.
TDialogShowHandler show_handler;
// Indexed by the value of TMsgDlgBtn. A stored width already includes 8 pixels of padding, and 0
// means that the caption has yet to be measured.
std::array<int, kMsgDlgButtonCount> button_widths{};

// One button kind: name becomes the button's object name, ident is the key of its language text,
// caption the English default and result the modal result a click gives.
struct TButtonInfo {
  const char* name;
  const char* ident;
  const char* caption;
  int result;
};

// Read by casting a TMsgDlgBtn to an index, so the rows must stand in the order of that enum. A
// new kind needs its row at the matching place and a larger kMsgDlgButtonCount.
constexpr std::array<TButtonInfo, kMsgDlgButtonCount> kButtons = {{
    {"Yes", "SMsgDlgYes", "&Yes", mrYes},
    {"No", "SMsgDlgNo", "&No", mrNo},
    {"OK", "SMsgDlgOK", "OK", mrOk},
    {"Cancel", "SMsgDlgCancel", "Cancel", mrCancel},
    {"Abort", "SMsgDlgAbort", "A&bort", mrAbort},
    {"Retry", "SMsgDlgRetry", "&Repeat", mrRetry},
    {"Ignore", "SMsgDlgIgnore", "S&kip", mrIgnore},
    {"All", "SMsgDlgAll", "&All", mrAll},
    {"NoToAll", "SMsgDlgNoToAll", "No &for all", mrNoToAll},
    {"YesToAll", "SMsgDlgYesToAll", "Yes for a&ll", mrYesToAll},
    {"Help", "SMsgDlgHelp", "&Help", mrNone},
    {"Details", "SMsgDlgDetails", "&Details >>", mrNone},
}};

// a * b / c rounded to the nearest, halves away from zero.
int MulDiv(int a, int b, int c) {
  // A zero divisor gives -1 instead of a division fault. The calls here divide by 4 or 8.
  if (c == 0) return -1;
  // Widened before multiplying, so that the product of two ints cannot overflow. With a = 55, b =
  // 6 and c = 4, 330 plus the half of 2 is 332, and 332 / 4 gives 83 for the exact 82.5.
  const long long product = static_cast<long long>(a) * b;
  const long long half = std::abs(static_cast<long long>(c)) / 2;
  return static_cast<int>(((product < 0) != (c < 0) ? product - half : product + half) / c);
}

// The average character size of a font: the 52 letters measured together, the width / 52.
QSize AverageCharSize(const QFont& font) {
  const QFontMetrics metrics(font);
  const int width = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // The integer division drops the fraction: letters measuring 338 pixels together give a width of
  // 6, not 6.5.
  return {width / 52, metrics.height()};
}

QRect ScreenRect() {
  // The whole screen, including any part taken by a taskbar. The fixed size below stands in when
  // there is no primary screen, so that the layout never divides up an empty rectangle.
  if (QScreen* screen = QGuiApplication::primaryScreen()) return screen->geometry();
  return {0, 0, 1024, 768};
}

QString WithoutMnemonic(QString text) {
  // Removes each ampersand that is not followed by another one, which takes the marker out of
  // "&Yes" and leaves "A & B" of "A && B". Without this the measured caption would be wider than
  // the one drawn.
  text.remove(QRegularExpression("&(?!&)"));
  return text.replace("&&", "&");
}

// The size of text word-wrapped within width pixels.
QSize WrappedSize(const QFontMetrics& metrics, int width, const QString& text) {
  // The height of 0 does not limit the result, as boundingRect returns the space the text needs.
  // The width is kept at 1 or more so that wrapping has a valid rectangle to work in.
  return metrics
      .boundingRect(QRect(0, 0, std::max(width, 1), 0), Qt::TextWordWrap | Qt::TextExpandTabs, text)
      .size();
}

// The lines of a message: breaks are CR LF, LF CR, CR or LF.
QStringList MessageLines(const QString& text) {
  // The pairs come first in the pattern, so that CR LF counts as one break: "a\r\n\r\nb" gives
  // "a", an empty line and "b". An empty text gives one empty line.
  return text.split(QRegularExpression("\r\n|\n\r|\r|\n"));
}

// The text with every line break as LF, the only one Qt's labels break at.
QString WithLineFeeds(const QString& text) {
  return MessageLines(text).join('\n');
}

QFont MainWindowFont() {
  // Takes the first main window found among the top-level widgets, visible or not; without one the
  // application's font serves.
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->inherits("QMainWindow")) return widget->font();
  return QApplication::font();
}

QPixmap StockIcon(TMsgDlgType type) {
  QStyle::StandardPixmap pixmap;
  switch (type) {
    case TMsgDlgType::mtWarning:
      pixmap = QStyle::SP_MessageBoxWarning;
      break;
    case TMsgDlgType::mtError:
      pixmap = QStyle::SP_MessageBoxCritical;
      break;
    case TMsgDlgType::mtInformation:
      pixmap = QStyle::SP_MessageBoxInformation;
      break;
    case TMsgDlgType::mtConfirmation:
      pixmap = QStyle::SP_MessageBoxQuestion;
      break;
    default:
      // A null pixmap for mtCustom. CreateMessageDialog tests for it and then reserves no room for
      // an icon.
      return {};
  }
  return QApplication::style()->standardIcon(pixmap).pixmap(32, 32);
}

// Echoes a password with one chosen character in place of the style's.
class TPasswordCharStyle : public QProxyStyle {
 public:
  explicit TPasswordCharStyle(QChar password_char) : password_char_(password_char) {}
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returned) const override {
    // A QLineEdit in password mode asks its style for this hint, and the answer is the character's
    // code. Other hints pass through to the proxied style, so the edit otherwise looks as usual.
    if (hint == SH_LineEdit_PasswordCharacter) return password_char_.unicode();
    return QProxyStyle::styleHint(hint, option, widget, returned);
  }

 private:
  QChar password_char_;
};

// With one coordinate negative, that axis keeps the position the form already has, which is the
// centred one set when it was built. The form must have its final size before this is called, as
// centring uses its width and height: 400 pixels wide on a screen of 1920 gives a left edge of 960
// - 200 = 760.
void PlaceForm(QWidget* form, int x, int y) {
  if (x < 0 && y < 0) {
    const QRect screen = ScreenRect();
    form->move(screen.x() + screen.width() / 2 - form->width() / 2,
               screen.y() + screen.height() / 2 - form->height() / 2);
    return;
  }
  if (x >= 0) form->move(x, form->y());
  if (y >= 0) form->move(form->x(), y);
}

}  // namespace

void SetDialogShowHandler(TDialogShowHandler handler) {
  show_handler = std::move(handler);
}

const TDialogShowHandler& DialogShowHandler() {
  return show_handler;
}

void ResetButtonWidthCache() {
  button_widths.fill(0);
}

int CachedButtonWidth(TMsgDlgBtn button) {
  return button_widths[static_cast<std::size_t>(button)];
}

QString MessageButtonCaption(TMsgDlgBtn button) {
  const TButtonInfo& info = kButtons[static_cast<std::size_t>(button)];
  return LangText(info.ident, info.caption);
}

QString MessageDialogCaption(TMsgDlgType type) {
  switch (type) {
    case TMsgDlgType::mtWarning:
      return LangText("SMsgDlgWarning", "Warning");
    case TMsgDlgType::mtError:
      return LangText("SMsgDlgError", "Error");
    case TMsgDlgType::mtInformation:
      return LangText("SMsgDlgInformation", "Information");
    case TMsgDlgType::mtConfirmation:
      return LangText("SMsgDlgConfirm", "Question");
    // Leaves the switch to reach the application's display name below, which also gives a value
    // outside the enum a defined result.
    case TMsgDlgType::mtCustom:
      break;
  }
  return QGuiApplication::applicationDisplayName();
}

int MessageButtonResult(TMsgDlgBtn button) {
  return kButtons[static_cast<std::size_t>(button)].result;
}

// ---------------------------------------------------------------------------------------------
// TMessageForm

TMessageForm::TMessageForm(QWidget* owner) : QDialog(owner) {
  setObjectName("fmMessage");
  // Holds only until PrepareBox gives the form the main window's font, so a box from
  // CreateMessageDialog does not show it.
  setFont(QApplication::font("QMessageBox"));
}

void TMessageForm::HelpButtonClick() {
  // Both values are read at the click, so they may be set any time after the form is built; the
  // wrappers set them before exec.
  ShowHelpTopic(help_file_, help_context_);
}

void TMessageForm::DetailsButtonClick() {
  // The memo already lies just below the folded client area, so growing the form is enough to
  // reveal it. A folded height of 112 with a details height of 90 switches between 112 and 202.
  const int height =
      details_shown_ ? this->height() - details_height_ : this->height() + details_height_;
  details_shown_ = !details_shown_;
  // The size is fixed, so a plain resize could not change it; the limits have to move together
  // with the height.
  setFixedSize(width(), height);
}

void TMessageForm::reject() {
  // QDialog's own reject would finish with 0, which equals mrNone. Escape and the close box both
  // arrive here and so end with the result of a real choice.
  done(cancel_result_);
}

void TMessageForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Runs after the base class has handled the event, at every show, and on the copy of the handler
  // this form took when it was built.
  if (show_handler_) show_handler_(this);
}

namespace {

// A box's window kind and font, and the measures its layout is counted in: the font's average
// character size and the screen.
struct TBoxMeasures {
  QFontMetrics metrics;
  int x;
  int y;
  QRect screen;
};

// Must run before anything is measured or placed: the metrics and the average size are taken from
// the font set here, and the rest of the layout is counted in them.
TBoxMeasures PrepareBox(QDialog* form) {
  form->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                       Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  form->setFont(MainWindowFont());
  const QSize average = AverageCharSize(form->font());
  return {QFontMetrics(form->font()), average.width(), average.height(), ScreenRect()};
}

}  // namespace

// Works in two passes. First it measures the buttons, message, check box and details to find the
// client size, then it creates the widgets at fixed positions, without a Qt layout. A change to
// one measure therefore has to be carried through to the positions computed from it.
TMessageForm* CreateMessageDialog(const QString& message, TMsgDlgType dlg_type,
                                  TMsgDlgButtons buttons, const QString& check_caption,
                                  const QString& details) {
  const QString msg = WithLineFeeds(message);
  auto* form = new TMessageForm(QApplication::activeWindow());
  form->setLayoutDirection(QApplication::layoutDirection());
  const TBoxMeasures box = PrepareBox(form);
  const QFontMetrics& metrics = box.metrics;
  const int x = box.x;
  const int y = box.y;
  const QRect screen = box.screen;
  const int half_screen = screen.width() / 2;

  // Distances are counted in quarters of the average width and eighths of the average height, so
  // they grow with the font. An average of 6 by 16 gives margins of 12 and 16, spacings of 15 and
  // 20, buttons of at least 83 by 28 and 12 between buttons.
  const int horizontal_margin = MulDiv(8, x, 4);
  const int vertical_margin = MulDiv(8, y, 8);
  const int horizontal_spacing = MulDiv(10, x, 4);
  const int vertical_spacing = MulDiv(10, y, 8);
  int button_width = MulDiv(55, x, 4);
  const int button_height = MulDiv(14, y, 8);
  const int button_spacing = MulDiv(8, x, 4);

  int button_count = 0;
  for (int i = 0; i < kMsgDlgButtonCount; ++i) {
    const auto kind = static_cast<TMsgDlgBtn>(i);
    if (!buttons.Contains(kind)) continue;
    ++button_count;
    // Measured without the mnemonic marker, and kept for later boxes until the cache is reset.
    if (button_widths[i] == 0)
      button_widths[i] = metrics.horizontalAdvance(WithoutMnemonic(MessageButtonCaption(kind))) + 8;
    // The buttons of a box share one width: that of the widest caption present, or the minimum
    // above if that is larger.
    button_width = std::max(button_width, button_widths[i]);
  }

  // The message: one line each as wide as it is, wrapped at half the screen when wider. The
  // widest line sets the width, so that no line of a proportional font is cut off.
  const QSize wrapped = WrappedSize(metrics, half_screen, msg);
  int longest = 0;
  for (const QString& line : MessageLines(msg))
    longest = std::max(longest, metrics.horizontalAdvance(line));
  // The 10 pixels are slack beside the longest line. On a screen 1920 wide, a line of 955 pixels
  // makes 965, which exceeds the half of 960, so the label wraps and takes the width measured for
  // wrapped text.
  QRect text_rect(0, 0, longest + 10, wrapped.height());
  if (text_rect.width() > half_screen) {
    form->word_wrap_ = true;
    text_rect.setWidth(wrapped.width());
  }

  if (!check_caption.isEmpty()) {
    // The box's own measure: its indicator and the space beside it differ between styles.
    QCheckBox probe(check_caption);
    probe.setFont(form->font());
    // Capped at half the screen. Widening the text area here is harmless to the height found
    // above, since a wider label never needs more lines.
    const int width = std::min(probe.sizeHint().width(), half_screen);
    if (width > text_rect.width()) text_rect.setWidth(width);
  }
  // Both are needed for a memo. With the button but no text the button still appears, but
  // disabled.
  const bool with_details = buttons.Contains(TMsgDlgBtn::mbDetails) && !details.isEmpty();
  QSize details_size;
  if (with_details) {
    // A width this large means that only line breaks end a line, which matches the memo's NoWrap
    // mode.
    details_size = WrappedSize(metrics, INT_MAX / 2, details);
    // At most a quarter of the screen, so long detail lines do not stretch the box; the memo's
    // horizontal scroll bar reaches the rest.
    const int width = std::min(details_size.width() + 18, screen.width() / 4);
    if (width > text_rect.width()) text_rect.setWidth(width);
  }

  const QPixmap icon = StockIcon(dlg_type);
  int icon_text_width = text_rect.width();
  int icon_text_height = text_rect.height();
  if (!icon.isNull()) {
    icon_text_width += horizontal_spacing + 32;
    icon_text_height = std::max(icon_text_height, 32);
  }
  // The gaps number one fewer than the buttons: two of 83 with a gap of 12 make 178. Without
  // buttons the formula would turn negative, hence the 0.
  const int group_width =
      button_count == 0 ? 0 : button_count * button_width + (button_count - 1) * button_spacing;
  // At least as wide as the frame around it needs to show the whole title.
  const int client_width =
      std::max(std::max(icon_text_width, group_width) + 2 * horizontal_margin,
               WindowTitleWidth(MessageDialogCaption(dlg_type)));

  // The difference is the room taken by the icon and its spacing. A text of 200 with an icon makes
  // 247, so with a margin of 12 the label starts at 59; without an icon it starts at the margin.
  const int label_left = icon_text_width - text_rect.width() + horizontal_margin;
  int check_height = 0;
  if (!check_caption.isEmpty()) {
    form->check_box_ = new QCheckBox(check_caption, form);
    form->check_box_->setObjectName("chBox");
    // Beside the icon as the message is; without an icon under the message, so that the box
    // stays inside the form.
    const int left = icon.isNull() ? label_left : 2 * horizontal_margin + 32 + text_rect.left();
    // As text_rect starts at 0, bottom() + 1 is its height. The extra spacing also has to make up
    // for the vertical margin by which the message itself is moved down.
    form->check_box_->setGeometry(left, text_rect.bottom() + 1 + vertical_spacing + 5,
                                  text_rect.width(), 21);
    check_height = 21;
  }
  const int content_height = std::max(text_rect.height() + check_height, icon_text_height);
  // Has to agree with button_top below. Content of 32 with buttons of 28, a spacing of 20 and
  // margins of 16 gives 112; the buttons then start at 68 and end at 96, one margin above the
  // edge.
  int client_height = content_height + button_height + vertical_spacing + 2 * vertical_margin;

  if (with_details) {
    form->memo_ = new QPlainTextEdit(form);
    form->memo_->setObjectName("Memo");
    form->memo_->setReadOnly(true);
    form->memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
    form->memo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    form->memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The measured lines plus the memo's frame, margins and bottom scroll bar, so that the
    // lines measured are the lines seen.
    const int chrome = 2 * form->memo_->frameWidth() +
                       2 * static_cast<int>(form->memo_->document()->documentMargin()) +
                       form->memo_->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const int memo_height = std::min(details_size.height() + chrome, screen.height() / 4);
    // Its top is the folded client height, so the memo is outside the visible area until
    // DetailsButtonClick enlarges the form.
    form->memo_->setGeometry(horizontal_margin, client_height, client_width - 2 * horizontal_margin,
                             memo_height);
    form->memo_->setPlainText(details);
    form->details_height_ = memo_height + vertical_margin;
  }

  form->setFixedSize(client_width, client_height);
  // PlaceForm relies on this position when only one coordinate is given.
  form->move(screen.x() + screen.width() / 2 - client_width / 2,
             screen.y() + screen.height() / 2 - client_height / 2);
  form->setWindowTitle(MessageDialogCaption(dlg_type));

  if (!icon.isNull()) {
    auto* image = new QLabel(form);
    image->setObjectName("Image");
    image->setPixmap(icon);
    image->setGeometry(horizontal_margin, vertical_margin, 32, 32);
  }

  form->message_ = new QLabel(msg, form);
  form->message_->setObjectName("ALabel");
  // Keeps Qt from reading a message that looks like markup as rich text, which would also upset
  // the measured size.
  form->message_->setTextFormat(Qt::PlainText);
  form->message_->setWordWrap(form->word_wrap_);
  form->message_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  form->message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  int left = label_left;
  // Mirrors the label within the client width: with 300 wide, a left of 59 and a text of 200, it
  // moves to 300 - 59 - 200 = 41.
  if (form->layoutDirection() == Qt::RightToLeft) left = client_width - left - text_rect.width();
  form->message_->setGeometry(left, vertical_margin, text_rect.width(), text_rect.height());

  // OK is preferred, then Yes, then Retry. Retry is assumed without a check, so a box with none of
  // the three ends up with no default button.
  TMsgDlgBtn default_kind = TMsgDlgBtn::mbRetry;
  if (buttons.Contains(TMsgDlgBtn::mbOK))
    default_kind = TMsgDlgBtn::mbOK;
  else if (buttons.Contains(TMsgDlgBtn::mbYes))
    default_kind = TMsgDlgBtn::mbYes;
  std::optional<TMsgDlgBtn> cancel_kind;
  // The first kind present wins: a Yes/No box answers Escape with mrNo. A box with just Abort and
  // Retry has no cancel button, and cancel_result_ becomes mrCancel.
  for (TMsgDlgBtn kind : {TMsgDlgBtn::mbCancel, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbOK})
    if (buttons.Contains(kind)) {
      cancel_kind = kind;
      break;
    }
  form->cancel_result_ = cancel_kind ? MessageButtonResult(*cancel_kind) : mrCancel;

  int button_left = (client_width - group_width) / 2;
  const int button_top = content_height + vertical_margin + vertical_spacing;
  // Start of the tab chain: the check box if there is one, then the buttons from left to right.
  QWidget* previous = form->check_box_;
  for (int i = 0; i < kMsgDlgButtonCount; ++i) {
    const auto kind = static_cast<TMsgDlgBtn>(i);
    if (!buttons.Contains(kind)) continue;
    auto* button = new QPushButton(MessageButtonCaption(kind), form);
    form->buttons_[i] = button;
    button->setObjectName(kButtons[i].name);
    button->setGeometry(button_left, button_top, button_width, button_height);
    // Buttons in a dialog are auto-default otherwise, and the one with the focus would take over
    // the Enter key from the default chosen above.
    button->setAutoDefault(false);
    button_left += button_width + button_spacing;
    if (previous != nullptr) QWidget::setTabOrder(previous, button);
    previous = button;
    if (kind == default_kind) {
      button->setDefault(true);
      form->default_button_ = button;
    }
    if (cancel_kind && kind == *cancel_kind) form->cancel_button_ = button;
    const int result = kButtons[i].result;
    // Help and Details act on the open box and do not call done, so their mrNone never becomes the
    // box's result.
    if (kind == TMsgDlgBtn::mbHelp) {
      QObject::connect(button, &QPushButton::clicked, form, &TMessageForm::HelpButtonClick);
    } else if (kind == TMsgDlgBtn::mbDetails) {
      button->setEnabled(!details.isEmpty());
      QObject::connect(button, &QPushButton::clicked, form, &TMessageForm::DetailsButtonClick);
    } else {
      // The result is captured by value, because the local variable is gone by the time of the
      // click.
      QObject::connect(button, &QPushButton::clicked, form, [form, result] { form->done(result); });
    }
  }
  if (form->default_button_ != nullptr) form->default_button_->setFocus();
  form->show_handler_ = show_handler;
  return form;
}

int MessageDlgPosHelpEx(const QString& msg, TMsgDlgType dlg_type, TMsgDlgButtons buttons,
                        int help_ctx, int x, int y, const QString& help_file_name,
                        const QString& details) {
  // Owns the form, so it is deleted on return, after exec has delivered the result.
  std::unique_ptr<TMessageForm> form(CreateMessageDialog(msg, dlg_type, buttons, {}, details));
  form->SetHelpContext(help_ctx);
  form->SetHelpFile(help_file_name);
  PlaceForm(form.get(), x, y);
  return form->exec();
}

int MessageDlgEx(const QString& msg, TMsgDlgType dlg_type, TMsgDlgButtons buttons, int help_ctx,
                 const QString& details) {
  return MessageDlgPosHelpEx(msg, dlg_type, buttons, help_ctx, -1, -1, {}, details);
}

int MessageDlgPosEx(const QString& msg, TMsgDlgType dlg_type, TMsgDlgButtons buttons, int help_ctx,
                    int x, int y, const QString& details) {
  return MessageDlgPosHelpEx(msg, dlg_type, buttons, help_ctx, x, y, {}, details);
}

int MessageDlgWithCheck(const QString& msg, TMsgDlgType dlg_type, TMsgDlgButtons buttons,
                        int help_ctx, const QString& check_caption, bool& checked) {
  std::unique_ptr<TMessageForm> form(CreateMessageDialog(msg, dlg_type, buttons, check_caption));
  // The check box exists only for a non-empty caption; without one, checked is neither read nor
  // written.
  if (form->CheckBox() != nullptr) form->CheckBox()->setChecked(checked);
  form->SetHelpContext(help_ctx);
  PlaceForm(form.get(), -1, -1);
  const int result = form->exec();
  // Taken over whatever button closed the box, Escape included; a caller that wants it only on OK
  // must look at the result.
  if (form->CheckBox() != nullptr) checked = form->CheckBox()->isChecked();
  return result;
}

void ShowMessagePosEx(const QString& msg, int x, int y, const QString& details) {
  TMsgDlgButtons buttons{TMsgDlgBtn::mbOK};
  if (!details.isEmpty()) buttons.Include(TMsgDlgBtn::mbDetails);
  MessageDlgPosEx(msg, TMsgDlgType::mtCustom, buttons, 0, x, y, details);
}

void ShowMessageEx(const QString& msg, const QString& details) {
  ShowMessagePosEx(msg, -1, -1, details);
}

// Override cursors are stacked, so the loop takes them back until none is left. They are not set
// again after the box closes.
void ErrorMessage(const QString& msg, const QString& details) {
  while (QApplication::overrideCursor() != nullptr) QApplication::restoreOverrideCursor();
  QApplication::beep();
  TMsgDlgButtons buttons{TMsgDlgBtn::mbOK};
  if (!details.isEmpty()) buttons.Include(TMsgDlgBtn::mbDetails);
  MessageDlgEx(msg, TMsgDlgType::mtError, buttons, 0, details);
}

void InfoMessage(const QString& msg, const QString& details) {
  QApplication::beep();
  TMsgDlgButtons buttons{TMsgDlgBtn::mbOK};
  if (!details.isEmpty()) buttons.Include(TMsgDlgBtn::mbDetails);
  MessageDlgEx(msg, TMsgDlgType::mtInformation, buttons, 0, details);
}

bool ConfirmMessage(const QString& msg) {
  QApplication::beep();
  return MessageDlgEx(msg, TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, 0) ==
         mrYes;
}

TMessageForm* OpenConfirmMessage(QWidget* owner, const QString& msg,
                                 std::function<void(bool yes)> on_answer) {
  QApplication::beep();
  TMessageForm* form =
      CreateMessageDialog(msg, TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo});
  // Setting a parent resets the window flags, so they are passed along; without them the form
  // would become a plain child widget inside owner.
  if (owner) form->setParent(owner, form->windowFlags());
  // The returned pointer is good only until the box is closed.
  form->setAttribute(Qt::WA_DeleteOnClose);
  form->setWindowModality(Qt::ApplicationModal);
  // Needed after the parent is set, since setParent also moves the widget.
  PlaceForm(form, -1, -1);
  // The finished signal comes from done, so the buttons, Escape and the close box all end here. An
  // empty on_answer is allowed.
  QObject::connect(form, &QDialog::finished, form, [answer = std::move(on_answer)](int result) {
    if (answer) answer(result == mrYes);
  });
  form->show();
  return form;
}

// ---------------------------------------------------------------------------------------------
// The input box

TInputQueryForm::TInputQueryForm(QWidget* owner) : QDialog(owner) {
  setObjectName("fmInputQuery");
}

void TInputQueryForm::reject() {
  // The base class would finish with 0 instead of mrCancel.
  done(mrCancel);
}

void TInputQueryForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (show_handler_) show_handler_(this);
}

// The single-line layout has fixed positions counted in the font's measures. A wider prompt widens
// the edit and shifts the buttons, and a prompt of several lines also pushes both down.
TInputQueryForm* CreateInputQueryDialog(const QString& caption, const QString& prompt_text,
                                        const QString& value, QChar password_char) {
  const QString prompt = WithLineFeeds(prompt_text);
  auto* form = new TInputQueryForm(QApplication::activeWindow());
  const TBoxMeasures box = PrepareBox(form);
  form->setWindowTitle(caption);
  const QFontMetrics& metrics = box.metrics;
  const int x = box.x;
  const int y = box.y;
  const QRect screen = box.screen;
  const int half_screen = screen.width() / 2;
  const int default_width = MulDiv(180, x, 4);
  int client_width = default_width;

  form->prompt_ = new QLabel(prompt, form);
  form->prompt_->setObjectName("Prompt");
  form->prompt_->setTextFormat(Qt::PlainText);
  const QPoint prompt_at(MulDiv(4, x, 4), MulDiv(4, y, 8));
  const int prompt_width = metrics.horizontalAdvance(prompt);
  // The width is that of the whole prompt in one row. Reaching half the screen or containing a
  // line break is enough for the multi-line layout.
  form->multi_line_ = prompt_width >= half_screen || prompt.contains('\n');
  QRect rect;
  if (!form->multi_line_) {
    form->prompt_->setGeometry(QRect(prompt_at, QSize(prompt_width, metrics.height())));
    if (prompt_width > client_width) client_width = prompt_width + 10;
  } else {
    form->prompt_->setWordWrap(true);
    const QSize wrapped = WrappedSize(metrics, half_screen, prompt);
    // Moved clear of the form's edges, keeping the size it was measured at so that it wraps
    // into the same lines.
    rect = QRect(QPoint(10, 5), wrapped);
    form->prompt_->setGeometry(rect);
    // Never narrower than the single-line box, so that the edit and the buttons keep their
    // places for a short prompt of several lines.
    client_width = std::max(default_width, rect.right() + 1 + 5);
  }
  // Never negative, as both branches keep client_width at default_width or more. With an average
  // width of 6 the default is 270, so a prompt of 300 gives 310 and an extra of 40: the edit grows
  // from 258 to 298 and the buttons move right by 20.
  const int extra_width = client_width - default_width;

  form->edit_ = new QLineEdit(form);
  form->edit_->setObjectName("Edit");
  // No cut: QLineEdit would otherwise cut the text at its default limit.
  form->edit_->setMaxLength(INT_MAX);
  const int edit_height = form->edit_->sizeHint().height();
  const int edit_top = form->multi_line_ ? rect.bottom() + 1 + 10 : MulDiv(15, y, 8);
  form->edit_->setGeometry(form->prompt_->x(), edit_top, MulDiv(172, x, 4) + extra_width,
                           edit_height);
  if (!password_char.isNull()) {
    auto* style = new TPasswordCharStyle(password_char);
    // setStyle does not take ownership, so the edit is made the style's parent and the two are
    // deleted together.
    style->setParent(form->edit_);
    form->edit_->setStyle(style);
    form->edit_->setEchoMode(QLineEdit::Password);
  }
  form->edit_->setText(value);
  // Typing replaces the preset value at once.
  form->edit_->selectAll();
  // With a buddy set, an ampersand in the prompt marks the key that moves the focus to the edit.
  form->prompt_->setBuddy(form->edit_);

  // On several lines the 20 is 10 above the edit and 10 below it. On a single line the buttons
  // move down only for a tall edit: with an average height of 16 they stand at 74, but an edit of
  // 40 from 30 pushes them to 78.
  const int button_top = form->multi_line_ ? edit_height + rect.bottom() + 1 + 20
                                           : std::max(MulDiv(37, y, 8), edit_top + edit_height + 8);
  const int button_width = MulDiv(50, x, 4);
  const int button_height = MulDiv(14, y, 8);
  // In the default rounding mode an extra of 41 gives 20 and one of 43 gives 22.
  const int half_extra = static_cast<int>(std::nearbyint(extra_width / 2.0));  // halves to even

  form->ok_ = new QPushButton(MessageButtonCaption(TMsgDlgBtn::mbOK), form);
  form->ok_->setObjectName("OK");
  form->ok_->setGeometry(MulDiv(38, x, 4) + half_extra, button_top, button_width, button_height);
  form->ok_->setDefault(true);
  QObject::connect(form->ok_, &QPushButton::clicked, form, [form] { form->done(mrOk); });
  form->cancel_ = new QPushButton(MessageButtonCaption(TMsgDlgBtn::mbCancel), form);
  form->cancel_->setObjectName("Cancel");
  form->cancel_->setGeometry(MulDiv(92, x, 4) + half_extra, button_top, button_width,
                             button_height);
  // Focus on Cancel then does not make it the default, and Enter in the edit presses OK.
  form->cancel_->setAutoDefault(false);
  QObject::connect(form->cancel_, &QPushButton::clicked, form, [form] { form->done(mrCancel); });

  const int client_height = button_top + button_height + 10;
  form->setFixedSize(client_width, client_height);
  form->move(screen.x() + screen.width() / 2 - client_width / 2,
             screen.y() + screen.height() / 2 - client_height / 2);
  form->edit_->setFocus();
  // Copied last, and first called when the form is shown, by which time the widgets are in place.
  form->show_handler_ = show_handler;
  return form;
}

bool InputQueryEx(const QString& caption, const QString& prompt, QString& value,
                  QChar password_char) {
  std::unique_ptr<TInputQueryForm> form(
      CreateInputQueryDialog(caption, prompt, value, password_char));
  // Returns before value is touched, so cancelling keeps the caller's text.
  if (form->exec() != mrOk) return false;
  value = form->Edit()->text();
  return true;
}

bool InputBoxEx(const QString& caption, const QString& prompt, const QString& default_value,
                QString& value, QChar password_char) {
  // Assigned before the box opens, so after a cancel value holds default_value and not what the
  // caller had in it.
  value = default_value;
  return InputQueryEx(caption, prompt, value, password_char);
}

}  // namespace dv
