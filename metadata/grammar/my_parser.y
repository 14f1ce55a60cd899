/* The MySQL statement grammar of the dependency parser. It reads what MariaDB 10.11 and
 * MySQL 8 write into SHOW CREATE VIEW/PROCEDURE/FUNCTION/TRIGGER/EVENT texts and the
 * statements of routine bodies, and records the names the text refers to: tables and views
 * (table_ident), called procedures (CALL), stored functions (db.f(...)) and calls of other
 * functions the text cannot tell apart (f(...)). It does not check what a server would
 * reject; it only has to read every text a server accepts the way the server reads it, and
 * to give a syntax error for anything else.
 *
 * Coverage: every statement family a routine, trigger or event body may hold (data
 * manipulation, DDL, accounts, administration, replication, transactions and XA, prepared
 * statements, compound statements, SIGNAL and diagnostics) and every view definition.
 * Statements that name a table or routine are read clause by clause where the names sit: the
 * DDL statements (ALTER TABLE's alterations as words, with the names after REFERENCES, TABLE
 * and RENAME), table maintenance, EXPLAIN, FLUSH TABLES, CACHE/LOAD INDEX, HANDLER. SHOW is read
 * as words up to its LIKE or WHERE, whose condition is an expression. Statements that name none
 * (KILL, GRANT, CREATE USER, CHANGE MASTER, XA ...) are read as their leading words and then any
 * words up to the statement's end (trailing_words).
 *
 * The forms with a syntax of their own are read as the server's grammar has them, in both the
 * spellings a user writes and those the server writes back into stored texts: MATCH with or
 * without parentheses, INTERVAL(n, ...), ordered-set functions (WITHIN GROUP), typed arguments
 * (COLUMN_CREATE, COLUMN_GET, WEIGHT_STRING), CAST/CONVERT types, points of history (AS OF
 * TIMESTAMP ...), FOR PORTION OF, row start/end columns, periods, index options and ODBC
 * escapes ({d '...'}, {fn ...}, {OJ ...}).
 *
 * Terminals: KW_<WORD> is the lexer's keyword <WORD>, FN_<NAME> the lexer's function name
 * <NAME> (given only before an opening parenthesis). The driver maps the lexer's codes to
 * these by their names, so a keyword that the grammar does not name reads as IDENT and a
 * function name it does not name as BUILTIN_FUNC.
 *
 * Every grammar symbol's location is a TMyParseSpan: its first and end positions in the
 * text and, for a symbol that stands for a single terminal, that terminal's kind.
 */
%require "3.2"
%define api.pure full
%define api.prefix {myp}
%token-table
%locations
%define api.location.type {dv::TMyParseSpan}
%param {dv::TMyParseState& st}
%expect 0

%code requires {
#include <cstdint>
namespace dv {
struct TMyParseSpan {
  std::uint32_t StartPos = 0;  // 1-based first byte
  std::uint32_t EndPos = 0;    // byte after the symbol
  int Token = 0;               // terminal kind of a single-terminal symbol, else 0
};
struct TMyParseState;
}  // namespace dv
#define YYLLOC_DEFAULT(Cur, Rhs, N)                                   \
  do {                                                                \
    if (N) {                                                          \
      (Cur).StartPos = YYRHSLOC(Rhs, 1).StartPos;                     \
      (Cur).EndPos = YYRHSLOC(Rhs, N).EndPos;                         \
      (Cur).Token = (N) == 1 ? YYRHSLOC(Rhs, 1).Token : 0;            \
    } else {                                                          \
      (Cur).StartPos = (Cur).EndPos = YYRHSLOC(Rhs, 0).EndPos;        \
      (Cur).Token = 0;                                                \
    }                                                                 \
  } while (0)
}

%code provides {
#include <string>
#include <utility>
#include <vector>
namespace dv {
// The grammar's terminals: name and token kind of each.
std::vector<std::pair<std::string, int>> MyParserTerminals();
int MyParserLex(MYPSTYPE* value, MYPLTYPE* location, TMyParseState& st);
void MyParserError(const MYPLTYPE* location, TMyParseState& st, const char* message);
void MyParserRef(TMyParseState& st, const MYPLTYPE& name, const MYPLTYPE* qualifier, int kind);
void MyParserCall(TMyParseState& st, const MYPLTYPE& name);
void MyParserCteScope(TMyParseState& st, bool open, bool recursive);
void MyParserCteName(TMyParseState& st, const MYPLTYPE& name, bool before_body);
}  // namespace dv
#define myplex(v, l, s) dv::MyParserLex(v, l, s)
#define myperror(l, s, m) dv::MyParserError(l, s, m)
#define YYINITDEPTH 200
#define YYMAXDEPTH 200
#define YYSTACK_USE_ALLOCA 0
}

%code {
#define REF(name, qual, kind) dv::MyParserRef(st, name, qual, kind)
}

%token END_OF_INPUT IDENT IDENT_QUOTED TEXT_STRING NCHAR_STRING UNDERSCORE_CHARSET HOSTNAME
%token NUM LONG_NUM ULONGLONG_NUM DECIMAL_NUM FLOAT_NUM HEX_NUM BIN_NUM NULL_BACKSLASH_N
%token EQ EQUAL_SYM GE GT_SYM LE LT NE SET_VAR SHIFT_LEFT SHIFT_RIGHT AND_AND OR_OR CONCAT_OP
%token NOT2 DOT_DOT BUILTIN_FUNC

%token KW_AGAINST KW_ALGORITHM KW_ALL KW_AND KW_ANY KW_AS KW_ASC KW_ASCII KW_AT KW_ATOMIC
%token KW_BEGIN KW_BETWEEN KW_BIGINT KW_BINARY KW_BIT KW_BLOB KW_BOOL KW_BOOLEAN KW_BOTH KW_BY
%token KW_BYTE KW_CALL KW_CASCADE KW_CASCADED KW_CASE KW_CHAR KW_CHARACTER KW_CHARSET
%token KW_CHECK KW_CLOSE KW_COALESCE KW_COLLATE KW_COLLATION KW_COMMENT KW_COMMIT
%token KW_COMPLETION KW_CONDITION KW_CONSISTENT KW_CONSTRAINT KW_CONTAINS KW_CONTINUE
%token KW_CONVERT KW_CREATE KW_CROSS KW_CURRENT KW_CURRENT_DATE KW_CURRENT_TIME
%token KW_CURRENT_TIMESTAMP KW_CURRENT_USER KW_CURSOR KW_DATA KW_DATABASE KW_DATE
%token KW_DATETIME KW_DAY KW_DAY_HOUR KW_DAY_MICROSECOND KW_DAY_MINUTE KW_DAY_SECOND
%token KW_DEALLOCATE KW_DEC KW_DECIMAL KW_DECLARE KW_DEFAULT KW_DEFINER KW_DELAYED KW_DELETE
%token KW_DESC KW_DETERMINISTIC KW_DIAGNOSTICS KW_DISABLE KW_DISTINCT KW_DISTINCTROW KW_DIV
%token KW_DO KW_DOUBLE KW_DROP KW_DUAL KW_DUPLICATE KW_EACH KW_ELSE KW_ELSEIF KW_ENABLE KW_END
%token KW_ENDS KW_ENUM KW_ESCAPE KW_EVENT KW_EVERY KW_EXCEPT KW_EXECUTE KW_EXISTS KW_EXIT
%token KW_EXPANSION KW_FALSE KW_FETCH KW_FIRST KW_FIXED KW_FLOAT KW_FLOAT4 KW_FLOAT8
%token KW_FOLLOWING KW_FOLLOWS KW_FOR KW_FORCE KW_FOREIGN KW_FOUND KW_FROM KW_FULL KW_FUNCTION
%token KW_GEOMETRY KW_GEOMETRYCOLLECTION KW_GET KW_GET_FORMAT KW_GLOBAL KW_GROUP KW_HANDLER
%token KW_HAVING KW_HIGH_PRIORITY KW_HOUR KW_HOUR_MICROSECOND KW_HOUR_MINUTE KW_HOUR_SECOND
%token KW_IF KW_IGNORE KW_IMMEDIATE KW_IN KW_INDEX KW_INNER KW_INOUT KW_INSERT KW_INT KW_INT1
%token KW_INT2 KW_INT3 KW_INT4 KW_INT8 KW_INTEGER KW_INTERSECT KW_INTERVAL KW_INTO KW_INVOKER
%token KW_IS KW_ISOLATION KW_ITERATE KW_JOIN KW_KEY KW_LANGUAGE KW_LATERAL KW_LEADING KW_LEAVE
%token KW_LEFT KW_LEVEL KW_LIKE KW_LIMIT KW_LINESTRING KW_LOCAL KW_LOCALTIME KW_LOCALTIMESTAMP
%token KW_LOCK KW_LOCKED KW_LONG KW_LONGBLOB KW_LONGTEXT KW_LOOP KW_LOW_PRIORITY KW_MATCH
%token KW_MEDIUMBLOB KW_MEDIUMINT KW_MEDIUMTEXT KW_MICROSECOND KW_MIDDLEINT KW_MINUTE
%token KW_MINUTE_MICROSECOND KW_MINUTE_SECOND KW_MOD KW_MODE KW_MODIFIES KW_MONTH
%token KW_MULTILINESTRING KW_MULTIPOINT KW_MULTIPOLYGON KW_NAMES KW_NATIONAL KW_NATURAL
%token KW_NCHAR KW_NEXT KW_NO KW_NOT KW_NOWAIT KW_NULL KW_NUMERIC KW_NVARCHAR KW_OF KW_OFFSET
%token KW_ON KW_ONLY KW_OPEN KW_OR KW_ORDER KW_OUT KW_OUTER KW_OUTFILE KW_DUMPFILE KW_OVER
%token KW_PARTITION KW_POINT KW_POLYGON KW_PRECEDES KW_PRECEDING KW_PRECISION KW_PREPARE
%token KW_PRESERVE KW_PREVIOUS KW_PRIMARY KW_PROCEDURE KW_QUARTER KW_QUERY KW_RANGE KW_READ
%token KW_READS KW_REAL KW_RECURSIVE KW_REFERENCES KW_REGEXP KW_RELEASE KW_REPEAT KW_REPLACE
%token KW_RESIGNAL KW_RESTRICT KW_RETURN KW_RETURNING KW_RETURNS KW_RIGHT KW_RLIKE
%token KW_ROLLBACK KW_ROLLUP KW_ROW KW_ROWS KW_SAVEPOINT KW_SCHEDULE KW_SCHEMA KW_SECOND
%token KW_SECOND_MICROSECOND KW_SECURITY KW_SELECT KW_SEPARATOR KW_SERIAL KW_SESSION KW_SET
%token KW_SHARE KW_SIGNAL KW_SIGNED KW_SKIP KW_SMALLINT KW_SNAPSHOT KW_SOME KW_SOUNDS KW_SQL
%token KW_SQLEXCEPTION KW_SQLSTATE KW_SQLWARNING KW_SQL_BIG_RESULT KW_SQL_BUFFER_RESULT
%token KW_SQL_CACHE KW_SQL_CALC_FOUND_ROWS KW_SQL_NO_CACHE KW_SQL_SMALL_RESULT KW_STACKED
%token KW_START KW_STARTS KW_STRAIGHT_JOIN KW_TABLE KW_TABLES KW_TEMPORARY KW_TEXT KW_THEN
%token KW_TIME KW_TIMESTAMP KW_TIMESTAMPADD KW_TIMESTAMPDIFF KW_TINYBLOB KW_TINYINT
%token KW_TINYTEXT KW_TO KW_TRAILING KW_TRANSACTION KW_TRIGGER KW_TRUE KW_TRUNCATE KW_UNBOUNDED
%token KW_UNDO KW_UNICODE KW_UNION KW_UNIQUE KW_UNKNOWN KW_UNLOCK KW_UNSIGNED KW_UNTIL
%token KW_UPDATE KW_USE KW_USER KW_USING KW_UTC_DATE KW_UTC_TIME KW_UTC_TIMESTAMP KW_VALUE
%token KW_VALUES KW_VARBINARY KW_VARCHAR KW_VARCHARACTER KW_VARYING KW_VIEW KW_WEEK KW_WHEN
%token KW_WHERE KW_WHILE KW_WINDOW KW_WITH KW_WORK KW_WRITE KW_XOR KW_YEAR KW_YEAR_MONTH
%token KW_ZEROFILL KW_SQL_TSI_YEAR KW_SQL_TSI_MONTH KW_SQL_TSI_DAY KW_SQL_TSI_HOUR
%token KW_SQL_TSI_MINUTE KW_SQL_TSI_SECOND KW_SQL_TSI_WEEK KW_SQL_TSI_QUARTER
%token KW_CHAIN KW_EXCLUDE KW_TIES KW_OTHERS KW_GROUPS KW_OPTION NEXT_VALUE_FOR PREVIOUS_VALUE_FOR WITH_ROLLUP
%token KW_AGGREGATE KW_ALTER KW_ANALYZE KW_BACKUP KW_BINLOG KW_CACHE KW_CHANGE KW_CHECKSUM KW_COLUMN
%token KW_COLUMNS KW_DESCRIBE KW_EXPLAIN KW_FLUSH KW_FULLTEXT KW_GRANT KW_HELP KW_INSTALL KW_KILL
%token KW_LOAD KW_NO_WRITE_TO_BINLOG KW_OPTIMIZE KW_PURGE KW_RENAME KW_REPAIR KW_RESET KW_REVOKE
%token KW_SHOW KW_SHUTDOWN KW_SPATIAL KW_STOP KW_UNINSTALL KW_XA KW_EXTENDED KW_PARTITIONS
/* Words that are keywords only where the driver says so (see MyParserLex): SEQUENCE after
   CREATE, ALTER or DROP, ONLINE after ALTER, the column words inside JSON_TABLE, and REVERSE
   after FOR name IN. */
