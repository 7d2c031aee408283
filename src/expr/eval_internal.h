// Shared state of the evaluator's implementation files (eval.cpp, eval_plans.cpp,
// eval_builtin_calls.cpp). Nothing outside the evaluator includes this header.
#pragma once

#include <cstdint>

#include "core/string_area.h"
#include "core/strval.h"
#include "expr/eval.h"
#include "expr/functions.h"
#include "expr/scan.h"

namespace zuda {
namespace eval_internal {

inline constexpr uint16_t kMaxOperatorNesting = 200;
inline constexpr uint16_t kMaxSqlNesting = 7;
inline constexpr StrVal kEmptyMarkerText{"\x1b", 1};

// The nesting of evaluations and of operator applications (eval.cpp), each bounded.
extern uint16_t g_eval_depth;
extern uint16_t g_operator_depth;
// The failing operand's text went into the PendingMessage for the error in progress.
extern bool g_error_noted;
// The built-in function table, by function number (eval_builtin_calls.cpp registers).
extern BuiltinFunction g_builtins[fn::kLastExtension + 1];

// The evaluation of one expression: the current step and the state of the value on top.
struct Cursor {
  ScanStep step;
  ErrCode code = 0;
  uint16_t flags = 0;   // OperandFlags of the current value (its text bit after a combination)
  bool target = false;  // the operand is an assignment target: nothing was pushed
  bool empty = false;   // the operand was empty (the number 0 was pushed)
  uint16_t fail_start = kNotFound;  // where the failing part of the text starts
};

// eval.cpp: the value on top kept as the one string above mark; the pushes of an error's code
// and of an empty call's value; the note of an error's text.
ErrCode keepTop(AreaMark mark) noexcept;
ErrCode pushEmptyValue(uint16_t kind) noexcept;
void noteError(ErrCode code, StrVal text) noexcept;
// eval.cpp: the operators and the operand reading that plans repeat.
bool orderHolds(uint16_t comparison, int order) noexcept;
int64_t rdiv64(int64_t a, int64_t b) noexcept;
int32_t numericOperator(uint16_t oper, int32_t a, int32_t b, int64_t p) noexcept;
bool sameFolded(const char* a, const char* b, uint16_t n) noexcept;
bool textEqual(StrVal left, StrVal right) noexcept;
int32_t literalValue(StrVal o) noexcept;
void evalExpression(Cursor& c) noexcept;
// eval.cpp: the full way of Evaluate, and a value left on top as text through frame.
ErrCode evaluateScanned(StrVal text, uint16_t* kind) noexcept;
StrVal valueAsText(AreaFrame& frame, ErrCode e, uint16_t kind) noexcept;
// eval_plans.cpp: the cached way of Evaluate (kPlanNotRun: evaluate the full way).
ErrCode evaluateCached(StrVal text, uint16_t* kind) noexcept;

}  // namespace eval_internal
}  // namespace zuda
