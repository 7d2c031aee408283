// Screen geometry: the character cell, the grid metrics and the cell-to-pixel formulas that lay
// every window and control of the screens out on the character grid.
//
// What it owns and its invariants:
//  1. The character cell is the current font's cell (CurrentCellSize of the font stack); when
//     the font stack cannot give one, the system font's average width + 3 by its height + 5.
//  2. Two sets of six signed 16-bit metrics: columns, rows, column offset, row offset, extra
//     rows, line spacing (percent added to the cell height). The base set is the display grid
//     record of the platform (fonts.h: DisplayGridDefault), so the program entry and the menus
//     that set those values set the base. The override set lives here.
//  3. The override is active while its columns value is not 0. Its first change after a clear
//     starts it as a copy of the base. Setting its columns to 0 also clears its column offset;
//     setting its rows to 0 also clears row offset, extra rows and line spacing. 0xFFFF keeps a
//     value in every setter. Closing a screen clears the override (GridClearOverride).
//  4. The active set is the override while it is active, else the base.
//
// Formulas (metrics m, cell w x h; a column or row of kLastCell means the last one):
//   x of column c       = w * (m.column_offset + c - 1) + 1;   c = kLastCell: w * m.columns + 1
//   y of row r          = round(h * (100 + m.line_spacing) * (r + m.row_offset - 1) / 100) + 1,
//                         rounding half away from zero;         r = kLastCell uses m.rows
//   width of n columns  = w * (n + m.column_offset), 0 when n is 0
//   height of k rows    = round(h * (100 + m.line_spacing) * (k + m.row_offset + m.extra_rows) / 100),
//                         0 when k is 0
//   width of k characters of a control = w * k
// For window sizes, n or k = kLastCell takes the metrics' columns or rows.
#pragma once

#include <cstdint>

#include "platform/fonts.h"

namespace zuda {

inline constexpr uint16_t kLastCell = 0xFFFF;
inline constexpr uint16_t kKeepValue = 0xFFFF;

struct GridMetrics {
  int16_t columns = 0;
  int16_t rows = 0;
  int16_t column_offset = 0;
  int16_t row_offset = 0;
  int16_t extra_rows = 0;
  int16_t line_spacing = 0;
};

// Both sets, for saving and restoring the geometry around a dialog.
struct GridState {
  GridMetrics base;
  GridMetrics override;
  bool override_started = false;
};

// ---- The cell ----
CellDimensions ScreenCell() noexcept;
// The font number that screen controls get (the top of the font stack).
uint32_t ScreenFontNumber() noexcept;

// ---- The metrics ----
GridMetrics GridBase() noexcept;
GridMetrics GridOverride() noexcept;
bool GridOverrideActive() noexcept;
GridMetrics GridActive() noexcept;

// Base columns and rows; kKeepValue keeps one.
void GridSetBaseSize(uint16_t columns, uint16_t rows) noexcept;
// Base column offset, row offset, extra rows, line spacing; kKeepValue keeps one.
void GridSetBaseLayout(uint16_t column_offset, uint16_t row_offset, uint16_t extra_rows,
                       uint16_t line_spacing) noexcept;
// Override columns and rows with the rules of invariant 3.
void GridSetOverrideSize(uint16_t columns, uint16_t rows) noexcept;
// Override column offset, row offset, extra rows, line spacing; kKeepValue keeps one.
void GridSetOverrideLayout(uint16_t column_offset, uint16_t row_offset, uint16_t extra_rows,
                           uint16_t line_spacing) noexcept;
// All override values 0 (inactive); the next change starts from the base again.
void GridClearOverride() noexcept;

GridState GridSave() noexcept;
void GridRestore(const GridState& state) noexcept;

// ---- The formulas, for given metrics and cell ----
int32_t CellColumnX(const GridMetrics& metrics, CellDimensions cell, uint16_t column) noexcept;
int32_t CellRowY(const GridMetrics& metrics, CellDimensions cell, uint16_t row) noexcept;
int32_t CellWindowWidth(const GridMetrics& metrics, CellDimensions cell, uint16_t columns) noexcept;
int32_t CellWindowHeight(const GridMetrics& metrics, CellDimensions cell, uint16_t rows) noexcept;
int32_t CellControlWidth(CellDimensions cell, uint16_t characters) noexcept;

// ---- The formulas with the active metrics and the screen cell ----
int32_t ColumnX(uint16_t column) noexcept;
int32_t RowY(uint16_t row) noexcept;
int32_t WindowWidthOf(uint16_t columns) noexcept;
int32_t WindowHeightOf(uint16_t rows) noexcept;
int32_t ControlWidthOf(uint16_t characters) noexcept;
// The height of one grid row in pixels: round(h * (100 + line spacing) / 100).
int32_t RowPitch() noexcept;

}  // namespace zuda
