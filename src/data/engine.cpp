// The record engine: DataFileCtrl slots, record buffers, fields, record reads and writes, open
// and close with lock files, positioning, insert, update, delete and snapshots (engine.h says
// the states and invariants; file sets live in file_sets.cpp, the rebuild in rebuild.cpp).
//
// The RecordBuffer is an environment item that is written in place: its length never changes
// while the file is open, so a pointer into it stays valid until some other item changes. Every
// routine therefore fetches the buffer again after any call that may record an error or
// convert a value (both can write environment items).
#include "data/engine.h"

#include <algorithm>
#include <cstring>

#include "core/env_table.h"
#include "core/error_record.h"
#include "core/string_area.h"
#include "core/text.h"
#include "data/dictionary.h"
#include "data/engine_internal.h"
#include "data/index.h"
#include "data/storage.h"
#include "expr/store.h"
#include "format/fields.h"
#include "messages/report.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace zuda {

namespace {

DataFileCtrl g_slots[kMaxDataFiles];

constexpr StrVal kLineFieldName = Lit("N_LINE");
constexpr StrVal kMarkSuffix = Lit("-open");
constexpr StrVal kInUseText = Lit(": in use by another program");
constexpr StrVal kRunReorgText =
    Lit(" does not match its data file: rebuild it with Reorganization (/RUN:'Reorg')");
constexpr StrVal kDeletedMarkText =
    Lit("a record cannot begin with the byte 27 (ESC), which marks deleted records");
constexpr StrVal kMarkText = Lit("");  // empty: it can be made on a full device
constexpr StrVal kCutRecordText =
    Lit(": its last record is cut short: rebuild it with Reorganization (/RUN:'Reorg')");
constexpr StrVal kRemovedText = Lit(": the data file was deleted or replaced while open");
constexpr int kLockAttempts = 20;   // a writer's tries for a file another program holds
constexpr uint32_t kLockPause = 10;  // milliseconds between them
uint32_t g_padded_records = 0;       // cut last records a rebuild padded since the start

bool usesLocks() noexcept {
  return (static_cast<uint16_t>(IntegerVar(sysint::kUpStat)) & upstat::kNoLocks) == 0;
}

ErrCode bufferError(ErrCode code) noexcept {
  return RecordError(kRecordIf, ErrorArea::kBufferField, code, code);
}

// The whole buffer of a checked file and its record length; kFileNotInit when the buffer is not
// 2 x record length bytes.
ErrCode bufferOf(uint16_t f, char** bytes, uint16_t* record_length) noexcept {
  const uint16_t length = FileRecordLength(f);
  const StrVal item = EnvRead(kRecordBufferSection, static_cast<uint16_t>(f - 1));
  if (length == 0 || item.IsError() || item.length != 2u * length) {
    return bufferError(err::kFileNotInit);
  }
  *bytes = const_cast<char*>(item.text);
  *record_length = length;
  return 0;
}

// The open data handle of a checked file; kFileNotInit when it is closed.
ErrCode handleOf(uint16_t f, uint16_t* handle) noexcept {
  const DataFileCtrl& slot = engine_detail::SlotOf(f);
  if (slot.data_handle == kClosedHandle) return bufferError(err::kFileNotInit);
  *handle = slot.data_handle;
  return 0;
}

// Key operations need the index: kFileNotInit for a closed file or one opened without it.
ErrCode indexedHandle(uint16_t f) noexcept {
  uint16_t handle = 0;
  if (const ErrCode rc = handleOf(f, &handle)) return rc;
  if (engine_detail::SlotOf(f).open_flags & openflag::kNoIndex) {
    return bufferError(err::kFileNotInit);
  }
  return StorageUsable(f);
}

uint16_t keyOf(const DataFileCtrl& slot) noexcept {
  return slot.current_key > 0 ? static_cast<uint16_t>(slot.current_key) : 1;
}

// Byte position of a record, or false when it is beyond the 32-bit positions of the file layer.
bool recordPosition(uint32_t record, uint16_t length, uint32_t* position) noexcept {
  const uint64_t at = static_cast<uint64_t>(record) * length;
  if (at + length >= 0xFFFFFFFFull) return false;
  *position = static_cast<uint32_t>(at);
  return true;
}

// Whether this program holds the open file of slot under its kernel lock, so that no other
// program writes it while it is open: not for temporary files (no locks) nor for a reader beside
// a writer (private index).
bool heldAlone(const DataFileCtrl& slot) noexcept {
  return (slot.engine_state & (enginestate::kTemporary | enginestate::kPrivateIndex)) == 0;
}

// ---- reads in batches ----------------------------------------------------------------------
// Records read in a row (record n, then n + 1: a scan in record order, a walk of a file whose
// records stand in key order) are read together: one platform read fills the window with the
// records from n + 1 on, and the next reads are copies from it. Only under the file's kernel
// lock (no other program writes the file then); the window goes with every write, size change,
// open, close and new handle of its file, so it never holds what the file no longer holds.
// Every record taken from it is still shown to the index (IndexNoteRead) as a read one is.

constexpr uint32_t kWindowBytes = 32768;

struct ReadWindow {
  uint16_t file = 0;       // 0: empty
  uint16_t handle = kClosedHandle;
  uint32_t first = 0;      // records first .. first + count - 1 are held
  uint32_t count = 0;
  uint32_t last_read = 0xFFFFFFFF;  // the record read last from file (a run of reads in a row)
  uint16_t last_file = 0;
  char bytes[kWindowBytes];
};
ReadWindow g_window;

// ---- small files in memory -------------------------------------------------------------------
// A file of at most kSmallFileBytes read under its kernel lock is held in memory in pages of
// kPageBytes, each read with one platform read when a record of it is first asked for: a walk in
// key order reads scattered record numbers, and those reads become copies. The pages go exactly
// when the window goes (every write, size change, open, close and new handle of the file). A
// page is read only after kWarmReads reads since then: a program that reads a record or two
// between its writes (find, update) reads them as before, not a page each time.

constexpr uint32_t kPageBytes = 8192;
constexpr uint32_t kSmallFileBytes = 512 * 1024;
constexpr uint32_t kPageCount = kSmallFileBytes / kPageBytes;  // 64: one bit each in `filled`
constexpr uint32_t kMinPerPage = 4;   // longer records are read one by one
constexpr uint32_t kWarmReads = 8;

struct SmallFile {
  uint16_t file = 0;  // 0: none
  uint16_t handle = kClosedHandle;
  uint16_t length = 0;
  uint32_t per_page = 0;  // records in a page
  uint32_t records = 0;   // records in the file, once sized
  bool sized = false;
  bool refused = false;   // too large (or not sizeable): read one by one until the next drop
  uint32_t reads = 0;     // reads since the last drop
  uint64_t filled = 0;    // bit p: page p holds its records
};
SmallFile g_small;
char g_small_bytes[kSmallFileBytes];  // page p at p * kPageBytes

void dropSmall() noexcept { g_small = SmallFile{}; }

// Record `record` of f into out from its page, reading the page when needed; false when the
// file is not held in memory (the caller reads the record itself).
bool fromSmallFile(uint16_t f, uint16_t handle, uint32_t record, uint16_t length,
                   char* out) noexcept {
  SmallFile& s = g_small;
  if (s.file != f || s.handle != handle || s.length != length) {
    dropSmall();
    s.file = f;
    s.handle = handle;
    s.length = length;
    s.per_page = kPageBytes / length;
    s.refused = s.per_page < kMinPerPage;
  }
  if (s.refused) return false;
  ++s.reads;
  const uint32_t page = record / s.per_page;
  if (page >= kPageCount) return false;
  const uint32_t first = page * s.per_page;
  char* bytes = g_small_bytes + static_cast<size_t>(page) * kPageBytes;
  if ((s.filled >> page & 1u) == 0) {
    if (s.reads < kWarmReads) return false;
    if (!s.sized) {
      uint64_t size = 0;
      uint64_t links = 0;
      if (!FileSizeAndLinks(handle, &size, &links) || size > kSmallFileBytes) {
        s.refused = true;
        return false;
      }
      s.records = static_cast<uint32_t>(size / length);
      s.sized = true;
    }
    if (record >= s.records) return false;
    const uint32_t count = std::min(s.per_page, s.records - first);
    const auto want = static_cast<uint16_t>(count * length);
    if (FileReadAt(handle, first * length, want, bytes) != want) return false;
    s.filled |= uint64_t{1} << page;
  }
  if (record >= s.records) return false;
  std::memcpy(out, bytes + static_cast<size_t>(record - first) * length, length);
  return true;
}

// The record read last from a file held under its lock, kept as long as the window would be:
// an update or a delete reads the record under the cursor again (to verify it) right after the
// find or move that read it.
constexpr uint16_t kLastRecordBytes = 1024;

struct LastRecord {
  uint16_t file = 0;  // 0: none
  uint16_t handle = kClosedHandle;
  uint16_t length = 0;
  uint32_t record = 0;
  char bytes[kLastRecordBytes];
};
LastRecord g_last_record;

void dropWindow(uint16_t f) noexcept {
  if (g_last_record.file == f) g_last_record.file = 0;
  if (g_window.file == f) {
    g_window.file = 0;
    g_window.count = 0;
  }
  if (g_window.last_file == f) g_window.last_file = 0;
  if (g_small.file == f) dropSmall();
}

// The window's copy of record `record` of f into out, or false.
bool fromWindow(uint16_t f, uint16_t handle, uint32_t record, uint16_t length, char* out) noexcept {
  if (g_window.file != f || g_window.handle != handle || record < g_window.first ||
      record - g_window.first >= g_window.count) {
    return false;
  }
  std::memcpy(out, g_window.bytes + static_cast<size_t>(record - g_window.first) * length, length);
  return true;
}

// Record `record` of f into out with one read of the records from it on into the window.
bool fillWindow(uint16_t f, uint16_t handle, uint32_t record, uint16_t length, uint32_t position,
                char* out) noexcept {
  const uint32_t per_window = kWindowBytes / length;
  if (per_window < 2) return false;
  const uint64_t room = 0xFFFFFFFEull - position;
  const auto bytes = static_cast<uint16_t>(
      std::min<uint64_t>(std::min<uint64_t>(per_window * length, room), 0xFFFE) / length * length);
  g_window.file = 0;
  const uint16_t got = FileReadAt(handle, position, bytes, g_window.bytes);
  if (got == 0xFFFF || got < length) return false;
  g_window.file = f;
  g_window.handle = handle;
  g_window.first = record;
  g_window.count = got / length;
  std::memcpy(out, g_window.bytes, length);
  return true;
}

// Reads record `record` of a checked open file into a fresh string of the area: the bytes, or
// the error value kDiskReadError (recorded, with the data path as pending message).
StrVal readToArea(uint16_t f, uint32_t record) noexcept {
  if (IsTableFile(f)) return table_engine::ReadToArea(f, record);
  uint16_t handle = 0;
  if (const ErrCode rc = handleOf(f, &handle)) return ErrStr(rc);
  const uint16_t length = FileRecordLength(f);
  uint32_t position = 0;
  char* scratch = nullptr;
  if (length == 0 || !recordPosition(record, length, &position) ||
      (scratch = AreaPushBytes(length, 255)) == nullptr) {
    return ErrStr(engine_detail::DataFileError(err::kDiskReadError, f, FilePathKind::kData));
  }
  const bool held = heldAlone(engine_detail::SlotOf(f));
  const bool in_row = held && g_window.last_file == f && record == g_window.last_read + 1;
  g_window.last_file = f;
  g_window.last_read = record;
  LastRecord& last = g_last_record;
  const bool again = held && last.file == f && last.handle == handle && last.record == record &&
                     last.length == length;
  if (again) {
    std::memcpy(scratch, last.bytes, length);
  } else if (!(held && fromSmallFile(f, handle, record, length, scratch)) &&
             !(held && fromWindow(f, handle, record, length, scratch)) &&
             !(in_row && fillWindow(f, handle, record, length, position, scratch))) {
    const uint16_t got = FileReadAt(handle, position, length, scratch);
    if (got != length) {
      return ErrStr(engine_detail::DataFileError(err::kDiskReadError, f, FilePathKind::kData));
    }
  }
  if (held && !again && length <= kLastRecordBytes) {
    last.file = f;
    last.handle = handle;
    last.record = record;
    last.length = length;
    std::memcpy(last.bytes, scratch, length);
  }
  const StrVal image{scratch, length};
  IndexNoteRead(f, static_cast<int32_t>(record), image);
  return image;
}

// The record number under the cursor, verified: the saved image (half 2) must be that record
// as it stands in the data file, so that an update or delete never touches another record.
ErrCode recordUnderCursor(uint16_t f, int32_t* record) noexcept {
  const uint16_t key = keyOf(engine_detail::SlotOf(f));
  const int32_t at = IndexRecordAtCursor(f, key);
  if (at == kNoRecord) return RecordError(kRecordIf, ErrorArea::kDataFile, err::kBadInputData,
                                          err::kBadInputData);
  AreaFrame frame;
  const StrVal stored = readToArea(f, static_cast<uint32_t>(at));
  if (const ErrCode rc = StrCheck(stored)) return rc;
  const StrVal saved = RecordBufferView(f, bufview::kSaved);
  if (const ErrCode rc = StrCheck(saved)) return rc;
  if (!StrEqual(stored, saved)) {
    return RecordError(kRecordIf, ErrorArea::kDataFile, err::kBadInputData, err::kBadInputData);
  }
  *record = at;
  return 0;
}

// The crash mark of f: the data file's name + "-open" (pushed). It exists from the open of the
// data file for writing until its clean close; found at an open that holds the file alone, it
// says that the program which last wrote the file ended without closing it, so the index file
// may miss what was done (see the opening note of engine.h).
StrVal markName(uint16_t f) noexcept {
  AreaFrame frame;
  const StrVal data = FilePath(f, FilePathKind::kData);
  if (data.IsError()) return data;
  return frame.Return(AreaConcat(data, kMarkSuffix));
}

bool writable(uint8_t flags) noexcept { return (flags & openflag::kReadOnly) == 0; }

// Flushes the data file of an open slot when records were written since its last flush.
ErrCode syncData(DataFileCtrl& slot) noexcept {
  if ((slot.engine_state & enginestate::kUnsynced) == 0) return 0;
  slot.engine_state &= static_cast<uint8_t>(~enginestate::kUnsynced);
  if (FileSyncPolicy() == SyncPolicy::kOff) return 0;
  return FileSync(slot.data_handle);
}

ErrCode closeFile(uint16_t f) noexcept {
  DataFileCtrl& slot = engine_detail::SlotOf(f);
  dropWindow(f);
  if (slot.data_handle == kClosedHandle) {
    slot = DataFileCtrl{};
    return 0;
  }
  if (IsTableFile(f)) return table_engine::Close(f);
  // The index and the data are on the device before the mark goes, and the mark goes before the
  // kernel lock (the data file's handle) is given back: whoever takes the file next finds it
  // either closed cleanly or marked.
  ErrCode rc = 0;
  if ((slot.open_flags & openflag::kNoIndex) == 0) rc = IndexClose(f);
  const ErrCode synced = syncData(slot);
  if (rc == 0) rc = synced;
  AreaFrame frame;
  if ((slot.engine_state & enginestate::kOwnsMark) && rc == 0) (void)FileDelete(markName(f));
  if (slot.engine_state & enginestate::kOwnsLock) (void)FileDelete(engine_detail::LockFileName(f));
  FileClose(slot.data_handle);
  slot = DataFileCtrl{};
  return rc;
}

// Undoes a half-done open: the data handle (when given) and the lock file of this open go, the
// slot is reset. Returns code.
ErrCode abandonOpen(uint16_t f, uint16_t handle, ErrCode code) noexcept {
  DataFileCtrl& slot = engine_detail::SlotOf(f);
  dropWindow(f);
  if (slot.engine_state & enginestate::kOwnsLock) {
    AreaFrame frame;
    (void)FileDelete(engine_detail::LockFileName(f));
  }
  if (!FileOpenFailed(handle)) FileClose(handle);
  const int16_t update_base = slot.update_base;  // loaded update lists stay with the file
  slot = DataFileCtrl{};
  slot.update_base = update_base;
  return code;
}

// kPermissionDenied with "NAME: in use by another program" as pending message.
ErrCode inUse(uint16_t f) noexcept {
  AreaFrame frame;
  const StrVal name = FilePath(f, FilePathKind::kName);
  SetPendingMessage(err::kPermissionDenied,
                    AreaConcat(name.IsError() ? kEmptyText : name, kInUseText), false);
  return RecordError(kRecordIf, ErrorArea::kDataFile, err::kPermissionDenied,
                     err::kPermissionDenied);
}

// A data or index file that exists but does not open: kPermissionDenied with its path (a file the
// user may not write), else code.
ErrCode refusedOpen(StrVal path, ErrCode code) noexcept {
  if (FileExists(path) != 0) return code;
  ClearLastError();
  SetPendingMessage(err::kPermissionDenied, path, false);
  return RecordError(kRecordIf, ErrorArea::kDataFile, err::kPermissionDenied,
                     err::kPermissionDenied);
}

// kIndexCmdError for an index that does not match its data file, with a message that names the
// repair.
ErrCode indexMismatch(uint16_t f, ErrCode code) noexcept {
  AreaFrame frame;
  const StrVal path = FilePath(f, FilePathKind::kIndex);
  SetPendingMessage(code, AreaConcat(path.IsError() ? kEmptyText : path, kRunReorgText), false);
  return RecordError(kRecordIf, ErrorArea::kDataFile, code, code);
}

// A lock file that no running program holds: its program ended without closing the file. Every
// program that makes a lock file holds a kernel lock on the data file for as long as the file is
// open, so the lock file is stale exactly when the data file can be locked alone now (or this
// program has it open for writing, which no other program can then do).
bool lockFileIsStale(uint16_t f) noexcept {
  const DataFileCtrl& slot = engine_detail::SlotOf(f);
  if (slot.open_flags != 0) {
    return writable(slot.open_flags) && (slot.engine_state & enginestate::kPrivateIndex) == 0;
  }
  AreaFrame frame;
  return FileLockProbe(FilePath(f, FilePathKind::kData)) == 0;
}

// The kernel lock of an open: exclusive for writing, shared for reading. A writer that finds
// the file held waits a little (another program may be closing it) and is then refused
// (kPermissionDenied). A reader that finds a writer holding it goes on without a lock on a private
// index (private set), unless it asked for the lock file, which excludes every other program.
ErrCode takeKernelLock(uint16_t f, uint16_t handle, uint8_t flags, bool* private_reader) noexcept {
  *private_reader = false;
  const bool exclusive = writable(flags);
  for (int attempt = 0;; ++attempt) {
    const ErrCode rc = FileTryLock(handle, exclusive);
    if (rc == 0) return 0;
    if (rc != err::kPermissionDenied) return engine_detail::DataFileError(rc, f, FilePathKind::kData);
    if (!exclusive && (flags & openflag::kLock) == 0) {
      *private_reader = true;
      return 0;
    }
    if (attempt >= kLockAttempts) return inUse(f);
    SleepMilliseconds(kLockPause);
  }
}

// The program that last wrote a file ended without closing it (its crash mark is stale) and the
// data file ends in a cut record: a record being appended when the program died (a kill can cut
// a write short at a page boundary). Its write never returned, so no one was told it was saved:
// the cut bytes are taken off, and the file holds whole records only. 0, or kDiskWriteError.
ErrCode cutOffUnfinished(uint16_t f, uint16_t handle) noexcept {
  const uint16_t length = FileRecordLength(f);
  const uint32_t size = FileSize(handle);
  if (length == 0 || size % length == 0) return 0;
  dropWindow(f);
  if (FileSetSize(handle, size - size % length) != 0) {
    return engine_detail::DataFileError(err::kDiskWriteError, f, FilePathKind::kData);
  }
  return 0;
}

// kDiskReadError for a data file that is not a whole number of records, naming the repair.
ErrCode cutRecord(uint16_t f) noexcept {
  AreaFrame frame;
  const StrVal path = FilePath(f, FilePathKind::kData);
  SetPendingMessage(err::kDiskReadError,
                    AreaConcat(path.IsError() ? kEmptyText : path, kCutRecordText), false);
  return RecordError(kRecordIf, ErrorArea::kDataFile, err::kDiskReadError, err::kDiskReadError);
}

// The repair of a file whose mark is stale, by an open of its own: the data file alone and for
// writing, an unfinished last record cut off, the index built from the records and written, the mark
// removed. 0; kPermissionDenied while another program reads the file (the next open after it has
// closed the file repairs it); the codes of the index.
ErrCode repairStale(uint16_t f) noexcept {
  AreaFrame frame;
  const StrVal path = FilePath(f, FilePathKind::kData);
  if (const ErrCode rc = StrCheck(path)) return rc;
  const uint16_t handle = FileOpen(path, fileflag::kReadWrite | fileflag::kQuiet);
  if (FileOpenFailed(handle)) {
    return refusedOpen(path, engine_detail::DataFileError(err::kFileIo, f, FilePathKind::kData));
  }
  ErrCode rc = FileTryLock(handle, true);
  if (rc == err::kPermissionDenied) {
    FileClose(handle);
    return inUse(f);
  }
  if (rc != 0) rc = engine_detail::DataFileError(rc, f, FilePathKind::kData);
  if (rc == 0) rc = cutOffUnfinished(f, handle);
  if (rc == 0) {
    rc = IndexOpen(f, handle, IndexOpenMode::kRebuild);
    if (rc == 0xFFFF) rc = refusedOpen(FilePath(f, FilePathKind::kIndex), rc);
    if (rc == 0) rc = IndexClose(f);
  }
  if (rc == 0 && FileSyncPolicy() != SyncPolicy::kOff) rc = FileSync(handle);
  if (rc == 0) (void)FileDelete(markName(f));
  FileClose(handle);
  return rc;
}

// Opens the data file: read-only without creating it, else read/write with creation; a missing
// file opened read-only is first created empty. The handle, or 0xFFFF (the file layer records
// the last attempt's error and the path; a file that exists but may not be opened so gives
// kPermissionDenied with its path instead).
uint16_t openDataHandle(StrVal path, bool read_only) noexcept {
  // Nothing here uses the access time of a data file; keeping it would cost a read after a
  // write an update of the file's times.
  const uint16_t mode =
      (read_only ? fileflag::kReadOnly : fileflag::kReadWrite) | fileflag::kNoAccessTime;
  uint16_t handle = FileOpen(path, mode | fileflag::kQuiet);
  if (!FileOpenFailed(handle)) return handle;
  if (FileExists(path) == 0) return refusedOpen(path, 0xFFFF);
  // A new data file may live in a folder that does not exist yet (the device's "\My Documents"
  // always exists on the handheld; a fresh device root has nothing): make it first.
  {
    AreaFrame frame;
    const StrVal folder = PathParts(path, part::kDrive | part::kDirectory);
    if (!folder.IsError() && folder.length != 0) (void)MakeFolderPath(folder);
  }
  if (read_only) {
    const uint16_t created = FileOpen(path, fileflag::kReadWrite | fileflag::kQuiet);
    if (!FileOpenFailed(created)) FileClose(created);
  }
  handle = FileOpen(path, mode);
  return FileOpenFailed(handle) ? 0xFFFF : handle;
}

}  // namespace

