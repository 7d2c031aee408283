// Opening the index of a declared data file: its path from the dictionary (DIR, NDX under
// _COMPAT bit value 2, a fresh temporary file under _UPSTAT bit value 2) and its layout (record
// length, key count, key segments). Kept apart from index.cpp so that the index itself depends
// on nothing above the file layer.
#include "core/string_area.h"
#include "data/dictionary.h"
#include "data/index.h"
#include "expr/store.h"
#include "platform/files.h"

namespace zuda {

namespace {

constexpr uint16_t kCompatNdx = 2;      // _COMPAT: index files are named NDX
constexpr uint16_t kUpStatNoLocks = 2;  // _UPSTAT: temporary data and index files

}  // namespace

ErrCode IndexOpen(uint16_t f, uint16_t data_handle, IndexOpenMode mode) noexcept {
  if (!IsDeclaredFile(f) || f > kIndexFileCount) return err::kDataOutBound;
  FilePathKind kind = FilePathKind::kIndex;
  if (TestIntegerBits(sysint::kUpStat, kUpStatNoLocks)) {
    kind = FilePathKind::kTemp;
  } else if (TestIntegerBits(sysint::kCompat, kCompatNdx)) {
    kind = FilePathKind::kNdx;
  }
  AreaFrame frame;
  const StrVal path = FilePath(f, kind);
  if (path.IsError()) return StrCheck(path);
  const bool reading_only = mode == IndexOpenMode::kReadOnly || mode == IndexOpenMode::kPrivate;
  uint16_t handle = 0xFFFF;
  if (reading_only) {
    // An index that may not be written still serves a reader; a missing one is made below.
    handle = FileOpen(path, fileflag::kReadQuiet);
    if (FileIsConsole(handle) || FileOpenFailed(handle)) handle = 0xFFFF;
  }
  if (handle == 0xFFFF) handle = FileOpen(path, fileflag::kReadWrite);
  if (FileOpenFailed(handle)) return 0xFFFF;
  IndexLayout layout;
  layout.record_length = FileRecordLength(f);
  layout.key_count = FileKeyCount(f);
  layout.key_def = &KeySegments;
  if (mode == IndexOpenMode::kRebuild || mode == IndexOpenMode::kPrivate) {
    return IndexAttachBuilt(f, layout, handle, data_handle, path,
                            mode == IndexOpenMode::kPrivate);
  }
  return IndexAttach(f, layout, handle, data_handle, path);
}

}  // namespace zuda
