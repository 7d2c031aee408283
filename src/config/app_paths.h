// Application paths and the %NAME% expansion of file names and paths.
//
// The application paths are derived on every call from section 0 of the environment table
// (document path (0, 5), data path (0, 6), help path (0, 7), database list (0, 11)) and from the
// program's own path at the start of the command line; nothing is cached.
//
// PercentExpansion replaces names written between two "%" one after the other, first name
// first, until none is left: application path names by their paths, the platform's environment
// names by their values (always empty here), the names of section 0's items by those items, and
// any other name by the empty text.
#pragma once

#include "core/strval.h"

namespace zuda {

inline constexpr StrVal kAppPathList =
    Lit("APPPATH_RUNPATH,APPPATH_DEFAULT,APPPATH_DATA,APPPATH_DOCS,APPPATH_HELP,APPPATH_BACKUP,"
        "APPPATH_BACKREL");
inline constexpr uint16_t kAppPathCount = 7;

namespace apppath {
inline constexpr uint16_t kRunPath = 1;  // the program's own folder
inline constexpr uint16_t kDefault = 2;  // (0, 5)
inline constexpr uint16_t kData = 3;     // "\My Documents"
inline constexpr uint16_t kDocs = 4;     // (0, 6), else (0, 5)
inline constexpr uint16_t kHelp = 5;     // (0, 7), else (0, 5) resolved with "Help"
inline constexpr uint16_t kBackup = 6;   // (0, 6) resolved with "\Backup\Velto\Backups"
inline constexpr uint16_t kBackRel = 7;  // (0, 5), the backup folder, database host and name
}  // namespace apppath

// The platform's environment names; on this platform all of them are empty.
inline constexpr StrVal kPlatformEnvNames =
    Lit("ALLUSERSPROFILE,APPDATA,CommonProgramFiles,HOMEDRIVE,HOMEPATH,ProgramFiles,SYSTEMDRIVE,"
        "SystemRoot,TEMP,USERPROFILE");

// Pushed: application path k (1..7); the error value kBadInputData for any other k. Fits the file
// layer's AppPathProvider.
StrVal ApplicationPath(uint16_t k) noexcept;
// Installs ApplicationPath as the file layer's provider of application paths (start-up).
void InstallAppPaths() noexcept;

// Pushed: the text with its %NAME% references expanded. A text whose expansion does not end
// (a path that names itself) gives the error value kBadInputData, with the text as pending message.
StrVal PercentExpansion(StrVal text) noexcept;

}  // namespace zuda
