// StrVal helpers that are not inline; see strval.h.
#include "core/strval.h"

#include <cstring>

namespace zuda {

StrVal StrFromC(const char* p) noexcept {
  if (p == nullptr) return ErrStr(err::kBadInputData);
  const size_t n = std::strlen(p);
  return StrVal{p, static_cast<uint16_t>(n > 0xFFFF ? 0xFFFF : n)};
}

bool StrEqual(StrVal a, StrVal b) noexcept {
  if (a.text == nullptr || b.text == nullptr) return false;
  return a.length == b.length && (a.length == 0 || std::memcmp(a.text, b.text, a.length) == 0);
}

}  // namespace zuda
