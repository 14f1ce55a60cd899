#include "dataaccess/sql/statement_kind.h"

#include <algorithm>

#include "dataaccess/sql/sql_quoted_text.h"
#include "dataaccess/sql/sql_scanner.h"
#include "dataaccess/sql/sql_text_utils.h"
#include "platform/text_conv.h"

namespace dv {
namespace {

// How much of a long statement is read first for its kind and table (UTF-16 units or UTF-8
// bytes); the whole text is read only when the answer reaches the end of that part.
constexpr std::size_t kFrontLength = 256;

// One token of the text: its kind, its characters (a view into the scanner's text, valid while
// the scanner lives) and where it stands (0-based, end excluded).
struct TStatementToken {
  int kind = tkEndOfText;
  std::u16string_view text;
  std::size_t begin = 0;
  std::size_t end = 0;
};

// The MySQL scanner reading one statement token by token, strings read with or without
// backslash escapes, remembering whether a quote was left open and whether a read reached the
// end of the text (where a longer text might have read on).
class TStatementScanner final : public TZMySqlScanner {
 public:
  explicit TStatementScanner(std::u16string_view text, bool backslash_escapes = true)
      : backslash_escapes_(backslash_escapes) {
    SetText(std::u16string(text));
  }
  // Reads the text given, not a copy of it (TakeText gives it back).
  explicit TStatementScanner(std::u16string&& text) : backslash_escapes_(true) {
    SetText(std::move(text));
  }

  // The next token, comments and line ends included.
  TStatementToken NextRaw() {
    TStatementToken token;
    int start = 0, line = 0;
    token.kind = ReadRawToken(start, line, read_);
    token.begin = static_cast<std::size_t>(start - 1);
    token.end = index_;
    token.text = std::u16string_view(text_).substr(token.begin, token.end - token.begin);
    if (AtEnd()) reached_end_ = true;
    return token;
  }
  // The next token that counts: comments, line ends and control characters are passed over.
  TStatementToken Next() {
    for (;;) {
      TStatementToken token = NextRaw();
      if (!IsSpacing(token)) return token;
    }
  }

  static bool IsSpacing(const TStatementToken& token) {
    return token.kind == tkComment || token.kind == tkLineBreak || token.kind == tkBlank ||
           (token.kind == tkOther && token.text.size() == 1 && token.text[0] <= u' ');
  }
  static bool IsWord(const TStatementToken& token, std::u16string_view word) {
    return (token.kind == tkWord || token.kind == tkKeyword) && SameTextAscii(token.text, word);
  }

  // Reads the text again from its start, strings read with or without backslash escapes.
  void Restart(bool backslash_escapes) {
    SetText(TakeText());
    backslash_escapes_ = backslash_escapes;
    quote_left_open_ = reached_end_ = false;
  }

  bool QuoteLeftOpen() const { return quote_left_open_; }
  bool ReachedEnd() const { return reached_end_; }
  // The character at an index of the text (0 past its end).
  char16_t CharAt(std::size_t index) const { return index < text_.size() ? text_[index] : 0; }

 protected:
  int ReadString(int&, int&, std::u16string& token) override {
    const char16_t quote = token.front();
    if (quote != u'\'' && quote != u'"') return 0;
    PassQuoted(backslash_escapes_);
    return tkString;
  }
  int ReadQuotedIdentifier(int&, int&, std::u16string& token) override {
    if (token.front() != u'`') return 0;
    PassQuoted(false);
    return tkQuotedIdentifier;
  }

 private:
  // Passes the string or quoted name whose opening quote was read last (NextRaw takes a token's
  // characters from the text: a literal of many megabytes is not copied).
  void PassQuoted(bool backslash_escapes) {
    const TQuotedRun run = SkipQuotedText(text_, index_ - 1, backslash_escapes);
    index_ = std::max(index_, std::min(run.end, text_.size()));
    if (!run.closed) quote_left_open_ = true;
  }

