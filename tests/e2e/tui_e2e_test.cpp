// The terminal back end as users meet it: the real zuda in a tmux pane (80x24 and 30x16), a
// resize while a message box is open, keys sent to it, and the terminal restored afterwards on
// the normal way out and on signals. Skipped when tmux is not installed.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e/run_program.h"

namespace zuda::e2e {
namespace {

std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string commandOutput(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  pclose(p);
  return out;
}

bool tmuxInstalled() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

// The number of characters of a UTF-8 line up to a byte position.
size_t columnOf(const std::string& line, size_t bytes) {
  size_t column = 0;
  for (size_t i = 0; i < bytes && i < line.size(); ++i) {
    if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++column;
  }
  return column;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// One private tmux server with one pane that runs zuda on the terminal back end, then writes
// its exit code and the terminal modes before and after.
class TmuxRun {
 public:
  // arguments: zuda's command line after the program (already quoted for the shell).
  TmuxRun(const DeviceRoot& root, int columns, int rows, const std::string& arguments = "") {
    char tmpl[] = "/tmp/zuda-tui-XXXXXX";
    dir_ = mkdtemp(tmpl);
    socket_ = (dir_ / "tmux.sock").string();
    const std::string bin = (std::filesystem::path(ZUDA_BIN_DIR) / "bin" / "zuda").string();
    const std::string d = dir_.string();
    const std::string inner = "echo $$ >" + quoted(d + "/pid") + "; exec env -u ZUDA_KEYS -u ZUDA_SCREEN -u ZUDA_SIZE -u ESCDELAY ZUDA_UI=tui ZUDA_ROOT=" +
                              quoted(root.path().string()) + " " + quoted(bin) +
                              (arguments.empty() ? "" : " " + arguments);
    const std::string pane = "stty -g >" + quoted(d + "/before") + "; sh -c " + quoted(inner) +
                             "; echo $? >" + quoted(d + "/rc.tmp") + "; stty -g >" +
                             quoted(d + "/after") + "; mv " + quoted(d + "/rc.tmp") + " " +
                             quoted(d + "/rc") + "; sleep 60";
    tmux("-f /dev/null new-session -d -s z -x " + std::to_string(columns) + " -y " +
         std::to_string(rows) + " " + quoted(pane));
  }
  ~TmuxRun() {
    tmux("kill-server");
    std::filesystem::remove_all(dir_);
  }

  std::string tmux(const std::string& args) const {
    return commandOutput("LC_ALL=C.UTF-8 tmux -S " + quoted(socket_) + " " + args + " 2>&1");
  }
  std::string Screen() const { return tmux("capture-pane -p -t z"); }
  std::string Format(const std::string& format) const {
    std::string out = tmux("display-message -p -t z " + quoted(format));
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  void Keys(const std::string& keys) const { tmux("send-keys -t z " + keys); }
  void Resize(int columns, int rows) const {
    tmux("resize-window -t z -x " + std::to_string(columns) + " -y " + std::to_string(rows));
  }

  // Waits up to ten seconds for the screen to satisfy test.
  template <typename Test>
  bool WaitFor(Test test) const {
    for (int i = 0; i < 200; ++i) {
      if (test(Screen())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // The exit code of zuda once it has ended (-1 after ten seconds).
  int ExitCode() const {
    for (int i = 0; i < 200; ++i) {
      if (std::filesystem::exists(dir_ / "rc")) return std::atoi(ReadAll(dir_ / "rc").c_str());
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }
  pid_t Pid() const { return static_cast<pid_t>(std::atoi(ReadAll(dir_ / "pid").c_str())); }
  bool ModesRestored() const {
    const std::string before = ReadAll(dir_ / "before");
    return !before.empty() && before == ReadAll(dir_ / "after");
  }

 private:
  std::filesystem::path dir_;
  std::string socket_;
};

bool has(const std::string& screen, const char* what) { return screen.find(what) != std::string::npos; }

// With no application in the device root, zuda reports the missing dictionary in a message box
// and ends with that error once the box is answered.
constexpr char kReport[] = "Error File Not Found(DataFile): ZUDICC.DAT";

void expectRestored(const TmuxRun& run) {
  EXPECT_TRUE(run.ModesRestored());
  EXPECT_EQ(run.Format("#{alternate_on} #{mouse_any_flag} #{keypad_flag} #{cursor_flag}"),
            "0 0 0 1");
}

TEST(TuiTerminal, MessageBoxIsCentredSurvivesResizesAndTheTerminalIsRestored) {
  if (!tmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  DeviceRoot root;
  TmuxRun run(root, 80, 24);
  ASSERT_TRUE(run.WaitFor([](const std::string& s) { return has(s, kReport); })) << run.Screen();
  const std::string screen = run.Screen();
  EXPECT_TRUE(has(screen, "Fatal Error Ocurred")) << screen;
  EXPECT_TRUE(has(screen, "[>OK<]")) << screen;
  // Centred: as much room left of the box as right of it (within a cell).
  for (const std::string& line : lines(screen)) {
    if (!has(line, kReport)) continue;
    const size_t left = line.find("\xE2\x95\x91");  // the active frame's side
    const size_t right = line.rfind("\xE2\x95\x91");
    ASSERT_NE(left, std::string::npos) << line;
    const size_t before = columnOf(line, left);
    const size_t after = 80 - columnOf(line, right) - 1;
    EXPECT_LE(before > after ? before - after : after - before, 1u) << line;
  }
  EXPECT_EQ(run.Format("#{alternate_on} #{mouse_any_flag}"), "1 1");

  // Smaller than the box: the box stays, cut to the screen, its focused button in view.
  run.Resize(30, 16);
  EXPECT_TRUE(run.WaitFor([](const std::string& s) {
    return has(s, "Fatal Error") && has(s, ">OK<") && lines(s).size() <= 16;
  })) << run.Screen();
  run.Resize(80, 24);
  EXPECT_TRUE(run.WaitFor([](const std::string& s) { return has(s, kReport) && has(s, "[>OK<]"); }))
      << run.Screen();

  run.Keys("Enter");
  EXPECT_EQ(run.ExitCode(), 164);
  expectRestored(run);
}

TEST(TuiTerminal, EscapeAnswersTheBoxAtOnce) {
  if (!tmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  DeviceRoot root;
  TmuxRun run(root, 30, 16);
  ASSERT_TRUE(run.WaitFor([](const std::string& s) { return has(s, ">OK<"); })) << run.Screen();
  const auto start = std::chrono::steady_clock::now();
  run.Keys("Escape");
  EXPECT_EQ(run.ExitCode(), 164);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  // The escape delay is short (ncurses would wait a second by default); the bound leaves room
  // for a loaded machine.
  EXPECT_LT(took.count(), 900) << "Escape took " << took.count() << " ms";
  expectRestored(run);
}

TEST(TuiTerminal, SignalsRestoreTheTerminalAndEndTheProgramBySignal) {
  if (!tmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  for (int signal : {SIGTERM, SIGHUP, SIGINT, SIGSEGV}) {
    DeviceRoot root;
    TmuxRun run(root, 80, 24);
    ASSERT_TRUE(run.WaitFor([](const std::string& s) { return has(s, kReport); })) << run.Screen();
    ASSERT_GT(run.Pid(), 0);
    ASSERT_EQ(kill(run.Pid(), signal), 0);
    const int code = run.ExitCode();
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer reports a fault itself and ends with its own code.
    if (signal == SIGSEGV) {
      EXPECT_NE(code, 0);
    } else {
      EXPECT_EQ(code, 128 + signal);
    }
#else
    EXPECT_EQ(code, 128 + signal) << "signal " << signal;
#endif
    expectRestored(run);
  }
}

// A closed terminal (SIGHUP) while a maintenance window holds a record saved in it: the
// program closes the data file first (its index counts the record), then gives the terminal
// back and ends with 128 + SIGHUP.
TEST(TuiTerminal, ClosedTerminalClosesTheOpenDataFileFirst) {
  if (!tmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  DeviceRoot root;
  root.Write("Backup/Velto/APPS/ZUDICC.DAT",
             ReadAll(std::string(ZUDA_FIXTURES) + "/app/ZUDICC.DAT"));
  std::filesystem::create_directories(root.path() / "My Documents");
  TmuxRun run(root, 80, 24, quoted("/RUN:MantAuto 3,1"));
  ASSERT_TRUE(run.WaitFor([](const std::string& s) { return has(s, "NUMERO:"); })) << run.Screen();
  run.Keys("1 Tab 'first note' F9");
  ASSERT_TRUE(run.WaitFor([](const std::string& s) { return has(s, "[ 1 ]"); })) << run.Screen();
  ASSERT_GT(run.Pid(), 0);
  ASSERT_EQ(kill(run.Pid(), SIGHUP), 0);
  EXPECT_EQ(run.ExitCode(), 128 + SIGHUP);
  expectRestored(run);
  const std::string index = ReadAll(root.path() / "My Documents/notas.DIR");
  ASSERT_GE(index.size(), 8u);
  EXPECT_EQ(index[4], 1) << "the index counts the saved record";
  EXPECT_FALSE(std::filesystem::exists(root.path() / "notas.lock"));
}

}  // namespace
}  // namespace zuda::e2e
