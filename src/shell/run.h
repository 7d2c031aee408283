// The run: the start menu chosen at start-up, or the command of option RUN, and the message loop
// that lasts until no window of the program remains.
#pragma once

#include "core/strval.h"

namespace zuda {

// The start menu's file name (pushed, without extension), or "" when there is none: the prefix
// through the text mask "\\MENU" (or option APSTART), looked up with "PMT", then "PPN", unchanged
// and in the document folders.
StrVal ChooseStartMenu() noexcept;

// Runs the RUN option's command line, or opens the start menu; a non-zero result is reported.
// With no menu and no RUN the result is 163, reported. When the result is 0 and a window is
// open, the message loop runs until none is left.
ErrCode RunApplication(StrVal start_menu) noexcept;

// Dispatches messages until no top-level window is left (or input has ended for good), then
// processes what is still queued.
void RunMessageLoop() noexcept;

}  // namespace zuda
