// The SELECT text analysis of the datasets: a light token scan (no grammar) that finds the
// clauses of a SELECT, and the parser object each dataset keeps its statement in.
//
// The scan finds where the select list starts, where the WHERE condition starts and ends and
// where the ORDER BY list ends, splits off the select list and the FROM list, and reads the
// tables of the FROM list. The parser prepares the text to execute (merging an extra
// condition, the filter and the sort fields into WHERE and ORDER BY, and substituting
// parameter and macro values), learns the result columns from the tables' column and index
// descriptions, and turns the index descriptions into index definitions.
//
// Texts are UTF-16. Positions are 1-based character positions. The scan takes the database
// kind (TZDatabaseKind) because comment styles and clause keywords differ by dialect. Nothing
// in the scan raises or reads past a text's end: text that does not start with SELECT gives
// false, unknown constructs are passed over, and an unterminated quote, comment or bracket
// runs to the end of the text.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "dataaccess/datasets/sql_descriptions.h"
#include "dataaccess/sql/sql_tokens.h"
#include "platform/field_types.h"
#include "platform/index_defs.h"
#include "platform/params.h"
#include "platform/small_set.h"
#include "platform/string_list.h"
#include "platform/variant.h"

namespace dv {

// --- Token scan -----------------------------------------------------------------------------

// The text without enclosing quotes (a doubled quote inside becomes one), then without a
// leading "[" and a trailing "]".
std::u16string UnquoteName(std::u16string_view name);

// The functions below consume the text from its front.

// Removes leading blanks and tabs (not line breaks); true when it removed any.
bool SkipBlanks(std::u16string& text);
// Removes everything up to and including the first LF (the first CR when there is no LF); the
// whole text when there is neither. Returns true.
bool SkipLineComment(std::u16string& text);
// Removes everything up to and including the first occurrence of the terminator; the whole
// text when it does not occur. Returns true.
bool SkipBlockComment(std::u16string& text, std::u16string_view terminator);
// Repeats until a round removes no comment: SkipBlanks, then a comment at the front of the
// text. MySQL (kind 0): "#" and "-- " (two dashes followed by a blank, a control character
// or the end of the text) line comments and "/*" block comments; PostgreSQL (1): "--" and
// "/*"; InterBase (2): "//" and "/*"; other kinds: no comments. True when anything was
// removed.
bool SkipBlanksAndComments(std::u16string& text, std::uint8_t kind);
// The next SQL token, after blanks and comments: empty when the text is used up or begins
// with the stop text. A bracketed group ("(" .. ")" or "[" .. "]", nested) is taken whole up
// to its closing bracket, with its inner blank runs and comments reduced to one blank; an
// unclosed group runs to the end of the text. Line breaks are tokens of their own.
std::u16string NextSqlToken(std::u16string& text, std::u16string_view stop, std::uint8_t kind);
// NextSqlToken, passing over lone tab, LF and CR tokens.
std::u16string NextSignificantToken(std::u16string& text, std::u16string_view stop,
                                    std::uint8_t kind);

// Case-insensitive: WHERE, INTO, GROUP, ORDER, HAVING, FROM, FOR for all kinds; MySQL also
// PROCEDURE, LIMIT; PostgreSQL also LIMIT, UNION, INTERSECT, EXCEPT; InterBase also UNION;
// MS SQL also COMPUTE, OPTION, UNION; Oracle also START, UNION, INTERSECT, EXCEPT.
bool IsClauseKeyword(std::uint8_t kind, std::u16string_view word);

// Splits a SELECT into its select list and its FROM list (tokens joined by single blanks where
// the text had white space). INTO .. FROM inside the select list is passed over. False (both
// outputs empty) when the text does not begin with SELECT.
bool SplitSelect(std::u16string_view text, std::uint8_t kind, std::u16string& select_list,
                 std::u16string& from_list);

// Where a condition and an order go in a SELECT. A positive condition or order position marks
// the end of an existing WHERE condition or ORDER BY list; a negative one the place where a new
// clause goes; 0 the end of the text. Positions are those of the start of the blanks or
// comments in front of the clause keyword that ends a clause.
struct TSqlClausePositions {
  std::int64_t SelectListStart = 0;    // after SELECT and its options
  std::int64_t ConditionPosition = 0;  // see above
  std::int64_t OrderPosition = 0;      // see above
  std::int64_t ConditionStart = 0;     // first token of an existing WHERE condition
};

// Finds the positions in a SELECT; false (all positions 0) when the text does not begin with
// SELECT. When the text ends in a comment, or a ";" is followed by more than white space,
// positions that would mean the end of the text point instead just behind the statement's
// last token, so that a clause is never appended inside a comment or after the ";".
bool FindClausePositions(std::u16string_view text, std::uint8_t kind,
                         TSqlClausePositions& positions);

// Merges a condition and an order into the text at the positions FindClausePositions found:
// an existing condition is enclosed in "(" .. ")" and followed by " AND " and the condition, a
// new one is inserted as " WHERE " and the condition; the order is appended to an existing
// ORDER BY list after ", " or inserted as " ORDER BY " and the order. A trailing ";" (followed
// only by white space) is kept as one ";" at the very end. Positions outside the text are
// taken as its end. An empty condition or order inserts nothing.
std::u16string InsertWhereAndOrder(std::u16string_view text, std::u16string_view condition,
                                   std::u16string_view order, std::int64_t order_position,
                                   std::int64_t condition_position, std::int64_t condition_start);

// Reads the table references of a FROM list: the tables (each part of a qualified name without
// its quotes, parts joined by ".") and how the FROM list names each one (its alias, or the
// name). A derived table "(SELECT ..)" gives its inner text as name. A name with an alias
// already listed is not listed twice. When parts is given it receives each table's name parts,
// aligned with the tables.
void ExtractTables(std::u16string_view from_list, std::vector<std::u16string>& tables,
                   std::vector<std::u16string>& aliases,
                   std::vector<std::vector<std::u16string>>* parts = nullptr);

// The SQL literal of a parameter value, by database kind; a value can never end its literal
// early. Unassigned and Null give NULL; integers their exact decimal text; doubles the
// shortest text that reads back the same (NaN and infinities raise EConvertError); currency
// its exact text; Booleans 1 and 0 (MySQL, MS SQL), 't'::bool and 'f'::bool (PostgreSQL),
// 't' and 'f' (others); dates 'yyyy-mm-dd hh:nn:ss' (InterBase mm/dd/yyyy); texts quoted as
// QuoteSQLString does, honouring no_backslash_escapes; bytes 0x and hexadecimal digits ('' for
// none). For PostgreSQL a parameter of type ftBlob or ftGraphic, and any bytes, give a quoted
// bytea text.
std::u16string SqlLiteralOfValue(const TVariant& value, TFieldType type, std::uint8_t kind,
                                 bool no_backslash_escapes);

// --- What the parser asks of its dataset ----------------------------------------------------

// The options of a dataset (a 16-bit mask, bit = ordinal).
enum TZDatasetOption : std::uint8_t {
  doParamsAsIs,
  doHourGlass,
  doQueryAllRecords,
  doAutoFillDefs,
  doCalcDefault,
  doQuickOpen,
  doEnableAutoInc,
  doUseRowId,
  doCursorFetch,
  doSqlFilter,
  doRefreshAfterPost,
  doRefreshBeforeEdit,
  doInsertExcludeNullIfNeed,
  doReadOnlyPartialQuery,
  doSqlSort,
};

using TZDatasetOptions = TSmallSet<TZDatasetOption, std::uint16_t, 16>;

// The dataset side of a parser. The dataset implements it; the parser calls it from the
// dataset's thread only.
class ISqlParserHost {
 public:
  virtual ~ISqlParserHost() = default;

