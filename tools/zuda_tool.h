// zuda-tool: tools for application authors on the same run-time as zuda, without windows.
//
// The program starts the run-time as zuda does (start-up, application load, both phases),
// headless and without a start menu, with the start flag that makes a missing dictionary no
// error, so that it works with no application at all. Then one subcommand runs and the
// run-time shuts down. Reports that the run-time shows in message boxes are also written to
// standard error, and the boxes are answered at once (an empty key script), so nothing waits
// for input.
//
// Output of the subcommands is plain ASCII: bytes of the system's texts below 32 or above 126
// are written as \xHH.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/strval.h"

namespace zuda::tool {

// The arguments of the subcommand, converted to the system's bytes (Windows-1252 where they
// were valid UTF-8).
using Arguments = std::vector<std::string>;

// eval EXPR...: one output line per expression; returns the exit code (0, or the code of the
// last error).
int RunEval(const Arguments& expressions);

// run FILE [FUNCTION [ARG...]]: compiles and runs a procedure file and prints its result;
// returns the exit code (0, or the error's code).
int RunProcedureFile(const Arguments& arguments);

// load FILE: inserts the records read from standard input into a data file, one per line,
// fields separated by tabs; returns the exit code (0, or the first error's code).
int ToolLoad(const Arguments& arguments);

// copy-to-database FILE|--all, copy-from-database FILE|--all: data files between their FD/DIR
// form and the tables of ZUDA_DATABASE, byte for byte; the exit code.
int ToolCopyToDatabase(const Arguments& arguments);
int ToolCopyFromDatabase(const Arguments& arguments);

// Appends the text to out with bytes below 32 and above 126 written as \xHH.
void AppendEscaped(StrVal text, std::string* out);

// Starts the window system on the headless back end that zuda-tool uses: the key script of
// ZUDA_KEYS (or none), the snapshots to ZUDA_SCREEN (or none), the size of ZUDA_SIZE, and every
// message box also written to standard error. 0 or the code of a bad setting.
ErrCode StartToolWindowSystem();

}  // namespace zuda::tool
