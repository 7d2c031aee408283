// The start-up calculation files: %APNAME%CLCUSR.DAT then %APNAME%CLCFIX.DAT run before any
// command, a missing one is skipped silently, and an error in one ends the start with its code.
#include <gtest/gtest.h>

#include "e2e/run_program.h"

namespace zuda::e2e {
namespace {

TEST(StartupCalculations, BothFilesRunInOrderAndCarryOver) {
  DeviceRoot root;
  root.Write("ZUCLCUSR.DAT", "A=5\r\nB$='x'\n");
  root.Write("zuclcfix.dat", "C=A*2");  // names are found without regard to case
  const RunResult r = RunProgram("zuda-tool", {"eval", "C", "B$"}, root, "");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "N 10\nT x\n");
}

TEST(StartupCalculations, ApplicationNameGivesThePrefix) {
  DeviceRoot root;
  root.Write("XYCLCFIX.DAT", "D=7");
  const RunResult r = RunProgram("zuda-tool", {"eval", "--apname", "xy", "D"}, root, "");
  EXPECT_EQ(r.out, "N 7\n") << r.err;
}

TEST(StartupCalculations, AnErrorEndsTheStartWithItsCode) {
  DeviceRoot root;
  root.Write("ZUCLCUSR.DAT", "A='x'*2");
  const RunResult tool = RunProgram("zuda-tool", {"eval", "1"}, root, "");
  EXPECT_EQ(tool.exit_code, 128);
  EXPECT_NE(tool.err.find("Type Mismatch"), std::string::npos);
  // zuda reports it in a message box and ends with the same code.
  root.Write("Backup/Velto/APPS/ZUDICC.DAT", "01*  *01ITEMS\r\n01         6 ACODE\r\n");
  const RunResult program = RunProgram("zuda", {}, root, "<Enter>");
  EXPECT_EQ(program.exit_code, 128);
  EXPECT_NE(program.screens.find("Type Mismatch"), std::string::npos) << program.screens;
}

}  // namespace
}  // namespace zuda::e2e
