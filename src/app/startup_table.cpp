// The start-up table; see startup_table.h.
//
// The order, and why:
//   1. application paths     the %NAME% expansion of every file name below reads them.
//   2. evaluator             the store's number conversions; every later part evaluates.
//   3. built-ins             the core function table (cleared and filled).
//   4. bracket expansion     MACRO$ and every template of menus, screens and reports.
//   5. data built-ins        FILEFIND, KEY$, ... and the NAME{FILE} field references; they
//                            replace placeholders of step 3, so they come after it.
//   6. data engine           the file slots and the hook that resets a slot when a file is
//                            declared.
//   7. screen fields         "_NAME" fields, the window actions and the key maps of screens.
//   8. procedures            the procedure hook, and what procedures need of the layers beside
//                            them: the file sets ("RESTORE") and the progress pop-up's cancel
//                            check.
//   9. report procedures     a report's own procedure file, compiled by the procedures.
//  10. menu verbs            Menu, MantMain, AcceptRun, Accept.
//  11. maintenance (auto)    MantAuto: a generated view screen in a maintenance window.
//  12. report verb           Report, with the report wizard.
//  13. help                  Help, the screens' F1, the field help, and the maintenance lookup
//                            runner with the applets in front of the default verb.
//  14. reorganisation        Reorg.
// Each verb and each hook is registered by exactly one entry.
#include "app/startup_table.h"

#include "app/field_help.h"
#include "app/help.h"
#include "app/mant_auto.h"
#include "app/reorg.h"
#include "app/report_command.h"
#include "config/app_paths.h"
#include "core/env_table.h"
#include "data/dictionary.h"
#include "data/engine.h"
#include "data/field_refs.h"
#include "data/index.h"
#include "devices/devices.h"
#include "expr/brackets.h"
#include "expr/builtins.h"
#include "expr/eval.h"
#include "expr/functions.h"
#include "expr/hooks.h"
#include "expr/store.h"
#include "maint/maint.h"
#include "platform/paths.h"
#include "procs/procedures.h"
#include "reports/report_run.h"
#include "screens/screen_run.h"
#include "screens/windows.h"
#include "shell/commands.h"
#include "shell/verbs.h"

namespace zuda {
namespace {

// The store and the hook table are the core's; their reset ends every test's run-time.
void resetStoreAndHooks() noexcept {
  StoreTeardown();
  HookTableClear();
}

void resetAppPaths() noexcept { SetAppPathProvider(nullptr); }

void installBuiltins() noexcept {
  ClearBuiltins();
  InstallBuiltins();
}

void resetBracketExpansion() noexcept { SetBracketParameterExpansion(nullptr); }

void resetDataEngine() noexcept {
  (void)CloseAllDataFiles();
  SetFileDeclaredHook(nullptr);
  DictionaryReset();
  IndexResetAll();
}

void resetScreenFields() noexcept {
  SetActionDispatcher(nullptr);
  SetKeyMapLookup(nullptr);
  SetScreenSelector(nullptr, nullptr);
}

// Procedures sit below the data files and the devices: the file sets a whole-procedure run
// leaves open are popped by "RESTORE", and the progress pop-up answers the cancel check.
uint16_t fileSetDepth() noexcept { return EnvCount(kFileSetSection); }
ErrCode fileSetRestore() noexcept { return ApplyFileSet(kRestoreWord); }
ErrCode procedureCancelCheck() noexcept { return CancelCheck(); }

void installProcedures() noexcept {
  InstallProcedureHook();
  SetProcedureFileSetHandlers(fileSetDepth, fileSetRestore);
  SetProcedureCancelCheck(procedureCancelCheck);
}
void resetProcedures() noexcept {
  SetProcedureFileSetHandlers(nullptr, nullptr);
  SetProcedureCancelCheck(nullptr);
}

void installReportProcedures() noexcept {
  SetReportProcedureHandlers(CompileReportProcedure, UnloadReportProcedure);
}
void resetReportProcedures() noexcept { SetReportProcedureHandlers(nullptr, nullptr); }

void resetMenuVerbs() noexcept {
  for (const uint16_t v : {verb::kMenu, verb::kMantMain, verb::kAcceptRun, verb::kAccept}) {
    SetVerbHandler(v, nullptr);
  }
}
void resetMantAuto() noexcept { SetVerbHandler(verb::kMantAuto, nullptr); }
void resetReportVerb() noexcept { SetVerbHandler(verb::kReport, nullptr); }
void resetHelp() noexcept {
  SetVerbHandler(verb::kHelp, nullptr);
  SetScreenHelpHook(nullptr);
  SetMantFieldHelpHook(nullptr);
  SetMantCommandRunner(nullptr);
}
void resetReorg() noexcept { SetVerbHandler(verb::kReorg, nullptr); }

constexpr RuntimePart kRuntimeParts[] = {
    {"application paths", InstallAppPaths, resetAppPaths},
    {"evaluator", EvaluatorInstall, resetStoreAndHooks},
    {"built-ins", installBuiltins, ClearBuiltins},
    {"bracket expansion", InstallBracketExpansion, resetBracketExpansion},
    {"data built-ins", InstallDataBuiltins, nullptr},
    {"data engine", DataEngineStart, resetDataEngine},
    {"screen fields", InstallScreenFieldHook, resetScreenFields},
    {"procedures", installProcedures, resetProcedures},
    {"report procedures", installReportProcedures, resetReportProcedures},
    {"menu verbs", InstallMenuVerbs, resetMenuVerbs},
    {"maintenance (auto)", InstallApplicationVerbs, resetMantAuto},
    {"report verb", InstallReportVerb, resetReportVerb},
    {"help", InstallHelpVerb, resetHelp},
    {"reorganisation", InstallReorgVerb, resetReorg},
};

}  // namespace

std::span<const RuntimePart> RuntimeParts() noexcept { return kRuntimeParts; }

void InstallRuntime() noexcept { InstallRuntimeParts(kRuntimeParts); }

void ResetRuntime() noexcept { ResetRuntimeParts(kRuntimeParts); }

}  // namespace zuda
