// The procedures workload: a DO ... LOOP_UNTIL loop of n passes that sums a number, as a
// procedure file run by zuda's procedure executor (compiled from the file, then run) and as
// the same loop in an embedded Lua 5.4 (compiled from the text, then run): step "loop" over
// global variables, as zuda's variables are, and step "loop (locals)" over Lua's local
// variables, the fastest form of the loop in Lua. zuda runs once and gives its time to both
// steps. Each pass is three statements: the sum, the count and the loop condition.
//
// The check is the sum in hundredths plus the pass count.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <lua5.4/lua.hpp>

#include "core/blocks.h"
#include "core/env_table.h"
#include "core/record_table.h"
#include "core/string_area.h"
#include "expr/builtins.h"
#include "expr/eval.h"
#include "expr/store.h"
#include "format/language.h"
#include "platform/device_root.h"
#include "expr/brackets.h"
#include "procs/procedures.h"
#include "bench_support.h"
#include "zuda_bench.h"

namespace zuda::bench {
namespace {

std::string zudaProcedure(uint32_t n) {
  return "; sums 1.25 on every pass\r\n"
         "N#=0\r\n"
         "S#=0\r\n"
         "DO\r\n"
         "S#=S#+1.25\r\n"
         "N#=N#+1\r\n"
         "LOOP_UNTIL N#>=" + std::to_string(n) + "\r\n";
}

// The loop over globals, or over locals that the chunk returns at its end.
std::string luaProcedure(uint32_t n, bool locals) {
  const char* declare = locals ? "local " : "";
  return std::string(declare) + "N=0\n" + declare + "S=0\n" +
         "repeat\n"
         "  S=S+1.25\n"
         "  N=N+1\n"
         "until N>=" + std::to_string(n) + "\n" + (locals ? "return S, N\n" : "");
}

bool zudaRun(uint32_t n, SideResult* result) {
  const Clock::time_point start = Clock::now();
  const ErrCode e = RunProcedure(kEmptyText, Lit("SUMLOOP.PRC"), 0);
  const double seconds = Since(start);
  if (e != 0) return Fail(result, "the procedure: %u", e);
  int32_t sum = 0;
  int32_t passes = 0;
  if (EvaluateNumber(Lit("S#"), &sum) != 0 || EvaluateNumber(Lit("N#"), &passes) != 0) {
    return Fail(result, "S# or N# unreadable");
  }
  // N# is a scaled number: passes in hundredths.
  const uint64_t check = static_cast<uint64_t>(sum) + static_cast<uint64_t>(passes / 100);
  AddStep(result, "loop", n, seconds, check);
  AddStep(result, "loop (locals)", n, seconds, check);
  return true;
}

}  // namespace

bool ZudaProcedure(uint32_t n, Durability, SideResult* result) {
  const std::string root = MakeFolder("procs");
  if (root.empty()) return Fail(result, "no temporary folder");
  WriteRootFile(root, "bench/SUMLOOP.PRC", zudaProcedure(n));
  bool started = false;
  const bool ok = WithRuntime(
      root, kRecordTable | kEvaluator | kBrackets,
      [&] {
        (void)WriteLanguageParameters();
        (void)EnvWrite(env::kRuntime, env::kDocPath, Lit("\\bench"));
        const bool ran = zudaRun(n, result);
        UnloadAllProcedures();
        return ran;
      },
      &started);
  if (!started) Fail(result, "the run-time did not start");
  RemoveFolder(root);
  return ok;
}

bool LuaProcedure(uint32_t n, Durability, SideResult* result) {
  for (const bool locals : {false, true}) {
    lua_State* lua = luaL_newstate();
    if (lua == nullptr) return Fail(result, "no Lua state");
    luaL_openlibs(lua);
    const std::string text = luaProcedure(n, locals);
    const Clock::time_point start = Clock::now();
    const int rc = luaL_dostring(lua, text.c_str());
    const double seconds = Since(start);
    if (rc != LUA_OK) {
      Fail(result, "the loop: %s", lua_tostring(lua, -1));
      lua_close(lua);
      return false;
    }
    if (!locals) {
      lua_getglobal(lua, "S");
      lua_getglobal(lua, "N");
    }
    // S and N are the two values on top of the stack now.
    const uint64_t check = static_cast<uint64_t>(std::llround(lua_tonumber(lua, -2) * 100.0)) +
                           static_cast<uint64_t>(lua_tointeger(lua, -1));
    lua_close(lua);
    AddStep(result, locals ? "loop (locals)" : "loop", n, seconds, check);
  }
  return true;
}

}  // namespace zuda::bench
