/*
 * Turns a tokenizer's output into the coarser classified tokens that SQL layout needs: ORDER BY,
 * LEFT OUTER JOIN, a dotted name, a signed number or a run of operator characters each come out as
 * one token. SetText loads the text, and each Next shifts a window of previous, current and next
 * token. ReadToken does the classifying: patterns first, then word lists, while other words and
 * operators go to JoinAdjacent, which glues on the pieces that touch them. The kind and text read
 * last carry over between reads to decide signs and line breaks. Each dialect's constructor
 * supplies the tokenizer, section words and extra patterns.
 */
#include "baseapp/sql_token_stream.h"

#include <algorithm>

namespace dv {

namespace {

bool IsStreamLineBreak(char16_t c) {
  return c == u'\r' || c == u'\n';
}

bool HasLineBreak(const std::u16string& text) {
  return std::any_of(text.begin(), text.end(), IsStreamLineBreak);
}

// Quoted tokens are excluded, so a quoted name spelled like a keyword never matches a pattern or
// word list. The text is also known to be non-empty here, which lets callers read its first or
// last character.
bool IsWordToken(const TToken& token) {
  return (token.Flags & tfQuoted) == 0 && (token.Flags & tfEnd) == 0 &&
         (token.Flags & (tfWord | tfIdentifier | tfKeyword)) != 0 && !token.Text.empty();
}

// Quoted identifiers are excluded: they become btOther and can be joined into dotted names, while
// a string literal becomes btString.
bool IsStringToken(const TToken& token) {
  return (token.Flags & tfQuoted) != 0 && (token.Flags & tfString) != 0 &&
         (token.Flags & tfIdentifier) == 0;
}

// An operator character or sequence: a symbol other than the punctuation the stream classifies.
bool IsOperatorPiece(const TToken& token) {
  if ((token.Flags & tfSymbol) == 0) return false;
  return token.Text != u"," && token.Text != u"(" && token.Text != u")" && token.Text != u";" &&
         token.Text != u".";
}

// Binary search, so the list must be sorted and the word already in upper case; FillList
// guarantees the first, SqlUpperCase the second.
bool SortedContains(const std::vector<std::u16string>& sorted, const std::u16string& upper) {
  return std::binary_search(sorted.begin(), sorted.end(), upper);
}

// A number whose exponent sign follows: 1e, 2.5E (the part before "." may come separately).
bool IsExponentStart(const std::u16string& text) {
  // "1e" and "5E" pass. A lone "e" is too short, "1e5" already has its exponent digits, and "0x1e"
  // fails on the x, so a minus after that hex number remains an operator.
  if (text.size() < 2 || text[0] < u'0' || text[0] > u'9') return false;
  const char16_t last = text.back();
  if (last != u'e' && last != u'E') return false;
  return std::all_of(text.begin(), text.end() - 1,
                     [](char16_t c) { return (c >= u'0' && c <= u'9') || c == u'.'; });
}

std::u16string Trimmed(const std::u16string& text) {
  const size_t first = text.find_first_not_of(u" \t\r\n");
  if (first == std::u16string::npos) return {};
  const size_t last = text.find_last_not_of(u" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Empty parts are kept: "a,,b" gives three parts and an empty text gives one empty part. FillList
// and SetPattern drop them.
std::vector<std::u16string> SplitComma(const std::u16string& text, char16_t separator = u',') {
  std::vector<std::u16string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::u16string::npos) end = text.size();
    parts.push_back(Trimmed(text.substr(start, end - start)));
    start = end + 1;
  }
  return parts;
}

// The repeated word and the stray blank do no harm, because FillList trims, sorts and removes
// duplicates. The Oracle dialect cuts this text at its last comma, so the order matters there.
constexpr const char16_t* kBaseSections =
    u"SELECT,FROM,WHERE,HAVING,INSERT,VALUES,UPDATE,SET,WHERE,DELETE,EXECUTE,EXEC,UNION, "
    u"EXCEPT,INTO,INTERSECT";

// Expects upper case. A section word without an entry, such as UNION or LIMIT, still starts a
// section but carries scNone.
std::uint8_t SectionCodeOf(const std::u16string& upper) {
  static const struct {
    const char16_t* word;
    std::uint8_t code;
  } kCodes[] = {{u"SELECT", scSelect}, {u"FROM", scFrom},     {u"WHERE", scWhere},
                {u"GROUP", scGroup},   {u"ORDER", scOrder},   {u"HAVING", scHaving},
                {u"INSERT", scInsert}, {u"VALUES", scValues}, {u"UPDATE", scUpdate},
                {u"SET", scSet},       {u"DELETE", scDelete}, {u"EXECUTE", scExecute},
                {u"INTO", scInto},     {u"BEGIN", scBegin},   {u"END", scEnd}};
  for (const auto& entry : kCodes) {
    if (upper == entry.word) return entry.code;
  }
  return scNone;
}

}  // namespace

// Changes only ASCII a to z, independent of the locale. Other letters stay as they are and the
// length never changes, so list and pattern words must be plain ASCII to match regardless of case.
std::u16string SqlUpperCase(const std::u16string& text) {
  std::u16string upper = text;
  for (char16_t& c : upper) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - (u'a' - u'A'));
  }
  return upper;
}

