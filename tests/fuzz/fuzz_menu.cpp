// Menu files: the input is the menu file ZUMENU.PMT, then (after a separator line) the menu
// references its entries are read for, one a line (the top level when there is none). Then the
// menu window is opened on the first reference in the demo application, a few of its entries
// are chosen (their commands run) and every window is closed.
#include "fuzz_application.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zuda;
  if (size > 16384) return -1;
  fuzz::Begin("<Enter><Esc><Down><Enter><Esc><Down><Down><Enter><Esc><Esc>");
  fuzz::InstallApplication();
  const auto parts = fuzz::Split(data, size, 2);
  fuzz::Put("app/ZUMENU.PMT", parts[0]);
  std::string_view refs = parts[1];
  std::string first = "ZUMENU";
  for (int n = 0; n < 16; ++n) {
    const size_t end = refs.find('\n');
    std::string reference(refs.substr(0, end));
    if (n == 0 && reference.empty()) reference = "ZUMENU";
    if (n == 0) first = reference;
    {
      AreaFrame frame;
      ParseMenuReference(fuzz::View(reference));
      ReadMenuEntries(fuzz::View(reference));
    }
    (void)EnvTruncate(env::kMenuStack, 0);
    if (end == std::string_view::npos) break;
    refs.remove_prefix(end + 1);
  }
  if (OpenMenu(fuzz::View(first)) == 0) RunMessageLoop();
  fuzz::End();
  return 0;
}
