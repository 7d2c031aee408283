// The storage switch of the record engine (data/storage.h) and the engine's operations on a
// table file. The rules that callers see (read-only refusals, the ESC mark, the repeated-key
// result 6, the saved image that must be the record under the cursor) are those of engine.cpp;
// the table storage answers for the records and the orderings.
#include "data/storage.h"

#include <cstdlib>
#include <cstring>

#include "core/env_table.h"
#include "core/error_record.h"
#include "core/string_area.h"
#include "core/text.h"
#include "data/dictionary.h"
#include "data/engine_internal.h"
#include "expr/store.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace zuda {

namespace {

// Null until SetTableStorage is called. The pointer is only borrowed: nothing here frees it, so
// the storage must outlive its use.
const RecordStorage* g_table = nullptr;

constexpr StrVal kLineFieldName = Lit("N_LINE");
constexpr StrVal kNoDatabaseText =
    Lit("ZUDA_DATABASE is set, but this program was built without PostgreSQL (libpq)");
constexpr StrVal kNoSettingText = Lit("ZUDA_DATABASE is not set: there is no database to copy with");
constexpr StrVal kDeletedMarkText =
    Lit("a record cannot begin with the byte 27 (ESC), which marks deleted records");

// The file number is tested before SlotOf reads its slot, and the storage pointer last. A true
// result therefore means that g_table can be called through, which is why the Storage functions
// below do so without a test of their own.
bool tableOpen(uint16_t f) noexcept {
  return IsDeclaredFile(f) &&
         (engine_detail::SlotOf(f).engine_state & enginestate::kTable) != 0 && g_table != nullptr;
}

// A current_key of zero or below counts as key 1, so the storage is always given an ordering to
// work with: -1 and 0 give 1, while 3 stays 3.
uint16_t keyOf(uint16_t f) noexcept {
  const int16_t k = engine_detail::SlotOf(f).current_key;
  return k > 0 ? static_cast<uint16_t>(k) : 1;
}

// A change to a file opened read-only is reported as a disk write error on its data file.
ErrCode writeRefused(uint16_t f) noexcept {
  return engine_detail::DataFileError(err::kDiskWriteError, f, FilePathKind::kData);
}

// Only the first byte decides, and an empty record passes. Insert and Update call this before they
// start a transaction, so a refused record never reaches the storage.
ErrCode refuseDeletedMark(StrVal record) noexcept {
  if (record.length == 0 || record.text[0] != kDeletedRecordMark) return 0;
  SetPendingMessage(err::kBadInputData, kDeletedMarkText, false);
  return RecordError(kRecordIf, ErrorArea::kDataFile, err::kBadInputData, err::kBadInputData);
}

ErrCode notUnderCursor() noexcept {
  return RecordError(kRecordIf, ErrorArea::kDataFile, err::kBadInputData, err::kBadInputData);
}

// The record under the cursor of a table file, when the saved image (half 2) is that record as
// this program last saw it: as engine.cpp's recordUnderCursor. Whether the stored row still is
// that image is the storage's check, made in the same statement as the change.
ErrCode recordUnderCursor(uint16_t f, int32_t* record) noexcept {
  // The cursor belongs to one ordering, so the lookup uses the file's current key. With no record
  // there, nothing is read and the caller gets the bad-input error.
  const int32_t at = g_table->record_at_cursor(f, keyOf(f));
  if (at == kNoRecord) return notUnderCursor();
  AreaFrame frame;
  const StrVal stored = g_table->read(f, static_cast<uint32_t>(at));
  if (const ErrCode rc = StrCheck(stored)) return rc;
  const StrVal saved = RecordBufferView(f, bufview::kSaved);
  if (const ErrCode rc = StrCheck(saved)) return rc;
  // The whole images are compared, so a difference in any byte refuses the change, not just one in
  // the key fields. The out parameter is set only after this test has passed.
  if (!StrEqual(stored, saved)) return notUnderCursor();
  *record = at;
  return 0;
}

}  // namespace

const RecordStorage* TableStorage() noexcept { return g_table; }
void SetTableStorage(const RecordStorage* storage) noexcept { g_table = storage; }

// The result is a view of the environment's own text, not a copy. An unset variable and one set to
// nothing both give a length of zero, which copyBetween treats as no setting.
StrVal DatabaseSetting() noexcept {
  const char* setting = std::getenv("ZUDA_DATABASE");
  if (setting == nullptr) return kEmptyText;
  const size_t length = std::strlen(setting);
  // StrVal lengths have 16 bits, so a longer setting is cut at 0xFFF0. Without the limit the cast
  // would wrap, and a setting of 65536 bytes would appear empty.
  return StrVal{setting, static_cast<uint16_t>(length > 0xFFF0 ? 0xFFF0 : length)};
}

