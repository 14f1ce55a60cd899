// The SQL editor driven by key presses: the table's commands, chords, bookmarks, the error-line
// mark, the owner's commands, and the script files it reads and writes.
#include "gui/editor/sql_editor_memo.h"

#include <Qsci/qscilexer.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTest>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gui/editor/editor_commands.h"
#include "gui/editor/syntax_analyzers.h"
#include "platform/exceptions.h"
#include "tests/support/temp_dir.h"

namespace dv {
namespace {

class SqlEditorMemoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    memo_ = std::make_unique<TSQLUniMemo>();
    memo_->resize(500, 300);
    memo_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(memo_.get()));
  }

  void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(memo_.get(), static_cast<Qt::Key>(key), modifiers);
  }

  std::pair<int, int> Caret() const {
    int line = 0;
    int index = 0;
    memo_->getCursorPosition(&line, &index);
    return {line, index};
  }

  std::unique_ptr<TSQLUniMemo> memo_;
};

constexpr Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers kShift = Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers kAlt = Qt::AltModifier;

struct TKeyCase {
  const char* name;
  const char* text;
  int line;  // caret before
  int index;
  int key;
  Qt::KeyboardModifiers modifiers;
  const char* expected_text;
  int expected_line;
  int expected_index;
  const char* expected_selection;
};

TEST_F(SqlEditorMemoTest, KeyStrokesRunTheirCommands) {
  const TKeyCase cases[] = {
      {"Home", "abc\n  def", 1, 4, Qt::Key_Home, {}, "abc\n  def", 1, 0, ""},
      {"End", "abc\ndef", 1, 1, Qt::Key_End, {}, "abc\ndef", 1, 3, ""},
      {"Ctrl+Home", "abc\ndef", 1, 2, Qt::Key_Home, kCtrl, "abc\ndef", 0, 0, ""},
      {"Ctrl+End", "abc\ndef", 0, 1, Qt::Key_End, kCtrl, "abc\ndef", 1, 3, ""},
      {"Left", "abc", 0, 2, Qt::Key_Left, {}, "abc", 0, 1, ""},
      {"Ctrl+Right", "abc def", 0, 0, Qt::Key_Right, kCtrl, "abc def", 0, 4, ""},
      {"Down", "abc\ndef", 0, 2, Qt::Key_Down, {}, "abc\ndef", 1, 2, ""},
      {"Shift+Right selects", "abc", 0, 0, Qt::Key_Right, kShift, "abc", 0, 1, "a"},
      {"Shift+End selects", "abc def", 0, 4, Qt::Key_End, kShift, "abc def", 0, 7, "def"},
      {"Ctrl+Shift+Home selects", "abc\ndef", 1, 1, Qt::Key_Home, kCtrl | kShift, "abc\ndef", 0, 0,
       "abc\nd"},
      {"Enter", "abcdef", 0, 3, Qt::Key_Return, {}, "abc\ndef", 1, 0, ""},
      {"Ctrl+M", "abcdef", 0, 3, Qt::Key_M, kCtrl, "abc\ndef", 1, 0, ""},
      {"Ctrl+N leaves the caret", "abcdef", 0, 3, Qt::Key_N, kCtrl, "abc\ndef", 0, 3, ""},
      {"Backspace", "abc", 0, 2, Qt::Key_Backspace, {}, "ac", 0, 1, ""},
      {"Del", "abc", 0, 1, Qt::Key_Delete, {}, "ac", 0, 1, ""},
      {"Ctrl+T deletes the word", "abc def", 0, 0, Qt::Key_T, kCtrl, "def", 0, 0, ""},
      {"Ctrl+Backspace deletes the word before", "abc def", 0, 7, Qt::Key_Backspace, kCtrl, "abc ",
       0, 4, ""},
      {"Ctrl+Y deletes the line", "abc\ndef\nghi", 1, 1, Qt::Key_Y, kCtrl, "abc\nghi", 1, 0, ""},
      {"Ctrl+Shift+Y deletes to the line end", "abc def", 0, 3, Qt::Key_Y, kCtrl | kShift, "abc", 0,
       3, ""},
      {"Ctrl+B deletes to the line begin", "abc def", 0, 4, Qt::Key_B, kCtrl, "def", 0, 0, ""},
      {"Ctrl+Alt+Up upper-cases the word", "select x", 0, 2, Qt::Key_Up, kCtrl | kAlt, "SELECT x",
       0, 2, ""},
      {"Ctrl+Alt+Down lower-cases the word", "SELECT x", 0, 2, Qt::Key_Down, kCtrl | kAlt,
       "select x", 0, 2, ""},
      {"Alt+Down toggles the word's case", "SeLect x", 0, 0, Qt::Key_Down, kAlt, "sElECT x", 0, 0,
       ""},
      {"Ctrl+Alt+I inserts a tab", "ab", 0, 1, Qt::Key_I, kCtrl | kAlt, "a\tb", 0, 2, ""},
      {"a letter types", "ab", 0, 1, Qt::Key_X, {}, "axb", 0, 2, ""},
      {"Ctrl+A selects all", "ab\ncd", 0, 1, Qt::Key_A, kCtrl, "ab\ncd", 0, 0, "ab\ncd"},
      {"Ins switches to overwrite", "abc", 0, 0, Qt::Key_Insert, {}, "abc", 0, 0, ""},
  };
  for (const TKeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    memo_->setText(c.text);
    memo_->SetInsertMode(true);
    memo_->setCursorPosition(c.line, c.index);
    Press(c.key, c.modifiers);
    EXPECT_EQ(memo_->text().toStdString(), c.expected_text);
    EXPECT_EQ(Caret(), std::make_pair(c.expected_line, c.expected_index));
    EXPECT_EQ(memo_->selectedText().toStdString(), c.expected_selection);
  }
  // The last case left the editor overwriting.
  EXPECT_FALSE(memo_->InsertMode());
  Press(Qt::Key_X);
  EXPECT_EQ(memo_->text(), "xbc");
}

