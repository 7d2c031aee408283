// The expression scanner: preparation, the scanning step, argument lists, the function table,
// number literals and symbolic constants.
//
// Every search in here skips quoted stretches: a quote character opens a stretch that the next
// occurrence of the same character closes; an unclosed quote hides the rest of the text.
//
// The same texts are scanned again and again (a procedure loop, a report line per record), so
// two caches sit beside the scanner; neither changes what a scan gives:
//  - the prepared-text cache: input text -> prepared text, for preparations that succeeded.
//    Preparation depends on nothing but the text, so an entry never goes stale; a hit pushes a
//    copy of the prepared text, exactly as the preparation would have.
//  - the step memo of an entry: while the evaluator works on a prepared text it has marked
//    (ScanMemoBegin), the steps of that text and of its inner texts are remembered by their
//    place in it. A step depends on the text and on the function table (environment slot
//    (0, 8)); the memo is emptied whenever section 0 of the environment table changes. Steps
//    that resolve a field reference (their meaning follows the data dictionary and the file
//    hooks) and steps that fail (they record a PendingMessage) are never remembered.
// An entry that is replaced while marked gets a new id, so a mark never reads another text's
// memo. Everything is static storage: no heap use.
#include "expr/scan.h"

#include <cstring>

#include "core/env_table.h"
#include "core/blocks.h"
#include "core/error_record.h"
#include "core/string_area.h"
#include "core/text.h"
#include "expr/hooks.h"
#include "expr/store.h"

