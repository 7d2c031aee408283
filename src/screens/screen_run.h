// The screen run time: running screens (`ScreenInstance`s), the actions that keys and buttons
// produce, the field values of a running screen and the `ScreenFieldHook`.
//
// A running screen is a `ScreenDef` (screen_def.h, slot 4 of the RecordTable) shown on a window.
// It is an element of RecordTable slot 5; the elements form the screen stack, newest last, with
// one current screen. Selecting a screen makes its definition the current definition and sets
// `_KEYMAP` to the definition's key map.
//
// States of a screen:
//   created (buffers blanked, current field 0) -> running (fields moved to and edited; actions
//   dispatched to the owner's event handler or to the default handling) -> closed (its block
//   is given back, its element leaves slot 5, its definition is released). Closing the window
//   does not close the screen: its owner (Accept collection, maintenance exit) closes it.
//
// Invariants:
//  1. Each screen owns one memory block holding four buffers: the values and the saved values
//     (the definition's value length each, stored form of every field at its value offset) and
//     the main file's record and saved record (that file's record length each).
//  2. A `ScreenInstance*` is valid until the next create or close of any screen (slot 5 may
//     move); keep indexes, not pointers, across calls that may open or close screens.
//  3. The current field is 0 (none) or a field number 1..field count of the definition; moving
//     onto a field sets it and `_CUREDFLD`.
//  4. The handlers of a screen are plain functions: an owner keeps its own state, and may hang
//     one value of its own on the screen (owner data).
//
// Actions are 16-bit values: the low byte is the code, the high byte an argument (25 with
// argument 7 is the FND command). `KeyCode`s are the small numbers kept in `_LASTKEY`.
#pragma once

#include <cstdint>

#include "core/strval.h"
#include "platform/window.h"
#include "screens/controls.h"
#include "screens/screen_def.h"
#include "screens/windows.h"

