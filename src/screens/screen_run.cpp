// The screen stack, the dispatch of actions, the default handling, moving between fields, the
// focus events of field controls, confirm and cancel, focus texts and help.
//
// Dispatch of one action, in the order the pieces run:
//   window layer (ControlDispatch) -> ScreenActionFromWindow: focus events, commit of the typed
//   text, then ScreenDispatchAction -> the owner's event handler (and its translator), or the
//   default handling -> the result, reported here when it is an error; the window layer closes
//   the topmost window when the result asks for it (bit 8 below 128).
//
// Anything a handler or an expression does may open or close screens (a perform statement can
// run a dialog), so no ScreenInstance or ScreenDef pointer is kept across such a call: the
// screen is looked up again by its index afterwards.
#include <cstring>

#include "core/blocks.h"
#include "core/env_table.h"
#include "core/error_record.h"
#include "core/record_table.h"
#include "core/string_area.h"
#include "core/text.h"
#include "data/dictionary.h"
#include "expr/eval.h"
#include "expr/store.h"
#include "messages/report.h"
#include "screens/geometry.h"
#include "screens/screen_run_internal.h"
#include "screens/windows.h"

namespace zuda {

using namespace screenrun;

namespace {

// Environment section of the focus texts.
constexpr uint16_t kFocusTextSection = 34;
// A translator that keeps answering with new actions is stopped after this many rounds.
constexpr uint16_t kMaxTranslations = 64;

// Index of the current screen in the kScreenSlot records, kNotFound when there is none. It is kept
// as an index because ScreenClose renumbers the screens above the one it removes and corrects this
// value with them.
uint16_t g_current = kNotFound;
ScreenHelpHook g_helpHook = nullptr;
// Set when action 30 reported "Bad user data" during the action from the window layer that is
// running (depth above 0), so the top of that action does not show it again.
bool g_badDataShown = false;
// Nesting depth of ScreenActionFromWindow. Only the outermost call clears g_badDataShown, so an
// action that runs inside another cannot wipe the flag the outer one still reads in reportResult.
uint16_t g_windowActionDepth = 0;

// Null for an index without a record, and also as long as the slot does not hold elements of this
// size, so callers need no separate test that a screen was ever created.
ScreenInstance* instanceAt(uint16_t index) noexcept {
  if (RecordElementSize(kScreenSlot) != sizeof(ScreenInstance)) return nullptr;
  return static_cast<ScreenInstance*>(RecordAddress(kScreenSlot, index));
}

// Runs when RecordDelete drops a screen. The one block carries the values, the saved values and
// both record buffers, so the four pointers into it must not be freed on their own.
void releaseInstance(void* element, uint16_t size) noexcept {
  if (size != sizeof(ScreenInstance)) return;
  auto* screen = static_cast<ScreenInstance*>(element);
  if (screen->block != nullptr) (void)BlockFree(kScreenOwnerTag, screen->block);
  screen->block = nullptr;
}

// KeyCodes after which the typed text was already committed before the action (so focus out
// does not commit it again).
bool movingKey(int16_t key) noexcept {
  // ScreenControlAction commits the field for these keys and ScreenFocusOut skips its commit for
  // the same ones, so a key added here changes both. Enter is not in the list: ScreenControlAction
  // tests it separately, and a focus out after Enter still commits.
  switch (key) {
    case keycode::kShiftTab:
    case keycode::kTab:
    case 19:  // F9
    case keycode::kUp:
    case keycode::kPageUp:
    case keycode::kDown:
    case keycode::kPageDown:
    case keycode::kControlEnd:
      return true;
    default:
      return false;
  }
}

// Actions of buttons and menus (their source is no field control).
bool buttonAction(uint8_t code) noexcept {
  return code == action::kMenuCommand || code == action::kOptionButton ||
         code == action::kCommand || code == action::kButton3600 ||
         code == action::kButton3650;
}

// The field number lives in the instance and in the system variable kCurEdFld. Changing the field
// through this function keeps the two equal, which expressions reading the variable depend on.
void setCurrentField(ScreenInstance* screen, uint16_t n) noexcept {
  screen->current_field = n;
  (void)SetIntegerVar(sysint::kCurEdFld, static_cast<int16_t>(n));
}

// Focuses field n's control and selects its text.
void focusField(uint16_t screenIndex, uint16_t n) noexcept {
  // Callers set the current field before they come here. A focus event for the control then finds
  // it already current in ScreenFocusIn and does not run the field check a second time.
  const ScreenInstance* screen = instanceAt(screenIndex);
  if (screen == nullptr) return;
  const WindowHandle control = FieldControl(*screen, n);
  if (control == kNoWindow) return;
  if (WindowFocus() != control) WindowSetFocus(control);
  // The control is tested again because handlers started by the focus change may have closed its
  // window. The range 0 to -1 selects the whole text; a check box has no text to select.
  if (WindowExists(control) && !IsCheckBox(control)) EditSetSelection(control, 0, -1);
}

// The field check of the current field; action 30 reports a failure of 126.
ErrCode checkCurrentField(uint16_t screenIndex) noexcept {
  // No screen, no current field or no definition counts as passed. A refusal with kBadUserData is
  // dispatched as action 30 so that an owner can show it, but the dispatch result is dropped and
  // the caller gets the code of the check. Handlers may have run by then, so callers must look the
  // screen up again.
  const ScreenInstance* screen = instanceAt(screenIndex);
  if (screen == nullptr || screen->current_field == 0) return 0;
  const ScreenDef* def = ScreenDefAt(screen->definition);
  if (def == nullptr) return 0;
  const ErrCode r = ScreenFieldCheck(*def, screen->current_field);
  if (r == err::kBadUserData) (void)ScreenDispatchAction(MakeAction(action::kReportBadData, 0));
  return r;
}

// The editable fields in editing order (ties in field order); with `areaOnly`, only those of
// the index area. The count.
uint16_t candidates(const ScreenDef& def, bool areaOnly, uint16_t* out) noexcept {
  // Insertion sort on edit_state; `out` needs room for kMaxScreenFields numbers. The strict >
  // leaves equal states in field order: for editable fields 1, 2, 3 with states 3, 1, 3, field 2
  // moves ahead of field 1 and field 3 stays behind it, giving 2, 1, 3.
  uint16_t count = 0;
  for (uint16_t n = 1; n <= def.field_count && count < kMaxScreenFields; ++n) {
    const ScreenField& field = def.fields[n - 1];
    if (!Editable(field)) continue;
    if (areaOnly && (n < def.index_first || n > def.index_last)) continue;
    uint16_t at = count++;
    while (at > 0 && def.fields[out[at - 1] - 1].edit_state > field.edit_state) {
      out[at] = out[at - 1];
      --at;
    }
    out[at] = n;
  }
  return count;
}

// An index_first of 0 means the definition has no index area. Without that test each field number
// up to index_last would count as inside.
bool inIndexArea(const ScreenDef& def, uint16_t n) noexcept {
  return def.index_first != 0 && n >= def.index_first && n <= def.index_last;
}

// Reports the result of an action from the window layer: errors and warnings of 122 and above,
// except kUserCanceled (the user cancelled), kBadInputData (the action was not handled) and a
// kBadUserData that action 30 has shown already.
void reportResult(ErrCode r) noexcept {
  if (r < err::kUserCanceled || r == err::kUserCanceled || r == err::kNotHandled) return;
  if (r == err::kBadUserData && g_badDataShown) return;
  ReportError(r);
}

}  // namespace

// ---- shared pieces ------------------------------------------------------------------------------

namespace screenrun {

// Either all members are filled or none, so callers may test just `screen` or just `def`. The
// pointers hold only until the next call that can run a handler or an expression; after that,
// `index` is what to look up again.
Current CurrentScreen() noexcept {
  Current c;
  ScreenInstance* screen = instanceAt(g_current);
  if (screen == nullptr) return c;
  ScreenDef* def = ScreenDefAt(screen->definition);
  if (def == nullptr) return c;
  c.index = g_current;
  c.screen = screen;
  c.def = def;
  return c;
}

// Field n has the control identifier kFieldControlBase + n. The upper bound keeps that identifier
// at or below kFieldControlLast, so a large n cannot reach a child window that is no field
// control.
WindowHandle FieldControl(const ScreenInstance& screen, uint16_t n) noexcept {
  if (n == 0 || n > kFieldControlLast - kFieldControlBase || screen.window == kNoWindow) {
    return kNoWindow;
  }
  return WindowFindChild(screen.window, static_cast<uint16_t>(kFieldControlBase + n));
}

// The reverse of FieldControl, with 0 for anything that is no field of this screen. The parent
// test matters because each screen uses the same identifiers: a control of another screen's window
// would otherwise pass as a field of this one.
uint16_t FieldOfControl(const ScreenInstance& screen, WindowHandle control) noexcept {
  if (control == kNoWindow || screen.window == kNoWindow) return 0;
  if (WindowParent(control) != screen.window) return 0;
  const uint16_t id = WindowIdentifier(control);
  if (id < kFieldControlFirst || id > kFieldControlLast) return 0;
  return static_cast<uint16_t>(id - kFieldControlBase);
}

// The button class also covers push buttons, so the kind bits of the style decide. The class name
// is compared byte for byte and must arrive in capitals.
bool IsCheckBox(WindowHandle control) noexcept {
  const StrVal cls = WindowClassName(control);
  if (cls.length != 6 || std::memcmp(cls.text, "BUTTON", 6) != 0) return false;
  const uint32_t kind = WindowStyle(control) & kButtonKindMask;
  return kind == kButtonCheckBox || kind == kButtonAutoCheckBox;
}

bool NumericType(char type) noexcept {
  return type == 'N' || type == 'L' || (type >= '1' && type <= '9');
}

bool Editable(const ScreenField& field) noexcept {
  return field.edit_state != editstate::kReadOnly && field.edit_state != editstate::kHidden;
}

}  // namespace screenrun

// ---- the screen stack ---------------------------------------------------------------------------

ErrCode ScreenCreate(WindowHandle window) noexcept {
  // Builds the instance from the definition selected at this moment, so the caller selects it
  // first, as ScreenOpen does. Block, definition reference and record are obtained in that order,
  // and a failure gives back what was already obtained.
  const uint16_t defIndex = ScreenDefCurrentIndex();
  const ScreenDef* def = ScreenDefAt(defIndex);
  if (def == nullptr) return err::kScreenStructError;
  const uint8_t main_file = def->main_file;
  const uint16_t value_length = def->value_length;
  const uint16_t record_length = main_file != 0 ? FileRecordLength(main_file) : 0;

  // One block holds values, saved values, record and saved record in that order. With value_length
  // 100 and record_length 40 it is 280 bytes, and the parts start at 0, 100, 200 and 240. The sum
  // is formed in 32 bits because two 16-bit lengths doubled can pass 65535.
  const uint32_t total = 2u * value_length + 2u * record_length;
  // A screen without values and without a record still gets one byte, so it owns a block like the
  // others. The fill makes all buffers start as blanks.
  void* block = BlockAlloc(kScreenOwnerTag, total > 0 ? total : 1, ' ');
  if (block == nullptr) return err::kOutOfMemory;
  if (const ErrCode e = ScreenDefAcquire(defIndex)) {
    (void)BlockFree(kScreenOwnerTag, block);
    return e;
  }

  ScreenInstance screen;
  screen.definition = defIndex;
  screen.main_file = main_file;
  const CellDimensions cell = ScreenCell();
  screen.cell_height = static_cast<int16_t>(cell.height);
  screen.cell_width = static_cast<int16_t>(cell.width);
  screen.window = window;
  screen.block = block;
  char* bytes = static_cast<char*>(block);
  screen.values = bytes;
  screen.saved_values = bytes + value_length;
  // Without a main file, or with a record length of 0, both record pointers are null; code using
  // them has to test for that.
  screen.record = record_length != 0 ? bytes + 2u * value_length : nullptr;
  screen.saved_record = record_length != 0 ? bytes + 2u * value_length + record_length : nullptr;
  screen.value_length = value_length;
  screen.record_length = record_length;
  // The definition's parameter block is asked first, then the variable INDEX. A missing, zero or
  // negative number becomes key 1. The value can be an expression, so `def` is no longer used from
  // here on.
  const int16_t index = ScreenKeywordInteger(Lit("INDEX%"), 0);
  screen.key_index = index > 1 ? static_cast<uint16_t>(index) : 1;

  // The new screen goes on top, at the index equal to the count. The count is read after the
  // keyword was evaluated, since an expression may itself have opened or closed screens.
  const uint16_t slotIndex = RecordCount(kScreenSlot);
  (void)RecordSetRelease(kScreenSlot, releaseInstance);
  // Once the record is stored, the block belongs to it and releaseInstance frees it. Until then
  // this function must free the block and release the definition itself.
  if (RecordSet(kScreenSlot, slotIndex, &screen, sizeof(screen)) == nullptr) {
    (void)BlockFree(kScreenOwnerTag, block);
    (void)ScreenDefRelease(defIndex);
    return err::kOutOfMemory;
  }
  // A window already on the window stack only gets the new screen index. If that is refused and
  // the window exists, it is registered together with the index.
  if (window != kNoWindow && !WindowStackSetScreen(window, slotIndex) && WindowExists(window)) {
    WindowStackRegister(window, slotIndex);
  }
  ScreenSelect(slotIndex);
  return 0;
}

// Loads the definition, selects it, creates the screen and then leaves the focus text for
// ScreenApplyFocusText. An error returned from here leaves no new screen behind: a failed append
// closes the one just created.
ErrCode ScreenOpen(const ScreenLoadRequest& request, WindowHandle window,
                   StrVal focusText) noexcept {
  if (const ErrCode e = StrCheck(focusText)) return e;
  uint16_t defIndex = kNotFound;
  if (const ErrCode e = ScreenDefLoad(request, &defIndex)) return e;
  (void)ScreenDefSelect(defIndex);
  if (const ErrCode e = ScreenCreate(window)) {
    // A definition nobody uses yet (just built) is discarded; a reused one keeps its screens.
    const ScreenDef* def = ScreenDefAt(defIndex);
    if (def != nullptr && def->reference_count == 0) (void)ScreenDefRelease(defIndex);
    return e;
  }
  if (!focusText.empty()) {
    // The pending flag means that one entry of section 34 belongs to this screen, to be popped by
    // ScreenApplyFocusText or ScreenClose. It is set only after the append worked; with the flag
    // still 0, the close in the failure path pops no entry of another screen.
    if (const ErrCode e = EnvAppend(kFocusTextSection, focusText)) {
      (void)ScreenClose();
      return e;
    }
    instanceAt(g_current)->focus_text_pending = 1;
  }
  // The screen file's strip line becomes the status strip (the topmost window's title).
  const ScreenDef* def = ScreenDefAt(defIndex);
  if (window != kNoWindow && def != nullptr && !def->strip_text.empty()) {
    (void)SetStatusStrip(def->strip_text);
  }
  return 0;
}

// Makes the index current together with its definition and key map, which must change as one
// because keyword lookups read the selected definition. An index without a screen changes nothing,
// and the result is whatever screen is current afterwards.
uint16_t ScreenSelect(uint16_t index) noexcept {
  const ScreenInstance* screen = instanceAt(index);
  if (screen == nullptr) return g_current;
  g_current = index;
  (void)ScreenDefSelect(screen->definition);
  if (const ScreenDef* def = ScreenDefAt(screen->definition)) {
    (void)SetIntegerVar(sysint::kKeyMap, def->key_map);
  }
  return g_current;
}

uint16_t ScreenCurrent() noexcept {
  return instanceAt(g_current) != nullptr ? g_current : kNotFound;
}

// The element size test makes this 0 before the first screen is stored, when the slot has no
// elements of this type yet.
uint16_t ScreenCount() noexcept {
  return RecordElementSize(kScreenSlot) == sizeof(ScreenInstance) ? RecordCount(kScreenSlot) : 0;
}

// kNotFound stands for the current screen. The pointer must not be kept across a call that can
// open or close screens.
ScreenInstance* ScreenAt(uint16_t index) noexcept {
  return instanceAt(index == kNotFound ? g_current : index);
}

uint16_t ScreenOfWindow(WindowHandle window) noexcept {
  if (window == kNoWindow) return kNotFound;
  const uint16_t count = ScreenCount();
  // Searches from the top down, so the newest screen wins if several share one window. The counter
  // runs one above the index because an unsigned index could not drop below 0 to end the loop.
  for (uint16_t i = count; i > 0; --i) {
    const ScreenInstance* screen = instanceAt(i - 1);
    if (screen != nullptr && screen->window == window) return static_cast<uint16_t>(i - 1);
  }
  return kNotFound;
}

ErrCode ScreenClose(uint16_t index) noexcept {
  const uint16_t i = index == kNotFound ? g_current : index;
  const ScreenInstance* screen = instanceAt(i);
  if (screen == nullptr) return err::kScreenStructError;
  // Definition and window are copied out first because deleting the record makes `screen` invalid,
  // and both are still needed below.
  const uint16_t defIndex = screen->definition;
  const WindowHandle window = screen->window;
  if (screen->focus_text_pending != 0) (void)EnvPop(kFocusTextSection);

  (void)RecordDelete(kScreenSlot, i);  // the release callback gives the block back
  (void)ScreenDefRelease(defIndex);

  const uint16_t count = ScreenCount();
  // If the current screen closes, the topmost remaining one takes over. If a lower one closes, the
  // current screen keeps its place but its index drops: with screens 0, 1, 2 and 2 current,
  // closing 0 leaves the same screen current as 1.
  if (g_current == i) {
    g_current = count > 0 ? static_cast<uint16_t>(count - 1) : kNotFound;
  } else if (g_current != kNotFound && g_current > i) {
    --g_current;
  }
  // The window stack keeps screen indexes: the closed screen's window has none now, and the
  // screens above it moved down by one.
  if (window != kNoWindow) WindowStackSetScreen(window, kNoScreen);
  // With four screens and index 1 closed, the count is now 3, and indexes 1 and 2 are written to
  // the windows of the former screens 2 and 3.
  for (uint16_t j = i; j < count; ++j) {
    if (const ScreenInstance* above = instanceAt(j)) WindowStackSetScreen(above->window, j);
  }
  // Selecting again is needed even if the number did not change, because the definition and the
  // key map must follow the screen that is current now.
  if (g_current != kNotFound) ScreenSelect(g_current);
  GridClearOverride();
  return 0;
}

void ScreenCloseAll() noexcept {
  while (ScreenCount() > 0) (void)ScreenClose(static_cast<uint16_t>(ScreenCount() - 1));
  g_current = kNotFound;
}

void ScreenSetHandlers(ScreenEventHandler event_handler, ScreenTranslator translator,
                       ScreenDecisionHandler decision_handler) noexcept {
  // Applies to the current screen and replaces all three handlers at once, so a null argument
  // removes the earlier one. A screen flagged kScreenNoOwnerHandlers ignores the call silently.
  ScreenInstance* screen = instanceAt(g_current);
  if (screen == nullptr) {
    Assertion(0, "ScreenActionSet");
    return;
  }
  if ((screen->flags & kScreenNoOwnerHandlers) != 0) return;
  screen->event_handler = event_handler;
  screen->translator = translator;
  screen->decision_handler = decision_handler;
}

// ---- dispatch -----------------------------------------------------------------------------------

ErrCode ScreenDispatchAction(ScreenAction a) noexcept {
  const Current c = CurrentScreen();
  if (c.screen == nullptr) return err::kScreenStructError;
  if (c.screen->event_handler == nullptr || (c.screen->flags & kScreenNoOwnerHandlers) != 0) {
    return ScreenDefaultHandling(a);
  }
  // Handlers, main file and key map are copied before the loop because the first handler call may
  // close this screen or move its record. All rounds therefore use the handler of the screen that
  // was current at the start.
  const ScreenEventHandler handler = c.screen->event_handler;
  const ScreenTranslator translator = c.screen->translator;
  const uint8_t main_file = c.screen->main_file;
  const uint8_t keyMap = c.def->key_map;
  ErrCode r = 0;
  for (uint16_t round = 0;; ++round) {
    r = handler(a);
    // Below kUserCanceled the bit of value 2 is dropped: a result of 2 becomes 0 and the
    // translator is still asked, while 10 becomes 8 and ends the loop.
    if (r < err::kUserCanceled) r = static_cast<ErrCode>(r & ~2u);
    // Any remaining result ends the dispatch. Counting round + 1 lets the handler run at most 64
    // times before a translator that never answers kActionEnd is cut off.
    if (r != 0 || translator == nullptr || round + 1 >= kMaxTranslations) break;
    a = translator(main_file, keyMap, a);
    if (a == kActionEnd) break;
  }
  return r;
}

// Handles the actions of screens without an owner's handler. Codes it does not know return
// kNotHandled, which reportResult passes over, so an unhandled action stays silent for the user.
ErrCode ScreenDefaultHandling(ScreenAction a) noexcept {
  const Current c = CurrentScreen();
  if (c.screen == nullptr) return err::kScreenStructError;
  const uint16_t index = c.index;
  const uint16_t current = c.screen->current_field;
  switch (ActionCodeOf(a)) {
    case action::kNextField:
    case action::kNextFieldKey: {
      c.screen->work_flag = 0;
      // Past the last field nothing calls ScreenGoToField, which would check the field being left.
      // The check is therefore made here, and only a field that passes gives kResultEndOfFields.
      const uint16_t next = ScreenNextField(current, +1);
      if (next != 0) return ScreenGoToField(next);
      const ErrCode r = checkCurrentField(index);
      return r != 0 ? r : kResultEndOfFields;
    }
    case action::kPreviousField:
    case action::kPreviousFieldKey: {
      // On the first field the action has no effect and is no error. Going back runs no check when
      // the field number falls.
      const uint16_t previous = ScreenNextField(current, -1);
      if (previous != 0) return ScreenGoToField(previous);
      return 0;
    }
    case action::kRestoreField: {
      if (current == 0) return 0;
      AreaFrame frame;
      const StrVal saved = ScreenSavedFieldValue(current);
      if (saved.IsError()) return StrCheck(saved);
      return ScreenSetFieldValue(vflag::kV, current, saved);
    }
    case action::kLeaveIndexArea: {
      // The bounds test on index_last protects the array access below. Wherever the action does
      // not apply, the answer is the same as for running out of fields.
      if (c.screen->mode != kModeLeaveIndexArea || c.def->index_first == 0 ||
          c.def->index_last == 0 || c.def->index_last > c.def->field_count) {
        return kResultEndOfFields;
      }
      // Looks for the first field in editing order that comes after the last index field. With
      // index fields 1 and 2 in states 1 and 2, field 3 in state 5 and field 4 in state 3, the
      // order is 1, 2, 4, 3 and field 4 is chosen.
      const int16_t after = c.def->fields[c.def->index_last - 1].edit_state;
      uint16_t list[kMaxScreenFields];
      const uint16_t count = candidates(*c.def, false, list);
      for (uint16_t k = 0; k < count; ++k) {
        if (c.def->fields[list[k] - 1].edit_state > after && !inIndexArea(*c.def, list[k])) {
          return ScreenGoToField(list[k]);
        }
      }
      return kResultEndOfFields;
    }
    case action::kReportBadData:
      // Without an owner to show it, the check's message is shown here.
      g_badDataShown = true;
      ReportError(err::kBadUserData);
      return 0;
    case action::kHelp:
      if (g_helpHook == nullptr) return err::kNotHandled;
      {
        // The frame ends once the hook has returned, so the reference text lives only for the
        // length of that call.
        AreaFrame frame;
        const StrVal reference = ScreenHelpReference();
        if (reference.IsError()) return StrCheck(reference);
        return g_helpHook(reference);
      }
    default:
      return err::kNotHandled;
  }
}

ErrCode ScreenDefaultWindowActions(ScreenAction a) noexcept {
  switch (ActionCodeOf(a)) {
    case action::kCloseTopmost:
      RequestCloseTopmost();
      return 0;
    // The first field becomes current without a check, since no field is being left. A screen with
    // no editable field keeps its state and the action still succeeds.
    case action::kScreenActivated: {
      const uint16_t first = ScreenFirstEditableField();
      ScreenInstance* screen = instanceAt(g_current);
      if (first == 0 || screen == nullptr) return 0;
      setCurrentField(screen, first);
      focusField(g_current, first);
      return 0;
    }
    default:
      return err::kNotHandled;
  }
}

// Commits typed text before the action is dispatched, so handlers see the new value. For a field
// control that happens only when the last key moves between fields or is Enter; other actions from
// it leave the text uncommitted.
ErrCode ScreenControlAction(WindowHandle control, ScreenAction a) noexcept {
  const Current c = CurrentScreen();
  if (c.screen == nullptr) return err::kScreenStructError;
  const int16_t key = IntegerVar(sysint::kLastKey);
  uint16_t field = FieldOfControl(*c.screen, control);
  bool commit = field != 0 && (movingKey(key) || key == keycode::kEnter);
  if (field == 0 && buttonAction(ActionCodeOf(a))) {
    // A button pressed while a field is being typed in: the typed text counts.
    field = FieldOfControl(*c.screen, WindowFocus());
    commit = field != 0;
  }
  // A commit that fails stops here: the action is not dispatched, and its error is the result.
  if (commit) {
    if (const ErrCode e = ScreenCommitControl(static_cast<uint16_t>(kFieldControlBase + field))) {
      return e;
    }
  }
  return ScreenDispatchAction(a);
}

// A focus event from a control that is no field is passed on as kFocusIn. For a field, the one
// being left is checked first, and only then does the new one become current and kFieldFocused go
// out.
ErrCode ScreenFocusIn(WindowHandle control) noexcept {
  const Current c = CurrentScreen();
  if (c.screen == nullptr) return 0;
  const uint16_t index = c.index;
  const uint16_t n = FieldOfControl(*c.screen, control);
  if (n == 0 || n > c.def->field_count) {
    return ScreenDispatchAction(MakeAction(action::kFocusIn, 0));
  }
  const uint16_t current = c.screen->current_field;
  // The check runs only when the field really changes. That also ends the return trip below: the
  // focus event for the old field finds n equal to the current field and checks nothing.
  if (n != current && (c.screen->flags & kScreenNoOwnerHandlers) == 0) {
    if (const ErrCode r = checkCurrentField(index)) {
      // The field stays current: the focus goes back to it.
      focusField(index, current);
      return r;
    }
  }
  // The check may have run expressions that closed or moved the screen, so it is fetched again. A
  // read-only or hidden field receives the focus without becoming current.
  ScreenInstance* screen = instanceAt(index);
  const ScreenDef* def = screen != nullptr ? ScreenDefAt(screen->definition) : nullptr;
  if (def == nullptr || n > def->field_count || !Editable(def->fields[n - 1])) return 0;
  if (!IsCheckBox(control)) EditSetSelection(control, 0, -1);
  setCurrentField(screen, n);
  return ScreenDispatchAction(MakeAction(action::kFieldFocused, 0));
}

// Commits text left by other means, such as a mouse click. After a moving key ScreenControlAction
// has done it already, and a second commit would repeat its work.
ErrCode ScreenFocusOut(WindowHandle control) noexcept {
  const Current c = CurrentScreen();
  if (c.screen == nullptr) return 0;
  const uint16_t n = FieldOfControl(*c.screen, control);
  if (n == 0 || movingKey(IntegerVar(sysint::kLastKey))) return 0;
  return ScreenCommitControl(static_cast<uint16_t>(kFieldControlBase + n));
}

ErrCode ScreenActionFromWindow(uint16_t a, WindowHandle source) noexcept {
  if (g_windowActionDepth++ == 0) g_badDataShown = false;
  ErrCode r = 0;
  switch (ActionCodeOf(a)) {
    case action::kFocusIn:
      r = ScreenFocusIn(source);
      break;
    case action::kFocusOut:
      r = ScreenFocusOut(source);
      break;
    default:
      r = ScreenControlAction(source, a);
      break;
  }
  // The depth is lowered only after reporting. Window actions that arrive while the message is
  // shown are then still nested and do not clear the flag.
  reportResult(r);
  --g_windowActionDepth;
  return r;
}

// ---- fields -------------------------------------------------------------------------------------

uint16_t ScreenCurrentField() noexcept {
  const ScreenInstance* screen = instanceAt(g_current);
  return screen != nullptr ? screen->current_field : 0;
}

// Returns 0 when there is no field in that direction. Outside the index area the ends are fixed;
// inside it the move stays in the area and wraps.
uint16_t ScreenNextField(uint16_t c, int direction) noexcept {
  const Current cur = CurrentScreen();
  if (cur.def == nullptr) return 0;
  const bool area = c != 0 && inIndexArea(*cur.def, c);
  uint16_t list[kMaxScreenFields];
  const uint16_t count = candidates(*cur.def, area, list);
  if (count == 0) return 0;
  // With no current field, a forward move starts at the first field and a backward move finds
  // none.
  if (c == 0) return direction > 0 ? list[0] : 0;
  uint16_t at = kNotFound;
  for (uint16_t k = 0; k < count; ++k) {
    if (list[k] == c) at = k;
  }
  // The current field may not be editable and then has no place in the order, so there is no
  // neighbour to name.
  if (at == kNotFound) return 0;
  const int32_t step = static_cast<int32_t>(at) + (direction > 0 ? 1 : -1);
  // For an index area of fields 1, 2, 3, going forward from 3 gives step 3, which is past the end,
  // so the result is field 1. Going back from 1 gives step -1 and field 3. Both set
  // kScrStatIndexWrap.
  if (step >= 0 && step < count) return list[step];
  if (!area) return 0;
  SetIntegerBits(sysint::kScrStat, kScrStatIndexWrap);
  return step < 0 ? list[count - 1] : list[0];
}

uint16_t ScreenFirstEditableField() noexcept {
  const Current cur = CurrentScreen();
  if (cur.def == nullptr) return 0;
  uint16_t list[kMaxScreenFields];
  return candidates(*cur.def, false, list) > 0 ? list[0] : 0;
}

ErrCode ScreenGoToField(uint16_t n) noexcept {
  const Current c = CurrentScreen();
  if (c.screen == nullptr) return err::kScreenStructError;
  if (n == 0 || n > c.def->field_count) return err::kDataOutBound;
  const uint16_t index = c.index;
  const uint16_t current = c.screen->current_field;
  // The check depends on the field number, not on the editing order: moving to a higher number
  // checks the field being left, moving to a lower one does not.
  if (current != 0 && n > current) {
    if (const ErrCode r = checkCurrentField(index)) {
      // The check may have changed the current field, so it is set back to the one that refused.
      if (ScreenInstance* screen = instanceAt(index)) setCurrentField(screen, current);
      return r;
    }
  }
  // Looked up again because the check can run handlers. The number is set before the focus moves,
  // so the resulting focus event sees no change of field.
  ScreenInstance* screen = instanceAt(index);
  if (screen == nullptr) return err::kScreenStructError;
  setCurrentField(screen, n);
  focusField(index, n);
  return 0;
}

ErrCode ScreenCheckEditableFields() noexcept {
  const Current c = CurrentScreen();
  if (c.screen == nullptr) return err::kScreenStructError;
  const uint16_t index = c.index;
  // The field numbers are copied up front, while screen and definition are fetched anew in each
  // round, since a field check can replace either. The first refusal ends the loop.
  uint16_t list[kMaxScreenFields];
  const uint16_t count = candidates(*c.def, false, list);
  for (uint16_t k = 0; k < count; ++k) {
    const ScreenInstance* screen = instanceAt(index);
    const ScreenDef* def = screen != nullptr ? ScreenDefAt(screen->definition) : nullptr;
    if (def == nullptr) return err::kScreenStructError;
    const ErrCode r = ScreenFieldCheck(*def, list[k]);
    if (r == 0) continue;
    if (ScreenInstance* failed = instanceAt(index)) {
      // The field that refused gets the focus; leaving the current one runs no check of it.
      failed->current_field = 0;
      setCurrentField(failed, list[k]);
      focusField(index, list[k]);
    }
    if (r == err::kBadUserData) (void)ScreenDispatchAction(MakeAction(action::kReportBadData, 0));
    return r;
  }
  return 0;
}

// ---- confirm and cancel -------------------------------------------------------------------------

StrVal ScrbackVariable(StrVal text) noexcept {
  if (const ErrCode e = StrCheck(text)) return ErrStr(e);
  static constexpr char kPrefix[] = "SCRBACK=";
  constexpr uint16_t kLength = sizeof(kPrefix) - 1;
  const StrVal t = TrimBlanks(text, kTrimBoth);
  // A text that is nothing but the prefix has no name and yields the empty text, so
  // confirmOrCancel treats it as an ordinary statement.
  if (t.length <= kLength) return kEmptyText;
  // The prefix matches in either letter case: " scrback=A$ " is trimmed, its first eight
  // characters are compared in capitals, and "A$" is returned.
  for (uint16_t i = 0; i < kLength; ++i) {
    char ch = t.text[i];
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - ('a' - 'A'));
    if (ch != kPrefix[i]) return kEmptyText;
  }
  return TrimBlanks(StrVal{t.text + kLength, static_cast<uint16_t>(t.length - kLength)},
                    kTrimBoth);
}

