// The built-in controls of the window layer: edit controls, buttons, list boxes and static
// texts, their procedures and the helpers that send them their messages. Each keeps its state
// in the window object (see window_internal.h); a procedure handles its control messages and
// hands the rest to DefaultWindowProcedure.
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
namespace window_internal {

// ---- Edit controls ----

uint32_t selectionLow(const EditState& e) noexcept { return std::min(e.anchor, e.caret); }
uint32_t selectionHigh(const EditState& e) noexcept { return std::max(e.anchor, e.caret); }

static void editClamp(Window& w) noexcept {
  const auto n = static_cast<uint32_t>(w.text.size());
  w.edit.anchor = std::min(w.edit.anchor, n);
  w.edit.caret = std::min(w.edit.caret, n);
}

// Replaces the selection by bytes (already in their stored form). False when nothing changed.
static bool editReplace(Window& w, std::string_view bytes, bool byUser) {
  editClamp(w);
  const uint32_t low = selectionLow(w.edit);
  const uint32_t high = selectionHigh(w.edit);
  const size_t kept = w.text.size() - (high - low);
  size_t room = w.edit.limit > kept ? w.edit.limit - kept : 0;
  room = std::min<size_t>(room, 0xFFFF - kept);
  if (byUser && bytes.size() > room) {
    beep();
    return false;
  }
  bytes = bytes.substr(0, std::min(bytes.size(), room));
  if (bytes.empty() && low == high) return false;
  w.text.replace(low, high - low, bytes);
  w.edit.caret = w.edit.anchor = low + static_cast<uint32_t>(bytes.size());
  return true;
}

static void editKey(Window& w, uint16_t key) {
  editClamp(w);
  EditState& e = w.edit;
  const auto n = static_cast<uint32_t>(w.text.size());
  const bool extend = state().shift_held;
  uint32_t caret = e.caret;
  switch (key) {
    case kKeyLeft:
      if (!extend && e.anchor != e.caret) {
        caret = selectionLow(e);
      } else if (caret > 0) {
        --caret;
      }
      break;
    case kKeyRight:
      if (!extend && e.anchor != e.caret) {
        caret = selectionHigh(e);
      } else if (caret < n) {
        ++caret;
      }
      break;
    case kKeyHome:
      caret = 0;
      break;
    case kKeyEnd:
      caret = n;
      break;
    case kKeyDelete: {
      if (e.read_only) {
        beep();
        return;
      }
      if (e.anchor == e.caret) {
        if (e.caret >= n) return;
        e.anchor = e.caret + 1;
      }
      WindowHandle h = w.handle;
      if (editReplace(w, {}, true)) {
        if (Window* again = live(h)) notifyParent(*again, kNotifyEditChange);
      }
      return;
    }
    default:
      return;
  }
  e.caret = caret;
  if (!extend) e.anchor = caret;
}

static void editCharacter(Window& w, uint8_t ch) {
  editClamp(w);
  EditState& e = w.edit;
  if (ch == 8) {  // Backspace
    if (e.read_only) {
      beep();
      return;
    }
    if (e.anchor == e.caret) {
      if (e.caret == 0) return;
      e.anchor = e.caret - 1;
    }
  } else if (ch < 32 || ch == 127) {
    return;  // Enter, Tab, Esc and other controls do not edit a one-line field
  } else if (e.read_only) {
    beep();
    return;
  }
  const char byte = static_cast<char>(ch);
  WindowHandle h = w.handle;
  if (editReplace(w, ch == 8 ? std::string_view{} : std::string_view(&byte, 1), true)) {
    if (Window* again = live(h)) notifyParent(*again, kNotifyEditChange);
  }
}

MessageResult editProcedure(WindowHandle handle, WindowMessage message, MessageWParam wparam,
                            MessageLParam lparam) {
  Window* w = live(handle);
  if (w == nullptr) return DefaultWindowProcedure(handle, message, wparam, lparam);
  switch (message) {
    case WindowMessage::kSetText: {
      MessageResult r = DefaultWindowProcedure(handle, message, wparam, lparam);
      // The caret stands after a new text, where typing continues it (a field refreshed while
      // it has the focus, after a search, is edited at its end, not before its first character).
      if (Window* again = live(handle)) {
        again->edit.anchor = again->edit.caret = static_cast<uint32_t>(again->text.size());
      }
      return r;
    }
    case WindowMessage::kKeyDown:
      editKey(*w, static_cast<uint16_t>(wparam));
      return 0;
    case WindowMessage::kChar:
      editCharacter(*w, static_cast<uint8_t>(wparam));
      return 0;
    case WindowMessage::kPointerDown: {
      if (!WindowIsEnabled(handle)) return 0;
      if (lparam != kNoPointerPosition) {
        const int32_t x = static_cast<int16_t>(lparam & 0xFFFF);
        const int32_t cell_width = std::max<int32_t>(1, state().cell.width);
        const auto at = static_cast<uint32_t>(std::max<int32_t>(0, x / cell_width));
        w->edit.caret = w->edit.anchor =
            std::min<uint32_t>(at, static_cast<uint32_t>(w->text.size()));
      }
      WindowSetFocus(handle);
      return 0;
    }
    case WindowMessage::kEditGetSelection: {
      editClamp(*w);
      if (wparam != 0) *reinterpret_cast<uint32_t*>(wparam) = selectionLow(w->edit);
      if (lparam != 0) *reinterpret_cast<uint32_t*>(lparam) = selectionHigh(w->edit);
      return static_cast<MessageResult>(selectionLow(w->edit) | (selectionHigh(w->edit) << 16));
    }
    case WindowMessage::kEditSetSelection: {
      const auto n = static_cast<int64_t>(w->text.size());
      const auto start = static_cast<int64_t>(static_cast<intptr_t>(wparam));
      const auto end = static_cast<int64_t>(lparam);
      if (start < 0) {
        w->edit.anchor = w->edit.caret;  // no selection; the caret stays
        return 0;
      }
      w->edit.anchor = static_cast<uint32_t>(std::min(start, n));
      w->edit.caret = static_cast<uint32_t>(end < 0 ? n : std::min(end, n));
      return 0;
    }
    case WindowMessage::kEditReplaceSelection: {
      const auto* text = reinterpret_cast<const StrVal*>(lparam);
      if (text == nullptr) return 0;
      editReplace(*w, platformForm(*text), false);
      return 0;
    }
    case WindowMessage::kEditSetLimit:
      w->edit.limit =
          wparam == 0 ? 0xFFFF : static_cast<uint32_t>(std::min<MessageWParam>(wparam, 0xFFFF));
      return 0;
    case WindowMessage::kEditGetLimit:
      return static_cast<MessageResult>(w->edit.limit);
    case WindowMessage::kEditSetReadOnly:
      w->edit.read_only = wparam != 0;
      if (wparam != 0) {
        w->style |= kEditReadOnly;
      } else {
        w->style &= ~kEditReadOnly;
      }
      return 1;
    default:
      return DefaultWindowProcedure(handle, message, wparam, lparam);
  }
}

// ---- Buttons ----

uint32_t buttonKind(const Window& w) noexcept { return w.style & kButtonKindMask; }

static void buttonClick(WindowHandle handle) {
  Window* w = live(handle);
  if (w == nullptr) return;
  const uint32_t kind = buttonKind(*w);
  if (kind == kButtonAutoCheckBox) {
    w->button.check = w->button.check == kChecked ? kUnchecked : kChecked;
  } else if (kind == kButtonAutoRadio) {
    if (Window* parent = find(w->parent)) {
      for (WindowHandle c : parent->children) {
        Window* sibling = find(c);
        if (sibling != nullptr && sibling != w && sibling->builtin == Builtin::kButton &&
            buttonKind(*sibling) == kButtonAutoRadio) {
          sibling->button.check = kUnchecked;
        }
      }
    }
    w->button.check = kChecked;
  }
  notifyParent(*w, kNotifyClick);
}

MessageResult buttonProcedure(WindowHandle handle, WindowMessage message, MessageWParam wparam,
                              MessageLParam lparam) {
  Window* w = live(handle);
  if (w == nullptr) return DefaultWindowProcedure(handle, message, wparam, lparam);
  switch (message) {
    case WindowMessage::kPointerDown:
      if (!WindowIsEnabled(handle) || buttonKind(*w) == kButtonGroupBox) return 0;
      w->button.pressing = true;
      w->button.pushed = true;
      WindowSetFocus(handle);
      return 0;
    case WindowMessage::kPointerUp:
      if (!w->button.pressing) return 0;
      w->button.pressing = false;
      w->button.pushed = false;
      buttonClick(handle);
      return 0;
    case WindowMessage::kPointerDoubleClick: {
      const uint32_t kind = buttonKind(*w);
      if (kind == kButtonCheckBox || kind == kButtonAutoCheckBox || kind == kButtonRadio ||
          kind == kButtonAutoRadio) {
        w->button.pressing = true;  // a second press: the button goes up and clicks again
        return 0;
      }
      notifyParent(*w, kNotifyDoubleClick);
      return 0;
    }
    case WindowMessage::kKeyDown:
      if (wparam == kKeySpace && WindowIsEnabled(handle)) {
        w->button.pressing = true;
        w->button.pushed = true;
      }
      return 0;
    case WindowMessage::kKeyUp:
      if (wparam == kKeySpace && w->button.pressing) {
        w->button.pressing = false;
        w->button.pushed = false;
        buttonClick(handle);
      }
      return 0;
    case WindowMessage::kKillFocus:
      w->button.pressing = false;
      return DefaultWindowProcedure(handle, message, wparam, lparam);
    case WindowMessage::kButtonGetCheck:
      return static_cast<MessageResult>(w->button.check);
    case WindowMessage::kButtonSetCheck:
      w->button.check = wparam != 0 ? kChecked : kUnchecked;
      return 0;
    case WindowMessage::kButtonGetPushed:
      return w->button.pushed ? 1 : 0;
    case WindowMessage::kButtonSetPushed:
      w->button.pushed = wparam != 0;
      return 0;
    case WindowMessage::kButtonClick:
      buttonClick(handle);
      return 0;
    default:
      return DefaultWindowProcedure(handle, message, wparam, lparam);
  }
}

// ---- List boxes ----

static int32_t listVisibleRows(const Window& w) noexcept {
  const int32_t cell_height = std::max<int32_t>(1, state().cell.height);
  return std::max<int32_t>(1, (w.rect.height() + cell_height / 2) / cell_height);
}

static void listShowSelection(Window& w) noexcept {
  ListState& l = w.list;
  if (l.selection < 0) return;
  const int32_t rows = listVisibleRows(w);
  if (l.selection < l.top) l.top = l.selection;
  if (l.selection >= l.top + rows) l.top = l.selection - rows + 1;
}

static void listSelectByUser(Window& w, int32_t index) {
  const auto count = static_cast<int32_t>(w.list.items.size());
  if (count == 0) return;
  index = std::clamp(index, 0, count - 1);
  if (index == w.list.selection) return;
  w.list.selection = index;
  listShowSelection(w);
  notifyParent(w, kNotifySelectionChange);
}

static int32_t listInsert(Window& w, int32_t index, StrVal text) {
  ListState& l = w.list;
  if (l.items.size() >= 0x7FFF) return -1;
  std::string item = platformForm(text);
  auto count = static_cast<int32_t>(l.items.size());
  if ((w.style & kListSort) != 0 && index < 0) {
    index = static_cast<int32_t>(std::upper_bound(l.items.begin(), l.items.end(), item) -
                                 l.items.begin());
  }
  if (index < 0 || index > count) index = count;
  l.items.insert(l.items.begin() + index, std::move(item));
  if (l.selection >= index) ++l.selection;
  return index;
}

MessageResult listProcedure(WindowHandle handle, WindowMessage message, MessageWParam wparam,
                            MessageLParam lparam) {
  Window* w = live(handle);
  if (w == nullptr) return DefaultWindowProcedure(handle, message, wparam, lparam);
  ListState& l = w->list;
  const auto count = static_cast<int32_t>(l.items.size());
  const auto index = static_cast<int32_t>(static_cast<intptr_t>(wparam));
  switch (message) {
    case WindowMessage::kListAddItem: {
      const auto* text = reinterpret_cast<const StrVal*>(lparam);
      return listInsert(*w, -1, text != nullptr ? *text : kEmptyText);
    }
    case WindowMessage::kListInsertItem: {
      const auto* text = reinterpret_cast<const StrVal*>(lparam);
      return listInsert(*w, index < 0 ? count : index, text != nullptr ? *text : kEmptyText);
    }
    case WindowMessage::kListDeleteItem:
      if (index < 0 || index >= count) return -1;
      l.items.erase(l.items.begin() + index);
      if (l.selection == index) {
        l.selection = -1;
      } else if (l.selection > index) {
        --l.selection;
      }
      l.top = std::min(l.top, std::max<int32_t>(0, count - 2));  // count - 1 items are left
      return count - 1;
    case WindowMessage::kListClear:
      l.items.clear();
      l.selection = -1;
      l.top = 0;
      return 0;
    case WindowMessage::kListGetCount:
      return count;
    case WindowMessage::kListSetSelection:
      if (index < 0 || index >= count) {
        l.selection = -1;
        return index < 0 ? 0 : -1;
      }
      l.selection = index;
      listShowSelection(*w);
      return index;
    case WindowMessage::kListGetSelection:
      return l.selection;
    case WindowMessage::kListGetItemText: {
      if (index < 0 || index >= count) return -1;
      if (auto* out = reinterpret_cast<StrVal*>(lparam))
        *out = view(l.items[static_cast<size_t>(index)]);
      return static_cast<MessageResult>(l.items[static_cast<size_t>(index)].size());
    }
    case WindowMessage::kListSetTopIndex:
      if (index < 0 || index >= std::max<int32_t>(count, 1)) return -1;
      l.top = index;
      return 0;
    case WindowMessage::kListGetTopIndex:
      return l.top;
    case WindowMessage::kListSetItemHeight:
      l.item_height = index;
      return 0;
    case WindowMessage::kKeyDown: {
      const int32_t rows = listVisibleRows(*w);
      const int32_t from = l.selection < 0 ? -1 : l.selection;
      switch (wparam) {
        case kKeyUp:
          listSelectByUser(*w, from < 0 ? 0 : from - 1);
          break;
        case kKeyDown:
          listSelectByUser(*w, from + 1);
          break;
        case kKeyPageUp:
          listSelectByUser(*w, from - rows);
          break;
        case kKeyPageDown:
          listSelectByUser(*w, from + rows);
          break;
        case kKeyHome:
          listSelectByUser(*w, 0);
          break;
        case kKeyEnd:
          listSelectByUser(*w, count - 1);
          break;
        default:
          break;
      }
      return 0;
    }
    case WindowMessage::kPointerDown: {
      if (!WindowIsEnabled(handle)) return 0;
      WindowSetFocus(handle);
      Window* again = live(handle);
      if (again != nullptr && lparam != kNoPointerPosition) {
        const int32_t y = static_cast<int16_t>((lparam >> 16) & 0xFFFF);
        const int32_t cell_height = std::max<int32_t>(1, state().cell.height);
        const int32_t item = again->list.top + y / cell_height;
        if (item < static_cast<int32_t>(again->list.items.size())) listSelectByUser(*again, item);
      }
      return 0;
    }
    case WindowMessage::kPointerDoubleClick:
      if (WindowIsEnabled(handle)) notifyParent(*w, kNotifyDoubleClick);
      return 0;
    default:
      return DefaultWindowProcedure(handle, message, wparam, lparam);
  }
}

MessageResult staticProcedure(WindowHandle handle, WindowMessage message, MessageWParam wparam,
                              MessageLParam lparam) {
  return DefaultWindowProcedure(handle, message, wparam, lparam);
}

}  // namespace window_internal