namespace zuda {

// ---- KeyCodes (the values of `_LASTKEY`; the names are those of controls.h) -----------------
inline constexpr uint16_t kKeyCodeF2 = 12;
inline constexpr uint16_t kKeyCodeCount = 33;  // the key maps have this many entries (0 .. 32)

// The KeyCode of a virtual key (Enter 0, Tab 9, Escape 3, F1..F11, arrows, pages, the action
// key; every other key 4). Shift+Tab (8) and Ctrl+End (32) depend on held modifiers and are
// decided by the edit control's key handling before this table.
uint16_t KeyCodeOfVirtualKey(uint16_t virtual_key) noexcept;

// ---- Actions ----------------------------------------------------------------------------------
using ScreenAction = uint16_t;
inline constexpr ScreenAction kNoAction = 0;
inline constexpr ScreenAction kActionEnd = 0xFFFF;  // a translator's "no follow-up action"

namespace action {
inline constexpr uint8_t kNextField = 1;
inline constexpr uint8_t kPreviousField = 2;
inline constexpr uint8_t kMenuCommand = 15;     // identifier 1700 + argument
inline constexpr uint8_t kOptionButton = 16;    // identifier 1500 + argument
inline constexpr uint8_t kMainClosing = 17;     // close request of a main screen
inline constexpr uint8_t kPrivate1 = 18;        // private message 0x88E1
inline constexpr uint8_t kHelp = 19;            // F1
inline constexpr uint8_t kRestoreField = 20;    // F2
inline constexpr uint8_t kCancel = 21;          // Escape
inline constexpr uint8_t kLeaveIndexArea = 22;  // Ctrl+End: leave the index area or confirm
inline constexpr uint8_t kPrivate0 = 23;        // private message 0x88E0; argument: its low byte
inline constexpr uint8_t kScannerText = 24;     // scanned text waiting on environment section 30
inline constexpr uint8_t kCommand = 25;         // argument 1..18 a command, 100 Ok, 101 second
inline constexpr uint8_t kWindowClosing = 28;   // close of a dialog or maintenance window
inline constexpr uint8_t kCloseTopmost = 29;
inline constexpr uint8_t kReportBadData = 30;   // reports kBadUserData (Bad user data)
inline constexpr uint8_t kNextFieldKey = 31;    // Down: next field
inline constexpr uint8_t kPreviousFieldKey = 32;  // Up: previous field
inline constexpr uint8_t kFieldFocused = 38;    // a field control received the focus
inline constexpr uint8_t kButton3600 = 43;
inline constexpr uint8_t kButton3650 = 44;
inline constexpr uint8_t kFocusIn = 91;
inline constexpr uint8_t kFocusOut = 92;
inline constexpr uint8_t kListNotify = 94;
inline constexpr uint8_t kScreenActivated = 95;
}  // namespace action

// Arguments of action 25 beyond the command numbers 1..18.
inline constexpr uint8_t kCommandOk = 100;
inline constexpr uint8_t kCommandSecond = 101;

// MakeAction(code, argument) is in windows.h.
constexpr uint8_t ActionCodeOf(ScreenAction a) noexcept { return static_cast<uint8_t>(a & 0xFF); }
constexpr uint8_t ActionArgument(ScreenAction a) noexcept {
  return static_cast<uint8_t>(a >> 8);
}

// The action of key map `keyMap` (0 or 1) for a KeyCode; 0 (no action) for another map, a code
// outside 0..32 or an entry that is empty.
ScreenAction KeyMapEntry(uint16_t keyMap, uint16_t keyCode) noexcept;
// The action of the key map selected by `_KEYMAP` (installed as the controls' KeyMapLookup).
ScreenAction KeyMapActionCurrent(uint16_t keyCode) noexcept;
// The action of a command from a control identifier (1500.. option buttons, 1700.. menu
// commands, 3000.. command buttons, 3100 Ok, 3101, 3600.., 3650..); 0 for the others.
ScreenAction ControlIdentifierAction(uint16_t identifier) noexcept;

// Field controls have the identifier 1999 + field number (kFieldControlBase of controls.h).
inline constexpr uint16_t kFieldControlFirst = 2000;
inline constexpr uint16_t kFieldControlLast = 2999;

// ---- Results of handlers ------------------------------------------------------------------------
// A result below 128 with bit 8 set asks the window layer to close the topmost window (it then
// clears bits 4, 8 and 16). 64 is "end of the fields" (Accept treats it as confirmation).
inline constexpr ErrCode kResultClose = 8;
inline constexpr ErrCode kResultEndOfFields = 64;
inline constexpr ErrCode kResultConfirmed = 24;  // what confirm and cancel answer by default
inline constexpr ErrCode kResultClosing = 4;     // the answer for action 28 (already closing)
inline constexpr ErrCode kResultRecomputeMode = 255;  // maintenance: recompute the mode

// ---- Value operation flags
// ------------------------------------------------------------------------
namespace vflag {
inline constexpr uint16_t kDisplayForm = 1;  // set: the text is in display form; fetch: empty
inline constexpr uint16_t kFromRecord = 2;   // fetch: from the record of the current file
inline constexpr uint16_t kFromAssign = 4;   // fetch: from the field's ASSIGN$ expression
inline constexpr uint16_t kWriteRecord = 16;  // also write the record buffer field
inline constexpr uint16_t kPerform = 32;      // run the perform statement after a change
inline constexpr uint16_t kUpdate = 64;       // refresh the update list after a change
inline constexpr uint16_t kForce = 128;       // write even when unchanged
inline constexpr uint16_t kFromSaved = 512;   // fetch: from the saved value buffer
inline constexpr uint16_t kV = 118;           // "v" = 2 + 4 + 16 + 32 + 64
inline constexpr uint16_t kT = 116;           // "t" = 4 + 16 + 32 + 64
}  // namespace vflag

// ---- Handlers an owner installs ---------------------------------------------------------------
// The owner's answer to an action (0: handled, go on with the translator's follow-up;
// kBadInputData: not handled; 64, 24, bit 8 ... as above; kUserCanceled and above are reported).
using ScreenEventHandler = ErrCode (*)(ScreenAction action) noexcept;
// Turns an action the handler answered with 0 into a follow-up action; kActionEnd stops.
using ScreenTranslator = ScreenAction (*)(uint8_t main_file, uint8_t keyMap,
                                          ScreenAction action) noexcept;
// Decides what confirming and cancelling return for the action.
using ScreenDecisionHandler = ErrCode (*)(ScreenAction action) noexcept;

// ---- The running screen -------------------------------------------------------------------------
inline constexpr int16_t kScreenNoOwnerHandlers = 0x80;  // flags: default handling only
inline constexpr uint8_t kModeLeaveIndexArea = 4;        // mode in which action 22 moves on

struct ScreenInstance {
  uint16_t definition = 0;   // index of its ScreenDef in slot 4
  uint8_t main_file = 0;      // the definition's main file
  int16_t cell_height = 0;    // character cell when created
  int16_t cell_width = 0;
  uint16_t current_field = 0;  // 0: none
  uint16_t key_index = 1;      // current index of the main file, at least 1
  int16_t work_flag = 0;       // set by the owner; cleared by the next-field action
  uint8_t mode = 0;           // working mode set by the owner
  int16_t flags = 0;          // kScreenNoOwnerHandlers
  WindowHandle window = kNoWindow;
  ScreenEventHandler event_handler = nullptr;
  ScreenTranslator translator = nullptr;
  ScreenDecisionHandler decision_handler = nullptr;
  void* block = nullptr;       // one memory block holding the four buffers
  char* values = nullptr;      // value length of the definition
  char* saved_values = nullptr;
  char* record = nullptr;      // record length of the main file (0 without one)
  char* saved_record = nullptr;
  uint16_t value_length = 0;
  uint16_t record_length = 0;
  intptr_t owner_data = 0;      // one value the owner keeps with the screen
  uint8_t focus_text_pending = 0;  // 1 while its focus text waits on environment section 34
};

// Creates a running screen of the current definition on `window`: the buffers are allocated
// and blanked, the definition is acquired (one reference per running screen), the window's
// stack entry takes the screen's index, and the new screen becomes current. kScreenStructError
// (ScreenStructErr) without a current definition; kOutOfMemory when the block cannot be had.
[[nodiscard]] ErrCode ScreenCreate(WindowHandle window) noexcept;
// Loads the definition (ScreenDefLoad) and creates the running screen on `window`; a focus text
// that is not empty is pushed on environment section 34 for ScreenApplyFocusText. The load's or
// the creation's error; nothing stays on failure.
[[nodiscard]] ErrCode ScreenOpen(const ScreenLoadRequest& request, WindowHandle window,
                   StrVal focusText) noexcept;
// Selects screen `index` (its definition becomes current, `_KEYMAP` follows); returns the
// current index afterwards (kNotFound when there is no screen).
uint16_t ScreenSelect(uint16_t index) noexcept;
// The current screen's index, or kNotFound.
uint16_t ScreenCurrent() noexcept;
uint16_t ScreenCount() noexcept;
// The screen at `index` (kNotFound: the current one), or null. See invariant 2.
ScreenInstance* ScreenAt(uint16_t index = kNotFound) noexcept;
// The index of the screen shown on a window, or kNotFound.
uint16_t ScreenOfWindow(WindowHandle window) noexcept;
// Closes screen `index` (kNotFound: the current one): frees its block, removes it from slot 5
// (the one below becomes current when the top one closed), releases its definition and clears
// the grid metrics override. kScreenStructError when there is no such screen.
[[nodiscard]] ErrCode ScreenClose(uint16_t index = kNotFound) noexcept;
// Closes every screen (program end, tests).
void ScreenCloseAll() noexcept;

// Fills the field-control records of a definition's fields (number, type, row, column, widths,
// edit state) for the window layer's control creation; returns how many were filled.
uint16_t ScreenFieldControlSpecs(const ScreenDef& def,
                                 FieldControlSpec (&specs)[kMaxScreenFields]) noexcept;

// Installs the handlers of the current screen (any may be null); ignored when the screen's
// flags have 0x80. Without a current screen the assertion "ScreenActionSet" fails.
void ScreenSetHandlers(ScreenEventHandler event_handler, ScreenTranslator translator,
                       ScreenDecisionHandler decision_handler) noexcept;

// Dispatches an action to the current screen: the owner's event handler (and translator, at
// most 64 rounds), or the default handling. Nothing is reported here: the top of the action
// (ScreenActionFromWindow) does that. kScreenStructError without a screen.
[[nodiscard]] ErrCode ScreenDispatchAction(ScreenAction action) noexcept;
// The default handling alone (next/previous field, F2 restore, Ctrl+End, action 30 reporting
// "Bad user data", F1 through the help hook when one is installed); kBadInputData for the rest.
// Owners call it for actions they leave to the run time.
[[nodiscard]] ErrCode ScreenDefaultHandling(ScreenAction action) noexcept;
// The default window actions owners pass actions to first: 29 closes the topmost window, 95
// focuses the first editable field; every other action 163.
[[nodiscard]] ErrCode ScreenDefaultWindowActions(ScreenAction action) noexcept;

// An action coming from a field control or a button of a screen window: commits the control
// first when `_LASTKEY` is a moving key (or Enter); a button's action first commits the field
// control that has the focus; then dispatches.
[[nodiscard]] ErrCode ScreenControlAction(WindowHandle control, ScreenAction action) noexcept;
// The dispatcher the window layer calls (windows.h ActionDispatcher): 91 and 92 go to the
// focus events, the rest to ScreenControlAction; results of 122 and above are reported (except
// kUserCanceled itself, a kBadUserData already shown through action 30, and a bare kBadInputData
// "not handled").
[[nodiscard]] ErrCode ScreenActionFromWindow(uint16_t action, WindowHandle source) noexcept;
// Focus entered (91) or left (92) a control of the current screen.
[[nodiscard]] ErrCode ScreenFocusIn(WindowHandle control) noexcept;
[[nodiscard]] ErrCode ScreenFocusOut(WindowHandle control) noexcept;

// ---- Fields
// --------------------------------------------------------------------------------------- The
// current field (0: none).
uint16_t ScreenCurrentField() noexcept;
// Moves to field n; runs the current field's check first when n is after it (failure: action 30
// is dispatched for kBadUserData, the field stays, the check's code is returned). `_CUREDFLD` is
// the field that is current afterwards; the focus follows (the control is focused, its text
// selected). kDataOutBound for a bad field number.
[[nodiscard]] ErrCode ScreenGoToField(uint16_t n) noexcept;
// The next field from c in direction +1 or -1 (editing order; the index area wraps and sets
// `_SCRSTAT` bit 16); 0 when there is none.
uint16_t ScreenNextField(uint16_t c, int direction) noexcept;
// The first editable field (editing order), 0 when none.
uint16_t ScreenFirstEditableField() noexcept;

// Field n's text from the value buffer (stored form, padded), pushed on the string area.
// kDataOutBound as an error value for a bad field number, kScreenStructError without a screen.
StrVal ScreenFieldValue(uint16_t n) noexcept;
StrVal ScreenSavedFieldValue(uint16_t n) noexcept;
// Sets field n from a text by the flags (vflag). kDataOutBound for a bad field number; the error of
// the text when it is one.
[[nodiscard]] ErrCode ScreenSetFieldValue(uint16_t flags, uint16_t n, StrVal text) noexcept;
// Fetches field n's value by the flags (record, ASSIGN$, saved buffer ...), pushed on the area.
StrVal ScreenFetchFieldValue(uint16_t flags, uint16_t n) noexcept;
// Fetches and sets each listed field; a field whose value fails gets none and the others go
// on. The first error of 128 or more.
[[nodiscard]] ErrCode ScreenFetchAndSetFields(uint16_t flags, const uint16_t* fields, uint16_t count) noexcept;
[[nodiscard]] ErrCode ScreenFetchAndSetRange(uint16_t flags, uint16_t first, uint16_t last) noexcept;
// Runs field n's perform statement and, with vflag::kUpdate, refreshes its update lists.
[[nodiscard]] ErrCode ScreenPerform(uint16_t flags, uint16_t n) noexcept;
// Reads the typed text of field control `identifier` (2000..2999) into its field. A text that
// is still the one the field shows changes nothing (unless the field is blank and shows a
// default, as a blank date shows today: the default is taken). A typed date that is no date is
// refused: kBadUserData with a pending message, the field keeps its value.
[[nodiscard]] ErrCode ScreenCommitControl(uint16_t identifier) noexcept;
// Field n's stored form of a value (a record's field, a computed text), as setting the field
// would store it; pushed. kDataOutBound for a bad field number.
StrVal ScreenStoredValueOf(uint16_t n, StrVal text) noexcept;
// Every editable field of the current screen that is blank while it shows a default (a blank date
// shows today) takes that default, as passing through it would (flags "v").
[[nodiscard]] ErrCode ScreenStoreShownDefaults() noexcept;
// Runs the check (ALARM$) of every editable field of the current screen in editing order. The
// first that fails becomes the current field and gets the focus (without the check of the field
// it leaves), action 30 shows its message, and its code is returned; 0 when all pass.
[[nodiscard]] ErrCode ScreenCheckEditableFields() noexcept;

// ---- Confirm and cancel -------------------------------------------------------------------------
// Confirm: `_LASTKEY` = 0, `ON_CONFIRM$` evaluated (SCRBACK=name copies the value buffer into
// text variable name). Cancel: `ON_CANCEL$` evaluated. An error of 128 or more is the result;
// otherwise the decision handler's answer, or 4 for action 28 and 24 for the others.
[[nodiscard]] ErrCode ScreenConfirm(ScreenAction action) noexcept;
[[nodiscard]] ErrCode ScreenCancel(ScreenAction action) noexcept;
// Loads the saved value buffer from text variable `name` (an owner opening a screen with a
// SCRBACK= text); nothing when the text is longer than the value length.
[[nodiscard]] ErrCode ScreenLoadSavedValues(StrVal variableName) noexcept;
// When `text` is SCRBACK=name: the name (a view into text); else an empty text.
StrVal ScrbackVariable(StrVal text) noexcept;

// ---- Focus text and help
// ------------------------------------------------------------------------- Applies the focus text
// on top of environment section 34 ("expression:field,field"): sets the current field (flags "v")
// from the expression, fetches and sets the listed fields (flags "t"), and pops the text. 0 when
// there is none.
[[nodiscard]] ErrCode ScreenApplyFocusText() noexcept;
// The help reference of the current screen: `HELP$`, ",", the current field number (pushed).
StrVal ScreenHelpReference() noexcept;
// Shows the help page of the reference (installed by the help module; none: nothing shown).
using ScreenHelpHook = ErrCode (*)(StrVal reference) noexcept;
void SetScreenHelpHook(ScreenHelpHook hook) noexcept;

// ---- ScreenFieldHook
// ------------------------------------------------------------------------------ The hook of the
// variable store for names beginning with "_" (hooks.h, slot 0): the name is looked up among the
// field variables of the current definition (kBadInputData when it is none). Reads give the stored
// text without its padding (numbers trimmed on both sides, other types on the right; a logical
// field holding a blank reads "0"); mode 2 reads the saved buffer. Mode 5 writes the value on top
// of the string area (a number's text for number and integer names) in stored form into the value
// buffer; the control is not updated.
StrVal ScreenFieldAccess(StrVal name, uint16_t mode) noexcept;
// Installs ScreenFieldAccess as the ScreenFieldHook (hooks.h slot 0) and, into the window layer
// (windows.h), ScreenActionFromWindow as the ActionDispatcher, KeyMapActionCurrent as the
// KeyMapLookup and the screen selector. Called once at start-up; calling again changes nothing.
void InstallScreenFieldHook() noexcept;

// ---- The display metrics record
// ------------------------------------------------------------------ The display grid values the
// program entry sets (columns, rows and four layout values).
struct DisplayMetrics {
  int16_t columns = 0;
  int16_t rows = 0;
  int16_t column_offset = 0;
  int16_t row_offset = 0;
  int16_t extra_rows = 0;
  int16_t line_spacing = 0;
};
DisplayMetrics ScreenDisplayMetrics() noexcept;
// The display counts as narrow at 30 columns or fewer (maintenance captions, generated screens).
bool DisplayIsNarrow() noexcept;

}  // namespace zuda