namespace {

// Evaluates the keyword's statement (or copies the value buffer for SCRBACK=name), then asks
// the decision handler.
ErrCode confirmOrCancel(ScreenAction a, StrVal keyword, bool confirming) noexcept {
  // The keyword's statement runs first and the decision handler last, so the handler sees what the
  // statement changed. An error in the statement returns early and the handler is not asked.
  const Current c = CurrentScreen();
  if (c.screen == nullptr) return err::kScreenStructError;
  const uint16_t index = c.index;
  // Confirming counts as Enter however it was triggered, so code that reads the last key behaves
  // the same for a button.
  if (confirming) (void)SetIntegerVar(sysint::kLastKey, keycode::kEnter);
  {
    AreaFrame frame;
    const StrVal statement = ScreenKeywordValue(keyword, 0);
    if (statement.IsError()) return StrCheck(statement);
    const StrVal target = ScrbackVariable(statement);
    if (!target.empty()) {
      // Only a text variable can take the value buffer, which is assigned at its full length with
      // the padding blanks included.
      if (VarKind(target) != VarType::kText) {
        return SetPendingMessage(err::kBadInputData, statement, false);
      }
      const ScreenInstance* screen = instanceAt(index);
      if (screen == nullptr) return err::kScreenStructError;
      const ErrCode e =
          VarAssignValue(target, StrVal{screen->values, screen->value_length});
      // Codes below kFirstError are treated as warnings and do not stop the confirm or cancel.
      if (e >= err::kFirstError) return e;
    } else if (!statement.empty()) {
      const StrVal value = EvaluateText(statement);
      if (value.IsError() && StrCheck(value) >= err::kFirstError) return StrCheck(value);
    }
  }
  // The statement may have closed the screen. Then there is no handler to ask, and the result
  // follows from the action alone.
  const ScreenInstance* screen = instanceAt(index);
  if (screen != nullptr && screen->decision_handler != nullptr) return screen->decision_handler(a);
  return ActionCodeOf(a) == action::kWindowClosing ? kResultClosing : kResultConfirmed;
}

}  // namespace

