// The commands of a maintenance window: run command (confirmations, the key-change guard,
// VOIDMODE%, the write with relational updates, SAVED$, the movement and the refresh), the
// loss-of-data check of Escape, the search dialog (FND) and the lookups through WINDOWS$.
//
// Run command n on the main file f, in this order:
//   1. the ActionCode of n (SVE while no record is loaded becomes NEW), less the VOIDMODE% bits;
//   2. Page Up / Page Down on a field with an update list run that field's perform instead;
//   3. DEL asks "Delete Record(s)?"; the other codes, for a record read from the file, refuse a
//      changed key 1 ("Key Updated Canceled", key fields set back, nothing written or moved);
//   4. the screen's values of the main file's fields go into the current record;
//   5. the write (data/record_ops.h WriteWithUpdates: the relational updates run there), then
//      SAVED$; a record not read from the file is inserted (never written over another), a
//      save with both update signs writes only a changed record;
//   6. the movement part of the code (a delete positions on the record after the deleted one),
//      then every field is refreshed from the record;
//   7. the new mode: 3 after a move, 8 after NEW (a cleared record), else 2. NEW right after a
//      key search that found nothing keeps the key the user typed and goes on to mode 3.
// A write that fails shows its message and leaves the screen as the user typed it: nothing is
// moved and no field is refreshed, so no typed value is lost.

#include "core/error_record.h"
#include "core/string_area.h"
#include "core/text.h"
#include "data/dictionary.h"
#include "data/engine.h"
#include "data/record_ops.h"
#include "data/storage.h"
#include "expr/eval.h"
#include "expr/store.h"
#include "maint/maint.h"
#include "maint/maint_internal.h"
#include "messages/catalog.h"
#include "messages/report.h"
#include "expr/brackets.h"
#include "screens/accept.h"
#include "screens/controls.h"
#include "screens/dialogs.h"
#include "screens/screen_def.h"

