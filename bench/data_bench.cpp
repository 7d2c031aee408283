// The record engine's speed on one data file of 100 000 records with two keys: inserts in a
// shuffled order, lookups of every key, a walk in key order, deletion of every second record
// and the rebuild. Prints the records per second of each step. Runs in a temporary device root
// that is removed afterwards.
//
//   zuda_data_bench [RECORDS]      (default 100000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/blocks.h"
#include "core/env_table.h"
#include "core/string_area.h"
#include "data/dictionary.h"
#include "data/engine.h"
#include "data/index.h"
#include "expr/store.h"
#include "platform/device_root.h"

#include "bench_support.h"

namespace {

using namespace zuda;
using Clock = std::chrono::steady_clock;

constexpr const char* kDictionary = bench::kItemsDictionary;
constexpr uint16_t kFile = bench::kItemsFile;
constexpr uint16_t kRecordLength = bench::kItemsRecordLength;

struct Timing {
  const char* name;
  uint32_t records;
  double seconds;
};

// A fixed pseudo-random permutation of 0..n-1 (the same on every run).
std::vector<uint32_t> shuffled(uint32_t n, uint32_t seed) {
  std::vector<uint32_t> order(n);
  for (uint32_t i = 0; i < n; ++i) order[i] = i;
  uint64_t state = seed;
  // Swaps each place, from the last down to the second, with one drawn from 0..i-1. Swapping keeps
  // every number exactly once, which the unique codes and the final counts rely on.
  for (uint32_t i = n; i > 1; --i) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    const uint32_t j = static_cast<uint32_t>((state >> 33) % i);
    std::swap(order[i - 1], order[j]);
  }
  return order;
}

// Eight digits and the terminator fill the 9 bytes exactly; the remainder keeps a larger i from
// needing a ninth digit. Item 42 gives 00000042.
void code(uint32_t i, char out[9]) { std::snprintf(out, 9, "%08u", i % 100000000u); }

// The record of item i: its code, a name that orders the items differently, a price.
std::string record(uint32_t i, uint32_t name_rank) {
  char text[kRecordLength + 1];
  // 8 + 1 + 11 + 8 = 28 characters, the terminator being the 29th byte. Item 100042 with rank 7
  // gives 00100042, N00000000007 and the price 42 padded with six spaces.
  std::snprintf(text, sizeof text, "%08uN%011u%8u", i, name_rank, i % 100000);
  return std::string(text, kRecordLength);
}

bool fail(const char* what, unsigned code) {
  std::fprintf(stderr, "zuda_data_bench: %s failed with %u\n", what, code);
  return false;
}

double since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool run(uint32_t n, std::vector<Timing>* steps) {
  // Three seeds give three unrelated orders, so neither the names nor the lookups follow the order
  // of insertion.
  const std::vector<uint32_t> insert_order = shuffled(n, 1);
  const std::vector<uint32_t> name_rank = shuffled(n, 2);
  const std::vector<uint32_t> lookup_order = shuffled(n, 3);

  if (const ErrCode e = DictionaryLoader(Lit("\\bench"), Lit("ZU"), kDefaultDataFolder)) {
    return fail("the dictionary", e);
  }
  // Statuses up to kPastEnd count as open: the root is new, so the file holds no record yet.
  if (OpenDataFile(kFile, openflag::kLock) > movestatus::kPastEnd) return fail("the open", 0);

  Clock::time_point start = Clock::now();
  for (const uint32_t i : insert_order) {
    const std::string r = record(i, name_rank[i]);
    if (const ErrCode e = WriteRecordBuffer(kFile, bufview::kCurrent,
                                            StrVal(r.data(), kRecordLength))) {
      return fail("a buffer write", e);
    }
    const ErrCode e = InsertRecord(kFile);
    if (e != 0) return fail("an insert", e);
  }
  steps->push_back({"insert", n, since(start)});

  start = Clock::now();
  for (const uint32_t i : lookup_order) {
    char key[9];
    code(i, key);
    const uint16_t status = FindRecord(kFile, 1, StrVal(key, 8), 0);
    if (status != movestatus::kOnRecord) return fail("a lookup", status);
  }
  steps->push_back({"lookup", n, since(start)});

  start = Clock::now();
  uint32_t walked = 0;
  // The key is chosen before the move to the top, so that the whole walk goes by name instead of
  // by code.
  SetCurrentKey(kFile, 2);
  for (uint16_t status = MoveRecord(kFile, moveflag::kTop); status == movestatus::kOnRecord;
       status = MoveRecord(kFile, moveflag::kNext)) {
    ++walked;
  }
  // The loop ends on any status but kOnRecord, at the end of the file or on an error; only the
  // count tells a full walk from one cut short.
  if (walked != n) return fail("the walk", walked);
  steps->push_back({"walk by key 2", n, since(start)});

  start = Clock::now();
  for (uint32_t i = 0; i < n; i += 2) {
    char key[9];
    code(i, key);
    // DeleteRecord is given no key, so the lookup must first make the wanted record the current
    // one. The step's time therefore covers a lookup and a deletion per record.
    const uint16_t status = FindRecord(kFile, 1, StrVal(key, 8), 0);
    if (status != movestatus::kOnRecord) return fail("a lookup before delete", status);
    if (const ErrCode e = DeleteRecord(kFile, 0)) return fail("a delete", e);
  }
  // The even items go, rounded up: with n = 5 these are 0, 2 and 4, so 3 are deleted and 2 remain.
  const uint32_t deleted = (n + 1) / 2;
  steps->push_back({"delete", deleted, since(start)});
  // Closed before the rebuild, and after the delete time was taken, so the close counts in neither
  // step.
  if (const ErrCode e = CloseDataFile(kFile)) return fail("the close", e);

  start = Clock::now();
  if (const ErrCode e = RebuildDataFile(kFile, nullptr, nullptr)) return fail("the rebuild", e);
  steps->push_back({"rebuild", n - deleted, since(start)});

  if (OpenDataFile(kFile, openflag::kReadOnly) > movestatus::kPastEnd) return fail("reopen", 0);
  const int32_t live = IndexLiveCount(kFile);
  (void)CloseDataFile(kFile);
  if (live != static_cast<int32_t>(n - deleted)) return fail("the rebuilt count", live);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is no number gives 0, which the range check below turns into the usage message.
  const uint32_t n = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 100000;
  if (n == 0 || n > 1000000) {
    std::fputs("usage: zuda_data_bench [RECORDS (1..1000000)]\n", stderr);
    return 2;
  }
  char folder[] = "/tmp/zuda-data-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  const std::string root = folder;
  bench::WriteRootFile(root, "bench/ZUDICC.DAT", kDictionary);
  std::vector<Timing> steps;
  const bool ok = bench::WithRuntime(root, bench::kDataEngine, [&] { return run(n, &steps); });
  std::filesystem::remove_all(root);

  std::printf("%-14s %9s %10s %14s\n", "step", "records", "seconds", "records/s");
  // Printed after a failure too: steps holds those finished before it, and the exit code reports
  // the failure.
  for (const Timing& s : steps) {
    std::printf("%-14s %9u %10.3f %14.0f\n", s.name, s.records, s.seconds,
                s.seconds > 0 ? s.records / s.seconds : 0.0);
  }
  std::printf("index record reads: %llu\n", static_cast<unsigned long long>(IndexRecordReads()));
  return ok ? 0 : 1;
}
