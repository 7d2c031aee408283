// Helpers of the end-to-end tests for a device root laid out as the handheld's: the application
// folder and the data folder, the demo application of examples/demo copied into it, and the
// screen snapshots a run left (ZUDA_SCREEN), taken apart.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "e2e/run_program.h"

namespace zuda::e2e {

inline constexpr const char* kApps = "Backup/Velto/APPS/";  // the application folder
inline constexpr const char* kDocuments = "My Documents/";  // the data folder

// The snapshot with number n (1-based) of a run's screens, or "".
inline std::string Screen(const std::string& screens, int n) {
  const std::string head = "--- screen " + std::to_string(n) + " ---";
  const size_t start = screens.find(head);
  if (start == std::string::npos) return "";
  const size_t end = screens.find("--- screen ", start + head.size());
  return screens.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

inline bool Has(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos;
}

inline std::filesystem::path DemoFolder() {
  return std::filesystem::path(ZUDA_SOURCE_DIR) / "examples/demo";
}

// The demo's dictionary alone in the application folder.
inline void PutDemoDictionary(const DeviceRoot& root) {
  root.Write(std::string(kApps) + "ZUDICC.DAT", ReadAll(DemoFolder() / "ZUDICC.DAT"));
}

// The demo as `make run` sets it up: every file of examples/demo in the application folder, and
// the report list also in the data folder, where the report chooser looks for it.
inline void PutDemoApp(const DeviceRoot& root) {
  for (const auto& entry : std::filesystem::directory_iterator(DemoFolder())) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    root.Write(kApps + name, ReadAll(entry.path()));
    if (name == "ZUreport.ppn") root.Write(kDocuments + name, ReadAll(entry.path()));
  }
}

// The records of a data file of the application in "\Backup\Velto\APPS", in key 1 order, as
// zuda-tool dump prints them.
inline std::string DemoRecords(const DeviceRoot& root, const std::string& file,
                               const std::map<std::string, std::string>& env = {}) {
  const RunResult r =
      RunProgram("zuda-tool", {"dump", "--dpath", "\\Backup\\Velto\\APPS", file}, root, "", env);
  EXPECT_EQ(r.exit_code, 0) << file << r.err << r.out;
  return r.out;
}

// A test on the demo's dictionary alone in a fresh device root; App adds a file to the
// application folder.
class DemoDictionaryTest : public ::testing::Test {
 protected:
  void SetUp() override { PutDemoDictionary(root_); }
  void App(const std::string& name, const std::string& bytes) {
    root_.Write(std::string(kApps) + name, bytes);
  }
  DeviceRoot root_;
};

// A test on the demo as `make run` sets it up, in a fresh device root of its own.
class DemoTest : public ::testing::Test {
 protected:
  void SetUp() override { PutDemoApp(root_); }

  // zuda run with the keys: it ends cleanly and writes nothing on standard error.
  RunResult Zuda(const std::string& keys, const std::map<std::string, std::string>& env = {}) {
    RunResult r = RunProgram("zuda", {}, root_, keys, env);
    EXPECT_EQ(r.exit_code, 0) << r.err << r.screens;
    EXPECT_EQ(r.err, "");
    return r;
  }
  // The records of a data file in key 1 order, as zuda-tool prints them.
  std::string Records(const std::string& file) { return DemoRecords(root_, file); }

  DeviceRoot root_;
};

// The demo's Customers window from the start menu, and a new customer saved in it.
inline constexpr const char* kCustomersWindow = "<Click 1500><Click 1500>";
inline std::string NewCustomer(const std::string& code, const std::string& name) {
  return "<Click 3001>" + code + "<Tab>" + name + "<Tab>01-02-24<Click 3008>";
}

// The demo's Customers window made to ask for the lock file (an OPEN$ before its screen).
inline void AskForTheCustomersLock(const DeviceRoot& root) {
  const std::string screen = ReadAll(DemoFolder() / "CLI.PPN");
  root.Write(std::string(kApps) + "CLI.PPN", "01 OPEN$=\"clientes;10\"\r\n" + screen);
}

// For runs that are killed or raced on purpose: never under valgrind.
inline const std::map<std::string, std::string> kPlain = {{"ZUDA_VALGRIND", "0"}};

// The report "Demo clients" on the demo's customers (its layout from the report fixtures) as
// the report list's only entry, printing to "\My Documents\clients.txt".
inline void PutClientsReport(const DeviceRoot& root) {
  root.Write(std::string(kApps) + "demo.pdc",
             ReadAll(std::string(ZUDA_FIXTURES) + "/reports/run/demo.pdc"));
  root.Write(std::string(kDocuments) + "ZUreport.ppn",
             " 0 FD$=\"'Demo clients'\"\r\n"
             " 1 FD$=\"Demo clients\"\r\n"
             " 1 OPEN$=\"clientes\"\r\n"
             " 1 DOCNAME$=\"demo.pdc\"\r\n"
             " 1 DEVICE$=\"\\My Documents\\clients.txt,LP=14\"\r\n");
}

// Waits (at most 10 s) until the file holds `bytes` (a program in the background wrote them).
inline bool WaitForBytes(const std::filesystem::path& file, const std::string& bytes) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    if (ReadAll(file).find(bytes) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Types a line of keys into a program started on the test's pipe (ZUDA_KEYS ""): the program
// acts on them and waits for more while the pipe stays open.
inline bool TypeKeys(BackgroundProgram& p, const std::string& keys) {
  const std::string line = keys + "\n";
  return write(p.input, line.data(), line.size()) == static_cast<ssize_t>(line.size());
}

// Whether a temporary file ("tmp...") was left anywhere below the root.
inline bool TemporaryFilesLeft(const DeviceRoot& root) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root.path())) {
    if (entry.path().filename().string().rfind("tmp", 0) == 0) return true;
  }
  return false;
}

}  // namespace zuda::e2e