%token JSON_TABLE_SYM WORD_SEQUENCE WORD_ONLINE WORD_NESTED WORD_PATH WORD_ORDINALITY
%token WORD_REVERSE
/* Told apart by the driver: a cursor given parameters as the range of a FOR loop (FOR rec IN
   cur(2) DO), which reads like a function call; VALUES that opens the subquery of IN or ANY
   (x IN (VALUES (1), (2))), where VALUES(col) would read as the function. */
%token CURSOR_CALL VALUES_QUERY
/* Word pairs told apart by the driver: FOR SYSTEM_TIME, WITH SYSTEM (VERSIONING), DELETE
   HISTORY (FROM), and MySQL's -> and ->> after a column. */
%token FOR_SYSTEM_TIME WITH_SYSTEM DELETE_HISTORY JSON_EXTRACT_OP JSON_UNQUOTE_OP
/* OFFSET of OFFSET n ROWS: elsewhere a plain name. */
%token OFFSET_ROWS
/* INTERVAL(n, n1, n2 ...), the function (INTERVAL before a parenthesis that holds a list);
   WITHIN GROUP of an ordered-set function; FOR PORTION (OF) of an application-time period;
   TIMESTAMP as the unit of a point in a table's history (AS OF TIMESTAMP expr). */
%token INTERVAL_FUNC WITHIN_GROUP FOR_PORTION HISTORY_TIMESTAMP

%token FN_CAST FN_COUNT FN_EXTRACT FN_POSITION FN_SUBSTRING FN_SUBSTR FN_TRIM FN_DATE_ADD
%token FN_DATE_SUB FN_ADDDATE FN_SUBDATE FN_GROUP_CONCAT FN_NEXTVAL FN_LASTVAL FN_SETVAL
%token FN_WEIGHT_STRING

%left SET_VAR
%nonassoc KW_ON KW_INTO '(' TEXT_STRING
%left KW_OR OR_OR
%left KW_XOR
%left KW_AND AND_AND
%right KW_NOT
%left KW_BETWEEN KW_CASE KW_WHEN KW_THEN KW_ELSE
%left EQ EQUAL_SYM GE GT_SYM LE LT NE KW_IS KW_LIKE KW_REGEXP KW_RLIKE KW_IN KW_SOUNDS KW_ESCAPE
%left '|'
%left '&'
%left SHIFT_LEFT SHIFT_RIGHT
%left '-' '+'
%left '*' '/' '%' KW_DIV KW_MOD
%left '^'
%left CONCAT_OP
%left NEG '~'
%right NOT2 '!'
%right KW_BINARY KW_COLLATE
%left KW_INTERVAL

%%

query:
    statement opt_semicolons END_OF_INPUT { YYACCEPT; }
  ;

opt_semicolons: %empty | opt_semicolons ';' ;

/* A CREATE text, or any one statement of a routine body (MariaDB runs compound statements
   outside routines too). */
statement:
    sp_statement
  ;

/* ---- CREATE texts of views, routines, triggers, events, and tables -------------------- */

create_statement:
    KW_CREATE opt_or_replace create_options create_body
  ;

opt_or_replace: %empty | KW_OR KW_REPLACE ;

create_body:
    KW_VIEW opt_if_not_exists table_ident opt_column_list KW_AS view_query opt_check_option
  | routine_tail
  | create_table
  | opt_index_kind KW_INDEX opt_if_not_exists ident opt_key_using KW_ON table_ident
      '(' key_parts ')'
      opt_trailing_words
  | opt_temporary WORD_SEQUENCE opt_if_not_exists table_ident opt_trailing_words
  /* USER, ROLE, DATABASE, SCHEMA, SERVER ...: they name no table or routine. */
  | create_other opt_trailing_words
  ;
create_other: KW_USER | KW_DATABASE | KW_SCHEMA | IDENT ;
opt_index_kind: %empty | KW_UNIQUE | KW_FULLTEXT | KW_SPATIAL ;
create_options: %empty | create_options create_option ;
create_option:
    KW_ALGORITHM EQ ident
  | KW_DEFINER EQ user
  | KW_SQL KW_SECURITY definer_or_invoker
  ;

routine_tail:
    KW_PROCEDURE opt_if_not_exists sp_name '(' opt_sp_params ')' sp_characteristics sp_body
  | opt_aggregate KW_FUNCTION opt_if_not_exists sp_name '(' opt_sp_params ')' KW_RETURNS data_type
      sp_characteristics sp_body
  | KW_TRIGGER opt_if_not_exists sp_name trigger_time trigger_event KW_ON table_ident
      KW_FOR KW_EACH KW_ROW opt_trigger_order sp_body
  | KW_EVENT opt_if_not_exists sp_name KW_ON KW_SCHEDULE event_schedule opt_on_completion
      opt_event_status opt_event_comment KW_DO sp_body
  ;

/* A view's query; a view of VALUES rows the server writes as values (1,'a'),(2,'b'). */
view_query: query_expression | table_value_constructor opt_order_by opt_limit ;
opt_aggregate: %empty | KW_AGGREGATE ;
definer_or_invoker: KW_DEFINER | KW_INVOKER ;
opt_check_option:
    %empty
  | KW_WITH KW_CHECK KW_OPTION
  | KW_WITH KW_CASCADED KW_CHECK KW_OPTION
  | KW_WITH KW_LOCAL KW_CHECK KW_OPTION
  ;

user:
    ident_or_text
  | ident_or_text '@' ident_or_text
  | ident_or_text '@' HOSTNAME
  | KW_CURRENT_USER opt_empty_parens
  ;
opt_empty_parens: %empty | '(' ')' ;

opt_if_not_exists: %empty | KW_IF not KW_EXISTS ;
opt_if_exists: %empty | KW_IF KW_EXISTS ;

sp_name: ident | ident '.' ident ;

opt_sp_params: %empty | sp_params ;
sp_params: sp_param | sp_params ',' sp_param ;
sp_param: opt_param_mode ident sp_variable_type ;
opt_param_mode: %empty | KW_IN | KW_OUT | KW_INOUT ;

sp_characteristics: %empty | sp_characteristics sp_characteristic ;
sp_characteristic:
    KW_COMMENT TEXT_STRING
  | KW_LANGUAGE KW_SQL
  | not KW_DETERMINISTIC
  | KW_DETERMINISTIC
  | KW_CONTAINS KW_SQL
  | KW_NO KW_SQL
  | KW_READS KW_SQL KW_DATA
  | KW_MODIFIES KW_SQL KW_DATA
  | KW_SQL KW_SECURITY definer_or_invoker
  ;

trigger_time: ident ;  /* BEFORE, AFTER */
trigger_event: KW_INSERT | KW_UPDATE | KW_DELETE ;
opt_trigger_order: %empty | KW_FOLLOWS ident | KW_PRECEDES ident ;

event_schedule:
    KW_AT expr
  | KW_EVERY expr interval_unit opt_event_starts opt_event_ends
  ;
opt_event_starts: %empty | KW_STARTS expr ;
opt_event_ends: %empty | KW_ENDS expr ;
opt_on_completion:
    %empty
  | KW_ON KW_COMPLETION KW_PRESERVE
  | KW_ON KW_COMPLETION not KW_PRESERVE
  ;
opt_event_status:
    %empty
  | KW_ENABLE
  | KW_DISABLE
  | KW_DISABLE KW_ON ident  /* ON SLAVE */
  ;
opt_event_comment: %empty | KW_COMMENT TEXT_STRING ;

create_table:
    opt_temporary KW_TABLE opt_if_not_exists table_ident create_table_tail
  ;
create_table_tail:
    '(' table_elements ')' opt_table_options opt_create_select
  | '(' table_elements ')' opt_table_options KW_PARTITION KW_BY partition_words
      opt_partition_select
  | '(' KW_LIKE table_ident ')'
  | KW_LIKE table_ident
  | table_options opt_create_select
  | create_select_prefix query_expression
  | select_led_query
  ;
opt_temporary: %empty | KW_TEMPORARY ;
/* Partitioning names no table; a query after it starts with a word. */
partition_words: partition_word | partition_words partition_word ;
opt_partition_select: %empty | create_select_prefix query_expression | select_led_query ;
opt_create_select: %empty | opt_create_select_prefix query_expression ;
opt_create_select_prefix: %empty | create_select_prefix ;
create_select_prefix: KW_AS | KW_REPLACE opt_as | KW_IGNORE opt_as ;
opt_as: %empty | KW_AS ;