TEST_F(SqlEditorMemoTest, UndoAndRedoKeys) {
  memo_->setText("ab");
  memo_->setCursorPosition(0, 2);
  Press(Qt::Key_C);
  EXPECT_EQ(memo_->text(), "abc");
  Press(Qt::Key_Z, kCtrl);
  EXPECT_EQ(memo_->text(), "ab");
  Press(Qt::Key_Z, kCtrl | kShift);
  EXPECT_EQ(memo_->text(), "abc");
  Press(Qt::Key_Backspace, kAlt);
  EXPECT_EQ(memo_->text(), "ab");
}

TEST_F(SqlEditorMemoTest, ColumnSelectionKeysSelectAColumn) {
  memo_->setText("abcd\nefgh\nijkl");
  memo_->setCursorPosition(0, 1);
  Press(Qt::Key_Down, kShift | kAlt);
  Press(Qt::Key_Right, kShift | kAlt);
  EXPECT_TRUE(memo_->SendScintilla(QsciScintillaBase::SCI_SELECTIONISRECTANGLE));
  EXPECT_EQ(memo_->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONS), 2);
  // A move the kit has no column message for keeps the column selection.
  Press(Qt::Key_End, kCtrl | kShift | kAlt);
  EXPECT_TRUE(memo_->SendScintilla(QsciScintillaBase::SCI_SELECTIONISRECTANGLE));
  EXPECT_EQ(memo_->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONS), 3);
}

TEST_F(SqlEditorMemoTest, AChordWaitsForItsSecondKey) {
  memo_->setText("abc\n  def");
  memo_->setCursorPosition(1, 4);
  // The first key runs nothing.
  Press(Qt::Key_Q, kCtrl);
  EXPECT_EQ(Caret(), std::make_pair(1, 4));
  EXPECT_EQ(memo_->text(), "abc\n  def");
  // A modifier pressed on its own between the keys keeps the chord.
  Press(Qt::Key_Shift, kShift);
  Press(Qt::Key_S);
  EXPECT_EQ(Caret(), std::make_pair(1, 0));
  EXPECT_EQ(memo_->text(), "abc\n  def");  // the second key did not type

  Press(Qt::Key_Q, kCtrl);
  Press(Qt::Key_C);
  EXPECT_EQ(Caret(), std::make_pair(1, 5));
  Press(Qt::Key_Q, kCtrl);
  Press(Qt::Key_R);
  EXPECT_EQ(Caret(), std::make_pair(0, 0));

  memo_->setSelection(0, 0, 0, 2);
  Press(Qt::Key_K, kCtrl);
  Press(Qt::Key_N);
  EXPECT_EQ(memo_->text(), "ABc\n  def");
  EXPECT_EQ(memo_->selectedText(), "AB");
}

TEST_F(SqlEditorMemoTest, AnUnmatchedSecondKeyCancelsTheChord) {
  memo_->setText("abc");
  memo_->setCursorPosition(0, 1);
  Press(Qt::Key_Q, kCtrl);
  Press(Qt::Key_X);
  EXPECT_EQ(memo_->text(), "abc");
  EXPECT_EQ(Caret(), std::make_pair(0, 1));
  // The chord is over: the next keys are keys of their own.
  Press(Qt::Key_X);
  EXPECT_EQ(memo_->text(), "axbc");
  Press(Qt::Key_S);
  EXPECT_EQ(memo_->text(), "axsbc");
  // A bound key as second key cancels as well, and does not run its own command.
  Press(Qt::Key_K, kCtrl);
  Press(Qt::Key_Home);
  EXPECT_EQ(Caret(), std::make_pair(0, 3));
}

