/*
 * Exercises the filter expression evaluator TZParser and the wildcard matching functions. An
 * expression passes through the parser in stages: SetEquation compiles the text to postfix items
 * and builds the table of variables, SetVariable fills that table, and Evaluate runs the items on
 * a value stack. Tables of cases drive the parameterised tests, most of them with a fresh parser
 * for one expression; the separate tests cover what spans several calls, such as recompiling,
 * recovery after errors, capacities and registered functions. Results are compared by kind as well
 * as by value, so the literal chosen for an expected value is part of the check.
 */
#include "dataaccess/datasets/filter_expression.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "platform/date_time.h"
#include "platform/text_conv.h"

namespace dv {
namespace {

// Built from std::string, so the kind is varString. That is the kind in which text leaves the
// parser, and SameValue would reject a wide string holding the same letters.
TVariant Str(const char* text) {
  return TVariant(std::string(text));
}
// States a 64-bit integer as the expected kind. SameValue compares kinds, so I64(3) and a plain 3
// are different expectations.
TVariant I64(std::int64_t value) {
  return TVariant(value);
}
// Null is not the same as a default-built TVariant, which is Empty (Unassigned). The tests use
// both, and the parser treats them differently in SetVariable.
TVariant Null() {
  return TVariant::Null();
}

// The kind comes first because two values may read alike and differ only in kind, as the integer 3
// and the text "3" do. Null and Empty have no value to show, so AsString is not called for them.
std::string Describe(const TVariant& v) {
  std::string text = VarTypeName(v.VarType());
  if (!v.IsNull() && !v.IsEmpty()) text += " " + v.AsString();
  return text;
}

// Same kind and same value.
::testing::AssertionResult SameValue(const TVariant& expected, const TVariant& actual) {
  // The kinds are compared before the values, so an integer 2 does not pass for a floating 2.0
  // even though they are numerically equal. Two Nulls count as the same without being handed to
  // Compare.
  if (expected.VarType() == actual.VarType() &&
      (expected.IsNull() || TVariant::Compare(expected, actual) == 0))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "expected " << Describe(expected) << ", got " << Describe(actual);
}

struct Var {
  std::u16string Name;
  // Given to SetVariable as it stands, which may change its kind: a date becomes text and a
  // currency becomes a floating number.
  TVariant Value;
};

// --- Evaluating ------------------------------------------------------------------------------

struct EvalCase {
  std::u16string Expression;
  std::vector<Var> Vars;
  // The kind matters here: 6 / 3 expects 2.0 and not 2, because division gives a floating result
  // even when it comes out whole.
  TVariant Expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of EvalCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const EvalCase& c, std::ostream* os) {
  *os << Utf16ToUtf8(c.Expression);
  for (const Var& v : c.Vars) *os << " [" << Utf16ToUtf8(v.Name) << "=" << Describe(v.Value) << "]";
}

class FilterExpressionEval : public ::testing::TestWithParam<EvalCase> {};

// As a dataset uses the evaluator: compile, set each variable, evaluate.
TEST_P(FilterExpressionEval, GivesTheExpectedValue) {
  const EvalCase& c = GetParam();
  TZParser parser;
  parser.SetEquation(c.Expression);
  // Runs after SetEquation because compiling decides which names are in the table: names that the
  // new expression doesn't use are dropped along with their values.
  for (const Var& v : c.Vars) parser.SetVariable(v.Name, v.Value);
  const TVariant result = parser.Evaluate();
  EXPECT_TRUE(SameValue(c.Expected, result));
  // Evaluate must take its own result off the stack. A value left behind would mean that some
  // operator or function popped too few operands.
  EXPECT_EQ(parser.StackCount(), 0);
}

// A TDateTime holds days in its whole part and the time of day in its fraction, so adding the two
// values joins them. Milliseconds are zero, which lets the value agree with its text "2024-01-02
// 03:04:05".
const TDateTime kSomeDate(EncodeDate(2024, 1, 2).Value + EncodeTime(3, 4, 5, 0).Value);
// 18446744073709551615, beyond the signed 64-bit range. Compared with 9223372036854775807 it shows
// that large unsigned values do not wrap to negative ones.
const std::uint64_t kMaxUInt64 = std::numeric_limits<std::uint64_t>::max();

// Power associates to the left, so 2 ^ 3 ^ 2 is (2 ^ 3) ^ 2 = 64 and not 2 ^ 9 = 512. The
// remainder takes the sign of the left operand, hence -7 % 3 = -1. Integer results widen when
// needed: 2147483647 + 1 becomes 64-bit, and 2^62 * 2 becomes unsigned 2^63. 9007199254740993 is
// 2^53 + 1, which a double cannot hold, so a detour through floating point would show. For + the
// left operand decides: 'ab' + 1 joins, 1 + '2' adds, and '2,5' is read with a decimal comma.
INSTANTIATE_TEST_SUITE_P(
    ArithmeticAndPrecedence, FilterExpressionEval,
    ::testing::Values(
        EvalCase{u"1 + 2 * 3", {}, 7}, EvalCase{u"(1 + 2) * 3", {}, 9},
        EvalCase{u"10 - 4 - 3", {}, 3}, EvalCase{u"2 ^ 3", {}, 8.0}, EvalCase{u"-2 ^ 3", {}, -8.0},
        EvalCase{u"2 ^ 3 ^ 2", {}, 64.0}, EvalCase{u"2 ^ -1", {}, 0.5},
        EvalCase{u"-2 ^ -3", {}, -0.125}, EvalCase{u"3 * -2", {}, -6}, EvalCase{u"- -3", {}, 3},
        EvalCase{u"+5 - +2", {}, 3}, EvalCase{u"7 / 2", {}, 3.5}, EvalCase{u"6 / 3", {}, 2.0},
        EvalCase{u"7 % 3", {}, 1}, EvalCase{u"-7 % 3", {}, -1}, EvalCase{u"7.5 % 2", {}, 1.5},
        EvalCase{u"1.5 + 1", {}, 2.5}, EvalCase{u"1.5e3", {}, 1500.0},
        EvalCase{u"A / B", {{u"A", 1}, {u"B", 4}}, 0.25},
        // 64-bit integers keep every digit.
        EvalCase{u"2147483647 + 1", {}, I64(2147483648)},
        EvalCase{u"9000000000 + 1", {}, I64(9000000001)},
        EvalCase{u"A + 1", {{u"A", I64(9007199254740993)}}, I64(9007199254740994)},
        EvalCase{u"A * 2", {{u"A", I64(4611686018427387904)}}, TVariant(std::uint64_t{1} << 63)},
        EvalCase{u"-A", {{u"A", -2147483647 - 1}}, I64(2147483648)},
        // Texts: + joins them, other operators read them as numbers.
        EvalCase{u"'ab' + 'cd'", {}, Str("abcd")}, EvalCase{u"'ab' + 1", {}, Str("ab1")},
        EvalCase{u"1 + '2'", {}, 3}, EvalCase{u"1 + '2,5'", {}, 3.5},
        EvalCase{u"'10' - '4'", {}, 6}));

// Converting to the left operand's type has visible effects. With A holding the text "10", A < 9
// turns 9 into "9" and compares texts, and "10" sorts before "9", so the result is true. The
// integer and fraction pair is the exception: for A = 5, turning 5.4 into an integer would give 5
// and a false match. A date compared with the shorter '2024-01-01' works because the ISO layout
// sorts as text in time order.
INSTANTIATE_TEST_SUITE_P(
    Comparisons, FilterExpressionEval,
    ::testing::Values(
        EvalCase{u"1 < 2", {}, true}, EvalCase{u"2 <= 2", {}, true}, EvalCase{u"3 > 2", {}, true},
        EvalCase{u"2 >= 3", {}, false}, EvalCase{u"1 = 1", {}, true},
        EvalCase{u"1 <> 1", {}, false}, EvalCase{u"1.0 = 1", {}, true},
        EvalCase{u"'abc' < 'abd'", {}, true}, EvalCase{u"'a' = 'A'", {}, false},
        // An integer against a fraction compares exactly.
        EvalCase{u"A = 5.4", {{u"A", 5}}, false}, EvalCase{u"A < 9.5", {{u"A", 10}}, false},
        EvalCase{u"A < 9.5", {{u"A", 9}}, true},
        // The right operand takes the left operand's type.
        EvalCase{u"A = '5'", {{u"A", 5}}, true}, EvalCase{u"A = 5", {{u"A", u"5"}}, true},
        EvalCase{u"A < 9", {{u"A", u"10"}}, true}, EvalCase{u"A = 'abc'", {{u"A", u"abc"}}, true},
        EvalCase{u"TRUE = 1", {}, true}, EvalCase{u"FALSE = 'False'", {}, true},
        EvalCase{u"TRUE > FALSE", {}, true},
        // Dates are compared as their "yyyy-mm-dd hh:nn:ss" text; currency as a number.
        EvalCase{u"A = '2024-01-02 03:04:05'", {{u"A", kSomeDate}}, true},
        EvalCase{u"A > '2024-01-01'", {{u"A", kSomeDate}}, true},
        EvalCase{u"A = 1.5", {{u"A", Currency::FromScaled(15000)}}, true},
        EvalCase{u"A > 4999999999", {{u"A", I64(5000000000)}}, true},
        EvalCase{u"A = 5000000001", {{u"A", I64(5000000000)}}, false},
        EvalCase{u"A > 9223372036854775807", {{u"A", kMaxUInt64}}, true},
        EvalCase{u"A = 18446744073709551615", {{u"A", kMaxUInt64}}, true}));

// These rules differ from SQL in two ways. Null = NULL is true here, where SQL leaves it unknown,
// and TRUE OR Null is Null, where SQL gives true. Code that builds filters must not rely on a true
// operand rescuing an OR whose other side is Null.
INSTANTIATE_TEST_SUITE_P(
    Null, FilterExpressionEval,
    ::testing::Values(
        EvalCase{u"A + 1", {{u"A", Null()}}, Null()},
        EvalCase{u"A AND TRUE", {{u"A", Null()}}, Null()},
        EvalCase{u"TRUE OR A", {{u"A", Null()}}, Null()}, EvalCase{u"-A", {{u"A", Null()}}, Null()},
        EvalCase{u"NOT A", {{u"A", Null()}}, Null()},
        EvalCase{u"A LIKE 'x*'", {{u"A", Null()}}, Null()},
        EvalCase{u"A STARTING 'x'", {{u"A", Null()}}, Null()},
        EvalCase{u"A ^ 2", {{u"A", Null()}}, Null()},
        // A value the caller gives as Unassigned is Null too.
        EvalCase{u"A + 1", {{u"A", TVariant()}}, Null()},
        // Equality: Null equals Null only; an order with Null is unknown.
        EvalCase{u"A = NULL", {{u"A", Null()}}, true}, EvalCase{u"A = NULL", {{u"A", 1}}, false},
        EvalCase{u"A <> NULL", {{u"A", 1}}, true}, EvalCase{u"NULL = NULL", {}, true},
        EvalCase{u"A = null", {{u"A", Null()}}, true}, EvalCase{u"A < 1", {{u"A", Null()}}, Null()},
        EvalCase{u"A > NULL", {{u"A", 1}}, Null()},
        // A variable nobody sets is Null.
        EvalCase{u"B + 1", {}, Null()}, EvalCase{u"B = NULL", {}, true}));

// With one shared precedence, 1 = 1 OR 1 = 2 AND 1 = 2 runs as (true OR false) AND false, which is
// false; only parentheses give the SQL grouping. NOT binds more loosely than a comparison, so NOT
// A = 1 means NOT (A = 1). A bitwise AND of 1 and 2 would be 0, and so false.
INSTANTIATE_TEST_SUITE_P(
    Logic, FilterExpressionEval,
    ::testing::Values(EvalCase{u"TRUE AND FALSE", {}, false}, EvalCase{u"TRUE OR FALSE", {}, true},
                      EvalCase{u"TRUE XOR TRUE", {}, false}, EvalCase{u"FALSE XOR TRUE", {}, true},
                      EvalCase{u"NOT TRUE", {}, false}, EvalCase{u"NOT NOT TRUE", {}, true},
                      EvalCase{u"NOT A = 1", {{u"A", 2}}, true},
                      EvalCase{u"NOT A = 1", {{u"A", 1}}, false},
                      EvalCase{u"A AND NOT B", {{u"A", true}, {u"B", false}}, true},
                      EvalCase{u"a and not b", {{u"A", true}, {u"B", true}}, false},
                      // AND and OR share one precedence and associate to the left.
                      EvalCase{u"1 = 1 OR 1 = 2 AND 1 = 2", {}, false},
                      EvalCase{u"1 = 1 OR (1 = 2 AND 1 = 2)", {}, true},
                      // Logical, not bitwise: 1 AND 2 is true.
                      EvalCase{u"A AND B", {{u"A", 1}, {u"B", 2}}, true},
                      EvalCase{u"'true' AND 1", {}, true}));

// LIKE and STARTING ignore the case of ASCII letters here without any option being set, whereas =
// is exact by default. STARTING looks at the beginning only, so "xab" fails for 'ab', and an empty
// prefix fits any of these texts. A number on the left of LIKE is matched through its text, as 12
// against '1*' shows.
INSTANTIATE_TEST_SUITE_P(
    LikeAndStarting, FilterExpressionEval,
    ::testing::Values(EvalCase{u"NAME LIKE 'ab*'", {{u"NAME", u"AbC"}}, true},
                      EvalCase{u"NAME STARTING 'ab'", {{u"NAME", u"AbC"}}, true},
                      EvalCase{u"NAME STARTING 'ab'", {{u"NAME", u"xab"}}, false},
                      EvalCase{u"NAME STARTING ''", {{u"NAME", u"x"}}, true},
                      EvalCase{u"NAME LIKE 'a?c'", {{u"NAME", u"abc"}}, true},
                      EvalCase{u"NAME LIKE '[a-c]x'", {{u"NAME", u"Bx"}}, true},
                      EvalCase{u"NAME LIKE '[!a]*'", {{u"NAME", u"abc"}}, false},
                      EvalCase{u"NAME LIKE 'a*'", {{u"NAME", u""}}, false},
                      EvalCase{u"NAME like 'A*'", {{u"NAME", u"abc"}}, true},
                      EvalCase{u"12 LIKE '1*'", {}, true}));

// IIF takes a Null condition as false and picks the third argument, while MAX, SUM, SIN and
// BETWEEN pass Null on as their result. INLIST follows the equality rule, so a Null is found in a
// list that contains NULL. BETWEEN includes both ends. SUM stays an integer until a fraction joins
// in: 6 for 1, 2, 3 but 6.5 once 3.5 is added. Nested calls leave their result as an argument:
// MIN(5, 3) + 1 is 4, and MAX(1, 4) gives 4.
INSTANTIATE_TEST_SUITE_P(
    Functions, FilterExpressionEval,
    ::testing::Values(
        EvalCase{u"MAX(1, 5, 3)", {}, 5}, EvalCase{u"MIN(4, 2, 8)", {}, 2},
        EvalCase{u"MAX('a', 'c', 'b')", {}, Str("c")}, EvalCase{u"MAX(2, 2.5)", {}, 2.5},
        EvalCase{u"SUM(1, 2, 3)", {}, 6}, EvalCase{u"SUM(1, 2, 3.5)", {}, 6.5},
        EvalCase{u"SUM(7)", {}, 7}, EvalCase{u"IIF(1 > 2, 'a', 'b')", {}, Str("b")},
        EvalCase{u"IIF(A, 'y', 'n')", {{u"A", 1}}, Str("y")},
        EvalCase{u"IIF(A, 'y', 'n')", {{u"A", Null()}}, Str("n")}, EvalCase{u"SIN(0)", {}, 0.0},
        EvalCase{u"COS(0)", {}, 1.0}, EvalCase{u"TAN(0)", {}, 0.0}, EvalCase{u"EXP(0)", {}, 1.0},
        EvalCase{u"LN(1)", {}, 0.0}, EvalCase{u"SQRT(16)", {}, 4.0},
        EvalCase{u"SQRT('2,25')", {}, 1.5}, EvalCase{u"ABS(-3)", {}, 3},
        EvalCase{u"ABS(-2.5)", {}, 2.5},
        EvalCase{u"ABS(A)", {{u"A", I64(-5000000000)}}, I64(5000000000)},
        EvalCase{u"INLIST(3, 1, 2, 3)", {}, true}, EvalCase{u"INLIST(4, 1, 2, 3)", {}, false},
        EvalCase{u"INLIST(A, 'x', 'y')", {{u"A", u"y"}}, true},
        EvalCase{u"INLIST(A, 1, NULL)", {{u"A", Null()}}, true},
        EvalCase{u"BETWEEN(5, 1, 10)", {}, true}, EvalCase{u"BETWEEN(0, 1, 10)", {}, false},
        EvalCase{u"BETWEEN(10, 1, 10)", {}, true}, EvalCase{u"BETWEEN('b', 'a', 'c')", {}, true},
        EvalCase{u"BETWEEN(A, 1, 10)", {{u"A", Null()}}, Null()},
        EvalCase{u"MAX(1, A)", {{u"A", Null()}}, Null()},
        EvalCase{u"SUM(1, A)", {{u"A", Null()}}, Null()},
        EvalCase{u"SIN(A)", {{u"A", Null()}}, Null()}, EvalCase{u"max(1, 2)", {}, 2},
        EvalCase{u"MAX \r\n(1, 2)", {}, 2}, EvalCase{u"MAX(1, MIN(5, 3) + 1)", {}, 4},
        EvalCase{u"NOW() > '2000-01-01'", {}, true}));

// Inside quotes a backslash escapes a quote or another backslash, but before other characters it
// stays as text, which is why C:\temp keeps its own. A doubled quote also stands for one quote.
// Square brackets make a name of whatever they hold, so [AND] is a variable and not the operator,
// and [Order Total] may contain a space. Names are matched without regard to case.
INSTANTIATE_TEST_SUITE_P(
    LiteralsAndNames, FilterExpressionEval,
    ::testing::Values(
        EvalCase{u"'it\\'s'", {}, Str("it's")}, EvalCase{u"'it''s'", {}, Str("it's")},
        EvalCase{u"\"dq\"", {}, Str("dq")}, EvalCase{u"\"a\\\"b\"", {}, Str("a\"b")},
        EvalCase{u"'say \"hi\"'", {}, Str("say \"hi\"")}, EvalCase{u"'a\\\\b'", {}, Str("a\\b")},
        EvalCase{u"'C:\\temp'", {}, Str("C:\\temp")}, EvalCase{u"`bq`", {}, Str("bq")},
        EvalCase{u"'a,b)c'", {}, Str("a,b)c")}, EvalCase{u"'Größe'", {}, Str("Größe")},
        EvalCase{u"TRUE", {}, true}, EvalCase{u"false", {}, false},
        EvalCase{u"[Order Total] > 10", {{u"Order Total", 11}}, true},
        EvalCase{u"[AND] = 1", {{u"AND", 1}}, true}, EvalCase{u"A\n=\r\n1", {{u"A", 1}}, true},
        EvalCase{u"a = 1", {{u"A", 1}}, true}));

// --- Malformed expressions -------------------------------------------------------------------

struct BadCase {
  std::u16string Expression;
  // Tells which call must raise the error: SetEquation when true, Evaluate when false. In the
  // second case SetEquation has to accept the text.
  bool AtCompile;
  // Compared in full with the exception's message, so rewording a message in the parser breaks the
  // matching rows.
  std::string Message;
};

void PrintTo(const BadCase& c, std::ostream* os) {
  *os << Utf16ToUtf8(c.Expression);
}

class FilterExpressionMalformed : public ::testing::TestWithParam<BadCase> {};

TEST_P(FilterExpressionMalformed, RaisesParseException) {
  const BadCase& c = GetParam();
  TZParser parser;
  if (c.AtCompile) {
    try {
      parser.SetEquation(c.Expression);
      // FAIL returns from the test body, so a text that compiles by mistake is reported once and
      // the Evaluate check below is skipped.
      FAIL() << "compiled";
    } catch (const EParseException& e) {
      EXPECT_EQ(e.Message(), c.Message);
    }
    // The half-compiled expression is never run.
    try {
      // The parser remembers the compile error: Evaluate raises the same message again and does
      // not run the items gathered before the error.
      parser.Evaluate();
      FAIL() << "evaluated";
    } catch (const EParseException& e) {
      EXPECT_EQ(e.Message(), c.Message);
    }
  } else {
    // Stands outside the try block on purpose of the split: an exception from compiling would
    // escape and fail the test, so these rows also prove that the text compiles.
    parser.SetEquation(c.Expression);
    try {
      parser.Evaluate();
      FAIL() << "evaluated";
    } catch (const EParseException& e) {
      EXPECT_EQ(e.Message(), c.Message);
    }
  }
}

const char* const kSyntax = "Syntax error";

// An operand must be followed by an operator, and a comma is accepted only between the arguments
// of a call. NOT may open an expression or follow AND, but not stand to the right of a comparison,
// so A = NOT B fails where A AND NOT B is accepted. In 'abc\' the backslash escapes the last
// quote, which leaves the literal without an end.
INSTANTIATE_TEST_SUITE_P(
    AtCompile, FilterExpressionMalformed,
    ::testing::Values(BadCase{u"1 2", true, kSyntax}, BadCase{u"A B", true, kSyntax},
                      BadCase{u"'a' 'b'", true, kSyntax}, BadCase{u"TRUE FALSE", true, kSyntax},
                      BadCase{u"(1 + 2", true, kSyntax}, BadCase{u"((1)", true, kSyntax},
                      BadCase{u"1 + 2)", true, kSyntax}, BadCase{u"(1))", true, kSyntax},
                      BadCase{u"1, 2", true, kSyntax}, BadCase{u"()", true, kSyntax},
                      BadCase{u"1 (2)", true, kSyntax}, BadCase{u"* 2", true, kSyntax},
                      BadCase{u"> 1", true, kSyntax}, BadCase{u"1 + * 2", true, kSyntax},
                      BadCase{u"A NOT LIKE B", true, kSyntax}, BadCase{u"A NOT", true, kSyntax},
                      BadCase{u"A = NOT B", true, kSyntax},
                      BadCase{u"TRUE AND B = NOT C", true, kSyntax},
                      BadCase{u"MAX(1,)", true, kSyntax}, BadCase{u"MAX(,1)", true, kSyntax},
                      BadCase{u"MAX(1 2)", true, kSyntax}, BadCase{u"MAX(1", true, kSyntax},
                      BadCase{u"MAX(())", true, kSyntax}, BadCase{u"'abc", true, kSyntax},
                      BadCase{u"'abc\\'", true, kSyntax}, BadCase{u"[abc", true, kSyntax},
                      BadCase{u"A + []", true, kSyntax}));

// The compiler lets a missing right operand through; it shows when the operator pops an empty
// stack. An empty text compiles to no items and fails the same way when the result is fetched.
// Function names and argument counts are also checked only at the call, so MAX() compiles where
// MAX(1,) does not. For 1 & NULL the operator's error wins over the rule that Null gives Null.
INSTANTIATE_TEST_SUITE_P(
    AtEvaluation, FilterExpressionMalformed,
    ::testing::Values(
        BadCase{u"1 +", false, "Stack is empty"}, BadCase{u"", false, "Stack is empty"},
        BadCase{u"A LIKE", false, "Stack is empty"},
        BadCase{u"INLIST(3, 1)", false, "Incorrect params in function = \"INLIST\""},
        BadCase{u"IIF(1, 2)", false, "Incorrect params in function = \"IIF\""},
        BadCase{u"MAX()", false, "Incorrect params in function = \"MAX\""},
        BadCase{u"SUM()", false, "Incorrect params in function = \"SUM\""},
        BadCase{u"NOW(1)", false, "Incorrect params in function = \"NOW\""},
        BadCase{u"SIN(1, 2)", false, "Incorrect params in function = \"SIN\""},
        BadCase{u"BETWEEN(1, 2)", false, "Incorrect params in function = \"BETWEEN\""},
        BadCase{u"foo(1)", false, "Function = \"FOO\" not found"},
        BadCase{u"1 / 0", false, "Division by zero"}, BadCase{u"1 % 0", false, "Division by zero"},
        BadCase{u"1.5 / 0", false, "Division by zero"},
        BadCase{u"1.5 % 0.0", false, "Division by zero"},
        BadCase{u"LN(0)", false, "Floating point overflow"},
        BadCase{u"SQRT(-1)", false, "Invalid floating point operation"},
        BadCase{u"EXP(1000)", false, "Floating point overflow"},
        BadCase{u"0 ^ -1", false, "Floating point overflow"},
        BadCase{u"9223372036854775807 * 9223372036854775807", false, "Integer overflow"},
        BadCase{u"1 & 2", false, "Incorrect operation"},
        BadCase{u"1 & NULL", false, "Incorrect operation"},
        BadCase{u"1 ~ 2", false, "Evalution error"}));

// The text rules of the comparisons: exact by default, without regard to letter case (also
// beyond ASCII) when asked, and a closing "*" on the right asking for the beginning of the
// left text with partial compare.
TEST(FilterExpression, TextComparisonsFollowTheOptions) {
  struct Case {
    const char16_t* expression;
    bool case_insensitive;
    bool partial;
    // Empty is a marker here: it means that Evaluate must throw EConvertError.
    TVariant expected;
  };
  // N holds "STRAßE" in each row. Partial compare needs the whole pattern before the star to open
  // the left text: 'STRAßE*' fits because nothing need follow, while 'STRAßEN*' is longer than the
  // text and fails. With 'straSSE' the texts agree up to the fifth character, where ß meets S and
  // decides the order, so ß is not expanded to "ss". In 5 = '5*' the left operand is a number, so
  // the right text must convert to one and cannot.
  const Case cases[] = {
      {u"N = 'straße'", false, false, TVariant(false)},
      {u"N = 'STRAßE'", false, false, TVariant(true)},
      {u"N = 'straße'", true, false, TVariant(true)},
      {u"N = 'ÄRGER'", true, false, TVariant(false)},
      {u"N <> 'straße'", true, false, TVariant(false)},
      {u"N < 'b'", false, false, TVariant(true)},  // "S" orders before "b"
      {u"N < 'b'", true, false, TVariant(false)},
      {u"N >= 'straSSE'", true, false, TVariant(true)},  // ß orders after S
      {u"N = 'STR*'", false, false, TVariant(false)},
      {u"N = 'STR*'", false, true, TVariant(true)},
      {u"N = 'str*'", false, true, TVariant(false)},
      {u"N = 'str*'", true, true, TVariant(true)},
      {u"N <> 'STR*'", false, true, TVariant(false)},
      {u"N = '*'", false, true, TVariant(true)},
      {u"N = 'STRAßE*'", false, true, TVariant(true)},
      {u"N = 'STRAßEN*'", false, true, TVariant(false)},
      {u"N < 'STR*'", false, true, TVariant(false)},  // only = and <> compare partially
      {u"NULL = 'a*'", true, true, TVariant(false)},
      {u"5 = '5*'", true, true, TVariant()},  // numbers keep their own comparison
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.expression) + (c.case_insensitive ? " case-insensitive" : "") +
                 (c.partial ? " partial" : ""));
    TZParser parser;
    parser.SetCaseInsensitive(c.case_insensitive);
    parser.SetPartialCompare(c.partial);
    parser.SetEquation(c.expression);
    parser.SetVariable(u"N", TVariant(std::u16string(u"STRAßE")));
    if (c.expected.IsEmpty()) {
      EXPECT_THROW(parser.Evaluate(), EConvertError);
    } else {
      EXPECT_TRUE(SameValue(c.expected, parser.Evaluate()));
    }
  }
  // A new parser starts with both options off, which is the exact comparison that the
  // parameterised cases rely on.
  TZParser fresh;
  EXPECT_FALSE(fresh.CaseInsensitive());
  EXPECT_FALSE(fresh.PartialCompare());
}

