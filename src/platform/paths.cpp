// Device paths, file kinds and temporary names; see paths.h.
#include "platform/paths.h"

#include <cstring>
#include <ctime>

#include "core/env_table.h"
#include "core/string_area.h"
#include "core/text.h"
#include "platform/files.h"

namespace zuda {
namespace {

// Splits paths into views of the original bytes and builds new paths in the string area. Text
// arguments pass StrCheck before their bytes are read, so an error value travels on as an error.
// Joined results come from pushPath, which also unifies the separators. Functions that make
// scratch strings open an AreaFrame first and hand the surviving text out through its Return. The
// state kept between calls is the application path provider and the counter that varies temporary
// names.
constexpr char kBackslash = '\\';
// How many numbers tempPathIn tries before it gives up with kFileExist.
constexpr uint16_t kTempDraws = 64;

// While this is null, AppPathJoin answers kFeatureRemoved.
AppPathProvider g_app_paths = nullptr;
uint32_t g_temp_calls = 0;

bool isSeparator(char c) noexcept { return c == kBackslash || c == '/'; }

// A view of bytes [begin, end) of text.
StrVal slice(StrVal text, uint16_t begin, uint16_t end) noexcept {
  return StrVal{text.text + begin, static_cast<uint16_t>(end - begin)};
}

// Pushes the pieces one after another, each "/" turned into "\"; kStringTooLong beyond 65535 bytes.
StrVal pushPath(std::initializer_list<StrVal> pieces) noexcept {
  // Summed in 32 bits so that the limit test sees the true total: 40000 + 30000 would wrap to 4464
  // in 16 bits and allocate too little.
  uint32_t total = 0;
  for (const StrVal& piece : pieces) total += piece.length;
  if (total > 0xFFFF) return ErrStr(err::kStringTooLong);
  // The pieces are arguments or scratch texts below the top, so the new string never overlaps
  // them.
  char* out = AreaPushBytes(static_cast<uint16_t>(total), 255);
  if (out == nullptr) return ErrStr(err::kOutOfMemory);
  uint32_t at = 0;
  for (const StrVal& piece : pieces) {
    for (uint16_t i = 0; i < piece.length; ++i) {
      out[at++] = piece.text[i] == '/' ? kBackslash : piece.text[i];
    }
  }
  return StrVal{out, static_cast<uint16_t>(total)};
}

// The parts of a path as views into it.
struct Parts {
  StrVal drive, directory, name, extension;
};

// "C:\docs\a.b.txt" splits into drive "C:", directory "\docs", name "a.b" and extension "txt". The
// separator before the name and the dot before the extension belong to no part, so whoever joins
// parts has to put them back.
Parts splitPath(StrVal path) noexcept {
  uint16_t drive_end = 0;
  for (uint16_t i = 0; i < path.length; ++i) {
    if (path.text[i] == ':') {
      drive_end = static_cast<uint16_t>(i + 1);
      break;
    }
  }
  // 0xFFFF stands for "none". It cannot be a real index, since a text of at most 65535 bytes ends
  // at index 65534.
  uint16_t last_separator = 0xFFFF;
  for (uint16_t i = drive_end; i < path.length; ++i) {
    if (isSeparator(path.text[i])) last_separator = i;
  }
  const uint16_t name_start =
      last_separator == 0xFFFF ? drive_end : static_cast<uint16_t>(last_separator + 1);
  uint16_t dot = 0xFFFF;
  // The search starts at the name, so a dot in a folder name is not taken for an extension. The
  // last dot wins.
  for (uint16_t i = name_start; i < path.length; ++i) {
    if (path.text[i] == '.') dot = i;
  }
  Parts parts;
  parts.drive = slice(path, 0, drive_end);
  parts.directory =
      last_separator == 0xFFFF ? kEmptyText : slice(path, drive_end, last_separator);
  parts.name = slice(path, name_start, dot == 0xFFFF ? path.length : dot);
  parts.extension = dot == 0xFFFF ? kEmptyText : slice(path, static_cast<uint16_t>(dot + 1),
                                                     path.length);
  return parts;
}

// The folder one level up: without a trailing separator, then its drive and directory part.
StrVal folderUp(StrVal folder) noexcept {
  const Parts whole = splitPath(folder);
  // The + 1 spares a root: "C:\" has length 3 and a drive of 2, so its separator stays. "C:\a\b\"
  // loses its last byte here and then yields "C:\a".
  if (folder.length > whole.drive.length + 1 && isSeparator(folder.text[folder.length - 1])) {
    folder.length--;
  }
  const Parts parts = splitPath(folder);
  // Drive and directory lie side by side at the start of the text, so the sum of their lengths is
  // the length of the prefix to keep.
  return slice(folder, 0, static_cast<uint16_t>(parts.drive.length + parts.directory.length));
}

// The leading ".." part of name, if any: its length with the separator after it (0 if none).
uint16_t leadingParent(StrVal name) noexcept {
  // "..\x" gives 3 and ".." alone gives 2, but "..x" gives 0 because it is an ordinary name.
  if (name.length < 2 || name.text[0] != '.' || name.text[1] != '.') return 0;
  if (name.length == 2) return 2;
  return isSeparator(name.text[2]) ? 3 : 0;
}

// Drops every "\.\" in place (to "\"), repeatedly; returns the new length.
uint16_t dropDotParts(char* text, uint16_t length) noexcept {
  uint16_t out = 0;
  for (uint16_t i = 0; i < length; ++i) {
    text[out++] = text[i];
    while (out >= 3 && text[out - 1] == kBackslash && text[out - 2] == '.' &&
           text[out - 3] == kBackslash) {
      out -= 2;
    }
  }
  return out;
}

// One draw of the generator: the platform's linear congruential rand (0 ... 32767).
uint16_t nextRandom(uint32_t* state) noexcept {
  *state = *state * 214013u + 2531011u;
  return static_cast<uint16_t>((*state >> 16) & 0x7FFF);
}

uint32_t tickCount() noexcept {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The cast wraps after about 49 days, which does no harm to a value used as a seed.
  return static_cast<uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

// A new temporary path (folder + "tmp" + number + "." + extension) that does not exist.
StrVal tempPathIn(StrVal folder, StrVal extension) noexcept {
  if (const ErrCode e = StrCheck(extension)) return ErrStr(e);
  AreaFrame frame;
  // Seeded from the tick count at each call; the call count keeps two calls within the same
  // millisecond apart.
  uint32_t state = tickCount() + 7919u * ++g_temp_calls;
  for (uint16_t draw = 0; draw < kTempDraws; ++draw) {
    // Drops the strings of the previous draw, so up to 64 attempts do not pile up in the string
    // area.
    frame.Reset();
    const uint16_t number = nextRandom(&state);
    const StrVal name = AreaFormat(400, "tmp%u.%.*s", static_cast<unsigned>(number),
                                   static_cast<int>(extension.length), extension.text);
    if (name.IsError()) return name;
    const StrVal path = PathJoin(folder, name);
    if (path.IsError()) return path;
    // FileExists answers 0 for a file that is there, so any other answer makes the name usable.
    if (FileExists(path) != 0) return frame.Return(path);
  }
  return ErrStr(err::kFileExist);
}

}  // namespace

StrVal PathSlashes(StrVal path) noexcept {
  if (const ErrCode e = StrCheck(path)) return ErrStr(e);
  return pushPath({path});
}

StrVal PathJoin(StrVal folder, StrVal name) noexcept {
  if (const ErrCode e = StrCheck(folder)) return ErrStr(e);
  if (const ErrCode e = StrCheck(name)) return ErrStr(e);
  // Exactly one separator ends up between two non-empty texts: "a" and "b", "a\" and "b", and "a\"
  // and "\b" all give "a\b". An empty side adds none, so a bare name stays relative.
  const bool folder_ends = folder.length > 0 && isSeparator(folder.text[folder.length - 1]);
  const bool name_starts = name.length > 0 && isSeparator(name.text[0]);
  if (folder.length > 0 && !folder_ends && name.length > 0 && !name_starts) {
    return pushPath({folder, Lit("\\"), name});
  }
  if (folder_ends && name_starts) {
    return pushPath({folder, slice(name, 1, name.length)});
  }
  return pushPath({folder, name});
}

StrVal PathResolve(StrVal folder, StrVal relative) noexcept {
  if (const ErrCode e = StrCheck(folder)) return ErrStr(e);
  if (const ErrCode e = StrCheck(relative)) return ErrStr(e);
  AreaFrame frame;
  // Each leading ".." takes one folder off: "C:\a\b" with "..\..\x" goes through "C:\a" to "C:"
  // and gives "C:\x". Going up from "C:" stays at "C:". A ".." further inside the relative path is
  // left as it is.
  while (const uint16_t skip = leadingParent(relative)) {
    folder = folderUp(folder);
    relative = slice(relative, skip, relative.length);
  }
  const StrVal joined = PathJoin(folder, relative);
  if (joined.IsError()) return joined;
  // The joined text is the top string and ours: shorten it in place.
  char* text = const_cast<char*>(joined.text);
  return frame.Return(StrVal{text, dropDotParts(text, joined.length)});
}

StrVal PathParts(StrVal path, uint16_t selection) noexcept {
  if (const ErrCode e = StrCheck(path)) return ErrStr(e);
  const Parts parts = splitPath(path);
  // Six is the maximum: drive, directory, separator, name, dot and extension.
  StrVal pieces[6];
  int count = 0;
  uint16_t so_far = 0;
  char last = 0;
  // Empty pieces are skipped, so count, so_far and last describe text that will really be in the
  // result.
  auto add = [&](StrVal piece) {
    if (piece.length == 0) return;
    pieces[count++] = piece;
    so_far = static_cast<uint16_t>(so_far + piece.length);
    last = piece.text[piece.length - 1];
  };
  if (selection & part::kDrive) add(parts.drive);
  if (selection & part::kDirectory) add(parts.directory);
  const bool has_extension = (selection & part::kExtension) && parts.extension.length > 0;
  if (selection & part::kName) {
    const bool file_part = parts.name.length > 0 || has_extension;
    // The directory part carries no trailing separator, so "\docs" and "a" need one between them.
    // After a drive's colon none is added.
    if (file_part && so_far > 0 && last != ':' && !isSeparator(last)) add(Lit("\\"));
    add(parts.name);
  }
  if (has_extension) {
    // An extension selected alone comes out without a dot, as "txt".
    if (so_far > 0) add(Lit("."));
    add(parts.extension);
  }
  // An initializer list has its length fixed where it is written, so each count needs its own
  // call.
  switch (count) {
    case 0: return pushPath({});
    case 1: return pushPath({pieces[0]});
    case 2: return pushPath({pieces[0], pieces[1]});
    case 3: return pushPath({pieces[0], pieces[1], pieces[2]});
    case 4: return pushPath({pieces[0], pieces[1], pieces[2], pieces[3]});
    case 5: return pushPath({pieces[0], pieces[1], pieces[2], pieces[3], pieces[4]});
    default: return pushPath({pieces[0], pieces[1], pieces[2], pieces[3], pieces[4], pieces[5]});
  }
}

StrVal PathAddExtension(StrVal name, StrVal extension) noexcept {
  if (const ErrCode e = StrCheck(name)) return ErrStr(e);
  if (const ErrCode e = StrCheck(extension)) return ErrStr(e);
  // The dot is left out when either side is empty, so "report" with no extension stays "report".
  if (name.length == 0 || extension.length == 0) return pushPath({name, extension});
  return pushPath({name, Lit("."), extension});
}

StrVal FileKindExtension(uint16_t kind) noexcept {
  if (kind == 0 || kind > kFileKindCount) return ErrStr(err::kBadInputData);
  // Every extension of the list has three letters.
  return StrVal{kFileKinds + 4 * (kind - 1), 3};
}

StrVal NameOfKind(StrVal name, uint16_t kind) noexcept {
  if (const ErrCode e = StrCheck(name)) return ErrStr(e);
  const StrVal extension = FileKindExtension(kind);
  if (extension.IsError()) return extension;
  return pushPath({name, Lit("."), extension});
}

StrVal TempName(StrVal extension) noexcept { return tempPathIn(kEmptyText, extension); }

StrVal TempPath(StrVal extension) noexcept {
  // The platform's temporary folder (the environment name TEMP) is empty on this platform.
  return tempPathIn(kEmptyText, extension);
}

StrVal TempFileOfKind(uint16_t kind) noexcept {
  const StrVal extension = FileKindExtension(kind);
  if (extension.IsError()) return extension;
  return TempPath(extension);
}

StrVal FindInFolders(StrVal folders, StrVal name) noexcept {
  if (const ErrCode e = StrCheck(folders)) return ErrStr(e);
  if (const ErrCode e = StrCheck(name)) return ErrStr(e);
  if (name.length == 0) return pushPath({});
  // The name is tried as given before any folder, so a match there wins over the list.
  if (FileExists(name) == 0) return pushPath({name});
  AreaFrame frame;
  const uint16_t count = ItemCount(folders, ',');
  for (uint16_t n = 1; n <= count; ++n) {
    const StrVal folder = Unquote(TrimBlanks(Item(folders, ',', n), kTrimBoth));
    // An empty item would join to the bare name, which has already been tried.
    if (folder.length == 0) continue;
    const StrVal path = PathJoin(folder, name);
    if (path.IsError()) return path;
    if (FileExists(path) == 0) return frame.Return(path);
    frame.Reset();
  }
  // Finding nothing is no error: the caller gets an empty text and has to test its length.
  return frame.Return(kEmptyText);
}

void SetAppPathProvider(AppPathProvider provider) noexcept { g_app_paths = provider; }

StrVal AppPathJoin(StrVal name, uint16_t number) noexcept {
  if (const ErrCode e = StrCheck(name)) return ErrStr(e);
  if (g_app_paths == nullptr) return ErrStr(err::kFeatureRemoved);
  AreaFrame frame;
  // The provider runs inside the frame, so a folder text it pushes is scratch and only the joined
  // path is handed out.
  const StrVal folder = g_app_paths(number);
  if (folder.IsError()) return folder;
  const StrVal path = PathJoin(folder, name);
  if (path.IsError()) return path;
  return frame.Return(path);
}

ErrCode SetDefaultFolder(StrVal path) noexcept {
  if (const ErrCode e = StrCheck(path)) return e;
  AreaFrame frame;
  const StrVal folder = PathSlashes(path);
  // StrCheck turns the error value back into the code this function returns.
  if (folder.IsError()) return StrCheck(folder);
  return EnvWrite(env::kRuntime, env::kDocPath, folder);
}

StrVal DefaultFolder() noexcept { return AreaPushCopy(EnvRead(env::kRuntime, env::kDocPath)); }

}  // namespace zuda
