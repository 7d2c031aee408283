// The window layer: an in-process window system that everything above src/platform uses for
// windows, controls, message boxes and keyboard and pointer input.
//
// What it owns and its invariants:
//  1. Every window has a handle (a 32-bit number, never reused in a run; 0 = none), a class, a
//     window procedure, a style, a text, a pixel rectangle, an identifier, a parent (child
//     windows) or an owner (top-level windows), and its children in creation order.
//  2. Top-level windows form one z-order; the topmost visible one is the active window. Showing
//     a window raises and activates it; the default procedure gives an activated window the
//     focus unless the focus is already inside it.
//  3. At most one window has the focus. Focus moves at once: the old window gets kKillFocus and
//     the new one kSetFocus before WindowSetFocus returns.
//  4. Destroying a window destroys its owned top-level windows and its children; each gets
//     kDestroy (the parent before its children) while it still exists, then all of them are gone
//     and their handles are invalid. A destroyed window never has the focus.
//  5. Posted messages wait in one queue in order. MessagePeek takes only what is queued and never
//     blocks. Input (keys, characters, taps) enters the queue only through MessageWait, which may
//     block in the back end's input wait (never spinning the CPU). Key messages are addressed to
//     the window that has the focus when they are taken off the queue.
//  6. Every text handed to this layer (window texts, titles, list items, message box texts) is
//     stored in its platform form (PlatformText: the accented vowels become plain ones). Texts
//     are Windows-1252 bytes; texts read back are views of the stored bytes, valid until the
//     window's text changes or the window is destroyed.
//
// Geometry is in pixels. The screen is a grid of character cells of the current cell size
// (SetCellSize; 9 x 26 until the shell pushes another font); a pixel position is drawn in the cell
// whose edge is nearest (x = w * c + 1 lands in column c, a shift of a quarter cell to the left
// stays in it). The full-screen size is columns x cell width by rows x cell height. A top-level
// window's frame and caption are drawn in the ring of cells just outside its rectangle, so its
// client area is the whole rectangle; the work area leaves that ring free at the screen's edges.
//
// The message loop of a caller:
//     MessageRecord m;
//     while (MessageGet(&m)) { MessageTranslate(m); MessageDispatch(m); }
// A loop that must not block tests MessagePeek and, when it finds nothing, calls MessageWait()
// before peeking again. To throw away queued messages, call MessageDiscardQueued (a peek loop
// would do the same, since peeking never takes input).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/strval.h"

namespace zuda {

using WindowHandle = uint32_t;
inline constexpr WindowHandle kNoWindow = 0;

using MessageWParam = uintptr_t;
using MessageLParam = intptr_t;
using MessageResult = intptr_t;

// Messages. Any 32-bit number may be sent or posted; these are the ones the layer knows.
enum class WindowMessage : uint32_t {
  kNull = 0x0000,
  kCreate = 0x0001,        // sent during WindowCreate; a result of -1 makes the creation fail
  kDestroy = 0x0002,       // the window is being destroyed (children still exist)
  kMove = 0x0003,          // position changed
  kSize = 0x0005,          // size changed
  kActivate = 0x0006,      // wparam 1: became the active window, 0: no longer active
  kSetFocus = 0x0007,      // wparam: the window that lost the focus
  kKillFocus = 0x0008,     // wparam: the window that receives the focus
  kEnable = 0x000A,        // wparam 1 enabled, 0 disabled
  kSetText = 0x000C,       // lparam: const StrVal* (the platform rule is applied when stored)
  kGetText = 0x000D,       // lparam: StrVal* receiving a view of the text; result: its length
  kGetTextLength = 0x000E,
  kClose = 0x0010,         // close request; the default procedure destroys the window
  kQuit = 0x0012,          // never dispatched; wparam: the exit code given to MessagePostQuit
  kShowWindow = 0x0018,    // wparam 1 shown, 0 hidden
  kSetFont = 0x0030,       // wparam: font number (kept; every font draws in the cell grid)
  kGetFont = 0x0031,
  kKeyDown = 0x0100,       // wparam: virtual key; lparam: KeyFlags
  kKeyUp = 0x0101,         // wparam: virtual key; lparam: KeyFlags
  kChar = 0x0102,          // wparam: the Windows-1252 byte of the character
  kCommand = 0x0111,       // wparam: MakeCommandParam(identifier, notification); lparam: control
  kHScroll = 0x0114,       // wparam: ScrollRequest | track position << 16; lparam: 0
  kVScroll = 0x0115,
  kPointerDown = 0x0201,   // lparam: PointerParam(x, y) in client pixels (kNoPointerPosition: none)
  kPointerUp = 0x0202,
  kPointerDoubleClick = 0x0203,

