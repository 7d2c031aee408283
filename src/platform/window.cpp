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
//
// The built-in controls are in window_controls.cpp, the message box in window_message_box.cpp,
// the screen model in window_screen_model.cpp; their shared state is window_internal.h.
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

// Works on the state passed in rather than through state(), because it runs while the static
// inside state() is still being built.
static void addBuiltinClasses(WindowState& s) {
  s.classes.push_back({"STATIC", staticProcedure, Builtin::kStatic});
  s.classes.push_back({"EDIT", editProcedure, Builtin::kEdit});
  s.classes.push_back({"BUTTON", buttonProcedure, Builtin::kButton});
  s.classes.push_back({"LISTBOX", listProcedure, Builtin::kList});
  s.classes.push_back({kMessageBoxClass, messageBoxProcedure, Builtin::kMessageBox});
  // Counted after the last built-in is added, so the resize in WindowSystemStop cuts the list back
  // to exactly these leading entries.
  s.builtin_class_count = s.classes.size();
}

WindowState& state() {
  static WindowState s = [] {
    WindowState init;
    addBuiltinClasses(init);
    return init;
  }();
  return s;
}

// Also returns a window that is being destroyed, so that its last messages can still reach it. The
// pointer goes stale once the window is erased, so look the handle up again after each call that
// may run a window procedure.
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

// An owned window counts as top-level too: it has an owner but no parent, and it has its own place
// in zorder.
static bool isTopLevel(const Window& w) noexcept { return w.parent == kNoWindow; }

// ASCII letters only: 'a' (97) becomes 65, and bytes outside a-z come back unchanged.
uint8_t upper(uint8_t c) noexcept { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c; }

// Ignores ASCII case, so "edit" names the class "EDIT". An error value matches no name.
static bool sameName(std::string_view a, StrVal b) noexcept {
  if (b.IsError() || a.size() != b.length) return false;
  for (uint16_t i = 0; i < b.length; ++i) {
    if (upper(static_cast<uint8_t>(a[i])) != upper(b[i])) return false;
  }
  return true;
}

