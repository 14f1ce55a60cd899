/*
 * Cuts SQL text into tokens with tables of quotes, comments, operators, keywords and character
 * sets that a dialect fills. NextToken calls ReadToken, which skips blanks, picks the kind of
 * token from its first characters and reads on until that kind closes. Position, line and column
 * live in one state struct, so peeking and bookmarks work by saving and restoring it together with
 * the current token. The tables have to be filled before reading, as a token already read is not
 * classified again.
 */
#include "baseapp/sql_tokenizer.h"

#include <algorithm>

#include "platform/exceptions.h"

namespace dv {

namespace {

constexpr char16_t kCR = u'\r';
constexpr char16_t kLF = u'\n';

char16_t UpperAsciiChar(char16_t c) {
  return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - (u'a' - u'A')) : c;
}

// Case-insensitive ordering of the keyword list (ASCII letters folded).
bool KeywordLess(const std::u16string& a, const std::u16string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const char16_t ca = UpperAsciiChar(a[i]);
    const char16_t cb = UpperAsciiChar(b[i]);
    if (ca != cb) return ca < cb;
  }
  // A word sorts before its own extensions, so IN comes before INT. AddKeywords and IsKeyword must
  // share this ordering, or the binary search would miss words.
  return a.size() < b.size();
}

bool IsLineCommentEnd(const std::u16string& close_text) {
  return close_text == u"\r\n";
}

}  // namespace

// --- TToken ---

void TToken::Clear() {
  Text.clear();
  Blanks.clear();
  Column = 0;
  Line = 1;
  Flags = tfWord;
  Position = 0;
}

void TToken::Assign(const TPersistent& source) {
  if (const auto* token = dynamic_cast<const TToken*>(&source)) {
    Text = token->Text;
    Blanks = token->Blanks;
    Column = token->Column;
    Line = token->Line;
    Flags = token->Flags;
    Position = token->Position;
    return;
  }
  TPersistent::Assign(source);
}

// --- TTokenizer ---

TTokenizer::TTokenizer(TComponent* owner) : TComponent(owner) {
  Reset();
  InitDialect();
}

TTokenizer::TTokenizer(bool skip_comments, bool abort_at_end) : TTokenizer(nullptr) {
  skip_comments_ = skip_comments;
  abort_at_end_ = abort_at_end;
}

TTokenizer::~TTokenizer() = default;

void TTokenizer::InitDialect() {
  quotes_.Clear();
  comments_.Clear();
  operators_.Clear();
  keywords_.clear();
  backslash_escapes_ = false;
  word_ends_at_quote_ = false;
  quote_bracket_in_word_ = false;
  blank_set_.Clear();
  for (char16_t c = 0; c <= 32; ++c) blank_set_.Include(c);
  symbol_set_.Clear();
  for (char16_t c : std::u16string(u"!#$%&()*+,-./;<=>[\\]|")) symbol_set_.Include(c);
}

// Keeps the tables, the two options and the bookmark. A bookmark set in an earlier text still
// holds that text's offsets.
void TTokenizer::Reset() {
  token_.Clear();
  peek_token_.Clear();
  state_ = TReadState{};
  text_.clear();
}

void TTokenizer::SetText(const std::u16string& text) {
  SetTextNoRead(text);
  // With AbortAtEnd set, a text holding no token raises EAbort from SetText itself.
  NextToken();
}

void TTokenizer::SetTextNoRead(const std::u16string& text) {
  Reset();
  text_ = text;
}

void TTokenizer::ReplaceText(const std::u16string& text) {
  text_ = text;
}

char16_t TTokenizer::CharAt(int position) const {
  if (position < 1 || position > static_cast<int>(text_.size())) return 0;
  return text_[static_cast<size_t>(position - 1)];
}

void TTokenizer::Advance() {
  if (AtEnd()) return;
  const char16_t passed = CharAt(state_.pos);
  ++state_.pos;
  // A line break is LF, CR LF (counted at its LF) or a lone CR.
  if (passed == kLF || (passed == kCR && (AtEnd() || CharAt(state_.pos) != kLF))) {
    ++state_.line;
    state_.col = 1;
  } else {
    ++state_.col;
  }
}

TToken& TTokenizer::NextToken() {
  do {
    ReadToken();
  } while (skip_comments_ && (token_.Flags & tfComment) != 0);
  if (abort_at_end_ && (token_.Flags & tfEnd) != 0) Abort();
  return token_;
}

TToken& TTokenizer::PeekToken() {
  // Peeking is a real read that is undone afterwards, so it skips comments just as NextToken does.
  const TReadState saved_state = state_;
  TToken saved_token;
  saved_token.Assign(token_);
  // The end of the text is a token to peek at, not a reason to abort.
  const bool abort_at_end = abort_at_end_;
  abort_at_end_ = false;
  NextToken();
  abort_at_end_ = abort_at_end;
  peek_token_.Assign(token_);
  peek_state_ = state_;
  state_ = saved_state;
  token_.Assign(saved_token);
  return peek_token_;
}

