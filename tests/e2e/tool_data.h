// Helpers of the tests of zuda-tool export and import: the demo application in a fresh device
// root, zuda-tool runs on it, and the sqlite3 program as the outside reader of what export
// wrote.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/demo_root.h"
#include "e2e/run_program.h"

namespace zuda::e2e {

inline bool HaveSqlite3() { return std::system("command -v sqlite3 >/dev/null 2>&1") == 0; }

// Runs the sqlite3 program on the database with the script on its standard input; its output.
inline std::string Sqlite3(const std::filesystem::path& db, const std::string& script) {
  const std::filesystem::path file = db.string() + ".sql";
  std::ofstream(file, std::ios::binary) << script;
  const std::string command = "sqlite3 -batch '" + db.string() + "' < '" + file.string() + "'";
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
  }
  std::filesystem::remove(file);
  return out;
}

class ToolDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PutDemoApp(root_);
    std::filesystem::create_directories(root_.path() / "My Documents");
  }
  RunResult Tool(const std::vector<std::string>& args, const std::string& input = {}) {
    std::map<std::string, std::string> env;
    if (!input.empty()) {
      const auto file = root_.path().string() + ".stdin";
      std::ofstream(file, std::ios::binary) << input;
      env[kStandardInput] = file;
    }
    RunResult r = RunProgram("zuda-tool", args, root_, "", env);
    if (!input.empty()) std::filesystem::remove(root_.path().string() + ".stdin");
    return r;
  }
  RunResult ImportCsv(const std::string& file, const std::string& csv,
                      std::vector<std::string> more = {}) {
    std::vector<std::string> args{"import", file, "--format", "csv"};
    args.insert(args.end(), more.begin(), more.end());
    return Tool(args, csv);
  }
  std::string Data(const std::string& name) const {
    return ReadAll(root_.path() / "My Documents" / name);
  }
  // A Linux path outside the device root for the files export writes.
  std::filesystem::path Outside(const std::string& name) const {
    return root_.path().string() + "." + name;
  }
  void TearDown() override {
    for (const char* n : {"csv", "db", "out", "dir"}) {
      std::error_code ec;
      std::filesystem::remove_all(Outside(n), ec);
    }
  }
  DeviceRoot root_;
};

// Six customers of the demo, with accented names, as export writes them.
inline const std::string kCustomersCsv =
    "CODIGO,NOMBRE,SALDO,FECHA\r\n"
    "C001,Alvarez Hnos.,1250.50,2024-01-31\r\n"
    "C002,Bodegas Ruiz,80.00,\r\n"
    "C003,Caf\u00e9 Central,0.00,2023-02-28\r\n"
    "C004,Distribuciones del Norte Sur,12345.67,2020-02-29\r\n"
    "C005,Elena G\u00f3mez,-45.50,1999-12-31\r\n"
    "C006,Ferreter\u00eda L\u00f3pez,3.00,2024-06-01\r\n";

}  // namespace zuda::e2e
