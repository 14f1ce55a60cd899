// The editor's key-command table: which command a key press or a chord finds, the strokes of
// the kit's short-cut values, the strokes of Qt key presses, and the default bindings.
#include "gui/editor/editor_commands.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <set>
#include <string>

namespace dv {
namespace {

// Checks how key presses find editor commands. A press or a chord is packed into one 32-bit value,
// with the first short cut in the low 16 bits and the second in the high 16 bits; FindCommand
// turns it into a command id, into -1 if the key only starts a chord, or into 0 if nothing fits.
// Key and Chord build such values, while bindings are lists of strokes made by MakeKeyStroke. The
// matching rules are tried on small tables filled with Add, and the default bindings are read from
// SqlCommands().
constexpr std::uint16_t S = kStrokeShift;
constexpr std::uint16_t A = kStrokeAlt;
constexpr std::uint16_t C = kStrokeCtrl;

// Letters and digits are given as their own upper-case character, other keys by their virtual-key
// code, such as 0x0D for Enter.
std::uint32_t Key(int key, std::uint16_t shift = 0) {
  return MakeShortCut(static_cast<std::uint16_t>(key), shift);
}
// A chord as the editor hands it over: the pending first key low, the second key high.
std::uint32_t Chord(std::uint32_t first, std::uint32_t second) {
  // The first short cut has to fit in 16 bits, or it would run into the second. Key('Q', C) stays
  // in the low half and Key('S') moves to the high half.
  return first | (second << 16);
}

struct TLookUpCase {
  const char* name;
  std::uint32_t value;
  int command;
};

// The last rows show what a chord does not match. Modifiers of the second key count, so Ctrl+Q
// Ctrl+S is not Ctrl+Q S, and a key bound alone, such as Ctrl+C, does not match when a second key
// follows it.
TEST(EditorCommandsTest, KeyPressesAndChordsFindTheirCommands) {
  const TLookUpCase cases[] = {
      {"Ctrl+C copies", Key('C', C), 301},
      {"Ctrl+Ins copies too", Key(0x2D, C), 301},
      {"F5 is not bound", Key(0x74), 0},
      {"Enter is a new line", Key(0x0D), 339},
      {"Shift+Enter is a new line", Key(0x0D, S), 339},
      {"Ctrl+M is a new line", Key('M', C), 339},
      {"Ctrl+Shift+F formats", Key('F', C | S), 1008},
      {"Ctrl+L loads", Key('L', C), 1001},
      {"Home goes to the line start", Key(0x24), 7},
      {"Shift+Home selects to the line start", Key(0x24, S), 107},
      {"Ctrl+Shift+Home selects to the text start", Key(0x24, C | S), 115},
      {"Shift+Alt+Left column-selects left", Key(0x25, S | A), 201},
      {"Ctrl+Shift+Alt+End column-selects to the end", Key(0x23, C | S | A), 216},
      {"Ctrl+5 goes to bookmark 5", Key('5', C), 406},
      {"Ctrl+Shift+5 toggles bookmark 5", Key('5', C | S), 416},
      {"Ctrl+= toggles the nearest fold", Key(0xBB, C), 526},
      {"Alt+Down toggles the word's case", Key(0x28, A), 362},
      {"Alt+Up toggles the word's case too", Key(0x26, A), 362},
      {"Ctrl+Alt+Up upper-cases the word", Key(0x26, C | A), 360},
      {"Tab is the tab key", Key(0x09), 352},
      {"Shift+Tab unindents", Key(0x09, S), 351},
      {"Shift+Del cuts", Key(0x2E, S), 302},
      {"Ctrl+Shift+Z redoes", Key('Z', C | S), 305},
      {"a plain letter types", Key('A'), 0},
      {"no key at all", 0, 0},
      {"Ctrl+Q starts a chord", Key('Q', C), -1},
      {"Ctrl+K starts a chord", Key('K', C), -1},
      {"Ctrl+O starts a chord", Key('O', C), -1},
      {"Ctrl+Q S goes to the line start", Chord(Key('Q', C), Key('S')), 7},
      {"Ctrl+Q D goes to the line end", Chord(Key('Q', C), Key('D')), 8},
      {"Ctrl+Q R goes to the text start", Chord(Key('Q', C), Key('R')), 15},
      {"Ctrl+Q C goes to the text end", Chord(Key('Q', C), Key('C')), 16},
      {"Ctrl+Q N goes to the next bookmark", Chord(Key('Q', C), Key('N')), 421},
      {"Ctrl+Q P goes to the previous bookmark", Chord(Key('Q', C), Key('P')), 422},
      {"Ctrl+Q 7 goes to bookmark 7", Chord(Key('Q', C), Key('7')), 408},
      {"Ctrl+K 3 toggles bookmark 3", Chord(Key('K', C), Key('3')), 414},
      {"Ctrl+K N upper-cases the selection", Chord(Key('K', C), Key('N')), 365},
      {"Ctrl+K O lower-cases the selection", Chord(Key('K', C), Key('O')), 366},
      {"Ctrl+O C is column selection", Chord(Key('O', C), Key('C')), 375},
      {"Ctrl+O L is line selection", Chord(Key('O', C), Key('L')), 376},
      {"Ctrl+Q X completes nothing", Chord(Key('Q', C), Key('X')), 0},
      {"Ctrl+Q Ctrl+S completes nothing", Chord(Key('Q', C), Key('S', C)), 0},
      {"a chord's second key alone is its own key", Key('S'), 0},
      {"a one-key binding is no chord start", Chord(Key('C', C), Key('C')), 0},
  };
  for (const TLookUpCase& c : cases) {
    EXPECT_EQ(SqlCommands().FindCommand(c.value), c.command) << c.name;
  }
}

// A stroke without a key is unequal even to itself. This keeps a binding with an empty stroke from
// being found by the value 0, which stands for a press that gave no key.
TEST(EditorCommandsTest, AStrokeWithoutKeyEqualsNothing) {
  EXPECT_FALSE(SameKeyStroke(MakeKeyStroke(0, 0), MakeKeyStroke(0, 0)));
  EXPECT_FALSE(SameKeyStroke(MakeKeyStroke(0, C), MakeKeyStroke(0, C)));
  EXPECT_TRUE(SameKeyStroke(MakeKeyStroke('A', C), MakeKeyStroke('A', C)));
  EXPECT_FALSE(SameKeyStroke(MakeKeyStroke('A', C), MakeKeyStroke('A', C | S)));
  // Bits other than Shift, Alt and Ctrl are dropped when the stroke is made.
  EXPECT_EQ(MakeKeyStroke('A', 0x80 | C), MakeKeyStroke('A', C));

  TsqlCommands table;
  table.Add(99, "", "", "", {MakeKeyStroke(0, 0)});
  EXPECT_EQ(table.FindCommand(0), 0);
  EXPECT_EQ(table.FindCommand(0x10000), 0);  // only a "second" key
}

TEST(EditorCommandsTest, ShortCutValuesBecomeStrokes) {
  EXPECT_TRUE(ShortCutToKeyStrokes(0).empty());
  // The low half is 0 here, so there is no first key, and a second key alone gives no strokes.
  EXPECT_TRUE(ShortCutToKeyStrokes(Key('S') << 16).empty());
  EXPECT_EQ(ShortCutToKeyStrokes(Key('Y', C | S)), (TKeyStrokes{MakeKeyStroke('Y', C | S)}));
  EXPECT_EQ(ShortCutToKeyStrokes(Key(0x08, S | A)), (TKeyStrokes{MakeKeyStroke(0x08, S | A)}));
  // The low half becomes the first stroke and the high half the second, each with its own
  // modifiers.
  EXPECT_EQ(ShortCutToKeyStrokes(Chord(Key('K', C), Key('5', S))),
            (TKeyStrokes{MakeKeyStroke('K', C), MakeKeyStroke('5', S)}));
}

// Commands 1 and 2 share one stroke and the one added first is found. Commands 3 and 4 share only
// their first stroke, so the search has to go on past 3 to reach 4.
TEST(EditorCommandsTest, FirstMatchingBindingWinsAndChordsMatchWhole) {
  TsqlCommands table;
  table.Add(1, "", "", "", {MakeKeyStroke('A', C)});
  table.Add(2, "", "", "", {MakeKeyStroke('A', C)});
  table.Add(3, "", "", "", {MakeKeyStroke('Q', C), MakeKeyStroke('A', 0)});
  table.Add(4, "", "", "", {MakeKeyStroke('Q', C), MakeKeyStroke('B', 0)});
  EXPECT_EQ(table.FindCommand(Key('A', C)), 1);
  EXPECT_EQ(table.FindCommand(Key('Q', C)), -1);
  EXPECT_EQ(table.FindCommand(Chord(Key('Q', C), Key('B'))), 4);
  // Ctrl+Q starts a chord, but as a second key it completes none, so the answer is 0 and not -1.
  EXPECT_EQ(table.FindCommand(Chord(Key('Q', C), Key('Q', C))), 0);
  EXPECT_TRUE(KeyStrokesMatch({MakeKeyStroke('Q', C), MakeKeyStroke('A', 0)},
                              {MakeKeyStroke('Q', C), MakeKeyStroke('A', 0)}));
  // A binding's beginning is not the binding.
  EXPECT_FALSE(
      KeyStrokesMatch({MakeKeyStroke('Q', C), MakeKeyStroke('A', 0)}, {MakeKeyStroke('Q', C)}));
  table.Clear();
  EXPECT_EQ(table.Count(), 0);
  EXPECT_EQ(table.FindCommand(Key('A', C)), 0);
}

struct TQtKeyCase {
  const char* name;
  int key;
  Qt::KeyboardModifiers modifiers;
  // The expected packed value, or 0 for a press that is no short cut.
  std::uint32_t short_cut;
};

// Qt reports the character that Shift produces, so '#' has to be led back to the 3 key and
// back-tab to Tab, or bindings with Shift would not be found. The keypad flag is dropped, which
// makes both Enter keys equal. A modifier pressed alone gives 0, so holding Ctrl down first is not
// taken for a key.
TEST(EditorCommandsTest, QtKeyPressesGiveVirtualKeyShortCuts) {
  const TQtKeyCase cases[] = {
      {"Ctrl+C", Qt::Key_C, Qt::ControlModifier, Key('C', C)},
      {"Ctrl+Shift+Alt+Left", Qt::Key_Left,
       Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier, Key(0x25, C | S | A)},
      {"Enter of the keypad", Qt::Key_Enter, Qt::KeypadModifier, Key(0x0D)},
      {"Return", Qt::Key_Return, Qt::NoModifier, Key(0x0D)},
      {"Shift+Tab arrives as back-tab", Qt::Key_Backtab, Qt::ShiftModifier, Key(0x09, S)},
      {"Ctrl+Shift+3 arrives as '#'", Qt::Key_NumberSign, Qt::ControlModifier | Qt::ShiftModifier,
       Key('3', C | S)},
      {"Ctrl+Shift+0 arrives as ')'", Qt::Key_ParenRight, Qt::ControlModifier | Qt::ShiftModifier,
       Key('0', C | S)},
      {"Ctrl+=", Qt::Key_Equal, Qt::ControlModifier, Key(0xBB, C)},
      {"Ctrl+backslash is the backslash key", Qt::Key_Backslash, Qt::ControlModifier, Key(0xDC, C)},
      {"F1", Qt::Key_F1, Qt::NoModifier, Key(0x70)},
      {"Ctrl+Space", Qt::Key_Space, Qt::ControlModifier, Key(0x20, C)},
      {"Ctrl alone", Qt::Key_Control, Qt::ControlModifier, 0},
      {"Shift alone", Qt::Key_Shift, Qt::ShiftModifier, 0},
      {"a key without a code", Qt::Key_VolumeUp, Qt::NoModifier, 0},
  };
  for (const TQtKeyCase& c : cases) {
    // The event is made from key and modifiers alone, without text or native codes, so the
    // translation has to manage with these two.
    const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers);
    EXPECT_EQ(KeyEventToShortCut(event), c.short_cut) << c.name;
  }
}

TEST(EditorCommandsTest, DefaultBindingsAreComplete) {
  const TsqlCommands& table = SqlCommands();
  // 202 entries for 169 ids leave 33 more entries than commands, since a command with several
  // bindings has an entry for each, as copying has with Ctrl+C and Ctrl+Ins.
  EXPECT_EQ(table.Count(), 202);
  std::set<int> ids;
  for (int i = 0; i < table.Count(); ++i) ids.insert(table.Item(i).Id);
  EXPECT_EQ(ids.size(), 169u);
  // No key is both a binding of its own and the start of a chord, so every binding is reachable.
  for (int i = 0; i < table.Count(); ++i) {
    const TsqlCommand& command = table.Item(i);
    // A command may stand in the table without a key; there is no value to look it up by.
    if (command.Keys.empty()) continue;
    std::uint32_t value = 0;
    for (std::size_t k = 0; k < command.Keys.size(); ++k) {
      const TKeyStroke stroke = command.Keys[k];
      // A stroke has its key in the low 16 bits and its modifiers in the high 16 bits;
      // MakeShortCut packs the two into 16 bits together.
      std::uint16_t shift = static_cast<std::uint16_t>(stroke >> 16);
      // Stroke 0 goes to the low half and stroke 1 to the high half. A third stroke would have no
      // room, as it would need a shift by 32 bits.
      value |= static_cast<std::uint32_t>(MakeShortCut(stroke & 0xFFFF, shift)) << (16 * k);
    }
    // The first match wins, so a binding that repeats one of an earlier, different command would
    // find that command and fail here.
    const int found = table.FindCommand(value);
    EXPECT_EQ(found, command.Id) << "binding " << i << " of command " << command.Id;
  }
}

TEST(EditorCommandsTest, SelectionMirrorsTakeTheirTextsFromTheMoves) {
  const TsqlCommands& table = SqlCommands();
  // Gives the first entry with the id. An unknown id is reported as a failure and gives an empty
  // command, which is static because the lambda returns a reference.
  const auto find = [&table](int id) -> const TsqlCommand& {
    for (int i = 0; i < table.Count(); ++i) {
      if (table.Item(i).Id == id) return table.Item(i);
    }
    static const TsqlCommand none;
    ADD_FAILURE() << "no command " << id;
    return none;
  };
  // A selecting command has the id of its move plus 100, and a column-selecting one the id plus
  // 200: Home is 7 and Shift+Home is 107. The mirrors take over the hint with changed wording, but
  // have no caption.
  EXPECT_EQ(find(101).Hint, "Move cursor and select left one char");
  EXPECT_EQ(find(101).Caption, "");
  EXPECT_EQ(find(101).Category, "Text selection");
  EXPECT_EQ(find(201).Hint, "Move cursor and column select left one char");
  EXPECT_EQ(find(111).Hint, "Move cursor and select right one page");
  EXPECT_EQ(find(217).Hint, "Move cursor to specified position and column select");
  // Toggling bookmark n has the id 411 + n, so 412 belongs to bookmark 1.
  EXPECT_EQ(find(412).Caption, "Bookmark 1");
  EXPECT_EQ(find(412).Hint, "Toggle bookmark 1");
  EXPECT_EQ(find(340).Hint, "Break line at current position, leave caret");
  EXPECT_EQ(find(1011).Category, "Quick Code");
  // Copying has two entries, and the first one found is Ctrl+C.
  EXPECT_EQ(find(301).Keys, (TKeyStrokes{MakeKeyStroke('C', C)}));
}

}  // namespace
}  // namespace dv
