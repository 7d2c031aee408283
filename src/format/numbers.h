// Number texts: cleaning typed number text and placing a number into a numeric edit mask.
//
// A numeric mask is a text of digit placeholders ("#": blank when the digits are used up, "0":
// "0" when they are used up), one decimal point ".", thousands separators "," and literals. The
// digit part runs from the first to the last digit placeholder; characters before and after it
// are copied unchanged. Inside it every position except "," and the point takes one character
// of the value, placed from the right with the value's decimals aligned on the point.
// In fixed mode the point and separators are shown as "." and ","; otherwise as the language's
// decimal and thousands characters.
//
// Every text result is pushed on the string area (one new string per call); an error input is
// handed back unchanged.
#pragma once

#include <cstdint>

#include "core/strval.h"

namespace zuda {

// The text reduced to a plain number: trimmed, cut at the first character that is neither in
// the language's accepted set nor ".", at a "-" that is not the first character, and after 20
// written characters; leading zeros dropped (unless the decimal character follows or the zero is
// the last character); the language's decimal character written as ".". Pushed.
StrVal CleanNumberText(StrVal text) noexcept;

// The value (in fixed notation: "." point, "," separators) placed into a numeric mask. When the
// value has more integer digits than the mask has integer positions, the separators become digit
// positions and then the point moves right (one decimal fewer at a time); more decimals than the
// mask has are rounded half away from zero; missing decimals are "0". A value without digits fills
// nothing ("#" blank, "0" kept). `lost` (when given) is set when digits or the sign did not fit at
// the left and were dropped. Pushed.
StrVal NumericMask(StrVal mask, StrVal value, bool fixed, bool* lost = nullptr) noexcept;

// The digit part of a numeric mask, for placing many values into one mask: its first and last
// digit placeholders, the point in it (-1: none), the positions left and right of the point
// that take digits, and whether it has thousands separators.
struct NumericMaskShape {
  uint16_t first = kNotFound;
  uint16_t last = kNotFound;
  int32_t point = -1;
  uint32_t int_slots = 0;
  uint32_t decimal_slots = 0;
  bool has_separators = false;
};
// The shape of a mask; false when it has no digit placeholder (NumericMask then gives the mask).
bool NumericMaskShapeOf(StrVal mask, NumericMaskShape* shape) noexcept;
// What NumericMask gives for a mask with a digit placeholder, written into out (mask.length
// bytes) instead of pushed: `shape` is the mask's (NumericMaskShapeOf), `decimal` and
// `thousands` the characters shown for the point and the separators (fixed mode: "." and ",").
// Nothing is pushed. False, with out undefined, for a value too long for the machine stack's
// scratch (NumericMask places it).
bool NumericMaskInto(StrVal mask, const NumericMaskShape& shape, StrVal value, char decimal,
                     char thousands, char* out, bool* lost = nullptr) noexcept;

// Most decimals of a scaled number written or placed below; room for its text.
inline constexpr uint16_t kScaledDecimalsMost = 9;
inline constexpr uint16_t kScaledTextRoom = 24;
// The text of a scaled integer (value x 10^decimals, decimals up to kScaledDecimalsMost) as
// numbers are written as text: "-" before a negative one, the integer digits without leading
// zeros, then "." and the decimals without their trailing zeros; with 2 decimals 1250 is
// "12.5", 5 is ".05" and 0 is "" (with 0 decimals "0"). Written into out (kScaledTextRoom
// bytes); its length.
uint16_t ScaledNumberText(int32_t scaled, uint16_t decimals, char* out) noexcept;
// NumericMaskInto for the value ScaledNumberText writes, placed from the number without
// writing and reading its text. False (out undefined) when it is not placed here: decimals
// beyond kScaledDecimalsMost, a mask without digit placeholder or with a digit part longer
// than 256 positions.
bool NumericMaskScaledInto(StrVal mask, const NumericMaskShape& shape, int32_t scaled,
                           uint16_t decimals, char decimal, char thousands, char* out,
                           bool* lost = nullptr) noexcept;

}  // namespace zuda
