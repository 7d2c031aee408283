// The load workload: n records with two keys, as tab-separated lines (code, name, price) in a
// scattered order, loaded by the programs users run for it: `zuda-tool load ITEMS` reading
// the lines on its standard input into the data file of the records workload (two keys), and
// the sqlite3 program's `.import` of the same file into a table with two indexes made
// beforehand. Writing the lines and making the empty table are not timed; the timed step runs
// from the start of the program to its end, the start of the program and its closing of the
// files included. The step's peak resident size is that of the loading program.
//
// At durability "off" the sqlite3 program is given synchronous=OFF and journal_mode=MEMORY
// first; zuda-tool inherits ZUDA_SYNC from this side's process.
//
// The check, read after the program ended: the hash of the codes in key-2 (name) order, the
// hash of the codes in key-1 (code) order, the sum of the prices in hundredths, the count.
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/dictionary.h"
#include "data/engine.h"
#include "bench_support.h"
#include "zuda_bench.h"

extern char** environ;

namespace zuda::bench {
namespace {

// What both sides' checks are made of.
struct Loaded {
  uint64_t by_name = kHashStart;  // codes in name order
  uint64_t by_code = kHashStart;  // codes in code order
  uint64_t cents = 0;
  uint64_t count = 0;
  uint64_t check() const {
    const uint64_t parts[] = {by_name, by_code, cents, count};
    return Hash(kHashStart, parts, sizeof parts);
  }
};

// The program zuda-tool beside this one (both are built into the same folder); empty when it
// is not there.
std::string toolPath() {
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return std::string();
  self[length] = 0;
  const std::filesystem::path tool = std::filesystem::path(self).parent_path() / "zuda-tool";
  return access(tool.c_str(), X_OK) == 0 ? tool.string() : std::string();
}

bool onPath(const char* program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string folders = path;
  size_t from = 0;
  while (from <= folders.size()) {
    size_t to = folders.find(':', from);
    if (to == std::string::npos) to = folders.size();
    const std::string folder = to > from ? folders.substr(from, to - from) : ".";
    if (access((folder + "/" + program).c_str(), X_OK) == 0) return true;
    from = to + 1;
  }
  return false;
}

// The input of both programs: line j holds the item inserted j-th in the records workload.
bool writeLines(const std::string& file, uint32_t n, SideResult* result) {
  FILE* out = std::fopen(file.c_str(), "wb");
  if (out == nullptr) return Fail(result, "cannot write %s", file.c_str());
  const Orders orders(n);
  for (uint32_t j = 0; j < n; ++j) {
    const uint32_t i = orders.insert(j);
    const Item item = MakeItem(i, orders.name_rank(i));
    std::fprintf(out, "%s\t%s\t%u.%02u\n", item.code, item.name, item.cents / 100,
                 item.cents % 100);
  }
  return std::fclose(out) == 0 || Fail(result, "cannot write %s", file.c_str());
}

// Runs a program (looked up on PATH when search is set) with standard input from `input`,
// standard output thrown away and standard error into `errors`; its seconds, from the start to
// the end, and its peak resident size. False with the error set when it does not start or
// does not end with 0 (the first line of its errors then in the message).
bool runProgram(const std::vector<std::string>& args, bool search, const std::string& input,
                const std::string& errors, double* seconds, long* peak_kib, SideResult* result) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t pid = 0;
  const Clock::time_point start = Clock::now();
  const int rc = search ? posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ)
                        : posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return Fail(result, "%s does not start: %s", args[0].c_str(), std::strerror(rc));
  int status = 0;
  struct rusage usage {};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  *seconds = Since(start);
  *peak_kib = usage.ru_maxrss;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  std::string first;
  std::ifstream in(errors);
  std::getline(in, first);
  return Fail(result, "%s ended with status %d: %s", args[0].c_str(),
              WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), first.c_str());
}

// zuda: the loaded file walked in the order of key k, the codes hashed into *hash; in key-2
// order the prices and the count are added too.
bool zudaWalk(uint16_t k, uint64_t* hash, Loaded* loaded, SideResult* result) {
  SetCurrentKey(kItemsFile, k);
  for (uint16_t status = MoveRecord(kItemsFile, moveflag::kTop); status == movestatus::kOnRecord;
       status = MoveRecord(kItemsFile, moveflag::kNext)) {
    const StrVal record = RecordBufferView(kItemsFile, bufview::kCurrent);
    if (record.text == nullptr || record.length < kItemsRecordLength) {
      return Fail(result, "no record buffer");
    }
    *hash = Hash(*hash, record.text, 8);
    if (k == 2) {
      loaded->cents += StoredCents(record.text + 20, 8);
      ++loaded->count;
    }
  }
  return true;
}

bool zudaCheck(const std::string& root, Loaded* loaded, SideResult* result) {
  bool started = false;
  const bool ok = WithRuntime(
      root, kDataEngine,
      [&] {
        if (const ErrCode e = DictionaryLoader(Lit("\\bench"), Lit("ZU"), kDefaultDataFolder)) {
          return Fail(result, "the dictionary: %u", e);
        }
        if (OpenDataFile(kItemsFile, openflag::kReadOnly) > movestatus::kPastEnd) {
          return Fail(result, "the open after the load failed");
        }
        const bool walked = zudaWalk(2, &loaded->by_name, loaded, result) &&
                            zudaWalk(1, &loaded->by_code, loaded, result);
        (void)CloseDataFile(kItemsFile);
        return walked;
      },
      &started);
  if (!started) return Fail(result, "the run-time did not start");
  return ok;
}

