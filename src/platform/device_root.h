// The device root: how a device path ("\APPS\DICC.DAT", "C:\x.txt", "x.txt") names a Linux file.
//
// The Linux folder that stands for the device's "\" is ZUDA_ROOT, else $XDG_DATA_HOME/zuda, else
// ~/.local/share/zuda; it is created when missing and fixed on first use (SetDeviceRoot changes
// it, for tests and for the tool's --root).
//
// Mapping of a device path:
//  1. A drive part (up to a ":" that comes before any separator) is dropped; "\" and "/" both
//     separate; empty parts and "." are skipped. A leading separator changes nothing: the device
//     has no current folder, so "x.txt" and "\x.txt" are the same file.
//  2. ".." leaves the last part; at the root it stays at the root. Nothing outside the root is
//     ever named (a Linux absolute path is just a device path under the root).
//     Symbolic links inside the root are followed as they are while they lead to a place inside
//     the root; a path that leads outside it through a link (also a link to a name not made
//     yet) is refused (kBadInputData, outside_root set). Only paths that went through a link are
//     followed that way, so the check costs nothing for the others.
//  3. Each part gets the platform-text rule (accented vowels become plain ones), then is turned
//     from Windows-1252 into UTF-8.
//  4. Each part is looked up without regard to case (Windows-1252 letters): an exact match
//     wins, else the smallest of the case-blind matches; a part that is not found keeps the
//     case it was given, so a new file takes the case it is given inside folders found
//     case-blindly.
//  5. Control bytes and the bytes < > : " | ? * are refused in a part (kBadInputData); a pattern
//     keeps
//     * and ? in its last part.
//
// No routine allocates from the heap: paths are built in a fixed buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/strval.h"

namespace zuda {

inline constexpr size_t kLinuxPathMax = 4096;

// A Linux path built by the mapping: NUL-terminated text and where its last part starts.
struct LinuxPath {
  char text[kLinuxPathMax];
  size_t length = 0;
  size_t last_start = 0;     // offset of the last part (== length when the path is the root)
  bool last_found = false;   // the last part names an existing entry (found case-blindly)
  bool outside_root = false; // refused: a symbolic link leads it outside the root
};

// The root folder (absolute, without a trailing "/"); "" when it cannot be made.
const char* DeviceRoot() noexcept;
// Uses folder (a Linux path; created when missing) as the root from now on; an empty folder
// goes back to the environment's choice. 0, or kFileNotFound when the folder cannot be made.
[[nodiscard]] ErrCode SetDeviceRoot(std::string_view folder) noexcept;

// Maps a device path to a Linux path. 0, kBadInputData for a bad name or one too long,
// kFileNotFound when there is no root. Without look_up_last the last part keeps the case it is
// given (last_found then tells whether exactly that name exists).
[[nodiscard]] ErrCode MapDevicePath(StrVal path, LinuxPath* out, bool look_up_last = true) noexcept;

// Maps the folder of a pattern and hands back its last part: `out` names the folder (its
// last_start/last_found describe the folder), `pattern` receives the last part in device form
// (Windows-1252, platform-text rule applied; * and ? allowed), at most `size` bytes.
[[nodiscard]] ErrCode MapDevicePattern(StrVal path, LinuxPath* out, char* pattern, size_t size,
                         size_t* pattern_length) noexcept;

// Whether the Linux path, its links followed (a name that does not exist yet: its folder), lies
// inside the root. A path that cannot be followed (a loop of links) counts as outside.
bool LinuxPathInsideRoot(const char* path) noexcept;

// The device form (Windows-1252) of a name found in a Linux folder; false when the name is not
// valid UTF-8 or holds a character that Windows-1252 lacks (such a name cannot be reached from
// the device). Writes at most size bytes.
bool LinuxNameToDevice(std::string_view utf8, char* out, size_t size, size_t* length) noexcept;

// Case-blind comparison and matching of device names (Windows-1252 letters).
uint8_t DeviceFoldByte(uint8_t byte) noexcept;
bool DeviceNameEqual(std::string_view a, std::string_view b) noexcept;
// * matches any run, ? one byte; a pattern ending in ".*" also matches a name without a dot
// ("*.*" matches every name).
bool DevicePatternMatch(std::string_view pattern, std::string_view name) noexcept;

}  // namespace zuda