table_elements: table_element | table_elements ',' table_element ;
table_element:
    ident data_type column_attributes
  | opt_constraint KW_PRIMARY KW_KEY opt_ident opt_key_using '(' key_parts ')' key_options
  | opt_constraint KW_UNIQUE opt_key_or_index opt_if_not_exists opt_ident opt_key_using
      '(' key_parts ')' key_options
  | key_or_index opt_if_not_exists opt_ident opt_key_using '(' key_parts ')' key_options
  | fulltext_or_spatial opt_key_or_index opt_if_not_exists opt_ident '(' key_parts ')'
      key_options
  /* PERIOD FOR SYSTEM_TIME (start, end), PERIOD FOR name (start, end) */
  | IDENT FOR_SYSTEM_TIME '(' ident ',' ident ')'
  | IDENT KW_FOR ident '(' ident ',' ident ')'
  | opt_constraint KW_FOREIGN KW_KEY opt_ident '(' key_parts ')' references
  | opt_constraint KW_CHECK '(' expr ')'
  ;
opt_constraint: %empty | KW_CONSTRAINT opt_ident ;
key_or_index: KW_KEY | KW_INDEX ;
fulltext_or_spatial: KW_FULLTEXT | KW_SPATIAL ;
opt_key_or_index: %empty | key_or_index ;
opt_ident: %empty | ident ;
key_parts: key_part | key_parts ',' key_part ;
key_part:
    ident opt_length opt_asc_desc
  | ident IDENT IDENT  /* period WITHOUT OVERLAPS */
  ;
opt_key_using: %empty | KW_USING ident ;
key_options: %empty | key_options key_option ;
/* USING BTREE, COMMENT '...', KEY_BLOCK_SIZE = 8, IGNORED, NOT IGNORED, WITH PARSER name */
key_option:
    KW_USING ident
  | KW_COMMENT TEXT_STRING
  | IDENT
  | IDENT EQ option_value
  | IDENT NUM
  | not IDENT
  | KW_WITH IDENT ident
  ;
opt_asc_desc: %empty | KW_ASC | KW_DESC ;
references:
    KW_REFERENCES table_ident opt_column_list reference_actions
  ;
reference_actions: %empty | reference_actions reference_action ;
reference_action:
    KW_ON KW_DELETE reference_option
  | KW_ON KW_UPDATE reference_option
  | KW_MATCH ident
  ;
reference_option: KW_RESTRICT | KW_CASCADE | KW_SET KW_NULL | KW_NO ident | KW_SET KW_DEFAULT ;

column_attributes: %empty | column_attributes column_attribute ;
column_attribute:
    KW_NULL
  | not KW_NULL
  | KW_DEFAULT default_value
  | KW_ON KW_UPDATE function_call  /* CURRENT_TIMESTAMP(6), NOW(3) ... */
  | IDENT  /* AUTO_INCREMENT, INVISIBLE, GENERATED ALWAYS, VIRTUAL, STORED ... */
  | WITH_SYSTEM IDENT  /* WITH SYSTEM VERSIONING */
  | KW_PRIMARY KW_KEY
  | KW_KEY
  | KW_UNIQUE
  | KW_COMMENT TEXT_STRING
  | KW_AS '(' expr ')'
  | KW_AS KW_ROW KW_START  /* (GENERATED ALWAYS) AS ROW START of a system-versioned table */
  | KW_AS KW_ROW KW_END
  | opt_constraint KW_CHECK '(' expr ')'
  | IDENT EQ option_value  /* COMPRESSED=zlib, REF_SYSTEM_ID=4326 */
  | KW_SERIAL KW_DEFAULT KW_VALUE
  /* An inline reference, with its actions as attributes of their own. */
  | KW_REFERENCES table_ident opt_column_list
  | KW_ON KW_DELETE reference_option
  | KW_ON KW_UPDATE reference_option
  | KW_MATCH ident
  ;
default_value: simple_expr ;
now_function:
    KW_CURRENT_TIMESTAMP opt_time_precision
  | KW_LOCALTIME opt_time_precision
  | KW_LOCALTIMESTAMP opt_time_precision
  ;
opt_time_precision: %empty | '(' ')' | '(' NUM ')' ;

opt_table_options: %empty | table_options ;
table_options: table_option | table_options opt_comma table_option ;
opt_comma: %empty | ',' ;
table_option:
    IDENT opt_equal option_value
  | WITH_SYSTEM IDENT  /* WITH SYSTEM VERSIONING */
  | KW_DEFAULT charset_word opt_equal charset_name
  | KW_DEFAULT KW_COLLATE opt_equal collation_name
  | charset_word opt_equal charset_name
  | KW_COLLATE opt_equal collation_name
  | KW_COMMENT opt_equal TEXT_STRING
  | IDENT_QUOTED opt_equal option_value
  | KW_CHECKSUM opt_equal option_value
  | KW_DATA IDENT opt_equal TEXT_STRING   /* DATA DIRECTORY */
  | KW_INDEX IDENT opt_equal TEXT_STRING  /* INDEX DIRECTORY */
  /* The tables of a MERGE table. */
  | KW_UNION opt_equal '(' ')'
  | KW_UNION opt_equal '(' table_list ')'
  ;
opt_equal: %empty | EQ ;
option_value: ident | NUM | DECIMAL_NUM | TEXT_STRING | KW_DEFAULT ;

/* ---- data types ------------------------------------------------------------------------ */

data_type:
    int_type opt_length number_attributes
  | real_type opt_precision number_attributes
  | KW_BIT opt_length
  | KW_BOOL
  | KW_BOOLEAN
  | KW_SERIAL
  | char_type opt_length string_attributes
  | KW_BINARY opt_length
  | KW_VARBINARY opt_length
  | KW_DATE
  | KW_TIME opt_length
  | KW_TIMESTAMP opt_length
  | KW_DATETIME opt_length
  | KW_YEAR opt_length
  | KW_TINYBLOB
  | KW_BLOB opt_length
  | KW_MEDIUMBLOB
  | KW_LONGBLOB
  | KW_LONG KW_VARBINARY
  | KW_LONG KW_VARCHAR string_attributes
  | KW_LONG string_attributes
  | KW_TINYTEXT string_attributes
  | KW_TEXT opt_length string_attributes
  | KW_MEDIUMTEXT string_attributes
  | KW_LONGTEXT string_attributes
  | KW_ENUM '(' string_list ')' string_attributes
  | KW_SET '(' string_list ')' string_attributes
  | spatial_type
  | IDENT string_attributes  /* json, inet6, uuid ... */
  | KW_SIGNED opt_int_word
  | KW_UNSIGNED opt_int_word
  ;
opt_int_word: %empty | KW_INT | KW_INTEGER ;
int_type:
    KW_INT | KW_INTEGER | KW_TINYINT | KW_SMALLINT | KW_MEDIUMINT | KW_BIGINT | KW_MIDDLEINT
  | KW_INT1 | KW_INT2 | KW_INT3 | KW_INT4 | KW_INT8
  ;
real_type:
    KW_REAL | KW_DOUBLE | KW_DOUBLE KW_PRECISION | KW_FLOAT | KW_FLOAT4 | KW_FLOAT8
  | KW_DECIMAL | KW_DEC | KW_NUMERIC | KW_FIXED
  ;
char_type:
    KW_CHAR | KW_CHAR KW_VARYING | KW_CHARACTER | KW_CHARACTER KW_VARYING | KW_VARCHAR
  | KW_VARCHARACTER | KW_NCHAR | KW_NCHAR KW_VARCHAR | KW_NVARCHAR | KW_NATIONAL KW_CHAR
  | KW_NATIONAL KW_VARCHAR | KW_NATIONAL KW_CHAR KW_VARYING | KW_NCHAR KW_VARYING
  | KW_NATIONAL KW_CHARACTER | KW_NATIONAL KW_CHARACTER KW_VARYING
  ;
spatial_type:
    KW_GEOMETRY | KW_POINT | KW_LINESTRING | KW_POLYGON | KW_MULTIPOINT | KW_MULTILINESTRING
  | KW_MULTIPOLYGON | KW_GEOMETRYCOLLECTION
  ;
opt_length: %empty %prec SET_VAR | '(' NUM ')' ;
opt_precision: %empty %prec SET_VAR | '(' NUM ')' | '(' NUM ',' NUM ')' ;
number_attributes: %empty | number_attributes number_attribute ;
number_attribute: KW_SIGNED | KW_UNSIGNED | KW_ZEROFILL ;
string_attributes: %empty | string_attributes string_attribute ;
string_attribute:
    KW_BINARY
  | KW_ASCII
  | KW_UNICODE
  | KW_BYTE
  | charset_word charset_name
  | KW_COLLATE collation_name
  ;
charset_word: KW_CHARSET | KW_CHARACTER KW_SET ;
charset_name: ident_or_text | KW_BINARY ;
collation_name: ident_or_text | KW_BINARY ;
string_list: TEXT_STRING | string_list ',' TEXT_STRING ;

/* ---- routine bodies -------------------------------------------------------------------- */

sp_body: sp_statement ;

sp_statement:
    sql_statement
  | sp_declaration
  | sp_compound
  | sp_unlabeled_control
  | label ':' sp_labeled_control opt_label
  | KW_RETURN expr
  | KW_LEAVE label
  | KW_ITERATE label
  | KW_OPEN ident
  | KW_OPEN ident '(' opt_expr_list ')'
  | KW_CLOSE ident
  | KW_FETCH ident KW_INTO variable_list
  | KW_FETCH KW_FROM ident KW_INTO variable_list
  | KW_FETCH KW_NEXT KW_FROM ident KW_INTO variable_list
  | KW_FETCH KW_GROUP KW_NEXT KW_ROW  /* in an aggregate function */
  ;
label: IDENT | IDENT_QUOTED ;
opt_label: %empty | label ;

sp_compound: KW_BEGIN opt_not_atomic sp_statements KW_END ;
opt_not_atomic: %empty | not KW_ATOMIC ;
sp_statements: %empty | sp_statements sp_statement ';' ;

sp_labeled_control:
    sp_compound
  | sp_loop
  ;

sp_unlabeled_control:
    sp_loop
  | KW_IF expr KW_THEN sp_statements sp_elseifs opt_sp_else KW_END KW_IF
  | KW_CASE expr sp_case_whens opt_sp_else KW_END KW_CASE
  | KW_CASE sp_case_whens opt_sp_else KW_END KW_CASE
  ;
sp_loop:
    KW_LOOP sp_statements KW_END KW_LOOP
  | KW_WHILE expr KW_DO sp_statements KW_END KW_WHILE
  | KW_REPEAT sp_statements KW_UNTIL expr KW_END KW_REPEAT
  | KW_FOR ident KW_IN for_range KW_DO sp_statements KW_END KW_FOR
  ;
for_range:
    bit_expr DOT_DOT bit_expr
  | WORD_REVERSE bit_expr DOT_DOT bit_expr
  | ident                       /* a cursor */
  | CURSOR_CALL '(' expr_list ')'
  | '(' select_led_query ')'
  ;
sp_elseifs: %empty | sp_elseifs KW_ELSEIF expr KW_THEN sp_statements ;
opt_sp_else: %empty | KW_ELSE sp_statements ;
sp_case_whens: sp_case_when | sp_case_whens sp_case_when ;
sp_case_when: KW_WHEN expr KW_THEN sp_statements ;

sp_declaration:
    KW_DECLARE ident_list sp_variable_type opt_default
  | KW_DECLARE ident KW_CONDITION KW_FOR condition_value
  | KW_DECLARE ident KW_CURSOR KW_FOR query_expression
  | KW_DECLARE ident KW_CURSOR '(' sp_params ')' KW_FOR query_expression
  | KW_DECLARE handler_type KW_HANDLER KW_FOR handler_conditions sp_statement
  ;
opt_default: %empty | KW_DEFAULT expr ;
/* A variable's or parameter's type, also taken from a column, a table or a cursor:
   TYPE OF t.col, ROW TYPE OF t, ROW (a INT, ...). */
