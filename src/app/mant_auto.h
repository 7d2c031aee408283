// The application's own verbs that the run-time hands to it: "MantAuto" (verb 6), the
// maintenance window over any data file on a screen generated for it.
//
// MantAuto's argument is a data file number (the rest of the argument is not read). The
// generator writes a temporary screen file for that file and the maintenance-window start opens
// a window on it with the flags of "^" (94: file set of the screen, position on the first
// record, delete the screen file once the window is open). The generated screen file never
// outlives the command: when the window could not be opened it is deleted here.
#pragma once

#include <cstdint>

#include "core/strval.h"

namespace zuda {

// The handler of verb 6: generates the view screen for the file number in the argument and
// opens a maintenance window on it with `flags` (kMantAutoFlags of maint/mant_frame.h, the
// flags of "^", when 0). 0, or the error of the
// generation or of the window's opening (not reported here: the command handler reports it).
[[nodiscard]] ErrCode MantAutoCommand(StrVal argument, uint16_t flags) noexcept;

// Registers the application's verb handlers (MantAuto) with the command dispatch. Called once
// at start-up, before the first command runs; calling it again changes nothing.
void InstallApplicationVerbs() noexcept;

}  // namespace zuda
