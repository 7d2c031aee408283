// zuda-tool: the program entry, its options, and the start and end of the run-time around a
// subcommand; see zuda_tool.h.
//
//   zuda-tool SUBCOMMAND [--root DIR] [--dpath FOLDER] [--apname NAME] ARGS...
//
// The options may stand before or after the subcommand, up to its first argument; "--" ends
// them. After export or import, a "--" word that is no option of the tool is the subcommand's.
// --root sets the device root (ZUDA_ROOT); --dpath and --apname become the DPATH and APNAME options
// of the run-time's command line.
#include "tools/zuda_tool.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "app/callbacks.h"
#include "app/program.h"
#include "app/startup_table.h"
#include "core/string_area.h"
#include "expr/builtins.h"
#include "expr/eval.h"
#include "tools/dump.h"
#include "tools/tool_check.h"
#include "tools/tool_data.h"
#include "expr/store.h"
#include "platform/device_root.h"
#include "platform/fonts.h"
#include "platform/platform_text.h"
#include "platform/termination.h"
#include "platform/window.h"
#include "expr/brackets.h"
#include "shell/startup.h"

namespace zuda::tool {
namespace {

// Exit codes of the tool itself (the system's codes).
constexpr int kUsageError = err::kBadCommandLine;        // kBadCommandLine

// The settings zuda's program entry makes before the run-time starts.
constexpr uint16_t kAreaSize = 512;
constexpr int16_t kDisplayGrid[kDisplayGridValues] = {26, 8, 0, 0, 0, 0};
constexpr uint16_t kFirstFontHeight = 26;
constexpr uint16_t kFirstFontWidth = 9;
constexpr uint16_t kBold = 700;

constexpr char kUsage[] =
    "Usage: zuda-tool SUBCOMMAND [--root DIR] [--dpath FOLDER] [--apname NAME] ARGS...\n"
    "Tools for application authors: the run-time of zuda without windows.\n"
    "\n"
    "Subcommands:\n"
    "  eval EXPR...     evaluate each expression in one run (assignments carry over) and\n"
    "                   print one line per expression: N text (a number), T text (a text)\n"
    "                   or E code text (an error); exit code 0 or the last error's code\n"
    "  dump FILE        print the records of a data file (number or logical name) in key 1\n"
    "                   order, one line per record, fields separated by tabs\n"
    "  run FILE [FUNCTION [ARG...]]\n"
    "                   compile and run a procedure file (from its first statement, or the\n"
    "                   DEF_FN function FUNCTION with the arguments ARG..., each an\n"
    "                   expression) and print one line as eval does: T text for the text\n"
    "                   the run ends with (END's value), or E code text with the failing\n"
    "                   line; exit code 0 or the error's code. A FILE without a folder is\n"
    "                   looked for in the application folder; one with a folder part\n"
    "                   (\\L.PRC, tools\\L.PRC) is opened as given\n"
    "  load [--no-updates] FILE\n"
    "                   insert the records read from standard input into a data file (number\n"
    "                   or logical name), one per line, fields separated by tabs; prints\n"
    "                   \"ok N\" once the write of the N-th record has returned. Each record\n"
    "                   applies the file's relational updates (RELUP.DAT) as a save in a\n"
    "                   window does, the related files opened for it; --no-updates only\n"
    "                   inserts the records\n"
    "  export FILE|--all [--format csv|sqlite] [--out PATH]\n"
    "                   write the records of a data file (or of every one) in key 1 order as\n"
    "                   CSV (UTF-8, a header row of the field names; to standard output, or\n"
    "                   with --all one NAME.csv per file in the folder PATH) or as tables of\n"
    "                   the SQLite database PATH; PATH is a Linux path\n"
    "  copy-to-database FILE|--all, copy-from-database FILE|--all\n"
    "                   move a data file (or every one) between its FD/DIR files and its table\n"
    "                   in the database of ZUDA_DATABASE, byte for byte; the copy replaces what\n"
    "                   the other side held\n"
    "  import FILE --format csv|sqlite [--in PATH] [--replace]\n"
    "                   insert the rows of a CSV (standard input without --in) or of the\n"
    "                   SQLite table named after the file into the data file, as a save does\n"
    "                   (keys, repeated-key check, relational updates), in order; stops at the\n"
    "                   first bad row, naming its line; --replace rewrites a record whose key\n"
    "                   1 value is present instead of stopping\n"
    "  check            read every file of the application folder as the run-time does and\n"
    "                   print each problem as FILE:LINE: code text; exit code 0 when clean,\n"
    "                   else the highest code\n"
    "\n"
    "Options:\n"
    "  --root DIR       the Linux folder that stands for the device's root (ZUDA_ROOT)\n"
    "  --dpath FOLDER   the application folder (the DPATH option)\n"
    "  --apname NAME    the application (the APNAME option)\n"
    "  --help           this text\n"
    "\n"
    "Bytes of the output below 32 or above 126 are written as \\xHH (export writes UTF-8\n"
    "text). Arguments that are valid UTF-8 are taken as Windows-1252 text (so \"\xC3\xB7\" is\n"
    "the byte 0xF7).\n";

struct Invocation {
  std::string subcommand;
  std::string root;
  std::string dpath;
  std::string apname;
  bool help = false;
  Arguments arguments;
};

std::string systemBytes(const char* argument) {
  std::string converted;
  if (Utf8ToCp1252(argument, &converted)) return converted;
  return argument;
}

bool isHelp(const char* a) {
  return std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0 ||
         std::strcmp(a, "help") == 0 || std::strcmp(a, "/?") == 0;
}

bool isToolOption(const char* a) {
  for (const char* name : {"--root", "--dpath", "--apname"}) {
    const size_t n = std::strlen(name);
    if (std::strncmp(a, name, n) == 0 && (a[n] == 0 || a[n] == '=')) return true;
  }
  return false;
}

// Reads "--NAME VALUE" or "--NAME=VALUE" for the three options; false (with a message) when an
// option lacks its value or is unknown.
bool parseOption(int argc, char** argv, int* i, Invocation* inv) {
  const char* a = argv[*i];
  static constexpr const char* kNames[] = {"--root", "--dpath", "--apname"};
  std::string* targets[] = {&inv->root, &inv->dpath, &inv->apname};
  for (int k = 0; k < 3; ++k) {
    const size_t n = std::strlen(kNames[k]);
    if (std::strncmp(a, kNames[k], n) != 0) continue;
    if (a[n] == '=') {
      *targets[k] = a + n + 1;
      return true;
    }
    if (a[n] != 0) continue;
    if (*i + 1 >= argc) {
      std::fprintf(stderr, "zuda-tool: %s needs a value\n", kNames[k]);
      return false;
    }
    *targets[k] = argv[++*i];
    return true;
  }
  std::fprintf(stderr, "zuda-tool: unknown option %s\n", a);
  return false;
}

bool parse(int argc, char** argv, Invocation* inv) {
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (options && isHelp(a) && inv->subcommand.empty()) {
      inv->help = true;
      return true;
    }
    if (options && std::strcmp(a, "--no-updates") == 0 &&
        (inv->subcommand.empty() || inv->subcommand == "load")) {
      inv->arguments.push_back(a);  // an option of `load`, read there
      continue;
    }
    if (options && std::strcmp(a, "--") == 0) {
      options = false;
      continue;
    }
    if (options && std::strncmp(a, "--", 2) == 0) {
      // export and import have options of their own: once one of them is named, an option
      // that is none of the tool's belongs to it.
      const bool own = inv->subcommand == "export" || inv->subcommand == "import" ||
                       inv->subcommand == "copy-to-database" ||
                       inv->subcommand == "copy-from-database";
      if (own && !isToolOption(a)) {
        inv->arguments.push_back(systemBytes(a));
        continue;
      }
      if (!parseOption(argc, argv, &i, inv)) return false;
      continue;
    }
    if (inv->subcommand.empty()) {
      inv->subcommand = a;
      continue;
    }
    options = false;  // from the first argument of the subcommand on, everything is an argument
    inv->arguments.push_back(systemBytes(a));
  }
  return true;
}

// The run-time's command line: the program's own path, then the options given.
std::string commandLine(const char* program, const Invocation& inv) {
  std::vector<std::string> parts{program};
  if (!inv.dpath.empty()) parts.push_back("/DPATH:" + inv.dpath);
  if (!inv.apname.empty()) parts.push_back("/APNAME:" + inv.apname);
  std::vector<const char*> argv;
  for (const std::string& p : parts) argv.push_back(p.c_str());
  return BuildCommandLine(static_cast<int>(argv.size()), argv.data());
}


// The application's phase handler, with the expression language brought up before phase 1
// where the run-time start does not do it yet (a store that holds the system integers is up).

int runSubcommand(const Invocation& inv) {
  if (inv.subcommand == "eval") return RunEval(inv.arguments);
  if (inv.subcommand == "dump") return ToolDump(inv.arguments);
  if (inv.subcommand == "run") return RunProcedureFile(inv.arguments);
  if (inv.subcommand == "load") return ToolLoad(inv.arguments);
  if (inv.subcommand == "export") return ToolExport(inv.arguments);
  if (inv.subcommand == "import") return ToolImport(inv.arguments);
  if (inv.subcommand == "check") return ToolCheck(inv.arguments);
  if (inv.subcommand == "copy-to-database") return ToolCopyToDatabase(inv.arguments);
  if (inv.subcommand == "copy-from-database") return ToolCopyFromDatabase(inv.arguments);
  return kUsageError;
}

}  // namespace

