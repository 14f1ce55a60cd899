// The RTF reader: a tokenizer over the bytes and a stack of group states.
#include "platform/rtf_reader.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <map>

#include "platform/text_conv.h"

namespace dv {

namespace {

// Where the text of a group goes.
enum class TDestination : std::uint8_t { kText, kFontTable, kColorTable, kSkip };

// The formatting state of one group; a group starts with its parent's.
struct TGroupState {
  TDestination destination = TDestination::kText;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike = false;
  // Checked in AppendText, which drops hidden text; paragraph ends inside hidden text still count.
  bool hidden = false;
  int font = -1;  // -1: the document's default font
  int half_points = 24;
  int foreground = -1;  // an index of the colour table, -1 for none
  int background = -1;
  int fallback_count = 1;  // \uc
};

struct TFontEntry {
  std::u16string name;
  int code_page = 0;  // 0: the document's
};

// In half points: 24 is a 12 point font.
constexpr int kDefaultHalfPoints = 24;
constexpr int kMaxHalfPoints = 3276;  // 1638 points, beyond what any writer gives
// Letters of a control word beyond this count are consumed but not stored, so an overlong word
// cannot grow the string without bound.
constexpr std::size_t kMaxWordLength = 32;

// The code page of a font's character set (\fcharset); 0 for the document's own.
int CharsetCodePage(int charset) {
  switch (charset) {
    case 2:
      return 1252;  // symbol fonts: their bytes are glyph numbers
    case 77:
      return 10000;
    case 128:
      return 932;
    case 129:
      return 949;
    case 130:
      return 1361;
    case 134:
      return 936;
    case 136:
      return 950;
    case 161:
      return 1253;
    case 162:
      return 1254;
    case 163:
      return 1258;
    case 177:
      return 1255;
    case 178:
      return 1256;
    case 186:
      return 1257;
    case 204:
      return 1251;
    case 222:
      return 874;
    case 238:
      return 1250;
    case 255:
      return 437;
    default:
      // Zero makes the callers, which test for a page above 0, fall back to the document's code
      // page.
      return 0;
  }
}

// ASCII letters only, whatever the locale; bytes above 127 end a control word.
bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsRtfDigit(char c) {
  return c >= '0' && c <= '9';
}

// The value of one hex digit, for example 14 for 'e' or 'E'. The -1 for anything else is what
// stops the digit loop in ReadSymbol.
int RtfHexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Bytes of a code page to UTF-16 through the C library's converters; a byte they cannot decode
// gives U+FFFD. One converter per code page, opened when first needed.
class TCodePageDecoder {
 public:
  TCodePageDecoder() = default;
  // The class owns its converter handles, so a copy would close each of them a second time.
  TCodePageDecoder(const TCodePageDecoder&) = delete;
  TCodePageDecoder& operator=(const TCodePageDecoder&) = delete;
  ~TCodePageDecoder() {
    for (const auto& [code_page, converter] : converters_)
      if (converter != Invalid()) iconv_close(converter);
  }

  // Windows-1252 and UTF-8 have converters of their own and bypass iconv. A code page that the C
  // library does not know is decoded as 1252 rather than lost.
  std::u16string Decode(std::string_view bytes, int code_page) {
    if (code_page == 1252 || code_page <= 0) return Utf8ToUtf16(Windows1252ToUtf8(bytes));
    if (code_page == 65001) return Utf8ToUtf16(bytes);
    iconv_t converter = Converter(code_page);
    if (converter == Invalid()) return Utf8ToUtf16(Windows1252ToUtf8(bytes));
    // The converter is kept between calls; this puts it back in its initial state so nothing left
    // from an earlier text affects this one.
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    std::string utf8;
    std::string input(bytes);
    char* in = input.data();
    std::size_t in_left = input.size();
    char buffer[256];
    while (in_left > 0) {
      char* put = buffer;
      std::size_t out_left = sizeof buffer;
      // iconv advances in and put and lowers both counts itself, so whatever was converted before
      // an error is already in the buffer and is appended before the result is looked at.
      const std::size_t done = iconv(converter, &in, &in_left, &put, &out_left);
      utf8.append(buffer, static_cast<std::size_t>(put - buffer));
      if (done != static_cast<std::size_t>(-1)) continue;
      // The output buffer was full. It has just been emptied into utf8, so the next round goes on
      // from where in now points.
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL (a character cut short at the end): this byte is no character.
      AppendUtf8(utf8, 0xFFFD);
      // Stepping over just one byte guarantees progress and lets decoding resume at the very next
      // byte, which may start a valid character.
      ++in;
      --in_left;
      iconv(converter, nullptr, nullptr, nullptr, nullptr);
    }
    return Utf8ToUtf16(utf8);
  }