TEST_F(SqlEditorMemoTest, BookmarksAreSetAndJumpedTo) {
  memo_->setText("l0\nl1\nline two\nl3\nl4\nl5");
  memo_->setCursorPosition(2, 3);
  Press(Qt::Key_3, kCtrl | kShift);
  EXPECT_EQ(memo_->BookmarkLine(3), 2);
  EXPECT_EQ(memo_->markersAtLine(2) & (1 << 3), 1 << 3);

  memo_->setCursorPosition(5, 0);
  Press(Qt::Key_3, kCtrl);
  EXPECT_EQ(Caret(), std::make_pair(2, 3));

  // Ctrl+K 7 on line 4; Ctrl+Q 7 from the start jumps there.
  memo_->setCursorPosition(4, 1);
  Press(Qt::Key_K, kCtrl);
  Press(Qt::Key_7);
  EXPECT_EQ(memo_->BookmarkLine(7), 4);
  memo_->setCursorPosition(0, 0);
  Press(Qt::Key_Q, kCtrl);
  Press(Qt::Key_7);
  EXPECT_EQ(Caret(), std::make_pair(4, 1));

  // Next and previous go to the nearest bookmarked line, round the text.
  memo_->setCursorPosition(0, 0);
  Press(Qt::Key_Q, kCtrl);
  Press(Qt::Key_N);
  EXPECT_EQ(Caret().first, 2);
  Press(Qt::Key_Q, kCtrl);
  Press(Qt::Key_N);
  EXPECT_EQ(Caret().first, 4);
  Press(Qt::Key_Q, kCtrl);
  Press(Qt::Key_N);
  EXPECT_EQ(Caret().first, 2);
  Press(Qt::Key_Q, kCtrl);
  Press(Qt::Key_P);
  EXPECT_EQ(Caret().first, 4);

  // A bookmark follows its line when lines are inserted above it.
  memo_->setCursorPosition(0, 0);
  Press(Qt::Key_Return);
  Press(Qt::Key_Return);
  EXPECT_EQ(memo_->BookmarkLine(3), 4);
  EXPECT_EQ(memo_->BookmarkLine(7), 6);

  // Toggling on its own line removes it; Shift+3 arriving as '#' is the same key.
  memo_->setCursorPosition(4, 0);
  QTest::keyClick(memo_.get(), Qt::Key_NumberSign, kCtrl | kShift);
  EXPECT_EQ(memo_->BookmarkLine(3), -1);
  EXPECT_EQ(memo_->markersAtLine(4) & (1 << 3), 0);
  memo_->setCursorPosition(1, 0);
  Press(Qt::Key_3, kCtrl);  // not set: stays
  EXPECT_EQ(Caret(), std::make_pair(1, 0));

  // Setting a bookmark elsewhere moves it.
  memo_->setCursorPosition(0, 0);
  Press(Qt::Key_7, kCtrl | kShift);
  EXPECT_EQ(memo_->BookmarkLine(7), 0);
  EXPECT_EQ(memo_->markersAtLine(6) & (1 << 7), 0);
}

TEST_F(SqlEditorMemoTest, TheErrorLineIsMarkedUntilTheTextChanges) {
  memo_->setText("INSERT INTO t VALUES (1);\nUPDATE t SET a = 1;\nCOMMIT;");
  constexpr int kErrorMarks = (1 << 11) | (1 << 12);
  memo_->SetErrorLine(1);
  EXPECT_EQ(memo_->ErrorLine(), 1);
  EXPECT_EQ(memo_->markersAtLine(1) & kErrorMarks, kErrorMarks);
  EXPECT_EQ(memo_->markersAtLine(0) & kErrorMarks, 0);

  memo_->SetErrorLine(0);  // the first line is marked as well
  EXPECT_EQ(memo_->markersAtLine(0) & kErrorMarks, kErrorMarks);
  EXPECT_EQ(memo_->markersAtLine(1) & kErrorMarks, 0);

  memo_->setCursorPosition(2, 0);
  Press(Qt::Key_X);
  EXPECT_EQ(memo_->ErrorLine(), -1);
  EXPECT_EQ(memo_->markersAtLine(0) & kErrorMarks, 0);

  memo_->SetErrorLine(2);
  memo_->SetErrorLine(-7);
  EXPECT_EQ(memo_->ErrorLine(), -1);
  EXPECT_EQ(memo_->markersAtLine(2) & kErrorMarks, 0);
  memo_->SetErrorLine(99);  // beyond the text: kept, nothing drawn
  EXPECT_EQ(memo_->ErrorLine(), 99);
}

TEST_F(SqlEditorMemoTest, TheOwnersCommandsGoToOnExtraCommand) {
  std::vector<int> commands;
  memo_->OnExtraCommand = [&commands](TSQLUniMemo&, int command) { commands.push_back(command); };
  memo_->setText("select 1");
  Press(Qt::Key_L, kCtrl);
  Press(Qt::Key_S, kCtrl);
  Press(Qt::Key_F, kCtrl | kShift);  // Format: the editor's own, not handed on
  Press(Qt::Key_F1, kCtrl);
  EXPECT_EQ(commands, (std::vector<int>{ecLoad, ecSave, ecOriginalHelp}));
  EXPECT_NE(memo_->text(), "select 1");
  EXPECT_EQ(memo_->text().simplified(), "select 1");
}

