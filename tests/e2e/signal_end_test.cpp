// The end of a program by a signal from outside, as a closed terminal, a shutdown or kill gives
// it: zuda (headless, a maintenance window open with records saved in it) and zuda-tool load
// (records confirmed with "ok N") receive SIGTERM, SIGHUP or SIGINT while they wait for input.
// Each ends with exit code 128 + the signal, its data file closed: the index file counts every
// saved record (no repair needed), no lock file is left, and a later dump lists every record.
// A procedure that loops for ever ends at its next statement the same way.
// And a load that reaches the file size limit (ulimit -f) is not killed by SIGXFSZ: it reports
// an error that names the file, after confirming the records that fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "e2e/run_program.h"

namespace zuda::e2e {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

std::string Fixture(const std::string& path) {
  return ReadAll(std::string(ZUDA_FIXTURES) + "/" + path);
}

// The count of live records an index file holds (offset 4, 32-bit little-endian); -1 when the
// file is missing or too short.
long IndexRecordCount(const std::filesystem::path& index) {
  const std::string bytes = ReadAll(index);
  if (bytes.size() < 8) return -1;
  uint32_t n = 0;
  for (int i = 0; i < 4; ++i) n |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[4 + i])) << (8 * i);
  return static_cast<long>(static_cast<int32_t>(n));
}

// Every lock file below the root.
std::vector<std::string> LockFiles(const DeviceRoot& root) {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root.path())) {
    if (entry.path().extension() == ".lock") out.push_back(entry.path().string());
  }
  return out;
}

size_t LineCount(const std::string& text) {
  size_t n = 0;
  for (char c : text) n += c == '\n' ? 1 : 0;
  return n;
}

bool Has(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos;
}

