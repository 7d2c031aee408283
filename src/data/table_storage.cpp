// The table storage: every data file of the application is a table of a PostgreSQL database
// (the connection string of ZUDA_DATABASE), in a schema named after the application.
//
// Per data file NAME (identifiers quoted by the server's own rule, PQescapeIdentifier):
//   NAME        rn integer primary key   the record number
//               img bytea                the record image, exactly the record length
//               k1 bytea, s1 bigint ...  per key: its value built from its segments (bytea, so
//                                        the order is the engine's byte order) and the entry's
//                                        place among equal values (taken from NAME$seq when the
//                                        record is entered in that ordering)
//               index "NAME$kN" on (kN, sN) per key
//   NAME$free   rn, seq, img             the freed record numbers (the last freed is reused
//                                        first) with the deleted images (ESC first)
//   NAME$seq    the sequence of the places
// A key ordering is ORDER BY kN, sN: equal key values stay in the order they were entered, as
// in the index file; a record keeps its place in an ordering until its value there changes.
//
// Every value goes to the server as a parameter of a prepared statement (binary); no text of
// the application is ever part of a statement except identifiers quoted as above.
//
// The cursor of a file is a bound in one key's ordering: the position of the first entry at or
// after (value, place). A bound on an entry that was deleted still stands where the entry was
// (its position holds the next entry), which is what the index's integer cursor does after a
// removal. States: none (nothing positioned yet), entry (exact: the bound is an entry this
// program read or wrote; else a bound whose entry may be gone) and end (one past the last).
//
// Many programs: a record operation runs in one transaction (joined by its relational updates,
// StorageTransaction); its writes take the table's transaction lock first, so that record
// numbers are given out one program at a time. An update or delete names the saved image: a
// row changed by another program since it was read is not touched (163, the user is told and
// the buffer shows the row as it is now). The lock flag of an open takes a session advisory
// lock, which the server gives back when the program ends in any way.
//
// Walks fetch ahead: consecutive steps to the next record read the following rows in growing
// batches (up to kAheadMost); any write of the file or any other positioning drops them.
#include "data/storage.h"

#ifdef ZUDA_HAVE_LIBPQ

#include <libpq-fe.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/env_table.h"
#include "core/error_record.h"
#include "core/string_area.h"
#include "core/text.h"
#include "data/dictionary.h"
#include "data/engine_internal.h"
#include "data/storage.h"
#include "expr/store.h"

namespace zuda {

namespace {

constexpr StrVal kChangedText =
    Lit(": the record was changed by another program since it was read; it is shown as it is "
        "now");
constexpr StrVal kGoneText = Lit(": the record was deleted by another program since it was read");
constexpr StrVal kDefaultSchema = Lit("ZUDO00");
constexpr size_t kAheadMost = 256;

enum Op : uint8_t {
  kTop, kBottom, kAfter, kFrom, kBefore, kSeek, kSeekBelow, kRow, kInsert, kKeyOps,
  // without a key
  kRead = 0, kUpdate, kPut, kDelete, kCount, kRecords, kAll, kRefill, kCopyRow, kCopyFree,
  kFreeAll, kPlainOps
};

struct Row {
  int32_t rn = -1;
  int64_t s = 0;
  std::string kv;
  std::string img;
};

enum class CursorState : uint8_t { kNone, kEntry, kEnd };

struct Cursor {
  uint16_t key = 1;
  CursorState state = CursorState::kNone;
  bool exact = false;
  int32_t rn = -1;
  int64_t s = 0;
  std::string kv;
};

struct SavedCursor {
  int32_t id = 0;
  Cursor cursor;
};

struct Table {
  bool open = false;
  std::string signature;  // schema.name/keys: the statements stay prepared while it is the same
  std::string table, free_table, seq_literal;
  uint16_t keys = 1;
  uint16_t length = 0;
  int32_t lock_key = 0;
  char lock_sql[64] = {};  // the statement that takes the table's write lock
  bool locked = false;
  uint64_t write_locked = 0;  // the transaction number that holds the write lock
  uint64_t made = 0;          // the connection on which the tables were made (or found)
  std::vector<uint8_t> prepared;  // per statement: prepared on this connection
  Cursor cursor;
  int32_t image_rn = -1;  // the last image of a record read or written, by number
  std::string image;
  std::vector<Row> ahead;  // rows after the cursor entry in ahead_key's ordering
  size_t ahead_at = 0;
  uint16_t ahead_key = 0;
  size_t batch = 1;
  SavedCursor saved[8];
  int32_t next_saved = 1;
};

PGconn* g_conn = nullptr;
std::string g_conninfo;
int g_open_tables = 0;
int g_depth = 0;              // transaction nesting
bool g_begin_pending = false; // BEGIN not sent yet: it goes with the transaction's first statement
bool g_abort = false;         // the transaction is rolled back at its outermost end
uint64_t g_transaction = 0;   // number of the current transaction
uint64_t g_connection = 0;    // number of the current connection
std::unique_ptr<Table> g_tables[kMaxDataFiles];

Table& tableOf(uint16_t f) noexcept { return *g_tables[f - 1]; }

// 162 with the server's message (first line) as pending message.
ErrCode sqlError(const char* message) noexcept {
  const char* text = message != nullptr ? message : "";
  size_t n = std::strcspn(text, "\n");
  if (n > 1000) n = 1000;
  SetPendingMessage(err::kSqlError, StrVal{text, static_cast<uint16_t>(n)}, false);
  return RecordError(kRecordIf, ErrorArea::kDataFile, err::kSqlError, err::kSqlError);
}

ErrCode connectionError() noexcept {
  return sqlError(g_conn != nullptr ? PQerrorMessage(g_conn) : "no connection");
}

// A statement without parameters (schema making, transactions, locks); 0 or 162.
ErrCode runPlain(const char* sql) noexcept {
  static std::string with_begin;  // kept: no allocation per transaction
  if (g_begin_pending) {
    g_begin_pending = false;
    with_begin.assign("BEGIN; ");
    with_begin.append(sql);
    sql = with_begin.c_str();
  }
  PGresult* result = PQexec(g_conn, sql);
  const ExecStatusType status = PQresultStatus(result);
  ErrCode rc = 0;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    rc = sqlError(PQresultErrorMessage(result));
  }
  PQclear(result);
  return rc;
}

std::string quoted(StrVal name) noexcept {
  char* q = PQescapeIdentifier(g_conn, name.text, name.length);
  if (q == nullptr) return std::string();
  std::string out(q);
  PQfreemem(q);
  return out;
}

std::string quotedLiteral(const std::string& text) noexcept {
  char* q = PQescapeLiteral(g_conn, text.data(), text.size());
  if (q == nullptr) return std::string();
  std::string out(q);
  PQfreemem(q);
  return out;
}

void putInt32(char* out, int32_t v) noexcept {
  const uint32_t u = static_cast<uint32_t>(v);
  out[0] = static_cast<char>(u >> 24);
  out[1] = static_cast<char>(u >> 16);
  out[2] = static_cast<char>(u >> 8);
  out[3] = static_cast<char>(u);
}
void putInt64(char* out, int64_t v) noexcept {
  const uint64_t u = static_cast<uint64_t>(v);
  for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(u >> (56 - 8 * i));
}
int64_t getInt(const PGresult* r, int row, int col) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(PQgetvalue(r, row, col));
  const int n = PQgetlength(r, row, col);
  uint64_t u = 0;
  for (int i = 0; i < n; ++i) u = (u << 8) | p[i];
  if (n == 4) return static_cast<int32_t>(static_cast<uint32_t>(u));
  return static_cast<int64_t>(u);
}