// The entry pointer is good only until the class list grows or shrinks. A window therefore stores
// the index, which stays right as classes are appended.
static const WindowClassEntry* findClass(StrVal name, size_t* index) noexcept {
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

// Borrows the string's bytes, so the result is good only while that string lives unchanged. The
// length has 16 bits: a text of 70000 bytes is seen as its first 65535.
StrVal view(const std::string& text) noexcept {
  if (text.empty()) return kEmptyText;
  return StrVal{text.data(), static_cast<uint16_t>(std::min<size_t>(text.size(), 0xFFFF))};
}

// True when window is ancestor or the same window as descendant.
static bool isWithin(WindowHandle descendant, WindowHandle ancestor) noexcept {
  // Climbs by parent, not by owner, so a dialog is not within the window that owns it. An unknown
  // or empty handle gives false.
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

// Sends at once, and the parent's handler may destroy w. A caller must look the window up again
// before it touches w afterwards.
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

static void raise(WindowHandle handle) {
  // The back of zorder is the top of the screen. With A owning B and C, raising A in [A, B, C, D]
  // first gives [B, C, D, A], then B and C are moved behind it: [D, A, B, C].
  auto& z = state().zorder;
  auto it = std::find(z.begin(), z.end(), handle);
  if (it == z.end()) return;
  z.erase(it);
  z.push_back(handle);
  // Owned windows stay above their owner, in their order.
  std::vector<WindowHandle> owned;
  // The handles are gathered before any is moved, since moving them would disturb this loop. The
  // inner loop climbs the whole owner chain, so a window owned by an owned window comes along too.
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
    // The search cannot fail: h was copied from z above, and no window procedure has run since.
    z.erase(std::find(z.begin(), z.end(), h));
    z.push_back(h);
  }
}

// Ignores children, hidden windows and windows being destroyed. A window that is already active is
// still raised, but no messages are sent.
static void activate(WindowHandle handle) {
  WindowState& s = state();
  Window* w = live(handle);
  if (w == nullptr || !isTopLevel(*w) || !w->visible) return;
  raise(handle);
  if (s.active == handle) return;
  WindowHandle old = s.active;
  // Set before either message goes out, so that handlers see the new state and a nested activate
  // can compare against it.
  s.active = handle;
  if (live(old) != nullptr) MessageSend(old, WindowMessage::kActivate, 0, 0);
  // The old window's handler may have destroyed the new one or activated another. In that case the
  // message would be out of date and is left out.
  if (live(handle) != nullptr && s.active == handle) {
    MessageSend(handle, WindowMessage::kActivate, 1, static_cast<MessageLParam>(old));
  }
}

// Walks from the back of zorder, which is the top. Hidden windows and windows being destroyed are
// passed over.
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
static void activateNext(WindowHandle ownerHint) {
  Window* o = live(ownerHint);
  if (o != nullptr && o->visible && o->enabled) {
    activate(ownerHint);
    return;
  }
  WindowHandle next = topmostVisible();
  if (next != kNoWindow) activate(next);
}

// ---- Destruction ----

static void markDestroying(Window& w) {
  // The whole subtree is marked before any kDestroy is sent. From then on live() refuses these
  // windows, so a handler can neither start a second destroy of one nor create a child in it.
  w.destroying = true;
  for (WindowHandle c : w.children) {
    if (Window* child = find(c)) markDestroying(*child);
  }
}

// Tells the parent before its children, while the whole tree can still be looked up. It uses
// find() because these windows are already marked, and live() would hide them.
static void sendDestroy(WindowHandle handle) {
  if (find(handle) == nullptr) return;
  MessageSend(handle, WindowMessage::kDestroy, 0, 0);
  Window* w = find(handle);
  if (w == nullptr) return;
  // A copy, because a kDestroy handler may change the list, or remove the window that holds it,
  // during the loop.
  std::vector<WindowHandle> children = w->children;
  for (WindowHandle c : children) sendDestroy(c);
}

// Frees children before their parent and sends no messages; sendDestroy has done that by now.
// Focus and activation are cleared so that neither keeps the handle of an erased window.
static void eraseTree(WindowHandle handle) {
  WindowState& s = state();
  Window* w = find(handle);
  if (w == nullptr) return;
  std::vector<WindowHandle> children = w->children;
  for (WindowHandle c : children) eraseTree(c);
  if (s.focus == handle) s.focus = kNoWindow;
  if (s.active == handle) s.active = kNoWindow;
  s.windows.erase(handle);
}

// Must run after eraseTree, since it recognises a dead target by find() failing. Records without a
// window stay: a quit request, and input whose target is chosen when it is taken out.
static void purgeQueue() {
  auto& q = state().queue;
  q.erase(std::remove_if(q.begin(), q.end(),
                         [](const QueuedMessage& m) {
                           return m.record.window != kNoWindow && find(m.record.window) == nullptr;
                         }),
          q.end());
}

}  // namespace window_internal

using namespace window_internal;

// ===================== Public interface =====================

void WindowSystemStop() noexcept {
  WindowState& s = state();
  // Bounded, in case a destroy handler keeps creating windows.
  for (int guard = 0; !s.zorder.empty() && guard < 100000; ++guard) {
    const WindowHandle h = s.zorder.back();
    // WindowDestroy takes a live window out of zorder itself. When it refuses the handle, the
    // entry is dropped here, so the loop moves on instead of meeting the same one again.
    if (!WindowDestroy(h)) s.zorder.pop_back();
  }
  // Whatever the bounded loop left is dropped without messages. Windows go before the class list
  // is cut, because each holds an index into it.
  s.windows.clear();
  s.zorder.clear();
  s.queue.clear();
  s.boxes.clear();
  s.classes.resize(s.builtin_class_count);
  s.focus = s.active = kNoWindow;
  s.shift_held = s.control_held = false;
  s.cell = PixelSize{9, 26};
  // Released last, so destroy handlers run by the loop above still have a back end to beep or draw
  // with.
  s.backend.reset();
}

// Takes ownership; a back end that was already set is destroyed by the assignment. Windows,
// classes and queue are left as they are.
ErrCode WindowSystemStartWith(std::unique_ptr<Backend> backend) {
  state().backend = std::move(backend);
  return err::kOk;
}

Backend* WindowSystemBackend() noexcept { return state().backend.get(); }

// The windows stay. Once the queue is empty, MessageWait finds no back end and returns false,
// which ends a MessageGet loop.
void WindowSystemEndBackend() noexcept { state().backend.reset(); }

void WindowSetExitHook(void (*hook)(int exitCode)) noexcept { state().exitHook = hook; }

void WindowSystemCallExitHook(int exitCode) noexcept {
  if (state().exitHook != nullptr) state().exitHook(exitCode);
}

