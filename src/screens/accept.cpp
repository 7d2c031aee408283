// Accept dialogs: building the dialog from an Accept text, the defaults and remembered values,
// the modal run with the Accept event handling, the collection of values, assignments and
// condition, Accept and continue, menu Accept and the Accept command. See accept.h.
//
// The order of the build: the form is parsed and laid out first (so a bad FieldSpec shows no
// window at all), then the definition is built (its SCREENSIZE$ may size the dialog), the grid
// metrics are set to the dialog's size, the window is created and the screen created on it,
// then labels, controls and defaults. Any failure on the way unwinds what exists: window
// destroyed, screen closed (which releases the definition), parameter block popped, geometry
// and _CUREDFLD restored.
#include "screens/accept.h"

#include <algorithm>
#include <cstring>

#include "core/env_table.h"
#include "core/error_record.h"
#include "core/string_area.h"
#include "core/text.h"
#include "expr/eval.h"
#include "expr/hooks.h"
#include "expr/param_blocks.h"
#include "expr/scan.h"
#include "expr/store.h"
#include "messages/report.h"
#include "platform/files.h"
#include "screens/controls.h"
#include "screens/fieldspec.h"
#include "screens/geometry.h"
#include "screens/screen_def.h"
#include "screens/screen_run.h"
#include "screens/windows.h"

namespace zuda {
namespace {

// Command keyword numbers of the menu Accept (expr/store.h ParamKeywordName).
constexpr uint16_t kKeywordAcBound = 93;   // ACBOUND$
constexpr uint16_t kKeywordWinName = 102;  // WINNAME$
constexpr StrVal kAcceptPrcKeyword = Lit("ACCEPT_PRC%");
constexpr StrVal kAcBoundName = Lit("ACBOUND$");
// ScreenInstance::owner_data of an Accept screen once it was confirmed.
constexpr intptr_t kConfirmedMark = 1;

// Restores _CUREDFLD and the grid geometry when an Accept returns, whichever way.
class AcceptScope {
 public:
  AcceptScope() noexcept
      : edited_field_(IntegerVar(sysint::kCurEdFld)), geometry_(GridSave()) {}
  ~AcceptScope() {
    GridRestore(geometry_);
    (void)SetIntegerVar(sysint::kCurEdFld, edited_field_);
  }
  AcceptScope(const AcceptScope&) = delete;
  AcceptScope& operator=(const AcceptScope&) = delete;

