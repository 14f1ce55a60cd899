/*
 * Turns a filter expression into a list of items in postfix order and computes its value with a
 * stack. SetEquation reads tokens from the remaining text, and Compile orders operands and
 * operators by precedence, listing the variables it meets. Evaluate then walks the items: operands
 * are pushed, while operators and functions pop their arguments and push one result. Variable
 * values may be set between the two steps, and one compiled expression can be evaluated
 * repeatedly. Values are brought to a small set of types before they reach the stack, which the
 * arithmetic and comparison helpers depend on. LIKE uses the wildcard matcher, which can also be
 * called by itself.
 */
#include "dataaccess/datasets/filter_expression.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>
#include <utility>

#include "dataaccess/sql/sql_text_utils.h"
#include "dataaccess/sql/sql_tokens.h"
#include "platform/date_time.h"
#include "platform/text_conv.h"

namespace dv {
namespace {

using Int128 = __int128;

// --- Messages --------------------------------------------------------------------------------

constexpr const char* kSyntaxError = "Syntax error";
constexpr const char* kIncorrectVariableIndex = "Incorrect variable index";
constexpr const char* kTypesMismatch = "Types mismatch";
constexpr const char* kIncorrectOperation = "Incorrect operation";
constexpr const char* kEvaluationError = "Evalution error";
constexpr const char* kStackIsFull = "Stack is full";
constexpr const char* kStackIsEmpty = "Stack is empty";
// The number is plain text and is not built from kMaxItems, so a change of that limit needs a
// change here too. The same holds for the variable and function limits below.
constexpr const char* kTooManyItems = "The expression is too long (at most 101 items)";
constexpr const char* kNestedTooDeeply = "The expression is nested too deeply";
constexpr const char* kTooManyVariables = "Too many variables in the expression (at most 20)";
constexpr const char* kTooManyFunctions = "Too many functions (at most 20)";
constexpr const char* kDivisionByZero = "Division by zero";
constexpr const char* kIntegerOverflow = "Integer overflow";
constexpr const char* kFloatOverflow = "Floating point overflow";
constexpr const char* kInvalidFloatOperation = "Invalid floating point operation";

// Compile recursion is bounded so that a long run of parentheses or prefix operators cannot
// exhaust the stack (the item limit only counts what was appended).
constexpr int kMaxNesting = 200;

[[noreturn]] void ThrowNamed(const char* prefix, std::u16string_view name, const char* suffix) {
  throw EParseException(std::string(prefix) + Utf16ToUtf8(name) + suffix);
}

[[noreturn]] void ThrowFunctionNotFound(std::u16string_view name) {
  ThrowNamed("Function = \"", name, "\" not found");
}

[[noreturn]] void ThrowVariableNotFound(std::u16string_view name) {
  ThrowNamed("Variable = \"", name, "\" not found");
}

[[noreturn]] void ThrowIncorrectParams(std::u16string_view name) {
  ThrowNamed("Incorrect params in function = \"", name, "\"");
}

// Names of variables, functions and keywords are compared in this form. Letters outside a to z
// keep their case, so two names that differ in the case of an accented letter are different names.
std::u16string UpperAscii(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return out;
}

bool IsBlankOrLineBreak(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

bool IsBlankText(std::u16string_view text) {
  for (char16_t c : text)
    if (!IsBlankOrLineBreak(c)) return false;
  return true;
}

// The first character that is not a blank or a line break; 0 when there is none.
char16_t PeekChar(std::u16string_view text) {
  for (char16_t c : text)
    if (!IsBlankOrLineBreak(c)) return c;
  return 0;
}

// --- Values ----------------------------------------------------------------------------------

bool IsIntegral(const TVariant& v) {
  const TVarType t = v.VarType();
  return t == varInteger || t == varInt64 || t == varUInt64;
}

// The 128-bit type holds the signed and the unsigned 64-bit range together, so mixed operands can
// be added or compared without a sign error. Unsigned values are read through their own accessor
// to keep those above 9223372036854775807 whole.
Int128 AsInt128(const TVariant& v) {
  switch (v.VarType()) {
    case varUInt64:
      return static_cast<Int128>(v.AsUInt64());
    case varBoolean:
      return v.AsBoolean() ? 1 : 0;
    default:
      return static_cast<Int128>(v.AsInt64());
  }
}

// The narrowest of 32-bit (when allowed), 64-bit and unsigned 64-bit integer.
TVariant IntegerResult(Int128 value, bool allow_32bit) {
  // 2147483647 + 1 leaves the 32-bit range and becomes a 64-bit 2147483648; 9223372036854775807 +
  // 1 becomes unsigned. With allow_32bit false a small result stays 64-bit, so a 64-bit operand is
  // not narrowed by a calculation.
  if (allow_32bit && value >= std::numeric_limits<std::int32_t>::min() &&
      value <= std::numeric_limits<std::int32_t>::max())
    return TVariant(static_cast<std::int32_t>(value));
  if (value >= std::numeric_limits<std::int64_t>::min() &&
      value <= std::numeric_limits<std::int64_t>::max())
    return TVariant(static_cast<std::int64_t>(value));
  if (value >= 0 && value <= static_cast<Int128>(std::numeric_limits<std::uint64_t>::max()))
    return TVariant(static_cast<std::uint64_t>(value));
  throw EParseException(kIntegerOverflow);
}

// Keeps NaN and infinity off the stack: LN(-1) gives NaN and raises the invalid operation error,
// LN(0) gives minus infinity and raises the overflow error.
TVariant FloatResult(double value) {
  if (std::isnan(value)) throw EParseException(kInvalidFloatOperation);
  if (std::isinf(value)) throw EParseException(kFloatOverflow);
  return TVariant(value);
}

// A text as a number: an integer when it is one (64 bits kept), else a number with "," or "."
// as the decimal separator; an empty text is 0. Anything else is a conversion error.
TVariant ReadNumber(const std::string& text) {
  std::int64_t i = 0;
  // The integer reading comes first because a double cannot hold all 64-bit integers:
  // 9007199254740993 would lose its last digit.
  if (TryTextToInt64(text, i)) return IntegerResult(i, true);
  if (Trim(text).empty()) return TVariant(0);
  std::string dotted = text;
  for (char& c : dotted)
    if (c == ',') c = '.';
  double d = 0;
  if (TryTextToFloat(dotted, d)) return TVariant(d);
  throw EConvertError("'" + text + "' is not a valid floating point value");
}

// Numbers stay, Booleans become 0 or 1, texts are read; the result is integral or a double.
TVariant AsNumber(const TVariant& v) {
  // Null is refused here as a type mismatch, so callers must deal with Null before they ask for a
  // number.
  switch (v.VarType()) {
    case varBoolean:
      return TVariant(v.AsBoolean() ? 1 : 0);
    case varInteger:
    case varInt64:
    case varUInt64:
    case varDouble:
      return v;
    case varString:
      return ReadNumber(v.AsString());
    default:
      throw EParseException(kTypesMismatch);
  }
}

double AsFloat(const TVariant& v) {
  return AsNumber(v).AsDouble();
}

// Booleans; numbers are true when not 0; texts "True"/"False" (any case) or a number.
bool AsLogical(const TVariant& v) {
  // Surrounding blanks are ignored, and an empty text counts as 0 and so as false. Any other word,
  // such as "yes", goes on to ReadNumber and raises a conversion error.
  if (v.VarType() == varString) {
    const std::string text = Trim(v.AsString());
    if (SameText(text, "True")) return true;
    if (SameText(text, "False")) return false;
  }
  const TVariant n = AsNumber(v);
  return IsIntegral(n) ? AsInt128(n) != 0 : n.AsDouble() != 0;
}

// The form every value takes inside the evaluator.
TVariant Normalize(const TVariant& v) {
  // Afterwards a value is Null, Boolean, a 32-bit or 64-bit integer, a double or UTF-8 text; an
  // unsigned integer remains when it exceeds the signed range. Dates become ISO text, so they are
  // compared with date literals as text.
  switch (v.VarType()) {
    case varEmpty:
    case varNull:
      return TVariant::Null();
    case varBoolean:
    case varInteger:
    case varInt64:
    case varDouble:
    case varString:
      return v;
    case varUInt64: {
      const std::uint64_t u = v.AsUInt64();
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return TVariant(static_cast<std::int64_t>(u));
      return v;
    }
    case varCurrency:
      return TVariant(v.AsDouble());
    case varDate:
      return TVariant(DateTimeToIsoText(v.AsDateTime()));
    case varUString:
    case varBytes:
      return TVariant(v.AsString());
  }
  throw EParseException(kTypesMismatch);
}

// The right operand in the type of the left one, before arithmetic and comparisons. A
// floating-point right operand of an integer left one stays a double (so 5 = 5.4 is false),
// and 64-bit integers stay 64-bit.
TVariant ConvertRight(const TVariant& left, const TVariant& right) {
  // The left side decides, so swapping operands can change the answer. 10 > '9' compares numbers
  // and is true, while '10' > 9 compares texts and is false. TRUE = 5 turns 5 into TRUE and holds,
  // while 5 = TRUE compares 5 with 1 and does not.
  switch (left.VarType()) {
    case varInteger:
    case varInt64:
    case varUInt64:
      return AsNumber(right);
    case varDouble:
      return TVariant(AsFloat(right));
    case varBoolean:
      if (right.VarType() == varBoolean) return right;
      return TVariant(AsLogical(right));
    case varString:
      return TVariant(right.AsString());
    default:
      throw EParseException(kTypesMismatch);
  }
}

// Neg is the prefix minus, which Compile stores as "~" to keep it apart from the binary "-".
enum class TOp {
  And,
  Or,
  Xor,
  Not,
  Eq,
  Ne,
  Lt,
  Gt,
  Le,
  Ge,
  Add,
  Sub,
  Like,
  Starting,
  Mul,
  Div,
  Mod,
  Pow,
  Neg,
  Unknown
};

TOp OperatorOf(std::string_view op) {
  static constexpr std::pair<std::string_view, TOp> kOperators[] = {
      {"AND", TOp::And},   {"OR", TOp::Or},
      {"XOR", TOp::Xor},   {"NOT", TOp::Not},
      {"=", TOp::Eq},      {"<>", TOp::Ne},
      {"<", TOp::Lt},      {">", TOp::Gt},
      {"<=", TOp::Le},     {">=", TOp::Ge},
      {"+", TOp::Add},     {"-", TOp::Sub},
      {"LIKE", TOp::Like}, {"STARTING", TOp::Starting},
      {"*", TOp::Mul},     {"/", TOp::Div},
      {"%", TOp::Mod},     {"^", TOp::Pow},
      {"~", TOp::Neg}};
  for (const auto& [text, code] : kOperators)
    if (text == op) return code;
  return TOp::Unknown;
}

// A higher number binds tighter, and operators of one level group from the left. AND, OR and XOR
// share a level, so A OR B AND C means (A OR B) AND C. LIKE shares its level with +, so a joined
// pattern needs parentheses. A symbol not listed gets 7: it compiles, and Binary refuses it during
// evaluation.
int PrecedenceOf(std::u16string_view op) {
  if (op == u"AND" || op == u"OR" || op == u"XOR") return 1;
  if (op == u"NOT") return 2;
  if (op == u"=" || op == u"<>" || op == u"<" || op == u">" || op == u"<=" || op == u">=") return 3;
  if (op == u"+" || op == u"-" || op == u"LIKE" || op == u"STARTING") return 4;
  if (op == u"*" || op == u"/" || op == u"%") return 5;
  if (op == u"^") return 6;
  return 7;
}

TVariant Arithmetic(TOp op, const TVariant& left, const TVariant& right_in) {
  const TVariant right = ConvertRight(left, right_in);
  // With a text on the left + joins: '1' + 2 is "12", while 1 + '2' is 3. The other operators read
  // both texts as numbers, so '5' * 2 is 10.
  if (left.VarType() == varString && op == TOp::Add)
    return TVariant(left.AsString() + right.AsString());
  const TVariant a = AsNumber(left);
  const TVariant b = AsNumber(right);
  if (IsIntegral(a) && IsIntegral(b)) {
    const Int128 x = AsInt128(a), y = AsInt128(b);
    // A 32-bit result is allowed when both operands are 32-bit; a single 64-bit operand keeps the
    // result at 64 bits or more.
    const bool both_32bit = a.VarType() == varInteger && b.VarType() == varInteger;
    switch (op) {
      case TOp::Add:
        return IntegerResult(x + y, both_32bit);
      case TOp::Sub:
        return IntegerResult(x - y, both_32bit);
      case TOp::Mul: {
        Int128 product = 0;
        // Sums of two 64-bit values fit easily into 128 bits, but the product of two large
        // unsigned values can pass the signed 128-bit range, so it alone is checked.
        if (__builtin_mul_overflow(x, y, &product)) throw EParseException(kIntegerOverflow);
        return IntegerResult(product, both_32bit);
      }
      case TOp::Div:
        if (y == 0) throw EParseException(kDivisionByZero);
        // Division gives a double even for integers: 7 / 2 is 3.5, and 6 / 3 is the double 2.
        return FloatResult(static_cast<double>(x) / static_cast<double>(y));
      case TOp::Mod:
        if (y == 0) throw EParseException(kDivisionByZero);
        // The remainder takes the sign of the left operand: -7 % 3 is -1. The fmod branch below
        // follows the same rule.
        return IntegerResult(x % y, both_32bit);
      default:
        break;
    }
    throw EParseException(kIncorrectOperation);
  }
  const double x = a.AsDouble(), y = b.AsDouble();
  switch (op) {
    case TOp::Add:
      return FloatResult(x + y);
    case TOp::Sub:
      return FloatResult(x - y);
    case TOp::Mul:
      return FloatResult(x * y);
    case TOp::Div:
      if (y == 0) throw EParseException(kDivisionByZero);
      return FloatResult(x / y);
    case TOp::Mod:
      if (y == 0) throw EParseException(kDivisionByZero);
      return FloatResult(std::fmod(x, y));
    default:
      break;
  }
  throw EParseException(kIncorrectOperation);
}

// Both operands present (not Null): the order of left against the converted right.
int CompareValues(const TVariant& left, const TVariant& right) {
  return TVariant::Compare(left, ConvertRight(left, right));
}

// How texts compare (the evaluator's options).
struct TTextRules {
  // Both rules are off by default and take effect in Comparison when the left operand is text.
  // INLIST calls Comparison without them, and BETWEEN, MIN and MAX use CompareValues, so the
  // evaluator's options do not reach these functions.
  bool case_insensitive = false;
  bool partial_compare = false;
};

// The text with every letter in upper case (any code point the platform knows a capital of).
std::string FoldCase(std::string_view text) {
  std::string folded;
  folded.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t code = 0;
    const std::size_t start = pos;
    // The extra test that pos moved guarantees progress, so text that is not valid UTF-8 cannot
    // keep the loop running.
    if (DecodeUtf8At(text, pos, code) && pos > start) {
      AppendUtf8(folded, UnicodeUpper(code));
    } else {
      // Not UTF-8: the byte stays as it is.
      folded.push_back(text[start]);
      pos = start + 1;
    }
  }
  return folded;
}

TVariant Comparison(TOp op, const TVariant& left, const TVariant& right, TTextRules rules = {}) {
  if (left.IsNull() || right.IsNull()) {
    // Null equals Null and nothing else; an order with Null is unknown.
    const bool equal = left.IsNull() && right.IsNull();
    // So X = NULL is a usable test for a missing value, unlike in SQL, while X < NULL gives Null.
    if (op == TOp::Eq) return TVariant(equal);
    if (op == TOp::Ne) return TVariant(!equal);
    return TVariant::Null();
  }
  int c = 0;
  if (left.VarType() == varString && (rules.case_insensitive || rules.partial_compare)) {
    std::string a = left.AsString();
    std::string b = ConvertRight(left, right).AsString();
    if (rules.case_insensitive) {
      a = FoldCase(a);
      b = FoldCase(b);
    }
    // Runs after the folding, so the prefix follows the case option too. NAME = 'Sm*' holds for
    // "Smith", and '*' alone holds for any text. With < or > the star is an ordinary character.
    if (rules.partial_compare && (op == TOp::Eq || op == TOp::Ne) && !b.empty() &&
        b.back() == '*') {
      b.pop_back();
      const bool begins = a.starts_with(b);
      return TVariant(op == TOp::Eq ? begins : !begins);
    }
    // UTF-8 bytes order by code point, as the texts compare without the options.
    c = a.compare(b);
  } else {
    c = CompareValues(left, right);
  }
  switch (op) {
    case TOp::Eq:
      return TVariant(c == 0);
    case TOp::Ne:
      return TVariant(c != 0);
    case TOp::Lt:
      return TVariant(c < 0);
    case TOp::Gt:
      return TVariant(c > 0);
    case TOp::Le:
      return TVariant(c <= 0);
    default:
      return TVariant(c >= 0);
  }
}

// Works on the absolute value and restores the sign for an odd exponent: (-2) ^ 3 is 2 ^ 3
// negated, -8. fmod gives -1 for an exponent such as -3, hence the second fabs. A fractional
// exponent of a negative base gives the positive power of its absolute value.
TVariant Power(const TVariant& left, const TVariant& right) {
  const double x = AsFloat(left), y = AsFloat(right);
  double result = std::pow(std::fabs(x), y);
  if (x < 0 && std::fabs(std::fmod(y, 2.0)) == 1.0) result = -result;
  return FloatResult(result);
}

TVariant Negate(const TVariant& value) {
  const TVariant n = AsNumber(value);
  // Negating in 128 bits lets the range ends through. The literal 9223372036854775808 is unsigned,
  // and its negation becomes the lowest signed 64-bit value; the lowest 32-bit value negated
  // widens to 64 bits.
  if (IsIntegral(n)) return IntegerResult(-AsInt128(n), n.VarType() == varInteger);
  return TVariant(-n.AsDouble());
}

// Ignores the case of ASCII letters whatever the evaluator's case option says. An empty prefix
// fits any text.
bool StartsWithText(const std::string& text, const std::string& prefix) {
  if (prefix.size() > text.size()) return false;
  return AsciiLower(text.substr(0, prefix.size())) == AsciiLower(prefix);
}

// Comparisons are dispatched first because they have their own rules for Null. An invalid operator
// is refused before the Null test, so it raises an error even with Null operands. Everything after
// that gives Null when either side is Null, including FALSE AND NULL.
TVariant Binary(TOp op, const TVariant& left, const TVariant& right, TTextRules rules = {}) {
  switch (op) {
    case TOp::Eq:
    case TOp::Ne:
    case TOp::Lt:
    case TOp::Gt:
    case TOp::Le:
    case TOp::Ge:
      return Comparison(op, left, right, rules);
    default:
      break;
  }
  if (op == TOp::Unknown || op == TOp::Not || op == TOp::Neg)
    throw EParseException(kIncorrectOperation);
  if (left.IsNull() || right.IsNull()) return TVariant::Null();
  switch (op) {
    case TOp::Add:
    case TOp::Sub:
    case TOp::Mul:
    case TOp::Div:
    case TOp::Mod:
      return Arithmetic(op, left, right);
    case TOp::And:
      // Both operands were evaluated before this call, so an error on the right side is raised
      // even when the left side decides the result.
      return TVariant(AsLogical(left) && AsLogical(right));
    case TOp::Or:
      return TVariant(AsLogical(left) || AsLogical(right));
    case TOp::Xor:
      return TVariant(AsLogical(left) != AsLogical(right));
    case TOp::Pow:
      return Power(left, right);
    case TOp::Starting:
      return TVariant(StartsWithText(left.AsString(), right.AsString()));
    case TOp::Like:
      return TVariant(IsWildcardMatch(right.AsString(), left.AsString()));
    default:
      throw EParseException(kIncorrectOperation);
  }
}

// --- Built-in functions ----------------------------------------------------------------------

// Pops the argument count and the arguments (given back in their written order).
std::vector<TVariant> PopArguments(TZParser& parser, std::u16string_view name, int min_count,
                                   int max_count) {
  // The count lies on top because CompileFunctionCall appends it after the arguments. MAX(3, 7)
  // leaves 3, 7, 2 on the stack: the 2 is popped first, then 7 goes to index 1 and 3 to index 0. A
  // wrong number of arguments is thus found during evaluation, not while compiling.
  const TVariant count_value = parser.Pop();
  if (count_value.VarType() != varInteger) ThrowIncorrectParams(name);
  const int count = count_value.AsInteger();
  if (count < min_count || count > max_count) ThrowIncorrectParams(name);
  std::vector<TVariant> args(static_cast<std::size_t>(count));
  for (int i = count - 1; i >= 0; --i) args[static_cast<std::size_t>(i)] = parser.Pop();
  return args;
}

bool AnyNull(const std::vector<TVariant>& args) {
  for (const TVariant& a : args)
    if (a.IsNull()) return true;
  return false;
}

constexpr int kUnlimited = std::numeric_limits<int>::max();

TVariant CurrentDateTimeText() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  const auto msec =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  TDateTime date;
  if (!TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, date))
    throw EParseException(kInvalidFloatOperation);
  const std::int64_t msec_of_day =
      ((local.tm_hour * 60LL + local.tm_min) * 60LL + std::min(local.tm_sec, 59)) * 1000LL + msec;
  return TVariant(
      DateTimeToIsoText(ComposeDateTime(static_cast<std::int64_t>(date.Value), msec_of_day)));
}