namespace zuda {

namespace {

constexpr uint16_t kOperatorCount = op::kCount;

struct OperatorToken {
  char first;
  char second;  // 0 for a one-character token
  uint16_t precedence;
};

// Positions 1..20 of the operator list with their precedences.
constexpr OperatorToken kOperators[kOperatorCount] = {
    {'*', 0, 4},    {'/', 0, 4},    {'!', 0, 4},    {'%', 0, 4},   {'\xF7', 0, 4},
    {'+', 0, 3},    {'-', 0, 3},    {'=', 0, 0},    {'>', 0, 2},   {'<', 0, 2},
    {'=', '=', 2},  {'>', '=', 2},  {'<', '=', 2},  {'<', '>', 2}, {'&', 0, 1},
    {'|', 0, 5},    {'@', 0, 1},    {'&', '&', 1},  {'|', '|', 1}, {'@', '@', 1},
};

// Characters that make an operator token two characters long.
constexpr StrVal kSecondChars = Lit("=><&@|");

constexpr char kMacroNumber[] = "_ACCEPT#(";
constexpr char kMacroText[] = "_ACCEPT$(";
constexpr uint16_t kMacroNameLength = 8;  // without the "("

// Items 2 and 1 of the template list: the text and the number form of the macro.
constexpr StrVal kMacroTemplateText = Lit("FN$TRIM(FN$PARM(_$(.envvar;.dialog);%s);'FIT')");
constexpr StrVal kMacroTemplateNumber =
    Lit("FN#VALN(FN$TRIM(FN$PARM(_$(.envvar;.dialog);%s);'FIT'))");

constexpr StrVal kSymbolNames = Lit(
    "envron,lang,cmdline,apname,apdesc,langmodule,docpath,docroot,helppath,funclist,butlabels,"
    "maskparms,datem,datey,envvar,maincond,pdfhead,dialog,aux,scrbuf,fsel,wret,fnparm,usrfil,"
    "fileln,usrfif,top,next,previous,bottom");
constexpr uint16_t kSymbolValues[] = {0,  0,  1,  2,  3,  4,  5,  5,  7,  8,  9,  10, 100, 10000, 9,
                                      1,  3,  7,  31, 32, 33, 34, 35, 36, 37, 38, 36, 16,  20,    32};

constexpr uint16_t kNumberBuffer = 20;

struct CharTable {
  bool op[256] = {};
  constexpr CharTable() {
    for (uint16_t i = 0; i < kOperatorChars.length; ++i) {
      op[static_cast<uint8_t>(kOperatorChars.text[i])] = true;
    }
  }
};
constexpr CharTable kChars;

inline bool isOperator(uint8_t c) noexcept { return kChars.op[c]; }
inline bool isQuote(uint8_t c) noexcept { return c == '\'' || c == '"'; }
inline bool isBlank(uint8_t c) noexcept { return c == ' ' || c == '\t'; }
inline bool isDigit(uint8_t c) noexcept { return c >= '0' && c <= '9'; }
inline uint8_t upper(uint8_t c) noexcept { return (c >= 'a' && c <= 'z') ? c - 32 : c; }
// The scanner's "not below A": the byte taken as a signed char, so 0x80 and above are below.
inline bool notBelowA(char c) noexcept { return static_cast<signed char>(c) >= 'A'; }

// Position just after the quoted stretch that opens at i (the text length when unclosed).
uint16_t skipQuote(StrVal text, uint16_t i) noexcept {
  const uint8_t q = text[i];
  for (uint32_t j = uint32_t{i} + 1; j < text.length; ++j) {
    if (text[static_cast<uint16_t>(j)] == q) return static_cast<uint16_t>(j + 1);
  }
  return text.length;
}

bool contains(StrVal text, char c) noexcept {
  return text.length > 0 && memchr(text.text, c, text.length) != nullptr;
}

// Looks a token up; sets *length to its length (1 or 2).
uint16_t operatorNumber(StrVal text, uint16_t at, uint16_t* length) noexcept {
  const char c = text.text[at];
  char second = 0;
  if (at + 1 < text.length && contains(kSecondChars, text.text[at + 1])) second = text.text[at + 1];
  *length = second != 0 ? 2 : 1;
  for (uint16_t i = 0; i < kOperatorCount; ++i) {
    if (kOperators[i].first == c && kOperators[i].second == second) return i + 1;
  }
  return op::kNone;
}

// Kind of a non-empty operand that is not a call (table of operand kinds).
uint16_t classifyName(StrVal o) noexcept {
  if (contains(o, '\'') || contains(o, '"')) return operand::kText;
  if (contains(o, '$')) return operand::kTextVariable;
  if (contains(o, '#')) return operand::kNumberVariable;
  if (contains(o, '{')) return operand::kField;
  if (notBelowA(o.text[0])) return operand::kInteger;
  return operand::kNumberLiteral;
}

// Last position < before where name (with its "(") starts outside quotes, or kNotFound.
uint16_t findMacroBefore(StrVal text, const char* name, uint32_t before) noexcept {
  const uint16_t n = static_cast<uint16_t>(strlen(name));
  uint16_t found = kNotFound;
  uint16_t i = 0;
  while (i < text.length && i < before) {
    if (isQuote(text[i])) {
      i = skipQuote(text, i);
      continue;
    }
    if (text[i] == static_cast<uint8_t>(name[0]) && uint32_t{i} + n <= text.length &&
        memcmp(text.text + i, name, n) == 0) {
      found = i;
    }
    ++i;
  }
  return found;
}

// macro -> ( "_ACCEPT#(" | "_ACCEPT$(" ) argument { separator argument } ")"
// Expands the macros of a blank-free text that is the top string above `mark`, the last
// occurrence first (so a macro inside another's argument is expanded before it); leaves the
// result as the one string above the mark.
StrVal expandMacros(AreaMark mark, StrVal text) noexcept {
  const char* names[2] = {kMacroNumber, kMacroText};
  const StrVal templates[2] = {kMacroTemplateNumber, kMacroTemplateText};
  for (int m = 0; m < 2; ++m) {
    uint32_t before = text.length;
    for (;;) {
      const uint16_t at = findMacroBefore(text, names[m], before);
      if (at == kNotFound) break;
      before = at;  // earlier occurrences stand where they stood
      const uint16_t open = at + kMacroNameLength;
      const uint16_t inner_start = open + 1;
      const uint16_t inner_length = InnerLength(text, inner_start);
      const uint32_t close = uint32_t{inner_start} + inner_length;
      if (close >= text.length) continue;  // no ")": left unchanged
      const StrVal inner{text.text + inner_start, inner_length};
      const StrVal argument = ArgumentText(inner, 1);
      const StrVal& tmpl = templates[m];
      const uint16_t marker = FindText(tmpl, Lit("%s"), true);
      const uint32_t length = uint32_t{at} + (tmpl.length - 2u) + argument.length +
                              (text.length - close - 1);
      if (length > 0xFFFF) continue;
      char* out = AreaPushBytes(static_cast<uint16_t>(length), kNoFill);
      if (out == nullptr) continue;
      char* w = out;
      memcpy(w, text.text, at);
      w += at;
      memcpy(w, tmpl.text, marker);
      w += marker;
      if (argument.length > 0) memcpy(w, argument.text, argument.length);
      w += argument.length;
      memcpy(w, tmpl.text + marker + 2, tmpl.length - marker - 2u);
      w += tmpl.length - marker - 2u;
      memcpy(w, text.text + close + 1, text.length - close - 1);
      text = AreaReturn(mark, StrVal{out, static_cast<uint16_t>(length)});
      if (text.IsError()) return text;
    }
  }
  return text;
}

// Looks a name up in a list whose items are separated by `separator`; with fold, the name is
// compared in upper case. 1-based position or 0.
uint16_t lookupName(StrVal list, char separator, StrVal name, bool fold) noexcept {
  uint16_t number = 1;
  uint16_t begin = 0;
  for (uint32_t i = 0; i <= list.length; ++i) {
    if (i == list.length || list.text[i] == separator) {
      const uint16_t n = static_cast<uint16_t>(i - begin);
      if (n == name.length && n > 0) {
        bool same = true;
        for (uint16_t k = 0; k < n && same; ++k) {
          const uint8_t c = fold ? upper(name[k]) : name[k];
          same = c == list[static_cast<uint16_t>(begin + k)];
        }
        if (same) return number;
      }
      ++number;
      begin = static_cast<uint16_t>(i + 1);
    }
  }
  return 0;
}

// The function table as slot (0, 8) holds it, filled on first use; with no environment table,
// the literal itself (then separated by ",").
StrVal functionList(char* separator) noexcept {
  if (!EnvExists()) {
    *separator = ',';
    return kFunctionTable;
  }
  *separator = '\0';
  StrVal list = EnvRead(env::kRuntime, env::kFuncList);
  if (list.empty()) {
    AreaFrame frame;
    char* copy = AreaPushBytes(kFunctionTable.length, kNoFill);
    if (copy == nullptr) {
      *separator = ',';
      return kFunctionTable;
    }
    for (uint16_t i = 0; i < kFunctionTable.length; ++i) {
      copy[i] = kFunctionTable.text[i] == ',' ? '\0' : kFunctionTable.text[i];
    }
    if (EnvWrite(env::kRuntime, env::kFuncList, StrVal{copy, kFunctionTable.length}) != 0) {
      *separator = ',';
      return kFunctionTable;
    }
    list = EnvRead(env::kRuntime, env::kFuncList);
  }
  return list;
}

// Classifies a field reference operand: 8 numeric, 9 text, or the resolution error.
ErrCode classifyField(StrVal o, uint16_t* flags, FieldReference* ref) noexcept {
  const ErrCode e = ResolveFieldOperand(o, ref);
  if (e != 0) return e;
  const char* text_types = "ABCDF";
  *flags = (ref->type != 0 && strchr(text_types, ref->type) != nullptr) ? operand::kField | 1
                                                                          : operand::kField;
  return 0;
}

// ---- the prepared-text cache and the step memo -----------------------------------------------

constexpr uint16_t kCacheSlots = 128;    // a power of two
constexpr uint16_t kCacheLongest = 240;  // longest input and prepared text kept
constexpr uint16_t kMemoSteps = 40;      // steps remembered per entry
constexpr uint16_t kMaxMarks = kMaxEvaluationMarks;

// A remembered step: the key is the scanned text (its start and end as offsets into the entry's
// prepared text) and the step's start in it; the step is kept as the scan gave it, its
// positions relative to the scanned text, so a recall only puts the text pointer back.
struct MemoStep {
  uint16_t from = 0;
  uint16_t to = 0;
  uint16_t at = 0;
  ScanStep step;
};

struct CacheEntry {
  uint32_t id = 0;  // 0: empty
  uint32_t version = 0;  // of environment section 0 when the memo was begun
  uint16_t input_length = 0;
  uint16_t prepared_length = 0;
  uint16_t memo_count = 0;
  char input[kCacheLongest];
  char prepared[kCacheLongest];
  uint8_t memo_at[kCacheLongest + 1];  // 1 + the first memo step starting there; 0: none
  MemoStep memo[kMemoSteps];
};

void clearMemo(CacheEntry& entry) noexcept {
  entry.memo_count = 0;
  std::memset(entry.memo_at, 0, sizeof entry.memo_at);
}

CacheEntry g_cache[kCacheSlots];
uint32_t g_next_id = 0;

// The entry behind the prepared text that the last preparation pushed.
struct Marked {
  const char* base = nullptr;  // null: no entry
  uint16_t length = 0;
  uint16_t slot = 0;
  uint32_t id = 0;
};
Marked g_last_prepared;
Marked g_marks[kMaxMarks];
uint16_t g_mark_count = 0;  // may exceed kMaxMarks; marks beyond it are not kept

uint32_t hashText(StrVal text) noexcept {
  uint32_t h = 2166136261u;
  for (uint16_t i = 0; i < text.length; ++i) h = (h ^ static_cast<uint8_t>(text.text[i])) * 16777619u;
  return h ^ (h >> 15);
}

uint16_t cacheSlot(StrVal input) noexcept {
  return static_cast<uint16_t>(hashText(input) & (kCacheSlots - 1));
}

// The entry of a marked text when it is still the text's, with a current memo.
CacheEntry* markedEntry(const Marked& m) noexcept {
  if (m.base == nullptr) return nullptr;
  CacheEntry& entry = g_cache[m.slot];
  if (entry.id != m.id) return nullptr;
  const uint32_t version = EnvSectionVersion(env::kRuntime);
  if (entry.version != version) {
    entry.version = version;
    clearMemo(entry);
  }
  return &entry;
}

// The marked text that holds `text` (the innermost mark only), or null.
const Marked* markFor(StrVal text) noexcept {
  if (g_mark_count == 0 || g_mark_count > kMaxMarks) return nullptr;
  const Marked& m = g_marks[g_mark_count - 1];
  if (m.base == nullptr || text.text < m.base || text.text + text.length > m.base + m.length) {
    return nullptr;
  }
  return &m;
}

const MemoStep* recallStep(const Marked& m, StrVal text, uint16_t d) noexcept {
  CacheEntry* entry = markedEntry(m);
  if (entry == nullptr) return nullptr;
  const uint16_t from = static_cast<uint16_t>(text.text - m.base);
  const uint16_t to = static_cast<uint16_t>(from + text.length);
  const uint16_t at = static_cast<uint16_t>(from + d);
  if (at > kCacheLongest || entry->memo_at[at] == 0) return nullptr;
  for (uint16_t k = entry->memo_at[at] - 1u; k < entry->memo_count; ++k) {
    const MemoStep& r = entry->memo[k];
    if (r.at == at && r.from == from && r.to == to) return &r;
  }
  return nullptr;
}

// Decimals of numbers as _PRECIS gives them now (as the evaluator's Precision does).
uint8_t currentDecimals() noexcept {
  uint8_t decimals = 0;
  for (int32_t p = PrecisScale(); p >= 10; p /= 10) ++decimals;
  return decimals;
}

void rememberStep(const Marked& m, const ScanStep& s) noexcept {
  CacheEntry* entry = markedEntry(m);
  if (entry == nullptr || entry->memo_count >= kMemoSteps) return;
  const uint16_t from = static_cast<uint16_t>(s.text - m.base);
  const uint16_t at = static_cast<uint16_t>(from + s.start);
  if (at > kCacheLongest) return;
  if (entry->memo_at[at] == 0) entry->memo_at[at] = static_cast<uint8_t>(entry->memo_count + 1);
  MemoStep& r = entry->memo[entry->memo_count++];
  r.from = from;
  r.to = static_cast<uint16_t>(from + s.text_length);
  r.at = at;
  r.step = s;
  // A plain number literal (not ".name") keeps its value, read once.
  const StrVal o = s.Operand();
  if (s.flags == operand::kNumberLiteral && o.length > 0 &&
      !(o.length >= 2 && o.text[0] == '.' && notBelowA(o.text[1]))) {
    r.step.literal_decimals = currentDecimals();
    r.step.literal = ReadNumberLiteral(o, r.step.literal_decimals);
  }
}

// A hit pushes a copy of the prepared text; *slot receives the input's slot either way.
bool recallPrepared(StrVal input, uint16_t slot, ScanStep* first) noexcept {
  const CacheEntry& entry = g_cache[slot];
  if (entry.id == 0 || entry.input_length != input.length ||
      std::memcmp(entry.input, input.text, input.length) != 0) {
    return false;
  }
  const StrVal prepared = AreaPushCopy(StrVal{entry.prepared, entry.prepared_length});
  if (prepared.IsError()) return false;
  first->text = prepared.text;
  first->text_length = prepared.length;
  first->result = 0;
  g_last_prepared = Marked{prepared.text, prepared.length, slot, entry.id};
  return true;
}

void keepPrepared(StrVal input, uint16_t slot, StrVal prepared) noexcept {
  if (prepared.length == 0 || prepared.length > kCacheLongest) return;
  CacheEntry& entry = g_cache[slot];
  if (++g_next_id == 0) g_next_id = 1;
  entry.id = g_next_id;
  entry.version = EnvSectionVersion(env::kRuntime);
  clearMemo(entry);
  entry.input_length = input.length;
  entry.prepared_length = prepared.length;
  std::memcpy(entry.input, input.text, input.length);
  std::memcpy(entry.prepared, prepared.text, prepared.length);
  g_last_prepared = Marked{prepared.text, prepared.length, slot, entry.id};
}

}  // namespace

void ScanMemoBegin(StrVal prepared) noexcept {
  if (g_mark_count < kMaxMarks) {
    const bool same = g_last_prepared.base != nullptr && prepared.text == g_last_prepared.base &&
                      prepared.length == g_last_prepared.length;
    g_marks[g_mark_count] = same ? g_last_prepared : Marked{};
  }
  g_last_prepared = Marked{};
  if (g_mark_count < 0xFFFF) ++g_mark_count;
}

void ScanMemoEnd() noexcept {
  if (g_mark_count > 0) --g_mark_count;
}

void ScanCacheClear() noexcept {
  for (CacheEntry& entry : g_cache) {
    entry.id = 0;
    clearMemo(entry);
  }
  g_last_prepared = Marked{};
}

uint16_t OperatorPrecedence(uint16_t number) noexcept {
  if (number == 0 || number > kOperatorCount) return 0;
  return kOperators[number - 1].precedence;
}

uint16_t FindOperatorChar(StrVal text, uint16_t start) noexcept {
  if (text.IsError()) return 0;
  uint16_t i = start;
  while (i < text.length) {
    const uint8_t c = text[i];
    if (isQuote(c)) {
      i = skipQuote(text, i);
    } else if (isOperator(c)) {
      return i;
    } else {
      ++i;
    }
  }
  return text.length;
}

uint16_t InnerLength(StrVal text, uint16_t start) noexcept {
  if (text.IsError() || start >= text.length) return 0;
  uint32_t depth = 1;
  uint16_t i = start;
  while (i < text.length) {
    const uint8_t c = text[i];
    if (isQuote(c)) {
      i = skipQuote(text, i);
      continue;
    }
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth == 0) return i - start;
    }
    ++i;
  }
  return text.length - start;
}

