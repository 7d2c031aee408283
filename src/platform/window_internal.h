// Shared state of the window layer's implementation files (window.cpp, window_controls.cpp,
// window_message_box.cpp, window_screen_model.cpp): the window objects, the class table, the
// message queue and the open message boxes, all in one process-wide WindowState, and the small
// helpers the files share. Nothing outside the window layer includes this header; see window.h
// for the interface and window.cpp for the invariants.
#pragma once

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/backend.h"
#include "platform/window.h"

namespace zuda {
namespace window_internal {

enum class Builtin : uint8_t { kNone, kStatic, kEdit, kButton, kList, kMessageBox };

struct EditState {
  uint32_t limit = 0xFFFF;
  uint32_t anchor = 0;  // the selection runs from anchor to caret
  uint32_t caret = 0;
  bool read_only = false;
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
  int32_t item_height = 0;
};

struct Window {
  WindowHandle handle = kNoWindow;
  size_t class_index = 0;
  Builtin builtin = Builtin::kNone;
  WindowProcedure procedure = nullptr;
  uint32_t style = 0;
  uint32_t ex_style = 0;
  uint16_t identifier = 0;
  WindowHandle parent = kNoWindow;
  WindowHandle owner = kNoWindow;
  PixelRect rect;
  PixelRect restore_rect;
  bool maximized = false;
  std::string text;
  uint32_t font = 0;
  intptr_t user_data = 0;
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
  bool to_focus = false;  // input: addressed to the focus window when taken off the queue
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
  size_t builtin_class_count = 0;
  std::deque<QueuedMessage> queue;
  WindowHandle focus = kNoWindow;
  WindowHandle active = kNoWindow;
  WindowHandle next_handle = 1;
  PixelSize cell{9, 26};
  std::unique_ptr<Backend> backend;
  bool shift_held = false;
  bool control_held = false;
  void (*exitHook)(int) = nullptr;
  std::vector<MessageBoxState> boxes;
};

// The procedures of the built-in classes (window_controls.cpp, window_message_box.cpp).
MessageResult staticProcedure(WindowHandle, WindowMessage, MessageWParam, MessageLParam);
MessageResult editProcedure(WindowHandle, WindowMessage, MessageWParam, MessageLParam);
MessageResult buttonProcedure(WindowHandle, WindowMessage, MessageWParam, MessageLParam);
MessageResult listProcedure(WindowHandle, WindowMessage, MessageWParam, MessageLParam);
MessageResult messageBoxProcedure(WindowHandle, WindowMessage, MessageWParam, MessageLParam);

constexpr char kMessageBoxClass[] = "#MessageBox";
constexpr int kMaxBoxDepth = 16;

// The one WindowState (window.cpp), and the window objects by handle: find answers any window
// still in the map, live only one that is not being destroyed.
WindowState& state();
Window* find(WindowHandle handle) noexcept;
Window* live(WindowHandle handle) noexcept;

// Small helpers of window.cpp.
uint8_t upper(uint8_t c) noexcept;
std::string platformForm(StrVal text);
StrVal view(const std::string& text) noexcept;
WindowHandle topLevelOf(WindowHandle handle) noexcept;
void notifyParent(Window& w, uint16_t notification);
void beep();
WindowHandle topmostVisible() noexcept;

// The selection of an edit control and the kind of a button (window_controls.cpp).
uint32_t selectionLow(const EditState& e) noexcept;
uint32_t selectionHigh(const EditState& e) noexcept;
uint32_t buttonKind(const Window& w) noexcept;

// Cells of a pixel rectangle whose origin cell is (originColumn, originRow); the overlap of
// two cell rectangles.
CellRect cellsOf(int32_t originColumn, int32_t originRow, const PixelRect& r) noexcept;
CellRect intersect(const CellRect& a, const CellRect& b) noexcept;

}  // namespace window_internal
}  // namespace zuda