// The candidate stands on the left of each comparison, so its type decides how the best value so
// far is converted. Among equal values the earliest wins, and the result keeps that argument's own
// type.
TVariant Extreme(TZParser& parser, std::u16string_view name, bool largest) {
  const std::vector<TVariant> args = PopArguments(parser, name, 1, kUnlimited);
  if (AnyNull(args)) return TVariant::Null();
  TVariant best = args[0];
  for (std::size_t i = 1; i < args.size(); ++i) {
    const int c = CompareValues(args[i], best);
    if (largest ? c > 0 : c < 0) best = args[i];
  }
  return best;
}

TVariant Sum(TZParser& parser) {
  const std::vector<TVariant> args = PopArguments(parser, u"SUM", 1, kUnlimited);
  TVariant total = args[0];
  // Adding through Binary brings its rules along: a Null among several arguments makes the sum
  // Null, and a leading text turns the sum into joining, so SUM('a', 'b') is "ab".
  for (std::size_t i = 1; i < args.size(); ++i) total = Binary(TOp::Add, total, args[i]);
  return total;
}

TVariant Iif(TZParser& parser) {
  // Both branches were computed before the call. IIF(X = 0, 0, 1 / X) therefore still raises
  // "Division by zero" for X = 0.
  const std::vector<TVariant> args = PopArguments(parser, u"IIF", 3, 3);
  // An unknown (Null) condition takes the second branch.
  const bool condition = !args[0].IsNull() && AsLogical(args[0]);
  return condition ? args[1] : args[2];
}