// Conversion errors keep their own type and can come from either call: a malformed number such as
// 12abc already fails in SetEquation, while 'abc' against an integer fails only once Evaluate
// converts it. Callers have to expect EConvertError as well as EParseException from both.
TEST(FilterExpression, ConversionErrorsPassThrough) {
  TZParser parser;
  EXPECT_THROW(parser.SetEquation(u"12abc = 1"), EConvertError);
  parser.SetEquation(u"A > 'abc'");
  parser.SetVariable(u"A", 1);
  EXPECT_THROW(parser.Evaluate(), EConvertError);
}

// --- Capacities ------------------------------------------------------------------------------

std::u16string Repeat(std::u16string_view piece, int count) {
  std::u16string out;
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}

// MaxOfOnes(3) gives MAX(1, 1, 1). The first argument is written outside the repetition, so the
// count must be at least 1.
std::u16string MaxOfOnes(int arguments) {
  std::u16string text = u"MAX(1";
  text += Repeat(u", 1", arguments - 1);
  return text + u")";
}

TEST(FilterExpression, ItemListHoldsAtMost101Items) {
  TZParser parser;
  parser.SetEquation(MaxOfOnes(99));  // 99 values, the count and the call
  EXPECT_EQ(parser.ItemCount(), 101);
  EXPECT_TRUE(SameValue(TVariant(1), parser.Evaluate()));
  // One argument more makes 100 values, the count and the call: 102 items.
  EXPECT_THROW(parser.SetEquation(MaxOfOnes(100)), EParseException);
  // 51 repetitions and the closing 1 give 52 values and 51 operators, 103 items, so the limit
  // holds for operators as well as for arguments.
  EXPECT_THROW(parser.SetEquation(Repeat(u"1 + ", 51) + u"1"), EParseException);
  // Holds after a failed compile too: the item that would go past the limit is refused and not
  // stored.
  EXPECT_LE(parser.ItemCount(), TZParser::kMaxItems);
}

