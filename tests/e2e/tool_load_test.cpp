// zuda-tool load with the demo application: each loaded invoice line applies the relational
// updates of ZURELUP.DAT as a save in the invoice lines window does (the invoice's total, the
// customer's balance, the article's units sold), unless --no-updates; a related file that
// another program holds stops the load before any record.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "e2e/demo_root.h"
#include "e2e/run_program.h"

namespace zuda::e2e {
namespace {

class ToolLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    PutDemoApp(root_);
    Load({"clientes"}, "C1\tAnn Smith\t0\t20240102\n");
    Load({"articulos"}, "A1\tPen\t1.50\t0\nA2\tBook\t12\t0\n");
    Load({"facturas"}, "1\tC1\t20240102\t0\n");
  }
  // Runs zuda-tool load on the root with the records as its standard input (under memcheck
  // when the tests ask for it, as RunProgram does); standard output and error together in out.
  RunResult Load(std::vector<std::string> args, const std::string& records) {
    const std::string input = root_.path().string() + ".records";
    const std::string output = root_.path().string() + ".out";
    std::ofstream(input, std::ios::binary) << records;
    const std::string bin = std::string(ZUDA_BIN_DIR) + "/bin/zuda-tool";
    args.insert(args.begin(), "load");
    const pid_t pid = fork();
    if (pid == 0) {
      setenv("ZUDA_ROOT", root_.path().c_str(), 1);
      setenv("ZUDA_UI", "headless", 1);
      if (!freopen(input.c_str(), "r", stdin) || !freopen(output.c_str(), "w", stdout) ||
          dup2(1, 2) < 0) {
        _exit(126);
      }
      std::vector<char*> argv = UnderValgrind();
      argv.push_back(const_cast<char*>(bin.c_str()));
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    RunResult r;
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = ReadAll(output);
    if (r.exit_code == 99 && !UnderValgrind().empty()) ADD_FAILURE() << "memcheck:\n" << r.out;
    std::filesystem::remove(input);
    std::filesystem::remove(output);
    return r;
  }
  std::string Dump(const std::string& file) {
    return RunProgram("zuda-tool", {"dump", file}, root_, "").out;
  }
  DeviceRoot root_;
};

// A number field takes a plain decimal number: a line with anything else there is refused with
// its line number, the other lines are loaded.
TEST_F(ToolLoad, ANumberFieldTakesOnlyAPlainDecimal) {
  const RunResult r = Load({"articulos"}, "A3\tInk\t12x\t0\nA4\tCup\t-\t0\nA5\tMug\t.5\t0\n");
  EXPECT_EQ(r.exit_code, 163) << r.out;
  EXPECT_TRUE(Has(r.out, "line 1 not loaded: field 3 is not a number")) << r.out;
  EXPECT_TRUE(Has(r.out, "line 2 not loaded: field 3 is not a number")) << r.out;
  EXPECT_EQ(Dump("articulos"), "A1\tPen\t1.50\t0\nA2\tBook\t12.00\t0\nA5\tMug\t0.50\t0\n");
}

constexpr const char* kLines = "1\t1\tA1\t10\t1.50\t15\n1\t2\tA2\t2\t12\t24\n";

TEST_F(ToolLoad, LoadedLinesUpdateTheTotalsOfTheRelatedFiles) {
  const RunResult r = Load({"lineas"}, kLines);
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out, "ok 1\nok 2\n");
  EXPECT_EQ(Dump("facturas"), "1\tC1\t20240102\t39.00\n");
  EXPECT_EQ(Dump("clientes"), "C1\tAnn Smith\t39.00\t20240102\n");
  EXPECT_EQ(Dump("articulos"), "A1\tPen\t1.50\t10\nA2\tBook\t12.00\t2\n");
  // The related files were closed again: no lock file stays behind.
  for (const char* lock : {"clientes.lock", "articulos.lock", "facturas.lock", "lineas.lock"}) {
    EXPECT_FALSE(std::filesystem::exists(root_.path() / lock)) << lock;
  }
}

TEST_F(ToolLoad, WithoutUpdatesOnlyTheRecordsAreInserted) {
  const RunResult r = Load({"--no-updates", "lineas"}, kLines);
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(Dump("lineas"), "1\t1\tA1\t10\t1.50\t15.00\n1\t2\tA2\t2\t12.00\t24.00\n");
  EXPECT_EQ(Dump("facturas"), "1\tC1\t20240102\t0.00\n");
  EXPECT_EQ(Dump("articulos"), "A1\tPen\t1.50\t0\nA2\tBook\t12.00\t0\n");
}

TEST_F(ToolLoad, ARelatedFileInUseStopsTheLoadBeforeAnyRecord) {
  // Another program has the customers open for writing: it holds the data file's kernel lock
  // (a lock file alone, with nobody holding the file, is stale and would be removed).
  const std::string customers = (root_.path() / kDocuments / "clientes.FD").string();
  const int held = open(customers.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  root_.Write("clientes.lock", "");
  const RunResult r = Load({"lineas"}, kLines);
  close(held);
  EXPECT_EQ(r.exit_code, 175) << r.out;
  EXPECT_NE(r.out.find("the related file clientes"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("ok 1"), std::string::npos) << r.out;
  EXPECT_EQ(Dump("lineas"), "");
  EXPECT_EQ(Dump("facturas"), "1\tC1\t20240102\t0.00\n");
}

}  // namespace
}  // namespace zuda::e2e