TVariant FloatFunction(TZParser& parser, std::u16string_view name, double (*function)(double)) {
  const std::vector<TVariant> args = PopArguments(parser, name, 1, 1);
  if (args[0].IsNull()) return TVariant::Null();
  return FloatResult(function(AsFloat(args[0])));
}

TVariant Abs(TZParser& parser) {
  const std::vector<TVariant> args = PopArguments(parser, u"ABS", 1, 1);
  if (args[0].IsNull()) return TVariant::Null();
  // Integers stay integers. The magnitude is taken in 128 bits, so the lowest 32-bit value comes
  // back as the 64-bit 2147483648 instead of overflowing.
  const TVariant n = AsNumber(args[0]);
  if (IsIntegral(n)) {
    const Int128 v = AsInt128(n);
    return IntegerResult(v < 0 ? -v : v, n.VarType() == varInteger);
  }
  return TVariant(std::fabs(n.AsDouble()));
}

TVariant InList(TZParser& parser) {
  // Needs the value and at least two candidates. Equality gives a Boolean even for Null, so
  // AsBoolean can be used directly, and a Null value is found when the list holds Null. The search
  // stops at the first match, so later candidates are not converted.
  const std::vector<TVariant> args = PopArguments(parser, u"INLIST", 3, kUnlimited);
  for (std::size_t i = 1; i < args.size(); ++i)
    if (Comparison(TOp::Eq, args[0], args[i]).AsBoolean()) return TVariant(true);
  return TVariant(false);
}

