// The MySQL lexer's state machine.
#include "metadata/grammar/my_lexer.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "dataaccess/sql/sql_quoted_text.h"

namespace dv {
namespace {

// Lexer states: the start state of a token by its first byte, and the states reached from
// them.
enum : uint8_t {
  stStart = 0,
  stChar = 1,
  stIdent = 2,
  stIdentSep = 3,
  stIdentAfterSep = 4,
  stReal = 5,
  stHexString = 6,
  stCmpOp = 7,
  stLongCmpOp = 8,
  stString = 9,
  stLineComment = 10,
  stEnd = 11,
  // Has no case of its own in NextToken; like stStart and stSkip it is handled by the default
  // branch.
  stOperatorOrIdent = 12,
  stNumberOrIdent = 13,
  stIntOrReal = 14,
  stRealOrPoint = 15,
  stDoubledOp = 16,
  stEndOfLine = 17,
  stEscape = 18,
  stCommentStart = 19,
  stCommentEnd = 20,
  stSemicolon = 21,
  stColon = 22,
  stAt = 23,
  stHostName = 24,
  stSkip = 25,
  stQuotedIdent = 26,
  stSystemVar = 27,
  stSystemVarName = 28,
  // This value and the next two must stay consecutive: IsIdentState tests them as a range.
  stHexOrIdent = 29,
  stBitOrIdent = 30,
  stNationalOrIdent = 31,
  stDoubleQuote = 32,
  stCommentBody = 33,
};

struct TSqlModeName {
  const char* name;
  uint32_t value;
};

// Some names stand for several modes at once: ANSI is 0x4002F, which holds REAL_AS_FLOAT,
// PIPES_AS_CONCAT, ANSI_QUOTES, IGNORE_SPACE and ONLY_FULL_GROUP_BY (0x2F together) besides its
// own bit.
constexpr TSqlModeName kSqlModes[] = {
    {"REAL_AS_FLOAT", 0x1},
    {"PIPES_AS_CONCAT", 0x2},
    {"ANSI_QUOTES", 0x4},
    {"IGNORE_SPACE", 0x8},
    {"ONLY_FULL_GROUP_BY", 0x20},
    {"NO_UNSIGNED_SUBTRACTION", 0x40},
    {"NO_DIR_IN_CREATE", 0x80},
    {"POSTGRESQL", 0xE10E},
    {"ORACLE", 0x1000E20E},
    {"MSSQL", 0xE40E},
    {"DB2", 0xE80E},
    {"MAXDB", 0x1000F00E},
    {"NO_KEY_OPTIONS", 0x2000},
    {"NO_TABLE_OPTIONS", 0x4000},
    {"NO_FIELD_OPTIONS", 0x8000},
    {"MYSQL323", 0x20018000},
    {"MYSQL40", 0x20028000},
    {"ANSI", 0x4002F},
    {"NO_AUTO_VALUE_ON_ZERO", 0x80000},
    {"NO_BACKSLASH_ESCAPES", 0x100000},
    {"STRICT_TRANS_TABLES", 0x200000},
    {"STRICT_ALL_TABLES", 0x400000},
    {"NO_ZERO_IN_DATE", 0x800000},
    {"NO_ZERO_DATE", 0x1000000},
    {"ALLOW_INVALID_DATES", 0x2000000},
    {"ERROR_FOR_DIVISION_BY_ZERO", 0x4000000},
    {"TRADITIONAL", 0x1DE00000},
    {"NO_AUTO_CREATE_USER", 0x10000000},
    {"HIGH_NOT_PRECEDENCE", 0x20000000},
};

bool IsDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}
bool IsHexDigit(unsigned char c) {
  return std::isxdigit(c) != 0;
}
bool IsAsciiLetter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::string TrimBlanks(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n'))
    --e;
  return std::string(s.substr(b, e - b));
}

// Changes ASCII letters alone, so the bytes of multi-byte characters survive and the locale has no
// influence.
std::string Upper(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

// Digits of a decimal literal classified by size, as the server does.
int ClassifyInteger(std::string_view digits) {
  // Leading zeros do not count towards the size; a literal of zeros alone leaves an empty text and
  // is a myNumber.
  size_t i = 0;
  while (i < digits.size() && digits[i] == '0') ++i;
  std::string_view t = digits.substr(i);
  const size_t n = t.size();
  // Texts of equal length compare as their numbers do, so no conversion can overflow. 2147483648
  // has ten digits but sorts after the limit and becomes myLongNumber; 18446744073709551616 passes
  // the last limit and becomes myDecimal.
  if (n < 10 || (n == 10 && t <= "2147483647")) return myNumber;
  if (n < 19 || (n == 19 && t <= "9223372036854775807")) return myLongNumber;
  if (n < 20 || (n == 20 && t <= "18446744073709551615")) return myUnsignedLongNumber;
  return myDecimal;
}

}  // namespace

uint32_t MySqlModeFromText(std::string_view text) {
  uint32_t mode = 0;
  size_t start = 0;
  // Names may be in either case with blanks around them: "ansi_quotes, PIPES_AS_CONCAT" gives 0x4
  // | 0x2 = 0x6. Empty pieces and unknown names add nothing. At the last piece comma is the text's
  // size, so start moves past it and the loop ends.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string name = Upper(TrimBlanks(text.substr(start, comma - start)));
    for (const TSqlModeName& m : kSqlModes)
      if (name == m.name) mode |= m.value;
    start = comma + 1;
  }
  return mode;
}

