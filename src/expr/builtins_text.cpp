// Text built-ins: FN#SLEN, FN#PARM, FN$CHNG, FN$CHRS, FN$MIDS, FN$PARM, FN$TRIM, ENVELOP$ and
// EXP$.
//
// Mode words (FN$CHNG "UCASE,LCASE,CLEAN,FILTER", FN$TRIM "LEFTTRIM,RIGHTRIM,BOTHTRIM,FIT") are
// matched exactly, as the lists hold them; any other FN$CHNG word is a pattern to replace.
#include <cstring>

#include "core/string_area.h"
#include "core/text.h"
#include "expr/builtins.h"
#include "expr/eval.h"
#include "expr/scan.h"

namespace zuda {
namespace {

using builtins::CheckCount;
using builtins::PushText;
using builtins::PushWholeNumber;
using builtins::ResultOf;

// Argument n of either kind: pushes it and returns its kind, with *value the pushed text.
ErrCode takeAny(BuiltinCall& call, uint16_t n, StrVal default_value, uint16_t default_kind,
                StrVal* value) noexcept {
  const ErrCode kind = TakeArgument(call, n, default_value, default_kind);
  if (kind >= err::kFirstError) return kind;
  *value = AreaTopString();
  return kind;
}

// The scaled value of a number argument already pushed, or of a text read as a number.
int32_t asNumber(StrVal value, uint16_t kind) noexcept {
  return kind == kKindNumber ? NumberValue(value) : TextToNumber(value);
}

// True when the item "lo-hi" (or a single number) holds the scaled value. The "-" that splits
// the range is the first one after the item's first character, so "-5--1" reads -5 to -1.
bool rangeHolds(StrVal item, int32_t value) noexcept {
  const StrVal t = TrimBlanks(item, kTrimBoth);
  if (t.empty()) return false;
  const StrVal rest{t.text + 1, static_cast<uint16_t>(t.length - 1)};
  const uint16_t dash = FindChar(rest, 0, '-', true);
  StrVal low = t;
  StrVal high = t;
  if (dash != kNotFound) {
    low = StrVal{t.text, static_cast<uint16_t>(dash + 1)};
    high = StrVal{t.text + dash + 2, static_cast<uint16_t>(t.length - dash - 2)};
  }
  return TextToNumber(low) <= value && value <= TextToNumber(high);
}

// FN#SLEN(T): the length of the text in bytes.
ErrCode fnTextLength(BuiltinCall& call) noexcept {
  if (const ErrCode e = CheckCount(call, 1, 1)) return e;
  StrVal text;
  if (const ErrCode e = TakeText(call, 1, kEmptyText, &text)) return e;
  return PushWholeNumber(text.length);
}

// FN#PARM(list [; item [; table or number]]): the count of items, the position of an item, the
// table value at the item's position, or the position of the first range holding a number.
ErrCode fnParmNumber(BuiltinCall& call) noexcept {
  if (const ErrCode e = CheckCount(call, 1, 3)) return e;
  if (call.count == 3 && ArgumentKind(call, 3) == kKindText) {
    StrVal table;
    StrVal item;
    StrVal list;
    if (const ErrCode e = TakeText(call, 3, kEmptyText, &table)) return e;
    if (const ErrCode e = TakeText(call, 2, kEmptyText, &item, true)) return e;
    if (const ErrCode e = TakeText(call, 1, kEmptyText, &list)) return e;
    const uint16_t position = ItemIndex(list, item, ',');
    if (position == 0) return builtins::PushNumber(0);
    return builtins::PushNumber(TextToNumber(Unquote(TrimBlanks(Item(table, ',', position),
                                                                kTrimBoth))));
  }
  if (call.count == 3) {
    if (const ErrCode e = TakeNumber(call, 3, 0, nullptr)) return e;
    StrVal number_text;
    const ErrCode kind = takeAny(call, 2, kEmptyText, kKindNumber, &number_text);
    if (kind >= err::kFirstError) return kind;
    const int32_t value = asNumber(number_text, kind);
    StrVal list;
    if (const ErrCode e = TakeText(call, 1, kEmptyText, &list)) return e;
    const uint16_t count = ItemCount(list, ',');
    for (uint16_t i = 1; i <= count && i != 0; ++i) {
      if (rangeHolds(Item(list, ',', i), value)) return PushWholeNumber(i);
    }
    return builtins::PushNumber(0);
  }
  StrVal item = kEmptyText;
  if (call.count == 2) {
    if (const ErrCode e = TakeText(call, 2, kEmptyText, &item, true)) return e;
  }
  StrVal list;
  if (const ErrCode e = TakeText(call, 1, kEmptyText, &list)) return e;
  if (call.count == 1) return PushWholeNumber(ItemCount(list, ','));
  return PushWholeNumber(ItemIndex(list, item, ','));
}

// FN$CHNG(subject; mode or pattern [; replacement or set [; quotes too or translation]]).
ErrCode fnChange(BuiltinCall& call) noexcept {
  if (const ErrCode e = CheckCount(call, 2, 4)) return e;
  StrVal fourth = kEmptyText;
  uint16_t fourth_kind = kKindNumber;
  if (call.count == 4) {
    const ErrCode kind = takeAny(call, 4, kEmptyText, kKindNumber, &fourth);
    if (kind >= err::kFirstError) return kind;
    fourth_kind = kind;
  }
  StrVal third;
  StrVal mode;
  StrVal subject;
  if (const ErrCode e = TakeText(call, 3, kEmptyText, &third)) return e;
  if (const ErrCode e = TakeText(call, 2, kEmptyText, &mode)) return e;
  if (const ErrCode e = TakeText(call, 1, kEmptyText, &subject)) return e;

  if (StrEqual(mode, Lit("UCASE"))) return ResultOf(CaseConvert(subject, kToUpper));
  if (StrEqual(mode, Lit("LCASE"))) return ResultOf(CaseConvert(subject, kToLower));
  if (StrEqual(mode, Lit("CLEAN"))) return ResultOf(Collapse(subject, ' ', false));
  if (StrEqual(mode, Lit("FILTER"))) {
    if (call.count < 4) return ResultOf(KeepOnly(subject, third));
    if (fourth_kind == kKindNumber) fourth = NumberToText(NumberValue(fourth), Precision());
    return ResultOf(TranslateChunks(subject, third, fourth));
  }
  // A pattern: quoted stretches of the subject are searched too when argument 4 is not 0.
  const bool quotes_too =
      call.count == 4 && ScaledToInteger(asNumber(fourth, fourth_kind)) != 0;
  return ResultOf(ReplaceAll(subject, mode, third, quotes_too));
}

// FN$CHRS(code or text [; count = 1]).
ErrCode fnChars(BuiltinCall& call) noexcept {
  if (const ErrCode e = CheckCount(call, 1, 2)) return e;
  int16_t count = 1;
  if (const ErrCode e = TakeInteger(call, 2, 1, &count)) return e;
  StrVal value;
  const ErrCode kind = takeAny(call, 1, kEmptyText, kKindText, &value);
  if (kind >= err::kFirstError) return kind;
  if (kind == kKindNumber) {
    const auto code = static_cast<uint16_t>(ScaledToInteger(NumberValue(value)));
    value = AreaChar(static_cast<char>(code & 0xFF));
    if (const ErrCode e = ResultOf(value)) return e;
  }
  return ResultOf(AreaRepeat(value, count < 0 ? 0 : static_cast<uint16_t>(count)));
}

// FN$MIDS(T; start [; length = -1]): a negative start counts from the end.
ErrCode fnMid(BuiltinCall& call) noexcept {
  if (const ErrCode e = CheckCount(call, 2, 3)) return e;
  int16_t length = -1;
  int16_t start = 0;
  StrVal text;
  if (const ErrCode e = TakeInteger(call, 3, -1, &length)) return e;
  if (const ErrCode e = TakeInteger(call, 2, 0, &start)) return e;
  if (const ErrCode e = TakeText(call, 1, kEmptyText, &text)) return e;
  const int32_t size = text.length;
  int32_t position = start < 0 ? start + size : start - 1;
  if (position < 0) position = 0;  // a start before the text begins at its first character
  if (position >= size) return PushText(kEmptyText);
  int32_t take = size - position;
  if (length >= 0 && length < take) take = length;
  return PushText(StrVal{text.text + position, static_cast<uint16_t>(take)});
}

// FN$PARM(list [; item = -1 [; separator code = 44]]).
ErrCode fnParmText(BuiltinCall& call) noexcept {
  if (const ErrCode e = CheckCount(call, 1, 3)) return e;
  int16_t separator = 44;
  int16_t item = -1;
  StrVal list;
  if (const ErrCode e = TakeInteger(call, 3, 44, &separator)) return e;
  if (const ErrCode e = TakeInteger(call, 2, -1, &item)) return e;
  if (const ErrCode e = TakeText(call, 1, kEmptyText, &list)) return e;
  if (item <= 0) return PushText(kEmptyText);
  return PushText(Item(list, static_cast<char>(separator & 0xFF), static_cast<uint16_t>(item)));
}

// FN$TRIM(N|T [; mode = "BOTHTRIM"]).
ErrCode fnTrim(BuiltinCall& call) noexcept {
  if (const ErrCode e = CheckCount(call, 1, 2)) return e;
  StrVal mode;
  StrVal text;
  if (const ErrCode e = TakeText(call, 2, Lit("BOTHTRIM"), &mode)) return e;
  if (const ErrCode e = TakeText(call, 1, kEmptyText, &text, true)) return e;
  if (StrEqual(mode, Lit("LEFTTRIM"))) return PushText(TrimBlanks(text, kTrimLeft));
  if (StrEqual(mode, Lit("RIGHTRIM"))) return PushText(TrimBlanks(text, kTrimRight));
  if (StrEqual(mode, Lit("BOTHTRIM"))) return PushText(TrimBlanks(text, kTrimBoth));
  if (StrEqual(mode, Lit("FIT"))) return ResultOf(ItemTrim(text));
  return err::kSyntaxError;
}

// ENVELOP$(T [; character code = 39]): the text between the character and its partner.
ErrCode fnEnvelope(BuiltinCall& call) noexcept {
  if (const ErrCode e = CheckCount(call, 1, 2)) return e;
  int16_t code = '\'';
  StrVal text;
  if (const ErrCode e = TakeInteger(call, 2, '\'', &code)) return e;
  if (const ErrCode e = TakeText(call, 1, kEmptyText, &text)) return e;
  return ResultOf(Enclose(text, static_cast<char>(code & 0xFF)));
}

// EXP$(template; raw operands): "$k_" in the template becomes the raw text of the k-th operand
// met while the rest of the argument text is scanned without evaluation.
ErrCode fnExpand(BuiltinCall& call) noexcept {
  if (const ErrCode e = CheckCount(call, 1, 1)) return e;
  StrVal result;
  if (const ErrCode e = TakeText(call, 1, kEmptyText, &result)) return e;
  const AreaMark mark = AreaTop();
  const StrVal rest = call.rest;
  uint32_t position = 0;
  uint32_t k = 0;
  while (position < rest.length) {
    const ScanStep step = StepAt(rest, static_cast<uint16_t>(position));
    ++k;
    const StrVal marker = AreaFormat(16, "$%u_", static_cast<unsigned>(k));
    const StrVal changed = ReplaceAll(result, marker, step.Operand(), true);
    if (const ErrCode e = ResultOf(changed)) return e;
    result = AreaReturn(mark, changed);
    if (const ErrCode e = ResultOf(result)) return e;
    if (step.next <= position) break;
    position = step.next;
  }
  return PushText(result);
}

}  // namespace

namespace builtins {

void RegisterTextBuiltins() noexcept {
  (void)RegisterBuiltin(fn::kTextLength, fnTextLength);
  (void)RegisterBuiltin(fn::kParmNumber, fnParmNumber);
  (void)RegisterBuiltin(fn::kChange, fnChange);
  (void)RegisterBuiltin(fn::kChars, fnChars);
  (void)RegisterBuiltin(fn::kMids, fnMid);
  (void)RegisterBuiltin(fn::kParmText, fnParmText);
  (void)RegisterBuiltin(fn::kTrim, fnTrim);
  (void)RegisterBuiltin(fn::kEnvelope, fnEnvelope);
  (void)RegisterBuiltin(fn::kExpand, fnExpand);
}

}  // namespace builtins
}  // namespace zuda
