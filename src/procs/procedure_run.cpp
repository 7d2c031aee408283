// The procedure executor: runs compiled procedures and DEF_FN functions, the CALL statement,
// LOCALVARS, the trace file and the command statement slots.
//
// A run works on a copy of its procedure's element (the slot's storage may move when a nested
// run compiles another file; the block never moves) with its own position and its own return
// stack of 64 positions on the machine stack, so that a procedure that calls itself, directly
// or through EXEC$, never overwrites the return positions of an outer run.
//
// The value of a run (run flag 2, EXEC$): END, or a RETURN that ends the run, evaluates its
// text (brackets expanded) and hands the value over as text; without a text, or when the run
// ends past its last statement or by a soft outcome, the value is the empty text.
//
// Expression and condition statements without brackets are evaluated through their plans
// (ExecutePlanned, EvaluateTruthPlanned in expr/eval.h), kept in the procedure's block: the
// first run of such a statement is a full evaluation, later runs of a simple statement skip
// the preparation (and, for numbers, the string area), with the same results. _TRACE is read
// through its address in the store, found again only when the store's integers move.
//
// The ProcedureHook is RunProcedure itself: EXEC$(name; file) passes its second argument as
// the file, so EXEC$("f") runs a loaded function, EXEC$("f"; "P.PRC") compiles, runs and unloads
// P.PRC, and EXEC$(""; "P.PRC") runs P.PRC from its first statement.
//
// States of a run: started (StoreMark taken, file compiled) -> looping (one statement at a
// time, each under its own string-area frame) -> ended (END, RETURN with an empty stack, past
// the last statement, or the first error) -> tidied (file sets restored for a whole-procedure
// run, the file's procedure unloaded, the local scope restored).
//
// Invariants:
//  1. The statement loop allocates nothing: the expansion and the evaluation of a statement live
//     in the string area and are released before the next statement.
//  2. Arguments travel on the ArgumentStack (environment section 35) as texts (numbers in their
//     _PRECIS notation); a run only ever takes the items that its own caller pushed, and a
//     CALL leaves the stack at the depth it found.
//  3. A run with kReturnsValue that succeeds adds exactly one item to environment section 30;
//     one that fails adds none.
//  4. Nested runs are bounded (kMaxRunDepth); deeper nesting gives kPrcStackError instead of
//     exhausting the machine stack.
#include <cstring>

#include "core/env_table.h"
#include "core/error_record.h"
#include "core/record_table.h"
#include "core/string_area.h"
#include "core/text.h"
#include "expr/eval.h"
#include "expr/hooks.h"
#include "expr/store.h"
#include "platform/files.h"
#include "expr/brackets.h"
#include "procs/procedures.h"