// Tells the state as of the last message MessagePeek took out, not that of the keyboard at this
// moment. A handler thus sees the modifiers that belong to the key it is handling. Keys other than
// Shift and Control give false.
bool KeyIsHeld(uint16_t virtual_key) noexcept {
  if (virtual_key == kKeyShift) return state().shift_held;
  if (virtual_key == kKeyControl) return state().control_held;
  return false;
}

// ---- Classes ----

ErrCode WindowClassRegister(StrVal name, WindowProcedure procedure) noexcept {
  if (name.IsError() || name.length == 0) return err::kBadInputData;
  // The comparison ignores case and covers the built-in classes, so "Edit" is refused as a
  // duplicate of "EDIT".
  if (findClass(name, nullptr) != nullptr) return err::kDataAlreadyExist;
  // The name is copied, so the caller's text need not outlive the call. A null procedure is
  // replaced by the default one.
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

WindowHandle WindowCreate(StrVal class_name, StrVal text, uint32_t style, int32_t x, int32_t y,
                          int32_t width, int32_t height, WindowHandle parent, uint16_t identifier,
                          uint32_t ex_style) noexcept {
  // Builds the window, links it into the state, then sends kCreate. Anything the procedure may
  // look up must therefore be in place before that message.
  WindowState& s = state();
  size_t class_index = 0;
  const WindowClassEntry* c = findClass(class_name, &class_index);
  if (c == nullptr) return kNoWindow;
  // The child style decides what the parent argument means. A child needs a live parent; for a
  // top-level window the argument names an owner and may be empty.
  const bool child = (style & kStyleChild) != 0;
  if (child && live(parent) == nullptr) return kNoWindow;

  auto w = std::make_unique<Window>();
  w->handle = s.next_handle++;
  // The counter skips the value that means "no window" when it wraps around.
  if (s.next_handle == kNoWindow) s.next_handle = 1;
  w->class_index = class_index;
  w->builtin = c->builtin;
  // Copied from the class, so WindowSetProcedure changes this one window and not the others of its
  // class.
  w->procedure = c->procedure;
  w->style = style;
  w->ex_style = ex_style;
  w->identifier = identifier;
  w->parent = child ? parent : kNoWindow;
  // An owner is a top-level window. When the caller passes a button inside a dialog, the dialog
  // becomes the owner.
  w->owner = child ? kNoWindow : topLevelOf(live(parent) != nullptr ? parent : kNoWindow);
  // A negative width or height is taken as zero, so right is not left of left, nor bottom above
  // top.
  w->rect = PixelRect{x, y, x + std::max(0, width), y + std::max(0, height)};
  w->text = platformForm(text);
  w->visible = (style & kStyleVisible) != 0;
  w->enabled = (style & kStyleDisabled) == 0;
  w->edit.read_only = (style & kEditReadOnly) != 0;
  // Kept aside because w is empty after the move into the map on the next line.
  const WindowHandle handle = w->handle;
  s.windows.emplace(handle, std::move(w));
  if (child) {
    find(parent)->children.push_back(handle);
  } else {
    s.zorder.push_back(handle);
  }
  // A result of -1 from kCreate refuses the window. It goes through the full WindowDestroy, so it
  // also gets kDestroy and is unlinked from its parent or from zorder.
  if (MessageSend(handle, WindowMessage::kCreate, 0, 0) == -1) {
    WindowDestroy(handle);
    return kNoWindow;
  }
  // The procedure may have destroyed its own window during kCreate without returning -1, so the
  // handle is checked again before it is handed out.
  Window* created = live(handle);
  if (created == nullptr) return kNoWindow;
  if (!child && created->visible) activate(handle);
  return handle;
}

// The order matters: focus leaves first, owned windows go next, then the tree is marked, told,
// unlinked and erased, and last the queue is purged and another window activated. Returns false
// when the window is unknown or already being destroyed.
bool WindowDestroy(WindowHandle handle) noexcept {
  WindowState& s = state();
  Window* w = live(handle);
  if (w == nullptr) return false;
  const bool topLevel = isTopLevel(*w);
  // Saved now, because the window is gone by the time activateNext needs its owner.
  const WindowHandle owner = w->owner;

  if (s.focus != kNoWindow && isWithin(s.focus, handle)) {
    const WindowHandle old = s.focus;
    // Cleared before the message, so the handler already sees no focus. The window is not marked
    // yet and can still be used normally while it handles kKillFocus.
    s.focus = kNoWindow;
    MessageSend(old, WindowMessage::kKillFocus, 0, 0);
  }
  if (topLevel) {
    // Collected first, since each nested WindowDestroy changes zorder. Direct ownership is enough
    // here: the nested calls take care of windows owned further down.
    std::vector<WindowHandle> owned;
    for (WindowHandle h : s.zorder) {
      Window* o = live(h);
      if (o != nullptr && o->owner == handle) owned.push_back(h);
    }
    for (WindowHandle h : owned) WindowDestroy(h);
  }
  w = live(handle);
  // A handler of kKillFocus or of an owned window may have destroyed this one already. The
  // caller's wish is met, so the result is true.
  if (w == nullptr) return true;
  markDestroying(*w);
  w->visible = false;
  bool wasActive = false;
  if (topLevel) {
    auto it = std::find(s.zorder.begin(), s.zorder.end(), handle);
    // Out of zorder before kDestroy is sent, so a handler that raises or lists top-level windows
    // no longer meets this one.
    if (it != s.zorder.end()) s.zorder.erase(it);
    if (s.active == handle) {
      s.active = kNoWindow;
      wasActive = true;
    }
  }
  sendDestroy(handle);
  // A child must leave its parent's list before it is erased, or the list would keep a dead
  // handle. The lookup uses find() because the window is marked by now.
  if (Window* gone = find(handle)) {
    if (Window* parent = find(gone->parent)) {
      auto& siblings = parent->children;
      siblings.erase(std::remove(siblings.begin(), siblings.end(), handle), siblings.end());
    }
  }
  eraseTree(handle);
  purgeQueue();
  // A kDestroy handler may have activated a window itself. That choice stands, and a successor is
  // picked only when nothing is active.
  if (wasActive && s.active == kNoWindow) activateNext(owner);
  return true;
}

// Still true while the window is being destroyed; it turns false once eraseTree has removed it.
bool WindowExists(WindowHandle window) noexcept { return find(window) != nullptr; }

// Returns whether the window was visible before the call, not whether the call succeeded.
bool WindowShow(WindowHandle window, ShowMode mode) noexcept {
  Window* w = live(window);
  if (w == nullptr) return false;
  const bool wasVisible = w->visible;
  if (mode == ShowMode::kHidden) {
    if (!wasVisible) return false;
    w->visible = false;
    MessageSend(window, WindowMessage::kShowWindow, 0, 0);
    WindowState& s = state();
    // A hidden window must not keep the keyboard, so focus on it or on any of its descendants is
    // dropped.
    if (s.focus != kNoWindow && isWithin(s.focus, window)) WindowSetFocus(kNoWindow);
    if (s.active == window) {
      s.active = kNoWindow;
      // The handlers run since the first lookup may have destroyed the window, so w cannot be used
      // for the owner.
      Window* again = find(window);
      activateNext(again != nullptr ? again->owner : kNoWindow);
    }
    return wasVisible;
  }
  if (isTopLevel(*w)) {
    if (mode == ShowMode::kMaximized && !w->maximized) {
      // Saved only on the way into the maximized state. A second maximize skips this block, so it
      // cannot overwrite the normal rectangle with the maximized one.
      w->restore_rect = w->rect;
      w->rect = ScreenWorkArea();
      w->maximized = true;
    } else if (mode == ShowMode::kNormal && w->maximized) {
      w->rect = w->restore_rect;
      w->maximized = false;
    }
  }
  w->visible = true;
  if (!wasVisible) MessageSend(window, WindowMessage::kShowWindow, 1, 0);
  Window* again = live(window);
  // Showing a top-level window that is already visible still brings it to the front and activates
  // it.
  if (again != nullptr && isTopLevel(*again)) activate(window);
  return wasVisible;
}

// The handle is not used: the back end is told that the screen as a whole changed.
void WindowUpdate(WindowHandle) noexcept {
  if (Backend* b = state().backend.get()) b->ScreenChanged();
}

bool WindowIsVisible(WindowHandle window) noexcept {
  Window* w = live(window);
  return w != nullptr && w->visible;
}

WindowHandle WindowTopmost() noexcept { return topmostVisible(); }

// Counts hidden top-level windows as well.
size_t WindowTopLevelCount() noexcept { return state().zorder.size(); }

// For a child, its top-level window is raised. True means that window is live; a hidden one stays
// where it is, because activate ignores it.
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

// Looks at direct children only, hidden ones included. When several share an identifier, the one
// created first wins.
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

// Order of creation. A top-level window has no parent to look in and so no siblings here. The
// window itself may be on its way out, but the one returned is not.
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
  // Borrowed from the class list. Do not keep it across WindowClassRegister, which may move the
  // entries.
  return view(state().classes[w->class_index].name);
}

