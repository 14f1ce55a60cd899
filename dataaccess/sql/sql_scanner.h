// SQL scanners: read tokens from a UTF-16 text and cut a script into statements, knowing each
// dialect's comments, quoting and statement ends.
//
// The MySQL scanner understands the command-line client's DELIMITER lines and the bodies of
// stored functions, procedures, triggers and events, whose inner semicolons do not end the
// statement. Line ends may be CR LF, LF or a lone CR: a script gives the same statements with
// any of them (inside statements every line end reads as a single line feed).
//
// Positions and lines are 1-based. Any text is accepted: unterminated strings, identifiers and
// comments run to the end of the text; nothing raises or reads past the end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dataaccess/sql/sql_tokens.h"

namespace dv {

// The base scanner: characters, blanks, line counting and the common character classes.
class TZScanner {
 public:
  TZScanner() = default;
  virtual ~TZScanner() = default;
  TZScanner(const TZScanner&) = delete;
  TZScanner& operator=(const TZScanner&) = delete;

  // Takes the text; position and line start at 1. Dialect state (a MySQL delimiter, say) is
  // kept.
  void SetText(std::u16string text);
  const std::u16string& Text() const { return text_; }
  // Hands the text over (the scanner is left with none), so that a caller can add to it
  // without a copy and set it again.
  std::u16string TakeText();
  int Position() const { return static_cast<int>(index_) + 1; }
  int Line() const { return line_; }
  int TextLength() const { return static_cast<int>(text_.size()); }

  bool ShowComments() const { return show_comments_; }
  void SetShowComments(bool value) { show_comments_ = value; }
  bool RawStrings() const { return raw_strings_; }
  void SetRawStrings(bool value) { raw_strings_ = value; }
  bool ShowLineBreaks() const { return show_line_breaks_; }
  void SetShowLineBreaks(bool value) { show_line_breaks_ = value; }
  bool Keywords() const { return keywords_; }
  void SetKeywords(bool value) { keywords_ = value; }

  // One token with nothing skipped; start and line are where it begins. Answers a TZTokenKind.
  virtual int ReadRawToken(int& start, int& line, std::u16string& token);
  // ReadRawToken, skipping line breaks (unless ShowLineBreaks) and comments (unless
  // ShowComments or InBlock); strings are unwrapped unless RawStrings.
  virtual int ReadToken(int& start, int& line, std::u16string& token);
  // True while comments are part of the text being read (inside a routine body).
  virtual bool InBlock() const { return false; }

  // Puts double quotes around the text.
  virtual std::u16string WrapString(std::u16string_view text) const;
  // Removes one pair of surrounding double or single quotes.
  virtual std::u16string UnwrapString(std::u16string_view text) const;

  // Code 32 or above, not a delimiter, not a digit.
  virtual bool IsAlpha(char16_t ch) const;
  virtual bool IsDigit(char16_t ch) const;
  // One of : ; , + - < > / * % ^ = ( ) [ ] | & ~ @ # $ \ ` { } ! ? or blank, tab, LF, CR.
  virtual bool IsDelimiter(char16_t ch) const;
  virtual bool IsWhite(char16_t ch) const;
  virtual bool IsEol(char16_t ch) const;
  virtual bool IsQuote(char16_t ch) const;
  virtual bool IsQuoteIdentChar(char16_t ch) const;

 protected:
  // Skips blanks and tabs, then takes one character: end of text, a line break (a CR, a CR LF
  // pair or a LF, each read as the token "\n" and counted as a line) or tkOther.
  int ReadChar(int& start, int& line, std::u16string& token);
  // The character at index_ + offset, 0 past the end.
  char16_t Peek(std::size_t offset = 0) const {
    return index_ + offset < text_.size() ? text_[index_ + offset] : u'\0';
  }
  bool AtEnd() const { return index_ >= text_.size(); }
  // Appends text_[index_] to token and advances, counting a line at a line end (a CR that
  // precedes a LF is not counted; the LF is).
  void TakeChar(std::u16string& token);
  // TakeChar for every character up to (not including) text_[end].
  void TakeUpTo(std::size_t end, std::u16string& token);
  // Runs a string or quoted identifier whose opening quote was the last character taken to its
  // closing quote (sql_quoted_text.h: doubled quotes stay inside; with backslash_escapes a
  // backslash in a string takes the next character). False when the text ended before the
  // closing quote.
  bool ReadQuotedRest(bool backslash_escapes, std::u16string& token);

  std::u16string text_;
  std::size_t index_ = 0;
  int line_ = 1;
  // When set, ReadToken answers line breaks even with ShowLineBreaks off.
  bool line_command_ = false;

