// The expression scanner: preparation of an expression text and the scanning step.
//
// An expression is kept as text and scanned afresh on every evaluation (only a plan, see
// ExpressionPlan in expr/eval.h, kept by a caller or by the evaluator's own cache of repeated
// texts, skips the scan for simple texts). Preparation
// checks the parenthesis balance and the blanks, removes the blanks outside quotes and expands
// the _ACCEPT#( and _ACCEPT$( macros. The evaluator then asks for one
// ScanStep at a time: the operand that starts at the previous step's next position, its kind
// (OperandFlags) and the operator after it.
//
// Preparations that succeed are kept in a cache by their input text, and while the evaluator
// works on a prepared text that it has marked (ScanMemoBegin/ScanMemoEnd), the steps over it
// are remembered. Neither changes a result: the memo is dropped whenever the function table
// (environment section 0) changes, and steps that resolve field references or fail are always
// scanned afresh.
//
// Invariants:
//  1. Quoted stretches ('...' or "...", closed by the next occurrence of the same quote) are
//     opaque to every search for operators, parentheses, blanks and separators.
//  2. A step never reads outside [text, text + text_length); every position it reports lies
//     within 0..text_length, and next > start, so scanning a text always ends.
//  3. Scanning never changes variables. The only lasting effects are the function table copied
//     into environment slot (0, 8) on first use and the PendingMessage of a failed check.
//  4. Prepared texts are built on the string area (one new top string per preparation); the
//     steps are views into them.
#pragma once

#include <cstdint>

#include "core/strval.h"
#include "expr/hooks.h"

namespace zuda {

// The operator characters; 0xF7 is the division-sign byte of "÷" (a less b percent).
inline constexpr StrVal kOperatorChars = Lit("*/!%\xF7+-(;,:)=><&@|");
// Operator tokens, numbered from 1 by position.
inline constexpr StrVal kOperatorList = Lit("*,/,!,%,\xF7,+,-,=,>,<,==,>=,<=,<>,&,|,@,&&,||,@@");

// Operator numbers.
namespace op {
inline constexpr uint16_t kNone = 0;
inline constexpr uint16_t kMultiply = 1;
inline constexpr uint16_t kDivide = 2;
inline constexpr uint16_t kRound = 3;       // "!"
inline constexpr uint16_t kPercent = 4;     // "%"
inline constexpr uint16_t kLessPercent = 5; // "÷"
inline constexpr uint16_t kAdd = 6;
inline constexpr uint16_t kSubtract = 7;
inline constexpr uint16_t kAssign = 8;      // "=" is always assignment
inline constexpr uint16_t kGreater = 9;
inline constexpr uint16_t kLess = 10;
inline constexpr uint16_t kEqual = 11;      // "=="
inline constexpr uint16_t kGreaterEqual = 12;
inline constexpr uint16_t kLessEqual = 13;
inline constexpr uint16_t kNotEqual = 14;
inline constexpr uint16_t kBitAnd = 15;     // "&"
inline constexpr uint16_t kExclusiveOr = 16;  // "|"
inline constexpr uint16_t kExclusiveOr2 = 17; // "@"
inline constexpr uint16_t kAnd = 18;        // "&&"
inline constexpr uint16_t kOr = 19;         // "||"
inline constexpr uint16_t kXor = 20;        // "@@"
inline constexpr uint16_t kCount = 20;
}  // namespace op

// Precedence of operator n (1..20); 0 for none. Higher binds tighter.
uint16_t OperatorPrecedence(uint16_t op) noexcept;

// OperandFlags: the kind of an operand.
namespace operand {
inline constexpr uint16_t kNumberLiteral = 0;  // also the empty operand (result kNullExpression)
inline constexpr uint16_t kText = 1;           // bit: text kind
inline constexpr uint16_t kInteger = 2;
inline constexpr uint16_t kTextVariable = 3;
inline constexpr uint16_t kNumberVariable = 6;
inline constexpr uint16_t kField = 8;          // 8 numeric field, 9 text field
inline constexpr uint16_t kArrayCall = 16;     // call that is not a built-in
inline constexpr uint16_t kBuiltinCall = 32;
inline constexpr uint16_t kParenthesised = 64;
}  // namespace operand

// A field reference NAME{FILE} resolved against the data dictionary.
struct FieldReference {
  uint16_t file = 0;   // data file number (1-based)
  uint16_t field = 0;  // field number (1-based); 0 for {FILE} alone (its value: the file number)
  char type = 0;       // type letter: "NL123456789" are read as numbers, all others as texts
};

// The record passed between scanning steps and the evaluator.
struct ScanStep {
  const char* text = nullptr;  // the prepared text
  uint16_t text_length = 0;
  uint16_t op = 0;             // operator after the operand (0: separator, end, unknown token)
  uint16_t flags = 0;          // OperandFlags of the operand
  uint16_t start = 0;          // operand start
  uint16_t length = 0;         // operand length (a call: its name only)
  uint16_t next = 0;           // just after the operator or separator
  uint16_t op_start = 0;       // where the operator or separator stands (text_length: none)
  uint16_t inner_start = 0;    // call or parenthesised operand: just after its "("
  uint16_t inner_length = 0;   // ... and the length up to the matching ")"
  uint16_t precedence = 0;     // of op
  uint16_t function = 0;       // built-in function number of a call (0: not built-in)
  ErrCode result = 0;          // 0, or a warning or error code
  char separator = 0;          // ';' or ',' when a separator ended the operand, else 0
  // A field operand (flags 8 or 9): its resolution when the step was scanned. The evaluator
  // reads the field through it when it evaluates the operand right after the scan.
  FieldReference field;
  // A remembered plain number literal: its value read with literal_decimals decimals (0xFF:
  // none), which the evaluator uses while _PRECIS still gives that many decimals.
  int32_t literal = 0;
  uint8_t literal_decimals = 0xFF;