uint32_t WindowStyle(WindowHandle window) noexcept {
  Window* w = find(window);
  return w != nullptr ? w->style : 0;
}

// Of the fields set from the style at creation, only read_only is brought up to date here. Use
// WindowShow and WindowEnable to change the other two.
void WindowSetStyle(WindowHandle window, uint32_t style) noexcept {
  Window* w = live(window);
  if (w == nullptr) return;
  w->style = style;
  w->edit.read_only = (style & kEditReadOnly) != 0;
}

uint32_t WindowExStyle(WindowHandle window) noexcept {
  Window* w = find(window);
  return w != nullptr ? w->ex_style : 0;
}

// Returns the previous procedure, so the new one can pass on what it does not handle through
// WindowCallProcedure. Null means the window was not live and nothing changed.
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
      // The parameter carries the address of the caller's StrVal, which works because MessageSend
      // returns before that value goes away. A null address clears the text.
      const auto* text = reinterpret_cast<const StrVal*>(lparam);
      w->text = text != nullptr ? platformForm(*text) : std::string();
      return 1;
    }
    case WindowMessage::kGetText: {
      // The caller gets a view into the window's own text, not a copy; the next kSetText
      // invalidates it.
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
      // w is dangling after this call, so nothing may use it before the return.
      WindowDestroy(window);
      return 0;
    case WindowMessage::kActivate:
      // An activated window takes the focus itself unless the focus is already inside it. That
      // keeps the focus on a child control when WindowSetFocus on that child caused the
      // activation.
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
  // Uses find(), so a kDestroy handler can still read and clear its data.
  if (Window* w = find(window)) w->user_data = value;
}