uint16_t SetFieldReferenceHook(FieldReferenceHook hook) noexcept {
  return HookRegisterAs(hook, kFieldReferenceHookSlot,
                        static_cast<HookSignature>(kFieldReferenceSignature));
}

const FieldReferenceHooks* FieldHooks() noexcept {
  const auto get = HookGetAs<FieldReferenceHook>(
      kFieldReferenceHookSlot, static_cast<HookSignature>(kFieldReferenceSignature));
  return get != nullptr ? get() : nullptr;
}

// field -> [ name ] "{" file "}"      (the first "{" and the first "}"; "}" ends the operand)
ErrCode ResolveFieldOperand(StrVal o, FieldReference* ref) noexcept {
  const uint16_t open = FindChar(o, 0, '{', true);
  const uint16_t close = FindChar(o, 0, '}', true);
  const FieldReferenceHooks* hooks = FieldHooks();
  if (open == kNotFound || close == kNotFound || close < open || close + 1u != o.length) {
    AreaFrame frame;
    SetPendingMessage(err::kSyntaxError, AreaConcat(Lit("Field:"), o), false);
    return err::kSyntaxError;
  }
  if (hooks == nullptr || hooks->resolve == nullptr) {
    return SetPendingMessage(err::kFeatureRemoved, o, false);
  }
  const StrVal name{o.text, open};
  const StrVal file{o.text + open + 1, static_cast<uint16_t>(close - open - 1)};
  const ErrCode e = hooks->resolve(name, file, ref);
  if (e == err::kSyntaxError) {
    AreaFrame frame;
    SetPendingMessage(e, AreaConcat(Lit("Field:"), o), false);
  }
  return e;
}

