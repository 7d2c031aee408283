// zuda-tool run FILE [FUNCTION [ARG...]]: compiles a procedure file (relative to the application
// folder, as every procedure file) and runs it headless: from its first statement, or the
// DEF_FN function FUNCTION with the ARGs as its arguments. Each ARG is an expression, evaluated
// as the arguments of a CALL statement are (so 'abc' is a text, 2*3 the number 6, and an empty
// ARG an omitted argument); LOCALVARS takes them in order.
//
// Output, one line on standard output:
//   text          the run's END value (a number in _PRECIS notation), possibly empty
//   E code text   an error: its code and the system's error text, which carries the failing
//                 statement ("Line: n (+ remmarks): ...") and any detail recorded
// The exit code is 0, or the code of the error.
#include <cstdio>
#include <string>
#include <vector>

#include "core/env_table.h"
#include "core/error_record.h"
#include "core/string_area.h"
#include "messages/report.h"
#include "procs/procedures.h"
#include "tools/zuda_tool.h"

namespace zuda::tool {
namespace {

StrVal view(const std::string& s) {
  return StrVal{s.data(), static_cast<uint16_t>(s.size() > 0xFFFF ? 0xFFFF : s.size())};
}

}  // namespace

int RunProcedureFile(const Arguments& arguments) {
  if (arguments.empty() || arguments[0].empty()) {
    std::fputs("zuda-tool: run needs a procedure file\n", stderr);
    return err::kBadCommandLine;
  }
  const std::string function = arguments.size() > 1 ? arguments[1] : std::string();
  std::vector<StrVal> values;
  for (size_t i = 2; i < arguments.size(); ++i) values.push_back(view(arguments[i]));
  if (values.size() > 64) {
    std::fputs("zuda-tool: run takes at most 64 arguments\n", stderr);
    return err::kBadCommandLine;
  }
  AreaFrame frame;
  ClearPendingMessage();
  ClearLastError();
  const ErrCode result =
      RunProcedureWithArguments(view(function), view(arguments[0]), prcflag::kReturnsValue,
                                values.data(), static_cast<uint16_t>(values.size()));
  std::string out;
  int exit_code = 0;
  if (result >= err::kFirstError) {
    out = "E " + std::to_string(result) + " ";
    AppendEscaped(ErrorText(result), &out);
    exit_code = result;
  } else {
    const StrVal value = EnvPopCopy(env::kWorkLists);
    if (!value.IsError()) AppendEscaped(value, &out);
  }
  out.push_back('\n');
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  ClearPendingMessage();
  ClearLastError();
  return exit_code;
}

}  // namespace zuda::tool