// Parameters of one statement (binary).
struct Params {
  static constexpr int kMost = 2 * 32 + 4;
  const char* values[kMost];
  int lengths[kMost];
  int formats[kMost];
  char numbers[kMost][8];
  int count = 0;
  void bytes(StrVal v) noexcept {
    values[count] = v.text != nullptr ? v.text : "";
    lengths[count] = v.length;
    formats[count++] = 1;
  }
  void int32(int32_t v) noexcept {
    putInt32(numbers[count], v);
    values[count] = numbers[count];
    lengths[count] = 4;
    formats[count++] = 1;
  }
  void int64(int64_t v) noexcept {
    putInt64(numbers[count], v);
    values[count] = numbers[count];
    lengths[count] = 8;
    formats[count++] = 1;
  }
};

// ---- statements ---------------------------------------------------------------------------------

std::string kCol(uint16_t k) { return "k" + std::to_string(k); }
std::string sCol(uint16_t k) { return "s" + std::to_string(k); }

std::string keyedSql(const Table& t, Op op, uint16_t k) {
  const std::string cols = "rn, img, " + kCol(k) + ", " + sCol(k);
  const std::string asc = " ORDER BY " + kCol(k) + ", " + sCol(k);
  const std::string desc = " ORDER BY " + kCol(k) + " DESC, " + sCol(k) + " DESC";
  const std::string pair = "(" + kCol(k) + ", " + sCol(k) + ")";
  switch (op) {
    case kTop: return "SELECT " + cols + " FROM " + t.table + asc + " LIMIT 1";
    case kBottom: return "SELECT " + cols + " FROM " + t.table + desc + " LIMIT 1";
    case kAfter:
      return "SELECT " + cols + " FROM " + t.table + " WHERE " + pair + " > ($1, $2)" + asc +
             " LIMIT $3";
    case kFrom:
      return "SELECT " + cols + " FROM " + t.table + " WHERE " + pair + " >= ($1, $2)" + asc +
             " LIMIT 2";
    case kBefore:
      return "SELECT " + cols + " FROM " + t.table + " WHERE " + pair + " < ($1, $2)" + desc +
             " LIMIT 1";
    case kSeek:
      return "SELECT " + cols + " FROM " + t.table + " WHERE " + kCol(k) + " >= $1" + asc +
             " LIMIT 1";
    case kSeekBelow:
      return "SELECT " + cols + " FROM " + t.table + " WHERE " + kCol(k) + " < $1" + desc +
             " LIMIT 1";
    case kRow: return "SELECT " + cols + " FROM " + t.table + " WHERE rn = $1";
    case kInsert: {
      std::string names = "rn, img";
      std::string values = "coalesce((SELECT rn FROM fr), (SELECT coalesce(max(rn) + 1, 0) FROM " +
                           t.table + ")), $1";
      for (uint16_t j = 1; j <= t.keys; ++j) {
        names += ", " + kCol(j) + ", " + sCol(j);
        values += ", $" + std::to_string(j + 1) + ", nextval(" + t.seq_literal + ")";
      }
      return "WITH fr AS (DELETE FROM " + t.free_table + " WHERE rn = (SELECT rn FROM " +
             t.free_table + " ORDER BY seq DESC LIMIT 1) RETURNING rn), ins AS (INSERT INTO " +
             t.table + " (" + names + ") SELECT " + values + " RETURNING rn, " + sCol(k) +
             ") SELECT rn, " + sCol(k) + ", EXISTS (SELECT 1 FROM " + t.table + " WHERE " +
             kCol(k) + " = $" + std::to_string(k + 1) + ") FROM ins";
    }
    default: return std::string();
  }
}

std::string plainSql(const Table& t, Op op) {
  switch (op) {
    case kRead:
      return "SELECT img FROM " + t.table + " WHERE rn = $1 UNION ALL SELECT img FROM " +
             t.free_table + " WHERE rn = $1";
    case kUpdate:
    case kPut: {
      std::string sets = "img = $2";
      std::string back = "rn";
      for (uint16_t j = 1; j <= t.keys; ++j) {
        const std::string v = "$" + std::to_string(j + 2);
        sets += ", " + kCol(j) + " = " + v + ", " + sCol(j) + " = CASE WHEN " + kCol(j) + " = " +
                v + " THEN " + sCol(j) + " ELSE nextval(" + t.seq_literal + ") END";
        back += ", " + sCol(j);
      }
      std::string where = " WHERE rn = $1";
      if (op == kUpdate) where += " AND img = $" + std::to_string(t.keys + 3);
      return "UPDATE " + t.table + " SET " + sets + where + " RETURNING " + back;
    }
    case kDelete:
      return "WITH d AS (DELETE FROM " + t.table + " WHERE rn = $1 AND img = $2 RETURNING rn) "
             "INSERT INTO " + t.free_table + " (rn, seq, img) SELECT rn, nextval(" +
             t.seq_literal + "), $3 FROM d RETURNING rn";
    case kCount: return "SELECT count(*)::integer FROM " + t.table;
    case kRecords:
      return "SELECT ((SELECT count(*) FROM " + t.table + ") + (SELECT count(*) FROM " +
             t.free_table + "))::integer";
    case kAll: return "SELECT rn, img FROM " + t.table + " ORDER BY rn";
    case kCopyRow: {
      std::string names = "rn, img";
      std::string values = "$1, $2";
      for (uint16_t j = 1; j <= t.keys; ++j) {
        names += ", " + kCol(j) + ", " + sCol(j);
        values += ", $" + std::to_string(2 * j + 1) + ", $" + std::to_string(2 * j + 2);
      }
      return "INSERT INTO " + t.table + " (" + names + ") VALUES (" + values + ")";
    }
    case kCopyFree:
      return "INSERT INTO " + t.free_table + " (rn, seq, img) VALUES ($1, $2, $3)";
    case kFreeAll: return "SELECT rn, img FROM " + t.free_table + " ORDER BY seq";
    case kRefill: {
      std::string names = "rn, img";
      std::string values = "$1, $2";
      for (uint16_t j = 1; j <= t.keys; ++j) {
        names += ", " + kCol(j) + ", " + sCol(j);
        values += ", $" + std::to_string(j + 2) + ", nextval(" + t.seq_literal + ")";
      }
      return "INSERT INTO " + t.table + " (" + names + ") VALUES (" + values + ")";
    }
    default: return std::string();
  }
}

