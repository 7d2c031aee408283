// A report whose layout names a procedure file: the file is compiled for the run, the layout's
// fields call its DEF_FN functions through EXEC$, and it is unloaded again after the run, also
// when the run fails. A procedure file that does not compile prints nothing.
#include <gtest/gtest.h>

#include <string>

#include "core/blocks.h"
#include "core/env_table.h"
#include "core/error_record.h"
#include "core/string_area.h"
#include "data/engine.h"
#include "platform/window.h"
#include "expr/brackets.h"
#include "procs/procedures.h"
#include "reports/layout.h"
#include "reports/report_run.h"
#include "config/app_paths.h"
#include "support/runtime_fixture.h"

namespace zuda {
namespace {

constexpr uint16_t kClients = 1;  // CODIGO A6, NOMBRE A30, SALDO 2-10, FECHA D8

int ProcedureBlocksHeld() {
  int held = 0;
  for (uint16_t i = 0; i < kBlockTableCapacity; ++i) {
    BlockEntry entry;
    if (BlockEntryAt(i, &entry) == 0 && entry.data != nullptr &&
        entry.owner == owner::kProcCompiler) {
      ++held;
    }
  }
  return held;
}

class ReportProcedureTest : public RuntimeTest {
 protected:
  ReportProcedureTest() : RuntimeTest(kWholeRuntime | kRecordTable) {}
  void InstallLayers() override {
    InstallBracketExpansion();
    InstallAppPaths();
    InstallProcedureHook();
    SetReportProcedureHandlers(CompileReportProcedure, UnloadReportProcedure);
  }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(RuntimeTest::SetUp());
    ClearPendingMessage();
    ASSERT_NO_FATAL_FAILURE(SetAppFolder());
    ASSERT_NO_FATAL_FAILURE(PutDemoDictionary());
    ASSERT_NO_FATAL_FAILURE(LoadAppDictionary());
    ASSERT_LE(OpenDataFile(kClients, openflag::kLock), 2);
    ASSERT_NO_FATAL_FAILURE(InsertRows(kClients, {{"C001", "Alvarez Hnos.", "1250.50"},
                                                  {"C002", "Bodegas Ruiz", "80"},
                                                  {"C003", "Caf\xE9 Central", "0"}}));
    ASSERT_EQ(CloseDataFile(kClients), 0);
    // One field per record, filled by the procedure's function.
    Put("app/label.pdc", std::string("    1\t\\          \\\x17" "EXEC$('label')\r\n"));
    Put("app/LABELS.PRC",
        "; functions for label.pdc\r\n"
        "DEF_FN label\r\n"
        "COUNT = COUNT + 1\r\n"
        "END '[COUNT]:' + FN$TRIM(CODIGO{})\r\n");
    Put("app/BROKEN.PRC", "DEF_FN label\r\nIF 1\r\nEND 'x'\r\n");
    top_ = AreaTop();
  }
  void TearDown() override {
    EXPECT_EQ(AreaTop(), top_) << "string area left changed";
    EXPECT_EQ(ProcedureCount(), 0) << "procedure left loaded";
    EXPECT_EQ(ProcedureBlocksHeld(), 0);
    EXPECT_EQ(EnvCount(env::kWorkLists), 0);
    WindowSystemStop();
    SetReportProcedureHandlers(nullptr, nullptr);
    UnloadAllProcedures();
    RuntimeTest::TearDown();
  }

  ErrCode Run(const std::string& layout, const std::string& device) {
    ReportRequest request;
    request.device_text = View(device);
    request.layout = View(layout);
    request.open = Lit("clientes");
    bool reported = false;
    return RunReport(request, &reported);
  }

  AreaMark top_ = 0;
};

TEST_F(ReportProcedureTest, LayoutFieldsCallTheProceduresFunctions) {
  ASSERT_EQ(Execute(Lit("COUNT=0")), 0);
  ASSERT_EQ(Run("label.pdc;LABELS.PRC", "labels.txt /LP:0"), 0) << Str(PendingMessage());
  EXPECT_EQ(Get("labels.txt"), "1:C001      \r\n2:C002      \r\n3:C003      \r\n");
  // Unloaded after the run: the layout alone no longer finds the function.
  EXPECT_NE(Run("label.pdc", "again.txt /LP:0"), 0);
  ClearPendingMessage();
  ClearLastError();
}

TEST_F(ReportProcedureTest, AProcedureFileThatDoesNotCompilePrintsNothing) {
  EXPECT_EQ(Run("label.pdc;BROKEN.PRC", "broken.txt /LP:0"), err::kSyntaxError);
  EXPECT_FALSE(Exists("broken.txt"));
  EXPECT_NE(Str(PendingMessage()).find("Begin of Conditional or loop without"),
            std::string::npos);
  ClearPendingMessage();
  EXPECT_EQ(Run("label.pdc;MISSING.PRC", "missing.txt /LP:0"), err::kFileNotFound);
  EXPECT_EQ(Str(PendingMessage()), "MISSING.PRC");
  ClearPendingMessage();
  ClearLastError();
}

}  // namespace
}  // namespace zuda
