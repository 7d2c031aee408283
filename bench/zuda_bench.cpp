// zuda-bench: zuda measured against its peers on the same machine in the same run.
//
//   zuda-bench [--quick] [--size N] [--repeat N] [--sync off|default] [--zuda-only]
//              [WORKLOAD...]
//
// Workloads: records (SQLite: one table, two indexes), report (SQLite writing the same lines),
// load (zuda-tool load against the sqlite3 program's .import into a table with two indexes),
// expressions and procedures (an embedded Lua 5.4, with globals and with locals).
//
// Sizes: --size N records for records and report (default 100 000), 200 000 records for load,
// 1 000 000 evaluations or passes for expressions and procedures; --quick runs 10 000 records,
// 20 000 for load and 100 000 passes (an explicit --size still sets the records).
//
// Durability: the workloads that keep files run twice, at "off" (zuda ZUDA_SYNC=off, SQLite
// synchronous=OFF with journal_mode=MEMORY: neither side flushes to the device) and at
// "default" (zuda's default ZUDA_SYNC=close, SQLite's defaults); the others once ("-").
// --sync off or --sync default runs them at that one only.
//
// Each side of a workload runs --repeat N times (default 3, 1 with --quick), each run in a
// forked child of its own; the runs of the two sides alternate (zuda first in the odd rounds,
// the peer first in the even ones). The parent prints one line per step: the median rate of
// each side, zuda/peer of the medians (above 1: zuda is faster), the lowest and the highest
// ratio of the paired runs, and the peak resident size of each side. The exit status is 0 when
// every side ran and every check matched (a workload that cannot run here is skipped with a
// note), 1 otherwise. --zuda-only runs only the zuda sides, once, in this process (for a
// profiler such as callgrind), at the durability of ZUDA_SYNC (off when it is not set).
#include "zuda_bench.h"

#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <vector>

#include "platform/files.h"

namespace zuda::bench {

Permutation::Permutation(uint32_t n, uint32_t seed) : n_(n == 0 ? 1 : n) {
  // Multipliers near n times an irrational fraction scatter neighbouring indices far apart.
  static constexpr double kFractions[] = {0.6180339887, 0.7548776662, 0.5698402910,
                                          0.4142135624};
  const double fraction = kFractions[seed % 4];
  multiplier_ = static_cast<uint64_t>(static_cast<double>(n_) * fraction) | 1;
  while (std::gcd(multiplier_, n_) != 1) ++multiplier_;
  offset_ = (static_cast<uint64_t>(seed) * 2654435761ULL) % n_;
}

long PeakResidentKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, 6, "VmHWM:") == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

void AddStep(SideResult* result, const char* name, uint64_t operations, double seconds,
             uint64_t check) {
  if (result->steps >= kMaxSteps) return;
  StepResult& s = result->step[result->steps++];
  std::snprintf(s.name, sizeof s.name, "%s", name);
  s.operations = operations;
  s.seconds = seconds;
  s.check = check;
  s.peak_kib = PeakResidentKib();
}

bool Fail(SideResult* result, const char* format, ...) {
  if (result->error[0] == 0) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(result->error, sizeof result->error, format, args);
    va_end(args);
  }
  return false;
}

std::string MakeFolder(const char* tag) {
  std::string pattern = std::string("/tmp/zuda-bench-") + tag + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return std::string();
  return pattern;
}

void RemoveFolder(const std::string& folder) {
  std::error_code ignored;
  if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
}

Item MakeItem(uint32_t i, uint32_t name_rank) {
  Item item;
  std::snprintf(item.code, sizeof item.code, "%08u", i % 100000000u);
  std::snprintf(item.name, sizeof item.name, "N%011u", name_rank);
  item.cents = (i * 7919u) % 10000000u;  // up to 99 999.99
  return item;
}