 private:
  bool show_comments_ = false;
  bool raw_strings_ = true;
  bool show_line_breaks_ = false;
  bool keywords_ = true;
};

// The SQL scanner: dialect-specific readers and statement extraction.
class TZSqlScanner : public TZScanner {
 public:
  TZSqlScanner() = default;

  int ReadRawToken(int& start, int& line, std::u16string& token) override;

  // Single quotes around, inner single quotes doubled.
  std::u16string WrapString(std::u16string_view text) const override;
  // Drops the opening quote, then every quote character (a doubled quote gives one).
  std::u16string UnwrapString(std::u16string_view text) const override;

  // The next statement of the text. start and line are where it begins, and start + length
  // is the position after its end (its end token or the line end of a DELIMITER line
  // included). Length 0 means the text is exhausted. EndReached tells that the statement ran
  // to the end of the text: the dialect state is then put back as it was before the statement,
  // so that after more text has been appended (a script read from a stream in parts) the same
  // statement can be extracted again, from the same start, with the same result.
  void ExtractStatement(int& start, int& length, std::u16string& statement, int& line);
  // True for statements the client handles itself (a MySQL DELIMITER line).
  virtual bool IsCommandOnly(const std::u16string& statement) const;
  // Between two statements: the delimiter a DELIMITER line set ("" for the dialect's own), and
  // setting it, so that a text that begins at a statement is read as the script read it there.
  virtual std::u16string StatementDelimiter() const { return {}; }
  virtual void SetStatementDelimiter(std::u16string /*delimiter*/) {}

  bool EndReached() const { return end_reached_; }
  bool MoveStartPastLineBreaks() const { return move_start_past_line_breaks_; }
  void SetMoveStartPastLineBreaks(bool value) { move_start_past_line_breaks_ = value; }
  bool KeepLineBreaks() const { return keep_line_breaks_; }
  void SetKeepLineBreaks(bool value) { keep_line_breaks_ = value; }
  std::uint8_t Dialect() const { return dialect_; }
  // The data of a PostgreSQL COPY ... FROM stdin (not collected by this system).
  const std::string& ExtraText() const { return extra_text_; }

 protected:
  explicit TZSqlScanner(std::uint8_t dialect) : dialect_(dialect) {}

  // The readers get the token's first character in token (index_ is past it) and answer
  // a kind, or 0 (token untouched) when the token is not of their sort.
  virtual int ReadComment(int& start, int& line, std::u16string& token);
  virtual int ReadString(int& start, int& line, std::u16string& token);
  virtual int ReadWord(int& start, int& line, std::u16string& token);
  virtual int ReadOperator(int& start, int& line, std::u16string& token);
  // The dialect's quoted identifier (MySQL backquotes); 0 in the other dialects.
  virtual int ReadQuotedIdentifier(int& start, int& line, std::u16string& token);
  virtual bool IsStatementEnd(const std::u16string& statement, const std::u16string& token,
                              int kind);
  virtual void FinishStatement(std::u16string& statement, const std::u16string& last_token,
                               int& length);
  // True while the statement read so far ends at the next line end (a DELIMITER line).
  virtual bool EndsAtLineEnd(const std::u16string& statement) const;
  // Dialect state kept from statement to statement, saved before each statement.
  virtual void SaveDialectState() {}
  virtual void RestoreDialectState() {}

  // Reads "//" line comments and "/*" block comments.
  int ReadSlashComment(std::u16string& token);
  // Reads "--" line comments and "/*" block comments.
  int ReadDashOrBlockComment(std::u16string& token);
  // Runs a line comment to (not including) the line end; runs a block comment through "*/".
  void ReadLineCommentRest(std::u16string& token);
  void ReadBlockCommentRest(std::u16string& token);

  std::string extra_text_;

 private:
  // Reads blanks, tabs and (unless stop_at_line_feed) line feeds; appends them to blanks.
  void ReadBlanks(bool stop_at_line_feed, std::u16string& blanks);
  void AppendToken(std::u16string& statement, const std::u16string& token, int kind) const;

  bool end_reached_ = false;
  bool move_start_past_line_breaks_ = false;
  bool keep_line_breaks_ = false;
  std::uint8_t dialect_ = 6;
};

// MySQL: "-- ", "#" and "/* */" comments ("/*!" and "/*M!" version comments are text),
// backslash escapes in strings, backquoted identifiers, DELIMITER lines and routine bodies.
class TZMySqlScanner : public TZSqlScanner {
 public:
  TZMySqlScanner() : TZSqlScanner(dkMySql) {}

  bool InBlock() const override { return !state_.blocks.empty(); }
  // The literal QuoteSQLString writes for a session with backslash escapes.
  std::u16string WrapString(std::u16string_view text) const override;
  // Drops the surrounding quotes and resolves the backslash escapes and doubled quotes.
  std::u16string UnwrapString(std::u16string_view text) const override;
  // A DELIMITER line.
  bool IsCommandOnly(const std::u16string& statement) const override;