intptr_t WindowUserData(WindowHandle window) noexcept {
  Window* w = find(window);
  return w != nullptr ? w->user_data : 0;
}

// ---- Texts ----

bool WindowSetText(WindowHandle window, StrVal text) {
  if (live(window) == nullptr) return false;
  // Goes through the window's procedure so that a control or a sub-class can act on the new text.
  // The address of the local parameter is fine because the send is synchronous.
  MessageSend(window, WindowMessage::kSetText, 0, reinterpret_cast<MessageLParam>(&text));
  return true;
}

// The result may point into the window's own text: copy it before changing or destroying the
// window. A missing window or an error value gives the empty text.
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
  // Runs the procedure before returning. Windows being destroyed are still reached, which
  // sendDestroy relies on. A result of 0 can also mean that there is no such window.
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
  // An empty handle is accepted: the message loop sees the record, but MessageDispatch sends it
  // nowhere. If lparam points at data, that data must live until the message is handled.
  if (window != kNoWindow && live(window) == nullptr) return false;
  state().queue.push_back({MessageRecord{window, message, wparam, lparam}, false});
  return true;
}

// Waits its turn behind messages already queued. The cast through intptr_t keeps the sign of a
// negative exit code.
void MessagePostQuit(int exitCode) noexcept {
  state().queue.push_back({MessageRecord{kNoWindow, WindowMessage::kQuit,
                                         static_cast<MessageWParam>(static_cast<intptr_t>(exitCode)), 0},
                           false});
}

bool MessagePeek(MessageRecord* message) noexcept {
  // Between two messages no record write is under way: an ending signal is acted on here.
  if (TerminationPending()) TerminationCheckpoint();
  // Takes the front message out of the queue, even when the caller passes null.
  WindowState& s = state();
  if (s.queue.empty()) return false;
  QueuedMessage q = s.queue.front();
  s.queue.pop_front();
  // The target of input is chosen now, not when it was queued. If an earlier key moved the focus,
  // the keys behind it go to the new window. Without a focus the active window gets them.
  if (q.to_focus) q.record.window = s.focus != kNoWindow ? s.focus : s.active;
  const bool down = q.record.message == WindowMessage::kKeyDown;
  // The held state changes as key messages are taken out, so KeyIsHeld agrees with the message
  // being handled even when later ones are already queued.
  if (down || q.record.message == WindowMessage::kKeyUp) {
    if (q.record.wparam == kKeyShift) s.shift_held = down;
    if (q.record.wparam == kKeyControl) s.control_held = down;
  }
  if (message != nullptr) *message = q.record;
  return true;
}

