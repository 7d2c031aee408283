// Where the records of a data file live. A file is kept either in its FD/DIR files (the default:
// the record engine of data/engine.h with the index of data/index.h) or, when the setting
// ZUDA_DATABASE (a libpq connection string) is given, as a table of a PostgreSQL database in a
// schema named after the application (data/table_storage.cpp). The engine's callers see the
// same statuses, cursor, record buffer and error codes from both: the record buffer, the
// DataFileCtrl slot and every rule about statuses stay in the engine; a storage answers only for
// the records, the key orderings and the cursor.
//
// A table file is marked in its slot (enginestate::kTable) from its open to its close; the
// engine hands each of the operations below to the table storage for such a file and to the
// index and the data file otherwise. The table storage registers itself (TableStorageInstall);
// a build without libpq has none, and an open with ZUDA_DATABASE set is then refused (162).
//
// Operations of a storage (file numbers checked by the engine; k is the current key):
//   open/close        the table exists with one column per key, statements are ready, the lock
//                     flag took its lock; close gives everything back
//   read              the image of record n (a deleted one: its ESC image), pushed; 136 when
//                     there is no record n
//   write             rewrites record n with an image (its key columns follow)
//   insert            a new record number (the last freed first, else the next one) entered after
//                     every equal key value in each ordering; repeated: key k held the value
//   update            record n from its saved image to a new one; refused (163, "changed by
//                     another program") when the stored record is no longer the saved image
//   remove            record n to the free numbers, deleted image kept; refused as update
//   step, search      as IndexStep and IndexSearch: positions in key k's ordering
//   record at cursor, save and restore cursor, live count, record count (live + free)
//   begin/end         one transaction around a record operation and its relational updates
//                     (nested calls join the outer one)
#pragma once

#include <cstdint>
#include <string>

#include "core/strval.h"
#include "data/engine.h"
#include "data/index.h"

