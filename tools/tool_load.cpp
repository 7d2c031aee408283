// zuda-tool load: inserts records read from standard input into a data file.
#include <cstdio>

#include "tools/zuda_tool.h"

namespace zuda::tool {

int ToolLoad(const Arguments&) {
  std::fputs("zuda-tool: load is not available yet\n", stderr);
  return err::kFeatureRemoved;
}

}  // namespace zuda::tool