bool IsTableFile(uint16_t f) noexcept { return tableOpen(f); }

namespace {
// One flag for the whole program, not one per file: it tells that a conflict was noted, not where.
bool g_conflict = false;
}  // namespace

// Reading clears the flag, so a noted conflict is reported to one caller only. Several notes
// before a call count as one.
bool StorageTakeConflict() noexcept {
  const bool was = g_conflict;
  g_conflict = false;
  return was;
}
void StorageNoteConflict() noexcept { g_conflict = true; }

// From here on each call goes to the table storage when tableOpen holds and to the index functions
// otherwise, so callers need not know where a file's records are kept.
ErrCode StorageUsable(uint16_t f) noexcept { return tableOpen(f) ? 0 : IndexUsable(f); }
bool StorageLoaded(uint16_t f) noexcept { return tableOpen(f) || IndexIsLoaded(f); }
int32_t StorageLiveCount(uint16_t f) noexcept {
  return tableOpen(f) ? g_table->live_count(f) : IndexLiveCount(f);
}
int32_t StorageRecordAtCursor(uint16_t f, uint16_t k) noexcept {
  return tableOpen(f) ? g_table->record_at_cursor(f, k) : IndexRecordAtCursor(f, k);
}
ErrCode StorageStep(uint16_t f, uint16_t k, uint16_t flags, IndexPosition* out) noexcept {
  return tableOpen(f) ? g_table->step(f, k, flags, out) : IndexStep(f, k, flags, out);
}
ErrCode StorageSearch(uint16_t f, uint16_t k, StrVal value, IndexWhich which,
                      IndexPosition* out) noexcept {
  return tableOpen(f) ? g_table->search(f, k, value, which, out)
                      : IndexSearch(f, k, value, which, out);
}
IndexCursor StorageSaveCursor(uint16_t f, uint16_t k) noexcept {
  return tableOpen(f) ? g_table->save_cursor(f, k) : IndexSaveCursor(f, k);
}
ErrCode StorageRestoreCursor(uint16_t f, uint16_t k, const IndexCursor& cursor) noexcept {
  return tableOpen(f) ? g_table->restore_cursor(f, k, cursor) : IndexRestoreCursor(f, k, cursor);
}

// Unlike the calls above, the two copies have no counterpart for ordinary files: a file that is
// not open as a table gets kFileNotInit. It must therefore be opened before the copy.
ErrCode StorageCopyIn(uint16_t f, const std::string& data, const std::string& index) noexcept {
  if (!tableOpen(f)) return err::kFileNotInit;
  StorageTransaction transaction;
  return g_table->copy_in(f, data, index);
}

ErrCode StorageCopyOut(uint16_t f, std::string* data, std::string* index) noexcept {
  if (!tableOpen(f)) return err::kFileNotInit;
  return g_table->copy_out(f, data, index);
}

