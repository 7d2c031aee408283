// The expression evaluator and the built-in call protocol.
//
// An evaluation walks the prepared text one ScanStep at a time. The value of each operand is
// pushed on the string area; an operator combines the two values on top into one (the result
// is copied down over the left value), so at any moment the string area holds one value per
// pending left operand. Assignment targets push nothing: the operand before "=" is not
// evaluated.
//
// Operator application follows precedence climbing: after the right operand, operators that
// bind tighter than the current one (or any operator after an empty operand, the unary case)
// are applied to the right side first. Equal precedences associate to the left.
//
// States of a level: evaluating operands -> combining -> done (value on top) or failed
// (nothing survives the level's mark). Each level restores the string area and the
// ArgumentStack (environment section 35) to what it found, keeping only its value.
//
// Recursion is bounded: nested evaluations (parentheses, calls, hooks that come back here) by
// kMaxEvaluationDepth, nested operator applications by kMaxOperatorNesting; passing either
// gives kBadExpression (BADEXPRESSION).
//
// The plans and the evaluation cache are in eval_plans.cpp, the built-in call protocol in
// eval_builtin_calls.cpp; what the three files share is declared in eval_internal.h.
#include "expr/eval.h"

#include <cstring>

#include "core/env_table.h"
#include "core/blocks.h"
#include "core/error_record.h"
#include "core/record_table.h"
#include "core/string_area.h"
#include "core/text.h"
#include "expr/functions.h"
#include "expr/hooks.h"
#include "expr/scan.h"
#include "expr/store.h"
#include "format/format_vars.h"
#include "format/numbers.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "config/app_paths.h"
#include "expr/eval_internal.h"