// ---- shared pieces --------------------------------------------------------------------------

namespace engine_detail {

ErrCode ResolveChecked(uint16_t* f) noexcept {
  *f = ResolveFile(*f);
  return CheckFieldNumber(*f, 0xFFFF);
}

DataFileCtrl& SlotOf(uint16_t f) noexcept { return g_slots[f - 1]; }

bool CrashMarkPresent(uint16_t f) noexcept {
  AreaFrame frame;
  const StrVal mark = markName(f);
  return !mark.IsError() && FileExists(mark) == 0;
}

ErrCode CutOffUnfinishedRecord(uint16_t f, uint16_t handle) noexcept {
  return cutOffUnfinished(f, handle);
}

StrVal LockFileName(uint16_t f) noexcept {
  AreaFrame frame;
  return frame.Return(AreaConcat(FilePath(f, FilePathKind::kName), Lit(".lock")));
}

ErrCode InUse(uint16_t f) noexcept { return inUse(f); }

ErrCode DataFileError(ErrCode code, uint16_t f, FilePathKind kind) noexcept {
  {
    AreaFrame frame;
    const StrVal path = FilePath(f, kind);
    if (!path.IsError()) SetPendingMessage(code, path, false);
  }
  return RecordError(kRecordIf, ErrorArea::kDataFile, code, code);
}

ErrCode OpenFile(uint16_t f, uint8_t flags, bool for_rebuild) noexcept {
  if (flags & openflag::kMakeCurrent) SelectCurrentFile(f);
  if (const ErrCode rc = ResolveChecked(&f)) return rc;
  if (flags == 0) return CloseDataFile(f);
  DataFileCtrl& slot = SlotOf(f);
  if (slot.open_flags == flags) return 0;
  if (DatabaseSetting().length != 0 && usesLocks()) return table_engine::Open(f, flags);

  AreaFrame frame;
  const bool guarded = usesLocks();  // kernel locks, lock files and marks: real files only
  const bool lock = (flags & openflag::kLock) != 0 && guarded;
  // The lock check comes first: a refused open leaves an open file as it was. A lock file that
  // no running program holds is stale (its program ended without closing the file): it goes.
  if (lock) {
    const StrVal lock_name = LockFileName(f);
    if (FileExists(lock_name) == 0) {
      if ((slot.engine_state & enginestate::kOwnsLock) != 0 || !lockFileIsStale(f)) {
        return inUse(f);
      }
      (void)FileDelete(lock_name);
    }
  }
  // A work copy left by an interrupted rebuild holds records the data file may lack: the file
  // is not used until a rebuild has put it back.
  if (!for_rebuild && guarded && FileExists(FilePath(f, FilePathKind::kWork)) == 0) {
    return DataFileError(kIndexDamaged, f, FilePathKind::kWork);
  }
  if (slot.open_flags != 0) {
    if (closeFile(f) != 0) return 0xFFFF;
  }

  const uint16_t length = FileRecordLength(f);
  if (length == 0 || 2u * length > 0xFFFFu) return bufferError(err::kFileNotInit);
  if (const ErrCode rc = EnvWrite(kRecordBufferSection, static_cast<uint16_t>(f - 1),
                                  AreaPush(static_cast<uint16_t>(2 * length), ' '))) {
    return rc;
  }
  if (lock) {
    // Made only when absent, in one step: of two programs that passed the check above at the
    // same time, the second is refused here.
    const ErrCode made = FileCreateNew(LockFileName(f), Lit(" "));
    if (made != 0) {
      SetPendingMessage(made, LockFileName(f), false);
      return RecordError(kRecordIf, ErrorArea::kDataFile, made, made);
    }
    slot.engine_state |= enginestate::kOwnsLock;
  }

  const StrVal path = FilePath(f, guarded ? FilePathKind::kData : FilePathKind::kTemp);
  if (path.IsError()) return abandonOpen(f, 0xFFFF, StrCheck(path));
  const uint16_t handle = openDataHandle(path, !writable(flags));
  if (FileOpenFailed(handle)) return abandonOpen(f, 0xFFFF, handle);
  dropWindow(f);
  slot.data_handle = handle;
  if (!guarded) slot.engine_state |= enginestate::kTemporary;

  // Live or stale is told by the kernel lock: a mark found while this open holds the file (a
  // writer alone, or a reader beside no writer) is the mark of a program that ended without
  // closing it, and the index file may miss what that program did.
  bool private_reader = false;
  bool stale = false;
  if (guarded) {
    if (const ErrCode rc = takeKernelLock(f, handle, flags, &private_reader)) {
      return abandonOpen(f, handle, rc);
    }
    if (private_reader) slot.engine_state |= enginestate::kPrivateIndex;
    stale = !private_reader && FileExists(markName(f)) == 0;
  }
  if (stale && !writable(flags)) {
    // The repair writes the index (and may cut off an unfinished record), which needs the file alone and
    // open for writing: done by an open of its own, then this open is made again.
    abandonOpen(f, handle, 0);
    if (const ErrCode rc = repairStale(f)) return rc;
    return OpenFile(f, flags, for_rebuild);
  }

  if ((flags & openflag::kNoIndex) == 0) {
    IndexOpenMode mode = IndexOpenMode::kLoad;
    if (private_reader) mode = IndexOpenMode::kPrivate;
    else if (stale) mode = IndexOpenMode::kRebuild;
    else if (!writable(flags)) mode = IndexOpenMode::kReadOnly;
    if (stale) {
      if (const ErrCode rc = cutOffUnfinished(f, handle)) return abandonOpen(f, handle, rc);
    }
    const uint32_t size = FileSize(handle);
    if (mode != IndexOpenMode::kPrivate && size % length != 0) {
      return abandonOpen(f, handle, cutRecord(f));
    }
    if (const ErrCode rc = IndexOpen(f, handle, mode)) {
      if (rc == kIndexDamaged || rc == err::kDiskIo) return abandonOpen(f, handle, indexMismatch(f, rc));
      if (rc == 0xFFFF) return abandonOpen(f, handle, refusedOpen(FilePath(f, FilePathKind::kIndex), rc));
      return abandonOpen(f, handle, rc);
    }
    // Every record of the data file is live or free: otherwise the index was not written after
    // records were added, and the next new record would overwrite one of them.
    const int64_t known = static_cast<int64_t>(IndexLiveCount(f)) + IndexFreeCount(f);
    if (mode != IndexOpenMode::kPrivate && known != static_cast<int64_t>(size / length)) {
      (void)IndexClose(f);
      return abandonOpen(f, handle, indexMismatch(f, kIndexDamaged));
    }
    slot.engine_state |= enginestate::kIndexLoaded;
    // Under its kernel lock no other program writes the file: the key cache needs no stamps.
    IndexSetDataGuarded(f, guarded && !private_reader);
  }
  // The mark is made once the file is known sound; a stale one found above stays and is this
  // open's from now on (the repaired index is written at the clean close).
  if (guarded && writable(flags) && !private_reader) {
    if (stale && (flags & openflag::kNoIndex) != 0) {
      // Opened without its index, the repair cannot be made now: the mark stays for the next
      // open with the index.
    } else {
      if (!stale) {
        const StrVal mark = markName(f);
        const ErrCode made = FileCreateNew(mark, kMarkText);
        if (made != 0 && made != err::kPermissionDenied) {  // kPermissionDenied: left by a removed file
          if ((flags & openflag::kNoIndex) == 0) (void)IndexClose(f);
          return abandonOpen(f, handle, DataFileError(err::kFileIo, f, FilePathKind::kData));
        }
      }
      slot.engine_state |= enginestate::kOwnsMark;
    }
  }
  slot.open_flags = flags;
  return MoveRecord(f, moveflag::kTop);
}

}  // namespace engine_detail