void AppendEscaped(StrVal text, std::string* out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (uint32_t i = 0; i < text.length; ++i) {
    const uint8_t b = text[static_cast<uint16_t>(i)];
    if (b < 32 || b > 126) {
      out->append("\\x");
      out->push_back(kHex[b >> 4]);
      out->push_back(kHex[b & 15]);
    } else {
      out->push_back(static_cast<char>(b));
    }
  }
}

}  // namespace zuda::tool

int main(int argc, char** argv) {
  using namespace zuda;
  using namespace zuda::tool;
  Invocation inv;
  if (!parse(argc, argv, &inv)) {
    std::fputs("Try zuda-tool --help.\n", stderr);
    return kUsageError;
  }
  if (inv.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (inv.subcommand.empty()) {
    std::fputs(kUsage, stderr);
    return kUsageError;
  }
  if (inv.subcommand != "eval" && inv.subcommand != "dump" && inv.subcommand != "run" &&
      inv.subcommand != "load" && inv.subcommand != "export" && inv.subcommand != "import" &&
      inv.subcommand != "check" && inv.subcommand != "copy-to-database" &&
      inv.subcommand != "copy-from-database") {
    std::fprintf(stderr, "zuda-tool: unknown subcommand %s\nTry zuda-tool --help.\n",
                 inv.subcommand.c_str());
    return kUsageError;
  }
  if (!inv.root.empty()) {
    if (const ErrCode e = SetDeviceRoot(inv.root)) {
      std::fprintf(stderr, "zuda-tool: cannot use %s as the device root\n", inv.root.c_str());
      return e;
    }
  }

  InstallTerminationHandling();
  const std::string line = commandLine(argv[0], inv);
  if (const ErrCode e = StartToolWindowSystem()) return e;
  SetStringAreaSize(kAreaSize);
  RegisterCommandCallback(AppCommandCallback);
  SetDisplayGridDefaults(kDisplayGrid);
  FontPush(kFirstFontHeight, kFirstFontWidth, kBold, Lit("System"));
  const StrVal command{line.data(), static_cast<uint16_t>(line.size() > 0xFFFF ? 0xFFFF
                                                                              : line.size())};
  const ErrCode started =
      StartRuntime(command, Lit(kApplicationName), Lit(kApplicationTitle),
                   start_flags::kLoadApplication | start_flags::kMissingDictionaryOk, AppPhaseCallback,
                   RuntimeParts());
  int exit_code = 0;
  if (started > err::kInformation && inv.subcommand != "check") {
    exit_code = started < err::kFirstError ? 0 : started;
  } else {
    // check reads the application again itself: a start that failed on one of its files is
    // what it reports.
    exit_code = runSubcommand(inv);
  }
  // A signal that came during the subcommand ends the tool with its code, files closed.
  TerminationCheckpoint();
  std::fflush(stdout);
  Shutdown(static_cast<ErrCode>(exit_code));
  WindowSystemStop();
  TerminationCheckpoint();
  return exit_code;
}
