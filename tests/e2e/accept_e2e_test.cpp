// Accept dialogs through the real zuda binary: a RUN option's Accept command driven by a key
// script (typing, Tab, Shift+Tab, F2, Escape, Enter), its snapshots, ON_CONFIRM$ seeing the
// confirmed field values, the report of a cancelled dialog, and a start menu whose entries run an
// Accept and then write the values, the condition and the assigned variables to a file.
#include <gtest/gtest.h>

#include <string>

#include "e2e/run_program.h"

namespace zuda::e2e {
namespace {

constexpr char kDictionary[] = "01*  *01ITEMS\r\n01         6 ACODE\r\n31 by code  <   1  6\r\n";

class AcceptE2eTest : public ::testing::Test {
 protected:
  void SetUp() override { root_.Write("Backup/Velto/APPS/ZUDICC.DAT", kDictionary); }
  RunResult Zuda(const std::vector<std::string>& args, const std::string& keys) {
    return RunProgram("zuda", args, root_, keys, {{"ZUDA_SIZE", "60x16"}});
  }
  std::string File(const std::string& name) { return ReadAll(root_.path() / name); }

  DeviceRoot root_;
};

// The lines of the first snapshot, trimmed of the blanks at their end.
std::string FirstScreen(const std::string& screens) {
  const size_t start = screens.find("--- screen 1 ---");
  if (start == std::string::npos) return "";
  const size_t end = screens.find("--- screen 2 ---");
  return screens.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

TEST_F(AcceptE2eTest, KeysEditTheDialogAndOnConfirmSeesTheValues) {
  // Field 1 starts as 'Ann'; Tab and Shift+Tab move, F2 gives back what the field had when it
  // opened, Enter on the last field confirms.
  const std::string accept =
      "/RUN:Accept 'Name:':'A10':N$:'Ann','Quantity:':'N4':Q#,'Code:':'A4':CODE{1}=="
      " /ON_CONFIRM$=WRITE('out.txt';-3;_SCRF1$+'|'+_SCRF3$)";
  const RunResult r =
      Zuda({accept}, "<Tab>12<Tab>xy<S-Tab><S-Tab>Bob<F2><Dump><Tab><Tab><Enter>");
  EXPECT_EQ(r.exit_code, 0) << r.err << r.screens;
  EXPECT_EQ(File("out.txt"), "Ann|xy") << r.screens;

  const std::string screen = FirstScreen(r.screens);
  // Labels right-aligned: each ends where its field begins.
  EXPECT_NE(screen.find("    Name:Ann"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Quantity:  12"), std::string::npos) << screen;
  EXPECT_NE(screen.find("    Code:xy"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Ok"), std::string::npos) << screen;
}

TEST_F(AcceptE2eTest, EscapeCancelsAndTheCancelIsReported) {
  const RunResult r = Zuda({"/RUN:Accept 'Name:':'A10':N$ /ON_CONFIRM$=WRITE('out.txt';-3;'x')"},
                           "abc<Esc>");
  EXPECT_EQ(r.exit_code, 0) << r.err;  // a soft outcome, not a failure of the program
  EXPECT_EQ(File("out.txt"), "");
  EXPECT_NE(r.screens.find("User Canceled"), std::string::npos) << r.screens;
}

TEST_F(AcceptE2eTest, AMenuEntryUsesTheResultsOfTheAcceptBeforeIt) {
  root_.Write("ZUMENU.PMT",
              "Ask,Accept 'Name:':'A10':N$,'Qty:':'N4':Q#,'Code:':'A4':CODE{1}==,"
              "'Min:':'N4':CODE{1}>=\r\n"
              "Save,ExpEval WRITE('out.txt';-3;N$+'|'+_$(9;1)+'|'+_$(9;7))\r\n");
  const RunResult r = Zuda({}, "<Click 1500>Bob<Tab>7<Tab>xy<Tab><Enter><Click 1501>");
  EXPECT_EQ(r.exit_code, 0) << r.err << r.screens;
  EXPECT_EQ(File("out.txt"), "Bob|CODE{1}=='xy'|'Bob','   7','xy',''") << r.screens;
}

}  // namespace
}  // namespace zuda::e2e
