// The index of a data file (see index.h for the file format, the states and the invariants):
// its memory, room, lifecycle and cursor here; the key cache in index_cache.cpp, the index file
// (writes, loads, builds) in index_transfer.cpp, key values, searches and changes in
// index_search.cpp; what they share in index_internal.h.
//
// Memory layout of a loaded index, one block of tag 13 (with a little room to spare):
//   [0, room_free)                                  the free list, F numbers used
//   [room_free + (k-1) x room_live, ...)            ordering k: its stored array
//   [room_free + K x room_live + (k-1) x words, ...) ordering k: its pending and removed places
// Stored numbers are little-endian; on a little-endian host the arrays are written as they
// stand, elsewhere converted byte by byte through one static chunk buffer of 8192 numbers, the
// largest piece a single write carries.
//
// A comparison needs only the bytes that the keys' segments cover: the key cache keeps the span
// from the first key byte to the last of all keys; without it one read fetches the span of the
// key compared.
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

IndexCtrl g_index[kIndexFileCount];
uint64_t g_record_reads = 0;
uint64_t g_cache_hits = 0;
char g_chunk[kIndexWriteChunk * 4];

// ---- pending entries ---------------------------------------------------------------------------
// Entering or removing an entry in the middle of an ordering does not move the entries after it
// at once. An entered entry waits in the ordering's pending list: (position, record) pairs sorted
// by position, where the position is the entry's place in the whole ordering. A removed entry of
// the stored array stays there, its index noted in the ordering's list of removed places. The
// whole ordering is the stored array without its removed places, with the pending entries put
// in at their positions. Both lists are merged into the array when one is full (pendingLimit:
// it holds more entries the longer the ordering is) and before anything reads the array as a
// whole (the write, the room change, a scan for a number).
// Per ordering: [pending count][kPendingRoom pairs][removed count][kPendingRoom indexes].

// The records at positions from .. from + count - 1 of ordering k (all within its length).
void entriesAt(IndexCtrl& c, uint16_t k, int32_t from, int32_t count, int32_t* out) noexcept {
  const int32_t* q = pendingOf(c, k);
  const int32_t* removed = removedOf(q);
  const int32_t* order = ordering(c, k);
  int32_t i = pendingFrom(q, from);
  int32_t before = 0;
  int32_t index = storedIndex(removed, from - i, &before);
  for (int32_t n = 0; n < count; ++n) {
    if (i < q[0] && q[1 + 2 * i] == from + n) {
      out[n] = q[2 + 2 * i];
      ++i;
      continue;
    }
    out[n] = order[index++];
    while (before < removed[0] && removed[1 + before] == index) {
      ++index;
      ++before;
    }
  }
}

// Moves the pending entries of ordering k (length entries in all) into its array and closes the
// removed places: first the array is compacted from the front, then the pending entries go in
// from the back.
void mergePending(IndexCtrl& c, uint16_t k, int32_t length) noexcept {
  int32_t* q = pendingOf(c, k);
  int32_t* removed = removedOf(q);
  int32_t* order = ordering(c, k);
  if (removed[0] > 0) {
    // Each run of kept entries between two removed places moves down by the places before it.
    const int32_t stored = length - q[0] + removed[0];
    for (int32_t j = 0; j < removed[0]; ++j) {
      const int32_t from = removed[1 + j] + 1;
      const int32_t to = j + 1 < removed[0] ? removed[2 + j] : stored;
      if (to > from) {
        std::memmove(order + from - (j + 1), order + from, static_cast<size_t>(to - from) * 4);
      }
    }
    removed[0] = 0;
  }
  // From the back: the stored entries after pending pair j move up by j + 1 places.
  int32_t stored_end = length - q[0];  // stored entries not yet moved: [0, stored_end)
  for (int32_t j = q[0] - 1; j >= 0; --j) {
    const int32_t position = q[1 + 2 * j];
    const int32_t first = position - j;  // the stored entries from here on go after pair j
    if (stored_end > first) {
      std::memmove(order + first + j + 1, order + first,
                   static_cast<size_t>(stored_end - first) * 4);
    }
    order[position] = q[2 + 2 * j];
    stored_end = first;
  }
  q[0] = 0;
}

void mergeAll(IndexCtrl& c) noexcept {
  for (uint16_t k = 1; k <= c.layout.key_count; ++k) mergePending(c, k, c.live);
}