sp_variable_type:
    data_type
  | IDENT KW_OF ident                         /* TYPE OF variable */
  | IDENT KW_OF ident '.' ident               { dv::MyParserRef(st, @3, nullptr, 1); }
  | IDENT KW_OF ident '.' ident '.' ident     { dv::MyParserRef(st, @5, &@3, 1); }
  | KW_ROW IDENT KW_OF table_ident
  | KW_ROW '(' row_fields ')'
  ;
row_fields: ident data_type | row_fields ',' ident data_type ;
ident_list: ident | ident_list ',' ident ;
handler_type: KW_CONTINUE | KW_EXIT | KW_UNDO ;
handler_conditions: handler_condition | handler_conditions ',' handler_condition ;
handler_condition:
    condition_value
  | ident
  | KW_SQLWARNING
  | not KW_FOUND
  | KW_SQLEXCEPTION
  ;
condition_value:
    KW_SQLSTATE opt_value_word TEXT_STRING
  | NUM
  ;
opt_value_word: %empty | KW_VALUE ;

/* ---- statements ------------------------------------------------------------------------ */

sql_statement:
    select_statement
  | insert_statement
  | update_statement
  | delete_statement
  | KW_CALL sp_call_name
  | KW_CALL sp_call_name '(' opt_expr_list ')'
  | set_statement
  | KW_DO expr_list
  | table_value_constructor opt_order_by opt_limit
  | KW_TABLE table_ident opt_order_by opt_limit  /* MySQL's TABLE t */
  | create_statement
  | alter_statement
  | drop_statement
  | administration_statement
  | KW_TRUNCATE opt_table_word table_ident
  | KW_PREPARE ident KW_FROM expr
  | KW_EXECUTE ident opt_using_vars
  | KW_EXECUTE KW_IMMEDIATE expr opt_using_vars
  | KW_DEALLOCATE KW_PREPARE ident
  | KW_START KW_TRANSACTION opt_start_options
  | KW_COMMIT opt_work opt_chain opt_release
  | KW_ROLLBACK opt_work opt_chain opt_release
  | KW_ROLLBACK opt_work KW_TO opt_savepoint_word ident
  | KW_SAVEPOINT ident
  | KW_RELEASE KW_SAVEPOINT ident
  | KW_LOCK tables_word lock_list
  | KW_UNLOCK tables_word
  | KW_SIGNAL signal_condition opt_signal_items
  | KW_RESIGNAL opt_signal_condition opt_signal_items
  | KW_GET opt_diagnostics_area KW_DIAGNOSTICS diagnostics_info
  ;

sp_call_name:
    ident                { dv::MyParserRef(st, @1, nullptr, 3); }
  | ident '.' ident      { dv::MyParserRef(st, @3, &@1, 3); }
  ;

opt_table_word: %empty | KW_TABLE ;
opt_restrict: %empty | KW_RESTRICT | KW_CASCADE ;
opt_using_vars: %empty | KW_USING expr_list ;
opt_start_options: %empty | start_options ;
start_options: start_option | start_options ',' start_option ;
start_option: KW_WITH KW_CONSISTENT KW_SNAPSHOT | KW_READ KW_ONLY | KW_READ KW_WRITE ;
opt_work: %empty | KW_WORK ;
opt_chain: %empty | KW_AND KW_CHAIN | KW_AND KW_NO KW_CHAIN ;
opt_release: %empty | KW_RELEASE | KW_NO KW_RELEASE ;
opt_savepoint_word: %empty | KW_SAVEPOINT ;
tables_word: KW_TABLE | KW_TABLES ;
lock_list: lock_item | lock_list ',' lock_item ;
lock_item: table_ident opt_table_alias lock_type ;
lock_type: KW_READ | KW_READ KW_LOCAL | KW_WRITE | KW_LOW_PRIORITY KW_WRITE ;

signal_condition: ident | KW_SQLSTATE opt_value_word TEXT_STRING ;
opt_signal_condition: %empty | signal_condition ;
opt_signal_items: %empty | KW_SET signal_items ;
signal_items: signal_item | signal_items ',' signal_item ;
signal_item: ident EQ expr ;

opt_diagnostics_area: %empty | KW_CURRENT | KW_STACKED ;
diagnostics_info:
    statement_info_items
  | KW_CONDITION expr condition_info_items
  ;
statement_info_items: diagnostics_item | statement_info_items ',' diagnostics_item ;
condition_info_items: diagnostics_item | condition_info_items ',' diagnostics_item ;
diagnostics_item: diagnostics_target EQ ident ;
diagnostics_target: ident | '@' variable_name ;

/* ALTER */
alter_statement:
    KW_ALTER opt_online opt_ignore_word KW_TABLE opt_if_exists table_ident opt_alter_items
  | KW_ALTER create_options KW_VIEW table_ident opt_column_list KW_AS view_query
      opt_check_option
  | KW_ALTER WORD_SEQUENCE opt_if_exists table_ident opt_trailing_words
  | KW_ALTER KW_PROCEDURE procedure_name sp_characteristics
  | KW_ALTER KW_FUNCTION function_name sp_characteristics
  | KW_ALTER KW_EVENT sp_name alter_event_clauses opt_event_body
  | KW_ALTER alter_other opt_trailing_words
  ;
alter_other: KW_USER | KW_DATABASE | KW_SCHEMA | IDENT ;  /* SERVER, INSTANCE ... */
opt_online: %empty | WORD_ONLINE ;
opt_ignore_word: %empty | KW_IGNORE ;
/* The alterations: what they name is a table after REFERENCES, after TABLE (EXCHANGE
   PARTITION ... WITH TABLE, CONVERT PARTITION ... TO TABLE) and the new name of RENAME. */
opt_alter_items: %empty | alter_items ;
alter_items: alter_item | alter_items alter_item ;
alter_item:
    alter_word
  | KW_REFERENCES table_ident
  | KW_TABLE table_ident
  | KW_RENAME opt_to_or_as table_ident
  | KW_RENAME KW_COLUMN ident KW_TO ident
  | KW_RENAME key_or_index ident KW_TO ident
  ;
opt_to_or_as: %empty | KW_TO | KW_AS ;
alter_event_clauses: %empty | alter_event_clauses alter_event_clause ;
alter_event_clause:
    KW_ON KW_SCHEDULE event_schedule
  | KW_ON KW_COMPLETION KW_PRESERVE
  | KW_ON KW_COMPLETION not KW_PRESERVE
  | KW_ON ident  /* DISABLE ON SLAVE */
  | KW_RENAME KW_TO sp_name
  | KW_ENABLE
  | KW_DISABLE
  | KW_COMMENT TEXT_STRING
  ;
opt_event_body: %empty | KW_DO sp_body ;

/* DROP */
drop_statement:
    KW_DROP opt_temporary KW_TABLE opt_if_exists table_list opt_restrict
  | KW_DROP KW_VIEW opt_if_exists table_list opt_restrict
  | KW_DROP opt_temporary WORD_SEQUENCE opt_if_exists table_list
  | KW_DROP KW_INDEX opt_if_exists ident KW_ON table_ident opt_trailing_words
  | KW_DROP KW_PROCEDURE opt_if_exists procedure_name
  | KW_DROP KW_FUNCTION opt_if_exists function_name
  | KW_DROP KW_PREPARE ident
  | KW_DROP drop_other opt_trailing_words
  ;
/* USER, ROLE, DATABASE, EVENT, TRIGGER, SERVER ...: no table or routine. */
drop_other: KW_USER | KW_DATABASE | KW_SCHEMA | KW_EVENT | KW_TRIGGER | IDENT ;
procedure_name:
    ident                { dv::MyParserRef(st, @1, nullptr, 3); }
  | ident '.' ident      { dv::MyParserRef(st, @3, &@1, 3); }
  ;
function_name:
    ident                { dv::MyParserRef(st, @1, nullptr, 4); }
  | ident '.' ident      { dv::MyParserRef(st, @3, &@1, 4); }
  ;

/* Administration, accounts, replication, XA */
administration_statement:
    KW_RENAME tables_word opt_if_exists rename_pairs
  | KW_RENAME KW_USER opt_trailing_words
  | table_maintenance opt_no_write tables_word table_list opt_trailing_words
  | KW_CHECK KW_VIEW table_list opt_trailing_words
  | KW_REPAIR KW_VIEW table_list opt_trailing_words
  | KW_ANALYZE explainable_statement
  | KW_ANALYZE explain_options explainable_statement
  | describe_word explainable_statement
  | describe_word explain_options explainable_statement
  | describe_word table_ident opt_describe_column
  | describe_word KW_FOR IDENT NUM  /* FOR CONNECTION n */
  | KW_FLUSH opt_no_write tables_word opt_flush_tables
  | KW_FLUSH opt_no_write flush_word opt_any_words
  | KW_HANDLER table_ident KW_OPEN opt_table_alias
  | KW_HANDLER ident KW_READ opt_trailing_words
  | KW_HANDLER ident KW_CLOSE
  | KW_CACHE KW_INDEX cache_index_list KW_IN ident
  | KW_CACHE KW_INDEX cache_index_list KW_IN KW_DEFAULT
  | KW_LOAD KW_INDEX KW_INTO KW_CACHE cache_index_list opt_ignore_leaves
  | KW_START start_word opt_trailing_words
  | KW_STOP start_word opt_trailing_words
  /* They name no table or routine. */
  | KW_SHOW show_words opt_show_filter
  | statement_word opt_trailing_words
  ;
/* SHOW names no table or routine, but the condition of its WHERE may. */
show_words: show_word | show_words show_word ;
opt_show_filter: %empty | KW_LIKE text_literal | KW_WHERE expr ;
statement_word:
    KW_KILL | KW_GRANT | KW_REVOKE | KW_RESET | KW_PURGE | KW_INSTALL | KW_UNINSTALL
  | KW_BINLOG | KW_CHANGE | KW_SHUTDOWN | KW_HELP | KW_XA | KW_BACKUP
  ;
rename_pairs: rename_pair | rename_pairs ',' rename_pair ;
rename_pair: table_ident opt_lock_wait KW_TO table_ident ;
table_maintenance: KW_OPTIMIZE | KW_ANALYZE | KW_REPAIR | KW_CHECK | KW_CHECKSUM ;
opt_no_write: %empty | KW_NO_WRITE_TO_BINLOG | KW_LOCAL ;
describe_word: KW_EXPLAIN | KW_DESCRIBE | KW_DESC ;
explain_options: explain_option | explain_options explain_option ;
explain_option: KW_EXTENDED | KW_PARTITIONS | IDENT EQ ident ;  /* FORMAT=JSON */
opt_describe_column: %empty | ident | TEXT_STRING ;
explainable_statement:
    select_statement
  | insert_statement
  | update_statement
  | delete_statement
  ;
opt_flush_tables:
    %empty
  | table_list opt_flush_table_tail
  | KW_WITH trailing_words   /* WITH READ LOCK */
  | KW_FOR trailing_words    /* FOR EXPORT */
  ;
opt_flush_table_tail: %empty | KW_WITH trailing_words | KW_FOR trailing_words ;
flush_word: IDENT | KW_QUERY | KW_BINARY | KW_USER ;
cache_index_list: cache_index_item | cache_index_list ',' cache_index_item ;
cache_index_item:
    table_ident
  | table_ident key_or_index '(' opt_hint_keys ')'
  | table_ident KW_PARTITION '(' ident_list ')'
  | table_ident KW_PARTITION '(' KW_ALL ')'
  ;
