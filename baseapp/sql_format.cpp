/*
 * Lays out SQL text again: it breaks lines at sections, commas, joins and conditions, re-cases
 * words and wraps long lines, while text outside recognised statements is copied as it stands. A
 * TRun does the work for one text. Run feeds it each parser token with its successor, Process
 * decides whether the token lies inside a statement, and Emit writes the statement's tokens to
 * out_. Wrap then reads the finished text again and shortens lines inside the recorded ranges. The
 * dialect classes supply the parser and word lists, and FormatSqlText applies the whole to a text
 * or a selection.
 */
#include "baseapp/sql_format.h"

#include <algorithm>

namespace dv {

namespace {

// DropTrailingBreak removes exactly two characters to undo this break, so its length must stay in
// step with that method.
constexpr const char16_t* kLineBreak = u"\r\n";

bool IsLineBreakChar(char16_t c) {
  return c == u'\r' || c == u'\n';
}

bool IsCommentKind(std::uint8_t kind) {
  return kind == btLineComment || kind == btComment;
}

bool IsKeywordKind(std::uint8_t kind) {
  return kind == btSection || kind == btWord || kind == btJoin || kind == btAndOr ||
         kind == btCase || kind == btWhen || kind == btCaseEnd || kind == btEndLoop ||
         kind == btEndIf;
}

// The first word of a (possibly multi-word) token, upper-cased.
std::u16string FirstWord(const std::u16string& text) {
  // A text without a blank gives npos here, and substr then returns all of it.
  return SqlUpperCase(text.substr(0, text.find(u' ')));
}

bool Contains(const std::vector<std::u16string>& words, const std::u16string& upper) {
  return std::find(words.begin(), words.end(), upper) != words.end();
}

std::vector<std::u16string> UpperWords(const std::u16string& comma_text) {
  std::vector<std::u16string> words;
  TSimpleSqlParser::FillList(words, comma_text);
  return words;
}

char16_t AsciiLower(char16_t c) {
  return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}

char16_t AsciiUpper(char16_t c) {
  return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - (u'a' - u'A')) : c;
}

// Only A to Z and a to z change; other letters keep their case. lcFirstUpper treats the text as
// one unit, so "ORDER BY" becomes "Order by", not "Order By".
std::u16string ApplyCase(const std::u16string& text, std::uint8_t letter_case) {
  std::u16string result = text;
  switch (letter_case) {
    case lcUpper:
      for (char16_t& c : result) c = AsciiUpper(c);
      break;
    case lcLower:
      for (char16_t& c : result) c = AsciiLower(c);
      break;
    case lcFirstUpper:
      for (size_t i = 0; i < result.size(); ++i) {
        result[i] = i == 0 ? AsciiUpper(result[i]) : AsciiLower(result[i]);
      }
      break;
    default:
      break;
  }
  return result;
}

// Translates a section code into the bit tested against the SectionOneLine and SectionLayout
// masks. Codes without a case give 0, which matches no mask, so such a section is neither kept on
// one line nor indented.
std::uint16_t SectionBitOf(std::uint8_t code) {
  switch (code) {
    case scSelect:
      return sbSelect;
    case scWhere:
      return sbWhere;
    case scGroup:
      return sbGroup;
    case scOrder:
      return sbOrder;
    case scInsert:
      return sbInsert;
    case scValues:
      return sbValues;
    case scUpdate:
      return sbUpdate;
    case scFrom:
      return sbFrom;
    case scHaving:
      return sbHaving;
    case scSet:
      return sbSet;
    case scDelete:
      return sbDelete;
    case scExecute:
      return sbExecute;
    case scInto:
      return sbInto;
    case scOther:
    case scNone:
      return sbOther;
    default:
      return 0;
  }
}

}  // namespace

// One run of the formatter over one text: the working state.
class TSQLFormat::TRun {
 public:
  // options_ refers to the formatter's own Options, so flags must be set before Run starts.
  // pieces_ is a tokenizer of its own, which lets Recase split a token without moving parser_ off
  // its place.
  TRun(TSQLFormat& format, TSimpleSqlParser& parser)
      : format_(format),
        options_(format.Options),
        parser_(parser),
        pieces_(parser.MakeTokenizer()) {}