namespace {

// prepared -> text without blanks outside quotes, macros expanded
// Preparation; `quiet` leaves the PendingMessage alone (for texts that are only being tested).
ScanStep prepareText(StrVal input, bool quiet) noexcept {
  ScanStep first;
  g_last_prepared = Marked{};
  if (const ErrCode e = StrCheck(input)) {
    first.text = kEmptyText.text;
    first.result = e;
    return first;
  }
  const bool cacheable = input.length > 0 && input.length <= kCacheLongest;
  const uint16_t slot = cacheable ? cacheSlot(input) : 0;
  if (cacheable && recallPrepared(input, slot, &first)) return first;
  const AreaMark mark = AreaTop();
  // Work on a copy: the input may be a view of an environment item that a PendingMessage
  // write would move.
  const StrVal text = AreaPushCopy(input);
  if (text.IsError()) {
    first.text = input.text;
    first.text_length = input.length;
    first.result = err::kOutOfMemory;
    return first;
  }
  ErrCode result = 0;

  // 1. Parenthesis balance outside quotes.
  uint32_t opens = 0;
  uint32_t closes = 0;
  uint32_t kept = 0;
  uint16_t blank_error_at = kNotFound;
  for (uint16_t i = 0; i < text.length;) {
    const uint8_t c = text[i];
    if (isQuote(c)) {
      const uint16_t j = skipQuote(text, i);
      kept += j - i;
      i = j;
      continue;
    }
    if (isBlank(c)) {
      // 2. A run of blanks must follow an operator character or be followed by one.
      uint16_t j = i;
      while (j < text.length && isBlank(text[j])) ++j;
      const bool after_operator = i > 0 && isOperator(text[i - 1]);
      const bool before_operator = j < text.length && isOperator(text[j]);
      if (!after_operator && !before_operator && blank_error_at == kNotFound) {
        blank_error_at = i + 1;
      }
      i = j;
      continue;
    }
    if (c == '(') ++opens;
    if (c == ')') ++closes;
    ++kept;
    ++i;
  }
  if (opens != closes) {
    result = err::kLoopFailure;
    if (!quiet) SetPendingMessage(result, text, false);
  } else if (blank_error_at != kNotFound) {
    const uint16_t from = blank_error_at < text.length ? blank_error_at : text.length;
    result = err::kSyntaxError;
    if (!quiet) {
      SetPendingMessage(result, StrVal{text.text + from, static_cast<uint16_t>(text.length - from)},
                        false);
    }
  }

  // 3. Blank removal.
  char* out = AreaPushBytes(static_cast<uint16_t>(kept), kNoFill);
  if (out == nullptr) {
    AreaRelease(mark);
    first.text = input.text;
    first.text_length = input.length;
    first.result = err::kOutOfMemory;
    return first;
  }
  uint16_t w = 0;
  for (uint16_t i = 0; i < text.length;) {
    const uint8_t c = text[i];
    if (isQuote(c)) {
      const uint16_t j = skipQuote(text, i);
      memcpy(out + w, text.text + i, j - i);
      w += j - i;
      i = j;
    } else if (isBlank(c)) {
      ++i;
    } else {
      out[w++] = text.text[i++];
    }
  }
  StrVal prepared = AreaReturn(mark, StrVal{out, w});

  // 4. Macro expansion.
  if (!prepared.IsError() && prepared.length >= kMacroNameLength + 1) {
    prepared = expandMacros(mark, prepared);
  }
  if (prepared.IsError()) {
    AreaRelease(mark);
    first.text = input.text;
    first.text_length = input.length;
    first.result = err::kOutOfMemory;
    return first;
  }
  first.text = prepared.text;
  first.text_length = prepared.length;
  first.result = result;
  if (cacheable && result == 0) keepPrepared(input, slot, prepared);
  return first;
}

}  // namespace

