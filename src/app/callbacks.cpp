// The application's phase and command handlers; see callbacks.h.
#include "app/callbacks.h"

#include "core/error_record.h"
#include "expr/eval.h"
#include "messages/catalog.h"
#include "messages/report.h"
#include "shell/commands.h"

namespace zuda {

ErrCode AppPhaseCallback(uint8_t code) noexcept {
  if ((code & 15) != 2) return 0;
  // The start-up calculations: the user's file first, then the fixed one; a file that is not
  // there is skipped without a message.
  ErrCode result = RunExpressionFile(Lit("%APNAME%CLCUSR.DAT"), false);
  if (result < err::kFirstError) result = RunExpressionFile(Lit("%APNAME%CLCFIX.DAT"), false);
  return result < err::kFirstError ? 0 : result;
}

ErrCode AppCommandCallback(uint32_t code, StrVal argument) noexcept {
  ErrCode result = 0;
  const uint16_t v = CommandVerb(code);
  const VerbHandler own = VerbHandlerOf(v);
  if ((code & 0xFFFF) == 0 && (v == verb::kMantMain || v == verb::kMantAuto || v == verb::kReport)) {
    // The application's own verbs: maintenance windows with the flags "V" and "^", and its
    // Report command.
    const uint16_t flags = v == verb::kMantMain ? 86 : v == verb::kMantAuto ? 94 : 0;
    result = own != nullptr ? own(argument, flags)
                            : SetPendingMessage(err::kBadInputData, MessageText("0031"), false);
  } else {
    result = DefaultCommand(code, argument);
  }
  if (result != 0) {
    // Told here; whoever ran the command line learns of the failure through the note.
    NoteCommandFailure(result);
    ReportError(result);
  }
  return 0;
}

}  // namespace zuda
