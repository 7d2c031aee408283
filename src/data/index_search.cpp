// Key values, comparisons and the binary searches of an index, and the changes that enter,
// re-enter and remove records.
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

void keysSpan(const IndexCtrl& c, uint32_t* first, uint32_t* last) noexcept {
  const uint16_t f = fileOf(c);
  *first = c.layout.record_length;
  *last = 0;
  for (uint16_t k = 1; k <= c.layout.key_count; ++k) {
    const KeyShape shape = shapeOf(c, f, k);
    if (shape.span_length == 0) continue;
    *first = std::min<uint32_t>(*first, shape.span_start);
    *last = std::max<uint32_t>(*last, static_cast<uint32_t>(shape.span_start) + shape.span_length);
  }
}

}  // namespace index_detail

namespace {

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

// The sign of a - b over n bytes, compared as unsigned bytes: eight at a time, as big-endian
// numbers (no call for the short keys of a search).
inline int compareBytes(const char* a, const uint8_t* b, uint32_t n) noexcept {
  for (; n >= 8; n -= 8, a += 8, b += 8) {
    uint64_t x = 0;
    uint64_t y = 0;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    if (x != y) {
      if constexpr (std::endian::native == std::endian::little) {
        x = __builtin_bswap64(x);
        y = __builtin_bswap64(y);
      }
      return x < y ? -1 : 1;
    }
  }
  for (; n > 0; --n, ++a, ++b) {
    const auto x = static_cast<uint8_t>(*a);
    if (x != *b) return x < *b ? -1 : 1;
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
  // Where each segment of the key stands in a cache entry (packed: valid for every segment), so
  // that a cached key is compared where it is held.
  bool packed = false;
  uint16_t packed_at[kMaxKeySegments] = {};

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
    if (c->cache_direct) {
      // The keys of the records around it come with it (one read for a run of the file); a
      // record the cache cannot take (no memory to grow) is read alone.
      const ErrCode e = cacheFillRun(*c, record);
      if (e == 0) {
        unpackSpan(*c, buffer, cacheFind(*c, record));
        *span = buffer + (shape.span_start - c->cache_start);
        return 0;
      }
      if (e != err::kOutOfMemory) return e;
    }
    const bool keep = c->cache != nullptr && !c->cache_direct;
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

  int comparePacked(const uint8_t* entry) const noexcept {
    uint32_t done = 0;
    for (uint16_t i = 0; i < shape.count && done < length; ++i) {
      uint32_t n = shape.segments[i].length;
      if (n > length - done) n = length - done;
      if (n == 0) continue;
      const int r = compareBytes(value.text + done, entry + packed_at[i], n);
      if (r != 0) return r;
      done += n;
    }
    return 0;
  }

  [[gnu::always_inline]] inline ErrCode compare(int32_t record, int32_t range,
                                                int* result) noexcept {
    if (packed && record != self && record >= 0) {
      if (const uint8_t* entry = cacheFind(*c, record)) {
        ++g_cache_hits;
        *result = comparePacked(entry);
        return 0;
      }
    }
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
  if (c.cache != nullptr && p->shape.span_length > 0) {
    p->packed = true;
    for (uint16_t i = 0; i < p->shape.count && p->packed; ++i) {
      const KeySegment& seg = p->shape.segments[i];
      if (seg.length == 0) continue;
      const uint32_t at = seg.start - c.cache_start;  // the cache's span holds every key
      uint32_t base = 0;
      p->packed = false;
      for (uint8_t j = 0; j < c.cache_ranges; ++j) {
        if (c.range_start[j] <= at && at + seg.length <= c.range_start[j] + c.range_length[j]) {
          p->packed_at[i] = static_cast<uint16_t>(base + at - c.range_start[j]);
          p->packed = true;
          break;
        }
        base += c.range_length[j];
      }
    }
  }
  if (p->shape.span_length > 0) {
    p->buffer = AreaPushBytes(c.cache != nullptr ? c.cache_span : p->shape.span_length, kNoFill);
    if (p->buffer == nullptr) return err::kOutOfMemory;
  }
  return 0;
}

constexpr int32_t kAheadLeast = 4;    // ranges of fewer entries fetch nothing ahead
constexpr int32_t kAheadEntries = 64;  // ranges of more entries fetch the entries two levels on

// The entries of ordering k within a search's range. While the ordering has pending entries or
// removed places, a position is found through both lists; the pairs and places that can fall
// in the range are narrowed with it, so that a level searches those few (none once the range
// holds none) instead of the whole lists.
struct Locator {
  const int32_t* order = nullptr;
  const int32_t* q = nullptr;        // pending pairs
  const int32_t* removed = nullptr;  // removed places
  bool plain = true;                 // neither: position p is order[p]
  int32_t pa = 0;                    // pending pairs at positions of the range: [pa, pb)
  int32_t pb = 0;
  int32_t ra = 0;                    // removed places before entries of the range: ra .. rb
  int32_t rb = 0;

  Locator() noexcept = default;
  Locator(IndexCtrl& c, uint16_t k) noexcept
      : order(ordering(c, k)), q(pendingOf(c, k)), removed(removedOf(q)) {
    pb = q[0];
    rb = removed[0];
    plain = pb == 0 && rb == 0;
  }

  // Where the entry at position p of the range is held; in *pending the first pair at or after
  // p, in *before the removed places before it (-1 for a pending entry).
  const int32_t* slot(int32_t p, int32_t* pending, int32_t* before) const noexcept {
    if (plain) {
      *pending = 0;
      *before = 0;
      return order + p;
    }
    int32_t lo = pa;
    int32_t hi = pb;
    while (lo < hi) {
      const int32_t mid = lo + (hi - lo) / 2;
      if (q[1 + 2 * mid] < p) lo = mid + 1;
      else hi = mid;
    }
    *pending = lo;
    if (lo < pb && q[1 + 2 * lo] == p) {
      *before = -1;
      return q + 2 + 2 * lo;
    }
    // removed[1 + j] - j does not fall with j: the places before rank r are the j with
    // removed[1 + j] - j <= r.
    const int32_t r = p - lo;
    int32_t a = ra;
    int32_t b = rb;
    while (a < b) {
      const int32_t mid = a + (b - a) / 2;
      if (removed[1 + mid] - mid <= r) a = mid + 1;
      else b = mid;
    }
    *before = a;
    return order + r + a;
  }
  const int32_t* slot(int32_t p) const noexcept {
    int32_t pending = 0;
    int32_t before = 0;
    return slot(p, &pending, &before);
  }
  // The range keeps the positions before p (p's lists found by slot).
  void keepBefore(int32_t pending, int32_t before) noexcept {
    pb = pending;
    if (before >= 0) rb = before;
  }
  // The range keeps the positions after p.
  void keepAfter(int32_t pending, int32_t before) noexcept {
    pa = pending;
    if (before >= 0) ra = before;
  }
};

// A search's cost is the memory latency of its levels, each waiting for an ordering entry and
// then for the cache entry of its record. While a level compares, the loads of the next level
// are started: the cache entries of both middles it may go to (their entries were fetched a level
// before) and the entries of the four middles of the level after.
template <typename Place>
[[gnu::always_inline]] inline void fetchAhead(IndexCtrl& c, const Locator& at, int32_t lo,
                                              int32_t mid, int32_t hi,
                                              const Place& place) noexcept {
  const int32_t left = lo + (mid - lo) / 2;
  const int32_t right = mid + 1 + (hi - mid - 1) / 2;
  if (left < mid) cachePrefetch(c, *at.slot(place(left)));
  if (right < hi) cachePrefetch(c, *at.slot(place(right)));
  if (hi - lo <= kAheadEntries) return;
  __builtin_prefetch(at.slot(place(lo + (left - lo) / 2)));
  __builtin_prefetch(at.slot(place(left + 1 + (mid - left - 1) / 2)));
  __builtin_prefetch(at.slot(place(mid + 1 + (right - mid - 1) / 2)));
  __builtin_prefetch(at.slot(place(right + 1 + (hi - right - 1) / 2)));
}

// One binary search over the n entries of ordering k with position skip left out (-1: none):
// the first position whose key is not less than the value (lower) or greater than it (upper);
// `equal` tells whether the entry at (lower) or before (upper) that position equals the value.
// About log2(n) levels, each in two halves: issue picks the middle and starts the loads of its
// key, settle compares and narrows the range. Searches of several orderings run level by level
// side by side (boundPair), so that their memory loads overlap.
struct Bound {
  Probe* p = nullptr;
  uint16_t k = 0;
  int32_t skip = -1;
  bool upper = false;
  int32_t lo = 0;
  int32_t hi = 0;
  bool equal = false;
  bool aside = false;
  bool cached = false;
  Locator at;
  int32_t mid = 0;
  int32_t record = 0;
  int32_t pending = 0;
  int32_t before = 0;

  Bound() noexcept = default;
  Bound(Probe& probe, uint16_t key, int32_t n, int32_t left_out, bool last) noexcept
      : p(&probe), k(key), skip(left_out), upper(last), hi(left_out >= 0 ? n - 1 : n),
        at(*probe.c, key) {
    // Any entry of [lo, hi) narrows the range correctly; one whose key is in the cache near
    // the middle saves a read (entries shift by a few places between searches). Once no such
    // entry is near, the deeper levels are not looked at aside either. A direct cache holds
    // every key once seen: there is nothing to look aside for.
    cached = probe.c->cache != nullptr;
    aside = cached && !probe.c->cache_direct;
  }
  bool done() const noexcept { return lo >= hi; }
  int32_t place(int32_t i) const noexcept { return skip >= 0 && i >= skip ? i + 1 : i; }

  [[gnu::always_inline]] inline void issue() noexcept {
    IndexCtrl& c = *p->c;
    mid = lo + (hi - lo) / 2;
    const auto placed = [this](int32_t i) { return place(i); };
    if (cached && hi - lo > kAheadLeast) fetchAhead(c, at, lo, mid, hi, placed);
    record = *at.slot(place(mid), &pending, &before);
    if (aside && hi - lo > 2 * kPivotReach && !cacheHas(c, record)) lookAside();
  }

  // The places near the middle, nearest first; their cache sets are fetched together.
  void lookAside() noexcept {
    IndexCtrl& c = *p->c;
    constexpr int32_t kPlaces = 2 * kPivotReach + 1;
    int32_t records[kPlaces + 1];
    const int32_t first = mid - kPivotReach;
    // With a place left out, the places from it on stand one further in the ordering.
    if (skip >= 0 && first < skip && skip <= first + kPlaces - 1) {
      entriesAt(c, k, first, kPlaces + 1, records);
      for (int32_t i = skip - first; i < kPlaces; ++i) records[i] = records[i + 1];
    } else {
      entriesAt(c, k, skip >= 0 && first >= skip ? first + 1 : first, kPlaces, records);
    }
    for (int32_t i = 1; i < kPlaces; ++i) __builtin_prefetch(cacheSet(c, records[i]));
    aside = false;
    for (int32_t i = 1; i < kPlaces; ++i) {  // nearest to the middle first
      const int32_t offset = i % 2 == 0 ? i / 2 : -(i + 1) / 2;
      if (cacheHas(c, records[kPivotReach + offset])) {
        mid += offset;
        record = *at.slot(place(mid), &pending, &before);
        aside = true;
        return;
      }
    }
  }

  [[gnu::always_inline]] inline ErrCode settle() noexcept {
    int r = 0;
    if (const ErrCode e = p->compare(record, hi - lo, &r)) return e;
    if (upper ? r < 0 : r <= 0) {
      hi = mid;
      at.keepBefore(pending, before);
      if (!upper) equal = r == 0;
    } else {
      lo = mid + 1;
      at.keepAfter(pending, before);
      if (upper) equal = r == 0;
    }
    return 0;
  }
};

ErrCode bound(Probe& p, uint16_t k, int32_t n, int32_t skip, bool upper,
              int32_t* position, bool* equal) noexcept {
  Bound b(p, k, n, skip, upper);
  while (!b.done()) {
    b.issue();
    if (const ErrCode e = b.settle()) return e;
  }
  *position = b.lo;
  *equal = b.equal;
  return 0;
}

// Two searches side by side, level by level (see Bound).
ErrCode boundPair(Bound& a, Bound& b) noexcept {
  while (!a.done() && !b.done()) {
    a.issue();
    b.issue();
    if (const ErrCode e = a.settle()) return e;
    if (const ErrCode e = b.settle()) return e;
  }
  for (Bound* x : {&a, &b}) {
    while (!x->done()) {
      x->issue();
      if (const ErrCode e = x->settle()) return e;
    }
  }
  return 0;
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
  for (int32_t i = from; i < c.live && i < from + kEqualWalk; ++i) {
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
  if (q[0] >= pendingLimit(c)) mergePending(c, k, length);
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
    if (removed[0] >= pendingLimit(c)) {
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

// The places after all equal keys of the new record's key values in orderings k .. k + count - 1
// (count 1 or 2, searched side by side), into places[0 .. count - 1]; *repeated (when given)
// tells whether ordering current_key held the value before.
ErrCode enterPositions(IndexCtrl& c, uint16_t f, uint16_t k, uint16_t count, StrVal record,
                       int32_t* places, uint16_t current_key, bool* repeated) noexcept {
  AreaFrame frame;
  Probe probes[2];
  Bound bounds[2];
  for (uint16_t j = 0; j < count; ++j) {
    const uint16_t key = static_cast<uint16_t>(k + j);
    const StrVal value = keyFromImage(shapeOf(c, f, key), record);
    if (value.IsError()) return StrCheck(value);
    if (const ErrCode r = startProbe(c, f, key, value, &probes[j])) return r;
    bounds[j] = Bound(probes[j], key, c.live, -1, true);
  }
  ErrCode r = 0;
  if (count == 2) {
    r = boundPair(bounds[0], bounds[1]);
  } else {
    while (r == 0 && !bounds[0].done()) {
      bounds[0].issue();
      r = bounds[0].settle();
    }
  }
  if (r != 0) return r;
  for (uint16_t j = 0; j < count; ++j) {
    places[j] = bounds[j].lo;
    if (k + j == current_key && repeated != nullptr) *repeated = bounds[j].equal;
  }
  return 0;
}

}  // namespace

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

namespace {

// Room on the string area for one position per ordering (held by the caller's frame), or null.
int32_t* pushPositions(uint16_t keys) noexcept {
  if (keys * 4u > 0xFFFF) return nullptr;
  return reinterpret_cast<int32_t*>(AreaPushBytes(static_cast<uint16_t>(keys * 4u), kNoFill));
}

}  // namespace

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
  int32_t* positions = pushPositions(keys);
  if (positions == nullptr) return err::kOutOfMemory;
  // Every position first: a failing read changes nothing. Two orderings at a time are searched
  // side by side; when the string area has no room for two probes at once, one by one.
  for (uint16_t k = 1; k <= keys; k = static_cast<uint16_t>(k + 2)) {
    const uint16_t count = k < keys ? 2 : 1;
    r = enterPositions(*c, f, k, count, record, &positions[k - 1], current_key, repeated);
    if (r == err::kOutOfMemory && count > 1) {
      r = enterPositions(*c, f, k, 1, record, &positions[k - 1], current_key, repeated);
      if (r == 0) {
        r = enterPositions(*c, f, static_cast<uint16_t>(k + 1), 1, record, &positions[k],
                           current_key, repeated);
      }
    }
    if (r != 0) return r;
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
  int32_t* positions = pushPositions(keys);
  if (positions == nullptr) return err::kOutOfMemory;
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
