// Test fixture for the expression language: the run-time core in a fresh device root
// (DeviceRootTest), the variable store and the evaluator, with the core built-ins unless the
// derived fixture asks for none; with checks at the end that the string area and the
// ArgumentStack are back where they were after the set-up.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/env_table.h"
#include "core/string_area.h"
#include "expr/builtins.h"
#include "expr/eval.h"
#include "expr/functions.h"
#include "expr/hooks.h"
#include "expr/store.h"
#include "platform/root_fixture.h"
#include "support/strval_text.h"

namespace zuda {

class EvaluatorTest : public DeviceRootTest {
 protected:
  explicit EvaluatorTest(bool builtins = true) : builtins_(builtins) {}

  // A derived fixture that starts more takes the marks again (MarkArea) at the end of its SetUp.
  void SetUp() override {
    DeviceRootTest::SetUp();
    ASSERT_EQ(StoreInitialise(), 0);
    EvaluatorInstall();
    if (builtins_) InstallBuiltins();
    MarkArea();
  }
  void TearDown() override {
    EXPECT_EQ(AreaTop(), top_) << "string area left changed";
    EXPECT_EQ(EnvCount(env::kArgumentStack), stack_) << "ArgumentStack left changed";
    ClearBuiltins();
    HookTableClear();
    StoreTeardown();
    DeviceRootTest::TearDown();
  }
  void MarkArea() {
    top_ = AreaTop();
    stack_ = EnvCount(env::kArgumentStack);
  }

  // The text value of an expression, or "<code>" for an error; checks that exactly the value
  // is left on the string area.
  std::string text(const std::string& expression) {
    AreaFrame frame;
    const StrVal v = EvaluateText(View(expression));
    EXPECT_EQ(AreaTop(), v.IsError() ? frame.mark() : frame.mark() + 1) << expression;
    if (v.IsError()) return "<" + std::to_string(StrCheck(v)) + ">";
    return Str(v);
  }

  AreaMark top_ = 0;
  uint16_t stack_ = 0;

 private:
  bool builtins_;
};

}  // namespace zuda
