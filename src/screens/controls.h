// Screen controls: text labels, the field controls of a screen (edit controls and check boxes),
// the "Ok" button, command buttons, button grids and list boxes, and the key handling installed
// in them by sub-classing.
//
// Field data comes in as FieldControlSpec records that the owner of the screen definition fills;
// this module writes back the control handle and the changed type (a password field becomes A).
//
// Sub-classing (invariants):
//  1. A sub-classed control keeps its kind and the procedure it had; every message the handling
//     below does not swallow goes on to that procedure. The record is dropped when the control is
//     destroyed.
//  2. Nothing is sub-classed while _COMPAT bit 512 is set.
//  3. Shift and Control flags are set by their key-down and cleared by their key-up (the
//     modifier bits of a key message count as well). Scanner mode is one state for the program:
//     Control+] (character 29) turns it on with an empty buffer, a character below 32 ends it.
//
// Field edit controls (kind kSubclassEdit), in this order:
//   focus received: action 91; an answer of 126 keeps the focus message from the control.
//   focus lost: action 92.
//   key down (not Shift or Control, not in scanner mode): KeyCode by TranslateKey; _LASTKEY =
//     the code; code 4 goes on to the control; else the key map's action: 0 swallows the key,
//     otherwise the Control flag is cleared and the action is dispatched (key swallowed).
//   character: 29 turns scanner mode on; in scanner mode characters are kept (at most
//     kScannerCapacity) until one below 32, when the kept text is pushed on environment
//     section 30, scanner mode ends and action 24 is dispatched. Characters go on to the control.
//   private message 0x88E1: action 18.
// Check boxes (kind kSubclassCheckBox): focus received 91, lost 92; Space and a pointer press
//   toggle (not when read-only); other keys as in an edit control. Toggling: a checked box is
//   unchecked and its text cleared, else checked with the display text of the logical value 1.
// Dialog-key buttons (kind kSubclassDialogKeys): Enter presses the parent's Ok button (command
//   3100), Escape dispatches the key map's action of KeyCode 3.
// Keys-to-parent (kind kSubclassKeysToParent): Enter, Escape, Tab and F1 key-downs (for buttons
//   also the arrow keys) are sent to the parent window instead of the control (selection
//   dialogs, menus).
#pragma once

#include <cstdint>

#include "core/strval.h"
#include "platform/window.h"

