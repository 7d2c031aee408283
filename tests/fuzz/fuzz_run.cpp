// Whole commands on the demo application: the input is a menu command line ("MantAuto 3,1",
// "Report ...", "Accept ...", ...), then (after a separator line) the key script that answers
// the windows it opens. The demo application's files are in \app; the command runs through the
// application's command handler and the message loop until every window is closed.
#include "fuzz_application.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zuda;
  if (size > 8192) return -1;
  const auto parts = fuzz::Split(data, size, 2);
  fuzz::Begin(parts[1]);
  fuzz::InstallApplication();
  fuzz::RunCommand(fuzz::View(parts[0]));
  fuzz::End();
  return 0;
}
