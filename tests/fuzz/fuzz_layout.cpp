// Report layouts: the input is the layout file FUZZ.PDC, then (after separator lines) the
// include file INC.INC and the dynamic-line file DYN.DYN it may name. It is loaded and printed
// to a text file with the demo dictionary's client file open, holding two records.
#include "devices/devices.h"
#include "fuzz_harness.h"
#include "reports/layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zuda;
  if (size > 32768) return -1;
  fuzz::Begin();
  fuzz::LoadDemoDictionary();
  const auto parts = fuzz::Split(data, size, 3);
  fuzz::Put("app/FUZZ.PDC", parts[0]);
  fuzz::Put("app/INC.INC", parts[1]);
  fuzz::Put("app/DYN.DYN", parts[2]);
  const uint16_t f = FileNumberOf(Lit("clientes"));
  if (f != 0 && f != 0xFFFF && OpenDataFile(f, openflag::kMakeCurrent) <= 2) {
    for (const char* code : {"C001", "C002"}) {
      (void)ClearRecordBuffer(f);
      (void)WriteField(f, 1, StrFromC(code));
      (void)InsertRecord(f);
    }
    SelectCurrentFile(f);
    MoveRecord(f, moveflag::kTop);
  }
  {
    AreaFrame frame;
    OutputDevice device;
    ErrCode e = DeviceOpen(Lit("report.txt"), &device);
    uint16_t first = 0, end = 0;
    if (e == 0) e = LayoutLoad(Lit("FUZZ.PDC"), &first, &end);
    if (e == 0) {
      LayoutRun run;
      run.device = &device;
      run.first = first;
      run.end = end;
      // Each line of the walk and each record of a group is a step: a walk that a group's
      // CONTINUE% sends back again and again ends with the budget, as the user's cancel would.
      run.progress.canceled = [](void*) { return fuzz::StepBudgetUsedUp(); };
      (void)LayoutPrint(&run);
      (void)LayoutPageOverflow(&run, first);
    }
    (void)LayoutUnload(first, end);
    (void)DeviceFinish(&device, true);
    (void)DeviceClose(&device);
  }
  fuzz::End();
  return 0;
}
