// The zuda program as users start it: help, a clean run on an empty device root, and a start
// that fails with a reported error.
#include <gtest/gtest.h>

#include "e2e/run_program.h"

namespace zuda::e2e {
namespace {

TEST(ProgramRun, HelpPrintsUsageAndExitsZero) {
  DeviceRoot root;
  for (const char* flag : {"--help", "/?"}) {
    const RunResult r = RunProgram("zuda", {flag}, root, "");
    EXPECT_EQ(r.exit_code, 0) << flag;
    EXPECT_NE(r.out.find("Usage: zuda"), std::string::npos);
    EXPECT_NE(r.out.find("ZUDA_ROOT"), std::string::npos);
  }
}

TEST(ProgramRun, EmptyDeviceRootReportsTheMissingDictionary) {
  DeviceRoot root;
  const RunResult r = RunProgram("zuda", {}, root, "");
  EXPECT_EQ(r.exit_code, 164) << r.err;
  EXPECT_NE(r.screens.find("Error File Not Found(DataFile): ZUDICC.DAT"), std::string::npos)
      << r.screens;
}

TEST(ProgramRun, TheDemoApplicationStartsAndEndsCleanly) {
  DeviceRoot root;
  root.Write("Backup/Velto/APPS/ZUDICC.DAT",
             ReadAll(std::filesystem::path(ZUDA_SOURCE_DIR) / "examples/demo/ZUDICC.DAT"));
  const RunResult r = RunProgram("zuda", {}, root, "");
  EXPECT_EQ(r.exit_code, 0) << r.err << r.screens;
  EXPECT_EQ(r.screens, "");  // nothing was reported
}

TEST(ProgramRun, CommandLineTooLongForTheEnvironmentIsReported) {
  DeviceRoot root;
  const std::string huge = "/CONFIG:" + std::string(62000, 'x');
  const RunResult r = RunProgram("zuda", {huge}, root, "<Enter>");
  EXPECT_EQ(r.exit_code, 159);
  // The report is a message box, which the headless back end writes as a snapshot.
  EXPECT_NE(r.screens.find("Error STROUTBOUND"), std::string::npos) << r.screens;
}

}  // namespace
}  // namespace zuda::e2e

namespace zuda::e2e {
namespace {

class DemoRun : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.Write("Backup/Velto/APPS/ZUDICC.DAT",
                ReadAll(std::filesystem::path(ZUDA_SOURCE_DIR) / "examples/demo/ZUDICC.DAT"));
  }
  DeviceRoot root_;
};

TEST_F(DemoRun, RunOptionRunsItsCommandInsteadOfTheMenu) {
  // An unquoted option value reads in upper case, so a verb given alone is quoted.
  const RunResult help = RunProgram("zuda", {"/RUN:'Help'"}, root_, "");
  EXPECT_EQ(help.exit_code, 0) << help.err;
  // The demo has no help index page, which Help reports in its own box.
  EXPECT_NE(help.screens.find("Help Page not defined"), std::string::npos) << help.screens;
  // A help index that is present wants a viewer program, which this build cannot start: that
  // is told rather than dropped.
  root_.Write("Backup/Velto/APPS/ZUindex.html", "<html></html>");
  const RunResult index = RunProgram("zuda", {"/RUN:'Help'"}, root_, "");
  EXPECT_EQ(index.exit_code, 0) << index.err;
  EXPECT_NE(index.screens.find("ProcessChild"), std::string::npos) << index.screens;
  // A verb that does nothing ends cleanly; one that the run-time does not handle is reported,
  // and the program ends with its code.
  const RunResult other = RunProgram("zuda", {"/RUN:FileTrans x"}, root_, "");
  EXPECT_EQ(other.exit_code, 0);
  EXPECT_EQ(other.screens, "");
  const RunResult unknown = RunProgram("zuda", {"/RUN:Perform x"}, root_, "");
  EXPECT_EQ(unknown.exit_code, 163);
  EXPECT_NE(unknown.screens.find("Process not defined"), std::string::npos) << unknown.screens;
}

}  // namespace
}  // namespace zuda::e2e

namespace zuda::e2e {
namespace {

TEST_F(DemoRun, AFreshDeviceRootGetsTheDataFolderOfANewFile) {
  // Nothing but the dictionary exists: the data folder "\My Documents" is made with the file.
  const RunResult r = RunProgram("zuda", {"/RUN:'MantAuto 1'"}, root_, "<Dump>");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.screens.find("Error"), std::string::npos) << r.screens;
  EXPECT_TRUE(std::filesystem::exists(root_.path() / "My Documents" / "clientes.FD"));
}

}  // namespace
}  // namespace zuda::e2e
