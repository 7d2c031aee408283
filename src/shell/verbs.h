// The verbs the shell's upper half plugs into the command dispatch: the menus, the maintenance
// windows, AcceptRun and the Accept command, and the runner that lets maintenance lookups run
// their commands with a default verb.
#pragma once

namespace zuda {

// Registers, once at start-up (calling again changes nothing): Menu -> OpenMenu; MantMain and
// MantAuto -> OpenMaintenanceWindow with the flags the dispatcher gives; AcceptRun -> AcceptRun
// with kind 255; Accept -> the Accept command; Report -> the run-time's report command; and
// RunWithDefaultVerb as the maintenance windows' lookup runner.
void InstallMenuVerbs() noexcept;

}  // namespace zuda
