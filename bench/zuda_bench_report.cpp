// The report workload: n client records printed through a layout to a text file. zuda runs its
// report engine over a data file with a layout of masked fields: on every page a page number,
// a title, column labels and dashes; one line per record (code and name through text masks,
// the balance through a numeric mask with thousands separators) added into a total; the total
// at the end. SQLite selects the same records in key order, formats the same fields with its
// printf() in the query, and the host writes the same pages. Filling the data is not timed.
//
// The check is the output file's size and a hash of its bytes; ZUDA_BENCH_KEEP=FOLDER copies
// both files there to see a difference.
#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/blocks.h"
#include "core/env_table.h"
#include "core/record_table.h"
#include "core/string_area.h"
#include "data/dictionary.h"
#include "data/engine.h"
#include "data/field_refs.h"
#include "expr/builtins.h"
#include "expr/eval.h"
#include "expr/functions.h"
#include "expr/param_blocks.h"
#include "expr/store.h"
#include "platform/device_root.h"
#include "expr/brackets.h"
#include "reports/report_run.h"
#include "config/app_paths.h"
#include "bench_support.h"
#include "zuda_bench.h"

namespace zuda::bench {
namespace {

// CLIENTS: CODE A8 (key 1), NAME A20, BALANCE 2-decimal 11: 39-byte records.
constexpr char kDictionary[] =
    "01*\\bench*01CLIENTS\r\n"
    "01         8 ACODE\r\n"
    "01        20 ANAME\r\n"
    "01        11 2BALANCE\r\n"
    "31 <   1  8\r\n";
constexpr uint16_t kFile = 1;
constexpr uint16_t kRecordLength = 39;

// The layout: the header lines belong to every page (doubled markers), the group line adds
// the balances into accumulator 12 and overflows to a new page after line 60; the total
// follows the group.
constexpr char kLayout[] =
    " 1  1Pg.\\    \\\x17\x17" "FN$TRIM(_DEVPAG)\r\n"
    " 2 16CLIENT BALANCES\x17\x17\r\n"
    " 4  1Code     Name                     Balance\x17\x17\r\n"
    " 5  1-------- -------------------- -----------\x17\x17\r\n"
    " 6  1\\      \\|\\                  \\|########,.#\x19 /TOTALBASE%=10 /MAXLINE%=60\r\n"
    "62  1Total                         |#############,.#\x17,_#(12)\r\n";

void keep(const std::string& file, const char* name) {
  const char* folder = std::getenv("ZUDA_BENCH_KEEP");
  if (folder == nullptr || folder[0] == 0) return;
  std::error_code ignored;
  std::filesystem::copy_file(file, std::string(folder) + "/" + name,
                             std::filesystem::copy_options::overwrite_existing, ignored);
}

// The size and hash of a file, as the step's check; false when it cannot be read. Read in
// chunks so that the check adds nothing to the side's resident size.
bool fileCheck(const std::string& file, uint64_t* check) {
  FILE* in = std::fopen(file.c_str(), "rb");
  if (in == nullptr) return false;
  uint64_t hash = kHashStart;
  uint64_t size = 0;
  char chunk[8192];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0) {
    hash = Hash(hash, chunk, got);
    size += got;
  }
  std::fclose(in);
  *check = hash ^ (size << 40);
  return true;
}

bool zudaFill(uint32_t n, SideResult* result) {
  if (const ErrCode e = DictionaryLoader(Lit("\\bench"), Lit("ZU"), kDefaultDataFolder)) {
    return Fail(result, "the dictionary: %u", e);
  }
  if (OpenDataFile(kFile, openflag::kLock) > movestatus::kPastEnd) {
    return Fail(result, "the open failed");
  }
  for (uint32_t i = 0; i < n; ++i) {
    const Client client = MakeClient(i, n);
    char text[kRecordLength + 1];
    std::snprintf(text, sizeof text, "%-8.8s%-20.20s%8u.%02u", client.code, client.name,
                  client.cents / 100 % 100000000u, client.cents % 100);
    if (const ErrCode e = WriteRecordBuffer(kFile, bufview::kCurrent, StrVal(text, kRecordLength))) {
      return Fail(result, "a buffer write: %u", e);
    }
    if (const ErrCode e = InsertRecord(kFile)) return Fail(result, "an insert: %u", e);
  }
  if (const ErrCode e = CloseDataFile(kFile)) return Fail(result, "the close: %u", e);
  return true;
}

bool zudaPrint(uint32_t n, const std::string& root, SideResult* result) {
  if (ParamBlockPush(kEmptyText) != 0) return Fail(result, "the parameter block");
  double seconds = 0;
  const ErrCode e = RunBalancesReport(&seconds);
  (void)ParamBlockPop();
  if (e != 0) return Fail(result, "the report: %u", e);
  const std::string out = root + "/bench/balances.txt";
  keep(out, "zuda-report.txt");
  uint64_t check = 0;
  if (!fileCheck(out, &check)) return Fail(result, "no report file");
  AddStep(result, "print", n, seconds, check);
  return true;
}

// ---- SQLite ------------------------------------------------------------------------------

constexpr int kPageLines = 66;
constexpr int kLastRecordLine = 60;
constexpr int kTotalLine = 62;

// The page header, as the layout prints it at lines 1-5 of a page.
void writeHeader(FILE* out, int page) {
  std::fprintf(out, "Pg.%-6d\r\n%15sCLIENT BALANCES\r\n\r\n", page, "");
  std::fputs("Code     Name                     Balance\r\n", out);
  std::fputs("-------- -------------------- -----------\r\n", out);
}

bool sqliteFill(sqlite3* db, uint32_t n, Durability d, SideResult* result) {
  if (!SqliteDurability(db, d, result)) return false;
  char* message = nullptr;
  if (sqlite3_exec(db,
                   "CREATE TABLE clients(code TEXT, name TEXT, balance INTEGER);"
                   "CREATE INDEX clients_code ON clients(code); BEGIN",
                   nullptr, nullptr, &message) != SQLITE_OK) {
    Fail(result, "the table: %s", message != nullptr ? message : "?");
    sqlite3_free(message);
    return false;
  }
  sqlite3_stmt* insert = nullptr;
  if (sqlite3_prepare_v2(db, "INSERT INTO clients VALUES(?1, ?2, ?3)", -1, &insert, nullptr) !=
      SQLITE_OK) {
    return Fail(result, "the insert statement: %s", sqlite3_errmsg(db));
  }
  for (uint32_t i = 0; i < n; ++i) {
    const Client client = MakeClient(i, n);
    sqlite3_bind_text(insert, 1, client.code, -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 2, client.name, -1, SQLITE_STATIC);
    sqlite3_bind_int64(insert, 3, client.cents);
    if (sqlite3_step(insert) != SQLITE_DONE) {
      sqlite3_finalize(insert);
      return Fail(result, "an insert: %s", sqlite3_errmsg(db));
    }
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    return Fail(result, "the commit: %s", sqlite3_errmsg(db));
  }
  return true;
}

bool sqlitePrint(sqlite3* db, uint32_t n, const std::string& file, SideResult* result) {
  const Clock::time_point start = Clock::now();
  sqlite3_stmt* select = nullptr;
  if (sqlite3_prepare_v2(db,
                         "SELECT printf('%-8s %-20s %11s', code, name, CASE balance WHEN 0 THEN ''"
                         " ELSE printf('%,d.%02d', balance / 100, balance % 100) END), balance"
                         " FROM clients ORDER BY code",
                         -1, &select, nullptr) != SQLITE_OK) {
    return Fail(result, "the select: %s", sqlite3_errmsg(db));
  }
  FILE* out = std::fopen(file.c_str(), "wb");
  if (out == nullptr) {
    sqlite3_finalize(select);
    return Fail(result, "cannot write %s", file.c_str());
  }
  int page = 1;
  int line = 6;
  int64_t total = 0;
  uint32_t printed = 0;
  writeHeader(out, page);
  int rc;
  while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
    if (line > kLastRecordLine) {
      for (; line <= kPageLines; ++line) std::fputs("\r\n", out);
      writeHeader(out, ++page);
      line = 6;
    }
    std::fwrite(sqlite3_column_text(select, 0), 1,
                static_cast<size_t>(sqlite3_column_bytes(select, 0)), out);
    std::fputs("\r\n", out);
    total += sqlite3_column_int64(select, 1);
    ++line;
    ++printed;
  }
  sqlite3_finalize(select);
  for (; line < kTotalLine; ++line) std::fputs("\r\n", out);
  char amount[32];
  sqlite3_snprintf(sizeof amount, amount, "%,lld.%02lld", static_cast<long long>(total / 100),
                   static_cast<long long>(total % 100));
  std::fprintf(out, "%-30s %16s\r\n", "Total", total == 0 ? "" : amount);
  for (++line; line <= kPageLines; ++line) std::fputs("\r\n", out);
  std::fclose(out);
  const double seconds = Since(start);
  if (rc != SQLITE_DONE) return Fail(result, "the select: %s", sqlite3_errmsg(db));
  if (printed != n) return Fail(result, "%u rows printed", printed);
  keep(file, "sqlite-report.txt");
  uint64_t check = 0;
  if (!fileCheck(file, &check)) return Fail(result, "no report file");
  AddStep(result, "print", n, seconds, check);
  return true;
}

}  // namespace

