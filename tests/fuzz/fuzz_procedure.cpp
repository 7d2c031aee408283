// Procedure files: the input is FUZZ.PRX. It is compiled on its own, then run whole with its
// own scope (compiled, run and unloaded by the run), and its first function is called with two
// arguments. The harness's cancel check bounds each run.
#include "fuzz_harness.h"
#include "procs/procedures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zuda;
  if (size > 16384) return -1;
  fuzz::Begin();
  fuzz::LoadDemoDictionary();
  fuzz::Put("app/FUZZ.PRX", std::string_view(reinterpret_cast<const char*>(data), size));
  const ErrCode compiled = CompileProcedureFile(Lit("FUZZ.PRX"));
  std::string function;
  if (compiled < 122) {
    const CompiledProcedure* procedure = ProcedureAt(compiled);
    if (procedure != nullptr && procedure->function_count > 0) {
      const char* names = procedure->function_names;
      uint32_t n = 0;
      while (n < procedure->function_names_length && names[n] != ',') ++n;
      function.assign(names, n);
    }
    (void)UnloadProcedure(compiled);
  }
  {
    AreaFrame frame;
    fuzz::ResetStatementCount();
    (void)RunProcedure(kEmptyText, Lit("FUZZ.PRX"), prcflag::kLocalScope);
  }
  if (!function.empty()) {
    AreaFrame frame;
    fuzz::ResetStatementCount();
    const StrVal arguments[] = {Lit("1"), Lit("\"two\"")};
    (void)RunProcedureWithArguments(fuzz::View(function), Lit("FUZZ.PRX"),
                              prcflag::kLocalScope | prcflag::kReturnsValue, arguments, 2);
  }
  fuzz::End();
  return 0;
}
