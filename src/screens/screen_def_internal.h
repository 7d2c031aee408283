// Pieces of the screen definitions shared by its source files (not for other modules).
#pragma once

#include "screens/screen_def.h"

namespace zuda::screendef {

// A text label as the screen file gives it (the text is a view the caller keeps alive).
struct RecordedLabel {
  int16_t row = 0;
  int16_t column = 0;
  StrVal text;
};

// What a build reads: the field records, the definition's name and parameter block, the
// options, and the texts recorded from a screen file (labels and the strip text; none for a
// definition built from records alone). The views must stay alive during the build.
struct BuildInput {
  const ScreenField* fields = nullptr;
  uint16_t count = 0;
  StrVal name = kEmptyText;
  StrVal params = kEmptyText;
  const ScreenBuildOptions* options = nullptr;  // never null
  const RecordedLabel* labels = nullptr;
  uint16_t label_count = 0;
  StrVal strip_text = kEmptyText;
};

// The build: the definition from the input, stored as the current one (*index its element).
[[nodiscard]] ErrCode Build(const BuildInput& input, uint16_t* index) noexcept;

// Finds a keyword in a block: with the _AUX prefix first, then without it. *value receives a
// view of the value, trimmed and unquoted, into the block; *prefixed (may be null) whether the
// prefixed name was the one found. False when absent.
bool LocateKeyword(StrVal params, StrVal keyword, StrVal* value, bool* prefixed) noexcept;
// The same keyword's value as written, only trimmed (quotes kept): a view into params.
bool LocateKeywordText(StrVal params, StrVal keyword, StrVal* text) noexcept;
// The keyword's name as the lookup tries it first (with the _AUX prefix when one applies),
// pushed.
StrVal LookupName(StrVal keyword) noexcept;
// The value of the variable a keyword falls back to (its name without "%"), pushed; "" when
// the keyword has "(" or is no variable name.
StrVal KeywordVariable(StrVal keyword) noexcept;
// The SCREENSIZE$ items (0 for empty or negative ones).
void ParseScreenSize(StrVal value, int16_t (&size)[kScreenSizeValues]) noexcept;
// Sets the grid override from SCREENSIZE$ items, with default columns and rows for items 1, 2.
void ApplyScreenSize(const int16_t (&size)[kScreenSizeValues], int16_t columns,
                     int16_t rows) noexcept;

// A view trimmed of blanks and tabs, then unquoted when it is one quoted stretch.
StrVal Clean(StrVal text) noexcept;
// View of item n of a comma list, cleaned.
StrVal CleanItem(StrVal list, uint16_t n) noexcept;

}  // namespace zuda::screendef
