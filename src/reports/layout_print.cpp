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
//    plus LINESTEP% (at least 1, so records never overwrite each other). Output that filled
//    the width exactly ended on its own line, although the device's line break after it
//    already stands the device on the next one (so a full-width record line takes one line).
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
//
// What a group reads once instead of for every record:
//  - the fields a group line without expressions prints: the reference text of field i of the
//    current file is resolved once and the field read from the record buffer directly, while
//    the file's field names (environment section 3, by its version) and field count stay as
//    they were; a field that does not read that way is evaluated by its text as before;
//  - the group line's WD and TOTALBASE% texts, while _AUX stays 0 (no keyword prefix); a
//    plain small number among them is read without the evaluator;
//  - the group line's expressions that are one field reference NAME{FILE} of a named file:
//    read from the record buffer as the evaluator reads them, while the field names stay;
//  - the default BRKEND$: the current key is compared with the key text followed by "~" by
//    the data layer (CompareCurrentKey) instead of its text being expanded and evaluated; an
//    empty key text sets no bound (a key that sorts after "~" does not end the group);
//  - the plans of COND$, ATEND$ and BREAK$ when they are texts that may have one (variables,
//    literals, operators and a few computing functions); field expressions that are no direct
//    field reference go through the evaluator, whose cache keeps the plans of such texts;
//  - the group line's template fields and their masks prepared for placing (PrepareMask),
//    while _DX, _PRECIS and the mask parameters stay; a line whose every field reads directly
//    is then assembled in one buffer and printed in one piece (printDirectLine).
//
// Numbers that do not fit: numbers are 32-bit scaled integers. A field whose text reads past
// that form, a total of TOTALBASE% that passes it (summed in 64 bits; it then holds
// kOverflowMark for good) and an expression reading such a total print as a row of "*" in
// their mask's width, never as the wrapped value; the run is told (LayoutRun::overflowed) and
// ends with 168 once its output is complete.
//
// A group that never ends: with ATEND$ the data ends only when ATEND$ says so. A group that
// goes round kStillRoundsAllowed times in a row without its file moving ends with 129.
// The device may hold printed output in its buffer (the report run's own device). Before an
// expression runs that could read or write files (any call outside kQuietFunctions, or a
// bracket), the output is flushed, so the expression sees the file as an unbuffered device
// leaves it; every print of the layout ends with a flush.
#include <algorithm>
#include <climits>
#include <cstring>

#include "core/env_table.h"
#include "core/error_record.h"
#include "core/string_area.h"
#include "core/text.h"
#include "data/dictionary.h"
#include "data/engine.h"
#include "data/field_refs.h"
#include "data/index.h"
#include "data/storage.h"
#include "data/key_compare.h"
#include "data/record_ops.h"
#include "expr/eval.h"
#include "expr/scan.h"
#include "expr/store.h"
#include "format/language.h"
#include "format/masks.h"
#include "expr/brackets.h"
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
// The field types the evaluator reads as numbers.
constexpr StrVal kNumericFieldTypes = Lit("NL123456789");
// A number that does not fit the 32-bit scaled form: the value a total takes once it passed
// the form (no sum reaches it without passing), printed as a row of "*" like any value that
// does not fit. Without a mask the row is as wide as the widest number prints.
constexpr int32_t kOverflowMark = INT32_MIN;
constexpr uint16_t kOverflowWidthWithoutMask = 11;
// Lines offered by a device without pages.
constexpr int32_t kUnlimitedRoom = INT32_MAX / 2;
// An ATEND$ value alone decides when a group's data has ended; one that never says so while
// the group never moves its file would print for ever. A group that goes round this many times
// in a row with its file where it was (any number of times without a file) ends with 129
// (LOOPFAILURE), naming its line and ATEND$ in the pending message.
constexpr uint32_t kStillRoundsAllowed = 10000;
// ExpressionPlan::state of a text that has no plan.
constexpr uint8_t kPlanRefusedState = 2;

// The fields a group line without expressions prints, resolved once: the reference text of
// field i of the current file resolves to the same field for as long as the file's field
// names (environment section 3) and field count stay as they are.
constexpr uint16_t kResolvedFields = 32;
enum class FieldRoute : uint8_t { kUnknown, kDirect, kEvaluate };
struct ResolvedFields {
  uint16_t file = 0;
  uint16_t field_count = 0;
  uint32_t names_version = 0;
  FieldRoute route[kResolvedFields] = {};
  FieldReference ref[kResolvedFields];
  uint16_t offset[kResolvedFields] = {};  // the field in the record (FieldDef)
  uint16_t width[kResolvedFields] = {};
};

// The options a line reads every time it prints (WD, TOTALBASE%), taken from the line once.
// They hold while _AUX is what it was when they were taken and 0 or below (no keyword prefix).
// A field read straight from the record buffer: its reference and where it lies.
struct DirectField {
  FieldReference ref;
  uint16_t offset = 0;
  uint16_t width = 0;
};

// A direct group line's fields as printDirectLine found them for one file, kept while the
// file, its field names (environment section 3, by its version), its field count and
// TOTALBASE% stay as they were. A line that cannot be printed directly under those is
// remembered as such (usable false).
enum class DirectKind : uint8_t { kTemplate, kText, kNumber };
struct DirectPlan {
  bool tried = false;
  bool usable = false;
  uint16_t file = 0;
  uint32_t names_version = 0;
  uint16_t field_count = 0;
  int32_t total_base = 0;
  uint32_t room = 0;          // most bytes the assembled line takes
  uint32_t record_end = 0;    // where the farthest field ends in the record
  uint16_t last_total = 0;    // highest accumulator element added to, 0: none
  bool need_language = false;  // a numeric mask shows the language's characters
  DirectKind kind[kResolvedFields] = {};
  uint16_t offset[kResolvedFields] = {};
  uint16_t width[kResolvedFields] = {};
  uint16_t accumulator[kResolvedFields] = {};
  // The accumulators' array, found by its name while the variable names stay as they were.
  uint32_t array_names_version = 0;
  uint16_t array = kNotFound;
};

struct LineOptions {
  bool taken = false;
  int16_t aux = 0;
  StrVal width;       // the WD text (pushed in the taker's frame)
  StrVal total_base;  // the TOTALBASE% text
  // Expressions that are one reference NAME{FILE} to a field of a named file: read from the
  // record buffer as the evaluator would read them, while the field names (environment
  // section 3, by its version) stay as they were.
  uint32_t names_version = 0;
  bool explicit_direct[kResolvedFields] = {};
  DirectField explicit_field[kResolvedFields];
  // The masks of the template fields without brackets, as fieldMask makes them, with a compact
  // decimal count expanded, while _DX, _PRECIS and the mask parameters (environment section 0,
  // by its version) stay as they were (views of the line or pushed in the taker's frame).
  int16_t mask_dx = 0;
  uint16_t mask_precision = 0;
  uint32_t mask_parameters_version = 0;
  bool mask_ready[kResolvedFields] = {};
  StrVal mask[kResolvedFields];
  // The same masks prepared for placing (PrepareMask), under the same versions.
  PreparedMask prepared[kResolvedFields];
  // The template's fields as slices of the template (when it has at most kResolvedFields).
  bool slices_ready = false;
  uint16_t field_total = 0;
  uint16_t field_from[kResolvedFields] = {};
  uint16_t field_length[kResolvedFields] = {};
  // What printDirectLine found for the line (kept by it between records).
  mutable DirectPlan plan;
};