  std::u16string Run(const std::u16string& text) {
    if (text == kLineBreak) return {};
    parser_.SetText(text);
    parser_.Next();
    while (parser_.Token().Kind != btEnd) {
      Process(parser_.Token(), parser_.NextToken());
      parser_.Next();
    }
    // A text may stop without a semicolon. The statement is closed before the trailing blanks are
    // added, so that a break the formatter added still stands at the end of out_ and can be
    // dropped.
    if (in_statement_) EndStatement();
    out_ += parser_.Token().Blanks;  // what follows the last token
    return Wrap(out_);
  }

 private:
  // Layout of the enclosing query, kept while a sub-select is written and restored at its closing
  // parenthesis.
  struct TSavedBlock {
    std::uint8_t section;
    std::u16string base;
    std::u16string line_start;
    int paren_depth;
  };

  // --- output helpers ---

  int Column() const {
    // Counts the characters after the last break. Only the first line adds StartColumn, because a
    // selection may begin in mid-line: with StartColumn 4 and "ab" written, the column is 6.
    const size_t last_break = out_.find_last_of(u"\r\n");
    if (last_break == std::u16string::npos)
      return static_cast<int>(out_.size()) + format_.StartColumn;
    return static_cast<int>(out_.size() - last_break - 1);
  }
  // At statement level layout is on; inside a sub-select it depends on sfSubSelects. Without that
  // flag the sub-select's sections and joins run on in the same line.
  bool Formatting() const { return blocks_.empty() || (options_.Flags & sfSubSelects) != 0; }
  bool OneLine() const { return (options_.SectionOneLine & SectionBitOf(section_)) != 0; }
  void BreakLine() {
    out_ += kLineBreak;
    pending_ = true;
    // Remembers where this break ends, so DropTrailingBreak can tell it from a break that belongs
    // to a comment.
    inserted_break_end_ = out_.size();
  }
  // The current token ends its line: a line break unless a comment follows or the section
  // stays on one line.
  void EndLine(const TBigToken& next) {
    if (IsCommentKind(next.Kind) || OneLine() || next.Kind == btEnd) return;
    BreakLine();
  }
  // Begins a new line at indent (the line break is already there when one is pending).
  void StartLine(const std::u16string& indent) {
    if (!pending_) out_ += kLineBreak;
    out_ += indent;
    pending_ = false;
  }
  // Returns what separates the next token from the text before it, replacing the source's own
  // blanks. The order of the tests matters: a one-time suppression wins over the indent of a fresh
  // line, and that wins over the rule that nothing follows an opening parenthesis. The call uses
  // up no_prefix_once_.
  std::u16string Prefix() {
    if (no_prefix_once_) {
      no_prefix_once_ = false;
      return {};
    }
    if (pending_) return line_start_;
    if (prev_kind_ == btOpenParen && (options_.Flags & sfKeepPrefixes) == 0) return {};
    return u" ";
  }
  void Put(const std::u16string& prefix, const std::u16string& text) {
    out_ += prefix;
    out_ += text;
    pending_ = false;
  }
  // Drops a line break the formatter added after the statement's last token.
  void DropTrailingBreak() {
    if (pending_ && inserted_break_end_ == out_.size() && out_.size() >= 2) {
      out_.resize(out_.size() - 2);
      pending_ = false;
    }
  }