ScanStep Prepare(StrVal input) noexcept { return prepareText(input, false); }
ScanStep PrepareQuiet(StrVal input) noexcept { return prepareText(input, true); }

// step -> operand [ "(" inner ")" ] ( operator | ";" | "," | unknown token | end )
namespace {
ScanStep scanStep(StrVal text, uint16_t d) noexcept;
}  // namespace

// StepAt -> remembered step of a marked text (fast) | scanStep (slow, remembered when it may be)
ScanStep StepAt(StrVal text, uint16_t d) noexcept {
  const Marked* m = text.IsError() ? nullptr : markFor(text);
  if (m == nullptr) return scanStep(text, d);
  if (d > text.length) d = text.length;
  if (const MemoStep* r = recallStep(*m, text, d)) {
    ScanStep s = r->step;
    s.text = text.text;  // the same bytes, perhaps at another place of the string area
    return s;
  }
  const ScanStep s = scanStep(text, d);
  if (s.result == 0 && (s.flags & ~1u) != operand::kField) rememberStep(*m, s);
  return s;
}

namespace {

ScanStep scanStep(StrVal text, uint16_t d) noexcept {
  ScanStep s;
  if (text.IsError()) {
    s.text = kEmptyText.text;
    s.result = StrCheck(text);
    return s;
  }
  s.text = text.text;
  s.text_length = text.length;
  const uint16_t len = text.length;
  if (d > len) d = len;
  s.start = d;
  s.op_start = len;
  s.next = len;
  s.inner_start = d;
  uint16_t p = FindOperatorChar(text, d);
  s.length = p - d;
  bool call = false;
  bool parenthesised = false;
  if (p < len && text[p] == '(') {
    s.inner_start = p + 1;
    s.inner_length = InnerLength(text, p + 1);
    const uint32_t close = uint32_t{s.inner_start} + s.inner_length;
    if (s.length == 0) {
      parenthesised = true;
    } else {
      call = true;
    }
    if (close >= len) {
      p = len;
    } else {
      p = FindOperatorChar(text, static_cast<uint16_t>(close + 1));
      if (p != close + 1) s.result = err::kSyntaxError;  // "F(1)X": text after ")"
    }
  }
  if (p < len) {
    s.op_start = p;
    const char c = text.text[p];
    if (c == ';' || c == ',') {
      s.separator = c;
      s.next = p + 1;
    } else {
      uint16_t token = 1;
      s.op = operatorNumber(text, p, &token);
      s.precedence = OperatorPrecedence(s.op);
      s.next = static_cast<uint16_t>(p + token);
    }
  }
  if (s.result != 0) {
    AreaFrame frame;
    SetPendingMessage(s.result, StrVal{text.text + d, static_cast<uint16_t>(len - d)}, false);
    return s;
  }

  const StrVal o = s.Operand();
  if (parenthesised) {
    s.flags = operand::kParenthesised;
  } else if (call) {
    // A call: a built-in name or an array element (or a _NAME(...) user function).
    if (contains(o, '\'') || contains(o, '"') || contains(o, '{') ||
        (!contains(o, '$') && !contains(o, '#') && !notBelowA(o.text[0]))) {
      s.result = err::kSyntaxError;
    } else {
      const uint16_t kind = contains(o, '$')   ? operand::kTextVariable
                            : contains(o, '#') ? operand::kNumberVariable
                                               : operand::kInteger;
      s.function = FunctionNumber(o);
      s.flags = static_cast<uint16_t>((s.function != 0 ? operand::kBuiltinCall : operand::kArrayCall) |
                                      kind);
    }
  } else if (o.length > 0) {
    s.flags = classifyName(o);
    if (s.flags == operand::kField) {
      uint16_t flags = 0;
      s.result = classifyField(o, &flags, &s.field);
      s.flags = s.result == 0 ? flags : 0;
    }
  }
  if (s.result != 0) s.flags = 0;
  return s;
}

}  // namespace

