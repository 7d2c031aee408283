// The shared renderer: draws a screen model into a character grid (see backend.h for what each
// control looks like). Every back end draws these cells, so the headless snapshots show what a
// terminal shows. Texts in the model are Windows-1252; cells hold Unicode code points.
#include <algorithm>
#include <string>
#include <string_view>

#include "platform/backend.h"
#include "platform/platform_text.h"

namespace zuda {
namespace {

// One character serves both vertical sides, and the top character is also used for the bottom
// edge.
struct FrameChars {
  char32_t topLeft, top, topRight, side, bottomLeft, bottomRight;
};
constexpr FrameChars kActiveFrame{U'\u2554', U'\u2550', U'\u2557', U'\u2551', U'\u255A', U'\u255D'};
constexpr FrameChars kPlainFrame{U'\u250C', U'\u2500', U'\u2510', U'\u2502', U'\u2514', U'\u2518'};
constexpr char32_t kTrack = U'\u2591';
constexpr char32_t kThumb = U'\u2588';
constexpr char32_t kCaret = U'\u2588';

// Holds the grid without owning it, so the grid must outlive the painter. Character writes all
// pass through put, which applies the clipping for text, fills and frames.
class Painter {
 public:
  explicit Painter(CellGrid* grid) : grid_(grid) {}

  // The far edges are exclusive: a clip at column 5 with 3 columns lets 5, 6 and 7 through. The
  // grid is asked as well, so a clip larger than the grid does no harm.
  void put(int32_t column, int32_t row, char32_t ch, uint8_t attributes, const CellRect& clip) {
    if (column < clip.column || row < clip.row || column >= clip.column + clip.columns ||
        row >= clip.row + clip.rows) {
      return;
    }
    if (Cell* c = grid_->at(column, row)) {
      c->character = ch;
      c->attributes = attributes;
    }
  }

  // Windows-1252 bytes from column on; control characters show as blanks.
  void text(int32_t column, int32_t row, std::string_view bytes, uint8_t attributes,
            const CellRect& clip) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      // Made unsigned first, because a byte above 127 could otherwise be negative and pass for a
      // control character.
      const auto b = static_cast<uint8_t>(bytes[i]);
      put(column + static_cast<int32_t>(i), row, b < 32 ? U' ' : Cp1252ToCodePoint(b), attributes,
          clip);
    }
  }

  void fill(const CellRect& r, char32_t ch, uint8_t attributes, const CellRect& clip) {
    for (int32_t y = r.row; y < r.row + r.rows; ++y) {
      for (int32_t x = r.column; x < r.column + r.columns; ++x) put(x, y, ch, attributes, clip);
    }
  }

  CellGrid* grid() { return grid_; }

 private:
  CellGrid* grid_;
};

// Rectangles that do not meet give a size of 0 rather than a negative one, and put then rejects
// every cell. Columns 0 to 9 against 5 columns from 8 leave 2 columns from 8.
CellRect intersect(const CellRect& a, const CellRect& b) noexcept {
  const int32_t left = std::max(a.column, b.column);
  const int32_t top = std::max(a.row, b.row);
  const int32_t right = std::min(a.column + a.columns, b.column + b.columns);
  const int32_t bottom = std::min(a.row + a.rows, b.row + b.rows);
  return CellRect{left, top, std::max(0, right - left), std::max(0, bottom - top)};
}

std::string_view firstLine(std::string_view text) {
  const size_t end = text.find_first_of("\r\n");
  return end == std::string_view::npos ? text : text.substr(0, end);
}

// Where a thumb sits on a bar of length cells.
int32_t thumbAt(const ScrollInfo& s, int32_t length) {
  // With a page size, the last position is the one where the final page just fits: a range of 0 to
  // 99 with a page of 10 ends at 90.
  int64_t highest = s.page > 0 ? static_cast<int64_t>(s.maximum) - s.page + 1 : s.maximum;
  const int64_t span = highest - s.minimum;
  // Covers a range with nothing to scroll, which would otherwise divide by zero, and a bar too
  // short for the thumb to move.
  if (span <= 0 || length <= 1) return 0;
  // Position 45 of 0 to 90 on a bar of 20 cells gives 45 * 19 / 90 = 9. The 64-bit product cannot
  // overflow, and the clamp holds positions outside the range at the ends of the bar.
  const int64_t at = (static_cast<int64_t>(s.position) - s.minimum) * (length - 1) / span;
  return static_cast<int32_t>(std::clamp<int64_t>(at, 0, length - 1));
}