TMyLexer::TMyLexer() {
  SetSqlMode("ANSI");
  // Gives each byte a general class first; the assignments after the loop then replace the class
  // of bytes that need a state of their own, so they must stay behind it. Bytes from 128 up count
  // as name characters, which keeps multi-byte names whole.
  for (int i = 0; i < 256; ++i) {
    const unsigned char c = static_cast<unsigned char>(i);
    uint8_t s;
    if (c == 'B' || c == 'b')
      s = stBitOrIdent;
    else if (c == 'N' || c == 'n')
      s = stNationalOrIdent;
    else if (c == 'X' || c == 'x')
      s = stHexOrIdent;
    else if (IsAsciiLetter(c) || c >= 128 || c == '$' || c == '_')
      s = stIdent;
    else if (IsDigit(c))
      s = stNumberOrIdent;
    else if (c == '!' || c == '=' || c == '>')
      s = stCmpOp;
    else if (c == '&' || c == '|')
      s = stDoubledOp;
    else if (c > 32 && c < 127)
      s = stChar;
    else
      s = stSkip;
    stateMap_[i] = s;
  }
  stateMap_[static_cast<unsigned char>('\'')] = stString;
  stateMap_[static_cast<unsigned char>('.')] = stRealOrPoint;
  stateMap_[static_cast<unsigned char>('<')] = stLongCmpOp;
  stateMap_[static_cast<unsigned char>('#')] = stLineComment;
  stateMap_[static_cast<unsigned char>(';')] = stSemicolon;
  stateMap_[static_cast<unsigned char>(':')] = stColon;
  // Cur returns 0 past the end, so the end of the text arrives at this state too; stEndOfLine
  // tells it from a NUL byte inside the text.
  stateMap_[0] = stEndOfLine;
  stateMap_[static_cast<unsigned char>('\\')] = stEscape;
  stateMap_[static_cast<unsigned char>('/')] = stCommentStart;
  stateMap_[static_cast<unsigned char>('*')] = stCommentEnd;
  stateMap_[static_cast<unsigned char>('@')] = stAt;
  stateMap_[static_cast<unsigned char>('`')] = stQuotedIdent;
  stateMap_[static_cast<unsigned char>('"')] = stDoubleQuote;
}