// "z<f>_<slot>": the name of a prepared statement of file f.
void statementName(uint16_t f, size_t slot, char* out) noexcept {
  char digits[24];
  int n = 0;
  *out++ = 'z';
  do {
    digits[n++] = static_cast<char>('0' + f % 10);
    f = static_cast<uint16_t>(f / 10);
  } while (f != 0);
  while (n > 0) *out++ = digits[--n];
  *out++ = '_';
  do {
    digits[n++] = static_cast<char>('0' + slot % 10);
    slot /= 10;
  } while (slot != 0);
  while (n > 0) *out++ = digits[--n];
  *out = 0;
}

// Runs statement (op, key) of file f, preparing it on first use. The result (tuples or
// command), or null with 162 recorded.
PGresult* run(uint16_t f, bool keyed, Op op, uint16_t k, const Params& p) noexcept {
  Table& t = tableOf(f);
  const size_t slot = keyed ? static_cast<size_t>(op) * (t.keys + 1u) + k
                            : static_cast<size_t>(kKeyOps) * (t.keys + 1u) + op;
  char name[32];
  statementName(f, slot, name);
  if (g_begin_pending) {
    if (const ErrCode rc = runPlain("SELECT 1")) return nullptr;
  }
  if (!t.prepared[slot]) {
    const std::string sql = keyed ? keyedSql(t, op, k) : plainSql(t, op);
    PGresult* prepared = PQprepare(g_conn, name, sql.c_str(), 0, nullptr);
    const bool ok = PQresultStatus(prepared) == PGRES_COMMAND_OK;
    if (!ok) sqlError(PQresultErrorMessage(prepared));
    PQclear(prepared);
    if (!ok) return nullptr;
    t.prepared[slot] = 1;
  }
  PGresult* result =
      PQexecPrepared(g_conn, name, p.count, p.values, p.lengths, p.formats, 1);
  const ExecStatusType status = PQresultStatus(result);
  if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
    sqlError(PQresultErrorMessage(result));
    PQclear(result);
    return nullptr;
  }
  return result;
}

// Reads row i of an ordering query (rn, img, kv, s) into out.
void takeRow(const PGresult* r, int i, Row* out) {
  out->rn = static_cast<int32_t>(getInt(r, i, 0));
  out->img.assign(PQgetvalue(r, i, 1), static_cast<size_t>(PQgetlength(r, i, 1)));
  out->kv.assign(PQgetvalue(r, i, 2), static_cast<size_t>(PQgetlength(r, i, 2)));
  out->s = getInt(r, i, 3);
}

// One row of an ordering query: 1 found, 0 none, or an error code (>= 128).
ErrCode fetchRow(uint16_t f, Op op, uint16_t k, const Params& p, Row* out) noexcept {
  PGresult* r = run(f, true, op, k, p);
  if (r == nullptr) return err::kSqlError;
  const bool found = PQntuples(r) > 0;
  if (found) takeRow(r, 0, out);
  PQclear(r);
  return found ? 1 : 0;
}

// The cursor is put on an entry this program has just read or written.
void placeOn(Table& t, uint16_t k, const Row& row) {
  t.cursor.key = k;
  t.cursor.state = CursorState::kEntry;
  t.cursor.exact = true;
  t.cursor.rn = row.rn;
  t.cursor.s = row.s;
  t.cursor.kv = row.kv;
  t.image_rn = row.rn;
  t.image = row.img;
}

void dropAhead(Table& t) noexcept {
  t.ahead.clear();
  t.ahead_at = 0;
  t.batch = 1;
}

Row g_row;  // scratch row (one thread)

// The cursor made a bound in ordering k (the current key) when it was set in another ordering:
// the same position there.
ErrCode cursorInKey(uint16_t f, uint16_t k) noexcept {
  Table& t = tableOf(f);
  if (t.cursor.key == k || t.cursor.state != CursorState::kEntry) {
    t.cursor.key = k;
    return 0;
  }
  dropAhead(t);
  const uint16_t old = t.cursor.key;
  const std::string sql = "SELECT rn, img, " + kCol(k) + ", " + sCol(k) + " FROM " + t.table +
                          " ORDER BY " + kCol(k) + ", " + sCol(k) +
                          " OFFSET (SELECT count(*) FROM " + t.table + " WHERE (" + kCol(old) +
                          ", " + sCol(old) + ") < ($1, $2)) LIMIT 1";
  Params p;
  p.bytes(StrVal{t.cursor.kv.data(), static_cast<uint16_t>(t.cursor.kv.size())});
  p.int64(t.cursor.s);
  PGresult* r = PQexecParams(g_conn, sql.c_str(), p.count, nullptr, p.values, p.lengths,
                             p.formats, 1);
  if (PQresultStatus(r) != PGRES_TUPLES_OK) {
    const ErrCode rc = sqlError(PQresultErrorMessage(r));
    PQclear(r);
    return rc;
  }
  if (PQntuples(r) > 0) {
    takeRow(r, 0, &g_row);
    placeOn(t, k, g_row);
  } else {
    t.cursor.key = k;
    t.cursor.state = CursorState::kEnd;
  }
  PQclear(r);
  return 0;
}

void boundParams(const Cursor& c, Params* p) {
  p->bytes(StrVal{c.kv.data(), static_cast<uint16_t>(c.kv.size())});
  p->int64(c.s);
}

// ---- transactions -------------------------------------------------------------------------------

// BEGIN is sent with the first statement of the transaction (a transaction that reads or
// writes nothing costs nothing): runPlain and run send it first when it is pending.
ErrCode beginTransaction() noexcept {
  if (g_conn == nullptr) return err::kFileNotInit;
  if (g_depth++ > 0) return 0;
  ++g_transaction;
  g_begin_pending = true;
  return 0;
}

void abortTransaction() noexcept {
  if (g_depth > 0) g_abort = true;
}

ErrCode endTransaction() noexcept {
  if (g_conn == nullptr || g_depth == 0) return 0;
  if (--g_depth > 0) return 0;
  const bool abort = g_abort;
  g_abort = false;
  if (g_begin_pending) {
    g_begin_pending = false;
    return 0;
  }
  if (!abort && PQtransactionStatus(g_conn) != PQTRANS_INERROR) return runPlain("COMMIT");
  // Rolled back: what this program read or wrote in it may be gone.
  for (auto& t : g_tables) {
    if (!t) continue;
    t->image_rn = -1;
    t->cursor.exact = false;
    t->ahead.clear();
    t->ahead_at = 0;
  }
  return runPlain("ROLLBACK");
}

