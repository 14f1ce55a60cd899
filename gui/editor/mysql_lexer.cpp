// The MySQL highlighting of the SQL editor.
#include "gui/editor/mysql_lexer.h"

#include <QColor>
#include <QFontDatabase>

namespace dv {

namespace {

// Sets up the kit's SQL lexer for MySQL by giving it two word lists and a set of fonts and
// colours. The constructor chooses the comment, string and identifier rules and then the look of
// the styles; the kit asks keywords() for the words that get the keyword and function styles. The
// SQL editor creates one when highlighting is switched on, and its rich text copy reads the
// colours and the default font from it.
constexpr const char* kKeywords =
    "accessible add all alter analyze and as asc asensitive before begin between bigint binary "
    "blob both by call cascade case change char character check collate column commit condition "
    "constraint continue convert create cross current_date current_time current_timestamp "
    "current_user cursor database databases day_hour day_microsecond day_minute day_second dec "
    "decimal declare default delayed delete desc describe deterministic disable distinct "
    "distinctrow div double drop dual each else elseif enable enclosed end engine escaped exists "
    "exit explain false fetch float float4 float8 for force foreign from fulltext generated get "
    "grant group having high_priority hour_microsecond hour_minute hour_second if ignore in index "
    "infile inner inout insensitive insert int int1 int2 int3 int4 int8 integer interval into "
    "is iterate join key keys kill leading leave left like limit linear lines load localtime "
    "localtimestamp lock long longblob longtext loop low_priority match mediumblob mediumint "
    "mediumtext middleint minute_microsecond minute_second mod modifies names natural not "
    "no_write_to_binlog null numeric on optimize option optionally or order out outer outfile "
    "precision primary procedure purge range read reads real references regexp release rename "
    "repeat replace require restrict return revoke right rlike rollback savepoint schema schemas "
    "second_microsecond select sensitive separator session set show smallint spatial specific "
    "sql sqlexception sqlstate sqlwarning sql_big_result sql_calc_found_rows sql_small_result "
    "ssl start starting straight_join table tables temporary terminated text then tinyblob "
    "tinyint tinytext to trailing transaction trigger true truncate undo union unique unlock "
    "unsigned update usage use using utc_date utc_time utc_timestamp values varbinary varchar "
    "varcharacter varying view when where while with work write xor year_month zerofill "
    "autocommit date datetime time timestamp year enum bit bool boolean json";

// These words are drawn in kFunctionStyle rather than in the bold keyword style. As in the first
// list, a blank must stay at the end of each literal, or the last word of one line would join the
// first word of the next.
constexpr const char* kFunctions =
    "abs avg cast ceil ceiling char_length coalesce concat concat_ws count curdate curtime "
    "date_add date_format date_sub datediff floor format from_unixtime greatest group_concat "
    "hex ifnull instr isnull last_insert_id lcase least length locate lower lpad ltrim max md5 "
    "min now nullif rand round rpad rtrim sha1 sha2 substr substring substring_index sum sysdate "
    "trim truncate ucase unhex unix_timestamp upper uuid";

// The style of the words of keyword set 2 (the lexer's "database objects").
constexpr int kFunctionStyle = 16;

}  // namespace

TMySqlLexer::TMySqlLexer(QObject* parent) : QsciLexerSQL(parent) {
  // The dialect switches: "#" opens a comment, a backslash escapes the next character in a string,
  // and backquotes enclose an identifier. Without the escape rule, a string such as 'it\'s' would
  // end at its second quote.
  setHashComments(true);
  setBackslashEscapes(true);
  setQuotedIdentifiers(true);
  setFoldComments(true);
  // With compact folding off, blank lines after a block stay visible when the block is folded.
  setFoldCompact(false);

  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSize(10);
  setDefaultFont(font);
  // Without a style number the font goes to all styles, so the bold keyword font has to be set
  // after it. The default font is set as well because the rich text copy asks for it.
  setFont(font);
  QFont bold = font;
  bold.setBold(true);
  setFont(bold, Keyword);

  setDefaultPaper(Qt::white);
  setPaper(Qt::white);
  // The four comment styles share one green and both string styles one red, so the way a comment
  // or string is written does not change its look.
  setColor(QColor(0x00, 0x00, 0x00), Default);
  setColor(QColor(0x00, 0x00, 0x80), Keyword);
  setColor(QColor(0x80, 0x00, 0x80), kFunctionStyle);
  setColor(QColor(0x00, 0x80, 0x00), Comment);
  setColor(QColor(0x00, 0x80, 0x00), CommentLine);
  setColor(QColor(0x00, 0x80, 0x00), CommentLineHash);
  setColor(QColor(0x00, 0x80, 0x00), CommentDoc);
  setColor(QColor(0x00, 0x00, 0xFF), Number);
  setColor(QColor(0xA0, 0x00, 0x00), DoubleQuotedString);
  setColor(QColor(0xA0, 0x00, 0x00), SingleQuotedString);
  setColor(QColor(0x80, 0x40, 0x00), QuotedIdentifier);
  setColor(QColor(0x00, 0x00, 0x00), Operator);
}

// Sets are counted from 1, and a null pointer means that a set has no words. The returned pointers
// refer to string literals, so they stay valid for the whole run.
const char* TMySqlLexer::keywords(int set) const {
  switch (set) {
    case 1:
      return kKeywords;
    case 2:
      return kFunctions;
    default:
      return nullptr;
  }
}

}  // namespace dv
