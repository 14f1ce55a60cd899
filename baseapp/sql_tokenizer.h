// A table-driven SQL tokenizer over UTF-16 text, and its dialects.
//
// TTokenizer splits a text into words (keywords and identifiers), quoted strings and quoted
// identifiers, comments, operators and single-character symbols, giving each token its 1-based
// position, line and column. A dialect fills the tables: its quotes, comment delimiters,
// multi-character operators and keywords. Tokens keep their quotes and comment delimiters; an
// unterminated quote or comment runs to the end of the text and nothing is ever reported for
// malformed SQL.
//
// Line breaks are CR LF, LF or a lone CR; a line comment ends at any of them (and includes it).
// Inside a quoted MySQL string a backslash always takes the next character, as the server reads
// it, so 'a\\' ends at its second quote.
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/collection.h"
#include "platform/component.h"
#include "platform/persistent.h"

namespace dv {

// Bits of TToken::Flags.
enum TTokenFlag : std::uint16_t {
  tfWord = 0x0001,        // a word holding a character outside A-Z, a-z, 0-9 and '_' (@x)
  tfIdentifier = 0x0002,  // a word of identifier characters only, or a text in an identifier quote
  tfString = 0x0004,      // a text in a string quote
  tfSymbol = 0x0008,      // an operator or a single symbol character
  tfComment = 0x0010,
  tfEnd = 0x0020,      // the end of the text
  tfQuoted = 0x0080,   // a quoted text (with tfIdentifier and/or tfString as the quote says)
  tfKeyword = 0x0100,  // a keyword (instead of the word bits)
};

class TToken : public TPersistent {
 public:
  TToken() { Clear(); }
  // Flags tfWord, empty texts, Column 0, Line 1, Position 0.
  void Clear();
  // Copies all six fields of another token.
  void Assign(const TPersistent& source) override;

  std::u16string Text;
  std::u16string Blanks;  // the blank characters skipped right before the token
  std::int32_t Column = 0;
  std::int32_t Line = 1;
  std::uint16_t Flags = tfWord;
  std::int32_t Position = 0;
};

// Quote flags: what the quoted text is.
enum TQuoteFlag : std::uint8_t { qfIdentifier = 1, qfString = 2 };

class TIdentifierQuote : public TCollectionItem {
 public:
  char16_t OpenChar = 0;
  char16_t CloseChar = 0;
  std::uint8_t Flags = 0;
  bool Doubling = false;  // a doubled closing character inside is part of the text
};
using TIdentifierQuotes = TOwnedCollection<TIdentifierQuote>;

class TCommentString : public TCollectionItem {
 public:
  std::u16string OpenText;
  std::u16string CloseText;
};
using TCommentStrings = TOwnedCollection<TCommentString>;

class TOperator : public TCollectionItem {
 public:
  std::u16string Text;
};
using TOperators = TOwnedCollection<TOperator>;

// A set of 8-bit character codes; a character above 255 is in no set.
class TTokenCharSet {
 public:
  bool Contains(char16_t c) const { return c < 256 && bits_.test(c); }
  void Include(char16_t c) {
    if (c < 256) bits_.set(c);
  }
  void Exclude(char16_t c) {
    if (c < 256) bits_.reset(c);
  }
  void Clear() { bits_.reset(); }

 private:
  std::bitset<256> bits_;
};

class TTokenizer : public TComponent {
 public:
  explicit TTokenizer(TComponent* owner = nullptr);
  // Without owner, with both options set.
  TTokenizer(bool skip_comments, bool abort_at_end);
  ~TTokenizer() override;

  void Reset();
  // Reset, take the text and read the first token.
  void SetText(const std::u16string& text);
  // Reset and take the text only.
  void SetTextNoRead(const std::u16string& text);
  // Takes a new text, keeping the current position.
  void ReplaceText(const std::u16string& text);
  const std::u16string& Text() const { return text_; }

  // Reads the next token (skipping comments when SkipComments is set). With AbortAtEnd set the
  // end of the text raises EAbort.
  TToken& NextToken();
  // The token NextToken would read, leaving the position and the current token as they were.
  TToken& PeekToken();
  TToken& Token() { return token_; }
  const TToken& Token() const { return token_; }

  // Remembers the current token and where its reading began (before its blanks).
  void SetBookmark();
  // Goes back to the bookmark and reads the bookmarked token again.
  void GotoBookmark();

  bool TokenIsError() const { return (token_.Flags & tfEnd) != 0; }

  // Replaces the keyword list by the comma-separated words.
  void AddKeywords(const std::u16string& comma_text);

  virtual bool IsKeyword(const std::u16string& text) const;
  virtual bool IsIdentifier(const std::u16string& text) const;
  virtual bool IsIdentChar(char16_t c) const;
  virtual int GetDialect() const { return 0; }

  bool SkipComments() const { return skip_comments_; }
  void SetSkipComments(bool value) { skip_comments_ = value; }
  bool AbortAtEnd() const { return abort_at_end_; }
  void SetAbortAtEnd(bool value) { abort_at_end_ = value; }

  TIdentifierQuotes& Quotes() { return quotes_; }
  TCommentStrings& Comments() { return comments_; }
  TOperators& Operators() { return operators_; }
  const std::vector<std::u16string>& Keywords() const { return keywords_; }
  TTokenCharSet& BlankSet() { return blank_set_; }
  TTokenCharSet& SymbolSet() { return symbol_set_; }