namespace {

// The whole file of a device path; false when it cannot be read (a missing file is empty).
bool readWhole(StrVal path, std::string* out) {
  out->clear();
  if (FileExists(path) != 0) return true;
  const uint16_t handle = FileOpen(path, fileflag::kReadOnly | fileflag::kQuiet);
  if (FileIsConsole(handle) || FileOpenFailed(handle)) return false;
  const uint32_t size = FileSize(handle);
  out->resize(size);
  uint32_t at = 0;
  bool ok = true;
  while (at < size && ok) {
    // Lengths of one read have 16 bits, so the file is taken in parts of at most 0x8000 bytes:
    // 70000 bytes are read as 32768, 32768 and 4464. A short read ends the loop and makes the
    // result false.
    const uint16_t part = static_cast<uint16_t>(size - at > 0x8000 ? 0x8000 : size - at);
    ok = FileReadAt(handle, at, part, out->data() + at) == part;
    at += part;
  }
  FileClose(handle);
  return ok;
}

// Writes the bytes as the whole file of a device path.
bool writeWhole(StrVal path, const std::string& bytes) {
  const uint16_t handle = FileOpen(path, fileflag::kReadWrite | fileflag::kQuiet);
  if (FileIsConsole(handle) || FileOpenFailed(handle)) return false;
  // The file is emptied first, so that no tail of a longer earlier content remains behind the new
  // bytes.
  bool ok = FileSetSize(handle, 0) == 0;
  uint32_t at = 0;
  while (ok && at < bytes.size()) {
    const uint16_t part =
        static_cast<uint16_t>(bytes.size() - at > 0x8000 ? 0x8000 : bytes.size() - at);
    ok = FileWriteAt(handle, at, StrVal{bytes.data() + at, part}) == part;
    at += part;
  }
  FileClose(handle);
  return ok;
}

// Carries one file in either direction. Files are read before the table is opened and written
// after it is closed, so the table is held open only for the copy itself. The record count stays 0
// on every failure.
ErrCode copyBetween(uint16_t f, StrVal data_path, StrVal index_path, bool to_table,
                    uint32_t* records) noexcept {
  *records = 0;
  if (const ErrCode rc = FirstNonZero(StrCheck(data_path), StrCheck(index_path))) return rc;
  if (DatabaseSetting().length == 0) {
    SetPendingMessage(err::kSqlError, kNoSettingText, false);
    return RecordError(kRecordIf, ErrorArea::kDataFile, err::kSqlError, err::kSqlError);
  }
  std::string data;
  std::string index;
  // Both files must be read in full before the table is touched; a failed read leaves its contents
  // as they were.
  if (to_table && (!readWhole(data_path, &data) || !readWhole(index_path, &index))) {
    return engine_detail::DataFileError(err::kFileIo, f, FilePathKind::kData);
  }
  const ErrCode opened = OpenDataFile(f, openflag::kLock);
  // Results below kFirstError are positions, not failures, so the copy goes on after them.
  if (opened >= err::kFirstError) return opened;
  ErrCode rc = to_table ? StorageCopyIn(f, data, index) : StorageCopyOut(f, &data, &index);
  // The file is closed even when the copy failed. The copy's error takes precedence, and the
  // result of closing counts only when the copy succeeded.
  const ErrCode closed = CloseDataFile(f);
  if (rc == 0) rc = closed;
  if (rc != 0) return rc;
  if (!to_table && (!writeWhole(data_path, data) || !writeWhole(index_path, index))) {
    SetPendingMessage(err::kFileIo, data_path, false);
    return RecordError(kRecordIf, ErrorArea::kDataFile, err::kFileIo, err::kFileIo);
  }
  // The count is derived from the size of the data image: 1000 bytes with records of 100 give 10.
  // A length of 0 gives 0 instead of a division by zero.
  const uint16_t length = FileRecordLength(f);
  *records = length != 0 ? static_cast<uint32_t>(data.size() / length) : 0;
  return 0;
}

// The FD/DIR names of f in folder, pushed.
void namesIn(StrVal folder, uint16_t f, StrVal* data, StrVal* index) noexcept {
  *data = PathJoin(folder, PathParts(FilePath(f, FilePathKind::kData), part::kName | part::kExtension));
  *index =
      PathJoin(folder, PathParts(FilePath(f, FilePathKind::kIndex), part::kName | part::kExtension));
}

ErrCode copyFolder(StrVal folder, bool to_tables) noexcept {
  // File numbers start at 1. The first error ends the loop, and files already copied stay copied.
  for (uint16_t f = 1; f <= DictFileCount(); ++f) {
    // A frame for each turn releases that file's path texts, so the area does not fill up as the
    // number of files grows.
    AreaFrame frame;
    StrVal data;
    StrVal index;
    namesIn(folder, f, &data, &index);
    uint32_t records = 0;
    if (const ErrCode rc = copyBetween(f, data, index, to_tables, &records)) return rc;
  }
  return 0;
}

}  // namespace

ErrCode CopyFilesToTable(uint16_t f, StrVal data_path, StrVal index_path,
                         uint32_t* records) noexcept {
  return copyBetween(f, data_path, index_path, true, records);
}
ErrCode CopyTableToFiles(uint16_t f, StrVal data_path, StrVal index_path,
                         uint32_t* records) noexcept {
  return copyBetween(f, data_path, index_path, false, records);
}
ErrCode CopyTablesToFolder(StrVal folder) noexcept { return copyFolder(folder, false); }
ErrCode CopyTablesFromFolder(StrVal folder) noexcept { return copyFolder(folder, true); }

// Without a table storage, or when begin fails, open_ is not set and the object does nothing more.
// The destructor then makes no end call without a matching begin.
StorageTransaction::StorageTransaction() noexcept {
  if (g_table == nullptr) return;
  if (g_table->begin() == 0) open_ = true;
}

// Aborts only for results from kFirstError up; lower ones are statuses and leave the transaction
// alone. open_ stays set after an abort, so the destructor still calls end. The result is handed
// back so that a caller can return it directly.
ErrCode StorageTransaction::Finish(ErrCode result) noexcept {
  if (open_ && result >= err::kFirstError) g_table->abort();
  return result;
}

StorageTransaction::~StorageTransaction() {
  if (open_) g_table->end();
}

