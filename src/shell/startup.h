// The run-time start and its end: the settings the program entry makes, StartRuntime, which
// brings up the core in a fixed order and runs the application's start-up phases, and the
// shutdown with its memory check.
//
// States: not initialised -> core ready (block table, string area, environment table) ->
// application loaded -> running -> shut down. There is no way back to an earlier state; a
// failure before running ends the program with the failure's code after it has been shown.
#pragma once

#include <span>

#include "core/strval.h"

namespace zuda {

// Receives every command of the run: code = verb number x 65536 + status.
using CommandCallback = ErrCode (*)(uint32_t code, StrVal argument) noexcept;
// Receives start flags x 16 + phase (1 before the application is loaded, 2 after).
using PhaseCallback = ErrCode (*)(uint8_t code) noexcept;

namespace start_flags {
inline constexpr uint8_t kLoadApplication = 2;       // folder, dictionary, file variables
inline constexpr uint8_t kMissingDictionaryOk = 4;   // kFileNotFound and kLoadStrError at the load are no error
inline constexpr uint8_t kLoadWhenNameDiffers = 8;   // without bit 2: only for another name
}  // namespace start_flags

// One entry of the start-up table (app/startup_table.h): what a part of the run-time registers
// into the hook and handler tables of the layers below it, and how a test undoes it. StartRuntime
// runs the installs in table order once the core is up; ResetRuntimeParts runs the resets in
// reverse order. Either function may be missing (nothing to do).
struct RuntimePart {
  const char* name;
  void (*install)() noexcept;
  void (*reset)() noexcept;
};
void InstallRuntimeParts(std::span<const RuntimePart> parts) noexcept;
void ResetRuntimeParts(std::span<const RuntimePart> parts) noexcept;

// A handler registered once stays for the whole run.
void RegisterCommandCallback(CommandCallback callback) noexcept;
CommandCallback RegisteredCommandCallback() noexcept;

// The application name and title given to StartRuntime (the built-in ones).
StrVal StartName() noexcept;
StrVal StartTitle() noexcept;
uint8_t StartFlagsInEffect() noexcept;

// Brings up the run-time core, installs the parts in table order and loads the application.
// The command line is the program's (single bytes). Any result above 121 has been reported to
// the user when it returns.
[[nodiscard]] ErrCode StartRuntime(StrVal command_line, StrVal name, StrVal title, uint8_t flags,
                     PhaseCallback phase, std::span<const RuntimePart> parts) noexcept;

// Loads the application: name and description, its folders and what the later layers add to
// it. The result goes back to StartRuntime.
[[nodiscard]] ErrCode ApplicationStart(StrVal name, StrVal title, uint8_t flags) noexcept;

// Frees what the run-time still holds and checks memory; returns the program's exit code for
// the run's result r: r when it is not 0, else the memory check's result, a value below 128
// becoming 0.
int Shutdown(ErrCode result) noexcept;

}  // namespace zuda