// The script page puts the editor under a toolbar whose buttons have shortcuts (Ctrl+S saves).
TEST(SqlEditorMemoShortcutTest, TheWindowsShortcutsGetOnlyTheOwnersCommands) {
  QWidget window;
  auto* memo = new TSQLUniMemo(&window);
  memo->setGeometry(0, 0, 300, 200);
  int saves = 0;
  int others = 0;
  auto* save = new QAction(&window);
  save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  QObject::connect(save, &QAction::triggered, [&saves] { ++saves; });
  window.addAction(save);
  auto* other = new QAction(&window);
  other->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
  QObject::connect(other, &QAction::triggered, [&others] { ++others; });
  window.addAction(other);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  memo->setFocus();
  memo->setText("abc\ndef");
  memo->setCursorPosition(1, 1);

  // Ctrl+S is the owner's command: without OnExtraCommand the window's shortcut gets it.
  QTest::keyClick(memo, Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(saves, 1);
  // With OnExtraCommand the editor hands it there instead.
  std::vector<int> commands;
  memo->OnExtraCommand = [&commands](TSQLUniMemo&, int command) { commands.push_back(command); };
  QTest::keyClick(memo, Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(commands, std::vector<int>{ecSave});
  // An unbound key is the window's; the second key of a chord is the editor's.
  QTest::keyClick(memo, Qt::Key_D, Qt::ControlModifier);
  EXPECT_EQ(others, 1);
  QTest::keyClick(memo, Qt::Key_Q, Qt::ControlModifier);
  QTest::keyClick(memo, Qt::Key_D);
  EXPECT_EQ(others, 1);
  int line = 0;
  int index = 0;
  memo->getCursorPosition(&line, &index);
  EXPECT_EQ(index, 3);  // Ctrl+Q D: the line end
}

TEST_F(SqlEditorMemoTest, LinesAreCommentedSortedAndIndented) {
  memo_->setText("b\nc\na\n");
  memo_->setSelection(0, 0, 3, 0);
  memo_->ExecuteCommand(ecSortAscending);
  EXPECT_EQ(memo_->text(), "a\nb\nc\n");
  memo_->ExecuteCommand(ecCommentLines);
  EXPECT_EQ(memo_->text(), "-- a\n-- b\n-- c\n");
  memo_->ExecuteCommand(ecUncommentLines);
  EXPECT_EQ(memo_->text(), "a\nb\nc\n");
  memo_->setSelection(0, 0, 1, 1);
  memo_->setIndentationWidth(2);
  memo_->setIndentationsUseTabs(false);
  Press(Qt::Key_Tab, kCtrl);
  EXPECT_EQ(memo_->text(), "  a\n  b\nc\n");
  Press(Qt::Key_Backtab, kShift);
  EXPECT_EQ(memo_->text(), "a\nb\nc\n");
}

TEST_F(SqlEditorMemoTest, IncrementalSearchSelectsWhatIsTyped) {
  memo_->setText("INSERT INTO t VALUES (1);\nUPDATE t SET a = 2;\nupdate t SET b = 3;");
  memo_->setCursorPosition(0, 3);
  Press(Qt::Key_I, kCtrl);
  QTest::keyClicks(memo_.get(), "upd");
  EXPECT_EQ(memo_->selectedText(), "UPD");
  EXPECT_EQ(Caret().first, 1);
  Press(Qt::Key_I, kCtrl);  // the next one
  EXPECT_EQ(memo_->selectedText(), "upd");
  EXPECT_EQ(Caret().first, 2);
  Press(Qt::Key_I, kCtrl);  // round the text
  EXPECT_EQ(Caret().first, 1);
  Press(Qt::Key_Q);  // "updq" is nowhere: not taken
  EXPECT_EQ(memo_->selectedText(), "UPD");
  Press(Qt::Key_Backspace);
  EXPECT_EQ(memo_->selectedText(), "UP");
  EXPECT_EQ(memo_->text(), "INSERT INTO t VALUES (1);\nUPDATE t SET a = 2;\nupdate t SET b = 3;");
  // Escape ends the search; typing then replaces the selection as usual.
  Press(Qt::Key_Escape);
  Press(Qt::Key_X);
  EXPECT_EQ(memo_->text(), "INSERT INTO t VALUES (1);\nxDATE t SET a = 2;\nupdate t SET b = 3;");
}

// ---- Files ----

std::string Utf16LeWithBom(const std::u16string& text) {
  std::string bytes = "\xFF\xFE";
  for (const char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

TEST_F(SqlEditorMemoTest, ScriptsAreSavedAsUtf16WithMarkAndLoadedBack) {
  test::TempDir dir;
  const std::u16string text =
      u"UPDATE `Kunden` SET `Straße` = 'Müller €' WHERE `id` = 1;\r\n"
      u"INSERT INTO `日本` VALUES ('\U0001F600');\r\nCOMMIT;\r\n";
  memo_->setText(QString::fromStdU16String(text));
  const std::string file = dir.File("script.sql");
  test::WriteFileBytes(file, "old contents");
  ::chmod(file.c_str(), 0644);
  memo_->SaveToFile(QString::fromStdString(file));

  EXPECT_EQ(test::ReadFileBytes(file), Utf16LeWithBom(text));
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);  // the replaced file's mode
  // Nothing but the script is left in the folder.
  EXPECT_EQ(QDir(QString::fromStdString(dir.Path())).entryList(QDir::Files),
            QStringList{"script.sql"});

  TSQLUniMemo other;
  other.LoadFromFile(QString::fromStdString(file));
  EXPECT_EQ(other.text().toStdU16String(), text);
  EXPECT_EQ(other.lines(), 4);
}

TEST_F(SqlEditorMemoTest, ScriptTextIsReadInEveryFormTheEngineWrites) {
  struct TCase {
    const char* name;
    std::string bytes;
    std::u16string text;
  };
  const TCase cases[] = {
      {"UTF-16LE with mark", Utf16LeWithBom(u"SELECT 'ä';\r\n"), u"SELECT 'ä';\r\n"},
      {"UTF-16BE with mark", std::string("\xFE\xFF\x00\x41\x00\xE4", 6), u"Aä"},
      {"UTF-8 with mark", "\xEF\xBB\xBFSELECT '\xC3\xA4';", u"SELECT 'ä';"},
      {"UTF-8 without mark", "SELECT '\xC3\xA4';\n", u"SELECT 'ä';\n"},
      {"Windows-1252", "SELECT '\xE4';", u"SELECT 'ä';"},
      {"an odd last byte is dropped", std::string("\xFF\xFE\x41\x00\x42", 5), u"A"},
      {"empty", "", u""},
  };
  for (const TCase& c : cases) {
    const QByteArray bytes(c.bytes.data(), static_cast<qsizetype>(c.bytes.size()));
    EXPECT_EQ(TSQLUniMemo::ScriptText(bytes).toStdU16String(), c.text) << c.name;
  }
}

TEST_F(SqlEditorMemoTest, FilesThatCannotBeWrittenOrReadRaise) {
  test::TempDir dir;
  memo_->setText("COMMIT;");
  EXPECT_THROW(memo_->SaveToFile(QString::fromStdString(dir.File("missing/script.sql"))),
               EFileError);
  EXPECT_THROW(memo_->LoadFromFile(QString::fromStdString(dir.File("none.sql"))), EFileError);
  EXPECT_EQ(memo_->text(), "COMMIT;");
}

}  // namespace
}  // namespace dv

namespace dv::test {
namespace {

// Format lays out the whole script, or only the selection; one undo step takes it back.
TEST(SqlEditorFormat, FormatsTheSelectionOrTheWholeTextAsOneUndoStep) {
  TSQLUniMemo memo;
  memo.show();
  const QString script = "select id,name from `Orders` where id=1 and name<=>'x';\r\n";
  memo.setText(script);
  memo.setCursorPosition(0, 0);
  memo.ExecuteCommand(ecFormat);
  const QString formatted = memo.text();
  EXPECT_NE(formatted, script);
  // Only white space changes, and operators and quoted names stay whole.
  EXPECT_EQ(QString(formatted).remove(QRegularExpression("\\s")),
            QString(script).remove(QRegularExpression("\\s")));
  EXPECT_TRUE(formatted.contains("<=>"));
  EXPECT_TRUE(formatted.contains("`Orders`"));
  memo.undo();
  EXPECT_EQ(memo.text(), script);

  // A selection: the text around it stays as it was.
  const QString two = "-- keep\r\nselect a,b from t where a=1;\r\n-- keep too\r\n";
  memo.setText(two);
  memo.setSelection(1, 0, 1, 30);
  memo.FormatText();
  EXPECT_TRUE(memo.text().startsWith("-- keep\r\n"));
  EXPECT_TRUE(memo.text().endsWith("-- keep too\r\n"));
  EXPECT_TRUE(memo.hasSelectedText());
}

}  // namespace
}  // namespace dv::test

// ---- Analyzer styles, moving marks, links, command checks, key mapping, rich text, undo ----

namespace dv {
namespace {

// The point in the viewport of a text position's middle.
QPoint PointOf(const TSQLUniMemo& memo, long position) {
  const long x = memo.SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, position);
  const long y = memo.SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, position);
  const long height = memo.SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, 0UL);
  return {static_cast<int>(x) + 2, static_cast<int>(y + height / 2)};
}