// Runs no field check of its own; that is the job of ScreenCheckEditableFields.
ErrCode ScreenConfirm(ScreenAction a) noexcept {
  return confirmOrCancel(a, Lit("ON_CONFIRM$"), true);
}

ErrCode ScreenCancel(ScreenAction a) noexcept {
  return confirmOrCancel(a, Lit("ON_CANCEL$"), false);
}

ErrCode ScreenLoadSavedValues(StrVal variableName) noexcept {
  if (const ErrCode e = StrCheck(variableName)) return e;
  const Current c = CurrentScreen();
  if (c.screen == nullptr) return err::kScreenStructError;
  const uint16_t index = c.index;
  AreaFrame frame;
  if (const ErrCode e = VarRead(variableName)) return e;
  const StrVal text = AreaTopString();
  const ScreenInstance* screen = instanceAt(index);
  if (screen == nullptr) return err::kScreenStructError;
  // Writes to the saved values, not to the values being edited. With a value_length of 10, a text
  // of 4 replaces the first 4 bytes and keeps the other 6, while a text of 11 is ignored and still
  // returns 0.
  if (text.length <= screen->value_length && text.length > 0) {
    std::memcpy(screen->saved_values, text.text, text.length);
  }
  return 0;
}

// ---- focus text and help --------------------------------------------------------------------

