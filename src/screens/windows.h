// Screen windows: the window kinds and their classes, creation and placement on the screen, the
// window stack, showing and the modal loop, the window procedures that all screen windows share,
// scrolling and the status strip. Also the hooks through which these procedures and the controls
// of controls.h reach the screen run time, which installs them at start-up.
//
// Window stack (invariants):
//  1. At most kWindowStackCapacity (32) windows; each slot holds the handle, the index of the
//     screen shown on it (kNoScreen: none) and its show state (1 normal, 4 maximised, 0 hidden).
//  2. A z-order list of slot numbers: its last entry is the topmost window. A handle is on the
//     stack at most once.
//  3. Registering a known window moves it to the top and gives it the new screen index; a new
//     window takes a free slot; a 33rd window is refused (kNotFound, nothing changes).
//  4. Removing a window makes the one below it the topmost; that one is enabled and gets the
//     focus. The base window procedure removes a window when it is destroyed and posts the
//     program's quit message when the stack becomes empty.
//
// Modal loop states for window W: showing -> polling (non-blocking peek, MessageWait when the
// queue is empty) -> ended, when a quit message is seen, W is no longer the topmost window of the
// stack (or no longer exists), or input has ended for good. On the way out the queued messages
// are removed; a quit message that was not addressed to W is posted again so that the loops
// outside this one end too. Loops nest: a dialog opened from a dialog runs its own loop inside.
//
// Actions: screen windows and controls turn messages into 16-bit actions (low byte the code,
// high byte an argument) and hand them, with the control or window they came from, to the
// installed ActionDispatcher (the screen run time's dispatch). ControlDispatch adds the control
// layer's rule: a result made of flags (below 121) with bit 8 set posts the close request to the
// topmost window and has bits 4, 8 and 16 cleared; codes from 121 on (kUserCanceled cancelled,
// kBadUserData bad user data, ...) are handed back unchanged and close nothing. Reporting results
// of 122 and above is the dispatcher's part.
#pragma once

#include <cstdint>

#include "core/strval.h"
#include "platform/window.h"
#include "screens/geometry.h"

