// The SQL editor's key-command table and its default bindings.
#include "gui/editor/editor_commands.h"

#include <QKeyEvent>
#include <cctype>
#include <initializer_list>

#include "metadata/model/meta_object_model.h"

namespace dv {

namespace {

// These three bits are all that the high word of a stroke may hold. MakeKeyStroke masks with them,
// so SameKeyStroke can compare high words as plain numbers.
constexpr std::uint16_t kStrokeShiftMask = kStrokeShift | kStrokeAlt | kStrokeCtrl;

// Virtual-key codes of the keys the table binds.
enum : std::uint16_t {
  vkBack = 0x08,
  vkTab = 0x09,
  vkReturn = 0x0D,
  vkEscape = 0x1B,
  vkSpace = 0x20,
  vkPrior = 0x21,
  vkNext = 0x22,
  vkEnd = 0x23,
  vkHome = 0x24,
  vkLeft = 0x25,
  vkUp = 0x26,
  vkRight = 0x27,
  vkDown = 0x28,
  vkInsert = 0x2D,
  vkDelete = 0x2E,
  vkLWin = 0x5B,
  vkRWin = 0x5C,
  vkApps = 0x5D,
  // Only the first function key is listed. KeyEventToShortCut counts the others up from it, so F5
  // is 0x70 + 4 = 0x74 and F24 is 0x87.
  vkF1 = 0x70,
  vkOemSemicolon = 0xBA,
  vkOemPlus = 0xBB,
  vkOemComma = 0xBC,
  vkOemMinus = 0xBD,
  vkOemPeriod = 0xBE,
  vkOemSlash = 0xBF,
  vkOemTilde = 0xC0,
  vkOemOpenBracket = 0xDB,
  vkOemBackslash = 0xDC,
  vkOemCloseBracket = 0xDD,
  vkOemQuote = 0xDE,
};

// Short-cuts and strokes use different bits for the same modifiers, so each bit is translated by
// itself instead of being shifted down. Ctrl+Q as short-cut 0x4051 becomes stroke 0x00040051.
TKeyStroke StrokeOfShortCut(std::uint16_t short_cut) {
  std::uint16_t shift = 0;
  if (short_cut & kShortCutShift) shift |= kStrokeShift;
  if (short_cut & kShortCutAlt) shift |= kStrokeAlt;
  if (short_cut & kShortCutCtrl) shift |= kStrokeCtrl;
  // The mask strips the modifier bits off the key code. Without it the Ctrl bit 0x4000 would stay
  // in the low word and the stroke would equal no binding.
  return MakeKeyStroke(short_cut & 0xFF, shift);
}

}  // namespace

// Shift is masked before it moves to the high word, so a stray bit cannot make two strokes of one
// key differ. Down (0x28) with Ctrl and Alt (4 | 2) gives 0x00060028.
TKeyStroke MakeKeyStroke(std::uint16_t key, std::uint16_t shift) {
  return static_cast<TKeyStroke>(key) | (static_cast<TKeyStroke>(shift & kStrokeShiftMask) << 16);
}

// Shift sets must agree exactly: a binding on Ctrl+Up does not accept Ctrl+Alt+Up. A stroke
// without a key is not even equal to itself, so this cannot serve as an ordinary equality for
// containers or searches that expect one.
bool SameKeyStroke(TKeyStroke a, TKeyStroke b) {
  const std::uint16_t key_a = a & 0xFFFF;
  return key_a != 0 && key_a == (b & 0xFFFF) && (a >> 16) == (b >> 16);
}

// Reverses StrokeOfShortCut for key codes up to 0xFF; higher bits of the key are dropped because
// the modifiers live there. 'Z' (0x5A) with Ctrl and Shift gives 0x605A.
std::uint16_t MakeShortCut(std::uint16_t key, std::uint16_t shift) {
  std::uint16_t result = key & 0xFF;
  if (shift & kStrokeShift) result |= kShortCutShift;
  if (shift & kStrokeAlt) result |= kShortCutAlt;
  if (shift & kStrokeCtrl) result |= kShortCutCtrl;
  return result;
}

// The pending key of a chord is in the low word, so it comes out first, in typing order. Ctrl+Q
// followed by S arrives as 0x00534051 and gives the strokes 0x00040051 and 0x00000053.
TKeyStrokes ShortCutToKeyStrokes(std::uint32_t value) {
  TKeyStrokes strokes;
  const auto first = static_cast<std::uint16_t>(value & 0xFFFF);
  // With an empty low word the high word is not looked at, so a second key without a first one
  // gives no strokes and FindCommand answers 0.
  if (first == 0) return strokes;
  strokes.push_back(StrokeOfShortCut(first));
  const auto second = static_cast<std::uint16_t>(value >> 16);
  if (second != 0) strokes.push_back(StrokeOfShortCut(second));
  return strokes;
}

bool KeyStrokesMatch(const TKeyStrokes& keys, const TKeyStrokes& typed) {
  // Commands without a key are stored with an empty list. The empty test keeps such a list from
  // matching an empty typed list, and the size test keeps half a chord from matching the whole
  // one.
  if (keys.size() != typed.size() || keys.empty()) return false;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (!SameKeyStroke(keys[i], typed[i])) return false;
  }
  return true;
}

