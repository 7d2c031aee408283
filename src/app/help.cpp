#include "app/help.h"

namespace zuda {

void InstallHelpVerb() noexcept {}

}  // namespace zuda