// Fifty levels must work, while 100000 must end in an exception and not exhaust the call stack.
// Parentheses, signs and NOT are tried separately because each is a different way to nest.
TEST(FilterExpression, DeepNestingIsRejected) {
  TZParser parser;
  parser.SetEquation(Repeat(u"(", 50) + u"1" + Repeat(u")", 50));
  EXPECT_TRUE(SameValue(TVariant(1), parser.Evaluate()));
  EXPECT_THROW(parser.SetEquation(Repeat(u"(", 100000) + u"1" + Repeat(u")", 100000)),
               EParseException);
  EXPECT_THROW(parser.SetEquation(Repeat(u"-", 100000) + u"1"), EParseException);
  EXPECT_THROW(parser.SetEquation(Repeat(u"NOT ", 100000) + u"TRUE"), EParseException);
}

std::u16string SumOfVariables(int count) {
  std::u16string text = u"V1";
  for (int i = 2; i <= count; ++i) text += u" + V" + Utf8ToUtf16(std::to_string(i));
  return text;
}

TEST(FilterExpression, AtMost20Variables) {
  TZParser parser;
  parser.SetEquation(SumOfVariables(20));
  ASSERT_EQ(parser.VariableCount(), 20);
  // VariableName(i) lists the names in order of first use, so V1 to V20 receive 1 to 20, whose sum
  // is 20 * 21 / 2 = 210.
  for (int i = 0; i < 20; ++i) parser.SetVariable(parser.VariableName(i), i + 1);
  EXPECT_TRUE(SameValue(TVariant(210), parser.Evaluate()));
  // Setting a name that the expression doesn't use would take a new entry, and all 20 are taken.
  EXPECT_THROW(parser.SetVariable(u"OTHER", 1), EParseException);
  // 21 variables and 20 operators make 41 items, well under the item limit, so it is the variable
  // limit that is reached.
  EXPECT_THROW(parser.SetEquation(SumOfVariables(21)), EParseException);
}

