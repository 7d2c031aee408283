// Test fixture for dialogs on the headless window layer: the run-time of RuntimeTest with the
// screen layers, a 40 x 12 display grid, and checks at the end that no screen or window was
// left open and that the string area is back where it was.
#pragma once

#include <gtest/gtest.h>

#include "core/error_record.h"
#include "core/string_area.h"
#include "platform/fonts.h"
#include "platform/window.h"
#include "expr/brackets.h"
#include "screens/screen_def.h"
#include "screens/screen_run.h"
#include "screens/windows.h"
#include "support/runtime_fixture.h"

namespace zuda {

class DialogTest : public RuntimeTest {
 protected:
  DialogTest() : RuntimeTest(kRecordTable | kEvaluator) {}
  void InstallLayers() override {
    InstallBracketExpansion();
    InstallScreenFieldHook();
  }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(RuntimeTest::SetUp());
    ClearPendingMessage();
    const int16_t grid[kDisplayGridValues] = {40, 12, 0, 0, 0, 0};
    SetDisplayGridDefaults(grid);
    top_ = AreaTop();
  }
  void TearDown() override {
    EXPECT_EQ(ScreenCount(), 0) << "a screen was left open";
    EXPECT_EQ(WindowStackCount(), 0) << "a window was left open";
    ScreenCloseAll();
    EXPECT_EQ(AreaTop(), top_) << "string area left changed";
    ScreenDefReleaseAll();
    SetActionDispatcher(nullptr);
    SetKeyMapLookup(nullptr);
    SetScreenSelector(nullptr, nullptr);
    WindowSystemStop();
    WindowStackReset();
    RuntimeTest::TearDown();
  }

  AreaMark top_ = 0;
};

}  // namespace zuda
