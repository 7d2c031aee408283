// zuda-tool load as other programs drive it, and two programs on one device root: the load
// takes good lines and names the bad ones; while a load holds a data file, a second load of it
// is refused with 175 and changes nothing; a load killed with SIGKILL leaves its lock file
// and its crash mark, which the next program finds stale (the kernel lock went with the killed
// program): it repairs the index from the records, and the file holds the old records and the
// new ones in key order. Two loads started at the same moment never both hold the file.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include "e2e/run_program.h"

namespace zuda::e2e {
namespace {

std::string Fixture(const std::string& name) {
  return ReadAll(std::string(ZUDA_FIXTURES) + "/data/recops/" + name);
}

const std::string kFirst = "B002\tBob\t5.00\t20240202\nA001\tAnn\t10.50\t20240101\n";
const std::string kSecond = "C003\tCy\t1.00\t20240303\n";
const std::string kAll =
    "A001\tAnn\t10.50\t20240101\nB002\tBob\t5.00\t20240202\nC003\tCy\t1.00\t20240303\n";

struct LoadResult {
  int exit_code = -1;
  std::string out;
};

class TwoProgramsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);  // a load that ended early must not take the test with it
    for (const char* name : {"ZUDICC.DAT", "ZUREL.DAT"}) {
      root_.Write(std::string("app/") + name, Fixture(name));
    }
    root_.Write("My Documents/.keep", "");
  }
  BackgroundProgram StartLoad() {
    return StartProgram("zuda-tool", {"load", "--dpath", "\\app", "totals"}, root_);
  }
  // A load in the background that has confirmed every one of `count` lines: it holds the file.
  BackgroundProgram Holding(const std::string& lines, int count) {
    BackgroundProgram p = StartLoad();
    EXPECT_EQ(write(p.input, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    const std::string expected = "ok " + std::to_string(count) + "\n";
    char line[64];
    std::string last;
    while (last != expected && std::fgets(line, sizeof line, p.output) != nullptr) last = line;
    EXPECT_EQ(last, expected);
    return p;
  }
  // A second program's whole load of `lines`.
  LoadResult Load(const std::string& lines) {
    BackgroundProgram p = StartLoad();
    LoadResult r;
    if (write(p.input, lines.data(), lines.size()) != static_cast<ssize_t>(lines.size())) {
      r.out = "<input not written>";
    }
    p.CloseInput();
    char line[256];
    while (std::fgets(line, sizeof line, p.output) != nullptr) r.out += line;
    r.exit_code = p.Wait();
    return r;
  }
  RunResult Dump(const std::map<std::string, std::string>& env = {}) {
    return RunProgram("zuda-tool", {"dump", "--dpath", "\\app", "totals"}, root_, "", env);
  }
  std::string DataFile() { return ReadAll(root_.path() / "app/data/totals.FD"); }
  bool Locked() { return std::filesystem::exists(root_.path() / "totals.lock"); }
  // Once the file is free again: the load of kSecond takes its line, and the file holds the
  // records of both loads in key order.
  void LoadTheSecondLine() {
    const LoadResult loaded = Load(kSecond);
    EXPECT_EQ(loaded.exit_code, 0);
    EXPECT_EQ(loaded.out, "ok 1\n");
    const RunResult dump = Dump();
    EXPECT_EQ(dump.exit_code, 0) << dump.err;
    EXPECT_EQ(dump.out, kAll);
  }

  DeviceRoot root_;
};

TEST_F(TwoProgramsTest, ASecondProgramIsRefusedWhileTheFirstHoldsTheFile) {
  BackgroundProgram first = Holding(kFirst, 2);
  ASSERT_TRUE(Locked());
  const std::string before = DataFile();
  const LoadResult second = Load(kSecond);
  EXPECT_EQ(second.exit_code, 175);
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(DataFile(), before);
  EXPECT_TRUE(Locked()) << "the refused program removed the other program's lock";

  EXPECT_EQ(first.Wait(), 0);
  EXPECT_FALSE(Locked());
  LoadTheSecondLine();
}

// A program killed while it holds the file leaves its lock file and its crash mark; the kernel
// lock went with it, so the next program knows both are stale: it takes the file over, builds
// the index again from the records (the killed program never wrote its index) and loses none.
TEST_F(TwoProgramsTest, AKilledProgramsLockAndIndexAreRepairedByTheNextProgram) {
  BackgroundProgram killed = Holding(kFirst, 2);
  kill(killed.pid, SIGKILL);
  EXPECT_EQ(killed.Wait(), 128 + SIGKILL);
  ASSERT_TRUE(Locked());
  EXPECT_TRUE(std::filesystem::exists(root_.path() / "app/data/totals.FD-open"));
  EXPECT_EQ(DataFile().size(), 60u);  // both confirmed records are in the data file

  LoadTheSecondLine();
  EXPECT_FALSE(Locked());
  EXPECT_FALSE(std::filesystem::exists(root_.path() / "app/data/totals.FD-open"));

  // Reorg from the Reorganization entry (1502) of the generated menu, options as offered, finds
  // nothing in its way.
  const RunResult reorg =
      RunProgram("zuda", {"/DPATH:\\app"}, root_, "<Click 1502><Enter><Enter><Enter><Enter>");
  ASSERT_EQ(reorg.exit_code, 0) << reorg.err << reorg.screens;
  EXPECT_NE(reorg.screens.find("Process Completed Succesfully"), std::string::npos)
      << reorg.screens;
  EXPECT_EQ(Dump().out, kAll);
}

// What the load does with each line, seen by the program that feeds it: good lines become
// records (CR LF, UTF-8 and missing fields taken), bad ones are named and skipped, and the exit
// code is that of the first bad line.
TEST_F(TwoProgramsTest, LoadTakesGoodLinesAndNamesTheOnesItRefuses) {
  const LoadResult r = Load(
      "B002\tBob\t5.00\t20240202\r\n"
      "A001\tAnn\t10.50\t20240101\n"
      "A001\tTwice\n"                       // line 3: key present
      "\tNoKey\n"                           // line 4: blank key
      "C003\tCaf\xC3\xA9\n"                  // UTF-8, missing fields
      "D004\tA\t1\t20240101\tmore\n"        // line 6: a fifth field
      "\n"
      "E005\tMuchTooLong\n"                 // line 8: longer than its 8 bytes
      "F006\tF\tten\n"                      // line 9: not a number
      "G007\tG\t1\t2024-1-1\n"              // line 10: not a date
      "H008\tLast");
  EXPECT_EQ(r.exit_code, 163);
  EXPECT_EQ(r.out, "ok 1\nok 2\nok 3\nok 4\n");
  const RunResult dump = Dump();
  EXPECT_EQ(dump.out,
            "A001\tAnn\t10.50\t20240101\nB002\tBob\t5.00\t20240202\nC003\tCaf\\xE9\t\t\n"
            "H008\tLast\t\t\n");
  EXPECT_FALSE(Locked());
}

// Two loads started at the same moment: the lock file is made in one step, so either one of
// them is refused (175) or they ran one after the other; never do both write the file at once.
TEST_F(TwoProgramsTest, OfTwoLoadsStartedAtOnceOnlyOneHoldsTheFile) {
  std::string a;
  std::string b;
  for (int i = 0; i < 5; ++i) {
    a += "A00" + std::to_string(i) + "\tx\n";
    b += "B00" + std::to_string(i) + "\ty\n";
  }
  int refused = 0;
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::filesystem::remove_all(root_.path() / "app/data");
    BackgroundProgram first = StartLoad();
    BackgroundProgram second = StartLoad();
    for (BackgroundProgram* p : {&first, &second}) {
      const std::string& lines = p == &first ? a : b;
      // A refused load may have ended already: its input then takes nothing.
      if (write(p->input, lines.data(), lines.size()) < 0) p->CloseInput();
      p->CloseInput();
    }
    int loaded = 0;
    for (BackgroundProgram* p : {&first, &second}) {
      std::string out;
      char line[64];
      while (std::fgets(line, sizeof line, p->output) != nullptr) out += line;
      const int code = p->Wait();
      if (code == 175) {
        ++refused;
        EXPECT_EQ(out, "");
      } else {
        EXPECT_EQ(code, 0);
        EXPECT_EQ(out, "ok 1\nok 2\nok 3\nok 4\nok 5\n");
        loaded += 5;
      }
    }
    // Thirty dumps under memcheck would take half a minute: these run without it.
    const RunResult dump = Dump({{"ZUDA_VALGRIND", "0"}});
    EXPECT_EQ(dump.exit_code, 0) << dump.err;
    EXPECT_EQ(std::count(dump.out.begin(), dump.out.end(), '\n'), loaded) << dump.out;
    EXPECT_FALSE(Locked());
    if (HasFailure()) break;
  }
  std::printf("two loads at once: %d of 30 rounds refused one of them\n", refused);
}

}  // namespace
}  // namespace zuda::e2e