// ---- slots ------------------------------------------------------------------------------------

void DropReadWindow(uint16_t f) noexcept { dropWindow(f); }

ErrCode ReopenDataHandle(uint16_t f) noexcept {
  if (const ErrCode rc = engine_detail::ResolveChecked(&f)) return rc;
  DataFileCtrl& slot = g_slots[f - 1];
  if (slot.open_flags == 0 || slot.data_handle == kClosedHandle) return err::kFileNotInit;
  if (slot.engine_state & enginestate::kTemporary) return 0;
  AreaFrame frame;
  const StrVal path = FilePath(f, FilePathKind::kData);
  if (path.IsError()) return err::kFileIo;
  const uint16_t mode =
      (writable(slot.open_flags) ? fileflag::kReadWrite : fileflag::kReadOnly) |
      fileflag::kNoAccessTime;
  // The new handle is opened before the old one is closed: a failing reopen keeps the file
  // usable as it was.
  const uint16_t handle = FileOpen(path, mode);
  if (FileOpenFailed(handle) || FileIsConsole(handle)) return err::kFileIo;
  if (heldAlone(slot)) {
    // The kernel lock belongs to the old handle. The same file under the name: the old handle
    // stays (closing it would give the lock away). Another file: locked first (a lock on one
    // file never conflicts with a lock on another), then the old handle goes.
    FileStamp now;
    FileStamp before;
    if (FileStampOf(handle, &now) && FileStampOf(slot.data_handle, &before) &&
        now.inode == before.inode && before.links != 0) {
      FileClose(handle);
      dropWindow(f);
      return 0;
    }
    bool private_reader = false;
    const ErrCode rc = takeKernelLock(f, handle, slot.open_flags, &private_reader);
    if (rc != 0 || private_reader) {
      FileClose(handle);
      return rc != 0 ? rc : inUse(f);
    }
  }
  FileClose(slot.data_handle);
  dropWindow(f);
  slot.data_handle = handle;
  if ((slot.open_flags & openflag::kNoIndex) == 0) IndexSetDataHandle(f, handle);
  return 0;
}

