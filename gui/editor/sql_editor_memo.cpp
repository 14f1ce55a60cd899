// The SQL text editor: key commands, bookmarks, the error-line mark, highlighting and files.
#include "gui/editor/sql_editor_memo.h"

#include <Qsci/qscicommandset.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QImage>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "baseapp/lang_strings.h"
#include "gui/dialogs/message_dialogs.h"
#include "gui/editor/editor_commands.h"
#include "gui/editor/mysql_lexer.h"
#include "gui/editor/syntax_analyzers.h"
#include "gui/lang_text.h"
#include "gui/qt_text.h"
#include "platform/exceptions.h"
#include "platform/output_file.h"
#include "platform/text_conv.h"

namespace dv {

namespace {

// Marker numbers: 0-9 the bookmarks, then the dropped markers (not drawn) and the error line.
constexpr int kDroppedMarker = 10;
// The error line has two markers because they are drawn in different places: the band colours the
// line behind its text, while the arrow sits in the symbol margin. Only markers in a margin's mask
// are drawn in that margin.
constexpr int kErrorBandMarker = 11;
constexpr int kErrorArrowMarker = 12;
constexpr int kDebugBandMarker = 13;
constexpr int kBreakpointBandMarker = 14;
// Indicators: the text colour of the marked lines' styles, and the hovered link's colours.
constexpr int kErrorTextIndicator = 20;
constexpr int kDebugTextIndicator = 21;
constexpr int kBreakpointTextIndicator = 22;
constexpr int kLinkTextIndicator = 23;
constexpr int kLinkBackIndicator = 24;
const QColor kDefaultErrorBand(0xFF, 0xC8, 0xC8);
// Margins are numbered from left to right: line numbers, then bookmarks and the error arrow, then
// the fold boxes.
constexpr int kLineNumberMargin = 0;
constexpr int kSymbolMargin = 1;
constexpr int kFoldMargin = 2;
constexpr int kFoldHeaderFlag = 0x2000;  // SC_FOLDLEVELHEADERFLAG

// The gutter picture of bookmark number: the digit on a blue tag.
QImage BookmarkImage(int number) {
  // The picture has to fit the 18 pixel symbol margin. The frame is inset by half a pixel so that
  // its one pixel pen covers whole pixels and stays sharp with antialiasing on.
  QImage image(14, 14, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QColor(0x1F, 0x3F, 0x8F));
  painter.setBrush(QColor(0x3A, 0x6E, 0xD8));
  painter.drawRoundedRect(QRectF(0.5, 0.5, 13, 13), 3, 3);
  QFont font = painter.font();
  font.setPixelSize(11);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QRect(0, 0, 14, 14), Qt::AlignCenter, QString::number(number));
  return image;
}

// The font of the text without a lexer and of the margins. It matches the one TMySqlLexer sets up,
// so switching the highlighting does not change the size of the text.
QFont EditorFont() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSize(10);
  return font;
}

// These keys also send key presses of their own. Between the two strokes of a chord they must not
// count as the second stroke, or a chord whose second key needs Ctrl could not be typed.
bool IsModifierKey(int key) {
  switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
      return true;
    default:
      return false;
  }
}

