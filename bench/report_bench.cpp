// A report over a large data file: CLIENTS of 100 000 records printed through a layout with a
// page number, a centred title, labels, dashes, one masked line per record with a total, and
// page overflow every 60 lines, to a text file. Prints the records per second of the run and
// checks that every record reached the output. Runs in a temporary device root that is
// removed afterwards.
//
//   zuda_report_bench [RECORDS]      (default 100000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
#include "data/index.h"
#include "expr/builtins.h"
#include "expr/eval.h"
#include "expr/functions.h"
#include "expr/param_blocks.h"
#include "expr/store.h"
#include "platform/device_root.h"
#include "expr/brackets.h"
#include "reports/report_run.h"
#include "config/app_paths.h"

#include "bench_support.h"

namespace {

using namespace zuda;

// CLIENTS: CODE A8 (key 1), NAME A20, BALANCE 2-decimal 10: 38-byte records.
constexpr char kDictionary[] =
    "01*\\bench*01CLIENTS\r\n"
    "01         8 ACODE\r\n"
    "01        20 ANAME\r\n"
    "01        10 2BALANCE\r\n"
    "31 <   1  8\r\n";
constexpr uint16_t kFile = 1;
constexpr uint16_t kRecordLength = 38;

// The layout: header lines repeated on every page, the group line adding the balances into
// element 12 of the accumulators, and the total after the group.
constexpr char kLayout[] =
    " 1  1Pg.\\    \\\x17\x17" "FN$TRIM(_DEVPAG)\r\n"
    " 2 16CLIENT BALANCES\x17\x17\r\n"
    " 4  1Code     Name                    Balance\x17\x17\r\n"
    " 5  1-------- -------------------- ----------\x17\x17\r\n"
    " 6  1\\      \\|\\                  \\|#######,.#\x19 /TOTALBASE%=10 /MAXLINE%=60\r\n"
    "62  1Total                         |#######,.#\x17,_#(12)\r\n";

bool fail(const char* what, unsigned code) {
  std::fprintf(stderr, "zuda_report_bench: %s failed with %u\n", what, code);
  return false;
}

bool fill(uint32_t n) {
  if (const ErrCode e = DictionaryLoader(Lit("\\bench"), Lit("ZU"), kDefaultDataFolder)) {
    return fail("the dictionary", e);
  }
  if (OpenDataFile(kFile, openflag::kLock) > movestatus::kPastEnd) return fail("the open", 0);
  for (uint32_t i = 0; i < n; ++i) {
    char text[64];
    std::snprintf(text, sizeof text, "%08uClient %-13u%7u.%02u", i % 100000000u, i % 10000000u,
                  (i % 1000) / 4, (i % 4) * 25);
    if (const ErrCode e =
            WriteRecordBuffer(kFile, bufview::kCurrent, StrVal(text, kRecordLength))) {
      return fail("a buffer write", e);
    }
    if (const ErrCode e = InsertRecord(kFile)) return fail("an insert", e);
  }
  if (const ErrCode e = CloseDataFile(kFile)) return fail("the close", e);
  return true;
}

bool report(uint32_t n, const std::string& root, double* seconds) {
  if (ParamBlockPush(kEmptyText) != 0) return fail("the parameter block", 0);
  const ErrCode e = bench::RunBalancesReport(seconds);
  (void)ParamBlockPop();
  if (e != 0) return fail("the report", e);

  // Every record printed: one line per record, beginning with its code.
  std::ifstream out(root + "/bench/balances.txt", std::ios::binary);
  std::string line;
  uint32_t printed = 0;
  while (std::getline(out, line)) {
    if (line.size() >= 8 && line.compare(0, 2, "00") == 0) ++printed;
  }
  if (printed != n) return fail("the printed count", printed);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t n = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 100000;
  if (n == 0 || n > 1000000) {
    std::fputs("usage: zuda_report_bench [RECORDS (1..1000000)]\n", stderr);
    return 2;
  }
  char folder[] = "/tmp/zuda-report-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  const std::string root = folder;
  std::filesystem::create_directories(root + "/My Documents");
  bench::WriteRootFile(root, "bench/ZUDICC.DAT", kDictionary);
  bench::WriteRootFile(root, "bench/balances.pdc", kLayout);
  double seconds = 0;
  const bool ok = bench::WithRuntime(
      root,
      bench::kRecordTable | bench::kEvaluator | bench::kBrackets | bench::kReportRun |
          bench::kDataEngine,
      [&] {
        (void)EnvWrite(env::kRuntime, env::kDocPath, Lit("\\bench"));
        return fill(n) && report(n, root, &seconds);
      });
  std::filesystem::remove_all(root);

  if (ok) {
    std::printf("%-14s %9s %10s %14s\n", "step", "records", "seconds", "records/s");
    std::printf("%-14s %9u %10.3f %14.0f\n", "report", n, seconds,
                seconds > 0 ? n / seconds : 0.0);
  }
  return ok ? 0 : 1;
}
