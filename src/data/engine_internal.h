// Pieces of the record engine shared by its own source files (engine.cpp, file_sets.cpp,
// rebuild.cpp, storage.cpp, table_storage.cpp); nothing else includes it.
#pragma once

#include <cstdint>

#include "core/strval.h"
#include "data/engine.h"

namespace zuda::engine_detail {

// Resolves f as the engine's operations do (0 or beyond the count: _CURFIL) and checks it:
// 0 with *f the file, or kDataOutBound with the pending message of CheckFieldNumber.
[[nodiscard]] ErrCode ResolveChecked(uint16_t* f) noexcept;
// The slot of a file already checked.
DataFileCtrl& SlotOf(uint16_t f) noexcept;
// OpenDataFile; with for_rebuild the rebuild's own work copy does not refuse the open.
[[nodiscard]] ErrCode OpenFile(uint16_t f, uint8_t flags, bool for_rebuild) noexcept;
// The lock file's name (logical name + ".lock"), pushed.
StrVal LockFileName(uint16_t f) noexcept;
// kPermissionDenied with "NAME: in use by another program" as pending message (area 18).
[[nodiscard]] ErrCode InUse(uint16_t f) noexcept;
// Records code in area 18 (DataFile) with the path of kind `kind` of f as pending message.
[[nodiscard]] ErrCode DataFileError(ErrCode code, uint16_t f, FilePathKind kind) noexcept;

// Whether the crash mark of f is present (to the caller that holds the data file alone: the
// program that last wrote the file ended without closing it).
bool CrashMarkPresent(uint16_t f) noexcept;
// Takes off a cut last record of the data file open on handle (the append a program died in;
// its write never returned). 0, or kDiskWriteError.
ErrCode CutOffUnfinishedRecord(uint16_t f, uint16_t handle) noexcept;

}  // namespace zuda::engine_detail
