// The classified token stream the SQL formatter reads (TSimpleSqlParser and its dialects).
//
// The stream runs a dialect's TTokenizer (the editor's "Ex" variant) over a text and turns its
// tokens into TBigToken: each carries a kind (section keyword, join, AND/OR, comma, parenthesis,
// comment, CASE/WHEN/END, statement end ...), its text, the white space before it, its start
// and end positions and whether a line break precedes it. Multi-word keywords (GROUP BY,
// INSERT INTO, LEFT OUTER JOIN ...) become one token through word-sequence patterns; their text
// is the words joined by single blanks.
//
// A token the formatter may lay out with blanks around it is always a whole lexical unit: a
// dotted name, an operator written without blanks (<=>, :=, ->, ->>), a number with its
// exponent and a literal with its introducer (x'41', b'01', _utf8mb4'a', N'a') each come as one
// token, so re-laying white space never changes what the server reads.
//
// Calling order: construct a dialect, SetText, then Next() until Token().Kind == btEnd; the end
// token's Blanks hold the white space after the last token. Reset/SetText start again. One
// thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "baseapp/sql_tokenizer.h"
#include "platform/collection.h"
#include "platform/persistent.h"

namespace dv {

// TBigToken::Kind.
enum TBigTokenKind : std::uint8_t {
  btSection = 0,  // a section keyword (SELECT, FROM, GROUP BY ...)
  btWord = 1,     // another keyword
  btJoin = 2,     // join words (LEFT OUTER JOIN)
  btComma = 3,
  btOpenParen = 4,
  btCloseParen = 5,
  btAndOr = 6,
  btOther = 7,         // a name, number, operator ...; a dotted name is one token
  btLineComment = 10,  // a comment that runs to the end of its line
  btComment = 11,      // a bracketed comment
  btSemicolon = 13,
  btEnd = 14,     // the end of the text
  btString = 16,  // a quoted string literal
  btNotRead = 17,
  btCase = 31,
  btWhen = 32,
  btCaseEnd = 33,  // END
  btEndLoop = 34,
  btEndIf = 35,
};

// TBigToken::SectionCode.
enum TSqlSectionCode : std::uint8_t {
  scSelect = 18,
  scFrom = 19,
  scWhere = 20,
  scGroup = 21,
  scOrder = 22,
  scHaving = 23,
  scInsert = 24,
  scValues = 25,
  scUpdate = 26,
  scSet = 27,
  scDelete = 28,
  scExecute = 29,
  scInto = 30,
  scOther = 37,  // another clause of a pattern (UNION ALL, FOR UPDATE ...)
  scNone = 38,   // "&"
  scBegin = 39,
  scEnd = 40,
};

class TBigToken : public TPersistent {
 public:
  TBigToken() { Clear(); }
  void Clear();
  void Assign(const TPersistent& source) override;

  std::uint8_t Kind = btNotRead;
  bool LineBreak = false;   // a line break precedes the token
  std::u16string FullText;  // Blanks + Text
  std::u16string Text;
  std::u16string Blanks;  // the white space before the token in the text
  // 1-based offsets into the text; the end is the offset after the token's last character.
  std::int32_t StartPosition = 0;
  std::int32_t StartLine = 0;
  std::int32_t StartColumn = 0;
  std::int32_t EndPosition = 0;
  std::int32_t EndLine = 0;
  std::int32_t EndColumn = 0;
  std::uint8_t SectionCode = scNone;
};

// One word-sequence pattern: comma-separated elements; "[X]" is optional, "A|B|C" alternatives.
class TWordSequenceItem : public TCollectionItem {
 public:
  void SetPattern(const std::u16string& pattern);
  std::u16string Pattern() const { return pattern_; }

  std::uint8_t Kind = btSection;
  std::uint8_t SectionCode = scNone;

  struct TElement {
    std::vector<std::u16string> Alternatives;  // upper case
    bool Optional = false;
  };
  const std::vector<TElement>& Elements() const { return elements_; }