  // Edit controls.
  kEditGetSelection = 0x0400,  // wparam: uint32_t* start, lparam: uint32_t* end (either null)
  kEditSetSelection = 0x0401,  // wparam: start, lparam: end (-1: to the end); start -1 clears
  kEditReplaceSelection = 0x0402,  // lparam: const StrVal*
  kEditSetLimit = 0x0403,          // wparam: most characters (0: the largest, 65535)
  kEditGetLimit = 0x0404,
  kEditSetReadOnly = 0x0405,       // wparam 1 read-only, 0 editable
  // Buttons.
  kButtonGetCheck = 0x0420,   // result: kUnchecked / kChecked
  kButtonSetCheck = 0x0421,   // wparam: kUnchecked / kChecked
  kButtonGetPushed = 0x0422,  // result: 1 when shown pushed
  kButtonSetPushed = 0x0423,  // wparam 1 pushed look, 0 normal
  kButtonClick = 0x0424,      // acts as a tap: the parent gets the click notification
  // List boxes.
  kListAddItem = 0x0440,      // lparam: const StrVal*; result: index of the new item
  kListInsertItem = 0x0441,   // wparam: index (-1: at the end); lparam: const StrVal*
  kListDeleteItem = 0x0442,   // wparam: index; result: items left, or -1
  kListClear = 0x0443,
  kListGetCount = 0x0444,
  kListSetSelection = 0x0445,  // wparam: index (-1: none); result: -1 when out of range
  kListGetSelection = 0x0446,  // result: index, or -1
  kListGetItemText = 0x0447,   // wparam: index; lparam: StrVal* receiving a view; result: length or -1
  kListSetTopIndex = 0x0448,
  kListGetTopIndex = 0x0449,
  kListSetItemHeight = 0x044A,  // wparam: pixels (kept; every item takes one cell row)