ErrCode ScreenApplyFocusText() noexcept {
  const Current c = CurrentScreen();
  if (c.screen == nullptr || c.screen->focus_text_pending == 0) return 0;
  const uint16_t index = c.index;
  AreaFrame frame;
  // The text is copied before EnvPop removes its entry. The pending flag falls before anything is
  // evaluated, so a close during the evaluation does not pop a second entry.
  const StrVal text = AreaPushCopy(EnvReadLast(kFocusTextSection));
  c.screen->focus_text_pending = 0;
  (void)EnvPop(kFocusTextSection);
  if (text.IsError()) return StrCheck(text);

  // The part before the colon is an expression for one field, the part after it names fields to
  // fetch. "X$:CITY" has its colon at 2 and splits into "X$" and the 4 characters "CITY"; without
  // a colon the whole text is the expression.
  const uint16_t colon = FindChar(text, 0, ':', false);
  const StrVal expression =
      TrimBlanks(colon == kNotFound ? text : StrVal{text.text, colon}, kTrimBoth);
  const StrVal names = colon == kNotFound
                           ? kEmptyText
                           : StrVal{text.text + colon + 1,
                                    static_cast<uint16_t>(text.length - colon - 1)};
  if (!expression.empty()) {
    const StrVal value = EvaluateText(expression);
    if (value.IsError()) return StrCheck(value);
    const ScreenInstance* screen = instanceAt(index);
    if (screen == nullptr) return err::kScreenStructError;
    // The value goes to the current field, or to the first editable one if none is current yet. A
    // warning from setting it does not keep the named fields below from being fetched.
    uint16_t field = screen->current_field;
    if (field == 0) field = ScreenFirstEditableField();
    if (field != 0) {
      if (const ErrCode e = ScreenSetFieldValue(vflag::kV, field, value)) {
        if (e >= err::kFirstError) return e;
      }
    }
  }
  if (!TrimBlanks(names, kTrimBoth).empty()) {
    // The definition is fetched only now, because evaluating the expression may have changed which
    // one is selected.
    const ScreenDef* def = ScreenDefCurrent();
    if (def == nullptr) return err::kScreenStructError;
    uint16_t fields[kMaxScreenFields];
    const uint16_t count = ScreenFieldNumbers(*def, names, fields, kMaxScreenFields);
    return ScreenFetchAndSetFields(vflag::kT, fields, count);
  }
  return 0;
}