bool MessageQueued() noexcept { return !state().queue.empty(); }

namespace {

void queueInput(WindowMessage message, MessageWParam wparam, MessageLParam lparam) {
  // The true flag leaves the target open until MessagePeek takes the record out.
  state().queue.push_back({MessageRecord{kNoWindow, message, wparam, lparam}, true});
}

// The visible, enabled descendant of parent with the identifier (depth first).
WindowHandle findDescendant(WindowHandle parent, uint16_t identifier) {
  Window* p = live(parent);
  if (p == nullptr) return kNoWindow;
  // The direct children are all compared before any of them is searched, so a nearer match wins
  // over a deeper one. A hidden child hides its whole subtree. Whether the match is enabled is
  // checked later, in postTap.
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

void postTap(WindowHandle target, bool double_tap, MessageLParam position) {
  // Covers the ancestors too, so a control inside a disabled window gets no tap.
  if (!WindowIsEnabled(target)) return;
  MessagePost(target, WindowMessage::kPointerDown, 0, position);
  MessagePost(target, WindowMessage::kPointerUp, 0, position);
  // A double tap arrives as down, up, double click, up: the first tap is complete before the
  // second one begins.
  if (double_tap) {
    MessagePost(target, WindowMessage::kPointerDoubleClick, 0, position);
    MessagePost(target, WindowMessage::kPointerUp, 0, position);
  }
}

}  // namespace

// Cell arithmetic, shared with the screen model.
namespace window_internal {

// Rounds to the nearest cell edge, downwards for negative values too. With 9-pixel cells, 13 gives
// (13+4)/9 = 1 and 14 gives 2. For -5 the shifted value is -1, which C++ division turns into 0, so
// the step below corrects it to -1.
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
  // Both edges are rounded and then subtracted, so windows that touch in pixels also touch in
  // cells. The price is that equal widths can differ: with 9-pixel cells, 0 to 13 covers one
  // column and 1 to 14 covers two.
  c.columns = std::max(0, originColumn + toCell(r.right, cell.width) - c.column);
  c.rows = std::max(0, originRow + toCell(r.bottom, cell.height) - c.row);
  return c;
}

CellRect intersect(const CellRect& a, const CellRect& b) noexcept {
  const int32_t left = std::max(a.column, b.column);
  const int32_t top = std::max(a.row, b.row);
  const int32_t right = std::min(a.column + a.columns, b.column + b.columns);
  const int32_t bottom = std::min(a.row + a.rows, b.row + b.rows);
  // Rectangles that do not overlap give a size of zero, never a negative one, and contains() then
  // rejects every cell.
  return CellRect{left, top, std::max(0, right - left), std::max(0, bottom - top)};
}

}  // namespace window_internal

namespace {

bool contains(const CellRect& r, int32_t column, int32_t row) noexcept {
  // The right and bottom edges lie outside: a rectangle at column 3 with 2 columns holds columns 3
  // and 4.
  return column >= r.column && row >= r.row && column < r.column + r.columns &&
         row < r.row + r.rows;
}

// The deepest visible window under a cell inside window (whose client area is at rect).
WindowHandle hitTest(WindowHandle window, const CellRect& rect, const CellRect& clip,
                     int32_t column, int32_t row, CellRect* hitRect) {
  Window* w = live(window);
  if (w == nullptr) return kNoWindow;
  std::vector<WindowHandle> children = w->children;
  // Later children lie above earlier ones, so the search runs backwards and the first hit decides.
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    Window* c = live(*it);
    if (c == nullptr || !c->visible) continue;
    const CellRect r = cellsOf(rect.column, rect.row, c->rect);
    const CellRect visible = intersect(r, clip);
    if (!contains(visible, column, row)) continue;
    // The child's full rectangle goes down as the origin for its own children, while the clipped
    // one limits what can be hit. A part that sticks out of a parent therefore cannot be tapped.
    return hitTest(*it, r, visible, column, row, hitRect);
  }
  *hitRect = rect;
  return window;
}

