// The record engine on a PostgreSQL table against a plain libpq program, side by side in one
// run: 100 000 inserts (each a transaction: BEGIN with the table's write lock, the insert, COMMIT),
// 10 000 lookups by key 1 and a walk of every record by key 2, on zuda (the data file ITEMS as a
// table, ZUDA_DATABASE) and on the plain side (the same tables, the same prepared statements in
// the same transactions, the same rows fetched ahead in the walk; every record found is read into
// a buffer). The steps run in rounds, zuda and the plain side in turn, so that other work on the
// machine slows both alike. Prints both times and their ratio per step.
//
//   zuda_pg_bench [RECORDS]      (default 100000)
//
// The database: ZUDA_DATABASE when set, else a private server started in a temporary folder
// (tests/support/pg_server.sh) and stopped at the end.
#if __has_include(<libpq-fe.h>)
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/env_table.h"
#include "core/string_area.h"
#include "data/dictionary.h"
#include "data/engine.h"
#include "platform/device_root.h"

#include "bench_support.h"

namespace {

using namespace zuda;
using Clock = std::chrono::steady_clock;

constexpr uint16_t kFile = bench::kItemsFile;
constexpr uint16_t kLength = bench::kItemsRecordLength;
// An upper limit: with fewer records than this, runBoth makes one lookup per record.
constexpr uint32_t kLookups = 10000;

double since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The same n and seed give the same permutation, so runs can be compared with each other.
std::vector<uint32_t> shuffled(uint32_t n, uint32_t seed) {
  std::vector<uint32_t> order(n);
  for (uint32_t i = 0; i < n; ++i) order[i] = i;
  uint64_t state = seed;
  for (uint32_t i = n; i > 1; --i) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    std::swap(order[i - 1], order[static_cast<uint32_t>((state >> 33) % i)]);
  }
  return order;
}

// The 28 bytes both sides store: code at 0, name at 8, price at 20. plainInsert cuts its two keys
// out at these offsets, so a change of the format must be made there too.
std::string record(uint32_t i, uint32_t rank) {
  char text[kLength + 1];
  std::snprintf(text, sizeof text, "%08uN%011u%8u", i, rank, i % 100000);
  return std::string(text, kLength);
}

struct Times {
  double insert = 0, lookup = 0, walk = 0;
};

bool fail(const char* what, long code) {
  std::fprintf(stderr, "zuda_pg_bench: %s failed (%ld)\n", what, code);
  return false;
}

// ---- zuda ---------------------------------------------------------------------------------------

// The three steps run in rounds, zuda and the plain side one after the other in each round, so
// that a machine busy with other work slows both alike.
constexpr uint32_t kRounds = 10;

// Built once and read by both sides, so they insert, name and look up the same items in the same
// order. rank is indexed by item, order and lookups by position.
struct Work {
  uint32_t n = 0;
  std::vector<uint32_t> order, rank, lookups;
};

bool zudaOpen() {
  (void)EnvWrite(env::kRuntime, env::kApName, Lit("bench_zuda"));
  if (const ErrCode e = DictionaryLoader(Lit("\\bench"), Lit("ZU"), kDefaultDataFolder)) {
    return fail("the dictionary", e);
  }
  if (OpenDataFile(kFile, openflag::kLock) > movestatus::kPastEnd) return fail("the open", 0);
  return true;
}

// Inserts positions from..to-1 of the order; the rounds in runBoth pass adjoining ranges, so each
// item goes in once.
bool zudaInsert(const Work& w, uint32_t from, uint32_t to) {
  for (uint32_t j = from; j < to; ++j) {
    const uint32_t i = w.order[j];
    const std::string r = record(i, w.rank[i]);
    (void)WriteRecordBuffer(kFile, bufview::kCurrent, StrVal(r.data(), kLength));
    if (const ErrCode e = InsertRecord(kFile)) return fail("an insert", e);
  }
  return true;
}

bool zudaLookup(const Work& w, uint32_t from, uint32_t to) {
  for (uint32_t j = from; j < to; ++j) {
    char key[9];
    std::snprintf(key, sizeof key, "%08u", w.lookups[j]);
    if (FindRecord(kFile, 1, StrVal(key, 8), 0) != movestatus::kOnRecord) return fail("a lookup", j);
  }
  return true;
}

