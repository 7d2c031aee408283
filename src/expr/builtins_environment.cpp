// Built-ins over the environment table, macros, variables and procedures: _$, ENVRON$, MACRO$,
// FN$FLDS and EXEC$.
//
// Environment items are read as views that the next change of any item invalidates, so every
// value taken from the table is copied onto the string area before anything else runs.
#include "core/env_table.h"
#include "core/error_record.h"
#include "core/string_area.h"
#include "core/text.h"
#include "expr/builtins.h"
#include "expr/eval.h"
#include "expr/hooks.h"
#include "expr/scan.h"
#include "expr/store.h"
#include "format/language.h"
#include "messages/catalog.h"
#include "platform/paths.h"

namespace zuda {
namespace {

using builtins::CheckCount;
using builtins::PushText;
using builtins::ResultOf;

constexpr int16_t kFirstStackSection = 30;  // sections from here on are written by pushing

// _$([section = 30 [; item = 0 [; value]]]): writes the value (pushes it on sections 30 and
// up), then reads the slot (the last item of sections 30 and up). A negative item on a section
// of 30 and up removes that many items from its end instead.
ErrCode fnEnvSlot(BuiltinCall& call) noexcept {
  if (const ErrCode e = CheckCount(call, 0, 3)) return e;
  StrVal value = kEmptyText;
  const bool write = ArgumentGiven(call, 3);
  if (write) {
    if (const ErrCode e = TakeText(call, 3, kEmptyText, &value)) return e;
  }
  int16_t item = 0;
  int16_t section = kFirstStackSection;
  if (const ErrCode e = TakeInteger(call, 2, 0, &item)) return e;
  if (const ErrCode e = TakeInteger(call, 1, kFirstStackSection, &section)) return e;
  // A section outside the table is the environment table's own refusal (area DynStrings).
  if (section < 0 || section >= static_cast<int16_t>(kEnvSections)) {
    return RecordError(kRecordIf, ErrorArea::kDynStrings, err::kStrOutBound, err::kStrOutBound);
  }
  if (item < 0 && section < kFirstStackSection) return err::kSyntaxError;
  const auto s = static_cast<uint16_t>(section);
  if (write) {
    const ErrCode e = section >= kFirstStackSection
                          ? EnvAppend(s, value)
                          : EnvWrite(s, static_cast<uint16_t>(item), value);
    if (e != 0) return e;
    if (s == env::kRuntime && item == env::kLangModule) {
      // Another language: its message texts and its number and date words from now on.
      MessageCatalogLoad();
      if (const ErrCode p = WriteLanguageParameters()) return p;
    }
  }
  if (item < 0) {
    // The arguments of the calls that enclose this one stay where they are.
    const uint16_t floor = s == env::kArgumentStack ? call.stack_base : 0;
    for (int32_t k = item; k < 0 && EnvCount(s) > floor; ++k) (void)EnvPop(s);
    return PushText(kEmptyText);
  }
  return PushText(section >= kFirstStackSection ? EnvReadLast(s)
                                                : EnvRead(s, static_cast<uint16_t>(item)));
}

// ENVRON$(key [; item = 1]): the whole item (items above 1) or the value of the keyword in the
// command line (1) or environment text (0).
ErrCode fnEnviron(BuiltinCall& call) noexcept {
  if (const ErrCode e = CheckCount(call, 1, 2)) return e;
  int16_t item = 1;
  StrVal key;
  if (const ErrCode e = TakeInteger(call, 2, 1, &item)) return e;
  if (const ErrCode e = TakeText(call, 1, kEmptyText, &key)) return e;
  if (item < 0) return PushText(kEmptyText);
  const StrVal text = EnvRead(env::kRuntime, static_cast<uint16_t>(item));
  if (item > 1) return PushText(text);
  // Enclosing quotes are removed unless the key holds "%".
  const uint16_t mode = FindChar(key, 0, '%', true) == kNotFound ? kKeywordUnquote : 0;
  return PushText(KeywordValue(text, key, mode));
}

// MACRO$(text [; flags = 0 [; parameters]]): the text's brackets expanded (with the parameter
// text under flag 4); with flag 8 the expansion is then evaluated as a text expression.
ErrCode fnMacro(BuiltinCall& call) noexcept {
  if (const ErrCode e = CheckCount(call, 1, 3)) return e;
  StrVal parameters;
  int16_t flags = 0;
  StrVal text;
  if (const ErrCode e = TakeText(call, 3, kEmptyText, &parameters)) return e;
  if (const ErrCode e = TakeInteger(call, 2, 0, &flags)) return e;
  if (const ErrCode e = TakeText(call, 1, kEmptyText, &text)) return e;
  const BracketParameterExpansion expand = GetBracketParameterExpansion();
  if (expand == nullptr) return builtins::Unavailable(Lit("MACRO$"));
  const auto bits = static_cast<uint16_t>(flags);
  const StrVal expanded = expand(text, bits, (bits & 4) ? parameters : kEmptyText);
  if (const ErrCode e = ResultOf(expanded)) return e;
  if (!(bits & 8)) return 0;
  return ResultOf(EvaluateText(TrimBlanks(expanded, kTrimBoth)));
}

// ---- FN$FLDS -------------------------------------------------------------------------------

// Pushes the raw bytes of an array element; indices are the call's arguments (at most 4).
ErrCode pushElementBytes(StrVal array, StrVal arguments) noexcept {
  const ArgumentSpans spans = ArgumentList(arguments);
  if (spans.result >= err::kFirstError) return spans.result;
  if (spans.count > kMaxDimensions) return err::kDimStructError;
  int16_t indices[kMaxDimensions] = {};
  for (uint16_t k = 0; k < spans.count; ++k) {
    int32_t scaled = 0;
    const StrVal index{arguments.text + spans.start[k], spans.length[k]};
    if (const ErrCode e = EvaluateNumber(index, &scaled)) return e;
    indices[k] = ScaledToInteger(scaled);
  }
  // Reading creates the array when it does not exist, as an element read in an expression does.
  if (const ErrCode e = ArrayRead(array, indices, spans.count)) return e;
  ArrayElementRef element;
  if (const ErrCode e = ArrayElementAddress(ArrayFind(array), indices, spans.count, &element)) {
    return e;
  }
  return PushText(StrVal{element.address, element.size});
}

// The text of a screen field through the ScreenFieldHook (kSyntaxError when there is none or it
// gives nothing).
ErrCode pushScreenField(StrVal name, uint16_t half) noexcept {
  const ScreenFieldHook hook = GetScreenFieldHook();
  if (hook == nullptr) return err::kSyntaxError;
  const StrVal text = hook(name, half);
  if (text.IsError() || text.empty()) return err::kSyntaxError;
  return 0;
}

// FN$FLDS(reference [; half = 1]): the raw text of a field (from that half of the record
// buffer), an array element, a variable or a screen field; the reference is not evaluated.
ErrCode fnFields(BuiltinCall& call) noexcept {
  // Splitting stops at an operand that does not scan (a field of no file): that is the result.
  const ArgumentSpans spans = ArgumentList(call.inner);
  if (spans.result >= err::kFirstError) return spans.result;
  if (spans.count < 1 || spans.count > 2) return err::kSyntaxError;
  int16_t half = 1;
  const StrVal half_text = spans.count < 2 ? kEmptyText
                                           : StrVal{call.inner.text + spans.start[1],
                                                    spans.length[1]};
  if (!half_text.empty()) {
    int32_t scaled = 0;
    if (const ErrCode e = EvaluateNumber(half_text, &scaled)) return e;
    half = ScaledToInteger(scaled);
  }
  const StrVal reference{call.inner.text + spans.start[0], spans.length[0]};
  const ScanStep step = StepAt(reference, 0);
  if (step.result >= err::kFirstError) return step.result;
  const StrVal name = step.Operand();
  const uint16_t flags = step.flags;

  if ((flags & ~1u) == operand::kField) {
    const FieldReferenceHooks* hooks = FieldHooks();
    FieldReference ref;
    if (const ErrCode e = ResolveFieldOperand(name, &ref)) return e;
    if (hooks == nullptr || hooks->read == nullptr) return builtins::Unavailable(Lit("FN$FLDS"));
    // The record buffer's saved half is not reachable through the field hooks yet.
    if (half != 1) return builtins::Unavailable(Lit("FN$FLDS"));
    return ResultOf(hooks->read(ref));
  }
  if ((flags & operand::kBuiltinCall) && step.function == fn::kAccumulator) {
    return pushElementBytes(kAccumulatorArray, step.Inner());
  }
  if ((flags & operand::kArrayCall) && !(flags & operand::kBuiltinCall)) {
    const StrVal array = AreaConcat(name, Lit("("));
    if (const ErrCode e = ResultOf(array)) return e;
    return pushElementBytes(array, step.Inner());
  }
  if (flags & (operand::kBuiltinCall | operand::kArrayCall | operand::kParenthesised)) {
    return err::kSyntaxError;
  }
  if (flags == operand::kInteger || flags == operand::kTextVariable ||
      flags == operand::kNumberVariable) {
    const VarType type = VarKind(name);
    const ScreenFieldHook hook = GetScreenFieldHook();
    if (half != 1 && hook != nullptr && name.length != 0 && name.text[0] == '_') {
      const StrVal text = hook(name, static_cast<uint16_t>(half));
      if (StrCheck(text) != err::kNotHandled) return ResultOf(text);
    }
    // The store offers names beginning with "_" to the ScreenFieldHook itself (current half).
    if (const ErrCode e = VarRead(name)) return e;
    if (type == VarType::kText) return 0;
    // A number's own text, as the evaluator writes numbers.
    return ResultOf(NumberToText(NumberValue(AreaTopString()), Precision()));
  }
  return pushScreenField(name, static_cast<uint16_t>(half));
}

// EXEC$(name [; arguments]): a procedure through the ProcedureHook, whose result is the last item
// of section 30 (taken off it); a name with an extension and no arguments runs an expression file.
ErrCode fnExec(BuiltinCall& call) noexcept {
  if (const ErrCode e = CheckCount(call, 1, 2)) return e;
  StrVal arguments;
  StrVal name;
  if (const ErrCode e = TakeText(call, 2, kEmptyText, &arguments)) return e;
  if (const ErrCode e = TakeText(call, 1, kEmptyText, &name)) return e;
  const StrVal extension = PathParts(name, part::kExtension);
  if (const ErrCode e = ResultOf(extension)) return e;
  if (extension.empty() || !arguments.empty()) {
    const ProcedureHook run = GetProcedureHook();
    if (run == nullptr) return builtins::Unavailable(Lit("EXEC$()"));
    const ErrCode e = run(name, arguments, 2);
    if (e >= err::kFirstError) return e;
    return ResultOf(EnvPopCopy(env::kWorkLists));
  }
  const ErrCode e = RunExpressionFile(name, true);
  if (e >= err::kFirstError) return e;
  return PushText(kEmptyText);
}

}  // namespace

namespace builtins {

void RegisterEnvironmentBuiltins() noexcept {
  (void)RegisterBuiltin(fn::kEnvSlot, fnEnvSlot);
  (void)RegisterBuiltin(fn::kEnviron, fnEnviron);
  (void)RegisterBuiltin(fn::kMacro, fnMacro);
  (void)RegisterBuiltin(fn::kFields, fnFields);
  (void)RegisterBuiltin(fn::kExec, fnExec);
}

}  // namespace builtins
}  // namespace zuda