  // Re-cases a token: keywords with the keyword case; names and other tokens with the
  // identifier case, word by word, never inside quotes and never a number's letters (0x1F).
  std::u16string Recase(const TBigToken& token) {
    if (IsKeywordKind(token.Kind)) {
      return options_.KeywordCase == lcUnchanged ? token.Text
                                                 : ApplyCase(token.Text, options_.KeywordCase);
    }
    if (token.Kind != btOther || options_.IdentifierCase == lcUnchanged) return token.Text;
    std::u16string result;
    pieces_->SetTextNoRead(token.Text);
    for (;;) {
      const TToken& piece = pieces_->NextToken();
      if ((piece.Flags & tfEnd) != 0) {
        result += piece.Blanks;
        break;
      }
      result += piece.Blanks;
      bool words = (piece.Flags & (tfQuoted | tfComment | tfSymbol)) == 0 && !piece.Text.empty() &&
                   !(piece.Text[0] >= u'0' && piece.Text[0] <= u'9');
      // A quote character anywhere in the piece keeps the whole piece as written, even if the
      // tokenizer did not flag it as quoted.
      for (char16_t c : piece.Text) {
        if (pieces_->QuoteOf(c) != nullptr) words = false;
      }
      result += words ? ApplyCase(piece.Text, options_.IdentifierCase) : piece.Text;
    }
    return result;
  }

  // --- the driver ---

  void Copy(const TBigToken& token) {
    out_ += token.Blanks;
    out_ += token.Text;
  }

  bool EndsStatementBefore(const TBigToken& token) const {
    // These end the statement even while a CASE is still open, so this test must come before the
    // one on case_columns_.
    if (token.Kind == btEndLoop || token.Kind == btEndIf) return true;
    if (!case_columns_.empty()) return false;  // ELSE and END of a CASE belong to it
    // With no CASE open, an END can only close an enclosing block, so it is not part of the
    // statement.
    if (token.Kind == btCaseEnd) return true;
    return (token.Kind == btWord || token.Kind == btOther || token.Kind == btSection) &&
           Contains(format_.BlockEndWords, SqlUpperCase(token.Text));
  }

  // Routes one token. Inside a statement it goes to Emit; outside, it is copied with its own
  // blanks unless it opens a statement.
  void Process(const TBigToken& token, const TBigToken& next) {
    if (in_statement_) {
      if (EndsStatementBefore(token)) {
        EndStatement();
        // in_statement_ is now false, so the second call handles the token as outside text and
        // goes no deeper. The token is thus copied, or opens the next statement.
        Process(token, next);
        return;
      }
      if (Emit(token, next)) EndStatement();
      return;
    }
    if ((options_.Flags & sfFormatStatements) == 0) {
      Copy(token);
      return;
    }
    // After GRANT, CREATE and the like, everything up to and including the next semicolon is
    // copied, so a SELECT inside a CREATE VIEW is left alone.
    if (cancelled_) {
      Copy(token);
      if (token.Kind == btSemicolon) cancelled_ = false;
      return;
    }
    // Returning here leaves after_begin_ as it is, so a comment between BEGIN and the first
    // statement does not stop that statement from being recognised.
    if (IsCommentKind(token.Kind)) {
      Copy(token);
      return;
    }
    const bool word = token.Kind == btWord || token.Kind == btOther || token.Kind == btSection;
    const std::u16string upper = word ? SqlUpperCase(token.Text) : std::u16string();
    if (word && (upper == u"GRANT" || upper == u"REVOKE" || upper == u"CREATE" ||
                 upper == u"ALTER" || upper == u"TERM")) {
      cancelled_ = true;
      after_begin_ = false;
      Copy(token);
      return;
    }
    bool opens = false;
    if (token.Kind == btSection) {
      opens = Contains(format_.StatementWords, FirstWord(token.Text)) &&
              format_.CanOpenStatement(token, next);
    } else if (word && (upper == u"AS" || (format_.is_opens_statement_ && upper == u"IS"))) {
      opens = true;
    }
    // The first token after BEGIN opens a statement whatever its word, unless it is a semicolon or
    // itself ends a block.
    if (!opens && after_begin_) opens = !EndsStatementBefore(token) && token.Kind != btSemicolon;
    after_begin_ = word && upper == u"BEGIN";
    if (!opens) {
      Copy(token);
      return;
    }
    BeginStatement(token, next);
  }

