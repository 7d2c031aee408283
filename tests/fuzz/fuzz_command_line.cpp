// Command lines: the input is the program's command line; it is stored and every option read
// by number and by name. Then the same bytes are parsed as a menu command line (verb and
// argument) and composed again, or, for an unknown verb, answered by the default handling.
#include "fuzz_harness.h"
#include "shell/commands.h"
#include "config/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zuda;
  if (size > 4096) return -1;
  fuzz::Begin();
  const StrVal text = fuzz::View(std::string_view(reinterpret_cast<const char*>(data), size));
  {
    AreaFrame frame;
    NormaliseCommandLine(text);
  }
  if (StoreCommandLine(text) == 0) {
    for (uint16_t n = 0; n <= kOptionCount + 1; ++n) {
      AreaFrame frame;
      OptionValue(n);
      OptionInList(n, Lit("YES,NO,1"));
      OptionValueByName(OptionName(n));
    }
    AreaFrame frame;
    OptionValueByName(Lit("X"));
    OptionValueByName(Lit("apname"));
  }
  {
    AreaFrame frame;
    const ParsedCommand parsed = ParseCommandLine(text);
    if (parsed.status == 0 && parsed.verb != 0) ComposeCommand(parsed.argument, parsed.verb);
    // An unknown verb: the answer that may tell how the verb is written.
    if (parsed.verb == 0 && !parsed.argument.IsError()) {
      (void)DefaultCommand(CommandCode(0, parsed.status), parsed.argument);
    }
  }
  fuzz::End();
  return 0;
}
