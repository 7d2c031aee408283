// Evaluations per second of the expression language for a fixed mix: arithmetic, text
// concatenation, a built-in call and an assignment. No evaluation may use the heap.
#include <benchmark/benchmark.h>

#include "core/blocks.h"
#include "core/env_table.h"
#include "core/string_area.h"
#include "expr/builtins.h"
#include "expr/eval.h"
#include "expr/store.h"
#include "format/language.h"

namespace zuda {
namespace {

// evaluateMix builds one per call, ahead of the timing loop, so the start of the run-time is not
// measured.
struct Runtime {
  Runtime() {
    SetStringAreaSize(512);
    (void)BlockTableCreate();
    (void)EnvCreate();
    (void)StoreInitialise();
    EvaluatorInstall();
    InstallBuiltins();
    (void)WriteLanguageParameters();
  }
  ~Runtime() {
    StoreTeardown();
    MemoryCheck();
  }
};

void evaluateMix(benchmark::State& state, const StrVal* mix, size_t count) {
  Runtime runtime;
  for (auto _ : state) {
    for (size_t i = 0; i < count; ++i) {
      // A frame for each evaluation, so that the texts built by one expression do not pile up in
      // the 512-byte area over the iterations.
      AreaFrame frame;
      uint16_t kind = 0;
      benchmark::DoNotOptimize(Evaluate(mix[i], &kind));
    }
  }
  // One iteration evaluates the whole mix: with 4 expressions, 1000 iterations count as 4000
  // items. The counter below divides the same product by the elapsed time.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
  state.counters["evaluations/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * count), benchmark::Counter::kIsRate);
}

void BM_FixedMix(benchmark::State& state) {
  static const StrVal kMix[] = {
      Lit("(12.5+7)*3-4/2"),
      Lit("'CUSTOMER '+'NAME'+FN$CHRS(33)"),
      Lit("FN$TRIM('   padded text   ')"),
      Lit("TOTAL#=TOTAL#+1.25"),
  };
  evaluateMix(state, kMix, sizeof kMix / sizeof kMix[0]);
}
BENCHMARK(BM_FixedMix);

void BM_Arithmetic(benchmark::State& state) {
  // A single expression without text, calls or variables, to set beside the mixed figure.
  static const StrVal kMix[] = {Lit("(12.5+7)*3-4/2")};
  evaluateMix(state, kMix, 1);
}
BENCHMARK(BM_Arithmetic);

}  // namespace
}  // namespace zuda

BENCHMARK_MAIN();