DataFileCtrl* DataFileSlot(uint16_t f) noexcept {
  if (!IsDeclaredFile(f)) {
    Assertion(0, kDataFileCtrlName);
    return nullptr;
  }
  return &g_slots[f - 1];
}

void ResetDataFileCtrl(uint16_t f) noexcept {
  if (f >= 1 && f <= kMaxDataFiles) g_slots[f - 1] = DataFileCtrl{};
  dropWindow(f);
}

void ResetAllDataFileCtrls() noexcept {
  for (DataFileCtrl& slot : g_slots) slot = DataFileCtrl{};
  g_window.file = g_window.last_file = 0;
  g_last_record.file = 0;
  dropSmall();
}

void DataEngineStart() noexcept {
  ResetAllDataFileCtrls();
  SetFileDeclaredHook(ResetDataFileCtrl);
  TableStorageInstall();
}

bool DataFileIsOpen(uint16_t f) noexcept {
  return IsDeclaredFile(f) && g_slots[f - 1].open_flags != 0;
}

ErrCode CheckDataFile(uint16_t f) noexcept { return CheckFieldNumber(f, 0xFFFF); }

uint32_t DataRecordCount(uint16_t f) noexcept {
  if (!IsDeclaredFile(f) || g_slots[f - 1].data_handle == kClosedHandle) return 0;
  if (IsTableFile(f)) return table_engine::RecordCount(f);
  const uint16_t length = FileRecordLength(f);
  const uint32_t size = FileSize(g_slots[f - 1].data_handle);
  return length == 0 ? 0 : size / length;
}