long LineStart(const TSQLUniMemo& memo, int line) {
  return memo.SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE,
                            static_cast<unsigned long>(line));
}

// The colour at the right end of a line's band.
QColor BandColour(TSQLUniMemo& memo, int line) {
  const QImage image = memo.viewport()->grab().toImage();
  const QPoint point = PointOf(memo, LineStart(memo, line));
  return image.pixelColor(image.width() - 4, point.y());
}

// Whether some pixel of the line band through the point, between the two x (the band's whole
// height, the text height), is of the colour.
bool BandHasColour(TSQLUniMemo& memo, QPoint from, int to_x, const QColor& colour) {
  const QImage image = memo.viewport()->grab().toImage();
  const int half = static_cast<int>(memo.SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, 0UL)) / 2;
  for (int row = std::max(0, from.y() - half); row < std::min(image.height(), from.y() + half);
       ++row)
    for (int x = std::max(0, from.x()); x < std::min(image.width(), to_x); ++x)
      if (image.pixelColor(x, row) == colour) return true;
  return false;
}

// Whether some glyph pixel of the line is drawn in the text colour over the line's band colour.
// Glyph edges and thin strokes blend the text colour into the band, and how much depends on the
// font, so a pixel counts when each channel lies between the band's and the text's (within a
// rounding margin) and the pixel is at least a third of the way to the text colour in each
// channel that differs between the two.
bool LineHasTextColour(TSQLUniMemo& memo, int line, const QColor& text) {
  const QColor band = BandColour(memo, line);
  const QImage image = memo.viewport()->grab().toImage();
  const int y = PointOf(memo, LineStart(memo, line)).y();
  const int half = static_cast<int>(memo.SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, 0UL)) / 2;
  const int from[] = {band.red(), band.green(), band.blue()};
  const int to[] = {text.red(), text.green(), text.blue()};
  for (int row = std::max(0, y - half); row < std::min(image.height(), y + half); ++row)
    for (int x = 0; x < image.width(); ++x) {
      const QColor pixel = image.pixelColor(x, row);
      const int value[] = {pixel.red(), pixel.green(), pixel.blue()};
      bool between = true;
      double way = 1;
      for (int i = 0; i < 3; ++i) {
        between = between && value[i] >= std::min(from[i], to[i]) - 8 &&
                  value[i] <= std::max(from[i], to[i]) + 8;
        if (std::abs(to[i] - from[i]) > 32)
          way = std::min(way, double(value[i] - from[i]) / (to[i] - from[i]));
      }
      if (between && way >= 1.0 / 3) return true;
    }
  return false;
}

