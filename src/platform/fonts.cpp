// The font stack and the display grid defaults; see fonts.h.
#include "platform/fonts.h"

#include <cstring>

#include "platform/window.h"

namespace zuda {
namespace {

// Keeps a fixed array as a stack whose last used slot decides the character cell, beside a small
// table of grid values that is replaced as a whole. FontPush and FontPop change the count first
// and then hand the resulting cell to the window layer, which therefore follows the new top entry.
// Entries above the count stay in the array but cannot be reached.
FontEntry g_fonts[kFontStackCapacity];
uint16_t g_count = 0;
int16_t g_grid[kDisplayGridValues] = {};

CellDimensions systemCell() noexcept {
  const TextMetrics m = SystemTextMetrics();
  // A measurement of zero or less gives the cell (0, 0), which tellWindowLayer takes as nothing to
  // pass on.
  if (m.height <= 0 || m.average_width <= 0) return CellDimensions{};
  return CellDimensions{static_cast<uint16_t>(m.average_width + 3),
                        static_cast<uint16_t>(m.height + 5)};
}

void tellWindowLayer() noexcept {
  const CellDimensions cell = CurrentCellSize();
  if (cell.width != 0 && cell.height != 0) {
    SetCellSize(static_cast<int16_t>(cell.width), static_cast<int16_t>(cell.height));
  }
}

}  // namespace

bool FontPush(uint16_t height, uint16_t width, uint16_t weight, StrVal face) noexcept {
  if (g_count >= kFontStackCapacity) return false;
  const TextMetrics m = SystemTextMetrics();
  FontEntry e;
  e.height = height == kSystemMeasure ? static_cast<uint16_t>(m.height + 5) : height;
  e.width = width == kSystemMeasure ? static_cast<uint16_t>(m.average_width + 3) : width;
  e.weight = weight == 0 ? 400 : weight == 1 ? 700 : weight;
  // A face of 31 bytes still fits, its terminator filling byte 32; a longer or null one leaves the
  // name empty, yet the entry is pushed.
  if (face.text != nullptr && face.length <= kFontFaceMax) {
    std::memcpy(e.face, face.text, face.length);
    e.face[face.length] = 0;
  }
  g_fonts[g_count++] = e;
  tellWindowLayer();
  return true;
}

bool FontPop() noexcept {
  if (g_count <= 1) return false;
  --g_count;
  tellWindowLayer();
  return true;
}

uint16_t FontCount() noexcept { return g_count; }

FontEntry FontAt(uint16_t index) noexcept {
  return index < g_count ? g_fonts[index] : FontEntry{};
}

CellDimensions CurrentCellSize() noexcept {
  // Height 0 discards the entry's width too.
  if (g_count == 0 || g_fonts[g_count - 1].height == 0) return systemCell();
  const FontEntry& top = g_fonts[g_count - 1];
  return CellDimensions{top.width, top.height};
}

void FontStackReset() noexcept { g_count = 0; }

void SetDisplayGridDefaults(const int16_t (&values)[kDisplayGridValues]) noexcept {
  std::memcpy(g_grid, values, sizeof(g_grid));
}

int16_t DisplayGridDefault(uint16_t index) noexcept {
  return index < kDisplayGridValues ? g_grid[index] : 0;
}

}  // namespace zuda
