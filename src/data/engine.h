// The record engine: one DataFileCtrl slot and one RecordBuffer per declared data file; open and
// close with lock files; read, write, move, find, insert, update and delete of fixed-length
// records with the key orderings of the index (data/index.h) kept in step; file sets; rebuild;
// position snapshots.
//
// A data file has no header: record n is the record length of bytes at n x record length. A
// record whose first byte is ESC (27) is deleted; deleted records stay until they are reused or
// the file is rebuilt. Every stored number of the index is written by data/index.h.
// With ZUDA_DATABASE set, a file is a table of a PostgreSQL database instead (data/storage.h):
// the slot, the buffer and the rules below stay; the records, orderings and cursor are the
// table storage's, and the lock file, kernel lock and crash mark are not used.
//
// States of a file:
//   closed      open flags 0, data handle 0xFFFF, no index loaded, current key 1, status 2
//   open        flags stored, RecordBuffer created (2 x record length), index loaded (unless
//               flag 16), lock file present when flag 2 asked for one, the kernel lock of the
//               data file held and, when open for writing, the crash mark present (below)
//   positioned  every move and find stores its MoveStatus (0..3) in the slot
//   closed      index written when it changed, data and index flushed (ZUDA_SYNC), crash mark
//               removed, lock file removed, kernel lock given back, slot reset
// Reopening with other flags closes first; reopening with the same flags changes nothing.
//
// Invariants:
//  1. A file is open exactly when its slot's open flags are not 0 (OpenDataFile never stores 0;
//     a FileSet byte of 0 means "closed").
//  2. While open, the RecordBuffer is item (f - 1) of environment section 6 and is exactly
//     2 x record length bytes: half 1 the current record, half 2 the saved image (the record as
//     last read). Any other size means "not initialised" (kFileNotInit).
//  3. For a file opened with its index, live records + free-list entries == records in the data
//     file, and the data file holds whole records only; an open that finds otherwise refuses
//     the file (kIndexCmdError, resp. kDiskReadError for a cut last record, both naming Reorg)
//     instead of letting a new record overwrite one the index does not know. A file whose rebuild
//     work copy (.TMP) exists is refused too (kIndexCmdError). A rebuild repairs all three.
//  4. Writes to a file opened read-only are refused (kDiskWriteError) before the index is touched;
//     an insert writes the record before entering it in the orderings, so a failed write leaves the
//     index as it was. A write never leaves a hole and never overwrites a cut last record: record n
//     is written only over a whole record or exactly at the end of the data file.
//  5. Update and delete act on the record under the cursor only when the saved image (half 2)
//     is that record as it stands in the data file; otherwise (a cleared buffer, a cursor moved
//     by an insert) they refuse with kBadInputData rather than overwrite or unlink another record.
//  6. A lock file is removed by the close of the open that created it, or as stale: by an open
//     with the lock flag, Reorg's UnLock or a rebuild, each only when no running program holds
//     the data file (the kernel lock tells; every program that makes a lock file holds it).
//  7. A rebuild never loses records: the data file becomes its work copy (.TMP) first; when any
//     later step fails the data file and its index are put back from the work copies, and a work
//     copy left by an interrupted rebuild is put back before a new rebuild starts, never
//     overwritten.
//  8. Every record the engine reads from the data file is shown to the index (IndexNoteRead),
//     and every write hands the file's stamp over before it (IndexCheckStamp) and the written
//     image after it (IndexNoteWrite), so that the index's key cache holds what the file holds.
//     Reads and writes are positional: one platform call per record, except that records read
//     in a row under the kernel lock come from one read of a batch (the read window, which
//     every write, size change, open and close of the file empties).
//  9. Between programs. Every open of a real data file (not _UPSTAT's temporary files) holds a
//     kernel lock on it until its close: exclusive when open for writing, shared for reading;
//     the kernel gives it back when a program dies, so a lock or mark is known to be live or
//     stale, never guessed. One writer at a time: a second open for writing (or any open with
//     the lock flag beside another program) is refused with kPermissionDenied "NAME: in use by
//     another program" after a short wait. A reader beside a running writer takes no lock and
//     builds a private index from the records (the writer's index file is not current while it
//     runs); it never writes. A rebuild, Reorg's backup and restore refuse a file another program
//     has open.
// 10. The crash mark: the data file's name + "-open", made by an open for writing and removed by
//     its clean close once the index and the data are written (and flushed). An open that holds
//     the file alone and finds a mark knows that the program that last wrote the file ended
//     without closing it: the index is built again from the records (deleted records become
//     free numbers; a cut last record, the append the program died in, whose write never
//     returned, is cut off) before anything uses it, and
//     written at the clean close. A reader does the repair through an open for writing of its
//     own first; when another reader holds the file it is refused (kPermissionDenied) until they
//     are gone.
// 11. A record is never written with ESC as its first byte (kBadInputData: the rebuild would drop
//     it). A new record whose write or index entry fails is taken back (a record appended is cut
//     off, a reused number gets its deleted bytes back), a failed delete puts the record back: what
//     a caller was told failed is not in the file. A write to a data file deleted or replaced while
//     open fails with 137.
#pragma once

