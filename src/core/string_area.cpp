// The string area; see string_area.h for the frame discipline and the invariants.
//
// The pool and the slot table are two blocks of owner tag 9. A slot is 8 bytes in the stored
// layout (a 32-bit text offset and a 32-bit length); here it is kept as a pointer and a length,
// which is the same information.
#include "core/string_area.h"

#include <cstdio>
#include <cstring>

#include "core/blocks.h"
#include "core/error_record.h"

namespace zuda {
// The top slot, 0 when the area does not exist; read inline by AreaTop.
namespace area_internal {
uint16_t g_top = 0;
}  // namespace area_internal

namespace {

struct Slot {
  char* text;
  uint32_t length;  // the low 16 bits are the StrVal length
};

struct Area {
  char* pool = nullptr;
  Slot* slots = nullptr;
  uint16_t slot_count = 0;
  char* free_ptr = nullptr;
  uint32_t pool_size = 0;
};

Area g_area;
uint16_t g_size_setting = kDefaultAreaSlots;

constexpr uint32_t rounded(uint32_t n) { return (n + 3u) & ~3u; }

char* poolEnd() { return g_area.pool + g_area.pool_size; }

// Reserves n bytes on top; null when the area cannot take them (nothing changes then).
char* reserve(uint16_t n) {
  if (g_area.slots == nullptr || g_area.pool == nullptr) return nullptr;
  if (area_internal::g_top >= g_area.slot_count - 1) return nullptr;
  const uint32_t need = rounded(n);
  if (need >= static_cast<uint32_t>(poolEnd() - g_area.free_ptr)) return nullptr;
  char* text = g_area.free_ptr;
  g_area.free_ptr += need;
  ++area_internal::g_top;
  g_area.slots[area_internal::g_top] = Slot{text, n};
  return text;
}

}  // namespace

uint16_t SetStringAreaSize(uint16_t slots) noexcept {
  if (slots != 0xFFFF) g_size_setting = slots;
  return g_size_setting;
}

ErrCode StringAreaCreate() noexcept {
  if (g_area.pool != nullptr) return err::kUndefWarning;
  const uint16_t n = g_size_setting < 2 ? 2 : g_size_setting;
  const uint32_t pool_size = static_cast<uint32_t>(n) * 1024u;
  auto* pool = static_cast<char*>(BlockAlloc(owner::kStringArea, pool_size, kNoFill));
  if (pool == nullptr) return err::kOutOfMemory;
  auto* slots = static_cast<Slot*>(BlockAlloc(owner::kStringArea, n * sizeof(Slot), kNoFill));
  if (slots == nullptr) {
    (void)BlockFree(owner::kStringArea, pool);
    return err::kOutOfMemory;
  }
  g_area = Area{pool, slots, n, pool, pool_size};
  area_internal::g_top = 0;
  g_area.slots[0] = Slot{pool, 0};
  return 0;
}

void StringAreaDestroy() noexcept {
  if (g_area.pool != nullptr) {
    (void)BlockFree(owner::kStringArea, g_area.slots);
    (void)BlockFree(owner::kStringArea, g_area.pool);
  }
  g_area = Area{};
  area_internal::g_top = 0;
}

bool StringAreaExists() noexcept { return g_area.pool != nullptr; }
uint16_t AreaSlotCount() noexcept { return g_area.slot_count; }

AreaMark AreaRelease(AreaMark mark) noexcept {
  if (g_area.slots == nullptr) return 0;
  if (mark < g_area.slot_count) {
    const Slot& s = g_area.slots[mark];
    char* end = s.text + rounded(s.length & 0xFFFF);
    if (end >= g_area.pool && end < poolEnd()) {
      g_area.free_ptr = end;
      area_internal::g_top = mark;
    }
  }
  return area_internal::g_top;
}

char* AreaPushBytes(uint16_t length, uint8_t fill) noexcept {
  char* text = reserve(length);
  if (text != nullptr && fill != kNoFill) std::memset(text, fill, length);
  return text;
}

StrVal AreaPush(uint16_t length, uint8_t fill) noexcept {
  char* text = AreaPushBytes(length, fill);
  return text ? StrVal{text, length} : ErrStr(err::kOutOfMemory);
}

ErrCode AreaPushCode(uint16_t length, uint8_t fill) noexcept {
  return AreaPushBytes(length, fill) ? 0 : err::kOutOfMemory;
}

StrVal AreaPushCopy(StrVal text) noexcept {
  if (const ErrCode e = StrCheck(text)) return ErrStr(e);
  char* dest = reserve(text.length);
  if (dest == nullptr) return ErrStr(err::kOutOfMemory);
  std::memmove(dest, text.text, text.length);
  return StrVal{dest, text.length};
}

StrVal AreaTopString() noexcept {
  if (g_area.slots == nullptr) return StrVal{nullptr, 0};
  const Slot& s = g_area.slots[area_internal::g_top];
  return StrVal{s.text, static_cast<uint16_t>(s.length)};
}

StrVal AreaReturn(AreaMark mark, StrVal text) noexcept {
  AreaRelease(mark);
  // The source lies at or above the released position, so the forward move in AreaPushCopy
  // (memmove) is correct even though the bytes overlap.
  return AreaPushCopy(text);
}

ErrCode AreaKeep(AreaMark mark, std::initializer_list<StrVal*> texts) noexcept {
  const AreaMark before = AreaTop();
  for (StrVal* ref : texts) {
    if (ref == nullptr) break;
    if (const ErrCode e = StrCheck(*ref)) return e;
    const StrVal copy = AreaPushCopy(*ref);
    if (copy.IsError()) return copy.length;
    *ref = copy;
  }
  if (before > mark) {
    // The copies lie above everything that is released now; moving them down in list order
    // never overwrites a copy that is still to be moved.
    AreaRelease(mark);
    for (StrVal* ref : texts) {
      if (ref == nullptr) break;
      const StrVal copy = AreaPushCopy(*ref);
      if (copy.IsError()) return copy.length;
      *ref = copy;
    }
  }
  return 0;
}

StrVal AreaConcat(StrVal a, StrVal b) noexcept {
  if (const ErrCode e = StrCheck(a)) return ErrStr(e);
  if (const ErrCode e = StrCheck(b)) return ErrStr(e);
  const uint32_t total = static_cast<uint32_t>(a.length) + b.length;
  if (total > 0xFFFF) return ErrStr(err::kStringTooLong);
  char* dest = reserve(static_cast<uint16_t>(total));
  if (dest == nullptr) return ErrStr(err::kOutOfMemory);
  std::memmove(dest, a.text, a.length);
  std::memmove(dest + a.length, b.text, b.length);
  return StrVal{dest, static_cast<uint16_t>(total)};
}

StrVal AreaJoin(StrVal a, StrVal separator, StrVal b) noexcept {
  if (const ErrCode e = StrCheck(a)) return ErrStr(e);
  if (const ErrCode e = StrCheck(b)) return ErrStr(e);
  if (a.length == 0 || b.length == 0) return AreaConcat(a, b);
  if (const ErrCode e = StrCheck(separator)) return ErrStr(e);
  const uint32_t total = static_cast<uint32_t>(a.length) + separator.length + b.length;
  if (total > 0xFFFF) return ErrStr(err::kStringTooLong);
  char* dest = reserve(static_cast<uint16_t>(total));
  if (dest == nullptr) return ErrStr(err::kOutOfMemory);
  std::memmove(dest, a.text, a.length);
  std::memmove(dest + a.length, separator.text, separator.length);
  std::memmove(dest + a.length + separator.length, b.text, b.length);
  return StrVal{dest, static_cast<uint16_t>(total)};
}

StrVal AreaRepeat(StrVal text, uint16_t count) noexcept {
  if (const ErrCode e = StrCheck(text)) return ErrStr(e);
  const uint32_t total = static_cast<uint32_t>(text.length) * count;
  if (total > 0xFFFF) return ErrStr(err::kStringTooLong);
  char* dest = reserve(static_cast<uint16_t>(total));
  if (dest == nullptr) return ErrStr(err::kOutOfMemory);
  for (uint16_t i = 0; i < count; ++i) std::memmove(dest + i * text.length, text.text, text.length);
  return StrVal{dest, static_cast<uint16_t>(total)};
}

StrVal AreaChar(char ch) noexcept {
  char* dest = reserve(1);
  if (dest == nullptr) return ErrStr(err::kOutOfMemory);
  *dest = ch;
  return StrVal{dest, 1};
}

StrVal AreaFormatV(uint16_t maximum, const char* format, va_list args) noexcept {
  // Reserve maximum + 1 bytes so that vsnprintf's terminator fits, then give back the unused
  // tail by pushing again at the exact length.
  // A text has at most 65535 bytes and the terminator needs one more.
  if (maximum > 0xFFFE) maximum = 0xFFFE;
  const AreaMark mark = AreaTop();
  char* dest = reserve(static_cast<uint16_t>(maximum + 1));
  if (dest == nullptr) return ErrStr(err::kOutOfMemory);
  const uint32_t room = maximum + 1u;
  const int n = std::vsnprintf(dest, room, format, args);
  AreaRelease(mark);
  if (n < 0 || static_cast<uint32_t>(n) > maximum) {
    RecordError(kRecordIf, ErrorArea::kFormatStrings, err::kStringTooLong, 0);
    return ErrStr(err::kStringTooLong);
  }
  // The formatted bytes are still in place at the released position.
  char* kept = reserve(static_cast<uint16_t>(n));
  return StrVal{kept, static_cast<uint16_t>(n)};
}

StrVal AreaFormat(uint16_t maximum, const char* format, ...) noexcept {
  va_list args;
  va_start(args, format);
  const StrVal result = AreaFormatV(maximum, format, args);
  va_end(args);
  return result;
}

const char* AreaCString(StrVal text) noexcept {
  if (text.text == nullptr) return kEmptyBytes;
  if (text.length == 0xFFFF) return nullptr;  // no room for the terminator in one string
  char* dest = reserve(static_cast<uint16_t>(text.length + 1));
  if (dest == nullptr) return nullptr;
  std::memmove(dest, text.text, text.length);
  dest[text.length] = 0;
  return dest;
}

uint32_t AreaFreeBytes() noexcept {
  if (g_area.pool == nullptr) return 0xFFFF;
  const intptr_t left = poolEnd() - 4 - g_area.free_ptr;
  return left <= 0 ? 0 : static_cast<uint32_t>(left);
}

StrVal AreaFreeSpace() noexcept {
  if (g_area.pool == nullptr) return ErrStr(err::kOutOfMemory);
  const uint32_t left = AreaFreeBytes();
  return StrVal{g_area.free_ptr, static_cast<uint16_t>(left > 0xFFFF ? 0xFFFF : left)};
}

ErrCode AreaReserveCheck(uint16_t count) noexcept {
  const uint32_t wanted = static_cast<uint32_t>(area_internal::g_top) + count;
  return g_area.slot_count < wanted ? err::kOutOfMemory : 0;
}

ErrCode BoundedCopy(char* destination, uint16_t size, int32_t offset, StrVal source) noexcept {
  if (destination == nullptr) return 0xFFFF;
  if (const ErrCode e = StrCheck(source)) return e;
  if (offset < 0) offset = size + offset < 0 ? 0 : size + offset;
  if (offset >= size) return 0;
  const uint16_t room = static_cast<uint16_t>(size - offset);
  std::memmove(destination + offset, source.text, source.length < room ? source.length : room);
  return 0;
}

TextBuffer TextBufferCreate(OwnerTag tag, uint16_t capacity) noexcept {
  TextBuffer b;
  b.text = static_cast<char*>(BlockAlloc(tag, capacity, 0));
  b.capacity = b.text ? capacity : 0;
  return b;
}

ErrCode TextBufferFree(OwnerTag tag, TextBuffer* b) noexcept {
  ErrCode e = 0;
  if (b->text != nullptr) e = BlockFree(tag, b->text);
  if (e == 0) *b = TextBuffer{};
  return e;
}

StrVal TextBufferWrite(TextBuffer* b, StrVal text, uint16_t position) noexcept {
  if (const ErrCode e = StrCheck(text)) return ErrStr(e);
  if (b->text == nullptr) return ErrStr(err::kOutOfMemory);
  if (b->error != 0) return kEmptyText;
  const uint16_t p = position == kAtEnd ? b->used : position;
  if (static_cast<uint32_t>(p) + text.length > b->capacity) {
    b->error = err::kStrConcatError;
    return kEmptyText;
  }
  std::memmove(b->text + p, text.text, text.length);
  if (p + text.length > b->used) b->used = static_cast<uint16_t>(p + text.length);
  return StrVal{b->text + p, text.length};
}

}  // namespace zuda
