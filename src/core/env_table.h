// The environment table: 39 sections of numbered text items in one memory block (owner tag 1).
//
// Layout of the block: 39 item counts (16 bits), then 2048 item lengths (16 bits), then the text
// area. Items are stored in section order and, within a section, in item order; an item's text
// starts where the previous item's ends. Sections 0..36 are stacks (read last, pop and truncate
// address the last item), 37 and 38 queues (they address item 0).
//
// Invariants:
//  1. Items in all sections together stay below 2048; text in use stays below 61361 bytes.
//  2. A write that would break either limit changes nothing and answers 159.
//  3. Views returned by EnvRead point into the block and are invalid after the next change of
//     any item: callers that keep a value copy it first.
#pragma once

#include "core/strval.h"

namespace zuda {

inline constexpr uint16_t kEnvSections = 39;
inline constexpr uint16_t kEnvMaxItems = 2048;
inline constexpr uint32_t kEnvBlockSize = 65535;
inline constexpr uint32_t kEnvTextCapacity = kEnvBlockSize - 2 * (kEnvSections + kEnvMaxItems);

// Section numbers with a fixed owner.
namespace env {
inline constexpr uint16_t kRuntime = 0;
inline constexpr uint16_t kMenuStack = 5;
inline constexpr uint16_t kSystemTexts = 9;
inline constexpr uint16_t kVarNames = 12;
inline constexpr uint16_t kTextValues = 13;
inline constexpr uint16_t kWorkLists = 30;
inline constexpr uint16_t kParamBlocks = 31;
inline constexpr uint16_t kArgumentStack = 35;
inline constexpr uint16_t kLineQueue = 37;
inline constexpr uint16_t kSecondQueue = 38;

// Items of section 0.
inline constexpr uint16_t kLang = 0;
inline constexpr uint16_t kCmdLine = 1;
inline constexpr uint16_t kApName = 2;
inline constexpr uint16_t kApDesc = 3;
inline constexpr uint16_t kLangModule = 4;
inline constexpr uint16_t kDocPath = 5;
inline constexpr uint16_t kDataPath = 6;
inline constexpr uint16_t kHelpPath = 7;
inline constexpr uint16_t kFuncList = 8;
inline constexpr uint16_t kButLabels = 9;
inline constexpr uint16_t kMaskParms = 10;
inline constexpr uint16_t kDatabase = 11;

// Items of section 9.
inline constexpr uint16_t kDeviceState = 0;
inline constexpr uint16_t kMessageTexts = 2;
inline constexpr uint16_t kKeywordPrefixes = 8;
inline constexpr uint16_t kPendingMessage = 9;
}  // namespace env

[[nodiscard]] ErrCode EnvCreate() noexcept;   // allocates and clears the block (owner tag 1)
[[nodiscard]] ErrCode EnvDestroy() noexcept;  // gives the block back
bool EnvExists() noexcept;

// View of item i of section s; "" at or beyond the count (and for a bad address, recorded).
[[nodiscard]] StrVal EnvRead(uint16_t section, uint16_t item) noexcept;
// Replaces item i, extending the section with empty items up to i. kStrOutBound when a limit would
// be passed (nothing changes; LastError kLoadStrError in area 2 when clear), or for a bad address
// (kStrOutBound in area 14). An error value as text gives its code.
[[nodiscard]] ErrCode EnvWrite(uint16_t section, uint16_t item, StrVal text) noexcept;
[[nodiscard]] ErrCode EnvAppend(uint16_t section, StrVal text) noexcept;
[[nodiscard]] StrVal EnvReadLast(uint16_t section) noexcept;
[[nodiscard]] ErrCode EnvDelete(uint16_t section, uint16_t item) noexcept;
[[nodiscard]] ErrCode EnvPop(uint16_t section) noexcept;
// Pushes a copy of the item that pop removes on the string area, then removes it.
StrVal EnvPopCopy(uint16_t section) noexcept;
[[nodiscard]] ErrCode EnvTruncate(uint16_t section, uint16_t count) noexcept;
uint16_t EnvCount(uint16_t section) noexcept;
// Items and text bytes in use in the whole table.
uint16_t EnvItemsInUse() noexcept;
uint32_t EnvTextInUse() noexcept;
// A number that moves on with every change of an item of the section and with the creation
// and destruction of the table: data derived from a section stays current while it is equal.
namespace env_internal {
extern uint32_t g_section_version[kEnvSections];  // only the table changes them
}  // namespace env_internal
inline uint32_t EnvSectionVersion(uint16_t section) noexcept {
  return section < kEnvSections ? env_internal::g_section_version[section] : 0;
}

}  // namespace zuda
