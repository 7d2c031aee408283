// The back-end interface of the window layer.
//
// The core window system (window.cpp) owns all state: windows, controls, z-order, focus and the
// message queue. A back end does only two things:
//  (a) supplies input events when the queue is empty (keys with the character they type, taps,
//      a close request for the topmost window, a resize). Its wait may block until input comes;
//      it must never spin the CPU.
//  (b) shows the screen: it asks for the screen model (ScreenModelBuild) and draws it, normally
//      through the shared character-grid renderer (ScreenRender), so every back end draws the
//      same cells.
// The headless back end (headless.h) reads a key script and writes grid snapshots as text; a
// terminal back end draws the same grid with a terminal library.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/window.h"

namespace zuda {

// One piece of input.
struct InputEvent {
  enum class Kind : uint8_t {
    kNone,          // nothing this time (the back end did work of its own, such as a snapshot)
    kKey,           // a key: key-down, the character it types, key-up (with Shift / Control)
    kTap,           // a pointer tap on the control `identifier` of the topmost window
    kTapCell,       // a pointer tap on the screen cell (column, row)
    kCloseTopmost,  // a close request for the topmost window
    kResize,        // the screen is now `column` columns by `row` rows
  };
  Kind kind = Kind::kNone;
  uint16_t virtual_key = 0;
  uint8_t character = 0;  // the Windows-1252 byte the key types; 0 = none
  bool shift = false;
  bool control = false;
  uint16_t identifier = 0;
  bool double_tap = false;
  int32_t column = 0;
  int32_t row = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // The screen in character cells.
  virtual GridSize Size() const = 0;
  // Called when the queue is empty. Fills event (kNone allowed). May block until input comes.
  // Returns false when input has ended for good.
  virtual bool WaitInput(InputEvent* event) = 0;
  // The screen may have changed (called before each wait and by WindowUpdate).
  virtual void ScreenChanged() {}
  // A message box has just opened and has the focus.
  virtual void MessageBoxOpened() {}
  // A key was refused (an edit control is full or read-only).
  virtual void Beep() {}
};

// Starts the window system on a back end (replacing one that runs). Returns 0.
[[nodiscard]] ErrCode WindowSystemStartWith(std::unique_ptr<Backend> backend);
// The back end that runs, or null.
Backend* WindowSystemBackend() noexcept;
// Stops the back end alone (the terminal is given back, snapshots are flushed), leaving the
// windows as they are: for a program that ends at once.
void WindowSystemEndBackend() noexcept;
// Calls the exit hook registered with WindowSetExitHook, if any.
void WindowSystemCallExitHook(int exitCode) noexcept;

// ---- The screen model: what is on the screen, in cells ----

struct CellRect {
  int32_t column = 0;
  int32_t row = 0;
  int32_t columns = 0;
  int32_t rows = 0;
};

enum class ControlKind : uint8_t {
  kOther,  // a window of a registered class (drawn as its children only)
  kStatic,
  kEdit,
  kPushButton,  // also default and owner-drawn buttons
  kCheckBox,
  kRadio,
  kGroupBox,
  kList,
};

struct ControlView {
  WindowHandle handle = kNoWindow;
  uint16_t identifier = 0;
  ControlKind kind = ControlKind::kOther;
  uint32_t style = 0;
  CellRect rect;  // screen cells
  CellRect clip;  // the part inside every ancestor (may be empty)
  std::string text;  // Windows-1252, platform form
  bool focused = false;
  bool enabled = true;
  bool checked = false;
  bool pushed = false;
  bool read_only = false;
  uint32_t selection_start = 0;
  uint32_t selection_end = 0;
  uint32_t caret = 0;
  std::vector<std::string> items;  // list boxes
  int32_t selection = -1;
  int32_t top_index = 0;
};

struct WindowView {
  WindowHandle handle = kNoWindow;
  CellRect rect;  // the client area in screen cells; the frame is the ring around it
  std::string caption;
  bool framed = false;     // has a border (drawn in the ring around rect)
  bool captioned = false;  // has a title bar (the caption sits in the top row of the ring)
  bool active = false;     // the topmost window, drawn highlighted
  bool enabled = true;
  bool focused = false;    // the window itself has the focus
  bool message_box = false;
  std::vector<int> box_answers;  // message boxes: the answer of button 1, 2, 3
  bool vertical_bar = false;
  bool horizontal_bar = false;
  ScrollInfo vertical;
  ScrollInfo horizontal;
  std::vector<ControlView> controls;  // in drawing order (creation order, parents first)
};

struct ScreenModel {
  GridSize size;
  std::vector<WindowView> windows;  // visible top-level windows, bottom to top
  WindowHandle focus = kNoWindow;
};

// The current screen.
void ScreenModelBuild(ScreenModel* model);

// ---- The shared character-grid renderer ----

inline constexpr uint8_t kCellActiveFrame = 0x01;
inline constexpr uint8_t kCellFrame = 0x02;
inline constexpr uint8_t kCellSelected = 0x04;  // selected text, list line, pushed button
inline constexpr uint8_t kCellFocused = 0x08;   // part of the focused control
inline constexpr uint8_t kCellDisabled = 0x10;
inline constexpr uint8_t kCellField = 0x20;     // inside an edit control

struct Cell {
  char32_t character = U' ';
  uint8_t attributes = 0;
};

struct CellGrid {
  GridSize size;
  std::vector<Cell> cells;  // row by row
  int32_t caret_column = -1;  // where the focused edit's caret is, or -1
  int32_t caret_row = -1;
  Cell* at(int32_t column, int32_t row) noexcept {
    if (column < 0 || row < 0 || column >= size.columns || row >= size.rows) return nullptr;
    return &cells[static_cast<size_t>(row) * static_cast<size_t>(size.columns) +
                  static_cast<size_t>(column)];
  }
};

// Draws the model: windows bottom to top, each filling its rectangle, its frame (double lines
// for the active window) with the caption in the top border, scroll bars in the right and bottom
// border, then its controls:
//   static      its text, aligned as its style says
//   edit        its text ('*' for passwords) followed by '_' up to its width; the focused edit
//               shows its caret as a block after the text
//   button      [Caption], the focused one [>Caption<], a pushed one {Caption}
//   check box   [X] text or [ ] text; the focused one >X< text
//   radio       (*) text or ( ) text; the focused one >*< text
//   list box    one item per row after a marker column: '>' the selected item, '*' the selected
//               item of the focused list
void ScreenRender(const ScreenModel& model, CellGrid* grid);
// The grid's rows as UTF-8 lines, each ending in "\n", blanks at the end of a row removed.
void CellGridText(const CellGrid& grid, std::string* out);

}  // namespace zuda