bool zudaWalk(const Work& w) {
  uint32_t walked = 0;
  // Key 2 must be current before the move to the top, since the moves themselves name no key.
  SetCurrentKey(kFile, 2);
  for (uint16_t s = MoveRecord(kFile, moveflag::kTop); s == movestatus::kOnRecord;
       s = MoveRecord(kFile, moveflag::kNext)) {
    ++walked;
  }
  // An error and the end of the file both stop the loop, so the count decides whether the walk was
  // complete.
  return walked == w.n || fail("the walk", walked);
}

// ---- plain libpq ----------------------------------------------------------------------------

PGconn* g_conn = nullptr;

// Takes over the result and clears it whether good or not, so a caller must not read it
// afterwards. A null result counts as a failure, since libpq reports a fatal error status for it.
bool ok(PGresult* r, const char* what) {
  const ExecStatusType s = PQresultStatus(r);
  const bool good = s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
  if (!good) std::fprintf(stderr, "zuda_pg_bench: %s: %s", what, PQresultErrorMessage(r));
  PQclear(r);
  return good;
}

// The text may hold several statements; PQexec returns the result of the last one run, or of the
// one that failed.
bool plain(const std::string& sql) { return ok(PQexec(g_conn, sql.c_str()), sql.c_str()); }

bool prepare(const char* name, const std::string& sql) {
  // No parameter types are given; the server infers them from the columns and from the use in
  // LIMIT.
  return ok(PQprepare(g_conn, name, sql.c_str(), 0, nullptr), name);
}

void be32(char* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(v >> (24 - 8 * i));
}
// Binary parameters travel with the highest byte first, whatever the order of the machine: 256
// becomes six zero bytes, then 1, then 0.
void be64(char* out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(v >> (56 - 8 * i));
}
// Takes as many bytes as the value has, so it reads 4-byte and 8-byte integers alike; an empty or
// NULL value gives 0.
uint64_t getBe(const PGresult* r, int row, int col) {
  const auto* p = reinterpret_cast<const unsigned char*>(PQgetvalue(r, row, col));
  uint64_t u = 0;
  for (int i = 0; i < PQgetlength(r, row, col); ++i) u = (u << 8) | p[i];
  return u;
}

int32_t lockKey(const std::string& text) {
  uint32_t h = 2166136261u;
  // The cast stops a char above 127 from being sign-extended into the upper bits of the hash.
  for (const char c : text) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
  // The top bit is cleared, so the key is never negative and fits the integer argument of the
  // advisory lock.
  return static_cast<int32_t>(h & 0x7FFFFFFF);
}

// Filled once by plainOpen and sent by plainInsert at the start of each transaction.
char g_lock[80];

