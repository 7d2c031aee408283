// The procedure pieces of the fuzz harness: the procedure hook and one budget of steps that
// bounds every run: procedure statements and FN#ACUM rounds count against it together.
#include <cstdint>

#include "expr/builtins.h"
#include "procs/procedures.h"

namespace zuda::fuzz {

namespace {

// Steps of one run: a statement or an FN#ACUM round evaluates one expression. Each loop alone
// is bounded (FN#ACUM by its rounds per evaluation), but a procedure loop around FN#ACUM, or
// FN#ACUM in the terms of FN#ACUM, multiplies the bounds: one count for both keeps an input's
// work to a fixed number of evaluations, well inside the fuzzer's time-out per input.
constexpr uint32_t kStepBudget = 20000;
uint32_t g_steps = 0;

// Procedures may loop for ever by design; a run ends after the budget, as the user's cancel
// would end it.
ErrCode cancelAfterManySteps() noexcept { return ++g_steps > kStepBudget ? err::kUserCanceled : 0; }

}  // namespace

void InstallProcedureLimits() {
  InstallProcedureHook();
  g_steps = 0;
  SetProcedureCancelCheck(cancelAfterManySteps);
  SetAccumulationRoundCheck(cancelAfterManySteps);
}

void ResetStatementCount() { g_steps = 0; }

bool StepBudgetUsedUp() { return ++g_steps > kStepBudget; }

void RemoveProcedures() {
  UnloadAllProcedures();
  SetProcedureCancelCheck(nullptr);
  SetAccumulationRoundCheck(nullptr);
}

}  // namespace zuda::fuzz