// --- TBigToken ---

void TBigToken::Clear() {
  Kind = btNotRead;
  LineBreak = false;
  FullText.clear();
  Text.clear();
  Blanks.clear();
  StartPosition = StartLine = StartColumn = 0;
  EndPosition = EndLine = EndColumn = 0;
  SectionCode = scNone;
}

// Next moves tokens through the window with this method, so a field added to TBigToken must be
// copied here too or it is lost when next_ becomes current_.
void TBigToken::Assign(const TPersistent& source) {
  if (const auto* token = dynamic_cast<const TBigToken*>(&source)) {
    Kind = token->Kind;
    LineBreak = token->LineBreak;
    FullText = token->FullText;
    Text = token->Text;
    Blanks = token->Blanks;
    StartPosition = token->StartPosition;
    StartLine = token->StartLine;
    StartColumn = token->StartColumn;
    EndPosition = token->EndPosition;
    EndLine = token->EndLine;
    EndColumn = token->EndColumn;
    SectionCode = token->SectionCode;
    return;
  }
  TPersistent::Assign(source);
}

// --- Patterns ---

void TWordSequenceItem::SetPattern(const std::u16string& pattern) {
  pattern_ = pattern;
  elements_.clear();
  for (std::u16string part : SplitComma(pattern)) {
    TElement element;
    if (part.size() >= 2 && part.front() == u'[' && part.back() == u']') {
      element.Optional = true;
      part = Trimmed(part.substr(1, part.size() - 2));
    }
    for (const std::u16string& alternative : SplitComma(part, u'|')) {
      if (!alternative.empty()) element.Alternatives.push_back(SqlUpperCase(alternative));
    }
    if (!element.Alternatives.empty()) elements_.push_back(std::move(element));
  }
}

// Patterns are tried in the order they are added and the first match wins, so a pattern that is
// the beginning of a longer one has to come after it.
TWordSequenceItem* TWordSequenceColl::AddPattern(const std::u16string& pattern, std::uint8_t kind,
                                                 std::uint8_t section_code) {
  TWordSequenceItem* item = Add();
  item->SetPattern(pattern);
  item->Kind = kind;
  item->SectionCode = section_code;
  return item;
}

// --- TSimpleSqlParser ---

TSimpleSqlParser::TSimpleSqlParser() {
  // These are defaults. A dialect replaces the section list through FillList but adds its patterns
  // behind the three below.
  FillList(SectionList, kBaseSections);
  FillList(AndOrList, u"OR,AND");
  FillList(JoinList, u"INNER,LEFT,RIGHT,JOIN,OUTER,FULL,CROSS");
  Patterns.AddPattern(u"GROUP,[SIBLINGS],BY", btSection, scGroup);
  Patterns.AddPattern(u"ORDER,BY", btSection, scOrder);
  Patterns.AddPattern(u"UNION,ALL", btSection, scOther);
}

TSimpleSqlParser::~TSimpleSqlParser() = default;

// Replaces the whole list rather than adding to it, and leaves it upper case, sorted and free of
// duplicates and empty words, as SortedContains requires.
void TSimpleSqlParser::FillList(std::vector<std::u16string>& list,
                                const std::u16string& comma_text) {
  list.clear();
  for (const std::u16string& word : SplitComma(comma_text)) {
    if (!word.empty()) list.push_back(SqlUpperCase(word));
  }
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
}

void TSimpleSqlParser::Reset() {
  prev_.Clear();
  current_.Clear();
  next_.Clear();
  if (tokenizer_) tokenizer_->Reset();
  text_.clear();
  read_count_ = 0;
  after_line_comment_ = false;
  last_kind_ = btNotRead;
  last_text_.clear();
}

