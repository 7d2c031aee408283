// Bracket expansion in texts: the templates of menus, screens, reports, procedures and MACRO$.
//
// A part of a text written between "[" and "]" is replaced by a value: the value of a parameter
// (of a parameter text handed in, or of the command line) or of an expression. The innermost
// pair is always found first: the search takes the first "]" and the nearest "[" before it, so
// in "[A[B]]" the part B is expanded before A. Two companions belong here: the escapes "\{" and
// "\}" that put literal brackets into an expanded text, and the "[$]" marker substitution.
//
// Invariants:
//  1. Every text result is pushed on the string area as one new string above the caller's top;
//     on error nothing survives and the error value carries the code.
//  2. A text never grows beyond 65535 bytes (146, STRINGTOOLONG) and an expansion that keeps
//     producing new brackets under kBracketRepeat stops after kMaxBracketReplacements
//     replacements (kLoopFailure, Loop Failure) instead of running for ever.
//  3. Nothing here allocates from the heap.
#pragma once

#include <cstdint>

#include "core/strval.h"

namespace zuda {

// Expansion flags (bit values).
namespace bracket {
inline constexpr uint16_t kAnywhere = 1;      // brackets inside quoted stretches count too
inline constexpr uint16_t kNoTrim = 2;        // the value keeps its blanks and tabs at both ends
inline constexpr uint16_t kParameters = 4;    // a parameter name first, evaluated only when absent
inline constexpr uint16_t kEmptyNumber = 16;  // a number whose text is empty stays empty (not "0")
inline constexpr uint16_t kQuote = 32;        // the value is put in single quotes
inline constexpr uint16_t kDoubleQuote = 64;  // with kQuote: double quotes
inline constexpr uint16_t kRepeat = 128;      // after a replacement search again from the start
inline constexpr uint16_t kUnescape = 256;    // finally "\{" and "\}" become "[" and "]"
// Common combinations.
inline constexpr uint16_t kProcedureText = kAnywhere;                             // 1
inline constexpr uint16_t kLayoutField = kAnywhere | kParameters | kEmptyNumber;  // 21
inline constexpr uint16_t kReportParameters = 0;
}  // namespace bracket

inline constexpr uint32_t kMaxBracketReplacements = 10000;

// Pushed: the text with its bracketed parts replaced (see the flags). `parameters` is the
// parameter text of kParameters (keyword items NAME=value or NAME:value). An evaluation error
// inside brackets ends the expansion with that error; quoting a value that holds both quote
// characters gives kBadInputData (BADINPUTDATA).
StrVal ExpandBrackets(StrVal text, uint16_t flags, StrVal parameters) noexcept;
inline StrVal ExpandBrackets(StrVal text, uint16_t flags) noexcept {
  return ExpandBrackets(text, flags, kEmptyText);
}

// Pushed: "\{" becomes "[" and "\}" becomes "]"; a doubled brace after the backslash loses one
// brace and the escape stays literal ("\{{" becomes "\{", "\}}" becomes "\}").
StrVal UnescapeBrackets(StrVal text) noexcept;

// Pushed: every "[$]" of the text replaced by the value.
StrVal SubstituteMarker(StrVal text, StrVal value) noexcept;

// Installs the expansion where the built-ins reach it: the expansion with a parameter text that
// MACRO$ calls. Called once at start-up; calling again changes nothing.
void InstallBracketExpansion() noexcept;

}  // namespace zuda
