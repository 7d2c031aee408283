// Reorganisation and backup: the handler of the "Reorg" verb.
//
// One dialog of check boxes chooses the operations, kept as the option mask in _USER01 while it
// runs (the variable's own value is restored afterwards):
//   1 UnLock   delete each data file's lock file ("<logical name>.lock", no folder)
//   2 Reorg.   rebuild each data file and its index from its records
//   4 Backup   copy the data folder ("\My Documents") to the backup folder (APPPATH_BACKUP)
//   8 Restore  copy the backup folder to the data folder
// The mask is pre-set to UnLock and Reorg., with Backup as well when no data file of the backup
// folder was written today (BackupDue).
//
// Invariants:
//  1. Nothing is done while a data file is open in this program: its lock is this program's
//     own, its position and index live in memory, and a rebuild or restore under it would
//     leave them describing another file. The command then answers kPermissionDenied with the
//     file's name.
//  2. A rebuild that fails leaves that data file and its index as they were (the record
//     engine's rebuild guarantees it); the files after it are not touched and nothing is
//     copied.
//  3. A copied file reaches its target name only complete: it is written beside the target
//     under "<name>.~new", the old target is moved aside to "<name>.~old" and back again when
//     the new one cannot take its place. A failed copy leaves the old target as it was.
//  4. Only plain files of the source folder itself are copied: sub-folders and lock files
//     never are, so a restore cannot bring back a stale lock.
#pragma once

#include "core/strval.h"

namespace zuda {

// Bits of the option mask.
namespace reorg_option {
inline constexpr uint16_t kUnlock = 1;
inline constexpr uint16_t kRebuild = 2;
inline constexpr uint16_t kBackup = 4;
inline constexpr uint16_t kRestore = 8;
}  // namespace reorg_option

inline constexpr StrVal kReorgTitle = Lit("Reorg. Options");
inline constexpr StrVal kReorgLabels = Lit("UnLock,Reorg.,Backup,Restore");
inline constexpr uint16_t kReorgCheckBoxes = 16;  // _AUXSTAT bit: logical fields as check boxes
inline constexpr StrVal kProgressClass = Lit("STATIC");

// The handler of verb 12 (no argument): the options dialog, then the chosen operations over
// every data file with a progress window, then the completion report (code 0). 0 also when the
// dialog is cancelled (nothing is done); kPermissionDenied with the file's logical name when a data
// file is open in this program; else the first failure of an operation (a rebuild's code;
// kFileNotFound, kPermissionDenied or 0xFFFF from the copy), reported by the command handler.
[[nodiscard]] ErrCode ReorgCommand() noexcept;

// 1 when a backup should be offered: the backup folder did not exist (it is created), holds
// nothing, or none of its data files ("*.FD") was last written today. Else 0.
uint16_t BackupDue() noexcept;

// Copies every plain file of the data folder into the backup folder (restore: the other way
// round), replacing files of the same name; the target folder is made when missing. 0; or, for
// the first file that cannot be copied, kFileNotFound (the file or the target folder is missing),
// kPermissionDenied (it cannot be read or the target cannot be written) or 0xFFFF (the copy broke
// off; the LastError holds kFileIo), with the file's name as pending message. kFileNotFound with
// the folder as pending message when the source folder does not exist.
[[nodiscard]] ErrCode CopyFolder(bool restore) noexcept;

// Installs ReorgCommand as the handler of the "Reorg" verb.
void InstallReorgVerb() noexcept;

}  // namespace zuda