namespace zuda {

// ---- Hooks installed by the screen run time ----
// The run time's dispatch of an action; source is the control (or window) the event came from.
using ActionDispatcher = ErrCode (*)(uint16_t action, WindowHandle source) noexcept;
// The action of a KeyCode in the key map in effect (_KEYMAP); 0 = none.
using KeyMapLookup = uint16_t (*)(uint16_t keyCode) noexcept;
// Makes a screen (index in the screen stack) the current screen.
using ScreenSelector = void (*)(uint16_t screenIndex) noexcept;
// The current screen's index, or kNoScreen.
using CurrentScreenQuery = uint16_t (*)() noexcept;

void SetActionDispatcher(ActionDispatcher dispatcher) noexcept;
void SetKeyMapLookup(KeyMapLookup lookup) noexcept;
void SetScreenSelector(ScreenSelector select, CurrentScreenQuery current) noexcept;

inline constexpr uint16_t kNoScreen = 0xFFFF;

constexpr uint16_t MakeAction(uint8_t code, uint8_t argument) noexcept {
  return static_cast<uint16_t>(code | (argument << 8));
}

// Action codes produced by this layer.
namespace screen_action {
inline constexpr uint8_t kMenuButton = 16;      // main screens: a command, argument (id + 36) % 256
inline constexpr uint8_t kMainClosing = 17;     // close request of a main screen
inline constexpr uint8_t kPrivate1 = 18;        // private message 0x88E1 on a field control
inline constexpr uint8_t kPrivate0 = 23;        // private message 0x88E0; argument its low byte
inline constexpr uint8_t kScannerText = 24;     // scanned text pushed on environment section 30
inline constexpr uint8_t kCommand = 25;         // command button / Ok (100) / second button (101)
inline constexpr uint8_t kWindowClosing = 28;   // close request of dialogs and maintenance windows
inline constexpr uint8_t kFocusIn = 91;
inline constexpr uint8_t kFocusOut = 92;
inline constexpr uint8_t kListNotification = 94;
inline constexpr uint8_t kBecameCurrent = 95;
}  // namespace screen_action

// The installed dispatcher's answer (kBadInputData when none is installed).
[[nodiscard]] ErrCode SendScreenAction(uint16_t action, WindowHandle source) noexcept;
// SendScreenAction plus the close rule (see the opening note).
[[nodiscard]] ErrCode ControlDispatch(uint16_t action, WindowHandle source) noexcept;
// The installed key map's action for a KeyCode (0 when none is installed).
uint16_t KeyMapAction(uint16_t keyCode) noexcept;
// Posts the close request to the topmost window of the stack (none: nothing). False when there
// is no window.
bool RequestCloseTopmost() noexcept;

// ---- Kinds and classes ----
namespace window_kind {
inline constexpr uint8_t kMainScreen = 0;   // class: application name
inline constexpr uint8_t kLnMant = 1;
inline constexpr uint8_t kMant = 2;
inline constexpr uint8_t kMaintenance = 3;  // "MantDlg"
inline constexpr uint8_t kGrid = 4;
inline constexpr uint8_t kAccept = 5;       // "Dialogx"
inline constexpr uint8_t kDevSel = 6;
inline constexpr uint8_t kProgress = 7;
inline constexpr uint8_t kMaximized = 11;   // shown maximised
inline constexpr uint8_t kLast = 11;
}  // namespace window_kind

inline constexpr StrVal kWindowClassList = Lit(",LnMant,Mant,MantDlg,Grid,Dialogx,DevSel,Progress");
inline constexpr uint32_t kScreenWindowStyle = 0x80C80080;

// The class name of a kind, pushed: item kind + 1 of kWindowClassList; an empty item is the
// application name (environment slot (0, 2)), and when that is empty the fallback. kBadInputData
// for a kind above 11 or when all three are empty.
StrVal WindowKindClass(uint8_t kind, StrVal fallback) noexcept;

// ---- Creation and placement ----
// Creation flags.
inline constexpr uint16_t kWindowBelowFocus = 0x40;  // just below the control with the focus
// Show states.
inline constexpr uint8_t kShowHidden = 0;
inline constexpr uint8_t kShowNormal = 1;
inline constexpr uint8_t kShowMaximized = 4;
// Scroll bar allowance added to a window that needs one.
inline constexpr int32_t kScrollBarAllowance = 24;
// Offsets of a new window from the topmost window's top-left corner.
inline constexpr int32_t kCascadeX = 100;
inline constexpr int32_t kCascadeY = 60;

struct WindowRequest {
  uint8_t kind = window_kind::kAccept;
  uint16_t flags = 0;
  StrVal title = kEmptyText;
  uint16_t columns = kLastCell;  // kLastCell: the active metrics' columns
  uint16_t rows = kLastCell;     // kLastCell: the active metrics' rows
  WindowProcedure procedure = nullptr;  // null: the class's (or the platform default)
  StrVal class_name = kEmptyText;  // fallback class name when the kind and application name give none
};

// Where a window goes and how big it is: the outcome of placement.
struct WindowPlacement {
  PixelRect rect;               // screen pixels of the client area
  int32_t content_width = 0;     // the requested size before clipping
  int32_t content_height = 0;
  bool vertical_bar = false;
  bool horizontal_bar = false;
};

// The placement of a window of the given content size (see the placement rules in windows.cpp):
// below the focused control with kWindowBelowFocus, else cascaded from the topmost window of the
// stack, else centred (then cascaded when _SCRSTAT bit 8 is set); moved inside the work area when
// it fits, else clipped to it with the scroll bars it needs.
WindowPlacement PlaceWindow(uint16_t flags, int32_t content_width, int32_t content_height) noexcept;

// Creates a screen window (hidden; ShowTopmostWindow shows it), owned by the topmost window,
// registered on the stack with kNoScreen and show state 4 for kind 11, else 1. kNoWindow when
// the stack is full (nothing is created; LastError kWindowsControlError) or the class is bad; when
// the platform refuses the window, the program's quit message is posted as well.
WindowHandle ScreenWindowCreate(const WindowRequest& request) noexcept;
bool SetWindowTitle(WindowHandle window, StrVal title) noexcept;

// ---- The window stack ----
inline constexpr uint16_t kWindowStackCapacity = 32;

struct WindowStackEntry {
  WindowHandle handle = kNoWindow;
  uint16_t screen = kNoScreen;
  uint8_t show_state = kShowNormal;
  WindowHandle last_focus = kNoWindow;  // the control of it that last had the focus
};

// Slot number, or kNotFound when the stack is full or the handle is no window. Windows that no
// longer exist (destroyed without the base procedure) are forgotten by every stack operation.
uint16_t WindowStackRegister(WindowHandle window, uint16_t screen) noexcept;
// Slot number of a window, or kNotFound.
uint16_t WindowStackFind(WindowHandle window) noexcept;
bool WindowStackEntryOf(WindowHandle window, WindowStackEntry* entry) noexcept;
WindowHandle WindowStackTopmost() noexcept;
uint16_t WindowStackCount() noexcept;
// Removes a window; the one below becomes topmost, is enabled and gets the focus. False when it
// is not on the stack.
bool WindowStackRemove(WindowHandle window) noexcept;
// Show state of the topmost window.
void WindowStackSetShowState(uint8_t show_state) noexcept;
bool WindowStackSetScreen(WindowHandle window, uint16_t screen) noexcept;
uint16_t WindowStackScreen(WindowHandle window) noexcept;
// Remembers the control of a stacked window that received the focus.
void WindowStackNoteFocus(WindowHandle control) noexcept;
// Empties the stack (start of a run, tests).
void WindowStackReset() noexcept;

// ---- Show and the modal loop ----
enum class ModalEnd : uint8_t { kWindowGone, kQuit, kInputEnded };

// Shows the topmost window (maximised for show state 4) and updates it. False when there is none.
bool ShowTopmostWindow() noexcept;
// Takes the queued messages, translating and dispatching each; stops at a quit message, which it
// takes off the queue and reports (quitWindow, when given, receives its window). True when a quit
// message was seen.
bool PumpMessages(WindowHandle* quitWindow = nullptr) noexcept;
// The modal loop for window (see the opening note).
ModalEnd ModalLoop(WindowHandle window) noexcept;
// Posts the quit message addressed to window (its modal loop ends).
void EndModalLoop(WindowHandle window) noexcept;

// ---- Window procedures ----
// The base: destruction leaves the stack (the last window posts the program's quit), focus
// selects or takes the current screen (actions 91 / 95), Escape on the window asks it to close,
// private message 0x88E0 dispatches 23 with the low byte of its parameter.
MessageResult BaseWindowProcedure(WindowHandle window, WindowMessage message, MessageWParam wparam,
                                  MessageLParam lparam);
// Main screens (kind 0): close request -> 17, closes when the answer is not 0; a click command
// dispatches 16 with argument (identifier + 36) % 256.
MessageResult MainScreenProcedure(WindowHandle window, WindowMessage message, MessageWParam wparam,
                                  MessageLParam lparam);
// Maintenance windows: close request -> 28, closes when the answer is not 0; a click command is
// turned into an action by its identifier (_LASTKEY = 4); scroll requests scroll.
MessageResult MaintenanceWindowProcedure(WindowHandle window, WindowMessage message,
                                         MessageWParam wparam, MessageLParam lparam);
// Accept dialogs: as maintenance windows; a double click (notification 2) from a control presses
// the Ok button, notification 9 sets _LASTKEY to 4 and dispatches 94.
MessageResult AcceptDialogProcedure(WindowHandle window, WindowMessage message,
                                    MessageWParam wparam, MessageLParam lparam);

// ---- Scrolling ----
// Scroll request (kScrollLineUp ... kScrollBottom of window.h) on a bar: line step 2 pixels, page
// step the cell height (vertical) or width (horizontal), thumb tracking to track_position; the
// position stays in the bar's range and the contents move by the difference. Returns the new
// position.
int32_t ScrollWindow(WindowHandle window, ScrollBar bar, uint16_t request,
                     int32_t track_position) noexcept;

// ---- Status strip ----
// The maker's web address shown at the end of the strip. Until set it is the ZUDA_WEB setting.
void SetMakerWebAddress(StrVal address) noexcept;
// The title text of a strip line, pushed: " %s  |  %s  |  %s %s |  " + web address + "  ", with
// the strip text (empty: the application title (0, 3)), today in date format 1, item 2 of
// (0, 11) and the last name of the application folder (0, 5).
StrVal StatusStripText(StrVal text) noexcept;
// Sets that text as the title of the topmost window. 0, or kWindowsControlError when there is no
// window.
[[nodiscard]] ErrCode SetStatusStrip(StrVal text) noexcept;

}  // namespace zuda
