// Report layouts, the printing side: walking the loaded lines, placing each at its line and
// column of the device, filling template fields with the values of expressions, and record
// groups with their page room and page overflow.
//
// Bookkeeping of a print (the Walk):
//  - the previous line: the line number of the last line printed and the device line its text
//    ended on. A relative line (marker 24) goes that many lines below it as the two line
//    numbers differ; a conditional line (line number 0) goes on the device's current line, or
//    on the next one when the output already stands beyond the line's column there.
//  - a group line's position starts at its line number; before each record it grows by
//    EXTRASTEP%; after a record the next position is the line the record's output ended on
//    plus LINESTEP% (at least 1, so records never overwrite each other).
//  - a group's lines are the group line and the relative and conditional lines that directly
//    follow it; they print once per record.
//  - page overflow prints the doubled-marker lines after the group up to the next group line
//    (the page's foot), then those from the first line up to the group, other groups' lines
//    left out (the next page's head); the group then resumes at its own line number, or at an
//    earlier group when CONTINUE% asks for it. A record that follows an overflow is printed
//    even when it does not fit, so a page room smaller than the head cannot loop.
//
// Every line is copied onto the string area before it is read: expressions may assign
// variables, and any change of the environment table moves the texts of section 8.
#include <algorithm>
#include <climits>

#include "core/env_table.h"
#include "core/error_record.h"
#include "core/string_area.h"
#include "core/text.h"
#include "data/dictionary.h"
#include "data/engine.h"
#include "data/record_ops.h"
#include "expr/eval.h"
#include "expr/store.h"
#include "format/masks.h"
#include "procs/brackets.h"
#include "reports/layout.h"

