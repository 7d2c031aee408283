// The records workload: n records with two keys inserted in a scattered order, n lookups of
// random keys, a walk of all records in the order of key 2, deletion of every second record
// and the rebuild; on zuda's record engine and on SQLite (one table with two indexes, each
// step in one transaction, the reading ones too, so that SQLite takes its file lock once per
// step as zuda holds its file for the whole step; the rebuild is a VACUUM).
//
// Each step's check is the same on both sides: the live count after the insert, the sum of
// the prices found by the lookups, a hash of the codes in walk order, the live count after the
// deletes, and a hash of the codes in key-1 order after the rebuild (read outside the timing).
// A durable step ends where its changes are on disk: zuda's insert and delete steps include the
// close that writes the index, SQLite's include the commit.
#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/blocks.h"
#include "core/env_table.h"
#include "core/string_area.h"
#include "data/dictionary.h"
#include "data/engine.h"
#include "data/index.h"
#include "expr/store.h"
#include "platform/device_root.h"
#include "bench_support.h"
#include "zuda_bench.h"

namespace zuda::bench {
namespace {

constexpr const char* kDictionary = kItemsDictionary;
constexpr uint16_t kFile = kItemsFile;
constexpr uint16_t kRecordLength = kItemsRecordLength;
constexpr uint16_t kPriceOffset = 20;

void zudaRecord(const Item& item, char out[kRecordLength + 1]) {
  std::snprintf(out, kRecordLength + 1, "%-8.8s%-12.12s%5u.%02u", item.code, item.name,
                item.cents / 100 % 100000, item.cents % 100);
}

// Bytes held in memory blocks now.
uint64_t blockBytes() {
  uint64_t total = 0;
  BlockEntry entry;
  for (uint16_t i = 0; i < kBlockTableCapacity; ++i) {
    if (BlockEntryAt(i, &entry) == 0 && entry.data != nullptr) total += entry.size;
  }
  return total;
}

// Keeps the peak of the blocks the workload holds beyond those of the started run-time.
struct BlockPeak {
  uint64_t start = blockBytes();
  void sample(SideResult* result) const {
    const uint64_t now = blockBytes();
    if (now > start && now - start > result->block_bytes) result->block_bytes = now - start;
  }
};

// Walks the open file in the order of key k and hashes the codes; the number of records in *count.
uint64_t zudaWalk(uint16_t k, uint32_t* count) {
  uint64_t hash = kHashStart;
  *count = 0;
  SetCurrentKey(kFile, k);
  for (uint16_t status = MoveRecord(kFile, moveflag::kTop); status == movestatus::kOnRecord;
       status = MoveRecord(kFile, moveflag::kNext)) {
    const StrVal record = RecordBufferView(kFile, bufview::kCurrent);
    if (record.text == nullptr || record.length < kRecordLength) return 0;
    hash = Hash(hash, record.text, 8);
    ++*count;
  }
  return hash;
}

bool zudaSteps(uint32_t n, SideResult* result) {
  const Orders orders(n);
  const BlockPeak blocks;
  if (const ErrCode e = DictionaryLoader(Lit("\\bench"), Lit("ZU"), kDefaultDataFolder)) {
    return Fail(result, "the dictionary: %u", e);
  }
  if (OpenDataFile(kFile, openflag::kLock) > movestatus::kPastEnd) {
    return Fail(result, "the open failed");
  }

  Clock::time_point start = Clock::now();
  for (uint32_t j = 0; j < n; ++j) {
    const uint32_t i = orders.insert(j);
    char text[kRecordLength + 1];
    zudaRecord(MakeItem(i, orders.name_rank(i)), text);
    if (const ErrCode e = WriteRecordBuffer(kFile, bufview::kCurrent, StrVal(text, kRecordLength))) {
      return Fail(result, "a buffer write: %u", e);
    }
    if (const ErrCode e = InsertRecord(kFile)) return Fail(result, "an insert: %u", e);
  }
  const int32_t inserted = IndexLiveCount(kFile);
  blocks.sample(result);
  result->index_bytes = 8 + 4 * (2 * static_cast<uint64_t>(inserted) + IndexFreeCount(kFile));
  result->data_bytes = static_cast<uint64_t>(DataRecordCount(kFile)) * kRecordLength;
  if (const ErrCode e = CloseDataFile(kFile)) return Fail(result, "the close: %u", e);
  AddStep(result, "insert", n, Since(start), static_cast<uint64_t>(inserted));

  start = Clock::now();
  if (OpenDataFile(kFile, openflag::kLock) > movestatus::kPastEnd) {
    return Fail(result, "the reopen failed");
  }
  uint64_t sum = 0;
  for (uint32_t j = 0; j < n; ++j) {
    const uint32_t i = orders.lookup(j);
    char key[9];
    std::snprintf(key, sizeof key, "%08u", i % 100000000u);
    const uint16_t status = FindRecord(kFile, 1, StrVal(key, 8), 0);
    if (status != movestatus::kOnRecord) return Fail(result, "lookup of %s: status %u", key, status);
    const StrVal record = RecordBufferView(kFile, bufview::kCurrent);
    if (record.text == nullptr || record.length < kRecordLength) return Fail(result, "no buffer");
    sum += StoredCents(record.text + kPriceOffset, 8);
  }
  blocks.sample(result);
  AddStep(result, "lookup", n, Since(start), sum);

  start = Clock::now();
  uint32_t walked = 0;
  const uint64_t walk_hash = zudaWalk(2, &walked);
  if (walked != n) return Fail(result, "the walk saw %u records", walked);
  AddStep(result, "walk key 2", n, Since(start), walk_hash);

  start = Clock::now();
  uint32_t deleted = 0;
  for (uint32_t i = 0; i < n; i += 2) {
    char key[9];
    std::snprintf(key, sizeof key, "%08u", i % 100000000u);
    const uint16_t status = FindRecord(kFile, 1, StrVal(key, 8), 0);
    if (status != movestatus::kOnRecord) return Fail(result, "find of %s: status %u", key, status);
    if (const ErrCode e = DeleteRecord(kFile, 0)) return Fail(result, "a delete: %u", e);
    ++deleted;
  }
  const int32_t live = IndexLiveCount(kFile);
  blocks.sample(result);
  if (const ErrCode e = CloseDataFile(kFile)) return Fail(result, "the close: %u", e);
  AddStep(result, "delete", deleted, Since(start), static_cast<uint64_t>(live));

  start = Clock::now();
  if (const ErrCode e = RebuildDataFile(kFile, nullptr, nullptr)) {
    return Fail(result, "the rebuild: %u", e);
  }
  const double rebuild_seconds = Since(start);
  if (OpenDataFile(kFile, openflag::kReadOnly) > movestatus::kPastEnd) {
    return Fail(result, "the open after the rebuild failed");
  }
  uint32_t remaining = 0;
  const uint64_t key1_hash = zudaWalk(1, &remaining);
  (void)CloseDataFile(kFile);
  if (remaining != n - deleted) return Fail(result, "%u records after the rebuild", remaining);
  AddStep(result, "rebuild", remaining, rebuild_seconds, key1_hash);
  return true;
}

// ---- SQLite ------------------------------------------------------------------------------

bool sqliteFail(SideResult* result, sqlite3* db, const char* what) {
  return Fail(result, "%s: %s", what, sqlite3_errmsg(db));
}

bool exec(sqlite3* db, const char* sql, SideResult* result) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    Fail(result, "%s: %s", sql, message != nullptr ? message : "?");
    sqlite3_free(message);
    return false;
  }
  return true;
}

