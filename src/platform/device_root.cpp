// The device root and the mapping of device paths to Linux paths; see device_root.h.
#include "platform/device_root.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/platform_text.h"

namespace zuda {
namespace {

constexpr char kRefusedBytes[] = "<>:\"|?*";
constexpr char kPatternRefusedBytes[] = "<>:\"|";
// Links followed by hand in a row at most (the system's own limit for a path is 40).
constexpr int kMaxLinkHops = 40;
// Deepest folder nesting the fixed path buffer can hold (each part adds at least 2 bytes).
constexpr size_t kMaxDepth = kLinuxPathMax / 2;
// Longest device form of one Linux name (a name is at most 255 bytes, each at least one byte).
constexpr size_t kNameMax = 256;

struct RootState {
  bool chosen = false;
  char path[kLinuxPathMax] = {};
};
RootState g_root;

bool isSeparator(char c) noexcept { return c == '\\' || c == '/'; }

// Makes folder and its missing parents (like mkdir -p); true when it exists afterwards.
bool makeFolders(char* path) noexcept {
  struct stat st;
  if (stat(path, &st) == 0) return S_ISDIR(st.st_mode);
  for (char* p = path + 1; *p != 0; ++p) {
    if (*p != '/') continue;
    *p = 0;
    const bool ok = mkdir(path, 0777) == 0 || errno == EEXIST;
    *p = '/';
    if (!ok) return false;
  }
  return (mkdir(path, 0777) == 0 || errno == EEXIST) && stat(path, &st) == 0 &&
         S_ISDIR(st.st_mode);
}

// Makes and canonicalises folder as the root; the root is "" when that fails.
bool setRoot(std::string_view folder) noexcept {
  g_root.chosen = true;
  g_root.path[0] = 0;
  if (folder.empty() || folder.size() >= kLinuxPathMax) return false;
  char buffer[kLinuxPathMax];
  memcpy(buffer, folder.data(), folder.size());
  buffer[folder.size()] = 0;
  if (!makeFolders(buffer)) return false;
  char resolved[PATH_MAX];
  if (realpath(buffer, resolved) == nullptr || strlen(resolved) >= kLinuxPathMax) return false;
  strcpy(g_root.path, resolved);
  return true;
}

bool appendText(char* out, size_t size, size_t* length, std::string_view text) noexcept {
  if (*length + text.size() >= size) return false;
  memcpy(out + *length, text.data(), text.size());
  *length += text.size();
  out[*length] = 0;
  return true;
}

// The root from the environment: ZUDA_ROOT, $XDG_DATA_HOME/zuda, ~/.local/share/zuda.
void chooseRoot() noexcept {
  char folder[kLinuxPathMax];
  size_t length = 0;
  folder[0] = 0;
  const char* root = getenv("ZUDA_ROOT");
  const char* data_home = getenv("XDG_DATA_HOME");
  const char* home = getenv("HOME");
  bool ok = false;
  if (root != nullptr && root[0] != 0) {
    ok = appendText(folder, sizeof folder, &length, root);
  } else if (data_home != nullptr && data_home[0] == '/') {
    ok = appendText(folder, sizeof folder, &length, data_home) &&
         appendText(folder, sizeof folder, &length, "/zuda");
  } else if (home != nullptr && home[0] != 0) {
    ok = appendText(folder, sizeof folder, &length, home) &&
         appendText(folder, sizeof folder, &length, "/.local/share/zuda");
  }
  if (!ok) {
    g_root.chosen = true;
    g_root.path[0] = 0;
    return;
  }
  setRoot(std::string_view(folder, length));
}

void appendUtf8(char32_t cp, char* out, size_t* length) noexcept {
  if (cp < 0x80) {
    out[(*length)++] = static_cast<char>(cp);
  } else if (cp < 0x800) {
    out[(*length)++] = static_cast<char>(0xC0 | (cp >> 6));
    out[(*length)++] = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out[(*length)++] = static_cast<char>(0xE0 | (cp >> 12));
    out[(*length)++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[(*length)++] = static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool refusedByte(uint8_t byte, const char* refused) noexcept {
  return byte < 32 || strchr(refused, byte) != nullptr;
}

// Matching without regard to case, * any run, ? one byte (iterative, with one back-track point).
bool globMatch(std::string_view pattern, std::string_view name) noexcept {
  size_t p = 0;
  size_t n = 0;
  size_t star = std::string_view::npos;
  size_t resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' ||
                DeviceFoldByte(static_cast<uint8_t>(pattern[p])) ==
                    DeviceFoldByte(static_cast<uint8_t>(name[n])))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// The mapping walk. Parts before `parts_end` are mapped into out; see the header.
class PathMapper {
 public:
  explicit PathMapper(LinuxPath* out) noexcept : out_(out) {}

  ErrCode start() noexcept {
    const char* root = DeviceRoot();
    const size_t length = strlen(root);
    if (length == 0) return err::kFileNotFound;
    memcpy(out_->text, root, length + 1);
    out_->length = length;
    out_->last_start = length;
    out_->last_found = true;
    out_->outside_root = false;
    return 0;
  }

  ErrCode part(const char* text, size_t length, bool look_up) noexcept {
    if (length == 0 || (length == 1 && text[0] == '.')) return 0;
    if (length == 2 && text[0] == '.' && text[1] == '.') {
      up();
      return 0;
    }
    if (depth_ >= kMaxDepth) return err::kBadInputData;
    for (size_t i = 0; i < length; ++i) {
      if (refusedByte(static_cast<uint8_t>(text[i]), kRefusedBytes)) return err::kBadInputData;
    }
    // The device form of the part after the platform-text rule (for the case-blind lookup).
    char device[kNameMax];
    if (length >= sizeof device) return err::kBadInputData;
    for (size_t i = 0; i < length; ++i) {
      device[i] = static_cast<char>(PlatformByte(static_cast<uint8_t>(text[i])));
    }
    const size_t parent = out_->length;
    // Each byte becomes at most 3 UTF-8 bytes; keep room for "/" and the NUL.
    if (parent + 1 + 3 * length + 1 >= kLinuxPathMax) return err::kBadInputData;
    stack_[depth_++] = parent;
    out_->text[out_->length++] = '/';
    out_->last_start = out_->length;
    for (size_t i = 0; i < length; ++i) {
      appendUtf8(Cp1252ToCodePoint(static_cast<uint8_t>(device[i])), out_->text, &out_->length);
    }
    out_->text[out_->length] = 0;
    if (look_up) {
      out_->last_found = lookUp(parent, std::string_view(device, length));
    } else {
      struct stat st;
      out_->last_found = lstat(out_->text, &st) == 0;
      if (out_->last_found && S_ISLNK(st.st_mode)) met_link_ = true;
    }
    return 0;
  }

  // Whether a part named a symbolic link (then where the path leads must be checked).
  bool metLink() const noexcept { return met_link_; }

 private:
  void up() noexcept {
    if (depth_ == 0) return;
    out_->length = stack_[--depth_];
    out_->text[out_->length] = 0;
    size_t start = out_->length;
    if (depth_ > 0) {
      while (out_->text[start - 1] != '/') --start;
    }
    out_->last_start = start;
    struct stat st;
    out_->last_found = lstat(out_->text, &st) == 0;
  }

  // Replaces the last part by an existing entry of the folder that matches it case-blindly.
  bool lookUp(size_t parent, std::string_view device) noexcept {
    struct stat st;
    if (lstat(out_->text, &st) == 0) {
      if (S_ISLNK(st.st_mode)) met_link_ = true;
      return true;
    }
    out_->text[parent] = 0;
    DIR* dir = opendir(out_->text);  // fails below a missing folder
    out_->text[parent] = '/';
    if (dir == nullptr) return false;
    char best[kNameMax * 4];
    best[0] = 0;
    bool found = false;
    while (const dirent* entry = readdir(dir)) {
      char name[kNameMax];
      size_t name_length = 0;
      if (!LinuxNameToDevice(entry->d_name, name, sizeof name, &name_length)) continue;
      if (!DeviceNameEqual(std::string_view(name, name_length), device)) continue;
      if (!found || strcmp(entry->d_name, best) < 0) {
        const size_t entry_length = strlen(entry->d_name);
        if (entry_length >= sizeof best) continue;
        memcpy(best, entry->d_name, entry_length + 1);
        found = true;
      }
    }
    closedir(dir);
    if (!found) return false;
    const size_t best_length = strlen(best);
    if (parent + 1 + best_length >= kLinuxPathMax) return false;
    memcpy(out_->text + parent + 1, best, best_length + 1);
    out_->length = parent + 1 + best_length;
    if (lstat(out_->text, &st) == 0 && S_ISLNK(st.st_mode)) met_link_ = true;
    return true;
  }

  LinuxPath* out_;
  uint16_t stack_[kMaxDepth] = {};
  size_t depth_ = 0;
  bool met_link_ = false;
};

bool underRoot(const char* resolved) noexcept {
  const char* root = DeviceRoot();
  const size_t n = strlen(root);
  if (n == 1 && root[0] == '/') return resolved[0] == '/';  // the whole file system
  return n > 0 && strncmp(resolved, root, n) == 0 && (resolved[n] == 0 || resolved[n] == '/');
}

// Skips the drive part: a ":" before the first separator.
size_t driveEnd(StrVal path) noexcept {
  for (uint16_t i = 0; i < path.length; ++i) {
    if (isSeparator(path.text[i])) return 0;
    if (path.text[i] == ':') return i + 1u;
  }
  return 0;
}

bool skippedPart(const char* text, size_t length) noexcept {
  return length == 0 || (length == 1 && text[0] == '.');
}

// Maps the parts of path[begin, end); the last part is looked up case-blindly only when
// look_up_last is set.
ErrCode mapParts(StrVal path, size_t begin, size_t end, LinuxPath* out,
                 bool look_up_last) noexcept {
  PathMapper mapper(out);
  if (const ErrCode e = mapper.start()) return e;
  // Where the last part that names something starts (empty and "." parts name nothing).
  size_t last_part = end;
  for (size_t i = begin, start = begin; i <= end; ++i) {
    if (i == end || isSeparator(path.text[i])) {
      if (!skippedPart(path.text + start, i - start)) last_part = start;
      start = i + 1;
    }
  }
  size_t part_start = begin;
  for (size_t i = begin; i <= end; ++i) {
    if (i == end || isSeparator(path.text[i])) {
      const bool look_up = look_up_last || part_start != last_part;
      if (const ErrCode e = mapper.part(path.text + part_start, i - part_start, look_up)) {
        return e;
      }
      part_start = i + 1;
    }
  }
  // Only a symbolic link can lead out of the root (the mapping itself never names a place
  // outside): a path that went through one is followed to where it leads.
  if (mapper.metLink() && !LinuxPathInsideRoot(out->text)) {
    out->outside_root = true;
    return err::kBadInputData;
  }
  return 0;
}

}  // namespace

const char* DeviceRoot() noexcept {
  if (!g_root.chosen) chooseRoot();
  return g_root.path;
}

ErrCode SetDeviceRoot(std::string_view folder) noexcept {
  if (folder.empty()) {
    g_root.chosen = false;
    return 0;
  }
  return setRoot(folder) ? 0 : err::kFileNotFound;
}

ErrCode MapDevicePath(StrVal path, LinuxPath* out, bool look_up_last) noexcept {
  if (const ErrCode e = StrCheck(path)) return e;
  return mapParts(path, driveEnd(path), path.length, out, look_up_last);
}

ErrCode MapDevicePattern(StrVal path, LinuxPath* out, char* pattern, size_t size,
                         size_t* pattern_length) noexcept {
  if (const ErrCode e = StrCheck(path)) return e;
  const size_t begin = driveEnd(path);
  size_t last = path.length;
  while (last > begin && !isSeparator(path.text[last - 1])) --last;
  const size_t length = path.length - last;
  if (length >= size) return err::kBadInputData;
  for (size_t i = 0; i < length; ++i) {
    const auto byte = static_cast<uint8_t>(path.text[last + i]);
    if (refusedByte(byte, kPatternRefusedBytes)) return err::kBadInputData;
    pattern[i] = static_cast<char>(PlatformByte(byte));
  }
  *pattern_length = length;
  return mapParts(path, begin, last, out, true);
}

bool LinuxPathInsideRoot(const char* path) noexcept {
  char current[kLinuxPathMax];
  const size_t length = strlen(path);
  if (length >= sizeof current) return false;
  memcpy(current, path, length + 1);
  // Each round either resolves the path, follows one dangling link, or drops a last part that
  // does not exist (the path gets shorter); a chain of links longer than the system's own limit
  // is refused.
  int hops = 0;
  for (;;) {
    char resolved[PATH_MAX];
    if (realpath(current, resolved) != nullptr) return underRoot(resolved);
    if (errno != ENOENT) return false;
    char* slash = strrchr(current, '/');
    if (slash == nullptr || slash == current) return false;
    const char* last = slash + 1;
    if (*last == 0 || strcmp(last, ".") == 0 || strcmp(last, "..") == 0) return false;
    struct stat st;
    if (lstat(current, &st) == 0 && S_ISLNK(st.st_mode)) {
      // A link to a name that does not exist yet: an open would create its target.
      if (++hops > kMaxLinkHops) return false;
      char target[kLinuxPathMax];
      const ssize_t n = readlink(current, target, sizeof target - 1);
      if (n <= 0) return false;
      target[n] = 0;
      if (target[0] == '/') {
        memcpy(current, target, static_cast<size_t>(n) + 1);
      } else {
        const size_t folder = static_cast<size_t>(slash - current) + 1;  // keeps the "/"
        if (folder + static_cast<size_t>(n) >= sizeof current) return false;
        memcpy(current + folder, target, static_cast<size_t>(n) + 1);
      }
      continue;
    }
    // A name that does not exist would be made in its folder: where does that lead?
    *slash = 0;
  }
}

bool LinuxNameToDevice(std::string_view utf8, char* out, size_t size, size_t* length) noexcept {
  size_t n = 0;
  while (!utf8.empty()) {
    char32_t cp = 0;
    const size_t used = DecodeUtf8(utf8, &cp);
    if (used == 0) return false;
    const int byte = CodePointToCp1252(cp);
    if (byte < 0 || n >= size) return false;
    out[n++] = static_cast<char>(byte);
    utf8.remove_prefix(used);
  }
  *length = n;
  return true;
}

uint8_t DeviceFoldByte(uint8_t byte) noexcept {
  if (byte >= 'A' && byte <= 'Z') return static_cast<uint8_t>(byte + 32);
  if (byte >= 0xC0 && byte <= 0xDE && byte != 0xD7) return static_cast<uint8_t>(byte + 32);
  switch (byte) {
    case 0x8A: return 0x9A;  // S caron
    case 0x8C: return 0x9C;  // OE
    case 0x8E: return 0x9E;  // Z caron
    case 0x9F: return 0xFF;  // Y diaeresis
    default: return byte;
  }
}

bool DeviceNameEqual(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (DeviceFoldByte(static_cast<uint8_t>(a[i])) != DeviceFoldByte(static_cast<uint8_t>(b[i])))
      return false;
  }
  return true;
}

bool DevicePatternMatch(std::string_view pattern, std::string_view name) noexcept {
  if (globMatch(pattern, name)) return true;
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      name.find('.') == std::string_view::npos) {
    return globMatch(pattern.substr(0, pattern.size() - 2), name);
  }
  return false;
}

}  // namespace zuda