// The modifiers are collected first, then the key is mapped in stages: letters and digits,
// function keys, a switch for named keys and punctuation, and last the shifted digits. Only Shift,
// Alt and Ctrl are read; the Meta and keypad modifiers have no influence, so a keypad digit counts
// as the digit key.
std::uint16_t KeyEventToShortCut(const QKeyEvent& event) {
  const int key = event.key();
  const Qt::KeyboardModifiers modifiers = event.modifiers();
  std::uint16_t shift = 0;
  if (modifiers & Qt::ShiftModifier) shift |= kStrokeShift;
  if (modifiers & Qt::AltModifier) shift |= kStrokeAlt;
  if (modifiers & Qt::ControlModifier) shift |= kStrokeCtrl;
  std::uint16_t vk = 0;
  // For these keys the Qt code, the ASCII character and the virtual-key code are the same number
  // (A is 0x41 in each), so a cast is enough. Letter bindings must therefore use upper-case
  // characters.
  if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) {
    vk = static_cast<std::uint16_t>(key);
  } else if (key >= Qt::Key_F1 && key <= Qt::Key_F24) {
    vk = static_cast<std::uint16_t>(vkF1 + (key - Qt::Key_F1));
  } else {
    switch (key) {
      case Qt::Key_Backspace:
        vk = vkBack;
        break;
      case Qt::Key_Tab:
        vk = vkTab;
        break;
      case Qt::Key_Backtab:
        vk = vkTab;
        // Qt reports Shift+Tab as a key of its own. Shift is set here whatever the event's
        // modifiers say, so that the result meets the Shift+Tab binding of command 351.
        shift |= kStrokeShift;
        break;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        vk = vkReturn;
        break;
      case Qt::Key_Escape:
        vk = vkEscape;
        break;
      case Qt::Key_Space:
        vk = vkSpace;
        break;
      case Qt::Key_PageUp:
        vk = vkPrior;
        break;
      case Qt::Key_PageDown:
        vk = vkNext;
        break;
      case Qt::Key_End:
        vk = vkEnd;
        break;
      case Qt::Key_Home:
        vk = vkHome;
        break;
      case Qt::Key_Left:
        vk = vkLeft;
        break;
      case Qt::Key_Up:
        vk = vkUp;
        break;
      case Qt::Key_Right:
        vk = vkRight;
        break;
      case Qt::Key_Down:
        vk = vkDown;
        break;
      case Qt::Key_Insert:
        vk = vkInsert;
        break;
      case Qt::Key_Delete:
        vk = vkDelete;
        break;
      case Qt::Key_Super_L:
        vk = vkLWin;
        break;
      case Qt::Key_Super_R:
        vk = vkRWin;
        break;
      case Qt::Key_Menu:
        vk = vkApps;
        break;
      // Qt names the symbol, while the table binds the physical key, so both symbols of a
      // US-layout key lead to one code. Whether Shift was held still comes from the modifiers, not
      // from the symbol.
      case Qt::Key_Semicolon:
      case Qt::Key_Colon:
        vk = vkOemSemicolon;
        break;
      case Qt::Key_Equal:
      case Qt::Key_Plus:
        vk = vkOemPlus;
        break;
      case Qt::Key_Comma:
      case Qt::Key_Less:
        vk = vkOemComma;
        break;
      case Qt::Key_Minus:
      case Qt::Key_Underscore:
        vk = vkOemMinus;
        break;
      case Qt::Key_Period:
      case Qt::Key_Greater:
        vk = vkOemPeriod;
        break;
      case Qt::Key_Slash:
      case Qt::Key_Question:
        vk = vkOemSlash;
        break;
      case Qt::Key_QuoteLeft:
      case Qt::Key_AsciiTilde:
        vk = vkOemTilde;
        break;
      case Qt::Key_BracketLeft:
      case Qt::Key_BraceLeft:
        vk = vkOemOpenBracket;
        break;
      case Qt::Key_Backslash:
      case Qt::Key_Bar:
        vk = vkOemBackslash;
        break;
      case Qt::Key_BracketRight:
      case Qt::Key_BraceRight:
        vk = vkOemCloseBracket;
        break;
      case Qt::Key_Apostrophe:
      case Qt::Key_QuoteDbl:
        vk = vkOemQuote;
        break;
      default:
        break;
    }
    // Shift+digit arrives as the digit's symbol.
    if (vk == 0 && (shift & kStrokeShift)) {
      // The digit characters double as virtual-key codes. On a US layout Ctrl+Shift+1 arrives as
      // Key_Exclam, gets code 0x31 and leaves as 0x6031, which matches the "Toggle bookmark 1"
      // binding.
      static constexpr struct {
        int key;
        char digit;
      } kShiftedDigits[] = {
          {Qt::Key_ParenRight, '0'},  {Qt::Key_Exclam, '1'},    {Qt::Key_At, '2'},
          {Qt::Key_NumberSign, '3'},  {Qt::Key_Dollar, '4'},    {Qt::Key_Percent, '5'},
          {Qt::Key_AsciiCircum, '6'}, {Qt::Key_Ampersand, '7'}, {Qt::Key_Asterisk, '8'},
          {Qt::Key_ParenLeft, '9'},
      };
      for (const auto& d : kShiftedDigits) {
        if (d.key == key) vk = static_cast<std::uint16_t>(d.digit);
      }
    }
  }
  // A key without a code gives 0 even when modifiers are held. Otherwise pressing Ctrl alone would
  // return the bare bit 0x4000, which is not 0 and would look like a key press.
  return vk == 0 ? 0 : MakeShortCut(vk, shift);
}