bool plainOpen(const std::string& conninfo) {
  g_conn = PQconnectdb(conninfo.c_str());
  if (PQstatus(g_conn) != CONNECTION_OK) return fail("the plain connection", 0);
  const std::string T = "\"bench_plain\".\"items\"";
  const std::string F = "\"bench_plain\".\"items$free\"";
  // nextval takes the sequence's name as text, hence the quoted identifier inside a string
  // literal.
  const std::string Q = "'\"bench_plain\".\"items$seq\"'";
  // Each step runs only if the one before succeeded. The drop clears what an earlier run left
  // behind. s1 and s2 come from the sequence, so records with equal keys stay in order of
  // insertion and each pair of key and number is unique, which the walk needs to resume.
  bool good = plain("SET client_min_messages = warning") &&
              plain("DROP SCHEMA IF EXISTS bench_plain CASCADE") &&
              plain("CREATE SCHEMA bench_plain; CREATE TABLE " + T +
                    " (rn integer PRIMARY KEY, img bytea NOT NULL, k1 bytea NOT NULL, s1 bigint "
                    "NOT NULL, k2 bytea NOT NULL, s2 bigint NOT NULL); CREATE TABLE " + F +
                    " (rn integer PRIMARY KEY, seq bigint NOT NULL, img bytea NOT NULL); CREATE "
                    "SEQUENCE \"bench_plain\".\"items$seq\"; CREATE INDEX ON " + T +
                    " (k1, s1); CREATE INDEX ON " + T + " (k2, s2)");
  // The insert reuses the rn freed last, or else takes max(rn) + 1, or 0 in an empty table: with
  // rows 0..4 and nothing freed, the new one is 5. The EXISTS sees the table as it was before the
  // statement, so it reports an older record with the same key and not the new one.
  good = good &&
         prepare("ins", "WITH fr AS (DELETE FROM " + F + " WHERE rn = (SELECT rn FROM " + F +
                            " ORDER BY seq DESC LIMIT 1) RETURNING rn), ins AS (INSERT INTO " + T +
                            " (rn, img, k1, s1, k2, s2) SELECT coalesce((SELECT rn FROM fr), "
                            "(SELECT coalesce(max(rn) + 1, 0) FROM " + T + ")), $1, $2, nextval(" +
                            Q + "), $3, nextval(" + Q + ") RETURNING rn, s1) SELECT rn, s1, "
                            "EXISTS (SELECT 1 FROM " + T + " WHERE k1 = $2) FROM ins") &&
         prepare("seek", "SELECT rn, img, k1, s1 FROM " + T +
                             " WHERE k1 >= $1 ORDER BY k1, s1 LIMIT 1") &&
         prepare("top", "SELECT rn, img, k2, s2 FROM " + T + " ORDER BY k2, s2 LIMIT 1") &&
         prepare("after", "SELECT rn, img, k2, s2 FROM " + T +
                              " WHERE (k2, s2) > ($1, $2) ORDER BY k2, s2 LIMIT $3");
  // The lock belongs to the transaction, so COMMIT releases it without a further statement.
  std::snprintf(g_lock, sizeof g_lock, "BEGIN; SELECT pg_advisory_xact_lock(2, %d)",
                lockKey("bench_plain.items"));
  return good;
}

bool plainInsert(const Work& w, uint32_t from, uint32_t to) {
  for (uint32_t j = from; j < to; ++j) {
    const uint32_t i = w.order[j];
    const std::string r = record(i, w.rank[i]);
    // The whole record, then its first 8 bytes as key 1 and the 12 from offset 8 as key 2. Being
    // binary, they are delimited by the lengths below and need no terminator.
    const char* values[3] = {r.data(), r.data(), r.data() + 8};
    const int lengths[3] = {kLength, 8, 12};
    const int formats[3] = {1, 1, 1};
    // The lock must be held before the insert reads max(rn), or two writers could choose the same
    // number.
    if (!plain(g_lock)) return false;
    PGresult* res = PQexecPrepared(g_conn, "ins", 3, values, lengths, formats, 1);
    // ok clears the result and prints a server error; if the status was good but no row came back,
    // fail reports it. Both ways give false.
    if (PQntuples(res) != 1) return ok(res, "insert") && fail("an insert", 0);
    PQclear(res);
    if (!plain("COMMIT")) return false;
  }
  return true;
}

bool plainLookup(const Work& w, uint32_t from, uint32_t to) {
  char buffer[kLength];
  for (uint32_t j = from; j < to; ++j) {
    char key[9];
    std::snprintf(key, sizeof key, "%08u", w.lookups[j]);
    const char* values[1] = {key};
    const int lengths[1] = {8};
    const int formats[1] = {1};
    PGresult* res = PQexecPrepared(g_conn, "seek", 1, values, lengths, formats, 1);
    // seek returns the first key at or after the one asked for, so a row alone proves nothing and
    // the key is compared. The row count is tested first, as there is no value to read without a
    // row.
    const bool found = PQntuples(res) == 1 && std::memcmp(PQgetvalue(res, 0, 2), key, 8) == 0;
    // Copied before PQclear, which frees the memory the value lies in.
    if (found) std::memcpy(buffer, PQgetvalue(res, 0, 1), kLength);  // the record read
    PQclear(res);
    if (!found) return fail("a plain lookup", j);
  }
  return true;
}