// ---- record buffer and fields -------------------------------------------------------------

char* RecordBufferBytes(uint16_t f, uint16_t view, uint16_t* length, ErrCode* error) noexcept {
  ErrCode rc = engine_detail::ResolveChecked(&f);
  char* bytes = nullptr;
  uint16_t record_length = 0;
  if (rc == 0) rc = bufferOf(f, &bytes, &record_length);
  if (rc == 0 && (view < bufview::kCurrent || view > bufview::kWhole)) {
    rc = bufferError(err::kBadInputData);
  }
  if (error != nullptr) *error = rc;
  if (rc != 0) return nullptr;
  if (length != nullptr) {
    *length = view == bufview::kWhole ? static_cast<uint16_t>(2 * record_length) : record_length;
  }
  return view == bufview::kSaved ? bytes + record_length : bytes;
}

StrVal RecordBufferView(uint16_t f, uint16_t view) noexcept {
  uint16_t length = 0;
  ErrCode rc = 0;
  const char* bytes = RecordBufferBytes(f, view, &length, &rc);
  return bytes == nullptr ? ErrStr(rc) : StrVal{bytes, length};
}

StrVal ReadField(uint16_t f, uint16_t field, uint16_t view) noexcept {
  if (const ErrCode rc = engine_detail::ResolveChecked(&f)) return ErrStr(bufferError(rc));
  FieldDef def;
  if (const ErrCode rc = FieldDefOf(f, field, &def)) return ErrStr(bufferError(rc));
  const StrVal half = RecordBufferView(f, view == bufview::kSaved ? bufview::kSaved
                                                                  : bufview::kCurrent);
  if (half.IsError()) return half;
  if (static_cast<uint32_t>(def.offset) + def.width > half.length) {
    return ErrStr(bufferError(err::kDataOutBound));
  }
  return AreaPushCopy(StrVal{half.text + def.offset, def.width});
}

ErrCode WriteField(uint16_t f, uint16_t field, StrVal text) noexcept {
  if (const ErrCode rc = StrCheck(text)) return rc;
  if (const ErrCode rc = engine_detail::ResolveChecked(&f)) return bufferError(rc);
  FieldDef def;
  if (const ErrCode rc = FieldDefOf(f, field, &def)) return bufferError(rc);
  AreaFrame frame;
  const StrVal stored = ValueToStored(def.type, text, def.width);
  if (const ErrCode rc = StrCheck(stored)) return bufferError(rc);
  if (stored.length != def.width) return bufferError(err::kDataOutBound);
  char* bytes = nullptr;
  uint16_t length = 0;
  if (const ErrCode rc = bufferOf(f, &bytes, &length)) return rc;
  if (static_cast<uint32_t>(def.offset) + def.width > length) {
    return bufferError(err::kDataOutBound);
  }
  std::memcpy(bytes + def.offset, stored.text, def.width);
  return 0;
}

ErrCode WriteFieldByRef(StrVal reference, StrVal text) noexcept {
  if (const ErrCode rc = StrCheck(reference)) return rc;
  const FieldRef ref = ResolveFieldRef(reference);
  if (ref.result != 0) return ref.result;
  // A reference to a file alone names no field to write.
  if (ref.field_number == 0) return bufferError(CheckFieldNumber(ref.file_number, 0));
  return WriteField(ref.file_number, ref.field_number, text);
}

StrVal KeyValueOf(uint16_t f, uint16_t k, StrVal record) noexcept {
  if (const ErrCode rc = StrCheck(record)) return record;
  if (const ErrCode rc = engine_detail::ResolveChecked(&f)) return ErrStr(rc);
  const KeyDef key = KeySegments(f, k);
  if (key.segment_count == 0) return ErrStr(err::kDataOutBound);
  uint32_t total = 0;
  for (uint16_t s = 0; s < key.segment_count; ++s) {
    const KeySegment& segment = key.segments[s];
    if (static_cast<uint32_t>(segment.start) + segment.length > record.length) {
      return ErrStr(err::kBadInputData);
    }
    total += segment.length;
  }
  if (total > 0xFFFF) return ErrStr(err::kStringTooLong);
  char* out = AreaPushBytes(static_cast<uint16_t>(total), 255);
  if (out == nullptr) return ErrStr(err::kOutOfMemory);
  for (uint16_t s = 0; s < key.segment_count; ++s) {
    std::memcpy(out, record.text + key.segments[s].start, key.segments[s].length);
    out += key.segments[s].length;
  }
  return AreaTopString();
}

StrVal CurrentKeyValue(uint16_t f, uint16_t k) noexcept {
  if (const ErrCode rc = engine_detail::ResolveChecked(&f)) return ErrStr(rc);
  return KeyValueOf(f, k, RecordBufferView(f, bufview::kCurrent));
}

ErrCode PutKeyValue(uint16_t f, uint16_t k, StrVal value) noexcept {
  if (const ErrCode rc = StrCheck(value)) return rc;
  if (const ErrCode rc = engine_detail::ResolveChecked(&f)) return rc;
  uint16_t fields[kMaxKeySegments] = {};
  uint16_t count = 0;
  if (const ErrCode rc = KeyFields(f, k, fields, &count)) return rc;
  AreaFrame frame;
  const StrVal copy = AreaPushCopy(value);  // the value may be a view of an environment item
  if (const ErrCode rc = StrCheck(copy)) return rc;
  uint16_t used = 0;
  for (uint16_t i = 0; i < count && used < copy.length; ++i) {
    const uint16_t width = FieldWidth(f, fields[i]);
    const uint16_t take = std::min<uint16_t>(width, static_cast<uint16_t>(copy.length - used));
    if (const ErrCode rc = WriteField(f, fields[i], StrVal{copy.text + used, take})) return rc;
    used = static_cast<uint16_t>(used + take);
  }
  return 0;
}