// The table's write lock for the current transaction (the record numbers are given out one
// program at a time).
ErrCode lockForWrite(Table& t) noexcept {
  if (g_depth == 0 || t.write_locked == g_transaction) return 0;
  if (const ErrCode rc = runPlain(t.lock_sql)) return rc;
  t.write_locked = g_transaction;
  return 0;
}

// ---- open and close -----------------------------------------------------------------------------

int32_t nameHash(const std::string& text) noexcept {
  uint32_t h = 2166136261u;
  for (const char c : text) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
  return static_cast<int32_t>(h & 0x7FFFFFFF);
}

void disconnect() noexcept {
  if (g_conn != nullptr) PQfinish(g_conn);
  g_conn = nullptr;
  g_depth = 0;
  g_begin_pending = false;
  for (auto& t : g_tables) {
    if (t) std::fill(t->prepared.begin(), t->prepared.end(), 0);
  }
}

ErrCode connect() noexcept {
  const StrVal setting = DatabaseSetting();
  const std::string conninfo(setting.text != nullptr ? setting.text : "", setting.length);
  if (g_conn != nullptr && conninfo == g_conninfo && PQstatus(g_conn) == CONNECTION_OK) return 0;
  if (g_conn != nullptr && g_open_tables > 0 && conninfo != g_conninfo) {
    return sqlError("ZUDA_DATABASE changed while tables of the other database are open");
  }
  disconnect();
  g_conninfo = conninfo;
  static bool at_exit = false;
  if (!at_exit) at_exit = std::atexit([] { disconnect(); }) == 0;
  ++g_connection;
  g_conn = PQconnectdb(conninfo.c_str());
  if (PQstatus(g_conn) != CONNECTION_OK) {
    const ErrCode rc = connectionError();
    disconnect();
    return rc;
  }
  PQsetNoticeProcessor(g_conn, [](void*, const char*) {}, nullptr);
  return runPlain("SET client_min_messages = warning");
}

std::string quotedText(const std::string& text) noexcept {
  return quoted(StrVal{text.data(), static_cast<uint16_t>(text.size())});
}

ErrCode makeTables(const Table& t, const std::string& schema, const std::string& base) noexcept {
  std::string sql = g_depth == 0 ? "BEGIN; " : "";
  sql += "SELECT pg_advisory_xact_lock(3, 0); CREATE SCHEMA IF NOT EXISTS " + schema +
         "; CREATE TABLE IF NOT EXISTS " + t.table + " (rn integer PRIMARY KEY, img bytea NOT NULL";
  for (uint16_t j = 1; j <= t.keys; ++j) {
    sql += ", " + kCol(j) + " bytea NOT NULL, " + sCol(j) + " bigint NOT NULL";
  }
  sql += "); CREATE TABLE IF NOT EXISTS " + t.free_table +
         " (rn integer PRIMARY KEY, seq bigint NOT NULL, img bytea NOT NULL); "
         "CREATE SEQUENCE IF NOT EXISTS " + schema + "." + quotedText(base + "$seq");
  for (uint16_t j = 1; j <= t.keys; ++j) {
    sql += "; CREATE INDEX IF NOT EXISTS " + quotedText(base + "$" + kCol(j)) + " ON " + t.table +
           " (" + kCol(j) + ", " + sCol(j) + ")";
  }
  if (g_depth == 0) sql += "; COMMIT";
  const ErrCode rc = runPlain(sql.c_str());
  if (rc != 0 && g_depth == 0) runPlain("ROLLBACK");
  return rc;
}

uint16_t keyLength(uint16_t f, uint16_t k) noexcept {
  const KeyDef key = KeySegments(f, k);
  uint32_t total = 0;
  for (uint16_t s = 0; s < key.segment_count; ++s) total += key.segments[s].length;
  return static_cast<uint16_t>(total > 0xFFFF ? 0xFFFF : total);
}

ErrCode tableOpen(uint16_t f, uint8_t flags) noexcept {
  if (const ErrCode rc = connect()) return rc;
  if (!g_tables[f - 1]) g_tables[f - 1] = std::make_unique<Table>();
  Table& t = tableOf(f);
  StrVal app = EnvRead(env::kRuntime, env::kApName);
  AreaFrame frame;
  if (app.IsError() || app.length == 0) app = kDefaultSchema;
  app = AreaPushCopy(app);
  const StrVal logical = FileLogicalName(f);
  const std::string schema_name(app.text, app.length);
  const std::string base(logical.text, logical.length);
  const std::string schema = quotedText(schema_name);
  const uint16_t keys = FileKeyCount(f) > 0 ? FileKeyCount(f) : 1;
  const std::string signature = schema_name + "." + base + "/" + std::to_string(keys) + "/" +
                                std::to_string(FileRecordLength(f));
  if (schema.empty() || base.empty() || keys > 32) return sqlError("bad table name");
  if (signature != t.signature) {
    // Another table under this file number: the statements of the old one go.
    for (size_t slot = 0; slot < t.prepared.size(); ++slot) {
      if (!t.prepared[slot]) continue;
      char sql[48] = "DEALLOCATE ";
      statementName(f, slot, sql + 11);
      runPlain(sql);
    }
    t.signature = signature;
    t.prepared.assign(static_cast<size_t>(kKeyOps) * (keys + 1u) + kPlainOps, 0);
    t.made = 0;
  }
  t.keys = keys;
  t.length = FileRecordLength(f);
  t.table = schema + "." + quotedText(base);
  t.free_table = schema + "." + quotedText(base + "$free");
  t.seq_literal = quotedLiteral(schema + "." + quotedText(base + "$seq"));
  t.lock_key = nameHash(schema_name + "." + base);
  std::snprintf(t.lock_sql, sizeof t.lock_sql, "SELECT pg_advisory_xact_lock(2, %d)", t.lock_key);
  t.cursor = Cursor{};
  t.image_rn = -1;
  dropAhead(t);
  if (t.made != g_connection) {
    if (const ErrCode rc = makeTables(t, schema, base)) return rc;
    t.made = g_connection;
  }
  t.locked = false;
  const bool locks = (static_cast<uint16_t>(IntegerVar(sysint::kUpStat)) & upstat::kNoLocks) == 0;
  if ((flags & openflag::kLock) != 0 && locks) {
    char sql[64];
    std::snprintf(sql, sizeof sql, "SELECT pg_try_advisory_lock(1, %d)", t.lock_key);
    PGresult* r = PQexec(g_conn, sql);
    const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1;
    const bool got = ok && PQgetvalue(r, 0, 0)[0] == 't';
    const ErrCode rc = ok ? 0 : sqlError(PQresultErrorMessage(r));
    PQclear(r);
    if (rc != 0 || !got) {
      return rc != 0 ? rc : engine_detail::InUse(f);
    }
    t.locked = true;
  }
  t.open = true;
  ++g_open_tables;
  return 0;
}

