// Procedure files of report runs: the report engine compiles the file its layout names before
// the run, so that the layout's expressions can call its DEF_FN functions (through EXEC$), and
// unloads it after the run. Runs can nest (a procedure may start a report), so the compiled
// procedures are remembered by their blocks on a small stack; the unload takes the newest one
// wherever it stands in slot 10 by then.
#include "core/blocks.h"
#include "procs/procedures.h"

namespace zuda {
namespace {

constexpr uint16_t kMaxNestedReports = 8;
const void* g_report_blocks[kMaxNestedReports] = {};
uint16_t g_report_depth = 0;

}  // namespace

ErrCode CompileReportProcedure(StrVal file) noexcept {
  if (g_report_depth >= kMaxNestedReports) return err::kPrcStackError;
  const ErrCode compiled = CompileProcedureFile(file);
  if (compiled >= err::kUserCanceled) return compiled;
  g_report_blocks[g_report_depth++] = ProcedureAt(compiled)->block;
  return compiled;
}

void UnloadReportProcedure() noexcept {
  if (g_report_depth == 0) return;
  const void* block = g_report_blocks[--g_report_depth];
  for (uint16_t i = ProcedureCount(); i-- > 0;) {
    const CompiledProcedure* p = ProcedureAt(i);
    if (p != nullptr && p->block == block) {
      (void)UnloadProcedure(i);
      return;
    }
  }
}

}  // namespace zuda
