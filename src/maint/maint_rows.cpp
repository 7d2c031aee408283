// The command vocabulary of maintenance windows and its three button rows: the command names of
// each row, their captions, the enable masks by working mode, the creation of a row's buttons
// and the enabling that follows every mode change.
//
// A row is eight commands; button i of a row is command i of its list and has the control
// identifier 3000 + the command's number in the full command list, so a press reaches the
// maintenance handler as action 25 with that number. A mask has bit m set when the button is
// disabled in working mode m; a button without a mask (kMantNoMask) keeps whatever state it has.
#include <cstring>

#include "core/env_table.h"
#include "core/string_area.h"
#include "core/text.h"
#include "data/engine.h"
#include "maint/maint.h"
#include "messages/catalog.h"
#include "maint/maint_internal.h"
#include "screens/controls.h"
#include "screens/screen_def.h"
#include "screens/screen_run.h"

namespace zuda {

namespace {

constexpr StrVal kRowCommands[3] = {
    Lit("NEW,TOP,PRV,NXT,BOT,FND,SVE,DEL"),
    Lit("NEW,FND,SVE,INS,DEL,IMP,DDE,PRN"),
    Lit("NEW,NLS,BLS,SVE,INS,DEL,IMP,MDE"),
};

// Captions of the record maintenance row on a window of at most 30 columns.
constexpr StrVal kNarrowCaptions = Lit("/ / /,<<,<,>,>>,?,[x],X");
constexpr uint16_t kNarrowColumns = 30;
// Environment slot (0, 9): captions of the record row set by the application.
constexpr uint16_t kRecordCaptionsItem = 9;

constexpr uint32_t kRowMasks[3][kMantRowButtons] = {
    {0, 0, 0, 0, 0, 4, 0x0FF4, kMantNoMask},
    {0, 56, 7, 47, 47, 47, 7, 0},
    {0, 47, 47, 255, 47, 47, 7, kMantNoMask},
};
// The mask that disables a button in modes 0 to 7.
constexpr uint32_t kAllModesMask = 255;

MantRow clampRow(MantRow row) noexcept {
  return row <= kMantRowDocLines ? row : kMantRowRecord;
}

bool keywordEmpty(StrVal keyword) noexcept {
  AreaFrame frame;
  const StrVal value = ScreenKeywordValue(keyword, 0);
  return value.IsError() || TrimBlanks(value, kTrimBoth).empty();
}

// The main file of the current screen has no record read yet (last status 2).
bool noRecordRead() noexcept {
  const ScreenInstance* screen = ScreenAt();
  if (screen == nullptr || screen->main_file == 0 || !IsDeclaredFile(screen->main_file)) {
    return false;
  }
  const DataFileCtrl* slot = DataFileSlot(screen->main_file);
  return slot != nullptr && slot->last_status == movestatus::kPastEnd;
}

// Key line words that no row caption gives.
constexpr StrVal kWordHelp = Lit("Help");
constexpr StrVal kWordRestore = Lit("Restore");
constexpr StrVal kWordInsert = Lit("Insert");
constexpr StrVal kWordClose = Lit("Close");
constexpr StrVal kWordBack = Lit("Back");
// Message 0026 "View,Insert,Delete,Seek": item 4 names what Ctrl+End does in the key entry.
constexpr uint16_t kSeekItem = 4;

// Escape closes the window (rather than stepping back a phase) in this mode: the rule of the
// loss-of-data check.
bool escapeCloses(uint8_t mode) noexcept {
  const MantScreen m = MantCurrentScreen();
  if (m.screen == nullptr) return true;
  const uint8_t f = m.screen->main_file;
  const bool haveFile = f != 0 && IsDeclaredFile(f) && DataFileIsOpen(f);
  return !haveFile || mode < 2 || (mode == 2 && m.def->first_edit_field == 0);
}

// The caption of command n for the key line, pushed: its caption in the row (the long form),
// "Insert" for INS outside the row; empty for a command that does nothing here.
StrVal commandWord(WindowHandle window, MantRow row, uint8_t command) noexcept {
  AreaFrame frame;
  if (command == 0 || command >= mantcmd::kList || command == mantcmd::kReload ||
      !MantCommandEnabled(window, command)) {
    return frame.Return(AreaPushCopy(kEmptyText));
  }
  const StrVal captions = MantRowCaptions(row, 0xFFFF);
  for (uint16_t i = 1; i <= kMantRowButtons; ++i) {
    if (MantRowCommand(row, i) == command) {
      return frame.Return(AreaPushCopy(Unquote(TrimBlanks(Item(captions, ',', i), kTrimBoth))));
    }
  }
  return frame.Return(AreaPushCopy(command == mantcmd::kInsert ? kWordInsert : kEmptyText));
}

// What key code k does in this window, pushed; empty when nothing.
StrVal keyWord(WindowHandle window, MantRow row, uint8_t mode, uint16_t k) noexcept {
  AreaFrame frame;
  const ScreenAction a = KeyMapActionCurrent(k);
  switch (ActionCodeOf(a)) {
    case action::kHelp: return frame.Return(AreaPushCopy(kWordHelp));
    case action::kRestoreField: return frame.Return(AreaPushCopy(kWordRestore));
    case action::kCancel:
      return frame.Return(AreaPushCopy(escapeCloses(mode) ? kWordClose : kWordBack));
    case action::kLeaveIndexArea: {
      if (mode == 2) {
        return frame.Return(AreaPushCopy(Item(MessageText("0026"), ',', kSeekItem)));
      }
      return frame.Return(commandWord(window, row, mantcmd::kSave));
    }
    case action::kCommand: {
      const uint8_t command = ActionArgument(a);
      StrVal word = commandWord(window, row, command);
      if (command == mantcmd::kNew && !word.IsError() && !word.empty()) {
        const StrVal missed = MantMissedKeyText();
        if (!missed.IsError() && !missed.empty()) word = AreaJoin(word, Lit(" "), missed);
      }
      return frame.Return(word);
    }
    default: return frame.Return(AreaPushCopy(kEmptyText));
  }
}

}  // namespace

StrVal MantKeyLineText(WindowHandle window, MantRow row, uint8_t mode) noexcept {
  AreaFrame frame;
  StrVal line = AreaPushCopy(kEmptyText);
  constexpr uint16_t kCount = sizeof kKeyLineOrder / sizeof kKeyLineOrder[0];
  for (uint16_t i = 0; i < kCount; ++i) {
    const uint16_t k = kKeyLineOrder[i];
    const StrVal word = keyWord(window, row, mode, k);
    if (word.IsError()) return frame.Return(word);
    if (word.empty()) continue;
    StrVal entry = AreaJoin(KeyCodeName(k), Lit(" "), word);
    // A key and the one after it that both act make one entry: "PgUp/PgDn Prev./Next".
    const bool paired = k == keycode::kPageUp || k == keycode::kControlPageUp;
    if (paired && i + 1 < kCount) {
      const uint16_t second = kKeyLineOrder[i + 1];
      const StrVal other = keyWord(window, row, mode, second);
      if (!other.IsError() && !other.empty()) {
        StrVal name = KeyCodeName(second);
        // "Ctrl+PgUp/PgDn": the second key without its "Ctrl+".
        if (k == keycode::kControlPageUp) {
          name = StrVal{name.text + 5, static_cast<uint16_t>(name.length - 5)};
        }
        entry = AreaFormat(static_cast<uint16_t>(entry.length + name.length + other.length + 8),
                           "%.*s/%.*s %.*s/%.*s", static_cast<int>(KeyCodeName(k).length),
                           KeyCodeName(k).text, static_cast<int>(name.length), name.text,
                           static_cast<int>(word.length), word.text,
                           static_cast<int>(other.length), other.text);
        ++i;
      }
    }
    line = line.empty() ? entry : AreaJoin(line, Lit("  "), entry);
    if (line.IsError()) return frame.Return(line);
  }
  return frame.Return(line);
}

void MantUpdateKeyLine(WindowHandle window, MantRow row, uint8_t mode) noexcept {
  AreaFrame frame;
  const StrVal text = MantKeyLineText(window, row, mode);
  if (!text.IsError()) (void)SetKeyLine(window, text);
}

uint8_t MantCommandNumber(StrVal name) noexcept {
  if (name.empty()) return 0;
  return static_cast<uint8_t>(ItemIndex(kMantCommands, name, ','));
}

MantRow MantRowOfSelector(uint16_t selector) noexcept {
  if ((selector & 1) != 0) return kMantRowRecord;
  if ((selector & 2) != 0) return kMantRowDocHeader;
  return kMantRowDocLines;
}

StrVal MantRowCommands(MantRow row) noexcept { return kRowCommands[clampRow(row)]; }

StrVal MantRowCaptions(MantRow row, uint16_t windowColumns) noexcept {
  switch (clampRow(row)) {
    case kMantRowDocHeader:
      return AreaPushCopy(MessageText("0029"));
    case kMantRowDocLines:
      return AreaPushCopy(MessageText("0030"));
    case kMantRowRecord:
    default: {
      const StrVal own = EnvRead(env::kRuntime, kRecordCaptionsItem);
      if (!own.IsError() && !own.empty()) return AreaPushCopy(own);
      const bool narrow =
          windowColumns != 0 ? windowColumns <= kNarrowColumns : DisplayIsNarrow();
      if (narrow) return AreaPushCopy(kNarrowCaptions);
      return AreaPushCopy(MessageText("0028"));
    }
  }
}

uint8_t MantRowCommand(MantRow row, uint16_t button) noexcept {
  if (button == 0 || button > kMantRowButtons) return 0;
  return MantCommandNumber(Item(MantRowCommands(row), ',', button));
}

uint32_t MantRowMask(MantRow row, uint16_t button) noexcept {
  if (button == 0 || button > kMantRowButtons) return kMantNoMask;
  row = clampRow(row);
  const uint32_t mask = kRowMasks[row][button - 1];
  if (row != kMantRowDocHeader) return mask;
  switch (MantRowCommand(row, button)) {
    case mantcmd::kFind:
      return keywordEmpty(Lit("FASTFIND$")) ? kAllModesMask : mask;
    case mantcmd::kImport:
      return keywordEmpty(Lit("LOAD_IMPORT$")) ? kAllModesMask : mask;
    case mantcmd::kPrint:
      return keywordEmpty(Lit("DOC$")) ? kAllModesMask : mask;
    case mantcmd::kSave:
    case mantcmd::kDeleteDocument:
      return noRecordRead() ? kAllModesMask : mask;
    default:
      return mask;
  }
}

ErrCode MantCreateCommandRow(WindowHandle window, MantRow row, uint16_t gridRow,
                             uint16_t windowColumns, uint16_t allowed,
                             uint16_t* created) noexcept {
  if (created != nullptr) *created = 0;
  if (window == kNoWindow) return err::kWindowsControlError;
  AreaFrame frame;
  const StrVal captions = MantRowCaptions(row, windowColumns);
  if (const ErrCode e = StrCheck(captions)) return e;

  // One width for all buttons: the widest caption and a cell either side.
  uint16_t width = 0;
  for (uint16_t i = 1; i <= kMantRowButtons; ++i) {
    const uint16_t length = Unquote(Item(captions, ',', i)).length;
    if (length > width) width = length;
  }
  width = static_cast<uint16_t>(width + 2);
  uint16_t count = 0;
  for (uint16_t i = 1; i <= kMantRowButtons; ++i) {
    if (allowed == 0 || (allowed & (1u << (i - 1))) != 0) ++count;
  }
  const uint16_t columns = windowColumns != 0 ? windowColumns : 80;
  // A one-cell gap between buttons when the row still fits, else none; more rows when it does
  // not fit at all.
  uint16_t gap = 1;
  if (static_cast<uint32_t>(count) * width + (count > 0 ? count - 1 : 0) > columns) gap = 0;
  uint16_t per_row = static_cast<uint16_t>((columns + gap) / (width + gap));
  if (per_row == 0) per_row = 1;
  if (gridRow == 0) {
    // Below the lowest field or label of the current definition.
    uint16_t lowest = 0;
    if (const ScreenDef* def = ScreenDefCurrent()) {
      for (uint16_t n = 0; n < def->field_count; ++n) {
        if (def->fields[n].row > lowest) lowest = static_cast<uint16_t>(def->fields[n].row);
      }
      for (uint16_t i = 0; i < def->label_count; ++i) {
        const ScreenLabel label = ScreenDefLabel(*def, i);
        if (label.row > lowest) lowest = static_cast<uint16_t>(label.row);
      }
    }
    gridRow = static_cast<uint16_t>(lowest + 2);
  }

  uint16_t placed = 0;
  for (uint16_t i = 1; i <= kMantRowButtons; ++i) {
    if (allowed != 0 && (allowed & (1u << (i - 1))) == 0) continue;
    const uint8_t command = MantRowCommand(row, i);
    if (command == 0) continue;
    const StrVal caption = Unquote(Item(captions, ',', i));
    const uint16_t r = static_cast<uint16_t>(gridRow + placed / per_row);
    const uint16_t c = static_cast<uint16_t>(1 + (placed % per_row) * (width + gap));
    if (CreateCommandButton(window, static_cast<uint16_t>(kMantCommandButtonBase + command),
                            caption, r, c, width) == kNoWindow) {
      return err::kWindowsControlError;
    }
    ++placed;
    if (created != nullptr) *created = placed;
  }
  return 0;
}

bool MantCommandEnabled(WindowHandle window, uint8_t command) noexcept {
  if (window == kNoWindow || command == 0 || command > mantcmd::kCount) return true;
  const WindowHandle button =
      WindowFindChild(window, static_cast<uint16_t>(kMantCommandButtonBase + command));
  return button == kNoWindow || WindowIsEnabled(button);
}

void MantApplyButtonMasks(WindowHandle window, MantRow row, uint8_t mode) noexcept {
  if (window == kNoWindow) return;
  for (uint16_t i = 1; i <= kMantRowButtons; ++i) {
    const uint32_t mask = MantRowMask(row, i);
    if (mask == kMantNoMask) continue;
    const uint8_t command = MantRowCommand(row, i);
    const WindowHandle button =
        WindowFindChild(window, static_cast<uint16_t>(kMantCommandButtonBase + command));
    if (button == kNoWindow) continue;
    const bool enable = mode >= 32 || ((mask >> mode) & 1u) == 0;
    if (WindowIsEnabled(button) != enable) WindowEnable(button, enable);
  }
}

}  // namespace zuda