// ---- TsqlCommands -----------------------------------------------------------------------------

void TsqlCommands::Add(int id, const std::string& caption, const std::string& hint,
                       const std::string& category, const TKeyStrokes& keys) {
  TsqlCommand command;
  command.Caption = caption;
  command.Category = category;
  command.Hint = hint;
  command.Keys = keys;
  command.Id = id;
  // Nothing is checked for duplicates or conflicts. Position matters, because FindCommand takes
  // the first matching entry: of two commands with equal strokes, the one added earlier runs.
  items_.push_back(std::move(command));
}

void TsqlCommands::Clear() {
  items_.clear();
}

// Searches the table linearly, in up to two passes. With the defaults, Ctrl+K alone gives -1;
// Ctrl+K pending and then N gives 365; Ctrl+K and then an unbound key gives 0.
int TsqlCommands::FindCommand(std::uint32_t value) const {
  const TKeyStrokes typed = ShortCutToKeyStrokes(value);
  if (typed.empty()) return 0;
  // The search for chords comes before the search for exact matches, so a chord's first stroke
  // hides any one-stroke binding on the same key, whatever their order in the table. With two
  // typed strokes the pass is skipped, since no third stroke is supported.
  if (typed.size() == 1) {
    for (const TsqlCommand& command : items_) {
      // The size test also guards the access to Keys[0], which does not exist for commands stored
      // without keys.
      if (command.Keys.size() > 1 && SameKeyStroke(command.Keys[0], typed[0])) return -1;
    }
  }
  for (const TsqlCommand& command : items_) {
    if (KeyStrokesMatch(command.Keys, typed)) return command.Id;
  }
  return 0;
}

// The table is built at the first call, from wherever it comes. Filling is kept out of the
// static's own initialization because it calls back into this function, and re-entering the
// initialization of a local static is undefined behaviour. The plain flag gives no protection
// against a second thread.
TsqlCommands& SqlCommands() {
  static TsqlCommands table;
  static bool filled = false;
  if (!filled) {
    filled = true;  // before filling: the filling adds through this function
    FillEditorCommands();
  }
  return table;
}

void AddEditorCommand(int id, const std::string& caption_key, const std::string& caption,
                      const std::string& hint_key, const std::string& hint,
                      const std::string& category_key, const std::string& category,
                      const TKeyStrokes& keys) {
  // The texts are looked up now and stored as finished strings. A later change of language shows
  // in the table only after FillEditorCommands has run again.
  SqlCommands().Add(id, GetLocalizedResString(caption_key, caption),
                    GetLocalizedResString(hint_key, hint),
                    GetLocalizedResString(category_key, category), keys);
}

// ---- Default bindings -------------------------------------------------------------------------

