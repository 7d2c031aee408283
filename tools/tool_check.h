// zuda-tool check: reads the files of an application folder as the run-time would and names
// every problem with its file and line.
#pragma once

#include "tools/zuda_tool.h"

namespace zuda::tool {

// check: one line "FILE:LINE: code text" per problem on standard output; the exit code is 0 when
// there is none, else the highest code found.
int ToolCheck(const Arguments& arguments);

}  // namespace zuda::tool