// The walk fetches ahead as zuda does: 1 row, then 4, 16, 64, then 256 at a time.
bool plainWalk(const Work& w) {
  uint32_t walked = 0;
  // The first row has no predecessor to start after, so it has a statement of its own. The final 1
  // asks for binary results, which getBe depends on.
  PGresult* res = PQexecPrepared(g_conn, "top", 0, nullptr, nullptr, nullptr, 1);
  std::string kv;
  uint64_t s = 0;
  char buffer[kLength];
  // Adds up the first byte of each record copied and is tested at the end, so the copies have a
  // use and are not optimised away. A code starts with a digit, so the sum is not 0 once a record
  // was read.
  uint64_t sum = 0;
  if (PQntuples(res) == 1) {
    ++walked;
    // Key and number are copied out because the result is cleared before the next query uses them.
    kv.assign(PQgetvalue(res, 0, 2), static_cast<size_t>(PQgetlength(res, 0, 2)));
    s = getBe(res, 0, 3);
    std::memcpy(buffer, PQgetvalue(res, 0, 1), kLength);
    sum += static_cast<uint8_t>(buffer[0]);
  }
  PQclear(res);
  uint64_t batch = 1;
  // An empty table skips the loop; otherwise it ends at the first query without rows. With 100
  // records the queries bring 1 + 1 + 4 + 16 + 64 = 86 rows, then 14, then none.
  while (walked > 0) {
    char sb[8], lb[8];
    be64(sb, s);
    be64(lb, batch);
    const char* values[3] = {kv.data(), sb, lb};
    const int lengths[3] = {static_cast<int>(kv.size()), 8, 8};
    const int formats[3] = {1, 1, 1};
    res = PQexecPrepared(g_conn, "after", 3, values, lengths, formats, 1);
    const int rows = PQntuples(res);
    // A failed query has no rows either and ends the walk here; the count below then exposes it.
    if (rows == 0) {
      PQclear(res);
      break;
    }
    // Each record read into a buffer, as a program that walks a file looks at its records.
    for (int i = 0; i < rows; ++i) {
      std::memcpy(buffer, PQgetvalue(res, i, 1), kLength);
      sum += static_cast<uint8_t>(buffer[0]);
    }
    walked += static_cast<uint32_t>(rows);
    // The last row of the batch is where the next query resumes. The number goes along with the
    // key, so that of several records with one key none is skipped or repeated.
    kv.assign(PQgetvalue(res, rows - 1, 2), static_cast<size_t>(PQgetlength(res, rows - 1, 2)));
    s = getBe(res, rows - 1, 3);
    PQclear(res);
    batch = batch * 4 > 256 ? 256 : batch * 4;
  }
  (void)be32;
  return (walked == w.n && sum != 0) || fail("the plain walk", walked);
}

void plainClose() {
  plain("DROP SCHEMA bench_plain CASCADE");
  PQfinish(g_conn);
  g_conn = nullptr;
}