  // Private messages of the screens (numbers fixed by the system).
  kPrivate0 = 0x88E0,
  kPrivate1 = 0x88E1,
  kUser = 0x0800,  // first number free for callers
};

struct MessageRecord {
  WindowHandle window = kNoWindow;
  WindowMessage message = WindowMessage::kNull;
  MessageWParam wparam = 0;
  MessageLParam lparam = 0;
};

using WindowProcedure = MessageResult (*)(WindowHandle window, WindowMessage message,
                                          MessageWParam wparam, MessageLParam lparam);

// ---- Styles (bit values as the screens compute them) ----
inline constexpr uint32_t kStylePopup = 0x80000000;
inline constexpr uint32_t kStyleChild = 0x40000000;
inline constexpr uint32_t kStyleVisible = 0x10000000;
inline constexpr uint32_t kStyleDisabled = 0x08000000;
inline constexpr uint32_t kStyleCaption = 0x00C00000;  // title bar (includes the border)
inline constexpr uint32_t kStyleBorder = 0x00800000;
inline constexpr uint32_t kStyleVScroll = 0x00200000;
inline constexpr uint32_t kStyleHScroll = 0x00100000;
inline constexpr uint32_t kStyleSystemMenu = 0x00080000;
inline constexpr uint32_t kStyleTabStop = 0x00010000;
inline constexpr uint32_t kExStyleDialogFrame = 0x00000001;
inline constexpr uint32_t kExStyleSunken = 0x00000200;
// STATIC
inline constexpr uint32_t kStaticLeft = 0x0000;
inline constexpr uint32_t kStaticCenter = 0x0001;
inline constexpr uint32_t kStaticRight = 0x0002;
// EDIT
inline constexpr uint32_t kEditCenter = 0x0001;
inline constexpr uint32_t kEditRight = 0x0002;
inline constexpr uint32_t kEditPassword = 0x0020;
inline constexpr uint32_t kEditAutoHScroll = 0x0080;
inline constexpr uint32_t kEditReadOnly = 0x0800;
// BUTTON: the low four bits are the kind.
inline constexpr uint32_t kButtonKindMask = 0x000F;
inline constexpr uint32_t kButtonPush = 0x0000;
inline constexpr uint32_t kButtonDefaultPush = 0x0001;
inline constexpr uint32_t kButtonCheckBox = 0x0002;      // the owner toggles it
inline constexpr uint32_t kButtonAutoCheckBox = 0x0003;  // toggles itself on a click
inline constexpr uint32_t kButtonRadio = 0x0004;
inline constexpr uint32_t kButtonGroupBox = 0x0007;
inline constexpr uint32_t kButtonAutoRadio = 0x0009;
inline constexpr uint32_t kButtonOwnerDrawn = 0x000B;    // drawn as a push button with its text
// LISTBOX (list boxes always notify the parent; items keep their order unless kListSort).
inline constexpr uint32_t kListNotify = 0x0001;
inline constexpr uint32_t kListSort = 0x0002;
inline constexpr uint32_t kUnchecked = 0;
inline constexpr uint32_t kChecked = 1;

// Notification codes carried by kCommand (the high half of wparam).
inline constexpr uint16_t kNotifyClick = 0;            // button pressed (or menu/accelerator)
inline constexpr uint16_t kNotifySelectionChange = 1;  // list box selection moved by the user
inline constexpr uint16_t kNotifyDoubleClick = 2;      // double tap on a list box or a button
inline constexpr uint16_t kNotifyEditChange = 0x0300;  // the user changed an edit's text

constexpr MessageWParam MakeCommandParam(uint16_t identifier, uint16_t notification) noexcept {
  return static_cast<MessageWParam>(identifier) | (static_cast<MessageWParam>(notification) << 16);
}
constexpr uint16_t CommandIdentifier(MessageWParam wparam) noexcept {
  return static_cast<uint16_t>(wparam & 0xFFFF);
}
constexpr uint16_t CommandNotification(MessageWParam wparam) noexcept {
  return static_cast<uint16_t>((wparam >> 16) & 0xFFFF);
}

// ---- Keys: virtual key numbers of kKeyDown / kKeyUp. Letters and digits are their upper-case
// ASCII codes ('A' = 65, '0' = 48); other printable characters come with virtual key 0. ----
inline constexpr uint16_t kKeyBackspace = 8;
inline constexpr uint16_t kKeyTab = 9;
inline constexpr uint16_t kKeyEnter = 13;
inline constexpr uint16_t kKeyShift = 16;
inline constexpr uint16_t kKeyControl = 17;
inline constexpr uint16_t kKeyEscape = 27;
inline constexpr uint16_t kKeySpace = 32;
inline constexpr uint16_t kKeyPageUp = 33;
inline constexpr uint16_t kKeyPageDown = 34;
inline constexpr uint16_t kKeyEnd = 35;
inline constexpr uint16_t kKeyHome = 36;
inline constexpr uint16_t kKeyLeft = 37;
inline constexpr uint16_t kKeyUp = 38;
inline constexpr uint16_t kKeyRight = 39;
inline constexpr uint16_t kKeyDown = 40;
inline constexpr uint16_t kKeyInsert = 45;
inline constexpr uint16_t kKeyDelete = 46;
inline constexpr uint16_t kKeyF1 = 112;  // F1 .. F11 are 112 .. kUserCanceled
inline constexpr uint16_t kKeyF11 = 122;
inline constexpr uint16_t kKeyAction = 239;        // the device's action key
inline constexpr uint16_t kKeyCloseBracket = 0xDD;  // "]" (Control+] types character 29)

// lparam of key messages: which modifiers were held, and the character the key types (the
// character MessageTranslate posts as kChar; 0 = none).
inline constexpr MessageLParam kKeyFlagShift = 0x01;
inline constexpr MessageLParam kKeyFlagControl = 0x02;
constexpr uint8_t KeyCharacter(MessageLParam lparam) noexcept {
  return static_cast<uint8_t>((lparam >> 8) & 0xFF);
}
// True while the key is held, as far as the messages taken off the queue tell (Shift, Control).
bool KeyIsHeld(uint16_t virtual_key) noexcept;

// Pointer positions in lparam.
inline constexpr MessageLParam kNoPointerPosition = -1;
constexpr MessageLParam PointerParam(int16_t x, int16_t y) noexcept {
  return static_cast<MessageLParam>(static_cast<uint16_t>(x)) |
         (static_cast<MessageLParam>(static_cast<uint16_t>(y)) << 16);
}

// ---- Window system ----

// Chooses and starts the back end from the settings: ZUDA_UI = tui | headless (default tui when
// standard input and output are terminals, else headless); the headless back end reads
// ZUDA_KEYS, ZUDA_SCREEN and ZUDA_SIZE (see headless.h). Returns 0, or kBadInputData (bad setting),
// kFileNotFound (key script not found) or kFileOpening (snapshot file cannot be opened), with a
// line on stderr.
[[nodiscard]] ErrCode WindowSystemStart();
// Destroys every window, empties the queue, forgets registered classes and stops the back end.
void WindowSystemStop() noexcept;
// Called by a back end just before it ends the process itself (the headless back end when the
// end-of-script rule exceeds its step limit: exit code kInternalError). Null removes it.
void WindowSetExitHook(void (*hook)(int exitCode)) noexcept;

// ---- Classes ----
// "STATIC", "EDIT", "BUTTON" and "LISTBOX" always exist. Names are matched case-blind.
// Registers a class (null procedure: DefaultWindowProcedure). 0; kDataAlreadyExist when the name is
// already registered (the class is not changed); kBadInputData for an empty or error name.
[[nodiscard]] ErrCode WindowClassRegister(StrVal name, WindowProcedure procedure) noexcept;
bool WindowClassIsRegistered(StrVal name) noexcept;
// The class's procedure, or null when there is no such class.
WindowProcedure WindowClassProcedure(StrVal name) noexcept;

// ---- Windows ----
// Creates a window. With kStyleChild, parent is its parent (required) and x, y are relative to
// the parent's client area; otherwise it is a top-level window owned by parent (may be none) and
// x, y are screen pixels. kCreate is sent first; kNoWindow when the class is unknown, a child
// has no valid parent, or kCreate answers -1. A visible top-level window is raised and activated.
WindowHandle WindowCreate(StrVal class_name, StrVal text, uint32_t style, int32_t x, int32_t y,
                          int32_t width, int32_t height, WindowHandle parent, uint16_t identifier,
                          uint32_t ex_style = 0) noexcept;
// False when the handle is not a window (or is being destroyed already).
bool WindowDestroy(WindowHandle window) noexcept;
bool WindowExists(WindowHandle window) noexcept;

enum class ShowMode : uint8_t { kHidden = 0, kNormal = 1, kMaximized = 3 };
// Shows or hides. kNormal and kMaximized raise and activate a top-level window; kMaximized makes
// its rectangle the work area (kNormal after it restores the old rectangle). Returns whether it
// was visible before.
bool WindowShow(WindowHandle window, ShowMode mode) noexcept;
// Asks the back end to bring the screen up to date (nothing to do for the headless back end).
void WindowUpdate(WindowHandle window) noexcept;
bool WindowIsVisible(WindowHandle window) noexcept;
// The topmost visible top-level window (a message box while one is open), or none.
WindowHandle WindowTopmost() noexcept;
// The number of top-level windows that exist (visible or not).
size_t WindowTopLevelCount() noexcept;
// Top-level window i (0-based, bottom of the z-order first; visible or not), or none.
WindowHandle WindowTopLevelAt(size_t i) noexcept;
// Raises a top-level window (or the top-level window of a child) to the top and activates it.
bool WindowBringToTop(WindowHandle window) noexcept;

WindowHandle WindowParent(WindowHandle window) noexcept;  // children only
WindowHandle WindowOwner(WindowHandle window) noexcept;   // top-level windows only
WindowHandle WindowTopLevel(WindowHandle window) noexcept;  // itself for a top-level window
uint16_t WindowIdentifier(WindowHandle window) noexcept;
// The direct child of parent with the identifier, or none.
WindowHandle WindowFindChild(WindowHandle parent, uint16_t identifier) noexcept;
// The first child (kNoWindow when none) and the next sibling, in creation order.
WindowHandle WindowFirstChild(WindowHandle parent) noexcept;
WindowHandle WindowNextSibling(WindowHandle window) noexcept;
// The class name as registered, or an empty text.
StrVal WindowClassName(WindowHandle window) noexcept;
uint32_t WindowStyle(WindowHandle window) noexcept;
void WindowSetStyle(WindowHandle window, uint32_t style) noexcept;
uint32_t WindowExStyle(WindowHandle window) noexcept;

// Sub-classing: replaces the procedure and returns the old one (null on a bad handle). The new
// procedure hands what it does not handle to WindowCallProcedure(old, ...).
WindowProcedure WindowSetProcedure(WindowHandle window, WindowProcedure procedure) noexcept;
WindowProcedure WindowGetProcedure(WindowHandle window) noexcept;
// Calls procedure (DefaultWindowProcedure when null) for the window.
MessageResult WindowCallProcedure(WindowProcedure procedure, WindowHandle window,
                                  WindowMessage message, MessageWParam wparam,
                                  MessageLParam lparam);
// Default handling: texts, fonts, close (destroys), activation (takes the focus), the rest 0.
MessageResult DefaultWindowProcedure(WindowHandle window, WindowMessage message,
                                     MessageWParam wparam, MessageLParam lparam);

// One value a caller may keep with each window (0 at creation).
void WindowSetUserData(WindowHandle window, intptr_t value) noexcept;
intptr_t WindowUserData(WindowHandle window) noexcept;

// ---- Texts ----
// Sets the window text through kSetText (its platform form is stored). False on a bad handle.
bool WindowSetText(WindowHandle window, StrVal text);
// A view of the window's text (kGetText); an empty text for a bad handle.
StrVal WindowText(WindowHandle window);
bool WindowSetItemText(WindowHandle parent, uint16_t identifier, StrVal text);
StrVal WindowItemText(WindowHandle parent, uint16_t identifier);

// ---- Messages ----
// Calls the window's procedure at once and returns its answer; 0 for a bad handle.
MessageResult MessageSend(WindowHandle window, WindowMessage message, MessageWParam wparam = 0,
                          MessageLParam lparam = 0);
MessageResult MessageSendItem(WindowHandle parent, uint16_t identifier, WindowMessage message,
                              MessageWParam wparam = 0, MessageLParam lparam = 0);
// Queues a message; false for a bad handle (kNoWindow is allowed: a message for no window, which
// dispatch ignores but loops can see).
bool MessagePost(WindowHandle window, WindowMessage message, MessageWParam wparam = 0,
                 MessageLParam lparam = 0) noexcept;
// Queues the quit message (window none, wparam = exit code).
void MessagePostQuit(int exitCode) noexcept;
// Takes the first queued message off the queue. Never blocks and never takes input.
bool MessagePeek(MessageRecord* message) noexcept;
// True when messages are queued.
bool MessageQueued() noexcept;
// Waits for input when the queue is empty: the back end hands one input event (or none), which
// is queued as messages. May block; never spins. False when there is no back end or its input
// has ended for good.
bool MessageWait();
// The next message, waiting as needed. False for the quit message (message->message is kQuit)
// and when no input will ever come (message->message is kNull).
bool MessageGet(MessageRecord* message);
// kKeyDown of a key that types a character: queues its kChar so that it is taken next.
bool MessageTranslate(const MessageRecord& message) noexcept;
// Calls the procedure of the message's window; 0 when the window does not exist.
MessageResult MessageDispatch(const MessageRecord& message);
// Removes every queued message (input not yet taken stays with the back end).
void MessageDiscardQueued() noexcept;

// ---- Focus and enabling ----
// Moves the focus at once; returns the window that had it. Refused (returns none and changes
// nothing) for a window that does not exist. kNoWindow removes the focus.
WindowHandle WindowSetFocus(WindowHandle window) noexcept;
WindowHandle WindowFocus() noexcept;
// Returns whether the window was disabled before. A disabled window takes no taps.
bool WindowEnable(WindowHandle window, bool enable) noexcept;
bool WindowIsEnabled(WindowHandle window) noexcept;

// ---- Geometry (pixels) ----
struct PixelRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  constexpr int32_t width() const noexcept { return right - left; }
  constexpr int32_t height() const noexcept { return bottom - top; }
};
struct PixelSize {
  int32_t width = 0;
  int32_t height = 0;
};

