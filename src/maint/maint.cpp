// Maintenance windows: opening the maintenance screen on a window argument, the working modes
// and the focus sets that go with them, the key fields of the current index, the event handler
// (assertion name "MantAction") and the steps between the entry phases: the key search, the next
// index and the close. The commands themselves (the writes, the search dialog, the lookups and
// the loss-of-data check) are in maint_commands.cpp; the button rows in maint_rows.cpp.
//
// The focus set of each mode (the rules of how the mode follows the focus are in maint.h):
//   mode 2          the editable key fields of the current index, in key-segment order
//   modes 0, 1, 3   the editable fields that are no key field, in editing order
//   mode 8          every editable field, in editing order
// Applying a mode moves the focus to the first field of its set when the current field is not
// in it, and always for mode 8. Such a move runs no field check and the mode does not follow
// it; the user's own steps (stepFocus) run the check of the field they leave.
//
// Per-window state that is not in the ScreenInstance lives in its owner data (the opening
// flags and the number of its hold, see kOwner...).
//
// Holds: what a window pushed on the stacks it shares with the windows opened after it, the
// file set (environment section 33) and the update lists of its main file (section 7). Each is
// given back when the window closes, but only from the top of its stack: a window that closes
// while a later window's set or lists lie above its own leaves them in place (the later window
// keeps working with its files and lists) and its hold waits, closed. When the window above
// closes, every closed hold that is then on top goes with it, so the set that comes back is the
// one from before the lowest of them, whatever the order the windows closed in.
#include <cstring>

#include "core/env_table.h"
#include "core/error_record.h"
#include "core/string_area.h"
#include "core/text.h"
#include "data/dictionary.h"
#include "data/engine.h"
#include "data/index.h"
#include "data/storage.h"
#include "data/record_ops.h"
#include "expr/eval.h"
#include "expr/store.h"
#include "maint/maint.h"
#include "maint/maint_internal.h"
#include "messages/catalog.h"
#include "messages/report.h"
#include "expr/brackets.h"
#include "screens/controls.h"
#include "screens/dialogs.h"
#include "screens/screen_def.h"