void drawFrame(Painter& p, const WindowView& w, const CellRect& screen) {
  const FrameChars& f = w.active ? kActiveFrame : kPlainFrame;
  const uint8_t attr = w.active ? (kCellFrame | kCellActiveFrame) : kCellFrame;
  const CellRect& r = w.rect;
  // The frame lies one cell outside the window's rectangle on each side, so a window at column 0
  // has its left edge clipped away by the screen.
  const int32_t left = r.column - 1;
  const int32_t right = r.column + r.columns;
  const int32_t top = r.row - 1;
  const int32_t bottom = r.row + r.rows;
  for (int32_t x = left + 1; x < right; ++x) {
    p.put(x, top, f.top, attr, screen);
    p.put(x, bottom, f.top, attr, screen);
  }
  for (int32_t y = top + 1; y < bottom; ++y) {
    p.put(left, y, f.side, attr, screen);
    p.put(right, y, f.side, attr, screen);
  }
  p.put(left, top, f.topLeft, attr, screen);
  p.put(right, top, f.topRight, attr, screen);
  p.put(left, bottom, f.bottomLeft, attr, screen);
  p.put(right, bottom, f.bottomRight, attr, screen);
  // The caption sits in the top edge with a blank on either side. At 20 columns there is room for
  // 17 characters from the third column on, and the closing blank lands on the last column before
  // the corner.
  if (w.captioned && !w.caption.empty() && r.columns >= 5) {
    std::string_view title = firstLine(w.caption);
    const auto room = static_cast<size_t>(r.columns - 3);
    if (title.size() > room) title = title.substr(0, room);
    p.put(r.column + 1, top, U' ', attr, screen);
    p.text(r.column + 2, top, title, attr, screen);
    p.put(r.column + 2 + static_cast<int32_t>(title.size()), top, U' ', attr, screen);
  }
  // Drawn after the sides, because the scroll bar replaces the right edge beside the interior
  // rows; the corners stay.
  if (w.vertical_bar && r.rows > 0) {
    const int32_t thumb = thumbAt(w.vertical, r.rows);
    for (int32_t y = 0; y < r.rows; ++y) {
      p.put(right, r.row + y, y == thumb ? kThumb : kTrack, attr, screen);
    }
  }
  if (w.horizontal_bar && r.columns > 0) {
    const int32_t thumb = thumbAt(w.horizontal, r.columns);
    for (int32_t x = 0; x < r.columns; ++x) {
      p.put(r.column + x, bottom, x == thumb ? kThumb : kTrack, attr, screen);
    }
  }
}

// A line placed in width cells by alignment (0 left, 1 centre, 2 right).
int32_t alignedStart(size_t length, int32_t width, uint32_t alignment) {
  // The length is capped before the cast so that a huge text cannot turn negative. A line without
  // spare room starts at 0 and loses its end to the clip.
  const int32_t spare = width - static_cast<int32_t>(std::min<size_t>(length, 0x7FFF));
  if (spare <= 0 || alignment == 0) return 0;
  // Three characters in ten cells leave 7 spare, so a centred line starts at 3 and a right-aligned
  // one at 7.
  return alignment == 1 ? spare / 2 : spare;
}

void drawStatic(Painter& p, const ControlView& c, const CellRect& clip, uint8_t attr) {
  const uint32_t alignment = c.style & 0x3;
  std::string_view rest = c.text;
  // A control less than one row high is still tried for one row, and the clip decides what
  // appears.
  for (int32_t row = 0; row < std::max(1, c.rect.rows); ++row) {
    std::string_view line = firstLine(rest);
    size_t consumed = line.size();
    // Only controls of several rows wrap. In a single row an overlong line runs on and is clipped.
    if (c.rect.rows > 1 && static_cast<int32_t>(line.size()) > c.rect.columns && c.rect.columns > 0) {
      // Wrap at the last blank that fits, or cut.
      const auto width = static_cast<size_t>(c.rect.columns);
      size_t cut = line.rfind(' ', width);
      // A blank in the very first place does not count, since cutting there would leave an empty
      // line; the cut at full width guarantees progress.
      if (cut == std::string_view::npos || cut == 0) cut = width;
      line = line.substr(0, cut);
      consumed = cut;
      while (consumed < rest.size() && rest[consumed] == ' ') ++consumed;
    } else {
      // Steps over one CR, LF or CR LF, so that a blank line in the text takes up exactly one row.
      if (consumed < rest.size() && rest[consumed] == '\r') ++consumed;
      if (consumed < rest.size() && rest[consumed] == '\n') ++consumed;
    }
    const int32_t start = alignedStart(line.size(), c.rect.columns, alignment);
    p.text(c.rect.column + start, c.rect.row + row, line, attr, clip);
    if (consumed >= rest.size()) break;
    rest = rest.substr(consumed);
  }
}

