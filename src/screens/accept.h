// Accept dialogs: a FieldSpec list shown as a modal dialog whose values come back three ways at
// once: as a quoted values list, as assignments to the variables the items name, and as a
// search condition built from the items whose targets carry a comparison operator.
//
// An Accept dialog is an ordinary running screen: the list is parsed into ScreenField records
// (fieldspec.h), a definition named by the DialogSignature is built from them and the dialog's
// parameter block (screen_def.h), and the screen runs on a window of kind 5 ("Dialogx") with the
// Accept event handling below (screen_run.h, windows.h, controls.h).
//
// States of one Accept:
//   redirected (a line waits on the input file of _INHND: that line is the values list, nothing
//   is shown) | built (window, definition, screen, labels, controls, defaults) -> running (modal
//   loop until the window is gone) -> collected (values read, variables assigned, screen
//   closed). Every path ends with the window destroyed, the screen closed, the grid geometry and
//   _CUREDFLD as they were at entry.
//
// Remembered dialog state, environment section 9:
//   (9, 7) the values list of the last confirmed Accept (read by the _ACCEPT$( and _ACCEPT#(
//          macros), (9, 1) its condition, (9, 6) the DialogSignature of the last Accept shown.
//   A dialog whose signature differs from (9, 6) first clears (9, 7), so remembered values only
//   ever serve the same dialog. Only a confirmed collection writes (9, 7) and (9, 1).
//
// KeyCodes: 0 (Enter) and 9 (Tab) confirm, 32 (Ctrl+End) confirms and becomes 0; every other
// code cancels (result kUserCanceled).
#pragma once

#include <cstdint>

#include "core/strval.h"
#include "screens/screen_run.h"

namespace zuda {

// Environment items of section 9 that carry the dialog state.
namespace dialogslot {
inline constexpr uint16_t kMainCondition = 1;  // "maincond"
inline constexpr uint16_t kSignature = 6;
inline constexpr uint16_t kValues = 7;         // "dialog"
}  // namespace dialogslot
// Environment section 32 (scrbuf): the Accept text of an Accept and continue.
inline constexpr uint16_t kAcceptTextSection = 32;
// _AUXSTAT bit held while the defaults are set (an empty date stays empty).
inline constexpr uint16_t kAuxKeepEmptyDates = 64;

struct AcceptResult {
  uint16_t key = keycode::kNone;  // the KeyCode that ended the dialog (_LASTKEY)
  StrVal values = kEmptyText;     // 'v1','v2',...: pushed (see Accept)
  StrVal condition = kEmptyText;  // target+value parts joined by "&&": pushed
  ErrCode result = 0;             // 0, kUserCanceled, kBadInputData, or an error met on the way
};

// True for the KeyCodes that confirm (0, 9, 32).
bool AcceptKeyConfirms(uint16_t key) noexcept;

struct AcceptOptions {
  uint16_t window_flags = 0;                  // creation flags of the dialog window (windows.h)
  ScreenEventHandler handler = nullptr;      // null: AcceptEventHandler
};

// Shows the dialog, waits, collects. Title and text may be views of anything (they are copied
// first). values and condition are pushed directly above the caller's mark, in this order (two
// strings; none when the result is an error that ended the Accept before collection, which
// then gives empty texts).
AcceptResult Accept(StrVal title, StrVal text) noexcept;
AcceptResult Accept(StrVal title, StrVal text, const AcceptOptions& options) noexcept;

// The collection step alone, on the current screen: reads field i for item i of the text's
// FieldSpec list, assigns the receivers and targets, builds values and condition, closes the
// current screen, and on confirmation writes (9, 7) and (9, 1). A key of 32 becomes 0 (and so
// does _LASTKEY). values and condition are pushed as by Accept.
AcceptResult AcceptCollect(StrVal text, uint16_t key) noexcept;

// As Accept, but instead of collecting, the dialog's screen stays the current screen, the
// Accept text is pushed on environment section 32 and the continuation is called with the
// KeyCode when the result is 0 or kUserCanceled; it collects itself (AcceptCollect with the text
// from section 32) and so closes the screen. The text is popped from section 32 afterwards, and a
// screen the continuation left open is closed. Returns the continuation's code (or the error that
// ended the Accept before it).
using AcceptContinuation = ErrCode (*)(uint16_t key) noexcept;
[[nodiscard]] ErrCode AcceptAndContinue(StrVal title, StrVal text, AcceptContinuation continuation,
                          const AcceptOptions& options = {}) noexcept;

// The default event handling of an Accept dialog (installed by Accept unless the caller gives a
// handler; a caller's handler may pass actions on to it): Enter, Tab and Down move to the next
// field and on the last field confirm once its ALARM$ check passes; Shift+Tab and Up move back;
// F2 restores the field; Ctrl+End and the Ok button confirm; Escape cancels; every close of the
// window cancels unless the dialog was confirmed, and evaluates ON_CANCEL$; F1 shows help.
[[nodiscard]] ErrCode AcceptEventHandler(ScreenAction action) noexcept;

// ---- Menu Accept and the Accept command ---------------------------------------------------------

// Handlers that menu Accepts call after a dialog, registered in HookTable slots 4..22 under
// HookSignature::kAcceptHandler and chosen by ACCEPT_PRC%.
using AcceptHandler = ErrCode (*)(uint16_t key, StrVal values, StrVal condition,
                                  ErrCode result) noexcept;
inline constexpr uint16_t kFirstAcceptHandlerSlot = 4;
inline constexpr uint16_t kLastAcceptHandlerSlot = 22;
// The slot, or 255 for a slot outside 4..22.
uint16_t SetAcceptHandler(uint16_t slot, AcceptHandler handler) noexcept;
// The handler of a slot (null when the slot holds none of this signature).
AcceptHandler AcceptHandlerOf(uint16_t slot) noexcept;

// Menu Accept over the topmost parameter block: ACBOUND$ (required, else kBadInputData with the
// keyword as pending message) is the Accept text, WINNAME$ the title. When the dialog gives a
// non-empty values list, the handler of slot `handlerSlot` (0: ACCEPT_PRC% by the screen keyword
// lookup; 0 there gives kBadInputData with the keyword as pending message) is called with key,
// values, condition and result, and its code is the result. Otherwise the Accept's result.
[[nodiscard]] ErrCode MenuAccept(uint16_t handlerSlot, uint16_t window_flags = 0) noexcept;

// The Accept command (verb 2 "Accept"): the argument is the Accept text, shown without a title;
// the flags are the dialog window's creation flags. The Accept's result: 0, kUserCanceled when
// cancelled, or an error code.
[[nodiscard]] ErrCode AcceptCommand(StrVal argument, uint16_t flags) noexcept;

}  // namespace zuda