void releaseBlock(IndexCtrl& c) noexcept {
  cacheRelease(c);
  if (c.block != nullptr) (void)BlockFree(owner::kDataEngine, c.block);
  c.block = nullptr;
  c.block_bytes = 0;
  c.live = c.free_count = c.cursor = 0;
  c.room_live = c.room_free = 0;
  c.spare_live = c.spare_free = 0;
  c.changed = 0;
}

// The index is not used again until it is loaded: its memory goes, its file stays as it is.
ErrCode failIndex(IndexCtrl& c, ErrCode code) noexcept {
  releaseBlock(c);
  c.state = IndexState::kFailed;
  c.failure = code;
  return code;
}

// Gives the index the room of the capacity rule for its current counts, in place: the block
// grows when it must, and the orderings move to their new starts (the free list stays at 0).
ErrCode relayout(IndexCtrl& c) noexcept {
  mergeAll(c);
  const int32_t new_live = roomFor(c.live);
  const int32_t new_free = freeRoomFor(c.free_count, c.live);
  const uint16_t keys = c.layout.key_count;
  const uint64_t bytes = blockBytesFor(new_free, new_live, keys);
  if (bytes > kLargestBlock) return err::kOutOfMemory;
  if (bytes > c.block_bytes) {
    // A quarter to spare, so that the block grows geometrically: it is copied a number of
    // times that grows with the logarithm of the index, not with its size.
    uint64_t size = std::min<uint64_t>(bytes + bytes / 4, kLargestBlock);
    void* grown = GrowBlock(owner::kDataEngine, c.block, c.block_bytes,
                            static_cast<uint32_t>(size));
    if (grown == nullptr) {
      size = bytes;
      grown = GrowBlock(owner::kDataEngine, c.block, c.block_bytes,
                        static_cast<uint32_t>(size));
    }
    if (grown == nullptr) return err::kOutOfMemory;
    c.block = static_cast<int32_t*>(grown);
    c.block_bytes = static_cast<uint32_t>(size);
  }
  // The shift of ordering k is linear in k, so the orderings that move up form one end of the
  // sequence and those that move down the other: move the upward ones from the last down, then
  // the downward ones from the first up, and no move overwrites an ordering not yet moved.
  const auto oldStart = [&](uint16_t k) {
    return static_cast<int64_t>(c.room_free) + static_cast<int64_t>(k - 1) * c.room_live;
  };
  const auto newStart = [&](uint16_t k) {
    return static_cast<int64_t>(new_free) + static_cast<int64_t>(k - 1) * new_live;
  };
  const size_t length = static_cast<size_t>(c.live) * 4;
  for (uint16_t k = keys; k >= 1; --k) {
    if (newStart(k) > oldStart(k)) {
      std::memmove(c.block + newStart(k), c.block + oldStart(k), length);
    }
  }
  for (uint16_t k = 1; k <= keys; ++k) {
    if (newStart(k) < oldStart(k)) {
      std::memmove(c.block + newStart(k), c.block + oldStart(k), length);
    }
  }
  c.room_live = new_live;
  c.room_free = new_free;
  for (uint16_t k = 1; k <= keys; ++k) {  // all merged above
    pendingOf(c, k)[0] = 0;
    removedOf(pendingOf(c, k))[0] = 0;
  }
  setSpares(c);
  cacheSize(c);
  return 0;
}

// A spare count reached 0: the index is written and then given new room, which leaves memory as
// a reload of the file just written would.
ErrCode makeRoom(IndexCtrl& c) noexcept {
  const ErrCode written = writeIfChanged(c);
  if (written != 0) return written;
  return relayout(c);
}

}  // namespace index_detail

// ---- lifecycle ---------------------------------------------------------------------------------

