// The start-up table: every part of the run-time that registers itself into the hook, handler
// and verb tables of the layers below it, in the one order both zuda and zuda-tool start them
// (the order and its reasons are written beside the table in startup_table.cpp). Nothing else
// registers a verb or a hook at start-up.
//
// Tests that bring up the whole run-time take the same table: InstallRuntime() installs every
// part in order (the variable store must be initialised first, as StartRuntime does), and
// ResetRuntime() undoes them in reverse order, ending with the variable store and the hook
// table, so that the next test starts from nothing.
#pragma once

#include <span>

#include "shell/startup.h"

namespace zuda {

// The table, in start-up order.
std::span<const RuntimePart> RuntimeParts() noexcept;

// Every part's install, in table order (StartRuntime does this itself).
void InstallRuntime() noexcept;
// Every part's reset, in reverse table order.
void ResetRuntime() noexcept;

}  // namespace zuda
