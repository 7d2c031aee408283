// The index of a data file: load, write, room, cursor, search and changes (see index.h for the
// file format, the states and the invariants).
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
#include "data/index.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/blocks.h"
#include "core/error_record.h"
#include "core/string_area.h"
#include "platform/files.h"

namespace zuda {

namespace {

constexpr uint64_t kLargestBlock = 0x7FFFFFF0;  // bytes; a larger index gives 145
constexpr uint64_t kLargestPosition = 0xFFFFFFFE;
constexpr uint32_t kCacheConstant = 65536;  // bytes the key cache may take per open file
constexpr uint16_t kCacheLargestSpan = 1024;  // wider keys are not cached
constexpr uint32_t kCacheLeastSlots = 16;
constexpr uint16_t kCacheSpareBlocks = 16;  // block table entries a cache always leaves free
constexpr uint32_t kPivotKeep = 2;         // see startProbe
constexpr int32_t kPivotReach = 4;          // places a search looks aside for a cached key
constexpr int32_t kPendingRoom = 64;        // pending entries (and removed places) per ordering
constexpr int32_t kPendingWords = 2 + 3 * kPendingRoom;  // see "pending entries" below
constexpr char kDeletedMark = 27;           // first byte of a deleted record

IndexCtrl g_index[kIndexFileCount];
uint64_t g_record_reads = 0;
uint64_t g_cache_hits = 0;
char g_chunk[kIndexWriteChunk * 4];

IndexCtrl* slotOf(uint16_t f) noexcept {
  return (f >= 1 && f <= kIndexFileCount) ? &g_index[f - 1] : nullptr;
}

uint16_t fileOf(const IndexCtrl& c) noexcept {
  return static_cast<uint16_t>(&c - g_index + 1);
}

void putNumber(char* p, int32_t value) noexcept {
  const uint32_t v = static_cast<uint32_t>(value);
  p[0] = static_cast<char>(v & 0xFF);
  p[1] = static_cast<char>((v >> 8) & 0xFF);
  p[2] = static_cast<char>((v >> 16) & 0xFF);
  p[3] = static_cast<char>((v >> 24) & 0xFF);
}

int32_t getNumber(const char* p) noexcept {
  const uint32_t v = static_cast<uint32_t>(static_cast<uint8_t>(p[0])) |
                     (static_cast<uint32_t>(static_cast<uint8_t>(p[1])) << 8) |
                     (static_cast<uint32_t>(static_cast<uint8_t>(p[2])) << 16) |
                     (static_cast<uint32_t>(static_cast<uint8_t>(p[3])) << 24);
  return static_cast<int32_t>(v);
}

// The capacity rule: room for (count div 64 + 1) x 64 entries, and for a large index a quarter
// of its count more (in whole steps of 64), so that the whole index is written for new room only
// after a number of changes that grows with it: inserts and deletes stay linear in the file's
// size. Below 256 entries the quarter is less than a step and the rule is the plain one.
int32_t roomFor(int32_t count) noexcept {
  const int64_t base = (static_cast<int64_t>(count) / kIndexRoomStep + 1) * kIndexRoomStep;
  const int64_t spare = static_cast<int64_t>(count) / 4 / kIndexRoomStep * kIndexRoomStep;
  return static_cast<int32_t>(std::min<int64_t>(base + spare, INT32_MAX - kIndexRoomStep));
}

int32_t* freeList(IndexCtrl& c) noexcept { return c.block; }
int32_t* ordering(IndexCtrl& c, uint16_t k) noexcept {
  return c.block + c.room_free + static_cast<int64_t>(k - 1) * c.room_live;
}

// ---- pending entries ---------------------------------------------------------------------------
// Entering or removing an entry in the middle of an ordering does not move the entries after it
// at once. An entered entry waits in the ordering's pending list: (position, record) pairs sorted
// by position, where the position is the entry's place in the whole ordering. A removed entry of
// the stored array stays there, its index noted in the ordering's list of removed places. The
// whole ordering is the stored array without its removed places, with the pending entries put
// in at their positions. Both lists are merged into the array when one is full and before
// anything reads the array as a whole (the write, the room change, a scan for a number).
// Per ordering: [pending count][kPendingRoom pairs][removed count][kPendingRoom indexes].

int32_t* pendingOf(IndexCtrl& c, uint16_t k) noexcept {
  return c.block + c.room_free + static_cast<int64_t>(c.layout.key_count) * c.room_live +
         static_cast<int64_t>(k - 1) * kPendingWords;
}

int32_t* removedOf(int32_t* q) noexcept { return q + 1 + 2 * kPendingRoom; }
const int32_t* removedOf(const int32_t* q) noexcept { return q + 1 + 2 * kPendingRoom; }

// The first pending pair whose position is at or after p.
int32_t pendingFrom(const int32_t* q, int32_t p) noexcept {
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
int32_t storedIndex(const int32_t* removed, int32_t r, int32_t* before) noexcept {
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

// The record at position p (0 <= p < the ordering's length) of ordering k.
int32_t entryAt(IndexCtrl& c, uint16_t k, int32_t p) noexcept {
  const int32_t* q = pendingOf(c, k);
  const int32_t* removed = removedOf(q);
  if (q[0] == 0 && removed[0] == 0) return ordering(c, k)[p];
  const int32_t i = pendingFrom(q, p);
  if (i < q[0] && q[1 + 2 * i] == p) return q[2 + 2 * i];
  int32_t before = 0;
  return ordering(c, k)[storedIndex(removed, p - i, &before)];
}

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

void setSpares(IndexCtrl& c) noexcept {
  c.spare_live = c.room_live - c.live;
  c.spare_free = c.room_free - c.free_count;
}

// ---- key cache -------------------------------------------------------------------------------

void cacheRelease(IndexCtrl& c) noexcept {
  if (c.cache != nullptr) (void)BlockFree(owner::kDataEngine, c.cache);
  c.cache = nullptr;
  c.cache_bytes = c.cache_slots = 0;
  c.cache_entry = c.cache_start = c.cache_span = 0;
  c.stamp_known = false;
  c.stamp_fresh = false;
}

void cacheClear(IndexCtrl& c) noexcept {
  if (c.cache != nullptr) std::memset(c.cache, 0, c.cache_bytes);
}

// Entries come in pairs (two ways per set). A new entry goes into the second way; a hit there
// moves it to the first, so that keys searched again and again (the upper levels of the binary
// searches) are not pushed out by records read or written once.
uint8_t* cacheSet(const IndexCtrl& c, int32_t record) noexcept {
  // The record number, mixed, scaled onto the sets (no division).
  const uint32_t mixed = static_cast<uint32_t>(record) * 0x9E3779B1u;
  const uint64_t set = (static_cast<uint64_t>(mixed) * (c.cache_slots / 2)) >> 32;
  return c.cache + static_cast<size_t>(set) * 2 * c.cache_entry;
}

uint32_t tagOf(const uint8_t* entry) noexcept {
  uint32_t tag = 0;
  std::memcpy(&tag, entry, 4);
  return tag;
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
void unpackSpan(const IndexCtrl& c, char* span, const uint8_t* in) noexcept {
  for (uint8_t i = 0; i < c.cache_ranges; ++i) {
    std::memcpy(span + c.range_start[i], in, c.range_length[i]);
    in += c.range_length[i];
  }
}
bool packedEqual(const IndexCtrl& c, const uint8_t* in, const char* span) noexcept {
  for (uint8_t i = 0; i < c.cache_ranges; ++i) {
    if (std::memcmp(span + c.range_start[i], in, c.range_length[i]) != 0) return false;
    in += c.range_length[i];
  }
  return true;
}

// The packed entry bytes of record, or null.
const uint8_t* cacheFind(const IndexCtrl& c, int32_t record) noexcept {
  if (c.cache == nullptr || record < 0) return nullptr;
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
bool cacheHas(const IndexCtrl& c, int32_t record) noexcept {
  if (c.cache == nullptr || record < 0) return false;
  const uint8_t* set = cacheSet(c, record);
  const uint32_t tag = static_cast<uint32_t>(record) + 1;
  return tagOf(set) == tag || tagOf(set + c.cache_entry) == tag;
}

// Keeps the key bytes of record's span (the bytes cache_start .. cache_start + cache_span), or,
// with packed, an entry's bytes as they are. A weak store only renews an entry of the record or
// fills an empty way: keys that are unlikely to be compared again soon (record images, the
// deep levels of a search) never push out the upper pivots of the searches, which every search
// compares again.
void cacheStore(IndexCtrl& c, int32_t record, const char* span, bool weak = false,
                bool packed = false) noexcept {
  if (c.cache == nullptr || record < 0 || record == INT32_MAX) return;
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
void cacheCheckFile(IndexCtrl& c, bool after_write = false) noexcept {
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

ErrCode usable(const IndexCtrl* c) noexcept {
  if (c == nullptr) return err::kDataOutBound;
  if (c->state == IndexState::kLoaded) return 0;
  if (c->state == IndexState::kDetached) return err::kFileNotInit;
  return c->failure != 0 ? c->failure : err::kFileNotInit;
}

bool validKey(const IndexCtrl& c, uint16_t k) noexcept {
  return k >= 1 && k <= c.layout.key_count;
}

// ---- file transfer -------------------------------------------------------------------------

// Writes n numbers at position in pieces of at most 8192 numbers.
ErrCode writeNumbers(uint16_t handle, uint64_t position, const int32_t* numbers,
                     int32_t n) noexcept {
  int32_t done = 0;
  while (done < n) {
    const int32_t piece = n - done < static_cast<int32_t>(kIndexWriteChunk)
                              ? n - done
                              : static_cast<int32_t>(kIndexWriteChunk);
    const uint16_t bytes = static_cast<uint16_t>(piece * 4);
    if (position + bytes > kLargestPosition) return err::kDiskIo;
    const char* stored = g_chunk;
    if constexpr (std::endian::native == std::endian::little) {
      stored = reinterpret_cast<const char*>(numbers + done);  // the host's form is the stored one
    } else {
      for (int32_t i = 0; i < piece; ++i) putNumber(g_chunk + 4 * i, numbers[done + i]);
    }
    if (FileWriteAt(handle, static_cast<uint32_t>(position), StrVal(stored, bytes)) != bytes) {
      return err::kDiskIo;
    }
    position += bytes;
    done += piece;
  }
  return 0;
}

// Reads n numbers from where the handle stands.
ErrCode readNumbers(uint16_t handle, int32_t* numbers, int32_t n) noexcept {
  int32_t done = 0;
  while (done < n) {
    const int32_t piece = n - done < static_cast<int32_t>(kIndexWriteChunk)
                              ? n - done
                              : static_cast<int32_t>(kIndexWriteChunk);
    const uint16_t bytes = static_cast<uint16_t>(piece * 4);
    if (FileRead(handle, kFileCurrent, bytes, g_chunk, sizeof g_chunk) != bytes) {
      return err::kDiskIo;
    }
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(numbers + done, g_chunk, bytes);  // the stored form is the host's own
    } else {
      for (int32_t i = 0; i < piece; ++i) numbers[done + i] = getNumber(g_chunk + 4 * i);
    }
    done += piece;
  }
  return 0;
}

// F at 0, N at 4, the free list at 8, ordering k at (F + 2) x 4 + (k - 1) x N x 4.
ErrCode writeContents(IndexCtrl& c, uint16_t handle) noexcept {
  char head[8];
  putNumber(head, c.free_count);
  putNumber(head + 4, c.live);
  if (FileWriteAt(handle, 0, StrVal(head, 8)) != 8) return err::kDiskIo;
  ErrCode r = writeNumbers(handle, 8, freeList(c), c.free_count);
  for (uint16_t k = 1; r == 0 && k <= c.layout.key_count; ++k) {
    const uint64_t at = (static_cast<uint64_t>(c.free_count) + 2) * 4 +
                        static_cast<uint64_t>(k - 1) * static_cast<uint64_t>(c.live) * 4;
    r = writeNumbers(handle, at, ordering(c, k), c.live);
  }
  return r;
}

// The bytes of the old index file past the end of the new orderings go to the sibling too: a
// write in place would have left them there.
ErrCode copyTail(IndexCtrl& c, uint16_t sibling) noexcept {
  const uint64_t end = (static_cast<uint64_t>(c.free_count) + 2) * 4 +
                       static_cast<uint64_t>(c.layout.key_count) * static_cast<uint64_t>(c.live) * 4;
  const uint64_t size = FileSize(c.index_handle);
  for (uint64_t at = end; at < size;) {
    const auto piece = static_cast<uint16_t>(std::min<uint64_t>(size - at, sizeof g_chunk));
    if (FileReadAt(c.index_handle, static_cast<uint32_t>(at), piece, g_chunk) != piece ||
        FileWriteAt(sibling, static_cast<uint32_t>(at), StrVal(g_chunk, piece)) != piece) {
      return err::kDiskIo;
    }
    at += piece;
  }
  return 0;
}

constexpr StrVal kSiblingSuffix = Lit(".NEW");

bool hasSibling(const IndexCtrl& c) noexcept {
  return c.index_path_length > 0 &&
         c.index_path_length + kSiblingSuffix.length <= kMaxFileName;
}

// The sibling's name, pushed.
StrVal siblingName(const IndexCtrl& c) noexcept {
  return AreaConcat(StrVal(c.index_path, c.index_path_length), kSiblingSuffix);
}

// Writes the whole index: into the sibling, which then trades names with the index file (or,
// where the platform cannot swap names, replaces it) and becomes the index handle; in place
// when the index has no name. The sibling is written over, not emptied first: what it held
// past the new end is cut off, so that it ends holding exactly what a write in place would
// leave in the index file.
ErrCode writeIndex(IndexCtrl& c) noexcept {
  mergeAll(c);
  const bool sync = FileSyncPolicy() != SyncPolicy::kOff;
  if (!hasSibling(c)) {
    const ErrCode r = writeContents(c, c.index_handle);
    return r == 0 && sync ? FileSync(c.index_handle) : r;
  }
  AreaFrame frame;
  const StrVal sibling = siblingName(c);
  if (sibling.IsError()) return err::kDiskIo;
  const StrVal path(c.index_path, c.index_path_length);
  const uint64_t end = (static_cast<uint64_t>(c.free_count) + 2) * 4 +
                       static_cast<uint64_t>(c.layout.key_count) * static_cast<uint64_t>(c.live) * 4;
  const uint64_t old_size = FileSize(c.index_handle);
  const uint64_t size = std::max(end, old_size);
  if (size > kLargestPosition) return err::kDiskIo;
  const uint16_t slot = FileOpen(sibling, fileflag::kReadWrite | fileflag::kQuiet);
  if (slot < kFirstFileSlot || slot >= kFileSlotCount) return err::kDiskIo;
  ErrCode r = writeContents(c, slot);
  if (r == 0) r = copyTail(c, slot);
  if (r == 0 && FileSize(slot) != size) r = FileSetSize(slot, static_cast<uint32_t>(size));
  // Whole on the device before it takes the index's name: a crash of the machine then finds
  // the old index or the new one.
  if (r == 0 && sync) r = FileSync(slot);
  bool swapped = false;
  if (r == 0) {
    swapped = FileExchange(sibling, path) == 0;
    if (!swapped && FileReplace(sibling, path) != 0) r = err::kDiskIo;
  }
  if (r != 0) {
    FileClose(slot);
    (void)FileDelete(sibling);
    c.sibling_left = false;
    return r;
  }
  FileClose(c.index_handle);
  c.index_handle = slot;
  c.sibling_left = swapped;
  return 0;
}

// The sibling left by the last write holds an older index: it goes when the index is closed.
void dropSibling(IndexCtrl& c) noexcept {
  if (!c.sibling_left) return;
  AreaFrame frame;
  const StrVal sibling = siblingName(c);
  if (!sibling.IsError()) (void)FileDelete(sibling);
  c.sibling_left = false;
}

// Writes a changed index; a failed write fails the index (its file is no longer current).
ErrCode writeIfChanged(IndexCtrl& c) noexcept {
  if (c.state != IndexState::kLoaded || c.changed == 0) return 0;
  if (c.never_write) {  // a private index of a reader: its file belongs to another program
    c.changed = 0;
    return 0;
  }
  if (writeIndex(c) != 0) {
    RecordError(kRecordIf, ErrorArea::kDataFile, err::kDiskIo, err::kDiskIo);
    return failIndex(c, err::kDiskIo);
  }
  c.changed = 0;
  return 0;
}

uint64_t blockBytesFor(int32_t room_free, int32_t room_live, uint16_t keys) noexcept {
  return (static_cast<uint64_t>(room_free) + static_cast<uint64_t>(keys) * room_live +
          static_cast<uint64_t>(keys) * kPendingWords) * 4;
}

// Checks invariant 1 against R whole records of the data file: counts that add up to R, every
// number in 0..R-1, no number twice in the free list or in an ordering, no live number free.
ErrCode checkNumbers(IndexCtrl& c, uint32_t records) noexcept {
  if (static_cast<uint64_t>(c.live) + static_cast<uint64_t>(c.free_count) != records) {
    return kIndexDamaged;
  }
  const auto inRange = [records](int32_t n) {
    return n >= 0 && static_cast<uint32_t>(n) < records;
  };
  // One mark byte per record: 0xFF free, else the tag of the last ordering that held it.
  uint8_t* marks = records > 0 ? static_cast<uint8_t*>(BlockAlloc(owner::kDataEngine, records, 0))
                               : nullptr;
  ErrCode r = 0;
  const int32_t* list = freeList(c);
  for (int32_t i = 0; r == 0 && i < c.free_count; ++i) {
    if (!inRange(list[i])) r = kIndexDamaged;
    else if (marks != nullptr && marks[list[i]] == 0xFF) r = kIndexDamaged;
    else if (marks != nullptr) marks[list[i]] = 0xFF;
  }
  for (uint16_t k = 1; r == 0 && k <= c.layout.key_count; ++k) {
    const uint8_t tag = static_cast<uint8_t>((k - 1) % 254 + 1);
    const int32_t* order = ordering(c, k);
    for (int32_t i = 0; r == 0 && i < c.live; ++i) {
      if (!inRange(order[i])) r = kIndexDamaged;
      else if (marks != nullptr && (marks[order[i]] == 0xFF || marks[order[i]] == tag)) {
        r = kIndexDamaged;
      } else if (marks != nullptr) {
        marks[order[i]] = tag;
      }
    }
  }
  if (marks != nullptr) (void)BlockFree(owner::kDataEngine, marks);
  return r;
}

uint32_t dataRecords(const IndexCtrl& c) noexcept {
  if (c.layout.record_length == 0) return 0;
  return FileSize(c.data_handle) / c.layout.record_length;
}

void cacheSize(IndexCtrl& c) noexcept;

// Gives the index the room of the capacity rule for its current counts, in place: the block
// grows when it must, and the orderings move to their new starts (the free list stays at 0).
ErrCode relayout(IndexCtrl& c) noexcept {
  mergeAll(c);
  const int32_t new_live = roomFor(c.live);
  const int32_t new_free = roomFor(c.free_count);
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

// ---- key values and comparisons -----------------------------------------------------------------

// A key's segments clamped to the record, and the byte span of the record that covers them.
struct KeyShape {
  uint16_t count = 0;
  KeySegment segments[kMaxKeySegments] = {};
  uint32_t length = 0;
  uint16_t span_start = 0;
  uint16_t span_length = 0;
};

KeyShape shapeOf(const IndexCtrl& c, uint16_t f, uint16_t k) noexcept {
  KeyShape s;
  const KeyDef def =
      k >= 1 && k <= kIndexKeptKeyDefs ? c.key_defs[k - 1] : c.layout.key_def(f, k);
  const uint16_t record_length = c.layout.record_length;
  s.count = def.segment_count > kMaxKeySegments ? kMaxKeySegments : def.segment_count;
  uint32_t first = record_length;
  uint32_t last = 0;
  for (uint16_t i = 0; i < s.count; ++i) {
    KeySegment seg = def.segments[i];
    if (seg.start >= record_length) {
      seg.length = 0;
    } else if (seg.length > record_length - seg.start) {
      seg.length = static_cast<uint16_t>(record_length - seg.start);
    }
    s.segments[i] = seg;
    s.length += seg.length;
    if (seg.length > 0) {
      if (seg.start < first) first = seg.start;
      if (static_cast<uint32_t>(seg.start) + seg.length > last) last = seg.start + seg.length;
    }
  }
  if (last > first) {
    s.span_start = static_cast<uint16_t>(first);
    s.span_length = static_cast<uint16_t>(last - first);
  }
  return s;
}

// Sizes the key cache for the index's current room: entries hold the bytes from the first key
// byte to the last of all keys; there are at most as many entries as fit in
// kCacheConstant bytes, and no more than a power of two above the records. The
// entries survive a change of size. Without memory (or for very wide keys) there is no cache.
void cacheSize(IndexCtrl& c) noexcept {
  const uint16_t f = fileOf(c);
  uint32_t first = c.layout.record_length;
  uint32_t last = 0;
  for (uint16_t k = 1; k <= c.layout.key_count; ++k) {
    const KeyShape shape = shapeOf(c, f, k);
    if (shape.span_length == 0) continue;
    first = std::min<uint32_t>(first, shape.span_start);
    last = std::max<uint32_t>(last, static_cast<uint32_t>(shape.span_start) + shape.span_length);
  }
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
  if (c.cache != nullptr && span == c.cache_span && first == c.cache_start &&
      entry == c.cache_entry && slots <= c.cache_slots + c.cache_slots / 4 &&
      slots >= c.cache_slots / 2) {
    return;
  }
  // The cache is a luxury: it never takes one of the last entries of the block table, which
  // the indexes of other files (and their room changes) need.
  uint16_t free_entries = 0;
  for (uint16_t i = 0; i < kBlockTableCapacity; ++i) {
    BlockEntry e;
    if (BlockEntryAt(i, &e) == 0 && e.data == nullptr) ++free_entries;
  }
  if (free_entries <= kCacheSpareBlocks) return;  // the cache that exists (if any) stays
  auto* grown = static_cast<uint8_t*>(
      BlockAlloc(owner::kDataEngine, static_cast<uint32_t>(slots) * entry, 0));
  if (grown == nullptr) return;  // the cache that exists (if any) stays valid
  IndexCtrl old = c;
  c.cache = grown;
  c.cache_bytes = static_cast<uint32_t>(slots) * entry;
  c.cache_slots = slots;
  c.cache_entry = entry;
  c.cache_start = static_cast<uint16_t>(first);
  c.cache_span = span;
  c.cache_ranges = range_count;
  std::memcpy(c.range_start, range_start, sizeof range_start);
  std::memcpy(c.range_length, range_length, sizeof range_length);
  c.cache_packed = packed;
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

// Compares value with the first `length` bytes of the key whose span bytes are given: -1, 0, 1.
int compareKey(const KeyShape& s, const char* span, StrVal value, uint32_t length) noexcept {
  uint32_t done = 0;
  for (uint16_t i = 0; i < s.count && done < length; ++i) {
    const KeySegment& seg = s.segments[i];
    uint32_t n = seg.length;
    if (n > length - done) n = length - done;
    if (n == 0) continue;
    const int r = std::memcmp(value.text + done, span + (seg.start - s.span_start), n);
    if (r != 0) return r < 0 ? -1 : 1;
    done += n;
  }
  return 0;
}

// The key value of a record image, pushed; 163 when the image does not reach the key's bytes.
StrVal keyFromImage(const KeyShape& s, StrVal image) noexcept {
  if (image.IsError()) return image;
  if (image.length < static_cast<uint32_t>(s.span_start) + s.span_length) {
    return ErrStr(err::kBadInputData);
  }
  if (s.length > 0xFFFF) return ErrStr(err::kBadInputData);
  char* out = s.length > 0 ? AreaPushBytes(static_cast<uint16_t>(s.length), kNoFill) : nullptr;
  if (s.length > 0 && out == nullptr) return ErrStr(err::kOutOfMemory);
  uint32_t done = 0;
  for (uint16_t i = 0; i < s.count; ++i) {
    std::memcpy(out + done, image.text + s.segments[i].start, s.segments[i].length);
    done += s.segments[i].length;
  }
  return s.length > 0 ? StrVal(out, static_cast<uint16_t>(s.length)) : kEmptyText;
}

// One search's comparisons: the value against the key of a record, taken from the key cache, or
// read from the data file (and then kept in the cache), or, for the record `self`, from its
// given image.
struct Probe {
  IndexCtrl* c = nullptr;
  KeyShape shape;
  char* buffer = nullptr;  // scratch for one read: the cache's span, else the key's span
  StrVal value;
  uint32_t length = 0;     // bytes compared
  int32_t self = kNoRecord;
  const char* self_span = nullptr;
  int32_t keep_range = 0;  // see fetch

  // The bytes of record's key span (shape.span_start ..), or an error. A read for a range of
  // fewer than `keep_range` entries is kept only where it pushes nothing out.
  ErrCode fetch(int32_t record, const char** span, int32_t range = INT32_MAX) noexcept {
    *span = buffer;
    if (record == self && self_span != nullptr) {
      *span = self_span;
      return 0;
    }
    if (shape.span_length == 0) return 0;
    if (record < 0) return err::kDiskReadError;
    if (const uint8_t* cached = cacheFind(*c, record)) {
      ++g_cache_hits;
      unpackSpan(*c, buffer, cached);
      *span = buffer + (shape.span_start - c->cache_start);
      return 0;
    }
    const bool keep = c->cache != nullptr;
    const uint16_t start = keep ? c->cache_start : shape.span_start;
    const uint16_t bytes = keep ? c->cache_span : shape.span_length;
    const uint64_t at =
        static_cast<uint64_t>(static_cast<uint32_t>(record)) * c->layout.record_length + start;
    if (at + bytes > kLargestPosition) return err::kDiskReadError;
    ++g_record_reads;
    if (FileReadAt(c->data_handle, static_cast<uint32_t>(at), bytes, buffer) != bytes) {
      return err::kDiskReadError;
    }
    if (keep) {
      cacheStore(*c, record, buffer, range < keep_range);
      *span = buffer + (shape.span_start - start);
    }
    return 0;
  }

  ErrCode compare(int32_t record, int32_t range, int* result) noexcept {
    const char* span = nullptr;
    if (const ErrCode e = fetch(record, &span, range)) return e;
    *result = compareKey(shape, span, value, length);
    return 0;
  }
};

// Prepares a probe of ordering k for value over min(value length, key length) bytes (full:
// over the whole key). The scratch buffer is pushed on the string area.
ErrCode startProbe(IndexCtrl& c, uint16_t f, uint16_t k, StrVal value, Probe* p) noexcept {
  p->c = &c;
  p->shape = shapeOf(c, f, k);
  p->value = value;
  p->length = value.length < p->shape.length ? value.length : p->shape.length;
  // The searches of all K orderings share the cache: the pivots of ranges of at least
  // 2 x K x N / slots entries (about as many as there are slots) are kept first.
  if (c.cache != nullptr && c.cache_slots > 0) {
    const uint64_t range = static_cast<uint64_t>(kPivotKeep) * c.layout.key_count *
                           static_cast<uint64_t>(c.live) / c.cache_slots;
    p->keep_range = static_cast<int32_t>(std::min<uint64_t>(range, INT32_MAX));
  }
  if (p->shape.span_length > 0) {
    p->buffer = AreaPushBytes(c.cache != nullptr ? c.cache_span : p->shape.span_length, kNoFill);
    if (p->buffer == nullptr) return err::kOutOfMemory;
  }
  return 0;
}

// Over the n entries of ordering k with position skip left out (-1: none): the first position whose
// key is not less than the value (lower) or greater than it (upper); *equal tells whether the
// entry at (lower) or before (upper) that position equals the value. About log2(n) reads.
ErrCode bound(Probe& p, uint16_t k, int32_t n, int32_t skip, bool upper,
              int32_t* position, bool* equal) noexcept {
  const int32_t count = skip >= 0 ? n - 1 : n;
  int32_t lo = 0;
  int32_t hi = count;
  bool eq = false;
  const auto at = [&](int32_t i) { return entryAt(*p.c, k, skip >= 0 && i >= skip ? i + 1 : i); };
  // Any entry of [lo, hi) narrows the range correctly; one whose key is in the cache near the
  // middle saves a read (entries shift by a few places between searches). Once no such entry
  // is near, the deeper levels are not looked at aside either.
  bool aside = p.c->cache != nullptr;
  while (lo < hi) {
    int32_t mid = lo + (hi - lo) / 2;
    int32_t record = at(mid);
    if (aside && hi - lo > 2 * kPivotReach && !cacheHas(*p.c, record)) {
      // The places near the middle, nearest first; their cache sets are fetched together.
      constexpr int32_t kPlaces = 2 * kPivotReach + 1;
      int32_t records[kPlaces + 1];
      const int32_t first = mid - kPivotReach;
      // With a place left out, the places from it on stand one further in the ordering.
      if (skip >= 0 && first < skip && skip <= first + kPlaces - 1) {
        entriesAt(*p.c, k, first, kPlaces + 1, records);
        for (int32_t i = skip - first; i < kPlaces; ++i) records[i] = records[i + 1];
      } else {
        entriesAt(*p.c, k, skip >= 0 && first >= skip ? first + 1 : first, kPlaces, records);
      }
      for (int32_t i = 1; i < kPlaces; ++i) __builtin_prefetch(cacheSet(*p.c, records[i]));
      aside = false;
      for (int32_t i = 1; i < kPlaces; ++i) {  // nearest to the middle first
        const int32_t offset = i % 2 == 0 ? i / 2 : -(i + 1) / 2;
        if (cacheHas(*p.c, records[kPivotReach + offset])) {
          mid += offset;
          record = records[kPivotReach + offset];
          aside = true;
          break;
        }
      }
    }
    int r = 0;
    const ErrCode e = p.compare(record, hi - lo, &r);
    if (e != 0) return e;
    if (upper) {
      if (r < 0) {
        hi = mid;
      } else {
        lo = mid + 1;
        eq = r == 0;
      }
    } else if (r <= 0) {
      hi = mid;
      eq = r == 0;
    } else {
      lo = mid + 1;
    }
  }
  *position = lo;
  *equal = eq;
  return 0;
}

int32_t scanFor(const int32_t* order, int32_t from, int32_t to, int32_t record) noexcept {
  for (int32_t i = from; i < to; ++i) {
    if (order[i] == record) return i;
  }
  return -1;
}

// Where record stands in ordering k: at the cursor of the current key, else found by the key
// value of its image (first of the equal keys, then forward in memory), else by a scan of the
// whole ordering. 144 when it is not there.
ErrCode findEntry(IndexCtrl& c, uint16_t f, uint16_t k, uint16_t current_key, int32_t record,
                  StrVal image, int32_t* position) noexcept {
  if (k == current_key && c.cursor >= 0 && c.cursor < c.live &&
      entryAt(c, k, c.cursor) == record) {
    *position = c.cursor;
    return 0;
  }
  int32_t from = 0;
  {
    AreaFrame frame;
    const KeyShape shape = shapeOf(c, f, k);
    const StrVal value = keyFromImage(shape, image);
    Probe p;
    bool equal = false;
    if (!value.IsError() && startProbe(c, f, k, value, &p) == 0) {
      p.self = record;
      p.self_span = image.text + shape.span_start;
      int32_t lower = 0;
      // A record that cannot be read only costs the shortcut: the scan below finds the entry.
      if (bound(p, k, c.live, -1, false, &lower, &equal) == 0) from = lower;
    }
  }
  // Among equal keys the entry is found by its number, walking forward from the first.
  for (int32_t i = from; i < c.live && i < from + kPendingRoom; ++i) {
    if (entryAt(c, k, i) == record) {
      *position = i;
      return 0;
    }
  }
  mergePending(c, k, c.live);
  const int32_t* order = ordering(c, k);
  int32_t at = scanFor(order, from, c.live, record);
  if (at < 0) at = scanFor(order, 0, from, record);
  if (at < 0) return kIndexDamaged;
  *position = at;
  return 0;
}

// Enters number at position of ordering k, which holds length entries before.
void insertAt(IndexCtrl& c, uint16_t k, int32_t position, int32_t number,
              int32_t length) noexcept {
  int32_t* q = pendingOf(c, k);
  if (position == length && q[0] == 0 && removedOf(q)[0] == 0) {  // at the end: nothing moves
    ordering(c, k)[position] = number;
    return;
  }
  if (q[0] == kPendingRoom) mergePending(c, k, length);
  const int32_t n = q[0];
  const int32_t i = pendingFrom(q, position);
  for (int32_t j = n - 1; j >= i; --j) {
    q[1 + 2 * (j + 1)] = q[1 + 2 * j] + 1;
    q[2 + 2 * (j + 1)] = q[2 + 2 * j];
  }
  q[1 + 2 * i] = position;
  q[2 + 2 * i] = number;
  q[0] = n + 1;
}

// Takes the entry at position out of ordering k, which holds length entries before.
void removeAt(IndexCtrl& c, uint16_t k, int32_t position, int32_t length) noexcept {
  int32_t* q = pendingOf(c, k);
  int32_t* removed = removedOf(q);
  const int32_t n = q[0];
  int32_t i = pendingFrom(q, position);
  if (i < n && q[1 + 2 * i] == position) {
    for (int32_t j = i; j + 1 < n; ++j) {
      q[1 + 2 * j] = q[1 + 2 * (j + 1)];
      q[2 + 2 * j] = q[2 + 2 * (j + 1)];
    }
    q[0] = n - 1;
  } else {
    if (removed[0] == kPendingRoom) {
      mergePending(c, k, length);
      i = 0;  // nothing pending any more
    }
    int32_t before = 0;
    const int32_t index = storedIndex(removed, position - i, &before);
    for (int32_t j = removed[0]; j > before; --j) removed[1 + j] = removed[j];
    removed[1 + before] = index;
    ++removed[0];
  }
  for (int32_t j = i; j < q[0]; ++j) --q[1 + 2 * j];
}

ErrCode checkImage(const IndexCtrl& c, uint16_t f, StrVal image) noexcept {
  if (image.IsError()) return StrCheck(image);
  for (uint16_t k = 1; k <= c.layout.key_count; ++k) {
    const KeyShape s = shapeOf(c, f, k);
    if (image.length < static_cast<uint32_t>(s.span_start) + s.span_length) {
      return err::kBadInputData;
    }
  }
  return 0;
}

}  // namespace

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

ErrCode IndexLoad(uint16_t f, bool from_start) noexcept {
  IndexCtrl* c = slotOf(f);
  if (c == nullptr) return err::kDataOutBound;
  if (c->state == IndexState::kDetached) return err::kFileNotInit;
  releaseBlock(*c);
  c->state = IndexState::kFailed;
  c->failure = err::kFileNotInit;
  if (from_start && FileSeek(c->index_handle, 0) != 0) return failIndex(*c, err::kDiskIo);

  char head[8];
  int32_t free_count = 0;
  int32_t live = 0;
  if (FileRead(c->index_handle, kFileCurrent, 8, head, sizeof head) == 8) {
    free_count = getNumber(head);
    live = getNumber(head + 4);
  }
  if (free_count < 0 || live < 0) return failIndex(*c, kIndexDamaged);
  const uint32_t records = dataRecords(*c);
  if (static_cast<uint64_t>(free_count) + static_cast<uint64_t>(live) != records) {
    return failIndex(*c, kIndexDamaged);
  }
  const uint64_t bytes = blockBytesFor(roomFor(free_count), roomFor(live), c->layout.key_count);
  if (bytes > kLargestBlock) return failIndex(*c, err::kOutOfMemory);
  c->block = static_cast<int32_t*>(
      BlockAlloc(owner::kDataEngine, static_cast<uint32_t>(bytes), 0));
  if (c->block == nullptr) return failIndex(*c, err::kOutOfMemory);
  c->block_bytes = static_cast<uint32_t>(bytes);
  c->free_count = free_count;
  c->live = live;
  c->room_free = roomFor(free_count);
  c->room_live = roomFor(live);
  setSpares(*c);

  ErrCode r = readNumbers(c->index_handle, freeList(*c), free_count);
  for (uint16_t k = 1; r == 0 && k <= c->layout.key_count; ++k) {
    r = readNumbers(c->index_handle, ordering(*c, k), live);
  }
  if (r == 0) r = checkNumbers(*c, records);
  if (r != 0) return failIndex(*c, r);
  c->cursor = 0;
  c->changed = 0;
  c->state = IndexState::kLoaded;
  c->failure = 0;
  cacheSize(*c);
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

// ---- search ------------------------------------------------------------------------------------

ErrCode IndexSearch(uint16_t f, uint16_t k, StrVal value, IndexWhich which,
                    IndexPosition* out) noexcept {
  IndexCtrl* c = slotOf(f);
  *out = IndexPosition{};
  const ErrCode u = usable(c);
  if (u != 0) return u;
  if (k == 0) return 0;
  if (!validKey(*c, k)) return err::kDataOutBound;
  if (value.IsError()) return StrCheck(value);
  if (c->live == 0) {
    c->cursor = 0;
    return 0;
  }
  cacheCheckFile(*c);
  AreaFrame frame;
  Probe p;
  ErrCode r = startProbe(*c, f, k, value, &p);
  if (r != 0) return r;
  const bool last = which == IndexWhich::kLast;
  int32_t position = 0;
  bool equal = false;
  r = bound(p, k, c->live, -1, last, &position, &equal);
  if (r != 0) return r;
  if (equal) {
    c->cursor = last ? position - 1 : position;
    out->status = 0;
  } else {
    c->cursor = position;
    out->status = position < c->live ? 1 : 2;
  }
  out->record = IndexEntry(f, k, c->cursor);
  return 0;
}

StrVal IndexKeyValueOfRecord(uint16_t f, uint16_t k, int32_t record) noexcept {
  IndexCtrl* c = slotOf(f);
  if (usable(c) != 0 || !validKey(*c, k)) return kEmptyText;
  cacheCheckFile(*c);
  AreaFrame frame;
  Probe p;
  if (startProbe(*c, f, k, kEmptyText, &p) != 0) return kEmptyText;
  const char* span = nullptr;
  if (p.fetch(record, &span) != 0) return kEmptyText;
  // span stands at span_start of a record image.
  const KeyShape& s = p.shape;
  if (s.length == 0 || s.length > 0xFFFF) return kEmptyText;
  char* out = AreaPushBytes(static_cast<uint16_t>(s.length), kNoFill);
  if (out == nullptr) return kEmptyText;
  uint32_t done = 0;
  for (uint16_t i = 0; i < s.count; ++i) {
    std::memcpy(out + done, span + (s.segments[i].start - s.span_start), s.segments[i].length);
    done += s.segments[i].length;
  }
  return frame.Return(StrVal(out, static_cast<uint16_t>(s.length)));
}

// ---- changes -----------------------------------------------------------------------------------

ErrCode IndexNewRecordNumber(uint16_t f, int32_t* number) noexcept {
  const IndexCtrl* c = slotOf(f);
  *number = kNoRecord;
  const ErrCode u = usable(c);
  if (u != 0) return u;
  *number = c->free_count > 0 ? c->block[c->free_count - 1] : c->live;
  return 0;
}

ErrCode IndexAddRecord(uint16_t f, uint16_t current_key, StrVal record, int32_t* number,
                       bool* repeated) noexcept {
  IndexCtrl* c = slotOf(f);
  *number = kNoRecord;
  if (repeated != nullptr) *repeated = false;
  ErrCode r = usable(c);
  if (r != 0) return r;
  r = checkImage(*c, f, record);
  if (r != 0) return r;
  if (c->live == INT32_MAX) return err::kOutOfMemory;
  cacheCheckFile(*c, true);
  if (c->spare_live <= 0) {
    r = makeRoom(*c);
    if (r != 0) return r;
  }
  const uint16_t keys = c->layout.key_count;
  AreaFrame frame;
  int32_t* positions = reinterpret_cast<int32_t*>(
      AreaPushBytes(static_cast<uint16_t>(keys * 4u > 0xFFFF ? 0xFFFF : keys * 4u), kNoFill));
  if (positions == nullptr || keys * 4u > 0xFFFF) return err::kOutOfMemory;
  // Every position first: a failing read changes nothing.
  for (uint16_t k = 1; k <= keys; ++k) {
    const AreaMark mark = AreaTop();
    const KeyShape shape = shapeOf(*c, f, k);
    const StrVal value = keyFromImage(shape, record);
    if (value.IsError()) return StrCheck(value);
    Probe p;
    r = startProbe(*c, f, k, value, &p);
    bool equal = false;
    if (r == 0) r = bound(p, k, c->live, -1, true, &positions[k - 1], &equal);
    AreaRelease(mark);
    if (r != 0) return r;
    if (k == current_key && repeated != nullptr) *repeated = equal;
  }
  const int32_t allocated = c->free_count > 0 ? c->block[c->free_count - 1] : c->live;
  for (uint16_t k = 1; k <= keys; ++k) insertAt(*c, k, positions[k - 1], allocated, c->live);
  if (c->free_count > 0) --c->free_count;
  ++c->live;
  setSpares(*c);
  c->changed = 1;
  if (validKey(*c, current_key)) c->cursor = positions[current_key - 1];
  cacheStoreImage(*c, allocated, record);
  *number = allocated;
  return 0;
}

namespace {

// The slow path of IndexBuildFromData: record after record through IndexAddRecord.
ErrCode buildByAdding(IndexCtrl& c, uint16_t f, uint32_t records) noexcept {
  const uint16_t length = c.layout.record_length;
  for (uint32_t n = 0; n < records; ++n) {
    AreaFrame frame;
    char* image = AreaPushBytes(length, kNoFill);
    if (image == nullptr) return err::kOutOfMemory;
    const uint64_t at = static_cast<uint64_t>(n) * length;
    if (at + length > kLargestPosition ||
        FileReadAt(c.data_handle, static_cast<uint32_t>(at), length, image) != length) {
      return err::kDiskReadError;
    }
    int32_t number = 0;
    if (const ErrCode r = IndexAddRecord(f, 1, StrVal(image, length), &number)) return r;
  }
  return 0;
}

}  // namespace

ErrCode IndexBuildFromData(uint16_t f, bool deleted_are_free) noexcept {
  IndexCtrl* c = slotOf(f);
  if (const ErrCode u = usable(c)) return u;
  if (c->live != 0 || c->free_count != 0) return err::kUndefWarning;
  const uint32_t records = dataRecords(*c);
  if (records == 0) return 0;
  if (records >= static_cast<uint32_t>(INT32_MAX) - kIndexRoomStep) return err::kOutOfMemory;
  const uint16_t keys = c->layout.key_count;
  const uint16_t length = c->layout.record_length;

  // The bytes from the first key byte to the last of all keys, per record.
  uint32_t first = length;
  uint32_t last = 0;
  for (uint16_t k = 1; k <= keys; ++k) {
    const KeyShape shape = shapeOf(*c, f, k);
    if (shape.span_length == 0) continue;
    first = std::min<uint32_t>(first, shape.span_start);
    last = std::max<uint32_t>(last, static_cast<uint32_t>(shape.span_start) + shape.span_length);
  }
  const uint32_t span = last > first ? last - first : 0;
  const uint64_t key_bytes = static_cast<uint64_t>(records) * span;
  char* spans = nullptr;
  uint8_t* deleted = nullptr;  // one byte per record: 1 for a deleted record (repair only)
  const auto dropSpans = [&] {
    if (spans != nullptr) (void)BlockFree(owner::kDataEngine, spans);
    if (deleted != nullptr) (void)BlockFree(owner::kDataEngine, deleted);
    spans = nullptr;
    deleted = nullptr;
  };
  if (span > 0) {
    if (key_bytes <= kLargestBlock) {
      spans = static_cast<char*>(
          BlockAlloc(owner::kDataEngine, static_cast<uint32_t>(key_bytes), 0));
    }
    // Without room for the keys the records are added one by one; a repair, which must also
    // tell deleted records from live ones, has no such slower path.
    if (spans == nullptr) return deleted_are_free ? err::kOutOfMemory : buildByAdding(*c, f, records);
  }
  if (deleted_are_free) {
    deleted = static_cast<uint8_t*>(BlockAlloc(owner::kDataEngine, records, 0));
    if (deleted == nullptr) {
      dropSpans();
      return err::kOutOfMemory;
    }
  }

  // The keys (and the deletion marks), read in pieces of whole records.
  uint32_t free_count = 0;
  if (span > 0 || deleted != nullptr) {
    AreaFrame frame;
    const uint32_t per_piece = std::max<uint32_t>(1, 32768u / length);
    char* piece = AreaPushBytes(static_cast<uint16_t>(per_piece * length), kNoFill);
    if (piece == nullptr) {
      dropSpans();
      return err::kOutOfMemory;
    }
    for (uint32_t n = 0; n < records; n += per_piece) {
      const uint32_t count = std::min(per_piece, records - n);
      const uint64_t at = static_cast<uint64_t>(n) * length;
      const auto bytes = static_cast<uint16_t>(count * length);
      if (at + bytes > kLargestPosition ||
          FileReadAt(c->data_handle, static_cast<uint32_t>(at), bytes, piece) != bytes) {
        dropSpans();
        return err::kDiskReadError;
      }
      for (uint32_t i = 0; i < count; ++i) {
        const char* record = piece + static_cast<size_t>(i) * length;
        if (spans != nullptr) {
          std::memcpy(spans + static_cast<uint64_t>(n + i) * span, record + first, span);
        }
        if (deleted != nullptr) {
          deleted[n + i] = record[0] == kDeletedMark ? 1 : 0;
          free_count += deleted[n + i];
        }
      }
    }
  }

  // Room for the free list and the orderings by the capacity rule, then each ordering sorted.
  const int32_t live = static_cast<int32_t>(records - free_count);
  const int32_t frees = static_cast<int32_t>(free_count);
  const int32_t room_live = roomFor(live);
  const int32_t room_free = std::max(c->room_free, roomFor(frees));
  const uint64_t bytes = blockBytesFor(room_free, room_live, keys);
  if (bytes > kLargestBlock) {
    dropSpans();
    return err::kOutOfMemory;
  }
  if (bytes > c->block_bytes) {
    void* grown = BlockAlloc(owner::kDataEngine, static_cast<uint32_t>(bytes), 0);
    if (grown == nullptr) {
      dropSpans();
      return err::kOutOfMemory;
    }
    (void)BlockFree(owner::kDataEngine, c->block);
    c->block = static_cast<int32_t*>(grown);
    c->block_bytes = static_cast<uint32_t>(bytes);
  }
  c->room_live = room_live;
  c->room_free = room_free;
  // The free list: deleted records in record-number order (the last one is reused first).
  int32_t* list = freeList(*c);
  for (uint32_t n = 0, i = 0; deleted != nullptr && n < records; ++n) {
    if (deleted[n]) list[i++] = static_cast<int32_t>(n);
  }
  for (uint16_t k = 1; k <= keys; ++k) {
    pendingOf(*c, k)[0] = 0;
    removedOf(pendingOf(*c, k))[0] = 0;
    int32_t* order = ordering(*c, k);
    for (uint32_t n = 0, i = 0; n < records; ++n) {
      if (deleted == nullptr || !deleted[n]) order[i++] = static_cast<int32_t>(n);
    }
    if (span == 0) continue;
    const KeyShape shape = shapeOf(*c, f, k);
    const char* base = spans;
    std::sort(order, order + live, [&](int32_t a, int32_t b) {
      const char* left = base + static_cast<uint64_t>(a) * span;
      const char* right = base + static_cast<uint64_t>(b) * span;
      for (uint16_t i = 0; i < shape.count; ++i) {
        const KeySegment& seg = shape.segments[i];
        if (seg.length == 0) continue;
        const int r = std::memcmp(left + (seg.start - first), right + (seg.start - first),
                                  seg.length);
        if (r != 0) return r < 0;
      }
      return a < b;  // equal keys in the order the records were added
    });
  }
  dropSpans();
  c->live = live;
  c->free_count = frees;
  c->cursor = 0;
  c->changed = 1;
  setSpares(*c);
  cacheSize(*c);
  cacheClear(*c);  // the data file is new to the cache
  c->stamp_known = false;
  c->stamp_fresh = false;
  return 0;
}

ErrCode IndexReenter(uint16_t f, uint16_t k, uint16_t current_key, int32_t record,
                     StrVal old_record, StrVal new_record) noexcept {
  IndexCtrl* c = slotOf(f);
  ErrCode r = usable(c);
  if (r != 0) return r;
  if (!validKey(*c, k)) return err::kDataOutBound;
  r = checkImage(*c, f, new_record);
  if (r != 0) return r;
  cacheCheckFile(*c, true);
  int32_t from = 0;
  r = findEntry(*c, f, k, current_key, record, old_record, &from);
  if (r == kIndexDamaged) return failIndex(*c, r);
  if (r != 0) return r;

  // The new place among the other entries (the record itself left out).
  AreaFrame frame;
  const KeyShape shape = shapeOf(*c, f, k);
  const StrVal value = keyFromImage(shape, new_record);
  if (value.IsError()) return StrCheck(value);
  Probe p;
  r = startProbe(*c, f, k, value, &p);
  int32_t to = 0;
  bool equal = false;
  if (r == 0) r = bound(p, k, c->live, from, true, &to, &equal);
  if (r != 0) return r;
  cacheStoreImage(*c, record, new_record);
  if (to == from) return 0;

  removeAt(*c, k, from, c->live);
  insertAt(*c, k, to, record, c->live - 1);
  c->changed = 1;
  if (k == current_key) {
    int32_t& cursor = c->cursor;
    if (cursor == from) cursor = to;
    else if (from < cursor && cursor <= to) --cursor;
    else if (to <= cursor && cursor < from) ++cursor;
  }
  return 0;
}

ErrCode IndexRemoveRecord(uint16_t f, uint16_t current_key, int32_t record,
                          StrVal saved_record) noexcept {
  IndexCtrl* c = slotOf(f);
  ErrCode r = usable(c);
  if (r != 0) return r;
  if (record < 0 || c->live == 0) return kIndexDamaged;
  cacheCheckFile(*c);
  if (c->spare_free <= 0) {
    r = makeRoom(*c);
    if (r != 0) return r;
  }
  const uint16_t keys = c->layout.key_count;
  AreaFrame frame;
  int32_t* positions = reinterpret_cast<int32_t*>(
      AreaPushBytes(static_cast<uint16_t>(keys * 4u > 0xFFFF ? 0xFFFF : keys * 4u), kNoFill));
  if (positions == nullptr || keys * 4u > 0xFFFF) return err::kOutOfMemory;
  for (uint16_t k = keys; k >= 1; --k) {
    r = findEntry(*c, f, k, current_key, record, saved_record, &positions[k - 1]);
    if (r == kIndexDamaged) return failIndex(*c, r);
    if (r != 0) return r;
  }
  for (uint16_t k = keys; k >= 1; --k) removeAt(*c, k, positions[k - 1], c->live);
  freeList(*c)[c->free_count] = record;
  cacheForget(*c, record);
  ++c->free_count;
  --c->live;
  setSpares(*c);
  c->changed = 1;
  if (validKey(*c, current_key) && positions[current_key - 1] < c->cursor) --c->cursor;
  if (c->cursor > c->live) c->cursor = c->live;
  return 0;
}

}  // namespace zuda
