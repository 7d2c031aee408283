// Action words, positioning without moving, scans, counts, the display key text, the
// empty-record test and refresh; see record_ops.h. The write with relational updates lives in
// updates.cpp, relations in relations.cpp.
#include "data/record_ops.h"

#include <cstring>

#include "core/string_area.h"
#include "core/text.h"
#include "data/dictionary.h"
#include "data/engine.h"
#include "data/index.h"
#include "data/storage.h"
#include "expr/eval.h"
#include "format/fields.h"
#include "platform/files.h"

namespace zuda {
namespace {

// The codes of kActionWords, in the list's order.
constexpr ActionCode kWordCodes[] = {
    action::kNew,   action::kTop,        action::kPrevious,   action::kReload,
    action::kNext,  action::kBottom,     action::kFind,       action::kSave,
    action::kInsertWord, action::kDeleteWord, action::kList, action::kOther,
    action::kBlockList,  action::kOther, action::kOther,      action::kOther,
    action::kOther, action::kOther,
};
// ActionCodeOf indexes this table with a word's position in kActionWords less one, so both must
// hold 18 entries in the same order. The assert counts only this table: a word added to the list
// needs its code here and a new count.
static_assert(sizeof kWordCodes / sizeof kWordCodes[0] == 18);

// An empty text has no byte that fails the test, so it counts as blank.
bool allBlanks(StrVal text) noexcept {
  for (uint16_t i = 0; i < text.length; ++i) {
    if (text[i] != ' ') return false;
  }
  return true;
}

// f resolved as the engine resolves file numbers (0 or beyond the count: the current file),
// checked: 0 or 168.
ErrCode resolved(uint16_t* f) noexcept {
  *f = ResolveFile(*f);
  // The resolved number has already been written back through the pointer, so callers go on with
  // the real file number.
  return CheckDataFile(*f);
}

// Key 0 stands for the current key, as 0xFFFF does for the engine.
uint16_t keyOrCurrent(uint16_t k) noexcept { return k == 0 ? kNotFound : k; }

// True when the saved image (half 2) is the record under the cursor of the current key.
bool savedImageUnderCursor(uint16_t f) noexcept {
  // With no record under the cursor there is nothing to compare, and the answer is false. Failed
  // memory and a failed read below also give false, so a doubtful case never allows a delete.
  const int32_t record = StorageRecordAtCursor(f, CurrentKey(f));
  if (record == kNoRecord) return false;
  AreaFrame frame;
  const uint16_t length = FileRecordLength(f);
  char* bytes = AreaPushBytes(length, 255);
  if (bytes == nullptr) return false;
  if (ReadRecordBytes(f, static_cast<uint32_t>(record), bytes, length) != 0) return false;
  const StrVal saved = RecordBufferView(f, bufview::kSaved);
  // The lengths must agree before memcmp runs, as it reads `length` bytes from both sides.
  return !saved.IsError() && saved.length == length && std::memcmp(saved.text, bytes, length) == 0;
}

// The step of the next round of a scan: a scan that started at the top goes on forward, one
// that started at the bottom goes on backward.
uint16_t continuedStep(uint16_t flags) noexcept {
  // Only the step bits are exchanged; the other flags, such as read on status 1, pass through
  // unchanged. Without the exchange a scan from the top would move to the top again in every
  // round.
  const uint16_t step = flags & moveflag::kStepMask;
  uint16_t next = step;
  if (step == moveflag::kTop) next = moveflag::kNext;
  if (step == moveflag::kBottom) next = moveflag::kPrevious;
  return static_cast<uint16_t>((flags & ~moveflag::kStepMask) | next);
}

bool movesAtAll(uint16_t step) noexcept {
  return step == moveflag::kTop || step == moveflag::kBottom || step == moveflag::kNext ||
         step == moveflag::kPrevious;
}

// The direction InRange compares in: backward for a scan that goes back.
uint16_t rangeDirection(uint16_t flags) noexcept {
  const uint16_t step = flags & moveflag::kStepMask;
  // A step that moves has a direction of its own, and the kBackward bit is then ignored. The bit
  // decides only when the step does not move.
  const bool backward = step == moveflag::kPrevious || step == moveflag::kBottom ||
                        (!movesAtAll(step) && (flags & moveflag::kBackward) != 0);
  return backward ? moveflag::kBackward : 0;
}

ErrCode reportProgress(uint16_t f, ScanProgress progress, void* context) noexcept {
  if (progress == nullptr) return 0;
  AreaFrame frame;
  const StrVal key = DisplayKeyText(f);
  // A key text that cannot be built is reported as empty, so a display problem does not end the
  // scan. Only the callback's own result can do that.
  return progress(key.IsError() ? kEmptyText : key, context);
}

}  // namespace

// Example: "NEXT" becomes "NXT", item 5 of the list, and gives kWordCodes[4], kNext. "next" misses
// the case-sensitive long forms, is upper-cased to "NEXT", which is no item of the list, and gives
// kOther.
ActionCode ActionCodeOf(StrVal word) noexcept {
  if (StrCheck(word) != 0) return action::kOther;
  AreaFrame frame;
  StrVal w = TrimBlanks(word, kTrimBoth);
  if (w.empty()) return action::kOther;
  const StrVal long_form = KeywordValue(kActionLongForms, w, 0);
  if (!long_form.empty()) w = long_form;
  const StrVal upper = CaseConvert(w, kToUpper);
  if (upper.IsError()) return action::kOther;
  const uint16_t position = ItemIndex(kActionWords, upper, ',');
  if (position == 0) return action::kOther;
  return kWordCodes[position - 1];
}

bool PositionedOnRecord(uint16_t f) noexcept {
  f = ResolveFile(f);
  if (!IsDeclaredFile(f)) return false;
  const DataFileCtrl* slot = DataFileSlot(f);
  if (slot == nullptr || slot->open_flags == 0) return false;
  if (slot->last_status == movestatus::kOnRecord) return true;
  // Status kBefore alone does not tell whether the buffer belongs to the cursor's record, so the
  // saved image is compared with the bytes in storage. This costs a record read, which status
  // kOnRecord avoids.
  return slot->last_status == movestatus::kBefore && savedImageUnderCursor(f);
}

ErrCode DeletePositionedRecord(uint16_t f) noexcept {
  if (const ErrCode e = resolved(&f)) return e;
  if (PositionedOnRecord(f)) return DeleteRecord(f, 0);
  const uint16_t status = static_cast<uint16_t>(DataFileSlot(f)->last_status);
  // A kBefore that reaches this line failed the image comparison. It is turned into kPastEnd so
  // that the caller does not take it for a usable position.
  return status == movestatus::kBefore ? movestatus::kPastEnd : status;
}

ErrCode LocateRecord(uint16_t f, StrVal word) noexcept {
  if (const ErrCode e = resolved(&f)) return e;
  const ActionCode code = ActionCodeOf(word);
  // DEL must be caught before the mask: the low byte of its code 0x0642 is 0x42, the same movement
  // as LST, so it would only move the file and delete nothing.
  if (code == action::kDeleteWord) return DeletePositionedRecord(f);
  return MoveRecord(f, code & action::kMovementMask);
}

ErrCode FindWithoutPositioning(uint16_t f, uint16_t k, StrVal value, uint16_t view) noexcept {
  if (const ErrCode e = resolved(&f)) return e;
  if (const ErrCode e = StrCheck(value)) return e;
  if (const ErrCode e = StorageUsable(f)) return e;
  const uint16_t current = CurrentKey(f);
  if (k == 0 || k == kNotFound) k = current;
  // The search sets the cursor in the ordering of k; the file's own cursor is put back after.
  const IndexCursor saved = StorageSaveCursor(f, current);
  IndexPosition position;
  ErrCode e = StorageSearch(f, k, value, IndexWhich::kFirst, &position);
  const uint16_t read_view = view & 255;
  // View 1 reads only on an exact hit. Views 2 and 3 contain bit value 2 and so also read the next
  // greater record on status kBefore. View 0 fails the range test and reads nothing.
  if (e == 0 && read_view >= bufview::kCurrent && read_view <= bufview::kWhole &&
      position.record != kNoRecord &&
      (position.status == movestatus::kOnRecord ||
       (position.status == movestatus::kBefore && (view & 2) != 0))) {
    e = ReadRecord(f, static_cast<uint32_t>(position.record), read_view);
  }
  // The cursor is restored before any error is looked at, so a failed search or read leaves the
  // position intact too. The earlier error is the one returned.
  const ErrCode restored = StorageRestoreCursor(f, current, saved);
  if (e != 0) return e;
  if (restored != 0) return restored;
  return position.status;
}

ErrCode ScanRecords(uint16_t f, uint16_t flags, StrVal condition, StrVal limit,
                    ScanProgress progress, void* context) noexcept {
  if (const ErrCode e = resolved(&f)) return e;
  for (;;) {
    // Without this flag the first round tests the record already in the buffer. The flag is set
    // further down, so each later round moves first.
    if ((flags & kScanMoveFirst) != 0) {
      const uint16_t status =
          MoveRecord(f, static_cast<uint16_t>(flags & 0xFF & ~kScanMoveFirst));
      if (status >= err::kFirstError) return status;
      if (status == movestatus::kBefore || status == movestatus::kPastEnd) return status;
      // Any nonzero result of the callback ends the scan, before the record just reached is
      // tested.
      if (const ErrCode e = reportProgress(f, progress, context)) return e;
      // The step is changed only after a move was made. A scan with step top and no move-first
      // flag thus tests the current record, then moves to the top, then goes on with next.
      flags = continuedStep(flags);
    }
    const uint16_t direction = rangeDirection(flags);
    flags |= kScanMoveFirst;
    const uint16_t range = InRange(f, direction, limit);
    if (range >= err::kFirstError) return range;
    // InRange gives an error code or a plain nonzero value for a record outside the limit; the
    // latter ends the scan like the end of the file.
    if (range != 0) return movestatus::kPastEnd;
    const ErrCode truth = EvaluateTruth(condition);
    if (truth >= err::kUserCanceled) return truth;
    if (truth == 1) return 0;
    // A scan that does not move would test the same record for ever.
    if (!movesAtAll(flags & moveflag::kStepMask)) return movestatus::kPastEnd;
  }
}

ErrCode CountRecords(uint16_t f, uint16_t k, StrVal value, StrVal limit, StrVal condition,
                     uint32_t* count) noexcept {
  *count = 0;
  if (const ErrCode e = resolved(&f)) return e;
  const DataFileCtrl* slot = DataFileSlot(f);
  if (slot == nullptr || slot->open_flags == 0) return err::kFileNotInit;
  // Without an index there is no key order to follow, so value, limit and condition are all
  // ignored here.
  if ((slot->open_flags & openflag::kNoIndex) != 0) {
    *count = DataRecordCount(f);
    return 0;
  }
  if (const ErrCode e = StorageUsable(f)) return e;
  if (value.empty() && limit.empty() && condition.empty()) {
    // Every live record counts: the index knows how many there are.
    *count = static_cast<uint32_t>(StorageLiveCount(f));
    return 0;
  }
  AreaFrame frame;
  // The loop below really moves the file. From here on every exit passes RestoreSnapshot, which is
  // why errors are collected in `result` instead of being returned at once.
  PositionSnapshot snapshot;
  if (const ErrCode e = TakeSnapshot(f, &snapshot)) return e;
  ErrCode result = 0;
  uint32_t n = 0;
  uint16_t status = FindRecord(f, keyOrCurrent(k), value, moveflag::kReadOnBefore);
  // Status kBefore is let in because the find may land on the next greater key, which still counts
  // if it lies within the limit.
  while (status <= movestatus::kBefore) {
    const uint16_t range = InRange(f, 0, limit);
    if (range != 0) {
      if (range >= err::kFirstError) result = range;
      break;
    }
    const ErrCode truth = EvaluateTruth(condition);
    if (truth >= err::kUserCanceled) {
      result = truth;
      break;
    }
    if (truth == 1) ++n;
    status = MoveRecord(f, moveflag::kNext);
  }
  // An error of the find or of a move ends the loop through its condition and is picked up here;
  // one already set by the range or condition test is kept.
  if (status >= err::kFirstError && result == 0) result = status;
  const ErrCode restored = RestoreSnapshot(f, snapshot);
  // On an error *count stays 0. If only the restore fails, *count is set and the restore's error
  // is returned.
  if (result != 0) return result;
  *count = n;
  return restored;
}

StrVal DisplayKeyText(uint16_t f) noexcept {
  f = ResolveFile(f);
  if (f == 0 || !IsDeclaredFile(f)) return AreaPushCopy(kEmptyText);
  AreaFrame frame;
  uint16_t fields[kMaxKeySegments] = {};
  uint16_t count = 0;
  if (const ErrCode e = KeyFields(f, CurrentKey(f), fields, &count)) return ErrStr(e);
  if (count == 0) return frame.Return(kEmptyText);
  // Only the first field is shown, even when the key has several segments.
  const StrVal text = ReadField(f, fields[0], bufview::kCurrent);
  if (text.IsError()) return text;
  const StrVal trimmed = TrimBlanks(AreaPushCopy(text), kTrimBoth);
  // A blank date skips the conversion and is shown as empty text.
  if (FieldType(f, fields[0]) == 'D' && !trimmed.empty()) {
    return frame.Return(StoredToDisplay('D', trimmed, 8));
  }
  return frame.Return(trimmed);
}

ErrCode IsEmptyRecord(uint16_t f, StrVal expression) noexcept {
  if (const ErrCode e = resolved(&f)) return e;
  AreaFrame frame;
  const StrVal key = CurrentKeyValue(f, 1);
  if (const ErrCode e = StrCheck(key)) return e;
  if (allBlanks(key)) return 1;
  if (expression.empty()) return 0;
  const StrVal current = RecordBufferView(f, bufview::kCurrent);
  if (const ErrCode e = StrCheck(current)) return e;
  // `current` is a view of the record buffer, which is about to be overwritten with blanks, so the
  // record must be copied first.
  const StrVal saved = AreaPushCopy(current);
  const StrVal blank = AreaPush(saved.length, ' ');
  if (const ErrCode e = StrCheck(saved.IsError() ? saved : blank)) return e;
  if (const ErrCode e = WriteRecordBuffer(f, bufview::kCurrent, blank)) return e;
  const StrVal of_blank = EvaluateText(expression);
  // The record goes back before the result of the expression is checked; otherwise an evaluation
  // error would leave the blank record in the buffer.
  const ErrCode put_back = WriteRecordBuffer(f, bufview::kCurrent, saved);
  if (const ErrCode e = StrCheck(of_blank)) return e;
  if (put_back != 0) return put_back;
  const StrVal of_current = EvaluateText(expression);
  if (const ErrCode e = StrCheck(of_current)) return e;
  // Example: an expression that gives "0" for the blank record and "0" for the current one makes
  // the record empty, even though its key is filled.
  return StrEqual(of_blank, of_current) ? 1 : 0;
}

ErrCode RefreshDataFile(uint16_t f, ErrCode code) noexcept {
  if (const ErrCode e = resolved(&f)) return e;
  DataFileCtrl* slot = DataFileSlot(f);
  if (slot == nullptr || slot->open_flags == 0) return err::kFileNotInit;
  if (IsTableFile(f)) return code;  // a table has no file to reopen: every read is current
  const bool with_index = (slot->open_flags & openflag::kNoIndex) == 0;
  // A file on temporary files has no name to reopen by; only its index is reloaded.
  if (const ErrCode e = ReopenDataHandle(f)) return e == err::kPermissionDenied ? e : err::kFileIo;
  if (with_index) {
    if (const ErrCode e = IndexFlushAndReload(f)) return e;
  }
  // The caller's code comes back after a successful refresh, so an earlier result can be passed
  // through this call.
  return code;
}

}  // namespace zuda
