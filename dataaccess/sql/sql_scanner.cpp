/*
 * Splits SQL text into tokens and cuts scripts into single statements by the rules of each
 * dialect. ReadToken filters and unwraps what the virtual ReadRawToken delivers; in TZSqlScanner
 * that asks a chain of readers (comment, operator, string, quoted name, word) which the dialects
 * override. ExtractStatement collects tokens until the dialect's IsStatementEnd accepts one, then
 * lets FinishStatement correct the text. All readers share text_, index_ and line_, and advance
 * line_ with index_, so text must be taken through the Take functions or ReadChar. Statements have
 * to be extracted in order, because a MySQL DELIMITER command affects those after it.
 */
#include "dataaccess/sql/sql_scanner.h"

#include <algorithm>

#include "dataaccess/sql/sql_quoted_text.h"
#include "dataaccess/sql/sql_string_literal.h"
#include "platform/text_conv.h"

namespace dv {
namespace {

// The quote characters ' and " are not listed, so IsAlpha accepts them; code that gathers a word
// has to test IsQuote as well.
constexpr std::u16string_view kScannerDelimiters = u":;,+-<>/*%^=()[]|&~@#$\\`{}!? \t\n\r";
constexpr std::u16string_view kOperatorChars = u"~!#%?|=+-<>/*^@";
constexpr std::u16string_view kDelimiterWord = u"DELIMITER";

char16_t UpperAscii(char16_t c) {
  return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

std::u16string UpperAscii(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) c = UpperAscii(c);
  return out;
}

// Longer than any word the statement-end rules look for (keywords, labels: names of at most 64
// characters); a longer token is known by its first characters.
constexpr std::size_t kLongestWord = 256;
// A token longer than this (a value's literal) is taken with room before it for the statement
// that leads up to it, so that the statement can become the token instead of a copy of it.
constexpr std::size_t kLongToken = 4096;
// Spare units reserved behind a long token. ExtractStatement uses them to insert the statement so
// far in front of the token without a reallocation.
constexpr std::size_t kLongTokenRoom = 65536;

// A token as the statement-end rules compare it: upper case, at most its first kLongestWord
// characters (a long literal is not copied whole for that).
std::u16string RuleWord(std::u16string_view token) {
  return UpperAscii(token.substr(0, kLongestWord));
}

bool StartsWithTextAscii(std::u16string_view text, std::u16string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (UpperAscii(text[i]) != UpperAscii(prefix[i])) return false;
  return true;
}

bool IsBlankOrTab(char16_t c) {
  return c == u' ' || c == u'\t';
}

// The dot and the dollar sign belong to words, so db.tbl is one token, and so is END$$, which the
// MySQL delimiter test has to take into account.
bool IsWordChar(char16_t c) {
  return c == u'$' || c == u'.' || c == u'_' || (c >= u'0' && c <= u'9') ||
         (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// "DELIMITER" followed by a blank or tab (the command with its argument).
bool IsDelimiterCommand(std::u16string_view statement) {
  // The size test comes first because it guards the index in the last condition.
  return statement.size() > kDelimiterWord.size() &&
         StartsWithTextAscii(statement, kDelimiterWord) &&
         IsBlankOrTab(statement[kDelimiterWord.size()]);
}

// The bare word DELIMITER (a DELIMITER line without an argument).
bool IsBareDelimiterWord(std::u16string_view statement) {
  return statement.size() == kDelimiterWord.size() &&
         StartsWithTextAscii(statement, kDelimiterWord);
}

// The first word after "DELIMITER ", as the command-line client takes it.
std::u16string DelimiterArgument(std::u16string_view statement) {
  // Needs a statement that IsDelimiterCommand accepts, as the keyword's length is cut off
  // unchecked. "DELIMITER $$ rest" gives $$; only blanks after the keyword give an empty text.
  std::u16string_view rest = statement.substr(kDelimiterWord.size());
  while (!rest.empty() && IsBlankOrTab(rest.front())) rest.remove_prefix(1);
  std::size_t end = 0;
  while (end < rest.size() && !IsBlankOrTab(rest[end]) && rest[end] != u'\n' && rest[end] != u'\r')
    ++end;
  return std::u16string(rest.substr(0, end));
}

// Line ends of a kept comment read as single line feeds, like every other line end.
void AppendNormalizingLineEnds(std::u16string& out, std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r') {
      out += u'\n';
      if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else {
      out += text[i];
    }
  }
}

// Each escape written here is one that BackslashUnwrap decodes to the same character, so a wrapped
// text unwraps to itself.
std::u16string BackslashWrap(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size() + 2);
  out += u'\'';
  for (char16_t c : text) {
    switch (c) {
      case u'\0':
        out += u"\\0";
        break;
      case u'\n':
        out += u"\\n";
        break;
      case u'\r':
        out += u"\\r";
        break;
      case u'"':
        out += u"\\\"";
        break;
      case u'\'':
        out += u"\\'";
        break;
      case u'\\':
        out += u"\\\\";
        break;
      case u'\t':
        out += u"\\t";
        break;
      default:
        out += c;
        break;
    }
  }
  out += u'\'';
  return out;
}

// A string token without its quotes, escapes decoded; the last character is taken for the
// closing quote whatever it is, and a lone backslash before it (which escapes nothing) is
// dropped.
std::u16string BackslashUnwrap(std::u16string_view text) {
  if (text.size() < 2) return {};
  std::size_t end = text.size() - 1;
  // Counts the backslashes directly before the last character; the bound of 1 leaves the opening
  // quote at index 0 out. An odd count means the last one is unpaired: 'ab\' has one, so end drops
  // from 4 to 3 and the value is ab. With two, they form a pair and decode to one backslash.
  std::size_t backslashes = 0;
  while (end - backslashes > 1 && text[end - backslashes - 1] == u'\\') ++backslashes;
  if (backslashes % 2 != 0) --end;
  std::u16string value;
  // The closing quote has been cut off, so the run normally reads as unclosed and its value goes
  // up to the end of the shortened text.
  ReadQuotedText(text.substr(0, end), 0, true, TQuotedValue::kDecoded, value);
  return value;
}

}  // namespace

// --- TZScanner -------------------------------------------------------------------------------

void TZScanner::SetText(std::u16string text) {
  text_ = std::move(text);
  index_ = 0;
  line_ = 1;
  line_command_ = false;
}

std::u16string TZScanner::TakeText() {
  std::u16string text = std::move(text_);
  // Resets position and line as well, so that index_ does not point past the text that was moved
  // out.
  SetText({});
  return text;
}

void TZScanner::TakeChar(std::u16string& token) {
  const char16_t c = text_[index_++];
  token += c;
  // A CR LF pair counts once, at its line feed; a lone CR counts by itself. Peek already looks at
  // the character after c.
  if (c == u'\n' || (c == u'\r' && Peek() != u'\n')) ++line_;
}

// Takes a whole run at once with the same result as repeated TakeChar calls. An end beyond the
// text is clipped, and an end at or before index_ takes nothing.
void TZScanner::TakeUpTo(std::size_t end, std::u16string& token) {
  end = std::min(end, text_.size());
  if (end <= index_) return;
  const std::u16string_view run = std::u16string_view(text_).substr(0, end);
  for (std::size_t i = FindEitherUnit(run, index_, u'\n', u'\r'); i < end;
       i = FindEitherUnit(run, i + 1, u'\n', u'\r')) {
    // Looks ahead in text_ and not in run: a CR that ends the run may have its line feed just
    // behind it, and that line feed is counted when it is taken.
    if (text_[i] == u'\n' || i + 1 >= text_.size() || text_[i + 1] != u'\n') ++line_;
  }
  if (end - index_ > kLongToken && token.capacity() < token.size() + (end - index_))
    token.reserve(token.size() + (end - index_) + kLongTokenRoom);
  token.append(text_, index_, end - index_);
  index_ = end;
}

bool TZScanner::ReadQuotedRest(bool backslash_escapes, std::u16string& token) {
  // The opening quote was already consumed into token by ReadChar, so the run starts at index_ - 1
  // while only the part from index_ on is appended.
  const TQuotedRun run = SkipQuotedText(text_, index_ - 1, backslash_escapes);
  TakeUpTo(run.end, token);
  return run.closed;
}

// Starts every token: skips blanks and tabs, sets start and line to the token's first character,
// and consumes that character. At the end of the text token is empty. A caller that gets tkOther
// goes on from the one character in token.
int TZScanner::ReadChar(int& start, int& line, std::u16string& token) {
  while (!AtEnd() && IsBlankOrTab(text_[index_])) ++index_;
  start = Position();
  line = line_;
  token.clear();
  if (AtEnd()) return tkEndOfText;
  const char16_t c = text_[index_++];
  if (c == u'\r' || c == u'\n') {
    // CR LF becomes the single token "\n", so the token can be shorter than the source it covers;
    // lengths must come from positions and not from the token's size.
    if (c == u'\r' && Peek() == u'\n') ++index_;
    token = u"\n";
    ++line_;
    return tkLineBreak;
  }
  token.assign(1, c);
  return tkOther;
}

// The plain scanner: backslashes in strings are ordinary characters, a number is digits only, and
// anything that is neither string, number nor word comes back as one character.
int TZScanner::ReadRawToken(int& start, int& line, std::u16string& token) {
  const int kind = ReadChar(start, line, token);
  if (kind != tkOther) return kind;
  const char16_t c = token.front();
  if (IsQuote(c)) {
    ReadQuotedRest(false, token);
    return tkString;
  }
  if (IsDigit(c)) {
    while (!AtEnd() && IsDigit(Peek())) TakeChar(token);
    return tkInteger;
  }
  // IsAlpha is true for quote characters, hence the extra IsQuote test: without it ab'c' would be
  // read as one word instead of a word and a string.
  if (IsAlpha(c)) {
    while (!AtEnd() && (IsAlpha(Peek()) || IsDigit(Peek())) && !IsQuote(Peek())) TakeChar(token);
    return Keywords() && IsSqlKeyword(token) ? tkKeyword : tkWord;
  }
  return tkOther;
}

int TZScanner::ReadToken(int& start, int& line, std::u16string& token) {
  int kind;
  for (;;) {
    kind = ReadRawToken(start, line, token);
    // While a DELIMITER line is being read its line break must get through even when line breaks
    // are hidden, because that token is what ends the command.
    if ((kind == tkBlank || kind == tkLineBreak) && !show_line_breaks_ && !line_command_) continue;
    // A skipped token leaves start and line at those of the next one delivered; ExtractStatement
    // detects the gap from that.
    if (kind == tkComment && !show_comments_ && !InBlock()) continue;
    break;
  }
  // From here on a string looks like its bare value; only kind still tells it from a word or
  // separator with the same text.
  if (kind == tkString && !raw_strings_) token = UnwrapString(token);
  return kind;
}

std::u16string TZScanner::WrapString(std::u16string_view text) const {
  std::u16string out = u"\"";
  out += text;
  out += u'"';
  return out;
}

// Takes off one pair of equal outer quotes and decodes nothing, so a doubled quote inside stays
// doubled. Text without such a pair is returned unchanged.
std::u16string TZScanner::UnwrapString(std::u16string_view text) const {
  if (text.size() >= 2 && (text.front() == u'"' || text.front() == u'\'') &&
      text.back() == text.front())
    return std::u16string(text.substr(1, text.size() - 2));
  return std::u16string(text);
}

bool TZScanner::IsAlpha(char16_t ch) const {
  return ch >= 32 && !IsDelimiter(ch) && !IsDigit(ch);
}

bool TZScanner::IsDigit(char16_t ch) const {
  return ch >= u'0' && ch <= u'9';
}

bool TZScanner::IsDelimiter(char16_t ch) const {
  return kScannerDelimiters.find(ch) != std::u16string_view::npos;
}

bool TZScanner::IsWhite(char16_t ch) const {
  return ch == u'\t' || ch == u'\n' || ch == u'\r' || ch == u' ';
}

bool TZScanner::IsEol(char16_t ch) const {
  return ch == u'\n' || ch == u'\r';
}

bool TZScanner::IsQuote(char16_t ch) const {
  return ch == u'"' || ch == u'\'';
}

bool TZScanner::IsQuoteIdentChar(char16_t ch) const {
  return ch == u'"';
}

// --- TZSqlScanner ----------------------------------------------------------------------------

int TZSqlScanner::ReadRawToken(int& start, int& line, std::u16string& token) {
  const int kind = ReadChar(start, line, token);
  if (kind != tkOther) return kind;
  // The order matters. Comments go before operators because / - and # are operator characters too,
  // and strings go before words because $ can open a dollar-quoted string but is also a word
  // character. When no reader takes the character, the result is 0 and token holds just that
  // character.
  int k = ReadComment(start, line, token);
  if (k == 0) k = ReadOperator(start, line, token);
  if (k == 0) k = ReadString(start, line, token);
  if (k == 0) k = ReadQuotedIdentifier(start, line, token);
  if (k == 0) k = ReadWord(start, line, token);
  return k;
}

// Stops before the line end, which is then read as a token or blank of its own and still separates
// the comment from the next line.
void TZSqlScanner::ReadLineCommentRest(std::u16string& token) {
  while (!AtEnd() && Peek() != u'\n' && Peek() != u'\r') TakeChar(token);
}

void TZSqlScanner::ReadBlockCommentRest(std::u16string& token) {
  while (!AtEnd()) {
    if (Peek() == u'*' && Peek(1) == u'/') {
      TakeChar(token);
      TakeChar(token);
      return;
    }
    TakeChar(token);
  }
}

int TZSqlScanner::ReadSlashComment(std::u16string& token) {
  if (token != u"/") return 0;
  if (Peek() == u'/') {
    TakeChar(token);
    ReadLineCommentRest(token);
    return tkComment;
  }
  if (Peek() == u'*') {
    TakeChar(token);
    ReadBlockCommentRest(token);
    return tkComment;
  }
  return 0;
}

// For dialects where -- opens a comment whatever follows: 5--3 is the number 5 and a comment here,
// unlike in TZMySqlScanner.
int TZSqlScanner::ReadDashOrBlockComment(std::u16string& token) {
  if (token == u"-" && Peek() == u'-') {
    TakeChar(token);
    ReadLineCommentRest(token);
    return tkComment;
  }
  if (token == u"/" && Peek() == u'*') {
    TakeChar(token);
    ReadBlockCommentRest(token);
    return tkComment;
  }
  return 0;
}

int TZSqlScanner::ReadComment(int&, int&, std::u16string& token) {
  return ReadSlashComment(token);
}

int TZSqlScanner::ReadString(int&, int&, std::u16string& token) {
  const char16_t c = token.front();
  if (c != u'\'' && c != u'"') return 0;
  ReadQuotedRest(false, token);
  return tkString;
}

int TZSqlScanner::ReadQuotedIdentifier(int&, int&, std::u16string&) {
  return 0;
}

// The first character decides the kind: 12 is tkInteger, 1.5 and .5 are tkFloat, and db.tbl is one
// tkWord. The keyword lookup sees the whole token, dots included.
int TZSqlScanner::ReadWord(int&, int&, std::u16string& token) {
  const char16_t c = token.front();
  if (!IsWordChar(c)) return 0;
  std::size_t end = index_;
  while (end < text_.size() && IsWordChar(text_[end])) ++end;
  TakeUpTo(end, token);
  if (IsDigit(c)) return token.find(u'.') == std::u16string::npos ? tkInteger : tkFloat;
  if (c == u'.') return tkFloat;
  return Keywords() && IsSqlKeyword(token) ? tkKeyword : tkWord;
}

// Only <=, <> and >= are read as two characters; != gives two tokens. The colon must stay a token
// of its own, since TrackBlocks recognises a block label by it.
int TZSqlScanner::ReadOperator(int&, int&, std::u16string& token) {
  const char16_t c = token.front();
  if (std::u16string_view(u"()[]{}").find(c) != std::u16string_view::npos) return tkBracket;
  if (c == u',' || c == u':' || c == u';') return tkSeparator;
  if (kOperatorChars.find(c) == std::u16string_view::npos) return 0;
  if ((c == u'<' && (Peek() == u'=' || Peek() == u'>')) || (c == u'>' && Peek() == u'='))
    TakeChar(token);
  return tkOperator;
}

// Called once for each token before it is appended: statement holds the text so far, and a token
// that ends the statement is left out of it. Overrides may keep state between calls, so a token
// must not be tested twice.
bool TZSqlScanner::IsStatementEnd(const std::u16string&, const std::u16string& token, int kind) {
  return kind == tkSeparator && token == u";";
}

void TZSqlScanner::FinishStatement(std::u16string&, const std::u16string&, int&) {}

bool TZSqlScanner::EndsAtLineEnd(const std::u16string&) const {
  return false;
}

bool TZSqlScanner::IsCommandOnly(const std::u16string&) const {
  return false;
}

// Escapes by doubling only: it's becomes 'it''s'.
std::u16string TZSqlScanner::WrapString(std::u16string_view text) const {
  std::u16string out = u"'";
  for (char16_t c : text) {
    out += c;
    if (c == u'\'') out += c;
  }
  out += u'\'';
  return out;
}

std::u16string TZSqlScanner::UnwrapString(std::u16string_view text) const {
  std::u16string out;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (IsQuote(c)) {
      if (i + 1 < text.size() && text[i + 1] == c) {
        out += c;
        ++i;
      }
    } else {
      out += c;
    }
  }
  return out;
}

