// Stored records: the input is the demo application's customer file clientes.FD, then (after
// separator lines) its index clientes.DIR and a key script. The customers' maintenance window
// shows, browses and edits the records as the script says; then the customer list report
// prints them, so that whatever bytes a data file holds are formatted, compared and printed.
#include "fuzz_application.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zuda;
  if (size > 16384) return -1;
  const auto parts = fuzz::Split(data, size, 3);
  fuzz::Begin(parts[2]);
  fuzz::InstallApplication();
  fuzz::Put("My Documents/clientes.FD", parts[0]);
  if (!parts[1].empty()) fuzz::Put("My Documents/clientes.DIR", parts[1]);
  fuzz::RunCommand(Lit("MantMain CLI,1,66,6,1"));
  fuzz::RunCommand(Lit("Report ZUreport.ppn"));
  fuzz::End();
  return 0;
}