// SQLite: runs a query of (code[, cents]) rows, hashing the codes; with cents, also adds the
// cents and counts the rows.
bool sqliteWalk(sqlite3* db, const char* sql, uint64_t* hash, Loaded* loaded,
                SideResult* result) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    return Fail(result, "%s: %s", sql, sqlite3_errmsg(db));
  }
  const bool with_cents = sqlite3_column_count(stmt) > 1;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    *hash = Hash(*hash, sqlite3_column_text(stmt, 0),
                 static_cast<size_t>(sqlite3_column_bytes(stmt, 0)));
    if (with_cents) {
      loaded->cents += static_cast<uint64_t>(sqlite3_column_int64(stmt, 1));
      ++loaded->count;
    }
  }
  sqlite3_finalize(stmt);
  return rc == SQLITE_DONE || Fail(result, "%s: %s", sql, sqlite3_errmsg(db));
}

bool sqliteExec(const std::string& file, const char* sql, SideResult* result) {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open(file.c_str(), &db) == SQLITE_OK;
  char* message = nullptr;
  if (ok && sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) ok = false;
  if (!ok) Fail(result, "%s: %s", sql, message != nullptr ? message : sqlite3_errmsg(db));
  sqlite3_free(message);
  sqlite3_close(db);
  return ok;
}

bool sqliteCheck(const std::string& file, Loaded* loaded, SideResult* result) {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK;
  if (!ok) Fail(result, "sqlite3_open: %s", sqlite3_errmsg(db));
  ok = ok &&
       sqliteWalk(db, "SELECT code, CAST(round(price * 100) AS INTEGER) FROM items ORDER BY name",
                  &loaded->by_name, loaded, result) &&
       sqliteWalk(db, "SELECT code FROM items ORDER BY code", &loaded->by_code, loaded, result);
  sqlite3_close(db);
  return ok;
}

void addLoadStep(uint32_t n, double seconds, long peak_kib, const Loaded& loaded,
                 SideResult* result) {
  AddStep(result, "lines", n, seconds, loaded.check());
  result->step[result->steps - 1].peak_kib = peak_kib;
}

}  // namespace

const char* LoadMissing() {
  if (toolPath().empty()) return "no zuda-tool beside zuda-bench";
  if (!onPath("sqlite3")) return "no sqlite3 program on PATH (the Debian package sqlite3)";
  return nullptr;
}

bool ZudaLoad(uint32_t n, Durability, SideResult* result) {
  const std::string tool = toolPath();
  if (tool.empty()) return Fail(result, "no zuda-tool");
  const std::string root = MakeFolder("load");
  if (root.empty()) return Fail(result, "no temporary folder");
  WriteRootFile(root, "bench/ZUDICC.DAT", kItemsDictionary);
  std::filesystem::create_directories(root + "/My Documents");
  const std::string lines = root + "/items.txt";
  setenv("ZUDA_UI", "headless", 1);
  double seconds = 0;
  long peak_kib = 0;
  Loaded loaded;
  const bool ok =
      writeLines(lines, n, result) &&
      runProgram({tool, "load", "--root", root, "--dpath", "\\bench", "ITEMS"}, false, lines,
                 root + "/errors.txt", &seconds, &peak_kib, result) &&
      zudaCheck(root, &loaded, result);
  if (ok) addLoadStep(n, seconds, peak_kib, loaded, result);
  RemoveFolder(root);
  return ok;
}

bool SqliteLoad(uint32_t n, Durability d, SideResult* result) {
  const std::string folder = MakeFolder("load-sqlite");
  if (folder.empty()) return Fail(result, "no temporary folder");
  const std::string db = folder + "/items.db";
  const std::string lines = folder + "/items.txt";
  const std::string script = folder + "/import.sql";
  std::ofstream(script, std::ios::binary)
      << (d == Durability::kOff ? "PRAGMA synchronous=OFF;\nPRAGMA journal_mode=MEMORY;\n" : "")
      << ".mode tabs\n.import " << lines << " items\n";
  double seconds = 0;
  long peak_kib = 0;
  Loaded loaded;
  const bool ok =
      writeLines(lines, n, result) &&
      sqliteExec(db,
                 "CREATE TABLE items(code TEXT, name TEXT, price NUMERIC);"
                 "CREATE INDEX items_code ON items(code);"
                 "CREATE INDEX items_name ON items(name);",
                 result) &&
      runProgram({"sqlite3", "-batch", "-bail", "-init", "/dev/null", db}, true, script,
                 folder + "/errors.txt", &seconds, &peak_kib, result) &&
      sqliteCheck(db, &loaded, result);
  if (ok) addLoadStep(n, seconds, peak_kib, loaded, result);
  RemoveFolder(folder);
  return ok;
}

}  // namespace zuda::bench