 private:
  static iconv_t Invalid() { return reinterpret_cast<iconv_t>(-1); }

  // Finds or opens the converter to UTF-8. Most pages are named by number, 932 giving "CP932"; two
  // need names of their own.
  iconv_t Converter(int code_page) {
    const auto found = converters_.find(code_page);
    if (found != converters_.end()) return found->second;
    const std::string name = code_page == 10000  ? std::string("MACINTOSH")
                             : code_page == 1361 ? std::string("JOHAB")
                                                 : "CP" + std::to_string(code_page);
    iconv_t converter = iconv_open("UTF-8", name.c_str());
    // A failed open is stored too, so an unsupported code page is tried once and not again for
    // every piece of text.
    converters_.emplace(code_page, converter);
    return converter;
  }

  std::map<int, iconv_t> converters_;
};

class TRtfParser {
 public:
  // Keeps a view, not a copy: the caller's bytes must outlive the parser.
  explicit TRtfParser(std::string_view bytes) : bytes_(bytes) {}

  // Runs the tokenizer once over the input; the result is moved out at the end, so a parser serves
  // for a single call. Bytes before the first "{" are passed over, and without any "{" the loop
  // does not run.
  TRtfText Read() {
    const std::size_t start = bytes_.find('{');
    position_ = start == std::string_view::npos ? bytes_.size() : start;
    while (position_ < bytes_.size() && !result_.complete) {
      const char c = bytes_[position_];
      if (c == '{') {
        ++position_;
        OpenGroup();
      } else if (c == '}') {
        ++position_;
        CloseGroup();
      } else if (c == '\\') {
        ++position_;
        ReadControl();
      } else {
        ++position_;
        ReadCharacter(c);
      }
    }
    // Needed when the input breaks off inside a group: text still pending is decoded, and the last
    // paragraph is kept even without a closing \par.
    FlushBytes();
    if (!paragraph_.runs.empty()) result_.paragraphs.push_back(std::move(paragraph_));
    return std::move(result_);
  }

 private:
  // Needs an open group. Callers check Skipping() or states_.empty() first, since back() on an
  // empty vector is undefined.
  TGroupState& State() { return states_.back(); }
  bool Skipping() const {
    // The empty test has to come first, as it guards the back() in the last test.
    return states_.empty() || excess_depth_ > 0 ||
           states_.back().destination == TDestination::kSkip;
  }

  void OpenGroup() {
    // Pending bytes belong to the enclosing group and must be decoded with its font and
    // destination before a new state goes on the stack.
    FlushBytes();
    fallback_left_ = 0;
    if (excess_depth_ > 0 || states_.size() >= static_cast<std::size_t>(kRtfMaxDepth)) {
      // Groups too deep get no state, only a count. Skipping() is true while the count is above 0,
      // so their text is dropped, and CloseGroup pairs their braces off before it pops a real
      // state.
      ++excess_depth_;
      return;
    }
    states_.push_back(states_.empty() ? TGroupState{} : states_.back());
  }

  void CloseGroup() {
    // Must run before the pop, while the state the bytes were written under is still on top.
    FlushBytes();
    fallback_left_ = 0;
    if (excess_depth_ > 0) {
      --excess_depth_;
      return;
    }
    if (states_.empty()) return;  // a "}" too many
    const TDestination closing = states_.back().destination;
    states_.pop_back();
    if (closing == TDestination::kFontTable &&
        (states_.empty() || states_.back().destination != TDestination::kFontTable))
      EndFontEntry();
    else if (closing == TDestination::kFontTable && !font_name_.empty())
      EndFontEntry();  // an entry group {\f1 Name} without its ";"
    // The outermost group has closed. This stops the loop in Read, so bytes after it are ignored,
    // and it is the one place that marks the text complete.
    if (states_.empty()) result_.complete = true;
  }

