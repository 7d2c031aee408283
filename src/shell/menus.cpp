// Menu files, the menu command stack and the menu window; see menus.h.
//
// The entries are read straight from the file, line by line, so a menu of any length needs no
// room in the environment table beyond the commands of its own level.
#include "shell/menus.h"

#include <cstdio>
#include <cstring>

#include "core/blocks.h"
#include "core/env_table.h"
#include "core/string_area.h"
#include "core/text.h"
#include "expr/store.h"
#include "messages/report.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "screens/controls.h"
#include "screens/geometry.h"
#include "screens/screen_def.h"
#include "screens/windows.h"
#include "shell/commands.h"

namespace zuda {
namespace {

constexpr StrVal kMenuWindowClass = Lit("MainScreen");
// The key line of a menu window.
constexpr StrVal kMenuKeys = Lit("Up/Down Move  Enter Open  F1 Help  Esc Close");
constexpr StrVal kMenuKeysNoEntries = Lit("F1 Help  Esc Close");

// ---- the open menu windows ------------------------------------------------------------------

struct OpenMenuRecord {
  WindowHandle window = kNoWindow;
  uint16_t base = 0;
  uint16_t count = 0;
};

OpenMenuRecord g_menus[kWindowStackCapacity];
uint16_t g_menuCount = 0;

OpenMenuRecord* findMenu(WindowHandle window) noexcept {
  for (uint16_t i = 0; i < g_menuCount; ++i) {
    if (g_menus[i].window == window) return &g_menus[i];
  }
  return nullptr;
}

bool addMenu(WindowHandle window, uint16_t base, uint16_t count) noexcept {
  if (g_menuCount >= kWindowStackCapacity) return false;
  g_menus[g_menuCount++] = OpenMenuRecord{window, base, count};
  return true;
}

// Forgets a menu window and cuts section 5 back to the end of the commands of the menu windows
// still open.
void dropMenu(WindowHandle window) noexcept {
  uint16_t kept = 0;
  uint16_t end = 0;
  bool found = false;
  for (uint16_t i = 0; i < g_menuCount; ++i) {
    if (g_menus[i].window == window) {
      found = true;
      continue;
    }
    const uint16_t top = static_cast<uint16_t>(g_menus[i].base + g_menus[i].count);
    if (top > end) end = top;
    g_menus[kept++] = g_menus[i];
  }
  g_menuCount = kept;
  if (found && EnvExists() && EnvCount(env::kMenuStack) > end) {
    (void)EnvTruncate(env::kMenuStack, end);
  }
}

// ---- reading the menu file ------------------------------------------------------------------

uint16_t tabCount(StrVal line) noexcept {
  uint16_t n = 0;
  for (uint16_t i = 0; i < line.length; ++i) n += line.text[i] == '\t' ? 1 : 0;
  return n;
}

bool holdsOnlyBlanks(StrVal line) noexcept {
  for (uint16_t i = 0; i < line.length; ++i) {
    if (line.text[i] != ' ' && line.text[i] != '\t') return false;
  }
  return true;
}

StrVal afterLeadingTabs(StrVal line) noexcept {
  uint16_t i = 0;
  while (i < line.length && line.text[i] == '\t') ++i;
  return StrVal{line.text + i, static_cast<uint16_t>(line.length - i)};
}

bool equalsIgnoringCase(StrVal a, StrVal b) noexcept {
  if (a.IsError() || b.IsError() || a.length != b.length) return false;
  for (uint16_t i = 0; i < a.length; ++i) {
    char x = a.text[i];
    char y = b.text[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// Opens the menu file, by its name or in the document folders; kNotFound when it does not open.
uint16_t openMenuFile(StrVal file) noexcept {
  AreaFrame frame;
  if (file.IsError() || file.length == 0) return kNotFound;
  const StrVal extension = PathParts(file, part::kExtension);
  const StrVal name =
      equalsIgnoringCase(extension, kMenuExtension) ? file : PathAddExtension(file, kMenuExtension);
  if (name.IsError()) return kNotFound;
  const StrVal found = FindInFolders(EnvRead(env::kRuntime, env::kDocPath), name);
  if (found.IsError() || found.length == 0) return kNotFound;
  const uint16_t slot = FileOpen(found, fileflag::kReadQuiet);
  return !FileOpenFailed(slot) && !FileIsConsole(slot) ? slot : kNotFound;
}

// "n,n,...,n" of the path's steps followed by `extra`, into buffer; its length.
uint16_t pathText(const MenuPath& path, int32_t extra, char* buffer, size_t size) noexcept {
  size_t used = 0;
  for (uint16_t i = 0; i <= path.depth && used < size; ++i) {
    const int32_t step = i < path.depth ? path.steps[i] : extra;
    const int n = std::snprintf(buffer + used, size - used, i == 0 ? "%d" : ",%d",
                                static_cast<int>(step));
    if (n < 0) break;
    used += static_cast<size_t>(n);
  }
  return static_cast<uint16_t>(used < size ? used : size - 1);
}

// The command written for an entry without one: it opens the entry's children.
StrVal submenuCommand(const MenuReference& ref, uint16_t entry) noexcept {
  char steps[kMaxMenuDepth * 12 + 16];
  const uint16_t length = pathText(ref.path, entry, steps, sizeof steps);
  const uint32_t room = static_cast<uint32_t>(ref.screen.length) + length + 16;
  return AreaFormat(static_cast<uint16_t>(room < 0xFFFF ? room : 0xFFFF), "Menu %.*s,(%.*s)",
                    static_cast<int>(ref.screen.length), ref.screen.text,
                    static_cast<int>(length), steps);
}

// ---- the menu window ------------------------------------------------------------------------

void selectScreenOf(WindowHandle window) noexcept {
  const uint16_t screen = ScreenOfWindow(window);
  if (screen != kNotFound) ScreenSelect(screen);
}

// The option button of the window with the focus: its entry number, or -1.
int32_t focusedEntry(WindowHandle window, uint16_t count) noexcept {
  const WindowHandle focus = WindowFocus();
  if (focus == kNoWindow || WindowParent(focus) != window) return -1;
  const uint16_t id = WindowIdentifier(focus);
  if (id < kMenuButtonBase || id >= kMenuButtonBase + count) return -1;
  return id - kMenuButtonBase;
}

void focusEntry(WindowHandle window, int32_t entry) noexcept {
  const WindowHandle button =
      WindowFindChild(window, static_cast<uint16_t>(kMenuButtonBase + entry));
  if (button == kNoWindow) return;
  WindowSetFocus(button);
  WindowStackNoteFocus(button);
}

// Keys from the window or passed up by its buttons: Tab, Down and Right move to the next entry,
// Shift+Tab, Up and Left to the previous one (both wrap), Enter presses the entry with the focus.
bool menuKey(WindowHandle window, MessageWParam key, MessageLParam flags) noexcept {
  const OpenMenuRecord* menu = findMenu(window);
  if (menu == nullptr || menu->count == 0) return false;
  const uint16_t count = menu->count;
  const int32_t current = focusedEntry(window, count);
  const bool back = key == kKeyUp || key == kKeyLeft ||
                    (key == kKeyTab && (flags & kKeyFlagShift) != 0);
  const bool forward =
      !back && (key == kKeyDown || key == kKeyRight || key == kKeyTab);
  if (back || forward) {
    int32_t next = 0;
    if (current < 0) {
      next = back ? count - 1 : 0;
    } else {
      next = (current + (back ? count - 1 : 1)) % count;
    }
    focusEntry(window, next);
    return true;
  }
  if (key == kKeyEnter) {
    if (current >= 0) {
      MessageSend(WindowFindChild(window, static_cast<uint16_t>(kMenuButtonBase + current)),
                  WindowMessage::kButtonClick);
    }
    return true;
  }
  return false;
}

// The main screen procedure with what a menu adds: actions always reach the screen of this
// window, keys move among the entries, the first entry takes the focus when the window gets it,
// and the window's commands leave section 5 when it is destroyed.
MessageResult menuWindowProcedure(WindowHandle window, WindowMessage message,
                                  MessageWParam wparam, MessageLParam lparam) {
  switch (message) {
    case WindowMessage::kDestroy: {
      if (BlockTableExists()) {
        const uint16_t screen = ScreenOfWindow(window);
        if (screen != kNotFound) (void)ScreenClose(screen);
      }
      dropMenu(window);
      return MainScreenProcedure(window, message, wparam, lparam);
    }
    case WindowMessage::kCommand:
    case WindowMessage::kClose:
      selectScreenOf(window);
      return MainScreenProcedure(window, message, wparam, lparam);
    case WindowMessage::kKeyDown:
      if (menuKey(window, wparam, lparam)) return 0;
      selectScreenOf(window);
      if (wparam == kKeyF1) {
        // F1 is the menu's help, as on every other window.
        (void)SetIntegerVar(sysint::kLastKey, static_cast<int16_t>(keycode::kF1));
        (void)ControlDispatch(MakeAction(action::kHelp, 0), window);
        return 0;
      }
      return MainScreenProcedure(window, message, wparam, lparam);
    case WindowMessage::kSetFocus: {
      const MessageResult r = MainScreenProcedure(window, message, wparam, lparam);
      if (WindowFocus() == window && findMenu(window) != nullptr) focusEntry(window, 0);
      return r;
    }
    default:
      return MainScreenProcedure(window, message, wparam, lparam);
  }
}

// The window's client area grows (inside the work area) to hold the buttons below `bottom`.
void holdButtons(WindowHandle window, int32_t bottom) noexcept {
  PixelRect client;
  PixelRect rect;
  if (!WindowGetClientRect(window, &client) || !WindowGetRect(window, &rect)) return;
  const int32_t wanted = bottom + 1;
  if (wanted <= client.height()) return;
  const PixelRect work = ScreenWorkArea();
  const int32_t room = work.bottom - rect.top;
  const int32_t height = wanted < room ? wanted : (room > client.height() ? room : client.height());
  WindowSetPosition(window, 0, 0, rect.width(), height, kPositionNoMove);
}

void dropQueuedTexts(uint16_t before) noexcept {
  while (EnvCount(env::kSecondQueue) > before) (void)EnvDelete(env::kSecondQueue, before);
}

uint16_t windowSize(int32_t value) noexcept {
  return value > 0 && value < kLastCell ? static_cast<uint16_t>(value) : kLastCell;
}

}  // namespace

MenuReference ParseMenuReference(StrVal reference) noexcept {
  MenuReference ref;
  if (reference.IsError()) {
    ref.screen = ref.file = kEmptyText;
    ref.path.valid = false;
    return ref;
  }
  const uint16_t open = FindChar(reference, 0, '(', false);
  StrVal path = kEmptyText;
  if (open == kNotFound) {
    ref.screen = reference;
  } else {
    ref.screen = StrVal{reference.text, open};
    path = StrVal{reference.text + open + 1, static_cast<uint16_t>(reference.length - open - 1)};
    const uint16_t close = FindLastChar(path, ')', false);
    if (close != kNotFound) path.length = close;
  }
  ref.file = TrimBlanks(Item(Item(ref.screen, ',', 1), ';', 1), kTrimBoth);
  path = TrimBlanks(path, kTrimBoth);
  const uint16_t steps = ItemCount(path, ',');
  if (steps > kMaxMenuDepth) {
    ref.path.valid = false;
    return ref;
  }
  ref.path.depth = steps;
  for (uint16_t i = 0; i < steps; ++i) {
    ref.path.steps[i] = NumberReading(TrimBlanks(Item(path, ',', i + 1), kTrimBoth));
  }
  return ref;
}

MenuEntries ReadMenuEntries(StrVal reference) noexcept {
  MenuEntries out;
  const AreaMark mark = AreaTop();
  out.base = EnvCount(env::kMenuStack);
  out.labels = out.title = kEmptyText;
  if (const ErrCode e = StrCheck(reference)) {
    out.result = e;
    out.labels = AreaPushCopy(kEmptyText);
    out.title = AreaPushCopy(kEmptyText);
    return out;
  }
  const MenuReference ref = ParseMenuReference(reference);
  char title[128];
  uint16_t titleLength = 0;
  StrVal labels = kEmptyText;  // pushed directly above mark once there is an entry

  const uint16_t slot = ref.path.valid ? openMenuFile(ref.file) : kNotFound;
  if (slot != kNotFound) {
    const uint16_t n = ref.path.depth;
    uint16_t d = 0;     // the depth the walk has reached
    int32_t s = 0;      // sibling counter at that depth
    for (;;) {
      const AreaMark lineMark = AreaTop();
      const StrVal line = FileReadToArea(slot, kFileCurrent, kReadLine);
      if (line.IsError()) break;  // the end of the file (or a read failure: what was read stands)
      if (holdsOnlyBlanks(line)) {
        AreaRelease(lineMark);
        continue;
      }
      const uint16_t depth = tabCount(line);
      // A line above the level reached ends the chosen subtree: nothing after it belongs to it.
      if (depth < d) break;
      const StrVal text = afterLeadingTabs(line);
      const TextSpan labelSpan = ItemPosition(text, ',', 1);
      const StrVal label{text.text, labelSpan.length};
      if (d < n) {
        if (depth == d) {
          if (s == ref.path.steps[d]) {
            ++d;
            s = 0;
            titleLength = static_cast<uint16_t>(label.length < sizeof title ? label.length
                                                                            : sizeof title);
            std::memcpy(title, label.text, titleLength);
          } else {
            ++s;
          }
        }
        AreaRelease(lineMark);
        continue;
      }
      if (depth != n) {
        AreaRelease(lineMark);
        continue;
      }
      if (out.count >= kMaxMenuEntries) break;
      // An entry of the menu: its command on section 5, its label on the list.
      const StrVal rest = labelSpan.length < text.length
                              ? StrVal{text.text + labelSpan.length + 1,
                                       static_cast<uint16_t>(text.length - labelSpan.length - 1)}
                              : kEmptyText;
      StrVal command = TrimBlanks(rest, kTrimBoth);
      if (command.length == 0) command = submenuCommand(ref, out.count);
      ErrCode e = StrCheck(command);
      if (e == 0) {
        e = EnvWrite(env::kMenuStack, static_cast<uint16_t>(out.base + out.count), command);
      }
      StrVal joined = kEmptyText;
      if (e == 0) {
        joined = out.count == 0 ? AreaPushCopy(label)
                                : AreaConcat(AreaConcat(labels, Lit(",")), label);
        e = StrCheck(joined);
      }
      if (e != 0) {
        out.result = e;
        (void)EnvTruncate(env::kMenuStack, out.base);
        out.count = 0;
        break;
      }
      labels = AreaReturn(mark, joined);
      ++out.count;
    }
    FileClose(slot);
  }
  if (out.result != 0 || out.count == 0) labels = kEmptyText;
  // The labels stay directly above the mark (what the walk pushed above them goes), then the
  // title.
  out.labels = AreaReturn(mark, labels);
  out.title = AreaPushCopy(StrVal{title, titleLength});
  return out;
}

ErrCode OpenMenu(StrVal reference) noexcept {
  if (const ErrCode e = StrCheck(reference)) return e;
  AreaFrame frame;
  const MenuReference ref = ParseMenuReference(reference);
  // The window values of the screen reference.
  const StrVal first = Item(ref.screen, ',', 1);
  const StrVal number = TrimBlanks(Item(ref.screen, ',', 2), kTrimBoth);
  const StrVal named = TrimBlanks(Item(first, ';', 2), kTrimBoth);
  const StrVal definition = named.length != 0 ? named : AreaConcat(ref.file, number);
  const int32_t columns = ItemAsNumber(ref.screen, ',', 3);
  const int32_t rows = ItemAsNumber(ref.screen, ',', 4);
  if (const ErrCode e = StrCheck(definition)) return e;

  GridSetBaseLayout(0, 1, 1, 0);
  SetIntegerBits(sysint::kScrStat, kMenuScreenLoadBits);
  const auto resetGrid = [&]() noexcept {
    GridSetBaseLayout(0, 0, 0, 0);
    if (columns != 0 || rows != 0) GridClearOverride();
  };

  WindowRequest request;
  request.kind = window_kind::kMainScreen;
  request.columns = windowSize(columns);
  request.rows = windowSize(rows);
  request.procedure = menuWindowProcedure;
  request.class_name = kMenuWindowClass;  // when the application has no name yet
  const WindowHandle window = ScreenWindowCreate(request);
  if (window == kNoWindow) {
    ClearIntegerBits(sysint::kScrStat, kMenuScreenLoadBits);
    resetGrid();
    return kMenuWindowFailed;
  }

  ScreenLoadRequest load;
  load.file = ref.file;
  load.name = definition;
  load.number = static_cast<uint16_t>(NumberReading(number));
  load.columns = static_cast<int16_t>(columns);
  load.rows = static_cast<int16_t>(rows);
  const uint16_t queued = EnvCount(env::kSecondQueue);
  ErrCode result = ScreenOpen(load, window, kEmptyText);
  ClearIntegerBits(sysint::kScrStat, kMenuScreenLoadBits);
  // The menu shows no text lines of its screen file; they are not kept either.
  dropQueuedTexts(queued);
  if (result != 0) {
    WindowDestroy(window);
    resetGrid();
    return result;
  }

  const MenuEntries entries = ReadMenuEntries(reference);
  result = entries.result;
  if (result == 0 && !addMenu(window, entries.base, entries.count)) {
    (void)EnvTruncate(env::kMenuStack, entries.base);
    result = err::kWindowsControlError;
  }
  if (result == 0 && entries.count > 0) {
    const ButtonGridResult grid =
        CreateButtonGrid(window, entries.labels, kMenuButtonBase, kButtonGridKeysToParent);
    result = grid.result;
    if (result == 0) holdButtons(window, grid.bottom);
  }
  if (result == 0) (void)SetKeyLine(window, entries.count > 0 ? kMenuKeys : kMenuKeysNoEntries);
  if (result != 0) {
    WindowDestroy(window);  // closes its screen and gives its commands back
    resetGrid();
    return result;
  }
  if (WindowText(window).length == 0) {
    const StrVal title = entries.title.length != 0
                             ? Unquote(TrimBlanks(entries.title, kTrimBoth))
                             : EnvRead(env::kRuntime, env::kApDesc);
    SetWindowTitle(window, title);
  }
  resetGrid();
  selectScreenOf(window);
  ScreenSetHandlers(MenuWindowHandler, nullptr, nullptr);
  ShowTopmostWindow();
  return 0;
}

ErrCode MenuWindowHandler(ScreenAction a) noexcept {
  const ScreenInstance* screen = ScreenAt();
  if (screen == nullptr) return err::kScreenStructError;
  const WindowHandle window = screen->window;
  switch (ActionCodeOf(a)) {
    case action::kOptionButton: {
      const OpenMenuRecord* menu = findMenu(window);
      const uint8_t entry = ActionArgument(a);
      if (menu == nullptr || entry >= menu->count) return 0;
      AreaFrame frame;
      const StrVal command =
          AreaPushCopy(EnvRead(env::kMenuStack, static_cast<uint16_t>(menu->base + entry)));
      const ErrCode r = RunCommandLine(command, DefaultCommand);
      // The command's handler reports its own errors; what still comes back is shown here.
      if (r != 0 && r != err::kUserCanceled) ReportError(r);
      return 0;
    }
    case action::kMainClosing:
    case action::kWindowClosing:
      (void)ScreenClose(ScreenOfWindow(window));
      return kResultClosing;
    case action::kHelp:
      // The help verb shows its own failures.
      (void)DefaultCommand(CommandCode(verb::kHelp, 0), kEmptyText);
      return 0;
    default:
      return 0;
  }
}

uint16_t OpenMenuCount() noexcept { return g_menuCount; }

bool MenuCommandRange(WindowHandle window, uint16_t* base, uint16_t* count) noexcept {
  const OpenMenuRecord* menu = findMenu(window);
  if (menu == nullptr) return false;
  if (base != nullptr) *base = menu->base;
  if (count != nullptr) *count = menu->count;
  return true;
}

void ForgetOpenMenus() noexcept { g_menuCount = 0; }

}  // namespace zuda
