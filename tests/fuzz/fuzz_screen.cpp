// Screen files and parameter records: the input is FUZZ.PAN, then (after a separator line)
// FUZZ.PPN. Screen 1 of the pair is loaded against the demo dictionary, its definition acquired
// and released, and screen 2 too; then screen 1 is shown as the demo application's maintenance
// window on file 1, browsed and edited by a short key script, and closed.
#include "fuzz_application.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zuda;
  if (size > 32768) return -1;
  fuzz::Begin("<Tab>ab<Tab>12<Enter><Down><Up><PgDn><Esc>");
  fuzz::InstallApplication();
  const auto parts = fuzz::Split(data, size, 2);
  fuzz::Put("app/FUZZ.PAN", parts[0]);
  fuzz::Put("app/FUZZ.PPN", parts[1]);
  for (uint16_t number = 1; number <= 2; ++number) {
    ScreenLoadRequest request;
    request.file = Lit("FUZZ");
    request.name = number == 1 ? Lit("FUZZ") : Lit("FUZZ2");
    request.number = number;
    uint16_t index = 0;
    if (ScreenDefLoad(request, &index) == 0) {
      (void)ScreenDefAcquire(index);
      (void)ScreenDefRelease(index);
    }
    ScreenDefReleaseAll();
    GridClearOverride();
  }
  fuzz::RunCommand(Lit("MantMain FUZZ,1,66,6,1"));
  fuzz::End();
  return 0;
}