// Needs a tokenizer, and only loads the text: current_ holds no token until Next is called. The
// argument must not be text_ itself, because Reset clears that before it is copied.
void TSimpleSqlParser::SetText(const std::u16string& text) {
  Reset();
  text_ = text;
  tokenizer_->SetTextNoRead(text_);
}

// The first call reads two tokens, filling current_ and next_; each later call shifts the window
// and reads one. The tokenizer and last_kind_ are therefore already at next_, one token ahead of
// current_.
void TSimpleSqlParser::Next() {
  if (read_count_ == 0) {
    ReadToken(current_);
    ReadToken(next_);
  } else {
    prev_.Assign(current_);
    current_.Assign(next_);
    ReadToken(next_);
  }
  ++read_count_;
}

// Makes the previous token current again. With at most one Next done there is no previous token,
// so it restarts at the first. Otherwise the cost grows with the distance from the start of the
// text, which matters if it is called in a loop.
void TSimpleSqlParser::RestartAtPrevious() {
  if (read_count_ <= 1) {
    // Passes a copy, since SetText clears text_ before assigning its argument to it.
    SetText(std::u16string(text_));
    Next();
    return;
  }
  // The tokenizer keeps no history: read again from the start up to the previous token.
  const std::int32_t target = prev_.StartPosition;
  const std::u16string text = text_;
  SetText(text);
  Next();
  while (current_.Kind != btEnd && current_.StartPosition < target) Next();
}

// Starts with the tokenizer on the candidate word. On success the tokenizer stands on the last
// word matched; on failure it is back on the first, ready for the next pattern. Matched words are
// joined by single blanks, so ORDER and BY on separate lines become "ORDER BY". A comment between
// them is not a word and prevents the match.
bool TSimpleSqlParser::MatchPattern(const TWordSequenceItem& pattern, std::u16string& text) {
  TTokenizer& tokenizer = *tokenizer_;
  tokenizer.SetBookmark();
  bool first = true;  // the current tokenizer token is still the candidate
  std::u16string joined;
  for (const TWordSequenceItem::TElement& element : pattern.Elements()) {
    const TToken& candidate = first ? tokenizer.Token() : tokenizer.PeekToken();
    bool matched = false;
    if (IsWordToken(candidate)) {
      const std::u16string upper = SqlUpperCase(candidate.Text);
      matched = std::find(element.Alternatives.begin(), element.Alternatives.end(), upper) !=
                element.Alternatives.end();
    }
    if (matched) {
      if (!first) tokenizer.NextToken();
      if (!joined.empty()) joined += u' ';
      joined += tokenizer.Token().Text;
      first = false;
    } else if (!element.Optional) {
      if (!first) tokenizer.GotoBookmark();
      return false;
    }
    // An optional element that is absent is skipped, also when it is the last one.
  }
  // Reached when every element was optional and absent. Nothing was consumed, so accepting the
  // pattern would produce an empty token.
  if (first) return false;  // the word itself matched nothing
  text = joined;
  return true;
}

// Tells whether an operand is expected, judging by the last token read that was not a comment.
// After "(" or "=" a minus is a sign; after a name, a number or ")" it is subtraction. Thus "a =
// -1" gives "-1" as one token, while "a-1" gives three tokens.
bool TSimpleSqlParser::SignContext() const {
  switch (last_kind_) {
    case btNotRead:
    case btComma:
    case btOpenParen:
    case btSection:
    case btWord:
    case btJoin:
    case btAndOr:
    case btSemicolon:
    case btCase:
    case btWhen:
      return true;
    case btOther:
      return !last_text_.empty() &&
             std::u16string(u"=<>!+-*/%^&|~").find(last_text_.back()) != std::u16string::npos;
    default:
      return false;
  }
}

// Looks past the sign the tokenizer is about to read and then returns to where it was. Blanks
// between sign and digit make it false.
bool TSimpleSqlParser::SignBeforeNumber() {
  TTokenizer& tokenizer = *tokenizer_;
  tokenizer.SetBookmark();
  tokenizer.NextToken();  // the sign
  const TToken& after = tokenizer.PeekToken();
  const bool number =
      after.Blanks.empty() && IsWordToken(after) && after.Text[0] >= u'0' && after.Text[0] <= u'9';
  tokenizer.GotoBookmark();
  return number;
}

