// The record table: see record_table.h for the slot states and invariants.
#include "core/record_table.h"

#include <cstring>

#include "core/blocks.h"

namespace zuda {

namespace record_internal {
uint32_t g_slot_version[kRecordSlots] = {};
}  // namespace record_internal

namespace {

uint32_t g_last_version = 0;

// A new version for the slot: nothing taken under an earlier one is current any more.
inline void moved(uint16_t slot) noexcept {
  record_internal::g_slot_version[slot] = ++g_last_version;
}

struct Slot {
  uint16_t element_size = 0;
  uint16_t count = 0;
  uint16_t capacity = 0;  // elements the block has room for
  char* data = nullptr;   // block of owner tag 15, or null when the slot is empty
  RecordRelease release = nullptr;
};

Slot g_slots[kRecordSlots];

inline Slot* slotAt(uint16_t slot) noexcept {
  return slot < kRecordSlots ? &g_slots[slot] : nullptr;
}

inline char* elementAt(const Slot& s, uint16_t i) noexcept {
  return s.data + static_cast<uint32_t>(i) * s.element_size;
}

// Gives the storage back and forgets the element size; the callback stays.
void empty(Slot* s) noexcept {
  if (s->data != nullptr) (void)BlockFree(owner::kRecordTable, s->data);
  s->data = nullptr;
  s->element_size = 0;
  s->count = 0;
  s->capacity = 0;
}

// Runs the release callback over elements [from, count).
void release(Slot* s, uint16_t from) noexcept {
  if (s->release == nullptr) return;
  for (uint16_t i = from; i < s->count; ++i) s->release(elementAt(*s, i), s->element_size);
}

// Makes room for `needed` elements (needed >= 1), doubling the capacity. False when the block
// cannot be had; the slot is then unchanged.
bool reserve(Slot* s, uint32_t needed) noexcept {
  if (needed <= s->capacity) return true;
  uint32_t capacity = s->capacity == 0 ? 4u : s->capacity;
  while (capacity < needed) capacity *= 2;
  if (capacity > 0xFFFF) capacity = 0xFFFF;
  const uint32_t used = static_cast<uint32_t>(s->count) * s->element_size;
  void* grown = GrowBlock(owner::kRecordTable, s->data, used, capacity * s->element_size);
  if (grown == nullptr) return false;
  s->data = static_cast<char*>(grown);
  s->capacity = static_cast<uint16_t>(capacity);
  return true;
}

}  // namespace

void RecordTableCreate() noexcept {
  for (Slot& s : g_slots) s = Slot{};
  for (uint16_t i = 0; i < kRecordSlots; ++i) moved(i);
}

void RecordSlotForget(uint16_t slot) noexcept {
  if (Slot* s = slotAt(slot)) {
    *s = Slot{};
    moved(slot);
  }
}

void RecordTableFree() noexcept {
  for (Slot& s : g_slots) {
    release(&s, 0);
    empty(&s);
    s.release = nullptr;
  }
  for (uint16_t i = 0; i < kRecordSlots; ++i) moved(i);
}

void* RecordSet(uint16_t slot, uint16_t i, const void* bytes, uint16_t size) noexcept {
  Slot* s = slotAt(slot);
  if (s == nullptr || size == 0 || i == 0xFFFF) return nullptr;
  const bool was_empty = s->count == 0;
  if (was_empty) {
    s->element_size = size;
  } else if (size != s->element_size) {
    return nullptr;
  }
  if (i >= s->count) {
    // Bytes taken from the slot itself must survive the move of its storage.
    const char* source = static_cast<const char*>(bytes);
    const uint32_t used = static_cast<uint32_t>(s->count) * s->element_size;
    const bool inside = source != nullptr && s->data != nullptr && source >= s->data &&
                        source < s->data + used;
    const uint32_t offset = inside ? static_cast<uint32_t>(source - s->data) : 0;
    if (!reserve(s, static_cast<uint32_t>(i) + 1)) {
      if (was_empty) s->element_size = 0;
      return nullptr;
    }
    // Storage kept from an earlier, longer life of the slot may hold old bytes.
    std::memset(elementAt(*s, s->count), 0,
                static_cast<size_t>(i + 1 - s->count) * s->element_size);
    s->count = static_cast<uint16_t>(i + 1);
    moved(slot);
    if (inside) bytes = s->data + offset;
  }
  char* element = elementAt(*s, i);
  if (bytes != nullptr) {
    std::memmove(element, bytes, size);
  } else {
    std::memset(element, 0, size);
  }
  return element;
}

void* RecordAddress(uint16_t slot, uint16_t i) noexcept {
  const Slot* s = slotAt(slot);
  if (s == nullptr || i >= s->count) return nullptr;
  return elementAt(*s, i);
}

uint16_t RecordCount(uint16_t slot) noexcept {
  const Slot* s = slotAt(slot);
  return s != nullptr ? s->count : 0;
}

uint16_t RecordElementSize(uint16_t slot) noexcept {
  const Slot* s = slotAt(slot);
  return s != nullptr ? s->element_size : 0;
}

ErrCode RecordDelete(uint16_t slot, uint16_t i) noexcept {
  Slot* s = slotAt(slot);
  if (s == nullptr || i >= s->count) return err::kStructMemError;
  if (s->release != nullptr) s->release(elementAt(*s, i), s->element_size);
  moved(slot);
  if (s->count == 1) {
    empty(s);
    return 0;
  }
  const uint16_t after = static_cast<uint16_t>(s->count - i - 1);
  std::memmove(elementAt(*s, i), elementAt(*s, static_cast<uint16_t>(i + 1)),
               static_cast<size_t>(after) * s->element_size);
  --s->count;
  return 0;
}

ErrCode RecordTruncate(uint16_t slot, uint16_t n) noexcept {
  Slot* s = slotAt(slot);
  if (s == nullptr) return err::kStructMemError;
  if (n >= s->count) return 0;
  release(s, n);
  moved(slot);
  if (n == 0) {
    empty(s);
  } else {
    s->count = n;
  }
  return 0;
}

ErrCode RecordSetRelease(uint16_t slot, RecordRelease callback) noexcept {
  Slot* s = slotAt(slot);
  if (s == nullptr) return err::kStructMemError;
  s->release = callback;
  return 0;
}

}  // namespace zuda
