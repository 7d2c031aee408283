#include "app/reorg.h"

namespace zuda {

void InstallReorgVerb() noexcept {}

}  // namespace zuda