// Takes line feeds but no CR, so a CR LF is left for ReadChar to turn into a line break token.
// With stop_at_line_feed the line feed stays in the text too, so that it can end a DELIMITER line.
void TZSqlScanner::ReadBlanks(bool stop_at_line_feed, std::u16string& blanks) {
  while (!AtEnd()) {
    const char16_t c = Peek();
    if (IsBlankOrTab(c) || (c == u'\n' && !stop_at_line_feed)) {
      TakeChar(blanks);
    } else {
      break;
    }
  }
}

void TZSqlScanner::AppendToken(std::u16string& statement, const std::u16string& token,
                               int kind) const {
  if (kind == tkLineBreak || kind == tkBlank) {
    // Without kept line breaks a break becomes one blank, and none is added after an existing
    // blank or tab, so breaks do not pile up.
    if (keep_line_breaks_) {
      statement += u'\n';
    } else if (statement.empty() || !IsBlankOrTab(statement.back())) {
      statement += u' ';
    }
  } else if (kind == tkComment) {
    AppendNormalizingLineEnds(statement, token);
  } else {
    // A long token (a value's literal) takes room for the few tokens after it, so that the
    // statement is not grown to twice its size by them.
    if (token.size() > 4096 && statement.capacity() < statement.size() + token.size())
      statement.reserve(statement.size() + token.size() + 4096);
    statement += token;
  }
}

