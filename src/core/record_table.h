// The record table: 24 numbered slots of growable arrays of fixed-size elements.
//
// The slots are shared by the subsystems that keep run-time structures as records: the file
// structures (slots 0-3), screens (4, 5), the variable store (6 arrays, 7 integers, 8 numbers)
// and procedures (10). Each user says what its elements hold; the table only keeps bytes.
//
// States of a slot: empty (no storage, element size 0) -> in use (element size fixed by the
// first set, count >= 1, one memory block of owner tag 15) -> empty again when its last element
// is deleted or it is truncated to 0 (the block is given back, the element size forgotten).
//
// Invariants:
//  1. A slot in use holds exactly one block of tag 15 with room for `capacity` elements,
//     capacity >= count; the storage grows by doubling, so a slot that grows element by element
//     takes O(log n) block allocations. Elements at and beyond `count` are never read.
//  2. Element addresses are valid until the next set that grows the slot, or the next delete,
//     truncate or free of that slot: growing moves the storage (blocks never move, so a larger
//     block is taken and the old one given back).
//  3. A slot's release callback, when registered, is called with each element that leaves the
//     slot by delete, truncate or free, before it goes (the variable store frees the element
//     blocks of its arrays that way; core knows nothing of what elements hold).
//  4. RecordTableCreate and RecordSlotForget forget slots without giving blocks back: they are
//     for a fresh start (a block table that was torn down took the blocks with it, and giving
//     back a stale pointer could free another owner's block at the same address). Call
//     RecordTableFree first when the table was in use.
#pragma once

#include "core/strval.h"

namespace zuda {

inline constexpr uint16_t kRecordSlots = 24;

// Slots with a fixed owner.
namespace rslot {
inline constexpr uint16_t kFileDefs = 0;     // 0..3: file structures
inline constexpr uint16_t kScreenDefs = 4;   // 4, 5: screens
inline constexpr uint16_t kArrays = 6;       // variable store: ArrayDescriptors
inline constexpr uint16_t kIntegers = 7;     // variable store: 2-byte integers
inline constexpr uint16_t kNumbers = 8;      // variable store: 4-byte scaled numbers
inline constexpr uint16_t kProcedures = 10;  // compiled procedures
}  // namespace rslot

// Called with an element that leaves its slot (its address and the slot's element size).
using RecordRelease = void (*)(void* element, uint16_t size) noexcept;

// Forgets every slot and every release callback: 24 empty slots.
void RecordTableCreate() noexcept;
// Forgets one slot and its callback (a fresh start of that slot's owner; see invariant 4).
void RecordSlotForget(uint16_t slot) noexcept;
// Gives every slot's storage back (release callbacks first run over every element), then
// forgets the callbacks. The table stays usable (all slots empty).
void RecordTableFree() noexcept;

// Sets element i of the slot to a copy of `size` bytes (null bytes: zeros). The first set of
// an empty slot fixes its element size to `size`; an i at or beyond the count grows the slot to
// i + 1 elements, the new ones zeroed. The element's address, or null when: the slot number is
// beyond 23, size is 0 or differs from the slot's element size, i is 0xFFFF, or the storage
// cannot be had (then nothing changed).
void* RecordSet(uint16_t slot, uint16_t i, const void* bytes, uint16_t size) noexcept;
// Address of element i; null when the slot is empty, i >= count or the slot number is bad.
void* RecordAddress(uint16_t slot, uint16_t i) noexcept;
uint16_t RecordCount(uint16_t slot) noexcept;
uint16_t RecordElementSize(uint16_t slot) noexcept;
// Removes element i (later elements move down one); deleting the only element empties the
// slot. kStructMemError (StructMemError) when the slot is empty, i >= count or the slot number is
// bad.
[[nodiscard]] ErrCode RecordDelete(uint16_t slot, uint16_t i) noexcept;
// Deletes elements from the end until at most n are left (0: the slot becomes empty).
// kStructMemError for a bad slot number.
[[nodiscard]] ErrCode RecordTruncate(uint16_t slot, uint16_t n) noexcept;
// Registers (or, with null, removes) the release callback of a slot. kStructMemError for a bad
// slot.
[[nodiscard]] ErrCode RecordSetRelease(uint16_t slot, RecordRelease release) noexcept;

// A number that moves on whenever a slot's element addresses may change: its storage moves,
// its count or element size changes, or the table is created, forgotten or freed. Element
// addresses taken while it is equal stay valid. Never repeats while the program runs.
namespace record_internal {
extern uint32_t g_slot_version[kRecordSlots];  // only the table changes them
}  // namespace record_internal
inline uint32_t RecordSlotVersion(uint16_t slot) noexcept {
  return slot < kRecordSlots ? record_internal::g_slot_version[slot] : 0;
}

}  // namespace zuda