TEST(FilterExpression, ChangingTheExpressionFreesVariables) {
  // A dataset filtered again and again by different fields never runs out of variables.
  TZParser parser;
  for (int i = 0; i < 50; ++i) {
    const std::u16string name = u"F" + Utf8ToUtf16(std::to_string(i));
    parser.SetEquation(name + u" = 1");
    // Each compile releases the previous field's name. If names piled up, the 21st of these 50
    // rounds would pass the limit of 20 variables.
    EXPECT_EQ(parser.VariableCount(), 1);
  }
}

TEST(FilterExpression, StackHoldsAtMost100Values) {
  TZParser parser;
  parser.RegisterFunction(u"FLOOD", [](TZParser& p) {
    // FLOOD() has no arguments, so the count is the only value on the stack, and removing it
    // leaves room for exactly 100 pushes before the error.
    p.Pop();  // argument count
    for (int i = 0; i < 200; ++i) p.Push(TVariant(i));
    return TVariant(0);
  });
  parser.SetEquation(u"FLOOD()");
  try {
    parser.Evaluate();
    FAIL() << "evaluated";
  } catch (const EParseException& e) {
    EXPECT_EQ(e.Message(), "Stack is full");
  }
  // The push that fails adds nothing, and the exception leaves the earlier values in place, so the
  // stack is still full afterwards.
  EXPECT_EQ(parser.StackCount(), TZParser::kMaxStack);
}

