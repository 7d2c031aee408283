// The procedure compiler: procedure text -> CompiledProcedure in RecordTable slot 10.
//
// A compile reads its lines twice. The measuring pass classifies every line, collects the label
// names (kept on the machine stack: at most 128 names in 1024 bytes), counts the statements,
// their text bytes and the DEF_FN names; one block of owner tag 7 is then taken for the whole
// procedure, and the filling pass writes the statement table, the statement texts and the
// function names into it, and gives every expression or condition statement whose text may be
// planned (ExpressionPlanCandidate) an untried ExpressionPlan in the same block. A resolving pass
// over the statement table finally turns GOTO/GOSUB texts into statement indices and pairs block
// openers with their closers by position.
//
// Invariants:
//  1. The block is the only lasting allocation; every failure after it was taken gives it back,
//     so a failed compile holds nothing (and stores nothing in slot 10).
//  2. The filling pass never writes beyond what the measuring pass counted, even if the file
//     changed between the passes (then the compile fails with kInternalError).
//  3. Line texts live on the string area only for the time of their line.
#include <cstring>
#include <new>

#include "core/blocks.h"
#include "core/env_table.h"
#include "core/error_record.h"
#include "core/record_table.h"
#include "core/string_area.h"
#include "expr/eval.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "procs/procedures.h"

namespace zuda {
namespace {

constexpr uint16_t kKeywordCount = 53;
constexpr uint16_t kLongestKeyword = 10;  // LOOP_WHILE, LOOP_UNTIL, FILESELECT, LOADSTRUCT ...
constexpr uint32_t kMaxBlockSize = 64u * 1024u * 1024u;

// Quiet read-only open that never creates the file.
constexpr uint16_t kOpenForReading = 8 | 0x80;

constexpr char kLabelNotFound[] = "\r\nLabel '%.*s' in line %u (+ remmarks) not found";
constexpr char kCloserWithoutOpener[] =
    "\r\nFinal of Conditional or loop without \r\nBegin (Loop, Endif...) in line %u (+ remmarks)";
constexpr char kOpenerWithoutCloser[] =
    "\r\nBegin of Conditional or loop without \r\nFinal (Loop, Endif...) in line %u (+ remmarks)";

struct KeywordTable {
  StrVal words[kKeywordCount + 1];  // words[k] is kind k; words[0] is empty
};

const KeywordTable& keywords() noexcept {
  static const KeywordTable table = [] {
    KeywordTable t{};
    t.words[0] = kEmptyText;
    uint16_t kind = 1;
    uint16_t start = 0;
    for (uint16_t i = 0; i <= kProcedureKeywords.length && kind <= kKeywordCount; ++i) {
      if (i == kProcedureKeywords.length || kProcedureKeywords.text[i] == ',') {
        t.words[kind++] = StrVal(kProcedureKeywords.text + start, static_cast<uint16_t>(i - start));
        start = static_cast<uint16_t>(i + 1);
      }
    }
    return t;
  }();
  return table;
}

bool isBlankOrTab(char c) noexcept { return c == ' ' || c == '\t'; }

StrVal trimmed(StrVal text) noexcept {
  uint16_t begin = 0;
  uint16_t end = text.length;
  while (begin < end && isBlankOrTab(text.text[begin])) ++begin;
  while (end > begin && isBlankOrTab(text.text[end - 1])) --end;
  return StrVal(text.text + begin, static_cast<uint16_t>(end - begin));
}

bool hasComma(StrVal text) noexcept {
  return text.length != 0 && std::memchr(text.text, ',', text.length) != nullptr;
}

// ---- line sources -------------------------------------------------------------------------

// Lines of a text (CR, LF or CR LF) or of an open file, read from the start on each Rewind.
class LineSource {
 public:
  static LineSource OfText(StrVal text) noexcept {
    LineSource s;
    s.text_ = text;
    return s;
  }
  static LineSource OfFile(uint16_t slot) noexcept {
    LineSource s;
    s.slot_ = slot;
    return s;
  }
  ErrCode error() const noexcept { return error_; }
  void Rewind() noexcept {
    offset_ = 0;
    error_ = 0;
    if (slot_ != kNotFound) (void)FileSeek(slot_, 0);  // a failed seek fails the next read
  }
  // The next line, pushed (file) or viewed (text); false at the end.
  bool Next(StrVal* line) noexcept {
    if (slot_ != kNotFound) {
      const StrVal space = AreaFreeSpace();
      const uint16_t room = space.IsError() ? 0 : (space.length < 0xFFFE ? space.length : 0xFFFE);
      const StrVal read = FileReadToArea(slot_, kFileCurrent, kReadLine);
      if (!read.IsError() && read.length >= room) {
        // The line filled the room it had: it may have been cut, so the compile fails.
        error_ = err::kOutOfMemory;
        return false;
      }
      if (read.IsError()) {
        // A line that cannot be read before the end (no room, a read error) fails the
        // compile instead of cutting the procedure short.
        if (FileAtEnd(slot_) == 0) error_ = StrCheck(read) >= err::kFirstError ? StrCheck(read)
                                                                                : err::kFileIo;
        return false;
      }
      *line = read;
      return true;
    }
    if (offset_ >= text_.length) return false;
    uint32_t end = offset_;
    while (end < text_.length && text_.text[end] != '\r' && text_.text[end] != '\n') ++end;
    *line = StrVal(text_.text + offset_, static_cast<uint16_t>(end - offset_));
    if (end < text_.length && text_.text[end] == '\r') ++end;
    if (end < text_.length && text_.text[end] == '\n') ++end;
    offset_ = end;
    return true;
  }