namespace zuda {

using namespace eval_internal;

namespace eval_internal {

// Whether a comparison operator (>, <, >=, <=, <>) holds for the order of its two sides.
bool orderHolds(uint16_t comparison, int order) noexcept {
  switch (comparison) {
    case op::kGreater: return order > 0;
    case op::kLess: return order < 0;
    case op::kGreaterEqual: return order >= 0;
    case op::kLessEqual: return order <= 0;
    case op::kNotEqual: return order != 0;
    default: return false;
  }
}

constexpr uint16_t kMaxArrayIndices = 4;
constexpr StrVal kNumericFieldTypes = Lit("NL123456789");

uint16_t g_eval_depth = 0;
uint16_t g_operator_depth = 0;
bool g_error_noted = false;
static StrVal g_noted;  // the text g_error_noted tells of

BuiltinFunction g_builtins[fn::kLastExtension + 1] = {};

// Keeps the top string as the one string above mark.
ErrCode keepTop(AreaMark mark) noexcept {
  if (AreaTop() == mark) return err::kOutOfMemory;
  if (AreaTop() == mark + 1) return 0;
  const StrVal kept = AreaReturn(mark, AreaTopString());
  return kept.IsError() ? StrCheck(kept) : ErrCode{0};
}

static ErrCode pushCode(StrVal pushed) noexcept { return pushed.IsError() ? StrCheck(pushed) : 0; }

// The value of an empty call: number 0 or the empty text.
ErrCode pushEmptyValue(uint16_t kind) noexcept {
  return pushCode(kind == kKindText ? AreaPush(0, 0) : PushNumberValue(0));
}

void noteError(ErrCode code, StrVal text) noexcept {
  if (code < err::kFirstError || g_error_noted) return;
  g_error_noted = true;
  g_noted = text;
  SetPendingMessage(code, text, true);
}

// Notes the failure of the text from `start` to `end` of the cursor's text: the first failing
// part goes into the PendingMessage, and the level remembers where it starts.
static void noteFailure(Cursor& c, uint16_t start, uint32_t end) noexcept {
  if (c.code < err::kFirstError) return;
  if (end > c.step.text_length) end = c.step.text_length;
  if (start > end) start = static_cast<uint16_t>(end);
  if (c.fail_start == kNotFound) c.fail_start = start;
  noteError(c.code, StrVal{c.step.text + start, static_cast<uint16_t>(end - start)});
}

// The operand's text as written, with the parenthesised part of a call.
static StrVal operandText(const ScanStep& s) noexcept {
  uint32_t end = uint32_t{s.start} + s.length;
  if ((s.flags & (operand::kBuiltinCall | operand::kArrayCall | operand::kParenthesised)) != 0) {
    end = uint32_t{s.inner_start} + s.inner_length + 1;
    if (end > s.text_length) end = s.text_length;
  }
  return StrVal{s.text + s.start, static_cast<uint16_t>(end - s.start)};
}

static int32_t wrap(int64_t v) noexcept { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

int64_t rdiv64(int64_t a, int64_t b) noexcept {
  if (b == 0) return 0;
  int64_t q = a / b;
  const int64_t r = a % b;
  const int64_t magnitude_b = b < 0 ? -b : b;
  const int64_t magnitude_r = r < 0 ? -r : r;
  if (magnitude_b >= 2 && magnitude_r >= magnitude_b / 2 && r != 0) {
    q += ((a < 0) != (b < 0)) ? -1 : 1;
  }
  return q;
}

static int64_t power10(uint16_t k) noexcept {
  int64_t p = 1;
  for (uint16_t i = 0; i < k && i < 18; ++i) p *= 10;
  return p;
}

static bool isNumericFieldType(char type) noexcept {
  return type != 0 && FindChar(kNumericFieldTypes, 0, type, true) != kNotFound;
}

// ---- numeric and text operators ----------------------------------------------------------

// p is PrecisionFactor(), taken once by the caller.
int32_t numericOperator(uint16_t oper, int32_t a, int32_t b, int64_t p) noexcept {
  const int32_t i = static_cast<int32_t>(a / p);
  const int32_t j = static_cast<int32_t>(b / p);
  switch (oper) {
    case op::kMultiply:
      return wrap(rdiv64(int64_t{a} * b, p));
    case op::kDivide:
      return wrap(rdiv64(int64_t{a} * p, b));
    case op::kRound: {
      const int64_t n = b / p;
      const int64_t k = int64_t{Precision()} - n;
      if (k <= 0) return a;  // N at or above _PRECIS: unchanged
      const int64_t scale = power10(static_cast<uint16_t>(k > 18 ? 18 : k));
      const int64_t half = 5 * scale / 10;
      const int64_t v = a < 0 ? (int64_t{a} - half) : (int64_t{a} + half);
      return wrap(v / scale * scale);
    }
    case op::kPercent:
      return wrap(rdiv64(rdiv64(int64_t{a} * b, 100), p));
    case op::kLessPercent:
      return wrap(int64_t{a} - rdiv64(rdiv64(int64_t{a} * b, 100), p));
    case op::kAdd:
      return wrap(int64_t{a} + b);
    case op::kSubtract:
      return wrap(int64_t{a} - b);
    case op::kGreater:
      return a > b ? static_cast<int32_t>(p) : 0;
    case op::kLess:
      return a < b ? static_cast<int32_t>(p) : 0;
    case op::kEqual:
      return a == b ? static_cast<int32_t>(p) : 0;
    case op::kGreaterEqual:
      return a >= b ? static_cast<int32_t>(p) : 0;
    case op::kLessEqual:
      return a <= b ? static_cast<int32_t>(p) : 0;
    case op::kNotEqual:
      return a != b ? static_cast<int32_t>(p) : 0;
    case op::kBitAnd:
      return wrap(int64_t{i & j} * p);
    case op::kExclusiveOr:
    case op::kExclusiveOr2:
      return (i & j) != 0 ? 0 : wrap(int64_t{i | j} * p);
    case op::kAnd:
      return ((a & 0xFFFF) != 0 && (b & 0xFFFF) != 0) ? static_cast<int32_t>(p) : 0;
    case op::kOr:
      return ((a & 0xFFFF) == 0 && (b & 0xFFFF) == 0) ? 0 : static_cast<int32_t>(p);
    case op::kXor:
      return ((i == 0 && j == 0) || (i & j) != 0) ? 0 : static_cast<int32_t>(p);
    default:
      return 0;
  }
}

bool sameFolded(const char* a, const char* b, uint16_t n) noexcept {
  for (uint16_t k = 0; k < n; ++k) {
    uint8_t x = static_cast<uint8_t>(a[k]);
    uint8_t y = static_cast<uint8_t>(b[k]);
    if (x >= 'a' && x <= 'z') x -= 32;
    if (y >= 'a' && y <= 'z') y -= 32;
    if (x != y) return false;
  }
  return true;
}

// "==" on texts: equality, or the "*" wildcard of the right text (prefix before a "*" at k > 0,
// or "contains" the piece after a leading "*"), unless bit 128 of _AUXSTAT turns it off.
bool textEqual(StrVal left, StrVal right) noexcept {
  if (left.length == right.length &&
      (left.length == 0 || memcmp(left.text, right.text, left.length) == 0)) {
    return true;
  }
  if ((static_cast<uint16_t>(FormatSystemInteger(kSysAuxStat)) & 128) != 0) return false;
  const uint16_t k = FindChar(right, 0, '*', true);
  if (k == kNotFound) return false;
  if (k > 0) return left.length >= k && sameFolded(left.text, right.text, k);
  uint16_t end = FindChar(right, 1, '*', true);
  if (end == kNotFound) end = right.length;
  const uint16_t n = end - 1;
  if (n == 0) return true;  // a lone "*" (or "**") matches every text
  for (uint32_t at = 0; at + n <= left.length; ++at) {
    if (sameFolded(left.text + at, right.text + 1, n)) return true;
  }
  return false;
}

// Combines the two values on top (left below right) into one value above mark.
static ErrCode combine(AreaMark mark, StrVal left, uint16_t oper, uint16_t left_flags,
                uint16_t* flags) noexcept {
  const StrVal right = AreaTopString();
  uint16_t left_kind = left_flags & 1;
  uint16_t right_kind = *flags & 1;
  int32_t a = 0;
  int32_t b = 0;
  if (left_kind != right_kind) {
    // A numeric field on the left reads the text side as a number.
    if ((left_flags & (operand::kField | 1)) != operand::kField) return err::kTypeMismatch;
    a = left_kind == kKindText ? TextToNumber(left) : NumberValue(left);
    b = right_kind == kKindText ? TextToNumber(right) : NumberValue(right);
    left_kind = right_kind = kKindNumber;
  } else if (left_kind == kKindNumber) {
    a = NumberValue(left);
    b = NumberValue(right);
  }
  StrVal result;
  if (left_kind == kKindNumber) {
    result = PushNumberValue(numericOperator(oper, a, b, PrecisionFactor()));
    *flags = kKindNumber;
  } else {
    const int32_t p = PrecisionFactor();
    int order = 0;
    switch (oper) {
      case op::kAdd:
        result = AreaConcat(left, right);
        *flags = kKindText;
        break;
      case op::kEqual:
        result = PushNumberValue(textEqual(left, right) ? p : 0);
        *flags = kKindNumber;
        break;
      case op::kGreater:
      case op::kLess:
      case op::kGreaterEqual:
      case op::kLessEqual:
      case op::kNotEqual: {
        order = Compare(left, right);
        result = PushNumberValue(orderHolds(oper, order) ? p : 0);
        *flags = kKindNumber;
        break;
      }
      default:
        return err::kSyntaxError;
    }
  }
  if (result.IsError()) return StrCheck(result);
  const StrVal kept = AreaReturn(mark, result);
  return kept.IsError() ? StrCheck(kept) : ErrCode{0};
}

static void evalOperand(Cursor& c, bool after_assign) noexcept;
static void applyOperators(Cursor& c, uint16_t minimum) noexcept;
static ErrCode evaluatePrepared(StrVal prepared, uint16_t* kind) noexcept;

// Array indices: the first four arguments of a call, evaluated onto the ArgumentStack and
// taken back from the last to the first, each rounded to an integer; a text argument stops
// that and stays on the stack (its index and every earlier one are 0).
static ErrCode arrayIndices(const ScanStep& s, int16_t* indices, uint16_t* count,
                     bool* text_left) noexcept {
  BuiltinCall call;
  call.stack_base = EnvCount(env::kArgumentStack);
  uint16_t next = 0;
  const ErrCode e = EvaluateArguments(call, s.Inner(), 0, kMaxArrayIndices, &next);
  if (e >= err::kFirstError) return e;
  *count = call.count;
  for (uint16_t k = 0; k < kMaxArrayIndices; ++k) indices[k] = 0;
  *text_left = false;
  for (uint16_t k = call.count; k-- > 0;) {
    if (call.kinds[k] == kKindText) {
      *text_left = true;
      break;
    }
    const StrVal item = EnvRead(env::kArgumentStack, call.stack_base + k);
    indices[k] = call.empty[k] ? 0 : ScaledToInteger(NumberValue(item));
    (void)EnvPop(env::kArgumentStack);
  }
  return 0;
}

// A text converted by the kind of a name, as a variable read converts a screen field's text.
static ErrCode pushConverted(StrVal name, StrVal text) noexcept {
  switch (VarKind(name)) {
    case VarType::kText:
      return pushCode(AreaPushCopy(text));
    case VarType::kNumber:
      return pushCode(PushNumberValue(TextToNumber(text)));
    default:
      return pushCode(PushNumberValue(wrap(int64_t{NumberReading(text)} * PrecisionFactor())));
  }
}

// Operand 16: an array element, or a call of the UserFunctionHook for a name with "_".
static ErrCode evalArrayCall(const ScanStep& s) noexcept {
  const uint16_t base = EnvCount(env::kArgumentStack);
  int16_t indices[kMaxArrayIndices] = {};
  uint16_t count = 0;
  bool text_left = false;
  ErrCode e = arrayIndices(s, indices, &count, &text_left);
  const StrVal name = s.Operand();
  if (e == 0) {
    if (name.text[0] == '_') {
      const UserFunctionHook hook = GetUserFunctionHook();
      if (hook == nullptr) {
        e = pushEmptyValue((s.flags & 1) != 0 ? kKindText : kKindNumber);
      } else {
        const AreaMark mark = AreaTop();
        const StrVal result = hook(name, indices, count);
        e = StrCheck(result);
        if (e == 0) e = pushConverted(name, result);
        if (e == 0) e = keepTop(mark);
        if (e != 0) AreaRelease(mark);
      }
    } else {
      // The array's name includes its "(", which follows the name in the text.
      const StrVal array{name.text, static_cast<uint16_t>(name.length + 1)};
      // A text array created by this read takes its element width from the top of the
      // ArgumentStack: only the call's own text argument may serve, never an enclosing call's
      // argument, so an empty marker stands there otherwise.
      if (!text_left) e = EnvAppend(env::kArgumentStack, kEmptyMarkerText);
      if (e == 0) e = ArrayRead(array, indices, count);
    }
  }
  if (EnvCount(env::kArgumentStack) > base) (void)EnvTruncate(env::kArgumentStack, base);
  return e;
}

// A field's value: numeric types are read as numbers, every other type stays a text.
static ErrCode evalField(const ScanStep& s, uint16_t* kind) noexcept {
  *kind = kKindText;
  // The step was scanned just before (the scan resolved the reference and nothing ran since),
  // so its resolution stands.
  const FieldReference ref = s.field;
  ErrCode e = 0;
  const AreaMark mark = AreaTop();
  StrVal text;
  if (ref.field == 0) {
    // {FILE} alone: the file number itself.
    text = PushNumberValue(wrap(int64_t{ref.file} * PrecisionFactor()));
    *kind = kKindNumber;
  } else {
    const FieldReferenceHooks* hooks = FieldHooks();
    if (hooks == nullptr || hooks->read == nullptr) return err::kFeatureRemoved;
    text = hooks->read(ref);
  }
  if ((e = StrCheck(text)) != 0) {
    AreaRelease(mark);
    return e;
  }
  if (ref.field != 0 && isNumericFieldType(ref.type)) {
    *kind = kKindNumber;
    text = PushNumberValue(TextToNumber(text));
    if ((e = StrCheck(text)) != 0) {
      AreaRelease(mark);
      return e;
    }
  }
  e = keepTop(mark);
  if (e != 0) AreaRelease(mark);
  return e;
}

// The value of a number literal or symbolic constant operand with the current _PRECIS.
int32_t literalValue(StrVal o) noexcept {
  if (o.length >= 2 && o.text[0] == '.' && static_cast<signed char>(o.text[1]) >= 'A') {
    const StrVal name{o.text + 1, static_cast<uint16_t>(o.length - 1)};
    const uint16_t value = SymbolicConstant(name);
    if (value != kNotFound) return wrap(int64_t{value} * PrecisionFactor());
    return ReadNumberLiteral(name, Precision());
  }
  return ReadNumberLiteral(o, Precision());
}

static ErrCode evalNumberLiteral(const ScanStep& s) noexcept {
  if (s.literal_decimals != 0xFF && s.literal_decimals == Precision()) {
    return pushCode(PushNumberValue(s.literal));  // read when the step was remembered
  }
  return pushCode(PushNumberValue(literalValue(s.Operand())));
}

// operand -> "(" list ")" | call | field | variable | literal | number | constant | empty
// Pushes the operand's value (nothing for an assignment target or on an error of 128 and up).
static void evalOperand(Cursor& c, bool after_assign) noexcept {
  const ScanStep& s = c.step;
  c.target = false;
  c.empty = false;
  c.flags = s.flags;
  if (s.result != 0) {
    c.code = s.result;
    noteFailure(c, s.start, s.text_length);
    return;
  }
  if (s.op == op::kAssign) {
    c.target = true;
    c.code = 0;
    return;
  }
  ErrCode e = 0;
  const StrVal o = s.Operand();
  const uint16_t flags = s.flags;
  const AreaMark mark = AreaTop();
  if (flags == operand::kParenthesised) {
    uint16_t kind = kKindNumber;
    e = evaluatePrepared(s.Inner(), &kind);
    c.flags = kind;
    if (e < 2) e = 0;
  } else if (flags == operand::kNumberLiteral && o.length == 0) {
    e = pushCode(PushNumberValue(0));
    if (e == 0) e = err::kNullExpression;
    c.empty = true;
  } else if ((flags & operand::kBuiltinCall) != 0) {
    uint16_t kind = kKindNumber;
    e = CallBuiltin(s, &kind);
    c.flags = static_cast<uint16_t>((flags & ~1u) | kind);
  } else if ((flags & operand::kArrayCall) != 0) {
    e = evalArrayCall(s);
  } else if ((flags & ~1u) == operand::kField) {
    uint16_t kind = kKindText;
    e = evalField(s, &kind);
    c.flags = kind == kKindNumber ? operand::kField : operand::kField | 1;
  } else if (flags == operand::kInteger || flags == operand::kTextVariable ||
             flags == operand::kNumberVariable) {
    e = VarRead(o);
  } else if (flags == operand::kText) {
    e = pushCode(ItemTrim(o));
  } else if (flags == operand::kNumberLiteral) {
    e = evalNumberLiteral(s);
  } else {
    e = err::kSyntaxError;
  }
  if (e == err::kTypeWarning && after_assign) e = err::kTypeMismatch;
  if (e >= err::kFirstError) {
    AreaRelease(mark);
  } else if (AreaTop() != mark + 1) {
    // One value per operand, whatever a hook or the store did.
    const ErrCode fixed = AreaTop() == mark ? pushEmptyValue(c.flags & 1) : keepTop(mark);
    if (fixed != 0) e = fixed;
  }
  c.code = e;
  const StrVal written = operandText(s);
  noteFailure(c, s.start, uint32_t{s.start} + written.length);
}

// Assigns the value on top to the target operand.
static ErrCode assignTarget(const ScanStep& target, uint16_t value_kind) noexcept {
  const StrVal name = target.Operand();
  const uint16_t flags = target.flags;
  if ((flags & (operand::kBuiltinCall | operand::kArrayCall)) != 0) {
    const uint16_t base = EnvCount(env::kArgumentStack);
    int16_t indices[kMaxArrayIndices] = {};
    uint16_t count = 0;
    bool text_left = false;
    const AreaMark mark = AreaTop();
    ErrCode e = arrayIndices(target, indices, &count, &text_left);
    AreaRelease(mark);
    if (EnvCount(env::kArgumentStack) > base) (void)EnvTruncate(env::kArgumentStack, base);
    if (e != 0) return e;
    const StrVal array{name.text, static_cast<uint16_t>(name.length + 1)};
    return ArrayWrite(array, indices, count);
  }
  if ((flags & ~1u) == operand::kField) {
    FieldReference ref;
    ErrCode e = ResolveFieldOperand(name, &ref);
    if (e != 0) return e;
    const FieldReferenceHooks* hooks = FieldHooks();
    if (hooks == nullptr || hooks->write == nullptr || ref.field == 0) {
      return ref.field == 0 ? err::kSyntaxError : err::kFeatureRemoved;
    }
    AreaFrame frame;
    StrVal text = AreaTopString();
    if (value_kind == kKindNumber) text = NumberToText(NumberValue(text), Precision());
    if ((e = StrCheck(text)) != 0) return e;
    return hooks->write(ref, text);
  }
  if (flags == operand::kTextVariable || flags == operand::kInteger ||
      flags == operand::kNumberVariable) {
    const bool wants_text = flags == operand::kTextVariable;
    if (wants_text != (value_kind == kKindText)) return err::kTypeMismatch;
    return VarAssign(name);
  }
  return err::kSyntaxError;
}

// assignment -> target "=" ( assignment | operand tail(q > 0) )
// The current step is the target; evaluates the value (a chain from the right first), assigns
// it and leaves it on top.
static void applyAssignment(Cursor& c) noexcept {
  const ScanStep target = c.step;
  const uint16_t target_flags = c.flags;
  c.step = Step(c.step);
  evalOperand(c, true);
  if (c.code >= err::kFirstError) return;
  if (c.target) {
    // A=B=5: B is assigned first; its value is then A's.
    applyOperators(c, 0);
  } else {
    bool empty = c.empty;
    if (empty && ((target_flags & 1) != 0 || c.step.op == op::kNone)) {
      c.code = err::kSyntaxError;
      noteFailure(c, target.start, c.step.op_start);
      return;
    }
    while (c.code < err::kFirstError) {
      const uint16_t q = c.step.precedence;
      if (q == 0 && !empty) break;
      if (c.step.op == op::kNone) {
        c.code = err::kSyntaxError;
        noteFailure(c, target.start, c.step.op_start);
        break;
      }
      applyOperators(c, q);
      empty = false;
    }
  }
  if (c.code >= err::kFirstError) return;
  if (c.code != 0 && c.code != err::kNullExpression) return;  // a warning: nothing assigned
  const ErrCode e = assignTarget(target, c.flags & 1);
  c.flags &= 1;
  c.empty = false;
  c.code = e;
  if (e != 0) noteFailure(c, target.start, c.step.op_start);
}

// tail(m) -> { operator(p >= m) operand tail(q > p) }   (after an empty operand: tail(q))
// The left value is on top; each round combines it with the right side.
static void applyOperators(Cursor& c, uint16_t minimum) noexcept {
  if (++g_operator_depth > kMaxOperatorNesting) {
    --g_operator_depth;
    c.code = err::kBadExpression;
    noteFailure(c, c.step.start, c.step.text_length);
    return;
  }
  while (c.code < err::kFirstError && c.step.op != op::kNone && c.step.precedence >= minimum) {
    const uint16_t oper = c.step.op;
    if (oper == op::kAssign) {
      if (!c.target) {
        c.code = err::kSyntaxError;
        noteFailure(c, c.step.start, c.step.text_length);
        break;
      }
      applyAssignment(c);
      continue;
    }
    const uint16_t precedence = c.step.precedence;
    const uint16_t left_flags = c.flags;
    const uint16_t left_start = c.step.start;
    const AreaMark left_mark = AreaTop() - 1;
    const StrVal left = AreaTopString();
    c.step = Step(c.step);
    evalOperand(c, false);
    if (c.code >= err::kFirstError) break;
    if (c.target) {  // "1+A=5": a target cannot be an operator's right side
      c.code = err::kSyntaxError;
      noteFailure(c, left_start, c.step.text_length);
      break;
    }
    bool empty = c.empty;
    if (empty && ((left_flags & 1) != 0 || c.step.op == op::kNone)) {
      c.code = err::kSyntaxError;
      noteFailure(c, left_start, c.step.op_start);
      break;
    }
    while (c.code < err::kFirstError) {
      const uint16_t q = c.step.precedence;
      if (q <= precedence && !empty) break;
      if (c.step.op == op::kNone) {
        c.code = err::kSyntaxError;
        noteFailure(c, left_start, c.step.op_start);
        break;
      }
      applyOperators(c, q);
      empty = false;
    }
    if (c.code >= err::kFirstError) break;
    if (c.code == 0 || c.code == err::kNullExpression) {
      uint16_t flags = c.flags;
      c.code = combine(left_mark, left, oper, left_flags, &flags);
      c.flags = flags & 1;
      if (c.code != 0) noteFailure(c, left_start, c.step.op_start);
    } else {
      // A warning: no combination; the right value stands for the result.
      const ErrCode e = pushCode(AreaReturn(left_mark, AreaTopString()));
      if (e != 0) c.code = e;
      c.flags &= 1;
    }
    c.empty = false;
  }
  --g_operator_depth;
}

// expression -> operand tail(0)
// The value is the one new string on top when the code is below 128.
void evalExpression(Cursor& c) noexcept {
  evalOperand(c, false);
  if (c.code < err::kFirstError) applyOperators(c, 0);
}

// Records an error of the outermost level: LastError in area 11 and the rest of the text.
static void reportError(ErrCode code, const Cursor& c) noexcept {
  RecordError(kRecordIf, ErrorArea::kExpExec, code, code);
  const uint16_t start = c.fail_start != kNotFound ? c.fail_start : c.step.start;
  if (g_eval_depth != 1 || start >= c.step.text_length) return;
  const StrVal rest{c.step.text + start, static_cast<uint16_t>(c.step.text_length - start)};
  // Not twice when the failing operand was the rest of the text, up to the separators and
  // blanks that end the list (a calculation file's lines end in ";").
  uint16_t core = rest.length;
  while (core > 0 && (rest.text[core - 1] == ';' || rest.text[core - 1] == ',' ||
                      rest.text[core - 1] == ' ' || rest.text[core - 1] == '\t')) {
    --core;
  }
  if (g_error_noted && g_noted.text == rest.text && g_noted.length >= core &&
      g_noted.length <= rest.length) {
    return;
  }
  SetPendingMessage(code, rest, true);
}

// list -> expression { ( ";" | "," | unknown token ) expression }
// Evaluates the list of a prepared text: the value of the last expression stays as the one new
// string above the entry top when the result is below 128.
static ErrCode evaluatePrepared(StrVal prepared, uint16_t* kind) noexcept {
  const AreaMark mark = AreaTop();
  const uint16_t stack_count = EnvCount(env::kArgumentStack);
  if (++g_eval_depth > kMaxEvaluationDepth) {
    --g_eval_depth;
    noteError(err::kBadExpression, prepared);
    RecordError(kRecordIf, ErrorArea::kExpExec, err::kBadExpression, 0);
    return err::kBadExpression;
  }
  Cursor c;
  c.step.text = prepared.text;
  c.step.text_length = prepared.length;
  c.step.next = 0;
  uint16_t value_kind = kKindNumber;
  do {
    AreaRelease(mark);
    c.step = Step(c.step);
    c.code = 0;
    c.fail_start = kNotFound;
    evalExpression(c);
    value_kind = c.flags & 1;
    if (c.code < err::kFirstError && AreaTop() != mark + 1) {
      // Every path leaves one value; a path that left none (or more) is normalised here.
      if (AreaTop() == mark) {
        const ErrCode e = pushEmptyValue(value_kind);
        if (e != 0) c.code = e;
      } else {
        const ErrCode e = keepTop(mark);
        if (e != 0) c.code = e;
      }
    }
  } while (c.step.next < c.step.text_length && c.code < err::kFirstError &&
           c.code != err::kUserCanceled);

  ErrCode code = c.code;
  if (code == err::kTypeWarning && value_kind == kKindText) {
    AreaRelease(mark);
    code = pushEmptyValue(kKindText);
  }
  if (code >= err::kFirstError) {
    AreaRelease(mark);
    reportError(code, c);
  }
  const uint16_t count = EnvCount(env::kArgumentStack);
  if (count > stack_count) (void)EnvTruncate(env::kArgumentStack, stack_count);
  --g_eval_depth;
  if (kind != nullptr) *kind = value_kind;
  if (code >= err::kFirstError) return code;
  if (code != 0 && code != err::kNullExpression) return code;
  return value_kind;
}

// The number of the value on top.
static int32_t topNumber() noexcept { return NumberValue(AreaTopString()); }

}  // namespace eval_internal

// ---- scaled numbers ---------------------------------------------------------------------------

uint16_t PrecisionFactor() noexcept { return static_cast<uint16_t>(PrecisScale()); }

uint16_t Precision() noexcept {
  uint16_t decimals = 0;
  for (int32_t p = PrecisScale(); p >= 10; p /= 10) ++decimals;
  return decimals;
}

int32_t RDiv(int32_t a, int32_t b) noexcept { return wrap(rdiv64(a, b)); }

int16_t ScaledToInteger(int32_t scaled) noexcept {
  return static_cast<int16_t>(static_cast<uint16_t>(rdiv64(scaled, PrecisionFactor())));
}

StrVal PushNumberValue(int32_t scaled) noexcept {
  char* bytes = AreaPushBytes(4, kNoFill);
  if (bytes == nullptr) return ErrStr(err::kOutOfMemory);
  const uint32_t u = static_cast<uint32_t>(scaled);
  bytes[0] = static_cast<char>(u & 0xFF);
  bytes[1] = static_cast<char>((u >> 8) & 0xFF);
  bytes[2] = static_cast<char>((u >> 16) & 0xFF);
  bytes[3] = static_cast<char>((u >> 24) & 0xFF);
  return StrVal{bytes, 4};
}

int32_t NumberValue(StrVal value) noexcept {
  if (value.IsError() || value.length != 4) return 0;
  const uint32_t u = uint32_t{value[0]} | (uint32_t{value[1]} << 8) | (uint32_t{value[2]} << 16) |
                     (uint32_t{value[3]} << 24);
  return static_cast<int32_t>(u);
}

StrVal NumberToText(int32_t scaled, uint16_t decimals) noexcept {
  if (decimals > 20) decimals = 20;
  char digits[32];
  uint16_t n = 0;
  const bool negative = scaled < 0;
  uint64_t magnitude = negative ? static_cast<uint64_t>(-int64_t{scaled}) : uint64_t(scaled);
  char reversed[24];
  uint16_t r = 0;
  do {
    reversed[r++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (r < decimals) reversed[r++] = '0';
  // Digits before the point, then the decimals without their trailing zeros.
  const uint16_t integer_digits = r - decimals;
  uint16_t last = 0;  // decimals kept
  for (uint16_t k = 0; k < decimals; ++k) {
    if (reversed[k] != '0') {
      last = decimals - k;
      break;
    }
  }
  if (negative) digits[n++] = '-';
  for (uint16_t k = 0; k < integer_digits; ++k) {
    digits[n++] = reversed[r - 1 - k];
  }
  if (last > 0) {
    digits[n++] = '.';
    for (uint16_t k = 0; k < last; ++k) digits[n++] = reversed[decimals - 1 - k];
  }
  return AreaPushCopy(StrVal{digits, n});
}

int32_t TextToNumber(StrVal text) noexcept {
  return ReadNumberLiteral(TrimBlanks(text, kTrimBoth), Precision());
}

// ---- evaluation -------------------------------------------------------------------------------

namespace eval_internal {

// Evaluate the full way: preparation, then the steps over the prepared text.
ErrCode evaluateScanned(StrVal text, uint16_t* kind) noexcept {
  if (g_eval_depth == 0) g_error_noted = false;
  const AreaMark mark = AreaTop();
  const ScanStep first = Prepare(text);
  if (first.result != 0) {
    AreaRelease(mark);
    if (kind != nullptr) *kind = kKindNumber;
    const ErrCode e = first.result >= err::kFirstError ? first.result : err::kBadInputData;
    RecordError(kRecordIf, ErrorArea::kExpExec, e, 0);
    return e;
  }
  uint16_t value_kind = kKindNumber;
  ScanMemoBegin(first.Text());
  const ErrCode e = evaluatePrepared(first.Text(), &value_kind);
  ScanMemoEnd();
  if (kind != nullptr) *kind = value_kind;
  if (e >= err::kFirstError) {
    AreaRelease(mark);
    return e;
  }
  const ErrCode kept = keepTop(mark);
  if (kept != 0) {
    AreaRelease(mark);
    return kept;
  }
  return e;
}

}  // namespace eval_internal

ErrCode Evaluate(StrVal text, uint16_t* kind) noexcept {
  const ErrCode e = evaluateCached(text, kind);
  return e != 0xFFFF ? e : evaluateScanned(text, kind);
}

ErrCode EvaluateNumber(StrVal text, int32_t* scaled) noexcept {
  AreaFrame frame;
  uint16_t kind = kKindNumber;
  const ErrCode e = Evaluate(text, &kind);
  if (e >= err::kUserCanceled && e != err::kNullExpression) return e;
  if (kind != kKindNumber) return err::kTypeMismatch;
  if (scaled != nullptr) *scaled = topNumber();
  return 0;
}

int16_t EvaluateInteger(StrVal text) noexcept {
  int32_t scaled = 0;
  if (EvaluateNumber(text, &scaled) != 0) return 0;
  return ScaledToInteger(scaled);
}

namespace eval_internal {

// The value an evaluation left on top of the area, as text (a number by the number-to-text
// rule), returned through the evaluation's frame; the error value for a failed evaluation.
StrVal valueAsText(AreaFrame& frame, ErrCode e, uint16_t kind) noexcept {
  if (e >= err::kFirstError) return ErrStr(e);
  const StrVal value = AreaTopString();
  if (kind == kKindText) return frame.Return(value);
  const StrVal converted = NumberToText(NumberValue(value), Precision());
  if (converted.IsError()) return converted;
  return frame.Return(converted);
}

}  // namespace eval_internal

StrVal EvaluateText(StrVal text) noexcept {
  AreaFrame frame;
  uint16_t kind = kKindNumber;
  const ErrCode e = Evaluate(text, &kind);
  return valueAsText(frame, e, kind);
}

ErrCode EvaluateTruth(StrVal text) noexcept {
  if (TrimBlanks(text, kTrimBoth).empty() && !text.IsError()) return 1;
  AreaFrame frame;
  uint16_t kind = kKindNumber;
  const ErrCode e = Evaluate(text, &kind);
  if (e >= err::kUserCanceled && e != err::kNullExpression) return e;
  if (kind == kKindText) return 0;
  return topNumber() != 0 ? 1 : 0;
}

ErrCode Execute(StrVal text) noexcept {
  AreaFrame frame;
  const ErrCode e = Evaluate(text, nullptr);
  return e >= err::kFirstError ? e : ErrCode{0};
}

StrVal TextOrExpression(StrVal input) noexcept {
  if (input.IsError()) return input;
  AreaFrame frame;
  // A copy: the text may be a view of an environment item that the scan below moves.
  const StrVal text = AreaPushCopy(input);
  if (text.IsError()) return text;
  ErrCode scan = 0;
  const uint16_t flags = LeadingOperandKind(text, &scan);
  if (scan == 0 && (flags & 1) != 0) {
    const StrVal value = EvaluateText(text);
    return value.IsError() ? value : frame.Return(value);
  }
  return frame.Return(text);
}

ErrCode RunExpressionFile(StrVal given, bool must_exist) noexcept {
  if (const ErrCode e = StrCheck(given)) return e;
  AreaFrame frame;
  const StrVal name = AreaPushCopy(given);
  if (const ErrCode e = StrCheck(name)) return e;
  const StrVal expanded = PercentExpansion(name);
  if (const ErrCode e = StrCheck(expanded)) return e;
  const StrVal folders = AreaPushCopy(EnvRead(env::kRuntime, env::kDocPath));
  StrVal found = expanded.empty() ? kEmptyText : FindInFolders(folders, expanded);
  StrVal content = kEmptyText;
  if (!found.IsError() && !found.empty()) content = FileReadAsLine(found, Lit(";"));
  const ErrCode read = StrCheck(content);
  if (read == err::kOutOfMemory || read == err::kStringTooLong) {
    return SetPendingMessage(read, name, false);  // there, but too large to run
  }
  if (content.IsError() || content.empty()) {
    if (!must_exist) return 0;
    return SetPendingMessage(err::kFileNotFound, name, false);
  }
  const ErrCode e = Evaluate(content, nullptr);
  return e >= err::kFirstError ? e : ErrCode{0};
}

// target -> name [ "(" index { "," index } ")" ]
ErrCode AssignFromText(StrVal given_name, StrVal given_text, bool convert) noexcept {
  if (const ErrCode e = StrCheck(given_name)) return e;
  if (const ErrCode e = StrCheck(given_text)) return e;
  AreaFrame frame;
  // Copies: either may be a view of an environment item that evaluating the indices moves.
  const StrVal name = AreaPushCopy(given_name);
  const StrVal text = AreaPushCopy(given_text);
  if (name.IsError() || text.IsError()) return err::kOutOfMemory;
  const uint16_t open = FindChar(name, 0, '(', true);
  const StrVal base_name = open == kNotFound ? name : StrVal{name.text, open};
  const VarType kind = VarKind(base_name);
  StrVal value = text;
  if (kind == VarType::kInteger || kind == VarType::kNumber) {
    StrVal number_text = text;
    if (convert) {
      number_text = CleanNumberText(text);
      if (const ErrCode e = StrCheck(number_text)) return e;
    }
    value = PushNumberValue(TextToNumber(number_text));
    if (const ErrCode e = StrCheck(value)) return e;
  } else if (kind != VarType::kText) {
    return err::kSyntaxError;
  }
  if (open == kNotFound) return VarAssignValue(name, value);

  // An array element A(I,J): its indices are evaluated.
  const uint16_t inner_length = InnerLength(name, open + 1);
  const StrVal inner{name.text + open + 1, inner_length};
  const ArgumentSpans spans = ArgumentList(inner);
  if (spans.result != 0) return spans.result;
  if (spans.count > kMaxArrayIndices) return err::kDimStructError;
  int16_t indices[kMaxArrayIndices] = {};
  for (uint16_t k = 0; k < spans.count; ++k) {
    int32_t scaled = 0;
    const StrVal index{inner.text + spans.start[k], spans.length[k]};
    const ErrCode e = EvaluateNumber(index, &scaled);
    if (e != 0) return e;
    indices[k] = ScaledToInteger(scaled);
  }
  const StrVal array{name.text, static_cast<uint16_t>(open + 1)};
  return ArrayWriteValue(array, indices, spans.count, value);
}

void EvaluatorInstall() noexcept { SetNumberTextParser(TextToNumber); }

}  // namespace zuda