  // The database kind (TZDatabaseKind).
  virtual std::uint8_t DatabaseKind() const = 0;
  virtual TZDatasetOptions Options() const = 0;

  // Parameters (marker ":") and macros (marker MacroChar()).
  virtual TParams& Params() = 0;
  virtual TParams& Macros() = 0;
  virtual bool ParamCheck() const = 0;
  virtual bool MacroCheck() const = 0;
  virtual char16_t MacroChar() const = 0;

  // The filter: merged into the WHERE clause with doSqlFilter when Filtered and not blank.
  virtual bool Filtered() const = 0;
  virtual std::u16string FilterText() const = 0;
  // The published sort fields (name=value lines): merged into ORDER BY with doSqlSort.
  virtual const TStringList& SortFields() const = 0;

  // True when the statement need not be updatable (PostgreSQL row id only).
  virtual bool IsReadOnlyRequest() const = 0;
  // Whether the table has a row id (PostgreSQL oid).
  virtual bool TableHasRowId(std::u16string_view table) {
    (void)table;
    return true;
  }

  // Appends the column descriptions of a table to fields, and its index descriptions to
  // indices. table is the name as the table list holds it (parts joined by "."), and
  // the descriptions carry it as their Table; quoted_table is the same name with every part
  // quoted by QuoteName, ready to be put into SQL. Errors propagate out of DescribeFields.
  virtual void ReadTableFields(std::u16string_view table, std::u16string_view quoted_table,
                               TSqlFields& fields) = 0;
  virtual void ReadTableIndices(std::u16string_view table, std::u16string_view quoted_table,
                                TSqlFields& fields, TSqlIndices& indices) = 0;