int64_t countRows(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  int64_t count = -1;
  if (sqlite3_prepare_v2(db, "SELECT count(*) FROM items", -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW) {
    count = sqlite3_column_int64(stmt, 0);
  }
  sqlite3_finalize(stmt);
  return count;
}

// Hashes the codes in the order the query gives them; the row count in *count.
bool sqliteWalk(sqlite3* db, const char* sql, uint64_t* hash, uint32_t* count,
                SideResult* result) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    return sqliteFail(result, db, sql);
  }
  *hash = kHashStart;
  *count = 0;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    const void* code = sqlite3_column_text(stmt, 0);
    *hash = Hash(*hash, code, static_cast<size_t>(sqlite3_column_bytes(stmt, 0)));
    ++*count;
  }
  sqlite3_finalize(stmt);
  return rc == SQLITE_DONE || sqliteFail(result, db, sql);
}

bool sqliteSteps(sqlite3* db, uint32_t n, Durability d, SideResult* result) {
  const Orders orders(n);
  if (!SqliteDurability(db, d, result)) return false;
  if (!exec(db,
            "CREATE TABLE items(code TEXT, name TEXT, price INTEGER);"
            "CREATE INDEX items_code ON items(code);"
            "CREATE INDEX items_name ON items(name);",
            result)) {
    return false;
  }

  Clock::time_point start = Clock::now();
  sqlite3_stmt* insert = nullptr;
  if (sqlite3_prepare_v2(db, "INSERT INTO items VALUES(?1, ?2, ?3)", -1, &insert, nullptr) !=
      SQLITE_OK) {
    return sqliteFail(result, db, "the insert statement");
  }
  if (!exec(db, "BEGIN", result)) return false;
  for (uint32_t j = 0; j < n; ++j) {
    const uint32_t i = orders.insert(j);
    const Item item = MakeItem(i, orders.name_rank(i));
    sqlite3_bind_text(insert, 1, item.code, 8, SQLITE_STATIC);
    sqlite3_bind_text(insert, 2, item.name, 12, SQLITE_STATIC);
    sqlite3_bind_int64(insert, 3, item.cents);
    if (sqlite3_step(insert) != SQLITE_DONE) {
      sqlite3_finalize(insert);
      return sqliteFail(result, db, "an insert");
    }
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  if (!exec(db, "COMMIT", result)) return false;
  const double insert_seconds = Since(start);
  AddStep(result, "insert", n, insert_seconds, static_cast<uint64_t>(countRows(db)));

  start = Clock::now();
  sqlite3_stmt* find = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT price FROM items WHERE code = ?1", -1, &find, nullptr) !=
      SQLITE_OK) {
    return sqliteFail(result, db, "the lookup statement");
  }
  if (!exec(db, "BEGIN", result)) return false;
  uint64_t sum = 0;
  for (uint32_t j = 0; j < n; ++j) {
    const uint32_t i = orders.lookup(j);
    char key[9];
    std::snprintf(key, sizeof key, "%08u", i % 100000000u);
    sqlite3_bind_text(find, 1, key, 8, SQLITE_STATIC);
    if (sqlite3_step(find) != SQLITE_ROW) {
      sqlite3_finalize(find);
      return Fail(result, "lookup of %s found nothing", key);
    }
    sum += static_cast<uint64_t>(sqlite3_column_int64(find, 0));
    sqlite3_reset(find);
  }
  sqlite3_finalize(find);
  if (!exec(db, "COMMIT", result)) return false;
  AddStep(result, "lookup", n, Since(start), sum);

  start = Clock::now();
  uint64_t walk_hash = 0;
  uint32_t walked = 0;
  if (!exec(db, "BEGIN", result) ||
      !sqliteWalk(db, "SELECT code FROM items ORDER BY name", &walk_hash, &walked, result) ||
      !exec(db, "COMMIT", result)) {
    return false;
  }
  if (walked != n) return Fail(result, "the walk saw %u rows", walked);
  AddStep(result, "walk key 2", n, Since(start), walk_hash);

  start = Clock::now();
  sqlite3_stmt* erase = nullptr;
  if (sqlite3_prepare_v2(db, "DELETE FROM items WHERE code = ?1", -1, &erase, nullptr) !=
      SQLITE_OK) {
    return sqliteFail(result, db, "the delete statement");
  }
  if (!exec(db, "BEGIN", result)) return false;
  uint32_t deleted = 0;
  for (uint32_t i = 0; i < n; i += 2) {
    char key[9];
    std::snprintf(key, sizeof key, "%08u", i % 100000000u);
    sqlite3_bind_text(erase, 1, key, 8, SQLITE_STATIC);
    if (sqlite3_step(erase) != SQLITE_DONE || sqlite3_changes(db) != 1) {
      sqlite3_finalize(erase);
      return sqliteFail(result, db, "a delete");
    }
    sqlite3_reset(erase);
    ++deleted;
  }
  sqlite3_finalize(erase);
  if (!exec(db, "COMMIT", result)) return false;
  const double delete_seconds = Since(start);
  AddStep(result, "delete", deleted, delete_seconds, static_cast<uint64_t>(countRows(db)));

  start = Clock::now();
  if (!exec(db, "VACUUM", result)) return false;
  const double rebuild_seconds = Since(start);
  uint64_t key1_hash = 0;
  uint32_t remaining = 0;
  if (!sqliteWalk(db, "SELECT code FROM items ORDER BY code", &key1_hash, &remaining, result)) {
    return false;
  }
  if (remaining != n - deleted) return Fail(result, "%u rows after the rebuild", remaining);
  AddStep(result, "rebuild", remaining, rebuild_seconds, key1_hash);
  return true;
}

}  // namespace

