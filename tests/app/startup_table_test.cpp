// The start-up table: every verb and hook comes from one entry, installing twice changes
// nothing, and the reset in reverse order leaves nothing registered.
#include "app/startup_table.h"

#include <gtest/gtest.h>

#include "app/mant_auto.h"
#include "app/report_command.h"
#include "expr/hooks.h"
#include "maint/maint.h"
#include "procs/procedures.h"
#include "shell/commands.h"
#include "support/runtime_fixture.h"

namespace zuda {
namespace {

class StartupTableTest : public RuntimeTest {
 protected:
  StartupTableTest() : RuntimeTest(kRecordTable) {}

  static constexpr uint16_t kVerbs[] = {verb::kMenu,     verb::kAccept,   verb::kAcceptRun,
                                        verb::kMantMain, verb::kMantAuto, verb::kReport,
                                        verb::kReorg,    verb::kHelp};

  static void ExpectInstalled() {
    for (const uint16_t v : kVerbs) EXPECT_NE(VerbHandlerOf(v), nullptr) << "verb " << v;
    // The application's handlers, not the lower layers' ones they once replaced.
    EXPECT_EQ(VerbHandlerOf(verb::kReport), AppReportCommand);
    EXPECT_EQ(VerbHandlerOf(verb::kMantAuto), MantAutoCommand);
    EXPECT_EQ(GetProcedureHook(), RunProcedure);
    EXPECT_NE(GetScreenFieldHook(), nullptr);
    EXPECT_NE(MantCommandRunnerOf(), nullptr);
  }
};

TEST_F(StartupTableTest, EveryPartOnceAndTheResetUndoesThem) {
  for (const RuntimePart& part : RuntimeParts()) EXPECT_NE(part.name, nullptr);
  InstallRuntime();
  ExpectInstalled();
  const MantCommandRunner runner = MantCommandRunnerOf();
  InstallRuntime();
  ExpectInstalled();
  EXPECT_EQ(MantCommandRunnerOf(), runner) << "a second install chains nothing new";

  ResetRuntime();
  for (const uint16_t v : kVerbs) EXPECT_EQ(VerbHandlerOf(v), nullptr) << "verb " << v;
  EXPECT_EQ(GetProcedureHook(), nullptr);
  EXPECT_EQ(GetScreenFieldHook(), nullptr);
  EXPECT_EQ(MantCommandRunnerOf(), nullptr);
  // The fixture's own tear-down expects a store.
  ASSERT_EQ(StoreInitialise(), 0);
}

}  // namespace
}  // namespace zuda