using namespace window_internal;

// ---- Control helpers ----

void EditSetLimit(WindowHandle edit, uint32_t limit) {
  MessageSend(edit, WindowMessage::kEditSetLimit, limit, 0);
}
void EditSetSelection(WindowHandle edit, int32_t start, int32_t end) {
  MessageSend(edit, WindowMessage::kEditSetSelection,
              static_cast<MessageWParam>(static_cast<intptr_t>(start)), end);
}
void EditGetSelection(WindowHandle edit, uint32_t* start, uint32_t* end) {
  uint32_t s = 0;
  uint32_t e = 0;
  MessageSend(edit, WindowMessage::kEditGetSelection, reinterpret_cast<MessageWParam>(&s),
              reinterpret_cast<MessageLParam>(&e));
  if (start != nullptr) *start = s;
  if (end != nullptr) *end = e;
}
void EditSetReadOnly(WindowHandle edit, bool read_only) {
  MessageSend(edit, WindowMessage::kEditSetReadOnly, read_only ? 1 : 0, 0);
}
void ButtonSetCheck(WindowHandle button, uint32_t stateValue) {
  MessageSend(button, WindowMessage::kButtonSetCheck, stateValue, 0);
}
uint32_t ButtonGetCheck(WindowHandle button) {
  return static_cast<uint32_t>(MessageSend(button, WindowMessage::kButtonGetCheck));
}
void ButtonSetPushed(WindowHandle button, bool pushed) {
  MessageSend(button, WindowMessage::kButtonSetPushed, pushed ? 1 : 0, 0);
}
bool ButtonIsPushed(WindowHandle button) {
  return MessageSend(button, WindowMessage::kButtonGetPushed) != 0;
}
int32_t ListAddItem(WindowHandle list, StrVal text) {
  if (find(list) == nullptr) return -1;
  return static_cast<int32_t>(
      MessageSend(list, WindowMessage::kListAddItem, 0, reinterpret_cast<MessageLParam>(&text)));
}
int32_t ListCount(WindowHandle list) {
  return static_cast<int32_t>(MessageSend(list, WindowMessage::kListGetCount));
}
int32_t ListSelection(WindowHandle list) {
  if (find(list) == nullptr) return -1;
  return static_cast<int32_t>(MessageSend(list, WindowMessage::kListGetSelection));
}
int32_t ListSetSelection(WindowHandle list, int32_t index) {
  if (find(list) == nullptr) return -1;
  return static_cast<int32_t>(
      MessageSend(list, WindowMessage::kListSetSelection,
                  static_cast<MessageWParam>(static_cast<intptr_t>(index))));
}
StrVal ListItemText(WindowHandle list, int32_t index) {
  StrVal out = kEmptyText;
  MessageSend(list, WindowMessage::kListGetItemText,
              static_cast<MessageWParam>(static_cast<intptr_t>(index)),
              reinterpret_cast<MessageLParam>(&out));
  return out;
}
void ListClear(WindowHandle list) { MessageSend(list, WindowMessage::kListClear); }

}  // namespace zuda
