// The MySQL lexer: turns statement text into the tokens of the MySQL statement parser, by the
// server's own lexical rules. A per-byte start-state map, a state machine that reads one token
// per call (a loop, never recursion), the keyword, function-name and character-set
// vocabularies, and the sql_mode switches that change lexing: ANSI_QUOTES (double quotes
// delimit identifiers), NO_BACKSLASH_ESCAPES, IGNORE_SPACE (blanks allowed before a function's
// parenthesis), PIPES_AS_CONCAT (|| is concatenation) and HIGH_NOT_PRECEDENCE.
//
// Version comments /*!NNNNN ... */ and the MariaDB form /*M!NNNNNN ... */ are lexed as
// statement text when their version is at most ServerVersion (major * 10000 + minor * 100 +
// release), and skipped otherwise.
//
// Text is taken as bytes; bytes of 128 and above count as letters (UTF-8 text), so a name that
// holds them is an identifier that needs quoting (myIdentQuoted). Bad input never throws: it
// gives myError or single-character tokens, and the parser reports the syntax error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dv {

// Token codes. Single characters are their byte value (1 to 255). The statement parser maps
// the codes below to its terminals, and keywords and function names by their text (see
// my_parser.y), so the tables of my_lexer_words.cpp may grow without touching the grammar.
enum TMyToken : int {
  myEnd = 0,  // follows myEndOfInput
  myEndOfInput = 258,
  myError = 259,
  myAndAnd = 271,  // &&
  myDecimal = 365,
  myEqual = 405,          // =
  myNullSafeEqual = 406,  // <=>
  myFloat = 428,
  myGreaterEqual = 446,  // >=
  myGreater = 461,       // >
  myHexNumber = 466,
  myIdent = 473,
  myIdentQuoted = 475,  // quoted, or holding bytes of 128 and above
  myLessEqual = 507,    // <=
  myHostName = 515,
  myLongNumber = 534,
  myLess = 538,  // <
  myNationalString = 594,
  myNotEqual = 597,  // != and <>
  myNot2 = 602,      // NOT under HIGH_NOT_PRECEDENCE
  myNot = 603,
  myNullBackslashN = 608,  // \N
  myNumber = 609,
  myConcat = 621,      // || under PIPES_AS_CONCAT
  myOrOr = 623,        // ||
  mySetVar = 712,      // :=
  myShiftLeft = 714,   // <<
  myShiftRight = 715,  // >>
  myTextString = 765,
  myUnsignedLongNumber = 786,
  myUnderscoreCharset = 791,  // _latin1 and the like before a string
  myBinNumber = 792,          // b'0101' and 0b0101
  myDotDot = 793,             // .. of a FOR loop's range
  // Keywords take myKeywordBase + their index in the keyword table, function names with an
  // own code myFunctionBase + their index in the function table (see my_lexer_words.cpp).
  myKeywordBase = 1000,
  myFunctionBase = 2000,
};

// Token classes.
enum TMyTokenClass : uint8_t {
  mtcEnd = 0,
  mtcBlank = 1,
  mtcOperator = 2,
  mtcError = 3,
  mtcNumber = 4,
  mtcString = 5,
  mtcKeyword = 6,
  mtcIdentifier = 7,
};

// sql_mode bits.
enum : uint32_t {
  mySqlModeRealAsFloat = 0x1,
  mySqlModePipesAsConcat = 0x2,
  mySqlModeAnsiQuotes = 0x4,
  mySqlModeIgnoreSpace = 0x8,
  mySqlModeOracle = 0x200,  // the bit of ORACLE alone (the name sets more)
  mySqlModeMaxDB = 0x1000F00E,
  mySqlModeNoBackslashEscapes = 0x100000,
  mySqlModeHighNotPrecedence = 0x20000000,
};

// sql_mode value of a comma-separated list of mode names (case-insensitive; unknown names
// are ignored; combination names set all their bits).
uint32_t MySqlModeFromText(std::string_view text);

// Vocabulary look-ups (my_lexer_words.cpp). Names are compared in upper case for keywords
// and functions, lower case for character sets.
bool MyFindKeyword(std::string_view upperName, int& code);
bool MyFindFunction(std::string_view upperName, int& code);
bool MyIsCharsetName(std::string_view name);
// Keyword text of a keyword code ("" for other codes).
std::string_view MyKeywordName(int code);

class TMyLexer {
 public:
  TMyLexer();

  void SetText(std::string text);
  void Reset(uint32_t position);
  int NextToken();
  // Raw text of the last token.
  std::string TokenText() const;
  // Value of the last token: strings and national strings without quotes and with escapes
  // resolved (backslash escapes unless NO_BACKSLASH_ESCAPES, doubled quotes); quoted
  // identifiers without quotes and with doubled quotes halved; a charset introducer without
  // its underscore; other tokens as TokenText.
  std::string TokenValue() const;

  void SetSqlMode(std::string_view text) { sqlMode_ = MySqlModeFromText(text); }
  void SetSqlModeBits(uint32_t bits) { sqlMode_ = bits; }
  uint32_t SqlMode() const { return sqlMode_; }
  bool InSqlMode(uint32_t bit) const { return bit < 32 && (sqlMode_ & (1u << bit)) != 0; }
  static bool IsCharsetName(std::string_view name) { return MyIsCharsetName(name); }

  uint32_t ServerVersion = 0;
  bool StopAtSemicolon = false;
  bool ReturnBlanks = false;
  uint32_t StatementEnd = 0;

  uint32_t Position() const { return position_; }
  uint32_t TokenStart() const { return tokenStart_; }
  uint32_t TokenEnd() const { return tokenEnd_ != 0 ? tokenEnd_ : position_; }
  int TokenCode() const { return tokenCode_; }
  TMyTokenClass TokenClass() const { return tokenClass_; }
  bool InVersionComment() const { return inVersionComment_; }

 private:
  unsigned char Cur() const;  // character at position_, NUL past the end
  unsigned char Peek(uint32_t ahead) const;
  unsigned char Read();
  void StepBack();
  uint8_t StateOf(unsigned char c) const { return stateMap_[c]; }
  bool IsIdentState(unsigned char c) const;
  bool Lookup(bool asFunction, int& code) const;
  void ReadIdentBytes();
  int IdentCode() const;  // 473, or 475 when the token holds bytes of 128 and above
  // Reads on from just after an opening quote to the closing one; false when the text ends
  // first. A string: 765, or myError when it is not closed.
  bool ReadQuotedRest(bool backslash_escapes);
  int ReadStringBody();
  bool AtEnd() const { return position_ > size_; }
  static TMyTokenClass ClassOf(int code);

  uint8_t stateMap_[256];
  std::string text_;
  uint32_t size_ = 0;
  uint8_t nextState_ = 0;
  uint32_t position_ = 1;  // 1-based
  uint32_t tokenStart_ = 1;
  uint32_t tokenEnd_ = 0;
  bool inVersionComment_ = false;
  uint32_t sqlMode_ = 0;
  TMyTokenClass tokenClass_ = mtcEnd;
  int tokenCode_ = 0;
};

}  // namespace dv