// The menu text of a command: its caption from the table, then a tab and the keys of its first
// binding when that is one stroke of a letter or a digit (what the menu shows at the right).
QString CommandMenuText(int command) {
  const TsqlCommands& commands = SqlCommands();
  for (int i = 0; i < commands.Count(); ++i) {
    const TsqlCommand& binding = commands.Item(i);
    if (binding.Id != command) continue;
    QString text = ToQ(binding.Caption);
    if (binding.Keys.size() != 1) return text;
    // A stroke holds the key code in its low 16 bits and the modifier flags above them. For Ctrl+F
    // the low half is 0x46 and the high half kStrokeCtrl.
    const auto key = static_cast<std::uint16_t>(binding.Keys.front() & 0xFFFF);
    const auto shift = static_cast<std::uint16_t>(binding.Keys.front() >> 16);
    // Qt's key codes for digits and capital letters equal their ASCII codes, which is what makes
    // the cast to Qt::Key below valid. For other keys the caption is returned without a shortcut.
    if (!((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z'))) return text;
    Qt::KeyboardModifiers modifiers;
    if (shift & kStrokeCtrl) modifiers |= Qt::ControlModifier;
    if (shift & kStrokeShift) modifiers |= Qt::ShiftModifier;
    if (shift & kStrokeAlt) modifiers |= Qt::AltModifier;
    return text + '\t' +
           QKeySequence(QKeyCombination(modifiers, static_cast<Qt::Key>(key)))
               .toString(QKeySequence::NativeText);
  }
  return {};
}

// The error code comes in as an argument, so callers can save it before cleaning up. A missing
// file reads "Cannot read file 'a.sql': No such file or directory".
[[noreturn]] void RaiseFileError(const char* what, const QString& file_name, int error) {
  throw EFileError(std::string("Cannot ") + what + " file '" + ToStd(file_name) +
                   "': " + std::strerror(error));
}

}  // namespace

// UTF-8 mode comes first because the whole class counts on it: positions are byte offsets in
// UTF-8, and text is converted with toUtf8() before it is handed to Scintilla. With the kit's
// bindings cleared, a key that has a command reaches it through keyPressEvent and the command
// table.
TSQLUniMemo::TSQLUniMemo(QWidget* parent) : QsciScintilla(parent) {
  setUtf8(true);
  // The program's command table replaces the kit's key bindings (also those the kit claims
  // ahead of the window's shortcuts).
  standardCommands()->clearKeys();
  standardCommands()->clearAlternateKeys();
  SendScintilla(SCI_CLEARALLCMDKEYS);

  setFont(EditorFont());
  setMarginsFont(EditorFont());
  // A horizontal scroll bar only when a line is wider than the view.
  SendScintilla(SCI_SETSCROLLWIDTH, 1L);
  SendScintilla(SCI_SETSCROLLWIDTHTRACKING, true);

  setMarginType(kLineNumberMargin, NumberMargin);
  setMarginType(kSymbolMargin, SymbolMargin);
  setMarginWidth(kSymbolMargin, 18);
  // One bit per marker shown in the symbol margin. Bookmarks 0-9 give 1023 and the arrow, number
  // 12, adds 4096, together 5119. The bands stay out of both masks, which is why they colour the
  // line itself.
  int symbol_mask = 1 << kErrorArrowMarker;
  for (int n = 0; n < kBookmarkCount; ++n) {
    markerDefine(BookmarkImage(n), n);
    symbol_mask |= 1 << n;
  }
  setMarginMarkerMask(kSymbolMargin, symbol_mask);
  setMarginMarkerMask(kLineNumberMargin, 0);
  markerDefine(Invisible, kDroppedMarker);
  markerDefine(Background, kErrorBandMarker);
  setMarkerBackgroundColor(kDefaultErrorBand, kErrorBandMarker);
  markerDefine(Background, kDebugBandMarker);
  markerDefine(Background, kBreakpointBandMarker);
  for (const int indicator :
       {kErrorTextIndicator, kDebugTextIndicator, kBreakpointTextIndicator, kLinkTextIndicator})
    SendScintilla(SCI_INDICSETSTYLE, indicator, INDIC_TEXTFORE);
  // The hovered link gets an opaque box drawn under the text. Drawn over it, a box with alpha 255
  // would hide the letters.
  SendScintilla(SCI_INDICSETSTYLE, kLinkBackIndicator, INDIC_STRAIGHTBOX);
  SendScintilla(SCI_INDICSETALPHA, kLinkBackIndicator, 255);
  SendScintilla(SCI_INDICSETUNDER, kLinkBackIndicator, true);
  markerDefine(RightArrow, kErrorArrowMarker);
  setMarkerBackgroundColor(QColor(0xD0, 0x20, 0x20), kErrorArrowMarker);
  setMarkerForegroundColor(QColor(0x80, 0x00, 0x00), kErrorArrowMarker);
  // Gives the line-number and symbol margins their widths, and has to follow the margin types set
  // above.
  SetGutterVisible(true);

  connect(this, &QsciScintillaBase::SCN_MODIFIED, this,
          [this](int position, int type, const char*, int length, int lines_added, int, int, int,
                 int, int) { TextModified(position, type, length, lines_added); });
  connect(this, &QsciScintilla::textChanged, this, &TSQLUniMemo::TextChanged);
  // Links are found under the mouse without a button pressed.
  viewport()->setMouseTracking(true);
  // The mouse leaving the text is reported to the viewport and not to this widget, so eventFilter
  // has to watch the viewport to clear a hovered link.
  viewport()->installEventFilter(this);
  // The line-number column grows with the text.
  connect(this, &QsciScintilla::linesChanged, this, [this] { SetGutterVisible(gutter_visible_); });
}

TSQLUniMemo::~TSQLUniMemo() = default;

void TSQLUniMemo::setCursorPosition(int line, int index) {
  QsciScintilla::setCursorPosition(line, index);
  // Makes the new column the one that moving up and down aims for. Without it the next Up or Down
  // would return to the column of an earlier move.
  SendScintilla(SCI_CHOOSECARETX);
}

// ---- Properties -------------------------------------------------------------------------------

void TSQLUniMemo::SetHideSelection(bool value) {
  hide_selection_ = value;
  // The selection is hidden only while the editor lacks the focus; focusInEvent and focusOutEvent
  // switch it from then on.
  SendScintilla(SCI_HIDESELECTION, value && !hasFocus());
}

bool TSQLUniMemo::InsertMode() const {
  return SendScintilla(SCI_GETOVERTYPE) == 0;
}

void TSQLUniMemo::SetInsertMode(bool value) {
  SendScintilla(SCI_SETOVERTYPE, !value);
}

// Zero or a negative value removes the edge line. The value is stored either way.
void TSQLUniMemo::SetRightEdge(int value) {
  right_edge_ = value;
  if (value > 0) {
    setEdgeColumn(value);
    setEdgeMode(EdgeLine);
  } else {
    setEdgeMode(EdgeNone);
  }
}

// Lines are counted from 0 and any negative value means none. A line beyond the end of the text is
// kept, but nothing is drawn for it.
void TSQLUniMemo::SetErrorLine(int value) {
  error_line_ = value < 0 ? -1 : value;
  ShowErrorMark();
}

void TSQLUniMemo::SetDebugLine(int value) {
  debug_line_ = value < 0 ? -1 : value;
  ShowLineStyles();
}

// The entries are line numbers as text, counted from 0. They are stored as given; those that are
// not numbers are passed over when painting.
void TSQLUniMemo::SetBreakpoints(const QStringList& lines) {
  breakpoints_ = lines;
  ShowLineStyles();
}

// The new analyzer is stored before the repaint, since the line styles are looked up in it. The
// hovered link goes because its name was checked against the old one. The previous analyzer is not
// deleted here.
void TSQLUniMemo::SetAnalyzer(TSyntAnalyzer* analyzer) {
  analyzer_ = analyzer;
  SetHoveredLink(-1, -1, {});
  ShowLineStyles();
}

// Null both without an analyzer and with one of another kind, so callers test this one result for
// either case.
TSQLUniSyntAnalyzer* TSQLUniMemo::SqlAnalyzer() const {
  return dynamic_cast<TSQLUniSyntAnalyzer*>(analyzer_);
}

// While an SQL analyzer is attached its server type counts, and the setter writes to it too. The
// editor's own field is used without one and is not updated meanwhile. The SQL dialect below works
// the same way.
TServerType TSQLUniMemo::ServerType() const {
  if (const TSQLUniSyntAnalyzer* analyzer = SqlAnalyzer()) return analyzer->ServerType();
  return server_type_;
}

void TSQLUniMemo::SetServerType(TServerType value) {
  if (TSQLUniSyntAnalyzer* analyzer = SqlAnalyzer())
    analyzer->SetServerType(value);
  else
    server_type_ = value;
  // A new dialect is a new formatter: the owner gives its settings again.
  if (OnReadFormatterParams) OnReadFormatterParams(*this, FormatOptions);
}

int TSQLUniMemo::SQLDialect() const {
  if (const TSQLUniSyntAnalyzer* analyzer = SqlAnalyzer()) return analyzer->SQLDialect();
  return sql_dialect_;
}

void TSQLUniMemo::SetSQLDialect(int value) {
  if (TSQLUniSyntAnalyzer* analyzer = SqlAnalyzer())
    analyzer->SetSQLDialect(value);
  else
    sql_dialect_ = value;
}

// Moves the arrow and then lets ShowLineStyles paint the band. The arrow needs the range check
// because error_line_ may lie past the end of the text.
void TSQLUniMemo::ShowErrorMark() {
  markerDeleteAll(kErrorArrowMarker);
  if (error_line_ >= 0 && error_line_ < lines()) markerAdd(error_line_, kErrorArrowMarker);
  ShowLineStyles();
}

// Gives one result per entry, with -1 for text that is not a number: "3", " 7 ", "x" become 3, 7,
// -1.
std::vector<int> TSQLUniMemo::BreakpointLines() const {
  std::vector<int> lines;
  for (const QString& number : breakpoints_) {
    bool ok = false;
    const int line = number.trimmed().toInt(&ok);
    lines.push_back(ok ? line : -1);
  }
  return lines;
}

// Repaints all line marks from scratch: collects the wanted ones, clears the old bands and text
// colours, then draws the winner of each line. It runs after every insertion and deletion, so the
// early return for a text without marks matters for speed.
void TSQLUniMemo::ShowLineStyles() {
  struct TLineMark {
    int line;
    const char* style;
    int marker;
    int indicator;
  };
  // In rising precedence: a later mark on the same line wins.
  std::vector<TLineMark> marks;
  if (error_line_ >= 0)
    marks.push_back({error_line_, kErrorLineStyle, kErrorBandMarker, kErrorTextIndicator});
  if (debug_line_ >= 0)
    marks.push_back({debug_line_, kDebugLineStyle, kDebugBandMarker, kDebugTextIndicator});
  for (const int line : BreakpointLines())
    if (line >= 0)
      marks.push_back({line, kBreakpointStyle, kBreakpointBandMarker, kBreakpointTextIndicator});
  // Nothing painted and nothing to paint: a log written line by line costs nothing here.
  if (marks.empty() && !lines_styled_) return;
  // Remembers whether this pass had marks, so that the first call after the last mark has gone
  // still gets past the check above and clears the screen.
  lines_styled_ = !marks.empty();
  const long length = SendScintilla(SCI_GETLENGTH);
  for (const int marker : {kErrorBandMarker, kDebugBandMarker, kBreakpointBandMarker})
    markerDeleteAll(marker);
  for (const int indicator : {kErrorTextIndicator, kDebugTextIndicator, kBreakpointTextIndicator}) {
    // Clearing works on the current indicator, so each has to be selected before its range is
    // cleared.
    SendScintilla(SCI_SETINDICATORCURRENT, indicator);
    SendScintilla(SCI_INDICATORCLEARRANGE, 0L, length);
  }
  for (std::size_t i = 0; i < marks.size(); ++i) {
    const TLineMark& mark = marks[i];
    if (mark.line >= lines()) continue;
    bool overruled = false;
    for (std::size_t j = i + 1; j < marks.size(); ++j)
      overruled = overruled || (marks[j].line == mark.line && marks[j].marker != mark.marker);
    if (overruled) continue;
    const TSyntStyle* style = analyzer_ ? analyzer_->StyleByName(mark.style) : nullptr;
    if (style == nullptr) {
      // The error line is banded also without a style of its own.
      if (mark.marker != kErrorBandMarker) continue;
      // Set again here because an earlier pass may have given this marker the colour of a style.
      setMarkerBackgroundColor(kDefaultErrorBand, kErrorBandMarker);
      markerAdd(mark.line, kErrorBandMarker);
      continue;
    }
    setMarkerBackgroundColor(style->BgColor, mark.marker);
    markerAdd(mark.line, mark.marker);
    const long start = SendScintilla(SCI_POSITIONFROMLINE, mark.line);
    const long end = SendScintilla(SCI_GETLINEENDPOSITION, mark.line);
    SendScintilla(SCI_INDICSETFORE, mark.indicator, style->FontColor);
    SendScintilla(SCI_SETINDICATORCURRENT, mark.indicator);
    // The end position excludes the line end, so an empty line has nothing to recolour and shows
    // its band alone.
    if (end > start) SendScintilla(SCI_INDICATORFILLRANGE, start, end - start);
  }
}

// Scintilla calls this for every change, before a deletion as well as after it. It counts undo
// steps, keeps the error, debug and breakpoint lines on their text, and then repaints. Changes
// made by undo and redo move the marks too, but lack the user flag and so are not counted here.
void TSQLUniMemo::TextModified(int position, int type, int length, int lines_added) {
  // The start flag is set on the first change of an undo step, so a group of changes counts once.
  // The count stops at max_undo_; a limit of 0 or less means that nothing is counted.
  if ((type & SC_PERFORMED_USER) && (type & SC_STARTACTION) &&
      (type & (SC_MOD_INSERTTEXT | SC_MOD_DELETETEXT)) && max_undo_ > 0)
    undo_steps_ = std::min(undo_steps_ + 1, max_undo_);
  std::vector<int*> lines_marked{&error_line_, &debug_line_};
  // lines_marked points into this vector, so it must not grow or shrink until the marks have been
  // moved. The loops below then treat all three kinds of mark alike.
  std::vector<int> breakpoint_lines = BreakpointLines();
  for (int& line : breakpoint_lines) lines_marked.push_back(&line);
  bool moved = false;
  if ((type & SC_MOD_INSERTTEXT) && lines_added > 0) {
    // A mark follows its line's text: lines below the insertion move down, and so does the
    // line inserted at, when the text went in before its first character.
    const int line = static_cast<int>(SendScintilla(SCI_LINEFROMPOSITION, position));
    const bool at_start = SendScintilla(SCI_POSITIONFROMLINE, line) == position;
    for (int* mark : lines_marked)
      if (*mark > line || (*mark == line && at_start)) {
        *mark += lines_added;
        moved = true;
      }
  } else if (type & SC_MOD_BEFOREDELETE) {
    // The text is still there: a line whose whole text and line end are deleted loses its
    // mark; the lines below the deletion move up by the line ends deleted.
    const long end = static_cast<long>(position) + length;
    const int first = static_cast<int>(SendScintilla(SCI_LINEFROMPOSITION, position));
    // The number of line ends in the deleted range. A deletion within one line gives 0 and leaves
    // the marks alone.
    const int removed = static_cast<int>(SendScintilla(SCI_LINEFROMPOSITION, end)) - first;
    const int count = lines();
    if (removed > 0) {
      for (int* mark : lines_marked) {
        if (*mark < 0 || *mark < first || *mark >= count) continue;
        const long line_start = SendScintilla(SCI_POSITIONFROMLINE, *mark);
        // The last line has no line end: it goes when its text and the line end before it do.
        const bool gone =
            *mark + 1 < count
                ? line_start >= position && SendScintilla(SCI_POSITIONFROMLINE, *mark + 1) <= end
                : line_start > position && SendScintilla(SCI_GETLENGTH) <= end;
        if (gone) {
          *mark = -1;
        } else if (*mark > first) {
          *mark -= removed;
        }
        moved = true;
      }
    }
  }
  if (moved) {
    // Joined lines can bring two breakpoints to the same number, so duplicates are dropped here
    // along with the entries set to -1. Without a moved mark the owner's list keeps its exact
    // text.
    QStringList kept;
    for (const int line : breakpoint_lines)
      if (line >= 0 && !kept.contains(QString::number(line))) kept << QString::number(line);
    breakpoints_ = kept;
  }
  // The hovered link is stored as byte positions, which an edit makes stale. The line marks are
  // redrawn after the change itself, when the line numbers worked out before a deletion are right.
  if (type & (SC_MOD_INSERTTEXT | SC_MOD_DELETETEXT)) {
    SetHoveredLink(-1, -1, {});
    ShowLineStyles();
  }
}

// A change of the text ends the error mark, since the error was reported for the earlier text. The
// field is reset first, so later changes return at once.
void TSQLUniMemo::TextChanged() {
  if (error_line_ == -1) return;
  error_line_ = -1;
  ShowErrorMark();
}

// Also runs whenever the number of lines changes, to fit the width of the numbers.
void TSQLUniMemo::SetGutterVisible(bool value) {
  gutter_visible_ = value;
  setMarginWidth(kSymbolMargin, value ? 18 : 0);
  setMarginLineNumbers(kLineNumberMargin, value);
  if (value) {
    const int digits = static_cast<int>(QString::number(std::max(lines(), 1)).size());
    // The width is measured on a string of zeros, one more than the digits and at least four. Up
    // to 999 lines that is "0000"; from 1000 lines it is "00000". The minimum keeps the text from
    // shifting sideways while a short script grows.
    setMarginWidth(kLineNumberMargin, QString(std::max(digits, 3) + 1, QChar('0')));
  } else {
    setMarginWidth(kLineNumberMargin, 0);
  }
}

// The lexer itself is the switch: there is no separate flag that could disagree with it.
bool TSQLUniMemo::SqlHighlighting() const {
  return lexer() != nullptr;
}

void TSQLUniMemo::SetSqlHighlighting(bool value) {
  if (value == SqlHighlighting()) return;
  // The old lexer is deleted only after the editor has been given its successor or none, so the
  // editor does not hold a pointer to a deleted object.
  QsciLexer* old = lexer();
  setLexer(value ? new TMySqlLexer(this) : nullptr);
  delete old;
  // Without a lexer the kit falls back to its own font; keep the fixed-pitch one.
  if (!value) setFont(EditorFont());
  // Set again on both paths, so that the line numbers stay in the editor's font whichever way the
  // highlighting was switched.
  setMarginsFont(EditorFont());
}

// ---- Keys -------------------------------------------------------------------------------------

bool TSQLUniMemo::IsOwnersCommand(int command) const {
  // Format is in the owner's range but the editor's own: it runs whether or not an owner serves
  // the others.
  return command >= ecFirstExtraCommand && command <= ecLastExtraCommand && command != ecFormat;
}

// A key mapping given to this editor takes the place of the shared command table.
const TsqlCommands& TSQLUniMemo::Commands() const {
  return key_mapping_ ? *key_mapping_ : SqlCommands();
}

// A positive result is a command, 0 means that the key is not bound, and a negative one marks the
// first stroke of a chord. A single stroke fills the low 16 bits; a chord has its second stroke in
// the high 16.
int TSQLUniMemo::LookUp(std::uint32_t short_cut) const {
  return Commands().FindCommand(short_cut);
}

// A command is enabled unless the owner's handler says otherwise. The context menu and
// ExecuteCommand both ask here.
bool TSQLUniMemo::CommandEnabled(int command) {
  bool enabled = true;
  if (OnCheckCommand) OnCheckCommand(*this, command, enabled);
  return enabled;
}

// Qt sends ShortcutOverride before it tries the window's shortcuts. Accepting it makes the key
// arrive in keyPressEvent instead, so the editor's bindings come before menu shortcuts with the
// same keys.
bool TSQLUniMemo::event(QEvent* e) {
  if (e->type() == QEvent::ShortcutOverride) {
    auto* key = static_cast<QKeyEvent*>(e);
    // In the middle of a chord the next real key belongs to the editor even when it completes
    // nothing; otherwise it could start a menu action.
    if (pending_key_ != 0 && !IsModifierKey(key->key())) {
      e->accept();
      return true;
    }
    const std::uint16_t short_cut = KeyEventToShortCut(*key);
    const int command = short_cut == 0 ? 0 : LookUp(short_cut);
    // Claims chord starts and bound commands. An owner's command is claimed only when a handler is
    // there to serve it, so without one the key is left to the window.
    if (command < 0 || (command > 0 && (!IsOwnersCommand(command) || OnExtraCommand))) {
      e->accept();
      return true;
    }
  }
  return QsciScintilla::event(e);
}

// The order decides who gets a key: a modifier alone changes nothing, a running incremental search
// comes next, then the second stroke of a chord, a link under the caret, the command table, and
// last the kit, which types the character.
void TSQLUniMemo::keyPressEvent(QKeyEvent* e) {
  if (IsModifierKey(e->key())) {
    QsciScintilla::keyPressEvent(e);
    return;
  }
  if (searching_ && IncrementalSearchKey(e)) return;
  const std::uint16_t short_cut = KeyEventToShortCut(*e);
  if (pending_key_ != 0) {
    // The second key of a chord: the binding's command, or nothing; the key is used up.
    const std::uint32_t value = pending_key_ | (static_cast<std::uint32_t>(short_cut) << 16);
    // Cleared before the command runs, so the chord is over whether or not the two strokes are
    // bound.
    pending_key_ = 0;
    const int command = short_cut == 0 ? 0 : LookUp(value);
    if (command > 0) ExecuteCommand(command);
    e->accept();
    return;
  }
  // Ctrl+Enter on a link: the link's event.
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
      (e->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
    long start = 0;
    long end = 0;
    QString link;
    if (LinkAt(Caret(), start, end, link)) {
      if (OnLink) OnLink(*this, link);
      e->accept();
      return;
    }
  }
  const int command = short_cut == 0 ? 0 : LookUp(short_cut);
  // Keeps the first stroke and waits. The next key that is not a modifier ends the chord, and so
  // does losing the focus.
  if (command < 0) {
    pending_key_ = short_cut;
    e->accept();
    return;
  }
  if (command > 0) {
    if (IsOwnersCommand(command) && !OnExtraCommand) {
      // An ignored key event goes on to the parent widget, which may have a use for it.
      e->ignore();
      return;
    }
    ExecuteCommand(command);
    e->accept();
    return;
  }
  QsciScintilla::keyPressEvent(e);
}

void TSQLUniMemo::contextMenuEvent(QContextMenuEvent* e) {
  QMenu* menu = createStandardContextMenu();
  if (menu == nullptr) menu = new QMenu(this);
  // popup() returns at once, so the menu cannot be a local object; it deletes itself when it
  // closes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->addSeparator();
  QAction* format = menu->addAction(CommandMenuText(ecFormat));
  format->setObjectName(QStringLiteral("miFormat"));
  format->setEnabled(!isReadOnly() && CommandEnabled(ecFormat));
  connect(format, &QAction::triggered, this, [this] { ExecuteCommand(ecFormat); });
  menu->popup(e->globalPos());
  e->accept();
}

// With Ctrl held, the word under the mouse is shown as a link if the analyzer knows it. In all
// other cases the last link is cleared, so moving the mouse after releasing Ctrl removes it.
void TSQLUniMemo::mouseMoveEvent(QMouseEvent* e) {
  QsciScintilla::mouseMoveEvent(e);
  if (SqlAnalyzer() && (e->modifiers() & Qt::ControlModifier)) {
    const QPoint point = e->position().toPoint();
    const long position =
        SendScintilla(SCI_POSITIONFROMPOINTCLOSE, static_cast<unsigned long>(point.x()),
                      static_cast<long>(point.y()));
    long start = 0;
    long end = 0;
    QString link;
    // The position is -1 when the mouse is not close to a character, such as in the empty space
    // behind a line.
    if (position >= 0 && LinkAt(position, start, end, link)) {
      SetHoveredLink(start, end, link);
      return;
    }
  }
  SetHoveredLink(-1, -1, {});
}

void TSQLUniMemo::mousePressEvent(QMouseEvent* e) {
  // Copied first, because the base class's handling of the press can lead to the hovered link
  // being cleared. A link is set only by moving the mouse with Ctrl held, so a plain click on a
  // word finds this empty.
  const QString link = hovered_link_;
  QsciScintilla::mousePressEvent(e);
  if (!link.isEmpty() && OnLink) OnLink(*this, link);
}

bool TSQLUniMemo::eventFilter(QObject* watched, QEvent* e) {
  if (watched == viewport() && e->type() == QEvent::Leave) SetHoveredLink(-1, -1, {});
  // The event is only observed here and still goes on to the viewport.
  return QsciScintilla::eventFilter(watched, e);
}

// Takes the word around a byte position and asks the analyzer whether it names an object. A
// position right behind the last letter still belongs to the word, so Ctrl+Enter works at its end.
// start, end and link may be written even when the result is false.
bool TSQLUniMemo::LinkAt(long position, long& start, long& end, QString& link) const {
  TSQLUniSyntAnalyzer* analyzer = SqlAnalyzer();
  if (analyzer == nullptr) return false;
  start = SendScintilla(SCI_WORDSTARTPOSITION, static_cast<unsigned long>(position), true);
  end = SendScintilla(SCI_WORDENDPOSITION, static_cast<unsigned long>(position), true);
  if (start >= end) return false;
  link = text(static_cast<int>(start), static_cast<int>(end));
  return analyzer->HasObjectName(link);
}

void TSQLUniMemo::SetHoveredLink(long start, long end, const QString& link) {
  // Mouse moves within one word arrive here again and again; the same link needs no repainting.
  if (start == hovered_start_ && end == hovered_end_ && link == hovered_link_) return;
  const long length = SendScintilla(SCI_GETLENGTH);
  for (const int indicator : {kLinkTextIndicator, kLinkBackIndicator}) {
    SendScintilla(SCI_SETINDICATORCURRENT, indicator);
    SendScintilla(SCI_INDICATORCLEARRANGE, 0L, length);
  }
  hovered_start_ = start;
  hovered_end_ = end;
  hovered_link_ = link;
  // The call with -1 and an empty name ends here, once the old colours are gone. The three fields
  // are already updated, so hovered_link_ is right even when the analyzer has no style for links.
  if (start < 0 || end <= start || analyzer_ == nullptr) return;
  const TSyntStyle* style = analyzer_->StyleByName(kMouseHighlightStyle);
  if (style == nullptr) return;
  SendScintilla(SCI_INDICSETFORE, kLinkTextIndicator, style->FontColor);
  SendScintilla(SCI_INDICSETFORE, kLinkBackIndicator, style->BgColor);
  for (const int indicator : {kLinkBackIndicator, kLinkTextIndicator}) {
    SendScintilla(SCI_SETINDICATORCURRENT, indicator);
    SendScintilla(SCI_INDICATORFILLRANGE, start, end - start);
  }
}

void TSQLUniMemo::focusInEvent(QFocusEvent* e) {
  if (hide_selection_) SendScintilla(SCI_HIDESELECTION, false);
  QsciScintilla::focusInEvent(e);
}

void TSQLUniMemo::focusOutEvent(QFocusEvent* e) {
  // An incremental search or half a chord does not survive losing the focus. Otherwise the first
  // key after coming back would be taken for its continuation.
  searching_ = false;
  pending_key_ = 0;
  if (hide_selection_) SendScintilla(SCI_HIDESELECTION, true);
  QsciScintilla::focusOutEvent(e);
}

// ---- Commands ---------------------------------------------------------------------------------

long TSQLUniMemo::Caret() const {
  return SendScintilla(SCI_GETCURRENTPOS);
}

int TSQLUniMemo::CaretLine() const {
  return static_cast<int>(SendScintilla(SCI_LINEFROMPOSITION, Caret()));
}

void TSQLUniMemo::SelectedLines(int& first, int& last) const {
  const long start = SendScintilla(SCI_GETSELECTIONSTART);
  const long end = SendScintilla(SCI_GETSELECTIONEND);
  first = static_cast<int>(SendScintilla(SCI_LINEFROMPOSITION, start));
  last = static_cast<int>(SendScintilla(SCI_LINEFROMPOSITION, end));
  if (last > first && SendScintilla(SCI_POSITIONFROMLINE, last) == end) --last;
}

// Works through the target and needs no change of selection. Equal start and end insert text, an
// empty text deletes. Positions behind start are stale afterwards if the size has changed.
void TSQLUniMemo::ReplaceRange(long start, long end, const QString& text) {
  const QByteArray bytes = text.toUtf8();
  SendScintilla(SCI_SETTARGETSTART, start);
  SendScintilla(SCI_SETTARGETEND, end);
  SendScintilla(SCI_REPLACETARGET, static_cast<unsigned long>(bytes.size()), bytes.constData());
}

// The single way to a command, from keys and from the menu, so the check for disabled commands
// stands here once. Families with consecutive codes are handled by range and handed to their own
// method; the switch serves the single commands.
void TSQLUniMemo::ExecuteCommand(int command) {
  if (!CommandEnabled(command)) return;
  // A selecting move has the code of the plain move plus ecSelection, so both go to RunMove, which
  // separates them again. Column selection uses the offset ecColumnSelection in the same way.
  if ((command >= ecLeft && command <= ecLeftUp) ||
      (command > ecSelection && command <= ecSelection + ecLeftUp)) {
    RunMove(command);
    return;
  }
  if (command > ecColumnSelection && command <= ecColumnSelection + ecLeftUp) {
    RunColumnMove(command);
    return;
  }
  if (command >= ecGotoBookmark0 && command < ecGotoBookmark0 + kBookmarkCount) {
    GotoBookmark(command - ecGotoBookmark0);
    return;
  }
  if (command >= ecToggleBookmark0 && command < ecToggleBookmark0 + kBookmarkCount) {
    ToggleBookmark(command - ecToggleBookmark0);
    return;
  }
  if (command >= ecScrollUp && command <= ecScrollToRight) {
    Scroll(command);
    return;
  }
  if (command >= ecToggleCollapse && command <= ecInExpand) {
    Fold(command);
    return;
  }
  if (command == ecFormat) {
    FormatText();
    return;
  }
  if (IsOwnersCommand(command)) {
    if (OnExtraCommand) OnExtraCommand(*this, command);
    return;
  }
  switch (command) {
    case ecCopy:
      SendScintilla(SCI_COPY);
      break;
    case ecCut:
      SendScintilla(SCI_CUT);
      break;
    case ecPaste:
      SendScintilla(SCI_PASTE);
      break;
    case ecUndo:
      undo();
      break;
    case ecRedo:
      redo();
      break;
    case ecCopyAsRTF:
      CopyAsRtf();
      break;
    case ecSelectAll:
      SendScintilla(SCI_SELECTALL);
      break;
    case ecClearSelection:
      // Replacing the selection with an empty string deletes it.
      if (hasSelectedText()) SendScintilla(SCI_REPLACESEL, "");
      break;
    case ecDeleteLastChar:
      SendScintilla(SCI_DELETEBACK);
      break;
    case ecDeleteChar:
      SendScintilla(SCI_CLEAR);
      break;
    case ecDeleteWord:
      SendScintilla(SCI_DELWORDRIGHT);
      break;
    case ecDeleteLastWord:
      SendScintilla(SCI_DELWORDLEFT);
      break;
    case ecDeleteBOL:
      SendScintilla(SCI_DELLINELEFT);
      break;
    case ecDeleteEOL:
      SendScintilla(SCI_DELLINERIGHT);
      break;
    case ecDeleteLine:
      SendScintilla(SCI_LINEDELETE);
      break;
    case ecClearAll:
      SendScintilla(SCI_CLEARALL);
      break;
    case ecLineBreak:
      SendScintilla(SCI_NEWLINE);
      break;
    case ecInsertLine: {
      // Breaks the line but leaves the caret before the break: with the caret between "ab" and
      // "cd", "cd" moves to the next line and the caret stays behind "ab". The selection start is
      // the right place to return to because the new line replaces a selection.
      const long start = SendScintilla(SCI_GETSELECTIONSTART);
      SendScintilla(SCI_NEWLINE);
      SendScintilla(SCI_GOTOPOS, start);
      SendScintilla(SCI_CHOOSECARETX);
      break;
    }
    case ecIndent:
      IndentLines(true);
      break;
    case ecUnindent:
      IndentLines(false);
      break;
    case ecTab:
      SendScintilla(SCI_TAB);
      break;
    case ecInsertTabChar:
      // Inserts a real tab character, whereas SCI_TAB may indent the selected lines or insert
      // spaces.
      SendScintilla(SCI_REPLACESEL, "\t");
      break;
    case ecUpperCase:
    case ecLowerCase:
    case ecToggleCase:
    case ecTitleCase:
    case ecUpperCaseBlock:
    case ecLowerCaseBlock:
    case ecToggleCaseBlock:
    case ecTitleCaseBlock:
      ChangeCase(command);
      break;
    case ecInsertMode:
      SendScintilla(SCI_SETOVERTYPE, false);
      break;
    case ecOverwriteMode:
      SendScintilla(SCI_SETOVERTYPE, true);
      break;
    case ecToggleMode:
      SendScintilla(SCI_EDITTOGGLEOVERTYPE);
      break;
    case ecNormalSelect:
      SendScintilla(SCI_SETSELECTIONMODE, SC_SEL_STREAM);
      break;
    case ecColumnSelect:
      SendScintilla(SCI_SETSELECTIONMODE, SC_SEL_RECTANGLE);
      break;
    case ecLineSelect:
      SendScintilla(SCI_SETSELECTIONMODE, SC_SEL_LINES);
      break;
    case ecNextBookmark:
      GotoNearBookmark(true);
      break;
    case ecPrevBookmark:
      GotoNearBookmark(false);
      break;
    case ecDropMarker:
      DropMarker();
      break;
    case ecCollectMarker:
      CollectMarker(false);
      break;
    case ecSwapMarker:
      CollectMarker(true);
      break;
    case ecMatchBracket:
      moveToMatchingBrace();
      break;
    case ecShowNonPrinted: {
      // The state of the blanks decides for both, so the line-end marks always follow them.
      const bool shown = whitespaceVisibility() != WsInvisible;
      setWhitespaceVisibility(shown ? WsInvisible : WsVisible);
      setEolVisibility(!shown);
      break;
    }
    case ecToggleWordWrap:
      setWrapMode(wrapMode() == WrapNone ? WrapWord : WrapNone);
      break;
    case ecToggleFolding:
      setFolding(folding() == NoFoldStyle ? BoxedTreeFoldStyle : NoFoldStyle, kFoldMargin);
      break;
    case ecCommentLines:
      CommentLines(true);
      break;
    case ecUncommentLines:
      CommentLines(false);
      break;
    case ecSortAscending:
      SortLines(true);
      break;
    case ecSortDescending:
      SortLines(false);
      break;
    case ecGotoLine:
      GoToLineNumber();
      break;
    case ecIncrementalSearch:
      StartIncrementalSearch();
      break;
    default:
      break;  // a command nobody serves
  }
}

// Runs a caret move, with or without extending the selection. Most moves map to a pair of kit
// messages; the others work out a target position below.
void TSQLUniMemo::RunMove(int command) {
  const bool extend = command > ecSelection;
  const int move = extend ? command - ecSelection : command;
  struct TMoveMessages {
    int move;
    int plain;
    int extend;
  };
  static constexpr TMoveMessages kMessages[] = {
      {ecLeft, SCI_CHARLEFT, SCI_CHARLEFTEXTEND},
      {ecRight, SCI_CHARRIGHT, SCI_CHARRIGHTEXTEND},
      {ecUp, SCI_LINEUP, SCI_LINEUPEXTEND},
      {ecDown, SCI_LINEDOWN, SCI_LINEDOWNEXTEND},
      {ecWordLeft, SCI_WORDLEFT, SCI_WORDLEFTEXTEND},
      {ecWordRight, SCI_WORDRIGHT, SCI_WORDRIGHTEXTEND},
      {ecLineStart, SCI_HOME, SCI_HOMEEXTEND},
      {ecLineEnd, SCI_LINEEND, SCI_LINEENDEXTEND},
      {ecPageUp, SCI_PAGEUP, SCI_PAGEUPEXTEND},
      {ecPageDown, SCI_PAGEDOWN, SCI_PAGEDOWNEXTEND},
      {ecPageTop, SCI_STUTTEREDPAGEUP, SCI_STUTTEREDPAGEUPEXTEND},
      {ecPageBottom, SCI_STUTTEREDPAGEDOWN, SCI_STUTTEREDPAGEDOWNEXTEND},
      {ecEditorTop, SCI_DOCUMENTSTART, SCI_DOCUMENTSTARTEXTEND},
      {ecEditorBottom, SCI_DOCUMENTEND, SCI_DOCUMENTENDEXTEND},
      {ecLineFirstChar, SCI_VCHOME, SCI_VCHOMEEXTEND},
  };
  for (const TMoveMessages& m : kMessages) {
    if (m.move == move) {
      SendScintilla(extend ? m.extend : m.plain);
      return;
    }
  }
  // The moves the kit has no message for: to a position on the caret's line.
  const long caret = Caret();
  const int line = CaretLine();
  long target = -1;
  if (move == ecPageLeft || move == ecPageRight) {
    // The width of an "M" stands for one column. The lower limit of 1 keeps the division below
    // from dividing by zero.
    const long char_width = std::max(1L, SendScintilla(SCI_TEXTWIDTH, STYLE_DEFAULT, "M"));
    const long page = std::max(1L, viewport()->width() / char_width);
    const long column = SendScintilla(SCI_GETCOLUMN, caret);
    // With a view 800 pixels wide and 8 pixels per character a page is 100 columns: going left
    // from column 130 leads to 30, and from column 40 to 0.
    const long wanted = move == ecPageLeft ? std::max(0L, column - page) : column + page;
    target = SendScintilla(SCI_FINDCOLUMN, line, wanted);
  } else if (move == ecLineLastChar) {
    const long start = SendScintilla(SCI_POSITIONFROMLINE, line);
    target = SendScintilla(SCI_GETLINEENDPOSITION, line);
    // Walks back over blanks and tabs at the end of the line. For "abc  " the target is behind the
    // "c"; a line of blanks alone gives its start.
    while (target > start) {
      const long before = SendScintilla(SCI_POSITIONBEFORE, target);
      const int c = static_cast<int>(SendScintilla(SCI_GETCHARAT, before));
      if (c != ' ' && c != '\t') break;
      target = before;
    }
  }
  if (target < 0) return;  // "go to a given position" needs one; "left-up" is not served
  if (extend) {
    // Moves the caret and leaves the anchor, which extends the selection. Unlike SCI_GOTOPOS it
    // does not scroll, so that follows separately.
    SendScintilla(SCI_SETCURRENTPOS, target);
    SendScintilla(SCI_SCROLLCARET);
  } else {
    SendScintilla(SCI_GOTOPOS, target);
  }
  SendScintilla(SCI_CHOOSECARETX);
}

// Extends a rectangular selection. Moves without a kit message of their own are made as plain
// moves first, and the rectangle is then rebuilt.
void TSQLUniMemo::RunColumnMove(int command) {
  const int move = command - ecColumnSelection;
  struct TRectMessage {
    int move;
    int message;
  };
  static constexpr TRectMessage kMessages[] = {
      {ecLeft, SCI_CHARLEFTRECTEXTEND},
      {ecRight, SCI_CHARRIGHTRECTEXTEND},
      {ecUp, SCI_LINEUPRECTEXTEND},
      {ecDown, SCI_LINEDOWNRECTEXTEND},
      {ecLineStart, SCI_HOMERECTEXTEND},
      {ecLineEnd, SCI_LINEENDRECTEXTEND},
      {ecPageUp, SCI_PAGEUPRECTEXTEND},
      {ecPageDown, SCI_PAGEDOWNRECTEXTEND},
      {ecLineFirstChar, SCI_VCHOMERECTEXTEND},
  };
  for (const TRectMessage& m : kMessages) {
    if (m.move == move) {
      SendScintilla(m.message);
      return;
    }
  }
  // The other moves: the plain move, then the column selection from the old anchor.
  const bool rectangle = SendScintilla(SCI_SELECTIONISRECTANGLE) != 0;
  // Read before the move, because a plain move drops the selection and its anchor with it.
  const long anchor =
      rectangle ? SendScintilla(SCI_GETRECTANGULARSELECTIONANCHOR) : SendScintilla(SCI_GETANCHOR);
  const long before = Caret();
  RunMove(move);
  const long caret = Caret();
  // Without a rectangle a move that went nowhere is left at that. With one, the rectangle is set
  // again even if the caret stood still, as the move may have dropped it.
  if (caret == before && !rectangle) return;
  SendScintilla(SCI_SETRECTANGULARSELECTIONANCHOR, anchor);
  SendScintilla(SCI_SETRECTANGULARSELECTIONCARET, caret);
}

// Changes the selection for the block commands and otherwise the word at the caret. The tests rely
// on the codes: block codes lie at or above ecUpperCaseBlock, in the same order as the word codes.
void TSQLUniMemo::ChangeCase(int command) {
  const bool block = command >= ecUpperCaseBlock;
  long start = 0;
  long end = 0;
  const long caret = Caret();
  const long anchor = SendScintilla(SCI_GETANCHOR);
  if (block) {
    start = SendScintilla(SCI_GETSELECTIONSTART);
    end = SendScintilla(SCI_GETSELECTIONEND);
  } else {
    start = SendScintilla(SCI_WORDSTARTPOSITION, caret, true);
    end = SendScintilla(SCI_WORDENDPOSITION, caret, true);
  }
  if (start >= end) return;
  const QString old_text = text(static_cast<int>(start), static_cast<int>(end));
  QString new_text;
  // Maps a block code to its word code by its distance from the first, so four cases serve eight
  // commands.
  switch (block ? command - ecUpperCaseBlock + ecUpperCase : command) {
    case ecUpperCase:
      new_text = old_text.toUpper();
      break;
    case ecLowerCase:
      new_text = old_text.toLower();
      break;
    case ecToggleCase:
      for (const QChar c : old_text) new_text += c.isUpper() ? c.toLower() : c.toUpper();
      break;
    default: {  // title case: a capital at the start of every word
      bool word_start = true;
      for (const QChar c : old_text) {
        new_text += word_start ? c.toUpper() : c.toLower();
        // Anything that is neither a letter nor a digit starts a new word, the underscore
        // included: "order_items" becomes "Order_Items".
        word_start = !c.isLetterOrNumber();
      }
      break;
    }
  }
  // Unchanged text is not written back, so it leaves no undo step and does not mark the text as
  // modified.
  if (new_text == old_text) return;
  ReplaceRange(start, end, new_text);
  // Measured again because a change of case can change the byte count: a dotless "ı" takes two
  // bytes, its capital "I" one.
  const long new_end = start + new_text.toUtf8().size();
  if (block) {
    // SCI_SETSEL takes the anchor first and the caret second. Swapping them keeps the caret at the
    // end of the selection where the user had it.
    if (anchor <= caret) {
      SendScintilla(SCI_SETSEL, start, new_end);
    } else {
      SendScintilla(SCI_SETSEL, new_end, start);
    }
  } else {
    SendScintilla(SCI_GOTOPOS, std::min(caret, new_end));
  }
}

void TSQLUniMemo::IndentLines(bool indent_lines) {
  int first = 0;
  int last = 0;
  SelectedLines(first, last);
  // The whole block becomes one undo step instead of one for each line.
  beginUndoAction();
  for (int line = first; line <= last; ++line) {
    if (indent_lines) {
      indent(line);
    } else {
      unindent(line);
    }
  }
  endUndoAction();
}

void TSQLUniMemo::CommentLines(bool comment) {
  int first = 0;
  int last = 0;
  SelectedLines(first, last);
  beginUndoAction();
  for (int line = first; line <= last; ++line) {
    const long start = SendScintilla(SCI_POSITIONFROMLINE, line);
    if (comment) {
      // Inserted at column 0, before any indentation, and on empty lines too.
      ReplaceRange(start, start, QStringLiteral("-- "));
      continue;
    }
    const long indent_end = SendScintilla(SCI_GETLINEINDENTPOSITION, line);
    const long line_end = SendScintilla(SCI_GETLINEENDPOSITION, line);
    const QString rest = text(static_cast<int>(indent_end), static_cast<int>(line_end));
    int length = 0;
    // The longest form is tested first, so "-- a" loses three characters, "--a" two and "#a" one.
    // One level is removed at a time: "-- -- a" becomes "-- a". The positions are read for each
    // line because the lines above have already changed size.
    if (rest.startsWith(QLatin1String("-- "))) {
      length = 3;
    } else if (rest.startsWith(QLatin1String("--"))) {
      length = 2;
    } else if (rest.startsWith(QLatin1Char('#'))) {
      length = 1;
    }
    if (length > 0) ReplaceRange(indent_end, indent_end + length, QString());
  }
  endUndoAction();
}

// Sorts the selected lines without regard to case. The sort is stable, so lines that differ only
// in case keep their order in both directions.
void TSQLUniMemo::SortLines(bool ascending) {
  int first = 0;
  int last = 0;
  SelectedLines(first, last);
  if (first == last) return;
  QStringList line_texts;
  for (int line = first; line <= last; ++line) {
    line_texts << text(static_cast<int>(SendScintilla(SCI_POSITIONFROMLINE, line)),
                       static_cast<int>(SendScintilla(SCI_GETLINEENDPOSITION, line)));
  }
  std::stable_sort(line_texts.begin(), line_texts.end(),
                   [ascending](const QString& a, const QString& b) {
                     const int order = a.compare(b, Qt::CaseInsensitive);
                     return ascending ? order < 0 : order > 0;
                   });
  const long start = SendScintilla(SCI_POSITIONFROMLINE, first);
  const long end = SendScintilla(SCI_GETLINEENDPOSITION, last);
  QString eol;
  // The line texts were taken without line ends, so they are joined with the one the editor is set
  // to. The line end after the last line lies outside the replaced range and stays.
  switch (eolMode()) {
    case EolWindows:
      eol = QStringLiteral("\r\n");
      break;
    case EolMac:
      eol = QStringLiteral("\r");
      break;
    default:
      eol = QStringLiteral("\n");
      break;
  }
  beginUndoAction();
  ReplaceRange(start, end, line_texts.join(eol));
  endUndoAction();
  // The number of lines is the same, but the end is looked up again because mixed line ends may
  // have changed the size.
  SendScintilla(SCI_SETSEL, start, SendScintilla(SCI_GETLINEENDPOSITION, last));
}

// Scrolls the view and leaves the caret alone. SCI_LINESCROLL takes columns first and lines
// second, both relative to the current view.
void TSQLUniMemo::Scroll(int command) {
  const long lines_on_screen = std::max(1L, SendScintilla(SCI_LINESONSCREEN));
  const long char_width = std::max(1L, SendScintilla(SCI_TEXTWIDTH, STYLE_DEFAULT, "M"));
  const long columns_on_screen = std::max(1L, viewport()->width() / char_width);
  switch (command) {
    case ecScrollUp:
      SendScintilla(SCI_LINESCROLL, 0L, -1L);
      break;
    case ecScrollDown:
      SendScintilla(SCI_LINESCROLL, 0L, 1L);
      break;
    case ecScrollLeft:
      SendScintilla(SCI_LINESCROLL, -1L, 0L);
      break;
    case ecScrollRight:
      SendScintilla(SCI_LINESCROLL, 1L, 0L);
      break;
    case ecScrollPageUp:
      SendScintilla(SCI_LINESCROLL, 0L, -lines_on_screen);
      break;
    case ecScrollPageDown:
      SendScintilla(SCI_LINESCROLL, 0L, lines_on_screen);
      break;
    case ecScrollPageLeft:
      SendScintilla(SCI_LINESCROLL, -columns_on_screen, 0L);
      break;
    case ecScrollPageRight:
      SendScintilla(SCI_LINESCROLL, columns_on_screen, 0L);
      break;
    case ecScrollToBegin:
      SendScintilla(SCI_SETFIRSTVISIBLELINE, 0L);
      break;
    case ecScrollToEnd:
      SendScintilla(SCI_SETFIRSTVISIBLELINE, static_cast<long>(lines()));
      break;
    case ecScrollToLeft:
      SendScintilla(SCI_SETXOFFSET, 0L);
      break;
    case ecScrollToRight:
      // The largest useful offset is the width of the text less that of the view; it is 0 when
      // everything fits.
      SendScintilla(SCI_SETXOFFSET,
                    std::max(0L, SendScintilla(SCI_GETSCROLLWIDTH) - viewport()->width()));
      break;
    default:
      break;
  }
}

void TSQLUniMemo::Fold(int command) {
  const int caret_line = CaretLine();
  const auto is_header = [this](int line) {
    return (SendScintilla(SCI_GETFOLDLEVEL, line) & kFoldHeaderFlag) != 0;
  };
  // The fold the caret is on: its line's own, else the one around it.
  int header = caret_line;
  // The parent is -1 when no fold surrounds the line, which is why the commands below test header
  // first.
  if (!is_header(header)) header = static_cast<int>(SendScintilla(SCI_GETFOLDPARENT, header));
  switch (command) {
    case ecToggleCollapse:
      // This command acts only when the caret is on the fold's own header line; the "nearest" one
      // also takes the fold around it.
      if (is_header(caret_line)) SendScintilla(SCI_TOGGLEFOLD, caret_line);
      break;
    case ecToggleCollapseNearest:
      if (header >= 0) SendScintilla(SCI_TOGGLEFOLD, header);
      break;
    case ecCollapse:
      if (header >= 0) SendScintilla(SCI_FOLDLINE, header, SC_FOLDACTION_CONTRACT);
      break;
    case ecExpand:
      if (header >= 0) SendScintilla(SCI_FOLDLINE, header, SC_FOLDACTION_EXPAND);
      break;
    case ecFullCollapse:
      SendScintilla(SCI_FOLDALL, SC_FOLDACTION_CONTRACT);
      break;
    case ecFullExpand:
      SendScintilla(SCI_FOLDALL, SC_FOLDACTION_EXPAND);
      break;
    case ecCollapseSelection:
    case ecInCollapse:
    case ecInExpand: {
      int first = 0;
      int last = 0;
      SelectedLines(first, last);
      const int action = command == ecInExpand ? SC_FOLDACTION_EXPAND : SC_FOLDACTION_CONTRACT;
      for (int line = first; line <= last; ++line) {
        // Lines that head no fold are skipped.
        if (is_header(line)) SendScintilla(SCI_FOLDLINE, line, action);
      }
      break;
    }
    default:
      break;
  }
}

void TSQLUniMemo::GoToLineNumber() {
  QString value = QString::number(CaretLine() + 1);
  if (!InputQueryEx(LangText("sGoToLineCaption", "Go to Line Number"),
                    LangText("sGoToLinePrompt", "Line number:"), value)) {
    return;
  }
  bool ok = false;
  const int number = value.trimmed().toInt(&ok);
  if (!ok) return;
  // The user counts from 1 and Scintilla from 0. In a text of 120 lines, 0 goes to the first line
  // and 500 to the last.
  const int line = std::clamp(number, 1, std::max(lines(), 1)) - 1;
  SendScintilla(SCI_GOTOLINE, line);
  SendScintilla(SCI_CHOOSECARETX);
  // Opens a fold that hides the line, so the caret does not end up out of sight.
  SendScintilla(SCI_ENSUREVISIBLEENFORCEPOLICY, line);
}

// ---- Incremental search ----------------------------------------------------------------------

void TSQLUniMemo::StartIncrementalSearch() {
  searching_ = true;
  search_text_.clear();
  // The place the search returns to: each change of the typed text searches from here again, not
  // from the last match.
  search_start_ = SendScintilla(SCI_GETSELECTIONSTART);
}

// Looks from the given position to the end and then from the top back to it. The flags are 0, so
// case does not matter and parts of words count. When nothing is found the selection stays.
bool TSQLUniMemo::FindIncremental(long from) {
  const QByteArray wanted = search_text_.toUtf8();
  const long length = SendScintilla(SCI_GETLENGTH);
  SendScintilla(SCI_SETSEARCHFLAGS, 0L);
  for (const auto& [start, end] : {std::pair{from, length}, std::pair{0L, from}}) {
    SendScintilla(SCI_SETTARGETSTART, start);
    SendScintilla(SCI_SETTARGETEND, end);
    const long found = SendScintilla(SCI_SEARCHINTARGET, static_cast<unsigned long>(wanted.size()),
                                     wanted.constData());
    if (found >= 0) {
      SendScintilla(SCI_SETSEL, found, SendScintilla(SCI_GETTARGETEND));
      return true;
    }
  }
  return false;
}

// Returns true when the key was used by the search. On false keyPressEvent goes on to treat it as
// an ordinary key.
bool TSQLUniMemo::IncrementalSearchKey(QKeyEvent* e) {
  const std::uint16_t short_cut = KeyEventToShortCut(*e);
  if (short_cut != 0 && LookUp(short_cut) == ecIncrementalSearch) {
    // The next occurrence.
    if (!search_text_.isEmpty()) FindIncremental(SendScintilla(SCI_GETSELECTIONSTART) + 1);
    e->accept();
    return true;
  }
  // Shift is left out, so capitals and shifted signs count as typed text, while a key with Ctrl or
  // Alt ends the search.
  const Qt::KeyboardModifiers modifiers = e->modifiers() & ~Qt::ShiftModifier;
  if (e->key() == Qt::Key_Backspace && modifiers == Qt::NoModifier) {
    if (!search_text_.isEmpty()) search_text_.chop(1);
    // The shorter text is looked for from the start of the search, so the selection can move back
    // to an earlier match. With no text left the caret returns to where the search began.
    if (search_text_.isEmpty() || !FindIncremental(search_start_)) {
      SendScintilla(SCI_GOTOPOS, search_start_);
    }
    e->accept();
    return true;
  }
  const QString typed = e->text();
  if (modifiers == Qt::NoModifier && typed.size() == 1 && typed[0].isPrint()) {
    const QString before = search_text_;
    search_text_ += typed;
    // A character that finds nothing is not taken.
    if (!FindIncremental(search_start_)) search_text_ = before;
    e->accept();
    return true;
  }
  // Any other key ends the search. Escape and Enter do no more than that; an arrow key, for
  // example, also moves the caret.
  searching_ = false;
  if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    e->accept();
    return true;
  }
  return false;  // the key does its own work
}

// ---- Bookmarks and markers --------------------------------------------------------------------

int TSQLUniMemo::BookmarkLine(int number) const {
  if (number < 0 || number >= kBookmarkCount) return -1;
  const int handle = bookmarks_[static_cast<std::size_t>(number)].handle;
  if (handle < 0) return -1;
  // Scintilla keeps a marker on its line while text above it changes, so the handle gives the
  // present line. The result is -1 once the marker is gone.
  return static_cast<int>(SendScintilla(SCI_MARKERLINEFROMHANDLE, handle));
}

void TSQLUniMemo::ToggleBookmark(int number) {
  if (number < 0 || number >= kBookmarkCount) return;
  TBookmark& bookmark = bookmarks_[static_cast<std::size_t>(number)];
  const int line = CaretLine();
  // Worked out before the old marker is deleted, because the handle no longer leads to a line
  // afterwards. A number set on another line moves to the caret's line; on the same line it is
  // just removed.
  const bool here = BookmarkLine(number) == line;
  if (bookmark.handle >= 0) SendScintilla(SCI_MARKERDELETEHANDLE, bookmark.handle);
  bookmark = TBookmark{};
  if (here) return;
  bookmark.handle = static_cast<int>(SendScintilla(SCI_MARKERADD, line, number));
  bookmark.column = static_cast<int>(SendScintilla(SCI_GETCOLUMN, Caret()));
}

void TSQLUniMemo::GotoBookmark(int number) {
  const int line = BookmarkLine(number);
  // Also covers numbers out of range, so indexing the array below is valid.
  if (line < 0) return;
  const int column = bookmarks_[static_cast<std::size_t>(number)].column;
  SendScintilla(SCI_ENSUREVISIBLEENFORCEPOLICY, line);
  // The column was stored when the bookmark was set. If the line is shorter now, the caret goes to
  // its end.
  SendScintilla(SCI_GOTOPOS, SendScintilla(SCI_FINDCOLUMN, line, column));
  SendScintilla(SCI_CHOOSECARETX);
}

void TSQLUniMemo::GotoNearBookmark(bool next) {
  // The nearest bookmarked line after (before) the caret's, wrapping round the text.
  const int caret_line = CaretLine();
  int best = -1;
  int best_line = -1;
  int wrap = -1;
  int wrap_line = -1;
  for (int n = 0; n < kBookmarkCount; ++n) {
    const int line = BookmarkLine(n);
    if (line < 0) continue;
    const bool ahead = next ? line > caret_line : line < caret_line;
    if (ahead && (best < 0 || (next ? line < best_line : line > best_line))) {
      best = n;
      best_line = line;
    }
    // Going forward this keeps the first bookmarked line of the text, going back the last. With
    // bookmarks on 3, 8 and 12 and the caret on 12, nothing lies ahead and the search wraps to 3.
    if (wrap < 0 || (next ? line < wrap_line : line > wrap_line)) {
      wrap = n;
      wrap_line = line;
    }
  }
  const int target = best >= 0 ? best : wrap;
  // When the caret's own line is the only one bookmarked, the caret stays, its column included.
  if (target >= 0 && BookmarkLine(target) != caret_line) GotoBookmark(target);
}

// Markers form a stack: the last one dropped is the first to be collected. An invisible marker
// holds each, so it follows its line through edits.
void TSQLUniMemo::DropMarker() {
  TBookmark marker;
  marker.handle = static_cast<int>(SendScintilla(SCI_MARKERADD, CaretLine(), kDroppedMarker));
  marker.column = static_cast<int>(SendScintilla(SCI_GETCOLUMN, Caret()));
  if (marker.handle >= 0) markers_.push_back(marker);
}

void TSQLUniMemo::CollectMarker(bool swap) {
  while (!markers_.empty()) {
    const TBookmark marker = markers_.back();
    markers_.pop_back();
    // Asked before the marker is deleted, since the handle is of no use after that.
    const long line = SendScintilla(SCI_MARKERLINEFROMHANDLE, marker.handle);
    SendScintilla(SCI_MARKERDELETEHANDLE, marker.handle);
    if (line < 0) continue;  // its line is gone
    // Drops a marker at the caret before leaving, so repeated swaps go back and forth: from A with
    // a marker at B, the caret goes to B and the marker is left at A.
    if (swap) DropMarker();
    SendScintilla(SCI_ENSUREVISIBLEENFORCEPOLICY, line);
    SendScintilla(SCI_GOTOPOS, SendScintilla(SCI_FINDCOLUMN, line, marker.column));
    SendScintilla(SCI_CHOOSECARETX);
    return;
  }
}

// ---- Files ------------------------------------------------------------------------------------

QByteArray TSQLUniMemo::ScriptBytes(const QString& text) {
  // Writes UTF-16 with the low byte first, after a byte order mark: "A" becomes FF FE 41 00. A
  // character beyond the basic plane is already two units in a QString and takes four bytes.
  QByteArray bytes;
  bytes.reserve(2 + text.size() * 2);
  bytes.append('\xFF');
  bytes.append('\xFE');
  for (const QChar c : text) {
    const char16_t unit = c.unicode();
    bytes.append(static_cast<char>(unit & 0xFF));
    bytes.append(static_cast<char>(unit >> 8));
  }
  return bytes;
}

QString TSQLUniMemo::ScriptText(const QByteArray& bytes) {
  // Unsigned, because a plain char may be negative and would spoil the comparisons and shifts
  // below.
  const auto byte = [&bytes](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
  if (bytes.size() >= 2 &&
      ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF))) {
    const bool little_endian = byte(0) == 0xFF;
    QString text;
    text.reserve((bytes.size() - 2) / 2);
    // Reads pairs, so a lone byte at the end is dropped. The bytes 10 04 after FF FE and 04 10
    // after FE FF both give the unit 0x0410.
    for (qsizetype i = 2; i + 1 < bytes.size(); i += 2) {
      const auto unit = static_cast<char16_t>(little_endian ? byte(i) | (byte(i + 1) << 8)
                                                            : (byte(i) << 8) | byte(i + 1));
      text += QChar(unit);
    }
    return text;
  }
  return ToQ(DecodeTextFileBytes(
      std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
}

void TSQLUniMemo::LoadFromFile(const QString& file_name) {
  QFile file(file_name);
  // errno can be 0 if the failure did not come from a system call; EIO then gives the message a
  // reason.
  if (!file.open(QIODevice::ReadOnly)) RaiseFileError("read", file_name, errno ? errno : EIO);
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) RaiseFileError("read", file_name, EIO);
  setText(ScriptText(bytes));
  // Setting the text counts as an edit, so the undo list and its counter are cleared after it.
  // Otherwise the first undo would bring back the text from before loading.
  SendScintilla(SCI_EMPTYUNDOBUFFER);
  undo_steps_ = 0;
  setModified(false);
}

// Writes a temporary file beside the target and renames it over the target, so a failure on the
// way leaves the old file as it was. It has to be beside the target because rename() does not work
// across file systems. The modified flag is left to the caller.
void TSQLUniMemo::SaveToFile(const QString& file_name) const {
  const QByteArray bytes = ScriptBytes(text());
  const std::string target = QFile::encodeName(file_name).toStdString();
  std::string temp = target + ".XXXXXX";
  const int fd = CreateOutputFileBeside(target, temp);
  if (fd < 0) RaiseFileError("write", file_name, errno);
  int error = 0;
  const char* rest = bytes.constData();
  std::size_t left = static_cast<std::size_t>(bytes.size());
  while (error == 0 && left > 0) {
    // write() may take fewer bytes than asked, so the loop goes on with the rest. An interrupted
    // call is repeated; any other error ends the loop.
    const ssize_t n = ::write(fd, rest, left);
    if (n < 0) {
      if (errno != EINTR) error = errno;
      continue;
    }
    rest += n;
    left -= static_cast<std::size_t>(n);
  }
  // The data must be on the disk before the rename, or a crash could leave the target's name on an
  // incomplete file. From here on the first error is the one kept and each later step runs only
  // without one, except close(), which must run anyway.
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    // Uses the saved code, since removing the temporary file may have changed errno.
    RaiseFileError("write", file_name, error);
  }
}