start_word: IDENT | KW_ALL ;
opt_ignore_leaves: %empty | KW_IGNORE IDENT ;  /* SLAVE, REPLICA, ALL SLAVES */

/* The rest of a statement whose words name nothing: any tokens up to its end. */
opt_trailing_words: %empty | trailing_words ;
opt_any_words: %empty | opt_any_words any_word ;
trailing_words: first_word | trailing_words any_word ;
first_word: any_word_but_list ;
/* Any terminal but the few that the rules below tell apart: opening and closing
   parentheses, list separators, and the words that start or end a part some rules read. */
word:
    IDENT | IDENT_QUOTED | TEXT_STRING | NCHAR_STRING | UNDERSCORE_CHARSET | HOSTNAME | NUM
  | LONG_NUM | ULONGLONG_NUM | DECIMAL_NUM | FLOAT_NUM | HEX_NUM | BIN_NUM | NULL_BACKSLASH_N | EQ
  | EQUAL_SYM | GE | GT_SYM | LE | LT | NE | SET_VAR | SHIFT_LEFT | SHIFT_RIGHT | AND_AND | OR_OR
  | CONCAT_OP | NOT2 | DOT_DOT | BUILTIN_FUNC | KW_AGAINST | KW_ALGORITHM | KW_ALL | KW_AND
  | KW_ANY | KW_ASC | KW_ASCII | KW_AT | KW_ATOMIC | KW_BEGIN | KW_BETWEEN | KW_BIGINT | KW_BINARY
  | KW_BIT | KW_BLOB | KW_BOOL | KW_BOOLEAN | KW_BOTH | KW_BY | KW_BYTE | KW_CALL | KW_CASCADE
  | KW_CASCADED | KW_CASE | KW_CHAR | KW_CHARACTER | KW_CHARSET | KW_CHECK | KW_CLOSE
  | KW_COALESCE | KW_COLLATE | KW_COLLATION | KW_COMMENT | KW_COMMIT | KW_COMPLETION
  | KW_CONDITION | KW_CONSISTENT | KW_CONSTRAINT | KW_CONTAINS | KW_CONTINUE | KW_CONVERT
  | KW_CREATE | KW_CROSS | KW_CURRENT | KW_CURRENT_DATE | KW_CURRENT_TIME | KW_CURRENT_TIMESTAMP
  | KW_CURRENT_USER | KW_CURSOR | KW_DATA | KW_DATABASE | KW_DATE | KW_DATETIME | KW_DAY
  | KW_DAY_HOUR | KW_DAY_MICROSECOND | KW_DAY_MINUTE | KW_DAY_SECOND | KW_DEALLOCATE | KW_DEC
  | KW_DECIMAL | KW_DECLARE | KW_DEFAULT | KW_DEFINER | KW_DELAYED | KW_DELETE | KW_DESC
  | KW_DETERMINISTIC | KW_DIAGNOSTICS | KW_DISABLE | KW_DISTINCT | KW_DISTINCTROW | KW_DIV | KW_DO
  | KW_DOUBLE | KW_DROP | KW_DUAL | KW_DUPLICATE | KW_EACH | KW_ELSE | KW_ELSEIF | KW_ENABLE
  | KW_END | KW_ENDS | KW_ENUM | KW_ESCAPE | KW_EVENT | KW_EVERY | KW_EXCEPT | KW_EXECUTE
  | KW_EXISTS | KW_EXIT | KW_EXPANSION | KW_FALSE | KW_FETCH | KW_FIRST | KW_FIXED | KW_FLOAT
  | KW_FLOAT4 | KW_FLOAT8 | KW_FOLLOWING | KW_FOLLOWS | KW_FOR | KW_FORCE | KW_FOREIGN | KW_FOUND
  | KW_FROM | KW_FULL | KW_FUNCTION | KW_GEOMETRY | KW_GEOMETRYCOLLECTION | KW_GET | KW_GET_FORMAT
  | KW_GLOBAL | KW_GROUP | KW_HANDLER | KW_HAVING | KW_HIGH_PRIORITY | KW_HOUR
  | KW_HOUR_MICROSECOND | KW_HOUR_MINUTE | KW_HOUR_SECOND | KW_IF | KW_IMMEDIATE | KW_IN
  | KW_INDEX | KW_INNER | KW_INOUT | KW_INSERT | KW_INT | KW_INT1 | KW_INT2 | KW_INT3 | KW_INT4
  | KW_INT8 | KW_INTEGER | KW_INTERSECT | KW_INTERVAL | KW_INTO | KW_INVOKER | KW_IS
  | KW_ISOLATION | KW_ITERATE | KW_JOIN | KW_KEY | KW_LANGUAGE | KW_LATERAL | KW_LEADING
  | KW_LEAVE | KW_LEFT | KW_LEVEL | KW_LIMIT | KW_LINESTRING | KW_LOCAL | KW_LOCALTIME
  | KW_LOCALTIMESTAMP | KW_LOCK | KW_LOCKED | KW_LONG | KW_LONGBLOB | KW_LONGTEXT | KW_LOOP
  | KW_LOW_PRIORITY | KW_MATCH | KW_MEDIUMBLOB | KW_MEDIUMINT | KW_MEDIUMTEXT | KW_MICROSECOND
  | KW_MIDDLEINT | KW_MINUTE | KW_MINUTE_MICROSECOND | KW_MINUTE_SECOND | KW_MOD | KW_MODE
  | KW_MODIFIES | KW_MONTH | KW_MULTILINESTRING | KW_MULTIPOINT | KW_MULTIPOLYGON | KW_NAMES
  | KW_NATIONAL | KW_NATURAL | KW_NCHAR | KW_NEXT | KW_NO | KW_NOT | KW_NOWAIT | KW_NULL
  | KW_NUMERIC | KW_NVARCHAR | KW_OF | KW_OFFSET | KW_ON | KW_ONLY | KW_OPEN | KW_OR | KW_ORDER
  | KW_OUT | KW_OUTER | KW_OUTFILE | KW_DUMPFILE | KW_OVER | KW_PARTITION | KW_POINT | KW_POLYGON
  | KW_PRECEDES | KW_PRECEDING | KW_PRECISION | KW_PREPARE | KW_PRESERVE | KW_PREVIOUS
  | KW_PRIMARY | KW_PROCEDURE | KW_QUARTER | KW_QUERY | KW_RANGE | KW_READ | KW_READS | KW_REAL
  | KW_RECURSIVE | KW_REGEXP | KW_RELEASE | KW_REPEAT | KW_RESIGNAL | KW_RESTRICT | KW_RETURN
  | KW_RETURNING | KW_RETURNS | KW_RIGHT | KW_RLIKE | KW_ROLLBACK | KW_ROLLUP | KW_ROW | KW_ROWS
  | KW_SAVEPOINT | KW_SCHEDULE | KW_SCHEMA | KW_SECOND | KW_SECOND_MICROSECOND | KW_SECURITY
  | KW_SEPARATOR | KW_SERIAL | KW_SESSION | KW_SET | KW_SHARE | KW_SIGNAL | KW_SIGNED | KW_SKIP
  | KW_SMALLINT | KW_SNAPSHOT | KW_SOME | KW_SOUNDS | KW_SQL | KW_SQLEXCEPTION | KW_SQLSTATE
  | KW_SQLWARNING | KW_SQL_BIG_RESULT | KW_SQL_BUFFER_RESULT | KW_SQL_CACHE
  | KW_SQL_CALC_FOUND_ROWS | KW_SQL_NO_CACHE | KW_SQL_SMALL_RESULT | KW_STACKED | KW_START
  | KW_STARTS | KW_STRAIGHT_JOIN | KW_TABLES | KW_TEMPORARY | KW_TEXT | KW_THEN | KW_TIME
  | KW_TIMESTAMP | KW_TIMESTAMPADD | KW_TIMESTAMPDIFF | KW_TINYBLOB | KW_TINYINT | KW_TINYTEXT
  | KW_TO | KW_TRAILING | KW_TRANSACTION | KW_TRIGGER | KW_TRUE | KW_TRUNCATE | KW_UNBOUNDED
  | KW_UNDO | KW_UNICODE | KW_UNION | KW_UNIQUE | KW_UNKNOWN | KW_UNLOCK | KW_UNSIGNED | KW_UNTIL
  | KW_UPDATE | KW_USE | KW_USER | KW_USING | KW_UTC_DATE | KW_UTC_TIME | KW_UTC_TIMESTAMP
  | KW_VALUE | KW_VALUES | KW_VARBINARY | KW_VARCHAR | KW_VARCHARACTER | KW_VARYING | KW_VIEW
  | KW_WEEK | KW_WHEN | KW_WHILE | KW_WINDOW | KW_WORK | KW_WRITE | KW_XOR | KW_YEAR
  | KW_YEAR_MONTH | KW_ZEROFILL | KW_SQL_TSI_YEAR | KW_SQL_TSI_MONTH | KW_SQL_TSI_DAY
  | KW_SQL_TSI_HOUR | KW_SQL_TSI_MINUTE | KW_SQL_TSI_SECOND | KW_SQL_TSI_WEEK | KW_SQL_TSI_QUARTER
  | KW_CHAIN | KW_EXCLUDE | KW_TIES | KW_OTHERS | KW_GROUPS | KW_OPTION | NEXT_VALUE_FOR
  | PREVIOUS_VALUE_FOR | WITH_ROLLUP | KW_AGGREGATE | KW_ALTER | KW_ANALYZE | KW_BACKUP
  | KW_BINLOG | KW_CACHE | KW_CHANGE | KW_CHECKSUM | KW_COLUMN | KW_COLUMNS | KW_DESCRIBE
  | KW_EXPLAIN | KW_FLUSH | KW_FULLTEXT | KW_GRANT | KW_HELP | KW_INSTALL | KW_KILL | KW_LOAD
  | KW_NO_WRITE_TO_BINLOG | KW_OPTIMIZE | KW_PURGE | KW_REPAIR | KW_RESET | KW_REVOKE | KW_SHOW
  | KW_SHUTDOWN | KW_SPATIAL | KW_STOP | KW_UNINSTALL | KW_XA | KW_EXTENDED | KW_PARTITIONS
  | JSON_TABLE_SYM | WORD_SEQUENCE | WORD_ONLINE | WORD_NESTED | WORD_PATH | WORD_ORDINALITY
  | WORD_REVERSE | CURSOR_CALL | VALUES_QUERY
  | FOR_SYSTEM_TIME | WITH_SYSTEM | DELETE_HISTORY | JSON_EXTRACT_OP | JSON_UNQUOTE_OP
  | OFFSET_ROWS | FN_CAST | FN_COUNT | FN_EXTRACT | FN_POSITION | FN_SUBSTRING | FN_SUBSTR
  | FN_TRIM | FN_DATE_ADD | FN_DATE_SUB | FN_ADDDATE | FN_SUBDATE | FN_GROUP_CONCAT | FN_NEXTVAL
  | FN_LASTVAL | FN_SETVAL | '@' | '*' | '+' | '-' | '/' | '%' | '^' | '|' | '&' | '~' | '!'
  | '?' | ':' | FN_WEIGHT_STRING | INTERVAL_FUNC | WITHIN_GROUP | FOR_PORTION | HISTORY_TIMESTAMP | '{' | '}'
  ;

