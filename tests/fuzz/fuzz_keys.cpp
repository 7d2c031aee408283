// Key scripts: the input is the headless window system's key script. It is read token by token
// on its own, and then drives an Accept dialog over fields of the demo dictionary and plain
// typed fields until the dialog ends.
#include <sstream>

#include "fuzz_harness.h"
#include "screens/accept.h"

namespace {

constexpr char kAcceptText[] =
    "CODIGO{1}>=,CODIGO{1}<=,'Nombre':'A20':NOMBRE$,'Cantidad':'N8':CANT#:'12',"
    "'Fecha':'D8':FECHA$,'Si/No':'L1':SN$";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zuda;
  if (size > 4096) return -1;
  const std::string_view script(reinterpret_cast<const char*>(data), size);
  {
    KeyScript reader(std::make_unique<std::istringstream>(std::string(script)));
    KeyToken token;
    for (int n = 0; n < 10000 && reader.Next(&token); ++n) {
    }
  }
  fuzz::Begin(script);
  fuzz::LoadDemoDictionary();
  {
    AreaFrame frame;
    Accept(Lit("Fuzz"), Lit(kAcceptText));
  }
  fuzz::End();
  return 0;
}
