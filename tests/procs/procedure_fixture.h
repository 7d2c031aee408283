// Test fixture for procedures: the run-time core in a fresh device root with the variable
// store, the evaluator, the built-ins and bracket expansion; the application folder is \app.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/blocks.h"
#include "core/env_table.h"
#include "core/error_record.h"
#include "core/record_table.h"
#include "core/string_area.h"
#include "expr/builtins.h"
#include "expr/eval.h"
#include "expr/hooks.h"
#include "expr/store.h"
#include "platform/root_fixture.h"
#include "expr/brackets.h"
#include "procs/procedures.h"

namespace zuda {

inline StrVal PrcView(const std::string& s) {
  return StrVal{s.data(), static_cast<uint16_t>(s.size())};
}
inline std::string PrcText(StrVal s) {
  return s.IsError() ? "<" + std::to_string(s.length) + ">" : std::string(s.text, s.length);
}

class ProcedureTest : public DeviceRootTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DeviceRootTest::SetUp());
    RecordTableCreate();
    ASSERT_EQ(StoreInitialise(), 0);
    EvaluatorInstall();
    ClearBuiltins();
    InstallBuiltins();
    InstallBracketExpansion();
    InstallProcedureHook();
    ASSERT_EQ(EnvWrite(env::kRuntime, env::kDocPath, Lit("\\app")), 0);
    top_ = AreaTop();
  }
  void TearDown() override {
    EXPECT_EQ(AreaTop(), top_) << "string area left changed";
    UnloadAllProcedures();
    for (uint16_t slot = 0; slot < kCommandHandlerSlots; ++slot) SetCommandHandler(slot, nullptr);
    SetProcedureFileSetHandlers(nullptr, nullptr);
    SetProcedureCancelCheck(nullptr);
    ClearBuiltins();
    HookTableClear();
    SetBracketParameterExpansion(nullptr);
    StoreTeardown();
    DeviceRootTest::TearDown();
  }

  // Compiles a procedure text (lines joined with "\n").
  ErrCode Compile(const std::string& text) { return CompileProcedureText(PrcView(text)); }

  // Writes the procedure file \app\NAME.
  void PutProcedure(const std::string& name, const std::string& text) {
    Put("app/" + name, text);
  }

  // Runs function (with no function and no file: the whole newest procedure) with run flag 2 and gives its END value, or
  // "<code>" for a result of 128 or more.
  std::string Value(const std::string& function, const std::string& file = "") {
    const ErrCode e =
        function.empty() && file.empty()
            ? RunCompiledProcedure(static_cast<uint16_t>(ProcedureCount() - 1),
                                   prcflag::kReturnsValue)
            : RunProcedure(PrcView(function), PrcView(file), prcflag::kReturnsValue);
    if (e >= err::kFirstError) return "<" + std::to_string(e) + ">";
    AreaFrame frame;
    return PrcText(EnvPopCopy(env::kWorkLists));
  }

  // The value of an expression as text.
  std::string Eval(const std::string& expression) {
    AreaFrame frame;
    return PrcText(EvaluateText(PrcView(expression)));
  }

  // Memory blocks held under a tag.
  static int BlocksOf(OwnerTag tag) {
    int n = 0;
    for (uint16_t i = 0; i < kBlockTableCapacity; ++i) {
      BlockEntry entry;
      if (BlockEntryAt(i, &entry) == 0 && entry.data != nullptr && entry.owner == tag) ++n;
    }
    return n;
  }
  static int AllBlocks() {
    int n = 0;
    for (uint16_t i = 0; i < kBlockTableCapacity; ++i) {
      BlockEntry entry;
      if (BlockEntryAt(i, &entry) == 0 && entry.data != nullptr) ++n;
    }
    return n;
  }

  std::string Pending() { return PrcText(PendingMessage()); }

  AreaMark top_ = 0;
};

}  // namespace zuda