 private:
  int16_t edited_field_;
  GridState geometry_;
};

// A shown dialog: its window and the index of its running screen.
struct ShownDialog {
  WindowHandle window = kNoWindow;
  uint16_t screen = kNotFound;
};

void destroyWindow(WindowHandle window) noexcept {
  if (window != kNoWindow && WindowExists(window)) WindowDestroy(window);
}

// Closes the dialog's screen when it is still the one shown on its window.
void closeScreen(const ShownDialog& d) noexcept {
  if (d.screen == kNotFound) return;
  const ScreenInstance* screen = ScreenAt(d.screen);
  if (screen != nullptr && screen->window == d.window) (void)ScreenClose(d.screen);
}

// The dialog window's procedure: the Accept dialogs' one, except that the dialog leaves the
// window stack before the shared base procedure sees its destruction. So closing a dialog that
// was the only window posts no quit message, which would end the next dialog of the same
// command at once; the program's end is decided by its main loop when no window is left.
MessageResult dialogProcedure(WindowHandle window, WindowMessage message, MessageWParam wparam,
                              MessageLParam lparam) {
  if (message == WindowMessage::kDestroy) WindowStackRemove(window);
  return AcceptDialogProcedure(window, message, wparam, lparam);
}

// The line waiting on the input file of _INHND, pushed; empty when there is none.
StrVal redirectedLine() noexcept {
  const int16_t handle = IntegerVar(sysint::kInHnd);
  if (handle < static_cast<int16_t>(kFirstFileSlot) ||
      handle >= static_cast<int16_t>(kFileSlotCount)) {
    return kEmptyText;
  }
  const auto slot = static_cast<uint16_t>(handle);
  if (FileSize(slot) == 0xFFFF || FileAtEnd(slot) != 0) return kEmptyText;
  const StrVal line = FileReadToArea(slot, kFileCurrent, kReadLine);
  return line.IsError() ? kEmptyText : line;
}

// The screen's columns that a dialog may take: the work area in cells less the column offset.
int16_t screenColumns() noexcept {
  const CellDimensions cell = ScreenCell();
  const int32_t width = ScreenWorkArea().width();
  int32_t columns = cell.width > 0 ? width / cell.width : ScreenGridSize().columns;
  columns -= GridActive().column_offset;
  if (columns < 1) columns = 1;
  return static_cast<int16_t>(columns > 0x7FFF ? 0x7FFF : columns);
}

// The grid metrics of the dialog: its own size, or SCREENSIZE$ where that gives values.
void applyDialogGeometry(const FieldSpecForm& form, const ScreenDef* def) noexcept {
  uint16_t columns = static_cast<uint16_t>(form.columns);
  uint16_t rows = static_cast<uint16_t>(form.rows > 0 ? form.rows : 1);
  uint16_t layout[4] = {kKeepValue, kKeepValue, kKeepValue, kKeepValue};
  if (def != nullptr) {
    if (def->screen_size[0] > 0) columns = static_cast<uint16_t>(def->screen_size[0]);
    if (def->screen_size[1] > 0) rows = static_cast<uint16_t>(def->screen_size[1]);
    for (uint16_t k = 0; k < 4; ++k) {
      if (def->screen_size[k + 2] > 0) layout[k] = static_cast<uint16_t>(def->screen_size[k + 2]);
    }
  }
  GridSetOverrideSize(columns, rows);
  GridSetOverrideLayout(layout[0], layout[1], layout[2], layout[3]);
}

// Places the dialog on whole character cells (its size rounded up, its corner on the nearest
// cell edge inside the work area), so that every control keeps its row and column on screen.
void alignToCells(WindowHandle window) noexcept {
  PixelRect r;
  if (!WindowGetRect(window, &r)) return;
  const CellDimensions cell = ScreenCell();
  const int32_t w = std::max<int32_t>(1, cell.width);
  const int32_t h = std::max<int32_t>(1, cell.height);
  const PixelRect work = ScreenWorkArea();
  const int32_t width = std::min((r.width() + w - 1) / w * w, work.width() / w * w);
  const int32_t height = std::min((r.height() + h - 1) / h * h, work.height() / h * h);
  int32_t x = (r.left + w / 2) / w * w;
  int32_t y = (r.top + h / 2) / h * h;
  x = std::clamp(x, work.left, std::max(work.left, work.right - width));
  y = std::clamp(y, work.top, std::max(work.top, work.bottom - height));
  WindowSetPosition(window, x, y, width, height, 0);
}

// Labels and field controls of the current definition on the window.
ErrCode createControls(WindowHandle window, const FieldSpecLabel* labels, uint16_t count) noexcept {
  for (uint16_t i = 0; i < count; ++i) {
    const FieldSpecLabel& label = labels[i];
    if (label.text.empty() || label.row < 1 || label.column < 1) continue;
    CreateLabel(window, static_cast<uint16_t>(label.row), static_cast<uint16_t>(label.column),
                label.text);
  }
  ScreenDef* def = ScreenDefCurrent();
  if (def == nullptr) return err::kScreenStructError;
  FieldControlSpec specs[kMaxScreenFields];
  const uint16_t n = ScreenFieldControlSpecs(*def, specs);
  const ErrCode e = CreateScreenControls(window, specs, n, def->first_edit_field, def->index_first,
                                         def->index_last, def->window_flags);
  def = ScreenDefCurrent();  // the definition table may have moved
  if (def == nullptr) return err::kScreenStructError;
  for (uint16_t i = 0; i < n; ++i) {
    def->fields[i].control = specs[i].control;
    if (def->fields[i].type != 0) def->fields[i].type = specs[i].type;
  }
  return e;
}

// Clears the remembered values when the dialog differs from the last one shown.
ErrCode noteSignature(StrVal signature) noexcept {
  if (StrEqual(EnvRead(env::kSystemTexts, dialogslot::kSignature), signature)) return 0;
  if (const ErrCode e = EnvWrite(env::kSystemTexts, dialogslot::kValues, kEmptyText)) return e;
  return EnvWrite(env::kSystemTexts, dialogslot::kSignature, signature);
}

// The default of field i: part 4 of item i evaluated, else remembered value i. Pushed.
StrVal fieldDefault(StrVal defaults_list, uint16_t i) noexcept {
  AreaFrame frame;
  const StrVal expression = FieldSpecPart(FieldSpecItem(defaults_list, i), specpart::kDefault);
  if (!expression.empty()) {
    const StrVal value = EvaluateText(expression);
    if (value.IsError()) return value;
    return frame.Return(value);
  }
  const StrVal remembered = EnvRead(env::kSystemTexts, dialogslot::kValues);
  return frame.Return(Unquote(TrimBlanks(Item(remembered, ',', i), kTrimBoth)));
}

// Puts the defaults into the fields and takes them as the values F2 restores.
ErrCode setDefaults(StrVal list_text, uint16_t count, uint16_t screen_index) noexcept {
  const StrVal defaults_list = AcceptTextBeforeBlank(list_text);
  const bool kept = TestIntegerBits(sysint::kAuxStat, kAuxKeepEmptyDates);
  SetIntegerBits(sysint::kAuxStat, kAuxKeepEmptyDates);
  ErrCode result = 0;
  for (uint16_t i = 1; i <= count && result == 0; ++i) {
    AreaFrame frame;
    const StrVal value = fieldDefault(defaults_list, i);
    ErrCode e = StrCheck(value);
    if (e == 0) e = ScreenSetFieldValue(0, i, value);
    if (e >= err::kFirstError) result = e;
  }
  if (!kept) ClearIntegerBits(sysint::kAuxStat, kAuxKeepEmptyDates);
  if (ScreenInstance* screen = ScreenAt(screen_index)) {
    if (screen->value_length > 0) {
      std::memcpy(screen->saved_values, screen->values, screen->value_length);
    }
  }
  return result;
}

// Builds and shows the dialog and runs it until its window is gone. On 0 the screen is still
// open and current (d->screen) and *key holds _LASTKEY; on an error everything is undone.
ErrCode showDialog(StrVal title, StrVal text, const AcceptOptions& options, ShownDialog* d,
                   uint16_t* key) noexcept {
  AreaFrame frame;
  const AcceptTextParts parts = AcceptTextSplit(text);
  ScreenField fields[kMaxScreenFields];
  FieldSpecLabel labels[kMaxScreenFields];
  FieldSpecForm form;
  if (const ErrCode e = FieldSpecBuildForm(parts.list, screenColumns(), fields, labels, &form)) {
    return e;
  }
  if (form.count == 0) return err::kBadInputData;  // nothing to ask
  const StrVal signature = DialogSignatureOf(parts.list, labels, form.count);
  if (const ErrCode e = StrCheck(signature)) return e;

  // The definition first (without a window yet): its SCREENSIZE$ may set the dialog's size.
  if (const ErrCode e = ParamBlockPush(parts.params)) return e;
  ScreenBuildOptions build;
  build.columns = screenColumns();
  uint16_t def_index = kNotFound;
  const ErrCode built = ScreenDefBuild(fields, form.count, signature, parts.params, build,
                                       &def_index);
  (void)ParamBlockPop();
  if (built != 0) return built;
  if (ScreenDefCurrent() == nullptr) {
    Assertion(0, "AcceptWinSelect");
    return err::kScreenStructError;
  }
  applyDialogGeometry(form, ScreenDefCurrent());

  WindowRequest request;
  request.kind = window_kind::kAccept;
  request.flags = options.window_flags;
  request.title = title;
  request.columns = static_cast<uint16_t>(GridActive().columns);
  request.rows = static_cast<uint16_t>(GridActive().rows);
  request.procedure = dialogProcedure;
  d->window = ScreenWindowCreate(request);
  if (d->window == kNoWindow) {
    (void)ScreenDefRelease(def_index);
    return RecordError(kRecordIf, ErrorArea::kScreens, err::kWindowsControlError,
                       err::kWindowsControlError);
  }
  (void)ScreenDefSelect(def_index);
  if (const ErrCode e = ScreenCreate(d->window)) {
    (void)ScreenDefRelease(def_index);
    destroyWindow(d->window);
    return e;
  }
  d->screen = ScreenCurrent();

  ErrCode e = createControls(d->window, labels, form.count);
  if (e == 0) e = noteSignature(signature);
  if (e == 0) e = setDefaults(parts.list, form.count, d->screen);
  if (e != 0) {
    destroyWindow(d->window);
    closeScreen(*d);
    return e;
  }

  ScreenSetHandlers(options.handler != nullptr ? options.handler : AcceptEventHandler, nullptr,
                    nullptr);
  CreateOkButton(d->window);
  alignToCells(d->window);
  (void)SetIntegerVar(sysint::kLastKey, static_cast<int16_t>(keycode::kNone));
  if (const uint16_t first = ScreenFirstEditableField()) (void)ScreenGoToField(first);
  ModalLoop(d->window);
  // The loop also ends when input has ended for good or the program quits: the dialog never
  // outlives it.
  destroyWindow(d->window);
  *key = static_cast<uint16_t>(IntegerVar(sysint::kLastKey));
  if (ScreenAt(d->screen) == nullptr || ScreenAt(d->screen)->window != d->window) {
    return err::kScreenStructError;  // the screen was closed under the dialog
  }
  ScreenSelect(d->screen);
  return 0;
}

// The operand kinds a target can be assigned to: integer, text and number variables.
bool isVariable(uint16_t flags) noexcept {
  return flags == operand::kInteger || flags == operand::kTextVariable ||
         flags == operand::kNumberVariable;
}

bool isBlank(StrVal text) noexcept { return TrimBlanks(text, kTrimBoth).empty(); }

// Collects field i: assignments, and the pieces of values and condition (pushed on the area).
ErrCode collectField(StrVal list, uint16_t i, StrVal* values, StrVal* condition) noexcept {
  const StrVal item = FieldSpecItem(list, i);
  StrVal target = FieldSpecPart(item, specpart::kTarget);
  if (target.empty()) target = FieldSpecPart(item, specpart::kLabel);
  if (target.empty()) return err::kBadInputData;
  const StrVal receiver = FieldSpecPart(item, specpart::kReceiver);

  AreaFrame frame;
  const ScanStep step = FirstStep(target);
  if (step.result != 0) return step.result;
  const bool text_operand = (step.flags & operand::kText) != 0;
  const bool has_operator = step.op != op::kNone;

  StrVal value = ScreenFieldValue(i);
  if (const ErrCode e = StrCheck(value)) return e;
  // A text keeps no padding: the stored form fills the field with blanks.
  if (text_operand) value = TrimBlanks(value, kTrimRight);

  ErrCode assigned = 0;
  if (!receiver.empty()) {
    assigned = AssignFromText(receiver, value, true);
  } else if (isVariable(step.flags) && !has_operator) {
    assigned = AssignFromText(step.Operand(), value, true);
  }
  if (assigned >= err::kFirstError) return assigned;

  const StrVal quoted = Quote(value, '\'');
  if (const ErrCode e = StrCheck(quoted)) return e;
  const StrVal new_values = AreaJoin(*values, Lit(","), quoted);
  StrVal new_condition = *condition;
  if (has_operator && !isBlank(value)) {
    const StrVal operand_value = text_operand ? quoted : TrimBlanks(value, kTrimLeft);
    new_condition = AreaJoin(*condition, Lit("&&"), AreaConcat(target, operand_value));
  }
  if (const ErrCode e = StrCheck(new_values)) return e;
  if (const ErrCode e = StrCheck(new_condition)) return e;
  *values = new_values;
  *condition = new_condition;
  return frame.Keep({values, condition});
}

// Menu Accept: the handler number from ACCEPT_PRC% (screen keyword lookup over the block).
uint16_t acceptPrcSlot() noexcept {
  AreaFrame frame;
  const StrVal value = ScreenKeywordIn(ParamBlockTop(), kAcceptPrcKeyword, 0);
  if (value.IsError() || value.empty()) return 0;
  const int16_t n = EvaluateInteger(value);
  return n > 0 ? static_cast<uint16_t>(n) : 0;
}

}  // namespace

bool AcceptKeyConfirms(uint16_t key) noexcept {
  return key == keycode::kEnter || key == keycode::kTab || key == keycode::kControlEnd;
}

// ---- Accept ---------------------------------------------------------------------------------------

AcceptResult Accept(StrVal title, StrVal text) noexcept { return Accept(title, text, {}); }

AcceptResult Accept(StrVal given_title, StrVal given_text, const AcceptOptions& options) noexcept {
  AcceptResult r;
  if (const ErrCode e = StrCheck(given_text)) {
    r.result = e;
    return r;
  }
  AcceptScope scope;
  AreaFrame frame;
  const StrVal title = given_title.IsError() ? kEmptyText : AreaPushCopy(given_title);
  const StrVal text = AcceptTextNormalize(given_text);
  if (title.IsError() || text.IsError()) {
    r.result = err::kOutOfMemory;
    return r;
  }

  // A line waiting on the input file stands for the whole dialog.
  const StrVal line = redirectedLine();
  if (!line.empty()) {
    r.key = keycode::kEnter;
    r.values = line;
    r.condition = kEmptyText;
    (void)frame.Keep({&r.values, &r.condition});
    return r;
  }

  ShownDialog d;
  uint16_t key = keycode::kNone;
  if (const ErrCode e = showDialog(title, text, options, &d, &key)) {
    r.result = e;
    return r;
  }
  AcceptResult collected = AcceptCollect(text, key);
  (void)frame.Keep({&collected.values, &collected.condition});
  return collected;
}

AcceptResult AcceptCollect(StrVal given_text, uint16_t key) noexcept {
  AcceptResult r;
  r.key = key;
  r.result = AcceptKeyConfirms(key) ? 0 : err::kUserCanceled;
  AreaFrame frame;
  StrVal values = kEmptyText;
  StrVal condition = kEmptyText;
  const StrVal text = AcceptTextNormalize(given_text);
  if (const ErrCode e = StrCheck(text)) {
    if (r.result == 0) r.result = e;
  } else if (r.result == 0) {
    const StrVal list = AcceptTextSplit(text).list;
    const ScreenDef* def = ScreenDefCurrent();
    uint16_t count = FieldSpecCount(list);
    if (def != nullptr && def->field_count < count) count = def->field_count;
    // Only the latest values and condition are kept: each field's pieces replace the last.
    const AreaMark kept = AreaTop();
    for (uint16_t i = 1; i <= count; ++i) {
      ErrCode failed = collectField(list, i, &values, &condition);
      if (failed == 0) failed = AreaKeep(kept, {&values, &condition});
      if (failed != 0) {
        r.result = failed;
        break;
      }
    }
  }
  (void)ScreenClose();
  if (r.key == keycode::kControlEnd) {
    r.key = keycode::kEnter;
    (void)SetIntegerVar(sysint::kLastKey, static_cast<int16_t>(keycode::kEnter));
  }
  if (r.result == 0) {
    ErrCode e = EnvWrite(env::kSystemTexts, dialogslot::kValues, values);
    if (e == 0) e = EnvWrite(env::kSystemTexts, dialogslot::kMainCondition, condition);
    if (e != 0) r.result = e;
  }
  r.values = values;
  r.condition = condition;
  (void)frame.Keep({&r.values, &r.condition});
  return r;
}

ErrCode AcceptAndContinue(StrVal given_title, StrVal given_text, AcceptContinuation continuation,
                          const AcceptOptions& options) noexcept {
  if (const ErrCode e = StrCheck(given_text)) return e;
  AcceptScope scope;
  AreaFrame frame;
  const StrVal title = given_title.IsError() ? kEmptyText : AreaPushCopy(given_title);
  const StrVal text = AcceptTextNormalize(given_text);
  if (title.IsError() || text.IsError()) return err::kOutOfMemory;
  ShownDialog d;
  uint16_t key = keycode::kNone;
  if (const ErrCode e = showDialog(title, text, options, &d, &key)) return e;
  if (const ErrCode e = EnvAppend(kAcceptTextSection, text)) {
    closeScreen(d);
    return e;
  }
  const uint16_t depth = EnvCount(kAcceptTextSection);
  ErrCode result = 0;
  if (continuation != nullptr) result = continuation(key);
  closeScreen(d);
  if (EnvCount(kAcceptTextSection) == depth) (void)EnvPop(kAcceptTextSection);
  return result;
}

// ---- the event handling -----------------------------------------------------------------------------

namespace {

// Commits the field control that has the focus, so the value typed last counts.
void commitFocusedField() noexcept {
  const ScreenInstance* screen = ScreenAt();
  const WindowHandle focus = WindowFocus();
  if (screen == nullptr || focus == kNoWindow || WindowParent(focus) != screen->window) return;
  const uint16_t id = WindowIdentifier(focus);
  if (id >= kFieldControlFirst && id <= kFieldControlLast) (void)ScreenCommitControl(id);
}

ErrCode confirmDialog(ScreenAction a) noexcept {
  if (ScreenInstance* screen = ScreenAt()) screen->owner_data = kConfirmedMark;
  return ScreenConfirm(a);
}

}  // namespace

ErrCode AcceptEventHandler(ScreenAction a) noexcept {
  const ErrCode window_action = ScreenDefaultWindowActions(a);
  if (window_action != err::kNotHandled) return window_action;
  switch (ActionCodeOf(a)) {
    case action::kNextField:
    case action::kNextFieldKey:
    case action::kLeaveIndexArea: {
      commitFocusedField();
      const ErrCode r = ScreenDefaultHandling(a);
      if (r != kResultEndOfFields) return r;
      // Confirming runs the checks of the fields the user never left as well.
      if (ScreenCheckEditableFields() != 0) return 0;
      return confirmDialog(a);
    }
    case action::kPreviousField:
    case action::kPreviousFieldKey:
    case action::kRestoreField:
    case action::kReportBadData:
      return ScreenDefaultHandling(a);
    case action::kHelp: {
      const ErrCode r = ScreenDefaultHandling(a);
      return r == err::kNotHandled ? 0 : r;  // no help installed: nothing to show
    }
    case action::kCancel:
      return ScreenCancel(a);
    case action::kCommand:
      if (ActionArgument(a) != kCommandOk) return 0;
      commitFocusedField();
      if (ScreenCheckEditableFields() != 0) return 0;
      return confirmDialog(a);
    case action::kWindowClosing: {
      // Closing the window cancels unless the dialog was confirmed.
      const ScreenInstance* screen = ScreenAt();
      if (screen == nullptr || screen->owner_data != kConfirmedMark) {
        (void)SetIntegerVar(sysint::kLastKey, static_cast<int16_t>(keycode::kEscape));
      }
      const ErrCode r = ScreenCancel(a);
      // The window closes whatever ON_CANCEL$ gives: a dialog must never stay stuck open.
      return r == 0 ? kResultClosing : r;
    }
    case action::kFocusIn:
      if (ScreenCurrentField() == 0) {
        if (const uint16_t first = ScreenFirstEditableField()) (void)ScreenGoToField(first);
      }
      return 0;
    default:
      return 0;
  }
}

// ---- menu Accept and the Accept command -------------------------------------------------------------

uint16_t SetAcceptHandler(uint16_t slot, AcceptHandler handler) noexcept {
  if (slot < kFirstAcceptHandlerSlot || slot > kLastAcceptHandlerSlot) return kHookRefused;
  return HookRegisterAs(handler, slot, HookSignature::kAcceptHandler);
}

AcceptHandler AcceptHandlerOf(uint16_t slot) noexcept {
  if (slot < kFirstAcceptHandlerSlot || slot > kLastAcceptHandlerSlot) return nullptr;
  return HookGetAs<AcceptHandler>(slot, HookSignature::kAcceptHandler);
}

ErrCode MenuAccept(uint16_t handler_slot, uint16_t window_flags) noexcept {
  AreaFrame frame;
  const StrVal text = ParamKeywordValue(kKeywordAcBound);
  if (const ErrCode e = StrCheck(text)) return e;
  if (text.empty()) return SetPendingMessage(err::kBadInputData, kAcBoundName, false);
  const StrVal title = ParamKeywordValue(kKeywordWinName);
  AcceptOptions options;
  options.window_flags = window_flags;
  const AcceptResult r = Accept(title.IsError() ? kEmptyText : title, text, options);
  if (r.values.empty()) return r.result;
  uint16_t slot = handler_slot;
  if (slot == 0) slot = acceptPrcSlot();
  const AcceptHandler handler = AcceptHandlerOf(slot);
  if (handler == nullptr) return SetPendingMessage(err::kBadInputData, kAcceptPrcKeyword, false);
  return handler(r.key, r.values, r.condition, r.result);
}

ErrCode AcceptCommand(StrVal argument, uint16_t flags) noexcept {
  AreaFrame frame;
  AcceptOptions options;
  options.window_flags = flags;
  return Accept(kEmptyText, argument, options).result;
}

}  // namespace zuda
