// A new user at a terminal, keyboard only: the real zuda on the terminal back end in a tmux pane
// (80x24), no pointer event ever sent. Through the demo's menus the user adds, finds, changes
// and deletes records in its maintenance windows, reading at each step from the screen which
// key does what (the key lines), and closes every window with the key the line names. The data
// files hold the result afterwards. Skipped when tmux is not installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "e2e/demo_root.h"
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

// One private tmux server (its mouse option off) with one pane running zuda on the terminal
// back end; the pane writes zuda's exit code when it ends.
class Terminal {
 public:
  Terminal(const DeviceRoot& root, int columns, int rows) {
    char tmpl[] = "/tmp/zuda-keys-XXXXXX";
    dir_ = mkdtemp(tmpl);
    socket_ = (dir_ / "tmux.sock").string();
    const std::string bin = (std::filesystem::path(ZUDA_BIN_DIR) / "bin" / "zuda").string();
    const std::string inner =
        "exec env -u ZUDA_KEYS -u ZUDA_SCREEN -u ZUDA_SIZE -u ESCDELAY ZUDA_UI=tui ZUDA_ROOT=" +
        quoted(root.path().string()) + " " + quoted(bin);
    const std::string pane = "sh -c " + quoted(inner) + "; echo $? >" + quoted(dir_ / "rc.tmp") +
                             "; mv " + quoted(dir_ / "rc.tmp") + " " + quoted(dir_ / "rc") +
                             "; sleep 60";
    tmux("-f /dev/null new-session -d -s z -x " + std::to_string(columns) + " -y " +
         std::to_string(rows) + " " + quoted(pane));
    tmux("set-option -g mouse off");
  }
  ~Terminal() {
    tmux("kill-server");
    std::filesystem::remove_all(dir_);
  }

  std::string tmux(const std::string& args) const {
    return commandOutput("LC_ALL=C.UTF-8 tmux -S " + quoted(socket_) + " " + args + " 2>&1");
  }
  std::string Screen() const { return tmux("capture-pane -p -t z"); }
  // Keys by tmux's names ("Enter", "IC", "C-End"), then text typed as it is.
  void Keys(const std::string& names) const { tmux("send-keys -t z " + names); }
  void Type(const std::string& text) const { tmux("send-keys -t z -l " + quoted(text)); }
  void Resize(int columns, int rows) const {
    tmux("resize-window -t z -x " + std::to_string(columns) + " -y " + std::to_string(rows));
  }

