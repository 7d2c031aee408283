// The core of the window layer: windows, classes, the message queue, focus, activation, geometry,
// scroll bars, the built-in controls and the message box. See window.h for the invariants.
//
// State: one process-wide WindowState. Windows live in a map from handle to a heap object whose
// address is stable until the window is erased at the end of WindowDestroy; code that calls out
// to a window procedure looks the window up again afterwards, since the procedure may have
// destroyed it (or anything else).
//
// Built-in controls keep their state in the window object (edit, button, list parts); their
// procedures handle the control messages and hand the rest to DefaultWindowProcedure, so a
// caller that sub-classes a control still gets the control's behaviour from the old procedure.
#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/backend.h"
#include "platform/platform_text.h"
#include "platform/termination.h"
#include "platform/window.h"

namespace zuda {
namespace {

enum class Builtin : uint8_t { kNone, kStatic, kEdit, kButton, kList, kMessageBox };

struct EditState {
  uint32_t limit = 0xFFFF;
  uint32_t anchor = 0;  // the selection runs from anchor to caret
  uint32_t caret = 0;
  bool readOnly = false;
};

struct ButtonState {
  uint32_t check = kUnchecked;
  bool pushed = false;    // the pushed look (set by the owner or while pressed)
  bool pressing = false;  // a tap or Space is down on it
};

struct ListState {
  std::vector<std::string> items;
  int32_t selection = -1;
  int32_t top = 0;
  int32_t itemHeight = 0;
};

struct Window {
  WindowHandle handle = kNoWindow;
  size_t classIndex = 0;
  Builtin builtin = Builtin::kNone;
  WindowProcedure procedure = nullptr;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  uint16_t identifier = 0;
  WindowHandle parent = kNoWindow;
  WindowHandle owner = kNoWindow;
  PixelRect rect;
  PixelRect restoreRect;
  bool maximized = false;
  std::string text;
  uint32_t font = 0;
  intptr_t userData = 0;
  bool visible = false;
  bool enabled = true;
  bool destroying = false;
  std::vector<WindowHandle> children;
  ScrollInfo scroll[2];
  EditState edit;
  ButtonState button;
  ListState list;
};

struct WindowClassEntry {
  std::string name;
  WindowProcedure procedure;
  Builtin builtin;
};

struct QueuedMessage {
  MessageRecord record;
  bool toFocus = false;  // input: addressed to the focus window when taken off the queue
};

// An open message box.
struct MessageBoxState {
  WindowHandle box = kNoWindow;
  std::vector<int> answers;  // answer of button 1, 2, 3
  int answer = 0;            // 0 while unanswered
  std::string body;          // the text in its platform form (laid out again after a resize)
  uint32_t style = 0;
};

struct WindowState {
  std::unordered_map<WindowHandle, std::unique_ptr<Window>> windows;
  std::vector<WindowHandle> zorder;  // top-level windows, bottom to top
  std::vector<WindowClassEntry> classes;
  size_t builtinClassCount = 0;
  std::deque<QueuedMessage> queue;
  WindowHandle focus = kNoWindow;
  WindowHandle active = kNoWindow;
  WindowHandle nextHandle = 1;
  PixelSize cell{9, 26};
  std::unique_ptr<Backend> backend;
  bool shiftHeld = false;
  bool controlHeld = false;
  void (*exitHook)(int) = nullptr;
  std::vector<MessageBoxState> boxes;
};

MessageResult staticProcedure(WindowHandle, WindowMessage, MessageWParam, MessageLParam);
MessageResult editProcedure(WindowHandle, WindowMessage, MessageWParam, MessageLParam);
MessageResult buttonProcedure(WindowHandle, WindowMessage, MessageWParam, MessageLParam);
MessageResult listProcedure(WindowHandle, WindowMessage, MessageWParam, MessageLParam);
MessageResult messageBoxProcedure(WindowHandle, WindowMessage, MessageWParam, MessageLParam);

constexpr char kMessageBoxClass[] = "#MessageBox";
constexpr int kMaxBoxDepth = 16;

void addBuiltinClasses(WindowState& s) {
  s.classes.push_back({"STATIC", staticProcedure, Builtin::kStatic});
  s.classes.push_back({"EDIT", editProcedure, Builtin::kEdit});
  s.classes.push_back({"BUTTON", buttonProcedure, Builtin::kButton});
  s.classes.push_back({"LISTBOX", listProcedure, Builtin::kList});
  s.classes.push_back({kMessageBoxClass, messageBoxProcedure, Builtin::kMessageBox});
  s.builtinClassCount = s.classes.size();
}

WindowState& state() {
  static WindowState s = [] {
    WindowState init;
    addBuiltinClasses(init);
    return init;
  }();
  return s;
}

Window* find(WindowHandle handle) noexcept {
  if (handle == kNoWindow) return nullptr;
  auto& windows = state().windows;
  auto it = windows.find(handle);
  return it == windows.end() ? nullptr : it->second.get();
}

// A window that exists and is not on its way out.
Window* live(WindowHandle handle) noexcept {
  Window* w = find(handle);
  return (w != nullptr && !w->destroying) ? w : nullptr;
}

bool isTopLevel(const Window& w) noexcept { return w.parent == kNoWindow; }

uint8_t upper(uint8_t c) noexcept { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c; }

bool sameName(std::string_view a, StrVal b) noexcept {
  if (b.IsError() || a.size() != b.length) return false;
  for (uint16_t i = 0; i < b.length; ++i) {
    if (upper(static_cast<uint8_t>(a[i])) != upper(b[i])) return false;
  }
  return true;
}

const WindowClassEntry* findClass(StrVal name, size_t* index) noexcept {
  auto& classes = state().classes;
  for (size_t i = 0; i < classes.size(); ++i) {
    if (sameName(classes[i].name, name)) {
      if (index != nullptr) *index = i;
      return &classes[i];
    }
  }
  return nullptr;
}

std::string platformForm(StrVal text) {
  std::string out;
  if (!text.IsError()) PlatformText(text, &out);
  return out;
}

StrVal view(const std::string& text) noexcept {
  if (text.empty()) return kEmptyText;
  return StrVal{text.data(), static_cast<uint16_t>(std::min<size_t>(text.size(), 0xFFFF))};
}

// True when window is ancestor or the same window as descendant.
bool isWithin(WindowHandle descendant, WindowHandle ancestor) noexcept {
  for (Window* w = find(descendant); w != nullptr; w = find(w->parent)) {
    if (w->handle == ancestor) return true;
  }
  return false;
}

WindowHandle topLevelOf(WindowHandle handle) noexcept {
  Window* w = find(handle);
  while (w != nullptr && w->parent != kNoWindow) w = find(w->parent);
  return w != nullptr ? w->handle : kNoWindow;
}

void notifyParent(Window& w, uint16_t notification) {
  WindowHandle parent = w.parent;
  if (parent == kNoWindow) return;
  MessageSend(parent, WindowMessage::kCommand, MakeCommandParam(w.identifier, notification),
              static_cast<MessageLParam>(w.handle));
}

void beep() {
  if (Backend* b = state().backend.get()) b->Beep();
}

// ---- Z-order and activation ----

void raise(WindowHandle handle) {
  auto& z = state().zorder;
  auto it = std::find(z.begin(), z.end(), handle);
  if (it == z.end()) return;
  z.erase(it);
  z.push_back(handle);
  // Owned windows stay above their owner, in their order.
  std::vector<WindowHandle> owned;
  for (WindowHandle h : z) {
    if (h == handle) continue;
    for (Window* o = find(h); o != nullptr; o = find(o->owner)) {
      if (o->owner == handle) {
        owned.push_back(h);
        break;
      }
    }
  }
  for (WindowHandle h : owned) {
    z.erase(std::find(z.begin(), z.end(), h));
    z.push_back(h);
  }
}

void activate(WindowHandle handle) {
  WindowState& s = state();
  Window* w = live(handle);
  if (w == nullptr || !isTopLevel(*w) || !w->visible) return;
  raise(handle);
  if (s.active == handle) return;
  WindowHandle old = s.active;
  s.active = handle;
  if (live(old) != nullptr) MessageSend(old, WindowMessage::kActivate, 0, 0);
  if (live(handle) != nullptr && s.active == handle) {
    MessageSend(handle, WindowMessage::kActivate, 1, static_cast<MessageLParam>(old));
  }
}

WindowHandle topmostVisible() noexcept {
  auto& z = state().zorder;
  for (auto it = z.rbegin(); it != z.rend(); ++it) {
    Window* w = live(*it);
    if (w != nullptr && w->visible) return *it;
  }
  return kNoWindow;
}

// After the active window went away or was hidden: its owner when that can take it, else the
// topmost visible window.
void activateNext(WindowHandle ownerHint) {
  Window* o = live(ownerHint);
  if (o != nullptr && o->visible && o->enabled) {
    activate(ownerHint);
    return;
  }
  WindowHandle next = topmostVisible();
  if (next != kNoWindow) activate(next);
}

// ---- Destruction ----

void markDestroying(Window& w) {
  w.destroying = true;
  for (WindowHandle c : w.children) {
    if (Window* child = find(c)) markDestroying(*child);
  }
}

void sendDestroy(WindowHandle handle) {
  if (find(handle) == nullptr) return;
  MessageSend(handle, WindowMessage::kDestroy, 0, 0);
  Window* w = find(handle);
  if (w == nullptr) return;
  std::vector<WindowHandle> children = w->children;
  for (WindowHandle c : children) sendDestroy(c);
}

void eraseTree(WindowHandle handle) {
  WindowState& s = state();
  Window* w = find(handle);
  if (w == nullptr) return;
  std::vector<WindowHandle> children = w->children;
  for (WindowHandle c : children) eraseTree(c);
  if (s.focus == handle) s.focus = kNoWindow;
  if (s.active == handle) s.active = kNoWindow;
  s.windows.erase(handle);
}

void purgeQueue() {
  auto& q = state().queue;
  q.erase(std::remove_if(q.begin(), q.end(),
                         [](const QueuedMessage& m) {
                           return m.record.window != kNoWindow && find(m.record.window) == nullptr;
                         }),
          q.end());
}

// ---- Edit controls ----

uint32_t selectionLow(const EditState& e) noexcept { return std::min(e.anchor, e.caret); }
uint32_t selectionHigh(const EditState& e) noexcept { return std::max(e.anchor, e.caret); }

void editClamp(Window& w) noexcept {
  const auto n = static_cast<uint32_t>(w.text.size());
  w.edit.anchor = std::min(w.edit.anchor, n);
  w.edit.caret = std::min(w.edit.caret, n);
}

// Replaces the selection by bytes (already in their stored form). False when nothing changed.
bool editReplace(Window& w, std::string_view bytes, bool byUser) {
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

void editKey(Window& w, uint16_t key) {
  editClamp(w);
  EditState& e = w.edit;
  const auto n = static_cast<uint32_t>(w.text.size());
  const bool extend = state().shiftHeld;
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
    case kKeyHome: caret = 0; break;
    case kKeyEnd: caret = n; break;
    case kKeyDelete: {
      if (e.readOnly) {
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
    default: return;
  }
  e.caret = caret;
  if (!extend) e.anchor = caret;
}

void editCharacter(Window& w, uint8_t ch) {
  editClamp(w);
  EditState& e = w.edit;
  if (ch == 8) {  // Backspace
    if (e.readOnly) {
      beep();
      return;
    }
    if (e.anchor == e.caret) {
      if (e.caret == 0) return;
      e.anchor = e.caret - 1;
    }
  } else if (ch < 32 || ch == 127) {
    return;  // Enter, Tab, Esc and other controls do not edit a one-line field
  } else if (e.readOnly) {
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
        const int32_t cellWidth = std::max<int32_t>(1, state().cell.width);
        const auto at = static_cast<uint32_t>(std::max<int32_t>(0, x / cellWidth));
        w->edit.caret = w->edit.anchor = std::min<uint32_t>(at, static_cast<uint32_t>(w->text.size()));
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
      w->edit.limit = wparam == 0 ? 0xFFFF : static_cast<uint32_t>(std::min<MessageWParam>(wparam, 0xFFFF));
      return 0;
    case WindowMessage::kEditGetLimit:
      return static_cast<MessageResult>(w->edit.limit);
    case WindowMessage::kEditSetReadOnly:
      w->edit.readOnly = wparam != 0;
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

void buttonClick(WindowHandle handle) {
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

int32_t listVisibleRows(const Window& w) noexcept {
  const int32_t cellHeight = std::max<int32_t>(1, state().cell.height);
  return std::max<int32_t>(1, (w.rect.height() + cellHeight / 2) / cellHeight);
}

void listShowSelection(Window& w) noexcept {
  ListState& l = w.list;
  if (l.selection < 0) return;
  const int32_t rows = listVisibleRows(w);
  if (l.selection < l.top) l.top = l.selection;
  if (l.selection >= l.top + rows) l.top = l.selection - rows + 1;
}

void listSelectByUser(Window& w, int32_t index) {
  const auto count = static_cast<int32_t>(w.list.items.size());
  if (count == 0) return;
  index = std::clamp(index, 0, count - 1);
  if (index == w.list.selection) return;
  w.list.selection = index;
  listShowSelection(w);
  notifyParent(w, kNotifySelectionChange);
}

int32_t listInsert(Window& w, int32_t index, StrVal text) {
  ListState& l = w.list;
  if (l.items.size() >= 0x7FFF) return -1;
  std::string item = platformForm(text);
  auto count = static_cast<int32_t>(l.items.size());
  if ((w.style & kListSort) != 0 && index < 0) {
    index = static_cast<int32_t>(
        std::upper_bound(l.items.begin(), l.items.end(), item) - l.items.begin());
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
      if (auto* out = reinterpret_cast<StrVal*>(lparam)) *out = view(l.items[static_cast<size_t>(index)]);
      return static_cast<MessageResult>(l.items[static_cast<size_t>(index)].size());
    }
    case WindowMessage::kListSetTopIndex:
      if (index < 0 || index >= std::max<int32_t>(count, 1)) return -1;
      l.top = index;
      return 0;
    case WindowMessage::kListGetTopIndex:
      return l.top;
    case WindowMessage::kListSetItemHeight:
      l.itemHeight = index;
      return 0;
    case WindowMessage::kKeyDown: {
      const int32_t rows = listVisibleRows(*w);
      const int32_t from = l.selection < 0 ? -1 : l.selection;
      switch (wparam) {
        case kKeyUp: listSelectByUser(*w, from < 0 ? 0 : from - 1); break;
        case kKeyDown: listSelectByUser(*w, from + 1); break;
        case kKeyPageUp: listSelectByUser(*w, from - rows); break;
        case kKeyPageDown: listSelectByUser(*w, from + rows); break;
        case kKeyHome: listSelectByUser(*w, 0); break;
        case kKeyEnd: listSelectByUser(*w, count - 1); break;
        default: break;
      }
      return 0;
    }
    case WindowMessage::kPointerDown: {
      if (!WindowIsEnabled(handle)) return 0;
      WindowSetFocus(handle);
      Window* again = live(handle);
      if (again != nullptr && lparam != kNoPointerPosition) {
        const int32_t y = static_cast<int16_t>((lparam >> 16) & 0xFFFF);
        const int32_t cellHeight = std::max<int32_t>(1, state().cell.height);
        const int32_t item = again->list.top + y / cellHeight;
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

// ---- Message boxes ----

MessageBoxState* boxOf(WindowHandle box) noexcept {
  for (auto& b : state().boxes) {
    if (b.box == box) return &b;
  }
  return nullptr;
}

void boxAnswer(WindowHandle box, int answer) {
  if (MessageBoxState* b = boxOf(box)) {
    if (b->answer == 0) b->answer = answer;
  }
}

int boxEscapeAnswer(const MessageBoxState& b) noexcept {
  for (int a : b.answers) {
    if (a == kAnswerCancel) return a;
  }
  return b.answers.back();
}

// Keys of a message box, seen by its buttons and by the box itself. True when handled.
bool boxKey(WindowHandle box, uint16_t key) {
  MessageBoxState* b = boxOf(box);
  if (b == nullptr) return false;
  const auto n = static_cast<int>(b->answers.size());
  WindowHandle focused = WindowFocus();
  int current = 0;  // 1-based button with the focus, 0 none
  if (WindowParent(focused) == box) current = WindowIdentifier(focused);
  switch (key) {
    case kKeyEnter: {
      const int button = current != 0 ? current : 1;
      b->answer = b->answers[static_cast<size_t>(button - 1)];
      return true;
    }
    case kKeyEscape:
      b->answer = boxEscapeAnswer(*b);
      return true;
    case kKeyTab:
    case kKeyRight:
    case kKeyLeft: {
      const bool back = key == kKeyLeft || (key == kKeyTab && state().shiftHeld);
      int next = current == 0 ? 1 : current + (back ? -1 : 1);
      if (next < 1) next = n;
      if (next > n) next = 1;
      WindowSetFocus(WindowFindChild(box, static_cast<uint16_t>(next)));
      return true;
    }
    default:
      return false;
  }
}

bool boxCharacter(WindowHandle box, uint8_t ch) {
  MessageBoxState* b = boxOf(box);
  if (b == nullptr) return false;
  int wanted = 0;
  switch (upper(ch)) {
    case 'Y': wanted = kAnswerYes; break;
    case 'N': wanted = kAnswerNo; break;
    case 'O': wanted = kAnswerOk; break;
    case 'C': wanted = kAnswerCancel; break;
    case 'R': wanted = kAnswerRetry; break;
    case 'A': wanted = kAnswerAbort; break;
    case 'I': wanted = kAnswerIgnore; break;
    default: return false;
  }
  for (int a : b->answers) {
    if (a == wanted) {
      b->answer = a;
      return true;
    }
  }
  return false;
}

MessageResult boxButtonProcedure(WindowHandle handle, WindowMessage message, MessageWParam wparam,
                                 MessageLParam lparam) {
  const WindowHandle box = WindowParent(handle);
  if (message == WindowMessage::kKeyDown && wparam != kKeySpace &&
      boxKey(box, static_cast<uint16_t>(wparam))) {
    return 0;
  }
  if (message == WindowMessage::kChar && boxCharacter(box, static_cast<uint8_t>(wparam))) return 0;
  return buttonProcedure(handle, message, wparam, lparam);
}

MessageResult messageBoxProcedure(WindowHandle handle, WindowMessage message, MessageWParam wparam,
                                  MessageLParam lparam) {
  switch (message) {
    case WindowMessage::kCommand: {
      MessageBoxState* b = boxOf(handle);
      const uint16_t id = CommandIdentifier(wparam);
      if (b != nullptr && CommandNotification(wparam) == kNotifyClick && id >= 1 &&
          id <= b->answers.size()) {
        boxAnswer(handle, b->answers[id - 1u]);
      }
      return 0;
    }
    case WindowMessage::kClose:
      if (MessageBoxState* b = boxOf(handle)) boxAnswer(handle, boxEscapeAnswer(*b));
      return 0;
    case WindowMessage::kKeyDown:
      boxKey(handle, static_cast<uint16_t>(wparam));
      return 0;
    case WindowMessage::kChar:
      boxCharacter(handle, static_cast<uint8_t>(wparam));
      return 0;
    default:
      return DefaultWindowProcedure(handle, message, wparam, lparam);
  }
}

const char* answerLabel(int answer) noexcept {
  switch (answer) {
    case kAnswerOk: return "OK";
    case kAnswerCancel: return "Cancel";
    case kAnswerAbort: return "Abort";
    case kAnswerRetry: return "Retry";
    case kAnswerIgnore: return "Ignore";
    case kAnswerYes: return "Yes";
    case kAnswerNo: return "No";
    default: return "";
  }
}

bool boxAnswers(uint32_t style, std::vector<int>* answers) {
  switch (style & kMbButtonsMask) {
    case kMbOk: *answers = {kAnswerOk}; return true;
    case kMbOkCancel: *answers = {kAnswerOk, kAnswerCancel}; return true;
    case kMbAbortRetryIgnore: *answers = {kAnswerAbort, kAnswerRetry, kAnswerIgnore}; return true;
    case kMbYesNoCancel: *answers = {kAnswerYes, kAnswerNo, kAnswerCancel}; return true;
    case kMbYesNo: *answers = {kAnswerYes, kAnswerNo}; return true;
    case kMbRetryCancel: *answers = {kAnswerRetry, kAnswerCancel}; return true;
    default: return false;
  }
}

const char* iconMark(uint32_t style) noexcept {
  switch (style & kMbIconMask) {
    case kMbIconStop: return "(X)";
    case kMbIconQuestion: return "(?)";
    case kMbIconExclamation: return "(!)";
    case kMbIconInformation: return "(i)";
    default: return nullptr;
  }
}

// Splits text into lines at CR LF, LF or CR and wraps them at width (at a blank when there is
// one in the line's second half).
std::vector<std::string> wrapLines(const std::string& text, size_t width) {
  std::vector<std::string> lines;
  std::string line;
  auto flush = [&] {
    while (line.size() > width) {
      size_t cut = line.rfind(' ', width);
      if (cut == std::string::npos || cut < width / 2) cut = width;
      lines.push_back(line.substr(0, cut));
      size_t rest = cut;
      while (rest < line.size() && line[rest] == ' ') ++rest;
      line.erase(0, rest);
    }
    lines.push_back(line);
    line.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      flush();
    } else {
      line.push_back(c);
    }
  }
  flush();
  return lines;
}

StrVal literal(const char* text) noexcept {
  return StrVal{text, static_cast<uint16_t>(std::strlen(text))};
}

}  // namespace

// ===================== Public interface =====================

void WindowSystemStop() noexcept {
  WindowState& s = state();
  // Bounded, in case a destroy handler keeps creating windows.
  for (int guard = 0; !s.zorder.empty() && guard < 100000; ++guard) {
    const WindowHandle h = s.zorder.back();
    if (!WindowDestroy(h)) s.zorder.pop_back();
  }
  s.windows.clear();
  s.zorder.clear();
  s.queue.clear();
  s.boxes.clear();
  s.classes.resize(s.builtinClassCount);
  s.focus = s.active = kNoWindow;
  s.shiftHeld = s.controlHeld = false;
  s.cell = PixelSize{9, 26};
  s.backend.reset();
}

ErrCode WindowSystemStartWith(std::unique_ptr<Backend> backend) {
  state().backend = std::move(backend);
  return err::kOk;
}

Backend* WindowSystemBackend() noexcept { return state().backend.get(); }

void WindowSystemEndBackend() noexcept { state().backend.reset(); }

void WindowSetExitHook(void (*hook)(int exitCode)) noexcept { state().exitHook = hook; }

void WindowSystemCallExitHook(int exitCode) noexcept {
  if (state().exitHook != nullptr) state().exitHook(exitCode);
}

bool KeyIsHeld(uint16_t virtualKey) noexcept {
  if (virtualKey == kKeyShift) return state().shiftHeld;
  if (virtualKey == kKeyControl) return state().controlHeld;
  return false;
}

// ---- Classes ----

ErrCode WindowClassRegister(StrVal name, WindowProcedure procedure) noexcept {
  if (name.IsError() || name.length == 0) return err::kBadInputData;
  if (findClass(name, nullptr) != nullptr) return err::kDataAlreadyExist;
  state().classes.push_back({std::string(name.text, name.length),
                             procedure != nullptr ? procedure : DefaultWindowProcedure,
                             Builtin::kNone});
  return err::kOk;
}

bool WindowClassIsRegistered(StrVal name) noexcept { return findClass(name, nullptr) != nullptr; }

WindowProcedure WindowClassProcedure(StrVal name) noexcept {
  const WindowClassEntry* c = findClass(name, nullptr);
  return c != nullptr ? c->procedure : nullptr;
}

// ---- Windows ----

WindowHandle WindowCreate(StrVal className, StrVal text, uint32_t style, int32_t x, int32_t y,
                          int32_t width, int32_t height, WindowHandle parent, uint16_t identifier,
                          uint32_t exStyle) noexcept {
  WindowState& s = state();
  size_t classIndex = 0;
  const WindowClassEntry* c = findClass(className, &classIndex);
  if (c == nullptr) return kNoWindow;
  const bool child = (style & kStyleChild) != 0;
  if (child && live(parent) == nullptr) return kNoWindow;

  auto w = std::make_unique<Window>();
  w->handle = s.nextHandle++;
  if (s.nextHandle == kNoWindow) s.nextHandle = 1;
  w->classIndex = classIndex;
  w->builtin = c->builtin;
  w->procedure = c->procedure;
  w->style = style;
  w->exStyle = exStyle;
  w->identifier = identifier;
  w->parent = child ? parent : kNoWindow;
  w->owner = child ? kNoWindow : topLevelOf(live(parent) != nullptr ? parent : kNoWindow);
  w->rect = PixelRect{x, y, x + std::max(0, width), y + std::max(0, height)};
  w->text = platformForm(text);
  w->visible = (style & kStyleVisible) != 0;
  w->enabled = (style & kStyleDisabled) == 0;
  w->edit.readOnly = (style & kEditReadOnly) != 0;
  const WindowHandle handle = w->handle;
  s.windows.emplace(handle, std::move(w));
  if (child) {
    find(parent)->children.push_back(handle);
  } else {
    s.zorder.push_back(handle);
  }
  if (MessageSend(handle, WindowMessage::kCreate, 0, 0) == -1) {
    WindowDestroy(handle);
    return kNoWindow;
  }
  Window* created = live(handle);
  if (created == nullptr) return kNoWindow;
  if (!child && created->visible) activate(handle);
  return handle;
}

bool WindowDestroy(WindowHandle handle) noexcept {
  WindowState& s = state();
  Window* w = live(handle);
  if (w == nullptr) return false;
  const bool topLevel = isTopLevel(*w);
  const WindowHandle owner = w->owner;

  if (s.focus != kNoWindow && isWithin(s.focus, handle)) {
    const WindowHandle old = s.focus;
    s.focus = kNoWindow;
    MessageSend(old, WindowMessage::kKillFocus, 0, 0);
  }
  if (topLevel) {
    std::vector<WindowHandle> owned;
    for (WindowHandle h : s.zorder) {
      Window* o = live(h);
      if (o != nullptr && o->owner == handle) owned.push_back(h);
    }
    for (WindowHandle h : owned) WindowDestroy(h);
  }
  w = live(handle);
  if (w == nullptr) return true;
  markDestroying(*w);
  w->visible = false;
  bool wasActive = false;
  if (topLevel) {
    auto it = std::find(s.zorder.begin(), s.zorder.end(), handle);
    if (it != s.zorder.end()) s.zorder.erase(it);
    if (s.active == handle) {
      s.active = kNoWindow;
      wasActive = true;
    }
  }
  sendDestroy(handle);
  if (Window* gone = find(handle)) {
    if (Window* parent = find(gone->parent)) {
      auto& siblings = parent->children;
      siblings.erase(std::remove(siblings.begin(), siblings.end(), handle), siblings.end());
    }
  }
  eraseTree(handle);
  purgeQueue();
  if (wasActive && s.active == kNoWindow) activateNext(owner);
  return true;
}

bool WindowExists(WindowHandle window) noexcept { return find(window) != nullptr; }

bool WindowShow(WindowHandle window, ShowMode mode) noexcept {
  Window* w = live(window);
  if (w == nullptr) return false;
  const bool wasVisible = w->visible;
  if (mode == ShowMode::kHidden) {
    if (!wasVisible) return false;
    w->visible = false;
    MessageSend(window, WindowMessage::kShowWindow, 0, 0);
    WindowState& s = state();
    if (s.focus != kNoWindow && isWithin(s.focus, window)) WindowSetFocus(kNoWindow);
    if (s.active == window) {
      s.active = kNoWindow;
      Window* again = find(window);
      activateNext(again != nullptr ? again->owner : kNoWindow);
    }
    return wasVisible;
  }
  if (isTopLevel(*w)) {
    if (mode == ShowMode::kMaximized && !w->maximized) {
      w->restoreRect = w->rect;
      w->rect = ScreenWorkArea();
      w->maximized = true;
    } else if (mode == ShowMode::kNormal && w->maximized) {
      w->rect = w->restoreRect;
      w->maximized = false;
    }
  }
  w->visible = true;
  if (!wasVisible) MessageSend(window, WindowMessage::kShowWindow, 1, 0);
  Window* again = live(window);
  if (again != nullptr && isTopLevel(*again)) activate(window);
  return wasVisible;
}

void WindowUpdate(WindowHandle) noexcept {
  if (Backend* b = state().backend.get()) b->ScreenChanged();
}

bool WindowIsVisible(WindowHandle window) noexcept {
  Window* w = live(window);
  return w != nullptr && w->visible;
}

WindowHandle WindowTopmost() noexcept { return topmostVisible(); }

size_t WindowTopLevelCount() noexcept { return state().zorder.size(); }

bool WindowBringToTop(WindowHandle window) noexcept {
  const WindowHandle top = topLevelOf(window);
  if (live(top) == nullptr) return false;
  activate(top);
  return true;
}

WindowHandle WindowParent(WindowHandle window) noexcept {
  Window* w = find(window);
  return w != nullptr ? w->parent : kNoWindow;
}

WindowHandle WindowOwner(WindowHandle window) noexcept {
  Window* w = find(window);
  return w != nullptr ? w->owner : kNoWindow;
}

WindowHandle WindowTopLevel(WindowHandle window) noexcept { return topLevelOf(window); }

uint16_t WindowIdentifier(WindowHandle window) noexcept {
  Window* w = find(window);
  return w != nullptr ? w->identifier : 0;
}

WindowHandle WindowFindChild(WindowHandle parent, uint16_t identifier) noexcept {
  Window* p = find(parent);
  if (p == nullptr) return kNoWindow;
  for (WindowHandle c : p->children) {
    Window* w = live(c);
    if (w != nullptr && w->identifier == identifier) return c;
  }
  return kNoWindow;
}

WindowHandle WindowFirstChild(WindowHandle parent) noexcept {
  Window* p = find(parent);
  if (p == nullptr) return kNoWindow;
  for (WindowHandle c : p->children) {
    if (live(c) != nullptr) return c;
  }
  return kNoWindow;
}

WindowHandle WindowNextSibling(WindowHandle window) noexcept {
  Window* w = find(window);
  if (w == nullptr) return kNoWindow;
  Window* p = find(w->parent);
  if (p == nullptr) return kNoWindow;
  auto it = std::find(p->children.begin(), p->children.end(), window);
  if (it == p->children.end()) return kNoWindow;
  for (++it; it != p->children.end(); ++it) {
    if (live(*it) != nullptr) return *it;
  }
  return kNoWindow;
}

StrVal WindowClassName(WindowHandle window) noexcept {
  Window* w = find(window);
  if (w == nullptr) return kEmptyText;
  return view(state().classes[w->classIndex].name);
}

uint32_t WindowStyle(WindowHandle window) noexcept {
  Window* w = find(window);
  return w != nullptr ? w->style : 0;
}

void WindowSetStyle(WindowHandle window, uint32_t style) noexcept {
  Window* w = live(window);
  if (w == nullptr) return;
  w->style = style;
  w->edit.readOnly = (style & kEditReadOnly) != 0;
}

uint32_t WindowExStyle(WindowHandle window) noexcept {
  Window* w = find(window);
  return w != nullptr ? w->exStyle : 0;
}

WindowProcedure WindowSetProcedure(WindowHandle window, WindowProcedure procedure) noexcept {
  Window* w = live(window);
  if (w == nullptr) return nullptr;
  WindowProcedure old = w->procedure;
  w->procedure = procedure != nullptr ? procedure : DefaultWindowProcedure;
  return old;
}

WindowProcedure WindowGetProcedure(WindowHandle window) noexcept {
  Window* w = find(window);
  return w != nullptr ? w->procedure : nullptr;
}

MessageResult WindowCallProcedure(WindowProcedure procedure, WindowHandle window,
                                  WindowMessage message, MessageWParam wparam,
                                  MessageLParam lparam) {
  if (procedure == nullptr) procedure = DefaultWindowProcedure;
  return procedure(window, message, wparam, lparam);
}

MessageResult DefaultWindowProcedure(WindowHandle window, WindowMessage message,
                                     MessageWParam wparam, MessageLParam lparam) {
  Window* w = find(window);
  if (w == nullptr) return 0;
  switch (message) {
    case WindowMessage::kSetText: {
      const auto* text = reinterpret_cast<const StrVal*>(lparam);
      w->text = text != nullptr ? platformForm(*text) : std::string();
      return 1;
    }
    case WindowMessage::kGetText: {
      if (auto* out = reinterpret_cast<StrVal*>(lparam)) *out = view(w->text);
      return static_cast<MessageResult>(std::min<size_t>(w->text.size(), 0xFFFF));
    }
    case WindowMessage::kGetTextLength:
      return static_cast<MessageResult>(std::min<size_t>(w->text.size(), 0xFFFF));
    case WindowMessage::kSetFont:
      w->font = static_cast<uint32_t>(wparam);
      return 0;
    case WindowMessage::kGetFont:
      return static_cast<MessageResult>(w->font);
    case WindowMessage::kClose:
      WindowDestroy(window);
      return 0;
    case WindowMessage::kActivate:
      if (wparam != 0 && !w->destroying && !isWithin(state().focus, window)) {
        WindowSetFocus(window);
      }
      return 0;
    case WindowMessage::kPointerDown:
      if (isTopLevel(*w) && state().active != window && w->enabled) activate(window);
      return 0;
    default:
      return 0;
  }
}

void WindowSetUserData(WindowHandle window, intptr_t value) noexcept {
  if (Window* w = find(window)) w->userData = value;
}

intptr_t WindowUserData(WindowHandle window) noexcept {
  Window* w = find(window);
  return w != nullptr ? w->userData : 0;
}

// ---- Texts ----

bool WindowSetText(WindowHandle window, StrVal text) {
  if (live(window) == nullptr) return false;
  MessageSend(window, WindowMessage::kSetText, 0, reinterpret_cast<MessageLParam>(&text));
  return true;
}

StrVal WindowText(WindowHandle window) {
  StrVal out = kEmptyText;
  if (find(window) == nullptr) return out;
  MessageSend(window, WindowMessage::kGetText, 0, reinterpret_cast<MessageLParam>(&out));
  return out.IsError() ? kEmptyText : out;
}

bool WindowSetItemText(WindowHandle parent, uint16_t identifier, StrVal text) {
  return WindowSetText(WindowFindChild(parent, identifier), text);
}

StrVal WindowItemText(WindowHandle parent, uint16_t identifier) {
  return WindowText(WindowFindChild(parent, identifier));
}

// ---- Messages ----

MessageResult MessageSend(WindowHandle window, WindowMessage message, MessageWParam wparam,
                          MessageLParam lparam) {
  Window* w = find(window);
  if (w == nullptr) return 0;
  return WindowCallProcedure(w->procedure, window, message, wparam, lparam);
}

MessageResult MessageSendItem(WindowHandle parent, uint16_t identifier, WindowMessage message,
                              MessageWParam wparam, MessageLParam lparam) {
  return MessageSend(WindowFindChild(parent, identifier), message, wparam, lparam);
}

bool MessagePost(WindowHandle window, WindowMessage message, MessageWParam wparam,
                 MessageLParam lparam) noexcept {
  if (window != kNoWindow && live(window) == nullptr) return false;
  state().queue.push_back({MessageRecord{window, message, wparam, lparam}, false});
  return true;
}

void MessagePostQuit(int exitCode) noexcept {
  state().queue.push_back({MessageRecord{kNoWindow, WindowMessage::kQuit,
                                         static_cast<MessageWParam>(static_cast<intptr_t>(exitCode)), 0},
                           false});
}

bool MessagePeek(MessageRecord* message) noexcept {
  // Between two messages no record write is under way: an ending signal is acted on here.
  if (TerminationPending()) TerminationCheckpoint();
  WindowState& s = state();
  if (s.queue.empty()) return false;
  QueuedMessage q = s.queue.front();
  s.queue.pop_front();
  if (q.toFocus) q.record.window = s.focus != kNoWindow ? s.focus : s.active;
  const bool down = q.record.message == WindowMessage::kKeyDown;
  if (down || q.record.message == WindowMessage::kKeyUp) {
    if (q.record.wparam == kKeyShift) s.shiftHeld = down;
    if (q.record.wparam == kKeyControl) s.controlHeld = down;
  }
  if (message != nullptr) *message = q.record;
  return true;
}

bool MessageQueued() noexcept { return !state().queue.empty(); }

namespace {

void queueInput(WindowMessage message, MessageWParam wparam, MessageLParam lparam) {
  state().queue.push_back({MessageRecord{kNoWindow, message, wparam, lparam}, true});
}

// The visible, enabled descendant of parent with the identifier (depth first).
WindowHandle findDescendant(WindowHandle parent, uint16_t identifier) {
  Window* p = live(parent);
  if (p == nullptr) return kNoWindow;
  for (WindowHandle c : p->children) {
    Window* w = live(c);
    if (w == nullptr || !w->visible) continue;
    if (w->identifier == identifier) return c;
  }
  for (WindowHandle c : p->children) {
    Window* w = live(c);
    if (w == nullptr || !w->visible) continue;
    if (WindowHandle found = findDescendant(c, identifier)) return found;
  }
  return kNoWindow;
}

void postTap(WindowHandle target, bool doubleTap, MessageLParam position) {
  if (!WindowIsEnabled(target)) return;
  MessagePost(target, WindowMessage::kPointerDown, 0, position);
  MessagePost(target, WindowMessage::kPointerUp, 0, position);
  if (doubleTap) {
    MessagePost(target, WindowMessage::kPointerDoubleClick, 0, position);
    MessagePost(target, WindowMessage::kPointerUp, 0, position);
  }
}

int32_t toCell(int32_t pixels, int32_t cell) noexcept {
  cell = std::max<int32_t>(1, cell);
  const int64_t shifted = static_cast<int64_t>(pixels) + cell / 2;
  int64_t q = shifted / cell;
  if (shifted < 0 && shifted % cell != 0) --q;
  return static_cast<int32_t>(q);
}

CellRect cellsOf(int32_t originColumn, int32_t originRow, const PixelRect& r) noexcept {
  const PixelSize cell = state().cell;
  CellRect c;
  c.column = originColumn + toCell(r.left, cell.width);
  c.row = originRow + toCell(r.top, cell.height);
  c.columns = std::max(0, originColumn + toCell(r.right, cell.width) - c.column);
  c.rows = std::max(0, originRow + toCell(r.bottom, cell.height) - c.row);
  return c;
}

CellRect intersect(const CellRect& a, const CellRect& b) noexcept {
  const int32_t left = std::max(a.column, b.column);
  const int32_t top = std::max(a.row, b.row);
  const int32_t right = std::min(a.column + a.columns, b.column + b.columns);
  const int32_t bottom = std::min(a.row + a.rows, b.row + b.rows);
  return CellRect{left, top, std::max(0, right - left), std::max(0, bottom - top)};
}

bool contains(const CellRect& r, int32_t column, int32_t row) noexcept {
  return column >= r.column && row >= r.row && column < r.column + r.columns &&
         row < r.row + r.rows;
}

// The deepest visible window under a cell inside window (whose client area is at rect).
WindowHandle hitTest(WindowHandle window, const CellRect& rect, const CellRect& clip,
                     int32_t column, int32_t row, CellRect* hitRect) {
  Window* w = live(window);
  if (w == nullptr) return kNoWindow;
  std::vector<WindowHandle> children = w->children;
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    Window* c = live(*it);
    if (c == nullptr || !c->visible) continue;
    const CellRect r = cellsOf(rect.column, rect.row, c->rect);
    const CellRect visible = intersect(r, clip);
    if (!contains(visible, column, row)) continue;
    return hitTest(*it, r, visible, column, row, hitRect);
  }
  *hitRect = rect;
  return window;
}

void tapCell(int32_t column, int32_t row, bool doubleTap) {
  WindowState& s = state();
  for (auto it = s.zorder.rbegin(); it != s.zorder.rend(); ++it) {
    Window* w = live(*it);
    if (w == nullptr || !w->visible) continue;
    const CellRect r = cellsOf(0, 0, w->rect);
    if (!contains(r, column, row)) continue;
    CellRect hit;
    const WindowHandle target = hitTest(*it, r, r, column, row, &hit);
    if (!WindowIsEnabled(WindowTopLevel(target))) return;  // behind a modal box
    const auto x = static_cast<int16_t>((column - hit.column) * s.cell.width + s.cell.width / 2);
    const auto y = static_cast<int16_t>((row - hit.row) * s.cell.height + s.cell.height / 2);
    postTap(target, doubleTap, PointerParam(x, y));
    return;
  }
}

void deliver(const InputEvent& e) {
  switch (e.kind) {
    case InputEvent::Kind::kNone:
    case InputEvent::Kind::kResize:
      return;
    case InputEvent::Kind::kKey: {
      MessageLParam flags = (e.shift ? kKeyFlagShift : 0) | (e.control ? kKeyFlagControl : 0);
      const bool withShift = e.shift && e.virtualKey != kKeyShift;
      const bool withControl = e.control && e.virtualKey != kKeyControl;
      if (withShift) queueInput(WindowMessage::kKeyDown, kKeyShift, flags);
      if (withControl) queueInput(WindowMessage::kKeyDown, kKeyControl, flags);
      queueInput(WindowMessage::kKeyDown, e.virtualKey,
                 flags | (static_cast<MessageLParam>(e.character) << 8));
      queueInput(WindowMessage::kKeyUp, e.virtualKey, flags);
      if (withControl) queueInput(WindowMessage::kKeyUp, kKeyControl, flags & ~kKeyFlagControl);
      if (withShift) queueInput(WindowMessage::kKeyUp, kKeyShift, 0);
      return;
    }
    case InputEvent::Kind::kTap: {
      const WindowHandle target = findDescendant(WindowTopmost(), e.identifier);
      if (target != kNoWindow) postTap(target, e.doubleTap, kNoPointerPosition);
      return;
    }
    case InputEvent::Kind::kTapCell:
      tapCell(e.column, e.row, e.doubleTap);
      return;
    case InputEvent::Kind::kCloseTopmost: {
      const WindowHandle top = WindowTopmost();
      if (top != kNoWindow) MessagePost(top, WindowMessage::kClose);
      return;
    }
  }
}

}  // namespace

bool MessageWait() {
  WindowState& s = state();
  if (!s.queue.empty()) return true;
  Backend* b = s.backend.get();
  if (b == nullptr) return false;
  b->ScreenChanged();
  if (TerminationPending()) TerminationCheckpoint();
  InputEvent e;
  const bool more = b->WaitInput(&e);
  // An ending signal interrupts the wait (the back end then hands over nothing).
  if (TerminationPending()) TerminationCheckpoint();
  if (!more) return false;
  deliver(e);
  return true;
}

bool MessageGet(MessageRecord* message) {
  MessageRecord m;
  while (!MessagePeek(&m)) {
    if (!MessageWait()) {
      m = MessageRecord{};
      if (message != nullptr) *message = m;
      return false;
    }
  }
  if (message != nullptr) *message = m;
  return m.message != WindowMessage::kQuit;
}

bool MessageTranslate(const MessageRecord& message) noexcept {
  if (message.message != WindowMessage::kKeyDown) return false;
  const uint8_t ch = KeyCharacter(message.lparam);
  if (ch == 0) return false;
  state().queue.push_front(
      {MessageRecord{message.window, WindowMessage::kChar, ch, message.lparam & 0xFF}, false});
  return true;
}

MessageResult MessageDispatch(const MessageRecord& message) {
  if (message.message == WindowMessage::kQuit || message.window == kNoWindow) return 0;
  return MessageSend(message.window, message.message, message.wparam, message.lparam);
}

void MessageDiscardQueued() noexcept { state().queue.clear(); }

// ---- Focus and enabling ----

WindowHandle WindowSetFocus(WindowHandle window) noexcept {
  WindowState& s = state();
  if (window != kNoWindow && live(window) == nullptr) return kNoWindow;
  const WindowHandle old = s.focus;
  if (old == window) return old;
  s.focus = window;
  if (live(old) != nullptr) {
    MessageSend(old, WindowMessage::kKillFocus, static_cast<MessageWParam>(window), 0);
  }
  if (window != kNoWindow && s.focus == window && live(window) != nullptr) {
    MessageSend(window, WindowMessage::kSetFocus, static_cast<MessageWParam>(old), 0);
    const WindowHandle top = topLevelOf(window);
    if (s.focus == window && top != s.active) activate(top);
  }
  return old;
}

WindowHandle WindowFocus() noexcept { return state().focus; }

bool WindowEnable(WindowHandle window, bool enable) noexcept {
  Window* w = live(window);
  if (w == nullptr) return false;
  const bool wasDisabled = !w->enabled;
  if (w->enabled == enable) return wasDisabled;
  w->enabled = enable;
  if (enable) {
    w->style &= ~kStyleDisabled;
  } else {
    w->style |= kStyleDisabled;
  }
  MessageSend(window, WindowMessage::kEnable, enable ? 1 : 0, 0);
  return wasDisabled;
}

bool WindowIsEnabled(WindowHandle window) noexcept {
  for (Window* w = live(window); w != nullptr; w = find(w->parent)) {
    if (!w->enabled) return false;
  }
  return live(window) != nullptr;
}

// ---- Geometry ----

bool WindowGetRect(WindowHandle window, PixelRect* rect) noexcept {
  Window* w = find(window);
  if (w == nullptr || rect == nullptr) return false;
  int32_t x = w->rect.left;
  int32_t y = w->rect.top;
  for (Window* p = find(w->parent); p != nullptr; p = find(p->parent)) {
    x += p->rect.left;
    y += p->rect.top;
  }
  *rect = PixelRect{x, y, x + w->rect.width(), y + w->rect.height()};
  return true;
}

bool WindowGetClientRect(WindowHandle window, PixelRect* rect) noexcept {
  Window* w = find(window);
  if (w == nullptr || rect == nullptr) return false;
  *rect = PixelRect{0, 0, w->rect.width(), w->rect.height()};
  return true;
}

bool WindowSetPosition(WindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height,
                       uint32_t flags) noexcept {
  Window* w = live(window);
  if (w == nullptr) return false;
  PixelRect r = w->rect;
  if ((flags & kPositionNoMove) == 0) {
    r = PixelRect{x, y, x + r.width(), y + r.height()};
  }
  if ((flags & kPositionNoSize) == 0) {
    r.right = r.left + std::max(0, width);
    r.bottom = r.top + std::max(0, height);
  }
  const bool moved = r.left != w->rect.left || r.top != w->rect.top;
  const bool sized = r.width() != w->rect.width() || r.height() != w->rect.height();
  w->rect = r;
  w->maximized = false;
  if (moved) {
    MessageSend(window, WindowMessage::kMove, 0, PointerParam(static_cast<int16_t>(r.left),
                                                              static_cast<int16_t>(r.top)));
  }
  if (sized && live(window) != nullptr) {
    MessageSend(window, WindowMessage::kSize, 0, PointerParam(static_cast<int16_t>(r.width()),
                                                              static_cast<int16_t>(r.height())));
  }
  return true;
}

bool WindowClientToScreen(WindowHandle window, int32_t* x, int32_t* y) noexcept {
  PixelRect r;
  if (!WindowGetRect(window, &r)) return false;
  if (x != nullptr) *x += r.left;
  if (y != nullptr) *y += r.top;
  return true;
}

void SetCellSize(int16_t width, int16_t height) noexcept {
  state().cell = PixelSize{std::max<int16_t>(1, width), std::max<int16_t>(1, height)};
}

PixelSize CellSize() noexcept { return state().cell; }

GridSize ScreenGridSize() noexcept {
  Backend* b = state().backend.get();
  return b != nullptr ? b->Size() : GridSize{};
}

PixelSize ScreenFullSize() noexcept {
  const GridSize g = ScreenGridSize();
  const PixelSize c = state().cell;
  return PixelSize{g.columns * c.width, g.rows * c.height};
}

PixelRect ScreenWorkArea() noexcept {
  const GridSize g = ScreenGridSize();
  const PixelSize c = state().cell;
  const int32_t ringX = g.columns > 2 ? c.width : 0;
  const int32_t ringY = g.rows > 2 ? c.height : 0;
  return PixelRect{ringX, ringY, g.columns * c.width - ringX, g.rows * c.height - ringY};
}

TextMetrics SystemTextMetrics() noexcept { return TextMetrics{}; }

void WindowSetFont(WindowHandle window, uint32_t font) noexcept {
  if (live(window) != nullptr) MessageSend(window, WindowMessage::kSetFont, font, 1);
}

// ---- Scroll bars ----

bool ScrollBarGet(WindowHandle window, ScrollBar bar, ScrollInfo* info) noexcept {
  Window* w = find(window);
  if (w == nullptr || info == nullptr) return false;
  *info = w->scroll[static_cast<int>(bar)];
  return true;
}

int32_t ScrollBarSet(WindowHandle window, ScrollBar bar, const ScrollInfo& info,
                     uint32_t mask) noexcept {
  Window* w = live(window);
  if (w == nullptr) return 0;
  ScrollInfo& s = w->scroll[static_cast<int>(bar)];
  if ((mask & kScrollRange) != 0) {
    s.minimum = info.minimum;
    s.maximum = std::max(info.minimum, info.maximum);
  }
  if ((mask & kScrollPage) != 0) s.page = info.page;
  if ((mask & kScrollPosition) != 0) s.position = info.position;
  int64_t highest = s.maximum;
  if (s.page > 0) highest = static_cast<int64_t>(s.maximum) - s.page + 1;
  highest = std::max<int64_t>(highest, s.minimum);
  s.position = static_cast<int32_t>(std::clamp<int64_t>(s.position, s.minimum, highest));
  s.trackPosition = s.position;
  return s.position;
}

bool WindowScrollContents(WindowHandle window, int32_t dx, int32_t dy) noexcept {
  Window* w = live(window);
  if (w == nullptr) return false;
  for (WindowHandle c : w->children) {
    if (Window* child = find(c)) {
      child->rect.left += dx;
      child->rect.right += dx;
      child->rect.top += dy;
      child->rect.bottom += dy;
    }
  }
  return true;
}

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
void EditSetReadOnly(WindowHandle edit, bool readOnly) {
  MessageSend(edit, WindowMessage::kEditSetReadOnly, readOnly ? 1 : 0, 0);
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
  return static_cast<int32_t>(MessageSend(list, WindowMessage::kListSetSelection,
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

// ---- Message box ----

namespace {

constexpr uint16_t kBoxTextIdentifier = 0xFFFF;  // the icon and the text lines

// Lays a message box out for the screen as it is now: a margin of one cell left and right, the
// text lines wrapped to the screen's width (the icon before the first), one blank row, the row
// of buttons; the box centred on the screen. Called when the box opens and after a resize, so
// the text is wrapped again for the new width.
void layoutMessageBox(WindowHandle box) {
  WindowState& s = state();
  const MessageBoxState* state = boxOf(box);
  if (state == nullptr || live(box) == nullptr) return;
  const std::string body = state->body;
  const uint32_t style = state->style;
  const std::vector<int> answers = state->answers;
  const GridSize grid = ScreenGridSize();
  const PixelSize cell = s.cell;
  const char* icon = iconMark(style);
  const int32_t iconWidth = icon != nullptr ? 4 : 0;
  const size_t titleLength = WindowText(box).length;

  size_t buttonWidth = 0;
  for (int a : answers) buttonWidth = std::max(buttonWidth, std::strlen(answerLabel(a)) + 4);
  const auto buttonCount = static_cast<int32_t>(answers.size());
  const int32_t buttonsWidth = buttonCount * static_cast<int32_t>(buttonWidth) + (buttonCount - 1) * 2;
  const int32_t maxInner = std::max<int32_t>(buttonsWidth + 2, grid.columns - 2);
  const int32_t maxText = std::max<int32_t>(10, maxInner - 2 - iconWidth);
  std::vector<std::string> lines = wrapLines(body, static_cast<size_t>(maxText));
  const int32_t maxLines = std::max<int32_t>(1, grid.rows - 4);
  if (static_cast<int32_t>(lines.size()) > maxLines) lines.resize(static_cast<size_t>(maxLines));
  int32_t textWidth = 0;
  for (const auto& l : lines) textWidth = std::max(textWidth, static_cast<int32_t>(l.size()));
  int32_t inner = std::max({iconWidth + textWidth + 2, buttonsWidth + 2,
                            static_cast<int32_t>(titleLength) + 4, 20});
  inner = std::min(inner, maxInner);
  const auto lineCount = static_cast<int32_t>(lines.size());
  const int32_t height = lineCount + 2;
  const int32_t column = std::max<int32_t>(0, (grid.columns - inner) / 2);
  const int32_t row = std::max<int32_t>(0, (grid.rows - height) / 2);
  WindowSetPosition(box, column * cell.width, row * cell.height, inner * cell.width,
                    height * cell.height, 0);
  if (live(box) == nullptr) return;

  // The texts are made anew; the buttons stay (the focus with them) and move.
  while (const WindowHandle old = WindowFindChild(box, kBoxTextIdentifier)) WindowDestroy(old);
  if (icon != nullptr) {
    WindowCreate(literal("STATIC"), literal(icon), kStyleChild | kStyleVisible, cell.width + 1, 1,
                 3 * cell.width, cell.height, box, kBoxTextIdentifier);
  }
  for (int32_t i = 0; i < lineCount; ++i) {
    const std::string& l = lines[static_cast<size_t>(i)];
    // The text is already in its platform form; the rule leaves it unchanged.
    WindowCreate(literal("STATIC"), view(l), kStyleChild | kStyleVisible,
                 (1 + iconWidth) * cell.width + 1, i * cell.height + 1,
                 static_cast<int32_t>(l.size()) * cell.width, cell.height, box, kBoxTextIdentifier);
  }
  int32_t x = (inner - buttonsWidth) / 2;
  for (int32_t i = 0; i < buttonCount; ++i) {
    if (const WindowHandle button = WindowFindChild(box, static_cast<uint16_t>(i + 1))) {
      WindowSetPosition(button, x * cell.width + 1, (lineCount + 1) * cell.height + 1,
                        static_cast<int32_t>(buttonWidth) * cell.width, cell.height, 0);
    }
    x += static_cast<int32_t>(buttonWidth) + 2;
  }
}

}  // namespace

bool WindowIsMessageBox(WindowHandle window) noexcept {
  const Window* w = live(window);
  return w != nullptr && w->builtin == Builtin::kMessageBox;
}

void MessageBoxFitScreen(WindowHandle box) noexcept {
  if (WindowIsMessageBox(box)) layoutMessageBox(box);
}

WindowHandle WindowTopLevelAt(size_t i) noexcept {
  const WindowState& s = state();
  return i < s.zorder.size() ? s.zorder[i] : kNoWindow;
}

int MessageBoxShow(WindowHandle owner, StrVal text, StrVal caption, uint32_t style) {
  WindowState& s = state();
  std::vector<int> answers;
  if (s.backend == nullptr || !boxAnswers(style, &answers) ||
      s.boxes.size() >= static_cast<size_t>(kMaxBoxDepth)) {
    return kAnswerCancel;
  }
  const WindowHandle ownerTop = live(owner) != nullptr ? topLevelOf(owner) : kNoWindow;
  const WindowHandle box = WindowCreate(literal(kMessageBoxClass), caption,
                                        kStylePopup | kStyleCaption | kStyleSystemMenu, 0, 0,
                                        s.cell.width, s.cell.height, ownerTop, 0,
                                        kExStyleDialogFrame);
  if (box == kNoWindow) return kAnswerCancel;
  s.boxes.push_back(MessageBoxState{box, answers, 0, platformForm(text), style});
  for (size_t i = 0; i < answers.size(); ++i) {
    const WindowHandle button = WindowCreate(
        literal("BUTTON"), literal(answerLabel(answers[i])),
        kStyleChild | kStyleVisible | kStyleTabStop | kButtonPush, 0, 0, s.cell.width,
        s.cell.height, box, static_cast<uint16_t>(i + 1));
    WindowSetProcedure(button, boxButtonProcedure);
  }
  layoutMessageBox(box);

  const WindowHandle previousFocus = s.focus;
  const bool ownerWasEnabled = ownerTop != kNoWindow && WindowIsEnabled(ownerTop);
  if (ownerWasEnabled) WindowEnable(ownerTop, false);
  WindowShow(box, ShowMode::kNormal);
  const uint16_t focused = (style & kMbDefaultButton2) != 0 && answers.size() >= 2 ? 2 : 1;
  WindowSetFocus(WindowFindChild(box, focused));
  if (s.backend != nullptr) s.backend->MessageBoxOpened();

  int answer = 0;
  while (true) {
    MessageBoxState* b = boxOf(box);
    if (b == nullptr || find(box) == nullptr) {
      answer = kAnswerCancel;
      break;
    }
    if (b->answer != 0) {
      answer = b->answer;
      break;
    }
    MessageRecord m;
    if (!MessageGet(&m)) {
      if (m.message == WindowMessage::kQuit) MessagePostQuit(static_cast<int>(static_cast<intptr_t>(m.wparam)));
      answer = kAnswerCancel;
      break;
    }
    MessageTranslate(m);
    MessageDispatch(m);
  }
  auto& boxes = s.boxes;
  boxes.erase(std::remove_if(boxes.begin(), boxes.end(),
                             [box](const MessageBoxState& b) { return b.box == box; }),
              boxes.end());
  // The owner takes the focus back before the box goes, so that it is activated once.
  if (ownerWasEnabled && live(ownerTop) != nullptr) WindowEnable(ownerTop, true);
  if (live(previousFocus) != nullptr) WindowSetFocus(previousFocus);
  WindowDestroy(box);
  return answer;
}

// ---- Screen model ----

namespace {

ControlKind controlKind(const Window& w) noexcept {
  switch (w.builtin) {
    case Builtin::kStatic: return ControlKind::kStatic;
    case Builtin::kEdit: return ControlKind::kEdit;
    case Builtin::kList: return ControlKind::kList;
    case Builtin::kButton:
      switch (buttonKind(w)) {
        case kButtonCheckBox:
        case kButtonAutoCheckBox:
        case 5:  // three-state kinds draw as check boxes
        case 6: return ControlKind::kCheckBox;
        case kButtonRadio:
        case kButtonAutoRadio: return ControlKind::kRadio;
        case kButtonGroupBox: return ControlKind::kGroupBox;
        default: return ControlKind::kPushButton;
      }
    default: return ControlKind::kOther;
  }
}

void addControls(const Window& parent, const CellRect& rect, const CellRect& clip,
                 WindowView* view) {
  const WindowState& s = state();
  for (WindowHandle c : parent.children) {
    const Window* w = live(c);
    if (w == nullptr || !w->visible) continue;
    ControlView v;
    v.handle = c;
    v.identifier = w->identifier;
    v.kind = controlKind(*w);
    v.style = w->style;
    v.rect = cellsOf(rect.column, rect.row, w->rect);
    v.clip = intersect(v.rect, clip);
    v.text = w->text;
    v.focused = s.focus == c;
    v.enabled = WindowIsEnabled(c);
    v.checked = w->button.check == kChecked;
    v.pushed = w->button.pushed;
    v.readOnly = w->edit.readOnly;
    const auto n = static_cast<uint32_t>(w->text.size());
    v.selectionStart = std::min(selectionLow(w->edit), n);
    v.selectionEnd = std::min(selectionHigh(w->edit), n);
    v.caret = std::min(w->edit.caret, n);
    if (w->builtin == Builtin::kList) {
      v.items = w->list.items;
      v.selection = w->list.selection;
      v.topIndex = w->list.top;
    }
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
  const WindowHandle top = topmostVisible();
  for (WindowHandle h : s.zorder) {
    const Window* w = live(h);
    if (w == nullptr || !w->visible) continue;
    WindowView v;
    v.handle = h;
    v.rect = cellsOf(0, 0, w->rect);
    v.caption = w->text;
    v.captioned = (w->style & kStyleCaption) == kStyleCaption;
    v.framed = v.captioned || (w->style & kStyleBorder) != 0 ||
               (w->exStyle & kExStyleDialogFrame) != 0;
    v.active = h == top;
    v.enabled = w->enabled;
    v.focused = s.focus == h;
    v.messageBox = w->builtin == Builtin::kMessageBox;
    for (const auto& b : s.boxes) {
      if (b.box == h) v.boxAnswers = b.answers;
    }
    v.verticalBar = (w->style & kStyleVScroll) != 0;
    v.horizontalBar = (w->style & kStyleHScroll) != 0;
    v.vertical = w->scroll[static_cast<int>(ScrollBar::kVertical)];
    v.horizontal = w->scroll[static_cast<int>(ScrollBar::kHorizontal)];
    const CellRect rect = v.rect;
    addControls(*w, rect, rect, &v);
    model->windows.push_back(std::move(v));
  }
}

}  // namespace zuda