  bool backslash_escapes_;
  std::u16string read_;  // the token being read, its room kept from token to token
  bool quote_left_open_ = false;
  bool reached_end_ = false;
};

// Reads the front of a long text first: when that read never reached the end of the front, the
// rest of the text could not change its answer.
template <class Answer, class Read>
Answer ReadFrontFirst(std::u16string_view text, Read read) {
  if (text.size() > kFrontLength) {
    TStatementScanner front(text.substr(0, kFrontLength));
    Answer answer = read(front);
    if (!front.ReachedEnd()) return answer;
  }
  TStatementScanner whole(text);
  return read(whole);
}
template <class Answer, class Read>
Answer ReadFrontFirst(std::string_view text, Read read) {
  if (text.size() > kFrontLength) {
    TStatementScanner front(Utf8ToUtf16(text.substr(0, kFrontLength)));
    Answer answer = read(front);
    if (!front.ReachedEnd()) return answer;
  }
  TStatementScanner whole(Utf8ToUtf16(text));
  return read(whole);
}

TStatementKind ReadKind(TStatementScanner& scanner) {
  const TStatementToken first = scanner.Next();
  if (TStatementScanner::IsWord(first, u"INSERT")) return TStatementKind::kInsert;
  if (TStatementScanner::IsWord(first, u"UPDATE")) return TStatementKind::kUpdate;
  if (TStatementScanner::IsWord(first, u"DELETE")) return TStatementKind::kDelete;
  if (TStatementScanner::IsWord(first, u"REPLACE")) return TStatementKind::kReplace;
  if (!TStatementScanner::IsWord(first, u"COMMIT")) return TStatementKind::kOther;
  for (;;) {
    const TStatementToken next = scanner.Next();
    if (next.kind == tkEndOfText) return TStatementKind::kCommit;
    if (next.kind != tkSeparator || next.text != u";") return TStatementKind::kOther;
  }
}

// The table name that begins with the token first: the span of its parts and dots, read on
// while the tokens follow each other without a gap. Empty when there is none or a part is
// empty or unclosed.
std::u16string ReadTableName(TStatementScanner& scanner, TStatementToken token) {
  const std::size_t begin = token.begin;
  std::size_t end = begin;
  bool expect_part = true;    // at the start or after a dot
  bool after_quoted = false;  // the last part was quoted: only a dot may follow
  for (;; token = scanner.NextRaw()) {
    if (end != begin && token.begin != end) break;
    const bool quoted =
        token.kind == tkQuotedIdentifier || (token.kind == tkString && token.text.front() == u'"');
    if (quoted) {
      if (!expect_part) break;
      if (scanner.QuoteLeftOpen()) return {};
      expect_part = false;
      after_quoted = true;
      end = token.end;
      continue;
    }
    // Bare parts: words, numbers, and characters beyond ASCII, which the scanner gives one by
    // one.
    const bool bare = token.kind == tkWord || token.kind == tkKeyword || token.kind == tkInteger ||
                      token.kind == tkFloat ||
                      (token.kind == tkOther && token.text.size() == 1 && token.text[0] >= 0x80);
    if (!bare || (after_quoted && token.text.front() != u'.')) break;
    for (const char16_t c : token.text) {
      if (c == u'.') {
        if (expect_part) return {};
        expect_part = true;
      } else {
        expect_part = false;
      }
    }
    after_quoted = false;
    end = token.end;
  }
  if (end == begin || expect_part) return {};
  return scanner.Text().substr(begin, end - begin);
}

std::u16string ReadTable(TStatementScanner& scanner) {
  TStatementToken token = scanner.Next();
  const auto consume = [&](std::u16string_view word) {
    if (!TStatementScanner::IsWord(token, word)) return false;
    token = scanner.Next();
    return true;
  };
  if (consume(u"INSERT")) {
    consume(u"IGNORE");
    return consume(u"INTO") ? ReadTableName(scanner, token) : std::u16string();
  }
  if (consume(u"UPDATE") || consume(u"REPLACE")) {
    consume(u"INTO");
    return ReadTableName(scanner, token);
  }
  if (consume(u"DELETE")) return consume(u"FROM") ? ReadTableName(scanner, token) : u"";
  if (consume(u"ALTER")) {
    consume(u"IGNORE");
    return consume(u"TABLE") ? ReadTableName(scanner, token) : u"";
  }
  if (consume(u"TRUNCATE")) {
    consume(u"TABLE");
    return ReadTableName(scanner, token);
  }
  if (consume(u"CREATE") || consume(u"DROP")) {
    if (consume(u"TABLE")) {
      if (consume(u"IF")) {
        consume(u"NOT");
        consume(u"EXISTS");
      }
      return ReadTableName(scanner, token);
    }
    // "... INDEX `i` ON `t` ...": the table follows the first ON before a bracket.
    for (; token.kind != tkEndOfText && !(token.kind == tkBracket && token.text == u"(");
         token = scanner.Next()) {
      if (consume(u"ON")) return ReadTableName(scanner, token);
    }
  }
  return {};
}

}  // namespace

TStatementKind StatementKind(std::u16string_view statement) {
  return ReadFrontFirst<TStatementKind>(statement, ReadKind);
}

TStatementKind StatementKind(std::string_view statement) {
  return ReadFrontFirst<TStatementKind>(statement, ReadKind);
}

bool IsRowStatement(TStatementKind kind) {
  return kind == TStatementKind::kInsert || kind == TStatementKind::kUpdate ||
         kind == TStatementKind::kDelete || kind == TStatementKind::kReplace;
}

bool IsDataChangeStatement(TStatementKind kind) {
  return kind == TStatementKind::kInsert || kind == TStatementKind::kUpdate ||
         kind == TStatementKind::kDelete;
}

std::u16string StatementTable(std::u16string_view statement) {
  return ReadFrontFirst<std::u16string>(statement, ReadTable);
}

std::string StatementTable(std::string_view statement) {
  return Utf16ToUtf8(ReadFrontFirst<std::u16string>(statement, ReadTable));
}

namespace {

// IsOneStatement of the scanner's text (read again from its start for each escape mode).
bool IsOneStatementIn(TStatementScanner& scanner) {
  for (const bool backslash_escapes : {true, false}) {
    scanner.Restart(backslash_escapes);
    bool ended = false;  // a semicolon was read: only semicolons may follow
    for (;;) {
      const TStatementToken token = scanner.NextRaw();
      if (token.kind == tkEndOfText) break;
      if (token.kind == tkComment || scanner.QuoteLeftOpen()) return false;
      if (TStatementScanner::IsSpacing(token)) continue;
      if (token.kind == tkSeparator && token.text == u";") {
        ended = true;
        continue;
      }
      if (ended) return false;
      // "--" without a blank after it, and "/*!" version comments: read by the scanner as
      // operators, they still open a comment in some reading of the text.
      const char16_t after = scanner.CharAt(token.end);
      if (token.kind == tkOperator &&
          ((token.text == u"-" && after == u'-') || (token.text == u"/" && after == u'*')))
        return false;
    }
  }
  return true;
}

}  // namespace

bool IsOneStatement(std::u16string_view text) {
  TStatementScanner scanner(text);
  return IsOneStatementIn(scanner);
}

bool IsOneStatementInPlace(std::u16string& text) {
  TStatementScanner scanner(std::move(text));
  // The text goes back however the reading ends.
  struct TGiveBack {
    std::u16string& text;
    TStatementScanner& scanner;
    ~TGiveBack() { text = scanner.TakeText(); }
  } give_back{text, scanner};
  return IsOneStatementIn(scanner);
}

}  // namespace dv
