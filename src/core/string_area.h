// The string area: the process-wide stack of scratch strings over one fixed pool.
//
// Routines take a mark on entry (AreaRelease(kNoMark) returns the top without changing it), push
// scratch texts freely and release to the mark on every exit; a routine that returns text
// releases and pushes one copy of its result (AreaReturn), so exactly one new string survives it.
// AreaFrame does this by scope.
//
// Invariants:
//  1. Slot 0 is the base (pool start, 0) and is never released; top starts at 0.
//  2. Each text starts on a 4-byte boundary and occupies its length rounded up to 4.
//  3. free pointer == text(slot[top]) + rounded length(slot[top]), strictly inside the pool.
//  4. At most N - 1 strings stand above the base (511 with N = 512).
//  5. No operation allocates from the heap; the pool and slot table are fixed at creation.
#pragma once

#include <cstdarg>
#include <initializer_list>

#include "core/strval.h"

namespace zuda {

inline constexpr uint16_t kDefaultAreaSlots = 128;

// The size parameter N (slots, and KiB of pool). Read once when the area is created; 0xFFFF
// keeps the current value. Returns the value in effect.
uint16_t SetStringAreaSize(uint16_t slots) noexcept;

// Creation and teardown (the block table calls these; blocks of owner tag 9).
[[nodiscard]] ErrCode StringAreaCreate() noexcept;
void StringAreaDestroy() noexcept;
bool StringAreaExists() noexcept;
uint16_t AreaSlotCount() noexcept;

// Releases to mark when mark < N; returns the top after the call.
AreaMark AreaRelease(AreaMark mark) noexcept;
namespace area_internal {
extern uint16_t g_top;  // the top slot; only the string area changes it
}  // namespace area_internal
// The top, as AreaRelease(kNoMark) gives it (0 when the area does not exist).
inline AreaMark AreaTop() noexcept { return area_internal::g_top; }

// Reserves n bytes as the new top string, filled with `fill` unless it is 255.
StrVal AreaPush(uint16_t length, uint8_t fill) noexcept;
[[nodiscard]] ErrCode AreaPushCode(uint16_t length, uint8_t fill) noexcept;
char* AreaPushBytes(uint16_t length, uint8_t fill) noexcept;
StrVal AreaPushCopy(StrVal text) noexcept;
StrVal AreaTopString() noexcept;
// Releases to mark, then pushes a copy of text (overlap-safe). The release always happens.
StrVal AreaReturn(AreaMark mark, StrVal text) noexcept;
// Keeps several results directly above mark; the references are updated to the copies.
[[nodiscard]] ErrCode AreaKeep(AreaMark mark, std::initializer_list<StrVal*> texts) noexcept;
StrVal AreaConcat(StrVal a, StrVal b) noexcept;
// a + s + b when both a and b are non-empty, else a + b.
StrVal AreaJoin(StrVal a, StrVal separator, StrVal b) noexcept;
StrVal AreaRepeat(StrVal text, uint16_t count) noexcept;
StrVal AreaChar(char ch) noexcept;
// printf-style into at most `maximum` bytes; kStringTooLong (recorded in area 16) when it needs
// more.
StrVal AreaFormat(uint16_t maximum, const char* format, ...) noexcept
    __attribute__((format(printf, 2, 3)));
StrVal AreaFormatV(uint16_t maximum, const char* format, va_list args) noexcept;
// Pushes text and one NUL; a null text gives a constant empty C string; null when the push
// fails.
const char* AreaCString(StrVal text) noexcept;
// Bytes left in the pool (pool end - 4 - free pointer); 0xFFFF when the area does not exist.
uint32_t AreaFreeBytes() noexcept;
// The free part of the pool (at most 65535 bytes of it) lent as a scratch buffer to a reader
// that will push what it keeps at once; nothing is reserved.
StrVal AreaFreeSpace() noexcept;
// kOutOfMemory when fewer than k slots are left above top.
[[nodiscard]] ErrCode AreaReserveCheck(uint16_t count) noexcept;
// Copies min(source length, size - offset) bytes to destination + offset (overlap-safe); a
// negative offset counts back from the destination's end. Returns the error code of an input.
[[nodiscard]] ErrCode BoundedCopy(char* destination, uint16_t size, int32_t offset, StrVal source) noexcept;

// Takes the mark when made and releases to it when it goes out of scope. A routine that returns
// text hands it back through Return (one copy directly above the mark).
class AreaFrame {
 public:
  AreaFrame() noexcept : mark_(AreaTop()) {}
  ~AreaFrame() {
    if (!kept_) AreaRelease(mark_);
  }
  AreaFrame(const AreaFrame&) = delete;
  AreaFrame& operator=(const AreaFrame&) = delete;

  AreaMark mark() const noexcept { return mark_; }
  StrVal Return(StrVal text) noexcept {
    kept_ = true;
    return AreaReturn(mark_, text);
  }
  [[nodiscard]] ErrCode Keep(std::initializer_list<StrVal*> texts) noexcept {
    kept_ = true;
    return AreaKeep(mark_, texts);
  }
  // Releases now and keeps the frame active (for loops that reuse the scratch space).
  void Reset() noexcept { AreaRelease(mark_); }

 private:
  AreaMark mark_;
  bool kept_ = false;
};

// A fixed-capacity text filled piece by piece (a device's output line, an array element).
struct TextBuffer {
  ErrCode error = 0;  // kStrConcatError once a write did not fit
  uint16_t capacity = 0;
  char* text = nullptr;
  uint16_t used = 0;
};

TextBuffer TextBufferCreate(OwnerTag tag, uint16_t capacity) noexcept;
[[nodiscard]] ErrCode TextBufferFree(OwnerTag tag, TextBuffer* buffer) noexcept;
inline constexpr uint16_t kAtEnd = 0xFFFF;
// Writes text at position (kAtEnd: at `used`). Returns (storage + position, length), or the empty
// text once the buffer has failed, or the error value of an error input.
StrVal TextBufferWrite(TextBuffer* buffer, StrVal text, uint16_t position) noexcept;

}  // namespace zuda