ScanStep Step(const ScanStep& previous) noexcept {
  return StepAt(previous.Text(), previous.next);
}

ScanStep FirstStep(StrVal text) noexcept {
  const ScanStep first = Prepare(text);
  if (first.result != 0) return first;
  return Step(first);
}

namespace {

// arguments -> argument { ( ";" | "," ) argument },  argument -> { step with an operator } step
// Walks the arguments of an argument list; calls visit(start, length) for each until it
// returns false. Returns the scanning result.
template <typename Visit>
ErrCode walkArguments(StrVal inner, Visit visit) noexcept {
  if (inner.IsError()) return StrCheck(inner);
  uint16_t pos = 0;
  while (pos < inner.length) {
    const uint16_t start = pos;
    ScanStep s = StepAt(inner, pos);
    while (s.result == 0 && s.op != op::kNone && s.next < inner.length) s = Step(s);
    if (s.result != 0) return s.result;
    const uint16_t end = s.op != op::kNone ? inner.length : s.op_start;
    if (!visit(start, static_cast<uint16_t>(end - start))) return 0;
    if (s.next <= pos) break;
    pos = s.next;
  }
  return 0;
}

}  // namespace

ArgumentSpans ArgumentList(StrVal inner) noexcept {
  ArgumentSpans spans;
  spans.result = walkArguments(inner, [&spans](uint16_t start, uint16_t length) {
    if (spans.count < kMaxArguments) {
      spans.start[spans.count] = start;
      spans.length[spans.count] = length;
    }
    if (spans.count < 0xFFFF) ++spans.count;
    return true;
  });
  return spans;
}

