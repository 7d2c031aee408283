// The program entry; see program.h.
//
// In this order: the string area size, the command handler, the display grid defaults and the
// first font are set; StartRuntime brings up the core and the application; then the start menu
// is chosen and run, and the run-time shuts down with its memory check.
#include "app/program.h"

#include <cstring>
#include <string_view>

#include "app/callbacks.h"
#include "app/generator.h"
#include "app/startup_table.h"
#include "core/blocks.h"
#include "core/error_record.h"
#include "core/string_area.h"
#include "data/engine.h"
#include "messages/report.h"
#include "platform/files.h"
#include "platform/fonts.h"
#include "platform/platform_text.h"
#include "platform/termination.h"
#include "platform/window.h"
#include "config/command_line.h"
#include "shell/run.h"
#include "shell/startup.h"

namespace zuda {
namespace {

constexpr uint16_t kAreaSize = 512;
constexpr int16_t kDisplayGrid[kDisplayGridValues] = {26, 8, 0, 0, 0, 0};
constexpr uint16_t kFirstFontHeight = 26;
constexpr uint16_t kFirstFontWidth = 9;
constexpr uint16_t kBold = 700;

bool holdsBlank(std::string_view v) { return v.find_first_of(" \t") != std::string_view::npos; }

bool isQuoted(std::string_view v) {
  return v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front();
}

// Quotes the value of an option argument that holds a blank, so that the command-line rules
// read it whole.
std::string quoteOption(std::string arg) {
  size_t name_start = 0;
  if (arg.rfind("--", 0) == 0) {
    name_start = 2;
  } else if (!arg.empty() && (arg[0] == '/' || arg[0] == '-')) {
    name_start = 1;
  }
  const size_t sep = arg.find_first_of(":=", name_start);
  if (sep == std::string::npos || sep == name_start) return arg;
  for (size_t i = name_start; i < sep; ++i) {
    const char c = arg[i];
    const bool name_char = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '_' || c == '?' || c == ';';
    if (!name_char) return arg;
  }
  const std::string_view value(arg.data() + sep + 1, arg.size() - sep - 1);
  if (!holdsBlank(value) || isQuoted(value)) return arg;
  const char quote = value.find('"') == std::string_view::npos ? '"' : '\'';
  std::string out = arg.substr(0, sep + 1);
  out.push_back(quote);
  out.append(value);
  out.push_back(quote);
  return out;
}

std::string toSystemBytes(const char* arg) {
  std::string converted;
  if (Utf8ToCp1252(arg, &converted)) return converted;
  return arg;
}

// The callback of an ending signal: every data file is closed (indexes written, marks and locks
// removed) before the program ends. Before the run-time is up, or after it was torn down, no
// file is open.
void closeDataFilesOnSignal(int) noexcept {
  if (BlockTableExists()) (void)CloseAllDataFiles();
}

}  // namespace

void InstallTerminationHandling() noexcept { TerminationInstall(closeDataFilesOnSignal); }

std::string BuildCommandLine(int argc, const char* const* argv) {
  std::string line;
  for (int i = 0; i < argc; ++i) {
    if (i > 0) line.push_back(' ');
    std::string arg = toSystemBytes(argv[i]);
    line += i == 0 ? arg : quoteOption(std::move(arg));
  }
  return line;
}

bool IsHelpRequest(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "/?") == 0 || std::strcmp(a, "-?") == 0 || strcasecmp(a, "--help") == 0 ||
        strcasecmp(a, "-help") == 0 || strcasecmp(a, "/help") == 0) {
      return true;
    }
  }
  return false;
}