  // A character of the text (not a control): CR and LF are no text in RTF.
  void ReadCharacter(char c) {
    if (c == '\r' || c == '\n' || c == '\0') return;
    if (fallback_left_ > 0) {
      --fallback_left_;
      return;
    }
    if (Skipping()) return;
    if (c == '\t') {
      FlushBytes();
      AppendText(u"\t");
      return;
    }
    switch (State().destination) {
      case TDestination::kFontTable:
        if (c == ';') {
          EndFontEntry();
          return;
        }
        break;
      case TDestination::kColorTable:
        if (c == ';') {
          // Each ";" ends one entry. In "{\colortbl;\red255;}" the first ";" stores an empty entry
          // at index 0, so \cf0 means no colour and \cf1 is red.
          colors_.push_back(color_set_ ? std::optional<TRtfColor>(color_) : std::nullopt);
          color_ = {};
          color_set_ = false;
        }
        // Everything else between the entries, such as spaces, is ignored.
        return;
      default:
        break;
    }
    // Bytes are gathered rather than decoded one by one, because a character may take two bytes in
    // some code pages.
    pending_.push_back(c);
  }

  // After a backslash.
  void ReadControl() {
    // A backslash as the very last byte is ignored.
    if (position_ >= bytes_.size()) return;
    const char c = bytes_[position_];
    if (!IsLetter(c)) {
      ++position_;
      ReadSymbol(c);
      return;
    }
    std::string word;
    while (position_ < bytes_.size() && IsLetter(bytes_[position_])) {
      if (word.size() < kMaxWordLength) word.push_back(bytes_[position_]);
      ++position_;
    }
    bool has_parameter = false;
    long long parameter = 0;
    bool negative = false;
    // The minus sign belongs to the number only when a digit follows; in "\b-x" the word is b
    // without a parameter and "-x" is text.
    if (position_ < bytes_.size() && bytes_[position_] == '-' && position_ + 1 < bytes_.size() &&
        IsRtfDigit(bytes_[position_ + 1])) {
      negative = true;
      ++position_;
    }
    int digits = 0;
    while (position_ < bytes_.size() && IsRtfDigit(bytes_[position_])) {
      has_parameter = true;
      // Ten digits at most are used, which cannot overflow a long long; the rest are consumed.
      // 99999999999 is read as 9999999999 and then clamped to 2147483647.
      if (++digits <= 10) parameter = parameter * 10 + (bytes_[position_] - '0');
      ++position_;
    }
    if (negative) parameter = -parameter;
    parameter = std::clamp<long long>(parameter, -2147483648LL, 2147483647LL);
    // A single space ends the control word and is not text; a second one would be.
    if (position_ < bytes_.size() && bytes_[position_] == ' ') ++position_;
    ControlWord(word, has_parameter, static_cast<int>(parameter));
  }

  void ReadSymbol(char c) {
    // Handled ahead of the FlushBytes below, so neighbouring bytes stay together: \'82\'a0 in code
    // page 932 is one character, not two broken halves.
    if (c == '\'') {
      // Two hex digits; a broken \' is passed over with the digits it has.
      int value = 0;
      int digits = 0;
      while (digits < 2 && position_ < bytes_.size() && RtfHexValue(bytes_[position_]) >= 0) {
        value = value * 16 + RtfHexValue(bytes_[position_]);
        ++position_;
        ++digits;
      }
      if (digits < 2) return;
      // A whole \'xx counts as one fallback character.
      if (fallback_left_ > 0) {
        --fallback_left_;
        return;
      }
      if (Skipping()) return;
      if (State().destination == TDestination::kColorTable) return;
      // For \'8e this is 8 * 16 + 14 = 142, one raw byte that FlushBytes decodes later in the code
      // page of the font.
      pending_.push_back(static_cast<char>(value));
      return;
    }
    // The symbols below may append text directly, so bytes gathered earlier must go out first to
    // keep the order.
    FlushBytes();
    if (fallback_left_ > 0) {
      --fallback_left_;
      return;
    }
    switch (c) {
      case '\\':
      case '{':
      case '}':
        pending_.push_back(c);
        break;
      case '*':
        // A destination that may be unknown to the reader: none of them shows text here.
        if (!states_.empty() && excess_depth_ == 0) State().destination = TDestination::kSkip;
        break;
      case '~':
        AppendText(u"\u00A0");
        break;
      case '_':
        AppendText(u"\u2011");
        break;
      case '\r':
      case '\n':
        EndParagraph();
        break;
      default:
        break;  // \- (optional hyphen), \| \: and unknown symbols
    }
  }

