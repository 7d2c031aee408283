// The application's phase and command handlers; see callbacks.h.
#include "app/callbacks.h"

#include "expr/eval.h"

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
  // Menus and dispatch come with their own layer; until then a command does nothing.
  (void)code;
  (void)argument;
  return 0;
}

}  // namespace zuda