Client MakeClient(uint32_t i, uint32_t n) {
  // Up to 299.99 for 100 000 clients or fewer (a total of about 1.5e9 hundredths), less for
  // more clients so that the expected total stays there.
  const uint32_t limit =
      n <= 100000 ? 30000u : static_cast<uint32_t>(std::max<uint64_t>(100, 3000000000ULL / n));
  Client client;
  std::snprintf(client.code, sizeof client.code, "%08u", i % 100000000u);
  std::snprintf(client.name, sizeof client.name, "Client %u", (i * 2654435761u) % 10000000u);
  client.cents = (i * 104729u) % limit;
  return client;
}

uint32_t StoredCents(const char* p, uint16_t length) {
  uint32_t cents = 0;
  for (uint16_t i = 0; i < length; ++i) {
    if (p[i] >= '0' && p[i] <= '9') cents = cents * 10 + static_cast<uint32_t>(p[i] - '0');
  }
  return cents;
}

bool SqliteDurability(sqlite3* db, Durability d, SideResult* result) {
  if (d != Durability::kOff) return true;
  char* message = nullptr;
  if (sqlite3_exec(db, "PRAGMA synchronous=OFF; PRAGMA journal_mode=MEMORY;", nullptr, nullptr,
                   &message) != SQLITE_OK) {
    Fail(result, "the durability pragmas: %s", message != nullptr ? message : "?");
    sqlite3_free(message);
    return false;
  }
  return true;
}