struct Walk {
  LayoutRun* run = nullptr;
  OutputDevice* device = nullptr;
  uint16_t first = 0;
  uint16_t end = 0;
  int32_t previous_number = -1;  // line number of the last line printed; -1 none yet
  int32_t previous_line = 0;     // the device line its output ended on
  StrVal key_text = kEmptyText;
  ResolvedFields fields;
};

// The field `ref` (an element of w.fields.ref) with its place in the record.
DirectField directOf(const Walk& w, const FieldReference* ref) noexcept {
  const auto k = static_cast<size_t>(ref - w.fields.ref);
  return DirectField{*ref, w.fields.offset[k], w.fields.width[k]};
}

// Notes the first value of the print that did not fit its 32-bit scaled form: the print goes
// on (the value prints as stars) and the run reports 168 at its end.
void noteOverflow(Walk& w, StrVal what) noexcept {
  LayoutRun& run = *w.run;
  if (run.overflowed) return;
  run.overflowed = true;
  const uint16_t n = what.IsError() ? 0
                     : what.length < sizeof run.overflow_name ? what.length
                                                              : sizeof run.overflow_name;
  if (n != 0) std::memcpy(run.overflow_name, what.text, n);
  run.overflow_name_length = n;
}

bool blankOrTab(char c) noexcept { return c == ' ' || c == '\t'; }

// The text trimmed of blanks and tabs at both ends, as TrimBlanks trims it.
StrVal trimmedView(StrVal text) noexcept {
  while (text.length != 0 && blankOrTab(text.text[0])) {
    ++text.text;
    --text.length;
  }
  while (text.length != 0 && blankOrTab(text.text[text.length - 1])) --text.length;
  return text;
}

constexpr uint64_t kScaledLimit = static_cast<uint64_t>(INT32_MAX);

// The magnitude of a number text (trimmed) in the scaled form (value x 10^decimals), read as the
// evaluator reads it (sign, digits, "." and digits, the first dropped digit rounding); a
// magnitude past INT32_MAX reads as INT32_MAX + 1 (no wrap however long the text). *negative
// tells the sign.
uint64_t scaledMagnitude(StrVal t, uint16_t decimals, bool* negative) noexcept {
  uint16_t k = 0;
  *negative = false;
  if (k < t.length && (t[k] == '-' || t[k] == '+')) {
    *negative = t[k] == '-';
    ++k;
  }
  const auto add = [](uint64_t value, char digit) {
    const uint64_t next = value * 10 + static_cast<uint64_t>(digit - '0');
    return next > kScaledLimit ? kScaledLimit + 1 : next;
  };
  uint64_t value = 0;
  for (; k < t.length && t[k] >= '0' && t[k] <= '9'; ++k) value = add(value, t[k]);
  uint16_t taken = 0;
  bool round_up = false;
  if (k < t.length && t[k] == '.') {
    for (++k; k < t.length && t[k] >= '0' && t[k] <= '9'; ++k) {
      if (taken < decimals) {
        value = add(value, t[k]);
      } else if (taken == decimals) {
        round_up = t[k] >= '5';
      }
      if (taken < 0xFFFF) ++taken;
    }
  }
  for (uint16_t d = taken; d < decimals && value <= kScaledLimit; ++d) value = add(value, '0');
  if (round_up && value <= kScaledLimit) ++value;
  return value;
}

// Whether a number text reads within the 32-bit scaled form without wrapping (see
// scaledMagnitude). The lowest value, -2^31, is the mark of a total that did not fit and so
// does not count as fitting. A text with a "D" exponent is not judged here.
bool scaledFits(StrVal text, uint16_t decimals) noexcept {
  const StrVal t = text.IsError() ? text : trimmedView(text);
  if (FindChar(t, 0, 'D', true) != kNotFound) return true;
  bool negative = false;
  return scaledMagnitude(t, decimals, &negative) <= kScaledLimit;
}

// A condition's truth: the literals "0" and "1" are read here, every other text evaluated.
ErrCode truthOf(StrVal text) noexcept {
  if (text.length == 1 && (text.text[0] == '0' || text.text[0] == '1')) return text.text[0] - '0';
  return EvaluateTruth(text);
}

// ---- the device's file while expressions run ------------------------------------------------

// Functions that neither read nor write plain files nor run procedures: an expression that calls
// nothing else cannot look at the report's output file, so the output may stay in the device's
// buffer while it runs.
constexpr StrVal kQuietFunctions =
    Lit("_#,KEY$,IER,FN$TRIM,FN#SLEN,FN$MIDS,FN$CHNG,FN$CHRS,FN$DATE,FN$MASK,FN#VALN,FN$PARM,"
        "FN#PARM,CHK#,CHK$,TIME$,FN#ACUM,FN$FLDS,SORT$,ENVELOP$,FILEFIND,FILEREL,FILELOCATE");

bool nameByte(uint8_t c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || c == '#';
}

// Whether every call in the expression is one of kQuietFunctions (quoted text is skipped; a
// bracket, which may expand into anything, makes the expression not quiet).
bool quietExpression(StrVal text) noexcept {
  for (uint16_t i = 0; i < text.length; ++i) {
    const char c = text.text[i];
    if (c == '\'' || c == '"') {
      const uint16_t close = FindChar(text, static_cast<uint16_t>(i + 1), c, true);
      if (close == kNotFound) return false;
      i = close;
      continue;
    }
    if (c == '[') return false;
    if (c != '(') continue;
    uint16_t from = i;
    while (from > 0 && nameByte(static_cast<uint8_t>(text.text[from - 1]))) --from;
    if (from == i) continue;  // a parenthesis of its own
    const StrVal name{text.text + from, static_cast<uint16_t>(i - from)};
    if (ItemIndex(kQuietFunctions, name, ',') == 0) return false;
  }
  return true;
}

// Before an expression runs: unless it is quiet, the output printed so far reaches the file, so
// that whatever the expression reads or writes there comes after it.
void settle(const Walk& w, StrVal expression) noexcept {
  if (DeviceHasPending(*w.device) && !quietExpression(expression)) (void)DeviceFlush(w.device);
}

