// Device paths: joining, splitting, resolving, file kinds, temporary names, folder search.
//
// A device path uses the backslash as separator; every "/" in an argument is first turned into a
// backslash. The parts of a path are its drive (up to and including the first ":"), its
// directory (after the drive, up to the last backslash), its name and its extension (after the
// last "." that follows the last backslash).
//
// Invariants:
//  1. Every text result is pushed on the string area as one new string above the caller's top
//     (the routines release their scratch texts); an error input hands its code on unchanged.
//  2. No routine touches the file system except the temporary names and FindInFolders, which
//     ask whether a name exists.
#pragma once

#include "core/strval.h"

namespace zuda {

// Selection bits of PathParts.
namespace part {
inline constexpr uint16_t kDrive = 1;
inline constexpr uint16_t kDirectory = 2;
inline constexpr uint16_t kName = 4;
inline constexpr uint16_t kExtension = 8;
}  // namespace part

// File kinds (1-based) and their extensions.
inline constexpr char kFileKinds[] = "PPN,PAN,STP,DAT,DAT,PDC,PRX,VLA,PMT,PDF,TXT,PDI,HLP,CFG";
inline constexpr uint16_t kFileKindCount = 14;
namespace kind {
inline constexpr uint16_t kParameters = 1;  // PPN
inline constexpr uint16_t kScreen = 2;      // PAN
inline constexpr uint16_t kPrintDoc = 6;    // PDC
inline constexpr uint16_t kSelector = 8;    // VLA
inline constexpr uint16_t kMenu = 9;        // PMT
inline constexpr uint16_t kText = 11;       // TXT
}  // namespace kind

// A copy of text with every "/" turned into "\".
StrVal PathSlashes(StrVal path) noexcept;

// folder + "\" + name when the folder is not empty and does not end with "\" and the name is not
// empty and does not start with "\"; otherwise folder + name (with one of two meeting
// backslashes dropped).
StrVal PathJoin(StrVal folder, StrVal name) noexcept;

// Each leading ".." part of `relative` moves `folder` up one level; the rest is joined to it;
// finally every "\.\" becomes "\".
StrVal PathResolve(StrVal folder, StrVal relative) noexcept;

// The selected parts (part::k... bits) of path, put together: a "\" goes before the name when
// something precedes that does not end with ":" or "\", a "." before the extension when
// something precedes.
StrVal PathParts(StrVal path, uint16_t selection) noexcept;

// name + "." + extension ("." only when both are non-empty).
StrVal PathAddExtension(StrVal name, StrVal extension) noexcept;

// The extension of file kind k (a view of a constant, not pushed); kBadInputData for k outside
// 1..14.
StrVal FileKindExtension(uint16_t kind) noexcept;
// name + "." + the extension of kind k; kBadInputData for a bad kind.
StrVal NameOfKind(StrVal name, uint16_t kind) noexcept;

// "tmp" + a number 0..32767 + "." + extension, a name that does not exist yet. The generator is
// seeded from the millisecond tick count at each call; a name that exists is drawn again
// (bounded; kFileExist when every draw exists).
StrVal TempName(StrVal extension) noexcept;
// The platform's temporary folder (empty here) joined with a temporary name.
StrVal TempPath(StrVal extension) noexcept;
// A temporary path with the extension of kind k.
StrVal TempFileOfKind(uint16_t kind) noexcept;

// The name itself when it exists, else the first folder of the comma list joined with the name
// that exists; "" when none does.
StrVal FindInFolders(StrVal folders, StrVal name) noexcept;

// Application path k joined with the name. The application paths belong to the shell, which
// installs the provider at start-up; the provider returns the path's text (a view or a pushed
// text). Without a provider the result is the error value 148.
using AppPathProvider = StrVal (*)(uint16_t number) noexcept;
void SetAppPathProvider(AppPathProvider provider) noexcept;
StrVal AppPathJoin(StrVal name, uint16_t number) noexcept;

// The default folder: environment item (0, 5).
[[nodiscard]] ErrCode SetDefaultFolder(StrVal path) noexcept;
StrVal DefaultFolder() noexcept;  // a pushed copy

}  // namespace zuda