TVariant Between(TZParser& parser) {
  const std::vector<TVariant> args = PopArguments(parser, u"BETWEEN", 3, 3);
  if (AnyNull(args)) return TVariant::Null();
  // Both ends belong to the range: BETWEEN(5, 5, 10) is true.
  return TVariant(CompareValues(args[0], args[1]) >= 0 && CompareValues(args[0], args[2]) <= 0);
}

// --- Wildcard matching -----------------------------------------------------------------------

// Code points with ASCII letters in lower case.
std::u32string MatchText(std::string_view utf8) {
  // Surrogate pairs are joined so that "?" and a set take one whole character. The pair D83D DE00
  // becomes 0x10000 + 0xF400 + 0x200 = 0x1F600. An unpaired surrogate stays as a unit of its own,
  // and letters outside ASCII keep their case.
  const std::u16string wide = Utf8ToUtf16(utf8);
  std::u32string out;
  out.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t c = wide[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
        wide[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
      ++i;
    }
    if (c >= U'A' && c <= U'Z') c = c - U'A' + U'a';
    out.push_back(c);
  }
  return out;
}

bool OnlyStars(std::u32string_view pattern) {
  for (char32_t c : pattern)
    if (c != U'*') return false;
  return true;
}

// The outcome of matching the pattern from one position up to its next "*".
struct TSegment {
  bool at_star = false;  // a "*" was reached: pattern and text positions are in pi and ti
  TWildcardResult result = wrMatch;
  std::size_t pi = 0;
  std::size_t ti = 0;
};

