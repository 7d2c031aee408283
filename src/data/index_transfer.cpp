// The index file: writes (through a sibling that trades names with it), loads with their
// checks, and builds from the data file.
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

namespace {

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
  if (FileIsConsole(slot) || FileOpenFailed(slot)) return err::kDiskIo;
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
  // The new name on the device too: a crash of the machine after this write finds the new index
  // under the index's name, not the old one.
  return sync ? FileSyncFolder(path) : 0;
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

}  // namespace

namespace index_detail {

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

uint32_t dataRecords(const IndexCtrl& c) noexcept {
  if (c.layout.record_length == 0) return 0;
  return FileSize(c.data_handle) / c.layout.record_length;
}

}  // namespace index_detail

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
  const uint64_t bytes =
      blockBytesFor(freeRoomFor(free_count, live), roomFor(live), c->layout.key_count);
  if (bytes > kLargestBlock) return failIndex(*c, err::kOutOfMemory);
  c->block = static_cast<int32_t*>(
      BlockAlloc(owner::kDataEngine, static_cast<uint32_t>(bytes), 0));
  if (c->block == nullptr) return failIndex(*c, err::kOutOfMemory);
  c->block_bytes = static_cast<uint32_t>(bytes);
  c->free_count = free_count;
  c->live = live;
  c->room_free = freeRoomFor(free_count, live);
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

namespace {

// An ordering's entry while it is sorted: 8 bytes of its key (big-endian, so that the numbers
// compare as the bytes do; see sortByPrefix for which) and its record.
struct SortItem {
  uint64_t prefix;
  int32_t record;
};

// The 8 bytes of the key whose record span starts at `at` (span_first: the record byte the span
// starts with) that follow its first `skip` bytes; a key that ends before them is padded with
// zero bytes.
uint64_t keyPrefix(const KeyShape& shape, const char* at, uint32_t span_first,
                   uint32_t skip) noexcept {
  uint64_t prefix = 0;
  uint32_t taken = 0;
  for (uint16_t i = 0; i < shape.count && taken < 8; ++i) {
    const KeySegment& seg = shape.segments[i];
    if (skip >= seg.length) {
      skip -= seg.length;
      continue;
    }
    const char* bytes = at + (seg.start - span_first);
    for (uint32_t j = skip; j < seg.length && taken < 8; ++j, ++taken) {
      prefix = (prefix << 8) | static_cast<uint8_t>(bytes[j]);
    }
    skip = 0;
  }
  return taken == 0 ? 0 : prefix << (8 * (8 - taken));
}

// How many first bytes of their keys the n records of order all share.
uint32_t sharedLead(const KeyShape& shape, const char* spans, uint32_t span, uint32_t span_first,
                    const int32_t* order, int32_t n) noexcept {
  if (n < 2) return 0;
  uint32_t lead = shape.length;
  const char* first = spans + static_cast<uint64_t>(order[0]) * span;
  for (int32_t r = 1; r < n && lead > 0; ++r) {
    const char* other = spans + static_cast<uint64_t>(order[r]) * span;
    uint32_t done = 0;
    for (uint16_t i = 0; i < shape.count && done < lead; ++i) {
      const KeySegment& seg = shape.segments[i];
      const uint32_t length = std::min<uint32_t>(seg.length, lead - done);
      const char* x = first + (seg.start - span_first);
      const char* y = other + (seg.start - span_first);
      uint32_t same = 0;
      while (same < length && x[same] == y[same]) ++same;
      if (same < length) {
        lead = done + same;
        break;
      }
      done += seg.length;
    }
  }
  return lead;
}

// Sorts the n records of order by their keys: by the 8 key bytes kept beside them (those after
// the bytes that every key shares, which decide nothing), and only where two of those are equal
// (and the key goes on past them) by the records' whole keys; equal keys in record order.
template <typename Less>
void sortByPrefix(const KeyShape& shape, const char* spans, uint32_t span, uint32_t span_first,
                  int32_t* order, int32_t n, SortItem* items, const Less& less) noexcept {
  const uint32_t skip = sharedLead(shape, spans, span, span_first, order, n);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t record = order[i];
    items[i] = SortItem{
        keyPrefix(shape, spans + static_cast<uint64_t>(record) * span, span_first, skip), record};
  }
  const bool whole = shape.length - skip <= 8;
  std::sort(items, items + n, [&](const SortItem& a, const SortItem& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    return whole ? a.record < b.record : less(a.record, b.record);
  });
  for (int32_t i = 0; i < n; ++i) order[i] = items[i].record;
}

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
  uint32_t first = 0;
  uint32_t last = 0;
  keysSpan(*c, &first, &last);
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
  const int32_t room_free = std::max(c->room_free, freeRoomFor(frees, live));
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
  // The sort moves each entry with the first 8 bytes of its key (one block for all keys; without
  // it the entries are sorted by their records' key bytes alone).
  SortItem* items = nullptr;
  if (span > 0 && live > 1 && static_cast<uint64_t>(live) * sizeof(SortItem) <= kLargestBlock) {
    items = static_cast<SortItem*>(BlockAlloc(
        owner::kDataEngine, static_cast<uint32_t>(static_cast<uint64_t>(live) * sizeof(SortItem)),
        kNoFill));
  }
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
    const auto less = [&](int32_t a, int32_t b) {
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
    };
    if (items != nullptr) {
      sortByPrefix(shape, spans, span, first, order, live, items, less);
    } else {
      std::sort(order, order + live, less);
    }
  }
  if (items != nullptr) (void)BlockFree(owner::kDataEngine, items);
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

}  // namespace zuda
