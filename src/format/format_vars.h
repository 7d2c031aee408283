// System integers the formatter reads: precision, the century rule, status flags.
//
// The formatter sits below the variable store, so it cannot call it directly. The store installs
// a reader at initialisation; until then (and in tests that install none) the formatter answers
// the built-in defaults: _PRECIS 2, _BYEAR 2000, _BKYEAR 80, every other number 0.
//
// Invariants:
//   1. FormatSystemInteger never fails and never touches the string area.
//   2. Installing nullptr restores the built-in defaults.
#pragma once

#include <cstdint>

namespace zuda {

// Numbers of the system integers the formatter reads.
inline constexpr uint16_t kSysAuxStat = 0;  // _AUXSTAT
inline constexpr uint16_t kSysPrecis = 32;  // _PRECIS: decimal places of a number
inline constexpr uint16_t kSysBYear = 33;   // _BYEAR: first year of the base century
inline constexpr uint16_t kSysBkYear = 34;  // _BKYEAR: two-digit years below this go forward
inline constexpr uint16_t kSysDx = 35;      // _DX

// Built-in defaults answered while no reader is installed.
inline constexpr int16_t kDefaultPrecis = 2;
inline constexpr int16_t kDefaultBYear = 2000;
inline constexpr int16_t kDefaultBkYear = 80;

using SystemIntegerReader = int16_t (*)(uint16_t number) noexcept;

// Installs the reader the formatter asks for system integers (nullptr: built-in defaults).
void SetSystemIntegerReader(SystemIntegerReader reader) noexcept;

// The value of system integer `number`, from the installed reader or the built-in defaults.
int16_t FormatSystemInteger(uint16_t number) noexcept;

// The built-in default of system integer `number` (what is answered with no reader installed).
int16_t FormatDefaultSystemInteger(uint16_t number) noexcept;

}  // namespace zuda