TSegment Finished(TWildcardResult result) {
  TSegment s;
  s.result = result;
  return s;
}

TSegment MatchSegment(std::u32string_view p, std::u32string_view t, std::size_t pi,
                      std::size_t ti) {
  while (pi < p.size()) {
    // Checked before the pattern character is read, so the code below may use t[ti] freely. "ab*"
    // against "ab" matches here, since stars may stand for nothing.
    if (ti >= t.size()) return Finished(OnlyStars(p.substr(pi)) ? wrMatch : wrTextEnded);
    const char32_t pc = p[pi];
    if (pc == U'*') {
      TSegment s;
      s.at_star = true;
      s.pi = pi;
      s.ti = ti;
      return s;
    }
    if (pc == U'[') {
      std::size_t i = pi + 1;
      bool negated = false;
      if (i < p.size() && (p[i] == U'!' || p[i] == U'^')) {
        negated = true;
        ++i;
      }
      // A set needs at least one member: "[]" and "[!]" are malformed.
      if (i >= p.size() || p[i] == U']') return Finished(wrMalformed);
      bool member = false;
      while (true) {
        if (i >= p.size()) return Finished(wrMalformed);
        if (p[i] == U']') break;
        char32_t low = p[i++];
        char32_t high = low;
        // A "-" after a member makes a range and needs an upper end, so "[a-]" is malformed, while
        // in "[-a]" the leading "-" is an ordinary member. Ranges written backwards, such as
        // "[c-a]", are turned round.
        if (i < p.size() && p[i] == U'-') {
          ++i;
          if (i >= p.size() || p[i] == U']') return Finished(wrMalformed);
          high = p[i++];
        }
        if (low > high) std::swap(low, high);
        // The loop goes on after a hit, because the closing bracket must still be found and the
        // rest of the set checked.
        if (t[ti] >= low && t[ti] <= high) member = true;
      }
      // Fails for a plain set without a hit and for a negated set with one.
      if (member == negated) return Finished(wrSetMismatch);
      pi = i + 1;
      ++ti;
      continue;
    }
    if (pc != U'?' && pc != t[ti]) return Finished(wrLiteralMismatch);
    ++pi;
    ++ti;
  }
  return Finished(ti >= t.size() ? wrMatch : wrPatternEnded);
}

// From a "*" at pi. A segment that reaches the next "*" decides the whole match: if the rest
// cannot match from there, it cannot match from any later position either, and a text that
// ran out stays run out. So the search never backtracks past a star: no recursion, and time
// proportional to pattern times text.
TWildcardResult MatchFromStar(std::u32string_view p, std::u32string_view t, std::size_t pi,
                              std::size_t ti) {
  while (true) {
    // Trace of "*ab*c" against "xaabyc": the try at index 1 fails on the second "a", the try at
    // index 2 reaches the next star with the text at index 4, and from there "c" is found at index
    // 5, where both end.
    if (pi >= p.size() || ti >= t.size()) return wrTextEnded;
    // A run such as "*?*?" is taken as one star plus one required character for each "?".
    // Afterwards p[pi] is a literal or the start of a set, which the quick test in the search
    // below relies on.
    while (pi < p.size() && (p[pi] == U'*' || p[pi] == U'?')) {
      if (p[pi] == U'?') {
        if (ti >= t.size()) return wrTextEnded;
        ++ti;
      }
      ++pi;
    }
    if (pi >= p.size()) return wrMatch;
    bool next_star = false;
    for (; ti < t.size(); ++ti) {
      if (p[pi] != U'[' && p[pi] != t[ti]) continue;
      const TSegment s = MatchSegment(p, t, pi, ti);
      if (s.at_star) {
        pi = s.pi;
        ti = s.ti;
        next_star = true;
        break;
      }
      // A segment that ended with text left over is not final: "*b" against "abcb" fails at index
      // 1 and matches at index 3. Running out of text is final, since a later start has even less
      // of it.
      if (s.result == wrMatch || s.result == wrTextEnded) return s.result;
    }
    if (!next_star) return wrTextEnded;
  }
}

}  // namespace

// --- TZParser --------------------------------------------------------------------------------

TZParser::TZParser(TComponent* owner) : TComponent(owner) {
  items_.reserve(kMaxItems);
  stack_.reserve(kMaxStack);
  RegisterBuiltIns();
}

// Publishes Equation as a property. Setting it this way goes through SetEquation, so it compiles
// the text and can throw as a direct call would.
const TClassInfo& TZParser::StaticClassInfo() {
  static const TClassInfo info = [] {
    TPropInfo equation;
    equation.name = "Equation";
    equation.kind = TTypeKind::tkWString;
    equation.type_name = "WideString";
    equation.get_wide = [](TPersistent& o) { return static_cast<TZParser&>(o).Equation(); };
    equation.set_wide = [](TPersistent& o, const std::u16string& v) {
      static_cast<TZParser&>(o).SetEquation(v);
    };
    return TClassInfoBuilder<TZParser>("TZParser", &TComponent::StaticClassInfo())
        .Add(std::move(equation))
        .Build();
  }();
  return info;
}

