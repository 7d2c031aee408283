// No saved record is lost when a program ends without closing its files, and the next program
// needs no Reorg to go on: the demo's Customers window (opened without lock flags, as every
// maintenance window opens its file, and with them through an OPEN$ that asks for the lock)
// saves a change, the program is ended by SIGKILL, SIGHUP or SIGTERM while the window is open,
// and then the next programs (zuda-tool dump and load) find every record that was saved, no
// deleted record live, every key in its place in both orderings of the index (checked against
// the records themselves), and refuse a second record with a key that is present. A second test
// kills a program that saves customer after customer at random points.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e/demo_root.h"
#include "e2e/run_program.h"

namespace zuda::e2e {
namespace {

// CLIENTES: CODIGO A6, NOMBRE A30, SALDO 2-decimal 10, FECHA D8 (54 bytes); key 1 the code,
// key 2 the name.
constexpr size_t kRecordLength = 54;
constexpr const char* kBottom = "<Click 3006>";
constexpr const char* kSave = "<Click 3008>";
constexpr const char* kDelete = "<Click 3010>";
const std::string kApplication = "\\Backup\\Velto\\APPS";

std::string Padded(const std::string& text, size_t width) {
  return text + std::string(width - std::min(width, text.size()), ' ');
}

int32_t Number(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(bytes[at + i]);
  return static_cast<int32_t>(v);
}

class CrashTable : public ::testing::Test {
 protected:
  void SetUp() override { signal(SIGPIPE, SIG_IGN); }

  // The demo with C0 Zoe (deleted again, so that its record number is free), C1 Ann and C2 Bob,
  // saved by a run that ended cleanly; with_lock: the Customers window asks for the lock file.
  void Prepare(bool with_lock) {
    PutDemoApp(root_);
    if (with_lock) AskForTheCustomersLock(root_);
    const RunResult setup = RunProgram(
        "zuda", {}, root_,
        std::string(kCustomersWindow) + NewCustomer("C0", "Zoe") + NewCustomer("C1", "Ann") +
            NewCustomer("C2", "Bob") + "<Click 3002>" + kDelete + "y",
        kPlain);
    ASSERT_EQ(setup.exit_code, 0) << setup.err << setup.screens;
    ASSERT_EQ(Dump(), "C1\tAnn\t\t20240102\nC2\tBob\t\t20240102\n");
  }

  std::string DataFile() { return ReadAll(root_.path() / kDocuments / "clientes.FD"); }
  std::string Dump() { return DemoRecords(root_, "clientes", kPlain); }
  // zuda-tool load of lines: its output.
  std::string Load(const std::string& lines) {
    BackgroundProgram p = StartProgram("zuda-tool", {"load", "--dpath", kApplication, "clientes"},
                                       root_);
    if (write(p.input, lines.data(), lines.size()) < 0) p.CloseInput();
    p.CloseInput();
    std::string out;
    char line[256];
    while (std::fgets(line, sizeof line, p.output) != nullptr) out += line;
    p.Wait();
    return out;
  }
  // zuda on the test's pipe: keys are typed as the test writes them, and the program waits for
  // more while the pipe stays open.
  BackgroundProgram StartZuda() { return StartProgram("zuda", {}, root_, {{"ZUDA_KEYS", ""}}); }
  bool WaitForData(const std::string& bytes) {
    return WaitForBytes(root_.path() / kDocuments / "clientes.FD", bytes);
  }

  // The live records of the data file (those not starting with ESC), by their bytes.
  std::set<std::string> LiveRecords() {
    const std::string data = DataFile();
    std::set<std::string> live;
    for (size_t at = 0; at + kRecordLength <= data.size(); at += kRecordLength) {
      if (data[at] != 27) live.insert(data.substr(at, kRecordLength));
    }
    return live;
  }

  // The index file against the data file: every live record once in each ordering, every
  // deleted one in the free list, each ordering sorted by its key (code; name).
  void CheckIndex() {
    const std::string data = DataFile();
    const std::string index = ReadAll(root_.path() / kDocuments / "clientes.DIR");
    ASSERT_GE(index.size(), 8u);
    const int32_t frees = Number(index, 0);
    const int32_t live = Number(index, 4);
    const size_t records = data.size() / kRecordLength;
    ASSERT_EQ(data.size() % kRecordLength, 0u);
    ASSERT_EQ(static_cast<size_t>(frees + live), records);
    ASSERT_GE(index.size(), 8u + 4u * (frees + 2 * live));
    std::set<int32_t> free_numbers;
    for (int32_t i = 0; i < frees; ++i) {
      const int32_t n = Number(index, 8 + 4 * i);
      ASSERT_TRUE(n >= 0 && static_cast<size_t>(n) < records);
      EXPECT_EQ(data[n * kRecordLength], 27) << "free record " << n << " is live";
      free_numbers.insert(n);
    }
    const struct {
      size_t start;
      size_t length;
    } keys[] = {{0, 6}, {6, 30}};
    for (int k = 0; k < 2; ++k) {
      std::set<int32_t> seen;
      std::string previous;
      for (int32_t i = 0; i < live; ++i) {
        const int32_t n = Number(index, 8 + 4 * (frees + k * live + i));
        ASSERT_TRUE(n >= 0 && static_cast<size_t>(n) < records);
        EXPECT_NE(data[n * kRecordLength], 27) << "deleted record " << n << " in ordering " << k;
        EXPECT_EQ(free_numbers.count(n), 0u);
        EXPECT_TRUE(seen.insert(n).second) << "record " << n << " twice";
        const std::string value = data.substr(n * kRecordLength + keys[k].start, keys[k].length);
        EXPECT_LE(previous, value) << "ordering " << k + 1 << " out of order";
        previous = value;
      }
    }
  }

