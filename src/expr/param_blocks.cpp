// Parameter blocks: see param_blocks.h for the line layouts.
#include "expr/param_blocks.h"

#include <cstring>

#include "core/blocks.h"
#include "core/env_table.h"
#include "core/string_area.h"
#include "core/text.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace zuda {

namespace {

// Selects the lines of one entry from a definition file and turns them into a keyword block.
// QueueDefinitionLines filters by entry code and appends the contents to the line queue;
// ParamBlockLoad joins them in the string area and pushes the result on the block stack that
// ParamBlockValue reads. The queue is shared, so a load notes its item count first and removes
// only items from there on.
struct Layout {
  uint16_t code_start;
  uint16_t code_length;  // 0: every line has code 0
  uint16_t content_start;
  bool drop_last;  // the content loses its last character
};

// A layout without code columns gives code 0, so asking for another code under it finds no lines.
Layout layoutOf(uint16_t layout) noexcept {
  switch (layout) {
    case 1:
      return {0, 2, 3, false};
    case 2:
      return {1, 2, 3, true};
    case 3:
      return {0, 4, 5, false};
    case 4:
      return {0, 2, 2, false};
    case 6:
      return {0, 5, 0, false};
    default:  // 0, 5 and 7 and above
      return {0, 0, 0, false};
  }
}

}  // namespace

uint16_t OpenDefinitionFile(StrVal name) noexcept {
  const auto opened = [](StrVal n) noexcept -> uint16_t {
    const uint16_t slot = FileOpen(n, fileflag::kReadQuiet);
    // Slots 0..2 are the console (a file named "CON"): never a definition file.
    return !FileOpenFailed(slot) && !FileIsConsole(slot) ? slot : kNotFound;
  };
  uint16_t slot = opened(name);
  if (slot != kNotFound) return slot;
  AreaFrame frame;
  // Only a bare name gets the second try; one with a drive or folder fails here.
  const StrVal folders = PathParts(name, part::kDrive | part::kDirectory);
  if (folders.IsError() || folders.length != 0) return kNotFound;
  const StrVal joined = PathJoin(EnvRead(env::kRuntime, env::kDocPath), name);
  if (joined.IsError()) return kNotFound;
  return opened(joined);
}

// Deletes at the same index until the count is back to `first`: with 5 items and first 3, item 3
// is removed twice.
void DropQueuedLines(uint16_t first) noexcept {
  while (EnvCount(env::kLineQueue) > first) (void)EnvDelete(env::kLineQueue, first);
}

ErrCode QueueDefinitionLines(StrVal file_name, uint16_t layout, uint32_t code, bool skip_empty,
                             uint16_t* queued) noexcept {
  *queued = 0;
  const uint16_t slot = OpenDefinitionFile(file_name);
  if (slot == kNotFound) return err::kFileNotFound;
  const uint16_t first = EnvCount(env::kLineQueue);
  AreaFrame frame;
  ErrCode result = 0;
  uint16_t count = 0;
  for (;;) {
    const StrVal line = FileReadToArea(slot, kFileCurrent, kReadLine);
    if (line.IsError()) {
      // kDiskIo: nothing left to read, the end of the file; anything else is a failure.
      if (StrCheck(line) != err::kDiskIo) result = StrCheck(line);
      break;
    }
    // Without skip_empty an empty line reads as code 0 and matches entry 0 under every layout.
    if ((!skip_empty || line.length != 0) && ParamLineCode(line, layout) == code) {
      result = EnvAppend(env::kLineQueue, ParamLineContent(line, layout));
      if (result != 0) break;
      ++count;
    }
    // Releases the line just read, so a long file does not fill the string area. It must follow
    // the append, because the content is a view into that line.
    frame.Reset();
  }
  FileClose(slot);
  if (result != 0) {
    DropQueuedLines(first);
    return result;
  }
  *queued = count;
  return 0;
}

