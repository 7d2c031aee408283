// Expression plans and the evaluation cache: a text evaluated a second time runs as a short list
// of operations written down from its steps, when that walk cannot depend on a value. See
// eval.cpp for the evaluator itself.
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

// ---- plans ------------------------------------------------------------------------------------
//
// A plan is made by walking the steps of the prepared text the way evaluatePrepared,
// evalExpression, evalOperand, applyOperators and applyAssignment walk them, writing down the
// operations instead of doing them. For the texts a plan accepts, that walk depends on the
// steps alone (never on a value), so the operations in the order written down are the ones the
// full evaluation does. Whatever could fail, read a hook, or depend on more than the name lists,
// the store's storage and _PRECIS refuses the plan.

namespace eval_internal {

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
static bool computingFunction(uint16_t number) noexcept {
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
  StrVal raw;                        // the caller's text
  const char* prepared = nullptr;    // the prepared text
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
    if (code == plan_op::kPushLiteral || code == plan_op::kPushZero || code == plan_op::kPushName ||
        code == plan_op::kPushText || code == plan_op::kPushTextName) {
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

// The walk's view of a Cursor: the codes are only 0 and kNullExpression (anything else refuses the
// plan).
struct PlanCursor {
  ScanStep step;
  ErrCode code = 0;
  uint16_t flags = 0;
  bool target = false;
  bool empty = false;
};

static bool planPrepared(PlanBuilder& b, StrVal text, uint16_t* kind) noexcept;
static bool planOperators(PlanBuilder& b, PlanCursor& c, uint16_t minimum) noexcept;

static bool planOperand(PlanBuilder& b, PlanCursor& c) noexcept;

// As CallBuiltin and EvaluateArguments, for the functions a plan may call: every argument
// given (none omitted) and evaluated.
static bool planCall(PlanBuilder& b, PlanCursor& c) noexcept {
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
    if ((a.flags & 1) == kKindText)
      text_arguments = static_cast<uint16_t>(text_arguments | (1u << count));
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
static bool planOperand(PlanBuilder& b, PlanCursor& c) noexcept {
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
static bool planAssignment(PlanBuilder& b, PlanCursor& c) noexcept {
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
static bool textOperator(uint16_t oper, uint16_t* kind) noexcept {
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
static bool planOperators(PlanBuilder& b, PlanCursor& c, uint16_t minimum) noexcept {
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
static bool planPrepared(PlanBuilder& b, StrVal text, uint16_t* kind) noexcept {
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
static void buildPlan(StrVal text, ExpressionPlan& plan) noexcept {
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
static bool resolvePlan(ExpressionPlan& plan, StrVal text) noexcept {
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
static bool runCall(const PlanCall& pc, StrVal text, const int32_t* numbers, const char* const* at,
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
    (void)EnvTruncate(env::kArgumentStack, call.stack_base);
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
static ErrCode runPlan(ExpressionPlan& plan, StrVal text, int32_t* value,
                       StrVal* text_value) noexcept {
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
static ErrCode pushPlanned(const ExpressionPlan& plan, AreaMark mark, int32_t value,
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

static CachedPlan g_cache[kCacheEntries];
static bool g_cache_on = true;
static uint32_t g_cache_clock = 0;

static uint32_t textHash(StrVal text) noexcept {
  uint32_t h = 2166136261u;
  for (uint16_t i = 0; i < text.length; ++i) {
    h = (h ^ static_cast<uint8_t>(text.text[i])) * 16777619u;
  }
  return h;
}

static bool cacheHolds(const CachedPlan& entry, StrVal text, uint32_t hash) noexcept {
  return entry.length == text.length && entry.hash == hash &&
         std::memcmp(entry.text, text.text, text.length) == 0;
}

// The first of the pair of places a text may take.
static CachedPlan* cachePair(uint32_t hash) noexcept {
  return &g_cache[(hash ^ (hash >> 16)) & (kCacheEntries - 2)];
}

// The place that holds the text, or null.
static CachedPlan* cacheFind(StrVal text, uint32_t hash) noexcept {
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
static CachedPlan& cacheRoom(uint32_t hash) noexcept {
  CachedPlan* pair = cachePair(hash);
  if (pair[0].length == 0) return pair[0];
  if (pair[1].length == 0) return pair[1];
  return pair[0].used <= pair[1].used ? pair[0] : pair[1];
}

}  // namespace eval_internal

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
    if (c == '(' && before != 0 && FindChar(kOperatorChars, 0, before, true) == kNotFound) {
      uint16_t start = i;
      while (start > 0 && text.text[start - 1] != ' ' && text.text[start - 1] != '\t' &&
             FindChar(kOperatorChars, 0, text.text[start - 1], true) == kNotFound) {
        --start;
      }
      const StrVal name{text.text + start, static_cast<uint16_t>(i - start)};
      bool computing = false;
      for (const StrVal& known : kComputingFunctionNames) {
        computing = computing ||
                    (name.length == known.length && sameFolded(name.text, known.text, name.length));
      }
      if (!computing) return false;
    }
    if (c != ' ' && c != '\t') before = c;
  }
  return before != 0 && quote == 0;
}

namespace {

// Runs a ready plan for its number alone: whatever it pushed on the string area goes again.
ErrCode runPlanDropped(ExpressionPlan& plan, StrVal text, int32_t* value) noexcept {
  const AreaMark mark = AreaTop();
  StrVal text_value;
  const ErrCode e = runPlan(plan, text, value, &text_value);
  if (AreaTop() != mark) AreaRelease(mark);
  return e;
}

}  // namespace

ErrCode ExecutePlanned(ExpressionPlan& plan, StrVal text) noexcept {
  if (plan.state == kPlanReady) {
    int32_t value = 0;
    const ErrCode e = runPlanDropped(plan, text, &value);
    if (e != kPlanNotRun) return e;
  }
  AreaFrame frame;
  const ErrCode e = Evaluate(text, nullptr);
  if (plan.state == kPlanUntried && e <= kKindText) buildPlan(text, plan);
  return e >= err::kFirstError ? e : ErrCode{0};
}

ErrCode EvaluateTruthPlanned(ExpressionPlan& plan, StrVal text) noexcept {
  if (plan.state == kPlanReady) {
    int32_t value = 0;
    const ErrCode e = runPlanDropped(plan, text, &value);
    if (e != kPlanNotRun) {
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

namespace eval_internal {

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

}  // namespace eval_internal

}  // namespace zuda
