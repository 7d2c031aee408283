// The rebuild of a data file from its records: the live records of the data file are copied,
// in their old order, into a fresh data file, and its fresh index is built from them in one
// sort per key (the same index file that inserting them one by one would write: equal keys in
// record order, an empty free list); deleted records are dropped.
//
// The rebuild never loses a record. Its states on disk, and what a later rebuild does with them:
//   1. before        data file (FD) and index (DIR) as they were
//   2. set aside     FD renamed to its work copy (TMP), DIR renamed to DIR + ".TMP"
//   3. filling       a new FD and DIR are being written from TMP
//   4. done          TMP deleted, then DIR.TMP deleted
// A failure in 2-3 puts DIR.TMP and then TMP back over the new files. A TMP found at the start
// (a rebuild that was interrupted in 2-3) is put back first, never overwritten; a DIR.TMP
// without TMP is what an interruption in 4 leaves, and it is dropped. While a TMP exists the
// file does not open (engine.cpp), so nothing is added to a half-filled FD.
#include <algorithm>
#include <cstring>

#include "core/error_record.h"
#include "core/string_area.h"
#include "data/dictionary.h"
#include "data/engine.h"
#include "data/engine_internal.h"
#include "data/index.h"
#include "data/storage.h"
#include "expr/store.h"
#include "platform/files.h"

namespace zuda {

namespace {

constexpr StrVal kIndexWorkSuffix = Lit(".TMP");
constexpr uint32_t kRebuildPiece = 32768;  // bytes of whole records read and written at once
char g_live[kRebuildPiece];  // the live records of a piece, as they go to the new file

// Temporary files mode (_UPSTAT bit 2) would make the rebuild fill a fresh temporary file
// instead of the data file: it is switched off for the rebuild and restored afterwards.
class RealFilesForRebuild {
 public:
  RealFilesForRebuild() noexcept
      : was_set_(TestIntegerBits(sysint::kUpStat, upstat::kNoLocks)) {
    if (was_set_) ClearIntegerBits(sysint::kUpStat, upstat::kNoLocks);
  }
  ~RealFilesForRebuild() {
    if (was_set_) SetIntegerBits(sysint::kUpStat, upstat::kNoLocks);
  }
  RealFilesForRebuild(const RealFilesForRebuild&) = delete;
  RealFilesForRebuild& operator=(const RealFilesForRebuild&) = delete;

 private:
  bool was_set_;
};

// The kernel lock of the data file for the length of a rebuild: refused (kPermissionDenied, "in use
// by another program") while any other program has the file open.
class DataGuard {
 public:
  DataGuard() = default;
  ~DataGuard() {
    if (slot_ < kFileSlotCount) FileClose(slot_);
  }
  DataGuard(const DataGuard&) = delete;
  DataGuard& operator=(const DataGuard&) = delete;
  ErrCode Take(uint16_t f, StrVal data_path) noexcept {
    if (TestIntegerBits(sysint::kUpStat, upstat::kNoLocks)) return 0;
    if (FileExists(data_path) != 0) return 0;  // nothing to guard yet
    const uint16_t slot = FileOpen(data_path, fileflag::kReadQuiet);
    if (FileIsConsole(slot) || FileOpenFailed(slot)) return 0;  // the rename reports it
    slot_ = slot;
    const ErrCode rc = FileTryLock(slot_, true);
    if (rc == err::kPermissionDenied) return engine_detail::InUse(f);
    held_ = rc == 0;
    return 0;
  }
  bool Held() const noexcept { return held_; }