  void ControlWord(const std::string& word, bool has_parameter, int parameter) {
    // Text before the word must be written out with the formatting and font in force until now,
    // before the word changes them.
    FlushBytes();
    if (word == "bin") {
      // Binary data: skipped whole, whatever the state.
      const std::size_t length =
          has_parameter && parameter > 0 ? static_cast<std::size_t>(parameter) : 0;
      // The data may contain braces and backslashes, so it has to be jumped over before any other
      // test can return. The length is cut to what remains of the input.
      position_ += std::min(length, bytes_.size() - position_);
      return;
    }
    if (fallback_left_ > 0 && word != "u") {
      --fallback_left_;
      return;
    }
    fallback_left_ = 0;
    if (states_.empty() || excess_depth_ > 0) return;
    TGroupState& state = State();
    // Document settings, wherever they stand.
    if (word == "ansi") {
      code_page_ = 1252;
    } else if (word == "ansicpg") {
      if (has_parameter && parameter > 0) code_page_ = parameter;
    } else if (word == "mac") {
      code_page_ = 10000;
    } else if (word == "pc") {
      code_page_ = 437;
    } else if (word == "pca") {
      code_page_ = 850;
    } else if (word == "deff") {
      default_font_ = parameter;
    }
    // Nothing inside a skipped group can switch the destination back; only closing the group
    // returns to the parent's.
    if (state.destination == TDestination::kSkip) return;
    if (IsSkippedDestination(word)) {
      state.destination = TDestination::kSkip;
      return;
    }
    if (word == "fonttbl") {
      // Set on the current group and inherited by the entry groups within it. A font number of -1
      // means no entry is open.
      state.destination = TDestination::kFontTable;
      font_number_ = -1;
      font_entry_ = {};
      font_name_.clear();
      return;
    }
    if (word == "colortbl") {
      state.destination = TDestination::kColorTable;
      colors_.clear();
      color_ = {};
      color_set_ = false;
      return;
    }
    if (state.destination == TDestination::kFontTable) {
      FontTableWord(word, has_parameter, parameter);
      return;
    }
    if (state.destination == TDestination::kColorTable) {
      const int component = std::clamp(parameter, 0, 255);
      if (word == "red") {
        color_.red = static_cast<std::uint8_t>(component);
        // Marks the entry as given, which tells an explicit black (\red0\green0\blue0) from an
        // empty entry, stored as no colour.
        color_set_ = true;
      } else if (word == "green") {
        color_.green = static_cast<std::uint8_t>(component);
        color_set_ = true;
      } else if (word == "blue") {
        color_.blue = static_cast<std::uint8_t>(component);
        color_set_ = true;
      }
      return;
    }
    TextWord(state, word, has_parameter, parameter);
  }

  // Exact, case-sensitive match. The skip lasts for the group holding the word; entries such as
  // falt and panose keep their text out of the font name being gathered.
  static bool IsSkippedDestination(const std::string& word) {
    // clang-format off
    static const char* const kSkipped[] = {
        "stylesheet", "info",       "pict",       "header",     "headerl",     "headerr",
        "headerf",    "footer",     "footerl",    "footerr",    "footerf",     "footnote",
        "fldinst",    "objdata",    "objclass",   "xe",         "tc",          "txe",
        "rxe",        "bkmkstart",  "bkmkend",    "listtable",  "listoverridetable",
        "revtbl",     "rsidtbl",    "generator",  "themedata",  "colorschememapping",
        "latentstyles", "datastore", "xmlnstbl",  "pgdsctbl",   "filetbl",     "falt",
        "panose",     "nonshppict", "annotation", "atnid",      "atnauthor",   "private",
        "userprops",  "template",   "docvar",     "ftnsep",     "ftnsepc",     "aftnsep",
        "aftnsepc"};
    // clang-format on
    for (const char* skipped : kSkipped)
      if (word == skipped) return true;
    return false;
  }

  void FontTableWord(const std::string& word, bool has_parameter, int parameter) {
    if (word == "f") {
      // A name is still open, so the previous entry had no ";" and is stored before its number is
      // overwritten.
      if (!font_name_.empty() || !pending_.empty()) EndFontEntry();
      font_number_ = parameter;
      // Clears the code page as well, so \fcharset and \cpg take effect only after the \f of their
      // entry.
      font_entry_ = {};
    } else if (word == "fcharset") {
      font_entry_.code_page = CharsetCodePage(parameter);
    } else if (word == "cpg") {
      if (parameter > 0) font_entry_.code_page = parameter;
    } else if (word == "u") {
      AppendUnicode(has_parameter, parameter);
    }
  }

