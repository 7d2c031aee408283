// The hook table: 25 callback slots (0..24) through which screens, procedures, relations and
// bracket expansion extend the evaluator without the expression library knowing them.
//
// A slot holds a generic function pointer and the signature it was registered with; the typed
// accessors below hand a function back only under the signature it was registered with, so a
// slot number that comes from application data (an Accept handler number, say) can never call
// a function through the wrong type: a mismatch reads as "no function".
//
// Invariants:
//  1. Registering a slot above 24 returns 255 and changes nothing; reading one gives none.
//  2. Registering a null function empties the slot.
//  3. The table is process-wide and starts empty; nothing here allocates.
#pragma once

#include <cstdint>

#include "core/strval.h"

namespace zuda {

inline constexpr uint16_t kHookSlots = 25;
inline constexpr uint16_t kHookRefused = 255;

// Slots with a fixed use.
namespace hook {
inline constexpr uint16_t kScreenField = 0;       // ScreenFieldHook (screen run time)
inline constexpr uint16_t kProcedure = 1;         // ProcedureHook (procedure executor)
inline constexpr uint16_t kUserFunction = 2;      // UserFunctionHook (installed by nobody)
inline constexpr uint16_t kRelation = 3;          // RelationHook (installed by nobody)
// Slots 4 .. 22 are left to the handlers that Accept dialogs choose by number (an application's
// ACCEPT_PRC% may name any of them); the run-time's own internal hooks sit at the top.
inline constexpr uint16_t kFieldReference = 23;   // NAME{FILE} references (data files)
}  // namespace hook

// The signature a function was registered with. Values below 256 are the ones declared here;
// other subsystems that take further slots pick their own values from 256 up.
enum class HookSignature : uint16_t {
  kNone = 0,
  kScreenField = 1,
  kProcedure = 2,
  kUserFunction = 3,
  kRelation = 4,
  kAcceptHandler = 6,  // handlers chosen by Accept dialogs; their type belongs to the screens
};

using HookFunction = void (*)();

// Screen field access for names beginning with "_". Mode 1 (and 2, the saved half): pushes and
// returns the field's text. Mode 5: writes the value on top of the string area into the field
// and returns the empty text. The error value kBadInputData (BADINPUTDATA) means "no screen field
// of that name" (the store then treats the name itself); other error values are failures.
inline constexpr uint16_t kScreenFieldRead = 1;
inline constexpr uint16_t kScreenFieldReadSaved = 2;
inline constexpr uint16_t kScreenFieldWrite = 5;
using ScreenFieldHook = StrVal (*)(StrVal name, uint16_t mode) noexcept;

// Runs procedure `name` with the argument text `arguments` under call flags `flags` (EXEC$
// passes 2); a procedure's result text is left as the last item of environment section 30.
using ProcedureHook = ErrCode (*)(StrVal name, StrVal arguments, uint16_t flags) noexcept;

// A call _NAME(...) that is neither a built-in nor an array: the indices as rounded integers.
// Pushes and returns the result text, or an error value.
using UserFunctionHook = StrVal (*)(StrVal name, const int16_t* indices,
                                    uint16_t count) noexcept;

// Alternative handler of FILEREL: file, the two numbers passed on, the flags and the remaining
// raw argument text. Returns the relation's status.
using RelationHook = ErrCode (*)(uint16_t file, int16_t first, int16_t second, uint16_t flags,
                                 StrVal rest) noexcept;

// ---- generic access ---------------------------------------------------------------------------

// The slot, or 255 for a slot above 24.
uint16_t HookRegister(HookFunction function, uint16_t slot, HookSignature signature) noexcept;
// The function of the slot whatever its signature; null for an empty slot or one above 24.
HookFunction HookGet(uint16_t slot) noexcept;
// The function when it was registered with `signature`, else null.
HookFunction HookGet(uint16_t slot, HookSignature signature) noexcept;
HookSignature HookSignatureOf(uint16_t slot) noexcept;
// Empties every slot (program end, tests).
void HookTableClear() noexcept;

// Typed registration and lookup under a signature: the function type F and its signature tag.
template <typename F>
uint16_t HookRegisterAs(F function, uint16_t slot, HookSignature signature) noexcept {
  return HookRegister(reinterpret_cast<HookFunction>(function), slot, signature);
}
template <typename F>
F HookGetAs(uint16_t slot, HookSignature signature) noexcept {
  return reinterpret_cast<F>(HookGet(slot, signature));
}

// ---- the slots of fixed use -------------------------------------------------------------------

inline uint16_t SetScreenFieldHook(ScreenFieldHook f) noexcept {
  return HookRegisterAs(f, hook::kScreenField, HookSignature::kScreenField);
}
inline ScreenFieldHook GetScreenFieldHook() noexcept {
  return HookGetAs<ScreenFieldHook>(hook::kScreenField, HookSignature::kScreenField);
}
inline uint16_t SetProcedureHook(ProcedureHook f) noexcept {
  return HookRegisterAs(f, hook::kProcedure, HookSignature::kProcedure);
}
inline ProcedureHook GetProcedureHook() noexcept {
  return HookGetAs<ProcedureHook>(hook::kProcedure, HookSignature::kProcedure);
}
inline uint16_t SetUserFunctionHook(UserFunctionHook f) noexcept {
  return HookRegisterAs(f, hook::kUserFunction, HookSignature::kUserFunction);
}
inline UserFunctionHook GetUserFunctionHook() noexcept {
  return HookGetAs<UserFunctionHook>(hook::kUserFunction, HookSignature::kUserFunction);
}
inline uint16_t SetRelationHook(RelationHook f) noexcept {
  return HookRegisterAs(f, hook::kRelation, HookSignature::kRelation);
}
inline RelationHook GetRelationHook() noexcept {
  return HookGetAs<RelationHook>(hook::kRelation, HookSignature::kRelation);
}

}  // namespace zuda