 private:
  uint16_t slot_ = 0xFFFF;
  bool held_ = false;
};

struct RebuildPaths {
  StrVal data;
  StrVal work;
  StrVal index;
  StrVal index_work;
};

bool exists(StrVal path) noexcept { return FileExists(path) == 0; }

ErrCode fileError(ErrCode code, StrVal path) noexcept {
  SetPendingMessage(code, path, false);
  return RecordError(kRecordIf, ErrorArea::kDataFile, code, code);
}

// Puts the files set aside back: the index work copy over the index, the work copy over the
// data file. kFileIo with the path when a work copy cannot be put back (it then stays, and the next
// rebuild tries again).
ErrCode putBack(const RebuildPaths& paths, bool index_aside, bool data_aside) noexcept {
  if (index_aside) {
    (void)FileDelete(paths.index);
    if (FileRename(paths.index_work, paths.index) != 0) {
      return fileError(err::kFileIo, paths.index_work);
    }
  }
  if (data_aside) {
    (void)FileDelete(paths.data);
    if (FileRename(paths.work, paths.data) != 0) return fileError(err::kFileIo, paths.work);
  }
  return 0;
}

// The key text of key 1 of a record image for the progress report and error messages, pushed.
StrVal keyText(uint16_t f, const char* record, uint16_t length) noexcept {
  const StrVal text = KeyValueOf(f, 1, StrVal(record, length));
  return text.IsError() ? kEmptyText : text;
}

// Copies every live record of the work copy, in its order, into the open (empty) file f (read
// and written in pieces of whole records), and then builds the index of f from the new data file
// in one sort (the orderings and the free list that inserting the records one by one would give).
// The record buffer ends holding the last record read, as a record-by-record refill leaves it.
// 0, kFileIo for a short read of the work copy, kDiskWriteError for a failed write (with the key
// text of the piece's first live record as pending message), or the index's error.
ErrCode refill(uint16_t f, StrVal work, RebuildProgress progress, void* context) noexcept {
  const uint16_t length = FileRecordLength(f);
  if (length == 0) return err::kFileNotInit;
  const uint16_t target = engine_detail::SlotOf(f).data_handle;
  const uint16_t source = FileOpen(work, fileflag::kReadOnly);
  if (source >= kFileSlotCount) return fileError(err::kFileIo, work);
  // A cut last record is kept, padded with blanks to the record length (and counted, so that
  // the user is told).
  const uint32_t source_size = FileSize(source);
  const uint32_t cut = source_size % length;
  const uint32_t records = source_size / length + (cut != 0 ? 1 : 0);
  const uint32_t per_piece = length >= kRebuildPiece ? 1 : kRebuildPiece / length;
  ErrCode rc = 0;
  AreaFrame frame;
  char* piece = AreaPushBytes(static_cast<uint16_t>(per_piece * length), 255);
  if (piece == nullptr) rc = err::kOutOfMemory;
  uint64_t written = 0;  // bytes of the new data file
  for (uint32_t n = 0; n < records && rc == 0; n += per_piece) {
    const uint32_t count = records - n < per_piece ? records - n : per_piece;
    const uint64_t position = static_cast<uint64_t>(n) * length;
    const auto bytes = static_cast<uint16_t>(count * length);
    // The last piece may end in the cut record: what it lacks reads as blanks.
    const uint16_t present = static_cast<uint16_t>(
        std::min<uint64_t>(bytes, position < source_size ? source_size - position : 0));
    if (position + bytes > 0xFFFFFFFEull ||
        FileReadAt(source, static_cast<uint32_t>(position), present, piece) != present) {
      rc = fileError(err::kFileIo, work);
      break;
    }
    if (present < bytes) {
      std::memset(piece + present, ' ', bytes - present);
      NotePaddedRecord();
    }
    // The live records of the piece go to the new file together, in one write; then the
    // progress reports of the piece's records come (the records before each are in the new
    // file by then). A failed write names the first live record of the piece.
    const char* live = piece;
    uint32_t live_bytes = 0;
    const char* first_live = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
      const char* record = piece + static_cast<size_t>(i) * length;
      if (record[0] == kDeletedRecordMark) continue;
      if (first_live == nullptr) first_live = record;
      if (count == 1) {
        live = record;
      } else {
        std::memcpy(g_live + live_bytes, record, length);
        live = g_live;
      }
      live_bytes += length;
    }
    if (live_bytes > 0 &&
        (written + live_bytes >= 0xFFFFFFFFull ||
         FileWriteAt(target, static_cast<uint32_t>(written),
                     StrVal(live, static_cast<uint16_t>(live_bytes))) != live_bytes)) {
      rc = engine_detail::DataFileError(err::kDiskWriteError, f, FilePathKind::kData);
      AreaFrame key_frame;
      SetPendingMessage(rc, keyText(f, first_live, length), false);
      break;
    }
    written += live_bytes;
    DropReadWindow(f);  // the file changed under any record this program kept of it
    for (uint32_t i = 0; i < count && progress != nullptr; ++i) {
      AreaFrame key_frame;
      progress(n + i + 1, keyText(f, piece + static_cast<size_t>(i) * length, length), context);
    }
    if (rc != 0) break;
    if (n + count == records) {
      // The record buffer holds the last record of the work copy, deleted or not.
      rc = WriteRecordBuffer(f, bufview::kCurrent,
                             StrVal(piece + static_cast<size_t>(count - 1) * length, length));
    }
  }
  FileClose(source);
  if (rc == 0) rc = IndexBuildFromData(f);
  return rc;
}

}  // namespace

