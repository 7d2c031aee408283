// Host settings read once; see settings.h.
#include "platform/settings.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace zuda {

// The first call copies the environment variable into static storage; later calls reuse those
// bytes, even if the environment has changed since.
StrVal MakerWebAddressSetting() noexcept {
  static constexpr uint16_t kCapacity = 255;
  static char text[kCapacity];
  static uint16_t length = 0;
  static bool read = false;
  if (!read) {
    read = true;
    if (const char* setting = std::getenv("ZUDA_WEB")) {
      // Keeps the copy inside text: a 300-byte value is cut to 255, leaving no terminating zero.
      length = static_cast<uint16_t>(std::min<size_t>(std::strlen(setting), kCapacity));
      std::memcpy(text, setting, length);
    }
  }
  return StrVal{text, length};
}

}  // namespace zuda