// ---- Formatting --------------------------------------------------------------------------------

namespace {

// Groups server types by the formatter that serves them. A type not listed here is formatted as
// MySQL.
TSQLFormatDialect FormatDialectOf(TServerType type) {
  switch (type) {
    case sqlMSSQL7:
    case sqlMSSQL2K:
    case sqlSybase:
      return TSQLFormatDialect::MSSQL;
    case sqlInterbase6:
    case sqlInterbase65:
    case sqlInterbase7:
    case sqlInterbase71:
    case sqlInterbase75:
    case sqlInterbase8:
    case sqlFirebird1:
    case sqlFirebird15:
    case sqlFirebird2:
      return TSQLFormatDialect::InterBase;
    case sqlPostgreSQL:
      return TSQLFormatDialect::PostgreSQL;
    case sqlOracle:
      return TSQLFormatDialect::Oracle;
    case sqlDB2:
      return TSQLFormatDialect::DB2;
    default:
      return TSQLFormatDialect::MySQL;
  }
}

// The UTF-16 offset of a byte position of the editor's UTF-8 text.
std::size_t Utf16Offset(const QByteArray& utf8, long position) {
  // Counts by converting the text in front of the position. In "é;" byte position 3 is offset 2,
  // because "é" takes two bytes but one unit. The clamp keeps the position within the text.
  const long clamped = std::clamp<long>(position, 0, utf8.size());
  return static_cast<std::size_t>(QString::fromUtf8(utf8.left(clamped)).size());
}

}  // namespace

