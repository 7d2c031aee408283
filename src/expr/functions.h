// The call protocol of built-in functions and their registration table.
//
// A call NAME(arguments) whose name is in the function table (environment slot (0, 8), filled
// from kFunctionTable) is evaluated by the evaluator in these steps:
//  1. remember the item count of the ArgumentStack (environment section 35);
//  2. evaluate the first g arguments onto it (g = EvaluatedArgumentLimit(number)): one item
//     per argument, a number as its 4 bytes, a text as its bytes, an omitted argument as the
//     one-character EmptyArgumentMarker (ESC); their kinds go into BuiltinCall::kinds. An
//     evaluation error ends the call with that error;
//  3. run the registered BuiltinFunction (numbers 34..49 are the extension slots);
//  4. release what the call pushed, keep its value on top of the string area, and cut the
//     ArgumentStack back to the count of step 1.
// SQLCHILD (33) runs under the nesting guard: kStrOutBound when _SQLSTK + 1 exceeds 7; otherwise
// _CURROW and _IER are saved, _CURROW set to 0 and _SQLSTK raised around steps 2 and 3.
//
// Contract of a BuiltinFunction:
//  - it returns 0 or a code below 128 with its value pushed as the top string of the area;
//    the value's kind is the call's kind (BuiltinCall::kind: a name with "$" gives a text,
//    others a number). A code 1..127 travels as the call's result code (kTypeWarning type warning,
//    kUserCanceled user cancelled, 5 duplicate list key ...). When it pushes nothing the call's
//    value is the empty value of its kind (number 0 or the empty text);
//  - it returns a code of 128 or more on failure; whatever it pushed is released;
//  - it may push scratch texts freely; only the top string survives;
//  - it takes its arguments with TakeArgument and friends, from the last to the first;
//  - argument count outside its range: kSyntaxError; argument of the wrong kind: 128.
// Unregistered numbers 1..33 answer kFeatureRemoved (FEATUREREMOVED) with the function's name as
// PendingMessage; an empty extension slot (34..49) answers 147.
//
// Registration: each subsystem registers its functions at start-up (the built-ins of the
// expression library, then the data files with FILEFIND, KEY$ ...). Registering again replaces
// the function; a null function unregisters it.
#pragma once

#include <cstdint>

#include "core/strval.h"
#include "expr/eval.h"
#include "expr/scan.h"

