// Report layouts, the loading side: reading a layout file into environment section 8 with its
// ":INCLUDE" and ":DYNAMIC_LINE" directives, taking it out again, splitting a layout line into
// its parts, and the page picture of PDF output. Printing lives in layout_print.cpp.
//
// A load appends only; on failure it cuts section 8 back to its count on entry, so a failed
// load leaves nothing behind. Included files are read while the including file stays open, at
// most kMaxIncludeDepth deep.
#include "reports/layout.h"

#include "core/env_table.h"
#include "core/error_record.h"
#include "core/string_area.h"
#include "core/text.h"
#include "expr/eval.h"
#include "expr/param_blocks.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace zuda {

namespace {

constexpr StrVal kDirectives = Lit(":INCLUDE,:DYNAMIC_LINE");
constexpr uint16_t kIncludeDirective = 1;
constexpr uint16_t kDynamicLineDirective = 2;
// A dynamic line becomes a conditional line at column 1: line number 0, column 1.
constexpr StrVal kDynamicLinePrefix = Lit("    1");
// Columns 1-5 of a layout line: line number (2) and column (3).
constexpr uint16_t kHeaderColumns = 5;
// The picture file of PDF pages: "pdf_%s.png" filled with the database name, "_" and the
// layout's base name.
constexpr char kPicturePattern[] = "pdf_%.*s.png";

StrVal slice(StrVal text, uint16_t from, uint16_t to) noexcept {
  if (from > text.length) from = text.length;
  if (to > text.length) to = text.length;
  if (to < from) to = from;
  return StrVal{text.text + from, static_cast<uint16_t>(to - from)};
}

// Reads a decimal number from columns [from, from + count) of the line; blanks (and columns
// beyond the line's end) read as nothing. False for any other character.
bool readColumns(StrVal line, uint16_t from, uint16_t count, uint16_t* value) noexcept {
  uint16_t v = 0;
  for (uint16_t i = from; i < from + count; ++i) {
    const char c = i < line.length ? line.text[i] : ' ';
    if (c == ' ') continue;
    if (c < '0' || c > '9') return false;
    v = static_cast<uint16_t>(v * 10 + (c - '0'));
  }
  *value = v;
  return true;
}

bool isMarker(char c) noexcept {
  return c == layout::kFieldMarker || c == layout::kRelativeMarker || c == layout::kGroupMarker;
}

// The directive a line holds (0 when none): the sixth character is ":" and the first
// blank-separated word from there is one of kDirectives. *argument receives the rest, trimmed.
uint16_t directiveOf(StrVal line, StrVal* argument) noexcept {
  if (line.length <= kHeaderColumns || line.text[kHeaderColumns] != ':') return 0;
  const StrVal body = slice(line, kHeaderColumns, line.length);
  uint16_t blank = FindChar(body, 0, ' ', true);
  if (blank == kNotFound) blank = body.length;
  const uint16_t directive = ItemIndex(kDirectives, slice(body, 0, blank), ',');
  if (directive == 0) return 0;
  *argument = TrimBlanks(slice(body, blank, body.length), kTrimBoth);
  return directive;
}

ErrCode loadLines(uint16_t slot, uint16_t depth, bool dynamic) noexcept;

// The lines of the file that an include or dynamic-line directive names. 0xFFFF (with the name
// as pending message) when it does not open or the nesting is too deep.
ErrCode loadDirective(StrVal expression, uint16_t depth, bool dynamic) noexcept {
  AreaFrame frame;
  const StrVal name = EvaluateText(expression);
  if (name.IsError()) return StrCheck(name);
  const StrVal file = TrimBlanks(name, kTrimBoth);
  if (file.length == 0 || depth >= kMaxIncludeDepth) {
    SetPendingMessage(kNotFound, file.length ? file : expression, false);
    return kNotFound;
  }
  const uint16_t slot = OpenDefinitionFile(file);
  if (slot == kNotFound) return SetPendingMessage(kNotFound, file, false);
  return loadLines(slot, static_cast<uint16_t>(depth + 1), dynamic);
}

// Appends the lines of an open file (see LayoutLoad) and closes it.
ErrCode loadLines(uint16_t slot, uint16_t depth, bool dynamic) noexcept {
  AreaFrame frame;
  ErrCode result = 0;
  for (;;) {
    frame.Reset();
    const StrVal line = FileReadToArea(slot, kFileCurrent, kReadLine);
    if (line.IsError()) {
      // 130: nothing left to read.
      if (StrCheck(line) != err::kDiskIo) result = StrCheck(line);
      break;
    }
    if (dynamic) {
      const StrVal conditional = AreaConcat(kDynamicLinePrefix, line);
      result = conditional.IsError() ? StrCheck(conditional)
                                     : EnvAppend(kLayoutSection, conditional);
    } else {
      StrVal argument;
      const uint16_t directive = directiveOf(line, &argument);
      if (directive == kIncludeDirective || directive == kDynamicLineDirective) {
        result = loadDirective(argument, depth, directive == kDynamicLineDirective);
      } else {
        result = EnvAppend(kLayoutSection, line);
      }
    }
    if (result != 0) break;
  }
  FileClose(slot);
  return result;
}

}  // namespace