void drawEdit(Painter& p, const ControlView& c, const CellRect& clip, uint8_t attr) {
  const int32_t width = c.rect.columns;
  if (width <= 0) return;
  // The asterisks match the text in number, so the caret and selection positions still apply.
  std::string shown = (c.style & kEditPassword) != 0 ? std::string(c.text.size(), '*') : c.text;
  const auto n = static_cast<int32_t>(std::min<size_t>(shown.size(), 0xFFFF));
  const auto caret = static_cast<int32_t>(c.caret);
  const uint32_t alignment = c.style & 0x3;
  int32_t offset = 0;  // cell of character 0 (may be negative: scrolled)
  // A focused field needs one more cell for the caret behind the last character.
  const int32_t reserve = c.focused ? 1 : 0;
  // A text that fills the field exactly stays whole with the caret after it: the caret stands
  // on the last cell instead of scrolling the first character out of view.
  bool caretOnLastCell = false;
  // Centring and right alignment apply only while text and caret fit. A longer text is placed from
  // the left and scrolled.
  if (alignment != 0 && n + reserve <= width) {
    offset = alignedStart(static_cast<size_t>(n + reserve), width, alignment);
  } else if (c.focused && caret >= width) {
    if (caret == n && n == width) {
      caretOnLastCell = true;
    } else {
      // With a width of 10 and the caret at 12 the offset is -3: the field starts with character 3
      // and the caret stands in the last cell.
      offset = width - 1 - caret;  // keep the caret in view
    }
  }
  const uint8_t fieldAttr = attr | kCellField;
  for (int32_t x = 0; x < width; ++x) {
    const int32_t i = x - offset;
    // Cells without a character show an underscore, which makes the extent of the field visible.
    char32_t ch = U'_';
    uint8_t a = fieldAttr;
    if (i >= 0 && i < n) {
      const auto b = static_cast<uint8_t>(shown[static_cast<size_t>(i)]);
      ch = b < 32 ? U' ' : Cp1252ToCodePoint(b);
      if (static_cast<uint32_t>(i) >= c.selection_start && static_cast<uint32_t>(i) < c.selection_end) {
        a |= kCellSelected;
      }
    }
    if (c.focused && (i == caret || (caretOnLastCell && x == width - 1))) {
      // The block is drawn only behind the text. On a character the character stays, and just the
      // caret position in the grid marks the place.
      if (i >= n) ch = kCaret;
      const int32_t column = c.rect.column + x;
      const int32_t row = c.rect.row;
      // The caret position is stored only when its cell survives clipping, so a covered or cut-off
      // field does not place it where nothing is drawn.
      if (column >= clip.column && column < clip.column + clip.columns && row >= clip.row &&
          row < clip.row + clip.rows) {
        p.grid()->caret_column = column;
        p.grid()->caret_row = row;
      }
    }
    p.put(c.rect.column + x, c.rect.row, ch, a, clip);
  }
}

void drawButton(Painter& p, const ControlView& c, const CellRect& clip, uint8_t attr) {
  const int32_t width = c.rect.columns;
  if (width <= 0) return;
  std::string label(firstLine(c.text));
  const char open = c.pushed ? '{' : '[';
  const char close = c.pushed ? '}' : ']';
  const std::string inner = c.focused ? ">" + label + "<" : label;
  std::string out;
  if (width >= static_cast<int32_t>(inner.size()) + 2) {
    // A focused "OK" in 10 cells has 4 spare and becomes "[  >OK<  ]". An odd spare cell goes to
    // the right.
    const int32_t spare = width - 2 - static_cast<int32_t>(inner.size());
    out = std::string(1, open) + std::string(static_cast<size_t>(spare / 2), ' ') + inner +
          std::string(static_cast<size_t>(spare - spare / 2), ' ') + close;
  } else if (width >= 2) {
    // Too narrow for brackets and focus marks together, so the marks take the place of the
    // brackets and the label is cut: a focused "Cancel" in 6 cells reads ">Canc<".
    const auto room = static_cast<size_t>(width - 2);
    out = std::string(1, c.focused ? '>' : open) + label.substr(0, room) +
          std::string(room - std::min(room, label.size()), ' ') + (c.focused ? '<' : close);
  } else {
    out = c.focused ? ">" : std::string(1, open);
  }
  p.text(c.rect.column, c.rect.row, out, attr | (c.pushed ? kCellSelected : 0), clip);
}