 private:
  StrVal text_ = kEmptyText;
  uint32_t offset_ = 0;
  uint16_t slot_ = kNotFound;
  ErrCode error_ = 0;
};

// ---- classifying a line -------------------------------------------------------------------

enum class LineKind { kRemark, kLabel, kFunction, kStatement };

struct ClassifiedLine {
  LineKind kind = LineKind::kRemark;
  uint16_t statement_kind = 0;
  StrVal text = kEmptyText;  // label or function name, or the statement's text
};

// line -> remark | ":" label | DEF_FN name | keyword rest | expression
ClassifiedLine classify(StrVal raw) noexcept {
  ClassifiedLine out;
  const StrVal line = trimmed(raw);
  if (line.length == 0) return out;
  const char first = line.text[0];
  if (first == ';' || first == '#' || first == '/') return out;
  uint16_t word_end = 0;
  while (word_end < line.length && line.text[word_end] != ' ') ++word_end;
  const StrVal word(line.text, word_end);
  if (first == ':') {
    out.kind = LineKind::kLabel;
    out.text = StrVal(line.text + 1, static_cast<uint16_t>(word_end - 1));
    return out;
  }
  const StrVal rest =
      trimmed(StrVal(line.text + word_end, static_cast<uint16_t>(line.length - word_end)));
  const uint16_t kind = ProcedureKindOf(word);
  out.kind = LineKind::kStatement;
  if (kind == prc::kDefFn) {
    out.kind = LineKind::kFunction;
    out.text = rest;
  } else if (kind != 0) {
    out.statement_kind = kind;
    out.text = rest;
  } else {
    out.text = line;
  }
  return out;
}

// ---- the measuring pass -------------------------------------------------------------------

// Statements whose text is evaluated as an expression or a condition and may have a plan.
bool plannable(uint16_t kind, StrVal text) noexcept {
  const bool evaluated = kind == prc::kExpression || kind == prc::kLoopWhile ||
                         kind == prc::kLoopUntil || (kind >= prc::kIf && kind <= prc::kDoUntil);
  return evaluated && ExpressionPlanCandidate(text);
}

struct Measure {
  uint32_t statements = 0;
  uint32_t plans = 0;
  uint32_t text_bytes = 0;
  uint16_t functions = 0;
  uint32_t function_name_bytes = 0;  // joined with ","
  uint16_t labels = 0;
  uint16_t label_name_bytes = 0;
  char label_names[kMaxProcedureNameLength];
  uint16_t label_offset[kMaxProcedureLabels];
  uint16_t label_length[kMaxProcedureLabels];
  uint16_t label_entry[kMaxProcedureLabels];
};

ErrCode measure(LineSource& source, Measure* m) noexcept {
  source.Rewind();
  AreaFrame frame;
  StrVal raw;
  while (source.Next(&raw)) {
    const ClassifiedLine line = classify(raw);
    switch (line.kind) {
      case LineKind::kRemark:
        break;
      case LineKind::kLabel: {
        if (hasComma(line.text)) return SetPendingMessage(err::kSyntaxError, line.text, false);
        if (m->labels >= kMaxProcedureLabels ||
            m->label_name_bytes + line.text.length + (m->labels ? 1 : 0) >
                kMaxProcedureNameLength) {
          return err::kOutOfMemory;
        }
        if (m->labels != 0) ++m->label_name_bytes;  // the "," of the joined list
        std::memcpy(m->label_names + m->label_name_bytes, line.text.text, line.text.length);
        m->label_offset[m->labels] = m->label_name_bytes;
        m->label_length[m->labels] = line.text.length;
        m->label_entry[m->labels] = static_cast<uint16_t>(m->statements);
        m->label_name_bytes = static_cast<uint16_t>(m->label_name_bytes + line.text.length);
        ++m->labels;
        break;
      }
      case LineKind::kFunction: {
        if (hasComma(line.text)) return SetPendingMessage(err::kSyntaxError, line.text, false);
        const uint32_t joined =
            m->function_name_bytes + line.text.length + (m->functions ? 1u : 0u);
        if (m->functions >= kMaxProcedureFunctions || joined > kMaxProcedureNameLength) {
          return err::kOutOfMemory;
        }
        m->function_name_bytes = joined;
        ++m->functions;
        break;
      }
      case LineKind::kStatement:
        if (m->statements >= 0xFFFE) return err::kOutOfMemory;
        ++m->statements;
        if (plannable(line.statement_kind, line.text)) ++m->plans;
        m->text_bytes += static_cast<uint32_t>(line.text.length) + 1;
        if (m->text_bytes > kMaxBlockSize) return err::kOutOfMemory;
        break;
    }
    frame.Reset();
  }
  return source.error();
}

// ---- the block ----------------------------------------------------------------------------

uint32_t alignUp(uint32_t n, uint32_t a) noexcept { return (n + a - 1) / a * a; }

// Takes the block and points the procedure's arrays into it.
ErrCode layOut(const Measure& m, CompiledProcedure* p) noexcept {
  const uint32_t stack_bytes = 2u * kReturnStackDepth;
  const uint32_t table_at = stack_bytes;
  const uint32_t offsets_at = table_at + 4u * m.statements;
  const uint32_t entries_at = offsets_at + 4u * m.statements;
  const uint32_t names_at = entries_at + 2u * m.functions;
  const uint32_t plan_of_at = alignUp(names_at + m.function_name_bytes + 1, 2);  // uint16_t
  const uint32_t plans_at = alignUp(plan_of_at + 2u * m.statements, 8);
  const uint32_t texts_at = plans_at + static_cast<uint32_t>(sizeof(ExpressionPlan)) * m.plans;
  const uint32_t size = alignUp(texts_at + m.text_bytes + 1, 4);
  char* block = static_cast<char*>(BlockAlloc(owner::kProcCompiler, size, 0));
  if (block == nullptr) return err::kOutOfMemory;
  p->block = block;
  p->return_stack = reinterpret_cast<uint16_t*>(block);
  p->statements = reinterpret_cast<ProcedureStatement*>(block + table_at);
  p->text_offsets = reinterpret_cast<const uint32_t*>(block + offsets_at);
  p->function_entries = reinterpret_cast<const uint16_t*>(block + entries_at);
  p->function_names = block + names_at;
  p->texts = block + texts_at;
  p->plan_of = reinterpret_cast<const uint16_t*>(block + plan_of_at);
  p->plans = reinterpret_cast<ExpressionPlan*>(block + plans_at);
  for (uint32_t k = 0; k < m.plans; ++k) new (block + plans_at + k * sizeof(ExpressionPlan)) ExpressionPlan{};
  p->statement_count = static_cast<uint16_t>(m.statements);
  p->function_count = m.functions;
  p->function_names_length = m.function_name_bytes;
  p->texts_length = m.text_bytes;
  return 0;
}

// The filling pass: statement table, texts, function names and entries.
ErrCode fill(LineSource& source, const Measure& m, CompiledProcedure* p) noexcept {
  source.Rewind();
  AreaFrame frame;
  auto* offsets = const_cast<uint32_t*>(p->text_offsets);
  auto* plan_of = const_cast<uint16_t*>(p->plan_of);
  uint32_t plan = 0;
  auto* entries = const_cast<uint16_t*>(p->function_entries);
  char* names = const_cast<char*>(p->function_names);
  char* texts = const_cast<char*>(p->texts);
  uint32_t statement = 0;
  uint32_t text_at = 0;
  uint16_t function = 0;
  uint32_t name_at = 0;
  StrVal raw;
  while (source.Next(&raw)) {
    const ClassifiedLine line = classify(raw);
    if (line.kind == LineKind::kFunction) {
      const uint32_t joined = name_at + line.text.length + (function ? 1u : 0u);
      if (function >= m.functions || joined > m.function_name_bytes) return err::kInternalError;
      if (function != 0) names[name_at++] = ',';
      std::memcpy(names + name_at, line.text.text, line.text.length);
      name_at += line.text.length;
      entries[function++] = static_cast<uint16_t>(statement);
    } else if (line.kind == LineKind::kStatement) {
      if (statement >= m.statements || text_at + line.text.length + 1 > m.text_bytes) {
        return err::kInternalError;
      }
      p->statements[statement] = ProcedureStatement{line.statement_kind, 0};
      if (plannable(line.statement_kind, line.text)) {
        if (plan >= m.plans) return err::kInternalError;
        plan_of[statement] = static_cast<uint16_t>(plan++);
      } else {
        plan_of[statement] = kNotFound;
      }
      offsets[statement] = text_at;
      std::memcpy(texts + text_at, line.text.text, line.text.length);
      text_at += line.text.length;
      texts[text_at++] = '\0';
      ++statement;
    }
    frame.Reset();
  }
  if (const ErrCode e = source.error()) return e;
  if (statement != m.statements || function != m.functions || plan != m.plans) {
    return err::kInternalError;
  }
  return 0;
}

// Slot 10's release callback: an element that leaves the slot (unload, truncate, the table's
// end) gives its block back.
void releaseProcedure(void* element, uint16_t size) noexcept {
  if (size != sizeof(CompiledProcedure)) return;
  auto* p = static_cast<CompiledProcedure*>(element);
  if (p->block != nullptr) (void)BlockFree(owner::kProcCompiler, p->block);
  p->block = nullptr;
}

// ---- the resolving pass -------------------------------------------------------------------

ErrCode appendLineMessage(ErrCode code, const char* format, uint16_t number) noexcept {
  AreaFrame frame;
  return SetPendingMessage(code, AreaFormat(512, format, static_cast<unsigned>(number)), true);
}

uint16_t findLabel(const Measure& m, StrVal name) noexcept {
  for (uint16_t i = 0; i < m.labels; ++i) {
    if (StrEqual(StrVal(m.label_names + m.label_offset[i], m.label_length[i]), name)) {
      return m.label_entry[i];
    }
  }
  return kNotFound;
}

// statements -> jumps resolved, openers paired with closers (innermost first)
ErrCode resolve(const Measure& m, CompiledProcedure* p) noexcept {
  uint16_t open[kMaxBlockDepth];
  uint16_t depth = 0;
  for (uint16_t s = 0; s < p->statement_count; ++s) {
    ProcedureStatement& st = p->statements[s];
    const uint16_t number = static_cast<uint16_t>(s + 1);
    if (st.kind == prc::kGoto || st.kind == prc::kGosub) {
      const StrVal label = ProcedureStatementText(*p, s);
      const uint16_t target = findLabel(m, label);
      if (target == kNotFound) {
        AreaFrame frame;
        return SetPendingMessage(
            err::kSyntaxError,
            AreaFormat(1200, kLabelNotFound,
                       static_cast<int>(label.length < 1000 ? label.length : 1000), label.text,
                       static_cast<unsigned>(number)),
            true);
      }
      st.argument = target;
    }
    if (st.kind >= prc::kEndIf && st.kind <= prc::kElse) {
      if (depth == 0) return appendLineMessage(err::kSyntaxError, kCloserWithoutOpener, number);
      const uint16_t opener = open[--depth];
      p->statements[opener].argument = number;  // the statement after this closer
      st.argument = opener;
    }
    if (st.kind >= prc::kElse && st.kind <= prc::kDo) {
      if (depth >= kMaxBlockDepth) return err::kOutOfMemory;
      open[depth++] = s;
    }
  }
  if (depth != 0) {
    return appendLineMessage(err::kSyntaxError, kOpenerWithoutCloser,
                             static_cast<uint16_t>(open[depth - 1] + 1));
  }
  return 0;
}

ErrCode compile(LineSource& source) noexcept {
  Measure m;
  ErrCode result = measure(source, &m);
  CompiledProcedure p;
  if (result == 0) result = layOut(m, &p);
  if (result == 0) {
    result = fill(source, m, &p);
    if (result == 0) result = resolve(m, &p);
    uint16_t index = kNotFound;
    if (result == 0) {
      index = RecordCount(rslot::kProcedures);
      (void)RecordSetRelease(rslot::kProcedures, releaseProcedure);
      if (RecordSet(rslot::kProcedures, index, &p, sizeof(CompiledProcedure)) == nullptr) {
        result = err::kInternalError;
      }
    }
    if (result != 0) {
      (void)BlockFree(owner::kProcCompiler, p.block);
    } else {
      result = index;
    }
  }
  if (result >= err::kUserCanceled) {
    RecordError(kRecordIf, ErrorArea::kExecCompiler, result, result);
  }
  return result;
}

}  // namespace

StrVal ProcedureKeyword(uint16_t kind) noexcept {
  if (kind > kKeywordCount) return kEmptyText;
  return keywords().words[kind];
}

uint16_t ProcedureKindOf(StrVal word) noexcept {
  if (word.length == 0 || word.length > kLongestKeyword) return 0;
  const KeywordTable& table = keywords();
  for (uint16_t k = 1; k <= kKeywordCount; ++k) {
    if (StrEqual(table.words[k], word)) return k;
  }
  char upper[kLongestKeyword];
  for (uint16_t i = 0; i < word.length; ++i) {
    const char c = word.text[i];
    upper[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  const StrVal upper_word(upper, word.length);
  for (uint16_t k = 1; k <= kKeywordCount; ++k) {
    if (StrEqual(table.words[k], upper_word)) return k;
  }
  return 0;
}

StrVal ProcedureStatementText(const CompiledProcedure& procedure, uint16_t n) noexcept {
  if (n >= procedure.statement_count) return kEmptyText;
  const char* text = procedure.texts + procedure.text_offsets[n];
  const uint32_t end = n + 1u < procedure.statement_count ? procedure.text_offsets[n + 1]
                                                          : procedure.texts_length;
  return StrVal(text, static_cast<uint16_t>(end - procedure.text_offsets[n] - 1));
}

ErrCode CompileProcedureText(StrVal text) noexcept {
  if (text.IsError()) return StrCheck(text);
  LineSource source = LineSource::OfText(text);
  return compile(source);
}

ErrCode CompileProcedureFile(StrVal name) noexcept {
  if (name.IsError()) return StrCheck(name);
  AreaFrame frame;
  if (name.length == 0) {
    RecordError(kRecordIf, ErrorArea::kExecCompiler, err::kFileNotFound, 0);
    return SetPendingMessage(err::kFileNotFound, name, false);
  }
  const StrVal path = PathJoin(EnvRead(env::kRuntime, env::kDocPath), name);
  const uint16_t slot = path.IsError() ? kNotFound : FileOpen(path, kOpenForReading);
  if (FileOpenFailed(slot) || FileIsConsole(slot)) {
    RecordError(kRecordIf, ErrorArea::kExecCompiler, err::kFileNotFound, 0);
    return SetPendingMessage(err::kFileNotFound, name, false);
  }
  LineSource source = LineSource::OfFile(slot);
  const ErrCode result = compile(source);
  FileClose(slot);
  return result;
}

ErrCode UnloadProcedure(ErrCode index) noexcept {
  if (index >= err::kUserCanceled) return index;
  if (ProcedureAt(index) == nullptr) return err::kInternalError;
  // The slot's release callback gives the block back.
  (void)RecordSetRelease(rslot::kProcedures, releaseProcedure);
  if (RecordDelete(rslot::kProcedures, index) != 0) return err::kInternalError;
  return 0;
}

void UnloadAllProcedures() noexcept {
  if (RecordCount(rslot::kProcedures) == 0) return;
  (void)RecordSetRelease(rslot::kProcedures, releaseProcedure);
  (void)RecordTruncate(rslot::kProcedures, 0);
}

uint16_t ProcedureCount() noexcept { return RecordCount(rslot::kProcedures); }

const CompiledProcedure* ProcedureAt(uint16_t index) noexcept {
  if (RecordElementSize(rslot::kProcedures) != sizeof(CompiledProcedure)) return nullptr;
  return static_cast<const CompiledProcedure*>(RecordAddress(rslot::kProcedures, index));
}

}  // namespace zuda