namespace {

// The common start of an attach: checks, then the slot of f takes over index_handle with the
// layout (failed with 169 until it is loaded or built). 0 with *out the slot, or the code (the
// handle is closed then, unless it is the slot's own).
ErrCode attachSlot(uint16_t f, const IndexLayout& layout, uint16_t index_handle,
                   uint16_t data_handle, StrVal index_path, IndexCtrl** out) noexcept {
  IndexCtrl* c = slotOf(f);
  ErrCode r = 0;
  if (c == nullptr) r = err::kDataOutBound;
  else if (c->state != IndexState::kDetached) r = err::kUndefWarning;
  else if (layout.key_count == 0 || layout.key_def == nullptr) r = err::kBadInputData;
  if (r != 0) {
    if (c == nullptr || c->index_handle != index_handle) FileClose(index_handle);
    return r;
  }
  *c = IndexCtrl{};
  c->index_handle = index_handle;
  c->data_handle = data_handle;
  c->layout = layout;
  for (uint16_t k = 1; k <= layout.key_count && k <= kIndexKeptKeyDefs; ++k) {
    c->key_defs[k - 1] = layout.key_def(f, k);
  }
  if (!index_path.IsError() && index_path.length <= kMaxFileName) {
    std::memcpy(c->index_path, index_path.text, index_path.length);
    c->index_path_length = index_path.length;
  }
  c->state = IndexState::kFailed;
  c->failure = err::kFileNotInit;
  *out = c;
  return 0;
}

// The end of a failed attach: nothing of it stays.
ErrCode detachFailed(IndexCtrl& c, uint16_t index_handle, ErrCode r) noexcept {
  releaseBlock(c);
  FileClose(index_handle);
  c = IndexCtrl{};
  return r;
}

}  // namespace

ErrCode IndexAttach(uint16_t f, const IndexLayout& layout, uint16_t index_handle,
                    uint16_t data_handle, StrVal index_path) noexcept {
  IndexCtrl* c = nullptr;
  if (const ErrCode r = attachSlot(f, layout, index_handle, data_handle, index_path, &c)) {
    return r;
  }
  const ErrCode r = IndexLoad(f, true);
  return r != 0 ? detachFailed(*c, index_handle, r) : 0;
}

ErrCode IndexAttachBuilt(uint16_t f, const IndexLayout& layout, uint16_t index_handle,
                         uint16_t data_handle, StrVal index_path, bool never_write) noexcept {
  IndexCtrl* c = nullptr;
  // A private index keeps no name: nothing is ever written beside it either.
  if (const ErrCode r = attachSlot(f, layout, index_handle, data_handle,
                                   never_write ? kEmptyText : index_path, &c)) {
    return r;
  }
  c->never_write = never_write;
  // An empty index, loaded, then filled from the data file.
  const uint64_t bytes = blockBytesFor(roomFor(0), roomFor(0), layout.key_count);
  c->block = bytes <= kLargestBlock ? static_cast<int32_t*>(BlockAlloc(
                                          owner::kDataEngine, static_cast<uint32_t>(bytes), 0))
                                    : nullptr;
  if (c->block == nullptr) return detachFailed(*c, index_handle, err::kOutOfMemory);
  c->block_bytes = static_cast<uint32_t>(bytes);
  c->room_free = roomFor(0);
  c->room_live = roomFor(0);
  for (uint16_t k = 1; k <= layout.key_count; ++k) {
    pendingOf(*c, k)[0] = 0;
    removedOf(pendingOf(*c, k))[0] = 0;
  }
  setSpares(*c);
  c->state = IndexState::kLoaded;
  c->failure = 0;
  cacheSize(*c);
  const ErrCode r = IndexBuildFromData(f, true);
  if (r != 0) return detachFailed(*c, index_handle, r);
  // Even a file without records gets its index written (unless it is never written).
  c->changed = never_write ? 0 : 1;
  return 0;
}

ErrCode IndexWriteAndRelease(uint16_t f) noexcept {
  IndexCtrl* c = slotOf(f);
  if (c == nullptr) return err::kDataOutBound;
  if (c->state != IndexState::kLoaded) return 0;
  const ErrCode r = writeIfChanged(*c);
  if (r != 0) return r;  // failed: its memory is gone already
  releaseBlock(*c);
  c->state = IndexState::kFailed;
  c->failure = err::kFileNotInit;
  return 0;
}

ErrCode IndexClose(uint16_t f) noexcept {
  IndexCtrl* c = slotOf(f);
  if (c == nullptr) return err::kDataOutBound;
  if (c->state == IndexState::kDetached) return 0;
  ErrCode r = 0;
  if (c->state == IndexState::kLoaded) {
    r = IndexWriteAndRelease(f);
  } else if (c->failure != err::kFileNotInit) {
    r = c->failure;
  }
  releaseBlock(*c);
  FileClose(c->index_handle);
  dropSibling(*c);
  *c = IndexCtrl{};
  return r;
}