ErrCode tableClose(uint16_t f) noexcept {
  if (!g_tables[f - 1] || !tableOf(f).open) return 0;
  Table& t = tableOf(f);
  ErrCode rc = 0;
  if (t.locked && g_conn != nullptr) {
    char sql[64];
    std::snprintf(sql, sizeof sql, "SELECT pg_advisory_unlock(1, %d)", t.lock_key);
    rc = runPlain(sql);
  }
  t.open = false;
  t.locked = false;
  t.ahead = std::vector<Row>();
  t.image = std::string();
  t.cursor = Cursor{};
  if (--g_open_tables <= 0) {
    // The connection stays for the next open (file sets close and open files all the time); a
    // transaction left open by the last file is ended.
    g_open_tables = 0;
    if (g_depth > 0) {
      g_depth = 1;
      endTransaction();
    }
  }
  return rc;
}

// ---- records ------------------------------------------------------------------------------------

StrVal tableRead(uint16_t f, uint32_t record) noexcept {
  Table& t = tableOf(f);
  if (t.image_rn == static_cast<int32_t>(record) && t.image.size() == t.length) {
    return AreaPushCopy(StrVal{t.image.data(), t.length});
  }
  Params p;
  p.int32(static_cast<int32_t>(record));
  PGresult* r = run(f, false, kRead, 0, p);
  if (r == nullptr) return ErrStr(err::kSqlError);
  if (PQntuples(r) == 0 || PQgetlength(r, 0, 0) != t.length) {
    PQclear(r);
    return ErrStr(engine_detail::DataFileError(err::kDiskReadError, f, FilePathKind::kData));
  }
  t.image_rn = static_cast<int32_t>(record);
  t.image.assign(PQgetvalue(r, 0, 0), t.length);
  PQclear(r);
  return AreaPushCopy(StrVal{t.image.data(), t.length});
}

// The key values of image for keys 1..K as parameters (pushed on the area: the caller's frame).
ErrCode keyParams(uint16_t f, StrVal image, Params* p, StrVal* values) noexcept {
  const Table& t = tableOf(f);
  for (uint16_t j = 1; j <= t.keys; ++j) {
    const StrVal v = KeyValueOf(f, j, image);
    if (const ErrCode rc = StrCheck(v)) return rc;
    values[j] = v;
    p->bytes(v);
  }
  return 0;
}

// An update or delete found the row no longer as it was read: the user is told, and the buffer
// shows the record as it is now.
ErrCode changedByOther(uint16_t f, int32_t record) noexcept {
  Table& t = tableOf(f);
  t.image_rn = -1;
  Params p;
  p.int32(record);
  PGresult* r = run(f, true, kRow, t.cursor.key, p);
  const bool gone = r == nullptr || PQntuples(r) == 0;
  if (!gone) {
    takeRow(r, 0, &g_row);
    placeOn(t, t.cursor.key, g_row);
    (void)WriteRecordBuffer(f, bufview::kCurrent, StrVal{g_row.img.data(), t.length});
    (void)CopySaved(f, 1);
  }
  if (r != nullptr) PQclear(r);
  StorageNoteConflict();
  AreaFrame frame;
  SetPendingMessage(err::kBadInputData, AreaConcat(FileLogicalName(f), gone ? kGoneText
                                                                            : kChangedText),
                    false);
  return RecordError(kRecordIf, ErrorArea::kDataFile, err::kBadInputData, err::kBadInputData);
}

ErrCode tableWrite(uint16_t f, uint32_t record, StrVal image) noexcept {
  Table& t = tableOf(f);
  if (const ErrCode rc = lockForWrite(t)) return rc;
  dropAhead(t);
  AreaFrame frame;
  Params p;
  p.int32(static_cast<int32_t>(record));
  p.bytes(image);
  StrVal values[33];
  if (const ErrCode rc = keyParams(f, image, &p, values)) return rc;
  PGresult* r = run(f, false, kPut, 0, p);
  if (r == nullptr) return err::kSqlError;
  const bool done = PQntuples(r) == 1;
  if (done && t.cursor.state == CursorState::kEntry && t.cursor.rn == static_cast<int32_t>(record)) {
    const uint16_t k = t.cursor.key;
    t.cursor.kv.assign(values[k].text, values[k].length);
    t.cursor.s = getInt(r, 0, k);
  }
  PQclear(r);
  if (!done) return engine_detail::DataFileError(err::kDiskWriteError, f, FilePathKind::kData);
  t.image_rn = static_cast<int32_t>(record);
  t.image.assign(image.text, image.length);
  return 0;
}

ErrCode tableInsert(uint16_t f, uint16_t k, StrVal image, int32_t* record,
                    bool* repeated) noexcept {
  Table& t = tableOf(f);
  if (const ErrCode rc = lockForWrite(t)) return rc;
  dropAhead(t);
  AreaFrame frame;
  Params p;
  p.bytes(image);
  StrVal values[33];
  if (const ErrCode rc = keyParams(f, image, &p, values)) return rc;
  PGresult* r = run(f, true, kInsert, k, p);
  if (r == nullptr) return err::kSqlError;
  if (PQntuples(r) != 1) {
    PQclear(r);
    return sqlError("the new record was not stored");
  }
  g_row.rn = static_cast<int32_t>(getInt(r, 0, 0));
  g_row.s = getInt(r, 0, 1);
  *repeated = PQgetvalue(r, 0, 2)[0] != 0;
  PQclear(r);
  g_row.kv.assign(values[k].text, values[k].length);
  g_row.img.assign(image.text, image.length);
  placeOn(t, k, g_row);
  *record = g_row.rn;
  return 0;
}

ErrCode tableUpdate(uint16_t f, uint16_t k, int32_t record, StrVal saved, StrVal image) noexcept {
  Table& t = tableOf(f);
  if (const ErrCode rc = lockForWrite(t)) return rc;
  dropAhead(t);
  AreaFrame frame;
  Params p;
  p.int32(record);
  p.bytes(image);
  StrVal values[33];
  if (const ErrCode rc = keyParams(f, image, &p, values)) return rc;
  p.bytes(saved);
  PGresult* r = run(f, false, kUpdate, 0, p);
  if (r == nullptr) return err::kSqlError;
  if (PQntuples(r) != 1) {
    PQclear(r);
    return changedByOther(f, record);
  }
  if (t.cursor.state == CursorState::kEntry && t.cursor.rn == record && t.cursor.key == k) {
    t.cursor.kv.assign(values[k].text, values[k].length);
    t.cursor.s = getInt(r, 0, k);
    t.cursor.exact = true;
  }
  PQclear(r);
  t.image_rn = record;
  t.image.assign(image.text, image.length);
  return 0;
}

