// The built-in functions of the expression language that need neither data files, procedures nor
// screens, and their registration into the function table of functions.h.
//
// Groups (one file each): text (builtins_text.cpp), numbers, dates and conditionals
// (builtins_numbers.cpp), the environment table, macros and variables (builtins_environment.cpp),
// the in-memory sorted lists of SORT$ (builtins_lists.cpp), plain files (builtins_files.cpp).
// The record functions (FILEFIND, FILEREL, FILELOCATE, IER, KEY$, file sets of FILESEL, data
// files in FN#FLEN) belong to the data-file subsystem, which registers its own functions over
// these at start-up. Until it does, FILEFIND, FILEREL, FILELOCATE and IER stay unregistered (the
// evaluator answers 148, FEATUREREMOVED, with the function's name as pending message), a file
// set answers the same, KEY$ gives the empty text (the key of a file that resolves to none) and
// FN#FLEN counts the bytes of the file so named.
//
// Every function follows one pattern: check the argument count (kSyntaxError outside the range),
// take the arguments from the last to the first with their defaults and kinds (128 for a wrong
// kind), compute, push one value. On failure the code of 128 or more is returned and the evaluator
// releases whatever was pushed.
#pragma once

#include <cstdint>

#include "core/strval.h"
#include "expr/functions.h"

namespace zuda {

// Registers every built-in of this file's groups (and the placeholders of the record functions).
// Called once at start-up, before the data-file subsystem registers its own; safe to call again.
void InstallBuiltins() noexcept;

// Bracket expansion with a parameter text, as MACRO$ needs it (flag 4: bracketed names are first
// looked up in `parameters`). The bracket expansion module installs it at start-up; until then
// MACRO$ answers kFeatureRemoved with "MACRO$()".
using BracketParameterExpansion = StrVal (*)(StrVal text, uint16_t flags,
                                             StrVal parameters) noexcept;
void SetBracketParameterExpansion(BracketParameterExpansion expansion) noexcept;
BracketParameterExpansion GetBracketParameterExpansion() noexcept;

// FN#ACUM's bound: the rounds that all FN#ACUM loops of one evaluation make together (the
// outermost FN#ACUM and every one nested in its terms and conditions, through procedures too)
// are at most `rounds` (kDefaultAccumulationRounds unless set; 0 restores the default); the
// round after them fails with kLoopFailure (Loop Failure, "FN#ACUM" pending).
inline constexpr uint32_t kDefaultAccumulationRounds = 1000000;
void SetAccumulationRoundLimit(uint32_t rounds) noexcept;
// Called before every round of every FN#ACUM loop when set (null removes it): a result other
// than 0 ends the loop with that code. For a caller that bounds the work of more than one
// evaluation together.
using AccumulationRoundCheck = ErrCode (*)() noexcept;
void SetAccumulationRoundCheck(AccumulationRoundCheck check) noexcept;

// ---- shared by the groups ---------------------------------------------------------------------
namespace builtins {

// kSyntaxError (SINTAXERROR) when the call's evaluated argument count lies outside low..high.
[[nodiscard]] ErrCode CheckCount(const BuiltinCall& call, uint16_t low, uint16_t high) noexcept;
// Pushes a number value (the scaled integer); 0 or the area's error.
[[nodiscard]] ErrCode PushNumber(int32_t scaled) noexcept;
// Pushes the whole number n as a value (n x 10^_PRECIS).
[[nodiscard]] ErrCode PushWholeNumber(int32_t n) noexcept;
// Pushes a copy of the text (or hands on its error); 0 or the code.
[[nodiscard]] ErrCode PushText(StrVal text) noexcept;
// The code of a text result: 0 when it is a text, else its code (kOutOfMemory for a bare null).
[[nodiscard]] ErrCode ResultOf(StrVal text) noexcept;
// kFeatureRemoved (FEATUREREMOVED) with the text as pending message.
[[nodiscard]] ErrCode Unavailable(StrVal feature) noexcept;
// A number argument rounded to a whole number with rdiv(value, P) in 32 bits (positions and
// lengths of files, which pass 32767).
[[nodiscard]] ErrCode TakeWholeNumber(BuiltinCall& call, uint16_t n, int32_t default_value,
                        int32_t* value) noexcept;

void RegisterTextBuiltins() noexcept;
void RegisterNumberBuiltins() noexcept;
void RegisterEnvironmentBuiltins() noexcept;
void RegisterListBuiltins() noexcept;
void RegisterFileBuiltins() noexcept;

}  // namespace builtins
}  // namespace zuda