// The built-in functions count against kMaxFunctions like those registered later. Registering one
// of these names again replaces its handler.
void TZParser::RegisterBuiltIns() {
  RegisterFunction(u"NOW", [](TZParser& p) {
    // Takes the argument count off the stack although there are no arguments; left there, it would
    // make Evaluate fail at its end.
    PopArguments(p, u"NOW", 0, 0);
    return CurrentDateTimeText();
  });
  RegisterFunction(u"MAX", [](TZParser& p) { return Extreme(p, u"MAX", true); });
  RegisterFunction(u"MIN", [](TZParser& p) { return Extreme(p, u"MIN", false); });
  RegisterFunction(u"IIF", Iif);
  RegisterFunction(u"SUM", Sum);
  RegisterFunction(u"SIN", [](TZParser& p) { return FloatFunction(p, u"SIN", std::sin); });
  RegisterFunction(u"COS", [](TZParser& p) { return FloatFunction(p, u"COS", std::cos); });
  RegisterFunction(u"TAN", [](TZParser& p) { return FloatFunction(p, u"TAN", std::tan); });
  RegisterFunction(u"EXP", [](TZParser& p) { return FloatFunction(p, u"EXP", std::exp); });
  RegisterFunction(u"LN", [](TZParser& p) { return FloatFunction(p, u"LN", std::log); });
  RegisterFunction(u"ABS", Abs);
  RegisterFunction(u"SQRT", [](TZParser& p) { return FloatFunction(p, u"SQRT", std::sqrt); });
  RegisterFunction(u"INLIST", InList);
  RegisterFunction(u"BETWEEN", Between);
}

// --- Variables and functions -----------------------------------------------------------------

TZParser::TVariable* TZParser::FindVariable(std::u16string_view upper_name) {
  // The caller passes the name already in upper case. The returned pointer goes into variables_
  // and is good until that vector changes.
  for (TVariable& v : variables_)
    if (v.Name == upper_name) return &v;
  return nullptr;
}

const TZParser::TVariable* TZParser::FindVariable(std::u16string_view upper_name) const {
  for (const TVariable& v : variables_)
    if (v.Name == upper_name) return &v;
  return nullptr;
}

std::u16string TZParser::VariableName(int index) const {
  if (index < 0 || index >= VariableCount()) throw EParseException(kIncorrectVariableIndex);
  return variables_[static_cast<std::size_t>(index)].Name;
}

TVariant TZParser::GetVariable(std::u16string_view name) const {
  const std::u16string upper = UpperAscii(name);
  if (upper == u"NULL") return TVariant::Null();
  const TVariable* v = FindVariable(upper);
  // An empty result means the name is not listed, which differs from a listed variable whose value
  // is Null.
  return v ? v->Value : TVariant();
}

void TZParser::SetVariable(std::u16string_view name, const TVariant& value) {
  const std::u16string upper = UpperAscii(name);
  if (upper == u"NULL") return;
  if (TVariable* v = FindVariable(upper)) {
    // An empty value leaves a known variable unchanged; Null is the way to clear it. For a new
    // name an empty value is stored as Null.
    if (!value.IsEmpty()) v->Value = Normalize(value);
    return;
  }
  if (VariableCount() >= kMaxVariables) throw EParseException(kTooManyVariables);
  variables_.push_back(TVariable{upper, Normalize(value)});
}

// A name the expression uses: listed once, with the value it had before this compile.
void TZParser::AddVariableName(const std::u16string& upper_name) {
  if (upper_name == u"NULL" || FindVariable(upper_name)) return;
  TVariant value;
  for (const TVariable& old : previous_variables_)
    if (old.Name == upper_name) value = old.Value;
  SetVariable(upper_name, value);
}

// Registering a known name replaces its handler in place, so it works even when the table is full.
// An empty handler is ignored and removes nothing.
void TZParser::RegisterFunction(std::u16string_view name, TZParserFunction handler) {
  const std::u16string upper = UpperAscii(name);
  for (TFunction& f : functions_) {
    if (f.Name == upper) {
      if (handler) f.Handler = std::move(handler);
      return;
    }
  }
  if (!handler) return;
  if (FunctionCount() >= kMaxFunctions) throw EParseException(kTooManyFunctions);
  functions_.push_back(TFunction{upper, std::move(handler)});
}

// Returns a copy, so a handler that registers its own name again while it runs does not destroy
// the function being executed.
TZParserFunction TZParser::FindFunction(std::u16string_view name) const {
  const std::u16string upper = UpperAscii(name);
  for (const TFunction& f : functions_)
    if (f.Name == upper) return f.Handler;
  return {};
}

// --- Stack -----------------------------------------------------------------------------------

void TZParser::Push(const TVariant& value) {
  if (StackCount() >= kMaxStack) throw EParseException(kStackIsFull);
  stack_.push_back(value);
}

TVariant TZParser::Pop() {
  if (stack_.empty()) throw EParseException(kStackIsEmpty);
  TVariant value = std::move(stack_.back());
  stack_.pop_back();
  return value;
}

// --- Compiling -------------------------------------------------------------------------------