  // Waits (up to ten seconds) until the screen shows every text of `all` and none of `none`.
  bool WaitFor(std::initializer_list<const char*> all, std::initializer_list<const char*> none = {},
               int tries = 200) {
    for (int i = 0; i < tries; ++i) {
      last_ = Screen();
      bool ok = true;
      for (const char* t : all) ok = ok && Has(last_, t);
      for (const char* t : none) ok = ok && !Has(last_, t);
      if (ok) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  const std::string& Last() const { return last_; }

  // Escape, which the key line names ("Esc Back" steps back a phase, "Esc Close" closes), until
  // the window is gone: `gone` is no longer on the screen.
  bool CloseWindow(const char* gone) {
    for (int i = 0; i < 4; ++i) {
      const std::string now = Screen();
      if (!Has(now, "Esc Back") && !Has(now, "Esc Close")) return false;
      Keys("Escape");
      if (WaitFor({}, {gone}, 40)) return true;
    }
    return false;
  }

  int ExitCode() const {
    for (int i = 0; i < 200; ++i) {
      if (std::filesystem::exists(dir_ / "rc")) return std::atoi(ReadAll(dir_ / "rc").c_str());
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }

 private:
  std::filesystem::path dir_;
  std::string socket_;
  std::string last_;
};

std::string Records(const DeviceRoot& root, const std::string& file) {
  const RunResult r =
      RunProgram("zuda-tool", {"dump", "--dpath", "\\Backup\\Velto\\APPS", file}, root, "");
  EXPECT_EQ(r.exit_code, 0) << file << r.err;
  return r.out;
}

// Adds two records by their key lines' keys (the second with Insert), finds the first with the
// search dialog, changes it, deletes the second after Ctrl+PgDn, and closes the window.
TEST(KeyboardTerminal, ANewUserMaintainsEveryDemoWindowWithTheKeyboardAlone) {
  if (!tmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  DeviceRoot root;
  PutDemoApp(root);
  Terminal t(root, 80, 24);
  ASSERT_TRUE(t.WaitFor({"Customers and articles", "Enter Open", "F1 Help", "Esc Close"}))
      << t.Last();

  // Customers.
  t.Keys("Enter");
  ASSERT_TRUE(t.WaitFor({"Articles", "Enter Open"})) << t.Last();
  t.Keys("Enter");
  ASSERT_TRUE(t.WaitFor({"Customer since:", "Ins New", "Esc Back"})) << t.Last();
  t.Type("C1");
  t.Keys("Tab");
  t.Type("Ann");
  ASSERT_TRUE(t.WaitFor({"Ctrl+End Save"})) << t.Last();
  t.Keys("C-End");
  ASSERT_TRUE(t.WaitFor({"[ 1 ]"})) << t.Last();
  t.Keys("IC");
  t.Type("C2");
  t.Keys("Tab");
  t.Type("Bob");
  t.Keys("C-End");
  ASSERT_TRUE(t.WaitFor({"[ 2 ]"})) << t.Last();
  t.Keys("IC");
  t.Type("C3");
  t.Keys("Tab");
  t.Type("Cy");
  t.Keys("C-End");
  ASSERT_TRUE(t.WaitFor({"[ 3 ]"})) << t.Last();
  ASSERT_TRUE(t.WaitFor({"F6 Search"})) << t.Last();
  t.Keys("F6");
  ASSERT_TRUE(t.WaitFor({"Fields Selection", "Ctrl+End Ok"})) << t.Last();
  t.Keys("Tab");
  t.Type("Ann");
  t.Keys("C-End");
  ASSERT_TRUE(t.WaitFor({"Name:Ann"}, {"Fields Selection"})) << t.Last();
  t.Type("e");  // the caret stands at the end of the name found
  t.Keys("C-End");
  ASSERT_TRUE(t.WaitFor({"Name:Anne", "Ctrl+End Seek"})) << t.Last();
  ASSERT_TRUE(t.WaitFor({"Ctrl+PgUp/PgDn Top/Bottom", "F8 Delete"})) << t.Last();
  t.Keys("C-NPage");
  ASSERT_TRUE(t.WaitFor({"Name:Cy"})) << t.Last();
  t.Keys("F8");
  ASSERT_TRUE(t.WaitFor({"Delete Record(s)?", ">No<"})) << t.Last();
  t.Type("y");
  ASSERT_TRUE(t.WaitFor({"End of file"})) << t.Last();
  t.Keys("Enter");
  ASSERT_TRUE(t.WaitFor({"[ 2 ]"}, {"End of file"})) << t.Last();
  ASSERT_TRUE(t.CloseWindow("Customer since:")) << t.Last();

  // Articles: the submenu is back; Down to its second entry.
  ASSERT_TRUE(t.WaitFor({"Articles", "Enter Open"})) << t.Last();
  t.Keys("Down Enter");
  ASSERT_TRUE(t.WaitFor({"Units sold:", "Ins New"})) << t.Last();
  t.Type("A1");
  t.Keys("Tab");
  t.Type("Pen");
  t.Keys("Tab");
  t.Type("1.50");
  t.Keys("C-End");
  ASSERT_TRUE(t.WaitFor({"[ 1 ]"})) << t.Last();
  t.Keys("IC");
  t.Type("A2");
  t.Keys("Tab");
  t.Type("Ink");
  t.Keys("Tab");
  t.Type("2");
  t.Keys("C-End");
  ASSERT_TRUE(t.WaitFor({"[ 2 ]", "F6 Search"})) << t.Last();
  t.Keys("F6");
  ASSERT_TRUE(t.WaitFor({"Fields Selection"})) << t.Last();
  t.Type("A1");
  t.Keys("C-End");
  ASSERT_TRUE(t.WaitFor({"Description:Pen"}, {"Fields Selection"})) << t.Last();
  t.Type("s");
  t.Keys("C-End");
  ASSERT_TRUE(t.WaitFor({"Description:Pens", "Ctrl+End Seek"})) << t.Last();
  t.Keys("C-NPage");
  ASSERT_TRUE(t.WaitFor({"Description:Ink"})) << t.Last();
  t.Keys("F8");
  ASSERT_TRUE(t.WaitFor({"Delete Record(s)?"})) << t.Last();
  t.Type("y");
  ASSERT_TRUE(t.WaitFor({"End of file"})) << t.Last();
  t.Keys("Enter");
  ASSERT_TRUE(t.WaitFor({"[ 1 ]"}, {"End of file"})) << t.Last();
  ASSERT_TRUE(t.CloseWindow("Units sold:")) << t.Last();
  ASSERT_TRUE(t.WaitFor({"Articles", "Esc Close"})) << t.Last();
  t.Keys("Escape");  // the submenu
  ASSERT_TRUE(t.WaitFor({"Plain views"}, {"Articles"})) << t.Last();

  // Invoices.
  t.Keys("Down Enter");
  ASSERT_TRUE(t.WaitFor({"Invoice lines", "Enter Open"})) << t.Last();
  t.Keys("Enter");
  ASSERT_TRUE(t.WaitFor({"Customer:", "Total:", "Ins New"})) << t.Last();
  t.Type("1");
  t.Keys("Tab");
  t.Type("C1");
  t.Keys("C-End");
  ASSERT_TRUE(t.WaitFor({"[ 1 ]"})) << t.Last();
  t.Keys("IC");
  t.Type("2");
  t.Keys("Tab");
  t.Type("C1");
  t.Keys("C-End");
  ASSERT_TRUE(t.WaitFor({"[ 2 ]", "F6 Search"})) << t.Last();
  t.Keys("F6");
  ASSERT_TRUE(t.WaitFor({"Fields Selection"})) << t.Last();
  t.Type("1");
  t.Keys("C-End");
  ASSERT_TRUE(t.WaitFor({"Customer:C1", "Ctrl+End Save"}, {"Fields Selection"})) << t.Last();
  t.Keys("BSpace BSpace");
  t.Type("C2");
  t.Keys("C-End");
  ASSERT_TRUE(t.WaitFor({"Customer:C2", "Ctrl+End Seek"})) << t.Last();
  t.Keys("C-NPage");
  ASSERT_TRUE(t.WaitFor({"Number:     2"})) << t.Last();
  t.Keys("F8");
  ASSERT_TRUE(t.WaitFor({"Delete Record(s)?"})) << t.Last();
  t.Type("y");
  ASSERT_TRUE(t.WaitFor({"End of file"})) << t.Last();
  t.Keys("Enter");
  ASSERT_TRUE(t.WaitFor({"[ 1 ]"}, {"End of file"})) << t.Last();
  ASSERT_TRUE(t.CloseWindow("Total:")) << t.Last();

  // Invoice lines: the line's amount is worked out from the article's price.
  ASSERT_TRUE(t.WaitFor({"Invoice lines", "Enter Open"})) << t.Last();
  t.Keys("Down Enter");
  ASSERT_TRUE(t.WaitFor({"Quantity:", "Amount:", "Ins New"})) << t.Last();
  t.Type("1");
  t.Keys("Tab");
  t.Type("1");
  t.Keys("Tab");
  t.Type("A1");
  t.Keys("Tab");
  t.Type("4");
  t.Keys("C-End");
  ASSERT_TRUE(t.WaitFor({"[ 1 ]"})) << t.Last();
  t.Keys("IC");
  t.Type("1");
  t.Keys("Tab");
  t.Type("2");
  t.Keys("Tab");
  t.Type("A1");
  t.Keys("Tab");
  t.Type("2");
  t.Keys("C-End");
  ASSERT_TRUE(t.WaitFor({"[ 2 ]", "F6 Search"})) << t.Last();
  t.Keys("F6");
  ASSERT_TRUE(t.WaitFor({"Fields Selection"})) << t.Last();
  t.Keys("Tab");
  t.Type("2");
  t.Keys("C-End");
  ASSERT_TRUE(t.WaitFor({"Line:  2", "Amount:      3.00"}, {"Fields Selection"})) << t.Last();
  t.Keys("Tab Tab BSpace");  // from the line's number to its quantity
  t.Type("3");
  t.Keys("C-End");
  ASSERT_TRUE(t.WaitFor({"Amount:      4.50"})) << t.Last();
  t.Keys("F8");
  ASSERT_TRUE(t.WaitFor({"Delete Record(s)?"})) << t.Last();
  t.Type("y");
  ASSERT_TRUE(t.WaitFor({"End of file"})) << t.Last();
  t.Keys("Enter");
  ASSERT_TRUE(t.WaitFor({"[ 1 ]"}, {"End of file"})) << t.Last();
  ASSERT_TRUE(t.CloseWindow("Amount:")) << t.Last();
  ASSERT_TRUE(t.WaitFor({"Invoice lines", "Esc Close"})) << t.Last();
  t.Keys("Escape");
  ASSERT_TRUE(t.WaitFor({"Plain views"}, {"Invoice lines"})) << t.Last();

  // The generated view of the invoices (the start menu's focus is still on Invoices).
  t.Keys("Down Enter");
  ASSERT_TRUE(t.WaitFor({"Invoices (generated)", "Enter Open"})) << t.Last();
  t.Keys("Enter");
  ASSERT_TRUE(t.WaitFor({"N_FACT:", "CLIENTE:", "Ins New"})) << t.Last();
  t.Keys("IC");
  t.Type("3");
  t.Keys("Tab");
  t.Type("C1");
  t.Keys("C-End");
  ASSERT_TRUE(t.WaitFor({"[ 2 ]", "F6 Search"})) << t.Last();
  t.Keys("F6");
  ASSERT_TRUE(t.WaitFor({"Fields Selection"})) << t.Last();
  t.Type("3");
  t.Keys("C-End");
  ASSERT_TRUE(t.WaitFor({"CLIENTE: C1", "Ctrl+End Save"}, {"Fields Selection"})) << t.Last();
  t.Keys("BSpace BSpace");
  t.Type("C2");
  t.Keys("C-End");
  ASSERT_TRUE(t.WaitFor({"CLIENTE: C2", "Ctrl+End Seek"})) << t.Last();
  t.Keys("F8");
  ASSERT_TRUE(t.WaitFor({"Delete Record(s)?"})) << t.Last();
  t.Type("y");
  ASSERT_TRUE(t.WaitFor({"End of file"})) << t.Last();
  t.Keys("Enter");
  ASSERT_TRUE(t.WaitFor({"[ 1 ]"}, {"End of file"})) << t.Last();
  ASSERT_TRUE(t.CloseWindow("CLIENTE:")) << t.Last();

  // The generated view of the lines: browsed and searched (its screen names no other file, so
  // the relational updates of a line cannot run there).
  ASSERT_TRUE(t.WaitFor({"Lines (generated)", "Enter Open"})) << t.Last();
  t.Keys("Down Enter");
  ASSERT_TRUE(t.WaitFor({"CANTIDAD:", "IMPORTE:"})) << t.Last();
  t.Keys("Tab");
  ASSERT_TRUE(t.WaitFor({"F6 Search"})) << t.Last();
  t.Keys("F6");
  ASSERT_TRUE(t.WaitFor({"Fields Selection"})) << t.Last();
  t.Type("1");
  t.Keys("C-End");
  ASSERT_TRUE(t.WaitFor({"CANTIDAD:     4"}, {"Fields Selection"})) << t.Last();
  ASSERT_TRUE(t.CloseWindow("CANTIDAD:")) << t.Last();
  t.Keys("Escape");
  ASSERT_TRUE(t.WaitFor({"Plain views", "Esc Close"}, {"Lines (generated)"})) << t.Last();
  t.Keys("Escape");  // the start menu: the program ends
  EXPECT_EQ(t.ExitCode(), 0);

  EXPECT_EQ(Records(root, "clientes").substr(0, 9), "C1\tAnne\t\t") << Records(root, "clientes");
  EXPECT_TRUE(Has(Records(root, "clientes"), "C2\tBob\t")) << Records(root, "clientes");
  EXPECT_EQ(Records(root, "articulos"), "A1\tPens\t1.50\t4\n");
  EXPECT_EQ(Records(root, "facturas").substr(0, 5), "1\tC2\t") << Records(root, "facturas");
  EXPECT_EQ(Records(root, "lineas"), "1\t1\tA1\t4\t1.50\t6.00\n");
}

// A message box is laid out anew when the terminal changes size: its text wrapped to the new
// width, so the whole message can still be read.
TEST(KeyboardTerminal, AMessageBoxWrapsItsTextAgainAfterAResize) {
  if (!tmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  DeviceRoot root;  // no application: the missing dictionary is reported in a box
  Terminal t(root, 80, 24);
  ASSERT_TRUE(t.WaitFor({"Error File Not Found(DataFile): ZUDICC.DAT", ">OK<"})) << t.Last();
  t.Resize(30, 16);
  // Every word on the screen, on lines of the box's new width.
  ASSERT_TRUE(t.WaitFor({"Error File Not", "ZUDICC.DAT", ">OK<"},
                        {"Error File Not Found(DataFile): ZUDICC.DAT"}))
      << t.Last();
  t.Resize(80, 24);
  ASSERT_TRUE(t.WaitFor({"Error File Not Found(DataFile): ZUDICC.DAT", ">OK<"})) << t.Last();
  t.Keys("Enter");
  EXPECT_EQ(t.ExitCode(), 164);
}

}  // namespace
}  // namespace zuda::e2e
