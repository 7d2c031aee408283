// Number, date and conditional built-ins: _#, FN#VALN, FN#ACUM, CHK#, CHK$, FN$DATE, FN$MASK,
// TIME$ and SQLCHILD.
//
// The accumulator array "_#(" is always the 257-element number array that an assignment
// _#(i)=... creates: a read that finds no array creates that one too, so reading an accumulator
// before the first total does not leave a smaller array behind that later totals overflow.
//
// The loops of FN#ACUM share one count of rounds per evaluation: it starts at the outermost
// FN#ACUM and takes the rounds of every FN#ACUM nested in it, so that the loops stop with
// kLoopFailure (Loop Failure) after the limit of rounds in all (nested loops would otherwise
// multiply their bounds). A condition that never turns false would otherwise hang the program.
#include <cstring>

#include "core/error_record.h"
#include "core/string_area.h"
#include "core/text.h"
#include "expr/builtins.h"
#include "expr/eval.h"
#include "expr/scan.h"
#include "expr/store.h"
#include "format/dates.h"
#include "format/masks.h"
#include "format/numbers.h"
#include "platform/files.h"
#include "config/app_paths.h"

namespace zuda {
namespace {

using builtins::CheckCount;
using builtins::PushNumber;
using builtins::PushText;
using builtins::PushWholeNumber;
using builtins::ResultOf;

// The shared count of the FN#ACUM loops (see the note above).
struct Accumulation {
  uint32_t limit = kDefaultAccumulationRounds;
  uint32_t rounds = 0;  // of the evaluation under way
  uint16_t depth = 0;   // FN#ACUM calls under way
  AccumulationRoundCheck check = nullptr;
};
Accumulation g_accumulation;

// One FN#ACUM call under way; the outermost starts the count.
class AccumulationScope {
 public:
  AccumulationScope() noexcept {
    if (g_accumulation.depth++ == 0) g_accumulation.rounds = 0;
  }
  ~AccumulationScope() { --g_accumulation.depth; }
  AccumulationScope(const AccumulationScope&) = delete;
  AccumulationScope& operator=(const AccumulationScope&) = delete;
};
constexpr StrVal kDateSeparators = Lit("-./");

ErrCode takeAny(BuiltinCall& call, uint16_t n, StrVal default_value, uint16_t default_kind,
                StrVal* value) noexcept {
  const ErrCode kind = TakeArgument(call, n, default_value, default_kind);
  if (kind >= err::kFirstError) return kind;
  *value = AreaTopString();
  return kind;
}

// ---- _# ------------------------------------------------------------------------------------

// Pushes element `index` of the accumulator array, creating the array as assignments do.
ErrCode readAccumulator(int32_t index) noexcept {
  if (ArrayFind(kAccumulatorArray) == kNotFound) {
    const int16_t bound = kAccumulatorBound;
    if (const ErrCode e = ArrayCreate(kAccumulatorArray, 1, &bound, nullptr)) return e;
  }
  if (index < INT16_MIN || index > INT16_MAX) return err::kDataOutBound;
  const auto i = static_cast<int16_t>(index);
  return ArrayRead(kAccumulatorArray, &i, 1);
}

// _#(i or name [; offset = 0 [; first = 0]]): an accumulator; "CLS" clears a range of them.
ErrCode fnAccumulator(BuiltinCall& call) noexcept {
  if (const ErrCode e = CheckCount(call, 1, 3)) return e;
  int16_t third = 0;
  int16_t second = 0;
  if (const ErrCode e = TakeInteger(call, 3, 0, &third)) return e;
  if (const ErrCode e = TakeInteger(call, 2, 0, &second)) return e;
  StrVal first;
  const ErrCode kind = takeAny(call, 1, kEmptyText, kKindNumber, &first);
  if (kind >= err::kFirstError) return kind;
  if (kind == kKindNumber) return readAccumulator(ScaledToInteger(NumberValue(first)) + second);
  if (StrEqual(first, Lit("CLS"))) {
    // A statement: the elements from argument 3 up to argument 2 (0: the end) become 0.
    const uint16_t index = ArrayFind(kAccumulatorArray);
    ArrayDescriptor array;
    if (index != kNotFound && ArrayDescriptorOf(index, &array)) {
      const char zero[4] = {0, 0, 0, 0};
      const uint16_t from = third < 0 ? 0 : static_cast<uint16_t>(third);
      const uint16_t to = second <= 0 ? array.element_count : static_cast<uint16_t>(second);
      if (from < to) {
        if (const ErrCode e = ArrayFill(kAccumulatorArray, from, to, StrVal{zero, 4})) return e;
      }
    }
    return PushNumber(0);
  }
  if (StrEqual(first, Lit("DIM"))) return readAccumulator(second);
  const uint16_t position = ItemIndex(TextVar(systext::kAcumX), first, ',');
  if (position == 0) return PushNumber(0);
  return readAccumulator(static_cast<int32_t>(position) - 1 + second);
}

// ---- FN#VALN -------------------------------------------------------------------------------

uint16_t dateUnit(StrVal letter) noexcept {
  if (letter.length != 1) return 0;
  switch (letter.text[0]) {
    case 'D':
      return date_unit::kDays;
    case 'M':
      return date_unit::kMonths;
    case 'Y':
      return date_unit::kYears;
    case 'V':
      return date_unit::kNone;
    default:
      return 0;
  }
}

// FN#VALN(T [; kind = "N" [; count or date]]): a number text read as a number, or date
// arithmetic on a canonical date in days, months or years.
ErrCode fnValueNumber(BuiltinCall& call) noexcept {
  if (const ErrCode e = CheckCount(call, 1, 3)) return e;
  StrVal third = kEmptyText;
  uint16_t third_kind = kKindNumber;
  if (call.count == 3) {
    const ErrCode kind = takeAny(call, 3, StrVal{"\0\0\0\0", 4}, kKindNumber, &third);
    if (kind >= err::kFirstError) return kind;
    third_kind = kind;
  }
  StrVal letter;
  StrVal text;
  if (const ErrCode e = TakeText(call, 2, Lit("N"), &letter)) return e;
  if (const ErrCode e = TakeText(call, 1, kEmptyText, &text)) return e;
  if (StrEqual(letter, Lit("N"))) {
    const StrVal clean = CleanNumberText(text);
    if (const ErrCode e = ResultOf(clean)) return e;
    return PushNumber(TextToNumber(clean));
  }
  const uint16_t unit = dateUnit(letter);
  if (unit == 0) return err::kSyntaxError;
  if (call.count < 3) return PushWholeNumber(DateArithmetic(text, 0, date_unit::kNone));
  int32_t n = 0;
  if (third_kind == kKindText) {
    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
    if (SplitCanonicalDate(third, &year, &month, &day)) n = year * 10000 + month * 100 + day;
  } else {
    n = RDiv(NumberValue(third), PrecisionFactor());
  }
  return PushWholeNumber(DateArithmetic(text, n, unit));
}

// ---- FN#ACUM -------------------------------------------------------------------------------

// The argument without the parentheses that enclose all of it.
StrVal stripParentheses(StrVal text) noexcept {
  while (text.length >= 2 && text.text[0] == '(' &&
         InnerLength(text, 1) == text.length - 2 && text.text[text.length - 1] == ')') {
    text = StrVal{text.text + 1, static_cast<uint16_t>(text.length - 2)};
  }
  return text;
}

// Evaluates one term of the sum and adds it (a text result is read as a number).
ErrCode addTerm(StrVal term, uint32_t* sum) noexcept {
  AreaFrame frame;
  uint16_t kind = kKindNumber;
  const ErrCode e = Evaluate(term, &kind);
  if (e >= err::kFirstError || e == err::kUserCanceled) return e;
  const StrVal value = AreaTopString();
  const int32_t n = kind == kKindNumber ? NumberValue(value) : TextToNumber(value);
  *sum += static_cast<uint32_t>(n);
  return 0;
}

// Counts one more round: 0, or the code that ends the loop.
ErrCode nextRound() noexcept {
  if (++g_accumulation.rounds > g_accumulation.limit) {
    return SetPendingMessage(err::kLoopFailure, Lit("FN#ACUM"), true);
  }
  return g_accumulation.check != nullptr ? g_accumulation.check() : ErrCode{0};
}

// FN#ACUM(term; variable; start; limit) sums the term for the integer variable running from
// start to limit; FN#ACUM(term; condition [; condition]) sums it while the conditions hold.
ErrCode fnAcum(BuiltinCall& call) noexcept {
  // Splitting stops at an operand that does not scan (a field of no file): that is the result.
  const ArgumentSpans spans = ArgumentList(call.inner);
  if (spans.result >= err::kFirstError) return spans.result;
  const uint16_t count = spans.count;
  if (count < 1 || count > 4) return err::kSyntaxError;
  StrVal args[4];
  for (uint16_t i = 0; i < 4; ++i) {
    args[i] = i < count ? stripParentheses(StrVal{call.inner.text + spans.start[i],
                                                  spans.length[i]})
                        : kEmptyText;
  }
  AccumulationScope scope;
  uint32_t sum = 0;
  if (count == 4) {
    int32_t scaled_limit = 0;
    if (const ErrCode e = EvaluateNumber(args[3], &scaled_limit)) return e;
    const int32_t limit = ScaledToInteger(scaled_limit);
    const StrVal variable = args[1];
    if (VarKind(variable) != VarType::kInteger) {
      return SetPendingMessage(err::kSyntaxError, variable, true);
    }
    {
      AreaFrame frame;
      const StrVal start = AreaConcat(AreaConcat(variable, Lit("=")), args[2]);
      if (const ErrCode e = ResultOf(start)) return e;
      if (const ErrCode e = Execute(start)) return e;
    }
    for (;;) {
      const VarRef ref = VarFind(variable);
      const int16_t value = ref.index == kNotFound ? 0 : IntegerVar(ref.index);
      if (value > limit) break;
      if (const ErrCode e = nextRound()) return e;
      if (const ErrCode e = addTerm(args[0], &sum)) return e;
      const VarRef after = VarFind(variable);
      const int16_t current = after.index == kNotFound ? 0 : IntegerVar(after.index);
      if (current == INT16_MAX) break;  // one more would wrap to the lowest value
      if (const ErrCode e = VarAssignNumber(variable, current + 1)) return e;
    }
    return PushNumber(static_cast<int32_t>(sum));
  }
  const StrVal first_condition = args[1];
  const StrVal repeat_condition =
      count >= 3 && !args[2].empty() ? args[2] : (args[1].empty() ? Lit("0") : args[1]);
  ErrCode truth = EvaluateTruth(first_condition);
  while (truth == 1) {
    if (const ErrCode e = nextRound()) return e;
    if (const ErrCode e = addTerm(args[0], &sum)) return e;
    truth = EvaluateTruth(repeat_condition);
  }
  if (truth >= err::kUserCanceled) return truth;
  return PushNumber(static_cast<int32_t>(sum));
}

// ---- CHK# and CHK$ -------------------------------------------------------------------------

// CHK#(condition; then; else...) and CHK$: the branch after a true condition, else the last of
// the branches after it, each evaluated only when chosen.
ErrCode fnCheck(BuiltinCall& call) noexcept {
  if (call.count < 1) return err::kSyntaxError;
  int16_t condition = 0;
  if (const ErrCode e = TakeInteger(call, 1, 0, &condition)) return e;
  const ArgumentSpans branches = ArgumentList(call.rest);
  if (branches.result >= err::kFirstError) return branches.result;
  const uint16_t known = branches.count < kMaxArguments ? branches.count : kMaxArguments;
  uint16_t first = 0;
  uint16_t last = 0;
  if (condition != 0) {
    first = 0;
    last = known >= 1 ? 1 : 0;
  } else {
    first = 1;
    last = known;
  }
  uint16_t kind = call.kind;
  ErrCode result = 0;
  bool pushed = false;
  for (uint16_t i = first; i < last; ++i) {
    const StrVal branch{call.rest.text + branches.start[i], branches.length[i]};
    if (branch.empty()) {
      // An empty branch is the empty value of the function's own kind.
      if (const ErrCode e = ResultOf(call.kind == kKindText ? AreaPushCopy(kEmptyText)
                                                            : PushNumberValue(0))) {
        return e;
      }
      kind = call.kind;
      result = 0;
    } else {
      const ErrCode e = Evaluate(branch, &kind);
      if (e >= err::kFirstError) return e;
      // 0 and 1 are the kinds; type warnings of the branches are dropped; others travel on.
      result = (e > kKindText && e != err::kTypeWarning && e != err::kNullExpression) ? e : 0;
    }
    pushed = true;
  }
  if (!pushed) return 0;  // the empty value of the call's kind
  if (kind != call.kind) return err::kTypeWarning;
  return result;
}

// ---- dates, times, masks -------------------------------------------------------------------

// FN$DATE([date [; format = 0]]): a date (number, date text, canonical text, a file's date with
// format bit 128) formatted with the kind format & 127.
ErrCode fnDate(BuiltinCall& call) noexcept {
  if (const ErrCode e = CheckCount(call, 0, 2)) return e;
  int16_t format = 0;
  if (const ErrCode e = TakeInteger(call, 2, 0, &format)) return e;
  StrVal date;
  const ErrCode kind = takeAny(call, 1, kEmptyText, kKindText, &date);
  if (kind >= err::kFirstError) return kind;
  if (kind == kKindNumber) {
    date = ArgumentGiven(call, 1) ? NumberToText(NumberValue(date), Precision()) : kEmptyText;
  } else if (format & 128) {
    const uint32_t day = FileTime(PercentExpansion(date), filetime::kWritten, filetime::kDate);
    date = AreaFormat(16, "%08u", static_cast<unsigned>(day));
  } else if (FindAny(date, 0, kDateSeparators, true) != kNotFound) {
    const StrVal read = ReadDate(date);
    // A date that does not read stays invalid (shown as blanks), never today.
    date = read.empty() && !read.IsError() ? Lit("00000000") : read;
  }
  if (const ErrCode e = ResultOf(date)) return e;
  return ResultOf(FormatDate(date, static_cast<uint16_t>(format & 127)));
}

// TIME$([time [; format = 0]]): a time text (empty: now), or a file's time with format bit 128,
// formatted with the flags format & 127.
ErrCode fnTime(BuiltinCall& call) noexcept {
  if (const ErrCode e = CheckCount(call, 0, 2)) return e;
  int16_t format = 0;
  if (const ErrCode e = TakeInteger(call, 2, 0, &format)) return e;
  StrVal text;
  const ErrCode kind = takeAny(call, 1, kEmptyText, kKindText, &text);
  if (kind >= err::kFirstError) return kind;
  if (kind == kKindNumber) {
    if (ArgumentGiven(call, 1)) return err::kTypeMismatch;
    text = kEmptyText;
  }
  TimeValue time = 0;
  if (format & 128) {
    time = static_cast<TimeValue>(
        FileTime(PercentExpansion(text), filetime::kWritten, filetime::kTimeOfDay));
  } else {
    time = ReadTime(text);
  }
  return ResultOf(FormatTime(time, static_cast<uint16_t>(format & 127)));
}

// FN$MASK(mask; value [; mode = 255]).
ErrCode fnMask(BuiltinCall& call) noexcept {
  if (const ErrCode e = CheckCount(call, 2, 3)) return e;
  int16_t mode = static_cast<int16_t>(kMaskAuto);
  StrVal value;
  StrVal mask;
  if (const ErrCode e = TakeInteger(call, 3, static_cast<int16_t>(kMaskAuto), &mode)) return e;
  if (const ErrCode e = TakeText(call, 2, kEmptyText, &value, true)) return e;
  if (const ErrCode e = TakeText(call, 1, kEmptyText, &mask)) return e;
  return ResultOf(Mask(mask, value, mode));
}

// SQLCHILD(...): the evaluator has run its arguments under the nesting guard; the value is 0.
ErrCode fnSqlChild(BuiltinCall&) noexcept { return PushNumber(0); }

}  // namespace

void SetAccumulationRoundLimit(uint32_t rounds) noexcept {
  g_accumulation.limit = rounds == 0 ? kDefaultAccumulationRounds : rounds;
}

void SetAccumulationRoundCheck(AccumulationRoundCheck check) noexcept {
  g_accumulation.check = check;
}

namespace builtins {

void RegisterNumberBuiltins() noexcept {
  (void)RegisterBuiltin(fn::kAccumulator, fnAccumulator);
  (void)RegisterBuiltin(fn::kValueNumber, fnValueNumber);
  (void)RegisterBuiltin(fn::kAcum, fnAcum);
  (void)RegisterBuiltin(fn::kCheckNumber, fnCheck);
  (void)RegisterBuiltin(fn::kCheckText, fnCheck);
  (void)RegisterBuiltin(fn::kDate, fnDate);
  (void)RegisterBuiltin(fn::kTime, fnTime);
  (void)RegisterBuiltin(fn::kMask, fnMask);
  (void)RegisterBuiltin(fn::kSqlChild, fnSqlChild);
}

}  // namespace builtins
}  // namespace zuda