ErrCode RebuildDataFile(uint16_t f, RebuildProgress progress, void* context) noexcept {
  if (const ErrCode rc = engine_detail::ResolveChecked(&f)) return rc;
  if (DatabaseSetting().length != 0) return table_engine::Rebuild(f);
  // A file open in this run is closed first (its index written): the rebuild works on the
  // files alone, and never through a handle of the file it sets aside.
  if (DataFileIsOpen(f)) (void)CloseDataFile(f);
  RealFilesForRebuild real_files;

  AreaFrame frame;
  RebuildPaths paths;
  paths.data = FilePath(f, FilePathKind::kData);
  paths.work = FilePath(f, FilePathKind::kWork);
  paths.index = FilePath(f, FilePathKind::kIndex);
  paths.index_work = AreaConcat(paths.index, kIndexWorkSuffix);
  for (const StrVal* path : {&paths.data, &paths.work, &paths.index, &paths.index_work}) {
    if (const ErrCode rc = StrCheck(*path)) return rc;
  }
  const StrVal lock = engine_detail::LockFileName(f);
  // Another running program with the file open (with or without lock flags) would lose what it
  // writes after the rebuild: refused. The data file stays locked by this program (the guard,
  // on the file that becomes the work copy) until the rebuild is over.
  DataGuard guard;
  if (const ErrCode rc = guard.Take(f, paths.data)) return rc;
  if (exists(paths.work)) {
    // An interrupted rebuild: its work copy holds the file as it was. No program opens a file
    // while its work copy exists, so a lock file is the one the interrupted rebuild left.
    (void)FileDelete(lock);
    if (const ErrCode rc = putBack(paths, exists(paths.index_work), true)) return rc;
  } else {
    // A lock file of a running program means another program has the file open; one whose
    // program ended is stale and goes.
    if (guard.Held()) {
      (void)FileDelete(lock);  // this program holds the file alone: no running program owns the lock
    } else if (const ErrCode rc = RemoveStaleLock(f)) {
      return rc;
    }
    if (exists(paths.index_work)) (void)FileDelete(paths.index_work);  // left by a finished rebuild
  }

  // The program that last wrote the file died without closing it (its mark is stale: this
  // program holds the file alone): a cut last record is the append it died in, never reported
  // saved, and is taken off rather than kept padded with blanks.
  if (guard.Held() && engine_detail::CrashMarkPresent(f)) {
    const uint16_t handle = FileOpen(paths.data, fileflag::kReadWrite | fileflag::kQuiet);
    if (FileOpenFailed(handle) || FileIsConsole(handle)) return fileError(err::kFileIo, paths.data);
    const ErrCode cut = engine_detail::CutOffUnfinishedRecord(f, handle);
    FileClose(handle);
    if (cut != 0) return cut;
  }
  const bool data_aside = exists(paths.data);
  if (data_aside && FileRename(paths.data, paths.work) != 0) {
    return fileError(err::kFileIo, paths.data);
  }
  const bool index_aside = exists(paths.index);
  if (index_aside && FileRename(paths.index, paths.index_work) != 0) {
    const ErrCode rc = fileError(err::kFileIo, paths.index);
    putBack(paths, false, data_aside);
    return rc;
  }

  ErrCode rc = engine_detail::OpenFile(f, openflag::kLock, true);
  if (rc <= movestatus::kPastEnd) {
    rc = data_aside ? refill(f, paths.work, progress, context) : 0;
    const ErrCode closed = CloseDataFile(f);
    if (rc == 0) rc = closed;
  } else if (DataFileIsOpen(f)) {
    (void)CloseDataFile(f);
  }
  if (rc != 0) {
    // The new files go; the old ones come back as they were.
    if (DataFileIsOpen(f)) (void)CloseDataFile(f);
    if (!index_aside) (void)FileDelete(paths.index);
    if (!data_aside) (void)FileDelete(paths.data);
    putBack(paths, index_aside, data_aside);
    // A failure that brought no detail of its own (an index that could not be written) names
    // the data file, so that the report says which file is left as it was.
    if (PendingMessage().length == 0) SetPendingMessage(rc, paths.data, false);
    return rc;
  }
  if (data_aside) (void)FileDelete(paths.work);
  if (index_aside) (void)FileDelete(paths.index_work);
  return 0;
}

}  // namespace zuda
