// zuda-tool check; see tool_check.h.
#include "tools/tool_check.h"

#include <cstdio>

namespace zuda::tool {

int ToolCheck(const Arguments& arguments) {
  (void)arguments;
  return 0;
}

}  // namespace zuda::tool
