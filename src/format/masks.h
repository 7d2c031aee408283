// Edit masks: text masks, the choice between numeric and text placement, default masks by field
// type, compact masks and masks given as text.
//
// Placeholders are the backslash (the next character of the value), "?" (the value's character
// at the same position when "?" is the mask's first placeholder, otherwise like the backslash),
// and the digit placeholders "#" and "0" of numeric masks (numbers.h). Every other character is
// a literal and is copied.
//
// A compact mask holds ",." and a decimal count n ("#######0,.2"); it is rewritten in place to a
// numeric mask of the same length ("####,##0.00"). Environment item (0, 10) may hold a comma list
// whose item n + 1 replaces n.
//
// Every text result is pushed on the string area (one new string per call); an error input is
// handed back unchanged.
#pragma once

#include <cstdint>

#include "core/strval.h"
#include "format/numbers.h"

namespace zuda {

// Mode of Mask: 255 decides by mask and value, 1 places a number in fixed mode, 0 never places
// a number.
inline constexpr int32_t kMaskAuto = 255;
inline constexpr int32_t kMaskNumberFixed = 1;
inline constexpr int32_t kMaskNoNumber = 0;

// The value placed into a text mask (blank stretches between backslashes count as backslashes;
// positions without a value character are blank). Pushed.
StrVal TextMask(StrVal mask, StrVal value) noexcept;

// A mask without placeholders is the result itself. The value is placed as a number (fixed when
// mode is 1) when mode is 1, or when mode is not 0, the first placeholder is "#" or "0" and the
// value holds only characters of ".-1234567890,D "; otherwise into a text mask when the mask has
// a backslash or "?"; otherwise the mask is the result. A compact mask is expanded first.
// Pushed.
StrVal Mask(StrVal mask, StrVal value, int32_t mode = kMaskAuto) noexcept;

// `width` copies of the backslash (types A, B, D, L) or "#" (N and the digits 1-9), with a
// decimal point (".", or the language's decimal character when not fixed) before the last n
// positions of a digit type n when n + 1 < width; other types and widths below 1 give "".
// Pushed.
StrVal DefaultMask(char type, int32_t width, bool fixed = true) noexcept;

// The mask with its compact form expanded (a copy when it has none). Pushed.
StrVal ExpandCompactMask(StrVal mask) noexcept;

// A mask given as text: starting with a backslash, "#" or "0" it is a mask (compact form
// expanded); otherwise a type letter and a width ("28", "N5") give the default mask; a width of
// 0 takes the text itself. Pushed.
StrVal MaskFromText(StrVal text, bool fixed = true) noexcept;

// ---- masks prepared once for many values ---------------------------------------------------

// Longest mask that is prepared; a longer one is placed by Mask for each value.
inline constexpr uint16_t kPreparedMaskLongest = 120;

// A mask prepared for placing many values as Mask(mask, value, kMaskAuto) places them: what
// depends only on the mask and the environment (the compact form expanded with the mask
// parameters of environment item (0, 10), the first placeholder, the text placement's source
// of each position, the numeric shape) is found once. It holds while the mask parameters stay
// as they were; the characters a numeric placement shows are given to each placement.
struct PreparedMask {
  bool ready = false;        // false: not prepared (a mask too long, an error): use Mask
  uint16_t length = 0;       // of the expanded mask, which every placement keeps
  char first = '\0';         // the first placeholder, or 0
  bool text_placement = false;  // a value placed as text goes into the placeholders
  bool numeric = false;      // the mask has a digit placeholder (shape valid)
  NumericMaskShape shape;
  char text[kPreparedMaskLongest] = {};
  // Text placement in runs of positions: run k covers run_length[k] positions from run_at[k],
  // taking the value's characters from run_source[k] on one by one (a blank past the value's
  // end), or, with kPreparedLiteral, the mask's own characters.
  uint8_t runs = 0;
  uint8_t run_at[kPreparedMaskLongest] = {};
  uint8_t run_length[kPreparedMaskLongest] = {};
  uint8_t run_source[kPreparedMaskLongest] = {};
};
inline constexpr uint8_t kPreparedLiteral = 0xFF;

// Prepares a mask for MaskPrepared; false (and out->ready false) when it cannot be (use Mask).
// Leaves nothing on the string area.
bool PrepareMask(StrVal mask, PreparedMask* out) noexcept;

// Mask(mask, value, kMaskAuto) for a prepared mask, written into out (room for mask.length
// bytes): `decimal` and `thousands` are the language's characters (CurrentLanguageParameters).
// Returns the length written, or kNotFound when the value must go through Mask (a value too
// long for the numeric placement's scratch); nothing is pushed.
uint16_t MaskPrepared(const PreparedMask& mask, StrVal value, char decimal, char thousands,
                      char* out) noexcept;

// MaskPrepared for the text of a scaled number (ScaledNumberText), a numeric placement made
// from the number itself. kNotFound as MaskPrepared, and for decimals beyond
// kScaledDecimalsMost.
uint16_t MaskPreparedNumber(const PreparedMask& mask, int32_t scaled, uint16_t decimals,
                            char decimal, char thousands, char* out) noexcept;

}  // namespace zuda