// The same for an expression already known to be quiet or not.
void settle(const Walk& w, bool quiet) noexcept {
  if (!quiet && DeviceHasPending(*w.device)) (void)DeviceFlush(w.device);
}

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
int32_t optionInteger(const Walk& w, StrVal options, uint16_t k) noexcept {
  AreaFrame frame;
  const StrVal value = optionText(options, k);
  if (value.IsError() || value.length == 0) return 0;
  settle(w, value);
  return EvaluateInteger(value);
}

// CONTINUE%=line:count. False when the option is absent.
bool continueOption(const Walk& w, StrVal options, int32_t* line, int32_t* count) noexcept {
  AreaFrame frame;
  settle(w, options);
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
// The sum is taken in 64 bits: a total that passes the 32-bit scaled form becomes the mark
// kOverflowMark, which stays (and prints as stars) whatever is added to it later; *fits (may
// be null) is cleared when the total does not fit.
ErrCode accumulate(uint16_t index, int32_t scaled, bool* fits) noexcept {
  uint16_t array = ArrayFind(kAccumulatorArray);
  if (array == kNotFound) {
    const int16_t bound = kAccumulatorBound;
    if (const ErrCode e = ArrayCreate(kAccumulatorArray, 1, &bound, &array)) return e;
  }
  ArrayDescriptor d;
  if (!ArrayDescriptorOf(array, &d) || d.element_kind != VarType::kNumber ||
      d.dimension_count != 1) {
    return err::kDimStructError;
  }
  if (index >= d.element_count) return err::kDataOutBound;
  char* p = d.elements + static_cast<uint32_t>(index) * d.element_size;
  int32_t old = 0;
  std::memcpy(&old, p, sizeof old);
  const int64_t sum = static_cast<int64_t>(old) + scaled;
  int32_t total = static_cast<int32_t>(sum);
  if (old == kOverflowMark || scaled == kOverflowMark || sum > INT32_MAX || sum <= INT32_MIN) {
    total = kOverflowMark;
    if (fits != nullptr) *fits = false;
  }
  std::memcpy(p, &total, sizeof total);
  return 0;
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

// Half 1 of one file's record buffer as a line's direct reads found it, so that the fields of
// a line look the buffer up once. The view holds while no environment section up to the
// buffers' own changed (the items before it are where its bytes start) and nothing was
// evaluated since it was taken (an expression may declare files or close them).
struct HalfView {
  uint16_t file = 0;  // 0: none taken
  StrVal half;
  uint32_t versions[kRecordBufferSection + 1] = {};
  uint32_t forgotten = 0;  // times Forget was called: what the line took before may be stale

  void Forget() noexcept {
    file = 0;
    ++forgotten;
  }
  StrVal Of(uint16_t f) noexcept {
    if (f != 0 && f == file) {
      bool same = true;
      for (uint16_t s = 0; s <= kRecordBufferSection; ++s) {
        same = same && versions[s] == EnvSectionVersion(s);
      }
      if (same) return half;
    }
    file = 0;
    const StrVal view = RecordBufferView(f, bufview::kCurrent);
    if (view.IsError() || f == 0) return view;
    file = f;
    half = view;
    for (uint16_t s = 0; s <= kRecordBufferSection; ++s) versions[s] = EnvSectionVersion(s);
    return view;
  }
};

// A field of the current record read as the evaluator reads the reference: a numeric type as
// a number, any other as its text. False (nothing left pushed) when the read fails; the caller
// then evaluates the reference text, which fails the same way and reports it.
// *fits is cleared for a number whose text does not fit the 32-bit scaled form.
bool readDirect(const DirectField& field, HalfView* halves, uint16_t* kind, bool* fits) noexcept {
  const FieldReference& ref = field.ref;
  const FieldReferenceHooks* hooks = FieldHooks();
  if (hooks == nullptr || hooks->read == nullptr) return false;
  const AreaMark mark = AreaTop();
  StrVal text;
  if (hooks == DataFieldReferenceHooks()) {
    // The data layer reads the field's bytes from half 1 of the record buffer.
    const StrVal half = halves->Of(ref.file);
    if (half.IsError() || static_cast<uint32_t>(field.offset) + field.width > half.length) {
      return false;
    }
    text = AreaPushCopy(StrVal{half.text + field.offset, field.width});
  } else {
    text = hooks->read(ref);
  }
  if (text.IsError()) {
    AreaRelease(mark);
    return false;
  }
  *kind = kKindText;
  if (FindChar(kNumericFieldTypes, 0, ref.type, true) != kNotFound && ref.type != 0) {
    *fits = scaledFits(text, Precision());
    if (PushNumberValue(TextToNumber(text)).IsError()) {
      AreaRelease(mark);
      return false;
    }
    *kind = kKindNumber;
  }
  return true;
}

// Whether an expression reads an accumulator element _#(n), n written as digits, that holds
// the mark of a total that did not fit: whatever it computes from it did not fit either.
bool readsOverflowedTotal(StrVal expression) noexcept {
  const uint16_t array = ArrayFind(kAccumulatorArray);
  ArrayDescriptor d;
  if (array == kNotFound || !ArrayDescriptorOf(array, &d) ||
      d.element_kind != VarType::kNumber || d.dimension_count != 1) {
    return false;
  }
  for (uint16_t at = FindText(expression, Lit("_#("), true); at != kNotFound;) {
    uint16_t k = static_cast<uint16_t>(at + 3);
    uint32_t index = 0;
    while (k < expression.length && expression[k] >= '0' && expression[k] <= '9' &&
           index <= 0xFFFF) {
      index = index * 10 + static_cast<uint32_t>(expression[k] - '0');
      ++k;
    }
    if (k > at + 3 && k < expression.length && expression[k] == ')' && index < d.element_count) {
      int32_t value = 0;
      std::memcpy(&value, d.elements + index * d.element_size, sizeof value);
      if (value == kOverflowMark) return true;
    }
    const StrVal rest{expression.text + k, static_cast<uint16_t>(expression.length - k)};
    const uint16_t next = FindText(rest, Lit("_#("), true);
    at = next == kNotFound ? kNotFound : static_cast<uint16_t>(k + next);
  }
  return false;
}

// A row of "*" as wide as the field's mask prints: what a value that does not fit shows.
StrVal overflowText(StrVal field) noexcept {
  AreaFrame frame;
  uint16_t width = kOverflowWidthWithoutMask;
  if (field.length != 0) {
    const StrVal mask = fieldMask(field);
    if (mask.IsError()) return mask;
    const StrVal shown = Mask(mask, Lit("0"), kMaskAuto);
    if (shown.IsError()) return shown;
    width = shown.length;
  }
  return frame.Return(AreaPush(width, '*'));
}

// The text printed for one template field: the expression's value put into the field's mask.
// A number is first added to accumulator `accumulator` (0: none). With `direct` the value is
// field i of `file`, read without evaluating its reference text. Pushed, or the error value.
StrVal fieldText(Walk& w, StrVal field, StrVal expression, uint16_t accumulator,
                 const DirectField* direct, uint16_t file, uint16_t i,
                 const StrVal* prepared_mask, HalfView* halves) noexcept {
  uint16_t kind = kKindNumber;
  ErrCode r = 0;
  bool fits = true;
  if (direct == nullptr || !readDirect(*direct, halves, &kind, &fits)) {
    halves->Forget();
    if (direct != nullptr && expression.length == 0) {
      // The field did not read: its reference text evaluated reports why.
      expression = FieldRefText(file, i);
      if (expression.IsError()) return expression;
    }
    settle(w, expression);
    r = Evaluate(expression, &kind);
  }
  // A cancellation inside the expression ends the line like an error; the caller's frame
  // releases the value it left.
  if (r >= err::kFirstError || r == err::kUserCanceled) return ErrStr(r);
  StrVal value = AreaTopString();
  if (kind == kKindNumber) {
    const int32_t scaled = NumberValue(value);
    if (fits && direct == nullptr && scaled != kOverflowMark &&
        FindText(expression, Lit("_#("), true) != kNotFound) {
      fits = !readsOverflowedTotal(expression);
    }
    if (!fits || scaled == kOverflowMark) {
      // A value that does not fit prints as stars; a total it joins does not fit either.
      if (accumulator != 0) {
        if (const ErrCode e = accumulate(accumulator, kOverflowMark, nullptr)) return ErrStr(e);
      }
      noteOverflow(w, expression.length != 0 || direct == nullptr
                          ? expression
                          : FieldName(direct->ref.file, direct->ref.field));
      return overflowText(field);
    }
    if (accumulator != 0) {
      bool total_fits = true;
      if (const ErrCode e = accumulate(accumulator, scaled, &total_fits)) return ErrStr(e);
      if (!total_fits) {
        AreaFrame name;
        noteOverflow(w, AreaFormat(32, "_#(%u)", static_cast<unsigned>(accumulator)));
      }
    }
    value = NumberToText(scaled, Precision());
    if (value.IsError()) return value;
  }
  // An empty field has no mask to fill: the value prints as it is.
  if (field.length == 0) return value;
  if (prepared_mask != nullptr) return Mask(*prepared_mask, value, kMaskAuto);
  if (FindChar(field, 0, '[', true) != kNotFound) settle(w, field);
  const StrVal mask = fieldMask(field);
  if (mask.IsError()) return mask;
  return Mask(mask, value, kMaskAuto);
}

// Whether a name of letters, digits and "_" that starts with a letter fills text[0, end): the
// evaluator reads such a name followed by braces as one field operand.
bool plainName(StrVal text, uint16_t end) noexcept {
  if (end == 0) return false;
  for (uint16_t k = 0; k < end; ++k) {
    const auto c = static_cast<uint8_t>(text.text[k]);
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!(letter || (k > 0 && ((c >= '0' && c <= '9') || c == '_')))) return false;
  }
  return true;
}

// An expression that is one reference NAME{FILE} with the file written out (not "{}", whose
// file is whichever is current when it is read) to a field: its reference and place.
bool explicitField(StrVal expression, DirectField* out) noexcept {
  const uint16_t open = FindChar(expression, 0, '{', true);
  if (open == kNotFound || !plainName(expression, open)) return false;
  if (expression.length < open + 3 || expression.text[expression.length - 1] != '}') return false;
  if (FindChar(expression, static_cast<uint16_t>(open + 1), '}', true) !=
      expression.length - 1) {
    return false;
  }
  FieldReference ref;
  FieldDef def;
  if (ResolveFieldOperand(expression, &ref) != 0 || ref.field == 0 ||
      FieldDefOf(ref.file, ref.field, &def) != 0) {
    return false;
  }
  *out = DirectField{ref, def.offset, def.width};
  return true;
}

// Field i of the current file as a reference resolved once, or null when its reference text
// must be evaluated (a name the evaluator might read otherwise, a reference that does not
// resolve).
const FieldReference* resolvedField(Walk& w, uint16_t file, uint16_t i) noexcept {
  if (i > kResolvedFields) return nullptr;
  ResolvedFields& r = w.fields;
  const uint32_t version = EnvSectionVersion(dictsec::kFieldNames);
  const uint16_t count = FileFieldCount(file);
  if (r.file != file || r.names_version != version || r.field_count != count) {
    r = ResolvedFields{};
    r.file = file;
    r.names_version = version;
    r.field_count = count;
  }
  FieldRoute& route = r.route[i - 1];
  if (route == FieldRoute::kUnknown) {
    // NAME{f}: a name of letters, digits and "_" that starts with a letter is one field
    // operand to the evaluator.
    route = FieldRoute::kEvaluate;
    AreaFrame frame;
    const StrVal reference = FieldRefText(file, i);
    if (reference.IsError()) return nullptr;
    const uint16_t open = FindChar(reference, 0, '{', true);
    bool plain = open != kNotFound && open > 0;
    for (uint16_t k = 0; plain && k < open; ++k) {
      const auto c = static_cast<uint8_t>(reference.text[k]);
      const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
      plain = letter || (k > 0 && ((c >= '0' && c <= '9') || c == '_'));
    }
    FieldReference ref;
    FieldDef def;
    if (plain && ResolveFieldOperand(reference, &ref) == 0 && ref.field != 0 &&
        FieldDefOf(ref.file, ref.field, &def) == 0) {
      r.ref[i - 1] = ref;
      r.offset[i - 1] = def.offset;
      r.width[i - 1] = def.width;
      route = FieldRoute::kDirect;
    }
  }
  return route == FieldRoute::kDirect ? &r.ref[i - 1] : nullptr;
}


// A decimal literal of up to four digits: its value, without the evaluator. False for any
// other text.
bool smallLiteral(StrVal text, int32_t* value) noexcept {
  if (text.length == 0 || text.length > 4) return false;
  int32_t n = 0;
  for (uint16_t k = 0; k < text.length; ++k) {
    const char c = text.text[k];
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  *value = n;
  return true;
}

// The value of an integer option from its text: a small literal directly, else evaluated.
int32_t optionValue(const Walk& w, StrVal text) noexcept {
  int32_t n = 0;
  if (smallLiteral(text, &n)) return n;
  settle(w, text);
  return EvaluateInteger(text);
}

// Whether options taken from a line still hold.
bool optionsHold(const LineOptions* o) noexcept {
  return o != nullptr && o->taken && o->aux <= 0 && IntegerVar(sysint::kAux) == o->aux;
}

// Takes WD and TOTALBASE% of a line (pushed: they live in the caller's frame).
void takeOptions(const LayoutLineView& v, LineOptions* o) noexcept {
  o->taken = false;
  o->aux = IntegerVar(sysint::kAux);
  if (o->aux > 0) return;
  o->width = AreaPushCopy(optionText(v.options, keyword::kWidth));
  o->total_base = AreaPushCopy(optionText(v.options, keyword::kTotalBase));
  o->taken = !o->width.IsError() && !o->total_base.IsError();
  o->names_version = EnvSectionVersion(dictsec::kFieldNames);
  o->mask_dx = IntegerVar(sysint::kDx);
  o->mask_precision = Precision();
  o->mask_parameters_version = EnvSectionVersion(env::kRuntime);
  uint16_t start = 0;
  for (uint16_t i = 1; i <= kResolvedFields && start <= v.templ.length; ++i) {
    uint16_t bar = FindChar(v.templ, start, '|', true);
    if (bar == kNotFound) bar = v.templ.length;
    const StrVal field = slice(v.templ, start, bar);
    start = static_cast<uint16_t>(bar + 1);
    if (field.length == 0 || FindChar(field, 0, '[', true) != kNotFound) continue;
    const StrVal mask = ExpandCompactMask(fieldMask(field));
    if (mask.IsError()) continue;
    o->mask[i - 1] = mask;
    o->mask_ready[i - 1] = true;
    (void)PrepareMask(mask, &o->prepared[i - 1]);
  }
  // The template's fields: as many as its bars plus one.
  o->field_total = 0;
  o->slices_ready = true;
  for (uint16_t from = 0; from <= v.templ.length;) {
    if (o->field_total == kResolvedFields) {
      o->slices_ready = false;
      break;
    }
    uint16_t bar = FindChar(v.templ, from, '|', true);
    if (bar == kNotFound) bar = v.templ.length;
    o->field_from[o->field_total] = from;
    o->field_length[o->field_total] = static_cast<uint16_t>(bar - from);
    ++o->field_total;
    from = static_cast<uint16_t>(bar + 1);
  }
  if (v.expressions.IsError() || v.expressions.length == 0) return;
  for (uint16_t i = 1; i <= kResolvedFields; ++i) {
    AreaFrame frame;
    const StrVal expression = TrimBlanks(Item(v.expressions, ',', i), kTrimBoth);
    if (expression.IsError()) break;
    o->explicit_direct[i - 1] =
        explicitField(expression, &o->explicit_field[i - 1]);
  }
}

// The mask of template field i of a line whose options were taken, or null.
const StrVal* preparedMask(const LineOptions* o, uint16_t i) noexcept {
  if (!optionsHold(o) || i == 0 || i > kResolvedFields || !o->mask_ready[i - 1]) return nullptr;
  if (IntegerVar(sysint::kDx) != o->mask_dx || Precision() != o->mask_precision ||
      EnvSectionVersion(env::kRuntime) != o->mask_parameters_version) {
    return nullptr;
  }
  return &o->mask[i - 1];
}

// The field an expression of a line whose options were taken reads directly, or null.
const DirectField* explicitDirect(const LineOptions* o, uint16_t i) noexcept {
  if (!optionsHold(o) || i == 0 || i > kResolvedFields || !o->explicit_direct[i - 1]) {
    return nullptr;
  }
  if (EnvSectionVersion(dictsec::kFieldNames) != o->names_version) return nullptr;
  return &o->explicit_field[i - 1];
}

// ---- a group line of direct fields ---------------------------------------------------------
//
// The usual group line prints fields of the current record through masks and evaluates
// nothing. Such a line is printed here in two steps: first every field is read and checked
// without any effect (a field that does not read directly, a number that does not fit, an
// accumulator that is missing or of another shape, a mask not prepared all leave the line to
// printFields' general loop, which reports them as it always does); then the numbers are
// added to their accumulators, the texts placed into their prepared masks side by side in one
// buffer, and the line printed in one piece when it fits the rest of the device's line (the
// output, counters and results of printing the fields one by one: nothing can look at the
// device in between), else field by field as the general loop prints them.

constexpr uint16_t kDirectLineRoom = 2048;  // bytes of a line assembled on the machine stack

// A numeric field's bytes read as readDirect reads them: *scaled the number (TextToNumber),
// the result whether it fits the scaled form (scaledFits). A short text of a sign, digits and
// decimals (what a numeric field holds) is read in one pass, as both read it; any other text
// goes through both.
constexpr uint16_t kShortNumberText = 16;
bool readNumberField(StrVal bytes, uint16_t decimals, int32_t* scaled) noexcept {
  const StrVal t = trimmedView(bytes);
  if (t.length > kShortNumberText || std::memchr(t.text, 'D', t.length) != nullptr) {
    *scaled = ReadNumberLiteral(t, decimals);
    return scaledFits(bytes, decimals);
  }
  bool negative = false;
  const uint64_t value = scaledMagnitude(t, decimals, &negative);
  const auto magnitude = static_cast<uint32_t>(value);
  *scaled = static_cast<int32_t>(negative ? 0u - magnitude : magnitude);
  return value <= kScaledLimit;
}

bool numericFieldType(char type) noexcept {
  return type != 0 && std::memchr(kNumericFieldTypes.text, type, kNumericFieldTypes.length) != nullptr;
}

// Prints piece k of an assembled line (pieces end at end[0..k]) as the general loop prints a
// field: the first without a blank and only when it is not empty, any other after a blank.
ErrCode printPieceOf(OutputDevice* d, const char* line, const uint16_t* end, uint16_t k) noexcept {
  if (k == 0) return end[0] != 0 ? DevicePrint(d, StrVal{line, end[0]}) : ErrCode{0};
  // The piece after the first starts with its separating blank.
  const uint16_t from = end[k - 1];
  return DevicePrintPair(d, Lit(" "), StrVal{line + from + 1, static_cast<uint16_t>(end[k] - from - 1)});
}

// Prints the pieces [0, count) of an assembled line: in one print when `whole` (the line fits
// the rest of the device's line), else piece by piece.
ErrCode printAssembled(OutputDevice* d, const char* line, const uint16_t* end, uint16_t count,
                       bool whole) noexcept {
  if (count == 0) return 0;
  if (whole) {
    const uint16_t n = end[count - 1];
    return n != 0 ? DevicePrint(d, StrVal{line, n}) : ErrCode{0};
  }
  for (uint16_t k = 0; k < count; ++k) {
    if (const ErrCode e = printPieceOf(d, line, end, k)) return e;
  }
  return 0;
}

// Finds the plan of a direct line for file `file` under the given stamps (o.plan).
void planDirectLine(Walk& w, uint16_t file, uint32_t names_version, uint16_t field_count,
                    int32_t total_base, const LineOptions& o) noexcept {
  DirectPlan& plan = o.plan;
  plan = DirectPlan{};
  plan.tried = true;
  plan.file = file;
  plan.names_version = names_version;
  plan.field_count = field_count;
  plan.total_base = total_base;
  for (uint16_t k = 0; k < o.field_total; ++k) {
    const uint16_t i = static_cast<uint16_t>(k + 1);
    plan.room += 1u + o.field_length[k];
    if (i > field_count) continue;  // no value: the template's text prints
    const FieldReference* ref = resolvedField(w, file, i);
    if (ref == nullptr || ref->file != file) return;
    const size_t at = static_cast<size_t>(ref - w.fields.ref);
    plan.offset[k] = w.fields.offset[at];
    plan.width[k] = w.fields.width[at];
    plan.record_end = std::max<uint32_t>(plan.record_end, uint32_t{plan.offset[k]} + plan.width[k]);
    const bool number = numericFieldType(ref->type);
    plan.kind[k] = number ? DirectKind::kNumber : DirectKind::kText;
    if (o.field_length[k] != 0) {
      if (!o.mask_ready[k] || !o.prepared[k].ready) return;
      plan.room += o.prepared[k].length;
      plan.need_language = plan.need_language || o.prepared[k].numeric;
    } else {
      plan.room += number ? kScaledTextRoom : plan.width[k];
    }
    if (number && total_base > 0) {
      plan.accumulator[k] = static_cast<uint16_t>(std::min<int32_t>(total_base + i - 1, 0xFFFF));
      plan.last_total = std::max(plan.last_total, plan.accumulator[k]);
    }
  }
  plan.usable = plan.room <= kDirectLineRoom;
}

// The line printed as described above; *taken false (and nothing done) when it is left to
// the general loop.
ErrCode printDirectLine(Walk& w, const LayoutLineView& v, uint16_t file, int32_t total_base,
                        const LineOptions* o, bool* taken) noexcept {
  *taken = false;
  if (!o->slices_ready || o->field_total == 0) return 0;
  const uint16_t precision = Precision();
  if (IntegerVar(sysint::kDx) != o->mask_dx || precision != o->mask_precision ||
      EnvSectionVersion(env::kRuntime) != o->mask_parameters_version) {
    return 0;
  }
  const FieldReferenceHooks* hooks = FieldHooks();
  if (hooks == nullptr || hooks->read == nullptr || hooks != DataFieldReferenceHooks()) return 0;
  const uint16_t field_count = FileFieldCount(file);
  const uint32_t names_version = EnvSectionVersion(dictsec::kFieldNames);
  DirectPlan& plan = o->plan;
  if (!plan.tried || plan.file != file || plan.names_version != names_version ||
      plan.field_count != field_count || plan.total_base != total_base) {
    planDirectLine(w, file, names_version, field_count, total_base, *o);
  }
  if (!plan.usable) return 0;
  const StrVal half = RecordBufferView(file, bufview::kCurrent);
  if (half.IsError() || plan.record_end > half.length) return 0;

  // Step 1: the totals' array and every number read and checked, nothing changed.
  ArrayDescriptor totals;
  if (plan.last_total != 0) {
    const uint32_t variables = EnvSectionVersion(env::kVarNames);
    if (plan.array == kNotFound || plan.array_names_version != variables) {
      plan.array = ArrayFind(kAccumulatorArray);
      plan.array_names_version = variables;
    }
    if (plan.array == kNotFound || !ArrayDescriptorOf(plan.array, &totals) ||
        totals.element_kind != VarType::kNumber || totals.dimension_count != 1 ||
        totals.element_size != sizeof(int32_t) || plan.last_total >= totals.element_count) {
      return 0;
    }
  }
  int32_t scaled[kResolvedFields];
  for (uint16_t k = 0; k < o->field_total; ++k) {
    if (plan.kind[k] != DirectKind::kNumber) continue;
    if (!readNumberField(StrVal{half.text + plan.offset[k], plan.width[k]}, precision,
                         &scaled[k]) ||
        scaled[k] == kOverflowMark) {
      return 0;
    }
  }
  *taken = true;

  // Step 2: totals, texts into their masks, one buffer.
  char decimal = '.';
  char thousands = ',';
  if (plan.need_language) {
    const LanguageParameters language = CurrentLanguageParameters();
    decimal = language.decimal;
    thousands = language.thousands;
  }
  OutputDevice* d = w.device;
  // The line is collected and printed at its end only where no print of it can write to the
  // file (a plain file whose buffer holds the line and a line end): nothing can fail or look
  // in between, so the totals may be taken before the output. Elsewhere each field is printed
  // right after its total is taken, as the general loop does, so that a failed write leaves
  // the later totals untouched.
  const bool collect = d->buffered && d->kind == devkind::kPlainFile &&
                       plan.room + 2u <= static_cast<uint32_t>(kDeviceBufferSize - d->pending);
  char line[kDirectLineRoom];
  uint16_t end[kResolvedFields];
  uint16_t used = 0;
  for (uint16_t k = 0; k < o->field_total; ++k) {
    if (k > 0) line[used++] = ' ';
    char number[kScaledTextRoom];
    const uint16_t field_length = o->field_length[k];
    StrVal text{v.templ.text + o->field_from[k], field_length};
    bool placed = false;  // the value is in the line through its mask
    if (plan.kind[k] != DirectKind::kTemplate) {
      text = StrVal{half.text + plan.offset[k], plan.width[k]};
      if (plan.kind[k] == DirectKind::kNumber) {
        const uint16_t accumulator = plan.accumulator[k];
        if (accumulator != 0) {
          // accumulate(): the sum in 64 bits, the mark once it passes the scaled form.
          char* p = totals.elements + static_cast<uint32_t>(accumulator) * sizeof(int32_t);
          int32_t old = 0;
          std::memcpy(&old, p, sizeof old);
          const int64_t sum = static_cast<int64_t>(old) + scaled[k];
          int32_t total = static_cast<int32_t>(sum);
          const bool total_fits = !(old == kOverflowMark || sum > INT32_MAX || sum <= INT32_MIN);
          if (!total_fits) total = kOverflowMark;
          std::memcpy(p, &total, sizeof total);
          if (!total_fits) {
            AreaFrame name;
            noteOverflow(w, AreaFormat(32, "_#(%u)", static_cast<unsigned>(accumulator)));
          }
        }
        // Into its mask straight from the number; else as its text.
        const uint16_t n = field_length == 0
                               ? kNotFound
                               : MaskPreparedNumber(o->prepared[k], scaled[k], precision,
                                                    decimal, thousands, line + used);
        if (n != kNotFound) {
          used = static_cast<uint16_t>(used + n);
          placed = true;
        } else {
          text = StrVal{number, ScaledNumberText(scaled[k], precision, number)};
        }
      }
      if (field_length != 0 && !placed) {
        const uint16_t n = MaskPrepared(o->prepared[k], text, decimal, thousands, line + used);
        if (n == kNotFound) {
          // A value too long for the numeric placement's scratch: placed by Mask.
          AreaFrame frame;
          const StrVal masked = Mask(o->mask[k], text, kMaskAuto);
          if (masked.IsError()) {
            if (collect) {
              if (const ErrCode e = printAssembled(d, line, end, k, false)) return e;
            }
            return StrCheck(masked);
          }
          std::memcpy(line + used, masked.text, masked.length);
          used = static_cast<uint16_t>(used + masked.length);
        } else {
          used = static_cast<uint16_t>(used + n);
        }
        placed = true;
      }
    }
    if (placed) text = kEmptyText;
    if (text.length != 0) std::memcpy(line + used, text.text, text.length);
    used = static_cast<uint16_t>(used + text.length);
    end[k] = used;
    if (!collect) {
      if (const ErrCode e = printPieceOf(d, line, end, k)) return e;
    }
  }
  if (!collect) return 0;
  const bool whole = (d->kind & devkind::kSerial) == 0 &&
                     (d->width == 0 || (d->column <= d->width &&
                                        static_cast<uint32_t>(used) + d->column - 1 <= d->width));
  return printAssembled(d, line, end, o->field_total, whole);
}

// Writes the template fields of the line, separated by one blank.
ErrCode printFields(Walk& w, const LayoutLineView& v, uint16_t trigger, bool group,
                    const LineOptions* options) noexcept {
  OutputDevice* d = w.device;
  int32_t total_base = 0;
  if (optionsHold(options)) {
    if (options->total_base.length != 0) total_base = optionValue(w, options->total_base);
  } else {
    AreaFrame frame;
    const StrVal value = optionText(v.options, keyword::kTotalBase);
    if (!value.IsError() && value.length != 0) total_base = optionValue(w, value);
  }
  uint16_t file = 0;
  if (group && v.expressions.length == 0) {
    const uint16_t current = static_cast<uint16_t>(IntegerVar(sysint::kCurFil));
    if (IsDeclaredFile(current)) file = current;
  }
  if (file != 0 && optionsHold(options) &&
      (trigger == 0 || w.run->progress.renew == nullptr)) {
    bool taken = false;
    const ErrCode e = printDirectLine(w, v, file, total_base, options, &taken);
    if (taken) return e;
  }
  uint16_t start = 0;
  HalfView halves;
  uint16_t field_count = 0;
  bool field_count_taken = false;
  uint32_t field_count_forgotten = 0;
  for (uint16_t i = 1; start <= v.templ.length; ++i) {
    AreaFrame frame;
    uint16_t bar = FindChar(v.templ, start, '|', true);
    if (bar == kNotFound) bar = v.templ.length;
    const StrVal field = slice(v.templ, start, bar);
    start = static_cast<uint16_t>(bar + 1);

    // A line without expressions (the usual group line) has none to look up.
    StrVal expression = !v.expressions.IsError() && v.expressions.length == 0
                            ? kEmptyText
                            : TrimBlanks(Item(v.expressions, ',', i), kTrimBoth);
    DirectField resolved;
    const DirectField* direct = nullptr;
    // The file's field count is looked up once for the line, again after an evaluation.
    if (file != 0 && (!field_count_taken || halves.forgotten != field_count_forgotten)) {
      field_count = FileFieldCount(file);
      field_count_taken = true;
      field_count_forgotten = halves.forgotten;
    }
    if (expression.length == 0 && file != 0 && i <= field_count) {
      const FieldReference* ref = resolvedField(w, file, i);
      if (ref != nullptr) {
        resolved = directOf(w, ref);
        direct = &resolved;
      } else {
        expression = FieldRefText(file, i);
        if (expression.IsError()) return StrCheck(expression);
      }
    } else if (expression.length != 0) {
      direct = explicitDirect(options, i);
    }
    StrVal text = field;
    if (expression.length != 0 || direct != nullptr) {
      const uint16_t accumulator =
          total_base > 0 ? static_cast<uint16_t>(std::min<int32_t>(total_base + i - 1, 0xFFFF))
                         : 0;
      text = fieldText(w, field, expression, accumulator, direct, file, i,
                       preparedMask(options, i), &halves);
      if (text.IsError()) return StrCheck(text);
    }
    if (i > 1) {
      if (const ErrCode e = DevicePrintPair(d, Lit(" "), text)) return e;
    } else if (text.length != 0) {
      if (const ErrCode e = DevicePrint(d, text)) return e;
    }
    if (i == trigger && w.run->progress.renew != nullptr) {
      halves.Forget();
      (void)DeviceFlush(d);
      w.run->progress.renew(w.run->progress.user);
    }
  }
  return 0;
}

// Prints a line at device line `line`: WD replaces the device's width meanwhile. `options`,
// when given, are the line's options taken before.
ErrCode printLine(Walk& w, const LayoutLineView& v, int32_t line, uint16_t trigger, bool group,
                  const LineOptions* options = nullptr) noexcept {
  OutputDevice* d = w.device;
  if (d->status != 0) return d->status;
  const uint16_t width = d->width;
  if (optionsHold(options)) {
    if (options->width.length != 0) {
      settle(w, options->width);
      d->width = static_cast<uint16_t>(std::max<int16_t>(EvaluateInteger(options->width), 0));
    }
  } else {
    AreaFrame frame;
    const StrVal wd = optionText(v.options, keyword::kWidth);
    if (!wd.IsError() && wd.length != 0) {
      settle(w, wd);
      d->width = static_cast<uint16_t>(std::max<int16_t>(EvaluateInteger(wd), 0));
    }
  }
  ErrCode e = positionAt(w, line, v.column);
  const uint16_t start_page = d->page;
  const uint16_t start_line = d->line;
  if (e == 0) e = printFields(w, v, trigger, group, options);
  if (d->width != width) {
    d->width = width;
    DevicePublish(d, false);
  }
  if (e != 0) return e;
  w.previous_number = v.line;
  // A text that filled the width to its last column is followed by the device's own line
  // break: it ended on the line before the one the device stands on now, which holds nothing
  // yet. The next line of a record goes right there, not a line further down.
  const bool broke_after = d->column == 1 && (d->page != start_page || d->line != start_line);
  w.previous_line = broke_after ? static_cast<int32_t>(d->line) - 1 : d->line;
  return 0;
}

// A line outside a group's records: a false condition skips it.
ErrCode printStandalone(Walk& w, const LayoutLineView& v) noexcept {
  if (isConditional(v)) {
    settle(w, v.condition);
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
  // Whether each of the texts above is a quiet expression (see settle).
  bool quiet_at_end = true;
  bool quiet_break_end = true;
  bool quiet_page_break = true;
  bool quiet_condition = true;
  // Without BRKEND$ the group ends when the current key sorts after the key text followed by
  // "~" (key_limit), compared by the data layer; an empty key text sets no such bound.
  bool key_break = false;
  StrVal key_limit = kEmptyText;
  // Plans of the texts evaluated for every record (used when the text may have one).
  ExpressionPlan at_end_plan;
  ExpressionPlan page_break_plan;
  ExpressionPlan condition_plan;
};

// A group's condition for the current record: "0" and "1" read directly, a text that may have
// a plan evaluated through it (such a text reads variables and assigns number variables
// only), any other text evaluated.
ErrCode groupTruth(ExpressionPlan& plan, StrVal text) noexcept {
  if (text.length == 0 && !text.IsError()) return 1;  // as EvaluateTruth takes an empty text
  if (text.length == 1 && (text.text[0] == '0' || text.text[0] == '1')) return text.text[0] - '0';
  if (plan.state != kPlanRefusedState && ExpressionPlanCandidate(text)) return EvaluateTruthPlanned(plan, text);
  return EvaluateTruth(text);
}

// Whether the group ends at the current record by its BRKEND$ condition.
ErrCode breakEnd(const Walk& w, GroupOptions& o) noexcept {
  if (!o.key_break) {
    settle(w, o.quiet_break_end);
    return truthOf(o.break_end);
  }
  if (o.key_limit.length == 0) return 0;
  int order = 0;
  if (const ErrCode e = CompareCurrentKey(0, o.key_limit, &order)) return e;
  return order > 0 ? 1 : 0;
}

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
  const int32_t max_line = optionInteger(w, head.options, keyword::kMaxLine);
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
  if (break_end.length == 0 && !break_end.IsError()) {
    // The default "(KEY$()>'[$]~')", compared without building and scanning its text.
    o->key_break = true;
    break_end = kDefaultBreakEnd;
    if (w.key_text.length != 0) o->key_limit = AreaConcat(w.key_text, Lit("~"));
    if (o->key_limit.IsError()) return StrCheck(o->key_limit);
    o->break_end = break_end;
  } else {
    o->break_end = SubstituteMarker(break_end, w.key_text);
  }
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
  o->quiet_at_end = quietExpression(o->at_end);
  o->quiet_break_end = quietExpression(o->break_end);
  o->quiet_page_break = quietExpression(o->page_break);
  o->quiet_condition = quietExpression(o->condition);
  o->line_step = optionInteger(w, options, keyword::kLineStep);
  o->extra_step = optionInteger(w, options, keyword::kExtraStep);
  o->has_continue = continueOption(w, options, &o->continue_line, &o->continue_count);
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
ErrCode advance(const Walk& w, uint16_t file, GroupOptions& o, bool* ended) noexcept {
  *ended = true;
  if (o.at_end.length != 0) {
    settle(w, o.quiet_at_end);
    const ErrCode t = groupTruth(o.at_end_plan, o.at_end);
    if (t >= err::kUserCanceled) return t;
    *ended = t == 1;
    return 0;
  }
  if (file == 0) return 0;
  if (InRange(file, 0, w.key_text) != 0) return 0;
  settle(w, o.quiet_condition);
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

// Where file f stands, as one number: its status, current key, the record at its index cursor
// and the bytes of half 1 of its record buffer (a file read without index has no cursor).
// Equal numbers mean the file has not moved. 0 for no file.
uint64_t positionSignature(uint16_t file) noexcept {
  if (file == 0) return 0;
  const DataFileCtrl* slot = DataFileSlot(file);
  if (slot == nullptr) return 0;
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  const auto mix = [&h](uint64_t byte) noexcept {
    h ^= byte;
    h *= 1099511628211ull;
  };
  const auto record = static_cast<uint32_t>(StorageRecordAtCursor(file, CurrentKey(file)));
  for (int shift = 0; shift < 32; shift += 8) mix((record >> shift) & 0xFF);
  mix(static_cast<uint16_t>(slot->last_status));
  mix(static_cast<uint16_t>(slot->current_key));
  const StrVal half = RecordBufferView(file, bufview::kCurrent);
  if (!half.IsError()) {
    for (uint16_t i = 0; i < half.length; ++i) mix(static_cast<uint8_t>(half.text[i]));
  }
  return h;
}

// 129 for a group that goes round without end: the pending message names it by its line,
// column and ATEND$.
ErrCode endlessGroup(const LayoutLineView& head, const GroupOptions& o) noexcept {
  AreaFrame frame;
  const StrVal name = AreaFormat(0xFFFF, "group at line %u, column %u, ATEND$=%.*s",
                                 static_cast<unsigned>(head.line),
                                 static_cast<unsigned>(head.column),
                                 static_cast<int>(o.at_end.length), o.at_end.text);
  return SetPendingMessage(err::kLoopFailure, name.IsError() ? o.at_end : name, false);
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
  LineOptions head_options;
  takeOptions(head, &head_options);
  *next = g.block_end;

  const int16_t current = IntegerVar(sysint::kCurFil);
  const uint16_t file = IsDeclaredFile(static_cast<uint16_t>(current))
                            ? static_cast<uint16_t>(current)
                            : 0;
  const int32_t line_step = std::max<int32_t>(o.line_step, 1);
  uint64_t still_at = positionSignature(file);
  uint32_t still_rounds = 0;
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
    if (o.at_end.length != 0) {
      const uint64_t now = positionSignature(file);
      still_rounds = now == still_at ? still_rounds + 1 : 0;
      still_at = now;
      if (still_rounds >= kStillRoundsAllowed) return endlessGroup(head, o);
    }
    settle(w, o.quiet_condition);
    const ErrCode t = groupTruth(o.condition_plan, o.condition);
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
      if (const ErrCode e = printLine(w, head, position, 1, true, &head_options)) return e;
      if (const ErrCode e = printGroupLines(w, g)) return e;
      position = w.previous_line + line_step;
      printed = true;
      fresh = false;
    }
    bool ended = true;
    if (const ErrCode e = advance(w, file, o, &ended)) return e;
    if (ended) break;
    const ErrCode stop = breakEnd(w, o);
    if (stop >= err::kUserCanceled) return stop;
    if (stop == 1) break;
    if (printed) {
      settle(w, o.quiet_page_break);
      const ErrCode page = groupTruth(o.page_break_plan, o.page_break);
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
      settle(w, v.condition);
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
  ErrCode e = walkLayout(w);
  if (e == 0) e = DevicePosition(run->device, 1, 1);
  // The caller evaluates its own conditions next: the file shows the whole print.
  const ErrCode flushed = DeviceFlush(run->device);
  if (e != 0) return e;
  if (flushed != 0) return flushed;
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
  const ErrCode e = printLine(w, v, line != 0 ? line : placement(w, v), trigger_field,
                              v.kind == LayoutKind::kGroup);
  const ErrCode flushed = DeviceFlush(run->device);
  return e != 0 ? e : flushed;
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
  const ErrCode e = pageOverflow(w, g, o, &resume);
  const ErrCode flushed = DeviceFlush(run->device);
  return e != 0 ? e : flushed;
}

}  // namespace zuda