bool ZudaReport(uint32_t n, Durability, SideResult* result) {
  const std::string root = MakeFolder("report");
  if (root.empty()) return Fail(result, "no temporary folder");
  std::filesystem::create_directories(root + "/My Documents");
  WriteRootFile(root, "bench/ZUDICC.DAT", kDictionary);
  WriteRootFile(root, "bench/balances.pdc", kLayout);
  bool started = false;
  const bool ok = WithRuntime(
      root, kRecordTable | kEvaluator | kBrackets | kReportRun | kDataEngine,
      [&] {
        (void)EnvWrite(env::kRuntime, env::kDocPath, Lit("\\bench"));
        return zudaFill(n, result) && zudaPrint(n, root, result);
      },
      &started);
  if (!started) Fail(result, "the run-time did not start");
  RemoveFolder(root);
  return ok;
}

bool SqliteReport(uint32_t n, Durability d, SideResult* result) {
  const std::string root = MakeFolder("report-sqlite");
  if (root.empty()) return Fail(result, "no temporary folder");
  sqlite3* db = nullptr;
  bool ok = sqlite3_open((root + "/clients.db").c_str(), &db) == SQLITE_OK;
  if (!ok) Fail(result, "sqlite3_open: %s", sqlite3_errmsg(db));
  if (ok) ok = sqliteFill(db, n, d, result) && sqlitePrint(db, n, root + "/balances.txt", result);
  sqlite3_close(db);
  RemoveFolder(root);
  return ok;
}

}  // namespace zuda::bench