// Whether some pixel of the text from position start up to position end is of the colour. Where
// the glyphs fall does not matter: a highlight shows between and around them.
bool TextHasColour(TSQLUniMemo& memo, long start, long end, const QColor& colour) {
  const QPoint from = PointOf(memo, start);
  return BandHasColour(memo, {from.x() - 2, from.y()}, PointOf(memo, end).x() - 2, colour);
}

TSyntAnalyzer LineStyles() {
  TSyntAnalyzer analyzer;
  analyzer.Styles = {{"Error line", QColor(250, 230, 100), QColor(120, 0, 0)},
                     {"Debug line", QColor(120, 220, 120), QColor(0, 0, 140)},
                     {"Breakpoint", QColor(120, 150, 240), QColor(200, 0, 160)}};
  return analyzer;
}

TEST_F(SqlEditorMemoTest, MarkedLinesArePaintedInTheAnalyzersStyles) {
  memo_->setText("line zero\nline one\nline two\nline three\nline four\nline five");
  TSyntAnalyzer analyzer = LineStyles();
  const QColor white(255, 255, 255);
  const QColor error_band = analyzer.Styles[0].BgColor;
  const QColor debug_band = analyzer.Styles[1].BgColor;
  const QColor breakpoint_band = analyzer.Styles[2].BgColor;

  // Without an analyzer only the error line has a band (the editor's own).
  memo_->SetErrorLine(1);
  memo_->SetDebugLine(2);
  memo_->SetBreakpoints({"3", "4"});
  EXPECT_EQ(BandColour(*memo_, 1), QColor(0xFF, 0xC8, 0xC8));
  EXPECT_EQ(BandColour(*memo_, 2), white);
  EXPECT_EQ(BandColour(*memo_, 3), white);

  memo_->SetAnalyzer(&analyzer);
  struct {
    int error, debug;
    QStringList breakpoints;
    std::vector<QColor> bands;  // lines 0-5
  } const cases[] = {
      {1, 2, {"3"}, {white, error_band, debug_band, breakpoint_band, white, white}},
      // On one line the debug line wins over the error line, a breakpoint over both.
      {2, 2, {"4"}, {white, white, debug_band, white, breakpoint_band, white}},
      {0, 0, {"0"}, {breakpoint_band, white, white, white, white, white}},
      {-1, -1, {}, {white, white, white, white, white, white}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.breakpoints.join(",").toStdString() + " error " + std::to_string(c.error));
    memo_->SetErrorLine(c.error);
    memo_->SetDebugLine(c.debug);
    memo_->SetBreakpoints(c.breakpoints);
    for (int line = 0; line < 6; ++line)
      EXPECT_EQ(BandColour(*memo_, line), c.bands[static_cast<std::size_t>(line)])
          << "line " << line;
  }
  // The text of a marked line is in the style's text colour.
  memo_->SetErrorLine(-1);
  memo_->SetDebugLine(-1);
  memo_->SetBreakpoints({"5"});
  EXPECT_TRUE(LineHasTextColour(*memo_, 5, analyzer.Styles[2].FontColor));
  EXPECT_FALSE(LineHasTextColour(*memo_, 4, analyzer.Styles[2].FontColor));
  memo_->SetAnalyzer(nullptr);
}

