// The built-in call protocol: the function table, argument lists, and the helpers with which a
// built-in takes its arguments and leaves its value. See eval.cpp for the evaluator.
#include <cstring>

#include "config/app_paths.h"
#include "core/blocks.h"
#include "core/env_table.h"
#include "core/error_record.h"
#include "core/record_table.h"
#include "core/string_area.h"
#include "core/text.h"
#include "expr/eval.h"
#include "expr/eval_internal.h"
#include "expr/functions.h"
#include "expr/hooks.h"
#include "expr/scan.h"
#include "expr/store.h"
#include "format/format_vars.h"
#include "format/numbers.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace zuda {

using namespace eval_internal;

// ---- the built-in call protocol ------------------------------------------------------------

ErrCode RegisterBuiltin(uint16_t number, BuiltinFunction function) noexcept {
  // Number 0 is refused, so it never gets an entry through here; registering a number again
  // replaces its earlier function.
  if (number == 0 || number > fn::kLastExtension) return err::kSyntaxError;
  g_builtins[number] = function;
  return 0;
}

// Gives null both for a number beyond the table and for one with no function; CallBuiltin tells
// the cases apart by the number itself.
BuiltinFunction RegisteredBuiltin(uint16_t number) noexcept {
  return number <= fn::kLastExtension ? g_builtins[number] : nullptr;
}

void ClearBuiltins() noexcept {
  for (BuiltinFunction& f : g_builtins) f = nullptr;
}

// arguments -> [ expression ] { ( ";" | "," ) [ expression ] }
ErrCode EvaluateArguments(BuiltinCall& call, StrVal inner, uint16_t from, uint16_t limit,
                          uint16_t* next) noexcept {
  // call.kinds and call.empty are indexed by call.count, so the caller's limit is capped before
  // the loop fills them.
  if (limit > kMaxArguments) limit = kMaxArguments;
  uint16_t pos = from;
  ErrCode result = 0;
  if (inner.IsError()) return StrCheck(inner);
  // Arguments are evaluated at this level, but calls nest through them: they count as a level.
  if (g_eval_depth >= kMaxEvaluationDepth) {
    if (next != nullptr) *next = pos;
    noteError(err::kBadExpression, inner);
    return err::kBadExpression;
  }
  // One level covers the whole list. Failures inside the loop leave it with break, not return, so
  // that the decrement below always runs.
  ++g_eval_depth;
  while (call.count < limit && pos < inner.length) {
    const AreaMark mark = AreaTop();
    Cursor c;
    c.step = StepAt(inner, pos);
    evalExpression(c);
    // A user cancel lies below 128 but must still end the list, as an error does.
    if (c.code >= err::kFirstError || c.code == err::kUserCanceled) {
      AreaRelease(mark);
      result = c.code;
      break;
    }
    const StrVal value = AreaTop() > mark ? AreaTopString() : kEmptyText;
    const bool empty = c.empty;
    // An omitted argument still takes a stack item, so argument n stays at stack_base + n - 1.
    const ErrCode e = EnvAppend(env::kArgumentStack, empty ? kEmptyMarkerText : value);
    AreaRelease(mark);
    if (e != 0) {
      result = e;
      break;
    }
    call.kinds[call.count] = empty ? kKindNumber : (c.flags & 1);
    call.empty[call.count] = empty;
    ++call.count;
    // A scan that did not advance would evaluate the same place forever.
    if (c.step.next <= pos) break;
    pos = c.step.next;
  }
  --g_eval_depth;
  // Clamped to the length because CallBuiltin subtracts it from inner.length in 16 bits; a larger
  // value would wrap.
  if (next != nullptr) *next = pos < inner.length ? pos : inner.length;
  return result;
}