  void AddQuote(char16_t open_char, char16_t close_char, std::uint8_t flags, bool doubling);
  void AddComment(const std::u16string& open_text, const std::u16string& close_text);
  void AddOperator(const std::u16string& text);
  // The quote opened by c, the first comment and the first operator starting at a 1-based
  // position; nullptr when none.
  TIdentifierQuote* QuoteOf(char16_t c) const;
  TCommentString* CommentAt(int position) const;
  TOperator* OperatorAt(int position) const;

 protected:
  // Fills the tables; the base empties them and sets the character sets. A dialect calls the
  // base first; each dialect's constructor calls its own InitDialect.
  virtual void InitDialect();
  // The MySQL dialect: a backslash in a string quote escapes the next character.
  bool backslash_escapes_ = false;
  // The MySQL dialect: a word ends before a quote's opening character.
  bool word_ends_at_quote_ = false;
  // The MS SQL dialect: a single quote followed by "[" inside a word starts a quoted string.
  bool quote_bracket_in_word_ = false;

 private:
  struct TReadState {
    int pos = 1, line = 1, col = 1;
    int start_pos = 1, start_line = 1, start_col = 1;
    int blank_count = 0;
  };
  char16_t CharAt(int position) const;
  bool AtEnd() const { return state_.pos > static_cast<int>(text_.size()); }
  void Advance();
  void ReadToken();

  TIdentifierQuotes quotes_;
  TCommentStrings comments_;
  TOperators operators_;
  std::vector<std::u16string> keywords_;
  TTokenCharSet blank_set_;
  TTokenCharSet symbol_set_;
  std::u16string text_;
  TReadState state_;
  TToken token_;
  TToken peek_token_;
  TToken bookmark_token_;
  TReadState bookmark_state_;
  TReadState peek_state_;
  bool skip_comments_ = false;
  bool abort_at_end_ = false;
};

// GetDialect: MySQL 1, PostgreSQL 2, MS SQL 3, InterBase 4, Oracle 6.
class TMySQLTokenizer : public TTokenizer {
 public:
  explicit TMySQLTokenizer(TComponent* owner = nullptr);
  TMySQLTokenizer(bool skip_comments, bool abort_at_end);
  int GetDialect() const override { return 1; }

 protected:
  void InitDialect() override;
};

class TPgSQLTokenizer : public TTokenizer {
 public:
  explicit TPgSQLTokenizer(TComponent* owner = nullptr);
  TPgSQLTokenizer(bool skip_comments, bool abort_at_end);
  int GetDialect() const override { return 2; }

 protected:
  void InitDialect() override;
};

class TMSSQLTokenizer : public TTokenizer {
 public:
  explicit TMSSQLTokenizer(TComponent* owner = nullptr);
  TMSSQLTokenizer(bool skip_comments, bool abort_at_end);
  int GetDialect() const override { return 3; }

 protected:
  void InitDialect() override;
};

class TIBTokenizer : public TTokenizer {
 public:
  explicit TIBTokenizer(TComponent* owner = nullptr);
  TIBTokenizer(bool skip_comments, bool abort_at_end);
  int GetDialect() const override { return 4; }

 protected:
  void InitDialect() override;
};

class TOraTokenizer : public TTokenizer {
 public:
  explicit TOraTokenizer(TComponent* owner = nullptr);
  TOraTokenizer(bool skip_comments, bool abort_at_end);
  int GetDialect() const override { return 6; }
  // Also "#" and "$".
  bool IsIdentChar(char16_t c) const override;

 protected:
  void InitDialect() override;
};

// The editor's variants: the dialect's tables with another symbol set. The MySQL one keeps the
// base set; the others take "#" and "$" out of it, so that they are word characters.
class TMySQLTokenizerEx : public TMySQLTokenizer {
 public:
  explicit TMySQLTokenizerEx(TComponent* owner = nullptr);
  TMySQLTokenizerEx(bool skip_comments, bool abort_at_end);

 protected:
  void InitDialect() override;
};

class TPgSQLTokenizerEx : public TPgSQLTokenizer {
 public:
  explicit TPgSQLTokenizerEx(TComponent* owner = nullptr);
  TPgSQLTokenizerEx(bool skip_comments, bool abort_at_end);

 protected:
  void InitDialect() override;
};

class TMSSQLTokenizerEx : public TMSSQLTokenizer {
 public:
  explicit TMSSQLTokenizerEx(TComponent* owner = nullptr);
  TMSSQLTokenizerEx(bool skip_comments, bool abort_at_end);

 protected:
  void InitDialect() override;
};

class TIBTokenizerEx : public TIBTokenizer {
 public:
  explicit TIBTokenizerEx(TComponent* owner = nullptr);
  TIBTokenizerEx(bool skip_comments, bool abort_at_end);

 protected:
  void InitDialect() override;
};

class TOraTokenizerEx : public TOraTokenizer {
 public:
  explicit TOraTokenizerEx(TComponent* owner = nullptr);
  TOraTokenizerEx(bool skip_comments, bool abort_at_end);

 protected:
  void InitDialect() override;
};

}  // namespace dv