// The window's rectangle in screen pixels.
bool WindowGetRect(WindowHandle window, PixelRect* rect) noexcept;
// (0, 0, width, height).
bool WindowGetClientRect(WindowHandle window, PixelRect* rect) noexcept;
inline constexpr uint32_t kPositionNoMove = 0x0002;
inline constexpr uint32_t kPositionNoSize = 0x0001;
// Moves and sizes (x, y as in WindowCreate); the z-order stays (WindowBringToTop raises).
// Sends kMove / kSize when they change.
bool WindowSetPosition(WindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height,
                       uint32_t flags) noexcept;
// Screen pixels of a point in the window's client area.
bool WindowClientToScreen(WindowHandle window, int32_t* x, int32_t* y) noexcept;

// The cell size that converts pixels to cells (the current font's cell).
void SetCellSize(int16_t width, int16_t height) noexcept;
PixelSize CellSize() noexcept;
// The screen in cells, and in pixels (columns x cell width, rows x cell height).
struct GridSize {
  int32_t columns = 80;
  int32_t rows = 24;
};
GridSize ScreenGridSize() noexcept;
PixelSize ScreenFullSize() noexcept;
// The full screen less the ring of cells at its edges that holds the frames of windows.
PixelRect ScreenWorkArea() noexcept;

