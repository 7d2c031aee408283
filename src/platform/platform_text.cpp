// Windows-1252 <-> UTF-8 and the platform-text rule; see platform_text.h.
#include "platform/platform_text.h"

namespace zuda {
namespace {

// Code points of the bytes 0x80..0x9F; the undefined bytes keep their C1 value.
constexpr char16_t kHighTable[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Parallel to kPlain: entry i here is replaced by entry i there, so both strings must keep the
// same length and order.
constexpr char kAccented[] = "\xE1\xE9\xED\xF3\xFA\xF1\xD1";
constexpr char kPlain[] = "aeiounN";

}  // namespace

uint8_t PlatformByte(uint8_t byte) noexcept {
  // 0xD1 is the smallest byte in kAccented, so lower bytes skip the search; a lower entry added to
  // the table would need this bound lowered too.
  if (byte < 0xD1) return byte;
  for (int i = 0; kAccented[i] != 0; ++i) {
    if (static_cast<uint8_t>(kAccented[i]) == byte) return static_cast<uint8_t>(kPlain[i]);
  }
  return byte;
}

void PlatformText(StrVal text, std::string* out) {
  if (text.text == nullptr) return;
  out->reserve(out->size() + text.length);
  for (uint16_t i = 0; i < text.length; ++i) {
    out->push_back(static_cast<char>(PlatformByte(text[i])));
  }
}

// Picks the shortest form by range and does not check cp, so the caller must pass a valid code
// point. Example: 0x20AC takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(char32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

char32_t Cp1252ToCodePoint(uint8_t byte) noexcept {
  if (byte >= 0x80 && byte < 0xA0) return kHighTable[byte - 0x80];
  return byte;
}

// Code points 0x80..0x9F go through the table search as well: 0x81 is found at index 1 and returns
// 0x81, while 0x80 is not in the table and returns -1.
int CodePointToCp1252(char32_t cp) noexcept {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (int i = 0; i < 32; ++i) {
    if (kHighTable[i] == cp) return 0x80 + i;
  }
  return -1;
}

void Cp1252ToUtf8(std::string_view bytes, std::string* out) {
  // A lower bound only, since one byte can grow to three in UTF-8.
  out->reserve(out->size() + bytes.size());
  for (char c : bytes) AppendUtf8(Cp1252ToCodePoint(static_cast<uint8_t>(c)), out);
}

size_t DecodeUtf8(std::string_view s, char32_t* cp) noexcept {
  if (s.empty()) return 0;
  const auto b0 = static_cast<uint8_t>(s[0]);
  size_t n;
  char32_t value;
  if (b0 < 0x80) {
    *cp = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    n = 2;
    value = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3;
    value = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4;
    value = b0 & 0x07;
  } else {
    // A continuation byte (0x80..0xBF) or 0xF8 and above cannot start a sequence.
    return 0;
  }
  // Must precede the loop, which reads s[1] to s[n - 1] unchecked.
  if (s.size() < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    const auto b = static_cast<uint8_t>(s[i]);
    if ((b & 0xC0) != 0x80) return 0;
    value = (value << 6) | (b & 0x3F);
  }
  // Overlong forms and surrogates are not valid UTF-8.
  static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
  // kMin is indexed by sequence length: C1 81 decodes to 0x41, below kMin[2] = 0x80, and is
  // refused. *cp is written only on success.
  if (value < kMin[n] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *cp = value;
  return n;
}

bool Utf8ToCp1252(std::string_view utf8, std::string* out) {
  while (!utf8.empty()) {
    char32_t cp = 0;
    const size_t n = DecodeUtf8(utf8, &cp);
    // Stopping here also keeps the loop finite, as a zero count would remove nothing. Bytes
    // appended before a failure stay in out.
    if (n == 0) return false;
    const int byte = CodePointToCp1252(cp);
    if (byte < 0) return false;
    out->push_back(static_cast<char>(byte));
    utf8.remove_prefix(n);
  }
  return true;
}

}  // namespace zuda
