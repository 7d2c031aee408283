// Painting for the terminal: the shared renderer's cells, each with a style class that the back
// end turns into colours and attributes. The style of a cell is that of what lies on top there,
// found by walking the model in the renderer's order: windows bottom to top (each casting a
// shadow on what lies below it, then its frame, caption bar and client area), then its controls
// in drawing order, each inside its clip.
#include <algorithm>

#include "platform/tui.h"

namespace zuda {
namespace {

constexpr char32_t kCaretBlock = U'\u2588';
constexpr char32_t kTrack = U'\u2591';
constexpr char32_t kThumb = U'\u2588';
constexpr char32_t kArrowUp = U'\u25B2';
constexpr char32_t kArrowDown = U'\u25BC';
constexpr char32_t kLightLine = U'\u2500';
constexpr char32_t kDoubleLine = U'\u2550';
constexpr char32_t kCorners[] = {U'\u250C', U'\u2510', U'\u2554', U'\u2557'};

class StyleMap {
 public:
  explicit StyleMap(TuiScreen* screen) : screen_(screen) {}

  void set(int32_t column, int32_t row, TuiStyle style) noexcept {
    if (TuiCell* c = cell(column, row)) c->style = style;
  }
  void fill(const CellRect& r, TuiStyle style) noexcept {
    for (int32_t y = r.row; y < r.row + r.rows; ++y) {
      for (int32_t x = r.column; x < r.column + r.columns; ++x) set(x, y, style);
    }
  }
  TuiCell* cell(int32_t column, int32_t row) noexcept {
    const GridSize& s = screen_->size;
    if (column < 0 || row < 0 || column >= s.columns || row >= s.rows) return nullptr;
    return &screen_->cells[static_cast<size_t>(row) * static_cast<size_t>(s.columns) +
                           static_cast<size_t>(column)];
  }

