// The hot paths of the core: string-area frames, item access, keyword lookup and environment
// items. Each iteration must stay free of heap use.
#include <benchmark/benchmark.h>

#include "core/blocks.h"
#include "core/env_table.h"
#include "core/string_area.h"
#include "core/text.h"

namespace zuda {
namespace {

// Built at the top of each benchmark, before the timing loop, so that starting and stopping the
// tables stays out of the measured time.
struct Core {
  Core() {
    SetStringAreaSize(512);
    (void)BlockTableCreate();
    (void)EnvCreate();
  }
  ~Core() {
    (void)EnvDestroy();
    BlockTeardown(true);
  }
};

void BM_FrameConcatReturn(benchmark::State& state) {
  Core core;
  for (auto _ : state) {
    AreaFrame outer;
    StrVal r;
    {
      AreaFrame frame;
      StrVal a = AreaConcat(Lit("CUSTOMER"), Lit(","));
      // r is read after the inner frame has ended, so the text leaves through frame.Return; the
      // two concatenations build CUSTOMER,NAME.
      r = frame.Return(AreaConcat(a, Lit("NAME")));
    }
    benchmark::DoNotOptimize(r.text);
  }
}
BENCHMARK(BM_FrameConcatReturn);

void BM_ItemOfLongList(benchmark::State& state) {
  Core core;
  const StrVal list = Lit("'a,b',c,d,e,f,g,h,i,j,k,l,m,n,o,p,q,r,s,t,u,v,w,x,y,z");
  for (auto _ : state) benchmark::DoNotOptimize(Item(list, ',', 20).text);
}
BENCHMARK(BM_ItemOfLongList);

void BM_KeywordValue(benchmark::State& state) {
  Core core;
  // RUN stands third, behind a quoted value that holds a space.
  const StrVal params = Lit("/APNAME:XY /DPATH:'\\My Documents' /RUN:Menu /TRACE:2");
  for (auto _ : state) benchmark::DoNotOptimize(KeywordValue(params, Lit("RUN"), 0).text);
}
BENCHMARK(BM_KeywordValue);

void BM_EnvWriteRead(benchmark::State& state) {
  Core core;
  // Filled before the timing, so that the write to 100 replaces an existing item and the read of
  // 150 finds one the loop never changes.
  for (uint16_t i = 0; i < 200; ++i) (void)EnvWrite(12, i, Lit("VARIABLE_NAME"));
  for (auto _ : state) {
    (void)EnvWrite(12, 100, Lit("OTHER_NAME"));
    benchmark::DoNotOptimize(EnvRead(12, 150).text);
  }
}
BENCHMARK(BM_EnvWriteRead);

}  // namespace
}  // namespace zuda
BENCHMARK_MAIN();
