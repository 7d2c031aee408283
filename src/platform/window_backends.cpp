// Choosing the back end from the settings (ZUDA_UI): the terminal back end (tui.h), the
// headless one (headless.h) or the browser's (web.h).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/backend.h"
#include "platform/headless.h"
#include "platform/tui.h"
#include "platform/web.h"

namespace zuda {

// Starts a single back end and moves its ownership into WindowSystemStartWith, whose result is
// returned. A back end that fails to start ends the call with its own error; no other is tried
// instead.
ErrCode WindowSystemStart() {
  const char* ui = std::getenv("ZUDA_UI");
  bool headless = false;
  if (ui == nullptr || *ui == 0) {
    // Both streams must be terminals, so redirecting just one, say output into a pipe, already
    // selects headless.
    headless = !(isatty(STDIN_FILENO) && isatty(STDOUT_FILENO));
  } else if (std::strcmp(ui, "headless") == 0) {
    headless = true;
  } else if (std::strcmp(ui, "web") == 0) {
    std::unique_ptr<Backend> web;
    const ErrCode e = WebStart(&web);
    if (e != err::kOk) return e;
    return WindowSystemStartWith(std::move(web));
  } else if (std::strcmp(ui, "tui") != 0) {
    std::fprintf(stderr, "zuda: ZUDA_UI must be tui, headless or web (not \"%s\")\n", ui);
    return err::kBadInputData;
  }
  // An explicit "tui" arrives here without the isatty test, so TuiStart runs even when streams are
  // redirected.
  if (!headless) {
    std::unique_ptr<Backend> tui;
    const ErrCode e = TuiStart(&tui);
    if (e != err::kOk) return e;
    return WindowSystemStartWith(std::move(tui));
  }
  std::unique_ptr<HeadlessBackend> backend;
  const ErrCode e = HeadlessFromEnvironment(&backend);
  if (e != err::kOk) return e;
  return WindowSystemStartWith(std::move(backend));
}

}  // namespace zuda