bool ZudaRecords(uint32_t n, Durability, SideResult* result) {
  const std::string root = MakeFolder("records");
  if (root.empty()) return Fail(result, "no temporary folder");
  WriteRootFile(root, "bench/ZUDICC.DAT", kDictionary);
  bool started = false;
  const bool ok = WithRuntime(root, kDataEngine, [&] { return zudaSteps(n, result); }, &started);
  if (!started) Fail(result, "the run-time did not start");
  RemoveFolder(root);
  return ok;
}

bool SqliteRecords(uint32_t n, Durability d, SideResult* result) {
  const std::string root = MakeFolder("records-sqlite");
  if (root.empty()) return Fail(result, "no temporary folder");
  sqlite3* db = nullptr;
  bool ok = sqlite3_open((root + "/items.db").c_str(), &db) == SQLITE_OK;
  if (!ok) Fail(result, "sqlite3_open: %s", sqlite3_errmsg(db));
  if (ok) ok = sqliteSteps(db, n, d, result);
  sqlite3_close(db);
  RemoveFolder(root);
  return ok;
}

// The baseline does what the records side does around its work (a folder with the dictionary,
// the run-time with its data engine started), so that the memory of the harness itself (file
// writing and removing through the C++ library) is not counted as the workload's.
bool ZudaIdle(uint32_t, Durability, SideResult* result) {
  const std::string root = MakeFolder("idle");
  if (root.empty()) return Fail(result, "no temporary folder");
  WriteRootFile(root, "bench/ZUDICC.DAT", kDictionary);
  const bool ok = WithRuntime(root, kDataEngine, [] { return true; });
  RemoveFolder(root);
  if (!ok) Fail(result, "the run-time did not start");
  return ok;
}

}  // namespace zuda::bench
