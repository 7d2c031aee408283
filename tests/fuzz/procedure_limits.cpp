// The procedure pieces of the fuzz harness: the procedure hook and a cancel check that bounds
// every run.
#include <cstdint>

#include "procs/procedures.h"

namespace zuda::fuzz {

namespace {

uint32_t g_statements = 0;

// Procedures may loop for ever by design; a run ends after this many statements, as the user's
// cancel would end it.
ErrCode cancelAfterManyStatements() noexcept {
  return ++g_statements > 20000 ? err::kUserCanceled : 0;
}

}  // namespace

void InstallProcedureLimits() {
  InstallProcedureHook();
  g_statements = 0;
  SetProcedureCancelCheck(cancelAfterManyStatements);
}

void ResetStatementCount() { g_statements = 0; }

void RemoveProcedures() {
  UnloadAllProcedures();
  SetProcedureCancelCheck(nullptr);
}

}  // namespace zuda::fuzz