/* A word of the alterations (no point: names are read by the rules that hold them). */
alter_word:
    word | '(' | ')' | ',' | KW_AS | KW_IGNORE | KW_REPLACE | KW_SELECT | KW_WITH | KW_LIKE
  | KW_WHERE
  ;
any_word:
    word | '(' | ')' | ',' | '.' | KW_REFERENCES | KW_RENAME | KW_TABLE | KW_AS | KW_IGNORE
  | KW_REPLACE | KW_SELECT | KW_WITH | KW_LIKE | KW_WHERE
  ;
any_word_but_list:
    word | '(' | ')' | KW_AS | KW_IGNORE | KW_REPLACE | KW_SELECT | KW_WITH | KW_LIKE | KW_WHERE
  ;
paren_words: %empty | paren_words paren_word ;
paren_word:
    word | ',' | '.' | KW_REFERENCES | KW_RENAME | KW_TABLE | KW_AS | KW_IGNORE | KW_REPLACE
  | KW_SELECT | KW_WITH | KW_LIKE | KW_WHERE | '(' paren_words ')'
  ;
partition_word:
    word | ',' | '.' | KW_REFERENCES | KW_RENAME | KW_TABLE | KW_LIKE | KW_WHERE
  | '(' paren_words ')'
  ;
/* A word of a SHOW statement before its LIKE or WHERE. */
show_word:
    word | ',' | '.' | KW_REFERENCES | KW_RENAME | KW_TABLE | KW_AS | KW_IGNORE | KW_REPLACE
  | KW_SELECT | KW_WITH | '(' paren_words ')'
  ;

/* SET */
set_statement:
    KW_SET set_list
  | KW_SET IDENT set_list KW_FOR sp_statement     /* STATEMENT var = value ... FOR */
  | KW_SET IDENT KW_FOR user set_op set_value     /* PASSWORD FOR user = ... */
  | KW_SET IDENT ident_or_text                    /* ROLE name */
  | KW_SET KW_DEFAULT IDENT ident_or_text opt_for_user  /* DEFAULT ROLE name FOR user */
  | KW_SET opt_set_scope KW_TRANSACTION transaction_characteristics
  ;
opt_set_scope: %empty | KW_GLOBAL | KW_SESSION ;
transaction_characteristics:
    transaction_characteristic
  | transaction_characteristics ',' transaction_characteristic
  ;
transaction_characteristic:
    KW_ISOLATION KW_LEVEL isolation_level
  | KW_READ KW_ONLY
  | KW_READ KW_WRITE
  ;
isolation_level: ident KW_READ | KW_READ ident | ident ;  /* REPEATABLE READ, READ COMMITTED ... */
set_list: set_item | set_list ',' set_item ;
set_item:
    set_target set_op set_value
  | KW_NAMES charset_name
  | KW_NAMES charset_name KW_COLLATE collation_name
  | KW_NAMES KW_DEFAULT
  | charset_word charset_name
  | charset_word KW_DEFAULT
  ;
opt_for_user: %empty | KW_FOR user ;
set_op: EQ | SET_VAR ;
set_target:
    ident
  | ident '.' ident
  | KW_GLOBAL ident
  | KW_SESSION ident
  | KW_LOCAL ident
  | '@' variable_name
  | '@' '@' system_variable
  ;
set_value: expr | KW_DEFAULT | KW_ON | KW_ALL | KW_BINARY ;

/* SELECT */
select_statement:
    query_expression
  | query_expression into_clause opt_locking_after_into
  ;
opt_locking_after_into: %empty | locking_clause ;

query_expression:
    query_expression_body_only
  | with_clause query_body_ordered  { dv::MyParserCteScope(st, false, false); }
  ;
query_expression_body_only: query_body_ordered ;

query_body_ordered:
    query_body opt_order_by opt_limit opt_procedure_analyse opt_locking
  ;
/* MariaDB's PROCEDURE ANALYSE(...) names no procedure. */
opt_procedure_analyse: %empty | KW_PROCEDURE IDENT '(' opt_expr_list ')' ;

query_body:
    query_term
  | query_body KW_UNION opt_union_option query_term
  | query_body KW_EXCEPT opt_union_option query_term
  ;
query_term:
    query_primary
  | query_term KW_INTERSECT opt_union_option query_primary
  ;
opt_union_option: %empty | KW_ALL | KW_DISTINCT ;

query_primary:
    query_specification
  | '(' query_expression ')'
  ;

/* A query that starts with SELECT or WITH: the form of subqueries inside expressions, where a
   leading parenthesis would open an expression. */
select_led_query:
    with_clause select_led_ordered  { dv::MyParserCteScope(st, false, false); }
  | select_led_ordered
  ;
select_led_ordered: select_led_body opt_order_by opt_limit opt_procedure_analyse opt_locking ;
select_led_body:
    select_led_term
  | select_led_body KW_UNION opt_union_option query_term
  | select_led_body KW_EXCEPT opt_union_option query_term
  ;
select_led_term:
    query_specification
  | select_led_term KW_INTERSECT opt_union_option query_primary
  ;

query_specification:
    KW_SELECT select_options select_item_list opt_into_clause opt_from_clause opt_where
      opt_group_by opt_having opt_window_clause
  ;
opt_into_clause: %empty %prec SET_VAR | into_clause ;
into_clause:
    KW_INTO variable_list
  | KW_INTO KW_OUTFILE TEXT_STRING export_options
  | KW_INTO KW_DUMPFILE TEXT_STRING
  ;
export_options: %empty | export_options export_option ;
/* FIELDS TERMINATED BY ',' OPTIONALLY ENCLOSED BY '"' LINES STARTING BY '' ... */
export_option:
    charset_word charset_name
  | IDENT
  | IDENT KW_BY TEXT_STRING
  ;
variable_list: variable | variable_list ',' variable ;
variable: ident | '@' variable_name ;
variable_name: HOSTNAME | TEXT_STRING | ident ;

with_clause:
    KW_WITH { dv::MyParserCteScope(st, true, false); } cte_list
  | KW_WITH KW_RECURSIVE { dv::MyParserCteScope(st, true, true); } cte_list
  ;
cte_list: cte | cte_list ',' cte ;
cte:
    ident { dv::MyParserCteName(st, @1, true); } opt_column_list KW_AS '(' query_expression ')'
      { dv::MyParserCteName(st, @1, false); }
  ;

select_options: %empty | select_options select_option ;
select_option:
    KW_ALL | KW_DISTINCT | KW_DISTINCTROW | KW_HIGH_PRIORITY | KW_STRAIGHT_JOIN
  | KW_SQL_SMALL_RESULT | KW_SQL_BIG_RESULT | KW_SQL_BUFFER_RESULT | KW_SQL_CACHE
  | KW_SQL_NO_CACHE | KW_SQL_CALC_FOUND_ROWS
  ;
select_item_list: select_item | select_item_list ',' select_item ;
select_item:
    '*'
  | ident '.' '*'
  | ident '.' ident '.' '*'
  | expr opt_select_alias
  ;
opt_select_alias: %empty | ident | TEXT_STRING | KW_AS ident | KW_AS TEXT_STRING ;

opt_from_clause: %empty | KW_FROM KW_DUAL | KW_FROM table_reference_list ;
opt_where: %empty | KW_WHERE expr ;
opt_group_by: %empty | KW_GROUP KW_BY order_list opt_rollup ;
opt_rollup: %empty | WITH_ROLLUP ;
opt_having: %empty | KW_HAVING expr ;
opt_window_clause: %empty | KW_WINDOW window_definitions ;
window_definitions: window_definition | window_definitions ',' window_definition ;
window_definition: ident KW_AS '(' window_spec ')' ;

opt_order_by: %empty | KW_ORDER KW_BY order_list ;
order_list: order_item | order_list ',' order_item ;
order_item: expr opt_asc_desc ;
opt_limit: %empty | limit_clause ;
limit_clause:
    KW_LIMIT limit_value opt_rows_examined
  | KW_LIMIT limit_value ',' limit_value opt_rows_examined
  | KW_LIMIT limit_value KW_OFFSET limit_value opt_rows_examined
  | KW_LIMIT KW_ROWS IDENT limit_value        /* ROWS EXAMINED n */
  | OFFSET_ROWS limit_value row_or_rows
  | OFFSET_ROWS limit_value row_or_rows fetch_clause
  | fetch_clause
  ;
opt_rows_examined: %empty | KW_ROWS IDENT limit_value ;
/* FETCH FIRST n ROWS ONLY / WITH TIES */
fetch_clause: KW_FETCH first_or_next opt_fetch_count row_or_rows fetch_end ;
first_or_next: KW_FIRST | KW_NEXT ;
opt_fetch_count: %empty | limit_value ;
row_or_rows: KW_ROW | KW_ROWS ;
fetch_end: KW_ONLY | KW_WITH KW_TIES ;
limit_value: NUM | LONG_NUM | ULONGLONG_NUM | ident | '?' | '@' variable_name ;
opt_locking: %empty | locking_clause ;
locking_clause:
    KW_FOR KW_UPDATE opt_lock_of opt_lock_wait
  | KW_FOR KW_SHARE opt_lock_of opt_lock_wait
  | KW_LOCK KW_IN KW_SHARE KW_MODE opt_lock_wait
  ;
opt_lock_of: %empty | KW_OF table_name_list ;
table_name_list: ident | table_name_list ',' ident ;
opt_lock_wait: %empty | KW_NOWAIT | KW_SKIP KW_LOCKED | ident NUM ;  /* WAIT n */

/* FROM */
table_reference_list: table_reference | table_reference_list ',' table_reference ;
table_reference:
    table_factor
  | joined_table
  ;
joined_table:
    table_reference inner_join table_factor opt_join_condition
  | table_reference KW_STRAIGHT_JOIN table_factor opt_on_condition
  | table_reference outer_side opt_outer KW_JOIN table_factor join_condition
  | table_reference KW_NATURAL opt_natural_side KW_JOIN table_factor
  ;
inner_join: KW_JOIN | KW_INNER KW_JOIN | KW_CROSS KW_JOIN ;
outer_side: KW_LEFT | KW_RIGHT ;
opt_outer: %empty | KW_OUTER ;
opt_natural_side: %empty | KW_INNER | outer_side opt_outer ;
opt_join_condition: %empty %prec SET_VAR | join_condition ;
opt_on_condition: %empty %prec SET_VAR | KW_ON expr ;
join_condition: KW_ON expr | KW_USING '(' ident_list ')' ;

table_factor:
    table_ident opt_partition_names opt_system_time opt_table_alias opt_index_hints
  | '(' query_expression ')' opt_as ident opt_column_list
  | KW_LATERAL '(' query_expression ')' opt_as ident opt_column_list
  | '(' table_reference_list ')'
  | '(' table_value_constructor ')' opt_as ident opt_column_list
  | JSON_TABLE_SYM '(' expr ',' text_literal KW_COLUMNS '(' json_columns ')' ')' opt_as ident
  /* ODBC's outer join: { OJ t1 LEFT OUTER JOIN t2 ON ... } */
  | '{' ident table_reference '}'
  ;
/* JSON_TABLE's columns are columns of its rows, no tables. */
json_columns: json_column | json_columns ',' json_column ;
json_column:
    json_column_name KW_FOR WORD_ORDINALITY
  | json_column_name data_type opt_exists_word WORD_PATH text_literal json_on_clauses
  | WORD_NESTED opt_path_word text_literal KW_COLUMNS '(' json_columns ')'
  ;
