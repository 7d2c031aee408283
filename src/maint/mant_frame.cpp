// The maintenance window frame and AcceptRun; see mant_frame.h.
#include "maint/mant_frame.h"

#include "core/blocks.h"
#include "core/env_table.h"
#include "core/error_record.h"
#include "core/string_area.h"
#include "core/text.h"
#include "expr/brackets.h"
#include "expr/eval.h"
#include "expr/param_blocks.h"
#include "expr/store.h"
#include "maint/maint.h"
#include "messages/catalog.h"
#include "messages/report.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "screens/accept.h"
#include "screens/controls.h"
#include "screens/geometry.h"
#include "screens/screen_def.h"
#include "screens/screen_run.h"
#include "screens/windows.h"

namespace zuda {
namespace {

constexpr uint16_t kArgumentFlags = 7;
constexpr uint16_t kArgumentFocusText = 8;
constexpr uint16_t kArgumentMaxRow = 10;
constexpr uint8_t kMaxPhase = 8;
constexpr uint16_t kCounterColumns = 8;

// Keywords of AcceptRun (numbers of the command parameter keywords).
constexpr uint16_t kKeywordAcceptPrc = 101;
constexpr uint16_t kKeywordStatMsg = 9;
struct KindKeyword {
  uint16_t keyword;
  uint8_t kind;
};
constexpr KindKeyword kKindKeywords[] = {
    {98, acceptrun::kSteps},           // STEPS$
    {99, acceptrun::kProcedure},       // PRCNAME$
    {92, acceptrun::kDocument},        // DOCNAME$
    {104, acceptrun::kParameterFile},  // PARM_FILE$
};

uint16_t windowSize(int32_t value) noexcept {
  return value > 0 && value < kLastCell ? static_cast<uint16_t>(value) : kLastCell;
}

void selectScreenOf(WindowHandle window) noexcept {
  const uint16_t screen = ScreenOfWindow(window);
  if (screen != kNotFound) ScreenSelect(screen);
}

// A frame's window: a command or close selects its screen first, and a window that is destroyed
// without its close (its owner went, the program ends) still closes its screen. A maintenance
// window's screen takes its close path first (the file set is restored); an AcceptRun dialog's
// screen just closes with its window.
MessageResult frameProcedure(WindowHandle window, WindowMessage message, MessageWParam wparam,
                             MessageLParam lparam, bool maintenance) {
  switch (message) {
    case WindowMessage::kDestroy:
      if (BlockTableExists()) {
        const uint16_t screen = ScreenOfWindow(window);
        if (screen != kNotFound && maintenance) {
          ScreenSelect(screen);
          (void)MantEventHandler(MakeAction(action::kWindowClosing, 0));
          const uint16_t still = ScreenOfWindow(window);
          if (still != kNotFound) (void)ScreenClose(still);
        } else if (screen != kNotFound) {
          (void)ScreenClose(screen);
        }
      }
      break;
    case WindowMessage::kCommand:
    case WindowMessage::kClose:
      selectScreenOf(window);
      break;
    default:
      break;
  }
  return MaintenanceWindowProcedure(window, message, wparam, lparam);
}

MessageResult mantWindowProcedure(WindowHandle window, WindowMessage message, MessageWParam wparam,
                                  MessageLParam lparam) {
  return frameProcedure(window, message, wparam, lparam, true);
}

MessageResult acceptRunWindowProcedure(WindowHandle window, WindowMessage message,
                                       MessageWParam wparam, MessageLParam lparam) {
  return frameProcedure(window, message, wparam, lparam, false);
}

// Steps 2 and 3 of the opening up to the window: the layout values, _WMAXROW and the window of
// kind 3 with the argument's columns and rows. kNoWindow when it cannot be created.
WindowHandle createFrameWindow(StrVal argument, uint16_t flags,
                               WindowProcedure procedure) noexcept {
  GridSetBaseLayout(0, 1, 1, kKeepValue);
  (void)SetIntegerVar(sysint::kWMaxRow,
                static_cast<int16_t>(ItemAsNumber(argument, ',', kArgumentMaxRow)));
  WindowRequest request;
  request.kind = window_kind::kMaintenance;
  request.flags = flags;
  request.columns = windowSize(ItemAsNumber(argument, ',', 3));
  request.rows = windowSize(ItemAsNumber(argument, ',', 4));
  request.procedure = procedure;
  return ScreenWindowCreate(request);
}

// The screen file name of the argument (item 1 up to ";") with the extension PAN. Pushed.
StrVal screenFileOf(StrVal argument) noexcept {
  AreaFrame frame;
  const StrVal name = TrimBlanks(Item(Item(argument, ',', 1), ';', 1), kTrimBoth);
  return frame.Return(PathAddExtension(name, FileKindExtension(kind::kScreen)));
}

// Deletes the screen file where the screen was read from: the name itself, or the first
// document folder that holds it.
ErrCode deleteGeneratedScreen(StrVal argument) noexcept {
  AreaFrame frame;
  const StrVal file = screenFileOf(argument);
  if (const ErrCode e = StrCheck(file)) return e;
  const StrVal found = FindInFolders(EnvRead(env::kRuntime, env::kDocPath), file);
  return FileDelete(found.IsError() || found.length == 0 ? file : found);
}

// The window's client area grows (inside the work area) to reach `bottom` pixels.
void growToHold(WindowHandle window, int32_t bottom) noexcept {
  PixelRect client;
  PixelRect rect;
  if (!WindowGetClientRect(window, &client) || !WindowGetRect(window, &rect)) return;
  if (bottom <= client.height()) return;
  const PixelRect work = ScreenWorkArea();
  const int32_t room = work.bottom - rect.top;
  const int32_t height = bottom < room ? bottom : (room > client.height() ? room : client.height());
  WindowSetPosition(window, 0, 0, rect.width(), height, kPositionNoMove);
}

// The status line's two controls along the top row, when the screen did not bring them: the
// phase text at the left, the record counter at the right.
void createStatusControls(WindowHandle window) noexcept {
  PixelRect client;
  if (!WindowGetClientRect(window, &client)) return;
  const CellDimensions cell = ScreenCell();
  const int32_t counterWidth = static_cast<int32_t>(cell.width) * kCounterColumns;
  const int32_t textWidth = client.width() - counterWidth - cell.width - 1;
  if (WindowFindChild(window, kMantStatusControl) == kNoWindow) {
    const WindowHandle text =
        WindowCreate(Lit("STATIC"), kEmptyText, kStyleChild | kStyleVisible | kStaticLeft, 1, 1,
                     textWidth > 0 ? textWidth : 0, cell.height, window, kMantStatusControl);
    if (text != kNoWindow) WindowSetFont(text, ScreenFontNumber());
  }
  if (WindowFindChild(window, kMantCounterControl) == kNoWindow) {
    const int32_t x = client.width() - counterWidth;
    const WindowHandle counter =
        WindowCreate(Lit("BUTTON"), Lit("[ 0 ]"), kPlainButtonStyle, x > 1 ? x : 1, 1, counterWidth,
                     cell.height, window, kMantCounterControl);
    if (counter != kNoWindow) WindowSetFont(counter, ScreenFontNumber());
  }
}

// The status line's controls follow the window's width (the key line may have widened it, the
// counter its own text): the counter at the right edge, the phase text up to it.
void fitStatusControls(WindowHandle window) noexcept {
  PixelRect client;
  PixelRect rect;
  int32_t originX = 0;
  int32_t originY = 0;
  const WindowHandle counter = WindowFindChild(window, kMantCounterControl);
  if (counter == kNoWindow || !WindowGetClientRect(window, &client) ||
      !WindowGetRect(counter, &rect) || !WindowClientToScreen(window, &originX, &originY)) {
    return;
  }
  const int32_t x = client.width() - rect.width();
  if (x > 1 && rect.left - originX != x) {
    WindowSetPosition(counter, x, rect.top - originY, rect.width(), rect.height(), 0);
  }
  PixelRect text;
  const WindowHandle status = WindowFindChild(window, kMantStatusControl);
  const int32_t width = x - static_cast<int32_t>(ScreenCell().width) - 1;
  if (status != kNoWindow && width > 0 && WindowGetRect(status, &text) && text.width() != width) {
    WindowSetPosition(status, 0, 0, width, text.height(), kPositionNoMove);
  }
}

// The record maintenance row in the window's last grid row (the extra row of the layout).
ErrCode createButtonRow(WindowHandle window, StrVal argument) noexcept {
  const GridMetrics active = GridActive();
  const int32_t columns = ItemAsNumber(argument, ',', 3);
  const uint16_t windowColumns =
      static_cast<uint16_t>(columns > 0 ? columns : (active.columns > 0 ? active.columns : 0));
  const uint16_t rows = static_cast<uint16_t>(active.rows > 0 ? active.rows : 1);
  const uint16_t gridRow = static_cast<uint16_t>(rows + 1);
  const ErrCode e = MantCreateCommandRow(window, MantRowOfSelector(kMantFrameRowSelector), gridRow,
                                         windowColumns);
  if (e == err::kWindowsControlError) return e;
  // A row that needed more than one line of buttons: the window grows to show them all.
  PixelRect frameRect;
  if (!WindowGetRect(window, &frameRect)) return 0;
  int32_t bottom = 0;
  for (uint16_t id = kMantCommandButtonBase; id <= kMantCommandButtonBase + mantcmd::kCount; ++id) {
    PixelRect r;
    const WindowHandle button = WindowFindChild(window, id);
    if (button != kNoWindow && WindowGetRect(button, &r) && r.bottom - frameRect.top > bottom) {
      bottom = r.bottom - frameRect.top;
    }
  }
  growToHold(window, bottom);
  return 0;
}

// A status text of four digits that names a message becomes the message. A view or pushed.
StrVal statusMessage(StrVal status) noexcept {
  if (status.length != 4) return status;
  for (uint16_t i = 0; i < 4; ++i) {
    if (status.text[i] < '0' || status.text[i] > '9') return status;
  }
  const StrVal message = MessageText(status);
  return message.IsError() || message.length == 0 ? status : message;
}

// " [" + text + "]" after bracket expansion, or nothing for an empty text. Pushed.
StrVal bracketed(StrVal text) noexcept {
  AreaFrame frame;
  if (text.IsError() || text.length == 0) return frame.Return(kEmptyText);
  StrVal expanded = ExpandBrackets(text, 0);
  if (expanded.IsError()) expanded = text;
  if (expanded.length == 0) return frame.Return(kEmptyText);
  return frame.Return(AreaConcat(AreaConcat(Lit(" ["), expanded), Lit("]")));
}

// The parameter block AcceptRun reads its keywords from: entry (item 2) of the parameter file
// item 1 + ".PPN", or the argument itself when that file does not open. Pushed on section 31.
ErrCode pushEntryBlock(StrVal argument) noexcept {
  AreaFrame frame;
  const StrVal name = TrimBlanks(Item(Item(argument, ',', 1), ';', 1), kTrimBoth);
  const int32_t entry = ItemAsNumber(argument, ',', 2);
  if (name.length != 0 && entry >= 0) {
    const StrVal file = PathAddExtension(name, FileKindExtension(kind::kParameters));
    if (!file.IsError()) {
      const ErrCode e = ParamBlockLoad(file, 1, static_cast<uint32_t>(entry));
      if (e != kNotFound) return e;
    }
  }
  return ParamBlockPush(argument);
}

// Labels and field controls of the current screen on its window.
ErrCode createScreenControls(WindowHandle window) noexcept {
  ScreenDef* def = ScreenDefCurrent();
  if (def == nullptr) return err::kScreenStructError;
  for (uint16_t i = 0; i < def->label_count; ++i) {
    const ScreenLabel label = ScreenDefLabel(*def, i);
    if (label.row < 1 || label.column < 1 || label.text.length == 0) continue;
    CreateLabel(window, static_cast<uint16_t>(label.row), static_cast<uint16_t>(label.column),
                label.text);
    def = ScreenDefCurrent();
    if (def == nullptr) return err::kScreenStructError;
  }
  FieldControlSpec specs[kMaxScreenFields];
  const uint16_t n = ScreenFieldControlSpecs(*def, specs);
  const ErrCode e =
      CreateScreenControls(window, specs, n, def->first_edit_field, 0, 0, def->window_flags);
  def = ScreenDefCurrent();
  if (def == nullptr) return err::kScreenStructError;
  for (uint16_t i = 0; i < n; ++i) {
    def->fields[i].control = specs[i].control;
    if (def->fields[i].type != 0) def->fields[i].type = specs[i].type;
  }
  return e;
}

// The kind AcceptRun runs with, and the name of the keyword that stands for it (pushed: the one
// string that survives).
uint8_t chooseKind(uint8_t kind, StrVal* keyword) noexcept {
  AreaFrame frame;
  uint16_t named = kKeywordAcceptPrc;
  uint8_t chosen = kind;
  if (kind == acceptrun::kByKeyword) {
    const StrVal value = ParamKeywordValue(kKeywordAcceptPrc);
    const int32_t number = value.IsError() || value.length == 0 ? 0 : NumberReading(value);
    if (number > 0 && number < kHookSlots) {
      chosen = static_cast<uint8_t>(number);
    } else {
      for (const KindKeyword& k : kKindKeywords) {
        const StrVal given = ParamKeywordValue(k.keyword);
        if (!given.IsError() && given.length != 0) {
          chosen = k.kind;
          named = k.keyword;
          break;
        }
      }
    }
  } else {
    for (const KindKeyword& k : kKindKeywords) {
      if (k.kind == kind) named = k.keyword;
    }
  }
  *keyword = frame.Return(ParamKeywordName(named));
  return chosen;
}

ErrCode runAcceptScreen(StrVal argument, uint16_t flags, uint8_t kind) noexcept {
  AreaFrame frame;
  StrVal keyword = kEmptyText;
  const uint8_t chosen = chooseKind(kind, &keyword);
  const ScreenEventHandler hook =
      chosen < kHookSlots ? HookGetAs<ScreenEventHandler>(chosen, kAcceptRunHookSignature)
                          : nullptr;
  if (hook == nullptr) return SetPendingMessage(err::kBadInputData, keyword, false);
  if (chosen == acceptrun::kParameterFile) {
    const StrVal file = ParamKeywordValue(kKindKeywords[3].keyword);
    const ErrCode e = RunExpressionFile(file, false);
    if (e >= err::kFirstError) return e;
  }

  const WindowHandle window = createFrameWindow(argument, flags, acceptRunWindowProcedure);
  if (window == kNoWindow) return err::kWindowsControlError;
  const StrVal first = Item(argument, ',', 1);
  const StrVal file = TrimBlanks(Item(first, ';', 1), kTrimBoth);
  const StrVal number = TrimBlanks(Item(argument, ',', 2), kTrimBoth);
  const StrVal named = TrimBlanks(Item(first, ';', 2), kTrimBoth);
  ScreenLoadRequest load;
  load.file = file;
  load.name = named.length != 0 ? named : AreaConcat(file, number);
  load.number = static_cast<uint16_t>(NumberReading(number));
  load.columns = static_cast<int16_t>(ItemAsNumber(argument, ',', 3));
  load.rows = static_cast<int16_t>(ItemAsNumber(argument, ',', 4));
  load.main_file = static_cast<uint8_t>(ItemAsNumber(argument, ',', 5));
  ErrCode e = StrCheck(load.name);
  const StrVal focus = Unquote(TrimBlanks(Item(argument, ',', kArgumentFocusText), kTrimBoth));
  if (e == 0) e = ScreenOpen(load, window, focus);
  if (e == 0) e = createScreenControls(window);
  if (e == 0) {
    selectScreenOf(window);
    ScreenSetHandlers(hook, nullptr, nullptr);
    ModalLoop(window);
  }
  if (WindowExists(window)) WindowDestroy(window);  // closes the screen with it
  return e;
}

}  // namespace

ErrCode OpenMaintenanceWindow(StrVal argument, uint16_t flags) noexcept {
  if (const ErrCode e = StrCheck(argument)) return e;
  AreaFrame frame;
  const int32_t own = ItemAsNumber(argument, ',', kArgumentFlags);
  if (own != 0) flags = static_cast<uint16_t>(own);
  const bool generated = (flags & mantframe::kDeleteGeneratedScreen) != 0;
  const auto fail = [&](ErrCode e) noexcept {
    if (generated) deleteGeneratedScreen(argument);
    return e;
  };

  const WindowHandle window = createFrameWindow(argument, flags, mantWindowProcedure);
  if (window == kNoWindow) return fail(err::kWindowsControlError);
  const StrVal titles = MessageText("0022");
  SetWindowTitle(window,
                 Item(titles, ',', (flags & mantframe::kTitleFileMaintenance) != 0 ? 1 : 2));

  ErrCode result = MantOpenScreen(argument, flags, window);
  // A screen that did not stay open leaves a window without a use: it goes too.
  if (result >= err::kUserCanceled || ScreenOfWindow(window) == kNotFound) {
    if (WindowExists(window)) WindowDestroy(window);
    return fail(result != 0 ? result : err::kScreenStructError);
  }
  selectScreenOf(window);
  ScreenSetHandlers(MantActionHandler, MantKeyHandler, nullptr);
  createStatusControls(window);
  result = createButtonRow(window, argument);
  const uint16_t screen = ScreenOfWindow(window);
  if (result == 0 &&
      (Assertion(screen != kNotFound && screen == ScreenCurrent(), "MantWindow") == 0)) {
    result = err::kScreenStructError;
  }
  if (result != 0) {
    WindowDestroy(window);
    return fail(result);
  }
  (void)MantStartMode();
  UpdateMantStatus(window, kEmptyText);
  ShowTopmostWindow();
  if (generated) result = deleteGeneratedScreen(argument);
  return result;
}

ErrCode MantActionHandler(ScreenAction a) noexcept {
  const ScreenInstance* screen = ScreenAt();
  if (Assertion(screen != nullptr, "MantActionWin") == 0 || screen == nullptr) {
    return err::kScreenStructError;
  }
  const WindowHandle window = screen->window;
  ErrCode r = 0;
  if (ActionCodeOf(a) == action::kScreenActivated) {
    (void)ScreenFetchAndSetRange(0, 1, kMaxScreenFields);
    const ErrCode handled = MantEventHandler(a);
    if (handled != err::kNotHandled) r = handled;
  } else {
    r = ScreenDefaultWindowActions(a);
    if (r == err::kNotHandled) r = MantEventHandler(a);
  }
  if (r != err::kNotHandled && WindowExists(window) && ScreenOfWindow(window) != kNotFound &&
      ScreenOfWindow(window) == ScreenCurrent()) {
    UpdateMantStatus(window, kEmptyText);
  }
  return r;
}

StrVal MantStatusTitle(uint8_t phase, StrVal status) noexcept {
  if (const ErrCode e = StrCheck(status)) return ErrStr(e);
  AreaFrame frame;
  if (phase > kMaxPhase) phase = kMaxPhase;
  const StrVal title = Item(MessageText("0027"), ',', static_cast<uint16_t>(phase + 1));
  const StrVal statusPart = bracketed(statusMessage(status));
  StrVal statmsg = ParamKeywordValue(kKeywordStatMsg);
  if (statmsg.IsError() || statmsg.length == 0) statmsg = ScreenKeywordValue(Lit("STATMSG$"), 0);
  const StrVal statmsgPart = bracketed(statmsg);
  return frame.Return(AreaConcat(AreaConcat(title, statusPart), statmsgPart));
}

void UpdateMantStatus(WindowHandle window, StrVal status) noexcept {
  AreaFrame frame;
  if (const WindowHandle counter = WindowFindChild(window, kMantCounterControl)) {
    const StrVal text = AreaFormat(32, "[ %lu ]", static_cast<unsigned long>(MantRecordCounter()));
    (void)SetControlText(window, kMantCounterControl, text);
    WidenButtonToText(counter);  // every digit shows, whatever the count
  }
  const StrVal title = MantStatusTitle(MantPhase(), status);
  if (!title.IsError()) (void)SetControlText(window, kMantStatusControl, title);
  MantApplyButtonMasks(window, MantRowOfSelector(kMantFrameRowSelector), MantMode());
  MantUpdateKeyLine(window, MantRowOfSelector(kMantFrameRowSelector), MantMode());
  fitStatusControls(window);
}

uint16_t SetAcceptRunHook(uint8_t kind, ScreenEventHandler handler) noexcept {
  return HookRegisterAs(handler, kind, kAcceptRunHookSignature);
}

ErrCode AcceptRun(StrVal argument, uint16_t flags, uint8_t kind) noexcept {
  if (const ErrCode e = StrCheck(argument)) return e;
  AreaFrame frame;
  const StrVal x = AreaPushCopy(argument);
  if (const ErrCode e = pushEntryBlock(x)) return e;
  const uint16_t depth = ParamBlockDepth();
  const bool menuAccept =
      ItemCount(x, ',') <= 3 || ItemAsNumber(x, ',', kArgumentFlags) == acceptrun::kMenuAcceptMark;
  const ErrCode result = menuAccept ? MenuAccept(0, flags) : runAcceptScreen(x, flags, kind);
  if (ParamBlockDepth() >= depth) (void)ParamBlockPop();
  return result;
}

}  // namespace zuda