namespace {

enum class TTokenKind { End, Symbol, Operator, Identifier, Number, String, Boolean };

// Raw is filled for symbols and words. Names in brackets, numbers and strings leave it empty,
// which is enough because Compile puts back nothing but symbols and operator words.
struct TToken {
  TTokenKind Kind = TTokenKind::End;
  std::u16string Text;  // upper case for words; the value for strings
  std::u16string Raw;   // as written, for putting an operator back
};

// The kind is tested as well, so the string literal ')' is not taken for a closing parenthesis.
bool IsSymbol(const TToken& t, char16_t c) {
  return t.Kind == TTokenKind::Symbol && t.Text.size() == 1 && t.Text[0] == c;
}

// The value of a quoted token: the quotes removed, a doubled quote taken as one, a backslash
// before a quote or a backslash taken out (not in backquotes). False when the closing quote is
// missing.
bool Unquote(std::u16string_view token, std::u16string& value) {
  value.clear();
  if (token.empty()) return false;
  const char16_t quote = token[0];
  const bool escapes = quote != u'`';
  for (std::size_t i = 1; i < token.size(); ++i) {
    const char16_t c = token[i];
    if (escapes && c == u'\\' && i + 1 < token.size()) {
      const char16_t next = token[i + 1];
      // Before any other character the backslash is kept: 'a\nb' stays four characters, while
      // 'it\'s' becomes it's.
      if (next != u'\\' && !IsQuoteChar(next)) value += c;
      value += next;
      ++i;
      continue;
    }
    if (c == quote) {
      if (i + 1 < token.size() && token[i + 1] == quote) {  // a doubled quote: 'it''s'
        value += quote;
        ++i;
        continue;
      }
      // The closing quote must be the last character of the token.
      return i + 1 == token.size();
    }
    value += c;
  }
  return false;
}

TToken NextToken(std::u16string& rest) {
  TToken t;
  // Returns before the keyword test, so [AND] or [TRUE] is a variable name and not an operator or
  // a constant.
  if (PeekChar(rest) == u'[') {
    std::u16string name;
    ExtractHighToken(rest, name);
    if (name.empty()) throw EParseException(kSyntaxError);  // "[]" or no closing "]"
    t.Kind = TTokenKind::Identifier;
    t.Text = UpperAscii(name);
    return t;
  }
  std::u16string token;
  int index = -1;
  switch (ExtractTokenEx(rest, {}, token, index)) {
    case ekNothing:
      return t;
    case ekDelimiter:
      // The tokenizer hands over these signs one at a time, so the second character is taken from
      // the remaining text to form >=, <= or <>.
      if (!rest.empty() && ((token == u">" && rest[0] == u'=') ||
                            (token == u"<" && (rest[0] == u'=' || rest[0] == u'>')))) {
        token += rest[0];
        rest.erase(0, 1);
      }
      t.Kind = TTokenKind::Symbol;
      t.Text = token;
      t.Raw = token;
      return t;
    case ekNumber:
      t.Kind = TTokenKind::Number;
      t.Text = token;
      return t;
    case ekString: {
      if (!Unquote(token, t.Text)) throw EParseException(kSyntaxError);
      t.Kind = TTokenKind::String;
      return t;
    }
    default:
      break;
  }
  const std::u16string upper = UpperAscii(token);
  t.Text = upper;
  t.Raw = token;
  if (upper == u"AND" || upper == u"NOT" || upper == u"OR" || upper == u"XOR" || upper == u"LIKE" ||
      upper == u"STARTING")
    t.Kind = TTokenKind::Operator;
  else if (upper == u"TRUE" || upper == u"FALSE")
    t.Kind = TTokenKind::Boolean;
  else
    t.Kind = TTokenKind::Identifier;
  return t;
}

TVariant NumberLiteral(const std::u16string& token) {
  const std::string text = Utf16ToUtf8(token);
  // Tries signed, then unsigned 64-bit, then floating point: 5 is a 32-bit integer,
  // 18446744073709551615 is unsigned, and 18446744073709551616 becomes a double. With a decimal
  // point the literal is a double even when whole, as in 5.0.
  if (token.find(u'.') == std::u16string::npos) {
    std::int64_t i = 0;
    if (TryTextToInt64(text, i)) return IntegerResult(i, true);
    std::uint64_t u = 0;
    if (TryTextToUInt64(text, u)) return TVariant(u);
  }
  double d = 0;
  if (TryTextToFloat(text, d)) return TVariant(d);
  throw EConvertError("'" + text + "' is not a valid number");
}

// Counts the nesting of Compile calls.
class TNestingGuard {
 public:
  explicit TNestingGuard(int& depth) : depth_(depth) {
    if (++depth_ > kMaxNesting) {
      // The destructor does not run when a constructor throws, so the count is taken back here.
      // Otherwise the parser would keep a wrong depth for its next expression.
      --depth_;
      throw EParseException(kNestedTooDeeply);
    }
  }
  ~TNestingGuard() { --depth_; }
  TNestingGuard(const TNestingGuard&) = delete;
  TNestingGuard& operator=(const TNestingGuard&) = delete;

 private:
  int& depth_;
};

}  // namespace

void TZParser::AddItem(TVariant value, TZParseItemType kind) {
  if (ItemCount() >= kMaxItems) throw EParseException(kTooManyItems);
  items_.push_back(TItem{std::move(value), kind});
}

// The text is stored even when it does not compile, and Evaluate then raises the saved error
// again. The variables are moved aside so that the new list holds just the names this text uses,
// with their former values; a variable set earlier is lost when the new text does not mention it.
// An empty text compiles to no items, and Evaluate then raises "Stack is empty".
void TZParser::SetEquation(const std::u16string& value) {
  equation_ = value;
  items_.clear();
  stack_.clear();
  compile_error_.clear();
  state_ = TState::ExpectOperand;
  rest_ = value;
  previous_variables_ = std::move(variables_);
  variables_.clear();
  try {
    Compile(0);
    // A ")" or "," the expression did not take.
    if (!IsBlankText(rest_)) throw EParseException(kSyntaxError);
  } catch (const Exception& e) {
    // Items appended before the error stay in items_; the saved message is what stops Evaluate
    // from running them.
    compile_error_ = e.Message();
    previous_variables_.clear();
    throw;
  } catch (...) {
    compile_error_ = kSyntaxError;
    previous_variables_.clear();
    throw;
  }
  previous_variables_.clear();
  rest_.clear();
}

