// Screen windows: kinds and classes, placement, the window stack, show and the modal loop, the
// shared window procedures, scrolling and the status strip; see windows.h.
//
// Placement rules (pixels; the work area is the screen less the ring that holds window frames):
//  1. Start from the content size: the width and height of the requested columns and rows.
//  2. Origin: with kWindowBelowFocus, the left edge and bottom of the focused control (and at
//     most _WMAXROW rows high when that is set); else 100 right of and 60 below the top-left
//     corner of the topmost window of the stack; else centred in the work area, then moved by the
//     same 100 and 60 when _SCRSTAT bit 8 is set.
//  3. A side that does not fit the work area (or the _WMAXROW limit) needs a scroll bar: the
//     window gets 24 pixels for each bar it needs (width for the vertical bar, height for the
//     horizontal one) and is then clipped to the work area; the bars go into the style when the
//     content is wider or higher than the window. Bars are ranged over the content size.
//  4. The window is moved, as little as it takes, to lie inside the work area.
#include "screens/windows.h"

#include <algorithm>
#include <cstring>

#include "core/env_table.h"
#include "core/error_record.h"
#include "core/string_area.h"
#include "core/text.h"
#include "expr/store.h"
#include "format/dates.h"
#include "platform/settings.h"
#include "screens/controls.h"

