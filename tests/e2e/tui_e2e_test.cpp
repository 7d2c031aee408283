// The terminal back end as users meet it: the real zuda in a tmux pane (80x24 and 30x16), a
// resize while a message box is open, keys sent to it, and the terminal restored afterwards on
// the normal way out and on signals. Skipped when tmux is not installed.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/demo_root.h"
#include "e2e/run_program.h"
#include "e2e/tmux_terminal.h"

namespace zuda::e2e {
namespace {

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

// With no application in the device root, zuda reports the missing dictionary in a message box
// and ends with that error once the box is answered.
constexpr char kReport[] = "Error File Not Found(DataFile): ZUDICC.DAT";

void expectRestored(const TmuxTerminal& run) {
  EXPECT_TRUE(run.ModesRestored());
  EXPECT_EQ(run.Format("#{alternate_on} #{mouse_any_flag} #{keypad_flag} #{cursor_flag}"),
            "0 0 0 1");
}

TEST(TuiTerminal, MessageBoxIsCentredSurvivesResizesAndTheTerminalIsRestored) {
  if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  DeviceRoot root;
  TmuxTerminal run(root, 80, 24);
  ASSERT_TRUE(run.WaitUntil([](const std::string& s) { return Has(s, kReport); })) << run.Screen();
  const std::string screen = run.Screen();
  EXPECT_TRUE(Has(screen, "Fatal Error Ocurred")) << screen;
  EXPECT_TRUE(Has(screen, "[>OK<]")) << screen;
  // Centred: as much room left of the box as right of it (within a cell).
  for (const std::string& line : lines(screen)) {
    if (!Has(line, kReport)) continue;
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
  EXPECT_TRUE(run.WaitUntil([](const std::string& s) {
    return Has(s, "Fatal Error") && Has(s, ">OK<") && lines(s).size() <= 16;
  })) << run.Screen();
  run.Resize(80, 24);
  EXPECT_TRUE(run.WaitUntil(
      [](const std::string& s) { return Has(s, kReport) && Has(s, "[>OK<]"); }))
      << run.Screen();

  run.Keys("Enter");
  EXPECT_EQ(run.ExitCode(), 164);
  expectRestored(run);
}

TEST(TuiTerminal, EscapeAnswersTheBoxAtOnce) {
  if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  DeviceRoot root;
  TmuxTerminal run(root, 30, 16);
  ASSERT_TRUE(run.WaitUntil([](const std::string& s) { return Has(s, ">OK<"); })) << run.Screen();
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
  if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  for (int signal : {SIGTERM, SIGHUP, SIGINT, SIGSEGV}) {
    DeviceRoot root;
    TmuxTerminal run(root, 80, 24);
    ASSERT_TRUE(run.WaitUntil([](const std::string& s) { return Has(s, kReport); }))
        << run.Screen();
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
  if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  DeviceRoot root;
  root.Write("Backup/Velto/APPS/ZUDICC.DAT",
             ReadAll(std::string(ZUDA_FIXTURES) + "/app/ZUDICC.DAT"));
  std::filesystem::create_directories(root.path() / "My Documents");
  TmuxTerminal run(root, 80, 24, ShellQuoted("/RUN:MantAuto 3,1"));
  ASSERT_TRUE(run.WaitUntil([](const std::string& s) { return Has(s, "NUMERO:"); }))
      << run.Screen();
  run.Keys("1 Tab 'first note' F9");
  ASSERT_TRUE(run.WaitUntil([](const std::string& s) { return Has(s, "[ 1 ]"); })) << run.Screen();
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