ErrCode ClearRecordBuffer(uint16_t f) noexcept {
  if (const ErrCode rc = engine_detail::ResolveChecked(&f)) return rc;
  char* bytes = nullptr;
  uint16_t length = 0;
  if (const ErrCode rc = bufferOf(f, &bytes, &length)) return rc;
  std::memset(bytes, ' ', 2u * length);
  return 0;
}

ErrCode ClearAndPutKey(uint16_t f, StrVal value, uint16_t flags) noexcept {
  if ((flags & moveflag::kClear) == 0) return 0;
  if (const ErrCode rc = ClearRecordBuffer(f)) return rc;
  return PutKeyValue(f, CurrentKey(f), value);
}

ErrCode CopySaved(uint16_t f, uint16_t direction) noexcept {
  if (const ErrCode rc = engine_detail::ResolveChecked(&f)) return rc;
  char* bytes = nullptr;
  uint16_t length = 0;
  if (const ErrCode rc = bufferOf(f, &bytes, &length)) return rc;
  if (direction == 1) {
    std::memcpy(bytes + length, bytes, length);
  } else if (direction == 2) {
    std::memcpy(bytes, bytes + length, length);
  } else {
    return err::kBadInputData;
  }
  return 0;
}

uint16_t RecordChanged(uint16_t f) noexcept {
  if (engine_detail::ResolveChecked(&f) != 0) return 0;
  char* bytes = nullptr;
  uint16_t length = 0;
  if (bufferOf(f, &bytes, &length) != 0) return 0;
  return std::memcmp(bytes, bytes + length, length) != 0 ? 1 : 0;
}

ErrCode WriteRecordBuffer(uint16_t f, uint16_t view, StrVal text) noexcept {
  if (const ErrCode rc = StrCheck(text)) return rc;
  uint16_t length = 0;
  ErrCode rc = 0;
  char* bytes = RecordBufferBytes(f, view, &length, &rc);
  if (bytes == nullptr) return rc;
  std::memmove(bytes, text.text, std::min(length, text.length));
  return 0;
}

// ---- files ---------------------------------------------------------------------------------

ErrCode OpenDataFile(uint16_t f, uint8_t flags) noexcept {
  return engine_detail::OpenFile(f, flags, false);
}

ErrCode CloseDataFile(uint16_t f) noexcept {
  if (const ErrCode rc = engine_detail::ResolveChecked(&f)) return rc;
  return closeFile(f);
}

ErrCode CloseAllDataFiles() noexcept {
  ErrCode first = 0;
  for (uint16_t f = kMaxDataFiles; f >= 1; --f) {
    if (g_slots[f - 1].data_handle == kClosedHandle) continue;
    const ErrCode rc = closeFile(f);
    if (first == 0) first = rc;
  }
  return first;
}

ErrCode DataFileInUse(uint16_t f) noexcept {
  if (const ErrCode rc = engine_detail::ResolveChecked(&f)) return rc;
  if (!usesLocks()) return 0;
  const DataFileCtrl& slot = g_slots[f - 1];
  if (slot.open_flags != 0 && (slot.engine_state & enginestate::kPrivateIndex) == 0) return 0;
  AreaFrame frame;
  return FileLockProbe(FilePath(f, FilePathKind::kData)) == err::kPermissionDenied ? inUse(f)
                                                                                   : 0;
}

ErrCode RemoveStaleLock(uint16_t f) noexcept {
  if (const ErrCode rc = engine_detail::ResolveChecked(&f)) return rc;
  AreaFrame frame;
  const StrVal lock_name = engine_detail::LockFileName(f);
  if (FileExists(lock_name) != 0) return 0;
  if ((g_slots[f - 1].engine_state & enginestate::kOwnsLock) != 0 || !lockFileIsStale(f)) {
    return inUse(f);
  }
  (void)FileDelete(lock_name);
  return 0;
}

uint32_t PaddedRecordCount() noexcept { return g_padded_records; }

void NotePaddedRecord() noexcept { ++g_padded_records; }

uint16_t CurrentKey(uint16_t f) noexcept {
  if (engine_detail::ResolveChecked(&f) != 0) return 0;
  return keyOf(g_slots[f - 1]);
}

uint16_t SetCurrentKey(uint16_t f, uint16_t k) noexcept {
  if (engine_detail::ResolveChecked(&f) != 0) return 0;
  DataFileCtrl& slot = g_slots[f - 1];
  if (k != 0xFFFF && k >= 1 && k <= FileKeyCount(f)) slot.current_key = static_cast<int16_t>(k);
  if (slot.current_key <= 0) slot.current_key = 1;
  return static_cast<uint16_t>(slot.current_key);
}

ErrCode TakeSnapshot(uint16_t f, PositionSnapshot* snapshot) noexcept {
  if (snapshot == nullptr) return err::kBadInputData;
  if (const ErrCode rc = engine_detail::ResolveChecked(&f)) return rc;
  const DataFileCtrl& slot = g_slots[f - 1];
  *snapshot = PositionSnapshot{};
  snapshot->slot = slot;
  snapshot->buffer = kEmptyText;
  uint16_t length = 0;
  ErrCode rc = 0;
  const char* bytes = RecordBufferBytes(f, bufview::kWhole, &length, &rc);
  if (bytes != nullptr) {
    snapshot->buffer = AreaPushCopy(StrVal{bytes, length});
    if (const ErrCode copy_rc = StrCheck(snapshot->buffer)) return copy_rc;
  }
  if (slot.open_flags != 0 && StorageLoaded(f)) {
    const IndexCursor cursor = StorageSaveCursor(f, keyOf(slot));
    snapshot->cursor_record = cursor.record;
    snapshot->cursor_free = cursor.free_count;
    snapshot->cursor_live = cursor.live;
    snapshot->cursor_position = cursor.position;
    snapshot->has_cursor = true;
  }
  return 0;
}

ErrCode RestoreSnapshot(uint16_t f, const PositionSnapshot& snapshot) noexcept {
  if (const ErrCode rc = engine_detail::ResolveChecked(&f)) return rc;
  if (const ErrCode rc = StrCheck(snapshot.buffer)) return rc;
  if (snapshot.buffer.length != 0) {
    uint16_t length = 0;
    ErrCode rc = 0;
    char* bytes = RecordBufferBytes(f, bufview::kWhole, &length, &rc);
    if (bytes != nullptr && length == snapshot.buffer.length) {
      std::memmove(bytes, snapshot.buffer.text, length);
    } else if (const ErrCode write_rc = EnvWrite(kRecordBufferSection,
                                                 static_cast<uint16_t>(f - 1), snapshot.buffer)) {
      return write_rc;
    }
  }
  DataFileCtrl& slot = g_slots[f - 1];
  // The handles and flags go back only when the file is still the open it was: a slot of an
  // earlier open would name a handle that has been closed (or given to another file).
  const bool same_open = slot.open_flags == snapshot.slot.open_flags &&
                         slot.data_handle == snapshot.slot.data_handle &&
                         slot.engine_state == snapshot.slot.engine_state;
  if (same_open) {
    slot = snapshot.slot;
  } else {
    slot.current_key = snapshot.slot.current_key;
    slot.last_status = snapshot.slot.last_status;
  }
  if (same_open && snapshot.has_cursor && slot.open_flags != 0 && StorageLoaded(f)) {
    IndexCursor cursor;
    cursor.record = snapshot.cursor_record;
    cursor.free_count = snapshot.cursor_free;
    cursor.live = snapshot.cursor_live;
    cursor.position = snapshot.cursor_position;
    return StorageRestoreCursor(f, keyOf(slot), cursor);
  }
  return 0;
}

// ---- records -------------------------------------------------------------------------------

ErrCode ReadRecord(uint16_t f, uint32_t record, uint16_t view) noexcept {
  if (const ErrCode rc = engine_detail::ResolveChecked(&f)) return rc;
  if (view < bufview::kCurrent || view > bufview::kWhole) return err::kBadInputData;
  AreaFrame frame;
  // Read aside first: a short read leaves the buffer as it was.
  const StrVal stored = readToArea(f, record);
  if (const ErrCode rc = StrCheck(stored)) return rc;
  char* bytes = nullptr;
  uint16_t length = 0;
  if (const ErrCode rc = bufferOf(f, &bytes, &length)) return rc;
  std::memcpy(view == bufview::kSaved ? bytes + length : bytes, stored.text, length);
  if (view == bufview::kWhole) std::memcpy(bytes + length, bytes, length);
  return 0;
}

