// The application's two handlers given to the run-time: the phase handler called before and
// after the application is loaded, and the command handler that receives every command.
#pragma once

#include "core/strval.h"

namespace zuda {

// Phase code = start flags x 16 + phase (1 before anything of the application is loaded,
// 2 after). Phase 2 runs the calculation files "%APNAME%CLCUSR.DAT" and "%APNAME%CLCFIX.DAT".
[[nodiscard]] ErrCode AppPhaseCallback(uint8_t code) noexcept;

// Command code = verb number x 65536 + status. Verbs 5, 6 and 11 are the application's own; the
// others go to the run-time's default handling. A result that is not 0 is reported (and one of
// 128 and above noted, NoteCommandFailure); the handler then answers 0.
[[nodiscard]] ErrCode AppCommandCallback(uint32_t code, StrVal argument) noexcept;

}  // namespace zuda