json_column_name: ident | WORD_PATH | WORD_ORDINALITY ;
opt_exists_word: %empty | KW_EXISTS ;
opt_path_word: %empty | WORD_PATH ;
json_on_clauses: %empty | json_on_clauses json_response KW_ON ident ;  /* ON EMPTY, ON ERROR */
json_response: KW_NULL | ident | KW_DEFAULT literal ;
opt_partition_names: %empty | KW_PARTITION '(' ident_list ')' ;
/* The rows of a system-versioned table at a time or between two. */
opt_system_time: %empty | FOR_SYSTEM_TIME system_time_range ;
system_time_range:
    KW_ALL
  | KW_AS KW_OF history_point
  | KW_FROM history_point KW_TO history_point
  | KW_BETWEEN history_point KW_AND history_point
  ;
history_point: bit_expr | KW_TRANSACTION bit_expr | HISTORY_TIMESTAMP bit_expr ;
/* FOR PORTION OF period FROM start TO end */
opt_for_portion: %empty | FOR_PORTION KW_OF ident KW_FROM bit_expr KW_TO bit_expr ;
opt_table_alias: %empty | ident | KW_AS ident ;
opt_index_hints: %empty | index_hints ;
index_hints: index_hint | index_hints index_hint ;
index_hint: index_hint_type key_or_index opt_hint_for '(' opt_hint_keys ')' ;
index_hint_type: KW_USE | KW_FORCE | KW_IGNORE ;
opt_hint_for:
    %empty
  | KW_FOR KW_JOIN
  | KW_FOR KW_ORDER KW_BY
  | KW_FOR KW_GROUP KW_BY
  ;
opt_hint_keys: %empty | hint_keys ;
hint_keys: hint_key | hint_keys ',' hint_key ;
hint_key: ident | KW_PRIMARY ;

table_ident:
    ident                { dv::MyParserRef(st, @1, nullptr, 1); }
  | ident '.' ident      { dv::MyParserRef(st, @3, &@1, 1); }
  ;
table_list: table_ident | table_list ',' table_ident ;
opt_column_list: %empty | '(' ident_list ')' ;

/* INSERT, REPLACE */
insert_statement:
    insert_or_replace insert_options opt_into table_ident opt_partition_names insert_source
      opt_on_duplicate opt_returning
  ;
insert_or_replace: KW_INSERT | KW_REPLACE ;
insert_options: %empty | insert_options insert_option ;
insert_option: KW_LOW_PRIORITY | KW_DELAYED | KW_HIGH_PRIORITY | KW_IGNORE ;
opt_into: %empty | KW_INTO ;
insert_source:
    values_word row_value_list opt_values_alias
  | '(' ')' values_word row_value_list opt_values_alias
  | '(' insert_columns ')' values_word row_value_list opt_values_alias
  | KW_SET assignment_list
  | query_expression
  | '(' insert_columns ')' query_expression
  | '(' ')' query_expression
  ;
insert_columns: insert_column | insert_columns ',' insert_column ;
insert_column: ident | ident '.' ident | ident '.' ident '.' ident ;
values_word: KW_VALUES | KW_VALUE ;
/* VALUES (1, 2), (3, 4) as a query of its own. */
table_value_constructor: KW_VALUES row_value_list ;
/* The same as the subquery of IN and ANY: x IN (VALUES (1), (2)). */
values_query: VALUES_QUERY row_value_list opt_order_by opt_limit ;
opt_values_alias: %empty | KW_AS ident opt_column_list ;
row_value_list: row_value | row_value_list ',' row_value ;
row_value: '(' ')' | '(' value_list ')' | KW_ROW '(' opt_value_list ')' ;
opt_value_list: %empty | value_list ;
value_list: insert_value | value_list ',' insert_value ;
insert_value: expr | KW_DEFAULT ;
opt_on_duplicate: %empty | KW_ON KW_DUPLICATE KW_KEY KW_UPDATE assignment_list ;
assignment_list: assignment | assignment_list ',' assignment ;
assignment: column_ref EQ insert_value ;
opt_returning: %empty | KW_RETURNING select_item_list ;

/* UPDATE */
update_statement:
    KW_UPDATE update_options table_reference_list opt_for_portion KW_SET assignment_list opt_where
      opt_order_by opt_limit
  ;
update_options: %empty | update_options update_option ;
update_option: KW_LOW_PRIORITY | KW_IGNORE ;

/* DELETE */
delete_statement:
    DELETE_HISTORY KW_FROM table_ident opt_partition_names opt_before_system_time
  | KW_DELETE delete_options KW_FROM table_ident opt_partition_names opt_for_portion opt_where
      opt_order_by
      opt_limit opt_returning
  | KW_DELETE delete_options delete_targets KW_FROM table_reference_list opt_where
  | KW_DELETE delete_options KW_FROM delete_targets KW_USING table_reference_list opt_where
  ;
delete_options: %empty | delete_options delete_option ;
opt_before_system_time: %empty | IDENT IDENT history_point ;  /* BEFORE SYSTEM_TIME */
delete_option: KW_LOW_PRIORITY | KW_IGNORE ;
/* The targets name tables (or their aliases) that the FROM or USING list names again. */
delete_targets: delete_target | delete_targets ',' delete_target ;
delete_target: ident opt_dot_star | ident '.' ident opt_dot_star ;
opt_dot_star: %empty | '.' '*' ;

/* ---- expressions ----------------------------------------------------------------------- */

expr:
    expr or expr %prec KW_OR
  | expr KW_XOR expr %prec KW_XOR
  | expr and expr %prec KW_AND
  | KW_NOT expr %prec KW_NOT
  | bool_pri KW_IS truth_value %prec KW_IS
  | bool_pri KW_IS not truth_value %prec KW_IS
  | bool_pri %prec SET_VAR
  ;
or: KW_OR | OR_OR ;
and: KW_AND | AND_AND ;
truth_value: KW_TRUE | KW_FALSE | KW_UNKNOWN ;

bool_pri:
    bool_pri KW_IS KW_NULL %prec KW_IS
  | bool_pri KW_IS not KW_NULL %prec KW_IS
  | bool_pri comp_op predicate %prec EQ
  | bool_pri comp_op all_or_any '(' select_led_query ')' %prec EQ
  | bool_pri comp_op all_or_any '(' values_query ')' %prec EQ
  | predicate
  ;
comp_op: EQ | EQUAL_SYM | GE | GT_SYM | LE | LT | NE ;
all_or_any: KW_ALL | KW_ANY | KW_SOME ;

predicate:
    bit_expr KW_IN '(' select_led_query ')'
  | bit_expr not KW_IN '(' select_led_query ')'
  | bit_expr KW_IN '(' values_query ')'
  | bit_expr not KW_IN '(' values_query ')'
  | bit_expr KW_IN '(' expr_list ')'
  | bit_expr not KW_IN '(' expr_list ')'
  | bit_expr KW_BETWEEN bit_expr KW_AND predicate
  | bit_expr not KW_BETWEEN bit_expr KW_AND predicate
  | bit_expr KW_SOUNDS KW_LIKE bit_expr %prec KW_LIKE
  | bit_expr KW_LIKE bit_expr opt_escape
  | bit_expr not KW_LIKE bit_expr opt_escape
  | bit_expr regexp bit_expr %prec KW_REGEXP
  | bit_expr not regexp bit_expr %prec KW_REGEXP
  | bit_expr %prec SET_VAR
  ;
not: KW_NOT | NOT2 ;
regexp: KW_REGEXP | KW_RLIKE ;
opt_escape: %empty %prec SET_VAR | KW_ESCAPE simple_expr ;

bit_expr:
    bit_expr '|' bit_expr
  | bit_expr '&' bit_expr
  | bit_expr SHIFT_LEFT bit_expr
  | bit_expr SHIFT_RIGHT bit_expr
  | bit_expr '+' bit_expr
  | bit_expr '-' bit_expr
  | bit_expr '+' KW_INTERVAL expr interval_unit %prec '+'
  | bit_expr '-' KW_INTERVAL expr interval_unit %prec '-'
  | bit_expr '*' bit_expr
  | bit_expr '/' bit_expr
  | bit_expr '%' bit_expr
  | bit_expr KW_DIV bit_expr
  | bit_expr KW_MOD bit_expr
  | bit_expr '^' bit_expr
  | bit_expr CONCAT_OP bit_expr
  | simple_expr %prec SET_VAR
  ;

simple_expr:
    column_ref
  | column_ref JSON_EXTRACT_OP TEXT_STRING
  | column_ref JSON_UNQUOTE_OP TEXT_STRING
  | literal
  | '?'
  | '@' variable_name
  | '@' variable_name SET_VAR expr
  | '@' '@' system_variable
  | function_call
  | simple_expr KW_COLLATE collation_name
  | '+' simple_expr %prec NEG
  | '-' simple_expr %prec NEG
  | '~' simple_expr %prec NEG
  | '!' simple_expr
  | NOT2 simple_expr
  | KW_BINARY simple_expr %prec NEG
  | '(' select_led_query ')'
  | '(' expr ')'
  | '(' expr ',' expr_list ')'
  | KW_ROW '(' expr ',' expr_list ')'
  | KW_EXISTS '(' select_led_query ')'
  | KW_MATCH '(' expr_list ')' KW_AGAINST '(' bit_expr fulltext_modifier ')'
  | KW_MATCH column_list KW_AGAINST '(' bit_expr fulltext_modifier ')'
  | INTERVAL_FUNC '(' expr ',' expr_list ')'
  /* ODBC escapes: {d '2020-01-01'}, {ts '...'}, {fn NOW()} */
  | '{' ident expr '}'
  | KW_CASE opt_case_operand when_list opt_else KW_END
  | KW_INTERVAL expr interval_unit '+' expr %prec KW_INTERVAL
  | NEXT_VALUE_FOR table_ident
  | PREVIOUS_VALUE_FOR table_ident
  | KW_DATE TEXT_STRING
  | KW_TIME TEXT_STRING
  | KW_TIMESTAMP TEXT_STRING
  | KW_DEFAULT '(' column_ref ')'
  | KW_VALUES '(' column_ref ')'
  ;

system_variable:
    ident
  | KW_GLOBAL '.' ident
  | KW_SESSION '.' ident
  | KW_LOCAL '.' ident
  ;

column_ref:
    ident
  | ident '.' ident
  | ident '.' ident '.' ident
  ;
column_list: column_ref | column_list ',' column_ref ;

opt_case_operand: %empty | expr ;
when_list: KW_WHEN expr KW_THEN expr | when_list KW_WHEN expr KW_THEN expr ;
opt_else: %empty | KW_ELSE expr ;
fulltext_modifier:
    %empty
  | KW_IN KW_BOOLEAN KW_MODE
  | KW_IN natural_language_mode
  | KW_WITH KW_QUERY KW_EXPANSION
  | KW_IN natural_language_mode KW_WITH KW_QUERY KW_EXPANSION
  ;
/* IN NATURAL LANGUAGE MODE */
natural_language_mode: KW_NATURAL KW_LANGUAGE KW_MODE ;

literal:
    text_literal %prec SET_VAR
  | NUM
  | LONG_NUM
  | ULONGLONG_NUM
  | DECIMAL_NUM
  | FLOAT_NUM
  | KW_NULL
  | NULL_BACKSLASH_N
  | KW_TRUE
  | KW_FALSE
  | HEX_NUM
  | BIN_NUM
  | UNDERSCORE_CHARSET HEX_NUM
  | UNDERSCORE_CHARSET BIN_NUM
  ;