ErrCode tableRemove(uint16_t f, int32_t record, StrVal saved, StrVal deleted) noexcept {
  Table& t = tableOf(f);
  if (const ErrCode rc = lockForWrite(t)) return rc;
  dropAhead(t);
  Params p;
  p.int32(record);
  p.bytes(saved);
  p.bytes(deleted);
  PGresult* r = run(f, false, kDelete, 0, p);
  if (r == nullptr) return err::kSqlError;
  const bool done = PQntuples(r) == 1;
  PQclear(r);
  if (!done) return changedByOther(f, record);
  if (t.cursor.rn == record) t.cursor.exact = false;  // the bound stays where the entry was
  t.image_rn = record;
  t.image.assign(deleted.text, deleted.length);
  return 0;
}

// ---- positioning --------------------------------------------------------------------------------

void answer(const Table& t, uint16_t status, IndexPosition* out) {
  out->status = status;
  out->record = t.cursor.state == CursorState::kEntry ? t.cursor.rn : kNoRecord;
}

// The last entry of ordering k: 1 (cursor on it), 0 (the ordering is empty), or an error.
ErrCode toBottom(uint16_t f, uint16_t k) noexcept {
  Params p;
  const ErrCode got = fetchRow(f, kBottom, k, p, &g_row);
  if (got == 1) placeOn(tableOf(f), k, g_row);
  return got;
}

ErrCode tableStep(uint16_t f, uint16_t k, uint16_t flags, IndexPosition* out) noexcept {
  Table& t = tableOf(f);
  if (const ErrCode rc = cursorInKey(f, k)) return rc;
  const uint16_t step = flags & moveflag::kStepMask;
  *out = IndexPosition{};
  Params p;
  if (step == moveflag::kTop || step == moveflag::kBottom) {
    dropAhead(t);
    const ErrCode got = fetchRow(f, step == moveflag::kTop ? kTop : kBottom, k, p, &g_row);
    if (got > 1) return got;
    if (got == 0) return 0;  // empty: status 2, nothing changes
    placeOn(t, k, g_row);
    answer(t, movestatus::kOnRecord, out);
    return 0;
  }
  if (step == moveflag::kNext && t.cursor.state == CursorState::kEntry && t.cursor.exact) {
    if (t.ahead_key == k && t.ahead_at < t.ahead.size() &&
        (t.ahead_at == 0 || t.ahead[t.ahead_at - 1].rn == t.cursor.rn)) {
      placeOn(t, k, t.ahead[t.ahead_at++]);
      answer(t, movestatus::kOnRecord, out);
      return 0;
    }
    const size_t batch = t.batch;
    boundParams(t.cursor, &p);
    p.int64(static_cast<int64_t>(batch));
    PGresult* r = run(f, true, kAfter, k, p);
    if (r == nullptr) return err::kSqlError;
    const int n = PQntuples(r);
    if (n == 0) {
      PQclear(r);
      dropAhead(t);
      answer(t, movestatus::kPastEnd, out);  // the cursor stays on the last entry
      return 0;
    }
    t.ahead.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) takeRow(r, i, &t.ahead[static_cast<size_t>(i)]);
    PQclear(r);
    t.ahead_key = k;
    t.ahead_at = 1;
    t.batch = batch * 4 > kAheadMost ? kAheadMost : batch * 4;
    placeOn(t, k, t.ahead[0]);
    answer(t, movestatus::kOnRecord, out);
    return 0;
  }
  dropAhead(t);
  if (t.cursor.state == CursorState::kNone) {
    // Position 0 of the ordering: its first entry.
    const ErrCode got = fetchRow(f, kTop, k, p, &g_row);
    if (got > 1) return got;
    if (got == 0) return 0;
    placeOn(t, k, g_row);
    t.cursor.exact = false;  // the bound before the first entry: position 0
  }
  if (t.cursor.state == CursorState::kEnd) {
    // Position N: stay and next end past it (on the last entry), previous reaches the last.
    const ErrCode got = toBottom(f, k);
    if (got > 1) return got;
    if (got == 0) return 0;
    answer(t, step == moveflag::kPrevious ? movestatus::kOnRecord : movestatus::kPastEnd, out);
    return 0;
  }
  if (step == moveflag::kPrevious) {
    boundParams(t.cursor, &p);
    const ErrCode got = fetchRow(f, kBefore, k, p, &g_row);
    if (got > 1) return got;
    if (got == 1) {
      placeOn(t, k, g_row);
      answer(t, movestatus::kOnRecord, out);
      return 0;
    }
    // Before the first: status 1 on the first entry (position 0).
    Params q;
    const ErrCode first = fetchRow(f, kTop, k, q, &g_row);
    if (first > 1) return first;
    if (first == 0) return 0;
    placeOn(t, k, g_row);
    answer(t, movestatus::kBefore, out);
    return 0;
  }
  // Stay, or next from a bound whose entry may be gone: the entries at and after the bound.
  boundParams(t.cursor, &p);
  PGresult* r = run(f, true, kFrom, k, p);
  if (r == nullptr) return err::kSqlError;
  const int n = PQntuples(r);
  // Row 0 is the entry at the bound's position (the bound's own entry when it is exact, else
  // the one after where it was); next takes the one after it.
  const int pick = step == moveflag::kNext ? 1 : 0;
  if (n > pick) {
    takeRow(r, pick, &g_row);
    PQclear(r);
    placeOn(t, k, g_row);
    answer(t, movestatus::kOnRecord, out);
    return 0;
  }
  PQclear(r);
  // Past the end: the cursor goes to the last entry (status 2).
  const ErrCode got = toBottom(f, k);
  if (got > 1) return got;
  if (got == 0) return 0;
  answer(t, movestatus::kPastEnd, out);
  return 0;
}

bool samePrefix(const std::string& kv, StrVal value) noexcept {
  return kv.size() >= value.length && std::memcmp(kv.data(), value.text, value.length) == 0;
}