// A precedence climb: appends the items of the expression in postfix order and returns the
// precedence of the operator that stopped it or of the last operator it appended.
int TZParser::Compile(int level) {
  TNestingGuard guard(nesting_);
  int result = 0;
  while (true) {
    TToken token = NextToken(rest_);
    if (token.Kind == TTokenKind::End) return result;
    if (IsSymbol(token, u')') || IsSymbol(token, u',')) {
      // The text gets the token back because the caller has to see it: a parenthesis, a function
      // call, or SetEquation, which reports it as an error.
      PutbackToken(rest_, token.Raw);
      return result;
    }
    if (IsSymbol(token, u'(')) {
      if (state_ == TState::AfterOperand) throw EParseException(kSyntaxError);
      state_ = TState::ExpectOperand;
      // The item count shows whether anything stood between the parentheses, so "()" is refused.
      const int before = ItemCount();
      Compile(0);
      if (!IsSymbol(NextToken(rest_), u')') || ItemCount() == before)
        throw EParseException(kSyntaxError);
      state_ = TState::AfterOperand;
      continue;
    }
    if (token.Kind == TTokenKind::Symbol || token.Kind == TTokenKind::Operator) {
      std::u16string op = token.Text;
      int precedence = PrecedenceOf(op);
      if (state_ == TState::AfterOperand) {
        // A binary operator; NOT only ever stands before its operand.
        if (op == u"NOT") throw EParseException(kSyntaxError);
        // Stopping at equal precedence makes operators group from the left: 8 - 3 - 2 is (8 - 3) -
        // 2 = 3, and 2 ^ 3 ^ 2 is 64.
        if (level >= precedence) {
          PutbackToken(rest_, token.Raw);
          return precedence;
        }
      } else if (op == u"NOT") {
        // NOT as the operand of a tighter operator (A = NOT B) would take the wrong operands.
        if (precedence < level) throw EParseException(kSyntaxError);
      } else if (op == u"+" || op == u"-") {
        // Unary, in any operand position (-1, 2 * -3, 2 ^ -1).
        if (op == u"+") continue;
        op = u"~";
        // The same level as ^, so -2 ^ 2 is (-2) ^ 2 = 4.
        precedence = 6;
      } else {
        throw EParseException(kSyntaxError);
      }
      state_ = TState::AfterOperator;
      int inner = 0;
      do {
        // In F(A + B * C, D) the call for the right side of + stops at the comma and returns the 5
        // of *, which is above 4. The loop calls again, meets the same comma, appends nothing and
        // gets 0, which ends it.
        inner = Compile(precedence);
      } while (!rest_.empty() && rest_[0] != u')' && inner > precedence);
      AddItem(TVariant(Utf16ToUtf8(op)), ptOperator);
      result = precedence;
      continue;
    }
    // An operand.
    if (state_ == TState::AfterOperand) throw EParseException(kSyntaxError);
    state_ = TState::AfterOperand;
    switch (token.Kind) {
      case TTokenKind::Identifier:
        // The parenthesis alone makes a name a function, so a variable may be called MAX. Whether
        // the function exists is checked in Evaluate, so it may be registered after the expression
        // is set.
        if (PeekChar(rest_) == u'(') {
          CompileFunctionCall(token.Text);
        } else {
          AddVariableName(token.Text);
          AddItem(TVariant(token.Text), ptVariable);
        }
        break;
      case TTokenKind::Number: {
        TVariant number = NumberLiteral(token.Text);
        const TZParseItemType kind = number.VarType() == varDouble ? ptFloat : ptInteger;
        AddItem(std::move(number), kind);
        break;
      }
      case TTokenKind::String:
        AddItem(TVariant(Utf16ToUtf8(token.Text)), ptString);
        break;
      case TTokenKind::Boolean:
        AddItem(TVariant(token.Text == u"TRUE"), ptBoolean);
        break;
      default:
        throw EParseException(kSyntaxError);
    }
  }
}

// The "(" follows in the text. Each argument is a whole expression; "F()" has none.
void TZParser::CompileFunctionCall(const std::u16string& name) {
  NextToken(rest_);  // "("
  int count = 0;
  if (PeekChar(rest_) == u')') {
    NextToken(rest_);
  } else {
    while (true) {
      // The previous argument left the state at AfterOperand, in which Compile would refuse the
      // next operand.
      state_ = TState::ExpectOperand;
      const int before = ItemCount();
      Compile(0);
      if (ItemCount() == before) throw EParseException(kSyntaxError);  // F(1,) or F(,1)
      ++count;
      const TToken separator = NextToken(rest_);
      if (IsSymbol(separator, u')')) break;
      if (!IsSymbol(separator, u',')) throw EParseException(kSyntaxError);
    }
  }
  AddItem(TVariant(count), ptInteger);
  AddItem(TVariant(name), ptFunction);
  state_ = TState::AfterOperand;
}

// --- Evaluating ------------------------------------------------------------------------------

TVariant TZParser::Evaluate() {
  if (!compile_error_.empty()) throw EParseException(compile_error_);
  // Removes what an evaluation that ended with an exception left behind.
  stack_.clear();
  // Indexes, not references: a function may change the parser while it runs.
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const TZParseItemType kind = items_[i].Kind;
    switch (kind) {
      case ptFunction: {
        const std::u16string name = items_[i].Value.AsWideString();
        // The name and the handler are held as copies, since the handler may change the parser's
        // items or functions. It works on this same stack and must take off its count and
        // arguments.
        const TZParserFunction handler = FindFunction(name);
        if (!handler) ThrowFunctionNotFound(name);
        Push(Normalize(handler(*this)));
        break;
      }
      case ptVariable: {
        const std::u16string name = items_[i].Value.AsWideString();
        TVariant value = GetVariable(name);
        // Concerns names missing from the list. A listed variable that was given no value holds
        // Null and is pushed as such.
        if (value.IsEmpty()) ThrowVariableNotFound(name);
        Push(value);
        break;
      }
      case ptOperator: {
        const TOp op = OperatorOf(items_[i].Value.AsString());
        if (op == TOp::Neg || op == TOp::Not) {
          const TVariant operand = Pop();
          if (operand.IsNull())
            Push(operand);
          else if (op == TOp::Neg)
            Push(Negate(operand));
          else
            Push(TVariant(!AsLogical(operand)));
        } else {
          // The right operand was pushed last, so it comes off first; the order matters for -, /,
          // LIKE and the conversion to the left type.
          const TVariant right = Pop();
          const TVariant left = Pop();
          // The text options are read at this point, so changing them affects the next evaluation
          // without compiling again.
          Push(Binary(op, left, right, TTextRules{case_insensitive_, partial_compare_}));
        }
        break;
      }
      default:
        Push(items_[i].Value);
        break;
    }
  }
  TVariant result = Pop();
  // A complete expression leaves exactly one value; more mean that a handler did not take all its
  // arguments or that an operator had too many operands.
  if (!stack_.empty()) throw EParseException(kEvaluationError);
  return result;
}

// --- Wildcard matching -----------------------------------------------------------------------

TWildcardResult MatchWildcard(std::string_view pattern, std::string_view text) {
  const std::u32string p = MatchText(pattern);
  const std::u32string t = MatchText(text);
  // The part before the first star is tied to the start of the text, so it is tried once; the
  // search for a fitting place begins after a star.
  const TSegment s = MatchSegment(p, t, 0, 0);
  if (!s.at_star) return s.result;
  return MatchFromStar(p, t, s.pi, s.ti);
}

// Treats the pattern as if a star stood before it: "bc" matches "abc" here, but not in
// MatchWildcard.
TWildcardResult MatchAfterStar(std::string_view pattern, std::string_view text) {
  return MatchFromStar(MatchText(pattern), MatchText(text), 0, 0);
}

// Any other outcome counts as no match, so LIKE with a malformed pattern is false and raises no
// error.
bool IsWildcardMatch(std::string_view pattern, std::string_view text) {
  return MatchWildcard(pattern, text) == wrMatch;
}

}  // namespace dv