void drawMark(Painter& p, const ControlView& c, const CellRect& clip, uint8_t attr, char open,
              char mark, char close) {
  std::string out;
  // The focus marks replace the brackets, so gaining the focus turns "[X]" into ">X<" without
  // shifting the label.
  out += c.focused ? '>' : open;
  out += mark;
  out += c.focused ? '<' : close;
  // The label follows the mark after a blank, or not at all: a box whose text is its value
  // ("Y") and has no room for the blank reads "[X]", never "[X]Y".
  std::string_view label = firstLine(c.text);
  // The 4 stands for three mark characters and the blank. "Y" therefore needs 5 columns, and a
  // label that does not fit whole is left out rather than cut.
  if (!label.empty() && c.rect.columns >= 4 + static_cast<int32_t>(label.size())) {
    out += ' ';
    out += label;
  }
  if (static_cast<int32_t>(out.size()) > c.rect.columns) out.resize(static_cast<size_t>(std::max(0, c.rect.columns)));
  p.text(c.rect.column, c.rect.row, out, attr, clip);
}

void drawList(Painter& p, const ControlView& c, const CellRect& clip, uint8_t attr) {
  const auto count = static_cast<int32_t>(c.items.size());
  for (int32_t row = 0; row < c.rect.rows; ++row) {
    const int32_t index = c.top_index + row;
    // Rows after the last item keep the blanks that the window's fill put there.
    if (index < 0 || index >= count) break;
    const bool selected = index == c.selection;
    const uint8_t a = attr | (selected ? kCellSelected : 0);
    // The first column is reserved for the marker, an asterisk for the selected item of a focused
    // list and an arrow without the focus, so item texts start one column further right.
    p.put(c.rect.column, c.rect.row + row, selected ? (c.focused ? U'*' : U'>') : U' ', a, clip);
    p.text(c.rect.column + 1, c.rect.row + row, firstLine(c.items[static_cast<size_t>(index)]), a,
           clip);
  }
}

void drawControl(Painter& p, const ControlView& c, const CellRect& clip) {
  const uint8_t attr = static_cast<uint8_t>((c.focused ? kCellFocused : 0) |
                                            (c.enabled ? 0 : kCellDisabled));
  switch (c.kind) {
    case ControlKind::kStatic:
    case ControlKind::kGroupBox: drawStatic(p, c, clip, attr); break;
    case ControlKind::kEdit: drawEdit(p, c, clip, attr); break;
    case ControlKind::kPushButton: drawButton(p, c, clip, attr); break;
    case ControlKind::kCheckBox: drawMark(p, c, clip, attr, '[', c.checked ? 'X' : ' ', ']'); break;
    case ControlKind::kRadio: drawMark(p, c, clip, attr, '(', c.checked ? '*' : ' ', ')'); break;
    case ControlKind::kList: drawList(p, c, clip, attr); break;
    // Draws nothing for the control itself. Its children are separate entries in the window's list
    // and are still drawn.
    case ControlKind::kOther: break;
  }
}


}  // namespace

void ScreenRender(const ScreenModel& model, CellGrid* grid) {
  grid->size = model.size;
  // Negative sizes are raised to 0 before the product below, which would otherwise turn into a
  // huge cell count.
  grid->size.columns = std::max(0, grid->size.columns);
  grid->size.rows = std::max(0, grid->size.rows);
  grid->cells.assign(static_cast<size_t>(grid->size.columns) * static_cast<size_t>(grid->size.rows),
                     Cell{});
  // A caret at -1 means there is none, which holds unless drawEdit stores a position.
  grid->caret_column = grid->caret_row = -1;
  Painter p(grid);
  const CellRect screen{0, 0, grid->size.columns, grid->size.rows};
  // Later windows paint over earlier ones, so the model must list them from bottom to top. The
  // fill wipes whatever lies beneath before the frame and controls are drawn.
  for (const WindowView& w : model.windows) {
    p.fill(w.rect, U' ', 0, screen);
    if (w.framed) drawFrame(p, w, screen);
    for (const ControlView& c : w.controls) drawControl(p, c, intersect(c.clip, screen));
  }
}

// Appends to the output without clearing it. Trailing blanks of a row are dropped but its line end
// is kept, so an empty row still gives a line.
void CellGridText(const CellGrid& grid, std::string* out) {
  for (int32_t row = 0; row < grid.size.rows; ++row) {
    const size_t start = static_cast<size_t>(row) * static_cast<size_t>(grid.size.columns);
    size_t end = start + static_cast<size_t>(grid.size.columns);
    while (end > start && grid.cells[end - 1].character == U' ') --end;
    for (size_t i = start; i < end; ++i) AppendUtf8(grid.cells[i].character, out);
    out->push_back('\n');
  }
}

}  // namespace zuda
