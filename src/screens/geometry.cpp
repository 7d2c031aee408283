// Screen geometry: the cell, the base and override grid metrics and the formulas; see geometry.h.
#include "screens/geometry.h"

#include "platform/window.h"

namespace zuda {
namespace {

// Indices of the display grid record (the base set).
enum : uint16_t { kColumns, kRows, kColumnOffset, kRowOffset, kExtraRows, kLineSpacing };

// The columns value doubles as the active flag, while g_overrideStarted records only that the base
// has been copied in. They differ: an override whose columns were set to 0 is inactive but still
// started, so the next change builds on what it holds instead of copying the base again.
GridMetrics g_override;
bool g_overrideStarted = false;

// Values above 0x7FFF turn negative (0xFFFE becomes -2), so the unsigned setters can carry
// negative offsets. -1 cannot pass through them, because its bits equal kKeepValue.
int16_t toValue(uint16_t v) noexcept { return static_cast<int16_t>(v); }

void writeBase(const GridMetrics& m) noexcept {
  // The order must match the index enum above, by which GridBase reads the values back.
  const int16_t values[kDisplayGridValues] = {m.columns,   m.rows,      m.column_offset,
                                              m.row_offset, m.extra_rows, m.line_spacing};
  SetDisplayGridDefaults(values);
}

// The override's first change after a clear starts from the base.
GridMetrics& startedOverride() noexcept {
  if (!g_overrideStarted) {
    g_override = GridBase();
    g_overrideStarted = true;
  }
  return g_override;
}

void setLayout(GridMetrics& m, uint16_t column_offset, uint16_t row_offset, uint16_t extra_rows,
               uint16_t line_spacing) noexcept {
  if (column_offset != kKeepValue) m.column_offset = toValue(column_offset);
  if (row_offset != kKeepValue) m.row_offset = toValue(row_offset);
  if (extra_rows != kKeepValue) m.extra_rows = toValue(extra_rows);
  if (line_spacing != kKeepValue) m.line_spacing = toValue(line_spacing);
}

// numerator / 100 rounded half away from zero.
int32_t roundHundredths(int64_t numerator) noexcept {
  // Integer division truncates toward zero, so the half is added to the magnitude and the sign put
  // back afterwards: -150 gives 200 / 100 = 2, then -2.
  const int64_t magnitude = numerator < 0 ? -numerator : numerator;
  const int64_t q = (magnitude + 50) / 100;
  return static_cast<int32_t>(numerator < 0 ? -q : q);
}

}  // namespace

CellDimensions ScreenCell() noexcept {
  // With no font pushed (only before the program entry runs, and in tests) the screen is drawn in
  // the window layer's cell, so the screens use that one.
  if (FontCount() == 0) {
    const PixelSize c = CellSize();
    return CellDimensions{static_cast<uint16_t>(c.width), static_cast<uint16_t>(c.height)};
  }
  CellDimensions cell = CurrentCellSize();
  // One missing dimension replaces both, so that width and height come from the same font.
  if (cell.width == 0 || cell.height == 0) {
    const TextMetrics m = SystemTextMetrics();
    cell = CellDimensions{static_cast<uint16_t>(m.average_width + 3),
                          static_cast<uint16_t>(m.height + 5)};
  }
  return cell;
}

uint32_t ScreenFontNumber() noexcept {
  const uint16_t n = FontCount();
  return n == 0 ? 0 : n - 1u;
}

GridMetrics GridBase() noexcept {
  GridMetrics m;
  m.columns = DisplayGridDefault(kColumns);
  m.rows = DisplayGridDefault(kRows);
  m.column_offset = DisplayGridDefault(kColumnOffset);
  m.row_offset = DisplayGridDefault(kRowOffset);
  m.extra_rows = DisplayGridDefault(kExtraRows);
  m.line_spacing = DisplayGridDefault(kLineSpacing);
  return m;
}

GridMetrics GridOverride() noexcept { return g_override; }

bool GridOverrideActive() noexcept { return g_override.columns != 0; }

// The sets are never mixed field by field: an active override supplies all six values.
GridMetrics GridActive() noexcept { return GridOverrideActive() ? g_override : GridBase(); }

void GridSetBaseSize(uint16_t columns, uint16_t rows) noexcept {
  // writeBase replaces all six values, so the current ones are read first to preserve those not
  // being set.
  GridMetrics m = GridBase();
  if (columns != kKeepValue) m.columns = toValue(columns);
  if (rows != kKeepValue) m.rows = toValue(rows);
  writeBase(m);
}

void GridSetBaseLayout(uint16_t column_offset, uint16_t row_offset, uint16_t extra_rows,
                       uint16_t line_spacing) noexcept {
  GridMetrics m = GridBase();
  setLayout(m, column_offset, row_offset, extra_rows, line_spacing);
  writeBase(m);
}

void GridSetOverrideSize(uint16_t columns, uint16_t rows) noexcept {
  // Without this return, a call that keeps both values would still start the override, and the
  // copied base columns could make it active.
  if (columns == kKeepValue && rows == kKeepValue) return;
  GridMetrics& m = startedOverride();
  if (columns != kKeepValue) {
    m.columns = toValue(columns);
    if (columns == 0) m.column_offset = 0;
  }
  if (rows != kKeepValue) {
    m.rows = toValue(rows);
    if (rows == 0) m.row_offset = m.extra_rows = m.line_spacing = 0;
  }
}

void GridSetOverrideLayout(uint16_t column_offset, uint16_t row_offset, uint16_t extra_rows,
                           uint16_t line_spacing) noexcept {
  if (column_offset == kKeepValue && row_offset == kKeepValue && extra_rows == kKeepValue &&
      line_spacing == kKeepValue) {
    return;
  }
  // Starting copies the base columns too, so a layout change alone activates the override whenever
  // those are not 0.
  setLayout(startedOverride(), column_offset, row_offset, extra_rows, line_spacing);
}

void GridClearOverride() noexcept {
  g_override = GridMetrics{};
  g_overrideStarted = false;
}

GridState GridSave() noexcept { return GridState{GridBase(), g_override, g_overrideStarted}; }

// The override is assigned directly, not through the setters, whose copying and zeroing rules
// would alter the saved values.
void GridRestore(const GridState& state) noexcept {
  writeBase(state.base);
  g_override = state.override;
  g_overrideStarted = state.override_started;
}

// ---- Formulas ----

int32_t CellColumnX(const GridMetrics& metrics, CellDimensions cell, uint16_t column) noexcept {
  const int32_t w = cell.width;
  // The column offset is not added here: with w = 8, 80 columns and offset 2, kLastCell gives 641,
  // while column 3 gives 8 * (2 + 3 - 1) + 1 = 33.
  if (column == kLastCell) return w * metrics.columns + 1;
  return w * (metrics.column_offset + static_cast<int32_t>(column) - 1) + 1;
}

int32_t CellRowY(const GridMetrics& metrics, CellDimensions cell, uint16_t row) noexcept {
  const int32_t r = row == kLastCell ? metrics.rows : static_cast<int32_t>(row);
  // The product is formed in 64 bits and rounded once, so rounding errors don't add up from row to
  // row. With height 15, spacing 10 and no offset, row 2 lies at 1650 / 100, rounded to 17, + 1 =
  // 18, and row 3 at 34.
  const int64_t numerator = static_cast<int64_t>(cell.height) * (100 + metrics.line_spacing) *
                            (r + metrics.row_offset - 1);
  return roundHundredths(numerator) + 1;
}

int32_t CellWindowWidth(const GridMetrics& metrics, CellDimensions cell, uint16_t columns) noexcept {
  // Tested before the offset is added, which would otherwise give an empty window a width.
  if (columns == 0) return 0;
  const int32_t n = columns == kLastCell ? metrics.columns : static_cast<int32_t>(columns);
  return static_cast<int32_t>(cell.width) * (n + metrics.column_offset);
}

int32_t CellWindowHeight(const GridMetrics& metrics, CellDimensions cell, uint16_t rows) noexcept {
  if (rows == 0) return 0;
  const int32_t m = rows == kLastCell ? metrics.rows : static_cast<int32_t>(rows);
  // Height 15, spacing 10, 20 rows, row offset 1 and 2 extra rows give 1650 * 23 = 37950, rounded
  // to 380 pixels.
  const int64_t numerator = static_cast<int64_t>(cell.height) * (100 + metrics.line_spacing) *
                            (m + metrics.row_offset + metrics.extra_rows);
  return roundHundredths(numerator);
}

// kLastCell has no special meaning here; it would count as 65535 characters.
int32_t CellControlWidth(CellDimensions cell, uint16_t characters) noexcept {
  return static_cast<int32_t>(cell.width) * characters;
}

// Metrics and cell are fetched on every call, so a position computed before a font or grid change
// no longer matches later ones.
int32_t ColumnX(uint16_t column) noexcept {
  return CellColumnX(GridActive(), ScreenCell(), column);
}

int32_t RowY(uint16_t row) noexcept { return CellRowY(GridActive(), ScreenCell(), row); }

int32_t WindowWidthOf(uint16_t columns) noexcept {
  return CellWindowWidth(GridActive(), ScreenCell(), columns);
}

int32_t WindowHeightOf(uint16_t rows) noexcept {
  return CellWindowHeight(GridActive(), ScreenCell(), rows);
}

int32_t ControlWidthOf(uint16_t characters) noexcept {
  return CellControlWidth(ScreenCell(), characters);
}

// Rounded for a single row, so multiples of it can drift from RowY: height 15 with spacing 10
// gives 17, yet rows 2 and 3 lie 16 pixels apart.
int32_t RowPitch() noexcept {
  const GridMetrics m = GridActive();
  return roundHundredths(static_cast<int64_t>(ScreenCell().height) * (100 + m.line_spacing));
}

}  // namespace zuda
