// The zuda run-time of a benchmark: started on a temporary device root (or none) with the parts
// the workload needs, the workload run, and everything stopped again in reverse order, the
// device root included, whether the workload succeeded or not.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/blocks.h"
#include "core/env_table.h"
#include "core/record_table.h"
#include "core/string_area.h"
#include "data/dictionary.h"
#include "data/engine.h"
#include "data/field_refs.h"
#include "expr/builtins.h"
#include "expr/eval.h"
#include "expr/store.h"
#include "platform/device_root.h"
#include "expr/brackets.h"
#include "reports/report_run.h"
#include "config/app_paths.h"

namespace zuda::bench {

// The parts of the run-time a benchmark starts besides the block table, the environment table
// and the variable store.
enum RuntimePart : unsigned {
  kRecordTable = 1u << 0,  // the record table (created before the store)
  kEvaluator = 1u << 1,    // the evaluator with the core built-ins
  kBrackets = 1u << 2,     // bracket expansion
  kReportRun = 1u << 3,    // data built-ins, field references, application paths, name ZUDO00
  kDataEngine = 1u << 4,   // the record engine; at the end every data file closed, the
                           // dictionary reset
};

// The dictionary of the record benchmarks, for the application folder \bench: one file, ITEMS,
// CODE A8 (key 1), NAME A12 (key 2), PRICE 2-decimal 8: 28-byte records.
inline constexpr char kItemsDictionary[] =
    "01*\\bench*01ITEMS\r\n"
    "01         8 ACODE\r\n"
    "01        12 ANAME\r\n"
    "01         8 2PRICE\r\n"
    "31 <   1  8\r\n"
    "31 <   9 12\r\n";
inline constexpr uint16_t kItemsFile = 1;
inline constexpr uint16_t kItemsRecordLength = 28;

// Writes a file below the root, making its folders.
inline void WriteRootFile(const std::string& root, const std::string& relative,
                          const std::string& bytes) {
  const std::filesystem::path path = std::filesystem::path(root) / relative;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Runs the report of the layout \bench\balances.pdc over the data file clients into
// \bench\balances.txt (66 lines a page, 80 columns): its code, and in *seconds the time of the
// run alone. The caller gives it a parameter block.
inline ErrCode RunBalancesReport(double* seconds) {
  ReportRequest request;
  request.layout = Lit("\\bench\\balances.pdc");
  request.device_text = Lit("\\bench\\balances.txt /LP:66 /WD:80");
  request.open = Lit("clients");
  const auto start = std::chrono::steady_clock::now();
  const ErrCode e = RunReport(request);
  *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return e;
}

// Starts the run-time with `parts` (a 512-byte string area; the device root `root` unless it
// is empty), runs work() and stops the run-time. False when the run-time did not start
// (*started then false) or when work() returned false.
template <typename Work>
bool WithRuntime(const std::string& root, unsigned parts, Work&& work, bool* started = nullptr) {
  SetStringAreaSize(512);
  bool ok = (root.empty() || SetDeviceRoot(root) == 0) && BlockTableCreate() == 0 &&
            EnvCreate() == 0;
  if (ok && (parts & kRecordTable) != 0) RecordTableCreate();
  ok = ok && StoreInitialise() == 0;
  if (started != nullptr) *started = ok;
  if (ok) {
    if (parts & kEvaluator) {
      EvaluatorInstall();
      InstallBuiltins();
    }
    if (parts & kReportRun) InstallDataBuiltins();
    if (parts & kBrackets) InstallBracketExpansion();
    if (parts & kReportRun) {
      InstallFieldReferences();
      InstallAppPaths();
    }
    if (parts & kDataEngine) DataEngineStart();
    if (parts & kReportRun) (void)EnvWrite(env::kRuntime, env::kApName, Lit("ZUDO00"));
    ok = work();
    if (parts & kDataEngine) {
      (void)CloseAllDataFiles();
      DictionaryReset();
    }
    StoreTeardown();
  }
  (void)EnvDestroy();
  BlockTeardown(true);
  if (!root.empty()) (void)SetDeviceRoot("");
  return ok;
}

}  // namespace zuda::bench