  // The delimiter set by the last DELIMITER line; empty for the default ";".
  const std::u16string& Delimiter() const { return state_.delimiter; }
  std::u16string StatementDelimiter() const override { return state_.delimiter; }
  void SetStatementDelimiter(std::u16string delimiter) override {
    state_ = State{};
    state_.delimiter = std::move(delimiter);
    saved_state_ = state_;
  }
  bool InBody() const { return state_.in_body; }

 protected:
  int ReadComment(int& start, int& line, std::u16string& token) override;
  int ReadString(int& start, int& line, std::u16string& token) override;
  int ReadQuotedIdentifier(int& start, int& line, std::u16string& token) override;
  bool IsStatementEnd(const std::u16string& statement, const std::u16string& token,
                      int kind) override;
  void FinishStatement(std::u16string& statement, const std::u16string& last_token,
                       int& length) override;
  bool EndsAtLineEnd(const std::u16string& statement) const override;
  void SaveDialectState() override { saved_state_ = state_; }
  void RestoreDialectState() override { state_ = saved_state_; }

 private:
  struct Block {
    std::u16string label;  // upper case; empty for an unlabelled BEGIN
    bool is_case = false;  // a CASE ... END (statement or expression)
  };
  enum class Header { kNone, kCreate, kAlter };
  struct State {
    bool in_body = false;
    std::u16string previous_word;  // upper case
    std::u16string word_before;    // the word before the previous one
    std::vector<Block> blocks;
    std::u16string delimiter;  // empty: ";"
    // Between CREATE/ALTER and the kind of object (OR REPLACE, AGGREGATE, DEFINER = ...).
    Header header = Header::kNone;
    bool after_definer_sign = false;  // the last token was "=" or "@" in the header
    bool end_closed_case = false;     // the last END closed a CASE
    std::size_t delimiter_cut = 0;    // characters FinishStatement removes
  };

  void TrackHeader(const std::u16string& word, const std::u16string& token, int kind);
  void TrackBlocks(const std::u16string& word, const std::u16string& token, int kind);

  State state_;
  State saved_state_;
};

// PostgreSQL: "--" and "/* */" comments, backslash escapes, optional dollar-quoted strings;
// a ";" inside the bracket group of CREATE RULE ... DO [INSTEAD] ( ... ) does not end it.
class TZPgSqlScanner : public TZSqlScanner {
 public:
  TZPgSqlScanner() : TZSqlScanner(dkPostgreSql) {}

  // Single quotes around; NUL, LF, CR, tab, double quote, single quote and backslash escaped
  // with a backslash.
  std::u16string WrapString(std::u16string_view text) const override;
  std::u16string UnwrapString(std::u16string_view text) const override;
  bool DollarQuotes() const { return dollar_quotes_; }
  void SetDollarQuotes(bool value) { dollar_quotes_ = value; }

 protected:
  int ReadComment(int& start, int& line, std::u16string& token) override;
  int ReadString(int& start, int& line, std::u16string& token) override;
  bool IsStatementEnd(const std::u16string& statement, const std::u16string& token,
                      int kind) override;
  void SaveDialectState() override { saved_state_ = state_; }
  void RestoreDialectState() override { state_ = saved_state_; }

 private:
  struct State {
    std::u16string previous_word;
    bool in_rule = false;  // CREATE [OR REPLACE] RULE
    int rule_depth = 0;    // brackets open in the DO ( ... ) group
  };
  bool dollar_quotes_ = false;
  State state_;
  State saved_state_;
};

// InterBase: "//" and "/* */" comments; ";" ends a statement.
class TZIbSqlScanner : public TZSqlScanner {
 public:
  TZIbSqlScanner() : TZSqlScanner(dkInterBase) {}
};

// MS SQL: "--" and "/* */" comments; a GO (any case) ends a statement.
class TZMsSqlScanner : public TZSqlScanner {
 public:
  TZMsSqlScanner() : TZSqlScanner(dkMsSql) {}

 protected:
  int ReadComment(int& start, int& line, std::u16string& token) override;
  bool IsStatementEnd(const std::u16string& statement, const std::u16string& token,
                      int kind) override;
};

// Oracle: "//" and "/* */" comments; ";" ends a statement.
class TZOraSqlScanner : public TZSqlScanner {
 public:
  TZOraSqlScanner() : TZSqlScanner(dkOracle) {}
};

// A scanner for a database kind: 1 PostgreSQL, 2 InterBase, 3 MS SQL, 4 Oracle, anything else
// MySQL.
std::unique_ptr<TZSqlScanner> CreateSqlScanner(std::uint8_t dialect);

}  // namespace dv
