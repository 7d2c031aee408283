// The block table: see blocks.h for the invariants.
//
// The entry array is one platform allocation with guard bytes behind it, like every block. The
// platform allocator is malloc: it returns stable pointers, which is all the table needs.
#include "core/blocks.h"

#include <cstdlib>
#include <cstring>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "core/env_table.h"
#include "core/string_area.h"

namespace zuda {
namespace {

constexpr uint8_t kGuard[4] = {0x00, 0x21, 0x21, 0x00};
[[maybe_unused]] constexpr int kMappedBlockLeast = 256 * 1024;  // bytes

struct Table {
  BlockEntry* entries = nullptr;
  uint16_t count = 0;  // kBlockTableCapacity while the table exists
};

Table g_table;

bool guardIntact(const void* data, uint32_t size) {
  return std::memcmp(static_cast<const uint8_t*>(data) + size, kGuard, 4) == 0;
}

void writeGuard(void* data, uint32_t size) {
  std::memcpy(static_cast<uint8_t*>(data) + size, kGuard, 4);
}

// Moves on whenever a block is given back or the table goes (see BlockReleases).
uint32_t g_releases = 0;

BlockEntry* entryOf(const void* data) {
  if (data == nullptr) return nullptr;
  for (uint16_t i = 0; i < g_table.count; ++i) {
    if (g_table.entries[i].data == data) return &g_table.entries[i];
  }
  return nullptr;
}

}  // namespace

ErrCode BlockTableCreate() noexcept {
  if (g_table.count != 0) return err::kUndefWarning;
#if defined(__GLIBC__)
  // Large blocks (an index, a key cache) are mapped on their own: a grown one is remapped
  // rather than copied, and a freed one goes back to the system at once instead of staying in
  // the heap beside its successor.
  mallopt(M_MMAP_THRESHOLD, kMappedBlockLeast);
#endif
  const size_t bytes = sizeof(BlockEntry) * kBlockTableCapacity;
  void* raw = std::calloc(1, bytes + 4);
  if (raw == nullptr) return err::kOutOfMemory;
  writeGuard(raw, static_cast<uint32_t>(bytes));
  g_table.entries = static_cast<BlockEntry*>(raw);
  g_table.count = kBlockTableCapacity;
  return StringAreaCreate();
}

bool BlockTableExists() noexcept { return g_table.count != 0; }

uint16_t BlockAllocIndex(OwnerTag tag, uint32_t size, uint8_t fill) noexcept {
  for (uint16_t i = 0; i < g_table.count; ++i) {
    BlockEntry& e = g_table.entries[i];
    if (e.data != nullptr) continue;
    if (size > UINT32_MAX - 4) return kNotFound;
    void* data = std::malloc(static_cast<size_t>(size) + 4);
    if (data == nullptr) return kNotFound;
    writeGuard(data, size);
    if (fill != kNoFill) std::memset(data, fill, size);
    e.owner = tag;
    e.size = size;
    e.data = data;
    return i;
  }
  return kNotFound;
}

void* BlockAlloc(OwnerTag tag, uint32_t size, uint8_t fill) noexcept {
  const uint16_t i = BlockAllocIndex(tag, size, fill);
  return i == kNotFound ? nullptr : g_table.entries[i].data;
}

ErrCode BlockFree(OwnerTag tag, void* data) noexcept {
  BlockEntry* e = entryOf(data);
  if (e == nullptr) return err::kMemoryAllocError;
  if (!guardIntact(e->data, e->size)) return err::kMemoryOverflow;
  if (e->owner != tag) return err::kInternalError;
  std::free(e->data);
  e->data = nullptr;
  e->size = 0;
  e->owner = 0;
  ++g_releases;
  return 0;
}

uint32_t BlockReleases() noexcept { return g_releases; }

ErrCode BlockEntryAt(uint16_t index, BlockEntry* out) noexcept {
  if (index >= g_table.count) return err::kBadInputData;
  *out = g_table.entries[index];
  return 0;
}

ErrCode BlockWrite(void* data, uint32_t offset, StrVal src) noexcept {
  if (const ErrCode e = StrCheck(src)) return e;
  const BlockEntry* entry = entryOf(data);
  if (entry == nullptr) return err::kMemoryAllocError;
  if (offset > entry->size || src.length > entry->size - offset) return err::kDataOutBound;
  std::memmove(static_cast<uint8_t*>(data) + offset, src.text, src.length);
  return 0;
}

OwnerTag BlockTeardown(bool force) noexcept {
  if (g_table.count == 0) return 0;
  OwnerTag highest = 0;
  bool any = false;
  for (int i = g_table.count - 1; i >= 0; --i) {
    if (g_table.entries[i].data != nullptr && !any) {
      highest = g_table.entries[i].owner;
      any = true;
    }
  }
  if (any && !force) return highest;
  // The string area and the environment table give their blocks back themselves first, so
  // that their state is reset together with the memory.
  (void)EnvDestroy();
  StringAreaDestroy();
  for (int i = g_table.count - 1; i >= 0; --i) {
    BlockEntry& e = g_table.entries[i];
    if (e.data != nullptr) std::free(e.data);
    e = BlockEntry{};
  }
  std::free(g_table.entries);
  g_table.entries = nullptr;
  g_table.count = 0;
  ++g_releases;
  return highest;
}

OwnerTag MemoryCheck() noexcept {
  const OwnerTag held = BlockTeardown(false);
  if (held != owner::kEnvironment) return held;
  (void)EnvDestroy();
  StringAreaDestroy();
  return BlockTeardown(true);
}

void* GrowBlock(OwnerTag tag, void* old_data, uint32_t old_length, uint32_t new_size) noexcept {
  if (old_data == nullptr) return BlockAlloc(tag, new_size, 0);
  BlockEntry* e = entryOf(old_data);
  if (e == nullptr || e->owner != tag || old_length > new_size || old_length > e->size ||
      new_size > UINT32_MAX - 4 || !guardIntact(e->data, e->size)) {
    return nullptr;
  }
  // Grown in place where the allocator can (a large block is remapped, not copied): the old
  // and the new block are never both in memory, and only the new bytes are cleared.
  void* grown = std::realloc(e->data, static_cast<size_t>(new_size) + 4);
  if (grown == nullptr) return nullptr;  // the old block stays as it was
  std::memset(static_cast<uint8_t*>(grown) + old_length, 0, new_size - old_length);
  writeGuard(grown, new_size);
  e->data = grown;
  e->size = new_size;
  ++g_releases;  // the old address is given back
  return grown;
}

ByteBuffer ByteBufferCreate(OwnerTag tag, uint16_t capacity) noexcept {
  ByteBuffer b;
  b.data = static_cast<uint8_t*>(BlockAlloc(tag, capacity, 0));
  b.capacity = b.data ? capacity : 0;
  b.error = b.data ? 0 : err::kOutOfMemory;
  return b;
}

uint8_t* ByteBufferAppend(OwnerTag /*tag*/, ByteBuffer* b, const void* source, uint16_t length,
                          bool align) noexcept {
  if (align && b->error == 0) {
    const uint32_t rounded = (static_cast<uint32_t>(b->used) + 3u) & ~3u;
    if (rounded > b->capacity) {
      b->error = err::kDataOutBound;
    } else {
      b->used = static_cast<uint16_t>(rounded);
    }
  }
  if (b->error == 0 && static_cast<uint32_t>(b->used) + length > b->capacity) {
    b->error = err::kDataOutBound;
  }
  if (b->error != 0 || b->data == nullptr) return nullptr;
  uint8_t* at = b->data + b->used;
  if (source != nullptr) std::memcpy(at, source, length);
  b->used = static_cast<uint16_t>(b->used + length);
  return at;
}

void ByteBufferGrow(OwnerTag tag, ByteBuffer* b, uint16_t new_capacity) noexcept {
  void* grown = GrowBlock(tag, b->data, b->capacity, new_capacity);
  if (grown == nullptr) {
    // The old block is gone only when GrowBlock managed to copy it; it never frees on failure.
    b->error = err::kOutOfMemory;
    return;
  }
  b->data = static_cast<uint8_t*>(grown);
  b->capacity = new_capacity;
  b->error = 0;
}

ErrCode ByteBufferFree(OwnerTag tag, ByteBuffer* b) noexcept {
  ErrCode e = 0;
  if (b->data != nullptr) e = BlockFree(tag, b->data);
  if (e == 0) *b = ByteBuffer{};
  return e;
}

}  // namespace zuda
