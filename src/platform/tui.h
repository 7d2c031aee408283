// The terminal back end of the window layer (ZUDA_UI=tui), on ncurses.
//
// It draws the screen model with the shared renderer's cells, adding colours: overlapping
// windows in z-order with frame, caption bar and shadow (the topmost window highlighted), edit
// fields with a visible extent and the terminal cursor at their caret, buttons, check boxes,
// list boxes with a selection bar and a scroll bar when their items do not fit, and the window
// scroll bars. It turns terminal input into the same InputEvents the headless back end makes
// from a key script, so the shared layer above both handles a key sequence the same way.
//
// The pieces that need no terminal are public here and tested on their own:
//  - keys: ncurses key codes, escape sequences that the terminal description lacks, and typed
//    characters (UTF-8 code points to Windows-1252; a character without a byte is refused);
//  - the pointer: what lies under a cell, and what a press or the wheel does there (a tap, a
//    double tap, a scroll of a window or a list);
//  - the screen size: windows kept inside the screen when the terminal is resized, and windows
//    scrolled (through their scroll bar handling) to keep the focused control in view;
//  - painting: the cells and their style classes.
//
// Terminal states: not started -> running (curses screen on, signal handlers installed,
// standard error collected in a file when it is the terminal) -> restored. Every way out
// restores: TuiBackend's destruction (WindowSystemStop), exit() through atexit, and the signals
// SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT, which restore
// the terminal and then take their previous course (re-raised). Collected standard error is
// written to the terminal once it is restored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/backend.h"

namespace zuda {

// ---- Keys ----

enum class TuiInput : uint8_t {
  kIgnored,  // means nothing here (an unknown key, a control character)
  kEvent,    // the event is filled
  kRefused,  // a character that has no byte in Windows-1252: beep
};

// A key name of the key script (headless.h) for each ncurses key code that stands for one. The
// device's action key (virtual key 239), which terminal keyboards lack, is F12.
struct TuiCursesKey {
  int code;
  const char* name;  // "f1", "pgup", "s-tab", ...
  bool shift;        // added to the key of the name (Shift+arrows extend a selection)
};
std::span<const TuiCursesKey> TuiCursesKeyTable() noexcept;

// The key of an ncurses key code (a KEY_CODE_YES result of wget_wch).
TuiInput TuiCursesKeyEvent(int cursesKey, InputEvent* event) noexcept;

// Escape sequences, given without their leading ESC ("[1;5F", "OP", "[Z", "[[A").
// The length of the complete sequence at the start of bytes; 0 while it may still grow.
size_t TuiEscapeSequenceLength(std::string_view bytes) noexcept;
// The key of a complete sequence (xterm, VT220, rxvt and Linux console forms, with xterm's
// modifier parameter: 2 Shift, 5 Control, 6 both; Alt is dropped).
TuiInput TuiEscapeSequenceEvent(std::string_view sequence, InputEvent* event) noexcept;

// A typed character (a Unicode code point; control characters as the terminal sends them in raw
// mode: 13 or 10 Enter, 9 Tab, 27 Escape, 8 or kOutOfData Backspace, 29 Control+]).
TuiInput TuiCharacterEvent(char32_t character, InputEvent* event) noexcept;

// Collects UTF-8 bytes into code points (for a terminal whose bytes arrive one by one).
class TuiUtf8Decoder {
 public:
  // True when *character is complete. *dropped tells that bytes that form no character were
  // thrown away at this byte (a sequence that broke off starts anew at the byte that broke it).
  bool Feed(uint8_t byte, char32_t* character, bool* dropped) noexcept;

 private:
  char bytes_[4] = {};
  size_t count_ = 0;
  size_t expected_ = 0;
};

// ---- The pointer ----

struct TuiHit {
  enum class Where : uint8_t {
    kDesktop,        // no window
    kFrame,          // a window's frame or caption
    kClient,         // a window's client area (control: the control under the cell, if any)
    kVerticalBar,    // a window's vertical scroll bar (offset: cell on the bar, length: cells)
    kHorizontalBar,  // a window's horizontal scroll bar
    kListBar,        // the scroll bar of a list box (control: the list)
  };
  Where where = Where::kDesktop;
  WindowHandle window = kNoWindow;
  WindowHandle control = kNoWindow;
  ControlKind kind = ControlKind::kOther;
  int32_t offset = 0;
  int32_t length = 0;
};
// What lies under a screen cell: the topmost window there, and its topmost control.
TuiHit TuiHitTest(const ScreenModel& model, int32_t column, int32_t row) noexcept;
// Whether a list box shows a scroll bar (more items than rows, room for it): its last column.
bool TuiListHasBar(const ControlView& list) noexcept;

struct TuiMouse {
  enum class Kind : uint8_t { kPress, kRelease, kWheelUp, kWheelDown };
  Kind kind = Kind::kPress;
  int32_t column = 0;
  int32_t row = 0;
  uint64_t milliseconds = 0;  // a steady clock
};

struct TuiPointerAction {
  enum class Kind : uint8_t {
    kNone,
    kTap,           // deliver event (a kTapCell)
    kScrollWindow,  // scroll window's bar to position (pixels)
    kListTop,       // make item position the list's top line
  };
  Kind kind = Kind::kNone;
  InputEvent event;
  WindowHandle window = kNoWindow;
  ScrollBar bar = ScrollBar::kVertical;
  int32_t position = 0;
};

// Turns presses into taps: the press acts at once; a second press within kDoubleInterval on the
// same control (same cell when there is none) is a double tap there, except on check boxes and
// radio buttons, where it is another plain tap (a double tap would toggle them three times).
// A press on a scroll bar moves the thumb to it; the wheel scrolls the list or window under it.
class TuiPointer {
 public:
  static constexpr uint64_t kDoubleInterval = 400;
  static constexpr int32_t kWheelRows = 3;
  TuiPointerAction Handle(const ScreenModel& model, const TuiMouse& mouse) noexcept;