void TTokenizer::SetBookmark() {
  bookmark_token_.Assign(token_);
  bookmark_state_ = state_;
  // GotoBookmark reads the token anew, so the position goes back to where the last ReadToken
  // began. For "a  b" with b current that is 2, before both blanks.
  bookmark_state_.pos = state_.start_pos;
  bookmark_state_.line = state_.start_line;
  bookmark_state_.col = state_.start_col;
}

void TTokenizer::GotoBookmark() {
  token_.Assign(bookmark_token_);
  state_ = bookmark_state_;
  NextToken();
}

void TTokenizer::AddKeywords(const std::u16string& comma_text) {
  keywords_.clear();
  size_t start = 0;
  // With no comma left, start ends one past the size and stops the loop. Empty pieces are dropped:
  // "select, from," gives two words, sorted as from, select, with their case kept.
  while (start <= comma_text.size()) {
    size_t comma = comma_text.find(u',', start);
    if (comma == std::u16string::npos) comma = comma_text.size();
    std::u16string word = comma_text.substr(start, comma - start);
    // Surrounding blanks are not part of a word.
    const size_t first = word.find_first_not_of(u" \t\r\n");
    const size_t last = word.find_last_not_of(u" \t\r\n");
    if (first != std::u16string::npos) keywords_.push_back(word.substr(first, last - first + 1));
    start = comma + 1;
  }
  std::sort(keywords_.begin(), keywords_.end(), KeywordLess);
}

bool TTokenizer::IsKeyword(const std::u16string& text) const {
  return std::binary_search(keywords_.begin(), keywords_.end(), text, KeywordLess);
}

bool TTokenizer::IsIdentifier(const std::u16string& text) const {
  if (text.empty()) return false;
  for (char16_t c : text) {
    if (!IsIdentChar(c)) return false;
  }
  return true;
}

bool TTokenizer::IsIdentChar(char16_t c) const {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
         c == u'_';
}

void TTokenizer::AddQuote(char16_t open_char, char16_t close_char, std::uint8_t flags,
                          bool doubling) {
  TIdentifierQuote* quote = quotes_.Add();
  quote->OpenChar = open_char;
  quote->CloseChar = close_char;
  quote->Flags = flags;
  quote->Doubling = doubling;
}

void TTokenizer::AddComment(const std::u16string& open_text, const std::u16string& close_text) {
  TCommentString* comment = comments_.Add();
  comment->OpenText = open_text;
  comment->CloseText = close_text;
}

void TTokenizer::AddOperator(const std::u16string& text) {
  // OperatorAt takes the first match in adding order, not the longest, so an operator has to be
  // added before its own prefixes. With <= ahead of <=>, the text <=> would be read as <= followed
  // by >.
  operators_.Add()->Text = text;
}

TIdentifierQuote* TTokenizer::QuoteOf(char16_t c) const {
  for (int i = 0; i < quotes_.Count(); ++i) {
    if (quotes_.Items(i)->OpenChar == c) return quotes_.Items(i);
  }
  return nullptr;
}

namespace {

bool TextAt(const std::u16string& text, int position, const std::u16string& what) {
  if (what.empty() || position < 1) return false;
  const size_t index = static_cast<size_t>(position - 1);
  return index <= text.size() && text.size() - index >= what.size() &&
         text.compare(index, what.size(), what) == 0;
}

}  // namespace

TCommentString* TTokenizer::CommentAt(int position) const {
  for (int i = 0; i < comments_.Count(); ++i) {
    if (TextAt(text_, position, comments_.Items(i)->OpenText)) return comments_.Items(i);
  }
  return nullptr;
}

TOperator* TTokenizer::OperatorAt(int position) const {
  for (int i = 0; i < operators_.Count(); ++i) {
    if (TextAt(text_, position, operators_.Items(i)->Text)) return operators_.Items(i);
  }
  return nullptr;
}

