// The field help menu and the applets; see field_help.h.
#include "app/field_help.h"

#include "app/help.h"
#include "core/error_record.h"
#include "core/string_area.h"
#include "core/text.h"
#include "expr/store.h"
#include "maint/maint.h"
#include "messages/catalog.h"
#include "screens/accept.h"
#include "screens/dialogs.h"
#include "screens/screen_def.h"
#include "screens/screen_run.h"
#include "shell/commands.h"

namespace zuda {
namespace {

// The item of comma list a command's title stands at.
constexpr uint16_t kTitleItem = 9;

// The lookup runner the applets stand in front of.
MantCommandRunner g_nextRunner = nullptr;

StrVal trimmed(StrVal text) noexcept { return Unquote(TrimBlanks(text, kTrimBoth)); }

// A view of field f's window commands: its WINDOWS$ item up to the last ";" outside quotes
// ("" when it has none: the item is a condition alone).
StrVal windowCommands(const ScreenDef& def, uint16_t field) noexcept {
  const StrVal item = trimmed(ScreenFieldParam(def, field, fieldref::kWindows));
  if (item.IsError() || item.length == 0) return kEmptyText;
  const uint16_t last = FindLastChar(item, ';', false);
  if (last == kNotFound) return kEmptyText;
  return TrimBlanks(StrVal{item.text, last}, kTrimBoth);
}

uint16_t commandCount(StrVal commands) noexcept {
  return commands.length == 0 ? 0 : ItemCount(commands, ';');
}

// Pushed: the screen's HELP$ value (current definition).
StrVal helpValue() noexcept { return ScreenKeywordValue(Lit("HELP$"), 0); }

// Pushed: the choice text of window command i.
StrVal commandTitle(StrVal command, uint16_t i) noexcept {
  AreaFrame frame;
  const StrVal title = trimmed(Item(command, ',', kTitleItem));
  if (!title.IsError() && title.length != 0) return frame.Return(title);
  const StrVal number = AreaFormat(8, "%u", static_cast<unsigned>(i));
  return frame.Return(FillPlaceholders(MessageText("0073"), &number, 1));
}

// Pushed: list + "," + choice, the choice quoted when it holds a comma.
StrVal appendChoice(StrVal list, StrVal choice) noexcept {
  const StrVal item =
      FindChar(choice, 0, ',', true) != kNotFound ? Quote(choice, '\'') : choice;
  return list.length == 0 ? AreaPushCopy(item) : AreaJoin(list, Lit(","), item);
}

// Runs the Accept command of an applet and writes the last value of a confirmed dialog into
// field c of screen `index`.
ErrCode runApplet(uint16_t index, uint16_t c, StrVal acceptText) noexcept {
  AreaFrame frame;
  const AcceptResult accepted = Accept(kEmptyText, acceptText);
  if (accepted.result != 0) {
    return accepted.result >= err::kFirstError ? accepted.result : 0;
  }
  if (accepted.values.IsError() || accepted.values.length == 0) return 0;
  const uint16_t count = ItemCount(accepted.values, ',');
  const StrVal value = trimmed(Item(accepted.values, ',', count));
  if (const ErrCode e = StrCheck(value)) return e;
  if (c == 0 || ScreenAt(index) == nullptr) return 0;
  if (ScreenCurrent() != index) ScreenSelect(index);
  const ErrCode e = ScreenSetFieldValue(vflag::kV, c, value);
  return e >= err::kFirstError ? e : 0;
}

// Runs the command text of a choice for field c of screen `index`.
ErrCode runChoice(uint16_t index, uint16_t c, StrVal command) noexcept {
  AreaFrame frame;
  const ParsedCommand parsed = ParseCommandLine(command);
  if (parsed.argument.IsError()) return parsed.status;
  switch (parsed.verb) {
    case verb::kAccept:
      return runApplet(index, c, parsed.argument);
    case verb::kHelp:
      return ShowHelpPageOrNotice(parsed.argument);
    default: {
      const ErrCode r = MantRunLookupCommand(c, command, verb::kMantMain);
      return r == 0 ? kFieldLookupDone : r;
    }
  }
}

// The maintenance lookups' runner with the applets in front: a lookup command that names an
// applet opens it for the field whose lookup runs (the screen's work flag).
ErrCode appletAwareRunner(StrVal command, uint16_t verb_number) noexcept {
  const StrVal applet = AppletCommand(command);
  if (applet.length != 0) {
    const uint16_t index = ScreenCurrent();
    const ScreenInstance* screen = ScreenAt(index);
    const uint16_t field =
        screen != nullptr && screen->work_flag > 0 ? static_cast<uint16_t>(screen->work_flag) : 0;
    AreaFrame frame;
    const ParsedCommand parsed = ParseCommandLine(applet);
    if (parsed.argument.IsError()) return parsed.status;
    return runApplet(index, field, parsed.argument);
  }
  if (g_nextRunner == nullptr) {
    return SetPendingMessage(err::kBadInputData, MessageText("0031"), false);
  }
  return g_nextRunner(command, verb_number);
}

ErrCode fieldHelpHook(uint16_t screen) noexcept { return FieldHelpMenu(screen); }

}  // namespace

StrVal AppletCommand(StrVal name) noexcept {
  if (name.IsError()) return kEmptyText;
  switch (ItemIndex(kAppletNames, trimmed(name), ',')) {
    case 1:
      return kCalculatorCommand;
    case 2:
      return kAddAppletCommand;
    default:
      return kEmptyText;
  }
}

StrVal FieldHelpChoices(uint16_t field) noexcept {
  AreaFrame frame;
  const ScreenDef* def = ScreenDefCurrent();
  if (ScreenAt() == nullptr || def == nullptr) return frame.Return(kEmptyText);
  StrVal list = kEmptyText;
  const StrVal help = helpValue();
  if (!help.IsError() && help.length != 0) list = AreaPushCopy(MessageText("0070"));
  const StrVal commands = AreaPushCopy(windowCommands(*def, field));
  const uint16_t count = commandCount(commands);
  for (uint16_t i = 1; i <= count; ++i) {
    list = appendChoice(list, commandTitle(Item(commands, ';', i), i));
    if (const ErrCode e = StrCheck(list)) return frame.Return(ErrStr(e));
  }
  return frame.Return(list);
}

StrVal FieldHelpCommand(uint16_t field, uint16_t choice) noexcept {
  AreaFrame frame;
  const ScreenDef* def = ScreenDefCurrent();
  if (ScreenAt() == nullptr || def == nullptr || choice == 0) return frame.Return(kEmptyText);
  const StrVal help = helpValue();
  const bool hasHelp = !help.IsError() && help.length != 0;
  if (hasHelp && choice == 1) {
    return frame.Return(AreaConcat(Lit("Help "), HelpPageReference(help, field)));
  }
  const StrVal commands = AreaPushCopy(windowCommands(*def, field));
  const uint16_t i = static_cast<uint16_t>(choice - (hasHelp ? 1 : 0));
  if (i > commandCount(commands)) return frame.Return(kEmptyText);
  const StrVal command = TrimBlanks(Item(commands, ';', i), kTrimBoth);
  const StrVal applet = AppletCommand(command);
  if (applet.length != 0) return frame.Return(applet);
  return frame.Return(ComposeCommand(command, verb::kMantMain));
}

ErrCode FieldHelpMenu(uint16_t screen) noexcept {
  const uint16_t index = screen == kNotFound ? ScreenCurrent() : screen;
  if (index == kNotFound || ScreenAt(index) == nullptr) return 0;
  if (ScreenCurrent() != index) ScreenSelect(index);
  const uint16_t c = ScreenAt(index)->current_field;
  (void)SetIntegerVar(sysint::kCurEdFld, static_cast<int16_t>(c));

  AreaFrame frame;
  const StrVal choices = FieldHelpChoices(c);
  if (const ErrCode e = StrCheck(choices)) return e;
  const uint16_t count = choices.length == 0 ? 0 : ItemCount(choices, ',');
  if (count == 0) return 0;
  uint16_t chosen = 1;
  if (count > 1) {
    chosen = SelectionDialog(MessageText("0070"), choices, selection::kOwnWindow);
    if (chosen == 0 || chosen > count) return 0;  // cancelled, or no dialog
    if (ScreenAt(index) == nullptr) return 0;
    if (ScreenCurrent() != index) ScreenSelect(index);
  }
  const StrVal command = FieldHelpCommand(c, chosen);
  if (const ErrCode e = StrCheck(command)) return e;
  if (command.length == 0) return 0;
  return runChoice(index, c, command);
}

void InstallFieldHelp() noexcept {
  SetMantFieldHelpHook(fieldHelpHook);
  const MantCommandRunner current = MantCommandRunnerOf();
  if (current != appletAwareRunner) {
    // Without a runner of its own the lookups run their commands with the default verb.
    g_nextRunner = current != nullptr ? current : RunWithDefaultVerb;
    SetMantCommandRunner(appletAwareRunner);
  }
}

}  // namespace zuda
