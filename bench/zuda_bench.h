// zuda-bench: each workload runs on zuda and on its peer (SQLite, the sqlite3 program or an
// embedded Lua), each run of a side in a forked child of its own so that the peak resident size
// of the side can be read from wait4. A side fills a SideResult (one StepResult per timed step)
// that the child sends back through a pipe; the parent compares the two sides' checks, takes
// the median of the repeated runs and prints the figures.
//
// Invariants:
//  1. Both sides of a workload get the same data: the same records in the same insertion
//     order, the same lookup keys, the same expressions and the same formatted report lines,
//     all derived from the helpers below with fixed seeds.
//  2. Every step has a check value (a count, a sum or an order-sensitive hash). A step whose
//     check differs between the sides, or between two runs of a side, fails the run: a figure
//     is only printed for work that produced the same result on both sides.
//  3. A side works in a temporary folder of its own and removes it before it returns.
//  4. The benchmark's own data does not grow with the size (orders are computed, not stored),
//     so a side's resident size is the engine's and its peer's.
//  5. Both sides of a workload run at the same durability (Durability below), and the runs of
//     the two sides alternate, so that a machine that gets busier or quieter meanwhile weighs
//     on both alike.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

struct sqlite3;

namespace zuda::bench {

inline constexpr int kMaxSteps = 8;

struct StepResult {
  char name[24] = {};
  uint64_t operations = 0;  // records, evaluations or passes done in the step
  double seconds = 0;
  uint64_t check = 0;       // compared between the two sides
  long peak_kib = 0;        // the process's peak resident size after the step (VmHWM)
};

struct SideResult {
  int steps = 0;
  StepResult step[kMaxSteps];
  uint64_t index_bytes = 0;  // zuda records side: size of the index file after the insert
  uint64_t data_bytes = 0;   // zuda records side: size of the data file after the insert
  uint64_t block_bytes = 0;  // zuda records side: peak bytes of memory blocks beyond the start
  char error[256] = {};      // not empty: the side failed
};

// How far both sides of a workload flush their files to the device. The zuda side's setting is
// ZUDA_SYNC, which the run-time reads once per process: the child of a side sets it before the
// run-time starts.
enum class Durability : uint8_t {
  kNone,     // the workload keeps no files: nothing to flush on either side
  kOff,      // zuda ZUDA_SYNC=off; SQLite synchronous=OFF, journal_mode=MEMORY: neither flushes
  kDefault,  // each at its default: zuda ZUDA_SYNC=close; SQLite synchronous=FULL, journal
             // DELETE
};

// A side of a workload at size n (records, evaluations or passes) and durability d; false with
// result->error set when it fails.
using SideRun = bool (*)(uint32_t n, Durability d, SideResult* result);

// Which size a workload runs at.
enum class SizeKind : uint8_t {
  kRecords,  // --size (default 100 000; --quick 10 000)
  kPasses,   // 1 000 000 evaluations or passes (--quick 100 000)
  kLoad,     // 200 000 records (--quick 20 000)
};

struct Workload {
  const char* name;
  SizeKind size;
  bool durable;  // keeps files: runs at Durability::kOff and again at kDefault
  SideRun zuda;
  SideRun peer;
  const char* peer_name;
  // Not null: the reason why the workload cannot run here (it is skipped with that note).
  const char* (*missing)();
};

// Sets the durability on a SQLite connection (nothing for kDefault and kNone); false with
// result->error set when a pragma fails.
bool SqliteDurability(sqlite3* db, Durability d, SideResult* result);

// ---- helpers shared by the workloads -------------------------------------------------------

using Clock = std::chrono::steady_clock;
inline double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A fixed scattered permutation of 0..n-1, i -> (a x i + c) mod n with a coprime to n, that
// needs no memory: the benchmark's own data stays out of the sides' resident sizes. Different
// seeds give different multipliers and offsets; the same seed always the same order.
class Permutation {
 public:
  Permutation(uint32_t n, uint32_t seed);
  uint32_t operator()(uint32_t i) const {
    return static_cast<uint32_t>((multiplier_ * i + offset_) % n_);
  }

 private:
  uint64_t n_;
  uint64_t multiplier_;
  uint64_t offset_;
};

// Appends a step: its name, operation count, time and check, and the peak resident size so far.
void AddStep(SideResult* result, const char* name, uint64_t operations, double seconds,
             uint64_t check);

// Records the first failure of a side (printf-style) and returns false.
bool Fail(SideResult* result, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A new temporary folder under /tmp (empty on failure); RemoveFolder deletes it with its files.
std::string MakeFolder(const char* tag);
void RemoveFolder(const std::string& folder);

// FNV-1a over bytes, continuing from `hash`; the start value is kHashStart.
inline constexpr uint64_t kHashStart = 1469598103934665603ULL;
inline uint64_t Hash(uint64_t hash, const void* bytes, size_t length) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < length; ++i) hash = (hash ^ p[i]) * 1099511628211ULL;
  return hash;
}

// The peak resident size of this process so far, in KiB (VmHWM of /proc/self/status; 0 when
// it cannot be read).
long PeakResidentKib();

// ---- the records of the record and report workloads --------------------------------------

// Item i of the record workload: code "%08u" (key 1), a name that orders the items
// differently (key 2), a price in hundredths.
struct Item {
  char code[9];
  char name[13];
  uint32_t cents;
};
Item MakeItem(uint32_t i, uint32_t name_rank);

// Client i of n of the report workload: code, name and balance in hundredths. The balances are
// smaller the more clients there are, so that the total of all n stays within the range of a
// scaled number (below 2^31 hundredths).
struct Client {
  char code[9];
  char name[21];
  uint32_t cents;
};
Client MakeClient(uint32_t i, uint32_t n);

// The orders shared by both sides of the record workloads: insertion, name ranks, lookups.
struct Orders {
  Permutation insert;
  Permutation name_rank;
  Permutation lookup;
  explicit Orders(uint32_t n) : insert(n, 1), name_rank(n, 2), lookup(n, 3) {}
};

// The stored price text of "units.cents" (any width, blanks around) read back as cents.
uint32_t StoredCents(const char* p, uint16_t length);

// ---- the sides -----------------------------------------------------------------------------

bool ZudaRecords(uint32_t n, Durability d, SideResult* result);
bool SqliteRecords(uint32_t n, Durability d, SideResult* result);
bool ZudaExpressions(uint32_t n, Durability d, SideResult* result);
bool LuaExpressions(uint32_t n, Durability d, SideResult* result);
bool ZudaProcedure(uint32_t n, Durability d, SideResult* result);
bool LuaProcedure(uint32_t n, Durability d, SideResult* result);
bool ZudaReport(uint32_t n, Durability d, SideResult* result);
bool SqliteReport(uint32_t n, Durability d, SideResult* result);
// zuda-tool load against the sqlite3 program's .import; LoadMissing says why they cannot run.
bool ZudaLoad(uint32_t n, Durability d, SideResult* result);
bool SqliteLoad(uint32_t n, Durability d, SideResult* result);
const char* LoadMissing();
// The zuda run-time started and stopped with no work (the memory baseline).
bool ZudaIdle(uint32_t n, Durability d, SideResult* result);

}  // namespace zuda::bench