void tapCell(int32_t column, int32_t row, bool double_tap) {
  WindowState& s = state();
  // From the top of the screen down. The first visible window under the cell takes the tap, even
  // when it is disabled; the tap does not fall through to one below.
  for (auto it = s.zorder.rbegin(); it != s.zorder.rend(); ++it) {
    Window* w = live(*it);
    if (w == nullptr || !w->visible) continue;
    const CellRect r = cellsOf(0, 0, w->rect);
    if (!contains(r, column, row)) continue;
    CellRect hit;
    const WindowHandle target = hitTest(*it, r, r, column, row, &hit);
    if (!WindowIsEnabled(WindowTopLevel(target))) return;  // behind a modal box
    // The middle of the tapped cell, relative to the window that was hit. With 9 by 26 cells,
    // column offset 2 and row offset 1 give x = 2*9+4 = 22 and y = 26+13 = 39.
    const auto x = static_cast<int16_t>((column - hit.column) * s.cell.width + s.cell.width / 2);
    const auto y = static_cast<int16_t>((row - hit.row) * s.cell.height + s.cell.height / 2);
    postTap(target, double_tap, PointerParam(x, y));
    return;
  }
}

void deliver(const InputEvent& e) {
  switch (e.kind) {
    // Nothing is queued for these. MessageWait still returns true, and MessageGet comes round
    // again, which reports a screen change before the next wait.
    case InputEvent::Kind::kNone:
    case InputEvent::Kind::kResize:
      return;
    case InputEvent::Kind::kKey: {
      MessageLParam flags = (e.shift ? kKeyFlagShift : 0) | (e.control ? kKeyFlagControl : 0);
      // When the key is the modifier itself, its own down and up messages suffice; adding the pair
      // would report it twice.
      const bool withShift = e.shift && e.virtual_key != kKeyShift;
      const bool withControl = e.control && e.virtual_key != kKeyControl;
      if (withShift) queueInput(WindowMessage::kKeyDown, kKeyShift, flags);
      if (withControl) queueInput(WindowMessage::kKeyDown, kKeyControl, flags);
      // The character travels above the low eight bits, which hold the flags. The modifiers nest
      // around the key: Shift down, Control down, key down, key up, Control up, Shift up.
      queueInput(WindowMessage::kKeyDown, e.virtual_key,
                 flags | (static_cast<MessageLParam>(e.character) << 8));
      queueInput(WindowMessage::kKeyUp, e.virtual_key, flags);
      if (withControl) queueInput(WindowMessage::kKeyUp, kKeyControl, flags & ~kKeyFlagControl);
      if (withShift) queueInput(WindowMessage::kKeyUp, kKeyShift, 0);
      return;
    }
    case InputEvent::Kind::kTap: {
      // The identifier is looked for in the topmost visible window only, so a tap by identifier
      // cannot reach a window behind it.
      const WindowHandle target = findDescendant(WindowTopmost(), e.identifier);
      if (target != kNoWindow) postTap(target, e.double_tap, kNoPointerPosition);
      return;
    }
    case InputEvent::Kind::kTapCell:
      tapCell(e.column, e.row, e.double_tap);
      return;
    case InputEvent::Kind::kCloseTopmost: {
      const WindowHandle top = WindowTopmost();
      // Posted, not sent, so the window closes from the message loop like any other message and
      // its procedure may decline.
      if (top != kNoWindow) MessagePost(top, WindowMessage::kClose);
      return;
    }
  }
}

}  // namespace

bool MessageWait() {
  WindowState& s = state();
  // True means "look at the queue again", not that a message is certain: some input events queue
  // nothing.
  if (!s.queue.empty()) return true;
  Backend* b = s.backend.get();
  if (b == nullptr) return false;
  // Reported before blocking, so the user sees the result of the messages handled so far while the
  // program waits.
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
      // No more input will come, so the caller gets an empty record. A quit message also ends the
      // loop with false, but there the record carries the exit code in wparam.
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
  // Put at the front, so the character is the next message out, ahead of the key-up already
  // queued. It goes to the window that got the key-down, even if the focus moves meanwhile. The
  // mask keeps the flags and strips the character.
  state().queue.push_front(
      {MessageRecord{message.window, WindowMessage::kChar, ch, message.lparam & 0xFF}, false});
  return true;
}

MessageResult MessageDispatch(const MessageRecord& message) {
  // Thread-like records without a window, and quit, are meant for the loop itself.
  if (message.message == WindowMessage::kQuit || message.window == kNoWindow) return 0;
  return MessageSend(message.window, message.message, message.wparam, message.lparam);
}

void MessageDiscardQueued() noexcept { state().queue.clear(); }

// ---- Focus and enabling ----