// Extends the token while the next piece touches it; a blank, a comment or the end of the text
// stops it. For "2.5E-3" the dot joins, "5E" joins because it follows a dot, the minus joins as an
// exponent sign and "3" joins because it follows that sign.
void TSimpleSqlParser::JoinAdjacent(TBigToken& token) {
  TTokenizer& tokenizer = *tokenizer_;
  TToken last;
  last.Assign(tokenizer.Token());
  // A sign where an operand is expected stays with its number (-12.50).
  bool exponent_sign = (token.Text == u"-" || token.Text == u"+") && SignContext() &&
                       !tokenizer.PeekToken().Text.empty() &&
                       tokenizer.PeekToken().Text[0] >= u'0' &&
                       tokenizer.PeekToken().Text[0] <= u'9';
  for (;;) {
    const TToken& peek = tokenizer.PeekToken();
    if ((peek.Flags & (tfEnd | tfComment)) != 0 || !peek.Blanks.empty()) return;
    bool join = false;
    if (exponent_sign) {
      join = IsWordToken(peek);
      exponent_sign = false;
    } else if ((peek.Flags & tfSymbol) != 0 && peek.Text == u".") {
      join = true;  // a dotted name or a decimal number goes on
    } else if ((last.Flags & tfSymbol) != 0 && last.Text == u".") {
      // After a dot nearly anything belongs to the name, including "*" as in "t.*" and a word that
      // would otherwise be a keyword. Only list and statement punctuation ends it.
      join = !((peek.Flags & tfSymbol) != 0 &&
               (peek.Text == u"," || peek.Text == u"(" || peek.Text == u")" || peek.Text == u";"));
    } else if (IsOperatorPiece(peek)) {
      // Operator characters written together stay together (<=>, ->, ->>, :=).
      const bool word_ends_in_symbol =
          IsWordToken(last) && !tokenizer.IsIdentChar(last.Text.back());
      join = IsOperatorPiece(last) || word_ends_in_symbol;
      // In "a=-1" the minus must not be absorbed into "=". Left alone, it is read next as a sign
      // and joins its number.
      if (join && (peek.Text == u"-" || peek.Text == u"+") && SignBeforeNumber()) join = false;
      if (!join && IsWordToken(last) && IsExponentStart(last.Text) &&
          (peek.Text == u"-" || peek.Text == u"+")) {
        join = true;
        exponent_sign = true;
      }
    } else if (IsStringToken(peek)) {
      // An introducer or a literal's prefix: x'41', b'01', _utf8mb4'a', N'a'.
      join = IsWordToken(last) && (last.Flags & tfKeyword) == 0;
    }
    if (!join) return;
    tokenizer.NextToken();
    token.Text += tokenizer.Token().Text;
    last.Assign(tokenizer.Token());
  }
}

