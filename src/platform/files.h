// The file layer: numbered file slots, whole files by name, folder searches and file facts.
//
// Slot table (process-wide, 40 entries): 0 console input, 1 console output, 2 error output,
// 3..39 files opened by the run-time. The table is filled on the first open; an open takes the
// lowest empty slot of 3..39; slots 0..2 are never closed.
//
// States of a slot: empty -> open (positioned; reads and writes move the position) -> empty
// (FileClose). Every name is a device path (platform/device_root.h says how it names a Linux
// file). Reads and writes move data in platform calls of at most 512 bytes, except the
// positional forms for fixed-length records (FileReadAt, FileWriteAt: one call each); nothing is
// cached between calls.
//
// Open flags: 2 write (file emptied), 4 append (when 2 is not set), neither: read; 8 no update
// (without it the file is opened for reading and writing); 0x80 quiet (an error comes back as its
// code and nothing is recorded); 0x100 the reads leave the access time as it is.
//
// A name that a symbolic link inside the root leads outside it is refused by every call (see
// device_root.h): an open answers kBadInputData (with the name appended to the PendingMessage
// unless quiet); deleting, renaming, listing, FileWriteChecked and FileReadWhole answer
// kBadInputData with the name as PendingMessage; the other calls fail as for a file that does not
// open, and such a link is left out of folder listings and counts as not existing.
//
// Positions are 32-bit; kFileCurrent and kFileEnd (all bits set) stand for "where the file
// stands" and "at the end", so that every offset of a large file stays addressable.
#pragma once

#include <cstdint>

#include "core/strval.h"

