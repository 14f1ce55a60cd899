// The SQL text editor of the desktop program (TSQLUniMemo): the editor kit's text control with
// the program's key-command table (editor_commands.h) in place of the kit's own key bindings,
// numbered bookmarks 0-9, an error-line mark, optional MySQL highlighting, and the script file
// format of the synchronization engine.
//
// Keys: every key press is looked up in SqlCommands(). A bound key runs its command
// (ExecuteCommand); the first key of a chord (Ctrl+K, Ctrl+O, Ctrl+Q) runs nothing and waits for
// the second; a second key that completes no binding cancels the chord and is dropped; an
// unbound key goes on to the kit (typing). Ctrl+I starts an incremental search: the keys typed
// then select the next occurrence of the text typed so far (case-insensitive, round the text);
// Escape or Enter ends it, any other key ends it and does its own work. Commands 1001-2000 (Load,
// Save ...) are the owner's: they go to OnExtraCommand when it is set (and are left to the
// window's shortcuts when it is not). Format (1008, Ctrl+Shift+F) is the editor's own, with or
// without an owner: FormatText. The context menu is the kit's standard one with Format added
// (disabled while the editor is read-only).
//
// Lines are counted from 0, as the kit counts them. ErrorLine marks a line (a red band and an
// arrow in the gutter) until the text next changes.
//
// Analyzer (syntax_analyzers.h, not owned): its styles "Error line", "Debug line" and
// "Breakpoint" paint the error line, the debug line and the lines of Breakpoints (background and
// text colour; a breakpoint wins over the debug line, which wins over the error line); without
// an "Error line" style the error line keeps its red band. The debug line and the breakpoints
// follow the text of their lines when lines are inserted or deleted above them; a mark whose line
// is deleted is gone. With the SQL analyzer (TSQLUniSyntAnalyzer) the editor's ServerType and
// SQLDialect are the analyzer's, and its object names are links: the mouse moved over one with
// Ctrl held paints it in the "Mouse highlight" style, and a click on it (or Ctrl+Enter on the
// one at the caret) fires OnLink with its text.
//
// KeyMapping, when set, is the command table keys are looked up in instead of SqlCommands().
// OnCheckCommand may refuse a command before it runs. MaxUndo limits how many steps Undo goes
// back. Copy As RTF (308) puts the selection on the clipboard as rich text in the highlighting's
// colours and as plain text.
//
// Files: SaveToFile writes the text as the engine's script format, UTF-16LE with a byte-order
// mark, to a new file beside the target (the target's mode, or the umask's for a new name),
// renamed over it. LoadFromFile
// reads that format, UTF-8 with or without a mark, and falls back to Windows-1252 for bytes
// that are not UTF-8. Line ends are kept as they are.
//
// GUI thread only.
#pragma once

#include <Qsci/qsciscintilla.h>

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "baseapp/sql_format.h"
#include "compare/engine/server_type.h"

namespace dv {

class TSyntAnalyzer;
class TSQLUniSyntAnalyzer;
class TsqlCommands;

class TSQLUniMemo : public QsciScintilla {
  Q_OBJECT

 public:
  static constexpr int kBookmarkCount = 10;

  explicit TSQLUniMemo(QWidget* parent = nullptr);
  ~TSQLUniMemo() override;

  // Places the caret; Up and Down then keep its column.
  void setCursorPosition(int line, int index) override;

  // Runs one command of the table (TEditorCommand). Commands nobody serves are ignored.
  void ExecuteCommand(int command);
  // Called with the commands 1001-2000 (but Format) when set.
  std::function<void(TSQLUniMemo& sender, int command)> OnExtraCommand;
  // Asked before a command runs, when set: false in enabled leaves the command undone.
  std::function<void(TSQLUniMemo& sender, int command, bool& enabled)> OnCheckCommand;
  // A link was clicked (or Ctrl+Enter pressed on it), with its text.
  std::function<void(TSQLUniMemo& sender, const QString& link)> OnLink;
  // The formatter's settings, handed over before Format formats and when ServerType is set.
  std::function<void(TSQLUniMemo& sender, TSQLFormatOptions& options)> OnReadFormatterParams;
  // Whether a command may run now: OnCheckCommand's answer, true when it is not set.
  bool CommandEnabled(int command);

  // ---- Properties ----
  // Hides the selection while the editor has no focus.
  bool HideSelection() const { return hide_selection_; }
  void SetHideSelection(bool value);
  // Insert (true) or overwrite mode.
  bool InsertMode() const;
  void SetInsertMode(bool value);
  // How many steps Undo goes back; 0 or less: every step.
  int MaxUndo() const { return max_undo_; }
  void SetMaxUndo(int value);
  // The right margin line at this column; 0 or less: none.
  int RightEdge() const { return right_edge_; }
  void SetRightEdge(int value);
  QColor RightEdgeColor() const { return edgeColor(); }
  void SetRightEdgeColor(const QColor& value) { setEdgeColor(value); }
  // The line with the error mark, -1 for none. Any change of the text clears it.
  int ErrorLine() const { return error_line_; }
  void SetErrorLine(int value);
  // The SQL dialect (sqlStandard by default): it picks Format's dialect; no highlighting follows
  // from it. Kept in the SQL analyzer when the editor has one, else in the editor.
  TServerType ServerType() const;
  void SetServerType(TServerType value);
  int SQLDialect() const;
  void SetSQLDialect(int value);
  // The line with the debug mark, -1 for none.
  int DebugLine() const { return debug_line_; }
  void SetDebugLine(int value);
  // The lines with a breakpoint, as decimal numbers.
  const QStringList& Breakpoints() const { return breakpoints_; }
  void SetBreakpoints(const QStringList& lines);
  // See the header comment; nullptr for none.
  TSyntAnalyzer* Analyzer() const { return analyzer_; }
  void SetAnalyzer(TSyntAnalyzer* analyzer);
  // The command table keys are looked up in (not owned); nullptr: SqlCommands().
  const TsqlCommands* KeyMapping() const { return key_mapping_; }
  void SetKeyMapping(const TsqlCommands* table) { key_mapping_ = table; }
  // The text of the link under the mouse; empty when there is none.
  QString HoveredLink() const { return hovered_link_; }
  // The gutter: line numbers and the bookmark and error-line marks (shown by default).
  bool GutterVisible() const { return gutter_visible_; }
  void SetGutterVisible(bool value);
  // MySQL highlighting (off by default).
  bool SqlHighlighting() const;
  void SetSqlHighlighting(bool value);

