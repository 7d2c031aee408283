// zuda-tool run: compiles a procedure file and runs it headless.
#include <cstdio>

#include "tools/zuda_tool.h"

namespace zuda::tool {

int RunProcedureFile(const Arguments&) {
  std::fputs("zuda-tool: run is not available yet\n", stderr);
  return err::kFeatureRemoved;
}

}  // namespace zuda::tool
