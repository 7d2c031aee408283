// Registration of the built-ins and the helpers the groups share; see builtins.h.
#include "expr/builtins.h"

#include "core/error_record.h"
#include "core/string_area.h"
#include "expr/eval.h"

namespace zuda {
namespace {

// Null until the setter runs, so a caller tests it before calling, as fnMacro does.
BracketParameterExpansion g_parameter_expansion = nullptr;

}  // namespace

void SetBracketParameterExpansion(BracketParameterExpansion expansion) noexcept {
  g_parameter_expansion = expansion;
}

BracketParameterExpansion GetBracketParameterExpansion() noexcept {
  return g_parameter_expansion;
}

void InstallBuiltins() noexcept {
  builtins::RegisterTextBuiltins();
  builtins::RegisterNumberBuiltins();
  builtins::RegisterEnvironmentBuiltins();
  builtins::RegisterListBuiltins();
  builtins::RegisterFileBuiltins();
}

namespace builtins {

// Both bounds are inclusive; equal bounds demand an exact count, as fnWrite does with 3 and 3.
ErrCode CheckCount(const BuiltinCall& call, uint16_t low, uint16_t high) noexcept {
  return (call.count < low || call.count > high) ? err::kSyntaxError : 0;
}

ErrCode PushNumber(int32_t scaled) noexcept { return ResultOf(PushNumberValue(scaled)); }

ErrCode PushWholeNumber(int32_t n) noexcept {
  // The product is formed in 64 bits because a signed 32-bit overflow would be undefined. With a
  // factor of 100, 30000000 gives 3000000000, which is stored as -1294967296; fnFileLength caps
  // its size first to avoid this.
  const int64_t scaled = static_cast<int64_t>(n) * PrecisionFactor();
  // Numbers wrap at 32 bits like every other arithmetic of the language.
  return PushNumber(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(scaled))));
}

ErrCode PushText(StrVal text) noexcept {
  // Checked before copying, so callers can pass a read result straight in and get its own code
  // back.
  if (const ErrCode e = ResultOf(text)) return e;
  return ResultOf(AreaPushCopy(text));
}

ErrCode ResultOf(StrVal text) noexcept {
  const ErrCode e = StrCheck(text);
  if (e == 0) return 0;
  return e == kNotFound ? err::kOutOfMemory : e;
}

ErrCode Unavailable(StrVal feature) noexcept {
  return SetPendingMessage(err::kFeatureRemoved, feature, false);
}

ErrCode TakeWholeNumber(BuiltinCall& call, uint16_t n, int32_t default_value,
                        int32_t* value) noexcept {
  int32_t scaled = 0;
  // The default stays out of this call because it is whole, not scaled: at factor 100, a -1 passed
  // here would round to 0. On failure *value is left untouched.
  if (const ErrCode e = TakeNumber(call, n, 0, &scaled)) return e;
  *value = ArgumentGiven(call, n) ? RDiv(scaled, PrecisionFactor()) : default_value;
  return 0;
}

}  // namespace builtins
}  // namespace zuda
