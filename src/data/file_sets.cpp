// File sets: the files a command works with, one byte per declared file (0 closed, else the
// OpenFlags it is to be open with), stacked in environment section 33 so that "RESTORE" gives
// the previous command its files back.
//
// Text form: FILE[;FLAGS],FILE[;FLAGS],...  A FILE is a logical name or a number; an item
// without flags is opened read-only (1), except the last, which is opened read/write (0); the
// last item also becomes the current file (+8).
#include <cstring>

#include "core/env_table.h"
#include "core/error_record.h"
#include "core/string_area.h"
#include "core/text.h"
#include "data/dictionary.h"
#include "data/engine.h"
#include "data/engine_internal.h"

namespace zuda {

namespace {

// Builds the FileSet of the text on the string area; kFileOpening with the item's file part as
// pending message for a file that is not declared.
StrVal buildFileSet(StrVal text) noexcept {
  AreaFrame frame;
  const uint16_t files = DictFileCount();
  char* set = AreaPushBytes(files, 0);
  if (files != 0 && set == nullptr) return ErrStr(err::kOutOfMemory);
  const StrVal bytes{set != nullptr ? set : kEmptyBytes, files};
  const uint16_t items = ItemCount(text, ',');
  for (uint16_t i = 1; i <= items; ++i) {
    AreaFrame item_frame;
    const StrVal item = Item(text, ',', i);
    const uint16_t semicolon = FindChar(item, 0, ';', true);
    const bool has_flags = semicolon != kNotFound;
    const StrVal file_part =
        TrimBlanks(has_flags ? StrVal{item.text, semicolon} : item, kTrimBoth);
    // A text that begins below "A" is a number, anything else a logical name; an empty part
    // names no file (it would otherwise mean the current one).
    const uint16_t file = file_part.empty() ? 0 : FileNumberOf(file_part);
    if (file == 0 || !IsDeclaredFile(file)) {
      SetPendingMessage(err::kFileOpening, file_part, false);
      return ErrStr(RecordError(kRecordIf, ErrorArea::kDataFile, err::kFileOpening,
                                err::kFileOpening));
    }
    uint8_t flags = i == items ? 0 : openflag::kReadOnly;
    if (has_flags) {
      const StrVal rest{item.text + semicolon + 1, static_cast<uint16_t>(item.length - semicolon - 1)};
      flags = static_cast<uint8_t>(NumberReading(rest) & 0xFF);
    }
    if (i == items) flags = static_cast<uint8_t>(flags | openflag::kMakeCurrent);
    set[file - 1] = static_cast<char>(flags);
  }
  return frame.Return(bytes);
}

}  // namespace

ErrCode ApplyFileSetBytes(StrVal set) noexcept {
  if (const ErrCode rc = StrCheck(set)) return rc;
  AreaFrame frame;
  const StrVal copy = AreaPushCopy(set);  // opening changes the environment the set may be in
  if (const ErrCode rc = StrCheck(copy)) return rc;
  for (uint16_t f = DictFileCount(); f >= 1; --f) {
    const uint8_t flags = f - 1 < copy.length ? copy[static_cast<uint16_t>(f - 1)] : 0;
    const ErrCode rc = flags != 0 ? OpenDataFile(f, flags) : CloseDataFile(f);
    if (rc >= err::kFirstError) return rc;
  }
  return 0;
}

ErrCode ApplyFileSet(StrVal text) noexcept {
  if (const ErrCode rc = StrCheck(text)) return rc;
  AreaFrame frame;
  if (!StrEqual(text, kRestoreWord)) {
    const StrVal set = buildFileSet(text);
    if (const ErrCode rc = StrCheck(set)) return rc;
    if (const ErrCode rc = EnvAppend(kFileSetSection, set)) return rc;
    return ApplyFileSetBytes(set);
  }
  if (EnvCount(kFileSetSection) == 0) {
    SetPendingMessage(err::kInternalError, text, false);
    return RecordError(kRecordIf, ErrorArea::kDataFile, err::kInternalError,
                       err::kInternalError);
  }
  (void)EnvPop(kFileSetSection);
  if (EnvCount(kFileSetSection) != 0) return ApplyFileSetBytes(EnvReadLast(kFileSetSection));
  return ApplyFileSetBytes(kEmptyText);  // no set remains: every file is closed
}

}  // namespace zuda