 private:
  std::u16string pattern_;
  std::vector<TElement> elements_;
};

class TWordSequenceColl : public TOwnedCollection<TWordSequenceItem> {
 public:
  TWordSequenceItem* AddPattern(const std::u16string& pattern, std::uint8_t kind,
                                std::uint8_t section_code);
};

class TSimpleSqlParser {
 public:
  virtual ~TSimpleSqlParser();
  TSimpleSqlParser(const TSimpleSqlParser&) = delete;
  TSimpleSqlParser& operator=(const TSimpleSqlParser&) = delete;

  void Reset();
  void SetText(const std::u16string& text);
  const std::u16string& Text() const { return text_; }
  // The first call reads the current and the next token; each later call shifts them on.
  void Next();
  // Goes back to the previous token and reads two tokens from there again.
  void RestartAtPrevious();

  const TBigToken& PrevToken() const { return prev_; }
  const TBigToken& Token() const { return current_; }
  const TBigToken& NextToken() const { return next_; }
  int ReadCount() const { return read_count_; }

  TTokenizer& Tokenizer() { return *tokenizer_; }
  // A new tokenizer of the stream's dialect (for reading formatted text again).
  virtual std::unique_ptr<TTokenizer> MakeTokenizer() const = 0;

  // Sorted upper-case word lists; the dialect set-up may change them.
  std::vector<std::u16string> SectionList;
  std::vector<std::u16string> AndOrList;
  std::vector<std::u16string> JoinList;
  TWordSequenceColl Patterns;

  // Replaces a word list by the comma-separated words (upper-cased and sorted).
  static void FillList(std::vector<std::u16string>& list, const std::u16string& comma_text);

 protected:
  // Fills the common lists and patterns; the dialect's constructor creates the tokenizer, runs
  // its InitDialect and then Reset.
  TSimpleSqlParser();
  virtual void InitDialect() = 0;
  std::unique_ptr<TTokenizer> tokenizer_;

 private:
  void ReadToken(TBigToken& token);
  bool MatchPattern(const TWordSequenceItem& pattern, std::u16string& text);
  void JoinAdjacent(TBigToken& token);
  // Whether a sign read now stands before an operand (after a comma, "(", a keyword, an operator).
  bool SignContext() const;
  // Whether the tokenizer's next token is a sign directly followed by a number (:=-1).
  bool SignBeforeNumber();

  std::u16string text_;
  TBigToken prev_;
  TBigToken current_;
  TBigToken next_;
  int read_count_ = 0;
  bool after_line_comment_ = false;
  std::uint8_t last_kind_ = btNotRead;  // the last token read that is not a comment
  std::u16string last_text_;
};

class TSimpleMSSQLParser : public TSimpleSqlParser {
 public:
  TSimpleMSSQLParser();
  std::unique_ptr<TTokenizer> MakeTokenizer() const override;

 protected:
  void InitDialect() override;
};

class TSimpleMySQLParser : public TSimpleSqlParser {
 public:
  TSimpleMySQLParser();
  std::unique_ptr<TTokenizer> MakeTokenizer() const override;

 protected:
  void InitDialect() override;
};

class TSimpleIBParser : public TSimpleSqlParser {
 public:
  TSimpleIBParser();
  std::unique_ptr<TTokenizer> MakeTokenizer() const override;

 protected:
  void InitDialect() override;
};

class TSimplePgSQlParser : public TSimpleSqlParser {
 public:
  TSimplePgSQlParser();
  std::unique_ptr<TTokenizer> MakeTokenizer() const override;

 protected:
  void InitDialect() override;
};

class TSimpleOraSQlParser : public TSimpleSqlParser {
 public:
  TSimpleOraSQlParser();
  std::unique_ptr<TTokenizer> MakeTokenizer() const override;

 protected:
  void InitDialect() override;
};

// Upper-cases ASCII letters.
std::u16string SqlUpperCase(const std::u16string& text);

}  // namespace dv