// Reads one statement from the current position. start and line describe its first character, and
// length spans the source up to and including the terminator, so it can differ from the size of
// statement, whose blanks, comments and line ends may have been changed.
void TZSqlScanner::ExtractStatement(int& start, int& length, std::u16string& statement, int& line) {
  std::u16string blanks;
  line_command_ = false;
  ReadBlanks(false, blanks);
  start = Position();
  line = line_;
  statement.clear();
  extra_text_.clear();
  // Taken before the first token is tested, because IsStatementEnd changes the dialect state;
  // RestoreDialectState at the end relies on it.
  SaveDialectState();

  int token_start = 0, token_line = 0;
  std::u16string token;
  int kind = ReadToken(token_start, token_line, token);
  // Leading breaks never enter the statement. Whether start and line follow the first real token
  // depends on move_start_past_line_breaks_.
  while (kind == tkBlank || kind == tkLineBreak) {
    if (move_start_past_line_breaks_) {
      blanks.clear();
      ReadBlanks(false, blanks);
      start = Position();
      line = line_;
    }
    kind = ReadToken(token_start, token_line, token);
  }

  bool ended = false;
  bool skipped = false;  // comments or line breaks were skipped before the token
  while (kind != tkEndOfText) {
    if (IsStatementEnd(statement, token, kind)) {
      ended = true;
      break;
    }
    // A skipped comment still parts the tokens around it: a/**/b is not ab.
    if (skipped && kind != tkLineBreak && kind != tkBlank && !statement.empty() &&
        !IsBlankOrTab(statement.back()) && statement.back() != u'\n')
      statement += u' ';
    // The capacity test guarantees that the insert fits in the token's buffer. Comments and breaks
    // are excluded because AppendToken rewrites them.
    if (token.size() > kLongToken && kind != tkComment && kind != tkLineBreak && kind != tkBlank &&
        token.capacity() - token.size() >= statement.size()) {
      // A long token with room for what comes before it: the statement moves in front of it
      // and the token becomes the statement, which so is not copied once more.
      token.insert(0, statement);
      statement.swap(token);
      token.clear();
    } else {
      AppendToken(statement, token, kind);
    }
    // A DELIMITER line ends at its line end, whichever form that takes.
    line_command_ = EndsAtLineEnd(statement);
    blanks.clear();
    // In a DELIMITER line the blanks must stop at the line feed; swallowing it here would hide the
    // end of the command and draw the next line into its argument.
    ReadBlanks(line_command_, blanks);
    if (!blanks.empty()) {
      if (keep_line_breaks_) {
        statement += blanks;
      } else {
        // A run of blanks shrinks to one character: "a   b" becomes "a b", while a run with a line
        // feed in it becomes one line feed.
        statement += blanks.find(u'\n') != std::u16string::npos ? u'\n' : u' ';
      }
    }
    const std::size_t read_from = index_;
    kind = ReadToken(token_start, token_line, token);
    skipped = static_cast<std::size_t>(token_start - 1) > read_from;
  }
  line_command_ = false;

  // Zero only when the text ran out with nothing collected. An empty statement that has a
  // terminator still gets a length, so a caller can step over it.
  length = ended || !statement.empty() ? Position() - start : 0;
  // After an accepted end, token is still the terminator that was not appended; the MySQL scanner
  // needs it to cut a delimiter spread over several tokens.
  FinishStatement(statement, token, length);
  // With both comments and line breaks shown, the statement is returned with CR LF line ends; a
  // line feed that already has its CR is left alone.
  if (ShowComments() && ShowLineBreaks()) {
    std::u16string crlf;
    crlf.reserve(statement.size());
    for (std::size_t i = 0; i < statement.size(); ++i) {
      if (statement[i] == u'\n' && (i == 0 || statement[i - 1] != u'\r')) crlf += u'\r';
      crlf += statement[i];
    }
    statement = std::move(crlf);
  }
  end_reached_ = !ended;
  // A statement cut off by the end of the text leaves the dialect state as it found it.
  if (end_reached_) RestoreDialectState();
}