  void BeginStatement(const TBigToken& token, const TBigToken& next) {
    in_statement_ = true;
    // The first token keeps its original blanks, and its column becomes the indent of the
    // statement: a SELECT at column 4 puts the following FROM at column 4 too.
    out_ += token.Blanks;
    range_start_ = out_.size();
    base_ = Indent(Column());
    line_start_ = base_;
    section_ = scNone;
    paren_depth_ = 0;
    blocks_.clear();
    case_columns_.clear();
    had_statement_section_ = false;
    pending_ = false;
    first_ = true;
    // The blanks are already written, so Prefix must add nothing before the first token.
    no_prefix_once_ = true;
    prev_kind_ = btNotRead;
    if (Emit(token, next)) EndStatement();
  }

  void EndStatement() {
    DropTrailingBreak();
    in_statement_ = false;
    // Recorded after the added break is dropped and before any later text is appended, so the
    // range covers just the statement. Wrap relies on these offsets into out_.
    ranges_.push_back({range_start_, out_.size()});
    blocks_.clear();
    case_columns_.clear();
    paren_depth_ = 0;
    pending_ = false;
    no_prefix_once_ = false;
  }

  // Emits one token of a formatted statement; true when the statement ends with it.
  bool Emit(const TBigToken& token, const TBigToken& next) {
    const std::u16string text = Recase(token);
    // Taken before the switch, since an opening or closing parenthesis changes blocks_. The token
    // is therefore laid out by the level it was met on.
    const bool formatting = Formatting();
    const bool first = first_;
    first_ = false;
    bool ends = false;
    switch (token.Kind) {
      case btSection: {
        // Set before any layout decision, because OneLine and the SectionLayout test below look at
        // the new section.
        section_ = token.SectionCode;
        const std::u16string word = FirstWord(token.Text);
        if (word == u"SELECT" || word == u"INSERT" || word == u"UPDATE" || word == u"DELETE" ||
            word == u"EXECUTE" || word == u"EXEC")
          had_statement_section_ = true;
        if (formatting) {
          if (first) {
            out_ += Prefix();
            // The SELECT of a sub-select stays beside its parenthesis and sets the indent for its
            // own sections. Prefix must be written first, or the column would be taken too early.
            if (!blocks_.empty()) base_ = Indent(Column());
          } else {
            StartLine(base_);
          }
          no_prefix_once_ = false;
          Put(std::u16string(), text);
          const bool indented = (options_.SectionLayout & SectionBitOf(section_)) != 0;
          if (indented) {
            // An indented section puts its contents on the next line, IndentStep deeper than the
            // keyword.
            line_start_ = base_ + Indent(options_.IndentStep);
            if (next.Kind != btSection && !IsCommentKind(next.Kind)) EndLine(next);
          } else {
            // Otherwise the contents follow the keyword and later lines align with them: with base
            // 0, "SELECT" gives column 6 + 1 = 7 and "ORDER BY" gives 9.
            line_start_ = base_ + Indent(static_cast<int>(text.size()) + 1);
          }
        } else {
          Put(Prefix(), text);
        }
        break;
      }
      case btJoin:
        if (formatting && section_ == scFrom && !OneLine() && !first) {
          StartLine(line_start_);
          Put(std::u16string(), text);
        } else {
          Put(Prefix(), text);
        }
        break;
      case btComma:
        // After a comment the line is already broken, so the comma needs the indent. In other
        // cases it follows the previous token without a blank.
        if (pending_) out_ += line_start_;
        Put(std::u16string(), text);
        // Commas inside parentheses, such as those between function arguments, do not break the
        // line. A sub-select starts again at depth 0, so its own column list does.
        if (paren_depth_ == 0 && formatting) EndLine(next);
        break;
      case btOpenParen: {
        const bool sub_select = next.Kind == btSection && FirstWord(next.Text) == u"SELECT";
        // A keyword keeps a parenthesis attached only if the source wrote them together. A btOther
        // token gets it attached either way, so "f (x)" becomes "f(x)" unless sfParenApart is set.
        const bool glue_word =
            token.Blanks.empty() && (prev_kind_ == btWord || prev_kind_ == btJoin);
        if (sub_select && formatting && !OneLine() && !first &&
            (prev_kind_ == btJoin || prev_kind_ == btOther ||
             (prev_kind_ > 11 && prev_kind_ != btNotRead))) {
          StartLine(line_start_);
          Put(std::u16string(), text);
        } else if (!pending_ && !first && (options_.Flags & sfParenApart) == 0 &&
                   (prev_kind_ == btOther || glue_word)) {
          Put(std::u16string(), text);
        } else {
          Put(Prefix(), text);
        }
        // Counted before the block is saved, so the saved depth includes this parenthesis. From
        // depth 0, 1 is saved and the sub-select runs at 0; its closing parenthesis restores 1 and
        // then lowers it to 0.
        ++paren_depth_;
        // Before the statement has met a SELECT, INSERT or similar section, the parenthesis is
        // merely counted, and the SELECT inside is laid out at the statement's own level.
        if (sub_select && had_statement_section_) {
          blocks_.push_back({section_, base_, line_start_, paren_depth_});
          paren_depth_ = 0;
          first_ = true;
        }
        break;
      }
      case btCloseParen: {
        // Depth 0 inside a block means that the parentheses opened within the sub-select are all
        // closed, so this one belongs to the sub-select itself.
        const bool closes_block = !blocks_.empty() && paren_depth_ == 0;
        // The outer layout comes back before the parenthesis is written, so on a fresh line it
        // takes the outer indent.
        if (closes_block) {
          const TSavedBlock saved = blocks_.back();
          blocks_.pop_back();
          section_ = saved.section;
          base_ = saved.base;
          line_start_ = saved.line_start;
          paren_depth_ = saved.paren_depth;
        }
        if ((options_.Flags & sfKeepPrefixes) != 0) {
          Put(Prefix(), text);
        } else if ((options_.Flags & sfSubSelects) != 0 && pending_) {
          Put(line_start_, text);
        } else {
          Put(std::u16string(), text);
        }
        --paren_depth_;
        if (closes_block) {
          if ((options_.Flags & sfSubSelects) != 0 && Formatting() && !OneLine() &&
              next.Kind != btComma && next.Kind != btCloseParen && next.Kind != btSemicolon)
            EndLine(next);
        } else if (paren_depth_ < 0) {
          // This parenthesis was opened before the statement began, as in "IF EXISTS (SELECT
          // ...)", so the statement ends with it and the text after it is copied.
          ends = true;
        }
        break;
      }
      case btAndOr:
        // Only conditions of a WHERE section are split over lines; elsewhere AND and OR stay in
        // the running line.
        if (formatting && section_ == scWhere && !OneLine()) {
          switch (options_.AndOrLayout) {
            case aoOwnLine:
              StartLine(line_start_);
              Put(u" ", text);
              EndLine(next);
              break;
            case aoStartsLine:
              StartLine(line_start_);
              Put(std::u16string(), text);
              break;
            default:
              Put(Prefix(), text);
              // In the remaining layout the operator stays at the end of its line and the next
              // condition starts a new one.
              EndLine(next);
              break;
          }
        } else {
          Put(Prefix(), text);
        }
        break;
      case btLineComment:
        if (!pending_ && token.LineBreak && prev_kind_ != btLineComment && !first) {
          StartLine(line_start_);
          Put(std::u16string(), text);
        } else {
          Put(Prefix(), text);
        }
        // The comment runs to the end of its line: what follows starts a new one.
        if (text.empty() || !IsLineBreakChar(text.back())) {
          // Without this break the following token would become part of the comment.
          if (next.Kind != btEnd) out_ += kLineBreak;
        }
        pending_ = true;
        // Marks the break as the comment's own, so DropTrailingBreak leaves it in place when the
        // statement ends here.
        inserted_break_end_ = std::u16string::npos;
        break;
      case btComment:
        Put(Prefix(), text);
        if (!OneLine() && next.Kind != btComma && next.Kind != btCloseParen &&
            next.Kind != btSemicolon)
          EndLine(next);
        break;
      case btSemicolon:
        Put(std::u16string(), text);
        ends = true;
        break;
      case btCase:
        Put(Prefix(), text);
        // The column is read after "CASE" is written, so it lies 4 beyond the word's start. Taking
        // off 2 gives the WHEN column: a CASE at column 7 stores 7 + 4 - 2 = 9. The stack lets
        // nested CASEs each keep their own column.
        case_columns_.push_back(Column() - 2);
        break;
      case btWhen:
        if (formatting && !case_columns_.empty()) {
          StartLine(Indent(case_columns_.back()));
          Put(std::u16string(), text);
        } else {
          Put(Prefix(), text);
        }
        break;
      case btCaseEnd:
        if (formatting && !case_columns_.empty()) {
          // Two less than the WHEN column is the column of the CASE itself, so END stands beneath
          // it.
          StartLine(Indent(case_columns_.back() - 2));
          Put(std::u16string(), text);
        } else {
          Put(Prefix(), text);
        }
        if (!case_columns_.empty()) case_columns_.pop_back();
        break;
      default:
        // An empty token writes nothing, which keeps a pending indent for the next token.
        if (!text.empty()) Put(Prefix(), text);
        break;
    }
    prev_kind_ = token.Kind;
    no_prefix_once_ = false;
    return ends;
  }

