// Two programs on one device root, as two terminals of one user: while one zuda has the demo's
// Customers window open (with or without lock flags), a second zuda in the same window, Reorg
// (with its offered options, UnLock ticked) and zuda-tool load are refused with a message that
// names the file, and change nothing; the first program goes on saving, and after it has ended
// every record it saved is there.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "e2e/demo_root.h"
#include "e2e/run_program.h"

namespace zuda::e2e {
namespace {

const std::string kApplication = "\\Backup\\Velto\\APPS";
constexpr const char* kRefusal = "clientes: in use by another program";

class TwoWindows : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);
    PutDemoApp(root_);
    if (GetParam()) AskForTheCustomersLock(root_);
    const RunResult setup = RunProgram(
        "zuda", {}, root_, std::string(kCustomersWindow) + NewCustomer("C1", "Ann"), kPlain);
    ASSERT_EQ(setup.exit_code, 0) << setup.err << setup.screens;
  }
  std::string DataFile() { return ReadAll(root_.path() / kDocuments / "clientes.FD"); }
  bool WaitForData(const std::string& bytes) {
    return WaitForBytes(root_.path() / kDocuments / "clientes.FD", bytes);
  }
  std::string Dump() { return DemoRecords(root_, "clientes", kPlain); }

  DeviceRoot root_;
};

TEST_P(TwoWindows, OthersAreRefusedWhileAWindowHasTheFileOpenAndNothingIsLost) {
  BackgroundProgram first = StartProgram("zuda", {}, root_, {{"ZUDA_KEYS", ""}});
  ASSERT_TRUE(TypeKeys(first, kCustomersWindow + NewCustomer("C2", "Bob")));
  ASSERT_TRUE(WaitForData("C2    Bob"));
  const std::string before = DataFile();

  // A second window on the same file: told, and its record goes nowhere.
  const RunResult second = RunProgram(
      "zuda", {}, root_, std::string(kCustomersWindow) + NewCustomer("C3", "Cy"), kPlain);
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_TRUE(Has(second.screens, kRefusal)) << second.screens;
  // Reorg, with the options it offers (UnLock, Reorg. and Backup): refused before any step.
  const RunResult reorg =
      RunProgram("zuda", {"/RUN:'Reorg'"}, root_, "<Enter><Enter><Enter><Enter>", kPlain);
  EXPECT_TRUE(Has(reorg.screens, kRefusal)) << reorg.screens;
  EXPECT_FALSE(Has(reorg.screens, "Process Completed")) << reorg.screens;
  if (GetParam()) {
    EXPECT_TRUE(std::filesystem::exists(root_.path() / "clientes.lock"))
        << "UnLock removed the lock of a running program";
  }
  // A load: refused with 175, nothing written.
  BackgroundProgram load =
      StartProgram("zuda-tool", {"load", "--dpath", kApplication, "clientes"}, root_);
  const std::string line = "C4\tDee\n";
  if (write(load.input, line.data(), line.size()) < 0) load.CloseInput();
  load.CloseInput();
  char out[64];
  EXPECT_EQ(std::fgets(out, sizeof out, load.output), nullptr);
  EXPECT_EQ(load.Wait(), 175);
  EXPECT_EQ(DataFile(), before);

  // The first program still saves, and ends as a user ends it.
  ASSERT_TRUE(TypeKeys(first, NewCustomer("C5", "Eve")));
  ASSERT_TRUE(WaitForData("C5    Eve"));
  first.CloseInput();
  EXPECT_EQ(first.Wait(), 0);
  EXPECT_EQ(Dump(), "C1\tAnn\t\t20240102\nC2\tBob\t\t20240102\nC5\tEve\t\t20240102\n");
  EXPECT_FALSE(std::filesystem::exists(root_.path() / "clientes.lock"));
  EXPECT_FALSE(std::filesystem::exists(root_.path() / kDocuments / "clientes.FD-open"));
}

// A reader beside the window: zuda-tool dump lists what the window has saved so far (from the
// records themselves, since the window has not written its index yet) and changes nothing.
TEST_P(TwoWindows, AReaderBesideAWindowSeesTheSavedRecords) {
  BackgroundProgram first = StartProgram("zuda", {}, root_, {{"ZUDA_KEYS", ""}});
  ASSERT_TRUE(TypeKeys(first, kCustomersWindow + NewCustomer("C2", "Bob")));
  ASSERT_TRUE(WaitForData("C2    Bob"));
  const std::string index = ReadAll(root_.path() / kDocuments / "clientes.DIR");
  const RunResult r =
      RunProgram("zuda-tool", {"dump", "--dpath", kApplication, "clientes"}, root_, "", kPlain);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "C1\tAnn\t\t20240102\nC2\tBob\t\t20240102\n") << r.err;
  EXPECT_EQ(ReadAll(root_.path() / kDocuments / "clientes.DIR"), index);
  first.CloseInput();
  EXPECT_EQ(first.Wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(LockFlags, TwoWindows, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "WithLockFlags" : "WithoutLockFlags";
                         });

}  // namespace
}  // namespace zuda::e2e
