// The client-side filter evaluator of the datasets and the wildcard matcher behind its LIKE.
//
// TZParser compiles an infix expression once into a postfix list of items and runs that list
// on a value stack, as often as needed (once per record). Identifiers are variables the caller
// sets before each evaluation; identifiers followed by "(" call registered functions.
//
//   Operators, lowest precedence first: AND OR XOR | NOT | = <> < > <= >= | + - LIKE STARTING
//   | * / % | ^ and unary + - | any other symbol. Equal precedence associates to the left;
//   unary minus binds tighter than "^" (-2 ^ 3 is (-2) ^ 3).
//   Operands: 'text', "text" and `text` (a backslash before a quote or a backslash, or a
//   doubled quote, stands for that character), integers, numbers with "." as the decimal
//   separator, TRUE, FALSE, names and [bracketed names].
//   Functions: NOW MAX MIN IIF SUM SIN COS TAN EXP LN ABS SQRT INLIST BETWEEN.
//
// How "=", "<>", "<", ">", "<=" and ">=" compare two texts follows the dataset's filter
// options: by default exactly, and a right-hand text ending with "*" makes "=" and "<>" ask
// whether the left text begins with what comes before the "*" (partial compare); with
// SetCaseInsensitive the texts compare without regard to letter case, with
// SetPartialCompare (false) the "*" is a character like any other. LIKE and STARTING keep
// their own rules.
//
// Values are normalised when they enter the evaluator: Null and Unassigned become Null, texts
// become UTF-8 strings, dates their "yyyy-mm-dd hh:nn:ss" text, currency a double. An operator
// with a Null operand gives Null, except "=" and "<>": Null = Null is true and Null = a value
// false. The name NULL always stands for Null, so "A = NULL" tests for a missing value.
//
// Every error of the evaluator is an EParseException; conversion errors of the values (a text
// that is not the number it is compared with) are EConvertError. The evaluator belongs to one
// dataset and is not thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/component.h"
#include "platform/exceptions.h"
#include "platform/variant.h"

namespace dv {

class EParseException : public Exception {
 public:
  using Exception::Exception;
};

// Kinds of the compiled items.
enum TZParseItemType : std::uint8_t {
  ptFunction = 0,
  ptVariable = 1,
  ptOperator = 2,
  ptString = 3,
  ptInteger = 4,
  ptFloat = 5,
  ptBoolean = 6,
};

class TZParser;

// A function: pops its argument count and then its arguments (last first) with
// TZParser::Pop and returns its value.
using TZParserFunction = std::function<TVariant(TZParser& parser)>;

class TZParser : public TComponent {
 public:
  static constexpr int kMaxItems = 101;
  static constexpr int kMaxStack = 100;
  static constexpr int kMaxVariables = 20;
  static constexpr int kMaxFunctions = 20;

  struct TItem {
    TVariant Value;  // the literal, the upper-case name, or the operator text
    TZParseItemType Kind = ptOperator;
  };

  // An empty evaluator with the built-in functions registered.
  explicit TZParser(TComponent* owner = nullptr);

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  const std::u16string& Equation() const { return equation_; }
  // Keeps the text and compiles it; raises EParseException ("Syntax error", or a capacity
  // error) for a malformed expression, after which Evaluate raises the same error. Variables
  // the new expression does not name are dropped; those it names keep their values.
  void SetEquation(const std::u16string& value);

  // Runs the compiled expression on the current variable values.
  TVariant Evaluate();

  // Text comparisons (see above); both off for a new evaluator.
  bool CaseInsensitive() const { return case_insensitive_; }
  void SetCaseInsensitive(bool value) { case_insensitive_ = value; }
  bool PartialCompare() const { return partial_compare_; }
  void SetPartialCompare(bool value) { partial_compare_ = value; }

  int VariableCount() const { return static_cast<int>(variables_.size()); }
  // The upper-case name; "Incorrect variable index" for an index outside 0..VariableCount-1.
  std::u16string VariableName(int index) const;
  // NULL (any case) gives Null, a known variable its value, an unknown one Unassigned.
  TVariant GetVariable(std::u16string_view name) const;
  // NULL is ignored; Unassigned leaves a known variable unchanged (and adds an unknown one as
  // Null). Raises EParseException when a 21st variable would be added.
  void SetVariable(std::u16string_view name, const TVariant& value);

  int FunctionCount() const { return static_cast<int>(functions_.size()); }
  // A known name takes the handler when one is given; a new name is added. Raises
  // EParseException when a 21st function would be added.
  void RegisterFunction(std::u16string_view name, TZParserFunction handler);
  // Empty when the name (any case) is not registered.
  TZParserFunction FindFunction(std::u16string_view name) const;

  // The value stack, for function handlers: "Stack is full" beyond kMaxStack values, "Stack
  // is empty" when nothing is left to pop.
  void Push(const TVariant& value);
  TVariant Pop();
  int StackCount() const { return static_cast<int>(stack_.size()); }

  int ItemCount() const { return static_cast<int>(items_.size()); }
  const TItem& Item(int index) const { return items_.at(static_cast<std::size_t>(index)); }

 private:
  enum class TState { ExpectOperand, AfterOperand, AfterOperator };
  struct TVariable {
    std::u16string Name;
    TVariant Value;
  };
  struct TFunction {
    std::u16string Name;
    TZParserFunction Handler;
  };

  int Compile(int level);
  void CompileFunctionCall(const std::u16string& name);
  void AddItem(TVariant value, TZParseItemType kind);
  void AddVariableName(const std::u16string& name);
  TVariable* FindVariable(std::u16string_view upper_name);
  const TVariable* FindVariable(std::u16string_view upper_name) const;
  void RegisterBuiltIns();

  std::u16string equation_;
  std::u16string rest_;  // the text still to compile
  TState state_ = TState::ExpectOperand;
  int nesting_ = 0;  // depth of the running Compile calls
  std::vector<TItem> items_;
  std::string compile_error_;  // set when the last compile failed
  std::vector<TVariant> stack_;
  std::vector<TVariable> variables_;
  std::vector<TVariable> previous_variables_;  // while compiling: the table before
  std::vector<TFunction> functions_;
  bool case_insensitive_ = false;
  bool partial_compare_ = false;
};

// --- Wildcard matching ----------------------------------------------------------------------
//
// Patterns: "*" any run of characters, "?" any one character, "[abc]" one of a set with
// ranges ("[a-z]", either order) and negation ("[!a-c]" or "[^a-c]"); everything else matches
// itself. Pattern and text are UTF-8 and compared character by character with ASCII letters in
// lower case.

enum TWildcardResult : int {
  wrMatch = 1,
  wrPatternEnded = 2,     // the pattern ended before the text
  wrTextEnded = 3,        // the text ended before the pattern
  wrSetMismatch = 4,      // a character set did not match
  wrLiteralMismatch = 5,  // a literal character did not match
  wrMalformed = 6,        // a malformed character set
};

TWildcardResult MatchWildcard(std::string_view pattern, std::string_view text);
// The pattern starts at a "*"; only wrMatch or wrTextEnded come back.
TWildcardResult MatchAfterStar(std::string_view pattern, std::string_view text);
bool IsWildcardMatch(std::string_view pattern, std::string_view text);

}  // namespace dv
