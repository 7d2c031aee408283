// zuda-bench: zuda measured against its peers on the same machine in the same run.
//
//   zuda-bench [--quick] [--repeat N] [--zuda-only] [WORKLOAD...]
//
// Workloads: records (SQLite: one table, two indexes), expressions (embedded Lua),
// procedures (embedded Lua), report (SQLite writing the same lines). --quick runs each at a
// tenth of its size; --repeat N runs each side N times and keeps the fastest run of each step
// (a loaded machine makes single runs noisy). Each side of a workload runs in a forked child;
// the parent prints one line per step: the zuda rate, the peer rate, zuda/peer (above 1: zuda
// is faster) and the peak resident size of each side. The exit status is 0 when every side
// ran and every check matched, 1 otherwise. --zuda-only runs only the zuda sides, in this
// process (for a profiler such as callgrind), and prints their figures.
#include "zuda_bench.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <vector>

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

Client MakeClient(uint32_t i) {
  Client client;
  std::snprintf(client.code, sizeof client.code, "%08u", i % 100000000u);
  std::snprintf(client.name, sizeof client.name, "Client %u", (i * 2654435761u) % 10000000u);
  client.cents = (i * 104729u) % 30000u;  // up to 299.99: the total of 100 000 stays in range
  return client;
}

namespace {

struct Side {
  SideResult result;
  long rss_kib = 0;  // ru_maxrss of the child
  bool ok = false;
};

// Runs one side in a forked child; the child sends its SideResult through a pipe.
Side runSide(SideRun run, uint32_t n) {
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
    const bool ok = run(n, result);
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

// Runs a side `repeat` times and keeps, per step, the fastest run; resident sizes are the
// largest seen. A failing run, or a check that differs between runs, fails the side.
Side runBest(SideRun run, uint32_t n, int repeat) {
  Side best = runSide(run, n);
  for (int r = 1; r < repeat && best.ok; ++r) {
    const Side next = runSide(run, n);
    if (!next.ok) return next;
    if (next.result.steps != best.result.steps) {
      best.ok = false;
      std::snprintf(best.result.error, sizeof best.result.error, "steps differ between runs");
      return best;
    }
    for (int i = 0; i < best.result.steps; ++i) {
      StepResult& b = best.result.step[i];
      const StepResult& s = next.result.step[i];
      if (s.check != b.check) {
        best.ok = false;
        std::snprintf(best.result.error, sizeof best.result.error,
                      "the check of %s differs between runs", b.name);
        return best;
      }
      if (s.seconds < b.seconds) b.seconds = s.seconds;
      if (s.peak_kib > b.peak_kib) b.peak_kib = s.peak_kib;
    }
    if (next.rss_kib > best.rss_kib) best.rss_kib = next.rss_kib;
    if (next.result.block_bytes > best.result.block_bytes) {
      best.result.block_bytes = next.result.block_bytes;
    }
  }
  return best;
}

double rate(const StepResult& s) { return s.seconds > 0 ? s.operations / s.seconds : 0.0; }

void printHeader() {
  std::printf("%-28s %10s %14s %14s %8s %10s %10s\n", "workload", "ops", "zuda ops/s",
              "peer ops/s", "ratio", "zuda KiB", "peer KiB");
  std::printf("%-28s %10s %14s %14s %8s %10s %10s\n", "", "", "", "", "z/peer", "peak RSS",
              "peak RSS");
}

// Prints the steps of a workload; false when the sides disagree.
bool report(const Workload& w, const Side& zuda, const Side& peer) {
  bool ok = true;
  if (!zuda.ok) {
    std::printf("%-28s FAILED on zuda: %s\n", w.name, zuda.result.error);
    ok = false;
  }
  if (!peer.ok) {
    std::printf("%-28s FAILED on %s: %s\n", w.name, w.peer_name, peer.result.error);
    ok = false;
  }
  if (!ok) return false;
  if (zuda.result.steps != peer.result.steps) {
    std::printf("%-28s MISMATCH: %d steps on zuda, %d on %s\n", w.name, zuda.result.steps,
                peer.result.steps, w.peer_name);
    return false;
  }
  for (int i = 0; i < zuda.result.steps; ++i) {
    const StepResult& z = zuda.result.step[i];
    const StepResult& p = peer.result.step[i];
    char label[64];
    std::snprintf(label, sizeof label, "%s %s", w.name, z.name);
    if (z.check != p.check || z.operations != p.operations) {
      std::printf("%-28s MISMATCH: zuda %llu ops check %llx, %s %llu ops check %llx\n", label,
                  static_cast<unsigned long long>(z.operations),
                  static_cast<unsigned long long>(z.check), w.peer_name,
                  static_cast<unsigned long long>(p.operations),
                  static_cast<unsigned long long>(p.check));
      ok = false;
      continue;
    }
    const double zr = rate(z);
    const double pr = rate(p);
    std::printf("%-28s %10llu %14.0f %14.0f %8.3f %10ld %10ld\n", label,
                static_cast<unsigned long long>(z.operations), zr, pr, pr > 0 ? zr / pr : 0.0,
                z.peak_kib, p.peak_kib);
  }
  std::printf("%-28s %10s %14s %14s %8s %10ld %10ld\n", w.name, "peak", "", w.peer_name, "",
              zuda.rss_kib, peer.rss_kib);
  std::fflush(stdout);
  return ok;
}

const Workload kWorkloads[] = {
    {"records", 100000, ZudaRecords, SqliteRecords, "sqlite"},
    {"expressions", 1000000, ZudaExpressions, LuaExpressions, "lua"},
    {"procedures", 1000000, ZudaProcedure, LuaProcedure, "lua"},
    {"report", 100000, ZudaReport, SqliteReport, "sqlite"},
};

int usage() {
  std::fputs("usage: zuda-bench [--quick] [--repeat N (1..20)] [--zuda-only]"
             " [records|expressions|procedures|report ...]\n",
             stderr);
  return 2;
}

// The zuda sides alone, in this process.
int runZudaOnly(const std::vector<const Workload*>& chosen, bool quick) {
  bool ok = true;
  for (const Workload* w : chosen) {
    SideResult* result = new SideResult();
    const uint32_t n = quick ? w->full_size / 10 : w->full_size;
    if (!w->zuda(n, result)) {
      std::printf("%-28s FAILED on zuda: %s\n", w->name, result->error);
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
  int repeat = 1;
  std::vector<const Workload*> chosen;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--quick") {
      quick = true;
      continue;
    }
    if (arg == "--repeat") {
      if (i + 1 >= argc) return usage();
      repeat = std::atoi(argv[++i]);
      if (repeat < 1 || repeat > 20) return usage();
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
  // Durability of each side, stated with the figures: zuda flushes by ZUDA_SYNC (off here unless
  // it is set), SQLite runs with its defaults.
  setenv("ZUDA_SYNC", "off", 0);
  if (zuda_only) return runZudaOnly(chosen, quick);

  std::printf("zuda-bench%s: rates in operations per second%s; ratio = zuda / peer (above 1: "
              "zuda faster); RSS = peak resident size of the side's process after the step\n",
              quick ? " --quick" : "", repeat > 1 ? ", fastest of the runs" : "");
  std::printf("durability: zuda ZUDA_SYNC=%s; SQLite its defaults (synchronous=FULL, "
              "journal_mode=DELETE)\n", std::getenv("ZUDA_SYNC"));
  const Side idle = runSide(ZudaIdle, 0);
  std::printf("baseline: zuda run-time started with no work: %ld KiB peak RSS\n\n", idle.rss_kib);
  printHeader();

  const Clock::time_point start = Clock::now();
  bool ok = idle.ok;
  if (!idle.ok) std::printf("baseline FAILED: %s\n", idle.result.error);
  for (const Workload* w : chosen) {
    const uint32_t n = quick ? w->full_size / 10 : w->full_size;
    const Side zuda = runBest(w->zuda, n, repeat);
    const Side peer = runBest(w->peer, n, repeat);
    if (!report(*w, zuda, peer)) ok = false;
    if (w->zuda == ZudaRecords && zuda.ok && idle.ok) {
      const long over = zuda.rss_kib - idle.rss_kib;
      const long long blocks = static_cast<long long>(zuda.result.block_bytes / 1024);
      const long long index = static_cast<long long>(zuda.result.index_bytes / 1024);
      std::printf("%-28s zuda: memory blocks at most %lld KiB beyond the started run-time, "
                  "the index's own size %lld KiB (%+lld KiB); peak RSS %ld KiB over the "
                  "baseline\n",
                  "records memory", blocks, index, blocks - index, over);
    }
  }
  std::printf("\n%s in %.1f s\n", ok ? "all checks matched" : "FAILED", Since(start));
  return ok ? 0 : 1;
}