TEST_F(SqlEditorMemoTest, MarksFollowTheirLinesWhenLinesAreInsertedOrDeleted) {
  struct {
    const char* name;
    int line, index;  // the caret
    std::vector<std::pair<int, Qt::KeyboardModifiers>> keys;
    int debug_before;
    QStringList breakpoints_before;
    int debug_after;
    QStringList breakpoints_after;
  } const cases[] = {
      {"two lines inserted at line 3",
       3,
       0,
       {{Qt::Key_Return, {}}, {Qt::Key_Return, {}}},
       10,
       {"1", "3"},
       12,
       {"1", "5"}},
      {"a line broken in the middle keeps its mark",
       2,
       2,
       {{Qt::Key_Return, {}}},
       2,
       {"4"},
       2,
       {"5"}},
      {"a deleted line loses its mark", 3, 0, {{Qt::Key_Y, kCtrl}}, 3, {"1", "5"}, -1, {"1", "4"}},
      {"a line joined to the one above goes with its text",
       4,
       0,
       {{Qt::Key_Backspace, {}}},
       4,
       {"6"},
       3,
       {"5"}},
      {"the last line deleted with the line end before it",
       10,
       7,
       {{Qt::Key_End, kCtrl | kShift}, {Qt::Key_Delete, {}}},
       10,
       {"11", "2"},
       10,
       {"2"}},
      {"undo brings the line back, not the mark",
       3,
       0,
       {{Qt::Key_Y, kCtrl}, {Qt::Key_Z, kCtrl}},
       3,
       {"7"},
       -1,
       {"7"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QStringList lines;
    for (int i = 0; i < 12; ++i) lines << QString("line %1").arg(i);
    memo_->setText(lines.join('\n'));
    memo_->SetDebugLine(c.debug_before);
    memo_->SetBreakpoints(c.breakpoints_before);
    memo_->setCursorPosition(c.line, c.index);
    for (const auto& [key, modifiers] : c.keys) Press(key, modifiers);
    EXPECT_EQ(memo_->DebugLine(), c.debug_after);
    EXPECT_EQ(memo_->Breakpoints(), c.breakpoints_after);
  }
}

class SqlEditorLinkTest : public SqlEditorMemoTest {
 protected:
  void SetUp() override {
    SqlEditorMemoTest::SetUp();
    analyzer_.Styles = {{"Mouse highlight", QColor(255, 240, 0), QColor(0, 0, 255)}};
    analyzer_.SetObjectNames({"customers", "Orders"});
    memo_->SetAnalyzer(&analyzer_);
    memo_->setText("select * from customers join orders");
    memo_->OnLink = [this](TSQLUniMemo&, const QString& link) { links_ << link; };
  }
  void TearDown() override { memo_->SetAnalyzer(nullptr); }

  long Find(const char* word) const { return memo_->text().indexOf(word); }
  void Move(long position, Qt::KeyboardModifiers modifiers) {
    const QPoint point = PointOf(*memo_, position);
    QMouseEvent move(QEvent::MouseMove, point, memo_->viewport()->mapToGlobal(point), Qt::NoButton,
                     Qt::NoButton, modifiers);
    QApplication::sendEvent(memo_->viewport(), &move);
  }
  void Click(long position, Qt::KeyboardModifiers modifiers) {
    const QPoint point = PointOf(*memo_, position);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent event(type, point, memo_->viewport()->mapToGlobal(point), Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                        modifiers);
      QApplication::sendEvent(memo_->viewport(), &event);
    }
  }

  TSQLUniSyntAnalyzer analyzer_;
  QStringList links_;
};

TEST_F(SqlEditorLinkTest, ObjectNamesUnderTheMouseWithCtrlAreLinks) {
  struct {
    const char* name;
    const char* word;
    Qt::KeyboardModifiers modifiers;
    bool case_insensitive;
    const char* link;
  } const cases[] = {
      {"a name with Ctrl", "customers", kCtrl, true, "customers"},
      {"a name of another case", "orders", kCtrl, true, "orders"},
      {"the same, case-sensitive", "orders", kCtrl, false, ""},
      {"no Ctrl", "customers", Qt::NoModifier, true, ""},
      {"a keyword", "select", kCtrl, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    analyzer_.SetCaseInsensitive(c.case_insensitive);
    links_.clear();
    Move(Find(c.word) + 2, c.modifiers);
    EXPECT_EQ(memo_->HoveredLink(), c.link);
    // A link's background anywhere behind the word; none behind a word that is no link.
    const long start = Find(c.word), end = start + static_cast<long>(std::strlen(c.word));
    EXPECT_EQ(TextHasColour(*memo_, start, end, QColor(255, 240, 0)), *c.link != '\0');
    // A click on a link fires OnLink; elsewhere nothing.
    Click(Find(c.word) + 2, c.modifiers);
    EXPECT_EQ(links_, *c.link ? QStringList{c.link} : QStringList{});
    Move(Find(c.word), Qt::NoModifier);
    EXPECT_EQ(memo_->HoveredLink(), "");
  }
}

TEST_F(SqlEditorLinkTest, CtrlEnterOpensTheLinkAtTheCaret) {
  memo_->setCursorPosition(0, static_cast<int>(Find("orders")) + 3);
  Press(Qt::Key_Return, kCtrl);
  EXPECT_EQ(links_, QStringList{"orders"});
  EXPECT_EQ(memo_->text(), "select * from customers join orders");
  // Not on a link: no link.
  memo_->setCursorPosition(0, 2);
  Press(Qt::Key_Return, kCtrl);
  EXPECT_EQ(links_, QStringList{"orders"});
}

TEST_F(SqlEditorMemoTest, OnCheckCommandMayRefuseACommand) {
  struct {
    bool allowed;
    const char* expected;
  } const cases[] = {{false, "one\ntwo\nthree"}, {true, "one\nthree"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.allowed);
    std::vector<int> asked;
    memo_->OnCheckCommand = [&](TSQLUniMemo&, int command, bool& enabled) {
      asked.push_back(command);
      if (command == ecDeleteLine) enabled = c.allowed;
    };
    memo_->setText("one\ntwo\nthree");
    memo_->setCursorPosition(1, 1);
    Press(Qt::Key_Y, kCtrl);  // Delete Line
    EXPECT_EQ(memo_->text(), c.expected);
    EXPECT_EQ(asked, std::vector<int>{ecDeleteLine});
  }
  memo_->OnCheckCommand = nullptr;
}

TEST_F(SqlEditorMemoTest, AKeyMappingOfTheEditorsOwnReplacesTheProgramsTable) {
  TsqlCommands mapping;
  constexpr std::uint16_t kF5 = 0x74;
  mapping.Add(ecSelectAll, "Select All", "", "", {MakeKeyStroke(kF5, 0)});
  mapping.Add(ecDeleteLine, "Delete Line", "", "",
              {MakeKeyStroke('K', kStrokeCtrl), MakeKeyStroke('X', 0)});
  memo_->setText("one\ntwo");
  memo_->SetKeyMapping(&mapping);
  memo_->setCursorPosition(1, 2);
  Press(Qt::Key_Home, kCtrl);  // the program's Begin of Text: not in this table
  EXPECT_EQ(Caret(), (std::pair{1, 2}));
  Press(Qt::Key_F5);
  EXPECT_EQ(memo_->selectedText(), "one\ntwo");
  memo_->setCursorPosition(0, 0);
  Press(Qt::Key_K, kCtrl);
  Press(Qt::Key_X);
  EXPECT_EQ(memo_->text(), "two");
  memo_->SetKeyMapping(nullptr);
  memo_->setCursorPosition(0, 2);
  Press(Qt::Key_Home, kCtrl);
  EXPECT_EQ(Caret(), (std::pair{0, 0}));
}

TEST_F(SqlEditorMemoTest, CopyAsRtfPutsTheSelectionInItsColours) {
  TsqlCommands mapping;
  constexpr std::uint16_t kF6 = 0x75;
  mapping.Add(ecCopyAsRTF, "Copy As RTF", "", "", {MakeKeyStroke(kF6, 0)});
  mapping.Add(ecSelectAll, "Select All", "", "", {MakeKeyStroke('A', kStrokeCtrl)});
  memo_->SetKeyMapping(&mapping);
  memo_->SetSqlHighlighting(true);
  const QString text = QString::fromUtf8("SELECT '{x}\\' FROM t -- caf\xC3\xA9\r\nGO\tnow");
  memo_->setText(text);
  Press(Qt::Key_A, kCtrl);
  Press(Qt::Key_F6);
  const QMimeData* data = QApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->text(), text);
  const QString rtf = QString::fromLatin1(data->data("text/rtf"));
  EXPECT_TRUE(rtf.startsWith("{\\rtf1\\ansi")) << rtf.toStdString();
  EXPECT_TRUE(rtf.endsWith("}"));
  for (const char* part : {"'\\{x\\}\\\\'", "caf\\u233?", "\\par\nGO", "\\tab now"})
    EXPECT_TRUE(rtf.contains(part)) << part << " in " << rtf.toStdString();
  EXPECT_FALSE(rtf.contains("\\par\n\\par")) << "CR LF is one line end";
  // The keyword's colour is in the colour table and is used.
  const int keyword_style =
      static_cast<int>(memo_->SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, 0UL));
  const QColor keyword = memo_->lexer()->color(keyword_style);
  EXPECT_NE(keyword, memo_->lexer()->color(0));
  const QString entry = QString("\\red%1\\green%2\\blue%3;")
                            .arg(keyword.red())
                            .arg(keyword.green())
                            .arg(keyword.blue());
  EXPECT_TRUE(rtf.contains(entry)) << rtf.toStdString();
  memo_->SetKeyMapping(nullptr);
}