// The system font: height 16, average character width 6.
struct TextMetrics {
  int16_t height = 16;
  int16_t average_width = 6;
};
TextMetrics SystemTextMetrics() noexcept;
void WindowSetFont(WindowHandle window, uint32_t font) noexcept;

// ---- Scroll bars ----
enum class ScrollBar : uint8_t { kHorizontal = 0, kVertical = 1 };
struct ScrollInfo {
  int32_t minimum = 0;
  int32_t maximum = 0;
  uint32_t page = 0;
  int32_t position = 0;
  int32_t track_position = 0;
};
inline constexpr uint32_t kScrollRange = 0x1;
inline constexpr uint32_t kScrollPage = 0x2;
inline constexpr uint32_t kScrollPosition = 0x4;
inline constexpr uint32_t kScrollAll = 0x7;
// Scroll requests (low half of the wparam of kVScroll / kHScroll).
inline constexpr uint16_t kScrollLineUp = 0;
inline constexpr uint16_t kScrollLineDown = 1;
inline constexpr uint16_t kScrollPageUp = 2;
inline constexpr uint16_t kScrollPageDown = 3;
inline constexpr uint16_t kScrollThumbPosition = 4;
inline constexpr uint16_t kScrollThumbTrack = 5;
inline constexpr uint16_t kScrollTop = 6;
inline constexpr uint16_t kScrollBottom = 7;
inline constexpr uint16_t kScrollEnd = 8;
bool ScrollBarGet(WindowHandle window, ScrollBar bar, ScrollInfo* info) noexcept;
// Sets the parts named by mask; the position is kept inside minimum .. maximum - page + 1 (or
// maximum when page is 0). Returns the new position.
int32_t ScrollBarSet(WindowHandle window, ScrollBar bar, const ScrollInfo& info,
                     uint32_t mask) noexcept;