  void CheckNothingLeft() {
    EXPECT_FALSE(std::filesystem::exists(root_.path() / "clientes.lock"));
    EXPECT_FALSE(std::filesystem::exists(root_.path() / kDocuments / "clientes.FD-open"));
  }

  DeviceRoot root_;
};

TEST_F(CrashTable, EveryChangeSavedBeforeTheEndIsThereAndTheNextProgramNeedsNoReorg) {
  const struct {
    const char* name;
    std::string keys;
    std::string written;  // in the data file once the save returned
    std::string dump;     // what the next program lists, by code
  } changes[] = {
      {"insert into a freed number", NewCustomer("C3", "Cy"), Padded("C3", 6) + "Cy",
       "C1\tAnn\t\t20240102\nC2\tBob\t\t20240102\nC3\tCy\t\t20240102\n"},
      {"key change", std::string(kBottom) + "<End><BS><BS><BS>Abe" + kSave,
       Padded("C2", 6) + "Abe", "C1\tAnn\t\t20240102\nC2\tAbe\t\t20240102\n"},
      {"delete", std::string(kBottom) + kDelete + "y", "\x1B" "2    Bob",
       "C1\tAnn\t\t20240102\n"},
      {"update", std::string(kBottom) + "<End> Jr" + kSave, Padded("C2", 6) + "Bob Jr",
       "C1\tAnn\t\t20240102\nC2\tBob Jr\t\t20240102\n"},
  };
  for (const bool with_lock : {false, true}) {
    for (const auto& change : changes) {
      for (const int sig : {SIGKILL, SIGHUP, SIGTERM}) {
        SCOPED_TRACE(std::string(change.name) + (with_lock ? ", lock flags" : ", no lock flags") +
                     ", signal " + std::to_string(sig));
        std::filesystem::remove_all(root_.path());
        std::filesystem::create_directories(root_.path());
        ASSERT_NO_FATAL_FAILURE(Prepare(with_lock));

        BackgroundProgram zuda = StartZuda();
        ASSERT_TRUE(TypeKeys(zuda, kCustomersWindow + change.keys));
        ASSERT_TRUE(WaitForData(change.written)) << DataFile();
        kill(zuda.pid, sig);
        const int code = zuda.Wait();
        EXPECT_TRUE(code == 128 + sig || code == 0) << code;

        // The next programs, without Reorg.
        EXPECT_EQ(Dump(), change.dump);
        ASSERT_NO_FATAL_FAILURE(CheckIndex());
        EXPECT_EQ(Load("C1\tTwice\n"), "") << "a second C1 was taken";
        EXPECT_EQ(Load("C9\tNew\n"), "ok 1\n");
        EXPECT_EQ(Dump(), change.dump + "C9\tNew\t\t\n");
        ASSERT_NO_FATAL_FAILURE(CheckIndex());
        CheckNothingLeft();
        if (HasFailure()) return;
      }
    }
  }
}

// Customer after customer saved, and the program killed at a random point (a fixed seed, so a
// failure repeats): every record the data file held when the program died is listed by the next
// program, with no repair step in between, and the index matches the records.
TEST_F(CrashTable, KilledAtRandomPointsTheNextProgramListsEveryRecordWritten) {
  ASSERT_NO_FATAL_FAILURE(Prepare(false));
  std::mt19937 random(20261219);
  const auto started = std::chrono::steady_clock::now();
  int next = 10;
  for (int run = 0; run < 12; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    BackgroundProgram zuda = StartZuda();
    std::string keys = kCustomersWindow;
    for (int i = 0; i < 8; ++i) {
      keys += NewCustomer("K" + std::to_string(next), "N" + std::to_string(next));
      ++next;
    }
    ASSERT_TRUE(TypeKeys(zuda, keys));
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 60000)(random)));
    kill(zuda.pid, (run % 3 == 0) ? SIGKILL : (run % 3 == 1 ? SIGHUP : SIGTERM));
    zuda.Wait();
    const std::set<std::string> written = LiveRecords();
    const std::string dump = Dump();
    ASSERT_NO_FATAL_FAILURE(CheckIndex());
    EXPECT_EQ(static_cast<size_t>(std::count(dump.begin(), dump.end(), '\n')), written.size())
        << dump;
    for (const std::string& record : written) {
      const std::string code = record.substr(0, record.find(' '));
      EXPECT_NE(dump.find(code + "\t"), std::string::npos) << "lost " << code;
    }
    CheckNothingLeft();
    if (HasFailure()) return;
    // Bounded in time: the runs stop after 20 s.
    if (std::chrono::steady_clock::now() - started > std::chrono::seconds(20)) break;
  }
}

}  // namespace
}  // namespace zuda::e2e