namespace {

const char* durabilityName(Durability d) {
  switch (d) {
    case Durability::kOff: return "off";
    case Durability::kDefault: return "default";
    case Durability::kNone: break;
  }
  return "-";
}

struct Side {
  SideResult result;
  long rss_kib = 0;  // ru_maxrss of the child (the largest of it and the programs it waited for)
  bool ok = false;
};

// Runs one side in a forked child at durability d; the child sends its SideResult through a
// pipe.
Side runSide(SideRun run, uint32_t n, Durability d) {
  Side side;
  int fds[2];
  if (pipe(fds) != 0) {
    std::snprintf(side.result.error, sizeof side.result.error, "pipe: %s", std::strerror(errno));
    return side;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t child = fork();
  if (child < 0) {
    std::snprintf(side.result.error, sizeof side.result.error, "fork: %s", std::strerror(errno));
    close(fds[0]);
    close(fds[1]);
    return side;
  }
  if (child == 0) {
    close(fds[0]);
    SideResult* result = new SideResult();
    bool ok = true;
    if (d != Durability::kNone) {
      // Before anything of the run-time reads it: the setting is read once per process.
      setenv("ZUDA_SYNC", d == Durability::kOff ? "off" : "close", 1);
      const SyncPolicy want = d == Durability::kOff ? SyncPolicy::kOff : SyncPolicy::kClose;
      if (FileSyncPolicy() != want) ok = Fail(result, "ZUDA_SYNC did not take effect");
    }
    if (ok) ok = run(n, d, result);
    if (!ok && result->error[0] == 0) std::snprintf(result->error, sizeof result->error, "failed");
    const char* p = reinterpret_cast<const char*>(result);
    size_t left = sizeof *result;
    while (left > 0) {
      const ssize_t wrote = write(fds[1], p, left);
      if (wrote <= 0) _exit(3);
      p += wrote;
      left -= static_cast<size_t>(wrote);
    }
    close(fds[1]);
    _exit(ok ? 0 : 1);
  }
  close(fds[1]);
  char* p = reinterpret_cast<char*>(&side.result);
  size_t got = 0;
  while (got < sizeof side.result) {
    const ssize_t r = read(fds[0], p + got, sizeof side.result - got);
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  close(fds[0]);
  int status = 0;
  struct rusage usage {};
  while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  side.rss_kib = usage.ru_maxrss;
  if (got != sizeof side.result) {
    side.result = SideResult();
    std::snprintf(side.result.error, sizeof side.result.error, "the child ended (status %d)",
                  status);
    return side;
  }
  side.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && side.result.error[0] == 0;
  return side;
}

// The runs of one side: the first run's result, the seconds of every run per step, and the
// largest resident sizes seen.
struct Runs {
  Side side;
  std::vector<std::vector<double>> seconds;  // [step][run]
  int runs = 0;

  // Adds a run; false (side.ok cleared, the error set) when it failed or its steps or checks
  // differ from the first run's.
  bool add(const Side& next) {
    if (!next.ok) {
      side = next;
      return false;
    }
    if (runs == 0) {
      side = next;
      seconds.assign(static_cast<size_t>(next.result.steps), {});
    } else if (next.result.steps != side.result.steps) {
      return broken("the steps differ between runs");
    }
    for (int i = 0; i < next.result.steps; ++i) {
      StepResult& b = side.result.step[i];
      const StepResult& s = next.result.step[i];
      if (s.check != b.check || s.operations != b.operations) {
        char text[64];
        std::snprintf(text, sizeof text, "the check of %s differs between runs", b.name);
        return broken(text);
      }
      b.peak_kib = std::max(b.peak_kib, s.peak_kib);
      seconds[static_cast<size_t>(i)].push_back(s.seconds);
    }
    side.rss_kib = std::max(side.rss_kib, next.rss_kib);
    side.result.block_bytes = std::max(side.result.block_bytes, next.result.block_bytes);
    ++runs;
    return true;
  }

  bool broken(const char* why) {
    side.ok = false;
    std::snprintf(side.result.error, sizeof side.result.error, "%s", why);
    return false;
  }

  // Sets each step's seconds to the median of its runs.
  void takeMedians() {
    for (int i = 0; i < side.result.steps; ++i) {
      std::vector<double> v = seconds[static_cast<size_t>(i)];
      std::sort(v.begin(), v.end());
      const size_t m = v.size() / 2;
      side.result.step[i].seconds = v.size() % 2 == 1 ? v[m] : (v[m - 1] + v[m]) / 2;
    }
  }
};

// Both sides of a workload, `repeat` runs each, alternating; medians taken.
struct Pair {
  Runs zuda;
  Runs peer;
};

Pair runPair(const Workload& w, uint32_t n, Durability d, int repeat) {
  Pair pair;
  for (int r = 0; r < repeat; ++r) {
    bool ok;
    if (r % 2 == 0) {
      ok = pair.zuda.add(runSide(w.zuda, n, d)) && pair.peer.add(runSide(w.peer, n, d));
    } else {
      ok = pair.peer.add(runSide(w.peer, n, d)) && pair.zuda.add(runSide(w.zuda, n, d));
    }
    if (!ok) break;
  }
  if (pair.zuda.side.ok) pair.zuda.takeMedians();
  if (pair.peer.side.ok) pair.peer.takeMedians();
  return pair;
}

double rate(const StepResult& s) { return s.seconds > 0 ? s.operations / s.seconds : 0.0; }

constexpr char kLineFormat[] = "%-26s %-7s %9s %12s %12s %7s %11s %9s %9s\n";

void printHeader() {
  std::printf(kLineFormat, "workload", "sync", "ops", "zuda ops/s", "peer ops/s", "ratio",
              "ratio range", "zuda KiB", "peer KiB");
  std::printf(kLineFormat, "", "", "", "median", "median", "z/peer", "of the runs", "peak RSS",
              "peak RSS");
}

// Prints the steps of a workload; false when the sides disagree.
bool report(const Workload& w, Durability d, const Pair& pair) {
  const Side& zuda = pair.zuda.side;
  const Side& peer = pair.peer.side;
  const char* sync = durabilityName(d);
  bool ok = true;
  if (!zuda.ok) {
    std::printf("%-26s %-7s FAILED on zuda: %s\n", w.name, sync,
                zuda.result.error[0] != 0 ? zuda.result.error : "not run");
    ok = false;
  }
  if (!peer.ok) {
    std::printf("%-26s %-7s FAILED on %s: %s\n", w.name, sync, w.peer_name,
                peer.result.error[0] != 0 ? peer.result.error : "not run");
    ok = false;
  }
  if (!ok) return false;
  if (zuda.result.steps != peer.result.steps) {
    std::printf("%-26s %-7s MISMATCH: %d steps on zuda, %d on %s\n", w.name, sync,
                zuda.result.steps, peer.result.steps, w.peer_name);
    return false;
  }
  for (int i = 0; i < zuda.result.steps; ++i) {
    const StepResult& z = zuda.result.step[i];
    const StepResult& p = peer.result.step[i];
    char label[64];
    std::snprintf(label, sizeof label, "%s %s", w.name, z.name);
    if (z.check != p.check || z.operations != p.operations) {
      std::printf("%-26s %-7s MISMATCH: zuda %llu ops check %llx, %s %llu ops check %llx\n",
                  label, sync, static_cast<unsigned long long>(z.operations),
                  static_cast<unsigned long long>(z.check), w.peer_name,
                  static_cast<unsigned long long>(p.operations),
                  static_cast<unsigned long long>(p.check));
      ok = false;
      continue;
    }
    const double zr = rate(z);
    const double pr = rate(p);
    // The ratio of each pair of runs (the same round of both sides).
    const std::vector<double>& zs = pair.zuda.seconds[static_cast<size_t>(i)];
    const std::vector<double>& ps = pair.peer.seconds[static_cast<size_t>(i)];
    double low = 0;
    double high = 0;
    for (size_t r = 0; r < zs.size() && r < ps.size(); ++r) {
      const double ratio = zs[r] > 0 ? ps[r] / zs[r] : 0.0;
      if (r == 0 || ratio < low) low = ratio;
      if (r == 0 || ratio > high) high = ratio;
    }
    char ops[24], zrate[24], prate[24], ratio[24], range[32], zkib[24], pkib[24];
    std::snprintf(ops, sizeof ops, "%llu", static_cast<unsigned long long>(z.operations));
    std::snprintf(zrate, sizeof zrate, "%.0f", zr);
    std::snprintf(prate, sizeof prate, "%.0f", pr);
    std::snprintf(ratio, sizeof ratio, "%.3f", pr > 0 ? zr / pr : 0.0);
    if (zs.size() > 1) {
      std::snprintf(range, sizeof range, "%.2f-%.2f", low, high);
    } else {
      std::snprintf(range, sizeof range, "-");
    }
    std::snprintf(zkib, sizeof zkib, "%ld", z.peak_kib);
    std::snprintf(pkib, sizeof pkib, "%ld", p.peak_kib);
    std::printf(kLineFormat, label, sync, ops, zrate, prate, ratio, range, zkib, pkib);
  }
  char zkib[24], pkib[24];
  std::snprintf(zkib, sizeof zkib, "%ld", zuda.rss_kib);
  std::snprintf(pkib, sizeof pkib, "%ld", peer.rss_kib);
  std::printf(kLineFormat, w.name, sync, "peak", "", w.peer_name, "", "", zkib, pkib);
  std::fflush(stdout);
  return ok;
}

const Workload kWorkloads[] = {
    {"records", SizeKind::kRecords, true, ZudaRecords, SqliteRecords, "sqlite", nullptr},
    {"report", SizeKind::kRecords, true, ZudaReport, SqliteReport, "sqlite", nullptr},
    {"load", SizeKind::kLoad, true, ZudaLoad, SqliteLoad, "sqlite3", LoadMissing},
    {"expressions", SizeKind::kPasses, false, ZudaExpressions, LuaExpressions, "lua", nullptr},
    {"procedures", SizeKind::kPasses, false, ZudaProcedure, LuaProcedure, "lua", nullptr},
};

int usage() {
  std::fputs("usage: zuda-bench [--quick] [--size N (100..10000000)] [--repeat N (1..20)]"
             " [--sync off|default] [--zuda-only] [records|report|load|expressions|procedures"
             " ...]\n",
             stderr);
  return 2;
}

struct Sizes {
  uint32_t records;
  uint32_t load;
  uint32_t passes;
  uint32_t of(SizeKind kind) const {
    return kind == SizeKind::kRecords ? records : kind == SizeKind::kLoad ? load : passes;
  }
};

// SQLite's own durability defaults as this library has them (a connection to a new file).
std::string sqliteDefaults() {
  const std::string folder = MakeFolder("defaults");
  if (folder.empty()) return "?";
  sqlite3* db = nullptr;
  std::string text = "?";
  if (sqlite3_open((folder + "/d.db").c_str(), &db) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    int synchronous = -1;
    std::string journal;
    if (sqlite3_prepare_v2(db, "PRAGMA synchronous", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      synchronous = sqlite3_column_int(stmt, 0);
    }
    sqlite3_finalize(stmt);
    stmt = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      journal = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    }
    sqlite3_finalize(stmt);
    static const char* const kLevels[] = {"OFF", "NORMAL", "FULL", "EXTRA"};
    text = std::string("synchronous=") +
           (synchronous >= 0 && synchronous <= 3 ? kLevels[synchronous] : "?") +
           ", journal_mode=" + (journal.empty() ? "?" : journal);
  }
  sqlite3_close(db);
  RemoveFolder(folder);
  return text;
}

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  double one = 0, five = 0, fifteen = 0;
  if (!(in >> one >> five >> fifteen)) return "?";
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %.2f %.2f", one, five, fifteen);
  return text;
}

// The zuda sides alone, once each, in this process.
int runZudaOnly(const std::vector<const Workload*>& chosen, const Sizes& sizes) {
  const Durability d =
      FileSyncPolicy() == SyncPolicy::kOff ? Durability::kOff : Durability::kDefault;
  std::printf("zuda-bench --zuda-only: ZUDA_SYNC=%s\n", std::getenv("ZUDA_SYNC"));
  bool ok = true;
  for (const Workload* w : chosen) {
    if (w->missing != nullptr && w->missing() != nullptr) {
      std::printf("%-12s skipped: %s\n", w->name, w->missing());
      continue;
    }
    SideResult* result = new SideResult();
    if (!w->zuda(sizes.of(w->size), w->durable ? d : Durability::kNone, result)) {
      std::printf("%-12s FAILED on zuda: %s\n", w->name, result->error);
      ok = false;
    }
    for (int i = 0; i < result->steps; ++i) {
      const StepResult& s = result->step[i];
      std::printf("%-12s %-18s %10llu %14.0f ops/s\n", w->name, s.name,
                  static_cast<unsigned long long>(s.operations), rate(s));
    }
    delete result;
  }
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace zuda::bench

int main(int argc, char** argv) {
  using namespace zuda::bench;
  bool quick = false;
  bool zuda_only = false;
  int repeat = 0;  // not given
  long size = 0;   // not given
  bool sync_off = true;
  bool sync_default = true;
  std::vector<const Workload*> chosen;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--quick") {
      quick = true;
      continue;
    }
    if (arg == "--repeat" || arg == "--size") {
      if (i + 1 >= argc) return usage();
      char* end = nullptr;
      const long value = std::strtol(argv[++i], &end, 10);
      if (end == argv[i] || *end != 0) return usage();
      if (arg == "--repeat") {
        if (value < 1 || value > 20) return usage();
        repeat = static_cast<int>(value);
      } else {
        if (value < 100 || value > 10000000) return usage();
        size = value;
      }
      continue;
    }
    if (arg == "--sync") {
      if (i + 1 >= argc) return usage();
      const std::string which = argv[++i];
      if (which != "off" && which != "default") return usage();
      sync_off = which == "off";
      sync_default = !sync_off;
      continue;
    }
    if (arg == "--zuda-only") {
      zuda_only = true;
      continue;
    }
    const Workload* found = nullptr;
    for (const Workload& w : kWorkloads) {
      if (arg == w.name) found = &w;
    }
    if (found == nullptr) return usage();
    chosen.push_back(found);
  }
  if (chosen.empty()) {
    for (const Workload& w : kWorkloads) chosen.push_back(&w);
  }
  if (repeat == 0) repeat = quick ? 1 : 3;
  Sizes sizes{};
  sizes.records = size > 0 ? static_cast<uint32_t>(size) : quick ? 10000 : 100000;
  sizes.load = quick ? 20000 : 200000;
  sizes.passes = quick ? 100000 : 1000000;
  // The workloads without files, and --zuda-only, run at ZUDA_SYNC as it is set (off when not).
  setenv("ZUDA_SYNC", "off", 0);
  if (zuda_only) return runZudaOnly(chosen, sizes);

  std::printf("zuda-bench%s: records and report at %u records, load at %u records, expressions "
              "and procedures at %u\n",
              quick ? " --quick" : "", sizes.records, sizes.load, sizes.passes);
  std::printf("runs: %d of each side, zuda and its peer alternating; a rate is the median of "
              "its runs in operations per second; ratio = zuda / peer of the medians (above 1: "
              "zuda faster); RSS = peak resident size of the side's process after the step\n",
              repeat);
  std::printf("machine: %ld processors, load average %s at the start (a shared machine "
              "varies from run to run: see the ratio range)\n",
              sysconf(_SC_NPROCESSORS_ONLN), loadAverage().c_str());
  std::printf("sync off:     zuda ZUDA_SYNC=off; SQLite synchronous=OFF, journal_mode=MEMORY "
              "(neither side flushes to the device)\n");
  std::printf("sync default: zuda ZUDA_SYNC=close (flushes data and index at each close and "
              "index write); SQLite its defaults (%s: flushes at each commit)\n",
              sqliteDefaults().c_str());
  const Side idle = runSide(ZudaIdle, 0, Durability::kNone);
  std::printf("baseline: zuda run-time started on the records dictionary with no work: %ld KiB "
              "peak RSS\n\n",
              idle.rss_kib);
  printHeader();

  const Clock::time_point start = Clock::now();
  bool ok = idle.ok;
  if (!idle.ok) std::printf("baseline FAILED: %s\n", idle.result.error);
  for (const Workload* w : chosen) {
    if (w->missing != nullptr) {
      if (const char* why = w->missing()) {
        std::printf("%-26s skipped: %s\n", w->name, why);
        continue;
      }
    }
    const uint32_t n = sizes.of(w->size);
    for (const Durability d : {Durability::kOff, Durability::kDefault, Durability::kNone}) {
      if (w->durable == (d == Durability::kNone)) continue;
      if ((d == Durability::kOff && !sync_off) || (d == Durability::kDefault && !sync_default)) {
        continue;
      }
      const Pair pair = runPair(*w, n, d, repeat);
      if (!report(*w, d, pair)) ok = false;
      const Side& zuda = pair.zuda.side;
      if (w->zuda == ZudaRecords && zuda.ok && idle.ok) {
        const long over = zuda.rss_kib - idle.rss_kib;
        const long long blocks = static_cast<long long>(zuda.result.block_bytes / 1024);
        const long long index = static_cast<long long>(zuda.result.index_bytes / 1024);
        const long long files = index + static_cast<long long>(zuda.result.data_bytes / 1024);
        std::printf("%-26s %-7s zuda: memory blocks at most %lld KiB beyond the started "
                    "run-time, the index's own size %lld KiB (%+lld KiB); peak RSS %ld KiB over "
                    "the baseline, against %lld KiB of data file and index (%+lld KiB)\n",
                    "records memory", durabilityName(d), blocks, index, blocks - index, over,
                    files, over - files);
      }
    }
  }
  std::printf("\n%s in %.1f s; load average %s at the end\n",
              ok ? "all checks matched" : "FAILED", Since(start), loadAverage().c_str());
  return ok ? 0 : 1;
}
