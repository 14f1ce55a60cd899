#include "metadata/mysql/my_routine_texts.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>

#include "baseapp/sql_tokenizer.h"
#include "dataaccess/sql/mysql_literals.h"
#include "dataaccess/sql/sql_quoted_text.h"
#include "metadata/model/meta_object_model.h"
#include "metadata/mysql/my_database.h"
#include "metadata/mysql/my_parameters.h"
#include "metadata/mysql/my_type_texts.h"
#include "platform/exceptions.h"
#include "platform/format.h"
#include "platform/text_conv.h"

namespace dv {

namespace {

constexpr char16_t kBackquote = u'`';

bool AtEnd(const TToken& token) {
  return (token.Flags & tfEnd) != 0;
}

bool IsKeyword(const TToken& token, std::u16string_view word) {
  return (token.Flags & tfKeyword) != 0 && SameText(token.Text, word);
}

bool IsSymbol(const TToken& token, std::u16string_view text) {
  return (token.Flags & tfSymbol) != 0 && token.Text == text;
}

// A plain word or an identifier (backquoted or not); no keyword, string or symbol.
bool IsNameToken(const TToken& token) {
  return (token.Flags & (tfWord | tfIdentifier)) != 0;
}

// Whether the name token, without its backquotes, is the name looked for (case-insensitive for
// the letters AnsiSameText folds, so that non-ASCII names match as well).
bool NameMatches(const TToken& token, const std::string& name) {
  return IsNameToken(token) &&
         AnsiSameText(Utf16ToUtf8(DequoteWideStr(token.Text, kBackquote)), name);
}

// The token's text as an integer; 0 when it is none or out of range.
std::int32_t TokenInteger(const TToken& token) {
  std::int64_t value = 0;
  if (!TryStrToInt64(Utf16ToUtf8(token.Text), value)) return 0;
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max())
    return 0;
  return static_cast<std::int32_t>(value);
}

// Edits a UTF-16 copy of the tokenized text at token positions: the shift keeps track of the
// difference between positions in the edited text and in the tokenized one, both counted in
// UTF-16 code units.
class TTextEditor {
 public:
  explicit TTextEditor(const std::u16string& text) : text_(text) {}

  // Replaces Length units at the tokenized text's 1-based Position by Insert.
  void Replace(std::int32_t position, std::size_t length, std::u16string_view insert) {
    const std::size_t index = Index(position);
    const std::size_t count = std::min(length, text_.size() - index);
    text_.replace(index, count, insert);
    shift_ += static_cast<std::int64_t>(insert.size()) - static_cast<std::int64_t>(count);
    changed_ = true;
  }
  // Inserts before the character at the tokenized text's 1-based Position (at the end when the
  // position lies beyond it).
  void Insert(std::int32_t position, std::u16string_view insert) {
    text_.insert(Index(position), insert);
    shift_ += static_cast<std::int64_t>(insert.size());
    changed_ = true;
  }

  // The edited text, or the original bytes when nothing was edited.
  std::string Result(const std::string& original) const {
    return changed_ ? Utf16ToUtf8(text_) : original;
  }

 private:
  std::size_t Index(std::int32_t position) const {
    const std::int64_t index = static_cast<std::int64_t>(position) - 1 + shift_;
    if (index < 0) return 0;
    return std::min(text_.size(), static_cast<std::size_t>(index));
  }

