// The pieces of the index that its source files share (index.cpp: memory, room and lifecycle;
// index_cache.cpp: the key cache; index_transfer.cpp: the index file, loads and builds;
// index_search.cpp: key values, searches and changes). Nothing outside src/data/index*.cpp
// includes it. The hot helpers of a search (entries of an ordering, the key cache's sets) are
// inline here so that a binary search costs memory reads, not calls.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "data/index.h"

namespace zuda::index_detail {

constexpr uint64_t kLargestBlock = 0x7FFFFFF0;  // bytes; a larger index gives 145
constexpr uint64_t kLargestPosition = 0xFFFFFFFE;
constexpr uint32_t kCacheConstant = 65536;  // bytes the key cache may take per open file
constexpr uint16_t kCacheLargestSpan = 1024;  // wider keys are not cached
constexpr uint32_t kCacheLeastSlots = 16;
constexpr uint16_t kCacheSpareBlocks = 16;  // block table entries a cache always leaves free
constexpr uint32_t kPivotKeep = 2;         // see startProbe (index_search.cpp)
constexpr int32_t kPivotReach = 4;          // places a search looks aside for a cached key
constexpr int32_t kPendingRoom = 1024;      // pending entries (and removed places) per ordering
constexpr int32_t kPendingLeast = 64;       // see pendingLimit
constexpr int32_t kEqualWalk = 64;          // see findEntry (index_search.cpp)
constexpr int32_t kPendingWords = 2 + 3 * kPendingRoom;  // see "pending entries" in index.cpp
constexpr char kDeletedMark = 27;           // first byte of a deleted record

extern IndexCtrl g_index[kIndexFileCount];
extern uint64_t g_record_reads;
extern uint64_t g_cache_hits;
extern char g_chunk[kIndexWriteChunk * 4];

inline IndexCtrl* slotOf(uint16_t f) noexcept {
  return (f >= 1 && f <= kIndexFileCount) ? &g_index[f - 1] : nullptr;
}

inline uint16_t fileOf(const IndexCtrl& c) noexcept {
  return static_cast<uint16_t>(&c - g_index + 1);
}

// The capacity rule: room for (count div 64 + 1) x 64 entries, and for a large index a quarter
// of its count more (in whole steps of 64), so that the whole index is written for new room only
// after a number of changes that grows with it: inserts and deletes stay linear in the file's
// size. Below 256 entries the quarter is less than a step and the rule is the plain one.
inline int32_t roomFor(int32_t count) noexcept {
  const int64_t base = (static_cast<int64_t>(count) / kIndexRoomStep + 1) * kIndexRoomStep;
  const int64_t spare = static_cast<int64_t>(count) / 4 / kIndexRoomStep * kIndexRoomStep;
  return static_cast<int32_t>(std::min<int64_t>(base + spare, INT32_MAX - kIndexRoomStep));
}

// The free list's room: the rule above, and for a large index an eighth of all its records
// (live and free) more, so that deleting a large part of a file writes the index a few times,
// not once for every quarter the free list grows by.
inline int32_t freeRoomFor(int32_t free_count, int32_t live) noexcept {
  const int64_t records = static_cast<int64_t>(free_count) + live;
  const int64_t spare = records / 8 / kIndexRoomStep * kIndexRoomStep;
  return static_cast<int32_t>(
      std::min<int64_t>(static_cast<int64_t>(roomFor(free_count)) + spare,
                        INT32_MAX - kIndexRoomStep));
}

inline int32_t* freeList(IndexCtrl& c) noexcept { return c.block; }
inline int32_t* ordering(IndexCtrl& c, uint16_t k) noexcept {
  return c.block + c.room_free + static_cast<int64_t>(k - 1) * c.room_live;
}

// Pending entries: see index.cpp.
inline int32_t* pendingOf(IndexCtrl& c, uint16_t k) noexcept {
  return c.block + c.room_free + static_cast<int64_t>(c.layout.key_count) * c.room_live +
         static_cast<int64_t>(k - 1) * kPendingWords;
}

inline int32_t* removedOf(int32_t* q) noexcept { return q + 1 + 2 * kPendingRoom; }
inline const int32_t* removedOf(const int32_t* q) noexcept { return q + 1 + 2 * kPendingRoom; }

// The entries a list of pending or removed places takes before it is merged. A merge moves the
// whole ordering, an entry into a list moves the list's entries after it: a limit that grows
// with the ordering (about a thousandth of it, 64 .. 1024 entries) keeps both costs small.
inline int32_t pendingLimit(const IndexCtrl& c) noexcept {
  return std::clamp<int32_t>(c.live / 1024, kPendingLeast, kPendingRoom);
}

// The first pending pair whose position is at or after p.
inline int32_t pendingFrom(const int32_t* q, int32_t p) noexcept {
  int32_t lo = 0;
  int32_t hi = q[0];
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (q[1 + 2 * mid] < p) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// The index in the stored array of its live entry of rank r (removed places skipped), and in
// *before the number of removed places before it.
inline int32_t storedIndex(const int32_t* removed, int32_t r, int32_t* before) noexcept {
  // removed[1 + j] - j does not fall with j: the count of removed places that come before the
  // answer is the number of j with removed[1 + j] - j <= r.
  int32_t lo = 0;
  int32_t hi = removed[0];
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (removed[1 + mid] - mid <= r) lo = mid + 1;
    else hi = mid;
  }
  *before = lo;
  return r + lo;
}

// Where the record at position p (0 <= p < the ordering's length) of ordering k is held: in the
// stored array or in the pending list.
inline const int32_t* entrySlot(IndexCtrl& c, uint16_t k, int32_t p) noexcept {
  const int32_t* q = pendingOf(c, k);
  const int32_t* removed = removedOf(q);
  if (q[0] == 0 && removed[0] == 0) return ordering(c, k) + p;
  const int32_t i = pendingFrom(q, p);
  if (i < q[0] && q[1 + 2 * i] == p) return q + 2 + 2 * i;
  int32_t before = 0;
  return ordering(c, k) + storedIndex(removed, p - i, &before);
}

// The record at position p (0 <= p < the ordering's length) of ordering k.
inline int32_t entryAt(IndexCtrl& c, uint16_t k, int32_t p) noexcept { return *entrySlot(c, k, p); }

// The records at positions from .. from + count - 1 of ordering k (all within its length).
void entriesAt(IndexCtrl& c, uint16_t k, int32_t from, int32_t count, int32_t* out) noexcept;
// Moves the pending entries of ordering k (length entries in all) into its array.
void mergePending(IndexCtrl& c, uint16_t k, int32_t length) noexcept;
void mergeAll(IndexCtrl& c) noexcept;

inline void setSpares(IndexCtrl& c) noexcept {
  c.spare_live = c.room_live - c.live;
  c.spare_free = c.room_free - c.free_count;
}

inline ErrCode usable(const IndexCtrl* c) noexcept {
  if (c == nullptr) return err::kDataOutBound;
  if (c->state == IndexState::kLoaded) return 0;
  if (c->state == IndexState::kDetached) return err::kFileNotInit;
  return c->failure != 0 ? c->failure : err::kFileNotInit;
}

inline bool validKey(const IndexCtrl& c, uint16_t k) noexcept {
  return k >= 1 && k <= c.layout.key_count;
}

inline uint64_t blockBytesFor(int32_t room_free, int32_t room_live, uint16_t keys) noexcept {
  return (static_cast<uint64_t>(room_free) + static_cast<uint64_t>(keys) * room_live +
          static_cast<uint64_t>(keys) * kPendingWords) * 4;
}

inline int32_t scanFor(const int32_t* order, int32_t from, int32_t to, int32_t record) noexcept {
  for (int32_t i = from; i < to; ++i) {
    if (order[i] == record) return i;
  }
  return -1;
}

// ---- key cache (index_cache.cpp) ----------------------------------------------------------------

void cacheRelease(IndexCtrl& c) noexcept;
void cacheClear(IndexCtrl& c) noexcept;

// A direct cache is made of groups of kDirectGroup entries, each behind a line of validity bits
// (one per entry): the bits of all groups are few enough to stay in the processor's caches, so
// that a look-up waits for one line of memory, the entry's.
constexpr uint32_t kDirectGroup = 512;
constexpr uint32_t kDirectBits = kDirectGroup / 8;  // bytes of validity bits per group
constexpr uint32_t kRunBytes = 32768;    // bytes of records one miss of a direct cache reads
constexpr uint32_t kRunBytesShared = 4096;  // the same where another program may write the file

// Direct cache: the group of record r (its validity bits first), the byte of r's bit, r's entry.
inline uint8_t* directGroup(const IndexCtrl& c, uint32_t record) noexcept {
  return c.cache + static_cast<size_t>(record / kDirectGroup) * c.cache_group;
}
inline uint8_t* directBits(const IndexCtrl& c, uint32_t record) noexcept {
  return directGroup(c, record) + (record % kDirectGroup) / 8;
}
inline uint8_t* directEntry(const IndexCtrl& c, uint32_t record) noexcept {
  return directGroup(c, record) + kDirectBits +
         static_cast<size_t>(record % kDirectGroup) * c.cache_entry;
}
inline bool directValid(const IndexCtrl& c, uint32_t record) noexcept {
  return record < c.cache_slots && ((*directBits(c, record) >> (record % 8)) & 1);
}

// Hashed cache: entries come in pairs (two ways per set). A new entry goes into the second way;
// a hit there moves it to the first, so that keys searched again and again (the upper levels of
// the binary searches) are not pushed out by records read or written once.
inline uint8_t* cacheSet(const IndexCtrl& c, int32_t record) noexcept {
  // The record number, mixed, scaled onto the sets (no division).
  const uint32_t mixed = static_cast<uint32_t>(record) * 0x9E3779B1u;
  const uint64_t set = (static_cast<uint64_t>(mixed) * (c.cache_slots / 2)) >> 32;
  return c.cache + static_cast<size_t>(set) * 2 * c.cache_entry;
}

inline uint32_t tagOf(const uint8_t* entry) noexcept {
  uint32_t tag = 0;
  std::memcpy(&tag, entry, 4);
  return tag;
}

// An entry's bytes back into a span (the record's bytes cache_start ..): only the ranges that
// belong to some key are filled; the other bytes are left as they were (no comparison reads them).
inline void unpackSpan(const IndexCtrl& c, char* span, const uint8_t* in) noexcept {
  for (uint8_t i = 0; i < c.cache_ranges; ++i) {
    std::memcpy(span + c.range_start[i], in, c.range_length[i]);
    in += c.range_length[i];
  }
}
// The packed entry bytes of record, or null.
[[gnu::always_inline]] inline const uint8_t* cacheFind(const IndexCtrl& c,
                                                      int32_t record) noexcept {
  if (c.cache == nullptr || record < 0) return nullptr;
  if (c.cache_direct) {
    const auto r = static_cast<uint32_t>(record);
    return directValid(c, r) ? directEntry(c, r) : nullptr;
  }
  uint8_t* set = cacheSet(c, record);
  const uint32_t tag = static_cast<uint32_t>(record) + 1;
  if (tagOf(set) == tag) return set + 4;
  uint8_t* second = set + c.cache_entry;
  if (tagOf(second) != tag) return nullptr;
  uint8_t swap[4 + kCacheLargestSpan];
  std::memcpy(swap, set, c.cache_entry);
  std::memcpy(set, second, c.cache_entry);
  std::memcpy(second, swap, c.cache_entry);
  return set + 4;
}

// Whether record is cached, without moving it between the ways.
inline bool cacheHas(const IndexCtrl& c, int32_t record) noexcept {
  if (c.cache == nullptr || record < 0) return false;
  if (c.cache_direct) return directValid(c, static_cast<uint32_t>(record));
  const uint8_t* set = cacheSet(c, record);
  const uint32_t tag = static_cast<uint32_t>(record) + 1;
  return tagOf(set) == tag || tagOf(set + c.cache_entry) == tag;
}

// Starts the loads a look-up of record in the cache will wait for.
inline void cachePrefetch(const IndexCtrl& c, int32_t record) noexcept {
  if (c.cache_direct) {
    const auto r = static_cast<uint32_t>(record);
    if (r >= c.cache_slots) return;
    __builtin_prefetch(directBits(c, r));
    __builtin_prefetch(directEntry(c, r));
    return;
  }
  __builtin_prefetch(cacheSet(c, record));
}

// A direct cache, on a miss of record: reads the run of records around it and keeps the keys of
// those not cached yet. 0 when record is cached then, kDiskReadError when its keys could not be
// read, kOutOfMemory when the cache cannot grow to hold it (nothing read).
ErrCode cacheFillRun(IndexCtrl& c, int32_t record) noexcept;
// Keeps the key bytes of record's span, or, with packed, an entry's bytes as they are; a weak
// store only renews an entry of the record or fills an empty way (see index_cache.cpp).
void cacheStore(IndexCtrl& c, int32_t record, const char* span, bool weak = false,
                bool packed = false) noexcept;
void cacheForget(IndexCtrl& c, int32_t record) noexcept;
// A record image of at least record length bytes: its keys go into the cache.
void cacheStoreImage(IndexCtrl& c, int32_t record, StrVal image) noexcept;
// Drops the cache when the data file is not the file the cache last saw (see index_cache.cpp).
void cacheCheckFile(IndexCtrl& c, bool after_write = false) noexcept;
// Sizes the key cache for the index's current room.
void cacheSize(IndexCtrl& c) noexcept;

// ---- memory and room (index.cpp) ----------------------------------------------------------------

void releaseBlock(IndexCtrl& c) noexcept;
// The index is not used again until it is loaded: its memory goes, its file stays as it is.
ErrCode failIndex(IndexCtrl& c, ErrCode code) noexcept;
// Gives the index the room of the capacity rule for its current counts, in place.
ErrCode relayout(IndexCtrl& c) noexcept;
// A spare count reached 0: the index is written and then given new room.
ErrCode makeRoom(IndexCtrl& c) noexcept;

// ---- the index file (index_transfer.cpp) --------------------------------------------------------

// Writes a changed index; a failed write fails the index (its file is no longer current).
ErrCode writeIfChanged(IndexCtrl& c) noexcept;
// The sibling left by the last write holds an older index: it goes when the index is closed.
void dropSibling(IndexCtrl& c) noexcept;
// The whole records of the data file.
uint32_t dataRecords(const IndexCtrl& c) noexcept;

// ---- key values (index_search.cpp) --------------------------------------------------------------

// A key's segments clamped to the record, and the byte span of the record that covers them.
struct KeyShape {
  uint16_t count = 0;
  KeySegment segments[kMaxKeySegments] = {};
  uint32_t length = 0;
  uint16_t span_start = 0;
  uint16_t span_length = 0;
};

KeyShape shapeOf(const IndexCtrl& c, uint16_t f, uint16_t k) noexcept;
// The bytes of a record from the first key byte of all keys (*first) to the last (*last); no
// key bytes at all when *last <= *first.
void keysSpan(const IndexCtrl& c, uint32_t* first, uint32_t* last) noexcept;

}  // namespace zuda::index_detail