// Scintilla counts bytes and the formatter UTF-16 units, so the selection is converted on the way
// in and the result on the way out. The owner's handler runs first, so the settings are current.
void TSQLUniMemo::FormatText() {
  if (isReadOnly()) return;
  if (OnReadFormatterParams) OnReadFormatterParams(*this, FormatOptions);
  const QByteArray bytes = text().toUtf8();
  const long from = SendScintilla(SCI_GETSELECTIONSTART);
  const long to = SendScintilla(SCI_GETSELECTIONEND);
  const std::size_t start = Utf16Offset(bytes, from);
  const std::size_t length = Utf16Offset(bytes, to) - start;
  const std::u16string original = text().toStdU16String();
  const TSQLFormatEdit edit =
      FormatSqlText(original, start, length, FormatDialectOf(ServerType()), FormatOptions);
  // When nothing changes there is no undo step and the caret and the view stay as they are.
  if (edit.Text == original) return;
  const QString formatted = QString::fromStdU16String(edit.Text);
  // Where the caret stood, counted in the characters that are not blanks (the formatter changes
  // only the blanks and line breaks between them), and how far below the top line it was.
  const bool whole_text = from == to;
  const QString before = QString::fromStdU16String(original);
  const std::size_t caret = Utf16Offset(bytes, SendScintilla(SCI_GETCURRENTPOS));
  qsizetype marks_before_caret = 0;
  // For "select  a" with the caret at the end this counts 7. In the formatted text the caret goes
  // behind the seventh character that is not blank, wherever the line breaks now are.
  for (std::size_t i = 0; i < caret && i < original.size(); ++i)
    if (!before.at(static_cast<qsizetype>(i)).isSpace()) ++marks_before_caret;
  const long caret_row = SendScintilla(SCI_LINEFROMPOSITION, SendScintilla(SCI_GETCURRENTPOS)) -
                         SendScintilla(SCI_GETFIRSTVISIBLELINE);
  // The scroll position is read before the text is replaced, because replacing moves the view.
  const long first_line = SendScintilla(SCI_GETFIRSTVISIBLELINE);
  // Replaces the whole text as one undo step, also when just the selection was formatted.
  beginUndoAction();
  selectAll();
  replaceSelectedText(formatted);
  endUndoAction();
  if (whole_text) {
    // Nothing was selected: the caret goes back to its place in the text, at the same height.
    qsizetype at = 0;
    for (qsizetype seen = 0; at < formatted.size() && seen < marks_before_caret; ++at)
      if (!formatted.at(at).isSpace()) ++seen;
    const long position = QStringView(formatted).left(at).toUtf8().size();
    SendScintilla(SCI_SETEMPTYSELECTION, position);
    const long line = SendScintilla(SCI_LINEFROMPOSITION, position);
    SendScintilla(SCI_SETFIRSTVISIBLELINE, std::max(0L, line - std::max(0L, caret_row)));
    return;
  }
  // Select the formatted part again (byte positions of the new text), seen from where the view
  // stood.
  const long select_from =
      QStringView(formatted).left(static_cast<qsizetype>(edit.Start)).toUtf8().size();
  const long select_to =
      QStringView(formatted).left(static_cast<qsizetype>(edit.Start + edit.Length)).toUtf8().size();
  SendScintilla(SCI_SETSEL, select_from, select_to);
  SendScintilla(SCI_SETFIRSTVISIBLELINE, first_line);
  // Comes after the old top line is restored, so the view moves only as far as needed to show the
  // caret.
  SendScintilla(SCI_SCROLLCARET);
}

