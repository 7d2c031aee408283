// zuda: the application's program entry.
#include <cstdio>

#include "app/program.h"

int main(int argc, char** argv) {
  if (zuda::IsHelpRequest(argc, argv)) {
    std::fputs(zuda::UsageText(), stdout);
    return 0;
  }
  return zuda::ProgramMain(argc, argv);
}