#include <cstdint>

#include "core/strval.h"
#include "data/dictionary.h"

namespace zuda {

inline constexpr uint16_t kRecordBufferSection = 6;  // environment section of the RecordBuffers
inline constexpr uint16_t kFileSetSection = 33;      // environment section: stack of FileSets
inline constexpr uint16_t kClosedHandle = 0xFFFF;
inline constexpr char kDeletedRecordMark = 27;       // ESC as first byte: a deleted record
inline constexpr StrVal kRestoreWord = Lit("RESTORE");
inline constexpr StrVal kLockExtension = Lit("lock");
inline constexpr StrVal kDataFileCtrlName = Lit("DataFileCtrl");  // assertion name

// OpenFlags bit values; other bits are carried along unchanged.
namespace openflag {
inline constexpr uint8_t kReadOnly = 1;
inline constexpr uint8_t kLock = 2;         // lock the file against other processes
inline constexpr uint8_t kMakeCurrent = 8;  // the file becomes _CURFIL when it is opened
inline constexpr uint8_t kNoIndex = 16;     // data file only: no key access
}  // namespace openflag

// MoveStatus values, stored in the slot after every positioning and returned by it.
using MoveStatus = uint16_t;
namespace movestatus {
inline constexpr MoveStatus kOnRecord = 0;   // positioned; the record is in the buffer
inline constexpr MoveStatus kBefore = 1;     // before the first, or stopped on the next greater key
inline constexpr MoveStatus kPastEnd = 2;    // past the last, not found, or empty file
inline constexpr MoveStatus kCleared = 3;    // buffer cleared to a blank (new) record
}  // namespace movestatus

// Flags of MoveRecord, FindRecord, DeleteRecord and InRange.
namespace moveflag {
inline constexpr uint16_t kClear = 1;         // move: clear the buffer; find: prepare a new record
inline constexpr uint16_t kReadOnBefore = 2;  // also read the record when the status is 1
inline constexpr uint16_t kBackward = 4;      // InRange: the scan moves backward
inline constexpr uint16_t kStepMask = 52;
inline constexpr uint16_t kStay = 0;
inline constexpr uint16_t kNext = 16;
inline constexpr uint16_t kPrevious = 20;
inline constexpr uint16_t kBottom = 32;
inline constexpr uint16_t kTop = 36;
}  // namespace moveflag

// Views of a RecordBuffer.
namespace bufview {
inline constexpr uint16_t kCurrent = 1;  // half 1: the current record
inline constexpr uint16_t kSaved = 2;    // half 2: the saved image
inline constexpr uint16_t kWhole = 3;    // both halves (ReadRecord: half 1, then copied to half 2)
}  // namespace bufview

// _UPSTAT bits the engine reads.
namespace upstat {
inline constexpr uint16_t kNoLocks = 2;  // no lock files; data and index are temporary files
}  // namespace upstat

// One 32-byte slot per file number 1..30. Words that no operation reads are 0 after a reset.
struct DataFileCtrl {
  int16_t current_key = 1;        // key used for positioning (1..key count)
  int16_t last_status = 2;        // MoveStatus of the last positioning
  uint16_t data_handle = kClosedHandle;
  int16_t update_base = -1;       // first item of the file's update lists in section 7, or -1
  uint8_t open_flags = 0;         // OpenFlags of the open file; 0 when closed
  uint8_t engine_state = 0;       // enginestate:: bits
  uint8_t reserved[22] = {};
};
static_assert(sizeof(DataFileCtrl) == 32);

namespace enginestate {
inline constexpr uint8_t kOwnsLock = 1;      // this open created the lock file
inline constexpr uint8_t kIndexLoaded = 2;   // the index is loaded and usable
inline constexpr uint8_t kTemporary = 4;     // opened on temporary files (_UPSTAT bit 2)
inline constexpr uint8_t kOwnsMark = 8;      // this open holds the crash mark (removed at close)
inline constexpr uint8_t kPrivateIndex = 16; // a reader beside a live writer: no kernel lock,
                                             // an index built in memory and never written
inline constexpr uint8_t kUnsynced = 32;     // records written since the last flush
}  // namespace enginestate

// ---- slots -------------------------------------------------------------------------------------

// The slot of declared file f (1 <= f <= file count); otherwise the assertion "DataFileCtrl" is
// raised and the answer is null.
DataFileCtrl* DataFileSlot(uint16_t f) noexcept;
// Resets slot f (1..30) to the closed state without touching any file (the dictionary calls it
// when it declares a file). Other numbers are ignored.
void ResetDataFileCtrl(uint16_t f) noexcept;
// Resets every slot to the closed state (a fresh run; tests). Touches no file.
void ResetAllDataFileCtrls() noexcept;
// Forgets the records of f read ahead in a batch (engine.cpp): for a caller that gives the file
// a new handle or changes it past the engine.
void DropReadWindow(uint16_t f) noexcept;
// Opens the data file of open file f again by its name, with the mode of its open, so that a
// file put in its place is the one used from now on (the index is told the new handle; its
// reload is the caller's). The kernel lock of the open goes with it: the same file keeps the
// handle that holds the lock; a file put in its place is locked as the open locked it before
// the old handle goes, and a file another program holds meanwhile is refused
// (kPermissionDenied, "in use"), the old handle staying. 0 also for a file on temporary files
// (nothing to reopen); kFileNotInit for a closed file; kFileIo when the reopen fails.
[[nodiscard]] ErrCode ReopenDataHandle(uint16_t f) noexcept;
// Start of a run: resets every slot and installs ResetDataFileCtrl as the dictionary's
// FileDeclaredHook. Call before the dictionary is loaded.
void DataEngineStart() noexcept;
// 1 <= f <= file count and the file is open.
bool DataFileIsOpen(uint16_t f) noexcept;
// 0 for a declared file, else kDataOutBound with the pending message "(File:f, Field:65535)".
[[nodiscard]] ErrCode CheckDataFile(uint16_t f) noexcept;
// Records in the data file: its size divided by the record length (a partial last record does
// not count); 0 when the file is not open.
uint32_t DataRecordCount(uint16_t f) noexcept;

// ---- record buffer and fields ------------------------------------------------------------------

// A view of half 1, half 2 or the whole buffer. It points into the environment table and is
// valid until the next change of any environment item. kFileNotInit (FILENOTINIT) when the buffer
// is not 2 x record length bytes; kDataOutBound for an undeclared file.
StrVal RecordBufferView(uint16_t f, uint16_t view) noexcept;
// The same view, writable in place (the buffer's length never changes while it is open); null
// with *error set when RecordBufferView would fail.
char* RecordBufferBytes(uint16_t f, uint16_t view, uint16_t* length, ErrCode* error) noexcept;
// The field's bytes from half 1 (view 1) or half 2 (view 2), pushed. kDataOutBound for a bad
// field number, kFileNotInit for a missing buffer; both recorded in area 13 (BufferFld).
StrVal ReadField(uint16_t f, uint16_t field, uint16_t view) noexcept;
// Converts text to the field's stored form (its type and width) and writes it into half 1.
// kDataOutBound when it does not fit or the field number is bad; recorded in area 13.
[[nodiscard]] ErrCode WriteField(uint16_t f, uint16_t field, StrVal text) noexcept;
// ResolveFieldRef of the reference NAME{FILE}, then WriteField; the reference's own result when
// it is not 0.
[[nodiscard]] ErrCode WriteFieldByRef(StrVal reference, StrVal text) noexcept;
// The key value of key k (1-based) taken from record (a text of at least the record length),
// pushed on the string area; kDataOutBound for a bad file or key.
StrVal KeyValueOf(uint16_t f, uint16_t k, StrVal record) noexcept;
// The key value of key k of the current record (half 1), pushed.
StrVal CurrentKeyValue(uint16_t f, uint16_t k) noexcept;
// Distributes value over the fields of key k in key-field order, each taking as many bytes as
// its width, written with WriteField; stops when the value is used up or at the first error.
[[nodiscard]] ErrCode PutKeyValue(uint16_t f, uint16_t k, StrVal value) noexcept;
// Fills both halves with blanks.
[[nodiscard]] ErrCode ClearRecordBuffer(uint16_t f) noexcept;
// With flags bit 1: clear, then PutKeyValue with the current key; otherwise nothing.
[[nodiscard]] ErrCode ClearAndPutKey(uint16_t f, StrVal value, uint16_t flags) noexcept;
// direction 1 copies half 1 to half 2; 2 copies half 2 to half 1.
[[nodiscard]] ErrCode CopySaved(uint16_t f, uint16_t direction) noexcept;
// 1 when half 1 differs from half 2, else 0 (0 also for a missing buffer).
uint16_t RecordChanged(uint16_t f) noexcept;
// Overwrites the view from its start with text (at most the view's length).
[[nodiscard]] ErrCode WriteRecordBuffer(uint16_t f, uint16_t view, StrVal text) noexcept;

// ---- files -------------------------------------------------------------------------------------

// Opens data file f with OpenFlags (see the opening note). The MoveStatus of the first move to
// the top (0 for a file with records, 2 for an empty one) when it opens; 0 when it is open with
// these flags already; kPermissionDenied when its lock file exists; 0xFFFF when the data file
// cannot be opened (the file layer records the error and the path); kIndexCmdError when the index
// does not account for the records of the data file or its rebuild work copy exists; kDiskReadError
// when the data file ends in a cut record; the index's result when the index does not load
// (kDiskIo, kIndexCmdError: rebuild). Flags 0 close the file (as a FileSet byte 0 does).
[[nodiscard]] ErrCode OpenDataFile(uint16_t f, uint8_t flags) noexcept;
// Closes data file f: the index is written when it changed and released, the lock file removed,
// the slot reset. Nothing for a closed file. The result of the index write.
[[nodiscard]] ErrCode CloseDataFile(uint16_t f) noexcept;
// Closes every open data file (shutdown), last file first; the first error, every file is
// closed regardless.
[[nodiscard]] ErrCode CloseAllDataFiles() noexcept;
// kPermissionDenied with "NAME: in use by another program" as pending message while another running
// program has data file f open (for reading or writing, with or without lock flags), else 0. (This
// program's own open does not count.)
[[nodiscard]] ErrCode DataFileInUse(uint16_t f) noexcept;
// Removes the lock file of f when it is stale (no running program holds the file): 0 (also when
// there is none); kPermissionDenied "in use by another program" when its program is running.
[[nodiscard]] ErrCode RemoveStaleLock(uint16_t f) noexcept;
// Cut last records that were kept, padded with blanks, by rebuilds since the program started (a caller compares the count before and after its work to tell the user).
uint32_t PaddedRecordCount() noexcept;
void NotePaddedRecord() noexcept;
// Builds a FileSet from the text (a comma list of FILE[;FLAGS] items), pushes it on section 33
// and applies it; or, for "RESTORE", pops the top set and applies the one below it (all files
// closed when none remains). kFileOpening with the item's file part for an undeclared file;
// kInternalError with "RESTORE" when the stack is empty; else the first open or close result of 128
// or more.
[[nodiscard]] ErrCode ApplyFileSet(StrVal text) noexcept;
// Applies a FileSet (one byte per declared file, 0 closed, else the OpenFlags) without touching
// the stack: for f from the file count down to 1, open or close.
[[nodiscard]] ErrCode ApplyFileSetBytes(StrVal set) noexcept;

// Called by the rebuild after each record of the work copy has been read.
using RebuildProgress = void (*)(uint32_t records_read, StrVal key_text, void* context) noexcept;
// Rebuilds file f from its records: deleted records are dropped and the live ones inserted in
// their old order (record numbers 0..n-1), with a fresh index; a cut last record is no record.
// A file open in this run is closed first; the file is closed afterwards. 0, kPermissionDenied when
// another program holds its lock file, kFileIo for a work copy that cannot be read or set aside, or
// the first insert or index error (with the record's key text as pending message); on any failure
// the data file and index are what they were before (invariant 7).
[[nodiscard]] ErrCode RebuildDataFile(uint16_t f, RebuildProgress progress, void* context) noexcept;

// current key: 1..key count. SetCurrentKey(f, 0xFFFF) keeps the current key (1 when it is 0);
// the value stored is returned (0 for an undeclared file).
uint16_t CurrentKey(uint16_t f) noexcept;
uint16_t SetCurrentKey(uint16_t f, uint16_t k) noexcept;

// The slot, a copy of the whole RecordBuffer (pushed on the string area: it lives in the
// caller's frame) and the index cursor.
struct PositionSnapshot {
  DataFileCtrl slot;
  StrVal buffer;              // the copy; empty when the file had no buffer
  int32_t cursor_record = 0;  // index cursor: record at the cursor, F, N and the position
  int32_t cursor_free = 0;
  int32_t cursor_live = 0;
  int32_t cursor_position = 0;
  bool has_cursor = false;
};
// kDataOutBound for an undeclared file; the copy's error (kOutOfMemory) when the area is full.
[[nodiscard]] ErrCode TakeSnapshot(uint16_t f, PositionSnapshot* snapshot) noexcept;
// Writes the buffer back, then the slot, then the cursor (when the index is still loaded).
[[nodiscard]] ErrCode RestoreSnapshot(uint16_t f, const PositionSnapshot& snapshot) noexcept;

// ---- records -----------------------------------------------------------------------------------

// Reads record `record` into half 1 (view 1), half 2 (view 2) or half 1 and then half 2 (view 3).
// kDiskReadError (DISKREADERROR) when fewer than record length bytes are read; kFileNotInit when
// not open.
[[nodiscard]] ErrCode ReadRecord(uint16_t f, uint32_t record, uint16_t view) noexcept;
// Reads record `record` into buffer (at least the record length) without touching the
// RecordBuffer: the index's key comparisons read records this way. kDiskReadError on a short read.
[[nodiscard]] ErrCode ReadRecordBytes(uint16_t f, uint32_t record, char* buffer, uint16_t size) noexcept;
// Writes half 1 at record x record length. kDiskWriteError (DISKWRITERROR, area 18) for a short
// write, for a file opened read-only, and for a record beyond the end of the data file (which would
// leave a hole of undefined records).
[[nodiscard]] ErrCode WriteRecord(uint16_t f, uint32_t record) noexcept;
// Clears (flags bit 1, status 3) or steps the cursor of the current key by flags & 52 and reads
// the record on status 0 (or 1 with flags bit 2). The MoveStatus, or a read error.
uint16_t MoveRecord(uint16_t f, uint16_t flags) noexcept;
// Sets current key k (0xFFFF keeps it) and searches it for value (first of equal keys, compared
// over the value's length, at most the key length). On 0 (or 1 with flags bit 2) the record is
// read; otherwise with flags bit 1 a new record is prepared with the value in the key's fields.
uint16_t FindRecord(uint16_t f, uint16_t k, StrVal value, uint16_t flags) noexcept;
// Inserts half 1 as a new record: 0, 6 (the key value was present already; the new record stays
// inserted after it; files without a field N_LINE only) or an error.
[[nodiscard]] ErrCode InsertRecord(uint16_t f) noexcept;
// Rewrites the record under the cursor when half 1 differs from half 2 and moves it in every
// ordering whose key value changed. Half 2 is not refreshed. kBadInputData when half 2 is not the
// record under the cursor (invariant 5); kDiskWriteError for a read-only file.
[[nodiscard]] ErrCode UpdateRecord(uint16_t f) noexcept;
// Deletes the record under the cursor (ESC mark, number to the free list): 0 or an error. With
// flags bit 2 the file is then positioned on the next record by a find of the old key value
// with these flags, whose MoveStatus is the result.
[[nodiscard]] ErrCode DeleteRecord(uint16_t f, uint16_t flags) noexcept;
// The last status when it is above 1; else 0 (in range) or 2 (out of range) from comparing
// limit with the leading bytes of the current key value; flags bit 4: moving backward.
uint16_t InRange(uint16_t f, uint16_t flags, StrVal limit) noexcept;

}  // namespace zuda