TEST(FilterExpression, AtMost20Functions) {
  TZParser parser;
  EXPECT_EQ(parser.FunctionCount(), 14);
  // Pops the count and nothing else, which is right only for a call without arguments.
  auto one = [](TZParser& p) {
    p.Pop();
    return TVariant(1);
  };
  // The 14 built-in functions and these six fill the table of 20.
  for (int i = 0; i < 6; ++i) parser.RegisterFunction(u"F" + Utf8ToUtf16(std::to_string(i)), one);
  EXPECT_EQ(parser.FunctionCount(), 20);
  EXPECT_THROW(parser.RegisterFunction(u"ONE_TOO_MANY", one), EParseException);
  // Replacing a handler needs no new entry.
  parser.RegisterFunction(u"max", one);
  parser.SetEquation(u"MAX(5, 7)");
  // The call leaves 5 and 7 under the returned 1, and Evaluate raises an error when more than the
  // single result remains.
  EXPECT_THROW(parser.Evaluate(), EParseException);  // the new handler leaves the arguments
}

// --- Variables, functions, compiled items ----------------------------------------------------

TEST(FilterExpression, VariablesAreListedInUpperCase) {
  TZParser parser;
  // The order is that of first use: b comes first, B is the same name and adds no entry, and the
  // bracketed name keeps its space.
  parser.SetEquation(u"b + a * B + [x y]");
  ASSERT_EQ(parser.VariableCount(), 3);
  EXPECT_EQ(parser.VariableName(0), u"B");
  EXPECT_EQ(parser.VariableName(1), u"A");
  EXPECT_EQ(parser.VariableName(2), u"X Y");
  // The valid indexes are 0 to 2; these two lie just outside each end.
  for (int bad : {-1, 3}) {
    try {
      parser.VariableName(bad);
      FAIL() << bad;
    } catch (const EParseException& e) {
      EXPECT_EQ(e.Message(), "Incorrect variable index");
    }
  }
}

