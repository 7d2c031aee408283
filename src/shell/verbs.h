// The verbs the shell's upper half plugs into the command dispatch: the menus, the maintenance
// windows, AcceptRun and the Accept command. The application registers MantAuto, Report, Help
// and Reorg (app/startup_table.cpp lists them all).
#pragma once

namespace zuda {

// Registers, once at start-up (calling again changes nothing): Menu -> OpenMenu; MantMain ->
// OpenMaintenanceWindow with the flags the dispatcher gives; AcceptRun -> AcceptRun with kind
// 255; Accept -> the Accept command.
void InstallMenuVerbs() noexcept;

}  // namespace zuda