  void TextWord(TGroupState& state, const std::string& word, bool has_parameter, int parameter) {
    // A switch without a number or with a nonzero one turns on: \b and \b1 start bold, \b0 ends
    // it.
    const bool on = !has_parameter || parameter != 0;
    if (word == "par" || word == "sect" || word == "page" || word == "row") {
      // A table row ends up as one paragraph with a tab after each cell: "a\cell b\cell\row" gives
      // "a", tab, "b", tab.
      EndParagraph();
    } else if (word == "line") {
      AppendText(std::u16string(1, kRtfLineBreak));
    } else if (word == "tab" || word == "cell") {
      AppendText(u"\t");
    } else if (word == "u") {
      AppendUnicode(has_parameter, parameter);
    } else if (word == "uc") {
      state.fallback_count = std::clamp(parameter, 0, 255);
    } else if (word == "plain") {
      // Resets the character formatting only; the destination and the fallback count stay as they
      // are.
      state.bold = state.italic = state.underline = state.strike = state.hidden = false;
      state.font = -1;
      state.half_points = kDefaultHalfPoints;
      state.foreground = state.background = -1;
    } else if (word == "b") {
      state.bold = on;
    } else if (word == "i") {
      state.italic = on;
    } else if (word == "strike" || word == "striked") {
      state.strike = on;
    } else if (word == "ulnone") {
      state.underline = false;
    } else if (IsUnderlineWord(word)) {
      state.underline = on;
    } else if (word == "v") {
      state.hidden = on;
    } else if (word == "f") {
      state.font = parameter;
    } else if (word == "fs") {
      // \fs28 gives 28, which is 14 points; a missing, zero or negative size gives the default,
      // and \fs9999 is cut to 3276.
      state.half_points =
          has_parameter && parameter > 0 ? std::min(parameter, kMaxHalfPoints) : kDefaultHalfPoints;
    } else if (word == "cf") {
      state.foreground = parameter;
    } else if (word == "cb" || word == "highlight" || word == "chcbpat") {
      state.background = parameter;
    } else if (word == "lquote") {
      AppendText(u"\u2018");
    } else if (word == "rquote") {
      AppendText(u"\u2019");
    } else if (word == "ldblquote") {
      AppendText(u"\u201C");
    } else if (word == "rdblquote") {
      AppendText(u"\u201D");
    } else if (word == "bullet") {
      AppendText(u"\u2022");
    } else if (word == "endash") {
      AppendText(u"\u2013");
    } else if (word == "emdash") {
      AppendText(u"\u2014");
    } else if (word == "enspace") {
      AppendText(u"\u2002");
    } else if (word == "emspace") {
      AppendText(u"\u2003");
    } else if (word == "qmspace") {
      AppendText(u"\u2005");
    }
  }

  static bool IsUnderlineWord(const std::string& word) {
    // clang-format off
    static const char* const kUnderlines[] = {
        "ul",     "uld",     "uldash",     "uldashd",    "uldashdd", "uldb",
        "ulhwave", "ulldash", "ulth",       "ulthd",      "ulthdash", "ulthdashd",
        "ulthdashdd", "ulthldash", "ululdbwave", "ulw", "ulwave"};
    // clang-format on
    for (const char* underline : kUnderlines)
      if (word == underline) return true;
    return false;
  }

  // \uN: the code unit, then the fallback characters are skipped. \u without a number (or
  // with one beyond 16 bits) is no character.
  void AppendUnicode(bool has_parameter, int parameter) {
    if (!has_parameter) return;
    const int unit = parameter < 0 ? parameter + 65536 : parameter;
    if (unit > 0 && unit <= 0xFFFF) AppendText(std::u16string(1, static_cast<char16_t>(unit)));
    // Set even when the number gave no character, so its fallback is still passed over.
    fallback_left_ = State().fallback_count;
  }

  // The code page for body text: that of the current font, or of the default font when none is
  // set, if its table entry names one; otherwise the document's.
  int CodePage() {
    int font = states_.empty() ? -1 : State().font;
    if (font < 0) font = default_font_;
    const auto found = fonts_.find(font);
    if (found != fonts_.end() && found->second.code_page > 0) return found->second.code_page;
    return code_page_;
  }

  // The bytes of text gathered so far, decoded in the current code page.
  void FlushBytes() {
    if (pending_.empty()) return;
    std::string bytes;
    // Empties pending_ before the skip test, so bytes of a skipped group are thrown away and
    // cannot turn up in later text.
    bytes.swap(pending_);
    if (Skipping()) return;
    if (State().destination == TDestination::kFontTable) {
      // A font name is decoded in the character set of its own entry, not in that of the font in
      // use.
      const int code_page = font_entry_.code_page > 0 ? font_entry_.code_page : code_page_;
      font_name_ += decoder_.Decode(bytes, code_page);
      return;
    }
    AppendText(decoder_.Decode(bytes, CodePage()));
  }

