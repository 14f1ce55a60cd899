// The MySQL statement parser's driver: feeds TMyLexer's tokens to the generated LALR(1) parser
// (my_parser.y), maps the lexer's codes to the grammar's terminals, records references and
// keeps the scopes of common table expressions.
#include "metadata/grammar/my_parser.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <unordered_map>

#include "dataaccess/sql/sql_quoted_text.h"
#include "metadata/grammar/my_lexer.h"
#include "metadata/model/meta_object_model.h"
#include "my_parser_tables.h"

namespace dv {

namespace {

struct TMyLexed {
  int code = 0;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

// Lexer code -> token kind of the grammar.
class TMyTerminalMap {
 public:
  TMyTerminalMap() {
    for (const auto& [name, kind] : MyParserTerminals()) {
      int code = 0;
      if (name.rfind("KW_", 0) == 0) {
        if (MyFindKeyword(name.substr(3), code))
          words_[code] = kind;
        else
          unknown_.push_back(name);
      } else if (name.rfind("FN_", 0) == 0) {
        if (MyFindFunction(name.substr(3), code))
          words_[code] = kind;
        else
          unknown_.push_back(name);
      }
    }
    fixed_ = {
        {myEnd, MYPEOF},
        {myEndOfInput, END_OF_INPUT},
        {myIdent, IDENT},
        {myIdentQuoted, IDENT_QUOTED},
        {myTextString, TEXT_STRING},
        {myNationalString, NCHAR_STRING},
        {myUnderscoreCharset, UNDERSCORE_CHARSET},
        {myHostName, HOSTNAME},
        {myNumber, NUM},
        {myLongNumber, LONG_NUM},
        {myUnsignedLongNumber, ULONGLONG_NUM},
        {myDecimal, DECIMAL_NUM},
        {myFloat, FLOAT_NUM},
        {myHexNumber, HEX_NUM},
        {myBinNumber, BIN_NUM},
        {myNullBackslashN, NULL_BACKSLASH_N},
        {myEqual, EQ},
        {myNullSafeEqual, EQUAL_SYM},
        {myGreaterEqual, GE},
        {myGreater, GT_SYM},
        {myLessEqual, LE},
        {myLess, LT},
        {myNotEqual, NE},
        {mySetVar, SET_VAR},
        {myShiftLeft, SHIFT_LEFT},
        {myShiftRight, SHIFT_RIGHT},
        {myAndAnd, AND_AND},
        {myOrOr, OR_OR},
        {myConcat, CONCAT_OP},
        {myNot, KW_NOT},
        {myNot2, NOT2},
        {myDotDot, DOT_DOT},
    };
  }

  int Kind(int code) const {
    if (code >= 1 && code <= 255) return code;  // single characters are their own kinds
    if (auto it = fixed_.find(code); it != fixed_.end()) return it->second;
    if (auto it = words_.find(code); it != words_.end()) return it->second;
    // Keywords the grammar does not name are plain names, function names built-in calls.
    if (code >= myFunctionBase) return BUILTIN_FUNC;
    if (code >= myKeywordBase) return IDENT;
    return MYPUNDEF;
  }

  const std::vector<std::string>& Unknown() const { return unknown_; }

