// Field values by type letter: the stored form inside a record (fixed width), the conversion of
// edited input and of computed values to it, and the display form.
//
// Type letters: a digit n is a number with n decimals, "N" a number without decimals; "A", "B",
// "C", "P" texts ("B" and "C" digit texts); "D" and "F" dates (canonical YYYYMMDD, or YYMMDD in
// a 6-wide field; an empty F stays empty, an empty D means today); "L" logical (stored " ", "0"
// or "1"); "T" and "V" other ("V" stores blanks). Numbers are stored right-aligned in fixed
// notation ("." and ","), texts left-aligned and blank-padded.
//
// A width of kNoWidth leaves the converted text at its own length where a conversion allows it.
// Every text result is pushed on the string area (one new string per call); an error input is
// handed back unchanged; a number that does not fit its field gives kDataOutBound (DATAOUTBOUND).
#pragma once

#include <cstdint>

#include "core/strval.h"

namespace zuda {

inline constexpr int32_t kNoWidth = -1;

// The fixed-width stored text of a value already in stored notation.
StrVal StoredForm(char type, StrVal text, int32_t width) noexcept;
// Edited input (a screen field's text) to the stored form.
StrVal InputToStored(char type, StrVal text, int32_t width) noexcept;
// A computed value (a number's text, a date, a text) to the stored form of a field write.
StrVal ValueToStored(char type, StrVal text, int32_t width) noexcept;
// The stored text as it is shown; the input conversion of what is shown gives the stored text
// back (a logical shows the word of its one non-blank character, a six-wide date DDMMYY).
StrVal StoredToDisplay(char type, StrVal text, int32_t width) noexcept;

}  // namespace zuda