// ---- Undo -------------------------------------------------------------------------------------

void TSQLUniMemo::SetMaxUndo(int value) {
  // A limit of 0 or less switches the counting off, and undo() then goes as far as the kit's own
  // list.
  max_undo_ = value;
  // What is on the undo list already counts up to the new limit.
  undo_steps_ = value > 0 && isUndoAvailable() ? value : 0;
}

// The kit's undo list is not shortened; the limit works by refusing steps. With a limit of 3 and
// ten edits, three undos succeed and the fourth does nothing until there is a new edit or a redo.
void TSQLUniMemo::undo() {
  if (max_undo_ > 0) {
    if (undo_steps_ <= 0 || !isUndoAvailable()) {
      undo_steps_ = 0;
      return;
    }
    --undo_steps_;
  }
  QsciScintilla::undo();
}

void TSQLUniMemo::redo() {
  // A step that is redone can be undone again, so it goes back on the count. Without something to
  // redo the count must not rise.
  if (max_undo_ > 0 && isRedoAvailable()) undo_steps_ = std::min(undo_steps_ + 1, max_undo_);
  QsciScintilla::redo();
}

// ---- Copy as rich text ----------------------------------------------------------------------

namespace {

// Text as RTF: the control characters escaped, line ends (CR LF, LF or CR) as paragraph ends,
// tabs as tab stops, everything beyond ASCII as Unicode escapes.
QString RtfText(const QString& text) {
  QString rtf;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i].unicode();
    if (unit == '\\' || unit == '{' || unit == '}') {
      rtf += '\\';
      rtf += text[i];
    } else if (unit == '\r' || unit == '\n') {
      // CR LF is one line end, so the LF is skipped; otherwise the pasted text would have empty
      // lines between its lines.
      if (unit == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      rtf += "\\par\n";
    } else if (unit == '\t') {
      rtf += "\\tab ";
    } else if (unit < 0x80) {
      rtf += text[i];
    } else {
      // RTF wants a signed 16-bit number: U+20AC is written as 8364 and U+FF01, 65281, as -255.
      // The question mark is what a reader without Unicode support shows instead. Surrogates are
      // written one after the other.
      rtf += QString("\\u%1?").arg(static_cast<std::int16_t>(unit));
    }
  }
  return rtf;
}

}  // namespace

