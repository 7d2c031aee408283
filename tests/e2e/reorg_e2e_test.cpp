// The Reorganization entry of the generated menu through the real zuda program, headless: a data
// file whose index was lost and whose lock file a dead program left behind is repaired by
// UnLock and Reorg., backed up today (so the next dialog offers no backup), and a Restore copies
// the backup back without touching any lock file. zuda-tool dump reads the result.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "e2e/demo_root.h"
#include "e2e/run_program.h"

namespace zuda::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kBackup = "Backup/Velto/Backups/";
// The generated menu: File Maintenance 1500, Reports 1501, Reorganization 1502, Help 1503.
constexpr const char* kReorgEntry = "<Click 1502>";

// The local date (YYYYMMDD) of a file's last write.
int WriteDate(const fs::path& p) {
  struct stat st {};
  if (stat(p.c_str(), &st) != 0) return 0;
  std::tm local{};
  localtime_r(&st.st_mtime, &local);
  return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

int Today() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

// The hand-written clientes.FD of the demo dictionary: C00003, a deleted record, C00001, C00002.
std::string Clientes() {
  return ReadAll(fs::path(ZUDA_FIXTURES) / "app/reorg/clientes.FD");
}

constexpr const char* kClientesInKeyOrder =
    "C00001\tAna Lopez\t0.00\t20231230\n"
    "C00002\tBruno Diaz\t-15.25\t20240210\n"
    "C00003\tCarla Ruiz\t120.50\t20240105\n";

class ReorgRun : public ::testing::Test {
 protected:
  void SetUp() override {
    PutDemoDictionary(root_);
  }
  RunResult Dump(const std::string& file) {
    return RunProgram("zuda-tool", {"dump", file}, root_, "");
  }
  fs::path At(const std::string& relative) const { return root_.path() / relative; }
  DeviceRoot root_;
};

TEST_F(ReorgRun, UnlockAndReorgRepairAFileAndTheBackupIsThenUpToDate) {
  root_.Write(std::string(kDocuments) + "clientes.FD", Clientes());  // its index is gone
  root_.Write("clientes.lock", " ");                             // left by a dead program
  EXPECT_NE(Dump("clientes").exit_code, 0);  // the records are there but cannot be read
  // Options as offered (UnLock, Reorg., Backup), confirmed; the completion box closed; then
  // the dialog once more, cancelled.
  const std::string keys = std::string(kReorgEntry) + "<Dump><Enter><Enter><Enter><Enter>" +
                           "<Enter>" + kReorgEntry + "<Dump><Esc>";
  const RunResult r = RunProgram("zuda", {}, root_, keys);
  ASSERT_EQ(r.exit_code, 0) << r.err << r.screens;

  const std::string first = Screen(r.screens, 1);
  EXPECT_TRUE(Has(first, "Reorg. Options")) << first;
  EXPECT_TRUE(Has(first, "UnLock:>X<") && Has(first, "Reorg.:[X]")) << first;
  EXPECT_TRUE(Has(first, "Backup:[X]") && Has(first, "Restore:[ ]")) << first;
  EXPECT_TRUE(Has(Screen(r.screens, 2), "Process Completed Succesfully")) << r.screens;
  const std::string again = Screen(r.screens, 3);
  EXPECT_TRUE(Has(again, "Reorg. Options")) << again;
  EXPECT_TRUE(Has(again, "Backup:[ ]") && Has(again, "Reorg.:[X]")) << again;
  EXPECT_FALSE(Has(r.screens, "Error")) << r.screens;

  EXPECT_FALSE(fs::exists(At("clientes.lock")));
  EXPECT_TRUE(fs::exists(At(std::string(kDocuments) + "clientes.DIR")));
  const RunResult dump = Dump("clientes");
  EXPECT_EQ(dump.exit_code, 0) << dump.err;
  EXPECT_EQ(dump.out, kClientesInKeyOrder);

  for (const char* name : {"clientes.FD", "clientes.DIR", "articulos.FD", "lineas.DIR"}) {
    const fs::path copy = At(std::string(kBackup) + name);
    ASSERT_TRUE(fs::exists(copy)) << name;
    EXPECT_EQ(ReadAll(copy), ReadAll(At(std::string(kDocuments) + name))) << name;
    EXPECT_EQ(WriteDate(copy), Today()) << name;
  }
}

TEST_F(ReorgRun, RestoreAloneCopiesTheBackupBackAndKeepsTheLockFiles) {
  root_.Write(std::string(kBackup) + "clientes.FD", Clientes());
  root_.Write(std::string(kDocuments) + "clientes.FD", "damaged");
  root_.Write("clientes.lock", "held");
  root_.Write("articulos.lock", "held too");
  // Offered: UnLock and Reorg. (the backup is of today). Untick both, tick Restore, confirm,
  // close the completion box.
  const std::string keys =
      std::string(kReorgEntry) + "<Space><Tab><Space><Tab><Tab><Space><Dump><Enter><Enter>";
  const RunResult r = RunProgram("zuda", {}, root_, keys);
  ASSERT_EQ(r.exit_code, 0) << r.err << r.screens;
  const std::string chosen = Screen(r.screens, 1);
  EXPECT_TRUE(Has(chosen, "UnLock:[ ]") && Has(chosen, "Reorg.:[ ]")) << chosen;
  EXPECT_TRUE(Has(chosen, "Backup:[ ]") && Has(chosen, "Restore:>X<")) << chosen;
  EXPECT_TRUE(Has(r.screens, "Process Completed Succesfully")) << r.screens;

  EXPECT_EQ(ReadAll(At(std::string(kDocuments) + "clientes.FD")), Clientes());
  EXPECT_FALSE(fs::exists(At(std::string(kDocuments) + "clientes.DIR")));  // nothing rebuilt
  EXPECT_EQ(ReadAll(At("clientes.lock")), "held");
  EXPECT_EQ(ReadAll(At("articulos.lock")), "held too");
}

}  // namespace
}  // namespace zuda::e2e