// --- TZMySqlScanner --------------------------------------------------------------------------

int TZMySqlScanner::ReadComment(int&, int&, std::u16string& token) {
  const char16_t c = token.front();
  if (c == u'#') {
    ReadLineCommentRest(token);
    return tkComment;
  }
  // As in the server: "--" opens a comment only when a blank or control character (or the
  // end of the text) follows, so 5--3 stays an expression.
  if (c == u'-' && Peek() == u'-' && (index_ + 1 >= text_.size() || text_[index_ + 1] <= u' ')) {
    TakeChar(token);
    ReadLineCommentRest(token);
    return tkComment;
  }
  // "/*!" and "/*M!" hold text the server runs; they are not comments.
  if (c == u'/' && Peek() == u'*' && Peek(1) != u'!' && !(Peek(1) == u'M' && Peek(2) == u'!')) {
    TakeChar(token);
    ReadBlockCommentRest(token);
    return tkComment;
  }
  return 0;
}

int TZMySqlScanner::ReadString(int&, int&, std::u16string& token) {
  const char16_t c = token.front();
  if (c != u'\'' && c != u'"') return 0;
  ReadQuotedRest(true, token);
  return tkString;
}

// Inside backquotes a backslash is ordinary, so `a\` is complete; reading it with escapes would
// run on past the closing backquote.
int TZMySqlScanner::ReadQuotedIdentifier(int&, int&, std::u16string& token) {
  if (token.front() != u'`') return 0;
  ReadQuotedRest(false, token);
  return tkQuotedIdentifier;
}