// Moves the window's contents, that is all its children, by dx, dy pixels.
bool WindowScrollContents(WindowHandle window, int32_t dx, int32_t dy) noexcept;

// ---- Controls (each sends the control's message, so a sub-classed control sees it) ----
void EditSetLimit(WindowHandle edit, uint32_t limit);
void EditSetSelection(WindowHandle edit, int32_t start, int32_t end);
void EditGetSelection(WindowHandle edit, uint32_t* start, uint32_t* end);
void EditSetReadOnly(WindowHandle edit, bool read_only);
void ButtonSetCheck(WindowHandle button, uint32_t state);
uint32_t ButtonGetCheck(WindowHandle button);
void ButtonSetPushed(WindowHandle button, bool pushed);
bool ButtonIsPushed(WindowHandle button);
int32_t ListAddItem(WindowHandle list, StrVal text);
int32_t ListCount(WindowHandle list);
int32_t ListSelection(WindowHandle list);
int32_t ListSetSelection(WindowHandle list, int32_t index);
StrVal ListItemText(WindowHandle list, int32_t index);
void ListClear(WindowHandle list);

// ---- Message boxes ----
// Buttons (low four bits of the style) and icons (next four bits).
inline constexpr uint32_t kMbOk = 0;
inline constexpr uint32_t kMbOkCancel = 1;
inline constexpr uint32_t kMbAbortRetryIgnore = 2;
inline constexpr uint32_t kMbYesNoCancel = 3;
inline constexpr uint32_t kMbYesNo = 4;
inline constexpr uint32_t kMbRetryCancel = 5;
inline constexpr uint32_t kMbButtonsMask = 0x0F;
inline constexpr uint32_t kMbIconStop = 0x10;
inline constexpr uint32_t kMbIconQuestion = 0x20;
inline constexpr uint32_t kMbIconExclamation = 0x30;
inline constexpr uint32_t kMbIconInformation = 0x40;
inline constexpr uint32_t kMbIconMask = 0xF0;
// The button that has the focus when the box opens (Enter answers with it): the first unless
// the second is asked for.
inline constexpr uint32_t kMbDefaultButton2 = 0x100;
// Answers.
inline constexpr int kAnswerOk = 1;
inline constexpr int kAnswerCancel = 2;
inline constexpr int kAnswerAbort = 3;
inline constexpr int kAnswerRetry = 4;
inline constexpr int kAnswerIgnore = 5;
inline constexpr int kAnswerYes = 6;
inline constexpr int kAnswerNo = 7;