TEST(FilterExpression, GetAndSetVariable) {
  TZParser parser;
  parser.SetEquation(u"A + B");
  EXPECT_TRUE(parser.GetVariable(u"a").IsNull());    // named but not set
  EXPECT_TRUE(parser.GetVariable(u"zz").IsEmpty());  // not known
  EXPECT_TRUE(parser.GetVariable(u"null").IsNull());
  parser.SetVariable(u"a", 3);
  // This is why a variable that was never set stays Null when the caller passes Unassigned: the
  // call changes nothing, and the starting value is Null.
  parser.SetVariable(u"A", TVariant());  // Unassigned leaves the value
  EXPECT_TRUE(SameValue(TVariant(3), parser.GetVariable(u"A")));
  parser.SetVariable(u"Null", 5);  // ignored
  // Setting "Null" adds no entry to the table, so the word cannot be turned into a variable.
  EXPECT_EQ(parser.VariableCount(), 2);
  EXPECT_TRUE(parser.GetVariable(u"NULL").IsNull());
  // Values are normalised when set.
  parser.SetVariable(u"B", u"wide");
  EXPECT_EQ(parser.GetVariable(u"B").VarType(), varString);
  parser.SetVariable(u"B", kSomeDate);
  EXPECT_TRUE(SameValue(Str("2024-01-02 03:04:05"), parser.GetVariable(u"B")));
  // A currency is stored scaled by 10000, so 25000 stands for 2.5. It comes back as a floating
  // number, not as a currency.
  parser.SetVariable(u"B", Currency::FromScaled(25000));
  EXPECT_TRUE(SameValue(TVariant(2.5), parser.GetVariable(u"B")));
  parser.SetVariable(u"B", TVariant::FromBytes("raw"));
  EXPECT_TRUE(SameValue(Str("raw"), parser.GetVariable(u"B")));
}

