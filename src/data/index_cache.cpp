// The key cache of an index: the key bytes of records by record number, so that the comparisons
// of a search are memory reads (see index.h for its rules).
#include "data/index_internal.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/blocks.h"
#include "core/error_record.h"
#include "core/string_area.h"
#include "platform/files.h"

namespace zuda {

using namespace index_detail;

namespace index_detail {

// ---- key cache -------------------------------------------------------------------------------

void cacheRelease(IndexCtrl& c) noexcept {
  if (c.cache != nullptr) (void)BlockFree(owner::kDataEngine, c.cache);
  c.cache = nullptr;
  c.cache_bytes = c.cache_slots = c.cache_group = 0;
  c.cache_direct = false;
  c.cache_entry = c.cache_start = c.cache_span = 0;
  c.stamp_known = false;
  c.stamp_fresh = false;
}

void cacheClear(IndexCtrl& c) noexcept {
  if (c.cache == nullptr) return;
  if (!c.cache_direct) {
    std::memset(c.cache, 0, c.cache_bytes);
    return;
  }
  for (uint32_t g = 0; g < c.cache_slots / kDirectGroup; ++g) {
    std::memset(c.cache + static_cast<size_t>(g) * c.cache_group, 0, kDirectBits);
  }
}

// An entry's bytes from a span (the record's bytes cache_start ..), and back: only the ranges
// that belong to some key are kept; the other bytes of an unpacked span are left as they were
// (no comparison reads them).
void packSpan(const IndexCtrl& c, uint8_t* out, const char* span) noexcept {
  for (uint8_t i = 0; i < c.cache_ranges; ++i) {
    std::memmove(out, span + c.range_start[i], c.range_length[i]);
    out += c.range_length[i];
  }
}
bool packedEqual(const IndexCtrl& c, const uint8_t* in, const char* span) noexcept {
  for (uint8_t i = 0; i < c.cache_ranges; ++i) {
    if (std::memcmp(span + c.range_start[i], in, c.range_length[i]) != 0) return false;
    in += c.range_length[i];
  }
  return true;
}

namespace {

constexpr uint32_t kDirectLargest = 1u << 30;  // entries of a direct cache at most

// Entries for a direct cache that is to hold records 0 .. records - 1: an eighth more and a
// step, in whole groups.
uint32_t directSlotsFor(uint64_t records) noexcept {
  const uint64_t want = records + records / 8 + kIndexRoomStep;
  return static_cast<uint32_t>(std::min<uint64_t>(want + kDirectGroup - 1, kDirectLargest) /
                               kDirectGroup * kDirectGroup);
}

// Grows a direct cache to hold `slots` entries, in place (entries never move: new groups go
// after the last). False when it cannot (the cache stays as it was).
bool directGrow(IndexCtrl& c, uint32_t slots) noexcept {
  const uint64_t bytes = static_cast<uint64_t>(slots / kDirectGroup) * c.cache_group;
  if (slots <= c.cache_slots || bytes > kLargestBlock) return false;
  void* grown = GrowBlock(owner::kDataEngine, c.cache, c.cache_bytes, static_cast<uint32_t>(bytes));
  if (grown == nullptr) return false;
  c.cache = static_cast<uint8_t*>(grown);
  c.cache_bytes = static_cast<uint32_t>(bytes);
  c.cache_slots = slots;
  return true;
}

// A record past the entries of a direct cache (the file grew): the cache grows to hold it.
bool directReach(IndexCtrl& c, uint32_t record) noexcept {
  return record < kDirectLargest - kIndexRoomStep && directGrow(c, directSlotsFor(record + 1ull));
}

// One run of records read for a miss of a direct cache.
char g_run[kRunBytes];

}  // namespace

ErrCode cacheFillRun(IndexCtrl& c, int32_t record) noexcept {
  if (c.cache == nullptr || !c.cache_direct || record < 0) return err::kDiskReadError;
  const uint32_t length = c.layout.record_length;
  const auto r = static_cast<uint32_t>(record);
  if (r >= c.cache_slots && !directReach(c, r)) return err::kOutOfMemory;
  // The run: the records of the aligned piece of the file that holds record, no further than
  // the entries of the cache and the largest position. Beside another program that writes the
  // file (not guarded), every change of its drops the cache: a run is one page then, so that
  // the searches after it cost no more reads than single records would.
  const uint32_t run_bytes = c.data_guarded ? kRunBytes : kRunBytesShared;
  const uint32_t per_run = std::max<uint32_t>(1, run_bytes / length);
  const uint32_t first = r - r % per_run;
  uint64_t count = std::min<uint64_t>(per_run, c.cache_slots - first);
  const uint64_t at = static_cast<uint64_t>(first) * length;
  const uint32_t need = static_cast<uint32_t>(c.cache_start) + c.cache_span;
  if (static_cast<uint64_t>(r) * length + need > kLargestPosition) return err::kDiskReadError;
  count = std::min<uint64_t>(count, (kLargestPosition - at) / length);
  // A record longer than a run (or one whose run would pass the largest position): only its
  // key bytes.
  const bool spans_only = count <= r - first || count * length > run_bytes;
  const uint32_t from = spans_only ? static_cast<uint32_t>(static_cast<uint64_t>(r) * length) +
                                         c.cache_start
                                   : static_cast<uint32_t>(at);
  const auto bytes = static_cast<uint16_t>(spans_only ? c.cache_span : count * length);
  ++g_record_reads;
  uint16_t got = FileReadAt(c.data_handle, from, bytes, g_run);
  if (got == 0xFFFF) got = 0;
  if (spans_only) {
    if (got != bytes) return err::kDiskReadError;
    cacheStore(c, record, g_run);
    return 0;
  }
  // Every record whose key bytes were read and that the cache does not hold yet: what it holds
  // may be newer than the file (an image the engine handed over before its write reached it).
  for (uint32_t i = 0; i < count && static_cast<uint64_t>(i) * length + need <= got; ++i) {
    if (directValid(c, first + i)) continue;
    cacheStore(c, static_cast<int32_t>(first + i), g_run + static_cast<size_t>(i) * length +
                                                       c.cache_start);
  }
  return directValid(c, r) ? 0 : err::kDiskReadError;
}

// Keeps the key bytes of record's span (the bytes cache_start .. cache_start + cache_span), or,
// with packed, an entry's bytes as they are. A weak store only renews an entry of the record or
// fills an empty way: keys that are unlikely to be compared again soon (record images, the
// deep levels of a search) never push out the upper pivots of the searches, which every search
// compares again.
void cacheStore(IndexCtrl& c, int32_t record, const char* span, bool weak,
                bool packed) noexcept {
  if (c.cache == nullptr || record < 0 || record == INT32_MAX) return;
  if (c.cache_direct) {
    const auto r = static_cast<uint32_t>(record);
    if (r >= c.cache_slots && !directReach(c, r)) return;
    uint8_t* entry = directEntry(c, r);
    if (packed) {
      std::memmove(entry, span, c.cache_packed);
    } else {
      packSpan(c, entry, span);
    }
    *directBits(c, r) = static_cast<uint8_t>(*directBits(c, r) | (1u << (r % 8)));
    return;
  }
  uint8_t* set = cacheSet(c, record);
  const uint32_t tag = static_cast<uint32_t>(record) + 1;
  uint8_t* second = set + c.cache_entry;
  uint8_t* entry = nullptr;
  if (tagOf(set) == tag) {
    entry = set;
  } else if (tagOf(second) == tag) {
    entry = second;
  } else if (tagOf(set) == 0) {
    entry = set;
  } else if (!weak || tagOf(second) == 0) {
    entry = second;
  } else {
    return;
  }
  std::memcpy(entry, &tag, 4);
  if (packed) {
    std::memmove(entry + 4, span, c.cache_packed);
  } else {
    packSpan(c, entry + 4, span);
  }
}

void cacheForget(IndexCtrl& c, int32_t record) noexcept {
  if (c.cache == nullptr || record < 0) return;
  if (c.cache_direct) {
    const auto r = static_cast<uint32_t>(record);
    if (r < c.cache_slots) {
      *directBits(c, r) = static_cast<uint8_t>(*directBits(c, r) & ~(1u << (r % 8)));
    }
    return;
  }
  uint8_t* set = cacheSet(c, record);
  const uint32_t tag = static_cast<uint32_t>(record) + 1;
  if (tagOf(set) == tag) std::memset(set, 0, 4);
  if (tagOf(set + c.cache_entry) == tag) std::memset(set + c.cache_entry, 0, 4);
}

// A record image of at least record length bytes: its keys go into the cache.
void cacheStoreImage(IndexCtrl& c, int32_t record, StrVal image) noexcept {
  if (c.cache == nullptr || image.IsError() ||
      image.length < static_cast<uint32_t>(c.cache_start) + c.cache_span) {
    return;
  }
  cacheStore(c, record, image.text + c.cache_start, true);
}

// Drops the cache when the data file is not the file the cache last saw. An add or re-enter
// that follows the engine's own write of that record (after_write) trusts the stamp the write
// has just taken; every other look takes a new one.
void cacheCheckFile(IndexCtrl& c, bool after_write) noexcept {
  if (c.cache == nullptr || c.data_guarded) return;
  const bool fresh = c.stamp_fresh;
  c.stamp_fresh = false;
  if (fresh && after_write) return;
  FileStamp now;
  if (!FileStampOf(c.data_handle, &now)) {
    cacheClear(c);
    c.stamp_known = false;
    return;
  }
  if (!c.stamp_known || !(now == c.data_stamp)) {
    cacheClear(c);
    c.data_stamp = now;
    c.stamp_known = true;
  }
}

// Sizes the key cache for the index's current room: entries hold the bytes from the first key
// byte to the last of all keys; there are at most as many entries as fit in
// kCacheConstant bytes, and no more than a power of two above the records. The
// entries survive a change of size. Without memory (or for very wide keys) there is no cache.
namespace {

// A cache that grows with its entries as they are: the block grows in place (no second cache
// beside it while its entries move over), and the entries move to their sets in the larger
// table. A record's set never moves down when the sets grow (the set is the record's mixed
// number scaled onto the sets), so the sets are moved from the last down: each entry lands in
// its own set or in one already moved. False when the block cannot grow (the cache stays).
bool growInPlace(IndexCtrl& c, uint32_t slots) noexcept {
  const uint32_t old_slots = c.cache_slots;
  const uint32_t bytes = slots * c.cache_entry;
  void* grown = GrowBlock(owner::kDataEngine, c.cache, c.cache_bytes, bytes);
  if (grown == nullptr) return false;
  c.cache = static_cast<uint8_t*>(grown);
  c.cache_bytes = bytes;
  c.cache_slots = slots;
  uint8_t pair[2 * (4 + kCacheLargestSpan)];
  const size_t set_bytes = 2u * c.cache_entry;
  for (uint32_t set = old_slots / 2; set-- > 0;) {
    uint8_t* at = c.cache + static_cast<size_t>(set) * set_bytes;
    std::memcpy(pair, at, set_bytes);
    std::memset(at, 0, set_bytes);
    for (uint32_t way = 0; way < 2; ++way) {
      const uint8_t* e = pair + static_cast<size_t>(way) * c.cache_entry;
      const uint32_t tag = tagOf(e);
      if (tag != 0) {
        cacheStore(c, static_cast<int32_t>(tag - 1), reinterpret_cast<const char*>(e + 4), false,
                   true);
      }
    }
  }
  return true;
}

// The cache is a luxury: it never takes one of the last entries of the block table, which the
// indexes of other files (and their room changes) need.
bool blockTableRoom() noexcept {
  uint16_t free_entries = 0;
  for (uint16_t i = 0; i < kBlockTableCapacity; ++i) {
    BlockEntry e;
    if (BlockEntryAt(i, &e) == 0 && e.data == nullptr) ++free_entries;
  }
  return free_entries > kCacheSpareBlocks;
}

}  // namespace

void cacheSize(IndexCtrl& c) noexcept {
  const uint16_t f = fileOf(c);
  uint32_t first = 0;
  uint32_t last = 0;
  keysSpan(c, &first, &last);
  if (last <= first || last - first > kCacheLargestSpan) {
    cacheRelease(c);
    return;
  }
  const auto span = static_cast<uint16_t>(last - first);
  // The key bytes of the span, as merged ranges (one range for the whole span when there
  // would be more than the entry can list).
  KeySegment ranges[kIndexKeptKeyDefs * kMaxKeySegments];
  uint16_t count = 0;
  for (uint16_t k = 1; k <= c.layout.key_count && count < sizeof ranges / sizeof ranges[0]; ++k) {
    const KeyShape shape = shapeOf(c, f, k);
    for (uint16_t i = 0; i < shape.count && count < sizeof ranges / sizeof ranges[0]; ++i) {
      if (shape.segments[i].length == 0) continue;
      ranges[count] = shape.segments[i];
      ranges[count].start = static_cast<uint16_t>(ranges[count].start - first);
      ++count;
    }
  }
  std::sort(ranges, ranges + count,
            [](const KeySegment& a, const KeySegment& b) { return a.start < b.start; });
  uint16_t merged = 0;
  for (uint16_t i = 0; i < count; ++i) {
    if (merged > 0 && ranges[i].start <= ranges[merged - 1].start + ranges[merged - 1].length) {
      const uint32_t end = std::max<uint32_t>(ranges[merged - 1].start + ranges[merged - 1].length,
                                              ranges[i].start + ranges[i].length);
      ranges[merged - 1].length = static_cast<uint16_t>(end - ranges[merged - 1].start);
    } else {
      ranges[merged++] = ranges[i];
    }
  }
  constexpr uint16_t kRangeRoom = sizeof c.range_start / sizeof c.range_start[0];
  uint8_t range_count = 0;
  uint16_t range_start[kRangeRoom] = {};
  uint16_t range_length[kRangeRoom] = {};
  uint16_t packed = 0;
  if (merged == 0 || merged > kRangeRoom || c.layout.key_count > kIndexKeptKeyDefs) {
    range_count = 1;
    range_length[0] = span;
    packed = span;
  } else {
    for (uint16_t i = 0; i < merged; ++i) {
      range_start[i] = ranges[i].start;
      range_length[i] = ranges[i].length;
      packed = static_cast<uint16_t>(packed + ranges[i].length);
    }
    range_count = static_cast<uint8_t>(merged);
  }
  // The cache takes a new block of the given form, with the key ranges found above.
  const auto adopt = [&](uint8_t* block, uint32_t bytes, uint32_t slots, uint32_t group,
                         bool direct, uint16_t entry) {
    c.cache = block;
    c.cache_bytes = bytes;
    c.cache_slots = slots;
    c.cache_group = group;
    c.cache_direct = direct;
    c.cache_entry = entry;
    c.cache_start = static_cast<uint16_t>(first);
    c.cache_span = span;
    c.cache_ranges = range_count;
    std::memcpy(c.range_start, range_start, sizeof range_start);
    std::memcpy(c.range_length, range_length, sizeof range_length);
    c.cache_packed = packed;
  };
  // Direct when the packed keys of every record, with a bit each, take no more than three
  // quarters of the record, and a group of entries no more than the small constant.
  if (1u + 8u * packed <= 6u * static_cast<uint32_t>(c.layout.record_length) &&
      static_cast<uint32_t>(packed) * kDirectGroup <= kCacheConstant) {
    const uint64_t held = static_cast<uint64_t>(c.live) + c.free_count;
    const uint32_t slots = directSlotsFor(held);
    if (c.cache != nullptr && c.cache_direct && span == c.cache_span && first == c.cache_start &&
        packed == c.cache_packed) {
      (void)directGrow(c, slots);  // a cache that cannot grow stays as it is
      return;
    }
    if (!blockTableRoom()) return;  // the cache that exists (if any) stays
    const uint32_t group = kDirectBits + kDirectGroup * packed;
    const uint64_t bytes = static_cast<uint64_t>(slots / kDirectGroup) * group;
    void* block = bytes <= kLargestBlock
                      ? BlockAlloc(owner::kDataEngine, static_cast<uint32_t>(bytes), 0)
                      : nullptr;
    if (block == nullptr) return;
    cacheRelease(c);
    adopt(static_cast<uint8_t*>(block), static_cast<uint32_t>(bytes), slots, group, true, packed);
    return;
  }
  const auto entry = static_cast<uint16_t>(4 + ((packed + 3u) & ~3u));
  // One entry per record of the index's room while that fits in the small constant; for a
  // larger index one per record it holds and an eighth more (the cache grows again with the
  // next change of room), so that the comparisons of a search are memory reads. Never more
  // than three quarters of the bytes of the records themselves (memory stays below the data
  // file and the index), and at least the small constant.
  const uint64_t small = kCacheConstant / entry;
  const uint64_t room = static_cast<uint64_t>(c.room_live) + c.room_free;
  const uint64_t held = static_cast<uint64_t>(c.live) + c.free_count;
  const uint64_t records = room + kIndexRoomStep <= small ? room : held + held / 8;
  const uint64_t share = room * c.layout.record_length * 3 / 4 / entry;
  const uint64_t fit = std::max<uint64_t>(small, share);
  uint64_t want = std::min<uint64_t>(fit, records + kIndexRoomStep);
  want = std::min<uint64_t>(want, 1u << 30) & ~uint64_t{1};
  const auto slots = static_cast<uint32_t>(want);
  if (slots < kCacheLeastSlots) {
    cacheRelease(c);
    return;
  }
  // A cache of about the right size stays: it is rebuilt only when the index has grown by a
  // quarter or shrunk by half since (its share never shrinks: the block does not).
  if (c.cache != nullptr && !c.cache_direct && span == c.cache_span && first == c.cache_start &&
      entry == c.cache_entry && slots <= c.cache_slots + c.cache_slots / 4 &&
      slots >= c.cache_slots / 2) {
    return;
  }
  if (c.cache != nullptr && !c.cache_direct && span == c.cache_span && first == c.cache_start &&
      packed == c.cache_packed && entry == c.cache_entry && slots > c.cache_slots &&
      growInPlace(c, slots)) {
    return;
  }
  if (!blockTableRoom()) return;  // the cache that exists (if any) stays
  auto* grown = static_cast<uint8_t*>(
      BlockAlloc(owner::kDataEngine, static_cast<uint32_t>(slots) * entry, 0));
  if (grown == nullptr) return;  // the cache that exists (if any) stays valid
  IndexCtrl old = c;
  if (old.cache_direct) {  // entries of another form: not carried over
    cacheRelease(c);
    old = c;
  }
  adopt(grown, static_cast<uint32_t>(slots) * entry, slots, 0, false, entry);
  if (old.cache != nullptr) {
    if (old.cache_start == c.cache_start && old.cache_span == c.cache_span &&
        old.cache_packed == c.cache_packed) {
      for (uint32_t i = 0; i < old.cache_slots; ++i) {
        const uint8_t* e = old.cache + static_cast<size_t>(i) * old.cache_entry;
        const uint32_t tag = tagOf(e);
        if (tag != 0) {
          cacheStore(c, static_cast<int32_t>(tag - 1), reinterpret_cast<const char*>(e + 4),
                     false, true);
        }
      }
    }
    (void)BlockFree(owner::kDataEngine, old.cache);
  } else {
    c.stamp_known = false;
    c.stamp_fresh = false;
  }
}

}  // namespace index_detail

// ---- key cache ---------------------------------------------------------------------------------

void IndexNoteRead(uint16_t f, int32_t record, StrVal image) noexcept {
  IndexCtrl* c = slotOf(f);
  if (usable(c) != 0 || c->cache == nullptr || image.IsError() ||
      image.length < static_cast<uint32_t>(c->cache_start) + c->cache_span) {
    return;
  }
  const uint8_t* cached = cacheFind(*c, record);
  if (cached != nullptr && !packedEqual(*c, cached, image.text + c->cache_start)) {
    // The file holds other keys than the ones this index last saw: someone else wrote it.
    cacheClear(*c);
    c->stamp_known = false;
    c->stamp_fresh = false;
  }
  cacheStoreImage(*c, record, image);
}

void IndexCheckStamp(uint16_t f, const FileStamp& stamp) noexcept {
  IndexCtrl* c = slotOf(f);
  if (usable(c) != 0 || c->cache == nullptr || c->data_guarded) return;
  c->stamp_fresh = false;
  if (!c->stamp_known || !(stamp == c->data_stamp)) {
    cacheClear(*c);
    c->data_stamp = stamp;
    c->stamp_known = true;
  }
}

void IndexNoteWrite(uint16_t f, int32_t record, StrVal image) noexcept {
  IndexCtrl* c = slotOf(f);
  if (usable(c) != 0 || c->cache == nullptr) return;
  cacheStoreImage(*c, record, image);
  if (c->data_guarded) return;  // no other program writes the file: no stamp to keep
  c->stamp_known = FileStampOf(c->data_handle, &c->data_stamp);
  c->stamp_fresh = c->stamp_known;
}

void IndexForgetRecord(uint16_t f, int32_t record) noexcept {
  IndexCtrl* c = slotOf(f);
  if (usable(c) != 0) return;
  cacheForget(*c, record);
  c->stamp_known = false;
  c->stamp_fresh = false;
}

void IndexDropCache(uint16_t f) noexcept {
  IndexCtrl* c = slotOf(f);
  if (c == nullptr) return;
  cacheClear(*c);
  c->stamp_known = false;
  c->stamp_fresh = false;
}

uint64_t IndexCacheHits() noexcept { return g_cache_hits; }

}  // namespace zuda
