// zuda-tool run FILE [FUNCTION [ARG...]]: compiles a procedure file and runs it headless: from
// its first statement, or the DEF_FN function FUNCTION with the ARGs as its arguments. Each ARG
// is an expression, evaluated as the arguments of a CALL statement are (so 'abc' is a text, 2*3
// the number 6, and an empty ARG an omitted argument); LOCALVARS takes them in order.
//
// FILE without a folder part is a procedure file of the application folder, as everywhere in
// the system; a FILE with one ("\L.PRC", "tools\L.PRC", "C:\x\L.PRC") is the device path as
// given. Only the compile sees that path: the procedure runs with the application folder as
// always.
//
// Output, one line on standard output, in the form of `eval`:
//   T text        the text the run ends with (END's value; a number in _PRECIS notation),
//                 possibly empty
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

constexpr size_t kMaxArguments = 64;

StrVal view(const std::string& s) {
  return StrVal{s.data(), static_cast<uint16_t>(s.size() > 0xFFFF ? 0xFFFF : s.size())};
}

bool hasFolderPart(const std::string& file) {
  return file.find_first_of("\\/:") != std::string::npos;
}

// Compiles the file by the path as given: the application folder that the compile joins in
// front of every name is empty while it runs, and put back afterwards. The compile's result
// (the procedure's index, or an error of 122 and above).
ErrCode compileByPath(const std::string& file) {
  AreaFrame frame;
  const StrVal folder = AreaPushCopy(EnvRead(env::kRuntime, env::kDocPath));
  if (const ErrCode e = StrCheck(folder)) return e;
  if (const ErrCode e = EnvWrite(env::kRuntime, env::kDocPath, kEmptyText)) return e;
  const ErrCode compiled = CompileProcedureFile(view(file));
  const ErrCode restored = EnvWrite(env::kRuntime, env::kDocPath, folder);
  if (compiled >= err::kUserCanceled) return compiled;
  return restored != 0 ? restored : compiled;
}

// The procedure compiled from a path: run whole or its function, then unloaded, as a run by
// name does.
ErrCode runByPath(const std::string& file, const std::string& function,
                  const std::vector<StrVal>& values) {
  const ErrCode compiled = compileByPath(file);
  if (compiled >= err::kUserCanceled) return compiled;
  const CompiledProcedure* procedure = ProcedureAt(compiled);
  if (procedure == nullptr) return err::kInternalError;
  const void* block = procedure->block;
  const ErrCode result =
      function.empty()
          ? RunCompiledProcedure(compiled, prcflag::kReturnsValue)
          : RunProcedureWithArguments(view(function), kEmptyText, prcflag::kReturnsValue,
                                      values.data(), static_cast<uint16_t>(values.size()));
  // The run may have compiled and unloaded others: the procedure is found by its block.
  for (uint16_t i = 0; i < ProcedureCount(); ++i) {
    const CompiledProcedure* p = ProcedureAt(i);
    if (p != nullptr && p->block == block) {
      const ErrCode unloaded = UnloadProcedure(i);
      return result != 0 ? result : unloaded;
    }
  }
  return result;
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
  if (values.size() > kMaxArguments) {
    std::fputs("zuda-tool: run takes at most 64 arguments\n", stderr);
    return err::kBadCommandLine;
  }
  if (function.empty() && !values.empty()) {
    std::fputs("zuda-tool: arguments are for a FUNCTION of the file\n", stderr);
    return err::kBadCommandLine;
  }
  AreaFrame frame;
  ClearPendingMessage();
  ClearLastError();
  const ErrCode result =
      hasFolderPart(arguments[0])
          ? runByPath(arguments[0], function, values)
          : RunProcedureWithArguments(view(function), view(arguments[0]), prcflag::kReturnsValue,
                                      values.data(), static_cast<uint16_t>(values.size()));
  std::string out;
  int exit_code = 0;
  if (result >= err::kFirstError) {
    out = "E " + std::to_string(result) + " ";
    AppendEscaped(ErrorText(result), &out);
    exit_code = result;
  } else {
    out = "T ";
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