TEST(FilterExpression, RecompilingKeepsTheValuesOfNamesStillUsed) {
  TZParser parser;
  parser.SetEquation(u"A + B");
  parser.SetVariable(u"A", 3);
  parser.SetVariable(u"B", 4);
  // A is in both expressions and keeps its 3. B leaves the table, so asking for it gives Empty as
  // for an unknown name, and C takes the second place. The result is 3 * 5 = 15.
  parser.SetEquation(u"A * C");
  ASSERT_EQ(parser.VariableCount(), 2);
  EXPECT_EQ(parser.VariableName(0), u"A");
  EXPECT_EQ(parser.VariableName(1), u"C");
  EXPECT_TRUE(SameValue(TVariant(3), parser.GetVariable(u"A")));
  EXPECT_TRUE(parser.GetVariable(u"B").IsEmpty());
  parser.SetVariable(u"C", 5);
  EXPECT_TRUE(SameValue(TVariant(15), parser.Evaluate()));
}

TEST(FilterExpression, EvaluatesRepeatedlyAndRecoversFromErrors) {
  TZParser parser;
  parser.SetEquation(u"A / B > 1");
  parser.SetVariable(u"A", 6);
  parser.SetVariable(u"B", 0);
  // The division by zero stops halfway through the items. The next Evaluate must not trip over
  // values left from this run: with B = 3 it gives 6 / 3 = 2, which is above 1, and with B = 12 it
  // gives 0.5. Nothing is recompiled in between.
  EXPECT_THROW(parser.Evaluate(), EParseException);
  parser.SetVariable(u"B", 3);
  EXPECT_TRUE(SameValue(TVariant(true), parser.Evaluate()));
  EXPECT_TRUE(SameValue(TVariant(true), parser.Evaluate()));
  parser.SetVariable(u"B", 12);
  EXPECT_TRUE(SameValue(TVariant(false), parser.Evaluate()));
  EXPECT_EQ(parser.StackCount(), 0);
}

TEST(FilterExpression, AFailedCompileIsReplacedByTheNextOne) {
  TZParser parser;
  EXPECT_THROW(parser.SetEquation(u"A = (1"), EParseException);
  // The text is kept even though it failed to compile, so the caller can still read back what was
  // rejected.
  EXPECT_EQ(parser.Equation(), u"A = (1");
  parser.SetEquation(u"2 > 1");
  EXPECT_TRUE(SameValue(TVariant(true), parser.Evaluate()));
}

TEST(FilterExpression, CustomFunctions) {
  TZParser parser;
  // The contract for a handler: the argument count lies on top of the stack with the arguments
  // below it, the last one first. The handler must pop the count and that many values, and return
  // its result without pushing it. For TWICE(20 + 1) it pops 1, then 21, and returns 42.
  parser.RegisterFunction(u"twice", [](TZParser& p) {
    const int count = p.Pop().AsInteger();
    if (count != 1) throw EParseException("Incorrect params in function = \"TWICE\"");
    return TVariant(p.Pop().AsInteger() * 2);
  });
  EXPECT_TRUE(parser.FindFunction(u"Twice"));
  EXPECT_FALSE(parser.FindFunction(u"nope"));
  parser.RegisterFunction(u"NOPE", {});  // no handler: nothing registered
  EXPECT_FALSE(parser.FindFunction(u"nope"));
  parser.SetEquation(u"TWICE(20 + 1)");
  EXPECT_TRUE(SameValue(TVariant(42), parser.Evaluate()));
  // A function's result is normalised like any value.
  parser.RegisterFunction(u"WIDE", [](TZParser& p) {
    p.Pop();
    return TVariant(u"w");
  });
  parser.SetEquation(u"WIDE()");
  EXPECT_TRUE(SameValue(Str("w"), parser.Evaluate()));
}

TEST(FilterExpression, NowIsTheCurrentDateTimeText) {
  TZParser parser;
  parser.SetEquation(u"NOW()");
  const TVariant now = parser.Evaluate();
  ASSERT_EQ(now.VarType(), varString);
  // Checks only that the text reads as a date and time. Comparing it with the clock would make the
  // test depend on timing.
  TDateTime value;
  EXPECT_TRUE(TryIsoStringToDateTime(now.AsString(), value)) << now.AsString();
}

TEST(FilterExpression, CompilesToPostfixItems) {
  TZParser parser;
  parser.SetEquation(u"NOT A = MAX(1, 'x', 2.5, TRUE)");
  // The items in order are A, 1, 'x', 2.5, TRUE, the argument count 4, MAX, = and NOT. The count
  // is stored as an ordinary integer item just before the function, and that is how a handler
  // finds it on top of the stack. NOT comes last because it applies to the finished comparison.
  const std::vector<TZParseItemType> kinds = {ptVariable, ptInteger,  ptString,
                                              ptFloat,    ptBoolean,  ptInteger,
                                              ptFunction, ptOperator, ptOperator};
  // ASSERT and not EXPECT, so a wrong count ends the test before the loop indexes past the end of
  // kinds.
  ASSERT_EQ(parser.ItemCount(), static_cast<int>(kinds.size()));
  for (int i = 0; i < parser.ItemCount(); ++i)
    EXPECT_EQ(parser.Item(i).Kind, kinds[static_cast<std::size_t>(i)]) << i;
  EXPECT_TRUE(SameValue(TVariant(4), parser.Item(5).Value));  // the argument count
  EXPECT_EQ(parser.Item(7).Value.AsString(), "=");
  EXPECT_EQ(parser.Item(8).Value.AsString(), "NOT");
}