namespace zuda {

// Built-in function numbers (positions in the function table).
namespace fn {
inline constexpr uint16_t kAccumulator = 1;   // _#
inline constexpr uint16_t kFileLength = 2;    // FN#FLEN
inline constexpr uint16_t kTextLength = 3;    // FN#SLEN
inline constexpr uint16_t kParmNumber = 4;    // FN#PARM
inline constexpr uint16_t kValueNumber = 5;   // FN#VALN
inline constexpr uint16_t kAcum = 6;          // FN#ACUM
inline constexpr uint16_t kCheckNumber = 7;   // CHK#
inline constexpr uint16_t kFileFind = 8;      // FILEFIND
inline constexpr uint16_t kFileRel = 9;       // FILEREL
inline constexpr uint16_t kFileLocate = 10;   // FILELOCATE
inline constexpr uint16_t kFileSel = 11;      // FILESEL
inline constexpr uint16_t kChange = 12;       // FN$CHNG
inline constexpr uint16_t kChars = 13;        // FN$CHRS
inline constexpr uint16_t kDate = 14;         // FN$DATE
inline constexpr uint16_t kFields = 15;       // FN$FLDS
inline constexpr uint16_t kMask = 16;         // FN$MASK
inline constexpr uint16_t kMids = 17;         // FN$MIDS
inline constexpr uint16_t kParmText = 18;     // FN$PARM
inline constexpr uint16_t kTrim = 19;         // FN$TRIM
inline constexpr uint16_t kEnvelope = 20;     // ENVELOP$
inline constexpr uint16_t kCheckText = 21;    // CHK$
inline constexpr uint16_t kSort = 22;         // SORT$
inline constexpr uint16_t kExec = 23;         // EXEC$
inline constexpr uint16_t kRead = 24;         // READ$
inline constexpr uint16_t kWrite = 25;        // WRITE
inline constexpr uint16_t kMacro = 26;        // MACRO$
inline constexpr uint16_t kEnviron = 27;      // ENVRON$
inline constexpr uint16_t kEnvSlot = 28;      // _$
inline constexpr uint16_t kKey = 29;          // KEY$
inline constexpr uint16_t kTime = 30;         // TIME$
inline constexpr uint16_t kIer = 31;          // IER
inline constexpr uint16_t kExpand = 32;       // EXP$
inline constexpr uint16_t kSqlChild = 33;     // SQLCHILD
inline constexpr uint16_t kLastBuiltin = 33;
inline constexpr uint16_t kFirstExtension = 34;  // ExtensionFunctionTable: 34..49
inline constexpr uint16_t kLastExtension = 49;
}  // namespace fn

// How many arguments the evaluator evaluates before it runs function n: none for FN#ACUM and
// FN$FLDS (they read their arguments as raw text), 1 for CHK#, CHK$ and EXP$, 4 for FILEREL,
// all (at most 16) for the others.
constexpr uint16_t EvaluatedArgumentLimit(uint16_t number) noexcept {
  switch (number) {
    case fn::kAcum:
    case fn::kFields:
      return 0;
    case fn::kCheckNumber:
    case fn::kCheckText:
    case fn::kExpand:
      return 1;
    case fn::kFileRel:
      return 4;
    default:
      return kMaxArguments;
  }
}

// What a built-in receives.
struct BuiltinCall {
  uint16_t number = 0;        // function number 1..49
  uint16_t kind = 0;          // kind of the call's value: kKindNumber or kKindText
  uint16_t count = 0;         // arguments evaluated onto the ArgumentStack (0..16)
  uint16_t kinds[kMaxArguments] = {};  // kind of each evaluated argument (kKindNumber/kKindText)
  bool empty[kMaxArguments] = {};      // the argument was omitted (F(1;;3))
  uint16_t stack_base = 0;    // item count of section 35 before the arguments
  StrVal name;                // the name as written in the expression
  StrVal inner;               // raw (prepared) text between the parentheses
  StrVal rest;                // raw text of the arguments after the last evaluated one
  uint16_t rest_offset = 0;   // offset of `rest` in `inner`
};

using BuiltinFunction = ErrCode (*)(BuiltinCall& call) noexcept;

// Registers function `number` (1..49). kSyntaxError for another number; the installers
// register numbers of fn:: only and drop the result with (void).
[[nodiscard]] ErrCode RegisterBuiltin(uint16_t number, BuiltinFunction function) noexcept;
// The registered function, or null.
BuiltinFunction RegisteredBuiltin(uint16_t number) noexcept;
// Removes every registration (program end, tests).
void ClearBuiltins() noexcept;

// ---- Taking arguments ---------------------------------------------------------------------
// Argument n (1-based) of the call, or the default when fewer than n arguments were evaluated.
// An omitted argument (F(1;;3)) takes the default too, with the default's kind. A given
// argument is pushed as its value; its item stays on the ArgumentStack until the call ends, so
// arguments may be taken in any order and more than once.

// Pushes the argument (or the default) on top of the string area and returns its kind (0 or
// 1), or an error code of 128 or more when the push fails.
[[nodiscard]] ErrCode TakeArgument(BuiltinCall& call, uint16_t n, StrVal default_value,
                     uint16_t default_kind) noexcept;
// A number argument: 0 with *value set, 128 when it is a text. Pushes nothing that survives.
[[nodiscard]] ErrCode TakeNumber(BuiltinCall& call, uint16_t n, int32_t default_value,
                   int32_t* value) noexcept;
// A number rounded to an integer with rdiv(value, P), kept to 16 bits; 128 for a text.
[[nodiscard]] ErrCode TakeInteger(BuiltinCall& call, uint16_t n, int16_t default_value,
                    int16_t* value) noexcept;
// A text argument, pushed; 128 when it is a number unless `convert` is set (then it is turned
// into text by NumberToText with _PRECIS decimals).
[[nodiscard]] ErrCode TakeText(BuiltinCall& call, uint16_t n, StrVal default_value, StrVal* value,
                 bool convert = false) noexcept;
// True when argument n was given (evaluated and not omitted).
inline bool ArgumentGiven(const BuiltinCall& call, uint16_t n) noexcept {
  return n >= 1 && n <= call.count && !call.empty[n - 1];
}
// The kind of argument n, or kKindNumber when it was not given.
inline uint16_t ArgumentKind(const BuiltinCall& call, uint16_t n) noexcept {
  return (n >= 1 && n <= call.count) ? call.kinds[n - 1] : kKindNumber;
}

// The evaluator's side of a call, for built-ins that evaluate further arguments themselves:
// evaluates up to `limit` (at most 16) arguments of the argument list `inner` starting at
// offset `from`, appending them to the ArgumentStack and their kinds to the call (after those
// already there). *next receives the offset after the last evaluated argument. Returns 0 or the
// first error of 128 and above.
[[nodiscard]] ErrCode EvaluateArguments(BuiltinCall& call, StrVal inner, uint16_t from, uint16_t limit,
                          uint16_t* next) noexcept;

// Runs a built-in call from its scanned step (the evaluator's use; also for tests). On success
// (result below 128) the value is on top of the string area and *kind holds its kind.
[[nodiscard]] ErrCode CallBuiltin(const ScanStep& step, uint16_t* kind) noexcept;

}  // namespace zuda
