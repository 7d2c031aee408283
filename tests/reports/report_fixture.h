// The run-time a report test needs: the whole store, evaluator and data layer with bracket
// expansion and the application paths, the demo dictionary in the application folder, and at
// the end the checks that a report run left nothing behind (string area, layout section, open
// parameter blocks, windows).
#pragma once

#include <gtest/gtest.h>

#include "core/env_table.h"
#include "core/error_record.h"
#include "core/string_area.h"
#include "expr/param_blocks.h"
#include "platform/window.h"
#include "expr/brackets.h"
#include "reports/layout.h"
#include "config/app_paths.h"
#include "support/runtime_fixture.h"

namespace zuda {

class ReportFixture : public RuntimeTest {
 protected:
  ReportFixture() : RuntimeTest(kWholeRuntime | kRecordTable) {}
  void InstallLayers() override {
    InstallBracketExpansion();
    InstallAppPaths();
  }
  // The run-time, a clean pending message and the demo dictionary's files in the application
  // folder (the dictionary itself is loaded by the test's own set-up).
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(RuntimeTest::SetUp());
    ClearPendingMessage();
    ASSERT_NO_FATAL_FAILURE(SetAppFolder());
    ASSERT_NO_FATAL_FAILURE(PutDemoDictionary());
  }
  // Where the string area stands once the test's set-up is done.
  void MarkArea() { top_ = AreaTop(); }
  void TearDown() override {
    EXPECT_EQ(AreaTop(), top_) << "string area left changed";
    EXPECT_EQ(EnvCount(kLayoutSection), 0) << "layout left loaded";
    while (ParamBlockDepth() > 0) (void)ParamBlockPop();
    WindowSystemStop();
    RuntimeTest::TearDown();
  }

  AreaMark top_ = 0;
};

}  // namespace zuda