namespace {

struct TCategory {
  const char* key;
  const char* text;
};

constexpr TCategory kCursorMoving{"idsCursorMoving", "Cursor moving"};
constexpr TCategory kTextSelection{"idsTextSelection", "Text selection"};
constexpr TCategory kPageScrolling{"idsPageScrolling", "Page scrolling"};
constexpr TCategory kEditorModes{"idsEditorModes", "Editor modes"};
constexpr TCategory kCase{"idsCase", "Case"};
constexpr TCategory kFolding{"idsFolding", "Folding"};
constexpr TCategory kTextNavigation{"idsTextNavigation", "Text navigation"};
constexpr TCategory kQuickCode{"idsQuickCode", "Quick Code"};
constexpr TCategory kEditing{"idsEditing", "Editing"};
constexpr TCategory kSearch{"idsSearch", "Search"};
constexpr TCategory kMacro{"idsMacro", "Macro"};
constexpr TCategory kSorting{"idsSorting", "Sorting"};
constexpr TCategory kOther{"idsOther", "Other"};

// These are stroke bits, not short-cut bits, and combine with |: C | S is 5. They go to K, which
// builds strokes; MakeShortCut would turn them into the 0x2000 and higher bits.
constexpr std::uint16_t S = kStrokeShift;
constexpr std::uint16_t A = kStrokeAlt;
constexpr std::uint16_t C = kStrokeCtrl;

// The stroke of a virtual-key code (a letter or digit key is its upper-case character).
TKeyStroke K(int key, std::uint16_t shift = 0) {
  // The key must be an upper-case letter, a digit or a vk constant. A lower-case letter lands on
  // another key's code: 'q' is 0x71, which is F2.
  return MakeKeyStroke(static_cast<std::uint16_t>(key), shift);
}

// The key of a hint: "ids" and the hint's words run together, each with a capital first letter,
// cut to 35 characters.
std::string HintKey(const std::string& hint) {
  // "Move cursor left one char" becomes "idsMoveCursorLeftOneChar". The key follows the text, so
  // rewording a hint that has no explicit key also changes the key it is looked up by.
  std::string key = "ids";
  bool word_start = true;
  for (const char c : hint) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      key += word_start ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
      word_start = false;
    } else if (c == ' ') {
      // Only a space starts a new word. Other punctuation is dropped and the next letter keeps its
      // case, so "Left-up" would give "Leftup".
      word_start = true;
    }
  }
  // Cutting can make two long hints share a key: the column-select hints for "left one char" and
  // "left one word" both end as "idsMoveCursorAndColumnSelectLeftOne". Such commands need an
  // explicit key.
  if (key.size() > 35) key.resize(35);
  return key;
}

// The caption as a hint: without the accelerator mark and a closing ellipsis.
std::string CaptionHint(const std::string& caption) {
  // "Cu&t" becomes "Cut", from which HintKey then makes "idsCut". Each ampersand is removed,
  // including both of a doubled one.
  std::string hint;
  for (const char c : caption) {
    if (c != '&') hint += c;
  }
  // The length test leaves a caption that consists only of "..." as it is, so the hint does not
  // become empty.
  if (hint.size() > 3 && hint.compare(hint.size() - 3, 3, "...") == 0) hint.resize(hint.size() - 3);
  return hint;
}

// One command with its bindings; a command without a stroke gets one binding without keys.
void AddBindings(int id, const TCategory& category, const std::string& caption_key,
                 const std::string& caption, const std::string& hint_key, const std::string& hint,
                 std::initializer_list<TKeyStrokes> bindings) {
  const std::string key = hint_key.empty() ? HintKey(hint) : hint_key;
  if (bindings.size() == 0) {
    // The entry lets a list of commands show this one although it has no key. FindCommand never
    // returns it, because KeyStrokesMatch rejects empty bindings.
    AddEditorCommand(id, caption_key, caption, key, hint, category.key, category.text, {});
    return;
  }
  for (const TKeyStrokes& keys : bindings) {
    AddEditorCommand(id, caption_key, caption, key, hint, category.key, category.text, keys);
  }
}

// A command whose hint is its caption.
void AddPlain(int id, const TCategory& category, const std::string& caption_key,
              const std::string& caption, std::initializer_list<TKeyStrokes> bindings) {
  // The empty hint key makes AddBindings derive one from the stripped caption.
  AddBindings(id, category, caption_key, caption, "", CaptionHint(caption), bindings);
}

// One row feeds three commands: the move itself and its two selecting mirrors, numbered 100 and
// 200 higher. A change to a row's stroke or hint therefore reaches all three.
struct TMoveCommand {
  int id;
  const char* caption_key;
  const char* caption;
  // The text has to begin with exactly "Move cursor ", because MirroredHint cuts off that many
  // characters without looking at them.
  const char* hint;  // "Move cursor ..."
  // One binding, not a list of alternatives. AddSelectionFamily uses only its first stroke; second
  // bindings are added in FillEditorCommands and are not mirrored.
  TKeyStrokes strokes;
};

const std::vector<TMoveCommand>& MoveCommands() {
  // Built once and never changed, so AddSelectionFamily may keep pointers to the rows while it
  // works. Row order is also the order of the cursor commands in the program's table.
  static const std::vector<TMoveCommand> moves = {
      {1, "idsLeft", "&Left", "Move cursor left one char", {K(vkLeft)}},
      {2, "idsRight", "&Right", "Move cursor right one char", {K(vkRight)}},
      {3, "idsUp", "&Up", "Move cursor up one line", {K(vkUp)}},
      {4, "idsDown", "&Down", "Move cursor down one line", {K(vkDown)}},
      {5, "idsWordLeft", "Word Left", "Move cursor left one word", {K(vkLeft, C)}},
      {6, "idsWordRight", "Word Right", "Move cursor right one word", {K(vkRight, C)}},
      {7, "idsBeginOfLine", "Begin of Line", "Move cursor to beginning of line", {K(vkHome)}},
      {8, "idsEndOfLine", "End of Line", "Move cursor to end of line", {K(vkEnd)}},
      {9, "idsPageUp", "Page Up", "Move cursor up one page", {K(vkPrior)}},
      {10, "idsPageDown", "Page Down", "Move cursor down one page", {K(vkNext)}},
      {11, "idsPageLeft", "Page Left", "Move cursor left one page", {}},
      {12, "idsPageRight", "Page Right", "Move cursor right one page", {}},
      {13, "idsTopOfPage", "Top of Page", "Move cursor to top of page", {K(vkPrior, C)}},
      {14, "idsBottomOfPage", "Bottom of Page", "Move cursor to bottom of page", {K(vkNext, C)}},
      {15, "idsBeginOfText", "Begin of Text", "Move cursor to absolute beginning", {K(vkHome, C)}},
      {16, "idsEndOfText", "End of Text", "Move cursor to absolute end", {K(vkEnd, C)}},
      {18, "idsFirstChar", "First Char", "Move cursor to first char of line", {}},
      {19, "idsLastChar", "Last Char", "Move cursor to last char of line", {}},
      {20, "idsLeftUp", "Left-up", "Move cursor left up", {}},
      {17, "", "", "Move cursor to specified position", {}},
  };
  return moves;
}