ErrCode tableSearch(uint16_t f, uint16_t k, StrVal value, IndexWhich which,
                    IndexPosition* out) noexcept {
  Table& t = tableOf(f);
  *out = IndexPosition{};
  if (k == 0) return 0;
  if (k > t.keys) return err::kDataOutBound;
  dropAhead(t);
  const uint16_t length = keyLength(f, k);
  if (value.length > length) value.length = length;
  if (which == IndexWhich::kLast) {
    // The last entry whose value begins with value: the last one below the first value that
    // no longer begins with it.
    std::string upper(value.text, value.length);
    while (!upper.empty() && static_cast<uint8_t>(upper.back()) == 0xFF) upper.pop_back();
    ErrCode got = 0;
    Params p;
    if (upper.empty()) {
      got = fetchRow(f, kBottom, k, p, &g_row);
    } else {
      upper.back() = static_cast<char>(static_cast<uint8_t>(upper.back()) + 1);
      p.bytes(StrVal{upper.data(), static_cast<uint16_t>(upper.size())});
      got = fetchRow(f, kSeekBelow, k, p, &g_row);
    }
    if (got > 1) return got;
    if (got == 1 && samePrefix(g_row.kv, value)) {
      placeOn(t, k, g_row);
      answer(t, movestatus::kOnRecord, out);
      return 0;
    }
  }
  Params p;
  p.bytes(value);
  const ErrCode got = fetchRow(f, kSeek, k, p, &g_row);
  if (got > 1) return got;
  if (got == 0) {
    t.cursor = Cursor{};
    t.cursor.key = k;
    t.cursor.state = CursorState::kEnd;
    answer(t, movestatus::kPastEnd, out);
    return 0;
  }
  placeOn(t, k, g_row);
  answer(t, samePrefix(g_row.kv, value) ? movestatus::kOnRecord : movestatus::kBefore, out);
  return 0;
}

int32_t tableRecordAtCursor(uint16_t f, uint16_t k) noexcept {
  Table& t = tableOf(f);
  if (cursorInKey(f, k) != 0) return kNoRecord;
  if (t.cursor.state != CursorState::kEntry) return kNoRecord;
  if (t.cursor.exact) return t.cursor.rn;
  // A bound whose entry is gone: the entry now at its position.
  Params p;
  boundParams(t.cursor, &p);
  PGresult* r = run(f, true, kFrom, k, p);
  if (r == nullptr) return kNoRecord;
  int32_t rn = kNoRecord;
  if (PQntuples(r) > 0) {
    takeRow(r, 0, &g_row);
    placeOn(t, k, g_row);
    rn = g_row.rn;
  }
  PQclear(r);
  return rn;
}

IndexCursor tableSaveCursor(uint16_t f, uint16_t k) noexcept {
  Table& t = tableOf(f);
  cursorInKey(f, k);
  SavedCursor& slot = t.saved[static_cast<size_t>(t.next_saved) % 8];
  slot.id = t.next_saved++;
  slot.cursor = t.cursor;
  IndexCursor out;
  out.record = t.cursor.state == CursorState::kEntry ? t.cursor.rn : kNoRecord;
  out.position = slot.id;
  return out;
}

ErrCode tableRestoreCursor(uint16_t f, uint16_t k, const IndexCursor& cursor) noexcept {
  Table& t = tableOf(f);
  dropAhead(t);
  const SavedCursor& slot = t.saved[static_cast<size_t>(cursor.position) % 8];
  if (slot.id == cursor.position && cursor.position != 0) {
    t.cursor = slot.cursor;
    return cursorInKey(f, k);
  }
  // Saved too long ago: where the saved record stands now, else the end.
  t.cursor = Cursor{};
  t.cursor.key = k;
  t.cursor.state = CursorState::kEnd;
  if (cursor.record == kNoRecord) return 0;
  Params p;
  p.int32(cursor.record);
  const ErrCode got = fetchRow(f, kRow, k, p, &g_row);
  if (got > 1) return got;
  if (got == 1) placeOn(t, k, g_row);
  return 0;
}

int64_t countOf(uint16_t f, Op op) noexcept {
  Params p;
  PGresult* r = run(f, false, op, 0, p);
  if (r == nullptr) return -1;
  const int64_t n = PQntuples(r) == 1 ? getInt(r, 0, 0) : 0;
  PQclear(r);
  return n;
}

int32_t tableLiveCount(uint16_t f) noexcept {
  const int64_t n = countOf(f, kCount);
  return n < 0 ? 0 : static_cast<int32_t>(n);
}

uint32_t tableRecordCount(uint16_t f) noexcept {
  const int64_t n = countOf(f, kRecords);
  return n < 0 ? 0 : static_cast<uint32_t>(n);
}

// The live records again with numbers 0..n-1 in their old order, their key values built anew,
// the deleted ones dropped (the rebuild of a data file).
ErrCode tableRebuild(uint16_t f) noexcept {
  Table& t = tableOf(f);
  if (const ErrCode rc = lockForWrite(t)) return rc;
  dropAhead(t);
  Params none;
  PGresult* all = run(f, false, kAll, 0, none);
  if (all == nullptr) return err::kSqlError;
  const std::string clear = "DELETE FROM " + t.free_table + "; DELETE FROM " + t.table;
  ErrCode rc = runPlain(clear.c_str());
  const int n = PQntuples(all);
  for (int i = 0; i < n && rc == 0; ++i) {
    AreaFrame frame;
    const StrVal image{PQgetvalue(all, i, 1), static_cast<uint16_t>(PQgetlength(all, i, 1))};
    if (image.length != t.length) continue;
    Params p;
    p.int32(i);
    p.bytes(image);
    StrVal values[33];
    rc = keyParams(f, image, &p, values);
    if (rc != 0) break;
    PGresult* r = run(f, false, kRefill, 0, p);
    if (r == nullptr) rc = err::kSqlError;
    else PQclear(r);
  }
  PQclear(all);
  t.cursor = Cursor{};
  t.image_rn = -1;
  return rc;
}

int32_t le32(const std::string& bytes, size_t at) noexcept {
  uint32_t u = 0;
  for (int i = 3; i >= 0; --i) u = (u << 8) | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
  return static_cast<int32_t>(u);
}

void putLe32(std::string* out, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}

ErrCode damaged(uint16_t f) noexcept {
  return engine_detail::DataFileError(err::kIndexCmdError, f, FilePathKind::kIndex);
}

