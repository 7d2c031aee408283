// Keys to KeyCodes, KeyCodes to actions through the two key maps, control identifiers to
// actions, and the display metrics record.
//
// The tables are constant: key map k (0 or 1) has one entry per KeyCode 0..32, an action value
// (code in the low byte, argument in the high byte) or 0 for no action. `_KEYMAP` picks the map
// the edit controls use; any other value of it reaches no map.
#include <array>

#include "expr/store.h"
#include "platform/fonts.h"
#include "screens/controls.h"
#include "screens/screen_run.h"

namespace zuda {
namespace {

// Commands of action 25 by their number in "NEW,TOP,PRV,RLD,NXT,BOT,FND,SVE,INS,DEL,LST,NLS,
// BLS,IMP,MDE,DDE,PRN,TSL".
constexpr uint8_t kCmdNew = 1;
constexpr uint8_t kCmdTop = 2;
constexpr uint8_t kCmdPrv = 3;
constexpr uint8_t kCmdNxt = 5;
constexpr uint8_t kCmdBot = 6;
constexpr uint8_t kCmdFnd = 7;
constexpr uint8_t kCmdIns = 9;
constexpr uint8_t kCmdDel = 10;
constexpr uint8_t kCmdNls = 12;
constexpr uint8_t kCmdBls = 13;
constexpr uint8_t kCmdImp = 14;
constexpr uint8_t kCmdMde = 15;
constexpr uint8_t kCmdDde = 16;
constexpr uint8_t kCmdPrn = 17;

constexpr ScreenAction Cmd(uint8_t command) { return MakeAction(action::kCommand, command); }

using KeyMap = std::array<ScreenAction, kKeyCodeCount>;

constexpr KeyMap MakeKeyMap(bool second) {
  KeyMap m{};
  m[keycode::kEnter] = action::kNextField;
  m[keycode::kEscape] = action::kCancel;
  m[keycode::kShiftTab] = action::kPreviousField;
  m[keycode::kTab] = action::kNextField;
  m[keycode::kF1] = action::kHelp;
  m[kKeyCodeF2] = action::kRestoreField;
  m[13] = second ? Cmd(kCmdMde) : Cmd(kCmdBls);  // F3
  m[14] = second ? kNoAction : Cmd(kCmdNls);      // F4
  m[15] = Cmd(kCmdPrn);                           // F5
  m[16] = Cmd(kCmdFnd);                           // F6
  m[17] = Cmd(kCmdImp);                           // F7
  m[18] = Cmd(kCmdDel);                           // F8
  m[19] = Cmd(kCmdIns);                           // F9
  m[20] = Cmd(kCmdDde);                           // F10
  m[keycode::kF11] = second ? Cmd(kCmdMde) : Cmd(kCmdDde);
  m[keycode::kUp] = action::kPreviousFieldKey;
  m[keycode::kPageUp] = Cmd(kCmdPrv);
  m[keycode::kDown] = action::kNextFieldKey;
  m[keycode::kPageDown] = Cmd(kCmdNxt);
  // Keys of a terminal keyboard, so that every command button has a key.
  m[keycode::kInsert] = Cmd(kCmdNew);
  m[keycode::kControlPageUp] = Cmd(kCmdTop);
  m[keycode::kControlPageDown] = Cmd(kCmdBot);
  m[keycode::kControlEnd] = action::kLeaveIndexArea;
  return m;
}

constexpr std::array<KeyMap, 2> kKeyMaps = {MakeKeyMap(false), MakeKeyMap(true)};

}  // namespace

StrVal KeyCodeName(uint16_t keyCode) noexcept {
  static constexpr StrVal kFunctionKeys[] = {Lit("F1"), Lit("F2"), Lit("F3"), Lit("F4"),
                                             Lit("F5"), Lit("F6"), Lit("F7"), Lit("F8"),
                                             Lit("F9"), Lit("F10"), Lit("F11")};
  if (keyCode >= keycode::kF1 && keyCode <= keycode::kF11) {
    return kFunctionKeys[keyCode - keycode::kF1];
  }
  switch (keyCode) {
    case keycode::kEnter: return Lit("Enter");
    case keycode::kEscape: return Lit("Esc");
    case keycode::kShiftTab: return Lit("Shift+Tab");
    case keycode::kTab: return Lit("Tab");
    case keycode::kUp: return Lit("Up");
    case keycode::kDown: return Lit("Down");
    case keycode::kPageUp: return Lit("PgUp");
    case keycode::kPageDown: return Lit("PgDn");
    case keycode::kInsert: return Lit("Ins");
    case keycode::kControlPageUp: return Lit("Ctrl+PgUp");
    case keycode::kControlPageDown: return Lit("Ctrl+PgDn");
    case keycode::kControlEnd: return Lit("Ctrl+End");
    default: return kEmptyText;
  }
}

uint16_t KeyCodeOfVirtualKey(uint16_t virtual_key) noexcept {
  // One table for the whole system: the edit controls' key translation without modifiers.
  return TranslateKey(virtual_key, false, false);
}

ScreenAction KeyMapEntry(uint16_t keyMap, uint16_t keyCode) noexcept {
  if (keyMap >= kKeyMaps.size() || keyCode >= kKeyCodeCount) return kNoAction;
  return kKeyMaps[keyMap][keyCode];
}

ScreenAction KeyMapActionCurrent(uint16_t keyCode) noexcept {
  const int16_t map = IntegerVar(sysint::kKeyMap);
  if (map < 0) return kNoAction;
  return KeyMapEntry(static_cast<uint16_t>(map), keyCode);
}

ScreenAction ControlIdentifierAction(uint16_t identifier) noexcept {
  return CommandAction(identifier);
}

DisplayMetrics ScreenDisplayMetrics() noexcept {
  DisplayMetrics m;
  m.columns = DisplayGridDefault(0);
  m.rows = DisplayGridDefault(1);
  m.column_offset = DisplayGridDefault(2);
  m.row_offset = DisplayGridDefault(3);
  m.extra_rows = DisplayGridDefault(4);
  m.line_spacing = DisplayGridDefault(5);
  return m;
}

bool DisplayIsNarrow() noexcept { return DisplayGridDefault(0) <= 30; }

}  // namespace zuda