StrVal ArgumentText(StrVal inner, uint16_t n) noexcept {
  StrVal found = kEmptyText;
  uint16_t k = 0;
  walkArguments(inner, [&](uint16_t start, uint16_t length) {
    if (++k == n) {
      found = StrVal{inner.text + start, length};
      return false;
    }
    return true;
  });
  return found;
}

uint16_t ArgumentCount(StrVal inner) noexcept { return ArgumentList(inner).count; }

uint16_t FunctionNumber(StrVal name) noexcept {
  if (name.empty()) return 0;
  char separator = '\0';
  const StrVal list = functionList(&separator);
  const uint16_t exact = lookupName(list, separator, name, false);
  if (exact != 0) return exact;
  return lookupName(list, separator, name, true);
}

StrVal FunctionName(uint16_t number) noexcept {
  if (number == 0) return kEmptyText;
  char separator = '\0';
  const StrVal list = functionList(&separator);
  uint16_t k = 1;
  uint16_t begin = 0;
  for (uint32_t i = 0; i <= list.length; ++i) {
    if (i == list.length || list.text[i] == separator) {
      if (k == number) return StrVal{list.text + begin, static_cast<uint16_t>(i - begin)};
      ++k;
      begin = static_cast<uint16_t>(i + 1);
    }
  }
  return kEmptyText;
}

