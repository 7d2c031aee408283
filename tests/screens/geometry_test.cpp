// Screen geometry: the cell-to-pixel formulas, the base and override metrics and the cell size.
#include "screens/geometry.h"

#include <gtest/gtest.h>

#include "platform/fonts.h"
#include "platform/window.h"

namespace zuda {
namespace {

// The grid metrics, the override and the font stack are shared by all callers in the process, so
// each test of this fixture starts from a 26 by 8 base without offsets, spacing or override, and
// from a reset font stack.
class GeometryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Index 0 holds the columns, 1 the rows, 3 the row offset and 4 the extra rows, as
    // BaseIsTheDisplayGridRecord reads them back.
    const int16_t grid[kDisplayGridValues] = {26, 8, 0, 0, 0, 0};
    SetDisplayGridDefaults(grid);
    GridClearOverride();
    FontStackReset();
  }
  // The same reset as in SetUp, so that a base of 40 columns or a pushed font does not carry over
  // into tests that use another fixture.
  void TearDown() override {
    const int16_t grid[kDisplayGridValues] = {26, 8, 0, 0, 0, 0};
    SetDisplayGridDefaults(grid);
    GridClearOverride();
    FontStackReset();
  }
};

// The six arguments have one type, so a swapped pair still compiles: Metrics(26, 8, 2, 0, 0, 0)
// sets the column offset, not the row offset.
GridMetrics Metrics(int16_t columns, int16_t rows, int16_t column_offset, int16_t row_offset,
                    int16_t extra_rows, int16_t line_spacing) {
  GridMetrics m;
  m.columns = columns;
  m.rows = rows;
  m.column_offset = column_offset;
  m.row_offset = row_offset;
  m.extra_rows = extra_rows;
  m.line_spacing = line_spacing;
  return m;
}

enum class Formula { kX, kY, kWidth, kHeight, kControl };

// For kX and kY the value is a column or row counted from 1, for the other formulas a number of
// cells. kLastCell asks for the far edge or the full size instead.
struct FormulaCase {
  const char* what;
  Formula formula;
  GridMetrics metrics;
  CellDimensions cell;
  uint16_t value;
  int32_t expected;
};

// Needs none of the resets above, because these formulas take metrics and cell as arguments and do
// not read the active grid.
class GeometryFormulaTest : public ::testing::TestWithParam<FormulaCase> {};

TEST_P(GeometryFormulaTest, GivesThePixel) {
  const FormulaCase& c = GetParam();
  int32_t got = 0;
  switch (c.formula) {
    case Formula::kX: got = CellColumnX(c.metrics, c.cell, c.value); break;
    case Formula::kY: got = CellRowY(c.metrics, c.cell, c.value); break;
    case Formula::kWidth: got = CellWindowWidth(c.metrics, c.cell, c.value); break;
    case Formula::kHeight: got = CellWindowHeight(c.metrics, c.cell, c.value); break;
    // The control width takes no metrics, so the table's column offset of 5 has no effect: 5 cells
    // of 9 pixels give 45.
    case Formula::kControl: got = CellControlWidth(c.cell, c.value); break;
  }
  EXPECT_EQ(got, c.expected) << c.what;
}