WindowHandle WindowSetFocus(WindowHandle window) noexcept {
  // Returns the window that had the focus. kNoWindow can mean either that none had it or that the
  // request was refused.
  WindowState& s = state();
  if (window != kNoWindow && live(window) == nullptr) return kNoWindow;
  const WindowHandle old = s.focus;
  if (old == window) return old;
  // Set before the messages, so a nested call from a handler works on the new value. The old
  // window is told who takes over, and the new one who had the focus.
  s.focus = window;
  if (live(old) != nullptr) {
    MessageSend(old, WindowMessage::kKillFocus, static_cast<MessageWParam>(window), 0);
  }
  // The kKillFocus handler may have moved the focus on or destroyed the window, so kSetFocus goes
  // out only if the change still holds.
  if (window != kNoWindow && s.focus == window && live(window) != nullptr) {
    MessageSend(window, WindowMessage::kSetFocus, static_cast<MessageWParam>(old), 0);
    const WindowHandle top = topLevelOf(window);
    // The window around the focus becomes active. Its default kActivate handling finds the focus
    // already inside and leaves it there.
    if (s.focus == window && top != s.active) activate(top);
  }
  return old;
}

WindowHandle WindowFocus() noexcept { return state().focus; }

// Returns whether the window was disabled before. The enabled field and the style bit change
// together, and kEnable is sent only on a real change.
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
  // A window is usable only if each of its ancestors is enabled too. Owners are not asked.
  for (Window* w = live(window); w != nullptr; w = find(w->parent)) {
    if (!w->enabled) return false;
  }
  return live(window) != nullptr;
}

// ---- Geometry ----

bool WindowGetRect(WindowHandle window, PixelRect* rect) noexcept {
  Window* w = find(window);
  if (w == nullptr || rect == nullptr) return false;
  // Each rectangle is stored relative to the parent, so the offsets of all ancestors are added up
  // to get screen coordinates.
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
    // Measured from the left and top that the move above may have just set, so a call that does
    // both gives the new size at the new place.
    r.right = r.left + std::max(0, width);
    r.bottom = r.top + std::max(0, height);
  }
  const bool moved = r.left != w->rect.left || r.top != w->rect.top;
  const bool sized = r.width() != w->rect.width() || r.height() != w->rect.height();
  w->rect = r;
  // The window now has a rectangle of its own, so a later kNormal must not put back the one saved
  // when it was maximized.
  w->maximized = false;
  if (moved) {
    MessageSend(window, WindowMessage::kMove, 0, PointerParam(static_cast<int16_t>(r.left),
                                                              static_cast<int16_t>(r.top)));
  }
  // The kMove handler may have destroyed the window.
  if (sized && live(window) != nullptr) {
    MessageSend(window, WindowMessage::kSize, 0, PointerParam(static_cast<int16_t>(r.width()),
                                                              static_cast<int16_t>(r.height())));
  }
  return true;
}

bool WindowClientToScreen(WindowHandle window, int32_t* x, int32_t* y) noexcept {
  PixelRect r;
  if (!WindowGetRect(window, &r)) return false;
  // The caller's values are both input and output: the window's screen origin is added to them.
  // Either pointer may be null.
  if (x != nullptr) *x += r.left;
  if (y != nullptr) *y += r.top;
  return true;
}

void SetCellSize(int16_t width, int16_t height) noexcept {
  // At least one pixel each way, so that no later division by the cell size meets zero.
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
  // Leaves a ring one cell wide around the work area, unless the grid is too small to have
  // anything inside it. For 80 by 25 cells of 9 by 26 pixels the area runs from (9, 26) to (711,
  // 624).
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
  // The last position that still shows a full page: a range of 0 to 99 with a page of 10 gives 90.
  // If the page exceeds the range, as with 0 to 4 and a page of 10, this is -5 and the next step
  // lifts it to the minimum.
  if (s.page > 0) highest = static_cast<int64_t>(s.maximum) - s.page + 1;
  highest = std::max<int64_t>(highest, s.minimum);
  // Runs whatever the mask says, so shrinking the range or growing the page also pulls an old
  // position back in. The return value tells the caller where it ended up.
  s.position = static_cast<int32_t>(std::clamp<int64_t>(s.position, s.minimum, highest));
  s.track_position = s.position;
  return s.position;
}

bool WindowScrollContents(WindowHandle window, int32_t dx, int32_t dy) noexcept {
  Window* w = live(window);
  if (w == nullptr) return false;
  // Only direct children are shifted; deeper ones follow because their rectangles are relative to
  // them. The rectangles change directly, without a kMove message.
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

}  // namespace zuda