  // An identifier quoted for SQL (MySQL: in backquotes with inner backquotes doubled). Takes
  // the name as it is, without quotes.
  virtual std::u16string QuoteName(std::u16string_view name) const = 0;
  // The session treats the backslash as an ordinary character (sql_mode NO_BACKSLASH_ESCAPES):
  // string literals then double their single quotes only.
  virtual bool NoBackslashEscapes() const = 0;
  // The SQL literal of a parameter value of a given data type. An override must keep the value
  // inside its literal.
  virtual std::u16string VariantToSql(const TVariant& value, TFieldType type) const {
    return SqlLiteralOfValue(value, type, DatabaseKind(), NoBackslashEscapes());
  }

  // The statement lines changed: the dataset closes.
  virtual void CloseDataset() = 0;
  // After a change of lines: the field definitions (unless the fields are created by
  // default) and the index definitions are cleared and marked as not up to date.
  virtual void ClearDefinitions() = 0;
};

// --- Statement lines --------------------------------------------------------------------------

// The lines of a statement, with a change notification.
class TSqlLines {
 public:
  TSqlLines() = default;
  TSqlLines(const TSqlLines& other) : lines_(other.lines_) {}
  TSqlLines& operator=(const TSqlLines& other);

  int Count() const { return static_cast<int>(lines_.size()); }
  // Raise EListError "List index out of bounds (%d)" for a bad index.
  const std::u16string& Strings(int index) const;
  void SetString(int index, std::u16string_view line);
  void Add(std::u16string_view line);
  void Insert(int index, std::u16string_view line);
  void Delete(int index);
  void Clear();
  const std::vector<std::u16string>& Lines() const { return lines_; }
  void SetLines(std::vector<std::u16string> lines);

  // The lines separated by CR LF.
  std::u16string Text() const;
  // Splits at CR LF, LF or CR.
  void SetText(std::u16string_view text);

  void BeginUpdate() { ++update_count_; }
  void EndUpdate();
  // Called after every change unless an update runs (then once at its end, when something
  // changed).
  std::function<void(TSqlLines&)> OnChange;

 private:
  void CheckIndex(int index, int limit) const;
  void Changed();

  std::vector<std::u16string> lines_;
  int update_count_ = 0;
  bool changed_while_updating_ = false;
};

// --- Parser ---------------------------------------------------------------------------------

class TSqlParser {
 public:
  explicit TSqlParser(ISqlParserHost& host);
  TSqlParser(const TSqlParser&) = delete;
  TSqlParser& operator=(const TSqlParser&) = delete;

  // The statement lines; a change calls SqlChanged.
  TSqlLines& Sql() { return lines_; }
  const TSqlLines& Sql() const { return lines_; }
  // Copies the lines in one update, so SqlChanged runs once.
  void SetSql(const TSqlLines& lines);
  void SetSqlText(std::u16string_view text);

  // PrepareSql, then the working text.
  std::u16string GetPreparedSql();
  // Builds the text to execute from the lines: clause positions, the row id column
  // (PostgreSQL), the extra condition and filter merged into WHERE, the extra order and sort
  // fields into ORDER BY, then macros (when MacroCheck) and parameters (when ParamCheck). A
  // missing parameter raises EDatabaseError "Parameter '%s' not found". The lines themselves
  // never change.
  void PrepareSql();
  // The lines changed: the dataset closes; with ParamCheck its parameters and macros are
  // rebuilt from the text (keeping the values of those still named), and its definitions
  // cleared; the field and index lists are emptied.
  void SqlChanged();
  // Reads the tables of the FROM list: their column and index descriptions (through the
  // host), then the aliases under which the select list shows each column. Uses the text of
  // the last PrepareSql.
  void DescribeFields();
  // Index definitions from the index descriptions, naming the fields by their aliases.
  void FillIndexDefs(TIndexDefs& defs) const;
  // Empties the extra condition, the extra order and the table lists.
  void ClearExtras();

