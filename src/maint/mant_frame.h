// The frame around maintenance windows and AcceptRun dialogs: the window of kind 3 that the
// commands "MantMain" and "MantAuto" open, its title, its status line, its row of command
// buttons, and the action handler that sits between the window and the maintenance screen of
// maint/maint.h. AcceptRun shows a screen on the same kind of window with a handler chosen
// through the HookTable.
//
// Opening a maintenance window on a window argument w (a comma list: 1 screen file [";"
// definition name], 2 screen number, 3 and 4 columns and rows, 5 main file, 7 flags, 8 focus
// text, 9 opening statements, 10 _WMAXROW), in this order:
//   flags (item 7 when not 0, else the caller's) -> grid layout values (0, 1, 1) -> _WMAXROW
//   -> window (kWindowsControlError when it cannot be made) -> title by flags bit 4 -> the
//   maintenance screen (128 and above: the window goes, and that is the result) -> handlers ->
//   status line controls and the record maintenance button row -> assertion "MantWindow" (the
//   screen is the current one) -> the working mode and the status line -> with flags bit 8 the
//   generated screen file is deleted.
//
// Invariants:
//  1. A maintenance window that failed to open leaves nothing behind: no window, no screen,
//     and with flags bit 8 no generated screen file.
//  2. The status line reflects the screen after every action the handler handled: the phase's
//     text of message 0027 in control 1481, the record counter in control 3101, and the
//     buttons of the row enabled by the masks of the current mode.
#pragma once

#include <cstdint>

#include "core/strval.h"
#include "expr/hooks.h"
#include "platform/window.h"
#include "screens/screen_run.h"

namespace zuda {

// The flags the callers pass (the character codes of "V", "^" and "f").
inline constexpr uint16_t kMantMainFlags = 86;
inline constexpr uint16_t kMantAutoFlags = 94;
inline constexpr uint16_t kMantLookupFlags = 102;

namespace mantframe {
inline constexpr uint16_t kTitleFileMaintenance =
    4;  // title "File Maintenance", else "Data Capture"
inline constexpr uint16_t kDeleteGeneratedScreen = 8;  // the screen file was generated: delete it
}  // namespace mantframe

// Controls of the status line.
inline constexpr uint16_t kMantStatusControl = 1481;   // the phase and status texts
inline constexpr uint16_t kMantCounterControl = 3101;  // "[ n ]": the record counter
// The selector value of the record maintenance row.
inline constexpr uint16_t kMantFrameRowSelector = 81;

// Opens a maintenance window on the window argument with the caller's flags. 0;
// kWindowsControlError when the window cannot be created; the maintenance screen's error;
// kScreenStructError when the screen is not the current one after opening; with flags bit 8 the
// result of deleting the generated screen file.
[[nodiscard]] ErrCode OpenMaintenanceWindow(StrVal argument, uint16_t flags) noexcept;

// The frame's action handler (assertion "MantActionWin"): 95 redraws the fields from the
// screen's values; every other action goes to the default window actions and, when those do
// not handle it, to the maintenance event handler; the status line follows a handled action.
[[nodiscard]] ErrCode MantActionHandler(ScreenAction action) noexcept;

// The title text of the status line, pushed: item (phase + 1) of message 0027 (phase at most 8),
// then " [status]" and " [STATMSG$]" for each that is not empty after bracket expansion. A
// status text of four digits is replaced by that message when the catalogue has it.
StrVal MantStatusTitle(uint8_t phase, StrVal status) noexcept;
// Updates the status line of a maintenance window from its screen (the current screen).
void UpdateMantStatus(WindowHandle window, StrVal status) noexcept;

// ---- AcceptRun --------------------------------------------------------------------------------

// The handlers that AcceptRun runs its screen with, by kind: HookTable slot = kind, registered
// under this signature (a ScreenEventHandler).
inline constexpr HookSignature kAcceptRunHookSignature = static_cast<HookSignature>(0x0133);
namespace acceptrun {
inline constexpr uint8_t kParameterFile = 4;    // PARM_FILE$: its calculation file runs first
inline constexpr uint8_t kDocument = 5;         // DOCNAME$
inline constexpr uint8_t kProcedure = 6;        // PRCNAME$
inline constexpr uint8_t kSteps = 7;            // STEPS$
inline constexpr uint8_t kByKeyword = 255;      // ACCEPT_PRC%, else the first keyword given
inline constexpr uint16_t kMenuAcceptMark = 8;  // item 7 of the argument: a menu Accept
}  // namespace acceptrun
// The slot, or 255 for a slot above 24.
uint16_t SetAcceptRunHook(uint8_t kind, ScreenEventHandler handler) noexcept;

// AcceptRun (argument x, flags, kind). The parameter block of the entry is entry (item 2) of
// the parameter file item 1 + ".PPN"; when that file does not open, x itself. With at most 3
// items, or item 7 equal to 8, the menu Accept runs on that block. Otherwise a dialog window
// (kind 3) shows the screen of x with the hook of the kind as its handler until it closes;
// without such a hook the result is kBadInputData with the keyword's name as pending message. Any
// error closes the dialog.
[[nodiscard]] ErrCode AcceptRun(StrVal argument, uint16_t flags, uint8_t kind) noexcept;

}  // namespace zuda
