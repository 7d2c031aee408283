// The expressions workload: n evaluations of a fixed mix of five expressions (arithmetic, a
// comparison, text concatenation, FN$MIDS and an assignment), on zuda's evaluator and on an
// embedded Lua 5.4 with the same mix written in Lua over global variables.
//
// Lua runs each expression as a function compiled once (its normal way of working), called
// from C through lua_pcall so that both sides pay a call from the host per evaluation: step
// "mix" over global variables, as zuda's variables are; step "mix (locals)" with the variables
// as locals of the chunk that made the functions (upvalues), the fastest form in Lua; step
// "mix (reparsed)" compiling each expression text on every evaluation. zuda runs the mix once
// and gives its time to all three steps.
//
// The check adds every number result in hundredths (truth as 100 or 0, as zuda's comparisons
// give it) and the length of every text result, then the final total in hundredths.
#include <cmath>
#include <lua5.4/lua.hpp>

#include "core/blocks.h"
#include "core/env_table.h"
#include "core/string_area.h"
#include "expr/builtins.h"
#include "expr/eval.h"
#include "expr/store.h"
#include "format/language.h"
#include "bench_support.h"
#include "zuda_bench.h"

namespace zuda::bench {
namespace {

constexpr int kMixSize = 5;
constexpr StrVal kZudaSetup = Lit("A#=12.5;B#=4;C$='CUSTOMER';D$='NAME';TOTAL#=0");
const StrVal kZudaMix[kMixSize] = {
    Lit("(A#+7)*3-B#/2"),
    Lit("A#*2>B#+20"),
    Lit("C$+' '+D$+'!'"),
    Lit("FN$MIDS(C$;2;4)"),
    Lit("TOTAL#=TOTAL#+1.25"),
};
constexpr char kLuaSetup[] = "A=12.5 B=4 C='CUSTOMER' D='NAME' TOTAL=0";
// The mix over locals: the chunk returns the five expressions as functions and a sixth that
// reads the total.
constexpr char kLuaLocalMix[] =
    "local A, B, C, D, TOTAL = 12.5, 4, 'CUSTOMER', 'NAME', 0\n"
    "local sub = string.sub\n"
    "return function() return (A+7)*3-B/2 end,\n"
    "  function() return A*2>B+20 end,\n"
    "  function() return C..' '..D..'!' end,\n"
    "  function() return sub(C,2,5) end,\n"
    "  function() TOTAL=TOTAL+1.25 return TOTAL end,\n"
    "  function() return TOTAL end\n";
constexpr const char* kLuaMix[kMixSize] = {
    "return (A+7)*3-B/2",
    "return A*2>B+20",
    "return C..' '..D..'!'",
    "return string.sub(C,2,5)",
    "TOTAL=TOTAL+1.25 return TOTAL",
};

// zuda: the value on top of the string area as a check contribution.
uint64_t zudaValueCheck(uint16_t kind) {
  const StrVal top = AreaTopString();
  if (kind == kKindText) return top.length;
  return static_cast<uint64_t>(static_cast<int64_t>(NumberValue(top)));
}

bool zudaRun(uint32_t n, SideResult* result) {
  if (Execute(kZudaSetup) != 0) return Fail(result, "the setup expression failed");
  const uint32_t rounds = n / kMixSize;
  uint64_t check = 0;
  const Clock::time_point start = Clock::now();
  for (uint32_t r = 0; r < rounds; ++r) {
    for (const StrVal& expression : kZudaMix) {
      AreaFrame frame;
      uint16_t kind = 0;
      const ErrCode e = Evaluate(expression, &kind);
      if (e > kKindText) return Fail(result, "%.*s gave %u", expression.length, expression.text, e);
      check += zudaValueCheck(kind);
    }
  }
  const double seconds = Since(start);
  int32_t total = 0;
  if (EvaluateNumber(Lit("TOTAL#"), &total) != 0) return Fail(result, "TOTAL# unreadable");
  check += static_cast<uint64_t>(static_cast<int64_t>(total));
  for (const char* step : {"mix", "mix (locals)", "mix (reparsed)"}) {
    AddStep(result, step, static_cast<uint64_t>(rounds) * kMixSize, seconds, check);
  }
  return true;
}

// ---- Lua ---------------------------------------------------------------------------------

uint64_t luaValueCheck(lua_State* lua) {
  switch (lua_type(lua, -1)) {
    case LUA_TBOOLEAN: return lua_toboolean(lua, -1) ? 100 : 0;
    case LUA_TSTRING: return lua_rawlen(lua, -1);
    case LUA_TNUMBER:
      return static_cast<uint64_t>(std::llround(lua_tonumber(lua, -1) * 100.0));
    default: return 0;
  }
}

bool luaFail(SideResult* result, lua_State* lua, const char* what) {
  return Fail(result, "%s: %s", what, lua_tostring(lua, -1));
}

// Runs the mix with the chunks compiled once (reparse false) or on every evaluation.
bool luaMix(lua_State* lua, uint32_t rounds, bool reparse, uint64_t* check, double* seconds,
            SideResult* result) {
  if (luaL_dostring(lua, kLuaSetup) != LUA_OK) return luaFail(result, lua, "the setup");
  int compiled[kMixSize];
  for (int i = 0; i < kMixSize; ++i) {
    if (luaL_loadstring(lua, kLuaMix[i]) != LUA_OK) return luaFail(result, lua, kLuaMix[i]);
    compiled[i] = luaL_ref(lua, LUA_REGISTRYINDEX);
  }
  *check = 0;
  const Clock::time_point start = Clock::now();
  for (uint32_t r = 0; r < rounds; ++r) {
    for (int i = 0; i < kMixSize; ++i) {
      if (reparse) {
        if (luaL_loadstring(lua, kLuaMix[i]) != LUA_OK) return luaFail(result, lua, kLuaMix[i]);
      } else {
        lua_rawgeti(lua, LUA_REGISTRYINDEX, compiled[i]);
      }
      if (lua_pcall(lua, 0, 1, 0) != LUA_OK) return luaFail(result, lua, kLuaMix[i]);
      *check += luaValueCheck(lua);
      lua_pop(lua, 1);
    }
  }
  *seconds = Since(start);
  lua_getglobal(lua, "TOTAL");
  *check += luaValueCheck(lua);
  lua_pop(lua, 1);
  for (const int ref : compiled) luaL_unref(lua, LUA_REGISTRYINDEX, ref);
  return true;
}

// Runs the mix over locals: the functions of kLuaLocalMix, each called from C.
bool luaLocalMix(lua_State* lua, uint32_t rounds, uint64_t* check, double* seconds,
                 SideResult* result) {
  constexpr int kFunctions = kMixSize + 1;
  if (luaL_loadstring(lua, kLuaLocalMix) != LUA_OK ||
      lua_pcall(lua, 0, kFunctions, 0) != LUA_OK) {
    return luaFail(result, lua, "the local mix");
  }
  int functions[kFunctions];
  for (int i = kFunctions - 1; i >= 0; --i) functions[i] = luaL_ref(lua, LUA_REGISTRYINDEX);
  *check = 0;
  const Clock::time_point start = Clock::now();
  for (uint32_t r = 0; r < rounds; ++r) {
    for (int i = 0; i < kMixSize; ++i) {
      lua_rawgeti(lua, LUA_REGISTRYINDEX, functions[i]);
      if (lua_pcall(lua, 0, 1, 0) != LUA_OK) return luaFail(result, lua, "the local mix");
      *check += luaValueCheck(lua);
      lua_pop(lua, 1);
    }
  }
  *seconds = Since(start);
  lua_rawgeti(lua, LUA_REGISTRYINDEX, functions[kMixSize]);
  if (lua_pcall(lua, 0, 1, 0) != LUA_OK) return luaFail(result, lua, "the local total");
  *check += luaValueCheck(lua);
  lua_pop(lua, 1);
  for (const int ref : functions) luaL_unref(lua, LUA_REGISTRYINDEX, ref);
  return true;
}

}  // namespace

bool ZudaExpressions(uint32_t n, Durability, SideResult* result) {
  bool started = false;
  const bool ok = WithRuntime(
      "", kEvaluator,
      [&] {
        (void)WriteLanguageParameters();
        return zudaRun(n, result);
      },
      &started);
  if (!started) Fail(result, "the run-time did not start");
  return ok;
}

bool LuaExpressions(uint32_t n, Durability, SideResult* result) {
  const uint32_t rounds = n / kMixSize;
  const uint64_t operations = static_cast<uint64_t>(rounds) * kMixSize;
  bool ok = true;
  // The steps in zuda's order: globals, locals, reparsed.
  for (const int form : {0, 1, 2}) {
    lua_State* lua = luaL_newstate();
    if (lua == nullptr) return Fail(result, "no Lua state");
    luaL_openlibs(lua);
    uint64_t check = 0;
    double seconds = 0;
    ok = form == 1 ? luaLocalMix(lua, rounds, &check, &seconds, result)
                   : luaMix(lua, rounds, form == 2, &check, &seconds, result);
    lua_close(lua);
    if (!ok) break;
    static const char* const kSteps[] = {"mix", "mix (locals)", "mix (reparsed)"};
    AddStep(result, kSteps[form], operations, seconds, check);
  }
  return ok;
}

}  // namespace zuda::bench