void TMyLexer::SetText(std::string text) {
  // Positions are 32-bit; a text beyond that is lexed up to the limit.
  constexpr size_t kMax = std::numeric_limits<uint32_t>::max() - 2;
  if (text.size() > kMax) text.resize(kMax);
  text_ = std::move(text);
  size_ = static_cast<uint32_t>(text_.size());
  // Cleared here and not in Reset, so moving the position within one text keeps the version
  // comment state.
  inVersionComment_ = false;
  Reset(1);
}

void TMyLexer::Reset(uint32_t position) {
  // Positions count from 1, and 0 is taken as the start.
  position_ = position == 0 ? 1 : position;
  nextState_ = stStart;
  tokenStart_ = position_;
  // Zero means that the end is not fixed yet; NextToken then takes the reading position as the
  // end.
  tokenEnd_ = 0;
}

unsigned char TMyLexer::Cur() const {
  return position_ <= size_ ? static_cast<unsigned char>(text_[position_ - 1]) : 0;
}

unsigned char TMyLexer::Peek(uint32_t ahead) const {
  // Added in 64 bits, so a position near the 32-bit limit does not wrap round to the start of the
  // text.
  const uint64_t p = static_cast<uint64_t>(position_) + ahead;
  return p <= size_ ? static_cast<unsigned char>(text_[p - 1]) : 0;
}

unsigned char TMyLexer::Read() {
  const unsigned char c = Cur();
  // The position stops at size_ + 1, so reading on at the end keeps returning 0 without moving.
  if (position_ <= size_) ++position_;
  return c;
}

void TMyLexer::StepBack() {
  if (position_ > 1) --position_;
}

// Digits belong here because they may continue a name. B, N and X start in states of their own, as
// they can introduce a literal, but inside a name they are ordinary letters.
bool TMyLexer::IsIdentState(unsigned char c) const {
  const uint8_t s = stateMap_[c];
  return s == stIdent || s == stNumberOrIdent || (s >= stHexOrIdent && s <= stNationalOrIdent);
}

void TMyLexer::ReadIdentBytes() {
  while (!AtEnd() && IsIdentState(Cur())) Read();
}

// A name with a byte from 128 up is reported as myIdentQuoted even though it has no quotes, which
// is why TokenValue checks for a quote before removing any.
int TMyLexer::IdentCode() const {
  const uint32_t end = TokenEnd();
  for (uint32_t p = tokenStart_; p < end && p <= size_; ++p)
    if (static_cast<unsigned char>(text_[p - 1]) >= 128) return myIdentQuoted;
  return myIdent;
}

// The caller must have just read the opening quote. Without a closing one the result is false, and
// the callers turn that into myError.
bool TMyLexer::ReadQuotedRest(bool backslash_escapes) {
  // The opening quote stands at position_ - 1 (1-based), that is at index position_ - 2.
  const TQuotedRun run =
      SkipQuotedText(std::string_view(text_.data(), size_), position_ - 2, backslash_escapes);
  position_ = static_cast<uint32_t>(run.end) + 1;
  return run.closed;
}

int TMyLexer::ReadStringBody() {
  return ReadQuotedRest((sqlMode_ & mySqlModeNoBackslashEscapes) == 0) ? myTextString : myError;
}

// Function names are tried first, and just when the caller asks for it; keywords come second.
// After a failure code is not to be relied on, so callers set it again.
bool TMyLexer::Lookup(bool asFunction, int& code) const {
  const std::string word = Upper(TokenText());
  bool found = asFunction && MyFindFunction(word, code);
  if (!found) found = MyFindKeyword(word, code);
  if (!found) return false;
  // The SQL mode changes the meaning of a word already found: NOT gets its high-precedence code,
  // and the double bar becomes concatenation instead of OR.
  if (code == myNot && (sqlMode_ & mySqlModeHighNotPrecedence) != 0) code = myNot2;
  if (code == myOrOr && (sqlMode_ & mySqlModePipesAsConcat) != 0) code = myConcat;
  return true;
}