void TTokenizer::ReadToken() {
  state_.start_pos = state_.pos;
  state_.start_line = state_.line;
  state_.start_col = state_.col;
  token_.Clear();
  state_.blank_count = 0;

  while (!AtEnd() && blank_set_.Contains(CharAt(state_.pos))) {
    token_.Blanks.push_back(CharAt(state_.pos));
    ++state_.blank_count;
    Advance();
  }
  token_.Column = state_.col;
  token_.Line = state_.line;
  token_.Position = state_.pos;

  // The end token keeps the trailing blanks and stands at the size plus one. Reading again gives
  // another end token, without blanks.
  if (AtEnd()) {
    token_.Flags = tfEnd;
    return;
  }

  enum class TKind { kQuoted, kComment, kOperator, kSymbol, kBlank, kWord };
  const char16_t first = CharAt(state_.pos);
  // The order of these tests decides ties. Comments and operators come before single symbols
  // because their first character may be in the symbol set too; a -- comment would otherwise be
  // read as two minus signs.
  TIdentifierQuote* quote = QuoteOf(first);
  TCommentString* comment = nullptr;
  TOperator* op = nullptr;
  TKind kind;
  if (quote != nullptr) {
    kind = TKind::kQuoted;
  } else if ((comment = CommentAt(state_.pos)) != nullptr) {
    kind = TKind::kComment;
  } else if ((op = OperatorAt(state_.pos)) != nullptr) {
    kind = TKind::kOperator;
  } else if (symbol_set_.Contains(first)) {
    kind = TKind::kSymbol;
  } else if (blank_set_.Contains(first)) {
    kind = TKind::kBlank;
  } else {
    kind = TKind::kWord;
  }

  std::u16string text;
  if (kind == TKind::kSymbol || kind == TKind::kBlank) {
    text.push_back(first);
    Advance();
  } else {
    int nesting = 0;
    bool closed = false;
    while (!closed && !AtEnd()) {
      const char16_t c = CharAt(state_.pos);
      const char16_t next = CharAt(state_.pos + 1);
      const bool has_next = state_.pos + 1 <= static_cast<int>(text_.size());
      text.push_back(c);
      switch (kind) {
        case TKind::kWord:
          // Handles N'[x]': the N' read so far is kept and nesting starts at 1 for the quote just
          // taken. The last quote brings it to 2 and closes the token.
          if (quote_bracket_in_word_ && c == u'\'' && next == u'[' && QuoteOf(u'\'') != nullptr) {
            // From here on a string quoted by the single quote.
            kind = TKind::kQuoted;
            quote = QuoteOf(u'\'');
            nesting = 1;
            break;
          }
          // Operators and comments are not looked up inside a word. One that has to end a word
          // needs its first character in the symbol set.
          closed = !has_next || symbol_set_.Contains(next) || blank_set_.Contains(next) ||
                   (word_ends_at_quote_ && QuoteOf(next) != nullptr);
          break;
        case TKind::kOperator:
          closed = text == op->Text;
          break;
        case TKind::kComment:
          if (IsLineCommentEnd(comment->CloseText)) {
            // In CR LF the CR does not close the comment because LF follows, so the token holds
            // the whole break.
            closed =
                text.size() > comment->OpenText.size() && (c == kLF || (c == kCR && next != kLF));
          } else {
            closed = text.size() > comment->CloseText.size() &&
                     text.compare(text.size() - comment->CloseText.size(),
                                  comment->CloseText.size(), comment->CloseText) == 0;
          }
          break;
        case TKind::kQuoted:
          if (backslash_escapes_ && (quote->Flags & qfString) != 0 && c == u'\\') {
            // The escaped character belongs to the text whatever it is.
            if (has_next) {
              // This extra Advance passes the backslash, and the one at the end of the loop passes
              // the escaped character. A quote taken this way does not reach the nesting count.
              Advance();
              text.push_back(next);
            }
            break;
          }
          if (c == quote->OpenChar) {
            ++nesting;
          } else if (c == quote->CloseChar) {
            --nesting;
          } else if (c == u'\\' && next == u'\'' && quote->CloseChar == u'\'') {
            // Offsets the quote after the backslash, which adds one again: 'a\'b' counts 1, 0, 1,
            // 2 and closes at the last quote.
            --nesting;
          }
          // Different delimiters nest: [a[b]c] counts 1, 2, 1, 0 and closes at 0.
          if (quote->OpenChar != quote->CloseChar) {
            closed = nesting == 0;
          } else if (quote->Doubling) {
            // Equal delimiters each add 1, so an even count is the end unless another quote
            // follows. 'it''s' counts 1, 2, 3, 4: at 2 a quote comes next and reading goes on, at
            // 4 it closes.
            closed = nesting % 2 == 0 && !(has_next && next == quote->CloseChar);
          } else {
            closed = nesting == 2;
          }
          break;
        default:
          break;
      }
      Advance();
    }
  }

  token_.Text = text;
  switch (kind) {
    case TKind::kQuoted:
      token_.Flags = tfQuoted;
      if ((quote->Flags & qfIdentifier) != 0) token_.Flags |= tfIdentifier;
      if ((quote->Flags & qfString) != 0) token_.Flags |= tfString;
      break;
    case TKind::kComment:
      token_.Flags = tfComment;
      break;
    case TKind::kOperator:
    case TKind::kSymbol:
      token_.Flags = tfSymbol;
      break;
    case TKind::kBlank:
    case TKind::kWord:
      // Keywords are tested first because they may consist of identifier characters too. Quoted
      // text does not come here, so "select" in quotes is not a keyword.
      if (IsKeyword(text)) {
        token_.Flags = tfKeyword;
      } else if (IsIdentifier(text)) {
        token_.Flags = tfIdentifier;
      } else {
        token_.Flags = tfWord;
      }
      break;
  }
}

}  // namespace dv