std::u16string TZMySqlScanner::WrapString(std::u16string_view text) const {
  return QuoteSQLString(text, true);
}

std::u16string TZMySqlScanner::UnwrapString(std::u16string_view text) const {
  return BackslashUnwrap(text);
}

bool TZMySqlScanner::IsCommandOnly(const std::u16string& statement) const {
  return IsDelimiterCommand(statement) || IsBareDelimiterWord(statement);
}

bool TZMySqlScanner::EndsAtLineEnd(const std::u16string& statement) const {
  return IsDelimiterCommand(statement) || IsBareDelimiterWord(statement);
}

// Watches a statement's opening words for a routine, trigger or event, whose body may contain
// semicolons. In CREATE DEFINER=root@localhost PROCEDURE p, CREATE sets the header, the = and @
// signs cause root and localhost to be passed over, and PROCEDURE sets in_body.
void TZMySqlScanner::TrackHeader(const std::u16string& word, const std::u16string& token,
                                 int kind) {
  const bool is_word = kind == tkKeyword || kind == tkWord;
  if (state_.header == Header::kNone) {
    if (is_word && word == u"CREATE") state_.header = Header::kCreate;
    if (is_word && word == u"ALTER") state_.header = Header::kAlter;
    state_.after_definer_sign = false;
    return;
  }
  if (!is_word) {
    // DEFINER = 'user'@'host', CURRENT_USER(), backquoted names, version comment marks.
    state_.after_definer_sign = token == u"=" || token == u"@";
    return;
  }
  // Without this a user called event would start a body, and any other name would drop the header
  // before PROCEDURE is seen.
  if (state_.after_definer_sign) {  // an unquoted user or host name
    state_.after_definer_sign = false;
    return;
  }
  // ALTER leads to a body only with EVENT; ALTER PROCEDURE falls through below and resets the
  // header.
  const bool routine = word == u"FUNCTION" || word == u"PROCEDURE" || word == u"TRIGGER";
  if (word == u"EVENT" || (routine && state_.header == Header::kCreate)) {
    state_.in_body = true;
    state_.blocks.clear();
    state_.header = Header::kNone;
    return;
  }
  if (word == u"OR" || word == u"REPLACE" || word == u"AGGREGATE" || word == u"DEFINER" ||
      word == u"CURRENT_USER")
    return;
  // Any other object kind (TABLE, VIEW, ...) has no body.
  state_.header = word == u"CREATE"  ? Header::kCreate
                  : word == u"ALTER" ? Header::kAlter
                                     : Header::kNone;
}