TEST(FilterExpression, EquationIsPublished) {
  TZParser parser;
  const TPropInfo* info = GetPropInfo(parser, "Equation");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->kind, TTypeKind::tkWString);
  // Writing through the published property must compile the text just as SetEquation does; the
  // evaluation below shows that it was not merely stored.
  info->set_wide(parser, u"1 + 1");
  EXPECT_EQ(info->get_wide(parser), u"1 + 1");
  EXPECT_TRUE(SameValue(TVariant(2), parser.Evaluate()));
}

TEST(FilterExpression, OwnedByAComponent) {
  TComponent owner;
  // Created with new and not deleted here, because under the TComponent convention an owner
  // destroys the components it owns.
  auto* parser = new TZParser(&owner);
  EXPECT_EQ(owner.ComponentCount(), 1);
  EXPECT_EQ(parser->Owner(), &owner);
}

// --- Wildcards -------------------------------------------------------------------------------

struct WildcardCase {
  const char* Pattern;
  const char* Text;
  // The code that MatchWildcard returns. In the table, 1 is a match, 2 means text was left when
  // the pattern ended, 3 that the text ran out first, 4 that a character is outside a bracket set,
  // 5 that a literal character differs, and 6 that a bracket set is malformed.
  int Expected;
};

void PrintTo(const WildcardCase& c, std::ostream* os) {
  *os << "'" << c.Pattern << "' ~ '" << c.Text << "'";
}

class MatchWildcardCases : public ::testing::TestWithParam<WildcardCase> {};

TEST_P(MatchWildcardCases, GivesTheExpectedCode) {
  const WildcardCase& c = GetParam();
  EXPECT_EQ(MatchWildcard(c.Pattern, c.Text), c.Expected);
  // The yes-or-no form must agree with the code: every result except wrMatch, a malformed pattern
  // included, counts as no match.
  EXPECT_EQ(IsWildcardMatch(c.Pattern, c.Text), c.Expected == wrMatch);
}

// After a star the matcher tries later positions until the text is used up, so "*b" against "abc"
// gives 3 and not 2. For the same reason "*[]" gives 3, although "a[]" reports the malformed set
// with 6. A range may be written backwards, as [z-a] shows. A hyphen right after the opening
// bracket is an ordinary character, but one with no end character after it makes the set
// malformed.
INSTANTIATE_TEST_SUITE_P(
    Table, MatchWildcardCases,
    ::testing::Values(
        WildcardCase{"a[b-d]e", "abe", 1}, WildcardCase{"a[b-d]e", "ADE", 1},
        WildcardCase{"a[b-d]e", "aee", 4}, WildcardCase{"A[B-D]E", "ace", 1},
        WildcardCase{"a[]", "ab", 6}, WildcardCase{"a*?", "ab", 1}, WildcardCase{"a*?", "a", 3},
        WildcardCase{"", "", 1}, WildcardCase{"", "a", 2}, WildcardCase{"a", "", 3},
        WildcardCase{"*", "", 1}, WildcardCase{"a**", "a", 1}, WildcardCase{"a*b", "a", 3},
        WildcardCase{"abc", "abd", 5}, WildcardCase{"ab", "abc", 2}, WildcardCase{"abc", "ab", 3},
        WildcardCase{"?", "x", 1}, WildcardCase{"??", "x", 3}, WildcardCase{"*b", "ab", 1},
        WildcardCase{"*b", "abc", 3}, WildcardCase{"a*c*e", "abcde", 1},
        WildcardCase{"a*c*e", "abcdf", 3}, WildcardCase{"*a*a", "aaa", 1},
        WildcardCase{"*[0-9]", "abc5", 1}, WildcardCase{"*[0-9]x", "a1b2x", 1},
        WildcardCase{"[!x]*", "y", 1}, WildcardCase{"[!x]*", "x", 4}, WildcardCase{"[^x]", "x", 4},
        WildcardCase{"[abc]", "b", 1}, WildcardCase{"[abc]", "d", 4}, WildcardCase{"[z-a]", "m", 1},
        WildcardCase{"[-a]", "-", 1}, WildcardCase{"[a-", "a", 6}, WildcardCase{"[a-]", "a", 6},
        WildcardCase{"[abc", "a", 6}, WildcardCase{"[", "a", 6}, WildcardCase{"[!]", "a", 6},
        WildcardCase{"*[]", "ab", 3},
        // Characters, not bytes; only ASCII letters ignore case.
        WildcardCase{"?", "é", 1}, WildcardCase{"é?", "éx", 1}, WildcardCase{"é", "É", 5},
        WildcardCase{"[à-ê]", "é", 1}));

TEST(MatchAfterStar, Cases) {
  EXPECT_EQ(MatchAfterStar("*", ""), wrTextEnded);
  EXPECT_EQ(MatchAfterStar("", "x"), wrTextEnded);
  EXPECT_EQ(MatchAfterStar("*", "xyz"), wrMatch);
  EXPECT_EQ(MatchAfterStar("*?", "x"), wrMatch);
  EXPECT_EQ(MatchAfterStar("*??", "x"), wrTextEnded);
  EXPECT_EQ(MatchAfterStar("*b", "aab"), wrMatch);
  EXPECT_EQ(MatchAfterStar("*b", "aaa"), wrTextEnded);
}

TEST(MatchWildcard, LongPatternsNeitherRecurseNorBacktrackForever) {
  std::string pattern, text(20000, 'a');
  for (int i = 0; i < 20000; ++i) pattern += "*a";
  // Each of the 20000 stars is followed by an a, and together they use up the whole text, so the
  // final b finds nothing. A matcher that called itself for each star would go 20000 levels deep.
  EXPECT_EQ(MatchWildcard(pattern + "b", text), wrTextEnded);
  EXPECT_EQ(MatchWildcard(pattern + "b", text + "b"), wrMatch);
  // Trying every placement of every star would grow combinatorially over 5000 characters; the test
  // finishes only if earlier stars are not retried once a later one has been reached.
  EXPECT_EQ(MatchWildcard("*a*a*a*a*a*a*a*a*a*a*a*a*b", std::string(5000, 'a')), wrTextEnded);
}

}  // namespace
}  // namespace dv