  // Long-line wrapping inside formatted statements: a token (not a comment, not the first on
  // its line, with blanks before it) that ends beyond the line width moves to a new line at
  // the column of its line's first token.
  std::u16string Wrap(const std::u16string& text) {
    // With no formatted statement or no positive width, the text is returned as it is.
    if (ranges_.empty() || options_.LineWidth <= 0) return text;
    std::unique_ptr<TTokenizer> tokenizer = parser_.MakeTokenizer();
    tokenizer->SetTextNoRead(text);
    std::u16string result;
    int column = format_.StartColumn;
    int line_first = -1;  // column of the current line's first token; -1: none yet
    for (;;) {
      const TToken& token = tokenizer->NextToken();
      // Finds where the token stands after its blanks. A CR or LF sets the column back to 0, and
      // any other blank, a tab included, counts as one.
      int token_column = column;
      bool broken = false;
      for (size_t i = 0; i < token.Blanks.size(); ++i) {
        if (IsLineBreakChar(token.Blanks[i])) {
          token_column = 0;
          broken = true;
        } else {
          ++token_column;
        }
      }
      if ((token.Flags & tfEnd) != 0) {
        result += token.Blanks;
        break;
      }
      if (broken) line_first = -1;
      const bool first_on_line = line_first < 0;
      // Position counts from 1, while the ranges hold offsets from 0. Both refer to the text
      // before wrapping, so breaks added to result do not shift the comparison.
      const size_t offset = static_cast<size_t>(token.Position - 1);
      const int length = static_cast<int>(token.Text.size());
      // The last test demands that the move gains room. With width 80 and a line starting at
      // column 7, a token of 10 at column 75 would end at 85, so it moves to column 7. A token
      // wider than the line is moved but not split.
      if (!first_on_line && !token.Blanks.empty() && (token.Flags & tfComment) == 0 &&
          InRange(offset) && token_column + length > options_.LineWidth &&
          line_first < token_column) {
        result += kLineBreak;
        result += Indent(line_first);
        token_column = line_first;
      } else {
        result += token.Blanks;
      }
      if (first_on_line) line_first = token_column;
      result += token.Text;
      // A token may itself contain breaks, as a block comment can, so the column is counted from
      // its last one. If the token ends with a break, the next token is first on its line;
      // otherwise the rest of this line counts as starting at column 0.
      const size_t last_break = token.Text.find_last_of(u"\r\n");
      if (last_break == std::u16string::npos) {
        column = token_column + length;
      } else {
        column = static_cast<int>(token.Text.size() - last_break - 1);
        line_first = last_break + 1 == token.Text.size() ? -1 : 0;
      }
    }
    return result;
  }