TMyTokenClass TMyLexer::ClassOf(int code) {
  switch (code) {
    case myEnd:
    case myEndOfInput:
      return mtcEnd;
    case myError:
      return mtcError;
    case myAndAnd:
    case myEqual:
    case myNullSafeEqual:
    case myGreaterEqual:
    case myGreater:
    case myLessEqual:
    case myLess:
    case myNotEqual:
    case myConcat:
    case myOrOr:
    case mySetVar:
    case myShiftLeft:
    case myShiftRight:
    case myDotDot:
      return mtcOperator;
    case myDecimal:
    case myFloat:
    case myLongNumber:
    case myNumber:
    case myUnsignedLongNumber:
      return mtcNumber;
    case myHexNumber:
    case myBinNumber:
    case myHostName:
    case myNationalString:
    case myTextString:
    case myUnderscoreCharset:
      return mtcString;
    case myIdent:
    case myIdentQuoted:
      return mtcIdentifier;
    default:
      // Codes from 1 to 255 are single characters returned as themselves; what is left above them
      // is a keyword.
      return code >= 1 && code <= 255 ? mtcOperator : mtcKeyword;
  }
}

std::string TMyLexer::TokenText() const {
  // Clamped to the text, so a token at the very end yields an empty string rather than a read
  // outside it.
  const uint32_t end = std::min<uint32_t>(TokenEnd(), size_ + 1);
  if (tokenStart_ == 0 || end <= tokenStart_) return {};
  return text_.substr(tokenStart_ - 1, end - tokenStart_);
}