 private:
  std::unordered_map<int, int> fixed_;
  std::unordered_map<int, int> words_;
  std::vector<std::string> unknown_;
};

const TMyTerminalMap& Terminals() {
  static const TMyTerminalMap map;
  return map;
}

bool IsComparison(int kind) {
  return kind == EQ || kind == EQUAL_SYM || kind == GE || kind == GT_SYM || kind == LE ||
         kind == LT || kind == NE;
}

int KeywordCode(const char* word) {
  int code = 0;
  MyFindKeyword(word, code);
  return code;
}

// A name as the server reads it: quotes removed, doubled quotes halved.
std::string Unquote(std::string_view raw) {
  if (raw.size() < 2 || (raw.front() != '`' && raw.front() != '"')) return std::string(raw);
  std::string result;
  ReadQuotedText(raw, 0, false, TQuotedValue::kAsWritten, result);
  return result;
}

}  // namespace

struct TMyParseState {
  TMyLexer Lexer;
  std::string_view Text;
  TSqlParserCtx* Ctx = nullptr;
  std::deque<TMyLexed> Pending;
  struct TCteScope {
    bool Recursive = false;
    std::vector<std::string> Names;
  };
  std::vector<TCteScope> CteScopes;
  // The kinds of the two tokens given before, and the parenthesis depth inside JSON_TABLE(...)
  // (0: outside).
  int LastKind = 0;
  int KindBefore = 0;
  int KindBeforeThat = 0;
  int JsonTableDepth = 0;
  // The parenthesis depth; the depth of the clause that reads points of a table's history
  // (FOR SYSTEM_TIME ..., FOR PORTION OF ...), -1 outside one; whether a DELETE HISTORY waits
  // for its BEFORE SYSTEM_TIME; and whether the next token starts a point of history (after AS
  // OF, FROM, TO, BETWEEN or AND of such a clause, or after BEFORE SYSTEM_TIME): 0 no, 1 yes,
  // 2 the clause's last.
  int Depth = 0;
  int HistoryDepth = -1;
  bool DeleteHistory = false;
  int HistoryPoint = 0;

  // After the token of that kind: where the next one stands in a history clause.
  void FollowHistory(int kind, const TMyLexed& token) {
    HistoryPoint = 0;
    if (HistoryDepth >= 0 && HistoryDepth == Depth) {
      if ((kind == KW_OF && KindBefore == KW_AS) || kind == KW_TO || kind == KW_AND)
        HistoryPoint = 2;
      else if (kind == KW_FROM || kind == KW_BETWEEN)
        HistoryPoint = 1;
      else if (kind == KW_ALL && KindBefore == FOR_SYSTEM_TIME)
        HistoryDepth = -1;  // a clause without points
    } else if (DeleteHistory) {
      if (kind == IDENT && WordIs(token, "SYSTEM_TIME")) {
        HistoryPoint = 2;
        DeleteHistory = false;
      } else if (kind == ';') {
        DeleteHistory = false;
      }
    }
  }