TEST_F(SqlEditorMemoTest, UndoGoesBackNoFurtherThanMaxUndo) {
  struct {
    int max_undo;
    const char* after_three_undos;
  } const cases[] = {{0, ""}, {1, "ba"}, {2, "a"}, {5, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.max_undo);
    memo_->clear();
    memo_->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    memo_->SetMaxUndo(c.max_undo);
    // Three steps of their own: each typed before the one before.
    for (const char letter : {'a', 'b', 'c'}) {
      Press(Qt::Key_Home);
      QTest::keyClick(memo_.get(), letter);
    }
    ASSERT_EQ(memo_->text(), "cba");
    for (int i = 0; i < 3; ++i) Press(Qt::Key_Z, kCtrl);
    EXPECT_EQ(memo_->text(), c.after_three_undos);
    // Redo brings it all back, and undo goes back as far again.
    for (int i = 0; i < 3; ++i) Press(Qt::Key_Z, kCtrl | kShift);
    EXPECT_EQ(memo_->text(), "cba");
    for (int i = 0; i < 3; ++i) Press(Qt::Key_Z, kCtrl);
    EXPECT_EQ(memo_->text(), c.after_three_undos);
  }
}

TEST_F(SqlEditorMemoTest, TheFormattersSettingsAreReadBeforeFormatting) {
  int asked = 0;
  memo_->OnReadFormatterParams = [&asked](TSQLUniMemo&, TSQLFormatOptions& options) {
    ++asked;
    options.KeywordCase = lcUpper;
  };
  memo_->setText("select a from t");
  Press(Qt::Key_F, kCtrl | kShift);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(memo_->text().contains("SELECT")) << memo_->text().toStdString();
  memo_->SetServerType(sqlOracle);  // a new formatter reads them again
  EXPECT_EQ(asked, 2);
  memo_->OnReadFormatterParams = nullptr;
}

TEST_F(SqlEditorMemoTest, TheSqlAnalyzerKeepsTheDialect) {
  TSQLUniSyntAnalyzer analyzer;
  std::vector<std::pair<TServerType, int>> changes;
  analyzer.OnChange = [&changes](TSQLUniSyntAnalyzer&, TServerType type, int dialect) {
    changes.emplace_back(type, dialect);
  };
  memo_->SetServerType(sqlMySQL);
  memo_->SetAnalyzer(&analyzer);
  EXPECT_EQ(memo_->ServerType(), sqlStandard);  // the analyzer's
  memo_->SetServerType(sqlPostgreSQL);
  memo_->SetSQLDialect(3);
  EXPECT_EQ(analyzer.ServerType(), sqlPostgreSQL);
  EXPECT_EQ(analyzer.SQLDialect(), 3);
  EXPECT_EQ(changes,
            (std::vector<std::pair<TServerType, int>>{{sqlPostgreSQL, 0}, {sqlPostgreSQL, 3}}));
  // A plain analyzer keeps nothing: the editor's own come back.
  TSyntAnalyzer plain;
  memo_->SetAnalyzer(&plain);
  EXPECT_EQ(memo_->ServerType(), sqlMySQL);
  memo_->SetAnalyzer(nullptr);
}

}  // namespace
}  // namespace dv
