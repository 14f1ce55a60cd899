// The SQL editor's key-command table: key strokes, the bindings of command numbers to one stroke
// or a chord of two (TsqlCommand), and the program's one table of them (TsqlCommands, reached
// through SqlCommands()), filled with the editor's default bindings on first use.
//
// Key stroke: one 32-bit value, the Windows virtual-key code in the low word and the shift set
// in the high word (kStrokeShift 1, kStrokeAlt 2, kStrokeCtrl 4). A stroke with key code 0 is
// "no key" and equals nothing, not even another "no key".
//
// Short-cut value, as the editor hands a key press to FindCommand: the low word is a short-cut
// (virtual-key code in the low byte, kShortCutShift/Ctrl/Alt bits); while the first key of a
// chord is pending, the low word holds that pending key and the high word the key pressed now.
//
// FindCommand answers a command number (above 0), -1 when the typed key is the first stroke of
// a chord (the editor keeps it as pending and runs nothing), or 0 (no binding; after a pending
// first key this cancels the chord).
//
// GUI thread only. The table is filled once, on first use, and only read afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class QKeyEvent;

namespace dv {

using TKeyStroke = std::uint32_t;
using TKeyStrokes = std::vector<TKeyStroke>;

inline constexpr std::uint16_t kStrokeShift = 1;
inline constexpr std::uint16_t kStrokeAlt = 2;
inline constexpr std::uint16_t kStrokeCtrl = 4;

inline constexpr std::uint16_t kShortCutShift = 0x2000;
inline constexpr std::uint16_t kShortCutCtrl = 0x4000;
inline constexpr std::uint16_t kShortCutAlt = 0x8000;

// The editor's command numbers (those the table binds, and the memo's own).
enum TEditorCommand : int {
  ecLeft = 1,
  ecRight = 2,
  ecUp = 3,
  ecDown = 4,
  ecWordLeft = 5,
  ecWordRight = 6,
  ecLineStart = 7,
  ecLineEnd = 8,
  ecPageUp = 9,
  ecPageDown = 10,
  ecPageLeft = 11,
  ecPageRight = 12,
  ecPageTop = 13,
  ecPageBottom = 14,
  ecEditorTop = 15,
  ecEditorBottom = 16,
  ecGotoXY = 17,
  ecLineFirstChar = 18,
  ecLineLastChar = 19,
  ecLeftUp = 20,
  ecSelection = 100,        // + a move command: the move extending the selection
  ecColumnSelection = 200,  // + a move command: the move extending a column selection
  ecCopy = 301,
  ecCut = 302,
  ecPaste = 303,
  ecUndo = 304,
  ecRedo = 305,
  ecSelectAll = 306,
  ecClearSelection = 307,
  ecCopyAsRTF = 308,
  ecScrollUp = 311,
  ecScrollDown = 312,
  ecScrollLeft = 313,
  ecScrollRight = 314,
  ecScrollPageUp = 315,
  ecScrollPageDown = 316,
  ecScrollPageLeft = 317,
  ecScrollPageRight = 318,
  ecScrollToBegin = 319,
  ecScrollToEnd = 320,
  ecScrollToLeft = 321,
  ecScrollToRight = 322,
  ecDeleteLastChar = 331,
  ecDeleteChar = 332,
  ecDeleteWord = 333,
  ecDeleteLastWord = 334,
  ecDeleteBOL = 335,
  ecDeleteEOL = 336,
  ecDeleteLine = 337,
  ecClearAll = 338,
  ecLineBreak = 339,
  ecInsertLine = 340,
  ecChar = 341,
  ecString = 342,
  ecIndent = 350,
  ecUnindent = 351,
  ecTab = 352,
  ecInsertTabChar = 353,
  ecUpperCase = 360,
  ecLowerCase = 361,
  ecToggleCase = 362,
  ecTitleCase = 363,
  ecUpperCaseBlock = 365,
  ecLowerCaseBlock = 366,
  ecToggleCaseBlock = 367,
  ecTitleCaseBlock = 368,
  ecInsertMode = 371,
  ecOverwriteMode = 372,
  ecToggleMode = 373,
  ecNormalSelect = 374,
  ecColumnSelect = 375,
  ecLineSelect = 376,
  ecGotoBookmark0 = 401,    // .. 410: go to bookmark 0 .. 9
  ecToggleBookmark0 = 411,  // .. 420: toggle bookmark 0 .. 9
  ecNextBookmark = 421,
  ecPrevBookmark = 422,
  ecDropMarker = 430,
  ecCollectMarker = 431,
  ecSwapMarker = 432,
  ecMatchBracket = 433,
  ecToggleCollapse = 520,
  ecCollapse = 521,
  ecExpand = 522,
  ecFullCollapse = 523,
  ecFullExpand = 524,
  ecCollapseSelection = 525,
  ecToggleCollapseNearest = 526,
  ecInCollapse = 527,
  ecInExpand = 528,
  ecShowNonPrinted = 530,
  ecToggleWordWrap = 531,
  ecToggleFolding = 532,
  ecIncrementalSearch = 550,
  ecCommentLines = 560,
  ecUncommentLines = 561,
  ecSortAscending = 562,
  ecSortDescending = 563,
  ecGotoLine = 564,
  ecStartMacroRecording = 570,
  ecStopMacroRecording = 571,
  ecCancelMacroRecording = 572,
  ecPlayMacro = 573,
  ecLoad = 1001,
  ecSave = 1002,
  ecCodeTemplate = 1003,
  ecPrint = 1004,
  ecPreview = 1005,
  ecProperties = 1006,
  ecOriginalHelp = 1007,
  ecFormat = 1008,
  ecCodeCompletion = 1009,
  ecCodeParameters = 1010,
  ecToggleComment = 1011,
  ecFirstExtraCommand = 1001,  // 1001 .. 2000: the commands the memo's owner serves
  ecLastExtraCommand = 2000,
};

// A stroke of key (a virtual-key code) with the shift set (kStroke* bits; others are dropped).
TKeyStroke MakeKeyStroke(std::uint16_t key, std::uint16_t shift);
// True when both key codes are non-zero and equal and both shift sets are equal.
bool SameKeyStroke(TKeyStroke a, TKeyStroke b);
// A short-cut (low word of a short-cut value) of key with the shift set (kStroke* bits).
std::uint16_t MakeShortCut(std::uint16_t key, std::uint16_t shift);
// The strokes of a short-cut value: none when the low word is 0; the low word's stroke, then
// the high word's when that is not 0.
TKeyStrokes ShortCutToKeyStrokes(std::uint32_t value);
// True when the typed strokes are exactly the binding's strokes.
bool KeyStrokesMatch(const TKeyStrokes& keys, const TKeyStrokes& typed);
// The short-cut of a Qt key press: virtual-key code and shift bits; 0 for a modifier key on its
// own and for keys that have no virtual-key code. Shifted digits of the US layout ("!" for
// Shift+1 ...) give their digit key, so that Ctrl+Shift+1 is the stroke the table binds.
std::uint16_t KeyEventToShortCut(const QKeyEvent& event);

// One binding of a command number to its strokes (one, or two for a chord).
class TsqlCommand {
 public:
  std::string Caption;   // localized
  std::string Category;  // localized
  std::string Hint;      // localized description
  TKeyStrokes Keys;      // in typing order
  int Id = 0;
};

// The bindings in insertion order; a command with several bindings appears once per binding.
class TsqlCommands {
 public:
  // Appends a binding with a copy of keys.
  void Add(int id, const std::string& caption, const std::string& hint, const std::string& category,
           const TKeyStrokes& keys);
  void Clear();
  int Count() const { return static_cast<int>(items_.size()); }
  const TsqlCommand& Item(int index) const { return items_.at(static_cast<std::size_t>(index)); }
  // See the header comment: a command number, -1 for the first key of a chord, or 0. One
  // typed stroke: -1 when a two-stroke binding begins with it, else the first one-stroke
  // binding equal to it. Two typed strokes: the first two-stroke binding equal to them.
  int FindCommand(std::uint32_t value) const;

 private:
  std::vector<TsqlCommand> items_;
};

// The program's table, filled by FillEditorCommands on first use.
TsqlCommands& SqlCommands();
// Looks the three texts up by key (each with its English default) and adds the binding to the
// program's table.
void AddEditorCommand(int id, const std::string& caption_key, const std::string& caption,
                      const std::string& hint_key, const std::string& hint,
                      const std::string& category_key, const std::string& category,
                      const TKeyStrokes& keys);
// Clears the program's table and adds the editor's default bindings.
void FillEditorCommands();

}  // namespace dv