  // The text with every identifier that is the alias of a column under another name replaced
  // by the quoted table (as the FROM list names it) "." quoted column. Quoted strings, and
  // names qualified by or qualifying another name, are left alone.
  std::u16string QualifyAliases(std::u16string_view text) const;
  // The filter text (QualifyAliases) with doSqlFilter when Filtered and the text is not blank;
  // otherwise empty.
  std::u16string FilterCondition() const;
  // With doSqlSort, the sort fields joined with ", ": a name=DESC or name=ASC line gives the
  // quoted name and " DESC" or " ASC"; a line without "=" the quoted name (a name that is
  // already quoted or a column number is written as it is); any other line is written whole.
  // Empty without doSqlSort.
  std::u16string SortClause() const;

  // Rebuilds the working text with the values of the markers. A marker directly followed by
  // a name (a letter, "_", a character above U+007F, a quote or "[") names a value: as_text
  // writes the value's text (empty for Null), otherwise the host's VariantToSql writes it as a
  // literal; EDatabaseError "Parameter '%s' not found" for a name the values lack. A doubled
  // marker writes one marker. Any other marker (":=", "% 3", "%2") stays as it is, as do quoted
  // strings and comments. With no values, or no marker naming one, the text is not touched.
  void SubstituteMarkers(const TParams& values, char16_t marker, bool as_text);
  // Adds every value name that the markers of the text name (as SubstituteMarkers reads them)
  // and the params lack, as an untyped parameter (ftUnknown, ptUnknown).
  void CreateParamsFromText(TParams& params, std::u16string_view text, char16_t marker) const;
  // Records that the select list shows column of the table referred to by reference under
  // alias (see the field list's descriptions).
  void AssignAlias(std::u16string_view reference, std::u16string_view column,
                   std::u16string_view alias);
  void AliasAllColumns(std::u16string_view reference);
  // MySQL: a backquoted name loses its quotes; PostgreSQL and MS SQL: a double-quoted name
  // loses its quotes, any other is lower-cased (ASCII); other kinds: unchanged.
  std::u16string UnquoteIdentifierByKind(std::u16string_view name) const;

  // State.
  const std::vector<std::u16string>& Tables() const { return tables_; }
  const std::vector<std::u16string>& TableAliases() const { return aliases_; }
  // The table at a position with every part of its name quoted (QuoteName), joined by ".".
  std::u16string QuotedTableName(int index) const;
  TSqlFields& Fields() { return fields_; }
  const TSqlFields& Fields() const { return fields_; }
  TSqlIndices& Indices() { return indices_; }
  const TSqlIndices& Indices() const { return indices_; }
  bool IsSelect() const { return is_select_; }
  const std::u16string& WorkingText() const { return working_; }
  void SetWorkingText(std::u16string_view text) { working_ = text; }
  const std::u16string& ExtraCondition() const { return extra_condition_; }
  void SetExtraCondition(std::u16string_view text) { extra_condition_ = text; }
  const std::u16string& ExtraOrder() const { return extra_order_; }
  void SetExtraOrder(std::u16string_view text) { extra_order_ = text; }
  const TSqlClausePositions& Positions() const { return positions_; }
  // PostgreSQL: the prepared text begins its select list with the first table's row id.
  bool RowIdAdded() const { return row_id_; }

 private:
  std::uint8_t Kind() const { return host_.DatabaseKind(); }
  void ReadTables(std::u16string_view text);
  std::u16string QualifierOf(const TSqlFieldDescription& description) const;

  ISqlParserHost& host_;
  TSqlLines lines_;
  std::vector<std::u16string> tables_;
  std::vector<std::u16string> aliases_;
  // The descriptions select-list items have named while DescribeFields runs.
  std::vector<const TSqlFieldDescription*> claimed_;
  std::vector<std::vector<std::u16string>> table_parts_;
  TSqlFields fields_;
  TSqlIndices indices_;
  bool is_select_ = false;
  std::u16string working_;
  std::u16string extra_condition_;
  std::u16string extra_order_;
  TSqlClausePositions positions_;
  bool row_id_ = false;
};

}  // namespace dv