void TSimpleSqlParser::ReadToken(TBigToken& token) {
  TTokenizer& tokenizer = *tokenizer_;
  // Must be evaluated before token.Clear, which would make any slot look unread. Comparing
  // addresses keeps the read of next_ from counting as first.
  const bool first_token = current_.Kind == btNotRead && &token == &current_;
  const TToken& read = tokenizer.NextToken();
  token.Clear();
  token.Blanks = read.Blanks;
  token.Text = read.Text;
  token.StartPosition = read.Position;
  token.StartLine = read.Line;
  token.StartColumn = read.Column;
  // A line comment's text can include the line break that ends it, in which case the next token's
  // blanks do not show it; after_line_comment_ carries that fact over.
  token.LineBreak = first_token || after_line_comment_ || HasLineBreak(read.Blanks);
  token.Kind = btOther;
  token.SectionCode = scNone;

  const std::uint16_t flags = read.Flags;
  if ((flags & tfEnd) != 0) {
    token.Kind = btEnd;
    token.Text.clear();
  } else if ((flags & tfComment) != 0) {
    // A comment at the very end of the text may lack its line break, so the opening characters are
    // then compared with the tokenizer's comments that close at a line end.
    bool line_comment = !token.Text.empty() && IsStreamLineBreak(token.Text.back());
    for (int i = 0; i < tokenizer.Comments().Count() && !line_comment; ++i) {
      const TCommentString* comment = tokenizer.Comments().Items(i);
      line_comment = comment->CloseText == u"\r\n" &&
                     token.Text.compare(0, comment->OpenText.size(), comment->OpenText) == 0;
    }
    token.Kind = line_comment ? btLineComment : btComment;
  } else if (IsWordToken(read)) {
    const std::u16string upper = SqlUpperCase(read.Text);
    const TToken& peek = tokenizer.PeekToken();
    const bool adjacent = peek.Blanks.empty() && (peek.Flags & tfEnd) == 0;
    const bool dotted = adjacent && (peek.Flags & tfSymbol) != 0 && peek.Text == u".";
    const bool introducer = adjacent && IsStringToken(peek) && (read.Flags & tfKeyword) == 0;
    std::u16string joined;
    bool classified = false;
    // A word touching a dot or a string literal is part of a name or a literal prefix. Without
    // this test, "order.id" could lose its first part to a keyword class.
    if (!dotted && !introducer) {
      // Patterns come before the single-word lists because their first words may be in those
      // lists: UNION would otherwise be taken alone and ALL left behind.
      for (int i = 0; i < Patterns.Count(); ++i) {
        const TWordSequenceItem* pattern = Patterns.Items(i);
        if (MatchPattern(*pattern, joined)) {
          token.Text = joined;
          token.Kind = pattern->Kind;
          token.SectionCode = pattern->SectionCode;
          classified = true;
          break;
        }
      }
      if (!classified) {
        classified = true;
        if (SortedContains(SectionList, upper)) {
          token.Kind = btSection;
          token.SectionCode = SectionCodeOf(upper);
        } else if (SortedContains(JoinList, upper)) {
          token.Kind = btJoin;
          // Takes at most two further join words, enough for LEFT OUTER JOIN. Their original
          // spacing, line breaks included, becomes one blank.
          for (int extra = 0; extra < 2; ++extra) {
            const TToken& following = tokenizer.PeekToken();
            if (!IsWordToken(following) || !SortedContains(JoinList, SqlUpperCase(following.Text)))
              break;
            tokenizer.NextToken();
            token.Text += u' ';
            token.Text += tokenizer.Token().Text;
          }
        } else if (SortedContains(AndOrList, upper)) {
          token.Kind = btAndOr;
        } else if (upper == u"CASE") {
          token.Kind = btCase;
        } else if (upper == u"WHEN") {
          token.Kind = btWhen;
        } else if (upper == u"END") {
          token.Kind = btCaseEnd;
        } else if ((read.Flags & tfKeyword) != 0) {
          token.Kind = btWord;
        } else {
          classified = false;
        }
      }
    }
    if (!classified) {
      token.Kind = btOther;
      JoinAdjacent(token);
    }
  } else if ((flags & tfSymbol) != 0 && token.Text == u",") {
    token.Kind = btComma;
  } else if ((flags & tfSymbol) != 0 && token.Text == u"(") {
    token.Kind = btOpenParen;
  } else if ((flags & tfSymbol) != 0 && token.Text == u")") {
    token.Kind = btCloseParen;
  } else if ((flags & tfSymbol) != 0 && token.Text == u";") {
    token.Kind = btSemicolon;
  } else if (IsStringToken(read)) {
    token.Kind = btString;
  } else {
    token.Kind = btOther;
    JoinAdjacent(token);
  }

  // The end is taken from the last tokenizer token consumed, since Text may be shorter than the
  // source it covers once several words were joined by single blanks. EndPosition lies one past
  // the last character: "BY" at position 12 ends at 14.
  const TToken& last = tokenizer.Token();
  token.EndPosition = last.Position + static_cast<std::int32_t>(last.Text.size());
  token.EndLine = last.Line;
  token.EndColumn = last.Column;
  for (size_t i = 0; i < last.Text.size(); ++i) {
    const char16_t c = last.Text[i];
    // The CR of a CR LF pair is not counted as a line break, so the pair advances the line once,
    // at its LF.
    const bool crlf = c == u'\r' && i + 1 < last.Text.size() && last.Text[i + 1] == u'\n';
    if (IsStreamLineBreak(c) && !crlf) {
      ++token.EndLine;
      token.EndColumn = 1;
    } else {
      ++token.EndColumn;
    }
  }
  token.FullText = token.Blanks + token.Text;
  after_line_comment_ = token.Kind == btLineComment;
  if (token.Kind != btLineComment && token.Kind != btComment) {
    last_kind_ = token.Kind;
    last_text_ = token.Text;
  }
}

// --- Dialects ---

TSimpleMSSQLParser::TSimpleMSSQLParser() {
  tokenizer_ = MakeTokenizer();
  InitDialect();
  Reset();
}

