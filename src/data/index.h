// The index of a data file: for each of the file's K keys the numbers of all live records sorted
// by that key's value, and a stack of record numbers freed by deletions. The index file stores no
// key values: a comparison needs the key's bytes of a record, which come from the data file or
// from the key cache (below).
//
// Index file (DIR, or NDX when _COMPAT bit value 2 is set; a fresh temporary file when _UPSTAT
// bit value 2 is set). Every number is a 32-bit little-endian signed integer:
//   offset 0            F   entries in the free list
//   offset 4            N   live records
//   offset 8            the free list, oldest first (the last one is reused first)
//   offset 8 + 4F       for key 1, then key 2 ... key K: the N live record numbers in ascending
//                       order of that key's value (equal values in insertion order)
// An empty or missing file reads as F = 0, N = 0. The file is never truncated: bytes after the
// last ordering are ignored.
//
// One IndexCtrl per file number 1..30 (a static table). While loaded, one memory block (tag 13)
// holds the free list (room for F + spare F numbers), the K orderings (room for N + spare N
// numbers each; ordering k starts at room_f + (k - 1) x room_n) and, per ordering, its lists
// of pending and removed places (index.cpp: an entry entered or removed in the middle waits
// there instead of moving the entries after it; they are merged before the index is written or
// given new room, so what is written is exactly the ordering). At every load or re-layout the
// rooms are (N div 64 + 1) x 64 and (F div 64 + 1) x 64, each with a quarter of its count more
// (in whole steps of 64) once it is large, and the free list's also an eighth of N + F more, so
// that a flush for new room is rare and inserts and deletes stay linear; the block grows with a
// quarter to spare (geometrically).
//
// Key cache: a second block (tag 13) that keeps the bytes of the records' keys (only the bytes
// that belong to some key, packed), so that the comparisons of a search are memory reads. It
// takes at most three quarters of the bytes of the records (at least 64 KiB's worth) and never
// one of the last 16 entries of the block table (no cache then). Two forms:
//   direct   when the packed key bytes of every record (and one validity bit each) fit that
//            share and are at most 128 bytes: entry i holds record i's keys, in groups of 512
//            entries behind 64 bytes of validity bits (the bits of a whole file stay in the
//            processor's caches); no tags, no hashing, so a key once seen is never pushed out. The
//            block grows with the file (in place: entries never move). A miss reads the run of
//            records around the missing one (32 KiB, one read; one page where another program
//            may write the file, whose every change empties the cache) and keeps the keys of
//            all of them that are not cached yet, so that searches over a cold file cost about
//            one read per 32 KiB of the file in all.
//   hashed   otherwise: one entry per record of the index's room at most, by record number
//            (two ways per set, each entry tagged with its record number); an image, or a key
//            read at the deep levels of a search, only renews its own entry or fills an empty
//            way, so that the upper pivots of the searches (compared by every search) stay. A
//            search picks a cached entry near the middle of its range when the middle one is
//            not cached; the outcome is the same.
// Both keep records that were read for a comparison, read by the engine, or written by the
// engine (their images pass through IndexAddRecord, IndexReenter and IndexNoteWrite). The cache
// is emptied when the data file's stamp (size, identity, write and change times) differs from the
// one it last saw (checked before every search and change and before every write of the
// engine), when a record read differs from its cached bytes (someone else wrote it), and at
// every load and change of data handle. A change by another program that leaves the stamp as
// it was (within one tick of the file-time clock) is seen when the changed record is read again
// or at the file's next change. (The orderings never see another program's inserts or deletes.)
//
// States:
//   detached   no index handle (file closed or opened without its index)
//   loaded     counts and orderings in memory; `changed` set by every change
//   failed     an I/O error or a damaged file: every operation answers the stored code and
//              nothing is written until IndexLoad succeeds again (the engine rebuilds instead);
//              after IndexWriteAndRelease alone the index is "failed" with kFileNotInit until
//              reloaded
// detached -> IndexAttach/IndexOpen -> loaded -> (add, remove, reenter) -> IndexClose -> detached.
// When a spare count is 0, the next operation that needs room first writes the whole index and
// then gives itself new room by the rule above (the memory then holds exactly what a reload of
// the file just written would read).
//
// Invariants while loaded:
//  1. 0 <= F, 0 <= N; every number in the free list and the orderings is in 0 .. R-1, where R is
//     the number of whole records of the data file at load; each ordering holds every live
//     number once and no free number, and N + F = R. A file that breaks this is refused at load
//     (kIndexCmdError), never used and never written over. (The check for numbers held twice
//     borrows a block of R bytes for the load; when the block table has none to lend, only the
//     counts and the ranges are checked.)
//  2. Each ordering is sorted by its key value (unsigned bytes); entries with equal values keep
//     the order in which they were entered.
//  3. Changes are atomic per call: an add, remove or re-enter first finds every position it
//     needs (the fallible part: record reads) and only then changes memory, so a failing call
//     leaves the index as it was.
//  4. The cursor is a position in the ordering of the key the caller names as current
//     (0 .. N; N means one past the end). Work on other orderings never moves it.
//
// How the record engine calls the index (file numbers are validated by the engine):
//   open      after opening the data file, unless flag 16: IndexOpen(f, data handle). On any
//             failure the index is detached again (its handle closed): 0xFFFF when the index file
//             does not open, kDiskIo truncated, kIndexCmdError damaged (negative counts, numbers
//             past the data file, duplicates), kOutOfMemory no memory. kDiskIo and kIndexCmdError
//             mean: rebuild.
//   close     IndexClose(f): writes the index when it changed, releases it, closes its handle.
//   move      IndexStep(f, current key, flags & 52, &position).
//   find      IndexSearch(f, k, value, IndexWhich::kFirst, &position).
//   insert    IndexNewRecordNumber(f, &n); write half 1 at n; IndexAddRecord(f, current key,
//             half 1, &n) (enters n in every ordering; the cursor ends on it in the current key).
//   update    write half 1 at the record; for each key k whose value differs between half 2 and
//             half 1: IndexReenter(f, k, current key, record, half 2, half 1).
//   delete    IndexRemoveRecord(f, current key, record, half 2).
//   snapshot  IndexSaveCursor(f, current key) / IndexRestoreCursor(f, current key, cursor).
//   refresh   IndexSetDataHandle(f, new handle), then IndexFlushAndReload(f).
//   rebuild   opens the emptied file, writes the live records to the data file, then
//             IndexBuildFromData(f) sorts them into the orderings; the close writes the index.
// Every write of the index goes to the sibling file (index name + ".NEW"), which then trades
// names with the index file in one step: a crash during a write leaves the index file as the
// previous write left it, never torn. The sibling is deleted at close.
// The data handle is only read (FileRead at record x record length + segment start); the engine
// keeps owning it and must call IndexSetDataHandle when it replaces it.
#pragma once

