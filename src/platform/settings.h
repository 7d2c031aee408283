// Settings of the platform layer that the layers above read: environment variables of the host,
// which no application text can see.
#pragma once

#include "core/strval.h"

namespace zuda {

// The maker's web address shown in the status strip (ZUDA_WEB); "" when it is not set. At most
// 255 bytes, read once.
StrVal MakerWebAddressSetting() noexcept;

}  // namespace zuda