uint32_t ParamLineCode(StrVal line, uint16_t layout) noexcept {
  const Layout l = layoutOf(layout);
  uint32_t code = 0;
  // Under layout 1, " 7" gives 7 but "7 " gives 70, and a line holding just "5" gives 50.
  for (uint16_t i = 0; i < l.code_length; ++i) {
    const uint32_t at = static_cast<uint32_t>(l.code_start) + i;
    const char c = at < line.length ? line.text[at] : ' ';
    if (c == ' ') {
      code *= 10;
    } else if (c >= '0' && c <= '9') {
      code = code * 10 + static_cast<uint32_t>(c - '0');
    } else {
      break;
    }
  }
  return code;
}

StrVal ParamLineContent(StrVal line, uint16_t layout) noexcept {
  if (line.IsError()) return kEmptyText;
  const Layout l = layoutOf(layout);
  // At least one character remains past this test, so dropping the last cannot wrap the length.
  // Under layout 2, "X12ab;" gives "ab".
  if (line.length <= l.content_start) return kEmptyText;
  uint16_t length = static_cast<uint16_t>(line.length - l.content_start);
  if (l.drop_last) --length;
  return StrVal{line.text + l.content_start, length};
}

ErrCode ParamBlockLoad(StrVal file_name, uint16_t layout, uint32_t code,
                       uint16_t* lines) noexcept {
  if (lines != nullptr) *lines = 0;
  if (const ErrCode e = StrCheck(file_name)) return e;
  const uint16_t first = EnvCount(env::kLineQueue);
  uint16_t count = 0;
  ErrCode result = QueueDefinitionLines(file_name, layout, code, false, &count);
  if (result == err::kFileNotFound) return kNotFound;
  if (result != 0) return result;

  // The queued lines in file order, joined with ":".
  AreaFrame frame;
  // Counts the separators, then the texts: lines of 5, 0 and 4 bytes need 2 + 9 = 11. The sum is
  // 32 bits wide so that the limit is tested before narrowing.
  uint32_t length = count > 0 ? count - 1u : 0u;
  for (uint16_t i = 0; i < count; ++i) length += EnvRead(env::kLineQueue, first + i).length;
  if (length > 0xFFFF) {
    DropQueuedLines(first);
    return err::kStringTooLong;
  }
  char* block = AreaPushBytes(static_cast<uint16_t>(length), kNoFill);
  if (block == nullptr) {
    DropQueuedLines(first);
    return err::kOutOfMemory;
  }
  uint32_t at = 0;
  for (uint16_t i = 0; i < count; ++i) {
    if (i > 0) block[at++] = ':';
    const StrVal item = EnvRead(env::kLineQueue, static_cast<uint16_t>(first + i));
    std::memcpy(block + at, item.text, item.length);
    at += item.length;
  }
  // The joined text no longer needs the queue, so it is emptied before the push and stays clean
  // even if that fails.
  DropQueuedLines(first);
  result = EnvAppend(env::kParamBlocks, StrVal{block, static_cast<uint16_t>(length)});
  if (result == 0 && lines != nullptr) *lines = count;
  return result;
}

ErrCode ParamBlockPush(StrVal block) noexcept {
  AreaFrame frame;
  // The block may be a view into the table itself, which the append moves.
  const StrVal copy = AreaPushCopy(block);
  if (const ErrCode e = StrCheck(copy)) return e;
  return EnvAppend(env::kParamBlocks, copy);
}

ErrCode ParamBlockPop() noexcept { return EnvPop(env::kParamBlocks); }

StrVal ParamBlockTop() noexcept { return EnvReadLast(env::kParamBlocks); }

uint16_t ParamBlockDepth() noexcept { return EnvCount(env::kParamBlocks); }

StrVal ParamBlockValue(StrVal keyword) noexcept {
  AreaFrame frame;
  const StrVal value = KeywordValue(ParamBlockTop(), keyword, kKeywordItemTrim);
  if (value.IsError()) return value;
  return frame.Return(value);
}

}  // namespace zuda