// Both sides, step by step in rounds; the times summed per side (the walk: the best of its
// rounds on each side).
bool runBoth(const std::string& conninfo, uint32_t n, Times* z, Times* p) {
  Work w;
  w.n = n;
  w.order = shuffled(n, 1);
  w.rank = shuffled(n, 2);
  w.lookups = shuffled(n, 3);
  if (!zudaOpen() || !plainOpen(conninfo)) return false;
  for (uint32_t r = 0; r < kRounds; ++r) {
    // Each round starts where the last one ended, and the tenth ends at n, so the division loses
    // nothing: n = 25 gives the bounds 0, 2, 5, 7, 10 and so on to 25. Below 10 records some
    // rounds are empty.
    const uint32_t from = n * r / kRounds, to = n * (r + 1) / kRounds;
    Clock::time_point start = Clock::now();
    if (!zudaInsert(w, from, to)) return false;
    z->insert += since(start);
    start = Clock::now();
    if (!plainInsert(w, from, to)) return false;
    p->insert += since(start);
  }
  const uint32_t lookups = n < kLookups ? n : kLookups;
  for (uint32_t r = 0; r < kRounds; ++r) {
    const uint32_t from = lookups * r / kRounds, to = lookups * (r + 1) / kRounds;
    Clock::time_point start = Clock::now();
    if (!zudaLookup(w, from, to)) return false;
    z->lookup += since(start);
    start = Clock::now();
    if (!plainLookup(w, from, to)) return false;
    p->lookup += since(start);
  }
  // A start value far above a real time, so the first round always replaces it. A walk changes
  // nothing and can be repeated whole; times of 0.9, 0.7 and 0.8 give 0.7.
  z->walk = p->walk = 1e9;
  for (uint32_t r = 0; r < 3; ++r) {
    Clock::time_point start = Clock::now();
    if (!zudaWalk(w)) return false;
    z->walk = std::min(z->walk, since(start));
    start = Clock::now();
    if (!plainWalk(w)) return false;
    p->walk = std::min(p->walk, since(start));
  }
  plainClose();
  return CloseDataFile(kFile) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t n = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 100000;
  if (n == 0 || n > 1000000) {
    std::fputs("usage: zuda_pg_bench [RECORDS (1..1000000)]\n", stderr);
    return 2;
  }
  std::string server;
  // An empty variable is treated like an unset one: both lead to the private server.
  std::string conninfo = std::getenv("ZUDA_DATABASE") ? std::getenv("ZUDA_DATABASE") : "";
  if (conninfo.empty()) {
    char folder[] = "/tmp/zuda-pg-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) return 1;
    // Also the sign that the server was started here; it stays empty with a given database, and
    // the stop at the end is then skipped.
    server = folder;
    const std::string start = std::string(ZUDA_SOURCE_DIR) + "/tests/support/pg_server.sh start " +
                              server + " > /dev/null";
    if (std::system(start.c_str()) != 0) return fail("the private server", 0) ? 0 : 1;
    // A host that starts with a slash is, for libpq, the folder of the server's Unix socket.
    conninfo = "host=" + server + " user=postgres dbname=zuda";
    // Set before the run-time starts, so that the record engine uses the same server as the plain
    // side.
    setenv("ZUDA_DATABASE", conninfo.c_str(), 1);
  }
  {
    // A connection of its own, closed before the engine opens its file. The schema has the name
    // zudaOpen sets, so the inserts start with no records of an earlier run.
    PGconn* c = PQconnectdb(conninfo.c_str());
    PQclear(PQexec(c, "SET client_min_messages = warning; DROP SCHEMA IF EXISTS bench_zuda CASCADE"));
    PQfinish(c);
  }
  char folder[] = "/tmp/zuda-pg-bench-root-XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  const std::string root = folder;
  bench::WriteRootFile(root, "bench/ZUDICC.DAT", bench::kItemsDictionary);
  Times z, p;
  const bool good =
      bench::WithRuntime(root, bench::kDataEngine, [&] { return runBoth(conninfo, n, &z, &p); });
  std::filesystem::remove_all(root);
  {
    // Dropped only once WithRuntime has returned, when the engine has closed its data files.
    PGconn* c = PQconnectdb(conninfo.c_str());
    PQclear(PQexec(c, "SET client_min_messages = warning; DROP SCHEMA IF EXISTS bench_zuda CASCADE"));
    PQfinish(c);
  }
  if (!server.empty()) {
    // The folder is deleted only if the stop succeeded, so it is not taken away from a server
    // still running.
    const std::string stop = std::string(ZUDA_SOURCE_DIR) + "/tests/support/pg_server.sh stop " +
                             server + " && rm -rf " + server + " " + server + ".lock";
    if (std::system(stop.c_str()) != 0) std::fputs("zuda_pg_bench: the server did not stop\n", stderr);
  }
  if (!good) return 1;
  std::printf("%-22s %9s %10s %10s %7s\n", "step", "records", "zuda s", "libpq s", "ratio");
  const auto row = [](const char* name, uint32_t count, double a, double b) {
    // Zuda's time over the plain one: 3 s against 1.5 s prints 2.00, so above 1 zuda was slower. A
    // plain time of 0 prints 0 instead of dividing.
    std::printf("%-22s %9u %10.3f %10.3f %7.2f\n", name, count, a, b, b > 0 ? a / b : 0.0);
  };
  row("insert (1 per txn)", n, z.insert, p.insert);
  row("lookup by key 1", n < kLookups ? n : kLookups, z.lookup, p.lookup);
  row("walk by key 2", n, z.walk, p.walk);
  return 0;
}

#else
#include <cstdio>
// Keeps the program buildable where the libpq header is not found; it measures nothing and ends
// with an error code.
int main() {
  std::fputs("zuda_pg_bench: built without libpq\n", stderr);
  return 1;
}
#endif