// Keeps a stack of open BEGIN blocks and CASEs. IF, LOOP and the like are not pushed, so an END
// closes a BEGIN block only once the next token proves it: a semicolon or the block's label. In
// BEGIN IF a THEN SET b=1; END IF; END; the first END is followed by IF and changes nothing, while
// the semicolon after the last END pops the block.
void TZMySqlScanner::TrackBlocks(const std::u16string& word, const std::u16string& token,
                                 int kind) {
  const bool is_word = kind == tkKeyword || kind == tkWord;
  std::vector<Block>& blocks = state_.blocks;
  const bool after_end = state_.previous_word == u"END" && !state_.end_closed_case;
  bool closed_case = false;
  if (is_word && word == u"BEGIN") {
    // A labelled block is "label: BEGIN".
    blocks.push_back({state_.previous_word == u":" ? state_.word_before : std::u16string(), false});
  } else if (is_word && word == u"CASE" && state_.previous_word != u"END") {
    blocks.push_back({std::u16string(), true});
  } else if (is_word && word == u"END" && !blocks.empty() && blocks.back().is_case) {
    // END closes a CASE expression, END CASE a CASE statement: neither closes the block
    // around it.
    blocks.pop_back();
    closed_case = true;
  } else if (after_end && !blocks.empty() && !blocks.back().is_case) {
    if (blocks.back().label == word) {
      blocks.pop_back();  // END label
    } else if (token == u";") {
      blocks.pop_back();  // END;
    }
  }
  // Remembered for the next token: in SET x = CASE WHEN a THEN 1 END; the semicolon follows an END
  // that closed the CASE, and must not pop the surrounding BEGIN as well.
  state_.end_closed_case = closed_case;
}