  bool InRange(size_t offset) const {
    for (const auto& [start, end] : ranges_) {
      // The start is excluded, so the first token of a statement is never moved away from the text
      // before it.
      if (offset > start && offset < end) return true;
    }
    return false;
  }

  TSQLFormat& format_;
  const TSQLFormatOptions& options_;
  TSimpleSqlParser& parser_;
  std::unique_ptr<TTokenizer> pieces_;

  std::u16string out_;
  std::vector<std::pair<size_t, size_t>> ranges_;  // the formatted statements in out_
  size_t range_start_ = 0;
  size_t inserted_break_end_ = std::u16string::npos;

  bool in_statement_ = false;
  bool cancelled_ = false;
  bool after_begin_ = false;
  bool had_statement_section_ = false;
  // True while the current line is empty and its indent still has to be written.
  bool pending_ = false;
  bool first_ = false;
  bool no_prefix_once_ = false;
  std::u16string base_;
  std::u16string line_start_;
  std::uint8_t section_ = scNone;
  // Open parentheses within the current statement or sub-select; entering a sub-select starts the
  // count again at 0.
  int paren_depth_ = 0;
  std::vector<TSavedBlock> blocks_;
  std::vector<int> case_columns_;
  std::uint8_t prev_kind_ = btNotRead;
};

