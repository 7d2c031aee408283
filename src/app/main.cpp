// zuda: the application's program entry.
#include <cstdio>

#include "app/program.h"
#include "platform/web.h"

int main(int argc, char** argv) {
  if (zuda::IsHelpRequest(argc, argv)) {
    std::fputs(zuda::UsageText(), stdout);
    return 0;
  }
  // --web[=ADDRESS:PORT] chooses the browser back end.
  if (!zuda::ApplyWebOption(argc, argv)) return 2;
  return zuda::ProgramMain(argc, argv);
}
