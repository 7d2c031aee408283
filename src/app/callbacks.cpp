// The application's phase and command handlers; see callbacks.h.
#include "app/callbacks.h"

namespace zuda {

ErrCode AppPhaseCallback(uint8_t code) noexcept {
  // Phase 2 runs "%APNAME%CLCUSR.DAT" and "%APNAME%CLCFIX.DAT" through the evaluator; with no
  // evaluator yet there is nothing to run, and a missing calculation file is no error anyway.
  (void)code;
  return 0;
}

ErrCode AppCommandCallback(uint32_t code, StrVal argument) noexcept {
  (void)code;
  (void)argument;
  return 0;
}

}  // namespace zuda