  // All text ends up here, and here it is sorted out: font names are gathered, hidden text and
  // text of other destinations is dropped, the rest joins the paragraph.
  void AppendText(std::u16string_view text) {
    if (Skipping() || text.empty()) return;
    TGroupState& state = State();
    if (state.destination == TDestination::kFontTable) {
      font_name_ += text;
      return;
    }
    if (state.destination != TDestination::kText || state.hidden) return;
    TRtfCharFormat format = Format(state);
    // Text in the same format extends the last run, so control words that change nothing, like \b0
    // outside bold, do not split it.
    if (paragraph_.runs.empty() || !(paragraph_.runs.back().format == format))
      paragraph_.runs.push_back(TRtfRun{{}, std::move(format)});
    paragraph_.runs.back().text += text;
  }

  TRtfCharFormat Format(const TGroupState& state) const {
    TRtfCharFormat format;
    format.bold = state.bold;
    format.italic = state.italic;
    format.underline = state.underline;
    format.strike = state.strike;
    format.half_points = state.half_points;
    // Font and colour numbers are resolved when the text is appended, so only table entries read
    // before the text count. An unknown font leaves the name unset.
    const auto font = fonts_.find(state.font >= 0 ? state.font : default_font_);
    if (font != fonts_.end()) format.font_name = font->second.name;
    format.foreground = Color(state.foreground);
    format.background = Color(state.background);
    return format;
  }

  std::optional<TRtfColor> Color(int index) const {
    // Covers both -1 for none and a number past the end of the table.
    if (index < 0 || static_cast<std::size_t>(index) >= colors_.size()) return std::nullopt;
    return colors_[static_cast<std::size_t>(index)];
  }

  void EndParagraph() {
    if (Skipping() || State().destination != TDestination::kText) return;
    // Pushed even without runs, so an empty line stays as an empty paragraph. The formatting lives
    // in the group state and carries on into the next one.
    result_.paragraphs.push_back(std::move(paragraph_));
    paragraph_ = {};
  }

  void EndFontEntry() {
    // Moves the last bytes of the name into font_name_ while font_entry_ still holds the code page
    // they need.
    FlushBytes();
    // The name without the white space around it.
    std::u16string name = Trim(font_name_);
    font_name_.clear();
    // The first entry for a number wins. A name without a number is dropped, which also makes a
    // call with no entry open harmless to the table.
    if (font_number_ >= 0 && !fonts_.count(font_number_)) {
      font_entry_.name = std::move(name);
      fonts_.emplace(font_number_, font_entry_);
    }
    font_number_ = -1;
    font_entry_ = {};
  }

  std::string_view bytes_;
  std::size_t position_ = 0;
  std::vector<TGroupState> states_;
  int excess_depth_ = 0;   // groups opened beyond kRtfMaxDepth and not closed yet
  int fallback_left_ = 0;  // fallback characters of the last \u still to skip
  int code_page_ = 1252;
  int default_font_ = 0;
  std::string pending_;  // text bytes not decoded yet
  TCodePageDecoder decoder_;
  std::map<int, TFontEntry> fonts_;
  // The entry being read, from its \f to EndFontEntry; -1 between entries.
  int font_number_ = -1;
  TFontEntry font_entry_;
  std::u16string font_name_;
  std::vector<std::optional<TRtfColor>> colors_;
  TRtfColor color_;
  bool color_set_ = false;
  TRtfParagraph paragraph_;
  TRtfText result_;
};

}  // namespace

// The runs joined without their formatting; an empty paragraph gives an empty string.
std::u16string TRtfParagraph::Text() const {
  std::u16string text;
  for (const TRtfRun& run : runs) text += run.text;
  return text;
}

// Passes over a UTF-8 byte order mark and leading white space, then compares the opening bytes
// without looking at a version number. Input that is too short gives false, since at does not
// exceed the size and substr just returns what is left.
bool LooksLikeRtf(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  std::size_t at = 0;
  while (at < bytes.size() &&
         (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\r' || bytes[at] == '\n'))
    ++at;
  return bytes.substr(at, 5) == "{\\rtf";
}

// Does not check the signature itself: any input with a "{" is read as RTF, so callers that are
// unsure ask LooksLikeRtf first.
TRtfText ReadRtf(std::string_view bytes) {
  return TRtfParser(bytes).Read();
}

}  // namespace dv
