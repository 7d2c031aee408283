// The pointer at the terminal: what lies under a cell, and what a press or the wheel does.
//
// A press is the tap of the touch screen and acts at once (a button is pressed, a field takes
// the focus, a list line is chosen). A second press soon after on the same control is a double
// tap: the window layer then sends the control its double-click message after the press, so a
// list line is chosen and the Parts that react to a double click (an Accept dialog presses Ok)
// do so. Presses on scroll bars and the wheel scroll instead of tapping.
#include <algorithm>

#include "platform/tui.h"

namespace zuda {
namespace {

// The right and bottom edges are exclusive, so a rectangle at column 5 with 10 columns covers
// columns 5 to 14, and one with no columns or no rows contains no cell.
bool contains(const CellRect& r, int32_t column, int32_t row) noexcept {
  return column >= r.column && row >= r.row && column < r.column + r.columns &&
         row < r.row + r.rows;
}

// The frame and the scroll bars lie one cell outside the client area, so the hit area of a framed
// window grows by one cell on every side: a client of 10 by 4 cells at column 5, row 3 gives a
// ring of 12 by 6 at column 4, row 2. An unframed window keeps its client rectangle, so TuiHitTest
// finds neither frame nor bars on it.
CellRect ringOf(const WindowView& w) noexcept {
  if (!w.framed) return w.rect;
  return CellRect{w.rect.column - 1, w.rect.row - 1, w.rect.columns + 2, w.rect.rows + 2};
}

// The result points into the model and must not outlive it. It is null when no window has the
// handle, which callers check before they scroll.
const WindowView* windowOf(const ScreenModel& model, WindowHandle handle) noexcept {
  for (const WindowView& w : model.windows) {
    if (w.handle == handle) return &w;
  }
  return nullptr;
}

// Searches the controls of all windows, since a control's handle is enough to find it. The result
// points into the model, and is null when the handle is not there.
const ControlView* controlOf(const ScreenModel& model, WindowHandle handle) noexcept {
  for (const WindowView& w : model.windows) {
    for (const ControlView& c : w.controls) {
      if (c.handle == handle) return &c;
    }
  }
  return nullptr;
}

// The highest useful position is the one where the last page begins: with minimum 0, maximum 99
// and page 10 it is 90. Without a page it is the maximum itself. A page larger than the range
// would give a value below the minimum (0 to 4 with page 10 gives -5), so the result is raised to
// the minimum; callers that clamp between the two rely on that order. The subtraction is done in
// 64 bits so that it cannot overflow.
int32_t highestPosition(const ScrollInfo& s) noexcept {
  const int64_t highest = s.page > 0 ? static_cast<int64_t>(s.maximum) - s.page + 1 : s.maximum;
  return static_cast<int32_t>(std::max<int64_t>(highest, s.minimum));
}

// The top index that puts the last item on the last row: 20 items in 6 rows give 14. A list that
// fits gives 0, and a list without rows counts as having one, so the result stays below the item
// count.
int32_t listLastTop(const ControlView& list) noexcept {
  return std::max<int32_t>(0, static_cast<int32_t>(list.items.size()) - std::max(1, list.rect.rows));
}

// The top line for a press on the list's bar: the arrows at its ends step one line, the track
// between them jumps in proportion.
int32_t listTopForBar(const ControlView& list, int32_t offset, int32_t length) noexcept {
  const int32_t last = listLastTop(list);
  // The end cells are the arrows. Their steps are held between 0 and the last top line, so an
  // arrow at the end of the range returns the current line and Handle then reports no action.
  if (offset <= 0) return std::max(0, list.top_index - 1);
  if (offset >= length - 1) return std::min(last, list.top_index + 1);
  const int32_t track = length - 2;
  // A track of one cell has no proportion to offer and would make the division below divide by
  // zero, so it jumps to the end.
  if (track <= 1) return last;
  // Maps the first track cell to 0 and the last one to the last top line, rounding up in between.
  // With length 8 and last 14 the track has 6 cells: offset 1 gives (0 + 4) / 5 = 0, offset 2
  // gives (14 + 4) / 5 = 3 and offset 6 gives (70 + 4) / 5 = 14.
  const int64_t top = (static_cast<int64_t>(offset - 1) * last + (track - 2)) / (track - 1);
  return static_cast<int32_t>(std::clamp<int64_t>(top, 0, last));
}

}  // namespace

// The bar takes the rightmost column of the list, so at least two columns must remain for the
// text, and two rows are needed to give each arrow its own cell. Six items in six rows have no
// bar; a seventh brings it.
bool TuiListHasBar(const ControlView& list) noexcept {
  return list.kind == ControlKind::kList && list.rect.columns >= 3 && list.rect.rows >= 2 &&
         static_cast<int64_t>(list.items.size()) > list.rect.rows;
}

// Windows are tried from last to first because later ones lie on top. The first window whose ring
// holds the cell takes the hit, so nothing beneath it can be reached, not even through its frame.
// When no ring holds the cell, the hit is returned as it was constructed.
TuiHit TuiHitTest(const ScreenModel& model, int32_t column, int32_t row) noexcept {
  TuiHit hit;
  for (auto w = model.windows.rbegin(); w != model.windows.rend(); ++w) {
    if (!contains(ringOf(*w), column, row)) continue;
    hit.window = w->handle;
    const CellRect& r = w->rect;
    if (!contains(r, column, row)) {
      hit.where = TuiHit::Where::kFrame;
      // The vertical bar is the column just right of the client area: a client at column 5 with 10
      // columns has it at column 15. Limiting the rows to those of the client leaves the corners
      // of the ring to the frame. The offset counts from the bar's first cell, as TuiBarPosition
      // expects.
      if (w->vertical_bar && column == r.column + r.columns && row >= r.row && row < r.row + r.rows) {
        hit.where = TuiHit::Where::kVerticalBar;
        hit.offset = row - r.row;
        hit.length = r.rows;
      } else if (w->horizontal_bar && row == r.row + r.rows && column >= r.column &&
                 column < r.column + r.columns) {
        hit.where = TuiHit::Where::kHorizontalBar;
        hit.offset = column - r.column;
        hit.length = r.columns;
      }
      return hit;
    }
    hit.where = TuiHit::Where::kClient;
    // Later controls lie on top, so the search runs backwards and stops at the first match. It
    // tests the clip, not the full rectangle, so a part hidden by an ancestor takes no press.
    for (auto c = w->controls.rbegin(); c != w->controls.rend(); ++c) {
      if (!contains(c->clip, column, row)) continue;
      hit.control = c->handle;
      hit.kind = c->kind;
      if (TuiListHasBar(*c) && column == c->rect.column + c->rect.columns - 1) {
        hit.where = TuiHit::Where::kListBar;
        // The offset counts from the full rectangle even when the list is clipped: if the list
        // starts at row 4 but is visible only from row 6, a press at row 6 has offset 2. That
        // keeps the proportion right for the whole bar.
        hit.offset = row - c->rect.row;
        hit.length = c->rect.rows;
      }
      break;
    }
    return hit;
  }
  return hit;
}

// A window's bar has no arrow cells here, unlike a list's bar: its whole length is proportional,
// the first cell giving the minimum and the last cell the highest position.
int32_t TuiBarPosition(const ScrollInfo& info, int32_t offset, int32_t length) noexcept {
  const int64_t span = static_cast<int64_t>(highestPosition(info)) - info.minimum;
  // With no room to scroll the only position is the minimum. The test on the length also keeps the
  // division below from dividing by zero for a bar of one cell.
  if (span <= 0 || length <= 1) return info.minimum;
  offset = std::clamp(offset, 0, length - 1);
  // Rounds up, as the list's bar does. For a span of 90 and a length of 5, offset 1 gives (90 + 3)
  // / 4 = 23 and offset 4 gives (360 + 3) / 4 = 90.
  const int64_t at = (static_cast<int64_t>(offset) * span + (length - 2)) / (length - 1);
  return static_cast<int32_t>(info.minimum + std::min(at, span));
}

// Turns one mouse event into at most one action, which the caller has to carry out, since the
// model is only read. The event is first resolved to a hit. The wheel and a release return before
// the remembered press is touched, so they neither start nor break a double tap; a press goes on
// to the second switch.
TuiPointerAction TuiPointer::Handle(const ScreenModel& model, const TuiMouse& mouse) noexcept {
  TuiPointerAction action;
  const TuiHit hit = TuiHitTest(model, mouse.column, mouse.row);
  const WindowView* window = windowOf(model, hit.window);
  switch (mouse.kind) {
    case TuiMouse::Kind::kRelease:
      return action;
    case TuiMouse::Kind::kWheelUp:
    case TuiMouse::Kind::kWheelDown: {
      const int32_t direction = mouse.kind == TuiMouse::Kind::kWheelUp ? -1 : 1;
      const ControlView* list = hit.kind == ControlKind::kList ? controlOf(model, hit.control) : nullptr;
      // A list under the pointer takes the wheel for itself. Once it is at its first or last top
      // line the event is used up with no action, and the window behind does not scroll instead.
      if (list != nullptr) {
        const int32_t top = std::clamp(list->top_index + direction * kWheelRows, 0, listLastTop(*list));
        if (top == list->top_index) return action;
        // For this action the window field carries the handle of the list control, and the
        // position is an item index. A window scroll carries the window's own handle and a
        // position in its bar's range.
        action.kind = TuiPointerAction::Kind::kListTop;
        action.window = list->handle;
        action.position = top;
        return action;
      }
      if (window == nullptr || !window->vertical_bar) return action;
      // A window's position is not counted in rows, so the wheel's rows are multiplied by the cell
      // height. The sum is formed in 64 bits, so it cannot overflow before it is clamped.
      const int64_t step = static_cast<int64_t>(CellSize().height) * kWheelRows;
      const int64_t wanted = window->vertical.position + direction * step;
      const int32_t position = static_cast<int32_t>(
          std::clamp<int64_t>(wanted, window->vertical.minimum, highestPosition(window->vertical)));
      if (position == window->vertical.position) return action;
      action.kind = TuiPointerAction::Kind::kScrollWindow;
      action.window = window->handle;
      action.bar = ScrollBar::kVertical;
      action.position = position;
      return action;
    }
    case TuiMouse::Kind::kPress:
      break;
  }
  switch (hit.where) {
    case TuiHit::Where::kDesktop:
    case TuiHit::Where::kFrame:
      // A press on the desktop or the frame forgets the earlier press, so the next one on a
      // control counts as the first of a new pair. Presses on the bars do the same.
      havePress_ = false;
      return action;
    case TuiHit::Where::kVerticalBar:
    case TuiHit::Where::kHorizontalBar: {
      havePress_ = false;
      if (window == nullptr) return action;
      const bool vertical = hit.where == TuiHit::Where::kVerticalBar;
      action.kind = TuiPointerAction::Kind::kScrollWindow;
      action.window = window->handle;
      action.bar = vertical ? ScrollBar::kVertical : ScrollBar::kHorizontal;
      // The action is reported even when the position equals the current one; the list's bar below
      // returns no action in that case.
      action.position =
          TuiBarPosition(vertical ? window->vertical : window->horizontal, hit.offset, hit.length);
      return action;
    }
    case TuiHit::Where::kListBar: {
      havePress_ = false;
      const ControlView* list = controlOf(model, hit.control);
      if (list == nullptr) return action;
      const int32_t top = listTopForBar(*list, hit.offset, hit.length);
      if (top == list->top_index) return action;
      action.kind = TuiPointerAction::Kind::kListTop;
      action.window = list->handle;
      action.position = top;
      return action;
    }
    case TuiHit::Where::kClient:
      break;
  }
  // A press on bare client area has no control, so the window itself stands as the target to
  // compare with the next press.
  const WindowHandle target = hit.control != kNoWindow ? hit.control : hit.window;
  // A time before the stored one never pairs, which keeps the difference from going below zero. On
  // a control the second press may fall on another cell, so two presses on different lines of one
  // list also pair; on bare client area it must hit the same cell.
  bool double_tap = havePress_ && mouse.milliseconds >= pressTime_ &&
                   mouse.milliseconds - pressTime_ <= kDoubleInterval && target == pressTarget_ &&
                   (hit.control != kNoWindow ||
                    (mouse.column == pressColumn_ && mouse.row == pressRow_));
  if (double_tap) {
    havePress_ = false;  // a third press starts a new pair
    // The pair is still used up, but each press on a check box or radio button is reported as a
    // single tap. On other targets three quick presses report single, double, single.
    if (hit.kind == ControlKind::kCheckBox || hit.kind == ControlKind::kRadio) double_tap = false;
  } else {
    // A press that came too late or hit another target is not lost: it becomes the first of a new
    // pair.
    havePress_ = true;
    pressTime_ = mouse.milliseconds;
    pressColumn_ = mouse.column;
    pressRow_ = mouse.row;
    pressTarget_ = target;
  }
  action.kind = TuiPointerAction::Kind::kTap;
  // The event names the cell and not the control found here, so its receiver has to resolve the
  // cell again.
  action.event.kind = InputEvent::Kind::kTapCell;
  action.event.column = mouse.column;
  action.event.row = mouse.row;
  action.event.double_tap = double_tap;
  return action;
}

}  // namespace zuda