// Evaluates the arguments onto the ArgumentStack, runs the function, then brings the string area
// to one value (result below 128) or none (128 and above).
ErrCode CallBuiltin(const ScanStep& step, uint16_t* kind) noexcept {
  const AreaMark mark = AreaTop();
  BuiltinCall call;
  call.number = step.function;
  call.kind = (step.flags & 1) != 0 ? kKindText : kKindNumber;
  call.name = step.Operand();
  call.inner = step.Inner();
  // Calls nest, so items below this base belong to outer calls and must survive this one.
  call.stack_base = EnvCount(env::kArgumentStack);
  if (kind != nullptr) *kind = call.kind;

  // The nesting guard of SQLCHILD.
  const bool sql = call.number == fn::kSqlChild;
  int16_t saved_row = 0;
  int16_t saved_ier = 0;
  int16_t saved_depth = 0;
  if (sql) {
    saved_depth = IntegerVar(sysint::kSqlStk);
    // Tested before any variable is changed, so this early return has nothing to restore.
    if (saved_depth + 1 > static_cast<int16_t>(kMaxSqlNesting)) return err::kStrOutBound;
    saved_row = IntegerVar(sysint::kCurRow);
    saved_ier = IntegerVar(sysint::kIer);
    (void)SetIntegerVar(sysint::kCurRow, 0);
    (void)SetIntegerVar(sysint::kSqlStk, static_cast<int16_t>(saved_depth + 1));
  }

  uint16_t next = 0;
  ErrCode e = EvaluateArguments(call, call.inner, 0, EvaluatedArgumentLimit(call.number), &next);
  call.rest_offset = next;
  // What the argument limit left unevaluated goes to the function as raw text: with 10 bytes
  // inside and next at 4, rest is the last 6.
  call.rest = StrVal{call.inner.text + next, static_cast<uint16_t>(call.inner.length - next)};
  if (e == 0) {
    const BuiltinFunction function = RegisteredBuiltin(call.number);
    if (function != nullptr) {
      e = function(call);
    } else if (call.number >= fn::kFirstExtension) {
      e = err::kSyntaxError;
    } else {
      e = SetPendingMessage(err::kFeatureRemoved, call.name, false);
    }
  }
  if (e >= err::kFirstError) {
    AreaRelease(mark);
  } else if (AreaTop() == mark) {
    // Also reached after a user cancel in the arguments: a code below 128 promises a value on top.
    const ErrCode pushed = pushEmptyValue(call.kind);
    if (pushed != 0) e = pushed;
  } else {
    const ErrCode kept = keepTop(mark);
    if (kept != 0) {
      AreaRelease(mark);
      e = kept;
    }
  }
  // Runs after success and failure alike, dropping this call's arguments and anything the function
  // left above them.
  if (EnvCount(env::kArgumentStack) > call.stack_base) {
    (void)EnvTruncate(env::kArgumentStack, call.stack_base);
  }
  if (sql) {
    (void)SetIntegerVar(sysint::kSqlStk, saved_depth);
    (void)SetIntegerVar(sysint::kCurRow, saved_row);
    (void)SetIntegerVar(sysint::kIer, saved_ier);
  }
  return e;
}

// Pushes argument n, counted from 1, or the default when it is omitted or beyond the count. The
// result is the kind (0 or 1) or an error code, so callers compare with kFirstError, not with 0.
ErrCode TakeArgument(BuiltinCall& call, uint16_t n, StrVal default_value,
                     uint16_t default_kind) noexcept {
  if (n == 0 || n > call.count || call.empty[n - 1]) {
    const StrVal pushed = AreaPushCopy(default_value.IsError() ? kEmptyText : default_value);
    return pushed.IsError() ? StrCheck(pushed) : default_kind;
  }
  // With stack_base 3, argument 2 is item 4.
  const uint16_t item = call.stack_base + n - 1;
  const StrVal pushed = AreaPushCopy(EnvRead(env::kArgumentStack, item));
  if (pushed.IsError()) return StrCheck(pushed);
  return call.kinds[n - 1];
}

// The default is already scaled: with 2 decimals, 12.5 is passed as 1250.
ErrCode TakeNumber(BuiltinCall& call, uint16_t n, int32_t default_value, int32_t* value) noexcept {
  AreaFrame frame;
  char bytes[4];
  const uint32_t u = static_cast<uint32_t>(default_value);
  // Least significant byte first, the form NumberValue reads: 1250 (hex 4E2) becomes E2 04 00 00.
  for (int k = 0; k < 4; ++k) bytes[k] = static_cast<char>((u >> (8 * k)) & 0xFF);
  const ErrCode kind = TakeArgument(call, n, StrVal{bytes, 4}, kKindNumber);
  if (kind >= err::kFirstError) return kind;
  if (kind != kKindNumber) return err::kTypeMismatch;
  if (value != nullptr) *value = NumberValue(AreaTopString());
  return 0;
}

// The default here is a plain integer, unlike TakeNumber's scaled one, so it is put in afterwards
// and never divided by P. A given 12.5 with 2 decimals is 1250 and rounds to 13.
ErrCode TakeInteger(BuiltinCall& call, uint16_t n, int16_t default_value, int16_t* value) noexcept {
  const bool given = ArgumentGiven(call, n);
  int32_t scaled = 0;
  const ErrCode e = TakeNumber(call, n, 0, &scaled);
  if (e != 0) return e;
  if (value != nullptr) *value = given ? ScaledToInteger(scaled) : default_value;
  return 0;
}

// On success the text stays on the string area and *value refers to it, so the caller must read it
// before releasing that part of the area.
ErrCode TakeText(BuiltinCall& call, uint16_t n, StrVal default_value, StrVal* value,
                 bool convert) noexcept {
  const AreaMark mark = AreaTop();
  const ErrCode kind = TakeArgument(call, n, default_value, kKindText);
  if (kind >= err::kFirstError) return kind;
  StrVal text = AreaTopString();
  if (kind == kKindNumber) {
    if (!convert) {
      AreaRelease(mark);
      return err::kTypeMismatch;
    }
    // The number's 4 bytes give way to its decimal text, 1250 becoming "12.5" with 2 decimals.
    text = AreaReturn(mark, NumberToText(NumberValue(text), Precision()));
    if (text.IsError()) {
      AreaRelease(mark);
      return StrCheck(text);
    }
  }
  if (value != nullptr) *value = text;
  return 0;
}

}  // namespace zuda