// Shows a modal message box centred on the screen, owned by owner (none allowed), and returns
// the answer 1..7 of the button pressed. The box is a top-level window of its own: its owner is
// disabled while it is open, queued messages of other windows keep being dispatched, and the
// focus returns where it was. Its buttons have the identifiers 1, 2, 3 from left to right and
// the first one has the focus. Keys in the box:
//   Enter or Space      presses the focused button
//   Tab, Right          focus to the next button (wrapping); Shift+Tab, Left to the previous
//   Esc                 answers Cancel when the box has Cancel, else presses the last button
//   Y N O C R A I       (either case) press Yes, No, OK, Cancel, Retry, Abort, Ignore
//   a tap on button N   presses it (the headless script's <Click N>)
// The headless back end writes a snapshot each time a box opens; when its script is used up it
// answers Yes, else OK, else Cancel, else the first button that is not Retry.
// A box that cannot be shown (no back end started, unknown button kind, boxes nested more than
// 16 deep) answers Cancel (2); so does a box ended by a quit message, which is posted again.
int MessageBoxShow(WindowHandle owner, StrVal text, StrVal caption, uint32_t style);
// True for the window of an open message box.
bool WindowIsMessageBox(WindowHandle window) noexcept;
// Lays an open message box out again for the screen's size now (after a resize): its text is
// wrapped anew to the width and the box centred. Nothing for another window.
void MessageBoxFitScreen(WindowHandle box) noexcept;

}  // namespace zuda
