// Memory blocks: every lasting allocation of the run-time, owned by a subsystem tag.
//
// One process-wide BlockTable of 64 entries. Each entry is (owner tag, size, data); data null
// means the entry is free. Every block carries the four guard bytes 00 21 21 00 right behind its
// data; they are written at allocation and compared when the block is given back, so a write
// past the end is reported (kMemoryOverflow) instead of corrupting the heap. Blocks never move: a
// block is known by its data pointer for its whole life.
//
// Invariants:
//  1. The table exists (entry count 64) between BlockTableCreate and the final teardown; before
//     and after, allocation yields null and lookups 163.
//  2. A block is freed only by its own owner tag (kInternalError otherwise, block kept).
//  3. The string area's blocks and then the environment table are allocated first, at the lowest
//     indices; the memory check at shutdown relies on that order.
#pragma once

#include "core/strval.h"

namespace zuda {

namespace owner {
inline constexpr OwnerTag kEnvironment = 1;
inline constexpr OwnerTag kProcCompiler = 7;
inline constexpr OwnerTag kProcedures = 8;
inline constexpr OwnerTag kStringArea = 9;
inline constexpr OwnerTag kArrays = 10;
inline constexpr OwnerTag kLists = 12;
inline constexpr OwnerTag kDataEngine = 13;
inline constexpr OwnerTag kRecordTable = 15;
inline constexpr OwnerTag kDataEngine2 = 19;
inline constexpr OwnerTag kScreens = 20;
inline constexpr OwnerTag kReportBuffers = 21;
}  // namespace owner

inline constexpr uint16_t kBlockTableCapacity = 64;
inline constexpr uint8_t kNoFill = 255;

struct BlockEntry {
  OwnerTag owner = 0;
  uint32_t size = 0;
  void* data = nullptr;  // null: the entry is free
};

// Creates the table and then the string area (whose result it returns). kUndefWarning when the
// table exists already, kOutOfMemory when the entry array cannot be had.
[[nodiscard]] ErrCode BlockTableCreate() noexcept;
bool BlockTableExists() noexcept;

// A block of `size` bytes owned by `tag`, filled with `fill` unless it is 255; null when no
// entry is free or the platform has no memory.
void* BlockAlloc(OwnerTag tag, uint32_t size, uint8_t fill) noexcept;
// The same, returning the entry index (0xFFFF on failure).
uint16_t BlockAllocIndex(OwnerTag tag, uint32_t size, uint8_t fill) noexcept;
// 0; kMemoryAllocError unknown pointer; kMemoryOverflow guard bytes damaged (not freed);
// kInternalError wrong owner (not freed).
// (A free fails only for a block the owner does not hold, a bug; the callers that give back
// their own blocks drop the result with (void).)
[[nodiscard]] ErrCode BlockFree(OwnerTag tag, void* data) noexcept;
// A count that moves on whenever a block is freed or the table is torn down: a holder of a
// block that has checked it is still in the table need not check again while it is unchanged.
uint32_t BlockReleases() noexcept;
// kBadInputData when index is beyond the table.
[[nodiscard]] ErrCode BlockEntryAt(uint16_t index, BlockEntry* out) noexcept;
// Copies src into the block at offset; kDataOutBound when it would pass the block's end (nothing
// written).
[[nodiscard]] ErrCode BlockWrite(void* data, uint32_t offset, StrVal src) noexcept;
// Scans from the top; without force, returns the owner tag of the highest block in use and frees
// nothing when any is in use. With force (or when none is in use) frees everything and the table.
OwnerTag BlockTeardown(bool force) noexcept;
// The check at shutdown: 0 when everything was given back (the table is then gone), otherwise
// the owner tag of the highest block still held above the environment table.
OwnerTag MemoryCheck() noexcept;
// The block grown (or moved) to new_size: its first old_length bytes kept, the rest zero; the
// old address is no longer valid. Null when the memory cannot be had or old_length > new_size
// (the old block is then kept as it was). A null old block gives a new zeroed one.
void* GrowBlock(OwnerTag tag, void* old_data, uint32_t old_length, uint32_t new_size) noexcept;

// A block filled from its start by appends.
struct ByteBuffer {
  uint8_t* data = nullptr;
  uint16_t used = 0;
  uint16_t capacity = 0;
  ErrCode error = 0;  // kOutOfMemory or kDataOutBound once the buffer has failed
};

ByteBuffer ByteBufferCreate(OwnerTag tag, uint16_t capacity) noexcept;
// Where the appended bytes start, or null when the buffer's error is set (kDataOutBound when full).
// With align, `used` is first rounded up to a multiple of 4. A null source reserves the bytes.
uint8_t* ByteBufferAppend(OwnerTag tag, ByteBuffer* buffer, const void* source, uint16_t length,
                          bool align) noexcept;
void ByteBufferGrow(OwnerTag tag, ByteBuffer* buffer, uint16_t new_capacity) noexcept;
[[nodiscard]] ErrCode ByteBufferFree(OwnerTag tag, ByteBuffer* buffer) noexcept;

}  // namespace zuda