ErrCode IndexFlushAndReload(uint16_t f) noexcept {
  const ErrCode r = IndexWriteAndRelease(f);
  if (r != 0) return r;
  return IndexLoad(f, true);
}

void IndexSetDataGuarded(uint16_t f, bool guarded) noexcept {
  IndexCtrl* c = slotOf(f);
  if (c != nullptr && c->state != IndexState::kDetached) c->data_guarded = guarded;
}

void IndexSetDataHandle(uint16_t f, uint16_t data_handle) noexcept {
  IndexCtrl* c = slotOf(f);
  if (c != nullptr && c->state != IndexState::kDetached) {
    c->data_handle = data_handle;
    cacheClear(*c);
    c->stamp_known = false;
    c->stamp_fresh = false;
  }
}

void IndexResetAll() noexcept {
  for (IndexCtrl& c : g_index) c = IndexCtrl{};
}

// ---- questions ---------------------------------------------------------------------------------

const IndexCtrl* IndexCtrlOf(uint16_t f) noexcept { return slotOf(f); }

bool IndexIsLoaded(uint16_t f) noexcept { return usable(slotOf(f)) == 0; }

ErrCode IndexUsable(uint16_t f) noexcept { return usable(slotOf(f)); }

int32_t IndexLiveCount(uint16_t f) noexcept {
  const IndexCtrl* c = slotOf(f);
  return usable(c) == 0 ? c->live : 0;
}

int32_t IndexFreeCount(uint16_t f) noexcept {
  const IndexCtrl* c = slotOf(f);
  return usable(c) == 0 ? c->free_count : 0;
}

int32_t IndexEntry(uint16_t f, uint16_t k, int32_t p) noexcept {
  IndexCtrl* c = slotOf(f);
  if (usable(c) != 0 || !validKey(*c, k) || p < 0 || p >= c->live) return kNoRecord;
  return entryAt(*c, k, p);
}

uint64_t IndexRecordReads() noexcept { return g_record_reads; }

// ---- cursor ------------------------------------------------------------------------------------

int32_t IndexRecordAtCursor(uint16_t f, uint16_t k) noexcept {
  const IndexCtrl* c = slotOf(f);
  if (c == nullptr) return kNoRecord;
  return IndexEntry(f, k, c->cursor);
}

ErrCode IndexStep(uint16_t f, uint16_t k, uint16_t flags, IndexPosition* out) noexcept {
  IndexCtrl* c = slotOf(f);
  *out = IndexPosition{};
  const ErrCode u = usable(c);
  if (u != 0) return u;
  if (!validKey(*c, k)) return err::kDataOutBound;
  if (c->live == 0) return 0;
  int64_t p = c->cursor;
  switch (flags & 52) {
    case 36: p = 0; break;
    case 32: p = c->live - 1; break;
    case 16: p = p + 1; break;
    case 20: p = p - 1; break;
    default: break;
  }
  if (p < 0) {
    out->status = 1;
    c->cursor = 0;
  } else if (p >= c->live) {
    out->status = 2;
    c->cursor = c->live - 1;
  } else {
    out->status = 0;
    c->cursor = static_cast<int32_t>(p);
  }
  out->record = entryAt(*c, k, c->cursor);
  return 0;
}

IndexCursor IndexSaveCursor(uint16_t f, uint16_t k) noexcept {
  IndexCursor saved;
  const IndexCtrl* c = slotOf(f);
  if (usable(c) != 0) return saved;
  saved.record = IndexRecordAtCursor(f, k);
  saved.free_count = c->free_count;
  saved.live = c->live;
  saved.position = c->cursor;
  return saved;
}

ErrCode IndexRestoreCursor(uint16_t f, uint16_t k, const IndexCursor& cursor) noexcept {
  IndexCtrl* c = slotOf(f);
  const ErrCode u = usable(c);
  if (u != 0) return u;
  if (!validKey(*c, k)) return err::kDataOutBound;
  int32_t p = cursor.position;
  if (!(p >= 0 && p < c->live && entryAt(*c, k, p) == cursor.record) &&
      cursor.record != kNoRecord) {
    mergePending(*c, k, c->live);
    const int32_t at = scanFor(ordering(*c, k), 0, c->live, cursor.record);
    if (at >= 0) p = at;
  }
  if (p < 0) p = 0;
  if (p > c->live) p = c->live;
  c->cursor = p;
  return 0;
}

}  // namespace zuda
