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
// gives 140 (BADEXPRESSION).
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

namespace zuda {

namespace {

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

constexpr uint16_t kMaxOperatorNesting = 200;
constexpr uint16_t kMaxArrayIndices = 4;
constexpr uint16_t kMaxSqlNesting = 7;
constexpr StrVal kNumericFieldTypes = Lit("NL123456789");
constexpr StrVal kEmptyMarkerText{"\x1b", 1};

uint16_t g_eval_depth = 0;
uint16_t g_operator_depth = 0;
// The failing operand's text went into the PendingMessage for the error in progress.
bool g_error_noted = false;
StrVal g_noted;  // that text

BuiltinFunction g_builtins[fn::kLastExtension + 1] = {};

// The evaluation of one expression: the current step and the state of the value on top.
struct Cursor {
  ScanStep step;
  ErrCode code = 0;
  uint16_t flags = 0;   // OperandFlags of the current value (its text bit after a combination)
  bool target = false;  // the operand is an assignment target: nothing was pushed
  bool empty = false;   // the operand was empty (the number 0 was pushed)
  uint16_t fail_start = kNotFound;  // where the failing part of the text starts
};

// Keeps the top string as the one string above mark.
ErrCode keepTop(AreaMark mark) noexcept {
  if (AreaTop() == mark) return err::kOutOfMemory;
  if (AreaTop() == mark + 1) return 0;
  const StrVal kept = AreaReturn(mark, AreaTopString());
  return kept.IsError() ? StrCheck(kept) : ErrCode{0};
}

ErrCode pushCode(StrVal pushed) noexcept { return pushed.IsError() ? StrCheck(pushed) : 0; }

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
void noteFailure(Cursor& c, uint16_t start, uint32_t end) noexcept {
  if (c.code < err::kFirstError) return;
  if (end > c.step.text_length) end = c.step.text_length;
  if (start > end) start = static_cast<uint16_t>(end);
  if (c.fail_start == kNotFound) c.fail_start = start;
  noteError(c.code, StrVal{c.step.text + start, static_cast<uint16_t>(end - start)});
}

// The operand's text as written, with the parenthesised part of a call.
StrVal operandText(const ScanStep& s) noexcept {
  uint32_t end = uint32_t{s.start} + s.length;
  if ((s.flags & (operand::kBuiltinCall | operand::kArrayCall | operand::kParenthesised)) != 0) {
    end = uint32_t{s.inner_start} + s.inner_length + 1;
    if (end > s.text_length) end = s.text_length;
  }
  return StrVal{s.text + s.start, static_cast<uint16_t>(end - s.start)};
}

int32_t wrap(int64_t v) noexcept { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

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

int64_t power10(uint16_t k) noexcept {
  int64_t p = 1;
  for (uint16_t i = 0; i < k && i < 18; ++i) p *= 10;
  return p;
}

bool isNumericFieldType(char type) noexcept {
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
ErrCode combine(AreaMark mark, StrVal left, uint16_t oper, uint16_t left_flags,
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

void evalOperand(Cursor& c, bool after_assign) noexcept;
void applyOperators(Cursor& c, uint16_t minimum) noexcept;
ErrCode evaluatePrepared(StrVal prepared, uint16_t* kind) noexcept;

// Array indices: the first four arguments of a call, evaluated onto the ArgumentStack and
// taken back from the last to the first, each rounded to an integer; a text argument stops
// that and stays on the stack (its index and every earlier one are 0).
ErrCode arrayIndices(const ScanStep& s, int16_t* indices, uint16_t* count,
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
    EnvPop(env::kArgumentStack);
  }
  return 0;
}

// A text converted by the kind of a name, as a variable read converts a screen field's text.
ErrCode pushConverted(StrVal name, StrVal text) noexcept {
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
ErrCode evalArrayCall(const ScanStep& s) noexcept {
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
  if (EnvCount(env::kArgumentStack) > base) EnvTruncate(env::kArgumentStack, base);
  return e;
}

// A field's value: numeric types are read as numbers, every other type stays a text.
ErrCode evalField(const ScanStep& s, uint16_t* kind) noexcept {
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

ErrCode evalNumberLiteral(const ScanStep& s) noexcept {
  if (s.literal_decimals != 0xFF && s.literal_decimals == Precision()) {
    return pushCode(PushNumberValue(s.literal));  // read when the step was remembered
  }
  return pushCode(PushNumberValue(literalValue(s.Operand())));
}

// operand -> "(" list ")" | call | field | variable | literal | number | constant | empty
// Pushes the operand's value (nothing for an assignment target or on an error of 128 and up).
void evalOperand(Cursor& c, bool after_assign) noexcept {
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
ErrCode assignTarget(const ScanStep& target, uint16_t value_kind) noexcept {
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
    if (EnvCount(env::kArgumentStack) > base) EnvTruncate(env::kArgumentStack, base);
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
void applyAssignment(Cursor& c) noexcept {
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
void applyOperators(Cursor& c, uint16_t minimum) noexcept {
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
void reportError(ErrCode code, const Cursor& c) noexcept {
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
ErrCode evaluatePrepared(StrVal prepared, uint16_t* kind) noexcept {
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
  if (count > stack_count) EnvTruncate(env::kArgumentStack, stack_count);
  --g_eval_depth;
  if (kind != nullptr) *kind = value_kind;
  if (code >= err::kFirstError) return code;
  if (code != 0 && code != err::kNullExpression) return code;
  return value_kind;
}

// The number of the value on top.
int32_t topNumber() noexcept { return NumberValue(AreaTopString()); }

}  // namespace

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

namespace {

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

ErrCode evaluateCached(StrVal text, uint16_t* kind) noexcept;

}  // namespace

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

namespace {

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

}  // namespace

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

// ---- plans ------------------------------------------------------------------------------------
//
// A plan is made by walking the steps of the prepared text the way evaluatePrepared,
// evalExpression, evalOperand, applyOperators and applyAssignment walk them, writing down the
// operations instead of doing them. For the texts a plan accepts, that walk depends on the
// steps alone (never on a value), so the operations in the order written down are the ones the
// full evaluation does. Whatever could fail, read a hook, or depend on more than the name lists,
// the store's storage and _PRECIS refuses the plan.

namespace {

namespace plan_op {
constexpr uint8_t kPushLiteral = 1;   // argument: literal slot
constexpr uint8_t kPushZero = 2;      // the empty operand
constexpr uint8_t kPushName = 3;      // argument: name slot (number or integer)
constexpr uint8_t kOperator = 4;      // argument: operator number; pops right, left
constexpr uint8_t kAssign = 5;        // argument: name slot; the value stays
constexpr uint8_t kDrop = 6;          // the value of an earlier expression of a list
constexpr uint8_t kPushText = 7;      // argument: literal slot of a quoted text
constexpr uint8_t kPushTextName = 8;  // argument: name slot (text)
constexpr uint8_t kTextOperator = 9;  // argument: operator number; two texts
constexpr uint8_t kCall = 10;         // argument: call slot; pops its arguments
}  // namespace plan_op

// The built-in functions a plan may call: they read their evaluated arguments and push their
// value, nothing else (no variables, files, hooks or messages).
bool computingFunction(uint16_t number) noexcept {
  return number == fn::kMids || number == fn::kTrim || number == fn::kTextLength;
}
constexpr StrVal kComputingFunctionNames[] = {Lit("FN$MIDS"), Lit("FN$TRIM"), Lit("FN#SLEN")};

constexpr uint8_t kPlanUntried = 0;
constexpr uint8_t kPlanReady = 1;
constexpr uint8_t kPlanRefused = 2;
constexpr uint16_t kPlanStack = kPlanSteps;
constexpr ErrCode kPlanNotRun = 0xFFFF;

struct PlanBuilder {
  ExpressionPlan* plan = nullptr;
  StrVal raw;                      // the caller's text
  const char* prepared = nullptr;  // the prepared text
  const uint16_t* raw_at = nullptr;  // place in `raw` of each prepared byte
  uint16_t levels = 0;
  uint16_t operators = 0;
  uint16_t depth = 0;  // values on the stack
  bool ok = true;

  bool emit(uint8_t code, uint8_t argument) noexcept {
    if (plan->step_count >= kPlanSteps) return ok = false;
    plan->code[plan->step_count] = code;
    plan->argument[plan->step_count] = argument;
    ++plan->step_count;
    if (code == plan_op::kPushLiteral || code == plan_op::kPushZero ||
        code == plan_op::kPushName || code == plan_op::kPushText ||
        code == plan_op::kPushTextName) {
      if (++depth > kPlanStack) return ok = false;
    } else if (code == plan_op::kOperator || code == plan_op::kDrop ||
               code == plan_op::kTextOperator) {
      if (depth == 0) return ok = false;
      --depth;
    } else if (code == plan_op::kAssign) {
      plan->assigns = 1;
    }
    return true;
  }
  // A call of `count` arguments: they give way to its value.
  bool emitCall(uint8_t slot, uint16_t count) noexcept {
    if (depth < count || !emit(plan_op::kCall, slot)) return ok = false;
    depth = static_cast<uint16_t>(depth - count + 1);
    if (depth > kPlanStack) return ok = false;
    return true;
  }
  // The place in the caller's text of a byte of the prepared text.
  uint16_t at(const char* p) const noexcept { return raw_at[static_cast<uint16_t>(p - prepared)]; }
  // The name slot of a variable operand (integer, number or text; no "_" or "."), or -1. Text
  // variables are never targets.
  int name(const ScanStep& s, bool target) noexcept {
    const StrVal o = s.Operand();
    if (o.length == 0 || o.text[0] == '_' || o.text[0] == '.') return -1;
    const VarType kind = VarKind(o);
    if (kind != VarType::kInteger && kind != VarType::kNumber &&
        (kind != VarType::kText || target)) {
      return -1;
    }
    const uint16_t place = at(o.text);
    for (uint16_t k = 0; k < plan->name_count; ++k) {
      PlanName& n = plan->names[k];
      if (n.length == o.length && std::memcmp(raw.text + n.at, o.text, o.length) == 0) {
        if (target) n.target = 1;
        return k;
      }
    }
    if (plan->name_count >= kPlanNames) return -1;
    PlanName& n = plan->names[plan->name_count];
    n = PlanName{};
    n.at = place;
    n.length = static_cast<uint8_t>(o.length);
    n.kind = static_cast<uint8_t>(kind);
    n.target = target ? 1 : 0;
    return plan->name_count++;
  }
  int literal(const ScanStep& s) noexcept {
    if (plan->literal_count >= kPlanLiterals) return -1;
    PlanLiteral& l = plan->literals[plan->literal_count];
    l = PlanLiteral{};
    l.at = at(s.text + s.start);
    l.length = static_cast<uint8_t>(s.length);
    return plan->literal_count++;
  }
  // A quoted text operand: its value (ItemTrim of the operand) as a stretch of the caller's
  // text, or -1.
  int textLiteral(const ScanStep& s) noexcept {
    const StrVal o = s.Operand();
    const StrVal value = Unquote(TrimBlanks(o, kTrimBoth));
    // Nothing removed: ItemTrim gives the text upper-cased, which is no stretch of the text.
    if (value.length == o.length || plan->literal_count >= kPlanLiterals) return -1;
    uint16_t place = 0;
    if (value.length > 0) {
      place = at(value.text);
      // Inside quotes nothing was removed: the value stands in the caller's text as it is.
      if (at(value.text + value.length - 1) != place + value.length - 1) return -1;
    }
    PlanLiteral& l = plan->literals[plan->literal_count];
    l = PlanLiteral{};
    l.at = place;
    l.length = static_cast<uint8_t>(value.length);
    l.text = 1;
    return plan->literal_count++;
  }
};

// The walk's view of a Cursor: the codes are only 0 and 123 (anything else refuses the plan).
struct PlanCursor {
  ScanStep step;
  ErrCode code = 0;
  uint16_t flags = 0;
  bool target = false;
  bool empty = false;
};

bool planPrepared(PlanBuilder& b, StrVal text, uint16_t* kind) noexcept;
bool planOperators(PlanBuilder& b, PlanCursor& c, uint16_t minimum) noexcept;

bool planOperand(PlanBuilder& b, PlanCursor& c) noexcept;

// As CallBuiltin and EvaluateArguments, for the functions a plan may call: every argument
// given (none omitted) and evaluated.
bool planCall(PlanBuilder& b, PlanCursor& c) noexcept {
  const ScanStep& s = c.step;
  if (!computingFunction(s.function) || b.plan->call_count >= kPlanCalls) return false;
  const StrVal inner = s.Inner();
  // The arguments are evaluated one level deeper.
  if (++b.levels > b.plan->levels) {
    if (b.levels > kMaxEvaluationDepth) return false;
    b.plan->levels = static_cast<uint8_t>(b.levels);
  }
  const uint16_t limit = EvaluatedArgumentLimit(s.function);
  uint16_t count = 0;
  uint16_t text_arguments = 0;
  uint16_t pos = 0;
  while (count < limit && pos < inner.length) {
    PlanCursor a;
    a.step = StepAt(inner, pos);
    if (!planOperand(b, a) || !planOperators(b, a, 0) || a.empty) return false;
    if ((a.flags & 1) == kKindText) text_arguments = static_cast<uint16_t>(text_arguments | (1u << count));
    ++count;
    if (a.step.next <= pos) break;
    pos = a.step.next;
  }
  if (pos < inner.length) return false;  // arguments left as text
  --b.levels;
  PlanCall& call = b.plan->calls[b.plan->call_count];
  call = PlanCall{};
  call.number = s.function;
  const StrVal name = s.Operand();
  call.name_at = b.at(name.text);
  call.name_length = static_cast<uint8_t>(name.length);
  call.inner_at = b.at(inner.text);
  call.inner_length = static_cast<uint16_t>(b.at(inner.text + inner.length) - call.inner_at);
  call.text_arguments = text_arguments;
  call.count = static_cast<uint8_t>(count);
  call.kind = static_cast<uint8_t>(s.flags & 1);
  c.flags = s.flags;
  return b.emitCall(b.plan->call_count++, count);
}

// As evalOperand.
bool planOperand(PlanBuilder& b, PlanCursor& c) noexcept {
  const ScanStep& s = c.step;
  c.target = false;
  c.empty = false;
  c.flags = s.flags;
  if (s.result != 0) return false;
  if (s.op == op::kAssign) {
    c.target = true;
    c.code = 0;
    return true;
  }
  c.code = 0;
  if (s.flags == operand::kParenthesised) {
    uint16_t kind = kKindNumber;
    if (!planPrepared(b, s.Inner(), &kind)) return false;
    c.flags = kind;
    return true;
  }
  if (s.flags == operand::kNumberLiteral && s.length == 0) {
    c.code = err::kNullExpression;
    c.empty = true;
    return b.emit(plan_op::kPushZero, 0);
  }
  if (s.flags == operand::kInteger || s.flags == operand::kNumberVariable) {
    const int slot = b.name(s, false);
    return slot >= 0 && b.emit(plan_op::kPushName, static_cast<uint8_t>(slot));
  }
  if (s.flags == operand::kTextVariable) {
    const int slot = b.name(s, false);
    return slot >= 0 && b.emit(plan_op::kPushTextName, static_cast<uint8_t>(slot));
  }
  if (s.flags == operand::kNumberLiteral) {
    const int slot = b.literal(s);
    return slot >= 0 && b.emit(plan_op::kPushLiteral, static_cast<uint8_t>(slot));
  }
  if (s.flags == operand::kText) {
    const int slot = b.textLiteral(s);
    return slot >= 0 && b.emit(plan_op::kPushText, static_cast<uint8_t>(slot));
  }
  if ((s.flags & operand::kBuiltinCall) != 0) return planCall(b, c);
  return false;
}

// As applyAssignment (number and integer targets only).
bool planAssignment(PlanBuilder& b, PlanCursor& c) noexcept {
  const ScanStep target = c.step;
  const uint16_t target_flags = c.flags;
  c.step = Step(c.step);
  if (!planOperand(b, c)) return false;
  if (c.target) {
    if (!planOperators(b, c, 0)) return false;
  } else {
    bool empty = c.empty;
    if (empty && ((target_flags & 1) != 0 || c.step.op == op::kNone)) return false;
    for (;;) {
      const uint16_t q = c.step.precedence;
      if (q == 0 && !empty) break;
      if (c.step.op == op::kNone) return false;
      if (!planOperators(b, c, q)) return false;
      empty = false;
    }
  }
  if ((c.flags & 1) != kKindNumber) return false;
  if (target_flags != operand::kInteger && target_flags != operand::kNumberVariable) return false;
  const int slot = b.name(target, true);
  if (slot < 0 || !b.emit(plan_op::kAssign, static_cast<uint8_t>(slot))) return false;
  c.flags &= 1;
  c.empty = false;
  c.code = 0;
  return true;
}

// The operators combine would apply to two texts, and the kind of their result.
bool textOperator(uint16_t oper, uint16_t* kind) noexcept {
  switch (oper) {
    case op::kAdd:
      *kind = kKindText;
      return true;
    case op::kEqual:
    case op::kGreater:
    case op::kLess:
    case op::kGreaterEqual:
    case op::kLessEqual:
    case op::kNotEqual:
      *kind = kKindNumber;
      return true;
    default:
      return false;
  }
}

// As applyOperators.
bool planOperators(PlanBuilder& b, PlanCursor& c, uint16_t minimum) noexcept {
  ++b.operators;
  if (b.operators > b.plan->operator_levels) {
    if (b.operators > 0xFF) return false;
    b.plan->operator_levels = static_cast<uint8_t>(b.operators);
  }
  while (c.step.op != op::kNone && c.step.precedence >= minimum) {
    const uint16_t oper = c.step.op;
    if (oper == op::kAssign) {
      if (!c.target || !planAssignment(b, c)) return false;
      continue;
    }
    const uint16_t precedence = c.step.precedence;
    const uint16_t left_flags = c.flags;
    c.step = Step(c.step);
    if (!planOperand(b, c)) return false;
    if (c.target) return false;
    bool empty = c.empty;
    if (empty && ((left_flags & 1) != 0 || c.step.op == op::kNone)) return false;
    for (;;) {
      const uint16_t q = c.step.precedence;
      if (q <= precedence && !empty) break;
      if (c.step.op == op::kNone) return false;
      if (!planOperators(b, c, q)) return false;
      empty = false;
    }
    const uint16_t left_kind = left_flags & 1;
    if (left_kind != (c.flags & 1)) return false;  // mixed kinds: fields only, never planned
    if (left_kind == kKindNumber) {
      if (!b.emit(plan_op::kOperator, static_cast<uint8_t>(oper))) return false;
      c.flags = kKindNumber;
    } else {
      uint16_t kind = kKindNumber;
      if (!textOperator(oper, &kind)) return false;
      if (!b.emit(plan_op::kTextOperator, static_cast<uint8_t>(oper))) return false;
      c.flags = kind;
    }
    c.code = 0;
    c.empty = false;
  }
  --b.operators;
  return true;
}

// As evaluatePrepared; *kind is the kind of the last expression's value.
bool planPrepared(PlanBuilder& b, StrVal text, uint16_t* kind) noexcept {
  if (++b.levels > b.plan->levels) {
    if (b.levels > kMaxEvaluationDepth) return false;
    b.plan->levels = static_cast<uint8_t>(b.levels);
  }
  PlanCursor c;
  c.step.text = text.text;
  c.step.text_length = text.length;
  c.step.next = 0;
  bool first = true;
  do {
    if (!first && !b.emit(plan_op::kDrop, 0)) return false;
    first = false;
    c.step = Step(c.step);
    c.code = 0;
    if (!planOperand(b, c) || !planOperators(b, c, 0)) return false;
  } while (c.step.next < c.step.text_length);
  *kind = c.flags & 1;
  --b.levels;
  return b.ok;
}

// Makes the plan of a text whose evaluation just succeeded; refuses it when the text is not
// one that a plan can carry.
void buildPlan(StrVal text, ExpressionPlan& plan) noexcept {
  plan = ExpressionPlan{};
  plan.state = kPlanRefused;
  if (!ExpressionPlanCandidate(text)) return;
  AreaFrame frame;
  const ScanStep first = PrepareQuiet(text);
  if (first.result != 0 || first.text_length == 0) return;
  // The prepared text is the text without its blanks outside quotes: map each of its bytes to
  // its place in the text, and refuse whatever else preparation did (macros).
  uint16_t raw_at[kPlanLongest + 1];
  uint16_t n = 0;
  char quote = 0;
  for (uint16_t i = 0; i < text.length; ++i) {
    const char ch = text.text[i];
    if (quote == 0 && (ch == ' ' || ch == '\t')) continue;
    if (quote != 0) {
      if (ch == quote) quote = 0;
    } else if (ch == '\'' || ch == '"') {
      quote = ch;
    }
    if (n >= first.text_length || first.text[n] != ch) return;
    raw_at[n++] = i;
  }
  if (n != first.text_length) return;
  raw_at[n] = text.length;
  ExpressionPlan made;
  PlanBuilder b;
  b.plan = &made;
  b.raw = text;
  b.prepared = first.text;
  b.raw_at = raw_at;
  uint16_t kind = kKindNumber;
  if (!planPrepared(b, first.Text(), &kind) || b.depth != 1) return;
  // A call that fails sends the text the full way, which must find nothing done yet.
  if (made.call_count != 0 && made.assigns != 0) return;
  made.functions_version = EnvSectionVersion(env::kRuntime);
  made.kind = static_cast<uint8_t>(kind);
  made.state = kPlanReady;
  plan = made;
}

inline int16_t readInteger(const char* at) noexcept {
  int16_t v = 0;
  std::memcpy(&v, at, sizeof v);
  return v;
}

// Finds the plan's names and the addresses of their values again: false when a target is
// missing (the full evaluation creates it).
bool resolvePlan(ExpressionPlan& plan, StrVal text) noexcept {
  plan.resolved = 0;
  const uint32_t names_version = EnvSectionVersion(env::kVarNames);
  const uint32_t integers_version = RecordSlotVersion(rslot::kIntegers);
  const uint32_t numbers_version = RecordSlotVersion(rslot::kNumbers);
  const uint16_t integers =
      RecordElementSize(rslot::kIntegers) == sizeof(int16_t) ? RecordCount(rslot::kIntegers) : 0;
  const uint16_t numbers =
      RecordElementSize(rslot::kNumbers) == sizeof(int32_t) ? RecordCount(rslot::kNumbers) : 0;
  plan.precis_address =
      sysint::kPrecis < integers
          ? static_cast<const char*>(RecordAddress(rslot::kIntegers, sysint::kPrecis))
          : nullptr;
  for (uint16_t k = 0; k < plan.name_count; ++k) {
    PlanName& n = plan.names[k];
    if (n.valid == 0 || n.version != names_version) {
      n.index = VarFind(StrVal{text.text + n.at, n.length}).index;
      n.version = names_version;
      n.valid = 1;
    }
    char* address = nullptr;
    if (n.index != kNotFound) {
      if (n.kind == static_cast<uint8_t>(VarType::kInteger) && n.index < integers) {
        address = static_cast<char*>(RecordAddress(rslot::kIntegers, n.index));
      } else if (n.kind == static_cast<uint8_t>(VarType::kNumber) && n.index < numbers) {
        address = static_cast<char*>(RecordAddress(rslot::kNumbers, n.index));
      }
    }
    plan.address[k] = address;
    if (n.target != 0 && address == nullptr) return false;
  }
  plan.names_version = names_version;
  plan.integers_version = integers_version;
  plan.numbers_version = numbers_version;
  plan.resolved = 1;
  return true;
}

// A planned call: its arguments go on the ArgumentStack as EvaluateArguments puts them there,
// the function runs, and its value stays on top of the string area (*number or *value). False
// when the function failed or gave a warning: nothing is left then, and the full way runs.
bool runCall(const PlanCall& pc, StrVal text, const int32_t* numbers, const char* const* at,
             const uint16_t* lengths, int32_t* number, StrVal* value) noexcept {
  const BuiltinFunction function = RegisteredBuiltin(pc.number);
  if (function == nullptr) return false;
  BuiltinCall call;
  call.number = pc.number;
  call.kind = pc.kind;
  call.name = StrVal{text.text + pc.name_at, pc.name_length};
  call.inner = StrVal{text.text + pc.inner_at, pc.inner_length};
  call.rest = StrVal{call.inner.text + call.inner.length, 0};
  call.rest_offset = call.inner.length;
  call.stack_base = EnvCount(env::kArgumentStack);
  const AreaMark mark = AreaTop();
  ErrCode e = 0;
  for (uint16_t k = 0; k < pc.count && e == 0; ++k) {
    const bool is_text = (pc.text_arguments & (1u << k)) != 0;
    char bytes[4];
    const uint32_t u = static_cast<uint32_t>(numbers[k]);
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((u >> (8 * i)) & 0xFF);
    e = EnvAppend(env::kArgumentStack, is_text ? StrVal{at[k], lengths[k]} : StrVal{bytes, 4});
    call.kinds[k] = is_text ? kKindText : kKindNumber;
    call.empty[k] = false;
    ++call.count;
  }
  if (e == 0) e = function(call);
  if (e == 0 && AreaTop() == mark) e = pushEmptyValue(call.kind);
  if (e == 0 && AreaTop() != mark + 1) e = keepTop(mark);
  if (EnvCount(env::kArgumentStack) > call.stack_base) {
    EnvTruncate(env::kArgumentStack, call.stack_base);
  }
  if (e != 0) {
    AreaRelease(mark);
    return false;
  }
  if (pc.kind == kKindText) {
    *value = AreaTopString();
  } else {
    *number = NumberValue(AreaTopString());
  }
  return true;
}

// Runs a ready plan: 0 with the value in *value (a number) or *text (a text; pushed on the
// string area, or a view of a variable or of the plan's text), or kPlanNotRun when the full
// evaluation has to run (a target to create, nesting the evaluator could not take, a string
// area too full for a text result); then nothing is left on the string area.
ErrCode runPlan(ExpressionPlan& plan, StrVal text, int32_t* value, StrVal* text_value) noexcept {
  if (uint32_t{g_eval_depth} + plan.levels > kMaxEvaluationDepth ||
      uint32_t{g_operator_depth} + plan.operator_levels > kMaxOperatorNesting) {
    return kPlanNotRun;
  }
  if (plan.resolved == 0 || plan.names_version != EnvSectionVersion(env::kVarNames) ||
      plan.integers_version != RecordSlotVersion(rslot::kIntegers) ||
      plan.numbers_version != RecordSlotVersion(rslot::kNumbers)) {
    if (!resolvePlan(plan, text)) return kPlanNotRun;
  }
  if (plan.call_count != 0 && plan.functions_version != EnvSectionVersion(env::kRuntime)) {
    // The function table may have changed: each call must still name its function.
    for (uint16_t k = 0; k < plan.call_count; ++k) {
      const PlanCall& call = plan.calls[k];
      if (FunctionNumber(StrVal{text.text + call.name_at, call.name_length}) != call.number) {
        return kPlanNotRun;
      }
    }
    plan.functions_version = EnvSectionVersion(env::kRuntime);
  }
  const int16_t precis = plan.precis_address != nullptr ? readInteger(plan.precis_address) : 0;
  if (plan.precis_read == 0 || precis != plan.precis) {
    static constexpr int32_t kScales[5] = {1, 10, 100, 1000, 10000};
    plan.factor = kScales[precis < 0 ? 0 : (precis > 4 ? 4 : precis)];
    for (uint16_t k = 0; k < plan.literal_count; ++k) {
      PlanLiteral& l = plan.literals[k];
      if (l.text == 0) l.value = literalValue(StrVal{text.text + l.at, l.length});
    }
    plan.precis = precis;
    plan.precis_read = 1;
  }
  const int64_t factor = plan.factor;
  if (g_eval_depth == 0) g_error_noted = false;
  const AreaMark mark = AreaTop();
  // Texts as bytes and lengths: plain arrays that need no setting up on every run.
  int32_t stack[kPlanStack];
  const char* text_at[kPlanStack];
  uint16_t text_length[kPlanStack];
  uint16_t top = 0;
  for (uint16_t i = 0; i < plan.step_count; ++i) {
    const uint8_t a = plan.argument[i];
    switch (plan.code[i]) {
      case plan_op::kPushLiteral:
        stack[top++] = plan.literals[a].value;
        break;
      case plan_op::kPushZero:
        stack[top++] = 0;
        break;
      case plan_op::kPushName: {
        const char* at = plan.address[a];
        int32_t v = 0;
        if (at == nullptr) {
          v = 0;
        } else if (plan.names[a].kind == static_cast<uint8_t>(VarType::kInteger)) {
          v = static_cast<int32_t>(readInteger(at) * factor);
        } else {
          std::memcpy(&v, at, sizeof v);
        }
        stack[top++] = v;
        break;
      }
      case plan_op::kOperator:
        --top;
        stack[top - 1] = numericOperator(a, stack[top - 1], stack[top], factor);
        break;
      case plan_op::kAssign: {
        char* at = plan.address[a];  // the value is in place: overwriting it cannot fail
        if (plan.names[a].kind == static_cast<uint8_t>(VarType::kInteger)) {
          const int16_t v = static_cast<int16_t>(static_cast<uint16_t>(
              static_cast<uint64_t>(rdiv64(stack[top - 1], factor)) & 0xFFFF));
          std::memcpy(at, &v, sizeof v);
        } else {
          std::memcpy(at, &stack[top - 1], sizeof(int32_t));
        }
        break;
      }
      case plan_op::kPushText: {
        const PlanLiteral& l = plan.literals[a];
        text_at[top] = text.text + l.at;
        text_length[top++] = l.length;
        break;
      }
      case plan_op::kPushTextName: {
        const uint16_t index = plan.names[a].index;
        StrVal v = index == kNotFound ? kEmptyText : TextVar(index);
        // A call adds to the environment table, which moves the variables' texts: a copy.
        if (plan.call_count != 0 && v.length != 0) {
          v = AreaPushCopy(v);
          if (v.IsError()) {
            AreaRelease(mark);
            return kPlanNotRun;
          }
        }
        text_at[top] = v.text;
        text_length[top++] = v.length;
        break;
      }
      case plan_op::kTextOperator: {
        --top;
        const StrVal left{text_at[top - 1], text_length[top - 1]};
        const StrVal right{text_at[top], text_length[top]};
        const int32_t p = static_cast<int32_t>(factor);
        switch (a) {
          case op::kAdd: {
            const StrVal joined = AreaConcat(left, right);
            if (joined.IsError()) {
              AreaRelease(mark);
              return kPlanNotRun;
            }
            text_at[top - 1] = joined.text;
            text_length[top - 1] = joined.length;
            break;
          }
          case op::kEqual:
            stack[top - 1] = textEqual(left, right) ? p : 0;
            break;
          default: {
            stack[top - 1] = orderHolds(a, Compare(left, right)) ? p : 0;
            break;
          }
        }
        break;
      }
      case plan_op::kCall: {
        const PlanCall& pc = plan.calls[a];
        top = static_cast<uint16_t>(top - pc.count);
        int32_t number = 0;
        StrVal result;
        if (!runCall(pc, text, stack + top, text_at + top, text_length + top, &number, &result)) {
          AreaRelease(mark);
          return kPlanNotRun;
        }
        if (pc.kind == kKindText) {
          text_at[top] = result.text;
          text_length[top] = result.length;
        } else {
          stack[top] = number;
        }
        ++top;
        break;
      }
      default:  // kDrop
        --top;
        break;
    }
  }
  if (plan.kind == kKindText) {
    *text_value = StrVal{text_at[0], text_length[0]};
  } else {
    *value = stack[0];
  }
  return 0;
}

// Pushes the value a run of the plan gave as the one new string above mark.
ErrCode pushPlanned(const ExpressionPlan& plan, AreaMark mark, int32_t value,
                    StrVal text) noexcept {
  const StrVal pushed =
      plan.kind == kKindText ? AreaReturn(mark, text) : AreaReturn(mark, PushNumberValue(value));
  if (pushed.IsError()) {
    AreaRelease(mark);
    return kPlanNotRun;
  }
  return 0;
}

// ---- the evaluation cache ---------------------------------------------------------------------

constexpr uint16_t kCacheEntries = 64;  // a power of 2, in pairs: a text may take either

struct CachedPlan {
  uint32_t hash = 0;
  uint32_t used = 0;    // when it was last found (the older of a pair makes room)
  uint16_t length = 0;  // 0: free
  char text[kPlanLongest] = {};
  ExpressionPlan plan;
};

CachedPlan g_cache[kCacheEntries];
bool g_cache_on = true;
uint32_t g_cache_clock = 0;

uint32_t textHash(StrVal text) noexcept {
  uint32_t h = 2166136261u;
  for (uint16_t i = 0; i < text.length; ++i) {
    h = (h ^ static_cast<uint8_t>(text.text[i])) * 16777619u;
  }
  return h;
}

bool cacheHolds(const CachedPlan& entry, StrVal text, uint32_t hash) noexcept {
  return entry.length == text.length && entry.hash == hash &&
         std::memcmp(entry.text, text.text, text.length) == 0;
}

// The first of the pair of places a text may take.
CachedPlan* cachePair(uint32_t hash) noexcept {
  return &g_cache[(hash ^ (hash >> 16)) & (kCacheEntries - 2)];
}

// The place that holds the text, or null.
CachedPlan* cacheFind(StrVal text, uint32_t hash) noexcept {
  CachedPlan* pair = cachePair(hash);
  for (int k = 0; k < 2; ++k) {
    if (cacheHolds(pair[k], text, hash)) {
      pair[k].used = ++g_cache_clock;
      return &pair[k];
    }
  }
  return nullptr;
}

// The place a new text takes: a free one of its pair, else the one found longer ago.
CachedPlan& cacheRoom(uint32_t hash) noexcept {
  CachedPlan* pair = cachePair(hash);
  if (pair[0].length == 0) return pair[0];
  if (pair[1].length == 0) return pair[1];
  return pair[0].used <= pair[1].used ? pair[0] : pair[1];
}

}  // namespace

bool ExpressionPlanCandidate(StrVal text) noexcept {
  if (text.IsError() || text.length == 0 || text.length > kPlanLongest) return false;
  // The last byte before the current one that is not a blank (0: none yet).
  char before = 0;
  char quote = 0;
  for (uint16_t i = 0; i < text.length; ++i) {
    const char c = text.text[i];
    if (c == '[' || c == '{') return false;
    if (quote != 0) {
      if (c == quote) quote = 0;
      before = c;
      continue;
    }
    if (c == '\'' || c == '"') quote = c;
    // A "(" after a name is a call (built-in, array or hook): never planned, and never
    // scanned for a plan (a scan of a call looks up the function table), unless it is a call
    // of a function that only computes its value.
    if (c == '(' && before != 0 &&
        FindChar(kOperatorChars, 0, before, true) == kNotFound) {
      uint16_t start = i;
      while (start > 0 && text.text[start - 1] != ' ' && text.text[start - 1] != '\t' &&
             FindChar(kOperatorChars, 0, text.text[start - 1], true) == kNotFound) {
        --start;
      }
      const StrVal name{text.text + start, static_cast<uint16_t>(i - start)};
      bool computing = false;
      for (const StrVal& known : kComputingFunctionNames) {
        computing = computing || (name.length == known.length &&
                                 sameFolded(name.text, known.text, name.length));
      }
      if (!computing) return false;
    }
    if (c != ' ' && c != '\t') before = c;
  }
  return before != 0 && quote == 0;
}

ErrCode ExecutePlanned(ExpressionPlan& plan, StrVal text) noexcept {
  if (plan.state == kPlanReady) {
    const AreaMark mark = AreaTop();
    int32_t value = 0;
    StrVal text_value;
    const ErrCode e = runPlan(plan, text, &value, &text_value);
    if (e != kPlanNotRun) {
      if (AreaTop() != mark) AreaRelease(mark);
      return e;
    }
  }
  AreaFrame frame;
  const ErrCode e = Evaluate(text, nullptr);
  if (plan.state == kPlanUntried && e <= kKindText) buildPlan(text, plan);
  return e >= err::kFirstError ? e : ErrCode{0};
}

ErrCode EvaluateTruthPlanned(ExpressionPlan& plan, StrVal text) noexcept {
  if (plan.state == kPlanReady) {
    const AreaMark mark = AreaTop();
    int32_t value = 0;
    StrVal text_value;
    const ErrCode e = runPlan(plan, text, &value, &text_value);
    if (e != kPlanNotRun) {
      if (AreaTop() != mark) AreaRelease(mark);
      if (e != 0) return e;
      return plan.kind == kKindText ? 0 : (value != 0 ? 1 : 0);
    }
  }
  const ErrCode e = EvaluateTruth(text);
  if (plan.state == kPlanUntried && e <= 1) buildPlan(text, plan);
  return e;
}

ErrCode EvaluatePlanned(ExpressionPlan& plan, StrVal text, uint16_t* kind) noexcept {
  if (plan.state == kPlanReady) {
    const AreaMark mark = AreaTop();
    int32_t value = 0;
    StrVal text_value;
    if (runPlan(plan, text, &value, &text_value) == 0 &&
        pushPlanned(plan, mark, value, text_value) == 0) {
      if (kind != nullptr) *kind = plan.kind;
      return plan.kind;
    }
  }
  const ErrCode e = Evaluate(text, kind);
  if (plan.state == kPlanUntried && e <= kKindText) buildPlan(text, plan);
  return e;
}

StrVal EvaluateTextPlanned(ExpressionPlan& plan, StrVal text) noexcept {
  AreaFrame frame;
  uint16_t kind = kKindNumber;
  const ErrCode e = EvaluatePlanned(plan, text, &kind);
  return valueAsText(frame, e, kind);
}

void SetEvaluationCache(bool on) noexcept { g_cache_on = on; }

void EvaluationCacheClear() noexcept {
  for (CachedPlan& entry : g_cache) {
    entry.length = 0;
    entry.used = 0;
    entry.plan = ExpressionPlan{};
  }
}

namespace {

// The cached way of Evaluate: kPlanNotRun when the text is to be evaluated the full way.
ErrCode evaluateCached(StrVal text, uint16_t* kind) noexcept {
  if (!g_cache_on || text.IsError() || text.length == 0 || text.length > kPlanLongest) {
    return kPlanNotRun;
  }
  const uint32_t hash = textHash(text);
  CachedPlan* found = cacheFind(text, hash);
  if (found == nullptr) {
    // First seen (or seen after other texts took the places): a plan on the next evaluation,
    // or none ever when the text cannot have one.
    CachedPlan& entry = cacheRoom(hash);
    entry.hash = hash;
    entry.used = ++g_cache_clock;
    entry.length = text.length;
    std::memcpy(entry.text, text.text, text.length);
    entry.plan = ExpressionPlan{};
    if (!ExpressionPlanCandidate(text)) entry.plan.state = kPlanRefused;
    return kPlanNotRun;
  }
  CachedPlan& entry = *found;
  const StrVal own{entry.text, entry.length};
  if (entry.plan.state == kPlanReady) {
    const AreaMark mark = AreaTop();
    int32_t value = 0;
    StrVal text_value;
    if (runPlan(entry.plan, own, &value, &text_value) == 0 &&
        pushPlanned(entry.plan, mark, value, text_value) == 0) {
      if (kind != nullptr) *kind = entry.plan.kind;
      return entry.plan.kind;
    }
    return kPlanNotRun;
  }
  if (entry.plan.state != kPlanUntried) return kPlanNotRun;
  const ErrCode e = evaluateScanned(text, kind);
  // The evaluation may have used the cache itself: the plan goes to the place only when the
  // text still holds it.
  CachedPlan* again = cacheFind(text, hash);
  if (again != nullptr && again->plan.state == kPlanUntried) {
    if (e <= kKindText) {
      buildPlan(StrVal{again->text, again->length}, again->plan);
    } else {
      again->plan.state = kPlanRefused;
    }
  }
  return e;
}

}  // namespace

// ---- the built-in call protocol ------------------------------------------------------------

ErrCode RegisterBuiltin(uint16_t number, BuiltinFunction function) noexcept {
  if (number == 0 || number > fn::kLastExtension) return err::kSyntaxError;
  g_builtins[number] = function;
  return 0;
}

BuiltinFunction RegisteredBuiltin(uint16_t number) noexcept {
  return number <= fn::kLastExtension ? g_builtins[number] : nullptr;
}

void ClearBuiltins() noexcept {
  for (BuiltinFunction& f : g_builtins) f = nullptr;
}

// arguments -> [ expression ] { ( ";" | "," ) [ expression ] }
ErrCode EvaluateArguments(BuiltinCall& call, StrVal inner, uint16_t from, uint16_t limit,
                          uint16_t* next) noexcept {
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
  ++g_eval_depth;
  while (call.count < limit && pos < inner.length) {
    const AreaMark mark = AreaTop();
    Cursor c;
    c.step = StepAt(inner, pos);
    evalExpression(c);
    if (c.code >= err::kFirstError || c.code == err::kUserCanceled) {
      AreaRelease(mark);
      result = c.code;
      break;
    }
    const StrVal value = AreaTop() > mark ? AreaTopString() : kEmptyText;
    const bool empty = c.empty;
    const ErrCode e = EnvAppend(env::kArgumentStack, empty ? kEmptyMarkerText : value);
    AreaRelease(mark);
    if (e != 0) {
      result = e;
      break;
    }
    call.kinds[call.count] = empty ? kKindNumber : (c.flags & 1);
    call.empty[call.count] = empty;
    ++call.count;
    if (c.step.next <= pos) break;
    pos = c.step.next;
  }
  --g_eval_depth;
  if (next != nullptr) *next = pos < inner.length ? pos : inner.length;
  return result;
}

ErrCode CallBuiltin(const ScanStep& step, uint16_t* kind) noexcept {
  const AreaMark mark = AreaTop();
  BuiltinCall call;
  call.number = step.function;
  call.kind = (step.flags & 1) != 0 ? kKindText : kKindNumber;
  call.name = step.Operand();
  call.inner = step.Inner();
  call.stack_base = EnvCount(env::kArgumentStack);
  if (kind != nullptr) *kind = call.kind;

  // The nesting guard of SQLCHILD.
  const bool sql = call.number == fn::kSqlChild;
  int16_t saved_row = 0;
  int16_t saved_ier = 0;
  int16_t saved_depth = 0;
  if (sql) {
    saved_depth = IntegerVar(sysint::kSqlStk);
    if (saved_depth + 1 > static_cast<int16_t>(kMaxSqlNesting)) return err::kStrOutBound;
    saved_row = IntegerVar(sysint::kCurRow);
    saved_ier = IntegerVar(sysint::kIer);
    SetIntegerVar(sysint::kCurRow, 0);
    SetIntegerVar(sysint::kSqlStk, static_cast<int16_t>(saved_depth + 1));
  }

  uint16_t next = 0;
  ErrCode e = EvaluateArguments(call, call.inner, 0, EvaluatedArgumentLimit(call.number), &next);
  call.rest_offset = next;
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
    const ErrCode pushed = pushEmptyValue(call.kind);
    if (pushed != 0) e = pushed;
  } else {
    const ErrCode kept = keepTop(mark);
    if (kept != 0) {
      AreaRelease(mark);
      e = kept;
    }
  }
  if (EnvCount(env::kArgumentStack) > call.stack_base) {
    EnvTruncate(env::kArgumentStack, call.stack_base);
  }
  if (sql) {
    SetIntegerVar(sysint::kSqlStk, saved_depth);
    SetIntegerVar(sysint::kCurRow, saved_row);
    SetIntegerVar(sysint::kIer, saved_ier);
  }
  return e;
}

ErrCode TakeArgument(BuiltinCall& call, uint16_t n, StrVal default_value,
                     uint16_t default_kind) noexcept {
  if (n == 0 || n > call.count || call.empty[n - 1]) {
    const StrVal pushed = AreaPushCopy(default_value.IsError() ? kEmptyText : default_value);
    return pushed.IsError() ? StrCheck(pushed) : default_kind;
  }
  const uint16_t item = call.stack_base + n - 1;
  const StrVal pushed = AreaPushCopy(EnvRead(env::kArgumentStack, item));
  if (pushed.IsError()) return StrCheck(pushed);
  return call.kinds[n - 1];
}

ErrCode TakeNumber(BuiltinCall& call, uint16_t n, int32_t default_value,
                   int32_t* value) noexcept {
  AreaFrame frame;
  char bytes[4];
  const uint32_t u = static_cast<uint32_t>(default_value);
  for (int k = 0; k < 4; ++k) bytes[k] = static_cast<char>((u >> (8 * k)) & 0xFF);
  const ErrCode kind = TakeArgument(call, n, StrVal{bytes, 4}, kKindNumber);
  if (kind >= err::kFirstError) return kind;
  if (kind != kKindNumber) return err::kTypeMismatch;
  if (value != nullptr) *value = NumberValue(AreaTopString());
  return 0;
}

ErrCode TakeInteger(BuiltinCall& call, uint16_t n, int16_t default_value,
                    int16_t* value) noexcept {
  const bool given = ArgumentGiven(call, n);
  int32_t scaled = 0;
  const ErrCode e = TakeNumber(call, n, 0, &scaled);
  if (e != 0) return e;
  if (value != nullptr) *value = given ? ScaledToInteger(scaled) : default_value;
  return 0;
}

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
