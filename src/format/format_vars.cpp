// System integers for the formatter: the installed reader or the built-in defaults.
#include "format/format_vars.h"

namespace zuda {

namespace {
SystemIntegerReader g_reader = nullptr;
}  // namespace

void SetSystemIntegerReader(SystemIntegerReader reader) noexcept { g_reader = reader; }

int16_t FormatDefaultSystemInteger(uint16_t number) noexcept {
  switch (number) {
    case kSysPrecis:
      return kDefaultPrecis;
    case kSysBYear:
      return kDefaultBYear;
    case kSysBkYear:
      return kDefaultBkYear;
    default:
      return 0;
  }
}

int16_t FormatSystemInteger(uint16_t number) noexcept {
  if (g_reader != nullptr) return g_reader(number);
  return FormatDefaultSystemInteger(number);
}

}  // namespace zuda
