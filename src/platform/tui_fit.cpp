// Windows and the terminal's size: scrolling a window to a position of its scroll bar, keeping
// the focused control in view, and keeping windows inside the screen when the terminal changes
// size. Everything goes through the window layer's public calls, so the windows' own handling
// (the screens' scroll procedure, kMove and kSize) sees it.
//
// A window's contents follow its scroll bar: at position p its children sit p pixels above
// (left of) where they were created. Whoever changes the position moves the children by the
// difference, as the screens' scroll procedure does.
#include <algorithm>
#include <vector>

#include "platform/tui.h"

namespace zuda {
namespace {

int32_t highestPosition(const ScrollInfo& s) noexcept {
  const int64_t highest = s.page > 0 ? static_cast<int64_t>(s.maximum) - s.page + 1 : s.maximum;
  return static_cast<int32_t>(std::max<int64_t>(highest, s.minimum));
}

// The work area for a screen of the given size (as ScreenWorkArea computes it).
PixelRect workAreaOf(GridSize size, PixelSize cell) noexcept {
  const int32_t ringX = size.columns > 2 ? cell.width : 0;
  const int32_t ringY = size.rows > 2 ? cell.height : 0;
  return PixelRect{ringX, ringY, size.columns * cell.width - ringX, size.rows * cell.height - ringY};
}

bool sameRect(const PixelRect& a, const PixelRect& b) noexcept {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Sets a bar and moves the contents by the change of its position.
void setBar(WindowHandle window, ScrollBar bar, const ScrollInfo& info) {
  ScrollInfo before;
  ScrollBarGet(window, bar, &before);
  const int32_t now = ScrollBarSet(window, bar, info, kScrollAll);
  const int32_t delta = before.position - now;
  if (delta == 0) return;
  if (bar == ScrollBar::kVertical) {
    WindowScrollContents(window, 0, delta);
  } else {
    WindowScrollContents(window, delta, 0);
  }
}

uint32_t barStyle(ScrollBar bar) noexcept {
  return bar == ScrollBar::kVertical ? kStyleVScroll : kStyleHScroll;
}

}  // namespace

int32_t TuiScrollWindowTo(WindowHandle window, ScrollBar bar, int32_t position) {
  ScrollInfo before;
  if (!ScrollBarGet(window, bar, &before)) return 0;
  position = std::clamp(position, before.minimum, highestPosition(before));
  position = std::clamp<int32_t>(position, -32768, 32767);  // the request carries 16 bits
  const auto request = static_cast<MessageWParam>(
      kScrollThumbTrack | (static_cast<uint32_t>(static_cast<uint16_t>(position)) << 16));
  MessageSend(window, bar == ScrollBar::kVertical ? WindowMessage::kVScroll : WindowMessage::kHScroll,
              request, 0);
  ScrollInfo after;
  if (!ScrollBarGet(window, bar, &after)) return 0;
  if (after.position != before.position || position == before.position) return after.position;
  // The window does not scroll itself: scroll it by the same rule.
  ScrollInfo wanted = after;
  wanted.position = position;
  setBar(window, bar, wanted);
  ScrollBarGet(window, bar, &after);
  return after.position;
}

bool TuiApplyPointerAction(const TuiPointerAction& action, InputEvent* event, bool* scrolled) {
  *scrolled = false;
  switch (action.kind) {
    case TuiPointerAction::Kind::kNone: return false;
    case TuiPointerAction::Kind::kTap: *event = action.event; return true;
    case TuiPointerAction::Kind::kScrollWindow:
      TuiScrollWindowTo(action.window, action.bar, action.position);
      *scrolled = true;
      return true;
    case TuiPointerAction::Kind::kListTop:
      MessageSend(action.window, WindowMessage::kListSetTopIndex,
                  static_cast<MessageWParam>(action.position), 0);
      *scrolled = true;
      return true;
  }
  return false;
}

bool TuiKeepFocusInView(const ScreenModel& model) {
  if (model.focus == kNoWindow) return false;
  for (const WindowView& w : model.windows) {
    for (const ControlView& c : w.controls) {
      if (c.handle != model.focus) continue;
      const PixelSize cell = CellSize();
      bool scrolled = false;
      auto bring = [&](ScrollBar bar, int32_t start, int32_t size, int32_t viewStart,
                       int32_t viewSize, int32_t cellPixels, const ScrollInfo& info) {
        size = std::max(1, size);
        int32_t cells = 0;
        if (start < viewStart || size > viewSize) {
          cells = start - viewStart;
        } else if (start + size > viewStart + viewSize) {
          cells = start + size - (viewStart + viewSize);
        }
        if (cells == 0) return;
        const int32_t position = info.position + cells * cellPixels;
        if (TuiScrollWindowTo(w.handle, bar, position) != info.position) scrolled = true;
      };
      if (w.vertical_bar) {
        bring(ScrollBar::kVertical, c.rect.row, c.rect.rows, w.rect.row, w.rect.rows, cell.height,
              w.vertical);
      }
      if (w.horizontal_bar && WindowExists(w.handle)) {
        bring(ScrollBar::kHorizontal, c.rect.column, c.rect.columns, w.rect.column, w.rect.columns,
              cell.width, w.horizontal);
      }
      return scrolled;
    }
  }
  return false;
}

void TuiWindowFitter::fitBar(WindowHandle window, ScrollBar bar, int32_t wanted, int32_t given,
                             bool* added) {
  ScrollInfo info;
  if (!ScrollBarGet(window, bar, &info)) return;
  const uint32_t bit = barStyle(bar);
  const bool has = (WindowStyle(window) & bit) != 0;
  if (wanted > given) {
    if (!has) {
      WindowSetStyle(window, WindowStyle(window) | bit);
      *added = true;
      info.minimum = 0;
      info.position = 0;
    }
    // A bar of our own spans the window's full size; a bar of the program keeps its range.
    if (*added) info.maximum = std::max(0, wanted - 1);
    info.page = static_cast<uint32_t>(std::max(0, given));
    setBar(window, bar, info);
    return;
  }
  if (!has) return;
  if (*added) {
    // The window fits again: its contents go back to where they were and the bar goes.
    info.position = info.minimum;
    setBar(window, bar, info);
    WindowSetStyle(window, WindowStyle(window) & ~bit);
    *added = false;
    return;
  }
  info.page = static_cast<uint32_t>(std::max(0, given));
  setBar(window, bar, info);
}

void TuiWindowFitter::ScreenResized(GridSize before, GridSize) {
  const PixelSize cell = CellSize();
  const PixelRect oldWork = workAreaOf(before, cell);
  const PixelRect work = ScreenWorkArea();
  for (auto it = fitted_.begin(); it != fitted_.end();) {
    it = WindowExists(it->first) ? std::next(it) : fitted_.erase(it);
  }
  // Every top-level window, the hidden ones too (they are shown again later, and must then be
  // on the screen). A window may go while others are moved: the list is taken first.
  std::vector<WindowHandle> windows;
  for (size_t i = 0; i < WindowTopLevelCount(); ++i) windows.push_back(WindowTopLevelAt(i));
  for (const WindowHandle window : windows) {
    if (WindowIsMessageBox(window)) {
      // A box is laid out anew for the size: its text wrapped again, centred.
      MessageBoxFitScreen(window);
      continue;
    }
    PixelRect r;
    if (!WindowExists(window) || !WindowGetRect(window, &r)) continue;
    Fitted record;
    PixelRect wanted = r;
    bool ours = false;  // the window is where this fitter put it
    if (auto found = fitted_.find(window); found != fitted_.end()) {
      record = found->second;
      ours = sameRect(record.given, r);
      if (ours) wanted = record.wanted;  // else the program placed it since: there it wants to be
    }
    if (!ours && sameRect(r, oldWork)) {
      // It filled the screen: it fills the new one (a bar of the program shows the new page).
      WindowSetPosition(window, work.left, work.top, work.width(), work.height(), 0);
      if (!WindowExists(window)) continue;
      fitBar(window, ScrollBar::kVertical, work.height(), work.height(), &record.addedVertical);
      fitBar(window, ScrollBar::kHorizontal, work.width(), work.width(), &record.addedHorizontal);
      fitted_.erase(window);
      continue;
    }
    const int32_t width = std::min(wanted.width(), std::max(0, work.width()));
    const int32_t height = std::min(wanted.height(), std::max(0, work.height()));
    int32_t x = wanted.left;
    int32_t y = wanted.top;
    x = std::clamp(x, work.left, std::max(work.left, work.right - width));
    y = std::clamp(y, work.top, std::max(work.top, work.bottom - height));
    const PixelRect given{x, y, x + width, y + height};
    if (!sameRect(given, r)) WindowSetPosition(window, x, y, width, height, 0);
    if (!WindowExists(window)) continue;
    fitBar(window, ScrollBar::kVertical, wanted.height(), height, &record.addedVertical);
    fitBar(window, ScrollBar::kHorizontal, wanted.width(), width, &record.addedHorizontal);
    if (!sameRect(given, wanted)) {
      record.wanted = wanted;
      record.given = given;
      fitted_[window] = record;
    } else {
      fitted_.erase(window);
    }
  }
}

}  // namespace zuda