#include <cstdint>

#include "core/strval.h"
#include "data/dictionary.h"
#include "platform/files.h"

namespace zuda {

inline constexpr uint16_t kIndexFileCount = 30;       // IndexCtrl slots: files 1..30
inline constexpr int32_t kIndexRoomStep = 64;         // capacity rule granularity
inline constexpr uint32_t kIndexWriteChunk = 8192;    // numbers per write
inline constexpr int32_t kNoRecord = -1;              // "no entry under the cursor"
inline constexpr uint16_t kIndexKeptKeyDefs = 8;      // key definitions kept per index
inline constexpr ErrCode kIndexDamaged = err::kIndexCmdError;  // kIndexCmdError

// The facts about the data file the index needs; given at attach, kept while attached.
// key_def(f, k) answers the segments of key k (1..key_count); the answers for keys 1..8 are
// asked once at attach and kept while attached, later keys are asked once per key per
// operation. IndexOpen fills this from the dictionary (FileRecordLength, FileKeyCount,
// KeySegments). Segments are clamped to the record.
struct IndexLayout {
  uint16_t record_length = 0;
  uint16_t key_count = 0;  // at least 1
  KeyDef (*key_def)(uint16_t f, uint16_t k) noexcept = nullptr;
};

enum class IndexState : uint8_t { kDetached = 0, kLoaded = 1, kFailed = 2 };

// One per file number 1..30. Read-only for callers (IndexCtrlOf).
struct IndexCtrl {
  uint16_t index_handle = 0xFFFF;  // handle of the open index file
  uint16_t data_handle = 0xFFFF;   // the engine's data file handle (read for comparisons)
  int32_t* block = nullptr;        // free list room, then the K orderings
  uint32_t block_bytes = 0;
  int32_t live = 0;                // N
  int32_t free_count = 0;          // F
  int32_t cursor = 0;              // position in the current key's ordering (0 .. N)
  int32_t room_live = 0;           // N + spare N
  int32_t room_free = 0;           // F + spare F
  int32_t spare_live = 0;          // spare N = room_live - N (grows past 64 by removals)
  int32_t spare_free = 0;          // spare F = room_free - F
  uint8_t changed = 0;             // set by every change; the index is written only when set
  IndexState state = IndexState::kDetached;
  ErrCode failure = 0;             // the code a failed index answers
  IndexLayout layout;
  KeyDef key_defs[kIndexKeptKeyDefs] = {};  // layout.key_def's answers for keys 1..8
  // The key cache (see the opening note): its own block of tag 13, `cache_slots` entries of
  // `cache_entry` bytes. Hashed: each entry a tag (record number + 1, 0 for an empty entry) and
  // the packed key bytes of that record. Direct: entry i the packed key bytes of record i, in
  // groups of 512 entries of `cache_group` bytes (64 bytes of validity bits, bit i mod 8 of byte
  // (i mod 512) div 8 for entry i, then the 512 entries). No block: no cache.
  uint8_t* cache = nullptr;
  uint32_t cache_bytes = 0;
  uint32_t cache_slots = 0;
  uint32_t cache_group = 0;
  bool cache_direct = false;
  uint16_t cache_entry = 0;
  uint16_t cache_start = 0;
  uint16_t cache_span = 0;
  // An entry holds only the bytes of the span that belong to some key: these ranges (offsets
  // from cache_start), packed one after the other into cache_packed bytes.
  uint8_t cache_ranges = 0;
  uint16_t range_start[8] = {};
  uint16_t range_length[8] = {};
  uint16_t cache_packed = 0;
  // The index file's name, so that a write can go to a sibling and replace the file in one
  // step (empty: the file is written over in place, as for an index attached by handle alone).
  char index_path[kMaxFileName + 1] = {};
  uint16_t index_path_length = 0;
  bool never_write = false;        // a private index (IndexOpenMode::kPrivate): never written
  bool data_guarded = false;       // no other program writes the data file while it is open
                                   // (IndexSetDataGuarded): the cache needs no file stamps
  bool sibling_left = false;       // the sibling holds the index as it was before the last write
  bool stamp_known = false;        // data_stamp holds the data file as the cache last saw it
  bool stamp_fresh = false;        // taken right after the engine's own write: the next look
                                   // within the same operation needs no new stamp
  FileStamp data_stamp;
};

// A positioning result: MoveStatus 0 (on an entry), 1 (before the first, or a search stopped on
// the next greater key) or 2 (past the end, not found, empty), and the record number at the new
// cursor (kNoRecord when the cursor is not on an entry).
struct IndexPosition {
  uint16_t status = 2;
  int32_t record = kNoRecord;
};

enum class IndexWhich : uint8_t { kFirst = 0, kLast = 1 };  // which of equal keys a search takes

// The saved cursor: the record at it, F, N and the position.
struct IndexCursor {
  int32_t record = kNoRecord;
  int32_t free_count = 0;
  int32_t live = 0;
  int32_t position = 0;
};

// ---- lifecycle ---------------------------------------------------------------------------------

// Opens the index file of f (FilePath kind 3: DIR, or NDX with _COMPAT bit value 2; kind 7, a
// fresh temporary file, when _UPSTAT bit value 2 is set) read/write, creating it when missing,
// and attaches it with the dictionary's layout of f. 0xFFFF when it does not open (the file
// layer records the error and the path); otherwise IndexAttach's result.
//
// mode says what the index file is trusted for:
//   kLoad      its contents are the index (as above)
//   kRebuild   its contents are not trusted (the program that last had the file open for
//              writing ended without closing it): the index is built from the data file instead
//              (IndexAttachBuilt), every deleted record a free number, and written at close
//   kReadOnly  the file is opened for reading only (a data file opened read-only: an index
//              that may not be written still serves); nothing is ever written to it
//   kPrivate   a reader beside a program that has the file open for writing, whose index file
//              is not current while it runs: built from the data file in memory, never written
enum class IndexOpenMode : uint8_t { kLoad = 0, kRebuild = 1, kReadOnly = 2, kPrivate = 3 };
[[nodiscard]] ErrCode IndexOpen(uint16_t f, uint16_t data_handle,
                  IndexOpenMode mode = IndexOpenMode::kLoad) noexcept;
// Takes over index_handle (an open index file) and loads it from offset 0. 0, or: kDataOutBound for
// a file number outside 1..30, kBadInputData for a layout without keys or key_def, kUndefWarning
// when f is attached already (nothing changes), and the load's codes (kDiskIo, kIndexCmdError,
// kOutOfMemory), after which the index is detached again and index_handle closed. index_path, the
// name index_handle was opened by, lets every write of the index go to the sibling index_path +
// ".NEW", which then trades names with the index file in one step (a crash in a write leaves the
// old index whole) and becomes the index handle; the sibling, holding the index as it was, is
// written over by the next write (its pages stay in use instead of a new file each time) and
// deleted at close. Without a path (empty, or too long for the sibling's name) the index is written
// in place.
[[nodiscard]] ErrCode IndexAttach(uint16_t f, const IndexLayout& layout, uint16_t index_handle,
                    uint16_t data_handle, StrVal index_path = kEmptyText) noexcept;
// As IndexAttach, but the index file's contents are not read: the index is built from the
// whole records of the data file (IndexBuildFromData with deleted records as free numbers) and
// counts as changed, so that the close writes it, unless never_write (then nothing is ever
// written and the handle is only kept). Codes as IndexAttach and IndexBuildFromData.
[[nodiscard]] ErrCode IndexAttachBuilt(uint16_t f, const IndexLayout& layout, uint16_t index_handle,
                         uint16_t data_handle, StrVal index_path, bool never_write) noexcept;
// (Re)loads from the file (from offset 0 when from_start, else from where the handle stands):
// F and N (a file shorter than 8 bytes leaves both 0), the free list, the K orderings; checks
// invariant 1 against the data file; clears `changed`. kDiskIo for a short read of an array,
// kIndexCmdError for a damaged index, kOutOfMemory when the block cannot be had; the index is then
// failed. A loaded index is released first without being written (call IndexFlushAndReload to keep
// changes).
[[nodiscard]] ErrCode IndexLoad(uint16_t f, bool from_start) noexcept;
// When changed: writes F, N, the free list and the orderings (at most 8192 numbers per write;
// with a path, into the sibling, followed by the old file's bytes past the new orderings, so
// that the file ends exactly as a write in place would leave it);
// a short write gives kDiskIo, recorded in area 18 (DataFile), and the index is failed. Then frees
// the block (whether or not anything was written). A failed index is never written.
[[nodiscard]] ErrCode IndexWriteAndRelease(uint16_t f) noexcept;
// IndexWriteAndRelease, then closes the index handle and detaches. Its result, or the stored
// code of a failed index (its file is then not current: rebuild). 0 for a detached index.
[[nodiscard]] ErrCode IndexClose(uint16_t f) noexcept;
// IndexWriteAndRelease, then IndexLoad from the start; the first error.
[[nodiscard]] ErrCode IndexFlushAndReload(uint16_t f) noexcept;
// Says that no other program can write the data file while f is open (the engine holds its
// kernel lock, exclusive for writing or shared with other readers only): the key cache then
// trusts itself and takes no file stamp before searches and changes.
void IndexSetDataGuarded(uint16_t f, bool guarded) noexcept;
// The data handle the comparisons read from (the engine reopened its data file).
void IndexSetDataHandle(uint16_t f, uint16_t data_handle) noexcept;
// Forgets every IndexCtrl without freeing or closing anything (a fresh block table in tests).
void IndexResetAll() noexcept;

// ---- questions ---------------------------------------------------------------------------------

// The slot of f (1..30), or null.
const IndexCtrl* IndexCtrlOf(uint16_t f) noexcept;
bool IndexIsLoaded(uint16_t f) noexcept;  // state kLoaded
// 0 when loaded; kFileNotInit detached; the stored code when failed; kDataOutBound for a bad file
// number.
[[nodiscard]] ErrCode IndexUsable(uint16_t f) noexcept;
int32_t IndexLiveCount(uint16_t f) noexcept;  // N (0 unless loaded)
int32_t IndexFreeCount(uint16_t f) noexcept;  // F (0 unless loaded)
// Record number at position p of ordering k, kNoRecord when p or k is out of range.
int32_t IndexEntry(uint16_t f, uint16_t k, int32_t p) noexcept;
// Records read from the data file for comparisons since the program started (benchmarks,
// tests); comparisons answered by the key cache are not counted.
uint64_t IndexRecordReads() noexcept;

// ---- key cache ---------------------------------------------------------------------------------

// The engine's own record I/O, so that the key cache holds what the data file holds. A read
// (IndexNoteRead) whose bytes differ from the cached ones means that someone else changed the
// file: the whole cache is dropped. Before a write the engine hands over the file's stamp
// (IndexCheckStamp drops the cache when the file changed since the index last saw it); after
// the write IndexNoteWrite keeps the written keys and takes the stamp anew; a failed write
// forgets the record. image: record length bytes. Nothing for an index not loaded.
void IndexNoteRead(uint16_t f, int32_t record, StrVal image) noexcept;
void IndexCheckStamp(uint16_t f, const FileStamp& stamp) noexcept;
void IndexNoteWrite(uint16_t f, int32_t record, StrVal image) noexcept;
void IndexForgetRecord(uint16_t f, int32_t record) noexcept;
// Drops every cached key of f.
void IndexDropCache(uint16_t f) noexcept;
// Comparisons answered by the cache since the program started (tests, benchmarks).
uint64_t IndexCacheHits() noexcept;

// ---- cursor ------------------------------------------------------------------------------------

// The record number at the cursor in ordering k (the current key), kNoRecord when the cursor is
// past the end or the index is not usable.
int32_t IndexRecordAtCursor(uint16_t f, uint16_t k) noexcept;
// Step by flags & 52: 36 top, 32 bottom, 16 next, 20 previous, anything else stay. N = 0 gives
// status 2 and changes nothing; p < 0 gives status 1 with cursor 0; p >= N status 2 with cursor
// N - 1; otherwise status 0. kDataOutBound for k outside 1..K.
[[nodiscard]] ErrCode IndexStep(uint16_t f, uint16_t k, uint16_t flags, IndexPosition* out) noexcept;
IndexCursor IndexSaveCursor(uint16_t f, uint16_t k) noexcept;
// Puts the cursor back: at the saved position when it still holds the saved record; otherwise
// where the saved record now stands in ordering k; otherwise at the saved position limited to
// 0 .. N. 0, or IndexUsable's code.
[[nodiscard]] ErrCode IndexRestoreCursor(uint16_t f, uint16_t k, const IndexCursor& cursor) noexcept;

// ---- search ------------------------------------------------------------------------------------

// Binary search of ordering k for value, compared over L = min(value length, key length of k)
// bytes, so a shorter value matches every key that begins with it. Sets the cursor (k is taken
// as the current key):
//   equal          status 0, cursor on the first (kFirst) or last (kLast) equal entry
//   not equal      status 1 with the cursor on the first greater key when there is one,
//                  else status 2 with the cursor N (one past the end)
//   empty          status 2, cursor 0
//   k = 0          status 2, nothing changes
// About log2(N) + 1 comparisons, most of them answered by the key cache. kDataOutBound for k > K;
// kDiskReadError when a record cannot be read (the cursor is then unchanged); kOutOfMemory when the
// string area is full.
[[nodiscard]] ErrCode IndexSearch(uint16_t f, uint16_t k, StrVal value, IndexWhich which,
                    IndexPosition* out) noexcept;
// The key value of record `record` under key k (from the key cache or the data file), pushed;
// empty on a read error or a bad key.
StrVal IndexKeyValueOfRecord(uint16_t f, uint16_t k, int32_t record) noexcept;

// ---- changes -----------------------------------------------------------------------------------

// The number IndexAddRecord will give the next record: the top of the free list when F > 0,
// else N. Changes nothing.
[[nodiscard]] ErrCode IndexNewRecordNumber(uint16_t f, int32_t* number) noexcept;
// Allocates a record number (as above) and enters it in every ordering after all entries with an
// equal key value, the key values taken from `record` (the new record's image, record length
// bytes; it need not be in the data file yet). When spare N is 0 the index is first written and
// given new room. The cursor ends on the new entry in the ordering of current_key. On an error
// nothing changes (136 record read, kDiskIo write, kOutOfMemory memory, 163 record shorter than its
// keys). repeated (when given) tells whether ordering current_key held the record's key value
// before.
[[nodiscard]] ErrCode IndexAddRecord(uint16_t f, uint16_t current_key, StrVal record, int32_t* number,
                       bool* repeated = nullptr) noexcept;
// Fills an empty loaded index (N = 0, F = 0) with every whole record of the data file, all of
// them live, as if they had been added one by one in record-number order: each ordering is
// sorted by its key value, equal values in record-number order. The keys are read from the
// data file in large pieces and sorted in memory (a block of records x key span bytes, given
// back at the end); without that block the records are added one by one instead (the same
// result, with the writes of the index that the room changes make on that path). 0, or
// kUndefWarning for an index that is not empty, kDiskReadError for a short read, kOutOfMemory
// without memory for the orderings; on an error the index holds what it held before, or fails
// (write errors on the slow path). With deleted_are_free, a record whose first byte is ESC (27) is
// a deleted record: its number goes to the free list (in record-number order) instead of the
// orderings; this path needs the block for the keys and answers kOutOfMemory without it.
[[nodiscard]] ErrCode IndexBuildFromData(uint16_t f, bool deleted_are_free = false) noexcept;
// Moves record `record` within ordering k from the place of its old key value (taken from
// old_record, the saved image) to its place after all entries equal to its new key value (from
// new_record): the remove-from-ordering and enter-in-ordering of an update as one call, so that
// a failure cannot leave the number missing from the ordering. Other orderings and N are not
// touched. When k is the current key the cursor follows the record; otherwise it stays.
// kIndexCmdError (index failed) when the number is not in ordering k.
[[nodiscard]] ErrCode IndexReenter(uint16_t f, uint16_t k, uint16_t current_key, int32_t record,
                     StrVal old_record, StrVal new_record) noexcept;
// Removes record `record` from every ordering (from key K down to 1; its entries are found by
// the key values of saved_record, the image last read, or by the cursor in the current key's
// ordering) and pushes its number on the free list; N falls by 1, F grows by 1. When spare F is 0
// the index is first written and given new room. The cursor stays at its position (which then
// holds the next entry; N when the last one was removed). kIndexCmdError (index failed) when the
// number is missing from an ordering. A record that cannot be read does not stop a removal: its
// entries are then found by a scan of memory.
[[nodiscard]] ErrCode IndexRemoveRecord(uint16_t f, uint16_t current_key, int32_t record,
                          StrVal saved_record) noexcept;

}  // namespace zuda
