// Crash recovery as users meet it: zuda-tool load is killed (SIGKILL) at random points while it
// writes records, 50 times over one file; each time the data file holds, as whole records, every
// record whose "ok N" had been written, and after Reorg (UnLock and rebuild, in zuda) the file
// opens again and holds exactly the records loaded so far, in key order. Records written after
// the last confirmation that reached the pipe (the confirmations of a load whose output is no
// terminal go out together, at the latest before it waits for input) may be there too: the ones
// next in the input after the confirmed ones, in order, with no gap; a record cut by the kill
// is dropped by the rebuild. The kill points come from a fixed seed, so a failure repeats.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "e2e/run_program.h"

namespace zuda::e2e {
namespace {

// totals: CODE A4, NAME A8, TOTAL 2-decimal 10, SINCE D8 (30 bytes); key 1 CODE, key 2 SINCE.
constexpr size_t kRecordLength = 30;
constexpr int kRuns = 50;
constexpr int kBatch = 40;  // records offered to each load

std::string Fixture(const std::string& name) {
  return ReadAll(std::string(ZUDA_FIXTURES) + "/data/recops/" + name);
}

// Record i: its input line, its dump line and its stored bytes. Codes are spread so that the
// key order differs from the load order; key 2 (the date) repeats.
struct Record {
  std::string line;
  std::string dumped;
  std::string stored;
};
Record RecordOf(int i) {
  char code[8];
  std::snprintf(code, sizeof code, "%04d", (i * 389) % 9973);
  const std::string name = "N" + std::to_string(i);
  const std::string total = std::to_string(i % 1000) + ".50";
  char since[12];
  std::snprintf(since, sizeof since, "2024%02d%02d", 1 + i % 12, 1 + i % 28);
  Record r;
  r.line = std::string(code) + "\t" + name + "\t" + total + "\t" + since + "\n";
  r.dumped = r.line;
  r.stored = std::string(code) + name + std::string(8 - name.size(), ' ') +
             std::string(10 - total.size(), ' ') + total + since;
  return r;
}

BackgroundProgram StartLoad(const DeviceRoot& root) {
  return StartProgram("zuda-tool", {"load", "--dpath", "\\app", "totals"}, root);
}

// The count N of an "ok N" line, or -1.
long OkCount(const char* line) {
  long n = -1;
  return std::sscanf(line, "ok %ld", &n) == 1 ? n : -1;
}

// Every whole record of the data file.
std::set<std::string> StoredRecords(const DeviceRoot& root) {
  const std::string data = ReadAll(root.path() / "app/data/totals.FD");
  std::set<std::string> out;
  for (size_t at = 0; at + kRecordLength <= data.size(); at += kRecordLength) {
    out.insert(data.substr(at, kRecordLength));
  }
  return out;
}

// The programs of this test run without memcheck even when the others run under it (a hundred
// runs of it would take minutes; the two-program test runs the same steps under it).
const std::map<std::string, std::string> kPlain = {{"ZUDA_VALGRIND", "0"}};

// Reorg in zuda, from the Reorganization entry (1502) of the generated menu, with the options
// as offered: UnLock and Reorg. (and Backup when it is due).
RunResult Reorg(const DeviceRoot& root) {
  return RunProgram("zuda", {"/DPATH:\\app"}, root, "<Click 1502><Enter><Enter><Enter><Enter>",
                    kPlain);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    out.push_back(text.substr(start, end - start + 1));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

TEST(CrashRecoveryTest, KilledLoadsLoseNoRecordWhoseWriteHadReturned) {
  DeviceRoot root;
  for (const char* name : {"ZUDICC.DAT", "ZUREL.DAT"}) {
    root.Write(std::string("app/") + name, Fixture(name));
  }
  root.Write("My Documents/.keep", "");
  signal(SIGPIPE, SIG_IGN);  // a loader that ended early must not take the test with it
  std::mt19937 random(20240611);
  const auto started = std::chrono::steady_clock::now();

  std::set<std::string> present;  // dump lines of the records the file holds after each Reorg
  int next = 0;
  long confirmed_total = 0;
  long lost = 0;
  int killed_with_lock = 0;
  int killed_mid_batch = 0;
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const int first = next;
    next += kBatch;
    std::string input;
    for (int i = first; i < next; ++i) {
      const Record r = RecordOf(i);
      input += r.line;
    }
    // The first kill_after records one by one, each confirmed; then the rest at once (and, at
    // random, the end of the input, so that the kill may also hit the close), and the kill after
    // a random delay: somewhere in the records after kill_after, the index written when its room
    // runs out, the close, or after the end.
    const int kill_after = std::uniform_int_distribution<int>(0, kBatch)(random);
    const bool end_input = std::uniform_int_distribution<int>(0, 1)(random) == 1;
    // A record takes the loader some microseconds: half the kills come at once, the others
    // within 400 us.
    const int delay_us = std::uniform_int_distribution<int>(-400, 400)(random);

    BackgroundProgram l = StartLoad(root);
    ASSERT_GT(l.pid, 0);
    ASSERT_NE(l.output, nullptr);
    long confirmed = 0;
    char line[64];
    size_t sent = 0;
    for (int i = 0; i < kill_after; ++i) {
      const size_t end = input.find('\n', sent) + 1;
      ASSERT_EQ(write(l.input, input.data() + sent, end - sent), static_cast<ssize_t>(end - sent));
      sent = end;
      ASSERT_NE(std::fgets(line, sizeof line, l.output), nullptr) << "the load ended early";
      confirmed = std::max(confirmed, OkCount(line));
    }
    ASSERT_EQ(confirmed, kill_after);
    ASSERT_EQ(write(l.input, input.data() + sent, input.size() - sent),
              static_cast<ssize_t>(input.size() - sent));
    if (end_input) l.CloseInput();
    if (delay_us > 0) usleep(static_cast<useconds_t>(delay_us));
    kill(l.pid, SIGKILL);
    // What the loader wrote before it died was written after its records' writes returned.
    while (std::fgets(line, sizeof line, l.output) != nullptr) {
      confirmed = std::max(confirmed, OkCount(line));
    }
    l.Wait();
    confirmed_total += confirmed;
    if (confirmed < kBatch) ++killed_mid_batch;

    // 1. The data file holds every confirmed record as a whole record, before any repair.
    const std::set<std::string> stored = StoredRecords(root);
    for (int i = first; i < first + confirmed; ++i) {
      EXPECT_TRUE(stored.count(RecordOf(i).stored)) << "record " << i << " not in the data file";
    }
    if (std::filesystem::exists(root.path() / "totals.lock")) ++killed_with_lock;

    // 2. Reorg clears the stale lock and rebuilds; the file then holds exactly the records of
    // the earlier runs, this run's confirmed ones, and perhaps the one in flight.
    const RunResult reorg = Reorg(root);
    ASSERT_EQ(reorg.exit_code, 0) << reorg.err << reorg.screens;
    EXPECT_FALSE(std::filesystem::exists(root.path() / "totals.lock"));
    const RunResult dump =
        RunProgram("zuda-tool", {"dump", "--dpath", "\\app", "totals"}, root, "", kPlain);
    ASSERT_EQ(dump.exit_code, 0) << dump.err;
    const std::vector<std::string> lines = Lines(dump.out);
    EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end())) << "not in key order";
    const std::set<std::string> now(lines.begin(), lines.end());
    EXPECT_EQ(now.size(), lines.size()) << "a record is present twice";
    std::set<std::string> must = present;
    for (int i = first; i < first + confirmed; ++i) must.insert(RecordOf(i).dumped);
    for (const std::string& r : must) {
      if (!now.count(r)) {
        ++lost;
        ADD_FAILURE() << "lost: " << r;
      }
    }
    // The unconfirmed records present: the next ones of the input, without a gap.
    int unconfirmed = 0;
    while (first + confirmed + unconfirmed < next &&
           now.count(RecordOf(first + static_cast<int>(confirmed) + unconfirmed).dumped) != 0) {
      must.insert(RecordOf(first + static_cast<int>(confirmed) + unconfirmed).dumped);
      ++unconfirmed;
    }
    for (const std::string& r : now) {
      EXPECT_TRUE(must.count(r) != 0) << "unexpected record: " << r;
    }
    present = now;
    if (HasFailure()) break;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("kill-and-rebuild: %d runs (%d killed before the last record was confirmed, %d left "
              "a stale lock), %ld records confirmed, %zu present, %ld lost, %.1f s\n",
              kRuns, killed_mid_batch, killed_with_lock, confirmed_total, present.size(), lost,
              seconds);
  EXPECT_EQ(lost, 0);
  EXPECT_GT(killed_with_lock, kRuns / 2);
  EXPECT_GT(killed_mid_batch, kRuns / 2);
}

}  // namespace
}  // namespace zuda::e2e