namespace zuda {
namespace {

constexpr uint16_t kMaxRunDepth = 32;
constexpr uint16_t kMaxCallArguments = 64;
constexpr uint16_t kMaxCommandArguments = 16;
constexpr uint16_t kMessageTextLimit = 900;  // bytes of a statement text quoted in a message
constexpr ErrorArea kAreaExecProcedureRun = static_cast<ErrorArea>(kAreaExecProcedure);
constexpr StrVal kLocalVarsWord = Lit("LOCALVARS");

StatementCommandHandler g_handlers[kCommandHandlerSlots] = {};
FileSetDepthFunction g_file_set_depth = nullptr;
FileSetRestoreFunction g_file_set_restore = nullptr;
ProcedureCancelCheck g_cancel_check = nullptr;
uint16_t g_run_depth = 0;

struct Run {
  CompiledProcedure procedure;
  uint16_t position = 0;
  uint16_t current = 0;          // the statement being carried out (for the "Line:" message)
  uint16_t depth = 0;            // return-stack depth
  uint16_t argument_base = 0;    // ArgumentStack items at and below this belong to others
  uint8_t flags = 0;             // run flags: 1 tidy up, 2 returns a value
  bool value_pushed = false;
  uint16_t returns[kReturnStackDepth];
};

constexpr uint8_t kRunTidy = 1;
constexpr uint8_t kRunReturnsValue = 2;

uint16_t clip(uint16_t length, uint16_t limit) noexcept { return length < limit ? length : limit; }

// The text with its brackets expanded (flags 1), or the text itself when it has none.
StrVal expanded(StrVal text) noexcept {
  if (text.length == 0 || std::memchr(text.text, '[', text.length) == nullptr) return text;
  return ExpandBrackets(text, bracket::kProcedureText);
}

StrVal trimmedView(StrVal text) noexcept {
  uint16_t begin = 0;
  uint16_t end = text.length;
  while (begin < end && (text.text[begin] == ' ' || text.text[begin] == '\t')) ++begin;
  while (end > begin && (text.text[end - 1] == ' ' || text.text[end - 1] == '\t')) --end;
  return StrVal(text.text + begin, static_cast<uint16_t>(end - begin));
}

// Splits an argument list at "," and ";" outside quotes and parentheses. The count of items
// (at most `limit`; more gives kNotFound). An empty list has no items.
uint16_t splitArguments(StrVal list, StrVal* items, uint16_t limit) noexcept {
  if (trimmedView(list).length == 0) return 0;
  uint16_t count = 0;
  uint16_t start = 0;
  uint16_t nesting = 0;
  char quote = 0;
  for (uint16_t i = 0; i <= list.length; ++i) {
    const char c = i < list.length ? list.text[i] : ',';
    if (quote != 0) {
      if (c == quote && i < list.length) quote = 0;
      if (i < list.length) continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '(') {
      ++nesting;
    } else if (c == ')') {
      if (nesting) --nesting;
    } else if ((c == ',' || c == ';') && (nesting == 0 || i == list.length)) {
      if (count >= limit) return kNotFound;
      items[count++] = trimmedView(StrVal(list.text + start, static_cast<uint16_t>(i - start)));
      start = static_cast<uint16_t>(i + 1);
    }
  }
  return count;
}

// ---- error state saved around trial evaluations -------------------------------------------

struct SavedErrors {
  LastErrorValue last;
  StrVal pending;  // a copy on the string area
};

SavedErrors saveErrors() noexcept {
  SavedErrors saved;
  saved.last = LastError();
  saved.pending = AreaPushCopy(PendingMessage());
  return saved;
}

void restoreErrors(const SavedErrors& saved) noexcept {
  RecordError(kRecordForce, static_cast<ErrorArea>(saved.last.area), saved.last.code, 0);
  if (saved.pending.IsError() || saved.pending.length == 0) {
    ClearPendingMessage();
  } else {
    SetPendingMessage(0, saved.pending, false);
  }
}

// ---- the trace and the messages -----------------------------------------------------------

void trace(uint16_t index, uint16_t kind, StrVal text) noexcept {
  AreaFrame frame;
  const StrVal keyword = ProcedureKeyword(kind);  // empty for an expression statement
  const uint16_t shown = clip(text.length, 60000);
  const StrVal line =
      AreaFormat(65000, "%u\t%.*s %.*s\r\n", static_cast<unsigned>(index + 1),
                 static_cast<int>(keyword.length), keyword.text, static_cast<int>(shown),
                 text.text);
  if (!line.IsError()) FileWriteByName(kProcedureTraceFile, kFileEnd, line);
}

void appendLineMessage(const Run& run) noexcept {
  AreaFrame frame;
  const uint16_t index = run.current;
  const uint16_t kind =
      index < run.procedure.statement_count ? run.procedure.statements[index].kind : prc::kEnd;
  const StrVal keyword = kind >= prc::kFirstCommand ? ProcedureKeyword(kind) : kEmptyText;
  const StrVal text = ProcedureStatementText(run.procedure, index);
  const StrVal message =
      AreaFormat(2048, "Line: %u (+ remmarks):\r\n%.*s %.*s", static_cast<unsigned>(index + 1),
                 static_cast<int>(keyword.length), keyword.text,
                 static_cast<int>(clip(text.length, kMessageTextLimit)), text.text);
  if (!message.IsError()) SetPendingMessage(0, message, true);
}

// ---- statements ---------------------------------------------------------------------------

// The end of a run (END, RETURN with an empty stack, past the last statement): with run flag 2
// the value of the statement's text (empty: the empty text) goes on section 30.
ErrCode finish(Run& run, StrVal text) noexcept {
  if ((run.flags & kRunReturnsValue) == 0) return 0;
  AreaFrame frame;
  StrVal value = kEmptyText;
  if (trimmedView(text).length != 0) {
    const StrVal source = expanded(text);
    if (source.IsError()) return StrCheck(source);
    value = EvaluateText(source);
    if (value.IsError()) return StrCheck(value);
  }
  if (const ErrCode e = EnvAppend(env::kWorkLists, value)) return e;
  run.value_pushed = true;
  return 0;
}

// Statement n's plan, or null (its text has brackets, or it is not evaluated).
ExpressionPlan* planOf(const CompiledProcedure& p, uint16_t n) noexcept {
  if (p.plan_of == nullptr || p.plans == nullptr || n >= p.statement_count) return nullptr;
  const uint16_t k = p.plan_of[n];
  return k == kNotFound ? nullptr : &p.plans[k];
}

// 1 true, 0 false, or the code that ends the run.
ErrCode condition(ExpressionPlan* plan, StrVal text) noexcept {
  // A text with a plan has no brackets: it is its own expansion.
  if (plan != nullptr) return EvaluateTruthPlanned(*plan, text);
  AreaFrame frame;
  const StrVal source = expanded(text);
  if (source.IsError()) return StrCheck(source);
  return EvaluateTruth(source);
}

ErrCode expression(ExpressionPlan* plan, StrVal text) noexcept {
  if (plan != nullptr) return ExecutePlanned(*plan, text);
  AreaFrame frame;
  const StrVal source = expanded(text);
  if (source.IsError()) return StrCheck(source);
  const ErrCode e = Evaluate(source);
  return e >= err::kFirstError ? e : 0;
}

// LOCALVARS a,b,c: the arguments of the caller, in order; names without one get the empty text.
ErrCode localVars(const Run& run, StrVal list) noexcept {
  StrVal names[kMaxCallArguments];
  const uint16_t count = splitArguments(list, names, kMaxCallArguments);
  if (count == kNotFound) return err::kSyntaxError;
  for (uint16_t k = 0; k < count; ++k) {
    const VarType type = VarKind(names[k]);
    if (type != VarType::kInteger && type != VarType::kNumber && type != VarType::kText) {
      return err::kTypeMismatch;
    }
  }
  const uint16_t stacked = EnvCount(env::kArgumentStack);
  const uint16_t available = stacked > run.argument_base ? stacked - run.argument_base : 0;
  for (uint16_t k = count; k-- > 0;) {
    AreaFrame frame;
    StrVal value = kEmptyText;
    if (k < available) {
      const StrVal top = EnvReadLast(env::kArgumentStack);
      if (!(top.length == 1 && top.text[0] == kEmptyArgumentMarker)) value = AreaPushCopy(top);
      if (value.IsError()) return StrCheck(value);
      (void)EnvPop(env::kArgumentStack);
    }
    if (names[k].length == 0) continue;
    if (const ErrCode e = AssignFromText(names[k], value, false)) {
      if (e >= err::kFirstError) return e;
    }
  }
  return 0;
}

// A command statement (kinds 19..53): the first installed handler, or 148.
ErrCode command(Run& run, uint16_t kind, StrVal text) noexcept {
  StatementCommandHandler handler = nullptr;
  for (StatementCommandHandler h : g_handlers) {
    if (h != nullptr) {
      handler = h;
      break;
    }
  }
  if (handler == nullptr) return err::kFeatureRemoved;
  ++run.position;
  AreaFrame frame;
  const StrVal source = expanded(text);
  if (source.IsError()) return StrCheck(source);
  StrVal items[kMaxCommandArguments + 1];
  uint16_t count = 0;
  {
    uint16_t start = 0;
    for (uint16_t i = 0; i <= source.length && count < kMaxCommandArguments; ++i) {
      if (i == source.length || source.text[i] == ',') {
        items[count++] = StrVal(source.text + start, static_cast<uint16_t>(i - start));
        start = static_cast<uint16_t>(i + 1);
      }
    }
    if (trimmedView(source).length == 0) count = 0;
  }
  uint16_t kinds[kMaxCommandArguments] = {};
  int16_t integers[kMaxCommandArguments] = {};
  StrVal texts[kMaxCommandArguments];
  for (uint16_t i = 0; i < count; ++i) {
    uint16_t value_kind = kKindNumber;
    const ErrCode e = Evaluate(items[i], &value_kind);
    if (e >= err::kFirstError) return e;
    const StrVal value = AreaTopString();
    kinds[i] = value_kind == kKindText ? kKindText : kKindNumber;
    if (kinds[i] == kKindText) {
      texts[i] = value;
    } else {
      const int32_t scaled = NumberValue(value);
      integers[i] = ScaledToInteger(scaled);
      texts[i] = NumberToText(scaled, Precision());
      if (texts[i].IsError()) return StrCheck(texts[i]);
    }
  }
  return handler(kind, count, kinds, integers, texts);
}

// _TRACE read through its address in the store, found again only when the integers' storage
// changed shape.
struct TraceSwitch {
  uint32_t version = 0;
  bool resolved = false;
  const char* address = nullptr;

