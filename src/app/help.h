// Help pages, the help index and the About box: the handler of the "Help" verb.
#pragma once

#include "core/strval.h"

namespace zuda {

// Installs the handlers of the "Help" verb and of the maintenance windows' field help.
void InstallHelpVerb() noexcept;

}  // namespace zuda
