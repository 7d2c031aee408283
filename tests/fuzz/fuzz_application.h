// The demo application for the fuzz targets that run commands; see fuzz_harness.h.
#pragma once

#include "app/callbacks.h"
#include "app/help.h"
#include "app/mant_auto.h"
#include "app/reorg.h"
#include "app/report_command.h"
#include "fuzz_harness.h"
#include "shell/commands.h"
#include "config/app_paths.h"
#include "shell/run.h"
#include "shell/verbs.h"

namespace zuda::fuzz {

inline void InstallApplication() {
  static constexpr const char* kDemoFiles[] = {
      "ART.PAN", "ART.PPN",   "CLI.PAN",    "CLI.PPN",    "FAC.PAN",     "FAC.PPN",     "LIN.PAN",
      "LIN.PPN", "ZUCLI.PDC", "ZUHELP.HLP", "ZUMENU.PMT", "ZURELUP.DAT", "ZUreport.ppn"};
  for (const char* name : kDemoFiles) {
    Put(std::string("app/") + name, ReadSourceFile(std::string("examples/demo/") + name));
  }
  Put("My Documents/ZUreport.ppn", ReadSourceFile("examples/demo/ZUreport.ppn"));
  InstallAppPaths();
  InstallMenuVerbs();
  InstallApplicationVerbs();
  InstallReportVerb();
  InstallHelpVerb();
  InstallReorgVerb();
  LoadDemoDictionary();
}

// Runs a command line through the application's command handler, then the message loop until
// every window is closed.
inline void RunCommand(StrVal command) {
  {
    AreaFrame frame;
    (void)RunCommandLine(command, AppCommandCallback);
  }
  RunMessageLoop();
}

}  // namespace zuda::fuzz