  // ---- Bookmarks 0-9 ----
  // Sets bookmark number at the caret, or removes it when it is on the caret's line already.
  void ToggleBookmark(int number);
  // Moves the caret to the bookmark (nothing when it is not set).
  void GotoBookmark(int number);
  // The bookmark's line, -1 when it is not set.
  int BookmarkLine(int number) const;

  // ---- Formatting ----
  // The Format command: the selection, or the whole text when nothing is selected, re-laid by
  // the SQL formatter of the editor's dialect (ServerType; MySQL for the standard one) with
  // FormatOptions. One undo step; the formatted part is selected afterwards.
  void FormatText();
  TSQLFormatOptions FormatOptions;

  // ---- Files ----
  // EFileError when the file cannot be read / written; a failed write leaves the old file.
  // Loading replaces the text (clearing the error mark), empties the undo list and leaves the
  // text unmodified.
  void LoadFromFile(const QString& file_name);
  void SaveToFile(const QString& file_name) const;
  // The text as script bytes (UTF-16LE with byte-order mark), and back (see above).
  static QByteArray ScriptBytes(const QString& text);
  static QString ScriptText(const QByteArray& bytes);

 protected:
  bool event(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 public slots:
  // Undo within MaxUndo steps; Redo what was undone.
  void undo() override;
  void redo() override;

 private:
  struct TBookmark {
    int handle = -1;  // the kit's marker handle, -1 when not set
    int column = 0;
  };

  // The command of a key press (with a pending chord key), as FindCommand answers.
  int LookUp(std::uint32_t short_cut) const;
  const TsqlCommands& Commands() const;
  bool IsOwnersCommand(int command) const;
  void RunMove(int command);
  void RunColumnMove(int command);
  void ChangeCase(int command);
  void IndentLines(bool indent);
  void CommentLines(bool comment);
  void SortLines(bool ascending);
  void GotoNearBookmark(bool next);
  void Fold(int command);
  void Scroll(int command);
  void GoToLineNumber();
  void DropMarker();
  void CollectMarker(bool swap);
  void TextChanged();
  // Incremental search (Ctrl+I): typed characters extend the text searched for, Backspace
  // shortens it, Ctrl+I again finds the next occurrence, any other key ends it.
  void StartIncrementalSearch();
  bool IncrementalSearchKey(QKeyEvent* e);
  bool FindIncremental(long from);
  void ShowErrorMark();
  // The lines of Breakpoints, -1 for an entry that is no number.
  std::vector<int> BreakpointLines() const;
  // Paints the marked lines (error, debug, breakpoints) in their styles.
  void ShowLineStyles();
  // Moves the marks with the lines inserted or deleted by a change of the text.
  void TextModified(int position, int modification_type, int length, int lines_added);
  void CopyAsRtf();
  // The SQL analyzer, nullptr when the analyzer is another one.
  TSQLUniSyntAnalyzer* SqlAnalyzer() const;
  // The link token at a position: its start and end; false when there is none.
  bool LinkAt(long position, long& start, long& end, QString& text) const;
  void SetHoveredLink(long start, long end, const QString& text);
  long Caret() const;
  int CaretLine() const;
  // The lines the selection covers (a selection ending at a line start leaves that line out).
  void SelectedLines(int& first, int& last) const;
  void ReplaceRange(long start, long end, const QString& text);

  std::uint16_t pending_key_ = 0;  // the first key of a chord, as a short-cut
  bool hide_selection_ = false;
  int max_undo_ = 0;
  int right_edge_ = 0;
  int error_line_ = -1;
  int debug_line_ = -1;
  QStringList breakpoints_;
  TSyntAnalyzer* analyzer_ = nullptr;
  const TsqlCommands* key_mapping_ = nullptr;
  QString hovered_link_;
  long hovered_start_ = -1;
  long hovered_end_ = -1;
  bool lines_styled_ = false;  // some line has a mark's band or colour
  int undo_steps_ = 0;         // the steps Undo may still go back (counted only under a MaxUndo)
  TServerType server_type_ = sqlStandard;
  int sql_dialect_ = 0;
  bool gutter_visible_ = true;
  std::array<TBookmark, kBookmarkCount> bookmarks_{};
  std::vector<TBookmark> markers_;  // the dropped markers, last dropped at the back
  bool searching_ = false;          // incremental search is on
  QString search_text_;
  long search_start_ = 0;  // where the search began
};

}  // namespace dv