// The hint of a selecting mirror: words inserted after "Move cursor ".
std::string MirroredHint(const std::string& hint, const std::string& words) {
  const std::string prefix = "Move cursor ";
  // With the words "and select ", "Move cursor left one char" becomes "Move cursor and select left
  // one char". The words must end in a space, as none is added.
  return prefix + words + hint.substr(prefix.size());
}

// Derives a selecting command from each cursor move: id plus base, the same key with more
// modifiers, and a reworded hint. For base 200 and added Shift and Alt, move 5 (Ctrl+Left,
// 0x00040025) gives command 205 on 0x00070025. The exceptions are listed by the final id, such as
// 205, not by the move's id.
void AddSelectionFamily(int base, std::uint16_t added_shift, const char* words,
                        const std::vector<std::pair<int, std::string>>& hint_exceptions,
                        const std::vector<std::pair<int, std::string>>& key_exceptions) {
  // In id order 1..16, 18, 19, 20, 17.
  std::vector<int> order;
  for (int i = 1; i <= 16; ++i) order.push_back(i);
  for (int i : {18, 19, 20, 17}) order.push_back(i);
  for (const int mirror : order) {
    // An id added to the order above needs a row in MoveCommands(), because the pointer is
    // dereferenced below without a test.
    const TMoveCommand* move = nullptr;
    for (const TMoveCommand& m : MoveCommands()) {
      if (m.id == mirror) move = &m;
    }
    const int id = base + mirror;
    std::string hint = MirroredHint(move->hint, words);
    // An exception replaces the whole hint, for texts that inserting words cannot produce. For 117
    // the insertion would give "Move cursor and select to specified position", while the exception
    // puts "and select" at the end.
    for (const auto& [e, text] : hint_exceptions) {
      if (e == id) hint = text;
    }
    // Left empty, the key is derived by AddBindings from the hint as it stands after the
    // exceptions above.
    std::string key;
    for (const auto& [e, text] : key_exceptions) {
      if (e == id) key = text;
    }
    if (move->strokes.empty()) {
      AddBindings(id, kTextSelection, "", "", key, hint, {});
    } else {
      const TKeyStroke first = move->strokes.front();
      // Takes the stroke apart again: key code from the low word, modifiers from the high word.
      // The family's modifiers are added with |, so a Ctrl that belongs to the move is kept.
      const TKeyStroke stroke = K(static_cast<int>(first & 0xFFFF),
                                  static_cast<std::uint16_t>((first >> 16) | added_shift));
      AddBindings(id, kTextSelection, "", "", key, hint, {{stroke}});
    }
  }
}

}  // namespace