ErrCode LayoutParseLine(StrVal line, LayoutLineView* view) noexcept {
  *view = LayoutLineView{};
  if (line.IsError()) return StrCheck(line);
  if (!readColumns(line, 0, 2, &view->line) || !readColumns(line, 2, 3, &view->column)) {
    return err::kBadInputData;
  }
  StrVal body = slice(line, kHeaderColumns, line.length);
  view->condition = kEmptyText;
  if (view->line == 0) {
    const uint16_t tab = FindChar(body, 0, '\t', true);
    if (tab == kNotFound) {
      view->condition = TrimBlanks(body, kTrimBoth);
      body = Lit(" ");
    } else {
      view->condition = TrimBlanks(slice(body, 0, tab), kTrimBoth);
      body = slice(body, static_cast<uint16_t>(tab + 1), body.length);
    }
  }
  uint16_t marker = 0;
  while (marker < body.length && !isMarker(body.text[marker])) ++marker;
  view->templ = slice(body, 0, marker);
  view->expressions = kEmptyText;
  view->options = kEmptyText;
  view->kind = LayoutKind::kText;
  if (marker == body.length) return 0;

  const char m = body.text[marker];
  view->kind = m == layout::kFieldMarker      ? LayoutKind::kField
               : m == layout::kRelativeMarker ? LayoutKind::kRelative
                                              : LayoutKind::kGroup;
  uint16_t rest = static_cast<uint16_t>(marker + 1);
  if (rest < body.length && body.text[rest] == m) {
    view->overflow = true;
    ++rest;
  }
  const StrVal after = slice(body, rest, body.length);
  const uint16_t options = FindText(after, Lit(" /"), false);
  if (options == kNotFound) {
    view->expressions = TrimBlanks(after, kTrimBoth);
  } else {
    view->expressions = TrimBlanks(slice(after, 0, options), kTrimBoth);
    view->options = slice(after, options, after.length);
  }
  return 0;
}

ErrCode LayoutLoad(StrVal name, uint16_t* first, uint16_t* end) noexcept {
  const uint16_t start = EnvCount(kLayoutSection);
  *first = start;
  *end = start;
  if (name.IsError()) return StrCheck(name);
  const uint16_t slot = name.length ? OpenDefinitionFile(name) : kNotFound;
  if (slot == kNotFound) return SetPendingMessage(err::kFileNotFound, name, false);
  if (const ErrCode e = loadLines(slot, 0, false)) {
    (void)EnvTruncate(kLayoutSection, start);
    return e;
  }
  *end = EnvCount(kLayoutSection);
  return 0;
}

ErrCode LayoutUnload(uint16_t first, uint16_t end) noexcept {
  const uint16_t count = EnvCount(kLayoutSection);
  if (end > count) end = count;
  if (first >= end) return 0;
  if (end == count) return EnvTruncate(kLayoutSection, first);
  for (uint16_t i = first; i < end; ++i) {
    if (const ErrCode e = EnvDelete(kLayoutSection, first)) return e;
  }
  return 0;
}

ErrCode LayoutPagePicture(StrVal layout_name) noexcept {
  AreaFrame frame;
  if (layout_name.IsError()) return StrCheck(layout_name);
  const StrVal base = PathParts(layout_name, part::kName);
  if (base.IsError()) return StrCheck(base);
  // The database name, every quote removed.
  const StrVal item = AreaPushCopy(
      TrimBlanks(Item(EnvRead(env::kRuntime, env::kDatabase), ',', 2), kTrimBoth));
  if (item.IsError()) return StrCheck(item);
  char* p = const_cast<char*>(item.text);
  uint16_t kept = 0;
  for (uint16_t i = 0; i < item.length; ++i) {
    if (p[i] != '\'' && p[i] != '"') p[kept++] = p[i];
  }
  const StrVal database{item.text, kept};
  const StrVal filler = database.length ? AreaJoin(database, Lit("_"), base) : base;
  if (filler.IsError()) return StrCheck(filler);
  const StrVal file = AreaFormat(0xFFFF, kPicturePattern, static_cast<int>(filler.length),
                                 filler.text);
  if (file.IsError()) return StrCheck(file);
  const StrVal path = PathJoin(AreaPushCopy(EnvRead(env::kRuntime, env::kDocPath)), file);
  if (path.IsError()) return StrCheck(path);
  return EnvWrite(env::kSystemTexts, 3, path);
}

}  // namespace zuda