namespace zuda {

inline constexpr uint16_t kFileSlotCount = 40;
inline constexpr uint16_t kFirstFileSlot = 3;
inline constexpr uint16_t kConsoleIn = 0;
inline constexpr uint16_t kConsoleOut = 1;
inline constexpr uint16_t kErrorOut = 2;
inline constexpr uint16_t kMaxFileName = 383;
inline constexpr uint16_t kFileChunk = 512;

namespace fileflag {
inline constexpr uint16_t kReadWrite = 1;  // the run-time's usual flags: read and write
inline constexpr uint16_t kWrite = 2;
inline constexpr uint16_t kAppend = 4;
inline constexpr uint16_t kNoUpdate = 8;
inline constexpr uint16_t kReadOnly = 9;
inline constexpr uint16_t kQuiet = 0x80;
inline constexpr uint16_t kReadQuiet = 137;
// The reads of this open leave the file's access time as it is (a file this program does not
// own is opened without it). For the record files, read and written at a high rate: with the
// access time kept, a read after a write makes the kernel write the file's times again.
inline constexpr uint16_t kNoAccessTime = 0x100;
}  // namespace fileflag

inline constexpr uint32_t kFileCurrent = 0xFFFFFFFF;  // read position: where the file stands
inline constexpr uint32_t kFileEnd = 0xFFFFFFFF;      // write position: at the end
inline constexpr uint32_t kFileReplace = 0xFFFFFFFE;  // FileWriteByName: replace the whole file
inline constexpr uint32_t kToFileEnd = 0xFFFFFFFF;    // FileReadWhole length: to the end
inline constexpr uint16_t kReadLine = 0xFFFF;         // read length: one line
inline constexpr uint16_t kReadRest = 0xFFFF;         // FileReadPart length: to the end
inline constexpr uint16_t kFileFail = 0xFFFF;         // count results: failure / end of file

// Attribute bits of a found file.
namespace attr {
inline constexpr uint16_t kReadOnly = 0x01;
inline constexpr uint16_t kDirectory = 0x10;
inline constexpr uint16_t kArchive = 0x20;
}  // namespace attr

// ---- file slots --------------------------------------------------------------------------------

// The slot, or: kBadInputData for a name of 0 or more than 383 bytes, kDataOutBound when all 37
// slots are in use, kFileNotFound when the file cannot be opened or created. Exactly "CON" gives
// slot 1 when (flags & 0x1F) == 2, else slot 0, and opens nothing. Without flag 0x80 a failure
// appends the name to the PendingMessage, records the code as LastError in area 17 (Streams) when
// that is clear, and answers 0xFFFF instead of the code. Callers test the result with
// FileOpenFailed. Without flag 8 a missing file is created (an existing file is never emptied by
// that step).
uint16_t FileOpen(StrVal name, uint16_t flags) noexcept;
// Whether a FileOpen result is a failure: 0xFFFF or a result code, every value from
// kFileSlotCount up. The console's slots 0..2 are no failure; a caller that wants a file also
// asks FileIsConsole.
constexpr bool FileOpenFailed(uint16_t slot) noexcept { return slot >= kFileSlotCount; }
constexpr bool FileIsConsole(uint16_t slot) noexcept { return slot < kFirstFileSlot; }
// Closes slots 3..39; other values are ignored.
void FileClose(uint16_t slot) noexcept;
// 0, or kDiskIo when the platform refuses, kBadFileNumber for a slot that is not open.
[[nodiscard]] ErrCode FileSeek(uint16_t slot, uint32_t position) noexcept;
// The size, leaving the position where it was; 0xFFFF for slots 0..2 and slots not open.
uint32_t FileSize(uint16_t slot) noexcept;
// 1 when the position is at or beyond the size (and for a slot not open), else 0.
uint16_t FileAtEnd(uint16_t slot) noexcept;
// Reads into buffer (size bytes; at most 0xFFFE are used) from position (kFileCurrent: where the
// file stands): `length` bytes, or with kReadLine one line (the bytes before the first CR or LF;
// the position then stands after the terminator, "\r\n" or the single byte; a line of only byte
// 26 is skipped; a line longer than the buffer is cut to it). The byte count, or 0xFFFF when
// nothing can be read because the position is at or beyond the end.
uint16_t FileRead(uint16_t slot, uint32_t position, uint16_t length, char* buffer,
                  uint16_t size) noexcept;
// FileRead into the string area's free space; the bytes read are pushed. kDiskIo when nothing could
// be read.
StrVal FileReadToArea(uint16_t slot, uint32_t position, uint16_t length) noexcept;
// Writes text at position (kFileEnd: at the end) in chunks of at most 512 bytes. The count, or
// 0xFFFF when the text is an error value or a chunk is not written completely. (A text of
// exactly 65535 bytes also answers 0xFFFF; FileWriteAll tells the two apart.)
uint16_t FileWrite(uint16_t slot, uint32_t position, StrVal text) noexcept;
// 0 when every byte was written, else 0xFFFF (an error text gives its code).
[[nodiscard]] ErrCode FileWriteAll(uint16_t slot, uint32_t position, StrVal text) noexcept;
// Appends text at the end of the file with one platform write (a file that cannot seek gets it
// where it stands): 0 when every byte was written, else 0xFFFF (an error text gives its code).
// For a caller that collected its output in a buffer of its own.
[[nodiscard]] ErrCode FileAppendAll(uint16_t slot, StrVal text) noexcept;

// Positional forms for fixed-length records: one platform call each, and the file position stays
// where it was. Slots 3..39 only; position kFileCurrent/kFileEnd is refused. FileReadAt reads up
// to length bytes (fewer at the end of the file) and answers the count, or 0xFFFF when nothing
// could be read; FileWriteAt writes all of text and answers its length, or 0xFFFF.
uint16_t FileReadAt(uint16_t slot, uint32_t position, uint16_t length, char* buffer) noexcept;
uint16_t FileWriteAt(uint16_t slot, uint32_t position, StrVal text) noexcept;

// What tells one state of an open file from the next: size, file identity and the times of the
// last write and the last change (one platform call). false for slots 0..2 and slots not open.
struct FileStamp {
  uint64_t size = 0;
  uint64_t inode = 0;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;
  uint64_t links = 1;  // names the file has in folders: 0 once it was deleted or replaced
  bool operator==(const FileStamp&) const = default;
};
bool FileStampOf(uint16_t slot, FileStamp* stamp) noexcept;
// The size of the open file and the names it has in folders (0 once it was deleted or replaced),
// asked without the file's times: once a status call has asked for them, the kernel gives the
// next write times of its own, which costs that write an update of the file's entry. For a
// writer that checks the file before each write. false for slots 0..2 and slots not open.
bool FileSizeAndLinks(uint16_t slot, uint64_t* size, uint64_t* links) noexcept;

// ---- whole files by name -----------------------------------------------------------------------

// The size, or 0 when the file does not open.
uint32_t FileSizeByName(StrVal name) noexcept;
// Reads `length` bytes (kReadRest: as many as fit) from position into buffer; the count (0 at or
// beyond the end), or 0xFFFF when the file does not open.
uint16_t FileReadPart(StrVal name, uint32_t position, uint16_t length, char* buffer,
                      uint16_t size) noexcept;
// The bytes from position, `length` of them (kToFileEnd: to the end), pushed on the string area:
// read straight into its free space. kOutOfMemory when the length exceeds AreaFreeBytes; the error
// value 0xFFFF when the file cannot be read completely.
StrVal FileReadWhole(StrVal name, uint32_t position, uint32_t length) noexcept;
// The whole file with every "\r\n", then every remaining "\n", replaced by the separator.
StrVal FileReadAsLine(StrVal name, StrVal separator) noexcept;
// Writes text at position (kFileEnd: append; kFileReplace: the file is replaced by the text),
// creating the file when missing. The count, or 0xFFFF (also for an empty or error text).
// A replacement is written beside the file and moved over it, so a failed write leaves the old
// file as it was.
uint16_t FileWriteByName(StrVal name, uint32_t position, StrVal text) noexcept;
// 0, or kFileIo when not all bytes were written (an error text gives its code; an empty text 0).
[[nodiscard]] ErrCode FileWriteChecked(StrVal name, uint32_t position, StrVal text) noexcept;
// Creates the file with text as its content only when no file of that name exists, in one
// platform step, so that of two programs creating it at once exactly one succeeds: 0;
// kPermissionDenied when it exists; kFileIo when it cannot be made or written (nothing is left
// then).
[[nodiscard]] ErrCode FileCreateNew(StrVal name, StrVal text) noexcept;

// ---- folders and file facts --------------------------------------------------------------------

// 0, or kFeatureRemoved when the platform refuses.
[[nodiscard]] ErrCode FileDelete(StrVal name) noexcept;
// 0, or 0xFFFF (also when the new name exists already; a change of case only is allowed).
[[nodiscard]] ErrCode FileRename(StrVal old_name, StrVal new_name) noexcept;
// Moves the file old_name over new_name in one platform step: a file of that name is replaced,
// and whoever opens new_name finds the old file or the new one whole, never a mix. Open slots
// stay on their files. 0, or 0xFFFF.
[[nodiscard]] ErrCode FileReplace(StrVal old_name, StrVal new_name) noexcept;
// Swaps the files of the two names in one platform step (each name then holds the other's
// file, whole). 0, or 0xFFFF when either is missing or the platform cannot swap names.
[[nodiscard]] ErrCode FileExchange(StrVal first_name, StrVal second_name) noexcept;
// Cuts or extends the open file of slot (3..39) to size bytes: 0, or 130.
[[nodiscard]] ErrCode FileSetSize(uint16_t slot, uint32_t size) noexcept;
// 0 when a folder search for the name or pattern finds a match, else 164.
[[nodiscard]] ErrCode FileExists(StrVal name_or_pattern) noexcept;
// The attribute bits of the first match, or 164.
uint16_t FileAttributes(StrVal name) noexcept;

namespace filetime {
inline constexpr uint16_t kCreated = 0;
inline constexpr uint16_t kAccessed = 1;
inline constexpr uint16_t kWritten = 2;
inline constexpr uint16_t kTimeOfDay = 0;  // form: milliseconds since local midnight
inline constexpr uint16_t kDate = 1;       // form: YYYYMMDD
}  // namespace filetime
// A time of the first match in the given form; 0 when not found (or for a bad which/form).
uint32_t FileTime(StrVal name, uint16_t which, uint16_t form) noexcept;
// A time (milliseconds since the epoch) in local time in the given form.
uint32_t FileTimeValue(int64_t milliseconds, uint16_t form) noexcept;

// 0, or 0xFFFF when the platform refuses (also when it exists).
[[nodiscard]] ErrCode MakeFolder(StrVal name) noexcept;
// Makes the folder and any missing parent folders: 0 (also when it exists), or 0xFFFF.
// kBadInputData with the name as PendingMessage when the name has no directory part (no backslash).
[[nodiscard]] ErrCode MakeFolderPath(StrVal name) noexcept;

// One entry of a folder search. The name is valid only during the visit.
struct FoundFile {
  StrVal name;              // Windows-1252
  uint16_t attributes = 0;  // attr:: bits
  uint64_t size = 0;
  int64_t created_ms = 0;   // birth time where the file system keeps one, else last write
  int64_t accessed_ms = 0;
  int64_t written_ms = 0;
};
// Return false to end the search.
using FindVisitor = bool (*)(const FoundFile& file, void* context);
// Visits the entries of the pattern's folder whose names match its last part case-blindly
// (* and ?, "*.*" every name; "." and ".." are listed), in case-blind name order with "." and
// ".." first. visitor may be null. 0 when at least one entry matched, else kFileNotFound;
// kOutOfMemory when the listing does not fit in memory.
[[nodiscard]] ErrCode FindFiles(StrVal pattern, FindVisitor visitor, void* context) noexcept;

// ---- locks between programs and flushes -------------------------------------------------------

// A kernel lock on the open file of slot (3..39), shared or exclusive, held until FileUnlock or
// until the slot is closed, and given back by the kernel when the program ends in any way (so a
// lock is never left behind by a program that died). Programs are told apart, slots are not:
// two slots of one program on one file conflict as two programs do. Never waits: 0 when taken
// (an exclusive lock may replace a shared one of the same slot), kPermissionDenied while another
// holder keeps a conflicting lock, kDiskIo when the platform refuses.
[[nodiscard]] ErrCode FileTryLock(uint16_t slot, bool exclusive) noexcept;
void FileUnlock(uint16_t slot) noexcept;
// Whether a slot's file may be locked exclusively now, asked without keeping anything: opens the
// named file on its own, tries the exclusive lock and lets it go. 0 free (or missing),
// kPermissionDenied held by someone, kDiskIo when the platform refuses.
[[nodiscard]] ErrCode FileLockProbe(StrVal name) noexcept;
// Waits (a writer that finds a file held by a program that may be closing it).
void SleepMilliseconds(uint32_t milliseconds) noexcept;
// Flushes the file of slot (3..39) to the device: 0, or 130.
[[nodiscard]] ErrCode FileSync(uint16_t slot) noexcept;
// Flushes the folder that holds the named file to the device, so that a rename or a new name in
// it outlives a crash of the machine: 0, or kDiskIo (also for a path that does not map).
[[nodiscard]] ErrCode FileSyncFolder(StrVal name) noexcept;

// When data and index files are flushed to the device (the ZUDA_SYNC setting, read once):
// kOff never, kClose when a data file is closed and whenever an index file is written (the
// default), kRecord also after every record write.
enum class SyncPolicy : uint8_t { kOff = 0, kClose = 1, kRecord = 2 };
SyncPolicy FileSyncPolicy() noexcept;
// Overrides the setting for this program (tests, benchmarks).
void SetFileSyncPolicy(SyncPolicy policy) noexcept;

// ---- test support ------------------------------------------------------------------------------

// Lets the next n platform opens and writes succeed, then makes them fail (every one after, or
// only the next one when persistent is false), as a full or failing disk would. n < 0 ends it.
void FilesFailAfter(int n, bool persistent = true) noexcept;

// Faults of the platform's writes, as a handheld's storage shows them.
enum class FileFault : uint8_t {
  kNone,        // no fault: injection ends
  kFullDevice,  // the write stores nothing (device full), and so does every later write
  kShortWrite,  // the write stores only the first half of its bytes; later writes work
  kVanish,      // the file is removed from its folder as the write starts; the write and every
                // later write to a removed file fail
};
// Lets the next `after_writes` platform writes (of every slot and whole-file call) succeed and
// gives the one after them the fault. Every write of the layer is checked by one branch, taken
// only while a fault is set.
void SetFileFaultInjection(FileFault fault, int after_writes) noexcept;
// True once the fault set last has struck (a sweep over after_writes ends when it no longer
// does).
bool FileFaultStruck() noexcept;

}  // namespace zuda