// A position is (n - 1 + offset) * cell size + 1: column 1 with offset 2 and width 10 gives 2 * 10
// + 1 = 21. The far edge leaves the offset out: 26 * 9 + 1 = 235. A size adds the offset but no 1,
// (10 + 2) * 9 = 108, and 0 cells give 0 whatever the offset. Line spacing 10 stretches a height
// of 25 to 27.5, so one row is 28 high, row 2 starts at 29 and row 0 at -27.
INSTANTIATE_TEST_SUITE_P(
    Table, GeometryFormulaTest,
    ::testing::Values(
        FormulaCase{"column offset 2, cell width 10: column 1", Formula::kX,
                    Metrics(26, 8, 2, 0, 0, 0), {10, 20}, 1, 21},
        FormulaCase{"column 5 without offset", Formula::kX, Metrics(26, 8, 0, 0, 0, 0), {9, 26}, 5,
                    37},
        FormulaCase{"right edge ignores the column offset", Formula::kX,
                    Metrics(26, 8, 3, 0, 0, 0), {9, 26}, kLastCell, 235},
        FormulaCase{"line spacing 0, row offset 1, cell height 20: row 1", Formula::kY,
                    Metrics(26, 8, 0, 1, 0, 0), {10, 20}, 1, 21},
        FormulaCase{"row 1 without offset", Formula::kY, Metrics(26, 8, 0, 0, 0, 0), {9, 26}, 1, 1},
        FormulaCase{"half a pixel rounds up", Formula::kY, Metrics(26, 8, 0, 0, 0, 10), {9, 25}, 2,
                    29},
        FormulaCase{"half a pixel rounds away from zero below row 1", Formula::kY,
                    Metrics(26, 8, 0, 0, 0, 10), {9, 25}, 0, -27},
        FormulaCase{"last row uses rows", Formula::kY, Metrics(26, 8, 0, 1, 0, 0), {9, 26},
                    kLastCell, 209},
        FormulaCase{"width of 0 columns", Formula::kWidth, Metrics(26, 8, 2, 0, 0, 0), {9, 26}, 0,
                    0},
        FormulaCase{"width adds the column offset", Formula::kWidth, Metrics(26, 8, 2, 0, 0, 0),
                    {9, 26}, 10, 108},
        FormulaCase{"width of the last column", Formula::kWidth, Metrics(26, 8, 0, 0, 0, 0),
                    {9, 26}, kLastCell, 234},
        FormulaCase{"height of 0 rows", Formula::kHeight, Metrics(26, 8, 0, 1, 1, 0), {9, 26}, 0,
                    0},
        FormulaCase{"height adds row offset and extra rows", Formula::kHeight,
                    Metrics(26, 8, 0, 1, 1, 0), {9, 26}, 3, 130},
        FormulaCase{"height with line spacing rounds half up", Formula::kHeight,
                    Metrics(26, 8, 0, 0, 0, 10), {9, 25}, 1, 28},
        FormulaCase{"height of the last row", Formula::kHeight, Metrics(26, 8, 0, 1, 1, 0),
                    {9, 26}, kLastCell, 260},
        FormulaCase{"control width", Formula::kControl, Metrics(26, 8, 5, 0, 0, 0), {9, 26}, 5,
                    45}));

TEST_F(GeometryTest, BaseIsTheDisplayGridRecord) {
  GridSetBaseSize(40, kKeepValue);
  GridSetBaseLayout(kKeepValue, 1, 1, kKeepValue);
  // Reading through DisplayGridDefault shows that the base setters write the display grid record
  // itself; rows stay 8 because kKeepValue leaves a value alone.
  EXPECT_EQ(DisplayGridDefault(0), 40);
  EXPECT_EQ(DisplayGridDefault(1), 8);
  EXPECT_EQ(DisplayGridDefault(3), 1);
  EXPECT_EQ(DisplayGridDefault(4), 1);
  const GridMetrics active = GridActive();
  EXPECT_FALSE(GridOverrideActive());
  EXPECT_EQ(active.columns, 40);
  EXPECT_EQ(active.row_offset, 1);
}