namespace table_engine {

// Prepares the record buffer, opens the table and then marks the slot, in that order, so the slot
// is not marked as a table before the storage has accepted the file. The result is that of moving
// to the first record, which can be a status as well as an error.
ErrCode Open(uint16_t f, uint8_t flags) noexcept {
  if (g_table == nullptr) {
    SetPendingMessage(err::kSqlError, kNoDatabaseText, false);
    return RecordError(kRecordIf, ErrorArea::kDataFile, err::kSqlError, err::kSqlError);
  }
  DataFileCtrl& slot = engine_detail::SlotOf(f);
  // A file that is already open is closed first, so that its old state does not mix with the new
  // one.
  if (slot.open_flags != 0) {
    if (CloseDataFile(f) != 0) return 0xFFFF;
  }
  const uint16_t length = FileRecordLength(f);
  // The buffer holds two images of the record, current and saved, and its size must fit 16 bits: a
  // length of 32767 needs 65534 bytes and passes, 32768 needs 65536 and is refused.
  if (length == 0 || 2u * length > 0xFFFFu) {
    return RecordError(kRecordIf, ErrorArea::kBufferField, err::kFileNotInit, err::kFileNotInit);
  }
  {
    AreaFrame frame;
    // Both halves start as blanks. Files count from 1 but the buffer section's entries from 0,
    // hence f - 1.
    if (const ErrCode rc = EnvWrite(kRecordBufferSection, static_cast<uint16_t>(f - 1),
                                    AreaPush(static_cast<uint16_t>(2 * length), ' '))) {
      return rc;
    }
  }
  if (const ErrCode rc = g_table->open(f, flags)) {
    // A failed open resets the slot to its closed state, but update_base is carried over the
    // reset.
    const int16_t update_base = slot.update_base;
    slot = DataFileCtrl{};
    slot.update_base = update_base;
    return rc;
  }
  slot.data_handle = kTableHandle;
  // The kTable bit is what tableOpen tests, so it must be set before MoveRecord for the Storage
  // functions to choose the table.
  slot.engine_state = enginestate::kTable | enginestate::kIndexLoaded;
  slot.open_flags = flags;
  return MoveRecord(f, moveflag::kTop);
}

// The slot is reset even when the storage reports an error, so the file counts as closed either
// way and the error is still returned.
ErrCode Close(uint16_t f) noexcept {
  DataFileCtrl& slot = engine_detail::SlotOf(f);
  const ErrCode rc = g_table != nullptr ? g_table->close(f) : 0;
  slot = DataFileCtrl{};
  return rc;
}

StrVal ReadToArea(uint16_t f, uint32_t record) noexcept { return g_table->read(f, record); }

ErrCode WriteImage(uint16_t f, uint32_t record, StrVal image) noexcept {
  if (engine_detail::SlotOf(f).open_flags & openflag::kReadOnly) return writeRefused(f);
  if (const ErrCode rc = StrCheck(image)) return rc;
  // Only a complete record image is accepted; a shorter or longer one is refused before a
  // transaction starts.
  if (image.length != FileRecordLength(f)) return err::kFileNotInit;
  StorageTransaction transaction;
  return g_table->write(f, record, image);
}

// Adds the current half of the buffer as a new record. The result is 0, an error, or 6 when
// another record with the same key value comes first in the ordering.
ErrCode Insert(uint16_t f) noexcept {
  const DataFileCtrl& slot = engine_detail::SlotOf(f);
  if (slot.open_flags & openflag::kNoIndex) {
    return RecordError(kRecordIf, ErrorArea::kBufferField, err::kFileNotInit, err::kFileNotInit);
  }
  if (slot.open_flags & openflag::kReadOnly) return writeRefused(f);
  const uint16_t key = keyOf(f);
  AreaFrame frame;
  // The copy keeps the inserted image at hand, because the key value is taken from it again after
  // the insert.
  const StrVal record = AreaPushCopy(RecordBufferView(f, bufview::kCurrent));
  if (const ErrCode rc = StrCheck(record)) return rc;
  if (const ErrCode rc = refuseDeletedMark(record)) return rc;
  StorageTransaction transaction;
  int32_t number = 0;
  bool repeated = false;
  if (const ErrCode rc = g_table->insert(f, key, record, &number, &repeated)) return rc;
  // In a file that has this field a repeated key value is not reported, and the search below is
  // skipped.
  if (FieldNumberByName(f, kLineFieldName) != 0xFFFF) return 0;
  if (!repeated) return 0;
  // As on files: the file is left on the first record of the key value.
  const StrVal key_value = KeyValueOf(f, key, record);
  if (const ErrCode rc = StrCheck(key_value)) return rc;
  IndexPosition position;
  if (const ErrCode rc = g_table->search(f, key, key_value, IndexWhich::kFirst, &position)) {
    return rc;
  }
  // If the new record is number 9 and the search stops on record 4, the result is 6; if it stops
  // on 9 itself, the new record is the first of its value and the result is 0.
  return position.status == movestatus::kOnRecord && position.record != number ? 6 : 0;
}

ErrCode Update(uint16_t f) noexcept {
  const DataFileCtrl& slot = engine_detail::SlotOf(f);
  if (slot.open_flags & openflag::kNoIndex) {
    return RecordError(kRecordIf, ErrorArea::kBufferField, err::kFileNotInit, err::kFileNotInit);
  }
  if (slot.open_flags & openflag::kReadOnly) return writeRefused(f);
  int32_t record = 0;
  // Checked before the images are copied: the saved half must be the record under the cursor,
  // since it is passed on as the old image.
  if (const ErrCode rc = recordUnderCursor(f, &record)) return rc;
  AreaFrame frame;
  const StrVal new_record = AreaPushCopy(RecordBufferView(f, bufview::kCurrent));
  const StrVal old_record = AreaPushCopy(RecordBufferView(f, bufview::kSaved));
  if (const ErrCode rc = FirstNonZero(StrCheck(new_record), StrCheck(old_record))) return rc;
  if (const ErrCode rc = refuseDeletedMark(new_record)) return rc;
  StorageTransaction transaction;
  return g_table->update(f, keyOf(f), record, old_record, new_record);
}

// Replaces the record with an image whose first byte is the deleted mark. The key value is taken
// from the saved image beforehand, because the optional search at the end needs it once the record
// is gone.
ErrCode Delete(uint16_t f, uint16_t flags) noexcept {
  const DataFileCtrl& slot = engine_detail::SlotOf(f);
  if (slot.open_flags & openflag::kNoIndex) {
    return RecordError(kRecordIf, ErrorArea::kBufferField, err::kFileNotInit, err::kFileNotInit);
  }
  if (slot.open_flags & openflag::kReadOnly) return writeRefused(f);
  const uint16_t key = keyOf(f);
  int32_t record = 0;
  if (const ErrCode rc = recordUnderCursor(f, &record)) return rc;
  AreaFrame frame;
  const StrVal saved = AreaPushCopy(RecordBufferView(f, bufview::kSaved));
  if (const ErrCode rc = StrCheck(saved)) return rc;
  const StrVal old_value = KeyValueOf(f, key, saved);
  if (const ErrCode rc = StrCheck(old_value)) return rc;
  uint16_t length = 0;
  ErrCode rc = 0;
  char* bytes = RecordBufferBytes(f, bufview::kCurrent, &length, &rc);
  if (bytes == nullptr) return rc;
  // The mark is written into the current half itself, and the image for the storage is then copied
  // from there. The rest of the image is what that half held.
  bytes[0] = kDeletedRecordMark;
  const StrVal deleted = AreaPushCopy(StrVal{bytes, length});
  if (const ErrCode e = StrCheck(deleted)) return e;
  {
    // The block ends the transaction before the search below runs.
    StorageTransaction transaction;
    // When the removal fails, the saved image is put back in the current half, so the buffer does
    // not keep the mark for a record that still exists.
    if (const ErrCode e = g_table->remove(f, record, saved, deleted)) {
      (void)WriteRecordBuffer(f, bufview::kCurrent, saved);
      return e;
    }
  }
  // Searches with the deleted record's key value, so the file is repositioned near the place it
  // left. Without the flag no move is made.
  if (flags & moveflag::kReadOnBefore) return FindRecord(f, key, old_value, flags);
  return 0;
}

uint32_t RecordCount(uint16_t f) noexcept { return g_table->record_count(f); }

ErrCode Rebuild(uint16_t f) noexcept {
  if (g_table == nullptr) return table_engine::Open(f, 0);  // the refusal of Open
  ErrCode rc = OpenDataFile(f, openflag::kLock);
  // Statuses up to kCleared mean the file is open, an empty one included; anything higher is
  // returned without a rebuild.
  if (rc > movestatus::kCleared) return rc;
  {
    // The inner block ends the transaction while the file is still open; closing comes after it.
    // An error of the rebuild takes precedence over one from closing.
    StorageTransaction transaction;
    rc = g_table->rebuild(f);
  }
  const ErrCode closed = CloseDataFile(f);
  return rc != 0 ? rc : closed;
}

}  // namespace table_engine

}  // namespace zuda
