// Confirm, the SelectionDialog and the FlagListDialog; see dialogs.h.
//
// A SelectionDialog is a popup window of its own whose window class name and title are both the
// dialog's title. Its procedure handles the keys that reach the window (the buttons and the list
// box send Enter, Escape and Tab to it, the buttons also the arrows), the commands of its
// controls and the close request; each answer writes _STAT and posts the quit message to the
// window, whose modal loop then ends and destroys it. The state of a running dialog lives on the
// stack of its SelectionDialog call, chained to the dialogs it was opened from.
#include "screens/dialogs.h"

#include <algorithm>

#include "core/string_area.h"
#include "core/text.h"
#include "expr/store.h"
#include "messages/catalog.h"
#include "messages/report.h"
#include "screens/accept.h"
#include "screens/controls.h"
#include "screens/geometry.h"
#include "screens/windows.h"

namespace zuda {
namespace {

// The list box's lines are a little lower than a cell.
constexpr int32_t kListLineReduction = 5;
// A title in the frame needs this many cells more than its text (the corner and a blank on
// either side), so a window is made that much wider than its title.
constexpr int32_t kTitleFrameCells = 3;
// The key line of a selection dialog.
constexpr StrVal kSelectionKeys = Lit("Up/Down Move  Enter Choose  Esc Cancel");

struct SelectionState {
  WindowHandle window = kNoWindow;
  WindowHandle list = kNoWindow;  // the list box, or none (buttons)
  uint16_t count = 0;
  bool keepFocus = false;
  bool done = false;
  SelectionState* outer = nullptr;
};
SelectionState* g_selection = nullptr;

SelectionState* stateOf(WindowHandle window) noexcept {
  for (SelectionState* s = g_selection; s != nullptr; s = s->outer) {
    if (s->window == window) return s;
  }
  return nullptr;
}

void answer(SelectionState* s, uint16_t number) noexcept {
  if (s->done) return;
  s->done = true;
  (void)SetIntegerVar(sysint::kStat, static_cast<int16_t>(number));
  EndModalLoop(s->window);
}

WindowHandle buttonAt(const SelectionState& s, uint16_t i) noexcept {
  return WindowFindChild(s.window, static_cast<uint16_t>(kSelectionFirstButton + i));
}

// The 0-based number of the highlighted button, or -1.
int32_t highlighted(const SelectionState& s) noexcept {
  for (uint16_t i = 0; i < s.count; ++i) {
    const WindowHandle b = buttonAt(s, i);
    if (b != kNoWindow && ButtonIsPushed(b)) return i;
  }
  return -1;
}

// Up (-1) and Down (+1) among the buttons in identifier order, wrapping; with no highlight Up
// takes the first and Down the last.
void moveHighlight(const SelectionState& s, int direction) noexcept {
  if (s.count == 0) return;
  const int32_t now = highlighted(s);
  int32_t next = 0;
  if (now < 0) {
    next = direction < 0 ? 0 : s.count - 1;
  } else {
    next = (now + direction + s.count) % s.count;
    ButtonSetPushed(buttonAt(s, static_cast<uint16_t>(now)), false);
  }
  ButtonSetPushed(buttonAt(s, static_cast<uint16_t>(next)), true);
}

uint16_t listAnswer(const SelectionState& s) noexcept {
  const int32_t line = ListSelection(s.list);
  return line >= 0 ? static_cast<uint16_t>(line + 1) : 0;
}

MessageResult selectionProcedure(WindowHandle window, WindowMessage message, MessageWParam wparam,
                                 MessageLParam lparam) {
  SelectionState* s = stateOf(window);
  switch (message) {
    case WindowMessage::kDestroy:
      // A dialog's end is not the program's end: no quit message for an empty stack.
      WindowStackRemove(window);
      break;
    case WindowMessage::kSetFocus:
      return 0;  // the dialog has no screen: nothing to select
    case WindowMessage::kActivate:
      if (s != nullptr && s->keepFocus) return 0;
      break;
    case WindowMessage::kClose:
      if (s != nullptr) answer(s, 0);
      return 0;
    case WindowMessage::kKeyDown:
      if (s == nullptr) break;
      switch (wparam) {
        case kKeyEscape:
          answer(s, 0);
          return 0;
        case kKeyEnter:
          answer(s, s->list != kNoWindow ? listAnswer(*s)
                                         : static_cast<uint16_t>(highlighted(*s) + 1));
          return 0;
        case kKeyUp:
        case kKeyDown:
          if (s->list != kNoWindow) {
            MessageSend(s->list, WindowMessage::kKeyDown, wparam, lparam);
          } else {
            moveHighlight(*s, wparam == kKeyUp ? -1 : +1);
          }
          return 0;
        default:
          return 0;
      }
    case WindowMessage::kCommand: {
      if (s == nullptr) return 0;
      const uint16_t id = CommandIdentifier(wparam);
      const uint16_t notification = CommandNotification(wparam);
      if (id >= kSelectionFirstButton && id < kSelectionFirstButton + s->count &&
          notification == kNotifyClick) {
        answer(s, static_cast<uint16_t>(id - kSelectionFirstButton + 1));
      } else if (id == kSelectionListBox && notification == kNotifyDoubleClick) {
        answer(s, listAnswer(*s));
      }
      return 0;
    }
    default:
      break;
  }
  return DefaultWindowProcedure(window, message, wparam, lparam);
}

// The popup window: class name and title are the title.
WindowHandle createPopup(StrVal title, uint16_t columns, uint16_t rows) noexcept {
  if (WindowStackCount() >= kWindowStackCapacity) return kNoWindow;
  if (!WindowClassIsRegistered(title)) (void)WindowClassRegister(title, selectionProcedure);
  const WindowPlacement p = PlaceWindow(0, WindowWidthOf(columns), WindowHeightOf(rows));
  const WindowHandle window =
      WindowCreate(title, title, kScreenWindowStyle, p.rect.left, p.rect.top, p.rect.width(),
                   p.rect.height(), WindowStackTopmost(), 0, kExStyleDialogFrame);
  if (window == kNoWindow) return kNoWindow;
  if (WindowGetProcedure(window) != selectionProcedure) {
    WindowSetProcedure(window, selectionProcedure);
  }
  if (WindowStackRegister(window, kNoScreen) == kNotFound) {
    WindowDestroy(window);
    return kNoWindow;
  }
  return window;
}

// The screen in cells: the work area's columns and rows.
void workCells(int32_t* columns, int32_t* rows) noexcept {
  const PixelRect work = ScreenWorkArea();
  const CellDimensions cell = ScreenCell();
  *columns = std::max<int32_t>(1, work.width() / std::max<int32_t>(1, cell.width));
  *rows = std::max<int32_t>(1, work.height() / std::max<int32_t>(1, RowPitch()));
}

// The button grid's shape: buttons per row grow (doubling) until the rows fit the screen.
// False when even that does not fit (the list box is used then, so every item stays reachable).
bool buttonShape(uint16_t count, uint16_t longest, uint16_t title_length, uint16_t* columns,
                 uint16_t* rows, ButtonGridLayout* layout) noexcept {
  int32_t screen_columns = 0;
  int32_t screen_rows = 0;
  workCells(&screen_columns, &screen_rows);
  const int32_t width = longest + kSelectionExtraColumns - 1;
  int32_t per_row = 1;
  auto rowsFor = [count](int32_t n) { return (count + n - 1) / n; };
  while (rowsFor(per_row) > screen_rows && per_row * 2 * (width + 1) - 1 <= screen_columns) {
    per_row *= 2;
  }
  if (rowsFor(per_row) > screen_rows) return false;
  const int32_t content = per_row * (width + 1) - 1;
  const int32_t wide = std::max<int32_t>({kSelectionMinimumColumns, title_length, content});
  *columns = static_cast<uint16_t>(std::min<int32_t>(wide, screen_columns));
  *rows = static_cast<uint16_t>(rowsFor(per_row));
  layout->per_row = static_cast<uint16_t>(per_row);
  layout->button_width = static_cast<uint16_t>(std::min<int32_t>(width, *columns));
  return true;
}

// Items with their quotes removed, to measure them.
uint16_t longestItem(StrVal list) noexcept {
  return LongestItem(list, ',', kLongest);
}

}  // namespace

bool Confirm(StrVal text, bool noIsDefault) noexcept {
  const uint16_t reply = MessageBox(text, kEmptyText, MessageBoxKind::kYesNo, noIsDefault);
  const StrVal yes = Item(MessageText(kAnswerLettersMessage), ',', 1);
  return !yes.empty() && reply == yes[0];
}

uint16_t SelectionDialog(StrVal title, StrVal list, uint16_t flags) noexcept {
  if (title.IsError() || list.IsError() || title.empty() || list.empty()) return kNotFound;
  AreaFrame frame;
  const GridState geometry = GridSave();
  const StrVal own_title = AreaPushCopy(title);
  const StrVal own_list = AreaPushCopy(list);
  if (own_title.IsError() || own_list.IsError()) return kNotFound;
  const uint16_t count = ItemCount(own_list, ',');
  const uint16_t longest = longestItem(own_list);
  const auto title_cells = static_cast<uint16_t>(own_title.length + kTitleFrameCells);

  bool list_box = (flags & selection::kListBox) != 0;
  uint16_t columns = 0;
  uint16_t rows = 0;
  ButtonGridLayout layout;
  if (!list_box && !buttonShape(count, longest, title_cells, &columns, &rows, &layout)) {
    list_box = true;
  }
  if (list_box) {
    int32_t screen_columns = 0;
    int32_t screen_rows = 0;
    workCells(&screen_columns, &screen_rows);
    const int32_t wide = std::max<int32_t>(
        {kSelectionMinimumColumns, longest + kSelectionExtraColumns, title_cells});
    columns = static_cast<uint16_t>(std::min<int32_t>(wide, screen_columns));
    rows = static_cast<uint16_t>(std::min<int32_t>(count, screen_rows));
  }

  SelectionState state;
  state.count = count;
  state.keepFocus = (flags & selection::kKeepFocus) != 0 && WindowFocus() != kNoWindow;
  state.outer = g_selection;
  const WindowHandle previous_focus = WindowFocus();
  state.window = createPopup(own_title, columns, rows);
  if (state.window == kNoWindow) {
    GridRestore(geometry);
    return kNotFound;
  }
  g_selection = &state;

  bool made = true;
  if (list_box) {
    state.list = CreateListBox(state.window, kSelectionListBox, PixelRect{}, own_list);
    made = state.list != kNoWindow;
    if (made) {
      const int32_t line = std::max<int32_t>(1, ScreenCell().height - kListLineReduction);
      MessageSend(state.list, WindowMessage::kListSetItemHeight,
                  static_cast<MessageWParam>(line));
      ListSetSelection(state.list, 0);
      SubclassControl(state.list, SubclassKind::kSubclassKeysToParent);
    }
  } else {
    const ButtonGridResult grid = CreateButtonGrid(state.window, own_list, kSelectionFirstButton,
                                                   kButtonGridKeysToParent, layout);
    made = grid.result == 0 && grid.buttons == count;
  }

  if (made) (void)SetKeyLine(state.window, kSelectionKeys);

  uint16_t result = kNotFound;
  if (made) {
    (void)SetIntegerVar(sysint::kStat, 0);
    if (!state.keepFocus) WindowSetFocus(list_box ? state.list : state.window);
    ModalLoop(state.window);
    result = static_cast<uint16_t>(IntegerVar(sysint::kStat));
  }
  g_selection = state.outer;
  if (WindowExists(state.window)) WindowDestroy(state.window);
  if (state.keepFocus && WindowExists(previous_focus)) WindowSetFocus(previous_focus);
  GridRestore(geometry);
  return result;
}

ErrCode FlagListDialog(StrVal title, StrVal list, uint16_t variable) noexcept {
  if (const ErrCode e = StrCheck(list)) return e;
  if (SetIntegerVar(variable, IntegerVar(variable)) != 0) return err::kDataOutBound;
  AreaFrame frame;
  const StrVal items = AreaPushCopy(list);
  if (items.IsError()) return err::kOutOfMemory;
  uint16_t count = ItemCount(items, ',');
  if (count == 0) return err::kUserCanceled;
  if (count > kFlagListMaximum) count = kFlagListMaximum;

  const auto bits = static_cast<uint16_t>(IntegerVar(variable));
  StrVal spec = kEmptyText;
  for (uint16_t j = 1; j <= count; ++j) {
    const StrVal item = Unquote(TrimBlanks(Item(items, ',', j), kTrimBoth));
    const StrVal label = Quote(AreaConcat(item, Lit(":")), '\'');
    if (const ErrCode e = StrCheck(label)) return e;
    const bool set = (bits & (1u << (j - 1))) != 0;
    const StrVal entry = AreaConcat(label, set ? Lit(":'L1'::1") : Lit(":'L1'::0"));
    spec = AreaJoin(spec, Lit(","), entry);
    if (const ErrCode e = StrCheck(spec)) return e;
  }

  const AcceptResult r = Accept(title, spec);
  if (r.result != 0) return r.result;
  uint16_t value = bits;
  for (uint16_t j = 1; j <= count; ++j) {
    const StrVal v = Unquote(TrimBlanks(Item(r.values, ',', j), kTrimBoth));
    const auto bit = static_cast<uint16_t>(1u << (j - 1));
    if (NumberReading(TrimBlanks(v, kTrimBoth)) != 0) {
      value = static_cast<uint16_t>(value | bit);
    } else {
      value = static_cast<uint16_t>(value & ~bit);
    }
  }
  return SetIntegerVar(variable, static_cast<int16_t>(value));
}

ErrCode SelectionCommand(StrVal argument, uint16_t flags) noexcept {
  if (const ErrCode e = StrCheck(argument)) return e;
  AreaFrame frame;
  const StrVal title = Unquote(TrimBlanks(Item(argument, ',', 1), kTrimBoth));
  const StrVal list = RestAfterFirstItem(argument, ',');
  if (title.empty() || TrimBlanks(list, kTrimBoth).empty()) return err::kBadInputData;
  const uint16_t chosen = SelectionDialog(title, list, static_cast<uint16_t>(flags | 1));
  return chosen == kNotFound ? err::kWindowsControlError : err::kOk;
}

ErrCode FlagListCommand(StrVal argument, uint16_t) noexcept {
  if (const ErrCode e = StrCheck(argument)) return e;
  AreaFrame frame;
  const StrVal title = Unquote(TrimBlanks(Item(argument, ',', 1), kTrimBoth));
  const StrVal name = TrimBlanks(Item(argument, ',', 2), kTrimBoth);
  const StrVal list = RestAfterFirstItem(RestAfterFirstItem(argument, ','), ',');
  if (name.empty() || VarKind(name) != VarType::kInteger) return err::kBadInputData;
  VarRef ref = VarFind(name);
  if (ref.index == kNotFound) {
    if (const ErrCode e = VarAssignNumber(name, 0)) return e;
    ref = VarFind(name);
    if (ref.index == kNotFound) return err::kVarNameError;
  }
  return FlagListDialog(title, list, ref.index);
}

}  // namespace zuda
