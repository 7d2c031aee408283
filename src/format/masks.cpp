// Edit masks. Results are written into one pushed copy of the mask (all placements keep the
// mask's length) and handed back through the frame.
#include "format/masks.h"

#include <cstring>

#include "core/blocks.h"
#include "core/env_table.h"
#include "core/string_area.h"
#include "core/text.h"
#include "format/language.h"
#include "format/numbers.h"

namespace zuda {
namespace {

constexpr char kBackslash = '\\';
// Default mask characters, chosen by the position of the type letter in kDefaultMaskTypes.
constexpr StrVal kDefaultMaskTypes = Lit("ABDLNN123456789");
constexpr StrVal kDefaultMaskChars = Lit("\\\\\\\\###########0");

bool isDigit(uint8_t c) noexcept { return c >= '0' && c <= '9'; }
bool isDigitPlaceholder(uint8_t c) noexcept { return c == '#' || c == '0'; }

// One of the characters of a value that a numeric mask takes: ".-1234567890,D ".
bool numericValueChar(uint8_t c) noexcept {
  return isDigit(c) || c == '.' || c == '-' || c == ',' || c == 'D' || c == ' ';
}

// The first placeholder character of a mask (the backslash, "?", "#" or "0"), or 0 when it has
// none.
char firstPlaceholder(StrVal mask) noexcept {
  for (uint16_t i = 0; i < mask.length; ++i) {
    const char c = mask.text[i];
    if (c == kBackslash || c == '?' || c == '#' || c == '0') return c;
  }
  return '\0';
}

char* writable(StrVal pushed) noexcept { return const_cast<char*>(pushed.text); }

// Blanks between a backslash followed by a blank and the next backslash are backslashes.
void fillBackslashRuns(char* w, uint16_t n) noexcept {
  for (uint16_t i = 0; i + 1u < n; ++i) {
    if (w[i] != kBackslash || w[i + 1] != ' ') continue;
    uint16_t j = static_cast<uint16_t>(i + 1);
    while (j < n && w[j] == ' ') ++j;
    if (j < n && w[j] == kBackslash) {
      std::memset(w + i + 1, kBackslash, j - i - 1u);
      i = static_cast<uint16_t>(j - 1);
    }
  }
}

// Position of the ",." that starts a compact decimal count (",." and a digit), or kNotFound.
uint16_t compactMarker(StrVal mask) noexcept {
  for (uint32_t at = 0; at + 2u < mask.length; ++at) {
    if (mask.text[at] == ',' && mask.text[at + 1] == '.' &&
        isDigit(static_cast<uint8_t>(mask.text[at + 2]))) {
      return static_cast<uint16_t>(at);
    }
  }
  return kNotFound;
}

// Mask with the compact form already expanded (or absent). Pushed.
StrVal maskExpanded(StrVal expanded, StrVal value, int32_t mode) noexcept;

// ExpandCompactMask with the compact marker of mask already found (`marker`, or kNotFound).
StrVal expandCompact(StrVal mask, uint16_t marker) noexcept;

}  // namespace

StrVal TextMask(StrVal mask, StrVal value) noexcept {
  if (const ErrCode e = StrCheck(mask)) return ErrStr(e);
  if (const ErrCode e = StrCheck(value)) return ErrStr(e);
  // The copy is the result: nothing else is pushed.
  const StrVal out = AreaPushCopy(mask);
  if (out.IsError()) return out;
  char* w = writable(out);
  const uint16_t n = out.length;
  fillBackslashRuns(w, n);
  const bool same_position = firstPlaceholder(out) == '?';
  uint16_t next = 0;
  for (uint16_t i = 0; i < n; ++i) {
    if (w[i] == '?' && same_position) {
      w[i] = i < value.length ? value.text[i] : ' ';
    } else if (w[i] == kBackslash || w[i] == '?') {
      w[i] = next < value.length ? value.text[next++] : ' ';
    }
  }
  return out;
}

StrVal Mask(StrVal mask, StrVal value, int32_t mode) noexcept {
  if (const ErrCode e = StrCheck(mask)) return ErrStr(e);
  if (const ErrCode e = StrCheck(value)) return ErrStr(e);
  // A mask without a compact decimal count is its own expansion: used as it is, not copied.
  const uint16_t marker = compactMarker(mask);
  if (marker == kNotFound) return maskExpanded(mask, value, mode);
  AreaFrame frame;
  const StrVal expanded = expandCompact(mask, marker);
  if (expanded.IsError()) return expanded;
  return frame.Return(maskExpanded(expanded, value, mode));
}

namespace {

StrVal maskExpanded(StrVal expanded, StrVal value, int32_t mode) noexcept {
  const char first = firstPlaceholder(expanded);
  if (first == '\0') return AreaPushCopy(expanded);
  bool numeric = mode == kMaskNumberFixed;
  if (!numeric && mode != kMaskNoNumber && isDigitPlaceholder(static_cast<uint8_t>(first))) {
    numeric = true;
    for (uint16_t i = 0; i < value.length && numeric; ++i) {
      numeric = numericValueChar(value[i]);
    }
  }
  if (numeric) return NumericMask(expanded, value, mode == kMaskNumberFixed);
  if (first == kBackslash || first == '?' || FindAny(expanded, 0, Lit("\\?"), true) != kNotFound) {
    return TextMask(expanded, value);
  }
  return AreaPushCopy(expanded);
}

}  // namespace

StrVal DefaultMask(char type, int32_t width, bool fixed) noexcept {
  const uint16_t position = FindChar(kDefaultMaskTypes, 0, type, true);
  if (position == kNotFound || width < 1) return AreaPushCopy(kEmptyText);
  if (width > 0xFFFF) return ErrStr(err::kStringTooLong);
  const StrVal out = AreaPush(static_cast<uint16_t>(width), kDefaultMaskChars[position]);
  if (out.IsError()) return out;
  if (type >= '1' && type <= '9') {
    const int32_t decimals = type - '0';
    if (decimals + 1 < width) {
      writable(out)[width - decimals - 1] = fixed ? '.' : CurrentLanguageParameters().decimal;
    }
  }
  return out;
}

// compact -> placeholders ",." count   (rewritten from the first digit placeholder to the count)
StrVal ExpandCompactMask(StrVal mask) noexcept {
  if (const ErrCode e = StrCheck(mask)) return ErrStr(e);
  return expandCompact(mask, compactMarker(mask));
}

namespace {

StrVal expandCompact(StrVal mask, uint16_t marker) noexcept {
  AreaFrame frame;
  uint16_t start = kNotFound;
  for (uint16_t i = 0; i < mask.length; ++i) {
    if (isDigitPlaceholder(mask[i])) {
      start = i;
      break;
    }
  }
  if (marker == kNotFound || start == kNotFound || start >= marker) {
    return frame.Return(mask);
  }
  // The count and where it ends.
  uint16_t end = static_cast<uint16_t>(marker + 2);
  int64_t count = 0;
  while (end < mask.length && isDigit(mask[end])) {
    if (count < 0xFFFF) count = count * 10 + (mask[end] - '0');
    ++end;
  }
  --end;
  if (EnvExists()) {
    const StrVal parameters = EnvRead(env::kRuntime, env::kMaskParms);
    if (!parameters.empty() && count < 0xFFFF) {
      const StrVal item = Item(parameters, ',', static_cast<uint16_t>(count + 1));
      if (!TrimBlanks(item, kTrimBoth).empty()) count = NumberReading(item);
    }
  }
  if (count < 0) count = 0;
  const char fill = static_cast<char>(mask[static_cast<uint16_t>(marker - 1)]);
  const char other = firstPlaceholder(mask);
  const StrVal out = AreaPushCopy(mask);
  if (out.IsError()) return out;
  char* w = writable(out);
  int32_t k = end;
  for (int64_t d = 0; d < count && k >= start; ++d) w[k--] = fill;
  if (count > 0 && k >= start) w[k--] = '.';
  int32_t digits = 0;
  bool separator_due = false;
  while (k >= start) {
    if (separator_due && k != start) {
      w[k--] = ',';
      separator_due = false;
      continue;
    }
    w[k--] = digits == 0 ? fill : other;
    ++digits;
    separator_due = digits % 3 == 0;
  }
  return frame.Return(out);
}

}  // namespace

StrVal MaskFromText(StrVal text, bool fixed) noexcept {
  if (const ErrCode e = StrCheck(text)) return ErrStr(e);
  if (text.empty()) return AreaPushCopy(kEmptyText);
  const uint8_t first = text[0];
  if (first == kBackslash || isDigitPlaceholder(first)) return ExpandCompactMask(text);
  const int32_t width =
      NumberReading(StrVal{text.text + 1, static_cast<uint16_t>(text.length - 1)});
  if (width == 0) return AreaPushCopy(text);
  return DefaultMask(static_cast<char>(first), width, fixed);
}

// ---- prepared masks ----------------------------------------------------------------------

// prepare -> expand compact form, then for the text placement the blank stretches taken as
// backslashes and each position's source, as TextMask finds them; the numeric shape
bool PrepareMask(StrVal mask, PreparedMask* out) noexcept {
  out->ready = false;
  if (mask.IsError()) return false;
  AreaFrame frame;
  // What Mask places into: the mask with its compact form expanded.
  StrVal expanded = mask;
  const uint16_t marker = compactMarker(mask);
  if (marker != kNotFound) {
    expanded = expandCompact(mask, marker);
    if (expanded.IsError()) return false;
  }
  if (expanded.length > kPreparedMaskLongest) return false;
  const uint16_t n = expanded.length;
  out->length = n;
  std::memcpy(out->text, expanded.text, n);
  out->first = firstPlaceholder(expanded);
  out->numeric = NumericMaskShapeOf(expanded, &out->shape);
  out->text_placement = out->first == kBackslash || out->first == '?' ||
                        FindAny(expanded, 0, Lit("\\?"), true) != kNotFound;
  if (out->text_placement) {
    // TextMask's two passes over its copy of the mask, with the value left out.
    char w[kPreparedMaskLongest];
    std::memcpy(w, expanded.text, n);
    fillBackslashRuns(w, n);
    const bool same_position = firstPlaceholder(StrVal{w, n}) == '?';
    uint16_t next = 0;
    out->runs = 0;
    for (uint16_t i = 0; i < n; ++i) {
      uint8_t source = kPreparedLiteral;
      if (w[i] == '?' && same_position) {
        source = static_cast<uint8_t>(i);
      } else if (w[i] == kBackslash || w[i] == '?') {
        source = static_cast<uint8_t>(next++);
      }
      // The position continues the last run when both are literals or it takes the value's
      // character after the last one's.
      const uint8_t last = out->runs == 0 ? 0 : static_cast<uint8_t>(out->runs - 1);
      const bool joins =
          out->runs != 0 &&
          (source == kPreparedLiteral
               ? out->run_source[last] == kPreparedLiteral
               : out->run_source[last] != kPreparedLiteral &&
                     out->run_source[last] + out->run_length[last] == source);
      if (joins) {
        ++out->run_length[last];
      } else {
        out->run_at[out->runs] = static_cast<uint8_t>(i);
        out->run_length[out->runs] = 1;
        out->run_source[out->runs] = source;
        ++out->runs;
      }
    }
  }
  out->ready = true;
  return true;
}

uint16_t MaskPrepared(const PreparedMask& mask, StrVal value, char decimal, char thousands,
                      char* out) noexcept {
  if (!mask.ready || value.IsError()) return kNotFound;
  const uint16_t n = mask.length;
  const StrVal text{mask.text, n};
  if (mask.first == '\0') {
    std::memcpy(out, mask.text, n);
    return n;
  }
  if (isDigitPlaceholder(static_cast<uint8_t>(mask.first))) {
    bool numeric = true;
    for (uint16_t i = 0; i < value.length && numeric; ++i) {
      numeric = numericValueChar(value[i]);
    }
    if (numeric) {
      return NumericMaskInto(text, mask.shape, value, decimal, thousands, out) ? n : kNotFound;
    }
  }
  if (!mask.text_placement) {
    std::memcpy(out, mask.text, n);
    return n;
  }
  for (uint16_t k = 0; k < mask.runs; ++k) {
    const uint16_t at = mask.run_at[k];
    const uint16_t length = mask.run_length[k];
    const uint16_t from = mask.run_source[k];
    if (from == kPreparedLiteral) {
      std::memcpy(out + at, mask.text + at, length);
      continue;
    }
    const uint16_t available = value.length > from ? static_cast<uint16_t>(value.length - from) : 0;
    const uint16_t taken = available < length ? available : length;
    if (taken != 0) std::memcpy(out + at, value.text + from, taken);
    std::memset(out + at + taken, ' ', length - taken);
  }
  return n;
}

uint16_t MaskPreparedNumber(const PreparedMask& mask, int32_t scaled, uint16_t decimals,
                            char decimal, char thousands, char* out) noexcept {
  if (!mask.ready || decimals > kScaledDecimalsMost) return kNotFound;
  // A number's text holds only characters a numeric mask takes: a digit placeholder first
  // means the numeric placement.
  if (isDigitPlaceholder(static_cast<uint8_t>(mask.first)) &&
      NumericMaskScaledInto(StrVal{mask.text, mask.length}, mask.shape, scaled, decimals, decimal,
                            thousands, out)) {
    return mask.length;
  }
  char text[kScaledTextRoom];
  const uint16_t n = ScaledNumberText(scaled, decimals, text);
  return MaskPrepared(mask, StrVal{text, n}, decimal, thousands, out);
}

}  // namespace zuda