namespace zuda {

namespace {

// Keywords of the layout options.
namespace keyword {
constexpr uint16_t kAtEnd = 71;
constexpr uint16_t kBreakEnd = 72;
constexpr uint16_t kBreak = 73;
constexpr uint16_t kCondition = 74;
constexpr uint16_t kMaxLine = 75;
constexpr uint16_t kLineStep = 76;
constexpr uint16_t kTotalBase = 77;
constexpr uint16_t kContinue = 78;
constexpr uint16_t kExtraStep = 79;
constexpr uint16_t kWidth = 81;
}  // namespace keyword

constexpr StrVal kDefaultBreakEnd = Lit("(KEY$()>'[$]~')");
constexpr StrVal kDefaultBreak = Lit("0");
// ATEND$ when it is absent and _UPSTAT has bit value 4.
constexpr StrVal kMovingAtEnd = Lit("StatMove('NEXT')==0");
constexpr uint16_t kUpStatMovingAtEnd = 4;
// Environment item (9, 1): the run's record condition joined with DOCSETS$ item 4.
constexpr uint16_t kGroupConditionItem = 1;
// The next record that satisfies the group condition: forward, moving first.
constexpr uint16_t kGroupScanFlags = moveflag::kNext | kScanMoveFirst;
// Lines offered by a device without pages.
constexpr int32_t kUnlimitedRoom = INT32_MAX / 2;

struct Walk {
  LayoutRun* run = nullptr;
  OutputDevice* device = nullptr;
  uint16_t first = 0;
  uint16_t end = 0;
  int32_t previous_number = -1;  // line number of the last line printed; -1 none yet
  int32_t previous_line = 0;     // the device line its output ended on
  StrVal key_text = kEmptyText;
};

StrVal slice(StrVal text, uint16_t from, uint16_t to) noexcept {
  if (from > text.length) from = text.length;
  if (to > text.length) to = text.length;
  if (to < from) to = from;
  return StrVal{text.text + from, static_cast<uint16_t>(to - from)};
}

bool isConditional(const LayoutLineView& v) noexcept { return v.line == 0; }

// Line `item` of section 8, copied onto the string area and split. 163 with the line as
// pending message for a broken line.
ErrCode readLine(uint16_t item, LayoutLineView* view) noexcept {
  const StrVal text = AreaPushCopy(EnvRead(kLayoutSection, item));
  if (text.IsError()) return StrCheck(text);
  const ErrCode e = LayoutParseLine(text, view);
  if (e == err::kBadInputData) SetPendingMessage(e, text, false);
  return e;
}

bool canceled(const Walk& w) noexcept {
  const LayoutProgress& p = w.run->progress;
  return p.canceled != nullptr && p.canceled(p.user);
}

// ---- options -------------------------------------------------------------------------------

// The value of an option of the line (a view, unquoted); pushes the keyword's name.
StrVal optionText(StrVal options, uint16_t k) noexcept {
  if (options.length == 0) return kEmptyText;
  const StrVal name = ParamKeywordName(k);
  if (name.IsError() || name.length == 0) return kEmptyText;
  return KeywordValue(options, name, kKeywordUnquote);
}

// An integer option: a number or an expression; 0 when absent.
int32_t optionInteger(StrVal options, uint16_t k) noexcept {
  AreaFrame frame;
  const StrVal value = optionText(options, k);
  if (value.IsError() || value.length == 0) return 0;
  return EvaluateInteger(value);
}

// CONTINUE%=line:count. False when the option is absent.
bool continueOption(StrVal options, int32_t* line, int32_t* count) noexcept {
  AreaFrame frame;
  const StrVal name = ParamKeywordName(keyword::kContinue);
  if (name.IsError() || name.length == 0 || options.length == 0) return false;
  for (uint16_t at = FindText(options, name, false); at != kNotFound;
       at = FindText(options, name, false, static_cast<uint16_t>(at + 1))) {
    const char before = at == 0 ? ' ' : options.text[at - 1];
    const uint16_t after = static_cast<uint16_t>(at + name.length);
    if ((before != ' ' && before != '/' && before != ':' && before != '&') ||
        after >= options.length || (options.text[after] != '=' && options.text[after] != ':')) {
      continue;
    }
    const StrVal rest = slice(options, static_cast<uint16_t>(after + 1), options.length);
    uint16_t stop = FindAny(rest, 0, Lit(" /&"), false);
    if (stop == kNotFound) stop = rest.length;
    const StrVal value = slice(rest, 0, stop);
    *line = EvaluateInteger(Item(value, ':', 1));
    *count = EvaluateInteger(Item(value, ':', 2));
    return true;
  }
  return false;
}

// ---- placing and printing one line ---------------------------------------------------------

// The device line a line goes to (before page folding).
int32_t placement(const Walk& w, const LayoutLineView& v) noexcept {
  const OutputDevice& d = *w.device;
  if (isConditional(v)) {
    const uint16_t column = v.column ? v.column : 1;
    return d.column > column ? d.line + 1 : d.line;
  }
  if (v.kind == LayoutKind::kRelative && w.previous_number >= 0) {
    return w.previous_line + (static_cast<int32_t>(v.line) - w.previous_number);
  }
  return v.line;
}

// Positions the device at (line, column); a line beyond the page is folded onto the next
// page, one below the first line onto the first.
ErrCode positionAt(Walk& w, int32_t line, uint16_t column) noexcept {
  const int32_t page = w.device->lines_per_page;
  if (line < 1) line = 1;
  if (page > 0 && line > page) line = (line - 1) % page + 1;
  if (line > 0xFFFF) line = 0xFFFF;
  return DevicePosition(w.device, static_cast<uint16_t>(line), column ? column : 1);
}

// Adds a printed number to accumulator element `index`, creating the accumulators when the
// run has not.
ErrCode accumulate(uint16_t index, int32_t scaled) noexcept {
  ErrCode e = ArrayAccumulate(kAccumulatorArray, index, scaled, true);
  if (e == err::kDimStructError && ArrayFind(kAccumulatorArray) == kNotFound) {
    const int16_t bound = kAccumulatorBound;
    e = ArrayCreate(kAccumulatorArray, 1, &bound, nullptr);
    if (e == 0) e = ArrayAccumulate(kAccumulatorArray, index, scaled, true);
  }
  return e;
}

// The template field as a mask: bracket-expanded, and a ",.#" given the decimals of _DX (of
// _PRECIS when _DX is 0) in place of its "#". Pushed or a view.
StrVal fieldMask(StrVal field) noexcept {
  StrVal mask = field;
  if (FindChar(field, 0, '[', true) != kNotFound) {
    mask = ExpandBrackets(field, bracket::kLayoutField);
    if (mask.IsError()) return mask;
  }
  const uint16_t at = FindText(mask, Lit(",.#"), true);
  if (at == kNotFound) return mask;
  int16_t decimals = IntegerVar(sysint::kDx);
  if (decimals == 0) decimals = static_cast<int16_t>(Precision());
  decimals = std::clamp<int16_t>(decimals, 0, 9);
  char* bytes = AreaPushBytes(mask.length, 255);
  if (bytes == nullptr) return ErrStr(err::kOutOfMemory);
  std::copy(mask.begin(), mask.end(), bytes);
  bytes[at + 2] = static_cast<char>('0' + decimals);
  return StrVal{bytes, mask.length};
}

// The text printed for one template field: the expression's value put into the field's mask.
// A number is first added to accumulator `accumulator` (0: none). Pushed, or the error value.
StrVal fieldText(StrVal field, StrVal expression, uint16_t accumulator) noexcept {
  uint16_t kind = kKindNumber;
  const ErrCode r = Evaluate(expression, &kind);
  // A cancellation inside the expression ends the line like an error; the caller's frame
  // releases the value it left.
  if (r >= err::kFirstError || r == err::kUserCanceled) return ErrStr(r);
  StrVal value = AreaTopString();
  if (kind == kKindNumber) {
    const int32_t scaled = NumberValue(value);
    if (accumulator != 0) {
      if (const ErrCode e = accumulate(accumulator, scaled)) return ErrStr(e);
    }
    value = NumberToText(scaled, Precision());
    if (value.IsError()) return value;
  }
  // An empty field has no mask to fill: the value prints as it is.
  if (field.length == 0) return value;
  const StrVal mask = fieldMask(field);
  if (mask.IsError()) return mask;
  return Mask(mask, value, kMaskAuto);
}

// Writes the template fields of the line, separated by one blank.
ErrCode printFields(Walk& w, const LayoutLineView& v, uint16_t trigger, bool group) noexcept {
  OutputDevice* d = w.device;
  const int32_t total_base = optionInteger(v.options, keyword::kTotalBase);
  uint16_t file = 0;
  if (group && v.expressions.length == 0) {
    const uint16_t current = static_cast<uint16_t>(IntegerVar(sysint::kCurFil));
    if (IsDeclaredFile(current)) file = current;
  }
  uint16_t start = 0;
  for (uint16_t i = 1; start <= v.templ.length; ++i) {
    AreaFrame frame;
    uint16_t bar = FindChar(v.templ, start, '|', true);
    if (bar == kNotFound) bar = v.templ.length;
    const StrVal field = slice(v.templ, start, bar);
    start = static_cast<uint16_t>(bar + 1);

    StrVal expression = TrimBlanks(Item(v.expressions, ',', i), kTrimBoth);
    if (expression.length == 0 && file != 0 && i <= FileFieldCount(file)) {
      expression = FieldRefText(file, i);
      if (expression.IsError()) return StrCheck(expression);
    }
    StrVal text = field;
    if (expression.length != 0) {
      const uint16_t accumulator =
          total_base > 0 ? static_cast<uint16_t>(std::min<int32_t>(total_base + i - 1, 0xFFFF))
                         : 0;
      text = fieldText(field, expression, accumulator);
      if (text.IsError()) return StrCheck(text);
    }
    if (i > 1) {
      if (const ErrCode e = DevicePrint(d, Lit(" "))) return e;
    }
    if (text.length != 0) {
      if (const ErrCode e = DevicePrint(d, text)) return e;
    }
    if (i == trigger && w.run->progress.renew != nullptr) {
      w.run->progress.renew(w.run->progress.user);
    }
  }
  return 0;
}

// Prints a line at device line `line`: WD replaces the device's width meanwhile.
ErrCode printLine(Walk& w, const LayoutLineView& v, int32_t line, uint16_t trigger,
                  bool group) noexcept {
  OutputDevice* d = w.device;
  if (d->status != 0) return d->status;
  const uint16_t width = d->width;
  {
    AreaFrame frame;
    const StrVal wd = optionText(v.options, keyword::kWidth);
    if (!wd.IsError() && wd.length != 0) {
      d->width = static_cast<uint16_t>(std::max<int16_t>(EvaluateInteger(wd), 0));
    }
  }
  ErrCode e = positionAt(w, line, v.column);
  if (e == 0) e = printFields(w, v, trigger, group);
  if (d->width != width) {
    d->width = width;
    DevicePublish(d, false);
  }
  if (e != 0) return e;
  w.previous_number = v.line;
  w.previous_line = d->line;
  return 0;
}

// A line outside a group's records: a false condition skips it.
ErrCode printStandalone(Walk& w, const LayoutLineView& v) noexcept {
  if (isConditional(v)) {
    const ErrCode t = EvaluateTruth(v.condition);
    if (t >= err::kUserCanceled) return t;
    if (t == 0) return 0;
  }
  return printLine(w, v, placement(w, v), 0, false);
}

// ---- record groups ---------------------------------------------------------------------------

struct Group {
  uint16_t item = 0;       // the group line
  uint16_t block_end = 0;  // one past its last line
  int32_t span = 0;        // lines its relative lines reach below the group line
  int32_t room = 0;        // last line a record may start on
};

struct GroupOptions {
  StrVal at_end;
  StrVal break_end;
  StrVal page_break;
  StrVal condition;  // the group condition with COND$
  int32_t line_step = 0;
  int32_t extra_step = 0;
  bool has_continue = false;
  int32_t continue_line = 0;
  int32_t continue_count = 0;
};

// The lines of the group at `item`: the relative and conditional lines that follow it.
ErrCode measureGroup(const Walk& w, uint16_t item, const LayoutLineView& head,
                     Group* g) noexcept {
  g->item = item;
  int32_t reach = 0;
  int32_t number = head.line;
  uint16_t j = static_cast<uint16_t>(item + 1);
  for (; j < w.end; ++j) {
    AreaFrame frame;
    LayoutLineView v;
    if (const ErrCode e = readLine(j, &v)) return e;
    if (isConditional(v)) continue;
    if (v.kind != LayoutKind::kRelative) break;
    reach += static_cast<int32_t>(v.line) - number;
    number = v.line;
    g->span = std::max(g->span, reach);
  }
  g->block_end = j;
  return 0;
}

// The page room: MAXLINE% (negative counts back from the page height), else the line number of
// the next field line minus 2, else the page height minus 3.
ErrCode measureRoom(const Walk& w, const LayoutLineView& head, Group* g) noexcept {
  const int32_t height = w.device->lines_per_page;
  const int32_t max_line = optionInteger(head.options, keyword::kMaxLine);
  if (max_line > 0) {
    g->room = max_line;
    return 0;
  }
  if (max_line < 0) {
    g->room = height > 0 ? height + max_line : kUnlimitedRoom;
    return 0;
  }
  for (uint16_t j = static_cast<uint16_t>(g->item + 1); j < w.end; ++j) {
    AreaFrame frame;
    LayoutLineView v;
    if (const ErrCode e = readLine(j, &v)) return e;
    if (!isConditional(v) && v.kind == LayoutKind::kField) {
      g->room = static_cast<int32_t>(v.line) - 2;
      return 0;
    }
  }
  g->room = height > 0 ? height - 3 : kUnlimitedRoom;
  return 0;
}

// Reads the options of a group line; the texts are pushed (they live in the caller's frame).
ErrCode readGroupOptions(const Walk& w, const LayoutLineView& head, GroupOptions* o) noexcept {
  const StrVal options = head.options;
  o->at_end = AreaPushCopy(optionText(options, keyword::kAtEnd));
  if (o->at_end.length == 0 && TestIntegerBits(sysint::kUpStat, kUpStatMovingAtEnd)) {
    o->at_end = kMovingAtEnd;
  }
  StrVal break_end = AreaPushCopy(optionText(options, keyword::kBreakEnd));
  if (break_end.length == 0) break_end = kDefaultBreakEnd;
  o->break_end = SubstituteMarker(break_end, w.key_text);
  o->page_break = AreaPushCopy(optionText(options, keyword::kBreak));
  if (o->page_break.length == 0) o->page_break = kDefaultBreak;
  const StrVal own = AreaPushCopy(optionText(options, keyword::kCondition));
  const StrVal run = AreaPushCopy(EnvRead(env::kSystemTexts, kGroupConditionItem));
  if (own.IsError() || run.IsError()) return err::kOutOfMemory;
  if (own.length != 0 && run.length != 0) {
    o->condition = AreaFormat(0xFFFF, "(%.*s)&&(%.*s)", static_cast<int>(run.length), run.text,
                              static_cast<int>(own.length), own.text);
  } else {
    o->condition = own.length != 0 ? own : run;
  }
  for (const StrVal s : {o->at_end, o->break_end, o->page_break, o->condition}) {
    if (s.IsError()) return StrCheck(s);
  }
  o->line_step = optionInteger(options, keyword::kLineStep);
  o->extra_step = optionInteger(options, keyword::kExtraStep);
  o->has_continue = continueOption(options, &o->continue_line, &o->continue_count);
  return 0;
}

// Prints the page-overflow lines around the group; *resume receives the group line the
// printing goes on with (the group itself unless CONTINUE% steps back).
ErrCode pageOverflow(Walk& w, const Group& g, const GroupOptions& o, uint16_t* resume) noexcept {
  *resume = g.item;
  // The foot of the page: up to the next group line.
  for (uint16_t j = g.block_end; j < w.end; ++j) {
    AreaFrame frame;
    LayoutLineView v;
    if (const ErrCode e = readLine(j, &v)) return e;
    if (v.kind == LayoutKind::kGroup) break;
    if (v.overflow) {
      if (const ErrCode e = printStandalone(w, v)) return e;
    }
  }
  // The head of the next page, leaving out the lines of other groups.
  for (uint16_t j = w.first; j < g.item;) {
    AreaFrame frame;
    LayoutLineView v;
    if (const ErrCode e = readLine(j, &v)) return e;
    if (v.kind == LayoutKind::kGroup) {
      Group other;
      if (const ErrCode e = measureGroup(w, j, v, &other)) return e;
      j = other.block_end;
      continue;
    }
    if (v.overflow) {
      if (const ErrCode e = printStandalone(w, v)) return e;
    }
    ++j;
  }
  if (!o.has_continue) return 0;
  const int32_t height = w.device->lines_per_page;
  const int32_t limit = o.continue_line < 0 ? height + o.continue_line : o.continue_line;
  if (w.device->line <= limit || o.continue_count <= 0) return 0;
  // Step back over continue_count group lines.
  int32_t left = o.continue_count;
  int32_t j = g.item;
  while (left > 0) {
    if (--j < w.first) return err::kProcedureExecution;
    AreaFrame frame;
    LayoutLineView v;
    if (const ErrCode e = readLine(static_cast<uint16_t>(j), &v)) return e;
    if (v.kind == LayoutKind::kGroup) --left;
  }
  *resume = static_cast<uint16_t>(j);
  return 0;
}

// Moves to the group's next record. *ended when the data has ended.
ErrCode advance(const Walk& w, uint16_t file, const GroupOptions& o, bool* ended) noexcept {
  *ended = true;
  if (o.at_end.length != 0) {
    const ErrCode t = EvaluateTruth(o.at_end);
    if (t >= err::kUserCanceled) return t;
    *ended = t == 1;
    return 0;
  }
  if (file == 0) return 0;
  if (InRange(file, 0, w.key_text) != 0) return 0;
  const ErrCode r = ScanRecords(file, kGroupScanFlags, o.condition, w.key_text);
  if (r >= err::kUserCanceled) return r;
  *ended = r != 0;
  return 0;
}

bool onRecord(uint16_t file) noexcept {
  if (file == 0) return true;
  const DataFileCtrl* slot = DataFileSlot(file);
  return slot != nullptr && slot->last_status < movestatus::kPastEnd;
}

// Prints the group's other lines for the current record.
ErrCode printGroupLines(Walk& w, const Group& g) noexcept {
  for (uint16_t j = static_cast<uint16_t>(g.item + 1); j < g.block_end; ++j) {
    AreaFrame frame;
    LayoutLineView v;
    if (const ErrCode e = readLine(j, &v)) return e;
    if (const ErrCode e = printStandalone(w, v)) return e;
  }
  return 0;
}

// Runs the record group whose line is `item`. *next receives the item the walk goes on with.
ErrCode runGroup(Walk& w, uint16_t item, uint16_t* next) noexcept {
  AreaFrame frame;
  LayoutLineView head;
  if (const ErrCode e = readLine(item, &head)) return e;
  Group g;
  if (const ErrCode e = measureGroup(w, item, head, &g)) return e;
  if (const ErrCode e = measureRoom(w, head, &g)) return e;
  GroupOptions o;
  if (const ErrCode e = readGroupOptions(w, head, &o)) return e;
  *next = g.block_end;

  const int16_t current = IntegerVar(sysint::kCurFil);
  const uint16_t file = IsDeclaredFile(static_cast<uint16_t>(current))
                            ? static_cast<uint16_t>(current)
                            : 0;
  const int32_t line_step = std::max<int32_t>(o.line_step, 1);
  int32_t position = placement(w, head);
  bool fresh = true;  // nothing printed since the group began or the page overflowed

  // Prints the overflow lines; *leave when CONTINUE% sends the walk back to an earlier group.
  const auto overflow = [&](bool* leave) noexcept -> ErrCode {
    uint16_t resume = item;
    if (const ErrCode e = pageOverflow(w, g, o, &resume)) return e;
    *leave = resume != item;
    if (*leave) *next = resume;
    position = placement(w, head);
    fresh = true;
    return 0;
  };

  while (onRecord(file)) {
    AreaFrame record;
    if (canceled(w)) return err::kUserCanceled;
    const ErrCode t = EvaluateTruth(o.condition);
    if (t >= err::kUserCanceled) return t;
    bool printed = false;
    if (t == 1) {
      position += o.extra_step;
      if (!fresh && position + g.span > g.room) {
        bool leave = false;
        if (const ErrCode e = overflow(&leave)) return e;
        if (leave) return 0;
        position += o.extra_step;
      }
      if (const ErrCode e = printLine(w, head, position, 1, true)) return e;
      if (const ErrCode e = printGroupLines(w, g)) return e;
      position = w.device->line + line_step;
      printed = true;
      fresh = false;
    }
    bool ended = true;
    if (const ErrCode e = advance(w, file, o, &ended)) return e;
    if (ended) break;
    const ErrCode stop = EvaluateTruth(o.break_end);
    if (stop >= err::kUserCanceled) return stop;
    if (stop == 1) break;
    if (printed) {
      const ErrCode page = EvaluateTruth(o.page_break);
      if (page >= err::kUserCanceled) return page;
      if (page == 1) {
        bool leave = false;
        if (const ErrCode e = overflow(&leave)) return e;
        if (leave) return 0;
      }
    }
  }
  return 0;
}

// The walk over every line of the layout.
ErrCode walkLayout(Walk& w) noexcept {
  for (uint16_t i = w.first; i < w.end;) {
    if (canceled(w)) return err::kUserCanceled;
    AreaFrame frame;
    LayoutLineView v;
    if (const ErrCode e = readLine(i, &v)) return e;
    if (isConditional(v)) {
      const ErrCode t = EvaluateTruth(v.condition);
      if (t >= err::kUserCanceled) return t;
      if (t == 0) {
        if (v.kind == LayoutKind::kGroup) {
          Group skipped;
          if (const ErrCode e = measureGroup(w, i, v, &skipped)) return e;
          i = skipped.block_end;
        } else {
          ++i;
        }
        continue;
      }
    }
    if (v.kind == LayoutKind::kGroup) {
      uint16_t next = i;
      if (const ErrCode e = runGroup(w, i, &next)) return e;
      i = next;
      continue;
    }
    if (const ErrCode e = printLine(w, v, placement(w, v), 0, false)) return e;
    ++i;
  }
  return 0;
}

// A walk over the run's range of section 8 (cut to the section's count).
Walk walkOf(LayoutRun* run) noexcept {
  Walk w;
  w.run = run;
  w.device = run->device;
  const uint16_t count = EnvCount(kLayoutSection);
  w.end = std::min(run->end, count);
  w.first = std::min(run->first, w.end);
  if (!run->key_text.IsError()) w.key_text = run->key_text;
  return w;
}

}  // namespace

ErrCode LayoutPrint(LayoutRun* run) noexcept {
  if (run == nullptr || run->device == nullptr) return err::kInternalError;
  run->completed = false;
  if (run->device->status != 0) return run->device->status;
  Walk w = walkOf(run);
  AreaFrame frame;
  if (const ErrCode e = walkLayout(w)) return e;
  if (const ErrCode e = DevicePosition(run->device, 1, 1)) return e;
  run->completed = true;
  return 0;
}

ErrCode LayoutPrintLine(LayoutRun* run, uint16_t item, uint16_t trigger_field,
                        int32_t line) noexcept {
  if (run == nullptr || run->device == nullptr) return err::kInternalError;
  Walk w = walkOf(run);
  if (item < w.first || item >= w.end) return err::kDataOutBound;
  AreaFrame frame;
  LayoutLineView v;
  if (const ErrCode e = readLine(item, &v)) return e;
  return printLine(w, v, line != 0 ? line : placement(w, v), trigger_field,
                   v.kind == LayoutKind::kGroup);
}

ErrCode LayoutPageOverflow(LayoutRun* run, uint16_t group) noexcept {
  if (run == nullptr || run->device == nullptr) return err::kInternalError;
  Walk w = walkOf(run);
  if (group < w.first || group >= w.end) return err::kDataOutBound;
  AreaFrame frame;
  LayoutLineView head;
  if (const ErrCode e = readLine(group, &head)) return e;
  Group g;
  if (const ErrCode e = measureGroup(w, group, head, &g)) return e;
  GroupOptions o;
  if (const ErrCode e = readGroupOptions(w, head, &o)) return e;
  uint16_t resume = group;
  return pageOverflow(w, g, o, &resume);
}

}  // namespace zuda