bool TZMySqlScanner::IsStatementEnd(const std::u16string& statement, const std::u16string& token,
                                    int kind) {
  const std::u16string word = RuleWord(token);
  // Comments and line breaks are not words: a routine's opening words, a label and its
  // colon, END and its label or semicolon may stand on different lines.
  const bool counts = kind != tkComment && kind != tkLineBreak && kind != tkBlank;
  state_.delimiter_cut = 0;
  if (counts) {
    // Blocks are tracked only inside a body, so the transaction statement BEGIN; opens nothing and
    // ends at its semicolon.
    if (!state_.in_body) {
      TrackHeader(word, token, kind);
    } else {
      TrackBlocks(word, token, kind);
    }
  }

  bool ended = false;
  // Tested before the delimiter rules so that the semicolon in "DELIMITER ;" is read as the
  // argument and not as an end.
  if (IsDelimiterCommand(statement)) {
    if (kind == tkLineBreak) {
      ended = true;
      const std::u16string argument = DelimiterArgument(statement);
      // The semicolon is stored as an empty delimiter, which brings back the last branch with its
      // block tracking; stored as text it would cut routine bodies at their first semicolon.
      if (argument == u";") {
        state_.delimiter.clear();
      } else if (!argument.empty()) {
        state_.delimiter = argument;
      }
    }
  } else if (IsBareDelimiterWord(statement) && kind == tkLineBreak) {
    ended = true;  // no argument: the delimiter stays
  } else if (!state_.delimiter.empty()) {
    // Delimiter characters inside comments, strings and backquoted names do not count.
    if (kind != tkComment && kind != tkString && kind != tkQuotedIdentifier) {
      const std::u16string& d = state_.delimiter;
      // The comparison runs over statement and token joined, because a delimiter may be several
      // tokens or the tail of one. With // and statement "END /", the second slash gives total 6,
      // and positions 4 and 5 match. With $$, the single token END$$ matches by its end.
      const std::size_t total = statement.size() + token.size();
      if (total >= d.size()) {
        // Does statement + token end with the delimiter?
        ended = true;
        for (std::size_t i = 0; i < d.size(); ++i) {
          const std::size_t at = total - d.size() + i;
          const char16_t c = at < statement.size() ? statement[at] : token[at - statement.size()];
          if (c != d[i]) {
            ended = false;
            break;
          }
        }
      }
      if (ended) state_.delimiter_cut = d.size();
    }
  } else {
    // A body without open blocks, such as a trigger of one statement, ends at its first semicolon;
    // with BEGIN open, semicolons are part of the text.
    ended = kind == tkSeparator && token == u";" && (!state_.in_body || state_.blocks.empty());
  }

  if (ended) {
    // The header, block and word tracking starts afresh for the next statement. The delimiter
    // stays in force until another DELIMITER command, and delimiter_cut must survive because
    // FinishStatement reads it after this call.
    State fresh;
    fresh.delimiter = state_.delimiter;
    fresh.delimiter_cut = state_.delimiter_cut;
    state_ = std::move(fresh);
  } else if (counts) {
    state_.word_before = std::move(state_.previous_word);
    state_.previous_word = word;
  }
  return ended;
}

