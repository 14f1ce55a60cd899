// The SQL formatter (TSQLFormat and its dialects) and the call the SQL editor's "Format" command
// makes (FormatSqlText).
//
// TSQLFormat re-lays SQL text read through the classified token stream (sql_token_stream.h):
// section keywords (SELECT, FROM, WHERE ...) start new lines, lists break after commas, AND/OR
// and joins go on their own lines, sub-selects in parentheses are indented, CASE/WHEN/END is
// indented, keywords and names can be re-cased and over-long lines are wrapped. Only statements
// opened by a statement word (SELECT, INSERT, UPDATE, DELETE, EXEC, EXECUTE), by AS, by IS
// (Oracle) or by the token after BEGIN are laid out; everything else, and whole GRANT, REVOKE,
// CREATE, ALTER and TERM statements, is copied as written. The formatter only ever changes
// white space between whole tokens and the letter case of unquoted words: strings, quoted
// names, comments and operators come out as they went in, and a line comment always keeps the
// line break that ends it. Line breaks it inserts are CR LF.
//
// Calling order: construct a dialect (or CreateSQLFormat), change the settings, SetText, then
// FormatResult or FormatFromColumn. One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "baseapp/sql_token_stream.h"
#include "platform/component.h"

namespace dv {

// TSQLFormatOptions::Flags.
enum TSQLFormatFlag : std::uint8_t {
  sfSubSelects = 1,        // lay out sub-selects too; a line break follows each
  sfParenApart = 2,        // an opening parenthesis is not glued to a preceding name
  sfFormatStatements = 4,  // lay out statements (without it every token is copied as it came)
  sfBlockIndent = 8,       // copied text keeps its own indentation around BEGIN blocks
  sfKeepPrefixes = 16,     // blanks after "(", before ")" and before a sub-select's SELECT
  sfSelection = 32,        // a selection is being formatted (set by FormatFromColumn)
};

// TSQLFormatOptions::IdentifierCase and KeywordCase.
enum TSQLLetterCase : std::uint8_t {
  lcUnchanged = 0,
  lcUpper = 1,
  lcLower = 2,
  lcFirstUpper = 3,  // first letter upper, the rest lower
};

// TSQLFormatOptions::AndOrLayout (inside WHERE).
enum TSQLAndOrLayout : std::uint8_t {
  aoOwnLine = 0,     // on a line of its own, one column further in
  aoStartsLine = 1,  // starts the line, the condition follows on it
  aoEndsLine = 2,    // ends the line
};

// Bits of SectionLayout and SectionOneLine, one per section.
enum TSQLSectionBit : std::uint16_t {
  sbSelect = 1 << 0,
  sbWhere = 1 << 1,
  sbGroup = 1 << 2,
  sbOrder = 1 << 3,
  sbInsert = 1 << 4,
  sbValues = 1 << 5,
  sbUpdate = 1 << 6,
  sbFrom = 1 << 7,
  sbHaving = 1 << 8,
  sbSet = 1 << 9,
  sbDelete = 1 << 10,
  sbExecute = 1 << 11,
  sbOther = 1 << 12,
  sbInto = 1 << 13,
};

// The settings the editor's owner may change before a run.
struct TSQLFormatOptions {
  std::uint8_t IdentifierCase = lcUnchanged;  // names and other tokens
  std::uint8_t KeywordCase = lcUnchanged;     // the words of the other kinds
  // A set bit indents the section's contents by IndentStep on the lines after the keyword; a
  // clear bit aligns them one column after the keyword.
  std::uint16_t SectionLayout = 0x1FFF;
  std::uint16_t SectionOneLine = 0;  // a set bit keeps the section on one line
  std::uint8_t Flags = sfSubSelects | sfFormatStatements | sfBlockIndent;
  std::uint8_t AndOrLayout = aoEndsLine;
  int IndentStep = 2;
  int LineWidth = 150;
};

class TSQLFormat : public TComponent {
 public:
  explicit TSQLFormat(TComponent* owner = nullptr);
  ~TSQLFormat() override;

  // Clears the output and stores the text.
  void SetText(const std::u16string& text);
  // Formats with start column 0.
  std::u16string FormatResult();
  // Formats a selection whose first line begins at the 1-based column.
  std::u16string FormatFromColumn(int column);
  static std::u16string Indent(int n);

  TSQLFormatOptions Options;
  std::vector<std::u16string> StatementWords;  // upper case
  std::vector<std::u16string> BlockEndWords;   // upper case
  int StartColumn = 0;

 protected:
  // Whether the token may open a formatted statement (the dialect's extra rule).
  virtual bool CanOpenStatement(const TBigToken& token, const TBigToken& next) const;
  // Creates the token stream and fills the block-end words; each dialect's constructor calls it.
  virtual void InitDialect() = 0;
  // Oracle: the word IS opens a formatted statement.
  bool is_opens_statement_ = false;
  std::unique_ptr<TSimpleSqlParser> parser_;

 private:
  class TRun;
  std::u16string text_;
  std::u16string output_;
};

class TMSSQLFormat : public TSQLFormat {
 public:
  explicit TMSSQLFormat(TComponent* owner = nullptr);

 protected:
  // EXECUTE AS does not open a statement.
  bool CanOpenStatement(const TBigToken& token, const TBigToken& next) const override;
  void InitDialect() override;
};

class TIBSQLFormat : public TSQLFormat {
 public:
  explicit TIBSQLFormat(TComponent* owner = nullptr);

 protected:
  void InitDialect() override;
};

class TMySQLFormat : public TSQLFormat {
 public:
  explicit TMySQLFormat(TComponent* owner = nullptr);

 protected:
  void InitDialect() override;
};

class TPgSQLFormat : public TSQLFormat {
 public:
  explicit TPgSQLFormat(TComponent* owner = nullptr);

 protected:
  void InitDialect() override;
};

class TOraSQLFormat : public TSQLFormat {
 public:
  explicit TOraSQLFormat(TComponent* owner = nullptr);

 protected:
  void InitDialect() override;
};

// No token stream: formatting returns the text unchanged.
class TDB2SQLFormat : public TSQLFormat {
 public:
  explicit TDB2SQLFormat(TComponent* owner = nullptr);

 protected:
  void InitDialect() override {}
};

enum class TSQLFormatDialect { MySQL, MSSQL, InterBase, PostgreSQL, Oracle, DB2 };

std::unique_ptr<TSQLFormat> CreateSQLFormat(TSQLFormatDialect dialect);

// The editor's "Format" command. With selection_length 0 the whole text is formatted; else the
// selection [selection_start, selection_start + selection_length) (UTF-16 offsets, clamped to
// the text) is formatted as text beginning at its column, and the rest is kept. Start and
// Length give where the formatted part lies in the returned Text, for selecting it again.
struct TSQLFormatEdit {
  std::u16string Text;
  std::size_t Start = 0;
  std::size_t Length = 0;
};
TSQLFormatEdit FormatSqlText(const std::u16string& text, std::size_t selection_start,
                             std::size_t selection_length, TSQLFormatDialect dialect,
                             const TSQLFormatOptions& options);

}  // namespace dv