// --- TSQLFormat ---

TSQLFormat::TSQLFormat(TComponent* owner) : TComponent(owner) {
  StatementWords = UpperWords(u"SELECT,INSERT,UPDATE,DELETE,EXEC,EXECUTE");
}

TSQLFormat::~TSQLFormat() = default;

void TSQLFormat::SetText(const std::u16string& text) {
  output_.clear();
  text_ = text;
}

std::u16string TSQLFormat::FormatResult() {
  // FormatFromColumn leaves its column behind, so a whole-text run must set it back or its first
  // line would be measured wrongly.
  StartColumn = 0;
  if (!parser_) {
    output_ = text_;
    return output_;
  }
  TRun run(*this, *parser_);
  output_ = run.Run(text_);
  return output_;
}

// Formats the text as a selection whose first character stands at the given column, counted from
// 1. Column 5 gives StartColumn 4, and values below 1 count as 1.
std::u16string TSQLFormat::FormatFromColumn(int column) {
  Options.Flags |= sfSelection;
  const std::uint8_t flags = Options.Flags;
  std::u16string result;
  if (!parser_) {
    result = text_;
  } else {
    StartColumn = std::max(column - 1, 0);
    TRun run(*this, *parser_);
    result = run.Run(text_);
  }
  // sfSelection holds for this run alone and is cleared even if the caller had set it.
  Options.Flags = static_cast<std::uint8_t>(flags & ~sfSelection);
  output_ = result;
  return result;
}

std::u16string TSQLFormat::Indent(int n) {
  // A negative count gives an empty string instead of wrapping round to a huge size.
  return std::u16string(static_cast<size_t>(std::max(n, 0)), u' ');
}

bool TSQLFormat::CanOpenStatement(const TBigToken&, const TBigToken&) const {
  return true;
}

// --- Dialects ---

TMSSQLFormat::TMSSQLFormat(TComponent* owner) : TSQLFormat(owner) {
  InitDialect();
}

void TMSSQLFormat::InitDialect() {
  parser_ = std::make_unique<TSimpleMSSQLParser>();
  BlockEndWords = UpperWords(u"GO,BEGIN");
}

bool TMSSQLFormat::CanOpenStatement(const TBigToken& token, const TBigToken& next) const {
  // EXECUTE AS switches the security context and runs no procedure, so it does not open a
  // statement.
  return !(token.SectionCode == scExecute && SqlUpperCase(next.Text) == u"AS");
}

TIBSQLFormat::TIBSQLFormat(TComponent* owner) : TSQLFormat(owner) {
  InitDialect();
}