text_literal:
    TEXT_STRING
  | NCHAR_STRING
  | UNDERSCORE_CHARSET TEXT_STRING
  | text_literal TEXT_STRING
  ;

function_call:
    ident '(' opt_function_args ')' opt_over
      { dv::MyParserCall(st, @1); }
  | ident '(' opt_function_args ')' within_group opt_over
      { dv::MyParserCall(st, @1); }
  | BUILTIN_FUNC '(' opt_function_args ')' within_group opt_over
  | ident '.' ident '(' opt_expr_list ')'
      { dv::MyParserRef(st, @3, &@1, 4); }
  | BUILTIN_FUNC '(' opt_function_args ')' opt_over
  | FN_COUNT '(' opt_function_args ')' opt_over
  | FN_GROUP_CONCAT '(' opt_function_args ')' opt_over
  | FN_CAST '(' expr KW_AS cast_type ')'
  | KW_CONVERT '(' expr ',' cast_type ')'
  | KW_CONVERT '(' expr KW_USING charset_name ')'
  | FN_EXTRACT '(' interval_unit KW_FROM expr ')'
  | FN_WEIGHT_STRING '(' expr opt_weight_levels ')'
  | FN_WEIGHT_STRING '(' expr KW_AS cast_type opt_weight_levels ')'
  | FN_WEIGHT_STRING '(' expr ',' expr_list ')'
  | FN_POSITION '(' bit_expr KW_IN expr ')'
  | substring_name '(' expr ',' expr ')'
  | substring_name '(' expr ',' expr ',' expr ')'
  | substring_name '(' expr KW_FROM expr ')'
  | substring_name '(' expr KW_FROM expr KW_FOR expr ')'
  | FN_TRIM '(' expr ')'
  | FN_TRIM '(' expr KW_FROM expr ')'
  | FN_TRIM '(' trim_side KW_FROM expr ')'
  | FN_TRIM '(' trim_side expr KW_FROM expr ')'
  | date_add_name '(' expr ',' expr ')'
  | date_add_name '(' expr ',' KW_INTERVAL expr interval_unit ')'
  | KW_TIMESTAMPADD '(' interval_unit ',' expr ',' expr ')'
  | KW_TIMESTAMPDIFF '(' interval_unit ',' expr ',' expr ')'
  | KW_GET_FORMAT '(' get_format_type ',' expr ')'
  | KW_CHAR '(' expr_list ')'
  | KW_CHAR '(' expr_list KW_USING charset_name ')'
  | FN_NEXTVAL '(' table_ident ')'
  | FN_LASTVAL '(' table_ident ')'
  | FN_SETVAL '(' table_ident ',' expr_list ')'
  | keyword_function '(' opt_expr_list ')'
  | now_function
  | KW_CURRENT_DATE opt_empty_parens
  | KW_CURRENT_TIME opt_time_precision
  | KW_UTC_DATE opt_empty_parens
  | KW_UTC_TIME opt_time_precision
  | KW_UTC_TIMESTAMP opt_time_precision
  | KW_CURRENT_USER opt_empty_parens
  ;
substring_name: FN_SUBSTRING | FN_SUBSTR ;
date_add_name: FN_DATE_ADD | FN_DATE_SUB | FN_ADDDATE | FN_SUBDATE ;
trim_side: KW_LEADING | KW_TRAILING | KW_BOTH ;
get_format_type: KW_DATE | KW_TIME | KW_DATETIME | KW_TIMESTAMP ;
/* Reserved words that name built-in functions. */
keyword_function:
    KW_IF | KW_LEFT | KW_RIGHT | KW_REPLACE | KW_INSERT | KW_MOD | KW_REPEAT | KW_DATABASE
  | KW_SCHEMA | KW_COALESCE | KW_TRUNCATE
  ;

opt_function_args:
    %empty
  | '*'
  | opt_distinct function_args opt_order_by opt_separator opt_limit
  ;
opt_distinct: %empty | KW_DISTINCT | KW_ALL ;
function_args: function_arg | function_args ',' function_arg ;
/* A value with a type: COLUMN_CREATE('a', 1 AS INT), COLUMN_GET(c, 'a' AS CHAR),
   WEIGHT_STRING(c AS CHAR(3)). */
function_arg: expr | expr KW_AS cast_type ;
/* LEVEL 1, 2 DESC, 3 REVERSE or LEVEL 1-3 */
opt_weight_levels: %empty | KW_LEVEL weight_levels | KW_LEVEL NUM '-' NUM ;
weight_levels: weight_level | weight_levels ',' weight_level ;
weight_level: NUM opt_asc_desc | NUM opt_asc_desc IDENT ;
cast_type: data_type | KW_INTERVAL interval_unit opt_length ;
/* PERCENTILE_CONT(0.5) WITHIN GROUP (ORDER BY a) */
within_group: WITHIN_GROUP '(' KW_ORDER KW_BY order_list ')' ;
opt_separator: %empty | KW_SEPARATOR text_literal ;

opt_over: %empty | KW_OVER ident | KW_OVER '(' window_spec ')' ;
window_spec: opt_window_name opt_partition opt_order_by opt_frame ;
opt_window_name: %empty | ident ;
opt_partition: %empty | KW_PARTITION KW_BY expr_list ;
opt_frame: %empty | frame_units frame_extent opt_frame_exclusion ;
frame_units: KW_ROWS | KW_RANGE | KW_GROUPS ;
frame_extent: frame_bound | KW_BETWEEN frame_bound KW_AND frame_bound ;
frame_bound:
    KW_UNBOUNDED KW_PRECEDING
  | KW_UNBOUNDED KW_FOLLOWING
  | KW_CURRENT KW_ROW
  | bit_expr KW_PRECEDING
  | bit_expr KW_FOLLOWING
  | KW_INTERVAL expr interval_unit KW_PRECEDING
  | KW_INTERVAL expr interval_unit KW_FOLLOWING
  ;
opt_frame_exclusion:
    %empty
  | KW_EXCLUDE KW_CURRENT KW_ROW
  | KW_EXCLUDE KW_GROUP
  | KW_EXCLUDE KW_TIES
  | KW_EXCLUDE KW_NO KW_OTHERS
  ;

interval_unit:
    KW_DAY | KW_WEEK | KW_HOUR | KW_MINUTE | KW_MONTH | KW_QUARTER | KW_SECOND | KW_MICROSECOND
  | KW_YEAR | KW_DAY_HOUR | KW_DAY_MICROSECOND | KW_DAY_MINUTE | KW_DAY_SECOND
  | KW_HOUR_MICROSECOND | KW_HOUR_MINUTE | KW_HOUR_SECOND | KW_MINUTE_MICROSECOND
  | KW_MINUTE_SECOND | KW_SECOND_MICROSECOND | KW_YEAR_MONTH | KW_SQL_TSI_YEAR
  | KW_SQL_TSI_MONTH | KW_SQL_TSI_DAY | KW_SQL_TSI_HOUR | KW_SQL_TSI_MINUTE
  | KW_SQL_TSI_SECOND | KW_SQL_TSI_WEEK | KW_SQL_TSI_QUARTER
  ;

opt_expr_list: %empty | expr_list ;
expr_list: expr | expr_list ',' expr ;

/* ---- names ----------------------------------------------------------------------------- */

ident_or_text: ident | TEXT_STRING ;

ident:
    IDENT
  | IDENT_QUOTED
  | keyword_ident
  ;

/* Keywords of the grammar that the servers accept as plain names. */
keyword_ident:
    KW_AGAINST | KW_ALGORITHM | KW_ASCII | KW_AT | KW_ATOMIC | KW_BIT | KW_BOOL | KW_BOOLEAN
  | KW_BYTE | KW_CASCADED | KW_CHAIN | KW_CHARSET | KW_CLOSE | KW_COLLATION | KW_COMMENT
  | KW_COMMIT | KW_COMPLETION | KW_CONSISTENT | KW_CONTAINS | KW_CURRENT | KW_DATA | KW_DATE %prec SET_VAR
  | KW_DATETIME | KW_DAY | KW_DEALLOCATE | KW_DEFINER | KW_DIAGNOSTICS | KW_DISABLE
  | KW_DUPLICATE | KW_EACH | KW_ENABLE | KW_ENDS | KW_ENUM | KW_EVENT | KW_EVERY
  | KW_EXCLUDE | KW_EXECUTE | KW_EXPANSION | KW_FIRST | KW_FIXED | KW_FOLLOWING | KW_FOLLOWS
  | KW_FOUND | KW_FULL | KW_GEOMETRY | KW_GEOMETRYCOLLECTION | KW_GLOBAL | KW_HOUR
  | KW_IMMEDIATE | KW_INVOKER | KW_ISOLATION | KW_LANGUAGE | KW_LEVEL | KW_LINESTRING
  | KW_LOCAL | KW_LOCKED | KW_MICROSECOND | KW_MINUTE | KW_MODE | KW_MONTH | KW_MULTILINESTRING
  | KW_MULTIPOINT | KW_MULTIPOLYGON | KW_NAMES | KW_NATIONAL | KW_NCHAR | KW_NEXT | KW_NO
  | KW_NOWAIT | KW_NVARCHAR | KW_OFFSET | KW_ONLY | KW_OPEN | KW_OTHERS | KW_POINT
  | KW_POLYGON | KW_PRECEDES | KW_PRECEDING | KW_PRESERVE | KW_PREVIOUS | KW_QUARTER
  | KW_QUERY | KW_RETURNS | KW_ROLLBACK | KW_ROLLUP | KW_SCHEDULE | KW_SECOND
  | KW_SECURITY | KW_SERIAL | KW_SESSION | KW_SHARE | KW_SIGNED | KW_SKIP | KW_SNAPSHOT
  | KW_SOUNDS | KW_STACKED | KW_START | KW_STARTS | KW_TABLES | KW_TEMPORARY | KW_TEXT
  | KW_TIES | KW_TIME %prec SET_VAR | KW_TIMESTAMP %prec SET_VAR 
   | KW_UNICODE | KW_UNKNOWN | KW_USER | KW_VALUE | KW_WEEK
  | KW_WORK | KW_YEAR | KW_SQL_TSI_YEAR | KW_SQL_TSI_MONTH | KW_SQL_TSI_DAY | KW_SQL_TSI_HOUR
  | KW_SQL_TSI_MINUTE | KW_SQL_TSI_SECOND | KW_SQL_TSI_WEEK | KW_SQL_TSI_QUARTER
  | KW_AGGREGATE | KW_BACKUP | KW_BINLOG | KW_CACHE | KW_CHECKSUM | KW_COLUMNS | KW_FLUSH
  | KW_HELP | KW_INSTALL | KW_REPAIR | KW_RESET | KW_SHUTDOWN | KW_STOP | KW_UNINSTALL | KW_XA
  ;

%%

namespace dv {
std::vector<std::pair<std::string, int>> MyParserTerminals() {
  std::vector<std::pair<std::string, int>> result;
  for (int kind = 0; kind <= YYMAXUTOK; ++kind) {
    const int symbol = YYTRANSLATE(kind);
    if (symbol != YYSYMBOL_YYUNDEF) result.emplace_back(yytname[symbol], kind);
  }
  return result;
}
}  // namespace dv