namespace zuda {

namespace {

// The owner data of a maintenance screen: the opening flags (low byte) and the number of the
// hold that records its file set and update lists (see the opening note).
constexpr intptr_t kOwnerFlagsMask = 0xFF;
constexpr int kOwnerHoldShift = 16;  // the hold's number + 1 (0: none)
constexpr intptr_t kOwnerHoldMask = 0xFFFF;

// The hold of a window (see the opening note). A position or mark of kNotFound: nothing held.
struct Hold {
  bool used = false;
  bool closed = false;
  uint16_t setPosition = kNotFound;  // its file set is item setPosition of section 33 (0-based)
  uint16_t listMark = kNotFound;     // section 7 held its count when the lists were loaded
  uint8_t file = 0;                  // the main file of the lists
};
constexpr uint16_t kHoldCapacity = 32;
Hold g_holds[kHoldCapacity];

uint16_t newHold() noexcept {
  for (uint16_t i = 0; i < kHoldCapacity; ++i) {
    if (!g_holds[i].used) {
      g_holds[i] = Hold{};
      g_holds[i].used = true;
      return i;
    }
  }
  return kNotFound;
}

// Gives back what the closed holds on top of the stacks hold. The first error.
ErrCode releaseClosedHolds() noexcept {
  ErrCode result = 0;
  // File sets: while the top set belongs to a closed hold, it goes; only the last step applies
  // the set that comes back (the ones between never need their files opened).
  while (true) {
    const uint16_t count = EnvCount(kFileSetSection);
    Hold* top = nullptr;
    bool nextAlsoClosed = false;
    for (Hold& h : g_holds) {
      if (!h.used || !h.closed || h.setPosition == kNotFound || count == 0) continue;
      if (h.setPosition + 1 == count) top = &h;
      if (h.setPosition + 2 == count) nextAlsoClosed = true;
    }
    if (top == nullptr) break;
    top->setPosition = kNotFound;
    if (nextAlsoClosed) {
      (void)EnvPop(kFileSetSection);
    } else {
      const ErrCode e = ApplyFileSet(kRestoreWord);
      if (result == 0) result = e;
    }
  }
  // Update lists: the lists of closed holds above the highest open hold's lists.
  int32_t highestOpen = -1;
  for (const Hold& h : g_holds) {
    if (h.used && !h.closed && h.listMark != kNotFound && h.listMark > highestOpen) {
      highestOpen = h.listMark;
    }
  }
  uint16_t lowest = kNotFound;
  uint8_t file = 0;
  for (Hold& h : g_holds) {
    if (!h.used || !h.closed || h.listMark == kNotFound || h.listMark <= highestOpen) continue;
    if (lowest == kNotFound || h.listMark < lowest) {
      lowest = h.listMark;
      file = h.file;
    }
    h.listMark = kNotFound;
  }
  if (lowest != kNotFound) {
    const ErrCode e = UnloadUpdateLists(file, lowest);
    if (result == 0) result = e;
  }
  for (Hold& h : g_holds) {
    if (h.used && h.closed && h.setPosition == kNotFound && h.listMark == kNotFound) h = Hold{};
  }
  return result;
}

// Actions of maintenance windows beyond those of the screen run time.
constexpr uint8_t kActionNextIndex = 27;
constexpr uint8_t kActionKeySearch = 41;
constexpr uint8_t kActionSave = 42;

// Set while a mode is being applied: the focus events that its own focus move causes do not
// recompute the mode.
bool g_applyingMode = false;
MantCommandRunner g_commandRunner = nullptr;

// The key a search did not find, kept so that New (Insert) can start a record with it: the key
// fields of the index searched, the values the user typed and the values they were set back to.
// It holds for the window it was taken on while those fields still show the set-back values.
constexpr uint16_t kMissedKeyCapacity = 512;
struct MissedKey {
  WindowHandle window = kNoWindow;
  uint16_t count = 0;
  uint16_t fields[kMaxKeySegments] = {};
  StrVal typed[kMaxKeySegments] = {};
  StrVal restored[kMaxKeySegments] = {};
  char text[kMissedKeyCapacity] = {};
  uint16_t used = 0;
};
MissedKey g_missed;

// A copy of a value in the missed key's own buffer (an empty view when it is full).
StrVal keepMissed(StrVal value) noexcept {
  if (value.IsError() || value.length > kMissedKeyCapacity - g_missed.used) return kEmptyText;
  char* at = g_missed.text + g_missed.used;
  if (value.length != 0) std::memcpy(at, value.text, value.length);
  g_missed.used = static_cast<uint16_t>(g_missed.used + value.length);
  return StrVal{at, value.length};
}
MantFieldHelpHook g_fieldHelpHook = nullptr;

using Mant = MantScreen;

Mant current() noexcept { return MantCurrentScreen(); }

bool editable(const ScreenDef& def, uint16_t n) noexcept {
  if (n == 0 || n > def.field_count) return false;
  const int16_t state = def.fields[n - 1].edit_state;
  return state != editstate::kReadOnly && state != editstate::kHidden;
}

// The editable fields in editing order (ties in field order). The count.
uint16_t editableInOrder(const ScreenDef& def, uint16_t* out) noexcept {
  uint16_t count = 0;
  for (uint16_t n = 1; n <= def.field_count && count < kMaxScreenFields; ++n) {
    if (!editable(def, n)) continue;
    uint16_t at = count++;
    while (at > 0 && def.fields[out[at - 1] - 1].edit_state > def.fields[n - 1].edit_state) {
      out[at] = out[at - 1];
      --at;
    }
    out[at] = n;
  }
  return count;
}

uint16_t keyFieldsOf(const ScreenDef& def, uint8_t main_file, uint16_t k, uint16_t* out,
                     uint16_t capacity) noexcept {
  if (main_file == 0 || !IsDeclaredFile(main_file)) return 0;
  uint16_t segments[kMaxKeySegments] = {};
  uint16_t segmentCount = 0;
  if (KeyFields(main_file, k, segments, &segmentCount) != 0) return 0;
  uint16_t count = 0;
  for (uint16_t s = 0; s < segmentCount; ++s) {
    for (uint16_t n = 1; n <= def.field_count; ++n) {
      const ScreenField& field = def.fields[n - 1];
      if (field.file != main_file || field.field != segments[s]) continue;
      bool seen = false;
      for (uint16_t j = 0; j < count; ++j) seen = seen || out[j] == n;
      if (!seen && count < capacity) out[count++] = n;
      break;
    }
  }
  return count;
}

bool contains(const uint16_t* list, uint16_t count, uint16_t n) noexcept {
  for (uint16_t i = 0; i < count; ++i) {
    if (list[i] == n) return true;
  }
  return false;
}

// The editable key fields of the current index.
uint16_t editableKeyFields(const Mant& m, uint16_t* out) noexcept {
  uint16_t keys[kMaxScreenFields];
  const uint16_t count =
      keyFieldsOf(*m.def, m.screen->main_file, m.screen->key_index, keys, kMaxScreenFields);
  uint16_t kept = 0;
  for (uint16_t i = 0; i < count; ++i) {
    if (editable(*m.def, keys[i])) out[kept++] = keys[i];
  }
  return kept;
}

// The focus set of a mode (see the opening note). A mode 2 without editable key fields has the
// set of mode 3.
uint16_t focusSet(const Mant& m, uint8_t mode, uint16_t* out) noexcept {
  if (mode == 2) {
    const uint16_t keys = editableKeyFields(m, out);
    if (keys > 0) return keys;
  }
  uint16_t all[kMaxScreenFields];
  const uint16_t count = editableInOrder(*m.def, all);
  if (mode == 8) {
    std::memcpy(out, all, count * sizeof(uint16_t));
    return count;
  }
  uint16_t keys[kMaxScreenFields];
  const uint16_t keyCount = editableKeyFields(m, keys);
  uint16_t kept = 0;
  for (uint16_t i = 0; i < count; ++i) {
    if (!contains(keys, keyCount, all[i])) out[kept++] = all[i];
  }
  return kept;
}

// Mode 2 means the key entry only when there are key fields to enter.
uint8_t normalMode(const Mant& m, uint8_t mode) noexcept {
  if (mode != 2) return mode;
  uint16_t keys[kMaxScreenFields];
  return editableKeyFields(m, keys) > 0 ? 2 : 3;
}

intptr_t ownerState(const Mant& m) noexcept { return m.screen->owner_data; }

DataFileCtrl* mainSlot(const Mant& m) noexcept {
  if (m.screen == nullptr || m.screen->main_file == 0 || !IsDeclaredFile(m.screen->main_file)) {
    return nullptr;
  }
  return DataFileSlot(m.screen->main_file);
}

// Moves the focus to field n without the check of the field it leaves (the move belongs to a
// change of mode, not to the user's stepping) and without the mode following it.
void focusWithoutCheck(uint16_t index, uint16_t n) noexcept {
  ScreenInstance* screen = ScreenAt(index);
  if (screen == nullptr || n == 0) return;
  screen->current_field = 0;
  const bool was = g_applyingMode;
  g_applyingMode = true;
  (void)ScreenGoToField(n);
  g_applyingMode = was;
}

// ---- the key search -------------------------------------------------------------------------

// The key text of index k, pushed: its IK$(k) expressions evaluated and joined, or without them
// the values of its key fields joined.
StrVal keyText(uint16_t k) noexcept {
  AreaFrame frame;
  const StrVal keyword = AreaFormat(12, "IK$(%u)", static_cast<unsigned>(k));
  const StrVal expressions = ScreenKeywordValue(keyword, 0);
  if (expressions.IsError()) return expressions;
  StrVal text = AreaPushCopy(kEmptyText);
  if (!TrimBlanks(expressions, kTrimBoth).empty()) {
    const uint16_t count = ItemCount(expressions, ',');
    for (uint16_t i = 1; i <= count; ++i) {
      const StrVal item = TrimBlanks(Item(expressions, ',', i), kTrimBoth);
      if (item.empty()) continue;
      const StrVal value = EvaluateText(item);
      if (value.IsError()) return frame.Return(value);
      text = AreaConcat(text, value);
      if (text.IsError()) return frame.Return(text);
    }
    return frame.Return(text);
  }
  const Mant m = current();
  if (m.screen == nullptr) return frame.Return(ErrStr(err::kScreenStructError));
  uint16_t keys[kMaxScreenFields];
  const uint16_t count =
      keyFieldsOf(*m.def, m.screen->main_file, k, keys, kMaxScreenFields);
  for (uint16_t i = 0; i < count; ++i) {
    const StrVal value = ScreenFieldValue(keys[i]);
    if (value.IsError()) return frame.Return(value);
    text = AreaConcat(text, value);
    if (text.IsError()) return frame.Return(text);
  }
  return frame.Return(text);
}

// Whether the key typed is the key k of the record on screen as it was read from the file.
bool sameRecordKey(uint8_t f, uint16_t k, StrVal key) noexcept {
  if (!PositionedOnRecord(f)) return false;
  AreaFrame frame;
  const StrVal saved = RecordBufferView(f, bufview::kSaved);
  const StrVal own = saved.IsError() ? saved : KeyValueOf(f, k, saved);
  return !own.IsError() && StrEqual(TrimBlanks(own, kTrimRight), key);
}

// The key search of the current index (action 41). With nextPhase (leaving the index area) a
// record found starts mode 3; otherwise the mode stays. Not found: "Key not Found", the key
// fields are set back, mode 2.
ErrCode keySearch(bool nextPhase) noexcept {
  Mant m = current();
  if (m.screen == nullptr) return err::kScreenStructError;
  const uint16_t index = m.index;
  const uint8_t f = m.screen->main_file;
  if (f == 0 || !DataFileIsOpen(f)) return 0;
  const uint16_t k = m.screen->key_index;
  const uint8_t mode = m.screen->mode;
  uint16_t status = 0;
  {
    AreaFrame frame;
    const StrVal text = keyText(k);
    if (const ErrCode e = StrCheck(text)) return e;
    const StrVal key = TrimBlanks(text, kTrimRight);
    if (key.empty()) return MantNextIndex();
    SelectCurrentFile(f);
    if (sameRecordKey(f, k, key) && MantDataFieldsEdited()) {
      // The key of the record on screen: its typed data fields stay, on to them.
      if (!nextPhase) return MantApplyMode(mode);
      uint16_t set[kMaxScreenFields];
      const uint16_t count = focusSet(m, 3, set);
      m.screen->mode = 3;
      if (count > 0) focusWithoutCheck(index, set[0]);
      return 0;
    }
    PositionSnapshot before;
    if (const ErrCode e = TakeSnapshot(f, &before)) return e;
    status = FindRecord(f, k, key, moveflag::kReadOnBefore);
    // The record found replaces the one on screen: typed data fields are not dropped unasked.
    if (status <= movestatus::kBefore && !MantConfirmDroppingEdits()) {
      (void)RestoreSnapshot(f, before);
      (void)MantRestoreKeyFields();
      if (ScreenCurrent() == index) (void)MantApplyMode(2);
      return 0;
    }
  }
  if (status >= err::kFirstError) return status;
  if (status > movestatus::kBefore) {
    // What the user typed is kept for New before the fields are set back.
    MantForgetMissedKey();
    g_missed.count = keyFieldsOf(*m.def, f, k, g_missed.fields, kMaxKeySegments);
    for (uint16_t i = 0; i < g_missed.count; ++i) {
      AreaFrame frame;
      g_missed.typed[i] = keepMissed(ScreenFieldValue(g_missed.fields[i]));
    }
    g_missed.window = m.screen->window;
    MantRecordMessage(1);
    (void)MantRestoreKeyFields();
    if (ScreenCurrent() != index) {
      MantForgetMissedKey();
      return 0;
    }
    for (uint16_t i = 0; i < g_missed.count; ++i) {
      AreaFrame frame;
      g_missed.restored[i] = keepMissed(ScreenFieldValue(g_missed.fields[i]));
    }
    (void)MantApplyMode(2);
    return 0;
  }
  MantForgetMissedKey();
  if (const ErrCode e = MantRefreshFields(mant_refresh::kAfterMove)) {
    if (e >= err::kFirstError) return e;
  }
  if (ScreenCurrent() != index) return 0;
  if (nextPhase) {
    m = current();
    uint16_t set[kMaxScreenFields];
    const uint16_t count = focusSet(m, 3, set);
    m.screen->mode = 3;
    if (count > 0) focusWithoutCheck(index, set[0]);
    return 0;
  }
  return MantApplyMode(mode);
}

// For a new record (a cleared buffer): when a record with exactly the key typed is on file, it
// is shown and its data fields are next (mode 3), after asking when data fields were typed;
// true then (*result its code). Otherwise the file and the new record stay as they were.
bool showRecordOfTypedKey(ErrCode* result) noexcept {
  Mant m = current();
  if (m.screen == nullptr) return false;
  const uint16_t index = m.index;
  const uint8_t f = m.screen->main_file;
  const uint16_t k = m.screen->key_index;
  if (f == 0 || !DataFileIsOpen(f)) return false;
  {
    AreaFrame frame;
    const StrVal text = keyText(k);
    if (text.IsError()) return false;
    const StrVal key = TrimBlanks(text, kTrimRight);
    if (key.empty()) return false;
    PositionSnapshot before;
    if (TakeSnapshot(f, &before) != 0) return false;
    SelectCurrentFile(f);
    const uint16_t status = FindRecord(f, k, key, 0);
    bool exact = false;
    if (status == movestatus::kOnRecord) {
      const StrVal found = CurrentKeyValue(f, k);
      exact = !found.IsError() && StrEqual(TrimBlanks(found, kTrimRight), key);
    }
    if (!exact || !MantConfirmDroppingEdits()) {
      (void)RestoreSnapshot(f, before);
      if (!exact) return false;
      // Asked and answered No: the new record stays as typed, in the key entry.
      *result = ScreenCurrent() == index ? MantApplyMode(2) : 0;
      return true;
    }
  }
  *result = MantRefreshFields(mant_refresh::kAfterMove);
  if (*result >= err::kFirstError || ScreenCurrent() != index) return true;
  m = current();
  uint16_t set[kMaxScreenFields];
  const uint16_t count = focusSet(m, 3, set);
  m.screen->mode = 3;
  if (count > 0) focusWithoutCheck(index, set[0]);
  *result = 0;
  return true;
}

// Leaves the index area forward (Enter or Tab past the last key field, Ctrl+End in mode 2).
ErrCode leaveIndexArea() noexcept {
  const Mant m = current();
  if (m.screen == nullptr) return err::kScreenStructError;
  const DataFileCtrl* slot = mainSlot(m);
  if (slot != nullptr && slot->last_status == movestatus::kCleared) {
    ErrCode shown = 0;
    if (showRecordOfTypedKey(&shown)) return shown;
  }
  if (slot == nullptr || slot->last_status == movestatus::kCleared) {
    // A new record is being entered: on to its data fields, nothing is searched.
    uint16_t set[kMaxScreenFields];
    const uint16_t count = focusSet(m, 3, set);
    m.screen->mode = 3;
    return count > 0 ? ScreenGoToField(set[0]) : 0;
  }
  return keySearch(true);
}

// One step of the focus in direction d (Tab, Enter, Down: +1; Shift+Tab, Up: -1) within the
// focus set of the mode, with the phase changes at both ends (see the opening note).
ErrCode stepFocus(int d) noexcept {
  Mant m = current();
  if (m.screen == nullptr) return err::kScreenStructError;
  const uint16_t index = m.index;
  m.screen->work_flag = 0;
  const uint16_t c = m.screen->current_field;
  uint8_t mode = m.screen->mode;
  if (mode != 8 && c != 0) mode = MantModeForField(c);
  m.screen->mode = normalMode(m, mode);
  mode = m.screen->mode;
  uint16_t set[kMaxScreenFields];
  const uint16_t count = focusSet(m, mode, set);
  if (count == 0) return 0;
  uint16_t at = kNotFound;
  for (uint16_t i = 0; i < count; ++i) {
    if (set[i] == c) at = i;
  }
  if (at == kNotFound) return d > 0 ? ScreenGoToField(set[0]) : 0;
  const int32_t next = static_cast<int32_t>(at) + d;
  if (next >= 0 && next < count) return ScreenGoToField(set[next]);
  if (d < 0) {
    // Before the first data field: back to the last key field.
    if (mode == 2 || mode == 8) return 0;
    uint16_t keys[kMaxScreenFields];
    const uint16_t keyCount = editableKeyFields(m, keys);
    if (keyCount == 0) return 0;
    return ScreenGoToField(keys[keyCount - 1]);
  }
  if (mode == 2) return leaveIndexArea();
  // Past the last field: the field's check, then round to the first field of the set.
  if (const ErrCode r = ScreenFieldCheck(*m.def, c)) {
    if (r == err::kBadUserData) (void)ScreenDispatchAction(MakeAction(action::kReportBadData, 0));
    return r;
  }
  if (ScreenCurrent() != index) return 0;
  return ScreenGoToField(set[0]);
}

bool fieldHasLookup(const ScreenDef& def, uint16_t n) noexcept {
  if (n == 0 || n > def.field_count) return false;
  return !TrimBlanks(ScreenFieldParam(def, n, fieldref::kWindows), kTrimBoth).empty();
}

bool fieldValueBlank(uint16_t n) noexcept {
  AreaFrame frame;
  const StrVal value = ScreenFieldValue(n);
  return value.IsError() || TrimBlanks(value, kTrimBoth).empty();
}

// Action 28: the update lists this window loaded are released, the file set it pushed is taken
// back, and the screen is closed. The window closes in any case.
ErrCode closeWindow() noexcept {
  const Mant m = current();
  if (m.screen == nullptr) return kResultClosing;
  const uint16_t index = m.index;
  const intptr_t state = ownerState(m);
  m.screen->owner_data = state & kOwnerFlagsMask;
  ErrCode result = 0;
  const auto hold = static_cast<uint16_t>((state >> kOwnerHoldShift) & kOwnerHoldMask);
  if (hold != 0 && hold <= kHoldCapacity && g_holds[hold - 1].used) {
    g_holds[hold - 1].closed = true;
    result = releaseClosedHolds();
  }
  // The screen goes with its window whatever happened above: a screen left behind would hold
  // its memory until the program ends.
  (void)ScreenClose(index);
  return result >= err::kUserCanceled ? result : kResultClosing;
}

// Undoes what an opening that fails has done: lists, file set, screen.
void abandonOpening(uint16_t index) noexcept {
  if (ScreenSelect(index) != index) return;
  closeWindow();
}

// The file set text of OPEN$ for main file f, pushed: OPEN$ with f appended when its last item
// names another file; f alone for an empty OPEN$; empty without either.
StrVal openFileSetText(uint8_t f) noexcept {
  AreaFrame frame;
  const StrVal open = ScreenKeywordValue(Lit("OPEN$"), 0);
  if (open.IsError()) return frame.Return(open);
  const StrVal list = TrimBlanks(open, kTrimBoth);
  if (list.empty()) {
    if (f == 0) return frame.Return(AreaPushCopy(kEmptyText));
    return frame.Return(AreaFormat(8, "%u", static_cast<unsigned>(f)));
  }
  if (f == 0) return frame.Return(AreaPushCopy(list));
  const StrVal last = TrimBlanks(Item(list, ',', ItemCount(list, ',')), kTrimBoth);
  const uint16_t semicolon = FindChar(last, 0, ';', false);
  const StrVal filePart =
      TrimBlanks(semicolon == kNotFound ? last : StrVal{last.text, semicolon}, kTrimBoth);
  uint16_t named = 0;
  if (!filePart.empty()) {
    const int32_t number = NumberReading(filePart);
    named = number > 0 && static_cast<uint8_t>(filePart[0]) < 'A'
                ? static_cast<uint16_t>(number)
                : FileNumberOf(filePart);
  }
  if (named == f) return frame.Return(AreaPushCopy(list));
  return frame.Return(AreaFormat(static_cast<uint16_t>(list.length + 8), "%.*s,%u",
                                 static_cast<int>(list.length), list.text,
                                 static_cast<unsigned>(f)));
}

// Item 1 of the opening statement list: bracket-expanded, then either SCRBACK=name (the saved
// value buffer is loaded from text variable name) or evaluated for its effect (a text result
// of the form SCRBACK=name loads the saved buffer as well).
ErrCode runOpeningStatement(StrVal statements, bool* loadedSaved) noexcept {
  AreaFrame frame;
  const StrVal first = TrimBlanks(Item(statements, ',', 1), kTrimBoth);
  if (first.empty()) return 0;
  const StrVal expanded = ExpandBrackets(first, 0);
  if (const ErrCode e = StrCheck(expanded)) return e;
  StrVal target = ScrbackVariable(expanded);
  if (target.empty()) {
    const StrVal value = EvaluateText(expanded);
    if (const ErrCode e = StrCheck(value)) return e >= err::kUserCanceled ? e : 0;
    target = ScrbackVariable(value);
  }
  if (target.IsError() || target.empty()) return 0;
  const ErrCode e = ScreenLoadSavedValues(target);
  *loadedSaved = e == 0;
  return e;
}

// Fetches and sets every field by the flags; with `snapshot` the values become the saved
// values as well.
ErrCode refreshFields(uint16_t flags, bool snapshot) noexcept {
  const Mant m = current();
  if (m.screen == nullptr) return err::kScreenStructError;
  const uint16_t index = m.index;
  if (m.screen->main_file != 0 && IsDeclaredFile(m.screen->main_file)) {
    SelectCurrentFile(m.screen->main_file);
  }
  const ErrCode r = ScreenFetchAndSetRange(flags, 1, m.def->field_count);
  ScreenInstance* screen = ScreenAt(index);
  if (snapshot && screen != nullptr && screen->value_length > 0) {
    std::memcpy(screen->saved_values, screen->values, screen->value_length);
  }
  return r;
}

// The labels and field controls of the current definition on the window (the index area's
// fields too, which the screen layer leaves to the owner).
ErrCode createScreenControls(WindowHandle window, uint16_t flags) noexcept {
  ScreenDef* def = ScreenDefCurrent();
  if (def == nullptr) return err::kScreenStructError;
  for (uint16_t i = 0; i < def->label_count; ++i) {
    const ScreenLabel label = ScreenDefLabel(*def, i);
    if (label.text.empty() || label.row < 1 || label.column < 1) continue;
    CreateLabel(window, static_cast<uint16_t>(label.row), static_cast<uint16_t>(label.column),
                label.text);
    def = ScreenDefCurrent();
    if (def == nullptr) return err::kScreenStructError;
  }
  const auto window_flags = static_cast<uint8_t>(flags & 0xFF);
  def->window_flags = window_flags;
  FieldControlSpec controls[kMaxScreenFields];
  const uint16_t n = ScreenFieldControlSpecs(*def, controls);
  const uint16_t firstEdit = def->first_edit_field;
  const uint16_t areaFirst = def->index_first;
  const uint16_t areaLast = def->index_last;
  ErrCode e = CreateScreenControls(window, controls, n, firstEdit, areaFirst, areaLast, window_flags);
  if (e == 0 && areaFirst != 0 && (window_flags & kWindowFlagNoControls) == 0) {
    e = CreateFieldControls(window, controls, n, areaFirst, areaLast, firstEdit);
  }
  def = ScreenDefCurrent();
  if (def == nullptr) return err::kScreenStructError;
  for (uint16_t i = 0; i < n; ++i) {
    def->fields[i].control = controls[i].control;
    if (def->fields[i].type != 0) def->fields[i].type = controls[i].type;
  }
  return e;
}

}  // namespace

// ---- key fields and modes ---------------------------------------------------------------------

uint16_t MantKeyFields(uint16_t k, uint16_t* out, uint16_t capacity) noexcept {
  const Mant m = current();
  if (m.screen == nullptr || out == nullptr) return 0;
  return keyFieldsOf(*m.def, m.screen->main_file, k, out, capacity);
}

bool MantIsKeyField(uint16_t n) noexcept {
  const Mant m = current();
  if (m.screen == nullptr || n == 0) return false;
  uint16_t keys[kMaxScreenFields];
  const uint16_t count =
      keyFieldsOf(*m.def, m.screen->main_file, m.screen->key_index, keys, kMaxScreenFields);
  return contains(keys, count, n);
}

uint8_t MantModeForField(uint16_t n) noexcept {
  const Mant m = current();
  if (m.screen == nullptr) return 0;
  if (n == 0 || !editable(*m.def, n)) return m.screen->mode;
  return MantIsKeyField(n) ? 2 : 3;
}

ErrCode MantApplyMode(uint8_t mode) noexcept {
  Mant m = current();
  if (m.screen == nullptr) return err::kScreenStructError;
  mode = normalMode(m, mode);
  m.screen->mode = mode;
  uint16_t set[kMaxScreenFields];
  const uint16_t count = focusSet(m, mode, set);
  if (count == 0) return 0;
  const uint16_t c = m.screen->current_field;
  const uint16_t target = mode == 8 || !contains(set, count, c) ? set[0] : c;
  // Also when the field is current but the focus is elsewhere (a button was pressed).
  const WindowHandle control =
      WindowFindChild(m.screen->window, static_cast<uint16_t>(kFieldControlBase + target));
  if (target != c || (control != kNoWindow && WindowFocus() != control)) {
    focusWithoutCheck(m.index, target);
  }
  return 0;
}

uint8_t MantMode() noexcept {
  const ScreenInstance* screen = ScreenAt();
  return screen != nullptr ? screen->mode : 0;
}

uint8_t MantPhase() noexcept {
  const uint8_t mode = MantMode();
  return mode > 8 ? 8 : mode;
}

uint32_t MantRecordCounter() noexcept {
  const ScreenInstance* screen = ScreenAt();
  if (screen == nullptr || screen->main_file == 0 || !DataFileIsOpen(screen->main_file)) return 0;
  if (StorageLoaded(screen->main_file)) {
    const int32_t live = StorageLiveCount(screen->main_file);
    return live > 0 ? static_cast<uint32_t>(live) : 0;
  }
  return DataRecordCount(screen->main_file);
}

ErrCode MantRefreshFields(uint16_t flags) noexcept {
  // The values as loaded are what F2 restores.
  return refreshFields(flags, true);
}

ErrCode MantRestoreKeyFields() noexcept {
  const Mant m = current();
  if (m.screen == nullptr) return err::kScreenStructError;
  const uint8_t f = m.screen->main_file;
  if (f == 0 || !DataFileIsOpen(f)) return 0;
  uint16_t fields[2 * kMaxKeySegments + 2];
  uint16_t count = keyFieldsOf(*m.def, f, 1, fields, kMaxKeySegments);
  if (m.screen->key_index != 1) {
    uint16_t more[kMaxKeySegments];
    const uint16_t extra = keyFieldsOf(*m.def, f, m.screen->key_index, more, kMaxKeySegments);
    for (uint16_t i = 0; i < extra; ++i) {
      if (!contains(fields, count, more[i])) fields[count++] = more[i];
    }
  }
  uint16_t fileFields[2 * kMaxKeySegments + 2];
  for (uint16_t i = 0; i < count; ++i) fileFields[i] = m.def->fields[fields[i] - 1].field;
  for (uint16_t i = 0; i < count; ++i) {
    AreaFrame frame;
    const StrVal saved = ReadField(f, fileFields[i], bufview::kSaved);
    if (const ErrCode e = StrCheck(saved)) return e;
    const ErrCode e = ScreenSetFieldValue(vflag::kWriteRecord | vflag::kForce, fields[i], saved);
    if (e >= err::kFirstError) return e;
  }
  return 0;
}

void MantRecordMessage(ErrCode code) noexcept {
  if (code == 0 || code >= err::kInformation) return;
  AreaFrame frame;
  const StrVal text = AreaPushCopy(Item(MessageText("0023"), ',', code));
  if (text.IsError() || text.empty()) return;
  MessageBox(text, kEmptyText, MessageBoxKind::kInformation);
}

// ---- opening ----------------------------------------------------------------------------------

ErrCode MantOpenScreen(StrVal windowArgument, uint16_t flags, WindowHandle window) noexcept {
  if (const ErrCode e = StrCheck(windowArgument)) return e;
  uint16_t index = kNotFound;
  {
    AreaFrame frame;
    const StrVal argument = AreaPushCopy(windowArgument);
    if (const ErrCode e = StrCheck(argument)) return e;
    const StrVal first = TrimBlanks(Item(argument, ',', 1), kTrimBoth);
    const uint16_t semicolon = FindChar(first, 0, ';', false);
    ScreenLoadRequest request;
    request.file =
        TrimBlanks(semicolon == kNotFound ? first : StrVal{first.text, semicolon}, kTrimBoth);
    if (request.file.empty()) return SetPendingMessage(err::kBadInputData, argument, false);
    if (semicolon != kNotFound) {
      request.name = TrimBlanks(StrVal{first.text + semicolon + 1,
                                       static_cast<uint16_t>(first.length - semicolon - 1)},
                                kTrimBoth);
    }
    if (request.name.empty()) {
      request.name = AreaConcat(request.file, TrimBlanks(Item(argument, ',', 2), kTrimBoth));
      if (const ErrCode e = StrCheck(request.name)) return e;
    }
    const int32_t number = ItemAsNumber(argument, ',', 2);
    const int32_t columns = ItemAsNumber(argument, ',', 3);
    const int32_t rows = ItemAsNumber(argument, ',', 4);
    const int32_t main_file = ItemAsNumber(argument, ',', 5);
    request.number = static_cast<uint16_t>(number > 0 && number < 100 ? number : 0);
    request.columns = static_cast<int16_t>(columns > 0 && columns < 1000 ? columns : 0);
    request.rows = static_cast<int16_t>(rows > 0 && rows < 1000 ? rows : 0);
    request.main_file = static_cast<uint8_t>(main_file > 0 && main_file < 256 ? main_file : 0);
    const StrVal focus = Unquote(TrimBlanks(Item(argument, ',', 8), kTrimBoth));

    // 1. The screen.
    if (const ErrCode e = ScreenOpen(request, window, focus)) return e;
    index = ScreenCurrent();
    Mant m = current();
    if (m.screen == nullptr) return err::kScreenStructError;
    m.screen->owner_data = static_cast<intptr_t>(flags) & kOwnerFlagsMask;
    m.screen->mode = 0;
    const uint8_t f = m.screen->main_file;
    if (f != 0 && IsDeclaredFile(f)) {
      const uint16_t keys = FileKeyCount(f);
      if (m.screen->key_index == 0 || m.screen->key_index > keys) m.screen->key_index = 1;
    }

    // 2. Labels and field controls.
    ErrCode result = window != kNoWindow ? createScreenControls(window, flags) : 0;

    // 3. The file set of OPEN$ and the update lists of the main file. A window opened without
    // flag 16 (a lookup) whose main file is closed opens its own set as well: it browses that
    // file, whatever the calling screen opened.
    const bool ownSet = (flags & mantflag::kOpenFileSet) != 0 ||
                        (f != 0 && IsDeclaredFile(f) && !DataFileIsOpen(f));
    if (result == 0 && ownSet) {
      AreaFrame inner;
      const StrVal set = openFileSetText(f);
      result = StrCheck(set);
      if (result == 0 && !set.empty()) {
        const uint16_t hold = newHold();
        if (hold == kNotFound) {
          result = err::kWindowsControlError;
        } else {
          m.screen->owner_data |= static_cast<intptr_t>(hold + 1) << kOwnerHoldShift;
          g_holds[hold].file = f;
        }
        const uint16_t before = EnvCount(kFileSetSection);
        const ErrCode outcome = result == 0 ? ApplyFileSet(set) : result;
        if (result == 0) (void)SetIntegerVar(sysint::kIer, static_cast<int16_t>(outcome));
        m = current();
        if (hold != kNotFound && EnvCount(kFileSetSection) > before) {
          g_holds[hold].setPosition = before;
        }
        if (outcome >= err::kFirstError) {
          result = outcome;
        } else if (outcome <= movestatus::kPastEnd && f != 0) {
          const uint16_t mark = EnvCount(kUpdateListSection);
          const StrVal selector = ScreenKeywordValue(Lit("RELOPT%"), 0);
          result = StrCheck(selector);
          if (result == 0) result = LoadUpdateLists(f, selector);
          g_holds[hold].listMark = mark;
        }
      }
    }

    // 4. The opening statement.
    bool loadedSaved = false;
    if (result == 0) {
      result = runOpeningStatement(Unquote(TrimBlanks(Item(argument, ',', 9), kTrimBoth)),
                                   &loadedSaved);
    }

    // 5. The starting mode.
    uint8_t mode = (flags & mantflag::kFetchAll) != 0 ? 3 : 2;
    if (result == 0 && f != 0 && IsDeclaredFile(f) && DataFileIsOpen(f) &&
        DataFileSlot(f)->last_status != movestatus::kOnRecord) {
      mode = 8;
    }

    // 6. Positioning the main file.
    if (result == 0 && f != 0 && DataFileIsOpen(f) && (flags & mantflag::kPosition) != 0 &&
        (flags & mantflag::kFetchAll) == 0) {
      m = current();
      SetCurrentKey(f, m.screen->key_index);
      const uint16_t status =
          MoveRecord(f, mode == 8 ? moveflag::kClear : moveflag::kTop);
      if (status >= err::kFirstError) {
        result = status;
      } else {
        if (status == movestatus::kPastEnd) mode = 8;
        // A saved value buffer loaded by SCRBACK= stays as it was loaded.
        const ErrCode e = refreshFields(mant_refresh::kAfterMove, !loadedSaved);
        if (e >= err::kFirstError) result = e;
      }
    }

    // 7. Fields from the record with flag 32.
    if (result == 0 && (flags & mantflag::kFetchAll) != 0) {
      const ErrCode e = refreshFields(vflag::kFromRecord | vflag::kFromAssign, !loadedSaved);
      if (e >= err::kFirstError) result = e;
    }

    // 8. Results of 122 and above close the screen again.
    if (result >= err::kUserCanceled) {
      abandonOpening(index);
      return result;
    }
    m = current();
    if (m.screen != nullptr) m.screen->mode = normalMode(m, mode);
    return result;
  }
}

ErrCode MantStartMode() noexcept {
  const Mant m = current();
  if (m.screen == nullptr) return err::kScreenStructError;
  const uint8_t mode = m.screen->mode;
  m.screen->current_field = 0;
  return MantApplyMode(mode);
}

// ---- the event handler ------------------------------------------------------------------------

ErrCode MantEventHandler(ScreenAction a) noexcept {
  Mant m = current();
  if (m.screen == nullptr) {
    Assertion(0, "MantAction");
    return err::kScreenStructError;
  }
  const uint16_t index = m.index;
  const uint8_t code = ActionCodeOf(a);
  const uint8_t argument = ActionArgument(a);
  const uint16_t c = m.screen->current_field;
  uint8_t mode = m.screen->mode;
  ErrCode r = 0;
  // After a search the caret goes to the end of the field the focus lands on: typing there goes
  // on from the text shown rather than replacing it.
  bool caretToEnd = false;

  switch (code) {
    case action::kScreenActivated:
      break;  // the focus goes back into the set of the mode
    case action::kFocusIn:
      r = ScreenApplyFocusText();
      break;
    case action::kPrivate1:
      return MantLookup(c);
    case action::kHelp: {
      if (g_fieldHelpHook != nullptr) return g_fieldHelpHook(index);
      r = ScreenDefaultHandling(a);
      return r == err::kNotHandled ? 0 : r;
    }
    case action::kCancel:
      return MantLossOfDataCheck();
    case action::kPrivate0:
      mode = MantModeForField(c);
      break;
    case action::kCommand:
      // A key acts only as its button would: a command whose button is greyed does nothing.
      if (!MantCommandEnabled(m.screen->window, argument)) return 0;
      if (argument == mantcmd::kFind) {
        r = MantSearch();
        if (r == err::kUserCanceled) return 0;
        if (r != 0) return r < err::kFirstError ? 0 : r;
        mode = 3;
        caretToEnd = true;
      } else if (argument == kCommandSecond) {
        if (mode == 2) {
          if (const ErrCode e = MantNextIndex()) return e;
        }
        mode = 2;
        r = MantRefreshFields(vflag::kFromRecord | vflag::kFromAssign);
      } else if (argument >= 1 && argument <= mantcmd::kCount) {
        mode = MantRunCommand(argument, c, &r);
        // The command has shown its own messages and errors.
        if (r >= err::kFirstError) return 0;
        r = 0;
      } else {
        return 0;
      }
      break;
    case kActionNextIndex:
      return MantNextIndex();
    case action::kWindowClosing:
      return closeWindow();
    case action::kReportBadData:
      return ScreenDefaultHandling(a);
    case kActionKeySearch:
      return keySearch(false);
    case kActionSave:
      mode = MantRunCommand(mantcmd::kSave, c, &r);
      if (r >= err::kFirstError) return 0;
      r = 0;
      break;
    case action::kFieldFocused:
      // The mode follows the field the focus went to (unless a mode is being applied).
      if (!g_applyingMode && c != 0 && mode != MantModeForField(c)) {
        m.screen->mode = normalMode(m, MantModeForField(c));
      }
      return 0;
    default: {
      const bool next = code == action::kNextField || code == action::kNextFieldKey ||
                        code == action::kListNotify;
      if (next && IntegerVar(sysint::kLastKey) == keycode::kEnter && fieldHasLookup(*m.def, c) &&
          !fieldValueBlank(c)) {
        return MantLookup(c);
      }
      if (code == action::kNextField || code == action::kNextFieldKey) return stepFocus(+1);
      if (code == action::kPreviousField || code == action::kPreviousFieldKey) {
        return stepFocus(-1);
      }
      if (code == action::kLeaveIndexArea) {
        if (normalMode(m, mode) == 2) return leaveIndexArea();
        // Ctrl+End saves only while Save is enabled. On the first field of a new record (mode 8)
        // it goes on to the record's data fields instead, as leaving a new key does.
        if (!MantCommandEnabled(m.screen->window, mantcmd::kSave)) {
          return mode == 8 ? leaveIndexArea() : 0;
        }
        mode = MantRunCommand(mantcmd::kSave, c, &r);
        if (r >= err::kFirstError) return 0;
        r = 0;
        break;
      }
      r = ScreenDefaultHandling(a);
      if (r == err::kNotHandled) r = 0;
      if (r >= err::kFirstError) return r;
      m = current();
      if (m.screen == nullptr || m.index != index) return r;
      mode = MantModeForField(m.screen->current_field);
      break;
    }
  }

  if (r >= err::kFirstError) return r;
  // A command may have opened another screen, or closed this one.
  if (ScreenCurrent() != index) return r;
  if (mode == 255) mode = MantModeForField(ScreenCurrentField());
  const ErrCode e = MantApplyMode(mode);
  if (caretToEnd) {
    const WindowHandle focus = WindowFocus();
    const uint16_t id = focus != kNoWindow ? WindowIdentifier(focus) : 0;
    if (id > kFieldControlBase && id <= kFieldControlBase + kMaxScreenFields) {
      const auto end = static_cast<int32_t>(WindowText(focus).length);
      EditSetSelection(focus, end, end);
    }
  }
  return r != 0 ? r : e;
}

ScreenAction MantKeyHandler(uint8_t main_file, uint8_t keyMap, ScreenAction action) noexcept {
  (void)main_file;
  (void)keyMap;
  (void)action;
  return kActionEnd;
}

ErrCode MantNextIndex() noexcept {
  const Mant m = current();
  if (m.screen == nullptr) return err::kScreenStructError;
  const uint8_t f = m.screen->main_file;
  if (f == 0 || !IsDeclaredFile(f)) return 0;
  const uint16_t keys = FileKeyCount(f);
  uint16_t k = static_cast<uint16_t>(m.screen->key_index + 1);
  if (k > keys || k == 0) k = 1;
  m.screen->key_index = k;
  if (DataFileIsOpen(f)) SetCurrentKey(f, k);
  m.screen->mode = normalMode(m, 2);
  uint16_t set[kMaxScreenFields];
  const uint16_t count = focusSet(m, m.screen->mode, set);
  if (count > 0) focusWithoutCheck(m.index, set[0]);
  return 0;
}

void MantForgetMissedKey() noexcept { g_missed = MissedKey{}; }

bool MantTakeTypedKey() noexcept {
  const Mant m = current();
  if (m.screen == nullptr || normalMode(m, m.screen->mode) != 2) return false;
  const uint8_t f = m.screen->main_file;
  if (f == 0 || !DataFileIsOpen(f) || !PositionedOnRecord(f)) return false;
  const uint16_t index = m.index;
  MissedKey typed;
  typed.count = keyFieldsOf(*m.def, f, m.screen->key_index, typed.fields, kMaxKeySegments);
  bool changed = false;
  bool blank = true;
  g_missed = typed;
  g_missed.window = m.screen->window;
  for (uint16_t i = 0; i < g_missed.count; ++i) {
    AreaFrame frame;
    const StrVal now = ScreenFieldValue(g_missed.fields[i]);
    const StrVal read = ReadField(f, m.def->fields[g_missed.fields[i] - 1].field, bufview::kSaved);
    if (now.IsError() || read.IsError()) {
      MantForgetMissedKey();
      return false;
    }
    changed = changed || !StrEqual(TrimBlanks(now, kTrimRight), TrimBlanks(read, kTrimRight));
    blank = blank && TrimBlanks(now, kTrimBoth).empty();
    g_missed.typed[i] = keepMissed(now);
  }
  if (!changed || blank) {
    MantForgetMissedKey();
    return false;
  }
  // The record stays as it was read; the key typed waits for the new record.
  (void)MantRestoreKeyFields();
  if (ScreenCurrent() != index) {
    MantForgetMissedKey();
    return false;
  }
  for (uint16_t i = 0; i < g_missed.count; ++i) {
    AreaFrame frame;
    g_missed.restored[i] = keepMissed(ScreenFieldValue(g_missed.fields[i]));
  }
  return true;
}

bool MantMissedKeyHolds() noexcept {
  const Mant m = current();
  if (m.screen == nullptr || g_missed.count == 0 || g_missed.window != m.screen->window) {
    return false;
  }
  for (uint16_t i = 0; i < g_missed.count; ++i) {
    AreaFrame frame;
    const StrVal now = ScreenFieldValue(g_missed.fields[i]);
    if (now.IsError() || !StrEqual(now, g_missed.restored[i])) return false;
  }
  return true;
}

StrVal MantMissedKeyText() noexcept {
  AreaFrame frame;
  if (!MantMissedKeyHolds()) return frame.Return(AreaPushCopy(kEmptyText));
  StrVal text = AreaPushCopy(kEmptyText);
  for (uint16_t i = 0; i < g_missed.count; ++i) {
    text = AreaConcat(text, TrimBlanks(g_missed.typed[i], kTrimRight));
    if (text.IsError()) return frame.Return(text);
  }
  return frame.Return(TrimBlanks(text, kTrimBoth));
}

ErrCode MantPutMissedKey() noexcept {
  const Mant m = current();
  if (m.screen == nullptr || g_missed.count == 0 || g_missed.window != m.screen->window) {
    return 0;
  }
  // Setting a field may run its perform statement: the key is forgotten first, and its values
  // are read from a copy.
  const MissedKey missed = g_missed;
  MantForgetMissedKey();
  for (uint16_t i = 0; i < missed.count; ++i) {
    const auto offset = static_cast<size_t>(missed.typed[i].text - g_missed.text);
    const StrVal value{missed.text + (missed.typed[i].length != 0 ? offset : 0),
                       missed.typed[i].length};
    const ErrCode e =
        ScreenSetFieldValue(vflag::kWriteRecord | vflag::kForce, missed.fields[i], value);
    if (e >= err::kFirstError) return e;
  }
  return 0;
}

void SetMantCommandRunner(MantCommandRunner runner) noexcept { g_commandRunner = runner; }

MantCommandRunner MantCommandRunnerOf() noexcept { return g_commandRunner; }

void SetMantFieldHelpHook(MantFieldHelpHook hook) noexcept { g_fieldHelpHook = hook; }

MantFieldHelpHook MantFieldHelpHookOf() noexcept { return g_fieldHelpHook; }

ErrCode MantRunLookupCommand(uint16_t field, StrVal command, uint16_t verb) noexcept {
  const Mant m = current();
  if (m.screen == nullptr) return err::kScreenStructError;
  if (const ErrCode e = StrCheck(command)) return e;
  if (g_commandRunner == nullptr || TrimBlanks(command, kTrimBoth).empty()) {
    return SetPendingMessage(err::kBadInputData, MessageText("0031"), false);
  }
  m.screen->work_flag = static_cast<int16_t>(field);
  return g_commandRunner(command, verb);
}

MantScreen MantCurrentScreen() noexcept {
  MantScreen m;
  m.index = ScreenCurrent();
  if (m.index == kNotFound) return m;
  m.screen = ScreenAt(m.index);
  if (m.screen == nullptr) return m;
  m.def = ScreenDefAt(m.screen->definition);
  if (m.def == nullptr) m.screen = nullptr;
  return m;
}

}  // namespace zuda