  std::u16string text_;
  std::int64_t shift_ = 0;
  bool changed_ = false;
};

// The walk of the replacing and renaming routines: from the token after the first keyword
// Keyword, every name token equal to OldName - followed by a point when Qualifier, not followed
// by one otherwise - is replaced by NewName or removed (a qualifier with its point); the first
// one only unless All.
void ReplaceNameAfterKeyword(const std::string& text, std::u16string_view keyword,
                             const std::string& old_name, const std::string& new_name,
                             bool qualifier, bool all, std::string& result) {
  result = text;
  const std::string compared = Utf16ToUtf8(DequoteWideStr(Utf8ToUtf16(old_name), kBackquote));
  const std::u16string replacement = Utf8ToUtf16(new_name);
  const std::u16string wide = Utf8ToUtf16(text);

  TMySQLTokenizer tokenizer(false, false);
  tokenizer.SetText(wide);
  const TToken& token = tokenizer.Token();
  while (!AtEnd(token) && !IsKeyword(token, keyword)) tokenizer.NextToken();
  if (AtEnd(token)) return;
  tokenizer.NextToken();

  TTextEditor editor(wide);
  bool replaced = false;
  while (!AtEnd(token) && (all || !replaced)) {
    if (NameMatches(token, compared) && IsSymbol(tokenizer.PeekToken(), u".") == qualifier) {
      editor.Replace(token.Position, token.Text.size(), replacement);
      replaced = true;
      if (!qualifier) break;
      tokenizer.NextToken();  // the point
      if (replacement.empty()) editor.Replace(token.Position, 1, {});
      // The name after the point is the object's, even when it equals the qualifier.
      tokenizer.NextToken();
    }
    tokenizer.NextToken();
  }
  result = editor.Result(text);
}

constexpr std::u16string_view kClauseBreak = u"\r\n  ";
constexpr std::u16string_view kItemBreak = u"\r\n    ";

bool IsClauseKeyword(std::u16string_view upper) {
  return upper == u"SELECT" || upper == u"FROM" || upper == u"WHERE" || upper == u"ORDER" ||
         upper == u"HAVING" || upper == u"GROUP";
}

std::u16string UpperAscii(std::u16string_view text) {
  std::u16string result(text);
  for (char16_t& c : result)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - (u'a' - u'A'));
  return result;
}

// The position right after the token, or of the token that follows it when there is one.
std::int32_t NextItemPosition(TTokenizer& tokenizer) {
  const TToken& current = tokenizer.Token();
  const TToken& next = tokenizer.PeekToken();
  if (AtEnd(next)) return current.Position + static_cast<std::int32_t>(current.Text.size());
  return next.Position;
}

// Moves from the start of a CREATE PROCEDURE/FUNCTION text past the routine's (qualified) name,
// onto the token that should open its parameter list. EAbort at the end of the text.
void SkipToRoutineParameters(TTokenizer& tokenizer) {
  const TToken& token = tokenizer.Token();
  while (!IsKeyword(token, u"CREATE")) tokenizer.NextToken();
  while (!IsKeyword(token, u"PROCEDURE") && !IsKeyword(token, u"FUNCTION")) tokenizer.NextToken();
  tokenizer.NextToken();
  tokenizer.NextToken();
  if (IsSymbol(token, u".")) {
    tokenizer.NextToken();
    tokenizer.NextToken();
  }
}

}  // namespace

std::string ExtractMyRoutineParams(const std::string& create_text) {
  std::u16string result;
  try {
    TMySQLTokenizer tokenizer(true, true);
    tokenizer.SetText(Utf8ToUtf16(create_text));
    const TToken& token = tokenizer.Token();
    SkipToRoutineParameters(tokenizer);
    if (!IsSymbol(token, u"(")) return {};
    tokenizer.NextToken();
    int depth = 1;
    for (;;) {
      if (IsSymbol(token, u"(")) {
        ++depth;
      } else if (IsSymbol(token, u")")) {
        if (depth == 1) break;
        --depth;
      }
      result += u' ';
      result += token.Text;
      tokenizer.NextToken();
    }
  } catch (const EAbort&) {
    // The end of the text came before the list was closed.
    return {};
  }
  return Utf16ToUtf8(result);
}

