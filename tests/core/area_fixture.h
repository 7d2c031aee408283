// Test fixture for code that needs the run-time core: the block table, the string area
// (512 slots) and the environment table, created fresh for every test and torn down after it.
// The LastError is process-wide, so it is cleared on both sides of a test.
#pragma once

#include <gtest/gtest.h>

#include "core/blocks.h"
#include "core/env_table.h"
#include "core/error_record.h"
#include "core/string_area.h"

namespace zuda {

class AreaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearLastError();
    SetStringAreaSize(512);
    ASSERT_EQ(BlockTableCreate(), 0);
    ASSERT_EQ(EnvCreate(), 0);
  }

  void TearDown() override {
    (void)EnvDestroy();
    BlockTeardown(true);
    ClearLastError();
  }
};

}  // namespace zuda
