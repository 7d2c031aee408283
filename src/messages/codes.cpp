// The names of the result codes: item n - kInformation of the constant comma list.
#include "messages/codes.h"

#include <cstring>

namespace zuda {

StrVal ErrorName(ErrCode code) noexcept {
  if (code >= kFirstNamedCode && code <= kLastNamedCode) {
    uint16_t wanted = code - (kFirstNamedCode - 1);  // 1-based item number
    const char* start = kErrorNameList;
    for (uint16_t item = 1; item < wanted; ++item) {
      start = std::strchr(start, ',');
      if (start == nullptr) break;
      ++start;
    }
    if (start != nullptr) {
      const char* stop = std::strchr(start, ',');
      size_t length = stop != nullptr ? static_cast<size_t>(stop - start) : std::strlen(start);
      if (length != 0) return StrVal{start, static_cast<uint16_t>(length)};
    }
  }
  return Lit(kUndefinedName);
}

}  // namespace zuda