const char* UsageText() noexcept {
  return "Usage: zuda [/OPTION:VALUE]...\n"
         "Starts the application \"Zuda ro Ravor azuv Izozide RU\" or the one named by APNAME.\n"
         "An option is written /NAME:VALUE, /NAME=VALUE, -NAME:VALUE or --NAME=VALUE.\n"
         "A value without quotes is read in upper case and ends at a blank, colon, slash\n"
         "or &; in quotes ('...' or \"...\") it is read as written. From a shell:\n"
         "  zuda \"/RUN:'Reorg'\"\n"
         "\n"
         "Options:\n"
         "  /APNAME:name     the application (its first two characters are the file prefix)\n"
         "  /APSTART:menu    the start menu instead of <prefix>MENU\n"
         "  /DPATH:folder    the application folder to use when the dictionary is not found\n"
         "  /RUN:command     run this command line instead of the start menu; a failed\n"
         "                   command is the exit code\n"
         "  /TRACE:n         procedure trace level\n"
         "  /MODE:text       output device mode\n"
         "  /FILE:name       a report's file\n"
         "  /SCRWID:n /SCRHIG:n /INPUT: /OUTPUT: /INDEX: /DEVICE: /CONFIG:\n"
         "  /HOST: /DATABASE: /USER: /PASSW:   read by applications by name\n"
         "  --web[=ADDRESS:PORT]  serve the application to a browser (ZUDA_UI=web); the\n"
         "                   first line of standard output is the URL to open, with its token\n"
         "  /? or --help     this text\n"
         "\n"
         "Settings (environment variables):\n"
         "  ZUDA_ROOT        Linux folder standing for the device's root folder\n"
         "                   (default $XDG_DATA_HOME/zuda, else ~/.local/share/zuda)\n"
         "  ZUDA_UI          tui, headless or web (default tui on a terminal)\n"
         "  ZUDA_WEB_ADDRESS address and port of the browser page (default 127.0.0.1:8080;\n"
         "                   another address than 127.x.x.x only when named)\n"
         "  ZUDA_KEYS        headless key script file (default standard input)\n"
         "  ZUDA_SCREEN      file that receives headless screen snapshots\n"
         "  ZUDA_SIZE        headless screen size COLSxROWS (default 80x24)\n"
         "  ZUDA_COM1..9     Linux device of serial port COMn: (default /dev/ttyS0..8)\n"
         "  ZUDA_WEB         the maker's web address shown in the status strip\n"
         "  ZUDA_SYNC        when data and index files are flushed to the device: off, close\n"
         "                   (when a file is closed and its index written; the default) or\n"
         "                   record (also after every record write)\n"
         "  ZUDA_DATABASE    libpq connection string (e.g. host=/run/db dbname=shop): every\n"
         "                   data file is a table of that PostgreSQL database, in a schema\n"
         "                   named after the application (default: unset, FD/DIR files)\n";
}

int ProgramMain(int argc, const char* const* argv) {
  InstallTerminationHandling();
  const std::string command_line = BuildCommandLine(argc, argv);
  if (const ErrCode e = WindowSystemStart()) return e;
  SetStringAreaSize(kAreaSize);
  RegisterCommandCallback(AppCommandCallback);
  SetDisplayGridDefaults(kDisplayGrid);
  FontPush(kFirstFontHeight, kFirstFontWidth, kBold, Lit("System"));
  const StrVal line{command_line.data(),
                    static_cast<uint16_t>(command_line.size() > 0xFFFF ? 0xFFFF
                                                                       : command_line.size())};
  const ErrCode started = StartRuntime(line, Lit(kApplicationName), Lit(kApplicationTitle),
                                       start_flags::kLoadApplication, AppPhaseCallback,
                                       RuntimeParts());
  if (started != 0) {
    TerminationCheckpoint();
    Shutdown(started);
    WindowSystemStop();
    TerminationCheckpoint();
    return started < err::kFirstError ? 0 : started;
  }
  ErrCode run = 0;
  {
    AreaFrame frame;
    // A start menu without its entries file is told before the generated menu stands in.
    if (OptionValue(option::kRun).length == 0) {
      const StrVal missing = StartMenuEntriesMissing();
      if (missing.length != 0 && !missing.IsError()) {
        ReportError(SetPendingMessage(err::kFileNotFound, missing, false));
      }
    }
    // The application's start menu, or a default one generated from the dictionary into a
    // temporary menu file, which is deleted after the run.
    StrVal start_menu = kEmptyText;
    StrVal generated = kEmptyText;
    // A failure leaves both empty; the run then goes on without a start menu, as before.
    (void)ChooseOrGenerateStartMenu(&start_menu, &generated);
    // The run's result is the exit code: a RUN command that failed ends the program with its
    // code (after it was reported), so that scripts see the failure.
    run = RunApplication(start_menu);
    if (generated.length != 0) (void)FileDelete(generated);
  }
  // A signal that came while the last window closed ends the program with its code.
  TerminationCheckpoint();
  const int exit_code = Shutdown(run);
  WindowSystemStop();
  TerminationCheckpoint();
  return exit_code;
}

}  // namespace zuda
