// Field values by type letter. Numbers reach the stored form through a default mask in fixed
// mode; digits that would be lost at the left of the field make the conversion fail with
// kDataOutBound instead of storing a cut number.
//
// What is shown must read back as what is stored: the input conversion of a display text gives
// the stored text it was made from. So a logical is read from its one non-blank character
// wherever the stored form aligns it; a six-wide date is shown as DDMMYY, the six-digit form
// the date reader takes in every language; and a digit text keeps the blanks that pad it to
// its width as padding (only blanks among its digits become zeros).
#include "format/fields.h"

#include <cstring>

#include "core/blocks.h"
#include "core/string_area.h"
#include "core/text.h"
#include "format/dates.h"
#include "format/language.h"
#include "format/masks.h"
#include "format/numbers.h"

namespace zuda {
namespace {

bool isDigit(uint8_t c) noexcept { return c >= '0' && c <= '9'; }
bool isTextType(char type) noexcept {
  return type == 'A' || type == 'B' || type == 'C' || type == 'P';
}
bool isDateType(char type) noexcept { return type == 'D' || type == 'F'; }
// Digits 1-9, N, and any letter below "A" convert as numbers.
bool isNumberType(char type) noexcept { return static_cast<uint8_t>(type) < 'A' || type == 'N'; }

char* writable(StrVal pushed) noexcept { return const_cast<char*>(pushed.text); }

// The text left-aligned in `width` (blank-padded or cut).
StrVal leftAligned(StrVal text, int32_t width) noexcept {
  if (width < 0) return AreaPushCopy(text);
  if (width > 0xFFFF) return ErrStr(err::kStringTooLong);
  const StrVal out = AreaPush(static_cast<uint16_t>(width), ' ');
  if (out.IsError()) return out;
  std::memcpy(writable(out), text.text, text.length < width ? text.length : width);
  return out;
}

// A number placed into a mask in fixed mode; kDataOutBound when digits do not fit.
StrVal placeNumber(StrVal mask, StrVal value) noexcept {
  bool lost = false;
  const StrVal out = NumericMask(mask, value, true, &lost);
  if (lost) return ErrStr(err::kDataOutBound);
  return out;
}

// A number text longer than the field: rounded into a mask of the field's width whose point
// stands where the text's point stands.
StrVal fitLongNumber(StrVal text, int32_t width) noexcept {
  const uint16_t dot = FindChar(text, 0, '.', true);
  if (dot == kNotFound || dot > width) return ErrStr(err::kDataOutBound);
  AreaFrame frame;
  const StrVal mask = AreaPush(static_cast<uint16_t>(width), '#');
  if (mask.IsError()) return mask;
  const int32_t point = dot > 0 ? dot : 1;
  if (point + 2 <= width) writable(mask)[point] = '.';
  return frame.Return(placeNumber(mask, text));
}

// A stored date of six digits (YYMMDD) as a canonical text (century rule); others unchanged.
StrVal widenShortDate(StrVal text) noexcept {
  if (text.length != 6) return text;
  for (uint16_t i = 0; i < 6; ++i) {
    if (!isDigit(text[i])) return text;
  }
  const int32_t year = ExpandTwoDigitYear((text[0] - '0') * 10 + (text[1] - '0'));
  const int32_t month = (text[2] - '0') * 10 + (text[3] - '0');
  const int32_t day = (text[4] - '0') * 10 + (text[5] - '0');
  if (year < 0 || year > 9999) return text;
  const StrVal out = AreaPush(8, '0');
  if (out.IsError()) return out;
  char* w = writable(out);
  int32_t value = year * 10000 + month * 100 + day;
  for (int i = 7; i >= 0; --i) {
    w[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return out;
}

// A stored date (canonical, YYMMDD, or empty for today) shown in six characters as DDMMYY; six
// blanks for an invalid date.
StrVal sixWideDate(StrVal stored) noexcept {
  AreaFrame frame;
  const StrVal canonical = FormatDate(widenShortDate(stored), date_kind::kCanonical);
  if (canonical.IsError()) return canonical;
  if (canonical.length != 8) return frame.Return(AreaPush(6, ' '));
  const char six[6] = {static_cast<char>(canonical[6]), static_cast<char>(canonical[7]),
                       static_cast<char>(canonical[4]), static_cast<char>(canonical[5]),
                       static_cast<char>(canonical[2]), static_cast<char>(canonical[3])};
  return frame.Return(AreaPushCopy(StrVal{six, 6}));
}

}  // namespace

StrVal StoredForm(char type, StrVal text, int32_t width) noexcept {
  if (const ErrCode e = StrCheck(text)) return ErrStr(e);
  if (width < 0) return AreaPushCopy(text);
  if (width > 0xFFFF) return ErrStr(err::kStringTooLong);
  const uint16_t w = static_cast<uint16_t>(width);
  if (type == 'V') return AreaPush(w, ' ');
  if (isTextType(type)) return leftAligned(text, width);
  if (isDateType(type) && w == 6 && text.length == 8) {
    return AreaPushCopy(StrVal{text.text + 2, 6});
  }
  const StrVal t = TrimBlanks(text, kTrimBoth);
  if (t.length <= w) {
    const StrVal out = AreaPush(w, ' ');
    if (out.IsError()) return out;
    std::memcpy(writable(out) + (w - t.length), t.text, t.length);
    return out;
  }
  return fitLongNumber(t, width);
}

StrVal InputToStored(char type, StrVal text, int32_t width) noexcept {
  if (const ErrCode e = StrCheck(text)) return ErrStr(e);
  AreaFrame frame;
  StrVal value = text;
  if (isNumberType(type)) {
    value = CleanNumberText(text);
    if (width >= 0) {
      const StrVal mask = DefaultMask(type, width, true);
      if (!mask.empty()) value = placeNumber(mask, value);
    }
  } else if (type == 'B' || type == 'C') {
    value = KeepOnly(text, Lit("0123456789 "));
    if (type == 'C' && !value.IsError() && !TrimBlanks(value, kTrimBoth).empty()) {
      value = TrimBlanks(value, kTrimRight);
      char* w = writable(value);
      for (uint16_t i = 0; i < value.length; ++i) {
        if (w[i] == ' ') w[i] = '0';
      }
    }
  } else if (isDateType(type)) {
    if (type == 'F' && TrimBlanks(text, kTrimBoth).empty()) {
      value = kEmptyText;
    } else {
      value = ReadDate(text);
    }
  } else if (type == 'L') {
    const StrVal t = TrimBlanks(text, kTrimLeft);
    uint8_t c = t.empty() ? ' ' : t[0];
    if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - ('a' - 'A'));
    const StrVal letters = PunctuationItem(2);
    const uint16_t at = FindChar(letters, 0, static_cast<char>(c), true);
    value = at == 1 ? Lit("0") : at == 2 ? Lit("1") : Lit(" ");
  }
  if (const ErrCode e = StrCheck(value)) return ErrStr(e);
  if (width < 0) return frame.Return(value);
  return frame.Return(StoredForm(type, value, width));
}

StrVal ValueToStored(char type, StrVal text, int32_t width) noexcept {
  if (const ErrCode e = StrCheck(text)) return ErrStr(e);
  if (type < '1' || type > '9') return StoredForm(type, text, width);
  if (width < 0) return AreaPushCopy(text);
  AreaFrame frame;
  const StrVal mask = DefaultMask(type, width, true);
  if (mask.IsError()) return mask;
  return frame.Return(placeNumber(mask, text));
}

StrVal StoredToDisplay(char type, StrVal text, int32_t width) noexcept {
  if (const ErrCode e = StrCheck(text)) return ErrStr(e);
  AreaFrame frame;
  if (isNumberType(type)) {
    const StrVal t = TrimBlanks(text, kTrimBoth);
    const int32_t w = width >= 0 ? width : text.length;
    const StrVal mask = DefaultMask(type, w, true);
    if (mask.IsError()) return mask;
    if (mask.empty()) return frame.Return(t);
    return frame.Return(Mask(mask, t, kMaskAuto));
  }
  if (isDateType(type)) {
    const StrVal t = TrimBlanks(text, kTrimBoth);
    const uint16_t blanks = width > 0 && width <= 0xFFFF ? static_cast<uint16_t>(width) : 0;
    if (width == 6 && !(type == 'F' && t.empty())) return frame.Return(sixWideDate(t));
    if ((type == 'F' && t.empty()) || (width != 8 && width != 10)) {
      return frame.Return(AreaPush(blanks, ' '));
    }
    return frame.Return(
        FormatDate(widenShortDate(t), width == 8 ? date_kind::kShort : date_kind::kNumeric));
  }
  if (type == 'L') {
    // The stored character stands left in a one-wide field and right in a wider one.
    const StrVal t = TrimBlanks(text, kTrimBoth);
    const uint8_t c = t.empty() ? ' ' : t[0];
    const uint16_t item = c == ' ' ? 1 : c == '1' ? 3 : 2;
    const StrVal words = PunctuationItem(3);
    if (words.IsError()) return words;
    return frame.Return(leftAligned(Item(words, ',', item), width));
  }
  if (width < 0 || width == text.length) return frame.Return(text);
  return frame.Return(StoredForm(type, text, width));
}

}  // namespace zuda