bool SplitMyRoutineCreateText(const std::string& create_text, TMyRoutineTextParts& parts) {
  const std::u16string wide = Utf8ToUtf16(create_text);
  std::size_t open_index = 0;
  std::size_t close_index = 0;
  try {
    TMySQLTokenizer tokenizer(true, true);
    tokenizer.SetText(wide);
    const TToken& token = tokenizer.Token();
    SkipToRoutineParameters(tokenizer);
    if (!IsSymbol(token, u"(") || token.Position < 1) return false;
    open_index = static_cast<std::size_t>(token.Position - 1);
    int depth = 0;
    for (;;) {
      if (IsSymbol(token, u"(")) {
        ++depth;
      } else if (IsSymbol(token, u")") && --depth == 0) {
        break;
      }
      tokenizer.NextToken();
    }
    if (token.Position < 1) return false;
    close_index = static_cast<std::size_t>(token.Position - 1);
  } catch (const EAbort&) {
    return false;  // the list is not closed
  }
  if (close_index <= open_index || close_index >= wide.size()) return false;

  // The rest of the closing line: nothing, or the return type.
  std::size_t line_end = wide.find(u'\n', close_index + 1);
  if (line_end == std::u16string::npos) return false;
  std::u16string_view line(wide.data() + close_index + 1, line_end - close_index - 1);
  auto trim = [](std::u16string_view text) {
    while (!text.empty() && (text.front() == u' ' || text.front() == u'\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == u' ' || text.back() == u'\t' || text.back() == u'\r'))
      text.remove_suffix(1);
    return text;
  };
  line = trim(line);
  std::u16string_view returns;
  if (!line.empty()) {
    constexpr std::u16string_view kReturns = u"RETURNS";
    if (line.size() <= kReturns.size() || !SameText(line.substr(0, kReturns.size()), kReturns) ||
        (line[kReturns.size()] != u' ' && line[kReturns.size()] != u'\t'))
      return false;
    returns = trim(line.substr(kReturns.size()));
  }
  // The characteristics: one line each, indented by four blanks.
  std::size_t body_start = line_end + 1;
  while (wide.compare(body_start, 4, u"    ") == 0) {
    const std::size_t next = wide.find(u'\n', body_start);
    if (next == std::u16string::npos) return false;
    body_start = next + 1;
  }
  parts.Params = Utf16ToUtf8(wide.substr(open_index + 1, close_index - open_index - 1));
  parts.Returns = Utf16ToUtf8(returns);
  parts.Body = Utf16ToUtf8(wide.substr(body_start));
  return true;
}

bool ParseMyRoutineParams(const std::string& param_text, TMyParameters& parameters,
                          const TMyDatabase* database) {
  parameters.Clear();
  const int version = database ? database->ServerVersion : 0;
  TMySQLTokenizer tokenizer(true, false);
  tokenizer.SetText(Utf8ToUtf16(param_text));
  const TToken& token = tokenizer.Token();
  while (!AtEnd(token)) {
    TMyParameter* parameter = parameters.Add();
    if (SameText(token.Text, u"IN")) {
      parameter->SetParamType(myptIn);
      tokenizer.NextToken();
    } else if (SameText(token.Text, u"OUT")) {
      parameter->SetParamType(myptOut);
      tokenizer.NextToken();
    } else if (SameText(token.Text, u"INOUT")) {
      parameter->SetParamType(myptInOut);
      tokenizer.NextToken();
    }
    parameter->SetName(Utf16ToUtf8(DequoteWideStr(token.Text, kBackquote)));
    tokenizer.NextToken();
    const TMyFieldType type = GetMyFieldType(Utf16ToUtf8(token.Text));
    parameter->SetDataType(type);
    tokenizer.NextToken();

    if (IsSymbol(token, u"(")) {
      tokenizer.NextToken();
      if (!IsSymbol(token, u")")) {
        if (MyTypeHasScale(type) || MyTypeHasLength(type, version)) {
          parameter->SetDataSize(TokenInteger(token));
          tokenizer.NextToken();
          if (IsSymbol(token, u",")) {
            tokenizer.NextToken();
            parameter->SetDataPrec(TokenInteger(token));
            tokenizer.NextToken();
          }
          tokenizer.NextToken();
        } else if (MyTypeHasValues(type)) {
          std::u16string values;
          while (!AtEnd(token) && !IsSymbol(token, u")")) {
            values += token.Text;
            tokenizer.NextToken();
          }
          parameter->SetDataEnum(Utf16ToUtf8(values));
          tokenizer.NextToken();
        } else {
          return false;
        }
      }
    }

    while (!AtEnd(token) && !IsSymbol(token, u",")) {
      if (SameText(token.Text, u"UNSIGNED")) {
        parameter->IncludeFlag(mypfUnsigned);
      } else if (SameText(token.Text, u"ZEROFILL")) {
        parameter->IncludeFlag(mypfZeroFill);
      } else if (SameText(token.Text, u"BINARY")) {
        parameter->IncludeFlag(mypfBinary);
      } else if (SameText(token.Text, u"ASCII")) {
        parameter->IncludeFlag(mypfASCII);
      } else if (SameText(token.Text, u"UNICODE")) {
        parameter->IncludeFlag(mypfUnicode);
      }
      tokenizer.NextToken();
    }
    tokenizer.NextToken();
  }
  return true;
}

void ReplaceMyViewQualifier(const std::string& text, const std::string& old_name,
                            const std::string& new_name, std::string& result, bool all) {
  ReplaceNameAfterKeyword(text, u"VIEW", old_name, new_name, true, all, result);
}

void RenameMyViewInText(const std::string& text, const std::string& old_name,
                        const std::string& new_name, std::string& result) {
  ReplaceNameAfterKeyword(text, u"VIEW", old_name, new_name, false, false, result);
}

void RenameMyProcedureInText(const std::string& text, const std::string& old_name,
                             const std::string& new_name, std::string& result) {
  ReplaceNameAfterKeyword(text, u"PROCEDURE", old_name, new_name, false, false, result);
}

void RenameMyFunctionInText(const std::string& text, const std::string& old_name,
                            const std::string& new_name, std::string& result) {
  ReplaceNameAfterKeyword(text, u"FUNCTION", old_name, new_name, false, false, result);
}

std::string DequoteMyIdentifiers(const std::string& text) {
  const std::u16string wide = Utf8ToUtf16(text);
  TMySQLTokenizer tokenizer(false, false);
  tokenizer.SetText(wide);
  TTextEditor editor(wide);
  for (const TToken& token = tokenizer.Token(); !AtEnd(token); tokenizer.NextToken()) {
    if (IsNameToken(token) && (token.Flags & tfQuoted) != 0)
      editor.Replace(token.Position, token.Text.size(), DequoteWideStr(token.Text, kBackquote));
  }
  return editor.Result(text);
}

std::string FormatMyViewSelect(const std::string& text) {
  const std::u16string wide = Utf8ToUtf16(text);
  TMySQLTokenizer tokenizer(false, false);
  tokenizer.SetText(wide);
  TTextEditor editor(wide);
  bool in_select_list = false;
  int depth = 0;
  for (const TToken& token = tokenizer.Token(); !AtEnd(token); tokenizer.NextToken()) {
    if ((token.Flags & tfKeyword) != 0) {
      const std::u16string upper = UpperAscii(token.Text);
      if (upper == u"SELECT") {
        in_select_list = true;
      } else if (upper == u"FROM") {
        in_select_list = false;
      }
      if (!IsClauseKeyword(upper)) continue;
      const std::int32_t clause = token.Position;
      if ((upper == u"ORDER" || upper == u"GROUP") && IsKeyword(tokenizer.PeekToken(), u"BY"))
        tokenizer.NextToken();
      const std::int32_t first_item = NextItemPosition(tokenizer);
      editor.Insert(clause, kClauseBreak);
      editor.Insert(first_item, kItemBreak);
    } else if (in_select_list && (token.Flags & tfSymbol) != 0) {
      if (token.Text == u"(") {
        ++depth;
      } else if (token.Text == u")") {
        if (depth > 0) --depth;
      } else if (token.Text == u"," && depth == 0) {
        editor.Insert(NextItemPosition(tokenizer), kItemBreak);
      }
    }
  }
  return editor.Result(text);
}

std::string TrimMyStatementEnd(const std::string& text) {
  std::size_t length = text.size();
  while (length > 0) {
    const auto c = static_cast<unsigned char>(text[length - 1]);
    if (c > 32 && c != ';') break;
    --length;
  }
  return text.substr(0, length);
}

}  // namespace dv