 private:
  bool havePress_ = false;
  uint64_t pressTime_ = 0;
  int32_t pressColumn_ = 0;
  int32_t pressRow_ = 0;
  WindowHandle pressTarget_ = kNoWindow;
};

// Carries out a pointer action for a back end: a tap is handed over in *event (true); a scroll
// of a window or a list is done at once (true, with *scrolled set: the screen changed); kNone
// gives false.
bool TuiApplyPointerAction(const TuiPointerAction& action, InputEvent* event, bool* scrolled);

// The scroll position of a bar for a cell on it (offset of length cells), as the renderer places
// the thumb.
int32_t TuiBarPosition(const ScrollInfo& info, int32_t offset, int32_t length) noexcept;

// ---- Screen size and scrolling ----

// Scrolls a window's contents to a position of its bar: the window's own scroll handling gets a
// thumb-tracking request; a window that does not scroll itself is scrolled here by the same rule
// (position kept in the bar's range, children moved by the difference). Returns the new position.
int32_t TuiScrollWindowTo(WindowHandle window, ScrollBar bar, int32_t position);

// Brings the focused control into view when it lies outside its top-level window's client area
// and that window has a scroll bar for the direction. True when it scrolled.
bool TuiKeepFocusInView(const ScreenModel& model);

// Keeps the windows inside the screen when its size changes. A window that filled the work area
// fills the new one; a message box is centred again; any other window keeps its size when it
// fits, else it is cut to the work area and gets scroll bars over its full size; then it is
// moved inside the work area. When the screen grows again, a window that was cut or moved gets
// back its size (and its bars go) and comes back toward its place, unless the program has moved
// or sized it since.
class TuiWindowFitter {
 public:
  // Call after the back end reports the new size (ScreenWorkArea gives the new area).
  void ScreenResized(GridSize before, GridSize after);

 private:
  struct Fitted {
    PixelRect wanted;  // where the window was before it was cut or moved
    PixelRect given;   // where it was put
    bool addedVertical = false;
    bool addedHorizontal = false;
  };
  void fitBar(WindowHandle window, ScrollBar bar, int32_t wanted, int32_t given, bool* added);
  std::unordered_map<WindowHandle, Fitted> fitted_;
};

// ---- Painting ----

enum class TuiStyle : uint8_t {
  kDesktop,
  kShadow,
  kBody,
  kFrame,
  kActiveFrame,
  kCaption,        // the caption bar of an inactive window
  kActiveCaption,  // the caption bar of the topmost window
  kStatic,
  kStaticDisabled,
  kField,  // edit controls
  kFieldFocused,
  kFieldSelected,  // selected text of the focused edit
  kFieldReadOnly,
  kFieldDisabled,
  kButton,
  kButtonFocused,
  kButtonPushed,
  kButtonDisabled,
  kMark,  // check boxes and radio buttons
  kMarkFocused,
  kMarkDisabled,
  kList,
  kListSelection,         // the selection bar of a list without the focus
  kListSelectionFocused,  // the selection bar of the focused list
  kListDisabled,
  kListBar,
  kCount,
};

struct TuiCell {
  char32_t character = U' ';
  TuiStyle style = TuiStyle::kDesktop;
};

struct TuiScreen {
  GridSize size;
  std::vector<TuiCell> cells;  // row by row
  int32_t caret_column = -1;    // where the terminal cursor goes, or -1 (hidden)
  int32_t caret_row = -1;
  const TuiCell* at(int32_t column, int32_t row) const noexcept {
    if (column < 0 || row < 0 || column >= size.columns || row >= size.rows) return nullptr;
    return &cells[static_cast<size_t>(row) * static_cast<size_t>(size.columns) +
                  static_cast<size_t>(column)];
  }
};

// The cells of the shared renderer with a style class each. With colours, the '_' that shows
// the free part of an edit field becomes a blank (the field's colour shows its extent) and the
// caret block a blank under the terminal cursor; list boxes get their scroll bar.
void TuiPaint(const ScreenModel& model, bool colours, TuiScreen* screen);

// ---- The back end ----

// Starts the terminal back end on standard input and output. 0; kBadInputData with a line on stderr
// when they are not a terminal or the terminal cannot be used (unknown TERM).
[[nodiscard]] ErrCode TuiStart(std::unique_ptr<Backend>* backend);

}  // namespace zuda
