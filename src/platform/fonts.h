// The font stack and the display grid defaults: what the program entry sets before the run-time
// starts and what the screens read to lay windows out on the character grid.
//
// The stack holds at most 7 entries; an eighth push is ignored. The top entry is the current
// font: its cell (width x height) is the character cell of every screen, or, when its height is
// 0, the system font's measured cell (average width + 3 x height + 5). The window layer converts
// pixels to cells with the current cell, so every push and pop hands it the new size.
//
// This sits in the platform layer beside the window system, below the screens that read it and
// the shell that pushes the first font.
#pragma once

#include "core/strval.h"

namespace zuda {

inline constexpr uint16_t kFontStackCapacity = 7;
inline constexpr uint16_t kFontFaceMax = 31;
inline constexpr uint16_t kSystemMeasure = 0xFFFF;  // as height or width: from the system font

struct FontEntry {
  uint16_t height = 0;
  uint16_t width = 0;
  uint16_t weight = 400;
  char face[kFontFaceMax + 1] = {};
};

struct CellDimensions {
  uint16_t width = 0;
  uint16_t height = 0;
};

// Pushes an entry: height or kSystemMeasure (system height + 5), width or kSystemMeasure
// (system average width + 3), weight 0 -> 400 and 1 -> 700 (others as given), face name kept
// only when shorter than 32 characters. Returns false when the stack is full (nothing changes).
bool FontPush(uint16_t height, uint16_t width, uint16_t weight, StrVal face) noexcept;
// Removes the top entry (never the last one); false when there is nothing to remove.
bool FontPop() noexcept;
uint16_t FontCount() noexcept;
// The entry at index (0 = first pushed); an empty entry beyond the count.
FontEntry FontAt(uint16_t index) noexcept;
// The current character cell; (0, 0) when the system font cannot be measured.
CellDimensions CurrentCellSize() noexcept;
// Empties the stack (the start of a run and tests).
void FontStackReset() noexcept;

// The display metrics record that the screens read: the first two values are set by the
// program entry (26, 8), the other four are 0.
inline constexpr uint16_t kDisplayGridValues = 6;
void SetDisplayGridDefaults(const int16_t (&values)[kDisplayGridValues]) noexcept;
int16_t DisplayGridDefault(uint16_t index) noexcept;

}  // namespace zuda