// Joins the HELP$ value and the current field number: page "ORD" with field 3 gives "ORD,3", and
// with no current field "ORD,0". A comma and five digits at most fit the limit of 8.
StrVal ScreenHelpReference() noexcept {
  const Current c = CurrentScreen();
  if (c.screen == nullptr) return ErrStr(err::kScreenStructError);
  const uint16_t field = c.screen->current_field;
  AreaFrame frame;
  const StrVal page = ScreenKeywordValue(Lit("HELP$"), 0);
  if (page.IsError()) return page;
  const StrVal number = AreaFormat(8, ",%u", static_cast<unsigned>(field));
  return frame.Return(AreaConcat(page, number));
}

// A null hook switches help off, and kHelp then answers kNotHandled.
void SetScreenHelpHook(ScreenHelpHook hook) noexcept { g_helpHook = hook; }

uint16_t ScreenFieldControlSpecs(const ScreenDef& def,
                                 FieldControlSpec (&specs)[kMaxScreenFields]) noexcept {
  // Only the first n entries are written, so callers must go by the returned count. Numbers start
  // at 1 to match the control identifiers, and a field without a type is given 'A'.
  const uint16_t n = def.field_count < kMaxScreenFields ? def.field_count : kMaxScreenFields;
  for (uint16_t i = 0; i < n; ++i) {
    const ScreenField& f = def.fields[i];
    FieldControlSpec& s = specs[i];
    s.number = static_cast<uint16_t>(i + 1);
    s.type = f.type != 0 ? f.type : 'A';
    s.row = f.row;
    s.column = f.column;
    s.display_width = f.display_width;
    s.edit_length = f.edit_length;
    s.edit_state = f.edit_state;
  }
  return n;
}

}  // namespace zuda
