// zuda-bench: each workload runs once on zuda and once on its peer (SQLite or an embedded Lua),
// each side in a forked child of its own so that the peak resident size of the side can be
// read from wait4. A side fills a SideResult (one StepResult per timed step) that the child
// sends back through a pipe; the parent compares the two sides' checks and prints the figures.
//
// Invariants:
//  1. Both sides of a workload get the same data: the same records in the same insertion
//     order, the same lookup keys, the same expressions and the same formatted report lines,
//     all derived from the helpers below with fixed seeds.
//  4. The benchmark's own data does not grow with the size (orders are computed, not stored),
//     so a side's resident size is the engine's and its peer's.
//  2. Every step has a check value (a count, a sum or an order-sensitive hash). A step whose
//     check differs between the sides fails the run: a figure is only printed for work that
//     produced the same result on both sides.
//  3. A side works in a temporary folder of its own and removes it before it returns.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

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
  uint64_t block_bytes = 0;  // zuda records side: peak bytes of memory blocks beyond the start
  char error[256] = {};      // not empty: the side failed
};

// A side of a workload at size n (records, evaluations or passes); false with result->error
// set when it fails.
using SideRun = bool (*)(uint32_t n, SideResult* result);

struct Workload {
  const char* name;
  uint32_t full_size;  // the size of a full run; --quick takes a tenth
  SideRun zuda;
  SideRun peer;
  const char* peer_name;
};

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

// Client i of the report workload: code, name and balance in hundredths.
struct Client {
  char code[9];
  char name[21];
  uint32_t cents;
};
Client MakeClient(uint32_t i);

// ---- the sides -----------------------------------------------------------------------------

bool ZudaRecords(uint32_t n, SideResult* result);
bool SqliteRecords(uint32_t n, SideResult* result);
bool ZudaExpressions(uint32_t n, SideResult* result);
bool LuaExpressions(uint32_t n, SideResult* result);
bool ZudaProcedure(uint32_t n, SideResult* result);
bool LuaProcedure(uint32_t n, SideResult* result);
bool ZudaReport(uint32_t n, SideResult* result);
bool SqliteReport(uint32_t n, SideResult* result);
// The zuda run-time started and stopped with no work (the memory baseline).
bool ZudaIdle(uint32_t n, SideResult* result);

}  // namespace zuda::bench