namespace zuda {

namespace enginestate {
inline constexpr uint8_t kTable = 64;  // the file is a table of the database (data/storage.h)
}  // namespace enginestate

// The data handle a table file shows in its slot (no file is open for it).
inline constexpr uint16_t kTableHandle = 0xFFFE;

struct RecordStorage {
  ErrCode (*open)(uint16_t f, uint8_t flags) noexcept;
  ErrCode (*close)(uint16_t f) noexcept;
  StrVal (*read)(uint16_t f, uint32_t record) noexcept;
  ErrCode (*write)(uint16_t f, uint32_t record, StrVal image) noexcept;
  ErrCode (*insert)(uint16_t f, uint16_t k, StrVal image, int32_t* record,
                    bool* repeated) noexcept;
  ErrCode (*update)(uint16_t f, uint16_t k, int32_t record, StrVal saved, StrVal image) noexcept;
  ErrCode (*remove)(uint16_t f, int32_t record, StrVal saved, StrVal deleted) noexcept;
  ErrCode (*step)(uint16_t f, uint16_t k, uint16_t flags, IndexPosition* out) noexcept;
  ErrCode (*search)(uint16_t f, uint16_t k, StrVal value, IndexWhich which,
                    IndexPosition* out) noexcept;
  int32_t (*record_at_cursor)(uint16_t f, uint16_t k) noexcept;
  IndexCursor (*save_cursor)(uint16_t f, uint16_t k) noexcept;
  ErrCode (*restore_cursor)(uint16_t f, uint16_t k, const IndexCursor& cursor) noexcept;
  int32_t (*live_count)(uint16_t f) noexcept;
  uint32_t (*record_count)(uint16_t f) noexcept;
  ErrCode (*rebuild)(uint16_t f) noexcept;
  ErrCode (*begin)() noexcept;
  ErrCode (*end)() noexcept;
  void (*abort)() noexcept;  // the outermost end rolls the transaction back
  // The whole file in its FD/DIR form, in and out: the records (record n at n x length, the
  // deleted ones with their ESC images) and the index file's bytes (the free list and every
  // ordering). copy_in replaces what the table held.
  ErrCode (*copy_in)(uint16_t f, const std::string& data, const std::string& index) noexcept;
  ErrCode (*copy_out)(uint16_t f, std::string* data, std::string* index) noexcept;
};

// The table storage, or null (none installed).
const RecordStorage* TableStorage() noexcept;
void SetTableStorage(const RecordStorage* storage) noexcept;
// Installs the PostgreSQL storage (nothing in a build without libpq). DataEngineStart calls it.
void TableStorageInstall() noexcept;
// The connection string of ZUDA_DATABASE (empty when unset): data files are tables then.
StrVal DatabaseSetting() noexcept;

// True once after a write was refused because another program had changed or deleted the
// record since it was read (the record buffer then holds the record as it is now): the caller
// shows it. Taking the answer clears it.
bool StorageTakeConflict() noexcept;
void StorageNoteConflict() noexcept;

// True when declared file f is open as a table.
bool IsTableFile(uint16_t f) noexcept;

// The operations the engine and its callers use whichever storage holds f: the index's for FD/DIR
// files, the table storage's for tables.
ErrCode StorageUsable(uint16_t f) noexcept;   // IndexUsable
bool StorageLoaded(uint16_t f) noexcept;      // IndexIsLoaded
int32_t StorageLiveCount(uint16_t f) noexcept;
int32_t StorageRecordAtCursor(uint16_t f, uint16_t k) noexcept;
ErrCode StorageStep(uint16_t f, uint16_t k, uint16_t flags, IndexPosition* out) noexcept;
ErrCode StorageSearch(uint16_t f, uint16_t k, StrVal value, IndexWhich which,
                      IndexPosition* out) noexcept;
IndexCursor StorageSaveCursor(uint16_t f, uint16_t k) noexcept;
ErrCode StorageRestoreCursor(uint16_t f, uint16_t k, const IndexCursor& cursor) noexcept;

// The FD/DIR bytes of table file f in and out (zuda-tool copy-to-database and
// copy-from-database); 169 when f is not open as a table.
ErrCode StorageCopyIn(uint16_t f, const std::string& data, const std::string& index) noexcept;
ErrCode StorageCopyOut(uint16_t f, std::string* data, std::string* index) noexcept;

// Data file f between its table and a pair of FD/DIR files (device paths), byte for byte: the
// file is opened as a table with the lock flag for the copy (ZUDA_DATABASE must be set). A data
// file that does not exist copies as an empty one. 0, or the open's, the table's or 131 (a file
// that cannot be read or written); *records gets the number of records copied.
ErrCode CopyFilesToTable(uint16_t f, StrVal data_path, StrVal index_path,
                         uint32_t* records) noexcept;
ErrCode CopyTableToFiles(uint16_t f, StrVal data_path, StrVal index_path,
                         uint32_t* records) noexcept;
// Every data file of the application between its table and FD/DIR files of the same names in
// folder (Reorg's backup and restore on a database): 0 or the first error.
ErrCode CopyTablesToFolder(StrVal folder) noexcept;
ErrCode CopyTablesFromFolder(StrVal folder) noexcept;

// One transaction around a record operation with its relational updates while any table is
// open (nothing otherwise); StorageEnd commits, or rolls back what the server refused.
class StorageTransaction {
 public:
  StorageTransaction() noexcept;
  ~StorageTransaction();
  // The operation's result: one of 128 or more undoes everything the transaction did (the
  // record and the totals its update lists had changed so far).
  ErrCode Finish(ErrCode result) noexcept;
  StorageTransaction(const StorageTransaction&) = delete;
  StorageTransaction& operator=(const StorageTransaction&) = delete;

 private:
  bool open_ = false;
};

// The engine's operations on a table file (engine.cpp hands them over; table_engine.cpp).
namespace table_engine {
ErrCode Open(uint16_t f, uint8_t flags) noexcept;
ErrCode Close(uint16_t f) noexcept;
StrVal ReadToArea(uint16_t f, uint32_t record) noexcept;
ErrCode WriteImage(uint16_t f, uint32_t record, StrVal image) noexcept;
ErrCode Insert(uint16_t f) noexcept;
ErrCode Update(uint16_t f) noexcept;
ErrCode Delete(uint16_t f, uint16_t flags) noexcept;
uint32_t RecordCount(uint16_t f) noexcept;
ErrCode Rebuild(uint16_t f) noexcept;
}  // namespace table_engine

}  // namespace zuda