 private:
  TuiScreen* screen_;
};

bool contains(const CellRect& r, int32_t column, int32_t row) noexcept {
  return column >= r.column && row >= r.row && column < r.column + r.columns &&
         row < r.row + r.rows;
}

CellRect ringOf(const WindowView& w) noexcept {
  if (!w.framed) return w.rect;
  return CellRect{w.rect.column - 1, w.rect.row - 1, w.rect.columns + 2, w.rect.rows + 2};
}

TuiStyle controlStyle(const ControlView& c) noexcept {
  switch (c.kind) {
    case ControlKind::kStatic:
    case ControlKind::kGroupBox: return c.enabled ? TuiStyle::kStatic : TuiStyle::kStaticDisabled;
    case ControlKind::kEdit:
      if (!c.enabled) return TuiStyle::kFieldDisabled;
      if (c.focused) return TuiStyle::kFieldFocused;
      return c.read_only ? TuiStyle::kFieldReadOnly : TuiStyle::kField;
    case ControlKind::kPushButton:
      if (!c.enabled) return TuiStyle::kButtonDisabled;
      if (c.pushed) return TuiStyle::kButtonPushed;
      return c.focused ? TuiStyle::kButtonFocused : TuiStyle::kButton;
    case ControlKind::kCheckBox:
    case ControlKind::kRadio:
      if (!c.enabled) return TuiStyle::kMarkDisabled;
      return c.focused ? TuiStyle::kMarkFocused : TuiStyle::kMark;
    case ControlKind::kList: return c.enabled ? TuiStyle::kList : TuiStyle::kListDisabled;
    case ControlKind::kOther: break;
  }
  return TuiStyle::kBody;
}

bool isEditStyle(TuiStyle s) noexcept {
  return s == TuiStyle::kField || s == TuiStyle::kFieldFocused || s == TuiStyle::kFieldReadOnly ||
         s == TuiStyle::kFieldDisabled || s == TuiStyle::kFieldSelected;
}

void paintWindow(const WindowView& w, StyleMap& map) {
  const CellRect ring = ringOf(w);
  if (w.framed) {
    // The shadow: two columns to the right and one row below, offset from the corner.
    for (int32_t y = ring.row + 1; y <= ring.row + ring.rows; ++y) {
      map.set(ring.column + ring.columns, y, TuiStyle::kShadow);
      map.set(ring.column + ring.columns + 1, y, TuiStyle::kShadow);
    }
    for (int32_t x = ring.column + 2; x < ring.column + ring.columns + 2; ++x) {
      map.set(x, ring.row + ring.rows, TuiStyle::kShadow);
    }
    map.fill(ring, w.active ? TuiStyle::kActiveFrame : TuiStyle::kFrame);
    if (w.captioned) {
      map.fill(CellRect{ring.column, ring.row, ring.columns, 1},
               w.active ? TuiStyle::kActiveCaption : TuiStyle::kCaption);
    }
  }
  map.fill(w.rect, TuiStyle::kBody);
  for (const ControlView& c : w.controls) {
    if (c.kind == ControlKind::kOther) continue;
    const TuiStyle style = controlStyle(c);
    for (int32_t y = c.clip.row; y < c.clip.row + c.clip.rows; ++y) {
      for (int32_t x = c.clip.column; x < c.clip.column + c.clip.columns; ++x) map.set(x, y, style);
    }
    if (c.kind == ControlKind::kList && c.selection >= 0) {
      const int32_t row = c.rect.row + c.selection - c.top_index;
      if (row >= c.rect.row && row < c.rect.row + c.rect.rows && c.enabled) {
        const TuiStyle bar = c.focused ? TuiStyle::kListSelectionFocused : TuiStyle::kListSelection;
        for (int32_t x = c.clip.column; x < c.clip.column + c.clip.columns; ++x) {
          if (contains(c.clip, x, row)) map.set(x, row, bar);
        }
      }
    }
  }
}

// The bar in the last column of a list whose items do not fit: arrows at its ends, the thumb
// on the track between them.
void paintListBar(const ScreenModel& model, const ControlView& c, StyleMap& map) {
  const int32_t column = c.rect.column + c.rect.columns - 1;
  const int32_t length = c.rect.rows;
  const int32_t last = std::max<int32_t>(0, static_cast<int32_t>(c.items.size()) - length);
  const int32_t track = length - 2;
  int32_t thumb = 0;
  if (track > 1 && last > 0) {
    thumb = static_cast<int32_t>(
        std::clamp<int64_t>(static_cast<int64_t>(c.top_index) * (track - 1) / last, 0, track - 1));
  }
  for (int32_t i = 0; i < length; ++i) {
    const int32_t row = c.rect.row + i;
    if (!contains(c.clip, column, row)) continue;
    TuiCell* cell = map.cell(column, row);
    if (cell == nullptr || TuiHitTest(model, column, row).control != c.handle) continue;
    if (i == 0) {
      cell->character = kArrowUp;
    } else if (i == length - 1) {
      cell->character = kArrowDown;
    } else {
      cell->character = (i - 1 == thumb) ? kThumb : kTrack;
    }
    cell->style = TuiStyle::kListBar;
  }
}

// Where the grid differs from one drawn with every edit text made of 'X': there the '_' of the
// grid is a character of the text, elsewhere in a field it shows the field's free part.
void blankFieldFiller(const ScreenModel& model, const CellGrid& grid, TuiScreen* screen) {
  ScreenModel marked = model;
  for (WindowView& w : marked.windows) {
    for (ControlView& c : w.controls) {
      if (c.kind == ControlKind::kEdit) c.text.assign(c.text.size(), 'X');
    }
  }
  CellGrid probe;
  ScreenRender(marked, &probe);
  const size_t n = std::min(probe.cells.size(), screen->cells.size());
  for (size_t i = 0; i < n; ++i) {
    TuiCell& cell = screen->cells[i];
    if (!isEditStyle(cell.style) || (grid.cells[i].attributes & kCellField) == 0) continue;
    if (probe.cells[i].character == U'_') cell.character = U' ';
  }
}

}  // namespace

void TuiPaint(const ScreenModel& model, bool colours, TuiScreen* screen) {
  CellGrid grid;
  ScreenRender(model, &grid);
  screen->size = grid.size;
  screen->cells.assign(grid.cells.size(), TuiCell{});
  for (size_t i = 0; i < grid.cells.size(); ++i) screen->cells[i].character = grid.cells[i].character;
  screen->caret_column = grid.caret_column;
  screen->caret_row = grid.caret_row;

  StyleMap map(screen);
  for (const WindowView& w : model.windows) paintWindow(w, map);

  // Selected text of the focused edit.
  for (size_t i = 0; i < grid.cells.size(); ++i) {
    TuiCell& cell = screen->cells[i];
    const uint8_t a = grid.cells[i].attributes;
    if (cell.style == TuiStyle::kFieldFocused && (a & kCellSelected) != 0 && (a & kCellField) != 0) {
      cell.style = TuiStyle::kFieldSelected;
    }
  }

  if (colours) {
    blankFieldFiller(model, grid, screen);
    // A caption bar is a solid bar: the frame's line and corners give way to it.
    for (const WindowView& w : model.windows) {
      if (!w.framed || !w.captioned) continue;
      const CellRect ring = ringOf(w);
      for (int32_t x = ring.column; x < ring.column + ring.columns; ++x) {
        TuiCell* cell = map.cell(x, ring.row);
        if (cell == nullptr) continue;
        if (cell->style != TuiStyle::kCaption && cell->style != TuiStyle::kActiveCaption) continue;
        const char32_t ch = cell->character;
        if (ch == kLightLine || ch == kDoubleLine || std::find(std::begin(kCorners), std::end(kCorners), ch) != std::end(kCorners)) {
          cell->character = U' ';
        }
      }
    }
  }

  // The caret: the terminal cursor stands on it, so its block gives way to the field.
  if (const TuiCell* caret = screen->at(screen->caret_column, screen->caret_row)) {
    TuiCell* c = map.cell(screen->caret_column, screen->caret_row);
    if (caret->character == kCaretBlock && isEditStyle(c->style)) c->character = colours ? U' ' : U'_';
  }

  // List bars, where the list is on top.
  for (const WindowView& w : model.windows) {
    for (const ControlView& c : w.controls) {
      if (TuiListHasBar(c)) paintListBar(model, c, map);
    }
  }
}

}  // namespace zuda