std::unique_ptr<TTokenizer> TSimpleMSSQLParser::MakeTokenizer() const {
  return std::make_unique<TMSSQLTokenizerEx>(nullptr);
}

void TSimpleMSSQLParser::InitDialect() {
  FillList(SectionList, std::u16string(kBaseSections) + u",OPTION");
  Patterns.AddPattern(u"INSERT,INTO", btSection, scInsert);
}

TSimpleMySQLParser::TSimpleMySQLParser() {
  tokenizer_ = MakeTokenizer();
  InitDialect();
  Reset();
}

std::unique_ptr<TTokenizer> TSimpleMySQLParser::MakeTokenizer() const {
  return std::make_unique<TMySQLTokenizerEx>(nullptr);
}

void TSimpleMySQLParser::InitDialect() {
  FillList(SectionList, std::u16string(kBaseSections) + u",LIMIT");
  Patterns.AddPattern(u"INSERT,INTO", btSection, scInsert);
  // Keeps END IF whole; otherwise END alone would be classified as btCaseEnd, as if it closed a
  // CASE.
  Patterns.AddPattern(u"END,IF", btEndIf, scNone);
  Patterns.AddPattern(u"END,LOOP", btEndLoop, scNone);
}

TSimpleIBParser::TSimpleIBParser() {
  tokenizer_ = MakeTokenizer();
  InitDialect();
  Reset();
}

std::unique_ptr<TTokenizer> TSimpleIBParser::MakeTokenizer() const {
  return std::make_unique<TIBTokenizerEx>(nullptr);
}

void TSimpleIBParser::InitDialect() {
  FillList(SectionList, std::u16string(kBaseSections) + u",PLAN");
  Patterns.AddPattern(u"INSERT,INTO", btSection, scInsert);
}

TSimplePgSQlParser::TSimplePgSQlParser() {
  tokenizer_ = MakeTokenizer();
  InitDialect();
  Reset();
}

std::unique_ptr<TTokenizer> TSimplePgSQlParser::MakeTokenizer() const {
  return std::make_unique<TPgSQLTokenizerEx>(nullptr);
}

void TSimplePgSQlParser::InitDialect() {
  FillList(SectionList, std::u16string(kBaseSections) + u",LIMIT");
  Patterns.AddPattern(u"INSERT,INTO", btSection, scInsert);
  Patterns.AddPattern(u"END,IF", btEndIf, scNone);
  Patterns.AddPattern(u"END,LOOP", btEndLoop, scNone);
  Patterns.AddPattern(u"SELECT,INTO", btSection, scSelect);
}

TSimpleOraSQlParser::TSimpleOraSQlParser() {
  tokenizer_ = MakeTokenizer();
  InitDialect();
  Reset();
}

std::unique_ptr<TTokenizer> TSimpleOraSQlParser::MakeTokenizer() const {
  return std::make_unique<TOraTokenizerEx>(nullptr);
}

void TSimpleOraSQlParser::InitDialect() {
  std::u16string base = kBaseSections;
  base.erase(base.rfind(u','));  // without its last word
  // Cutting the last word drops INTERSECT, which is added back here, so the result is the base
  // list plus MINUS and MODEL.
  FillList(SectionList, base + u",INTERSECT,MINUS,MODEL");
  Patterns.AddPattern(u"INSERT,INTO", btSection, scInsert);
  Patterns.AddPattern(u"SELECT,INTO", btSection, scSelect);
  // Without this pattern the UPDATE in FOR UPDATE would be read as a section with the code
  // scUpdate.
  Patterns.AddPattern(u"FOR,UPDATE", btSection, scOther);
  // NATURAL is not in JoinList, so only the patterns can bring it into the join token. For NATURAL
  // LEFT JOIN this one takes NATURAL, skips INNER, fails on LEFT and rewinds; the FULL, LEFT or
  // RIGHT pattern then matches all three words.
  Patterns.AddPattern(u"[NATURAL],[INNER],JOIN", btJoin, scOther);
  Patterns.AddPattern(u"CROSS,JOIN", btJoin, scOther);
  Patterns.AddPattern(u"[NATURAL],FULL|LEFT|RIGHT,[OUTER],JOIN", btJoin, scOther);
  Patterns.AddPattern(u"START,WITH", btSection, scOther);
  Patterns.AddPattern(u"CONNECT,BY,[NOCYCLE]", btSection, scOther);
}

}  // namespace dv