  bool on() noexcept {
    const uint32_t now = RecordSlotVersion(rslot::kIntegers);
    if (!resolved || version != now) {
      address = RecordElementSize(rslot::kIntegers) == sizeof(int16_t) &&
                        sysint::kTrace < RecordCount(rslot::kIntegers)
                    ? static_cast<const char*>(RecordAddress(rslot::kIntegers, sysint::kTrace))
                    : nullptr;
      version = now;
      resolved = true;
    }
    if (address == nullptr) return false;
    int16_t value = 0;
    std::memcpy(&value, address, sizeof value);
    return (static_cast<uint16_t>(value) & kTraceStatements) != 0;
  }
};

// The statement loop; the result of the run.
ErrCode execute(Run& run) noexcept {
  const CompiledProcedure& p = run.procedure;
  TraceSwitch tracing;
  while (run.position < p.statement_count) {
    const uint16_t at = run.position;
    const ProcedureStatement st = p.statements[at];
    const uint32_t offset = p.text_offsets[at];
    const uint32_t end =
        at + 1u < p.statement_count ? p.text_offsets[at + 1] : p.texts_length;
    const StrVal text(p.texts + offset, static_cast<uint16_t>(end - offset - 1));
    run.current = at;
    if (tracing.on()) trace(at, st.kind, text);
    if (g_cancel_check != nullptr) {
      if (const ErrCode e = g_cancel_check()) return e;
    }
    if (st.kind == prc::kEnd) return finish(run, text);
    if (st.kind >= prc::kFirstCommand) {
      if (const ErrCode e = command(run, st.kind, text)) return e;
      continue;
    }
    ++run.position;
    switch (st.kind) {
      case prc::kExpression:
        if (const ErrCode e = expression(planOf(p, at), text)) return e;
        break;
      case prc::kGoto:
        run.position = st.argument;
        break;
      case prc::kGosub:
        if (run.depth >= kReturnStackDepth) return err::kPrcStackError;
        run.returns[run.depth++] = run.position;
        run.position = st.argument;
        break;
      case prc::kCall: {
        const ErrCode e = CallProcedureStatement(text);
        if (e >= err::kUserCanceled) return e;
        break;
      }
      case prc::kReturn:
        if (run.depth == 0) return finish(run, text);
        run.position = run.returns[--run.depth];
        break;
      case prc::kLoop:
      case prc::kElse:
        run.position = st.argument;
        break;
      case prc::kLoopWhile:
      case prc::kIfFalse:
      case prc::kDoUntil: {
        const ErrCode truth = condition(planOf(p, at), text);
        if (truth > 1) return truth;
        if (truth == 1) run.position = st.argument;
        break;
      }
      case prc::kLoopUntil:
      case prc::kIf:
      case prc::kIfTrue:
      case prc::kDoWhile: {
        const ErrCode truth = condition(planOf(p, at), text);
        if (truth > 1) return truth;
        if (truth == 0) run.position = st.argument;
        break;
      }
      case prc::kLocalVars:
        if (const ErrCode e = localVars(run, text)) return e;
        break;
      default:  // ENDIF, DO: nothing
        break;
    }
  }
  run.current = p.statement_count;
  return finish(run, kEmptyText);
}

// Newest to oldest: the procedure whose DEF_FN names hold `name`, and that function's entry.
bool findFunction(StrVal name, uint16_t* index, uint16_t* entry) noexcept {
  for (uint16_t i = ProcedureCount(); i-- > 0;) {
    const CompiledProcedure* p = ProcedureAt(i);
    if (p == nullptr) continue;
    uint32_t start = 0;
    uint16_t f = 0;
    for (uint32_t k = 0; k <= p->function_names_length && f < p->function_count; ++k) {
      if (k == p->function_names_length || p->function_names[k] == ',') {
        if (StrEqual(StrVal(p->function_names + start, static_cast<uint16_t>(k - start)),
                     name)) {
          *index = i;
          *entry = p->function_entries[f];
          return true;
        }
        ++f;
        start = k + 1;
      }
    }
  }
  return false;
}

uint16_t indexOfBlock(const void* block) noexcept {
  for (uint16_t i = ProcedureCount(); i-- > 0;) {
    const CompiledProcedure* p = ProcedureAt(i);
    if (p != nullptr && p->block == block) return i;
  }
  return kNotFound;
}

void restoreFileSets(uint16_t depth) noexcept {
  if (g_file_set_depth == nullptr || g_file_set_restore == nullptr) return;
  while (g_file_set_depth() > depth) {
    const uint16_t before = g_file_set_depth();
    const ErrCode e = g_file_set_restore();
    if (e >= err::kFirstError || g_file_set_depth() >= before) break;
  }
}

// Runs element `index` from statement `entry`: the statement loop and what follows a run
// (file sets, the error record and the "Line:" message, the value handed over).
ErrCode runElement(uint16_t index, uint16_t entry, bool whole, uint16_t flags,
                   uint16_t argument_base) noexcept {
  const CompiledProcedure* p = ProcedureAt(index);
  if (p == nullptr) return err::kInternalError;
  Run run;
  run.procedure = *p;
  run.position = entry;
  run.argument_base = argument_base;
  run.flags = static_cast<uint8_t>((flags & ~prcflag::kLocalScope) & 0xFF);
  if (whole) run.flags |= kRunTidy;
  const uint16_t file_sets = g_file_set_depth != nullptr ? g_file_set_depth() : 0;
  ++g_run_depth;
  ErrCode result = execute(run);
  --g_run_depth;
  if (result <= err::kFirstError && (run.flags & kRunTidy) != 0) restoreFileSets(file_sets);
  if (result != 0) {
    RecordError(kRecordIf, kAreaExecProcedureRun, result, result);
    appendLineMessage(run);
  }
  if ((run.flags & kRunReturnsValue) != 0) {
    if (result >= err::kFirstError && run.value_pushed) (void)EnvPop(env::kWorkLists);
    // Every successful value run hands one item to its caller, also when it ended early.
    if (result < err::kFirstError && !run.value_pushed) {
      const ErrCode e = EnvAppend(env::kWorkLists, kEmptyText);
      if (e != 0) result = e;
    }
  }
  return result;
}

ErrCode runProcedure(StrVal function, StrVal file, uint16_t flags,
                     uint16_t argument_base) noexcept {
  if (function.IsError()) return StrCheck(function);
  if (file.IsError()) return StrCheck(file);
  if (function.length == 0 && file.length == 0) return err::kSyntaxError;
  if (g_run_depth >= kMaxRunDepth) {
    return SetPendingMessage(err::kPrcStackError, function.length ? function : file, false);
  }
  const StoreMark mark = StoreTakeMark();
  const void* compiled_block = nullptr;
  if (file.length != 0) {
    const ErrCode compiled = CompileProcedureFile(file);
    if (compiled >= err::kUserCanceled) return compiled;
    const CompiledProcedure* p = ProcedureAt(compiled);
    if (p == nullptr) return err::kInternalError;
    compiled_block = p->block;
  }
  uint16_t index = kNotFound;
  uint16_t entry = 0;
  ErrCode result = 0;
  if (function.length != 0) {
    if (!findFunction(function, &index, &entry)) {
      result = SetPendingMessage(err::kSyntaxError, function, false);
    }
  } else {
    index = static_cast<uint16_t>(ProcedureCount() - 1);
  }
  if (result == 0) {
    result = runElement(index, entry, function.length == 0, flags, argument_base);
  }
  // What the file compiled goes, whichever procedure ran (and also when none was found).
  if (compiled_block != nullptr) {
    const ErrCode unloaded = UnloadProcedure(indexOfBlock(compiled_block));
    if (result == 0) result = unloaded;
  }
  if ((flags & prcflag::kLocalScope) != 0) {
    const ErrCode restored = StoreRestore(mark);
    if (result == 0) result = restored;
  }
  return result;
}

// The text of a CALL item: its value when it evaluates to a text, else its own characters.
// Pushed (or the item itself); a failed trial leaves the error record as it was.
StrVal callItem(StrVal item) noexcept {
  item = trimmedView(item);
  if (item.length == 0) return item;
  const SavedErrors saved = saveErrors();
  const AreaMark mark = AreaTop();
  uint16_t kind = kKindNumber;
  const ErrCode e = Evaluate(item, &kind);
  if (e < err::kFirstError && kind == kKindText) return AreaTopString();
  AreaRelease(mark);
  restoreErrors(saved);
  return item;
}

}  // namespace

ErrCode RunCompiledProcedure(uint16_t index, uint16_t flags) noexcept {
  if (ProcedureAt(index) == nullptr) return err::kInternalError;
  if (g_run_depth >= kMaxRunDepth) return err::kPrcStackError;
  const StoreMark mark = StoreTakeMark();
  ErrCode result = runElement(index, 0, true, flags, EnvCount(env::kArgumentStack));
  if ((flags & prcflag::kLocalScope) != 0) {
    const ErrCode restored = StoreRestore(mark);
    if (result == 0) result = restored;
  }
  return result;
}

ErrCode RunProcedure(StrVal function, StrVal file, uint16_t flags) noexcept {
  return runProcedure(function, file, flags, EnvCount(env::kArgumentStack));
}

ErrCode RunProcedureWithArguments(StrVal function, StrVal file, uint16_t flags,
                                  const StrVal* arguments, uint16_t count) noexcept {
  const uint16_t base = EnvCount(env::kArgumentStack);
  ErrCode result = 0;
  for (uint16_t i = 0; i < count && result == 0; ++i) {
    AreaFrame frame;
    const StrVal argument = trimmedView(arguments[i]);
    if (argument.length == 0) {
      const char marker = kEmptyArgumentMarker;
      result = EnvAppend(env::kArgumentStack, StrVal(&marker, 1));
      continue;
    }
    const StrVal value = EvaluateText(argument);
    result = value.IsError() ? StrCheck(value) : EnvAppend(env::kArgumentStack, value);
  }
  if (result == 0) {
    result = runProcedure(function, file, flags, base);
    if (result == 0 && EnvCount(env::kArgumentStack) != base) {
      result = SetPendingMessage(err::kSyntaxError, kLocalVarsWord, false);
    }
  }
  (void)EnvTruncate(env::kArgumentStack, base);
  return result;
}

// CALL name,file,scope arguments
ErrCode CallProcedureStatement(StrVal text) noexcept {
  AreaFrame frame;
  const StrVal whole = trimmedView(text);
  uint16_t blank = 0;
  while (blank < whole.length && whole.text[blank] != ' ') ++blank;
  const StrVal target(whole.text, blank);
  const StrVal argument_list =
      trimmedView(StrVal(whole.text + blank, static_cast<uint16_t>(whole.length - blank)));
  StrVal items[3] = {kEmptyText, kEmptyText, kEmptyText};
  const uint16_t item_count = ItemCount(target, ',');
  for (uint16_t i = 0; i < 3; ++i) items[i] = Item(target, ',', static_cast<uint16_t>(i + 1));
  uint16_t scope = prcflag::kLocalScope;
  if (item_count >= 3) scope = static_cast<uint16_t>(EvaluateInteger(trimmedView(items[2])));
  const StrVal name = callItem(items[0]);
  const StrVal file = callItem(items[1]);
  StrVal arguments[kMaxCallArguments];
  const uint16_t count = splitArguments(argument_list, arguments, kMaxCallArguments);
  if (count == kNotFound) return SetPendingMessage(err::kSyntaxError, argument_list, false);
  return RunProcedureWithArguments(name, file, scope, arguments, count);
}

void InstallProcedureHook() noexcept {
  if (GetProcedureHook() != RunProcedure) SetProcedureHook(RunProcedure);
}

uint16_t SetCommandHandler(uint16_t slot, StatementCommandHandler handler) noexcept {
  if (slot >= kCommandHandlerSlots) return kHookRefused;
  g_handlers[slot] = handler;
  return slot;
}

void SetProcedureFileSetHandlers(FileSetDepthFunction depth,
                                 FileSetRestoreFunction restore) noexcept {
  g_file_set_depth = depth;
  g_file_set_restore = restore;
}

void SetProcedureCancelCheck(ProcedureCancelCheck check) noexcept { g_cancel_check = check; }

}  // namespace zuda
