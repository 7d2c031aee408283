// Bracket expansion; see brackets.h.
//
// The expansion works on one current text at a time: each replacement builds the new text on
// the string area and keeps it as the only string above the routine's mark, so a long template
// with many brackets needs no more room than two copies of it and its values.
#include "expr/brackets.h"

#include <cstring>

#include "config/command_line.h"
#include "core/blocks.h"
#include "core/string_area.h"
#include "core/text.h"
#include "expr/builtins.h"
#include "expr/eval.h"

namespace zuda {
namespace {

struct BracketPair {
  uint16_t open = kNotFound;
  uint16_t close = kNotFound;
};

// The next pair at or after `start`: the first "]" (outside quotes unless `plain`), then the
// nearest "[" between start and it. A "]" without such a "[" is passed over.
BracketPair findPair(StrVal text, uint16_t start, bool plain) noexcept {
  uint32_t from = start;
  while (from < text.length) {
    const uint16_t close = FindChar(text, static_cast<uint16_t>(from), ']', plain);
    if (close == kNotFound) return {};
    const StrVal before{text.text + start, static_cast<uint16_t>(close - start)};
    const uint16_t open = FindLastChar(before, '[', plain);
    if (open != kNotFound) return {static_cast<uint16_t>(start + open), close};
    from = close + 1u;
  }
  return {};
}

bool parameterPresent(StrVal parameters, StrVal name) noexcept {
  return !parameters.empty() && KeywordPresent(parameters, name) == 0;
}

// The value of a parameter name from the parameter text, else from the command line as written,
// else from the command line with its case changed. Pushed; the error value 0xFFFF when absent.
StrVal parameterValue(StrVal name, StrVal parameters) noexcept {
  if (name.empty()) return ErrStr(kNotFound);
  if (parameterPresent(parameters, name)) return KeywordValue(parameters, name, kKeywordItemTrim);
  const StrVal command_line = CommandLine();
  if (parameterPresent(command_line, name)) {
    return KeywordValue(command_line, name, kKeywordItemTrim);
  }
  AreaFrame frame;
  const StrVal other = CaseConvert(name, name[0] < 'a' ? kToLower : kToUpper);
  if (other.IsError()) return other;
  if (!parameterPresent(command_line, other)) return ErrStr(kNotFound);
  return frame.Return(KeywordValue(command_line, other, kKeywordItemTrim));
}

// The value that replaces a bracketed text (steps a to d of the expansion). A view or a pushed
// text; the error value on failure.
StrVal bracketValue(StrVal inner, uint16_t flags, StrVal parameters) noexcept {
  StrVal value = ErrStr(kNotFound);
  if (flags & bracket::kParameters) value = parameterValue(inner, parameters);
  if (value.IsError()) {
    if (StrCheck(value) != kNotFound) return value;
    if (inner.length != 0 && inner.text[inner.length - 1] == '%') {
      value = inner;  // "50%" is its own value
    } else {
      uint16_t kind = kKindNumber;
      const ErrCode result = Evaluate(inner, &kind);
      if (result >= err::kFirstError) return ErrStr(result);
      value = AreaTopString();
      if (kind == kKindNumber) {
        value = NumberToText(NumberValue(value), Precision());
        if (value.empty() && !value.IsError() && !(flags & bracket::kEmptyNumber)) {
          value = Lit("0");
        }
      }
    }
  }
  if (value.IsError()) return value;
  if (!(flags & bracket::kNoTrim)) value = TrimBlanks(value, kTrimBoth);
  if (flags & bracket::kQuote) value = Quote(value, (flags & bracket::kDoubleQuote) ? '"' : '\'');
  return value;
}

StrVal expandWithParameters(StrVal text, uint16_t flags, StrVal parameters) noexcept {
  return ExpandBrackets(text, flags, parameters);
}

}  // namespace

StrVal ExpandBrackets(StrVal text, uint16_t flags, StrVal parameters) noexcept {
  if (const ErrCode e = StrCheck(text)) return ErrStr(e);
  if (const ErrCode e = StrCheck(parameters)) return ErrStr(e);
  // Fast path: a text without "]" has no bracket to replace (and, without "\\", nothing to
  // unescape); its expansion is a copy of it.
  if (text.length == 0 || std::memchr(text.text, ']', text.length) == nullptr) {
    if (!(flags & bracket::kUnescape) || text.length == 0 ||
        std::memchr(text.text, '\\', text.length) == nullptr) {
      const StrVal copy = AreaPushCopy(text);
      return copy.IsError() ? ErrStr(StrCheck(copy)) : copy;
    }
  }
  AreaFrame frame;
  // Own copies: the texts may be views into environment items, which an evaluation inside the
  // brackets can move.
  parameters = AreaPushCopy(parameters);
  StrVal current = AreaPushCopy(text);
  if (const ErrCode e = StrCheck(parameters)) return ErrStr(e);
  if (const ErrCode e = StrCheck(current)) return ErrStr(e);
  const AreaMark base = AreaTop();
  const bool plain = (flags & bracket::kAnywhere) != 0;
  uint16_t start = 0;
  uint32_t replacements = 0;
  for (;;) {
    const BracketPair pair = findPair(current, start, plain);
    if (pair.open == kNotFound) break;
    if (++replacements > kMaxBracketReplacements) return ErrStr(err::kLoopFailure);
    const StrVal inner{current.text + pair.open + 1,
                       static_cast<uint16_t>(pair.close - pair.open - 1)};
    const StrVal value = bracketValue(inner, flags, parameters);
    if (const ErrCode e = StrCheck(value)) return ErrStr(e);
    const uint32_t tail = current.length - pair.close - 1u;
    const uint32_t total = pair.open + static_cast<uint32_t>(value.length) + tail;
    if (total > 0xFFFF) return ErrStr(err::kStringTooLong);
    const StrVal built = AreaPush(static_cast<uint16_t>(total), kNoFill);
    if (built.IsError()) return built;
    char* out = const_cast<char*>(built.text);
    std::memcpy(out, current.text, pair.open);
    if (value.length != 0) std::memcpy(out + pair.open, value.text, value.length);
    if (tail != 0) std::memcpy(out + pair.open + value.length, current.text + pair.close + 1, tail);
    // Only the new text stays above the copies; the frame still releases it on an error.
    current = AreaReturn(base, built);
    if (current.IsError()) return current;
    if (!(flags & bracket::kRepeat)) start = static_cast<uint16_t>(pair.open + value.length);
  }
  if (flags & bracket::kUnescape) {
    current = UnescapeBrackets(current);
    if (current.IsError()) return current;
  }
  return frame.Return(current);
}

StrVal UnescapeBrackets(StrVal text) noexcept {
  if (const ErrCode e = StrCheck(text)) return ErrStr(e);
  AreaFrame frame;
  const StrVal out = AreaPush(text.length, kNoFill);
  if (out.IsError()) return out;
  char* w = const_cast<char*>(out.text);
  uint32_t n = 0;
  uint32_t i = 0;
  while (i < text.length) {
    const char c = text.text[i];
    const char brace = i + 1 < text.length ? text.text[i + 1] : 0;
    if (c != '\\' || (brace != '{' && brace != '}')) {
      w[n++] = c;
      ++i;
    } else if (i + 2 < text.length && text.text[i + 2] == brace) {
      w[n++] = '\\';  // a doubled brace: the escape stays literal with one brace
      w[n++] = brace;
      i += 3;
    } else {
      w[n++] = brace == '{' ? '[' : ']';
      i += 2;
    }
  }
  return frame.Return(StrVal{out.text, static_cast<uint16_t>(n)});
}

StrVal SubstituteMarker(StrVal text, StrVal value) noexcept {
  return ReplaceAll(text, Lit("[$]"), value, true);
}

void InstallBracketExpansion() noexcept { SetBracketParameterExpansion(expandWithParameters); }

}  // namespace zuda
