// Number texts. The numeric mask works on a parsed value (sign, integer digits, decimals) rather
// than on the value's characters, so thousands separators or blanks in the value and decimals
// beyond the run-time's precision are handled exactly: rounding is done on the digits.
#include "format/numbers.h"

#include <cstring>

#include "core/blocks.h"
#include "core/string_area.h"
#include "core/text.h"
#include "format/language.h"

namespace zuda {
namespace {

constexpr uint16_t kCleanLimit = 20;
// Longest run of zeros a "D" suffix of a value may add.
constexpr uint16_t kMaxZeroSuffix = 32;
constexpr uint32_t kLocalScratch = 512;  // bytes of NumericMask's scratch on the machine stack

bool isDigit(uint8_t c) noexcept { return c >= '0' && c <= '9'; }
bool isDigitPlaceholder(uint8_t c) noexcept { return c == '#' || c == '0'; }

bool inSet(StrVal set, uint8_t c) noexcept {
  return set.length != 0 && std::memchr(set.text, c, set.length) != nullptr;
}

// A value parsed for a mask: digits without sign, point or separators.
struct ParsedValue {
  bool negative = false;
  char* int_digits = nullptr;  // leading zeros removed, at least one digit unless empty
  uint16_t int_length = 0;
  char* fraction = nullptr;
  uint16_t fraction_length = 0;
  bool empty() const noexcept { return int_length == 0 && fraction_length == 0; }
};

// Parses the value into its two digit buffers. The value is trimmed; trailing characters that
// are not digits are ignored; a leading "-" marks it negative; "," and blanks are skipped before
// the point "."; "D" and a count appends zeros; any other character ends the value.
void parseValue(StrVal value, ParsedValue* out) noexcept {
  // Trimmed of blanks and tabs as TrimBlanks trims, without its set search per byte.
  StrVal v = value;
  while (v.length != 0 && (v.text[0] == ' ' || v.text[0] == '\t')) {
    ++v.text;
    --v.length;
  }
  while (v.length != 0 && (v.text[v.length - 1] == ' ' || v.text[v.length - 1] == '\t')) --v.length;
  while (v.length != 0 && !isDigit(v[static_cast<uint16_t>(v.length - 1)])) --v.length;
  uint16_t i = 0;
  if (v.length != 0 && v[0] == '-') {
    out->negative = true;
    i = 1;
  }
  bool seen_point = false;
  bool int_started = false;
  for (; i < v.length; ++i) {
    const uint8_t c = v[i];
    if (isDigit(c)) {
      if (seen_point) {
        out->fraction[out->fraction_length++] = static_cast<char>(c);
      } else if (c != '0' || int_started) {
        out->int_digits[out->int_length++] = static_cast<char>(c);
        int_started = true;
      } else if (out->int_length == 0) {
        // A zero integer part is kept as one "0".
        out->int_digits[out->int_length++] = '0';
      }
      continue;
    }
    if (!seen_point && c == '.') {
      seen_point = true;
      continue;
    }
    if (!seen_point && (c == ',' || c == ' ')) continue;
    if (c == 'D' && !(out->int_length == 0 && out->fraction_length == 0)) {
      uint32_t zeros = 0;
      for (uint16_t j = static_cast<uint16_t>(i + 1); j < v.length && isDigit(v[j]); ++j) {
        zeros = zeros * 10 + (v[j] - '0');
        if (zeros > kMaxZeroSuffix) zeros = kMaxZeroSuffix;
      }
      for (uint32_t k = 0; k < zeros; ++k) {
        if (seen_point) {
          out->fraction[out->fraction_length++] = '0';
        } else if (int_started) {
          out->int_digits[out->int_length++] = '0';
        }
      }
    }
    break;
  }
  // "0" followed by digits: the lone zero was only a placeholder for a zero integer part.
  if (out->int_length > 1 && out->int_digits[0] == '0') {
    std::memmove(out->int_digits, out->int_digits + 1, --out->int_length);
  }
}

// The value rounded (half away from zero) or padded to `decimals` decimals, written as integer
// digits at rounded_int (capacity int_length + 1) and decimals at rounded_fraction.
struct Rounded {
  const char* int_digits;
  uint16_t int_length;
  const char* fraction;
  bool zero;  // every digit is 0
};

Rounded roundValue(const ParsedValue& v, uint16_t decimals, char* int_buffer,
                   char* fraction_buffer) noexcept {
  // Integer digits go to int_buffer + 1 so that a carry can take int_buffer[0].
  char* ints = int_buffer + 1;
  uint16_t int_length = v.int_length;
  std::memcpy(ints, v.int_digits, int_length);
  if (int_length == 0) {
    ints[0] = '0';
    int_length = 1;
  }
  for (uint16_t k = 0; k < decimals; ++k) {
    fraction_buffer[k] = k < v.fraction_length ? v.fraction[k] : '0';
  }
  bool carry = v.fraction_length > decimals && v.fraction[decimals] >= '5';
  for (int k = decimals - 1; carry && k >= 0; --k) {
    if (fraction_buffer[k] == '9') {
      fraction_buffer[k] = '0';
    } else {
      ++fraction_buffer[k];
      carry = false;
    }
  }
  for (int k = int_length - 1; carry && k >= 0; --k) {
    if (ints[k] == '9') {
      ints[k] = '0';
    } else {
      ++ints[k];
      carry = false;
    }
  }
  if (carry) {
    --ints;
    ints[0] = '1';
    ++int_length;
  }
  if (int_length > 1 && ints[0] == '0') {
    ++ints;
    --int_length;
  }
  bool zero = true;
  for (uint16_t k = 0; k < int_length && zero; ++k) zero = ints[k] == '0';
  for (uint16_t k = 0; k < decimals && zero; ++k) zero = fraction_buffer[k] == '0';
  return Rounded{ints, int_length, fraction_buffer, zero};
}

}  // namespace

// clean -> ['-'] { accepted | '.' }   (at most 20 characters)
StrVal CleanNumberText(StrVal text) noexcept {
  if (const ErrCode e = StrCheck(text)) return ErrStr(e);
  AreaFrame frame;
  const StrVal t = TrimBlanks(text, kTrimBoth);
  const StrVal accepted = PunctuationItem(1);
  if (accepted.IsError()) return accepted;
  const char decimal = CurrentLanguageParameters().decimal;
  auto copied = [&](uint32_t i) {
    if (i >= t.length) return false;
    const uint8_t c = t[i];
    if (c == '-' && i != 0) return false;
    return c == '.' || inSet(accepted, c);
  };
  char out[kCleanLimit];
  uint16_t used = 0;
  bool started = false;  // a character other than the sign has been written
  // Skipped leading zeros do not count towards the 20 characters.
  for (uint32_t i = 0; used < kCleanLimit && copied(i); ++i) {
    const uint8_t c = t[static_cast<uint16_t>(i)];
    if (c == '0' && !started) {
      const bool last = !copied(i + 1);
      const bool before_decimal =
          !last && t[static_cast<uint16_t>(i + 1)] == static_cast<uint8_t>(decimal);
      if (!last && !before_decimal) continue;
    }
    if (c != '-') started = true;
    out[used++] = c == static_cast<uint8_t>(decimal) ? '.' : static_cast<char>(c);
  }
  return frame.Return(StrVal{out, used});
}

namespace {

using MaskShape = NumericMaskShape;

inline bool beforePoint(const MaskShape& s, uint16_t i) noexcept {
  return s.point < 0 || static_cast<int32_t>(i) < s.point;
}

// Rounds the value to the mask's decimals until its integer digits (and sign) fit: first the
// separators of the working mask become digit positions, then the point moves right one
// decimal at a time. *negative tells whether a sign is to be shown.
Rounded fitValue(const ParsedValue& parsed, MaskShape& s, char* work, char* rounded_int,
                 char* rounded_fraction, bool* negative) noexcept {
  for (;;) {
    const Rounded r =
        roundValue(parsed, static_cast<uint16_t>(s.decimal_slots), rounded_int, rounded_fraction);
    *negative = parsed.negative && !r.zero;
    const uint32_t int_count = r.int_length + (*negative ? 1u : 0u);
    if (int_count <= s.int_slots) return r;
    if (s.has_separators) {
      for (uint16_t i = s.first; i <= s.last; ++i) {
        if (work[i] != ',') continue;
        work[i] = '#';
        if (beforePoint(s, i)) {
          ++s.int_slots;
        } else {
          ++s.decimal_slots;
        }
      }
      s.has_separators = false;
      continue;
    }
    if (s.point < 0 || s.decimal_slots == 0) return r;
    // The point moves right one position: one decimal fewer, one integer position more.
    work[s.point] = work[s.point + 1];
    work[s.point + 1] = '.';
    ++s.point;
    ++s.int_slots;
    --s.decimal_slots;
    if (s.decimal_slots == 0) {
      // No decimals left: the point's position holds a digit too.
      work[s.point] = '#';
      s.point = -1;
      ++s.int_slots;
    }
  }
}

// Where the sign goes once the digits are placed at pos and to its right: left of the digits,
// and left of any "0" fill still to come.
int32_t signPosition(const char* work, const MaskShape& s, int32_t pos) noexcept {
  for (int32_t k = s.first; k <= pos; ++k) {
    if (work[k] == '0') return k > s.first ? k - 1 : s.first;
  }
  return pos;
}

// Places the rounded value into the working mask from the right (an empty value fills nothing);
// true when digits or the sign did not fit at the left.
bool placeValue(char* work, const char* original, const MaskShape& s, const Rounded* r,
                bool negative, char decimal, char thousands) noexcept {
  const bool empty_value = r == nullptr;
  int32_t fraction_left = empty_value ? 0 : static_cast<int32_t>(s.decimal_slots);
  int32_t int_left = empty_value ? 0 : r->int_length;
  bool sign_pending = negative;
  int32_t sign_position = -1;
  for (int32_t pos = s.last; pos >= s.first; --pos) {
    const char c = work[pos];
    if (pos == s.point) {
      const bool blank = empty_value && pos > 0 && original[pos - 1] == '#';
      work[pos] = blank ? ' ' : decimal;
    } else if (fraction_left > 0) {
      work[pos] = c == ',' ? thousands : r->fraction[--fraction_left];
    } else if (int_left > 0) {
      work[pos] = c == ',' ? thousands : r->int_digits[--int_left];
    } else {
      if (sign_pending && sign_position < 0) sign_position = signPosition(work, s, pos);
      if (pos == sign_position) {
        work[pos] = '-';
        sign_pending = false;
      } else if (c == '#' || c == ',') {
        work[pos] = ' ';
      }
      // "0" stays "0"; literals stay as they are.
    }
  }
  return int_left > 0 || sign_pending;
}

}  // namespace

// The shape of mask; false when it has no digit placeholder.
bool NumericMaskShapeOf(StrVal mask, NumericMaskShape* shape) noexcept {
  MaskShape& s = *shape;
  s = MaskShape{};
  if (mask.IsError()) return false;
  for (uint16_t i = 0; i < mask.length; ++i) {
    if (isDigitPlaceholder(mask[i])) {
      if (s.first == kNotFound) s.first = i;
      s.last = i;
    }
  }
  if (s.first == kNotFound) return false;
  for (uint16_t i = s.first; i <= s.last; ++i) {
    if (mask[i] == '.') {
      s.point = i;
      break;
    }
  }
  for (uint16_t i = s.first; i <= s.last; ++i) {
    if (static_cast<int32_t>(i) == s.point) continue;
    if (mask[i] == ',') {
      s.has_separators = true;
    } else if (beforePoint(s, i)) {
      ++s.int_slots;
    } else {
      ++s.decimal_slots;
    }
  }
  return true;
}

namespace {

// Room for the digits of a value of `length` bytes: its integer digits (with room for a carry)
// or its decimals, parsed or rounded.
uint32_t scratchCapacity(uint16_t length) noexcept { return uint32_t{length} + kMaxZeroSuffix + 2; }

// Scratch bytes of a placement: three digit buffers of `capacity` and the rounded decimals,
// which take at most the digit part of the mask.
uint32_t scratchSize(uint32_t capacity, const MaskShape& shape) noexcept {
  return capacity * 3 + (shape.last - shape.first + 1u);
}

// A parsed value placed into `work` (a copy of the mask): rounded_int takes the integer
// digits and a carry, rounded_fraction the decimals (at most the mask's digit part).
bool placeParsed(StrVal mask, MaskShape shape, const ParsedValue& parsed, char decimal,
                 char thousands, char* work, char* rounded_int, char* rounded_fraction) noexcept {
  bool negative = false;
  Rounded r{nullptr, 0, nullptr, true};
  if (!parsed.empty()) r = fitValue(parsed, shape, work, rounded_int, rounded_fraction, &negative);
  return placeValue(work, mask.text, shape, parsed.empty() ? nullptr : &r, negative, decimal,
                    thousands);
}

// The placement into `work` (a copy of the mask) with scratch room as scratchSize says.
bool placeInto(StrVal mask, MaskShape shape, StrVal value, char decimal, char thousands,
               char* work, char* buffers, uint32_t capacity) noexcept {
  ParsedValue parsed;
  parsed.int_digits = buffers;
  parsed.fraction = buffers + capacity;
  // The value is in fixed notation ("." point, "," separators), as numbers are written as text
  // and stored; only the mask's output uses the language's characters.
  parseValue(value, &parsed);
  return placeParsed(mask, shape, parsed, decimal, thousands, work, buffers + 2 * capacity,
                     buffers + 3 * capacity);
}

// The digits of a scaled number, least significant first: at least one.
uint16_t reversedDigits(int32_t scaled, char* reversed) noexcept {
  uint32_t magnitude =
      scaled < 0 ? 0u - static_cast<uint32_t>(scaled) : static_cast<uint32_t>(scaled);
  uint16_t r = 0;
  do {
    reversed[r++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  return r;
}

}  // namespace

bool NumericMaskInto(StrVal mask, const NumericMaskShape& shape, StrVal value, char decimal,
                     char thousands, char* out, bool* lost) noexcept {
  const uint32_t capacity = scratchCapacity(value.length);
  char local[kLocalScratch];
  if (scratchSize(capacity, shape) > sizeof local) return false;
  std::memcpy(out, mask.text, mask.length);
  const bool dropped = placeInto(mask, shape, value, decimal, thousands, out, local, capacity);
  if (lost != nullptr) *lost = dropped;
  return true;
}

// The text of a scaled number: its digits, and the decimals cut of their trailing zeros
// behind a "." (none left: no point), "-" before a negative one, no leading zero.
uint16_t ScaledNumberText(int32_t scaled, uint16_t decimals, char* out) noexcept {
  if (decimals > kScaledDecimalsMost) decimals = kScaledDecimalsMost;
  char reversed[24];
  uint16_t r = reversedDigits(scaled, reversed);
  while (r < decimals) reversed[r++] = '0';
  const auto integer_digits = static_cast<uint16_t>(r - decimals);
  uint16_t kept = 0;  // decimals kept: trailing zeros dropped
  for (uint16_t k = 0; k < decimals; ++k) {
    if (reversed[k] != '0') {
      kept = static_cast<uint16_t>(decimals - k);
      break;
    }
  }
  uint16_t n = 0;
  if (scaled < 0) out[n++] = '-';
  for (uint16_t k = 0; k < integer_digits; ++k) out[n++] = reversed[r - 1 - k];
  if (kept > 0) {
    out[n++] = '.';
    for (uint16_t k = 0; k < kept; ++k) out[n++] = reversed[decimals - 1 - k];
  }
  return n;
}

// scaled -> the value ScaledNumberText writes, parsed as parseValue parses it: the integer
// digits above the decimals (none for a zero integer part), the decimals with their trailing
// zeros (rounding and padding give the same digits), nothing at all for zero with decimals
// (the empty text)
bool NumericMaskScaledInto(StrVal mask, const NumericMaskShape& shape, int32_t scaled,
                           uint16_t decimals, char decimal, char thousands, char* out,
                           bool* lost) noexcept {
  constexpr uint16_t kLongestDigitPart = 256;
  if (decimals > kScaledDecimalsMost || shape.first == kNotFound ||
      shape.last - shape.first + 1u > kLongestDigitPart) {
    return false;
  }
  char reversed[16];
  const uint16_t r = reversedDigits(scaled, reversed);
  char ints[16];
  char fraction[16];
  ParsedValue parsed;
  parsed.int_digits = ints;
  parsed.fraction = fraction;
  if (scaled != 0 || decimals == 0) {
    parsed.negative = scaled < 0;
    for (uint16_t k = r; k-- > decimals;) ints[parsed.int_length++] = reversed[k];
    for (uint16_t k = decimals; k-- > 0;) fraction[parsed.fraction_length++] = k < r ? reversed[k] : '0';
  }
  char rounded_int[24];
  char rounded_fraction[kLongestDigitPart];
  std::memcpy(out, mask.text, mask.length);
  const bool dropped = placeParsed(mask, shape, parsed, decimal, thousands, out, rounded_int,
                                   rounded_fraction);
  if (lost != nullptr) *lost = dropped;
  return true;
}

StrVal NumericMask(StrVal mask, StrVal value, bool fixed, bool* lost) noexcept {
  if (const ErrCode e = StrCheck(mask)) return ErrStr(e);
  if (const ErrCode e = StrCheck(value)) return ErrStr(e);
  if (lost != nullptr) *lost = false;
  MaskShape shape;
  if (!NumericMaskShapeOf(mask, &shape)) return AreaPushCopy(mask);
  char decimal = '.';
  char thousands = ',';
  if (!fixed) {
    const LanguageParameters language = CurrentLanguageParameters();
    decimal = language.decimal;
    thousands = language.thousands;
  }

  // The value, parsed into scratch buffers: integer digits (with room for a carry), decimals.
  // They are on the machine stack for the usual short value, else pushed.
  const uint32_t capacity = scratchCapacity(value.length);
  const uint32_t scratch = scratchSize(capacity, shape);
  if (scratch > 0xFFFF) return ErrStr(err::kStringTooLong);
  AreaFrame frame;
  StrVal work_text = AreaPushCopy(mask);
  if (work_text.IsError()) return work_text;
  char* work = const_cast<char*>(work_text.text);
  char local[kLocalScratch];
  char* buffers =
      scratch > sizeof local ? AreaPushBytes(static_cast<uint16_t>(scratch), kNoFill) : local;
  if (buffers == nullptr) return ErrStr(err::kOutOfMemory);
  const bool dropped = placeInto(mask, shape, value, decimal, thousands, work, buffers, capacity);
  if (lost != nullptr) *lost = dropped;
  return frame.Return(work_text);
}

}  // namespace zuda
