// The run: the start menu chosen at start-up, or the command of option RUN, and the message loop
// that lasts until no window of the program remains.
#pragma once

#include "core/strval.h"

namespace zuda {

// The start menu's file name (pushed, without extension), or "" when there is none: the prefix
// through the text mask "\\MENU" (or option APSTART), looked up with "PMT", unchanged and in the
// document folders. A menu found only as "PPN" (window parameters without entries) is none.
StrVal ChooseStartMenu() noexcept;
// Pushed: the entries file ("ZUMENU.PMT") of a start menu that is found only as "PPN", so that
// the program can say why the generated menu stands in for it; "" otherwise.
StrVal StartMenuEntriesMissing() noexcept;

// Runs the RUN option's command line, or opens the start menu; a non-zero result is reported.
// With no menu and no RUN the result is kBadInputData, reported. When the command line's result is
// 0 and a window is open, the message loop runs until none is left. The result is the command's
// code, or the failure its handler reported and noted (NoteCommandFailure) while it ran.
[[nodiscard]] ErrCode RunApplication(StrVal start_menu) noexcept;

// Dispatches messages until no top-level window is left (or input has ended for good), then
// processes what is still queued.
void RunMessageLoop() noexcept;

}  // namespace zuda
