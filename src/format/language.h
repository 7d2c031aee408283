// Language parameters of the formatter: number punctuation, logical letters and words, month
// names, the long date pattern and the order of numeric dates.
//
// The parameters live in environment item (0, 0): the punctuation text (message 0019), a NUL,
// the date texts (message 0117), a NUL and a blank. Start-up writes the item and then calls
// FormatNoteLanguageParameters; from then on every conversion reads the item afresh (so a later
// rewrite of the item takes effect at once, and no view is kept across environment changes).
// Before the note, after FormatForgetLanguageParameters, without an environment table, or when
// a part of the item is empty, the built-in texts below are used.
//
// Punctuation text: character 0 the decimal character, character 1 the thousands character,
// then a comma list of three quoted items: the characters accepted in number input, the letters
// of logical input for the stored values blank, 0, 1, and the display words for those values.
// Date texts: a quoted comma list of the twelve month names and the long date pattern with the
// markers "[D]", "[M]", "[Y]".
//
// Numeric dates are day-month-year when the language module (item (0, 4)) is ES, FR or IT, and
// month-day-year for any other module.
#pragma once

#include "core/strval.h"

namespace zuda {

// The built-in texts (also the fixed copy used where a fixed format is needed).
inline constexpr StrVal kBuiltInPunctuation = Lit(".,'0123456789.-D',' NY','  ,NO,YES'");
inline constexpr StrVal kBuiltInDateTexts =
    Lit("'January,February,March,April,May,June,July,August,September,October,November,"
        "December','[M] [D],[Y]'");

// Views of the parameters in effect. They stay valid until the environment table changes.
struct LanguageParameters {
  char decimal = '.';
  char thousands = ',';
  StrVal punctuation = kBuiltInPunctuation;  // the whole punctuation text
  StrVal date_texts = kBuiltInDateTexts;     // the whole date texts
};

// Records that item (0, 0) holds the language parameters (start-up calls it after the write).
void FormatNoteLanguageParameters() noexcept;
// Back to the built-in texts (the item is no longer read).
void FormatForgetLanguageParameters() noexcept;
// Writes item (0, 0) from messages 0019 and 0117 of the catalogue and notes it. 0 or the
// environment's error (kStrOutBound).
[[nodiscard]] ErrCode WriteLanguageParameters() noexcept;

LanguageParameters CurrentLanguageParameters() noexcept;
// True when numeric dates are written and read day first (language module ES, FR or IT).
bool DayFirstOrder() noexcept;

// Item n (1..3) of the punctuation's list, fitted (trimmed, unquoted, or upper-cased when
// neither changes it). Pushed.
StrVal PunctuationItem(uint16_t n) noexcept;
// Item n (1: month names, 2: long date pattern) of the date texts, fitted. Pushed.
StrVal DateTextItem(uint16_t n) noexcept;

}  // namespace zuda
