// Reorganisation and backup: the handler of the "Reorg" verb.
#pragma once

#include "core/strval.h"

namespace zuda {

// Installs the handler of the "Reorg" verb.
void InstallReorgVerb() noexcept;

}  // namespace zuda
