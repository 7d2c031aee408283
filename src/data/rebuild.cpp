// The rebuild of a data file from its records: the live records of the data file are inserted
// again, in their old order, into a fresh data file with a fresh index; deleted records are
// dropped.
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
#include <cstring>

#include "core/error_record.h"
#include "core/string_area.h"
#include "data/dictionary.h"
#include "data/engine.h"
#include "data/engine_internal.h"
#include "expr/store.h"
#include "platform/files.h"

namespace zuda {

namespace {

constexpr StrVal kIndexWorkSuffix = Lit(".TMP");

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
// data file. 131 with the path when a work copy cannot be put back (it then stays, and the next
// rebuild tries again).
ErrCode putBack(const RebuildPaths& paths, bool index_aside, bool data_aside) noexcept {
  if (index_aside) {
    FileDelete(paths.index);
    if (FileRename(paths.index_work, paths.index) != 0) {
      return fileError(err::kFileIo, paths.index_work);
    }
  }
  if (data_aside) {
    FileDelete(paths.data);
    if (FileRename(paths.work, paths.data) != 0) return fileError(err::kFileIo, paths.work);
  }
  return 0;
}

// Inserts every live record of the work copy into the open file f. 0, 131 for a short read of
// the work copy, or the first insert error (with the record's key text as pending message).
ErrCode refill(uint16_t f, StrVal work, RebuildProgress progress, void* context) noexcept {
  const uint16_t length = FileRecordLength(f);
  const uint16_t source = FileOpen(work, fileflag::kReadOnly);
  if (source >= kFileSlotCount) return fileError(err::kFileIo, work);
  const uint32_t records = FileSize(source) / length;  // a cut last record is no record
  ErrCode rc = 0;
  for (uint32_t n = 0; n < records && rc == 0; ++n) {
    AreaFrame frame;
    char* bytes = AreaPushBytes(length, 255);
    if (bytes == nullptr) {
      rc = err::kOutOfMemory;
      break;
    }
    const uint64_t position = static_cast<uint64_t>(n) * length;
    if (FileRead(source, static_cast<uint32_t>(position), length, bytes, length) != length) {
      rc = fileError(err::kFileIo, work);
      break;
    }
    const StrVal record{bytes, length};
    if (const ErrCode put = WriteRecordBuffer(f, bufview::kCurrent, record)) {
      rc = put;
      break;
    }
    StrVal key_text = KeyValueOf(f, 1, record);
    if (key_text.IsError()) key_text = kEmptyText;
    if (progress != nullptr) progress(n + 1, key_text, context);
    if (bytes[0] == kDeletedRecordMark) continue;
    rc = InsertRecord(f);
    if (rc == 6) rc = 0;  // a repeated key value is kept, as it was in the old file
    if (rc != 0) {
      key_text = KeyValueOf(f, 1, record);
      SetPendingMessage(rc, key_text.IsError() ? kEmptyText : key_text, false);
    }
  }
  FileClose(source);
  return rc;
}

}  // namespace

ErrCode RebuildDataFile(uint16_t f, RebuildProgress progress, void* context) noexcept {
  if (const ErrCode rc = engine_detail::ResolveChecked(&f)) return rc;
  // A file open in this run is closed first (its index written): the rebuild works on the
  // files alone, and never through a handle of the file it sets aside.
  if (DataFileIsOpen(f)) CloseDataFile(f);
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
  if (exists(paths.work)) {
    // An interrupted rebuild: its work copy holds the file as it was. No program opens a file
    // while its work copy exists, so a lock file is the one the interrupted rebuild left.
    FileDelete(lock);
    if (const ErrCode rc = putBack(paths, exists(paths.index_work), true)) return rc;
  } else {
    // A lock file means another program has the file open: rebuilding under it would lose
    // what that program writes.
    if (exists(lock)) return fileError(err::kPermissionDenied, lock);
    if (exists(paths.index_work)) FileDelete(paths.index_work);  // left by a finished rebuild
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
    CloseDataFile(f);
  }
  if (rc != 0) {
    // The new files go; the old ones come back as they were.
    if (DataFileIsOpen(f)) CloseDataFile(f);
    if (!index_aside) FileDelete(paths.index);
    if (!data_aside) FileDelete(paths.data);
    putBack(paths, index_aside, data_aside);
    // A failure that brought no detail of its own (an index that could not be written) names
    // the data file, so that the report says which file is left as it was.
    if (PendingMessage().length == 0) SetPendingMessage(rc, paths.data, false);
    return rc;
  }
  if (data_aside) FileDelete(paths.work);
  if (index_aside) FileDelete(paths.index_work);
  return 0;
}

}  // namespace zuda
