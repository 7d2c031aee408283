// Helpers of the end-to-end tests that run zuda on its terminal back end as a user meets it: in
// the pane of a private tmux server, driven by keys sent through tmux and read from the pane's
// screen. The tests skip themselves when tmux is not installed.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <thread>

#include "e2e/demo_root.h"
#include "e2e/run_program.h"

namespace zuda::e2e {

// s in single quotes for the shell (a quote inside written as '\'').
inline std::string ShellQuoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// What a shell command writes on its standard output.
inline std::string CommandOutput(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  pclose(p);
  return out;
}

inline bool TmuxInstalled() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

// One private tmux server with one pane that runs zuda on the terminal back end (ZUDA_ROOT the
// device root), then writes zuda's process id, its exit code and the terminal modes before and
// after it ran.
class TmuxTerminal {
 public:
  // arguments: zuda's command line after the program (already quoted for the shell).
  TmuxTerminal(const DeviceRoot& root, int columns, int rows, const std::string& arguments = "") {
    char tmpl[] = "/tmp/zuda-tmux-XXXXXX";
    dir_ = mkdtemp(tmpl);
    socket_ = (dir_ / "tmux.sock").string();
    const std::string bin = (std::filesystem::path(ZUDA_BIN_DIR) / "bin" / "zuda").string();
    const std::string d = dir_.string();
    const std::string inner =
        "echo $$ >" + ShellQuoted(d + "/pid") +
        "; exec env -u ZUDA_KEYS -u ZUDA_SCREEN -u ZUDA_SIZE -u ESCDELAY ZUDA_UI=tui ZUDA_ROOT=" +
        ShellQuoted(root.path().string()) + " " + ShellQuoted(bin) +
        (arguments.empty() ? "" : " " + arguments);
    const std::string pane = "stty -g >" + ShellQuoted(d + "/before") + "; sh -c " +
                             ShellQuoted(inner) + "; echo $? >" + ShellQuoted(d + "/rc.tmp") +
                             "; stty -g >" + ShellQuoted(d + "/after") + "; mv " +
                             ShellQuoted(d + "/rc.tmp") + " " + ShellQuoted(d + "/rc") +
                             "; sleep 60";
    Tmux("-f /dev/null new-session -d -s z -x " + std::to_string(columns) + " -y " +
         std::to_string(rows) + " " + ShellQuoted(pane));
  }
  ~TmuxTerminal() {
    Tmux("kill-server");
    std::filesystem::remove_all(dir_);
  }
  TmuxTerminal(const TmuxTerminal&) = delete;
  TmuxTerminal& operator=(const TmuxTerminal&) = delete;

  std::string Tmux(const std::string& args) const {
    return CommandOutput("LC_ALL=C.UTF-8 tmux -S " + ShellQuoted(socket_) + " " + args + " 2>&1");
  }
  std::string Screen() const { return Tmux("capture-pane -p -t z"); }
  // A tmux format ("#{alternate_on}") of the pane, without the line end.
  std::string Format(const std::string& format) const {
    std::string out = Tmux("display-message -p -t z " + ShellQuoted(format));
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  // Keys by tmux's names ("Enter", "IC", "C-End"); Type sends text as it is.
  void Keys(const std::string& names) const { Tmux("send-keys -t z " + names); }
  void Type(const std::string& text) const { Tmux("send-keys -t z -l " + ShellQuoted(text)); }
  void Resize(int columns, int rows) const {
    Tmux("resize-window -t z -x " + std::to_string(columns) + " -y " + std::to_string(rows));
  }

  // Waits (up to ten seconds) until the screen shows every text of `all` and none of `none`;
  // on failure the message is the screen last seen.
  ::testing::AssertionResult WaitFor(std::initializer_list<const char*> all,
                                     std::initializer_list<const char*> none = {},
                                     int tries = 200) {
    for (int i = 0; i < tries; ++i) {
      last_ = Screen();
      bool ok = true;
      for (const char* t : all) ok = ok && Has(last_, t);
      for (const char* t : none) ok = ok && !Has(last_, t);
      if (ok) return ::testing::AssertionSuccess();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return ::testing::AssertionFailure() << last_;
  }
  // Waits up to ten seconds for the screen to satisfy test.
  template <typename Test>
  bool WaitUntil(Test test) const {
    for (int i = 0; i < 200; ++i) {
      if (test(Screen())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  const std::string& Last() const { return last_; }

  // Escape, which the key line names ("Esc Back" steps back a phase, "Esc Close" closes), until
  // the window is gone: `gone` is no longer on the screen.
  ::testing::AssertionResult CloseWindow(const char* gone) {
    for (int i = 0; i < 4; ++i) {
      last_ = Screen();
      if (!Has(last_, "Esc Back") && !Has(last_, "Esc Close")) break;
      Keys("Escape");
      if (WaitFor({}, {gone}, 40)) return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << last_;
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
  // Whether the terminal modes after zuda are the ones before it.
  bool ModesRestored() const {
    const std::string before = ReadAll(dir_ / "before");
    return !before.empty() && before == ReadAll(dir_ / "after");
  }

 private:
  std::filesystem::path dir_;
  std::string socket_;
  std::string last_;
};

}  // namespace zuda::e2e
