// Maintenance windows: a screen bound to a main data file, on which the user walks through the
// records of that file by one of its keys, searches, creates, changes, deletes them, with a row
// of command buttons. This module owns the opening of the maintenance screen on a window
// argument, the command vocabulary, the three command rows with their captions and enable masks,
// the working modes, the key fields of the current index, the event handler that turns actions
// into record operations (assertion name "MantAction"), the confirmations, the key-change guard,
// the loss-of-data check, the search dialog and the lookups.
//
// The window itself (kind 3, its title, the status line, the button row's place) is the frame
// beside this module (maint/mant_frame.*). The frame calls, in this order:
//   1. create the window (MaintenanceWindowProcedure of screens/windows.h), set its title;
//   2. MantOpenScreen(argument, flags, window)   -> a result of 128 or more: destroy the window;
//   3. ScreenSetHandlers(<frame's action handler>, MantKeyHandler, nullptr) on the new screen;
//   4. MantCreateCommandRow(window, kMantRowRecord, ...) (or lay the row out itself from
//      MantRowCommands / MantRowCaptions with identifiers 3000 + command number);
//   5. MantStartMode(), then its status line (MantRecordCounter, MantPhase, MantApplyButtonMasks).
// The frame's action handler passes every action the default window actions leave (kBadInputData)
// to MantEventHandler, and updates the status line after it.
//
// States of a maintenance screen (carried by its ScreenInstance):
//   mode      0, 1: after Escape from the key entry, focus on the data fields; 2: entry of the
//             key fields of the current index (the index area); 3: entry of the other editable
//             fields; 8: a new record, focus on the first editable field.
//   key_index  the main file's index in use, 1 .. key count of the main file.
//   work_flag  the field whose lookup ran last.
//   owner_data the opening flags, whether this window pushed a file set (taken back at close)
//             and the section-7 mark of the update lists it loaded (released at close).
// How the mode follows the focus:
//   - Moving the focus (Tab, Enter, Shift+Tab, a tap on a field) makes the mode follow the field
//     reached: 2 on a key field of the current index, 3 on any other editable field. Mode 8
//     (after NEW, after saving a new record, on an empty file) and modes 0 and 1 (after Escape)
//     last until the focus moves.
//   - Enter or Tab past the last key field leaves the index area: for a new record straight to
//     its first data field (mode 3); otherwise through the key search: found, the record is
//     shown and mode 3 begins; not found, "Key not Found", the key fields are set back (mode 2);
//     a blank key takes the next index (mode 2). Ctrl+End does the same in mode 2, and saves in
//     the other modes while Save is enabled (on the first field of a new record, mode 8, where
//     Save is greyed, it goes on to the data fields).
//   - Keys act as their buttons: a command key whose button is greyed does nothing. New
//     (Insert) after "Key not Found", or on a key typed in the key entry and not searched yet,
//     starts the new record with that key and goes on to its data fields (mode 3).
//   - Past the last data field the focus goes round to the first data field; Shift+Tab before
//     the first data field goes back to the last key field.
//   - A command sets the mode as run command says (3 after a move, 8 after NEW, else 2).
//
// Invariants:
//  1. Every handler works on the current screen, which is the maintenance screen while its
//     window has the focus (the window layer selects it); without one they answer 177.
//  2. The record halves of the main file (half 1 current, half 2 as read) are what the
//     loss-of-data check and the key-change guard compare; the saved value buffer holds the
//     values as the record was shown (what F2 restores), unless SCRBACK= loaded it at opening.
//  3. Nothing is written to the main file except through WriteWithUpdates (data/record_ops.h),
//     so the relational updates of the file run on every save, insert and delete.
//  4. A write that fails leaves the screen as the user typed it.
#pragma once

#include <cstdint>

#include "core/strval.h"
#include "platform/window.h"
#include "screens/screen_run.h"