void TZMySqlScanner::FinishStatement(std::u16string& statement, const std::u16string& last_token,
                                     int&) {
  // Zero after an ordinary semicolon or a DELIMITER line, whose end token was never appended, so
  // nothing has to be cut.
  if (state_.delimiter_cut == 0) return;
  // The last token may hold statement text before the delimiter, so it is added first and the
  // delimiter cut from the whole: "END" and $$ in one token END$$ leave END.
  statement += last_token;
  statement.resize(statement.size() - std::min(state_.delimiter_cut, statement.size()));
  state_.delimiter_cut = 0;
}

// --- TZPgSqlScanner --------------------------------------------------------------------------

int TZPgSqlScanner::ReadComment(int&, int&, std::u16string& token) {
  return ReadDashOrBlockComment(token);
}

int TZPgSqlScanner::ReadString(int&, int&, std::u16string& token) {
  const char16_t c = token.front();
  std::size_t last = 0;
  // The search starts at the $ already consumed. A dollar-quoted body becomes one token, so
  // semicolons inside it do not end the statement; when no such quote is found, the $ goes on to
  // ReadWord.
  if (dollar_quotes_ && c == u'$' && FindDollarQuoteEnd(text_, index_ - 1, text_.size(), last)) {
    while (index_ < last) TakeChar(token);
    return tkString;
  }
  if (c != u'\'' && c != u'"') return 0;
  ReadQuotedRest(true, token);
  return tkString;
}

std::u16string TZPgSqlScanner::WrapString(std::u16string_view text) const {
  return BackslashWrap(text);
}

std::u16string TZPgSqlScanner::UnwrapString(std::u16string_view text) const {
  return BackslashUnwrap(text);
}

// A semicolon ends the statement unless it stands in the bracketed command list of a rule. In
// CREATE RULE r AS ON INSERT TO t DO INSTEAD (DELETE FROM a; DELETE FROM b); the bracket after
// INSTEAD sets the depth to 1, the inner semicolon is kept, the closing bracket brings the depth
// back to 0, and the last semicolon ends it.
bool TZPgSqlScanner::IsStatementEnd(const std::u16string&, const std::u16string& token, int kind) {
  const bool counts = kind != tkComment && kind != tkLineBreak && kind != tkBlank;
  const std::u16string word = RuleWord(token);
  if (counts) {
    if (word == u"RULE" &&
        (state_.previous_word == u"CREATE" || state_.previous_word == u"REPLACE"))
      state_.in_rule = true;
    if (state_.in_rule && token == u"(") {
      // Only a bracket right after DO or INSTEAD opens the list; brackets in the rule's condition
      // are not counted, while those nested inside the list are.
      if (state_.rule_depth > 0) {
        ++state_.rule_depth;
      } else if (state_.previous_word == u"DO" || state_.previous_word == u"INSTEAD") {
        state_.rule_depth = 1;
      }
    } else if (state_.in_rule && token == u")" && state_.rule_depth > 0) {
      --state_.rule_depth;
    }
  }
  const bool ended = kind == tkSeparator && token == u";" && state_.rule_depth == 0;
  if (ended) {
    state_ = State();
  } else if (counts) {
    state_.previous_word = word;
  }
  return ended;
}

// --- TZMsSqlScanner --------------------------------------------------------------------------

int TZMsSqlScanner::ReadComment(int&, int&, std::u16string& token) {
  return ReadDashOrBlockComment(token);
}

// Batches end at the word GO in any letter case, and semicolons stay in the text. The kind test
// keeps a string with the value GO from ending a batch.
bool TZMsSqlScanner::IsStatementEnd(const std::u16string&, const std::u16string& token, int kind) {
  return (kind == tkWord || kind == tkKeyword) && RuleWord(token) == u"GO";
}

// --- Factory ---------------------------------------------------------------------------------

std::unique_ptr<TZSqlScanner> CreateSqlScanner(std::uint8_t dialect) {
  switch (dialect) {
    case dkPostgreSql:
      return std::make_unique<TZPgSqlScanner>();
    case dkInterBase:
      return std::make_unique<TZIbSqlScanner>();
    case dkMsSql:
      return std::make_unique<TZMsSqlScanner>();
    case dkOracle:
      return std::make_unique<TZOraSqlScanner>();
    // Any dialect value not listed above gets the MySQL scanner, so the result is never null.
    default:
      return std::make_unique<TZMySqlScanner>();
  }
}

}  // namespace dv