namespace zuda {
namespace {

ActionDispatcher g_dispatcher = nullptr;
KeyMapLookup g_keyMap = nullptr;
ScreenSelector g_select = nullptr;
CurrentScreenQuery g_current = nullptr;

// ---- The window stack ----

struct WindowStack {
  WindowStackEntry slots[kWindowStackCapacity];
  uint8_t order[kWindowStackCapacity] = {};  // slot numbers, bottom to top
  uint16_t count = 0;
};
WindowStack g_stack;

uint16_t slotOf(WindowHandle window) noexcept {
  if (window == kNoWindow) return kNotFound;
  for (uint16_t i = 0; i < kWindowStackCapacity; ++i) {
    if (g_stack.slots[i].handle == window) return i;
  }
  return kNotFound;
}

// Position of a slot in the z-order list, or kNotFound.
uint16_t orderOf(uint16_t slot) noexcept {
  for (uint16_t i = 0; i < g_stack.count; ++i) {
    if (g_stack.order[i] == slot) return i;
  }
  return kNotFound;
}

void dropFromOrder(uint16_t slot) noexcept {
  const uint16_t at = orderOf(slot);
  if (at == kNotFound) return;
  for (uint16_t i = at; i + 1 < g_stack.count; ++i) g_stack.order[i] = g_stack.order[i + 1];
  --g_stack.count;
}

// Forgets windows that were destroyed without the base procedure (a window created with another
// procedure), so that they neither count against the 32 nor stand on top.
void prune() noexcept {
  for (uint16_t i = 0; i < kWindowStackCapacity; ++i) {
    WindowStackEntry& e = g_stack.slots[i];
    if (e.handle != kNoWindow && !WindowExists(e.handle)) {
      dropFromOrder(i);
      e = WindowStackEntry{};
    }
  }
}

// ---- The web address of the strip ----

constexpr uint16_t kWebCapacity = 255;
char g_web[kWebCapacity];
uint16_t g_webLength = 0;
bool g_webSet = false;

// The address given by SetMakerWebAddress, else the platform's setting.
StrVal webAddress() noexcept {
  return g_webSet ? StrVal{g_web, g_webLength} : MakerWebAddressSetting();
}

StrVal envItem(uint16_t section, uint16_t item) noexcept {
  return EnvExists() ? EnvRead(section, item) : kEmptyText;
}

// The last name of a folder path ("\My Documents\Shop\" gives "Shop").
StrVal lastName(StrVal path) noexcept {
  uint16_t end = path.length;
  while (end > 0 && (path[end - 1] == '\\' || path[end - 1] == '/')) --end;
  uint16_t start = end;
  while (start > 0 && path[start - 1] != '\\' && path[start - 1] != '/' && path[start - 1] != ':') {
    --start;
  }
  return StrVal{path.text + start, static_cast<uint16_t>(end - start)};
}

// ---- Window procedures ----

// The window itself received the focus: select its screen (or take the current one). A window
// whose screen is known but none of whose controls has had the focus yet (its screen was just
// created on it) is new to the user, so it gets 95 like a window that takes the current screen.
void windowFocused(WindowHandle window) {
  WindowStackEntry entry;
  if (!WindowStackEntryOf(window, &entry)) return;
  if (entry.screen != kNoScreen) {
    if (g_select != nullptr) g_select(entry.screen);
    const uint8_t action = entry.last_focus == kNoWindow ? screen_action::kBecameCurrent
                                                        : screen_action::kFocusIn;
    (void)ControlDispatch(MakeAction(action, 0), window);
  } else {
    const uint16_t current = g_current != nullptr ? g_current() : kNoScreen;
    if (current == kNoScreen) return;
    WindowStackSetScreen(window, current);
    (void)ControlDispatch(MakeAction(screen_action::kBecameCurrent, 0), window);
  }
  // Back to the control that had the focus before another window took it.
  if (WindowFocus() != window || !WindowStackEntryOf(window, &entry)) return;
  const WindowHandle control = entry.last_focus;
  if (control != kNoWindow && WindowExists(control) && WindowTopLevel(control) == window &&
      WindowIsVisible(control) && WindowIsEnabled(control)) {
    WindowSetFocus(control);
  }
}

// Answers the close request with the owner's answer to action: the window closes unless it is 0.
MessageResult closeRequest(WindowHandle window, uint8_t action, MessageWParam wparam,
                           MessageLParam lparam) {
  if (SendScreenAction(MakeAction(action, 0), window) == 0) return 0;
  return DefaultWindowProcedure(window, WindowMessage::kClose, wparam, lparam);
}

bool isButton(WindowHandle control) noexcept {
  const StrVal name = WindowClassName(control);
  return name.length == 6 && std::memcmp(name.text, "BUTTON", 6) == 0;
}

}  // namespace

// ---- Hooks ----

void SetActionDispatcher(ActionDispatcher dispatcher) noexcept { g_dispatcher = dispatcher; }
void SetKeyMapLookup(KeyMapLookup lookup) noexcept { g_keyMap = lookup; }
void SetScreenSelector(ScreenSelector select, CurrentScreenQuery current) noexcept {
  g_select = select;
  g_current = current;
}

ErrCode SendScreenAction(uint16_t action, WindowHandle source) noexcept {
  if (g_dispatcher == nullptr) return err::kNotHandled;
  return g_dispatcher(action, source);
}

ErrCode ControlDispatch(uint16_t action, WindowHandle source) noexcept {
  ErrCode r = SendScreenAction(action, source);
  // Results below 121 are sets of flags; kInformation and above are codes (kBadUserData Bad user
  // data must not close the window the user is correcting).
  if (r < err::kInformation && (r & 8) != 0) {
    RequestCloseTopmost();
    r = static_cast<ErrCode>(r & ~(4 | 8 | 16));
  }
  return r;
}

uint16_t KeyMapAction(uint16_t keyCode) noexcept {
  return g_keyMap != nullptr ? g_keyMap(keyCode) : 0;
}

bool RequestCloseTopmost() noexcept {
  WindowHandle top = WindowStackTopmost();
  if (top == kNoWindow) top = WindowTopmost();
  if (top == kNoWindow) return false;
  return MessagePost(top, WindowMessage::kClose);
}

// ---- Kinds and classes ----

StrVal WindowKindClass(uint8_t kind, StrVal fallback) noexcept {
  if (kind > window_kind::kLast) return ErrStr(err::kBadInputData);
  const StrVal item = Item(kWindowClassList, ',', static_cast<uint16_t>(kind + 1));
  if (!item.empty()) return AreaPushCopy(item);
  const StrVal application = envItem(env::kRuntime, env::kApName);
  if (!application.empty()) return AreaPushCopy(application);
  if (!fallback.empty()) return AreaPushCopy(fallback);
  return ErrStr(err::kBadInputData);
}

// ---- Placement and creation ----

WindowPlacement PlaceWindow(uint16_t flags, int32_t content_width, int32_t content_height) noexcept {
  const PixelRect work = ScreenWorkArea();
  WindowPlacement p;
  p.content_width = std::max(0, content_width);
  p.content_height = std::max(0, content_height);
  int32_t height = p.content_height;  // before the scroll bar allowance
  int32_t x = 0;
  int32_t y = 0;
  bool placed = false;
  if ((flags & kWindowBelowFocus) != 0) {
    const WindowHandle focus = WindowFocus();
    PixelRect r;
    if (focus != kNoWindow && WindowParent(focus) != kNoWindow && WindowGetRect(focus, &r)) {
      x = r.left;
      y = r.bottom;
      placed = true;
      const int16_t maxRows = IntegerVar(sysint::kWMaxRow);
      if (maxRows > 0) height = std::min(height, WindowHeightOf(static_cast<uint16_t>(maxRows)));
    }
  }
  if (!placed) {
    PixelRect top;
    if (WindowGetRect(WindowStackTopmost(), &top)) {
      x = top.left + kCascadeX;
      y = top.top + kCascadeY;
    } else {
      x = work.left + (work.width() - p.content_width) / 2;
      y = work.top + (work.height() - height) / 2;
      if (TestIntegerBits(sysint::kScrStat, 8)) {
        x += kCascadeX;
        y += kCascadeY;
      }
    }
  }
  // Scroll bars: a bar for each side whose content does not fit; each takes its allowance,
  // which may make the other side need one too.
  int32_t width = p.content_width;
  bool vertical = p.content_height > height;
  bool horizontal = false;
  for (int pass = 0; pass < 2; ++pass) {
    width = std::min(p.content_width + (vertical ? kScrollBarAllowance : 0), work.width());
    const int32_t clipped =
        std::min(height + (horizontal ? kScrollBarAllowance : 0), work.height());
    horizontal = p.content_width > width;
    vertical = p.content_height > clipped;
    if (pass == 1) height = clipped;
  }
  width = std::max(0, width);
  height = std::max(0, height);
  x = std::clamp(x, work.left, std::max(work.left, work.right - width));
  y = std::clamp(y, work.top, std::max(work.top, work.bottom - height));
  p.rect = PixelRect{x, y, x + width, y + height};
  p.vertical_bar = vertical;
  p.horizontal_bar = horizontal;
  return p;
}

WindowHandle ScreenWindowCreate(const WindowRequest& request) noexcept {
  if (WindowStackCount() >= kWindowStackCapacity) {
    RecordError(kRecordIf, ErrorArea::kScreens, err::kWindowsControlError, 0);
    return kNoWindow;
  }
  AreaFrame frame;
  const StrVal class_name = WindowKindClass(request.kind, request.class_name);
  if (class_name.IsError()) return kNoWindow;
  if (!WindowClassIsRegistered(class_name)) (void)WindowClassRegister(class_name, request.procedure);

  const int32_t content_width = WindowWidthOf(request.columns);
  const int32_t content_height = WindowHeightOf(request.rows);
  const WindowPlacement p = PlaceWindow(request.flags, content_width, content_height);
  uint32_t style = kScreenWindowStyle;
  if (p.vertical_bar) style |= kStyleVScroll;
  if (p.horizontal_bar) style |= kStyleHScroll;

  const WindowHandle window =
      WindowCreate(class_name, request.title, style, p.rect.left, p.rect.top, p.rect.width(),
                   p.rect.height(), WindowStackTopmost(), 0, kExStyleDialogFrame);
  if (window == kNoWindow) {
    RecordError(kRecordIf, ErrorArea::kScreens, err::kWindowsControlError, 0);
    MessagePostQuit(err::kWindowsControlError);
    return kNoWindow;
  }
  // A class registered first by another window of the same name keeps that window's procedure;
  // this window still gets the procedure its creator asked for.
  if (request.procedure != nullptr && WindowGetProcedure(window) != request.procedure) {
    WindowSetProcedure(window, request.procedure);
  }
  if (p.vertical_bar) {
    ScrollInfo info;
    info.maximum = std::max(0, p.content_height - 1);
    info.page = static_cast<uint32_t>(p.rect.height());
    ScrollBarSet(window, ScrollBar::kVertical, info, kScrollAll);
  }
  if (p.horizontal_bar) {
    ScrollInfo info;
    info.maximum = std::max(0, p.content_width - 1);
    info.page = static_cast<uint32_t>(p.rect.width());
    ScrollBarSet(window, ScrollBar::kHorizontal, info, kScrollAll);
  }
  WindowStackRegister(window, kNoScreen);
  WindowStackSetShowState(request.kind == window_kind::kMaximized ? kShowMaximized : kShowNormal);
  return window;
}

bool SetWindowTitle(WindowHandle window, StrVal title) noexcept {
  return WindowSetText(window, title.IsError() ? kEmptyText : title);
}

// ---- The window stack ----

uint16_t WindowStackRegister(WindowHandle window, uint16_t screen) noexcept {
  if (window == kNoWindow || !WindowExists(window)) return kNotFound;
  prune();
  uint16_t slot = slotOf(window);
  if (slot != kNotFound) {
    dropFromOrder(slot);
  } else {
    if (g_stack.count >= kWindowStackCapacity) return kNotFound;
    for (slot = 0; slot < kWindowStackCapacity; ++slot) {
      if (g_stack.slots[slot].handle == kNoWindow) break;
    }
    if (slot == kWindowStackCapacity) return kNotFound;
    g_stack.slots[slot] = WindowStackEntry{};
    g_stack.slots[slot].handle = window;
  }
  g_stack.slots[slot].screen = screen;
  g_stack.order[g_stack.count++] = static_cast<uint8_t>(slot);
  return slot;
}

uint16_t WindowStackFind(WindowHandle window) noexcept { return slotOf(window); }

bool WindowStackEntryOf(WindowHandle window, WindowStackEntry* entry) noexcept {
  const uint16_t slot = slotOf(window);
  if (slot == kNotFound) return false;
  if (entry != nullptr) *entry = g_stack.slots[slot];
  return true;
}

WindowHandle WindowStackTopmost() noexcept {
  prune();
  if (g_stack.count == 0) return kNoWindow;
  return g_stack.slots[g_stack.order[g_stack.count - 1]].handle;
}

uint16_t WindowStackCount() noexcept {
  prune();
  return g_stack.count;
}

bool WindowStackRemove(WindowHandle window) noexcept {
  const uint16_t slot = slotOf(window);
  if (slot == kNotFound) return false;
  const bool wasTop = WindowStackTopmost() == window;
  dropFromOrder(slot);
  g_stack.slots[slot] = WindowStackEntry{};
  const WindowHandle top = WindowStackTopmost();
  if (wasTop && top != kNoWindow && WindowExists(top)) {
    WindowEnable(top, true);
    WindowSetFocus(top);
  }
  return true;
}

void WindowStackSetShowState(uint8_t show_state) noexcept {
  if (g_stack.count == 0) return;
  g_stack.slots[g_stack.order[g_stack.count - 1]].show_state = show_state;
}

bool WindowStackSetScreen(WindowHandle window, uint16_t screen) noexcept {
  const uint16_t slot = slotOf(window);
  if (slot == kNotFound) return false;
  g_stack.slots[slot].screen = screen;
  return true;
}

uint16_t WindowStackScreen(WindowHandle window) noexcept {
  const uint16_t slot = slotOf(window);
  return slot == kNotFound ? kNoScreen : g_stack.slots[slot].screen;
}

void WindowStackNoteFocus(WindowHandle control) noexcept {
  const uint16_t slot = slotOf(WindowTopLevel(control));
  if (slot != kNotFound) g_stack.slots[slot].last_focus = control;
}

void WindowStackReset() noexcept { g_stack = WindowStack{}; }

// ---- Show and the modal loop ----

bool ShowTopmostWindow() noexcept {
  const WindowHandle top = WindowStackTopmost();
  if (top == kNoWindow) return false;
  WindowStackEntry entry;
  WindowStackEntryOf(top, &entry);
  WindowShow(top, entry.show_state == kShowMaximized ? ShowMode::kMaximized : ShowMode::kNormal);
  WindowUpdate(top);
  return true;
}

bool PumpMessages(WindowHandle* quitWindow) noexcept {
  MessageRecord m;
  while (MessagePeek(&m)) {
    if (m.message == WindowMessage::kQuit) {
      if (quitWindow != nullptr) *quitWindow = m.window;
      return true;
    }
    MessageTranslate(m);
    MessageDispatch(m);
  }
  return false;
}

ModalEnd ModalLoop(WindowHandle window) noexcept {
  ShowTopmostWindow();
  const bool stacked = WindowStackFind(window) != kNotFound;
  ModalEnd end = ModalEnd::kWindowGone;
  MessageRecord quit;
  bool quitSeen = false;
  for (;;) {
    if (!WindowExists(window) || (stacked && WindowStackTopmost() != window)) break;
    MessageRecord m;
    if (!MessagePeek(&m)) {
      if (!MessageWait()) {
        end = ModalEnd::kInputEnded;
        break;
      }
      continue;
    }
    if (m.message == WindowMessage::kQuit) {
      end = ModalEnd::kQuit;
      quitSeen = true;
      quit = m;
      break;
    }
    MessageTranslate(m);
    MessageDispatch(m);
  }
  // Drop what is left, except quit messages that belong to the loops outside this one.
  constexpr int kKeptQuits = 4;
  MessageRecord kept[kKeptQuits];
  int keptCount = 0;
  if (quitSeen && quit.window != window) kept[keptCount++] = quit;
  MessageRecord m;
  while (MessagePeek(&m)) {
    if (m.message == WindowMessage::kQuit && m.window != window && keptCount < kKeptQuits) {
      kept[keptCount++] = m;
    }
  }
  for (int i = 0; i < keptCount; ++i) {
    if (kept[i].window == kNoWindow) {
      MessagePostQuit(static_cast<int>(static_cast<intptr_t>(kept[i].wparam)));
    } else {
      MessagePost(kept[i].window, WindowMessage::kQuit, kept[i].wparam, kept[i].lparam);
    }
  }
  return end;
}

void EndModalLoop(WindowHandle window) noexcept { MessagePost(window, WindowMessage::kQuit); }

// ---- Window procedures ----

MessageResult BaseWindowProcedure(WindowHandle window, WindowMessage message, MessageWParam wparam,
                                  MessageLParam lparam) {
  switch (message) {
    case WindowMessage::kDestroy:
      if (WindowStackRemove(window) && WindowStackCount() == 0) MessagePostQuit(0);
      break;
    case WindowMessage::kSetFocus:
      windowFocused(window);
      return 0;
    case WindowMessage::kKeyDown:
      if (wparam == kKeyEscape) {
        MessagePost(window, WindowMessage::kClose);
        return 0;
      }
      break;
    case WindowMessage::kPrivate0:
      (void)ControlDispatch(MakeAction(screen_action::kPrivate0, static_cast<uint8_t>(wparam & 0xFF)),
                      window);
      return 0;
    default:
      break;
  }
  return DefaultWindowProcedure(window, message, wparam, lparam);
}

MessageResult MainScreenProcedure(WindowHandle window, WindowMessage message, MessageWParam wparam,
                                  MessageLParam lparam) {
  switch (message) {
    case WindowMessage::kClose:
      return closeRequest(window, screen_action::kMainClosing, wparam, lparam);
    case WindowMessage::kCommand: {
      if (CommandNotification(wparam) != kNotifyClick) return 0;
      const uint16_t identifier = CommandIdentifier(wparam);
      (void)SetIntegerVar(sysint::kLastKey, keycode::kNone);
      (void)ControlDispatch(MakeAction(screen_action::kMenuButton,
                                 static_cast<uint8_t>((identifier + 36u) % 256u)),
                      static_cast<WindowHandle>(lparam));
      return 0;
    }
    default:
      return BaseWindowProcedure(window, message, wparam, lparam);
  }
}

MessageResult MaintenanceWindowProcedure(WindowHandle window, WindowMessage message,
                                         MessageWParam wparam, MessageLParam lparam) {
  switch (message) {
    case WindowMessage::kClose:
      return closeRequest(window, screen_action::kWindowClosing, wparam, lparam);
    case WindowMessage::kCommand: {
      if (CommandNotification(wparam) != kNotifyClick) return 0;
      const uint16_t action = CommandAction(CommandIdentifier(wparam));
      if (action == 0) return 0;
      (void)SetIntegerVar(sysint::kLastKey, keycode::kNone);
      (void)ControlDispatch(action, static_cast<WindowHandle>(lparam));
      return 0;
    }
    case WindowMessage::kVScroll:
    case WindowMessage::kHScroll:
      ScrollWindow(window,
                   message == WindowMessage::kVScroll ? ScrollBar::kVertical : ScrollBar::kHorizontal,
                   static_cast<uint16_t>(wparam & 0xFFFF),
                   static_cast<int32_t>(static_cast<int16_t>((wparam >> 16) & 0xFFFF)));
      return 0;
    default:
      return BaseWindowProcedure(window, message, wparam, lparam);
  }
}

MessageResult AcceptDialogProcedure(WindowHandle window, WindowMessage message,
                                    MessageWParam wparam, MessageLParam lparam) {
  if (message == WindowMessage::kCommand) {
    const uint16_t notification = CommandNotification(wparam);
    const auto control = static_cast<WindowHandle>(lparam);
    if (notification == kNotifyDoubleClick) {
      // A double tap on a button is a second press of that button, not a press of Ok.
      if (!isButton(control)) {
        MessageSend(window, WindowMessage::kCommand, MakeCommandParam(kOkButton, kNotifyClick),
                    static_cast<MessageLParam>(WindowFindChild(window, kOkButton)));
      }
      return 0;
    }
    if (notification == 9) {
      (void)SetIntegerVar(sysint::kLastKey, keycode::kNone);
      (void)ControlDispatch(MakeAction(screen_action::kListNotification, 0), control);
      return 0;
    }
  }
  return MaintenanceWindowProcedure(window, message, wparam, lparam);
}

// ---- Scrolling ----

int32_t ScrollWindow(WindowHandle window, ScrollBar bar, uint16_t request,
                     int32_t track_position) noexcept {
  ScrollInfo info;
  if (!ScrollBarGet(window, bar, &info)) return 0;
  const CellDimensions cell = ScreenCell();
  const int32_t page = bar == ScrollBar::kVertical ? cell.height : cell.width;
  constexpr int32_t kLine = 2;
  int32_t position = info.position;
  switch (request) {
    case kScrollLineUp: position -= kLine; break;
    case kScrollLineDown: position += kLine; break;
    case kScrollPageUp: position -= page; break;
    case kScrollPageDown: position += page; break;
    case kScrollThumbTrack: position = track_position; break;
    case kScrollTop: position = info.minimum; break;
    case kScrollBottom: position = info.maximum; break;
    default: return info.position;
  }
  ScrollInfo set;
  set.position = std::clamp(position, info.minimum, std::max(info.minimum, info.maximum));
  const int32_t now = ScrollBarSet(window, bar, set, kScrollPosition);
  const int32_t delta = info.position - now;
  if (delta != 0) {
    if (bar == ScrollBar::kVertical) {
      WindowScrollContents(window, 0, delta);
    } else {
      WindowScrollContents(window, delta, 0);
    }
    WindowUpdate(window);
  }
  return now;
}

// ---- Status strip ----

void SetMakerWebAddress(StrVal address) noexcept {
  g_webSet = true;
  g_webLength = 0;
  if (address.IsError()) return;
  g_webLength = std::min<uint16_t>(address.length, kWebCapacity);
  std::memcpy(g_web, address.text, g_webLength);
}

StrVal StatusStripText(StrVal text) noexcept {
  if (const ErrCode e = StrCheck(text)) return ErrStr(e);
  AreaFrame frame;
  const StrVal strip = text.empty() ? AreaPushCopy(envItem(env::kRuntime, env::kApDesc)) : text;
  const StrVal date = FormatToday(date_kind::kShort);
  const StrVal database =
      AreaPushCopy(TrimBlanks(Item(envItem(env::kRuntime, env::kDatabase), ',', 2), kTrimBoth));
  const StrVal folder = AreaPushCopy(lastName(envItem(env::kRuntime, env::kDocPath)));
  const StrVal web = webAddress();
  for (const StrVal& part : {strip, date, database, folder}) {
    if (const ErrCode e = StrCheck(part)) return ErrStr(e);
  }
  return frame.Return(AreaFormat(0xFFFF, " %.*s  |  %.*s  |  %.*s %.*s |  %.*s  ",
                                 static_cast<int>(strip.length), strip.text,
                                 static_cast<int>(date.length), date.text,
                                 static_cast<int>(database.length), database.text,
                                 static_cast<int>(folder.length), folder.text,
                                 static_cast<int>(web.length), web.text));
}

ErrCode SetStatusStrip(StrVal text) noexcept {
  const WindowHandle top = WindowStackTopmost();
  if (top == kNoWindow) return err::kWindowsControlError;
  AreaFrame frame;
  const StrVal title = StatusStripText(text);
  if (const ErrCode e = StrCheck(title)) return e;
  WindowSetText(top, title);
  return err::kOk;
}

}  // namespace zuda