TEST_F(GeometryTest, OverrideStartsAsTheBaseAndClearsWithZeroes) {
  GridSetBaseLayout(2, 1, 1, 10);
  // The first override call copies the base as it is now, so the base layout has to be set before
  // this line.
  GridSetOverrideSize(30, kKeepValue);
  ASSERT_TRUE(GridOverrideActive());
  GridMetrics m = GridActive();
  EXPECT_EQ(m.columns, 30);
  EXPECT_EQ(m.rows, 8);  // copied from the base
  EXPECT_EQ(m.column_offset, 2);
  EXPECT_EQ(m.line_spacing, 10);

  GridSetOverrideLayout(kKeepValue, 3, kKeepValue, kKeepValue);
  EXPECT_EQ(GridActive().row_offset, 3);
  EXPECT_EQ(GridBase().row_offset, 1);  // the base is untouched

  GridSetOverrideSize(kKeepValue, 0);  // rows 0 clears row offset, extra rows, line spacing
  m = GridActive();
  EXPECT_EQ(m.columns, 30);
  EXPECT_EQ(m.rows, 0);
  EXPECT_EQ(m.row_offset, 0);
  EXPECT_EQ(m.extra_rows, 0);
  EXPECT_EQ(m.line_spacing, 0);
  EXPECT_EQ(m.column_offset, 2);

  GridSetOverrideSize(0, kKeepValue);  // columns 0 clears the column offset: inactive
  EXPECT_FALSE(GridOverrideActive());
  EXPECT_EQ(GridOverride().column_offset, 0);
  EXPECT_EQ(GridActive().columns, 26);  // the base again
}

TEST_F(GeometryTest, ClearedOverrideStartsFromTheBaseAgain) {
  GridSetOverrideSize(30, 5);
  GridClearOverride();
  EXPECT_FALSE(GridOverrideActive());
  // The base changes between the two overrides: 12 rows can come just from a fresh copy, while 5
  // would be a leftover of the cleared override.
  GridSetBaseSize(kKeepValue, 12);
  GridSetOverrideSize(20, kKeepValue);
  EXPECT_EQ(GridActive().rows, 12);
}

TEST_F(GeometryTest, SaveAndRestoreBothSets) {
  GridSetOverrideSize(30, 5);
  const GridState saved = GridSave();
  // Both sets change after the save, so the restore has to bring back the base of 26 columns as
  // well as the 30 by 5 override.
  GridSetBaseSize(50, 20);
  GridClearOverride();
  GridRestore(saved);
  EXPECT_EQ(GridBase().columns, 26);
  EXPECT_EQ(GridActive().columns, 30);
  EXPECT_EQ(GridActive().rows, 5);
}

TEST_F(GeometryTest, CellIsTheFontsCellOrTheSystemMeasure) {
  ASSERT_TRUE(FontPush(26, 9, 700, Lit("System")));
  EXPECT_EQ(ScreenCell().width, 9);
  EXPECT_EQ(ScreenCell().height, 26);
  // Font numbers count from 0, so the second push below gives 1.
  EXPECT_EQ(ScreenFontNumber(), 0u);
  ASSERT_TRUE(FontPush(0, 0, 0, Lit("")));  // height 0: the system font, width + 3 by height + 5
  // The system font differs between machines, so the expected cell is computed from its measured
  // size.
  const TextMetrics system = SystemTextMetrics();
  EXPECT_EQ(ScreenCell().width, system.average_width + 3);
  EXPECT_EQ(ScreenCell().height, system.height + 5);
  EXPECT_EQ(ScreenFontNumber(), 1u);
}

TEST_F(GeometryTest, ActiveFormulasUseTheActiveMetricsAndCell) {
  ASSERT_TRUE(FontPush(20, 10, 400, Lit("")));
  // Set before the override, which then inherits offsets 2 and 1. The width goes from 10 * 28 =
  // 280 to 10 * 12 = 120, and the height counts 4 + 1 rows.
  GridSetBaseLayout(2, 1, 0, 0);
  EXPECT_EQ(ColumnX(1), 21);
  EXPECT_EQ(RowY(1), 21);
  EXPECT_EQ(WindowWidthOf(kLastCell), 10 * (26 + 2));
  // With line spacing 0 the pitch is the plain cell height.
  EXPECT_EQ(RowPitch(), 20);
  GridSetOverrideSize(10, 4);
  EXPECT_EQ(WindowWidthOf(kLastCell), 10 * (10 + 2));
  EXPECT_EQ(WindowHeightOf(kLastCell), 20 * (4 + 1));
}

}  // namespace
}  // namespace zuda
