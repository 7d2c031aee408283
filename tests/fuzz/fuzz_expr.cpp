// Expressions: the input is one expression list, evaluated against the demo dictionary (its
// data files present but empty), then once more for its text and truth.
#include "fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zuda;
  if (size > 4096) return -1;
  fuzz::Begin();
  fuzz::LoadDemoDictionary();
  const StrVal text = fuzz::View(std::string_view(reinterpret_cast<const char*>(data), size));
  {
    AreaFrame frame;
    uint16_t kind = 0;
    (void)Evaluate(text, &kind);
  }
  {
    AreaFrame frame;
    EvaluateText(text);
  }
  (void)EvaluateTruth(text);
  fuzz::End();
  return 0;
}
