// The index of a data file: load, write, room, cursor, search and changes (see index.h for the
// file format, the states and the invariants).
//
// Memory layout of a loaded index, one block of tag 13:
//   [0, room_free)                                  the free list, F numbers used
//   [room_free + (k-1) x room_live, ... + N)        ordering k, N numbers used
// Stored numbers are converted byte by byte (little-endian) through one static chunk buffer of
// 8192 numbers, the largest piece a single write carries.
//
// Every comparison reads only the bytes of the record that the key's segments cover (one read
// of the span from the first segment's start to the last segment's end).
#include "data/index.h"

#include <cstring>

#include "core/blocks.h"
#include "core/error_record.h"
#include "core/string_area.h"
#include "platform/files.h"

namespace zuda {

namespace {

constexpr uint64_t kLargestBlock = 0x7FFFFFF0;  // bytes; a larger index gives 145
constexpr uint64_t kLargestPosition = 0xFFFFFFFE;

IndexCtrl g_index[kIndexFileCount];
uint64_t g_record_reads = 0;
char g_chunk[kIndexWriteChunk * 4];

IndexCtrl* slotOf(uint16_t f) noexcept {
  return (f >= 1 && f <= kIndexFileCount) ? &g_index[f - 1] : nullptr;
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

// The capacity rule: room for (count div 64 + 1) x 64 entries.
int32_t roomFor(int32_t count) noexcept { return (count / kIndexRoomStep + 1) * kIndexRoomStep; }

int32_t* freeList(IndexCtrl& c) noexcept { return c.block; }
int32_t* ordering(IndexCtrl& c, uint16_t k) noexcept {
  return c.block + c.room_free + static_cast<int64_t>(k - 1) * c.room_live;
}

void setSpares(IndexCtrl& c) noexcept {
  c.spare_live = c.room_live - c.live;
  c.spare_free = c.room_free - c.free_count;
}

void releaseBlock(IndexCtrl& c) noexcept {
  if (c.block != nullptr) BlockFree(owner::kDataEngine, c.block);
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
    for (int32_t i = 0; i < piece; ++i) putNumber(g_chunk + 4 * i, numbers[done + i]);
    if (FileWrite(handle, static_cast<uint32_t>(position), StrVal(g_chunk, bytes)) != bytes) {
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
    for (int32_t i = 0; i < piece; ++i) numbers[done + i] = getNumber(g_chunk + 4 * i);
    done += piece;
  }
  return 0;
}

// F at 0, N at 4, the free list at 8, ordering k at (F + 2) x 4 + (k - 1) x N x 4.
ErrCode writeIndex(IndexCtrl& c) noexcept {
  char head[8];
  putNumber(head, c.free_count);
  putNumber(head + 4, c.live);
  if (FileWrite(c.index_handle, 0, StrVal(head, 8)) != 8) return err::kDiskIo;
  ErrCode r = writeNumbers(c.index_handle, 8, freeList(c), c.free_count);
  for (uint16_t k = 1; r == 0 && k <= c.layout.key_count; ++k) {
    const uint64_t at = (static_cast<uint64_t>(c.free_count) + 2) * 4 +
                        static_cast<uint64_t>(k - 1) * static_cast<uint64_t>(c.live) * 4;
    r = writeNumbers(c.index_handle, at, ordering(c, k), c.live);
  }
  return r;
}

// Writes a changed index; a failed write fails the index (its file is no longer current).
ErrCode writeIfChanged(IndexCtrl& c) noexcept {
  if (c.state != IndexState::kLoaded || c.changed == 0) return 0;
  if (writeIndex(c) != 0) {
    RecordError(kRecordIf, ErrorArea::kDataFile, err::kDiskIo, err::kDiskIo);
    return failIndex(c, err::kDiskIo);
  }
  c.changed = 0;
  return 0;
}

uint64_t blockBytesFor(int32_t room_free, int32_t room_live, uint16_t keys) noexcept {
  return (static_cast<uint64_t>(room_free) + static_cast<uint64_t>(keys) * room_live) * 4;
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
  if (marks != nullptr) BlockFree(owner::kDataEngine, marks);
  return r;
}

uint32_t dataRecords(const IndexCtrl& c) noexcept {
  if (c.layout.record_length == 0) return 0;
  return FileSize(c.data_handle) / c.layout.record_length;
}

// Gives the index the room of the capacity rule for its current counts, in place: the block
// grows when it must, and the orderings move to their new starts (the free list stays at 0).
ErrCode relayout(IndexCtrl& c) noexcept {
  const int32_t new_live = roomFor(c.live);
  const int32_t new_free = roomFor(c.free_count);
  const uint16_t keys = c.layout.key_count;
  const uint64_t bytes = blockBytesFor(new_free, new_live, keys);
  if (bytes > kLargestBlock) return err::kOutOfMemory;
  if (bytes > c.block_bytes) {
    void* grown = GrowBlock(owner::kDataEngine, c.block, c.block_bytes,
                            static_cast<uint32_t>(bytes));
    if (grown == nullptr) return err::kOutOfMemory;
    c.block = static_cast<int32_t*>(grown);
    c.block_bytes = static_cast<uint32_t>(bytes);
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
  setSpares(c);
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
  const KeyDef def = c.layout.key_def(f, k);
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

// One search's comparisons: the value against the key of a record read from the data file (or,
// for the record `self`, against its given image).
struct Probe {
  IndexCtrl* c = nullptr;
  KeyShape shape;
  char* buffer = nullptr;  // span_length bytes of scratch
  StrVal value;
  uint32_t length = 0;     // bytes compared
  int32_t self = kNoRecord;
  const char* self_span = nullptr;

  ErrCode compare(int32_t record, int* result) noexcept {
    const char* span = buffer;
    if (record == self && self_span != nullptr) {
      span = self_span;
    } else if (shape.span_length > 0) {
      const uint64_t at = static_cast<uint64_t>(static_cast<uint32_t>(record)) *
                              c->layout.record_length + shape.span_start;
      if (record < 0 || at + shape.span_length > kLargestPosition) return err::kDiskReadError;
      ++g_record_reads;
      if (FileRead(c->data_handle, static_cast<uint32_t>(at), shape.span_length, buffer,
                   shape.span_length) != shape.span_length) {
        return err::kDiskReadError;
      }
    }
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
  if (p->shape.span_length > 0) {
    p->buffer = AreaPushBytes(p->shape.span_length, kNoFill);
    if (p->buffer == nullptr) return err::kOutOfMemory;
  }
  return 0;
}

// Over the n entries of order with position skip left out (-1: none): the first position whose
// key is not less than the value (lower) or greater than it (upper); *equal tells whether the
// entry at (lower) or before (upper) that position equals the value. About log2(n) reads.
ErrCode bound(Probe& p, const int32_t* order, int32_t n, int32_t skip, bool upper,
              int32_t* position, bool* equal) noexcept {
  const int32_t count = skip >= 0 ? n - 1 : n;
  int32_t lo = 0;
  int32_t hi = count;
  bool eq = false;
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    int r = 0;
    const ErrCode e = p.compare(order[skip >= 0 && mid >= skip ? mid + 1 : mid], &r);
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
  const int32_t* order = ordering(c, k);
  if (k == current_key && c.cursor >= 0 && c.cursor < c.live && order[c.cursor] == record) {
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
      if (bound(p, order, c.live, -1, false, &lower, &equal) == 0) from = lower;
    }
  }
  int32_t at = scanFor(order, from, c.live, record);
  if (at < 0) at = scanFor(order, 0, from, record);
  if (at < 0) return kIndexDamaged;
  *position = at;
  return 0;
}

// Inserts number at position of ordering k (N entries before the insert).
void insertAt(IndexCtrl& c, uint16_t k, int32_t position, int32_t number) noexcept {
  int32_t* order = ordering(c, k);
  std::memmove(order + position + 1, order + position,
               static_cast<size_t>(c.live - position) * 4);
  order[position] = number;
}

void removeAt(IndexCtrl& c, uint16_t k, int32_t position) noexcept {
  int32_t* order = ordering(c, k);
  std::memmove(order + position, order + position + 1,
               static_cast<size_t>(c.live - position - 1) * 4);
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

ErrCode IndexAttach(uint16_t f, const IndexLayout& layout, uint16_t index_handle,
                    uint16_t data_handle) noexcept {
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
  c->state = IndexState::kFailed;
  c->failure = err::kFileNotInit;
  r = IndexLoad(f, true);
  if (r != 0) {
    releaseBlock(*c);
    FileClose(index_handle);
    *c = IndexCtrl{};
  }
  return r;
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
  *c = IndexCtrl{};
  return r;
}

ErrCode IndexFlushAndReload(uint16_t f) noexcept {
  const ErrCode r = IndexWriteAndRelease(f);
  if (r != 0) return r;
  return IndexLoad(f, true);
}

void IndexSetDataHandle(uint16_t f, uint16_t data_handle) noexcept {
  IndexCtrl* c = slotOf(f);
  if (c != nullptr && c->state != IndexState::kDetached) c->data_handle = data_handle;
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
  return ordering(*c, k)[p];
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
  out->record = ordering(*c, k)[c->cursor];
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
  const int32_t* order = ordering(*c, k);
  int32_t p = cursor.position;
  if (!(p >= 0 && p < c->live && order[p] == cursor.record) && cursor.record != kNoRecord) {
    const int32_t at = scanFor(order, 0, c->live, cursor.record);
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
  AreaFrame frame;
  Probe p;
  ErrCode r = startProbe(*c, f, k, value, &p);
  if (r != 0) return r;
  const bool last = which == IndexWhich::kLast;
  int32_t position = 0;
  bool equal = false;
  r = bound(p, ordering(*c, k), c->live, -1, last, &position, &equal);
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
  AreaFrame frame;
  Probe p;
  if (startProbe(*c, f, k, kEmptyText, &p) != 0) return kEmptyText;
  int ignored = 0;
  if (p.compare(record, &ignored) != 0) return kEmptyText;
  // The span read into the probe's buffer stands at span_start of a record image.
  const KeyShape& s = p.shape;
  if (s.length == 0 || s.length > 0xFFFF) return kEmptyText;
  char* out = AreaPushBytes(static_cast<uint16_t>(s.length), kNoFill);
  if (out == nullptr) return kEmptyText;
  uint32_t done = 0;
  for (uint16_t i = 0; i < s.count; ++i) {
    std::memcpy(out + done, p.buffer + (s.segments[i].start - s.span_start),
                s.segments[i].length);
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

ErrCode IndexAddRecord(uint16_t f, uint16_t current_key, StrVal record, int32_t* number) noexcept {
  IndexCtrl* c = slotOf(f);
  *number = kNoRecord;
  ErrCode r = usable(c);
  if (r != 0) return r;
  r = checkImage(*c, f, record);
  if (r != 0) return r;
  if (c->live == INT32_MAX) return err::kOutOfMemory;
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
    if (r == 0) r = bound(p, ordering(*c, k), c->live, -1, true, &positions[k - 1], &equal);
    AreaRelease(mark);
    if (r != 0) return r;
  }
  const int32_t allocated = c->free_count > 0 ? c->block[c->free_count - 1] : c->live;
  for (uint16_t k = 1; k <= keys; ++k) insertAt(*c, k, positions[k - 1], allocated);
  if (c->free_count > 0) --c->free_count;
  ++c->live;
  setSpares(*c);
  c->changed = 1;
  if (validKey(*c, current_key)) c->cursor = positions[current_key - 1];
  *number = allocated;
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
  if (r == 0) r = bound(p, ordering(*c, k), c->live, from, true, &to, &equal);
  if (r != 0) return r;
  if (to == from) return 0;

  int32_t* order = ordering(*c, k);
  if (to < from) {
    std::memmove(order + to + 1, order + to, static_cast<size_t>(from - to) * 4);
  } else {
    std::memmove(order + from, order + from + 1, static_cast<size_t>(to - from) * 4);
  }
  order[to] = record;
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
  for (uint16_t k = keys; k >= 1; --k) removeAt(*c, k, positions[k - 1]);
  freeList(*c)[c->free_count] = record;
  ++c->free_count;
  --c->live;
  setSpares(*c);
  c->changed = 1;
  if (validKey(*c, current_key) && positions[current_key - 1] < c->cursor) --c->cursor;
  if (c->cursor > c->live) c->cursor = c->live;
  return 0;
}

}  // namespace zuda