// Runs the state machine for one token. A state may also choose where the next call starts,
// through nextState_, which is how context passes between tokens: for db.select the first call
// returns db and sets stIdentSep, the second returns the point and sets stIdentAfterSep, and the
// third returns select as a name without a keyword lookup.
int TMyLexer::NextToken() {
  uint8_t s = nextState_;
  nextState_ = stOperatorOrIdent;
  tokenStart_ = position_;
  tokenEnd_ = 0;
  int code = -1;
  unsigned char first = 0;  // the token's first byte, once read
  // Each state either produces a code or moves on to another state; every path back to the
  // start state has consumed at least one byte, so the loop ends.
  while (code < 0) {
    switch (s) {
      default: {  // start, after operator, skip
        const uint32_t blankStart = position_;
        while (!AtEnd() && StateOf(Cur()) == stSkip) Read();
        tokenStart_ = position_;
        // Blanks become a token of their own here and the method returns at once, bypassing
        // ClassOf, which would class the code of a space as an operator.
        if (ReturnBlanks && position_ > blankStart) {
          tokenStart_ = blankStart;
          tokenEnd_ = position_;
          nextState_ = stStart;
          tokenCode_ = ' ';
          tokenClass_ = mtcBlank;
          return ' ';
        }
        // At the end Cur is 0 and Read does not move, so stEndOfLine finds tokenStart_ beyond
        // size_.
        s = StateOf(Cur());
        first = Read();
        break;
      }
      case stChar:
        // Two dashes open a comment when a blank, a control byte or the end follows; 5--3 is
        // therefore 5, minus, minus, 3.
        if (first == '-' && Cur() == '-' && Peek(1) <= 32) {
          s = stLineComment;
          break;
        }
        if (tokenStart_ > size_) {
          code = myError;
          break;
        }
        position_ = tokenStart_ + 1;  // states that fall back here may have read more
        first = static_cast<unsigned char>(text_[tokenStart_ - 1]);
        // A NUL byte inside the text is no token the grammar knows.
        code = first == 0 ? static_cast<int>(myError) : static_cast<int>(first);
        nextState_ = first == ')' ? stOperatorOrIdent : stStart;
        break;
      case stIdent: {
        ReadIdentBytes();
        // Fixed before blanks are skipped, so with IGNORE_SPACE the word in COUNT (x) is looked up
        // as a function while its text stays COUNT.
        tokenEnd_ = position_;
        bool skipped = false;
        if ((sqlMode_ & mySqlModeIgnoreSpace) != 0)
          while (!AtEnd() && StateOf(Cur()) == stSkip) {
            Read();
            skipped = true;
          }
        // A name directly followed by a point and another name is a qualifier, so it skips the
        // keyword lookup.
        if (!skipped && Cur() == '.' && IsIdentState(Peek(1))) {
          nextState_ = stIdentSep;
          code = IdentCode();
          break;
        }
        if (Lookup(Cur() == '(', code)) {
          nextState_ = stStart;
          break;
        }
        const std::string word = TokenText();
        // An underscore word is a character set introducer just when the rest names a known set;
        // otherwise it is an ordinary name.
        if (word.size() > 1 && word[0] == '_' && MyIsCharsetName(std::string_view(word).substr(1)))
          code = myUnderscoreCharset;
        else
          code = IdentCode();
        break;
      }
      case stIdentSep:
        Read();  // the point
        code = '.';
        nextState_ = IsIdentState(Cur()) ? stIdentAfterSep : stStart;
        break;
      case stIdentAfterSep:
        ReadIdentBytes();
        tokenEnd_ = position_;
        if (Cur() == '.') nextState_ = stIdentSep;
        code = IdentCode();
        break;
      // Entered with the point already read. Digits after it are optional, so 1. is a decimal, but
      // an exponent must have a digit: 1.5e is an error.
      case stReal:
        while (IsDigit(Cur())) Read();
        if (Cur() == 'e' || Cur() == 'E') {
          Read();
          if (Cur() == '+' || Cur() == '-') Read();
          if (!IsDigit(Cur())) {
            code = myError;
            break;
          }
          while (IsDigit(Cur())) Read();
          code = myFloat;
          break;
        }
        code = myDecimal;
        break;
      case stHexString:
        Read();  // the quote
        while (IsHexDigit(Cur())) Read();
        // The length so far counts the x and the quote, so it is even when the number of digits
        // is: x'4D' has 4 here and passes, x'4D3' has 5 and fails.
        if ((position_ - tokenStart_) % 2 == 0 && Cur() == '\'') {
          Read();
          code = myHexNumber;
        } else {
          code = myError;
        }
        break;
      case stCmpOp:
      case stLongCmpOp: {
        // Takes two characters, or three after a less-than sign as in <=>, and lets the lookup
        // below decide how many belong together.
        if (StateOf(Cur()) == stCmpOp || StateOf(Cur()) == stLongCmpOp) {
          Read();
          if (s == stLongCmpOp && StateOf(Cur()) == stCmpOp) Read();
        }
        // The longest operator word the text starts with; a single character otherwise.
        bool found = false;
        while (position_ - tokenStart_ >= 1 && !found) {
          found = Lookup(false, code);
          // Gives back one character for the next try. When nothing matches, the position is at
          // the token's start again and stChar returns the first character alone.
          if (!found) --position_;
        }
        if (found) {
          nextState_ = stStart;
        } else {
          code = -1;
          s = stChar;
        }
        break;
      }
      case stString:
        code = ReadStringBody();
        break;
      case stLineComment:
        while (!AtEnd() && Cur() != '\n') Read();
        s = stStart;
        break;
      case stEnd:
        // The state leads back to itself, so after the end further calls keep returning myEnd
        // until Reset or SetText.
        nextState_ = stEnd;
        code = myEnd;
        break;
      case stNumberOrIdent: {
        while (IsDigit(Cur())) Read();
        const unsigned char c = Cur();
        if (!IsIdentState(c)) {
          s = stIntOrReal;
          break;
        }
        // The prefix counts after a single 0: 0x1F is a hexadecimal number, 00x1F a name.
        const bool justZero = position_ - tokenStart_ == 1 && first == '0';
        // Looks ahead for a digit before taking the e as an exponent: 1e5 and 1e+5 are floats,
        // while 1e is a name.
        if ((c == 'e' || c == 'E') &&
            (IsDigit(Peek(1)) || ((Peek(1) == '+' || Peek(1) == '-') && IsDigit(Peek(2))))) {
          Read();
          // What is no digit here must be the sign, as the condition above has shown.
          if (!IsDigit(Cur())) Read();
          while (IsDigit(Cur())) Read();
          code = myFloat;
          break;
        }
        if (justZero && (c == 'x' || c == 'b') &&
            (c == 'x' ? IsHexDigit(Peek(1)) : (Peek(1) == '0' || Peek(1) == '1'))) {
          Read();
          if (c == 'x')
            while (IsHexDigit(Cur())) Read();
          else
            while (Cur() == '0' || Cur() == '1') Read();
          // 0x1g and the like are names, as on the server.
          if (!IsIdentState(Cur())) {
            code = c == 'x' ? myHexNumber : myBinNumber;
            break;
          }
        }
        // A word that starts with digits, such as 2nd, is read on as a name without a keyword
        // lookup.
        s = stIdentAfterSep;
        break;
      }
      case stIntOrReal:
        if (Cur() == '.' && Peek(1) != '.') {  // 1..10 is a range, not the number 1.
          Read();
          s = stReal;
          break;
        }
        code = ClassifyInteger(TokenText());
        break;
      case stRealOrPoint:
        if (Cur() == '.') {
          Read();
          code = myDotDot;
          break;
        }
        if (IsDigit(Cur())) {
          s = stReal;
        } else {
          // Puts the point back, because stIdentSep reads it itself.
          StepBack();
          s = stIdentSep;
        }
        break;
      case stDoubledOp:
        if (Cur() == first) {
          Read();
          if (Lookup(false, code)) {
            nextState_ = stStart;
            break;
          }
          code = -1;
        }
        // A single & or |, or a pair the lookup does not know, is returned as one character;
        // stChar moves the position back behind the first.
        s = stChar;
        break;
      case stEndOfLine:
        if (tokenStart_ > size_) {
          // The end is reported once as myEndOfInput; later calls go to stEnd and return myEnd.
          nextState_ = stEnd;
          code = myEndOfInput;
        } else {
          s = stChar;
        }
        break;
      case stEscape:
        if (Cur() == 'N') {
          Read();
          code = myNullBackslashN;
        } else {
          s = stChar;
        }
        break;
      case stCommentStart:
        if (Cur() == '*') {
          Read();
          s = stCommentBody;
        } else {
          s = stChar;
        }
        break;
      case stCommentEnd:
        // Inside an executed version comment the closing mark is dropped and lexing goes on;
        // elsewhere the star is an operator.
        if (inVersionComment_ && Cur() == '/') {
          Read();
          inVersionComment_ = false;
          s = stStart;
        } else {
          s = stChar;
        }
        break;
      case stSemicolon:
        if (StopAtSemicolon) {
          // The position just behind the semicolon, where the following statement begins; lexing
          // itself ends here.
          StatementEnd = position_;
          nextState_ = stEnd;
          code = myEndOfInput;
        } else {
          s = stChar;
        }
        break;
      case stColon:
        if (Cur() == '=') {
          Read();
          code = mySetVar;
        } else {
          s = stChar;
        }
        break;
      case stAt: {
        code = '@';
        // The next call starts directly in the state chosen here: a second @ begins a system
        // variable, a quote is read as usual, and the rest is read as a host name, in which points
        // are allowed.
        const uint8_t next = StateOf(Cur());
        if (next == stAt)
          nextState_ = stSystemVar;
        else if (next == stString || next == stQuotedIdent || next == stDoubleQuote)
          nextState_ = stOperatorOrIdent;
        else
          nextState_ = stHostName;
        break;
      }
      case stHostName:
        while (!AtEnd()) {
          const uint8_t st = StateOf(Cur());
          if (!(IsIdentState(Cur()) || st == stRealOrPoint)) break;
          Read();
        }
        code = myHostName;
        break;
      case stQuotedIdent:
        // In a quoted name a backslash is an ordinary character, whatever the SQL mode.
        code = ReadQuotedRest(false) ? myIdentQuoted : myError;
        break;
      case stSystemVar:
        Read();  // the second @
        code = '@';
        nextState_ = Cur() == '`' ? stOperatorOrIdent : stSystemVarName;
        break;
      case stSystemVarName:
        ReadIdentBytes();
        tokenEnd_ = position_;
        if (Cur() == '.') nextState_ = stIdentSep;
        // The first part may be a keyword, such as GLOBAL in @@GLOBAL.x, so it is looked up even
        // before a point.
        if (!Lookup(false, code)) code = IdentCode();
        break;
      case stHexOrIdent:
        s = Cur() == '\'' ? stHexString : stIdent;
        break;
      case stBitOrIdent:
        if (Cur() == '\'') {
          Read();
          while (Cur() == '0' || Cur() == '1') Read();
          if (Cur() == '\'') {
            Read();
            code = myBinNumber;
          } else {
            code = myError;
          }
        } else {
          s = stIdent;
        }
        break;
      case stNationalOrIdent:
        if (Cur() == '\'') {
          // The quote has to be read first, as ReadStringBody expects it just behind the position.
          Read();
          code = ReadStringBody() == myTextString ? myNationalString : myError;
        } else {
          s = stIdent;
        }
        break;
      case stDoubleQuote:
        s = (sqlMode_ & mySqlModeAnsiQuotes) != 0 ? stQuotedIdent : stString;
        break;
      case stCommentBody: {
        // Inside a version comment already being executed, a further one is skipped like a plain
        // comment.
        const bool versioned =
            !inVersionComment_ && (Cur() == '!' || (Cur() == 'M' && Peek(1) == '!'));
        if (versioned) {
          if (Cur() == 'M') Read();
          Read();  // the !
          // Five digits, or six (MariaDB) when a sixth digit follows; fewer digits are no
          // version, and the comment is executed on every server.
          uint32_t version = ServerVersion;
          int digits = 0;
          while (digits < 7 && IsDigit(Peek(digits))) ++digits;
          if (digits >= 5) {
            const int used = digits == 6 ? 6 : 5;
            version = 0;
            for (int i = 0; i < used; ++i) version = version * 10 + (Read() - '0');
          }
          if (version <= ServerVersion) {
            inVersionComment_ = true;
            s = stStart;
            break;
          }
        }
        for (;;) {
          // A comment that is not closed runs to the end of the text without an error.
          if (AtEnd()) break;
          const unsigned char c = Read();
          if (c == '*' && Cur() == '/') {
            Read();
            break;
          }
        }
        s = stStart;
        break;
      }
    }
  }
  if (tokenEnd_ == 0) tokenEnd_ = position_;
  tokenCode_ = code;
  tokenClass_ = ClassOf(code);
  return code;
}

std::string TMyLexer::TokenValue() const {
  const std::string t = TokenText();
  switch (tokenCode_) {
    case myTextString:
    case myNationalString: {
      size_t b = tokenCode_ == myNationalString ? 1 : 0;
      // Index b is the opening quote, which follows the N in a national string; the text must hold
      // both quotes.
      if (t.size() < b + 2) return {};
      std::string r;
      // Escapes are decoded by the current SQL mode, so it must not change between lexing the
      // token and asking for its value.
      ReadQuotedText(t, b, (sqlMode_ & mySqlModeNoBackslashEscapes) == 0, TQuotedValue::kDecoded,
                     r);
      return r;
    }
    case myIdentQuoted: {
      if (t.size() < 2 || (t[0] != '`' && t[0] != '"')) return t;
      std::string r;
      // Called without backslash escapes, matching how stQuotedIdent found the end of the name.
      ReadQuotedText(t, 0, false, TQuotedValue::kAsWritten, r);
      return r;
    }
    case myUnderscoreCharset:
      return t.substr(1);
    default:
      return t;
  }
}

}  // namespace dv
