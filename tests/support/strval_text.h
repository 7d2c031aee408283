// Values as std::string and back, for the tests' expectations and failure messages.
#pragma once

#include <cstdint>
#include <string>

#include "core/strval.h"

namespace zuda {

// The text of a value, or "<error N>" for an error with code N.
inline std::string Str(StrVal s) {
  return s.IsError() ? "<error " + std::to_string(s.length) + ">" : std::string(s.text, s.length);
}
// A view of a std::string (the string must outlive it).
inline StrVal View(const std::string& s) {
  return StrVal(s.data(), static_cast<uint16_t>(s.size()));
}
// The short names some tests use for the two above.
inline std::string S(StrVal s) { return Str(s); }
inline StrVal T(const std::string& s) { return View(s); }

}  // namespace zuda