// Waits up to ten seconds for the file to hold `what`.
bool WaitForText(const std::filesystem::path& file, const std::string& what) {
  for (int i = 0; i < 200; ++i) {
    if (Has(ReadAll(file), what)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

const std::string kTotals =
    "A001\tAnn\t10.50\t20240101\nB002\tBob\t5.00\t20240202\nC003\tCy\t1.00\t20240303\n";

TEST(SignalEnd, LoadStopsBetweenRecordsWithItsFileClosed) {
  signal(SIGPIPE, SIG_IGN);
  for (const int sig : kSignals) {
    SCOPED_TRACE("signal " + std::to_string(sig));
    DeviceRoot root;
    for (const char* name : {"ZUDICC.DAT", "ZUREL.DAT"}) {
      root.Write(std::string("app/") + name, Fixture(std::string("data/recops/") + name));
    }
    root.Write("My Documents/.keep", "");
    BackgroundProgram load = StartProgram("zuda-tool", {"load", "--dpath", "\\app", "totals"}, root);
    ASSERT_GT(load.pid, 0);
    ASSERT_EQ(write(load.input, kTotals.data(), kTotals.size()),
              static_cast<ssize_t>(kTotals.size()));
    char line[64];
    std::string last;
    while (last != "ok 3\n" && std::fgets(line, sizeof line, load.output) != nullptr) last = line;
    ASSERT_EQ(last, "ok 3\n");
    // The load holds the file and waits for its next line.
    ASSERT_EQ(kill(load.pid, sig), 0);
    EXPECT_EQ(load.Wait(), 128 + sig);
    EXPECT_EQ(IndexRecordCount(root.path() / "app/data/totals.DIR"), 3);
    EXPECT_TRUE(LockFiles(root).empty());
    const RunResult dump = RunProgram("zuda-tool", {"dump", "--dpath", "\\app", "totals"}, root, "");
    EXPECT_EQ(dump.exit_code, 0) << dump.err;
    EXPECT_EQ(dump.out, kTotals);
  }
}

// zuda on the generated menu of a three-file dictionary: the maintenance window of "notas" with
// two records saved, then the snapshot that tells the test the keys were taken.
constexpr char kTwoNotes[] =
    "<Click 1500>\n<Click 1502>\n"
    "<Click 3001>1<Tab>first note<Click 3008>\n"
    "<Click 3001>2<Tab>second note<Click 3008>\n"
    "<Dump>\n";

TEST(SignalEnd, ZudaEndsWithTheMaintenanceWindowsFileClosed) {
  signal(SIGPIPE, SIG_IGN);
  for (const int sig : kSignals) {
    SCOPED_TRACE("signal " + std::to_string(sig));
    DeviceRoot root;
    root.Write("Backup/Velto/APPS/ZUDICC.DAT", Fixture("app/ZUDICC.DAT"));
    std::filesystem::create_directories(root.path() / "My Documents");
    const std::filesystem::path screens = root.path().string() + ".screens";
    BackgroundProgram zuda =
        StartProgram("zuda", {}, root, {{"ZUDA_KEYS", ""}, {"ZUDA_SCREEN", screens.string()}});
    ASSERT_GT(zuda.pid, 0);
    ASSERT_EQ(write(zuda.input, kTwoNotes, sizeof kTwoNotes - 1),
              static_cast<ssize_t>(sizeof kTwoNotes - 1));
    // The keys are taken; zuda waits for more on its standard input.
    ASSERT_TRUE(WaitForText(screens, "--- screen 1 ---"));
    EXPECT_TRUE(Has(ReadAll(screens), "[ 2 ]")) << ReadAll(screens);
    ASSERT_EQ(kill(zuda.pid, sig), 0);
    EXPECT_EQ(zuda.Wait(), 128 + sig);
    std::filesystem::remove(screens);
    EXPECT_EQ(IndexRecordCount(root.path() / "My Documents/notas.DIR"), 2);
    EXPECT_TRUE(LockFiles(root).empty());
    const RunResult dump = RunProgram("zuda-tool", {"dump", "notas"}, root, "");
    EXPECT_EQ(dump.exit_code, 0) << dump.err;
    EXPECT_TRUE(Has(dump.out, "first note") && Has(dump.out, "second note")) << dump.out;
    EXPECT_EQ(LineCount(dump.out), 2u) << dump.out;
  }
}

// zuda-tool load with a file size limit that the data file reaches after ten records.
struct LimitedRun {
  bool signaled = false;
  int code = -1;
  std::string out;
  std::string err;
};

LimitedRun LoadWithFileSizeLimit(const DeviceRoot& root, const std::string& input, rlim_t limit) {
  const std::filesystem::path work = root.path().string() + ".limited";
  std::filesystem::create_directories(work);
  std::ofstream(work / "in.txt", std::ios::binary) << input;
  const std::string bin = (std::filesystem::path(ZUDA_BIN_DIR) / "bin" / "zuda-tool").string();
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("ZUDA_ROOT", root.path().c_str(), 1);
    setenv("ZUDA_UI", "headless", 1);
    setenv("ZUDA_KEYS", "/dev/null", 1);
    unsetenv("ZUDA_SCREEN");
    if (!freopen((work / "in.txt").c_str(), "r", stdin) ||
        !freopen((work / "out.txt").c_str(), "w", stdout) ||
        !freopen((work / "err.txt").c_str(), "w", stderr)) {
      _exit(126);
    }
    signal(SIGXFSZ, SIG_DFL);  // as a shell leaves it
    const rlimit r{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &r) != 0) _exit(125);
    execl(bin.c_str(), bin.c_str(), "load", "--dpath", "\\app", "totals", nullptr);
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  LimitedRun run;
  run.signaled = WIFSIGNALED(status);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = ReadAll(work / "out.txt");
  run.err = ReadAll(work / "err.txt");
  std::filesystem::remove_all(work);
  return run;
}

TEST(SignalEnd, FileSizeLimitGivesAnErrorInsteadOfKillingTheLoad) {
  DeviceRoot root;
  for (const char* name : {"ZUDICC.DAT", "ZUREL.DAT"}) {
    root.Write(std::string("app/") + name, Fixture(std::string("data/recops/") + name));
  }
  root.Write("My Documents/.keep", "");
  std::string input;
  for (int i = 0; i < 15; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "K%03d\tN%d\t%d.00\t20240101\n", i, i, i);
    input += line;
  }
  // A totals record is 30 bytes: ten of them fit, the eleventh goes past the limit.
  const LimitedRun run = LoadWithFileSizeLimit(root, input, 10 * 30 + 10);
  EXPECT_FALSE(run.signaled) << "ended by signal " << run.code - 128;
  EXPECT_GE(run.code, 128) << run.out << run.err;
  EXPECT_TRUE(Has(run.err, "E ") && Has(run.err, "totals.FD")) << run.err;
  EXPECT_TRUE(Has(run.out, "ok 10\n")) << run.out;
  EXPECT_FALSE(Has(run.out, "ok 11\n")) << run.out;
  // The record whose write failed was taken back: the file holds the ten that were confirmed,
  // whole, and the next program lists them.
  EXPECT_EQ(ReadAll(root.path() / "app/data/totals.FD").size(), 10u * 30u);
  const RunResult dump = RunProgram("zuda-tool", {"dump", "--dpath", "\\app", "totals"}, root, "");
  EXPECT_EQ(dump.exit_code, 0) << dump.err;
  EXPECT_EQ(std::count(dump.out.begin(), dump.out.end(), '\n'), 10) << dump.out;
}

// A procedure that never ends by itself (no window, no input wait): the signal is acted on at
// its next statement, and the tool exits with 128 + the signal instead of being killed by it.
TEST(SignalEnd, ProcedureLoopEndsAtItsNextStatement) {
  DeviceRoot root;
  root.Write("app/SPIN.PRX", "WRITE('started.txt';-1;'x')\nDO\nA=A+1\nLOOP_WHILE 1\nEND A\n");
  const std::string bin = (std::filesystem::path(ZUDA_BIN_DIR) / "bin" / "zuda-tool").string();
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("ZUDA_ROOT", root.path().c_str(), 1);
    setenv("ZUDA_UI", "headless", 1);
    if (!freopen("/dev/null", "r", stdin) || !freopen("/dev/null", "w", stdout) ||
        !freopen("/dev/null", "w", stderr)) {
      _exit(126);
    }
    execl(bin.c_str(), bin.c_str(), "run", "--dpath", "\\app", "SPIN.PRX", nullptr);
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  bool started = false;
  for (int i = 0; i < 200 && !started; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    started = std::filesystem::exists(root.path() / "started.txt") ||
              std::filesystem::exists(root.path() / "app/started.txt");
  }
  EXPECT_TRUE(started);
  kill(pid, SIGTERM);
  int status = 0;
  bool ended = false;
  for (int i = 0; i < 200 && !ended; ++i) {
    ended = waitpid(pid, &status, WNOHANG) == pid;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "the procedure went on after SIGTERM";
  }
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
}

}  // namespace
}  // namespace zuda::e2e