namespace {

// The reading of the sign, digits and decimals of a number text of at most kNumberBuffer
// characters (blanks and the "D" suffix already dealt with).
int32_t readMantissa(const char* buffer, uint16_t n, uint16_t decimals) noexcept {
  uint16_t k = 0;
  bool negative = false;
  if (k < n && (buffer[k] == '-' || buffer[k] == '+')) {
    negative = buffer[k] == '-';
    ++k;
  }
  uint32_t value = 0;  // wraps modulo 2^32, as arithmetic does
  for (; k < n && isDigit(static_cast<uint8_t>(buffer[k])); ++k) {
    value = value * 10u + static_cast<uint32_t>(buffer[k] - '0');
  }
  uint16_t taken = 0;
  bool round_up = false;
  if (k < n && buffer[k] == '.') {
    ++k;
    for (; k < n && isDigit(static_cast<uint8_t>(buffer[k])); ++k) {
      if (taken < decimals) {
        value = value * 10u + static_cast<uint32_t>(buffer[k] - '0');
        ++taken;
      } else {
        if (taken == decimals) round_up = buffer[k] >= '5';
        ++taken;  // only the first dropped digit decides the rounding
      }
    }
  }
  for (uint16_t t = taken; t < decimals; ++t) value *= 10u;
  if (round_up) ++value;
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

}  // namespace

// number -> { blank } [ "+" | "-" ] digits [ "." digits ] [ "D" digits ]
int32_t ReadNumberLiteral(StrVal text, uint16_t decimals) noexcept {
  if (text.empty()) return 0;
  // Fast path: a short text without leading blanks or "D" is read where it stands.
  if (text.length <= kNumberBuffer && !isBlank(text[0]) &&
      memchr(text.text, 'D', text.length) == nullptr) {
    return readMantissa(text.text, text.length, decimals);
  }
  uint16_t i = 0;
  while (i < text.length && isBlank(text[i])) ++i;
  // The text with the zeros of a "D" suffix, cut to the parse buffer.
  char buffer[kNumberBuffer];
  uint16_t n = 0;
  const uint16_t d = FindChar(text, i, 'D', true);
  const uint16_t mantissa_end = d == kNotFound ? text.length : d;
  for (uint16_t k = i; k < mantissa_end && n < kNumberBuffer; ++k) buffer[n++] = text.text[k];
  if (d != kNotFound) {
    uint32_t zeros = 0;
    for (uint16_t k = d + 1; k < text.length && isDigit(text[k]) && zeros < kNumberBuffer; ++k) {
      zeros = zeros * 10 + (text[k] - '0');
    }
    while (zeros-- > 0 && n < kNumberBuffer) buffer[n++] = '0';
  }
  return readMantissa(buffer, n, decimals);
}

uint16_t SymbolicConstant(StrVal name) noexcept {
  const uint16_t position = lookupName(kSymbolNames, ',', name, false);
  if (position == 0) return kNotFound;
  return kSymbolValues[position - 1];
}

uint16_t LeadingOperandKind(StrVal text, ErrCode* result) noexcept {
  AreaFrame frame;
  const ScanStep prepared = prepareText(text, true);
  const ScanStep s = prepared.result != 0 ? prepared : Step(prepared);
  if (result != nullptr) *result = s.result;
  if (s.result != 0) return 0;
  if (s.op == op::kNone || s.op == op::kAdd || s.op == op::kAssign) return s.flags;
  return 0;
}

}  // namespace zuda