void TSQLUniMemo::CopyAsRtf() {
  const long from = SendScintilla(SCI_GETSELECTIONSTART);
  const long to = SendScintilla(SCI_GETSELECTIONEND);
  if (from >= to) return;
  // Scintilla styles text as it is needed for display, so a selection out of view may have no
  // styles yet.
  SendScintilla(SCI_COLOURISE, from, to);
  // The whole text in UTF-8, so the editor's byte positions index it directly.
  const QByteArray bytes = text().toUtf8();
  // The selection in runs of one colour; one colour table entry per colour met.
  const QColor plain = lexer() ? lexer()->defaultColor() : color();
  QList<QColor> colours;
  QString body;
  long run_start = from;
  int run_colour = -1;
  // Writes the run collected so far. The colour numbers are one higher than the list's, because
  // entry 0 of an RTF colour table is the empty default entry.
  const auto flush = [&](long run_end) {
    if (run_end > run_start)
      body += QString("\\cf%1 ").arg(run_colour + 1) +
              RtfText(QString::fromUtf8(bytes.mid(run_start, run_end - run_start)));
    run_start = run_end;
  };
  // Steps by whole characters, so a run never ends inside a UTF-8 sequence.
  for (long position = from; position < to; position = SendScintilla(SCI_POSITIONAFTER, position)) {
    const int style = static_cast<int>(SendScintilla(SCI_GETSTYLEAT, position));
    const QColor colour = lexer() ? lexer()->color(style) : plain;
    int index = static_cast<int>(colours.indexOf(colour));
    if (index < 0) {
      colours << colour;
      index = static_cast<int>(colours.size()) - 1;
    }
    // The first character always gets here, since run_colour starts at -1. That flush covers no
    // text and writes nothing, so the -1 does not reach the output.
    if (index != run_colour) {
      flush(position);
      run_colour = index;
    }
  }
  // The last run has no change of colour after it and has to be written here.
  flush(to);
  QString table;
  for (const QColor& colour : colours)
    table += QString("\\red%1\\green%2\\blue%3;")
                 .arg(colour.red())
                 .arg(colour.green())
                 .arg(colour.blue());
  const QFont font = lexer() ? lexer()->defaultFont() : EditorFont();
  // RTF counts sizes in half points, so 10 points become 20. The point size is -1 for a font set
  // in pixels, which then takes 20 as well.
  const int half_points = font.pointSize() > 0 ? font.pointSize() * 2 : 20;
  const QString rtf = QString(
                          "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fmodern %1;}}{\\colortbl ;%2}"
                          "\\f0\\fs%3 %4}")
                          .arg(RtfText(font.family()), table, QString::number(half_points), body);
  auto* data = new QMimeData;
  // Two type names for the same data, since programs differ in the one they look for. RtfText
  // leaves nothing beyond ASCII, so Latin-1 loses no character of it. The plain text serves
  // programs that take no RTF.
  data->setData(QStringLiteral("text/rtf"), rtf.toLatin1());
  data->setData(QStringLiteral("application/rtf"), rtf.toLatin1());
  data->setText(QString::fromUtf8(bytes.mid(from, to - from)));
  // The clipboard takes ownership of the data object, so it is not deleted here.
  QApplication::clipboard()->setMimeData(data);
}

}  // namespace dv
