// The file layer over POSIX descriptors; see files.h.
//
// Each slot holds a descriptor (or -1). Descriptors have no buffer of their own, so the size is
// always exact and a write is on its way to the disk when it returns; the layer keeps at most one
// 512-byte chunk in the caller's buffer. Consoles and pipes cannot seek: a line read from them
// goes byte by byte and keeps the one byte it looked at past a carriage return.
//
// Whole-file calls by name open their own descriptor and never take a slot.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "core/error_record.h"
#include "core/string_area.h"
#include "platform/device_root.h"

namespace zuda {
namespace {

constexpr uint8_t kCarriageReturn = 13;
constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kEndOfFileMark = 26;
constexpr uint16_t kMaxCount = 0xFFFE;  // a count result never reaches kFileFail
constexpr char kConsoleName[] = "CON";

struct Slot {
  int fd = -1;
  int pushback = -1;  // a byte read ahead from a stream that cannot seek
};
Slot g_slots[kFileSlotCount];
bool g_filled = false;

// Fault injection for tests: countdown of platform opens and writes that still succeed.
int g_fail_countdown = -1;
bool g_fail_persistent = true;

bool faultHit() noexcept {
  if (g_fail_countdown < 0) return false;
  if (g_fail_countdown > 0) {
    --g_fail_countdown;
    return false;
  }
  if (!g_fail_persistent) g_fail_countdown = -1;
  errno = EIO;
  return true;
}

// Write faults for tests (SetFileFaultInjection): inert while g_write_fault is kNone.
FileFault g_write_fault = FileFault::kNone;
int g_write_fault_countdown = 0;  // writes that still succeed before the fault strikes
bool g_write_fault_struck = false;

int platformOpen(const char* path, int flags, mode_t mode = 0666) noexcept {
  if (faultHit()) return -1;
  int fd;
  do {
    fd = open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Writes all n bytes at position `at` (below 0: where the file stands); false when the platform
// writes fewer.
bool writeAll(int fd, const char* bytes, size_t n, off_t at = -1) noexcept {
  while (n > 0) {
    const ssize_t w = at < 0 ? write(fd, bytes, n) : pwrite(fd, bytes, n, at);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    bytes += w;
    n -= static_cast<size_t>(w);
    if (at >= 0) at += w;
  }
  return true;
}

// True when the file of the descriptor has no name left in any folder.
bool removedFile(int fd) noexcept {
  struct stat st;
  return fstat(fd, &st) == 0 && st.st_nlink == 0;
}

// Removes the file of the descriptor from its folder, as a file that vanishes.
void removeFileOf(int fd) noexcept {
  char link[32];
  char path[kLinuxPathMax];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return;
  path[n] = 0;
  unlink(path);
}

// A write while a write fault is set: the fault strikes the write after the countdown.
bool faultyWrite(int fd, const char* bytes, size_t n, off_t at = -1) noexcept {
  if (!g_write_fault_struck) {
    if (g_write_fault_countdown > 0) {
      --g_write_fault_countdown;
      return writeAll(fd, bytes, n, at);
    }
    g_write_fault_struck = true;
    switch (g_write_fault) {
      case FileFault::kShortWrite:
        writeAll(fd, bytes, n / 2, at);
        errno = ENOSPC;
        return false;
      case FileFault::kVanish:
        removeFileOf(fd);
        errno = ENOENT;
        return false;
      default:
        errno = ENOSPC;
        return false;
    }
  }
  if (g_write_fault == FileFault::kFullDevice) {
    errno = ENOSPC;
    return false;
  }
  if (g_write_fault == FileFault::kVanish && removedFile(fd)) {
    errno = ENOENT;
    return false;
  }
  return writeAll(fd, bytes, n, at);
}

bool platformWrite(int fd, const char* bytes, size_t n) noexcept {
  if (faultHit()) return false;
  if (g_write_fault != FileFault::kNone) return faultyWrite(fd, bytes, n);
  return writeAll(fd, bytes, n);
}

ssize_t platformRead(int fd, char* bytes, size_t n) noexcept {
  ssize_t r;
  do {
    r = read(fd, bytes, n);
  } while (r < 0 && errno == EINTR);
  return r;
}

class FdCloser {
 public:
  explicit FdCloser(int fd) noexcept : fd_(fd) {}
  ~FdCloser() {
    if (fd_ >= 0) close(fd_);
  }
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;

 private:
  int fd_;
};

void fillSlots() noexcept {
  if (g_filled) return;
  for (Slot& slot : g_slots) slot = Slot{};
  g_slots[kConsoleIn].fd = STDIN_FILENO;
  g_slots[kConsoleOut].fd = STDOUT_FILENO;
  g_slots[kErrorOut].fd = STDERR_FILENO;
  g_filled = true;
}

Slot* openSlot(uint16_t slot) noexcept {
  fillSlots();
  if (slot >= kFileSlotCount || g_slots[slot].fd < 0) return nullptr;
  return &g_slots[slot];
}

// A regular file (whose position and size mean something), as opposed to a console or pipe.
// Asked without the file's times (see FileSizeAndLinks): a size asked before a write does not
// cost the write an update of the times.
bool seekable(int fd, off_t* size) noexcept {
  struct statx stx;
  constexpr unsigned kWanted = STATX_TYPE | STATX_SIZE;
  if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, kWanted, &stx) == 0 &&
      (stx.stx_mask & kWanted) == kWanted) {
    if (!S_ISREG(stx.stx_mode)) return false;
    *size = static_cast<off_t>(stx.stx_size);
    return true;
  }
  struct stat st;  // a kernel or file system without statx
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *size = st.st_size;
  return true;
}

int openFlagsOf(uint16_t flags) noexcept {
  const bool update = (flags & fileflag::kNoUpdate) == 0;
  if (flags & fileflag::kWrite) return O_CREAT | O_TRUNC | (update ? O_RDWR : O_WRONLY);
  if (flags & fileflag::kAppend) return O_CREAT | O_APPEND | (update ? O_RDWR : O_WRONLY);
  return update ? O_RDWR : O_RDONLY;
}

// A name that a symbolic link leads outside the root: kBadInputData with the name as pending
// message.
ErrCode refusedOutside(StrVal name) noexcept {
  return SetPendingMessage(err::kBadInputData, name, true);
}

// Opens the file that name maps to with the mode of the flags. Without flag 8 a missing file is
// created first; the creation never empties a file that exists (it only fails then). *outside
// (when given) tells a refusal because a link leads outside the root.
ErrCode openByName(StrVal name, uint16_t flags, int* fd_out, bool* outside = nullptr) noexcept {
  LinuxPath path;
  if (const ErrCode e = MapDevicePath(name, &path)) {
    if (outside != nullptr) *outside = path.outside_root;
    return e;
  }
  int mode = openFlagsOf(flags);
  int fd = -1;
  if (flags & fileflag::kNoAccessTime) {
    fd = platformOpen(path.text, mode | O_NOATIME);
    // Only the owner of a file may open it so (EPERM otherwise): it is opened as usual then.
    if (fd < 0 && errno == EPERM) fd = platformOpen(path.text, mode);
    else mode |= O_NOATIME;  // the same for a file created below
  } else {
    fd = platformOpen(path.text, mode);
  }
  if (fd < 0 && errno == ENOENT && (flags & fileflag::kNoUpdate) == 0) {
    const int created = platformOpen(path.text, O_CREAT | O_EXCL | O_WRONLY);
    // Made here, or by another program between the two opens (two programs opening a new file
    // at the same moment): either way the file is there now and is opened as asked.
    const bool exists = created >= 0 || errno == EEXIST;
    if (created >= 0) close(created);
    if (exists) fd = platformOpen(path.text, mode);
  }
  if (fd < 0) return err::kFileNotFound;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return err::kFileNotFound;
  }
  *fd_out = fd;
  return 0;
}

ErrCode openIntoSlot(StrVal name, uint16_t flags, uint16_t* slot_out) noexcept {
  if (const ErrCode e = StrCheck(name)) return e;
  if (name.length == 0 || name.length > kMaxFileName) return err::kBadInputData;
  uint16_t slot = kFirstFileSlot;
  while (slot < kFileSlotCount && g_slots[slot].fd >= 0) ++slot;
  if (slot == kFileSlotCount) return err::kDataOutBound;
  if (StrEqual(name, Lit(kConsoleName))) {
    *slot_out = (flags & 0x1F) == fileflag::kWrite ? kConsoleOut : kConsoleIn;
    return 0;
  }
  int fd = -1;
  if (const ErrCode e = openByName(name, flags, &fd)) return e;
  g_slots[slot] = Slot{fd, -1};
  *slot_out = slot;
  return 0;
}

// Reads up to n bytes at the current position in chunks of at most 512; the count read.
size_t readChunks(int fd, char* buffer, size_t n) noexcept {
  size_t got = 0;
  while (got < n) {
    const ssize_t r = platformRead(fd, buffer + got, std::min<size_t>(kFileChunk, n - got));
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  return got;
}

// One byte from a stream that cannot seek (the read-ahead byte first); -1 at its end.
int streamByte(Slot* slot) noexcept {
  if (slot->pushback >= 0) {
    const int byte = slot->pushback;
    slot->pushback = -1;
    return byte;
  }
  unsigned char byte;
  return platformRead(slot->fd, reinterpret_cast<char*>(&byte), 1) == 1 ? byte : -1;
}

// Reading from a console or pipe.
uint16_t readStream(Slot* slot, uint16_t length, char* buffer, uint16_t size) noexcept {
  if (length != kReadLine) {
    // One platform read: a console hands over what was typed so far.
    const uint16_t want = std::min(length, size);
    uint16_t got = 0;
    if (want > 0 && slot->pushback >= 0) {
      buffer[got++] = static_cast<char>(slot->pushback);
      slot->pushback = -1;
    }
    if (got < want) {
      const ssize_t r =
          platformRead(slot->fd, buffer + got, std::min<size_t>(kFileChunk, want - got));
      if (r > 0) got = static_cast<uint16_t>(got + r);
    }
    return got == 0 && want > 0 ? kFileFail : got;
  }
  for (;;) {
    int byte = streamByte(slot);
    if (byte < 0) return kFileFail;
    uint16_t got = 0;
    while (byte >= 0 && byte != kCarriageReturn && byte != kLineFeed && got < size) {
      buffer[got++] = static_cast<char>(byte);
      byte = got < size ? streamByte(slot) : -2;
    }
    if (byte == -2) return got;  // cut to the buffer
    if (byte == kCarriageReturn) {
      const int next = streamByte(slot);
      if (next >= 0 && next != kLineFeed) slot->pushback = next;
    }
    if (got == 1 && static_cast<uint8_t>(buffer[0]) == kEndOfFileMark) continue;
    return got;
  }
}

// One line of a regular file from position `start` (below `file_size`); see FileRead.
uint16_t readLine(int fd, off_t start, off_t file_size, char* buffer, uint16_t size) noexcept {
  for (;;) {
    size_t got = 0;
    size_t terminator = SIZE_MAX;
    while (got < size && start + static_cast<off_t>(got) < file_size) {
      const size_t n = std::min<size_t>(
          {kFileChunk, size - got, static_cast<size_t>(file_size - start) - got});
      const ssize_t r = platformRead(fd, buffer + got, n);
      if (r <= 0) break;
      for (size_t i = got; i < got + static_cast<size_t>(r); ++i) {
        const auto byte = static_cast<uint8_t>(buffer[i]);
        if (byte == kCarriageReturn || byte == kLineFeed) {
          terminator = i;
          break;
        }
      }
      got += static_cast<size_t>(r);
      if (terminator != SIZE_MAX) break;
    }
    size_t line = got;
    off_t next = start + static_cast<off_t>(got);
    if (terminator != SIZE_MAX) {
      line = terminator;
      size_t terminator_length = 1;
      if (static_cast<uint8_t>(buffer[terminator]) == kCarriageReturn) {
        char after = 0;
        if (terminator + 1 < got) {
          after = buffer[terminator + 1];
        } else if (start + static_cast<off_t>(terminator) + 1 < file_size) {
          if (pread(fd, &after, 1, start + static_cast<off_t>(terminator) + 1) != 1) after = 0;
        }
        if (static_cast<uint8_t>(after) == kLineFeed) terminator_length = 2;
      }
      next = start + static_cast<off_t>(terminator + terminator_length);
    }
    if (lseek(fd, next, SEEK_SET) < 0) return kFileFail;
    if (line == 1 && static_cast<uint8_t>(buffer[0]) == kEndOfFileMark) {
      start = next;
      if (start >= file_size) return kFileFail;
      continue;
    }
    return static_cast<uint16_t>(line);
  }
}

// The write of FileWrite; the count, or SIZE_MAX on failure.
size_t writeText(Slot* slot, uint32_t position, StrVal text) noexcept {
  if (text.IsError()) return SIZE_MAX;
  off_t size = 0;
  if (seekable(slot->fd, &size)) {
    const off_t at = lseek(slot->fd, position == kFileEnd ? 0 : static_cast<off_t>(position),
                           position == kFileEnd ? SEEK_END : SEEK_SET);
    if (at < 0) return SIZE_MAX;
  }
  size_t done = 0;
  while (done < text.length) {
    const size_t n = std::min<size_t>(kFileChunk, text.length - done);
    if (!platformWrite(slot->fd, text.text + done, n)) return SIZE_MAX;
    done += n;
  }
  return done;
}

// Writes text at position into the file of name (created when missing); count or SIZE_MAX.
size_t writeByName(StrVal name, uint32_t position, StrVal text, bool* outside) noexcept {
  int fd = -1;
  if (openByName(name, fileflag::kReadWrite, &fd, outside) != 0) return SIZE_MAX;
  FdCloser closer(fd);
  Slot slot{fd, -1};
  return writeText(&slot, position, text);
}

// Replaces the file of name by text: written beside it under a fresh name, made durable, then
// moved over it, so that a failed write leaves the old file untouched.
size_t replaceByName(StrVal name, StrVal text, bool* outside) noexcept {
  LinuxPath path;
  if (MapDevicePath(name, &path) != 0 || path.last_start == path.length) {
    *outside = path.outside_root;
    return SIZE_MAX;
  }
  static unsigned counter = 0;
  char temporary[kLinuxPathMax];
  const int n = snprintf(temporary, sizeof temporary, "%.*s.zuda-new-%ld-%u",
                         static_cast<int>(path.last_start), path.text,
                         static_cast<long>(getpid()), ++counter);
  if (n < 0 || static_cast<size_t>(n) >= sizeof temporary) return SIZE_MAX;
  const int fd = platformOpen(temporary, O_CREAT | O_EXCL | O_WRONLY);
  if (fd < 0) return SIZE_MAX;
  struct stat old_file;
  if (stat(path.text, &old_file) == 0 && S_ISREG(old_file.st_mode)) {
    fchmod(fd, old_file.st_mode & 07777);
  }
  Slot slot{fd, -1};
  size_t written = writeText(&slot, 0, text);
  if (written != SIZE_MAX && fdatasync(fd) != 0) written = SIZE_MAX;
  close(fd);
  if (written == SIZE_MAX || rename(temporary, path.text) != 0) {
    unlink(temporary);
    return SIZE_MAX;
  }
  return written;
}

int64_t millisecondsOf(const statx_timestamp& t) noexcept {
  return t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

int64_t millisecondsOf(const timespec& t) noexcept {
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The facts of entry `name` of the open folder dir; false when it cannot be looked at.
bool describe(int dir_fd, const char* name, FoundFile* file) noexcept {
  struct statx stx;
  uint32_t mode = 0;
  if (statx(dir_fd, name, AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &stx) == 0) {
    mode = stx.stx_mode;
    file->size = stx.stx_size;
    file->accessed_ms = millisecondsOf(stx.stx_atime);
    file->written_ms = millisecondsOf(stx.stx_mtime);
    file->created_ms =
        (stx.stx_mask & STATX_BTIME) ? millisecondsOf(stx.stx_btime) : file->written_ms;
  } else {
    struct stat st;
    if (fstatat(dir_fd, name, &st, 0) != 0) return false;
    mode = st.st_mode;
    file->size = static_cast<uint64_t>(st.st_size);
    file->accessed_ms = millisecondsOf(st.st_atim);
    file->written_ms = millisecondsOf(st.st_mtim);
    file->created_ms = file->written_ms;
  }
  if (S_ISDIR(mode)) {
    file->attributes = attr::kDirectory;
  } else {
    file->attributes = attr::kArchive;
    if ((mode & S_IWUSR) == 0) file->attributes |= attr::kReadOnly;
  }
  return true;
}

struct Listed {
  std::string device;  // Windows-1252
  std::string linux_name;
  int rank;  // 0 ".", 1 "..", 2 others
};

bool listedBefore(const Listed& a, const Listed& b) noexcept {
  if (a.rank != b.rank) return a.rank < b.rank;
  const size_t n = std::min(a.device.size(), b.device.size());
  for (size_t i = 0; i < n; ++i) {
    const uint8_t x = DeviceFoldByte(static_cast<uint8_t>(a.device[i]));
    const uint8_t y = DeviceFoldByte(static_cast<uint8_t>(b.device[i]));
    if (x != y) return x < y;
  }
  if (a.device.size() != b.device.size()) return a.device.size() < b.device.size();
  return a.linux_name < b.linux_name;
}

// Whether the entry of the folder is a symbolic link that leads outside the root (such an
// entry cannot be reached from the device, so it is not listed).
bool linkLeavingRoot(int dir_fd, const char* folder, const dirent* entry) noexcept {
  if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) return false;
  struct stat st;
  if (entry->d_type == DT_UNKNOWN &&
      (fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode))) {
    return false;
  }
  char path[kLinuxPathMax];
  const int n = snprintf(path, sizeof path, "%s/%s", folder, entry->d_name);
  return n < 0 || static_cast<size_t>(n) >= sizeof path || !LinuxPathInsideRoot(path);
}

ErrCode findInFolder(DIR* dir, const char* folder, std::string_view pattern, FindVisitor visitor,
                     void* context) noexcept {
  try {
    std::vector<Listed> listed;
    while (const dirent* entry = readdir(dir)) {
      char name[256];
      size_t length = 0;
      if (!LinuxNameToDevice(entry->d_name, name, sizeof name, &length)) continue;
      const std::string_view device(name, length);
      if (!DevicePatternMatch(pattern, device)) continue;
      if (linkLeavingRoot(dirfd(dir), folder, entry)) continue;
      const int rank = device == "." ? 0 : device == ".." ? 1 : 2;
      listed.push_back(Listed{std::string(device), entry->d_name, rank});
    }
    std::sort(listed.begin(), listed.end(), listedBefore);
    bool matched = false;
    for (const Listed& entry : listed) {
      FoundFile file;
      if (!describe(dirfd(dir), entry.linux_name.c_str(), &file)) continue;
      matched = true;
      file.name = StrVal{entry.device.data(), static_cast<uint16_t>(entry.device.size())};
      if (visitor != nullptr && !visitor(file, context)) break;
    }
    return matched ? 0 : err::kFileNotFound;
  } catch (const std::bad_alloc&) {
    return err::kOutOfMemory;
  }
}

bool keepFirst(const FoundFile& file, void* context) {
  *static_cast<FoundFile*>(context) = file;
  return false;
}

// Makes the folder of the first `length` bytes of name and, when needed, its parents.
bool makeFolderPath(StrVal name, uint16_t length) noexcept {
  while (length > 1 && (name.text[length - 1] == '\\' || name.text[length - 1] == '/')) --length;
  LinuxPath path;
  if (MapDevicePath(StrVal{name.text, length}, &path) != 0) return false;
  struct stat st;
  if (stat(path.text, &st) == 0) return S_ISDIR(st.st_mode);
  if (mkdir(path.text, 0777) == 0) return true;
  // The parent: the drive and directory part.
  uint16_t drive_end = 0;
  for (uint16_t i = 0; i < length; ++i) {
    if (name.text[i] == ':') {
      drive_end = static_cast<uint16_t>(i + 1);
      break;
    }
  }
  uint16_t parent = length;
  while (parent > drive_end && name.text[parent - 1] != '\\' && name.text[parent - 1] != '/') {
    --parent;
  }
  if (parent <= drive_end + 1u) return false;  // the parent is the root, which exists
  if (!makeFolderPath(name, static_cast<uint16_t>(parent - 1))) return false;
  return mkdir(path.text, 0777) == 0 || (stat(path.text, &st) == 0 && S_ISDIR(st.st_mode));
}

// FindFiles; a refusal because a link leads the pattern's folder outside the root is reported
// (kBadInputData with the pattern as pending message) only when `report` is set, else it is "not
// found".
ErrCode findFiles(StrVal pattern, FindVisitor visitor, void* context, bool report) noexcept {
  LinuxPath folder;
  char last[256];
  size_t last_length = 0;
  if (MapDevicePattern(pattern, &folder, last, sizeof last, &last_length) != 0) {
    return folder.outside_root && report ? refusedOutside(pattern) : err::kFileNotFound;
  }
  if (last_length == 0) return err::kFileNotFound;
  DIR* dir = opendir(folder.text);
  if (dir == nullptr) return err::kFileNotFound;
  const ErrCode result =
      findInFolder(dir, folder.text, std::string_view(last, last_length), visitor, context);
  closedir(dir);
  return result;
}

}  // namespace

// ---- file slots --------------------------------------------------------------------------------

uint16_t FileOpen(StrVal name, uint16_t flags) noexcept {
  fillSlots();
  uint16_t slot = 0;
  const ErrCode code = openIntoSlot(name, flags, &slot);
  if (code == 0) return slot;
  if ((flags & fileflag::kQuiet) != 0 || code < err::kFirstError) return code;
  if (!name.IsError()) SetPendingMessage(code, name, true);
  RecordError(kRecordIf, ErrorArea::kStreams, code, 0);
  return kFileFail;
}

void FileClose(uint16_t slot) noexcept {
  if (slot < kFirstFileSlot || slot >= kFileSlotCount) return;
  fillSlots();
  if (g_slots[slot].fd >= 0) close(g_slots[slot].fd);
  g_slots[slot] = Slot{};
}

ErrCode FileSeek(uint16_t slot, uint32_t position) noexcept {
  Slot* s = openSlot(slot);
  if (s == nullptr) return err::kBadFileNumber;
  if (lseek(s->fd, static_cast<off_t>(position), SEEK_SET) < 0) return err::kDiskIo;
  s->pushback = -1;
  return 0;
}

uint32_t FileSize(uint16_t slot) noexcept {
  Slot* s = openSlot(slot);
  off_t size = 0;
  if (s == nullptr || slot < kFirstFileSlot || !seekable(s->fd, &size)) return 0xFFFF;
  return size > 0xFFFFFFFE ? 0xFFFFFFFE : static_cast<uint32_t>(size);
}

uint16_t FileAtEnd(uint16_t slot) noexcept {
  Slot* s = openSlot(slot);
  if (s == nullptr) return 1;
  off_t size = 0;
  if (!seekable(s->fd, &size)) return 0;
  const off_t at = lseek(s->fd, 0, SEEK_CUR);
  return at < 0 || at >= size ? 1 : 0;
}

uint16_t FileRead(uint16_t slot, uint32_t position, uint16_t length, char* buffer,
                  uint16_t size) noexcept {
  Slot* s = openSlot(slot);
  if (s == nullptr || buffer == nullptr) return kFileFail;
  size = std::min(size, kMaxCount);
  off_t file_size = 0;
  if (!seekable(s->fd, &file_size)) return readStream(s, length, buffer, size);
  // A seek answers the position it reached: one platform call either way.
  const off_t at = position != kFileCurrent
                       ? lseek(s->fd, static_cast<off_t>(position), SEEK_SET)
                       : lseek(s->fd, 0, SEEK_CUR);
  if (at < 0 || at >= file_size) return kFileFail;
  if (length == kReadLine) return readLine(s->fd, at, file_size, buffer, size);
  const size_t want = std::min<size_t>({length, size, static_cast<size_t>(file_size - at)});
  return static_cast<uint16_t>(readChunks(s->fd, buffer, want));
}

StrVal FileReadToArea(uint16_t slot, uint32_t position, uint16_t length) noexcept {
  const StrVal space = AreaFreeSpace();
  if (space.IsError()) return space;
  char* buffer = const_cast<char*>(space.text);
  const uint16_t got = FileRead(slot, position, length, buffer, space.length);
  if (got == kFileFail) return ErrStr(err::kDiskIo);
  return AreaPush(got, 255);
}

uint16_t FileWrite(uint16_t slot, uint32_t position, StrVal text) noexcept {
  Slot* s = openSlot(slot);
  if (s == nullptr) return kFileFail;
  const size_t written = writeText(s, position, text);
  return written == SIZE_MAX ? kFileFail : static_cast<uint16_t>(written);
}

ErrCode FileWriteAll(uint16_t slot, uint32_t position, StrVal text) noexcept {
  if (const ErrCode e = StrCheck(text)) return e;
  Slot* s = openSlot(slot);
  if (s == nullptr) return kFileFail;
  return writeText(s, position, text) == text.length ? 0 : kFileFail;
}

ErrCode FileAppendAll(uint16_t slot, StrVal text) noexcept {
  if (const ErrCode e = StrCheck(text)) return e;
  Slot* s = openSlot(slot);
  if (s == nullptr) return kFileFail;
  // A stream (pipe, terminal) has no end to seek to: its bytes go where it stands.
  if (lseek(s->fd, 0, SEEK_END) < 0 && errno != ESPIPE) return kFileFail;
  return platformWrite(s->fd, text.text, text.length) ? 0 : kFileFail;
}

uint16_t FileReadAt(uint16_t slot, uint32_t position, uint16_t length, char* buffer) noexcept {
  if (slot < kFirstFileSlot || buffer == nullptr || position == kFileCurrent) return kFileFail;
  Slot* s = openSlot(slot);
  if (s == nullptr) return kFileFail;
  const size_t want = std::min<size_t>(length, kMaxCount);
  size_t got = 0;
  while (got < want) {
    const ssize_t r = pread(s->fd, buffer + got, want - got, static_cast<off_t>(position) + got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  return got == 0 && want > 0 ? kFileFail : static_cast<uint16_t>(got);
}

uint16_t FileWriteAt(uint16_t slot, uint32_t position, StrVal text) noexcept {
  if (slot < kFirstFileSlot || text.IsError() || position == kFileEnd) return kFileFail;
  Slot* s = openSlot(slot);
  if (s == nullptr || faultHit()) return kFileFail;
  if (g_write_fault != FileFault::kNone) {
    return faultyWrite(s->fd, text.text, text.length, static_cast<off_t>(position)) ? text.length
                                                                                   : kFileFail;
  }
  size_t done = 0;
  while (done < text.length) {
    const ssize_t w = pwrite(s->fd, text.text + done, text.length - done,
                             static_cast<off_t>(position) + done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return kFileFail;
    done += static_cast<size_t>(w);
  }
  return static_cast<uint16_t>(done);
}

bool FileStampOf(uint16_t slot, FileStamp* stamp) noexcept {
  Slot* s = slot >= kFirstFileSlot ? openSlot(slot) : nullptr;
  struct stat st;
  if (s == nullptr || stamp == nullptr || fstat(s->fd, &st) != 0) return false;
  stamp->size = static_cast<uint64_t>(st.st_size);
  stamp->inode = static_cast<uint64_t>(st.st_ino);
  stamp->modified_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  stamp->changed_ns = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  stamp->links = static_cast<uint64_t>(st.st_nlink);
  return true;
}

bool FileSizeAndLinks(uint16_t slot, uint64_t* size, uint64_t* links) noexcept {
  Slot* s = slot >= kFirstFileSlot ? openSlot(slot) : nullptr;
  if (s == nullptr || size == nullptr || links == nullptr) return false;
  struct statx stx;
  constexpr unsigned kWanted = STATX_NLINK | STATX_SIZE;
  if (statx(s->fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, kWanted, &stx) == 0 &&
      (stx.stx_mask & kWanted) == kWanted) {
    *size = stx.stx_size;
    *links = stx.stx_nlink;
    return true;
  }
  struct stat st;  // a kernel or file system without statx
  if (fstat(s->fd, &st) != 0) return false;
  *size = static_cast<uint64_t>(st.st_size);
  *links = static_cast<uint64_t>(st.st_nlink);
  return true;
}

// ---- whole files by name -----------------------------------------------------------------------

uint32_t FileSizeByName(StrVal name) noexcept {
  int fd = -1;
  if (openByName(name, fileflag::kReadQuiet, &fd) != 0) return 0;
  FdCloser closer(fd);
  off_t size = 0;
  if (!seekable(fd, &size)) return 0;
  return size > 0xFFFFFFFE ? 0xFFFFFFFE : static_cast<uint32_t>(size);
}

uint16_t FileReadPart(StrVal name, uint32_t position, uint16_t length, char* buffer,
                      uint16_t size) noexcept {
  if (buffer == nullptr) return kFileFail;
  int fd = -1;
  if (openByName(name, fileflag::kReadQuiet, &fd) != 0) return kFileFail;
  FdCloser closer(fd);
  off_t file_size = 0;
  if (!seekable(fd, &file_size)) return kFileFail;
  if (static_cast<off_t>(position) >= file_size) return 0;
  size_t want = std::min<size_t>(size, kMaxCount);
  if (length != kReadRest) want = std::min<size_t>(want, length);
  want = std::min<size_t>(want, static_cast<size_t>(file_size - position));
  if (lseek(fd, static_cast<off_t>(position), SEEK_SET) < 0) return kFileFail;
  return static_cast<uint16_t>(readChunks(fd, buffer, want));
}

StrVal FileReadWhole(StrVal name, uint32_t position, uint32_t length) noexcept {
  if (const ErrCode e = StrCheck(name)) return ErrStr(e);
  int fd = -1;
  bool outside = false;
  if (openByName(name, fileflag::kReadQuiet, &fd, &outside) != 0) {
    return ErrStr(outside ? refusedOutside(name) : ErrCode{0xFFFF});
  }
  FdCloser closer(fd);
  off_t file_size = 0;
  if (!seekable(fd, &file_size)) return ErrStr(0xFFFF);
  if (length == kToFileEnd) {
    length = static_cast<off_t>(position) >= file_size
                 ? 0
                 : static_cast<uint32_t>(std::min<off_t>(file_size - position, 0xFFFFFFFE));
  }
  const StrVal space = AreaFreeSpace();
  if (space.IsError() || length > space.length) return ErrStr(err::kOutOfMemory);
  if (length > 0 && static_cast<off_t>(position) + length > file_size) return ErrStr(0xFFFF);
  if (lseek(fd, static_cast<off_t>(position), SEEK_SET) < 0) return ErrStr(0xFFFF);
  char* buffer = const_cast<char*>(space.text);
  if (readChunks(fd, buffer, length) != length) return ErrStr(0xFFFF);
  return AreaPush(static_cast<uint16_t>(length), 255);
}

StrVal FileReadAsLine(StrVal name, StrVal separator) noexcept {
  if (const ErrCode e = StrCheck(separator)) return ErrStr(e);
  AreaFrame frame;
  const StrVal whole = FileReadWhole(name, 0, kToFileEnd);
  if (whole.IsError()) return whole;
  uint32_t total = 0;
  for (uint16_t i = 0; i < whole.length; ++i) {
    if (whole[i] == kCarriageReturn && i + 1 < whole.length && whole[i + 1] == kLineFeed) {
      total += separator.length;
      ++i;
    } else if (whole[i] == kLineFeed) {
      total += separator.length;
    } else {
      ++total;
    }
  }
  if (total > 0xFFFF) return ErrStr(err::kStringTooLong);
  char* out = AreaPushBytes(static_cast<uint16_t>(total), 255);
  if (out == nullptr) return ErrStr(err::kOutOfMemory);
  uint32_t at = 0;
  for (uint16_t i = 0; i < whole.length; ++i) {
    const bool pair =
        whole[i] == kCarriageReturn && i + 1 < whole.length && whole[i + 1] == kLineFeed;
    if (pair || whole[i] == kLineFeed) {
      memcpy(out + at, separator.text, separator.length);
      at += separator.length;
      if (pair) ++i;
    } else {
      out[at++] = whole.text[i];
    }
  }
  return frame.Return(StrVal{out, static_cast<uint16_t>(total)});
}

uint16_t FileWriteByName(StrVal name, uint32_t position, StrVal text) noexcept {
  if (text.empty()) return kFileFail;
  bool outside = false;
  const size_t written = position == kFileReplace ? replaceByName(name, text, &outside)
                                                  : writeByName(name, position, text, &outside);
  return written == SIZE_MAX ? kFileFail : static_cast<uint16_t>(written);
}

ErrCode FileWriteChecked(StrVal name, uint32_t position, StrVal text) noexcept {
  if (const ErrCode e = StrCheck(text)) return e;
  if (text.length == 0) return 0;
  bool outside = false;
  const size_t written = position == kFileReplace ? replaceByName(name, text, &outside)
                                                  : writeByName(name, position, text, &outside);
  if (outside) return refusedOutside(name);
  return written == text.length ? 0 : err::kFileIo;
}

ErrCode FileCreateNew(StrVal name, StrVal text) noexcept {
  if (const ErrCode e = StrCheck(text)) return e;
  LinuxPath path;
  if (MapDevicePath(name, &path) != 0 || path.last_start == path.length) return err::kFileIo;
  if (path.last_found) return err::kPermissionDenied;  // a case-blind match of the name exists
  const int fd = platformOpen(path.text, O_CREAT | O_EXCL | O_WRONLY);
  if (fd < 0) return errno == EEXIST ? err::kPermissionDenied : err::kFileIo;
  Slot slot{fd, -1};
  const bool written = writeText(&slot, 0, text) == text.length;
  close(fd);
  if (!written) {
    unlink(path.text);
    return err::kFileIo;
  }
  return 0;
}

// ---- folders and file facts --------------------------------------------------------------------

ErrCode FileDelete(StrVal name) noexcept {
  LinuxPath path;
  if (MapDevicePath(name, &path) != 0 || path.last_start == path.length) {
    return path.outside_root ? refusedOutside(name) : err::kFeatureRemoved;
  }
  return unlink(path.text) == 0 ? 0 : err::kFeatureRemoved;
}

ErrCode FileRename(StrVal old_name, StrVal new_name) noexcept {
  LinuxPath from;
  LinuxPath to;
  if (MapDevicePath(old_name, &from) != 0 || !from.last_found ||
      from.last_start == from.length) {
    return from.outside_root ? refusedOutside(old_name) : ErrCode{0xFFFF};
  }
  if (MapDevicePath(new_name, &to) != 0 || to.last_start == to.length) {
    return to.outside_root ? refusedOutside(new_name) : ErrCode{0xFFFF};
  }
  if (to.last_found) {
    // The new name exists: allowed only when it is the old file itself (a change of case).
    struct stat a;
    struct stat b;
    if (lstat(from.text, &a) != 0 || lstat(to.text, &b) != 0 || a.st_dev != b.st_dev ||
        a.st_ino != b.st_ino) {
      return 0xFFFF;
    }
    // A change of case: the new name in the case it was given.
    if (MapDevicePath(new_name, &to, false) != 0) return 0xFFFF;
    if (strcmp(to.text, from.text) == 0) return 0;
    return rename(from.text, to.text) == 0 ? 0 : 0xFFFF;
  }
  return rename(from.text, to.text) == 0 ? 0 : 0xFFFF;
}

ErrCode FileReplace(StrVal old_name, StrVal new_name) noexcept {
  LinuxPath from;
  LinuxPath to;
  if (MapDevicePath(old_name, &from) != 0 || !from.last_found ||
      from.last_start == from.length) {
    return from.outside_root ? refusedOutside(old_name) : ErrCode{0xFFFF};
  }
  if (MapDevicePath(new_name, &to) != 0 || to.last_start == to.length) {
    return to.outside_root ? refusedOutside(new_name) : ErrCode{0xFFFF};
  }
  return rename(from.text, to.text) == 0 ? 0 : 0xFFFF;
}

ErrCode FileExchange(StrVal first_name, StrVal second_name) noexcept {
  LinuxPath first;
  LinuxPath second;
  if (MapDevicePath(first_name, &first) != 0 || !first.last_found ||
      first.last_start == first.length) {
    return first.outside_root ? refusedOutside(first_name) : ErrCode{0xFFFF};
  }
  if (MapDevicePath(second_name, &second) != 0 || !second.last_found ||
      second.last_start == second.length) {
    return second.outside_root ? refusedOutside(second_name) : ErrCode{0xFFFF};
  }
  return renameat2(AT_FDCWD, first.text, AT_FDCWD, second.text, RENAME_EXCHANGE) == 0 ? 0
                                                                                      : 0xFFFF;
}

ErrCode FileSetSize(uint16_t slot, uint32_t size) noexcept {
  if (slot < kFirstFileSlot) return err::kDiskIo;
  Slot* s = openSlot(slot);
  if (s == nullptr) return err::kDiskIo;
  return ftruncate(s->fd, static_cast<off_t>(size)) == 0 ? 0 : err::kDiskIo;
}

ErrCode FileExists(StrVal name_or_pattern) noexcept {
  return findFiles(name_or_pattern, nullptr, nullptr, false) == 0 ? 0 : err::kFileNotFound;
}

uint16_t FileAttributes(StrVal name) noexcept {
  FoundFile first;
  if (findFiles(name, keepFirst, &first, false) != 0) return err::kFileNotFound;
  return first.attributes;
}

uint32_t FileTime(StrVal name, uint16_t which, uint16_t form) noexcept {
  if (which > filetime::kWritten || form > filetime::kDate) return 0;
  FoundFile first;
  if (findFiles(name, keepFirst, &first, false) != 0) return 0;
  const int64_t ms = which == filetime::kCreated    ? first.created_ms
                     : which == filetime::kAccessed ? first.accessed_ms
                                                    : first.written_ms;
  return FileTimeValue(ms, form);
}

uint32_t FileTimeValue(int64_t milliseconds, uint16_t form) noexcept {
  int64_t seconds = milliseconds / 1000;
  int64_t rest = milliseconds % 1000;
  if (rest < 0) {
    rest += 1000;
    --seconds;
  }
  const time_t t = static_cast<time_t>(seconds);
  tm local{};
  if (localtime_r(&t, &local) == nullptr) return 0;
  if (form == filetime::kTimeOfDay) {
    return static_cast<uint32_t>(((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) *
                                     1000 +
                                 rest);
  }
  if (form == filetime::kDate) {
    return static_cast<uint32_t>((local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 +
                                 local.tm_mday);
  }
  return 0;
}

ErrCode MakeFolder(StrVal name) noexcept {
  LinuxPath path;
  if (MapDevicePath(name, &path) != 0) return 0xFFFF;
  return mkdir(path.text, 0777) == 0 ? 0 : 0xFFFF;
}

ErrCode MakeFolderPath(StrVal name) noexcept {
  if (const ErrCode e = StrCheck(name)) return e;
  bool has_directory = false;
  for (uint16_t i = 0; i < name.length; ++i) {
    if (name.text[i] == '\\' || name.text[i] == '/') has_directory = true;
  }
  if (!has_directory) return SetPendingMessage(err::kBadInputData, name, false);
  return makeFolderPath(name, name.length) ? 0 : 0xFFFF;
}

ErrCode FindFiles(StrVal pattern, FindVisitor visitor, void* context) noexcept {
  return findFiles(pattern, visitor, context, true);
}

// ---- test support ------------------------------------------------------------------------------

void FilesFailAfter(int n, bool persistent) noexcept {
  g_fail_countdown = n < 0 ? -1 : n;
  g_fail_persistent = persistent;
}

void SetFileFaultInjection(FileFault fault, int after_writes) noexcept {
  g_write_fault = fault;
  g_write_fault_countdown = after_writes < 0 ? 0 : after_writes;
  g_write_fault_struck = false;
}

bool FileFaultStruck() noexcept { return g_write_fault_struck; }

// ---- locks between programs and flushes -------------------------------------------------------
//
// flock(2) locks belong to the open file description: the kernel gives them back when the last
// descriptor of it closes, and so when the program dies. (Record locks of fcntl(2) would be
// dropped by the close of any other descriptor of the same file in this program.)

ErrCode FileTryLock(uint16_t slot, bool exclusive) noexcept {
  Slot* s = slot >= kFirstFileSlot ? openSlot(slot) : nullptr;
  if (s == nullptr) return err::kDiskIo;
  const int operation = (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  int r;
  do {
    r = flock(s->fd, operation);
  } while (r != 0 && errno == EINTR);
  if (r == 0) return 0;
  return errno == EWOULDBLOCK ? err::kPermissionDenied : err::kDiskIo;
}

void FileUnlock(uint16_t slot) noexcept {
  Slot* s = slot >= kFirstFileSlot ? openSlot(slot) : nullptr;
  if (s != nullptr) flock(s->fd, LOCK_UN);
}

ErrCode FileLockProbe(StrVal name) noexcept {
  int fd = -1;
  if (openByName(name, fileflag::kReadQuiet, &fd) != 0) return 0;  // no file: nobody holds it
  FdCloser closer(fd);
  int r;
  do {
    r = flock(fd, LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  if (r == 0) return 0;  // closing the descriptor gives the lock back
  return errno == EWOULDBLOCK ? err::kPermissionDenied : err::kDiskIo;
}

void SleepMilliseconds(uint32_t milliseconds) noexcept {
  timespec pause{static_cast<time_t>(milliseconds / 1000),
                 static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

ErrCode FileSync(uint16_t slot) noexcept {
  Slot* s = slot >= kFirstFileSlot ? openSlot(slot) : nullptr;
  if (s == nullptr) return err::kDiskIo;
  int r;
  do {
    r = fdatasync(s->fd);
  } while (r != 0 && errno == EINTR);
  return r == 0 || errno == EINVAL ? 0 : err::kDiskIo;  // EINVAL: a file that cannot be flushed
}

ErrCode FileSyncFolder(StrVal name) noexcept {
  LinuxPath path;
  if (MapDevicePath(name, &path) != 0 || path.length == 0) return err::kDiskIo;
  // The folder is the path up to its last "/" (the root itself when that is the first byte).
  size_t end = path.length;
  while (end > 0 && path.text[end - 1] != '/') --end;
  if (end == 0) return err::kDiskIo;
  path.text[end > 1 ? end - 1 : 1] = 0;
  int fd;
  do {
    fd = open(path.text, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return err::kDiskIo;
  int r;
  do {
    r = fsync(fd);
  } while (r != 0 && errno == EINTR);
  const bool flushed = r == 0 || errno == EINVAL;  // EINVAL: a folder that cannot be flushed
  close(fd);
  return flushed ? 0 : err::kDiskIo;
}

namespace {
int g_sync_policy = -1;  // not read yet
}  // namespace

SyncPolicy FileSyncPolicy() noexcept {
  if (g_sync_policy < 0) {
    g_sync_policy = static_cast<int>(SyncPolicy::kClose);
    if (const char* setting = std::getenv("ZUDA_SYNC")) {
      if (strcasecmp(setting, "off") == 0) g_sync_policy = static_cast<int>(SyncPolicy::kOff);
      else if (strcasecmp(setting, "record") == 0) {
        g_sync_policy = static_cast<int>(SyncPolicy::kRecord);
      }
    }
  }
  return static_cast<SyncPolicy>(g_sync_policy);
}

void SetFileSyncPolicy(SyncPolicy policy) noexcept { g_sync_policy = static_cast<int>(policy); }

}  // namespace zuda