  StrVal Text() const noexcept { return StrVal{text, text_length}; }
  StrVal Operand() const noexcept { return StrVal{text + start, length}; }
  StrVal Inner() const noexcept { return StrVal{text + inner_start, inner_length}; }
  bool AtEnd() const noexcept { return next >= text_length; }
};

// The data files' side of field references. The data-file subsystem installs one of these in
// the HookTable (slot hook::kFieldReference) at start-up; until then a field reference gives
// kFeatureRemoved (FEATUREREMOVED) with the operand as PendingMessage.
struct FieldReferenceHooks {
  // Resolves NAME{FILE} (FILE a number or a name, NAME a field name or a number counted from
  // 1; NAME empty for {FILE} alone): 0 with *ref set, kFileOutBound for a file not found or out of
  // range, kSyntaxError for a field that cannot be resolved.
  ErrCode (*resolve)(StrVal name, StrVal file, FieldReference* ref) noexcept;
  // Pushes the field's text from the current half of the file's record buffer.
  StrVal (*read)(const FieldReference& ref) noexcept;
  // Writes the text into the field of the file's record buffer in the field's stored form.
  ErrCode (*write)(const FieldReference& ref, StrVal text) noexcept;
};
// The hook slot and signature under which the data-file subsystem registers a function that
// hands out its FieldReferenceHooks.
inline constexpr uint16_t kFieldReferenceHookSlot = hook::kFieldReference;
inline constexpr uint16_t kFieldReferenceSignature = 256;  // a HookSignature value
using FieldReferenceHook = const FieldReferenceHooks* (*)() noexcept;
// Registers (null: removes) the field reference hook; the slot, or 255.
uint16_t SetFieldReferenceHook(FieldReferenceHook hook) noexcept;
// The installed hooks, or null.
const FieldReferenceHooks* FieldHooks() noexcept;
// Resolves a field reference operand with the installed hooks (the scanner's classification):
// 0, kFileOutBound, kSyntaxError (with "Field:" and the operand as PendingMessage), or
// kFeatureRemoved when no hook is installed.
[[nodiscard]] ErrCode ResolveFieldOperand(StrVal operand, FieldReference* ref) noexcept;

// Prepare: balance and blank checks, blank removal, macro expansion. The prepared text is
// pushed on the string area (one new top string; on a push failure the input itself is used
// and the result is kOutOfMemory). Returns a step positioned at 0 whose result is 0, kLoopFailure
// or 147.
ScanStep Prepare(StrVal text) noexcept;

// The same without touching the PendingMessage on a failed check (for texts only being
// looked at).
ScanStep PrepareQuiet(StrVal text) noexcept;

// Marks the prepared text that the last Prepare returned as being evaluated: steps over it and
// its inner texts may be remembered until the matching ScanMemoEnd. Marks nest (one per
// evaluation level); every Begin is paired with one End. A text that is not the last prepared
// one is marked as "not remembered".
inline constexpr uint16_t kMaxEvaluationMarks = 72;
void ScanMemoBegin(StrVal prepared) noexcept;
void ScanMemoEnd() noexcept;
// Empties the prepared-text cache and every memo (results never depend on them).
void ScanCacheClear() noexcept;

// The operand that starts at the previous step's next position.
ScanStep Step(const ScanStep& previous) noexcept;
// The operand that starts at `position` of an already prepared text.
ScanStep StepAt(StrVal prepared, uint16_t position) noexcept;
// Prepare and one Step.
ScanStep FirstStep(StrVal text) noexcept;

// Length from `start` (just after a "(") up to its matching ")" outside quotes; the rest of the
// text when it has none.
uint16_t InnerLength(StrVal text, uint16_t start) noexcept;

// Position of the first operator character at or after start outside quotes, or the text
// length when there is none.
uint16_t FindOperatorChar(StrVal text, uint16_t start) noexcept;

// The arguments of a prepared argument list (the inner text of a call), cut at the top-level
// ";" and "," separators. At most kMaxArguments are recorded; `count` tells how many there are
// in all.
inline constexpr uint16_t kMaxArguments = 16;
struct ArgumentSpans {
  ErrCode result = 0;
  uint16_t count = 0;                     // arguments found (may exceed kMaxArguments)
  uint16_t start[kMaxArguments] = {};     // offsets into the inner text
  uint16_t length[kMaxArguments] = {};
};
ArgumentSpans ArgumentList(StrVal inner) noexcept;
// View of the raw text of argument n (1-based) of an argument list, without its separator;
// empty when there is no such argument.
StrVal ArgumentText(StrVal inner, uint16_t n) noexcept;
// Number of arguments of an argument list (0 for an empty text).
uint16_t ArgumentCount(StrVal inner) noexcept;

// The built-in function names in order of their numbers (1..33).
inline constexpr StrVal kFunctionTable = Lit(
    "_#,FN#FLEN,FN#SLEN,FN#PARM,FN#VALN,FN#ACUM,CHK#,FILEFIND,FILEREL,FILELOCATE,FILESEL,"
    "FN$CHNG,FN$CHRS,FN$DATE,FN$FLDS,FN$MASK,FN$MIDS,FN$PARM,FN$TRIM,ENVELOP$,CHK$,SORT$,"
    "EXEC$,READ$,WRITE,MACRO$,ENVRON$,_$,KEY$,TIME$,IER,EXP$,SQLCHILD");
// The number of a built-in function name (exact, then upper-cased), looked up in environment
// slot (0, 8) which is filled from kFunctionTable on first use; 0 when it is none.
uint16_t FunctionNumber(StrVal name) noexcept;
// The name of function n as the table in slot (0, 8) holds it (a view; empty when none).
StrVal FunctionName(uint16_t number) noexcept;

// Reads a number literal as a scaled integer with `decimals` decimals: optional blanks and
// sign, digits, "." and decimals, "D" and a count of zeros. Reading stops at the first other
// character; decimals beyond `decimals` are rounded half away from zero. The text is read to
// its first 20 characters (after the zeros of "D" are appended); a value beyond 32 bits wraps.
int32_t ReadNumberLiteral(StrVal text, uint16_t decimals) noexcept;

// Symbolic constants: the value of ".name" (name without the dot), or kNotFound when the name
// is not in the list.
uint16_t SymbolicConstant(StrVal name) noexcept;

// Leading operand kind: scans until an operator is met and returns the OperandFlags of the
// operand before it when that operator is none, "+" or "="; else 0. A scanning error gives its
// code in *result (the return value is then 0). Pushes nothing that survives.
uint16_t LeadingOperandKind(StrVal text, ErrCode* result) noexcept;

}  // namespace zuda
