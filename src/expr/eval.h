// The expression evaluator: computes the value of an expression text and performs its
// assignments.
//
// Values are numbers or texts. A number is a scaled signed 32-bit integer, value x 10^_PRECIS,
// carried on the string area as a 4-byte text, least significant byte first; a text is its
// bytes. There is no boolean kind: comparisons give the number 1 (P) or 0.
//
// Invariants:
//  1. Evaluate leaves exactly one new string on top of the string area when its result is
//     below 128 (the value), and none when it is 128 or more. Everything pushed on the way is
//     released; the ArgumentStack (environment section 35) is back at its entry count.
//  2. Recursion (parentheses, calls, hooks) is bounded by kMaxEvaluationDepth; deeper nesting
//     gives kBadExpression (BADEXPRESSION) instead of exhausting the machine stack.
//  3. No heap allocation: every scratch text lives on the string area.
//  4. Errors of 128 and above are recorded once in LastError (area 11, ExpExec) by the
//     outermost failing level, and the failing text is appended to the PendingMessage.
#pragma once

#include <cstdint>

#include "core/strval.h"

namespace zuda {

// Kinds of a value.
inline constexpr uint16_t kKindNumber = 0;
inline constexpr uint16_t kKindText = 1;
// An omitted argument on the ArgumentStack.
inline constexpr char kEmptyArgumentMarker = 27;
// Nesting depth of evaluations (parentheses, calls, hooks re-entering the evaluator).
inline constexpr uint16_t kMaxEvaluationDepth = 64;

// ---- Scaled numbers -----------------------------------------------------------------------
// P = 10^_PRECIS as an unsigned 16-bit number (_PRECIS outside 0..4 is taken as 2).
uint16_t PrecisionFactor() noexcept;
uint16_t Precision() noexcept;  // _PRECIS, within 0..4
// Rounded division: 0 when b is 0; a / b truncated, moved one unit away from zero when b >= 2
// and the remainder's magnitude is at least b / 2.
int32_t RDiv(int32_t a, int32_t b) noexcept;
// rdiv(value, P) kept to 16 bits.
int16_t ScaledToInteger(int32_t scaled) noexcept;

// Pushes a number value (its 4 bytes).
StrVal PushNumberValue(int32_t scaled) noexcept;
// The scaled integer of a number value (4 bytes, least significant first); 0 for a value of
// another length.
int32_t NumberValue(StrVal value) noexcept;

// Number to text (pushed): decimal with a leading "-", at least `decimals` digits, trailing
// zeros of the decimals dropped, "." before the remaining decimals, no leading zero: with 2
// decimals 1250 is "12.5", 5 is ".05", 0 is "" (with 0 decimals, "0").
StrVal NumberToText(int32_t scaled, uint16_t decimals) noexcept;
// Text to number: the number-literal reading of the text trimmed of blanks and tabs, with
// _PRECIS decimals.
int32_t TextToNumber(StrVal text) noexcept;

// ---- Evaluation ---------------------------------------------------------------------------
// Evaluates an expression list. Returns 0 (a number is on top), 1 (a text is on top), or a
// code: below 128 (kUserCanceled, kTypeWarning ...) the value is on top as well, its kind in *kind;
// 128 and above nothing is left. An empty text is the number 0.
[[nodiscard]] ErrCode Evaluate(StrVal text, uint16_t* kind = nullptr) noexcept;
// The number value: 0 with *scaled set; 128 when the value is a text; other codes of 122 and
// above as Evaluate gives them. Leaves nothing on the string area.
[[nodiscard]] ErrCode EvaluateNumber(StrVal text, int32_t* scaled) noexcept;
// The integer value: the number rounded with rdiv(value, P) to 16 bits; 0 when the expression
// fails or gives a text. Leaves nothing on the string area.
int16_t EvaluateInteger(StrVal text) noexcept;
// The text value (pushed): a text unchanged, a number by NumberToText with _PRECIS decimals;
// an error value carrying the code on failure (then nothing is left).
StrVal EvaluateText(StrVal text) noexcept;
// Truth: 1 true, 0 false, or an error code of 122 and above. An empty text is true; a number is
// true when it is not 0; a text result is false. Leaves nothing on the string area.
[[nodiscard]] ErrCode EvaluateTruth(StrVal text) noexcept;
// Runs an expression for its effects: 0, or the code when it is 128 or more.
[[nodiscard]] ErrCode Execute(StrVal text) noexcept;
// When the text's leading operand is of text kind and is followed by nothing, "+" or "=", its
// text value (pushed); otherwise a pushed copy of the text itself.
StrVal TextOrExpression(StrVal text) noexcept;
// Runs a file of expressions: each line break becomes ";" and the whole is evaluated as one
// list. The name is expanded (%NAME%) and looked for directly, then under each document path of
// environment slot (0, 5). Missing or empty: kFileNotFound with the name as PendingMessage when
// must_exist, else 0. Results below 128 count as 0.
[[nodiscard]] ErrCode RunExpressionFile(StrVal name, bool must_exist) noexcept;

// Assign from text: the text becomes the value of the variable `name` (a text variable takes
// it as it is; a number or integer variable takes it read as a number, after cleaning it as a
// number text when `convert` is set). An array element name such as A(I,J+1) has its indices
// evaluated. Leaves nothing on the string area.
[[nodiscard]] ErrCode AssignFromText(StrVal name, StrVal text, bool convert) noexcept;

// ---- Plans: statements evaluated again and again -----------------------------------------
// A caller that evaluates the same text many times (a procedure statement in a loop, a report
// field on every record) may keep an ExpressionPlan beside it. After the first evaluation of
// the text succeeded, the plan holds, for a text made only of number, integer and text
// variables (no name beginning with "_" or "."), number and quoted text literals, symbolic
// constants, parentheses, the operators, number assignments and separators, the order of its
// operations; later evaluations run that order directly on the variables, without scanning the
// text again. Every result is the one the full evaluation gives:
//  - variables are found again whenever the name lists (environment section 12) changed, and
//    their storage addresses whenever the store's slots changed shape (RecordSlotVersion); a
//    target that does not exist yet sends the evaluation the full way (which creates it);
//  - _PRECIS is read through its resolved address on every run, and literals are read again
//    whenever it changed;
//  - when the nesting left to the evaluator could not take the text's nesting, or the string
//    area cannot take a text result, the full way runs (and gives its error);
//  - calls of FN$MIDS, FN$TRIM and FN#SLEN (functions that only compute their value) run
//    with the arguments the plan computed, in a text without assignments; when such a call
//    fails, or the function table names another function, the full way runs;
//  - texts with brackets, field references or other calls never get a plan.
inline constexpr uint16_t kPlanSteps = 32;
inline constexpr uint16_t kPlanCalls = 4;
inline constexpr uint16_t kPlanNames = 8;
inline constexpr uint16_t kPlanLiterals = 8;
inline constexpr uint16_t kPlanLongest = 255;  // longest text that may get a plan

struct PlanName {
  uint32_t version = 0;        // of environment section 12 when `index` was found
  uint16_t index = 0xFFFF;     // in the list of its kind; 0xFFFF: not there
  uint16_t at = 0;             // the name in the caller's text
  uint8_t length = 0;
  uint8_t kind = 0;            // VarType: 2 integer, 3 text, 6 number
  uint8_t target = 0;          // assigned somewhere in the text
  uint8_t valid = 0;           // `version` and `index` were set
};
struct PlanLiteral {
  int32_t value = 0;           // a number literal read with the plan's _PRECIS
  uint16_t at = 0;             // the literal in the caller's text (a text: its value there)
  uint8_t length = 0;
  uint8_t text = 0;            // a quoted text literal
};
struct PlanCall {
  uint16_t number = 0;         // the built-in function
  uint16_t name_at = 0;        // its name in the caller's text
  uint16_t inner_at = 0;       // the text between its parentheses
  uint16_t inner_length = 0;
  uint16_t text_arguments = 0;  // bit k: argument k is a text
  uint8_t name_length = 0;
  uint8_t count = 0;           // arguments
  uint8_t kind = 0;            // of its value
};
struct ExpressionPlan {
  uint8_t state = 0;           // 0 not tried, 1 ready, 2 refused (the text has no plan)
  uint8_t step_count = 0;
  uint8_t name_count = 0;
  uint8_t literal_count = 0;
  uint8_t levels = 0;           // evaluation levels the text nests (parentheses + 1)
  uint8_t operator_levels = 0;  // operator applications it nests
  uint8_t kind = 0;             // the kind of the value: kKindNumber or kKindText
  uint8_t code[kPlanSteps] = {};
  uint8_t argument[kPlanSteps] = {};
  PlanName names[kPlanNames];
  PlanLiteral literals[kPlanLiterals];
  uint8_t call_count = 0;
  uint8_t assigns = 0;          // the text assigns a variable
  PlanCall calls[kPlanCalls];
  uint32_t functions_version = 0;  // of environment section 0 when the calls were checked
  // Resolved on a run and kept while the versions they were taken under stand.
  uint8_t resolved = 0;         // the addresses below belong to the three versions
  uint8_t precis_read = 0;      // `precis`, `factor` and the literals were set
  int16_t precis = 0;           // _PRECIS as last read
  int32_t factor = 1;           // 10^_PRECIS of it
  uint32_t names_version = 0;
  uint32_t integers_version = 0;
  uint32_t numbers_version = 0;
  const char* precis_address = nullptr;  // _PRECIS in the store (null: none, read as 0)
  char* address[kPlanNames] = {};        // each number or integer name's value (null: none)
};

// Whether a text may get a plan at all (a quick look at its characters): not empty, at most
// kPlanLongest bytes, and without "[", "{" or a "(" after a name outside quotes (but for the
// calls a plan may hold).
bool ExpressionPlanCandidate(StrVal text) noexcept;
// Execute through a plan: the result Execute gives (0, or a code of 128 and above). The
// first evaluation that succeeds with a number makes the plan (or marks it refused).
[[nodiscard]] ErrCode ExecutePlanned(ExpressionPlan& plan, StrVal text) noexcept;
// EvaluateTruth through a plan: 1, 0 or the code EvaluateTruth gives.
[[nodiscard]] ErrCode EvaluateTruthPlanned(ExpressionPlan& plan, StrVal text) noexcept;
// Evaluate through a plan: the result and the value on top that Evaluate gives.
[[nodiscard]] ErrCode EvaluatePlanned(ExpressionPlan& plan, StrVal text, uint16_t* kind = nullptr) noexcept;
// EvaluateText through a plan.
StrVal EvaluateTextPlanned(ExpressionPlan& plan, StrVal text) noexcept;

// Evaluate keeps plans of the texts it is given again and again in a small cache of its own
// (by their bytes; a text gets its plan on its second evaluation). Off, every evaluation scans
// its text (results are the same either way).
void SetEvaluationCache(bool on) noexcept;
void EvaluationCacheClear() noexcept;

// Installs the evaluator's pieces where lower layers reach them (the variable store's number
// reading). Called once at start-up, after the store is initialised; safe to call again.
void EvaluatorInstall() noexcept;

}  // namespace zuda
