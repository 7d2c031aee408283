// Report layouts that once made the printing misbehave; each case is the smallest layout that
// showed the fault.
#include <gtest/gtest.h>

#include <string>

#include "core/error_record.h"
#include "core/string_area.h"
#include "data/engine.h"
#include "devices/devices.h"
#include "expr/brackets.h"
#include "reports/layout.h"
#include "support/runtime_fixture.h"

namespace zuda {
namespace {

constexpr uint16_t kClients = 1;  // CLIENTES of the demo: CODIGO A6, NOMBRE A30, ...

class LayoutRegressionTest : public RuntimeTest {
 protected:
  void InstallLayers() override { InstallBracketExpansion(); }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(RuntimeTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(SetAppFolder());
    ASSERT_NO_FATAL_FAILURE(PutDemoDictionary());
    ASSERT_NO_FATAL_FAILURE(LoadAppDictionary());
    ASSERT_LE(OpenDataFile(kClients, openflag::kMakeCurrent), 2);
    ASSERT_NO_FATAL_FAILURE(InsertRows(kClients, {{"C001"}, {"C002"}}));
    SelectCurrentFile(kClients);
    ASSERT_EQ(MoveRecord(kClients, moveflag::kTop), 0);
  }

  // Loads and prints the layout to report.txt; the result of the load or the print.
  ErrCode Print(const std::string& layout) {
    AreaFrame frame;
    Put("app/test.pdc", layout);
    OutputDevice device;
    ErrCode e = DeviceOpen(Lit("report.txt"), &device);
    uint16_t first = 0, end = 0;
    if (e == 0) e = LayoutLoad(Lit("test.pdc"), &first, &end);
    if (e == 0) {
      LayoutRun run;
      run.device = &device;
      run.first = first;
      run.end = end;
      e = LayoutPrint(&run);
    }
    (void)LayoutUnload(first, end);
    (void)DeviceFinish(&device, e >= err::kNullExpression);
    (void)DeviceClose(&device);
    return e;
  }
};

// A group whose ATEND$ never says the data has ended printed the same record for ever (and the
// report file grew without end). It now ends after 100 rounds per record of the file (plus one)
// with 132 and the ATEND$ text as pending message.
TEST_F(LayoutRegressionTest, GroupWhoseAtEndNeverEndsStops) {
  // The group never moves its file: it ends after a bounded number of rounds, whatever the
  // file's size, with 129 and a message naming it.
  EXPECT_EQ(Print(" 1  1\\    \\\x19" "CODIGO{} /ATEND$=0\n"), err::kLoopFailure);
  EXPECT_EQ(Str(PendingMessage()), "group at line 1, column 1, ATEND$=0");
  const std::string out = Get("report.txt");
  EXPECT_EQ(out.rfind("C001", 0), 0u);
  EXPECT_LT(out.size(), 200000u);  // 10001 rounds of 8 bytes and the page breaks
}

}  // namespace
}  // namespace zuda