namespace zuda {

// ---- commands ---------------------------------------------------------------------------------
// The command list; a command's number is its position (1..18). Command buttons have the control
// identifier 3000 + number and reach the handler as action 25 with the number as argument.
inline constexpr StrVal kMantCommands =
    Lit("NEW,TOP,PRV,RLD,NXT,BOT,FND,SVE,INS,DEL,LST,NLS,BLS,IMP,MDE,DDE,PRN,TSL");
namespace mantcmd {
inline constexpr uint8_t kNew = 1;
inline constexpr uint8_t kTop = 2;
inline constexpr uint8_t kPrevious = 3;
inline constexpr uint8_t kReload = 4;
inline constexpr uint8_t kNext = 5;
inline constexpr uint8_t kBottom = 6;
inline constexpr uint8_t kFind = 7;
inline constexpr uint8_t kSave = 8;
inline constexpr uint8_t kInsert = 9;
inline constexpr uint8_t kDelete = 10;
inline constexpr uint8_t kList = 11;
inline constexpr uint8_t kNextLines = 12;
inline constexpr uint8_t kBackLines = 13;
inline constexpr uint8_t kImport = 14;
inline constexpr uint8_t kMode = 15;
inline constexpr uint8_t kDeleteDocument = 16;
inline constexpr uint8_t kPrint = 17;
inline constexpr uint8_t kTsl = 18;
inline constexpr uint8_t kCount = 18;
}  // namespace mantcmd
inline constexpr uint16_t kMantCommandButtonBase = 3000;

// The number (1..18) of a command name, 0 when it is none.
uint8_t MantCommandNumber(StrVal name) noexcept;

// ---- command rows -------------------------------------------------------------------------------
enum MantRow : uint8_t {
  kMantRowRecord = 0,    // "NEW,TOP,PRV,NXT,BOT,FND,SVE,DEL"
  kMantRowDocHeader = 1,  // "NEW,FND,SVE,INS,DEL,IMP,DDE,PRN"
  kMantRowDocLines = 2,   // "NEW,NLS,BLS,SVE,INS,DEL,IMP,MDE"
};
inline constexpr uint16_t kMantRowButtons = 8;
// A button without an enable mask keeps its state.
inline constexpr uint32_t kMantNoMask = 0xFFFFFFFF;
// Frame selector values: bit 0 selects the record maintenance row (the frame passes 81).
inline constexpr uint16_t kMantRowSelectRecord = 81;
// The row chosen by a frame selector value (bit 0: record maintenance; bit 1: document header;
// else document lines).
MantRow MantRowOfSelector(uint16_t selector) noexcept;

// The command names of a row (a view of a constant).
StrVal MantRowCommands(MantRow row) noexcept;
// The captions of a row, pushed: for the record row environment slot (0, 9) when not empty, else
// "/ / /,<<,<,>,>>,?,[x],X" for a window of at most 30 columns, else message 0028; the document
// rows messages 0029 and 0030. Caption i belongs to command i of the row.
StrVal MantRowCaptions(MantRow row, uint16_t windowColumns) noexcept;
// The command number (1..18) of button i (1-based) of a row; 0 out of range.
uint8_t MantRowCommand(MantRow row, uint16_t button) noexcept;
// The enable mask of button i (1-based) of a row: bit m set = disabled in mode m; kMantNoMask
// when it has none. The document header row's masks become 255 by the current screen's keywords
// (FASTFIND$, LOAD_IMPORT$, DOC$) and the main file's last status (2: SVE and DDE).
uint32_t MantRowMask(MantRow row, uint16_t button) noexcept;

// Creates the buttons of a row on the window in one row across it at cell row `gridRow` (0: two
// rows below the lowest field or label of the current definition; more rows when they do not
// fit the window's columns), identifiers 3000 + command number, captions by MantRowCaptions;
// `allowed` (0: all) is a bit set of the row's buttons to create (bit i-1 for button i). 0 (the
// count created in *created), or kWindowsControlError when a button cannot be created.
[[nodiscard]] ErrCode MantCreateCommandRow(WindowHandle window, MantRow row, uint16_t gridRow,
                             uint16_t windowColumns, uint16_t allowed = 0,
                             uint16_t* created = nullptr) noexcept;
// Enables or disables the row's buttons that have a mask for the mode, changing only those whose
// state differs. Buttons that are not on the window are skipped.
void MantApplyButtonMasks(WindowHandle window, MantRow row, uint8_t mode) noexcept;

// True when command n acts on the window: it has no button there, or its button is enabled (a
// key never does what a greyed button refuses).
bool MantCommandEnabled(WindowHandle window, uint8_t command) noexcept;

// The key line of a maintenance window in working mode m, pushed: every key of the key map in
// effect whose action does something in this window now, with what it does ("F1 Help  Ins New
// F6 Search  ...  Esc Back"), entries separated by two blanks. A command key is listed only
// while its button is enabled (a command without a button only when it acts in a record
// window: INS); the captions are the row's long captions. After "Key not Found" the New entry
// names the key it will keep.
StrVal MantKeyLineText(WindowHandle window, MantRow row, uint8_t mode) noexcept;
// Shows that text in the window's key line (screens/controls.h SetKeyLine).
void MantUpdateKeyLine(WindowHandle window, MantRow row, uint8_t mode) noexcept;

// ---- opening and the working mode ---------------------------------------------------------------
// Opening flags (item 7 of the argument or the caller's): 4 position the main file; 16 apply the
// screen's OPEN$ as a file set (restored at close); 32 fetch all fields from the record.
namespace mantflag {
inline constexpr uint16_t kPosition = 4;
inline constexpr uint16_t kOpenFileSet = 16;
inline constexpr uint16_t kFetchAll = 32;
}  // namespace mantflag

// Opens the maintenance screen on `window` from a window argument (item 1 screen file name,
// optionally ";" and a definition name; 2 screen number; 3, 4 columns and rows; 5 main file; 8
// focus text; 9 opening statements) with the window flags: loads the screen, creates its field
// controls (the index area's as well), applies OPEN$ (flag 16, or a main file that is closed; an
// empty OPEN$ opens the main file alone; the set is taken back at close), loads the update lists of
// the main file, runs the opening statements, chooses the starting mode and positions the file
// (flag 4). Results of 122 and above close the screen again (nothing stays open); the frame
// destroys the window for those of 128 and above.
[[nodiscard]] ErrCode MantOpenScreen(StrVal windowArgument, uint16_t flags, WindowHandle window) noexcept;

// Starts the working mode of the current screen after opening: the focus goes to the first field
// of the starting mode's field set. kScreenStructError without a screen.
[[nodiscard]] ErrCode MantStartMode() noexcept;

// The working mode of the current screen (0 without one), and its phase for the status line
// (the mode, at most 8).
uint8_t MantMode() noexcept;
uint8_t MantPhase() noexcept;

// The record counter of the status line: the number of records of the main file (0 without a
// main file or screen).
uint32_t MantRecordCounter() noexcept;

// ---- handlers
// ------------------------------------------------------------------------------------- The
// maintenance event handler (action) -> result: the table of actions of a maintenance window.
// kScreenStructError without a current screen.
[[nodiscard]] ErrCode MantEventHandler(ScreenAction action) noexcept;
// The key handler installed as the screen's translator: a handled action has no follow-up
// (kActionEnd).
ScreenAction MantKeyHandler(uint8_t main_file, uint8_t keyMap, ScreenAction action) noexcept;

// Runs command n with current field c (see maint_commands.cpp for the steps): the typed text of
// c is taken, then the confirmations, the key-change guard, the write with relational updates,
// SAVED$, the movement and the refresh. SVE of a record not read from the file inserts it. The
// commands from LST (11) on belong to documents and do nothing here. Returns the new mode;
// *result (may be null) receives the outcome: 0, a warning 1..121 already shown from message
// 0023, or an error of 128 and above already reported.
uint8_t MantRunCommand(uint8_t command, uint16_t current_field, ErrCode* result = nullptr) noexcept;

// The search dialog (FND): an Accept titled with message 0096, one item "'NAME:':'A30':NAME{}=="
// per field of the main file; the entries search the main file from its first record (a text
// entry is compared in the field's stored form, padded to its width, unless it holds the "*"
// wildcard). Found: every field is refreshed (0). Not found: the item of message 0023 is shown
// and the file set back (the status). kUserCanceled when cancelled, or an error.
[[nodiscard]] ErrCode MantSearch() noexcept;
// The lookup of field f through its WINDOWS$ item: the command runs as a menu command with mode
// 3 (the lookup runner below) and the result gets bit 32; a false condition clears the field and
// gives 126.
[[nodiscard]] ErrCode MantLookup(uint16_t field) noexcept;
// Next index: key index + 1, back to 1 after the main file's last index; stored in the main
// file's slot; the focus goes to the first key field of the new index.
[[nodiscard]] ErrCode MantNextIndex() noexcept;
// The loss-of-data check (Escape). In mode 3 and above a changed record (text typed into the
// current field counts) asks message 0018: No keeps everything (0); Yes clears the record
// without writing. Then: 8 (the window closes) without a main file, below mode 2, or in mode 2
// when the definition's first edit field is 0; otherwise mode 2 becomes 0 and the others 2,
// with every field fetched again (0).
[[nodiscard]] ErrCode MantLossOfDataCheck() noexcept;

// The key fields of index k of the current screen: the screen fields bound to the main file's
// fields of key k, in key-segment order. The count (at most capacity written).
uint16_t MantKeyFields(uint16_t k, uint16_t* out, uint16_t capacity) noexcept;
// True when field n is one of the key fields of the current index.
bool MantIsKeyField(uint16_t n) noexcept;

// The key a key search did not find ("Key not Found"): kept, with the window it was typed on,
// so that New (Insert) right after starts a new record with that key.
// True while it holds: the current screen is on that window and its key fields still show
// the values they were set back to.
bool MantMissedKeyHolds() noexcept;
// The typed key, its fields joined and trimmed, pushed; empty when it does not hold.
StrVal MantMissedKeyText() noexcept;
// Writes the typed key into its key fields (screen and record) and forgets it. The key's values
// are views of its own buffer, which this copies before it forgets. 0 or an error.
[[nodiscard]] ErrCode MantPutMissedKey() noexcept;
void MantForgetMissedKey() noexcept;
// In the key entry (mode 2) on a record read from the file: a key typed over the record's own
// is kept the same way and the key fields are set back, so that New starts the record with it
// (instead of refusing the changed key). True when a key was kept.
bool MantTakeTypedKey() noexcept;

// ---- pieces the handlers share (also useful to a frame) ---------------------------------------
// The mode that follows field n: 2 for a key field of the current index, 3 for another editable
// field; the current mode for 0 or a field that is not editable.
uint8_t MantModeForField(uint16_t n) noexcept;
// Sets the mode of the current screen and moves the focus to the first field of the mode's focus
// set when the current field is not in it (mode 8: to the first editable field). A mode 2 on a
// screen without editable key fields becomes 3.
[[nodiscard]] ErrCode MantApplyMode(uint8_t mode) noexcept;
// Flags of MantRefreshFields after a record was read: record, ASSIGN$, perform, update, forced.
namespace mant_refresh {
inline constexpr uint16_t kAfterMove = 230;
}  // namespace mant_refresh
// Fetches and sets every field of the current screen by the flags (vflag::...), with the main
// file made the current file first; the values as set become the saved values (what F2
// restores). The first error of 128 or more.
[[nodiscard]] ErrCode MantRefreshFields(uint16_t flags) noexcept;
// Sets the key fields of key 1 and of the current index back from the saved image of the record
// (half 2), into the screen and into the current record.
[[nodiscard]] ErrCode MantRestoreKeyFields() noexcept;
// Shows item `code` (1..120) of message 0023 in an information box; nothing for 0, for codes of
// kInformation and above or for an empty item.
void MantRecordMessage(ErrCode code) noexcept;

// ---- what higher layers install -----------------------------------------------------------------
// Runs a lookup command as a menu command of the given default verb (the shell's
// RunWithDefaultVerb); without one a lookup answers 163.
using MantCommandRunner = ErrCode (*)(StrVal command, uint16_t verb) noexcept;
void SetMantCommandRunner(MantCommandRunner runner) noexcept;
MantCommandRunner MantCommandRunnerOf() noexcept;
// Runs a command for field f of the current screen as its lookup does, with the given default
// verb: f becomes the screen's work flag and the command goes to the runner. The runner's code;
// kBadInputData ("Process not defined") without a runner or for an empty command;
// kScreenStructError without a screen.
[[nodiscard]] ErrCode MantRunLookupCommand(uint16_t field, StrVal command, uint16_t verb) noexcept;

// The help action (F1) of a maintenance window: with a hook installed (the application's field
// help menu) the hook handles it for the current screen (its index) and its code is the
// handler's result; without one the screen's default help runs.
using MantFieldHelpHook = ErrCode (*)(uint16_t screen) noexcept;
void SetMantFieldHelpHook(MantFieldHelpHook hook) noexcept;
MantFieldHelpHook MantFieldHelpHookOf() noexcept;

}  // namespace zuda