ErrCode ReadRecordBytes(uint16_t f, uint32_t record, char* buffer, uint16_t size) noexcept {
  if (const ErrCode rc = engine_detail::ResolveChecked(&f)) return rc;
  if (buffer == nullptr || size < FileRecordLength(f)) return err::kBadInputData;
  AreaFrame frame;
  const StrVal stored = readToArea(f, record);
  if (const ErrCode rc = StrCheck(stored)) return rc;
  std::memcpy(buffer, stored.text, stored.length);
  return 0;
}

namespace {

// Writes image (record length bytes) at record `record` of the checked open file f: over a
// whole record or exactly at the end, never a hole, never over a cut last record. kDiskWriteError
// (area 18) when the write is refused or not complete.
ErrCode writeImage(uint16_t f, uint32_t record, StrVal image) noexcept {
  if (IsTableFile(f)) return table_engine::WriteImage(f, record, image);
  uint16_t handle = 0;
  if (const ErrCode rc = handleOf(f, &handle)) return rc;
  const DataFileCtrl& slot = g_slots[f - 1];
  const uint16_t length = FileRecordLength(f);
  uint32_t position = 0;
  if ((slot.open_flags & openflag::kReadOnly) != 0 || length == 0 ||
      !recordPosition(record, length, &position)) {
    return engine_detail::DataFileError(err::kDiskWriteError, f, FilePathKind::kData);
  }
  // Over a whole record, or exactly at the end: never a hole, never over a cut last record.
  // Under the file's kernel lock nobody else writes it: size and names are enough (asked
  // without the times, which would cost the write an update of the file's times). Otherwise
  // the whole stamp goes to the key cache, which drops itself when someone else wrote.
  uint64_t size = 0;
  uint64_t links = 0;
  if (heldAlone(slot)) {
    if (!FileSizeAndLinks(handle, &size, &links)) {
      return engine_detail::DataFileError(err::kDiskWriteError, f, FilePathKind::kData);
    }
  } else {
    FileStamp stamp;
    if (!FileStampOf(handle, &stamp)) {
      return engine_detail::DataFileError(err::kDiskWriteError, f, FilePathKind::kData);
    }
    size = stamp.size;
    links = stamp.links;
    if (links != 0) IndexCheckStamp(f, stamp);  // someone else's change drops the key cache
  }
  if (links == 0) {
    // Deleted, or another file put in its place: what is written here would be lost.
    AreaFrame frame;
    const StrVal path = FilePath(f, FilePathKind::kData);
    SetPendingMessage(err::kDiskWriteError,
                      AreaConcat(path.IsError() ? kEmptyText : path, kRemovedText), false);
    return RecordError(kRecordIf, ErrorArea::kDataFile, err::kDiskWriteError,
                       err::kDiskWriteError);
  }
  const uint64_t whole = size / length;
  if (!(record < whole || (record == whole && size % length == 0))) {
    return engine_detail::DataFileError(err::kDiskWriteError, f, FilePathKind::kData);
  }
  if (const ErrCode rc = StrCheck(image)) return rc;
  if (image.length != length) return err::kFileNotInit;
  dropWindow(f);
  if (FileWriteAt(handle, position, image) != length) {
    IndexForgetRecord(f, static_cast<int32_t>(record));
    return engine_detail::DataFileError(err::kDiskWriteError, f, FilePathKind::kData);
  }
  IndexNoteWrite(f, static_cast<int32_t>(record), image);
  g_slots[f - 1].engine_state |= enginestate::kUnsynced;
  if (FileSyncPolicy() == SyncPolicy::kRecord) return syncData(g_slots[f - 1]);
  return 0;
}

// Takes back the write of a new record at `record` that failed or could not be entered in the
// index: a record appended at the end is cut off again; a reused (deleted) number is marked
// deleted again (ESC over the first byte of what was written there). Best effort: the caller's
// error is the result either way.
void undoNewRecord(uint16_t f, uint32_t record, bool reused, StrVal image) noexcept {
  uint16_t handle = 0;
  if (handleOf(f, &handle) != 0) return;
  const uint16_t length = FileRecordLength(f);
  const uint64_t at = static_cast<uint64_t>(record) * length;
  IndexForgetRecord(f, static_cast<int32_t>(record));
  dropWindow(f);
  if (!reused) {
    (void)FileSetSize(handle, static_cast<uint32_t>(at));  // best effort: the failure is reported
    return;
  }
  AreaFrame frame;
  char* deleted = AreaPushBytes(length, ' ');
  if (deleted == nullptr || image.length != length) return;
  std::memcpy(deleted, image.text, length);
  deleted[0] = kDeletedRecordMark;
  FileWriteAt(handle, static_cast<uint32_t>(at), StrVal(deleted, length));
}

// kBadInputData for a record that begins with the deletion mark: a rebuild would drop it.
ErrCode refuseDeletedMark(StrVal record) noexcept {
  if (record.length == 0 || record.text[0] != kDeletedRecordMark) return 0;
  SetPendingMessage(err::kBadInputData, kDeletedMarkText, false);
  return RecordError(kRecordIf, ErrorArea::kDataFile, err::kBadInputData, err::kBadInputData);
}

}  // namespace

ErrCode WriteRecord(uint16_t f, uint32_t record) noexcept {
  if (const ErrCode rc = engine_detail::ResolveChecked(&f)) return rc;
  const StrVal image = RecordBufferView(f, bufview::kCurrent);
  if (const ErrCode rc = refuseDeletedMark(image)) return rc;  // only a delete writes ESC
  return writeImage(f, record, image);
}

uint16_t MoveRecord(uint16_t f, uint16_t flags) noexcept {
  if (const ErrCode rc = engine_detail::ResolveChecked(&f)) return rc;
  uint16_t handle = 0;
  if (const ErrCode rc = handleOf(f, &handle)) return rc;
  DataFileCtrl& slot = g_slots[f - 1];
  uint16_t status = movestatus::kCleared;
  if (flags & moveflag::kClear) {
    if (const ErrCode rc = ClearRecordBuffer(f)) return rc;
  } else {
    IndexPosition position;  // a file opened without its index has no ordering: status 2
    if ((slot.open_flags & openflag::kNoIndex) == 0 && StorageLoaded(f)) {
      if (const ErrCode rc = StorageStep(f, keyOf(slot), flags & moveflag::kStepMask, &position)) {
        return rc;
      }
    } else if ((slot.open_flags & openflag::kNoIndex) == 0) {
      return IndexUsable(f);
    }
    status = position.status;
    if (status == movestatus::kOnRecord ||
        (status == movestatus::kBefore && (flags & moveflag::kReadOnBefore))) {
      const ErrCode rc = ReadRecord(f, static_cast<uint32_t>(position.record), bufview::kWhole);
      g_slots[f - 1].last_status = static_cast<int16_t>(status);
      if (rc != 0) return rc;
      return status;
    }
    if (const ErrCode rc = ClearRecordBuffer(f)) return rc;
  }
  g_slots[f - 1].last_status = static_cast<int16_t>(status);
  return status;
}

uint16_t FindRecord(uint16_t f, uint16_t k, StrVal value, uint16_t flags) noexcept {
  if (const ErrCode rc = StrCheck(value)) return rc;
  if (const ErrCode rc = engine_detail::ResolveChecked(&f)) return rc;
  uint16_t handle = 0;
  if (const ErrCode rc = handleOf(f, &handle)) return rc;
  const bool indexed = (g_slots[f - 1].open_flags & openflag::kNoIndex) == 0;
  if (indexed) {
    if (const ErrCode rc = StorageUsable(f)) return rc;
  }
  // A key number outside 1..key count finds nothing and leaves the current key as it is.
  const bool valid_key = k == 0xFFFF || (k >= 1 && k <= FileKeyCount(f));
  const uint16_t key = valid_key ? SetCurrentKey(f, k) : 0;
  AreaFrame frame;
  const StrVal copy = AreaPushCopy(value);
  if (const ErrCode rc = StrCheck(copy)) return rc;
  IndexPosition position;
  if (indexed && key != 0) {
    if (const ErrCode rc = StorageSearch(f, key, copy, IndexWhich::kFirst, &position)) return rc;
  }
  const uint16_t status = position.status;
  if (status == movestatus::kOnRecord ||
      (status == movestatus::kBefore && (flags & moveflag::kReadOnBefore))) {
    const ErrCode rc = ReadRecord(f, static_cast<uint32_t>(position.record), bufview::kWhole);
    g_slots[f - 1].last_status = static_cast<int16_t>(status);
    if (rc != 0) return rc;
    return status;
  }
  if (flags & moveflag::kClear) {
    if (const ErrCode rc = ClearAndPutKey(f, copy, flags)) return rc;
  }
  g_slots[f - 1].last_status = static_cast<int16_t>(status);
  return status;
}