void TIBSQLFormat::InitDialect() {
  parser_ = std::make_unique<TSimpleIBParser>();
  // A statement ends before any of these words, and the word itself is then handled as text
  // outside it.
  BlockEndWords = UpperWords(u"BEGIN,IF,DO,SUSPEND,ELSE");
}

TMySQLFormat::TMySQLFormat(TComponent* owner) : TSQLFormat(owner) {
  InitDialect();
}

void TMySQLFormat::InitDialect() {
  parser_ = std::make_unique<TSimpleMySQLParser>();
  BlockEndWords = UpperWords(u"LOOP");
}

TPgSQLFormat::TPgSQLFormat(TComponent* owner) : TSQLFormat(owner) {
  InitDialect();
}

void TPgSQLFormat::InitDialect() {
  parser_ = std::make_unique<TSimplePgSQlParser>();
  BlockEndWords = UpperWords(u"LOOP");
}

TOraSQLFormat::TOraSQLFormat(TComponent* owner) : TSQLFormat(owner) {
  InitDialect();
}

void TOraSQLFormat::InitDialect() {
  parser_ = std::make_unique<TSimpleOraSQlParser>();
  BlockEndWords = UpperWords(u"LOOP");
  // Lets IS open a statement as AS does, since Oracle accepts either word before a routine's body.
  is_opens_statement_ = true;
}

TDB2SQLFormat::TDB2SQLFormat(TComponent* owner) : TSQLFormat(owner) {
  InitDialect();
}

std::unique_ptr<TSQLFormat> CreateSQLFormat(TSQLFormatDialect dialect) {
  switch (dialect) {
    case TSQLFormatDialect::MSSQL:
      return std::make_unique<TMSSQLFormat>();
    case TSQLFormatDialect::InterBase:
      return std::make_unique<TIBSQLFormat>();
    case TSQLFormatDialect::PostgreSQL:
      return std::make_unique<TPgSQLFormat>();
    case TSQLFormatDialect::Oracle:
      return std::make_unique<TOraSQLFormat>();
    case TSQLFormatDialect::DB2:
      return std::make_unique<TDB2SQLFormat>();
    case TSQLFormatDialect::MySQL:
    // A value outside the enumeration falls back to the MySQL formatter, so the result is not
    // null.
    default:
      return std::make_unique<TMySQLFormat>();
  }
}

// Formats the selection, or the whole text when the selection is empty, and returns the full new
// text with the position and length of the formatted part.
TSQLFormatEdit FormatSqlText(const std::u16string& text, std::size_t selection_start,
                             std::size_t selection_length, TSQLFormatDialect dialect,
                             const TSQLFormatOptions& options) {
  std::unique_ptr<TSQLFormat> format = CreateSQLFormat(dialect);
  format->Options = options;
  format->Options.Flags = static_cast<std::uint8_t>(options.Flags & ~sfSelection);
  // Both values are clamped to the text. A start beyond the end leaves a length of 0, so the whole
  // text is formatted.
  const std::size_t start = std::min(selection_start, text.size());
  const std::size_t length = std::min(selection_length, text.size() - start);
  TSQLFormatEdit edit;
  if (length == 0) {
    format->SetText(text);
    edit.Text = format->FormatResult();
    edit.Start = 0;
    edit.Length = edit.Text.size();
    return edit;
  }
  // Start 0 is handled apart because start - 1 would wrap round to the largest value and make the
  // search cover the whole text.
  const size_t last_break =
      start == 0 ? std::u16string::npos : text.find_last_of(u"\r\n", start - 1);
  const std::size_t line_begin = last_break == std::u16string::npos ? 0 : last_break + 1;
  format->SetText(text.substr(start, length));
  // The column places the selection within its line, so later lines align with its first word:
  // start 12 on a line beginning at 10 gives column 3.
  const std::u16string formatted =
      format->FormatFromColumn(static_cast<int>(start - line_begin) + 1);
  edit.Text = text.substr(0, start) + formatted + text.substr(start + length);
  edit.Start = start;
  edit.Length = formatted.size();
  return edit;
}

}  // namespace dv