namespace zuda {

// ---- Control identifiers ----
inline constexpr uint16_t kFieldControlBase = 1999;  // field n: 1999 + n
inline constexpr uint16_t kLabelBase = 4000;         // label: 4000 + columns * row + column
inline constexpr uint16_t kOptionButtonBase = 1500;
inline constexpr uint16_t kCommandButtonBase = 3000;
inline constexpr uint16_t kOkButton = 3100;
inline constexpr uint16_t kSecondButton = 3101;
inline constexpr uint16_t kListBoxBase = 3350;
inline constexpr uint16_t kButtonAction43Base = 3600;
inline constexpr uint16_t kButtonAction44Base = 3650;

// ---- KeyCodes ----
namespace keycode {
inline constexpr uint16_t kEnter = 0;
inline constexpr uint16_t kEscape = 3;
inline constexpr uint16_t kNone = 4;  // editing keys, pointer actions, unmapped keys
inline constexpr uint16_t kAction = 6;
inline constexpr uint16_t kShiftTab = 8;
inline constexpr uint16_t kTab = 9;
inline constexpr uint16_t kF1 = 11;  // F1 .. F10 are 11 .. 20
inline constexpr uint16_t kF11 = 21;
inline constexpr uint16_t kUp = 22;
inline constexpr uint16_t kPageUp = 23;
// Keys the handheld did not have, with codes the key maps left free: Insert (New in a
// maintenance window), Control+Page Up and Control+Page Down (first and last record).
inline constexpr uint16_t kInsert = 24;
inline constexpr uint16_t kControlPageUp = 26;
inline constexpr uint16_t kControlPageDown = 27;
inline constexpr uint16_t kDown = 28;
inline constexpr uint16_t kPageDown = 29;
inline constexpr uint16_t kControlEnd = 32;
}  // namespace keycode

// The KeyCode of a virtual key: Tab with Shift 8, End with Control 32, Page Up and Page Down
// with Control 26 and 27, else the table (Enter 0, Tab 9, Escape 3, F1..F10 11..20, F11 21,
// Up 22, Page Up 23, Insert 24, Left and Right 4, Down 28, Page Down 29, the action key 239 6;
// every other key 4).
uint16_t TranslateKey(uint16_t virtual_key, bool shift, bool control) noexcept;

// The name of a key on the key line ("F1", "Ins", "PgUp", "Ctrl+End", "Esc"), a view of a
// constant; empty for a KeyCode without one.
StrVal KeyCodeName(uint16_t keyCode) noexcept;
// The KeyCodes the key lines list, in the order they list them.
inline constexpr uint16_t kKeyLineOrder[] = {
    keycode::kF1,       keycode::kInsert,        13, 14, 15, 16, 17, 18, 19, 20, keycode::kF11,
    12 /* F2 */,        keycode::kPageUp,        keycode::kPageDown,      keycode::kControlPageUp,
    keycode::kControlPageDown, keycode::kControlEnd, keycode::kEscape};

// The action of a command from a control identifier: 1500..1699 -> 16 / id - 1500,
// 1700..1949 -> 15 / id - 1700, 3000..3020 -> 25 / id - 3000, 3100 -> 25 / 100,
// 3101 -> 25 / 101, 3600..3649 -> 43 / id - 3600, 3650.. -> 44 / id - 3650; 0 for others.
uint16_t CommandAction(uint16_t identifier) noexcept;

// ---- Sub-classing ----
enum class SubclassKind : uint8_t {
  kSubclassEdit = 0,
  kSubclassCheckBox = 1,
  kSubclassDialogKeys = 2,
  kSubclassKeysToParent = 3,
};
inline constexpr uint16_t kScannerCapacity = 256;
// False when nothing was installed (_COMPAT bit 512, bad handle, too many controls).
bool SubclassControl(WindowHandle control, SubclassKind kind) noexcept;
bool ScannerModeOn() noexcept;
// Ends scanner mode and forgets the modifier flags (tests, start of a run).
void ResetControlKeyState() noexcept;

// ---- Labels ----
// A right-aligned static label at (row, column) of the active grid, identifier 4000 + columns *
// row + column; an existing control with that identifier is destroyed first. kNoWindow on failure.
WindowHandle CreateLabel(WindowHandle window, uint16_t row, uint16_t column, StrVal text) noexcept;
uint16_t LabelIdentifier(uint16_t row, uint16_t column) noexcept;

// ---- Field controls ----
inline constexpr int16_t kEditStateReadOnly = 0;
inline constexpr int16_t kEditStateHidden = 81;
// Window flag of control creation: no controls (environment section 38 is emptied).
inline constexpr uint8_t kWindowFlagNoControls = 1;
// _AUXSTAT bit: logical fields are check boxes.
inline constexpr uint16_t kAuxCheckBoxes = 16;
// _COMPAT bit: no sub-classing.
inline constexpr uint16_t kCompatNoSubclass = 512;

struct FieldControlSpec {
  uint16_t number = 0;       // field number n: control identifier 1999 + n
  char type = 'A';           // type letter; P becomes A once its control exists
  int16_t row = 0;           // cells
  int16_t column = 0;
  uint16_t display_width = 0;
  uint16_t edit_length = 0;
  int16_t edit_state = 0;     // 0 read-only, 81 hidden, other: place in the editing order
  WindowHandle control = kNoWindow;  // written: the control, or kNoWindow (hidden, failed)
};

// The style of a field's control (before the check-box choice).
uint32_t FieldControlStyle(const FieldControlSpec& field, uint16_t firstEditField) noexcept;
// The pixel width of an edit control for n characters with cell width w:
// n * w - (n div 10 - (1 when n mod 10 < 6, else 0)) * (w div 2), at least 15.
int32_t FieldEditWidth(uint16_t characters, int32_t cell_width) noexcept;
// Creates the control of one field (none for a hidden field: 0 and control kNoWindow).
// kWindowsControlError when the platform refuses the control.
[[nodiscard]] ErrCode CreateFieldControl(WindowHandle window, FieldControlSpec* field,
                           uint16_t firstEditField) noexcept;
// Fields first..last (1-based numbers into the array, clipped to count).
[[nodiscard]] ErrCode CreateFieldControls(WindowHandle window, FieldControlSpec* fields, uint16_t count,
                            uint16_t first, uint16_t last, uint16_t firstEditField) noexcept;
// The controls of a screen: with an index area (indexFirst > 0) the fields before it and after
// it (the owner creates the area's own), else all; with kWindowFlagNoControls none, and
// environment section 38 is emptied.
[[nodiscard]] ErrCode CreateScreenControls(WindowHandle window, FieldControlSpec* fields, uint16_t count,
                             uint16_t firstEditField, uint16_t indexFirst, uint16_t indexLast,
                             uint8_t window_flags) noexcept;

// ---- Buttons ----
// The "Ok" button (3100), only when the window has none: 12 cells wide, at the column 14 before
// the last, its top half a cell above the row after the last; the window grows to hold it. The
// key line below it names the keys of the dialog ("Enter Next  Ctrl+End Ok  Esc Cancel", with
// "F1 Help" when the current screen has a HELP$ page).
WindowHandle CreateOkButton(WindowHandle window) noexcept;
// A push button at cell (row, column) of the active grid, widthCells wide (0: caption + 2).
WindowHandle CreateCommandButton(WindowHandle window, uint16_t identifier, StrVal caption,
                                 uint16_t row, uint16_t column, uint16_t widthCells) noexcept;

// Widens a push button to the left (its right edge stays, inside its parent) until its text and
// the button's frame fit: text length + 2 cells. Never narrows it.
void WidenButtonToText(WindowHandle button) noexcept;

// Identifier attributes of the current screen (owner-drawn buttons): installed by the screen
// definitions. True (and the attribute) when the identifier has one.
using IdentifierAttributeLookup = bool (*)(uint16_t identifier, uint16_t* attribute) noexcept;
void SetIdentifierAttributeLookup(IdentifierAttributeLookup lookup) noexcept;

inline constexpr uint32_t kPlainButtonStyle = 0x50010000;
inline constexpr uint32_t kOwnerDrawnButtonStyle = 0x5001000B;
// User data of a button shown as an image (its caption is the image file's name).
inline constexpr intptr_t kImageButtonMark = 1;
// _SYSCOMPAT bit: captions name image files of the documents folder.
inline constexpr uint16_t kSysCompatImageButtons = 32;

// Button grid flags.
inline constexpr uint16_t kButtonGridMakeRoom = 0x0100;  // move the other controls below the rows
inline constexpr uint16_t kButtonGridKeysToParent = 0x0200;  // buttons get kSubclassKeysToParent

struct ButtonGridLayout {
  int16_t row = 0;            // top-left corner in cells of the client area (0, 0: the corner)
  int16_t column = 0;
  uint16_t per_row = 0;        // buttons per row; 0: as many as fit
  uint16_t button_width = 0;   // cells; 0: the widest caption + 2 (at most the client width)
};

struct ButtonGridResult {
  ErrCode result = 0;
  uint16_t buttons = 0;       // created
  uint16_t rows = 0;          // button rows used
  uint16_t per_row = 0;
  uint16_t button_width = 0;   // cells
  int32_t bottom = 0;         // client pixels below the last row
};

// One button per item of the comma list (quotes removed), identifiers firstIdentifier, +1, ...,
// in rows from the layout's corner: uniform width, a one-cell gap between buttons when that
// needs no more rows, one cell high, one grid row apart. So every caption fits its button as
// long as it fits the window.
ButtonGridResult CreateButtonGrid(WindowHandle window, StrVal list, uint16_t firstIdentifier,
                                  uint16_t flags, const ButtonGridLayout& layout = {}) noexcept;

// ---- List boxes ----
// A list box at rect (client pixels; a width or height of 0 fills the client area from the
// corner) holding the items of the comma list in order, quotes removed. kNoWindow on failure.
WindowHandle CreateListBox(WindowHandle window, uint16_t identifier, const PixelRect& rect,
                           StrVal list) noexcept;

// ---- The key line ----
// A window's bottom rows tell which keys act in it ("F1 Help  Ins New  Esc Close"): a static
// control below every other control of the window, its entries separated by two blanks and
// broken into as many rows as the window's width needs (never inside an entry). The window
// grows to hold it (and moves inside the work area when it must): wider first, up to the
// screen's width, when the line would take more than two rows, then taller.
inline constexpr uint16_t kKeyLineControl = 1470;
// Sets the key line's text; an unchanged text changes nothing, an empty one removes the line.
// 0, or kWindowsControlError when the control cannot be made.
[[nodiscard]] ErrCode SetKeyLine(WindowHandle window, StrVal text) noexcept;
// The text broken into rows of at most `columns` characters at its double blanks ("\n" between
// rows), pushed. An entry longer than a row is cut there.
StrVal KeyLineRows(StrVal text, uint16_t columns) noexcept;

// ---- Texts and check state ----
[[nodiscard]] ErrCode SetControlText(WindowHandle window, uint16_t identifier, StrVal text) noexcept;
// The control's text, pushed; kDataOutBound when there is no such control.
StrVal ReadControlText(WindowHandle window, uint16_t identifier) noexcept;
[[nodiscard]] ErrCode SetCheckState(WindowHandle window, uint16_t identifier, bool checked) noexcept;
// Toggles a check box as Space does.
void ToggleCheckBox(WindowHandle checkBox) noexcept;

}  // namespace zuda
