// Start menu and run; see run.h.
#include "shell/run.h"

#include "core/env_table.h"
#include "core/string_area.h"
#include "core/text.h"
#include "expr/store.h"
#include "format/masks.h"
#include "messages/report.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/window.h"
#include "shell/commands.h"
#include "config/command_line.h"

namespace zuda {
namespace {

constexpr uint16_t kScrStatRunCommand = 8;

// The file itself when it exists, else the first document folder that holds it; "" when none.
StrVal findMenuFile(StrVal name, StrVal extension) noexcept {
  AreaFrame frame;
  const StrVal file = PathAddExtension(name, extension);
  return frame.Return(FindInFolders(EnvRead(env::kRuntime, env::kDocPath), file));
}

// The start menu's name before it is looked for: the prefix through the mask "\\MENU", or the
// first item of option APSTART. Pushed; "" when there is none.
StrVal startMenuName() noexcept {
  AreaFrame frame;
  const StrVal prefix = AreaPushCopy(EnvRead(env::kRuntime, env::kApName));
  StrVal name = TextMask(Lit("\\\\MENU"), prefix);
  const StrVal start = ItemTrim(OptionValue(option::kApStart));
  if (start.length != 0 && !start.IsError()) name = start;
  name = AreaPushCopy(TrimBlanks(Item(name, ',', 1), kTrimBoth));
  if (name.IsError()) return frame.Return(kEmptyText);
  return frame.Return(name);
}

bool found(StrVal path) noexcept { return !path.IsError() && path.length != 0; }

}  // namespace

// A menu's entries are read from its PMT file; its PPN file holds only the window's parameters.
// A start menu found as PPN alone would open as a window without buttons, so it is no start
// menu: the generated menu stands in for it, and StartMenuEntriesMissing names what is missing.
StrVal ChooseStartMenu() noexcept {
  AreaFrame frame;
  const StrVal name = startMenuName();
  if (name.length == 0) return frame.Return(kEmptyText);
  if (!found(findMenuFile(name, Lit("PMT")))) return frame.Return(kEmptyText);
  return frame.Return(name);
}

StrVal StartMenuEntriesMissing() noexcept {
  AreaFrame frame;
  const StrVal name = startMenuName();
  if (name.length == 0) return frame.Return(kEmptyText);
  if (found(findMenuFile(name, Lit("PMT"))) || !found(findMenuFile(name, Lit("PPN")))) {
    return frame.Return(kEmptyText);
  }
  return frame.Return(PathAddExtension(name, Lit("PMT")));
}

void RunMessageLoop() noexcept {
  MessageRecord m;
  while (WindowTopLevelCount() > 0 && MessageGet(&m)) {
    MessageTranslate(m);
    MessageDispatch(m);
  }
  while (MessagePeek(&m)) {
    if (m.message == WindowMessage::kQuit) continue;
    MessageTranslate(m);
    MessageDispatch(m);
  }
}

ErrCode RunApplication(StrVal start_menu) noexcept {
  AreaFrame frame;
  const StrVal run = AreaPushCopy(OptionValue(option::kRun));
  if (run.IsError()) return run.length;
  ErrCode result = 0;
  (void)TakeCommandFailure();  // forgets a failure noted before this run
  if (start_menu.length == 0 && run.length == 0) {
    result = err::kBadInputData;
  } else if (run.length == 0) {
    const StrVal line = AreaJoin(Lit("Menu"), Lit(" "), start_menu);
    result = RunCommandLine(line, DefaultCommand);
  } else {
    SetIntegerBits(sysint::kScrStat, kScrStatRunCommand);
    result = RunCommandLine(run, DefaultCommand);
  }
  if (result != 0) ReportError(result);
  // A handler that reported the command's failure itself answered 0: the failure is still the
  // run's result (and so the program's exit code).
  const ErrCode failed = result != 0 ? result : TakeCommandFailure();
  if (result == 0 && WindowTopLevelCount() > 0) RunMessageLoop();
  return failed;
}

}  // namespace zuda