// The records and index of a data file into its table. An empty index file stands for an
// index built from the records (deleted ones free, in record order).
ErrCode tableCopyIn(uint16_t f, const std::string& data, const std::string& index) noexcept {
  Table& t = tableOf(f);
  const size_t length = t.length;
  if (length == 0 || data.size() % length != 0) {
    return engine_detail::DataFileError(err::kDiskReadError, f, FilePathKind::kData);
  }
  const int32_t records = static_cast<int32_t>(data.size() / length);
  std::vector<int32_t> free_list;
  std::vector<std::vector<int32_t>> orderings(t.keys);
  if (index.size() >= 8) {
    const int32_t free_count = le32(index, 0);
    const int32_t live = le32(index, 4);
    if (free_count < 0 || live < 0 || free_count + live != records ||
        8 + 4 * (static_cast<size_t>(free_count) + static_cast<size_t>(live) * t.keys) >
            index.size()) {
      return damaged(f);
    }
    size_t at = 8;
    for (int32_t i = 0; i < free_count; ++i, at += 4) free_list.push_back(le32(index, at));
    for (uint16_t j = 0; j < t.keys; ++j) {
      for (int32_t i = 0; i < live; ++i, at += 4) orderings[j].push_back(le32(index, at));
    }
  } else {
    // No index: every record that is not deleted is live, in record order per key value.
    std::vector<int32_t> live;
    for (int32_t n = 0; n < records; ++n) {
      if (data[static_cast<size_t>(n) * length] == kDeletedRecordMark) free_list.push_back(n);
      else live.push_back(n);
    }
    for (uint16_t j = 0; j < t.keys; ++j) {
      std::vector<std::pair<std::string, int32_t>> keyed;
      for (const int32_t n : live) {
        AreaFrame frame;
        const StrVal image{data.data() + static_cast<size_t>(n) * length,
                           static_cast<uint16_t>(length)};
        const StrVal v = KeyValueOf(f, static_cast<uint16_t>(j + 1), image);
        if (const ErrCode rc = StrCheck(v)) return rc;
        keyed.emplace_back(std::string(v.text, v.length), n);
      }
      std::stable_sort(keyed.begin(), keyed.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      for (const auto& entry : keyed) orderings[j].push_back(entry.second);
    }
  }
  // The place of every record in every ordering; each number once, in range.
  const size_t live_count = orderings[0].size();
  std::vector<int64_t> places(static_cast<size_t>(records) * t.keys, 0);
  for (uint16_t j = 0; j < t.keys; ++j) {
    if (orderings[j].size() != live_count) return damaged(f);
    for (size_t i = 0; i < live_count; ++i) {
      const int32_t n = orderings[j][i];
      if (n < 0 || n >= records || places[static_cast<size_t>(n) * t.keys + j] != 0) {
        return damaged(f);
      }
      places[static_cast<size_t>(n) * t.keys + j] = static_cast<int64_t>(i) + 1;
    }
  }
  for (const int32_t n : free_list) {
    if (n < 0 || n >= records || places[static_cast<size_t>(n) * t.keys] != 0) return damaged(f);
  }
  if (const ErrCode rc = lockForWrite(t)) return rc;
  dropAhead(t);
  const std::string clear = "DELETE FROM " + t.free_table + "; DELETE FROM " + t.table;
  if (const ErrCode rc = runPlain(clear.c_str())) return rc;
  for (const int32_t n : orderings[0]) {
    AreaFrame frame;
    const StrVal image{data.data() + static_cast<size_t>(n) * length,
                       static_cast<uint16_t>(length)};
    Params p;
    p.int32(n);
    p.bytes(image);
    for (uint16_t j = 1; j <= t.keys; ++j) {
      const StrVal v = KeyValueOf(f, j, image);
      if (const ErrCode rc = StrCheck(v)) return rc;
      p.bytes(v);
      p.int64(places[static_cast<size_t>(n) * t.keys + (j - 1u)]);
    }
    PGresult* r = run(f, false, kCopyRow, 0, p);
    if (r == nullptr) return err::kSqlError;
    PQclear(r);
  }
  for (size_t i = 0; i < free_list.size(); ++i) {
    const int32_t n = free_list[i];
    Params p;
    p.int32(n);
    p.int64(static_cast<int64_t>(i) + 1);
    p.bytes(StrVal{data.data() + static_cast<size_t>(n) * length, static_cast<uint16_t>(length)});
    PGresult* r = run(f, false, kCopyFree, 0, p);
    if (r == nullptr) return err::kSqlError;
    PQclear(r);
  }
  const std::string restart = "SELECT setval(" + t.seq_literal + ", " +
                              std::to_string(static_cast<int64_t>(records) + 1) + ")";
  t.cursor = Cursor{};
  t.image_rn = -1;
  return runPlain(restart.c_str());
}

// The table as a data file and its index file.
ErrCode tableCopyOut(uint16_t f, std::string* data, std::string* index) noexcept {
  Table& t = tableOf(f);
  const size_t length = t.length;
  Params none;
  PGresult* live = run(f, false, kAll, 0, none);
  if (live == nullptr) return err::kSqlError;
  PGresult* freed = run(f, false, kFreeAll, 0, none);
  if (freed == nullptr) {
    PQclear(live);
    return err::kSqlError;
  }
  const int n_live = PQntuples(live);
  const int n_free = PQntuples(freed);
  const size_t records = static_cast<size_t>(n_live) + static_cast<size_t>(n_free);
  data->assign(records * length, ' ');
  std::vector<uint8_t> seen(records, 0);
  ErrCode rc = 0;
  auto place = [&](PGresult* r, int i) {
    const int64_t n = getInt(r, i, 0);
    if (n < 0 || static_cast<size_t>(n) >= records || seen[static_cast<size_t>(n)] ||
        static_cast<size_t>(PQgetlength(r, i, 1)) != length) {
      rc = damaged(f);
      return;
    }
    seen[static_cast<size_t>(n)] = 1;
    std::memcpy(&(*data)[static_cast<size_t>(n) * length], PQgetvalue(r, i, 1), length);
  };
  for (int i = 0; i < n_live && rc == 0; ++i) place(live, i);
  for (int i = 0; i < n_free && rc == 0; ++i) place(freed, i);
  index->clear();
  putLe32(index, n_free);
  putLe32(index, n_live);
  for (int i = 0; i < n_free; ++i) putLe32(index, static_cast<int32_t>(getInt(freed, i, 0)));
  PQclear(live);
  PQclear(freed);
  for (uint16_t j = 1; j <= t.keys && rc == 0; ++j) {
    const std::string sql = "SELECT rn FROM " + t.table + " ORDER BY " + kCol(j) + ", " + sCol(j);
    PGresult* r = PQexecParams(g_conn, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1);
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
      rc = sqlError(PQresultErrorMessage(r));
    } else {
      for (int i = 0; i < PQntuples(r); ++i) putLe32(index, static_cast<int32_t>(getInt(r, i, 0)));
    }
    PQclear(r);
  }
  return rc;
}

const RecordStorage kTableStorage = {
    tableOpen,   tableClose,          tableRead,        tableWrite,        tableInsert,
    tableUpdate, tableRemove,         tableStep,        tableSearch,       tableRecordAtCursor,
    tableSaveCursor, tableRestoreCursor, tableLiveCount, tableRecordCount, tableRebuild,
    beginTransaction, endTransaction, abortTransaction, tableCopyIn, tableCopyOut,
};

}  // namespace

void TableStorageInstall() noexcept { SetTableStorage(&kTableStorage); }

}  // namespace zuda

#else  // built without libpq: no table storage; an open with ZUDA_DATABASE set is refused

namespace zuda {
void TableStorageInstall() noexcept {}
}  // namespace zuda

#endif