  TMyLexed Lex() {
    TMyLexed t;
    t.code = Lexer.NextToken();
    t.start = Lexer.TokenStart();
    t.end = Lexer.TokenEnd();
    return t;
  }
  TMyLexed Read() {
    if (Pending.empty()) return Lex();
    TMyLexed t = Pending.front();
    Pending.pop_front();
    return t;
  }
  const TMyLexed& Peek(std::size_t ahead) {
    while (Pending.size() <= ahead) {
      Pending.push_back(Lex());
      if (Pending.back().code == myEnd) break;
    }
    return Pending[std::min(ahead, Pending.size() - 1)];
  }
  std::string_view SpanText(const MYPLTYPE& span) const {
    if (span.StartPos == 0 || span.EndPos < span.StartPos || span.EndPos - 1 > Text.size())
      return {};
    return Text.substr(span.StartPos - 1, span.EndPos - span.StartPos);
  }
  std::string TableName(std::string_view raw) const {
    std::string name = Unquote(raw);
    return Ctx->FoldTableNames ? AnsiLowerCase(name) : name;
  }
  bool WordIs(const TMyLexed& t, std::string_view word) const {
    if (t.start == 0 || t.end < t.start || t.end - 1 > Text.size()) return false;
    const std::string_view text = Text.substr(t.start - 1, t.end - t.start);
    return text.size() == word.size() &&
           std::equal(text.begin(), text.end(), word.begin(), [](char a, char b) {
             return (a >= 'a' && a <= 'z' ? a - 'a' + 'A' : a) == b;
           });
  }
  // The parenthesis that is the next token, up to the one that closes it: whether it holds a
  // list (a comma outside nested parentheses), and the code of the token after it (myEnd when
  // the text ends first).
  struct TParenthesis {
    bool HoldsList = false;
    int CodeAfter = myEnd;
  };
  TParenthesis ScanParenthesis() {
    TParenthesis found;
    int depth = 0;
    for (std::size_t ahead = 0;; ++ahead) {
      const int code = Peek(ahead).code;
      if (code == myEnd || code == myEndOfInput) return found;
      if (code == '(') {
        ++depth;
      } else if (code == ')') {
        if (--depth == 0) {
          found.CodeAfter = Peek(ahead + 1).code;
          return found;
        }
      } else if (code == ',' && depth == 1) {
        found.HoldsList = true;
      }
    }
  }
  // Whether the next token stands where a FOR loop's range begins: FOR name IN ...
  bool AtForRange() const { return LastKind == KW_IN && KindBeforeThat == KW_FOR; }
  bool IsCteName(const std::string& name) const {
    for (const TCteScope& scope : CteScopes)
      if (std::find(scope.Names.begin(), scope.Names.end(), name) != scope.Names.end()) return true;
    return false;
  }
};

int MyParserLex(MYPSTYPE* value, MYPLTYPE* location, TMyParseState& st) {
  static const int kNext = KeywordCode("NEXT"), kPrevious = KeywordCode("PREVIOUS"),
                   kValue = KeywordCode("VALUE"), kFor = KeywordCode("FOR"),
                   kWith = KeywordCode("WITH"), kRollup = KeywordCode("ROLLUP"),
                   kDelete = KeywordCode("DELETE"), kFrom = KeywordCode("FROM"),
                   kOffset = KeywordCode("OFFSET"), kRow = KeywordCode("ROW"),
                   kRows = KeywordCode("ROWS"), kInterval = KeywordCode("INTERVAL"),
                   kGroup = KeywordCode("GROUP"), kTimestamp = KeywordCode("TIMESTAMP"),
                   kValues = KeywordCode("VALUES"), kDo = KeywordCode("DO"),
                   kTextString = myTextString;
  *value = 0;
  const int history_point = st.HistoryPoint;
  TMyLexed t = st.Read();
  int kind = Terminals().Kind(t.code);
  // Word pairs the grammar could not tell apart with one token of lookahead (keywords only:
  // the other tokens skip the comparisons).
  bool told = t.code >= myKeywordBase && t.code < myFunctionBase;
  if (!told) {
  } else if ((t.code == kNext || t.code == kPrevious) && st.Peek(0).code == kValue &&
             st.Peek(1).code == kFor) {
    kind = t.code == kNext ? NEXT_VALUE_FOR : PREVIOUS_VALUE_FOR;
    st.Read();
    t.end = st.Read().end;
  } else if (t.code == kWith && st.Peek(0).code == kRollup) {
    kind = WITH_ROLLUP;
    t.end = st.Read().end;
  } else if (t.code == kWith && st.WordIs(st.Peek(0), "SYSTEM")) {
    kind = WITH_SYSTEM;
    t.end = st.Read().end;
  } else if (t.code == kOffset && (st.Peek(1).code == kRow || st.Peek(1).code == kRows)) {
    kind = OFFSET_ROWS;
  } else if (t.code == kFor && st.WordIs(st.Peek(0), "SYSTEM_TIME")) {
    kind = FOR_SYSTEM_TIME;
    t.end = st.Read().end;
  } else if (t.code == kFor && st.WordIs(st.Peek(0), "PORTION")) {
    kind = FOR_PORTION;
    t.end = st.Read().end;
  } else if (t.code == kInterval && st.Peek(0).code == '(' && st.ScanParenthesis().HoldsList) {
    kind = INTERVAL_FUNC;
  } else if (t.code == kTimestamp && history_point != 0 && st.Peek(0).code != kTextString &&
             st.Peek(0).code != '(') {
    // AS OF TIMESTAMP expr; TIMESTAMP '...' stays a literal and TIMESTAMP(...) a call.
    kind = HISTORY_TIMESTAMP;
  } else if (t.code == kDelete && st.WordIs(st.Peek(0), "HISTORY") && st.Peek(1).code == kFrom) {
    kind = DELETE_HISTORY;
    t.end = st.Read().end;
  } else if (t.code == kValues && st.LastKind == '(' &&
             (st.KindBefore == KW_IN ||
              ((st.KindBefore == KW_ANY || st.KindBefore == KW_SOME || st.KindBefore == KW_ALL) &&
               IsComparison(st.KindBeforeThat)))) {
    // IN (VALUES ...), = ANY (VALUES ...): a table value constructor, as the server reads it.
    kind = VALUES_QUERY;
  } else {
    told = false;
  }
  if (told) {
  } else if (t.code == '-' && st.Peek(0).start == t.end &&
             (st.Peek(0).code == myGreater || st.Peek(0).code == myShiftRight) &&
             (st.LastKind == IDENT || st.LastKind == IDENT_QUOTED)) {
    // col->'$.path' and col->>'$.path' (MySQL): written without blanks after a column.
    kind = st.Peek(0).code == myGreater ? JSON_EXTRACT_OP : JSON_UNQUOTE_OP;
    t.end = st.Read().end;
  } else if ((kind == IDENT || kind == IDENT_QUOTED) && st.AtForRange() &&
             st.Peek(0).code == '(' && st.ScanParenthesis().CodeAfter == kDo) {
    kind = CURSOR_CALL;  // FOR rec IN cur(2) DO
  } else if (kind == IDENT) {
    // Words that are keywords only in one place, and plain names everywhere else.
    if (st.AtForRange() && st.WordIs(t, "REVERSE")) {
      kind = WORD_REVERSE;
    } else if (st.JsonTableDepth > 0) {
      if (st.WordIs(t, "NESTED"))
        kind = WORD_NESTED;
      else if (st.WordIs(t, "PATH"))
        kind = WORD_PATH;
      else if (st.WordIs(t, "ORDINALITY"))
        kind = WORD_ORDINALITY;
    } else if (st.WordIs(t, "JSON_TABLE") && st.Peek(0).code == '(') {
      kind = JSON_TABLE_SYM;
    } else if (st.WordIs(t, "SEQUENCE") &&
               (st.LastKind == KW_CREATE || st.LastKind == KW_ALTER || st.LastKind == KW_DROP ||
                st.LastKind == KW_TEMPORARY ||
                (st.LastKind == KW_REPLACE && st.KindBefore == KW_OR))) {
      kind = WORD_SEQUENCE;
    } else if (st.WordIs(t, "ONLINE") && st.LastKind == KW_ALTER) {
      kind = WORD_ONLINE;
    } else if (st.LastKind == ')' && st.WordIs(t, "WITHIN") && st.Peek(0).code == kGroup &&
               st.Peek(1).code == '(') {
      kind = WITHIN_GROUP;
      t.end = st.Read().end;
    }
  }
  if (kind == JSON_TABLE_SYM) {
    st.JsonTableDepth = 1;
  } else if (st.JsonTableDepth > 0) {
    // Depth 1 until JSON_TABLE's own parenthesis opens; it ends when that one closes.
    if (kind == '(')
      ++st.JsonTableDepth;
    else if (kind == ')' && --st.JsonTableDepth == 1)
      st.JsonTableDepth = 0;
  }
  if (history_point == 2) st.HistoryDepth = -1;  // the clause's last point begins here
  if (kind == '(') {
    ++st.Depth;
  } else if (kind == ')') {
    if (st.HistoryDepth == st.Depth) st.HistoryDepth = -1;
    --st.Depth;
  } else if (kind == FOR_SYSTEM_TIME || kind == FOR_PORTION) {
    st.HistoryDepth = st.Depth;
  } else if (kind == DELETE_HISTORY) {
    st.DeleteHistory = true;
  }
  st.KindBeforeThat = st.KindBefore;
  st.KindBefore = st.LastKind;
  st.LastKind = kind;
  st.FollowHistory(kind, t);
  location->StartPos = t.start;
  location->EndPos = t.end;
  location->Token = kind;
  return kind;
}

void MyParserError(const MYPLTYPE* location, TMyParseState& st, const char*) {
  if (!st.Ctx->ErrorText.empty()) return;
  st.Ctx->ErrorText = "Syntax error";
  if (location) {
    st.Ctx->ErrorPos = location->StartPos;
    st.Ctx->ErrorLen =
        location->EndPos >= location->StartPos ? location->EndPos - location->StartPos : 0;
  }
}

void MyParserRef(TMyParseState& st, const MYPLTYPE& name, const MYPLTYPE* qualifier, int kind) {
  const std::string_view raw = st.SpanText(name);
  if (kind == myRefTable && qualifier == nullptr && st.IsCteName(st.TableName(raw))) return;
  st.Ctx->AddObjectRef(raw, qualifier ? st.SpanText(*qualifier) : std::string_view(), kind);
}

void MyParserCall(TMyParseState& st, const MYPLTYPE& name) {
  // A keyword before the parenthesis names a built-in function (DATE(), YEAR(), USER(), and
  // AVG(), PASSWORD() ... that the grammar reads as plain names).
  if (name.Token == IDENT_QUOTED) {
    MyParserRef(st, name, nullptr, myRefRoutine);
  } else if (name.Token == IDENT) {
    std::string upper(st.SpanText(name));
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    int code = 0;
    if (!MyFindKeyword(upper, code)) MyParserRef(st, name, nullptr, myRefRoutine);
  }
}

void MyParserCteScope(TMyParseState& st, bool open, bool recursive) {
  if (open)
    st.CteScopes.push_back({recursive, {}});
  else if (!st.CteScopes.empty())
    st.CteScopes.pop_back();
}

void MyParserCteName(TMyParseState& st, const MYPLTYPE& name, bool before_body) {
  if (st.CteScopes.empty()) return;
  auto& scope = st.CteScopes.back();
  // A recursive query's names are known inside their own bodies.
  if (before_body && !scope.Recursive) return;
  std::string table = st.TableName(st.SpanText(name));
  if (std::find(scope.Names.begin(), scope.Names.end(), table) == scope.Names.end())
    scope.Names.push_back(std::move(table));
}

void TSqlParserCtx::AddObjectRef(std::string_view name, std::string_view qualifier,
                                 std::int32_t kind) {
  TMyObjectRef ref;
  ref.Name = Unquote(name);
  if (kind != myRefTable || FoldTableNames) ref.Name = AnsiLowerCase(ref.Name);
  ref.Qualifier = Unquote(qualifier);
  if (FoldTableNames) ref.Qualifier = AnsiLowerCase(ref.Qualifier);
  ref.Kind = kind;
  auto first =
      std::lower_bound(Names.begin(), Names.end(), ref.Name,
                       [](const TMyObjectRef& r, const std::string& n) { return r.Name < n; });
  auto last = first;
  for (; last != Names.end() && last->Name == ref.Name; ++last)
    if (last->Qualifier == ref.Qualifier && last->Kind == kind) return;
  Names.insert(last, std::move(ref));
}

std::vector<std::string> MyParserUnknownWords() {
  return Terminals().Unknown();
}

std::unique_ptr<TSqlParserCtx> ParseMySQLWithError(std::string_view text, bool fold_table_names,
                                                   std::uint32_t sql_mode,
                                                   std::uint32_t server_version) {
  auto ctx = std::make_unique<TSqlParserCtx>(fold_table_names);
  TMyParseState st;
  st.Text = text;
  st.Ctx = ctx.get();
  st.Lexer.SetSqlModeBits(sql_mode);
  st.Lexer.ServerVersion = server_version;
  st.Lexer.SetText(std::string(text));
  if (mypparse(st) != 0 && ctx->ErrorText.empty()) ctx->ErrorText = "Syntax error";
  return ctx;
}

std::unique_ptr<TSqlParserCtx> ParseMySQL(std::string_view text, bool fold_table_names,
                                          std::uint32_t sql_mode, std::uint32_t server_version) {
  auto ctx = ParseMySQLWithError(text, fold_table_names, sql_mode, server_version);
  if (!ctx->ErrorText.empty()) return nullptr;
  return ctx;
}

}  // namespace dv