ErrCode InsertRecord(uint16_t f) noexcept {
  if (const ErrCode rc = engine_detail::ResolveChecked(&f)) return rc;
  if (const ErrCode rc = indexedHandle(f)) return rc;
  if (IsTableFile(f)) return table_engine::Insert(f);
  const DataFileCtrl& slot = g_slots[f - 1];
  if (slot.open_flags & openflag::kReadOnly) {
    return engine_detail::DataFileError(err::kDiskWriteError, f, FilePathKind::kData);
  }
  const uint16_t key = keyOf(slot);
  AreaFrame frame;
  const StrVal record = AreaPushCopy(RecordBufferView(f, bufview::kCurrent));
  if (const ErrCode rc = StrCheck(record)) return rc;
  if (const ErrCode rc = refuseDeletedMark(record)) return rc;
  // The record goes to the data file first: a failed write leaves the index untouched, and the
  // write itself is taken back (a record reported as not stored is not in the file).
  int32_t number = 0;
  if (const ErrCode rc = IndexNewRecordNumber(f, &number)) return rc;
  // A number below the records the index knows is a deleted one, reused.
  const bool reused = static_cast<int64_t>(number) <
                      static_cast<int64_t>(IndexLiveCount(f)) + IndexFreeCount(f);
  if (const ErrCode rc = writeImage(f, static_cast<uint32_t>(number), record)) {
    undoNewRecord(f, static_cast<uint32_t>(number), reused, record);
    return rc;
  }
  int32_t entered = 0;
  bool repeated = false;
  if (const ErrCode rc = IndexAddRecord(f, key, record, &entered, &repeated)) {
    undoNewRecord(f, static_cast<uint32_t>(number), reused, record);
    return rc;
  }
  if (FieldNumberByName(f, kLineFieldName) != 0xFFFF) return 0;
  // Without an equal key before it, the search below would find the new record itself, where
  // the cursor already stands.
  if (!repeated) return 0;
  const StrVal key_value = KeyValueOf(f, key, record);
  if (const ErrCode rc = StrCheck(key_value)) return rc;
  IndexPosition position;
  if (const ErrCode rc = IndexSearch(f, key, key_value, IndexWhich::kFirst, &position)) return rc;
  if (position.status == movestatus::kOnRecord && position.record != entered) {
    return 6;  // the key value was present already; the new record stands after it
  }
  return 0;
}

ErrCode UpdateRecord(uint16_t f) noexcept {
  if (const ErrCode rc = engine_detail::ResolveChecked(&f)) return rc;
  if (RecordChanged(f) == 0) {
    return StrCheck(RecordBufferView(f, bufview::kCurrent));  // 0, or kFileNotInit without a buffer
  }
  if (const ErrCode rc = indexedHandle(f)) return rc;
  if (IsTableFile(f)) return table_engine::Update(f);
  if (g_slots[f - 1].open_flags & openflag::kReadOnly) {
    return engine_detail::DataFileError(err::kDiskWriteError, f, FilePathKind::kData);
  }
  int32_t record = 0;
  if (const ErrCode rc = recordUnderCursor(f, &record)) return rc;
  AreaFrame frame;
  const StrVal new_record = AreaPushCopy(RecordBufferView(f, bufview::kCurrent));
  const StrVal old_record = AreaPushCopy(RecordBufferView(f, bufview::kSaved));
  if (const ErrCode rc = FirstNonZero(StrCheck(new_record), StrCheck(old_record))) return rc;
  if (const ErrCode rc = refuseDeletedMark(new_record)) return rc;
  if (const ErrCode rc = writeImage(f, static_cast<uint32_t>(record), new_record)) {
    // A write that stopped part-way leaves a record that is neither old nor new, which no
    // rebuild can mend: the old image (the stored record, checked above) goes back over it.
    // Best effort: the write's own error is the result either way.
    writeImage(f, static_cast<uint32_t>(record), old_record);
    return rc;
  }
  const uint16_t current = keyOf(g_slots[f - 1]);
  const uint16_t keys = FileKeyCount(f);
  for (uint16_t k = 1; k <= keys; ++k) {
    AreaFrame key_frame;
    const StrVal old_value = KeyValueOf(f, k, old_record);
    const StrVal new_value = KeyValueOf(f, k, new_record);
    if (const ErrCode rc = FirstNonZero(StrCheck(old_value), StrCheck(new_value))) return rc;
    if (StrEqual(old_value, new_value)) continue;
    if (const ErrCode rc = IndexReenter(f, k, current, record, old_record, new_record)) return rc;
  }
  return 0;
}

ErrCode DeleteRecord(uint16_t f, uint16_t flags) noexcept {
  if (const ErrCode rc = engine_detail::ResolveChecked(&f)) return rc;
  if (const ErrCode rc = indexedHandle(f)) return rc;
  if (IsTableFile(f)) return table_engine::Delete(f, flags);
  if (g_slots[f - 1].open_flags & openflag::kReadOnly) {
    return engine_detail::DataFileError(err::kDiskWriteError, f, FilePathKind::kData);
  }
  const uint16_t key = keyOf(g_slots[f - 1]);
  int32_t record = 0;
  if (const ErrCode rc = recordUnderCursor(f, &record)) return rc;
  AreaFrame frame;
  const StrVal saved = AreaPushCopy(RecordBufferView(f, bufview::kSaved));
  if (const ErrCode rc = StrCheck(saved)) return rc;
  const StrVal old_value = KeyValueOf(f, key, saved);
  if (const ErrCode rc = StrCheck(old_value)) return rc;
  if (const ErrCode rc = IndexRemoveRecord(f, key, record, saved)) return rc;
  char* bytes = nullptr;
  uint16_t length = 0;
  if (const ErrCode rc = bufferOf(f, &bytes, &length)) return rc;
  bytes[0] = kDeletedRecordMark;
  if (const ErrCode rc = writeImage(f, static_cast<uint32_t>(record),
                                    RecordBufferView(f, bufview::kCurrent))) {
    // The record stays: its stored bytes back, and its number (the top of the free list now)
    // back in every ordering. Best effort: the write's error is the result either way.
    writeImage(f, static_cast<uint32_t>(record), saved);
    int32_t again = 0;
    (void)IndexAddRecord(f, key, saved, &again);
    (void)WriteRecordBuffer(f, bufview::kCurrent, saved);
    return rc;
  }
  if (flags & moveflag::kReadOnBefore) return FindRecord(f, key, old_value, flags);
  return 0;
}

uint16_t InRange(uint16_t f, uint16_t flags, StrVal limit) noexcept {
  if (const ErrCode rc = StrCheck(limit)) return rc;
  if (const ErrCode rc = engine_detail::ResolveChecked(&f)) return rc;
  const DataFileCtrl& slot = g_slots[f - 1];
  if (slot.last_status > 1) return static_cast<uint16_t>(slot.last_status);
  if (limit.length == 0) return 0;
  AreaFrame frame;
  const StrVal value = CurrentKeyValue(f, keyOf(slot));
  if (const ErrCode rc = StrCheck(value)) return rc;
  const StrVal leading{value.text, std::min(value.length, limit.length)};
  const int order = Compare(limit, leading);
  if ((flags & moveflag::kBackward) == 0) return order < 0 ? movestatus::kPastEnd : 0;
  return order > 0 ? movestatus::kPastEnd : 0;
}

}  // namespace zuda