namespace zuda {

namespace {

// _SCRSTAT bit set while a field's perform browses a related file (Page Up / Page Down).
constexpr uint16_t kScrStatBrowse = scrstat::kBrowseRelated;
// The verb a lookup command runs with when it names none (AcceptRun, "mode 3").
constexpr uint16_t kLookupVerb = 3;

using Mant = MantScreen;

Mant current() noexcept { return MantCurrentScreen(); }

// Reads the typed text of the current field into the screen (a button pressed while typing).
ErrCode commitCurrentField(uint16_t c) noexcept {
  if (c == 0) return 0;
  const ErrCode e = ScreenCommitControl(static_cast<uint16_t>(kFieldControlBase + c));
  // A typed date that is no date is refused as well.
  return e >= err::kFirstError || e == err::kBadUserData ? e : 0;
}

// Step 4: the values of every field bound to the main file go into its current record.
ErrCode copyScreenToRecord() noexcept {
  const Mant m = current();
  if (m.screen == nullptr) return err::kScreenStructError;
  const uint8_t f = m.screen->main_file;
  const uint16_t count = m.def->field_count;
  for (uint16_t n = 1; n <= count; ++n) {
    const Mant again = current();
    if (again.screen == nullptr) return err::kScreenStructError;
    const ScreenField& field = again.def->fields[n - 1];
    if (field.file != f || field.field == 0 || (field.flags & fieldflag::kMainFile) == 0) {
      continue;
    }
    const uint16_t fileField = field.field;
    AreaFrame frame;
    const StrVal value = ScreenFieldValue(n);
    if (const ErrCode e = StrCheck(value)) return e;
    // A field whose record value is what the screen holds keeps its bytes (a number stored
    // without its decimals stays so).
    const StrVal recorded = ReadField(f, fileField, bufview::kCurrent);
    const StrVal held = recorded.IsError() ? recorded : ScreenStoredValueOf(n, recorded);
    if (!held.IsError() && StrEqual(held, value)) continue;
    const ErrCode e = WriteField(f, fileField, value);
    if (e >= err::kFirstError) return e;
  }
  return 0;
}

// Key 1 of the current record differs from key 1 of the record as it was read.
bool keyOneChanged(uint8_t f) noexcept {
  AreaFrame frame;
  const StrVal now = CurrentKeyValue(f, 1);
  const StrVal saved = RecordBufferView(f, bufview::kSaved);
  if (now.IsError() || saved.IsError()) return false;
  const StrVal before = KeyValueOf(f, 1, saved);
  if (before.IsError()) return false;
  return !StrEqual(now, before);
}

void reportIfError(ErrCode e) noexcept {
  if (e >= err::kFirstError) ReportError(e);
}

// The mode after a command that did not get through: 8 for a cleared (new) record, else 2.
uint8_t failedMode(ActionCode code) noexcept {
  return (code & action::kClearBuffer) != 0 ? 8 : 2;
}

// The condition of the search dialog, pushed: for every field whose entry is not blank,
// NAME{}==value, joined with "&&". A text entry is compared in the field's stored form: padded
// with blanks to the field's width (fields read with their blanks, so "Gamma" would never equal
// a NAME of eight characters); an entry holding the "*" wildcard is taken as it was typed.
StrVal searchCondition(uint8_t f, uint16_t count, StrVal values) noexcept {
  AreaFrame frame;
  StrVal condition = AreaPushCopy(kEmptyText);
  for (uint16_t n = 1; n <= count; ++n) {
    const StrVal entry = Unquote(TrimBlanks(Item(values, ',', n), kTrimBoth));
    const StrVal value = TrimBlanks(entry, kTrimRight);
    if (TrimBlanks(value, kTrimBoth).empty()) continue;
    const char type = FieldType(f, n);
    const bool numeric = type == 'N' || type == 'L' || (type >= '1' && type <= '9');
    StrVal operand = value;
    if (!numeric) {
      operand = PadToFieldWidth(f, n, value);
      if (operand.IsError()) return frame.Return(operand);
      operand = Quote(operand, '\'');
    } else {
      operand = TrimBlanks(value, kTrimLeft);
    }
    if (const ErrCode e = StrCheck(operand)) return frame.Return(ErrStr(e));
    const StrVal name = FieldName(f, n);
    const StrVal part = AreaFormat(static_cast<uint16_t>(name.length + operand.length + 8),
                                   "%.*s{}==%.*s", static_cast<int>(name.length), name.text,
                                   static_cast<int>(operand.length), operand.text);
    condition = condition.empty() ? part : AreaJoin(condition, Lit("&&"), part);
    if (const ErrCode e = StrCheck(condition)) return frame.Return(ErrStr(e));
  }
  return frame.Return(condition);
}

}  // namespace

// ---- run command ------------------------------------------------------------------------------

namespace {

// What one run of a command knows as it goes through its steps.
struct CommandRun {
  uint16_t index = 0;         // the maintenance screen
  uint8_t mode = 0;           // its mode when the command came
  uint8_t f = 0;              // its main file
  uint16_t current_field = 0;
  ActionCode code = 0;
  int16_t status = 0;         // the main file's last movement status
  bool deleting = false;
  bool with_missed_key = false;
  uint16_t key_index = 0;
  StrVal old_key = kEmptyText;  // a deleted record's key (pushed)
  ErrCode written = 0;
  bool wrote = false;
};

// The end of a run: done, with the mode and the result; or not (go on with the next step).
struct RunEnd {
  bool done = false;
  uint8_t mode = 0;
  ErrCode result = 0;
};
constexpr RunEnd kGoOn{};
constexpr RunEnd endWith(uint8_t mode, ErrCode result) noexcept { return RunEnd{true, mode, result}; }

// 1. The code. SVE without a record loaded is NEW (its write inserts). A record found as the
// next greater key (status 1, read) is loaded as well: saving it rewrites it like any other.
void takeCommandCode(uint8_t command, CommandRun& run) noexcept {
  run.code = ActionCodeOf(Item(kMantCommands, ',', command));
  run.status = DataFileSlot(run.f)->last_status;
  if (command == mantcmd::kSave && !PositionedOnRecord(run.f)) run.code = action::kNew;
  run.code = static_cast<ActionCode>(
      run.code & ~static_cast<ActionCode>(ScreenKeywordInteger(Lit("VOIDMODE%"), 0)));
}

// 2. Page Up / Page Down on a field that browses through its update list.
RunEnd browseUpdateList(const Mant& m, const CommandRun& run) noexcept {
  const int16_t lastKey = IntegerVar(sysint::kLastKey);
  const uint16_t c = run.current_field;
  if ((lastKey != keycode::kPageUp && lastKey != keycode::kPageDown) || c == 0 ||
      c > m.def->field_count || (m.def->fields[c - 1].flags & fieldflag::kUpdate) == 0) {
    return kGoOn;
  }
  SetIntegerBits(sysint::kScrStat, kScrStatBrowse);
  const ErrCode e = ScreenPerform(vflag::kT, c);
  ClearIntegerBits(sysint::kScrStat, kScrStatBrowse);
  reportIfError(e);
  return endWith(MantModeForField(c), e >= err::kFirstError ? e : 0);
}

// 3. and 4. Confirmation, the screen into the record, the key-change guard.
RunEnd confirmAndCopy(CommandRun& run) noexcept {
  run.deleting = (run.code & action::kWriteModeMask) == action::kDelete;
  // (A question box runs its own message loop: the screen is looked up again after it.)
  // Enter on the question keeps the record: No is its default.
  if (run.deleting && !Confirm(MessageText("0025"), true)) return endWith(run.mode, 0);
  if (ScreenCurrent() != run.index) return endWith(run.mode, 0);
  if (const ErrCode e = copyScreenToRecord()) {
    ReportError(e);
    return endWith(run.mode, e);
  }
  if (!run.deleting && run.status < movestatus::kPastEnd && keyOneChanged(run.f)) {
    MessageBox(MessageText("0024"), kEmptyText, MessageBoxKind::kInformation);
    if (ScreenCurrent() == run.index) (void)MantRestoreKeyFields();
    // Nothing is written and nothing moves: the other values stay as typed.
    return endWith(2, 0);
  }
  return kGoOn;
}

// The record write of an insert, update or delete, after the defaults and the field checks
// the user would have met; run.written and run.wrote tell what happened.
RunEnd writeWithChecks(CommandRun& run) noexcept {
  const ActionCode signs = run.code & (action::kPlusUpdates | action::kMinusUpdates);
  // A code with both signs (a save) writes only a record that changed; for a record not read
  // from the file that means one that is no longer blank.
  const bool bothSigns = signs == (action::kPlusUpdates | action::kMinusUpdates);
  if (run.status > movestatus::kBefore) {
    // The buffer was not read from the file: nothing to delete; a save is an insert.
    if (signs == action::kMinusUpdates) {
      run.written = 5;
    } else if (bothSigns) {
      run.code = static_cast<ActionCode>(
          (run.code & ~action::kWriteModeMask & ~action::kMinusUpdates) | action::kInsert);
    }
  }
  if (run.written != 0 || (bothSigns && RecordChanged(run.f) == 0)) return kGoOn;
  if (!run.deleting) {
    const ErrCode refused = MantPrepareWrite(run.status > movestatus::kBefore);
    if (refused == err::kBadUserData) return endWith(MantModeForField(ScreenCurrentField()), 0);
    if (refused != 0) {
      reportIfError(refused);
      return endWith(run.mode, refused);
    }
    if (ScreenCurrent() != run.index) return endWith(run.mode, 0);
  }
  const Mant m = current();
  const StrVal selector = ScreenKeywordValue(Lit("RELOPT%"), 0);
  const StrVal emptyExpression =
      m.screen != nullptr ? AreaPushCopy(ScreenDefParamText(*m.def, m.def->ik1_ref))
                          : kEmptyText;
  if (selector.IsError() || emptyExpression.IsError()) {
    run.written = selector.IsError() ? StrCheck(selector) : StrCheck(emptyExpression);
  } else {
    SelectCurrentFile(run.f);
    run.written = WriteWithUpdates(run.f, run.code, selector, emptyExpression);
    run.wrote = run.written == 0 || run.written == 6;
  }
  return kGoOn;
}

// 5. The write, then the screen's SAVED$ statements after a record was written. The caller's
// frame keeps what this pushes (the deleted record's key) for the movement.
RunEnd writeRecord(CommandRun& run) noexcept {
  const Mant m = current();
  if (m.screen == nullptr) return endWith(run.mode, 0);
  run.key_index = m.screen->key_index;
  if (run.deleting) {
    const StrVal saved = RecordBufferView(run.f, bufview::kSaved);
    run.old_key = saved.IsError() ? saved : KeyValueOf(run.f, run.key_index, saved);
    if (const ErrCode e = StrCheck(run.old_key)) {
      ReportError(e);
      return endWith(run.mode, e);
    }
  }
  const ActionCode writeMode = run.code & action::kWriteModeMask;
  if (writeMode == action::kInsert || writeMode == action::kDelete ||
      writeMode == action::kUpdate) {
    const RunEnd end = writeWithChecks(run);
    if (end.done) return end;
  }
  if (run.written >= err::kFirstError) {
    ReportError(run.written);
    // Changed by another program since it was read (a database): the record as it is now.
    if (StorageTakeConflict()) reportIfError(MantRefreshFields(mant_refresh::kAfterMove));
    return endWith(failedMode(run.code), run.written);
  }
  if (run.wrote) {
    const StrVal saved = ScreenKeywordValue(Lit("SAVED$"), 0);
    if (!saved.IsError() && !TrimBlanks(saved, kTrimBoth).empty()) {
      const StrVal expanded = ExpandBrackets(saved, 0);
      const ErrCode e = expanded.IsError() ? StrCheck(expanded) : Execute(expanded);
      reportIfError(e);
    }
  }
  if (run.written != 0) {
    MantRecordMessage(run.written);
    // 6 (a repeated key value) has inserted the record all the same: go on as after a write.
    if (run.written != 6) return endWith(failedMode(run.code), run.written);
  }
  return kGoOn;
}

// 6. The movement and the refresh, and the key a New after a missed search starts with.
RunEnd moveAndRefresh(const CommandRun& run) noexcept {
  uint16_t moved = 0;
  SelectCurrentFile(run.f);
  if (run.deleting && run.wrote) {
    moved = FindRecord(run.f, run.key_index, run.old_key, moveflag::kReadOnBefore);
    // Nothing follows: the deleted record (marked ESC) must not stay on the screen.
    if (moved == movestatus::kPastEnd) (void)ClearRecordBuffer(run.f);
  } else {
    moved = MoveRecord(run.f, static_cast<uint16_t>(run.code & action::kMovementMask));
  }
  if (moved >= err::kFirstError) {
    ReportError(moved);
    return endWith(failedMode(run.code), moved);
  }
  if (ScreenCurrent() != run.index) return endWith(run.mode, 0);
  const ErrCode refreshed = MantRefreshFields(mant_refresh::kAfterMove);
  reportIfError(refreshed);
  if (moved == movestatus::kPastEnd) {
    MantRecordMessage(moved);
    return endWith(failedMode(run.code), moved);
  }
  if (run.with_missed_key && ScreenCurrent() == run.index) {
    const ErrCode e = MantPutMissedKey();
    reportIfError(e);
    // The key is entered: on to the record's other fields.
    if (e < err::kFirstError) return endWith(3, 0);
  }
  return kGoOn;
}

}  // namespace

// The steps, in order: the field being edited committed -> 1. the code -> 2. the update-list
// browse -> 3., 4. confirmation, copy, key guard -> 5. the write -> 6. movement and refresh ->
// 7. the new mode. Any step may end the run with its mode and result.
uint8_t MantRunCommand(uint8_t command, uint16_t current_field, ErrCode* result) noexcept {
  auto done = [&](uint8_t mode, ErrCode r) noexcept {
    if (result != nullptr) *result = r;
    return mode;
  };
  auto doneWith = [&](const RunEnd& end) noexcept { return done(end.mode, end.result); };
  const Mant m = current();
  if (m.screen == nullptr) return done(0, err::kScreenStructError);
  CommandRun run;
  run.index = m.index;
  run.mode = m.screen->mode;
  run.f = m.screen->main_file;
  run.current_field = current_field;
  if (command == 0 || command > mantcmd::kCount || run.f == 0 || !DataFileIsOpen(run.f)) {
    return done(run.mode, 0);
  }
  if (const ErrCode e = commitCurrentField(current_field)) {
    if (e == err::kBadUserData) {
      (void)ScreenDispatchAction(MakeAction(action::kReportBadData, 0));
      return done(run.mode, 0);
    }
    ReportError(e);
    return done(run.mode, e);
  }
  // New right after a key search that found nothing starts the record with the key typed.
  run.with_missed_key = command == mantcmd::kNew && MantMissedKeyHolds();
  if (!run.with_missed_key) MantForgetMissedKey();
  // So does New on a key typed in the key entry and not searched yet.
  if (!run.with_missed_key && command == mantcmd::kNew) run.with_missed_key = MantTakeTypedKey();

  // The commands from LST on belong to documents (lists of lines, import, print mode): in a
  // record window they would clear or re-read the record being edited without a word (F3, F4,
  // F5, F7, F10 and F11 reach them), so they do nothing.
  if (command >= mantcmd::kList) return done(run.mode, 0);
  takeCommandCode(command, run);
  if (const RunEnd end = browseUpdateList(m, run); end.done) return doneWith(end);
  if (const RunEnd end = confirmAndCopy(run); end.done) return doneWith(end);
  AreaFrame frame;
  if (const RunEnd end = writeRecord(run); end.done) return doneWith(end);
  if (const RunEnd end = moveAndRefresh(run); end.done) return doneWith(end);

  // 7. The new mode.
  if ((run.code & moveflag::kStepMask) != 0) return done(3, 0);
  return done(failedMode(run.code), 0);
}

// ---- the loss-of-data check ---------------------------------------------------------------------

ErrCode MantLossOfDataCheck() noexcept {
  Mant m = current();
  if (m.screen == nullptr) return err::kScreenStructError;
  const uint16_t index = m.index;
  const uint8_t f = m.screen->main_file;
  const uint8_t mode = m.screen->mode;
  const bool haveFile = f != 0 && DataFileIsOpen(f);
  if (haveFile && mode >= 3) {
    // Text typed into the current field counts as a change although Escape does not commit it.
    const int16_t lastKey = IntegerVar(sysint::kLastKey);
    (void)SetIntegerVar(sysint::kLastKey, keycode::kNone);
    const ErrCode e = commitCurrentField(m.screen->current_field);
    (void)SetIntegerVar(sysint::kLastKey, lastKey);
    // A typed date that is no date cannot be kept: leaving drops it like any typed text.
    if (e == err::kBadUserData) ClearPendingMessage();
    if (e != 0 && e != err::kBadUserData) return e;
    m = current();
    if (m.screen == nullptr || m.index != index) return 0;
  }
  if (haveFile && mode >= 3 && RecordChanged(f) != 0) {
    if (!Confirm(MessageText("0018"))) return 0;
    // The changes are dropped: the record is cleared, nothing is written.
    MoveRecord(f, moveflag::kClear);
  }
  m = current();
  if (m.screen == nullptr || m.index != index) return 0;
  if (!haveFile || mode < 2 || (mode == 2 && m.def->first_edit_field == 0)) return kResultClose;
  const uint8_t next = mode == 2 ? 0 : 2;
  const ErrCode e = MantRefreshFields(vflag::kFromRecord | vflag::kFromAssign);
  if (e >= err::kFirstError) return e;
  if (ScreenCurrent() != index) return 0;
  return MantApplyMode(next);
}

// ---- the search dialog --------------------------------------------------------------------------

ErrCode MantSearch() noexcept {
  Mant m = current();
  if (m.screen == nullptr) return err::kScreenStructError;
  const uint16_t index = m.index;
  const uint8_t f = m.screen->main_file;
  if (f == 0 || !DataFileIsOpen(f)) return 0;
  if (const ErrCode e = commitCurrentField(m.screen->current_field)) return e;

  AreaFrame frame;
  // One item per field of the main file: "'NAME:':'A30':NAME{}==".
  StrVal form = AreaPushCopy(kEmptyText);
  uint16_t count = FileFieldCount(f);
  if (count > kMaxScreenFields) count = kMaxScreenFields;
  for (uint16_t n = 1; n <= count; ++n) {
    const StrVal name = FieldName(f, n);
    const char type = FieldType(f, n) != 0 ? FieldType(f, n) : 'A';
    const StrVal typeWidth =
        AreaFormat(12, "%c%u", type, static_cast<unsigned>(FieldWidth(f, n)));
    const StrVal item = AreaFormat(static_cast<uint16_t>(2 * name.length + 32),
                                   "'%.*s:':'%.*s':%.*s{}==", static_cast<int>(name.length),
                                   name.text, static_cast<int>(typeWidth.length), typeWidth.text,
                                   static_cast<int>(name.length), name.text);
    if (const ErrCode e = StrCheck(item)) return e;
    form = n == 1 ? item : AreaJoin(form, Lit(","), item);
    if (const ErrCode e = StrCheck(form)) return e;
  }
  if (count == 0) return 0;
  SelectCurrentFile(f);
  const AcceptResult answer = Accept(MessageText("0096"), form);
  if (answer.result != 0) return answer.result;
  if (ScreenCurrent() != index && ScreenSelect(index) != index) return 0;

  const StrVal condition = searchCondition(f, count, answer.values);
  if (const ErrCode e = StrCheck(condition)) return e;
  PositionSnapshot snapshot;
  if (const ErrCode e = TakeSnapshot(f, &snapshot)) return e;
  SelectCurrentFile(f);
  const ErrCode found =
      ScanRecords(f, static_cast<uint16_t>(moveflag::kTop | kScanMoveFirst), condition,
                  kEmptyText);
  if (found >= err::kFirstError) {
    (void)RestoreSnapshot(f, snapshot);
    return found;
  }
  if (found != 0) {
    MantRecordMessage(found);
    (void)RestoreSnapshot(f, snapshot);
    return found;
  }
  // The record found replaces the one on screen: typed data fields are not dropped unasked.
  if (!MantConfirmDroppingEdits()) {
    (void)RestoreSnapshot(f, snapshot);
    return err::kUserCanceled;
  }
  const ErrCode e = MantRefreshFields(mant_refresh::kAfterMove);
  return e >= err::kFirstError ? e : 0;
}

// ---- lookups ----------------------------------------------------------------------------------

ErrCode MantLookup(uint16_t field) noexcept {
  const Mant m = current();
  if (m.screen == nullptr) return err::kScreenStructError;
  const uint16_t index = m.index;
  if (field == 0 || field > m.def->field_count) return 0;
  AreaFrame frame;
  const StrVal item = AreaPushCopy(ScreenFieldParam(*m.def, field, fieldref::kWindows));
  if (const ErrCode e = StrCheck(item)) return e;
  if (TrimBlanks(item, kTrimBoth).empty()) return 0;
  const uint16_t first = FindChar(item, 0, ';', false);
  const uint16_t last = FindLastChar(item, ';', false);
  const StrVal command =
      TrimBlanks(first == kNotFound ? item : StrVal{item.text, first}, kTrimBoth);
  const StrVal condition =
      last == kNotFound
          ? kEmptyText
          : TrimBlanks(StrVal{item.text + last + 1, static_cast<uint16_t>(item.length - last - 1)},
                       kTrimBoth);
  const ErrCode truth = EvaluateTruth(condition);
  if (truth >= err::kUserCanceled) return truth;
  if (truth == 0) {
    // The field is cleared: the raw empty value, written through to the record.
    const ErrCode e = ScreenSetFieldValue(
        vflag::kDisplayForm | vflag::kWriteRecord | vflag::kForce, field, kEmptyText);
    if (e >= err::kFirstError) return e;
    return err::kBadUserData;
  }
  if (ScreenInstance* screen = ScreenAt(index)) screen->work_flag = static_cast<int16_t>(field);
  const MantCommandRunner runner = MantCommandRunnerOf();
  if (runner == nullptr || command.empty()) {
    return SetPendingMessage(err::kBadInputData, MessageText("0031"), false);
  }
  const ErrCode r = runner(command, kLookupVerb);
  return r < err::kUserCanceled ? static_cast<ErrCode>(r | 32) : r;
}

}  // namespace zuda