void FillEditorCommands() {
  // Without clearing, a second run would append every binding again. When this function is itself
  // the first user of the table, SqlCommands() first fills it through a nested call; that content
  // is then cleared here and added anew, with the same result.
  SqlCommands().Clear();

  // Cursor moves, with their second bindings (Ctrl+Q chords).
  for (const TMoveCommand& move : MoveCommands()) {
    std::vector<TKeyStrokes> bindings;
    // The plain key goes in first, so it precedes the chord in the table.
    if (!move.strokes.empty()) bindings.push_back(move.strokes);
    switch (move.id) {
      case 7:
        // The second stroke carries no modifier and is compared exactly: Ctrl+Q then S matches,
        // but Ctrl+Q then Ctrl+S does not.
        bindings.push_back({K('Q', C), K('S')});
        break;
      case 8:
        bindings.push_back({K('Q', C), K('D')});
        break;
      case 15:
        bindings.push_back({K('Q', C), K('R')});
        break;
      case 16:
        bindings.push_back({K('Q', C), K('C')});
        break;
      default:
        break;
    }
    const std::string hint_key = move.id == 17 ? "idsMoveCursorToSpecifiedPosition" : "";
    // A move without keys still needs its one entry, and the loop below would add nothing for it.
    if (bindings.empty()) {
      AddBindings(move.id, kCursorMoving, move.caption_key, move.caption, hint_key, move.hint, {});
    }
    // A std::initializer_list cannot be made from a vector whose size is known only at run time,
    // so each binding goes in through its own call. The table ends up the same as after one call
    // with all of them.
    for (const TKeyStrokes& keys : bindings) {
      AddBindings(move.id, kCursorMoving, move.caption_key, move.caption, hint_key, move.hint,
                  {keys});
    }
  }

  AddSelectionFamily(100, S, "and select ",
                     {{111, "Move cursor and select right one page"},
                      {112, "Move cursor and select left one page"},
                      {117, "Move cursor to specified position and select"}},
                     {});
  // "Column" makes the derived keys long enough to collide after the cut to 35 characters. The
  // last list gives separate keys to those hints; the plain selection family fits and needs none.
  AddSelectionFamily(200, S | A, "and column select ",
                     {{211, "Move cursor and column select right one page"},
                      {212, "Move cursor and column select left one page"},
                      {217, "Move cursor to specified position and column select"}},
                     {{205, "idsMoveCursorAndColumnSelectLeftWord"},
                      {206, "idsMoveCursorAndColumnSelectRightWord"},
                      {210, "idsMoveCursorAndColumnSelectDownOne_1"},
                      {211, "idsMoveCursorAndColumnSelectRightOn_2"},
                      {212, "idsMoveCursorAndColumnSelectLeftOne_2"},
                      {215, "idsMoveCursorAndColumnSelectToBeg"},
                      {216, "idsMoveCursorAndColumnSelectToEnd"},
                      {217, "idsMoveCursorToSpecifiedPositionCol"}});

  // In these lists the outer braces hold alternative bindings and the inner braces the strokes of
  // one binding. {{a}, {b}} means that either key works; {{a, b}} is a chord of a and then b. A
  // misplaced brace compiles and changes the meaning.
  AddPlain(306, kTextSelection, "idsSelectAll", "Select &All", {{K('A', C)}});

  AddPlain(311, kPageScrolling, "idsScrollUp", "Scroll Up", {{K(vkUp, C)}});
  AddPlain(312, kPageScrolling, "idsScrollDown", "Scroll Down", {{K(vkDown, C)}});
  AddPlain(313, kPageScrolling, "idsScrollLeft", "Scroll Left", {});
  AddPlain(314, kPageScrolling, "idsScrollRight", "Scroll Right", {});
  AddPlain(315, kPageScrolling, "idsScrollPageUp", "Scroll Page Up", {});
  AddPlain(316, kPageScrolling, "idsScrollPageDown", "Scroll Page Down", {});
  AddPlain(317, kPageScrolling, "idsScrollPageLeft", "Scroll Page Left", {});
  AddPlain(318, kPageScrolling, "idsScrollPageRight", "Scroll Page Right", {});
  AddPlain(319, kPageScrolling, "idsScrollToBegin", "Scroll to Begin", {});
  AddPlain(320, kPageScrolling, "idsScrollToEnd", "Scroll to End", {});
  AddPlain(321, kPageScrolling, "idsScrollToLeft", "Scroll to Left", {});
  AddPlain(322, kPageScrolling, "idsScrollToRight", "Scroll to Right", {});

  AddPlain(371, kEditorModes, "idsInsertMode", "Insert Mode", {});
  AddPlain(372, kEditorModes, "idsOverwriteMode", "Overwrite Mode", {});
  AddPlain(373, kEditorModes, "idsToggleInsertMode", "Toggle Insert Mode", {{K(vkInsert)}});
  // Ctrl+O, Ctrl+K and Ctrl+Q are the first strokes of the default chords. A command bound to one
  // of them alone would never run, because FindCommand answers -1 first.
  AddPlain(374, kEditorModes, "idsNormalSelection", "Normal Selection", {{K('O', C), K('N')}});
  AddPlain(375, kEditorModes, "idsColumnSelection", "Column Selection", {{K('O', C), K('C')}});
  AddPlain(376, kEditorModes, "idsLineSelection", "Line Selection", {{K('O', C), K('L')}});
  AddPlain(530, kEditorModes, "idsShowNonPrinted", "Show Non Printed", {});
  AddPlain(531, kEditorModes, "idsToggleWordWrap", "Toggle Word Wrap", {});

  // The arrow keys are shared by modifiers: Ctrl+Up scrolls, Alt+Up toggles case, Ctrl+Alt+Up
  // makes upper case, Shift+Up selects. A new binding on them has to use a set that is still free.
  AddPlain(360, kCase, "idsWordUpperCase", "Word Upper Case", {{K(vkUp, C | A)}});
  AddPlain(361, kCase, "idsWordLowerCase", "Word Lower Case", {{K(vkDown, C | A)}});
  AddPlain(362, kCase, "idsWordToggleCase", "Word Toggle Case", {{K(vkDown, A)}, {K(vkUp, A)}});
  AddPlain(363, kCase, "idsWordTitleCase", "Word Title Case", {});
  AddPlain(365, kCase, "idsSelectionUpperCase", "Selection Upper Case", {{K('K', C), K('N')}});
  AddPlain(366, kCase, "idsSelectionLowerCase", "Selection Lower Case", {{K('K', C), K('O')}});
  AddPlain(367, kCase, "idsSelectionToggleCase", "Selection Toggle Case", {});
  AddPlain(368, kCase, "idsSelectionTitleCase", "Selection Title Case", {});

  AddPlain(532, kFolding, "idsToggleFolding", "Toggle Folding", {});
  AddPlain(520, kFolding, "idsToggleCollapse", "Toggle Collapse", {});
  AddPlain(521, kFolding, "idsCollapse", "Collapse", {});
  AddPlain(522, kFolding, "idsExpand", "Expand", {});
  AddPlain(523, kFolding, "idsFullCollapse", "Full Collapse", {});
  AddPlain(524, kFolding, "idsFullExpand", "Full Expand", {});
  AddPlain(525, kFolding, "idsCollapseSelection", "Collapse Selection", {});
  AddPlain(526, kFolding, "idsToggleCollapseNearest", "Toggle Collapse Nearest",
           {{K(vkOemPlus, C)}});
  AddPlain(527, kFolding, "idsCollapseInSelection", "Collapse in selection", {});
  AddPlain(528, kFolding, "idsExpandInSelection", "Expand in selection", {});

  for (int n = 0; n <= 9; ++n) {
    const std::string digit(1, static_cast<char>('0' + n));
    // For n = 3 this adds command 404 on Ctrl+3 and on the chord Ctrl+Q, 3. The digit's character
    // serves both as text and as key code.
    AddBindings(401 + n, kTextNavigation, "idsBookmark" + digit, "Bookmark " + digit,
                "idsGotoBookmark" + digit + "Low", "Goto bookmark " + digit,
                {{K(digit[0], C)}, {K('Q', C), K(digit[0])}});
  }
  // Derived from the hint, the key would be "idsGotoNextBookmark", the same as the caption's,
  // although the texts differ in capitals. The ending "Low" keeps the two lookups apart.
  AddBindings(421, kTextNavigation, "idsGotoNextBookmark", "Goto Next Bookmark",
              "idsGotoNextBookmarkLow", "Goto next bookmark", {{K('Q', C), K('N')}});
  AddBindings(422, kTextNavigation, "idsGotoPreviousBookmark", "Goto Previous Bookmark",
              "idsGotoPreviousBookmarkLow", "Goto previous bookmark", {{K('Q', C), K('P')}});
  for (int n = 0; n <= 9; ++n) {
    const std::string digit(1, static_cast<char>('0' + n));
    // For n = 3 this adds command 414 on Ctrl+Shift+3 and on Ctrl+K, 3. Its caption equals that of
    // command 404, so only the hint tells the two apart.
    AddBindings(411 + n, kTextNavigation, "idsBookmark" + digit, "Bookmark " + digit,
                "idsToggleBookmark" + digit + "Low", "Toggle bookmark " + digit,
                {{K(digit[0], C | S)}, {K('K', C), K(digit[0])}});
  }
  AddPlain(430, kTextNavigation, "idsDropMarker", "Drop Marker", {{K(vkHome, A)}});
  AddPlain(431, kTextNavigation, "idsCollectMarker", "Collect Marker", {{K(vkEnd, A)}});
  AddPlain(432, kTextNavigation, "idsSwapMarker", "Swap Marker", {{K(vkEnd, C | A)}});
  AddPlain(433, kTextNavigation, "idsJumpToMatchingBracket", "Jump to Matching Bracket",
           {{K('B', C | S)}});
  AddBindings(564, kTextNavigation, "idsGoToLineNumber", "Go to Line Number",
              "idsGoToLineNumberLow", "Go to line number", {{K('G', A)}});

  AddPlain(350, kQuickCode, "idsIndent", "&Indent", {{K(vkTab, C)}});
  AddPlain(351, kQuickCode, "idsUnindent", "&Unindent", {{K(vkTab, S)}});
  // Virtual-key code 92 is the right Windows key, not the backslash key (0xDC).
  AddPlain(560, kQuickCode, "idsCommentLines", "Comment", {{K(vkRWin, C | A)}});
  AddPlain(561, kQuickCode, "idsUncommentLines", "Uncomment", {{K(vkRWin, C | S)}});
  AddBindings(1003, kQuickCode, "idsCodeTemplate", "Code Template", "idsInsertCodeTemplate",
              "Insert code template (or show templates list)", {{K('J', C)}});
  AddBindings(1011, kQuickCode, "idsToggleComment", "Toggle Comment", "idsCommentUncomment",
              "Comment/Uncomment selected lines", {{K(vkRWin, C)}});
  AddBindings(1008, kQuickCode, "idsFormat", "Format", "idsFormatSQL", "Format SQL",
              {{K('F', C | S)}});
  AddBindings(1009, kQuickCode, "idsCodeCompletion", "Code Completion", "idsShowCodeCompletion",
              "Show code completion", {{K(vkSpace, C)}});
  AddBindings(1010, kQuickCode, "idsCodeParameters", "Code Parameters", "idsShowCodeParameters",
              "Show code parameters", {{K(vkSpace, C | S)}});

  AddPlain(301, kEditing, "idsCopy", "&Copy", {{K('C', C)}, {K(vkInsert, C)}});
  AddPlain(302, kEditing, "idsCuT", "Cu&t", {{K('X', C)}, {K(vkDelete, S)}});
  AddPlain(303, kEditing, "idsPaste", "&Paste", {{K('V', C)}, {K(vkInsert, S)}});
  AddPlain(304, kEditing, "idsUndo", "&Undo", {{K('Z', C)}, {K(vkBack, A)}});
  AddPlain(305, kEditing, "idsRedo", "&Redo", {{K('Z', C | S)}, {K(vkBack, S | A)}});
  // Delete serves three commands by its modifiers: with Ctrl it is this one, with Shift it cuts
  // (302), and alone it deletes a character (332).
  AddPlain(307, kEditing, "idsDelete", "&Delete", {{K(vkDelete, C)}});
  AddPlain(308, kEditing, "idsCopyAsRTF", "Copy As RTF", {});
  // Shift+Backspace has to be listed separately, since Shift is never ignored in matching. The
  // same holds for Shift+Return in command 339.
  AddPlain(331, kEditing, "idsBackDeleteChar", "Back Delete Char", {{K(vkBack)}, {K(vkBack, S)}});
  AddPlain(332, kEditing, "idsDeleteChar", "Delete Char", {{K(vkDelete)}});
  AddPlain(333, kEditing, "idsDeleteWord", "Delete Word", {{K('T', C)}});
  AddPlain(334, kEditing, "idsBackDeleteWord", "Back Delete Word", {{K(vkBack, C)}});
  AddPlain(335, kEditing, "idsDeleteToLineBegin", "Delete to Line Begin", {{K('B', C)}});
  AddPlain(336, kEditing, "idsDeleteToLineEnd", "Delete to Line End", {{K('Y', C | S)}});
  AddPlain(337, kEditing, "idsDeleteLine", "Delete Line", {{K('Y', C)}});
  AddPlain(338, kEditing, "idsClearAll", "Clear all", {});
  AddPlain(339, kEditing, "idsNewLine", "New Line", {{K(vkReturn)}, {K(vkReturn, S)}, {K('M', C)}});
  AddBindings(340, kEditing, "", "", "idsBreakLineAtCurrentPositionLeaveC",
              "Break line at current position, leave caret", {{K('N', C)}});
  AddBindings(341, kEditing, "", "", "idsInsertACharacterAtCurrentPositio",
              "Insert a character at current position", {});
  // The key is not the one HintKey would make ("idsInsertAWholeString"), so it has to be passed
  // explicitly.
  AddBindings(342, kEditing, "", "", "idsInsertAWholeStringDataPChar", "Insert a whole string", {});
  AddBindings(352, kEditing, "", "", "idsTabKey", "Tab key", {{K(vkTab)}});
  AddBindings(353, kEditing, "", "", "idsInsertTabChar", "Insert Tab char", {{K('I', C | A)}});

  AddPlain(550, kSearch, "idsIncrementalSearch", "Incremental Search", {{K('I', C)}});

  AddPlain(573, kMacro, "idsPlayMacro", "Play macro", {});
  AddPlain(570, kMacro, "idsStartMacroRecording", "Start macro recording", {});
  AddPlain(571, kMacro, "idsStopMacroRecording", "Stop macro recording", {});
  AddPlain(572, kMacro, "idsCancelMacroRecording", "Cancel macro recording", {});

  AddPlain(562, kSorting, "idsAscendingSort", "Ascending sort", {});
  AddPlain(563, kSorting, "idsDescendingSort", "Descending sort", {});

  AddBindings(1001, kOther, "idsLoad", "Load...", "idsLoadTextFromFile", "Load text from file",
              {{K('L', C)}});
  AddBindings(1002, kOther, "idsSave", "Save...", "idsSaveTextToFile", "Save text to file",
              {{K('S', C)}});
  AddBindings(1004, kOther, "idsPrint", "Print...", "idsPrintText", "Print text", {});
  AddBindings(1005, kOther, "idsPreview", "Preview...", "idsPreviewPrint", "Preview print", {});
  AddBindings(1006, kOther, "idsProperties", "Properties", "idsEditorProperties",
              "Editor properties", {});
  // As with the bookmark commands, the derived hint key would coincide with the caption's key
  // "idsOriginalHelp", so a separate one is given.
  AddBindings(1007, kOther, "idsOriginalHelp", "Original Help", "idsOriginalHelpLow",
              "Original help", {{K(vkF1, C)}});
}

}  // namespace dv
