// The program entry of zuda: the settings it makes before the run-time starts, the start, the
// run and the shutdown, and the building of the one command line from argv.
#pragma once

#include <string>

#include "core/strval.h"

namespace zuda {

inline constexpr char kApplicationName[] = "ZUDO00";
inline constexpr char kApplicationTitle[] = "Zuda ro Ravor azuv Izozide RU";

// argv[0], then every argument, joined by one blank. An argument [/|-|--]NAME(:|=)VALUE whose
// value holds a blank or tab and is not already quoted gets the value enclosed in double quotes
// (single quotes when it holds a double quote). Arguments that are valid UTF-8 are converted to
// Windows-1252; other bytes pass unchanged.
std::string BuildCommandLine(int argc, const char* const* argv);

// True for "/?", "-?", "--help", "-help", "/help" (any case).
bool IsHelpRequest(int argc, const char* const* argv);
const char* UsageText() noexcept;

// SIGTERM, SIGHUP and SIGINT end the program at its next checkpoint with every data file closed
// and exit code 128 + the signal; SIGXFSZ is ignored (a write past the size limit fails with an
// error instead). Called first by zuda and zuda-tool.
void InstallTerminationHandling() noexcept;

// The whole program: entry settings, StartRuntime, start menu, run, shutdown. Returns the exit
// code.
int ProgramMain(int argc, const char* const* argv);

}  // namespace zuda
