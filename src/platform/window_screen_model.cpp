// The screen model: what the back ends draw, built from the windows in z-order with their
// controls, clipped to their parents.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/platform_text.h"
#include "platform/termination.h"
#include "platform/window.h"
#include "platform/window_internal.h"

namespace zuda {
using namespace window_internal;

// ---- Screen model ----

namespace {

ControlKind controlKind(const Window& w) noexcept {
  switch (w.builtin) {
    case Builtin::kStatic:
      return ControlKind::kStatic;
    case Builtin::kEdit:
      return ControlKind::kEdit;
    case Builtin::kList:
      return ControlKind::kList;
    case Builtin::kButton:
      switch (buttonKind(w)) {
        case kButtonCheckBox:
        case kButtonAutoCheckBox:
        case 5:  // three-state kinds draw as check boxes
        case 6:
          return ControlKind::kCheckBox;
        case kButtonRadio:
        case kButtonAutoRadio:
          return ControlKind::kRadio;
        case kButtonGroupBox:
          return ControlKind::kGroupBox;
        default:
          return ControlKind::kPushButton;
      }
    default:
      return ControlKind::kOther;
  }
}

// Walks the tree depth first into one flat list, parents before their children, so that the
// renderer draws a child over its parent.
void addControls(const Window& parent, const CellRect& rect, const CellRect& clip,
                 WindowView* view) {
  const WindowState& s = state();
  for (WindowHandle c : parent.children) {
    const Window* w = live(c);
    // A hidden child is skipped together with everything below it.
    if (w == nullptr || !w->visible) continue;
    ControlView v;
    v.handle = c;
    v.identifier = w->identifier;
    v.kind = controlKind(*w);
    v.style = w->style;
    // Window rectangles are relative to the parent, so the parent's cell position is the origin
    // here and offsets add up level by level.
    v.rect = cellsOf(rect.column, rect.row, w->rect);
    // Each level narrows the clip of the one above, so a grandchild cannot show outside any of its
    // ancestors.
    v.clip = intersect(v.rect, clip);
    v.text = w->text;
    v.focused = s.focus == c;
    v.enabled = WindowIsEnabled(c);
    v.checked = w->button.check == kChecked;
    v.pushed = w->button.pushed;
    v.read_only = w->edit.read_only;
    // Selection and caret are limited to the text length: a caret at 5 in a text of 3 characters
    // is reported as 3.
    const auto n = static_cast<uint32_t>(w->text.size());
    v.selection_start = std::min(selectionLow(w->edit), n);
    v.selection_end = std::min(selectionHigh(w->edit), n);
    v.caret = std::min(w->edit.caret, n);
    if (w->builtin == Builtin::kList) {
      v.items = w->list.items;
      v.selection = w->list.selection;
      v.top_index = w->list.top;
    }
    // Copied out because the view is moved into the list before the recursion needs them.
    const CellRect childRect = v.rect;
    const CellRect childClip = v.clip;
    view->controls.push_back(std::move(v));
    addControls(*w, childRect, childClip, view);
  }
}

}  // namespace

void ScreenModelBuild(ScreenModel* model) {
  const WindowState& s = state();
  model->size = ScreenGridSize();
  model->windows.clear();
  model->focus = s.focus;
  // Just the topmost visible window is marked active, which gives it the double frame in the
  // renderer.
  const WindowHandle top = topmostVisible();
  // The z-order is kept as it is, because ScreenRender paints the windows in this sequence and the
  // last one ends up on top.
  for (WindowHandle h : s.zorder) {
    const Window* w = live(h);
    if (w == nullptr || !w->visible) continue;
    WindowView v;
    v.handle = h;
    v.rect = cellsOf(0, 0, w->rect);
    v.caption = w->text;
    // All bits of the caption mask must be set; a style that has only some of them does not count
    // as captioned.
    v.captioned = (w->style & kStyleCaption) == kStyleCaption;
    v.framed =
        v.captioned || (w->style & kStyleBorder) != 0 || (w->ex_style & kExStyleDialogFrame) != 0;
    v.active = h == top;
    v.enabled = w->enabled;
    v.focused = s.focus == h;
    v.message_box = w->builtin == Builtin::kMessageBox;
    // For windows other than open message boxes no entry matches and the list of answers stays as
    // it was created.
    for (const auto& b : s.boxes) {
      if (b.box == h) v.box_answers = b.answers;
    }
    v.vertical_bar = (w->style & kStyleVScroll) != 0;
    v.horizontal_bar = (w->style & kStyleHScroll) != 0;
    v.vertical = w->scroll[static_cast<int>(ScrollBar::kVertical)];
    v.horizontal = w->scroll[static_cast<int>(ScrollBar::kHorizontal)];
    const CellRect rect = v.rect;
    // The window's own rectangle serves as both origin and clip, so controls cannot draw over its
    // frame.
    addControls(*w, rect, rect, &v);
    model->windows.push_back(std::move(v));
  }
}

}  // namespace zuda
