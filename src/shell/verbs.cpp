// Registration of the shell's verbs; see verbs.h.
#include "shell/verbs.h"

#include "core/strval.h"
#include "screens/accept.h"
#include "shell/commands.h"
#include "maint/mant_frame.h"
#include "shell/menus.h"

namespace zuda {
namespace {

// OpenMenu takes the argument alone, so the dispatcher's flags stop here.
ErrCode menuVerb(StrVal argument, uint16_t /*flags*/) noexcept { return OpenMenu(argument); }

ErrCode maintenanceVerb(StrVal argument, uint16_t flags) noexcept {
  return OpenMaintenanceWindow(argument, flags);
}

// A handler receives only the argument and the flags, so the third value AcceptRun needs is fixed
// here.
ErrCode acceptRunVerb(StrVal argument, uint16_t flags) noexcept {
  return AcceptRun(argument, flags, acceptrun::kByKeyword);
}

}  // namespace

void InstallMenuVerbs() noexcept {
  SetVerbHandler(verb::kMenu, menuVerb);
  SetVerbHandler(verb::kMantMain, maintenanceVerb);
  SetVerbHandler(verb::kAcceptRun, acceptRunVerb);
  // AcceptCommand already has the handler's signature and is registered without a wrapper.
  SetVerbHandler(verb::kAccept, AcceptCommand);
}

}  // namespace zuda
